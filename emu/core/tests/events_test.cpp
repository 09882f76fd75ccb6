// The debugger's script events: the keywords of ON and GLOBALON as a user types them, the order in
// which the fire functions fire, who hears an event (script actions, subscribed remote clients, the
// TCF agent's hook) and the TRIGGER and PBREAKAT keywords.
#include "emu/core/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "host/error.h"
#include "remote/rapievents.h"
#include "remote/tcfagent.h"
#include "script/events.h"
#include "script/services.h"
#include "script/stack.h"
#include "testing/fixture.h"

namespace {

using ::testing::ElementsAre;

std::vector<std::string> g_fired;
struct Notification {
    int client;
    int code;
    std::string payload;
    friend bool operator==(const Notification &, const Notification &) = default;
};
std::vector<Notification> g_notified;
bool g_triggered = false;

class EventsTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_fired.clear();
        g_notified.clear();
        g_triggered = false;
        TCF_AgentSeam().systemEventHook = [](const char *name) { g_fired.emplace_back(name); };
        EMU_TriggerBusSeam().takeTriggered = [] { return std::exchange(g_triggered, false); };
    }
    void TearDown() override {
        EMU_TriggerBusSeam() = EmuTriggerBusSeam{};
        QvxTest::TearDown();
    }
    static void Run(const std::string &line) {
        const QvxCommandResult result = QVX_RunCommand(line);
        ASSERT_EQ(result.error, "") << line;
    }
    static void RecordNotifications() {
        RAPI_EventSeam().notifyClient = [](int client, int code, const void *payload, std::size_t length) {
            g_notified.push_back({client, code, std::string(static_cast<const char *>(payload), length)});
        };
    }
};

TEST_F(EventsTest, EveryKeywordOfOnAndGlobalOnRecordsItsEvent) {
    // Refused declarations first, while nothing is recorded.
    for (const char *refused :
         {"ON NOSUCHEVENT CONTinue", "ON PBREAKAT 0x1000 NOSUCHACTION", "ON PBREAKAT \"text\" CONTinue",
          "ON PBREAKAT 1.5 CONTinue", "ON PBREAKAT 0x1000--0x2000 CONTinue"}) {
        EXPECT_NE(QVX_RunCommand(refused).error, "") << refused;
        EXPECT_EQ(KEL_GetBaseFrame()->events, nullptr) << refused << " recorded an event";
    }
    struct Case {
        const char *line;
        const char *recorded;
    };
    const Case cases[] = {
        {"GLOBALON SYSUP CONTinue", "SYSUP"},
        {"GLOBALON SYSDOWN CONTinue", "SYSDOWN"},
        {"GLOBALON TRIGGER CONTinue", "TRIGGER"},
        {"GLOBALON TTRIGGER CONTinue", "TTRIGGER"},
        {"GLOBALON ATRIGGER CONTinue", "ATRIGGER"},
        {"GLOBALON NVTRIGGER CONTinue", "NVTRIGGER"},
        {"GLOBALON TZTRIGGER CONTinue", "TZTRIGGER"},
        {"GLOBALON TNVTRIGGER CONTinue", "TNVTRIGGER"},
        {"GLOBALON OTRIGGER CONTinue", "OTRIGGER"},
        {"GLOBALON PBREAK CONTinue", "PBREAK"},
        {"GLOBALON PBREAKAT 0x1000 CONTinue", "PBREAKAT 0x1000"},
        {"ON PBREAKAT 0x123456789ABC CONTinue", "PBREAKAT 0x56789ABC"},
        {"ON PBREAKAT 0x0000FF00 CONTinue", "PBREAKAT 0xFF00"},
        {"ON PBREAKAT , CONTinue", "PBREAKAT"},
        {"GLOBALON TBREAK CONTinue", "TBREAK"},
        {"GLOBALON ABREAK CONTinue", "ABREAK"},
        {"GLOBALON NVBREAK CONTinue", "NVBREAK"},
        {"GLOBALON TZBREAK CONTinue", "TZBREAK"},
        {"GLOBALON TNVBREAK CONTinue", "TNVBREAK"},
        {"GLOBALON OBREAK CONTinue", "OBREAK"},
        {"GLOBALON GO CONTinue", "GO"},
        {"GLOBALON CORESWITCH CONTinue", "CORESWITCH"},
        {"ON RESET CONTinue", "RESET"},
        {"ON POWERUP CONTinue", "POWERUP"},
        {"ON POWERDOWN CONTinue", "POWERDOWN"},
        // The script's own events stay reachable beside the debugger's.
        {"ON ERROR CONTinue", "ERROR"},
        {"GLOBALON STOP CONTinue", "STOP"},
        {"GLOBALON CMD mine EXECute PRINT 1", "CMD MINE"},
    };
    for (const Case &c : cases) {
        Run(c.line);
        const KelEventRecord *record = KEL_FindEvent(c.recorded, nullptr);
        ASSERT_NE(record, nullptr) << c.line;
        EXPECT_NE(record->action, static_cast<std::uint32_t>(KEL_EVENT_DEFAULT)) << c.line;
    }
}

TEST_F(EventsTest, TypingAnEventShowsTheEventsAsSoftkeysOfNineCharacters) {
    CBF_EditText() = "GLOBALON ";
    CBF_EditCursor() = CBF_PromptLength() + 9;
    CBF_RunEditLine();
    CBF_entry *slots[CBF_MAX_SOFTKEYS];
    CBF_SetSoftkeyCount(12);
    const int n = CBF_BuildCurrentSoftkeys(slots);
    std::vector<std::string> labels;
    for (int i = 0; i < n; ++i)
        labels.emplace_back(slots[i]->softkey);
    EXPECT_THAT(labels, ::testing::IsSupersetOf({"SYSUP    ", "SYSDOWN  ", "TRIGGER  ", "NVTRIGGER"}));
}

TEST_F(EventsTest, FireFunctionsFireTheToolEventBeforeTheCommonOne) {
    const std::vector<std::pair<void (*)(), std::vector<std::string>>> cases = {
        {EMU_FireAnalyzerBreak, {"ABREAK", "TBREAK"}},
        {EMU_FireAnalyzerTrigger, {"ATRIGGER", "TTRIGGER"}},
        {EMU_FireNuvetteBreak, {"NVBREAK", "TBREAK"}},
        {EMU_FireNuvetteTrigger, {"NVTRIGGER", "TTRIGGER"}},
        {EMU_FireOnchipTraceBreak, {"OBREAK", "TBREAK"}},
        {EMU_FireOnchipTraceTrigger, {"OTRIGGER", "TTRIGGER"}},
        {EMU_FireSysUp, {"SYSUP"}},
        {EMU_FireSysDown, {"SYSDOWN"}},
        {EMU_FirePowerUp, {"POWERUP"}},
        {EMU_FirePowerDown, {"POWERDOWN"}},
        {EMU_FireReset, {"RESET"}},
        {EMU_FireCoreSwitch, {"CORESWITCH"}},
        {EMU_FireTrigger, {"TRIGGER"}},
        {EMU_FireGo, {"GO"}},
    };
    for (const auto &[fire, expected] : cases) {
        g_fired.clear();
        fire();
        EXPECT_EQ(g_fired, expected) << expected.front();
    }
}

TEST_F(EventsTest, StopFiresPBreakAtOnlyAtItsAddressAndPBreakWhenNoActionRanForIt) {
    Run("GLOBALON PBREAKAT 0x1000 CONTinue");
    EMU_FireStopEvent(0x1004);
    EMU_FireStopEvent(0x1000);
    EMU_FireStopEvent(0xABCD00001000ull); // the name holds the low 32 bits
    EXPECT_THAT(g_fired, ElementsAre("PBREAK", "PBREAKAT 0x1000", "PBREAKAT 0x1000"));

    // A declaration without an action does not take the stop: PBREAK follows.
    g_fired.clear();
    Run("GLOBALON PBREAKAT 0x2000 DEFault");
    EMU_FireStopEvent(0x2000);
    EXPECT_THAT(g_fired, ElementsAre("PBREAKAT 0x2000", "PBREAK"));

    // ON without an action takes the declaration of that address away.
    g_fired.clear();
    Run("GLOBALON PBREAKAT 0x1000");
    EMU_FireStopEvent(0x1000);
    EXPECT_THAT(g_fired, ElementsAre("PBREAK"));
}

TEST_F(EventsTest, AnActionOfAFiredEventRuns) {
    const std::string script = WriteFile("up.kph", "PRINT \"system is up\"\nENDDO\n");
    Run("GLOBALON SYSUP DO \"" + script + "\"");
    EMU_FireSysUp();
    for (int i = 0; i < 100 && KEL_IsRunning(); ++i)
        KEL_Step();
    EXPECT_THAT(QVX_AreaLines(), ::testing::Contains("system is up"));
}

TEST_F(EventsTest, AnActionThatCannotStartStillLetsTheClientsHearTheEvent) {
    Run("GLOBALON SYSDOWN DO \"" + (TempDir() / "missing.kph").string() + "\"");
    EXPECT_THROW(EMU_FireSysDown(), HostErrorUnwind);
    EXPECT_THAT(g_fired, ElementsAre("SYSDOWN"));
}

TEST_F(EventsTest, SubscribedClientsHearTheEventByItsExactName) {
    RecordNotifications();
    RapiEventSeam &rapi = RAPI_EventSeam();
    rapi.subscriptions = {{0x1, "sysup"}, {0x5, "SYSUP"}, {0x2, "SYSUP"}, {0x8, "RESET"}};
    rapi.goSubscribers = 0x2;
    EMU_FireSysUp();
    // Only the first record of the name is served; the name goes with its terminator.
    const std::string payload("SYSUP", 6);
    EXPECT_THAT(g_notified, ElementsAre(Notification{0, 3, payload}, Notification{2, 3, payload}));

    // GO: the go subscribers get message 6 before the clients subscribed to the name; the TCF hook
    // comes last.
    g_notified.clear();
    g_fired.clear();
    rapi.subscriptions.push_back({0x1, "GO"});
    EMU_FireGo();
    EXPECT_THAT(g_notified, ElementsAre(Notification{1, 6, ""}, Notification{0, 3, std::string("GO", 3)}));
    EXPECT_THAT(g_fired, ElementsAre("GO"));
}

TEST_F(EventsTest, TriggerRegisteredAfterATriggerDoesNotFireForIt) {
    g_triggered = true; // an earlier trigger
    EMU_PollTriggerEvent();
    EXPECT_TRUE(g_triggered) << "the bus is read only while TRIGGER is registered";
    Run("GLOBALON TRIGGER CONTinue");
    EMU_PollTriggerEvent();
    EXPECT_THAT(g_fired, ElementsAre());

    g_triggered = true;
    EMU_PollTriggerEvent();
    EMU_PollTriggerEvent();
    EXPECT_THAT(g_fired, ElementsAre("TRIGGER"));

    // A second registration does not swallow a trigger the first one is waiting for.
    g_triggered = true;
    Run("GLOBALON TRIGGER CONTinue");
    EMU_PollTriggerEvent();
    EXPECT_THAT(g_fired, ElementsAre("TRIGGER", "TRIGGER"));
}

TEST_F(EventsTest, PowerDownCountsAsRegisteredOnlyWithAnAction) {
    EXPECT_FALSE(EMU_IsPowerDownRegistered());
    Run("GLOBALON POWERDOWN CONTinue");
    EXPECT_TRUE(EMU_IsPowerDownRegistered());
    Run("GLOBALON POWERDOWN");
    EXPECT_FALSE(EMU_IsPowerDownRegistered());
}

} // namespace
