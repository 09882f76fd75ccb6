// The global reset of the debugger (start-up, RESet, SELFTEST) and the run-state notifications
// that tell the feature layers (emu/core/layers.h) that the target is about to run, has started or
// has stopped; the hooks of the trace objects and the dispatch of the debugger's VadarUdo records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CBF_entry;

// Reset flags.
enum EmuResetFlags : int {
    EMU_RESET_START_DEBUGGER = 0x1,
    EMU_RESET_SELF_TEST = 0x2,
    EMU_RESET_PLAIN = 0x4,
    EMU_RESET_BEFORE_LAYERS = 0x20, // added when the module interfaces are told
    EMU_RESET_AFTER_LAYERS = 0x40,
};

// Notification flags beside the start kind in bits 0-3.
enum EmuRunningFlags : std::uint32_t {
    EMU_START_KIND_MASK = 0xF,
    EMU_START_FOUND_RUNNING = 11, // the state was found running without a start
    EMU_RUNNING_ANALYZER_UNCHANGED = 0x400000,
    EMU_RUNNING_ANALYZER_ON = 0x800000,
    EMU_RUNNING_KEEP_STOP_REASONS = 0x8000000,
};

inline constexpr std::uint32_t EMU_RUN_INDICATOR_MS = 1000;

void EMU_GlobalReset(int flags);
void EMU_ClearStopReasons();
void EMU_MarkViewsChanged();
void EMU_MarkRunStateChanged();
void EMU_ArmStopHooks(int flags);
void EMU_NotifyTargetRunning(std::uint32_t flags);
void EMU_NotifyGoStarted(std::uint32_t flags);
void EMU_RunStopHooks();
void EMU_RunStopHooksTrace();
void EMU_RunIndicatorUpdate();
// RESet, SELFTEST and CORESCC.
CBF_entry *EMU_ResetCommandTable();

// Records of kind 16 go to the layer of their sub-kind (1 and 2 instance synchronisation,
// 3 the awareness extensions, 7 real-time trace); the rest are ignored.
void EMU_VadarUdoDispatch(const std::uint8_t *record, std::size_t length);
// The default entry of handler tables.
void EMU_NoOperation();

// A trace object as the core's hooks see it; the trace subsystem builds them and fills the slots
// (a null slot does nothing, or succeeds).
struct EmuTraceSource {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend bool operator==(const EmuTraceSource &, const EmuTraceSource &) = default;
};
inline constexpr std::size_t EMU_TRACE_SOURCES_MAX = 256;
struct EmuTraceObject {
    int type = 0;
    bool recording = false;
    bool coupled = false;
    bool synchronised = false;
    void (*started)(EmuTraceObject *object) = nullptr;
    void (*simulatorStop)(EmuTraceObject *object) = nullptr;
    void (*traceIdBookkeeping)(EmuTraceObject *object) = nullptr;
    void (*reset)(EmuTraceObject *object) = nullptr;
    // Event 3 on the object's shared-resource trace component.
    void (*raiseResetEvent)(EmuTraceObject *object) = nullptr;
    // The trace sources of its configuration component; 1 or a target status.
    int (*readSources)(const EmuTraceObject *object, std::vector<EmuTraceSource> &sources) = nullptr;
    // The module interfaces told its new state, or told to arm it; 1 or a target status.
    int (*moduleSetState)(EmuTraceObject *object, int state) = nullptr;
    int (*moduleArm)(EmuTraceObject *object, int state) = nullptr;
};
// The trace objects there are (wiring of the trace subsystem; null: none).
void EMU_SetTraceObjectSource(std::vector<EmuTraceObject *> (*source)());
void EMU_TraceObjectStarted(EmuTraceObject *object);
void EMU_TraceObjectStopped(EmuTraceObject *object);
void EMU_TraceObjectSetState(EmuTraceObject *object, int state);
void EMU_TraceObjectArm(EmuTraceObject *object, int state);
void EMU_ResetCoupledTraceObjects(EmuTraceObject *object, const std::vector<EmuTraceObject *> &list);
void EMU_TraceHookNone(EmuTraceObject *object);

// The debug module's core dump (null: none can be saved); a status.
void EMU_SetCoreDumpSaver(int (*save)(int reason));
