#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emu/config/backendcfg.h"
#include "emu/config/options.h"
#include "emu/config/sysstate.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/message.h"

namespace {

class BackendConfigTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        link_ = &ScriptedLink::Install();
        link_->responder = [](EmuMessage *message, int) {
            message->bytes[12] = 1;
            return 144;
        };
    }
    static void UseBackEnd(std::uint32_t flags) {
        EMU_SetInterfaceMode(flags);
        EMU_SetTransport(ScriptedLink::Transport);
        SYS_PublishOptionSettings();
        SYS_UpdateBackendConfigKeywords();
    }
    static QvxCommandResult Run(const std::string &line) { return QVX_RunCommand(line); }
    // The payload of the last options message the back end received.
    const ScriptedRequest *LastOptions() const {
        for (auto it = link_->requests.rbegin(); it != link_->requests.rend(); ++it)
            if (it->Code() == 8)
                return &*it;
        return nullptr;
    }
    ScriptedLink *link_ = nullptr;
};

TEST_F(BackendConfigTest, GdbOptionsReachTheBackEnd) {
    UseBackEnd(EMU_IF_GDB);
    struct {
        const char *line;
        std::uint8_t options, inferior;
    } cases[] = {
        {"SYStem.GDBconfig.EXTENDED ON", 2 | 4, 0},
        {"SYStem.GDBconfig GDBSERVER OFF", 4, 0},
        // NONSTOP ON also turns the server mode on.
        {"SYStem.GDBconfig.NONSTOP ON", 1 | 4 | 8, 0},
        {"SYStem.GDBconfig.INFERIORID 31.", 1 | 4 | 8, 31},
        // Without a value INFERIORID changes nothing.
        {"SYStem.GDBconfig.INFERIORID", 1 | 4 | 8, 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        link_->requests.clear();
        ASSERT_EQ(Run(c.line).error, "");
        const ScriptedRequest *options = LastOptions();
        ASSERT_NE(options, nullptr);
        ASSERT_GE(options->payload.size(), 2u);
        EXPECT_EQ(options->payload[0], c.options);
        EXPECT_EQ(options->payload[1], c.inferior);
    }
    EXPECT_EQ(SYS_GdbConfig().server, 1);
    EXPECT_EQ(Run("SYStem.GDBconfig.INFERIORID 32.").error, "##cbf_valtoolarge");
    EXPECT_EQ(Run("SYStem.GDBconfig.INFERIORID -1").error, "##cbf_valtoosmall");
    EXPECT_EQ(SYS_GdbConfig().inferior, 31);
    EXPECT_EQ(Run("SYStem.GDBconfig.GDBSERVER MAYBE").error, "##cbf_onlyonoffauto");

    ASSERT_EQ(Run("SYStem.GDBconfig.BREAKSOFT ON").error, "");
    EXPECT_EQ(SYS_State().backendHooks.gdbBreakSoft, 1);
}

TEST_F(BackendConfigTest, MonitorCommandGoesToTheServer) {
    UseBackEnd(EMU_IF_GDB);
    link_->requests.clear();
    ASSERT_EQ(Run("SYStem.GDBconfig.MONITOR \"reset halt\"").error, "");
    ASSERT_EQ(link_->requests.size(), 1u);
    const ScriptedRequest &r = link_->requests[0];
    EXPECT_EQ(r.Code(), 34);
    EXPECT_EQ(r.SubCode(), 248);
    EXPECT_EQ(r.totalLength, 146 + 10);
    ASSERT_GE(r.payload.size(), 12u);
    EXPECT_EQ(r.payload[0], 19);
    EXPECT_EQ(r.payload[1], 10);
    EXPECT_EQ(std::string(r.payload.begin() + 2, r.payload.begin() + 12), "reset halt");

    // A failing server is reported as the device error.
    link_->responder = [](EmuMessage *message, int) {
        message->bytes[12] = 56;
        return 144;
    };
    WIN_MessageState().text[0] = 0;
    Run("SYStem.GDBconfig.MONITOR \"bad\"");
    EXPECT_STRNE(WIN_MessageState().text, "");
}

TEST_F(BackendConfigTest, GdbGroupOnlyOnTheGdbBackEnd) {
    UseBackEnd(EMU_IF_SIMULATOR);
    EXPECT_NE(Run("SYStem.GDBconfig.NONSTOP ON").error, "");
    EXPECT_FALSE(SYS_GdbConfig().nonStop);
    // The TCF agent's options are kept wherever.
    ASSERT_EQ(Run("SYStem.TCFconfig.TASKCONTEXT ON").error, "");
    ASSERT_EQ(Run("SYStem.TCFconfig EXTENDED ON").error, "");
    EXPECT_TRUE(TCF_Options().taskContext);
    EXPECT_TRUE(TCF_Options().extended);
}

} // namespace
