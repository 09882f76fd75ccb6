#include "emu/core/codemenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cmd/execute.h"
#include "emu/addrtext.h"
#include "emu/core/corestate.h"
#include "emu/core/menuaddr.h"
#include "emu/target/cores.h"
#include "host/zrtl/resetreg.h"
#include "sym/lines.h"
#include "win/input/cmdline.h"
#include "win/marks.h"
#include "win/window.h"

namespace {

EmuCodeMenuServices g_services;
int g_menuCore = -1;

void ResetCodeMenuServices() {
    g_services = EmuCodeMenuServices{};
    g_menuCore = -1;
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
    return EMU_HasMenuAddress() ? Run("Register.Set PP " + MenuAddressText() + EMU_MenuCoreSuffix()) : 0;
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

constexpr std::uint32_t M = CBF_TYPEMENUITEM;

CBF_entry addressMenu[] = {
    {CBF_TYPETITLE, "H_ADDR", "H_ADDR", "Address", 0, nullptr, nullptr, nullptr},
    {M, "D_BACK", "D_BACK", "[:gobacktillc]Go Back Till", 0, MenuGoBackTill, nullptr, nullptr},
    {M, "D_TILL", "D_TILL", "[:gotillc]Go &Till", 0, MenuGoTill, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "P_TILL", "P_TILL", "[:gotill]Go &Till", 0, nullptr, nullptr, nullptr},
    {M, "D_BP", "D_BP", "[:breaknew]Breakpoint...", 0, MenuBreakpointDialog, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "P_BPS", "P_BPS", "[:break]&Breakpoints", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "P_MEM", "P_MEM", "[:listordump]Display &Memory", 0, nullptr, nullptr, nullptr},
    {M, "D_BOOKD", "D_BOOKD", "[:newbookmark]Bookmark...", 0, MenuBookmarkDialog, nullptr, nullptr},
    {M, "D_BOOK", "D_BOOK", "[:bookmark]Toggle Bookmark", 0, MenuBookmarkToggle, nullptr, nullptr},
    {M, "D_PC", "D_PC", "[:here]Set PC &Here", 0, MenuSetPc, nullptr, nullptr},
    {M, "D_SRC", "D_SRC", "[:edit]&Edit Source", 0, EMU_MenuEditSource, nullptr, nullptr},
    {M, "D_RPATH", "D_RPATH", "[:foldersearch]Resolve Path", 0, EMU_MenuResolvePath, nullptr, nullptr},
    {M, "D_INFO", "D_INFO", "[:symbols]View &Info", 0, MenuInfo, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "D_COPY", "D_COPY", "[:copy]Copy Address", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

constexpr std::uint32_t S = CBF_TYPESEPARATOR;
#define QVX_BP(key, label, value)                                                                            \
    { M, key, key, label, value, EMU_MenuBreakpointAction, nullptr, nullptr }
#define QVX_END                                                                                              \
    { CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

CBF_entry programBreakpoints[] = {
    QVX_BP("PROGRAM", "&Program", 0x400),
    QVX_BP("PROGRAMPASS", "ProgramPass", 0x418),
    QVX_BP("PROGRAMFAIL", "ProgramFail", 0x419),
    QVX_BP("SPOT", "&Spot", 0x402),
    QVX_BP("ALPHA", "&Alpha", 0x405),
    QVX_BP("BETA", "&Beta", 0x406),
    QVX_BP("CHARLY", "&Charly", 0x407),
    QVX_BP("DELTA", "&Delta", 0x408),
    QVX_BP("ECHO", "&Echo", 0x409),
    QVX_BP("WATCH", "WATCH", 0x410),
    QVX_BP("TRACEENABLE", "TraceEnable", 0x411),
    QVX_BP("TRACEDATA", "TraceData", 0x412),
    QVX_BP("TRACEON", "TraceON", 0x413),
    QVX_BP("TRACEOFF", "TraceOFF", 0x414),
    QVX_BP("TRACETRIGGER", "TraceTrigger", 0x415),
    QVX_BP("BUSTRIGGER", "BusTrigger", 0x416),
    QVX_BP("BUSCOUNT", "BusCount", 0x417),
    QVX_END,
};

CBF_entry openBreakpoints[] = {
    QVX_BP("PROGRAM", "&Program", 0),
    QVX_BP("SPOT", "&Spot", 2),
    QVX_BP("READWRITE", "ReadWrite", 0xF),
    QVX_BP("READ", "&Read", 3),
    QVX_BP("WRITE", "&Write", 4),
    QVX_BP("ALPHA", "&Alpha", 5),
    QVX_BP("BETA", "&Beta", 6),
    QVX_BP("CHARLY", "&Charly", 7),
    QVX_BP("DELTA", "&Delta", 8),
    QVX_BP("ECHO", "&Echo", 9),
    QVX_END,
};

CBF_entry dataBreakpoints[] = {
    QVX_BP("READWRITE", "ReadWrite", 0xF),
    QVX_BP("READ", "&Read", 3),
    QVX_BP("WRITE", "&Write", 4),
    QVX_BP("SPOT", "&Spot", 2),
    QVX_BP("ALPHA", "&Alpha", 5),
    QVX_BP("BETA", "&Beta", 6),
    QVX_BP("CHARLY", "&Charly", 7),
    QVX_BP("DELTA", "&Delta", 8),
    QVX_BP("ECHO", "&Echo", 9),
    QVX_END,
};

CBF_entry goTillMenu[] = {
    QVX_BP("PROGRAM", "&Program", 0x100),
    QVX_BP("READWRITE", "ReadWrite", 0x10F),
    QVX_BP("READ", "&Read", 0x103),
    QVX_BP("WRITE", "&Write", 0x104),
    QVX_END,
};

CBF_entry goBackTillMenu[] = {
    QVX_BP("PROGRAM", "&Program", 0x300),
    QVX_BP("READWRITE", "ReadWrite", 0x30F),
    QVX_BP("READ", "&Read", 0x303),
    QVX_BP("WRITE", "&Write", 0x304),
    QVX_END,
};

#define QVX_MEM(key, label, value)                                                                           \
    { M, key, key, label, value, EMU_MenuDisplayMemory, nullptr, nullptr }
CBF_entry memoryMenu[] = {
    QVX_MEM("M_LIST", "[:list]List", 0),       QVX_MEM("M_VIEW", "[:view]View", 1),
    QVX_MEM("M_DUMP", "[:dump]Dump", 2),       {S, "", "", "", 0, nullptr, nullptr, nullptr},
    QVX_MEM("M_ILIST", "Indirect List", 0x10), QVX_MEM("M_IVIEW", "Indirect View", 0x11),
    QVX_MEM("M_IDUMP", "Indirect Dump", 0x12), {S, "", "", "", 0, nullptr, nullptr, nullptr},
    QVX_MEM("M_TLIST", "Track List", 0x20),    QVX_MEM("M_TVIEW", "Track View", 0x21),
    QVX_MEM("M_TDUMP", "Track Dump", 0x22),    QVX_END,
};

#define QVX_COPY(key, label, value)                                                                          \
    { M, key, key, label, value, EMU_MenuCopyAddress, nullptr, nullptr }
CBF_entry copyMenu[] = {
    QVX_COPY("N_ADDR", "[:dump]Numeric", 0),
    QVX_COPY("S_ADDR", "[:symbols]Symbolic", 1),
    QVX_COPY("F_ADDR", "[:symbols]Full Symbol Path", 2),
    QVX_COPY("N_START", "[:dump]Numeric Start", 0),
    QVX_COPY("N_RANGE", "[:dump]Numeric Range", 0x10),
    {S, "SEP_1", "SEP_1", "", 0, nullptr, nullptr, nullptr},
    QVX_COPY("S_START", "[:symbols]Symbolic Start", 1),
    QVX_COPY("S_RANGE", "[:symbols]Symbolic Range", 0x11),
    {S, "SEP_2", "SEP_2", "", 0, nullptr, nullptr, nullptr},
    QVX_COPY("F_START", "[:symbols]Full Symbol Path Start", 2),
    QVX_COPY("F_RANGE", "[:symbols]Full Symbol Path Range", 0x12),
    QVX_END,
};
#undef QVX_BP
#undef QVX_MEM
#undef QVX_COPY
#undef QVX_END

CBF_entry *EntryNamed(CBF_entry *menu, const char *key) {
    for (CBF_entry *e = menu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (e->longname && std::strcmp(e->longname, key) == 0)
            return e;
    return nullptr;
}

void SetChecked(CBF_entry *e, bool on) {
    // The menu layer shows this bit of a menu entry as its check mark.
    e->type = on ? (e->type | CBF_FLAGEXACTCASE) : (e->type & ~CBF_FLAGEXACTCASE);
}

bool Usable(const CBF_entry *menu) {
    for (const CBF_entry *e = menu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEMENUITEM && !(e->type & (CBF_FLAGLOCKED | CBF_FLAGDISABLED)))
            return true;
    return false;
}

} // namespace

CBF_entry *EMU_AddressMenu() {
    return addressMenu;
}
CBF_entry *EMU_ProgramBreakpointMenu() {
    return programBreakpoints;
}
CBF_entry *EMU_OpenBreakpointMenu() {
    return openBreakpoints;
}
CBF_entry *EMU_DataBreakpointMenu() {
    return dataBreakpoints;
}
CBF_entry *EMU_GoTillMenu() {
    return goTillMenu;
}
CBF_entry *EMU_GoBackTillMenu() {
    return goBackTillMenu;
}
CBF_entry *EMU_DisplayMemoryMenu() {
    return memoryMenu;
}
CBF_entry *EMU_CopyAddressMenu() {
    return copyMenu;
}

void EMU_SetMenuCore(int core) {
    g_menuCore = core;
}
int EMU_MenuCore() {
    return g_menuCore;
}
std::string EMU_MenuCoreSuffix() {
    if (g_menuCore < 0 || g_menuCore == EMU_Run().currentCore)
        return "";
    char number[32] = "";
    EMU_FormatCoreNumber(number, sizeof number, -1, g_menuCore);
    return std::string(" /CORE ") + number;
}

void EMU_PrepareBreakpointMenu(std::uint64_t flagWord, CBF_entry *menu, CBF_entry *goTill) {
    const bool hooks = g_services.dataBreakpoints && g_services.dataBreakpoints();
    const std::uint32_t caps = g_services.coreCapabilities ? g_services.coreCapabilities() : 0;
    const bool passFail = g_services.passFailBreakpoints && g_services.passFailBreakpoints();
    static const std::uint32_t kActionCapability[8] = {1u << 25, 1u << 26, 1u << 27, 1u << 28,
                                                       1u << 29, 1u << 30, 1u << 14, 1u << 15};
    for (CBF_entry *e = menu; e && CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        if (CBF_EntryType(e) != CBF_TYPEMENUITEM)
            continue;
        const int kind = static_cast<int>(e->next & 0xFF);
        SetChecked(e, EMU_BreakpointKindAt(kind, flagWord, nullptr));
        bool usable = false, hidden = false;
        if (kind == 0 || kind == 1 || (kind >= 5 && kind <= 9))
            usable = true;
        else if (kind == 2)
            usable = !(goTill && !hooks);
        else if (kind == 3 || kind == 15)
            usable = hooks && !(caps & (1u << 23));
        else if (kind == 4)
            usable = hooks;
        else if (kind >= 16 && kind <= 23) {
            usable = (caps & kActionCapability[kind - 16]) != 0;
            hidden = !usable && (kind == 16 || kind == 22 || kind == 23);
        } else if (kind == 24 || kind == 25)
            usable = passFail;
        CBF_SetEntryLockedPtr(e, !usable);
        e->type = hidden ? (e->type | CBF_FLAGDISABLED) : (e->type & ~CBF_FLAGDISABLED);
    }
    for (CBF_entry *e = goTill; e && CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        const int kind = static_cast<int>(e->next & 0xFF);
        SetChecked(e, false);
        CBF_SetEntryLockedPtr(e, kind != 0 && !hooks);
    }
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

    // The source line: Edit Source, or Resolve Path for a file that was not found.
    const std::uint32_t display = EMU_MenuAddress().menuFlags;
    SymLine line;
    if (SYM_FindLineAtAddress(a, &line, 0)) {
        const bool hideBoth = (display & 1u) != 0;
        const bool unresolved = line.file == -2;
        CBF_SetEntryDisabled(addressMenu, "D_SRC", hideBoth || unresolved);
        CBF_SetEntryDisabled(addressMenu, "D_RPATH", hideBoth || !unresolved);
        CBF_SetEntryLocked(addressMenu, "D_SRC", !single);
    } else {
        CBF_SetEntryDisabled(addressMenu, "D_SRC", false);
        CBF_SetEntryLocked(addressMenu, "D_SRC", true);
        CBF_SetEntryDisabled(addressMenu, "D_RPATH", true);
    }

    const bool program = ProgramClass(a) || (((a.access >> 16) & 0xFFF0u) == 0xB0u && a.attribute == 0);
    const bool data = (a.access & 0x20000000u) && !(a.access & 0x10000000u);
    addressMenu[0].softkey = program ? "Program Address" : data ? "Data Address" : "Address";
    CBF_entry *breakpoints = program ? programBreakpoints : data ? dataBreakpoints : openBreakpoints;
    EntryNamed(addressMenu, "P_BPS")->next = CBF_TableRef(breakpoints);
    EntryNamed(addressMenu, "P_TILL")->next = CBF_TableRef(goTillMenu);
    EntryNamed(addressMenu, "P_MEM")->next = CBF_TableRef(memoryMenu);
    EntryNamed(addressMenu, "D_COPY")->next = CBF_TableRef(copyMenu);
    EMU_PrepareBreakpointMenu(words[0], breakpoints, nullptr);
    EMU_PrepareBreakpointMenu(words[0], goTillMenu, nullptr);
    EMU_PrepareBreakpointMenu(words[0], goBackTillMenu, nullptr);
    // The go-till entries set no breakpoint of their own: no check marks there.
    for (CBF_entry *e = goTillMenu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        SetChecked(e, false);
    for (CBF_entry *e = goBackTillMenu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        SetChecked(e, false);
    CBF_SetEntryLocked(addressMenu, "P_BPS", !Usable(breakpoints));
    CBF_SetEntryLocked(addressMenu, "P_TILL", !Usable(goTillMenu));

    // No recorded-context view and no reverse-executing back end here: the plain Go Till.
    CBF_SetEntryDisabled(addressMenu, "D_BACK", true);
    CBF_SetEntryDisabled(addressMenu, "D_TILL", true);
    CBF_SetEntryDisabled(addressMenu, "P_TILL", false);

    for (const char *key : {"M_LIST", "M_VIEW", "M_DUMP"})
        CBF_SetEntryLocked(memoryMenu, key, (display & 2u) != 0);
    for (const char *key : {"M_ILIST", "M_IVIEW", "M_IDUMP", "M_TLIST", "M_TVIEW", "M_TDUMP"})
        CBF_SetEntryLocked(memoryMenu, key, (display & 3u) != 0);

    CBF_SetEntryLocked(addressMenu, "D_COPY", !single);
    const bool range = EMU_MenuAddress().hasRange != 0;
    for (const char *key : {"N_ADDR", "S_ADDR", "F_ADDR"})
        CBF_SetEntryDisabled(copyMenu, key, range);
    for (const char *key :
         {"N_START", "N_RANGE", "SEP_1", "S_START", "S_RANGE", "SEP_2", "F_START", "F_RANGE"})
        CBF_SetEntryDisabled(copyMenu, key, !range);
    return words[0];
}

// ---- Display Memory, Copy Address, Edit Source ----

std::string EMU_MenuIndirectText(const char *command, const char *suffix) {
    const ParAddress &a = EMU_MenuAddress().address;
    std::string text = command;
    // The class of a virtual-machine or emulation-memory address stays with the pointer read.
    char word[64];
    EMU_FormatAddress(word, a);
    if (std::strncmp(word, "VM:", 3) == 0 || std::strncmp(word, "vm:", 3) == 0)
        text += "vm:";
    else if ((word[0] == 'E' || word[0] == 'e') && std::strchr(word, ':'))
        text += "e:";
    // A Nios II pointer is four bytes.
    text += "d.l(" + MenuAddressText() + ")";
    text += EMU_MenuCoreSuffix();
    text += suffix;
    return text;
}

int EMU_MenuIndirect(const char *command, const char *suffix) {
    WIN_ClearAllMarks();
    if (!EMU_HasMenuAddress())
        return 0;
    return Run(EMU_MenuIndirectText(command, suffix));
}

int EMU_MenuDisplayMemory(std::intptr_t value) {
    WIN_ClearAllMarks();
    if (!EMU_HasMenuAddress())
        return 0;
    static const char *const kCommands[3] = {"List ", "Data.View %Var ", "Data.dump "};
    const int which = static_cast<int>(value & 3);
    if (which > 2)
        return 0;
    const bool dump = which == 2;
    if (value & 0x10)
        return EMU_MenuIndirect(kCommands[which], dump ? " /DIALOG" : "");
    if (value & 0x20)
        return EMU_MenuIndirect(kCommands[which], dump ? " /Track /DIALOG" : " /Track");
    return Run(kCommands[which] + MenuAddressText() + EMU_MenuCoreSuffix() + (dump ? " /DIALOG" : ""));
}

std::string EMU_MenuCopyAddressText(std::intptr_t value) {
    if (!EMU_HasMenuAddress())
        return "";
    const MenuAddress &m = EMU_MenuAddress();
    const int kind = static_cast<int>(value & 0xF);
    char symbolic[256] = "";
    if ((value & 0x10) && m.hasRange) {
        const int n = kind ? SYM_FormatAddressSymbolic(symbolic, sizeof symbolic, m.rangeStart) : 0;
        if (n <= 0)
            return RangeText(m.rangeStart, m.rangeEnd);
        char size[32];
        std::snprintf(size, sizeof size, "0x%llX",
                      static_cast<unsigned long long>(m.rangeEnd.address - m.rangeStart.address));
        return std::string("(") + symbolic + ")++" + size;
    }
    if (kind == 0)
        return MenuAddressText();
    const int n = SYM_FormatAddressSymbolic(symbolic, sizeof symbolic, m.address);
    return n > 0 ? std::string(symbolic) : MenuAddressText();
}

int EMU_MenuCopyAddress(std::intptr_t value) {
    WIN_ClearAllMarks();
    if (!EMU_HasMenuAddress())
        return 0;
    const std::string text = EMU_MenuCopyAddressText(value);
    WIN_ClipboardWrite(WIN_CLIP_CLEAR, nullptr, 0);
    WIN_ClipboardWrite(WIN_CLIP_APPEND, text.c_str(), text.size());
    WIN_ClipboardWrite(WIN_CLIP_FINISH, nullptr, 0);
    return 1;
}

int EMU_MenuEditSource(std::intptr_t) {
    WIN_ClearAllMarks();
    if (!EMU_HasSingleMenuAddress())
        return 0;
    SymLine line;
    if (!SYM_FindLineAtAddress(EMU_MenuAddress().address, &line, 0) || line.file < 0)
        return 0;
    std::string name = g_services.sourceFileName ? g_services.sourceFileName(line.file) : "";
    if (name.empty())
        return 0;
    if (name.find(' ') != std::string::npos)
        name = "\"" + name + "\"";
    return Run("EDIT " + name + " " + std::to_string(line.line) + ".");
}

int EMU_MenuResolvePath(std::intptr_t) {
    WIN_ClearAllMarks();
    if (!EMU_HasMenuAddress())
        return 0;
    SymLine line;
    if (!SYM_FindLineAtAddress(EMU_MenuAddress().address, &line, 0))
        return 0;
    if (g_services.resolveSourcePath)
        g_services.resolveSourcePath(line.file);
    return 1;
}

std::string EMU_DoubleClickBreakpointText() {
    int k = g_services.doubleClickKind;
    if (k == 7 || k == 8)
        k -= 2;
    if (k < 0 || k > 9 || !EMU_HasMenuAddress())
        return "";
    static const char *const kOptions[10] = {" /P", " /H", " /S", " /R", " /W",
                                             " /A", " /B", " /C", " /D", " /E"};
    const int index = 9 - k;
    const std::uint64_t bit = 1ull << index;
    ParAddress a = EMU_MenuAddress().address;
    if ((a.access & 0xFFFF0000u) == 0)
        EMU_AddressDefaultProgramClass(&a);
    std::uint64_t words[2] = {0, 0};
    if (g_services.breakpointFlags)
        g_services.breakpointFlags(a, words);
    const char *command = (words[0] & bit)   ? "Break.Delete "
                          : (words[1] & bit) ? "Break.ENable "
                                             : "Break.Set ";
    return std::string(command) + "\n" + kOptions[index];
}

int EMU_DoubleClickBreakpoint(std::intptr_t) {
    const std::string text = EMU_DoubleClickBreakpointText();
    const std::size_t cut = text.find('\n');
    if (cut == std::string::npos)
        return 0;
    return EMU_RunCommandOnSelection(text.substr(0, cut).c_str(), text.substr(cut + 1).c_str(), true, true,
                                     true);
}
