// The debugger start against a scripted debug module: the module-bus scan with the HBX device
// name, the isolation adapter and the cable checks, the cable heads, the driver's version record,
// and the state-text helpers.
#include "emu/core/start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/debughardware.h"
#include "emu/hbx/config.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/file/prefs.h"
#include "host/version/version.h"
#include "sr/packagetree.h"
#include "testing/fixture.h"
#include "testing/logcapture.h"
#include "testing/scriptedlink.h"

namespace {

void UseDevice(const char *name) {
    std::uint8_t reply[1100] = {};
    HBX_ParseConfigLine((std::string("USE=") + name).c_str(), reply);
    ASSERT_EQ(reply[0] | reply[1] << 8, 0) << name;
}

// The parser of the HBX section refuses malformed device names before the scan sees them; the
// scan checks again for names that reach it another way.
void ForceDevice(const char *name) {
    const_cast<HbxConfig &>(HBX_Config()).useDevice = name;
}

void SetDevices(const std::vector<std::uint8_t> &kinds) {
    EMU_SetModuleBusDevices(kinds.data(), static_cast<int>(kinds.size()));
}

class ModuleScanTest : public QvxTest {};

// Applies the HBX device name: names starting '!' bypass the section's parser.
void ApplyUse(const std::string &use) {
    if (!use.empty() && use[0] == '!')
        ForceDevice(use.c_str() + 1);
    else if (!use.empty())
        UseDevice(use.c_str());
}

TEST_F(ModuleScanTest, DeviceListsAndNamesGiveTheRoles) {
    struct Case {
        std::vector<std::uint8_t> kinds;
        const char *use;
        std::uint32_t mask;
        int controller, busController, moduleKind, generation, firstTrace, tracePosition, traceNumber;
    } cases[] = {
        // The third of three debug modules and every position no debug module takes.
        {{32, 16, 37, 1, 44}, "D3+", 0x1A, 4, -1, 6, 2, 16, -1, 16},
        {{32, 16, 37, 1, 44}, "D3", 0x10, 4, -1, 6, 2, 0, -1, 16},
        // The second half of a module is no module of its own: D2 is the kind 44 behind it.
        {{34, 33, 44}, "D2", 0x4, 2, -1, 6, 2, 0, -1, 16},
        // A module that brings the module-bus controller outweighs a plain one before it.
        {{32, 37}, "", 0x3, 1, 1, 3, 1, 0, -1, 16},
        {{37, 32}, "", 0x3, 0, 0, 3, 1, 0, -1, 16},
        // A trace module taken by the debug module; one trace-capable position before it.
        {{16, 39, 29}, "", 0x7, 1, -1, 4, 1, 16, 2, 17},
        {{35, 33, 26}, "", 0x7, 0, 0, 1, 0, 0, 2, 16},
        {{}, "", EMU_SCAN_NO_DEVICE, -1, -1, 0, 0, 0, -1, 16},
    };
    for (const Case &c : cases) {
        QVX_TestResetAll();
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " use " << c.use);
        ApplyUse(c.use);
        SetDevices(c.kinds);
        ASSERT_TRUE(EMU_EvaluateModuleScan()) << EMU_ModuleScanError();
        const EmuModuleScan &scan = EMU_ModuleScan();
        EXPECT_EQ(scan.deviceMask, c.mask);
        EXPECT_EQ(EMU_ModuleScanDeviceMask(), c.mask);
        EXPECT_EQ(scan.controllerPosition, c.controller);
        EXPECT_EQ(scan.busControllerPosition, c.busController);
        EXPECT_EQ(EMU_ModuleBusControllerFound(), c.busController >= 0);
        EXPECT_EQ(scan.moduleKind, c.moduleKind);
        EXPECT_EQ(scan.generation, c.generation);
        EXPECT_EQ(EMU_FirstTraceDevice(), c.firstTrace);
        EXPECT_EQ(scan.tracePosition, c.tracePosition);
        EXPECT_EQ(scan.tracePositionNumber, c.traceNumber);
    }
}

TEST_F(ModuleScanTest, BadListsAndNamesEndTheStart) {
    struct Case {
        std::vector<std::uint8_t> kinds;
        const char *use;
        const char *error;
    } cases[] = {
        {{32, 16, 37, 1, 44}, "D4", "VORDEX configuration wrong (no such device)"},
        {{32, 16}, "!X1", "VORDEX configuration wrong"},
        {{32, 16}, "!D0", "VORDEX configuration wrong (syntax)"},
        {{32, 16}, "!D1-", "VORDEX configuration wrong (syntax)"},
        {{32, 99, 16}, "", "VORDEX device scan failed (Unknown device).\n 20 0f 10 ff ff ff ff ff"},
        {{32, 1, 1, 1, 1, 1, 1, 1, 1},
         "",
         "VORDEX device scan failed (Too many devices detected).\n 20 01 01 01 01 01 01 01"},
        {{32, 20}, "", "DADODORAD module not supported by this software, contact technical support"},
    };
    for (const Case &c : cases) {
        QVX_TestResetAll();
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " use " << c.use);
        ApplyUse(c.use);
        SetDevices(c.kinds);
        EXPECT_FALSE(EMU_EvaluateModuleScan());
        EXPECT_STREQ(EMU_ModuleScanError(), c.error);
    }
}

TEST_F(ModuleScanTest, ScanMarksSlowLinksTraceClockAndEmulationMemory) {
    SetDevices({35, 33, 29, 170});
    ASSERT_TRUE(EMU_EvaluateModuleScan());
    EXPECT_TRUE(EMU_LinkServices().slowLink);
    EXPECT_TRUE(EMU_ModuleScan().pipelinedChannel);
    EXPECT_TRUE(EMU_ModuleScan().externalTraceClock);
    EXPECT_TRUE(EMU_ModuleScan().emulationMemory);
    EXPECT_EQ(EMU_DebugHardwareSeam().vordex[0], 35);

    // The system option keeps the internal trace clock.
    QVX_TestResetAll();
    SYS_ConfigSeam().externalTraceClockOption = true;
    SetDevices({44, 29});
    ASSERT_TRUE(EMU_EvaluateModuleScan());
    EXPECT_FALSE(EMU_ModuleScan().externalTraceClock);
    EXPECT_FALSE(EMU_LinkServices().slowLink);
    EXPECT_EQ(EMU_ModuleAddress(0), 0xFFFF7FFFu);
    EXPECT_EQ(EMU_ModuleAddress(3), 0xFFFF7FFFu >> 3);
}

TEST_F(ModuleScanTest, CheckCutsTheListAfterEightPositions) {
    std::uint8_t list[EMU_SCAN_LIST_BYTES];
    std::memset(list, EMU_SCAN_END, sizeof list);
    for (int i = 0; i < 12; ++i)
        list[i] = 60;
    char text[160];
    EXPECT_FALSE(EMU_CheckModuleScan(list, sizeof list, text, sizeof text));
    EXPECT_EQ(list[7], 60);
    for (int i = 8; i < EMU_SCAN_LIST_BYTES; ++i)
        EXPECT_EQ(list[i], EMU_SCAN_END) << i;
    EXPECT_TRUE(EMU_CheckModuleScan(list, sizeof list, text, sizeof text));
}

// ---- The start on a pipelined debug module ----

std::vector<std::uint8_t> HeadReply(std::vector<std::uint32_t> kinds, std::uint32_t revision, bool present) {
    std::vector<std::uint8_t> reply(65, 0);
    for (std::size_t i = 0; i < kinds.size() && i < 7; ++i) {
        std::memcpy(&reply[8 * i], &kinds[i], 4);
        std::memcpy(&reply[8 * i + 4], &revision, 4);
    }
    reply[64] = present ? 1 : 0;
    return reply;
}

constexpr char kAdapterFirmware[] = "Quessel driver revision 0.2.0";

struct Module {
    std::string adapterName;
    bool adapterValid = true;
    EmuCableRecord cable;
    bool hasCable = false;
    std::vector<std::uint8_t> headReply = HeadReply({12}, 0, true); // code 123
    std::string firmware = kAdapterFirmware;
    std::uint8_t memoryA0000[3] = {0, 0, 0};
    QvxVersionRecord driver = QVXVER_Version;
    bool bootFails = false;
};
Module g_module;

int Respond(EmuMessage *message, int) {
    message->bytes[EMU_MSG_STATUS] = 1;
    int length = 0;
    std::uint8_t *payload = message->Payload();
    switch (message->Code()) {
    case 125:
        if (message->GetU16(16) == 1 && message->GetU16(18) == 256) {
            payload[0] = 37;
            std::snprintf(reinterpret_cast<char *>(payload + 1), 252, "%s", g_module.firmware.c_str());
            length = 253;
        }
        break;
    case 123:
        length = static_cast<int>(g_module.headReply.size());
        if (length > 0)
            std::memcpy(payload, g_module.headReply.data(), g_module.headReply.size());
        break;
    case 69: {
        CPackageTreeWriter writer(payload, EMU_MSG_PAYLOAD_MAX);
        writer.BeginPackage(writer.Current(), 19, 700);
        writer.WriteUInt32(writer.Current(), 0x8000000E);
        writer.WriteBytes(writer.Current(), &g_module.driver, sizeof g_module.driver, false);
        length = static_cast<int>(writer.Finish());
        break;
    }
    default:
        break;
    }
    message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
    return EMU_MSG_HEADER + length;
}

class StartTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        Prepare();
    }
    // Everything reset, a pipelined debug module of generation 1 behind the scripted link.
    void Prepare() {
        QVX_TestResetAll();
        g_module = Module{};
        link_ = &ScriptedLink::Install();
        link_->responder = Respond;
        EmuLinkServices services;
        services.linkKind = [] { return 1; };
        services.sendControllerMessage = ScriptedLink::Transport;
        services.sendCoreMessage = ScriptedLink::Transport;
        EMU_SetLinkServices(services);
        char text[64];
        ASSERT_TRUE(EMU_AcceptConnectionMode(6, "ICD", "", text, sizeof text));
        EmuStartServices &start = EMU_StartServices();
        start.readAdapterIdentity = [](EmuAdapterIdentity *identity) {
            if (g_module.adapterName.empty())
                return false;
            identity->name = g_module.adapterName;
            identity->serial = 4711;
            identity->contentsValid = g_module.adapterValid;
            return true;
        };
        start.readCableRecord = [](EmuCableRecord *record) {
            *record = g_module.cable;
            return g_module.hasCable;
        };
        start.readCableMemory = [](std::uint32_t address, std::uint8_t *buffer, int length) {
            if (address != 0xA0000 || length != 3)
                return 255;
            std::memcpy(buffer, g_module.memoryA0000, 3);
            return 1;
        };
        start.bootDebugModule = [] { return !g_module.bootFails; };
        EMU_DebugHardwareSeam().cpuFamily = "NIOS2";
        SetDevices({37});
        ASSERT_TRUE(EMU_EvaluateModuleScan());
    }
    void Cable(std::uint16_t type, std::uint8_t revision = 0,
               const EmuCableDescription *description = nullptr) {
        g_module.hasCable = true;
        g_module.cable.type = type;
        g_module.cable.revision = revision;
        g_module.cable.description = description;
    }
    std::vector<ScriptedRequest> RequestsOf(int code) const {
        std::vector<ScriptedRequest> found;
        for (const ScriptedRequest &r : link_->requests)
            if (r.Code() == code)
                found.push_back(r);
        return found;
    }
    ScriptedLink *link_ = nullptr;
};

const EmuCableDescription kKnownCable{"Tolvane", 0xFFFF, 0, nullptr};

TEST_F(StartTest, IsolationAdapterAndCableCombinations) {
    const char *refused = "Unsupported combination of isolation adapter and debug cable";
    struct Case {
        const char *adapter;
        std::uint16_t cable;
        std::uint8_t revision;
        const char *firmware;
        std::string message; // "" accepted
        std::uint16_t kind;
        bool passive;
    } cases[] = {
        {"Quessel", 220, 0, kAdapterFirmware, refused, EMU_ADAPTER_QUESSEL, false},
        {"Quessel", 12345, 0, kAdapterFirmware,
         std::string(refused) + "; contact Arnholm support for details", EMU_ADAPTER_QUESSEL, false},
        {"Quessel", 16725, 0, kAdapterFirmware, "", EMU_ADAPTER_QUESSEL, false},
        {"Quessel", 16725, 7, "Quessel driver revision 0.1.0",
         "Galvanic isolation adapter firmware is too old for this cable. Please contact Arnholm support.",
         EMU_ADAPTER_QUESSEL, true},
        {"Quessel", 16725, 6, "Quessel driver revision 0.1.0", "", EMU_ADAPTER_QUESSEL, false},
        {"Quessar", 16725, 0, kAdapterFirmware, refused, EMU_ADAPTER_QUESSAR, false},
        {"Quessar", 16760, 0, kAdapterFirmware, "", EMU_ADAPTER_QUESSAR, false},
        // An adapter of another maker is only warned about.
        {"Acme", 220, 0, kAdapterFirmware, "", EMU_ADAPTER_UNKNOWN, false},
    };
    for (const Case &c : cases) {
        Prepare();
        SCOPED_TRACE(testing::Message()
                     << c.adapter << " cable " << c.cable << " revision " << int(c.revision));
        g_module.adapterName = c.adapter;
        g_module.firmware = c.firmware;
        Cable(c.cable, c.revision, &kKnownCable);
        EXPECT_TRUE(EMU_StartDebugger(1));
        EXPECT_EQ(EMU_StartState().adapterKind, c.kind);
        EXPECT_EQ(EMU_StartState().adapterIdentification, std::string(c.adapter) + "_4711");
        EXPECT_EQ(EMU_GuardActive(), !c.message.empty());
        if (!c.message.empty())
            EXPECT_TRUE(QVX_AreaHas(c.message)) << c.message;
        else
            EXPECT_FALSE(QVX_AreaHas(refused));
        EXPECT_EQ(EMU_InterfaceFlags() == EMU_IF_PASSIVE, c.passive);
        EXPECT_EQ(
            QVX_AreaHas("Detected unknown Debug Cable Adapter, detecting the Debug Cable will likely fail"),
            c.kind == EMU_ADAPTER_UNKNOWN);
    }
}

TEST_F(StartTest, KnownAdapterReadsResetsAndStartsTheExtensionController) {
    g_module.adapterName = "Quessel";
    Cable(16725, 0, &kKnownCable);
    ASSERT_TRUE(EMU_StartDebugger(1));
    const std::vector<ScriptedRequest> requests = RequestsOf(125);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].totalLength, 399);
    EXPECT_EQ(requests[0].header[7], 28);
    EXPECT_EQ(requests[0].header[16] | requests[0].header[17] << 8, 1);
    EXPECT_EQ(requests[0].header[18] | requests[0].header[19] << 8, 256);
    EXPECT_EQ(requests[0].payload[0], 4);
    EXPECT_EQ(requests[1].totalLength, 146);
    EXPECT_EQ(requests[1].header[16], 2);
    EXPECT_EQ(requests[1].payload[0] | requests[1].payload[1] << 8, 0xFF02);
    EXPECT_EQ(requests[2].SubCode(), 1);
    EXPECT_EQ(requests[2].totalLength, 144);
    EXPECT_EQ(requests[2].header[16], 1);
    EXPECT_EQ(EMU_StartState().adapterFirmware, kAdapterFirmware);
    EXPECT_EQ(SYS_ConfigSeam().isolationFirmware, kAdapterFirmware);
    EXPECT_EQ(SYS_ConfigSeam().isolationPcb, "Quessel_4711");

    // The adapter unplugged before a RESet: nothing of it is left.
    g_module.adapterName.clear();
    ASSERT_TRUE(EMU_StartDebugger(1));
    EXPECT_EQ(EMU_StartState().adapterKind, EMU_ADAPTER_NONE);
    EXPECT_EQ(SYS_ConfigSeam().isolationPcb, "");
    EXPECT_EQ(SYS_ConfigSeam().isolationFirmware, "");

    // A module another instance brought up keeps its extension; a failed version read is a warning.
    Prepare();
    g_module.adapterName = "Quessel";
    g_module.adapterValid = false;
    Cable(16725, 0, &kKnownCable);
    EMU_StartServices().moduleNewToInstance = [] { return false; };
    link_->responder = [](EmuMessage *message, int length) {
        const int written = Respond(message, length);
        if (message->Code() == 125)
            message->Payload()[0] = 0;
        return written;
    };
    ASSERT_TRUE(EMU_StartDebugger(1));
    EXPECT_EQ(RequestsOf(125).size(), 2u);
    EXPECT_TRUE(QVX_AreaHas("Failed to read Debug Cable Extension controller version"));
    EXPECT_TRUE(QVX_AreaHas("Unexpected EEPROM contents on Debug Cable Adapter"));
    EXPECT_EQ(EMU_StartState().adapterFirmware, "");
    EXPECT_FALSE(EMU_GuardActive());
}

TEST_F(StartTest, AdapterOnAFirstGenerationModuleDisablesTheDebugger) {
    SetDevices({32});
    ASSERT_TRUE(EMU_EvaluateModuleScan());
    EMU_DebugHardwareSeam().interfaceName = "Velmor Classic";
    g_module.adapterName = "Quessel";
    Cable(220, 0, &kKnownCable);
    EXPECT_TRUE(EMU_StartDebugger(1));
    EXPECT_TRUE(EMU_GuardActive());
    EXPECT_TRUE(QVX_AreaHas("Galvanic Isolation Adapter can't be used with a \"Velmor Classic\""));
    EXPECT_TRUE(QVX_AreaHas("  You require a Velmor with USB 2, USB 3 or Ethernet."));
    EXPECT_TRUE(QVX_AreaHas(
        "  Your debug cable might work on this debug module without the Galvanic Isolation Adapter."));
    // The adapter was not taken as an isolation adapter: no combination message on top.
    EXPECT_FALSE(QVX_AreaHas("Unsupported combination"));
    EXPECT_TRUE(RequestsOf(125).empty());
}

TEST_F(StartTest, CableThatDoesNotFitTheModuleLeavesNoDebugDriver) {
    const std::string version = VER_VersionText(&QVXVER_Version);
    static const EmuCableDescription variantsZeroOnly{"Tolvane", 0x1, 0, nullptr};
    static const EmuCableDescription laterModules{"Tolvane", 0xFFFF, 2, nullptr};
    static const EmuCableDescription otherCpus{"Tolvane", 0xFFFF, 0, "ARM,PPC"};
    static const EmuCableDescription thisCpu{"Tolvane", 0xFFFF, 0, "arm,nios2"};
    struct Case {
        std::vector<std::uint8_t> devices;
        const EmuCableDescription *description;
        std::uint8_t variant;
        std::string message; // "" accepted
    } cases[] = {
        {{37}, nullptr, 0, "Plugged debug cable is not known by this version of QUORVEX (" + version + ")."},
        {{41}, nullptr, 0, "Plugged Pirrik is not known by this version of QUORVEX (" + version + ")."},
        {{43}, nullptr, 0, "Plugged Brennic device is not known"},
        {{37},
         &variantsZeroOnly,
         3,
         "Plugged variant of \"Tolvane\" (0x3) is not known by this version of QUORVEX (" + version +
             "). Please update QUORVEX."},
        {{37}, &variantsZeroOnly, 0, ""},
        {{37},
         &laterModules,
         0,
         "The used debug hardware is not suitable for this version of QUORVEX or the used CPU architecture"},
        {{44}, &laterModules, 0, ""},
        {{37}, &otherCpus, 0, "Plugged \"Tolvane\" is not suitable for CPU architecture \"NIOS2\""},
        {{37}, &thisCpu, 0, ""},
    };
    for (const Case &c : cases) {
        Prepare();
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        SetDevices(c.devices);
        ASSERT_TRUE(EMU_EvaluateModuleScan());
        Cable(0x1234, 0, c.description);
        g_module.cable.variant = c.variant;
        EXPECT_TRUE(EMU_StartDebugger(1));
        EXPECT_EQ(EMU_CableSupported(), c.message.empty());
        EXPECT_EQ(EMU_GuardActive(), !c.message.empty());
        if (!c.message.empty()) {
            EXPECT_TRUE(QVX_AreaHas(c.message));
            EXPECT_TRUE(QVX_AreaHas("(No debug driver has been loaded)"));
            EXPECT_EQ(EMU_InterfaceFlags(), EMU_IF_PASSIVE);
        }
    }
}

TEST_F(StartTest, CableHeadsDecideWhetherTheDebuggerStaysEnabled) {
    struct Case {
        std::uint16_t cable;
        std::vector<std::uint8_t> reply;
        const char *message; // "" none
        bool enabled;
    } cases[] = {
        {43, HeadReply({7, 35}, 2, true), "Warning: This Brennic still has a pre-production daughter card",
         true},
        {43, HeadReply({36}, 9, true), "", true},
        {43, HeadReply({255, 255}, 0, true), "Unknown daughter card at Brennic device. Please update QUORVEX",
         false},
        {43, HeadReply({12}, 0, true), "Please, plug Brennic daughter card & restart", false},
        {43, HeadReply({}, 0, true), "Please, plug Brennic daughter card & restart", false},
        {216, HeadReply({}, 0, true), "No tolvane cable found for debugging. Please plug one & restart.",
         false},
        {216, HeadReply({0, 12, 255}, 0, true), "Unknown tolvane cable detected. Please update QUORVEX",
         false},
        {216, HeadReply({0, 12}, 0, true), "", true},
        {209, HeadReply({255}, 0, true), "", true},
        {216, HeadReply({12}, 0, false), "", false},
        {216, std::vector<std::uint8_t>(64, 0),
         "Failed to read IDs of debug tolvane cables. Please update QUORVEX", false},
        // Types without heads send nothing.
        {41, {}, "", true},
    };
    for (const Case &c : cases) {
        Prepare();
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " cable " << c.cable);
        Cable(c.cable, 0, &kKnownCable);
        g_module.headReply = c.reply;
        EXPECT_TRUE(EMU_StartDebugger(1));
        EXPECT_EQ(RequestsOf(123).size(), c.reply.empty() ? 0u : 1u);
        EXPECT_EQ(!EMU_GuardActive(), c.enabled);
        if (c.message[0])
            EXPECT_TRUE(QVX_AreaHas(c.message));
    }

    // Blank identification bytes at the heads' address, or the system option, keep the debugger.
    for (int allowed = 0; allowed < 2; ++allowed) {
        Prepare();
        Cable(216, 0, &kKnownCable);
        g_module.headReply = HeadReply({}, 0, true);
        if (allowed)
            SYS_ConfigSeam().allowUnidentifiedCableHeads = true;
        else
            std::memset(g_module.memoryA0000, 0xFF, 3);
        EXPECT_TRUE(EMU_StartDebugger(1));
        EXPECT_FALSE(EMU_GuardActive()) << allowed;
    }
}

TEST_F(StartTest, FailedBootFailsTheStartAndBackEndsWithoutHardwareSkipTheModule) {
    g_module.bootFails = true;
    EXPECT_FALSE(EMU_StartDebugger(1));

    // The transport without hardware: no adapter, no cable, no version exchange.
    Prepare();
    char text[64];
    ASSERT_TRUE(EMU_AcceptConnectionMode(10, "VIEWER", "", text, sizeof text));
    g_module.adapterName = "Quessel";
    Cable(220, 0, &kKnownCable);
    EXPECT_TRUE(EMU_StartDebugger(1));
    EXPECT_FALSE(EMU_GuardActive());
    EXPECT_TRUE(link_->requests.empty());
    EXPECT_EQ(EMU_StartState().adapterKind, EMU_ADAPTER_NONE);
    EXPECT_EQ(EMU_StartState().transferLimit, 0u);
    EXPECT_FALSE(EMU_RefreshThreadEnabled());
    // Shown as a start step on the status line, not added to the message area.
    EXPECT_FALSE(QVX_AreaHas("Starting up debugger..."));

    // A host-side back end takes memory transfers of at most 4,096 bytes.
    Prepare();
    ASSERT_TRUE(EMU_AcceptConnectionMode(22, "GDB", "localhost:2331", text, sizeof text));
    EXPECT_TRUE(EMU_StartDebugger(1));
    EXPECT_EQ(EMU_StartState().transferLimit, 4096u);
}

TEST_F(StartTest, DriverVersionIsReadAndMatchedAtTheStart) {
    Cable(41, 0, &kKnownCable);
    ASSERT_TRUE(EMU_StartDebugger(1));
    const std::vector<ScriptedRequest> requests = RequestsOf(69);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header[7], 16);
    // The request tree: package 3 holding the record's selector.
    PackageTreeReader reader;
    PackageTreeReaderLevel *top = PackageTreeReader_Init(
        &reader, requests[0].payload.data(), static_cast<std::uint32_t>(requests[0].payload.size()));
    ASSERT_EQ(top->id, 3u);
    EXPECT_EQ(PackageTreeReader_ReadUInt32(top), 0x8000000Eu);
    EXPECT_EQ(EMU_DriverVersionRecord().LastChangedRev, QVXVER_Version.LastChangedRev);
    EXPECT_STREQ(EMU_DriverVersionRecord().Project, QVXVER_Version.Project);
    EXPECT_EQ(EMU_TargetStatus().code, 1);
    EXPECT_TRUE(EMU_RefreshThreadEnabled());

    struct Case {
        const char *what;
        std::function<int(EmuMessage *, int)> responder;
        const char *logLine;
    } cases[] = {
        {"no record in the reply",
         [](EmuMessage *m, int n) {
             const int written = Respond(m, n);
             if (m->Code() == 69)
                 m->Payload()[0] = 18; // another package id
             return written;
         },
         "Internal error (EMU_VerifyPackageTreeVersion, 10)"},
        {"refused",
         [](EmuMessage *m, int n) {
             const int written = Respond(m, n);
             if (m->Code() == 69)
                 m->bytes[EMU_MSG_STATUS] = 31;
             return written;
         },
         "Internal error (EMU_VerifyPackageTreeVersion, 31)"},
        {"no version record",
         [](EmuMessage *m, int n) {
             g_module.driver.marker[1] = 'X';
             return Respond(m, n);
         },
         "Internal error (EMU_VerifyPackageTreeVersion, 10)"},
        {"record cut short",
         [](EmuMessage *m, int n) {
             Respond(m, n);
             if (m->Code() == 69)
                 m->SetU16(EMU_MSG_REPLYLEN, 100);
             return EMU_MSG_HEADER + m->ReplyLength();
         },
         "Internal error (EMU_VerifyPackageTreeVersion, 10)"},
    };
    for (const Case &c : cases) {
        Prepare();
        SCOPED_TRACE(c.what);
        QvxLogCapture log;
        Cable(41, 0, &kKnownCable);
        link_->responder = c.responder;
        EXPECT_TRUE(EMU_StartDebugger(1));
        EXPECT_TRUE(log.Has(c.logLine));
        EXPECT_EQ(EMU_TargetStatus().code, 102);
    }

    Prepare();
    Cable(41, 0, &kKnownCable);
    g_module.driver.EmuMciAPI ^= 1;
    ASSERT_TRUE(EMU_StartDebugger(1));
    EXPECT_EQ(EMU_TargetStatus().code, 102);
}

TEST_F(StartTest, SharedLinkUsesThePipelinedFlagsDuringTheStart) {
    static std::uint32_t flagsAtCpuSettings;
    struct Case {
        std::vector<std::uint8_t> devices;
        int design;
        std::uint32_t during; // the flags the CPU settings see
        const char *message;
        bool supportLine;
    } cases[] = {
        {{37}, 113, EMU_IF_PIPELINED | EMU_IF_MODULE_GEN1, "", false},
        {{37}, 7, EMU_IF_PIPELINED, "", false},
        {{37, 170}, 101, EMU_IF_PIPELINED | EMU_IF_MODULE_GEN1 | EMU_IF_EMULATION_MEMORY, "", false},
        {{35, 33}, 0, EMU_IF_PIPELINED, "", false},
        {{44}, 0, EMU_IF_PASSIVE, "Passive DEBUG interface not supported by this software.", true},
        {{}, 0, EMU_IF_PASSIVE, "Passive DEBUG interface not supported by this software.", false},
    };
    for (const Case &c : cases) {
        Prepare();
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EmuLinkServices link = EMU_LinkServices();
        link.linkKind = [] { return 2; };
        EMU_SetLinkServices(link);
        SetDevices(c.devices);
        ASSERT_TRUE(EMU_EvaluateModuleScan());
        Cable(41, 0, &kKnownCable);
        static int design;
        design = c.design;
        EMU_StartServices().queryDesign = [] { return design; };
        SYS_ConfigSeam().initCpuSettings = [](int) { flagsAtCpuSettings = EMU_InterfaceFlags(); };
        flagsAtCpuSettings = 0;
        EXPECT_TRUE(EMU_StartDebugger(1));
        EXPECT_EQ(flagsAtCpuSettings, c.during);
        EXPECT_EQ(EMU_GuardActive(), c.message[0] != 0);
        if (c.message[0]) {
            EXPECT_TRUE(QVX_AreaHas(c.message));
            EXPECT_EQ(QVX_AreaHas("  Please contact Arnholm support for details."), c.supportLine);
        } else {
            // The connection mode's own flags come back once the module is up.
            EXPECT_EQ(EMU_InterfaceFlags(), EMU_InterfaceFlagsOfMode(6, EMU_ModuleScan().emulationMemory));
        }
    }
}

TEST_F(StartTest, EmulationMemoryWithoutCableAndTheChecksASelfTestSkips) {
    SetDevices({37, 170});
    ASSERT_TRUE(EMU_EvaluateModuleScan());
    EXPECT_TRUE(EMU_StartDebugger(1));
    EXPECT_EQ(EMU_InterfaceFlags(), EMU_IF_EMULATION_MEMORY | EMU_IF_EMULATION_ONLY);
    EXPECT_FALSE(EMU_GuardActive());

    static int termination, upgrade;
    for (int flags : {1, 2}) {
        Prepare();
        Cable(41, 0, &kKnownCable);
        termination = upgrade = 0;
        EMU_StartServices().checkCableTermination = [] { ++termination; };
        EMU_StartServices().checkPendingUpgrade = [] { ++upgrade; };
        EXPECT_TRUE(EMU_StartDebugger(flags));
        EXPECT_EQ(termination, flags == 1 ? 1 : 0);
        EXPECT_EQ(upgrade, flags == 1 ? 1 : 0);
    }

    // With the fast-response setting the Refresh thread stays off.
    Prepare();
    Cable(41, 0, &kKnownCable);
    EMU_StartServices().fastResponse = [] { return true; };
    EXPECT_TRUE(EMU_StartDebugger(1));
    EXPECT_FALSE(EMU_RefreshThreadEnabled());
}

TEST_F(StartTest, ControllerRequestsTakeTheChannelOfTheBackEnd) {
    static std::vector<char> channels;
    struct Case {
        std::uint32_t flags;
        int linkKind;
        std::vector<std::uint8_t> devices;
        char channel; // 'C' controller, 'K' core messages, 0 nothing sent (status 255)
    } cases[] = {
        {EMU_IF_PASSIVE, 1, {}, 'C'},
        {EMU_IF_EMULATION_ONLY, 1, {}, 'K'},
        {0, 1, {}, 0},
        {0, 2, {37}, 'C'},
        {0, 2, {32}, 0},
        {0, 2, {170}, 'K'},
        {EMU_IF_PIPELINED, 1, {}, 'C'},
    };
    for (const Case &c : cases) {
        Prepare();
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        channels.clear();
        static int linkKind;
        linkKind = c.linkKind;
        EmuLinkServices link;
        link.linkKind = [] { return linkKind; };
        link.sendControllerMessage = [](EmuMessage *m, int n) {
            channels.push_back('C');
            return ScriptedLink::Transport(m, n);
        };
        link.sendCoreMessage = [](EmuMessage *m, int n) {
            channels.push_back('K');
            return ScriptedLink::Transport(m, n);
        };
        EMU_SetLinkServices(link);
        SetDevices(c.devices);
        ASSERT_TRUE(EMU_EvaluateModuleScan());
        EMU_SetInterfaceMode(c.flags);
        const int expected = c.channel ? 1 : 255;
        EXPECT_EQ(EMU_ResetCableExtension(), expected);
        EXPECT_EQ(EMU_TargetStatus().code, expected);
        ASSERT_EQ(channels.size(), c.channel ? 1u : 0u);
        if (c.channel) {
            EXPECT_EQ(channels[0], c.channel);
            EXPECT_EQ(link_->requests.back().header[7], 28);
        }
    }

    // On the pipelined channel the request keeps the ring slot it was given.
    Prepare();
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    EMU_MsgCreateRing(6);
    EMU_MsgAdvanceRing();
    ASSERT_TRUE(EMU_MsgPipelined());
    EXPECT_EQ(EMU_ResetCableExtension(), 1);
    EXPECT_EQ(link_->requests.back().header[6] & 0xF, 1);
}

TEST_F(StartTest, CableAndBusShowInTheScriptFunctions) {
    auto print = [](const char *expression) {
        const QvxCommandResult r = QVX_RunCommand(std::string("PRINT ") + expression);
        std::string text = r.lines.empty() ? r.error : r.lines.back();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    };
    SetDevices({37, 16});
    ASSERT_TRUE(EMU_EvaluateModuleScan());
    Cable(220, 3, &kKnownCable);
    ASSERT_TRUE(EMU_StartDebugger(1));
    EXPECT_EQ(print("hardware.KASPEL()"), "TRUE");
    EXPECT_EQ(print("VERSION.CABLE()"), "3");
    EXPECT_EQ(print("ID.VORDEXDEVICE(1)"), "0x10");
    EXPECT_EQ(print("ID.VORDEXDEVICE(2)"), "0xFF");
    EXPECT_EQ(print("ID.VORDEXDEVICE(3)"), "0x0");

    // Unplugged before a RESet.
    g_module.hasCable = false;
    ASSERT_TRUE(EMU_StartDebugger(1));
    EXPECT_EQ(print("hardware.KASPEL()"), "FALSE");
}

TEST_F(StartTest, DriverVersionLinesNameTheDevice) {
    const std::string version = VER_VersionText(&QVXVER_Version);
    for (std::uint8_t device : {37, 41}) {
        Prepare();
        SetDevices({device});
        ASSERT_TRUE(EMU_EvaluateModuleScan());
        Cable(41, 0, &kKnownCable);
        ASSERT_TRUE(EMU_StartDebugger(1));
        EMU_ShowDriverVersions(0);
        EXPECT_TRUE(
            QVX_AreaHas((device == 41 ? "Pirrik" : "Velmor") + std::string(" Debug Driver ") + version));
    }
    // Before a record was read there is nothing to list.
    Prepare();
    EMU_ShowDriverVersions(0);
    EXPECT_FALSE(QVX_AreaHas("Debug Driver"));
}

// ---- Version records ----

QvxVersionRecord Record(char channel, std::uint32_t build, const char *repository, const char *project) {
    QvxVersionRecord record;
    std::memset(&record, 0, sizeof record);
    VER_Init(&record);
    record.ReleaseType = static_cast<std::uint8_t>(channel);
    record.LastChangedRev = build;
    record.EmuMciAPI = 0x80000000u | 14;
    record.ReleaseYear = 2026;
    record.ReleaseMonth = 9;
    record.BuildTime[0] = 2026;
    record.BuildTime[1] = 9;
    record.BuildTime[2] = 1;
    std::snprintf(record.RepoURL, sizeof record.RepoURL, "%s", repository);
    std::snprintf(record.Project, sizeof record.Project, "%s", project);
    return record;
}

class VersionMatchTest : public QvxTest {};

TEST_F(VersionMatchTest, RecordPairsGiveTheirLines) {
    struct Case {
        QvxVersionRecord own, driver;
        const char *file;
        bool relaxed;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {Record('R', 500, "svn://h/repo/a", "qvxmnios"),
         Record('R', 500, "svn://h/repo/a", "fcc"),
         "fcc.qvx",
         false,
         1,
         {}},
        {Record('N', 500, "", "qvxmnios"),
         Record('N', 250, "", "drv"),
         "drv.qvx",
         false,
         102,
         {"Korrinth qvxmnios version 500 does not match with drv.qvx version 250 => FAILED"}},
        {Record('N', 500, "", "qvxmnios"), Record('N', 350, "", "drv"), "drv.qvx", false, 1, {}},
        {Record('R', 500, "", ""),
         Record('S', 500, "", "drv"),
         "drv.qvx",
         false,
         102,
         {"Korrinth qvxm* release type R does not match with drv.qvx release type R,P, or L => FAILED",
          "Korrinth qvxm* release type R does not match with drv.qvx release type S => FAILED"}},
        {Record('R', 500, "", "qvxmnios"), Record('R', 500, "", "drv"), "", false, 1, {}},
        // The repository alone: a firmware file always, another driver unless relaxed.
        {Record('R', 500, "svn://h/repo/a", "qvxmnios"),
         Record('R', 500, "svn://h/repo/b", "fcc"),
         "fcc.qvx",
         true,
         102,
         {"Version of Korrinth (qvxmnios) does not match with fcc.qvx because of different build "
          "repositories",
          "  qvxmnios repo: /repo/a ", "  fcc.qvx  repo: /repo/b "}},
        {Record('R', 500, "svn://h/repo/a", "qvxmnios"),
         Record('R', 500, "svn://h/repo/b", "drv"),
         "drv.qvx",
         false,
         102,
         {"  drv.qvx  repo: /repo/b "}},
        {Record('R', 500, "svn://h/repo/a", "qvxmnios"),
         Record('R', 500, "svn://h/repo/b", "drv"),
         "drv.qvx",
         true,
         1,
         {"  drv.qvx  repo: /repo/b "}},
    };
    QvxVersionRecord abiOwn = Record('R', 500, "", "qvxmnios"), abiDriver = Record('R', 500, "", "drv");
    abiDriver.EmuMciAPI = 0x80000000u | 15;
    for (Case &c : cases) {
        QVX_TestResetAll();
        // The preference store is not part of the reset.
        PREF_Reset();
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        if (c.relaxed)
            PREF_SetBool("Error.RelaxRepositoryMismatch", 0, true);
        QvxLogCapture log;
        EXPECT_EQ(EMU_MatchVersions(&c.own, &c.driver, c.file), c.result);
        for (const std::string &line : c.lines)
            EXPECT_TRUE(log.Has(line)) << line;
        if (c.lines.empty())
            EXPECT_TRUE(log.Lines().empty());
    }
    PREF_Reset();
    QvxLogCapture log;
    EXPECT_EQ(EMU_MatchVersions(&abiOwn, &abiDriver, "drv.qvx"), 102);
    EXPECT_TRUE(log.Has("Korrinth qvxmnios ABI-Vers. 14 does not match with drv.qvx ABI-Vers. 15 => FAILED"));
}

// ---- State texts ----

TEST(StateOptions, CodesBeforeTheTextSetKindAndFlag) {
    struct Case {
        const char *text;
        const char *rest;
        int kind; // -1 untouched
        bool flag;
    } cases[] = {
        {"halted", "halted", -1, false}, {";Fsleep", "sleep", 4, false}, {";I;Pwait", "wait", 6, true},
        {";N;;;x", ";;x", 0, false},     {";;x", ";x", -1, false},       {";O", "", 5, false},
        {";Xy", ";Xy", -1, false},       {";", ";", -1, false},          {";F;Qz", ";Qz", 4, false},
    };
    for (const Case &c : cases) {
        int kind = -1;
        bool flag = false;
        EXPECT_STREQ(EMU_ParseStateOptions(c.text, &kind, &flag), c.rest) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(flag, c.flag) << c.text;
    }
    EXPECT_STREQ(EMU_ParseStateOptions(";Pz", nullptr, nullptr), "z");
}

class CoreStateTextTest : public QvxTest {};

TEST_F(CoreStateTextTest, CopyIsAlwaysTerminated) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(EMU_CopyCoreStateText(out), 0);
    EXPECT_STREQ(out, "");

    // A module text that filled the whole buffer without a terminator.
    EmuCoreState &core = EMU_CurrentCoreState();
    std::memset(core.textBuffer, 'M', sizeof core.textBuffer);
    core.stateText = core.textBuffer;
    EXPECT_EQ(EMU_CopyCoreStateText(out), 31);
    EXPECT_EQ(std::string(out), std::string(31, 'M'));

    core.stateText = "HALTED";
    EXPECT_EQ(EMU_CopyCoreStateText(out), 6);
    EXPECT_STREQ(out, "HALTED");
}

} // namespace
