// Errors, warnings and informational messages of the host level, the deferred message queue,
// host messages that other threads ask the GUI thread to show, and the delayed fatal close.
//
// A text that begins with "#" is a message identifier whose displayed text comes from the help
// layer; "!!" or "!#" in front of a text mean "show unchanged"; other texts get "!!" put in front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int HOST_MESSAGE_BUFFER = 4352;
inline constexpr int HOST_FATAL_TEXT_BUFFER = 1134;

// Reporting an error: shown at once, or queued while the deferred queue exists (unless a running
// script handles errors); a running script then gets the error. Returns the script's result, or
// 0 when no script runs.
int HOST_ErrorPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int HOST_HostErrorPrintf(const char *hostName, const char *format, ...) __attribute__((format(printf, 2, 3)));
int HOST_ErrorText(const char *text);
// Shows or queues the error as HOST_ErrorText does, without handing it to a running script: for a
// reporter whose command then fails with the same error, which the script gets once from there.
void HOST_ShowErrorText(const char *text);
void HOST_ShowErrorMessage(const char *text);
// An error of the typing pass that checks the command line while the user edits it: shown on the
// message line only, since it is checked again at every key; AREA 0 gets the error when the line
// is executed.
void HOST_ShowTypingError(const char *text);
void HOST_WarningPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void HOST_HostWarningPrintf(const char *hostName, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void HOST_ShowWarningMessage(const char *text);
void HOST_ShowInfoMessage(const char *text);
// Insert strings for the next report of the identifier, for a reporter that shows its error or
// warning before (or without) raising it as a command error. Each is used once, in the order given,
// also when the report waits in the deferred queue; they win over the last command error's inserts.
void HOST_SetMessageInserts(const char *id, std::vector<std::string> inserts);

// Deferred message queue: exists from the first queued text to the end of the turn.
void HOST_QueueMessage(const char *text);
// Mode 0 (end of turn): shows every queued text and deletes the queue. Other modes: copies the
// texts not yet copied into AREA 0 and keeps the queue.
void HOST_FlushMessageQueue(int mode);
bool HOST_MessageQueueExists();

// Delayed fatal close: announces the close (queued message) and sets the close deadline, which the
// main loop checks in its idle step.
void HOST_FatalErrorDelayed(const char *text);
void HOST_FatalErrorTimed(int minutes, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Milliseconds since start (HOST_MillisecondsSinceStart) after which the program closes; 0 = none.
std::uint32_t HOST_FatalCloseDeadline();
// The last announced fatal text (256 bytes at most), empty when none; also the closing message.
const char *HOST_LastFatalMessage();

// Host messages from other threads.
enum HostMessageKind : int {
    HOST_MSG_NONE = 0,
    HOST_MSG_MESSAGE = 1,    // message box (screen-driver slot 3)
    HOST_MSG_ERROR_BOX = 2,  // error box (slot 4)
    HOST_MSG_QUIT_QUERY = 3, // question (slot 5); "yes" stops the drivers and ends with code 2
    HOST_MSG_FATAL = 4,      // "Fatal Error: " on the console path, drivers stopped, code 2
    HOST_MSG_QUERY = 5,      // question; the answer is HOST_HostMessageYes()
};
// Returns once the GUI thread has handled the message (at once on the GUI thread). With the screen
// off there is no GUI thread: the caller handles its message itself. Unknown kinds are ignored.
void HOST_PostHostMessage(int kind, const char *text);
void HOST_ServeHostMessage();
void HOST_ClearHostMessage();
bool HOST_HostMessagePending();
// The answer to the last question of kind 5.
bool HOST_HostMessageYes();

// The last error of an executed command, for remote clients.
struct HostLastError {
    bool newError;
    char text[257];
    char commandLine[4200];
    char firstError[257]; // first error since the new-error flag was last cleared
    int position = -1;    // line in a script file, else offset in the command line; -1 none
};
const HostLastError &HOST_GetLastError();
void HOST_ClearLastErrorFlag();
// Forgets the whole record, the first error included (ERROR.RESet).
void HOST_ForgetLastError();

// Formats (4352 bytes) and sends the text to the system's debug log.
void HOST_OutputDebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The banner line on the message line (attribute 0x8100); the command framework's banner callback.
void HOST_ShowBanner();
// Empty default callback.
void HOST_NoOp();

// Drops the queue, the host message, the last error and the close deadline (start-up and tests).
void HOST_MessagesReset();
