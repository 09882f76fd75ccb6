// Script breakpoints: one list that outlives the scripts, resolved against the line table of the
// script frame on top of the stack whenever that frame changes, and asked by the run loop before
// every line whether a breakpoint stops it. Four global switches turn them off as a whole or on
// for embedded programs, encrypted programs and awareness scripts. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct KelStackFrame;
struct KelLineRecord;

// Flags of a breakpoint record.
enum : std::uint32_t {
    KEL_BP_DEFINED = 0x1,
    KEL_BP_LINE = 0x100,
    KEL_BP_FILE = 0x200,
    KEL_BP_PASS_ONCE = 0x10000,
    KEL_BP_COUNT = 0x20000,
    KEL_BP_OLD_MODE = 0x100000, // the temporary slot (PBREAK.at)
    KEL_BP_TEMPORARY = 0x200000,
    KEL_BP_SPOT = 0x400000,
    KEL_BP_ANY_FILE = 0x800000,
    KEL_BP_DISABLED = 0x1000000,
    KEL_BP_SCRIPT_ENTRY = 0x2000000,
    KEL_BP_UNREACHABLE = 0x10000000,
};

inline constexpr std::size_t KEL_BP_FILE_SIZE = 1044;

struct KelBreakpoint {
    std::int32_t id = 0; // 0 in an empty temporary slot
    std::uint32_t flags = 0;
    std::int32_t line = 0; // resolved 1-based line, or the line as set before any resolution
    char file[KEL_BP_FILE_SIZE] = {};
    std::int32_t hitCount = 0;
    std::int32_t lineAsSet = 0;
    KelLineRecord *resolved = nullptr; // in the line table of the current top frame
};

// The list owns its records; element 0 is always the temporary slot.
struct KelBreakpointList {
    std::vector<std::unique_ptr<KelBreakpoint>> records;
};

// The editor's colour pair of a script line with a breakpoint.
struct KelBreakpointColours {
    std::uint32_t foreground;
    std::uint32_t background;
};
inline constexpr KelBreakpointColours KEL_BP_COLOURS_STOP{0xFFFFFF, 0xC00000};
inline constexpr KelBreakpointColours KEL_BP_COLOURS_SPOT_COUNT{0x000000, 0xE0A000};
inline constexpr KelBreakpointColours KEL_BP_COLOURS_INACTIVE{0x000000, 0xB0B0B0};

// The list.
void KEL_CreateBreakpointList();
void KEL_ResetBreakpoints();
const KelBreakpointList &KEL_GetBreakpointList();
int KEL_BreakpointCount(); // the temporary slot included
KelBreakpoint *KEL_BreakpointAt(int index);
KelBreakpoint *KEL_AddBreakpoint(KelStackFrame *frame, std::uint32_t flags, std::int32_t line,
                                 const char *file);
KelBreakpoint *KEL_ChangeBreakpoint(KelStackFrame *frame, std::int32_t id, std::uint32_t flags,
                                    std::int32_t line, const char *file, std::int32_t count);
void KEL_SetBreakpointPosition(KelBreakpoint *record, std::uint32_t mask, std::int32_t line,
                               const char *file);
KelBreakpoint *KEL_FindBreakpointById(std::int32_t id);
void KEL_DeleteBreakpoints(std::uint32_t mask, std::int32_t line, const char *file);
// Deletes one record (the temporary slot is emptied instead).
void KEL_DeleteBreakpoint(KelBreakpoint *record);
void KEL_EnableBreakpoints(bool enable, std::uint32_t mask, std::int32_t line, const char *file);

// Resolution and the executor's questions.
void KEL_ResolveBreakpoints(KelStackFrame *frame);
void KEL_ResolveBreakpoint(KelStackFrame *frame, KelBreakpoint *record);
bool KEL_CheckBreakpoint(KelStackFrame *frame);
void KEL_PassBreakpointsOnce(KelStackFrame *frame);
KelBreakpoint *KEL_FindBreakpointAtLine(KelStackFrame *frame, int lineIndex);
KelBreakpoint *KEL_GetBreakpointAtLine(KelStackFrame *frame, int lineIndex, KelBreakpointColours *colours);
// True when the record applies to the frame's script (no file, AnyFile, or the frame's file).
bool KEL_BreakpointAppliesTo(const KelBreakpoint *record, const KelStackFrame *frame);

// The four switches: 0 all breakpoints off (1 = off); 1 on in embedded programs, 2 in encrypted
// programs, 3 in awareness scripts (1 = on).
int KEL_GetBreakpointLock(int which);
void KEL_SetBreakpointLock(int which, int value);
void KEL_SetBreakpointHit(int value);
int KEL_GetBreakpointHit();
void KEL_StepAfterBreakpointHit();

// Counters the dialogs compare (the change counter is the script stack's).
std::uint32_t KEL_GetBreakpointListCounter();
std::uint32_t KEL_GetBreakpointResolutionCounter();
void KEL_IncrementBreakpointListCounter();

// Reports.
void KEL_ReportBreakpoints(bool countOnly, bool deprecated);
// Writes the list as PBREAK commands, one line per call of storeLine (the stored-settings script).
using KelStoreLine = void (*)(const char *line, void *context);
void KEL_StoreBreakpoints(KelStoreLine storeLine, void *context);
// buffer holds at least 1200 bytes; both return the length written (terminated).
int KEL_FormatBreakpointSet(char *buffer, std::uint32_t mode, const KelBreakpoint *record);
int KEL_FormatBreakpointCommand(char *buffer, std::uint32_t mode, std::int32_t id, std::uint32_t flags,
                                const char *lineText, const char *file, const char *countText);

// Start-up and tests: an empty list, all switches off, counters 0.
void KEL_ResetBreakpointState();
