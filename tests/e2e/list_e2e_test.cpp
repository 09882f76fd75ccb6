// The List window in a real terminal on the simulator: code written with Data.Assemble is listed
// with its address, bytes and mnemonic, a breakpoint shows in the left column, and the page keys
// scroll the listing.
#include "tmux_session.h"

namespace {
using namespace qvx_e2e;

class ListWindowE2e : public TmuxQvxTest {
protected:
    // The pane line that shows the address, "" when none does.
    std::string RowOf(const std::string &address) {
        for (const std::string &l : Lines(Pane()))
            if (l.find(address + "\xE2\x94\x82") != std::string::npos)
                return l;
        return {};
    }
    // The first listing row on the screen (the line below the column titles).
    std::string FirstRow() {
        const auto lines = Lines(Pane());
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].find("addr/line") != std::string::npos)
                return lines[i + 1];
        return {};
    }
};

TEST_F(ListWindowE2e, AssembledCodeBreakpointsAndPaging) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("config.qvx", "HBX=SIMulator\n");
    StartQvx(120, 40);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 40 && lines[38].rfind("B::", 0) == 0; }))
        << Pane();
    for (const char *line : {"SYStem.CPU NiosII", "SYStem.Up", "Data.Assemble P:0x1000 movi r5,0",
                             "Data.Assemble , addi r5,r5,3", "Data.Assemble , beq r6,r0,0x1004",
                             "Data.Assemble , break", "List.Asm P:0x1000"})
        Run(line);
    ASSERT_TRUE(WaitFor([](auto &lines) {
        for (const std::string &l : lines)
            if (l.find("breakpoint     addr/line") != std::string::npos &&
                l.find("code      label     mnemonic") != std::string::npos)
                return true;
        return false;
    })) << Pane();
    EXPECT_NE(RowOf("P:00001000").find("01400004            movi      r5,0x0"), std::string::npos) << Pane();
    EXPECT_NE(RowOf("P:00001008").find("303FFE26            beq       r6,r0,0x1004"), std::string::npos)
        << Pane();
    EXPECT_NE(RowOf("P:0000100C").find("break"), std::string::npos) << Pane();
    // The window's toolbar: the run-control buttons.
    bool bar = false;
    for (const std::string &l : Lines(Pane()))
        bar = bar || l.find("[Step] [Over] [Diverge] [Return] [Up] [Go] [Break] [Mode] [Frame]") !=
                         std::string::npos;
    EXPECT_TRUE(bar) << Pane();

    Run("Break.Set P:0x1008");
    EXPECT_TRUE(WaitFor([this](auto &) {
        return RowOf("P:00001008").rfind("         P    P:00001008", 0) == 0;
    })) << Pane();
    EXPECT_EQ(RowOf("P:00001004").rfind("              P:00001004", 0), 0u) << Pane();

    Keys({"PageDown"});
    EXPECT_TRUE(WaitFor([this](auto &) {
        const std::string first = FirstRow();
        return !first.empty() && first.find("P:00001000") == std::string::npos;
    })) << Pane();
    Keys({"PageUp"});
    EXPECT_TRUE(WaitFor([this](auto &) { return FirstRow().find("P:00001000") != std::string::npos; }))
        << Pane();

    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        for (const std::string &l : lines)
            if (l.find("QVX-EXIT=0") != std::string::npos)
                return true;
        return false;
    })) << Pane();
}

} // namespace
