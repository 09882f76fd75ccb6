// Installed menus: one base menu and up to 199 add-on menus whose records are linked into the base
// tree. Each slot owns its compiled block; merging only relinks records, so taking an add-on out
// again is a walk over the base tree that drops the records of its block.
#include "win/menu/slots.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/messages.h"
#include "host/zrtl/observer.h"
#include "host/zrtl/resetreg.h"
#include "host/zrtl/stringbuf.h"
#include "script/descfile.h"
#include "script/functions/conventions.h"
#include "win/input/area.h"
#include "win/menu/icons.h"
#include "win/menu/permenu.h"
#include "win/message.h"
#include "win/output/textutil.h"

namespace {

constexpr int kMenuFileType = 15;
constexpr std::size_t kForcedNameMax = 127;
constexpr std::size_t kDeleteNameMax = 128;
constexpr std::size_t kFragmentArea = 16800;
constexpr std::size_t kCpuFileMax = 4095;
constexpr const char *kAddMenuSource = "()menuaddmenu.men";
constexpr const char *kAddToolSource = "()menuaddtool.men";

// A menu text that other parts of the program define at run time; compiled again by every reload.
class CInternalMenuBuffer : public ZRTL::IDeletable {
public:
    CInternalMenuBuffer(const char *n, const char *t) {
        name.ConstructCopy(n);
        text.ConstructCopy(t);
    }
    ZRTL::CStringBuf name;
    ZRTL::CStringBuf text;
};

struct SlotState {
    MenuSlot slots[MENU_SLOT_COUNT];
    const void *baseContext = nullptr;
    bool changed = false;
    std::string forcedName;
    std::string cpuFiles;
    std::string lastCpuFile;
    bool cpuSwitch = false;
    std::string userMenu; // empty: no user menu text
    std::string userTool;
    bool internalsExist = true;
    std::vector<std::unique_ptr<ZRTL::IDeletable>> internals;
    // The text MENU_DefineInternalMenu compiles under the parser-state guard.
    const char *compileName = nullptr;
    const char *compileText = nullptr;
    bool compileOk = false;
    bool cpuFileMissing = false; // a file of the CPU list could not be opened
};
SlotState g_slots;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

CInternalMenuBuffer *Internal(std::size_t i) {
    return static_cast<CInternalMenuBuffer *>(g_slots.internals[i].get());
}

bool Contains(const MenuRecord *r, std::int32_t v) {
    return (r->kind & v) != 0;
}
bool IsDirective(const MenuRecord *r, std::int32_t code) {
    return (r->kind & 0xFF) == MENU_KIND_DIRECTIVE && r->itemId == code;
}
bool IsItem(const MenuRecord *r) {
    return Contains(r, 2) && !Contains(r, 4);
}
bool InRange(const MenuRecord *r, const MenuRecord *start, const MenuRecord *end) {
    std::less<const MenuRecord *> less;
    return !less(r, start) && less(r, end);
}
// FILE_PathEqual compares like strcmp: 0 is equal.
bool SamePath(const char *a, const char *b) {
    return FILE_PathEqual(a, b) == 0;
}
bool IsEnd(const MenuRecord *r) {
    return r == nullptr || r->kind == MENU_KIND_END;
}

MenuRecord *FindEqual(MenuRecord *list, const MenuRecord *other, MenuRecord **previous) {
    MenuRecord *prev = nullptr;
    for (MenuRecord *b = list; !IsEnd(b); prev = b, b = b->next)
        if (MENU_NamesEqual(b, other)) {
            if (previous)
                *previous = prev;
            return b;
        }
    return nullptr;
}

MenuRecord Lookup(std::int32_t kind, const char *name) {
    MenuRecord r{};
    r.kind = kind;
    r.text = name;
    return r;
}

MenuRecord *LastOf(MenuRecord *list) {
    MenuRecord *last = nullptr;
    for (MenuRecord *r = list; !IsEnd(r); r = r->next)
        last = r;
    return last;
}

// Inserts t behind after (null: at the head); returns the new head.
MenuRecord *InsertAfter(MenuRecord *list, MenuRecord *after, MenuRecord *t) {
    if (!after) {
        t->next = list;
        return t;
    }
    t->next = after->next;
    after->next = t;
    return list;
}

void ChainTranslations(MenuRecord *owner) {
    for (MenuRecord *c = owner->child; !IsEnd(c); c = c->next)
        if (IsDirective(c, MENU_DIR_TRANSLATE)) {
            c->translations = owner->translations;
            owner->translations = c;
        }
}

MenuRecord *InsertRecord(MenuRecord *top, MenuRecord *base, MenuRecord *r, const MenuRecord *start,
                         const MenuRecord *end, std::uint32_t cpu) {
    MenuRecord *after = nullptr;
    bool placed = false;
    MenuRecord *prev = nullptr;
    for (MenuRecord *b = base; !IsEnd(b); prev = b, b = b->next) {
        if (cpu && IsDirective(b, MENU_DIR_ADDHERE)) {
            after = b;
            while (!IsEnd(after->next) && InRange(after->next, start, end))
                after = after->next;
            placed = true;
            break;
        }
        if (!cpu && IsDirective(b, MENU_DIR_ADDHERE_END)) {
            after = prev;
            placed = true;
            break;
        }
    }
    if (!placed)
        after = LastOf(base);
    if (after == nullptr)
        r->next = base;
    base = InsertAfter(base, after, r);
    if (!top && Contains(r, 1 | 4))
        ChainTranslations(r);
    return base;
}

void RemoveFromList(MenuRecord *&list, MenuRecord *prev, MenuRecord *b) {
    if (prev)
        prev->next = b->next;
    else
        list = b->next;
}

void FreeSlot(int i) {
    MenuSlot &s = g_slots.slots[i];
    if (s.first)
        MENU_FreeCompiled(s.first);
    s = MenuSlot{};
}

// Takes an installed add-on out of the base tree and frees it.
void RemoveSlot(int i) {
    MenuSlot &s = g_slots.slots[i];
    if (!s.first)
        return;
    if (i != 0 && g_slots.slots[0].first)
        g_slots.slots[0].first = MENU_UnlinkRange(nullptr, g_slots.slots[0].first, s.first, s.end);
    FreeSlot(i);
    g_slots.changed = true;
}

void FreeAllSlots() {
    for (int i = 0; i < MENU_SLOT_COUNT; ++i)
        FreeSlot(i);
}

bool HasSlotNamed(const char *name) {
    if (!name)
        return false;
    for (const MenuSlot &s : g_slots.slots)
        if (s.first && s.name && std::strcmp(s.name, name) == 0)
            return true;
    return false;
}

void StoreSlot(MenuSlot &slot, const MenuCompileResult &r) {
    slot.name = r.name;
    slot.source = r.sourceName;
    slot.first = r.first;
    slot.end = r.end;
    slot.script = r.scriptBuffer;
    slot.cpu = r.cpu ? 1 : 0;
}

void InstallHook(MenuCompileResult *result) {
    MENU_InstallCompiled(result);
}
void SetLastCpuHook(const char *name) {
    MENU_SetLastCpuMenuFile(name);
}

struct HookInstaller {
    HookInstaller() { MENU_InstallCompileHooks(); }
} g_hookInstaller;

// ---- Compiling texts held in memory ----

void CompileInternalText() {
    CBF_SetScanPosition(g_slots.compileText);
    CBF_ResetArgumentList();
    g_slots.compileOk = MENU_Compile(g_slots.compileName, false, nullptr);
}

bool CompileText(const char *name, const char *text) {
    g_slots.compileName = name;
    g_slots.compileText = text;
    g_slots.compileOk = false;
    const int errors = KEL_RunWithParserState(CompileInternalText);
    return g_slots.compileOk && errors == 0;
}

// ---- Commands ----

std::string QuoteDoubled(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string ScanStringArgument(const char *prompt) {
    CBF_ScanExpressionArgumentPrompt(PAR_TYPE_STRING, prompt);
    return PAR_Result().value.s;
}

void AppendUserText(std::string &text, const char *name, const std::string &fragment, const char *source) {
    if (text.empty())
        text = std::string("NAME \"") + name + "\"\nADD\n";
    text += fragment;
    CompileText(source, text.c_str());
}

int CmdProgram(std::intptr_t) {
    char name[FILE_PATH_BUFFER] = {};
    CBF_ScanFileName(name, kMenuFileType);
    CBF_EndOfArguments();
    // No text editor exists here: the editor's program action runs on the file directly.
    if (Executing() && name[0])
        KEL_ProcessDescriptionFile(2, 0, name, kMenuFileType, MENU_CompileNormalFile, nullptr, nullptr, -1);
    return 1;
}

void CompileReProgramFile(const char *displayName) {
    if (!MENU_Compile(displayName, false, g_slots.forcedName.c_str()))
        KEL_CountContentError();
}

int OptName(std::intptr_t) {
    char buffer[kForcedNameMax + 1] = {};
    CBF_ScanStringEx("<name>", buffer, sizeof buffer, CBF_SCAN_DQUOTE | CBF_SCAN_REQUIRED, CbfStringExtras{});
    std::string name = buffer;
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!MENU_IsValidName(name.c_str()))
        CBF_ErrorAtArgument("##cbf_invval");
    g_slots.forcedName = name;
    return 1;
}

CBF_entry reProgramOptions[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {CBF_TYPECOMMAND, "NAME", "NAME", "NAME", 0, OptName, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void ReProgramOptions(char *) {
    CBF_ScanOptions(reProgramOptions);
}

int CmdReProgram(std::intptr_t) {
    // Options may stand before the file, or alone: "/NAME" is not a path.
    if (CBF_AtOptionWord(CBF_SkipSpaces(), reProgramOptions))
        CBF_ScanOptions(reProgramOptions);
    const int result = KEL_ProcessDescriptionFile(0, 1, nullptr, kMenuFileType, CompileReProgramFile,
                                                  ReProgramOptions, nullptr, -1);
    // The typing pass reads nothing and leaves the arguments to the reader's own checks.
    if (result == KEL_DESC_NOTHING && Executing()) {
        CBF_ScanOptions(reProgramOptions);
        CBF_EndOfArguments();
        if (Executing())
            MENU_ReloadAll();
    }
    return 1;
}

int CmdAddMenu(std::intptr_t) {
    const std::string name = ScanStringArgument("<name>");
    const std::string command = ScanStringArgument("<command>");
    const std::string fragment = "MENU\n(\nPOPUP \"User\"\n(\nMENUITEM " + QuoteDoubled(name) + " " +
                                 QuoteDoubled(command) + "\n)\n)\n";
    if (fragment.size() >= kFragmentArea)
        CBF_Error("#cbf_toolongspec");
    CBF_EndOfArguments();
    const bool run = Executing(); // finishing the command ends the execute pass
    CBF_FinishCommand(1);
    if (run)
        AppendUserText(g_slots.userMenu, "USER.ADDMENU", fragment, kAddMenuSource);
    return 1;
}

int CmdAddTool(std::intptr_t) {
    const std::string tooltip = ScanStringArgument("<tooltip_text>");
    const std::string image = ScanStringArgument("<image>");
    if (image.empty())
        CBF_ErrorAtArgument("##cbf_emptystring");
    const std::string command = ScanStringArgument("<command>");
    if (command.empty())
        CBF_ErrorAtArgument("##cbf_emptystring");
    const std::string fragment = "TOOLBAR\n(\nTOOLITEM " + QuoteDoubled(tooltip) + " " + QuoteDoubled(image) +
                                 " " + QuoteDoubled(command) + "\n)\n";
    if (fragment.size() >= kFragmentArea)
        CBF_Error("#cbf_toolongspec");
    CBF_EndOfArguments();
    const bool run = Executing(); // finishing the command ends the execute pass
    CBF_FinishCommand(1);
    if (run)
        AppendUserText(g_slots.userTool, "USER.ADDTOOL", fragment, kAddToolSource);
    return 1;
}

int CmdDeleteFile(std::intptr_t) {
    char name[FILE_PATH_BUFFER] = {};
    CBF_ScanFileName(name, kMenuFileType | CBF_FILE_OMIT_EMPTY);
    CBF_EndOfArguments();
    const bool run = Executing();
    CBF_FinishCommand(1);
    if (!run || !name[0])
        return 1;
    FileObject *file = FILE_Open(name, FILE_OPEN_READ);
    if (!file)
        FILE_SetError(FILE_MASK_ALWAYS, name);
    const std::string path = FILE_GetName(file) ? FILE_GetName(file) : name;
    FILE_Close(file);
    MENU_DeleteSlots(path.c_str(), nullptr);
    return 1;
}

// The NAME tree: installed NAMEs, grouped under USER, TASK and EXT. Rebuilt for every use.
struct NameTree {
    std::vector<std::string> labels; // keep the texts alive for the table
    std::vector<CBF_entry> groups[3];
    std::vector<CBF_entry> root;
};
// The parse stack of the typing pass may still point into the previous tree: a few are kept.
std::deque<std::unique_ptr<NameTree>> g_nameTrees;
int g_chosenSlot = -1;

int NameChosen(std::intptr_t value) {
    g_chosenSlot = static_cast<int>(value);
    return 1;
}

bool IsInternalName(const char *name) {
    for (std::size_t i = 0; i < g_slots.internals.size(); ++i)
        if (Internal(i)->text.Text() && Internal(i)->text.Length() &&
            std::strcmp(Internal(i)->name.Text(), name) == 0)
            return true;
    return false;
}

CBF_entry *BuildNameTree() {
    static const char *const prefixes[3] = {"USER", "TASK", "EXT"};
    g_nameTrees.push_back(std::make_unique<NameTree>());
    if (g_nameTrees.size() > 4)
        g_nameTrees.pop_front();
    NameTree &t = *g_nameTrees.back();
    t.labels.reserve(2 * MENU_SLOT_COUNT);
    auto item = [&](const char *label, int slot, bool hidden) {
        t.labels.emplace_back(label);
        const char *text = t.labels.back().c_str();
        return CBF_entry{CBF_TYPECOMMAND | (hidden ? CBF_FLAGNOSOFTKEY : 0u),
                         text,
                         text,
                         text,
                         slot,
                         NameChosen,
                         nullptr,
                         nullptr};
    };
    for (int i = 0; i < MENU_SLOT_COUNT; ++i) {
        const MenuSlot &s = g_slots.slots[i];
        if (!s.first || !s.name || !*s.name)
            continue;
        const bool hidden = IsInternalName(s.name);
        int group = -1;
        for (int g = 0; g < 3; ++g) {
            const std::size_t n = std::strlen(prefixes[g]);
            if (std::strncmp(s.name, prefixes[g], n) == 0 && s.name[n] == '.' && s.name[n + 1])
                group = g;
        }
        if (group >= 0)
            t.groups[group].push_back(item(s.name + std::strlen(prefixes[group]) + 1, i, hidden));
        else
            t.root.push_back(item(s.name, i, hidden));
    }
    for (int g = 0; g < 3; ++g) {
        if (t.groups[g].empty())
            continue;
        bool allHidden = true;
        for (const CBF_entry &e : t.groups[g])
            allHidden = allHidden && (e.type & CBF_FLAGNOSOFTKEY);
        t.groups[g].push_back(CBF_entry{CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
        t.root.push_back(CBF_entry{CBF_TYPEPRECOMMAND | (allHidden ? CBF_FLAGNOSOFTKEY : 0u), prefixes[g],
                                   prefixes[g], prefixes[g], CBF_TableRef(t.groups[g].data()), nullptr,
                                   nullptr, nullptr});
    }
    t.root.push_back(CBF_entry{CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
    return t.root.data();
}

int CmdDeleteName(std::intptr_t) {
    g_chosenSlot = -1;
    CBF_entry *tree = BuildNameTree();
    CBF_ExecuteKeyword(tree);
    CBF_EndOfArguments();
    const bool run = Executing();
    CBF_FinishCommand(1);
    if (!run || g_chosenSlot < 0 || !g_slots.slots[g_chosenSlot].first)
        return 1;
    const MenuSlot &s = g_slots.slots[g_chosenSlot];
    const std::string name = s.name ? s.name : "";
    const std::string source = s.source ? s.source : "";
    if (MENU_DeleteSlots(nullptr, name.c_str())) {
        if (source == kAddMenuSource)
            g_slots.userMenu.clear();
        else if (source == kAddToolSource)
            g_slots.userTool.clear();
    }
    return 1;
}

int CmdReset(std::intptr_t) {
    CBF_EndOfArguments();
    const bool run = Executing(); // finishing the command ends the execute pass
    CBF_FinishCommand(1);
    if (run) {
        g_slots.forcedName.clear();
        MENU_ReloadAll();
    }
    return 1;
}

int CmdMenuGroup(std::intptr_t value) {
    g_slots.forcedName.clear();
    return CBF_ExecuteSubCommand(CBF_TableOf(value));
}

CBF_entry deleteTable[] = {
    {CBF_TYPECOMMAND, "FILE", "FILE", "file", 0, CmdDeleteFile, nullptr, "@(=):menu.d"},
    {CBF_TYPECOMMAND, "NAME", "NAME", "NAME", 0, CmdDeleteName, nullptr, "@(=):menu.d.name"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry pendingTable[] = {
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, MENU_CmdPendingList, nullptr, "@(=):menu.pend.l"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, MENU_CmdPendingReset, nullptr, "@(=):menu.pend.res"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "P", "PROGRAM", "Program", 0, CmdProgram, nullptr, "@(=):menu.p"},
    {CBF_TYPECOMMAND, "RP", "REPROGRAM", "ReProgram", 0, CmdReProgram, nullptr, "@(=):menu.rp"},
    {CBF_TYPECOMMAND, "AM", "ADDMENU", "AddMenu", 0, CmdAddMenu, nullptr, "@(=):menu.am"},
    {CBF_TYPECOMMAND, "AT", "ADDTOOL", "AddTool", 0, CmdAddTool, nullptr, "@(=):menu.at"},
    {CBF_TYPEPRECOMMAND, "D", "DELETE", "Delete", CBF_TableRef(deleteTable), nullptr, nullptr, "@(=):menu.d"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CmdReset, nullptr, "@(=):menu.res"},
    {CBF_TYPEPRECOMMAND, "PEND", "PENDING", "PENDing", CBF_TableRef(pendingTable), nullptr, nullptr,
     "@(=):menu.pend.l"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "MENU", "MENU", "MENU", CBF_TableRef(groupTable), CmdMenuGroup, nullptr,
     "@(=):menu"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// ---- Script functions ----

void FnExist(ParResult *r, const ParResult *const *args) {
    if (!Executing())
        return;
    const char *pattern = FCT_ArgText(args[0]);
    bool found = false;
    for (const MenuSlot &s : g_slots.slots)
        if (s.first && s.name && WIN_MatchWildcard(s.name, pattern, 0) == 0)
            found = true;
    FCT_SetBoolean(r, found);
}

void FnCpuMenuFile(ParResult *r, const ParResult *const *) {
    FCT_SetString(r, g_slots.lastCpuFile.c_str(), std::min(g_slots.lastCpuFile.size(), kCpuFileMax));
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, std::uint32_t result,
                      std::initializer_list<std::uint32_t> kinds = {}) {
    return PAR_FunctionRow(name, handler, result, kinds);
}

KelFunctionRecord g_functions[] = {
    Row("MENU.EXIST", FCT_Conventional<FnExist>, KEL_KIND_BOOLEAN, {KEL_KIND_STRING}),
    Row("CPU.MENUFILE", FCT_Conventional<FnCpuMenuFile>, KEL_KIND_STRING),
    KelFunctionRecord{},
};

} // namespace

// ---- Installation ----

void MENU_InstallCompileHooks() {
    MenuCompileHooks hooks;
    hooks.install = InstallHook;
    hooks.clearPerMenuTable = MENU_PerMenuBeginCompile;
    hooks.setLastCpuMenuFile = SetLastCpuHook;
    hooks.sourceIsWaiting = MENU_IsWaitingSource;
    hooks.perMenu = MENU_KwPerMenu;
    hooks.wait = MENU_KwWait;
    MENU_SetCompileHooks(hooks);
}

void MENU_InstallCompiled(MenuCompileResult *result) {
    if (!result)
        return;
    MenuCompileResult &r = *result;
    if (!r.ok) {
        if (r.first)
            MENU_FreeCompiled(r.first);
        return;
    }
    MenuSlot *slots = g_slots.slots;
    if (!r.hasRecords) {
        const bool keep = r.first && r.name && HasSlotNamed(r.name);
        if (!keep) {
            if (r.cpu)
                MENU_DeleteCpuSlot();
            else if (slots[0].first)
                MENU_DeleteSlotByNameOrFile(r.sourceName, r.name);
        }
        if (r.first)
            MENU_FreeCompiled(r.first);
        return;
    }
    if (!MENU_AddFlag() || !slots[0].first) {
        FreeAllSlots();
        StoreSlot(slots[0], r);
        g_slots.baseContext = CBF_GetCurrentDevice();
        g_slots.changed = true;
        return;
    }
    if (r.cpu)
        MENU_DeleteCpuSlot();
    else
        MENU_DeleteSlotByNameOrFile(r.name ? nullptr : r.sourceName, r.name);
    int free = -1;
    for (int i = 1; i < MENU_SLOT_COUNT && free < 0; ++i)
        if (!slots[i].first)
            free = i;
    if (free < 0) {
        MENU_FreeCompiled(r.first);
        HOST_ErrorText("#menu_tmmenus");
        return;
    }
    if (!IsEnd(r.first))
        MENU_MergeRecords(nullptr, slots[0].first, r.first, r.first, r.end, 0, r.cpu ? 1 : 0);
    StoreSlot(slots[free], r);
    g_slots.changed = true;
}

// ---- Merging ----

bool MENU_NamesEqual(const MenuRecord *base, const MenuRecord *other) {
    if (!base || !other)
        return false;
    const std::int32_t ok = other->kind;
    if (Contains(base, 4)) {
        if (!Contains(other, 4) && ok != 0)
            return false;
    } else if (Contains(base, 2)) {
        if (!Contains(other, 2) && ok != 0)
            return false;
    } else if (base->kind != ok) {
        return false;
    }
    return MENU_LabelsMatch(base->text, other->text);
}

MenuRecord *MENU_MergeRecords(MenuRecord *top, MenuRecord *base, MenuRecord *addon,
                              const MenuRecord *rangeStart, const MenuRecord *rangeEnd, int depth,
                              std::uint32_t cpu) {
    MenuRecord *r = addon;
    while (!IsEnd(r)) {
        MenuRecord *next = r->next;
        if ((r->kind & 0xFF) == MENU_KIND_DIRECTIVE && !IsDirective(r, MENU_DIR_ADDHERE) &&
            !IsDirective(r, MENU_DIR_ADDHERE_END)) {
            const bool named = r->text && *r->text;
            MenuRecord *t = next;
            switch (r->itemId) {
            case MENU_DIR_REPLACE: {
                if (IsEnd(t))
                    return base;
                if (IsItem(t)) {
                    const MenuRecord target = named ? Lookup(2, r->text) : *t;
                    MenuRecord *prev = nullptr;
                    if (MenuRecord *b = FindEqual(base, &target, &prev)) {
                        MenuRecord *after = t->next;
                        t->next = b->next;
                        if (prev)
                            prev->next = t;
                        else
                            base = t;
                        r = after;
                        continue;
                    }
                }
                r = t; // handled as a record of its own
                continue;
            }
            case MENU_DIR_DELETE:
                if (named) {
                    const MenuRecord target = Lookup(2, r->text);
                    MenuRecord *prev = nullptr;
                    for (MenuRecord *b = base; !IsEnd(b); prev = b, b = b->next)
                        if (IsItem(b) && MENU_NamesEqual(b, &target)) {
                            RemoveFromList(base, prev, b);
                            break;
                        }
                } else {
                    base = nullptr;
                }
                break;
            case MENU_DIR_BEFORE:
            case MENU_DIR_AFTER: {
                if (IsEnd(t))
                    return base;
                MenuRecord *after = t->next;
                if (named) {
                    const MenuRecord target = Lookup(0, r->text);
                    MenuRecord *prev = nullptr;
                    MenuRecord *b = FindEqual(base, &target, &prev);
                    if (!b) {
                        r = t;
                        continue;
                    }
                    base = InsertAfter(base, r->itemId == MENU_DIR_BEFORE ? prev : b, t);
                } else {
                    base = InsertAfter(base, r->itemId == MENU_DIR_BEFORE ? nullptr : LastOf(base), t);
                }
                r = after;
                continue;
            }
            case MENU_DIR_TRANSLATE:
                if (top) {
                    r->translations = top->translations;
                    top->translations = r;
                }
                break;
            default:
                break;
            }
            r = next;
            continue;
        }
        if (Contains(r, 1 | 4)) {
            if (MenuRecord *b = FindEqual(base, r, nullptr)) {
                if (Contains(b, 4) || !Contains(b, 2))
                    b->child = MENU_MergeRecords(top ? top : b, b->child, r->child, rangeStart, rangeEnd,
                                                 depth + 1, cpu);
                r = next;
                continue;
            }
        }
        base = InsertRecord(top, base, r, rangeStart, rangeEnd, cpu);
        r = next;
    }
    return base;
}

MenuRecord *MENU_UnlinkRange(MenuRecord *top, MenuRecord *list, const MenuRecord *rangeStart,
                             const MenuRecord *rangeEnd) {
    MenuRecord *prev = nullptr;
    for (MenuRecord *r = list; !IsEnd(r);) {
        MenuRecord *next = r->next;
        if (InRange(r, rangeStart, rangeEnd)) {
            RemoveFromList(list, prev, r);
            r = next;
            continue;
        }
        if (Contains(r, 4) || (Contains(r, 1) && !Contains(r, 2)))
            r->child = MENU_UnlinkRange(top ? top : r, r->child, rangeStart, rangeEnd);
        if (!top && Contains(r, 1 | 4) && !Contains(r, 2)) {
            MenuRecord **link = &r->translations;
            while (*link) {
                if (InRange(*link, rangeStart, rangeEnd))
                    *link = (*link)->translations;
                else
                    link = &(*link)->translations;
            }
        }
        prev = r;
        r = next;
    }
    return list;
}

// ---- Lookup and deletion ----

int MENU_FindSlot(const char *file, const char *name) {
    for (int i = 0; i < MENU_SLOT_COUNT; ++i) {
        const MenuSlot &s = g_slots.slots[i];
        if (!s.first)
            continue;
        if (name && s.name && std::strcmp(s.name, name) == 0)
            return i;
        if (file && s.source && SamePath(s.source, file))
            return i;
    }
    return -1;
}

bool MENU_DeleteSlots(const char *file, const char *name) {
    std::string cut;
    if (name) {
        cut.assign(name, std::min(std::strlen(name), kDeleteNameMax));
        name = cut.c_str();
    }
    bool any = false;
    for (int i = MENU_FindSlot(file, name); i >= 0; i = MENU_FindSlot(file, name)) {
        RemoveSlot(i);
        any = true;
    }
    return any;
}

bool MENU_DeleteSlotByNameOrFile(const char *file, const char *name) {
    for (int i = 0; i < MENU_SLOT_COUNT; ++i) {
        const MenuSlot &s = g_slots.slots[i];
        if (!s.first)
            continue;
        const bool match = s.name ? (name && std::strcmp(s.name, name) == 0)
                                  : (file && s.source && SamePath(s.source, file));
        if (match) {
            RemoveSlot(i);
            return true;
        }
    }
    return false;
}

void MENU_DeleteCpuSlot() {
    for (int i = 0; i < MENU_SLOT_COUNT; ++i)
        if (g_slots.slots[i].first && g_slots.slots[i].cpu) {
            RemoveSlot(i);
            return;
        }
}

// ---- State ----

MenuSlot *MENU_Slot(int index) {
    return index >= 0 && index < MENU_SLOT_COUNT ? &g_slots.slots[index] : nullptr;
}
MenuRecord *MENU_BaseMenu() {
    return g_slots.slots[0].first;
}
bool MENU_MenuChanged() {
    return g_slots.changed;
}
void MENU_SetMenuChanged(bool on) {
    g_slots.changed = on;
}
const void *MENU_BaseContext() {
    return g_slots.baseContext;
}
const char *MENU_ForcedName() {
    return g_slots.forcedName.c_str();
}
void MENU_ClearForcedName() {
    g_slots.forcedName.clear();
}
const char *MENU_LastCpuMenuFile() {
    return g_slots.lastCpuFile.c_str();
}
void MENU_SetLastCpuMenuFile(const char *file) {
    g_slots.lastCpuFile = file ? file : "";
}
bool MENU_CpuMenuSwitch() {
    return g_slots.cpuSwitch;
}
void MENU_SetCpuMenuSwitch(bool on) {
    g_slots.cpuSwitch = on;
}
const char *MENU_CpuMenuFiles() {
    return g_slots.cpuFiles.c_str();
}

// ---- Loading ----

void MENU_CompileNormalFile(const char *displayName) {
    if (!MENU_Compile(displayName, false, nullptr))
        KEL_CountContentError();
}
void MENU_CompileCpuFile(const char *displayName) {
    if (KEL_DescNotification())
        g_slots.cpuFileMissing = true;
    if (!MENU_Compile(displayName, true, nullptr))
        KEL_CountContentError();
}

void MENU_ReloadAll() {
    g_slots.userMenu.clear();
    g_slots.userTool.clear();
    FreeAllSlots();
    g_slots.changed = true;
    KEL_ProcessDescriptionFile(2, 0, MENU_DEFAULT_FILE, kMenuFileType, MENU_CompileNormalFile, nullptr,
                               nullptr, -1);
    if (!g_slots.cpuFiles.empty())
        KEL_ProcessDescriptionFile(4, 0, g_slots.cpuFiles.c_str(), kMenuFileType, MENU_CompileCpuFile,
                                   nullptr, nullptr, -1);
    // Compiling may define or delete buffers: walk by index over names copied first.
    std::vector<std::pair<std::string, std::string>> texts;
    for (std::size_t i = 0; i < g_slots.internals.size(); ++i)
        if (Internal(i)->text.Length())
            texts.emplace_back(Internal(i)->name.Text(), Internal(i)->text.Text());
    for (const auto &[name, text] : texts)
        CompileText(name.c_str(), text.c_str());
}

void MENU_SetCpuMenuFiles(const char *list, bool force) {
    if (g_slots.cpuSwitch)
        return;
    const std::string files = list ? list : "";
    if (!force && files == g_slots.cpuFiles)
        return;
    g_slots.cpuFiles = files;
    CBF_FinishCommand(1);
    MENU_RemoveCpuPending();
    if (files.empty()) {
        // A CPU without menu files: its predecessor's menu must not stay.
        MENU_DeleteCpuSlot();
        return;
    }
    g_slots.cpuFileMissing = false;
    const int result = KEL_ProcessDescriptionFile(4, 0, g_slots.cpuFiles.c_str(), kMenuFileType,
                                                  MENU_CompileCpuFile, nullptr, nullptr, -1);
    // The reader reads a list with a file missing as a list without errors: a missing CPU menu
    // file must still be reported.
    if (result != KEL_DESC_TEXT || g_slots.cpuFileMissing) {
        AREA_Printf(0, "Error while loading file%s %s.", files.find(',') != std::string::npos ? "s" : "",
                    files.c_str());
        WIN_ShowSevereErrorNoArea("Error while loading default menu file");
    }
}

bool MENU_DefineInternalMenu(const char *name, const char *text, bool keep) {
    g_slots.forcedName.clear();
    if (!name || std::strncmp(name, "()", 2) != 0)
        return false;
    if (keep && g_slots.internalsExist) {
        std::size_t found = g_slots.internals.size();
        for (std::size_t i = 0; i < g_slots.internals.size(); ++i)
            if (std::strcmp(Internal(i)->name.Text(), name) == 0)
                found = i;
        if (!text) {
            if (g_slots.internals.empty()) {
                MENU_DeleteSlots(name, nullptr);
                return true;
            }
            if (found == g_slots.internals.size())
                return false;
            g_slots.internals.erase(g_slots.internals.begin() + static_cast<std::ptrdiff_t>(found));
            MENU_DeleteSlots(name, nullptr);
            return true;
        }
        if (found != g_slots.internals.size())
            return false;
        g_slots.internals.push_back(std::make_unique<CInternalMenuBuffer>(name, text));
    } else if (!text) {
        MENU_DeleteSlots(name, nullptr);
        return true;
    }
    const bool ok = CompileText(name, text);
    CBF_FinishCommand(1);
    return ok;
}

void MENU_CreateInternalMenus() {
    g_slots.internals.clear();
    g_slots.internalsExist = true;
}
void MENU_FreeInternalMenus() {
    g_slots.internals.clear();
    g_slots.internalsExist = false;
}
void MENU_RegisterEditorKind() {
    // No text editor is built into this program yet; MENU.Program compiles the file directly.
}

CBF_entry *MENU_CommandTable() {
    return commandTable;
}
KelFunctionRecord *MENU_FunctionTable() {
    return g_functions;
}

void MENU_InstallFunctionTables() {
    PAR_LinkFunctionTable(g_functions);
}

void MENU_ResetSlots() {
    FreeAllSlots();
    g_slots.baseContext = nullptr;
    g_slots.changed = false;
    g_slots.forcedName.clear();
    g_slots.cpuFiles.clear();
    g_slots.lastCpuFile.clear();
    g_slots.cpuSwitch = false;
    g_slots.userMenu.clear();
    g_slots.userTool.clear();
    MENU_CreateInternalMenus();
    MENU_InstallCompileHooks();
}

const char *MENU_SkipIcon(const char *label) {
    if (!label)
        return "";
    return label + ICON_PrefixLength(label);
}

bool MENU_LabelsMatch(const char *a, const char *b) {
    a = MENU_SkipIcon(a);
    b = MENU_SkipIcon(b);
    for (;;) {
        while (*a == '&')
            ++a;
        while (*b == '&')
            ++b;
        const bool endA = *a == 0 || *a == ',';
        const bool endB = *b == 0 || *b == ',';
        if (endA || endB)
            return endA && endB;
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
        ++a;
        ++b;
    }
}

QVX_REGISTER_RESET(MENU_ResetSlots, QVX_RESET_WINDOWS)
