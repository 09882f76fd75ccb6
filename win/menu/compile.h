// Menu description files compiled into menu records.
#pragma once
