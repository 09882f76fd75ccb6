// The memory cache's place in the memory access layer and the debugger core.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

struct EmuMessage;

// The access layer's cache lookup (EmuAccessServices::cacheLookup): a complete reply with the
// whole length, or null when the cache does not serve the read.
EmuMessage *EMU_CacheOfferRead(int core, const ParAddress &address, std::uint32_t *length, int width,
                               std::uint32_t flags);
// A turn of the main loop: the next update pass, and the refresh of the lines that grew old.
void EMU_CacheTurn();
// The cache's services and its entries in the debugger core's seams (the register writes, the
// state poll, the Refresh thread's start and stop, the caches dropped before a run).
void EMU_InstallMemoryCache();
