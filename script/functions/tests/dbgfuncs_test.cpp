// The debugger-state functions of processor, interface, hardware and ports: their answers while
// no debugger core is there, and with a seam that answers values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script/functions/addrfuncs.h"
#include "script/functions/dbgfuncs.h"
#include "script/functions/tests/eval_fixture.h"
#include "script/functions/tests/seams_reset.h"

namespace {

using qvx_fct_test::EvalFixture;

class DbgFuncs : public EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        qvx_fct_test::ResetDebuggerSeams();
        FCT_DebuggerStateResetState();
        FCT_AddressFunctionsResetState();
        FCT_InstallDebuggerFunctionTables();
    }
    void TearDown() override {
        qvx_fct_test::ResetDebuggerSeams();
        FCT_DebuggerStateResetState();
        EvalFixture::TearDown();
    }
};

struct Case {
    const char *expression;
    const char *expected;
};

void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases)
        EXPECT_EQ(EvalFixture::Value(c.expression), c.expected) << c.expression;
}

TEST_F(DbgFuncs, NothingConnectedAnswersNotAvailable) {
    Check({
        {"CPU()", "S:"},
        {"CPUFAMILY()", "S:UNDEF"},
        {"CORENAME()", "S:UNDEF"},
        {"CPUCOREVERSION()", "S:feature not implemented"},
        {"ICEFAMILY()", "S:UNDEF"},
        {"CPUBONDOUT()", "S:"},
        {"CPUIS64BIT()", "B:FALSE"},
        {"DEBUGMODE()", "S:ASM"},
        {"INTERFACE.NAME()", "S:"},
        {"DEBUGger()", "B:FALSE"},
        {"SIMULATOR()", "B:FALSE"},
        {"hardware.SKARNEL()", "B:FALSE"},
        {"hardware.SKARNELSERIAL.ADAPTER.NAME()", "S:NONE"},
        {"hardware.SKARNELSERIAL.ADAPTER.REV()", "I:0"},
        {"hardware.TRENNIC()", "B:FALSE"},
        {"LUMAFIX()", "B:FALSE"},
        {"Analyzer.DSEL()", "S: "},
        {"ID.CABLE()", "H:0"},
        {"ID.TOLVANE(8)", "H:0"},
        {"ID.VORDEXDEVICE(0)", "H:255"},
        {"ID.VORDEXDEVICE(1)", "H:0"},
        {"ID.VORDEXDEVICE(16)", "H:255"},
        {"CABLE.PCB.ID()", "S:"},
        {"CABLE.GalvanicISOlation()", "B:FALSE"},
        {"VERSION.SERIAL()", "S:"},
        {"VERSION.SERIAL.QUILLET()", "S:"},
        {"GDB.PORT()", "I:0"},
        {"TCF.PORT()", "I:0"},
        {"TCF.DISCOVERY()", "B:FALSE"},
        {"RCL.PORT(11)", "I:0"},
        {"VadarUdo.PODPORTNUMBER()", "I:0"},
        {"VadarUdo.PODPORTNAME(0)", "S:"},
        {"P.RECORDS()", "I:0"},
        {"P.STATE()", "H:0"},
        {"PER.NOTIFICATION.MISSINGFILES()", "S:"},
        {"DEBUGGER.FEATURE(\"INSTRUCTIONSETSIMULATION\")", "B:TRUE"},
        {"DEBUGGER.FEATURE(\"nosuchkey\")", "B:FALSE"},
        {"CPU.FEATURE(\"ipa\")", "B:FALSE"},
        {"CPU.FEATURE(\"BMC\")", "B:FALSE"},
        {"SYStem.LittleEndian()", "B:TRUE"},
        {"SYStem.BigEndian()", "B:FALSE"},
    });
}

TEST_F(DbgFuncs, ProcessorAndModeFromTheSeam) {
    SysConfigSeam &sys = SYS_ConfigSeam();
    sys.cpuName = "NIOS2F";
    EMU_DebugHardwareSeam().cpuFamily = "nios";
    sys.coreNames = {"core0", "core1"};
    sys.coreIndex = 1;
    sys.littleEndian = false;
    sys.imaskAsm = true;
    Check({
        {"CPU()", "S:NIOS2F"},
        {"SYStem.CPU()", "S:NIOS2F"},
        {"CPUFAMILY()", "S:nios"},
        {"CORENAME()", "S:core1"},
        {"CPUIS(\"ARM*,nios*\")", "B:TRUE"},
        {"CPUIS(\"ARM*\")", "B:FALSE"},
        {"CPUIS(\"NIOS2?\")", "B:TRUE"},
        {"SYStem.BigEndian()", "B:TRUE"},
        {"SYStem.IMASKASM()", "B:TRUE"},
        {"SYStem.IMASKHLL()", "B:FALSE"},
    });
    // The short form drops the lower-case letters: "NIOSiiGen2" matches "NIOSG2".
    sys.cpuName = "NIOSiiGen2";
    EXPECT_EQ(Value("CPUIS(\"NIOSG2\")"), "B:TRUE");
    EXPECT_EQ(Value("CPUIS(\"NIOSX\")"), "B:FALSE");
    // The family name is read once.
    EMU_DebugHardwareSeam().cpuFamily = "other";
    EXPECT_EQ(Value("CPUFAMILY()"), "S:nios");
    EXPECT_STREQ(COM_GetCpuArchitectureName(), "nios");
}

TEST_F(DbgFuncs, CpuHelpIsTheFilterFromItsFifthCharacterToTheSemicolon) {
    EXPECT_EQ(Value("CPUHELP()"), "S:");
    static CbfCommandLineHooks hooks;
    hooks.helpFilter = [](char *buffer, int size) { return std::snprintf(buffer, size, "cpu_nios2;more"); };
    CBF_SetCommandLineHooks(&hooks);
    EXPECT_EQ(Value("CPUHELP()"), "S:nios2");
    CBF_SetCommandLineHooks(nullptr);
}

TEST_F(DbgFuncs, CpuNameFunctionsSetTheCpuDependencyFlag) {
    for (const char *e : {"CPU()", "CPUFAMILY()", "CPUIS(\"x\")", "CORENAME()"}) {
        PER_PeripheralFilesSeam().cpuDependencyFlag = 0;
        Value(e);
        EXPECT_EQ(PER_PeripheralFilesSeam().cpuDependencyFlag, 1) << e;
    }
    PER_PeripheralFilesSeam().cpuDependencyFlag = 0;
    Value("INTERFACE.NAME()");
    EXPECT_EQ(PER_PeripheralFilesSeam().cpuDependencyFlag, 0);
}

TEST_F(DbgFuncs, DebugModeIgnoresBitTwo) {
    const std::vector<std::pair<uint32_t, const char *>> cases = {
        {0, "S:ASM"}, {1, "S:MIX"}, {2, "S:HLL"}, {6, "S:HLL"}, {5, "S:MIX"}, {3, "S:"}, {8, "S:"}};
    for (auto [mode, expected] : cases) {
        EMU_RunControlSeam().debugModeWord = mode;
        EXPECT_EQ(Value("DEBUGMODE()"), expected) << mode;
    }
}

TEST_F(DbgFuncs, InterfaceFlags) {
    struct FlagCase {
        uint32_t flags;
        uint32_t kind;
        const char *expression;
        const char *expected;
    };
    const FlagCase cases[] = {
        {0x20, 0, "DEBUGger()", "B:TRUE"},
        {0x800000, 0, "BDM()", "B:TRUE"},
        {0x800000, 0, "hardware.ICD()", "B:FALSE"},
        {0, 0x1000001, "hardware.VELMOR()", "B:TRUE"},
        {0x400, 0, "INTERFACE.SIM()", "B:TRUE"},
        {0x400, 0, "DEBUGGER.FEATURE(\"instructionsetsimulation\")", "B:FALSE"},
        {0x4, 0, "MONITOR()", "B:TRUE"},
        {0x4, 0, "hardware.HOLBRIN()", "B:FALSE"},
        {0x2000, 0, "INTERFACE.GDB()", "B:TRUE"},
        {0x8000000, 0, "INTERFACE.QNX()", "B:TRUE"},
        {0x8000000, 0, "INTERFACE.HOST()", "B:FALSE"},
        {0x8000, 0, "hardware.SKARNEL()", "B:TRUE"},
        {0x8000, 0, "hardware.SKARNEL2()", "B:FALSE"},
    };
    for (const FlagCase &c : cases) {
        EMU_DebugHardwareSeam().interfaceFlags = c.flags;
        EMU_DebugHardwareSeam().hardwareKind = c.kind;
        EXPECT_EQ(Value(c.expression), c.expected) << c.expression;
    }
    // A trace variant counts only with the trace module present.
    TRC_TraceHardwareSeam().variant2 = true;
    EMU_DebugHardwareSeam().interfaceFlags = 0;
    EXPECT_EQ(Value("Analyzer.CONFIG.SKARNEL2()"), "B:FALSE");
    EMU_DebugHardwareSeam().interfaceFlags = 0x8000;
    EXPECT_EQ(Value("Analyzer.CONFIG.SKARNEL2()"), "B:TRUE");
}

TEST_F(DbgFuncs, SerialAdapterIsAskedOnlyWhenReported) {
    static std::vector<int> requests;
    requests.clear();
    TraceHardwareSeam &t = TRC_TraceHardwareSeam();
    t.refreshSerialAdapter = [](int request) { requests.push_back(request); };
    t.adapterKind = 128;
    t.adapterName = "ADAPT7";
    t.adapterRevision = 3;
    EXPECT_EQ(Value("hardware.SKARNELSERIAL.ADAPTER.NAME()"), "S:NONE");
    EXPECT_TRUE(requests.empty());
    EMU_DebugHardwareSeam().interfaceFlags = 0x8000;
    t.serialPreprocessorPresent = true;
    EXPECT_EQ(Value("hardware.SKARNELSERIAL.ADAPTER.NAME()"), "S:ADAPT7");
    EXPECT_EQ(Value("hardware.SKARNELSERIAL.ADAPTER.REV()"), "I:3");
    EXPECT_EQ(requests.back(), 1037);
}

TEST_F(DbgFuncs, CableIdentification) {
    EmuCableInfo &c = EMU_DebugHardwareSeam().cable;
    c.heads[7] = 0x80000001u;
    c.heads[0] = 0x1234;
    EXPECT_EQ(Value("ID.TOLVANE(0)"), "H:4660");
    EXPECT_EQ(Value("ID.TOLVANE(7)"), "H:-2147483647"); // sign-extended
    EXPECT_EQ(Value("ID.TOLVANE(-1)"), "H:0");
    c.id = 2881;
    EXPECT_EQ(Value("CABLE.PCB.ID()"), "S:MBCVE");
    EXPECT_EQ(Value("CABLE.PCB.VERSION()"), "I:1");
    c.hasPcb = true;
    c.pcb = "PCB-9";
    c.pcbVersion = 4;
    EXPECT_EQ(Value("CABLE.PCB.ID()"), "S:PCB-9");
    EXPECT_EQ(Value("CABLE.PCB.VERSION()"), "I:4");
    c.id = 209;
    EXPECT_EQ(Value("hardware.TANDREL()"), "B:TRUE");
    c.id = 212;
    EXPECT_EQ(Value("hardware.TANDREL()"), "B:TRUE");
    EXPECT_EQ(Value("hardware.PIRRIK()"), "B:FALSE");
    c.id = 49489;
    EXPECT_EQ(Value("CABLE.GalvanicISOlation()"), "B:TRUE");
    EMU_DebugHardwareSeam().interfaceFlags = 0x800000;
    EXPECT_EQ(Value("CABLE.GalvanicISOlation()"), "B:FALSE");
}

TEST_F(DbgFuncs, CableModification) {
    struct ModCase {
        uint8_t kind;
        uint32_t id;
        uint8_t m;
        const char *expected;
    };
    const ModCase cases[] = {
        {0, 3649, 4, "I:2"},    {0, 3649, 5, "I:0"}, {0, 3649, 60, "I:35"},
        {1, 3649, 0x45, "I:2"}, {0, 3137, 2, "I:0"}, {0, 3137, 3, "I:2"},
        {0, 3137, 7, "I:7"},    {0, 100, 9, "I:9"},  {2, 3649, 4, "I:4"},
    };
    for (const ModCase &c : cases) {
        EmuCableInfo &cable = EMU_DebugHardwareSeam().cable;
        cable.kind = c.kind;
        cable.id = c.id;
        cable.modification = c.m;
        EXPECT_EQ(Value("CABLE.MODification()"), c.expected) << c.id << " " << int(c.m);
    }
}

TEST_F(DbgFuncs, SerialNumbersReadOnlyWhenExecuting) {
    static int reads;
    reads = 0;
    EMU_DebugHardwareSeam().readSerial = [](EmuSerialKind kind, int head) -> std::string {
        ++reads;
        if (kind == EMU_SERIAL_QUILLET)
            return "12345678901XYZ";
        if (kind == EMU_SERIAL_HEAD)
            return "HEAD" + std::to_string(head);
        return kind == EMU_SERIAL_HARDWARE ? "E18110012345" : "";
    };
    EXPECT_EQ(Typed("VERSION.SERIAL()"), "S:");
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Value("VERSION.SERIAL()"), "S:E18110012345");
    EXPECT_EQ(Value("VERSION.SERIAL.QUILLET()"), "S:C12345678901");
    EXPECT_EQ(Value("VERSION.SERIAL.Brillow()"), "S:");
    EXPECT_EQ(Value("VERSION.SERIAL.TOLVANE(3)"), "S:HEAD3");
    EXPECT_EQ(Value("VERSION.SERIAL.TOLVANE(-1)"), "error ##cbf_valtoosmall");
    EXPECT_EQ(Value("VERSION.SERIAL.TOLVANE(8)"), "error ##cbf_valtoolarge");
    EXPECT_EQ(Typed("VERSION.SERIAL.TOLVANE(8)"), "error");
}

TEST_F(DbgFuncs, PodPortsOfTheGroup) {
    SrSharedResourceSeam &sr = SR_SharedResourceSeam();
    sr.hasOwnEntry = true;
    sr.own = {20002, 2, 7, false, "own"};
    sr.others = {
        {20001, 1, 7, false, "first"},
        {20009, 9, 7, true, "gone"},
        {20003, 3, 7, false, "third"},
        {20005, 0, 8, false, "other group"},
    };
    Check({
        {"VadarUdo.PODPORTNUMBER()", "I:3"},
        {"VadarUdo.PODPORTNAME(0)", "S:first"},
        {"VadarUdo.PODPORTNAME(1)", "S:own"},
        {"VadarUdo.PODPORT(2)", "I:20003"},
        {"VadarUdo.PODPORTNAME(5)", "S:"},
        {"VadarUdo.PODPORT(-1)", "I:0"},
    });
    EXPECT_EQ(Typed("VadarUdo.PODPORTNAME(0)"), "S:");
}

TEST_F(DbgFuncs, PortsFromTheSeams) {
    EMU_DebugHardwareSeam().gdbPort = 2331;
    EMU_DebugHardwareSeam().rclPorts[10] = 20000;
    TCF_AgentSeam() = {1534, true};
    Check({
        {"GDB.PORT()", "I:2331"},
        {"RCL.PORT(10.)", "I:20000"},
        {"RCL.PORT(-1)", "I:0"},
        {"TCF.PORT()", "I:1534"},
        {"TCF.DISCOVERY()", "B:TRUE"},
    });
}

void ProbeRecords(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, 11);
}
void PortRecords(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, 22);
}

TEST_F(DbgFuncs, ProbeFunctionsAnswerThroughTheInstrumentInUse) {
    KelFunctionRecord rows[2] = {};
    rows[0].flags = KEL_FN_CANONICAL;
    std::snprintf(rows[0].name, sizeof rows[0].name, "PROBE.RECORDS");
    rows[0].handler = FCT_Conventional<ProbeRecords>;
    rows[0].resultKind = KEL_KIND_INTEGER;
    rows[1] = rows[0];
    std::snprintf(rows[1].name, sizeof rows[1].name, "PORT.RECORDS");
    rows[1].handler = FCT_Conventional<PortRecords>;
    KelFunctionTable table;
    ASSERT_TRUE(table.Append(rows, 2));
    EXPECT_EQ(Value("P.RECORDS()"), "I:11");
    QL_ProbeSeam().probeState = 5;
    EXPECT_EQ(Value("P.RECORDS()"), "I:22");
}

TEST_F(DbgFuncs, WrongKindsAndMissingArguments) {
    EXPECT_NE(Value("CPUIS()").find("error"), std::string::npos);
    EXPECT_NE(Value("ID.TOLVANE(\"x\")").find("error"), std::string::npos);
    EXPECT_NE(Value("CPU(1)").find("error"), std::string::npos);
}

} // namespace
