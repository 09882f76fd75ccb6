// Data.Assemble: one line of assembler text written into target memory at an address, after the
// code of the previous Data.Assemble, or repeated over a range. Data.ReProgram assembles a whole
// program file; Data.PROGRAM opens the editor on assembler text.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "cmd/editsvc.h"
#include "cmd/execute.h"
#include "cmd/scan.h"
#include "cpu/disengine.h"
#include "cpu/listing.h"
#include "cpu/nios2asm.h"
#include "emu/argparse.h"
#include "emu/target/memory.h"
#include "emu/targetstatus.h"
#include "host/file/fileargs.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

constexpr std::uint64_t kCopiesPerBlock = 4096;

struct AssembleCommandState {
    bool haveNext = false;
    ParAddress next; // after the code the previous Data.Assemble wrote
};
AssembleCommandState g;

void ResetAssembleCommand() {
    g = AssembleCommandState{};
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "A", "ASSEMBLE", "Assemble", 0, ASM_CmdAssemble, nullptr, "@(=)data.assemble"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "ASS", "ASS", "ASS", 0, ASM_CmdAssemble, nullptr,
     "@(=)data.assemble"},
    {CBF_TYPECOMMAND, "PROGRAM", "PROGRAM", "PROGRAM", 0, ASM_CmdProgram, nullptr, "@(=)data.program"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "ASSWIN", "ASSWIN", "ASSWIN", 0, ASM_CmdProgram, nullptr,
     "@(=)data.program"},
    {CBF_TYPECOMMAND, "RP", "REPROGRAM", "ReProgram", 0, ASM_CmdReProgram, nullptr, "@(=)data.reprogram"},
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, LIST_CmdList, nullptr, "@(=)data.list"},
    {CBF_TYPECOMMAND, "LA", "LISTASM", "ListAsm", 1, LIST_CmdList, nullptr, "@(=)data.listasm"},
    {CBF_TYPECOMMAND, "LM", "LISTMIX", "ListMix", 2, LIST_CmdList, nullptr, "@(=)data.listmix"},
    {CBF_TYPECOMMAND, "LH", "LISTHLL", "ListHll", 3, LIST_CmdList, nullptr, "@(=)data.listhll"},
    {CBF_TYPECOMMAND, "LJ", "LISTJAVA", "ListJava", 0x102, LIST_CmdList, nullptr, "@(=)data.listjava"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "D", "DATA", "Data", CBF_TableRef(groupTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

constexpr std::uint32_t kPlaceholder = CBF_TYPEPLACEHOLDER;

// What may start a line.
CBF_entry lineStartTable[] = {
    {kPlaceholder, "", "", "<label>", 0, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<mnemo>", 0, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "NOP", 0, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "comment", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The operand kinds, each offered while a remaining form accepts one of its classes.
CBF_entry operandTable[] = {
    {kPlaceholder, "", "", "<data>", 0x2C, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<value>", 0x380, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<offset>", 0x1F00, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<R0..R31>", 0x40, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<disp(Rx)>", 0x6000, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<#data5>", 0x4, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<#data8>", 0x8, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<#data16>", 0x20, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<CRreg>", 0x8000, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<$+/- offs>", 0x1F00, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<N-8bit>", 0x10, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<Cx Reg>", 0x10000, nullptr, nullptr, nullptr},
    {kPlaceholder, "", "", "<address>", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The softkeys for what may follow the text typed so far.
void OfferSoftkeys(const std::string &typed) {
    bool lineStart = false;
    const std::uint32_t classes = ASM_ClassesAfter(typed, &lineStart);
    if (lineStart) {
        CBF_PushTable(lineStartTable);
        return;
    }
    for (CBF_entry *e = operandTable; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        CBF_SetEntryDisabledPtr(e, (static_cast<std::uint32_t>(e->next) & classes) == 0);
    CBF_PushTable(operandTable);
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

// The first word of the line when it is a mnemonic: the address was left out.
bool StartsWithMnemonic(const char *p) {
    const char *e = p;
    while (std::isalnum(static_cast<unsigned char>(*e)) || *e == '_')
        ++e;
    const char *after = e;
    while (*after == ' ' || *after == '\t')
        ++after;
    return e > p && *after != ':' && ASM_IsMnemonic(std::string(p, e));
}

void Write(const ParAddress &address, const std::vector<std::uint8_t> &bytes) {
    if (bytes.empty())
        return;
    const int r = EMU_WriteMemory(-1, address, static_cast<std::uint32_t>(bytes.size()), 0, bytes.data());
    DIS_InvalidateCache();
    if (r != 1) {
        EMU_SetError(r);
        CBF_Error(EMU_StatusCurrentAnchor());
    }
}

// The optional address or range before the text or file: start and end set, the kind returned
// (0 when none was given).
std::uint32_t ParseTarget(ParAddress *start, ParAddress *end) {
    const std::uint32_t type = EMU_ParseArgument(
        PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | EMU_ARG_PROGRAM_CLASS | EMU_ARG_ONE_RANGE, 0);
    const ParResult &r = PAR_Result();
    if (type == PAR_TYPE_ADDRESSRANGE) {
        *start = r.value.adrr.elemente[0].Address();
        *end = r.value.adrr.elemente[1].Address();
        return type;
    }
    if (type == PAR_TYPE_ADDRESS) {
        *start = r.value.adr.Address();
        return type;
    }
    return 0;
}

// Whether a second word follows the first: then the first is an address, not the file name.
bool TwoWords(const char *p) {
    int depth = 0;
    while (*p && (depth > 0 || (*p != ' ' && *p != '\t'))) {
        depth += *p == '(' ? 1 : *p == ')' ? -1 : 0;
        ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p != 0;
}

std::string ReadWholeFile(const char *name) {
    FileObject *file = FILE_Open(name, FILE_OPEN_READ);
    if (file == nullptr)
        FILE_SetError(FILE_MASK_ALWAYS, name);
    const std::int64_t size = FILE_GetSize64(file);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    const std::int64_t got = text.empty() ? 0 : FILE_Read(file, text.data(), text.size());
    FILE_Close(file);
    if (size < 0 || got != size)
        FILE_SetError(FILE_MASK_ALWAYS, name);
    // Files written on other hosts end their lines with CR LF.
    std::erase(text, '\r');
    return text;
}

// Writes the assembled chunks; the next Data.Assemble without an address goes on after the last.
void WriteChunks(const ParAddress &start, const std::vector<AsmChunk> &chunks) {
    ParAddress after = start;
    for (const AsmChunk &chunk : chunks) {
        ParAddress at = start;
        at.address = chunk.address;
        Write(at, chunk.bytes);
        after = at;
        after.address += chunk.bytes.size();
    }
    g.next = after;
    g.haveNext = true;
}

// The run callback of the assembler file kind: the editor's text assembled at the address the
// window was opened with.
int AssembleWindowText(const std::string &text, std::intptr_t value);

const EditFileKind assemblerKind = {"(ASSEMBLER)", AssembleWindowText};

// Assembles the text and writes it; an error names the line of the source and writes nothing.
void AssembleAndWrite(const std::string &text, const std::string &source, ParAddress start, bool haveStart,
                      const ParAddress *rangeEnd) {
    std::vector<AsmChunk> chunks;
    try {
        chunks = ASM_AssembleText(text, static_cast<std::uint32_t>(start.address), ASM_BUFFER_TEXT);
    } catch (const AsmError &e) {
        const std::size_t at = std::min(e.position, text.size());
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        WIN_PrintInfo((source + ", line " + std::to_string(line)).c_str());
        CBF_Error(e.what());
    }
    // Code before the first ORG needs an address to go to.
    if (!haveStart && !chunks.empty() && !chunks.front().bytes.empty() &&
        chunks.front().address == static_cast<std::uint32_t>(start.address))
        CBF_Error("##cbf_morearg");
    if (rangeEnd != nullptr) {
        for (const AsmChunk &chunk : chunks)
            if (!chunk.bytes.empty() && (chunk.address < start.address ||
                                         chunk.address + chunk.bytes.size() - 1 > rangeEnd->address)) {
                WIN_PrintNote("range fault");
                return;
            }
    }
    WriteChunks(start, chunks);
}

int AssembleWindowText(const std::string &text, std::intptr_t value) {
    ParAddress start;
    start.address = static_cast<std::uint64_t>(value);
    AssembleAndWrite(text, assemblerKind.title, start, true, nullptr);
    return 1;
}

} // namespace

QVX_REGISTER_RESET(ResetAssembleCommand, QVX_RESET_SUBSYSTEM)

int ASM_CmdAssemble(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    bool haveAddress = false, range = false;
    ParAddress start, end;
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
    } else if (*p != 0 && !StartsWithMnemonic(p)) {
        const std::uint32_t type = EMU_ParseArgument(
            PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | EMU_ARG_PROGRAM_CLASS | EMU_ARG_ONE_RANGE, 0);
        const ParResult &r = PAR_Result();
        if (type == PAR_TYPE_ADDRESSRANGE) {
            range = true;
            start = r.value.adrr.elemente[0].Address();
            end = r.value.adrr.elemente[1].Address();
        } else if (type == PAR_TYPE_ADDRESS) {
            start = r.value.adr.Address();
        }
        haveAddress = type == PAR_TYPE_ADDRESS || type == PAR_TYPE_ADDRESSRANGE;
    }
    const char *lineStart = CBF_SkipSpaces();
    const std::string line = lineStart;
    CBF_SetScanPosition(lineStart + line.size());
    if (!Executing()) {
        OfferSoftkeys(line);
        return 1;
    }
    if (!haveAddress) {
        if (!g.haveNext)
            CBF_Error("##cbf_morearg");
        start = g.next;
    }
    std::vector<AsmChunk> chunks;
    try {
        chunks = ASM_AssembleText(line, static_cast<std::uint32_t>(start.address), ASM_BUFFER_LINE);
    } catch (const AsmError &e) {
        CBF_SetScanPosition(lineStart + std::min(e.position, line.size()));
        CBF_MarkArgumentStart();
        CBF_ErrorAtArgument(e.what());
    }
    if (!CBF_EndOfArguments())
        return 1;
    if (range) {
        // As many whole copies of the code as fit into the range, written a block at a time so that
        // a range of any size takes little memory and the break key can stop it.
        const std::vector<std::uint8_t> &code = chunks.front().bytes;
        const std::uint64_t length = end.address - start.address + 1;
        const std::uint64_t copies = code.empty() || end.address < start.address ? 0 : length / code.size();
        if (copies == 0) {
            WIN_PrintNote("range fault");
            return 1;
        }
        std::vector<std::uint8_t> block;
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(copies, kCopiesPerBlock); ++i)
            block.insert(block.end(), code.begin(), code.end());
        ParAddress at = start;
        for (std::uint64_t done = 0; done < copies;) {
            const std::uint64_t n = std::min<std::uint64_t>(copies - done, kCopiesPerBlock);
            block.resize(n * code.size());
            Write(at, block);
            at.address += block.size();
            done += n;
            if (done < copies && WIN_PollBreak()) {
                g.next = at;
                g.haveNext = true;
                WIN_PrintInterrupted();
                return 1;
            }
        }
        g.next = at;
        g.haveNext = true;
        return 1;
    }
    WriteChunks(start, chunks);
    return 1;
}

int ASM_CmdProgram(std::intptr_t) {
    ParAddress start, end;
    if (*CBF_SkipSpaces() != 0)
        ParseTarget(&start, &end);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    return EDIT_CmdEdit(&assemblerKind);
}

int ASM_CmdReProgram(std::intptr_t) {
    ParAddress start, end;
    std::uint32_t type = 0;
    if (TwoWords(CBF_SkipSpaces()))
        type = ParseTarget(&start, &end);
    char file[FILE_PATH_BUFFER];
    CBF_ScanFileName(file, CBF_FILE_NO_WILDCARDS);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    bool haveStart = type != 0;
    if (!haveStart && g.haveNext) {
        start = g.next;
        haveStart = true;
    }
    const std::string text = ReadWholeFile(file);
    AssembleAndWrite(text, file, start, haveStart, type == PAR_TYPE_ADDRESSRANGE ? &end : nullptr);
    return 1;
}

const EditFileKind *ASM_AssemblerFileKind() {
    return &assemblerKind;
}

CBF_entry *ASM_DataCommandTable() {
    return commandTable;
}
