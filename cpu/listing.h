// The code listing: the line generator that turns target memory into listing rows (walking forward
// from a top address, or backwards to a target address for scrolling up and tracking), and the List
// window that shows them with the annotation column of breakpoints on the left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/par/address.h"
#include "cpu/dissettings.h"
#include "win/window.h"

inline constexpr int LIST_MAX_ROWS = 1000;
inline constexpr std::uint64_t LIST_FILLER_OFFSET = 0xFFFFFFFFu;

// One row of the listing.
struct ListLine {
    ParAddress address;
    std::uint32_t length = 0;
    int lineIndex = 0; // 0 code row, -1 filler row
    std::uint8_t readable = 1;
    std::uint8_t colour = 0;
    std::uint8_t annotationIndex = 0;
    bool marked = false;
    bool stale = false;    // a byte of the row was not freshly read
    int stepTraceAge = -1; // 0 the newest stepping-trace entry at the row, -1 none
    std::string body;      // the printed body columns
    std::string mnemonic;  // the mnemonic column's text (or a placeholder)
};

// The annotation column at the left of every row.
struct ListColumnProvider {
    // One flag word per byte of [from, from + length).
    void (*fetch)(int core, const ParAddress &from, std::uint32_t length, std::uint64_t *flags);
    // The cell text of a row (width characters) from the ORed flags of its bytes.
    std::string (*print)(std::uint64_t flags, int width);
    const char *title;
    int width; // 0: 10
    const char *exportTag;
};
const ListColumnProvider &LIST_BreakpointProvider();
// The provider of a column option (COVerage, ISTAT, CTS, PERF, DIVERGE, ICacheHits, DCacheHits,
// XICacheHits, XDCacheHits) by its export tag; null for an unknown tag. Until the subsystems that
// collect these values are present their columns stay empty.
const ListColumnProvider *LIST_ProviderByTag(const char *tag);

// What a listing walk needs besides memory: the view's PC, the tracked address and the options.
struct ListWalkContext {
    bool pcValid = false;
    ParAddress pc;
    bool exactTracking = false;
    bool trackedValid = false;
    ParAddress tracked;
    bool ignoreSymbols = false;
    bool diag = false;
    bool hasRange = false;
    std::uint64_t rangeEnd = 0;
    std::uint64_t rangeStart = 0;
    int codeWidth = 10, labelWidth = 10, mnemonicWidth = 25, commentWidth = 60;
};

// Symbol answers the walk asks for; null members answer "none".
struct ListSymbolServices {
    // The label of a symbol that starts exactly at the address ("" none).
    std::string (*labelAt)(const ParAddress &address) = nullptr;
    // The first start of an HLL line strictly inside (address, address + length); false none.
    bool (*hllLineInside)(const ParAddress &address, std::uint32_t length, std::uint64_t *start) = nullptr;
    // The first start of a global symbol strictly inside (address, address + length); false none.
    bool (*globalSymbolInside)(const ParAddress &address, std::uint32_t length,
                               std::uint64_t *start) = nullptr;
};
ListSymbolServices &LIST_SymbolServices();

// The code-bytes column: min(length, (width - 1) / 2) bytes as hex, most significant byte of each
// little-endian word first unless memoryOrder; unreadable bytes "??"; the cut glyph (0x1D) when not
// every byte fits.
std::string DIS_PrintCodeBytes(const ParAddress &address, std::uint32_t length, const std::uint8_t *bytes,
                               const std::uint8_t *status, int columnWidth, bool memoryOrder);

// Forward generation of count rows from top; the rows past the end (range end, top of the address
// space) are filler rows. 1 drawn, 2 when the range continues past the last row, else the memory
// status of a failed block read (the rows built so far are kept).
int LIST_WalkForward(const ListWalkContext &context, const ParAddress &top, int count,
                     std::vector<ListLine> *rows);
// Rows from an estimated start up to and including the row that holds target; the number built, or
// a negative memory status.
int LIST_BuildLinesBackward(const ListWalkContext &context, const ParAddress &target, int linesWanted,
                            bool tracking, std::vector<ListLine> *table);

// The List window record.
struct ListWindow : WinOwnerState {
    int mode = 1;     // 1 asm, 2 mix, 3 hll
    int javaMode = 0; // 0 off, 1 decide per address, 2 always
    int lineOrder = 0;
    int orderOption = -1;
    bool followsGlobalMode = false;
    int trackingMode = 2; // 0 fixed, 1 fixed with /Track, 2 follows the PC, 3 follows the tracking address
    int headPercent = 20, bottomPercent = 40;
    int lineCount = 0, headLines = 0, bottomLines = 0;
    ParAddress top;
    int topLineOffset = -1;
    ParAddress start;
    std::uint64_t rangeEnd = 0;
    bool hasRange = false;
    bool explicitClass = false;
    std::string argumentText;
    int reevaluate = 2;
    ParAddress trackingAddress;
    bool trackingAddressValid = false;
    std::uint32_t trackingGeneration = 0;
    int codeWidth = 10, labelWidth = 10, mnemonicWidth = 25, commentWidth = 60;
    std::uint32_t optionFlags = 0; // 1 MarkPC, 2 IgnoreSymbols, 4 NODIALOG, 8 DIAG
    const ListColumnProvider *provider = nullptr;
    std::uint32_t markMask = 0;
    DisSettings settings;
    std::vector<ListLine> rows;
    int pcRow = -1;
    bool scrolledAway = false;
    bool repositionRequest = false;
    bool firstUpdate = true;
    std::uint64_t lastPc = ~0ull;
    int trackingState = 0;
    int pickState = 0;
    std::vector<ParAddress> selectedAddresses;
    // The register context chosen with /TASK, /CORE or /REGSET: kind 0 the current one, 5 a core,
    // 8 a register set (-1 the previous one).
    int registerKind = 0;
    int registerValue = 0;
    // The window's own copy of its toolbar set, so that its Mode lock is the window's.
    int toolbarSet = -1;
    std::vector<CBF_entry> toolbar;
};

inline constexpr int LIST_REGREF_CORE = 5;
inline constexpr int LIST_REGREF_REGSET = 8;

// The toolbar sets.
enum ListToolbarSet {
    LIST_TOOLBAR_NONE = -1,
    LIST_TOOLBAR_STANDARD = 0,
    LIST_TOOLBAR_OUTER_FRAME,
    LIST_TOOLBAR_BACKSTEP,
    LIST_TOOLBAR_BACKSTEP_ALT,
    LIST_TOOLBAR_RECORDED,
    LIST_TOOLBAR_INACTIVE,
};
// What run control answers for the choice of the toolbar; null members answer "no".
struct ListToolbarSeam {
    bool (*recordedContextActive)() = nullptr;
    bool (*recordedContextAvailable)() = nullptr;
    bool (*outerFrameOrTaskView)() = nullptr;
    bool (*backSteppingAvailable)() = nullptr;
    // The second icon variant of the back-stepping set.
    bool (*backSteppingAlternate)() = nullptr;
};
ListToolbarSeam &LIST_ToolbarSeam();
// Chooses the window's button set and hands it to the window when it changed.
void LIST_SelectToolbar(WinRecord *window);
// The command texts of a set's buttons in bar order ("" for a button without action).
std::vector<std::string> LIST_ToolbarCommands(int set);

inline constexpr std::uint32_t LIST_OPT_MARKPC = 1;
inline constexpr std::uint32_t LIST_OPT_IGNORESYMBOLS = 2;
inline constexpr std::uint32_t LIST_OPT_NODIALOG = 4;
inline constexpr std::uint32_t LIST_OPT_DIAG = 8;

// Window callbacks.
int LIST_Update(WinRecord *window);
int LIST_Scroll(WinRecord *window);
int LIST_OnEvent(WinRecord *window, int code);
void LIST_PeriodicHook(WinRecord *window);
void LIST_DescribeMark(WinRecord *window);
void LIST_Close(WinRecord *window);
// The breakpoint flag words at an address: [0] active breakpoints, [1] disabled or suspended ones.
void LIST_BreakpointFlagPairs(const ParAddress &address, std::uint64_t words[2]);

// The local menus: the code rows' menu and the breakpoint column's menu, prepared for the
// context-menu address before they open, and their actions.
CBF_entry *LIST_CodeMenu();
CBF_entry *LIST_BreakpointMenu();
void LIST_PrepareLocalMenu(WinRecord *window);
// The branch target found by the last preparation (valid only with a direct target).
bool LIST_MenuBranchTarget(ParAddress *out);
// 0 "List", 1 "Go", 2 "Go.Back" to the branch target.
int LIST_MenuGoOrList(std::intptr_t value);
// 0 Assemble, 1 Modify, 2 Patch: a command line prepared for the user to complete.
int LIST_MenuAssemble(std::intptr_t value);
int LIST_BreakDeleteSelection(std::intptr_t value);
int LIST_BreakEnableSelection(std::intptr_t enable);
// A toolbar button's command: the marks cleared, then the command run as the window's device's.
int LIST_RunToolbarCommand(const char *command);

// The stepping trace (SETUP.StepTrace): the PCs of the last five steps, coloured in the left pane
// of the listings. Every step records its PC (kind 2 in hll debug mode, else 1); Go, Break and the
// start of virtual execution clear the ring.
inline constexpr int LIST_STEP_TRACE_ENTRIES = 5;
void LIST_StepTraceRecord(const ParAddress &pc, bool hllMode);
void LIST_StepTraceReset();
bool LIST_StepTraceOn();
// The age of the newest entry at the address (0 newest), -1 none.
int LIST_StepTraceAge(const ParAddress &address);
int SETUP_StepTrace(std::intptr_t);

// The commands: the List group (List, List.Asm, List.Mix, List.Hll, List.Java) and the Data group's
// rows (Data.List, Data.ListAsm, Data.ListMix, Data.ListHll, Data.ListJava).
int LIST_CmdList(std::intptr_t value);
CBF_entry *LIST_CommandTable();
