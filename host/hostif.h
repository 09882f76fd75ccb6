// The binary interface between the host and a screen-driver library.
//
// Both sides are built from this header: the host fills HostScreenInterface and hands it to the
// library's `hostscreen_main`; the library stores the address of its own HostScreenDriverTable
// through slot 1. The tables are arrays of words; on this 64-bit platform a slot is one
// pointer-sized word, so a callback or a variable's address fits in it.
#pragma once

#include <cstdint>

inline constexpr int HOST_SCREEN_INTERFACE_VERSION = 10073;
// `hostscreen_main` returns this when the interface versions of host and library differ.
inline constexpr int HOST_SCREEN_VERSION_MISMATCH = 123;

using HostWord = std::uintptr_t;

struct HostThread;

struct HostScreenInterface {
    HostWord slot[38];
};

struct HostScreenDriverTable {
    HostWord slot[20];
};

// Slots of HostScreenInterface.
enum HostInterfaceSlot : int {
    HIF_Version = 0,
    HIF_DriverTableAddress = 1, // address of a HostScreenDriverTable* the library writes
    HIF_GetScreenLibraryName = 2,
    HIF_MainWindow = 3,
    HIF_AccessLogHook0 = 4,
    HIF_AccessLogHook1 = 5,
    HIF_AccessLogHook2 = 6,
    HIF_ConnectionMode = 7, // three words; word 0 = connection mode
    HIF_ScreenOff = 8,
    HIF_ScreenFlag = 9,
    HIF_SocketCount = 10,
    HIF_Sockets = 11, // 12 entries, -1 when free
    HIF_HostFlags = 12,
    HIF_ConfigFileName = 13,
    HIF_SystemDirectory = 14,
    HIF_SystemDirectorySource = 15,
    HIF_ExecutableDirectory = 16,
    HIF_ExecutablePath = 17,
    HIF_WorkingDirectory = 18,
    HIF_HelpDirectory = 19,
    HIF_TempDirectory = 20,
    HIF_HostInit = 21,
    HIF_StopDrivers = 22,
    HIF_FatalExit = 23,
    HIF_FatalExitConsole = 24,
    HIF_StartDrivers = 25,
    HIF_EmptyGuiOptions = 26,
    HIF_Milliseconds = 27,
    HIF_AttachConsole = 28,
    HIF_PutInput = 29,
    HIF_Run = 30,
    HIF_InitDisplayMemory = 31,
    HIF_LockDisplayBlock = 32,
    HIF_UnlockDisplayBlock = 33,
    HIF_RegisterGuiThread = 34,
    HIF_ThreadCreate = 35,
    HIF_ThreadJoin = 36,
    HIF_OpenPdf = 37,
};

// Connection modes of the debug-hardware link (word 0 of HIF_ConnectionMode).
enum HostConnectionMode : int {
    HOST_CONN_NORMAL = 0,
    HOST_CONN_AUTOABORT = 1,
    HOST_CONN_QUERYCONNECT = 2,
    HOST_CONN_AUTOCONNECT = 3,
    HOST_CONN_AUTORETRY = 4,
};

// Slots of HostScreenDriverTable.
enum ScreenDriverSlot : int {
    SCR_Version = 0,
    SCR_StatusText = 2,
    SCR_Message = 3,
    SCR_ErrorBox = 4,
    SCR_Query = 5,
    SCR_Print = 6,
    SCR_ConsoleError = 7,
    SCR_FatalDialog = 8,
    SCR_Exit = 9,
    SCR_SocketsChanged = 10,
    SCR_Wake = 11,
    SCR_PreWait = 12,
    SCR_Wait = 13,
    SCR_ScreenOutput = 14,
    SCR_Sound = 15,
    SCR_Printer = 18,
    SCR_RunProcess = 19,
};

// One list of the argument record: a count and its word pointers; element 0 is the program path.
struct HostArgumentList {
    HostWord count;
    const char *word[38];
};

// The parsed command line, shared with the screen driver. Layout in words: list 0 (count and 31
// words), the syntax-error pointer, six unused words, lists 1 to 5, the error text buffer.
struct HostArgumentRecord {
    HostWord count0;
    const char *words0[31];
    const char *syntaxError;
    HostWord unused0[6];
    HostArgumentList list[5]; // list[0] is list 1 (GUI framework) ... list[4] is list 5
    char errorBuffer[2000];
};

extern "C" {
// Host callbacks (slots of HostScreenInterface).
typedef const char *(*HostGetScreenLibraryNameFn)();
typedef int (*HostInitFn)();
typedef void (*HostStopDriversFn)(int argument);
typedef void (*HostFatalExitFn)(const char *text);
typedef int (*HostStartDriversFn)();
typedef void (*HostEmptyGuiOptionsFn)();
typedef std::uint32_t (*HostMillisecondsFn)();
typedef int (*HostAttachConsoleFn)(int create);
typedef int (*HostPutInputFn)(const std::uint16_t *events, int byteCount);
typedef int (*HostRunFn)();
typedef int (*HostInitDisplayMemoryFn)();
typedef int (*HostLockDisplayBlockFn)(int block);
typedef int (*HostRegisterGuiThreadFn)();
typedef int (*HostThreadCreateFn)(HostThread **out, void *attributes, void *(*entry)(void *), void *argument,
                                  const char *name);
typedef int (*HostThreadJoinFn)(HostThread *thread, void **exitCode);
typedef int (*HostOpenPdfFn)(const char *file, int mode);

// Screen-driver callbacks (slots of HostScreenDriverTable).
typedef void (*ScreenTextFn)(const char *text);
typedef int (*ScreenQueryFn)(const char *text);
typedef int (*ScreenFatalDialogFn)(const char *text);
typedef void (*ScreenExitFn)(int exitCode);
typedef void (*ScreenVoidFn)();
typedef int (*ScreenWaitFn)(int timeoutMs);
typedef void (*ScreenOutputFn)(const void *request, void *reply, int block, int length);
typedef void (*ScreenSoundFn)(const void *request, void *reply);
typedef void (*ScreenPrinterFn)(const void *request, void *reply);
typedef int (*ScreenRunProcessFn)(const char *commandLine, const char *outputFile, int wait, int hidden);

// The library's entry point.
typedef int (*HostScreenMainFn)(HostScreenInterface *host, void *instance, void *previousInstance, int show,
                                HostArgumentRecord *arguments);
}
