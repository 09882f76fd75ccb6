#include "emu/break/breaklist.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "emu/addrtext.h"
#include "emu/break/breakset.h"
#include "emu/break/cmdtext.h"
#include "emu/break/edit.h"
#include "emu/break/store.h"
#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/cores.h"
#include "emu/target/winrows.h"
#include "host/zrtl/resetreg.h"
#include "win/input/cmdline.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/message.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/output/textutil.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr WinTag kTag = WIN_MakeTag('B', 'L', 'S', 'T');
constexpr std::size_t kStatusLimit = 64;
// The selection array grows from n to 4n + 64 entries.
constexpr std::size_t kGrowthBase = 64;
// Window flag: the header has to be drawn again.
constexpr std::uint32_t kLayoutChanged = 0x20000;
// Disabled or suspended.
constexpr std::uint32_t kInactive = BREAK_OPT_DISABLED | BREAK_OPT_SUSPENDED;
// Option flags that switch the options column on.
constexpr std::uint32_t kOptionColumnFlags = BREAK_OPT_DISABLE_HIT | BREAK_OPT_NO_MARK |
                                             BREAK_OPT_DELETE_HIT | BREAK_OPT_EXCLUDE | BREAK_OPT_TEMPORARY |
                                             BREAK_OPT_SUSPENDED;
constexpr std::size_t kCopyBufferSize = 4206;
constexpr std::size_t kPasteLimit = 4200;
constexpr std::uint32_t kMenuEnable = 0x11;
constexpr std::uint32_t kMenuDisable = 0x21;

struct ListState {
    std::vector<BreakpointRecord *> selection;
    std::size_t capacity = 0;
    int cursor = -1;
    int anchor = -1;
    bool pending = false;
    std::string note;
    std::string status;
};
ListState g;

void ResetListState() {
    g = ListState{};
}

struct ListWindow : WinOwnerState {
    BreakListView view;
};

ListWindow *WindowOf(const WinRecord *w) {
    return WIN_OwnerState<ListWindow>(w);
}

std::uint32_t Width(std::uint32_t word) {
    return word & BREAK_COL_WIDTH_MASK;
}

std::string Fit(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Cut with the continuation character when the text does not fit.
std::string FitCut(const std::string &text, std::size_t width) {
    if (width == 0)
        return {};
    if (text.size() <= width)
        return Fit(text, width);
    return text.substr(0, width - 1) + static_cast<char>(WIN_GLYPH_CUT);
}

// A text column whose last cell holds a mark: the text is cut before it.
std::string FitWithMark(const std::string &text, std::size_t width, char mark) {
    if (width == 0)
        return {};
    return FitCut(text, width - 1) + mark;
}

struct TypeName {
    std::uint32_t type;
    const char *name;
};
const TypeName kTypeNames[] = {
    {BREAK_TYPE_PROGRAM, "Program"},
    {BREAK_TYPE_READ, "Read"},
    {BREAK_TYPE_WRITE, "Write"},
    {BREAK_TYPE_READ | BREAK_TYPE_WRITE, "ReadWrite"},
    {BREAK_TYPE_ANY, "ANY"},
    {BREAK_TYPE_REGISTER_READ, "RegisterRead"},
    {BREAK_TYPE_REGISTER_WRITE, "RegisterWrite"},
    {BREAK_TYPE_REGISTER_READ | BREAK_TYPE_REGISTER_WRITE, "RegisterReadWrite"},
    {BREAK_TYPE_MEMORY_READ, "MemoryRead"},
    {BREAK_TYPE_MEMORY_WRITE, "MemoryWrite"},
    {BREAK_TYPE_MEMORY_READ | BREAK_TYPE_MEMORY_WRITE, "MemoryReadWrite"},
    {BREAK_TYPE_PROGRAM_PASS, "ProgramPass"},
    {BREAK_TYPE_PROGRAM_FAIL, "ProgramFail"},
    {BREAK_TYPE_VAR, "VAR"},
    {BREAK_TYPE_TASK, "TASK"},
    {BREAK_TYPE_MACHINE, "MACHINE"},
    {BREAK_TYPE_ZONE, "ZONE"},
    {BREAK_TYPE_MASTER, "MASTER"},
};

struct ActionName {
    std::uint32_t bit;
    const char *name;
};
const ActionName kActionNames[] = {
    {BREAK_ACT_SPOT, "SPOT"},
    {BREAK_ACT_TRACE_ENABLE, "TraceEnable"},
    {BREAK_ACT_TRACE_DATA, "TraceData"},
    {BREAK_ACT_TRACE_ON, "TraceON"},
    {BREAK_ACT_TRACE_OFF, "TraceOFF"},
    {BREAK_ACT_TRACE_TRIGGER, "TraceTrigger"},
    {BREAK_ACT_BUS_TRIGGER, "BusTrigger"},
    {BREAK_ACT_BUS_COUNT, "BusCount"},
    {BREAK_ACT_BUS_TIME, "BusTIME"},
    {BREAK_ACT_BUS_CLOCKS, "BusCLOCKS"},
    {BREAK_ACT_WATCH, "WATCH"},
    {BREAK_ACT_COVERAGE, "COVerage"},
};
const ActionName kMarkers[] = {
    {BREAK_ACT_ALPHA, "Alpha"}, {BREAK_ACT_BETA, "Beta"}, {BREAK_ACT_CHARLY, "Charly"},
    {BREAK_ACT_DELTA, "Delta"}, {BREAK_ACT_ECHO, "Echo"},
};

// The option of a command line that addresses the entry's type and action.
const TypeName kCommandTypes[] = {
    {BREAK_TYPE_PROGRAM, " /Program"},
    {BREAK_TYPE_PROGRAM_PASS, " /ProgramPass"},
    {BREAK_TYPE_PROGRAM_FAIL, " /ProgramFail"},
    {BREAK_TYPE_READ | BREAK_TYPE_WRITE, " /ReadWrite"},
    {BREAK_TYPE_READ, " /Read"},
    {BREAK_TYPE_WRITE, " /Write"},
};
const ActionName kCommandActions[] = {
    {BREAK_ACT_SPOT, " /Spot"},
    {BREAK_ACT_WATCH, " /WATCH"},
    {BREAK_ACT_TRACE_ENABLE, " /TraceEnable"},
    {BREAK_ACT_TRACE_DATA, " /TraceData"},
    {BREAK_ACT_TRACE_ON, " /TraceON"},
    {BREAK_ACT_TRACE_OFF, " /TraceOFF"},
    {BREAK_ACT_TRACE_TRIGGER, " /TraceTrigger"},
    {BREAK_ACT_BUS_TRIGGER, " /BusTrigger"},
    {BREAK_ACT_BUS_COUNT, " /BusCount"},
    {BREAK_ACT_ALPHA, " /Alpha"},
    {BREAK_ACT_BETA, " /Beta"},
    {BREAK_ACT_CHARLY, " /Charly"},
    {BREAK_ACT_DELTA, " /Delta"},
    {BREAK_ACT_ECHO, " /Echo"},
};

bool IsDisabled(const BreakpointRecord &e) {
    return (e.options & kInactive) != 0;
}

bool IsConditional(const BreakpointRecord &e) {
    if (e.conditionIndex >= 0 || e.dataCompareIndex >= 0 || e.counterIndex >= 0)
        return true;
    if (e.commandIndex >= 0 && static_cast<std::size_t>(e.commandIndex) < BREAK_CommandTable().size() &&
        (BREAK_CommandTable()[static_cast<std::size_t>(e.commandIndex)].flags & BREAK_COMMAND_RESUME))
        return true;
    if (e.actions & BREAK_ACT_SPOT)
        return true;
    if (e.options & (BREAK_OPT_TASK | BREAK_OPT_MACHINE | BREAK_OPT_CORE | BREAK_OPT_COUNT | BREAK_OPT_DATA))
        return true;
    return (e.typeMask & (BREAK_TYPES_OPERAND | BREAK_TYPE_VAR)) != 0;
}

std::string AddressText(const BreakpointRecord &e) {
    char text[160];
    if (e.rangeGiven || e.start.address != e.end.address)
        return std::string(text, static_cast<std::size_t>(EMU_FormatAddressRange(text, e.start, e.end)));
    return std::string(text, static_cast<std::size_t>(EMU_FormatAddress(text, e.start)));
}

std::string MethodText(const BreakpointRecord &e) {
    switch (e.state & BREAK_STATE_METHOD_MASK) {
    case 0: {
        const std::uint32_t methods = e.options & BREAK_OPT_METHODS;
        if (methods == BREAK_OPT_ONCHIP)
            return "ONCHIP  ";
        if (methods == BREAK_OPT_SOFT)
            return "SOFT    ";
        if (methods == BREAK_OPT_HARD)
            return "HARD    ";
        if (e.options == 0 || IsDisabled(e))
            return "        ";
        return "ERROR   ";
    }
    case BREAK_STATE_SOFT:
        if ((e.state & BREAK_STATE_PAGED) && (e.state & BREAK_STATE_SHARED_CODE))
            return "SOFT PGS";
        if (e.state & BREAK_STATE_PAGED)
            return "SOFT PG ";
        if (e.state & BREAK_STATE_UNMAPPED)
            return "SOFT UNM";
        return "SOFT    ";
    case BREAK_STATE_ONCHIP:
        return "ONCHIP  ";
    case BREAK_STATE_HARD:
        return "HARD    ";
    case BREAK_STATE_MARKER:
        return "        ";
    default:
        return "????????";
    }
}

std::string ActionText(const BreakpointRecord &e) {
    for (const ActionName &a : kActionNames)
        if (e.actions & a.bit)
            return a.name;
    const std::uint32_t markers = e.actions & BREAK_ACT_MARKERS;
    if (markers == 0)
        return {};
    for (const ActionName &m : kMarkers)
        if (markers == m.bit)
            return m.name;
    std::string letters;
    for (int i = 4; i >= 0; --i)
        letters += (markers & kMarkers[i].bit) ? kMarkers[i].name[0] : ' ';
    return letters;
}

std::string OptionsText(const BreakpointRecord &e) {
    std::string text;
    if (e.options & BREAK_OPT_TEMPORARY)
        text += "Temporary ";
    if (e.options & BREAK_OPT_DISABLE_HIT)
        text += "DISableHIT ";
    if (e.options & BREAK_OPT_DELETE_HIT)
        text += "DeleteHIT ";
    if (e.options & BREAK_OPT_EXCLUDE)
        text += "EXclude ";
    if (e.options & BREAK_OPT_NO_MARK)
        text += "NoMark ";
    return text;
}

std::string CountText(const BreakpointRecord &e) {
    if (e.counterIndex < 0 || static_cast<std::size_t>(e.counterIndex) >= BREAK_CounterTable().size())
        return {};
    const BreakCounterRecord &c = BREAK_CounterTable()[static_cast<std::size_t>(e.counterIndex)];
    char text[64];
    std::snprintf(text, sizeof text, "%lld./%lld.", static_cast<long long>(c.current),
                  static_cast<long long>(c.target));
    return text;
}

std::string DataText(const BreakpointRecord &e, const BreakpointList &list) {
    if (e.dataCompareIndex < 0)
        return {};
    if (static_cast<std::size_t>(e.dataCompareIndex) >= list.dataCompares.size())
        return "DATA";
    char text[256];
    BREAK_FormatDataCompare(text, sizeof text,
                            list.dataCompares[static_cast<std::size_t>(e.dataCompareIndex)], true, false);
    return text;
}

std::string OneLine(const char *text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::string ConditionText(const BreakpointRecord &e, char *mark) {
    *mark = ' ';
    if (e.conditionIndex < 0 || static_cast<std::size_t>(e.conditionIndex) >= BREAK_ConditionTable().size())
        return {};
    const BreakConditionRecord &c = BREAK_ConditionTable()[static_cast<std::size_t>(e.conditionIndex)];
    if (c.flags & BREAK_CONDITION_AFTER_STEP)
        *mark = 'A';
    return OneLine(c.text);
}

std::string CommandText(const BreakpointRecord &e, char *mark) {
    *mark = ' ';
    if (e.commandIndex < 0 || static_cast<std::size_t>(e.commandIndex) >= BREAK_CommandTable().size())
        return {};
    const BreakCommandRecord &c = BREAK_CommandTable()[static_cast<std::size_t>(e.commandIndex)];
    if (c.flags & BREAK_COMMAND_RESUME)
        *mark = 'R';
    return OneLine(c.text);
}

std::string CoreText(const BreakpointRecord &e) {
    if (!(e.options & BREAK_OPT_CORE))
        return {};
    char text[64];
    EMU_FormatCoreLabel(text, sizeof text, e.core, 1);
    return text;
}

std::string TaskText(const BreakpointRecord &e) {
    if (!(e.options & BREAK_OPT_TASK))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(e.taskMagic));
    return text;
}

std::string MachineText(const BreakpointRecord &e) {
    if (!(e.options & BREAK_OPT_MACHINE))
        return {};
    return std::to_string(e.machineId) + ".";
}

// The code points of the two icon glyphs as UTF-8.
const char kIcons[] = "\xEE\x80\x8C\xEE\x80\x8D";

bool OnList(const std::vector<BreakpointRecord *> &entries, const BreakpointRecord *e) {
    return std::find(entries.begin(), entries.end(), e) != entries.end();
}

// Selected entries that are no longer in the window's list (deleted or the store reset) go.
void PruneSelection(const std::vector<BreakpointRecord *> &entries) {
    std::erase_if(g.selection, [&](BreakpointRecord *e) { return !OnList(entries, e); });
}

void SelectAlone(WinRecord *w, BreakpointRecord *e) {
    g.selection.clear();
    BREAK_SelAdd(w, e);
}

void RunLine(const std::string &line) {
    CBF_ExecuteCommandLine(line.c_str());
}

} // namespace

BreakListView BREAK_ListNewView(int kind) {
    BreakListView v;
    v.kind = kind;
    const bool program = kind == 4 || kind == 5 || kind == 7;
    const bool traceProgram = kind == 4 || kind == 7;
    v.columns[BREAK_COL_TYPE] = 13;
    v.columns[BREAK_COL_METHOD] = program ? 0x80000000u : 0x80000009u;
    v.columns[BREAK_COL_ACTION] = 0x80000000u;
    v.columns[BREAK_COL_NOTE] = 0x80000000u;
    v.columns[BREAK_COL_RESOURCE] =
        (kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 7) ? 16u : 0x80000000u;
    v.columns[BREAK_COL_ENABLE] = traceProgram ? 0x80000000u : 0x80000003u;
    v.columns[BREAK_COL_ICONS] = kind == 0 ? 0x80000003u : 0x80000000u;
    v.columns[BREAK_COL_MODIFIED] = 0x80000000u;
    return v;
}

BreakpointList &BREAK_ListForKind(int kind) {
    switch (kind) {
    case BREAK_LIST_BREAKPOINTS:
        return BREAK_List();
    case BREAK_LIST_ONCHIP:
    case 5:
    case BREAK_LIST_ONCHIP_DETAIL:
        return BREAK_OnchipList();
    case BREAK_LIST_CONTROL:
        return BREAK_ProgrammedList();
    case BREAK_LIST_SUMMARY:
        return BREAK_RangeList();
    default:
        return BREAK_ExcludeList();
    }
}

std::vector<BreakpointRecord *> BREAK_ListEntries(int kind) {
    BreakpointList &list = BREAK_ListForKind(kind);
    if (kind == BREAK_LIST_BREAKPOINTS)
        return list.committed;
    std::vector<BreakpointRecord *> out;
    for (std::size_t i = 0; i < list.recordCount && i < list.records.size(); ++i)
        if (list.Record(i).state != 0)
            out.push_back(&list.Record(i));
    return out;
}

int BREAK_ListAddressWidth() {
    char text[64];
    ParAddress sample{0, REG_DEFAULT_PROGRAM_ACCESS, 0};
    return EMU_FormatAddressFixed(text, sample) + 2;
}

bool BREAK_ListPrepare(BreakListView &v) {
    const std::vector<BreakpointRecord *> entries = BREAK_ListEntries(v.kind);
    std::uint32_t options = 0;
    bool action = false;
    for (const BreakpointRecord *e : entries) {
        if (v.kind != BREAK_LIST_SUMMARY)
            options |= e->options;
        action |= (e->actions & ~BREAK_ACT_STOP) != 0;
    }
    bool changed = false;
    const auto switchOn = [&](int column, std::uint32_t width, bool automatic) {
        if (Width(v.columns[column]) != 0)
            return;
        v.columns[column] = width | (automatic ? BREAK_COL_AUTOMATIC : 0);
        changed = true;
    };
    if (action && v.kind != 4 && v.kind != 7)
        switchOn(BREAK_COL_ACTION, 13, true);
    if (options & kOptionColumnFlags)
        switchOn(BREAK_COL_OPTIONS, 16, false);
    if (options & BREAK_OPT_TASK)
        switchOn(BREAK_COL_TASK, 20, false);
    if (options & BREAK_OPT_MACHINE)
        switchOn(BREAK_COL_MACHINE, 20, false);
    if (options & (BREAK_OPT_CORE | 0x4000000u))
        switchOn(BREAK_COL_CORE, 20, false);
    if (options & BREAK_OPT_COUNT)
        switchOn(BREAK_COL_COUNT, 11, true);
    if (options & BREAK_OPT_DATA)
        switchOn(BREAK_COL_DATA, 20, false);
    if (options & BREAK_OPT_CONDITION)
        switchOn(BREAK_COL_CONDITION, 20, false);
    if (options & BREAK_OPT_CMD)
        switchOn(BREAK_COL_CMD, 20, false);
    if (!g.note.empty())
        switchOn(BREAK_COL_NOTE, 15, false);
    return changed;
}

std::string BREAK_ListHeaderText(const BreakListView &v) {
    static const char *const kTitles[BREAK_COLUMN_COUNT] = {
        "type ",    "method  ", "action", "options",          "task", "machine",
        "core",     "count",    "data",   "condition",        "cmd",  "note",
        "resource", "",         "",       "modified address", ""};
    const int addressWidth = BREAK_ListAddressWidth();
    const int pad = (addressWidth - 7) / 2;
    std::string line = Fit(std::string(static_cast<std::size_t>(std::max(pad, 0)), ' ') + "address",
                           static_cast<std::size_t>(addressWidth));
    for (int c = 0; c < BREAK_COL_REST; ++c) {
        const std::size_t width = Width(v.columns[c]);
        if (width == 0)
            continue;
        if (width < 2) {
            line += std::string(width, ' ');
            continue;
        }
        if (c == BREAK_COL_CONDITION)
            line += FitWithMark(kTitles[c], width, 'a');
        else if (c == BREAK_COL_CMD)
            line += FitWithMark(kTitles[c], width, 'r');
        else
            line += Fit(kTitles[c], width);
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string BREAK_ListRowText(const BreakListView &v, const BreakpointRecord &e) {
    const BreakpointList &list = BREAK_ListForKind(v.kind);
    std::string line = FitCut(AddressText(e), static_cast<std::size_t>(BREAK_ListAddressWidth()));
    for (int c = 0; c < BREAK_COL_REST; ++c) {
        const std::size_t width = Width(v.columns[c]);
        if (width == 0)
            continue;
        std::string cell;
        char mark = ' ';
        switch (c) {
        case BREAK_COL_TYPE: {
            if (v.kind == BREAK_LIST_SUMMARY) {
                char text[16];
                BREAK_FormatTypeCode(text, (static_cast<std::uint64_t>(e.options) << 32) | e.typeMask);
                cell = text;
            } else {
                char text[256];
                BREAK_ListTypeName(text, sizeof text, e, e.typeMask, true);
                cell = text;
            }
            line += FitCut(cell, width);
            continue;
        }
        case BREAK_COL_METHOD:
            cell = MethodText(e);
            break;
        case BREAK_COL_ACTION:
            cell = ActionText(e);
            break;
        case BREAK_COL_OPTIONS:
            cell = OptionsText(e);
            break;
        case BREAK_COL_TASK:
            cell = TaskText(e);
            break;
        case BREAK_COL_MACHINE:
            cell = MachineText(e);
            break;
        case BREAK_COL_CORE:
            cell = CoreText(e);
            break;
        case BREAK_COL_COUNT:
            cell = CountText(e);
            break;
        case BREAK_COL_DATA:
            line += FitCut(DataText(e, list), width);
            continue;
        case BREAK_COL_CONDITION:
            cell = ConditionText(e, &mark);
            line += FitWithMark(cell, width, mark);
            continue;
        case BREAK_COL_CMD:
            cell = CommandText(e, &mark);
            line += FitWithMark(cell, width, mark);
            continue;
        case BREAK_COL_NOTE:
            cell = g.note;
            break;
        case BREAK_COL_ENABLE:
            cell = IsDisabled(e) ? " - " : std::string(" ") + static_cast<char>(WIN_GLYPH_CHECK) + " ";
            break;
        case BREAK_COL_ICONS:
            // Two glyphs of one cell each; the UTF-8 text is longer than the cells it takes.
            line += kIcons + std::string(width > 2 ? width - 2 : 0, ' ');
            continue;
        default:
            break;
        }
        line += FitCut(cell, width);
    }
    char rest[512];
    BREAK_FormatAddressText(rest, sizeof rest, e, BREAK_ADDR_SYMBOLIC);
    line += std::string(" ") + rest;
    if (e.typeMask & BREAK_TYPES_OPERAND) {
        BREAK_FormatOperandText(rest, sizeof rest, e, true);
        line += std::string(" | ") + rest;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::uint32_t BREAK_ListRowColour(const BreakListView &, const BreakpointRecord &e) {
    std::uint32_t colour = BREAK_ROW_NORMAL;
    if (IsDisabled(e))
        colour = BREAK_ROW_DISABLED;
    else if ((e.actions & ~BREAK_ACT_STOPPING) != 0)
        colour = BREAK_ROW_ACTION;
    else if (IsConditional(e))
        colour = BREAK_ROW_CONDITIONAL;
    if (BREAK_SelContains(&e))
        colour |= BREAK_ROW_SELECTED;
    if (BREAK_LastHitRecord() == &e)
        colour |= BREAK_ROW_HIT;
    return colour;
}

int BREAK_ListTypeName(char *buffer, int size, const BreakpointRecord &e, std::uint32_t type,
                       bool withOperand) {
    if (size <= 0)
        return 0;
    std::string text;
    if (type != 0) {
        text = "???";
        for (const TypeName &t : kTypeNames)
            if (t.type == type)
                text = t.name;
    }
    if (withOperand && (type & BREAK_TYPES_OPERAND)) {
        char operand[256];
        BREAK_FormatOperandText(operand, sizeof operand, e, false);
        text += std::string(" ") + operand;
    }
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

void BREAK_SetListTexts(const char *note, const char *status) {
    if (note)
        g.note = note;
    if (status)
        g.status = std::string(status).substr(0, kStatusLimit);
}

const std::string &BREAK_ListNoteText() {
    return g.note;
}

const std::string &BREAK_ListStatusText() {
    return g.status;
}

void BREAK_SelAdd(WinRecord *w, BreakpointRecord *e) {
    if (!e || BREAK_SelContains(e))
        return;
    if (g.selection.size() == g.capacity) {
        try {
            const std::size_t grown = 4 * g.capacity + kGrowthBase;
            g.selection.reserve(grown);
            g.capacity = grown;
        } catch (const std::bad_alloc &) {
            return; // the selection stays as it was
        }
    }
    g.selection.push_back(e);
    if (w)
        w->markRange[4] = WIN_MARK_FLAGGED_CELLS;
}

void BREAK_SelToggle(WinRecord *w, BreakpointRecord *e) {
    const auto it = std::find(g.selection.begin(), g.selection.end(), e);
    if (it != g.selection.end())
        g.selection.erase(it);
    else
        BREAK_SelAdd(w, e);
}

bool BREAK_SelContains(const BreakpointRecord *e) {
    return std::find(g.selection.begin(), g.selection.end(), e) != g.selection.end();
}

void BREAK_SelClear() {
    g.selection.clear();
}

std::size_t BREAK_SelCount() {
    return g.selection.size();
}

std::string BREAK_ListEntryCommand(const char *verb, const BreakpointRecord &e) {
    std::string line = verb;
    line += AddressText(e);
    for (const TypeName &t : kCommandTypes)
        if ((e.typeMask & t.type) == t.type) {
            line += t.name;
            break;
        }
    for (const ActionName &a : kCommandActions)
        if (e.actions & a.bit) {
            line += a.name;
            break;
        }
    return line;
}

namespace {

// Entries of the kinds that hold committed copies stand for the breakpoint at the same address.
BreakpointRecord *UserEntry(int kind, BreakpointRecord *e) {
    if (kind == BREAK_LIST_ONCHIP || kind == 5 || kind == BREAK_LIST_ONCHIP_DETAIL)
        return BREAK_FindUserEntry(*e, e->start, true);
    return e;
}

int KindOf(const WinRecord *w) {
    const ListWindow *lw = WindowOf(w);
    return lw ? lw->view.kind : BREAK_LIST_BREAKPOINTS;
}

// After a delete from the key or the menu: the entry now at the cursor, the last one when the
// cursor lies beyond the end.
void ReselectAtCursor(WinRecord *w) {
    const std::vector<BreakpointRecord *> entries = BREAK_ListEntries(KindOf(w));
    if (entries.empty()) {
        g.cursor = -1;
        return;
    }
    g.cursor = std::clamp(g.cursor, 0, static_cast<int>(entries.size()) - 1);
    SelectAlone(w, entries[static_cast<std::size_t>(g.cursor)]);
}

} // namespace

void BREAK_ListDelete(WinRecord *w) {
    const int kind = KindOf(w);
    PruneSelection(BREAK_ListEntries(kind));
    const std::vector<BreakpointRecord *> chosen = g.selection;
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        BreakpointRecord *e = UserEntry(kind, *it);
        // An earlier command of this loop may have taken the entry already.
        if (!e || !OnList(BREAK_List().committed, e))
            continue;
        if (BREAK_IsUniquelyAddressable(*e))
            RunLine(BREAK_ListEntryCommand("B.D ", *e));
        else
            BREAK_DeleteEntry(*e);
    }
    g.selection.clear();
}

void BREAK_ListEnable(WinRecord *w, int value) {
    const int kind = KindOf(w);
    PruneSelection(BREAK_ListEntries(kind));
    const std::vector<BreakpointRecord *> chosen = g.selection;
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        BreakpointRecord *e = UserEntry(kind, *it);
        if (!e || !OnList(BREAK_List().committed, e))
            continue;
        bool enable = IsDisabled(*e);
        if ((value & 0xF0) == 0x10)
            enable = true;
        else if ((value & 0xF0) == 0x20)
            enable = false;
        if (BREAK_IsUniquelyAddressable(*e))
            RunLine(BREAK_ListEntryCommand(enable ? "Break.ENable " : "Break.DISable ", *e));
        else
            BREAK_SetEntryEnabled(*e, enable);
    }
    g.selection.clear();
}

void BREAK_ListShowCode(WinRecord *w) {
    PruneSelection(BREAK_ListEntries(KindOf(w)));
    if (g.selection.empty())
        return;
    const BreakpointRecord &e = *g.selection.front();
    const bool data = (e.typeMask & (BREAK_TYPE_READ | BREAK_TYPE_WRITE)) != 0;
    ParAddress start = e.start;
    if (!EMU_ActiveContext().values.valid)
        start.access |= 0x80000000u;
    char text[64];
    EMU_FormatAddress(text, start);
    WIN_ExecuteDeviceCommand((std::string(data ? "Data.View %Var " : "List ") + text).c_str());
}

namespace {

enum : int { kMenuChange, kMenuDelete, kMenuToCommandLine, kMenuShow };

WinRecord *g_menuWindow = nullptr;

int MenuEntry(std::intptr_t action);

CBF_entry menu[] = {
    {CBF_TYPETITLE, "", "", "Breakpoint", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:breaknew]Change...", kMenuChange, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:remove]Delete", kMenuDelete, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "To Command Line...", kMenuToCommandLine, MenuEntry, nullptr, nullptr},
    {CBF_TYPESEPARATOR, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "Enable", kMenuEnable, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "Disable", kMenuDisable, MenuEntry, nullptr, nullptr},
    {CBF_TYPESEPARATOR, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:list]List", kMenuShow, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:view]View", kMenuShow, MenuEntry, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
enum : int {
    kItemChange = 1,
    kItemToCommandLine = 3,
    kItemEnable = 5,
    kItemDisable = 6,
    kItemList = 8,
    kItemView = 9
};

void SetFlag(CBF_entry &entry, std::uint32_t flag, bool on) {
    entry.type = on ? (entry.type | flag) : (entry.type & ~flag);
}

void PrepareMenu(WinRecord *w) {
    const std::vector<BreakpointRecord *> entries = BREAK_ListEntries(KindOf(w));
    PruneSelection(entries);
    const bool many = g.selection.size() >= 2;
    SetFlag(menu[kItemChange], CBF_FLAGDISABLED, many);
    SetFlag(menu[kItemToCommandLine], CBF_FLAGDISABLED, many);
    bool anyEnabled = false, anyDisabled = false;
    for (const BreakpointRecord *e : g.selection)
        (IsDisabled(*e) ? anyDisabled : anyEnabled) = true;
    bool offerEnable = true, offerDisable = false;
    if (many) {
        offerEnable = anyDisabled;
        offerDisable = anyEnabled;
    } else if (!g.selection.empty()) {
        offerEnable = anyDisabled;
        offerDisable = !anyDisabled;
    }
    SetFlag(menu[kItemEnable], CBF_FLAGDISABLED, !offerEnable);
    SetFlag(menu[kItemDisable], CBF_FLAGDISABLED, !offerDisable);
    const BreakpointRecord *first = g.selection.empty() ? nullptr : g.selection.front();
    const bool data = first && (first->typeMask & (BREAK_TYPE_READ | BREAK_TYPE_WRITE));
    SetFlag(menu[kItemList], CBF_FLAGNOSOFTKEY, many || !first || data);
    SetFlag(menu[kItemView], CBF_FLAGNOSOFTKEY, many || !first || !data);
    g_menuWindow = w;
    w->localMenuSource = menu;
    w->localMenuFlags &= ~1;
}

int MenuEntry(std::intptr_t action) {
    WinRecord *w = g_menuWindow;
    if (!w || !WIN_IsOpen(w))
        return 1;
    switch (action) {
    case kMenuDelete:
        BREAK_ListDelete(w);
        ReselectAtCursor(w);
        break;
    case kMenuEnable:
    case kMenuDisable:
        BREAK_ListEnable(w, static_cast<int>(action));
        break;
    case kMenuShow:
        BREAK_ListShowCode(w);
        break;
    case kMenuToCommandLine:
        if (g.selection.size() == 1) {
            char text[BREAK_COMMAND_TEXT_SIZE + 64];
            const BreakpointRecord &e = *g.selection.front();
            BREAK_FormatCommand(text, sizeof text, e,
                                (e.options & BREAK_OPT_HLL_ADDRESS) ? BREAK_ADDR_SYMBOLIC_VAR
                                                                    : BREAK_ADDR_PLAIN,
                                BREAK_CASE_AS_SPELLED);
            WIN_SetCommandLine("", text, -1);
        }
        break;
    default:
        break; // the breakpoint dialog is not part of this build
    }
    w->updateFlags |= WIN_UPDATE_FULL;
    return 1;
}

BreakpointRecord *EntryAt(const std::vector<BreakpointRecord *> &entries, int line) {
    return line >= 0 && line < static_cast<int>(entries.size()) ? entries[static_cast<std::size_t>(line)]
                                                                : nullptr;
}

// The enable mark's column in the body, -1 when it is off.
int EnableColumn(const BreakListView &v) {
    if (Width(v.columns[BREAK_COL_ENABLE]) == 0)
        return -1;
    int column = BREAK_ListAddressWidth();
    for (int c = 0; c < BREAK_COL_ENABLE; ++c)
        column += static_cast<int>(Width(v.columns[c]));
    return column;
}

// fromCursor: walk on from the cursor even when nothing is selected any more.
void Step(WinRecord *w, const std::vector<BreakpointRecord *> &entries, int direction,
          bool fromCursor = false) {
    if (entries.empty())
        return;
    const int count = static_cast<int>(entries.size());
    int next;
    if ((g.selection.empty() && !fromCursor) || g.cursor < 0)
        next = direction > 0 ? 0 : count - 1;
    else
        next = g.cursor + direction;
    if (next < 0 || next >= count) {
        g.selection.clear();
        return;
    }
    g.cursor = next;
    SelectAlone(w, entries[static_cast<std::size_t>(next)]);
    const int top = static_cast<int>(w->viewState[1]);
    const int visible = std::max(w->dataLines, 1);
    if (next < top)
        w->viewState[1] = next;
    else if (next >= top + visible)
        w->viewState[1] = next - visible + 1;
}

void Periodic(WinRecord *w) {
    w->updateFlags |= WIN_UPDATE_FULL;
}

} // namespace

std::string BREAK_ListCopyText(int kind) {
    PruneSelection(BREAK_ListEntries(kind));
    const bool copies = kind == BREAK_LIST_ONCHIP || kind == 5 || kind == BREAK_LIST_ONCHIP_DETAIL;
    std::string text;
    for (BreakpointRecord *selected : g.selection) {
        const BreakpointRecord *e = UserEntry(kind, selected);
        if (!e)
            continue;
        char line[BREAK_COMMAND_TEXT_SIZE + 512];
        const int n = BREAK_FormatCommand(line, sizeof line, *e,
                                          (e->options & BREAK_OPT_HLL_ADDRESS) ? BREAK_ADDR_SYMBOLIC_VAR
                                                                               : BREAK_ADDR_PLAIN,
                                          BREAK_CASE_AS_SPELLED);
        // The line and its line feed must fit; the one that does not ends the copy.
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) + 1 >= kCopyBufferSize)
            break;
        text.append(line, static_cast<std::size_t>(n));
        text += '\n';
        if (copies)
            break;
    }
    return text;
}

void BREAK_ListPaste(const char *pasted) {
    std::string text(pasted);
    int ignored = 0;
    if (text.size() > kPasteLimit) {
        // Only whole lines are taken: a line cut at the limit could set a breakpoint at a shortened
        // address, so it goes with the rest, and the user learns how many lines were left out.
        std::size_t keep = kPasteLimit;
        if (text[keep] != '\r' && text[keep] != '\n') {
            const std::size_t lastBreak = text.find_last_of("\r\n", keep - 1);
            keep = lastBreak == std::string::npos ? 0 : lastBreak + 1;
        }
        for (std::size_t at = keep; at < text.size();) {
            std::size_t end = text.find_first_of("\r\n", at);
            if (end == std::string::npos)
                end = text.size();
            if (text.find_first_not_of(" \t", at) < end)
                ++ignored;
            at = end + 1;
        }
        text.resize(keep);
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        line.erase(0, first);
        bool command = false;
        for (const char *keyword : {"Break.Set", "Var.Break.Set", "Break", "Var.Break"})
            command = command || WIN_MatchAbbreviation(line.c_str(), keyword, '.') > 0;
        if (command)
            RunLine(line);
        else if (std::isdigit(static_cast<unsigned char>(line[0])))
            RunLine("b.s   " + line);
        else
            RunLine("v.b.s " + line);
    }
    if (ignored > 0) {
        char note[96];
        std::snprintf(note, sizeof note, "%d line%s past %zu characters ignored", ignored,
                      ignored == 1 ? "" : "s", kPasteLimit);
        WIN_PrintWarning(note);
    }
}

int BREAK_ListUpdate(WinRecord *w) {
    ListWindow *lw = WindowOf(w);
    if (!lw)
        return 0;
    BreakListView &v = lw->view;
    const std::vector<BreakpointRecord *> entries = BREAK_ListEntries(v.kind);
    PruneSelection(entries);
    if (BREAK_ListPrepare(v))
        w->updateFlags |= kLayoutChanged;
    const int count = std::max(static_cast<int>(entries.size()), 1);
    w->contentHeight = count;
    w->contentWidth = 256;
    // Scrolled past the end: bring the last entry back into view.
    if (w->viewState[1] >= count)
        w->viewState[1] = count - 1;
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    EMU_PutWindowLine(0, BREAK_ListHeaderText(v), WIN_ATTR_LAST_FIXED_LINE);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const BreakpointRecord &e = *entries[static_cast<std::size_t>(i)];
        EMU_PutWindowLine(i, BREAK_ListRowText(v, e), BREAK_ListRowColour(v, e));
    }
    if (entries.empty())
        EMU_PutWindowLine(0, "", BREAK_ROW_NORMAL);
    WIN_Sink().ops->SetCursor(0, count);
    WIN_ClearToEnd();
    if (!g.status.empty())
        WIN_ShowWindowMessage(w, g.status.c_str(), 0);
    return 1;
}

int BREAK_ListEvent(WinRecord *w, int code) {
    ListWindow *lw = WindowOf(w);
    if (!lw)
        return 0;
    const int kind = lw->view.kind;
    const std::vector<BreakpointRecord *> entries = BREAK_ListEntries(kind);
    PruneSelection(entries);
    const int line = WIN_MouseCell().scrolledLine;
    BreakpointRecord *at = EntryAt(entries, line);
    switch (code) {
    case 1:
    case 112:
        PrepareMenu(w);
        return 1;
    case 7:
        return 1;
    case 6:
    case 100:
        // The cursor entry's address becomes the address the local menus and the tracking windows use.
        if (code == 6 && w->markRange[4] != WIN_MARK_MARKING && w->markRange[4] != WIN_MARK_FLAGGED_CELLS)
            return 1;
        if (!g.selection.empty() && g.cursor >= 0 && g.cursor < static_cast<int>(entries.size()))
            EMU_SetContextMenuAddress(entries[static_cast<std::size_t>(g.cursor)]->start);
        return 1;
    case 514:
        Step(w, entries, 1);
        BREAK_ListEvent(w, 100);
        break;
    case 520:
        Step(w, entries, -1);
        BREAK_ListEvent(w, 100);
        break;
    case 2: {
        if (!at)
            return 1;
        g.cursor = line;
        const int enableColumn = EnableColumn(lw->view);
        const int column = WIN_MouseCell().scrolledColumn;
        if (enableColumn >= 0 && column >= enableColumn &&
            column < enableColumn + static_cast<int>(Width(lw->view.columns[BREAK_COL_ENABLE]))) {
            if (BREAK_SelContains(at)) {
                g.pending = true;
            } else {
                SelectAlone(w, at);
                BREAK_ListEnable(w, 0);
            }
            break;
        }
        SelectAlone(w, at);
        g.anchor = line;
        g.pending = true;
        break;
    }
    case 4:
        if (g.pending && !g.selection.empty())
            BREAK_ListShowCode(w);
        g.pending = false;
        break;
    case 5:
        if (at) {
            SelectAlone(w, at);
            g.cursor = g.anchor = line;
        }
        break;
    case 18:
        if (!g.selection.empty()) {
            BREAK_ListDelete(w);
            ReselectAtCursor(w);
        }
        break;
    case 24:
        if (!at)
            return 1;
        if (kind == BREAK_LIST_BREAKPOINTS || line == g.cursor)
            BREAK_SelToggle(w, at);
        else
            SelectAlone(w, at);
        g.cursor = g.anchor = line;
        break;
    case 25:
    case 26:
        if (!at)
            return 1;
        if (kind != BREAK_LIST_BREAKPOINTS || g.anchor < 0 || g.selection.empty()) {
            SelectAlone(w, at);
            g.cursor = g.anchor = line;
            break;
        }
        {
            const int from = std::min(g.anchor, line), to = std::max(g.anchor, line);
            const bool removing = code == 26 && BREAK_SelContains(at);
            if (code == 25)
                g.selection.clear();
            for (int i = from; i <= to && i < static_cast<int>(entries.size()); ++i) {
                BreakpointRecord *e = entries[static_cast<std::size_t>(i)];
                if (removing && e != at)
                    std::erase(g.selection, e);
                else
                    BREAK_SelAdd(w, e);
            }
            g.cursor = line;
        }
        break;
    case 27:
        if (kind != BREAK_LIST_BREAKPOINTS)
            return 1;
        for (BreakpointRecord *e : entries)
            BREAK_SelAdd(w, e);
        g.cursor = g.anchor = static_cast<int>(entries.size()) - 1;
        break;
    case 28:
    case 29: {
        const bool one = g.selection.size() == 1;
        BREAK_ListEnable(w, code == 28 ? kMenuEnable : kMenuDisable);
        if (one && g.cursor >= 0) {
            // On to the next entry, as the key that walks down the list does.
            Step(w, BREAK_ListEntries(kind), 1, true);
        }
        break;
    }
    case 12:
    case 16:
        if (g.selection.size() < 2)
            return 1;
        {
            const std::string text = BREAK_ListCopyText(kind);
            WIN_CopyTextToClipboard(text.c_str(), nullptr);
        }
        if (code == 16)
            BREAK_ListDelete(w);
        break;
    case 17: {
        // All of it, so that the paste can tell what lies past its limit.
        std::string text;
        char piece[1024];
        for (std::size_t n; (n = WIN_ClipboardReadAt(text.size(), piece, sizeof piece)) > 0;)
            text.append(piece, n);
        BREAK_ListPaste(text.c_str());
        break;
    }
    case 106: {
        const std::string dropped = WIN_DropBuffer();
        if (!dropped.empty() && dropped[0] == ':') {
            // A dragged object: only an address sets a breakpoint.
            const std::size_t address = dropped.find('A');
            if (address != std::string::npos) {
                const std::size_t blank = dropped.find(' ', address);
                if (blank != std::string::npos)
                    RunLine("b.s " + dropped.substr(blank + 1));
            }
        } else {
            BREAK_ListPaste(dropped.c_str());
        }
        break;
    }
    case 107:
        if (g.selection.size() != 1)
            return 1;
        WIN_DropBuffer() = AddressText(*g.selection.front());
        return 1;
    case 102:
        if (!g.pending || g.selection.empty())
            return 1;
        g.pending = false;
        if (g.selection.size() == 1)
            BREAK_ListEnable(w, 0);
        else
            BREAK_ListEnable(w, at && IsDisabled(*at) ? kMenuEnable : kMenuDisable);
        break;
    default:
        return 0;
    }
    w->updateFlags |= WIN_UPDATE_FULL;
    return 1;
}

namespace {

int g_listKind = BREAK_LIST_BREAKPOINTS;

// Window-system flags of the buttons that act on every breakpoint and of the trigger-program ones.
constexpr std::uint32_t kAllButton = 0x400;
constexpr std::uint32_t kProgramButton = 0x100;

#define BREAK_LIST_BUTTONS                                                                                   \
    {CBF_TYPECOMMAND, "", "Break.CONFIG.state", "[:config]Setup...", 0, nullptr, nullptr, nullptr},          \
        {CBF_TYPECOMMAND | kAllButton,                                                                       \
         "",                                                                                                 \
         "Break.Delete",                                                                                     \
         "[:removeall]Delete All",                                                                           \
         0,                                                                                                  \
         nullptr,                                                                                            \
         nullptr,                                                                                            \
         nullptr},                                                                                           \
        {CBF_TYPECOMMAND | kAllButton,                                                                       \
         "",                                                                                                 \
         "Break.DISable",                                                                                    \
         "[:off]Disable All",                                                                                \
         0,                                                                                                  \
         nullptr,                                                                                            \
         nullptr,                                                                                            \
         nullptr},                                                                                           \
        {CBF_TYPECOMMAND | kAllButton, "", "Break.ENable", "[:on]Enable All", 0, nullptr, nullptr, nullptr}, \
        {CBF_TYPECOMMAND, "", "Break.Init", "[:init]Init", 0, nullptr, nullptr, nullptr},                    \
        {CBF_TYPECOMMAND, "", "STOre * Break", "[:save]Store...", 0, nullptr, nullptr, nullptr},             \
        {CBF_TYPECOMMAND, "", "DO *", "[:load]Load...", 0, nullptr, nullptr, nullptr}, {                     \
        CBF_TYPECOMMAND, "", "Break.Set", "[:breaknew]Set...", 0, nullptr, nullptr, nullptr                  \
    }

CBF_entry buttons[] = {
    BREAK_LIST_BUTTONS,
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry programButtons[] = {
    BREAK_LIST_BUTTONS,
    {CBF_TYPECOMMAND | kProgramButton, "", "Break.Program", "[:program]", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND | kProgramButton, "", "Break.Program *", "[:foldersearch]", 0, nullptr, nullptr,
     nullptr},
    {CBF_TYPECOMMAND | kProgramButton, "", "Break.CLEAR", "[:init]", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
#undef BREAK_LIST_BUTTONS

int OptKind(std::intptr_t kind) {
    g_listKind = static_cast<int>(kind);
    return 1;
}

CBF_entry listOptions[] = {
    {CBF_TYPECOMMAND, "O", "ONCHIP", "Onchip", BREAK_LIST_ONCHIP, OptKind, nullptr, nullptr},
    {CBF_TYPECOMMAND, "OD", "ONCHIPDETAIL", "OnchipDetail", BREAK_LIST_ONCHIP_DETAIL, OptKind, nullptr,
     nullptr},
    {CBF_TYPECOMMAND, "CTL", "CTL", "CTL", BREAK_LIST_CONTROL, OptKind, nullptr, nullptr},
    {CBF_TYPECOMMAND, "S", "SUMMARY", "Summary", BREAK_LIST_SUMMARY, OptKind, nullptr, nullptr},
    {CBF_TYPECOMMAND, "HARD", "HARD", "HARD", BREAK_LIST_HARDWARE, OptKind, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "P", "PHYSICAL", "", BREAK_LIST_SUMMARY, OptKind, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

int BREAK_CmdList(std::intptr_t) {
    g_listKind = BREAK_LIST_BREAKPOINTS;
    CBF_SkipSpaces();
    CBF_ScanSlashOption(listOptions);
    CBF_EndOfArguments();
    if (CBF_GetExecuteMode() == 0)
        return 1;
    const int kind = g_listKind;
    auto state = std::make_unique<ListWindow>();
    state->view = BREAK_ListNewView(kind);
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_MARKS, 0, 1, 0, 1, std::move(state), kTag);
    if (!w)
        return 1;
    w->callbacks.periodicHook = Periodic;
    w->callbacks.update = BREAK_ListUpdate;
    w->callbacks.event = BREAK_ListEvent;
    const bool programs = (BREAK_Capabilities() & BREAK_CAP_TRIGGER_PROGRAM) != 0;
    w->localButtons = programs ? programButtons : buttons;
    const int count = static_cast<int>(BREAK_ListEntries(kind).size());
    w->contentHeight = std::max(count, 1);
    w->contentWidth = 256;
    w->requestedLines = std::max(count + 1, 5);
    WIN_Show();
    return 1;
}

QVX_REGISTER_RESET(ResetListState, QVX_RESET_SUBSYSTEM)
