// Start-up and the screen-driver link: the entry routine, the choice and loading of the screen-
// driver library, the host-interface table handed to it, the headless mode with the host's own
// stub table in the driver's place, the console attachment and the start-up and fatal-error
// output paths.
#pragma once

#include <string>
#include <vector>

#include "host/hostif.h"

// The entry routine (called by main): returns the process exit code.
int HOST_Main(int argc, char **argv);

// The shell has split the command line already; the host's own tokeniser still decides what
// the words are. Each word is written so that the tokeniser gives it back unchanged: as it stands
// when it needs no quoting, else in single quotes (a single quote inside as '\'').
std::string HOST_QuoteCommandWord(const char *word);
// argv[1..argc-1] quoted and joined by blanks.
std::string HOST_JoinCommandLine(int argc, const char *const *argv);
// The command line asks for the help text: "-" or "/", then "?" or "h", then the end or a byte
// below "!".
bool HOST_IsHelpRequest(const char *line);

// Screen-library choice of the "--qvx-screen" options (words from word 1 up to the first "-s",
// "-c", "-S" or "-C").
struct HostScreenChoice {
    bool screenOff = false;
    std::string library;    // from the option table, empty when none chosen
    std::string optionWord; // the option word that chose it
};
HostScreenChoice HOST_ScanScreenOptions(int count, const char *const *words);
// The library file of an option value ("=auto", "=win", "=java", "=qt"), or null.
const char *HOST_ScreenLibraryForOption(const char *value);
inline constexpr const char *HOST_DEFAULT_SCREEN_LIBRARY = "qvxscreencon.so";
// The candidate list of a library text: entries separated by ":" (at most 127, the first empty
// entry ends the list, leading blanks skipped); an entry that begins with "/" is taken as it
// stands, any other gets the executable's directory and "/" in front.
std::vector<std::string> HOST_BuildLibraryList(const char *text, const char *executableDir);

// Host-interface slot 2: the file name of the loaded screen library ("" before one is loaded).
extern "C" const char *HOST_GetScreenLibraryName();

// Fills the host-interface table with the start-up side's variables and callbacks and asks the
// other modules to publish theirs.
void HOST_InitInterfaceTable();

// 0 no console (only with create 0), 1 standard output is a file or pipe, 2 standard output is
// (now) the terminal, -1 failure; cached after the first call that does not return 0. This
// platform cannot create a console, so 3 (new console) does not occur.
int HOST_AttachConsole(int create);
// Formats (at most 4095 characters); with toStandardError writes "%s\n" to standard error, else
// shows it titled "QUORVEX Startup Error" (on standard output: there is no message box).
void HOST_StartupMessage(bool toStandardError, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Console error path: "Error: " (kind 0), "Critical Error: " (1), "Fatal Error: " (2) or nothing
// in front, then screen-driver slot 7.
void HOST_ConsoleError(const char *text, int kind);
// "Fatal Error: " and the text through screen slot 7, then the fatal-error dialog (slot 8); when
// the user asks for it, the installation guide.
void HOST_FatalErrorDialog(const char *text);
// Host-interface slots 23 and 24: fatal exits that stop all drivers and end with code 2.
extern "C" [[noreturn]] void HOST_FatalExit(const char *text);
extern "C" [[noreturn]] void HOST_FatalExitConsole(const char *text);

// Headless mode: the host's own table in the screen driver's place; runs the same callbacks as a
// screen driver and returns the exit code (123 version mismatch, 5 command-line syntax error).
HostScreenDriverTable *HOST_GetStubTable();
int HOST_RunHeadless(HostScreenInterface *table, HostArgumentRecord *arguments);
// True while the stub table is the screen driver.
bool HOST_IsHeadless();

// Back to the state at program start (tests).
void HOST_ResetStartup();
