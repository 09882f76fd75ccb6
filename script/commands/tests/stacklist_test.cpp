// The script stack listing of the macro window: the frame lines, macros, events and file channels
// as the window's body shows them.
#include "script/stacklist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/commands/channels.h"
#include "script/commands/debugcmds.h"
#include "script/commands/tests/mac_fixture.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

class StackListing : public MacFixture {
protected:
    void SetUp() override {
        MacFixture::SetUp();
        WIN_ResetWindowList();
        WIN_ResetSink();
        WIN_SetScreenSize(200, 80);
        KEL_ResetDebugCommands();
    }
    void TearDown() override {
        KEL_CloseAllChannels();
        WIN_ResetWindowList();
        WIN_ResetSink();
        MacFixture::TearDown();
    }
    // The body as text: glyph 10 (indentation) as '|', glyph 9 (end of a frame) as '\', the
    // directory of the test's files as "$DIR", trailing blanks dropped.
    std::vector<std::string> Listing(int lines = 60, int *result = nullptr) {
        WinRecord *w = WIN_Create(0x80008, 0, 1, 0, 0, nullptr);
        w->requestedColumns = 150;
        w->requestedLines = lines;
        w->callbacks.update = KEL_ListStack;
        WIN_Show();
        WIN_SetCurrentWindow(w);
        const int r = KEL_ListStack(w);
        if (result)
            *result = r;
        std::vector<std::string> text;
        for (int row = w->fixedLines; row < w->bufferHeight && row - w->fixedLines < w->dataLines; ++row) {
            std::string line;
            for (int column = w->fixedColumns; column < w->bufferWidth; ++column) {
                const std::uint32_t code = w->cells[row * w->bufferWidth + column].code;
                line += code == KEL_LIST_GLYPH_INDENT  ? '|'
                        : code == KEL_LIST_GLYPH_CLOSE ? '\\'
                        : code >= 32 && code < 127     ? static_cast<char>(code)
                                                       : ' ';
            }
            const std::string dir = dir_.string();
            for (std::size_t at = line.find(dir); at != std::string::npos; at = line.find(dir))
                line.replace(at, dir.size(), "$DIR");
            line.erase(line.find_last_not_of(' ') + 1);
            text.push_back(line);
        }
        while (!text.empty() && text.back().empty())
            text.pop_back();
        contentHeight_ = w->contentHeight;
        WIN_Close(w);
        return text;
    }
    int contentHeight_ = 0;
};

TEST_F(StackListing, CommandLevelShowsGlobalsGlobalEventsAndOpenFiles) {
    ASSERT_EQ(CBF_ExecuteCommandLine("GLOBAL &g"), 1);
    ASSERT_EQ(CBF_ExecuteCommandLine("&g=\"G\""), 1);
    ASSERT_EQ(CBF_ExecuteCommandLine("GLOBALON ERROR CONTinue"), 1);
    const std::string file = (dir_ / "out.txt").string();
    ASSERT_EQ(CBF_ExecuteCommandLine(("OPEN #3 \"" + file + "\" /Create").c_str()), 1);
    EXPECT_EQ(Listing(), (std::vector<std::string>{
                             "",
                             "&g = G",
                             "GLOBALON ERROR CONTinue",
                             "\\",
                             "FILE #3 \"$DIR/out.txt\"",
                         }));
}

TEST_F(StackListing, FramesOfANestedScriptFromTheTopDown) {
    ASSERT_EQ(Run("LOCAL &l\n"               // 1
                  "&l=\"L\"\n"               // 2
                  "ON ERROR GOSUB handler\n" // 3
                  "GOSUB sub \"arg one\"\n"  // 4
                  "ENDDO\n"                  // 5
                  "sub:\n"                   // 6
                  "  RePeaT 3.\n"            // 7
                  "  (\n"                    // 8
                  "    PRIVATE &p\n"         // 9
                  "    STOP\n"               // 10
                  "  )\n"                    // 11
                  "  RETURN\n"               // 12
                  "handler:\n"               // 13
                  "  RETURN\n"),             // 14
              "");
    ASSERT_EQ(StackDepth(), 4);
    EXPECT_EQ(Listing(), (std::vector<std::string>{
                             "||||block from line 8 to 11",
                             "||||PRIVATE &p =",
                             "||||\\",
                             "|||RePeaT at line 7, 3 iterations remaining",
                             "|||\\",
                             "||GOSUB $DIR/t.kph \"arg one\" from line 4",
                             "||\\",
                             "|DO $DIR/t.kph",
                             "|&l = L",
                             "|ON ERROR GOSUB $DIR/t.kph 13.",
                             "|\\",
                             "",
                             "\\",
                         }));
}

TEST_F(StackListing, EndlessRepeatShowsNoCountAndEncryptedFramesHideThemselvesAndBelow) {
    ASSERT_EQ(Run("PRINT \"x\"\nRePeaT\n(\n  STOP\n)\n"), "");
    ASSERT_EQ(StackDepth(), 3);
    std::vector<std::string> lines = Listing();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "||RePeaT at line 2");
    // The script frame is encrypted: only the frames above it remain.
    KEL_GetBaseFrame()[1].encrypted = 1;
    EXPECT_EQ(Listing(), (std::vector<std::string>{
                             "|||block from line 3 to 5",
                             "|||\\",
                             "||RePeaT at line 2",
                             "||\\",
                         }));
}

TEST_F(StackListing, ResultTellsWhetherLinesRemainBelowTheBody) {
    ASSERT_EQ(Run("LOCAL &a &b &c &d &e &f &g &h\nSTOP\n"), "");
    int result = 0;
    Listing(4, &result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(contentHeight_, 12); // script line, 8 macros, its end line, base line, its end line
    Listing(40, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(StackListing, PickModeFindsTheMacroUnderThePointer) {
    ASSERT_EQ(Run("LOCAL &first\nLOCAL &second\nSTOP\n"), "");
    KelStackPick &pick = KEL_StackPick();
    pick.active = true;
    pick.line = 1; // newest first: &second, then &first
    pick.column = 3;
    Listing();
    EXPECT_EQ(pick.result, 1);
    EXPECT_EQ(pick.name, "&second");
    EXPECT_EQ(pick.firstColumn, 1);
    pick.column = 0; // on the indentation
    Listing();
    EXPECT_EQ(pick.result, 0);
    pick.active = false;
}

} // namespace
