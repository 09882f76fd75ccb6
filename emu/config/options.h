// The system options (SYStem.Option, MemAccess, CpuBreak, CpuSpot), the settings reset and the
// timing settings (polling, pause, lock, break time-out, port, time scale, virtual timing).
#pragma once

#include <cstdint>

struct CBF_entry;
struct KelFunctionRecord;

// The reset sequence; SYStem.RESet uses flags 8.
void SYS_ResetSettings(int flags);
void SYS_SetDefaultSettings(int flags);
// Core number and count 1, the core-number limit, the core bounds, no back-end port flags.
void SYS_ResetCoreCounts();
// The temporary polling switch-off of the trace hardware.
void SYS_PollingOff();
void SYS_PollingRestore();
void SYS_ShutdownConnection(int client);

// The run-time access rules. SYS_ApplyMemAccess is the one way MemAccess changes (false: refused
// with "#emu_nonspot", nothing changed).
inline constexpr std::uint32_t SYS_MEMACCESS_ENABLE = 2, SYS_MEMACCESS_DENIED = 3,
                               SYS_MEMACCESS_STOPANDGO = 10;
bool SYS_ApplyMemAccess(std::uint32_t value);
// Hands the settings the debugger core and the target layer read to the configuration seam and sets
// the locks that follow the back end (at start-up and after every module reset; every change hands
// the settings on itself).
void SYS_PublishOptionSettings();
// The stop-and-go time word MemAccess clears.
std::uint64_t SYS_StopAndGoTime();

// Time values of the settings: 12,800,000 units per millisecond; the break time-out must stay
// below 31 s.
inline constexpr std::uint64_t SYS_TIME_UNITS_PER_MS = 12800000ull;
inline constexpr std::uint64_t SYS_BREAKTIMEOUT_LIMIT = 31000ull * SYS_TIME_UNITS_PER_MS;

// The rows of SYStem.CONFIG that belong to the timing settings (EMURTCKTimeout, DEBUGTIMESCALE,
// FAKEANALYZER), for the owner of the SYStem.CONFIG table to include.
CBF_entry *SYS_OptionConfigCommands();
// SYStem.Option.MMUSPACES, SYStem.MMU, SYStem.MEMACCESS, SYStem.ACCESS.DENIED.
KelFunctionRecord *SYS_OptionFunctionTable();

// The SYStem.Option keyword table and the MemAccess keyword table, whose entries the CPU apply locks
// and disables.
struct CBF_entry;
CBF_entry *SYS_OptionKeywordTable();
CBF_entry *SYS_MemAccessKeywordTable();
