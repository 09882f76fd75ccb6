// Menu description files compiled into menu records.
#include "win/menu/compile.h"
