// Conventions of script functions: argument kinds, results and function tables.
#pragma once
