#include "host/screen/term_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds display blocks the way the host lays them out: 0x00 '#', ops, end byte.
struct Block {
    Bytes b{0x00, '#'};
    Block &Op(std::initializer_list<int> bytes) {
        for (int v : bytes)
            b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Block &Text(const std::string &t, bool terminate = true) {
        b.insert(b.end(), t.begin(), t.end());
        if (terminate)
            b.push_back(0);
        return *this;
    }
    Block &Num(int v) {
        if (v < 255)
            return Op({v});
        return Op({0xFF, v & 0xFF, v >> 8});
    }
    // Window definition: number, state, icon, creation flags, definition word, clip, bars,
    // placement, cell size 1 x 1, content size, fixed columns, fixed lines - 1, x, y, size,
    // shown fixed columns and lines, command text, button count.
    Block &Define(int window, int x, int y, int width, int height, const std::string &title, int state = 0,
                  int creationFlags = 0x08, int cellWidth = 1, int cellHeight = 1) {
        Op({0x1E, window, state, 0, creationFlags & 0xFF, creationFlags >> 8, 0, 0, 0, 0x0F, cellWidth,
            cellHeight});
        Num(width).Num(height);
        Op({0, 0, x & 0xFF, x >> 8, y & 0xFF, y >> 8});
        Num(width).Num(height);
        Op({0, 0});
        return Text(title).Op({0});
    }
    Bytes End(int end = 0x0D) {
        Bytes out = b;
        out.push_back(static_cast<std::uint8_t>(end));
        return out;
    }
};

TermDecodeResult Decode(TermScreen &s, const Bytes &b) {
    return TERM_DecodeBlock(s, b.data(), b.size());
}

std::u32string Row(const TermScreen &s, int window, int line) {
    return s.windows.at(window).Row(line);
}

TEST(TermModel, WindowTextStreamDrawsWhatTheEncoderMeans) {
    TermScreen s;
    struct Case {
        const char *what;
        std::initializer_list<int> stream; // after 0x1F 3, before 0x04
        std::u32string row0;
        std::u32string row1;
    };
    const Case cases[] = {
        {"plain text from a cursor op", {0x02, 1, 0, 'a', 'b'}, U" ab       ", U"          "},
        {"repeat op and escaped control characters",
         {0x02, 0, 0, 0x03, 4, 'x', 0x00, 0x01, 0x00, 0x04},
         U"xxxx\x01\x04    ",
         U"          "},
        {"UTF-8 and a wide character taking two cells",
         {0x02, 0, 1, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD, 'z'},
         U"          ",
         U"\u00e9\u4e2dz      "},
        {"a broken UTF-8 sequence shows its bytes and keeps the stream in step",
         {0x02, 0, 0, 0xC3, 'q', 0xFF, 0x02, 0x10, 0x01, 'r'},
         U"\u00c3q\u00ff       ",
         U"          "},
        {"cursor and repeat beyond the window write nothing outside",
         {0x02, 0xFF, 0x00, 0x10, 0x05, 0x03, 0xFF, 0xFF, 0xFF, 'x', 0x02, 9, 1, 0x03, 40, 'y'},
         U"          ",
         U"         y"},
    };
    for (const Case &c : cases) {
        s = TermScreen{};
        Block b;
        b.Define(3, 2, 1, 10, 2, "Register").Op({0x1F, 3}).Op(c.stream).Op({0x04});
        TermDecodeResult r = Decode(s, b.End());
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
        ASSERT_TRUE(s.windows.count(3)) << c.what;
        EXPECT_EQ(Row(s, 3, 0), c.row0) << c.what;
        EXPECT_EQ(Row(s, 3, 1), c.row1) << c.what;
    }
    EXPECT_EQ(s.windows.at(3).title, "Register");
    EXPECT_EQ(s.windows.at(3).x, 2);
    EXPECT_EQ(s.windows.at(3).y, 1);
    EXPECT_EQ(s.definedWindows, std::vector<int>{3});
}

// Behind a graphic attribute the stream carries pixel packets, not characters: each cell becomes a
// block or a blank by the pixels of its halves, in their colour when they have one.
TEST(TermModel, GraphicCellsOfAWindowBecomeBlocksAndBlanks) {
    TermScreen s;
    Block b;
    // Full cells (creation flag 0x20) of 2 x 2 pixels.
    b.Define(1, 0, 0, 10, 1, "chart", 0, 0x28, 2, 2).Op({0x1F, 1, 0x01, 0xF8});
    b.Op({0x41, 0, 0x83});                      // four background pixels
    b.Op({0x41, 15, 0x83});                     // four lit pixels
    b.Op({0x42, 15, 15, 0x42, 0, 0});           // upper half lit
    b.Op({0x44, 0, 0, 15, 15});                 // lower half lit
    b.Op({0x03, 2, 0x41, 15, 0x83});            // a cell and two equal followers
    b.Op({0x41, 0x80, 0x80, 0xFC, 0x07, 0x83}); // 0xFF0000 in LEB128, four times
    b.Op({0x01, 0x00, 'z', 0x04});              // back to text
    TermDecodeResult r = Decode(s, b.End());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Row(s, 1, 0), U" \u2588\u2580\u2584\u2588\u2588\u2588\u2588z ");
    const TermWindow &w = s.windows.at(1);
    EXPECT_EQ(w.At(1, 0)->foreground, TERM_NO_COLOUR);
    EXPECT_EQ(w.At(7, 0)->foreground, 0xFF0000u);
    EXPECT_EQ(w.At(8, 0)->foreground, TERM_NO_COLOUR);

    // Bytes that are no packet, or a cell cut short, end the stream as broken, never read past it.
    for (const Bytes &tail : {Bytes{0x20, 0x04}, Bytes{0x42, 15}, Bytes{0x41, 0x80, 0x80}}) {
        TermScreen t;
        Block cut;
        cut.Define(1, 0, 0, 4, 1, "chart", 0, 0x28, 2, 2).Op({0x1F, 1, 0x01, 0xF8});
        cut.b.insert(cut.b.end(), tail.begin(), tail.end());
        const Bytes bytes = cut.b;
        EXPECT_FALSE(TERM_DecodeBlock(t, bytes.data(), bytes.size()).ok);
    }
}

TEST(TermModel, AttributeFormsChangeTheRightBytes) {
    TermScreen s;
    Block b;
    b.Define(1, 0, 0, 4, 1, "w").Op({0x1F, 1});
    b.Op({0x01, 0xF7, 0xF7, 0x00, 0x00, 0x80, 0x00, 'a'}); // 32-bit form
    b.Op({0x01, 0x41, 'b'});                               // low byte only
    b.Op({0x01, 0xF7, 0x12, 0x85, 'c'});                   // 16-bit form keeps the high bytes
    b.Op({0x04});
    ASSERT_TRUE(Decode(s, b.End()).ok);
    const TermWindow &w = s.windows.at(1);
    EXPECT_EQ(w.At(0, 0)->attribute, 0x800000u);
    EXPECT_EQ(w.At(1, 0)->attribute, 0x800041u);
    EXPECT_EQ(w.At(2, 0)->attribute, 0x808512u);
}

TEST(TermModel, ClipboardRequestsAreKept) {
    TermScreen s;
    s.clipboard = "old";
    for (const Bytes &request : {Bytes{0x00, '#', ';', 0, 0}, Bytes{0x00, '#', ';', 1, 'a', '\n', 0},
                                 Bytes{0x00, '#', ';', 1, 'b', 0}, Bytes{0x00, '#', ';', 2, 0}})
        EXPECT_TRUE(Decode(s, request).ok);
    EXPECT_EQ(s.clipboard, "a\nb");
}

TEST(TermModel, CommandLineSoftkeysMessageLineAndState) {
    TermScreen s;
    Block b;
    b.Op({0x15, 0xFF, 0x00, 0xFF, 4, 5, 3, 0x00});
    b.Op({0x15, 0x00, 5}).Text("B::ab");
    b.Op({0x15, 1, 0}).Text("List").Op({0x15, 3, 0}).Text("Go");
    b.Op({'%', 0x01, 0xF7, 0xF7, 0x00, 0x85, 0, 0, 'E', 'r', 0xE9, 0x03, 3, '!', 0x04});
    b.Op({'=', 100}).Text("loading").Op({0x08, 2, '8'}).Text("main").Op({'<'});
    b.Op({'B'}).Text("[B::]PRINT 1").Text("[B::]AREA").Op({0});
    ASSERT_TRUE(Decode(s, b.End()).ok);
    EXPECT_EQ(s.softkeyCount, 3);
    EXPECT_EQ(s.commandLine, "B::ab");
    EXPECT_EQ(s.commandCursor, 5);
    EXPECT_TRUE(s.commandLineFromHost);
    EXPECT_EQ(s.softkeys.at(1), "List");
    EXPECT_EQ(s.softkeys.at(3), "Go");
    std::u32string message;
    for (const TermCell &c : s.messageLine)
        message += c.cp;
    EXPECT_EQ(message, U"Er\u00e9!!!"); // the message line is 8-bit
    EXPECT_EQ(s.messageLine[0].attribute, 0x8500u);
    EXPECT_EQ(s.progress, 100);
    EXPECT_EQ(s.progressText, "loading");
    EXPECT_EQ(s.busy, 2);
    EXPECT_EQ(s.mainTitle, "main");
    EXPECT_TRUE(s.scriptStopped);
    EXPECT_EQ(s.history, (std::vector<std::string>{"[B::]PRINT 1", "[B::]AREA"}));

    // Fewer softkeys drop the labels of those gone; the bar switched off.
    Block next;
    next.Op({0x15, 0xFF, 0x00, 0xFF, 4, 0x00, '=', 0xFF, 0x00});
    ASSERT_TRUE(Decode(s, next.End()).ok);
    EXPECT_EQ(s.softkeyCount, 1);
    EXPECT_EQ(s.softkeys.count(3), 0u);
    EXPECT_EQ(s.progress, -1);
}

TEST(TermModel, WindowsCloseRaiseAndContinueInTheNextBlock) {
    TermScreen s;
    Block first;
    first.Define(1, 0, 0, 5, 1, "one").Define(2, 0, 0, 300, 2, "two");
    first.Op({0x1F, 2, 0x02, 0xFF, 0x2B, 0x01, 0, 'k', 0x04});
    TermDecodeResult r = Decode(s, first.End(0x0E));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.continues);
    EXPECT_EQ(s.windows.at(2).width, 300);
    EXPECT_EQ(s.windows.at(2).At(299, 0)->cp, U'k');
    EXPECT_EQ(s.order, (std::vector<int>{1, 2}));

    // The continued list reopens the window's line op.
    Block second;
    second.Op({0x1F, 2, 0x02, 0, 1, 'm', 0x04, '/', 1, 4});
    ASSERT_TRUE(Decode(s, second.End()).ok);
    EXPECT_EQ(s.windows.at(2).At(0, 1)->cp, U'm');
    EXPECT_EQ(s.order, (std::vector<int>{2, 1}));

    Block close;
    close.Op({'#', 1, 0, 0});
    ASSERT_TRUE(Decode(s, close.b).ok); // a request has no end byte
    EXPECT_EQ(s.windows.count(1), 0u);
    EXPECT_EQ(s.order, std::vector<int>{2});

    // Lines of a window the driver does not know are read and dropped.
    Block unknown;
    unknown.Op({0x1F, 9, 'z', 0x04, 0x08, 2});
    ASSERT_TRUE(Decode(s, unknown.End()).ok);
    EXPECT_EQ(s.busy, 2);
}

TEST(TermModel, MessageBoxesAreQueuedForAnAnswer) {
    TermScreen s;
    Block b;
    b.Op({0x16, 6}).Text("Save changes?").Text("Editor");
    ASSERT_TRUE(Decode(s, b.b).ok);
    Block files;
    files.Op({0x16, 1, 4, 1}).Text("Open").Text("/tmp");
    for (const char *t : {"Current", "*.c", "Extension", "*.c;*.h", "Default", "*.c", "All Files", "*.*"})
        files.Text(t);
    ASSERT_TRUE(Decode(s, files.b).ok);
    ASSERT_EQ(s.dialogs.size(), 2u);
    EXPECT_EQ(s.dialogs[0].kind, 6);
    EXPECT_EQ(s.dialogs[0].text, "Save changes?");
    EXPECT_EQ(s.dialogs[0].title, "Editor");
    EXPECT_EQ(s.dialogs[1].kind, 1);
    EXPECT_EQ(s.dialogs[1].title, "Open");
}

TEST(TermModel, BadBlocksKeepWhatWasReadAndSayWhy) {
    struct Case {
        const char *what;
        Bytes bytes;
        const char *error; // part of the reported reason
    };
    Block good;
    good.Op({0x08, 2});
    Block cutDefinition = good;
    cutDefinition.Op({0x1E, 4, 0, 0, 0x08});
    Block unknownOp = good;
    unknownOp.Op({0x7A, 1, 2});
    Block openStream = good;
    openStream.Op({0x1F, 4, 'a', 'b'});
    Block cutText = good;
    cutText.Op({'8'}).Text("no end", false);
    const Case cases[] = {
        {"definition cut short", cutDefinition.b, "cut short"},
        {"an operation the reader cannot size", unknownOp.End(), "0x7A"},
        {"a text stream without its end", openStream.b, "not ended"},
        {"a text without its terminator", cutText.b, "cut short"},
        {"no block header", Bytes{'#', 0x00, 0x08, 2}, "0x00 '#'"},
    };
    for (const Case &c : cases) {
        TermScreen s;
        TermDecodeResult r = Decode(s, c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
        if (c.bytes[0] == 0x00) {
            EXPECT_EQ(s.busy, 2) << c.what << ": what came before is kept";
        }
        EXPECT_EQ(s.windows.count(4), 0u) << c.what;
    }
    TermScreen s;
    EXPECT_TRUE(TERM_DecodeBlock(s, nullptr, 0).ok);
}

} // namespace

namespace {

TEST(TermModel, ConsoleTextDecodesUtf8AndKeepsBrokenBytes) {
    const struct {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"plain", U"plain"},
        {"\xC3\xA9t\xE2\x82\xAC", U"\u00e9t\u20ac"},
        {"cut \xE2\x82", U"cut \u00e2\u0082"},
        {"\xF5\xC0\x80", U"\u00f5\u00c0\u0080"}, // never valid leads, and an overlong form
    };
    for (const auto &c : cases)
        EXPECT_EQ(TERM_DecodeText(c.in), c.out) << c.in;
}

} // namespace

namespace {

TEST(TermModel, HostCommandLineEchoesKeepTypeAheadAndChangesReplaceTheLine) {
    struct Case {
        const char *what;
        std::vector<std::string> sent; // after the initial empty line
        std::string prompt;            // known before
        std::string hostLine;
        int hostCursor;
        std::string hostPrompt;
        bool replaced;
        std::string prompt2, edit2;
    };
    const Case cases[] = {
        {"the first echo names the prompt", {}, "", "B::", 3, "", false, "B::", "typed"},
        {"a late echo leaves keys typed since",
         {"P", "PR", "PRI"},
         "B::",
         "B::PR",
         5,
         "",
         false,
         "B::",
         "typed"},
        {"prompt learnt from an echo of typed text", {"P", "PR"}, "", "B::P", 4, "", false, "B::", "typed"},
        {"history recall replaces the line", {"P"}, "B::", "B::DATA.LIST", 7, "", true, "B::", "DATA.LIST"},
        {"a new prompt from the host", {}, "B::", "E::x", 4, "E::", true, "E::", "x"},
        {"a line without the prompt is taken whole", {}, "B::", "abc", 1, "", true, "", "abc"},
    };
    for (const Case &c : cases) {
        TermCommandLine line;
        for (const std::string &s : c.sent)
            line.NoteSent(s);
        line.prompt = c.prompt;
        line.edit = "typed";
        line.cursor = 5;
        EXPECT_EQ(line.TakeHostLine(c.hostLine, c.hostCursor, c.hostPrompt), c.replaced) << c.what;
        EXPECT_EQ(line.prompt, c.prompt2) << c.what;
        EXPECT_EQ(line.edit, c.edit2) << c.what;
        if (c.replaced) {
            EXPECT_EQ(line.cursor, static_cast<std::size_t>(c.hostCursor) - c.prompt2.size()) << c.what;
            // The line taken over is an echo from now on.
            EXPECT_FALSE(line.TakeHostLine(c.hostLine, c.hostCursor, "")) << c.what;
        }
    }
}

// Completion cycles through candidates and back to the typed word: every answer replaces the
// edit although each equals a text typed or shown before; echoes of typed text still do not.
TEST(TermModel, CompletionAnswersReplaceTheLineEvenWhenTheyEqualEarlierText) {
    TermCommandLine line;
    line.prompt = "B::";
    for (const char *typed : {"A", "AR", "ARE", "AREA", "AREA.", "AREA.C"})
        line.NoteSent(typed);
    line.edit = "AREA.C";
    line.cursor = 6;
    EXPECT_FALSE(line.TakeHostLine("B::AREA.", 8, "")) << "a late echo";
    EXPECT_FALSE(line.TakeHostLine("B::AREA.C", 9, ""));
    EXPECT_EQ(line.edit, "AREA.C");
    for (const char *candidate : {"AREA.CLEAR", "AREA.Create", "AREA.CLOSE", "AREA.C", "AREA.CLEAR"}) {
        line.NoteSent(line.edit, true);
        EXPECT_TRUE(line.TakeHostLine(std::string("B::") + candidate,
                                      3 + static_cast<int>(std::strlen(candidate)), ""))
            << candidate;
        EXPECT_EQ(line.edit, candidate);
    }
    // Keys typed behind a Tab the host has not answered yet win over its answer.
    line.NoteSent(line.edit, true);
    line.NoteSent("AREA.CLEARx");
    line.edit = "AREA.CLEARx";
    EXPECT_FALSE(line.TakeHostLine("B::AREA.Create", 14, ""));
    EXPECT_FALSE(line.TakeHostLine("B::AREA.CLEARx", 14, ""));
    EXPECT_EQ(line.edit, "AREA.CLEARx");
    EXPECT_TRUE(line.pending.empty());
}

} // namespace

TEST(TermModel, ButtonBarRecordsAreReadPastAndTheStatusTextKept) {
    TermScreen s;
    Block b;
    b.Define(1, 0, 0, 10, 1, "w");
    // A button, a label, the colour record and the status text, in one decoration op.
    b.Op({'\'', 1, 2, 0, 0}).Text("Run").Op({3, 0, 0}).Text("Mode:").Op({9, 0, 0, 1, 2, 3, 0});
    b.Op({4, 0, 0}).Text("ready").Op({0});
    const TermDecodeResult r = Decode(s, b.End());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(s.windows.at(1).statusText, "ready");
}

TEST(TermModel, StatusTextStandsUntilTheHostEndsItsProgress) {
    TermScreen s;
    s.statusText = "Executing startup script...";
    Block progress;
    progress.Op({'=', 0}).Text("Executing startup script...");
    ASSERT_TRUE(Decode(s, progress.End()).ok);
    EXPECT_EQ(s.statusText, "Executing startup script...") << "a progress keeps the status line";
    EXPECT_EQ(s.progress, 0);

    // Other records, the busy state among them, leave it alone.
    Block busy;
    busy.Op({0x08, 0});
    ASSERT_TRUE(Decode(s, busy.End()).ok);
    EXPECT_EQ(s.statusText, "Executing startup script...");

    // The host switches the progress off (its display pass does after the operation): the status
    // line is over, the slot's text with it.
    Block off;
    off.Op({'=', 0xFF, 0x00});
    ASSERT_TRUE(Decode(s, off.End()).ok);
    EXPECT_EQ(s.progress, -1);
    EXPECT_EQ(s.statusText, "");
}

TEST(TermModel, ControlValuesShownAsTheLinesAndMarksTheyStandFor) {
    struct Case {
        char32_t cp;
        char32_t shown;
        const char *what;
    } cases[] = {
        {4, U' ', "empty percent bar"},
        {5, U'\u2500', "horizontal line"},
        {9, U'\u2514', "corner closing a frame or the last branch"},
        {10, U'\u2502', "vertical line of an indentation or tree level"},
        {11, U'\u251C', "tee"},
        {16, U'\u2502', "column separator"},
        {26, U' ', "filler"},
        {29, U'\u00BB', "cut mark"},
        {31, U'\u2713', "check mark"},
        {1, U'?', "a control value without a meaning"},
        {0x7F, U'?', "DEL"},
        {0xE060, U'#', "private glyph"},
        {U'a', U'a', "plain text"},
        {0x4E2D, 0x4E2D, "wide character"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TERM_ShownGlyph(c.cp), c.shown) << c.what;
}
