// The screen driver's reply to a file or directory chooser (event 0x620C with a name) reaching the
// chooser that waits for it, and going on to the file-name reply when none waits.
#include "win/input/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tests/cmd_fixture.h"
#include "emu/services.h"
#include "host/eventlist.h"
#include "win/displaylist.h"

namespace {

using Words = std::vector<std::uint16_t>;

std::vector<std::uint8_t> g_block(1 << 16);
std::uint8_t *OpenBlock() {
    return g_block.data();
}
void SendBlock(std::size_t) {}
void ReleaseBlock() {}

std::vector<std::string> g_names;
std::vector<std::pair<int, std::string>> g_fileNameReplies;

// The reply as a driver posts it: kind and text length in w1, w2 unused, the text from w3 on.
Words Reply(int kind, const std::string &text) {
    Words words = {0x620C, static_cast<std::uint16_t>((kind << 8) | text.size()), 0};
    for (std::size_t i = 0; i < text.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(text[i]) |
            (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0)));
    return words;
}

void Dispatch(const Words &words) {
    HOST_AppendEvents(words.data(), words.size());
    while (HOST_EventCount() > 0 && WIN_DispatchInputEvent()) {
    }
}

class ChooserReply : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        EMU_Reset();
        WIN_ResetDisplayList();
        static const WinDisplayBlockIo io{OpenBlock, SendBlock, ReleaseBlock, (1 << 16) - 2, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetInput();
        WinInputServices services = WIN_InputServices();
        services.hostReply = [](int kind, const std::uint16_t *words, int length) {
            std::string text(static_cast<std::size_t>(length), '\0');
            WIN_CopyEventText(text.data(), words + 1, static_cast<std::size_t>(length));
            text.resize(static_cast<std::size_t>(length));
            g_fileNameReplies.emplace_back(kind, text);
        };
        WIN_SetInputServices(services);
        g_names.clear();
        g_fileNameReplies.clear();
    }
    void TearDown() override {
        WIN_ResetInput();
        WIN_ResetDisplayList();
        WIN_SetDisplayBlockIo(nullptr);
        EMU_Reset();
        CmdFixture::TearDown();
    }
};

TEST_F(ChooserReply, NameReachesTheWaitingChooserOnce) {
    ASSERT_TRUE(WIN_FileDialog("*.c", 0, "Open File", WIN_CHOOSER_OPEN,
                               [](const char *name) { g_names.push_back(name); }));
    Dispatch(Reply(1, "/home/u/odd.c"));
    EXPECT_EQ(g_names, (std::vector<std::string>{"/home/u/odd.c"}));
    EXPECT_TRUE(g_fileNameReplies.empty());
    EXPECT_EQ(HOST_EventCount(), 0u);

    // A second name has no chooser waiting: it goes to the file-name reply.
    Dispatch(Reply(18, "even.c"));
    EXPECT_EQ(g_names.size(), 1u);
    EXPECT_EQ(g_fileNameReplies, (std::vector<std::pair<int, std::string>>{{18, "even.c"}}));

    // A cancelled directory chooser answers with an empty name.
    WIN_DirectoryDialog("/", "Directory",
                        [](const char *name) { g_names.push_back(std::string("dir:") + name); });
    Dispatch(Reply(8, ""));
    EXPECT_EQ(g_names.back(), "dir:");
}

TEST_F(ChooserReply, ValueRepliesStillAnswerMessageBoxesAndNotTheChooser) {
    static int boxAnswer = -1;
    ASSERT_TRUE(WIN_FileDialog("*.c", 0, "Open File", WIN_CHOOSER_SAVE,
                               [](const char *name) { g_names.push_back(name); }));
    WIN_MessageBox("t", "sure?", 6, [](int v) { boxAnswer = v; });
    Dispatch({0x620C, static_cast<std::uint16_t>((6 << 8) | 2), 0, 3});
    EXPECT_EQ(boxAnswer, 3);
    EXPECT_TRUE(g_names.empty());
    Dispatch(Reply(2, "x.bin"));
    EXPECT_EQ(g_names, (std::vector<std::string>{"x.bin"}));
}

} // namespace
