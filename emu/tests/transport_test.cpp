#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "emu/backends.h"
#include "emu/connmode.h"
#include "emu/instructionset.h"
#include "emu/linklock.h"
#include "emu/message.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"

namespace {

class Transports : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        link_ = &ScriptedLink::Install();
    }
    // One message through the current transport; the reply's payload is copied out before completion.
    int Transact(int code, int subCode = 0, std::uint32_t address = 0, std::uint32_t length = 0,
                 const std::vector<std::uint8_t> &data = {}, std::vector<std::uint8_t> *reply = nullptr) {
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = static_cast<std::uint8_t>(code);
        m->bytes[9] = static_cast<std::uint8_t>(subCode);
        m->SetU32(16, address);
        m->SetU32(24, length);
        if (!data.empty())
            std::memcpy(m->Payload(), data.data(), data.size());
        EMU_MsgSend(m, 144 + static_cast<int>(data.size()), 40);
        replyLength_ = m->ReplyLength();
        if (reply)
            reply->assign(m->Payload(), m->Payload() + 260);
        return EMU_MsgComplete(m);
    }
    ScriptedLink *link_ = nullptr;
    int replyLength_ = 0;
};

int Mci(EmuMessage *, int) {
    return 0;
}

TEST_F(Transports, FlagsChooseTheTransportInTheirOrder) {
    struct Case {
        std::uint32_t flags;
        bool mciInProcess;
        EmuTransportFn transport;
        bool hostBackEnd;
    } cases[] = {
        {0x410, false, EMU_TransportNoHardware, true},
        {0x10, false, EMU_TransportSimulator, true},
        {0x800020, true, EMU_TransportMciLibrary, true},
        {0x800020, false, EMU_TransportMciServer, true},
        {0x20, false, EMU_TransportPipelined, true},
        {0x8000, false, EMU_TransportPipelined, true},
        {0x4000000, false, EMU_TransportNoHardware, false},
        {0x8000000, false, EMU_TransportNoHardware, false},
        {0x1000000, false, EMU_TransportNoHardware, false},
        {0x200, false, EMU_TransportNoHardware, true},
        {0x10000, false, EMU_TransportNoHardware, false},
        {0x4000, false, EMU_TransportNoHardware, true},
        {0x80, false, EMU_TransportNoHardware, true},
        {0x4, false, EMU_TransportLinkLibrary, false},
        {0x2000, false, EMU_TransportGdb, false},
        {0, false, EMU_TransportLink, false},
        {0x1, false, EMU_TransportLink, false},
    };
    char refusal[256];
    for (const Case &c : cases) {
        // Whether the MCI library runs in the process is what the accepted connection mode says.
        ASSERT_TRUE(
            EMU_AcceptConnectionMode(c.mciInProcess ? 33 : 34, "MCI", " mci", refusal, sizeof refusal));
        EMU_SetInterfaceMode(c.flags);
        EXPECT_EQ(EMU_CurrentTransport(), c.transport) << std::hex << c.flags;
        EXPECT_EQ(SYS_ConfigSeam().hostBackEnd, c.hostBackEnd) << std::hex << c.flags;
    }
}

TEST_F(Transports, ConnectionModesGiveTheirFlags) {
    struct Case {
        int mode;
        bool emulationMemory;
        std::uint32_t flags;
        bool guard;
    } cases[] = {{1, false, 0x200, false},      {5, false, 0x200, false},      {6, false, 0x20, false},
                 {6, true, 0x21, false},        {9, false, 0x10, false},       {10, false, 0x400, false},
                 {15, false, 0x4000, false},    {16, false, 0x80, false},      {18, false, 0x1000000, false},
                 {20, false, 0x10000, false},   {22, false, 0x2000, false},    {23, false, 0x8000000, false},
                 {25, false, 0x4000000, false}, {27, false, 0x2000000, false}, {28, false, 0x80000, false},
                 {29, false, 0x400000, false},  {32, false, 0x4, false},       {34, false, 0x800000, false},
                 {12, false, 0x8, true},        {14, false, 0x8, true},        {0, false, 0x8, true}};
    for (const Case &c : cases) {
        EMU_ResetTransports();
        EMU_SelectInterfaceMode(c.mode, c.emulationMemory);
        EXPECT_EQ(EMU_InterfaceFlags(), c.flags) << c.mode;
        EXPECT_EQ(EMU_GuardActive(), c.guard) << c.mode;
    }
    // An instance accepted as one without debugger stays one, whatever mode is selected later.
    EMU_ResetTransports();
    char refusal[256];
    ASSERT_TRUE(EMU_AcceptConnectionMode(7, "INTERACTIVECONNECTION", "", refusal, sizeof refusal));
    EMU_SelectInterfaceMode(9, false);
    EXPECT_EQ(EMU_InterfaceFlags(), 0x100u);
}

// The start chooses the interface mode from the connection mode the "HBX=" section was accepted with.
TEST_F(Transports, StartSelectsTheInterfaceOfTheAcceptedMode) {
    char message[256];
    // Without a section nothing is chosen: the transport without hardware stays.
    ASSERT_TRUE(EMU_ConnectAtStart(message, sizeof message));
    EXPECT_EQ(EMU_InterfaceFlags(), 0u);
    EXPECT_EQ(EMU_CurrentTransport(), EMU_TransportNoHardware);
    struct Case {
        int mode;
        const char *name;
        std::uint32_t flags;
        EmuTransportFn transport;
    } cases[] = {{9, "SIMULATOR", 0x10, EMU_TransportSimulator},
                 {8, "*SIMULATOR", 0x10, EMU_TransportSimulator},
                 {11, "VIEWER", 0x400, EMU_TransportNoHardware},
                 {7, "INTERACTIVECONNECTION", 0x100, EMU_TransportLink},
                 {12, "DEBUG", 0x8, EMU_TransportGuard}};
    for (const Case &c : cases) {
        EMU_ResetTransports();
        EMU_ResetConnectionMode();
        ASSERT_TRUE(EMU_AcceptConnectionMode(c.mode, c.name, "", message, sizeof message)) << c.name;
        ASSERT_TRUE(EMU_ConnectAtStart(message, sizeof message));
        EXPECT_EQ(EMU_InterfaceFlags(), c.flags) << c.name;
        EXPECT_EQ(EMU_CurrentTransport(), c.transport) << c.name;
    }
}

// The INTERFACE.*() script functions answer from the flags the selection stored.
TEST_F(Transports, ScriptFunctionsSeeTheSelectedInterface) {
    struct Case {
        int mode;
        const char *sim, *gdb, *host;
    } cases[] = {{9, "TRUE", "FALSE", "FALSE"},
                 {11, "TRUE", "FALSE", "FALSE"},
                 {22, "FALSE", "TRUE", "FALSE"},
                 {24, "FALSE", "FALSE", "TRUE"}};
    for (const Case &c : cases) {
        EMU_SelectInterfaceMode(c.mode, false);
        const QvxCommandResult r =
            QVX_RunCommand("PRINT INTERFACE.SIM() \" \" INTERFACE.GDB() \" \" INTERFACE.HOST()");
        ASSERT_EQ(r.lines.size(), 1u) << c.mode << r.error;
        // Booleans print padded to the width of FALSE.
        std::istringstream words(r.lines[0]);
        std::string sim, gdb, host;
        words >> sim >> gdb >> host;
        EXPECT_EQ(sim + " " + gdb + " " + host, std::string(c.sim) + " " + c.gdb + " " + c.host) << c.mode;
    }
}

TEST_F(Transports, NoHardwareTransportAnswersItsTable) {
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    EXPECT_FALSE(EMU_HardwarePresent());
    struct Case {
        int code;
        int subCode;
        int status;
        int replyLength;
    } cases[] = {{1, 0, 1, 0},  {1, 8, 1, 0},    {2, 0, 1, 4},   {3, 0, 1, 0},
                 {19, 0, 1, 0}, {29, 0, 1, 0},   {32, 0, 1, 0},  {58, 0, 1, 0},
                 {81, 0, 1, 0}, {30, 0, 1, 112}, {0, 0, 255, 0}, {200, 0, 255, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(Transact(c.code, c.subCode), c.status) << c.code;
        EXPECT_EQ(replyLength_, c.replyLength) << c.code;
    }
}

std::vector<std::uint8_t> Word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

TEST_F(Transports, NoHardwareRegisterImageAndStoredWord) {
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    EXPECT_EQ(Transact(31, 0, 259, 0, Word(0xCAFEF00D)), 1); // the last word
    EXPECT_EQ(Transact(31, 0, 260, 0, Word(0x12345678)), 1); // outside: ignored, still success
    EXPECT_EQ(Transact(31, 0, 6, 0, Word(0x0BADBEEF)), 1);   // rounded down to word 1
    std::vector<std::uint8_t> image;
    Transact(30, 0, 0, 0, {}, &image);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 256, image.begin() + 260), Word(0xCAFEF00D));
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 4, image.begin() + 8), Word(0x0BADBEEF));
    Transact(1, 8);
    Transact(30, 0, 0, 0, {}, &image);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 256, image.begin() + 260), Word(0));

    Transact(28, 0, 0, 0, Word(0x55AA1234));
    std::vector<std::uint8_t> stored;
    Transact(27, 0, 0, 0, {}, &stored);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.begin() + 4), Word(0x55AA1234));
}

TEST_F(Transports, NoDeviceIsReportedForRunRequestsAndSimulatorModes) {
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    EXPECT_EQ(Transact(44), 1);
    ASSERT_FALSE(QVX_AreaLines().empty());
    EXPECT_NE(QVX_AreaLines().back().find("EMU_ERRNODEV"), std::string::npos);
    // No simulator registered: its messages are answered without hardware, mode switches refused.
    ISS_Seam().transport = nullptr;
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    for (int subCode : {0, 3}) {
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = 1;
        m->bytes[9] = static_cast<std::uint8_t>(subCode);
        EXPECT_EQ(EMU_MsgSend(m, 144, 16), 1);
        EXPECT_EQ(EMU_TargetStatus().code, subCode ? 147 : 1);
        EMU_MsgComplete(m);
    }
}

// A host memory image of 0x100 bytes at 0x1000, handed out in pieces of at most 0x40 bytes.
std::uint8_t g_image[0x100];
std::uint32_t ImageAccess(bool write, std::uint32_t address, std::uint32_t, std::uint32_t,
                          std::uint8_t *buffer, std::uint32_t length) {
    if (address < 0x1000 || address >= 0x1100)
        return 0;
    const std::uint32_t n = std::min<std::uint32_t>({length, 0x40u, 0x1100 - address});
    if (write)
        std::memcpy(g_image + (address - 0x1000), buffer, n);
    else
        std::memcpy(buffer, g_image + (address - 0x1000), n);
    return n;
}

TEST_F(Transports, NoHardwareMemoryGoesThroughTheHostImage) {
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    for (int i = 0; i < 0x100; ++i)
        g_image[i] = static_cast<std::uint8_t>(i);
    // Without an image nothing is mapped.
    EXPECT_EQ(Transact(10, 0, 0x1000, 4), 157);
    MMU_TargetMemorySeam().hostImageAccess = ImageAccess;
    std::vector<std::uint8_t> data;
    EXPECT_EQ(Transact(65, 0, 0x1010, 0x80, {}, &data), 1);
    EXPECT_EQ(replyLength_, 0x80);
    EXPECT_EQ(data[0], 0x10);
    EXPECT_EQ(data[0x7F], 0x8F);
    EXPECT_EQ(Transact(10, 0, 0x10F0, 0x20), 157);
    EXPECT_EQ(replyLength_, 0x10); // what was copied before the unmapped piece
    EXPECT_EQ(Transact(10, 0, 0x1000, 15361), 157);
    EXPECT_EQ(Transact(11, 0, 0x1000, 3, {0xAA, 0xBB, 0xCC}), 1);
    EXPECT_EQ(g_image[2], 0xCC);
    // A write of more bytes than were sent.
    EXPECT_EQ(Transact(66, 0, 0x1000, 8, {1, 2}), 157);
    EXPECT_EQ(g_image[0], 0xAA);
}

TEST_F(Transports, AccessWidthOfMemoryRequests) {
    struct Case {
        std::uint32_t address;
        std::uint32_t length;
        std::uint8_t width;
        bool wide;
        std::uint8_t result;
    } cases[] = {{2, 6, 0, false, 2},   {3, 6, 0, false, 1},    {16, 16, 8, false, 4}, {16, 16, 0, false, 4},
                 {2, 4, 4, false, 1},   {16, 32, 32, true, 16}, {16, 16, 8, true, 4},  {0, 12, 12, true, 12},
                 {0, 12, 12, false, 4}, {1, 1, 2, false, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(EMU_MemoryAccessWidth(c.address, c.length, c.width, c.wide), c.result)
            << c.address << "/" << c.length << "/" << int(c.width) << "/" << c.wide;

    // The link transport sends the width it chose.
    EmuLinkServices services;
    services.linkKind = [] { return 1; };
    services.sendCoreMessage = ScriptedLink::Transport;
    EMU_SetLinkServices(services);
    EMU_SetInterfaceMode(0);
    link_->replies.push_back({1, 0});
    link_->replies.push_back({1, 0});
    Transact(10, 0, 2, 6);
    Transact(12, 0, 2, 6);
    ASSERT_EQ(link_->requests.size(), 2u);
    EXPECT_EQ(link_->requests[0].header[28], 2);
    EXPECT_EQ(link_->requests[1].header[28], 0); // not a memory request
}

TEST_F(Transports, LinkTransportsWithoutALink) {
    EMU_SetInterfaceMode(0);
    EXPECT_EQ(Transact(10, 0, 0, 4), 255);
    EMU_SetTransport(EMU_TransportLinkChecked);
    EXPECT_EQ(Transact(2), 28);
}

TEST_F(Transports, LinkHeldByAnotherInstanceDoesNotAdvanceTheRing) {
    ScriptedLink::UsePipelinedChannel();
    link_->replies.push_back({154, 0});
    EXPECT_EQ(Transact(8), 154);
    EXPECT_EQ(EMU_MsgRingPosition(), 0);
    link_->replies.push_back({1, 0});
    EXPECT_EQ(Transact(8), 1);
    EXPECT_EQ(EMU_MsgRingPosition(), 1);
}

std::vector<CBF_entry> DebuggerTable() {
    return {{CBF_TYPECOMMAND, "SYS", "SYSTEM", "", 0, nullptr, nullptr, nullptr},
            {CBF_TYPECOMMAND, "JTAG", "JTAG", "", 0, nullptr, nullptr, nullptr},
            {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};
}

TEST_F(Transports, GuardTransportRefusesModeSwitchesAndStays) {
    struct Case {
        int kind;
        int code;
        int subCode;
        int status;
    } cases[] = {{1, 1, 0, 1},   {0, 1, 0, 255 /* no reply: status 0 */},
                 {1, 1, 5, 140}, {1, 110, 0, 140},
                 {1, 1, 255, 1}, {1, 2, 0, 1}};
    for (const Case &c : cases) {
        EMU_ResetTransports();
        EMU_DisableDebugger(c.kind);
        EXPECT_TRUE(EMU_GuardActive());
        EXPECT_EQ(Transact(c.code, c.subCode), c.status) << c.kind << " " << c.code << "/" << c.subCode;
    }
    // Another kind keeps the flags, and other messages go to the transport in place before.
    EMU_ResetTransports();
    EMU_SetTransport(ScriptedLink::Transport);
    EMU_DisableDebugger(2);
    link_->replies.push_back({1, 0});
    EXPECT_EQ(Transact(1, 255), 1);
    EXPECT_EQ(link_->requests.size(), 1u);
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    EXPECT_EQ(EMU_CurrentTransport(), EMU_TransportGuard);

    std::vector<CBF_entry> table = DebuggerTable();
    EMU_SetDebuggerCommandTable(table.data());
    EMU_DisableDebugger(0);
    EXPECT_NE(CBF_GetEntryLockState(table.data(), "SYS"), 0);
    EXPECT_NE(CBF_GetEntryLockState(table.data(), "JTAG"), 0);
    EMU_SetDebuggerCommandTable(nullptr);
}

int g_refreshStops = 0, g_threadStarts = 0, g_threadStops = 0;

TEST_F(Transports, RefreshThreadStopsWhenThePipelinedGroupIsLeft) {
    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    memory.refreshStop = [] { ++g_refreshStops; };
    memory.refreshThreadStart = [] { ++g_threadStarts; };
    memory.refreshThreadStop = [] { ++g_threadStops; };
    g_refreshStops = g_threadStarts = g_threadStops = 0;
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    EMU_SetRefreshThreadEnabled(true);
    EMU_RefreshThreadRestart();
    EXPECT_TRUE(EMU_LinkLockActive());
    EXPECT_EQ(g_threadStarts, 1);
    EMU_SetInterfaceMode(EMU_IF_PIPELINED | EMU_IF_MODULE_GEN1); // still pipelined
    EXPECT_EQ(g_threadStops, 0);
    EMU_SetInterfaceMode(EMU_IF_PIPELINED | EMU_IF_NO_PIPELINING);
    EXPECT_EQ(g_threadStops, 1);
    EXPECT_FALSE(EMU_RefreshThreadEnabled());
    EXPECT_FALSE(EMU_LinkLockActive());
    EXPECT_EQ(g_refreshStops, 2);
    EMU_RefreshThreadRestart(); // not enabled: no thread, no lock
    EXPECT_EQ(g_threadStarts, 1);
    EXPECT_FALSE(EMU_LinkLockActive());
}

TEST_F(Transports, InstanceNumberOnlyOnSharedLinks) {
    struct Case {
        std::uint32_t flags;
        int linkKind;
        int instance;
    } cases[] = {{EMU_IF_PIPELINED, 1, 7}, {0, 2, 7}, {0, 1, 0}, {EMU_IF_MCI, 0, 7}};
    static int kind = 0;
    for (const Case &c : cases) {
        kind = c.linkKind;
        EmuLinkServices services;
        services.linkKind = [] { return kind; };
        EMU_SetLinkServices(services);
        EMU_SetInstanceNumber(7);
        EMU_SetInterfaceMode(c.flags);
        EXPECT_EQ(EMU_InstanceNumber(), c.instance) << std::hex << c.flags;
    }
}

} // namespace
