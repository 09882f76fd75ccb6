// The small controls of the native dialogs: the column table of a list or tree dialog, the builder of
// a dialog's local (pop-up) menu, the window's local buttons taken from a command table, and the
// item-callback aid that turns a comma-separated item text into a choice list.
// Main thread only.
#pragma once

#include "cmd/cmdtable.h"
#include "win/dialog/dialogbase.h"

#include <cstdint>

struct WinDialogItem;

// The column table. The state words are the window's column table (WinRecord::columnTable): one word
// per column, then -1 (and -1 in every unused word).
class CWinTab : public CWinOut {
public:
    static constexpr int kMaxColumns = 32;

    // State word bits.
    static constexpr std::uint32_t kWidthMask = 0x0FFFFFFF; // 0 = hidden
    static constexpr std::uint32_t kSortDescending = 0x10000000;
    static constexpr std::uint32_t kSortAscending = 0x20000000;
    static constexpr std::uint32_t kSortable = 0x40000000;
    static constexpr std::uint32_t kMarkedTitle = 0x80000000;
    static constexpr std::uint32_t kSortBits = kSortDescending | kSortAscending;
    static constexpr std::uint32_t kStateFlagBits = 0xF0000000;

    // Column flags.
    static constexpr std::uint32_t kAlignMask = 0x03;  // 0 left, 1 right, 2 centred
    static constexpr std::uint32_t kListed = 0x04;     // listed in the column-header menu
    static constexpr std::uint32_t kResettable = 0x10; // reset by "Show all invisible" / "Resize all visible"
    static constexpr std::uint32_t kNoSeparator = 0x20;
    static constexpr std::uint32_t kHighlighted = 0x40;
    static constexpr std::uint32_t kFlagSortable = 0x40000000;

    // "No column" of ColumnAt.
    static constexpr int kNoColumn = 0x10001000;

    struct Column {
        const char *title; // not owned
        std::int32_t defaultWidth;
        std::int32_t id;
        std::uint32_t flags;
    };

    explicit CWinTab(CDialogBase *dialog);
    ~CWinTab() override;
    CWinTab(const CWinTab &) = delete;
    CWinTab &operator=(const CWinTab &) = delete;

    // defaultWidth -1: the width is the default width. False (and "Out of memory" reported) when the
    // table is full; index receives the new column's index.
    bool add(const char *title, int width, int id, int defaultWidth = -1, std::uint32_t flags = 0,
             std::uint32_t moreFlags = 0, std::uint32_t moreFlags2 = 0, int *index = nullptr);
    // As add, at min(position, count).
    bool insert(const char *title, int position, int width, int id, int defaultWidth = -1,
                std::uint32_t flags = 0, std::uint32_t moreFlags = 0, std::uint32_t moreFlags2 = 0);

    // Sum of the widths of the first min(n, count) columns (n = -1: all).
    int TotalWidth(int n = -1) const;
    // The column that holds content column x (hidden columns take no cells); kNoColumn outside.
    int ColumnAt(int x) const;
    // Id of column n, -1 when there is none.
    int ColumnId(int n) const;
    // The first sorted column and its direction (+1 ascending, -1 descending); false, -1 and 0
    // when no column is sorted.
    bool GetSortColumn(int &column, int &direction) const;
    // unsorted -> ascending -> descending -> unsorted; the other columns lose their sort state.
    // False when n is no column or not sortable.
    bool ToggleSort(int n);
    // Writes the title row at the sink's cursor; scheme may be null. Returns the cursor column reached.
    int DrawTitles(const DialogScheme *scheme);

    // Reading and setting single columns (n must be below count).
    int Width(int n) const { return static_cast<int>(static_cast<std::uint32_t>(state[n]) & kWidthMask); }
    void SetWidth(int n, int width);
    // Makes the window's column table point at the state words (also done by the constructor when
    // the dialog's window exists).
    void AttachToWindow(WinRecord *window);

    CDialogBase *dialog;
    std::int32_t state[kMaxColumns + 1];
    Column columns[kMaxColumns];
    std::int32_t count = 0;
};

// An entry of a local menu: the command-table record read by the window's local-menu handling.
// Word 0 kind and flags (CBF types: 7 sub-menu, 12 command, 13 default command, 18 separator,
// 19 title, 0 end; CBF_FLAGDISABLED hides, CBF_FLAGLOCKED greys), word 1 an empty text (the end
// record: the marker), word 3 the label (the end record: the source id), word 4 the command id (a
// sub-menu: its first entry), word 5 the callback (a sub-menu: its CWinPulldown).
using LocalMenuEntry = CBF_entry;

// The marker text of the end record of menus built by CWinPulldown.
inline constexpr const char *DLG_MENU_MARKER = "1DPW";

class CWinPulldown : public CWinOut {
public:
    static constexpr int kMaxEntries = 264;
    static constexpr int kTextSize = 256;

    explicit CWinPulldown(std::uint32_t sourceId);
    ~CWinPulldown() override;
    CWinPulldown(const CWinPulldown &) = delete;
    CWinPulldown &operator=(const CWinPulldown &) = delete;

    bool SetTitle(const char *text);
    // kindOffset 0 command, 1 default command. With subMenu set, commandId is a CWinPulldown *.
    bool AddItem(std::intptr_t commandId, bool enabled, const char *label, const char *icon = nullptr,
                 int kindOffset = 0, bool subMenu = false);
    bool AddSeparator();
    void SetEnabled(std::intptr_t commandId, bool enabled);
    void SetHidden(std::intptr_t commandId, bool hidden);
    LocalMenuEntry *FindEntry(std::intptr_t commandId);
    int GetCount() const { return count; }
    // The entry list, null when the menu has no entries.
    LocalMenuEntry *GetMenu() { return count ? entries : nullptr; }
    // Empties the menu (the source id stays).
    void Clear();

    // The source id of a menu built here: walks to its end record; false when the end record
    // does not carry the marker.
    static bool SourceIdOf(const LocalMenuEntry *menu, std::uint32_t *sourceId);
    // The CWinPulldown of a sub-menu entry.
    static CWinPulldown *SubMenuOf(const LocalMenuEntry *entry);

    LocalMenuEntry entries[kMaxEntries + 1]; // room for the end record behind the last entry
    LocalMenuEntry endTemplate;
    char texts[kMaxEntries][kTextSize];
    std::int32_t count = 0;

private:
    LocalMenuEntry *Append(std::uint32_t type);
};

// Attaches a command table as the window's local buttons.
class CWinLocalbutton : public CWinOut {
public:
    explicit CWinLocalbutton(CDialogBase *dialog);
    ~CWinLocalbutton() override;
    CWinLocalbutton(const CWinLocalbutton &) = delete;
    CWinLocalbutton &operator=(const CWinLocalbutton &) = delete;

    void SetTable(CBF_entry *table, bool force = false);
    void SetButtonLocked(const char *name, bool locked);
    CBF_entry *GetTable() const { return table; }

    CDialogBase *dialog;
    CBF_entry *table = nullptr;      // not owned
    CBF_entry *secondList = nullptr; // owned (ZRTL::MemAlloc)
};

// Item-callback aid: the item's comma-separated text as a choice list.
class CWinCombobox : public CWinOut {
public:
    explicit CWinCombobox(CDialogBase *dialog);
    ~CWinCombobox() override;
    CWinCombobox(const CWinCombobox &) = delete;
    CWinCombobox &operator=(const CWinCombobox &) = delete;

    // Phase 0 action (value = the chosen text): 1 when it is a choice (it becomes the selection).
    // Phase 1 query: the selected choice into buffer (at most WIN_ITEM_TEXT_MAX bytes with its
    // terminator), its length as result; kind 2 when greyed.
    int Handle(int phase, WinDialogItem *item, char *buffer, const char *value, int &kind);
    const char *Choice(int i) const { return (i >= 0 && i < count && choices) ? choices[i] : nullptr; }

    CDialogBase *dialog;
    std::int32_t selected = 0;
    std::int32_t count = 0;
    char **choices = nullptr; // pointers followed by the copied text, one block
    std::uint8_t disabled = 0;

private:
    bool Split(const char *text);
};
