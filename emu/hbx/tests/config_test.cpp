// The "HBX=" section as the host driver sees it: lines in order, the settings they leave and the
// reply a refused line gets; the driver's requests; the box time base with an injected clock.
#include "emu/hbx/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emu/hbx.h"
#include "emu/hbx/timebase.h"
#include "emu/log.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "testing/fixture.h"
#include "testing/logcapture.h"

namespace {

struct LineResult {
    int code;
    std::string text;
};

// Sends one request to the HBX host driver the way the host driver table hands it over.
std::vector<std::uint8_t> Request(int code, const std::string &payload = "") {
    std::vector<std::uint8_t> request(3 + payload.size() + 1, 0);
    HOST_PutU16(request.data(), static_cast<std::uint16_t>(1 + payload.size() + 1));
    request[2] = static_cast<std::uint8_t>(code);
    std::memcpy(request.data() + 3, payload.c_str(), payload.size() + 1);
    std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES, 0xEE);
    HostWord state = 0;
    HBX_HostDriver(request.data(), reply.data(), &state);
    return reply;
}

LineResult Lines(const std::vector<std::string> &lines) {
    LineResult last{0, ""};
    for (const std::string &line : lines) {
        auto reply = Request(HDRV_ConfigLine, line);
        last = {HBX_ReplyCode(reply.data()), HBX_ReplyText(reply.data())};
        if (last.code != 0)
            break;
    }
    return last;
}

class HbxConfigTest : public QvxTest {};

TEST_F(HbxConfigTest, SectionLinesSetTheirFieldsOrAreRefused) {
    const HbxConfig &c = HBX_Config();
    struct Case {
        std::vector<std::string> lines;
        int code;
        const char *text;
        bool (*check)(const HbxConfig &);
    } cases[] = {
        {{"NUMBER=3"}, 0, "", [](const HbxConfig &c) { return c.deviceNumber == 2; }},
        {{"NUMBER=0"}, 32, "syntax error", [](const HbxConfig &c) { return c.deviceNumber == 0; }},
        {{"NUMBER="}, 32, "syntax error", nullptr},
        {{"USE="}, 0, "", [](const HbxConfig &c) { return c.useMask == 0; }},
        {{"USE=101"}, 0, "", [](const HbxConfig &c) { return c.useMask == 5; }},
        {{"USE=D3+"}, 0, "", [](const HbxConfig &c) { return c.useDevice == "D3+" && c.useMask == -1; }},
        {{"USE=12"}, 32, "syntax error", nullptr},
        {{"CORE=2", "INSTANCE=1"},
         32,
         "INSTANCE= must be before CORE=",
         [](const HbxConfig &c) { return c.instance == 2; }},
        {{"INSTANCE=3", "CORE=254"},
         0,
         "",
         [](const HbxConfig &c) { return c.instance == 3 && c.core == 254; }},
        {{"INSTANCE=3", "CORE=255"}, 32, "value too large", nullptr},
        {{"INSTANCE=17"}, 32, "value too large", nullptr},
        {{"USB", "INSTANCE=AUTO"}, 0, "", [](const HbxConfig &c) { return c.instance == HBX_INSTANCE_AUTO; }},
        {{"INSTANCE=AUTO"}, 0, "", [](const HbxConfig &c) { return c.instance == 0; }},
        {{"NET", "CORE=AUTO"}, 0, "", [](const HbxConfig &c) { return c.instance == HBX_INSTANCE_AUTO; }},
        {{"INSTANCE=abc"},
         32,
         "invalid number",
         [](const HbxConfig &c) { return c.instance == HBX_INSTANCE_UNSET; }},
        {{"PACKLEN=512"}, 0, "", [](const HbxConfig &c) { return c.packetLength == 512; }},
        {{"PACKLEN=511"},
         32,
         "PACKLEN must be greater 512",
         [](const HbxConfig &c) { return c.packetLength == 511; }},
        {{"NET", "CONNTRIES=3"}, 0, "", [](const HbxConfig &c) { return c.connTries == 10; }},
        {{"CONNTRIES=3"}, 32, "syntax error", [](const HbxConfig &c) { return c.connTries == 20; }},
        {{"NETTCP", "NET"},
         0,
         "",
         [](const HbxConfig &c) { return c.ethernetMode == 8 && c.compression == 0; }},
        {{"NETTCP", "PORT=9187"},
         0,
         "",
         [](const HbxConfig &c) { return c.tcpPort == 9187 && c.udpPort == 20000; }},
        {{"PORT=0x4E21"}, 0, "", [](const HbxConfig &c) { return c.udpPort == 0x4E21; }},
        {{"PORT=0"}, 0, "", [](const HbxConfig &c) { return c.udpPort == 0; }},
        {{"PORT=abc"}, 32, "invalid number", [](const HbxConfig &c) { return c.udpPort == 20000; }},
        {{"PORT=65536"}, 32, "value too large", [](const HbxConfig &c) { return c.udpPort == 20000; }},
        {{"HOSTPORT=12a"}, 32, "invalid number", nullptr},
        {{"USB", "NODE=box1"},
         0,
         "",
         [](const HbxConfig &c) {
             return c.nodeName == "box1" && c.ethernetMode == 0 &&
                    HBX_ActiveTable() == HBX_TableObject(HBX_TABLE_USB);
         }},
        {{"NODE=box1"},
         0,
         "",
         [](const HbxConfig &c) {
             return c.ethernetMode == 1 && HBX_ActiveTable() == HBX_TableObject(HBX_TABLE_ETHERNET);
         }},
        {{"NODE=" + std::string(256, 'n')},
         32,
         "name too long",
         [](const HbxConfig &c) { return c.nodeName.empty(); }},
        {{"POOL=a,b"},
         0,
         "",
         [](const HbxConfig &c) { return c.pool && c.nodeName == std::string("a\0b\0", 4); }},
        {{"PROXYNAME=proxy"}, 32, "syntax error", nullptr},
        {{"USB", "PROXYNAME=proxy", "PROXYPORT=9000"},
         0,
         "",
         [](const HbxConfig &c) {
             return c.proxyName == "proxy" && c.proxyPort == 9000 && c.usbLinkKind == 20 &&
                    HBX_ActiveTable() == HBX_TableObject(HBX_TABLE_PROXY);
         }},
        {{"USB", "PROXYNAME=" + std::string(72, 'p')},
         0,
         "",
         [](const HbxConfig &c) { return c.proxyName == std::string(71, 'p'); }},
        {{"ETHERADDRESS=00-11-22-33-44-5f"},
         0,
         "",
         [](const HbxConfig &c) {
             return c.etherAddressSet && c.etherAddress[5] == 0x5F && c.etherAddress[1] == 0x11;
         }},
        {{"ETHERADDRESS=00:11:22:33:44:55"},
         0,
         "",
         [](const HbxConfig &c) { return c.etherAddress[4] == 0x44; }},
        {{"ETHERADDRESS=00-11-22-33-44"},
         32,
         "syntax error",
         [](const HbxConfig &c) { return !c.etherAddressSet; }},
        {{"ETHERADDRESS=00-11-22-33-44-100"}, 32, "syntax error", nullptr},
        {{"ETHERADDRESS=00-11-22-33-44-55-"}, 32, "syntax error", nullptr},
        {{"DEBUG"},
         0,
         "",
         [](const HbxConfig &c) {
             return c.debug && c.lockTimeoutMs == 1000000 && HBX_ConnectionMode() == 4;
         }},
        {{"CONNECTIONMODE=QUERYCONNECT"}, 0, "", [](const HbxConfig &) { return HBX_ConnectionMode() == 2; }},
        {{"AUTORETRY", "CONNECTIONMODE=SOMETIMES"},
         32,
         "syntax error",
         [](const HbxConfig &) { return HBX_ConnectionMode() == 0; }},
        {{"SMALLBLOCKS"},
         0,
         "",
         [](const HbxConfig &c) { return c.maxTransfer == 4096 && c.compression == 1; }},
        {{"CITRIX"}, 0, "", [](const HbxConfig &c) { return c.citrix && c.linkActive; }},
        {{"NOWARP  "}, 0, "", [](const HbxConfig &c) { return c.noWarp; }},
        {{"DEV=x", "NOPIPE", "BROADCAST"}, 0, "", [](const HbxConfig &c) { return c.broadcast; }},
        {{"LPT1"}, 32, "syntax error", nullptr},
        {{"PARPORT=1"}, 32, "syntax error", nullptr},
        {{"usb"}, 32, "syntax error", nullptr},
        {{"WHATEVER"}, 32, "syntax error", nullptr},
    };
    for (const Case &k : cases) {
        Request(HDRV_ResetConfig);
        std::string where = k.lines.back().substr(0, 40);
        LineResult r = Lines(k.lines);
        EXPECT_EQ(r.code, k.code) << where;
        EXPECT_EQ(r.text, k.text) << where;
        if (k.check) {
            EXPECT_TRUE(k.check(c)) << where;
        }
    }
}

TEST_F(HbxConfigTest, TheFirstLineAndRequestFourStartFromTheDefaults) {
    Lines({"NET", "PORT=1"});
    EXPECT_EQ(HBX_Config().udpPort, 1);
    Request(HDRV_ResetConfig);
    EXPECT_EQ(HBX_ActiveTable(), nullptr);
    EXPECT_EQ(HBX_Config().udpPort, 20000);
    EXPECT_EQ(HBX_Config().proxyName, "localhost");
    EXPECT_EQ(HBX_Config().compression, 2);
    EXPECT_FALSE(HBX_Config().linkActive);
}

TEST_F(HbxConfigTest, ConnectWithoutALinkKeywordNamesTheInterfaces) {
    auto reply = Request(HDRV_Init);
    EXPECT_EQ(HBX_ReplyCode(reply.data()), 20);
    EXPECT_EQ(
        std::string(HBX_ReplyText(reply.data())),
        "\nThe config file does not specify, which interface\nshould be used to connect to the Velmor "
        "device.\nYou need to specify (for example):\n    USB     to use an USB connection.\n    NET     "
        "to use an Ethernet connection.");
    // With a link and no hardware (a simulator with a box) the instance becomes 0 and it connects.
    Lines({"NET"});
    reply = Request(HDRV_Init);
    EXPECT_EQ(HBX_ReplyCode(reply.data()), 0);
    EXPECT_EQ(HBX_Config().instance, 0);
    // With hardware but no link driver in the table the connection fails plainly.
    Request(HDRV_ResetConfig);
    Lines({"USB"});
    HBX_SetLinkKind(HBX_LINK_HARDWARE);
    reply = Request(HDRV_Init);
    EXPECT_EQ(HBX_ReplyCode(reply.data()), 40);
}

TEST_F(HbxConfigTest, DescribeAndTheLinkOperationsOnTheTables) {
    auto reply = Request(HDRV_Describe);
    EXPECT_EQ(HOST_GetU16(reply.data()), 64);
    EXPECT_EQ(reply[2], 0x01);
    EXPECT_EQ(reply[3], 0x12);
    EXPECT_EQ(reply[4], 0x26);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.data() + 5)), "VORDEX Interface");

    EXPECT_EQ(HBX_AcquireLink(), 1); // no active table
    Lines({"USB"});
    EXPECT_EQ(HBX_AcquireLink(), 0); // no lock slot
    static int lockTimeout = 0;
    HBX_TableObject(HBX_TABLE_USB)->Lock = [](int ms) {
        lockTimeout = ms;
        return 2;
    };
    EXPECT_EQ(HBX_AcquireLink(), 2);
    EXPECT_EQ(lockTimeout, 40000);
    EXPECT_EQ(HBX_ListDevices(3, nullptr, 0, nullptr), -2);
    EXPECT_EQ(HBX_ListDevices(2, nullptr, 0, nullptr), -3);
    HBX_SetLinkKind(HBX_LINK_HARDWARE);
    HBX_Disconnect();
    EXPECT_FALSE(HBX_HardwarePresent());
}

// The box time base against a host clock the test moves.
class HbxTimebaseTest : public QvxClockTest {
protected:
    // Sets the host clock to t µs since the test's start.
    static void At(std::int64_t t) { SetUs(static_cast<std::uint64_t>(t)); }
};

TEST_F(HbxTimebaseTest, MeasurementsCorrelateDriftAndSlew) {
    EXPECT_EQ(HBX_DeviceTimeNow(), 0);
    HBX_TimebaseUpdate(1000000, 0, 10);
    At(250);
    EXPECT_EQ(HBX_DeviceTimeNow(), (1000000 + 250) * 12800LL);
    // Less than 5 s later: no change.
    HBX_TimebaseUpdate(5000000, 4999999, 10);
    EXPECT_EQ(HBX_TimebaseState().deviceRef, 1000000);
    // A box clock 200 ppm fast.
    HBX_TimebaseUpdate(1000000 + 10000000 + 2000, 10000000, 10);
    EXPECT_NEAR(HBX_TimebaseState().driftFactor, 0.0002, 1e-12);
    EXPECT_EQ(HBX_TimebaseState().slewWindow, 1000000); // predicted 2000 µs late

    // An update 500 µs off the prediction: the mapped time starts at the prediction and meets the
    // drift line one second later.
    HBX_TimebaseReset();
    HBX_TimebaseUpdate(0 + 1, 0, 0);
    HBX_TimebaseUpdate(1 + 10000000 + 2000, 10000000, 0); // drift 0.0002
    const std::int64_t d = 1 + 20000000 + 4000 + 500;
    HBX_TimebaseUpdate(d, 20000000, 0);
    const std::int64_t predicted = HBX_TimebaseState().slewBase;
    EXPECT_EQ(predicted, d - 500);
    At(20000000);
    EXPECT_EQ(HBX_DeviceTimeNow(), predicted * 12800);
    At(21000000);
    EXPECT_NEAR(static_cast<double>(HBX_DeviceTimeNow()) / 12800.0,
                static_cast<double>(d) + 1000000.0 * (1.0 + HBX_TimebaseState().driftFactor), 1.0);

    // An error of exactly 1 µs sets no slew window.
    HBX_TimebaseReset();
    HBX_TimebaseUpdate(100, 0, 0);
    HBX_TimebaseUpdate(100 + 10000000 - 1, 10000000, 0);
    EXPECT_EQ(HBX_TimebaseState().slewWindow, 0);
}

TEST_F(HbxTimebaseTest, ARunawayBoxClockRestartsTheCorrelationWithAWarning) {
    HBX_TimebaseUpdate(1000, 0, 0);
    HBX_TimebaseUpdate(1000 + 12000000, 10000000, 7); // 20 % fast
    EXPECT_EQ(HBX_TimebaseState().driftFactor, 0.0);
    EXPECT_EQ(HBX_TimebaseState().deviceRef, 1000 + 12000000);
    EXPECT_TRUE(HBX_TimebaseState().valid);
    auto lines = QVX_AreaLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Warning: timebase correlation fail (factor = 0.200000)");
    EXPECT_EQ(lines.back(), "         host time: 10001000 usec, device time: 12001000 usec, delta time: "
                            "-2000000 usec, latency 7 usec");
}

TEST_F(HbxTimebaseTest, DiagnosticSwitchLogsEachUpdate) {
    EXPECT_EQ(HBX_TimebaseDiagSwitch(0x31, 0, 0, 0), 0x31);
    EXPECT_EQ(HBX_TimebaseDiagSwitch(0x30, 0, 0, 0), 0);
    QvxLogCapture log;
    HBX_TimebaseUpdate(1000, 0, 0);
    HBX_TimebaseUpdate(1000 + 10000000, 10000000, 3);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back(),
              "delta(host-device): 0 usec, delta(corrected): 0 usec, factor1: 0.0000000000, "
              "factor2: 0.0000000000, at 0, latency: 3 usec");
    HBX_TimebaseDiagSwitch(0, 0, 0, 0);
    const std::size_t before = log.Lines().size();
    HBX_TimebaseUpdate(1000 + 20000000, 20000000, 3);
    EXPECT_EQ(log.Lines().size(), before);
}

} // namespace
