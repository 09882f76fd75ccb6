// Block and value reads and writes of target memory. Each block goes through the request pipeline
// (pipeline.h); these loops cut the range into blocks, honour bus widths, byte order and the
// tolerant form with one status byte per data byte. Every routine returns 1 or a status code that
// is also recorded in the target status.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

// Reads (core -1 = the current core; width 0 = any).
int EMU_ReadMemory(int core, const ParAddress &address, std::uint32_t length, int width, std::uint8_t *buffer);
int EMU_ReadMemoryData(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer);
int EMU_ReadMemoryEx(int core, const ParAddress &address, std::uint32_t length, int width, std::uint8_t *buffer,
                     std::uint32_t flags);
int EMU_ReadMemoryBlocks(int core, const ParAddress &address, std::uint32_t length, int width,
                         std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags, std::uint32_t *done);
int EMU_ReadMemoryWithStatus(int core, const ParAddress &address, std::uint32_t length, int width,
                             std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags);
int EMU_ReadMemoryAligned(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                          std::uint8_t *status, std::uint32_t flags);

// Value reads of the current core, in host byte order; 0 on failure.
int EMU_ReadValue(int size, const ParAddress &address, std::uint64_t *value, std::uint32_t flags);
int EMU_ReadByte(const ParAddress &address, std::uint8_t *value);
int EMU_ReadWord(const ParAddress &address, std::uint16_t *value);
int EMU_ReadLong(const ParAddress &address, std::uint32_t *value);
int EMU_ReadLongEx(const ParAddress &address, std::uint32_t *value, std::uint32_t flags);
int EMU_ReadQuad(const ParAddress &address, std::uint64_t *value);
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
int EMU_WriteByte(const ParAddress &address, const std::uint8_t *value);
int EMU_WriteWord(const ParAddress &address, const std::uint16_t *value);
int EMU_WriteLong(const ParAddress &address, const std::uint32_t *value);
int EMU_WriteQuad(const ParAddress &address, const std::uint64_t *value);
