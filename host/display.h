// Display blocks, the host input queue, the host time base and the host's diagnostic switches.
//
// The host writes display lists into one of two display blocks while the screen driver draws the
// other; each block has its own lock, and the host never writes the block it has just handed over.
// The screen driver puts events into the input queue from its own thread; the main loop empties it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t HOST_DISPLAY_BLOCK_SIZE = 20971808; // 20 MiB + 288
// Display lists, driver requests and replies start this far into their block.
inline constexpr std::size_t HOST_BLOCK_CONTENT_OFFSET = 10;
inline constexpr int HOST_INPUT_QUEUE_WORDS = 16384;
inline constexpr std::uint16_t HOST_EVENT_RESPONSIVENESS_CHECK = 0x6215;
inline constexpr std::uint16_t HOST_EVENT_QUEUE_OVERFLOW = 0x2000;
// A responsiveness check finds the host hung when the main loop has not read input for this long.
inline constexpr std::uint32_t HOST_HEARTBEAT_LIMIT_MS = 10001;

extern "C" {
// Host-interface slot 31: locks, display memory (out of memory is fatal), block 0 current; 0.
int HOST_InitDisplayMemory();
// Slots 32 and 33: 0 for a block number outside 0 and 1, else 1 after locking or unlocking it.
int HOST_LockDisplayBlock(int block);
int HOST_UnlockDisplayBlock(int block);
// Slot 29: appends events (16-bit words; byteCount bytes) to the input queue; 0.
int HOST_PutInput(const std::uint16_t *events, int byteCount);
// Slot 27.
std::uint32_t HOST_MillisecondsSinceStart();
}

// Whether the millisecond time now has passed the deadline: now minus the deadline, taken as a
// signed 32-bit difference, is above 0, which stays right across the wrap of the count.
inline bool HOST_TimePassed(std::uint32_t nowMs, std::uint32_t deadlineMs) {
    return static_cast<std::int32_t>(nowMs - deadlineMs) > 0;
}
// HOST_TimePassed on the millisecond clock.
bool HOST_TimeReached(std::uint32_t deadlineMs);

// Locks the current block and returns where its display list starts (null before slot 31).
std::uint8_t *HOST_BeginDisplayBlock();
void HOST_EndDisplayBlock();
// Unlocks the current block, makes the other one current and sends the finished block to the
// screen driver (screen-driver slot 14) with the reply block, its index and the argument.
void HOST_FlushDisplayBlock(int argument);
int HOST_CurrentDisplayBlock();
// Where a driver request is built in the request block, and where its reply is written (null
// before slot 31).
std::uint8_t *HOST_RequestBlock();
std::uint8_t *HOST_ReplyBlock();

// For the main loop: moves up to maxWords queued words to out (the rest stays queued, in order),
// stores the heartbeat and returns the number of words moved.
int HOST_TakeInput(std::uint16_t *out, int maxWords);
int HOST_InputQueueCount();
// Whether the input queue holds events.
bool HOST_InputPending();

// Time base: microseconds since start (lock-free, any thread).
std::uint64_t HOST_GetTimeMicroseconds();
std::uint64_t HOST_TimeBaseRaw();
// Sleeps n + 1 milliseconds.
void HOST_SleepMilliseconds(int n);
// Spins until n microseconds have passed and returns the overshoot; 0 at once for negative n.
std::int64_t HOST_BusyWaitMicroseconds(std::int64_t n);

// How a counter of the given frequency becomes microseconds: counter * multiplier / divider, in
// the simple form or in the accurate form that cannot overflow. frequency 0: no counter.
struct HostTimeScale {
    std::uint64_t frequency;
    std::uint64_t multiplier;
    std::uint64_t divider;
    bool simple;
};
HostTimeScale HOST_ChooseTimeScale(std::uint64_t frequency);
std::uint64_t HOST_ScaleCounter(const HostTimeScale &scale, std::uint64_t counter);
// Chooses the time base once at start and stores the start values; with printChoice (diagnostic
// flag 0x40) the choice goes to the debug log. Returns the choice.
HostTimeScale HOST_InitTimeBase(bool printChoice);
// Replaces the clock (counter of the given frequency, and the millisecond tick count) and restarts
// the time base; nulls restore the system clock. For tests that need exact times.
void HOST_SetTimeSource(std::uint64_t (*counter)(), std::uint64_t frequency, std::uint64_t (*tickCount)());

// The host's diagnostic switches (registered in the diagnostic handler table by slot 31); returns
// 0 when handled, else the code.
int HOST_DiagHandler(int code, int argument, int count, std::int64_t value);
// Diagnostic switch 0x11: the default menu file is not parsed.
bool HOST_IsMenuParsingDisabled();

// Frees the display memory and empties the queue (tests).
void HOST_ResetDisplay();
