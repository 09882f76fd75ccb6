#include "win/input/area.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/tests/interp_reset.h"
#include "cmd/par/valargs.h"
#include "host/display.h"
#include "host/file/pipe.h"
#include "host/file/tests/filefixture.h"
#include "host/os/process.h"
#include "testing/testdevice.h"
#include "win/input/areacmds.h"
#include "win/message.h"
#include "win/output/cells.h"
#include "win/window.h"

namespace {

using Lines = std::vector<std::string>;

std::uint64_t g_microseconds = 0;
std::uint64_t FakeCounter() {
    return g_microseconds;
}

std::string g_text;
std::uint64_t g_number = 0;
int Eval(std::intptr_t) {
    const std::uint32_t type =
        CBF_ScanExpressionArgument(PAR_TYPE_STRING | PAR_TYPE_INTEGER | PAR_TYPE_BOOLEAN);
    if (!CBF_EndOfArguments())
        return 1;
    if (type == PAR_TYPE_STRING)
        g_text = PAR_Result().value.s;
    else
        g_number = NUM_BigWord(&PAR_Result().value.i, 0);
    return 1;
}

CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Eval, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class AreaTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ParResetInterpreter();
        PAR_SetGeneralFunctionTable(AREA_FunctionTable());
        root[1].next = CBF_TableRef(AREA_CommandTable());
        QVX_UseTestRootTable(root);
        WIN_ResetWindowList();
        WIN_ResetMessages();
    }
    void TearDown() override {
        HOST_SetTimeSource(nullptr, 0, nullptr);
        WIN_ResetMessages();
        WIN_ResetWindowList();
        CBF_Reset();
        PAR_FunctionTableResetState();
        FileFixture::TearDown();
    }
    static bool Run(const std::string &line) {
        const int ok = CBF_ExecuteCommandLine(line.c_str());
        EXPECT_EQ(ok, 1) << line << ": " << CBF_GetLastError();
        return ok == 1;
    }
    static std::string Fails(const std::string &line) {
        EXPECT_EQ(CBF_ExecuteCommandLine(line.c_str()), 0) << line;
        return CBF_GetLastError();
    }
    static std::string Text(const std::string &expression) {
        g_text = "<unset>";
        Run("EVAL " + expression);
        return g_text;
    }
    static std::uint64_t Number(const std::string &expression) {
        g_number = 0xDEAD;
        Run("EVAL " + expression);
        return g_number;
    }
    static Lines Valid(int area) {
        Lines lines;
        for (std::size_t i = 0; i < AREA_LineCount(area); ++i)
            lines.emplace_back(AREA_Line(area, i));
        return lines;
    }
    static std::string LineText(int area, int n) {
        char buffer[512];
        return AREA_GetLineText(area, n, buffer, sizeof buffer) < 0 ? "<none>" : buffer;
    }
};

TEST_F(AreaTest, RingKeepsTheNewestLinesWithTheirStamps) {
    const int a = AREA_Allocate(10, 3);
    EXPECT_STREQ(AREA_GetName(a), "A001");
    for (const char *line : {"a", "b", "c", "d"})
        AREA_Print(a, line);
    EXPECT_EQ(Valid(a), (Lines{"b", "c", "d"}));
    EXPECT_EQ(LineText(a, 1), "b");
    EXPECT_EQ(LineText(a, 0), "d");
    EXPECT_EQ(LineText(a, -1), "c");
    EXPECT_EQ(LineText(a, -2), "b");
    for (int bad : {4, -3})
        EXPECT_EQ(LineText(a, bad), "<none>");
    char small[2];
    EXPECT_EQ(AREA_GetLineText(a, 0, small, 0), -1);
    EXPECT_EQ(AREA_GetLineText(a, 0, nullptr, 10), -1);
    EXPECT_EQ(AREA_GetLineText(7, 0, small, sizeof small), -1); // unused AREA

    // Every slot written carries a stamp; the newest is not older than the oldest.
    AREA_Clear(a);
    EXPECT_EQ(AREA_GetValidLines(a), 0);
    for (int i = 1; i <= 4; ++i) {
        AREA_Print(a, "x");
        EXPECT_EQ(AREA_GetValidLines(a), std::min(i, 3));
    }
    // Writes to an unused or out-of-range AREA are ignored.
    for (int bad : {-1, 7, AREA_COUNT}) {
        AREA_Print(bad, "lost");
        EXPECT_EQ(AREA_LineCount(bad), 0u);
    }
}

TEST_F(AreaTest, LongLinesAreCutToTheWidthAndTextIsShownSafely) {
    const int a = AREA_Allocate(10, 5);
    AREA_Print(a, "0123456789abcdef");
    AREA_Print(a, "a\xff"
                  "b\x01"
                  "c\x7f"
                  "d\te");                  // invalid UTF-8 and controls
    AREA_Print(a, "\xc3\xa4\xe2\x82\xac");  // two one-cell characters
    AREA_Print(a, "123456789\xe6\xbc\xa2"); // a wide character on the last cell
    AREA_Print(a, "12345678\xe6\xbc\xa2"
                  "x");        // it fits exactly
    AREA_Print(a, "one\ntwo"); // a line feed begins a new line
    EXPECT_EQ(Valid(a), (Lines{"\xc3\xa4\xe2\x82\xac", "123456789", "12345678\xe6\xbc\xa2", "one", "two"}));
    AREA_Clear(a);
    AREA_Print(a, "a\xff"
                  "b\x01"
                  "c\x7f"
                  "d\te");
    EXPECT_EQ(Valid(a), Lines{"a?b?c?d e"});
}

TEST_F(AreaTest, ExtendedLinesAndSinkOutputReplaceTheirCopyInTheFile) {
    ASSERT_TRUE(Run("AREA.Create ext 12. 4."));
    const int ext = AREA_FindByName("ext");
    ASSERT_TRUE(Run("AREA.OPEN ext ext.txt"));
    AREA_AppendUtf8Text(ext, "ab\xc3\xa4", 4, false);
    AREA_AppendText(ext, "cd", 2, true);
    EXPECT_EQ(Valid(ext), (Lines{"ab\xc3\xa4"
                                 "cd"}));
    AREA_AppendText(ext, "0123456789abcdef", 16, true); // cut at the width in the ring
    EXPECT_EQ(LineText(ext, 0), "0123456789ab");

    // Text through the output sink into the selected AREA: a line feed begins a new line, the
    // table translates every byte; an extended line replaces its earlier copy in the file.
    unsigned char upper[256];
    for (int i = 0; i < 256; ++i)
        upper[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
    AREA_WriteText("one\ntw", upper, true);
    AREA_WriteText("o", upper, false);
    EXPECT_EQ(LineText(ext, -1), "ONE");
    EXPECT_EQ(LineText(ext, 0), "TWO");
    ASSERT_TRUE(Run("AREA.CLOSE ext"));
    EXPECT_EQ(Get("ext.txt"), "ab\xc3\xa4"
                              "cd\n0123456789abcdef\nONE\nTWO\n");
}

TEST_F(AreaTest, ConsoleCopyOfAreaZeroGetsWholeLinesAndErrorsOnStandardError) {
    AREA_SetConsoleCopy(true);
    testing::internal::CaptureStdout();
    AREA_AppendText(0, "ab", 2, false);
    AREA_AppendText(0, "cd", 2, true);
    AREA_Print(0, "plain");
    AREA_Print(3, "not AREA 0"); // unused, and not AREA 0 anyway
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abcd\nplain\n");
    testing::internal::CaptureStderr();
    AREA_WriteErrorLine(0, "broken\x01", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "broken?\n");
    EXPECT_EQ(Valid(0), (Lines{"abcd", "plain", "broken?"}));
}

TEST_F(AreaTest, AllocationNamesAndTheLimitOfTwenty) {
    EXPECT_EQ(AREA_Count(), 1);
    EXPECT_STREQ(AREA_GetName(0), "A000");
    for (int i = 1; i < AREA_COUNT; ++i)
        EXPECT_EQ(AREA_Allocate(20, 2), i);
    EXPECT_EQ(AREA_Count(), AREA_COUNT);
    EXPECT_THROW(AREA_Allocate(20, 2), HostErrorUnwind);
    EXPECT_STREQ(WIN_MessageState().text, "#win_tmareas");
    AREA_Free(0); // AREA 0 is never freed
    EXPECT_TRUE(AREA_InUse(0));
    AREA_Free(5);
    EXPECT_EQ(AREA_Count(), AREA_COUNT - 1);
    EXPECT_EQ(AREA_FindByName("A005"), -1);
    EXPECT_EQ(AREA_Allocate(20, 2), 5);
    EXPECT_STREQ(AREA_GetName(5), "A020");

    // When the counter is used up, the names come from 999, 1, 2, ... as far as they are free.
    AREA_ResetAll();
    for (int i = 1; i < 999; ++i)
        AREA_Free(AREA_Allocate(20, 2));
    const int a = AREA_Allocate(20, 2);
    EXPECT_STREQ(AREA_GetName(a), "A999");
    const int b = AREA_Allocate(20, 2);
    EXPECT_STREQ(AREA_GetName(b), "A001");
    AREA_Free(a);
    EXPECT_STREQ(AREA_GetName(AREA_Allocate(20, 2)), "A999");
}

TEST_F(AreaTest, CommandsCreateSelectSaveAndDelete) {
    ASSERT_TRUE(Run("AREA.Create log 40. 4."));
    const int log = AREA_FindByName("log");
    ASSERT_GT(log, 0);
    EXPECT_EQ(AREA_Selected(), log);
    EXPECT_EQ(AREA_GetColumns(log), 40);
    EXPECT_EQ(AREA_GetLines(log), 4);
    for (const char *line : {"first", "second"})
        AREA_Print(AREA_Selected(), line);

    // The same sizes keep the lines, other sizes empty the AREA.
    ASSERT_TRUE(Run("AREA.Create log 40. 4. /NoSelect"));
    EXPECT_EQ(Valid(log), (Lines{"first", "second"}));
    ASSERT_TRUE(Run("AREA.Create other /NoSelect"));
    EXPECT_EQ(AREA_Selected(), log);
    ASSERT_TRUE(Run("AREA.Select other"));
    EXPECT_EQ(AREA_Selected(), AREA_FindByName("other"));
    ASSERT_TRUE(Run("AREA.Select log"));

    ASSERT_TRUE(Run("AREA.SAVE log saved.txt"));
    EXPECT_EQ(Get("saved.txt"), "first\nsecond\n"); // the empty lines above the first text are skipped

    ASSERT_TRUE(Run("AREA.Create log 50. 4."));
    EXPECT_EQ(AREA_GetValidLines(log), 0);

    // Saving AREA 0 needs no name.
    AREA_Print(0, "printed line");
    ASSERT_TRUE(Run("AREA.SAVE , zero.txt"));
    EXPECT_EQ(Get("zero.txt"), "printed line\n");

    EXPECT_EQ(Fails("AREA.Select nosuch"), "##com_invarea");
    EXPECT_EQ(Fails("AREA.SAVE nosuch x.txt"), "##com_invarea");
    EXPECT_EQ(Fails("AREA.SAVE log"), "##cbf_morearg");
    EXPECT_EQ(Fails("AREA.Create big 5."), "##cbf_valtoosmall");
    EXPECT_EQ(Fails("AREA.Create big 80. 40000."), "##cbf_valtoolarge");
    EXPECT_EQ(Fails("AREA.Create bad*name"), "##CBF_INVLDCHAR");
    ASSERT_TRUE(Run("AREA.CLEAR nosuch")); // ignored

    ASSERT_TRUE(Run("AREA.Delete log"));
    EXPECT_EQ(AREA_FindByName("log"), -1);
    EXPECT_EQ(AREA_Selected(), 0);
    // AREA 0 is only cleared.
    ASSERT_TRUE(Run("AREA.Delete A000"));
    EXPECT_TRUE(AREA_InUse(0));
    EXPECT_EQ(AREA_GetValidLines(0), 0);

    ASSERT_TRUE(Run("AREA.RESet"));
    EXPECT_EQ(AREA_Count(), 1);
    EXPECT_EQ(AREA_FindByName("other"), -1);
}

TEST_F(AreaTest, TheTwentyFirstCreateFails) {
    for (int i = 1; i < AREA_COUNT; ++i)
        ASSERT_TRUE(Run("AREA.Create n" + std::to_string(i) + " 20. 2."));
    EXPECT_EQ(Fails("AREA.Create extra 20. 2."), "#win_tmareas");
}

TEST_F(AreaTest, OutputFileGetsWholeLinesAndAppends) {
    ASSERT_TRUE(Run("AREA.Create out 10. 3."));
    const int out = AREA_FindByName("out");
    ASSERT_TRUE(Run("AREA.OPEN out copy.txt"));
    EXPECT_STREQ(AREA_GetOutputName(out), Path("copy.txt").c_str());
    const std::string longText(5000, 'z');
    AREA_Print(out, longText.c_str());
    AREA_Print(out, "short");
    EXPECT_EQ(Valid(out), (Lines{std::string(10, 'z'), "short"}));
    ASSERT_TRUE(Run("AREA.CLOSE out"));
    EXPECT_EQ(AREA_GetOutputName(out), nullptr);
    EXPECT_TRUE(Get("copy.txt") == longText + "\nshort\n") << Get("copy.txt").size();

    ASSERT_TRUE(Run("AREA.OPEN out copy.txt /Append"));
    AREA_Print(out, "more");
    ASSERT_TRUE(Run("AREA.CLOSE"));
    EXPECT_TRUE(Get("copy.txt") == longText + "\nshort\nmore\n") << Get("copy.txt").size();

    EXPECT_EQ(Fails("AREA.OPEN out copy.txt /Append /Create"),
              "!!Options /Append and /Create can not be used at the same time");
    EXPECT_NE(Fails("AREA.OPEN out nodir/sub/copy.txt"), "");
    EXPECT_EQ(AREA_GetOutputName(out), nullptr);
}

TEST_F(AreaTest, FailedOutputWriteClosesTheOutputsAndWritingGoesOn) {
    ASSERT_TRUE(Run("AREA.Create out 20. 3."));
    const int out = AREA_FindByName("out");
    // A file opened read-only stands for a file that can no longer be written.
    Put("ro.txt", "");
    AREA_GetOutputs(out)->logFile = FILE_Open("ro.txt", FILE_OPEN_READ | FILE_OPEN_DIRECT | FILE_MASK_ALL);
    ASSERT_NE(AREA_GetOutputs(out)->logFile, nullptr);
    AREA_Print(out, "still kept");
    EXPECT_EQ(AREA_GetOutputs(out)->logFile, nullptr);
    EXPECT_EQ(Valid(out), Lines{"still kept"});
    EXPECT_NE(std::string(WIN_MessageState().text), "");
}

TEST_F(AreaTest, PipeOutputReachesAChildProcess) {
    ASSERT_TRUE(Run("AREA.Create piped 20. 3."));
    const int piped = AREA_FindByName("piped");
    const std::string fifo = Path("area.fifo");
    if (!Run("AREA.PIPE piped \"" + fifo + "\""))
        GTEST_SKIP() << "no named pipe here";
    // The child reads the pipe to its end and copies it into a file.
    if (OS_RunProcess(("cat " + fifo).c_str(), Path("child.txt").c_str(), false) != 0) {
        Run("AREA.CLOSE piped");
        GTEST_SKIP() << "cannot start cat";
    }
    AREA_Print(piped, "through the pipe");
    AREA_Print(piped, "second line");
    std::string got;
    for (int i = 0; i < 400 && got.size() < 29; ++i) {
        FILE_WritePipe(AREA_GetOutputs(piped)->pipe, nullptr, 0); // send what is still queued
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = Get("child.txt");
    }
    ASSERT_TRUE(Run("AREA.CLOSE piped"));
    EXPECT_EQ(got, "through the pipe\nsecond line\n");
    EXPECT_EQ(AREA_GetOutputs(piped)->pipe, nullptr);

    // A pipe whose reader went away: the write fails, the outputs close, the ring keeps the line.
    ASSERT_TRUE(Run("AREA.PIPE piped \"" + fifo + "2\""));
    if (OS_RunProcess(("head -c 1 " + fifo + "2").c_str(), Path("child2.txt").c_str(), false) != 0)
        GTEST_SKIP() << "cannot start head";
    for (int i = 0; i < 400 && AREA_GetOutputs(piped)->pipe; ++i) {
        AREA_Print(piped, "reader left");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(AREA_GetOutputs(piped)->pipe, nullptr);
    EXPECT_EQ(LineText(piped, 0), "reader left");
}

TEST_F(AreaTest, ConsoleOutputsAndStoreLines) {
    ASSERT_TRUE(Run("AREA.Create con 30. 3."));
    ASSERT_TRUE(Run("AREA.STDOUT con"));
    EXPECT_STREQ(AREA_GetOutputName(AREA_FindByName("con")), "stdout");
    testing::internal::CaptureStdout();
    AREA_Print(AREA_FindByName("con"), "to standard output");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output\n");
    ASSERT_TRUE(Run("AREA.STDERR con"));
    testing::internal::CaptureStderr();
    AREA_Print(AREA_FindByName("con"), "to standard error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to standard error\n");

    static Lines stored;
    stored.clear();
    AREA_StoreSettings([](const char *line) { stored.emplace_back(line); });
    EXPECT_EQ(
        stored,
        (Lines{"AREA.Create A000                158.    256.", "AREA.Create con                  30.      3.",
               "AREA.OPEN   con              \"stderr\" /Append", "AREA.Select con             "}));
}

TEST_F(AreaTest, ScriptFunctions) {
    ASSERT_TRUE(Run("AREA.Create fn 20. 3."));
    const int fn = AREA_FindByName("fn");
    for (const char *line : {"a", "b", "c", "d"})
        AREA_Print(fn, line);
    EXPECT_EQ(Number("AREA.COUNT()"), 2u);
    EXPECT_EQ(Number("AREA.MAXCOUNT()"), 20u);
    EXPECT_EQ(Number("AREA.EXIST(fn)"), 1u);
    EXPECT_EQ(Number("AREA.EXIST(\"fn\")"), 1u);
    EXPECT_EQ(Number("AREA.EXIST(nosuch)"), 0u);
    EXPECT_EQ(Text("AREA.LINE(fn,1.)"), "b");
    EXPECT_EQ(Text("AREA.LINE(fn,0.)"), "d");
    EXPECT_EQ(Text("AREA.LINE(fn,-2.)"), "b");
    EXPECT_EQ(Text("AREA.LINE(fn,4.)"), "");
    EXPECT_EQ(Text("AREA.LINE(nosuch,0.)"), "");
    EXPECT_EQ(Text("AREA.NAME(0.)"), "A000");
    EXPECT_EQ(Text("AREA.NAME(1.)"), "fn");
    EXPECT_EQ(Text("AREA.NAME(2.)"), "");
    EXPECT_EQ(Text("AREA.SELECTed()"), "fn");
    EXPECT_EQ(Number("AREA.SIZE.COLUMNS(fn)"), 20u);
    EXPECT_EQ(Number("AREA.SIZE.LINES(fn)"), 3u);
    EXPECT_EQ(Number("AREA.SIZE.LINES(nosuch)"), 0u);
    EXPECT_EQ(Number("AREA.VALIDLINES(fn)"), 3u);
    ASSERT_TRUE(Run("AREA.CLEAR fn"));
    EXPECT_EQ(Number("AREA.VALIDLINES(fn)"), 0u);
}

TEST_F(AreaTest, WindowShowsTheRingFollowingTheEnd) {
    ASSERT_TRUE(Run("AREA.Create win 30. 50."));
    const int area = AREA_FindByName("win");
    // Each line is stamped with the time it was written.
    HOST_SetTimeSource(FakeCounter, 1000000, nullptr);
    for (int i = 0; i < 40; ++i) {
        g_microseconds = 1000000ull * static_cast<std::uint64_t>(i) + 250000;
        AREA_Printf(area, "line %d", i);
    }
    ASSERT_TRUE(Run("AREA win"));
    EXPECT_TRUE(AREA_IsShown(area));
    WinRecord *w = WIN_FindByTag(AREA_WINDOW_TAG + static_cast<WinTag>(area));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(AREA_IsAreaWindow(w));
    WIN_SetCurrentWindow(w);
    ASSERT_NE(w->callbacks.update, nullptr);
    EXPECT_EQ(w->callbacks.update(w), 1); // follows the end
    EXPECT_EQ(w->contentWidth, 30);
    EXPECT_EQ(w->contentHeight, 40);
    // The last visible line shows the newest line.
    const int visible = w->height - w->shownFixedLines;
    ASSERT_GT(visible, 0);
    const int last = w->fixedLines + visible - 1;
    std::string text;
    for (int c = w->fixedColumns; c < w->fixedColumns + 7; ++c)
        text += static_cast<char>(w->cells[static_cast<std::size_t>(last) * w->bufferWidth + c].code);
    EXPECT_EQ(text, "line 39");
    auto pane = [&](int line) {
        std::string text;
        for (int c = 0; c < w->fixedColumns; ++c)
            text += static_cast<char>(w->cells[static_cast<std::size_t>(line) * w->bufferWidth + c].code);
        return text;
    };
    EXPECT_EQ(pane(last), "       39.250000000s\x10");
    EXPECT_EQ(pane(last - 1), "       38.250000000s\x10");

    // Scrolled away from the end, the window stays where it is while lines arrive; back at the end
    // it follows again.
    const int top = static_cast<int>(w->viewState[1]);
    WIN_ScrollDeltas()[0] = 0;
    WIN_ScrollDeltas()[1] = -5;
    EXPECT_EQ(w->callbacks.scroll(w), 2);
    EXPECT_EQ(w->viewState[1], top - 5);
    AREA_Print(area, "more");
    EXPECT_EQ(w->callbacks.update(w), 2);
    EXPECT_EQ(w->viewState[1], top - 5);
    WIN_ScrollDeltas()[1] = 100;
    w->callbacks.scroll(w);
    EXPECT_EQ(w->callbacks.update(w), 1);
    EXPECT_EQ(w->viewState[1], 41 - visible);

    // The list window: one line per AREA, the selected one highlighted.
    ASSERT_TRUE(Run("AREA.List"));
    WinRecord *list = WIN_FindByTag(AREA_LIST_TAG);
    ASSERT_NE(list, nullptr);
    WIN_SetCurrentWindow(list);
    list->callbacks.update(list);
    auto row = [&](int line) {
        std::string text;
        for (int c = 0; c < list->bufferWidth; ++c)
            text +=
                static_cast<char>(list->cells[static_cast<std::size_t>(line) * list->bufferWidth + c].code);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(row(0), "area name        columns  lines output file");
    EXPECT_EQ(row(1).substr(0, 4), "A000");
    EXPECT_EQ(row(2).substr(0, 32), "win                  30.     50.");
    EXPECT_EQ(list->cells[2 * static_cast<std::size_t>(list->bufferWidth)].attribute, 0x9200u);

    // Deleting the AREA closes its window.
    ASSERT_TRUE(Run("AREA.Delete win"));
    EXPECT_EQ(WIN_FindByTag(AREA_WINDOW_TAG + static_cast<WinTag>(area)), nullptr);
}

} // namespace
