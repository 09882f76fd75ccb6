// Block and value reads and writes of target memory. Each block goes through the request pipeline
// (pipeline.h); these loops cut the range into blocks, honour bus widths, byte order and the
// tolerant form with one status byte per data byte. Every routine returns 1 or a status code that
// is also recorded in the target status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"

struct TargetStatus;

// Per-byte results of a tolerant read after which the read goes on with the next byte; every other
// status ends it.
bool EMU_IsPerByteAccessError(int code);

// A software breakpoint planted in memory, with the program bytes it replaced.
struct EmuPlantedBreakpoint {
    std::uint64_t address = 0;
    std::uint32_t length = 0;
    std::uint8_t saved[16] = {};
};

// What only the reads and writes ask of the subsystems that come later (the memory map, shadow
// translation and flash programming answer through EmuAccessServices, pipeline.h). Null answers
// "nothing there yet": no OS-awareness memory hooks, no planted breakpoints, no state poll bit.
struct EmuMemoryServices {
    // The active OS-awareness provider's hook mask (0: none active; bit 0 reads and bit 1 writes of
    // untranslated memory, bits 2 and 3 of translated memory) and its hook (kind 1 supply, 2 take
    // an untranslated write, 4 a translated read may change the data, 8 a translated write);
    // false reports a failure.
    std::uint32_t (*awarenessHookMask)() = nullptr;
    bool (*awarenessHook)(int kind, const ParAddress &address, std::uint8_t *data,
                          std::uint32_t length) = nullptr;
    // The current core's breakpoints that are planted in memory, sorted by address.
    std::size_t (*plantedBreakpoints)(const EmuPlantedBreakpoint **list) = nullptr;
    // Page-wise reads: bit 3 of the last polled target-state word.
    bool (*targetStateBit3)() = nullptr;
    // The compare that remembers its first difference: whether the search result flag is set
    // already, and recording a difference (flag, program and data tracking, mark window).
    bool (*searchResultSet)() = nullptr;
    void (*recordDifference)(const ParAddress &address) = nullptr;
};
EmuMemoryServices &EMU_MemoryServices();
// Calls the awareness hook with the mark that it runs set, so that its own reads and writes take
// the normal path; the mark.
bool EMU_CallAwarenessHook(int kind, const ParAddress &address, std::uint8_t *data, std::uint32_t length);
bool EMU_AwarenessHookRunning();
// Shared by the block reads and writes. The access word names the host memory image (kind 0xE).
bool EMU_IsVmAddress(const ParAddress &address);
// The address n bytes on; offsets of the 32-bit form wrap as they do on the link.
ParAddress EMU_AdvanceAddress(const ParAddress &address, std::uint32_t n);
// The physical address through the memory layer's translation cache (and the bytes left in its
// block when asked); false when the address has no translation.
bool EMU_TranslateForMemory(const ParAddress &logical, ParAddress *physical, std::uint32_t *bytesLeft);
// The unit a block must be issued in: the memory map's bus width at a translated address, else the
// width when flag 0x4000 forces it (above 1); 0 for none.
int EMU_BlockUnit(const ParAddress &address, int width, std::uint32_t flags);
// Puts the reads into the target-memory seam that the debugger core and script functions use.
void EMU_InstallMemoryReads();

// Reads (core -1 = the current core; width 0 = any).
int EMU_ReadMemory(int core, const ParAddress &address, std::uint32_t length, int width,
                   std::uint8_t *buffer);
int EMU_ReadMemoryData(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer);
int EMU_ReadMemoryEx(int core, const ParAddress &address, std::uint32_t length, int width,
                     std::uint8_t *buffer, std::uint32_t flags);
int EMU_ReadMemoryBlocks(int core, const ParAddress &address, std::uint32_t length, int width,
                         std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                         std::uint32_t *done);
int EMU_ReadMemoryWithStatus(int core, const ParAddress &address, std::uint32_t length, int width,
                             std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags);
int EMU_ReadMemoryAligned(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                          std::uint8_t *status, std::uint32_t flags);
int EMU_ReadMemoryByPages(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                          std::uint8_t *status, std::uint32_t flags);
int EMU_ReadMemoryOnCore(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                         std::uint8_t *status, std::uint32_t flags);
int EMU_ReadMemoryHidingBreakpoints(const ParAddress &address, std::uint8_t *buffer, std::uint32_t length);
int EMU_ReadMemoryBypassViews(const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                              std::uint8_t *status);
// One block (length may come back shorter); done gets the leading bytes delivered.
int EMU_ReadBlock(int core, const ParAddress &address, std::uint32_t *length, int width, std::uint8_t *buffer,
                  std::uint8_t *status, std::uint32_t flags, std::uint32_t *done);
int EMU_ReadUnalignedForcedWidth(int core, const ParAddress &alignedAddress, std::uint32_t alignedLength,
                                 int unit, std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                                 std::uint32_t misalignment, std::uint32_t *length, std::uint32_t *done);
// The memory cache's refresh: a tolerant read with raw requests into the caller's status record;
// hadFailures skips the first whole-range attempt and is set when a byte fails.
int EMU_RefreshReadBlock(int core, const ParAddress &address, std::uint32_t length, int width,
                         std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                         TargetStatus *record, bool *hadFailures);

// Value reads of the current core, in host byte order; 0 on failure.
int EMU_ReadValue(int size, const ParAddress &address, std::uint64_t *value, std::uint32_t flags);
int EMU_ReadByte(const ParAddress &address, std::uint8_t *value);
int EMU_ReadByteEx(const ParAddress &address, std::uint8_t *value, std::uint32_t flags);
int EMU_ReadWord(const ParAddress &address, std::uint16_t *value);
int EMU_ReadWord16(const ParAddress &address, std::uint16_t *value, std::uint32_t flags);
int EMU_ReadTriByte(const ParAddress &address, std::uint32_t *value);
int EMU_ReadTriByteEx(const ParAddress &address, std::uint32_t *value, std::uint32_t flags);
int EMU_ReadLong(const ParAddress &address, std::uint32_t *value);
int EMU_ReadLongEx(const ParAddress &address, std::uint32_t *value, std::uint32_t flags);
int EMU_ReadQuad(const ParAddress &address, std::uint64_t *value);
int EMU_ReadQuadEx(const ParAddress &address, std::uint64_t *value, std::uint32_t flags);
// 16 bytes as a 16-byte big number (little-endian bytes, as NumBigInt keeps them); 8 zero bytes
// and their count on failure.
int EMU_ReadOcta(const ParAddress &address, std::uint8_t *value16, int *valueLength, std::uint32_t flags);

// Writes.
int EMU_WriteMemory(int core, const ParAddress &address, std::uint32_t length, int width,
                    const std::uint8_t *data);
int EMU_WriteMemoryEx(int core, const ParAddress &address, std::uint32_t length, int width,
                      const std::uint8_t *data, std::uint32_t flags);
int EMU_WriteMemoryVerify(int core, const ParAddress &address, std::uint32_t length, int width,
                          const std::uint8_t *data, std::uint32_t flags, int verifyMode);
int EMU_WriteBlock(int core, const ParAddress &address, std::uint32_t *length, int width,
                   const std::uint8_t *data, std::uint32_t flags);
int EMU_WriteBlockRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                          const std::uint8_t *data, std::uint32_t flags);
int EMU_WriteUnalignedForcedWidth(int core, const ParAddress &alignedAddress, std::uint32_t alignedLength,
                                  int unit, std::uint32_t misalignment, std::uint32_t *length,
                                  const std::uint8_t *data, std::uint32_t flags);
// A few bytes of the current core written as whole aligned 4-byte words.
int EMU_WriteMemoryMerged(const ParAddress &address, const std::uint8_t *data, std::uint32_t length,
                          int verifyMode);
bool EMU_CanQueueWrites();
int EMU_WriteByte(const ParAddress &address, const std::uint8_t *value);
int EMU_WriteWord(const ParAddress &address, const std::uint16_t *value);
// The low 24 bits.
int EMU_WriteTriByte(const ParAddress &address, const std::uint32_t *value);
int EMU_WriteLong(const ParAddress &address, const std::uint32_t *value);
int EMU_WriteQuad(const ParAddress &address, const std::uint64_t *value);
