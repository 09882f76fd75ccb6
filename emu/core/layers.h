// The feature layers of the debugger (trace methods, probes, counters, OS awareness, flash, windows
// of the target ...) come with later subsystems. Each registers here what the debugger core calls of
// it: its reset (the global reset calls the resets in a fixed order), its run-state hooks, its
// periodic service, its start and exit work, its VadarUdo records and an optional state-line field.
// A layer that is not registered, or a hook left null, is skipped. The registrations are wiring made
// once by app/ (or by a test, which takes its own away again); the reset of everything keeps them.
// What the neighbouring subsystems hand the core goes into these slots: PROF_RunStateHooks (RTS,
// ISTAT, PERF; RTS_VadarUdoHandler), ONCHIP_RunStateHooks, TAN_RunStateHooks (TAnalyzer, port and
// host analyzer), PROBE_RunStateHooks (Nuvette, Brillow, probe), BENCH_Counters; the module
// interfaces and command objects made at the start (GROUP_RegisterModuleInterface,
// COV_RegisterModule, COV_RegisterEcaModule, CS_CreateModuleInterfaces, TRC_RegisterAnalyzerModule,
// BMC_CreateCmdObject) are start hooks.
#pragma once

#include <cstddef>
#include <cstdint>

// The layers, in the order of the global reset up to EMU_LAYER_CORESIGHT (the probe, the pods and
// the pattern generator are reset a second time, see EMU_GlobalReset); those outside that order
// follow.
enum EmuLayerId : int {
    EMU_LAYER_LIST_ENGINE, // reset only when the debugger is started with the reset
    EMU_LAYER_SYMBOLS,
    EMU_LAYER_EXCEPTION_MAP, // exception and memory map
    EMU_LAYER_OS_AWARENESS,
    EMU_LAYER_MMU, // MMU and address translation
    EMU_LAYER_TRACE_OBJECTS,
    EMU_LAYER_CORE_SELECTION,
    EMU_LAYER_TARGET_SYSTEM_WINDOW,
    EMU_LAYER_AUX_PROCESSOR,
    EMU_LAYER_FLASH, // flash and flash files
    EMU_LAYER_PERIPHERAL_FILES,
    EMU_LAYER_TERMINALS,
    EMU_LAYER_TRIGGER_BUS, // trigger bus and monitor
    EMU_LAYER_INSTANCE_SYNC,
    EMU_LAYER_TRIGGER_POD,
    EMU_LAYER_ANALYZER,
    EMU_LAYER_PORT_ANALYZER,
    EMU_LAYER_TANALYZER,
    EMU_LAYER_HOST_ANALYZER,
    EMU_LAYER_NUVETTE,
    EMU_LAYER_BRILLOW,
    EMU_LAYER_PROBE,
    EMU_LAYER_PATTERN_GENERATOR,
    EMU_LAYER_PODS,
    EMU_LAYER_ZIVIZUV,
    EMU_LAYER_LOGGER,
    EMU_LAYER_ATRACE,
    EMU_LAYER_RUNTIME,
    EMU_LAYER_ATRACE_BUFFERS,
    EMU_LAYER_FDX,
    EMU_LAYER_ART,
    EMU_LAYER_ONCHIP,
    EMU_LAYER_LA,
    EMU_LAYER_TRACE_REGISTRY,
    EMU_LAYER_CONTEXT_TRACKING,
    EMU_LAYER_RTS,
    EMU_LAYER_MEMORY_CACHE,
    EMU_LAYER_EXCEPTION,
    EMU_LAYER_BREAK_COMMANDS,
    EMU_LAYER_PERF,
    EMU_LAYER_LIST,
    EMU_LAYER_MODEL_TOOL,
    EMU_LAYER_ISTAT,
    EMU_LAYER_CHANNEL_NAMES,
    EMU_LAYER_DATA_WINDOWS,
    EMU_LAYER_PROLOG_EPILOG, // the eight PROLOG/EPILOG sequences
    EMU_LAYER_TRONCHIP,
    EMU_LAYER_SIMULATOR_MODELS,
    EMU_LAYER_JTAG,
    EMU_LAYER_BSDL,
    EMU_LAYER_JAVA,
    EMU_LAYER_CACHE_VIEW,
    EMU_LAYER_GROUPS, // trace statistics groups: STAT_ResetGroups
    EMU_LAYER_BOOKMARKS,
    EMU_LAYER_PERIPHERAL_IMPORT,
    EMU_LAYER_STM_CHANNELS, // the seven STM channels
    EMU_LAYER_CORESIGHT,    // CoreSight components

    // Reset by the global reset outside the fixed order, or not reset by it.
    EMU_LAYER_EVENT_COUNTER,       // reset before the layers; armed before a go
    EMU_LAYER_TRACE_METHOD_CHECKS, // reset only by the start-up reset
    EMU_LAYER_HARDWARE_INFO,       // its reset empties the detected-IDCODE list (EMU_ClearDetectedTaps)
    EMU_LAYER_BENCHMARK_COUNTERS,  // reset after the layers, before the state poll
    EMU_LAYER_TRACE_HW_SELECTION,  // reset after the state poll
    EMU_LAYER_FLOW_TRACE,          // its reset is FlowSetupDerivedTraceObjects
    EMU_LAYER_ANALYZER_FUNCTIONS,  // reset after the derived flow-trace objects
    EMU_LAYER_CHANNEL_NAME_LISTS,  // its reset is COMNAME_RebuildNameLists
    EMU_LAYER_TRACE,               // the trace core's periodic service
    EMU_LAYER_TASK,                // the task layer's periodic service
    EMU_LAYER_STATISTICS,          // the statistics' periodic service
    EMU_LAYER_EXTENSIONS,          // the extension runtime's VadarUdo records
    EMU_LAYER_COUNT
};

struct EmuLayer {
    const char *name = "";
    EmuLayerId id = EMU_LAYER_COUNT;
    // Flags: the global reset's flags.
    void (*reset)(int flags) = nullptr;
    // Before a go or step: prepare for the next stop (flags of the go).
    void (*arm)(int flags) = nullptr;
    // The target runs (the running notification's flags: start kind in bits 0-3).
    void (*running)(std::uint32_t flags) = nullptr;
    // The start was sent.
    void (*goStarted)(std::uint32_t flags) = nullptr;
    // After a stop: stop recording; and the trace-side stop work.
    void (*stop)() = nullptr;
    void (*stopTrace)() = nullptr;
    // The analyzer's recording switch, set by the running notification.
    void (*recording)(bool on) = nullptr;
    // After each command and at the end of a turn.
    void (*periodic)() = nullptr;
    // RESet and SELFTEST, before the global reset: the OS-awareness database, the breakpoint
    // command layer and the symbol database are cleared.
    void (*commandReset)() = nullptr;
    // The debugger core's start (module interfaces and command objects are created) and exit.
    void (*start)() = nullptr;
    void (*exit)() = nullptr;
    // VadarUdo records of kind 16 with the sub-kind the debugger hands this layer.
    void (*vadarUdo)(int subKind, const std::uint8_t *record, std::size_t length) = nullptr;
    // Writes the layer's field of the state line into text (at most size - 1 characters and the
    // terminator); the characters written, 0 for none.
    int (*stateLineField)(char *text, std::size_t size) = nullptr;
};

// Registers the layer under its id, in place of an earlier one of the same id.
void EMU_RegisterLayer(const EmuLayer &layer);
void EMU_UnregisterLayer(EmuLayerId id);
// The registered layer, or null.
const EmuLayer *EMU_FindLayer(EmuLayerId id);

// Calls one hook of one layer when both are there.
void EMU_LayerReset(EmuLayerId id, int flags);
void EMU_LayerArm(EmuLayerId id, int flags);
void EMU_LayerRunning(EmuLayerId id, std::uint32_t flags);
void EMU_LayerGoStarted(EmuLayerId id, std::uint32_t flags);
void EMU_LayerStop(EmuLayerId id);
void EMU_LayerStopTrace(EmuLayerId id);
void EMU_LayerRecording(EmuLayerId id, bool on);
void EMU_LayerCommandReset(EmuLayerId id);
void EMU_LayerVadarUdo(EmuLayerId id, int subKind, const std::uint8_t *record, std::size_t length);

// The periodic services of all layers, in the after-command order (trace, task, ZIVIZuv, FDX,
// logger, terminal, analyzer, benchmark counters, statistics).
void EMU_RunLayerPeriodicServices();
// The start work of every layer at the debugger core's start (in id order) and the exit work at
// its end (in reverse order).
void EMU_StartLayers();
void EMU_ExitLayers();
// The state-line fields of the layers in id order, each followed by a blank, into text (always
// terminated); the characters written.
int EMU_LayerStateLineFields(char *text, std::size_t size);
