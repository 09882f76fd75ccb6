#include "backends/gdb/gdbback.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "backends/gdb/gdblink.h"
#include "backends/gdb/gdbremote.h"
#include "emu/message.h"
#include "host/os/dl.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr int kPcRegister = 32;
constexpr int kRegisterPayload = 184;
constexpr int kDefaultGSize = 392;
constexpr std::uint32_t kPhysical = 0x40000000u;
constexpr int kMaxChunk = 4095;
// The Nios II trap instruction with immediate 31, little-endian.
constexpr std::uint8_t kSoftwareBreak[4] = {0xFA, 0x6F, 0x3B, 0x00};

enum Status : int {
    ST_DONE = 1,
    ST_RUNNING = 6,
    ST_NOT_SERVED = 10,
    ST_FAILED = 16,
    ST_SUBCOMMAND_FAILED = 56,
    ST_CONNECT_FAILED = 149,
    ST_LINK_CLOSED = 151,
    ST_EXITED = 153,
    ST_TOO_LONG = 255,
};

struct BackState {
    std::unique_ptr<CGdbRemote> remote;
    int readTimeout = 500;
    std::uint8_t options = 0xFF;
    int attachProcess = 0;
    std::uint8_t debugFlags = 0;
    long process = -1;
    long thread = -1;
    bool running = false;
    bool started = false;
    bool disconnected = false;
    bool exited = false;
    bool needsOrderlyEnd = false;
    bool processLevel = false;
    bool reverse = false;
    int mapState = 0;
    int gSize = kDefaultGSize;
    bool readFailLatch = false;
    std::uint32_t failedAddress = 0;
    std::uint32_t failedLength = 0;
    int failedStatus = 1;
    std::string traceLibraryName;
    void *traceLibrary = nullptr;
};
BackState g_gdb;
GdbCoreBreakList g_breaks;

std::vector<GdbRegisterRow> DefaultRows() {
    static const char *const kNames[32] = {"zero", "at",  "r2",  "r3",  "r4",  "r5",  "r6",      "r7",
                                           "r8",   "r9",  "r10", "r11", "r12", "r13", "r14",     "r15",
                                           "r16",  "r17", "r18", "r19", "r20", "r21", "r22",     "r23",
                                           "et",   "bt",  "gp",  "sp",  "fp",  "ea",  "sstatus", "ra"};
    std::vector<GdbRegisterRow> rows;
    // Without a target description the remote's numbering is the standard one of the family:
    // r0-r31, then the PC.
    for (int i = 0; i < 32; ++i)
        rows.push_back({i, i, kNames[i], 4, -1});
    rows.push_back({64, kPcRegister, "pc", 4, -1});
    return rows;
}

std::vector<GdbRegisterRow> g_rows = DefaultRows();

void FreeTraceLibrary() {
    if (g_gdb.traceLibrary)
        OS_LibraryClose(g_gdb.traceLibrary);
    g_gdb.traceLibrary = nullptr;
}

void ResetBackend() {
    if (g_gdb.remote)
        g_gdb.remote->dead = true;
    FreeTraceLibrary();
    g_gdb = BackState{};
    g_breaks = GdbCoreBreakList{};
    g_rows = DefaultRows();
}

int Reply(EmuMessage *message, int status, int length) {
    message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
    message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
    return EMU_MSG_HEADER + length;
}

int ReplyText(EmuMessage *message, int status, const char *text) {
    const std::size_t n = std::min<std::size_t>(std::strlen(text), 255);
    std::memcpy(message->Payload(), text, n);
    message->Payload()[n] = 0;
    return Reply(message, status, static_cast<int>(n + 1));
}

std::string Upper(const std::string &text) {
    std::string out = text;
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool LittleEndian() {
    return GDB_Seam().littleEndian ? GDB_Seam().littleEndian() : true;
}

std::uint32_t GetU32(const std::uint8_t *at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// ---- Message handlers --------------------------------------------------------------------------

int ModeChange(EmuMessage *message) {
    if (GDB_Seam().registerDiagHandler)
        GDB_Seam().registerDiagHandler(GDB_DiagHandler);
    g_gdb.failedLength = 0;
    GDB_Link().kgdb = false;
    g_gdb.mapState = 0;
    switch (message->SubCode()) {
    case 0:
    case 1:
        GDB_Disconnect(message->SubCode() == 1);
        return Reply(message, ST_DONE, 0);
    case 2:
    case 4: {
        char device[EMU_MSG_PAYLOAD_MAX / 4] = {};
        std::memcpy(device, message->Payload(), sizeof device - 1);
        const int status = GDB_Connect(message->SubCode(), device, sizeof device);
        if (status != ST_DONE)
            return ReplyText(message, status, device);
        return Reply(message, ST_DONE, 0);
    }
    case 8:
        return ReplyText(message, ST_CONNECT_FAILED, "SYStem.Up not available");
    case 16:
        return Reply(message, ST_DONE, 0);
    default:
        return Reply(message, ST_NOT_SERVED, 0);
    }
}

int StatePoll(EmuMessage *message) {
    std::uint8_t *p = message->Payload();
    std::memset(p, 0, 11);
    if (!g_gdb.remote) {
        p[0] = 1;
        p[4] = p[5] = 0xFF;
        return Reply(message, ST_DONE, 10);
    }
    GdbPollState state;
    long process = -1, thread = -1;
    g_gdb.remote->PollStop(&state, &process, &thread);
    g_gdb.process = process;
    g_gdb.thread = thread;
    g_gdb.running = state.running;
    if (state.exited) {
        g_gdb.exited = true;
        char text[64];
        std::snprintf(text, sizeof text, "server exited with status %d", state.signal);
        return ReplyText(message, ST_EXITED, text);
    }
    p[0] = state.running || process == -1 ? 1 : 0;
    if (g_gdb.processLevel)
        p[2] = static_cast<std::uint8_t>(thread - g_gdb.remote->threadBase);
    p[3] = static_cast<std::uint8_t>((g_gdb.reverse ? 1 : 0) | (g_gdb.processLevel ? 2 : 0));
    const long id = process == -1 ? -1 : (thread == -1 ? process : thread);
    p[4] = static_cast<std::uint8_t>(id);
    p[5] = static_cast<std::uint8_t>(id >> 8);
    p[10] = static_cast<std::uint8_t>(state.events);
    return Reply(message, ST_DONE, 10);
}

int Options(EmuMessage *message) {
    g_gdb.options = message->Payload()[0];
    g_gdb.attachProcess = message->Payload()[1];
    if (g_gdb.remote && g_gdb.started && !g_gdb.disconnected && !g_gdb.exited)
        g_gdb.remote->SetOptions(g_gdb.options);
    return Reply(message, ST_DONE, 0);
}

int ReadMemoryMessage(EmuMessage *message) {
    if (g_gdb.running)
        return Reply(message, ST_RUNNING, 0);
    const std::uint32_t address = message->GetU32(EMU_MSG_ADDRESS);
    const std::uint32_t access = message->GetU32(EMU_MSG_ACCESS);
    const std::uint32_t length = message->GetU16(EMU_MSG_LENGTH);
    const int core = message->bytes[EMU_MSG_CORE];
    if (length > static_cast<std::uint32_t>(EMU_MSG_PAYLOAD_MAX))
        return Reply(message, ST_TOO_LONG, 0);
    CGdbRemote &r = *g_gdb.remote;
    if ((access & kPhysical) && r.PhysicalAvailable(false)) {
        const long n = r.ReadPhysical(address, access, message->Payload(), length, core);
        return n < 0 ? Reply(message, ST_FAILED, 0) : Reply(message, ST_DONE, static_cast<int>(length));
    }
    if (g_gdb.failedLength == length && address >= g_gdb.failedAddress &&
        address - g_gdb.failedAddress < g_gdb.failedLength && g_gdb.failedStatus != ST_DONE)
        return Reply(message, g_gdb.failedStatus, 0);
    g_gdb.failedAddress = address;
    g_gdb.failedLength = length;
    const long n = r.ReadMemory(address, message->Payload(), length, core);
    g_gdb.failedStatus = n < 0 ? ST_FAILED : ST_DONE;
    return Reply(message, g_gdb.failedStatus, n < 0 ? 0 : static_cast<int>(length));
}

int WriteMemoryMessage(EmuMessage *message) {
    if (g_gdb.running)
        return Reply(message, ST_RUNNING, 0);
    const std::uint32_t address = message->GetU32(EMU_MSG_ADDRESS);
    const std::uint32_t access = message->GetU32(EMU_MSG_ACCESS);
    const std::uint32_t length = message->GetU16(EMU_MSG_LENGTH);
    const int core = message->bytes[EMU_MSG_CORE];
    if (length > static_cast<std::uint32_t>(EMU_MSG_PAYLOAD_MAX))
        return Reply(message, ST_TOO_LONG, 0);
    CGdbRemote &r = *g_gdb.remote;
    // What was written may make a failed range readable.
    g_gdb.failedLength = 0;
    const bool physical = (access & kPhysical) && r.PhysicalAvailable(true);
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t n = std::min<std::uint32_t>(length - done, kMaxChunk);
        const long wrote = physical
                               ? r.WritePhysical(address + done, access, message->Payload() + done, n, core)
                               : r.WriteMemory(address + done, message->Payload() + done, n, core);
        if (wrote <= 0)
            return Reply(message, ST_FAILED, 0);
        done += static_cast<std::uint32_t>(wrote);
    }
    return Reply(message, ST_DONE, 0);
}

int ReadPc(EmuMessage *message) {
    std::uint8_t value[4] = {};
    if (g_gdb.process > 0 || GDB_Link().kgdb) {
        if (g_gdb.remote->ReadRegister(kPcRegister, value, 4, -1) == 0) {
            const std::uint32_t pc = GetU32(value);
            if ((pc >> 28) == 8 || (pc >> 28) == 0xC)
                GDB_Link().kgdb = true;
        }
    }
    std::memcpy(message->Payload(), value, 4);
    return Reply(message, ST_DONE, 4);
}

void BuildRegisterMap() {
    CGdbRemote &r = *g_gdb.remote;
    if (g_gdb.mapState == 0 && r.registers.empty()) {
        g_gdb.mapState = 1;
        std::string name;
        for (int i = 0;; ++i) {
            const int offset = r.QueryRegisterInfo(i, &name);
            if (offset == -2)
                break;
            if (offset < 0)
                continue;
            for (GdbRegisterRow &row : g_rows)
                if (Upper(row.name) == Upper(name)) {
                    row.gdbNumber = offset / 4;
                    break;
                }
        }
        g_gdb.mapState = 2;
    }
    if (g_gdb.mapState != 3 && !r.registers.empty()) {
        g_gdb.mapState = 3;
        for (std::size_t j = 0; j < r.registers.size(); ++j)
            for (GdbRegisterRow &row : g_rows)
                if (Upper(row.name) == Upper(r.registers[j].name)) {
                    row.gdbNumber = static_cast<int>(j);
                    break;
                }
    }
}

int ReadRegistersMessage(EmuMessage *message) {
    if (g_gdb.running)
        return Reply(message, ST_RUNNING, 0);
    BuildRegisterMap();
    if (g_gdb.process == -1)
        return Reply(message, ST_DONE, 0);
    std::uint8_t g[kMaxChunk];
    int length = g_gdb.gSize;
    if (g_gdb.remote->ReadAllRegisters(g, sizeof g, &length, message->bytes[EMU_MSG_CORE]) < 0) {
        if (!g_gdb.readFailLatch) {
            g_gdb.readFailLatch = true;
            return Reply(message, ST_FAILED, 0);
        }
        g_gdb.readFailLatch = false;
        g_gdb.process = -1;
        return Reply(message, ST_DONE, 0);
    }
    g_gdb.readFailLatch = false;
    g_gdb.gSize = length;
    std::memset(message->Payload(), 0, kRegisterPayload);
    return Reply(message, ST_DONE, GDB_CopyRegisters(message, g, length, -1));
}

int WriteRegisterMessage(EmuMessage *message) {
    if (g_gdb.running)
        return Reply(message, ST_RUNNING, 0);
    const std::uint32_t length = message->GetU32(EMU_MSG_LENGTH);
    if (length > static_cast<std::uint32_t>(kMaxChunk))
        return Reply(message, ST_TOO_LONG, 0);
    const int key = static_cast<int>(message->GetU32(EMU_MSG_ADDRESS) / 4);
    for (const GdbRegisterRow &row : g_rows)
        if (row.key == key) {
            if (row.gdbNumber < 0 ||
                g_gdb.remote->WriteRegister(row.gdbNumber, message->Payload(), static_cast<int>(length),
                                            message->bytes[EMU_MSG_CORE]) != 0)
                return Reply(message, ST_FAILED, 0);
            return Reply(message, ST_DONE, 0);
        }
    return Reply(message, ST_DONE, 0);
}

bool StepTarget(std::uint32_t *target) {
    if (GDB_Seam().stepTarget)
        return GDB_Seam().stepTarget(target);
    CGdbRemote &r = *g_gdb.remote;
    std::uint8_t g[kMaxChunk];
    int length = g_gdb.gSize;
    if (r.ReadAllRegisters(g, sizeof g, &length, -1) < 132)
        return false;
    std::uint32_t regs[32];
    for (int i = 0; i < 32; ++i)
        regs[i] = GetU32(g + 4 * i);
    const std::uint32_t pc = GetU32(g + 4 * kPcRegister);
    std::uint8_t word[4];
    if (r.ReadMemory(pc, word, 4, -1) != 4)
        return false;
    *target = GDB_NiosStepTarget(pc, GetU32(word), regs);
    return true;
}

int Step(EmuMessage *message) {
    std::uint32_t target = 0;
    int status = ST_FAILED;
    if (StepTarget(&target) &&
        g_gdb.remote->RunToAddress(g_gdb.process, g_gdb.thread, target, kSoftwareBreak, 4) == 0) {
        g_gdb.running = true;
        status = ST_DONE;
    }
    return Reply(message, status, 0);
}

int Go(EmuMessage *message) {
    if (message->Payload()[0] != 16)
        GDB_SetBreakpoints(g_gdb.process, -1);
    g_gdb.remote->Resume(g_gdb.process, -1);
    g_gdb.running = true;
    return Reply(message, ST_DONE, 0);
}

int SubCommand(EmuMessage *message) {
    CGdbRemote &r = *g_gdb.remote;
    std::uint8_t *p = message->Payload();
    const int sub = message->SubCode();
    auto u16 = [p](int at) { return static_cast<long>(p[at] | p[at + 1] << 8); };
    auto u32 = [p](int at) { return static_cast<long>(static_cast<std::int32_t>(GetU32(p + at))); };
    // A text from the payload, cut to what a request can carry.
    auto text = [p](int at) {
        return std::string(reinterpret_cast<const char *>(p + at),
                           strnlen(reinterpret_cast<const char *>(p + at), 4000));
    };
    auto putText = [p](int at, const std::string &value) {
        const std::size_t n = std::min<std::size_t>(value.size(), 255);
        std::memcpy(p + at, value.data(), n);
        p[at + static_cast<int>(n)] = 0;
        return static_cast<int>(at + n + 1);
    };
    auto result = [&](int rc, int length) {
        return Reply(message, rc < 0 ? ST_SUBCOMMAND_FAILED : ST_DONE, rc < 0 ? 0 : length);
    };
    if (sub == 249)
        return Reply(message, ST_DONE, r.CollectEvents(p, EMU_MSG_PAYLOAD_MAX));
    if (sub == 250)
        return Reply(message, ST_DONE, r.ListTasks(p, EMU_MSG_PAYLOAD_MAX));
    if (sub == 252)
        return result(r.SelectProcess(u32(4), u32(0)), 0);
    if (sub == 253)
        return result(r.DetachProcess(u16(4)), 0);
    if (sub != 248)
        return Reply(message, ST_SUBCOMMAND_FAILED, 0);
    switch (p[0]) {
    case 1: {
        std::string base;
        const int rc = r.RunProgram(text(1).c_str(), &base);
        return result(rc, rc < 0 ? 0 : putText(1, base));
    }
    case 3: {
        const int rc = r.FileOpen(text(2).c_str(), p[1] != 0);
        p[0] = p[1] = 0;
        return result(rc, 9);
    }
    case 4:
        p[0] = 0;
        return result(r.FileClose(), 1);
    case 5: {
        const long n = r.FilePread(p + 5, 256);
        if (n < 0)
            return result(-1, 0);
        p[1] = static_cast<std::uint8_t>(n);
        p[2] = static_cast<std::uint8_t>(n >> 8);
        p[3] = p[4] = 0;
        return result(0, static_cast<int>(n) + 5);
    }
    case 6: {
        const int length = static_cast<int>(std::min<long>(u16(5), 256));
        const long n = r.FilePwrite(p + 9, length);
        if (n >= 0) {
            p[1] = static_cast<std::uint8_t>(n);
            p[2] = static_cast<std::uint8_t>(n >> 8);
            p[3] = p[4] = 0;
        }
        return result(n < 0 ? -1 : 0, 5);
    }
    case 8:
        return result(r.Kill(u16(1)), 0);
    case 9: {
        std::string name;
        const int rc = r.Attach(u16(4), &name);
        return result(rc, rc < 0 ? 0 : putText(1, name));
    }
    case 10:
        return result(r.FileUnlink(text(1).c_str()), 0);
    case 11: {
        const long thread = u16(4), process = u16(8);
        GDB_SetBreakpoints(process, thread);
        return Reply(message, r.Resume(process, thread) < 0 ? ST_SUBCOMMAND_FAILED : ST_DONE, 0);
    }
    case 12:
        if (r.Stop(u16(8), u16(4)) < 0) {
            if (GDB_Seam().raiseError)
                GDB_Seam().raiseError("stopping process failed");
            return Reply(message, ST_SUBCOMMAND_FAILED, 0);
        }
        return Reply(message, ST_DONE, 0);
    case 13:
        r.SetSignalHandling(p[1], p[2]);
        return Reply(message, ST_DONE, 0);
    case 14: {
        if (g_gdb.disconnected || GDB_Link().socket < 0)
            return Reply(message, ST_DONE, 0);
        g_gdb.process = -1;
        g_gdb.started = false;
        if (p[1])
            GDB_CloseLink();
        return Reply(message, ST_DONE, 0);
    }
    case 16:
        g_gdb.readTimeout = static_cast<int>(u16(1));
        r.readTimeout = g_gdb.readTimeout;
        return Reply(message, ST_DONE, 0);
    case 17:
        r.debugFlags = p[1];
        return Reply(message, ST_DONE, 0);
    case 18:
        return Reply(message, ST_DONE, 0);
    case 20:
        return result(r.DumpPcHistory(), 0);
    case 19:
        return result(r.MonitorCommand(text(2).c_str()), 0);
    default:
        return Reply(message, ST_SUBCOMMAND_FAILED, 0);
    }
}

int Handle(EmuMessage *message) {
    const int code = message->Code();
    if (code == 1)
        return ModeChange(message);
    if (code == 2)
        return StatePoll(message);
    if (code == 8)
        return Options(message);
    if (!g_gdb.remote) {
        // Nothing is connected: every target operation fails.
        switch (code) {
        case 27:
        case 28:
            return Reply(message, message->Status(), 0);
        case 10:
        case 11:
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
        case 41:
        case 44:
        case 45:
            return Reply(message, ST_FAILED, 0);
        case 34:
            return Reply(message, ST_SUBCOMMAND_FAILED, 0);
        default:
            return Reply(message, ST_DONE, 0);
        }
    }
    switch (code) {
    case 10:
        return ReadMemoryMessage(message);
    case 11:
        return WriteMemoryMessage(message);
    case 19:
        g_gdb.remote->PutPacket("R", 1);
        return Reply(message, ST_DONE, 0);
    case 27:
    case 28:
        return Reply(message, message->Status(), 0);
    case 29:
        return ReadPc(message);
    case 30:
        return ReadRegistersMessage(message);
    case 31:
        return WriteRegisterMessage(message);
    case 32:
    case 33:
        return Reply(message, ST_FAILED, 0);
    case 34:
        return SubCommand(message);
    case 41:
        return Step(message);
    case 44:
        return Go(message);
    case 45:
        return Reply(message, GDB_StopProcess(g_gdb.process, -1), 0);
    default:
        return Reply(message, ST_DONE, 0);
    }
}

} // namespace

QVX_REGISTER_RESET(ResetBackend, QVX_RESET_SUBSYSTEM)

GdbCoreBreakList &GDB_CoreBreakList() {
    return g_breaks;
}

GdbBackendSeam &GDB_Seam() {
    static GdbBackendSeam seam;
    return seam;
}

std::vector<GdbRegisterRow> &GDB_RegisterRows() {
    return g_rows;
}

CGdbRemote *GDB_Remote() {
    return g_gdb.remote.get();
}

int GDB_CopyRegisters(EmuMessage *message, const std::uint8_t *g, int gLength, int row) {
    std::uint8_t *p = message->Payload();
    int highest = 0;
    for (std::size_t i = 0; i < g_rows.size(); ++i) {
        if (row >= 0 && static_cast<int>(i) != row)
            continue;
        const GdbRegisterRow &r = g_rows[i];
        if (r.key < 0 || r.gdbNumber < 0)
            continue;
        const int offset = r.offset >= 0 ? r.offset : r.gdbNumber * 4;
        std::uint8_t *to = p + 4 * r.key;
        if (offset + r.size <= gLength)
            std::memcpy(to, g + offset, static_cast<std::size_t>(r.size));
        else
            g_gdb.remote->ReadRegister(r.gdbNumber, to, r.size, -1);
        highest = std::max(highest, r.key);
        if (row >= 0)
            return r.key * 4 + 4;
    }
    if (gLength >= 132 + 28)
        std::memcpy(p + 128, g + 132, 28);
    return highest * 4 + 4;
}

int GDB_Dispatch(EmuMessage *message, int totalLength) {
    (void)totalLength;
    int length = Handle(message);
    if (g_gdb.remote && g_gdb.remote->linkClosed)
        length = Reply(message, ST_LINK_CLOSED, 0);
    return length;
}

int GDB_Connect(int subCode, char *device, std::size_t room) {
    // The configuration line gives the text with the blank that separated it from the device name.
    const std::size_t blanks = std::strspn(device, " \t");
    std::memmove(device, device + blanks, std::strlen(device + blanks) + 1);
    if (!GDB_OpenLink(device, room)) {
        GDB_ShowInfo("cannot establish connection");
        return ST_CONNECT_FAILED;
    }
    GdbLinkConfig config;
    config.socket = GDB_Link().socket;
    config.serial = GDB_Link().serial;
    config.datagram = GDB_Link().datagram;
    config.readTimeout = g_gdb.readTimeout;
    config.littleEndian = LittleEndian();
    g_gdb.remote.reset(GDB_CreateRemote(config));
    CGdbRemote &r = *g_gdb.remote;
    r.debugFlags = g_gdb.debugFlags;
    if (g_gdb.options != 0xFF) {
        r.SetModes((g_gdb.options & 8) != 0, (g_gdb.options & 4) != 0);
        r.SetOptions(g_gdb.options);
    }
    g_gdb.disconnected = g_gdb.exited = g_gdb.started = false;
    g_gdb.process = 0;
    g_gdb.running = false;
    g_gdb.mapState = 0;
    std::string text;
    GdbConnectResult result;
    int model = 0;
    const int kind = r.Connect(&text, &result, g_gdb.attachProcess, &model);
    if (kind < 0) {
        std::snprintf(device, room, "%s", text.empty() ? "Monitor communication error" : text.c_str());
        GDB_CloseLink();
        g_gdb.remote.reset();
        return ST_CONNECT_FAILED;
    }
    if (result.process != -1) {
        if (!text.empty() && text != "unknown" && GDB_Seam().autoloadProcess)
            GDB_Seam().autoloadProcess(text.c_str());
        g_gdb.process = result.process;
        g_gdb.thread = result.thread;
    } else {
        g_gdb.process = -1;
    }
    if ((kind & 0xFF) == 4)
        GDB_Link().kgdb = true;
    g_gdb.started = g_gdb.needsOrderlyEnd = true;
    g_gdb.reverse = (kind & 0x100) != 0;
    g_gdb.processLevel = (kind & 0xFF) == 4;
    if (subCode == 2 && result.stopped) {
        r.Resume(g_gdb.process, -1);
        g_gdb.running = true;
    }
    if (!g_gdb.traceLibrary)
        GDB_LoadTraceLibrary();
    return ST_DONE;
}

int GDB_Disconnect(bool detach) {
    FreeTraceLibrary();
    if (!g_gdb.remote)
        return 1;
    g_breaks.entries.clear();
    if (g_gdb.needsOrderlyEnd) {
        g_gdb.needsOrderlyEnd = false;
        g_gdb.remote->Stop(g_gdb.process, -1);
        g_gdb.remote->Disconnect(detach);
    }
    g_gdb.disconnected = true;
    GDB_CloseLink();
    g_gdb.remote.reset();
    g_gdb.process = g_gdb.thread = -1;
    g_gdb.running = false;
    return 1;
}

void GDB_SetBreakpoints(long process, long thread) {
    if (!g_gdb.remote)
        return;
    std::vector<GdbBreakpointEntry> table;
    const std::vector<GdbCoreBreakpoint> &core = g_breaks.entries;
    for (std::size_t i = 0; i < core.size(); ++i) {
        const GdbCoreBreakpoint &b = core[i];
        bool duplicate = false;
        for (std::size_t j = 0; j < i && b.kind == 0; ++j)
            duplicate |= core[j].address == b.address && core[j].thread == b.thread;
        if (duplicate)
            continue;
        if (g_breaks.threadSpecific && process != 0 && process != -1 && process != b.thread)
            continue;
        GdbBreakpointEntry e;
        e.address = b.address;
        e.thread = b.thread;
        std::memcpy(e.instruction, kSoftwareBreak, sizeof kSoftwareBreak);
        table.push_back(e);
    }
    g_gdb.remote->InsertBreakpoints(process, thread, static_cast<int>(table.size()), table.data());
}

int GDB_StopProcess(long process, long thread) {
    if (!g_gdb.remote)
        return ST_FAILED;
    return g_gdb.remote->Stop(process, thread) == 0 ? ST_DONE : ST_FAILED;
}

void GDB_SetTraceLibraryName(const char *text) {
    while (*text == ' ' || *text == '"')
        ++text;
    std::string name;
    for (; *text && name.size() < 256; ++text)
        if (*text != '"')
            name += *text;
    g_gdb.traceLibraryName = name;
}

void GDB_LoadTraceLibrary() {
    if (g_gdb.traceLibraryName.empty())
        return;
    std::string error;
    errno = 0;
    void *library = OS_LibraryOpen(g_gdb.traceLibraryName.c_str(), &error);
    const int code = errno;
    if (!library) {
        if (GDB_Seam().showWarning)
            GDB_Seam().showWarning(DLL_LoadErrorText(g_gdb.traceLibraryName.c_str(), error.c_str(), code));
        return;
    }
    for (const char *entry :
         {"gdb_qry_traces_f", "gdb_set_trace_state_f", "gdb_qry_trace_state_f", "gdb_read_trace_f"}) {
        if (!OS_LibrarySymbol(library, entry, &error)) {
            char text[600];
            std::snprintf(text, sizeof text, "Cannot find `%s' in %s, error = %s\n", entry,
                          g_gdb.traceLibraryName.c_str(), error.c_str());
            if (GDB_Seam().showWarning)
                GDB_Seam().showWarning(text);
            break;
        }
    }
    g_gdb.traceLibrary = library;
}

int GDB_DiagHandler(int code, int argument, int count, std::int64_t value) {
    (void)argument;
    (void)count;
    if (code != 0x2002)
        return code;
    g_gdb.debugFlags = static_cast<std::uint8_t>(value);
    if (g_gdb.remote)
        g_gdb.remote->debugFlags = g_gdb.debugFlags;
    return 0;
}

std::uint32_t GDB_NiosStepTarget(std::uint32_t pc, std::uint32_t word, const std::uint32_t regs[32]) {
    const std::uint32_t op = word & 0x3F;
    const std::uint32_t a = word >> 27, b = (word >> 22) & 31;
    const auto imm = static_cast<std::int32_t>(static_cast<std::int16_t>((word >> 6) & 0xFFFF));
    const std::uint32_t next = pc + 4, branch = next + static_cast<std::uint32_t>(imm);
    const std::uint32_t ra = regs[a], rb = regs[b];
    const auto sa = static_cast<std::int32_t>(ra), sb = static_cast<std::int32_t>(rb);
    switch (op) {
    case 0x00: // call
    case 0x01: // jmpi
        return (pc & 0xF0000000u) | ((word >> 6) << 2);
    case 0x06: // br
        return branch;
    case 0x26: // beq
        return ra == rb ? branch : next;
    case 0x1E: // bne
        return ra != rb ? branch : next;
    case 0x0E: // bge
        return sa >= sb ? branch : next;
    case 0x16: // blt
        return sa < sb ? branch : next;
    case 0x2E: // bgeu
        return ra >= rb ? branch : next;
    case 0x36: // bltu
        return ra < rb ? branch : next;
    case 0x3A:
        switch ((word >> 11) & 0x3F) {
        case 0x05: // ret
            return regs[31];
        case 0x0D: // jmp
        case 0x1D: // callr
            return ra;
        case 0x01: // eret
            return regs[29];
        case 0x09: // bret
            return regs[30];
        default:
            return next;
        }
    default:
        return next;
    }
}

const char *DLL_LoadErrorText(const char *fileName, const char *systemText, int code) {
    static char text[256];
    (void)fileName;
    std::string reason = systemText ? systemText : "";
    while (!reason.empty() && static_cast<unsigned char>(reason.back()) < 0x20)
        reason.pop_back();
    if (reason.empty())
        std::snprintf(text, sizeof text, "Error loading DLL: FormatMessage failed with error 0x%x", code);
    else
        std::snprintf(text, sizeof text, "Error loading DLL: %s (0x%x)", reason.c_str(), code);
    return text;
}
