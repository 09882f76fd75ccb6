// The host side of the command line: the screen driver edits the line and reports each change as
// an event; here the edit text and cursor are kept, the current CommandLineHandler is called, and
// other parts put text into the line or execute a line on behalf of a window's device. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct WinRecord;
struct WinSoftkey;

// Six callbacks through which a device edits and executes its command line. lineChanged runs
// after every change and on Enter (then with the execute flag set).
struct CommandLineHandler {
    void (*lineChanged)();
    void (*complete)(bool backward, bool cycle);
    void (*setCursor)(int cursor);
    // 0 index out of range, 1 pressed, 2 the softkey executed a line.
    int (*pressSoftkey)(int index);
    void (*dropFile)(const char *name, bool openCommand);
    void (*cursorToEnd)();
};
// The command interpreter's table; every dispatch makes it current first.
const CommandLineHandler *WIN_DefaultCommandLineHandler();
const CommandLineHandler *WIN_CurrentCommandLineHandler();
void WIN_SetCommandLineHandler(const CommandLineHandler *handler);

// Handles one command-line event 0x6202 (size words at words[0]); consumes nothing itself.
void WIN_HandleCommandLineEvent(const std::uint16_t *words, std::size_t size);

// Puts prefix and text (a blank behind unless empty or ending in one) into the line. cursor -1:
// behind the text; 0 or more: that many characters behind the prompt; below -1: from the end.
// "#cbf_linetoolong" when both lengths plus 10 reach 4200.
void WIN_SetCommandLine(const char *prefix, const char *text, int cursor);
// Executes the current window's device prompt followed by the text as a nested line; 0 without a
// current window.
int WIN_ExecuteDeviceCommand(const char *text);
void WIN_ResetCommandLineHandler();
void WIN_EndPendingLineEdit();
void WIN_ReparseWindowCommandLine(WinRecord *window);
void WIN_SelectPageSoftkey(int page);
void WIN_CloseCurrent();
// Frame command 0 and above: the window's command becomes the line, the window is edited.
void WIN_EditWindowCommand(WinRecord *window);

// State.
bool WIN_CommandLineExecuting();
WinRecord *WIN_PendingEditWindow();
// Forgets a window that is closing (the pending edit ends).
void WIN_ForgetCommandLineWindow(WinRecord *window);
int WIN_PreviousLineKind();
// The drop buffer of kinds 5 and 6.
const char *WIN_DroppedText();
// The redraw flag 0x4000 of the command line: set by every change, taken by the display pass.
bool WIN_CommandLineRedrawPending();
void WIN_SetCommandLineRedraw();

// Display sources: the prompt and line through the output sink (returns the cursor column) and
// the softkeys of the current level.
int WIN_DrawCommandLine();
int WIN_CollectSoftkeys(WinSoftkey *keys, int max);

void WIN_ResetCommandLine();
