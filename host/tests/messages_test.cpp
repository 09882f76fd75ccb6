#include "emu/services.h"
#include "host/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/execute.h"
#include "host/display.h"
#include "host/error.h"
#include "host/memory.h"
#include "host/screenlink.h"
#include "host/threads.h"
#include "script/services.h"
#include "win/message.h"

namespace {

// A screen driver that records what the host asks it to show.
struct FakeScreen {
    std::vector<std::string> calls; // "slot:text"
    int answer = 0;
};
FakeScreen g_screen;
std::atomic<int> g_screenCalls{0};

void Record(int slot, const char *text) {
    g_screen.calls.push_back(std::to_string(slot) + ":" + text);
    ++g_screenCalls;
}
void ScreenMessage(const char *text) {
    Record(SCR_Message, text);
}
void ScreenErrorBox(const char *text) {
    Record(SCR_ErrorBox, text);
}
int ScreenQuery(const char *text) {
    Record(SCR_Query, text);
    return g_screen.answer;
}
void ScreenConsoleError(const char *text) {
    Record(SCR_ConsoleError, text);
    std::fprintf(stderr, "%s\n", text);
}

HostScreenDriverTable MakeTable() {
    HostScreenDriverTable table{};
    table.slot[SCR_Version] = HOST_SCREEN_INTERFACE_VERSION;
    table.slot[SCR_Message] = reinterpret_cast<HostWord>(&ScreenMessage);
    table.slot[SCR_ErrorBox] = reinterpret_cast<HostWord>(&ScreenErrorBox);
    table.slot[SCR_Query] = reinterpret_cast<HostWord>(&ScreenQuery);
    table.slot[SCR_ConsoleError] = reinterpret_cast<HostWord>(&ScreenConsoleError);
    return table;
}
HostScreenDriverTable g_table = MakeTable();

std::uint64_t g_tick = 0;
std::uint64_t FakeTick() {
    return g_tick;
}

bool FailAll(std::size_t) {
    return true;
}

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override {
        ResetAll();
        HOST_SetTimeSource(nullptr, 0, nullptr);
    }
    static void ResetAll() {
        HOST_SetAllocFailHook(nullptr);
        HOST_MessagesReset();
        HOST_MemoryReset();
        WIN_ResetMessages();
        HOST_SetScreenDriverTable(nullptr);
        HOST_ResetThreads();
        KEL_Reset();
        CBF_Reset();
        g_screen = FakeScreen{};
        g_screenCalls = 0;
    }
    static std::vector<std::string> Area() {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
            lines.emplace_back(AREA_Line(0, i));
        return lines;
    }
    static const WinMessageState &Line() { return WIN_MessageState(); }
};

using Lines = std::vector<std::string>;

TEST_F(MessagesTest, ErrorsReachMessageLineAndArea) {
    struct Case {
        const char *input;
        const char *lineText; // message line
        const char *areaText; // AREA 0
        const char *help;
    };
    const Case cases[] = {
        {"connection lost", "!!connection lost", "connection lost", ""},
        {"!!shown as is", "!!shown as is", "shown as is", ""},
        {"!#also as is", "!#also as is", "also as is", ""},
        // Without help.qvx an identifier shows its lookup key.
        {"##cbf_invcomm", "##cbf_invcomm", "error occurred, id='..CBF_INVCOMM'", "##cbf_invcomm"},
        {"#load_invmagic", "#load_invmagic", "error occurred, id='.LOAD_INVMAGIC'", "#load_invmagic"},
        {"@(=)##par_106", "@(=)##par_106", "error occurred, id='..PAR_106'", "@(=)##par_106"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        WIN_ResetMessages();
        EXPECT_EQ(HOST_ErrorText(c.input), 0);
        EXPECT_STREQ(Line().text, c.lineText);
        EXPECT_EQ(Line().level, 2);
        EXPECT_EQ(Line().state, 16);
        EXPECT_EQ(Line().attribute, WIN_ATTR_ERROR);
        EXPECT_STREQ(Line().helpContext, c.help);
        EXPECT_EQ(Area(), Lines{c.areaText});
    }
}

TEST_F(MessagesTest, FormattedErrorsAndWarnings) {
    HOST_ErrorPrintf("bad value %d", 7);
    EXPECT_STREQ(Line().text, "!!bad value 7");
    HOST_HostErrorPrintf("NETTCP", "port %d busy", 20000);
    EXPECT_STREQ(Line().text, "!!Host: NETTCP: port 20000 busy");
    HOST_WarningPrintf("%s is slow", "link");
    EXPECT_STREQ(Line().text, "!!link is slow");
    HOST_HostWarningPrintf("PRINTER", "no paper");
    EXPECT_STREQ(Line().text, "!!Host: PRINTER: no paper");
    EXPECT_EQ(Area(), (Lines{"bad value 7", "Host: NETTCP: port 20000 busy", "Warning: link is slow",
                             "Warning: Host: PRINTER: no paper"}));

    // Texts longer than the format buffer are cut, never overrun.
    const std::string longText(10000, 'x');
    HOST_ErrorPrintf("%s", longText.c_str());
    EXPECT_EQ(std::string(Line().text), "!!" + std::string(sizeof(Line().text) - 3, 'x'));
    // A cut never leaves half a character: 2 + 3 × 1364 bytes fit, the 1365th character not.
    std::string wide;
    for (int i = 0; i < 2000; ++i)
        wide += "\xE4\xB8\xAD";
    HOST_ErrorPrintf("%s", wide.c_str());
    EXPECT_EQ(std::string(Line().text), "!!" + wide.substr(0, 3 * 1364));
}

TEST_F(MessagesTest, WarningsKeepMarkedTexts) {
    struct Case {
        const char *input;
        const char *lineText;
    };
    const Case cases[] = {
        {"slow link", "!!slow link"},
        {"@(=)##PAR_219", "@(=)##PAR_219"},
        {"#hll_nolvalue", "#hll_nolvalue"},
        {"!!kept", "!!kept"},
    };
    for (const Case &c : cases) {
        HOST_ShowWarningMessage(c.input);
        EXPECT_STREQ(Line().text, c.lineText);
        EXPECT_EQ(Line().level, 1);
        EXPECT_EQ(Line().state, 24);
    }
}

TEST_F(MessagesTest, InvisibleErrorLeavesEverythingUntouched) {
    HOST_ShowInfoMessage("before");
    HOST_ErrorText("#errorinvisible");
    HOST_ShowErrorMessage("#errorinvisible");
    HOST_ShowWarningMessage("#errorinvisible");
    HOST_QueueMessage("queue exists");
    HOST_ErrorText("#errorinvisible");
    EXPECT_STREQ(Line().text, "before");
    EXPECT_EQ(Line().state, 32);
    EXPECT_EQ(Area(), Lines{"before"});
}

TEST_F(MessagesTest, InformationDoesNotHideAnErrorButAlwaysReachesTheArea) {
    HOST_ShowInfoMessage("ready");
    EXPECT_STREQ(Line().text, "ready");
    EXPECT_EQ(Line().attribute, WIN_ATTR_TEXT);
    EXPECT_EQ(Line().state, 32);
    HOST_ErrorText("failed");
    HOST_ShowInfoMessage("later");
    EXPECT_STREQ(Line().text, "!!failed");
    HOST_ShowWarningMessage("careful");
    HOST_ShowInfoMessage("still later");
    EXPECT_STREQ(Line().text, "!!careful");
    EXPECT_EQ(Area(), (Lines{"ready", "failed", "later", "Warning: careful", "still later"}));
}

TEST_F(MessagesTest, DeferredQueueCollectsErrorsUntilTheEndOfTheTurn) {
    HOST_ShowInfoMessage("turn starts");
    HOST_QueueMessage("!!first");
    ASSERT_TRUE(HOST_MessageQueueExists());
    HOST_ErrorText("second");
    HOST_ErrorText("##cbf_invcomm");
    EXPECT_STREQ(Line().text, "turn starts"); // nothing shown yet
    EXPECT_EQ(Line().state & 0x2, 0x2);
    HOST_ShowInfoMessage("info while an error is queued");
    EXPECT_STREQ(Line().text, "turn starts");

    // Before the AREA writes its own line it copies the queued texts (not the identifiers).
    EXPECT_EQ(Area(), (Lines{"turn starts", "first", "second", "info while an error is queued"}));
    HOST_ErrorText("third");
    HOST_FlushMessageQueue(1);
    HOST_FlushMessageQueue(1); // nothing new
    EXPECT_EQ(Area().back(), "third");
    EXPECT_EQ(Area().size(), 5u);

    HOST_FlushMessageQueue(0);
    EXPECT_FALSE(HOST_MessageQueueExists());
    EXPECT_STREQ(Line().text, "!!third");
    const Lines area = Area();
    EXPECT_EQ(Lines(area.end() - 4, area.end()),
              (Lines{"first", "second", "error occurred, id='..CBF_INVCOMM'", "third"}));
    HOST_ErrorText("after the turn");
    EXPECT_STREQ(Line().text, "!!after the turn"); // no queue: shown at once
}

TEST_F(MessagesTest, AQueueNodeThatCannotBeAllocatedIsShownAtOnce) {
    HOST_QueueMessage("queued");
    HOST_SetAllocFailHook(FailAll);
    HOST_ErrorText("no memory for the node");
    HOST_QueueMessage("nor for this one");
    HOST_SetAllocFailHook(nullptr);
    EXPECT_STREQ(Line().text, "!!nor for this one");
    HOST_FlushMessageQueue(0);
    EXPECT_STREQ(Line().text, "!!queued");
}

TEST_F(MessagesTest, AnExecutedCommandKeepsItsErrorForRemoteClients) {
    HOST_ErrorText("typed, not executed");
    EXPECT_FALSE(HOST_GetLastError().newError);

    EXPECT_EQ(CBF_ExecuteCommandLine("NOSUCH 1"), 0);
    const HostLastError &last = HOST_GetLastError();
    EXPECT_TRUE(last.newError);
    EXPECT_STREQ(last.text, "##cbf_invcomm");
    EXPECT_STREQ(last.commandLine, "NOSUCH 1");
    EXPECT_STREQ(last.firstError, "##cbf_invcomm");

    // While errors are deferred, a queued error is kept the same way; the first one stays.
    HOST_QueueMessage("!!turn has a queue");
    EXPECT_EQ(CBF_ExecuteCommandLine("QUIT x"), 0);
    EXPECT_STREQ(last.text, "##cbf_invval");
    EXPECT_STREQ(last.commandLine, "QUIT x");
    EXPECT_STREQ(last.firstError, "##cbf_invcomm");

    HOST_ClearLastErrorFlag();
    EXPECT_EQ(CBF_ExecuteCommandLine("AGAIN"), 0);
    EXPECT_STREQ(last.firstError, "##cbf_invcomm");
}

TEST_F(MessagesTest, AnErrorIsHandedToTheRunningScript) {
    const std::string file = ::testing::TempDir() + "messages_test_script.kph";
    std::ofstream(file) << "PRINT \"one\"\nPRINT \"two\"\n";
    KEL_StartScript(file.c_str(), "");
    ASSERT_TRUE(KEL_IsRunning());
    HOST_QueueMessage("!!queue exists");
    HOST_ErrorText("device lost");
    // The script has no "ERROR" handler: the error is queued as usual, and the script stops.
    EXPECT_EQ(WIN_MessageState().state & 0x2, 0x2);
    EXPECT_FALSE(KEL_IsRunning());
    std::remove(file.c_str());
}

TEST_F(MessagesTest, DelayedFatalCloseIsAnnouncedOnce) {
    g_tick = 5000;
    HOST_SetTimeSource(nullptr, 0, FakeTick);
    g_tick += 1000;
    HOST_FatalErrorDelayed("in trace decoder");
    const char *announced = "Fatal error in trace decoder. Korrinth will close in 3 minutes";
    EXPECT_EQ(HOST_FatalCloseDeadline(), 1000u + 180000u);
    EXPECT_STREQ(HOST_LastFatalMessage(), announced);
    EXPECT_TRUE(HOST_MessageQueueExists());

    g_tick += 60000;
    HOST_FatalErrorDelayed("again");
    EXPECT_EQ(HOST_FatalCloseDeadline(), 181000u); // not moved
    EXPECT_STREQ(HOST_LastFatalMessage(), announced);

    HOST_FatalErrorTimed(1, "Closing in %d minute", 1); // earlier than announced: announced anew
    EXPECT_EQ(HOST_FatalCloseDeadline(), 61000u + 60000u);
    HOST_FlushMessageQueue(0);
    EXPECT_EQ(Area(), (Lines{announced, "Closing in 1 minute"}));
}

TEST_F(MessagesTest, HostMessagesOnTheGuiThreadAreHandledAtOnce) {
    struct Case {
        int kind;
        int answer;
        const char *call; // what the screen driver was asked, empty for nothing
        bool yes;
    };
    const Case cases[] = {
        {HOST_MSG_MESSAGE, 0, "3:text", false},
        {HOST_MSG_ERROR_BOX, 0, "4:text", false},
        {HOST_MSG_QUERY, 1, "5:text", true},
        {HOST_MSG_QUERY, 0, "5:text", false},
        {HOST_MSG_QUIT_QUERY, 0, "5:text", false}, // "no": the program goes on
        {9, 1, "", false},                         // unknown kinds are ignored
    };
    HOST_SetScreenDriverTable(&g_table);
    HOST_RegisterGuiThread();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        g_screen = FakeScreen{};
        g_screen.answer = c.answer;
        HOST_PostHostMessage(c.kind, "text");
        EXPECT_EQ(g_screen.calls, *c.call ? Lines{c.call} : Lines{});
        EXPECT_EQ(HOST_HostMessageYes(), c.yes);
        EXPECT_FALSE(HOST_HostMessagePending());
    }
}

TEST_F(MessagesTest, OtherThreadsWaitUntilTheGuiThreadServesTheirMessage) {
    HOST_SetScreenDriverTable(&g_table);
    std::atomic<bool> returned{false};
    std::thread poster([&] {
        HOST_PostHostMessage(HOST_MSG_ERROR_BOX, "from a worker");
        returned = true;
    });
    while (!HOST_HostMessagePending())
        std::this_thread::yield();
    EXPECT_FALSE(returned);
    EMU_RefreshState(0); // the link's state refresh of every main-loop turn serves it
    poster.join();
    EXPECT_EQ(g_screen.calls, Lines{"4:from a worker"});
    EXPECT_FALSE(HOST_HostMessagePending());

    // A dropped message releases its poster without being shown.
    std::thread dropped([] { HOST_PostHostMessage(HOST_MSG_MESSAGE, "never shown"); });
    while (!HOST_HostMessagePending())
        std::this_thread::yield();
    HOST_ClearHostMessage();
    dropped.join();
    EXPECT_EQ(g_screen.calls.size(), 1u);
}

TEST_F(MessagesTest, FatalHostMessagesEndTheProcessWithCodeTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HOST_SetScreenDriverTable(&g_table);
            HOST_RegisterGuiThread();
            HOST_PostHostMessage(HOST_MSG_FATAL, "trace unit lost");
        },
        ::testing::ExitedWithCode(2), "Fatal Error: trace unit lost");
    EXPECT_EXIT(
        {
            HOST_SetScreenDriverTable(&g_table);
            HOST_RegisterGuiThread();
            g_screen.answer = 1;
            HOST_PostHostMessage(HOST_MSG_QUIT_QUERY, "Close now?");
            std::fprintf(stderr, "still running\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "");
}

TEST_F(MessagesTest, BannerShowsTheProductName) {
    HOST_ShowBanner();
    EXPECT_NE(std::string(Line().text).find("QUORVEX"), std::string::npos);
    EXPECT_EQ(Line().attribute, WIN_ATTR_SEPARATOR);
}

} // namespace
