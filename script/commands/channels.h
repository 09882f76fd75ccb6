// Script file channels (OPEN, CLOSE, READ, WRITE, WRITEB), APPEND without a channel and MKTEMP
// for temporary files and directories, with the script functions that report channel states.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

struct FileObject;
struct KelFunctionRecord;

inline constexpr int KEL_CHANNEL_COUNT = 120;

struct KelChannel {
    FileObject *file = nullptr; // null when free
    std::int32_t owner = 0;     // 1 typed by the user, 2 a script line; 0 free
    std::uint8_t textMode = 0;
    std::uint8_t endOfFile = 0;
};

// Handlers.
int KEL_CmdOpen(std::intptr_t value);
int KEL_CmdClose(std::intptr_t value);
int KEL_CmdRead(std::intptr_t value);
int KEL_CmdWrite(std::intptr_t value);
int KEL_CmdWriteB(std::intptr_t value);
int KEL_CmdAppend(std::intptr_t value);
int KEL_CmdMktemp(std::intptr_t value);
CBF_entry *KEL_ChannelCommandTable();
// FILE.OPEN, FILE.EOF, FILE.EOFLASTREAD and EOF.
KelFunctionRecord *KEL_ChannelFunctionTable();

// Links the channel functions (FILE.OPEN, FILE.EOF, EOF ...), TIMEOUT() and the script argument
// functions (KELPHORN.ARG, KELPHORN.ARG.SIZE) to the end of the general function chain; safe to
// call again. The output commands call it too, so that their expressions find the functions in
// any set-up of the function chain.
void KEL_InstallOutputFunctionTables();

// Reads a "#n" channel argument; returns the number (0..119).
int KEL_ScanChannelNumber();
// The channel (null for a number outside 0..119).
KelChannel *KEL_GetChannel(int n);
// Closes channel n when it is open; a close failure raises the file layer's error id.
void KEL_CloseChannel(int n);
[[noreturn]] void KEL_ErrorChannelNotOpen();
// Closes the channels opened by scripts (owner 2): when the outermost script ends.
void KEL_CloseScriptChannels();
// Closes every channel (END).
void KEL_CloseAllChannels();
bool KEL_LastReadEndOfFile();

// Writes the collected line of WRITE #n (the print engine calls it); cont: %CONTinue was given.
void KEL_WriteChannelText(int n, const char *text, bool cont);

// Start-up and tests: forgets every channel (closing the open ones) and the MKTEMP number.
void KEL_ChannelsResetState();
