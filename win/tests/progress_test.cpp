// The start-up texts ("Executing startup script...") as progress of the status line: shown at
// once, and ended by the next nested command or display pass, so that a screen driver showing the
// status line does not show them for good.
#include "win/passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "win/displaylist.h"
#include "win/window.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes g_buffer(1 << 16);
std::vector<Bytes> g_blocks;

std::uint8_t *Open() {
    return g_buffer.data();
}
void Send(std::size_t length) {
    g_blocks.emplace_back(g_buffer.begin() + 2, g_buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void Release() {}

class StatusProgress : public ::testing::Test {
protected:
    void SetUp() override {
        static const WinDisplayBlockIo io{Open, Send, Release, (1 << 16) - 2, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetDisplayList();
        WIN_ResetWindowList();
        WIN_EncodeDisplayPass(); // the idle state goes out first
        g_blocks.clear();
    }
    void TearDown() override {
        WIN_ResetDisplayList();
        WIN_SetDisplayBlockIo(nullptr);
        WIN_ResetWindowList();
    }
};

const Bytes kShown{0x00, '#', '=', 0, 'R', 'u', 'n', '.', '.', '.', 0x00, 0x0D};
const Bytes kBusy{0x00, '#', 0x08, 2, 0x0D};
const Bytes kOff{0x00, '#', '=', 0xFF, 0x00, 0x0D};

TEST_F(StatusProgress, ShownAtOnceAndEndedByTheNextNestedCommand) {
    WIN_ShowProgress(0, "Run...");
    EXPECT_EQ(g_blocks, (std::vector<Bytes>{kBusy, kShown}));

    g_blocks.clear();
    WIN_ClearProgress();
    EXPECT_EQ(g_blocks, std::vector<Bytes>{kOff});
    g_blocks.clear();
    WIN_ClearProgress();
    EXPECT_TRUE(g_blocks.empty()) << "only a progress that was shown is switched off";
}

TEST_F(StatusProgress, EndedByTheNextDisplayPass) {
    WIN_ShowProgress(0, "Run...");
    g_blocks.clear();
    WIN_EncodeDisplayPass();
    ASSERT_FALSE(g_blocks.empty());
    const Bytes &pass = g_blocks.front();
    const Bytes off{'=', 0xFF, 0x00};
    EXPECT_NE(std::search(pass.begin(), pass.end(), off.begin(), off.end()), pass.end());
}

} // namespace
