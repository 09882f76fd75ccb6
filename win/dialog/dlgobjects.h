// Dialog objects: item dialogs built from objects instead of static item arrays. Every object carries
// one dialog item record followed by a chain record, so that a tree of objects is, through the
// records' pointers, exactly the linked item lists that the window's layout walker, numbering and
// activation already understand. Objects of derived classes supply the item's value through
// TransferValue, so that item callbacks need no static variables. A CWinDlgPanel is the root of a
// tree; CDialogBase::AttachPanel attaches it to the dialog's window.
// Main thread only.
#pragma once

#include "cmd/par/result.h"
#include "win/dialog/dialogbase.h"
#include "win/output/dialogitems.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CBF_entry;
class CWinDlgListItem;
class CWinDlgListItems;

// Supplies an item's value in place of the object's class (the item callback contract).
using DlgValueCallback = int (*)(WinDialogItem *item, char *buffer, char *state, const char *action);

// Item state bits of the callback contract.
inline constexpr char DLG_ITEM_ON = 1;
inline constexpr char DLG_ITEM_GREYED = 2;

// The item callback of objects that supply their values: finds the object through the chain record
// behind the item and calls its TransferValue.
int DLG_ObjectDispatcher(WinDialogItem *item, char *buffer, char *state, const char *action);

// Equality of two expression results (type and value; integer width flags do not count).
bool DLG_ValuesEqual(const ParResult &a, const ParResult &b);

class CWinDlgObj {
public:
    // SetText modes.
    static constexpr int kTextPointer = 0; // store the pointer itself
    static constexpr int kTextCopy = 1;    // copy into a buffer the object owns
    static constexpr int kTextPointer2 = 2;

    explicit CWinDlgObj(bool isStatic = false);
    CWinDlgObj(const CWinDlgObj &) = delete;
    CWinDlgObj &operator=(const CWinDlgObj &) = delete;

    // ---- virtual operations, in slot order ----
    // action given: the user committed a value; buffer given: the item's text is asked for; both
    // null: state query. The result follows the item callback contract.
    virtual int TransferValue(char *buffer, char &state, const char *action);
    virtual void SetLink(CDialogBase *dialog);
    virtual ~CWinDlgObj();

    // length 0 with kTextCopy: text length + 1 (kinds 11, 20, 46: their value word when set).
    // False when a copy could not get memory (the text is then empty).
    bool SetText(const char *text, int mode = kTextCopy, std::uint32_t length = 0);
    bool AllocText(std::uint32_t size);
    const char *GetText() const { return text; }

    // Appends a child (the first child makes the item's kind `kind` and its sub-list the child's).
    void AddChild(CWinDlgObj *child, int kind);
    // Replaces the first child (the previous one is unlinked, not deleted); null unlinks all children.
    void SetChild(CWinDlgObj *child, int kind);
    // Inserts next behind this object, respectively previous before it (taken from its chain first).
    void SetNext(CWinDlgObj *next);
    void SetPrevious(CWinDlgObj *previous);
    // Leaves container and chain (the neighbours are joined); returns the former next object.
    CWinDlgObj *Unlink();
    // Deletes the children (recursively) and the objects behind this one; static objects are only
    // unlinked. This object itself stays.
    void DeleteLinked(bool withNext, bool withChildren);

    // The item callback becomes the object dispatcher (also set by the value-supplying classes).
    void UseDispatcher();
    void SetValueCallback(DlgValueCallback callback);

    WinDialogItem &Item() { return records[0]; }
    WinDialogItem &Chain() { return records[1]; }
    const WinDialogItem &Item() const { return records[0]; }
    // The object whose item record this is (null for records that do not belong to an object).
    static CWinDlgObj *FromItem(const WinDialogItem *item);

    // ---- fields ----
    std::int32_t userWord = 0;
    char *text;
    std::uint32_t textCapacity = 0; // non-zero: the object owns text
    std::string command;            // command prefix (CWinDlgComboBoxCT)
    std::int32_t word2 = 0;
    std::string text2;
    std::uint8_t spare[16] = {};
    ParResult values[3];
    CWinDlgObj *next = nullptr;
    CWinDlgObj *previous = nullptr;
    CWinDlgObj *child = nullptr;
    CWinDlgObj *container = nullptr;
    std::uint8_t isStatic;
    std::uint8_t hasCallback = 0;
    CDialogBase *dialog = nullptr;
    std::uint8_t valid = 1;
    // records[0] the item, records[1] the chain record: mask 0, kind 55, its text the next object's
    // item (null at the end), its variable this object.
    WinDialogItem records[2];
    DlgValueCallback valueCallback = nullptr;

private:
    void PointContainerAt(CWinDlgObj *first);
    void PointChainAt(CWinDlgObj *following);
};

// Output text (kind 11).
class CWinDlgObjText : public CWinDlgObj {
public:
    explicit CWinDlgObjText(bool isStatic = false);
};

// Inline sub-list (kind 53).
class CWinDlgObjSubPanel : public CWinDlgObj {
public:
    explicit CWinDlgObjSubPanel(bool isStatic = false);
};

// An item whose kind its owner sets.
class CWinDlgObjDialogBox : public CWinDlgObj {
public:
    explicit CWinDlgObjDialogBox(int kind, bool isStatic = false);
};

// Root of an object tree: an inline sub-list at (0, 0) whose contents are its children.
class CWinDlgPanel : public CWinDlgObj {
public:
    explicit CWinDlgPanel(bool isStatic = false);
    // The item list to attach to the window.
    WinDialogItem *ItemList() { return &Item(); }
};

// Group of tabs (kind 50); its children are CWinDlgObjTab objects.
class CWinDlgObjTabbar : public CWinDlgObj {
public:
    explicit CWinDlgObjTabbar(bool isStatic = false);
    std::int32_t currentTab = 1;
};

// One tab (kind 51): shows its children while it is the current tab. Its index is its value word.
class CWinDlgObjTab : public CWinDlgObj {
public:
    explicit CWinDlgObjTab(CWinDlgObjTabbar *tabBar, int index, bool isStatic = false);
    int TransferValue(char *buffer, char &state, const char *action) override;

    CWinDlgObjTabbar *tabBar;
    std::function<void(CWinDlgObjTab *tab)> onChange;
};

// Push button (kind 9).
class CWinDlgObjButton : public CWinDlgObj {
public:
    explicit CWinDlgObjButton(bool isStatic = false);
    int TransferValue(char *buffer, char &state, const char *action) override;

    std::uint8_t buttonState = 0;
    std::uint8_t forcedOn = 0;
    // Decides the state a query reports (on = greyed, 2) unless it is forced on.
    std::function<bool()> statePredicate;
    // Runs in place of the item's command.
    std::function<void()> action;
};

// Edit field of a command-table keyword (kind 5) that keeps its text between refreshes.
class CWinDlgObjPersistentEdit : public CWinDlgObj {
public:
    static constexpr std::uint32_t kBufferLength = 256;

    explicit CWinDlgObjPersistentEdit(bool isStatic = false);
    int TransferValue(char *buffer, char &state, const char *action) override;

    // The persistent text; asks the value callback once while no text is known yet. (These hide the
    // item-text operations of CWinDlgObj, which stay reachable as CWinDlgObj::SetText / GetText.)
    const char *GetText();
    // Stores the text (cut to bufferLength - 1) and marks it valid.
    void SetText(const char *value);

    std::string persistentText;
    std::uint8_t changed = 0;
    std::uint8_t disabledForced = 0;
    std::function<bool()> disabledPredicate;
    std::function<void(CWinDlgObjPersistentEdit *edit)> onChange;
    std::uint8_t textValid = 0;
    std::uint8_t defaultResult = 0;
    std::uint32_t bufferLength = kBufferLength;

private:
    bool Disabled() const;
};

// What a list tells its observer.
class IDlgListObserver {
public:
    virtual ~IDlgListObserver() = default;
    virtual void OnItemAdded(CWinDlgListItem *item) = 0;
    virtual void OnItemRemoved(CWinDlgListItem *item) = 0;
    virtual void OnItemChanged(CWinDlgListItem *item) = 0;
    virtual void OnListReset(CWinDlgListItems *list);
};

// One entry of a list (a combo box's choices).
class CWinDlgListItem {
public:
    CWinDlgListItem();
    CWinDlgListItem(const CWinDlgListItem &) = delete;
    CWinDlgListItem &operator=(const CWinDlgListItem &) = delete;
    // Leaves its list.
    virtual ~CWinDlgListItem();

    // Store a changed value and tell the list.
    void SetText(const char *value);
    void SetEnabled(bool on);
    void SetDisplayText(const char *value) { displayText = value ? value : ""; }

    std::string text;
    std::string displayText;
    ParResult value;
    IDlgListObserver *receiver = nullptr; // the list's receiver
    std::uint8_t enabled = 1;
};

// The items of a list; the items are owned.
class CWinDlgListItems {
public:
    // Forwards item notifications to the list's observer; takes removed items out of the array.
    class CReceiver : public IDlgListObserver {
    public:
        explicit CReceiver(CWinDlgListItems *list) : list(list) {}
        void OnItemAdded(CWinDlgListItem *item) override;
        void OnItemRemoved(CWinDlgListItem *item) override;
        void OnItemChanged(CWinDlgListItem *item) override;
        CWinDlgListItems *list;
    };

    CWinDlgListItems();
    CWinDlgListItems(const CWinDlgListItems &) = delete;
    CWinDlgListItems &operator=(const CWinDlgListItems &) = delete;
    virtual ~CWinDlgListItems();

    // Takes the item over; false (and the item deleted) when the array cannot grow.
    bool Add(CWinDlgListItem *item);
    // Deletes item i (and the items behind it move up).
    void Remove(int i);
    int FindByValue(const ParResult &value) const;
    int FindByText(const char *value) const;
    CWinDlgListItem *Get(int i) const;
    int Count() const { return static_cast<int>(items.size()); }

    CReceiver receiver;
    IDlgListObserver *observer = nullptr;
    std::vector<std::unique_ptr<CWinDlgListItem>> items;
    std::uint8_t valid = 1;
};

// Combo box (kind 20) whose choices come from a list (for instance the entries of a command table).
class CWinDlgComboBoxCT : public CWinDlgObj {
public:
    // Hears list changes and the dialog's opening, refreshes and closing.
    class CReceiver : public IDlgListObserver, public CDialogBase::INotification {
    public:
        explicit CReceiver(CWinDlgComboBoxCT *combo) : combo(combo) {}
        void OnItemAdded(CWinDlgListItem *item) override;
        void OnItemRemoved(CWinDlgListItem *item) override;
        void OnItemChanged(CWinDlgListItem *item) override;
        void OnDialogClosing(CDialogBase *dialog) override;
        void OnDialogRefresh(CDialogBase *dialog) override;
        bool OnDialogOpening(CDialogBase *dialog) override;
        CWinDlgComboBoxCT *combo;
    };

    explicit CWinDlgComboBoxCT(bool isStatic = false);
    ~CWinDlgComboBoxCT() override;
    int TransferValue(char *buffer, char &state, const char *action) override;
    void SetLink(CDialogBase *dialog) override;

    // Items from the table's entries of types 1, 6 and 16; items beyond them are deleted; with
    // extra >= 0 the list text is rebuilt with extra spare bytes. valueArgument is the operand code
    // of the items' values (PAR_OP_*; other values give integers).
    void FillFromTable(const CBF_entry *table, int valueArgument, int extra);
    void SelectByIndex(int i);
    void SelectByValue(const ParResult &value);
    int GetSelectedIndex() const { return selectedIndex; }
    bool HasSelection() const { return hasSelection != 0; }
    // The items' texts joined by ","; disabled or empty items get the byte 2 in front. Returns false
    // when the text buffer could not grow (the old text stays).
    bool RebuildListText(int spare);

    std::unique_ptr<CWinDlgListItems> list;
    std::unique_ptr<CReceiver> receiver;
    // Fills a value; the item with an equal value becomes the selection.
    std::function<bool(ParResult &value)> valueSource;
    std::function<bool()> disabledPredicate;
    std::int32_t selectedIndex = 0;
    std::uint8_t hasSelection = 0;
    std::uint8_t disabledForced = 0;
    std::uint8_t listChanged = 0;
    std::uint8_t autoEnable = 0;

private:
    void MarkSelectedEnabledInText();
};
