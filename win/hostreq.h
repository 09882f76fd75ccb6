// Single synchronous requests of the window system to the host drivers (the operating-system
// driver in slot 0 unless said otherwise): driver kinds, start-up state, process and system
// information, environment variables, the PDF viewer of the online help and the agent driver, plus
// a few small utilities of the window system. Main thread only. No request raises an error except
// the PDF requests' warning when no viewer is configured; short replies give 0 or empty results.
#pragma once

#include <cstddef>
#include <cstdint>

// Operating-system driver request codes used here.
enum : std::uint8_t {
    HOST_REQ_DRIVER_KINDS = 3,
    HOST_REQ_WINDOWS_VERSION = 18,
    HOST_REQ_PROCESS_ID = 19,
    HOST_REQ_PROCESS_VALUE20 = 20,
    HOST_REQ_STARTUP_STATE = 38,
    HOST_REQ_NAMED_DATA = 39,
    HOST_REQ_INDEXED_TEXT = 43,
    HOST_REQ_SET_ENVIRONMENT = 48,
    HOST_REQ_PDF_VIEWER = 49,
    HOST_REQ_TEXT57 = 57,
    HOST_REQ_PDF_SHOW = 0x32,
    HOST_REQ_PDF_OPEN = 0x33,
    HOST_REQ_PDF_SEND_DATA = 0x34,
    HOST_REQ_PDF_OPEN_AT = 0x35,
};
// Requests of the agent driver (driver kind '5').
enum : std::uint8_t { HOST_AGENT_WRITE = 8, HOST_AGENT_OPEN = 9, HOST_AGENT_COMMAND = 16 };

// Start-up state flags of HOST_SendStartupState.
inline constexpr std::uint32_t HOST_STARTUP_SCREEN_UP = 1;
inline constexpr std::uint32_t HOST_STARTUP_CRITICAL_ERROR = 2;
inline constexpr std::uint32_t HOST_STARTUP_MAIN_LOOP = 4;

inline constexpr std::size_t HOST_DRIVER_KINDS_MAX = 317;
inline constexpr std::size_t HOST_PDF_DATA_MAX = 16376;
inline constexpr std::size_t HOST_SET_ENVIRONMENT_MAX = 4195;
inline constexpr int HOST_TEXT57_MAX = 250;

// Driver kinds: one character per driver slot, read at start-up.
void HOST_QueryDriverKinds();
const char *HOST_DriverKinds();
void HOST_SendStartupState(std::uint32_t flags);

// Process and system information.
void HOST_QueryProcessId(std::uint32_t *out);
void HOST_QueryProcessValue20(std::uint32_t *out);
// out[0..7] version bytes, out[8] and out[9] the further 32-bit values; count entries are zeroed
// first (at most 10 are written).
void HOST_QueryWindowsVersion(std::uint32_t *out, int count);
int HOST_QueryIndexedText(std::uint32_t index, char *buffer, int size);
int HOST_QueryNamedData(const char *name, void *buffer, int size);
// buffer holds at least HOST_TEXT57_MAX + 1 bytes.
void HOST_QueryText57(char *buffer);
// Copies the temporary directory with its terminator; returns the position after the terminator.
char *HOST_CopyTempDirectory(char *buffer);
// 0, or -1 when name and value together are too long (nothing is sent).
int HOST_SetEnvironment(const char *name, const char *value);

// The PDF viewer of the online help. State: 0 none, 1 or 2 the viewer found at start-up, 4 set up
// with kind 1.
int HOST_QueryPdfViewer();
int HOST_SetUpPdfViewer(int kind, const char *text);
int HOST_PdfViewerState();
int HOST_PdfOpen(const char *path, const char *text, std::uint32_t a, std::uint32_t b, bool resolve,
                 std::uint32_t c);
int HOST_PdfOpenAt(const char *path, const char *text, std::uint32_t a, bool resolve,
                   const char *destination);
int HOST_PdfShow(const char *path, const char *text, bool resolve);
int HOST_PdfSendData(const void *data, int length, int a, int flag);

// The agent driver (kind '5', searched from slot 4 on) and the driver of kind '7' (from slot 10 on).
int HOST_AgentOpen();
int HOST_AgentCommand(const char *text, std::uint32_t *value, std::uint8_t *byte);
using HostAgentReplyConsumer = void (*)(const std::uint8_t *data, int length);
int HOST_AgentWrite(const void *data, int length, std::uint32_t value, HostAgentReplyConsumer consumer);
int HOST_FindDriverKind7();

// The state word of the current device (seam of the debugger core); -16..-2 give 1..15, else 0.
void HOST_SetDeviceStateWord(int state);
int HOST_DeviceStateCode();

// value goes into an ascending list ended by 0 (room for 33 words): the first of at most 32 entries
// that is not below the value (or the end of a shorter list) takes it and the list ends after
// it. The position, or -1 when all 32 entries are smaller (the list is unchanged).
int HOST_InsertCutSorted(std::uint32_t value, std::uint32_t *list);

// Small utilities of the window system.
// Removes the first n words of the input event list (all of them when n is at least its length).
void WIN_ConsumeInputWords(int n);
// Appends an event to the saved (deferred) input events; see WIN_DeferInputEvent.
void WIN_SaveInputEvent(const std::uint16_t *words, int count);
// Program end: the command framework's registered objects, the script breakpoint list and the
// internal menus are released through the services their modules install (each may be null).
struct WinShutdownServices {
    void (*releaseFrameworkObjects)();
    void (*freeScriptBreakpoints)();
    void (*freeInternalMenus)();
};
void WIN_SetShutdownServices(const WinShutdownServices &services);
void WIN_ShutdownFrameworks();
// Redraws the command line and the button row.
void WIN_RedrawCommandArea();

// Start-up and tests.
void HOST_ResetHostRequests();
