// File and directory choosers of the terminal driver: a terminal has no chooser window, so the
// host's request (op 0x16) becomes a prompt in the message line with the title and an editable
// path, filled in with the directory the host named (and, to save, the name it proposed). Enter
// answers with the path, Escape cancels. Plain data and no terminal code, like term_dialog.h.
#pragma once

#include "host/screen/term_dialog.h"
#include "host/screen/term_model.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The reply event of the host's requests (w1: kind in the high byte, text length in the low one).
inline constexpr std::uint16_t TERM_EVENT_HOST_REPLY = 0x620C;
// The longest name a reply carries.
inline constexpr std::size_t TERM_CHOOSER_NAME_MAX = 255;

struct TermChooser {
    int kind = 0;
    std::string title;
    std::string edit;       // the path (UTF-8 bytes)
    std::size_t cursor = 0; // bytes into edit
    std::string note;       // why the last Enter was refused; cleared by the next key
};

// True for the requests that ask for a name: file choosers (1, 2, 11, 18) and the directory
// chooser (8).
bool TERM_IsChooser(int kind);
TermChooser TERM_StartChooser(const TermScreen::Dialog &request);

enum class TermChooserState { Editing, Answered, Cancelled };
// A key: Char inserts ch; Enter answers (refused, with a note, when the name is too long for the
// reply), Escape cancels.
TermChooserState TERM_ChooserKey(TermChooser &chooser, TermKey key, char32_t ch);

// The reply: the name, or an empty one when cancelled.
TermEvents TERM_ChooserReply(const TermChooser &chooser, bool cancelled);
// The reply to a request to save (kind 10): the terminal cannot write the host's data itself, so it
// answers with the reason, which the host reports as a failed save.
TermEvents TERM_SaveRefusedReply();

// The message line while the chooser is open: "title: path" (and the note), with the byte offset
// of the cursor in it.
std::string TERM_ChooserLine(const TermChooser &chooser, std::size_t *cursorBytes);
