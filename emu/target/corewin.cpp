// The core list and the grid of active cores.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/cores.h"
#include "emu/target/winrows.h"
#include "host/zrtl/resetreg.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/output/cells.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr WinTag kListTag = WIN_MakeTag('C', 'O', 'R', 'L');
constexpr WinTag kGridTag = WIN_MakeTag('C', 'O', 'R', 'G');
constexpr int kCellWidth = 6;
constexpr int kCellsPerRow = 16;
constexpr std::uint32_t kPlain = 0x9000u;
constexpr std::uint32_t kSelected = 0x9200u;

// The "Cores" menu as a command table; its texts live here while the menu is shown.
struct CoreMenu {
    std::vector<std::string> labels;
    std::vector<std::string> commands;
    std::vector<CBF_entry> entries;
};
CoreMenu g_menu;

void ResetMenu() {
    g_menu = CoreMenu{};
}

// The current core's item is the menu's default item: the menus have no check mark.
CBF_entry *MenuTable() {
    const int count = EMU_CoreMenuCount();
    g_menu.labels.assign(static_cast<std::size_t>(count) + 1, "");
    g_menu.commands.assign(static_cast<std::size_t>(count) + 1, "");
    g_menu.entries.clear();
    for (int i = 0; i < count; ++i) {
        bool checked = false;
        g_menu.labels[static_cast<std::size_t>(i)] = EMU_CoreMenuLabel(i, &checked);
        g_menu.commands[static_cast<std::size_t>(i)] = EMU_CoreMenuCommand(i);
        g_menu.entries.push_back({checked ? CBF_TYPEMENUDEFAULT : CBF_TYPEMENUITEM,
                                  g_menu.commands[static_cast<std::size_t>(i)].c_str(), "",
                                  g_menu.labels[static_cast<std::size_t>(i)].c_str(), 0, nullptr, nullptr,
                                  "@(=):core.select"});
    }
    g_menu.entries.push_back({CBF_TYPESEPARATOR, "", "", "", 0, nullptr, nullptr, nullptr});
    g_menu.labels[static_cast<std::size_t>(count)] = "List";
    g_menu.commands[static_cast<std::size_t>(count)] = "CORE.List";
    g_menu.entries.push_back({CBF_TYPEMENUITEM, g_menu.commands.back().c_str(), "",
                              g_menu.labels.back().c_str(), 0, nullptr, nullptr, "@(=):core.list"});
    g_menu.entries.push_back({CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
    return g_menu.entries.data();
}

// A right click offers the "Cores" menu.
int OfferMenu(WinRecord *w) {
    w->localMenuSource = MenuTable();
    w->localMenuFlags &= ~1;
    return 1;
}

std::string Fit(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// The program counter the list shows for a core; false when it is not known.
bool CorePc(int index, std::uint32_t *pc) {
    if (!EMU_ConnectionUp(EMU_SystemMode()))
        return false;
    const RegisterBlock &block = EMU_LiveContext(index);
    if (!block.values.valid)
        return false;
    *pc = block.values.regs[REG_PP];
    return true;
}

int ListUpdate(WinRecord *w) {
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    EMU_PutWindowLine(0, "sel   core  stop  state               pc        symbol", WIN_ATTR_LAST_FIXED_LINE);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const int count = EMU_CoreCount();
    for (int i = 0; i < count; ++i)
        EMU_PutWindowLine(i, EMU_CoreListRow(i), i == EMU_Run().currentCore ? kSelected : kPlain);
    w->contentHeight = std::max(count, 1);
    w->contentWidth = 120;
    WIN_Sink().ops->SetCursor(0, count);
    WIN_ClearToEnd();
    return 1;
}

int CoreAtLine(int line) {
    return line >= 0 && line < EMU_CoreCount() ? line : -1;
}

void SelectByCommand(int core) {
    CBF_ExecuteCommandLine(EMU_CoreMenuCommand(core).c_str());
}

int ListEvent(WinRecord *w, int code) {
    if (code == 1 || code == 114)
        return OfferMenu(w);
    const int line = WIN_MouseCell().scrolledLine;
    const int core = CoreAtLine(line);
    if (core < 0)
        return 0;
    switch (code) {
    case 2: {
        std::uint32_t pc = 0;
        if (CorePc(core, &pc)) {
            ParAddress address = EMU_LiveContext(core).pc;
            address.address = pc;
            EMU_SetContextMenuAddress(address);
        }
        WIN_SetMark(w, WIN_WHOLE, WIN_WHOLE, line);
        return 1;
    }
    case 3:
        SelectByCommand(core);
        return 1;
    default:
        return 0;
    }
}

void Periodic(WinRecord *w) {
    w->updateFlags |= WIN_UPDATE_FULL;
}

// The grid: one row of big and one of little cores per group of pairs with big.LITTLE, else the
// cores in order.
std::vector<std::vector<int>> GridRows() {
    std::vector<std::vector<int>> rows;
    if (EMU_BigLittle()) {
        for (int first = 0; first < EMU_CorePairCount(); first += kCellsPerRow) {
            for (const bool big : {true, false}) {
                std::vector<int> row;
                for (int p = first; p < std::min(first + kCellsPerRow, EMU_CorePairCount()); ++p)
                    row.push_back(EMU_CorePairMember(p, big));
                rows.push_back(row);
            }
        }
        return rows;
    }
    for (int first = 0; first < EMU_CoreCount(); first += kCellsPerRow) {
        std::vector<int> row;
        for (int i = first; i < std::min(first + kCellsPerRow, EMU_CoreCount()); ++i)
            row.push_back(i);
        rows.push_back(row);
    }
    return rows;
}

std::uint32_t CellAttribute(int core) {
    if (core < 0 || EMU_CoreStateCode(core) != 1)
        return 0x9000u | 0x08u; // grey
    return 0x9000u | static_cast<std::uint32_t>(1 + core % 8);
}

int GridUpdate(WinRecord *w) {
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const auto rows = GridRows();
    const int current = EMU_Run().currentCore;
    int line = 0;
    for (const auto &row : rows) {
        for (int part = 0; part < 3; ++part) {
            WinSinkState &sink = WIN_Sink();
            for (std::size_t c = 0; c < row.size(); ++c) {
                const int core = row[c];
                std::string text;
                const bool framed = core == current;
                if (part == 1) {
                    const std::string name = core >= 0 ? EMU_CoreName(core) : "";
                    text = (framed ? "|" : " ") + Fit(name, kCellWidth - 2) + (framed ? "|" : " ");
                } else {
                    text = framed ? "+----+" : std::string(kCellWidth, ' ');
                }
                sink.ops->SetCursor(static_cast<int>(c) * kCellWidth, line);
                sink.attribute = WIN_MakeAttribute(CellAttribute(core));
                sink.ops->PutString(text.c_str());
            }
            WIN_BlankToLineEnd(' ', kPlain);
            ++line;
        }
    }
    w->contentHeight = std::max(line, 3);
    w->contentWidth = kCellWidth * kCellsPerRow;
    WIN_Sink().ops->SetCursor(0, line);
    WIN_ClearToEnd();
    return 1;
}

int GridEvent(WinRecord *w, int code) {
    if (code == 1 || code == 114)
        return OfferMenu(w);
    if (code != 2 && code != 3)
        return 0;
    const WinMouseCell &cell = WIN_MouseCell();
    const auto rows = GridRows();
    const int row = cell.scrolledLine / 3;
    const int column = cell.scrolledColumn / kCellWidth;
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
        column >= static_cast<int>(rows[static_cast<std::size_t>(row)].size()))
        return 0;
    const int core = rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    if (core < 0)
        return 0;
    SelectByCommand(core);
    return 1;
}

} // namespace

QVX_REGISTER_RESET(ResetMenu, QVX_RESET_SUBSYSTEM)

CBF_entry *EMU_CoreMenuTable() {
    return MenuTable();
}

std::string EMU_CoreListRow(int index) {
    const bool up = EMU_ConnectionUp(EMU_SystemMode());
    const EmuCoreState &state = EMU_Run().cores[std::clamp(index, 0, EMU_MAX_CORES - 1)];
    std::string row = Fit(index == EMU_Run().currentCore ? "  *  " : "", 6);
    row += Fit(EMU_CoreName(index), 6);
    std::string stop = !up ? "  -  " : state.xrunning ? "" : "stop";
    row += Fit(stop, 6);
    row += Fit(state.stateText ? state.stateText : (state.xrunning ? "running" : up ? "stopped" : ""), 20);
    std::uint32_t pc = 0;
    std::string symbol;
    if (CorePc(index, &pc)) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", pc);
        row += Fit(text, 10);
        if (EMU_CoreSeam().symbolAt)
            symbol = EMU_CoreSeam().symbolAt(pc);
    } else {
        row += Fit("", 10);
    }
    row += Fit(symbol, 40);
    if (EMU_CoreSeam().coreTask)
        row += EMU_CoreSeam().coreTask(index);
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    return row;
}

namespace {

int OpenWindow(WinTag tag, int (*update)(WinRecord *), int (*event)(WinRecord *, int), int lines,
               int columns) {
    if (!CBF_EndOfArguments())
        return 1;
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_MARKS | WIN_CREATE_REUSE, 0, 1, 0, 1, nullptr, tag);
    if (!w)
        return 1; // the open window came to the front
    w->callbacks.update = update;
    w->callbacks.event = event;
    w->callbacks.periodicHook = Periodic;
    w->contentHeight = lines;
    w->contentWidth = columns;
    WIN_Show();
    return 1;
}

} // namespace

int EMU_CmdCoreList(std::intptr_t) {
    return OpenWindow(kListTag, ListUpdate, ListEvent, std::max(EMU_CoreCount(), 1), 120);
}

int EMU_CmdCoreShowActive(std::intptr_t) {
    return OpenWindow(kGridTag, GridUpdate, GridEvent, 3, kCellWidth * kCellsPerRow);
}
