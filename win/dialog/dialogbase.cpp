#include "win/dialog/dialogbase.h"

#include "win/dialog/controls.h"
#include "win/dialog/dlgobjects.h"
#include "win/displaylist.h"
#include "win/input/pointer.h"
#include "win/menu/display.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"
#include "win/output/update.h"

#include <algorithm>
#include <cstring>

namespace {

// Icons of the column-header menu, as run-length rows (' ' transparent, '@' foreground).
constexpr const char *kIconShown =
    "[16 ,16 ,16 ,13 2@,12 2@,11 2@,2 2@6 2@,3 2@4 2@,4 2@2 2@,5 4@,6 2@,16 ,16 ,"
    "16 ,16 ,16 ]";
constexpr const char *kIconHidden =
    "[16 ,16 ,16 ,3 10@,3 @8 @,3 @8 @,3 @8 @,3 @8 @,3 @8 @,3 @8 @,3 @8 @,3 10@,"
    "16 ,16 ,16 ,16 ]";
constexpr const char *kIconAscending =
    "[16 ,16 ,16 ,16 ,7 2@,6 4@,5 6@,4 8@,3 10@,16 ,16 ,16 ,16 ,16 ,16 ,16 ]";
constexpr const char *kIconDescending =
    "[16 ,16 ,16 ,16 ,3 10@,4 8@,5 6@,6 4@,7 2@,16 ,16 ,16 ,16 ,16 ,16 ,16 ]";

constexpr std::uint64_t Attr(std::uint32_t high, std::uint32_t low = 0) {
    return WIN_MakeAttribute(high, low);
}

const DialogScheme kBuiltInScheme = {
    {Attr(0x6C00), Attr(0xC400),
     Attr(0xCE00), Attr(0xC400),
     Attr(0xCE00), Attr(0xC200),
     Attr(0xCC00), Attr(0x0C00),
     Attr(0xCA00), Attr(0xC400),
     Attr(0xCE00), Attr(0xC400),
     Attr(0xCE00), Attr(0xC400, WIN_GLYPH_SEPARATOR),
     Attr(0x9000), Attr(0xA600),
     Attr(0x9400), Attr(0x6200),
     Attr(0x0400), Attr(0x9200),
     Attr(0xC400)},
    {kIconShown, kIconHidden, kIconAscending, kIconDescending},
};

// The dialogs alive now: a window's link is trusted only when it names one of them.
struct DialogModule {
    std::vector<CDialogBase *> live;
};
DialogModule g_dialogs;

bool IsLive(const CDialogBase *dialog) {
    return std::find(g_dialogs.live.begin(), g_dialogs.live.end(), dialog) != g_dialogs.live.end();
}

// The window's way back to its dialog; the dialog is owned by its creator until the window has been
// shown, then by the close hook, never by the link.
struct DialogLink final : WinOwnerState {
    CDialogBase *dialog = nullptr;
};

void StoreCreator(WinRecord *window, CDialogBase *dialog) {
    if (DialogLink *link = WIN_OwnerState<DialogLink>(window))
        link->dialog = dialog;
}

CDialogBase *CreatorOf(WinRecord *window) {
    const DialogLink *link = WIN_OwnerState<DialogLink>(window);
    return link ? link->dialog : nullptr;
}

// The window callbacks: each finds the dialog through the window's link.
void PeriodicHook(WinRecord *window) {
    if (CDialogBase *d = CDialogBase::FromWindow(window))
        d->OnPeriodicUpdate();
}
int UpdateCallback(WinRecord *window) {
    CDialogBase *d = CDialogBase::FromWindow(window);
    return d ? d->Update() : 0;
}
int ScrollCallback(WinRecord *window) {
    CDialogBase *d = CDialogBase::FromWindow(window);
    return d ? d->OnScroll() : WIN_DefaultScroll(window);
}
int EventCallback(WinRecord *window, int code) {
    CDialogBase *d = CDialogBase::FromWindow(window);
    return d ? d->OnEvent(code) : 0;
}
void MarkTextCallback(WinRecord *window) {
    if (CDialogBase *d = CDialogBase::FromWindow(window))
        d->OnMark();
}
void CopyViewStateCallback(WinRecord *newWindow, WinRecord *replaced) {
    if (CDialogBase *d = CDialogBase::FromWindow(replaced))
        d->CopyViewState(newWindow);
}
void StoreStateCallback(WinRecord *window) {
    if (CDialogBase *d = CDialogBase::FromWindow(window))
        d->StoreState();
}
int CloseRequestCallback(WinRecord *window) {
    CDialogBase *d = CDialogBase::FromWindow(window);
    return d ? d->OnCloseRequest() : 1;
}
void CloseHookCallback(WinRecord *window) {
    CDialogBase *d = CDialogBase::FromWindow(window);
    if (!d)
        return;
    // From here on the window no longer leads to the dialog, so its destructor leaves the window to
    // the close that is running.
    StoreCreator(window, nullptr);
    // A window closed before it was shown leaves its dialog to the creator, which still holds it.
    if (!d->windowShown) {
        d->window = nullptr;
        return;
    }
    // The dialog is gone even when OnClose raises an error; the close finishes and passes it on.
    std::unique_ptr<CDialogBase> owned(d);
    owned->OnClose();
}

// Every item callback reaches the dialog of the current window.
CDialogBase *CurrentDialog() {
    return CDialogBase::FromWindow(WIN_CurrentWindow());
}
std::intptr_t ItemId(const WinDialogItem *item) {
    return item ? reinterpret_cast<std::intptr_t>(item->valuePointer) : 0;
}

} // namespace

CWinOut::~CWinOut() = default;

void DlgControlDeleter::operator()(CWinTab *control) const {
    delete control;
}
void DlgControlDeleter::operator()(CWinPulldown *control) const {
    delete control;
}
void DlgControlDeleter::operator()(CWinLocalbutton *control) const {
    delete control;
}

const DialogScheme &DLG_BuiltInScheme() {
    return kBuiltInScheme;
}

void CDialogBase::INotification::OnDialogRefresh(CDialogBase *) {}
bool CDialogBase::INotification::OnDialogOpening(CDialogBase *) {
    return true;
}

CDialogBase::CDialogBase() : scheme(&kBuiltInScheme) {
    g_dialogs.live.push_back(this);
}

CDialogBase::~CDialogBase() {
    // A notification may unregister itself while it hears of the closing.
    const std::vector<INotification *> told = notifications;
    for (INotification *n : told)
        if (n)
            n->OnDialogClosing(this);
    if (notificationsOwned)
        for (INotification *n : notifications)
            delete n;
    notifications.clear();
    columnMenu.reset();
    // The column table and the local buttons leave the window while it still exists.
    columns.reset();
    localButton.reset();
    ranges.clear();
    std::erase(g_dialogs.live, this);
    // Deleted while its window is still open: the window must not call a freed dialog.
    if (window && WIN_IsOpen(window) && CreatorOf(window) == this) {
        StoreCreator(window, nullptr);
        WIN_Close(window);
    }
}

CDialogBase *CDialogBase::FromWindow(WinRecord *window) {
    if (!window || !(window->creationFlags & DLG_CREATE_DIALOG_BASE))
        return nullptr;
    CDialogBase *d = CreatorOf(window);
    return d && IsLive(d) && d->window == window ? d : nullptr;
}

bool CDialogBase::IsListWindow() const {
    return window && (window->creationFlags & (WIN_CREATE_MARKS | WIN_CREATE_GRAPHIC_A)) != 0;
}

// ---- IUpdateListener ----

void CDialogBase::OnUpdate(void *, std::uint32_t bits) {
    if (window)
        window->updateFlags |= bits;
    if (bits & 0x8000)
        pendingChanges |= DLG_PENDING_RECOUNT;
    if (bits & 0x20000)
        pendingChanges |= DLG_PENDING_SORT_COLUMN;
}

// ---- opening and showing ----

bool CDialogBase::Open(std::uint32_t flags, int fixedColumns, int fixedLines, int sideTitleColumns,
                       int topTitleLines, void *params) {
    return OpenWindow(WIN_Create(flags | DLG_CREATE_DIALOG_BASE, fixedColumns, fixedLines, sideTitleColumns,
                                 topTitleLines, std::make_unique<DialogLink>()),
                      params);
}

bool CDialogBase::OpenTagged(std::uint32_t flags, int fixedColumns, int fixedLines, int sideTitleColumns,
                             int topTitleLines, WinTag tag, void *params) {
    return OpenWindow(WIN_CreateTagged(flags | DLG_CREATE_DIALOG_BASE, fixedColumns, fixedLines,
                                       sideTitleColumns, topTitleLines, std::make_unique<DialogLink>(), tag),
                      params);
}

bool CDialogBase::OpenWindow(WinRecord *created, void *params) {
    if (!created)
        return false;
    StoreCreator(created, this);
    created->callbacks = WinCallbackSet{PeriodicHook,       UpdateCallback,       ScrollCallback,
                                        EventCallback,      MarkTextCallback,     CopyViewStateCallback,
                                        StoreStateCallback, CloseRequestCallback, CloseHookCallback};
    window = created;
    windowShown = false;
    if (!OnCreate(params, created)) {
        WIN_Close(created);
        window = nullptr;
        return false;
    }
    if (columns) {
        // A column table built before the window existed reaches the window here.
        columns->AttachToWindow(created);
        contentWidth = columns->TotalWidth(-1);
    }
    return true;
}

bool CDialogBase::Show() {
    if (!window)
        return false;
    WinRecord *w = window;
    bool allowed = CanOpen();
    const std::vector<INotification *> asked = notifications;
    for (std::size_t i = 0; allowed && i < asked.size(); ++i)
        if (asked[i] && !asked[i]->OnDialogOpening(this))
            allowed = false;
    if (!allowed) {
        WIN_Close(w);
        window = nullptr;
        return false;
    }
    if (w->creationFlags & WIN_CREATE_DIALOG) {
        int width = w->contentWidth, height = w->contentHeight;
        MeasureItems(width, height);
        if (IsListWindow()) {
            w->requestedLines = height;
            if (WIN_PendingPlacement().width < 0)
                w->requestedColumns = width;
        } else {
            w->contentWidth = std::max(w->contentWidth, width);
            w->contentHeight = std::max(w->contentHeight, height);
        }
    }
    WIN_SetCurrentWindow(w);
    WIN_Show();
    windowShown = true;
    return true;
}

bool CDialogBase::MeasureItems(int &width, int &height) {
    if (!window)
        return false;
    const int keptWidth = window->contentWidth, keptHeight = window->contentHeight;
    WIN_MeasureDialog(window);
    int measuredWidth = window->contentWidth, measuredHeight = window->contentHeight;
    window->contentWidth = keptWidth;
    window->contentHeight = keptHeight;
    if (IsListWindow()) {
        measuredWidth = std::max(measuredWidth, width);
        measuredHeight = std::max(measuredHeight, height);
    }
    const bool changed = measuredWidth != width || measuredHeight != height;
    width = measuredWidth;
    height = measuredHeight;
    return changed;
}

// ---- settings ----

void CDialogBase::SetSelectionMode(bool cursor, bool rangesOn, bool keyed) {
    if (!cursor) {
        ClearSelection();
        selFlags &= ~DLG_SEL_CURSOR;
    } else if (!(selFlags & DLG_SEL_CURSOR)) {
        ResetSelection();
        selFlags |= DLG_SEL_CURSOR;
    }
    if (rangesOn) {
        if (!(selFlags & DLG_SEL_RANGES)) {
            selLast = selFirst;
            selFlags |= DLG_SEL_RANGES;
            selFlags &= ~DLG_SEL_MULTI;
        }
    } else {
        selLast = DLG_UNSET;
        selFlags &= ~(DLG_SEL_RANGES | DLG_SEL_MULTI);
    }
    if (keyed) {
        if (!(selFlags & DLG_SEL_KEYED)) {
            selKey = DLG_UNSET;
            selFlags |= DLG_SEL_KEYED;
        }
    } else {
        selKey = DLG_UNSET;
        selFlags &= ~DLG_SEL_KEYED;
    }
}

void CDialogBase::SetDragEnabled(bool on) {
    if (on)
        selFlags |= DLG_SEL_DRAG_ENABLED;
    else
        selFlags &= ~DLG_SEL_DRAG_ENABLED;
}

void CDialogBase::SetItemMask(std::uint32_t mask) {
    const bool changed = mask != itemMask;
    itemMask = mask;
    if (!window)
        return;
    if (window->showState == 1)
        window->itemMask = mask;
    else if (windowShown && changed)
        state |= DLG_STATE_ITEMS;
}

void CDialogBase::SetDialogItems(WinDialogItem *items) {
    if (!window)
        return;
    WIN_SetDialogItems(window, items, itemMask);
    if (windowShown)
        state |= DLG_STATE_ITEMS | DLG_STATE_RESIZE;
}

void CDialogBase::AttachPanel(CWinDlgPanel *panel) {
    if (!panel || !window)
        return;
    // Every object of the tree learns its dialog.
    std::vector<CWinDlgObj *> pending{panel};
    while (!pending.empty()) {
        CWinDlgObj *object = pending.back();
        pending.pop_back();
        for (CWinDlgObj *o = object; o; o = o->next) {
            o->SetLink(this);
            if (o->child)
                pending.push_back(o->child);
        }
    }
    WIN_SetDialogItems(window, panel->ItemList(), itemMask);
    if (windowShown)
        state |= DLG_STATE_ITEMS | DLG_STATE_RESIZE;
}

void CDialogBase::RegisterNotification(INotification *notification, bool add) {
    if (add) {
        if (!notification)
            return;
        try {
            if (notifications.size() == notifications.capacity())
                notifications.reserve(notifications.size() + notifications.size() / 2 + 1);
            notifications.push_back(notification);
        } catch (const std::bad_alloc &) {
            // Growing failed: the element is dropped, the array stays as it was.
        }
        return;
    }
    auto it = std::find(notifications.begin(), notifications.end(), notification);
    if (it == notifications.end())
        return;
    notifications.erase(it);
    if (notificationsOwned)
        delete notification;
}

void CDialogBase::SetIcon(int number) {
    if (!window)
        return;
    window->iconNumber = number;
    window->iconText = nullptr;
}

void CDialogBase::SetHelpTopic(const char *text) {
    helpTopic = text ? text : "";
    if (window)
        window->helpContext = helpTopic.c_str();
}

void CDialogBase::SetMenuKey(const char *text) {
    menuKey = text ? text : "";
    if (window)
        window->secondMenuTypeName = text ? menuKey.c_str() : nullptr;
}

void CDialogBase::SetWindowTag(WinTag tag) {
    if (window)
        window->tag = tag;
}

void CDialogBase::Activate() {
    if (!window || !WIN_IsOpen(window))
        return;
    if (window->page != WIN_CurrentPage() && window->page >= 0 && window->page < WIN_PageCount())
        WIN_SelectPage(window->page, true);
    WIN_BringToFront(window);
}

void CDialogBase::SetScheme(const DialogScheme *newScheme, bool redraw) {
    if (!newScheme)
        return;
    const bool changed = newScheme != scheme;
    scheme = newScheme;
    if (redraw && window && changed)
        window->updateFlags |= 0x3000A;
}

void CDialogBase::SetSchemeByIndex(int index, bool redraw) {
    if (index < 0 || index > 5)
        return;
    SetScheme(&kBuiltInScheme, redraw);
}

int WIN_CompareStringPtrs(const void *a, const void *b) {
    const auto *x = *static_cast<const unsigned char *const *>(a);
    const auto *y = *static_cast<const unsigned char *const *>(b);
    for (;; ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
        if (*x == 0)
            return 0;
    }
}

namespace {

// Display columns of a text, and the byte length of its longest prefix that fits in `columns`.
int TextColumns(const char *text) {
    int columns = 0;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        std::uint32_t code;
        int width;
        const int used = WIN_DecodeUtf8(text, left, &code, &width);
        text += used;
        left -= static_cast<std::size_t>(used);
        columns += width;
    }
    return columns;
}

// The byte offset after which the rest of the text takes at most `columns` columns.
std::size_t SuffixOffset(const char *text, int columns) {
    int total = TextColumns(text);
    std::size_t offset = 0, left = std::strlen(text);
    while (total > columns && left > 0) {
        std::uint32_t code;
        int width;
        const int used = WIN_DecodeUtf8(text + offset, left, &code, &width);
        offset += static_cast<std::size_t>(used);
        left -= static_cast<std::size_t>(used);
        total -= width;
    }
    return offset;
}

} // namespace

void CDialogBase::PrintField(const char *text, int width, int align) {
    if (width <= 0 || align < 0 || align > 2)
        return;
    WinSinkState &sink = WIN_Sink();
    const int start = sink.cursorColumn;
    if (!text) {
        WIN_PadToColumn(start + width);
        return;
    }
    const int length = TextColumns(text);
    if (length <= width) {
        const int before = align == 0 ? 0 : align == 1 ? width - length : (width - length + 1) / 2;
        WIN_PadToColumn(start + before);
        sink.ops->PutString(text);
        WIN_PadToColumn(start + width);
        return;
    }
    switch (align) {
    case 0:
        sink.ops->PutStringMax(text, width - 1);
        WIN_PadToColumn(start + width - 1);
        sink.ops->PutChar(WIN_GLYPH_CUT);
        break;
    case 1:
        sink.ops->PutChar(WIN_GLYPH_CUT);
        WIN_PadToColumn(start + width - TextColumns(text + SuffixOffset(text, width - 1)));
        sink.ops->PutString(text + SuffixOffset(text, width - 1));
        break;
    default:
        sink.ops->PutStringMax(text, width);
        break;
    }
    WIN_PadToColumn(start + width);
}

// ---- virtual operations of the base ----

CDialogDocument *CDialogBase::GetDocument() {
    return nullptr;
}

int CDialogBase::GetLineCount(bool) {
    CDialogDocument *document = GetDocument();
    return document ? document->LineCount() : lineCount;
}

bool CDialogBase::OnCreate(void *, WinRecord *created) {
    created->contentWidth = 0;
    created->contentHeight = 0;
    return true;
}

bool CDialogBase::CanOpen() {
    return true;
}

int CDialogBase::Refresh() {
    if (state & DLG_STATE_REBUILD) {
        OnRebuild();
        state = (state & ~DLG_STATE_REBUILD) | DLG_STATE_ITEMS;
    }
    const std::vector<INotification *> told = notifications;
    for (INotification *n : told)
        if (n)
            n->OnDialogRefresh(this);
    if (!window)
        return 1;
    if (state & DLG_STATE_ITEMS) {
        WIN_SetDialogItems(window, window->items, itemMask);
        state = (state & ~DLG_STATE_ITEMS) | DLG_STATE_RESIZE;
    }
    if (state & DLG_STATE_RESIZE) {
        state &= ~DLG_STATE_RESIZE;
        if (!IsListWindow()) {
            int width = window->contentWidth, height = window->contentHeight;
            if (MeasureItems(width, height)) {
                window->contentWidth = width;
                window->contentHeight = height;
                WIN_RequestResize(*window, width, height);
            }
        }
    }
    return WIN_FlushDialog(window);
}

void CDialogBase::OnRebuild() {}

void CDialogBase::UpdateScrollRange() {
    WinRecord *w = window;
    if (!w || !(w->updateFlags & 0x3000A))
        return;
    contentWidth = columns ? columns->TotalWidth(-1) : 0;
    lineCount = GetLineCount((w->updateFlags & 0x8000) != 0);
    int deltas[2] = {0, 0};
    const int column = static_cast<int>(w->viewState[0]);
    if (column > 0 && w->contentWidth > 0) {
        const int largest = std::max(w->shownFixedColumns + contentWidth - w->width, 0);
        if (column > largest)
            deltas[0] = largest - column;
    }
    const int line = static_cast<int>(w->viewState[1]);
    if (line > 0 && lineCount > 0) {
        const int largest = std::max(lineCount + w->shownFixedLines - w->height, 0);
        if (line > largest)
            deltas[1] = largest - line;
    }
    if ((deltas[0] || deltas[1]) && w->callbacks.scroll) {
        int *pending = WIN_ScrollDeltas();
        pending[0] = deltas[0];
        pending[1] = deltas[1];
        w->callbacks.scroll(w);
    }
}

int CDialogBase::DrawBody() {
    DrawFrameLines();
    DrawHeaderLines();
    DrawColumnTitles();
    return DrawVisibleLines();
}

int CDialogBase::IsReady() {
    return 1;
}

int CDialogBase::MeasureContent() {
    WinRecord *w = window;
    if (!w)
        return 1;
    if ((w->updateFlags & 0x0A) && (selFlags & 5) == 1 && !(selFlags & DLG_SEL_KEYED))
        ShowMark(w->markRange[4] != 0);
    if (!IsListWindow())
        return 1;
    const int result = w->viewState[0] != 0 && contentWidth != w->contentWidth ? 4 : 1;
    w->contentWidth = std::max(contentWidth, 1);
    w->contentHeight = std::max(lineCount, 1);
    WinRecord *previous = WIN_CurrentWindow();
    WIN_SetCurrentWindow(w);
    WIN_UpdateHScrollBar();
    WIN_UpdateVScrollBar();
    WIN_SetCurrentWindow(previous);
    return result;
}

bool CDialogBase::UpdateOverlay() {
    return false;
}

int CDialogBase::ItemQueryA(int phase, std::intptr_t, WinDialogItem *, char *, const char *) {
    return phase == 1 ? 2 : 0;
}
int CDialogBase::ItemQueryB(int phase, std::intptr_t, WinDialogItem *, char *, const char *) {
    return phase == 1 ? 2 : 0;
}
int CDialogBase::ItemQueryC(int phase, std::intptr_t, WinDialogItem *, char *, const char *) {
    return phase == 1 ? 2 : 0;
}

namespace {
// The default text of an item that no derived dialog serves: greyed "error!".
int ErrorItemText(int phase, char *buffer, char *state) {
    if (phase != 1)
        return 0;
    if (state)
        *state = 2;
    if (!buffer)
        return 2;
    static constexpr char kText[] = "error!";
    std::memcpy(buffer, kText, sizeof kText);
    return static_cast<int>(sizeof kText - 1);
}
} // namespace

int CDialogBase::ItemTextA(int phase, std::intptr_t, WinDialogItem *, char *buffer, const char *,
                           char *state) {
    return ErrorItemText(phase, buffer, state);
}
int CDialogBase::ItemTextB(int phase, std::intptr_t, WinDialogItem *, char *buffer, const char *,
                           char *state) {
    return ErrorItemText(phase, buffer, state);
}
int CDialogBase::ItemTextC(int phase, std::intptr_t, WinDialogItem *, char *buffer, const char *,
                           char *state) {
    return ErrorItemText(phase, buffer, state);
}
int CDialogBase::ItemTextD(int phase, std::intptr_t, WinDialogItem *, char *buffer, const char *,
                           char *state) {
    return ErrorItemText(phase, buffer, state);
}
int CDialogBase::ItemTextE(int phase, std::intptr_t, WinDialogItem *, char *buffer, const char *,
                           char *state) {
    return ErrorItemText(phase, buffer, state);
}

void CDialogBase::SpareHookA(std::intptr_t) {}
void CDialogBase::SpareHookB(std::intptr_t) {}

int CDialogBase::Update() {
    WinRecord *w = window;
    if (!w)
        return 0;
    int result = 1;
    if (w->creationFlags & WIN_CREATE_DIALOG)
        Refresh();
    if (IsListWindow()) {
        UpdateScrollRange();
        const int rc = (w->creationFlags & WIN_CREATE_MARKS) ? DrawBody() : 1;
        if (w->creationFlags & WIN_CREATE_GRAPHIC_A)
            IsReady();
        const int ret = MeasureContent();
        if (rc == 1) {
            result = ret;
        } else if (ret == 1) {
            result = rc;
        } else {
            result = 1;
            for (int candidate : {-1, 4, 2, 3})
                if (rc == candidate || ret == candidate) {
                    result = candidate;
                    break;
                }
        }
    }
    if ((w->updateFlags & 0x100000) && !UpdateOverlay())
        w->updateFlags &= ~0x100000u;
    return result;
}

void CDialogBase::OnPeriodicUpdate() {
    if (window)
        window->updateFlags |= WIN_UPDATE_PERIODIC;
}

void CDialogBase::OnClose() {}

int CDialogBase::OnCloseRequest() {
    return 1;
}

int CDialogBase::OnScroll() {
    WinRecord *w = window;
    if (!w)
        return 1;
    if (IsListWindow())
        lineCount = GetLineCount(false);
    const int moved = WIN_DefaultScroll(w);
    WinRecord *previous = WIN_CurrentWindow();
    WIN_SetCurrentWindow(w);
    if (lineCount > 0 && w->viewState[1] != 0)
        WIN_SetScrolledAway();
    else
        WIN_ClearScrolledAway();
    int result = 2;
    if (moved != 2) {
        // Nothing moved vertically: the lines need not be drawn again, only the bars.
        w->updateFlags &= ~WIN_UPDATE_FULL;
        WIN_UpdateHScrollBar();
        WIN_UpdateVScrollBar();
        result = 1;
    }
    WIN_SetCurrentWindow(previous);
    return result;
}

void CDialogBase::OnMark() {}

int CDialogBase::SpareQuery() {
    return 0;
}

int CDialogBase::CopyViewState(WinRecord *newWindow) {
    if (!window || !newWindow || newWindow->callbacks.update != window->callbacks.update)
        return 0;
    // The scroll position, the three position pairs and the view block; the owner word and the
    // follow state belong to the new window.
    std::copy(window->viewState, window->viewState + 10, newWindow->viewState);
    return 1;
}

void CDialogBase::StoreState() {}

// ---- callbacks reached through items and local menus ----

int DLG_LocalMenuCallback(std::intptr_t command) {
    WinRecord *w = MENU_LocalMenuOwner();
    if (!w)
        w = WIN_CurrentWindow();
    CDialogBase *dialog = CDialogBase::FromWindow(w);
    if (!dialog || !w->localMenuSource || (w->localMenuFlags & 1))
        return -1;
    std::uint32_t source = 0;
    if (!CWinPulldown::SourceIdOf(static_cast<const LocalMenuEntry *>(w->localMenuSource), &source))
        return -1;
    return dialog->OnCommand(source, static_cast<int>(command)) ? 1 : 0;
}

int DLG_ItemQueryA(WinDialogItem *item, char *buffer, char *, const char *text) {
    CDialogBase *d = CurrentDialog();
    return d ? d->ItemQueryA(text ? 0 : 1, ItemId(item), item, buffer, text) : 0;
}
int DLG_ItemQueryB(WinDialogItem *item, char *buffer, char *, const char *text) {
    CDialogBase *d = CurrentDialog();
    return d ? d->ItemQueryB(text ? 0 : 1, ItemId(item), item, buffer, text) : 0;
}
int DLG_ItemQueryC(WinDialogItem *item, char *buffer, char *, const char *text) {
    CDialogBase *d = CurrentDialog();
    return d ? d->ItemQueryC(text ? 0 : 1, ItemId(item), item, buffer, text) : 0;
}
int DLG_ItemTextA(WinDialogItem *item, char *buffer, char *state, const char *text) {
    CDialogBase *d = CurrentDialog();
    return d ? d->ItemTextA(text ? 0 : 1, ItemId(item), item, buffer, text, state) : 0;
}
int DLG_ItemTextB(WinDialogItem *item, char *buffer, char *state, const char *text) {
    CDialogBase *d = CurrentDialog();
    return d ? d->ItemTextB(text ? 0 : 1, ItemId(item), item, buffer, text, state) : 0;
}
