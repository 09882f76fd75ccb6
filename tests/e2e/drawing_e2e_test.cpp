// What the terminal driver draws besides text: the colours of the message line, graphic cells of
// chart windows, and the toolbar. Faults here show only on the screen, so each case reads the pane
// back, with its colours where they carry the meaning.
#include "tmux_session.h"

namespace qvx_e2e {
namespace {

struct StyledRow {
    std::u32string text;
    std::vector<std::string> looks;
};

// The look in force after SGR parameters, as a text: bold, underline, reverse, colours.
struct Look {
    bool bold = false, underline = false, reverse = false;
    std::string foreground, background;

    void Apply(const std::string &params) {
        std::vector<std::string> p;
        std::size_t at = 0;
        for (std::size_t next; (next = params.find(';', at)) != std::string::npos; at = next + 1)
            p.push_back(params.substr(at, next - at));
        p.push_back(params.substr(at));
        for (std::size_t i = 0; i < p.size(); ++i) {
            const int n = p[i].empty() ? 0 : std::stoi(p[i]);
            if (n == 0)
                *this = Look{};
            else if (n == 1)
                bold = true;
            else if (n == 22)
                bold = false;
            else if (n == 4)
                underline = true;
            else if (n == 7)
                reverse = true;
            else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == "5")
                (n == 38 ? foreground : background) = "5;" + p[i += 2];
            else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
                foreground = p[i];
            else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107))
                background = p[i];
            else if (n == 39)
                foreground.clear();
            else if (n == 49)
                background.clear();
        }
    }
    std::string Text() const {
        return std::string(bold ? "b" : "") + (underline ? "u" : "") + (reverse ? "r" : "") + "/" +
               foreground + "/" + background;
    }
};

// One visible row with the look of each character ("//" for the terminal's own look).
StyledRow ParseStyledRow(const std::string &line) {
    StyledRow row;
    Look look;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
            const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
            if (end == std::string::npos)
                break;
            if (line[end] == 'm')
                look.Apply(line.substr(i + 2, end - i - 2));
            i = end + 1;
            continue;
        }
        // Decode one UTF-8 character.
        const unsigned char lead = static_cast<unsigned char>(line[i]);
        const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t cp = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : more == 1 ? lead & 0x1F : lead;
        for (int k = 1; k <= more && i + k < line.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        row.text += cp;
        row.looks.push_back(look.Text());
        i += static_cast<std::size_t>(more) + 1;
    }
    return row;
}

class DrawingTest : public TmuxQvxTest {
protected:
    // One row alone: tmux then writes its looks from the terminal's own on.
    StyledRow StyledLine(int row) {
        const std::string n = std::to_string(row);
        return ParseStyledRow(Tmux({"capture-pane", "-p", "-e", "-t", "qvx", "-S", n, "-E", n}));
    }
    bool PromptShown(int row) {
        return WaitFor([row](auto &lines) {
            return static_cast<int>(lines.size()) > row &&
                   lines[static_cast<std::size_t>(row)].rfind("B::", 0) == 0;
        });
    }
};

// One byte per character, so that positions in the text are columns ('?' for anything not ASCII).
std::string Columns(const std::u32string &text) {
    std::string out;
    for (char32_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The message line after Tab: the typed word stands out of the candidates, and the digit groups of
// a typed number alternate, so that a long number can be read.
TEST_F(DrawingTest, CompletionCandidatesAndDigitGroupsKeepTheirColours) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    StartQvx(100, 30);
    ASSERT_TRUE(PromptShown(28)) << Pane();

    Type("PRINT 123456789");
    Keys({"Tab"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines[27].rfind("123456789", 0) == 0; })) << Pane();
    StyledRow message = StyledLine(27);
    ASSERT_GE(message.looks.size(), 9u) << Pane();
    // Groups of four from the right: 1 | 2345 | 6789.
    for (std::size_t i : {1u, 2u, 3u, 4u})
        EXPECT_EQ(message.looks[i], message.looks[1]) << i;
    EXPECT_NE(message.looks[0], message.looks[1]);
    EXPECT_EQ(message.looks[0], message.looks[5]);
    EXPECT_EQ(message.looks[0], message.looks[8]);
    EXPECT_NE(message.looks[0], Look{}.Text()) << "the typed number is drawn like plain text";

    Keys({"C-u"});
    Type("AREA.C");
    Keys({"Tab"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines[27].find("CLEAR  Create  CLOSE") == 0; })) << Pane();
    message = StyledLine(27);
    // The typed word is the last one on the line.
    const std::string text = Columns(message.text);
    const std::size_t typed = text.find_last_not_of(" \n");
    ASSERT_NE(typed, std::string::npos) << text;
    EXPECT_NE(message.looks[typed], message.looks[0]) << "the typed word looks like a candidate";
    EXPECT_EQ(message.looks[0], message.looks[7]) << "candidates differ from each other";
}

// The profile window's chart is made of graphic cells: they show as blocks and blanks, never as the
// bytes that carry their pixels.
TEST_F(DrawingTest, ProfileChartShowsBlocksNotPixelBytes) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("busy.kph", "LOCAL &i\n&i=0\nWHILE &i<3000.\n(\n  &i=&i+1\n)\nENDDO\n");
    StartQvx(100, 30);
    ASSERT_TRUE(PromptShown(28)) << Pane();
    Run("IFCONFIG.PROfile KELPHORNLINES");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "PROfile"); })) << Pane();
    for (int i = 0; i < 3; ++i)
        Run("DO busy.kph");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "\u2588") || Contains(lines, "\u2584") || Contains(lines, "\u2580");
    })) << Pane();
    for (const std::string &l : Lines(Pane()))
        EXPECT_EQ(l.find("AAAA"), std::string::npos) << Pane();
}

// The toolbar of the menu file is a row of labelled buttons, and its items are chosen from the
// keyboard through the menu bar's Tools entry.
TEST_F(DrawingTest, ToolbarIsARowOfButtonsChosenByKeyboard) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("qvx.men", "TOOLBAR\n(\n  TOOLITEM \"Say hello\" \"[:info]\" \"PRINT 7001\"\n"
                     "  SEPARATOR\n  TOOLITEM \"Clear\" \"[:clear]\" \"AREA.CLEAR\"\n)\n");
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return lines.size() == 30 && lines[1].rfind("[Say hello] \u2502 [Clear]", 0) == 0 &&
               lines[28].rfind("B::", 0) == 0;
    })) << Pane();
    EXPECT_TRUE(Contains({Lines(Pane())[0]}, "Tools")) << Pane();
    Keys({"M-t"});
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, " Say hello") && Contains(lines, " Clear");
    })) << Pane();
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return lines[27].rfind("0x7001", 0) == 0; })) << Pane();
}

// The icon editor's palette: each letter stands beside its colour box, and a press on the box
// makes its code the button's pen.
TEST_F(DrawingTest, IconEditorPaletteLettersStandBesideTheirBoxes) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("a.men", "MENU\n(\n  ITEM \"[3R,,2G]Run\" \"Go\"\n)\n");
    StartQvx(120, 50);
    ASSERT_TRUE(PromptShown(48)) << Pane();
    Run("BITMAPEDIT a.men");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "Mousebutton"); })) << Pane();
    // The first palette line holds the letters r, R and W, each two columns right of its box.
    int row = -1;
    std::size_t letter = std::string::npos;
    for (int i = 0; i < 48 && row < 0; ++i) {
        const std::string text = Columns(StyledLine(i).text);
        const std::size_t at = text.find("r???R???W");
        if (at != std::string::npos && at >= 3) {
            row = i;
            letter = at;
        }
    }
    ASSERT_GE(row, 0) << Pane();
    const StyledRow first = StyledLine(row), second = StyledLine(row + 1);
    ASSERT_EQ(Columns(second.text).substr(letter, 1), "g") << Pane();
    // Red beside r, green beside g: two colours, neither the canvas around them.
    const std::string red = first.looks[letter - 2], green = second.looks[letter - 2];
    EXPECT_EQ(first.looks[letter - 1], red);
    EXPECT_NE(red, green);
    EXPECT_NE(red, first.looks[letter - 3]);
    EXPECT_NE(green, second.looks[letter - 3]);

    // The press alone (the release would make it a click the terminal reports late).
    const auto press = [&](std::size_t column, int line, bool down) {
        std::string event = "\033[M";
        event += static_cast<char>(down ? 32 : 35);
        event += static_cast<char>(33 + column);
        event += static_cast<char>(33 + line);
        Type(event);
    };
    press(letter - 2, row + 1, true);
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "Lft g"); })) << Pane();
    press(letter - 2, row + 1, false);
}

} // namespace
} // namespace qvx_e2e
