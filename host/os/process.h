// Child processes: running a command line with optional output capture.
#pragma once

#include <string>
#include <vector>

// Splits a command line into program and arguments: blanks and tabs separate words, double quotes
// group (and are dropped), a backslash before a double quote gives the quote. No shell is involved,
// so no character of the line has a meaning beyond these.
std::vector<std::string> OS_SplitCommandLine(const char *commandLine);

// Runs the command line (its first word is the program, looked up in PATH). Standard input is
// empty, so a child never takes the console's input. With an output file, that file is created
// (overwritten) and receives standard output and standard error. With wait the call returns the program's
// exit code (-1 when it cannot be read); without, 0 once it started. -1 when the process cannot be created.
int OS_RunProcess(const char *commandLine, const char *outputFile, bool wait);

int OS_ProcessId();
