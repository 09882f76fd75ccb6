#include "script/dialogs/scriptdialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "emu/services.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/descfile.h"
#include "script/loader.h"
#include "script/pbreak.h"
#include "script/stack.h"
#include "win/input/cmdline.h"
#include "win/message.h"
#include "win/window.h"

namespace {

// Layout cursor start values: half columns and quarter lines.
inline constexpr int kStartWidth = 22;
inline constexpr int kStartHeight = 4;
inline constexpr std::size_t kEditSize = 256;
inline constexpr std::size_t kDynTextSize = 256;
inline constexpr std::size_t kStaticSize = 384;
inline constexpr std::size_t kInfoTextSize = 2048;
inline constexpr std::size_t kMEditSize = 4096;
inline constexpr std::int64_t kTicksPerMs = 12800000;

// What an item keyword makes.
enum Family {
    kButton,
    kCheckBox,
    kChooseBox,
    kEdit,
    kMEdit,
    kHiddenEdit,
    kPullDown,
    kDynPullDown,
    kCombo,
    kDynCombo,
    kListBox,
    kMListBox,
    kText,
    kDynText,
    kStatic,
    kInfoText,
    kBar,
    kBox,
    kLine,
    kVLine,
};

struct ItemKeyword {
    const char *keyword;
    int kind;
    Family family;
};

const ItemKeyword kItems[] = {
    {"BUTTON", WIN_ITEM_SCRIPT_BUTTON, kButton},
    {"DEFBUTTON", WIN_ITEM_DEFBUTTON, kButton},
    {"TEXTBUTTON", WIN_ITEM_TEXTBUTTON, kButton},
    {"TREEBUTTON", WIN_ITEM_TREEBUTTON, kButton},
    {"CHECKBOX", WIN_ITEM_SCRIPT_CHECKBOX, kCheckBox},
    {"CHOOSEBOX", WIN_ITEM_SCRIPT_CHOOSEBOX, kChooseBox},
    {"EDIT", WIN_ITEM_SCRIPT_EDIT, kEdit},
    {"DEFEDIT", WIN_ITEM_DEFEDIT, kEdit},
    {"HOTEDIT", WIN_ITEM_HOTEDIT, kEdit},
    {"DEFHOTEDIT", WIN_ITEM_DEFHOTEDIT, kEdit},
    {"LEDIT", WIN_ITEM_LEDIT, kEdit},
    {"HIDDENEDIT", WIN_ITEM_HIDDENEDIT, kHiddenEdit},
    {"MEDIT", WIN_ITEM_MEDIT, kMEdit},
    {"DEFMEDIT", WIN_ITEM_DEFMEDIT, kMEdit},
    {"PULLDOWN", WIN_ITEM_PULLDOWN, kPullDown},
    {"DYNPULLDOWN", WIN_ITEM_DYNPULLDOWN, kDynPullDown},
    {"COMBOBOX", WIN_ITEM_COMBOBOX, kCombo},
    {"DEFCOMBOBOX", WIN_ITEM_DEFCOMBOBOX, kCombo},
    {"HOTCOMBOBOX", WIN_ITEM_HOTCOMBOBOX, kCombo},
    {"DEFHOTCOMBOBOX", WIN_ITEM_DEFHOTCOMBOBOX, kCombo},
    {"DYNCOMBOBOX", WIN_ITEM_DYNCOMBOBOX, kDynCombo},
    {"DYNDEFCOMBOBOX", WIN_ITEM_DYNDEFCOMBOBOX, kDynCombo},
    {"DYNHOTCOMBOBOX", WIN_ITEM_DYNHOTCOMBOBOX, kDynCombo},
    {"DYNDEFHOTCOMBOBOX", WIN_ITEM_DYNDEFHOTCOMBOBOX, kDynCombo},
    {"LISTBOX", WIN_ITEM_LISTBOX, kListBox},
    {"DLISTBOX", WIN_ITEM_DLISTBOX, kListBox},
    {"MLISTBOX", WIN_ITEM_MLISTBOX, kMListBox},
    {"TEXT", WIN_ITEM_SCRIPT_TEXT, kText},
    {"DYNTEXT", WIN_ITEM_SCRIPT_TEXT, kDynText},
    {"LTEXT", WIN_ITEM_LTEXT, kText},
    {"DYNLTEXT", WIN_ITEM_LTEXT, kDynText},
    {"STATIC", WIN_ITEM_STATIC, kStatic},
    {"DYNAMIC", WIN_ITEM_DYNAMIC, kStatic},
    {"INFOTEXT", WIN_ITEM_INFOTEXT, kInfoText},
    {"BAR", WIN_ITEM_BAR, kBar},
    {"BOX", WIN_ITEM_FRAME, kBox},
    {"LINE", WIN_ITEM_LINE, kLine},
    {"VLINE", WIN_ITEM_LINE, kVLine},
};

struct BuildState {
    int pass = 0; // 1 measure, 2 build
    // Layout cursor.
    int x = 0, y = 0, width = kStartWidth, height = kStartHeight;
    int itemCount = 0;
    std::size_t arenaUsed = 0;
    const char *help = nullptr;
    bool hasLabel = false;
    std::string label;
    int brackets = 0;
    // The content, the current line and its copy (the argument scanners end at its end).
    const char *text = nullptr;
    const char *lineStart = nullptr;
    const char *lineEnd = nullptr;
    int line = 0; // 0-based line of lineStart
    std::string lineCopy;
    ScriptDialog *dialog = nullptr;
    // Properties collected by the build pass.
    std::string header, name, icon;
    bool headerGiven = false;
    std::string initAction, updateAction, closeAction;
    bool initSeen = false;
    std::uint32_t updatePeriod = DLG_DEFAULT_PERIOD_MS;
    std::string subroutines;
    std::uint32_t subroutineLines = 0;
};

struct DialogState {
    std::vector<std::unique_ptr<ScriptDialog>> dialogs;
    DlgReferences refs;
    BuildState build;
    int errorLine = 0;
};
DialogState g_dlg;

BuildState &B() {
    return g_dlg.build;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// ---- lines ----

const char *LineEndOf(const char *p) {
    while (*p && *p != '\n')
        ++p;
    return p;
}

// The end of the line's text before a ";" or "//" comment outside quotes.
std::size_t UncommentedLength(const char *p, std::size_t length) {
    bool quoted = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = p[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ';' || (c == '/' && i + 1 < length && p[i + 1] == '/')))
            return i;
    }
    return length;
}

// Makes the line at lineStart the one the argument scanners read, from offset on.
void EnterLine(const char *start, std::size_t offset) {
    BuildState &b = B();
    b.lineStart = start;
    b.lineEnd = LineEndOf(start);
    const std::size_t length = static_cast<std::size_t>(b.lineEnd - start);
    b.lineCopy.assign(start, UncommentedLength(start, length));
    CBF_SetScanPosition(b.lineCopy.c_str() + std::min(offset, b.lineCopy.size()));
}

const char *SkipBlanks() {
    const char *p = CBF_GetScanPosition();
    while (IsBlank(*p))
        ++p;
    CBF_SetScanPosition(p);
    return p;
}

bool AtLineEnd() {
    return *SkipBlanks() == 0;
}

// After its arguments a keyword accepts only blanks and a comment.
void EndOfLine() {
    if (!AtLineEnd())
        CBF_Error("##cbf_nomorearg");
}

// Moves past the current line.
void NextLine() {
    BuildState &b = B();
    const char *p = b.lineEnd;
    if (*p == '\n') {
        ++p;
        ++b.line;
    }
    b.lineStart = b.lineEnd = p;
    b.lineCopy.clear();
    CBF_SetScanPosition(p);
}

// ---- arguments ----

// A text argument: a string expression of at most max characters.
std::string ScanText(std::size_t max) {
    const char *start = SkipBlanks();
    CBF_ScanExpressionArgument(PAR_TYPE_STRING);
    std::string text = PAR_Result().value.s;
    if (text.size() > max) {
        CBF_SetScanPosition(start);
        CBF_ErrorValueTooLarge();
    }
    return text;
}

// Consumes a comma that separates arguments; true when one was there.
bool SkipSeparator() {
    const char *p = SkipBlanks();
    if (*p != ',')
        return false;
    CBF_SetScanPosition(p + 1);
    SkipBlanks();
    return true;
}

// An optional coordinate: integers count columns (or lines) and are scaled, fractions are rounded
// to the nearest step. False when the argument is left out (empty or a bare comma).
bool ScanCoordinate(int scale, int *out) {
    const char *p = SkipBlanks();
    if (*p == 0)
        return false;
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
        return false;
    }
    const std::uint32_t type = CBF_ScanExpressionArgument(PAR_TYPE_INTEGERS | PAR_TYPE_FLOAT);
    const ParResult &r = PAR_Result();
    double value;
    if (type == PAR_TYPE_FLOAT) {
        value = std::round(NUM_FloatToDouble(r.value.f) * scale);
    } else {
        const auto v = static_cast<std::int64_t>(NUM_BigWord(&r.value.i, 0));
        value = static_cast<double>(v) * scale;
    }
    // Far beyond any screen: keeps the item coordinates inside their 30-bit fields.
    value = std::clamp(value, -100000.0, 100000.0);
    *out = static_cast<int>(value);
    // The expression scanner has taken the comma behind the value.
    SkipBlanks();
    return true;
}

std::int64_t ScanInteger() {
    SkipBlanks();
    CBF_ScanExpressionArgument(PAR_TYPE_INTEGERS);
    const std::int64_t v = static_cast<std::int64_t>(NUM_BigWord(&PAR_Result().value.i, 0));
    SkipBlanks();
    return v;
}

// ---- the text arena ----

// Room for size bytes in the item arena: counted in the measure pass, handed out in the build pass.
char *Alloc(std::size_t size) {
    BuildState &b = B();
    const std::size_t aligned = (size + 7) & ~static_cast<std::size_t>(7);
    char *p = nullptr;
    if (b.pass == 2) {
        if (b.arenaUsed + aligned > b.dialog->arenaSize)
            HOST_OutOfMemory(); // both passes count alike; a mismatch is a defect, never an overrun
        p = b.dialog->arena.get() + b.arenaUsed;
        std::memset(p, 0, aligned);
    }
    b.arenaUsed += aligned;
    return p;
}

char *AllocText(const std::string &text, std::size_t capacity) {
    char *p = Alloc(std::max(capacity, text.size()) + 1);
    if (p)
        std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// ---- blocks ----

bool LineOpensBlock(const char *p) {
    while (IsBlank(*p))
        ++p;
    return *p == '(';
}
bool LineClosesBlock(const char *p) {
    while (IsBlank(*p))
        ++p;
    return *p == ')';
}

// The block on the lines after the current one as a block action; the current line becomes its
// closing line.
std::string ReadBlock() {
    BuildState &b = B();
    const int keywordLine = b.line;
    const char *p = b.lineEnd;
    int line = b.line;
    auto advance = [&]() {
        p = LineEndOf(p);
        if (*p == '\n') {
            ++p;
            ++line;
        }
    };
    advance();
    // Blank lines may stand between the keyword and its block.
    for (;;) {
        const char *q = p;
        while (IsBlank(*q))
            ++q;
        if (*q == '\n') {
            advance();
            continue;
        }
        break;
    }
    if (!*p || !LineOpensBlock(p)) {
        b.line = *p ? line : keywordLine;
        CBF_Error("#openmissing");
    }
    std::string lines;
    std::uint32_t count = 0;
    int depth = 0;
    for (;;) {
        if (!*p) {
            b.line = keywordLine;
            CBF_Error("#closemissing");
        }
        const char *end = LineEndOf(p);
        if (LineOpensBlock(p))
            ++depth;
        else if (LineClosesBlock(p))
            --depth;
        std::string text(p, end);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        lines.append(text);
        lines.push_back('\0');
        ++count;
        if (depth == 0) {
            b.line = line;
            b.lineStart = p;
            b.lineEnd = end;
            break;
        }
        advance();
    }
    std::string action(DLG_BLOCK_HEADER, '\0');
    action[0] = DLG_BLOCK_MARK;
    const auto length = static_cast<std::uint32_t>(lines.size());
    std::memcpy(&action[1], &count, 4);
    std::memcpy(&action[5], &length, 4);
    return action + lines;
}

// The command of an item or a property: a quoted command on the line, or a block below it.
std::string ScanAction(bool allowBlock = true) {
    if (!AtLineEnd()) {
        std::string command = ScanText(DLG_TEXT_ARG_MAX);
        EndOfLine();
        return command;
    }
    if (!allowBlock)
        return std::string();
    return ReadBlock();
}

// ---- value providers ----

ScriptDialogItemState *State(WinDialogItem *item) {
    return static_cast<ScriptDialogItemState *>(item->variable);
}

int CopyOut(const char *text, char *buffer) {
    const std::size_t n = text ? std::min(std::strlen(text), WIN_ITEM_TEXT_MAX - 1) : 0;
    if (n)
        std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

void Store(char *buffer, std::size_t capacity, const char *text) {
    if (!buffer)
        return;
    const std::size_t n = std::min(std::strlen(text), capacity);
    std::memmove(buffer, text, n);
    buffer[n] = 0;
}

void Run(ScriptDialogItemState *s, const char *value) {
    DLG_RunItemCommand(s->dialog, s->action, value, false);
}

int ButtonProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    const int st = s->on | (s->disabled ? 2 : 0);
    if (!text) {
        if (!buffer)
            return st;
        if (state)
            *state = static_cast<char>(st);
        buffer[0] = 0;
        return 0;
    }
    Run(s, DLG_IsBlockAction(s->action) ? (s->on ? "ON" : "OFF") : nullptr);
    return 0;
}

int CheckBoxProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    if (!text)
        return ButtonProvider(item, buffer, state, text);
    ScriptDialogItemState *s = State(item);
    s->on ^= 1;
    Run(s, s->on ? "ON" : "OFF");
    return 0;
}

int ChooseBoxProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    if (!text)
        return ButtonProvider(item, buffer, state, text);
    ScriptDialogItemState *s = State(item);
    DLG_SelectChooseBox(s->dialog, s);
    Run(s, nullptr);
    return 0;
}

// Texts of edit fields, lists and output texts: the value buffer; the state as the kind reports it.
int ValueQuery(ScriptDialogItemState *s, char *buffer, char *state, int st) {
    if (!buffer)
        return st;
    if (state)
        *state = static_cast<char>(st);
    return CopyOut(s->value, buffer);
}

int EditProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    if (!text)
        return ValueQuery(s, buffer, state, s->disabled & 3);
    Store(s->value, s->valueSize, text);
    Run(s, s->value);
    return 0;
}

int HiddenEditProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    if (!text)
        return ValueQuery(s, buffer, state, s->disabled ? 2 : 0);
    Store(s->value, s->valueSize, text);
    Run(s, s->value);
    return 0;
}

int PullDownProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    if (!text)
        return ValueQuery(s, buffer, state, s->disabled & 3);
    if (text[0] != 1)
        Store(s->value, DLG_VALUE_SIZE, text);
    Run(s, s->value);
    return 0;
}

int ComboProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    if (!text)
        return ValueQuery(s, buffer, state, s->disabled & 3);
    if (text[0] != 1) {
        if (std::strlen(text) > DLG_VALUE_SIZE) {
            HOST_ErrorText("#cbf_linetoolong");
            return 0;
        }
        Store(s->value, DLG_VALUE_SIZE, text);
    }
    Run(s, s->value);
    return 0;
}

// List boxes: a selection is stored; a value beginning with a comma (a double click or Enter) runs
// the command with the stored selection. The double-click list box takes a whole new list.
int ListBoxProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    if (!text)
        return ValueQuery(s, buffer, state, s->disabled & 3);
    if (text[0] == ',') {
        Run(s, s->value);
        return 0;
    }
    if (item->kind == WIN_ITEM_DLISTBOX && std::strchr(text, ',')) {
        Store(s->list, s->listSize, text);
        return 0;
    }
    Store(s->value, s->valueSize, text);
    return 0;
}

int TextProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    if (text)
        return 0;
    return ValueQuery(s, buffer, state, s->disabled ? 2 : 0);
}

int BarProvider(WinDialogItem *item, char *buffer, char *state, const char *text) {
    ScriptDialogItemState *s = State(item);
    if (text)
        return 0;
    const int st = s->disabled ? 3 : 0;
    if (!buffer)
        return st;
    if (state)
        *state = static_cast<char>(st);
    buffer[0] = static_cast<char>(s->disabled ? 0 : s->on);
    buffer[1] = static_cast<char>(s->disabled ? 0 : s->second);
    buffer[2] = 0;
    return 2;
}

// ---- items ----

std::string CommasToOnes(std::string list) {
    std::replace(list.begin(), list.end(), ',', '\x01');
    return list;
}

// Every comma-separated choice must fit a value buffer.
void CheckChoices(const std::string &list, const char *argumentStart) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        if (end - start > DLG_VALUE_SIZE) {
            CBF_SetScanPosition(argumentStart);
            CBF_ErrorValueTooLarge();
        }
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

std::size_t TextLimit(Family family) {
    switch (family) {
    case kEdit:
    case kHiddenEdit:
    case kDynText:
        return kEditSize;
    case kStatic:
        return kStaticSize;
    case kInfoText:
        return kInfoTextSize;
    default:
        return DLG_TEXT_ARG_MAX;
    }
}

bool HasCommand(Family family) {
    switch (family) {
    case kText:
    case kDynText:
    case kStatic:
    case kInfoText:
    case kBar:
    case kBox:
    case kLine:
    case kVLine:
        return false;
    default:
        return true;
    }
}

// Only these keep the label of their line (the texts without commands drop it, but for the ones
// that DIALOG.Set can change).
bool KeepsLabel(Family family) {
    return family != kText && family != kBox && family != kLine && family != kVLine;
}

CBF_entry kBackgroundTable[] = {
    {CBF_TYPEKEYWORD, "GR", "GRAY", "GRay", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "WH", "WHITE", "WHite", 1, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "LG", "LIGHTGRAY", "LightGray", 2, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "DG", "DARKGRAY", "DarkGray", 3, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "ST", "STICKER", "STicker", 4, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry kBorderTable[] = {
    {CBF_TYPEKEYWORD, "NB", "NOBORDER", "NoBorder", 0x00, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "SI", "SIMPLE", "SImple", 0x10, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "SU", "SUNKEN", "SUnken", 0x20, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "RA", "RAISED", "RAised", 0x30, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry kFontTable[] = {
    {CBF_TYPEKEYWORD, "V1", "VARIABLE1", "Variable1", 0x000, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "F1", "FIXED1", "Fixed1", 0x100, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "F2", "FIXED2", "Fixed2", 0x200, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "F3", "FIXED3", "Fixed3", 0x300, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "F4", "FIXED4", "Fixed4", 0x400, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry kScrollTable[] = {
    {CBF_TYPEKEYWORD, "HS", "HSCROLL", "HScroll", 0x10000, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The optional style words of INFOTEXT, each from its own table in this order, and the number.
std::uint32_t ScanInfoStyle() {
    std::uint32_t style = 0;
    CBF_entry *tables[] = {kBackgroundTable, kBorderTable, kFontTable, kScrollTable};
    const std::uint32_t masks[] = {0x7, 0x70, 0x700, 0x10000};
    int next = 0;
    while (!AtLineEnd()) {
        const char *p = CBF_GetScanPosition();
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
            const char *q = p;
            while ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9'))
                ++q;
            const std::string word = Upper(std::string(p, q));
            CBF_entry *entry = nullptr;
            while (next < 4 && !entry)
                entry = CBF_LookupWordWith(tables[next++], word.c_str(), CBF_DELIM_END);
            if (!entry)
                CBF_ErrorInvalidKeyword();
            style = (style & ~masks[next - 1]) | static_cast<std::uint32_t>(entry->next);
            CBF_SetScanPosition(q);
            SkipSeparator();
            continue;
        }
        const std::int64_t number = ScanInteger();
        if (number < 0) {
            CBF_SetScanPosition(p);
            CBF_ErrorValueTooSmall();
        }
        if (number > 7) {
            CBF_SetScanPosition(p);
            CBF_ErrorValueTooLarge();
        }
        style = (style & ~0x7000u) | static_cast<std::uint32_t>(number << 12);
        next = 4;
    }
    return style;
}

int KwItem(std::intptr_t index) {
    BuildState &b = B();
    const ItemKeyword &entry = kItems[index];
    const Family family = entry.family;
    std::string first;
    const char *argumentStart = SkipBlanks();
    if (family != kBar && family != kVLine)
        first = ScanText(TextLimit(family));
    const bool isList = family == kPullDown || family == kDynPullDown || family == kCombo ||
                        family == kDynCombo || family == kListBox;
    if (isList)
        CheckChoices(first, argumentStart);
    if ((family == kPullDown || family == kCombo) && first.size() > DLG_LIST_SIZE) {
        CBF_SetScanPosition(argumentStart);
        CBF_ErrorValueTooLarge();
    }
    std::uint32_t style = 0;
    if (family == kInfoText)
        style = ScanInfoStyle();
    std::string action;
    if (HasCommand(family))
        action = ScanAction();
    else
        EndOfLine();

    // Texts and buffers (counted alike in both passes).
    const std::string label = b.hasLabel && KeepsLabel(family) ? Upper(b.label) : std::string();
    char *labelCopy = label.empty() ? nullptr : AllocText(label, 0);
    const char *itemText = nullptr;
    char *value = nullptr, *list = nullptr;
    std::size_t valueSize = 0, listSize = 0;
    std::int32_t valueWord = 0;
    std::string firstChoice = first.substr(0, first.find(','));
    switch (family) {
    case kButton:
        itemText = AllocText(first, 0);
        break;
    case kCheckBox:
    case kChooseBox:
        itemText = AllocText(first, 0);
        valueWord = 1;
        break;
    case kEdit:
        valueSize = kEditSize;
        value = AllocText(first, valueSize);
        itemText = value;
        valueWord = static_cast<std::int32_t>(valueSize);
        break;
    case kMEdit:
        valueSize = kMEditSize;
        value = AllocText(first, valueSize);
        itemText = value;
        valueWord = static_cast<std::int32_t>(valueSize);
        break;
    case kHiddenEdit:
        itemText = AllocText(first, 0);
        valueSize = kEditSize;
        value = AllocText("", valueSize);
        valueWord = static_cast<std::int32_t>(valueSize);
        break;
    case kPullDown:
    case kCombo:
        listSize = first.size();
        list = AllocText(family == kCombo ? CommasToOnes(first) : first, listSize);
        valueSize = DLG_VALUE_SIZE;
        value = AllocText(firstChoice, valueSize);
        valueWord = static_cast<std::int32_t>(listSize);
        itemText = list;
        break;
    case kDynPullDown:
    case kDynCombo:
    case kListBox:
        listSize = DLG_LIST_SIZE;
        list = AllocText(family == kDynCombo ? CommasToOnes(first) : first, listSize);
        valueSize = DLG_VALUE_SIZE;
        value = AllocText(family == kDynCombo ? firstChoice : std::string(), valueSize);
        valueWord = static_cast<std::int32_t>(listSize);
        itemText = list;
        break;
    case kMListBox:
        listSize = DLG_LIST_SIZE;
        list = AllocText(first, listSize);
        valueSize = DLG_LIST_SIZE;
        value = AllocText("", valueSize);
        valueWord = static_cast<std::int32_t>(listSize);
        itemText = list;
        break;
    case kText:
        valueSize = first.size();
        value = AllocText(first, valueSize);
        itemText = value;
        valueWord = static_cast<std::int32_t>(valueSize + 1);
        break;
    case kDynText:
        valueSize = kDynTextSize;
        value = AllocText(first, valueSize);
        itemText = value;
        valueWord = static_cast<std::int32_t>(valueSize + 1);
        break;
    case kStatic:
        valueSize = kStaticSize;
        value = AllocText(first, valueSize);
        itemText = value;
        valueWord = static_cast<std::int32_t>(valueSize);
        break;
    case kInfoText:
        valueSize = kInfoTextSize;
        value = AllocText(first, valueSize);
        itemText = value;
        valueWord = static_cast<std::int32_t>(valueSize + 1);
        break;
    case kBar:
        itemText = "";
        break;
    case kBox:
    case kLine:
        itemText = AllocText(first, 0);
        break;
    case kVLine:
        itemText = AllocText("\x0B", 0);
        break;
    }

    const int index2 = b.itemCount++;
    if (b.pass == 2) {
        ScriptDialog *d = b.dialog;
        WinDialogItem &item = d->items[static_cast<std::size_t>(index2)];
        ScriptDialogItemState &s = d->states[static_cast<std::size_t>(index2)];
        item.mask = DLG_ITEM_MASK;
        item.x = WIN_POS_ABS(b.x);
        item.y = WIN_POS_ABS(b.y);
        item.x2 = b.x + b.width - 1;
        item.y2 = b.y + b.height - 1;
        item.kind = entry.kind;
        item.valuePointer = nullptr;
        item.valueWord = valueWord;
        item.text = itemText;
        item.command = family == kInfoText ? WIN_StyleWordField(style) : nullptr;
        item.variable = &s;
        item.help = b.help;
        switch (family) {
        case kButton:
            item.callback = ButtonProvider;
            break;
        case kCheckBox:
            item.callback = CheckBoxProvider;
            break;
        case kChooseBox:
            item.callback = ChooseBoxProvider;
            break;
        case kEdit:
        case kMEdit:
            item.callback = EditProvider;
            break;
        case kHiddenEdit:
            item.callback = HiddenEditProvider;
            break;
        case kPullDown:
        case kDynPullDown:
            item.callback = PullDownProvider;
            break;
        case kCombo:
        case kDynCombo:
            item.callback = ComboProvider;
            break;
        case kListBox:
        case kMListBox:
            item.callback = ListBoxProvider;
            break;
        case kText:
        case kDynText:
        case kStatic:
        case kInfoText:
            item.callback = TextProvider;
            break;
        case kBar:
            item.callback = BarProvider;
            break;
        default:
            item.callback = nullptr;
            break;
        }
        s.label = labelCopy;
        s.action = action;
        s.value = value;
        s.valueSize = valueSize;
        s.list = list;
        s.listSize = listSize;
        s.dialog = d;
        s.item = &item;
    }
    b.y += b.height;
    return 1;
}

// ---- layout ----

int MaxWidth() {
    int columns = 0, lines = 0, cellWidth = 0, cellHeight = 0;
    WIN_GetScreenSize(&columns, &lines);
    WIN_GetFontCellSize(0, &cellWidth, &cellHeight);
    return columns * std::max(cellWidth, 1) * 2 / 8;
}
int MaxHeight() {
    int columns = 0, lines = 0, cellWidth = 0, cellHeight = 0;
    WIN_GetScreenSize(&columns, &lines);
    WIN_GetFontCellSize(0, &cellWidth, &cellHeight);
    return lines * std::max(cellHeight, 1) * 4 / 20;
}

void ScanSize() {
    BuildState &b = B();
    int v = 0;
    if (ScanCoordinate(2, &v))
        b.width = std::clamp(v, 0, MaxWidth());
    if (ScanCoordinate(4, &v))
        b.height = std::clamp(v, 0, MaxHeight());
}

int KwPos(std::intptr_t) {
    BuildState &b = B();
    int v = 0;
    const bool left = ScanCoordinate(2, &v);
    if (left)
        b.x = v;
    if (ScanCoordinate(4, &v))
        b.y = v;
    else if (left)
        b.y -= b.height;
    ScanSize();
    EndOfLine();
    return 1;
}

int KwPosX(std::intptr_t) {
    BuildState &b = B();
    int inc = 1;
    ScanCoordinate(2, &inc);
    b.y -= b.height;
    b.x += b.width + inc;
    ScanSize();
    EndOfLine();
    return 1;
}

int KwPosY(std::intptr_t) {
    BuildState &b = B();
    int inc = 1;
    ScanCoordinate(4, &inc);
    b.y += inc;
    ScanSize();
    EndOfLine();
    return 1;
}

int KwSpace(std::intptr_t) {
    EndOfLine();
    B().y += B().height;
    return 1;
}

// ---- properties ----

int KwHeader(std::intptr_t) {
    std::string text = ScanText(DLG_TEXT_ARG_MAX);
    EndOfLine();
    B().header = text;
    B().headerGiven = true;
    return 1;
}

int KwName(std::intptr_t) {
    const char *start = SkipBlanks();
    std::string text = ScanText(DLG_TEXT_ARG_MAX);
    const char *after = CBF_GetScanPosition();
    CBF_SetScanPosition(start);
    if (text.empty())
        CBF_Error("##cbf_emptystring");
    if (text.size() > DLG_NAME_MAX)
        CBF_Error("##com_dlgnametoolong");
    CBF_RejectTopName(text.c_str());
    CBF_SetScanPosition(after);
    EndOfLine();
    B().name = text;
    return 1;
}

int KwIcon(std::intptr_t) {
    std::string text = ScanText(DLG_TEXT_ARG_MAX);
    EndOfLine();
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    B().icon = text;
    return 1;
}

int KwHelp(std::intptr_t) {
    BuildState &b = B();
    std::string text;
    if (!AtLineEnd())
        text = ScanText(DLG_TEXT_ARG_MAX);
    EndOfLine();
    b.help = text.empty() ? nullptr : AllocText(text, 0);
    return 1;
}

int KwInit(std::intptr_t) {
    BuildState &b = B();
    std::string action = ScanAction();
    if (b.pass != 2)
        return 1;
    if (b.initSeen) {
        CBF_Warning("!#Additional INIT blocks ignored.");
        return 1;
    }
    b.initSeen = true;
    b.initAction = action;
    return 1;
}

int KwUpdate(std::intptr_t) {
    BuildState &b = B();
    std::string action;
    std::uint32_t period = DLG_DEFAULT_PERIOD_MS;
    if (!AtLineEnd()) {
        action = ScanText(DLG_TEXT_ARG_MAX);
        if (!AtLineEnd()) {
            const char *start = SkipBlanks();
            CBF_ScanExpressionArgument(PAR_TYPE_TIME);
            const std::int64_t ticks = PAR_Result().value.t.time;
            if (ticks < 0) {
                CBF_SetScanPosition(start);
                CBF_ErrorValueTooSmall();
            }
            period = static_cast<std::uint32_t>(std::min<std::int64_t>(ticks / kTicksPerMs, 0x7FFFFFFF));
        }
        EndOfLine();
    } else {
        action = ReadBlock();
    }
    b.updateAction = action;
    b.updatePeriod = period;
    return 1;
}

int KwClose(std::intptr_t) {
    B().closeAction = ScanAction();
    return 1;
}

int KwSubroutine(std::intptr_t) {
    BuildState &b = B();
    const char *p = SkipBlanks();
    const char *q = p;
    while (*q && !IsBlank(*q))
        ++q;
    if (q == p)
        CBF_Error("##cbf_morearg");
    const std::string name(p, q);
    CBF_SetScanPosition(q);
    EndOfLine();
    const std::string block = ReadBlock();
    std::uint32_t count = 0, length = 0;
    std::memcpy(&count, block.data() + 1, 4);
    std::memcpy(&length, block.data() + 5, 4);
    b.subroutines += "SUBROUTINE " + name;
    b.subroutines.push_back('\0');
    b.subroutines.append(block, DLG_BLOCK_HEADER, length);
    b.subroutineLines += count + 1;
    return 1;
}

// ---- brackets and comments ----

int KwOpen(std::intptr_t) {
    if (B().pass == 1)
        ++B().brackets;
    return 1;
}

int KwClose2(std::intptr_t) {
    if (B().pass == 1 && --B().brackets < 0)
        CBF_Error("#openmissing");
    return 1;
}

int KwComment(std::intptr_t) {
    CBF_SetScanPosition(B().lineCopy.c_str() + B().lineCopy.size());
    return 1;
}

CBF_entry g_keywords[std::size(kItems) + 23];

CBF_entry MakeEntry(const char *word, std::intptr_t value, CbfHandler handler) {
    return CBF_entry{CBF_TYPECOMMAND, word, word, word, value, handler, nullptr, nullptr};
}

CBF_entry *Keywords() {
    if (g_keywords[0].name)
        return g_keywords;
    std::size_t n = 0;
    g_keywords[n++] = MakeEntry("POS", 0, KwPos);
    g_keywords[n++] = MakeEntry("POSX", 0, KwPosX);
    g_keywords[n++] = MakeEntry("POSY", 0, KwPosY);
    g_keywords[n++] = MakeEntry("SPACE", 0, KwSpace);
    for (std::size_t i = 0; i < std::size(kItems); ++i)
        g_keywords[n++] = MakeEntry(kItems[i].keyword, static_cast<std::intptr_t>(i), KwItem);
    g_keywords[n++] = MakeEntry("HEADER", 0, KwHeader);
    g_keywords[n++] = MakeEntry("NAME", 0, KwName);
    g_keywords[n++] = MakeEntry("ICON", 0, KwIcon);
    g_keywords[n++] = MakeEntry("HELP", 0, KwHelp);
    g_keywords[n++] = MakeEntry("INIT", 0, KwInit);
    g_keywords[n++] = MakeEntry("UPDATE", 0, KwUpdate);
    g_keywords[n++] = MakeEntry("CLOSE", 0, KwClose);
    g_keywords[n++] = MakeEntry("SUBROUTINE", 0, KwSubroutine);
    g_keywords[n++] = MakeEntry("(", 0, KwOpen);
    g_keywords[n++] = MakeEntry("(&", 0, KwOpen);
    g_keywords[n++] = MakeEntry("(&+", 0, KwOpen);
    g_keywords[n++] = MakeEntry("(&-", 0, KwOpen);
    g_keywords[n++] = MakeEntry(")", 0, KwClose2);
    g_keywords[n++] = MakeEntry("//", 0, KwComment);
    g_keywords[n++] = MakeEntry(";", 0, KwComment);
    g_keywords[n] = CBF_entry{CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr};
    return g_keywords;
}

// The keyword at the scan position, executed from the description table.
void RunKeyword() {
    const char *p = CBF_GetScanPosition();
    const char *q = p;
    if ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z')) {
        while ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9') || *q == '_')
            ++q;
    } else if (*q == '(') {
        ++q;
        if (*q == '&') {
            ++q;
            if (*q == '+' || *q == '-')
                ++q;
        }
    } else if (*q) {
        ++q;
    }
    const std::string word = Upper(std::string(p, q));
    CBF_entry *entry = nullptr;
    for (CBF_entry *e = Keywords(); e->name; ++e)
        if (word == e->name) {
            entry = e;
            break;
        }
    if (!entry)
        CBF_ErrorInvalidCommand();
    CBF_SetCurrentEntry(entry);
    CBF_SetScanPosition(q);
    if (entry->handler != KwOpen && entry->handler != KwClose2 && entry->handler != KwComment && *q &&
        !IsBlank(*q) && *q != ',')
        CBF_ErrorInvalidCommand();
    entry->handler(entry->next);
    if (entry->handler == KwOpen || entry->handler == KwClose2)
        EndOfLine();
}

// One pass over the description text.
void LineLoop() {
    BuildState &b = B();
    b.x = b.y = 0;
    b.width = kStartWidth;
    b.height = kStartHeight;
    b.itemCount = 0;
    b.arenaUsed = 0;
    b.help = nullptr;
    b.hasLabel = false;
    b.label.clear();
    b.lineStart = b.lineEnd = b.text;
    const char *p = b.text;
    while (*p) {
        const char *q = p;
        while (IsBlank(*q))
            ++q;
        if (*q == '\n' || !*q || *q == ';' || (q[0] == '/' && q[1] == '/')) {
            b.lineEnd = LineEndOf(p);
            NextLine();
            p = b.lineStart;
            continue;
        }
        // A label: the first word, up to a colon.
        const char *w = q;
        while (*w && !IsBlank(*w) && *w != ':' && *w != '"' && *w != '\n')
            ++w;
        std::size_t offset = static_cast<std::size_t>(q - p);
        b.hasLabel = false;
        if (*w == ':' && w > q) {
            b.hasLabel = true;
            b.label.assign(q, w);
            offset = static_cast<std::size_t>(w + 1 - p);
        }
        EnterLine(p, offset);
        SkipBlanks();
        RunKeyword();
        b.hasLabel = false;
        b.label.clear();
        WIN_PollDisplay();
        NextLine();
        p = b.lineStart;
    }
}

void ClearProperties() {
    BuildState &b = B();
    b.header.clear();
    b.name.clear();
    b.icon.clear();
    b.headerGiven = false;
    b.initAction.clear();
    b.updateAction.clear();
    b.closeAction.clear();
    b.initSeen = false;
    b.updatePeriod = DLG_DEFAULT_PERIOD_MS;
    b.subroutines.clear();
    b.subroutineLines = 0;
}

void FreeDialog(ScriptDialog *dialog) {
    auto &list = g_dlg.dialogs;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == dialog) {
            list.erase(it);
            return;
        }
}

// Finishes an UPDATE action run as script text: the next run is scheduled while the dialog still
// has its window. The dialog is looked up, since it may have gone while its action ran.
void UpdateDone(void *argument) {
    auto *dialog = static_cast<ScriptDialog *>(argument);
    for (auto &d : g_dlg.dialogs)
        if (d.get() == dialog) {
            dialog->updateRunning = 0;
            if (dialog->window)
                dialog->nextUpdate = EMU_TimeNowMs() + dialog->updatePeriod;
            DLG_CollectUnused();
            return;
        }
}

// The run text of an action in workText behind the subroutines; plainCommand receives the command
// of a plain action that can run at once.
struct RunText {
    bool immediate = false;
    std::string command;
    int lines = 0;
};

RunText AssembleText(ScriptDialog *dialog, const std::string &action, const char *value, bool wrap) {
    RunText run;
    std::string &work = dialog->workText;
    work.resize(dialog->subroutineSize);
    int lines = static_cast<int>(dialog->subroutineLines);
    auto add = [&](const std::string &line) {
        work += line;
        work.push_back('\0');
        ++lines;
    };
    if (wrap) {
        add("(");
        add("  DIALOG.STORAGE.LOAD");
    }
    if (DLG_IsBlockAction(action)) {
        std::uint32_t count = 0, length = 0;
        std::memcpy(&count, action.data() + 1, 4);
        std::memcpy(&length, action.data() + 5, 4);
        work.append(action, DLG_BLOCK_HEADER, length);
        lines += static_cast<int>(count);
    } else {
        std::string command;
        for (char c : action) {
            if (c == '*' && value)
                command += value;
            else
                command += c;
        }
        if (!wrap && dialog->subroutineLines == 0) {
            run.immediate = true;
            run.command = command;
        }
        add(command);
    }
    if (wrap) {
        add("  DIALOG.STORAGE.SAVE");
        add(")");
    }
    run.lines = lines;
    return run;
}

RunText Assemble(ScriptDialog *dialog, const std::string &action, const char *value, bool wrap) {
    try {
        return AssembleText(dialog, action, value, wrap);
    } catch (const std::bad_alloc &) {
        CBF_Error("!!Out of memory");
    }
}

} // namespace

bool DLG_IsBlockAction(const std::string &action) {
    return action.size() >= DLG_BLOCK_HEADER && action[0] == DLG_BLOCK_MARK;
}

ScriptDialogItemState *DLG_ItemState(const WinDialogItem *item) {
    if (!item || !item->variable)
        return nullptr;
    const std::less<const WinDialogItem *> before;
    for (auto &d : g_dlg.dialogs)
        if (!d->states.empty() && !before(item, d->items.data()) &&
            before(item, d->items.data() + d->items.size() - 1))
            return static_cast<ScriptDialogItemState *>(item->variable);
    return nullptr;
}

int DLG_BuildDescription() {
    BuildState &b = B();
    WIN_SetBusy();
    b.text = CBF_GetScanPosition();
    g_dlg.errorLine = 0;
    struct PassGuard {
        ~PassGuard() {
            if (std::uncaught_exceptions())
                g_dlg.errorLine = B().line + 1;
            B().pass = 0;
            B().dialog = nullptr;
            B().lineCopy.clear();
        }
    } guard;

    // Measure.
    b.pass = 1;
    b.line = 0;
    b.brackets = 0;
    ClearProperties();
    LineLoop();
    if (b.brackets != 0)
        CBF_Error("#closemissing");
    const int count = b.itemCount;
    const std::size_t arena = b.arenaUsed;

    std::unique_ptr<ScriptDialog> dialog;
    try {
        dialog = std::make_unique<ScriptDialog>();
        dialog->items.assign(static_cast<std::size_t>(count) + 1, WinDialogItem{});
        dialog->states.resize(static_cast<std::size_t>(count));
        dialog->arena = std::make_unique<char[]>(arena + 8);
        dialog->arenaSize = arena + 8;
    } catch (const std::bad_alloc &) {
        dialog.reset();
    }
    if (!dialog) {
        HOST_ReportOutOfMemory();
        return 0;
    }

    // Build.
    b.pass = 2;
    b.dialog = dialog.get();
    b.line = 0;
    ClearProperties();
    LineLoop();
    ScriptDialog *d = dialog.get();
    d->items[static_cast<std::size_t>(count)] = WinDialogItem{};
    d->header = b.headerGiven ? b.header : std::string("Dialog");
    d->headerGiven = b.headerGiven;
    d->name = b.name;
    d->icon = b.icon;
    d->initAction = b.initAction;
    d->updateAction = b.updateAction;
    d->closeAction = b.closeAction;
    d->updatePeriod = b.updatePeriod;
    d->workText = b.subroutines;
    d->subroutineLines = b.subroutineLines;
    d->subroutineSize = static_cast<std::uint32_t>(b.subroutines.size());
    g_dlg.dialogs.push_back(std::move(dialog));
    g_dlg.refs.current = d;
    return 1;
}

int DLG_LastErrorLine() {
    return g_dlg.errorLine;
}

namespace {
void ParseContent(const char *) {
    int result = 1;
    if (!CBF_CallWithErrorTrap([](void *r) { *static_cast<int *>(r) = DLG_BuildDescription(); }, &result) ||
        result == 0)
        KEL_CountContentError();
}
} // namespace

int DLG_ReadDescription(bool keepLast) {
    DlgReferences &refs = g_dlg.refs;
    ScriptDialog *before = refs.current;
    const int source = keepLast && refs.lastDefined ? 0 : 1;
    const int result =
        KEL_ProcessDescriptionFile(source, 1, nullptr, DLG_FILE_TYPE, ParseContent, nullptr, nullptr, -1);
    ScriptDialog *built = refs.current != before ? refs.current : nullptr;
    // The typing pass only reads the file name.
    if (CBF_GetExecuteMode() == 0)
        return result;
    switch (result) {
    case KEL_DESC_NOTHING:
        refs.current = refs.lastDefined;
        break;
    case KEL_DESC_EMBEDDED:
    case KEL_DESC_TEXT:
    case KEL_DESC_FILE:
        if (!built)
            break;
        if (result != KEL_DESC_FILE || !keepLast) {
            ScriptDialog *old = refs.lastDefined;
            if (old && old != built) {
                refs.lastDefined = nullptr;
                if (!old->window) {
                    DLG_ForgetReferences(old);
                    DLG_FreeDescriptor(old);
                }
            }
            refs.current = refs.lastDefined = refs.selected = built;
        }
        break;
    default:
        // Errors: nothing is replaced.
        if (built) {
            refs.current = before;
        }
        break;
    }
    DLG_CollectUnused();
    return result;
}

bool DLG_RunItemCommand(ScriptDialog *dialog, const std::string &action, const char *value,
                        bool withStorage) {
    if (!dialog || action.empty())
        return false;
    const bool wrap = dialog->storageDefined || withStorage;
    // The storage commands of the wrapping act on the selected dialog: it must be this one.
    if (wrap)
        g_dlg.refs.selected = dialog;
    RunText run = Assemble(dialog, action, value, wrap);
    if (run.immediate) {
        if (WIN_CurrentWindow())
            WIN_ExecuteDeviceCommand(run.command.c_str());
        else
            CBF_ExecuteCommandLine(run.command.c_str());
        return true;
    }
    const std::string work = dialog->workText;
    KEL_RunScriptLines(work.data(), run.lines, work.size());
    KEL_SetCurrentParameters(value ? value : "");
    return true;
}

void DLG_FreeDescriptor(ScriptDialog *dialog) {
    if (!dialog)
        return;
    DLG_ForgetReferences(dialog);
    FreeDialog(dialog);
}

void DLG_SelectChooseBox(ScriptDialog *dialog, ScriptDialogItemState *state) {
    if (!dialog || !state)
        return;
    if (state->label) {
        const char *dot = std::strchr(state->label, '.');
        if (dot) {
            const std::size_t n = static_cast<std::size_t>(dot - state->label) + 1;
            for (ScriptDialogItemState &other : dialog->states)
                if (other.item && other.item->kind == WIN_ITEM_SCRIPT_CHOOSEBOX && other.label &&
                    std::strncmp(other.label, state->label, n) == 0)
                    other.on = 0;
        }
    }
    state->on = 1;
}

void DLG_MarkUpdateDue(ScriptDialog *dialog) {
    DlgReferences &refs = g_dlg.refs;
    if (!dialog || dialog->updateAction.empty() || dialog->updateRunning || refs.due)
        return;
    if (!EMU_TimeReached(dialog->nextUpdate))
        return;
    // While the script stands at a breakpoint only a block may run (it is stepped).
    if (KEL_GetBreakpointHit() && !DLG_IsBlockAction(dialog->updateAction))
        return;
    refs.due = dialog;
}

void DLG_RunDueUpdate() {
    DlgReferences &refs = g_dlg.refs;
    ScriptDialog *dialog = refs.due;
    refs.due = nullptr;
    if (!dialog || !dialog->window || dialog->updateAction.empty() || dialog->updateRunning)
        return;
    struct Call {
        ScriptDialog *dialog;
    } call{dialog};
    const bool ok = CBF_CallWithErrorTrap(
        [](void *p) {
            ScriptDialog *d = static_cast<Call *>(p)->dialog;
            RunText run = Assemble(d, d->updateAction, nullptr, d->storageDefined != 0);
            if (run.immediate) {
                d->nextUpdate = EMU_TimeNowMs() + d->updatePeriod;
                if (d->window) {
                    WinRecord *saved = WIN_CurrentWindow();
                    WIN_SetCurrentWindow(d->window);
                    WIN_ExecuteDeviceCommand(run.command.c_str());
                    if (WIN_IsOpen(saved))
                        WIN_SetCurrentWindow(saved);
                }
                return;
            }
            d->updateRunning = 1;
            const std::string work = d->workText;
            KEL_RunScriptText(work.data(), run.lines, work.size(), "", UpdateDone, d, nullptr,
                              "(dialog.update)");
            KEL_StepAfterBreakpointHit();
        },
        &call);
    if (!ok) {
        for (auto &d : g_dlg.dialogs)
            if (d.get() == dialog) {
                dialog->updateRunning = 0;
                dialog->nextUpdate = EMU_TimeNowMs() + dialog->updatePeriod;
            }
    }
}

DlgReferences &DLG_References() {
    return g_dlg.refs;
}

void DLG_ForgetReferences(ScriptDialog *dialog) {
    DlgReferences &refs = g_dlg.refs;
    for (ScriptDialog **r : {&refs.current, &refs.lastDefined, &refs.selected, &refs.due, &refs.edited})
        if (*r == dialog)
            *r = nullptr;
}

void DLG_CollectUnused() {
    DlgReferences &refs = g_dlg.refs;
    auto &list = g_dlg.dialogs;
    for (std::size_t i = 0; i < list.size();) {
        ScriptDialog *d = list[i].get();
        const bool used = d->window || d->updateRunning || d == refs.current || d == refs.lastDefined ||
                          d == refs.selected || d == refs.due || d == refs.edited;
        if (used) {
            ++i;
            continue;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

ScriptDialog *DLG_DialogOwning(const WinRecord *window) {
    if (!window)
        return nullptr;
    for (auto &d : g_dlg.dialogs)
        if (d->window == window)
            return d.get();
    return nullptr;
}

int DLG_DialogCount() {
    return static_cast<int>(g_dlg.dialogs.size());
}

void DLG_ResetBuilder() {
    for (auto &d : g_dlg.dialogs)
        d->window = nullptr;
    g_dlg.dialogs.clear();
    g_dlg.refs = DlgReferences{};
    g_dlg.build = BuildState{};
    g_dlg.errorLine = 0;
}

QVX_REGISTER_RESET(DLG_ResetBuilder, QVX_RESET_SERVICES)
