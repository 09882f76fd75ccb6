// What the command framework and the commands that open editor windows need of the text editor.
// A thin stand-in until the editor exists; the interface is the editor's.
#pragma once

#include <cstdint>
#include <string>

// Shows the message last raised on the line (level 0 error, 2 warning) in the editor window
// that owns the line.
void EDIT_ShowLineMessage(int level);

// A kind of file the editor knows: its title (shown in the window tag) and the callback of its
// program action, which turns the window's whole text into something (code, a menu, ...).
struct EditFileKind {
    const char *title;
    int (*run)(const std::string &text, std::intptr_t value);
};

// Registers a file kind once; a second registration of the same record is ignored.
void EDIT_RegisterFileKind(const EditFileKind *kind, std::intptr_t value);
bool EDIT_IsFileKindRegistered(const EditFileKind *kind);

// The body of the commands that open an editor window on a file kind. Without an editor in this
// build it raises an error that says so.
int EDIT_CmdEdit(const EditFileKind *kind);
