// Conventions of script functions: argument kinds, results and function tables.
#include "script/functions/conventions.h"
