#include "hostcmd/store.h"

// Placeholder until the search paths are built.
void PATH_StoreSection() {}
