#include "cpu/listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "cpu/disengine.h"
#include "emu/addrprint.h"
#include "emu/addrtext.h"
#include "emu/argparse.h"
#include "emu/break/record.h"
#include "emu/break/store.h"
#include "emu/core/codemenu.h"
#include "emu/core/corestate.h"
#include "emu/core/menuaddr.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/cores.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/registeraccess.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"
#include "win/changeword.h"
#include "win/input/cmdline.h"
#include "win/marks.h"
#include "win/menu/display.h"
#include "win/message.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/output/update.h"

namespace {

constexpr std::uint32_t kListingFlag = 0x800;
constexpr std::uint32_t kIgnoreSymbolsFlag = 0x80;
constexpr int kBackwardSteps = 900;
constexpr int kBackwardRows = 994;
constexpr std::uint32_t kMaxBlock = 4096;

constexpr std::uint32_t kAttrText = 0;
constexpr std::uint32_t kAttrCode = 0x0300;
constexpr std::uint32_t kAttrPc = 0x1C00;
constexpr std::uint32_t kAttrLeft = WIN_ATTR_LEFT_PANE;
constexpr std::uint32_t kAttrHeader = WIN_ATTR_LAST_FIXED_LINE;
constexpr std::uint32_t kHighlightBit = 0x0100;
// Left-pane colours by annotation index: none, program breakpoint, disabled, without stop,
// conditional; the second five with a bookmark in the row.
constexpr std::uint32_t kAnnotationAttr[10] = {kAttrLeft, 0x4C00, 0x4A00, 0x4E00, 0x4D00,
                                               kAttrLeft, 0x4C00, 0x4A00, 0x4E00, 0x4D00};

// The stepping-trace colours of the left pane, newest first.
constexpr std::uint32_t kStepTraceAttr[LIST_STEP_TRACE_ENTRIES] = {0x5C00, 0x5B00, 0x5A00, 0x5900, 0x5800};

struct StepTraceEntry {
    ParAddress pc;
    int kind = 0; // 0 empty, 1 asm, 2 hll
};

struct ListingState {
    ListSymbolServices symbols;
    bool stepTraceOn = true;
    StepTraceEntry stepTrace[LIST_STEP_TRACE_ENTRIES];
    int stepTraceNext = 0;
};
ListingState g;

void ResetListing() {
    g = ListingState{};
}

std::uint32_t Alignment() {
    return static_cast<std::uint32_t>(DIS_InstructionAlignment());
}
std::uint32_t MaxLength() {
    return static_cast<std::uint32_t>(DIS_MaxInstructionLength());
}

std::uint32_t RoundUp4(std::uint32_t n) {
    return (n + 3) & ~3u;
}

// The part of target memory the walk has read: data and one status per byte.
class CodeBlock {
public:
    bool Holds(const ParAddress &address, std::uint32_t length) const {
        return valid_ && address.access == base_.access && address.attribute == base_.attribute &&
               address.address >= base_.address && address.address + length <= base_.address + data_.size();
    }
    // Reads size bytes from the aligned address; the overlap with the old block is moved, not read.
    int Read(const ParAddress &from, std::uint32_t size) {
        ParAddress at = from;
        at.address &= ~std::uint64_t(3);
        size = std::clamp<std::uint32_t>(RoundUp4(size), 4, kMaxBlock);
        std::vector<std::uint8_t> data(size), status(size);
        std::uint32_t kept = 0;
        if (valid_ && at.access == base_.access && at.attribute == base_.attribute &&
            at.address >= base_.address && at.address < base_.address + data_.size()) {
            const auto skip = static_cast<std::size_t>(at.address - base_.address);
            kept = static_cast<std::uint32_t>(std::min<std::size_t>(data_.size() - skip, size));
            std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(skip), kept, data.begin());
            std::copy_n(status_.begin() + static_cast<std::ptrdiff_t>(skip), kept, status.begin());
        }
        if (kept < size) {
            const ParAddress rest = EMU_AdvanceAddress(at, kept);
            const int r = EMU_ReadMemoryWithStatus(-1, rest, size - kept, 0, data.data() + kept,
                                                   status.data() + kept, EMU_MAF_TOLERANT | EMU_MAF_CACHE);
            if (r != 1) {
                valid_ = false;
                return r;
            }
        }
        base_ = at;
        data_ = std::move(data);
        status_ = std::move(status);
        valid_ = true;
        return 1;
    }
    const std::uint8_t *Data(const ParAddress &address) const {
        return data_.data() + (address.address - base_.address);
    }
    const std::uint8_t *Status(const ParAddress &address) const {
        return status_.data() + (address.address - base_.address);
    }

private:
    bool valid_ = false;
    ParAddress base_;
    std::vector<std::uint8_t> data_, status_;
};

std::string PadTo(std::string text, std::size_t column) {
    if (text.size() < column)
        text.resize(column, ' ');
    return text;
}

// The class of an address does not tell rows apart; its space does when both carry one.
bool SameSpace(const ParAddress &a, const ParAddress &b) {
    return (a.access & 0xFFFFu) == (b.access & 0xFFFFu) || (a.access & 0xFFFFu) == 0 ||
           (b.access & 0xFFFFu) == 0;
}

// Strictly inside [address, address + length).
bool Inside(const ParAddress &address, std::uint32_t length, const ParAddress &point) {
    return SameSpace(address, point) && point.address > address.address &&
           point.address < address.address + length;
}

// One code row at the address: decode, placeholders for unreadable bytes, cuts at boundaries
// that must stay visible, and the body columns.
ListLine MakeCodeRow(const ListWalkContext &c, const ParAddress &address, const CodeBlock &block) {
    ListLine row;
    row.address = address;
    const std::uint8_t *bytes = block.Data(address);
    const std::uint8_t *status = block.Status(address);
    char first[DIS_TEXT_SIZE + 1] = "", second[DIS_TEXT_SIZE + 1] = "";
    DisDecodeRecord record;
    const std::uint32_t flags = kListingFlag | (c.ignoreSymbols ? kIgnoreSymbolsFlag : 0);
    DIS_DisassembleLine(address, bytes, flags, first, sizeof first, second, sizeof second, &record);
    std::uint32_t length = record.length ? record.length : Alignment();
    std::string mnemonic = first;
    std::string comment = second;
    bool unreadable = false, stale = false;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (status[i] >= 2)
            unreadable = true;
        else if (status[i] == 0)
            stale = true;
    }
    row.readable = unreadable ? 2 : status[0];
    if (unreadable) {
        mnemonic = std::string(static_cast<std::size_t>(DIS_PlaceholderWidth()), '?');
        comment.clear();
        length = Alignment();
        stale = false;
    }
    if (length >= 2) {
        const char *why = nullptr;
        std::uint64_t boundary = 0;
        const DisEngineSettings &s = DIS_EngineSettings();
        const bool symbols = !c.ignoreSymbols && s.resyncMode != 0;
        std::uint64_t at = 0;
        if (symbols && g.symbols.hllLineInside && g.symbols.hllLineInside(address, length, &at) &&
            at > address.address && at < address.address + length) {
            boundary = at;
            why = "instruction would span across HLL line symbol";
        }
        if (symbols && s.resyncMode == 2 && g.symbols.globalSymbolInside &&
            !(g.symbols.labelAt && !g.symbols.labelAt(address).empty()) &&
            g.symbols.globalSymbolInside(address, length, &at) && at > address.address &&
            at < address.address + length) {
            boundary = at;
            why = "instruction would span across symbol";
        }
        if (c.pcValid && Inside(address, length, c.pc)) {
            boundary = c.pc.address;
            why = "instruction would span across PC";
        }
        if (c.exactTracking && c.trackedValid && Inside(address, length, c.tracked)) {
            boundary = c.tracked.address;
            why = "instruction would span across address";
        }
        if (why) {
            mnemonic = "//////////";
            comment = why;
            length = static_cast<std::uint32_t>(boundary - address.address);
            DIS_ResetDecodeContext();
        }
    }
    row.length = length;
    row.stale = stale;
    row.mnemonic = mnemonic;

    std::string body;
    if (c.codeWidth >= 1)
        body = PadTo(DIS_PrintCodeBytes(address, length, bytes, status, c.codeWidth, false),
                     static_cast<std::size_t>(c.codeWidth));
    std::string label = g.symbols.labelAt ? g.symbols.labelAt(address) : std::string();
    // A label that would run into the mnemonic is cut, the cut marked, a blank kept before it.
    if (c.labelWidth >= 2 && label.size() > static_cast<std::size_t>(c.labelWidth - 1))
        label = label.substr(0, static_cast<std::size_t>(c.labelWidth - 2)) + '\x1D';
    body = PadTo(body + label, static_cast<std::size_t>(c.codeWidth + c.labelWidth));
    body += mnemonic;
    const std::size_t commentColumn = static_cast<std::size_t>(
        c.codeWidth + c.labelWidth + std::max<int>(c.mnemonicWidth, static_cast<int>(mnemonic.size()) + 3));
    if (!comment.empty() && comment != first)
        body = PadTo(body, commentColumn) + "; " + comment + " ";
    else
        body = PadTo(body, commentColumn);
    if (c.diag && record.flags != 0) {
        char diag[128] = "";
        DIS_FormatDecodeDiagnostics(diag, sizeof diag, record);
        body += "| ";
        body += diag;
    }
    while (!body.empty() && body.back() == ' ')
        body.pop_back();
    row.body = std::move(body);
    return row;
}

ListLine FillerRow() {
    ListLine row;
    row.address.address = LIST_FILLER_OFFSET;
    row.lineIndex = -1;
    row.length = Alignment();
    row.readable = 1;
    return row;
}

// The size of the next block: rows still to fill at the bytes per row seen so far.
std::uint32_t NextBlockSize(int rowsDone, std::uint64_t bytesDone, int rowsLeft) {
    std::uint64_t perRow = 2;
    if (rowsDone >= 3)
        perRow =
            std::max<std::uint64_t>(2, (rowsDone + bytesDone - 1) / static_cast<std::uint64_t>(rowsDone));
    const std::uint64_t size =
        std::min<std::uint64_t>(4090, perRow * static_cast<std::uint64_t>(rowsLeft + 1) + MaxLength() + 2);
    return RoundUp4(static_cast<std::uint32_t>(std::max<std::uint64_t>(size, MaxLength() + 2)));
}

// Limits a block at the range end (the bytes of the last instruction in it stay readable).
std::uint32_t LimitToRange(const ListWalkContext &c, const ParAddress &at, std::uint32_t size) {
    if (!c.hasRange || c.rangeEnd < at.address)
        return size;
    const std::uint64_t toEnd = c.rangeEnd - at.address + 1 + MaxLength() + 2;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(size, std::min<std::uint64_t>(toEnd, kMaxBlock)));
}

} // namespace

QVX_REGISTER_RESET(ResetListing, QVX_RESET_SUBSYSTEM)

ListSymbolServices &LIST_SymbolServices() {
    return g.symbols;
}

void LIST_StepTraceRecord(const ParAddress &pc, bool hllMode) {
    g.stepTrace[g.stepTraceNext] = StepTraceEntry{pc, hllMode ? 2 : 1};
    g.stepTraceNext = (g.stepTraceNext + 1) % LIST_STEP_TRACE_ENTRIES;
}

void LIST_StepTraceReset() {
    for (StepTraceEntry &e : g.stepTrace)
        e = StepTraceEntry{};
    g.stepTraceNext = 0;
}

bool LIST_StepTraceOn() {
    return g.stepTraceOn;
}

int LIST_StepTraceAge(const ParAddress &address) {
    for (int age = 0; age < LIST_STEP_TRACE_ENTRIES; ++age) {
        const int i = (g.stepTraceNext - 1 - age + 2 * LIST_STEP_TRACE_ENTRIES) % LIST_STEP_TRACE_ENTRIES;
        const StepTraceEntry &e = g.stepTrace[i];
        if (e.kind != 0 && e.pc.address == address.address)
            return age;
    }
    return -1;
}

int SETUP_StepTrace(std::intptr_t) {
    const bool executing = CBF_GetExecuteMode() != 0;
    const auto show = [](bool on) {
        WIN_StatusMessage(on ? "show stepping trace in list window ON"
                             : "show stepping trace in list window OFF");
    };
    bool on = g.stepTraceOn;
    if (!executing) {
        // While typing: the setting as it stands and the ON/OFF softkeys.
        show(on);
        CBF_ScanOnOff(&on);
        CBF_EndOfArguments();
        return 1;
    }
    if (*CBF_SkipSpaces() == 0)
        on = !on; // without a keyword the setting toggles, in scripts too
    else
        CBF_ScanOnOff(&on);
    if (!CBF_EndOfArguments())
        return 1;
    g.stepTraceOn = on;
    show(on);
    return 1;
}

std::string DIS_PrintCodeBytes(const ParAddress &, std::uint32_t length, const std::uint8_t *bytes,
                               const std::uint8_t *status, int columnWidth, bool memoryOrder) {
    const std::uint32_t fit = columnWidth >= 1 ? static_cast<std::uint32_t>((columnWidth - 1) / 2) : 0;
    const std::uint32_t n = std::min(length, fit);
    std::string text;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t index = memoryOrder ? i : (i ^ 3u);
        if (status && status[index] > 1) {
            text += "??";
            continue;
        }
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[index]);
        text += hex;
    }
    if (n < length)
        text += static_cast<char>(WIN_GLYPH_CUT);
    return text;
}

int LIST_WalkForward(const ListWalkContext &c, const ParAddress &topIn, int count,
                     std::vector<ListLine> *rows) {
    rows->clear();
    count = std::clamp(count, 0, LIST_MAX_ROWS);
    ParAddress at = topIn;
    at.address &= 0xFFFFFFFFu;
    CodeBlock block;
    std::uint64_t bytesDone = 0;
    int result = 1;
    bool end = c.hasRange && at.address > c.rangeEnd;
    if (!end) {
        std::uint32_t first = std::min<std::uint32_t>(2 * static_cast<std::uint32_t>(count) + 2, 256);
        first = RoundUp4(std::max<std::uint32_t>(first, MaxLength() + 2));
        if (const int r = block.Read(at, LimitToRange(c, at, first) + (at.address & 3)); r != 1)
            return r;
    }
    while (!end && static_cast<int>(rows->size()) < count) {
        if (!block.Holds(at, MaxLength() + 2)) {
            const int done = static_cast<int>(rows->size());
            const std::uint32_t size = LimitToRange(c, at, NextBlockSize(done, bytesDone, count - done));
            if (const int r = block.Read(at, std::max(size, MaxLength() + 2) + (at.address & 3)); r != 1) {
                result = r;
                break;
            }
        }
        ListLine row = MakeCodeRow(c, at, block);
        const std::uint64_t next = at.address + row.length;
        bytesDone += row.length;
        rows->push_back(std::move(row));
        if (next >= 0xFFFFFFFFu || (c.hasRange && next > c.rangeEnd))
            end = true;
        at.address = next;
    }
    if (result == 1 && c.hasRange && !rows->empty() && static_cast<int>(rows->size()) == count) {
        const ListLine &last = rows->back();
        if (c.rangeEnd >= last.address.address + last.length)
            result = 2;
    }
    while (static_cast<int>(rows->size()) < count)
        rows->push_back(FillerRow());
    return result;
}

int LIST_BuildLinesBackward(const ListWalkContext &c, const ParAddress &targetIn, int linesWanted,
                            bool tracking, std::vector<ListLine> *table) {
    const std::uint32_t m = Alignment();
    // The target keeps its offset: after a cut at a line start or the PC the rows that follow start
    // off the instruction alignment, and an aligned target would end the walk one row early. The
    // start of the walk is aligned instead.
    ParAddress target = targetIn;
    target.address &= 0xFFFFFFFFu;
    const std::uint64_t w = m;
    std::uint64_t back =
        w * ((static_cast<std::uint64_t>(std::max(linesWanted, 0)) * MaxLength() + 40) / m) + 3;
    back &= ~std::uint64_t(3);
    std::uint64_t start = target.address >= back ? (target.address - back) & ~std::uint64_t(m - 1) : 0;
    if (c.hasRange && start < c.rangeStart)
        start = std::min<std::uint64_t>(c.rangeStart, target.address);
    const int attempts = tracking ? 5 : 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        table->clear();
        ParAddress at = target;
        at.address = start + static_cast<std::uint64_t>(attempt) * m;
        if (at.address > target.address)
            break;
        CodeBlock block;
        bool overshoot = false;
        for (int step = 0; step < kBackwardSteps; ++step) {
            if (!block.Holds(at, MaxLength() + 2)) {
                const std::uint64_t want =
                    target.address + MaxLength() + 17 - (at.address & ~std::uint64_t(3));
                if (const int r =
                        block.Read(at, static_cast<std::uint32_t>(std::min<std::uint64_t>(want, kMaxBlock)));
                    r != 1)
                    return r < 0 ? r : -r;
            }
            ListLine row = MakeCodeRow(c, at, block);
            const std::uint64_t from = at.address, to = at.address + row.length;
            table->push_back(std::move(row));
            if (static_cast<int>(table->size()) > kBackwardRows)
                table->erase(table->begin());
            if (target.address >= from && target.address < to) {
                overshoot = target.address != from;
                break;
            }
            if (to > target.address || to >= 0xFFFFFFFFu)
                break;
            at.address = to;
        }
        if (!table->empty() && !overshoot && table->back().address.address == target.address)
            return static_cast<int>(table->size());
        if (attempt == attempts - 1 && !table->empty())
            return static_cast<int>(table->size());
    }
    return static_cast<int>(table->size());
}

// ---- the breakpoint column ----

namespace {

// The flag word of a program breakpoint record: access bits, action code and the kind bits that
// choose the colour.
std::uint64_t FlagWordOf(const BreakpointRecord &r) {
    std::uint64_t word = r.typeMask & 0xC019u;
    const std::uint32_t actions = r.actions;
    if (actions == BREAK_ACT_STOP)
        word |= std::uint64_t(1) << 24;
    else if (actions == BREAK_ACT_SPOT)
        word |= std::uint64_t(2) << 24;
    const bool program = (r.typeMask & BREAK_TYPES_PROGRAM) != 0;
    const bool stops = (actions & BREAK_ACT_STOPPING) != 0;
    if (r.options & BREAK_OPT_INACTIVE)
        word |= program ? 0x220000u : 0x200000u;
    else if (!stops)
        word |= program ? 0x440000u : 0x400000u;
    else
        word |= program ? 0x110000u : 0x100000u;
    return word;
}

void FetchBreakpoints(int, const ParAddress &from, std::uint32_t length, std::uint64_t *flags) {
    std::fill(flags, flags + length, 0);
    const BreakpointList &list = BREAK_List();
    for (std::size_t i = 0; i < list.recordCount && i < list.records.size(); ++i) {
        const BreakpointRecord &r = list.Record(i);
        if (r.state == 0 || (r.typeMask & BREAK_TYPES_LIVE) == 0)
            continue;
        if ((r.start.access & 0xFFFF0000u) != 0 && (from.access & 0xFFFF0000u) != 0 &&
            (r.start.access & 0xFFFFu) != (from.access & 0xFFFFu))
            continue;
        const std::uint64_t lo = std::max<std::uint64_t>(r.start.address, from.address);
        const std::uint64_t hi = std::min<std::uint64_t>(r.end.address, from.address + length - 1);
        if (length == 0 || lo > hi)
            continue;
        const std::uint64_t word = FlagWordOf(r);
        for (std::uint64_t a = lo; a <= hi; ++a)
            flags[a - from.address] |= word;
    }
}

std::string PrintBreakpointCell(std::uint64_t flags, int width) {
    char text[16] = "";
    // A disabled breakpoint keeps its access letters in the cell; its colour tells it apart.
    BREAK_FormatTypeCode(text, flags);
    std::string cell(text, 10);
    if ((flags & 0xFFFFFF) == 0)
        cell.assign(10, ' ');
    cell.resize(static_cast<std::size_t>(width), ' ');
    return cell;
}

const ListColumnProvider kBreakpointProvider = {FetchBreakpoints, PrintBreakpointCell, "breakpoint", 10, ""};

} // namespace

void LIST_BreakpointFlagPairs(const ParAddress &address, std::uint64_t words[2]) {
    std::uint64_t all = 0;
    FetchBreakpoints(-1, address, 1, &all);
    // A disabled breakpoint keeps only its kind bits in the active word.
    words[0] = (all & 0x220000u) ? (all & 0xFF0000u) : all;
    words[1] = (all & 0x220000u) ? all : 0;
}

const ListColumnProvider &LIST_BreakpointProvider() {
    return kBreakpointProvider;
}

namespace {

// The columns whose values other subsystems collect: nothing is collected yet, so every cell is
// blank rather than a made-up zero.
void FetchNothing(int, const ParAddress &, std::uint32_t length, std::uint64_t *flags) {
    std::fill(flags, flags + length, 0);
}

std::string PrintBlank(std::uint64_t, int width) {
    return std::string(static_cast<std::size_t>(std::max(width, 0)), ' ');
}

const ListColumnProvider kCollectedProviders[] = {
    {FetchNothing, PrintBlank, "         id  dec/cond   true  false    coverage", 47, "COV"},
    {FetchNothing, PrintBlank, "    count     clocks   cpi  ", 28, "ISTAT"},
    {FetchNothing, PrintBlank, "    access", 10, "CTS"},
    {FetchNothing, PrintBlank, "    hits     ratio   time   ", 28, "PERF"},
    {FetchNothing, PrintBlank, "s state  i", 10, "DIVERGE"},
    {FetchNothing, PrintBlank, "   hits      misses     victims   ratio  ", 42, "ICACHEHITS"},
    {FetchNothing, PrintBlank, "   hits      misses     victims   ratio  ", 42, "DCACHEHITS"},
    {FetchNothing, PrintBlank, "   hits      misses     victims   ratio  ", 42, "XICACHEHITS"},
    {FetchNothing, PrintBlank, "   hits      misses     victims   ratio  ", 42, "XDCACHEHITS"},
};

} // namespace

const ListColumnProvider *LIST_ProviderByTag(const char *tag) {
    for (const ListColumnProvider &p : kCollectedProviders)
        if (tag && std::strcmp(p.exportTag, tag) == 0)
            return &p;
    return nullptr;
}

// ---- the window ----

namespace {

constexpr int kAddressWidth = 12;

ListWindow *StateOf(WinRecord *w) {
    return WIN_OwnerState<ListWindow>(w);
}

int ProviderWidth(const ListWindow &lw) {
    return lw.provider && lw.provider->width ? lw.provider->width : 10;
}

int HeaderColumns(const ListWindow &lw) {
    return kAddressWidth + ProviderWidth(lw) + 3;
}

ListWalkContext WalkContextOf(const ListWindow &lw) {
    ListWalkContext c;
    c.ignoreSymbols = (lw.optionFlags & LIST_OPT_IGNORESYMBOLS) != 0;
    c.diag = (lw.optionFlags & LIST_OPT_DIAG) != 0;
    c.hasRange = lw.hasRange;
    c.rangeStart = lw.start.address;
    c.rangeEnd = lw.rangeEnd;
    c.codeWidth = lw.codeWidth;
    c.labelWidth = lw.labelWidth;
    c.mnemonicWidth = lw.mnemonicWidth;
    c.commentWidth = lw.commentWidth;
    return c;
}

// The PC of the window's register context; false when it is not known.
bool ContextPc(ParAddress *pc, int *failure) {
    *failure = 0;
    if (!EMU_ConnectionUp(EMU_SystemMode())) {
        *failure = REG_READ_SYSTEM_DOWN;
        return false;
    }
    RegisterBlock &block = EMU_ActiveContext();
    if (!block.values.valid) {
        if (EMU_AnyCoreRunning()) {
            *failure = REG_READ_RUNNING;
            return false;
        }
        const int r = EMU_ReadRegisters(block, 0);
        if (!block.values.valid) {
            *failure = r > 1 ? r : block.values.readStatus;
            return false;
        }
    }
    *pc = ParAddress{block.values.regs[REG_PP] & ~(Alignment() - 1), 0, 0};
    EMU_AddressDefaultProgramClass(pc);
    return true;
}

// Re-evaluates the argument text; false when it no longer evaluates.
bool EvaluateArgument(ListWindow &lw) {
    if (lw.argumentText.empty())
        return true;
    if (!EMU_ParseArgumentFromText(
            lw.argumentText.c_str(),
            PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | EMU_ARG_PROGRAM_CLASS | EMU_ARG_ONE_RANGE, 0))
        return false;
    const ParResult &r = PAR_Result();
    if (r.f_types == PAR_TYPE_ADDRESSRANGE) {
        lw.start = r.value.adrr.elemente[0].Address();
        lw.rangeEnd = r.value.adrr.elemente[1].Address().address;
        lw.hasRange = true;
    } else if (r.f_types == PAR_TYPE_ADDRESS) {
        lw.start = r.value.adr.Address();
        lw.hasRange = false;
    } else {
        return false;
    }
    return true;
}

void DrawMessage(WinRecord *w, const char *text) {
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
    WIN_BlankArea();
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_BlankArea();
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(WIN_ATTR_WINDOW_MESSAGE);
    sink.ops->PutString(text);
    w->contentHeight = 1;
}

void DrawHeaders(WinRecord *w, const ListWindow &lw) {
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_WHOLE);
    const int columns = HeaderColumns(lw);
    std::string left = PadTo(lw.provider ? lw.provider->title : "", static_cast<std::size_t>(columns - 10));
    left += "addr/line";
    left = PadTo(left, static_cast<std::size_t>(columns - 1));
    left.resize(static_cast<std::size_t>(columns - 1));
    // The title line is the one above the body; the fixed lines above it are not shown.
    sink.ops->SetCursor(0, std::max(w->fixedLines - w->topTitleLines, 0));
    sink.attribute = WIN_MakeAttribute(kAttrHeader);
    sink.ops->PutString(left.c_str());
    sink.ops->PutCell(WIN_GLYPH_SEPARATOR, kAttrHeader);

    WIN_SelectOutputArea(WIN_AREA_HEADER);
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(kAttrHeader);
    std::string titles;
    if (lw.codeWidth != 0)
        titles = PadTo("code", static_cast<std::size_t>(lw.codeWidth));
    titles = PadTo(titles + "label", static_cast<std::size_t>(lw.codeWidth + lw.labelWidth));
    titles =
        PadTo(titles + "mnemonic", static_cast<std::size_t>(lw.codeWidth + lw.labelWidth + lw.mnemonicWidth));
    titles += "comment";
    sink.ops->PutString(titles.c_str());
    WIN_BlankToLineEnd(' ', kAttrHeader);
}

// The annotation index of a row from the flags of its bytes.
int AnnotationIndex(const std::vector<std::uint64_t> &flags) {
    if (!flags.empty() && (flags[0] & 0xF0000u)) {
        const std::uint64_t f = flags[0];
        return (f & 0x80000u) ? 4 : (f & 0x10000u) ? 1 : (f & 0x40000u) ? 3 : 2;
    }
    std::uint64_t all = 0;
    for (std::uint64_t f : flags)
        all |= f;
    return (all & 0x880000u) ? 4 : (all & 0x110000u) ? 1 : (all & 0x440000u) ? 3 : (all & 0x220000u) ? 2 : 0;
}

void DrawRows(WinRecord *w, ListWindow &lw) {
    WinSinkState &sink = WIN_Sink();
    const int providerWidth = ProviderWidth(lw);
    const int paneEnd = kAddressWidth + providerWidth + 2;
    int widest = 0;
    for (int i = 0; i < static_cast<int>(lw.rows.size()); ++i) {
        ListLine &row = lw.rows[static_cast<std::size_t>(i)];
        const bool isPc = i == lw.pcRow;
        WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
        sink.ops->SetCursor(0, i);
        if (row.lineIndex < 0) {
            sink.attribute = WIN_MakeAttribute(kAttrLeft);
            WIN_PutCellRun(' ', kAttrLeft, paneEnd);
            sink.ops->PutCell(WIN_GLYPH_SEPARATOR, kAttrLeft);
        } else {
            std::vector<std::uint64_t> flags(std::max<std::uint32_t>(row.length, 1));
            if (lw.provider)
                lw.provider->fetch(-1, row.address, static_cast<std::uint32_t>(flags.size()), flags.data());
            row.annotationIndex = static_cast<std::uint8_t>(AnnotationIndex(flags));
            std::uint64_t all = 0;
            for (std::uint64_t f : flags)
                all |= f;
            row.marked = lw.markMask != 0 && (all & lw.markMask) == lw.markMask;
            row.stepTraceAge = g.stepTraceOn ? LIST_StepTraceAge(row.address) : -1;
            std::uint32_t attr = kAnnotationAttr[row.annotationIndex];
            if (row.stepTraceAge >= 0)
                attr = kStepTraceAttr[row.stepTraceAge];
            attr |= row.marked ? kHighlightBit : 0;
            sink.attribute = WIN_MakeAttribute(attr);
            const std::string cell = lw.provider ? lw.provider->print(all, providerWidth) : std::string();
            sink.ops->PutString(PadTo(cell, static_cast<std::size_t>(providerWidth)).c_str());
            sink.ops->PutCell(' ', attr);
            sink.ops->PutCell(isPc ? '>' : ' ', attr);
            EMU_PrintAddress(row.address, kAddressWidth);
            sink.ops->SetCursor(paneEnd, i);
            sink.ops->PutCell(WIN_GLYPH_SEPARATOR, kAttrLeft);
        }
        WIN_SelectOutputArea(WIN_AREA_BODY);
        sink.ops->SetCursor(0, i);
        std::uint32_t textAttr = isPc ? kAttrPc : kAttrText;
        if (row.marked)
            textAttr |= kHighlightBit;
        if (row.lineIndex >= 0) {
            const int code = std::min<int>(lw.codeWidth, static_cast<int>(row.body.size()));
            sink.attribute = WIN_MakeAttribute(isPc ? kAttrPc : kAttrCode);
            sink.ops->PutChars(row.body.c_str(), code);
            sink.attribute = WIN_MakeAttribute(row.stale ? kAttrCode : textAttr);
            sink.ops->PutString(row.body.c_str() + code);
            widest = std::max(widest, static_cast<int>(row.body.size()));
        }
        const WinCell blank = WIN_CellOf(WIN_MakeAttribute(textAttr) + ' ');
        WIN_BlankToLineEnd(blank.code, blank.attribute);
    }
    WIN_SelectOutputArea(WIN_AREA_BODY);
    sink.attribute = WIN_MakeAttribute(kAttrText);
    sink.ops->SetCursor(0, static_cast<int>(lw.rows.size()));
    WIN_ClearToEnd();
    w->contentWidth = std::max(
        {widest + 2, lw.codeWidth + lw.labelWidth + lw.mnemonicWidth + lw.commentWidth + 2, w->contentWidth});
}

// Finds the row that holds the address in the table; -1 none.
int FindRow(const std::vector<ListLine> &rows, const ParAddress &address, bool exact, int from, int to) {
    for (int i = std::max(from, 0); i <= to && i < static_cast<int>(rows.size()); ++i) {
        const ListLine &r = rows[static_cast<std::size_t>(i)];
        if (r.lineIndex < 0 || !SameSpace(r.address, address))
            continue;
        if (address.address < r.address.address || address.address >= r.address.address + r.length)
            continue;
        if (i + 1 < static_cast<int>(rows.size()) &&
            rows[static_cast<std::size_t>(i) + 1].address.address == r.address.address)
            continue;
        if (exact && r.address.address != address.address)
            continue;
        return i;
    }
    return -1;
}

// Preparation: the PC, the tracked address and the view's line counts. -1 when the context
// cannot be had or the argument no longer evaluates (the window shows why).
int Prepare(WinRecord *w, ListWindow &lw, ListWalkContext *c) {
    ParAddress pc;
    int failure = 0;
    if (!ContextPc(&pc, &failure)) {
        EMU_SetError(failure);
        DrawMessage(w, EMU_StatusCurrentText());
        return -1;
    }
    c->pcValid = true;
    c->pc = pc;
    c->exactTracking = lw.trackingMode == 2;
    lw.trackingState = 0;
    if (lw.trackingMode == 2) {
        c->trackedValid = true;
        c->tracked = pc;
        lw.trackingState = 1;
    } else if (lw.trackingMode == 3) {
        const EmuTrackingAddress &t = EMU_ProgramTrackingAddress();
        if (t.valid && t.generation != lw.trackingGeneration) {
            lw.trackingGeneration = t.generation;
            lw.trackingAddress = t.address;
            lw.trackingAddressValid = true;
            lw.scrolledAway = false;
        }
        if (lw.trackingAddressValid) {
            c->trackedValid = true;
            c->tracked = lw.trackingAddress;
            lw.trackingState = 1;
        } else {
            c->trackedValid = true;
            c->tracked = pc;
            lw.trackingState = 1;
        }
    } else if (!lw.scrolledAway) {
        if (lw.reevaluate) {
            lw.reevaluate = 0;
            if (!EvaluateArgument(lw)) {
                DrawMessage(w, "address no longer evaluates");
                return -1;
            }
            lw.topLineOffset = -1;
            lw.top = lw.start;
            c->trackedValid = true;
            c->tracked = lw.start;
            lw.trackingState = 1;
        } else {
            lw.top = lw.start;
        }
        if (lw.trackingMode == 1) {
            c->trackedValid = true;
            c->tracked = lw.start;
            c->pc = lw.start;
            lw.trackingState = 1;
        }
    }
    if (lw.trackingMode != 0 && lw.trackingState != 0 && (!lw.scrolledAway || lw.repositionRequest))
        lw.trackingState = 2;
    lw.repositionRequest = false;
    c->hasRange = lw.hasRange;
    c->rangeStart = lw.start.address;
    c->rangeEnd = lw.rangeEnd;
    lw.lineCount = std::clamp(w->dataLines > 0 ? w->dataLines : w->height, 1, LIST_MAX_ROWS);
    lw.headLines = lw.headPercent * lw.lineCount / 100;
    lw.bottomLines = lw.bottomPercent * lw.lineCount / 100;
    while (lw.headLines + lw.bottomLines >= std::max(lw.lineCount, 1) && lw.headLines + lw.bottomLines > 0) {
        if (lw.headLines >= 1)
            --lw.headLines;
        else
            --lw.bottomLines;
    }
    return 1;
}

// Places the top so that the tracked address lies between the head and bottom margins.
void Reposition(ListWindow &lw, const ListWalkContext &c) {
    const int allowedLast =
        std::max(0, std::min(lw.lineCount - lw.bottomLines - 1, static_cast<int>(lw.rows.size()) - 1));
    const int found = lw.firstUpdate ? -1
                                     : FindRow(lw.rows, c.tracked, c.exactTracking, 0,
                                               static_cast<int>(lw.rows.size()) - 1);
    if (found >= lw.headLines && found <= allowedLast)
        return;
    if (found > allowedLast) {
        lw.top = lw.rows[static_cast<std::size_t>(found - allowedLast)].address;
        return;
    }
    std::vector<ListLine> table;
    const int built = LIST_BuildLinesBackward(c, c.tracked, lw.headLines, lw.trackingMode == 2, &table);
    if (built <= 0)
        return;
    lw.top = built > lw.headLines ? table[static_cast<std::size_t>(built - 1 - lw.headLines)].address
                                  : table.front().address;
}

} // namespace

int LIST_Update(WinRecord *w) {
    ListWindow *lw = StateOf(w);
    if (!lw)
        return -1;
    ListWalkContext c = WalkContextOf(*lw);
    DrawHeaders(w, *lw);
    if (Prepare(w, *lw, &c) < 0)
        return -1;
    if (lw->trackingMode == 0)
        lw->top.address &= ~std::uint64_t(Alignment() - 1);
    if (lw->trackingState == 2)
        Reposition(*lw, c);
    DisSettings saved;
    DIS_SaveSettings(&saved);
    DIS_RestoreSettings(lw->settings);
    const int result = LIST_WalkForward(c, lw->top, lw->lineCount, &lw->rows);
    DIS_RestoreSettings(saved);
    lw->firstUpdate = false;
    lw->pcRow = -1;
    if (c.pcValid)
        for (int i = 0; i < static_cast<int>(lw->rows.size()); ++i)
            if (lw->rows[static_cast<std::size_t>(i)].lineIndex == 0 &&
                lw->rows[static_cast<std::size_t>(i)].address.address == c.pc.address &&
                SameSpace(lw->rows[static_cast<std::size_t>(i)].address, c.pc)) {
                lw->pcRow = i;
                break;
            }
    if (result != 1 && result != 2) {
        EMU_SetError(result);
        DrawRows(w, *lw);
        DrawMessage(w, EMU_StatusCurrentText());
        return -1;
    }
    w->viewState[1] = 0;
    w->contentHeight = lw->lineCount;
    DrawRows(w, *lw);
    WIN_UpdateHScrollBar();
    return result;
}

int LIST_Scroll(WinRecord *w) {
    ListWindow *lw = StateOf(w);
    if (!lw)
        return 1;
    int *deltas = WIN_ScrollDeltas();
    const int maxColumn = std::max(w->contentWidth - w->dataColumns, 0);
    const auto column = static_cast<int>(
        std::clamp<std::intptr_t>(w->viewState[0] + deltas[0], 0, static_cast<std::intptr_t>(maxColumn)));
    if (column != w->viewState[0])
        w->updateFlags |= WIN_UPDATE_COLUMNS;
    w->viewState[0] = column;
    const int step = deltas[1];
    w->viewState[1] = 0;
    if (step == 0)
        return 1;
    lw->scrolledAway = true;
    const int lines = std::max(lw->lineCount, 1);
    if (step > 0) {
        int n = std::min(step, static_cast<int>(lw->rows.size()) - 1);
        while (n > 0 && lw->rows[static_cast<std::size_t>(n)].lineIndex < 0)
            --n;
        if (n <= 0)
            return 1;
        lw->top = lw->rows[static_cast<std::size_t>(n)].address;
    } else {
        const int n = std::min(-step, lines);
        ListWalkContext c = WalkContextOf(*lw);
        int failure = 0;
        ParAddress pc;
        if (ContextPc(&pc, &failure)) {
            c.pcValid = true;
            c.pc = pc;
        }
        std::vector<ListLine> table;
        const int built = LIST_BuildLinesBackward(c, lw->top, n, false, &table);
        if (built <= 1) {
            if (lw->top.address == (lw->hasRange ? lw->start.address : 0))
                return 1;
            lw->top.address = lw->hasRange ? lw->start.address : 0;
        } else if (built - 1 >= n) {
            lw->top = table[static_cast<std::size_t>(built - 1 - n)].address;
        } else {
            lw->top.address = lw->hasRange ? lw->start.address : 0;
        }
    }
    w->updateFlags |= WIN_UPDATE_FULL;
    return 2;
}

void LIST_PeriodicHook(WinRecord *w) {
    ListWindow *lw = StateOf(w);
    if (!lw)
        return;
    const std::uint32_t change = WIN_ChangeSeam().changeWord;
    if ((change & 0x204u) && (lw->trackingMode == 1 || lw->trackingMode == 2))
        lw->scrolledAway = false;
    // A new PC (a stop, a step, a register change) brings a window that follows it back.
    if (lw->trackingMode == 2 && EMU_ConnectionUp(EMU_SystemMode())) {
        const RegisterBlock &block = EMU_ActiveContext();
        const std::uint64_t pc = block.values.valid ? block.values.regs[REG_PP] : ~0ull;
        if (pc != lw->lastPc) {
            lw->lastPc = pc;
            lw->scrolledAway = false;
        }
    }
    LIST_SelectToolbar(w);
    WIN_MarkForPeriodicUpdate(w, 0);
}

namespace {

// The row under the pointer, -1 none.
int RowAtPointer(const ListWindow &lw) {
    const int line = WIN_MouseCell().scrolledLine;
    if (line < 0 || line >= static_cast<int>(lw.rows.size()) ||
        lw.rows[static_cast<std::size_t>(line)].lineIndex < 0)
        return -1;
    return line;
}

// Keyboard actions without a pick act on the PC row.
int ActionRow(const ListWindow &lw) {
    const int row = RowAtPointer(lw);
    return row >= 0 ? row : lw.pcRow;
}

void Pick(WinRecord *w, ListWindow &lw, int row) {
    const ListLine &r = lw.rows[static_cast<std::size_t>(row)];
    EMU_SetMenuAddress(static_cast<std::uint32_t>(r.address.address),
                       static_cast<std::uint32_t>(r.address.address >> 32), r.address.access,
                       r.address.attribute);
    EMU_SetContextMenuAddress(r.address);
    lw.selectedAddresses.assign(1, r.address);
    EMU_SetMenuCore(lw.registerKind == LIST_REGREF_CORE ? lw.registerValue : -1);
    lw.pickState = 1;
    WIN_SetMark(w, WIN_WHOLE, WIN_WHOLE, row);
}

int RunOnRow(ListWindow &lw, int row, const std::string &command) {
    if (row < 0)
        return 0;
    (void)lw;
    CBF_ExecuteCommandLine(command.c_str());
    return 1;
}

std::string AddressText(const ParAddress &a) {
    char text[32];
    std::snprintf(text, sizeof text, "P:0x%llX", static_cast<unsigned long long>(a.address));
    return text;
}

} // namespace

// ---- the local menus ----

namespace {

struct MenuState {
    bool branchValid = false;
    ParAddress branchTarget;
};
MenuState g_menuState;

void ResetMenuState() {
    g_menuState = MenuState{};
}

constexpr std::uint32_t M = CBF_TYPEMENUITEM;

CBF_entry codeMenu[] = {
    {CBF_TYPETITLE, "List", "List", "List", 0, nullptr, nullptr, nullptr},
    {M, "GOBACK", "GOBACK", "[:gobacktillc]Go Back Till There", 2, LIST_MenuGoOrList, nullptr, nullptr},
    {M, "GOTILLC", "GOTILLC", "[:gotillc]Go Till There", 1, LIST_MenuGoOrList, nullptr, nullptr},
    {M, "GOTILL", "GOTILL", "[:gotill]Go Till There", 1, LIST_MenuGoOrList, nullptr, nullptr},
    {M, "LISTTHERE", "LISTTHERE", "[:ilist]List There", 0, LIST_MenuGoOrList, nullptr, nullptr},
    {M, "ASSEMBLE", "ASSEMBLE", "Assemble...", 0, LIST_MenuAssemble, nullptr, nullptr},
    {M, "MODIFY", "MODIFY", "Modify...", 1, LIST_MenuAssemble, nullptr, nullptr},
    {M, "PATCH", "PATCH", "Patch...", 2, LIST_MenuAssemble, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry breakpointMenu[] = {
    {CBF_TYPETITLE, "Breakpoint", "Breakpoint", "Breakpoint", 0, nullptr, nullptr, nullptr},
    {M, "DELETE", "DELETE", "[:remove]Delete", 0, LIST_BreakDeleteSelection, nullptr, nullptr},
    {M, "ENABLE", "ENABLE", "Enable", 1, LIST_BreakEnableSelection, nullptr, nullptr},
    {M, "DISABLE", "DISABLE", "Disable", 0, LIST_BreakEnableSelection, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// Reads the instruction at the address with a status per byte; false when a byte is unreadable.
bool ReadInstruction(const ParAddress &address, std::uint8_t *bytes) {
    std::uint8_t status[16] = {};
    const std::uint32_t n = MaxLength();
    const int r =
        EMU_ReadMemoryWithStatus(-1, address, n, 0, bytes, status, EMU_MAF_TOLERANT | EMU_MAF_CACHE);
    if (r != 1)
        return false;
    for (std::uint32_t i = 0; i < n; ++i)
        if (status[i] > 1)
            return false;
    return true;
}

std::string MenuAddressText(const ParAddress &a) {
    char text[32];
    std::snprintf(text, sizeof text, "P:0x%llX", static_cast<unsigned long long>(a.address));
    return text;
}

// The selection as the breakpoint commands take it: the picked row's range.
std::string SelectionText() {
    WinRecord *w = WIN_CurrentWindow();
    ListWindow *lw = w ? WIN_OwnerState<ListWindow>(w) : nullptr;
    const ParAddress a = EMU_MenuAddress().address;
    if (lw)
        for (const ListLine &row : lw->rows)
            if (row.lineIndex == 0 && row.address.address == a.address && row.length > 1) {
                ParAddress end = a;
                end.address += row.length - 1;
                return MenuAddressText(a) + "--" + MenuAddressText(end);
            }
    return MenuAddressText(a);
}

int RunAsDevice(const std::string &command) {
    return WIN_CurrentWindow() ? WIN_ExecuteDeviceCommand(command.c_str())
                               : CBF_ExecuteCommandLine(command.c_str());
}

} // namespace

QVX_REGISTER_RESET(ResetMenuState, QVX_RESET_SUBSYSTEM)

CBF_entry *LIST_CodeMenu() {
    return codeMenu;
}

CBF_entry *LIST_BreakpointMenu() {
    return breakpointMenu;
}

bool LIST_MenuBranchTarget(ParAddress *out) {
    if (g_menuState.branchValid && out)
        *out = g_menuState.branchTarget;
    return g_menuState.branchValid;
}

void LIST_PrepareLocalMenu(WinRecord *) {
    for (CBF_entry *e = codeMenu + 1; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        CBF_SetEntryLockedPtr(e, true);
    // No recorded-context view exists here: the recorded-context entries stay hidden.
    CBF_SetEntryDisabled(codeMenu, "GOBACK", true);
    CBF_SetEntryDisabled(codeMenu, "GOTILLC", true);
    CBF_SetEntryDisabled(codeMenu, "GOTILL", false);
    g_menuState.branchValid = false;
    if (!EMU_HasMenuAddress())
        return;
    const ParAddress at = EMU_MenuAddress().address;
    std::uint8_t bytes[16] = {};
    if (!ReadInstruction(at, bytes))
        return;
    DisDecodeRecord record;
    DIS_DecodeInstruction(at, bytes, 0, &record);
    CBF_SetEntryLocked(codeMenu, "ASSEMBLE", false);
    CBF_SetEntryLocked(codeMenu, "MODIFY", false);
    CBF_SetEntryLocked(codeMenu, "PATCH", false);
    if (record.flags & (DIS_FLOW_DIRECT_JUMP | DIS_FLOW_DIRECT_COND)) {
        for (const char *key : {"GOBACK", "GOTILLC", "GOTILL", "LISTTHERE"})
            CBF_SetEntryLocked(codeMenu, key, false);
        g_menuState.branchTarget = ParAddress{record.target, at.access, at.attribute};
        g_menuState.branchValid = true;
    }
}

int LIST_MenuGoOrList(std::intptr_t value) {
    if (!g_menuState.branchValid)
        return 1;
    std::string command = value == 1 ? "Go " : value == 2 ? "Go.Back " : "List ";
    command += MenuAddressText(g_menuState.branchTarget);
    if (value != 0)
        command += " /p";
    if (command.size() > 259)
        command.resize(259);
    RunAsDevice(command);
    return 1;
}

int LIST_MenuAssemble(std::intptr_t value) {
    if (!EMU_HasMenuAddress())
        return 1;
    const ParAddress at = EMU_MenuAddress().address;
    std::string text = (value == 2 ? "Data.Set " : "Data.Assemble ") + MenuAddressText(at) + " ";
    std::uint8_t bytes[16] = {};
    if (value != 0 && ReadInstruction(at, bytes)) {
        WinRecord *w = WIN_CurrentWindow();
        const ListWindow *lw = w ? WIN_OwnerState<ListWindow>(w) : nullptr;
        DisSettings saved;
        DIS_SaveSettings(&saved);
        DisSettings applied = lw ? lw->settings : saved;
        // Decimal operands carry the decimal marker unless the interpreter reads decimal anyway,
        // so that the prepared line assembles the same instruction.
        if (applied.numberBase == 0 && CBF_GetRadixMode() != 10)
            applied.primary = applied.sign ? DIS_FMT_SDEC_DOT : DIS_FMT_UDEC_DOT;
        DIS_RestoreSettings(applied);
        char first[DIS_TEXT_SIZE + 1] = "", second[DIS_TEXT_SIZE + 1] = "";
        DisDecodeRecord record;
        DIS_DisassembleLine(at, bytes, DIS_PLAIN_FIRST, first, sizeof first, second, sizeof second, &record);
        DIS_RestoreSettings(saved);
        if (value == 1) {
            text += first;
        } else {
            const std::uint32_t length = record.length ? record.length : Alignment();
            for (std::uint32_t i = 0; i < length && i < sizeof bytes; ++i) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X ", bytes[i]);
                text += hex;
            }
        }
    }
    WIN_SetCommandLine("", text.c_str(), -1);
    return 1;
}

int LIST_BreakDeleteSelection(std::intptr_t) {
    if (!EMU_HasMenuAddress())
        return 1;
    RunAsDevice("Break.Delete " + SelectionText());
    return 1;
}

int LIST_BreakEnableSelection(std::intptr_t enable) {
    if (!EMU_HasMenuAddress())
        return 1;
    RunAsDevice((enable ? "Break.ENable " : "Break.DISable ") + SelectionText());
    return 1;
}

int LIST_RunToolbarCommand(const char *command) {
    WIN_ClearAllMarks();
    WinRecord *w = WIN_CurrentWindow();
    const ListWindow *lw = w ? WIN_OwnerState<ListWindow>(w) : nullptr;
    if (lw && lw->registerKind == LIST_REGREF_CORE && lw->registerValue != EMU_Run().currentCore) {
        char number[32] = "";
        EMU_FormatCoreNumber(number, sizeof number, -1, lw->registerValue);
        RunAsDevice(std::string("CORE ") + number);
        // A step on another core than the window's would act where the user did not look.
        if (EMU_Run().currentCore != lw->registerValue)
            return 0;
    }
    return RunAsDevice(command ? command : "");
}

// ---- the toolbar ----

namespace {

struct ToolButton {
    const char *command; // null: a button without action
    const char *label;
    bool locked;
};

constexpr int kSetCount = LIST_TOOLBAR_INACTIVE + 1;

const std::vector<ToolButton> &SetButtons(int set) {
    static const std::vector<ToolButton> sets[kSetCount] = {
        // standard
        {{"Step", "[:step]Step", false},
         {"Step.Over", "[:stepover]Over", false},
         {"Step.Diverge", "[:stepdiverge]Diverge", false},
         {"Go.Return", "[:goreturn]Return", false},
         {"Go.Up", "[:goup]Up", false},
         {"Go", "[:go]Go", false},
         {"Break", "[:break]Break", false},
         {"Mode", "[:mode]Mode", false},
         {"Frame", "[:frame]Frame", false},
         {"Frame.Up", "[:frameup]Frame.Up", false},
         {"Frame.Down", "[:framedown]Frame.Down", false}},
        // outer frame or task view
        {{"Step", "[:stepx]Step", false},
         {"Step.Over", "[:stepoverx]Over", false},
         {"Step.Diverge", "[:stepdivergex]Diverge", false},
         {"Go.Return", "[:goreturnx]Return", false},
         {"Go.Up", "[:goupx]Up", false},
         {"Go", "[:gox]Go", false},
         {"Break", "[:breakx]Break", false},
         {"Mode", "[:modex]Mode", false},
         {"Frame", "[:framex]Frame", false},
         {"Frame.Up", "[:frameupx]Frame.Up", false},
         {"Frame.Down", "[:framedownx]Frame.Down", false}},
        // back-stepping
        {{"Step", "[:step]Step", false},
         {"Step.Over", "[:stepover]Over", false},
         {"Step.Diverge", "[:stepdiverge]Diverge", false},
         {"Go.Return", "[:goreturn]Return", false},
         {"Go.Up", "[:goup]Up", false},
         {"Go", "[:go]Go", false},
         {"Break", "[:break]Break", false},
         {"Step.Back", "[:stepback]Back", false},
         {"Step.BackOver", "[:stepbackover]BackOver", false},
         {"Go.BackEntry", "[:gobackentry]BackEntry", false},
         {"Go.Back", "[:goback]GoBack", false},
         {nullptr, "[:mode]Mode", true},
         {"Frame", "[:frame]Frame", false},
         {"Frame.Up", "[:frameup]Frame.Up", false},
         {"Frame.Down", "[:framedown]Frame.Down", false}},
        // back-stepping, second icon variant
        {{"Step", "[:stepc]Step", false},
         {"Step.Over", "[:stepoverc]Over", false},
         {"Step.Diverge", "[:stepdivergec]Diverge", false},
         {"Go.Return", "[:goreturnc]Return", false},
         {"Go.Up", "[:goupc]Up", false},
         {"Go", "[:goc]Go", false},
         {"Break", "[:breakc]Break", false},
         {"Step.Back", "[:stepbackc]Back", false},
         {"Step.BackOver", "[:stepbackoverc]BackOver", false},
         {"Go.BackEntry", "[:gobackentryc]BackEntry", false},
         {"Go.Back", "[:gobackc]GoBack", false},
         {nullptr, "[:modec]Mode", true},
         {"Frame", "[:framec]Frame", false},
         {"Frame.Up", "[:frameupc]Frame.Up", false},
         {"Frame.Down", "[:framedownc]Frame.Down", false}},
        // recorded-context view
        {{"Step", "[:stepc]Step", false},
         {"Step.Over", "[:stepoverc]Over", false},
         {"Step.Diverge", "[:stepdivergec]Diverge", false},
         {"Go.Return", "[:goreturnc]Return", false},
         {"Go.Up", "[:goupc]Up", false},
         {"Step.Back", "[:stepbackc]Back", false},
         {"Step.BackOver", "[:stepbackoverc]BackOver", false},
         {"Go.BackEntry", "[:gobackentryc]BackEntry", false},
         {nullptr, "[:breakoff]Break", true},
         {nullptr, "[:modec]Mode", true},
         {"Frame", "[:framec]Frame", false},
         {"Frame.Up", "[:frameupc]Frame.Up", false},
         {"Frame.Down", "[:framedownc]Frame.Down", false}},
        // inactive
        {{nullptr, "[:step]Step", true},
         {nullptr, "[:stepover]Over", true},
         {nullptr, "[:stepdiverge]Diverge", true},
         {nullptr, "[:goreturn]Return", true},
         {nullptr, "[:goup]Up", true},
         {nullptr, "[:go]Go", true},
         {nullptr, "[:breakoff]Break", true},
         {nullptr, "[:mode]Mode", true},
         {nullptr, "[:frame]Frame", true},
         {nullptr, "[:frameup]Frame.Up", true},
         {nullptr, "[:framedown]Frame.Down", true}},
    };
    return sets[std::clamp(set, 0, kSetCount - 1)];
}

ListToolbarSeam g_toolbarSeam;

void ResetToolbarSeam() {
    g_toolbarSeam = ListToolbarSeam{};
}

bool Asks(bool (*question)()) {
    return question && question();
}

int ChooseSet(const WinRecord *w, const ListWindow &lw) {
    (void)w;
    if (lw.optionFlags & LIST_OPT_NODIALOG)
        return LIST_TOOLBAR_NONE;
    const ListToolbarSeam &s = g_toolbarSeam;
    if (Asks(s.recordedContextActive))
        return Asks(s.recordedContextAvailable) ? LIST_TOOLBAR_RECORDED : LIST_TOOLBAR_INACTIVE;
    if (Asks(s.outerFrameOrTaskView))
        return LIST_TOOLBAR_OUTER_FRAME;
    if (Asks(s.backSteppingAvailable))
        return Asks(s.backSteppingAlternate) ? LIST_TOOLBAR_BACKSTEP_ALT : LIST_TOOLBAR_BACKSTEP;
    return LIST_TOOLBAR_STANDARD;
}

int PressToolButton(std::intptr_t index) {
    WinRecord *w = WIN_CurrentWindow();
    ListWindow *lw = w ? WIN_OwnerState<ListWindow>(w) : nullptr;
    if (!lw || lw->toolbarSet < 0)
        return 1;
    const std::vector<ToolButton> &buttons = SetButtons(lw->toolbarSet);
    if (index < 0 || index >= static_cast<std::intptr_t>(buttons.size()))
        return 1;
    const ToolButton &b = buttons[static_cast<std::size_t>(index)];
    if (!b.command)
        return 1;
    LIST_RunToolbarCommand(b.command);
    return 1;
}

int BrowseSource(std::intptr_t) {
    WIN_ClearAllMarks();
    return RunAsDevice("sYmbol.Browse.SOURCE");
}

void BuildToolbar(ListWindow &lw, int set) {
    lw.toolbar.clear();
    lw.toolbarSet = set;
    if (set < 0)
        return;
    const std::vector<ToolButton> &buttons = SetButtons(set);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const ToolButton &b = buttons[i];
        bool locked = b.locked;
        if (b.command && std::strcmp(b.command, "Mode") == 0 && !lw.followsGlobalMode)
            locked = true;
        lw.toolbar.push_back({CBF_TYPECOMMAND | (locked ? CBF_FLAGLOCKED : 0u), b.command ? b.command : "",
                              b.command ? b.command : "", b.label, static_cast<std::intptr_t>(i),
                              PressToolButton, nullptr, nullptr});
    }
    // The source browser on the file in view: reachable by its command, not shown as a button.
    lw.toolbar.push_back({CBF_TYPECOMMAND | CBF_FLAGDISABLED, "SYMBOL.BROWSE.SOURCE", "SYMBOL.BROWSE.SOURCE",
                          "", 0, BrowseSource, nullptr, nullptr});
    lw.toolbar.push_back({0x10, "", "", "Find:", 2, nullptr, nullptr, nullptr});
    lw.toolbar.push_back({CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
}

} // namespace

QVX_REGISTER_RESET(ResetToolbarSeam, QVX_RESET_SUBSYSTEM)

ListToolbarSeam &LIST_ToolbarSeam() {
    return g_toolbarSeam;
}

std::vector<std::string> LIST_ToolbarCommands(int set) {
    std::vector<std::string> out;
    if (set < 0 || set >= kSetCount)
        return out;
    for (const ToolButton &b : SetButtons(set))
        out.emplace_back(b.command ? b.command : "");
    return out;
}

void LIST_SelectToolbar(WinRecord *w) {
    ListWindow *lw = w ? WIN_OwnerState<ListWindow>(w) : nullptr;
    if (!lw)
        return;
    const int set = ChooseSet(w, *lw);
    if (set == lw->toolbarSet && (set < 0 || w->localButtons == lw->toolbar.data()))
        return;
    BuildToolbar(*lw, set);
    w->localButtons = set < 0 ? nullptr : lw->toolbar.data();
    MENU_WindowButtonsChanged(w);
}

int LIST_OnEvent(WinRecord *w, int code) {
    ListWindow *lw = StateOf(w);
    if (!lw)
        return 0;
    switch (code) {
    case 1:
    case 112:
    case 114:
    case 121:
        if (lw->pickState == -1) {
            w->localMenuSource = breakpointMenu;
            w->secondLocalMenuSource = nullptr;
        } else {
            // The common Address menu of code windows, then the listing's own entries.
            EMU_PrepareCodeContextMenu();
            LIST_PrepareLocalMenu(w);
            w->localMenuSource = EMU_AddressMenu();
            w->secondLocalMenuSource = codeMenu;
        }
        return 0;
    case 104: {
        // A click in the annotation column picks the row for the breakpoint menu.
        const int row = RowAtPointer(*lw);
        if (row < 0)
            return 0;
        Pick(w, *lw, row);
        lw->pickState = -1;
        return 1;
    }
    case 2:
    case 5:
    case 13: {
        const int row = RowAtPointer(*lw);
        if (row < 0)
            return 0;
        Pick(w, *lw, row);
        return 1;
    }
    case 6:
    case 7:
        lw->pickState = 0;
        return 0;
    case 4: {
        // A double click sets a program breakpoint at the row, enables a disabled one and deletes
        // one that is there.
        const int row = RowAtPointer(*lw);
        if (row < 0)
            return 0;
        Pick(w, *lw, row);
        return EMU_CodeBreakpointCycle();
    }
    case 18: {
        const int row = ActionRow(*lw);
        if (row < 0)
            return 0;
        const ParAddress a = lw->rows[static_cast<std::size_t>(row)].address;
        std::vector<std::uint64_t> flags(1);
        FetchBreakpoints(-1, a, 1, flags.data());
        if (flags[0] & 0xF0000u)
            return RunOnRow(*lw, row, "Break.Delete " + AddressText(a));
        return RunOnRow(*lw, row, "BM.D , " + AddressText(a));
    }
    case 28:
    case 29: {
        const int row = ActionRow(*lw);
        if (row < 0)
            return 0;
        const ParAddress a = lw->rows[static_cast<std::size_t>(row)].address;
        std::vector<std::uint64_t> flags(1);
        FetchBreakpoints(-1, a, 1, flags.data());
        if (code == 29)
            return RunOnRow(*lw, row, "Break.DISable " + AddressText(a) + " /Program");
        return RunOnRow(*lw, row,
                        std::string((flags[0] & 0x220000u) ? "Break.ENable " : "Break.Set ") +
                            AddressText(a) + " /Program");
    }
    case 100:
        EMU_TrackMenuAddress(true, true);
        return 1;
    default:
        return 0;
    }
}

void LIST_DescribeMark(WinRecord *w) {
    ListWindow *lw = StateOf(w);
    if (!lw || !EMU_HasMenuAddress())
        return;
    WinSinkState &sink = WIN_Sink();
    EMU_PrintAddressText(EMU_MenuAddress().address);
    if (lw->selectedAddresses.size() > 1) {
        const std::string more = " (" + std::to_string(lw->selectedAddresses.size() - 1) + " more locations)";
        sink.ops->PutString(more.c_str());
    }
}

void LIST_Close(WinRecord *w) {
    if (ListWindow *lw = StateOf(w))
        lw->rows.clear();
}

// ---- the commands ----

namespace {

constexpr std::intptr_t kFollowMode = 0;
constexpr std::intptr_t kAsm = 1;
constexpr std::intptr_t kMix = 2;
constexpr std::intptr_t kHll = 3;
constexpr std::intptr_t kJava = 0x100 | 2;
constexpr WinTag kTag = WIN_MakeTag('L', 'I', 'S', 'T');

struct CommandOptions {
    int orderOption = -1;
    std::uint32_t flags = 0;
    std::uint32_t markMask = 0;
    bool track = false;
    const ListColumnProvider *provider = nullptr;
    int registerKind = 0;
    int registerValue = 0;
};
CommandOptions g_options;

int OptOrder(std::intptr_t value) {
    g_options.orderOption = static_cast<int>(value);
    return 1;
}
int OptFlag(std::intptr_t value) {
    g_options.flags |= static_cast<std::uint32_t>(value);
    return 1;
}
int OptTrack(std::intptr_t) {
    g_options.track = true;
    return 1;
}

const char *const kProviderTags[] = {"COV",        "ISTAT",      "CTS",         "PERF",       "DIVERGE",
                                     "ICACHEHITS", "DCACHEHITS", "XICACHEHITS", "XDCACHEHITS"};

int OptProvider(std::intptr_t index) {
    const char *tag = kProviderTags[index];
    g_options.provider = LIST_ProviderByTag(tag);
    // Coverage, statistics, context tracking and sampling mark the rows with values; the cache
    // analyses mark the rows with hits.
    if (index <= 3)
        g_options.markMask = 1024;
    else if (index >= 5)
        g_options.markMask = 0x20000000u;
    else
        g_options.markMask = 0;
    return 1;
}

int OptCore(std::intptr_t) {
    int pair = -1, core = -1;
    EMU_ParseCoreArgument(&pair, &core, true);
    g_options.registerKind = LIST_REGREF_CORE;
    g_options.registerValue = core >= 0 ? core : EMU_Run().currentCore;
    return 1;
}

int OptTask(std::intptr_t) {
    // No operating-system awareness knows tasks yet.
    CBF_MarkArgumentStart();
    CBF_ErrorAtArgument("##task_nstask");
}

int OptRegset(std::intptr_t) {
    CBF_MarkArgumentStart();
    const char *p = CBF_SkipSpaces();
    bool previous = true;
    for (int i = 0; i < 8 && previous; ++i)
        previous = std::toupper(static_cast<unsigned char>(p[i])) == "PREVIOUS"[i];
    if (previous && !std::isalnum(static_cast<unsigned char>(p[8])) && p[8] != '_') {
        CBF_SetScanPosition(p + 8);
        g_options.registerKind = LIST_REGREF_REGSET;
        g_options.registerValue = -1;
        return 1;
    }
    const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(PAR_TYPE_INTEGERS, " <regset> ");
    if (CBF_GetExecuteMode() == 0 || type == PAR_TYPE_EMPTY)
        return 1;
    const NumBigInt &n = PAR_Result().value.i;
    if (NUM_BigIsNegative(&n))
        CBF_ErrorValueTooSmallAtArgument();
    std::uint64_t value = 0;
    if (!PAR_IntegerFits(n, 32, &value) || value > 15)
        CBF_ErrorValueTooLargeAtArgument();
    g_options.registerKind = LIST_REGREF_REGSET;
    g_options.registerValue = static_cast<int>(value);
    return 1;
}

constexpr std::uint32_t C = CBF_TYPECOMMAND;

// Every List command takes the same options; those that do not fit the mode are locked. The
// providers of other subsystems, the register-context choice and the search options are not here
// until those subsystems are.
CBF_entry optionTable[] = {
    {C, "TO", "TORDER", "TOrder", 0, OptOrder, nullptr, nullptr},
    {C, "SO", "SORDER", "SOrder", 1, OptOrder, nullptr, nullptr},
    {C, "W", "WORD", "Word", 0, OptFlag, nullptr, nullptr},
    {C, "C", "CASE", "Case", 0, OptFlag, nullptr, nullptr},
    {C, "MPC", "MARKPC", "MarkPC", LIST_OPT_MARKPC, OptFlag, nullptr, nullptr},
    {C, "IS", "IGNORESYMBOLS", "IgnoreSymbols", LIST_OPT_IGNORESYMBOLS, OptFlag, nullptr, nullptr},
    {C, "NODIALOG", "NODIALOG", "NODIALOG", LIST_OPT_NODIALOG, OptFlag, nullptr, nullptr},
    {C | CBF_FLAGNOSOFTKEY, "DIAG", "DIAG", "DIAG", LIST_OPT_DIAG, OptFlag, nullptr, nullptr},
    {C, "T", "TRACK", "Track", 0, OptTrack, nullptr, nullptr},
    {C, "TASK", "TASK", "TASK", 0, OptTask, nullptr, nullptr},
    {C, "CORE", "CORE", "CORE", 0, OptCore, nullptr, nullptr},
    {C, "REGSET", "REGSET", "REGSET", 0, OptRegset, nullptr, nullptr},
    {C, "COV", "COVERAGE", "COVerage", 0, OptProvider, nullptr, nullptr},
    {C, "ISTAT", "ISTAT", "ISTAT", 1, OptProvider, nullptr, nullptr},
    {C, "CTS", "CTS", "CTS", 2, OptProvider, nullptr, nullptr},
    {C, "PERF", "PERF", "PERF", 3, OptProvider, nullptr, nullptr},
    {C, "DIVERGE", "DIVERGE", "DIVERGE", 4, OptProvider, nullptr, nullptr},
    {C, "ICH", "ICACHEHITS", "ICacheHits", 5, OptProvider, nullptr, nullptr},
    {C, "DCH", "DCACHEHITS", "DCacheHits", 6, OptProvider, nullptr, nullptr},
    {C, "XICH", "XICACHEHITS", "XICacheHits", 7, OptProvider, nullptr, nullptr},
    {C, "XDCH", "XDCACHEHITS", "XDCacheHits", 8, OptProvider, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void LockOptions(int mode) {
    CBF_SetEntryLocked(optionTable, "WORD", true);
    CBF_SetEntryLocked(optionTable, "CASE", true);
    CBF_SetEntryLocked(optionTable, "IGNORESYMBOLS", mode != 1);
    CBF_SetEntryLocked(optionTable, "TORDER", false);
    CBF_SetEntryLocked(optionTable, "SORDER", false);
}

void ScanOptions() {
    for (;;) {
        const char *p = CBF_SkipSpaces();
        if (p[0] != '/')
            return;
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
        CBF_PushTable(optionTable);
        CBF_ScanWord(0);
        CBF_entry *e = CBF_LookupWord(optionTable);
        if (!e) {
            CBF_SetScanPosition(CBF_GetWordStart());
            CBF_Error(CBF_Match().lockedMatch ? "##cbf_lockkeyw" : "##cbf_invkeyw");
        }
        CBF_SetCurrentEntry(e);
        e->handler(e->next);
    }
}

} // namespace

int LIST_CmdList(std::intptr_t value) {
    const bool java = (value & 0x100) != 0;
    const int requested = static_cast<int>(value & 0xFF);
    // Without a mode keyword the window follows the debug mode, which is asm until run control
    // has the source-level modes.
    const int mode = requested == kFollowMode ? static_cast<int>(kAsm) : requested;
    g_options = CommandOptions{};
    LockOptions(mode);

    const char *argumentStart = CBF_SkipSpaces();
    ParAddress start, end;
    bool haveAddress = false, range = false, classTyped = false;
    std::string argumentText;
    if (*argumentStart != '/' && *argumentStart != 0) {
        const std::uint32_t type =
            EMU_ParseArgumentPrompt(PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | PAR_TYPE_EMPTY |
                                        EMU_ARG_SLASH | EMU_ARG_PROGRAM_CLASS | EMU_ARG_ONE_RANGE,
                                    " <address> ", 0);
        const ParResult &r = PAR_Result();
        if (type == PAR_TYPE_ADDRESSRANGE) {
            start = r.value.adrr.elemente[0].Address();
            end = r.value.adrr.elemente[1].Address();
            range = haveAddress = true;
        } else if (type == PAR_TYPE_ADDRESS) {
            start = r.value.adr.Address();
            haveAddress = true;
        }
        classTyped = r.scaninfo.s_accessmode_scanned != 0;
        argumentText.assign(argumentStart, CBF_GetScanPosition());
        while (!argumentText.empty() && (argumentText.back() == ' ' || argumentText.back() == '/'))
            argumentText.pop_back();
    }
    ScanOptions();
    if (!CBF_EndOfArguments())
        return 1;
    if (CBF_GetExecuteMode() == 0)
        return 1;

    auto state = std::make_unique<ListWindow>();
    ListWindow &lw = *state;
    lw.mode = mode;
    lw.javaMode = java ? 2 : (requested == kFollowMode ? 1 : 0);
    lw.followsGlobalMode = requested == kFollowMode;
    lw.orderOption = g_options.orderOption;
    lw.lineOrder = lw.orderOption >= 0 ? lw.orderOption : (mode == 3 ? 1 : 0);
    lw.optionFlags = g_options.flags;
    lw.markMask = g_options.markMask;
    lw.provider = g_options.provider ? g_options.provider : &LIST_BreakpointProvider();
    lw.registerKind = g_options.registerKind;
    lw.registerValue = g_options.registerValue;
    const DisGlobalSettings &s = DIS_GlobalSettings();
    lw.codeWidth = 2 * s.code + 2;
    lw.labelWidth = s.label;
    lw.mnemonicWidth = s.mnemo;
    lw.commentWidth = s.comment;
    DIS_SaveSettings(&lw.settings);
    lw.argumentText = argumentText;
    lw.explicitClass = classTyped;
    if (g_options.track) {
        lw.trackingMode = haveAddress ? 1 : 3;
        lw.headPercent = lw.bottomPercent = 50;
    } else {
        lw.trackingMode = haveAddress ? 0 : 2;
        lw.headPercent = s.head;
        lw.bottomPercent = s.bottom;
    }
    if (haveAddress) {
        lw.start = start;
        lw.top = start;
        lw.hasRange = range;
        lw.rangeEnd = end.address;
    }
    lw.reevaluate = haveAddress ? 2 : 0;

    const int headerColumns = HeaderColumns(lw);
    WinRecord *w = WIN_Create(WIN_CREATE_MARKS, headerColumns, 2, headerColumns, 1, std::move(state));
    if (!w)
        return 1;
    w->tag = kTag;
    w->callbacks.periodicHook = LIST_PeriodicHook;
    w->callbacks.update = LIST_Update;
    w->callbacks.scroll = LIST_Scroll;
    w->callbacks.event = LIST_OnEvent;
    w->callbacks.markText = LIST_DescribeMark;
    w->callbacks.closeHook = LIST_Close;
    ListWindow *own = StateOf(w);
    w->contentWidth = own->codeWidth + own->labelWidth + own->mnemonicWidth + own->commentWidth + 2;
    w->contentHeight = 0; // the default height: the rows fill whatever the window shows
    LIST_SelectToolbar(w);
    WIN_Show();
    return 1;
}

namespace {

CBF_entry listGroup[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "direct", kFollowMode, LIST_CmdList, nullptr, "@(=)list"},
    {C, "A", "ASM", "Asm", kAsm, LIST_CmdList, nullptr, "@(=)list.asm"},
    {C, "M", "MIX", "Mix", kMix, LIST_CmdList, nullptr, "@(=)list.mix"},
    {C, "H", "HLL", "Hll", kHll, LIST_CmdList, nullptr, "@(=)list.hll"},
    {C, "J", "JAVA", "Java", kJava, LIST_CmdList, nullptr, "@(=)list.java"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "L", "LIST", "List", CBF_TableRef(listGroup), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *LIST_CommandTable() {
    return commandTable;
}
