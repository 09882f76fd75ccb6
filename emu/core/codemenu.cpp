#include "emu/core/codemenu.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cmd/execute.h"
#include "emu/addrtext.h"
#include "emu/core/corestate.h"
#include "emu/core/menuaddr.h"
#include "host/zrtl/resetreg.h"
#include "win/input/cmdline.h"
#include "win/marks.h"
#include "win/window.h"

namespace {

EmuCodeMenuServices g_services;

void ResetCodeMenuServices() {
    g_services = EmuCodeMenuServices{};
}

constexpr std::uint64_t kActionBits = 0x3E0u | 0xF000000u;
constexpr int kLineLimit = 4100;

struct Kind {
    int index;
    const char *option;
};
const char *const kMarkerOptions[5] = {" /Alpha", " /Beta", " /Charly", " /Delta", " /Echo"};
const char *const kActionOptions[8] = {" /WATCH",    " /TraceEnable",  " /TraceData",  " /TraceON",
                                       " /TraceOFF", " /TraceTrigger", " /BusTrigger", " /BusCount"};

// The option of a kind, null for an unknown one.
const char *OptionOf(int kind) {
    switch (kind) {
    case 0:
        return " /Program";
    case 1:
        return " /Hll";
    case 2:
        return " /Spot";
    case 3:
        return " /Read";
    case 4:
        return " /Write";
    case 15:
        return " /ReadWrite";
    case 24:
        return " /ProgramPass";
    case 25:
        return " /ProgramFail";
    default:
        if (kind >= 5 && kind <= 9)
            return kMarkerOptions[kind - 5];
        if (kind >= 16 && kind <= 23)
            return kActionOptions[kind - 16];
        return nullptr;
    }
}

std::string AddressText(const ParAddress &address) {
    char text[128];
    const int n = EMU_FormatAddress(text, address);
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, 127)));
}

std::string RangeText(const ParAddress &start, const ParAddress &end) {
    char text[160];
    const int n = EMU_FormatAddressRange(text, start, end);
    return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, 159)));
}

int Run(const std::string &line) {
    if (WIN_CurrentWindow())
        WIN_ExecuteDeviceCommand(line.c_str());
    else
        CBF_ExecuteCommandLine(line.c_str());
    return 1;
}

// The flag words of the menu address.
void FlagsOfMenuAddress(std::uint64_t words[2]) {
    words[0] = words[1] = 0;
    if (g_services.breakpointFlags && EMU_HasMenuAddress())
        g_services.breakpointFlags(EMU_MenuAddress().address, words);
}

bool ProgramClass(const ParAddress &a) {
    return (a.access & 0x10000000u) && !(a.access & 0x20000000u);
}

// The program option of a program breakpoint's flag word: pass, fail or plain.
const char *ProgramOption(std::uint64_t word) {
    return (word & 0x4000u) ? " /ProgramPass" : (word & 0x8000u) ? " /ProgramFail" : " /Program";
}

std::string MenuAddressText() {
    return AddressText(EMU_MenuAddress().address);
}

} // namespace

QVX_REGISTER_RESET(ResetCodeMenuServices, QVX_RESET_SUBSYSTEM)

EmuCodeMenuServices &EMU_CodeMenuServices() {
    return g_services;
}

bool EMU_BreakpointKindAt(int kind, std::uint64_t f, std::string *text) {
    const char *option = OptionOf(kind);
    if (!option)
        return false;
    if (text)
        *text = option;
    const std::uint64_t action = f & kActionBits;
    switch (kind) {
    case 0:
        return (f & 1u) && action == 0x1000000u && !(f & 0xC000u);
    case 1:
        return false;
    case 2:
        return action == 0x2000000u;
    case 3:
        return (f & 0x18u) == 0x8u;
    case 4:
        return (f & 0x18u) == 0x10u;
    case 15:
        return (f & 0x18u) == 0x18u;
    case 24:
        return (f & 0x4000u) != 0;
    case 25:
        return (f & 0x8000u) != 0;
    default:
        if (kind >= 5 && kind <= 9)
            return (f & (0x20u << (kind - 5))) != 0;
        return action == static_cast<std::uint64_t>(kind - 16 + 3) << 24;
    }
}

int EMU_RunCommandOnSelection(const char *command, const char *suffix, bool oneLine, bool useRange, bool) {
    if (!EMU_HasMenuAddress())
        return 0;
    const MenuAddress &m = EMU_MenuAddress();
    std::vector<std::string> items;
    if (m.multiRange) {
        for (int i = 0; i < m.lineRangeCount; ++i) {
            const MenuLineRange &r = m.lineRanges[i];
            const ParAddress start{r.start, r.access, r.space}, end{r.end, r.access, r.space};
            items.push_back(useRange && r.end > r.start ? RangeText(start, end) : AddressText(start));
        }
    } else if (useRange && m.hasRange) {
        items.push_back(RangeText(m.rangeStart, m.rangeEnd));
    } else {
        items.push_back(AddressText(m.address));
    }
    if (!oneLine) {
        for (const std::string &item : items)
            Run(std::string(command) + item + suffix);
        return static_cast<int>(items.size());
    }
    std::string line = command;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A line that would not fit is not run at all: a cut one would act on fewer addresses.
        if (static_cast<int>(line.size()) >= kLineLimit)
            return 0;
        line += items[i];
        if (i + 1 < items.size())
            line += ' ';
    }
    line += suffix;
    return Run(line);
}

std::string EMU_CodeBreakpointToggleText() {
    std::uint64_t words[2];
    FlagsOfMenuAddress(words);
    const bool set = EMU_BreakpointKindAt(0, words[0], nullptr) || ((words[0] | words[1]) & 0x330000u) != 0;
    return (set ? "Break.Delete " : "Break ") + MenuAddressText() + " /Program";
}

std::string EMU_CodeBreakpointCycleText() {
    std::uint64_t words[2];
    FlagsOfMenuAddress(words);
    const std::uint64_t all = words[0] | words[1];
    if (words[0] & 0x90000u)
        return "Break.Delete " + MenuAddressText() + ProgramOption(all);
    if (all & 0x20000u)
        return "Break.ENable " + MenuAddressText() + ProgramOption(all);
    return "Break.Set " + MenuAddressText() + " /Program";
}

std::string EMU_CodeBreakpointDisableText(std::uint32_t flags) {
    std::uint64_t words[2];
    FlagsOfMenuAddress(words);
    const std::uint64_t all = words[0] | words[1];
    if ((flags & 0x20u) || (!(flags & 0x10u) && (words[0] & 0x90000u)))
        return "Break.DISable " + MenuAddressText() + ProgramOption(all);
    if (all & 0x20000u)
        return "Break.ENable " + MenuAddressText() + ProgramOption(all);
    return "Break.Set " + MenuAddressText() + " /Program";
}

int EMU_CodeBreakpointToggle(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_HasMenuAddress() ? Run(EMU_CodeBreakpointToggleText()) : 0;
}

int EMU_CodeBreakpointCycle(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_HasMenuAddress() ? Run(EMU_CodeBreakpointCycleText()) : 0;
}

int EMU_CodeBreakpointDisable(std::intptr_t flags) {
    WIN_ClearAllMarks();
    return EMU_HasMenuAddress() ? Run(EMU_CodeBreakpointDisableText(static_cast<std::uint32_t>(flags))) : 0;
}

int EMU_CodeGoTillOrBreak(std::intptr_t) {
    WIN_ClearAllMarks();
    if (!EMU_HasMenuAddress())
        return 0;
    if (EMU_AnyCoreRunning())
        return Run("Break ");
    return Run("Go " + MenuAddressText() + " /Program");
}

int EMU_MenuBreakpointAction(std::intptr_t value) {
    WIN_ClearAllMarks();
    if (!EMU_HasMenuAddress())
        return 0;
    const int kind = static_cast<int>(value & 0xFF);
    std::string option;
    if (!EMU_BreakpointKindAt(kind, 0, &option))
        if (option.empty())
            return 0;
    // The action kinds name no access of their own: a program address makes them program ones.
    if (kind == 2 || (kind >= 5 && kind <= 9) || (kind >= 16 && kind <= 23))
        option += ProgramClass(EMU_MenuAddress().address) ? " /Program" : " /ReadWrite";
    const bool single = (value & 0x400) != 0;
    if (value & 0x100) {
        const char *go = (value & 0x200) ? "Go.Back " : "Go ";
        return EMU_RunCommandOnSelection(go, option.c_str(), true, !single, false);
    }
    std::uint64_t words[2];
    FlagsOfMenuAddress(words);
    const bool set = EMU_BreakpointKindAt(kind, words[0], nullptr);
    return EMU_RunCommandOnSelection(set ? "Break.Delete " : "Break.Set ", option.c_str(), true, !single,
                                     false);
}

// ---- the Address menu ----

namespace {

int MenuBreakpointDialog(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_RunCommandOnSelection("Break.Set ", " /DIALOG", true, true, true);
}
int MenuBookmarkDialog(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_HasMenuAddress() ? Run("BM.CHANGE \"\" " + MenuAddressText()) : 0;
}
int MenuBookmarkToggle(std::intptr_t value) {
    WIN_ClearAllMarks();
    if (!EMU_HasMenuAddress())
        return 0;
    const MenuAddress &m = EMU_MenuAddress();
    const ParAddress a = m.hasRange ? m.rangeStart : m.address;
    const char *command = value == 16 ? "BM.C ," : value == 32 ? "BM.D ," : "BM.T ,";
    return Run(command + AddressText(a));
}
int MenuSetPc(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_HasMenuAddress() ? Run("Register.Set PP " + MenuAddressText()) : 0;
}
int MenuInfo(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_RunCommandOnSelection("sYmbol.INFO ", "", false, false, false);
}
int MenuGoBackTill(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_RunCommandOnSelection("Go.Back ", "", true, false, true);
}
int MenuGoTill(std::intptr_t) {
    WIN_ClearAllMarks();
    if (EMU_AnyCoreRunning())
        return Run("Break ");
    return EMU_RunCommandOnSelection("Go ", "", true, false, true);
}
int MenuList(std::intptr_t) {
    WIN_ClearAllMarks();
    return EMU_HasMenuAddress() ? Run("List " + MenuAddressText()) : 0;
}

constexpr std::uint32_t M = CBF_TYPEMENUITEM;

CBF_entry addressMenu[] = {
    {CBF_TYPETITLE, "H_ADDR", "H_ADDR", "Address", 0, nullptr, nullptr, nullptr},
    {M, "D_BACK", "D_BACK", "[:gobacktillc]Go Back Till", 0, MenuGoBackTill, nullptr, nullptr},
    {M, "D_TILL", "D_TILL", "[:gotillc]Go &Till", 0, MenuGoTill, nullptr, nullptr},
    {M, "P_TILL", "P_TILL", "[:gotill]Go &Till", 0x100, EMU_MenuBreakpointAction, nullptr, nullptr},
    {M, "D_BP", "D_BP", "[:breaknew]Breakpoint...", 0, MenuBreakpointDialog, nullptr, nullptr},
    {M, "P_BPS", "P_BPS", "[:break]&Breakpoints", 0, EMU_MenuBreakpointAction, nullptr, nullptr},
    {M, "P_MEM", "P_MEM", "[:listordump]Display &Memory", 0, MenuList, nullptr, nullptr},
    {M, "D_BOOKD", "D_BOOKD", "[:newbookmark]Bookmark...", 0, MenuBookmarkDialog, nullptr, nullptr},
    {M, "D_BOOK", "D_BOOK", "[:bookmark]Toggle Bookmark", 0, MenuBookmarkToggle, nullptr, nullptr},
    {M, "D_PC", "D_PC", "[:here]Set PC &Here", 0, MenuSetPc, nullptr, nullptr},
    {M, "D_INFO", "D_INFO", "[:symbols]View &Info", 0, MenuInfo, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *EMU_AddressMenu() {
    return addressMenu;
}

std::uint64_t EMU_PrepareCodeContextMenu() {
    const bool any = EMU_HasMenuAddress();
    for (CBF_entry *e = addressMenu + 1; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        CBF_SetEntryLockedPtr(e, !any);
    if (!any)
        return 0;
    ParAddress a = EMU_MenuAddress().address;
    if ((a.access & 0xFFFF0000u) == 0)
        EMU_AddressDefaultProgramClass(&a);
    std::uint64_t words[2] = {0, 0};
    if (g_services.breakpointFlags)
        g_services.breakpointFlags(a, words);
    const bool single = EMU_HasSingleMenuAddress();
    for (const char *key : {"D_PC", "D_BOOKD", "D_BOOK"})
        CBF_SetEntryLocked(addressMenu, key, !single);
    const bool program = ProgramClass(a) || (((a.access >> 16) & 0xFFF0u) == 0xB0u && a.attribute == 0);
    const bool data = (a.access & 0x20000000u) && !(a.access & 0x10000000u);
    addressMenu[0].softkey = program ? "Program Address" : data ? "Data Address" : "Address";
    // No recorded-context view and no reverse-executing back end here: the plain Go Till.
    CBF_SetEntryDisabled(addressMenu, "D_BACK", true);
    CBF_SetEntryDisabled(addressMenu, "D_TILL", true);
    CBF_SetEntryDisabled(addressMenu, "P_TILL", false);
    return words[0];
}
