// Logical-to-physical translation of target addresses: the order of the sources (static list,
// AutoScan, page-table walk, identity), COMMON ranges, the linear mask and protection, with a hash
// cache in front whose entries expire by generation. The offset is the low 32 bits of the address;
// the attribute word is the machine word.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

// One translated block. A physical access word of 0xFFFFFFFF marks a block without translation.
struct MmuTranslationEntry {
    std::uint32_t start = 0, end = 0; // logical offsets, end inclusive
    std::uint32_t access = 0, machine = 0;
    std::uint32_t status = 1;
    ParAddress physical; // of the block start
    std::uint32_t slot = 0;
    std::uint32_t generation = 0xFFFFFFFFu; // never current: a fresh one-entry cache misses
    std::uint32_t options = 0;
};

enum : std::uint32_t {
    MMU_OPT_AUTOSCAN = 0x01,
    MMU_OPT_TABLEWALK = 0x02,
    MMU_OPT_LINEAR_ONLY = 0x08,
    MMU_OPT_EVEN_WHEN_OFF = 0x10,
    MMU_OPT_ERROR_WHEN_OFF = 0x80,
};

std::uint32_t MMU_TranslateForAccess(const ParAddress &logical, ParAddress *physicalOut1,
                                     ParAddress *physicalOut2, std::uint32_t *bytesLeftOut);
void MMU_TranslateOneEntry(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *bytesLeftOut,
                           std::uint32_t *blockStartOut, std::uint32_t options);
// The same through a one-entry cache the caller keeps.
void MMU_TranslateThroughEntry(MmuTranslationEntry &entry, const ParAddress &logical, ParAddress *physicalOut,
                               std::uint32_t *bytesLeftOut, std::uint32_t *blockStartOut,
                               std::uint32_t options);
// The validity test of every caller's one-entry cache.
bool MMU_OneEntryValid(const MmuTranslationEntry &entry, const ParAddress &logical, std::uint32_t options);
void MMU_TranslateCached(MmuTranslationEntry *entryOut, const ParAddress &logical, std::uint32_t options);
// blockEnd is exclusive, 0 standing for 2^32. Returns 1 when the result may be cached.
int MMU_Translate(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *blockStartOut,
                  std::uint32_t *blockEndOut, std::uint32_t options, int recursionFlag);
int LogPysTranslate_int(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *blockStartOut,
                        std::uint32_t *blockEndOut, std::uint32_t options, int recursionFlag);
// 0 no entry (bounds narrowed to the gap), 1 translated or protected, 2 transparent.
int MMU_TranslateStatic(const ParAddress &logical, ParAddress *physicalOut, std::uint32_t *blockStartOut,
                        std::uint32_t *blockEndOut, int recursionFlag);
int MMU_PhysicalToLogical(const ParAddress &physical, ParAddress *logicalOut);
// Access word in the low half, machine word in the high half; the mask bits are cleared inside
// COMMON ranges.
std::uint64_t MMU_ClearSpaceIdIfCommon(const ParAddress &address, std::uint32_t maskLow,
                                       std::uint32_t maskHigh);
void MMU_FlushTranslationCache(bool resetAutoScan);
int MMU_CpuTranslationHook();
bool MMU_IsFailed(const ParAddress &address);
// The translation generation: every flush increments it.
std::uint32_t MMU_Generation();

// Settings the TRANSlation commands, the configuration and the symbol database own.
void MMU_SetProtection(bool on);
void MMU_SetLinearMask(std::uint32_t mask);
void MMU_SetSpaceIdMode(bool on);
// The table-walk diagnosis: a verbosity from 0 to 15 in the low four bits; the trace goes to the log.
void MMU_SetDiagnosisLevel(std::uint32_t level);
void MMU_SetMmuSpaces(bool on);
bool MMU_SpaceIdMode();
bool MMU_MmuSpaces();

// The page-table walk and the AutoScan that later work brings. Walk: 1, -1 or -2 translated (the
// physical address and block set), 0 or 112 no valid entry, else failed. AutoScan: true when the
// page tables were rescanned. Null: no walk, no rescan.
struct MmuTranslationSources {
    int (*tableWalk)(const ParAddress &logical, ParAddress *physical, std::uint32_t *blockStart,
                     std::uint32_t *blockEnd, std::uint32_t spaceMask, int recursionFlag) = nullptr;
    bool (*autoScan)(const ParAddress &logical) = nullptr;
    bool (*coreRunning)() = nullptr;
};
void MMU_RegisterTranslationSources(const MmuTranslationSources &sources);

// Fills the target-memory seam's translation entries (page translation, list, reverse lookup).
void MMU_RegisterTranslationSeam();
