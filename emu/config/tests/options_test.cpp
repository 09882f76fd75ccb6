#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/device.h"
#include "emu/config/options.h"
#include "emu/config/sysstate.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "sr/packagetree.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/message.h"

namespace {

class SysOptionsTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        link_ = &ScriptedLink::Install();
    }
    // Puts the program on a back end and lets the settings follow it, as the reset does.
    static void UseBackEnd(std::uint32_t flags) {
        EMU_SetInterfaceMode(flags);
        EMU_SetTransport(ScriptedLink::Transport);
        SYS_PublishOptionSettings();
    }
    static QvxCommandResult Run(const std::string &line) { return QVX_RunCommand(line); }
    static void RunOk(const std::string &line) {
        const QvxCommandResult r = QVX_RunCommand(line);
        ASSERT_EQ(r.error, "") << line;
    }
    static std::string Shown() { return WIN_MessageState().text; }
    static SysOptionState &Opt() { return SYS_State().options; }
    static SysTimingState &Timing() { return SYS_State().timing; }

    ScriptedLink *link_ = nullptr;
};

struct SettingCase {
    const char *line;
    std::function<std::int64_t()> read;
    std::int64_t expected;
    std::int64_t afterReset;
};

// Every option as the user types it (dotted and blank-separated), and SYStem.RESet taking it
// back to its default.
TEST_F(SysOptionsTest, OptionsAreStoredAndResetToTheirDefaults) {
    const std::vector<SettingCase> cases = {
        {"SYStem.Option.IMASKASM ON", [] { return Opt().IMASKASM; }, 1, 0},
        {"SYStem.Option IMASKHLL ON", [] { return Opt().IMASKHLL; }, 1, 0},
        {"SYStem.Option.ICFLUSH OFF", [] { return Opt().ICFLUSH; }, 0, 1},
        {"SYStem.Option.DCFLUSH OFF", [] { return Opt().DCFLUSH; }, 0, 1},
        {"SYStem.Option.BTM OFF", [] { return Opt().trace.BTM; }, 0, 1},
        {"SYStem.Option.FSS ON", [] { return Opt().trace.FSS; }, 1, 0},
        {"SYStem.Option.TOFF ON", [] { return Opt().trace.TOFF; }, 1, 0},
        {"SYStem.Option.FPH ON", [] { return Opt().trace.FPH; }, 1, 0},
        {"SYStem.Option.DBGALL ON", [] { return Opt().nios.DBGALL; }, 1, 0},
        {"SYStem.Option.LocalRESet ON", [] { return Opt().nios.LocalRESet; }, 1, 0},
        {"SYStem.Option.DTM ReadWriteAddress", [] { return Opt().trace.DTM; }, 3, 0},
        {"SYStem.Option.DTM RD", [] { return Opt().trace.DTM; }, 4, 0},
        {"SYStem.Option.SYNC 64", [] { return Opt().trace.SYNC; }, 3, 0},
        {"SYStem.Option.Endianness Big", [] { return Opt().Endianness; }, 1, 2},
        {"SYStem.Option.QUARTUS 13_0", [] { return Opt().nios.QUARTUS; }, 1, 0},
        {"SYStem.Option.SIMMMU 0x1234", [] { return Opt().simulator.SIMMMU; }, 0x234, 0},
        {"SYStem.Option.PIDWidth 12.", [] { return Opt().trace.PIDWidth; }, 12, 10},
        {"SYStem.Option.TraceID 5", [] { return Opt().trace.TraceID; }, 5, 0},
        {"SYStem.Option.TraceID", [] { return Opt().trace.TraceID; }, 1, 0},
        {"SYStem.ACCESS CPU", [] { return Opt().MemAccess; }, 2, 3},
        {"SYStem.CpuBreak Denied", [] { return Opt().CpuBreak; }, 0, 1},
        {"SYStem.CpuSpot Target", [] { return Opt().CpuSpot; }, 1, 3},
        {"SYStem.POLLING SLOW", [] { return Timing().pollingRunning; }, SYS_POLL_SLOW, 0},
    };
    // The simulator's options and the Enable access exist only where no hardware is attached;
    // there the CPU's default access is Enable and the byte order Little.
    const std::vector<SettingCase> simulatorCases = {
        {"SYStem.Option.MMUSPACES ON", [] { return Opt().MMUSPACES; }, 1, 0},
        {"SYStem.Option.ENDIANESS B", [] { return Opt().Endianness; }, 1, 0},
        {"SYStem.Option.MULDIV MUL", [] { return Opt().simulator.MULDIV; }, 1, 3},
        {"SYStem.Option.EXCADDR 0x1000", [] { return Opt().simulator.EXCADDR; }, 0x1000, 32},
        {"SYStem.Option.FEXCADDR 0x800", [] { return Opt().simulator.FEXCADDR; }, 0x800, 0},
        {"SYStem.MemAccess StopAndGo", [] { return Opt().MemAccess; }, 10, 2},
        {"SYStem.MemAccess Denied", [] { return Opt().MemAccess; }, 3, 2},
        {"SYStem.MemAccess Enable", [] { return Opt().MemAccess; }, 2, 2},
    };
    const auto check = [](const std::vector<SettingCase> &table) {
        for (const SettingCase &c : table) {
            SCOPED_TRACE(c.line);
            RunOk(c.line);
            EXPECT_EQ(c.read(), c.expected);
            RunOk("SYStem.RESet");
            EXPECT_EQ(c.read(), c.afterReset);
        }
    };
    check(cases);
    UseBackEnd(EMU_IF_NO_HARDWARE);
    RunOk("SYStem.RESet");
    check(simulatorCases);
    // On hardware they are refused; the visible byte-order keyword stays.
    UseBackEnd(0);
    RunOk("SYStem.RESet");
    for (const char *line :
         {"SYStem.Option.MMUSPACES ON", "SYStem.Option.ENDIANESS B", "SYStem.Option.MULDIV MUL",
          "SYStem.Option.EXCADDR 0x1000", "SYStem.Option.FEXCADDR 0x800", "SYStem.MemAccess Enable"})
        EXPECT_EQ(Run(line).error, "##cbf_invcomm") << line;
    RunOk("SYStem.Option.Endianness Big");
    EXPECT_EQ(Opt().Endianness, 1);
}

// The defaults and locks that follow the back end, as SYStem.RESet leaves them.
TEST_F(SysOptionsTest, ResetFollowsTheBackEnd) {
    const struct {
        const char *name;
        std::uint32_t flags;
        std::uint8_t endianness;
        std::uint32_t memAccess, core;
        bool breakTimeoutLocked, portLocked;
    } cases[] = {
        {"no hardware", EMU_IF_NO_HARDWARE, 0, 2, 0, true, true},
        {"simulator", EMU_IF_SIMULATOR, 0, 2, 0, true, true},
        {"GDB", EMU_IF_GDB, 0, 3, 1, true, false},
        {"host", EMU_IF_HOST, 2, 10, 1, true, true},
        {"pipelined", EMU_IF_PIPELINED, 2, 3, 1, false, false},
        {"pipelining off", EMU_IF_PIPELINED | EMU_IF_NO_PIPELINING, 2, 3, 1, true, false},
    };
    link_->responder = [](EmuMessage *message, int) {
        message->bytes[12] = 1;
        return 144;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseBackEnd(c.flags);
        RunOk("SYStem.Option.Endianness AUTO");
        // The reset keeps the core and chip the user selected.
        SYS_State().debugPort.CurrentCore = 5;
        RunOk("SYStem.RESet");
        EXPECT_EQ(Opt().Endianness, c.endianness);
        EXPECT_EQ(Opt().MemAccess, c.memAccess);
        EXPECT_EQ(SYS_State().debugPort.CurrentCore, 5u);
        SYS_SetDefaultSettings(0);
        EXPECT_EQ(SYS_State().debugPort.CurrentCore, c.core);
        EXPECT_EQ(SYS_State().debugPort.CurrentChip, c.core);
        // IVRCode is kept by every back end.
        EXPECT_EQ(Run("SYStem.Option.IVRCODE 5").error, "##cbf_lockcomm");
        EXPECT_EQ(Run("SYStem.BREAKTIMEOUT 1.s").error == "##cbf_lockcomm", c.breakTimeoutLocked);
        EXPECT_EQ(Run("SYStem.PORT x").error == "##cbf_lockcomm", c.portLocked);
    }
}

// Options left without a value fall back to their own defaults, not to "unchanged".
TEST_F(SysOptionsTest, OptionsWithoutValue) {
    RunOk("SYStem.Option.EXCADDR 0x2000");
    RunOk("SYStem.Option.EXCADDR");
    EXPECT_EQ(Opt().simulator.EXCADDR, 32u);
    RunOk("SYStem.Option.PIDWidth 16.");
    RunOk("SYStem.Option.PIDWidth");
    EXPECT_EQ(Opt().trace.PIDWidth, 16u);
    // An ON/OFF option typed alone toggles.
    RunOk("SYStem.Option.IMASKASM");
    EXPECT_EQ(Opt().IMASKASM, 1);
    RunOk("SYStem.Option.IMASKASM");
    EXPECT_EQ(Opt().IMASKASM, 0);
}

TEST_F(SysOptionsTest, ConfigurationClockCodes) {
    const struct {
        const char *line;
        int code;
    } cases[] = {
        {"SYStem.Option.CFGCLK 10.MHz", 0},  {"SYStem.Option.CFGCLK 5.MHz", 1},
        {"SYStem.Option.CFGCLK 2.5MHz", 2},  {"SYStem.Option.CFGCLK 2.4MHz", 3},
        {"SYStem.Option.CFGCLK 1.25MHz", 3}, {"SYStem.Option.CFGCLK 1.MHz", 4},
        {"SYStem.Option.CFGCLK", 0},
    };
    for (const auto &c : cases) {
        Opt().nios.CFGCLK = 9;
        RunOk(c.line);
        EXPECT_EQ(Opt().nios.CFGCLK, c.code) << c.line;
    }
}

// The port enable and the multiplexer selection share a byte; the change byte tells the commit
// that a selection was switched off.
TEST_F(SysOptionsTest, TracePortEnableAndSelectionShareOneByte) {
    RunOk("SYStem.Option.TracePortSEL 3");
    EXPECT_EQ(Opt().TracePortEna, 0x83);
    RunOk("SYStem.Option.TracePortEna ON");
    EXPECT_EQ(Opt().TracePortEna, 0x83);
    RunOk("SYStem.Option.TracePortEna OFF");
    EXPECT_EQ(Opt().TracePortEna, 0);
    EXPECT_EQ(SYS_State().commit.tracePortChange, 0x80);

    RunOk("SYStem.Option.TracePortEna ON");
    EXPECT_EQ(Opt().TracePortEna, 1);
    RunOk("SYStem.Option.TracePortSEL 0x85");
    EXPECT_EQ(Opt().TracePortEna, 0x85);
    SYS_State().commit.tracePortChange = 0;
    RunOk("SYStem.Option.TracePortSEL");
    EXPECT_EQ(Opt().TracePortEna, 0);
    EXPECT_EQ(SYS_State().commit.tracePortChange, 0x80);
}

// Each refused line names its error and leaves the setting as it was.
TEST_F(SysOptionsTest, BadInputIsRefusedAndChangesNothing) {
    const struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"SYStem.Option.DTM SOMETIMES", "##cbf_invkeyw"},
        {"SYStem.Option.Endianness MIDDLE", "##cbf_invkeyw"},
        {"SYStem.Option.EXCADDR 0x100000000", "##cbf_valtoolarge"},
        {"SYStem.Option.IMASKASM ON OFF", "##cbf_nomorearg"},
        {"SYStem.Option.IVRCODE 5", "##cbf_lockcomm"},
        {"SYStem.MemAccess SOMETIMES", "##cbf_invcomm"},
        {"SYStem.POLLING SLOW NEVER", "##cbf_invkeyw"},
        {"SYStem.BREAKTIMEOUT 1.s", "##cbf_lockcomm"},
        {"SYStem.PORT /dev/ttyS0", "##cbf_lockcomm"},
    };
    for (const auto &c : cases) {
        const SysState before = SYS_State();
        EXPECT_EQ(Run(c.line).error, c.error) << c.line;
        EXPECT_EQ(Opt().IMASKASM, before.options.IMASKASM) << c.line;
        EXPECT_EQ(Opt().trace.DTM, before.options.trace.DTM) << c.line;
        EXPECT_EQ(Opt().Endianness, before.options.Endianness) << c.line;
        EXPECT_EQ(Opt().simulator.EXCADDR, before.options.simulator.EXCADDR) << c.line;
        EXPECT_EQ(Opt().simulator.IVRCode, before.options.simulator.IVRCode) << c.line;
        EXPECT_EQ(Opt().MemAccess, before.options.MemAccess) << c.line;
        EXPECT_EQ(Timing().pollingRunning, before.timing.pollingRunning) << c.line;
        EXPECT_EQ(Timing().breakTimeout, before.timing.breakTimeout) << c.line;
        EXPECT_EQ(Timing().port, before.timing.port) << c.line;
    }
}

// The run-time access rules as sequences of commands: the access, break and spot settings after
// them and whether the refusal was shown.
TEST_F(SysOptionsTest, RunTimeAccessRules) {
    const struct {
        std::vector<const char *> lines;
        std::uint32_t memAccess, cpuBreak, cpuSpot, cpuAccess;
        bool refused;
    } cases[] = {
        {{"SYStem.CpuSpot Denied", "SYStem.MemAccess StopAndGo"}, 3, 1, 0, 0, true},
        {{"SYStem.MemAccess StopAndGo"}, 10, 1, 3, 0, false},
        {{"SYStem.MemAccess CPU", "SYStem.MemAccess StopAndGo"}, 10, 1, 3, 0, false},
        {{"SYStem.CPUACCESS Denied"}, 3, 1, 3, 0, false},
        {{"SYStem.CPUACCESS Nonstop"}, 3, 0, 0, 2, false},
        {{"SYStem.CPUACCESS Enable"}, 10, 1, 3, 1, false},
        {{"SYStem.CPUACCESS Enable", "SYStem.MemAccess Denied"}, 10, 1, 3, 1, false},
        {{"SYStem.CpuSpot Denied", "SYStem.CPUACCESS Enable"}, 3, 1, 0, 0, true},
        // Stop-and-go needs spotting: switching spotting off takes the CPU's default access back.
        {{"SYStem.MemAccess StopAndGo", "SYStem.CpuSpot Denied"}, 3, 1, 0, 0, false},
        {{"SYStem.MemAccess StopAndGo", "SYStem.CPUACCESS Nonstop"}, 3, 0, 0, 2, false},
        {{"SYStem.CPUACCESS Enable", "SYStem.CpuBreak Denied"}, 10, 0, 3, 0, false},
    };
    for (const auto &c : cases) {
        std::string trace;
        RunOk("SYStem.RESet");
        WIN_ResetMessages();
        for (const char *line : c.lines) {
            RunOk(line);
            trace += std::string(line) + "; ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(Opt().MemAccess, c.memAccess);
        EXPECT_EQ(Opt().CpuBreak, c.cpuBreak);
        EXPECT_EQ(Opt().CpuSpot, c.cpuSpot);
        EXPECT_EQ(Opt().CPUACCESS, c.cpuAccess);
        EXPECT_EQ(Shown().find("#emu_nonspot") != std::string::npos, c.refused) << Shown();
        // The debugger core and the memory pipeline read the same values.
        EXPECT_EQ(SYS_ConfigSeam().memAccess, c.memAccess);
        EXPECT_EQ(SYS_ConfigSeam().runtimeAccessAvailable, c.memAccess == 2);
        EXPECT_EQ(SYS_ConfigSeam().spotting, static_cast<int>(c.cpuSpot));
    }
}

// What the access and polling commands show on the message line once they ran.
TEST_F(SysOptionsTest, SettingsAreShownWithTheirKeyword) {
    const struct {
        const char *line;
        const char *shown;
    } cases[] = {
        {"SYStem.CpuBreak Denied", "cpubreak: Denied"},
        {"SYStem.CpuBreak", "cpubreak: Denied"},
        {"SYStem.CpuSpot SINGLE", "cpustop: SINGLE"},
        {"SYStem.CPUACCESS Nonstop", "cpuaccess(deprecated): Nonstop"},
        {"SYStem.POLLING SLOW", "polling running: SLOW, polling stopped: DEFault"},
        {"SYStem.POLLING CONTinuous OFF", "polling running: CONTinuous, polling stopped: OFF"},
    };
    for (const auto &c : cases) {
        WIN_ResetMessages();
        RunOk(c.line);
        EXPECT_EQ(Shown(), c.shown) << c.line;
    }
}

TEST_F(SysOptionsTest, ScriptFunctions) {
    const struct {
        const char *setup;
        const char *expression;
        const char *result;
    } cases[] = {
        {"SYStem.MemAccess StopAndGo", "SYStem.MEMACCESS()", "STOPANDGO"},
        {"SYStem.MemAccess Enable", "SYStem.MEMACCESS()", "ENABLE"},
        {"SYStem.MemAccess Denied", "SYStem.ACCESS.DENIED()", "TRUE"},
        {"SYStem.MemAccess Enable", "SYStem.ACCESS.DENIED()", "FALSE"},
        {"SYStem.Option.MMUSPACES ON", "SYStem.Option.MMUSPACES()", "1"},
        {"SYStem.Option.MMUSPACES OFF", "SYStem.MMU()", "0"},
    };
    for (const auto &c : cases) {
        RunOk(c.setup);
        const QvxCommandResult r = Run(std::string("PRINT ") + c.expression);
        EXPECT_EQ(r.error, "") << c.expression;
        ASSERT_EQ(r.lines.size(), 1u) << c.expression;
        const std::string printed = r.lines[0].substr(0, r.lines[0].find_last_not_of(' ') + 1);
        EXPECT_EQ(printed, c.result) << c.setup << " / " << c.expression;
    }
}

TEST_F(SysOptionsTest, PollingTakesOneOrBothModes) {
    RunOk("SYStem.POLLING SLOW");
    EXPECT_EQ(Timing().pollingRunning, SYS_POLL_SLOW);
    EXPECT_EQ(Timing().pollingStopped, SYS_POLL_DEFAULT);
    RunOk("SYStem.POLLING FAST SIGnals");
    EXPECT_EQ(Timing().pollingRunning, SYS_POLL_FAST);
    EXPECT_EQ(Timing().pollingStopped, SYS_POLL_SIGNALS);

    SYS_PollingOff();
    EXPECT_EQ(Timing().pollingRunning, SYS_POLL_OFF);
    EXPECT_EQ(Timing().pollingStopped, SYS_POLL_OFF);
    SYS_PollingRestore();
    EXPECT_EQ(Timing().pollingRunning, SYS_POLL_FAST);
    EXPECT_EQ(Timing().pollingStopped, SYS_POLL_SIGNALS);
}

// Off the pipelined servers the host waits itself: a busy wait below a second, a sleep above.
TEST_F(SysOptionsTest, PauseWaitsOnTheHost) {
    UseBackEnd(EMU_IF_NO_HARDWARE);
    RunOk("SYStem.PAUSE 2.ms");
    EXPECT_EQ(link_->busyWaits, 1);
    EXPECT_EQ(link_->sleeps, 0);
    EXPECT_EQ(link_->nowMs, 2u);
    RunOk("SYStem.PAUSE 2.s");
    EXPECT_EQ(link_->busyWaits, 1);
    EXPECT_EQ(link_->sleeps, 1);
    EXPECT_EQ(link_->nowMs, 2002u);
}

// On pipelined servers the debug box waits: one package 9 with the time in 10 ns and the options.
TEST_F(SysOptionsTest, PauseOnPipelinedServersIsAPackageToTheBox) {
    ScriptedLink::UsePipelinedChannel();
    static std::vector<std::uint8_t> sent;
    sent.clear();
    SYS_ConfigSeam().sendHostPackages = [](const std::uint8_t *data, std::uint32_t length) {
        sent.assign(data, data + length);
        return 1;
    };
    RunOk("SYStem.PAUSE 2.ms /Target /Host");
    EXPECT_EQ(link_->busyWaits + link_->sleeps, 0);
    ASSERT_FALSE(sent.empty());
    PackageTreeReader reader;
    PackageTreeReaderLevel *list = PackageTreeReader_Init(&reader, sent.data(), sent.size());
    ASSERT_TRUE(PackageTreeReader_FindId(list, 9));
    EXPECT_EQ(PackageTreeReader_ReadUInt64(list), 2 * SYS_TIME_UNITS_PER_MS / 128);
    EXPECT_EQ(PackageTreeReader_ReadUInt32(list), 3u);
}

TEST_F(SysOptionsTest, LockIsSentOnlyWhenItChanges) {
    UseBackEnd(EMU_IF_NO_HARDWARE);
    link_->responder = [](EmuMessage *message, int) {
        message->bytes[12] = 1;
        return 144;
    };
    RunOk("SYStem.LOCK ON");
    RunOk("SYStem.LOCK ON");
    RunOk("SYStem.LOCK OFF");
    ASSERT_EQ(link_->requests.size(), 2u);
    EXPECT_EQ(link_->requests[0].Code(), 17);
    EXPECT_EQ(link_->requests[0].SubCode(), 1);
    EXPECT_EQ(link_->requests[0].totalLength, 16);
    EXPECT_EQ(link_->requests[1].SubCode(), 0);
    EXPECT_EQ(Timing().lock, 0);
}

TEST_F(SysOptionsTest, BreakTimeoutOnPipelinedServers) {
    ScriptedLink::UsePipelinedChannel();
    SYS_PublishOptionSettings();
    link_->responder = [](EmuMessage *message, int) {
        message->bytes[12] = 1;
        return 144;
    };
    EXPECT_EQ(Run("SYStem.BREAKTIMEOUT 31.s").error, "##cbf_valtoolarge");
    EXPECT_EQ(Timing().breakTimeout, 3000 * SYS_TIME_UNITS_PER_MS);
    RunOk("SYStem.BREAKTIMEOUT 30.9s");
    EXPECT_EQ(Timing().breakTimeout, 30900 * SYS_TIME_UNITS_PER_MS);
    RunOk("SYStem.RESet");
    EXPECT_EQ(Timing().breakTimeout, 3000 * SYS_TIME_UNITS_PER_MS);
}

TEST_F(SysOptionsTest, PortTextOnPortBackEnds) {
    UseBackEnd(EMU_IF_GDB);
    RunOk("SYStem.PORT localhost:2331");
    EXPECT_EQ(Timing().port, "localhost:2331");
    const std::string tooLong(SYS_PORT_TEXT_SIZE, 'x');
    EXPECT_EQ(Run("SYStem.PORT " + tooLong).error, "##cbf_toolongspec");
    EXPECT_EQ(Timing().port, "localhost:2331");
    RunOk("SYStem.PORT " + tooLong.substr(1));
    EXPECT_EQ(Timing().port.size(), static_cast<std::size_t>(SYS_PORT_TEXT_SIZE - 1));
}

TEST_F(SysOptionsTest, VirtualTimingOnTheLibraryLink) {
    UseBackEnd(EMU_IF_MCI);
    const VirtualTiming &vt = Timing().virtualTiming;
    RunOk("SYStem.VirtualTiming.TimeScale 4.");
    EXPECT_DOUBLE_EQ(vt.TimeScale, 0.25);
    EXPECT_EQ(Shown(), "current setting: 4");
    RunOk("SYStem.VT.PauseinTargetTime ON");
    EXPECT_TRUE(vt.PauseinTargetTime);
    RunOk("SYStem.VT.HardwareTimeout OFF");
    EXPECT_FALSE(vt.HardwareTimeout);
    RunOk("SYStem.VT.MaxPause 1.us");
    EXPECT_EQ(vt.MaxPause, 1000u);
    EXPECT_EQ(Run("SYStem.VT.TimeScale 100000000.").error, "##cbf_valtoolarge");
    EXPECT_DOUBLE_EQ(vt.TimeScale, 0.25);
    RunOk("SYStem.RESet");
    EXPECT_DOUBLE_EQ(vt.TimeScale, 1.0);
    EXPECT_FALSE(vt.PauseinTargetTime);
    EXPECT_TRUE(vt.HardwareTimeout);
}

// The timing rows of SYStem.CONFIG, which the debug port's CONFIG group includes.
using SysTimingConfigTest = SysOptionsTest;

TEST_F(SysTimingConfigTest, DebugTimeScaleIsTheExponentOfTheNextPowerOfTwo) {
    UseBackEnd(EMU_IF_PIPELINED);
    const struct {
        const char *line;
        const char *error;
        int exponent;
    } cases[] = {
        {"SYStem.CONFIG.DEBUGTIMESCALE 5.", "", 3},
        {"SYStem.CONFIG.DEBUGTIMESCALE 8.", "", 3},
        {"SYStem.CONFIG.DEBUGTIMESCALE 9.", "", 4},
        {"SYStem.CONFIG.DEBUGTIMESCALE 1024.", "", 10},
        {"SYStem.CONFIG.DEBUGTIMESCALE", "", 0},
        {"SYStem.CONFIG.DEBUGTIMESCALE 1025.", "##cbf_valtoolarge", 0},
        {"SYStem.CONFIG.DEBUGTIMESCALE 0", "##cbf_valtoosmall", 0},
    };
    for (const auto &c : cases) {
        Timing().debugTimeScale = 0;
        EXPECT_EQ(Run(c.line).error, c.error) << c.line;
        EXPECT_EQ(Timing().debugTimeScale, c.exponent) << c.line;
    }
    // Only pipelined servers scale the debug time.
    UseBackEnd(EMU_IF_NO_HARDWARE);
    RunOk("SYStem.CONFIG.DEBUGTIMESCALE 5.");
    EXPECT_EQ(Timing().debugTimeScale, 0);
}

// On the library link the multiplier becomes the virtual-timing time scale.
TEST_F(SysTimingConfigTest, DebugTimeScaleOnTheLibraryLinkSetsTheVirtualTiming) {
    UseBackEnd(EMU_IF_MCI);
    RunOk("SYStem.CONFIG.DEBUGTIMESCALE 5.");
    EXPECT_DOUBLE_EQ(Timing().virtualTiming.TimeScale, 1.0 / 8.0);
    EXPECT_EQ(Timing().debugTimeScale, 0);
}

TEST_F(SysTimingConfigTest, EmulatedRtckTimeoutMayNotSwitchWhileThePortIsLocked) {
    RunOk("SYStem.CONFIG.EMURTCKTimeout 2.ms");
    EXPECT_EQ(Timing().emuRtckTimeoutMs, 2u);
    SYS_State().debugPort.DebugPortLockByte = 1;
    RunOk("SYStem.CONFIG.EMURTCKTimeout 5.ms");
    EXPECT_EQ(Timing().emuRtckTimeoutMs, 5u);
    EXPECT_EQ(Run("SYStem.CONFIG.EMURTCKTimeout 0.ms").error, "##cbf_lockcomm");
    EXPECT_EQ(Timing().emuRtckTimeoutMs, 5u);
    SYS_State().debugPort.DebugPortLockByte = 0;
    RunOk("SYStem.CONFIG.EMURTCKTimeout 0.ms");
    SYS_State().debugPort.DebugPortLockByte = 1;
    EXPECT_EQ(Run("SYStem.CONFIG.EMURTCKTimeout 1.ms").error, "##cbf_lockcomm");
    EXPECT_EQ(Timing().emuRtckTimeoutMs, 0u);
}

TEST_F(SysTimingConfigTest, FakeAnalyzerStaysOnUntilTheSettingsReset) {
    RunOk("SYStem.CONFIG.FAKEANALYZER");
    EXPECT_TRUE(Timing().fakeAnalyzer);
    RunOk("SYStem.RESet");
    EXPECT_FALSE(Timing().fakeAnalyzer);
}

} // namespace
