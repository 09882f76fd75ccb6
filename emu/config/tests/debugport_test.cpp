#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "emu/config/apply.h"
#include "emu/config/debugport.h"
#include "emu/config/jtagchain.h"
#include "emu/config/modules.h"
#include "emu/config/options.h"
#include "emu/config/syscmds.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/hbx/config.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "sr/component.h"
#include "sr/startup.h"
#include "sr/valueaccess.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/message.h"

namespace {

class DebugPort : public QvxTest {
protected:
    static SysDebugPortState &Port() { return SYS_State().debugPort; }
    static std::set<int> UsableTypes() {
        std::set<int> usable;
        for (int type = 0; type <= 36; ++type)
            if (SYS_IsDebugPortTypeUsable(type))
                usable.insert(type);
        return usable;
    }
};

TEST_F(DebugPort, FamilyAndHeadTables) {
    struct Case {
        std::uint32_t family, subCode;
        int type;
        bool allowed;
    };
    const Case families[] = {
        {43, 0, 1, true},     {43, 0, 4, false},    {43, 0, 17, true},    {0xFFFF, 0, 30, true},
        {1, 0, 2, true},      {41, 0, 9, true},     {41, 0, 2, false},    {16725, 2, 15, false},
        {16725, 3, 15, true}, {16725, 3, 21, true}, {16725, 0, 4, true},  {25443, 0, 19, true},
        {2, 0, 2, false},     {210, 0, 35, true},   {19792, 0, 12, true}, {29288, 0, 29, true},
    };
    for (const Case &c : families)
        EXPECT_EQ(SYS_FamilyAllowsPortType(c.family, c.subCode, c.type), c.allowed)
            << "family " << c.family << "." << c.subCode << " type " << c.type;

    struct HeadCase {
        std::uint32_t head;
        int type;
        bool allowed;
    };
    const HeadCase heads[] = {
        {0, 1, false},  {255, 0, false}, {0, 40, false}, {1, 33, true}, {1, 17, false}, {2, 26, true},
        {18, 34, true}, {21, 1, false},  {37, 17, true}, {7, 12, true}, {99, 5, true},  {6, 40, true},
    };
    for (const HeadCase &c : heads)
        EXPECT_EQ(SYS_HeadAllowsPortType(c.head, c.type), c.allowed)
            << "head " << c.head << " type " << c.type;

    struct KeptCase {
        std::uint32_t slots[8];
        std::uint32_t kept;
    };
    const KeptCase kept[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{7, 7, 7, 7, 7, 7, 7, 7}, 7},
        {{0, 8, 18, 5, 0, 0, 0, 0}, 18},
        {{255, 39, 7, 8, 0, 0, 0, 39}, 39},
    };
    for (const KeptCase &c : kept)
        EXPECT_EQ(SYS_KeptHeadId(c.slots), c.kept);
}

// On a pipelined server the family and the cable head narrow the working table; the visibility
// rules add cJTAG, which the family may take away again.
TEST_F(DebugPort, WorkingTypeTableOnAPipelinedServer) {
    struct Case {
        const char *name;
        std::uint16_t family;
        std::uint32_t head;
        std::set<int> usable;
    };
    const Case cases[] = {
        {"family 43, every head slot 0", 43, 0, {}},
        {"family 43, every head slot 7", 43, 7, {1}},
        {"no family, no head", 0xFFFF, 0, {1, 4, 27}},
        {"family 210, head 6", 210, 6, {1, 4}},
    };
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    for (const Case &c : cases) {
        Port().familyCode = c.family;
        Port().headId = c.head;
        SYS_BuildDebugPortTypeTable(nullptr, 0);
        EXPECT_EQ(UsableTypes(), c.usable) << c.name;
    }
    // The component's own list removes the types it does not name.
    Port().familyCode = 0xFFFF;
    Port().headId = 0;
    const std::uint32_t offered[] = {1, 27};
    SYS_BuildDebugPortTypeTable(offered, 2);
    EXPECT_EQ(UsableTypes(), (std::set<int>{1, 27}));
}

TEST_F(DebugPort, PortTypeConnectorAndPinRouting) {
    // A cable head that offers both connectors.
    Port().headId = 1;
    SYS_SetKeywordVisibility();
    SYS_State().jtag.CJtagFlags = 0x20;
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.DEBUGPORTTYPE CJTAG").error, "");
    EXPECT_EQ(Port().DebugPortType, 4u);
    EXPECT_STREQ(WIN_MessageState().text, "DEBUGPORTTYPE: CJTAG");
    EXPECT_EQ(SYS_State().jtag.CJtagFlags, 0x20u) << "a cJTAG type keeps the flags";
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG DEBUGPORTTYPE JTAG").error, "");
    EXPECT_EQ(Port().DebugPortType, 1u);
    EXPECT_EQ(SYS_State().jtag.CJtagFlags, 0u);
    EXPECT_NE(QVX_RunCommand("SYStem.CONFIG.DEBUGPORTTYPE SWD").error, "") << "SWD is not offered";
    EXPECT_EQ(Port().DebugPortType, 1u);

    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.CONNECTOR MIPI20T").error, "");
    EXPECT_EQ(Port().Connector, 1);
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.CONNECTOR MIPI99").error, "##cbf_invkeyw");
    EXPECT_EQ(Port().Connector, 1);
    // Other heads have no connector choice.
    Port().headId = 35;
    SYS_SetKeywordVisibility();
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.CONNECTOR MIPI34").error, "##cbf_invcomm");

    EMU_SetInterfaceMode(EMU_IF_MCI);
    SYS_SetKeywordVisibility();
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.PINROUTING TRST ACBUS3 /Negate").error, "");
    ASSERT_GE(Port().PinRouting.size(), 2u);
    EXPECT_EQ(Port().PinRouting[1], 0x10800u);
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.PINROUTING RESET NotUsed").error, "");
    EXPECT_EQ(Port().PinRouting[0], 0u);
}

TEST_F(DebugPort, CoreAndChipSelection) {
    struct Case {
        const char *line;
        int mode;
        const char *error;
        std::uint32_t core, chip;
    };
    const Case cases[] = {
        {"SYStem.CONFIG.CORE 2. 3.", 0, "", 2, 3},
        {"SYStem.CONFIG.CORE 4.", 0, "", 4, 1},
        {"SYStem.CONFIG.CORE 0.", 0, "##cbf_valtoosmall", 1, 1},
        {"SYStem.CONFIG.CORE 255.", 0, "##cbf_valtoolarge", 1, 1},
        {"SYStem.CONFIG.CORE 1. 255.", 0, "##cbf_valtoolarge", 1, 1},
        {"SYStem.CONFIG.CORE 3.", SYS_MODE_UP, "##cbf_lockcomm", 1, 1},
        {"SYStem.CONFIG.CORE 1. 1.", SYS_MODE_UP, "", 1, 1},
    };
    for (const Case &c : cases) {
        Port().CurrentCore = Port().CurrentChip = 1;
        EMU_SetSystemMode(c.mode);
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
        EXPECT_EQ(Port().CurrentCore, c.core) << c.line;
        EXPECT_EQ(Port().CurrentChip, c.chip) << c.line;
    }
}

// The chip the settings reset selects comes from the host configuration's core-use value; an
// instance without one takes its own instance number.
TEST_F(DebugPort, ResetTakesTheChipFromTheHostConfiguration) {
    struct Case {
        std::vector<const char *> lines;
        int instance;
        std::uint32_t flags;
        std::uint32_t chip;
    };
    const Case cases[] = {
        {{}, 0, 0, 1},
        {{}, 3, 0, 3},
        {{"INSTANCE=2", "CORE=7"}, 2, 0, 7},
        {{"INSTANCE=2", "CORE=254"}, 2, 0, 254},
        {{"INSTANCE=2", "CORE=0"}, 2, 0, 1},
        // 255 is refused by the configuration: the core-use value stays unset.
        {{"INSTANCE=4", "CORE=255"}, 4, 0, 4},
        {{"INSTANCE=2", "CORE=7"}, 2, EMU_IF_SIMULATOR, 0},
        {{"INSTANCE=2", "CORE=7"}, 2, EMU_IF_NO_HARDWARE, 0},
    };
    for (const Case &c : cases) {
        QVX_TestResetAll();
        std::string trace;
        for (const char *line : c.lines) {
            std::uint8_t reply[256] = {};
            HBX_ParseConfigLine(line, reply);
            trace += std::string(line) + " ";
        }
        SCOPED_TRACE(trace + "instance " + std::to_string(c.instance));
        EMU_SetInterfaceMode(c.flags);
        EMU_SetInstanceNumber(c.instance);
        SYS_SetDefaultSettings(0);
        EXPECT_EQ(Port().CurrentChip, c.chip);
        EXPECT_EQ(Port().CurrentCore, c.chip == 0 ? 0u : 1u);
    }
}

TEST_F(DebugPort, PortListAndUnavailablePorts) {
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    SYS_BuildDebugPortList();
    EXPECT_EQ(Port().availableKinds, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(Port().availableNames, "Unknown");
    EXPECT_EQ(Port().DebugPortKind, 0u);
    EXPECT_NE(QVX_RunCommand("SYStem.CONFIG.DEBUGPORT DebugCable0").error, "");
    EXPECT_EQ(Port().DebugPortKind, 0u) << "a port that is not available is not taken";
}

TEST_F(DebugPort, RuntimeLocksWhileTheBoxLocksThePort) {
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    Port().DebugPortType = 4;
    Port().DebugPortLockByte = 1;
    SYS_SetRuntimeLocks();
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.CONNECTOR MIPI20T").error, "##cbf_lockcomm");
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.CJTAGFLAGS NOTCA").error, "##cbf_lockcomm");
    EXPECT_EQ(Port().Connector, 0);
    EXPECT_EQ(SYS_State().jtag.CJtagFlags, 0u);
    Port().DebugPortLockByte = 0;
    SYS_SetRuntimeLocks();
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.CONNECTOR MIPI20T").error, "");
}

TEST_F(DebugPort, ModuleRegistersOnceAndAppliesItsRequests) {
    CModuleInterfaceDebugPort *module = SYS_CreateDebugPortModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(SYS_ModuleInterfaceFindById(0), module);
    Port().DebugPortTypeRequest = 4;
    module->applyType = 1;
    EXPECT_EQ(module->Apply(), 1);
    EXPECT_EQ(module->applyType, 0);
    EXPECT_EQ(Port().DebugPortType, 4u);
}

// Entries marked for locking while up follow the mode at every commit.
TEST_F(DebugPort, EntriesMarkedForTheUpModeLockWhileUp) {
    CBF_entry *rows = SYS_JtagCommands();
    CBF_entry *clock = CBF_FindEntryByName(rows, "JTAGCLOCK");
    ASSERT_NE(clock, nullptr);
    clock->type |= CBF_FLAGGROUP;
    EMU_SetSystemMode(SYS_MODE_UP);
    SYS_UpdateDebugPortKindCommands();
    EXPECT_EQ(QVX_RunCommand("SYStem.JtagClock 5MHz").error, "##cbf_lockcomm");
    EMU_SetSystemMode(SYS_MODE_DOWN);
    SYS_UpdateDebugPortKindCommands();
    EXPECT_EQ(QVX_RunCommand("SYStem.JtagClock 5MHz").error, "");
    EXPECT_EQ(SYS_State().jtagScan.JtagClockHz, 5000000);
}

TEST_F(DebugPort, ComponentTypesAndFamilyTest) {
    const std::pair<std::uint32_t, std::int32_t> kinds[] = {
        {9, 108}, {13, 108}, {17, 127}, {22, 143}, {21, 152}, {34, 362}, {1, 0}, {0, 0}, {32, 0}, {35, 0}};
    for (const auto &[kind, type] : kinds)
        EXPECT_EQ(SYS_DebugPortComponentType(kind), type) << kind;
    Port().familyCode = 49489;
    EXPECT_TRUE(SYS_IsFamilyC150());
    EMU_SetInterfaceMode(EMU_IF_MCI);
    EXPECT_FALSE(SYS_IsFamilyC150());
}

// What the box changes in the component is carried into the settings, and the changes that need
// the hardware wait for the module's next apply.
TEST_F(DebugPort, ComponentValuesReachTheSettings) {
    CModuleInterfaceDebugPort *module = SYS_CreateDebugPortModule();
    ASSERT_NE(module, nullptr);
    SYS_DebugPortValueChanged(0, 4, true);
    EXPECT_EQ(module->applyType, 1);
    EXPECT_EQ(module->Apply(), 1);
    EXPECT_EQ(Port().DebugPortType, 4u);

    SYS_DebugPortValueChanged(2, 0x21, true);
    SYS_DebugPortValueChanged(59, 3, true);
    SYS_DebugPortValueChanged(57, 6, true);
    EXPECT_EQ(SYS_State().jtag.CJtagFlags, 0x21u);
    EXPECT_EQ(SYS_State().jtag.CJtagOacsel, 3u);
    EXPECT_EQ(Port().forcedType, 6u);

    // The configured JTAG clock counts only on a DAP-type port.
    SYS_State().jtagScan.JtagClockHz = 1000000;
    SYS_DebugPortValueChanged(58, 5000000, true);
    EXPECT_EQ(SYS_State().jtagScan.JtagClockHz, 1000000);
    EXPECT_EQ(module->commit, 0);
    Port().DebugPortType = 7;
    SYS_DebugPortValueChanged(58, 5000000, false);
    EXPECT_EQ(SYS_State().jtagScan.JtagClockHz, 5000000);
    EXPECT_EQ(module->commit, 0) << "a local broadcast commits nothing";
    SYS_DebugPortValueChanged(58, 6000000, true);
    EXPECT_EQ(module->commit, 1);
}

// The configuration change makes a usable request current unless the box holds its own type (a GUI
// connected to the port, or the type locked there) or forces one; it records the MIPI port mode on
// the component and writes the forced type back.
TEST_F(DebugPort, ConfigurationChangeChoosesThePortType) {
    struct Case {
        const char *name;
        std::uint32_t request, reported;
        bool guiConnected, locked;
        std::uint32_t forced, type;
    };
    const Case cases[] = {
        {"usable request", 4, 0, false, false, 0, 4},
        {"the box's type alone does not win", 4, 27, false, false, 0, 4},
        {"a GUI on the port keeps the box's type", 4, 27, true, false, 0, 27},
        {"a locked type stays", 4, 27, false, true, 0, 27},
        {"a forced type wins over everything", 4, 27, true, false, 1, 1},
        {"an unusable request gives the first usable type", 2, 0, false, false, 0, 1},
        {"no request gives the first usable type", 0, 0, false, false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        if (SR_InitComponentTree(0) != 1 || !SR_GetGuiNode(0xFFFFFFFFu))
            GTEST_SKIP() << "the shared tree cannot be built here";
        CSRComponent *component = SR_GetOrCreateComponent(SR_GetGuiNode(0xFFFFFFFFu), 0, 1, 1, 0);
        ASSERT_NE(component, nullptr);
        ASSERT_EQ(SYS_BindDebugPortComponent(true, true, 2, 0), 1);
        // Values the box holds already, set without telling the observers.
        const std::uint32_t words[][2] = {{0, c.reported}, {57, c.forced}};
        for (const auto &w : words)
            SR_GetOrCreateValueU32(component, w[0], 0, 0, nullptr, &w[1], false);
        SR_GetOrCreateValueBool(component, 3, 0, 0, nullptr, &c.guiConnected, false);
        SR_GetOrCreateValueBool(component, 62, 0, 0, nullptr, &c.locked, false);
        Port().forcedType = c.forced;
        Port().DebugPortTypeRequest = c.request;
        Port().mipiPortMode = 2;
        SYS_State().jtag.CJtagFlags = 0x20;

        SYS_ApplyConfigChange(0);
        EXPECT_EQ(Port().DebugPortType, c.type);
        EXPECT_EQ(SYS_State().jtag.CJtagFlags, c.type == 4 ? 0x20u : 0u);
        std::uint8_t mipi = 0;
        EXPECT_TRUE(SR_GetValueU8(component, 4, 0, &mipi));
        EXPECT_EQ(mipi, 2);
        std::uint32_t forced = 99;
        EXPECT_TRUE(SR_GetValueU32(component, 57, 0, &forced));
        EXPECT_EQ(forced, c.forced);
        SR_ShutdownComponentTree();
    }
}

// On a pipelined server a component bound for another port kind is bound anew before the port is
// sent, and the configuration is committed once more for it.
TEST_F(DebugPort, ConfigurationChangeRebindsAComponentOfAnotherPort) {
    if (SR_InitComponentTree(0) != 1 || !SR_GetGuiNode(0xFFFFFFFFu))
        GTEST_SKIP() << "the shared tree cannot be built here";
    ScriptedLink &link = ScriptedLink::Install();
    link.responder = [](EmuMessage *message, int) {
        message->bytes[EMU_MSG_STATUS] = 1;
        message->SetU16(EMU_MSG_REPLYLEN, 0);
        return EMU_MSG_HEADER;
    };
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    EMU_SetTransport(ScriptedLink::Transport);
    CSRComponent *node = SR_GetGuiNode(0xFFFFFFFFu);
    CSRComponent *first = SR_GetOrCreateComponent(node, 0, 1, 1, 0);
    CSRComponent *second = SR_GetOrCreateComponent(node, 0, 1, 2, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto commits = [&link] {
        int n = 0;
        for (const ScriptedRequest &r : link.requests)
            n += r.Code() == 1 && r.SubCode() == 255;
        return n;
    };
    for (std::uint32_t kind : {1u, 2u}) {
        Port().DebugPortKind = 1;
        ASSERT_EQ(SYS_BindDebugPortComponent(true, true, 2, 0), 1);
        Port().DebugPortKind = kind;
        link.requests.clear();
        SYS_ApplyConfigChange(0);
        EXPECT_EQ(SYS_DebugPortComponent(), kind == 1 ? first : second) << "kind " << kind;
        EXPECT_EQ(commits(), kind == 1 ? 2 : 3) << "kind " << kind;
    }
    SR_ShutdownComponentTree();
}

// Binding to a component the box made: DEBUGPORT 0 binds nothing; the extra cycles go to the
// component's shared value, one half at a time.
TEST_F(DebugPort, BindingAndExtraCycles) {
    if (SR_InitComponentTree(0) != 1 || !SR_GetGuiNode(0xFFFFFFFFu))
        GTEST_SKIP() << "the shared tree cannot be built here";
    CSRComponent *node = SR_GetGuiNode(0xFFFFFFFFu);
    Port().DebugPortKind = 0;
    EXPECT_EQ(SYS_BindDebugPortComponent(true, false, 2, 0), 0);
    EXPECT_EQ(SYS_DebugPortComponent(), nullptr);

    Port().DebugPortKind = 1;
    EXPECT_EQ(SYS_BindDebugPortComponent(true, false, 2, 0), 0) << "DebugCable0 has no type of its own";
    CSRComponent *component = SR_GetOrCreateComponent(node, 0, 1, 1, 0);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(SYS_BindDebugPortComponent(true, true, 2, 0), 1);
    EXPECT_EQ(SYS_DebugPortComponent(), component);

    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.ADDRTICYCLES 5. 3.").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.ADDPAUSECYCLES 1. 2.").error, "");
    std::uint64_t cycles = 0;
    ASSERT_TRUE(SR_GetValueU64(component, 25, 0, &cycles));
    EXPECT_EQ(cycles, 0x0001000200050003ull);
    // A value changed under the bound component reaches the settings through its observer.
    CSRSimpleValue_bool *lock = SR_GetOrCreateValueBool(component, 1, 0, 0, nullptr, nullptr, false);
    ASSERT_NE(lock, nullptr);
    lock->SetAndNotify(true);
    EXPECT_EQ(Port().DebugPortLockByte, 1) << "the lock value is mirrored";
    lock->SetAndNotify(false);
    EXPECT_EQ(Port().DebugPortLockByte, 0);
    // Both pipe keywords set the one name the component keeps.
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.TRANSACTORPIPENAME \"/tmp/vt.pipe\"").error, "");
    ZRTL::CStringBuf pipe;
    ASSERT_TRUE(SR_GetValueString(component, 5, SR_NONE, &pipe));
    EXPECT_STREQ(pipe.Text(), "/tmp/vt.pipe");
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.ACTUATORPIPENAME \"/tmp/va.pipe\"").error, "");
    ASSERT_TRUE(SR_GetValueString(component, 5, SR_NONE, &pipe));
    EXPECT_STREQ(pipe.Text(), "/tmp/va.pipe");

    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.ADDRTICYCLES 7.").error, "");
    ASSERT_TRUE(SR_GetValueU64(component, 25, 0, &cycles));
    EXPECT_EQ(cycles, 0x0001000200070000ull);
    SR_ShutdownComponentTree();
}

} // namespace
