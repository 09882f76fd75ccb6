#include "data/loaddrv.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/result.h"
#include "data/loadopts.h"
#include "data/loadwrite.h"
#include "emu/argparse.h"
#include "emu/core/run.h"
#include "emu/target/registeraccess.h"
#include "emu/targetstatus.h"
#include "host/error.h"
#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/statefuncs.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"
#include "win/message.h"
#include "win/passes.h"

namespace {

struct DriverState {
    LoadCommandState command;
    LoadSymbolSeam seam;
};
DriverState g;

void ResetDriver() {
    g.command = LoadCommandState{};
    g.seam = LoadSymbolSeam{};
}

LoadOptionState &O() {
    return LOAD_Options();
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

[[noreturn]] void PassOn(const HostErrorUnwind &e) {
    throw HostErrorUnwind(e);
}

// A load or save that failed ends as a failed command, so that a script's ON ERROR and the caller
// see it. The error has been shown already; the unwind only carries its identifier on. A format
// that aborts after a write failure leaves no identifier of its own: the failure's is the one.
[[noreturn]] void FailCommand(const HostErrorUnwind &e) {
    if (e.Id().empty() && !g.command.failureId.empty())
        HOST_Unwind(g.command.failureId);
    PassOn(e);
}

std::string DirectoryOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The symbol load ends, with or without its tables; nothing when no symbols were read.
void EndSymbols(bool generate) {
    if (!O().loadSymbols)
        return;
    if (generate) {
        if (g.seam.endProgram != nullptr)
            g.seam.endProgram(LOAD_State().currentFormat.tag, !O().moreFollows, O().typesOnly);
    } else if (g.seam.abortProgram != nullptr) {
        g.seam.abortProgram();
    }
}

// The load ends early: the engine drops its queues, the format finishes, the symbols end without
// tables. The error (if any) has been shown already.
void InterruptedEnding(bool breakKey) {
    LOAD_FinishEngine(true);
    if (breakKey)
        WIN_PrintInterrupted();
    LOAD_FinishAndClose();
    EndSymbols(false);
    WIN_ClearProgress();
}

// The totals a format announced through the front end.
void TakeAnnouncedTotals() {
    LoadState &s = LOAD_State();
    if (s.dataTotal != 0) {
        g.command.progressTotal = s.dataTotal;
        s.dataTotal = 0;
    }
    if (s.symbolTotal != 0) {
        g.command.symbolTotal = s.symbolTotal;
        s.symbolTotal = 0;
    }
}

void StartProgram() {
    LoadProgramInfo info;
    const LoadState &s = LOAD_State();
    std::string baseName;
    info.name = O().programName.empty() ? LOAD_ProgramName(s.fileName, O().transposeName, &baseName)
                                        : O().programName;
    info.baseName = O().programName.empty() ? baseName : std::string();
    info.directory = O().haveSourcePath ? O().sourcePath : DirectoryOf(s.fileName);
    info.filePath = s.fileName;
    info.commandLine = CBF_CurrentCommandLine() != nullptr ? CBF_CurrentCommandLine() : "";
    info.taskMagic = O().taskMagic;
    if (g.seam.beginProgram != nullptr)
        g.seam.beginProgram(info);
}

// Address argument completion: the default program class where none was written.
ParAddress Completed(const ParAddressElement &e) {
    return e.Address();
}

} // namespace
QVX_REGISTER_RESET(ResetDriver, QVX_RESET_SUBSYSTEM)

LoadCommandState &LOAD_Command() {
    return g.command;
}
LoadSymbolSeam &LOAD_SymbolSeam() {
    return g.seam;
}

void LOAD_ResetOptions() {
    LOAD_ResetOptionState();
    g.command = LoadCommandState{};
}

std::uint32_t LOAD_ParseAddressArgument(std::uint32_t flags) {
    LoadCommandState &c = g.command;
    const bool required = c.isSave || (flags & 1) != 0;
    const std::uint32_t accepted = PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE |
                                   (required ? 0u : PAR_TYPE_EMPTY) | EMU_ARG_ONE_RANGE | EMU_ARG_SLASH |
                                   EMU_ARG_PROGRAM_CLASS;
    CBF_MarkArgumentStart();
    const std::uint32_t type =
        EMU_ParseArgumentPrompt(accepted, c.isSave ? "<range>" : "<address>|<range>", 0);
    if (!Executing())
        return type;
    const ParResult &r = PAR_Result();
    if (type == PAR_TYPE_ADDRESS) {
        if (c.isSave)
            CBF_ErrorAtArgument("##cbf_morearg");
        c.offset = Completed(r.value.adr);
        // An optional range follows the offset.
        const char *p = CBF_GetScanPosition();
        while (*p == ' ' || *p == ',')
            ++p;
        if (*p != '\0' && *p != '/') {
            CBF_MarkArgumentStart();
            const std::uint32_t second =
                EMU_ParseArgumentPrompt(PAR_TYPE_ADDRESSRANGE | PAR_TYPE_EMPTY | EMU_ARG_ONE_RANGE |
                                            EMU_ARG_SLASH | EMU_ARG_PROGRAM_CLASS,
                                        "<range>", 0);
            if (second == PAR_TYPE_ADDRESSRANGE) {
                const ParResult &rr = PAR_Result();
                c.rangeStart = Completed(rr.value.adrr.elemente[0]);
                c.rangeEnd = Completed(rr.value.adrr.elemente[1]);
                c.haveRange = true;
            }
        }
    } else if (type == PAR_TYPE_ADDRESSRANGE) {
        c.rangeStart = Completed(r.value.adrr.elemente[0]);
        c.rangeEnd = Completed(r.value.adrr.elemente[1]);
        c.haveRange = true;
        c.offset = c.rangeStart;
        c.offset.address = 0;
    }
    if (c.haveRange && c.rangeEnd.address < c.rangeStart.address)
        CBF_ErrorAtArgument("##cbf_valtoosmall");
    return type;
}

int LOAD_ClipBlock(ParAddress *address, std::uint64_t *length, std::uint64_t *skipCounter) {
    LoadCommandState &c = g.command;
    LoadState &s = LOAD_State();
    address->address += c.offset.address;
    if (address->access == 0)
        address->access = c.offset.access;
    std::uint64_t head = 0, tail = 0;
    std::uint64_t begin = address->address, end = begin + *length; // end exclusive
    if (c.haveRange) {
        const std::uint64_t rangeBegin = c.rangeStart.address, rangeEnd = c.rangeEnd.address + 1;
        if (end <= rangeBegin || begin >= rangeEnd) {
            head = *length;
            begin = end;
        } else {
            if (begin < rangeBegin) {
                head = rangeBegin - begin;
                begin = rangeBegin;
            }
            if (end > rangeEnd) {
                tail = end - rangeEnd;
                end = rangeEnd;
            }
        }
    }
    // Nothing wraps past the end of the 32-bit address space.
    constexpr std::uint64_t kTop = 0x100000000ull;
    if (begin < end && end > kTop && begin < kTop) {
        tail += end - kTop;
        end = kTop;
    }
    if (skipCounter != nullptr) {
        s.bytesDropped += head + tail;
        *skipCounter += head;
    }
    if (begin >= end)
        return 0;
    address->address = begin;
    *length = end - begin;
    return 1;
}

void LOAD_SetFastSlice() {
    LoadCommandState &c = g.command;
    if (!c.pipelined)
        return;
    c.fastSlice = true;
    c.stepSlice = LOAD_FAST_SLICE_MS;
}

std::uint32_t LOAD_IdleSlice() {
    return g.command.fastSlice ? LOAD_FAST_SLICE_MS : LOAD_SLICE_MS;
}

int LOAD_SetRegisterAfterLoad(std::uint32_t registerIndex, std::uint32_t value) {
    LoadCommandState &c = g.command;
    if (c.isApu)
        return 1;
    // A later value for the same register replaces the earlier one; the list has a fixed size.
    for (LoadRegisterEntry &e : c.registerList)
        if (e.index == registerIndex) {
            e.value = value;
            return 1;
        }
    if (c.registerList.size() < LOAD_MAX_REGISTERS)
        c.registerList.push_back({registerIndex, value});
    return 1;
}

void LOAD_ApplyRegisters() {
    LoadCommandState &c = g.command;
    if (c.failed)
        return;
    for (const LoadRegisterEntry &e : c.registerList)
        if (EMU_SetRegister(static_cast<int>(e.index), e.value) != 1)
            LOAD_Warning(EMU_StatusCurrentAnchor());
}

void LOAD_StartTarget() {
    EMU_Go(0);
}

std::uint64_t LOAD_ReadWholeFile(const char *name, std::vector<std::uint8_t> *buffer) {
    buffer->clear();
    buffer->shrink_to_fit();
    if (name == nullptr || name[0] == '\0')
        return 0;
    FileObject *file = FILE_Open(name, FILE_OPEN_READ);
    if (file == nullptr)
        return 0;
    const std::int64_t size = FILE_GetSize64(file);
    if (size < 0) {
        FILE_Close(file);
        return 0;
    }
    const auto n = static_cast<std::uint64_t>(size);
    buffer->assign((n + 15) / 16 * 16 + 32, 0);
    const std::int64_t got = n != 0 ? FILE_Read(file, buffer->data(), n) : 0;
    FILE_Close(file);
    if (got != size) {
        buffer->clear();
        return 0;
    }
    return n;
}

void LOAD_ReportOverlap(const std::string &first, const std::string &second, const char *fileName) {
    if (!O().loadCode)
        return;
    LOAD_SetMessageParam(0, first + "/" + second);
    LOAD_SetMessageParam(1, fileName != nullptr ? fileName : "");
    LOAD_Warning("#load_overlap");
}

void LOAD_ReportFrameOverlap(std::uint64_t address, const char *fileName) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(address));
    LOAD_SetMessageParam(0, text);
    LOAD_SetMessageParam(1, fileName != nullptr ? fileName : "");
    LOAD_Warning("#load_frameoverlap");
}

std::string LOAD_ProgramName(const std::string &filePath, bool transpose, std::string *baseName) {
    const std::size_t slash = filePath.find_last_of('/');
    std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    baseName->clear();
    if (!transpose)
        return name;
    std::string id = name;
    for (char &ch : id)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '$')
            ch = '_';
    if (!id.empty() && (std::isdigit(static_cast<unsigned char>(id[0])) || id[0] == '$'))
        id.insert(id.begin(), '_');
    if (id != name)
        *baseName = name;
    return id;
}

int LOAD_DataLoad(CBF_entry *subTable) {
    LoadCommandState &c = g.command;
    LOAD_ResetOptions();
    c.isApu = subTable == LOAD_ApuFormatTable();
    LOAD_ClearQueues();
    c.pipelined = false; // the link has no pipelining
    c.stepSlice = LOAD_SLICE_MS;

    int opened = 0;
    if (LOAD_RunWithRecovery([&] { opened = LOAD_SelectFormatAndOpen(&LOAD_LoadRegistry(), subTable); }) !=
        0) {
        LOAD_FinishAndClose();
        PassOn(LOAD_LastUnwind());
    }
    if (opened == 0 || !Executing())
        return 1;

    // From here to the steps an error finishes the format and is a command error.
    if (LOAD_RunWithRecovery([&] {
            if (O().vmMode != 0 && !O().loadCode) {
                O().loadCode = true;
                O().vmMode = 1;
            }
            if (!O().loadSymbols)
                c.pipelined = false;
            if (c.pipelined)
                c.combineSize = LOAD_LINK_MAX_BLOCK;
            if (O().vmMode == 1)
                c.writeBlock = c.combineSize = LOAD_LINK_MAX_BLOCK;
            if (!O().loadCode)
                c.writeBlock = c.combineSize = 0x4000;
            c.alignUnit = O().accessWidth <= 16 ? O().accessWidth : 0;
            if (O().clearSymbols && O().loadSymbols && !O().merge && g.seam.deleteAll != nullptr)
                g.seam.deleteAll();
            LOAD_PrepareRange();
            if (O().loadSymbols)
                StartProgram();
            c.registerList.clear();
            c.loadedBytes = c.verifiedBytes = 0;
            FCT_SetSearchHitCount(0);
            if (g.seam.clearFlashDroppedBytes != nullptr)
                g.seam.clearFlashDroppedBytes();
            LOAD_ShowProgress(0, "Loading...");
        }) != 0) {
        LOAD_FinishAndClose();
        EndSymbols(false);
        PassOn(LOAD_LastUnwind());
    }

    bool breakKey = false;
    const int stepped = LOAD_RunWithRecovery([&] {
        c.phase = 1;
        while (LOAD_State().currentFormat.loadStep() != 0) {
            TakeAnnouncedTotals();
            LOAD_ServiceQueues();
            LOAD_UpdateProgress();
            if (WIN_PollBreak()) {
                breakKey = true;
                return;
            }
        }
        c.phase = -1;
        if (LOAD_FinishEngine(false) == 1)
            breakKey = true;
    });
    if (stepped != 0 || breakKey) {
        const HostErrorUnwind error = LOAD_LastUnwind();
        InterruptedEnding(breakKey);
        if (breakKey)
            return 1;
        FailCommand(error);
    }

    // Registers: by default only when code went into the target.
    const bool codeWent = O().loadCode && O().vmMode != 1 && O().verifyMode != 2 && O().verifyMode != 3;
    if (O().setRegisters == 0 || (O().setRegisters == 1 && !codeWent))
        c.registerList.clear();
    if (!c.isApu) {
        if (c.failed)
            c.registerList.clear();
        LOAD_ApplyRegisters();
    }
    if (O().goAfterLoad && !c.failed) {
        O().goAfterLoad = false;
        LOAD_StartTarget();
    }
    LOAD_FinishAndClose();

    if (LOAD_RunWithRecovery([&] {
            if (O().loadSymbols)
                LOAD_ShowProgress(-1, "building symbol database...");
            EndSymbols(true);
            if (g.seam.flashDroppedBytes != nullptr)
                LOAD_State().bytesDropped += g.seam.flashDroppedBytes();
        }) != 0) {
        const HostErrorUnwind error = LOAD_LastUnwind();
        InterruptedEnding(false);
        FailCommand(error);
    }
    WIN_ClearProgress();
    if (c.failed)
        FailCommand(HostErrorUnwind());
    LOAD_PrintResultMessage(0);
    return 1;
}

int LOAD_DataSave() {
    LoadCommandState &c = g.command;
    LOAD_ResetOptions();
    c.isSave = true;
    int opened = 0;
    if (LOAD_RunWithRecovery([&] { opened = LOAD_SelectSaveFormatAndOpen(&LOAD_SaveRegistry()); }) != 0) {
        LOAD_SaveFinishAndClose();
        PassOn(LOAD_LastUnwind());
    }
    if (opened == 0 || !Executing())
        return 1;
    LOAD_PrepareRange();
    bool breakKey = false;
    const int stepped = LOAD_RunWithRecovery([&] {
        const std::uint64_t span = c.rangeEnd.address - c.rangeStart.address;
        c.progressTotal = span == 0 ? INT64_MAX : span;
        c.symbolTotal = 0;
        LOAD_ShowProgress(0, "Saving...");
        while (LOAD_State().currentFormat.saveStep() != 0) {
            LOAD_UpdateProgress();
            if (WIN_PollBreak()) {
                breakKey = true;
                return;
            }
        }
    });
    if (stepped != 0 || breakKey) {
        const HostErrorUnwind error = LOAD_LastUnwind();
        if (breakKey)
            WIN_PrintInterrupted();
        LOAD_SaveFinishAndClose();
        WIN_ClearProgress();
        if (breakKey)
            return 1;
        FailCommand(error);
    }
    LOAD_SaveFinishAndClose();
    WIN_ClearProgress();
    LOAD_PrintResultMessage(1);
    return 1;
}
