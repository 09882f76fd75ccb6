// The script stack and the run loop: frames, blocks, subroutine returns, stopping, posted commands.
#include "script/stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "host/error.h"
#include "host/eventlist.h"
#include "host/mainloop.h"
#include "host/messages.h"
#include "hostcmd/services.h"
#include "script/descfile.h"
#include "script/loader.h"
#include "script/services.h"
#include "script/tests/kel_fixture.h"
#include "win/input/events.h"
#include "win/message.h"

namespace fs = std::filesystem;

namespace {
using ::testing::ElementsAre;

TEST_F(KelStack, BlocksSubroutinesAndReturnTexts) {
    KEL_RunScriptString(
        "PRINT \"1\"\n(\n  PRINT \"2\"\n)\nSUBROUTINE sub\n(\n  PRINT \"in sub\"\n)\nPRINT \"3\"", "");
    KEL_Step();
    EXPECT_THAT(Area(), ElementsAre("1", "2", "3"));
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);

    // A called SUBROUTINE returns at its ")" with an empty return text.
    KEL_RunScriptString("PRINT KELPHORN.ARG(0)\nSUBROUTINE s\n(\nPRINT \"sub \" KELPHORN.ARG(0)\n)", "outer");
    KelStackFrame *script = KEL_GetCurrentFrame();
    KelLineRecord *target = KEL_FindLabel("s", true);
    KEL_CallSubroutine(script, target, "x", false, true);
    KEL_Step();
    EXPECT_THAT(Area(), ElementsAre("1", "2", "3", "sub x", ""));

    // ENDDO hands its text to the calling script.
    const std::string inner = Write("inner.kph", "ENDDO done\n");
    KEL_RunScriptString(("DO " + inner + "\nPRINT KELPHORN.ARG(0)").c_str(), "before");
    KEL_Step();
    EXPECT_EQ(Area().back(), "done");
}

TEST_F(KelStack, StackHoldsNineHundredNinetyNineFramesAboveTheBase) {
    KelStackFrame templateFrame = *KEL_GetBaseFrame();
    for (int i = 0; i < KEL_STACK_SLOTS - 1; ++i)
        KEL_PushFrame(&templateFrame)->kind = KEL_FRAME_BLOCK;
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 999);
    try {
        KEL_PushFrame(&templateFrame);
        ADD_FAILURE();
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "#kel_stackov");
    }
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 999);
    EXPECT_THROW(KEL_ReturnToCaller(""), HostErrorUnwind); // no GOSUB frame: #kel_stackun
    KEL_EndAllScripts();

    // A script that calls itself runs into the limit and leaves a clean stack behind.
    const std::string self = Write("self.kph", "DO " + (dir_ / "self.kph").string() + "\n");
    CBF_ExecuteCommandLine(("DO " + self).c_str());
    EXPECT_THROW(KEL_Step(), HostErrorUnwind);
    EXPECT_EQ(CBF_GetLastError(), std::string("#kel_stackov"));
    EXPECT_FALSE(KEL_IsRunning());
    CBF_ExecuteCommandLine(("DO " + self).c_str()); // the stopped instance is replaced
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 1);
}

TEST_F(KelStack, RunawayLoopStopsOnTheBreakEventAndOnStopRequest) {
    // The executor jumps back to the first line: the script never ends by itself.
    KEL_RunScriptString("top: PRINT \"x\"\n(\n)\n(\n)", "");
    static int executed;
    executed = 0;
    KEL_SetLineExecutor([] {
        KelStackFrame *frame = KEL_GetCurrentFrame();
        KEL_SetExecutingLine(frame->currentLine);
        if (++executed == 50)
            KEL_RequestStop();
        frame->currentLine = frame->firstLine;
    });
    KEL_Step();
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_FALSE(KEL_InsideRunLoop());
    EXPECT_GE(executed, 50);
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 1); // stopped, not ended

    // Outside the run loop a stop request means nothing: the script continues.
    KEL_RequestStop();
    KEL_StartRunning();
    executed = 0;
    KEL_SetLineExecutor([] {
        KelStackFrame *frame = KEL_GetCurrentFrame();
        if (++executed == 3) {
            // The break key arrives behind a key typed ahead; both go.
            const std::uint16_t events[] = {0x4241, WIN_EVENT_BREAK, 0x4242};
            HOST_AppendEvents(events, 3);
        }
        frame->currentLine = frame->firstLine;
    });
    KEL_Step();
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_GE(executed, 3);
    EXPECT_LT(executed, 1000); // the break is seen at once, not at the next 200 ms refresh
    EXPECT_FALSE(WIN_BreakRequested());
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 1);
    KEL_SetLineExecutor(nullptr);
}

TEST_F(KelStack, WaitingLineReturnsToTheMainLoopAndRunsAgainNextTurn) {
    KEL_RunScriptString("PRINT \"wait\"\nPRINT \"after\"", "");
    static int executed;
    static bool waiting;
    static bool stopToo;
    executed = 0;
    waiting = true;
    stopToo = false;
    KEL_SetLineExecutor([] {
        KelStackFrame *frame = KEL_GetCurrentFrame();
        KEL_SetExecutingLine(frame->currentLine);
        ++executed;
        if (!waiting) {
            KEL_EndScript("");
            return;
        }
        // As WAIT does: the line stays current and the turn goes back.
        KEL_ReturnToMainLoop();
        if (stopToo)
            KEL_RequestStop();
    });
    KelLineRecord *waitLine = KEL_GetCurrentFrame()->currentLine;
    KEL_Step();
    EXPECT_EQ(executed, 1);
    EXPECT_TRUE(KEL_IsRunning());
    EXPECT_FALSE(KEL_InsideRunLoop());
    EXPECT_EQ(KEL_GetCurrentFrame()->currentLine, waitLine);
    KEL_Step();
    EXPECT_EQ(executed, 2);
    EXPECT_TRUE(KEL_IsRunning());

    // A stop asked for in the same pass wins: the script stops instead of waiting on.
    stopToo = true;
    KEL_Step();
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 1);

    // Outside the run loop nothing is asked of it.
    KEL_ReturnToMainLoop();
    waiting = false;
    KEL_StartRunning();
    KEL_Step();
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);
    KEL_SetLineExecutor(nullptr);
}

TEST_F(KelStack, RunLoopServesPostedCommandsBetweenLines) {
    KEL_RunScriptString("PRINT \"a\"\nPRINT \"b\"", "");
    static std::vector<int> calls;
    calls.clear();
    KelPostRequest request{"PRINT \"posted\"", nullptr, [](int before, void *) { calls.push_back(before); }};
    ASSERT_EQ(KEL_PostCommand(request), 0);
    KEL_Step();
    EXPECT_THAT(Area(), ElementsAre("posted", "a", "b"));
    EXPECT_THAT(calls, ElementsAre(1, 0));

    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(KEL_PostCommand({"PRINT 1", nullptr, nullptr}), 0) << i;
    EXPECT_EQ(KEL_PostCommand({"PRINT 1", nullptr, nullptr}), -3);
    KEL_RunPostedCommands();
    const std::string huge(16384, 'x');
    EXPECT_EQ(KEL_PostCommand({huge.c_str(), nullptr, nullptr}), -1);
    const std::string big(9000, 'x');
    ASSERT_EQ(KEL_PostCommand({big.c_str(), nullptr, nullptr}), 0);
    EXPECT_EQ(KEL_PostCommand({big.c_str(), nullptr, nullptr}), -2); // would overwrite the first
}

TEST_F(KelStack, EmptyScriptEndsAtOnce) {
    KEL_RunScriptString("", "");
    KEL_Step();
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);
    EXPECT_FALSE(KEL_IsRunning());
}

} // namespace

namespace {
TEST_F(KelStack, BreakKeyPressedWhileIdleDoesNotStopTheNextScript) {
    const std::uint16_t brk = WIN_EVENT_BREAK;
    HOST_AppendEvents(&brk, 1);
    HOST_DispatchInputEvent();
    EXPECT_EQ(HOST_EventCount(), 0u);
    KEL_RunScriptString("PRINT \"ran\"", "");
    KEL_Step();
    EXPECT_THAT(Area(), ElementsAre("ran"));
}
} // namespace
