#include "host/drivertable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "emu/hbx.h"
#include "host/cmdline.h"
#include "host/config.h"
#include "host/os/fs.h"
#include "host/osdriver.h"
#include "host/screenlink.h"
#include "remote/tcf.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the recording driver saw and what it answers.
struct Recorder {
    std::vector<Bytes> requests; // driver view: {length, code, payload}
    Bytes reply;                 // payload to answer with
    std::vector<int> codes;
};
Recorder g_rec;

void RecordingDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    std::size_t length = HOST_GetU16(request);
    g_rec.requests.emplace_back(request, request + 2 + length);
    g_rec.codes.push_back(request[2]);
    // Initialising and stopping succeed; other requests get the prepared payload.
    if (request[2] == HDRV_Init || request[2] == HDRV_Stop)
        HOST_PutU16(reply, 0);
    else
        HOST_SetDriverReply(reply, g_rec.reply.data(), g_rec.reply.size());
}

// Answers initialisation with a text, everything else with an empty reply.
void FailingInitDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    g_rec.codes.push_back(request[2]);
    HOST_PutU16(reply, 0);
    if (request[2] == HDRV_Init)
        HOST_SetDriverReply(reply, "  broken", 8);
    (void)state;
}

Bytes Payload(const std::uint8_t *reply) {
    return Bytes(reply + 2, reply + 2 + HOST_GetU16(reply));
}

Bytes Request(int slot, int code, const Bytes &payload) {
    Bytes request(payload.size() + 4);
    HOST_BuildDriverRequest(request.data(), slot, code, payload.data(), payload.size());
    return request;
}

Bytes Send(int slot, int code, const Bytes &payload = {}) {
    Bytes request = Request(slot, code, payload);
    return Payload(HOST_SendDriverRequest(request.data()));
}

Bytes LineBytes(const std::string &text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

class DriverTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        HOST_ResetConfig();
        HOST_ResetCommandLine();
        HOST_ResetOsDriver();
        HBX_Reset();
        HOST_InstallDriverInterface();
        g_rec = Recorder{};
        if (!dir_.empty())
            fs::remove_all(dir_);
        static int serial = 0;
        std::random_device random;
        dir_ = (fs::temp_directory_path() /
                ("qvx-drivers-" + std::to_string(random()) + "-" + std::to_string(++serial)))
                   .string();
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        HOST_ResetDriverTable();
        HOST_ResetConfig();
    }
    void LoadConfig(const std::string &text) {
        std::string path = dir_ + "/config.qvx";
        std::ofstream(path) << text;
        auto file = COsReadFile::Open(path.c_str());
        ASSERT_EQ(HOST_CreateConfigFile()->Load(file.get()), 0) << HOST_GetConfigFile()->GetMessage();
    }
    // Section selection of a configuration text: the result and the message.
    std::pair<int, std::string> Select(const std::string &text, bool *hbx = nullptr) {
        SetUp();
        LoadConfig(text);
        char message[1044] = "";
        bool seen = false;
        int result = HOST_SelectSectionDrivers(message, sizeof message, &seen);
        if (hbx)
            *hbx = seen;
        return {result, message};
    }
    static std::string Name(int slot) {
        const char *name = HOST_GetDriverSlot(slot)->name;
        return name ? name : "(null)";
    }

    std::string dir_;
};

TEST_F(DriverTableTest, TheDriverSeesLengthCodeAndPayload) {
    *HOST_GetDriverSlot(29) = {RecordingDriver, "test", 0};
    g_rec.reply = {9, 8, 7};
    void (*hook)(const std::uint8_t *) = [](const std::uint8_t *request) {
        g_rec.codes.push_back(request ? 1000 + request[3] : -1);
    };
    HOST_SetDriverLogHook(hook);
    EXPECT_EQ(Send(29, 0x42, {1, 2, 3}), (Bytes{9, 8, 7}));
    ASSERT_EQ(g_rec.requests.size(), 1u);
    EXPECT_EQ(g_rec.requests[0], (Bytes{4, 0, 0x42, 1, 2, 3}));
    EXPECT_EQ(g_rec.codes, (std::vector<int>{1000 + 0x42, 0x42, -1}));
}

TEST_F(DriverTableTest, EmptySlotsAndShortRequestsGetAnEmptyReply) {
    std::uint8_t reply[8] = {0xAA, 0xAA};
    std::uint8_t empty[4] = {2, 0, 29, 0};
    HOST_DispatchDriverRequest(empty, reply);
    EXPECT_EQ(HOST_GetU16(reply), 0);
    std::uint8_t outside[4] = {2, 0, 200, 0};
    reply[0] = 0xAA;
    HOST_DispatchDriverRequest(outside, reply);
    EXPECT_EQ(HOST_GetU16(reply), 0);
    std::uint8_t shortRequest[4] = {1, 0, 0, 0};
    reply[0] = 0xAA;
    HOST_DispatchDriverRequest(shortRequest, reply);
    EXPECT_EQ(HOST_GetU16(reply), 0);
}

TEST_F(DriverTableTest, AReplyIsCutOnlyBeyondTheCapacity) {
    *HOST_GetDriverSlot(29) = {RecordingDriver, "test", 0};
    g_rec.reply = {1, 2, 3, 4, 5};
    const struct {
        std::uint16_t capacity;
        std::uint16_t word;
        Bytes copied;
    } cases[] = {
        {6, 5, {1, 2, 3, 4, 5}}, {5, 5, {1, 2, 3, 4, 5}}, {4, 0xFFFF, {1, 2, 3, 4}}, {0, 0xFFFF, {}}};
    for (const auto &c : cases) {
        Send(29, 7);
        Bytes buffer(2 + 8, 0xEE);
        HOST_PutU16(buffer.data(), c.capacity);
        HOST_GetDriverReply(buffer.data());
        EXPECT_EQ(HOST_GetU16(buffer.data()), c.word) << c.capacity;
        EXPECT_EQ(Bytes(buffer.begin() + 2, buffer.begin() + 2 + c.copied.size()), c.copied);
        EXPECT_EQ(buffer[2 + c.copied.size()], 0xEE) << "wrote past the capacity";
    }
    const std::uint8_t *rest = nullptr;
    int length = 0;
    EXPECT_EQ(HOST_SplitDriverReply(&rest, &length), 1);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Bytes(rest, rest + length), (Bytes{2, 3, 4, 5}));
}

TEST_F(DriverTableTest, FixedSlots) {
    EXPECT_EQ(Send(HDRV_SLOT_BOOT, 0), Bytes{});
    std::uint8_t raw[4];
    HOST_BuildDriverRequest(raw, HDRV_SLOT_TRANSPORT, 5, nullptr, 0);
    const std::uint8_t *reply = HOST_SendDriverRequest(raw);
    EXPECT_EQ(HOST_GetU16(reply), 0);
    EXPECT_EQ(HOST_GetU16(reply + 2), 2); // {length 0, status 2}
    for (int slot : {5, 6, 8})
        EXPECT_EQ(Send(slot, 3), Bytes{}) << slot;
    EXPECT_EQ(Name(0), "operating system");
    EXPECT_EQ(Name(5), "(null)");
    EXPECT_EQ(Name(8), "VORDEX");
}

TEST_F(DriverTableTest, OperatingSystemDriverRequests) {
    const char *words[] = {"/opt/qvx", "--qvx-help", "-s", "run.kph", "x y", ""};
    HOST_ParseCommandLine(6, words);
    EXPECT_EQ(Send(0, HOSREQ_ArgumentList, {1}),
              (Bytes{2, 0, '/', 'o', 'p', 't', '/', 'q', 'v', 'x', 0, 'h', 'e', 'l', 'p', 0}));
    EXPECT_EQ(Send(0, HOSREQ_ArgumentList, {0}),
              (Bytes{3, 0, '/', 'o', 'p', 't', '/', 'q', 'v', 'x', 0, 'x', ' ', 'y', 0, 0}));
    EXPECT_EQ(Send(0, HOSREQ_ArgumentList, {7}), (Bytes{0, 0}));

    HOST_SendHostFlags(HOST_FLAG_SYSTEM_STARTED | HOST_FLAG_MAIN_LOOP);
    auto *flags = reinterpret_cast<HostWord *>(HOST_GetInterfaceTable()->slot[HIF_HostFlags]);
    EXPECT_EQ(*flags, 5u);

    Bytes describe = Send(0, 3);
    ASSERT_EQ(describe.size(), 88u);
    EXPECT_EQ(Bytes(describe.begin(), describe.begin() + 8), (Bytes{1, 0x15, 0x26, 'L', 'i', 'n', 'u', 'x'}));
    EXPECT_EQ(HOST_GetU16(describe.data() + 64), 2);
}

TEST_F(DriverTableTest, OperatingSystemConfigurationLines) {
    const Bytes refused = [] {
        Bytes b(32, 0);
        std::memcpy(b.data() + 2, "syntax error", 12);
        return b;
    }();
    const struct {
        const char *line;
        bool accepted;
    } cases[] = {
        {"NOPIPE", true},        {"NOSELFTEST", true},      {"NOHELPMAIN", true}, {"NOHELPMAIN=1", true},
        {"NOMESSAGE = x", true}, {"SHELL=/bin/bash", true}, {"ID=lab 1", true},   {"TMP = ~~/t", true},
        {"MAGIC=0x40", true},    {"MAGIC=zz", false},       {"MAGIC=12x", false}, {"BOGUS", false},
        {"nopipe", false},       {"SYS=/q", true},
    };
    std::strcpy(HOST_GetDirectories().systemDir, "/sys/");
    for (const auto &c : cases)
        EXPECT_EQ(Send(0, HDRV_ConfigLine, LineBytes(c.line)), c.accepted ? Bytes{} : refused) << c.line;
    const HostDirectories &d = HOST_GetDirectories();
    EXPECT_FALSE(HOST_OsPipeWord());
    EXPECT_TRUE(HOST_OsSelfTestOff());
    EXPECT_STREQ(HOST_OsShell(), "/bin/bash");
    EXPECT_STREQ(d.instanceName, "lab_1");
    EXPECT_STREQ(d.tempDir, "/sys/t/");
    EXPECT_EQ(HOST_OsMagicFlags(), 0x40u);
    EXPECT_STREQ(d.systemDir, "/q/");
    EXPECT_STREQ(d.systemDirSource, "config file");
}

TEST_F(DriverTableTest, LifeCycleMessages) {
    *HOST_GetDriverSlot(28) = {FailingInitDriver, "test", 0};
    *HOST_GetDriverSlot(29) = {FailingInitDriver, nullptr, 0};
    char message[200];
    EXPECT_EQ(HOST_InitDriver(28, message, sizeof message), 2);
    EXPECT_STREQ(message, "FATAL ERROR from test-driver.\nbroken");
    EXPECT_EQ(HOST_InitDriver(29, message, sizeof message), 2);
    EXPECT_STREQ(message, "FATAL ERROR from device-driver.\nbroken");
    EXPECT_EQ(HOST_InitDriver(0, message, sizeof message), 0);

    EXPECT_EQ(HOST_DriverConfigLine(0, "BOGUS", message, sizeof message), -1);
    EXPECT_STREQ(message, "syntax error");
    EXPECT_EQ(HOST_DriverConfigLine(0, "NOPIPE", message, sizeof message), 0);
}

struct SelectCase {
    std::string config;
    int result;
    std::string message;
};

TEST_F(DriverTableTest, SectionSelectionMessages) {
    std::string rcl, printers;
    for (int i = 0; i < 9; ++i)
        rcl += (i % 2 ? "RCL2=\n\n" : "RCL=\n\n");
    for (int i = 0; i < 21; ++i)
        printers += "PRINTER=RAW\n\n";
    const SelectCase cases[] = {
        {"PRINTER=RAW\n\nPRINTER = PCL\n\nPRINTER=\tWINDOWS\n", 0, ""},
        {"MOUSE=anything\nline\n\nBOOT=\n\nLINK=x\n", 0, ""},
        {"OS=\nSHELL=/bin/sh\n\nFILE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n", 0, ""},
        {"TCPSERVER=\n\nGDB=\n\nIC=\n\nIC=\n\nTCF=\n\nSIMULINK=\n\nRCL=NETASSIST\nPORT=1\n", 0, ""},
        {"OS=\n\nFOO=1\nx\n", 2, "Line 3, Illegal configuration section:\nFOO=1"},
        {"printer=RAW\n", 2, "Line 1, Illegal configuration section:\nprinter=RAW"},
        {"PRINTER\n", 2, "Line 1, Illegal configuration section:\nPRINTER"},
        {"TCPSERVER=\n\nTCPSERVER=\n", 2, "Line 3, Only one TCPServer possible"},
        {"GDB=\n\nGDB=\n", 2, "Line 3, Only one GDB server possible"},
        {"PRINTER=NOPE\n", 2, "Line 1, PRINTER=NOPE (no such driver)"},
        {"PRINTER=\n", 2, "Line 1, PRINTER= (no such driver)"},
        {"PRINTER=raw\n", 2, "Line 1, PRINTER=raw (no such driver)"},
        {"SOUND=LOUD\n", 2, "Line 1, SOUND=LOUD (no such driver)"},
        {"HBX=BOGUS\n", 2, "Line 1, \"HBX=BOGUS\"\nIllegal HBX device name."},
        // The name is cut to 63 characters for the lookup; the rest must not make a valid one.
        {"HBX=" + std::string(70, 'S') + "\n", 2,
         "Line 1, \"HBX=" + std::string(70, 'S') + "\"\nIllegal HBX device name."},
        {"HBX=SIM\nWHATEVER\n", 2, "Line 2, HBX driver syntax error: 'WHATEVER'"},
        {"OS=\nSHELL=/bin/sh\nBAD LINE\n", 2, "Line 3, syntax error: 'BAD LINE'"},
        {rcl, 2, "Line 17, No space in Drivertable left for RCL"},
        {printers, 2, "Line 41, Illegal configuration section:\nPRINTER=RAW"},
    };
    for (const SelectCase &c : cases) {
        auto [result, message] = Select(c.config);
        EXPECT_EQ(result, c.result) << c.config;
        EXPECT_EQ(message, c.message) << c.config;
    }
}

TEST_F(DriverTableTest, SectionsFillTheSlotsFromTen) {
    bool hbx = false;
    ASSERT_EQ(
        Select("PRINTER=RAW\n\nRCL=\n\nRCL2=NETASSIST\n\nGDB=\n\nTCF=\n\nHBX=SIMULATOR\nCONNECTIONMODE = "
               "AUTOABORT\nNODE=box\n",
               &hbx)
            .first,
        0);
    EXPECT_TRUE(hbx);
    const struct {
        int slot;
        const char *name;
        HostWord state;
    } expected[] = {{10, "printer", 0}, {11, "RCL", 0}, {12, "RCL2", 1}, {13, "GDB", 11}, {14, "TCF", 12}};
    for (const auto &e : expected) {
        EXPECT_EQ(Name(e.slot), e.name);
        EXPECT_EQ(HOST_GetDriverSlot(e.slot)->state, e.state) << e.name;
    }
    EXPECT_EQ(HOST_GetDriverSlot(14)->handler, TCF_PortDriver);
    EXPECT_EQ(HOST_GetDriverSlot(15)->handler, nullptr);
    EXPECT_EQ(Name(8), "simulator");
    EXPECT_EQ(HOST_ConnectionMode(), HOST_CONN_AUTOABORT);
    EXPECT_FALSE(HOST_IsInteractiveConnection());
    // The empty RCL slot describes itself as such.
    Bytes description = Send(11, HDRV_Describe);
    ASSERT_EQ(description.size(), 66u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(description.data() + 3)), "RCL (empty)");
    EXPECT_EQ(description[0], 0x31);
}

TEST_F(DriverTableTest, InitAddsTheInteractiveLinkAndAWindowsPrinter) {
    LoadConfig("OS=\nNOPIPE\n");
    ASSERT_EQ(HOST_Init(), 0);
    EXPECT_TRUE(HOST_IsInteractiveConnection());
    EXPECT_EQ(Name(8), "interactive connection");
    EXPECT_EQ(Name(10), "printer");
    EXPECT_NE(HOST_GetDriverSlot(10)->handler, nullptr);
    EXPECT_EQ(HOST_GetDriverSlot(11)->handler, nullptr);

    SetUp();
    LoadConfig("PRINTER=RAW\n\nPRINTER=PS\n");
    ASSERT_EQ(HOST_Init(), 0);
    EXPECT_EQ(Name(10), "printer");
    EXPECT_EQ(Name(11), "printer");
    EXPECT_EQ(HOST_GetDriverSlot(12)->handler, nullptr); // no WINDOWS printer added
}

TEST_F(DriverTableTest, InitFailsWithTheConfigurationMessage) {
    HOST_CreateConfigFile()->SetMessage("config.qvx not found");
    EXPECT_EQ(HOST_Init(), 2);
    EXPECT_EQ(HOST_GetDriverSlot(10)->handler, nullptr);
}

TEST_F(DriverTableTest, StartDescribesAndStopGoesDown) {
    LoadConfig("PRINTER=RAW\n");
    ASSERT_EQ(HOST_Init(), 0);
    *HOST_GetDriverSlot(11) = {RecordingDriver, "test", 0};
    g_rec.reply = {0x77, 1};
    ASSERT_EQ(HOST_StartDrivers(), 0);
    ASSERT_EQ(HOST_DriversInUse(), 12);
    const std::uint8_t *list = HOST_DriverStateList();
    EXPECT_EQ(list[0], 0x01);
    EXPECT_EQ(list[1], 255);
    EXPECT_EQ(list[10], '0'); // the RAW printer's state
    EXPECT_EQ(list[11], 0x77);
    EXPECT_EQ(list[12], 0);
    EXPECT_EQ(g_rec.codes, (std::vector<int>{HDRV_Init, HDRV_Describe}));
    // The operating-system driver's description carries the state list.
    Bytes describe = Send(0, HDRV_Describe);
    EXPECT_EQ(Bytes(describe.begin() + 66, describe.begin() + 66 + 13), Bytes(list, list + 13));

    HOST_StopDrivers(0);
    EXPECT_EQ(g_rec.codes.back(), HDRV_Stop);
    EXPECT_EQ(g_rec.requests.back(), (Bytes{2, 0, HDRV_Stop, 0}));
    EXPECT_EQ(HOST_GetConfigFile(), nullptr);
}

TEST_F(DriverTableTest, AFailedInitStopsTheDriversStartedBefore) {
    *HOST_GetDriverSlot(1) = {RecordingDriver, "boot", 0};
    *HOST_GetDriverSlot(2) = {FailingInitDriver, "transport layer", 0};
    EXPECT_EQ(HOST_StartDrivers(), 2);
    // Slot 1 was initialised, then stopped; slot 2 was only asked to initialise.
    EXPECT_EQ(g_rec.codes, (std::vector<int>{HDRV_Init, HDRV_Init, HDRV_Stop}));
}

TEST_F(DriverTableTest, VadarUdoStartsRestartsAndStops) {
    LoadConfig("PRINTER=RAW\n");
    ASSERT_EQ(HOST_Init(), 0);
    ASSERT_EQ(HOST_StartDrivers(), 0);
    char message[200];
    EXPECT_EQ(HOST_StartVadarUdo(0, message, sizeof message), 0); // none runs: nothing happens
    EXPECT_EQ(HOST_DriversInUse(), 11);
    EXPECT_EQ(HOST_StartVadarUdo(9000, message, sizeof message), 0) << message;
    EXPECT_EQ(HOST_DriversInUse(), 12);
    EXPECT_EQ(Name(11), "VadarUdo");
    EXPECT_EQ(HOST_DriverStateList()[11], 0x33);
    EXPECT_EQ(HOST_StartVadarUdo(9001, message, sizeof message), 0);
    EXPECT_EQ(HOST_DriversInUse(), 12);
    EXPECT_EQ(HOST_StartVadarUdo(0, message, sizeof message), 0);
    EXPECT_EQ(HOST_DriversInUse(), 11);
    EXPECT_EQ(HOST_DriverStateList()[11], 0);
    EXPECT_EQ(HOST_GetDriverSlot(11)->handler, nullptr);
}

TEST_F(DriverTableTest, ReconfigureLinkReplacesTheSection) {
    LoadConfig("HBX=INTERACTIVECONNECTION\n\nPRINTER=RAW\n");
    ASSERT_EQ(HOST_Init(), 0);
    const char *lines[] = {"CONNECTIONMODE=AUTOABORT"};
    char message[200];
    ASSERT_EQ(HOST_ApplyLinkSection("SIM", lines, 1, message, sizeof message), 0) << message;
    EXPECT_EQ(HOST_ConnectionMode(), HOST_CONN_AUTOABORT);
    EXPECT_EQ(Name(8), "simulator");
    ICfgFile *cfg = HOST_GetConfigFile();
    EXPECT_STREQ(cfg->LineText(cfg->SectionFirstLine(1)), "HBX=SIM");
    EXPECT_STREQ(cfg->LineText(cfg->SectionFirstLine(1) + 1), "CONNECTIONMODE=AUTOABORT");
    EXPECT_EQ(HOST_ApplyLinkSection("NOSUCH", nullptr, 0, message, sizeof message), -1);
    EXPECT_STREQ(message, "\"HBX=NOSUCH\"\nIllegal HBX device name.");
}

TEST_F(DriverTableTest, HbxDeviceNames) {
    const struct {
        const char *name;
        int code;
    } cases[] = {{"INTERACTIVECONNECTION", 7},
                 {"interactiveconnection", 7},
                 {"SIM", 9},
                 {"simu", 9},
                 {"SIMULATOR", 9},
                 {"*SIM", 8},
                 {"icd", 6},
                 {"DEB", 12},
                 {"HOST.TCP", 25},
                 {"SI", 0},
                 {"SIMULATORX", 0},
                 {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(HOST_LinkDriverLookup(c.name), c.code) << c.name;
    EXPECT_STREQ(HOST_LinkDriverName(9), "SIMULATOR");
    EXPECT_STREQ(HOST_LinkDriverName(42), "");
}

TEST_F(DriverTableTest, SocketRowsKeepTheArrayDense) {
    int a = HOST_AddSocketRow(), b = HOST_AddSocketRow(), c = HOST_AddSocketRow();
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 1, 2}));
    HOST_SetSocket(a, 10);
    HOST_SetSocket(b, 11);
    HOST_SetSocket(c, 12);
    HOST_RemoveSocketRow(b);
    const int *sockets = HOST_SocketArray();
    EXPECT_EQ(HOST_SocketCount(), 2);
    EXPECT_EQ((std::vector<int>(sockets, sockets + 3)), (std::vector<int>{10, 12, -1}));
    HOST_SetSocket(c, 22); // row c moved down one position
    EXPECT_EQ(sockets[1], 22);
    EXPECT_EQ(HOST_AddSocketRow(), 1); // the freed row is reused at the end of the array
    HOST_SetSocket(1, 33);
    EXPECT_EQ(sockets[2], 33);
    HOST_RemoveSocketRow(5); // never added: ignored
    HOST_RemoveSocketRow(99);
    EXPECT_EQ(HOST_SocketCount(), 3);
    for (int i = 3; i < HOST_MAX_SOCKETS; ++i)
        EXPECT_GE(HOST_AddSocketRow(), 0);
    EXPECT_EQ(HOST_AddSocketRow(), -1);
    EXPECT_EQ(*reinterpret_cast<int *>(HOST_GetInterfaceTable()->slot[HIF_SocketCount]), HOST_MAX_SOCKETS);
}

TEST_F(DriverTableTest, ScreenOffSectionSilencesSlotFour) {
    // Switching the screen off cannot be undone inside one process.
    auto screenOffSilencesSlotFour = [this](const char *text) {
        int result = Select(text).first;
        return result == 0 && HOST_IsScreenOff() && HOST_GetDriverSlot(4)->handler == HOST_NullDriver;
    };
    // Any case of "off" is accepted, as the file's loading already switched the screen off for it.
    for (const char *text : {"SCREEN=OFF\n", "SCREEN = off\n"})
        EXPECT_EXIT(std::exit(screenOffSilencesSlotFour(text) ? 0 : 1), ::testing::ExitedWithCode(0), "")
            << text;
}

} // namespace
