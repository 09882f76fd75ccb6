#include "win/menu/display.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/cmdtable.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/services.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/eventlist.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "script/loader.h"
#include "win/input/events.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/menu/compile.h"
#include "win/menu/slots.h"
#include "win/passes.h"
#include "win/window.h"

namespace {

constexpr const char *kTooManyPopups = "!#The number of pop-up menus exceeds the limit (%d)!";
constexpr std::size_t kToolReserve = 500;
constexpr std::size_t kTextMax = 4200;

const char *const kEditItems[] = {
    "Undo",       "Cut",       "Copy",           "Paste",          "Delete",
    "Save",       "Enable",    "Disable",        "Properties...",  "Find...",
    "Replace...", "Goto Line", "Goto Selection", "Store Position", "Recall Position"};
const char *const kWindowItems[] = {"Cascade", "Tile Horizontally", "Tile Vertically", "Arrange Icons"};

struct DisplayState {
    // The menu block being written, from its 0x00 '#' on.
    std::vector<std::uint8_t> block;
    std::uint8_t continuationOp = MENU_OP_MENU;
    void (*sink)(const std::uint8_t *, std::size_t) = nullptr;
    // Local menus are built here; sized once, never grown past the limit.
    std::vector<MenuRecord> scratch;
    int scratchUsed = 0;
    bool scratchFull = false;
    MenuRecord *localList = nullptr;
    WinRecord *localOwner = nullptr;
    void (*historyExecutor)(int entry) = nullptr;
    // The TOOLBAR and STATUSBAR settings.
    bool toolbarShown = true, statusBarShown = true;
    // Creation serials of the windows whose last bar sent held buttons: when their buttons go away
    // the driver must get the empty bar.
    std::set<int> barsShown;
};
DisplayState g;

int Low(const MenuRecord *r) {
    return r->kind & 0xFF;
}
bool IsPopup(const MenuRecord *r) {
    return (Low(r) & 0x7F) >= MENU_KIND_POPUP && (Low(r) & 0x7F) <= MENU_KIND_POPUP_DEFAULT_TEAROFF;
}
bool IsDirective(const MenuRecord *r) {
    return (Low(r) & 0x7F) == MENU_KIND_DIRECTIVE;
}
bool IsEmpty(const char *text) {
    return text == nullptr || *text == '\0';
}

// ---- block writing ----

void HostSink(const std::uint8_t *bytes, std::size_t length) {
    std::uint8_t *base = HOST_BeginDisplayBlock();
    if (base == nullptr)
        return;
    HOST_PutU16(base, static_cast<std::uint16_t>(length));
    std::memcpy(base + 2, bytes, length);
    HOST_FlushDisplayBlock(static_cast<int>(length));
}

void StartBlock(std::uint8_t op) {
    g.block.clear();
    g.block.push_back(0x00);
    g.block.push_back('#');
    g.block.push_back(op);
    g.continuationOp = op;
}
void Put(std::uint8_t b) {
    g.block.push_back(b);
}
void Put16(int v) {
    g.block.push_back(static_cast<std::uint8_t>(v & 0xFF));
    g.block.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void PutText(const char *text, std::size_t n) {
    g.block.insert(g.block.end(), text, text + n);
    g.block.push_back(0);
}
void EndBlock() {
    if (g.sink)
        g.sink(g.block.data(), g.block.size());
    else
        HostSink(g.block.data(), g.block.size());
    g.block.clear();
}
// Cuts the block here and goes on in a continuation block of the same operation.
void CutBlock() {
    Put(MENU_CONTINUATION);
    EndBlock();
    StartBlock(g.continuationOp);
    Put(MENU_CONTINUATION);
}
// The block as it will reach the driver: the length field in front of what is written.
std::size_t BlockSize() {
    return g.block.size() + 2;
}

// ---- names ----

bool EqualNoCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}
const char *TranslationOf(const MenuRecord *r) {
    return r->text + std::strlen(r->text) + 1;
}

int StandardMarker(const char *text) {
    static const char *const names[] = {"&File", "&Edit", "&Window", "&Help"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(text, names[i]) == 0)
            return i + 1;
    return 0;
}

void EncodeStandardItems(int marker, const MenuRecord *chain) {
    const char *const *names = marker == 2 ? kEditItems : kWindowItems;
    const std::size_t count = marker == 2 ? std::size(kEditItems) : std::size(kWindowItems);
    for (std::size_t i = 0; i < count; ++i) {
        for (const MenuRecord *t = chain; t; t = t->translations) {
            if (t->text == nullptr || std::strcmp(t->text, names[i]) != 0)
                continue;
            const char *translation = TranslationOf(t);
            const std::size_t nameLength = std::strlen(names[i]);
            const std::size_t length = std::min(std::strlen(translation), kTextMax);
            MENU_EnsureDisplayRoom(nameLength + length + 6);
            Put(0x0A);
            Put16(0);
            g.block.insert(g.block.end(), names[i], names[i] + nameLength);
            Put(0x01);
            PutText(translation, length);
            break;
        }
    }
}

// ---- local menu scratch area ----

MenuRecord *NewScratch() {
    if (g.scratch.empty())
        g.scratch.resize(MENU_LOCAL_LIMIT);
    if (g.scratchUsed >= MENU_LOCAL_LIMIT) {
        g.scratchFull = true;
        return nullptr;
    }
    MenuRecord *r = &g.scratch[static_cast<std::size_t>(g.scratchUsed++)];
    std::memset(static_cast<void *>(r), 0, sizeof *r);
    return r;
}
void Append(MenuRecord *r, MenuRecord **tail, MenuRecord **head) {
    if (*tail)
        (*tail)->next = r;
    else if (head)
        *head = r;
    *tail = r;
}

int ConvertTable(const CBF_entry *table, MenuRecord **head, MenuRecord **tail) {
    int count = 0;
    for (const CBF_entry *e = table; e && CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        if (e->type & CBF_FLAGDISABLED)
            continue;
        const std::uint32_t type = CBF_EntryType(e);
        std::int32_t flags = ((e->type & CBF_FLAGLOCKED) ? MENU_FLAG_DISABLED : 0) |
                             static_cast<std::int32_t>(e->type & CBF_FLAGEXACTCASE);
        MenuRecord *r = nullptr;
        switch (type) {
        case CBF_TYPECOMMAND:
        case CBF_TYPESUBCOMMAND:
        case CBF_TYPEPRECOMMAND:
            if (!(r = NewScratch()))
                return count;
            r->kind = MENU_KIND_ITEM | flags;
            r->text = e->softkey;
            r->callback = [](void *entry) { MENU_RunTableEntry(entry); };
            r->argument = const_cast<CBF_entry *>(e);
            r->help = e->helpandfilter;
            break;
        case CBF_TYPEINCLUDE: {
            if (!(r = NewScratch()))
                return count;
            r->kind = MENU_KIND_POPUP | flags;
            r->text = e->softkey;
            MenuRecord *childTail = nullptr;
            MenuRecord *childHead = nullptr;
            count += ConvertTable(CBF_TableOf(e->next), &childHead, &childTail);
            r->child = childHead;
            break;
        }
        case CBF_TYPEMENUITEM:
        case CBF_TYPEMENUDEFAULT:
            if (!(r = NewScratch()))
                return count;
            r->kind = (type == CBF_TYPEMENUITEM ? MENU_KIND_ITEM : MENU_KIND_ITEM_DEFAULT) | flags;
            r->text = e->softkey;
            r->help = e->helpandfilter;
            if (e->handler) {
                r->callback = reinterpret_cast<void (*)(void *)>(reinterpret_cast<void *>(e->handler));
                r->argument = reinterpret_cast<void *>(e->next);
            } else if (!IsEmpty(e->name)) {
                r->callback = [](void *text) { MENU_ExecuteCommandText(static_cast<const char *>(text)); };
                r->argument = const_cast<char *>(e->name);
            }
            break;
        case CBF_TYPESEPARATOR:
            if (!(r = NewScratch()))
                return count;
            r->kind = MENU_KIND_SEPARATOR | flags;
            break;
        case CBF_TYPETITLE:
            if (!(r = NewScratch()))
                return count;
            r->kind = 9 | flags;
            r->text = e->softkey;
            r->help = e->helpandfilter;
            r->callback = reinterpret_cast<void (*)(void *)>(reinterpret_cast<void *>(e->handler));
            r->argument = reinterpret_cast<void *>(e->next);
            break;
        default:
            continue;
        }
        Append(r, tail, head);
        ++count;
    }
    return count;
}

int CopyList(const MenuRecord *records, MenuRecord **head, MenuRecord **tail) {
    int count = 0;
    for (const MenuRecord *s = records; s && Low(s) != MENU_KIND_END; s = s->next) {
        MenuRecord *r = NewScratch();
        if (!r)
            return count;
        *r = *s;
        r->next = nullptr;
        if (IsPopup(s)) {
            MenuRecord *childHead = nullptr, *childTail = nullptr;
            count += CopyList(s->child, &childHead, &childTail);
            r->child = childHead;
        }
        Append(r, tail, head);
        ++count;
    }
    return count;
}

void UpperName(const char *from, std::size_t n, std::string &out) {
    for (std::size_t i = 0; i < n && from[i]; ++i)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(from[i])));
}

// The type names a window's menus are looked up under, in order.
std::vector<std::string> WindowTypeNames(const WinRecord *w) {
    std::vector<std::string> names;
    if (!IsEmpty(w->helpContext)) {
        char type[256];
        MENU_WindowTypeName(w->helpContext, type, sizeof type);
        names.emplace_back(type);
    }
    if (!IsEmpty(w->secondMenuTypeName))
        names.emplace_back(w->secondMenuTypeName);
    return names;
}

// The records of the local menu built so far: a warning and nothing shown when the area ran full.
bool ScratchOverflowed() {
    if (!g.scratchFull && g.scratchUsed < MENU_LOCAL_LIMIT)
        return false;
    char text[96];
    std::snprintf(text, sizeof text, kTooManyPopups, MENU_LOCAL_LIMIT);
    CBF_Warning(text);
    return true;
}

MenuRecord *InstalledMenuOf(const MenuRecord *record, MenuSlot **slotOut) {
    for (int i = 0; i < MENU_SLOT_COUNT; ++i) {
        MenuSlot *slot = MENU_Slot(i);
        if (slot && slot->first && record >= slot->first && record < slot->end) {
            *slotOut = slot;
            return slot->first;
        }
    }
    *slotOut = nullptr;
    return nullptr;
}

void ActivateBaseContext() {
    if (const void *context = MENU_BaseContext())
        CBF_ActivateCommandLine(static_cast<DeviceDescriptor *>(const_cast<void *>(context)));
}

// An embedded script: its line count, length and text (lines separated by NUL).
void ScriptParts(const char *command, std::uint32_t *lines, std::uint32_t *length, const char **text) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(command + 1);
    *lines = HOST_GetU32(p);
    *length = HOST_GetU32(p + 4);
    *text = command + MENU_SCRIPT_HEADER;
}

// The stored block ends with its closing ")" line, which to the script engine would close a block
// it never opened: the script runs without it, each line still ending in its NUL.
void DropClosingLine(const char *text, std::uint32_t *lines, std::uint32_t *length) {
    std::uint32_t end = *length;
    while (end > 0 && text[end - 1] == '\0')
        --end;
    std::uint32_t start = end;
    while (start > 0 && text[start - 1] != '\0')
        --start;
    std::uint32_t at = start;
    while (at < end && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at == end || text[at] != ')' || *lines == 0)
        return;
    for (++at; at < end && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r');)
        ++at;
    if (at != end)
        return;
    *length = start;
    --*lines;
}

bool MenuSelectService(int identifier) {
    if (MenuRecord *r = MENU_FindRecordById(identifier))
        MENU_ExecuteRecord(r);
    return true; // an id no record carries is consumed all the same
}
bool HistoryService(int entry) {
    if (g.historyExecutor)
        g.historyExecutor(entry);
    return true;
}
void MenuRequestService(int menu) {
    if (menu == 0x100) {
        MENU_SendMainMenu();
        return;
    }
    for (int i = 0;; ++i) {
        WinRecord *w = WIN_WindowAt(i);
        if (!w)
            break;
        if (w->windowNumber == menu) {
            MENU_ShowLocalMenu(w, 0, 0, nullptr);
            return;
        }
    }
    MENU_SendEmptyLocalMenu();
}
// Each turn: a changed menu is sent again.
void MenuChangedHook() {
    if (MENU_MenuChanged())
        MENU_SendMainMenu();
}

} // namespace

// ---- encoding ----

void MENU_EnsureDisplayRoom(std::size_t n) {
    if (BlockSize() + n >= MENU_BLOCK_LIMIT)
        CutBlock();
}

std::size_t MENU_TranslateText(char *out, const char *text, const MenuRecord *chain) {
    if (text == nullptr) {
        out[0] = '\0';
        return 0;
    }
    const MenuRecord *chosen = nullptr;
    for (const MenuRecord *t = chain; t; t = t->translations) {
        if (t->text == nullptr)
            continue;
        if (EqualNoCase(t->text, text)) {
            chosen = t;
            break;
        }
        if (MENU_LabelsMatch(t->text, text))
            chosen = t;
    }
    std::string result;
    if (chosen == nullptr) {
        result = text;
    } else {
        const char *translation = TranslationOf(chosen);
        const char *iconEnd = MENU_SkipIcon(text);
        if (iconEnd != text && MENU_SkipIcon(translation) == translation)
            result.assign(text, iconEnd);
        result += translation;
    }
    const std::size_t n = std::min(result.size(), kTextMax);
    std::memcpy(out, result.data(), n);
    out[n] = '\0';
    return n;
}

int MENU_EncodeRecords(MenuRecord *records, const MenuRecord *chain, int firstId) {
    int id = firstId;
    static char text[kTextMax + 1];
    for (MenuRecord *r = records; r && Low(r) != MENU_KIND_END; r = r->next) {
        if (IsDirective(r))
            continue;
        const std::size_t n = MENU_TranslateText(text, r->text, chain);
        MENU_EnsureDisplayRoom(r->text ? n + 5 : 4);
        Put(static_cast<std::uint8_t>(Low(r)));
        if (r->itemId == MENU_ITEM_STOP) {
            Put16(MENU_STOP_ID);
        } else {
            r->itemId = id;
            Put16(id);
        }
        ++id;
        const int marker = IsPopup(r) && r->text ? StandardMarker(r->text) : 0;
        if (marker)
            Put(static_cast<std::uint8_t>(marker));
        PutText(text, n);
        if (IsPopup(r)) {
            if ((marker == 2 || marker == 3) && chain)
                EncodeStandardItems(marker, chain);
            id = MENU_EncodeRecords(r->child, chain, id);
        }
    }
    MENU_EnsureDisplayRoom(4);
    Put(0x08);
    Put16(0);
    Put(0);
    return id;
}

int MENU_SendMenu(int kind, MenuRecord *records, const MenuRecord *chain, int x, int y, int firstId) {
    StartBlock(MENU_OP_MENU);
    Put(static_cast<std::uint8_t>(kind));
    if (kind == MENU_SEND_LOCAL) {
        Put16(x);
        Put16(y);
    }
    const int next = MENU_EncodeRecords(records, chain, firstId);
    Put(0x00);
    EndBlock();
    return next;
}

void MENU_SendToolbar(MenuRecord *records, const MenuRecord *chain, int firstId) {
    static char tip[kTextMax + 1];
    int id = firstId;
    StartBlock(MENU_OP_TOOLBAR);
    Put(0x01);
    for (MenuRecord *r = records; r && Low(r) != MENU_KIND_END; r = r->next) {
        if (IsDirective(r))
            continue;
        const bool separator = (Low(r) & 0x7F) == MENU_KIND_SEPARATOR;
        const std::size_t n = separator ? 0 : MENU_TranslateText(tip, r->text, chain);
        const char *image = separator || r->image == nullptr ? "" : r->image;
        const std::size_t imageLength = std::strlen(image);
        // A long image must not push the block past its limit either.
        const std::size_t need = std::max(kToolReserve, n + imageLength + 6);
        if (BlockSize() + need > MENU_BLOCK_LIMIT && g.block.size() > 4)
            CutBlock();
        Put(separator ? MENU_KIND_SEPARATOR : MENU_KIND_ITEM);
        if (r->itemId == MENU_ITEM_STOP) {
            Put16(MENU_STOP_ID);
        } else {
            r->itemId = id;
            Put16(id++);
        }
        PutText(tip, n);
        PutText(image, imageLength);
    }
    Put(0x00);
    EndBlock();
}

void MENU_SendMainMenu() {
    MenuRecord *menu = nullptr, *toolbar = nullptr;
    for (MenuRecord *r = MENU_BaseMenu(); r && Low(r) != MENU_KIND_END; r = r->next) {
        if (r->kind == MENU_KIND_MENU && IsEmpty(r->text))
            menu = r;
        else if ((r->kind & 0x7F) == MENU_KIND_TOOLBAR && IsEmpty(r->text))
            toolbar = r;
    }
    int next = MENU_FIRST_MAIN_ID;
    if (menu) {
        next = MENU_SendMenu(MENU_SEND_MAIN, menu->child, menu->translations, 0, 0, MENU_FIRST_MAIN_ID);
    } else {
        StartBlock(MENU_OP_MENU);
        Put(MENU_SEND_MAIN);
        Put(0x00);
        EndBlock();
    }
    MENU_SendToolbar(toolbar ? toolbar->child : nullptr, toolbar ? toolbar->translations : nullptr, next);
    MENU_SetMenuChanged(false);
    // The BUTTONS blocks are part of the menu tree: a new tree can change every window's bar.
    for (int i = 0; i < WIN_WindowCount(); ++i)
        MENU_WindowButtonsChanged(WIN_WindowAt(i));
}

void MENU_SendToolbarState() {
    StartBlock(MENU_OP_BARS);
    Put(g.toolbarShown ? 1 : 0);
    Put(g.statusBarShown ? 1 : 0);
    EndBlock();
}

void MENU_SendEmptyLocalMenu() {
    StartBlock(MENU_OP_MENU);
    Put(MENU_SEND_NO_LOCAL);
    Put(0x00);
    EndBlock();
}

// ---- finding blocks ----

MenuRecord *MENU_FindBlock(const char *typeName, int kind, const MenuRecord **chain) {
    if (chain)
        *chain = nullptr;
    if (typeName == nullptr)
        return nullptr;
    for (MenuRecord *r = MENU_BaseMenu(); r && Low(r) != MENU_KIND_END; r = r->next) {
        if (r->kind == kind && r->text && std::strcmp(r->text, typeName) == 0) {
            if (chain)
                *chain = r->translations;
            return r->child;
        }
    }
    return nullptr;
}

void MENU_WindowTypeName(const char *topic, char *out, std::size_t size) {
    std::string type;
    if (topic == nullptr)
        topic = "";
    if (std::strncmp(topic, "@(+)", 4) == 0) {
        type = "EMU:";
        for (const char *p = topic + 4; *p && *p != ';'; ++p)
            type += static_cast<char>(std::toupper(static_cast<unsigned char>(*p == '_' ? '.' : *p)));
    } else if (topic[0] == '@' && topic[1] == '(' && topic[2] && topic[3] == ')') {
        UpperName(topic + 4, std::strcspn(topic + 4, ";"), type);
    } else {
        UpperName(topic, std::strlen(topic), type);
    }
    const std::size_t n = size ? std::min(type.size(), size - 1) : 0;
    if (size) {
        std::memcpy(out, type.data(), n);
        out[n] = '\0';
    }
}

MenuRecord *MENU_FindWindowButtons(WinRecord *window, const MenuRecord **chain) {
    if (chain)
        *chain = nullptr;
    if (window == nullptr)
        return nullptr;
    if (!IsEmpty(window->buttonsName))
        if (MenuRecord *r = MENU_FindBlock(window->buttonsName, MENU_KIND_BUTTONS, chain))
            return r;
    for (const std::string &name : WindowTypeNames(window))
        if (MenuRecord *r = MENU_FindBlock(name.c_str(), MENU_KIND_BUTTONS, chain))
            return r;
    return nullptr;
}

namespace {

int ButtonKind(std::int32_t kind) {
    const int width = kind & (MENU_FLAG_SMALLEST | MENU_FLAG_SMALLER | MENU_FLAG_WIDER | MENU_FLAG_WIDEST);
    const int base = width == MENU_FLAG_SMALLEST  ? 6
                     : width == MENU_FLAG_SMALLER ? 7
                     : width == MENU_FLAG_WIDER   ? 0x0B
                     : width == MENU_FLAG_WIDEST  ? 0x0C
                                                  : 2;
    return base | ((kind & MENU_FLAG_DISABLED) ? 0x80 : 0);
}

// The records of the bar, at most room bytes; false when they do not fit.
struct ButtonWriter {
    std::uint8_t *out;
    std::size_t room;
    std::size_t used = 0;
    bool Put(std::initializer_list<int> bytes) {
        if (used + bytes.size() > room)
            return false;
        for (int b : bytes)
            out[used++] = static_cast<std::uint8_t>(b);
        return true;
    }
    bool Button(int kind, const char *text) {
        const std::size_t n = text ? std::strlen(text) : 0;
        if (used + 4 + n > room)
            return false;
        Put({kind, 0, 0});
        if (n)
            std::memcpy(out + used, text, n);
        used += n;
        out[used++] = 0;
        return true;
    }
};

std::size_t EncodeWindowButtons(WinRecord *window, std::uint8_t *out, std::size_t room) {
    ButtonWriter w{out, room};
    if (!w.Put({MENU_OP_BUTTONS, window->windowNumber}))
        return 0;
    const MenuRecord *chain = nullptr;
    MenuRecord *block = MENU_FindWindowButtons(window, &chain);
    static char text[kTextMax + 1];
    int sent = 0;
    const auto *entry = static_cast<const CBF_entry *>(window->localButtons);
    // 1. The window's own buttons up to the first bar entry (type word 0x10).
    for (; entry && CBF_EntryType(entry) != CBF_TYPEEND && entry->type != 0x10; ++entry) {
        if (entry->type & CBF_FLAGDISABLED)
            continue;
        const char *label = !IsEmpty(entry->helpandfilter) ? entry->helpandfilter : entry->softkey;
        MENU_TranslateText(text, label, chain);
        if (entry->name && std::strcmp(entry->name, "STOP") == 0)
            window->stopButton = 0x8000 + sent;
        // A locked button stays on the bar, shown as one that cannot be pressed.
        if (!w.Button(static_cast<std::uint8_t>(entry->type & CBF_FLAGLOCKED ? 0x82 : 2), text))
            return 0;
        ++sent;
    }
    // 2. The BUTTONS block of the window's type.
    for (MenuRecord *r = block; r && Low(r) != MENU_KIND_END; r = r->next) {
        if (IsDirective(r))
            continue;
        MENU_TranslateText(text, r->text, chain);
        if (!w.Button(ButtonKind(r->kind), text))
            return 0;
        ++sent;
    }
    // 3. The bar entries that follow: labels, gaps and the fixed controls.
    for (; entry && CBF_EntryType(entry) != CBF_TYPEEND; ++entry) {
        if (entry->type != 0x10)
            continue;
        bool ok = true;
        switch (entry->next) {
        case 0:
            ok = w.Button(3, entry->softkey);
            break;
        case 1:
            ok = w.Button(4, "");
            break;
        case 2:
            ok = w.Button(8, entry->softkey);
            break;
        case 3:
            ok = w.Put({9, 0, 0, 1, 1, 1, 0});
            break;
        case 4:
            ok = w.Button(10, "");
            break;
        default:
            break;
        }
        if (!ok)
            return 0;
    }
    if (!w.Put({0x00}))
        return 0;
    return w.used;
}

} // namespace

void MENU_WindowButtonsChanged(WinRecord *window) {
    if (window == nullptr)
        return;
    if (window->localButtons || MENU_FindWindowButtons(window, nullptr) ||
        g.barsShown.count(window->creationSerial))
        window->updateFlags |= MENU_UPDATE_BUTTONS;
}

std::size_t MENU_EncodeWindowButtons(WinRecord *window, std::uint8_t *out, std::size_t room) {
    if (window == nullptr || out == nullptr)
        return 0;
    const std::size_t n = EncodeWindowButtons(window, out, room);
    // The bar is empty when nothing follows the window number but the end byte.
    if (n > 3)
        g.barsShown.insert(window->creationSerial);
    else if (n > 0)
        g.barsShown.erase(window->creationSerial);
    return n;
}

// ---- local menus ----

int MENU_RecordsFromCommandTable(const void *table, MenuRecord *out, int max, MenuRecord **tail) {
    // Records always come from the scratch area; out and max describe it for callers that want to
    // know where the list starts.
    (void)out;
    (void)max;
    MenuRecord *head = nullptr;
    return ConvertTable(static_cast<const CBF_entry *>(table), &head, tail);
}

int MENU_CopyRecords(const MenuRecord *records, MenuRecord *out, int max, MenuRecord **tail) {
    (void)out;
    (void)max;
    MenuRecord *head = nullptr;
    return CopyList(records, &head, tail);
}

void MENU_ShowLocalMenu(WinRecord *window, int x, int y, const void *table) {
    if (window == nullptr) {
        MENU_SendEmptyLocalMenu();
        return;
    }
    g.scratchUsed = 0;
    g.scratchFull = false;
    const std::vector<std::string> types = WindowTypeNames(window);
    const MenuRecord *chain = nullptr;
    MenuRecord *typeBlock = nullptr;
    for (const std::string &name : types)
        if ((typeBlock = MENU_FindBlock(name.c_str(), MENU_KIND_MENU, &chain)))
            break;

    MenuRecord *head = nullptr, *tail = nullptr;
    auto add = [&](const void *source, bool records) {
        MenuRecord *first = nullptr, *last = nullptr;
        if (records)
            CopyList(static_cast<const MenuRecord *>(source), &first, &last);
        else
            ConvertTable(static_cast<const CBF_entry *>(source), &first, &last);
        if (first) {
            Append(first, &tail, &head);
            tail = last;
        }
    };
    if (table) {
        add(table, false);
    } else if (window->localMenuSource) {
        add(window->localMenuSource, window->localMenuFlags & 1);
    }
    if (!table && window->secondLocalMenuSource) {
        if (head)
            if (MenuRecord *separator = NewScratch()) {
                separator->kind = MENU_KIND_SEPARATOR;
                Append(separator, &tail, &head);
            }
        add(window->secondLocalMenuSource, window->localMenuFlags & 2);
    }
    if (typeBlock)
        add(typeBlock, true);
    if (ScratchOverflowed())
        return;
    if (head == nullptr) {
        MENU_SendEmptyLocalMenu();
        g.localList = nullptr;
        g.localOwner = nullptr;
        return;
    }
    MENU_SendMenu(MENU_SEND_LOCAL, head, chain, x, y, 0);
    g.localList = head;
    g.localOwner = window;
}

void MENU_ShowTableMenu(const void *table, const char *typeName) {
    g.scratchUsed = 0;
    g.scratchFull = false;
    MenuRecord *head = nullptr, *tail = nullptr;
    ConvertTable(static_cast<const CBF_entry *>(table), &head, &tail);
    if (ScratchOverflowed())
        return;
    const MenuRecord *chain = nullptr;
    if (typeName)
        MENU_FindBlock(typeName, MENU_KIND_MENU, &chain);
    if (head == nullptr) {
        head = NewScratch();
        head->kind = std::int32_t{MENU_KIND_ITEM} | MENU_FLAG_DISABLED;
        head->text = "?";
    }
    MENU_SendMenu(MENU_SEND_LOCAL, head, chain, 0, 0, 0);
    g.localList = head;
    g.localOwner = nullptr;
}

void MENU_SetWindowMenu(WinRecord *window, const char *typeName) {
    if (window == nullptr)
        return;
    window->localMenuSource = MENU_FindBlock(typeName, MENU_KIND_MENU, nullptr);
    window->localMenuFlags = 1;
}

MenuRecord *MENU_CurrentLocalMenu() {
    return g.localList;
}
WinRecord *MENU_LocalMenuOwner() {
    return g.localOwner;
}

// ---- finding and running chosen items ----

MenuRecord *MENU_FindItemById(MenuRecord *records, int id) {
    for (MenuRecord *r = records; r && Low(r) != MENU_KIND_END; r = r->next) {
        if (IsDirective(r))
            continue;
        if (IsPopup(r)) {
            if (MenuRecord *hit = MENU_FindItemById(r->child, id))
                return hit;
        } else if (r->itemId == id) {
            return r;
        }
    }
    return nullptr;
}

MenuRecord *MENU_FindRecordById(int id) {
    for (MenuRecord *r = MENU_BaseMenu(); r && Low(r) != MENU_KIND_END; r = r->next) {
        const bool block = r->kind == MENU_KIND_MENU || (r->kind & 0x7F) == MENU_KIND_TOOLBAR;
        if (!block || !IsEmpty(r->text))
            continue;
        if (MenuRecord *hit = MENU_FindItemById(r->child, id)) {
            WIN_SetCurrentWindow(nullptr);
            return hit;
        }
    }
    if (MenuRecord *hit = MENU_FindItemById(g.localList, id)) {
        WIN_SetCurrentWindow(g.localOwner);
        return hit;
    }
    return nullptr;
}

int MENU_HandleSelectEvent() {
    if (HOST_EventCount() == 0)
        return 0;
    const std::uint16_t *words = HOST_EventWords();
    const std::uint16_t code = words[0];
    if (code < WIN_EVENT_MENU_FIRST || code > WIN_EVENT_MENU_ITEM)
        return 0;
    int id = code - WIN_EVENT_MENU_FIRST;
    if (code >= WIN_EVENT_MENU_REPEAT) {
        if (HOST_EventCount() < 2)
            return 0;
        id = words[1];
        WIN_ConsumeEvent(2);
    } else {
        WIN_ConsumeEvent(1);
    }
    MenuRecord *record = MENU_FindRecordById(id);
    if (record == nullptr)
        return 1;
    MENU_ExecuteRecord(record);
    EMU_WaitForEvents(0, 0);
    while (HOST_EventCount() >= 2 && HOST_EventWords()[0] == WIN_EVENT_MENU_REPEAT &&
           HOST_EventWords()[1] == id)
        WIN_ConsumeEvent(2);
    return 1;
}

int MENU_HandleHistoryEvent() {
    if (HOST_EventCount() == 0)
        return 0;
    const std::uint16_t code = HOST_EventWords()[0];
    if (code < WIN_EVENT_HISTORY_FIRST || code > WIN_EVENT_HISTORY_LAST)
        return 0;
    WIN_ConsumeEvent(1);
    HistoryService(code - WIN_EVENT_HISTORY_FIRST);
    return 1;
}

void MENU_Execute(MenuRecord *record) {
    MENU_ExecuteRecord(record);
}

void MENU_ExecuteRecord(MenuRecord *record) {
    if (record == nullptr)
        return;
    const int kind = Low(record) & 0x7F;
    if (!(kind & 2) || (kind & 4))
        return;
    const char *command = record->command;
    MenuSlot *slot = nullptr;
    InstalledMenuOf(record, &slot);
    if (command == nullptr) {
        if (record->callback)
            record->callback(record->argument);
        return;
    }
    const bool script = command[0] == MENU_SCRIPT_MARK;
    std::uint32_t lines = 1, length = 0;
    const char *text = command;
    if (script) {
        ScriptParts(command, &lines, &length, &text);
        DropClosingLine(text, &lines, &length);
        if (lines == 0)
            return;
    } else
        length = static_cast<std::uint32_t>(std::strlen(command) + 1);

    MenuScriptBuffer *buffer = slot ? slot->script : nullptr;
    const bool subroutines = buffer && buffer->text && buffer->length > 0;
    if (!subroutines) {
        if (!script) {
            MENU_ExecuteCommandText(command);
            return;
        }
        ActivateBaseContext();
        KEL_RunScriptLines(text, static_cast<int>(lines), length);
        return;
    }
    // The command goes behind the subroutines, so that it can call them.
    const std::size_t total = std::size_t{buffer->length} + length;
    if (total > buffer->capacity) {
        void *grown = HOST_Realloc(buffer->text, total);
        if (grown == nullptr)
            CBF_Error("!!Out of memory");
        buffer->text = static_cast<char *>(grown);
        buffer->capacity = static_cast<std::uint32_t>(total);
    }
    std::memcpy(buffer->text + buffer->length, text, length);
    ActivateBaseContext();
    KEL_RunScriptLines(buffer->text, static_cast<int>(buffer->lines + lines), total);
}

void MENU_ExecuteCommandText(const char *text) {
    if (text == nullptr)
        return;
    WIN_ClearAllMarks();
    char line[CBF_LINE_SIZE];
    // The command runs in the context the menu was installed in; its prompt is only put in front
    // when another context is current, since the window title shows the current prompt already.
    const auto *device = static_cast<const DeviceDescriptor *>(MENU_BaseContext());
    const bool prefix = device && device->prompt && device != CBF_GetCurrentDevice();
    std::snprintf(line, sizeof line, "%s%s", prefix ? device->prompt : "", text);
    CBF_ExecuteCommandLine(line);
}

void MENU_RunTableEntry(void *entry) {
    // A command-table entry runs as the words of its long name typed on the command line.
    const auto *e = static_cast<const CBF_entry *>(entry);
    if (e == nullptr)
        return;
    const char *name = !IsEmpty(e->longname) ? e->longname : e->name;
    if (!IsEmpty(name))
        MENU_ExecuteCommandText(name);
}

// ---- set-up ----

void MENU_SetBlockSink(void (*sink)(const std::uint8_t *, std::size_t)) {
    g.sink = sink;
}

void MENU_SetBarsShown(bool toolbar, bool statusBar) {
    g.toolbarShown = toolbar;
    g.statusBarShown = statusBar;
    MENU_SendToolbarState();
}

void MENU_SetHistoryExecutor(void (*executor)(int entry)) {
    g.historyExecutor = executor;
}

void MENU_InstallInputServices() {
    WinInputServices &services = WIN_InputServices();
    services.menuSelect = MenuSelectService;
    services.historyEvent = HistoryService;
    services.menuRequest = MenuRequestService;
    WIN_HookEvent(MenuChangedHook);
    // Right clicks open the window's local menu.
    WinLocalMenuSeams seams{};
    seams.showLocalMenu = [](WinRecord *window, int x, int y) { MENU_ShowLocalMenu(window, x, y, nullptr); };
    seams.sendEmptyLocalMenu = MENU_SendEmptyLocalMenu;
    WIN_SetLocalMenuSeams(seams);
}

void MENU_ResetDisplay() {
    auto sink = g.sink;
    g = DisplayState{};
    g.sink = sink;
}

QVX_REGISTER_RESET(MENU_ResetDisplay, QVX_RESET_WINDOWS)
