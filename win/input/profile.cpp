#include "win/input/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "host/display.h"
#include "host/os/meminfo.h"
#include "host/threads.h"
#include "host/zrtl/resetreg.h"
#include "script/stack.h"
#include "win/input/canvas.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr std::uint32_t kCreationFlags = 0x80022;
constexpr std::uint32_t kCellAttribute = 0xF800;
constexpr std::uint32_t kHeaderAttribute = 0xC800;
constexpr std::uint32_t kLabelAttribute = 0xC000;
constexpr std::uint32_t kBarValue = 15;
constexpr std::uint32_t kRedraw = 8;
constexpr std::uint32_t kSamplePeriodMs = 1000;

struct ProfileNode {
    WinRecord *window = nullptr;
    int counter = 0;
    bool percent = false, kbytes = false, mbytes = false, absolute = false;
    bool firstDone = false;
    std::int64_t lastValue = 0;
    std::uint32_t lastTime = 0;
    std::int64_t total = 0;
    std::vector<std::int64_t> ring = std::vector<std::int64_t>(PROF_RING, -1);
    int writePosition = 0;
    bool changed = true;
    std::uint32_t cellCode = 0;
    // What the last update showed.
    std::int64_t average = 0, maximum = 0, fullScale = 0, valuePerPixel = 0;
};

struct ProfileState {
    std::list<std::unique_ptr<ProfileNode>> nodes; // newest first
    std::uint32_t nextTime = 0;
    bool timeSet = false;
    bool active = false;
    ProfCounterSource source = nullptr;
    ProfClock clock = nullptr;
    int pendingValue = -1;
    int linkAccess = 0;
};
ProfileState g_prof;

std::uint32_t Now() {
    return g_prof.clock ? g_prof.clock() : HOST_MillisecondsSinceStart();
}

ProfileNode *NodeOf(const WinRecord *window) {
    for (auto &n : g_prof.nodes)
        if (n->window == window)
            return n.get();
    return nullptr;
}

int CounterKeyword(std::intptr_t value) {
    g_prof.pendingValue = static_cast<int>(value);
    return 1;
}

#define PROF_KEYWORD(name, longname, label, value)                                                           \
    { CBF_TYPEVALUEKEYWORD, name, longname, label, value, CounterKeyword, nullptr, nullptr }

// The link counters come first: their entries stay locked until the link says it keeps them.
CBF_entry counterKeywords[] = {
    PROF_KEYWORD("SEND", "SEND", "SEND", 0x003),
    PROF_KEYWORD("RECV", "RECV", "RECV", 0x004),
    PROF_KEYWORD("RESYNC", "RESYNC", "RESYNC", 0x000),
    PROF_KEYWORD("KBYTE", "KBYTE", "KBYTE", 0x206),
    PROF_KEYWORD("COL", "COL", "COL", 0x005),
    PROF_KEYWORD("ERROR", "ERROR", "ERROR", 0x002),
    PROF_KEYWORD("RETRY", "RETRY", "RETRY", 0x001),
    PROF_KEYWORD("FILECACHEMISSES", "FILECACHEMISSES", "FILECACHEMISSES", 0x008),
    PROF_KEYWORD("FILECACHEHITS", "FILECACHEHITS", "FILECACHEHITS", 0x009),
    PROF_KEYWORD("FILEREAD", "FILEREAD", "FILEREAD", 0x213),
    PROF_KEYWORD("FILEWRITE", "FILEWRITE", "FILEWRITE", 0x214),
    PROF_KEYWORD("DPACKETS", "DPACKETS", "DPACKETS", 0x00A),
    PROF_KEYWORD("RCLPACKETS", "RCLPACKETS", "RCLPACKETS", 0x012),
    PROF_KEYWORD("RCLKBYTE", "RCLKBYTE", "RCLKBYTE", 0x217),
    PROF_KEYWORD("KELPHORNLINES", "KELPHORNLINES", "KELPHORNLINES", 0x019),
    PROF_KEYWORD("MAINTHREAD", "MAINTHREAD", "MAINTHREAD", 0x110),
    PROF_KEYWORD("HOSTPMEMORY", "HOSTPMEMORY", "HOSTPMEMORY", 0x51A),
    PROF_KEYWORD("HOSTVMEMORY", "HOSTVMEMORY", "HOSTVMEMORY", 0xC1B),
    PROF_KEYWORD("HOSTRMEMORY", "HOSTRMEMORY", "HOSTRMEMORY", 0xC1C),
    PROF_KEYWORD("STREAMIN", "STREAMIN", "STREAMIN", 0x20B),
    PROF_KEYWORD("STREAMCOM", "STREAMCOM", "STREAMCOM", 0x20C),
    PROF_KEYWORD("STREAMOUT", "STREAMOUT", "STREAMOUT", 0x20E),
    PROF_KEYWORD("STREAMFILE", "STREAMFILE", "STREAMFILE", 0x20F),
    PROF_KEYWORD("STREAMTHREAD", "STREAMTHREAD", "STREAMTHREAD", 0x111),
    PROF_KEYWORD("PREDECODETHREAD", "PREDECODETHREAD", "PREDECODETHREAD", 0x107),
    PROF_KEYWORD("STREAMSTALLS", "STREAMSTALLS", "STREAMSTALLS", 0x00D),
    PROF_KEYWORD("SIMINST", "SIMINST", "SIMINST", 0x018),
    PROF_KEYWORD("DIAGCOUNT1", "DIAGCOUNT1", "", 0x015),
    PROF_KEYWORD("DIAGCOUNT2", "DIAGCOUNT2", "", 0x016),
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
constexpr int kLinkKeywords = 7;
constexpr int kReducedLinkKeywords = 4;

void ApplyLinkLocks() {
    const int unlocked = g_prof.linkAccess >= 2   ? kLinkKeywords
                         : g_prof.linkAccess == 1 ? kReducedLinkKeywords
                                                  : 0;
    for (int i = 0; i < kLinkKeywords; ++i)
        CBF_SetEntryLockedPtr(&counterKeywords[i], i >= unlocked);
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "PRO", "PROFILE", "PROfile", 0, PROF_CmdProfile, nullptr, "@(=)ifconfig.profile"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "IFCONFIG", "IFCONFIG", "IFCONFIG", CBF_TableRef(groupTable), nullptr, nullptr,
     "@(=)ifconfig."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

std::int64_t ThreadLoad(const HostThread *thread) {
    const std::int64_t ms = thread ? HOST_ThreadCpuTime(thread) : -1;
    return ms < 0 ? 0 : ms / 10;
}

std::int64_t HostCounter(int kind) {
    switch (kind) {
    case 16: // main thread: sampling runs on it
        return ThreadLoad(HOST_ThreadSelf());
    case 25:
        return static_cast<std::int64_t>(KEL_GetExecutedLineCount());
    case 26: {
        const OsMemoryFigures m = OS_GetMemoryFigures();
        if (m.totalPhysical == 0)
            return 0;
        // Tenths of a per cent of the physical memory in use.
        return static_cast<std::int64_t>((m.totalPhysical - m.availablePhysical) * 1000 / m.totalPhysical) /
               10;
    }
    case 27:
        return static_cast<std::int64_t>(OS_GetMemoryFigures().privateBytes);
    case 28:
        return static_cast<std::int64_t>(OS_GetMemoryFigures().workingSet);
    default:
        // Link, file-cache, streaming, simulator and diagnostic counters, and the predecoder and
        // streaming threads, belong to subsystems this build does not have: they stay 0.
        return 0;
    }
}

// The newest samples, one per pixel column, oldest first; -1 = none.
std::vector<std::int64_t> Shown(const ProfileNode &n, int columns) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(std::max(columns, 0)), -1);
    for (int i = 0; i < columns && i < PROF_RING; ++i) {
        const int at = ((n.writePosition - 1 - i) % PROF_RING + PROF_RING) % PROF_RING;
        out[static_cast<std::size_t>(columns - 1 - i)] = n.ring[static_cast<std::size_t>(at)];
    }
    return out;
}

std::int64_t FullScale(std::int64_t maximum, int pixelHeight, bool percent) {
    std::int64_t f = std::max<std::int64_t>(maximum * 100 / pixelHeight, 10) * pixelHeight;
    int k = 0;
    while (f > 10) {
        f /= 10;
        ++k;
    }
    std::int64_t scale = f <= 1 ? 2 : f <= 4 ? 5 : 10;
    for (int i = 0; i < k; ++i)
        scale *= 10;
    if (percent)
        scale = std::min<std::int64_t>(scale, 10000);
    return scale;
}

void PrintAt(int column, int line, const char *text, std::uint32_t attribute) {
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(attribute);
    s.ops->SetCursor(column, line);
    s.ops->PutString(text);
}

void HeaderLine(const ProfileNode &n) {
    WIN_SelectOutputArea(WIN_AREA_WHOLE);
    const int line = std::min(1, n.window->fixedLines - 1);
    if (line < 0)
        return;
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(kHeaderAttribute);
    s.ops->SetCursor(12, line);
    const char *unit = n.percent ? "%" : ".";
    char text[64];
    std::snprintf(text, sizeof text, "avr: %lld%s", static_cast<long long>(n.average), unit);
    s.ops->PutString(text);
    WIN_PadToColumn(27);
    std::snprintf(text, sizeof text, "max: %lld%s", static_cast<long long>(n.maximum), unit);
    s.ops->PutString(text);
    WIN_PadToColumn(42);
    if (!n.percent && !n.absolute) {
        std::snprintf(text, sizeof text, "total: %lld.", static_cast<long long>(n.total));
        s.ops->PutString(text);
    }
    WIN_BlankToLineEnd(' ', kHeaderAttribute);
}

void PercentPane(const ProfileNode &n) {
    WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
    WIN_FillArea(' ', WIN_ATTR_LEFT_PANE);
    const WinClipRect clip = WIN_SinkClip();
    if (clip.lastLine < clip.firstLine)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%10s", (std::to_string(n.fullScale / 100) + "%").c_str());
    PrintAt(clip.firstColumn, clip.firstLine, text, kLabelAttribute);
    PrintAt(clip.firstColumn, clip.lastLine, "        0%", kLabelAttribute);
}

// Keeps the main loop waking up once per sampling period while profile windows are open.
void SampleTimer();
void ArmTimer() {
    if (!g_prof.active || WIN_IsTimerPending(SampleTimer))
        return;
    const std::int32_t wait = static_cast<std::int32_t>(g_prof.nextTime - Now());
    WIN_StartTimer(SampleTimer, static_cast<std::uint32_t>(std::clamp<std::int32_t>(
                                    wait, 1, static_cast<std::int32_t>(kSamplePeriodMs))));
}
void SampleTimer() {
    PROF_Sample();
    ArmTimer();
}

} // namespace

int PROF_CmdProfile(std::intptr_t) {
    g_prof.pendingValue = -1;
    ApplyLinkLocks();
    CBF_ExecuteKeyword(counterKeywords);
    if (CBF_EndOfArguments() && g_prof.pendingValue >= 0)
        PROF_OpenWindow(g_prof.pendingValue);
    return 1;
}

WinRecord *PROF_OpenWindow(int value) {
    WinRecord *w = WIN_Create(kCreationFlags, 10, 2, 10, 0, nullptr);
    if (!w)
        return nullptr; // the open window of the same command came to the front
    auto node = std::make_unique<ProfileNode>();
    node->window = w;
    node->counter = std::clamp(value & 0xFF, 0, PROF_KINDS - 1);
    node->percent = (value & PROF_PERCENT) != 0;
    node->kbytes = (value & PROF_KBYTES) != 0;
    node->mbytes = (value & PROF_MBYTES) != 0;
    node->absolute = (value & PROF_ABSOLUTE) != 0;
    node->cellCode = static_cast<std::uint32_t>(w->windowNumber);
    w->callbacks.periodicHook = PROF_Periodic;
    w->callbacks.update = PROF_Update;
    w->callbacks.scroll = PROF_NoScroll;
    w->callbacks.closeHook = PROF_Close;
    w->requestedColumns = 50;
    w->requestedLines = 8;
    w->contentWidth = 1;
    w->contentHeight = 1;
    g_prof.nodes.push_front(std::move(node));
    g_prof.active = true;
    if (!g_prof.timeSet) {
        g_prof.nextTime = Now();
        g_prof.timeSet = true;
    }
    WIN_SelectOutputArea(WIN_AREA_WHOLE);
    const ProfileNode &n = *g_prof.nodes.front();
    PrintAt(0, std::min(1, w->fixedLines - 1),
            n.mbytes   ? "   mbytes"
            : n.kbytes ? "   kbytes"
                       : "         ",
            kHeaderAttribute);
    WIN_Show();
    ArmTimer();
    return w;
}

CBF_entry *PROF_CommandTable() {
    return commandTable;
}

void PROF_Sample() {
    PROF_SampleAt(Now());
}

void PROF_SampleAt(std::uint32_t now) {
    if (g_prof.nodes.empty() || !g_prof.active || static_cast<std::int32_t>(now - g_prof.nextTime) < 0)
        return;
    g_prof.nextTime += kSamplePeriodMs;
    // After a long stall the rates would be computed over almost no time, one call after the other.
    if (static_cast<std::int32_t>(now - g_prof.nextTime) >= 0)
        g_prof.nextTime = now + kSamplePeriodMs;
    for (auto &p : g_prof.nodes) {
        ProfileNode &n = *p;
        std::int64_t value = PROF_ReadCounter(n.counter);
        if (n.kbytes)
            value /= 1024;
        if (n.mbytes)
            value /= 1048576;
        const std::int64_t increment = value - n.lastValue;
        std::int64_t sample = value;
        if (!n.absolute) {
            const std::int64_t elapsed = static_cast<std::int32_t>(now - n.lastTime);
            sample = elapsed > 0 ? (increment * 1000 + elapsed - 1) / elapsed : 0;
        }
        n.lastValue = value;
        n.lastTime = now;
        if (n.firstDone) {
            n.total += increment;
            n.ring[static_cast<std::size_t>(n.writePosition)] = sample;
            n.writePosition = (n.writePosition + 1) % PROF_RING;
        }
        n.firstDone = true;
        n.changed = true;
    }
}

void PROF_Periodic(WinRecord *window) {
    PROF_Sample();
    ProfileNode *n = NodeOf(window);
    if (n && n->changed) {
        n->changed = false;
        window->updateFlags |= kRedraw;
    }
}

int PROF_Update(WinRecord *window) {
    ProfileNode *n = NodeOf(window);
    if (!n || !window->graphic)
        return 0;
    WIN_SelectOutputArea(WIN_AREA_BODY);
    if (window->updateFlags & 0x06)
        window->updateFlags |= kRedraw;
    if (window->updateFlags & WIN_UPDATE_FULL)
        WIN_NoScrollBars(window);
    if (!(window->updateFlags & kRedraw))
        return 0;
    const int visibleColumns = std::clamp(window->width - window->shownFixedColumns, 0, window->dataColumns);
    const int visibleLines = std::clamp(window->height - window->shownFixedLines, 0, window->dataLines);
    const int pw = std::min(visibleColumns * window->cellWidth, window->graphicBufferWidth);
    const int ph = std::min(visibleLines * window->cellHeight, window->graphicBufferHeight);
    if (pw <= 0 || ph <= 0)
        return 0;
    WIN_CanvasFillRect(window, 0, 0, pw - 1, ph - 1, 0, false);

    const std::vector<std::int64_t> shown = Shown(*n, pw);
    std::int64_t sum = 0, count = 0, maximum = 0;
    for (std::int64_t v : shown) {
        if (v == -1)
            continue;
        sum += v;
        ++count;
        maximum = std::max(maximum, v);
    }
    n->average = count ? sum / count : 0;
    n->maximum = maximum;
    n->fullScale = FullScale(maximum, ph, n->percent);
    n->valuePerPixel = std::max<std::int64_t>(n->fullScale / ph, 1);
    for (int x = 0; x < pw; ++x) {
        const std::int64_t v = shown[static_cast<std::size_t>(x)];
        if (v == -1)
            continue;
        const std::int64_t height = std::clamp<std::int64_t>(v * 100 / n->valuePerPixel, 0, ph - 1);
        WIN_CanvasDrawLine(window, x, ph - 1, x, ph - 1 - static_cast<int>(height), kBarValue, false);
    }
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_FillArea(n->cellCode, kCellAttribute);
    n->cellCode ^= 0x80;
    HeaderLine(*n);
    if (!n->percent) {
        const double valuePerPixel =
            static_cast<double>(n->fullScale) / (visibleLines * window->cellHeight * 100.0);
        WIN_CanvasDrawScale(window, true, false, true, false, false, 0, valuePerPixel, nullptr);
    } else {
        PercentPane(*n);
    }
    return 1;
}

int PROF_NoScroll(WinRecord *) {
    int *deltas = WIN_ScrollDeltas();
    deltas[0] = 0;
    deltas[1] = 0;
    return 1;
}

void PROF_Close(WinRecord *window) {
    g_prof.nodes.remove_if([window](const std::unique_ptr<ProfileNode> &n) { return n->window == window; });
    if (g_prof.nodes.empty()) {
        g_prof.active = false;
        g_prof.timeSet = false;
        g_prof.nextTime = 0;
    }
}

std::int64_t PROF_ReadCounter(int kind) {
    if (kind < 0 || kind >= PROF_KINDS)
        return 0;
    return g_prof.source ? g_prof.source(kind) : HostCounter(kind);
}

void PROF_SetCounterSource(ProfCounterSource source) {
    g_prof.source = source;
}

void PROF_SetClock(ProfClock clock) {
    g_prof.clock = clock;
}

void PROF_SetLinkCounterAccess(int level) {
    g_prof.linkAccess = level;
}

bool PROF_Describe(const WinRecord *window, ProfNodeView *view) {
    const ProfileNode *n = NodeOf(window);
    if (!n || !view)
        return false;
    *view = {n->counter, n->percent, n->kbytes,  n->mbytes,    n->absolute,
             n->total,   n->average, n->maximum, n->fullScale, n->valuePerPixel};
    return true;
}

std::int64_t PROF_SampleAgo(const WinRecord *window, int age) {
    const ProfileNode *n = NodeOf(window);
    if (!n || age < 0 || age >= PROF_RING)
        return -1;
    return n
        ->ring[static_cast<std::size_t>(((n->writePosition - 1 - age) % PROF_RING + PROF_RING) % PROF_RING)];
}

bool PROF_SamplingActive() {
    return g_prof.active;
}

int PROF_WindowCount() {
    return static_cast<int>(g_prof.nodes.size());
}

void PROF_Reset() {
    g_prof = ProfileState{};
    ApplyLinkLocks();
}

QVX_REGISTER_RESET(PROF_Reset, QVX_RESET_WINDOWS)
