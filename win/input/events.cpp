// Input events of the screen driver and their dispatch.
#include "win/input/events.h"
