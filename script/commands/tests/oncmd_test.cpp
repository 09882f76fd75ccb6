// The ON and GLOBALON commands: their checks, what they record and what removes a record.
#include "script/commands/oncmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/services.h"
#include "host/error.h"
#include "host/messages.h"
#include "hostcmd/services.h"
#include "script/events.h"
#include "script/loader.h"
#include "script/services.h"
#include "script/stack.h"
#include "win/message.h"

namespace {

class OnCommand : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        savedRoot_ = CBF_HostDevice()->rootTable;
        root_[0].next = CBF_TableRef(KEL_OnCommandTable());
        root_[1].next = CBF_TableRef(savedRoot_);
        CBF_HostDevice()->rootTable = root_;
    }
    void TearDown() override {
        CBF_HostDevice()->rootTable = savedRoot_;
        Reset();
    }
    static void Reset() {
        KEL_Reset();
        KEL_ResetEvents();
        CBF_Reset();
        COM_Reset();
        EMU_Reset();
        WIN_ResetMessages();
        HOST_MessagesReset();
    }
    // The error identifier the line raises, "" when it runs.
    static std::string ErrorOf(const std::string &line) {
        try {
            if (CBF_ExecuteCommandLine(line.c_str()) == 1)
                return "";
        } catch (const HostErrorUnwind &e) {
            return e.Id();
        }
        return CBF_GetLastError();
    }
    static std::uint32_t Action(const char *name) {
        const KelEventRecord *record = KEL_FindEvent(name, nullptr);
        return record ? record->action : 99;
    }
    CBF_entry *savedRoot_ = nullptr;
    CBF_entry root_[3] = {
        {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
};

struct RefusedCase {
    const char *line;
    const char *error; // a prefix of the identifier, compared without case
};

TEST_F(OnCommand, RefusedDeclarationsNameTheirErrorAndRecordNothing) {
    const RefusedCase cases[] = {
        {"ON CMD", "##KEL_MISSINGCMDNAME"},
        {"ON CMD my*cmd EXECute PRINT 1", "##KEL_INVALIDCMDNAME"},
        {"ON CMD mine EXECute", "##KEL_MISSINGCMDSTRING"},
        {"ON TIME 1s", "##KEL_MISSINGTIMEACTION"},
        {"ON TIME DO x.kph", "##KEL_MISSINGTIMEVAL"},
        {"ON ERROR GOTO", "##KEL_MISSINGLABELLINE"},
        {"ON ERROR GOSUB", "##KEL_MISSINGLABELLINE"},
        {"ON ERROR EXECute PRINT 1", "##cbf_"}, // EXECute only for user commands
        {"ON ALWAYS CONTinue", "##cbf_"},       // refused for ALWAYS
        {"ON NOSUCHEVENT GOSUB x", "##cbf_"},
        {"ON ERROR CONTinue extra", "##cbf_"},
    };
    for (const RefusedCase &c : cases) {
        const std::string error = ErrorOf(c.line);
        std::string lower = error.substr(0, std::strlen(c.error)), expected = c.error;
        for (char &ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char &ch : expected)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(lower, expected) << c.line << " gave \"" << error << "\"";
        EXPECT_EQ(KEL_GetBaseFrame()->events, nullptr) << c.line << " recorded an event";
        EXPECT_EQ(KEL_GetTimeDeadline(), 0u) << c.line;
    }
}

TEST_F(OnCommand, ActionsAreRecordedAndRemovedByNoActionOrInherit) {
    struct Step {
        const char *line;
        std::uint32_t action; // 99: no record
    };
    const Step steps[] = {
        {"ON ERROR CONTinue", KEL_EVENT_CONTINUE}, {"ON ERROR DEFault", KEL_EVENT_DEFAULT},
        {"ON ERROR , CONT", KEL_EVENT_CONTINUE},   {"ON ERROR", 99},
        {"ON STOP NOTHING", KEL_EVENT_DEFAULT},    {"ON STOP inherit", 99},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(ErrorOf(step.line), "") << step.line;
        const char *name = std::string(step.line).find("STOP") != std::string::npos ? "STOP" : "ERROR";
        EXPECT_EQ(Action(name), step.action) << step.line;
    }
}

TEST_F(OnCommand, TimeInstallsAOneShotTimerThatOnTimeAloneRemoves) {
    const std::uint32_t before = EMU_TimeNowMs();
    ASSERT_EQ(ErrorOf("GLOBALON TIME 1.5s DO tick.kph"), "");
    const KelEventRecord *record = KEL_FindEvent("TIME", nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->period, 1500u);
    EXPECT_EQ(record->action, KEL_EVENT_DO);
    EXPECT_STREQ(record->commandText, "tick.kph");
    EXPECT_GE(KEL_GetTimeDeadline() - before, 1500u);
    EXPECT_LE(KEL_GetTimeDeadline() - before, 1500u + (EMU_TimeNowMs() - before));

    EXPECT_EQ(ErrorOf("GLOBALON TIME"), "");
    EXPECT_FALSE(KEL_HasEvent("TIME"));
    EXPECT_EQ(KEL_GetTimeDeadline(), 0u);
}

TEST_F(OnCommand, UserCommandNamesAreUpperCasedAndLongOnesGetNoCommand) {
    ASSERT_EQ(ErrorOf("GLOBALON CMD my-cmd EXECute PRINT \"x\""), "");
    const KelEventRecord *record = KEL_FindEvent("CMD MY-CMD", nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->executeText, record->executeLength), "PRINT \"x\"");
    ASSERT_EQ(ErrorOf("GLOBALON COMMAND abcdefghijkl DEFault"), "");
    EXPECT_TRUE(KEL_HasEvent("CMD ABCDEFGHIJ"));
    EXPECT_EQ(CBF_LookupWordWith(KEL_CommandHookInclude(), "ABCDEFGHIJ", CBF_DELIM_END), nullptr);
    EXPECT_NE(CBF_LookupWordWith(KEL_CommandHookInclude(), "MY-CMD", CBF_DELIM_END), nullptr);
}

TEST_F(OnCommand, LongExecuteTextGetsABufferOfItsOwn) {
    const std::string text = "PRINT \"" + std::string(1500, 'x') + "\"";
    ASSERT_EQ(ErrorOf("GLOBALON CMD long EXECute " + text), "");
    const KelEventRecord *record = KEL_FindEvent("CMD LONG", nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->executeText, record->executeLength), text);
    EXPECT_GE(record->executeCapacity, text.size() + 1);
}

TEST_F(OnCommand, GotoWithoutTargetInAScriptTakesTheBlockBehindIt) {
    KEL_RunScriptString("ON ERROR GOSUB\n"
                        "(\n"
                        "  PRINT \"handler\"\n"
                        ")\n"
                        "PRINT \"skipped over the handler\"\n"
                        "NOSUCHCOMMAND\n"
                        "PRINT \"end\"\n"
                        "ENDDO\n",
                        "");
    for (int i = 0; i < 200 && KEL_IsRunning(); ++i) {
        try {
            KEL_Step();
        } catch (const HostErrorUnwind &) {
        }
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
        lines.emplace_back(AREA_Line(0, i));
    EXPECT_THAT(lines, ::testing::ElementsAre("skipped over the handler",
                                              "error occurred, id='..CBF_INVCOMM'", "handler", "end"));
}

TEST_F(OnCommand, OnInsideAScriptBelongsToItAndGoesWithIt) {
    KEL_RunScriptString("ON ERROR CONTinue\nGLOBALON STOP CONTinue\nENDDO\n", "");
    for (int i = 0; i < 20 && KEL_IsRunning(); ++i)
        KEL_Step();
    EXPECT_FALSE(KEL_HasEvent("ERROR"));
    EXPECT_TRUE(KEL_IsEventActive("STOP"));
}

} // namespace
