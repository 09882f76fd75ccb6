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
// The core index in bytes 10 and 11, beside the instance number the allocator put there.
void EMU_SetRequestCore(EmuMessage *request, int core);
void EMU_SetAccessParameters(EmuMessage *request, const ParAddress &address, std::uint32_t length, int width,
                             std::uint32_t flags);
void EMU_CopyAccessData(std::uint8_t *destination, const std::uint8_t *source, std::uint32_t length,
                        int width, std::uint32_t flags);
EmuMessage *EMU_EmulationMemoryRead(const ParAddress &physical, std::uint32_t length, int width,
                                    std::uint32_t flags);
EmuMessage *EMU_EmulationMemoryWrite(const ParAddress &physical, std::uint32_t length, int width,
                                     const std::uint8_t *data, std::uint32_t flags);
// Stop-and-go: 1 the current core stopped for the access, 2 not.
int EMU_StopForAccess();
// Waits for the request, restarts the target and hands back the request's bytes up to keep in
// the shared record.
EmuMessage *EMU_FinishStopAndGo(EmuMessage *request, int keep);

// Decision helpers.
bool EMU_RuntimeAccessAvailable();
std::uint32_t EMU_AdjustRuntimeAccess(ParAddress *address, std::uint32_t length, std::uint32_t flags);
bool EMU_IsRuntimeAccess(const ParAddress &address);
bool EMU_CanAccessMemoryNow(const ParAddress &address);
// Nonzero when result is a run-time (E) access; else result is the physical address.
int EMU_ResolveAccessAddress(ParAddress *address, ParAddress *physical, ParAddress *result);
int EMU_ChooseAccessWidth(std::uint64_t offset, std::uint32_t length, int width);
// Translation through the memory layer's own one-entry cache; a block without translation gives a
// physical address with both attribute words zero.
void EMU_TranslateBlockCached(const ParAddress &logical, ParAddress *physical, std::uint32_t *bytesLeft,
                              std::uint32_t *blockStart, std::uint32_t mode);
// Clears the space ID of an address inside the COMMON ranges.
void EMU_ApplyCommonRanges(ParAddress *address);
std::uint32_t EMU_NextBlockSize(std::uint32_t block, std::uint32_t moved, std::int64_t elapsed);
// Feeds the time since the last allocation into the estimate; 0 when that time is unknown.
std::uint32_t EMU_UpdateRoundTripEstimate();
std::int64_t EMU_RoundTripEstimate();
void EMU_SetRoundTripEstimate(std::int64_t estimate);
// The largest block the link carries: 15,360, or 4,096 on small-block links.
std::uint32_t EMU_MaxBlockSize();

// The memory map's attribute word (EmuAccessServices::mapAttributes).
enum : std::uint32_t {
    EMU_MAP_BUS_WIDTH = 0xF, // in bytes; 0 none
    EMU_MAP_VMREAD = 0x800,
    EMU_MAP_UPDATE_ONCE = 0x8000,
    EMU_MAP_VOLATILE = 0x400000,
    EMU_MAP_DENY_ACCESS = 0x40000000,
};
// Access-log switches (EmuAccessServices::readLog, writeLog).
enum : std::uint32_t {
    EMU_ACCESSLOG_ALL = 0x1,
    EMU_ACCESSLOG_FAILED = 0x2,
    EMU_ACCESSLOG_HOST = 0x4,
};
inline constexpr int EMU_ACCESSLOG_READ = 8;
inline constexpr int EMU_ACCESSLOG_WRITE = 9;

// The services that answer an access without the target or change where it goes. A null entry is
// absent: nothing in the host image or the user class, no context-tracking or virtual-execution
// view, no map attributes, no flash hook, no memory cache, no emulation memory, no reserved range,
// no write notification, no access log.
struct EmuAccessServices {
    using ReadFn = EmuMessage *(*)(int core, const ParAddress &address, std::uint32_t *length, int width,
                                   std::uint32_t flags);
    using WriteFn = EmuMessage *(*)(int core, const ParAddress &address, std::uint32_t *length, int width,
                                    const std::uint8_t *data, std::uint32_t flags);
    bool (*translationShadow)() = nullptr;
    // The host memory image; a null read or write answers 22 ("not in the image").
    ReadFn vmRead = nullptr;
    WriteFn vmWrite = nullptr;
    ReadFn userClassRead = nullptr;
    WriteFn userClassWrite = nullptr;
    bool (*contextTrackingActive)() = nullptr;
    ReadFn contextTrackingOfferRead = nullptr;
    bool (*virtualExecutionActive)() = nullptr;
    ReadFn virtualExecutionOfferRead = nullptr;
    // The attributes of the map range holding the address and the bytes to its end (0: to the end
    // of the address space); whether the map declares bus widths.
    std::uint32_t (*mapAttributes)(const ParAddress &address, std::uint32_t *bytesToEnd) = nullptr;
    bool mapHasBusWidths = false;
    bool (*flashHookActive)() = nullptr;
    // Flash programming in mode 2 owns the address.
    bool (*flashProgramsAddress)(const ParAddress &address) = nullptr;
    ReadFn flashOfferRead = nullptr;
    WriteFn flashOfferWrite = nullptr;
    bool (*cacheEnabled)() = nullptr;
    ReadFn cacheOfferRead = nullptr;
    ReadFn cacheLookup = nullptr;
    void (*cacheInvalidate)() = nullptr;
    void (*cacheReadFailed)(const ParAddress &address, std::uint32_t length) = nullptr;
    void (*cacheStore)(const ParAddress &address, std::uint32_t length, const std::uint8_t *data,
                       std::uint32_t flags) = nullptr;
    // Emulation memory: maps a physical address (bytes left shortened) and performs an access.
    void (*emulationMemoryMap)(ParAddress *address, std::uint32_t *bytesLeft) = nullptr;
    void (*emulationMemoryAccess)(EmuMessage *request) = nullptr;
    // The reserved range of an emulation-only back end (false: none).
    bool (*reservedRange)(ParAddress *start, ParAddress *end) = nullptr;
    void (*notifyWrite)(int core, const ParAddress &address, std::uint32_t length,
                        const std::uint8_t *data) = nullptr;
    // The access log and its switches.
    void (*logRequest)(const EmuMessage *request, int kind) = nullptr;
    std::uint32_t readLog = 0, writeLog = 0;
};
// The services in use; a reset returns to the registered ones.
void EMU_SetAccessServices(const EmuAccessServices &services);
void EMU_RegisterAccessServices(const EmuAccessServices &services);
const EmuAccessServices &EMU_AccessServices();
// The map attributes of a physical address; 0 without a memory map.
std::uint32_t EMU_MapAttributesOf(const ParAddress &physical);
