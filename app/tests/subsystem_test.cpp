// A subsystem added the way every later one will be: one record, nothing else edited. Its command,
// its script function, its turn hook and its reset must all be reached through the record alone.
#include <gtest/gtest.h>

#include "app/subsystem.h"
#include "cmd/execute.h"
#include "cmd/par/result.h"
#include "host/loophooks.h"
#include "host/mainloop.h"
#include "host/zrtl/resetreg.h"
#include "testing/fixture.h"
#include "win/input/area.h"

namespace {

struct ToyState {
    int commands = 0;
    int turns = 0;
    int resets = 0;
    int starts = 0;
} g_toy;

int ToyCommand(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    ++g_toy.commands;
    AREA_Printf(0, "toy ran %d", g_toy.commands);
    return 1;
}

CBF_entry toyCommands[] = {
    {CBF_TYPECOMMAND, "TOYCMD", "TOYCOMMAND", "TOYCommand", 0, ToyCommand, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void ToyValue(ParResult *result, const ParResult *const *) {
    PAR_SetUnsigned(*result, PAR_OP_INTEGER, 0x4711);
}

KelFunctionRecord toyFunctions[] = {
    PAR_FunctionRow("TOY.VALUE", ToyValue, PAR_OP_INTEGER),
    KelFunctionRecord{},
};

void RegisterToy() {
    AppSubsystem toy;
    toy.name = "toy";
    toy.init = [] { ++g_toy.starts; };
    toy.commandTables = {[] { return toyCommands; }};
    toy.functionTables = {[] { return toyFunctions; }};
    toy.turnHook = [] { ++g_toy.turns; };
    toy.reset = [] {
        const int resets = g_toy.resets + 1;
        g_toy = ToyState{};
        g_toy.resets = resets;
    };
    APP_RegisterSubsystem(toy);
}

class SubsystemTest : public QvxTest {
protected:
    // As a record at the end of the program's list.
    void SetUp() override {
        APP_RegisterSubsystems();
        RegisterToy();
        QvxTest::SetUp();
    }
};

TEST_F(SubsystemTest, ToyRecordReachesCommandsFunctionsTurnsAndReset) {
    EXPECT_GE(g_toy.resets, 1) << "the fixture's reset reaches the record's reset";

    QvxCommandResult run = QVX_RunCommand("TOYCommand");
    EXPECT_EQ(run.status, 1) << run.error;
    EXPECT_EQ(run.lines, std::vector<std::string>{"toy ran 1"});
    EXPECT_EQ(QVX_RunCommand("TOYCMD").status, 1);
    EXPECT_EQ(g_toy.commands, 2);
    run = QVX_RunCommand("PRINT TOY.VALUE()");
    EXPECT_EQ(run.status, 1) << run.error;
    EXPECT_EQ(run.lines, std::vector<std::string>{"18193"}) << "an integer result prints in decimal";

    HOST_MainLoopTurn();
    HOST_MainLoopTurn();
    EXPECT_EQ(g_toy.turns, 2);
    HOST_RunStartHooks();
    EXPECT_EQ(g_toy.starts, 1);

    const int resets = g_toy.resets;
    QVX_ResetAll();
    EXPECT_EQ(g_toy.resets, resets + 1);
    EXPECT_EQ(g_toy.commands, 0);
}

TEST_F(SubsystemTest, ARecordOfTheSameNameIsTakenOnce) {
    const std::size_t count = APP_Subsystems().size();
    RegisterToy();
    EXPECT_EQ(APP_Subsystems().size(), count);
    EXPECT_EQ(QVX_RunCommand("TOYCMD").lines.size(), 1u) << "the command table is entered once";
}

TEST_F(SubsystemTest, UnknownCommandsStillFailWithTheFrameworkError) {
    const QvxCommandResult run = QVX_RunCommand("TOYBOGUS");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, "##cbf_invcomm");
}

} // namespace

// Every module of the program is linked into this test: a module reset registered under a name that
// another module's reset already took would replace it, leaving that module's state alive.
TEST(ResetRegistryTest, NoTwoModulesRegisterAResetUnderOneName) {
    EXPECT_TRUE(QVX_ResetNameClashes().empty()) << QVX_ResetNameClashes().front();
}
