#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/config/debugport.h"
#include "emu/config/jtagchain.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/sysmode.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "sr/packagetree.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/message.h"
#include "win/window.h"

namespace {

class JtagChain : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        SYS_ConfigSeam().coreNames = {"core0", "core1", "core2", "core3"};
    }
    static SysJtagChainState &Jtag() { return SYS_State().jtag; }
    static std::string Printed(const std::string &expression) {
        const QvxCommandResult r = QVX_RunCommand("PRINT " + expression);
        EXPECT_EQ(r.error, "") << expression;
        return r.lines.empty() ? "" : r.lines.back();
    }
};

// The four positions share one scanner: one value goes to every entry, several values to the
// first cores, bounds refuse the whole command and store nothing.
TEST_F(JtagChain, PositionsPerCoreWithTheirBounds) {
    struct Case {
        const char *line;
        const char *error;
        std::vector<std::int32_t> firstFive; // IRPRE or DRPRE of entries 0..4 after the line
        std::int32_t last;                   // entry 1023
        bool dr;
    };
    const Case cases[] = {
        {"SYStem.CONFIG.IRPRE 5.", "", {5, 5, 5, 5, 5}, 5, false},
        {"SYStem.CONFIG.IRPRE 1. 2. 3. 4.", "", {1, 2, 3, 4, 7}, 7, false},
        {"SYStem.CONFIG.IRPRE", "", {0, 0, 0, 0, 0}, 0, false},
        {"SYStem.CONFIG.IRPRE 65535.", "", {65535, 65535, 65535, 65535, 65535}, 65535, false},
        {"SYStem.CONFIG.IRPRE 65536.", "##cbf_valtoolarge", {7, 7, 7, 7, 7}, 7, false},
        {"SYStem.CONFIG.IRPRE 1. 2. -1.", "##cbf_valtoosmall", {7, 7, 7, 7, 7}, 7, false},
        {"SYStem.CONFIG.DRPRE 255.", "", {255, 255, 255, 255, 255}, 255, true},
        {"SYStem.CONFIG.DRPRE 256.", "##cbf_valtoolarge", {7, 7, 7, 7, 7}, 7, true},
        {"SYStem.CONFIG.DRPRE 3. 256.", "##cbf_valtoolarge", {7, 7, 7, 7, 7}, 7, true},
    };
    for (const Case &c : cases) {
        for (JtagChainEntry &e : Jtag().chain)
            e.IRPRE = e.DRPRE = 7;
        const QvxCommandResult r = QVX_RunCommand(c.line);
        EXPECT_EQ(r.error, c.error) << c.line;
        for (std::size_t i = 0; i < c.firstFive.size(); ++i) {
            const JtagChainEntry &e = Jtag().chain[i];
            EXPECT_EQ(c.dr ? e.DRPRE : e.IRPRE, c.firstFive[i]) << c.line << " entry " << i;
        }
        EXPECT_EQ(c.dr ? Jtag().chain[1023].DRPRE : Jtag().chain[1023].IRPRE, c.last) << c.line;
    }
}

TEST_F(JtagChain, HexadecimalWarningOnlyWithoutThePoint) {
    const std::string warning = "Value without '.' interpreted as hexadecimal number";
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.IRPOST 10.").error, "");
    EXPECT_FALSE(QVX_AreaHas(warning));
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.IRPOST 10").error, "");
    EXPECT_TRUE(QVX_AreaHas(warning));
    EXPECT_EQ(Jtag().chain[0].IRPOST, 0x10);
}

// The functions read the absolute value (relative plus the fixed part the CPU sets) or the part
// the name asks for.
TEST_F(JtagChain, ScriptFunctionsReadRelativeFixedAndAbsolute) {
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.IRPOST 3. 4.").error, "");
    Jtag().chain[0].fixedIRPOST = 10;
    Jtag().chain[1].fixedIRPOST = 20;
    struct Case {
        const char *expression;
        const char *printed;
    };
    const Case cases[] = {
        {"SYStem.CONFIG.IRPOST(0)", "13"},
        {"SYStem.CONFIG.IRPOST(1)", "24"},
        {"SYStem.CONFIG.IRPOST(5000.)", "0"},
        {"SYStem.CONFIG.JTAGTAP(\"irpost.absolute\",2.)", "24"},
        {"SYStem.CONFIG.JTAGTAP(\"IRPOST\",2.)", "4"},
        {"SYStem.CONFIG.JTAGTAP(\"IRPOST.FIXED\",0.)", "10"},
        {"SYStem.CONFIG.JTAGTAP(\"drpre\",1.)", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Printed(c.expression), c.printed) << c.expression;
    EXPECT_EQ(QVX_RunCommand("PRINT SYStem.CONFIG.JTAGTAP(\"IRPOSTX\",1.)").error, "##cbf_invval");
}

TEST_F(JtagChain, TapStateAndTckLevel) {
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.TAPState SELDR").error, "");
    EXPECT_STREQ(WIN_MessageState().text, "Multicore TAP state is SELectDRscan");
    struct Case {
        const char *line;
        const char *error;
        std::int32_t tapState;
        std::int32_t tckLevel;
    };
    const Case cases[] = {
        {"SYStem.CONFIG.TAPState RunTestIdle", "", 12, 0},
        {"SYStem.CONFIG.TAPState TLR", "", 15, 0},
        {"SYStem.CONFIG.TAPState 3.", "", 3, 0},
        {"SYStem.CONFIG.TAPState 16.", "##cbf_valtoolarge", 7, 0},
        {"SYStem.CONFIG.TAPState", "##cbf_needkeyword", 7, 0},
        {"SYStem.CONFIG.TCKLevel High", "", 7, 1},
        {"SYStem.CONFIG.TCKLevel 2.", "##cbf_valtoolarge", 7, 0},
    };
    for (const Case &c : cases) {
        Jtag().TAPState = 7;
        Jtag().TCKLevel = 0;
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
        EXPECT_EQ(Jtag().TAPState, c.tapState) << c.line;
        EXPECT_EQ(Jtag().TCKLevel, c.tckLevel) << c.line;
    }
    EXPECT_EQ(Printed("SYStem.CONFIG.TAPState()"), "7");
}

TEST_F(JtagChain, FlagsAndNiosChainSettings) {
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.TriState ON").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.Slave ON").error, "");
    EXPECT_EQ(Jtag().TriState, 1);
    EXPECT_EQ(Printed("SYStem.CONFIG.Slave()"), "TRUE ");
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.Slave OFF").error, "");
    EXPECT_EQ(Jtag().Slave, 0);

    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.InstanceNR 3.").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.JtagUartNR 1.").error, "");
    EXPECT_EQ(Jtag().InstanceNR, 3);
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.InstanceNR").error, "");
    EXPECT_EQ(Jtag().InstanceNR, -1);
    EXPECT_EQ(Jtag().JtagUartNR, 1);

    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.JtagUartSYNC 0x55 1 0 1 1").error, "");
    EXPECT_EQ(Jtag().JtagUartSYNC.value, 0x55u);
    EXPECT_EQ(Jtag().JtagUartSYNC.bitCount, 4u);
    EXPECT_EQ(Jtag().JtagUartSYNC.mask[0], 0b1101u);
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.JtagUartSYNC").error, "");
    EXPECT_EQ(Jtag().JtagUartSYNC.bitCount, 0u);
    EXPECT_EQ(Jtag().JtagUartSYNC.mask[0], 0u);

    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.CJTAGTCA 0x12").error, "");
    EXPECT_EQ(Jtag().CJtagTca, 0x12u);
    ASSERT_EQ(QVX_RunCommand("SYStem.CONFIG.CJTAGTCA").error, "");
    EXPECT_EQ(Jtag().CJtagTca, 1u);
}

// The flags are kept only on a cJTAG port type; OACSEL only with USEOAC.
TEST_F(JtagChain, CjtagFlagsFollowThePortType) {
    struct Case {
        std::uint32_t portType;
        const char *line;
        std::uint32_t flags, oacsel;
        const char *shown;
    };
    const Case cases[] = {
        {1, "SYStem.CONFIG.CJTAGFLAGS USEOAC OACSEL 2.", 0, 0, "CJTAGFLAGS: 0x0"},
        {4, "SYStem.CONFIG.CJTAGFLAGS USEOAC OACSEL 2.", 0x20, 2, "CJTAGFLAGS: 0x20 OACSEL 2"},
        {6, "SYStem.CONFIG.CJTAGFLAGS NOTCA 0x4", 0x5, 0, "CJTAGFLAGS: 0x5"},
    };
    for (const Case &c : cases) {
        Jtag().CJtagFlags = Jtag().CJtagOacsel = 0;
        SYS_State().debugPort.DebugPortType = c.portType;
        EXPECT_EQ(QVX_RunCommand(c.line).error, "") << c.line;
        EXPECT_EQ(Jtag().CJtagFlags, c.flags) << c.line;
        EXPECT_EQ(Jtag().CJtagOacsel, c.oacsel) << c.line;
        if (c.flags) {
            EXPECT_STREQ(WIN_MessageState().text, c.shown) << c.line;
        }
    }
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.CJTAGFLAGS OACSEL 2.").error, "##cbf_invkeyw")
        << "OACSEL is offered only after USEOAC";
}

// The settings reset clears what the commands set and keeps the fixed parts the CPU chose.
TEST_F(JtagChain, SettingsResetKeepsTheFixedParts) {
    for (const char *line :
         {"SYStem.CONFIG.IRPRE 3.", "SYStem.CONFIG.DRPOST 2.", "SYStem.CONFIG.TAPState RTI",
          "SYStem.CONFIG.TCKLevel High", "SYStem.CONFIG.TriState ON", "SYStem.CONFIG.CPUID 4.",
          "SYStem.CONFIG.CJTAGTCA 6."})
        ASSERT_EQ(QVX_RunCommand(line).error, "") << line;
    Jtag().chain[0].fixedIRPRE = 5;
    Jtag().traceChain[2].DRPRE = 9;
    SYS_ResetJtagChainSettings();
    EXPECT_EQ(Jtag().chain[0].IRPRE, 0);
    EXPECT_EQ(Jtag().chain[1023].DRPOST, 0);
    EXPECT_EQ(Jtag().traceChain[2].DRPRE, 0);
    EXPECT_EQ(Jtag().chain[0].fixedIRPRE, 5);
    EXPECT_TRUE(JtagChainEntry_IsSet(Jtag().chain[0]));
    EXPECT_FALSE(JtagChainEntry_IsSet(Jtag().chain[1]));
    EXPECT_EQ(Jtag().TAPState, 7);
    EXPECT_EQ(Jtag().TCKLevel, 0);
    EXPECT_EQ(Jtag().TriState, 0);
    EXPECT_EQ(Jtag().CPUID, -1);
    EXPECT_EQ(Jtag().CJtagTca, 1u);
}

TEST_F(JtagChain, ExtraCyclesNeedTheDebugPortComponent) {
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.ADDRTICYCLES 5. 3.").error, "##cbf_lockcomm");
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.ADDRTICYCLES 65536.").error, "##cbf_valtoolarge");
}

TEST_F(JtagChain, MultitapNoneDeselectsAndOtherChoicesAreNotOffered) {
    ASSERT_NE(SYS_MultitapSlot(0), nullptr);
    EXPECT_TRUE(SYS_MultitapSlot(0)->IsSelected());
    EXPECT_EQ(SYS_MultitapSlot(4), nullptr);
    EXPECT_EQ(QVX_RunCommand("SYStem.CONFIG.MULTITAP NONE").error, "");
    EXPECT_NE(QVX_RunCommand("SYStem.CONFIG.MULTITAP PrimaryTAP").error, "");
}

TEST_F(JtagChain, JtagClockBounds) {
    struct Case {
        const char *line;
        const char *error;
        std::int32_t hz;
    };
    const Case cases[] = {
        {"SYStem.JtagClock 10MHz", "", 10000000},
        {"SYStem.BDMCLOCK 1000.", "", 1000},
        {"SYStem.JtagClock 999.", "##cbf_valtoosmall", 1},
        {"SYStem.JtagClock 200MHz", "##cbf_valtoolarge", 1},
        {"SYStem.JtagClock", "", 1},
    };
    for (const Case &c : cases) {
        SYS_State().jtagScan.JtagClockHz = 1;
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
        EXPECT_EQ(SYS_State().jtagScan.JtagClockHz, c.hz) << c.line;
    }
}

// ---- The chain scan ----

void PutU32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Device {
    std::uint32_t idcode, irLength, irpre, irpost, drpre, drpost;
    bool hasIdcode;
    const char *name;
};

std::vector<std::uint8_t> ChainReply(const std::vector<Device> &devices, std::uint32_t leading = 1) {
    std::vector<std::uint8_t> out;
    PutU32(out, leading);
    std::vector<std::uint8_t> buffer(4096);
    CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    for (const Device &d : devices) {
        writer.BeginPackage(writer.Current(), 1, -16);
        for (std::uint32_t w : {d.idcode, d.irLength, d.irpre, d.irpost, d.drpre, d.drpost})
            writer.WriteUInt32(writer.Current(), w);
        writer.WriteUInt8(writer.Current(), d.hasIdcode ? 1 : 0);
        writer.WriteUInt8(writer.Current(), 0);
        writer.WriteString(writer.Current(), d.name);
        writer.WriteString(writer.Current(), "");
        writer.WriteString(writer.Current(), "");
        writer.WriteUInt32(writer.Current(), 0);
    }
    buffer.resize(writer.Finish());
    out.insert(out.end(), buffer.begin(), buffer.end());
    return out;
}

class ChainScan : public JtagChain {
protected:
    void SetUp() override {
        JtagChain::SetUp();
        link_ = &ScriptedLink::Install();
        EMU_SetTransport(ScriptedLink::Transport);
    }
    void Answer(int status, const std::vector<std::uint8_t> &payload) {
        ScriptedReply reply(status, static_cast<int>(payload.size()));
        reply.payload = payload;
        link_->replies.push_back(reply);
    }
    ScriptedLink *link_ = nullptr;
};

const std::vector<Device> kThreeDevices = {
    {0x020B10DD, 10, 0, 8, 0, 2, true, "Altera Cyclone"},
    {0x4BA00477, 4, 10, 4, 1, 1, true, "ARM CoreSight DAP"},
    {0, 0, 0, 0, 0, 0, false, "unknown"},
};

TEST_F(ChainScan, ScanFillsTheDeviceTableAndOpensTheWindow) {
    Answer(1, ChainReply(kThreeDevices));
    ASSERT_EQ(QVX_RunCommand("SYStem.DETECT.SHOWChain").error, "");
    ASSERT_EQ(link_->requests.size(), 1u);
    const ScriptedRequest &sent = link_->requests[0];
    EXPECT_EQ(sent.Code(), 1);
    EXPECT_EQ(sent.SubCode(), 12);
    EXPECT_EQ(sent.totalLength, 148);
    EXPECT_EQ(sent.payload, (std::vector<std::uint8_t>{3, 0, 0, 0}));
    ASSERT_EQ(EMU_DetectedTaps().size(), 3u);
    EXPECT_EQ(EMU_DetectedTaps()[1].texts[0], "ARM CoreSight DAP");
    const WinRecord *w = WIN_FindByTag(WIN_MakeTag('J', 'C', 'H', 'N'));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->contentHeight, 4) << "three devices and an empty row";
}

TEST_F(ChainScan, FailedScansOpenNoWindow) {
    struct Case {
        const char *name;
        int status;
        std::vector<std::uint8_t> reply;
        const char *shown; // an AREA line
    };
    const Case cases[] = {
        {"not JTAG", 43, {}, "Cannot scan JTAG Chain: Your Debug Port is not using JTAG."},
        {"no leading 1", 1, ChainReply(kThreeDevices, 0), nullptr},
        {"failed", 5, {}, nullptr},
    };
    for (const Case &c : cases) {
        Answer(c.status, c.reply);
        QVX_RunCommand("SYStem.DETECT.SHOWChain");
        EXPECT_TRUE(EMU_DetectedTaps().empty()) << c.name;
        EXPECT_EQ(WIN_FindByTag(WIN_MakeTag('J', 'C', 'H', 'N')), nullptr) << c.name;
        if (c.shown) {
            EXPECT_TRUE(QVX_AreaHas(c.shown)) << c.name;
        }
    }
}

TEST_F(ChainScan, RefusedWhileTheSystemIsUp) {
    Answer(1, ChainReply(kThreeDevices));
    ASSERT_EQ(QVX_RunCommand("SYStem.DETECT.SHOWChain").error, "");
    EMU_SetSystemMode(SYS_MODE_UP);
    ASSERT_EQ(QVX_RunCommand("SYStem.DETECT.SHOWChain").error, "");
    EXPECT_TRUE(
        QVX_AreaHas("System is not down. Refusing to scan JTAG chain while debugger is accessing target."));
    EXPECT_EQ(link_->requests.size(), 1u) << "nothing sent while up";
    EXPECT_EQ(EMU_DetectedTaps().size(), 3u) << "the table keeps the last scan";

    // Enter on a device while up changes nothing either.
    SYS_ChainWindowEvent(2, 0);
    SYS_ChainWindowEvent(4, 0);
    EXPECT_TRUE(QVX_AreaHas(
        "System is not down. Refusing to modify JTAG settings while debugger is accessing target."));
    EXPECT_EQ(Jtag().chain[0].IRPOST, 0);
}

TEST_F(ChainScan, EnterCopiesTheDevicePositionsIntoTheCpuTap) {
    Answer(1, ChainReply(kThreeDevices));
    ASSERT_EQ(QVX_RunCommand("SYStem.DETECT.SHOWChain").error, "");
    // The DAP item stays disabled with this keyword set: even an ARM DAP sets the CPU's TAP.
    SYS_ChainWindowEvent(2, 1);
    EXPECT_EQ(SYS_ChainWindowEvent(4, 1), 1);
    const JtagChainEntry &e = Jtag().chain[0];
    EXPECT_EQ(e.IRPRE, 10);
    EXPECT_EQ(e.IRPOST, 4);
    EXPECT_EQ(e.DRPRE, 1);
    EXPECT_EQ(e.DRPOST, 1);
    EXPECT_EQ(Jtag().chain[1023].IRPRE, 10);
    EXPECT_TRUE(QVX_AreaHas("JTAG PRE & POST parameters set."));
    EXPECT_EQ(WIN_FindByTag(WIN_MakeTag('J', 'C', 'H', 'N')), nullptr) << "Enter closes the window";

    SYS_ChainMenuClearAll();
    EXPECT_FALSE(JtagChainEntry_IsSet(Jtag().chain[0]));
}

// The detection runs in the debugger core with the kind and options the keyword gives.
TEST_F(ChainScan, DetectionKindsAndOptions) {
    struct Case {
        const char *line;
        const char *error;
        std::uint32_t kind, options;
    };
    const Case cases[] = {
        {"SYStem.DETECT.DaisyChain", "", 2, 0},
        {"SYStem.DETECT.DaisyChain /TRST /RESET", "", 9, 6},
        {"SYStem.DETECT.DaisyChain /Generic", "", 9, 1},
        {"SYStem.DETECT.DaisyChain /Generic /TRST", "##cbf_lockcomm", 0, 0},
        {"SYStem.DETECT.IDCode", "", 3, 0},
        {"SYStem.DETECT.JtagClock", "", 4, 0},
    };
    for (const Case &c : cases) {
        link_->requests.clear();
        link_->responder = [](EmuMessage *message, int) {
            message->bytes[12] = 1;
            message->bytes[14] = message->bytes[15] = 0;
            return EMU_MSG_HEADER;
        };
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
        if (*c.error)
            continue;
        ASSERT_FALSE(link_->requests.empty()) << c.line;
        const ScriptedRequest &last = link_->requests.back();
        EXPECT_EQ(last.Code(), 1) << c.line;
        EXPECT_EQ(last.SubCode(), 12) << c.line;
        ASSERT_GE(last.payload.size(), 8u) << c.line;
        EXPECT_EQ(last.payload[0], c.kind) << c.line;
        EXPECT_EQ(last.payload[4], c.options) << c.line;
    }
}

TEST_F(ChainScan, UnanalysedDevicesAreShownAndNotCopied) {
    struct Case {
        Device device;
        const char *row;
    };
    const Case cases[] = {
        {{0x020B10DD, 10, 0, 8, 0, 2, true, "Altera"}, "0x020b10dd     0.    8.    0.    2."},
        {{0, 0, 0, 0, 0, 0, false, "x"}, "NO IDCODE    ??    ??    ??    ?? "},
        {{0x11, 65535, 1, 1, 1, 1, true, "y"}, "0x00000011    ??    ??    ??    ?? "},
    };
    for (const Case &c : cases) {
        EmuJtagTap tap;
        tap.idcode = c.device.idcode;
        tap.words[0] = c.device.irLength;
        tap.words[1] = c.device.irpre;
        tap.words[2] = c.device.irpost;
        tap.words[3] = c.device.drpre;
        tap.words[4] = c.device.drpost;
        tap.flags[0] = c.device.hasIdcode;
        tap.texts[0] = c.device.name;
        const std::string row = SYS_ChainRowText(tap, 36);
        EXPECT_EQ(row.substr(0, 36),
                  std::string(c.device.name) + std::string(36 - std::strlen(c.device.name), ' '));
        EXPECT_EQ(row.substr(36), c.row);
    }
    EmuJtagTap unanalysed;
    unanalysed.words[0] = 65535;
    unanalysed.words[1] = 9;
    SYS_SetChainPrePost(0, unanalysed);
    EXPECT_TRUE(QVX_AreaHas("Cannot set  JTAG settings, because scan could not fully analyze this device."));
    EXPECT_EQ(Jtag().chain[0].IRPRE, 0);
}

} // namespace
