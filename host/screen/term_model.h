// What the terminal screen driver shows, kept as plain data, and the reader of the host's display
// lists that changes it. No terminal code here: the reader is shared by the driver and its tests.
#pragma once

#include "host/utf8.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The second cell of a wide character.
inline constexpr char32_t TERM_CONTINUATION = 0xFFFFFFFFu;
// The longest message line and window side the reader keeps; cells beyond are dropped.
inline constexpr int TERM_MAX_MESSAGE_CELLS = 1024;
inline constexpr int TERM_MAX_WINDOW_SIDE = 4096;

// Looks of the driver's own drawing (dialogs, button bars), beside the host's attribute.
enum : std::uint8_t {
    TERM_STYLE_REVERSE = 1,
    TERM_STYLE_DIM = 2,
    TERM_STYLE_UNDERLINE = 4,
    TERM_STYLE_BOLD = 8,
};

// A colour of a cell drawn from a graphic window's pixels: 0xRRGGBB, or TERM_NO_COLOUR for the
// terminal's own.
inline constexpr std::uint32_t TERM_NO_COLOUR = 0xFFFFFFFFu;

struct TermCell {
    char32_t cp = U' ';
    std::uint32_t attribute = 0;
    std::uint8_t style = 0; // TERM_STYLE_* bits; 0 for cells the host sent
    std::uint32_t foreground = TERM_NO_COLOUR, background = TERM_NO_COLOUR;
    bool operator==(const TermCell &) const = default;
};

// A graphic cell (cell width x cell height pixels, or one pixel row of cell width for strip cells)
// as a text cell: its upper and lower half each take their most frequent pixel value other than
// the background 0 (so that a chart's bar of one pixel shows); halves of nothing but background
// stay blank, the others become a full, upper or lower block in the pixels' colour. Pixel values below 0x100
// are colour numbers of the driver (drawn in the terminal's own colour), larger ones 0xRRGGBB.
TermCell TERM_GraphicCell(const std::vector<std::uint32_t> &pixels, int cellWidth, bool fullCell);

// One dialog item as the host described it (op '1'), with the values it sent since (op '2').
// Coordinates are cells of the window, ends inclusive.
struct TermDialogItem {
    int number = 0; // the running number the host's events and value records use
    int op = 0;     // the description opcode
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string text; // the description's text: label, title, choice list or style bytes
    bool hasValue = false;
    int state = 0;     // bit 0 on / selected, bit 1 greyed
    std::string value; // the text of the value record
    bool hasList = false;
    std::string list; // the list record (state 255) of list boxes, combo and dynamic choice lists
    int gauge[2] = {0, 0};

    bool Greyed() const { return hasValue && (state & 2) != 0 && state != 255; }
    bool On() const { return hasValue && (state & 1) != 0 && state != 255; }
};

// A button of a window's button bar (op '\'') or of its button row (op '-').
struct TermButton {
    int kind = 0; // as sent, 0x80 when disabled
    std::string label;
    bool Disabled() const { return (kind & 0x80) != 0; }
};

struct TermWindow {
    int number = 0;
    int state = 0; // 1 hidden, 2 minimised, 4 maximised
    std::uint16_t creationFlags = 0;
    int x = 0, y = 0;                  // top-left, in cells
    int width = 0, height = 0;         // the visible cells
    int cellWidth = 1, cellHeight = 1; // the pixels of a cell, for graphic cells
    // A framed dialog window: the rows its dialog takes above the window's cells (the measured
    // height the host sends); 0 for other windows.
    int dialogRows = 0;
    std::string title; // command text, or the title set later
    std::string statusText;
    int stateBits = 0;
    int progress = 0xFF;
    std::vector<TermCell> cells;        // width x height, row by row
    std::vector<TermDialogItem> dialog; // in running-number order
    std::vector<TermButton> buttonBar;  // op '\'' records of MENU buttons and local buttons
    std::vector<TermButton> buttonRow;  // op '-': the window's local button row

    void Resize(int columns, int lines);
    TermCell *At(int column, int line);
    const TermCell *At(int column, int line) const;
    // The visible line as text (continuation cells left out).
    std::u32string Row(int line) const;
};

// One entry of a menu the host sent: items, pop-ups (with their entries), separators, and the
// standard-item translations of the Edit and Window menus (kind 0x0A, text "name\x01translation").
struct TermMenuItem {
    int kind = 0; // as sent: the low byte of the record kind, 0x80 when disabled
    int id = 0;
    int standard = 0; // 1 File, 2 Edit, 3 Window, 4 Help
    std::string text;
    std::vector<TermMenuItem> children;

    bool IsPopup() const { return (kind & 0x7F) >= 4 && (kind & 0x7F) <= 7; }
    bool IsSeparator() const { return (kind & 0x7F) == 0x10; }
    bool IsStandardItem() const { return (kind & 0x7F) == 0x0A; }
    bool IsDisabled() const { return (kind & 0x80) != 0; }
    bool IsChoosable() const { return !IsDisabled() && !IsPopup() && ((kind & 0x7F) & 2) != 0; }
};
struct TermToolItem {
    int kind = 0;
    int id = 0;
    std::string tooltip, image;
};
// The label as shown: without the icon in front and without the accelerator marks.
std::string TERM_MenuLabel(const std::string &text);
// The accelerator letter (upper case) of a label, 0 when it has none.
char TERM_MenuAccelerator(const std::string &text);

struct TermScreen {
    std::vector<TermMenuItem> menuBar;
    std::vector<TermMenuItem> localMenu;
    int localMenuX = 0, localMenuY = 0;
    bool localMenuArrived = false; // a local menu (or its absence) came since the driver looked
    std::vector<TermToolItem> toolbar;
    bool toolbarShown = true, statusBarShown = true;
    // A menu or toolbar still being received: 0 none, 1 main menu, 3 local menu, 0x34 toolbar,
    // with the path of pop-up indices to the level records go to.
    int menuTarget = 0;
    std::vector<int> menuPath;

    std::map<int, TermWindow> windows;
    std::vector<int> order; // back to front
    std::vector<TermCell> messageLine;
    std::string commandLine; // as the host last sent it (prompt and line)
    int commandCursor = 0;
    bool commandLineFromHost = false;
    std::string prompt;                  // the command-line context's prompt, when the host sent one
    std::map<int, std::string> softkeys; // by number from 1
    int softkeyCount = 0;
    int busy = 0;
    int progress = -1; // 0..200 half per cent, -1 none, -2 the bouncing bar
    std::string progressText;
    // The host's status-line text (screen-driver slot 2, "Executing startup script..."): it stands
    // until the host ends its progress indication, which ends the status line.
    std::string statusText;
    std::string mainTitle;
    std::vector<std::string> notes; // texts the host asked to show (op 'N')
    // The clipboard the host writes (op ';'): a terminal has none to share, so it is kept here.
    std::string clipboard;
    std::vector<int> definedWindows;   // defined since the driver last acknowledged them
    std::vector<int> describedDialogs; // windows whose dialog description came since the driver looked
    // The window whose dialog description goes on in the next block (0xFF 0x0E inside op '1'), -1
    // when none does.
    int dialogContinues = -1;
    std::vector<std::string> history; // newest first
    std::vector<std::string> globalButtons;
    bool scriptStopped = false;
    // A script waits for a key (INKEY): the next key goes to it as event 0x620F.
    bool keyRequested = false;
    // The window whose input line a script waits for (ENTER), -1 when none; the line typed there
    // goes to the host as event 0x620E. Column and line of the line's start inside the window.
    int inputWindow = -1;
    int inputColumn = 0, inputLine = 0;
    // Message boxes and dialogs the host asked for (op 0x16), in order, until the driver answers.
    // Choosers (kinds 1, 2, 8, 10, 11, 18): text is the directory, or for kind 10 the path.
    struct Dialog {
        int kind = 0;
        std::string text;
        std::string title;
        int defaultFilter = 0;                                    // file choosers: 0 none, else 1..n
        std::vector<std::pair<std::string, std::string>> filters; // file choosers: name, patterns
        bool wildcard = false;                                    // kind 10: the path holds a wildcard
        std::uint32_t value = 0;                                  // kind 10: the host's value
    };
    std::vector<Dialog> dialogs;

    TermWindow &Window(int number);
    void Close(int number);
    void Raise(int number);
};

struct TermDecodeResult {
    bool ok = true;
    bool continues = false; // the list goes on in the next block (0x0E)
    std::string error;      // why the rest of the block was not read
};

// Reads one display block: `data` starts at the 0x00 '#' that follows the block's length field and
// holds `size` bytes. Nothing outside data..data+size is read; a block that is cut or holds an
// operation the reader cannot size leaves everything read before it in place and reports why.
TermDecodeResult TERM_DecodeBlock(TermScreen &screen, const std::uint8_t *data, std::size_t size);

// The command line as the driver edits it. The host echoes the lines it was told, late: an echo
// must not undo keys typed since, while a line the host changed itself (history, completion)
// replaces the one being edited.
struct TermCommandLine {
    std::string prompt;
    std::string edit; // behind the prompt (bytes)
    std::size_t cursor = 0;
    // The lines told to the host that no line of the host has answered yet, oldest first, and the
    // text of the last line the host showed. The host takes the edits in order, so each line it
    // sends answers one of them: a late echo of typed text is dropped, while the answer to a
    // completion or a history key is taken even when it equals a text typed before.
    struct Sent {
        std::string text;
        bool hostAnswers; // the host chooses the line (completion, history, softkey)
    };
    std::deque<Sent> pending;
    std::string shown;

    void NoteSent(const std::string &line, bool hostAnswers = false);
    // The host's line (prompt and text) with its cursor; hostPrompt when the host named the prompt.
    // True when the line being edited was replaced.
    bool TakeHostLine(const std::string &line, int hostCursor, const std::string &hostPrompt);
};

// The running number of a window's first dialog item.
inline constexpr int TERM_FIRST_ITEM_NUMBER = 0;
// Fine-grid coordinates of the dialog messages: half columns and quarter lines.
inline constexpr int TERM_FINE_COLUMN = 2;
inline constexpr int TERM_FINE_LINE = 4;

// Cursor steps over whole UTF-8 sequences, so that an edit never splits a character.
inline std::size_t TERM_PreviousChar(const std::string &e, std::size_t c) {
    while (c > 0 && (static_cast<unsigned char>(e[--c]) & 0xC0) == 0x80) {
    }
    return c;
}
inline std::size_t TERM_NextChar(const std::string &e, std::size_t c) {
    if (c >= e.size())
        return e.size();
    while (++c < e.size() && (static_cast<unsigned char>(e[c]) & 0xC0) == 0x80) {
    }
    return c;
}
inline std::string TERM_Utf8(char32_t cp) {
    std::string out;
    HOST_AppendUtf8(out, static_cast<std::uint32_t>(cp));
    return out;
}

// Text as code points: UTF-8 sequences decoded, every other byte taken as itself.
std::u32string TERM_DecodeText(const std::string &text);

// What the terminal shows for a cell's code point. The window system draws with a few control
// values and its private glyph range; a terminal has no font for them, so they get the nearest
// character it can show (other control values '?').
char32_t TERM_ShownGlyph(char32_t cp);

// The display width of a code point (0 for combining marks, 2 for wide characters).
int TERM_CharWidth(char32_t cp);
