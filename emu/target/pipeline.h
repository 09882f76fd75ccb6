// The request pipeline of target memory accesses: every read and write of one block ends in
// EMU_PrepareReadRequest or EMU_PrepareWriteRequest, which decide where the block is served from
// (translation, host image, caches, maps, emulation memory, the debug module) and whether it may be
// served now, and hand back a request that is either on its way or already complete with a status.
// The completions wait, copy the data and keep the round-trip statistics of bulk transfers.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "emu/message.h"

// MemoryAccessFlags: the low 24 bits travel to the debug module behind the width byte.
enum MemoryAccessFlags : std::uint32_t {
    EMU_MAF_SWAP = 0x1,          // swap within each unit of the width (2 and 4)
    EMU_MAF_STOP_AND_GO = 0x2,   // a run-time access may stop and restart a running core
    EMU_MAF_QUEUE = 0x4,         // may be queued by the module
    EMU_MAF_RAW = 0x8,           // skip the context-tracking and virtual-execution views
    EMU_MAF_TOLERANT = 0x10,     // one status byte per data byte behind the data
    EMU_MAF_NO_INCREMENT = 0x20, // every block at the same address
    EMU_MAF_CACHE = 0x80,        // the memory cache may answer
    EMU_MAF_PREVIEW = 0x100,     // as CACHE, for value previews and VOLATILE ranges
    EMU_MAF_LITTLE = 0x1000,     // value helpers only
    EMU_MAF_BIG = 0x2000,        // value helpers only
    EMU_MAF_FORCE_WIDTH = 0x4000,
    EMU_MAF_PAGEWISE = 0x8000,
    EMU_MAF_KEEP_CACHE = 0x10000, // writes: leave the memory cache alone
    EMU_MAF_ANY_AGE = 0x20000,
};

inline constexpr int EMU_MSG_MEMORY_READ = 10;
inline constexpr int EMU_MSG_MEMORY_WRITE = 11;
inline constexpr int EMU_MSG_PORT_READ = 65;
inline constexpr int EMU_MSG_PORT_WRITE = 66;
inline constexpr int EMU_MSG_EMULATION_PREPARE = 54;
inline constexpr int EMU_READ_REQUEST_LENGTH = 44;

// Request builders and completions. Core -1 is the current core. A returned request belongs to the
// caller until completed; the shared record (EMU_MsgIsShared) is overwritten by the next request
// that uses it.
EmuMessage *EMU_PrepareReadRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                                   std::uint32_t flags);
// Copies at most length bytes (and, tolerant, their status bytes); done gets the leading bytes
// delivered. Returns 1 or the status.
int EMU_CompleteReadRequest(int core, const ParAddress &logical, std::uint32_t length, int width,
                            EmuMessage *request, std::uint8_t *buffer, std::uint8_t *status,
                            std::uint32_t flags, std::uint32_t *done);
EmuMessage *EMU_PrepareWriteRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                                    const std::uint8_t *data, std::uint32_t flags);
int EMU_CompleteWriteRequest(EmuMessage *request);
EmuMessage *EMU_SendReadRequest(int core, const ParAddress &physical, std::uint32_t length, int width,
                                std::uint32_t flags);
EmuMessage *EMU_SendReadRequestCached(int core, const ParAddress &physical, std::uint32_t length, int width,
                                      std::uint32_t flags);
EmuMessage *EMU_SendWriteRequest(int core, const ParAddress &physical, std::uint32_t length, int width,
                                 const std::uint8_t *data, std::uint32_t flags);
void EMU_SetAccessParameters(EmuMessage *request, const ParAddress &address, std::uint32_t length, int width,
                             std::uint32_t flags);
void EMU_CopyAccessData(std::uint8_t *destination, const std::uint8_t *source, std::uint32_t length, int width,
                        std::uint32_t flags);

// Decision helpers.
bool EMU_RuntimeAccessAvailable();
std::uint32_t EMU_AdjustRuntimeAccess(ParAddress *address, std::uint32_t length, std::uint32_t flags);
bool EMU_IsRuntimeAccess(const ParAddress &address);
bool EMU_CanAccessMemoryNow(const ParAddress &address);
int EMU_ChooseAccessWidth(std::uint64_t offset, std::uint32_t length, int width);
std::uint32_t EMU_NextBlockSize(std::uint32_t block, std::uint32_t moved, std::int64_t elapsed);
std::int64_t EMU_RoundTripEstimate();
void EMU_SetRoundTripEstimate(std::int64_t estimate);
// The largest block the link carries: 15,360, or 4,096 on small-block links.
std::uint32_t EMU_MaxBlockSize();

// Needed by rw
// The memory layer's one-entry translation cache: the physical address of logical (both attribute
// words zero when it has no translation), the bytes left in its block and the block's start.
void EMU_TranslateBlockCached(const ParAddress &logical, ParAddress *physical, std::uint32_t *bytesLeft,
                              std::uint32_t *blockStart, int mode);
