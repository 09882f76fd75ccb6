// The map window of MAP.List: one line per range, with the attribute columns that some range uses.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cmd/execute.h"
#include "emu/target/map.h"
#include "emu/target/winrows.h"
#include "win/output/cells.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr WinTag kTag = WIN_MakeTag('M', 'A', 'P', 'L');
constexpr std::size_t kAddressColumn = 24;
constexpr std::uint32_t kPlain = 0x9000u;
constexpr std::uint32_t kError = 0x7800u;

struct Column {
    const char *title;
    bool MapSummary::*used;
    std::uint32_t bit;
};
const Column kColumns[] = {
    {"monitor", &MapSummary::monitor, MAP_ATTR_MONITOR},
    {"bonchip", &MapSummary::onchip, MAP_ATTR_BONCHIP},
    {"opfetch", &MapSummary::opfetch, MAP_ATTR_OPFETCH},
    {"volatile", &MapSummary::volatileMemory, MAP_ATTR_VOLATILE},
    {"const", &MapSummary::constant, MAP_ATTR_CONST},
    {"initvar", &MapSummary::initVar, MAP_ATTR_INITVAR},
    {"updateonce", &MapSummary::updateOnce, MAP_ATTR_UPDATE_ONCE},
    {"vmread", &MapSummary::vmread, MAP_ATTR_VMREAD},
    {"denyaccess", &MapSummary::denyAccess, MAP_ATTR_DENY_ACCESS},
};

std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width)
        text.resize(width, ' ');
    return text;
}

// Hexadecimal in its shortest form, with a 0 before a leading letter digit.
std::string ShortHex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text[0] >= 'A' ? std::string("0") + text : std::string(text);
}

int Update(WinRecord *w) {
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    EMU_PutWindowLine(0, MAP_ListHeader(), WIN_ATTR_LAST_FIXED_LINE);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const int count = static_cast<int>(MAP_Ranges().size());
    for (int i = 0; i < count; ++i) {
        const MapRange &r = MAP_Ranges()[static_cast<std::size_t>(i)];
        // A rom range without emulation-memory modules is an error the user must see.
        EMU_PutWindowLine(i, MAP_ListRow(i), (r.flags & MAP_ATTR_ROM) && !r.moduleCount ? kError : kPlain);
    }
    w->contentHeight = count + 1;
    w->contentWidth = 160;
    WIN_Sink().ops->SetCursor(0, count);
    WIN_ClearToEnd();
    return 1;
}

} // namespace

std::string MAP_ListHeader() {
    std::string line = Pad("address", kAddressColumn) + "type   " + "bus    ";
    const MapSummary &s = MAP_Summary();
    for (const Column &c : kColumns)
        if (s.*c.used)
            line += std::string(c.title) + " ";
    if (s.waitStates)
        line += "waits  ";
    return line + "attributes";
}

std::string MAP_ListRow(int index) {
    const MapRange &r = MAP_Ranges().at(static_cast<std::size_t>(index));
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X--0x%08X", static_cast<std::uint32_t>(r.start.address),
                  static_cast<std::uint32_t>(r.end.address));
    std::string line = Pad(text, kAddressColumn);
    const std::uint32_t f = r.flags;
    line += (f & MAP_ATTR_ROM) ? " rom   " : "       ";
    static const char *const kBus[] = {"", "bus8", "bus16", "bus24", "bus32", "", "", "", "bus64"};
    const std::uint32_t bus = f & MAP_ATTR_BUS_WIDTH;
    line += Pad(bus < 9 ? kBus[bus] : "", 7);
    const MapSummary &s = MAP_Summary();
    for (const Column &c : kColumns)
        if (s.*c.used)
            line += Pad((f & c.bit) ? c.title : "", std::string(c.title).size() + 1);
    if (s.waitStates) {
        std::snprintf(text, sizeof text, "%u.", r.waitStates);
        line += Pad(r.waitStates ? text : "", 7);
    }
    if (f & MAP_ATTR_ROM) {
        line += (f & MAP_ATTR_WORD) ? " word, " : " byte, ";
        if (f & MAP_ATTR_PAGE) {
            std::snprintf(text, sizeof text, "bank %06X, ", r.bank);
            line += text;
        }
        if (f & MAP_ATTR_GAP) {
            std::snprintf(text, sizeof text, "gap  %06X/--------", static_cast<std::uint32_t>(r.group));
            line += text;
        } else {
            if (f & MAP_ATTR_FRAG) {
                std::snprintf(text, sizeof text, "frag %06X/", static_cast<std::uint32_t>(r.group));
                line += text + ShortHex(r.mappedOffset) + ", ";
            }
            // The emulation-memory modules are not known to this build: every rom range lacks them.
            if (!r.moduleCount)
                line += "ERROR";
        }
    }
    if (f & MAP_ATTR_PROTECT)
        line += "protect ";
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

int MAP_CmdList(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_MARKS | WIN_CREATE_REUSE, 0, 1, 0, 1, nullptr, kTag);
    if (!w)
        return 1; // the open window came to the front
    w->callbacks.update = Update;
    w->contentHeight = static_cast<int>(MAP_Ranges().size()) + 1;
    w->contentWidth = 160;
    WIN_Show();
    return 1;
}
