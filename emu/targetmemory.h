// Target memory, registers and address translation as the script functions and the message layer
// use them until that access is built. At start-up there is no MMU, the target cannot be read, no
// host memory image serves the transport without hardware and no Refresh thread runs; the
// subsystem fills this in when it is built (and tests put values in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

struct MmuMemorySeam {
    std::string formatName; // "" without MMU support
    bool hasDefaultPageTable = false;
    ParAddress defaultPageTable;
    ParAddress defaultLogicalStart, defaultLogicalEnd, defaultPhysical;
    // The static translation list and the COMMON ranges behind it: the number of items; an item's
    // logical range and physical start with its type (0 translation, 1 transparent, 2 protected,
    // 0x80 common, -1 none; negative indexes count from the end); the logical address of a physical
    // one (0 found or passed unchanged, -1 none). Null: an empty list.
    int (*listCount)() = nullptr;
    int (*listEntry)(int index, ParAddress *start, ParAddress *end, ParAddress *physical) = nullptr;
    int (*physicalToLogical)(const ParAddress &physical, ParAddress *logical) = nullptr;
    bool translationEnabled = false;
    int tableWalkMode = 0;
    uint32_t generation = 0;
    // The cached page translation of an address: true with the page's logical range, physical start
    // and physical access word, false when the address has no translation. Null: none translates.
    bool (*translatePage)(const ParAddress &address, int mode, uint64_t *logicalStart, uint64_t *logicalEnd,
                          ParAddress *physicalStart) = nullptr;
    // Reads n bytes with one status byte each (1 = read); 1 on success, else a status code.
    // Null: the target cannot be read.
    int (*readMemoryAligned)(const ParAddress &address, int n, uint8_t *bytes, uint8_t *status) = nullptr;

    // The core selected in the debugger core, counted from 1 (0: none).
    int currentCoreNumber = 0;
    // The current core's register context: the program counter's access and attribute words, those
    // of its data class, and whether the context is valid (the words count only then).
    bool registersValid = false;
    std::uint32_t pcAccess = 0, pcAttribute = 0;
    std::uint32_t dataAccess = 0, dataAttribute = 0;
    // The memory layer's wide-access mode: access widths up to 16 bytes.
    bool wideAccess = false;
    // The host memory image that serves memory requests while no hardware is connected: reads or
    // writes up to length bytes at the address and returns how many lie in one mapped piece
    // (0: the address is not mapped). Null: no image, nothing is mapped.
    std::uint32_t (*hostImageAccess)(bool write, std::uint32_t address, std::uint32_t access,
                                     std::uint32_t space, std::uint8_t *buffer,
                                     std::uint32_t length) = nullptr;
    // Re-initialises the current core's register block (reset event), marking it for write-back.
    void (*resetRegisterBlock)() = nullptr;
    // The memory-cache refresh and its "Refresh" thread: stop the refresh (waits until the thread
    // is idle), start the thread again, stop and join it.
    void (*refreshStop)() = nullptr;
    void (*refreshThreadStart)() = nullptr;
    void (*refreshThreadStop)() = nullptr;

    // What the run requests use. Drops the memory caches and the address translations before the
    // target runs (null: no caches).
    void (*invalidateCaches)() = nullptr;
    // The current core's register block: loads a register set returned by a step; writes the
    // block to the target (EMU_SetRegisters); reads and changes one register in the block; writes
    // one register to the target (EMU_SetRegisterChecked); the value of a register as last written
    // to the target. Null: no register block (nothing loaded or written; registers read as 0).
    void (*loadRegisterSet)(const std::uint8_t *data, int length) = nullptr;
    int (*setRegisters)() = nullptr;
    std::uint64_t (*registerValue)(int index) = nullptr;
    void (*setRegisterValue)(int index, std::uint64_t value) = nullptr;
    int (*setRegisterChecked)(int index, std::uint64_t value) = nullptr;
    std::uint64_t (*registerShadow)(int index) = nullptr;
    // The program counter of the current core's register block, and setting it (marked for write-back).
    std::uint64_t (*programCounter)() = nullptr;
    void (*setProgramCounter)(std::uint64_t pc) = nullptr;
    // Makes another core current (EMU_SwitchToCore).
    void (*switchToCore)(int core) = nullptr;
    // The step prolog of the prolog/epilog service, run before a step of a stopped core.
    void (*stepProlog)() = nullptr;

    // The instances that run in lock-step (SYnch) through VadarUdo. Null: no partners.
    // Tells the partners of a go or step request: 1 done, 0 not taken, 2 the partners carried it
    // out already, -1 aborted.
    int (*vadarUdoGoBreak)(int request) = nullptr;
    bool (*vadarUdoLeads)() = nullptr;
    // Commits pending VadarUdo requests; 1 on success.
    int (*vadarUdoCommit)() = nullptr;
    // Hands the synchronisation record returned by a synchronised start to the partners.
    void (*vadarUdoSyncRecord)(const std::uint8_t *record, int length) = nullptr;
    // Waits for the partners to start; 1, or 118 when they did not within the time.
    int (*vadarUdoWaitPartners)(std::uint32_t timeoutMs) = nullptr;
    // Used by the mode switch (and invalidateCaches). Null: no sequences, no emulation-memory modules.
    // Resets the prolog/epilog and memory-access sequences and the MMU tables.
    void (*resetAccessSequences)() = nullptr;
    // Sets the emulation-memory modules to a mode (0 off, 3 standby, 8 up).
    void (*setEmulationMemoryMode)(int mode) = nullptr;
    bool emulationMemoryAllowsMode8 = false;
};

inline MmuMemorySeam &MMU_TargetMemorySeam() {
    static MmuMemorySeam seam;
    return seam;
}
inline void MMU_ResetTargetMemorySeam() {
    MMU_TargetMemorySeam() = MmuMemorySeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_MMU_ResetTargetMemorySeam{
    "MMU_ResetTargetMemorySeam", MMU_ResetTargetMemorySeam, QVX_RESET_SUBSYSTEM};
