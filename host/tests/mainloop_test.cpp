#include "host/mainloop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cmd/execute.h"
#include "emu/services.h"
#include "host/cmdline.h"
#include "host/config.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/eventlist.h"
#include "host/messages.h"
#include "host/osdriver.h"
#include "host/screenlink.h"
#include "host/startup.h"
#include "hostcmd/services.h"
#include "remote/services.h"
#include "script/services.h"
#include "testing/fixture.h"
#include "win/message.h"
#include "win/passes.h"

namespace fs = std::filesystem;

namespace {
using ::testing::ElementsAre;

std::vector<std::uint16_t> LineEvent(const std::string &text) {
    std::vector<std::uint16_t> words = {WIN_EVENT_COMMAND_LINE, static_cast<std::uint16_t>(text.size()),
                                        static_cast<std::uint16_t>(text.size()), WIN_LINE_KIND_ENTER};
    for (std::size_t i = 0; i < text.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(text[i]) |
            (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0)));
    return words;
}

void Queue(const std::vector<std::uint16_t> &words) {
    HOST_AppendEvents(words.data(), words.size());
}
void QueueClose() {
    Queue({WIN_EVENT_MAIN_WINDOW_CLOSED});
}

std::vector<std::string> AreaLines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
        lines.emplace_back(AREA_Line(0, i));
    return lines;
}

// A screen driver that never blocks: waits return at once.
extern "C" int NoWait(int) {
    return 0;
}

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        table_.slot[SCR_Version] = HOST_SCREEN_INTERFACE_VERSION;
        table_.slot[SCR_Wait] = reinterpret_cast<HostWord>(&NoWait);
        HOST_SetScreenDriverTable(&table_);
        tempDir_ =
            fs::temp_directory_path() / ("qvx-mainloop-" + std::to_string(std::random_device{}()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(tempDir_);
        std::snprintf(HOST_GetDirectories().tempDir, sizeof HOST_GetDirectories().tempDir, "%s/",
                      tempDir_.c_str());
    }
    void TearDown() override {
        ResetAll();
        HOST_SetScreenDriverTable(nullptr);
        fs::remove_all(tempDir_);
    }
    static void ResetAll() { QVX_TestResetAll(); }
    std::string LastLogLine() {
        std::ifstream in(COM_AutostartLogName());
        std::string line, last;
        while (std::getline(in, line))
            last = line;
        return last;
    }

    HostScreenDriverTable table_{};
    fs::path tempDir_;
};

TEST_F(MainLoop, LinesTypedDuringStartUpRunInOrderOnceTheLoopRunsAndTheCloseComesLast) {
    Queue(LineEvent("PRINT \"a\""));
    Queue(LineEvent("PRINT \"b\""));
    QueueClose();
    HOST_SystemMain();
    // The tests run without help.qvx: the start says so once and goes on.
    EXPECT_THAT(AreaLines(), ElementsAre("Online manual (help.qvx) fails to load", "a", "b"));
    EXPECT_EQ(COM_GetExitState(), 10);
    EXPECT_EQ(COM_GetExitCode(), 0);
    EXPECT_EQ(HOST_GetStartupFlags(), HOST_FLAG_SYSTEM_STARTED | HOST_FLAG_MAIN_LOOP);
}

TEST_F(MainLoop, ErrorInsideATurnIsRecoveredAndAnswersTheRemoteClient) {
    RCL_SetCurrentClient(3);
    // A failing script line unwinds to the main loop (a failing command line does not: the
    // command framework traps its own errors).
    KEL_RunPrivateBlock("BOGUS", "");
    Queue(LineEvent("PRINT \"after\""));
    QueueClose();
    HOST_SystemMain();
    EXPECT_THAT(AreaLines(), ElementsAre("Online manual (help.qvx) fails to load",
                                         "error occurred, id='..CBF_INVCOMM'", "after"));
    ASSERT_EQ(RCL_SentReplies().size(), 1u);
    const RclReply &reply = RCL_SentReplies()[0];
    EXPECT_EQ(reply.client, 3);
    EXPECT_EQ(reply.status, 0xFFu);
    const std::string text = "error occurred, id='..CBF_INVCOMM'";
    std::vector<std::uint8_t> payload(8 + text.size());
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    std::memcpy(payload.data() + 4, &length, 4);
    std::memcpy(payload.data() + 8, text.data(), text.size());
    EXPECT_EQ(reply.payload, payload);
}

struct Modules {
    static inline std::vector<std::string> calls;
    static void First(int call) { calls.push_back("first:" + std::to_string(call)); }
    static void Second(int call) { calls.push_back("second:" + std::to_string(call)); }
};

TEST_F(MainLoop, FeatureModulesAreCalledInListOrderAtInitialisationUpAndDown) {
    Modules::calls.clear();
    SYS_RegisterModule("first", &Modules::First);
    SYS_RegisterModule("second", &Modules::Second);
    QueueClose();
    EXPECT_EQ(HOST_Run(), 0);
    EXPECT_THAT(Modules::calls,
                ElementsAre("first:0", "second:0", "first:1", "second:1", "first:2", "second:2"));
}

struct FailingModule {
    static void Init(int call) {
        if (call == SYS_MODULE_INIT)
            HOST_Unwind("#test_initfailed");
    }
};

TEST_F(MainLoop, StartUpProblemsAreShownAndSuppressTheAutostartButTheLoopStillRuns) {
    struct Case {
        const char *name;
        bool failingModule;
        const char *tempDir;
        const char *shown;
        std::uint32_t startupFlags;
    } cases[] = {
        {"error during start-up", true, nullptr, "CRITICAL SYSTEM ERROR (check AREA window)",
         HOST_FLAG_STARTUP_FAILED | HOST_FLAG_MAIN_LOOP},
        {"temporary directory missing", false, "/nonexistent-qvx-dir/",
         "QVXTMP directory '/nonexistent-qvx-dir/' not accessible",
         HOST_FLAG_SYSTEM_STARTED | HOST_FLAG_MAIN_LOOP},
    };
    for (const auto &c : cases) {
        ResetAll();
        if (c.failingModule)
            SYS_RegisterModule("failing", &FailingModule::Init);
        const std::string tempDir = c.tempDir ? c.tempDir : tempDir_.string() + "/";
        std::snprintf(HOST_GetDirectories().tempDir, sizeof HOST_GetDirectories().tempDir, "%s",
                      tempDir.c_str());
        QueueClose();
        HOST_SystemMain();
        EXPECT_THAT(AreaLines(), ::testing::Contains(c.shown)) << c.name;
        EXPECT_EQ(HOST_GetStartupFlags(), c.startupFlags) << c.name;
        EXPECT_EQ(HOST_GetAutostartFlags(), HOST_AUTOSTART_FATAL) << c.name;
        EXPECT_EQ(COM_GetExitState(), 10) << c.name;
    }
}

TEST_F(MainLoop, DrainingPutsCommandLinesAsideDropsMenuEventsAndDispatchesTheRest) {
    const std::vector<std::uint16_t> line = LineEvent("PRINT \"later\"");
    Queue(line);
    Queue({0x4200, WIN_EVENT_QUEUE_OVERFLOW});
    HOST_DrainInputQueue();
    EXPECT_EQ(HOST_EventCount(), 0u);
    EXPECT_EQ(WIN_DeferredInputCount(), line.size());
    EXPECT_STREQ(WIN_MessageState().text, "#win_queueover");
}

TEST_F(MainLoop, PostedLineStopsTheRunningScriptAndASecondLineMustWait) {
    KEL_RunPrivateBlock("PRINT \"s1\"\nPRINT \"s2\"", "");
    ASSERT_EQ(HOST_PostCommandLine("PRINT \"posted\""), 0);
    EXPECT_EQ(HOST_PostCommandLine("PRINT \"second\""), -1);
    HOST_MainLoopTurn();
    // The run loop runs the whole script inside the turn; the posted line comes after it.
    EXPECT_THAT(AreaLines(), ElementsAre("s1", "s2", "posted"));
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_EQ(HOST_PostCommandLine("PRINT \"second\""), 0);
    EXPECT_EQ(HOST_PostCommandLine(std::string(WIN_COMMAND_LINE_SIZE, 'x').c_str()), -1);
}

TEST_F(MainLoop, CallbacksPostedFromAnotherThreadRunOnceInOrder) {
    static std::vector<int> ran;
    ran.clear();
    constexpr int kCount = 500;
    static int values[kCount];
    std::thread poster([] {
        for (int i = 0; i < kCount; ++i) {
            values[i] = i;
            EXPECT_EQ(HOST_PostCallback([](void *v) { ran.push_back(*static_cast<int *>(v)); }, &values[i]),
                      0);
        }
    });
    for (int turns = 0; turns < 10000 && ran.size() < kCount; ++turns)
        HOST_MainLoopTurn();
    poster.join();
    HOST_MainLoopTurn();
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(ran[i], i);
}

TEST_F(MainLoop, DispatchReportsOverflowAndIllegalKeysAndBreakStopsTheScript) {
    struct Case {
        std::uint16_t event;
        const char *message;
    } cases[] = {{0x2000, "#win_queueover"}, {0x0041, "#win_illegalchar"}, {0x6300, "#win_illegalchar"}};
    for (const auto &c : cases) {
        WIN_ResetMessages();
        Queue({c.event});
        HOST_DispatchInputEvent();
        EXPECT_EQ(HOST_EventCount(), 0u);
        EXPECT_STREQ(WIN_MessageState().text, c.message) << std::hex << c.event;
    }
    EXPECT_EQ(WIN_LastIllegalKey(), 0x6300);

    KEL_RunPrivateBlock("PRINT \"x\"", "");
    Queue({WIN_EVENT_BREAK});
    HOST_DispatchInputEvent();
    EXPECT_FALSE(KEL_IsRunning());
}

TEST_F(MainLoop, StartupParametersAreQuotedByMode) {
    struct Case {
        int mode;
        std::vector<const char *> parameters;
        std::string expected;
    } cases[] = {
        {0, {"a", "b c", "", "\"q r\"", "x\"y"}, "a \"b c\" \"\" \"q r\" x\"y"},
        {1, {"a", "\"b\""}, "\"a\" \"b\""},
        {2, {"a", "x\"y", ""}, "\"a\" \"x\"\"y\" \"\""},
        {0, {}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            HOST_BuildStartupParameters(c.parameters.data(), static_cast<int>(c.parameters.size()), c.mode),
            c.expected);
    std::string longWord(5000, 'x');
    const char *longParameter[] = {longWord.c_str()};
    EXPECT_EQ(HOST_BuildStartupParameters(longParameter, 1, 0).size(), 4199u);
}

TEST_F(MainLoop, SuppressedAutostartLogsTheReasonAndShowsTheArea) {
    const char *option[] = {"logautostart"};
    HOST_ApplyQvxOptionList(option, 1);
    struct Case {
        std::uint32_t flags;
        const char *reason;
        bool areaShown;
    } cases[] = {
        {HOST_AUTOSTART_SAFESTART | HOST_AUTOSTART_FATAL, "disabled by command line option --qvx-safestart",
         true},
        {HOST_AUTOSTART_HELP | HOST_AUTOSTART_FATAL, "disabled by command line option --qvx-help", true},
        {HOST_AUTOSTART_FATAL | HOST_AUTOSTART_POSTPONED, "not started due to fatal error", true},
        {HOST_AUTOSTART_POSTPONED, "postponed", false},
    };
    for (const auto &c : cases) {
        WIN_ResetMessages();
        HOST_SetAutostartFlags(c.flags);
        HOST_RunAutostart();
        COM_AutostartLogClose();
        EXPECT_EQ(LastLogLine(), std::string("END // autostart ") + c.reason);
        EXPECT_EQ(AREA_IsShown(0), c.areaShown) << c.reason;
        EXPECT_FALSE(KEL_IsRunning());
    }
}

TEST_F(MainLoop, WaitingForAFlagReturnsItsLastValue) {
    volatile int clear = 0, set = 1;
    EXPECT_EQ(HOST_WaitWhileFlag(&clear, 1000, 1), 0);
    EXPECT_EQ(HOST_WaitWhileFlag(&set, 20, 1), 1);
    EXPECT_EQ(HOST_WaitWhileFlag(&set, 20, 3), 1);
}
} // namespace
