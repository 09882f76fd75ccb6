#include "win/dialog/controls.h"

#include <cstdio>
#include <cstring>

#include "host/messages.h"
#include "host/zrtl/alloc.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

// Default attributes of the title row when a dialog has no scheme.
constexpr std::uint64_t kTitleAttribute = static_cast<std::uint64_t>(0xC400) << 32;
constexpr std::uint64_t kMarkedSeparatorAttribute = static_cast<std::uint64_t>(0xCE00) << 32;
constexpr std::uint64_t kSortGlyphAttribute = static_cast<std::uint64_t>(0xC800) << 32;

constexpr int kSchemeTitle = 5;
constexpr int kSchemeMarkedSeparator = 6;
constexpr int kSchemeSortGlyph = 8;

void PutCell(std::uint32_t code, std::uint64_t attribute) {
    WinSinkState &sink = WIN_Sink();
    if (sink.ops && sink.ops->PutCell)
        sink.ops->PutCell(code | static_cast<std::uint32_t>(attribute),
                          static_cast<std::uint32_t>(attribute >> 32));
    else
        ++sink.cursorColumn;
}

// The command entries of a menu are the ones whose kind has both bits 0x0C (12, 13).
bool IsCommandEntry(const LocalMenuEntry &entry) {
    return (CBF_EntryType(&entry) & 0x0C) == 0x0C;
}

const char *const kEmptyText = "";

} // namespace

// ---- CWinTab ----

CWinTab::CWinTab(CDialogBase *owner) : dialog(owner), columns{} {
    for (std::int32_t &word : state)
        word = -1;
    if (dialog && dialog->window)
        AttachToWindow(dialog->window);
}

CWinTab::~CWinTab() {
    // The window must not keep pointing at words that are about to go away.
    if (dialog && dialog->window && WIN_IsListed(dialog->window) && dialog->window->columnTable == state)
        dialog->window->columnTable = nullptr;
}

void CWinTab::AttachToWindow(WinRecord *window) {
    if (window)
        window->columnTable = state;
}

bool CWinTab::add(const char *title, int width, int id, int defaultWidth, std::uint32_t flags,
                  std::uint32_t moreFlags, std::uint32_t moreFlags2, int *index) {
    if (count >= kMaxColumns) {
        HOST_HostErrorPrintf("CWinTab::add", "Out of memory");
        return false;
    }
    const int position = count;
    if (!insert(title, position, width, id, defaultWidth, flags, moreFlags, moreFlags2))
        return false;
    if (index)
        *index = position;
    return true;
}

bool CWinTab::insert(const char *title, int position, int width, int id, int defaultWidth,
                     std::uint32_t flags, std::uint32_t moreFlags, std::uint32_t moreFlags2) {
    if (count >= kMaxColumns) {
        HOST_HostErrorPrintf("CWinTab::insert", "Out of memory");
        return false;
    }
    if (position < 0)
        position = 0;
    if (position > count)
        position = count;
    if (width < 0)
        width = 0;
    for (int i = count; i > position; --i) {
        columns[i] = columns[i - 1];
        state[i] = state[i - 1];
    }
    const std::uint32_t allFlags = flags | moreFlags | moreFlags2;
    columns[position] = {title, defaultWidth == -1 ? width : defaultWidth, id, allFlags};
    state[position] = static_cast<std::int32_t>((static_cast<std::uint32_t>(width) & kWidthMask) |
                                                (allFlags & kStateFlagBits));
    ++count;
    state[count] = -1;
    // A table made before its dialog's window existed joins the window once there is one.
    if (dialog && dialog->window && !dialog->window->columnTable)
        AttachToWindow(dialog->window);
    return true;
}

void CWinTab::SetWidth(int n, int width) {
    if (n < 0 || n >= count)
        return;
    if (width < 0)
        width = 0;
    const std::uint32_t word = static_cast<std::uint32_t>(state[n]);
    state[n] =
        static_cast<std::int32_t>((word & kStateFlagBits) | (static_cast<std::uint32_t>(width) & kWidthMask));
}

int CWinTab::TotalWidth(int n) const {
    const int last = (n < 0 || n > count) ? count : n;
    int total = 0;
    for (int i = 0; i < last; ++i)
        total += Width(i);
    return total;
}

int CWinTab::ColumnAt(int x) const {
    if (x < 0)
        return kNoColumn;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        const int width = Width(i);
        if (width == 0)
            continue;
        if (x < start + width)
            return i;
        start += width;
    }
    return kNoColumn;
}

int CWinTab::ColumnId(int n) const {
    if (n < 0 || n >= count)
        return -1;
    return columns[n].id;
}

bool CWinTab::GetSortColumn(int &column, int &direction) const {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t word = static_cast<std::uint32_t>(state[i]);
        if (word & kSortBits) {
            column = i;
            direction = (word & kSortAscending) ? 1 : -1;
            return true;
        }
    }
    column = -1;
    direction = 0;
    return false;
}

bool CWinTab::ToggleSort(int n) {
    if (n < 0 || n >= count || !(static_cast<std::uint32_t>(state[n]) & kSortable))
        return false;
    for (int i = 0; i < count; ++i)
        if (i != n)
            state[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(state[i]) & ~kSortBits);
    std::uint32_t word = static_cast<std::uint32_t>(state[n]);
    std::uint32_t next = 0;
    if (word & kSortAscending)
        next = kSortDescending;
    else if (!(word & kSortDescending))
        next = kSortAscending;
    word = (word & ~kSortBits) | next;
    state[n] = static_cast<std::int32_t>(word);
    return true;
}

int CWinTab::DrawTitles(const DialogScheme *scheme) {
    const std::uint64_t title = scheme ? scheme->attributes[kSchemeTitle] : kTitleAttribute;
    const std::uint64_t marked =
        scheme ? scheme->attributes[kSchemeMarkedSeparator] : kMarkedSeparatorAttribute;
    const std::uint64_t glyph = scheme ? scheme->attributes[kSchemeSortGlyph] : kSortGlyphAttribute;
    WinSinkState &sink = WIN_Sink();
    for (int i = 0; i < count; ++i) {
        const int width = Width(i);
        if (width == 0)
            continue;
        const std::uint32_t word = static_cast<std::uint32_t>(state[i]);
        const Column &column = columns[i];
        const int separator = (column.flags & kNoSeparator) ? 0 : 1;
        const int room = width - separator;
        const int align = static_cast<int>(column.flags & kAlignMask);
        sink.attribute = title;
        if ((word & kSortable) && (word & kSortBits)) {
            if (room - 3 > 0)
                CDialogBase::PrintField(column.title, room - 3, align);
            const bool ascending = (word & kSortAscending) != 0;
            const std::uint32_t cells[3] = {' ', ascending ? 0xE008u : 0xE002u,
                                            ascending ? 0xE009u : 0xE003u};
            // The three trailing cells end at the separator; a narrow column keeps their right part.
            for (int k = 0; k < 3; ++k)
                if (room - 3 + k >= 0)
                    PutCell(cells[k], k == 0 ? title : glyph);
        } else if (room > 0) {
            CDialogBase::PrintField(column.title, room, align);
        }
        if (separator)
            PutCell(WIN_GLYPH_SEPARATOR, (word & kMarkedTitle) ? marked : title);
    }
    sink.attribute = title;
    return sink.cursorColumn;
}

// ---- CWinPulldown ----

CWinPulldown::CWinPulldown(std::uint32_t sourceId) : entries{}, endTemplate{}, texts{} {
    endTemplate.type = CBF_TYPEEND;
    endTemplate.name = DLG_MENU_MARKER;
    endTemplate.longname = nullptr;
    endTemplate.softkey = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(sourceId));
}

CWinPulldown::~CWinPulldown() = default;

LocalMenuEntry *CWinPulldown::Append(std::uint32_t type) {
    if (count >= kMaxEntries)
        return nullptr;
    LocalMenuEntry *entry = &entries[count];
    *entry = LocalMenuEntry{};
    entry->type = type;
    entry->name = kEmptyText;
    texts[count][0] = '\0';
    entry->softkey = texts[count];
    ++count;
    entries[count] = endTemplate;
    return entry;
}

bool CWinPulldown::SetTitle(const char *text) {
    LocalMenuEntry *entry = Append(CBF_TYPETITLE);
    if (!entry)
        return false;
    std::snprintf(texts[count - 1], kTextSize, "%s", text ? text : "");
    return true;
}

bool CWinPulldown::AddItem(std::intptr_t commandId, bool enabled, const char *label, const char *icon,
                           int kindOffset, bool subMenu) {
    const std::uint32_t disabled = enabled ? 0 : CBF_FLAGLOCKED;
    const std::uint32_t kind =
        subMenu ? CBF_TYPEINCLUDE : (kindOffset ? CBF_TYPEMENUDEFAULT : CBF_TYPEMENUITEM);
    LocalMenuEntry *entry = Append(kind | disabled);
    if (!entry)
        return false;
    std::snprintf(texts[count - 1], kTextSize, "%s %s", icon ? icon : "", label ? label : "");
    if (subMenu) {
        auto *menu = reinterpret_cast<CWinPulldown *>(commandId);
        entry->handler = reinterpret_cast<CbfHandler>(reinterpret_cast<void *>(menu));
        entry->next = CBF_TableRef(menu ? menu->GetMenu() : nullptr);
    } else {
        entry->handler = DLG_LocalMenuCallback;
        entry->next = commandId;
    }
    return true;
}

bool CWinPulldown::AddSeparator() {
    return Append(CBF_TYPESEPARATOR) != nullptr;
}

LocalMenuEntry *CWinPulldown::FindEntry(std::intptr_t commandId) {
    for (int i = 0; i < count; ++i)
        if (IsCommandEntry(entries[i]) && entries[i].next == commandId)
            return &entries[i];
    return nullptr;
}

void CWinPulldown::SetEnabled(std::intptr_t commandId, bool enabled) {
    if (LocalMenuEntry *entry = FindEntry(commandId)) {
        if (enabled)
            entry->type &= ~CBF_FLAGLOCKED;
        else
            entry->type |= CBF_FLAGLOCKED;
    }
}

void CWinPulldown::SetHidden(std::intptr_t commandId, bool hidden) {
    if (LocalMenuEntry *entry = FindEntry(commandId)) {
        if (hidden)
            entry->type |= CBF_FLAGDISABLED;
        else
            entry->type &= ~CBF_FLAGDISABLED;
    }
}

void CWinPulldown::Clear() {
    for (int i = 0; i <= count && i <= kMaxEntries; ++i)
        entries[i] = LocalMenuEntry{};
    count = 0;
}

bool CWinPulldown::SourceIdOf(const LocalMenuEntry *menu, std::uint32_t *sourceId) {
    if (!menu)
        return false;
    const LocalMenuEntry *entry = menu;
    for (int i = 0; i < kMaxEntries && CBF_EntryType(entry) != CBF_TYPEEND; ++i)
        ++entry;
    if (CBF_EntryType(entry) != CBF_TYPEEND || !entry->name || std::strcmp(entry->name, DLG_MENU_MARKER) != 0)
        return false;
    if (sourceId)
        *sourceId = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(entry->softkey));
    return true;
}

CWinPulldown *CWinPulldown::SubMenuOf(const LocalMenuEntry *entry) {
    if (!entry || CBF_EntryType(entry) != CBF_TYPEINCLUDE)
        return nullptr;
    return reinterpret_cast<CWinPulldown *>(reinterpret_cast<void *>(entry->handler));
}

// ---- CWinLocalbutton ----

CWinLocalbutton::CWinLocalbutton(CDialogBase *owner) : dialog(owner) {}

CWinLocalbutton::~CWinLocalbutton() {
    WinRecord *window = dialog ? dialog->window : nullptr;
    if (window && WIN_IsListed(window)) {
        if (table && window->localButtons == table)
            window->localButtons = nullptr;
        if (secondList && window->localButtonState == secondList)
            window->localButtonState = nullptr;
    }
    ZRTL::MemFree(secondList);
}

void CWinLocalbutton::SetTable(CBF_entry *newTable, bool force) {
    if (newTable && (newTable != table || force) && dialog)
        dialog->OnUpdate(nullptr, 0x40000);
    table = newTable;
    if (dialog && dialog->window)
        dialog->window->localButtons = table;
}

void CWinLocalbutton::SetButtonLocked(const char *name, bool locked) {
    if (!table || !name)
        return;
    const CbfFlagChange change = CBF_SetEntryLocked(table, name, locked);
    // The bar shows locked buttons greyed, so a changed lock state must reach the screen.
    if (change.entry && dialog && dialog->window && dialog->window->localButtons == table)
        dialog->OnUpdate(nullptr, 0x40000);
}

// ---- CWinCombobox ----

CWinCombobox::CWinCombobox(CDialogBase *owner) : dialog(owner) {}

CWinCombobox::~CWinCombobox() {
    ZRTL::MemFree(choices);
}

bool CWinCombobox::Split(const char *text) {
    if (!text)
        return false;
    const std::size_t length = std::strlen(text);
    int n = 1;
    for (std::size_t i = 0; i < length; ++i)
        if (text[i] == ',' && text[i + 1] != '\0')
            ++n;
    const std::size_t pointers = static_cast<std::size_t>(n) * sizeof(char *);
    auto *block = static_cast<char **>(ZRTL::MemAlloc(pointers + length + 1));
    if (!block)
        return false;
    char *copy = reinterpret_cast<char *>(block) + pointers;
    std::memcpy(copy, text, length + 1);
    int k = 0;
    block[k++] = copy;
    for (std::size_t i = 0; i < length; ++i) {
        if (copy[i] != ',')
            continue;
        copy[i] = '\0'; // a trailing comma ends the last choice and starts none
        if (i + 1 < length)
            block[k++] = copy + i + 1;
    }
    choices = block;
    count = n;
    if (selected < 0 || selected >= count)
        selected = 0;
    return true;
}

int CWinCombobox::Handle(int phase, WinDialogItem *item, char *buffer, const char *value, int &kind) {
    if (!choices && item)
        Split(WIN_ItemLabel(item));
    if (phase == 0) {
        if (!choices || !value)
            return 0;
        for (int i = 0; i < count; ++i)
            if (std::strcmp(choices[i], value) == 0) {
                selected = i;
                return 1;
            }
        return 0;
    }
    if (phase != 1)
        return 0;
    if (!choices || count == 0) {
        kind = 2;
        return 0;
    }
    kind = disabled ? 2 : 0;
    const char *choice = choices[(selected >= 0 && selected < count) ? selected : 0];
    std::size_t length = std::strlen(choice);
    if (length > WIN_ITEM_TEXT_MAX - 1)
        length = WIN_ITEM_TEXT_MAX - 1;
    if (buffer) {
        std::memcpy(buffer, choice, length);
        buffer[length] = '\0';
    }
    return static_cast<int>(length);
}
