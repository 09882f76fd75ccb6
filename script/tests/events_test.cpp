// Script events: records on the stack, their look-up, signalling and what a popped frame takes
// along; ON ERROR through the run loop's error hand-over.
#include "script/events.h"

#include <gmock/gmock.h>

#include <cstring>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/services.h"
#include "host/display.h"
#include "kel_fixture.h"
#include "script/commands/oncmd.h"
#include "script/stack.h"

namespace {
using ::testing::ElementsAre;

class KelEvents : public KelStack {
protected:
    void SetUp() override {
        KelStack::SetUp();
        KEL_ResetEvents();
        savedRoot_ = CBF_HostDevice()->rootTable;
        root_[0].next = CBF_TableRef(KEL_OnCommandTable());
        root_[1].next = CBF_TableRef(savedRoot_);
        CBF_HostDevice()->rootTable = root_;
    }
    void TearDown() override {
        CBF_HostDevice()->rootTable = savedRoot_;
        KelStack::TearDown();
        KEL_ResetEvents();
    }
    static KelStackFrame *Push(int kind) {
        KelStackFrame frame{};
        frame.kind = kind;
        return KEL_PushFrame(&frame);
    }
    // Steps the running script as the main loop does, an error unwinding out of a turn.
    static void RunToEnd() {
        for (int i = 0; i < 200 && KEL_IsRunning(); ++i) {
            try {
                KEL_Step();
            } catch (const HostErrorUnwind &) {
            }
        }
    }
    CBF_entry *savedRoot_ = nullptr;
    CBF_entry root_[3] = {
        {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
};

TEST_F(KelEvents, RecordsAreFoundFromTheTopDownSoADeeperLevelHidesItsCallers) {
    KelEventRecord *global = KEL_AddEvent(KEL_GetBaseFrame(), "ERROR", 1);
    global->action = KEL_EVENT_CONTINUE;
    KelStackFrame *script = Push(KEL_FRAME_SCRIPT);
    KelStackFrame *sub = Push(KEL_FRAME_GOSUB);
    KelEventRecord *local = KEL_AddEvent(sub, "ERROR", 1);
    EXPECT_EQ(KEL_AddEvent(sub, "ERROR", 1), local) << "one record per name and frame";

    KelStackFrame *where = nullptr;
    EXPECT_EQ(KEL_FindEvent("ERROR", &where), local);
    EXPECT_EQ(where, sub);
    EXPECT_FALSE(KEL_IsEventActive("ERROR")) << "a DEFault record hides the GLOBALON and is not active";
    EXPECT_EQ(KEL_SignalEventNoArgs("ERROR"), 0);

    KEL_PopFrame();
    EXPECT_EQ(KEL_FindEvent("ERROR", &where), global);
    EXPECT_EQ(where, KEL_GetBaseFrame());
    EXPECT_TRUE(KEL_IsEventActive("ERROR"));
    EXPECT_FALSE(KEL_HasEvent("STOP"));
    EXPECT_EQ(script, KEL_GetCurrentFrame());
}

TEST_F(KelEvents, RecordOfALevelBelowTheTopIsFoundFromTheFramesAboveIt) {
    KelStackFrame *script = Push(KEL_FRAME_SCRIPT);
    Push(KEL_FRAME_IF_ENTERED);
    KEL_AddEvent(script, "ERROR", 1)->action = KEL_EVENT_CONTINUE;
    EXPECT_TRUE(KEL_IsEventActive("ERROR"));
    Push(KEL_FRAME_BLOCK);
    EXPECT_TRUE(KEL_IsEventActive("ERROR"));
}

TEST_F(KelEvents, NamesAreKeptTo31CharactersAndRemovedByExactName) {
    KelStackFrame *frame = Push(KEL_FRAME_SCRIPT);
    const std::string longName(40, 'P');
    KelEventRecord *record = KEL_AddEvent(frame, longName.c_str(), 1);
    EXPECT_EQ(std::strlen(record->name), 31u);
    EXPECT_TRUE(KEL_HasEvent(std::string(31, 'P').c_str()));
    EXPECT_NE(frame->eventMask & (1u << (('P' - 1) % 32)), 0u);
    EXPECT_EQ(KEL_RemoveEvent(frame, "PBREAK"), 0);
    EXPECT_EQ(KEL_RemoveEvent(frame, std::string(31, 'P').c_str()), 1);
    EXPECT_FALSE(KEL_HasEvent(std::string(31, 'P').c_str()));
}

TEST_F(KelEvents, UserCommandsExistWhileTheirRecordDoesAndOnlyForShortNames) {
    auto lookup = [](const char *word) {
        return CBF_LookupWordWith(KEL_CommandHookInclude(), word, CBF_DELIM_END) != nullptr;
    };
    EXPECT_NE(KEL_CommandHookInclude()[0].type & CBF_FLAGDISABLED, 0u);
    KelStackFrame *frame = Push(KEL_FRAME_SCRIPT);
    KEL_AddEvent(frame, "CMD FIRST", KEL_EVENT_CLASS_COMMAND);
    KEL_AddEvent(frame, "CMD SECOND", KEL_EVENT_CLASS_COMMAND);
    KEL_AddEvent(frame, "CMD TENLETTERS", KEL_EVENT_CLASS_COMMAND);
    EXPECT_TRUE(lookup("FIRST"));
    EXPECT_TRUE(lookup("SECOND")) << "the second hook is reached through the first one's continuation";
    EXPECT_FALSE(lookup("TENLETTERS"));
    EXPECT_TRUE(KEL_HasEvent("CMD TENLETTERS"));

    KEL_RemoveEvent(frame, "CMD FIRST");
    EXPECT_FALSE(lookup("FIRST"));
    EXPECT_TRUE(lookup("SECOND"));
    KEL_PopFrame();
    EXPECT_FALSE(lookup("SECOND"));
    EXPECT_NE(KEL_CommandHookInclude()[0].type & CBF_FLAGDISABLED, 0u);
}

TEST_F(KelEvents, PoppedFrameClearsTheTimerAndTheTargetsPointingIntoIt) {
    KelStackFrame *script = Push(KEL_FRAME_SCRIPT);
    KelEventRecord *timer = KEL_AddEvent(script, "TIME", KEL_EVENT_CLASS_TIME);
    timer->action = KEL_EVENT_CONTINUE;
    KEL_SetTimeDeadline(EMU_TimeNowMs() + 1000);
    KelEventRecord *global = KEL_AddEvent(KEL_GetBaseFrame(), "STOP", 1);
    global->action = KEL_EVENT_GOSUB;
    global->targetFrame = script;
    global->targetLine = reinterpret_cast<KelLineRecord *>(global); // never followed: it must be lost
    KEL_MarkEventTarget(script);

    KEL_PopFrame();
    EXPECT_EQ(KEL_GetTimeDeadline(), 0u);
    EXPECT_EQ(global->targetFrame, nullptr);
    EXPECT_EQ(global->targetLine, nullptr);
    EXPECT_EQ(KEL_SignalEventNoArgs("STOP"), 0) << "a GOSUB without target does nothing";
}

TEST_F(KelEvents, OnErrorGosubRunsTheHandlerAndTheScriptGoesOnBehindTheFailingLine) {
    KEL_RunScriptString("ON ERROR GOSUB handler\n"
                        "PRINT \"before\"\n"
                        "NOSUCHCOMMAND\n"
                        "PRINT \"after\"\n"
                        "ENDDO\n"
                        "SUBROUTINE handler\n"
                        "(\n"
                        "  PRINT \"caught\"\n"
                        ")\n",
                        "");
    RunToEnd();
    EXPECT_THAT(Area(), ElementsAre("before", "error occurred, id='..CBF_INVCOMM'", "caught", "after"))
        << "the error is shown, then handled";
    EXPECT_EQ(KEL_GetScriptEndState(), 0);
}

TEST_F(KelEvents, ErrorWithoutActiveHandlerStopsTheScript) {
    KEL_RunScriptString("ON ERROR GOSUB handler\n"
                        "ON ERROR DEFault\n"
                        "NOSUCHCOMMAND\n"
                        "PRINT \"after\"\n"
                        "ENDDO\n"
                        "SUBROUTINE handler\n"
                        "(\n"
                        "  PRINT \"caught\"\n"
                        ")\n",
                        "");
    RunToEnd();
    EXPECT_THAT(Area(), ::testing::Not(::testing::Contains("after")));
    EXPECT_THAT(Area(), ::testing::Not(::testing::Contains("caught")));
    EXPECT_FALSE(KEL_IsRunning());
}

TEST_F(KelEvents, HandlerThatFailsItselfStopsTheScriptInsteadOfLooping) {
    KEL_RunScriptString("ON ERROR GOSUB handler\n"
                        "NOSUCHCOMMAND\n"
                        "PRINT \"after\"\n"
                        "ENDDO\n"
                        "SUBROUTINE handler\n"
                        "(\n"
                        "  ALSONOSUCHCOMMAND\n"
                        ")\n",
                        "");
    for (int i = 0; i < 2000 && KEL_IsRunning(); ++i) {
        try {
            KEL_Step();
        } catch (const HostErrorUnwind &) {
        }
    }
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_THAT(Area(), ::testing::Not(::testing::Contains("after")));
}

TEST_F(KelEvents, OnErrorContinueGoesOnAndExecuteRunsItsCommand) {
    KEL_RunScriptString("ON ERROR CONTinue\n"
                        "NOSUCHCOMMAND\n"
                        "PRINT \"went on\"\n"
                        "ENDDO\n",
                        "");
    RunToEnd();
    EXPECT_THAT(Area(), ElementsAre("error occurred, id='..CBF_INVCOMM'", "went on"));
}

TEST_F(KelEvents, UserCommandRunsItsActionAndGoesWithItsDeclaration) {
    CBF_ExecuteCommandLine("GLOBALON CMD my-cmd EXECute PRINT \"run\"");
    EXPECT_TRUE(KEL_HasEvent("CMD MY-CMD"));
    CBF_ExecuteCommandLine("my-cmd one two");
    RunToEnd();
    EXPECT_THAT(Area(), ElementsAre("run"));
    EXPECT_STREQ(KEL_CommandHookEventName(), "CMD MY-CMD");
    CBF_ExecuteCommandLine("GLOBALON CMD my-cmd inherit");
    EXPECT_NE(CBF_ExecuteCommandLine("my-cmd"), 1);
}

TEST_F(KelEvents, TimeEventIsSignalledOnceAndItsRecordGoes) {
    const std::string script = Write("tick.kph", "PRINT \"tick\"\nENDDO\n");
    CBF_ExecuteCommandLine(("GLOBALON TIME 1ms DO \"" + script + "\"").c_str());
    ASSERT_TRUE(KEL_HasEvent("TIME"));
    ASSERT_NE(KEL_GetTimeDeadline(), 0u);
    for (int i = 0; i < 5000 && !EMU_TimeReached(KEL_GetTimeDeadline()); ++i)
        HOST_SleepMilliseconds(1);
    EXPECT_TRUE(KEL_SignalIdleEvents());
    RunToEnd();
    EXPECT_THAT(Area(), ElementsAre("tick"));
    EXPECT_FALSE(KEL_HasEvent("TIME"));
    EXPECT_EQ(KEL_GetTimeDeadline(), 0u);
    EXPECT_FALSE(KEL_SignalIdleEvents());
}

} // namespace
