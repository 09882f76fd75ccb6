// The base of the program's native dialogs. A dialog owns one host window and turns that window's
// nine callbacks into calls of its own virtual operations; derived dialogs override those and never
// touch the window callbacks. The defaults make the dialog a line list with a fixed left pane,
// column titles, mouse selection of lines and ranges, and the column-header local menu.
// Main thread only.
#pragma once

#include "win/window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CWinTab;
class CWinPulldown;
class CWinLocalbutton;
class CWinDlgPanel;
struct WinDialogItem;

// The base of the dialog controls: only its destructor is virtual.
class CWinOut {
public:
    virtual ~CWinOut();
};

// "Unset" in every line, column and key field of the dialogs.
inline constexpr int DLG_UNSET = 0x10001000;

// Colours and icons of a dialog: attributes are ORed with a character to form a cell (high word the
// attribute word, low word bits ORed into the character).
inline constexpr int DLG_SCHEME_ENTRIES = 21;
inline constexpr int DLG_SCHEME_ICONS = 4;
struct DialogScheme {
    std::uint64_t attributes[DLG_SCHEME_ENTRIES];
    const char *icons[DLG_SCHEME_ICONS]; // column shown, column hidden, sort ascending, sort descending
};
inline constexpr int DLG_ICON_COLUMN_SHOWN = 0;
inline constexpr int DLG_ICON_COLUMN_HIDDEN = 1;
inline constexpr int DLG_ICON_SORT_ASCENDING = 2;
inline constexpr int DLG_ICON_SORT_DESCENDING = 3;
// The one built-in scheme (scheme numbers 0 to 5 all select it).
const DialogScheme &DLG_BuiltInScheme();
// The selection highlight, ORed into the attribute of highlighted cells.
inline constexpr std::uint64_t DLG_HIGHLIGHT = static_cast<std::uint64_t>(0x100) << 32;

// Where the mouse is in terms of the dialog's panes.
inline constexpr int DLG_ZONE_OUTSIDE = 0;
inline constexpr int DLG_ZONE_CORNER = 1;
inline constexpr int DLG_ZONE_TITLES = 2;
inline constexpr int DLG_ZONE_PANE = 3;
inline constexpr int DLG_ZONE_BODY = 4;
struct DialogMousePoint {
    int zone = DLG_ZONE_OUTSIDE;
    int column = DLG_UNSET;      // content column (pane column, negative, in zones 1 and 3)
    int line = DLG_UNSET;        // content line (negative in the header zones)
    int columnIndex = DLG_UNSET; // column-table index under the mouse
};

struct SelectionRange {
    int first, last, key;
};

// Selection flags (selFlags).
inline constexpr std::uint32_t DLG_SEL_CURSOR = 0x01;
inline constexpr std::uint32_t DLG_SEL_KEYED = 0x02;
inline constexpr std::uint32_t DLG_SEL_RANGES = 0x04;
inline constexpr std::uint32_t DLG_SEL_DRAG_ENABLED = 0x08;
inline constexpr std::uint32_t DLG_SEL_EXISTS = 0x10;
inline constexpr std::uint32_t DLG_SEL_MULTI = 0x20;
inline constexpr std::uint32_t DLG_SEL_BUTTON_HELD = 0x40;
inline constexpr std::uint32_t DLG_SEL_DRAG_STARTED = 0x80;
inline constexpr std::uint32_t DLG_SEL_DRAG_ENDED = 0x100;

// Dialog work requests (state) and the listener requests (pendingChanges).
inline constexpr std::uint32_t DLG_STATE_ITEMS = 1;
inline constexpr std::uint32_t DLG_STATE_RESIZE = 2;
inline constexpr std::uint32_t DLG_STATE_REBUILD = 4;
inline constexpr std::uint32_t DLG_PENDING_RECOUNT = 0x10000;
inline constexpr std::uint32_t DLG_PENDING_SORT_COLUMN = 0x20000;
inline constexpr std::uint32_t DLG_PENDING_RESORT = 0x40000;

// Creation flag of windows that belong to a CDialogBase.
inline constexpr std::uint32_t DLG_CREATE_DIALOG_BASE = 0x400;
// The source id of the column-header local menu and its commands.
inline constexpr std::uint32_t DLG_COLUMN_MENU_SOURCE = 0x80000001u;
inline constexpr int DLG_CMD_SHOW_ALL = 0x1000;
inline constexpr int DLG_CMD_RESIZE_ALL = 0x1001;
inline constexpr int DLG_CMD_SORT = 0x2000;

// A model that tells its views about changes.
class IUpdateListener {
public:
    virtual ~IUpdateListener() = default;
    virtual void OnUpdate(void *source, std::uint32_t bits) = 0;

    // Requests the derived dialog handles in its periodic update and then clears.
    std::uint32_t pendingChanges = 0;
};

// The lines of a dialog: derived dialogs supply a document that counts its lines and hands out
// iterators; the base draws through them.
class CDialogLineIterator {
public:
    virtual ~CDialogLineIterator() = default;
    // Positions the iterator on first; it is at its end after last (or after the document's end).
    virtual bool Position(int first, int last) = 0;
    virtual int CurrentLine() const = 0;
    virtual void Advance() = 0;
    virtual bool AtEnd() const = 0;
};
class CDialogDocument {
public:
    virtual ~CDialogDocument() = default;
    virtual int LineCount() = 0;
    virtual std::unique_ptr<CDialogLineIterator> CreateIterator() = 0;
};

// Deletes the owned controls where their classes are complete, so that this header needs only their
// names.
struct DlgControlDeleter {
    void operator()(CWinTab *control) const;
    void operator()(CWinPulldown *control) const;
    void operator()(CWinLocalbutton *control) const;
};

class CDialogBase : public CWinOut, public IUpdateListener {
public:
    // Objects attached to a dialog that want to hear when it opens, refreshes and closes.
    class INotification {
    public:
        virtual ~INotification() = default;
        virtual void OnDialogClosing(CDialogBase *dialog) = 0;
        virtual void OnDialogRefresh(CDialogBase *dialog);
        virtual bool OnDialogOpening(CDialogBase *dialog);
    };

    CDialogBase();
    CDialogBase(const CDialogBase &) = delete;
    CDialogBase &operator=(const CDialogBase &) = delete;

    // ---- virtual operations, in slot order ----
    ~CDialogBase() override;
    virtual CDialogDocument *GetDocument();
    virtual int GetLineCount(bool recount);
    virtual bool OnCreate(void *params, WinRecord *window);
    virtual bool CanOpen();
    virtual int Refresh();
    virtual void OnRebuild();
    virtual void UpdateScrollRange();
    virtual int DrawBody();
    virtual bool DrawFrameLines();
    virtual void DrawHeaderLines();
    virtual void BlankUnusedArea();
    virtual void DrawColumnTitles();
    virtual int DrawVisibleLines();
    virtual void DrawEmptyLines(int fromLine);
    virtual int IsReady();
    virtual int MeasureContent();
    virtual bool UpdateOverlay();
    virtual bool BeginLines(std::unique_ptr<CDialogLineIterator> &iterator, int first, int last);
    virtual bool DrawLines(CDialogLineIterator *iterator, int first, int last);
    virtual bool DrawLine(CDialogLineIterator &iterator);
    virtual bool AfterDrawLines(CDialogLineIterator *iterator, int first, int last);
    virtual bool GetLineHighlight(CDialogLineIterator &iterator, int columnKey, std::uint64_t &attribute);
    virtual bool DrawLineCustom(CDialogLineIterator &iterator, int paneWidth, std::uint64_t attribute);
    virtual void DrawPaneSeparator(CDialogLineIterator &iterator, int paneWidth, std::uint64_t attribute);
    virtual bool DrawCellCustom(CDialogLineIterator &iterator, int width, int column, int columnId,
                                std::uint64_t attribute);
    virtual void DrawLineBody(CDialogLineIterator &iterator, std::uint64_t attribute);
    virtual void FillLineEnd(CDialogLineIterator &iterator, std::uint64_t attribute);
    // Item callbacks: phase 1 query, 0 action; id the item's id word; buffer or null; action text
    // or null (ItemQuery*) and the state cell or null (ItemText*).
    virtual int ItemQueryA(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text);
    virtual int ItemQueryB(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text);
    virtual int ItemQueryC(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text);
    virtual int ItemTextA(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                          char *state);
    virtual int ItemTextB(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                          char *state);
    virtual int ItemTextC(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                          char *state);
    virtual int ItemTextD(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                          char *state);
    virtual int ItemTextE(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                          char *state);
    virtual void ResetSelection();
    virtual void ClearSelection();
    virtual bool MouseToLine(int eventCode);
    virtual bool IsLineSelected(int first, int last, int key);
    virtual bool AddSelectionRange(int first, int last, int key);
    virtual bool UniteSelectionRange(int first, int last, int key);
    virtual void MergeSelectionRanges();
    virtual void SelectLines(int code, int first, int last, int key);
    virtual void SelectToLine(int code, int line);
    virtual void SetMark(int firstColumn, int lastColumn, int line);
    virtual void ShowMark(bool on);
    virtual bool OnLineClick(bool press);
    virtual void RemoveLineFromSelection();
    virtual void OnFocusChange(bool gained);
    virtual void OnEventCode6();
    virtual void DropLocalMenu();
    virtual bool OnClick(int code, bool press);
    virtual bool PrepareDrag(bool multi);
    virtual bool OnCommand(std::uint32_t source, int command);
    virtual int MenuRequestKind(int code);
    virtual bool PrepareLocalMenu(int code);
    virtual bool OnEditKey(int code);
    virtual bool OnCharKey(int code);
    virtual bool OnMoveKey(int code);
    virtual bool OnEnableKey(bool enable);
    virtual bool OnEventCode20();
    virtual void SpareHookA(std::intptr_t value);
    virtual void SpareHookB(std::intptr_t value);
    virtual int Update();
    virtual void OnPeriodicUpdate();
    virtual int OnEvent(int code);
    virtual void OnClose();
    virtual int OnCloseRequest();
    virtual int OnScroll();
    virtual void OnMark();
    virtual int SpareQuery();
    virtual int CopyViewState(WinRecord *newWindow);
    virtual void StoreState();

    // IUpdateListener: ORs the bits into the window's update flags and records the requests.
    void OnUpdate(void *source, std::uint32_t bits) override;

    // ---- non-virtual operations ----
    bool Open(std::uint32_t flags, int fixedColumns, int fixedLines, int sideTitleColumns, int topTitleLines,
              void *params);
    bool OpenTagged(std::uint32_t flags, int fixedColumns, int fixedLines, int sideTitleColumns,
                    int topTitleLines, WinTag tag, void *params);
    bool Show();
    void SetSelectionMode(bool cursor, bool ranges, bool keyed);
    void SetDragEnabled(bool on);
    void SetItemMask(std::uint32_t mask);
    void SetDialogItems(WinDialogItem *items);
    void AttachPanel(CWinDlgPanel *panel);
    void RegisterNotification(INotification *notification, bool add);
    // Elements registered from now on are deleted with the dialog (or when removed).
    void SetNotificationsOwned(bool owned) { notificationsOwned = owned; }
    void SetIcon(int number);
    void SetHelpTopic(const char *text);
    void SetMenuKey(const char *text);
    void SetWindowTag(WinTag tag);
    void SetAlwaysRedraw(bool on) { alwaysRedraw = on; }
    void Activate();
    void SetScheme(const DialogScheme *newScheme, bool redraw);
    void SetSchemeByIndex(int index, bool redraw);
    bool MeasureItems(int &width, int &height);
    CWinPulldown *BuildColumnMenu();
    // Writes text into a field of width cells at the sink's cursor: align 0 left, 1 right, 2 centred.
    static void PrintField(const char *text, int width, int align);

    // The dialog kept in a dialog-base window (null for other windows).
    static CDialogBase *FromWindow(WinRecord *window);
    WinRecord *Window() const { return window; }
    const DialogScheme &Scheme() const { return *scheme; }

    // ---- fields ----
    std::uint32_t derivedWord = 0;
    std::uint32_t state = 0;
    std::uint32_t itemMask = 0xFFFFFFFFu;
    bool alwaysRedraw = false;
    int contentWidth = 0;
    int lineCount = 0;
    std::unique_ptr<CWinPulldown, DlgControlDeleter> columnMenu;
    const DialogScheme *scheme;
    std::vector<INotification *> notifications;
    bool notificationsOwned = false;
    WinRecord *window = nullptr;
    std::unique_ptr<CWinTab, DlgControlDeleter> columns;
    std::unique_ptr<CWinLocalbutton, DlgControlDeleter> localButton;

    std::uint32_t selFlags = 0;
    DialogMousePoint mouse, click, dragStart;
    int selFirst = DLG_UNSET, selLast = DLG_UNSET;
    std::vector<SelectionRange> ranges;
    int selKey = DLG_UNSET;

    // Set once Show placed the window: only then does closing the window delete the dialog.
    bool windowShown = false;

protected:
    // A window created with creation flag 0x08 or 0x20.
    bool IsListWindow() const;
    // A click point on an existing line of the pane or the body.
    bool IsOnLine(const DialogMousePoint &point) const;
    // Whether the line is highlighted as selected (ranges in range mode, else the single range).
    bool IsLineHighlighted(int line, int key) const;

    // Help topic and menu key texts the window points at.
    std::string helpTopic, menuKey;

private:
    bool OpenWindow(WinRecord *created, void *params);
};

// qsort comparison of two text pointers (the arguments point at the pointers): unsigned bytes.
int WIN_CompareStringPtrs(const void *a, const void *b);

// The local-menu callback of CWinPulldown menus: finds the end entry of the current window's
// pending local menu and, when it carries the dialog menu marker, calls OnCommand (source, command)
// of the window's dialog; -1 otherwise.
int DLG_LocalMenuCallback(std::intptr_t command);

// The dialog-item callbacks that reach the dialog of the current window (see ItemQuery*/ItemText*).
int DLG_ItemQueryA(WinDialogItem *item, char *buffer, char *state, const char *text);
int DLG_ItemQueryB(WinDialogItem *item, char *buffer, char *state, const char *text);
int DLG_ItemQueryC(WinDialogItem *item, char *buffer, char *state, const char *text);
int DLG_ItemTextA(WinDialogItem *item, char *buffer, char *state, const char *text);
int DLG_ItemTextB(WinDialogItem *item, char *buffer, char *state, const char *text);
