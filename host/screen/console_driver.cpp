#include "host/hostif.h"
