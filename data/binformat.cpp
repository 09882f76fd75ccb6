// The Binary format: the file's bytes as they are, loaded at the load address (the offset) and
// saved from an address range; and the Data command group's LOAD and SAVE rows.

#include <algorithm>
#include <chrono>
#include <vector>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "data/loaddrv.h"
#include "data/loadopts.h"
#include "data/loadwrite.h"
#include "emu/target/memory.h"
#include "emu/targetstatus.h"
#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"

namespace {

constexpr std::uint32_t kChunk = 0x4000;
constexpr std::uint32_t kBinaryFileType = 0x13;

struct BinaryState {
    std::uint64_t filePosition = 0; // load: bytes of the file done; save: offset into the range
    std::vector<std::uint8_t> buffer;
};
BinaryState g;

void ResetBinary() {
    g = BinaryState{};
}

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void BinaryLoadReset() {
    g = BinaryState{};
}

void BinaryLoadOptions() {
    LOAD_ParseAddressArgument(0);
}

int BinaryLoadOpen() {
    const std::int64_t size = FILE_GetSize64(LOAD_State().file);
    if (size < 0)
        LOAD_RaiseFileError();
    LOAD_SetDataTotal(static_cast<std::uint64_t>(size));
    g.buffer.resize(kChunk);
    return 1;
}

int BinaryLoadStep() {
    const std::uint64_t deadline = NowMs() + LOAD_Command().stepSlice;
    do {
        const std::int64_t n = FILE_Read(LOAD_State().file, g.buffer.data(), kChunk);
        if (n < 0)
            LOAD_RaiseFileError();
        if (n == 0) {
            LOAD_FlushBuffered();
            return 0;
        }
        ParAddress at;
        at.address = g.filePosition;
        std::uint64_t length = static_cast<std::uint64_t>(n);
        std::uint64_t skipped = 0;
        g.filePosition += length;
        if (LOAD_ClipBlock(&at, &length, &skipped) != 0 &&
            LOAD_WriteBlock(at, static_cast<std::uint32_t>(length), g.buffer.data() + skipped) != 1)
            return 0;
    } while (NowMs() < deadline);
    return 1;
}

void BinaryLoadFinish() {
    g.buffer.clear();
}

void BinarySaveReset() {
    g = BinaryState{};
}

void BinarySaveOptions() {
    LOAD_ParseAddressArgument(1);
}

// The next piece of the save range; 0 when the range is done.
std::uint32_t SaveReadBlock(ParAddress *address, std::uint8_t *buffer, std::uint32_t capacity) {
    const LoadCommandState &c = LOAD_Command();
    const std::uint64_t total = c.rangeEnd.address - c.rangeStart.address + 1;
    if (g.filePosition >= total)
        return 0;
    *address = c.rangeStart;
    address->address += g.filePosition;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, total - g.filePosition));
    const int r = EMU_ReadMemory(-1, *address, n, LOAD_Options().accessWidth, buffer);
    if (r != 1) {
        EMU_SetError(r);
        LOAD_RaiseError(EMU_StatusCurrentAnchor());
    }
    g.filePosition += n;
    LOAD_Command().loadedBytes += n;
    return n;
}

int BinarySaveStep() {
    g.buffer.resize(kChunk);
    ParAddress at;
    const std::uint32_t n = SaveReadBlock(&at, g.buffer.data(), kChunk);
    if (n == 0)
        return 0;
    if (FILE_Write(LOAD_State().file, g.buffer.data(), n) != static_cast<std::int64_t>(n))
        LOAD_RaiseFileError();
    return 1;
}

const LoadFormatDescriptor kBinary = {
    BinaryLoadReset,   BinaryLoadOptions, BinaryLoadOpen, BinaryLoadStep, BinaryLoadFinish, BinarySaveReset,
    BinarySaveOptions, LOAD_OpOne,        BinarySaveStep, LOAD_OpNothing, kBinaryFileType,  "Binary",
};

int CmdLoad(std::intptr_t) {
    return LOAD_DataLoad(LOAD_LoadFormatTable());
}
int CmdSave(std::intptr_t) {
    return LOAD_DataSave();
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "LOAD", "LOAD", "LOAD", 0, CmdLoad, nullptr, "@(=)data.load"},
    {CBF_TYPECOMMAND, "SAVE", "SAVE", "SAVE", 0, CmdSave, nullptr, "@(=)data.save"},
    // The rows other subsystems bring into the Data group (DATA_IncludeInGroup).
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "D", "DATA", "Data", CBF_TableRef(groupTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace
QVX_REGISTER_RESET(ResetBinary, QVX_RESET_SUBSYSTEM)

CBF_entry *DATA_LoadCommandTable() {
    return commandTable;
}

bool DATA_IncludeInGroup(CBF_entry *table) {
    for (CBF_entry *e = groupTable; e->type != CBF_TYPEEND; ++e) {
        if (CBF_EntryType(e) != CBF_TYPEINCLUDE)
            continue;
        if (e->next == CBF_TableRef(table))
            return true;
        if (e->next == 0) {
            e->next = CBF_TableRef(table);
            return true;
        }
    }
    return false;
}

void DATA_WireLoadDriver() {
    LOAD_RegisterFormat(LOAD_FORMAT_BINARY, &kBinary, &kBinary);
    LOAD_DriverSeam().scanCommonOptions = LOAD_ScanCommonOptions;
    LOAD_DriverSeam().scanLoadAddress = [] { LOAD_ParseAddressArgument(0); };
    // No shared-resource root of the DMA-capable type on this host.
    LOAD_LockPxmDma(true);
}
