#include "host/display.h"

#include "emu/services.h"
#include "host/file/path.h"
#include "host/file/prefs.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/os/time.h"
#include "host/screenlink.h"
#include "host/threads.h"
#include "hostcmd/services.h"
#include "win/diag.h"
#include "win/message.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

namespace {

constexpr int REQUEST_BLOCK = 2;
// The simple form must last this many microseconds of counter time (1830 days).
constexpr std::uint64_t SIMPLE_FORM_MIN_RANGE_US = 158112000000000ull;
constexpr std::uint64_t U64_MAX = ~std::uint64_t{0};

struct TimeBase {
    std::atomic<std::uint64_t (*)()> counter{OS_PerformanceCounter};
    std::atomic<std::uint64_t (*)()> tickCount{OS_TickCount};
    std::atomic<std::uint64_t> frequency{0};
    std::atomic<std::uint64_t> multiplier{1};
    std::atomic<std::uint64_t> divider{1};
    std::atomic<bool> simple{true};
    std::atomic<std::uint64_t> startOffset{0};
    std::atomic<std::uint64_t> startTick{0};
};

struct DisplayState {
    HostLock blockLock[2];
    HostLock inputLock;
    std::uint8_t *memory = nullptr; // display blocks 0 and 1, then the request block
    std::uint8_t *reply = nullptr;
    std::atomic<int> current{0};
    // Guarded by inputLock.
    std::uint16_t queue[HOST_INPUT_QUEUE_WORDS]{};
    int count = 0;
    std::uint32_t heartbeat = 0;
    // Diagnostics (main thread).
    std::uint64_t timerMark = 0;
    bool menuParsingDisabled = false;
};

std::uint64_t RawTime(const TimeBase &t) {
    if (t.frequency.load() == 0)
        return t.tickCount.load()() * 1000;
    HostTimeScale scale{t.frequency.load(), t.multiplier.load(), t.divider.load(), t.simple.load()};
    return HOST_ScaleCounter(scale, t.counter.load()());
}

// Chooses the scale for the current clock and takes the start values.
HostTimeScale StartTimeBase(TimeBase &t) {
    std::uint64_t frequency =
        t.counter.load() == OS_PerformanceCounter ? OS_PerformanceFrequency() : t.frequency.load();
    HostTimeScale scale = HOST_ChooseTimeScale(frequency);
    t.frequency.store(scale.frequency);
    t.multiplier.store(scale.multiplier);
    t.divider.store(scale.divider);
    t.simple.store(scale.simple);
    t.startTick.store(t.tickCount.load()());
    t.startOffset.store(RawTime(t));
    return scale;
}

// The time base works from the first call on, even before start-up chooses it explicitly.
TimeBase &Time() {
    static TimeBase base;
    static bool started = (StartTimeBase(base), true);
    (void)started;
    return base;
}

DisplayState &State() {
    static DisplayState state;
    static bool locks = [] {
        HOST_LockInit(&state.blockLock[0]);
        HOST_LockInit(&state.blockLock[1]);
        HOST_LockInit(&state.inputLock);
        state.heartbeat = HOST_MillisecondsSinceStart();
        return true;
    }();
    (void)locks;
    return state;
}

std::uint8_t *BlockBase(int block) {
    DisplayState &s = State();
    if (!s.memory)
        return nullptr;
    return s.memory + static_cast<std::size_t>(block) * HOST_DISPLAY_BLOCK_SIZE;
}

class InputGuard {
public:
    InputGuard() { HOST_Lock(&State().inputLock); }
    ~InputGuard() { Release(); }
    void Release() {
        if (held_) {
            HOST_Unlock(&State().inputLock);
            held_ = false;
        }
    }
    InputGuard(const InputGuard &) = delete;
    InputGuard &operator=(const InputGuard &) = delete;

private:
    bool held_ = true;
};

void PrintScreenInfo(int argument, int count, std::int64_t value) {
    std::uint8_t *request = HOST_RequestBlock();
    std::uint8_t *reply = HOST_ReplyBlock();
    if (!request || !reply || HOST_IsScreenOff()) {
        AREA_Print(0, "No info.");
        return;
    }
    // {16-bit length, 'S', argument, count, value as three 64-bit words}
    std::int64_t numbers[3] = {argument, count, value};
    std::uint16_t length = 1 + sizeof numbers;
    std::memcpy(request, &length, 2);
    request[2] = 'S';
    std::memcpy(request + 3, numbers, sizeof numbers);
    std::uint16_t none = 0;
    std::memcpy(reply, &none, 2);
    HOST_ScreenOutput(request, reply, -1, 2 + length);
    std::uint16_t replyLength = 0;
    std::memcpy(&replyLength, reply, 2);
    const char *text = reinterpret_cast<const char *>(reply + 2);
    std::size_t size = strnlen(text, replyLength);
    if (size == 0) {
        AREA_Print(0, "No info.");
        return;
    }
    std::size_t start = 0;
    while (start < size) {
        std::size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        std::string line(text + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The AREA takes at most 255 characters a line; longer ones continue on the next.
        for (std::size_t pos = 0; pos == 0 || pos < line.size(); pos += 255)
            AREA_Print(0, line.substr(pos, 255).c_str());
        start = end + 1;
    }
}

} // namespace

HostTimeScale HOST_ChooseTimeScale(std::uint64_t frequency) {
    if (frequency == 0)
        return HostTimeScale{0, 1000, 1, true};
    std::uint64_t g = std::gcd(frequency, std::uint64_t{1000000});
    HostTimeScale scale{frequency, 1000000 / g, frequency / g, false};
    scale.simple =
        U64_MAX / scale.divider > SIMPLE_FORM_MIN_RANGE_US || U64_MAX / scale.multiplier < scale.divider - 1;
    return scale;
}

std::uint64_t HOST_ScaleCounter(const HostTimeScale &scale, std::uint64_t counter) {
    if (scale.simple)
        return counter * scale.multiplier / scale.divider;
    return (counter / scale.divider) * scale.multiplier +
           ((counter % scale.divider) * scale.multiplier) / scale.divider;
}

HostTimeScale HOST_InitTimeBase(bool printChoice) {
    HostTimeScale scale = StartTimeBase(Time());
    if (!printChoice)
        return scale;
    if (scale.frequency)
        HOST_OutputDebugPrintf("QVX: PerformanceCounter running with %lluHz (%s)\n",
                               static_cast<unsigned long long>(scale.frequency),
                               scale.simple ? "simple" : "accurate");
    else
        HOST_OutputDebugPrintf("QVX: No PerformanceCounter available\n");
    return scale;
}

void HOST_SetTimeSource(std::uint64_t (*counter)(), std::uint64_t frequency, std::uint64_t (*tickCount)()) {
    TimeBase &t = Time();
    t.counter.store(counter ? counter : OS_PerformanceCounter);
    t.frequency.store(counter ? frequency : 0);
    t.tickCount.store(tickCount ? tickCount : OS_TickCount);
    StartTimeBase(t);
}

std::uint64_t HOST_TimeBaseRaw() {
    return RawTime(Time());
}

std::uint64_t HOST_GetTimeMicroseconds() {
    return HOST_TimeBaseRaw() - Time().startOffset.load();
}

std::uint32_t HOST_MillisecondsSinceStart() {
    TimeBase &t = Time();
    return static_cast<std::uint32_t>(t.tickCount.load()() - t.startTick.load());
}

bool HOST_TimeReached(std::uint32_t deadlineMs) {
    return HOST_TimePassed(HOST_MillisecondsSinceStart(), deadlineMs);
}

void HOST_SleepMilliseconds(int n) {
    OS_SleepMilliseconds(static_cast<std::int64_t>(n) + 1);
}

std::int64_t HOST_BusyWaitMicroseconds(std::int64_t n) {
    if (n < 0)
        return 0;
    std::uint64_t start = HOST_GetTimeMicroseconds();
    std::uint64_t elapsed = 0;
    do {
        elapsed = HOST_GetTimeMicroseconds() - start;
    } while (elapsed < static_cast<std::uint64_t>(n));
    return static_cast<std::int64_t>(elapsed) - n;
}

int HOST_InitDisplayMemory() {
    DisplayState &s = State();
    HOST_LockInit(&s.blockLock[0]);
    HOST_LockInit(&s.blockLock[1]);
    HOST_LockInit(&s.inputLock);
    if (!s.memory) {
        s.memory = static_cast<std::uint8_t *>(HOST_Malloc(3 * HOST_DISPLAY_BLOCK_SIZE));
        s.reply = static_cast<std::uint8_t *>(HOST_Malloc(HOST_DISPLAY_BLOCK_SIZE));
        if (!s.memory || !s.reply) {
            HOST_FreeAndClear(s.memory);
            HOST_FreeAndClear(s.reply);
            HOST_OutOfMemory();
        }
    }
    s.current.store(0);
    FILE_Init();
    PREF_Rescan();
    // Changed preferences are written back when the program shuts down.
    COM_RegisterExitCleanup("PREF_Store", [] { PREF_Store(); });
    HOST_RegisterDiagHandler(HOST_DiagHandler);
    return 0;
}

int HOST_LockDisplayBlock(int block) {
    // Block numbers above 1 have no lock; the screen driver gets the same answer as for negative ones.
    if (block < 0 || block > 1)
        return 0;
    HOST_Lock(&State().blockLock[block]);
    return 1;
}

int HOST_UnlockDisplayBlock(int block) {
    if (block < 0 || block > 1)
        return 0;
    HOST_Unlock(&State().blockLock[block]);
    return 1;
}

std::uint8_t *HOST_BeginDisplayBlock() {
    DisplayState &s = State();
    if (!s.memory)
        return nullptr;
    int block = s.current.load();
    HOST_Lock(&s.blockLock[block]);
    return BlockBase(block) + HOST_BLOCK_CONTENT_OFFSET;
}

void HOST_EndDisplayBlock() {
    HOST_Unlock(&State().blockLock[State().current.load()]);
}

void HOST_FlushDisplayBlock(int argument) {
    DisplayState &s = State();
    if (!s.memory)
        return;
    int finished = s.current.load();
    HOST_Unlock(&s.blockLock[finished]);
    s.current.store(1 - finished);
    HOST_ScreenOutput(BlockBase(finished) + HOST_BLOCK_CONTENT_OFFSET, s.reply + HOST_BLOCK_CONTENT_OFFSET,
                      finished, argument);
}

int HOST_CurrentDisplayBlock() {
    return State().current.load();
}

std::uint8_t *HOST_RequestBlock() {
    std::uint8_t *base = BlockBase(REQUEST_BLOCK);
    return base ? base + HOST_BLOCK_CONTENT_OFFSET : nullptr;
}

std::uint8_t *HOST_ReplyBlock() {
    DisplayState &s = State();
    return s.reply ? s.reply + HOST_BLOCK_CONTENT_OFFSET : nullptr;
}

int HOST_PutInput(const std::uint16_t *events, int byteCount) {
    if (!events || byteCount < 2)
        return 0;
    int words = byteCount / 2;
    DisplayState &s = State();
    InputGuard guard;
    if (events[0] == HOST_EVENT_RESPONSIVENESS_CHECK) {
        if (HOST_HostMessagePending()) {
            guard.Release();
            if (HOST_ScreenQuery("QUORVEX hardware not responding.\n\nDisconnect from hardware ?"))
                EMU_SetDisconnectRequest();
            return 0;
        }
        if (HOST_MillisecondsSinceStart() - s.heartbeat >= HOST_HEARTBEAT_LIMIT_MS) {
            guard.Release();
            if (HOST_ScreenQuery("QUORVEX software not responding.\n\nClose with coredump ?"))
                std::abort();
            return 0;
        }
    }
    if (s.count + words < HOST_INPUT_QUEUE_WORDS - 1) {
        std::copy(events, events + words, s.queue + s.count);
        s.count += words;
    } else if (s.count < HOST_INPUT_QUEUE_WORDS &&
               (s.count == 0 || s.queue[s.count - 1] != HOST_EVENT_QUEUE_OVERFLOW)) {
        // One marker per overflow: the main loop reports it once, not once per lost event.
        s.queue[s.count++] = HOST_EVENT_QUEUE_OVERFLOW;
    }
    return 0;
}

int HOST_TakeInput(std::uint16_t *out, int maxWords) {
    DisplayState &s = State();
    InputGuard guard;
    s.heartbeat = HOST_MillisecondsSinceStart();
    if (!out || maxWords <= 0)
        return 0;
    int moved = std::min(maxWords, s.count);
    std::copy(s.queue, s.queue + moved, out);
    std::copy(s.queue + moved, s.queue + s.count, s.queue);
    s.count -= moved;
    return moved;
}

int HOST_InputQueueCount() {
    InputGuard guard;
    return State().count;
}

bool HOST_InputPending() {
    return HOST_InputQueueCount() > 0;
}

int HOST_DiagHandler(int code, int argument, int count, std::int64_t value) {
    DisplayState &s = State();
    switch (code) {
    case 0:
        s.menuParsingDisabled = false;
        return 0;
    case 1:
        AREA_Printf(0, "0x%04X us timer", 0x10);
        AREA_Printf(0, "0x%04X print detailed network diagnostics", 0x12);
        AREA_Printf(0, "0x%04X print GUI diagnostics", 0x13);
        return 0;
    case 0x10:
        if (argument == 0) {
            AREA_Printf(0, "0x%04X 1 Show us timer value", 0x10);
        } else if (argument == 1) {
            for (int i = 0; i <= std::max(count, 0); ++i)
                AREA_Printf(0, "%" PRIu64 ".us", HOST_GetTimeMicroseconds() - s.timerMark);
            s.timerMark = HOST_GetTimeMicroseconds();
        }
        return 0;
    case 0x11:
        s.menuParsingDisabled = argument != 0;
        if (count == 0)
            AREA_Printf(0, "Parsing of default menfile is %s",
                        s.menuParsingDisabled ? "disabled" : "enabled");
        return 0;
    case 0x12: {
        static const char *const labels[6] = {
            "    Full command retries :    %lld", "    Cached OutOfOrder UDP:    %lld",
            "    PING Resend Requests:     %lld", "    PONG Resend Requests:     %lld",
            "    UDP Packet Resends:       %lld", "    UDP Packets Missed:       %lld",
        };
        std::int64_t counters[6] = {};
        EMU_EthCounters(counters);
        AREA_Print(0, "ETH/UDP Diagnostic values:");
        for (int i = 0; i < 6; ++i)
            AREA_Printf(0, labels[i], static_cast<long long>(counters[i]));
        return 0;
    }
    case 0x13:
        PrintScreenInfo(argument, count, value);
        return 0;
    default:
        return code;
    }
}

bool HOST_IsMenuParsingDisabled() {
    return State().menuParsingDisabled;
}

void HOST_ResetDisplay() {
    DisplayState &s = State();
    {
        InputGuard guard;
        s.count = 0;
        s.heartbeat = HOST_MillisecondsSinceStart();
    }
    HOST_Free(s.memory);
    HOST_Free(s.reply);
    s.memory = nullptr;
    s.reply = nullptr;
    s.current.store(0);
    s.timerMark = 0;
    s.menuParsingDisabled = false;
}

QVX_REGISTER_RESET(HOST_ResetDisplay, QVX_RESET_HOST)
