#include "win/dialog/dlgobjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "host/zrtl/alloc.h"

namespace {

// The text of objects without one of their own; never written.
char g_emptyText[1] = {'\0'};

bool IsSizedKind(int kind) {
    return kind == WIN_ITEM_OUTPUT || kind == WIN_ITEM_DYNPULLDOWN || kind == WIN_ITEM_DYNAMIC;
}

// Kinds whose text field holds something other than the object's text (a command table, a sub-list).
bool TextFieldTaken(int kind) {
    switch (kind) {
    case WIN_ITEM_CMD_CHECKBOX:
    case WIN_ITEM_CMD_RADIO:
    case WIN_ITEM_CMD_EDIT:
    case WIN_ITEM_CMD_CHECKBOX_WIDE:
    case WIN_ITEM_CMD_RADIO_WIDE:
    case WIN_ITEM_SUBLIST:
        return true;
    default:
        return false;
    }
}

// Groups keep their contents in the variable field (their text is the title or label).
bool SubListInVariable(int kind) {
    return kind == WIN_ITEM_GROUPBOX || kind == WIN_ITEM_EXPANDCHECK;
}

bool IsIntegerCode(std::uint32_t code) {
    return code == PAR_OP_BOOLEAN || code == PAR_OP_BINARY || code == PAR_OP_HEX || code == PAR_OP_INTEGER ||
           code == PAR_OP_ASCII;
}

std::string Trimmed(const char *text) {
    if (!text)
        return {};
    const char *begin = text;
    while (*begin == ' ')
        ++begin;
    const char *end = begin + std::strlen(begin);
    while (end > begin && end[-1] == ' ')
        --end;
    return std::string(begin, end);
}

bool IsEmptyText(const char *text) {
    return !text || !*text;
}

} // namespace

bool DLG_ValuesEqual(const ParResult &a, const ParResult &b) {
    const std::uint32_t type = a.value.type;
    if (type != b.value.type)
        return false;
    const bool integers = IsIntegerCode(type) || (type & PAR_TYPE_INTEGERS) || type == PAR_TYPE_BOOLEAN;
    if (integers) {
        const std::uint32_t la = a.value.i.length, lb = b.value.i.length;
        if (la > NUM_BIG_MAX_BYTES || lb > NUM_BIG_MAX_BYTES)
            return false;
        const std::uint32_t n = std::max(la, lb);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t ba = i < la ? a.value.i.bytes[i] : 0;
            const std::uint8_t bb = i < lb ? b.value.i.bytes[i] : 0;
            if (ba != bb)
                return false;
        }
        return true;
    }
    if (type == PAR_OP_STRING || type == PAR_TYPE_STRING)
        return std::strncmp(a.value.s, b.value.s, PAR_VALUE_CAPACITY) == 0;
    if (a.length != b.length || a.length > PAR_VALUE_CAPACITY)
        return false;
    return std::memcmp(a.value.s, b.value.s, a.length) == 0;
}

int DLG_ObjectDispatcher(WinDialogItem *item, char *buffer, char *state, const char *action) {
    CWinDlgObj *object = CWinDlgObj::FromItem(item);
    if (!object)
        return 0;
    char local = 0;
    return object->TransferValue(buffer, state ? *state : local, action);
}

// ---- CWinDlgObj ----

CWinDlgObj::CWinDlgObj(bool isStaticObject) : text(g_emptyText), isStatic(isStaticObject ? 1 : 0), records{} {
    records[0].mask = 0xFFFFFFFFu;
    records[0].kind = WIN_ITEM_CONTINUE;
    records[1].mask = 0;
    records[1].kind = WIN_ITEM_CONTINUE;
    records[1].variable = static_cast<void *>(this);
}

CWinDlgObj::~CWinDlgObj() {
    Unlink();
    // Children outlive a container deleted without DeleteLinked; they must not point back at it.
    for (CWinDlgObj *c = child; c; c = c->next)
        c->container = nullptr;
    child = nullptr;
    if (textCapacity)
        ZRTL::MemFree(text);
    text = g_emptyText;
    textCapacity = 0;
    records[1].variable = nullptr;
    records[1].text = nullptr;
    for (ParResult &value : values)
        value = ParResult{};
}

CWinDlgObj *CWinDlgObj::FromItem(const WinDialogItem *item) {
    if (!item)
        return nullptr;
    const WinDialogItem *chain = item + 1;
    if (chain->mask != 0 || chain->kind != WIN_ITEM_CONTINUE || !chain->variable)
        return nullptr;
    auto *object = static_cast<CWinDlgObj *>(chain->variable);
    return &object->records[0] == item ? object : nullptr;
}

int CWinDlgObj::TransferValue(char *buffer, char &state, const char *action) {
    if (valueCallback)
        return valueCallback(&Item(), buffer, &state, action);
    return 0;
}

void CWinDlgObj::SetLink(CDialogBase *owner) {
    dialog = owner;
}

void CWinDlgObj::UseDispatcher() {
    Item().callback = DLG_ObjectDispatcher;
    hasCallback = 1;
}

void CWinDlgObj::SetValueCallback(DlgValueCallback callback) {
    valueCallback = callback;
    UseDispatcher();
}

bool CWinDlgObj::AllocText(std::uint32_t size) {
    if (size == 0)
        size = 1;
    if (textCapacity >= size)
        return true;
    char *old = text;
    char *fresh = static_cast<char *>(ZRTL::MemAlloc(size));
    if (textCapacity)
        ZRTL::MemFree(old);
    const bool ok = fresh != nullptr;
    text = ok ? fresh : g_emptyText;
    textCapacity = ok ? size : 0;
    if (ok)
        text[0] = '\0';
    // The item must never keep pointing at the freed buffer.
    if (Item().text == old)
        Item().text = text;
    return ok;
}

bool CWinDlgObj::SetText(const char *value, int mode, std::uint32_t length) {
    WinDialogItem &item = Item();
    const int kind = item.kind;
    const char *source = value ? value : "";
    const std::uint32_t sourceLength = static_cast<std::uint32_t>(std::strlen(source));
    bool ok = true;
    std::uint32_t size = 0;
    if (mode == kTextCopy) {
        size = length;
        if (size == 0)
            size = (IsSizedKind(kind) && item.valueWord > 0) ? static_cast<std::uint32_t>(item.valueWord)
                                                             : sourceLength + 1;
        const bool same = textCapacity != 0 && textCapacity == size && std::strcmp(text, source) == 0;
        if (same && (TextFieldTaken(kind) || item.text == text))
            return true;
        // The text may be our own buffer, which AllocText can free.
        std::string copy(source, sourceLength);
        ok = AllocText(size);
        if (ok) {
            const std::uint32_t n =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(copy.size()), size - 1);
            std::memcpy(text, copy.data(), n);
            text[n] = '\0';
        }
    } else {
        size = length ? length : sourceLength + 1;
        if (value == text && textCapacity == 0 && (TextFieldTaken(kind) || item.text == text))
            return true;
        if (textCapacity) {
            char *old = text;
            ZRTL::MemFree(old);
            textCapacity = 0;
            if (item.text == old)
                item.text = nullptr;
        }
        text = value ? const_cast<char *>(value) : g_emptyText;
    }
    if (IsSizedKind(kind) && item.valueWord == 0)
        item.valueWord = static_cast<std::int32_t>(ok ? size : 0);
    if (!TextFieldTaken(kind))
        item.text = text;
    return ok;
}

void CWinDlgObj::PointContainerAt(CWinDlgObj *first) {
    WinDialogItem &item = Item();
    WinDialogItem *list = first ? &first->Item() : nullptr;
    if (SubListInVariable(item.kind))
        item.variable = list;
    else
        item.text = list;
}

void CWinDlgObj::PointChainAt(CWinDlgObj *following) {
    records[1].text = following ? &following->Item() : nullptr;
}

void CWinDlgObj::AddChild(CWinDlgObj *newChild, int kind) {
    if (!newChild || newChild == this)
        return;
    if (!child) {
        newChild->Unlink();
        child = newChild;
        newChild->container = this;
        Item().kind = kind;
        PointContainerAt(newChild);
        return;
    }
    CWinDlgObj *last = child;
    while (last->next)
        last = last->next;
    last->SetNext(newChild);
}

void CWinDlgObj::SetChild(CWinDlgObj *newChild, int kind) {
    if (newChild == this || (newChild && newChild == child))
        return;
    if (!newChild) {
        while (child)
            child->Unlink();
        PointContainerAt(nullptr);
        return;
    }
    if (child)
        child->Unlink();
    if (!child) {
        AddChild(newChild, kind);
        return;
    }
    Item().kind = kind;
    child->SetPrevious(newChild);
}

void CWinDlgObj::SetNext(CWinDlgObj *following) {
    if (!following || following == this || following == next)
        return;
    following->Unlink();
    following->next = next;
    if (next)
        next->previous = following;
    following->PointChainAt(next);
    following->previous = this;
    following->container = container;
    next = following;
    PointChainAt(following);
}

void CWinDlgObj::SetPrevious(CWinDlgObj *preceding) {
    if (!preceding || preceding == this || preceding == previous)
        return;
    preceding->Unlink();
    preceding->previous = previous;
    if (previous) {
        previous->next = preceding;
        previous->PointChainAt(preceding);
    }
    preceding->next = this;
    preceding->PointChainAt(this);
    preceding->container = container;
    previous = preceding;
    if (container && container->child == this) {
        container->child = preceding;
        container->PointContainerAt(preceding);
    }
}

CWinDlgObj *CWinDlgObj::Unlink() {
    CWinDlgObj *former = next;
    if (container && container->child == this) {
        container->child = next;
        container->PointContainerAt(next);
    }
    if (previous) {
        previous->next = next;
        previous->PointChainAt(next);
    }
    if (next)
        next->previous = previous;
    next = previous = container = nullptr;
    PointChainAt(nullptr);
    return former;
}

namespace {

// Deletes an object with its subtree; a static object only leaves its chain and keeps its subtree.
void DeleteTree(CWinDlgObj *object) {
    if (object->isStatic) {
        object->Unlink();
        return;
    }
    object->DeleteLinked(false, true);
    delete object;
}

} // namespace

void CWinDlgObj::DeleteLinked(bool withNext, bool withChildren) {
    if (withChildren)
        while (child)
            DeleteTree(child);
    if (withNext)
        while (next)
            DeleteTree(next);
}

// ---- simple derived objects ----

CWinDlgObjText::CWinDlgObjText(bool isStaticObject) : CWinDlgObj(isStaticObject) {
    Item().kind = WIN_ITEM_OUTPUT;
}

CWinDlgObjSubPanel::CWinDlgObjSubPanel(bool isStaticObject) : CWinDlgObj(isStaticObject) {
    Item().kind = WIN_ITEM_SUBLIST;
}

CWinDlgObjDialogBox::CWinDlgObjDialogBox(int kind, bool isStaticObject) : CWinDlgObj(isStaticObject) {
    Item().kind = kind;
}

CWinDlgPanel::CWinDlgPanel(bool isStaticObject) : CWinDlgObj(isStaticObject) {
    // An inline sub-list at the origin: numbering and layout go straight to the children.
    Item().kind = WIN_ITEM_SUBLIST;
    Item().x = WIN_POS_ABS(0);
    Item().y = WIN_POS_ABS(0);
}

CWinDlgObjTabbar::CWinDlgObjTabbar(bool isStaticObject) : CWinDlgObj(isStaticObject) {
    Item().kind = WIN_ITEM_GROUPBOX;
}

// ---- tab ----

CWinDlgObjTab::CWinDlgObjTab(CWinDlgObjTabbar *bar, int index, bool isStaticObject)
    : CWinDlgObj(isStaticObject), tabBar(bar) {
    Item().kind = WIN_ITEM_EXPANDCHECK;
    Item().valueWord = index;
    UseDispatcher();
}

int CWinDlgObjTab::TransferValue(char *buffer, char &state, const char *action) {
    const int index = Item().valueWord;
    const int current = tabBar ? tabBar->currentTab : 1;
    if (action) {
        if (index != current) {
            if (onChange)
                onChange(this);
            if (dialog)
                dialog->state |= DLG_STATE_ITEMS;
            if (tabBar)
                tabBar->currentTab = index;
        }
        return 0;
    }
    const int on = index == current ? 1 : 0;
    if (buffer) {
        buffer[0] = '\0';
        state = static_cast<char>((state & ~DLG_ITEM_ON) | on);
        return 0;
    }
    return on;
}

// ---- button ----

CWinDlgObjButton::CWinDlgObjButton(bool isStaticObject) : CWinDlgObj(isStaticObject) {
    Item().kind = WIN_ITEM_BUTTON;
    UseDispatcher();
}

int CWinDlgObjButton::TransferValue(char *buffer, char &state, const char *actionText) {
    if (actionText) {
        if (action) {
            action();
            return 0;
        }
        return 1;
    }
    const bool on = forcedOn || (statePredicate ? statePredicate() : buttonState != 0);
    if (buffer) {
        buffer[0] = '\0';
        if (on)
            state |= DLG_ITEM_GREYED;
        return 0;
    }
    return on ? 2 : 0;
}

// ---- persistent edit ----

CWinDlgObjPersistentEdit::CWinDlgObjPersistentEdit(bool isStaticObject) : CWinDlgObj(isStaticObject) {
    Item().kind = WIN_ITEM_CMD_EDIT;
    Item().valueWord = static_cast<std::int32_t>(kBufferLength); // the text the field can hold
    UseDispatcher();
}

bool CWinDlgObjPersistentEdit::Disabled() const {
    return disabledForced || (disabledPredicate && disabledPredicate());
}

const char *CWinDlgObjPersistentEdit::GetText() {
    if (!textValid && valueCallback) {
        std::vector<char> buffer(WIN_ITEM_TEXT_MAX + 1, '\0');
        char state = 0;
        const int n = valueCallback(&Item(), buffer.data(), &state, nullptr);
        buffer[static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(WIN_ITEM_TEXT_MAX)))] = '\0';
        SetText(buffer.data());
    }
    return persistentText.c_str();
}

void CWinDlgObjPersistentEdit::SetText(const char *value) {
    const std::size_t limit = bufferLength ? bufferLength - 1 : 0;
    persistentText.assign(value ? value : "");
    if (persistentText.size() > limit)
        persistentText.resize(limit);
    textValid = 1;
}

int CWinDlgObjPersistentEdit::TransferValue(char *buffer, char &state, const char *action) {
    if (action) {
        SetText(action);
        changed = 1;
        if (onChange)
            onChange(this);
        if (valueCallback)
            return valueCallback(&Item(), buffer, &state, action);
        return defaultResult;
    }
    const bool disabled = Disabled();
    if (disabled)
        state |= DLG_ITEM_GREYED;
    if (!buffer)
        return disabled ? DLG_ITEM_GREYED : 0;
    if (valueCallback) {
        char callbackState = 0;
        int n = valueCallback(&Item(), buffer, &callbackState, nullptr);
        n = std::clamp(n, 0, static_cast<int>(WIN_ITEM_TEXT_MAX) - 1);
        buffer[n] = '\0';
        if (callbackState & DLG_ITEM_GREYED)
            state |= DLG_ITEM_GREYED;
        SetText(buffer);
        return n;
    }
    const std::size_t n = std::min(persistentText.size(), WIN_ITEM_TEXT_MAX - 1);
    std::memcpy(buffer, persistentText.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// ---- list items ----

void IDlgListObserver::OnListReset(CWinDlgListItems *) {}

CWinDlgListItem::CWinDlgListItem() = default;

CWinDlgListItem::~CWinDlgListItem() {
    if (receiver)
        receiver->OnItemRemoved(this);
}

void CWinDlgListItem::SetText(const char *value) {
    const char *v = value ? value : "";
    if (text == v)
        return;
    text = v;
    if (receiver)
        receiver->OnItemChanged(this);
}

void CWinDlgListItem::SetEnabled(bool on) {
    const std::uint8_t v = on ? 1 : 0;
    if (enabled == v)
        return;
    enabled = v;
    if (receiver)
        receiver->OnItemChanged(this);
}

void CWinDlgListItems::CReceiver::OnItemAdded(CWinDlgListItem *item) {
    if (list->observer)
        list->observer->OnItemAdded(item);
}

void CWinDlgListItems::CReceiver::OnItemRemoved(CWinDlgListItem *item) {
    auto &items = list->items;
    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->get() == item) {
            // The item is being deleted by someone else: only its slot goes.
            (void)it->release();
            items.erase(it);
            break;
        }
    if (list->observer)
        list->observer->OnItemRemoved(item);
}

void CWinDlgListItems::CReceiver::OnItemChanged(CWinDlgListItem *item) {
    if (list->observer)
        list->observer->OnItemChanged(item);
}

CWinDlgListItems::CWinDlgListItems() : receiver(this) {}

CWinDlgListItems::~CWinDlgListItems() {
    // The items go with the list; nobody is told about each of them.
    for (auto &item : items)
        if (item)
            item->receiver = nullptr;
    items.clear();
}

bool CWinDlgListItems::Add(CWinDlgListItem *item) {
    if (!item)
        return false;
    std::unique_ptr<CWinDlgListItem> owned(item);
    try {
        items.push_back(std::move(owned));
    } catch (const std::bad_alloc &) {
        item->receiver = nullptr;
        return false; // owned deletes the item
    }
    item->receiver = &receiver;
    receiver.OnItemAdded(item);
    return true;
}

void CWinDlgListItems::Remove(int i) {
    if (i < 0 || i >= Count())
        return;
    std::unique_ptr<CWinDlgListItem> item = std::move(items[static_cast<std::size_t>(i)]);
    items.erase(items.begin() + i);
    // Its destructor tells the receiver, which finds no slot any more and tells the observer.
    item.reset();
}

int CWinDlgListItems::FindByValue(const ParResult &value) const {
    for (int i = 0; i < Count(); ++i)
        if (DLG_ValuesEqual(items[static_cast<std::size_t>(i)]->value, value))
            return i;
    return -1;
}

int CWinDlgListItems::FindByText(const char *value) const {
    if (!value)
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (items[static_cast<std::size_t>(i)]->text == value)
            return i;
    return -1;
}

CWinDlgListItem *CWinDlgListItems::Get(int i) const {
    return (i >= 0 && i < Count()) ? items[static_cast<std::size_t>(i)].get() : nullptr;
}

// ---- combo box ----

void CWinDlgComboBoxCT::CReceiver::OnItemAdded(CWinDlgListItem *) {
    combo->listChanged = 1;
}
void CWinDlgComboBoxCT::CReceiver::OnItemRemoved(CWinDlgListItem *) {
    combo->listChanged = 1;
}
void CWinDlgComboBoxCT::CReceiver::OnItemChanged(CWinDlgListItem *) {
    combo->listChanged = 1;
}
void CWinDlgComboBoxCT::CReceiver::OnDialogClosing(CDialogBase *) {
    combo->dialog = nullptr;
}
void CWinDlgComboBoxCT::CReceiver::OnDialogRefresh(CDialogBase *) {
    if (combo->listChanged)
        combo->RebuildListText(0);
}
bool CWinDlgComboBoxCT::CReceiver::OnDialogOpening(CDialogBase *) {
    if (combo->listChanged)
        combo->RebuildListText(0);
    return true;
}

CWinDlgComboBoxCT::CWinDlgComboBoxCT(bool isStaticObject)
    : CWinDlgObj(isStaticObject), list(std::make_unique<CWinDlgListItems>()),
      receiver(std::make_unique<CReceiver>(this)) {
    Item().kind = WIN_ITEM_DYNPULLDOWN;
    list->observer = receiver.get();
    UseDispatcher();
}

CWinDlgComboBoxCT::~CWinDlgComboBoxCT() {
    if (dialog)
        dialog->RegisterNotification(receiver.get(), false);
    dialog = nullptr;
    // The list goes first, while nothing listens any more.
    list->observer = nullptr;
    list.reset();
}

void CWinDlgComboBoxCT::SetLink(CDialogBase *owner) {
    if (owner == dialog)
        return;
    if (dialog)
        dialog->RegisterNotification(receiver.get(), false);
    dialog = owner;
    if (dialog)
        dialog->RegisterNotification(receiver.get(), true);
}

void CWinDlgComboBoxCT::SelectByIndex(int i) {
    if (i >= 0 && i < list->Count()) {
        selectedIndex = i;
        hasSelection = 1;
    } else {
        selectedIndex = 0;
        hasSelection = 0;
    }
}

void CWinDlgComboBoxCT::SelectByValue(const ParResult &value) {
    SelectByIndex(list->FindByValue(value));
}

namespace {

bool NeedsMarker(const CWinDlgListItem &item) {
    return !item.enabled || item.text.empty();
}

} // namespace

bool CWinDlgComboBoxCT::RebuildListText(int spare) {
    std::size_t total = 0;
    for (int i = 0; i < list->Count(); ++i) {
        const CWinDlgListItem &item = *list->Get(i);
        total += item.text.size() + (NeedsMarker(item) ? 1 : 0) + (i ? 1 : 0);
    }
    if (total + 1 > 0x7FFFFFFF - static_cast<std::size_t>(std::max(spare, 0)))
        return false;
    if (textCapacity < total + 1) {
        const std::uint32_t size = static_cast<std::uint32_t>(std::max(spare, 0) + total + 1);
        if (!AllocText(size))
            return false;
        Item().valueWord = static_cast<std::int32_t>(size);
        if (dialog)
            dialog->state |= DLG_STATE_ITEMS;
    }
    char *out = text;
    for (int i = 0; i < list->Count(); ++i) {
        const CWinDlgListItem &item = *list->Get(i);
        if (i)
            *out++ = ',';
        if (NeedsMarker(item))
            *out++ = 2;
        std::memcpy(out, item.text.data(), item.text.size());
        out += item.text.size();
    }
    *out = '\0';
    Item().text = text;
    listChanged = 0;
    return true;
}

void CWinDlgComboBoxCT::MarkSelectedEnabledInText() {
    if (listChanged || !textCapacity)
        return;
    const std::size_t length = std::strlen(text);
    std::size_t position = 0;
    for (int i = 0; i < selectedIndex && position < length; ++i) {
        if (text[position] == 2 || text[position] == 1)
            ++position;
        position += list->Get(i)->text.size();
        if (position < length && text[position] == ',')
            ++position;
    }
    if (position < length && text[position] == 2)
        text[position] = 1;
}

int CWinDlgComboBoxCT::TransferValue(char *buffer, char &state, const char *action) {
    if (action) {
        if (valueCallback)
            return valueCallback(&Item(), buffer, &state, action);
        const int i = list->FindByText(action);
        if (command.empty()) {
            SelectByIndex(i);
        } else if (i >= 0) {
            const CWinDlgListItem &item = *list->Get(i);
            const std::string &valueText = item.displayText.empty() ? item.text : item.displayText;
            const std::string line = command + " " + valueText;
            CBF_ExecuteCommandLine(line.c_str());
        }
        return 0;
    }
    if (valueSource) {
        ParResult value;
        if (valueSource(value))
            SelectByValue(value);
    }
    const bool disabled = disabledForced || (disabledPredicate && disabledPredicate());
    if (disabled)
        state |= DLG_ITEM_GREYED;
    if (!buffer)
        return disabled ? DLG_ITEM_GREYED : 0;
    if (valueCallback) {
        const int n = valueCallback(&Item(), buffer, &state, nullptr);
        if (n > 0)
            return n;
    }
    buffer[0] = '\0';
    if (!hasSelection || selectedIndex < 0 || selectedIndex >= list->Count())
        return 0;
    CWinDlgListItem &item = *list->Get(selectedIndex);
    if (autoEnable && !item.enabled) {
        item.enabled = 1;
        MarkSelectedEnabledInText();
    }
    const std::size_t n = std::min<std::size_t>(item.text.size(), 63);
    std::memcpy(buffer, item.text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void CWinDlgComboBoxCT::FillFromTable(const CBF_entry *table, int valueArgument, int extra) {
    const std::uint32_t code = IsIntegerCode(static_cast<std::uint32_t>(valueArgument))
                                   ? static_cast<std::uint32_t>(valueArgument)
                                   : PAR_OP_INTEGER;
    int k = 0;
    for (const CBF_entry *e = table; e && CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        const std::uint32_t type = CBF_EntryType(e);
        if (type != CBF_TYPECOMMAND && type != CBF_TYPEKEYWORD && type != CBF_TYPEVALUEKEYWORD)
            continue;
        const std::string softkey = Trimmed(e->softkey);
        const std::string label = !softkey.empty()            ? softkey
                                  : !IsEmptyText(e->longname) ? std::string(e->longname)
                                  : !IsEmptyText(e->name)     ? std::string(e->name)
                                                              : std::string();
        const bool enabled =
            !(e->type & (CBF_FLAGDISABLED | CBF_FLAGNOSOFTKEY | CBF_FLAGLOCKED)) && !softkey.empty();
        CWinDlgListItem *item = list->Get(k);
        if (!item) {
            std::unique_ptr<CWinDlgListItem> fresh;
            try {
                fresh = std::make_unique<CWinDlgListItem>();
            } catch (const std::bad_alloc &) {
                continue; // skipped; the next entry takes this position
            }
            fresh->text = label;
            fresh->enabled = enabled ? 1 : 0;
            PAR_SetUnsigned(fresh->value, code, static_cast<std::uint64_t>(e->next));
            if (!list->Add(fresh.release()))
                continue;
        } else {
            item->SetText(label.c_str());
            item->SetEnabled(enabled);
            PAR_SetUnsigned(item->value, code, static_cast<std::uint64_t>(e->next));
        }
        ++k;
    }
    while (list->Count() > k)
        list->Remove(list->Count() - 1);
    if (extra >= 0)
        RebuildListText(extra);
}
