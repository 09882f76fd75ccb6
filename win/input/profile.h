// Counter profile windows (IFCONFIG.PROfile): small charts that sample one host counter once per
// second and show its rate (or its value) as vertical bars over the last samples, with average,
// maximum and total in the header line. Any number may be open; sampling runs while one exists.
// Main thread only.
#pragma once

#include <cstdint>

struct WinRecord;
struct CBF_entry;

// Value bits of the counter keywords: the low byte is the counter kind.
inline constexpr int PROF_PERCENT = 0x100;
inline constexpr int PROF_KBYTES = 0x200;
inline constexpr int PROF_ABSOLUTE = 0x400;
inline constexpr int PROF_MBYTES = 0x800;
inline constexpr int PROF_KINDS = 29;
inline constexpr int PROF_RING = 16384;

// The command and its window.
int PROF_CmdProfile(std::intptr_t value);
WinRecord *PROF_OpenWindow(int value);
// The IFCONFIG command group with its PROfile sub-command.
CBF_entry *PROF_CommandTable();

// Samples the counters when due (called whenever the display blocks are handed over and from the
// link layer). PROF_SampleAt takes the host time in milliseconds.
void PROF_Sample();
void PROF_SampleAt(std::uint32_t nowMs);
// The host milliseconds the sampling runs on; null restores the host's clock.
using ProfClock = std::uint32_t (*)();
void PROF_SetClock(ProfClock clock);

// Window callbacks.
void PROF_Periodic(WinRecord *window);
int PROF_Update(WinRecord *window);
int PROF_NoScroll(WinRecord *window);
void PROF_Close(WinRecord *window);

// One 64-bit reading of a counter kind 0..28.
std::int64_t PROF_ReadCounter(int kind);
// Where readings come from: null restores the host's own counters.
using ProfCounterSource = std::int64_t (*)(int kind);
void PROF_SetCounterSource(ProfCounterSource source);
// How many link counters the link keeps (their keywords are refused otherwise): 0 none, 1 SEND,
// RECV, RESYNC and KBYTE, 2 all seven. Set by the link layer for its kind of link.
void PROF_SetLinkCounterAccess(int level);

// What a profile window shows (for its window and for tests).
struct ProfNodeView {
    int counter;
    bool percent, kbytes, mbytes, absolute;
    std::int64_t total;
    std::int64_t average, maximum, fullScale, valuePerPixel; // of the last update
};
bool PROF_Describe(const WinRecord *window, ProfNodeView *view);
// The newest sample first; -1 for none.
std::int64_t PROF_SampleAgo(const WinRecord *window, int age);
bool PROF_SamplingActive();
int PROF_WindowCount();

// Closes nothing; forgets every node and the sampling state (start-up and tests).
void PROF_Reset();
