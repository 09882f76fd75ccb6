// Menu description files compiled into menu records.
//
// The compiler reads the text straight from the command layer's scan position and keeps its own
// line start and line counter beside it. Pass 1 only counts (records in scratch storage, pool
// bytes, name-area bytes) so that pass 2 fills one zeroed block of exactly that size.
#include "win/menu/compile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/parser.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "script/descfile.h"
#include "win/message.h"

namespace {

constexpr std::uint32_t kConditionTypes = PAR_TYPE_BOOLEAN | PAR_TYPE_INTEGERS;

enum Pending { kPendNone, kPendToolbar, kPendButton, kPendMenu, kPendPopup };
const char *const kPendWords[] = {"", "TOOLBAR", "BUTTON", "MENU", "POPUP"};

struct Level {
    MenuRecord *owner;      // null for the level of an IF branch
    std::int32_t ownerKind; // kept apart: in the counting pass the owner is a scratch record
    const char *help;
};

struct CompilerState {
    MenuCompileHooks hooks;
    int pass = 0;

    // Sizes counted by the current pass.
    int recordCount = 0;
    std::size_t poolOffset = 0;
    std::size_t nameLength = 0;

    // The block of the emitting pass.
    char *block = nullptr;
    MenuRecord *records = nullptr;
    int recordLimit = 0;
    MenuScriptBuffer *script = nullptr;
    char *nameArea = nullptr;
    char *pool = nullptr;
    std::size_t poolSize = 0;
    std::size_t nameSize = 0;
    const char *resultName = nullptr;
    const char *resultSource = nullptr;

    Level stack[MENU_MAX_DEPTH + 1] = {};
    int depth = 0;
    MenuRecord *previous = nullptr;
    MenuRecord *childLink = nullptr;
    int pending = kPendNone;
    std::int32_t blockType = 0;

    bool defaultMod = false;
    bool tearoffMod = false;
    bool enableResult = false; // true: the element is disabled
    std::int32_t widthBits = 0;
    bool addFlag = false;

    int items = 0;
    int toolItems = 0;
    int perMenus = 0;
    int skipElse = 0;
    const char *help = nullptr;

    char source[MENU_SOURCE_MAX + 1] = {};
    char forced[MENU_NAME_MAX + 1] = {};
    bool cpu = false;

    // Position bookkeeping.
    const char *lineStart = nullptr;
    int line = 0;
    int keywordLine = 0;

    // Condition values of the counting pass, reused by the emitting pass.
    std::vector<bool> conditions;
    std::size_t conditionIndex = 0;

    MenuRecord scratch[MENU_MAX_DEPTH + 2] = {};
    MenuRecord scratchOther = {};

    int lastErrorLine = 0;
    char warning[64] = {};
};

CompilerState g_menu;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsLineEnd(const char *p) {
    return *p == 0 || *p == '\n' || (*p == '\r' && (p[1] == '\n' || p[1] == 0));
}

const char *Pos() {
    return CBF_GetScanPosition();
}
void SetPos(const char *p) {
    CBF_SetScanPosition(p);
}
void SkipBlanks() {
    const char *p = Pos();
    while (IsBlank(*p))
        ++p;
    SetPos(p);
}

// Consumes the end of the current line (nothing at the end of the text) and starts the next.
void NextLine() {
    const char *p = Pos();
    while (*p && *p != '\n')
        ++p;
    if (*p == '\n') {
        ++p;
        ++g_menu.line;
    }
    SetPos(p);
    g_menu.lineStart = p;
}

bool AtComment(const char *p) {
    return *p == ';' || (p[0] == '/' && p[1] == '/');
}

[[noreturn]] void ErrorHere(const char *id) {
    CBF_Error(id);
}

void Upper(std::string &s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// Reads one quoted argument; false when optional and the line has ended.
bool ScanQuotedInto(std::string &out, bool optional) {
    SkipBlanks();
    const char *p = Pos();
    out.clear();
    if (optional && IsLineEnd(p))
        return false;
    if (*p != '"') {
        if (*p == 0 && CBF_GetExecuteMode() == 0)
            CBF_StopParse();
        ErrorHere("##cbf_serror");
    }
    const char *start = p++;
    for (;;) {
        if (*p == '"') {
            if (p[1] != '"')
                break;
            ++p;
        } else if (*p == 0 || *p == '\n') {
            if (*p == 0 && CBF_GetExecuteMode() == 0)
                CBF_StopParse();
            SetPos(start);
            ErrorHere("##cbf_serror");
        }
        if (out.size() >= MENU_ARG_BUFFER - 1) {
            SetPos(start);
            CBF_ErrorTooLongSpec();
        }
        out += *p++;
    }
    SetPos(p + 1);
    return true;
}

MenuRecord *Parent(int *level = nullptr) {
    for (int i = g_menu.depth; i >= 1; --i)
        if (g_menu.stack[i].owner) {
            if (level)
                *level = i;
            return g_menu.stack[i].owner;
        }
    return nullptr;
}
std::int32_t ParentKind() {
    int level = 0;
    return Parent(&level) ? g_menu.stack[level].ownerKind : -1;
}

// The common prologue: the end of the line, then (passes 1 and 2) the pending-body check.
// Returns false in pass 0, where handlers stop after reading their arguments.
enum PendingCheck { kCheckAll, kCheckNotPopup, kCheckNone };
bool Prologue(PendingCheck check) {
    MENU_EndOfLine();
    if (g_menu.pass == 0)
        return false;
    if (g_menu.pending != kPendNone &&
        (check == kCheckAll || (check == kCheckNotPopup && g_menu.pending != kPendPopup)))
        MENU_ErrorAtLineStart("##menu_blkop1ex");
    return true;
}

MenuRecord *NewRecord(std::int32_t kind) {
    MenuRecord *r;
    if (g_menu.pass == 2) {
        r = MENU_AllocRecord();
    } else {
        ++g_menu.recordCount;
        r = &g_menu.scratch[g_menu.depth];
        *r = MenuRecord{};
    }
    r->kind = kind;
    MENU_LinkRecord(r);
    return r;
}

const char *Pool(const std::string &s) {
    return MENU_PoolCopy(s.data(), s.size());
}

bool IsStop(const std::string &command) {
    return command.size() == 4 && (command[0] | 0x20) == 's' && (command[1] | 0x20) == 't' &&
           (command[2] | 0x20) == 'o' && (command[3] | 0x20) == 'p';
}

// The block behind a keyword stored as an embedded script command.
const char *EmbeddedScript(const char *text, std::size_t length) {
    std::uint32_t lines = 1;
    for (std::size_t i = 0; i < length; ++i)
        lines += text[i] == '\n';
    std::string stored(MENU_SCRIPT_HEADER + length, '\0');
    stored[0] = MENU_SCRIPT_MARK;
    HOST_PutU32(reinterpret_cast<std::uint8_t *>(&stored[1]), lines);
    HOST_PutU32(reinterpret_cast<std::uint8_t *>(&stored[5]), static_cast<std::uint32_t>(length));
    for (std::size_t i = 0; i < length; ++i)
        stored[MENU_SCRIPT_HEADER + i] = text[i] == '\n' ? '\0' : text[i];
    return Pool(stored);
}

std::string CompleteType(std::string type) {
    if (!type.empty() && type.find(':') == std::string::npos &&
        CBF_GetCurrentDevice() == CBF_DebuggerDevice())
        type = "emu:" + type;
    Upper(type);
    return type;
}

// Conditions are evaluated once per compilation: the emitting pass reuses the counting pass's
// values so that both passes take the same branches and make the same records.
bool Condition() {
    if (g_menu.pass == 2 && g_menu.conditionIndex < g_menu.conditions.size()) {
        // Only read past the expression: functions with effects run once per compilation.
        SkipBlanks();
        PAR_ParseExpression(kConditionTypes, PAR_FLAG_SYNTAX_ONLY);
        g_menu.line += PAR_LinesTaken();
        return g_menu.conditions[g_menu.conditionIndex++];
    }
    const bool value = MENU_ScanCondition() != 0;
    if (g_menu.pass == 1)
        g_menu.conditions.push_back(value);
    return value;
}

// ---- keyword handlers ---------------------------------------------------------------------

int KwMenu(std::intptr_t) {
    std::string type;
    ScanQuotedInto(type, true);
    if (!Prologue(kCheckAll))
        return 1;
    if (Parent())
        MENU_ErrorAtLineStart("##menu_nesterr");
    MenuRecord *r = NewRecord(MENU_KIND_MENU | (g_menu.enableResult ? MENU_FLAG_DISABLED : 0));
    r->text = Pool(CompleteType(type));
    g_menu.enableResult = false;
    g_menu.pending = kPendMenu;
    g_menu.blockType = MENU_KIND_MENU;
    NextLine();
    return 1;
}

int KwToolbar(std::intptr_t) {
    if (!Prologue(kCheckAll))
        return 1;
    if (Parent())
        MENU_ErrorAtLineStart("##menu_nesterr");
    MenuRecord *r = NewRecord(MENU_KIND_TOOLBAR);
    r->text = Pool("");
    g_menu.pending = kPendToolbar;
    g_menu.blockType = MENU_KIND_TOOLBAR;
    NextLine();
    return 1;
}

int KwButtons(std::intptr_t) {
    std::string window;
    ScanQuotedInto(window, true);
    if (!Prologue(kCheckAll))
        return 1;
    if (Parent())
        MENU_ErrorAtLineStart("##menu_nesterr");
    MenuRecord *r = NewRecord(MENU_KIND_BUTTONS);
    r->text = Pool(CompleteType(window));
    g_menu.pending = kPendButton;
    g_menu.blockType = MENU_KIND_BUTTONS;
    NextLine();
    return 1;
}

int KwPopup(std::intptr_t) {
    std::string name;
    ScanQuotedInto(name, false);
    if (!Prologue(kCheckAll))
        return 1;
    if (!Parent())
        MENU_ErrorAtLineStart("##menu_missmenu");
    const std::int32_t pk = ParentKind();
    if (pk != MENU_KIND_MENU && !(pk & 4))
        MENU_ErrorAtLineStart("##menu_invtype1");
    MenuRecord *r = NewRecord(MENU_KIND_POPUP + (g_menu.defaultMod ? 1 : 0) + (g_menu.tearoffMod ? 2 : 0) +
                              (g_menu.enableResult ? MENU_FLAG_DISABLED : 0));
    r->text = Pool(name);
    r->help = g_menu.help;
    g_menu.pending = kPendPopup;
    if (g_menu.depth != 1)
        ++g_menu.items;
    g_menu.defaultMod = g_menu.tearoffMod = g_menu.enableResult = false;
    NextLine();
    return 1;
}

int KwMenuItem(std::intptr_t) {
    std::string name, command;
    ScanQuotedInto(name, false);
    const bool haveCommand = ScanQuotedInto(command, true);
    if (!Prologue(kCheckAll))
        return 1;
    if (!Parent())
        MENU_ErrorAtLineStart("##menu_missmenu");
    const std::int32_t pk = ParentKind();
    if (pk != MENU_KIND_MENU && pk != MENU_KIND_BUTTONS && !(pk & 4))
        MENU_ErrorAtLineStart("##menu_invtype1");
    const std::int32_t kind = (g_menu.defaultMod ? MENU_KIND_ITEM_DEFAULT : MENU_KIND_ITEM) +
                              (g_menu.enableResult ? MENU_FLAG_DISABLED : 0) + g_menu.widthBits;
    const char *stored;
    if (haveCommand) {
        stored = Pool(command);
    } else {
        const char *start = nullptr;
        int first = 0;
        const std::size_t length = MENU_ScanBlock(&start, &first, nullptr);
        stored = EmbeddedScript(start, length);
    }
    MenuRecord *r = NewRecord(kind);
    r->text = Pool(name);
    r->command = stored;
    r->itemId = haveCommand && IsStop(command) ? MENU_ITEM_STOP : 0;
    r->help = g_menu.help;
    ++g_menu.items;
    g_menu.defaultMod = g_menu.enableResult = false;
    g_menu.widthBits = 0;
    NextLine();
    return 1;
}

int KwSeparator(std::intptr_t) {
    if (!Prologue(kCheckAll))
        return 1;
    if (!Parent())
        MENU_ErrorAtLineStart("##menu_missmenu");
    const std::int32_t pk = ParentKind();
    if (g_menu.pass == 2 && pk != MENU_KIND_MENU && pk != MENU_KIND_TOOLBAR && !(pk & 4))
        MENU_ErrorAtLineStart("##menu_invtype2");
    MenuRecord *r = NewRecord(MENU_KIND_SEPARATOR);
    r->help = g_menu.help;
    if (g_menu.blockType == MENU_KIND_MENU)
        ++g_menu.items;
    else if (g_menu.blockType == MENU_KIND_TOOLBAR)
        ++g_menu.toolItems;
    NextLine();
    return 1;
}

int KwToolItem(std::intptr_t) {
    std::string tooltip, image, command;
    ScanQuotedInto(tooltip, false);
    const bool haveImage = ScanQuotedInto(image, true);
    const bool haveCommand = haveImage && ScanQuotedInto(command, true);
    if (!Prologue(kCheckAll))
        return 1;
    if (!Parent())
        MENU_ErrorAtLineStart("##menu_nesterr");
    if (ParentKind() != MENU_KIND_TOOLBAR)
        MENU_ErrorAtLineStart("##menu_invtype3");
    const char *storedImage = nullptr;
    const char *storedCommand = nullptr;
    bool scriptBlock = false;
    auto imageFromBlock = [](const char *start, std::size_t length) {
        // The image keeps the line feed that ends its "[" line.
        return MENU_PoolCopy(start - 1, length + 1);
    };
    if (haveImage)
        storedImage = Pool(image);
    if (haveCommand) {
        storedCommand = Pool(command);
    } else if (haveImage) {
        const char *start = nullptr;
        int first = 0;
        const std::size_t length = MENU_ScanBlock(&start, &first, nullptr);
        storedCommand = EmbeddedScript(start, length);
        scriptBlock = true;
    } else {
        for (int i = 0; i < 2; ++i) {
            const char *start = nullptr;
            int first = 0;
            char kind = 0;
            const std::size_t length = MENU_ScanBlock(&start, &first, &kind);
            if (kind == '[') {
                if (storedImage) {
                    SetPos(start);
                    g_menu.line = first;
                    ErrorHere("##menu_tiprgexp");
                }
                storedImage = imageFromBlock(start, length);
            } else {
                if (scriptBlock) {
                    SetPos(start);
                    g_menu.line = first;
                    ErrorHere("##menu_tibmpexp");
                }
                storedCommand = EmbeddedScript(start, length);
                scriptBlock = true;
            }
        }
    }
    MenuRecord *r = NewRecord(MENU_KIND_ITEM);
    r->text = Pool(tooltip);
    r->image = storedImage;
    r->command = storedCommand;
    r->itemId = haveCommand && IsStop(command) ? MENU_ITEM_STOP : 0;
    r->help = g_menu.help;
    ++g_menu.toolItems;
    g_menu.enableResult = false;
    NextLine();
    return 1;
}

int KwDirective(std::intptr_t code) {
    std::string name;
    const bool haveName = ScanQuotedInto(name, true);
    if (!Prologue(kCheckAll))
        return 1;
    if (!Parent())
        MENU_ErrorAtLineStart("##menu_missmenu");
    MenuRecord *r = NewRecord(MENU_KIND_DIRECTIVE);
    r->itemId = static_cast<std::int32_t>(code);
    r->text = haveName ? Pool(name) : nullptr;
    r->help = g_menu.help;
    NextLine();
    return 1;
}

int KwAddHere(std::intptr_t) {
    if (!Prologue(kCheckAll))
        return 1;
    if (!Parent())
        MENU_ErrorAtLineStart("##menu_missmenu");
    NewRecord(MENU_KIND_DIRECTIVE)->itemId = MENU_DIR_ADDHERE;
    NewRecord(MENU_KIND_DIRECTIVE)->itemId = MENU_DIR_ADDHERE_END;
    NextLine();
    return 1;
}

int KwTranslate(std::intptr_t) {
    std::string from, to;
    ScanQuotedInto(from, false);
    ScanQuotedInto(to, false);
    if (!Prologue(kCheckAll))
        return 1;
    if (!Parent())
        MENU_ErrorAtLineStart("##menu_missmenu");
    MenuRecord *r = NewRecord(MENU_KIND_DIRECTIVE);
    r->itemId = MENU_DIR_TRANSLATE;
    if (!from.empty())
        r->text = Pool(from + std::string(1, '\0') + to);
    NextLine();
    return 1;
}

int KwAdd(std::intptr_t) {
    if (!Prologue(kCheckAll))
        return 1;
    g_menu.addFlag = true;
    NextLine();
    return 1;
}

int KwDefault(std::intptr_t) {
    if (!Prologue(kCheckAll))
        return 1;
    g_menu.defaultMod = true;
    NextLine();
    return 1;
}

int KwTearoff(std::intptr_t) {
    if (!Prologue(kCheckAll))
        return 1;
    g_menu.tearoffMod = true;
    NextLine();
    return 1;
}

int KwHelp(std::intptr_t) {
    std::string name;
    const bool haveName = ScanQuotedInto(name, true);
    if (!Prologue(kCheckAll))
        return 1;
    g_menu.help = haveName ? Pool(name) : nullptr;
    NextLine();
    return 1;
}

int KwName(std::intptr_t) {
    std::string name;
    const char *argument = Pos();
    const bool haveName = ScanQuotedInto(name, true);
    MENU_EndOfLine();
    if (g_menu.pass == 1 && g_menu.addFlag)
        CBF_ErrorInvalidCommand();
    if (g_menu.pass <= 1 && haveName && !MENU_IsValidName(name.c_str())) {
        SetPos(argument);
        SkipBlanks();
        CBF_ErrorInvalidValue();
    }
    if (g_menu.pass == 0)
        return 1;
    if (haveName) {
        Upper(name);
        if (g_menu.pass == 2) {
            char *copy = g_menu.nameArea + g_menu.nameLength;
            std::memcpy(copy, name.c_str(), name.size() + 1);
            if (!g_menu.resultName)
                g_menu.resultName = copy;
        }
        g_menu.nameLength += name.size() + 1;
    }
    NextLine();
    return 1;
}

int KwEnable(std::intptr_t) {
    const bool value = g_menu.pass == 0 ? MENU_ScanCondition() != 0 : Condition();
    if (!Prologue(kCheckAll))
        return 1;
    if (ParentKind() == MENU_KIND_TOOLBAR)
        MENU_ErrorAtLineStart("##menu_invtype1");
    g_menu.enableResult = !value;
    NextLine();
    return 1;
}

CBF_entry g_widthTable[] = {
    {CBF_TYPEVALUEKEYWORD, "SMALLEST", "SMALLEST", "SMALLEST", MENU_FLAG_SMALLEST, nullptr, nullptr,
     "@(=)_MENU_WIDTH"},
    {CBF_TYPEVALUEKEYWORD, "SMALLER", "SMALLER", "SMALLER", MENU_FLAG_SMALLER, nullptr, nullptr,
     "@(=)_MENU_WIDTH"},
    {CBF_TYPEVALUEKEYWORD, "NORMAL", "NORMAL", "NORMAL", 0, nullptr, nullptr, "@(=)_MENU_WIDTH"},
    {CBF_TYPEVALUEKEYWORD, "WIDER", "WIDER", "WIDER", MENU_FLAG_WIDER, nullptr, nullptr, "@(=)_MENU_WIDTH"},
    {CBF_TYPEVALUEKEYWORD, "WIDEST", "WIDEST", "WIDEST", MENU_FLAG_WIDEST, nullptr, nullptr,
     "@(=)_MENU_WIDTH"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int KwWidth(std::intptr_t) {
    SkipBlanks();
    const char *p = Pos();
    std::string word;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
        word += *p++;
    Upper(word);
    CBF_entry *e = word.empty() ? nullptr : CBF_LookupWordWith(g_widthTable, word.c_str(), CBF_DELIM_END);
    if (!e) {
        if (*Pos() == 0 && CBF_GetExecuteMode() == 0)
            CBF_StopParse();
        CBF_ErrorInvalidKeyword();
    }
    SetPos(p);
    if (!Prologue(kCheckAll))
        return 1;
    g_menu.widthBits = static_cast<std::int32_t>(e->next);
    NextLine();
    return 1;
}

void PushLevel(MenuRecord *owner, std::int32_t ownerKind, const char *help) {
    if (g_menu.depth >= MENU_MAX_DEPTH)
        MENU_ErrorAtLineStart("##menu_nestov");
    ++g_menu.depth;
    g_menu.stack[g_menu.depth] = Level{owner, ownerKind, help};
}

int KwOpen(std::intptr_t) {
    SkipBlanks();
    if (AtComment(Pos())) {
        const char *p = Pos();
        while (*p && *p != '\n')
            ++p;
        SetPos(p);
    }
    MENU_EndOfLine();
    if (g_menu.pass == 0)
        return 1;
    if (g_menu.depth >= MENU_MAX_DEPTH)
        MENU_ErrorAtLineStart("##menu_nestov");
    if (g_menu.pending == kPendNone)
        MENU_ErrorAtLineStart("##menu_blkop1nex");
    g_menu.pending = kPendNone;
    MenuRecord *owner = g_menu.previous;
    PushLevel(owner, owner ? owner->kind : 0, g_menu.help);
    g_menu.childLink = owner;
    g_menu.previous = nullptr;
    g_menu.help = nullptr;
    NextLine();
    return 1;
}

int KwClose(std::intptr_t) {
    MENU_EndOfLine();
    if (g_menu.pass == 0)
        return 1;
    if (g_menu.depth == 0)
        MENU_ErrorAtLineStart("##menu_noendr");
    const Level level = g_menu.stack[g_menu.depth--];
    if (level.owner) {
        g_menu.previous = level.owner;
        g_menu.childLink = nullptr;
    }
    g_menu.help = level.help;
    NextLine();
    return 1;
}

int KwComment(std::intptr_t) {
    NextLine();
    return 1;
}

int KwBracket(std::intptr_t closing) {
    MENU_ErrorAtLineStart(closing ? "##menu_blkcl2nex" : "##menu_blkop2nex");
}

bool StartsWithNoCase(const char *p, const char *prefix) {
    for (; *prefix; ++p, ++prefix) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != *prefix)
            return false;
    }
    return true;
}

// A whole word (upper-case pattern) at p, letter case ignored.
bool IsWordAt(const char *p, const char *word) {
    for (; *word; ++p, ++word)
        if ((*p & ~0x20) != *word)
            return false;
    const char c = *p;
    return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
             c == '.');
}

int KwIf(std::intptr_t) {
    if (g_menu.pass == 0) {
        MENU_ScanCondition();
        MENU_EndOfLine();
        return 1;
    }
    if (g_menu.pending != kPendNone)
        MENU_ErrorAtLineStart("##menu_blkop1ex");
    struct Branch {
        const char *start;
        int line;
    };
    bool chosen = false;
    Branch branch{};
    int elsesAfter = 0;
    bool condition = Condition();
    for (;;) {
        MENU_EndOfLine();
        const char *start = nullptr;
        int first = 0;
        MENU_ScanBlock(&start, &first, nullptr);
        if (chosen)
            ++elsesAfter;
        if (!chosen && condition) {
            chosen = true;
            branch = Branch{start, first};
        }
        // The chain goes on only on the line directly after the closing line.
        const char *p = Pos();
        while (*p && *p != '\n')
            ++p;
        if (*p != '\n')
            break;
        const char *q = p + 1;
        while (IsBlank(*q))
            ++q;
        if (!StartsWithNoCase(q, "ELSE"))
            break;
        const char *after = q + 4;
        while (IsBlank(*after))
            ++after;
        const bool elseIf = IsWordAt(after, "IF");
        if (!elseIf && !IsWordAt(q, "ELSE"))
            break;
        NextLine();
        if (elseIf) {
            SetPos(after + 2);
            condition = Condition();
        } else {
            SetPos(q + 4);
            condition = true; // a final ELSE ends the chain with its block
            MENU_EndOfLine();
            MENU_ScanBlock(&start, &first, nullptr);
            if (chosen)
                ++elsesAfter;
            else {
                chosen = true;
                branch = Branch{start, first};
            }
            break;
        }
    }
    if (!chosen) {
        NextLine();
        return 1;
    }
    g_menu.skipElse += elsesAfter;
    SetPos(branch.start);
    g_menu.lineStart = branch.start;
    g_menu.line = branch.line;
    PushLevel(nullptr, 0, nullptr);
    return 1;
}

int KwElse(std::intptr_t elseIf) {
    if (g_menu.pass == 0) {
        SkipBlanks();
        if (elseIf || IsWordAt(Pos(), "IF")) {
            if (!elseIf)
                SetPos(Pos() + 2);
            MENU_ScanCondition();
        }
        MENU_EndOfLine();
        return 1;
    }
    if (g_menu.pending == kPendMenu || g_menu.pending == kPendToolbar || g_menu.pending == kPendButton)
        MENU_ErrorAtLineStart("##menu_blkop1ex");
    if (g_menu.skipElse == 0)
        MENU_ErrorAtLineStart("##menu_invelse");
    --g_menu.skipElse;
    SkipBlanks();
    if (elseIf || IsWordAt(Pos(), "IF")) {
        if (!elseIf)
            SetPos(Pos() + 2);
        Condition();
    }
    MENU_EndOfLine();
    const char *start = nullptr;
    int first = 0;
    MENU_ScanBlock(&start, &first, nullptr);
    NextLine();
    return 1;
}

int KwSubroutine(std::intptr_t) {
    SkipBlanks();
    const char *taken = Pos();
    const char *p = taken;
    while (*p && *p != '\n')
        ++p;
    SetPos(p);
    if (g_menu.pass == 0)
        return 1;
    if (g_menu.pending != kPendNone)
        MENU_ErrorAtLineStart("##menu_blkop1ex");
    if (g_menu.depth > 0)
        MENU_ErrorAtLineStart("##menu_nesterr");
    // The "(" line follows directly; one empty line may come between.
    for (int tries = 0;; ++tries) {
        if (*Pos() == 0)
            ErrorHere("#openmissing");
        NextLine();
        const char *q = Pos();
        while (IsBlank(*q))
            ++q;
        if (*q == '(')
            break;
        if (tries == 0 && IsLineEnd(q) && *q)
            continue;
        SetPos(q);
        ErrorHere("#openmissing");
    }
    const int openLine = g_menu.line;
    const char *openPos = Pos();
    int count = 0;
    const char *end = nullptr;
    for (;;) {
        const char *q = Pos();
        while (IsBlank(*q))
            ++q;
        if (*q == '(')
            ++count;
        else if (*q == ')')
            --count;
        if (count == 0) {
            end = q;
            while (*end && *end != '\n')
                ++end;
            break;
        }
        while (*q && *q != '\n')
            ++q;
        if (*q == 0) {
            SetPos(openPos);
            g_menu.line = openLine;
            ErrorHere("#closemissing");
        }
        SetPos(q);
        NextLine();
    }
    SetPos(end);
    if (g_menu.pass == 2) {
        MenuScriptBuffer *sb = g_menu.script;
        const std::size_t length = static_cast<std::size_t>(end - taken);
        const std::size_t need = sb->length + length + 11 + 1;
        if (need > sb->capacity) {
            char *grown = static_cast<char *>(HOST_Realloc(sb->text, need));
            if (!grown)
                ErrorHere("!!Out of memory");
            sb->text = grown;
            sb->capacity = static_cast<std::uint32_t>(need);
        }
        char *out = sb->text + sb->length;
        std::memcpy(out, "SUBROUTINE ", 11);
        for (std::size_t i = 0; i < length; ++i) {
            out[11 + i] = taken[i] == '\n' ? '\0' : taken[i];
            sb->lines += taken[i] == '\n';
        }
        out[11 + length] = '\0';
        ++sb->lines;
        sb->length += static_cast<std::uint32_t>(length + 12);
    }
    NextLine();
    return 1;
}

int KwPerMenu(std::intptr_t value) {
    if (g_menu.hooks.perMenu)
        return g_menu.hooks.perMenu(value);
    CBF_ErrorNotImplemented();
}

int KwWait(std::intptr_t value) {
    if (g_menu.hooks.wait)
        return g_menu.hooks.wait(value);
    CBF_ErrorNotImplemented();
}

#define KW(word, handler, value, help)                                                                       \
    { CBF_TYPECOMMAND, word, word, word, value, handler, nullptr, help }
#define PUNCT(word, handler, value)                                                                          \
    { CBF_TYPEPUNCTUATION, word, word, word, value, handler, nullptr, nullptr }

CBF_entry g_keywords[] = {
    {CBF_TYPEOK, "_ok_", "_ok_", "[ok]", 0, nullptr, nullptr, nullptr},
    KW("MENU", KwMenu, 0, "@(=)_MENU_MENU"),
    KW("MENUITEM", KwMenuItem, 0, "@(=)_MENU_MENUITEM"),
    KW("POPUP", KwPopup, 0, "@(=)_MENU_POPUP"),
    KW("SEPARATOR", KwSeparator, 0, "@(=)_MENU_SEPARATOR"),
    KW("TOOLBAR", KwToolbar, 0, "@(=)_MENU_TOOLBAR"),
    KW("TOOLITEM", KwToolItem, 0, "@(=)_MENU_TOOLITEM"),
    KW("BUTTONS", KwButtons, 0, "@(=)_MENU_BUTTONS"),
    KW("REPLACE", KwDirective, MENU_DIR_REPLACE, "@(=)_MENU_REPLACE"),
    KW("ADDHERE", KwAddHere, 0, "@(=)_MENU_ADDHERE"),
    KW("DELETE", KwDirective, MENU_DIR_DELETE, "@(=)_MENU_DELETE"),
    KW("BEFORE", KwDirective, MENU_DIR_BEFORE, "@(=)_MENU_BEFORE"),
    KW("AFTER", KwDirective, MENU_DIR_AFTER, "@(=)_MENU_AFTER"),
    KW("ADD", KwAdd, 0, "@(=)_MENU_ADD"),
    KW("DEFAULT", KwDefault, 0, "@(=)_MENU_DEFAULT"),
    KW("TEAROFF", KwTearoff, 0, "@(=)_MENU_TEAROFF"),
    KW("HELP", KwHelp, 0, "@(=)_MENU_HELP"),
    KW("TRANSLATE", KwTranslate, 0, "@(=)_MENU_TRANSLATE"),
    KW("NAME", KwName, 0, "@(=)_MENU_NAME"),
    KW("ENABLE", KwEnable, 0, "@(=)_MENU_ENABLE"),
    {CBF_TYPECOMMAND, "WIDTH", "WIDTH", "WIDTH", CBF_TableRef(g_widthTable), KwWidth, nullptr,
     "@(=)_MENU_WIDTH"},
    KW("IF", KwIf, 0, "@(=)_MENU_IF"),
    KW("ELSE", KwElse, 0, "@(=)_MENU_ELSE"),
    KW("ELSEIF", KwElse, 1, "@(=)_MENU_ELSE"),
    KW("WAIT", KwWait, 0, nullptr),
    KW("PERMENU", KwPerMenu, 0, "@(=)_MENU_PER"),
    KW("SUBROUTINE", KwSubroutine, 0, "@(=)_MENU_SUBROUTINE"),
    PUNCT("(", KwOpen, 0),
    PUNCT("(&", KwOpen, 0),
    PUNCT("(&+", KwOpen, 0),
    PUNCT("(&-", KwOpen, 1),
    PUNCT(")", KwClose, 0),
    PUNCT("//", KwComment, 0),
    PUNCT(";", KwComment, 0),
    PUNCT("[", KwBracket, 0),
    PUNCT("]", KwBracket, 1),
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

#undef KW
#undef PUNCT

// Reads the keyword at the scan position and runs its handler.
void RunKeyword() {
    const char *p = Pos();
    std::string word;
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
        while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')
            word += *p++;
        Upper(word);
    } else if (*p == '(') {
        word += *p++;
        if (*p == '&') {
            word += *p++;
            if (*p == '+' || *p == '-')
                word += *p++;
        }
    } else if (p[0] == '/' && p[1] == '/') {
        word = "//";
        p += 2;
    } else if (*p) {
        word += *p++;
    }
    CBF_entry *e = CBF_LookupWordWith(g_keywords, word.c_str(), CBF_DELIM_END);
    if (!e || !e->handler || CBF_EntryType(e) == CBF_TYPEOK)
        CBF_ErrorInvalidCommand();
    CBF_SetCurrentEntry(e);
    SetPos(p);
    e->handler(e->next);
}

void ClearPassState() {
    CompilerState &s = g_menu;
    s.recordCount = 0;
    s.poolOffset = 0;
    s.nameLength = 0;
    s.depth = 0;
    s.previous = s.childLink = nullptr;
    s.pending = kPendNone;
    s.blockType = 0;
    s.defaultMod = s.tearoffMod = s.enableResult = false;
    s.widthBits = 0;
    s.items = s.toolItems = s.skipElse = 0;
    s.help = nullptr;
    s.resultName = nullptr;
    s.conditionIndex = 0;
}

// Frees the block of a failed compilation, whose end record may not be written yet.
void FreeBlock() {
    if (g_menu.block) {
        HOST_Free(g_menu.script->text);
        HOST_Free(g_menu.block);
        g_menu.block = nullptr;
    }
    g_menu.records = nullptr;
    g_menu.script = nullptr;
    g_menu.pool = nullptr;
    g_menu.nameArea = nullptr;
}

struct CompileState {
    const char *start;
    MenuCompileResult result;
};

void RunPasses(void *argument) {
    auto *cs = static_cast<CompileState *>(argument);
    CompilerState &s = g_menu;
    s.pass = 1;
    s.perMenus = 0;
    s.conditions.clear();
    s.line = 0;
    s.lineStart = cs->start;
    SetPos(cs->start);
    MENU_ParseFile(s.source, s.forced);
    const int records = s.recordCount;
    const std::size_t poolBytes = s.poolOffset;
    const std::size_t nameBytes = s.nameLength;
    if (records == 0 && poolBytes == 0)
        return;
    const std::size_t recordBytes = (static_cast<std::size_t>(records) + 1) * sizeof(MenuRecord);
    const std::size_t size = recordBytes + sizeof(MenuScriptBuffer) + nameBytes + 1 + poolBytes + 1;
    s.block = static_cast<char *>(HOST_MallocOrFail(size));
    std::memset(s.block, 0, size);
    s.records = reinterpret_cast<MenuRecord *>(s.block);
    s.recordLimit = records;
    s.script = reinterpret_cast<MenuScriptBuffer *>(s.block + recordBytes);
    s.nameArea = s.block + recordBytes + sizeof(MenuScriptBuffer);
    s.nameSize = nameBytes;
    s.pool = s.nameArea + nameBytes + 1;
    s.poolSize = poolBytes;
    s.pass = 2;
    s.perMenus = 0;
    s.line = 0;
    s.lineStart = cs->start;
    SetPos(cs->start);
    MENU_ParseFile(s.source, s.forced);
    MenuRecord *end = &s.records[s.recordCount];
    *end = MenuRecord{};
    cs->result.first = s.records;
    cs->result.end = end;
    cs->result.scriptBuffer = s.script;
    cs->result.sourceName = s.resultSource;
    cs->result.name = s.resultName;
    cs->result.hasRecords = s.recordCount > 0;
}

} // namespace

bool MENU_Compile(const char *sourceName, bool cpuMenu, const char *forcedName) {
    CompilerState &s = g_menu;
    std::snprintf(s.source, sizeof s.source, "%s", sourceName ? sourceName : "");
    std::snprintf(s.forced, sizeof s.forced, "%s", forcedName ? forcedName : "");
    if (cpuMenu && s.source[0] && s.hooks.setLastCpuMenuFile)
        s.hooks.setLastCpuMenuFile(s.source);
    if (s.hooks.clearPerMenuTable)
        s.hooks.clearPerMenuTable();
    s.addFlag = false;
    s.cpu = cpuMenu;
    s.lastErrorLine = 0;
    s.block = nullptr;
    s.resultSource = nullptr;
    WIN_SetBusy();
    CompileState cs{CBF_GetScanPosition(), MenuCompileResult{}};
    cs.result.cpu = cpuMenu;
    const bool ok = CBF_CallWithErrorTrap(RunPasses, &cs);
    s.pass = 0;
    if (!ok) {
        s.lastErrorLine = s.line + 1;
        // The message names only the error: say where it is (texts that are no file have names in
        // parentheses).
        if (s.source[0] && s.source[0] != '(') {
            char where[sizeof s.source + 64];
            const int n = std::snprintf(where, sizeof where, "Menu not compiled: error at line %d of %s",
                                        s.lastErrorLine, s.source);
            AREA_WriteErrorLine(0, where, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof where} - 1)));
        }
        FreeBlock();
        KEL_CountContentError();
        return false;
    }
    cs.result.ok = true;
    s.block = nullptr;
    if (s.hooks.install)
        s.hooks.install(&cs.result);
    else if (cs.result.first)
        MENU_FreeCompiled(cs.result.first);
    return true;
}

void MENU_ParseFile(const char *sourceName, const char *forcedName) {
    CompilerState &s = g_menu;
    ClearPassState();
    const std::size_t sourceLength = std::strlen(sourceName ? sourceName : "");
    const std::size_t forcedLength = forcedName ? std::strlen(forcedName) : 0;
    if (s.pass == 2) {
        std::memcpy(s.nameArea, sourceName, sourceLength + 1);
        s.resultSource = s.nameArea;
        if (forcedLength) {
            // Stored like a NAME keyword's text, so that both compare alike.
            std::string forced(forcedName);
            Upper(forced);
            std::memcpy(s.nameArea + sourceLength + 1, forced.c_str(), forcedLength + 1);
            s.resultName = s.nameArea + sourceLength + 1;
        }
    }
    s.nameLength = sourceLength + 1 + (forcedLength ? forcedLength + 1 : 0);
    s.lineStart = Pos();
    for (;;) {
        const char *p = Pos();
        if (!*p)
            break;
        if (s.hooks.sourceIsWaiting && s.hooks.sourceIsWaiting(s.source))
            break;
        CBF_ResetArgumentList();
        s.lineStart = p;
        while (IsBlank(*p))
            ++p;
        SetPos(p);
        if (IsLineEnd(p) || AtComment(p)) {
            NextLine();
            continue;
        }
        s.keywordLine = s.line;
        RunKeyword();
        WIN_PollDisplay();
        if (s.blockType == MENU_KIND_MENU && s.items >= MENU_MAX_ITEMS) {
            s.line = s.keywordLine;
            CBF_Error("!#The number of menu items or pop-up menus exceeds the limit (%d)!",
                      {std::to_string(MENU_MAX_ITEMS)});
        }
        if (s.blockType == MENU_KIND_TOOLBAR && s.toolItems >= MENU_MAX_TOOLITEMS) {
            s.line = s.keywordLine;
            CBF_Error("!#The number of tool items exceeds the limit (%d)!",
                      {std::to_string(MENU_MAX_TOOLITEMS)});
        }
    }
    if (s.pending != kPendNone && s.pass == 2) {
        std::snprintf(s.warning, sizeof s.warning, "!#%s body (...) is missing!", kPendWords[s.pending]);
        CBF_Warning(s.warning);
    }
    if (s.depth > 0)
        CBF_Error("#closemissing");
}

bool MENU_CheckLine() {
    CompilerState &s = g_menu;
    s.pass = 0;
    s.previous = s.childLink = nullptr;
    SkipBlanks();
    s.lineStart = Pos();
    const char *p = Pos();
    if (IsLineEnd(p) || AtComment(p))
        return true;
    return CBF_CallWithErrorTrap([](void *) { RunKeyword(); }, nullptr);
}

std::size_t MENU_ScanBlock(const char **textStart, int *firstLine, char *bracketKind) {
    CompilerState &s = g_menu;
    SkipBlanks();
    if (!IsLineEnd(Pos()))
        ErrorHere("##menu_blkbraex");
    if (!*Pos())
        ErrorHere("#openmissing");
    NextLine();
    SkipBlanks();
    const char *p = Pos();
    char open;
    if (*p == '(') {
        open = '(';
        ++p;
        if (*p == '&') {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
        }
    } else if (*p == '[') {
        if (!bracketKind)
            MENU_ErrorAtLineStart("##menu_blkop2nex");
        open = '[';
        ++p;
    } else {
        ErrorHere("#openmissing");
    }
    const char close = open == '(' ? ')' : ']';
    while (IsBlank(*p))
        ++p;
    if (AtComment(p))
        while (*p && *p != '\n')
            ++p;
    SetPos(p);
    if (*p == 0)
        ErrorHere("#closemissing");
    if (!IsLineEnd(p))
        ErrorHere("##cbf_nomorearg");
    const char *openLine = s.lineStart;
    const int openLineNumber = s.line;
    NextLine();
    const char *start = Pos();
    const int first = s.line;
    int count = 1;
    for (;;) {
        const char *q = Pos();
        if (!*q) {
            SetPos(openLine);
            s.lineStart = openLine;
            s.line = openLineNumber;
            ErrorHere(open == '(' ? "##menu_blkcl1mis" : "##menu_blkcl2mis");
        }
        while (IsBlank(*q))
            ++q;
        if (*q == open)
            ++count;
        else if (*q == close)
            --count;
        while (*q && *q != '\n')
            ++q;
        if (count == 0) {
            SetPos(q);
            break;
        }
        SetPos(q);
        NextLine();
    }
    if (textStart)
        *textStart = start;
    if (firstLine)
        *firstLine = first;
    if (bracketKind)
        *bracketKind = open;
    return static_cast<std::size_t>(Pos() - start);
}

void MENU_EndOfLine() {
    SkipBlanks();
    const char *p = Pos();
    if (*p == '\r' && (p[1] == '\n' || p[1] == 0))
        SetPos(++p);
    if (*p && *p != '\n')
        ErrorHere("##cbf_nomorearg");
}

void MENU_ScanQuoted(char *out) {
    std::string text;
    ScanQuotedInto(text, false);
    std::memcpy(out, text.c_str(), text.size() + 1);
}

bool MENU_ScanOptionalQuoted(const char *, char *out) {
    std::string text;
    const bool given = ScanQuotedInto(text, true);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return given;
}

std::int64_t MENU_ScanCondition() {
    SkipBlanks();
    PAR_ParseExpression(kConditionTypes, 0);
    g_menu.line += PAR_LinesTaken();
    const NumBigInt &value = PAR_Result().value.i;
    const unsigned words = value.length ? value.length / 8 : 1;
    for (unsigned i = 0; i < words; ++i)
        if (NUM_BigWord(&value, i) != 0)
            return 1;
    return 0;
}

bool MENU_IsValidName(const char *text) {
    std::size_t n = std::strlen(text);
    if (n > MENU_NAME_MAX)
        return false;
    for (const char *prefix : {"USER.", "TASK.", "EXT."}) {
        const std::size_t k = std::strlen(prefix);
        if (n >= k && StartsWithNoCase(text, prefix)) {
            text += k;
            n -= k;
            break;
        }
    }
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (n == 0 || !letter(text[0]))
        return false;
    for (std::size_t i = 1; i < n; ++i)
        if (!letter(text[i]) && !(text[i] >= '0' && text[i] <= '9') && text[i] != '_')
            return false;
    return true;
}

void MENU_CountItems(int n) {
    g_menu.items += n;
}

void MENU_FreeCompiled(MenuRecord *block) {
    if (!block)
        return;
    MenuRecord *r = block;
    while (r->kind != MENU_KIND_END)
        ++r;
    auto *sb = reinterpret_cast<MenuScriptBuffer *>(r + 1);
    HOST_Free(sb->text);
    HOST_Free(block);
}

CBF_entry *MENU_KeywordTable() {
    return g_keywords;
}

int MENU_CompilePass() {
    return g_menu.pass;
}

bool MENU_TakeEnableResult() {
    const bool disabled = g_menu.enableResult;
    g_menu.enableResult = false;
    return disabled;
}

MenuRecord *MENU_AllocRecord() {
    CompilerState &s = g_menu;
    if (s.pass != 2) {
        ++s.recordCount;
        s.scratchOther = MenuRecord{};
        return &s.scratchOther;
    }
    if (s.recordCount >= s.recordLimit)
        ErrorHere("!#The menu changed between the compiler passes!");
    MenuRecord *r = &s.records[s.recordCount++];
    *r = MenuRecord{};
    return r;
}

void MENU_LinkRecord(MenuRecord *record) {
    CompilerState &s = g_menu;
    if (s.previous)
        s.previous->next = record;
    if (s.childLink) {
        s.childLink->child = record;
        s.childLink = nullptr;
    }
    s.previous = record;
}

char *MENU_PoolCopy(const char *text, std::size_t n) {
    CompilerState &s = g_menu;
    char *copy = nullptr;
    if (s.pass == 2) {
        if (s.poolOffset + n + 1 > s.poolSize)
            ErrorHere("!#The menu changed between the compiler passes!");
        copy = s.pool + s.poolOffset;
        std::memcpy(copy, text, n);
        copy[n] = '\0';
    }
    s.poolOffset += n + 1;
    return copy;
}

int MENU_PerMenuCount() {
    return g_menu.perMenus;
}
void MENU_IncrementPerMenuCount() {
    ++g_menu.perMenus;
}
const char *MENU_CurrentSourceName() {
    return g_menu.source;
}
bool MENU_CompilingCpuMenu() {
    return g_menu.cpu;
}
const char *MENU_CurrentLineStart() {
    return g_menu.lineStart;
}
void MENU_ErrorAtLineStart(const char *identifier) {
    if (g_menu.lineStart)
        CBF_SetScanPosition(g_menu.lineStart);
    CBF_Error(identifier);
}
void MENU_SetCompileHooks(const MenuCompileHooks &hooks) {
    g_menu.hooks = hooks;
}
const MenuCompileHooks &MENU_GetCompileHooks() {
    return g_menu.hooks;
}
int MENU_LastErrorLine() {
    return g_menu.lastErrorLine;
}
bool MENU_AddFlag() {
    return g_menu.addFlag;
}
void MENU_ResetCompiler() {
    // The hooks belong to the modules that installed them at start-up.
    const MenuCompileHooks hooks = g_menu.hooks;
    FreeBlock();
    g_menu = CompilerState{};
    g_menu.hooks = hooks;
}

QVX_REGISTER_RESET(MENU_ResetCompiler, QVX_RESET_WINDOWS)
