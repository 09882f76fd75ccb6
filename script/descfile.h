// Description files: one way for every reader of a line-oriented description (menus, peripheral
// files, dialogs, trigger programs, set-ups) to obtain its text: a file named on the command line,
// a list of files, a text, or a block embedded in the running script behind the command. The text
// is collected into a content buffer and the caller's line parser runs once over it with the
// ordinary argument scanners.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of KEL_ProcessDescriptionFile.
enum : int {
    KEL_DESC_NOTHING = 0,
    KEL_DESC_ERRORS = 1,
    KEL_DESC_EMBEDDED = 2,
    KEL_DESC_FILE = 3,
    KEL_DESC_TEXT = 4,
};

inline constexpr int KEL_CONTENT_SLOTS = 8;
inline constexpr std::size_t KEL_LIST_NAME_MAX = 1043;
inline constexpr int KEL_LIST_MAX_FILES = 10;
inline constexpr int KEL_DESC_MAX_LINE = 4198; // a line of this length fails

int KEL_ProcessDescriptionFile(int source, int embeddedMode, const char *text, int fileType,
                               void (*lineParser)(const char *displayName), void (*nameHook)(char *fileName),
                               const char *key, int slot);
int KEL_RunWithParserState(void (*callback)());

// The line parser reports errors through this counter.
void KEL_CountContentError();
int KEL_ContentErrorCount();
// True while a content is read and a file of its list could not be opened.
bool KEL_DescNotification();
// An embedded-content slot: its text (header line and content) or null when not valid.
const char *KEL_GetContentSlot(int slot);

// The content buffer stack; the embedded-block collector (macros) pushes buffers.
struct KelContentBuffer {
    char *text;
    std::size_t capacity;
    std::size_t length; // the terminating zero counted
    KelContentBuffer *previous;
    int lines;
};
KelContentBuffer *KEL_PushContentBuffer();
void KEL_AppendContentLine(KelContentBuffer *buffer, const char *line, std::size_t length);
void KEL_PopContentBuffer(bool wipe);
KelContentBuffer *KEL_TopContentBuffer();
// Collects the block that opens at the running script's current line into a new content buffer
// and moves the script past it; false when no block follows. Expansion of macros in it belongs
// to the macro engine (not applied here).
bool KEL_CollectEmbeddedBlock(bool expandAlways);

void KEL_ResetDescriptionFiles();
