// Display lists: the byte-coded lists and single requests through which the host tells the screen
// driver what to draw. Lists are written into the display blocks of the host (taken under their
// lock, handed over one at a time); a list that does not fit continues in the next block, and
// nothing is ever written past a block. Main thread only.
#pragma once

#include "win/output/cells.h"

#include <cstddef>
#include <cstdint>

// Where lists go: by default the host's display blocks. `open` locks the current block and returns
// the address of its 16-bit length field (null when there is none); `send` stores nothing itself
// and hands the block over with the length of what follows the length field; `release` unlocks it
// unsent. `capacity` counts the bytes after the length field; a list is continued in a new block
// whenever fewer than `reserve` bytes remain.
struct WinDisplayBlockIo {
    std::uint8_t *(*open)();
    void (*send)(std::size_t length);
    void (*release)();
    std::size_t capacity;
    std::size_t reserve;
};
inline constexpr std::size_t WIN_DISPLAY_BLOCK_CAPACITY = 20971760;
inline constexpr std::size_t WIN_DISPLAY_BLOCK_RESERVE = 16384;
// Null restores the host's display blocks.
void WIN_SetDisplayBlockIo(const WinDisplayBlockIo *io);

// Text-stream primitives (into the open list).
void WIN_ResetEncoder();
void WIN_EncodeChar(int character);
void WIN_EncodeCodePoint(std::int64_t codePoint); // -1: the continuation cell of a wide character
void WIN_EncodeAttribute(std::int64_t attribute);
void WIN_EncodePrintAttribute(std::uint8_t attribute, std::uint8_t b, std::uint8_t c);
void WIN_FlushRepeat();

// Block handling of the open list: 0 the text stream continues, 1 the list ends, 2 the list
// continues. Kinds 0 and 2 open the next block.
inline constexpr int WIN_FLUSH_TEXT_CONTINUES = 0;
inline constexpr int WIN_FLUSH_END = 1;
inline constexpr int WIN_FLUSH_LIST_CONTINUES = 2;
void WIN_FlushDisplayBlock(int kind);

// One window line (visible line i, buffer line i + lineOffset from column columnOffset on).
void WIN_EncodeLine(WinRecord &window, int line, int lineOffset, int columnOffset, int width);
void WIN_EncodeLine8(WinRecord &window, int line, int lineOffset, int columnOffset, int width);
void WIN_EncodeLineGlyphs(WinRecord &window, int line, int lineOffset, int columnOffset, int width);
// One window's changes into the open list.
void WIN_EncodeWindow(WinRecord &window);

// What the display pass takes from parts of the window system that are not here yet; each may be
// null. messageLine draws the message line through the output sink; commandLine writes the prompt
// and line through the sink and returns the cursor column; softkeys fills at most `max` entries
// and returns their count (negative: error).
struct WinSoftkey {
    int length;
    int flags;
    const char *label;
};
struct WinDisplaySources {
    bool (*scriptRunning)();
    void (*messageLine)();
    int (*commandLine)();
    int (*softkeys)(WinSoftkey *keys, int max);
};
void WIN_SetDisplaySources(const WinDisplaySources &sources);
inline constexpr int WIN_MAX_SOFTKEYS = 64;
inline constexpr int WIN_COMMAND_TEXT_LIMIT = 4095;

// The display pass (the main loop calls it once per full turn) and the partial pass of the
// command line and softkeys; the latter returns a negative softkey count as is, else 0.
void WIN_EncodeDisplayPass();
int WIN_BuildCommandLineList(int softkeyMode);
// Screen columns: the width of the message-line row.
void WIN_SetScreenColumns(int columns);

// Forget what was sent, so that the next pass sends everything / the message line and buttons.
void WIN_ResendAll();
void WIN_ResendCommandLine();
void WIN_InvalidateWindowDisplay(WinRecord &window);
void WIN_NoteScriptStopped();

// Progress and busy state.
void WIN_SetProgress(int value, const char *text);
void WIN_RefreshStatusLine(int flag);
void WIN_ClearStatusProgress();
void WIN_SendBusyState();
void WIN_SetBusyState();

// The window definition (op 0x1E). Placement flags: 1 x, 2 y, 4 width, 8 height given.
void WIN_SendWindowDefinition(WinRecord &window, int placementFlags, bool noSync);

// Dialog windows; the message contents come from win/output/dialogmsg.h. The description goes in a
// block of its own ('1' ... 0x0D; into the open list when one is open); the value message into
// the open list ('2', number, the changed values, 0x00; nothing when no value changed).
void WIN_SendDialogDescription(WinRecord &window);
void WIN_EncodeDialogValues(WinRecord &window);
// When fewer than bytes + 100 remain in the open block: 0xFF 0x0E end it and the next block goes
// on with '1' / '2' and the window number.
void WIN_ContinueDialogDescription(int windowNumber, std::size_t bytes);
void WIN_ContinueDialogValues(int windowNumber, std::size_t bytes);
// Raw bytes and display-list numbers into the open list (nothing when none is open).
void WIN_PutListBytes(const void *bytes, std::size_t n);
void WIN_PutListNumber(int value);

// Single requests.
void WIN_SendTitle(const WinRecord *window, const char *text);
void WIN_CloseOnScreen(const WinRecord &window, const WinRecord *activate);
void WIN_RequestResize(const WinRecord &window, int columns, int lines);
void WIN_RequestWindowState(const WinRecord &window, int kind);
void WIN_ActivateWindow(const WinRecord &window);
void WIN_SendWindowReply(const WinRecord &window, int a, int b, int n);
void WIN_SendHelpTopic(const char *topic, const char *text);
void WIN_SendNote(const char *text);
void WIN_SendLayoutDone();
void WIN_FlushScreen();
void WIN_SendHostReady();
void WIN_SendItemHelpRequest();
void WIN_SendCommandWindowContext(std::uint32_t value);
void WIN_SendTabSize(int size);
// Screen setting 'W': a "name=value" text (the caller re-reads the screen information after it).
void WIN_SendScreenSettingRequest(const char *text);
void WIN_SendWindowFlag(const WinRecord &window, int mode, std::uint32_t periodMs);
void WIN_SendInputDone(const WinRecord &window);
void WIN_SendInkeyRequest();
void WIN_SendAreaCursor(const WinRecord &window, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// Command-line state of the current command-line context: flag 1 prompt, 2 line, 4 cursor, 8 passed
// on without data.
void WIN_SendCommandLineState(int flags, const char *prompt, const char *text, int cursor);
void WIN_SendFramePosition(int x, int y, int width, int height, int flags, int colour);
void WIN_SendDrag(int windowNumber, int kind, const char *text);
void WIN_ShowWindowHint(WinRecord &window, const char *text, int kind);
// 1 at once for kinds 8, 10 and 11, else 0; kinds outside 3..12 send nothing. The answer (3 yes,
// 1 cancel, other values no) reaches the callback through WIN_AnswerMessageBox.
int WIN_MessageBox(const char *title, const char *text, int kind, void (*answer)(int value));
void WIN_AnswerMessageBox(int value);
// File and directory choosers (win/filedialog.h says how the path is taken apart). The chosen name
// comes back as the screen driver's reply of the request's kind and reaches the answer callback
// through WIN_AnswerFileDialog ("" when the person cancelled). WIN_FileDialog takes the kinds 1
// and 11 (open), 2 (save) and 18 (browse) and sends nothing for others (false).
inline constexpr int WIN_CHOOSER_OPEN = 1;
inline constexpr int WIN_CHOOSER_SAVE = 2;
inline constexpr int WIN_CHOOSER_DIRECTORY = 8;
inline constexpr int WIN_CHOOSER_SAVE_DATA = 10;
inline constexpr int WIN_CHOOSER_OPEN_VARIANT = 11;
inline constexpr int WIN_CHOOSER_BROWSE = 18;
bool WIN_FileDialog(const char *path, int fileType, const char *title, int kind,
                    void (*answer)(const char *name) = nullptr);
void WIN_DirectoryDialog(const char *path, const char *title, void (*answer)(const char *name) = nullptr);
// The driver saves (kind 10): its answer (1 saved, 0 failed) reaches the callback through
// WIN_AnswerMessageBox, as the message boxes' answers do.
void WIN_SaveDialog(const char *path, const char *title, std::uint32_t value, void (*answer)(int value));
// False when no chooser waited for a name.
bool WIN_AnswerFileDialog(const char *name);

// Requests that did not fit their block (they are not sent) and lists cut because a block ran
// full; both are also reported as errors.
int WIN_DisplayOverflowCount();

void WIN_ResetDisplayList();
