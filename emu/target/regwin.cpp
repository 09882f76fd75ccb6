// The register window of Register.view: the registers of the chosen context in columns that
// follow the window's width, STATUS bit by bit, and the stack area beside them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/memory.h"
#include "emu/target/regcmds.h"
#include "emu/target/regwin.h"
#include "emu/target/winrows.h"
#include "emu/targetstatus.h"
#include "win/input/cmdline.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr WinTag kTag = WIN_MakeTag('R', 'E', 'G', ' ');
constexpr std::uint32_t kPlain = 0x9000u;
constexpr std::uint32_t kMessage = WIN_ATTR_WINDOW_MESSAGE;
// Spotlight colours, from just changed (4) to faded (1).
constexpr std::uint32_t kSpot[5] = {0x9000u, 0x9003u, 0x9005u, 0x9004u, 0x9001u};
constexpr int kSpotStart = 4;
constexpr int kStackLines = 16;

struct RegisterWindow : WinOwnerState {
    RegisterViewSelect select;
    int addressSize = 4;
    bool haveLast = false;
    std::array<std::uint32_t, REG_WORD_COUNT> last{};
    std::array<int, REG_WORD_COUNT> changed{};
    // Where each register and field is drawn, for clicks: line, first column, width, name.
    struct Hit {
        int line, column, width;
        std::string name;
    };
    std::vector<Hit> hits;
    std::string menuName;
};

struct Cell {
    const char *name;
    int number;
};

// The registers in their display order: the general registers, then the control registers.
const Cell kGeneral[] = {
    {"R0", 0},   {"R1", 1},   {"R2", 2},   {"R3", 3},   {"R4", 4},   {"R5", 5},   {"R6", 6},   {"R7", 7},
    {"R8", 8},   {"R9", 9},   {"R10", 10}, {"R11", 11}, {"R12", 12}, {"R13", 13}, {"R14", 14}, {"R15", 15},
    {"R16", 16}, {"R17", 17}, {"R18", 18}, {"R19", 19}, {"R20", 20}, {"R21", 21}, {"R22", 22}, {"R23", 23},
    {"R24", 24}, {"R25", 25}, {"R26", 26}, {"SP", 27},  {"FP", 28},  {"EA", 29},  {"BA", 30},  {"RA", 31},
};
const Cell kControl[] = {
    {"PC", REG_PC},   {"STATUS", 32}, {"ESTATUS", 33}, {"BSTATUS", 34}, {"IENABLE", 35},
    {"IPENDING", 36}, {"CPUID", 37},  {"EXCEPT", 39},  {"BADADDR", 44}, {"CONFIG", 45},
};
const Cell kMmu[] = {{"PTEADDR", 40}, {"TLBACC", 41}, {"TLBMISC", 42}};
const Cell kMpu[] = {{"MPUBASE", 46}, {"MPUACC", 47}};

constexpr int kCellWidth = 18;

bool Known(const RegisterBlock &b, int number) {
    return b.status.regs[number] == 0xFFFFFFFFu;
}

std::vector<Cell> CellsOf(const RegisterBlock &b) {
    std::vector<Cell> cells(std::begin(kGeneral), std::end(kGeneral));
    cells.insert(cells.end(), std::begin(kControl), std::end(kControl));
    const std::uint32_t config = b.values.regs[70];
    if (config & 0x80000000u)
        cells.insert(cells.end(), std::begin(kMmu), std::end(kMmu));
    if (config & 0x40000000u)
        cells.insert(cells.end(), std::begin(kMpu), std::end(kMpu));
    return cells;
}

std::string CellText(const Cell &c, const RegisterBlock &b) {
    char text[32];
    if (Known(b, c.number))
        std::snprintf(text, sizeof text, "%-8s %08X", c.name, b.values.regs[c.number]);
    else
        std::snprintf(text, sizeof text, "%-8s %8s", c.name, "");
    return text;
}

// STATUS with its fields: each field's name and value, blank when its bits are not all known.
std::string StatusBitsText(const RegisterBlock &b) {
    int count = 0;
    const RegisterNameRecord *bits = EMU_RegisterNameTable(REG_TABLE_STATUS_BITS, &count);
    std::string line;
    for (int i = 0; i < count; ++i) {
        if ((bits[i].value >> 16) != REG_STATUS)
            continue;
        std::uint64_t value = 0;
        char text[32];
        if (EMU_GetFieldValue(bits[i], b, &value))
            std::snprintf(text, sizeof text, "%s %llu ", bits[i].name,
                          static_cast<unsigned long long>(value));
        else
            std::snprintf(text, sizeof text, "%s   ", bits[i].name);
        line += text;
    }
    return line;
}

// The stack area: memory from the stack pointer upward, a word per line, labelled by its distance.
std::vector<std::string> StackLines(const RegisterBlock &b, int lines, int size) {
    std::vector<std::string> out;
    if (!Known(b, REG_R27))
        return out;
    const std::uint32_t sp = b.values.regs[REG_R27];
    const std::uint32_t top = EMU_RegisterStackTop();
    if ((sp & 3) != 0 || (sp == 0 && top == 0) || (top != 0 && top < sp))
        return out;
    const std::uint32_t access =
        b.values.regs[REG_DATA_ACCESS] ? b.values.regs[REG_DATA_ACCESS] : REG_DEFAULT_DATA_ACCESS;
    for (int i = 0; i < lines; ++i) {
        const std::uint32_t at = sp + static_cast<std::uint32_t>(i * size);
        if (top != 0 && at + static_cast<std::uint32_t>(size) - 1 > top)
            break;
        char label[8];
        if (i == 0)
            std::snprintf(label, sizeof label, "SP%c", 1);
        else
            std::snprintf(label, sizeof label, "+%02X", static_cast<unsigned>(i * size) & 0xFF);
        std::uint8_t bytes[8] = {};
        const int status =
            EMU_ReadMemory(-1, ParAddress{at, access, 0}, static_cast<std::uint32_t>(size), 0, bytes);
        char value[24];
        if (status == 1) {
            std::uint32_t word = 0;
            for (int k = size - 1; k >= 0; --k)
                word = (word << 8) | bytes[EMU_IsLittleEndian() ? k : size - 1 - k];
            std::snprintf(value, sizeof value, "%08X", word);
        } else {
            std::snprintf(value, sizeof value, "????????");
        }
        out.push_back(std::string(label) + " " + value);
    }
    return out;
}

void Periodic(WinRecord *w) {
    w->updateFlags |= WIN_UPDATE_FULL;
}

int Update(WinRecord *w) {
    RegisterWindow *rw = WIN_OwnerState<RegisterWindow>(w);
    if (!rw)
        return 0;
    int status = 0;
    const RegisterBlock *b = EMU_GetRegisterContextFor(rw->select, 0, &status);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    if (!b || status != 1) {
        EMU_SetError(status);
        EMU_PutWindowLine(0, EMU_StatusCurrentText(), kMessage);
        w->contentHeight = 1;
        WIN_Sink().ops->SetCursor(0, 1);
        WIN_ClearToEnd();
        return 1;
    }
    const int width = w->width > 0 ? w->width : 80;
    const int columns = width < 32 ? 1 : (width <= 60 ? 2 : 3);
    const std::vector<Cell> cells = CellsOf(*b);
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    rw->hits.clear();
    std::vector<std::vector<std::pair<std::string, std::uint32_t>>> lines(static_cast<std::size_t>(rows));
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
        const Cell &c = cells[static_cast<std::size_t>(i)];
        std::uint32_t colour = kPlain;
        if (rw->select.spotLight && Known(*b, c.number)) {
            int &counter = rw->changed[static_cast<std::size_t>(c.number)];
            if (rw->haveLast && b->values.regs[c.number] != rw->last[static_cast<std::size_t>(c.number)])
                counter = kSpotStart;
            else if (counter > 0)
                --counter;
            colour = kSpot[counter];
        }
        lines[static_cast<std::size_t>(i % rows)].push_back({CellText(c, *b), colour});
        rw->hits.push_back({i % rows, (i / rows) * kCellWidth, kCellWidth, c.name});
    }
    {
        // The STATUS fields under the cells: each name with its value.
        int count = 0, column = 0;
        const RegisterNameRecord *bits = EMU_RegisterNameTable(REG_TABLE_STATUS_BITS, &count);
        for (int i = 0; i < count; ++i) {
            if ((bits[i].value >> 16) != REG_STATUS)
                continue;
            const int width = static_cast<int>(std::string(bits[i].name).size()) + 3;
            rw->hits.push_back({rows, column, width, bits[i].name});
            column += width;
        }
    }
    for (int n = 0; n < REG_WORD_COUNT; ++n)
        rw->last[static_cast<std::size_t>(n)] = b->values.regs[n];
    rw->haveLast = true;

    const bool stack = rw->select.showStack || width >= 77;
    const std::vector<std::string> stackLines =
        stack ? StackLines(*b, std::max(rows, kStackLines), rw->addressSize) : std::vector<std::string>{};
    const int stackColumn = columns * kCellWidth + 2;
    const int total = std::max(rows + 1, static_cast<int>(stackLines.size()));
    WinSinkState &sink = WIN_Sink();
    for (int line = 0; line < total; ++line) {
        sink.ops->SetCursor(0, line);
        sink.attribute = WIN_MakeAttribute(kPlain);
        WIN_BlankToLineEnd(' ', kPlain);
        int column = 0;
        if (line < rows) {
            for (const auto &[text, colour] : lines[static_cast<std::size_t>(line)]) {
                sink.ops->SetCursor(column, line);
                sink.attribute = WIN_MakeAttribute(colour);
                sink.ops->PutString(text.c_str());
                column += kCellWidth;
            }
        } else if (line == rows) {
            sink.ops->SetCursor(0, line);
            sink.attribute = WIN_MakeAttribute(kPlain);
            sink.ops->PutString(StatusBitsText(*b).c_str());
        }
        if (line < static_cast<int>(stackLines.size()) && line != rows) {
            sink.ops->SetCursor(stackColumn, line);
            sink.attribute = WIN_MakeAttribute(kPlain);
            sink.ops->PutString(stackLines[static_cast<std::size_t>(line)].c_str());
        }
    }
    w->contentHeight = total;
    w->contentWidth = stack ? stackColumn + 14 : columns * kCellWidth;
    sink.ops->SetCursor(0, total);
    WIN_ClearToEnd();
    return 1;
}

// The view options written back for a command line of this window.
std::string ViewOptions(const RegisterViewSelect &s) {
    char text[64] = "";
    switch (s.kind) {
    case REG_SELECT_SYSTEM_SET:
        return " /SystemSet";
    case REG_SELECT_TEMPORARY_SET:
        return " /TemporarySet";
    case REG_SELECT_TRACEGO_SET:
        std::snprintf(text, sizeof text, " /TraceGoSet %d.", std::max(s.core, 0));
        return text;
    case REG_SELECT_CORE:
        std::snprintf(text, sizeof text, " /CORE %d.", s.core);
        return text;
    case REG_SELECT_SHADOW_SET:
        if (s.regset < 0)
            return " /REGSET Previous";
        std::snprintf(text, sizeof text, " /REGSET %d.", s.regset);
        return text;
    default:
        return "";
    }
}

const RegisterWindow::Hit *HitAt(const RegisterWindow &rw, int line, int column) {
    for (const RegisterWindow::Hit &h : rw.hits)
        if (h.line == line && column >= h.column && column < h.column + h.width)
            return &h;
    return nullptr;
}

// "Register.Set <name> <value>" and the view's options.
std::string SetLine(const RegisterWindow &rw, const std::string &name) {
    const RegisterNameRecord *entry = EMU_FindRegisterName(name.c_str());
    int status = 0;
    const RegisterBlock *b = EMU_GetRegisterContextFor(rw.select, 0, &status);
    std::uint64_t value = 0;
    char text[32] = "";
    if (entry && b && status == 1 && EMU_GetFieldValue(*entry, *b, &value))
        std::snprintf(text, sizeof text, " 0x%llX", static_cast<unsigned long long>(value));
    return "Register.Set " + name + text + ViewOptions(rw.select);
}

WinRecord *g_menuWindow = nullptr;
std::vector<std::string> g_menuLabels;
std::vector<CBF_entry> g_menu;

int MenuValue(std::intptr_t value) {
    RegisterWindow *rw = WIN_OwnerState<RegisterWindow>(g_menuWindow);
    if (!rw || !WIN_IsOpen(g_menuWindow))
        return 1;
    if (value < 0) {
        WIN_SetCommandLine("", SetLine(*rw, rw->menuName).c_str(), -1);
        return 1;
    }
    const std::string line =
        "Register.Set " + rw->menuName + " " + std::to_string(value) + "." + ViewOptions(rw->select);
    CBF_ExecuteCommandLine(line.c_str());
    return 1;
}

// A field's menu offers its values (at most 0 to 31), the present one checked; every menu "Set...".
void OfferMenu(WinRecord *w, RegisterWindow &rw, const std::string &name) {
    rw.menuName = name;
    g_menuWindow = w;
    g_menu.clear();
    g_menuLabels.clear();
    const RegisterNameRecord *entry = EMU_FindRegisterName(name.c_str());
    std::uint64_t present = ~0ull;
    int count = 0;
    if (entry && entry->field) {
        const std::uint32_t width = entry->value & 0xFF;
        count = width >= 5 ? 32 : (1 << width);
        int status = 0;
        const RegisterBlock *b = EMU_GetRegisterContextFor(rw.select, 0, &status);
        if (!b || status != 1 || !EMU_GetFieldValue(*entry, *b, &present))
            present = ~0ull;
    }
    g_menuLabels.reserve(static_cast<std::size_t>(count) + 2);
    g_menuLabels.push_back(name);
    g_menu.push_back({CBF_TYPETITLE, "", "", g_menuLabels.back().c_str(), 0, nullptr, nullptr, nullptr});
    for (int v = 0; v < count; ++v) {
        g_menuLabels.push_back(std::to_string(v));
        const std::uint32_t checked = static_cast<std::uint64_t>(v) == present ? CBF_FLAGEXACTCASE : 0u;
        g_menu.push_back({CBF_TYPEMENUITEM | checked, "", "", g_menuLabels.back().c_str(), v, MenuValue,
                          nullptr, nullptr});
    }
    g_menu.push_back({CBF_TYPEMENUITEM, "", "", "Set...", -1, MenuValue, nullptr, nullptr});
    g_menu.push_back({CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
    w->localMenuSource = g_menu.data();
    w->localMenuFlags &= ~1;
}

int Event(WinRecord *w, int code) {
    RegisterWindow *rw = WIN_OwnerState<RegisterWindow>(w);
    if (!rw)
        return 0;
    const WinMouseCell &m = WIN_MouseCell();
    const RegisterWindow::Hit *hit = HitAt(*rw, m.scrolledLine, m.scrolledColumn);
    if (!hit)
        return 0;
    switch (code) {
    case 1:
    case 112:
    case 114:
        OfferMenu(w, *rw, hit->name);
        return 1;
    case 3:
        WIN_SetCommandLine("", SetLine(*rw, hit->name).c_str(), -1);
        return 1;
    default:
        return 0;
    }
}

} // namespace

std::string EMU_RegisterWindowSetLine(WinRecord *window, int line, int column) {
    const RegisterWindow *rw = WIN_OwnerState<RegisterWindow>(window);
    const RegisterWindow::Hit *hit = rw ? HitAt(*rw, line, column) : nullptr;
    return hit ? SetLine(*rw, hit->name) : std::string();
}

std::vector<std::string> EMU_RegisterWindowLines(const RegisterBlock &block, int columns) {
    const std::vector<Cell> cells = CellsOf(block);
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    std::vector<std::string> lines(static_cast<std::size_t>(rows));
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
        std::string &line = lines[static_cast<std::size_t>(i % rows)];
        line.resize(static_cast<std::size_t>((i / rows) * kCellWidth), ' ');
        line += CellText(cells[static_cast<std::size_t>(i)], block);
    }
    lines.push_back(StatusBitsText(block));
    for (std::string &line : lines)
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
    return lines;
}

int EMU_CmdRegisterView(std::intptr_t) {
    EMU_ResetRegisterQuery();
    EMU_ScanRegisterViewOptions();
    CBF_EndOfArguments();
    if (CBF_GetExecuteMode() == 0)
        return 1;
    auto state = std::make_unique<RegisterWindow>();
    state->select = EMU_RegisterQuery();
    state->addressSize = 4;
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_MARKS, 0, 0, 0, 0, std::move(state), kTag);
    if (!w)
        return 1;
    w->callbacks.periodicHook = Periodic;
    w->callbacks.update = Update;
    w->callbacks.event = Event;
    w->contentHeight = 16;
    w->contentWidth = 77;
    WIN_Show();
    return 1;
}
