#include "win/input/pointer.h"

#include "win/displaylist.h"
#include "win/input/settings.h"
#include "win/marks.h"
#include "win/output/update.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <cstdlib>
#include <list>

namespace {

struct ThumbState {
    int last[2] = {0, 0};
    int drag[2] = {-1, -1};
    bool scrolled = false;
};

struct FitState {
    WinRecord *window = nullptr;
    int width = 0, height = 0;
};

struct PointerModule {
    WinPointerState pointer;
    void (*pressHook)() = nullptr;
    WinLocalMenuSeams seams{};
    bool pressFixed = false;
    ThumbState thumbs[WIN_NUMBER_SLOTS];
    FitState fit;
    WinLayoutCursor layout;
    // Line selection: the first range is inline (first = -1: empty), the rest follow it in order.
    WinRecord *selOwner = nullptr;
    int selAnchor = 0;
    WinLineRange selFirst{-1, -1};
    std::list<WinLineRange> selMore;
};
PointerModule g;

int ScrollColumn(const WinRecord *w) {
    return static_cast<int>(w->viewState[0]);
}
int ScrollLine(const WinRecord *w) {
    return static_cast<int>(w->viewState[1]);
}
int &MarkStateOf(WinRecord *w) {
    return w->markRange[4];
}
bool HasMarks(const WinRecord *w) {
    return (w->creationFlags & WIN_CREATE_MARKS) != 0;
}
constexpr std::uint32_t kCreateOwnMouse = 0x40000;
constexpr std::uint32_t kCreateNoWindowCommand = 0x100;

// Asks the event callback with the window as the current window. `alive` becomes false when the
// callback closed the window or made another window current: the event ends there.
int Ask(WinRecord *w, int code, bool &alive) {
    if (!alive || !w->callbacks.event)
        return 0;
    WIN_SetCurrentWindow(w);
    const int result = w->callbacks.event(w, code);
    alive = WIN_IsListed(w) && WIN_CurrentWindow() == w;
    return alive ? result : 0;
}

void SetPointer(WinRecord *w, int x, int y) {
    WinPointerState &p = g.pointer;
    p.x = x;
    p.y = y;
    const int cw = std::max(w->cellWidth, 1), ch = std::max(w->cellHeight, 1);
    // Floor division, so that pixels left of or above the window stay outside the data area.
    const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    p.column = floorDiv(x, cw) - w->shownFixedColumns;
    p.line = floorDiv(y, ch) - w->shownFixedLines;
    p.columnRemainder = x - floorDiv(x, cw) * cw;
    p.lineRemainder = y - floorDiv(y, ch) * ch;
    p.helpText = w->helpContext;
    WIN_SetMouseCellRaw(w, p.column, p.line);
}

void RunPressHook() {
    if (g.pressHook)
        g.pressHook();
}

void KeepPress(WinRecord *w) {
    WinPointerState &p = g.pointer;
    p.pressX = p.x;
    p.pressY = p.y;
    p.pressColumn = WIN_MouseCell().scrolledColumn;
    p.pressLine = WIN_MouseCell().scrolledLine;
    g.pressFixed = WIN_MouseCell().mode != 0;
    (void)w;
}

void ForgetPickAndMarkText(WinRecord *w) {
    MarkStateOf(w) = 0;
    WIN_ClearPickedText();
    WIN_ClearMarkTextCallback();
}

// The mark between the press cell and the pointer cell, in content coordinates.
void MarkToPointer(WinRecord *w) {
    const WinPointerState &p = g.pointer;
    const int column = ScrollColumn(w) + p.column, line = ScrollLine(w) + p.line;
    WinMarkRequest &r = WIN_MarkRequest();
    r.startLine = std::min(p.pressLine, line);
    r.endLine = std::max(p.pressLine, line);
    if (p.pressLine == line) {
        r.startColumn = std::min(p.pressColumn, column);
        r.endColumn = std::max(p.pressColumn, column);
    } else if (p.pressLine < line) {
        r.startColumn = p.pressColumn;
        r.endColumn = column;
    } else {
        r.startColumn = column;
        r.endColumn = p.pressColumn;
    }
    if (WIN_MarkRangeWindow() != w) {
        // Keep the request just set: WIN_SetMarkRange would restart the mark.
        const WinMarkRequest kept = r;
        WIN_SetMarkRange(w, kept.startColumn, kept.endColumn, kept.startLine, kept.endLine);
        MarkStateOf(w) = WIN_MARK_WHOLE;
    }
    WIN_ComputeMarkRange(w, r.startColumn, r.endColumn, r.startLine);
    w->updateFlags |= WIN_UPDATE_MARK;
}

void StartDrag(WinRecord *w, bool &alive) {
    WinPointerState &p = g.pointer;
    std::string &drop = WIN_DropBuffer();
    std::vector<char> text(WIN_DROP_BUFFER_SIZE + 1, '\0');
    WIN_CopySelectionText(w, text.size(), text.data());
    drop.assign(text.data());
    constexpr int kDragKind = 5;
    if (MarkStateOf(w) == WIN_MARK_WHOLE || Ask(w, 107, alive) != 0) {
        if (alive) {
            WIN_TakePickedItem();
            WIN_SendDrag(w->windowNumber, kDragKind, drop.c_str());
        }
    }
    p.dragState = 0;
}

// The "offer" step of presses and releases; the code to send, or -1 when the event ends.
int Offer(WinRecord *w, int raw, int fixedCode, bool full, bool &alive) {
    WinPointerState &p = g.pointer;
    const WinMouseCell &m = WIN_MouseCell();
    const bool fixed = m.mode != 0;
    if (full) {
        if (m.inData) {
            const int answer = Ask(w, WIN_EV_OFFER_PRESS, alive);
            if (!alive)
                return -1;
            if (w->creationFlags & kCreateOwnMouse) {
                KeepPress(w);
                return raw;
            }
            if (answer == 0 && HasMarks(w) && WIN_IsMouseInMark(w)) {
                p.dragState = 1;
                p.dragX = p.x;
                p.dragY = p.y;
                KeepPress(w);
                return -1;
            }
        } else if (fixed) {
            if (w->creationFlags & kCreateOwnMouse)
                return fixedCode;
            if ((w->creationFlags & 0x68) && WIN_IsMouseInMark(w)) {
                p.dragState = 1;
                p.dragX = p.x;
                p.dragY = p.y;
                KeepPress(w);
                return -1;
            }
        }
        MarkStateOf(w) = 0;
        p.buttonState = 1;
        WIN_ClearPickedText();
        WIN_ClearMarkTextCallback();
        RunPressHook();
    }
    KeepPress(w);
    if (fixed)
        return fixedCode;
    return m.inData ? raw : -1;
}

void ShowLocalMenu(WinRecord *w) {
    if (g.seams.showLocalMenu)
        g.seams.showLocalMenu(w, g.pointer.x, g.pointer.y);
}
void SendEmptyLocalMenu() {
    if (g.seams.sendEmptyLocalMenu)
        g.seams.sendEmptyLocalMenu();
}

bool MarkIsSet(const WinRecord *w) {
    return w->markRange[0] != -1 && w->markRange[0] != WIN_WHOLE;
}

} // namespace

WinPointerState &WIN_PointerState() {
    return g.pointer;
}

void WIN_SetPressHook(void (*hook)()) {
    g.pressHook = hook;
}

void WIN_SetLocalMenuSeams(const WinLocalMenuSeams &seams) {
    g.seams = seams;
}

void WIN_HandleMouseEvent(WinRecord *w, int action, int x, int y) {
    if (!w || !WIN_IsListed(w))
        return;
    WinPointerState &p = g.pointer;
    SetPointer(w, x, y);
    WIN_SetCurrentWindow(w);
    WIN_LocateMouseCell();
    w->updateFlags |= WIN_UPDATE_MARK;
    const WinMouseCell &m = WIN_MouseCell();
    const bool fixed = m.mode != 0;
    const bool data = m.inData != 0;
    bool alive = true;
    int code = -1;

    switch (action) {
    case 1:
        if (fixed)
            code = 112;
        else if (MarkStateOf(w) == 0)
            code = 114;
        else if (MarkStateOf(w) == WIN_MARK_WHOLE)
            code = 121;
        else if (data)
            code = 1;
        else {
            SendEmptyLocalMenu();
            return;
        }
        break;
    case 2:
        p.buttonState = 0;
        if (p.dragState) {
            p.dragState = 0;
            code = Offer(w, 2, 104, false, alive);
        } else {
            code = Offer(w, 2, 104, true, alive);
        }
        break;
    case 3:
        if (MarkStateOf(w) == 0 && !(w->creationFlags & kCreateOwnMouse))
            return;
        p.buttonState = 0;
        if (!fixed && !data)
            return;
        if (p.dragState == 1) {
            p.dragState = 2;
            WIN_HandleMouseEvent(w, 2, x, y);
            if (!WIN_IsListed(w) || WIN_CurrentWindow() != w)
                return;
        }
        if (HasMarks(w) && MarkIsSet(w)) {
            if (MarkStateOf(w) == WIN_MARK_WHOLE)
                WIN_CopySelectionToPasteBuffer(w);
            if (*WIN_PickedText() && g.seams.setStatusText)
                g.seams.setStatusText(w, WIN_PickedText(), 1);
        }
        code = fixed ? 105 : 3;
        break;
    case 4:
        if (MarkStateOf(w) == 0 && !(w->creationFlags & kCreateOwnMouse))
            return;
        code = fixed ? 108 : data ? 4 : -1;
        break;
    case 5: {
        p.buttonState = 0;
        if (data || (fixed && (w->creationFlags & 0x68))) {
            const int answer = Ask(w, fixed ? WIN_EV_ASK_MARK_FIXED : WIN_EV_ASK_MARK, alive);
            if (!alive || answer == 1 || (answer == 0 && HasMarks(w) && WIN_IsMouseInMark(w)))
                return;
        }
        RunPressHook();
        WIN_ClearAllMarks();
        ForgetPickAndMarkText(w);
        code = fixed ? 113 : data ? 5 : -1;
        if (code >= 0)
            KeepPress(w);
        break;
    }
    case 6:
        if (p.focused && p.focused != w && WIN_IsListed(p.focused)) {
            WinRecord *old = p.focused;
            old->focus = 0;
            old->updateFlags |= WIN_UPDATE_MARK;
            bool oldAlive = true;
            Ask(old, 7, oldAlive);
            if (!WIN_IsListed(w))
                return;
            WIN_SetCurrentWindow(w);
        }
        w->focus = 1;
        p.focused = w;
        w->updateFlags |= WIN_UPDATE_FULL;
        p.buttonState = 0;
        code = 6;
        break;
    case 7:
        w->focus = 0;
        p.focused = nullptr;
        p.buttonState = 0;
        code = 7;
        break;
    case 8:
        if (w->creationFlags & kCreateOwnMouse) {
            code = 8;
            break;
        }
        if (p.dragState == 1) {
            // More than half a cell from the press starts the drag.
            if (2 * std::abs(x - p.dragX) > w->cellWidth || 2 * std::abs(y - p.dragY) > w->cellHeight)
                StartDrag(w, alive);
            return;
        }
        if (p.buttonState == 0)
            return;
        code = 8;
        break;
    case 9:
        w->maximised = 0;
        WIN_Minimise(w);
        w->definitionPending = 1;
        code = 9;
        break;
    case 10:
    case 11:
        w->maximised = action == 10 ? 1 : 0;
        w->definitionPending = 0;
        WIN_MoveToFrontQuiet(w);
        code = action;
        break;
    case 12:
        if (MarkStateOf(w) == WIN_MARK_WHOLE) {
            WIN_CopySelectionToClipboard(w);
            return;
        }
        code = 12;
        break;
    case 13:
        WIN_ClearPickedText();
        WIN_ClearMarkTextCallback();
        MarkStateOf(w) = 0;
        p.buttonState = 0;
        code = fixed ? 109 : data ? 13 : -1;
        if (code >= 0)
            KeepPress(w);
        break;
    case 15:
        code = fixed ? 111 : data ? 15 : -1;
        break;
    case 24:
    case 25:
    case 26: {
        p.dragState = 0;
        const int state = MarkStateOf(w);
        if (state == WIN_MARK_MARKING || state == WIN_MARK_FLAGGED_CELLS) {
            p.buttonState = 0;
            code = action;
        } else if (state == WIN_MARK_WHOLE) {
            if (p.buttonState == 2)
                MarkToPointer(w);
            // The button is up now: later moves must not go on marking.
            p.buttonState = 0;
            return;
        } else {
            p.buttonState = 0;
            code = Offer(w, action, 126 + (action - 24), true, alive);
        }
        break;
    }
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
        code = action;
        break;
    default:
        return;
    }
    if (code < 0 || !alive)
        return;

    int result = Ask(w, code, alive);
    if (!alive)
        return;

    if (result == 0 && p.line >= 0) {
        switch (code) {
        case 5:
            MarkStateOf(w) = 0;
            code = 2;
            result = Ask(w, 2, alive);
            if (!alive)
                return;
            break;
        case 113:
            MarkStateOf(w) = 0;
            if (Ask(w, 104, alive) == 0 && alive)
                Ask(w, 2, alive);
            return;
        case 104:
        case 126:
        case 127:
        case 128: {
            const int raw = code == 104 ? 2 : code - 102;
            p.pasteFlag = 1;
            Ask(w, raw, alive);
            p.pasteFlag = 0;
            return;
        }
        case 105:
            if (WIN_IsMouseInMark(w)) {
                Ask(w, 3, alive);
                if (alive && Ask(w, 101, alive) == 0 && alive)
                    Ask(w, 102, alive);
                return;
            }
            break;
        case 108:
            if (WIN_IsMouseInMark(w))
                Ask(w, 4, alive);
            return;
        default:
            break;
        }
    }

    if (result == 0) {
        switch (code) {
        case 8:
            if (!HasMarks(w) || p.buttonState == 0 || g.pressFixed)
                return;
            if (p.buttonState == 1) {
                if (std::abs(x - p.pressX) <= w->cellWidth && std::abs(y - p.pressY) <= w->cellHeight)
                    return;
                WIN_BeginMark(w);
                MarkStateOf(w) = WIN_MARK_WHOLE;
                p.buttonState = 2;
            }
            MarkToPointer(w);
            return;
        case 12:
            WIN_CopyMarkToClipboard(w);
            return;
        case 14:
            WIN_ClearAllMarks();
            WIN_ReleasePick(w);
            return;
        case 21:
            if (g.seams.showHelp)
                g.seams.showHelp(w);
            return;
        case 23:
            if (!(w->creationFlags & kCreateNoWindowCommand) && g.seams.sendWindowCommand)
                g.seams.sendWindowCommand(w, 8);
            return;
        default:
            break;
        }
    } else {
        switch (code) {
        case 2:
        case 5:
        case 24:
        case 25:
        case 26:
            Ask(w, WIN_EV_OFFER_MARK, alive);
            return;
        case 3:
            Ask(w, 102, alive);
            return;
        case 105:
            Ask(w, 101, alive);
            return;
        default:
            break;
        }
    }

    switch (code) {
    case 1:
    case 112:
    case 114:
        if (result != 0)
            ShowLocalMenu(w);
        else
            SendEmptyLocalMenu();
        break;
    case 121:
        if (result != 0)
            ShowLocalMenu(w);
        else if (g.seams.showSelectionMenu)
            g.seams.showSelectionMenu(w, p.x, p.y);
        break;
    default:
        break;
    }
}

void WIN_SendPointerEvent(int windowNumber, int x, int y, int flag) {
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        WinRecord *w = WIN_WindowAt(i);
        if (w && w->windowNumber == windowNumber) {
            SetPointer(w, x, y);
            bool alive = true;
            Ask(w, flag ? WIN_EV_POINTER_FLAG : WIN_EV_POINTER, alive);
            return;
        }
    }
}

void WIN_SimulateClick(WinRecord *w, int column, int line) {
    if (!w || !WIN_IsListed(w))
        return;
    const WinPointerState savedPointer = g.pointer;
    const WinMouseCell savedCell = WIN_MouseCell();
    WIN_SetCurrentWindow(w);
    SetPointer(w, (column + w->shownFixedColumns) * w->cellWidth,
               (line + w->shownFixedLines) * w->cellHeight);
    WIN_LocateMouseCell();
    WIN_ClearPickedText();
    WIN_ClearMarkTextCallback();
    MarkStateOf(w) = 0;
    bool alive = true;
    const bool leftPane = column < 0;
    if (!leftPane || Ask(w, 104, alive) == 0) {
        if (alive) {
            RunPressHook();
            if (Ask(w, 2, alive) != 0 && alive)
                Ask(w, WIN_EV_OFFER_MARK, alive);
        }
    }
    g.pointer = savedPointer;
    WIN_MouseCell() = savedCell;
    WIN_LocateMouseCell();
}

void WIN_StartDrag(WinRecord *w, int kind, const char *text) {
    if (w)
        WIN_SendDrag(w->windowNumber, kind, text);
}

namespace {
void ResetThumb(WinRecord *w, int bar) {
    ThumbState &t = g.thumbs[std::clamp(w->windowNumber, 0, WIN_NUMBER_SLOTS - 1)];
    if (w->scrollBar[bar][3] == -1)
        t.last[bar] = 333;
    t.drag[bar] = -1;
}

int Page(int count) {
    return std::max(count - 2, 1);
}

int ThumbDelta(WinRecord *w, int bar, int amount) {
    ThumbState &t = g.thumbs[std::clamp(w->windowNumber, 0, WIN_NUMBER_SLOTS - 1)];
    const int shift = w->scrollBar[bar][3];
    int delta;
    if (shift < 0) {
        delta = (amount - t.last[bar]) / 4;
        g.pointer.scrollKind = -1;
    } else {
        const std::int64_t scaled =
            static_cast<std::int64_t>(amount - t.last[bar]) * (std::int64_t{1} << shift);
        g.pointer.scrollKind = static_cast<int>(static_cast<std::int64_t>(amount) << shift);
        if (scaled > 0x10000FFF)
            delta = 0x10000FFF;
        else if (scaled < static_cast<std::int64_t>(static_cast<int>(0xEFFFF001u)))
            delta = static_cast<int>(0xEFFFF001u);
        else
            delta = static_cast<int>(scaled);
    }
    t.last[bar] = amount;
    t.drag[bar] = amount;
    t.scrolled = true;
    return delta;
}

int FineScale(const WinRecord *w, int amount) {
    switch (w->zoomStep) {
    case 1:
        return amount * (1 << 6);
    case 2:
        return amount * (1 << 12);
    case 3:
        return amount * (1 << 18);
    default:
        return amount;
    }
}
} // namespace

void WIN_HandleScrollEvent(WinRecord *w, int action, int amount) {
    if (!w || !WIN_IsListed(w))
        return;
    if (w->stateByte) {
        if (action & 0x05)
            ResetThumb(w, 0);
        if (action & 0x0A)
            ResetThumb(w, 1);
        return;
    }
    WinPointerState &p = g.pointer;
    int h = 0, v = 0;
    bool wheel = false;
    switch (action) {
    case 0x01:
    case 0x51:
        h = amount;
        break;
    case 0x02:
    case 0x52:
        v = amount;
        break;
    case 0x04:
    case 0x54:
        h = -amount;
        break;
    case 0x08:
    case 0x58:
        v = -amount;
        break;
    case 0x11:
    case 0x61:
        h = amount * Page(w->dataColumns);
        break;
    case 0x12:
    case 0x62:
        v = amount * Page(w->dataLines);
        break;
    case 0x14:
    case 0x64:
        h = -amount * Page(w->dataColumns);
        break;
    case 0x18:
    case 0x68:
        v = -amount * Page(w->dataLines);
        break;
    case 0x21:
    case 0x71:
        h = WIN_SCROLL_TO_END;
        break;
    case 0x22:
    case 0x72:
        v = WIN_SCROLL_TO_END;
        break;
    case 0x24:
    case 0x74:
        h = WIN_SCROLL_TO_START;
        break;
    case 0x28:
    case 0x78:
        v = WIN_SCROLL_TO_START;
        break;
    case 0x31:
    case 0x32:
    case 0x34:
    case 0x41:
    case 0x42:
    case 0x81:
    case 0x82:
        break;
    case 0x35:
        WIN_ZoomFontSize(amount);
        return;
    case 0x90:
        w->zoomStep = -1;
        w->zoomStepSent = -1;
        return;
    case 0x91:
    case 0x92:
        w->zoomStep = amount < 0 ? std::min(3, -amount / 64) : 0;
        return;
    default:
        if ((action >= 0x5A && action <= 0x5D) || (action >= 0x6A && action <= 0x6D) ||
            (action >= 0x7A && action <= 0x7D))
            break;
        return; // unknown actions do nothing
    }
    p.scrollKind = -2;
    w->updateFlags |= WIN_UPDATE_FULL;
    WIN_SetCurrentWindow(w);
    switch (action) {
    case 0x31:
        h = ThumbDelta(w, 0, amount);
        break;
    case 0x32:
        v = ThumbDelta(w, 1, amount);
        break;
    case 0x34:
        wheel = true;
        v = amount / 120;
        break;
    case 0x41:
        ResetThumb(w, 0);
        break;
    case 0x42:
        ResetThumb(w, 1);
        break;
    case 0x81:
        h = FineScale(w, amount);
        p.scrollKind = -1;
        break;
    case 0x82:
        v = FineScale(w, amount);
        p.scrollKind = -1;
        break;
    default:
        break;
    }
    int *deltas = WIN_ScrollDeltas();
    deltas[0] = h;
    deltas[1] = v;
    bool alive = true;
    if (wheel) {
        if (Ask(w, WIN_EV_WHEEL, alive) != 0 || !alive)
            return;
        deltas[0] = 0;
        deltas[1] = amount / 40;
    }
    if (action >= 0x50 && action <= 0x7F) {
        if (Ask(w, action + 432, alive) != 0 || !alive)
            return;
    }
    if (!w->callbacks.scroll)
        return;
    WIN_SetCurrentWindow(w);
    if (w->callbacks.scroll(w) == 4 && WIN_IsListed(w)) {
        w->updateAgain = 1;
        w->updateFlags |= WIN_UPDATE_FULL;
    }
}

void WIN_ClampHScroll() {
    WinRecord *w = WIN_CurrentWindow();
    if (!w)
        return;
    int *deltas = WIN_ScrollDeltas();
    std::int64_t d = deltas[0];
    const std::int64_t over =
        static_cast<std::int64_t>(w->width) + ScrollColumn(w) + d - w->contentWidth - w->shownFixedColumns;
    if (over > 0)
        d -= over;
    if (ScrollColumn(w) + d < 0)
        d = -ScrollColumn(w);
    deltas[0] = static_cast<int>(d);
    if (d != 0)
        w->updateFlags |= WIN_UPDATE_COLUMNS;
}

void WIN_ClampVScroll() {
    WinRecord *w = WIN_CurrentWindow();
    if (!w)
        return;
    int *deltas = WIN_ScrollDeltas();
    std::int64_t d = deltas[1];
    const std::int64_t over =
        static_cast<std::int64_t>(w->height) + ScrollLine(w) + d - w->contentHeight - w->shownFixedLines;
    if (over > 0)
        d -= over;
    if (ScrollLine(w) + d < 0)
        d = -ScrollLine(w);
    deltas[1] = static_cast<int>(d);
}

void WIN_SetScrolledAway() {
    if (WinRecord *w = WIN_CurrentWindow(); w && w->viewState[12] != 1) {
        w->viewState[12] = 1;
        w->updateFlags |= WIN_REDRAW_SCROLLED_AWAY;
    }
}

void WIN_ClearScrolledAway() {
    if (WinRecord *w = WIN_CurrentWindow(); w && w->viewState[12] == 1) {
        w->viewState[12] = 0;
        w->updateFlags |= WIN_REDRAW_SCROLLED_AWAY;
    }
}

bool WIN_FollowsEnd() {
    WinRecord *w = WIN_CurrentWindow();
    return w && w->viewState[12] == 0;
}

bool WIN_FitWidthToContent(WinRecord *w, bool on) {
    if (!w || !on)
        return false;
    g.fit = FitState{w, w->width, w->height};
    w->viewState[0] = 0;
    if (w->contentWidth <= w->dataColumns)
        return false;
    WIN_ClampSize(w, w->shownFixedColumns + std::min(w->contentWidth, w->bufferWidth), w->height);
    WIN_RecomputeDataArea(w);
    WIN_AllocateCells(w);
    return true;
}

void WIN_RestoreSizeAfterFit(WinRecord *w) {
    if (!w || g.fit.window != w)
        return;
    if (w->width != g.fit.width || w->height != g.fit.height) {
        WIN_ClampSize(w, g.fit.width, g.fit.height);
        WIN_RecomputeDataArea(w);
        WIN_AllocateCells(w);
    }
    g.fit = FitState{};
}

void WIN_SaveViewState() {
    if (WinRecord *w = WIN_CurrentWindow())
        std::copy(std::begin(w->viewState), std::end(w->viewState), w->savedViewStates[1]);
}

void WIN_RestoreViewState() {
    if (WinRecord *w = WIN_CurrentWindow()) {
        std::copy(std::begin(w->savedViewStates[1]), std::end(w->savedViewStates[1]), w->viewState);
        w->updateFlags |= WIN_UPDATE_FULL;
    }
}

void WIN_RestoreStoredView(WinRecord *w) {
    if (!w)
        return;
    std::copy(std::begin(w->savedViewStates[2]), std::end(w->savedViewStates[2]), w->viewState);
    if (w->viewState[12] != 0 && w->savedViewStates[1][12] == 0) {
        w->viewState[12] = 0;
        w->updateFlags |= WIN_REDRAW_SCROLLED_AWAY;
    }
    w->updateFlags |= 0x10002;
}

void WIN_RestoreStoredViewCurrent() {
    WIN_RestoreStoredView(WIN_CurrentWindow());
}

void WIN_CopyMarkToClipboard(WinRecord *w) {
    // The mark window may have closed since it was marked.
    if (!w || w != WIN_MarkWindow() || !WIN_IsListed(w))
        return;
    const std::string &shared = WIN_SharedTextBuffer();
    if (!shared.empty())
        WIN_CopyTextToClipboard(shared.c_str(), nullptr);
    else
        WIN_CopySelectionToClipboard(w);
}

void WIN_DropTextBufferForWindow(int) {
    WIN_SharedTextBuffer().clear();
    WIN_CopyMarkToClipboard(WIN_MarkWindow());
}

int WIN_CollectWindowText(WinRecord *w, int argument) {
    std::string &shared = WIN_SharedTextBuffer();
    shared.clear();
    if (!w || !w->lineTextCallback)
        return 0;
    std::vector<char> line(WIN_COMMAND_TEXT_SIZE + 1, '\0');
    for (;;) {
        int more = 0;
        line[0] = '\0';
        const int n = w->lineTextCallback(w, &more, argument, line.data(), static_cast<int>(line.size() - 1));
        if (n < 0)
            break;
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), line.size() - 1);
        // A line that would reach the end of the buffer ends the collection.
        if (shared.size() + length + 1 >= WIN_SHARED_TEXT_SIZE)
            break;
        shared.append(line.data(), length);
        shared += '\n';
        if (!more)
            break;
    }
    while (!shared.empty() && shared.back() == '\n')
        shared.pop_back();
    return static_cast<int>(shared.size());
}

void WIN_JoinTextLines(char character) {
    std::string &drop = WIN_DropBuffer();
    std::string out;
    out.reserve(drop.size());
    for (std::size_t i = 0; i < drop.size(); ++i) {
        const char c = drop[i];
        if (c == '\r' || c == '\n') {
            if (i + 1 < drop.size() && (drop[i + 1] == '\r' || drop[i + 1] == '\n') && drop[i + 1] != c)
                ++i;
            out += character;
        } else {
            out += c;
        }
    }
    if (out.size() > WIN_DROP_BUFFER_SIZE - 1)
        out.resize(WIN_DROP_BUFFER_SIZE - 1);
    drop = out;
}

namespace {
int SignExtend30(std::uint32_t packed) {
    std::uint32_t v = packed & 0x3FFFFFFFu;
    if (v & 0x20000000u)
        v |= 0xC0000000u;
    return static_cast<int>(v);
}

// Walks one element array; the previous end column and line are carried in and out.
const WinLayoutElement *HitArray(const WinLayoutElement *elements, std::uint32_t mask, int originColumn,
                                 int originLine, int &prevColumn, int &prevLine) {
    const int pc = WIN_MouseCell().scrolledColumn, pl = WIN_MouseCell().scrolledLine;
    int maxColumn = prevColumn, maxLine = prevLine;
    bool first = true;
    for (const WinLayoutElement *e = elements; e && e->mask != 0; ++e) {
        if (!(e->mask & mask))
            continue;
        if (first && (e->lineSpec >> 30) == 3)
            prevLine = originLine - 1;
        first = false;
        const int colOffset = SignExtend30(e->columnSpec), lineOffset = SignExtend30(e->lineSpec);
        const int width = SignExtend30(static_cast<std::uint32_t>(e->width));
        int c0, c1, l0, l1;
        switch (e->columnSpec >> 30) {
        case 0:
            c0 = originColumn + colOffset;
            c1 = originColumn + width;
            break;
        case 1:
            c0 = prevColumn + colOffset + 1;
            c1 = prevColumn + colOffset + width;
            break;
        default:
            continue;
        }
        switch (e->lineSpec >> 30) {
        case 0:
            l0 = originLine + lineOffset;
            l1 = originLine + e->height;
            break;
        case 1:
            l0 = prevLine + lineOffset + 1;
            l1 = prevLine + lineOffset + e->height;
            break;
        case 3:
            l0 = prevLine + 1;
            l1 = prevLine + 1 + e->height;
            break;
        default:
            continue;
        }
        const bool reachPointer = (static_cast<std::uint32_t>(e->width) >> 30) == 3;
        if (reachPointer)
            c1 = pc;
        int endColumn = c1, endLine = l1;
        const bool leaf = e->elementFn || !e->children;
        if (leaf) {
            if (pc >= c0 && pc <= c1 && pl >= l0 && pl <= l1)
                return e;
        } else {
            int childColumn = c0 - 1, childLine = l0 - 1;
            if (const WinLayoutElement *hit = HitArray(e->children, mask, c0, l0, childColumn, childLine))
                return hit;
            endColumn = std::max(endColumn, childColumn);
            endLine = std::max(endLine, childLine);
        }
        prevColumn = reachPointer ? 0 : endColumn;
        prevLine = endLine;
        maxColumn = std::max(maxColumn, endColumn);
        maxLine = std::max(maxLine, endLine);
    }
    prevColumn = maxColumn;
    prevLine = maxLine;
    return nullptr;
}
} // namespace

WinLayoutCursor &WIN_LayoutCursor() {
    return g.layout;
}

const WinLayoutElement *WIN_HitTestLayout(const WinLayoutElement *elements, std::uint32_t mask) {
    WinLayoutCursor &c = g.layout;
    return HitArray(elements, mask, c.originColumn, c.originLine, c.previousEndColumn, c.previousEndLine);
}

int WIN_ClickLayout(const WinLayoutElement *layout) {
    if (WIN_MouseCell().valueBits == 0)
        return 0;
    const WinLayoutElement *e = WIN_HitTestLayout(layout, 0xFFFFFFFFu);
    return e && e->clickFn ? e->clickFn(e, 0, 0, 0) : 0;
}

int WIN_ClickLayoutMasked(const WinLayoutElement *layout, std::uint32_t mask) {
    if (!WIN_MouseCell().inData || WIN_MouseCell().valueBits == 0)
        return 0;
    g.layout = WinLayoutCursor{};
    const WinLayoutElement *e = WIN_HitTestLayout(layout, mask);
    return e && e->clickFn ? e->clickFn(e, 0, 0, 0) : 0;
}

int WIN_SelectByTag(WinTag tag) {
    WinRecord *w = WIN_FindByTag(tag);
    if (!w)
        return 0;
    WIN_SetCurrentWindow(w);
    return 1;
}

namespace {
std::vector<WinRecord *> ListCopy() {
    std::vector<WinRecord *> copy;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        copy.push_back(WIN_WindowAt(i));
    return copy;
}
} // namespace

int WIN_ForEachWithTag(WinTag tag, int (*fn)(WinRecord *window, int index)) {
    const int count = WIN_WindowCount();
    if (!fn || count < 1 || count > WIN_MAX_WINDOWS)
        return 0;
    int result = 0;
    int index = 0;
    for (WinRecord *w : ListCopy()) {
        if (!WIN_IsListed(w) || w->tag != tag)
            continue;
        result = fn(w, index++);
        if (result == 0)
            break;
    }
    return result;
}

WinRecord *WIN_FindByTagAndObject(WinTag tag, const void *object) {
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        WinRecord *w = WIN_WindowAt(i);
        if (w->tag == tag && reinterpret_cast<const void *>(w->viewState[10]) == object)
            return w;
    }
    return nullptr;
}

void WIN_SetFlagsByTag(WinTag tag, std::uint32_t flags) {
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (WinRecord *w = WIN_WindowAt(i); w->tag == tag)
            w->updateFlags |= flags;
}

void WIN_RequestUpdateByTag(WinTag tag) {
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (WinRecord *w = WIN_WindowAt(i); w->tag == tag)
            w->updateRequest = 1;
}

bool WIN_AnyWindow(int (*fn)(WinRecord *window, int index, void *data), void *data) {
    if (!fn)
        return false;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (fn(WIN_WindowAt(i), i, data) != 0)
            return true;
    return false;
}

int WIN_ForEachWindowSafe(int (*fn)(WinRecord *window, int value), int value) {
    if (!fn)
        return 0;
    WinRecord *current = WIN_CurrentWindow();
    for (WinRecord *w : ListCopy()) {
        if (!WIN_IsListed(w))
            continue;
        const int result = fn(w, value);
        WIN_SetCurrentWindow(current && WIN_IsListed(current) ? current : nullptr);
        if (result != 0)
            return result;
    }
    return 0;
}

bool WIN_IsCurrentWindowFrozen() {
    WinRecord *w = WIN_CurrentWindow();
    return w && w->stateByte != 0;
}

// Line selection.

namespace {
bool SelEmpty() {
    return g.selFirst.first == -1;
}

// All ranges as one ordered list, and back.
std::vector<WinLineRange> SelAll() {
    std::vector<WinLineRange> all;
    if (!SelEmpty()) {
        all.push_back(g.selFirst);
        all.insert(all.end(), g.selMore.begin(), g.selMore.end());
    }
    return all;
}
void SelStore(const std::vector<WinLineRange> &all) {
    g.selMore.clear();
    if (all.empty()) {
        g.selFirst = {-1, -1};
        return;
    }
    g.selFirst = all.front();
    g.selMore.assign(all.begin() + 1, all.end());
}

void SelectBetween(WinRecord *w, int a, int b) {
    WIN_LineSelAdd(std::min(a, b), std::max(a, b));
    MarkStateOf(w) = WIN_MARK_FLAGGED_CELLS;
    w->updateFlags |= WIN_UPDATE_MARK;
}

void TakeSelection(WinRecord *w, int anchor) {
    WIN_LineSelClear();
    g.selOwner = w;
    g.selAnchor = anchor;
}
} // namespace

int WIN_LineSelAdd(int first, int last) {
    if (first > last)
        std::swap(first, last);
    if (SelEmpty()) {
        g.selFirst = {first, last};
        return 1;
    }
    std::vector<WinLineRange> all = SelAll();
    for (std::size_t i = 0; i < all.size(); ++i) {
        WinLineRange &r = all[i];
        if (first >= r.first && last <= r.last)
            return 0;
        if (last < r.first) {
            all.insert(all.begin() + static_cast<std::ptrdiff_t>(i), WinLineRange{first, last});
            SelStore(all);
            return 1;
        }
        if (first <= r.last && last >= r.first) {
            r.first = std::min(r.first, first);
            r.last = std::max(r.last, last);
            SelStore(all);
            return 1;
        }
    }
    all.push_back({first, last});
    SelStore(all);
    return 1;
}

void WIN_LineSelStart(WinRecord *w, int line) {
    if (!w)
        return;
    TakeSelection(w, line);
    WIN_LineSelAdd(line, line);
    WIN_BeginMark(w);
    MarkStateOf(w) = WIN_MARK_FLAGGED_CELLS;
}

void WIN_LineSelRangeFromAnchor(WinRecord *w, int line) {
    if (!w || g.selOwner != w)
        return;
    const int anchor = g.selAnchor;
    WIN_LineSelClear();
    g.selOwner = w;
    g.selAnchor = anchor;
    SelectBetween(w, anchor, line);
}

void WIN_LineSelExtendTo(WinRecord *w, int line) {
    if (!w || g.selOwner != w)
        return;
    SelectBetween(w, g.selAnchor, line);
}

void WIN_LineSelAll(WinRecord *w, int count) {
    if (!w)
        return;
    TakeSelection(w, 0);
    if (count > 0)
        SelectBetween(w, 0, count - 1);
}

void WIN_LineSelToggle(WinRecord *w, int line) {
    if (!w)
        return;
    if (g.selOwner != w)
        WIN_LineSelClear();
    g.selOwner = w;
    g.selAnchor = line;
    MarkStateOf(w) = WIN_MARK_FLAGGED_CELLS;
    w->updateFlags |= WIN_UPDATE_MARK;
    std::vector<WinLineRange> all = SelAll();
    for (std::size_t i = 0; i < all.size(); ++i) {
        WinLineRange &r = all[i];
        if (line < r.first || line > r.last)
            continue;
        if (r.first == r.last)
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
        else if (line == r.first)
            ++r.first;
        else if (line == r.last)
            --r.last;
        else {
            const WinLineRange tail{line + 1, r.last};
            r.last = line - 1;
            all.insert(all.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
        }
        SelStore(all);
        return;
    }
    WIN_LineSelAdd(line, line);
}

void WIN_LineSelClear() {
    g.selOwner = nullptr;
    g.selFirst = {-1, -1};
    g.selMore.clear();
}

bool WIN_LineSelContains(WinRecord *w, int line) {
    if (!w || g.selOwner != w || MarkStateOf(w) == 0)
        return false;
    for (const WinLineRange &r : SelAll())
        if (line >= r.first && line <= r.last)
            return true;
    return false;
}

int WIN_LineSelNext(WinRecord *w, int *resume, int argument1, char *argument2, int argument3) {
    if (!w || !resume || g.selOwner != w || !w->lineCallback) {
        if (resume)
            *resume = 0;
        return 0;
    }
    // The list may change under the callback: walk a copy.
    for (const WinLineRange &r : SelAll()) {
        for (int line = std::max(r.first, *resume); line <= r.last; ++line) {
            const int result = w->lineCallback(w, line, argument1, argument2, argument3);
            if (result != 0) {
                *resume = line + 1;
                return result;
            }
        }
    }
    *resume = 0;
    return 0;
}

std::vector<WinLineRange> WIN_LineSelRanges() {
    return SelAll();
}
WinRecord *WIN_LineSelOwner() {
    return g.selOwner;
}
int WIN_LineSelAnchor() {
    return g.selAnchor;
}

void WIN_PointerForgetWindow(const WinRecord *w) {
    if (!w)
        return;
    if (g.pointer.focused == w)
        g.pointer.focused = nullptr;
    if (g.selOwner == w)
        WIN_LineSelClear();
    if (g.fit.window == w)
        g.fit = FitState{};
    g.pointer.dragState = 0;
    g.pointer.buttonState = 0;
    WIN_MarksForgetWindow(w);
}

void WIN_ResetPointer() {
    g.pointer = WinPointerState{};
    g.pressHook = nullptr;
    g.seams = WinLocalMenuSeams{};
    g.pressFixed = false;
    for (ThumbState &t : g.thumbs)
        t = ThumbState{};
    g.fit = FitState{};
    g.layout = WinLayoutCursor{};
    WIN_LineSelClear();
    g.selAnchor = 0;
}

QVX_REGISTER_RESET(WIN_ResetPointer, QVX_RESET_WINDOWS)
