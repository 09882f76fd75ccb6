// Target accesses exactly at the address given: no translation, memory map, host memory image,
// memory cache or hooks. For the readers of on-chip tables and trace buffers, the flash algorithms
// and the memory cache's own refresh. Also the register save and restore around a routine that the
// host runs on the target.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "emu/message.h"

// Core -1 is the current core. The status-returning forms complete their request (recording the
// status); a port below 0 means a plain memory access (codes 10/11), else the port's code (65/66)
// with the port as sub-code.
int EMU_ReadRawSpace(int core, const ParAddress &address, std::uint32_t length, int width,
                     std::uint8_t *buffer);
int EMU_ReadRawPort(int core, const ParAddress &address, std::uint32_t length, int width,
                    std::uint8_t *buffer, int port, std::uint32_t logFlags, std::uint32_t flags);
int EMU_WriteRawPort(int core, const ParAddress &address, std::uint32_t length, int width,
                     const std::uint8_t *data, int port, std::uint32_t logFlags, std::uint32_t flags);

// Waits for the reply but leaves the request uncompleted for the caller. done (may be null) gets
// the data bytes delivered, which are copied to buffer; status (may be null) gets one byte per data
// byte in the tolerant form.
EmuMessage *EMU_ReadRawMessage(int core, const ParAddress &address, std::uint32_t length, int width,
                               std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                               std::uint32_t *done);
// Null on success (the request completed); otherwise the request, which the caller completes.
EmuMessage *EMU_ReadRaw(int core, const ParAddress &address, std::uint32_t length, int width,
                        std::uint8_t *buffer);
EmuMessage *EMU_ReadRawCurrent(const ParAddress &address, std::uint32_t length, int width,
                               std::uint8_t *buffer);
EmuMessage *EMU_WriteRaw(int core, const ParAddress &address, std::uint32_t length, int width,
                         const std::uint8_t *data);
EmuMessage *EMU_WriteRawCurrent(const ParAddress &address, std::uint32_t length, int width,
                                const std::uint8_t *data);

// The current core's registers around a routine that runs on the target: saved and set up for the
// call (argument, stack top = argument + size1 + size2, return address, entry), set up again before
// the next call of the same routine, and put back. One saved context at a time. 1 or a status.
int EMU_TargetCallPrepare(const std::uint32_t *entryAddress, std::uint32_t returnAddress,
                          std::uint32_t argument, std::uint32_t size1, std::uint32_t size2);
int EMU_TargetCallReapply();
int EMU_TargetCallRestore();
