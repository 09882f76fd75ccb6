// The script stack: every running script file, program text, subroutine call, bracketed block
// and loop or condition body owns one frame; the base frame stands for the command line and is
// never popped. The run loop executes script lines inside the main-loop turn and keeps the
// windows, posted commands and input served between lines. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HostPool;
struct KelLineRecord;
struct DeviceDescriptor;

// Frame kinds.
enum : std::int32_t {
    KEL_FRAME_BASE = 0,
    KEL_FRAME_PYTHON = 1,
    KEL_FRAME_SCRIPT = 2,
    KEL_FRAME_AWARENESS = 3,
    KEL_FRAME_AUTOLOAD = 4,
    KEL_FRAME_GOSUB = 5,
    KEL_FRAME_SUBROUTINE = 6,
    KEL_FRAME_BLOCK = 7,
    KEL_FRAME_WHILE = 8,
    KEL_FRAME_WHILE_ENTERED = 9,
    KEL_FRAME_REPEAT = 10,
    KEL_FRAME_REPEAT_ENTERED = 11,
    KEL_FRAME_REPEAT_WHILE = 12,
    KEL_FRAME_IF = 13,
    KEL_FRAME_IF_ENTERED = 14,
    KEL_FRAME_ELSE = 15,
    KEL_FRAME_ELSE_ENTERED = 16,
    KEL_FRAME_ELSEIF = 17,
    KEL_FRAME_ELSEIF_ENTERED = 18,
};

inline constexpr int KEL_STACK_SLOTS = 1000; // slot 0 is the base frame
inline constexpr std::size_t KEL_ARG_TEXT_SIZE = 4200;

// Macros and scope objects of a frame (their owner fills them in); release runs on pop.
struct KelScopeEntry {
    KelScopeEntry *next;
    void (*release)(KelScopeEntry *entry);
};
struct KelEventRecord;

struct KelStackFrame {
    std::int32_t kind;
    std::uint8_t macroLock;
    std::uint8_t explicitMacros;
    std::uint8_t running;
    std::uint8_t noReturn;
    std::uint8_t encrypted;
    std::uint8_t awarenessText;
    std::uint8_t globalEventTarget;
    std::uint8_t pbreakOff;
    std::uint8_t implicitPrivate;
    std::uint8_t callerMark;
    std::uint8_t errorHandler; // runs the action of an ON ERROR event
    const char *fileName;      // "()" for a program given as text
    const char *directory;     // empty for text programs
    char *argText;             // KEL_ARG_TEXT_SIZE bytes
    const char *passedArgs;
    KelLineRecord *firstLine;
    KelLineRecord *firstLabel;
    KelLineRecord *firstSubroutine;
    KelLineRecord *currentLine;
    HostPool *pool;
    KelScopeEntry *scopeChain;
    KelEventRecord *events;
    std::uint32_t eventMask;
    std::int32_t lineCount;
    std::int32_t repeatCount; // -1 endless
    void (*popCallback)(void *argument);
    void *popArgument;
    DeviceDescriptor *commandContext;
    const char *commandName; // null: the default of the kind
};

// A command line handed over to run between script lines or in the next main-loop turn.
struct KelPostRequest {
    const char *text;
    void *argument;
    void (*callback)(int before, void *argument); // before: 1 before the line, 0 after it
};

// Stack.
void KEL_Init();
KelStackFrame *KEL_GetCurrentFrame();
KelStackFrame *KEL_GetBaseFrame();
// Index of the frame in the stack (0 = base), -1 for a pointer outside it.
int KEL_FrameIndex(const KelStackFrame *frame);
KelStackFrame *KEL_PushFrame(const KelStackFrame *templateFrame);
void KEL_PopFrame();
void KEL_ReturnToCaller(const char *returnText);
KelStackFrame *KEL_GetBlockFrame();
KelStackFrame *KEL_GetCallerFrame(int n);
int KEL_CountScriptLevels();
KelStackFrame *KEL_RepeatCurrentLine();
void KEL_WaitOnCurrentLine(bool force);
void KEL_RewindToExecutingLine();
const char *KEL_GetScriptName();
const char *KEL_GetScriptDirectory();
void KEL_SetCurrentParameters(const char *text);
void KEL_SetFrameParameters(KelStackFrame *frame, const char *text);

// Global state.
bool KEL_IsRunning(); // the running flag
void KEL_SetRunning(bool running);
int KEL_GetStepState();
KelStackFrame *KEL_GetStepTarget();
std::uint32_t KEL_GetChangeCounter();
void KEL_IncrementChangeCounter();
bool KEL_InsideRunLoop();
void KEL_RequestFullRefresh();
void KEL_RequestPartialRefresh();
void KEL_SetScreenUpdateMode(int mode);
int KEL_GetScreenUpdateMode();
void KEL_SetStatusRefresh(int value);
std::uint64_t KEL_GetExecutedLineCount();
KelLineRecord *KEL_GetExecutingLine();
void KEL_SetExecutingLine(KelLineRecord *line);
int KEL_GetDialogWait();
void KEL_ClearDialogWait();
// 0 stopped normally, 1 execution error, 2 syntax error.
int KEL_GetScriptEndState();
void KEL_SetScriptEndState(int state);

// Running and stopping.
void KEL_RunScript();
void KEL_StartRunMode(int mode);
// The start of a run (step 4 of the run-mode start): also used by the loader.
void KEL_StartRunning();
void KEL_StopScript();
void KEL_StopScriptForStep();
bool KEL_HandleScriptError();
void KEL_RequestStop();
// A waiting line (WAIT, INKEY) gives the turn back: the run loop returns to the main loop after
// this pass with the script still running, so that the main loop's own work of a turn (the
// subsystems' turn hooks, such as the target state poll, and the window update) runs before the
// line runs again. Outside the run loop it does nothing.
void KEL_ReturnToMainLoop();
void KEL_SetSingleStep(bool flag);
// Sets the step state (0 to 3) and the frame at which the step ends (null: none).
void KEL_SetStepMode(int state, KelStackFrame *target);
void KEL_RunTight();
// Ends the current script level (the END/ENDDO operation): pops every frame above the nearest
// frame of kind 0 to 4 and that script frame; the caller receives the return text.
void KEL_EndScript(const char *returnText);
// Ends every script on the stack (END typed by the user).
void KEL_EndAllScripts();

// Posted commands.
int KEL_PostCommand(const KelPostRequest &request);
void KEL_RunPostedCommands();
int KEL_PostedCommandCount();

// Services.
// A key for a script that waits in INKEY (input event 0x620F).
void KEL_KeyHook(int key);
void KEL_ShowAreaLater();
// The stop-request seam: true when the user asked to break the running script. Default: a break
// event (0x5000) at the head of the host's input list, which it consumes.
void KEL_SetBreakProbe(bool (*probe)());
// The stop-event seam: signals "STOP" to an ON STOP handler; without one it stops the script.
// Returns true when the script was stopped.
bool KEL_SignalStopEvent();
// The error-event seam (ON ERROR): returns true when an action took the error.
void KEL_SetErrorEventHook(bool (*hook)());
// Line-execution seam: the macro-expanding executor that runs the top frame's current line.
void KEL_SetLineExecutor(void (*executor)());
void KEL_ExecuteCurrentLine();

// Script functions.
// KELPHORN.ARG(n): word n (from 0) of the top frame's argument text; blanks and tabs separate
// words, a quoted word is given without its quotes ("" inside stands for one quote).
int KEL_FuncArg(int n, char *out, std::size_t size);
int KEL_FuncArgSize();
bool KEL_FuncIsNotification();

// Error position of the last script error (file name and line number).
const char *KEL_LastErrorFile();
int KEL_LastErrorLine();
// Raises the message id at the given 1-based line of the top frame, ending the script that is
// being loaded (the frame is removed first).
[[noreturn]] void KEL_RaiseErrorAtLine(const char *messageId, int lineNumber);
// Raises the message id for the line now executing (script name and line recorded).
[[noreturn]] void KEL_RaiseScriptError(const char *messageId);
// The script file and 1-based line an error raised now belongs to: the place a load error
// recorded, else the line the engine executes. False when no script file line is concerned.
bool KEL_ErrorPlace(std::string &file, int &line);

void KEL_ResetStack();
