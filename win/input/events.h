// Input events of the screen driver and their dispatch.
#pragma once
