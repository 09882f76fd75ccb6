#include "win/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/messages.h"
#include "host/screenlink.h"

namespace {

using Lines = std::vector<std::string>;

std::uint64_t g_tick = 0;
std::uint64_t FakeTick() {
    return g_tick;
}

std::vector<std::string> g_soundRequests;
void SoundDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    const std::uint16_t length = HOST_GetU16(request);
    g_soundRequests.emplace_back(reinterpret_cast<const char *>(request + 2), length);
    HOST_SetDriverReply(reply, nullptr, 0);
}

class MessageLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        WIN_ResetMessages();
        HOST_MessagesReset();
        g_soundRequests.clear();
    }
    void TearDown() override {
        HostDriverSlot *sound = HOST_GetDriverSlot(HDRV_SLOT_SOUND);
        sound->handler = savedSound;
        HOST_SetTimeSource(nullptr, 0, nullptr);
        WIN_ResetMessages();
        HOST_MessagesReset();
    }
    static void SetSoundDriver(HostDriverFn driver) { HOST_GetDriverSlot(HDRV_SLOT_SOUND)->handler = driver; }
    static Lines Area(int area) {
        Lines lines;
        for (std::size_t i = 0; i < AREA_LineCount(area); ++i)
            lines.emplace_back(AREA_Line(area, i));
        return lines;
    }
    HostDriverFn savedSound = HOST_GetDriverSlot(HDRV_SLOT_SOUND)->handler;
};

TEST_F(MessageLineTest, AreaKeepsARingOfLines) {
    AREA_SetDefaultLines(3);
    for (const char *line : {"one", "two", "three", "four"})
        AREA_Print(2, line);
    EXPECT_EQ(Area(2), (Lines{"two", "three", "four"}));
    AREA_Print(2, "five\nsix\n"); // one line each, the final line end adds none
    EXPECT_EQ(Area(2), (Lines{"four", "five", "six"}));
    AREA_SetDefaultLines(0); // ignored
    AREA_Print(2, "seven");
    EXPECT_EQ(Area(2).size(), 3u);
    AREA_SetDefaultLines(1); // shrinking drops the oldest lines at once
    EXPECT_EQ(Area(2), Lines{"seven"});

    AREA_WriteLine(5, "raw bytes that go on", 9);
    EXPECT_EQ(Area(5), Lines{"raw bytes"});
    for (int bad : {-1, AREA_COUNT}) { // out of range: ignored
        AREA_Print(bad, "lost");
        AREA_ShowWindow(bad);
        EXPECT_EQ(AREA_LineCount(bad), 0u);
        EXPECT_STREQ(AREA_Line(bad, 0), "");
        EXPECT_FALSE(AREA_IsShown(bad));
    }
    AREA_ShowWindow(0);
    EXPECT_TRUE(AREA_IsShown(0));
    AREA_Clear(2);
    EXPECT_TRUE(Area(2).empty());

    const std::string longText(5000, 'y');
    AREA_Printf(1, "%s!", longText.c_str()); // printf form: cut to its 4200-byte buffer
    EXPECT_EQ(Area(1), Lines{std::string(4199, 'y')});
}

TEST_F(MessageLineTest, ConsoleCopyOfAreaZero) {
    AREA_SetConsoleCopy(true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    AREA_Print(0, "for the console");
    AREA_Print(3, "only in AREA 3");
    WIN_ShowFatalError("FATAL ERROR: out of memory");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "for the console\n");
    EXPECT_EQ(err, "FATAL ERROR: out of memory\n");

    AREA_SetConsoleCopy(false);
    ::testing::internal::CaptureStdout();
    AREA_Print(0, "quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(MessageLineTest, HeadlessRunsCopyAreaZeroToTheConsole) {
    EXPECT_EXIT(
        {
            HOST_SetScreenOff();
            HOST_ErrorText("script not found");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "script not found");
}

TEST_F(MessageLineTest, MessageGate) {
    struct Case {
        int flags;
        int accepted;
    };
    const Case cases[] = {
        {WIN_MSG_CANDIDATES, 0},               // a candidate list does not hide an error
        {WIN_MSG_INFO | WIN_MSG_REFUSABLE, 0}, // nor does a refusable message
        {WIN_MSG_INFO, 1},
        {WIN_MSG_BANNER, 1},
        {WIN_MSG_ERROR, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        WIN_ResetMessages();
        WIN_ShowMessageLine(nullptr, WIN_MSG_ERROR, "##cbf_invcomm");
        EXPECT_EQ(WIN_ShowMessageLine(nullptr, c.flags, "#new"), c.accepted);
        EXPECT_STREQ(WIN_MessageState().text, c.accepted ? "#new" : "##cbf_invcomm");
    }
    // Without an error on the line everything is accepted.
    WIN_ResetMessages();
    EXPECT_EQ(WIN_ShowMessageLine(nullptr, WIN_MSG_CANDIDATES, "candidates"), 1);

    // An executed-line error records that an error was shown: 1 severe, 2 otherwise.
    WIN_ShowMessageLine(nullptr, WIN_MSG_EXECUTED_ERROR, "#x");
    EXPECT_EQ(WIN_MessageState().errorShown, 2);
    WIN_ShowMessageLine(nullptr, WIN_MSG_EXECUTED_ERROR | WIN_MSG_SEVERE, "#x");
    EXPECT_EQ(WIN_MessageState().errorShown, 1);
}

TEST_F(MessageLineTest, ClearMessageStateOnlyWhenTheLevelMatches) {
    WIN_ShowMessageLine(HOST_NoOp, WIN_MSG_ERROR, "##cbf_invcomm");
    EXPECT_EQ(WIN_ClearMessageState(WIN_MSG_INFO), WIN_MSG_ERROR);
    EXPECT_STREQ(WIN_MessageState().text, "##cbf_invcomm");
    EXPECT_EQ(WIN_ClearMessageState(WIN_MSG_ERROR | WIN_MSG_EXECUTED_ERROR), WIN_MSG_ERROR);
    EXPECT_EQ(WIN_MessageState().level, 0);
    EXPECT_EQ(WIN_MessageState().callback, nullptr);
    EXPECT_STREQ(WIN_MessageState().text, "");
}

TEST_F(MessageLineTest, NotesKeepAnErrorOnTheLine) {
    WIN_PrintNote("note one");
    EXPECT_STREQ(WIN_MessageState().text, "note one");
    WIN_ShowFatalError("disk full");
    EXPECT_EQ(WIN_MessageState().attribute, WIN_ATTR_ERROR);
    EXPECT_STREQ(WIN_MessageState().helpContext, "@(=)_win_fatalerror");
    WIN_PrintNote("note two");
    EXPECT_STREQ(WIN_MessageState().text, "disk full");
    WIN_PrintInfoNoArea("info replaces it");
    EXPECT_STREQ(WIN_MessageState().text, "info replaces it");
    EXPECT_EQ(Area(0), (Lines{"note one", "disk full", "note two"}));
}

TEST_F(MessageLineTest, ThrowErrorReportsAndUnwinds) {
    try {
        WIN_ThrowError("#FILE_ERRNOSPACE");
        FAIL() << "no unwind";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "#FILE_ERRNOSPACE");
    }
    EXPECT_STREQ(WIN_MessageState().text, "#FILE_ERRNOSPACE");
    EXPECT_EQ(Area(0), Lines{"#FILE_ERRNOSPACE"});

    try {
        WIN_ThrowError(nullptr);
        FAIL() << "no unwind";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "");
    }
    EXPECT_EQ(Area(0).size(), 1u); // nothing further shown
}

TEST_F(MessageLineTest, BeepAtMostEveryHalfSecondAndOnlyWithASoundDriver) {
    g_tick = 100;
    HOST_SetTimeSource(nullptr, 0, FakeTick);
    SetSoundDriver(nullptr);
    WIN_Beep(); // no sound driver: nothing to do, and no time taken
    SetSoundDriver(SoundDriver);
    for (std::uint64_t at : {100u, 300u, 599u, 600u, 1099u, 1200u}) {
        g_tick = at;
        WIN_Beep();
    }
    // Requests reach the driver as {code, bytes 5 and 13}.
    const std::string beep("\x10\x05\x0D", 3);
    EXPECT_EQ(g_soundRequests, (Lines{beep, beep, beep})); // at 100, 600 and 1200
}

} // namespace
