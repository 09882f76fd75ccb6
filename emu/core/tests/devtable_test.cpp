#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/connmode.h"
#include "emu/core/devtable.h"
#include "testing/fixture.h"

namespace {

CBF_entry emptyTable[] = {{CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};

std::vector<std::string> g_calls;

DeviceDescriptor Device(const char *prompt, const char *softkey, CBF_entry *root = emptyTable) {
    DeviceDescriptor device{prompt, "", softkey, root, false};
    return device;
}

const char *Text(std::intptr_t word) {
    return reinterpret_cast<const char *>(word);
}

class DevTableTest : public QvxTest {
protected:
    void Use(std::vector<DeviceDescriptor *> devices) {
        table_ = std::move(devices);
        table_.push_back(nullptr);
        DEV_SetDeviceTable(table_.data());
        g_calls.clear();
    }
    std::vector<DeviceDescriptor *> table_;
};

TEST_F(DevTableTest, DefaultDeviceByPromptKind) {
    DeviceDescriptor host = Device("::", "   ::    ", nullptr);
    DeviceDescriptor debugger = Device("B::", "    B    ");
    DeviceDescriptor stimuli = Device("S::", "    S    ");
    DeviceDescriptor emulation = Device("E::", "    E    ");
    DeviceDescriptor emulationS = Device("ES::", "   ES    ");
    DeviceDescriptor probe = Device("P::", "    P    ");
    DeviceDescriptor hiddenDebugger = Device("B::", "    B    ");
    hiddenDebugger.notDefault = true;
    struct Case {
        std::vector<DeviceDescriptor *> devices;
        DeviceDescriptor *expected;
    } cases[] = {
        {{&host, &debugger, &stimuli}, &debugger},
        {{&host, &emulationS, &debugger, &emulation}, &emulation},
        {{&host, &hiddenDebugger, &debugger}, &debugger},
        {{&host, &hiddenDebugger, &emulationS, &probe}, &emulationS},
        {{&host, &hiddenDebugger, &probe}, &probe},
        {{&host, &stimuli}, &host},
    };
    for (const Case &c : cases) {
        Use(c.devices);
        EXPECT_EQ(DEV_FindDefaultDevice(), c.expected) << c.expected->prompt;
    }
}

TEST_F(DevTableTest, PromptTableNumbersDuplicatesAndSkipsDevicesWithoutCommands) {
    DeviceDescriptor host = Device("::", "   ::    ");
    DeviceDescriptor first = Device("B::", "    B    ");
    DeviceDescriptor noCommands = Device("B::", "    B    ", nullptr);
    DeviceDescriptor second = Device("B::", "    B    ");
    second.prompt2 = "B>";
    second.prompt3 = "emu";
    second.helpPrefix = "emu:";
    second.notDefault = true;
    DeviceDescriptor stimuli = Device("S::", "    S    ");
    DeviceDescriptor third = Device("B::", "    B    ");
    Use({&host, &first, &noCommands, &second, &stimuli, &third});
    DEV_BuildPromptTable();

    const std::vector<DevPromptEntry> &table = DEV_PromptTable();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_STREQ(first.prompt, "B::");
    EXPECT_STREQ(noCommands.prompt, "B::");
    EXPECT_STREQ(second.prompt, "B2::");
    EXPECT_STREQ(stimuli.prompt, "S::");
    EXPECT_STREQ(third.prompt, "B3::");

    EXPECT_EQ(table[0][0], 3);
    EXPECT_STREQ(Text(table[0][3]), "    B    ");
    EXPECT_EQ(table[0][5], reinterpret_cast<std::intptr_t>(emptyTable));

    EXPECT_EQ(table[1][0], 131);
    EXPECT_STREQ(Text(table[1][1]), "B>2");
    EXPECT_STREQ(Text(table[1][2]), "emu2");
    EXPECT_STREQ(Text(table[1][3]), "    B2   ");
    EXPECT_STREQ(Text(table[1][7]), "emu:");
    EXPECT_EQ(table[1][4], 0);
    EXPECT_EQ(table[1][6], 0);

    EXPECT_STREQ(Text(table[2][3]), "    S    ");
    EXPECT_STREQ(Text(table[3][3]), "    B3   ");

    // The numbering is undone with the rest of the program's state.
    QVX_TestResetAll();
    EXPECT_STREQ(second.prompt, "B::");
    EXPECT_STREQ(third.prompt, "B::");
}

TEST_F(DevTableTest, StartStopsAtTheFirstRefusalElseSelectsTheDefault) {
    DeviceDescriptor host = Device("::", "   ::    ", nullptr);
    DeviceDescriptor debugger = Device("B::", "    B    ");
    DeviceDescriptor stimuli = Device("S::", "    S    ");
    host.startCheck = [](char *, std::size_t) {
        g_calls.push_back("host");
        return true;
    };
    debugger.startCheck = [](char *message, std::size_t size) {
        g_calls.push_back("debugger");
        std::snprintf(message, size, "%s", "no debugger");
        return false;
    };
    stimuli.startCheck = [](char *, std::size_t) {
        g_calls.push_back("stimuli");
        return true;
    };
    Use({&host, &debugger, &stimuli});
    char message[64] = {};
    EXPECT_FALSE(DEV_StartDevices(message, sizeof message));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"host", "debugger"}));
    EXPECT_STREQ(message, "no debugger");
    EXPECT_FALSE(DEV_CheckDebugger(message, sizeof message));

    debugger.startCheck = nullptr;
    g_calls.clear();
    EXPECT_TRUE(DEV_StartDevices(message, sizeof message));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"host", "stimuli"}));
    EXPECT_EQ(CBF_GetCurrentDevice(), &debugger);
    EXPECT_TRUE(DEV_CheckDebugger(message, sizeof message));

    Use({&host, &stimuli});
    EXPECT_FALSE(DEV_CheckDebugger(message, sizeof message));
}

TEST_F(DevTableTest, TurnAndShutdownHandlersRunInTableOrder) {
    DeviceDescriptor host = Device("::", "   ::    ", nullptr);
    DeviceDescriptor debugger = Device("B::", "    B    ");
    DeviceDescriptor stimuli = Device("S::", "    S    ");
    debugger.perTurn = [] { g_calls.push_back("debugger turn"); };
    stimuli.perTurn = [] { g_calls.push_back("stimuli turn"); };
    debugger.turnEnd = [](int n) { g_calls.push_back("debugger end " + std::to_string(n)); };
    host.shutdown = [] { g_calls.push_back("host down"); };
    debugger.shutdown = [] { g_calls.push_back("debugger down"); };
    Use({&host, &debugger, &stimuli});
    DEV_TurnHook();
    DEV_TurnEnd(1);
    DEV_Shutdown();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"debugger turn", "stimuli turn", "debugger end 1",
                                                 "host down", "debugger down"}));
}

TEST_F(DevTableTest, DebuggerGroupLockedForTheInteractiveConnection) {
    struct Case {
        int mode;
        const char *name;
        bool debuggerLocked;
    } cases[] = {{7, "INTERACTIVECONNECTION", true}, {11, "VIEWER", false}, {6, "ICD", false}};
    for (const Case &c : cases) {
        char error[128] = {};
        ASSERT_TRUE(EMU_AcceptConnectionMode(c.mode, c.name, "", error, sizeof error)) << error;
        DEV_LockUnavailableGroups();
        const CBF_entry *debugger = CBF_FindEntryByName(CBF_DeviceQualifierTable(), "B");
        ASSERT_NE(debugger, nullptr);
        EXPECT_EQ((debugger->type & CBF_FLAGLOCKED) != 0, c.debuggerLocked) << c.name;
    }
    CBF_SetEntryLocked(CBF_DeviceQualifierTable(), "B", false);
}

} // namespace
