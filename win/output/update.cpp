#include "win/output/update.h"

#include <algorithm>

#include "emu/services.h"
#include "host/zrtl/resetreg.h"
#include "remote/devevents.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

struct UpdateState {
    int roundRobin = 0; // next periodic window to serve, an index into the window list
    int cycles = 0;
    std::uint32_t pendingFlags = 0;
    std::uint64_t pendingCompanion = 0;
    bool anotherPass[2] = {};
    int nestedWait = 0;
};
UpdateState g_update;

bool IsAreaTag(WinTag tag) {
    const WinTag base = WIN_MakeTag('A', 'R', 'E', 'A');
    return tag >= base && tag - base < 20;
}

// One window's update; a callback may close its own window, so the record is only touched again
// while it is still listed.
void UpdateOne(WinRecord *w) {
    w->updateAgain = 0;
    if (w->stateByte & WIN_STATE_FROZEN)
        return;
    const int result = w->callbacks.update ? w->callbacks.update(w) : 1;
    if (result != 0 && WIN_IsListed(w))
        WIN_AfterUpdate(w, result);
}

bool EndsLoop(const WinRecord *w) {
    return w->hidden || w->minimised;
}

void FinishPass() {
    // An error leaves the message line with the first pass after the user acted on it.
    if (!WIN_MessageState().hold)
        WIN_ClearMessageState(WIN_MSG_ERROR);
}

// The scroll-bar arithmetic shared by both directions; bar = {total, position, visible, shift}.
void SetBar(int *bar, int total, int position, int visible, bool vertical) {
    long long t = total, p = position, v = visible;
    if (t <= 0) {
        bar[0] = -1;
        return;
    }
    if (p == 0 && v >= t) {
        bar[0] = -2;
        return;
    }
    if (p > 0 && p + v > t) {
        v = t - p;
        if (v <= 0) {
            bar[0] = 1000;
            bar[1] = 667;
            bar[2] = 333;
            bar[3] = 0;
            return;
        }
    }
    if (p <= 0) {
        if (p + v > 0) {
            if (p + v >= t) {
                bar[0] = -2;
                return;
            }
            v = p + v;
            p = 0;
        } else {
            t = 1000;
            v = 333;
            p = 0;
        }
    }
    const long long t0 = t, p0 = p, v0 = v;
    int shift = 0;
    if (t > 32700) {
        if (t > 8388352) {
            t >>= 8;
            p >>= 8;
            v >>= 8;
            shift = 8;
        }
        while (t > 32700) {
            t = vertical ? t >> 1 : static_cast<long long>(static_cast<unsigned long long>(t) >> 1);
            p >>= 1;
            v >>= 1;
            ++shift;
        }
    }
    if (vertical && shift > 0 && t < 32700 && v == 0) {
        t += 1;
        v = 1;
    }
    v = std::max(v, 1LL);
    if (p == 0 && p0 != 0 && v < t)
        p = 1;
    if (p + v == t && p > 0 && p0 + v0 != t0)
        p -= 1;
    bar[3] = shift;
    bar[0] = static_cast<int>(t);
    bar[1] = static_cast<int>(p == t ? p - 1 : p);
    bar[2] = static_cast<int>(v);
}

// Runs `serve` over the list from the front, stopping at the first hidden or minimised window
// (which also restarts the round robin when it lies at or before its index).
template <typename Serve> void WalkList(int end, bool *wrapped, Serve serve) {
    for (int i = 0; i < end && i < WIN_WindowCount(); ++i) {
        WinRecord *w = WIN_WindowAt(i);
        if (EndsLoop(w)) {
            if (g_update.roundRobin >= i) {
                g_update.roundRobin = 0;
                *wrapped = true;
            }
            break;
        }
        WIN_SetCurrentWindow(w);
        serve(i, w);
    }
}

} // namespace

void WIN_UpdatePass() {
    const std::uint32_t deadline = EMU_TimeNowMs() + WIN_UPDATE_BUDGET_MS;
    bool periodicAllowed = g_update.nestedWait == 0 && !(g_update.pendingFlags & WIN_UPDATE_NO_PERIODIC);
    bool wrapped = false;
    if (g_update.roundRobin >= WIN_WindowCount()) {
        g_update.roundRobin = 0;
        wrapped = true;
    }
    WIN_RunPeriodicHooks();
    const int start = g_update.roundRobin;
    auto servePeriodic = [&](WinRecord *w) {
        UpdateOne(w);
        if (EMU_TimeReached(deadline))
            periodicAllowed = false;
    };
    WalkList(WIN_WindowCount(), &wrapped, [&](int i, WinRecord *w) {
        if (w->updateFlags & WIN_UPDATE_NEEDED) {
            UpdateOne(w);
        } else if (w->updateFlags & WIN_UPDATE_PERIODIC) {
            if (!periodicAllowed || i != g_update.roundRobin)
                return; // waits for its turn; the index stays
            servePeriodic(w);
        }
        if (g_update.roundRobin == i)
            g_update.roundRobin = i + 1;
    });
    if (g_update.roundRobin >= WIN_WindowCount()) {
        g_update.roundRobin = 0;
        wrapped = true;
    }
    // The windows before the starting point get their turn in the same pass.
    if (periodicAllowed) {
        WalkList(start, &wrapped, [&](int i, WinRecord *w) {
            if (!periodicAllowed)
                return;
            if ((w->updateFlags & WIN_UPDATE_PERIODIC) && i == g_update.roundRobin)
                servePeriodic(w);
            if (g_update.roundRobin == i)
                g_update.roundRobin = i + 1;
        });
    }
    FinishPass();
    if (wrapped)
        ++g_update.cycles;
}

void WIN_UpdateAll() {
    WIN_RunPeriodicHooks();
    bool wrapped = false;
    WalkList(WIN_WindowCount(), &wrapped, [](int, WinRecord *w) {
        if (w->updateFlags & (WIN_UPDATE_NEEDED | WIN_UPDATE_PERIODIC))
            UpdateOne(w);
    });
    FinishPass();
    ++g_update.cycles;
}

void WIN_UpdateDirtyAndArea() {
    WIN_RunPeriodicHooks();
    bool wrapped = false;
    WalkList(WIN_WindowCount(), &wrapped, [](int, WinRecord *w) {
        if ((w->updateFlags & WIN_UPDATE_NEEDED) ||
            ((w->updateFlags & WIN_UPDATE_PERIODIC) && IsAreaTag(w->tag)))
            UpdateOne(w);
    });
    FinishPass();
}

void WIN_RunPeriodicHooks() {
    WinRecord *previous = WIN_CurrentWindow();
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        WinRecord *w = WIN_WindowAt(i);
        WIN_SetCurrentWindow(w);
        w->updateFlags |= g_update.pendingFlags;
        if (w->callbacks.periodicHook)
            w->callbacks.periodicHook(w);
        if (WIN_IsListed(w) && w->updateAgain) {
            w->updateAgain = 1;
            g_update.anotherPass[0] = g_update.anotherPass[1] = true;
        }
    }
    WIN_SetCurrentWindow(WIN_IsListed(previous) ? previous : nullptr);
    g_update.pendingFlags = 0;
    g_update.pendingCompanion = 0;
}

void WIN_AfterUpdate(WinRecord *w, int result) {
    if (!w)
        return;
    // Marks (creation flag 0x08) are recomputed by the mark handling once it is present.
    if (result == -1 || result == 4) {
        w->updateFlags |= WIN_UPDATE_SEND;
        if (result == 4) {
            w->updateAgain = 1;
            g_update.anotherPass[0] = g_update.anotherPass[1] = true;
        }
        return;
    }
    if ((w->updateFlags & WIN_UPDATE_FULL) && w->stateByte == 0 && w->cells &&
        (w->creationFlags & WIN_CREATE_ANY_FRAME)) {
        WinRecord *previous = WIN_CurrentWindow();
        WIN_SetCurrentWindow(w);
        WIN_SelectOutputArea(WIN_AREA_WHOLE);
        const int dc = std::max(w->width - w->shownFixedColumns, 0);
        const int dl = std::max(w->height - w->shownFixedLines, 0);
        const int fc = w->fixedColumns, fl = w->fixedLines, stc = w->sideTitleColumns;
        auto fill = [](int firstColumn, int lastColumn, int firstLine, int lastLine) {
            if (firstColumn <= lastColumn && firstLine <= lastLine)
                WIN_Sink().ops->FillRect(lastColumn, lastLine, firstColumn, firstLine, WIN_GLYPH_FILLER,
                                         WIN_ATTR_FRAME);
        };
        fill(fc + dc, w->bufferWidth - 1, fl - w->topTitleLines, fl + dl - 1);
        if (stc != 0)
            fill(fc - stc, fc - w->shownFixedColumns - 1, fl, fl + dl - 1);
        fill(fc - stc, w->bufferWidth - 1, fl + dl, w->bufferHeight - 1);
        WIN_SetCurrentWindow(previous);
    }
    if (w->stateByte & WIN_STATE_FREEZE_NEXT) {
        w->stateByte = static_cast<std::uint8_t>((w->stateByte & ~WIN_STATE_FREEZE_NEXT) | WIN_STATE_FROZEN);
        HOST_BroadcastDeviceEvent(HOST_DEVICE_EVENT_WINDOW_FROZEN);
    }
    w->stateByte &= static_cast<std::uint8_t>(~WIN_STATE_MESSAGE_SHOWN);
    w->updateFlags = (w->updateFlags & ~0xFFFFu) | WIN_UPDATE_SEND;
}

void WIN_MarkForPeriodicUpdate(WinRecord *, int) {
    if (WinRecord *w = WIN_CurrentWindow())
        w->updateFlags |= WIN_UPDATE_PERIODIC;
}

void WIN_AddPendingUpdateFlags(std::uint32_t flags) {
    g_update.pendingFlags |= flags;
}

bool WIN_AnotherPassRequested() {
    return g_update.anotherPass[0] || g_update.anotherPass[1];
}

void WIN_ClearAnotherPass() {
    g_update.anotherPass[0] = g_update.anotherPass[1] = false;
}

void WIN_SetNestedWait(int depth) {
    g_update.nestedWait = std::max(depth, 0);
}

int WIN_RoundRobinIndex() {
    return g_update.roundRobin;
}

int WIN_UpdateCycleCount() {
    return g_update.cycles;
}

void WIN_SetHScrollBar(int total, int position, int visible) {
    if (WinRecord *w = WIN_CurrentWindow())
        SetBar(w->scrollBar[0], total, position, visible, false);
}

void WIN_SetVScrollBar(int total, int position, int visible) {
    if (WinRecord *w = WIN_CurrentWindow())
        SetBar(w->scrollBar[1], total, position, visible, true);
}

void WIN_UpdateHScrollBar() {
    if (WinRecord *w = WIN_CurrentWindow())
        WIN_SetHScrollBar(w->contentWidth, static_cast<int>(w->viewState[0]),
                          w->width - w->shownFixedColumns);
}

void WIN_UpdateVScrollBar() {
    if (WinRecord *w = WIN_CurrentWindow())
        WIN_SetVScrollBar(w->contentHeight, static_cast<int>(w->viewState[1]),
                          w->height - w->shownFixedLines);
}

void WIN_NoScrollBars(WinRecord *w) {
    if (!w)
        return;
    w->scrollBar[0][0] = -1;
    w->scrollBar[1][0] = -1;
}

void WIN_ShowWindowMessage(WinRecord *w, const char *text, int onlyIfRedrawn) {
    if (!w)
        return;
    if (onlyIfRedrawn && !(w->stateByte & WIN_STATE_MESSAGE_SHOWN) && !(w->updateFlags & 0x04)) {
        w->stateByte |= WIN_STATE_MESSAGE_PENDING;
        return;
    }
    w->stateByte |= WIN_STATE_MESSAGE_PENDING | WIN_STATE_MESSAGE_SHOWN;
    WinRecord *previous = WIN_CurrentWindow();
    WIN_SetCurrentWindow(w);
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_BODY);
    sink.ops->SetCursor(static_cast<int>(w->viewState[0]), static_cast<int>(w->viewState[1]));
    sink.attribute = WIN_MakeAttribute(WIN_ATTR_WINDOW_MESSAGE);
    sink.ops->PutString(text ? text : "");
    WIN_BlankToLineEnd(' ', WIN_ATTR_WINDOW_MESSAGE);
    sink.ops->SetCursor(WIN_SinkClip().firstColumn, sink.cursorLine + 1);
    WIN_BlankRemainingLines();
    if (w->sideTitleColumns) {
        WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
        sink.attribute = WIN_MakeAttribute(WIN_ATTR_LEFT_PANE);
        sink.ops->SetCursor(0, WIN_SinkClip().firstLine);
        WIN_ClearToEnd();
    }
    WIN_SetCurrentWindow(previous);
}

void WIN_ShowMessage(const char *text) {
    WIN_ShowWindowMessage(WIN_CurrentWindow(), text, 0);
}

void WIN_DrawCommandHeader() {
    WinRecord *w = WIN_CurrentWindow();
    if (!w || w->fixedLines <= 0 || !w->cells)
        return;
    constexpr std::uint32_t kHeaderAttribute = 0x200CC00;
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_WHOLE);
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(kHeaderAttribute);
    sink.ops->PutString(w->commandText.c_str());
    WIN_BlankToLineEnd(' ', kHeaderAttribute);
    sink.ops->SetCursor(0, 1);
}

void WIN_NoOpCallback(WinRecord *) {}

int WIN_TrueCallback(WinRecord *) {
    return 1;
}

void WIN_ResetUpdatePass() {
    g_update = UpdateState{};
}

QVX_REGISTER_RESET(WIN_ResetUpdatePass, QVX_RESET_WINDOWS)
