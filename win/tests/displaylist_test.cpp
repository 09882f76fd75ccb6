#include "win/displaylist.h"
#include "win/output/sink.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- capture of the blocks the encoder hands over, with a guard zone behind each block ----

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xAA;

struct Capture {
    std::size_t capacity = 1 << 20;
    std::size_t reserve = 16384;
    Bytes buffer;
    std::vector<Bytes> blocks;
    bool locked = false;
    int releases = 0;
};
Capture cap;

bool GuardIntact() {
    return std::all_of(cap.buffer.end() - kGuard, cap.buffer.end(),
                       [](std::uint8_t b) { return b == kGuardByte; });
}
std::uint8_t *CaptureOpen() {
    EXPECT_FALSE(cap.locked) << "a block was taken twice";
    cap.locked = true;
    cap.buffer.assign(2 + cap.capacity + kGuard, kGuardByte);
    return cap.buffer.data();
}
void CaptureSend(std::size_t length) {
    EXPECT_TRUE(cap.locked);
    EXPECT_LE(length, cap.capacity);
    EXPECT_TRUE(GuardIntact()) << "written past the block";
    EXPECT_EQ(cap.buffer[0] | (cap.buffer[1] << 8), static_cast<int>(length & 0xFFFF));
    cap.blocks.emplace_back(cap.buffer.begin() + 2,
                            cap.buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    cap.locked = false;
}
void CaptureRelease() {
    EXPECT_TRUE(GuardIntact()) << "written past the block";
    cap.locked = false;
    ++cap.releases;
}

// ---- an independent reading of the protocol: what a screen driver would show ----

struct Shown {
    std::uint32_t cp = 0;
    std::uint32_t attribute = 0;
};

struct Screen {
    std::map<int, std::map<std::pair<int, int>, Shown>> windows; // (column, line)
    std::map<int, bool> wide;                                    // windows with wide attributes
    std::vector<Shown> message;
    std::string commandLine;
    int commandCursor = -1;
    std::map<int, std::string> softkeys;
    Bytes softkeyHeader;
    int busy = -1;
    std::map<int, std::vector<int>> edges;
    std::map<int, int> stateBits;
    int lineOps = 0;
    std::string error;

    std::u32string Row(int window, int line, int width) {
        std::u32string out;
        for (int c = 0; c < width; ++c) {
            auto &cells = windows[window];
            auto it = cells.find({c, line});
            out += it == cells.end() ? U'.' : static_cast<char32_t>(it->second.cp);
        }
        return out;
    }
};

struct Reader {
    const Bytes &b;
    std::size_t i = 0;
    bool ok = true;
    std::uint8_t Next() {
        if (i >= b.size()) {
            ok = false;
            return 0;
        }
        return b[i++];
    }
    int Num() {
        const int v = Next();
        if (v != 0xFF)
            return v;
        const int lo = Next();
        return lo | (Next() << 8);
    }
    std::string Text() {
        std::string s;
        for (std::uint8_t c = Next(); ok && c != 0; c = Next())
            s += static_cast<char>(c);
        return s;
    }
};

// A UTF-8 sequence from its lead byte.
std::uint32_t ReadUtf8(Reader &r, std::uint8_t lead) {
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    std::uint32_t cp = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : more == 1 ? lead & 0x1F : lead;
    while (more-- > 0)
        cp = (cp << 6) | (r.Next() & 0x3F);
    return cp;
}

// A text stream up to its 0x04. Cells go to `put`; eightBit: bytes 0x7F and above are characters.
template <class Put> void ReadStream(Reader &r, Screen &s, bool wideWindow, bool eightBit, Put put) {
    int column = 0, line = 0;
    std::uint32_t attribute = 0;
    auto show = [&](std::uint32_t cp) {
        put(column, line, Shown{cp, attribute});
        const int w = eightBit ? 1 : std::max(1, utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)));
        column += w;
    };
    while (r.ok) {
        const std::uint8_t op = r.Next();
        if (op == 0x04)
            return;
        if (op == 0x00) {
            show(r.Next());
        } else if (op == 0x01) {
            const std::uint8_t a = r.Next();
            if (a != 0xF7) {
                attribute = (attribute & ~0xFFu) | a;
                continue;
            }
            const std::uint8_t c = r.Next();
            if (c == 0xF7) {
                attribute = r.Next();
                attribute |= r.Next() << 8;
                attribute |= r.Next() << 16;
                attribute |= static_cast<std::uint32_t>(r.Next()) << 24;
            } else if (wideWindow) {
                attribute = (attribute & ~0xFFFFu) | c | (r.Next() << 8);
            } else {
                s.error = "16-bit attribute form in a narrow window";
                return;
            }
        } else if (op == 0x02) {
            column = r.Num();
            line = r.Num();
        } else if (op == 0x03) {
            const int count = r.Num();
            const std::uint8_t c = r.Next();
            for (int k = 0; k < count; ++k)
                show(c);
        } else if (op < 0x7F || eightBit) {
            show(op);
        } else {
            show(ReadUtf8(r, op));
        }
    }
}

// Decodes the captured blocks in order into the screen.
void Decode(const std::vector<Bytes> &blocks, Screen &s) {
    for (const Bytes &block : blocks) {
        Reader r{block};
        if (r.Next() != 0x00 || r.Next() != '#') {
            s.error = "block without 0x00 '#'";
            return;
        }
        while (r.ok && r.i < block.size()) {
            const std::uint8_t op = r.Next();
            if (op == 0x0D || op == 0x0E) {
                if (r.i != block.size())
                    s.error = "bytes after the end of a list";
                break;
            }
            switch (op) {
            case 0x1F: {
                const int window = r.Next();
                ++s.lineOps;
                ReadStream(r, s, s.wide[window], false, [&](int c, int l, Shown v) {
                    s.windows[window][{c, l}] = v;
                });
                break;
            }
            case '%': {
                ReadStream(r, s, false, true, [&](int c, int, Shown v) {
                    if (static_cast<std::size_t>(c) >= s.message.size())
                        s.message.resize(static_cast<std::size_t>(c) + 1);
                    s.message[static_cast<std::size_t>(c)] = v;
                });
                break;
            }
            case 0x15: {
                const int k = r.Next();
                if (k == 0xFF) {
                    r.Next();
                    r.Next();
                    s.softkeyHeader.clear();
                    for (std::uint8_t c = r.Next(); r.ok && c != 0; c = r.Next())
                        s.softkeyHeader.push_back(c);
                } else if (k == 0) {
                    s.commandCursor = r.Next();
                    s.commandLine = r.Text();
                } else {
                    r.Next();
                    s.softkeys[k] = r.Text();
                }
                break;
            }
            case 0x08:
                s.busy = r.Next();
                break;
            case 'N': // a request block
                r.Text();
                break;
            case 'T': // a hint ended
                r.Next();
                r.Next();
                r.Next();
                break;
            case 'M':
                r.Next();
                r.Next();
                r.Text();
                break;
            case '<':
                break;
            case '=':
                r.Next();
                r.Next();
                break;
            case ',': {
                const int window = r.Next();
                s.stateBits[window] = r.Next();
                break;
            }
            case '!': {
                r.Next();
                std::uint8_t kind = r.Next();
                if ((kind & 0x3F) != 1 && (kind & 0x3F) != 2)
                    kind = r.Next(); // a zoom step came first
                if ((kind & 0xC0) == 0)
                    r.i += 6;
                break;
            }
            case '\'': { // window decorations: {kind, 0, 0, payload} records up to a 0x00 kind
                r.Next();
                for (std::uint8_t kind = r.Next(); r.ok && kind != 0; kind = r.Next()) {
                    r.Next();
                    r.Next();
                    const int payload = kind == 9 ? 4 : -1; // colour: three bytes and 0x00
                    for (int k = 0; payload > 0 && k < payload; ++k)
                        r.Next();
                    while (payload < 0 && r.ok && r.Next() != 0) {
                    }
                }
                break;
            }
            case '>': {
                const int window = r.Next();
                auto &e = s.edges[window];
                e.clear();
                for (std::uint8_t v = r.Next(); r.ok && v != 0xFF; v = r.Next()) {
                    if (v == 0xFE) {
                        const int lo = r.Next();
                        const int edge = lo | (r.Next() << 8);
                        e.push_back(edge == 0xFFFF ? -1 : edge);
                    } else {
                        e.push_back(v);
                    }
                }
                break;
            }
            default:
                s.error = "unexpected op " + std::to_string(op);
                return;
            }
        }
        if (!r.ok)
            s.error = "list cut short";
    }
}

// ---- fixtures ----

class DisplayListTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(1 << 20, 16384); }
    void TearDown() override {
        WIN_ResetDisplayList();
        WIN_SetDisplayBlockIo(nullptr);
        WIN_ResetWindowList();
        WIN_ResetSink();
    }
    void Reset(std::size_t capacity, std::size_t reserve) {
        cap = Capture{};
        cap.capacity = capacity;
        cap.reserve = reserve;
        const WinDisplayBlockIo io{CaptureOpen, CaptureSend, CaptureRelease, capacity, reserve};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetDisplayList();
        WIN_ResetWindowList();
        WIN_ResetSink();
        // The first pass reports the idle state; the tests start after it.
        WIN_EncodeDisplayPass();
        cap.blocks.clear();
        cap.releases = 0;
    }
    // A text window of width x height cells without fixed parts, listed at the front.
    WinRecord &MakeWindow(int number, int width, int height, std::uint32_t flags = WIN_CREATE_MARKS) {
        windows.push_back(std::make_unique<WinRecord>());
        WinRecord &w = *windows.back();
        w.windowNumber = number;
        w.creationFlags = flags;
        w.width = width;
        w.height = height;
        WIN_SetupCellBuffers(w, width, height);
        w.updateFlags |= WIN_UPDATE_LINES_A;
        WIN_ListAddFront(&w);
        screen.wide[number] = (flags & WIN_CREATE_WIDE_ATTRIBUTES) != 0;
        return w;
    }
    // Everything the window holds counts as sent, and no state record is due.
    static void Settle(WinRecord &w) {
        std::copy(w.cells, w.cells + w.bufferWidth * w.bufferHeight, w.sent);
        std::copy(w.lineTags, w.lineTags + w.bufferHeight, w.sentLineTags);
        w.stateBitsSent = 0;
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 3; ++k)
                w.scrollBarSent[b][k] = w.scrollBar[b][k];
    }
    static void Set(WinRecord &w, int column, int line, std::uint32_t code,
                    std::uint32_t attribute = 0x1000) {
        w.cells[line * w.bufferWidth + column] = {code, attribute};
    }
    Bytes Pass() {
        cap.blocks.clear();
        WIN_EncodeDisplayPass();
        EXPECT_FALSE(cap.locked);
        Bytes all;
        for (const Bytes &b : cap.blocks)
            all.insert(all.end(), b.begin(), b.end());
        Decode(cap.blocks, screen);
        EXPECT_EQ(screen.error, "");
        return all;
    }
    std::vector<std::unique_ptr<WinRecord>> windows;
    Screen screen;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Bytes kListStart{0x00, '#', 0x1F, 0x01};
const Bytes kFirstAttribute{0x02, 0x00, 0x00, 0x01, 0xF7,
                            0xF7, 0x10, 0x00, 0x00, 0x00}; // cursor (0, 0), attribute 0x10
const Bytes kListEnd{0x04, 0x0D};

TEST_F(DisplayListTest, LineBytesFollowTheTextStreamRules) {
    struct Case {
        const char *name;
        std::vector<std::uint32_t> codes; // from column 0, attribute 0x1000
        int width;
        Bytes stream; // after the cursor and first attribute
    } const cases[] = {
        {"two equal characters", {'x', 'x'}, 10, {'x', 'x'}},
        {"three equal characters", {'x', 'x', 'x'}, 10, {0x03, 0x03, 'x'}},
        {"300 equal characters", std::vector<std::uint32_t>(300, 'x'), 300, {0x03, 0xFF, 0x2C, 0x01, 'x'}},
        {"characters 0..4 are escaped", {0, 1, 4, 5}, 10, {0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x05}},
        {"a repeat does not escape", {2, 2, 2}, 10, {0x03, 0x03, 0x02}},
        {"code points as UTF-8",
         {0xE9, 0x4E16, WIN_CELL_CONTINUATION, 'a'},
         10,
         {0xC3, 0xA9, 0xE4, 0xB8, 0x96, 'a'}},
        {"invalid code points", {0xD800, 0x110000, 0x7F}, 10, {'?', '?', 0x7F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset(1 << 20, 16384);
        WinRecord &w = MakeWindow(1, c.width, 1);
        WIN_FillCells(w.cells, ' ', 0x7E00, c.width);
        Settle(w);
        for (std::size_t k = 0; k < c.codes.size(); ++k)
            Set(w, static_cast<int>(k), 0, c.codes[k]);
        EXPECT_EQ(Pass(), Concat({kListStart, kFirstAttribute, c.stream, kListEnd}));
        windows.clear();
    }
}

TEST_F(DisplayListTest, GapsAreFilledOrSkippedByCursor) {
    WinRecord &w = MakeWindow(1, 10, 1);
    WIN_FillCells(w.cells, ' ', 0x1000, 10);
    Settle(w);
    Set(w, 0, 0, 'a');
    Set(w, 3, 0, 'd'); // two unchanged cells between: written as text
    Set(w, 8, 0, 'z'); // four between: a cursor op
    const Bytes stream{'a', ' ', ' ', 'd', 0x02, 0x08, 0x00, 'z', ' '}; // the cell at the cursor once more
    EXPECT_EQ(Pass(), Concat({kListStart, kFirstAttribute, stream, kListEnd}));
    EXPECT_EQ(screen.Row(1, 0, 10), U"a  d....z ");

    // Nothing changed: no list at all.
    EXPECT_EQ(Pass(), Bytes{});
    EXPECT_EQ(cap.releases, 1);
}

TEST_F(DisplayListTest, OnlyLinesWrittenSinceThePassAreSent) {
    WinRecord &w = MakeWindow(1, 10, 5);
    WIN_SetCurrentWindow(&w);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(0x1000);
    for (int l = 0; l < 5; ++l) {
        s.ops->SetCursor(0, l);
        s.ops->PutString("abcdefghij");
    }
    Pass();
    EXPECT_EQ(screen.Row(1, 4, 10), U"abcdefghij");

    s.ops->SetCursor(0, 3);
    s.ops->PutChar('Q');
    w.updateFlags |= WIN_UPDATE_LINES_A;
    w.hintPending = 1; // a hint that ended
    w.windowProgress = 100;
    std::strcpy(w.progressText, "half");
    const Bytes expected{0x00, '#',  'T',  1,    12,   0x00, 'M',  1,    100,  'h',
                         'a',  'l',  'f',  0x00, 0x1F, 1,    0x02, 0x00, 0x03, 0x01,
                         0xF7, 0xF7, 0x10, 0x00, 0x00, 0x00, 'Q',  'b',  0x04, 0x0D};
    EXPECT_EQ(Pass(), expected);
    EXPECT_EQ(screen.Row(1, 3, 10), U"Qbcdefghij");
}

TEST_F(DisplayListTest, AttributeForms) {
    // Outside wide-attribute windows a change of the second byte alone sends nothing.
    WinRecord &narrow = MakeWindow(1, 4, 1);
    WIN_FillCells(narrow.cells, ' ', 0x7E00, 4);
    Settle(narrow);
    Set(narrow, 0, 0, 'a', 0x1000);
    Set(narrow, 1, 0, 'b', 0x11000);
    Set(narrow, 2, 0, 'c', 0x2000);
    EXPECT_EQ(Pass(), Concat({kListStart, kFirstAttribute, {'a', 'b', 0x01, 0x20, 'c'}, kListEnd}));
    windows.clear();

    Reset(1 << 20, 16384);
    WinRecord &wide = MakeWindow(1, 4, 1, WIN_CREATE_MARKS | WIN_CREATE_WIDE_ATTRIBUTES);
    WIN_FillCells(wide.cells, ' ', 0x7E00, 4);
    Settle(wide);
    Set(wide, 0, 0, 'a', 0x1000);
    Set(wide, 1, 0, 'b', 0x11000);
    Set(wide, 2, 0, 'c', 0x2000);
    const Bytes stream{'a', 0x01, 0xF7, 0x10, 0x01, 'b', 0x01, 0xF7, 0x20, 0x00, 'c'};
    EXPECT_EQ(Pass(), Concat({kListStart, kFirstAttribute, stream, kListEnd}));
    EXPECT_EQ((screen.windows[1][{1, 0}].attribute), 0x110u);

    // A line tag reaches bits 16..31: the 32-bit form, and every cell of the line is resent.
    wide.lineTags[0] = 0x30000;
    wide.updateFlags |= WIN_UPDATE_LINES_A;
    const Bytes tagged = Pass();
    EXPECT_EQ(Bytes(tagged.begin() + 4, tagged.begin() + 14),
              (Bytes{0x02, 0x00, 0x00, 0x01, 0xF7, 0xF7, 0x10, 0x00, 0x03, 0x00}));
    EXPECT_EQ((screen.windows[1][{3, 0}].attribute), 0x3007Eu);
}

TEST_F(DisplayListTest, ChangedTailResendsTheWholeWideCharacter) {
    WinRecord &w = MakeWindow(1, 4, 1);
    WIN_FillCells(w.cells, ' ', 0x7E00, 4);
    Set(w, 0, 0, 0x4E16);
    Set(w, 1, 0, WIN_CELL_CONTINUATION);
    Settle(w);
    Set(w, 1, 0, WIN_CELL_CONTINUATION, 0x2000);
    EXPECT_EQ(Pass(), Concat({kListStart, kFirstAttribute, {0xE4, 0xB8, 0x96, 0x01, 0x20}, kListEnd}));
    EXPECT_EQ(screen.Row(1, 0, 2), U"世.");
}

TEST_F(DisplayListTest, SinkTextWithControlsAndInvalidUtf8ReachesTheScreenSafely) {
    WinRecord &w = MakeWindow(3, 12, 2);
    WIN_SetCurrentWindow(&w);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(0x1000);
    s.ops->SetCursor(0, 0);
    s.ops->PutString("A\x01\x02\xFF\xC3(\xE4\xB8\x96");
    WIN_BlankToLineEnd(' ', 0x1000);
    s.ops->SetCursor(0, 1);
    s.ops->PutString("\x7F\x1B\x9B");
    s.ops->SetCursor(0, 2);
    WIN_ClearWindowContent();
    Pass();
    EXPECT_EQ(screen.Row(3, 0, 12), U"A\x01\x02?"
                                    "?(世.    ");
    EXPECT_EQ(screen.Row(3, 1, 4), U"\x7F\x1B?\x1A");
    EXPECT_EQ(w.sent[0].code, static_cast<std::uint32_t>('A')) << "the sent copy follows what was sent";
}

TEST_F(DisplayListTest, WindowStateRecordsAndColumnEdges) {
    WinRecord &w = MakeWindow(2, 8, 2);
    Settle(w);
    static const int columns[] = {253, 1, -5, 10, -1};
    w.columnTable = columns;
    w.stateByte = 1;
    w.updateFlags |= WIN_UPDATE_COLUMNS;
    Pass();
    EXPECT_EQ(screen.stateBits[2], 1);
    EXPECT_EQ(screen.edges[2], (std::vector<int>{253, 254, 269}));
    EXPECT_EQ(screen.lineOps, 0) << "no line changed, so no 0x1F op";

    w.viewState[0] = 300;
    w.updateFlags |= WIN_UPDATE_COLUMNS;
    const Bytes list = Pass();
    EXPECT_EQ(screen.edges[2], (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(list,
              (Bytes{0x00, '#', '>', 2, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x0D}));
}

TEST_F(DisplayListTest, ButtonBarIsSentBeforeTheWindowsDecorations) {
    WinRecord &w = MakeWindow(3, 8, 2);
    Settle(w);
    w.updateFlags |= 0x40000u; // the button bar changed; this window has no buttons
    const Bytes list = Pass();
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(Bytes(list.begin() + 2, list.begin() + 5), (Bytes{'\'', 3, 0x00})) << "an empty bar";
    EXPECT_EQ(w.updateFlags & 0x40000u, 0u);
}

TEST_F(DisplayListTest, ListsContinueInNewBlocksAndNeverOverflow) {
    // Every cell with its own 32-bit attribute and a three-byte character: one line needs more than a
    // whole block.
    Reset(700, 128);
    WinRecord &w = MakeWindow(4, 90, 6, WIN_CREATE_MARKS | WIN_CREATE_WIDE_ATTRIBUTES);
    for (int l = 0; l < 6; ++l)
        for (int c = 0; c < 90; ++c)
            Set(w, c, l, 0x2500 + static_cast<std::uint32_t>((c + l) % 80),
                0x1000 + (static_cast<std::uint32_t>(c) << 16));
    Pass();
    ASSERT_GT(cap.blocks.size(), 2u);
    for (std::size_t k = 0; k < cap.blocks.size(); ++k)
        EXPECT_EQ(cap.blocks[k].back(), k + 1 == cap.blocks.size() ? 0x0D : 0x0E);
    for (int l = 0; l < 6; ++l)
        for (int c = 0; c < 90; ++c) {
            const Shown &v = screen.windows[4][std::make_pair(c, l)];
            ASSERT_EQ(v.cp, 0x2500u + static_cast<std::uint32_t>((c + l) % 80)) << c << "," << l;
            ASSERT_EQ(v.attribute, 0x10u | (static_cast<std::uint32_t>(c) << 8)) << c << "," << l;
        }
    EXPECT_EQ(WIN_DisplayOverflowCount(), 0);
}

TEST_F(DisplayListTest, RequestThatCannotFitIsRefusedWithAnError) {
    Reset(64, 16);
    const std::string text(100, 'n');
    WIN_SendNote(text.c_str());
    EXPECT_TRUE(cap.blocks.empty());
    EXPECT_EQ(WIN_DisplayOverflowCount(), 1);
    WIN_SendNote("short");
    ASSERT_EQ(cap.blocks.size(), 1u);
    EXPECT_EQ(cap.blocks[0], (Bytes{0x00, '#', 'N', 's', 'h', 'o', 'r', 't', 0x00, 0x0D}));
}

struct CommandLineSource {
    static inline std::string line = "B::Data.dump   ";
    static inline int cursor = 5;
    static int Write() {
        WIN_Sink().ops->PutString(line.c_str());
        return cursor;
    }
    static int Softkeys(WinSoftkey *keys, int max) {
        EXPECT_GE(max, 2);
        keys[0] = {6, 0, "Data  "};
        keys[1] = {4, 2, "Go"};
        return 2;
    }
    static void Message() {
        WIN_Sink().attribute = WIN_MakeAttribute(0x8500);
        WIN_Sink().ops->PutString("Err\xC3\xA9");
    }
};

TEST_F(DisplayListTest, CommandLineSoftkeysAndMessageLineAreSentWhenChanged) {
    WIN_SetScreenColumns(8);
    WIN_SetDisplaySources(
        {nullptr, CommandLineSource::Message, CommandLineSource::Write, CommandLineSource::Softkeys});
    Pass();
    EXPECT_EQ(screen.commandLine, "B::Data.dump");
    EXPECT_EQ(screen.commandCursor, 5);
    EXPECT_EQ(screen.softkeyHeader, (Bytes{6, 2}));
    EXPECT_EQ(screen.softkeys[1], "Data");
    EXPECT_EQ(screen.softkeys[2], "Go");
    ASSERT_EQ(screen.message.size(), 8u);
    EXPECT_EQ(screen.message[0].cp, static_cast<std::uint32_t>('E'));
    EXPECT_EQ(screen.message[3].cp, 0xE9u) << "8-bit message line";
    EXPECT_EQ(screen.message[3].attribute & 0xFF, 0x85u);
    EXPECT_EQ(screen.message[5].attribute & 0xFF, 0x80u);

    EXPECT_EQ(Pass(), Bytes{}) << "nothing changed";
    CommandLineSource::line = "B::Go";
    CommandLineSource::cursor = 5;
    EXPECT_EQ(Pass(), (Bytes{0x00, '#', 0x15, 0x00, 5, 'B', ':', ':', 'G', 'o', 0x00, 0x0D}));
    cap.blocks.clear();
    EXPECT_EQ(WIN_BuildCommandLineList(0), 0);
    EXPECT_TRUE(cap.blocks.empty()) << "the partial pass sends nothing unchanged";
    CommandLineSource::line = "B::Data.dump   ";
}

TEST_F(DisplayListTest, RequestDuringThePassFollowsTheList) {
    WIN_SetScreenColumns(2);
    WIN_SetDisplaySources({nullptr, [] { WIN_SendNote("n"); }, nullptr, nullptr});
    Pass();
    ASSERT_EQ(cap.blocks.size(), 2u) << "the block was not taken twice";
    EXPECT_EQ(cap.blocks[0].back(), 0x0D);
    EXPECT_EQ(cap.blocks[1], (Bytes{0x00, '#', 'N', 'n', 0x00, 0x0D}));
}

TEST_F(DisplayListTest, ProgressBusyAndMessageBoxRequests) {
    WIN_SetProgress(50, "load");
    WIN_RefreshStatusLine(0);
    WIN_SetBusyState();
    ASSERT_EQ(cap.blocks.size(), 2u);
    EXPECT_EQ(cap.blocks[0], (Bytes{0x00, '#', '=', 50, 'l', 'o', 'a', 'd', 0x00, 0x0D}));
    EXPECT_EQ(cap.blocks[1], (Bytes{0x00, '#', 0x08, 2, 0x0D}));
    // The next display pass ends the progress and reports idle.
    EXPECT_EQ(Pass(), (Bytes{0x00, '#', '=', 0xFF, 0x00, 0x08, 0x00, 0x0D}));

    cap.blocks.clear();
    static int answered = -1;
    EXPECT_EQ(WIN_MessageBox("T", "x", 2, nullptr), 0);
    EXPECT_EQ(WIN_MessageBox("T", "x", 13, nullptr), 0);
    EXPECT_EQ(WIN_MessageBox("T", "x", 8, nullptr), 1);
    EXPECT_TRUE(cap.blocks.empty());
    EXPECT_EQ(WIN_MessageBox("Title", "Sure?", 6, [](int v) { answered = v; }), 0);
    ASSERT_EQ(cap.blocks.size(), 1u);
    EXPECT_EQ(cap.blocks[0],
              (Bytes{0x00, '#', 0x16, 6, 'S', 'u', 'r', 'e', '?', 0x00, 'T', 'i', 't', 'l', 'e', 0x00}));
    WIN_AnswerMessageBox(3);
    EXPECT_EQ(answered, 3);
}

TEST_F(DisplayListTest, WindowDefinitionLayout) {
    WinRecord w;
    w.windowNumber = 5;
    w.maximised = 1;
    w.iconNumber = 255;
    w.iconText = "[:dump]";
    w.creationFlags = 0x10000 | WIN_CREATE_WIDE_ATTRIBUTES | WIN_CREATE_MARKS | 0x100000;
    w.definitionWord = 0x150;
    w.cellWidth = 8;
    w.cellHeight = 16;
    w.contentWidth = 300;
    w.contentHeight = 12;
    w.fixedColumns = 2;
    w.fixedLines = 1;
    w.positionX = -4;
    w.positionY = 600;
    w.width = 80;
    w.height = 25;
    w.shownFixedColumns = 2;
    w.commandText = "Data.dump 0x1000";
    w.buttonCount = 3;
    w.clientWidth = 640;
    WIN_SendWindowDefinition(w, 0x0C, true);
    ASSERT_EQ(cap.blocks.size(), 1u);
    const Bytes expected =
        Concat({{0x00, '#', 0x1E, 5, 4, 255, '[', ':', 'd', 'u', 'm', 'p', ']', 0x00},
                {0x08, 0x00, 0x50, 0x00, 0x07, 0x0C, 8, 16, 0xFF, 0x2C, 0x01, 12, 2, 0},
                {0xFC, 0xFF, 0x58, 0x02, 80, 25, 2, 0},
                {'D', 'a', 't', 'a', '.', 'd', 'u', 'm', 'p', ' ', '0', 'x', '1', '0', '0', '0', 0x00, 3}});
    EXPECT_EQ(cap.blocks[0], expected);
    EXPECT_EQ(w.clientWidth, 0);
    EXPECT_EQ(w.definitionPending, 1);

    // A framed dialog adds its preferred size; bars only when the content exceeds the window.
    w.creationFlags = WIN_CREATE_DIALOG | 0x08 | WIN_CREATE_BARS_WHEN_NEEDED;
    w.iconNumber = 5;
    w.maximised = 0;
    w.preferredHeight = 9;
    w.preferredWidth = 300;
    w.headerText = "Dialog";
    cap.blocks.clear();
    WIN_SendWindowDefinition(w, 0, true);
    ASSERT_EQ(cap.blocks.size(), 1u);
    const Bytes dialog = Concat(
        {{0x00, '#', 0x1E, 5, 0, 5, 0x0E, 0x00, 0x50, 0x00, 0x01, 0x00, 8, 16, 0xFF, 0x2C, 0x01, 12, 2, 0},
         {0xFC, 0xFF, 0x58, 0x02, 80, 25, 2, 0, 9, 0x2C, 0x01},
         {'D', 'i', 'a', 'l', 'o', 'g', 0x00, 3}});
    EXPECT_EQ(cap.blocks[0], dialog);
}

TEST_F(DisplayListTest, SmallRequestLayouts) {
    WinRecord w;
    w.windowNumber = 7;
    struct Case {
        const char *name;
        void (*send)(WinRecord &);
        Bytes bytes;
    } const cases[] = {
        {"resize", [](WinRecord &r) { WIN_RequestResize(r, 300, 20); }, {'/', 7, 3, 0xFF, 0x2C, 0x01, 20}},
        {"window reply",
         [](WinRecord &r) { WIN_SendWindowReply(r, -2, 254, 1); },
         {'/', 7, 6, 0xFF, 0xFE, 0xFF, 254}},
        {"window title", [](WinRecord &r) { WIN_SendTitle(&r, "T"); }, {',', 7, 0x80, 'T', 0x00, 0x0D}},
        {"main title", [](WinRecord &) { WIN_SendTitle(nullptr, "M"); }, {'8', 'M', 0x00, 0x0D}},
        {"timer", [](WinRecord &r) { WIN_SendWindowFlag(r, 1, 330); }, {0x09, 7, 1, 0x4A, 0x01, 0x00, 0x00}},
        {"frame",
         [](WinRecord &) { WIN_SendFramePosition(10, 20, 300, 0, 0x40 | 0x10 | 1, 3); },
         {0x11, 0xFF, 0x2C, 0x01, 0x00, 10, 0, 20, 0, 0x51, 3, 0x0D}},
        {"drag", [](WinRecord &) { WIN_SendDrag(7, 1, "t"); }, {'3', 1, 7, 't', 0x00}},
        {"area cursor", [](WinRecord &r) { WIN_SendAreaCursor(r, 4, 5, 6); }, {'<', ')', 7, 1, 4, 5, 6, 0}},
        {"command-line state",
         [](WinRecord &) { WIN_SendCommandLineState(0x0E, "B::", "Go", 2); },
         {'$', 0x0E, 'G', 'o', 0x00, 2, 0}},
        {"prompt switch",
         [](WinRecord &) { WIN_SendCommandLineState(1, "B::", nullptr, 0); },
         {'$', 1, 'B', ':', ':', 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.blocks.clear();
        c.send(w);
        ASSERT_EQ(cap.blocks.size(), 1u);
        EXPECT_EQ(cap.blocks[0], Concat({{0x00, '#'}, c.bytes}));
    }
}

} // namespace
