#include "emu/transport.h"

#include <cstring>

#include "cmd/cmdtable.h"
#include "emu/backends.h"
#include "emu/connmode.h"
#include "emu/debughardware.h"
#include "emu/instructionset.h"
#include "emu/linklock.h"
#include "emu/pollreply.h"
#include "emu/runcontrol.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {

inline constexpr int kRegisterImageWords = 65;
inline constexpr std::uint32_t kGuardPassFlags = EMU_IF_DISABLED | EMU_IF_PASSIVE;

// The interface flags themselves live in the debug-hardware seam, where the INTERFACE.*() script
// functions read them; this module keeps only what the selection derives from them.
std::uint32_t &Flags() {
    return EMU_DebugHardwareSeam().interfaceFlags;
}

struct TransportState {
    EmuTransportFn transport = EMU_TransportNoHardware;
    EmuTransportFn saved = nullptr; // in place when the guard was installed
    bool guard = false;
    bool linkLost = false;
    bool refreshEnabled = false;
    CBF_entry *commandTable = nullptr;
    // The transport without hardware: its register image and its one stored word.
    std::uint32_t image[kRegisterImageWords] = {};
    std::uint32_t stored = 0;
};
TransportState g_tr;

void SetStatus(EmuMessage *message, int status) {
    message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
}

int Answer(EmuMessage *message, int status) {
    SetStatus(message, status);
    message->SetU16(EMU_MSG_REPLYLEN, 0);
    return EMU_MSG_HEADER;
}

void ApplyAccessWidth(EmuMessage *message) {
    const int code = message->Code();
    if (code != 10 && code != 11)
        return;
    message->bytes[EMU_MSG_WIDTH] =
        EMU_MemoryAccessWidth(message->GetU32(EMU_MSG_ADDRESS), message->GetU32(EMU_MSG_LENGTH),
                              message->bytes[EMU_MSG_WIDTH], MMU_TargetMemorySeam().wideAccess);
}

void InstallGuard() {
    if (g_tr.guard)
        return;
    g_tr.saved = g_tr.transport;
    g_tr.transport = EMU_TransportGuard;
    g_tr.guard = true;
}

// Memory through the host memory image, piece by piece; a piece that is not mapped ends it with
// status 157. Returns the bytes moved.
std::uint32_t HostImageAccess(EmuMessage *message, bool write, std::uint32_t length) {
    const MmuMemorySeam &memory = MMU_TargetMemorySeam();
    const std::uint32_t address = message->GetU32(EMU_MSG_ADDRESS);
    const std::uint32_t access = message->GetU32(EMU_MSG_ACCESS);
    const std::uint32_t space = message->GetU32(EMU_MSG_SPACE);
    std::uint32_t done = 0;
    while (done < length) {
        std::uint32_t n = 0;
        if (memory.hostImageAccess)
            n = memory.hostImageAccess(write, address + done, access, space, message->Payload() + done,
                                       length - done);
        if (n == 0 || n > length - done) {
            SetStatus(message, 157);
            break;
        }
        done += n;
    }
    return done;
}

void ShowNoDevice(bool lineOnly) {
    EMU_SetError(147);
    const char *text = EMU_StatusCurrentAnchor();
    if (lineOnly)
        HOST_ShowErrorMessage(text);
    else
        HOST_ErrorText(text);
}

} // namespace

std::uint32_t EMU_InterfaceFlags() {
    return Flags();
}

void EMU_SetInterfaceMode(std::uint32_t flags) {
    Flags() = flags;
    SysConfigSeam &sys = SYS_ConfigSeam();
    sys.hostBackEnd = false;
    sys.hostBreakpointHandling = false;
    if (!(flags & EMU_IF_PIPELINED_GROUP) && EMU_LinkKind() != 2)
        EMU_SetInstanceNumber(0);
    if (g_tr.guard || g_tr.linkLost)
        return;

    EmuTransportFn transport = EMU_TransportNoHardware;
    bool hostBackEnd = false;
    if (flags & (EMU_IF_NO_HARDWARE | EMU_IF_SIMULATOR)) {
        if (!(flags & EMU_IF_NO_HARDWARE))
            transport = EMU_TransportSimulator;
        hostBackEnd = true;
    } else if (flags & EMU_IF_GDI) {
    } else if (flags & EMU_IF_HOST_BACKEND) {
        hostBackEnd = true;
    } else if (flags & (EMU_IF_CADI | EMU_IF_MCD | EMU_IF_IRIS | EMU_IF_MDI)) {
    } else if (flags & (EMU_IF_VADARUDO | EMU_IF_REMOTE)) {
        hostBackEnd = true;
    } else if (flags & EMU_IF_PIPELINED_GROUP) {
        hostBackEnd = true;
        if (flags & EMU_IF_MCI)
            transport =
                EMU_ConnectionState().mciLibraryInProcess ? EMU_TransportMciLibrary : EMU_TransportMciServer;
        else
            transport = EMU_TransportPipelined;
    } else if (flags & EMU_IF_MODULE_GEN1) {
        transport = EMU_TransportPipelined;
        hostBackEnd = true;
    } else if (flags & EMU_IF_LINK_LIBRARY) {
        transport = EMU_TransportLinkLibrary;
    } else if (flags & EMU_IF_GDB) {
        transport = EMU_TransportGdb;
    } else if (!(flags & (EMU_IF_HOST | EMU_IF_QNX))) {
        transport = EMU_TransportLink;
    }
    g_tr.transport = transport;
    sys.hostBackEnd = hostBackEnd;

    if (g_tr.refreshEnabled && (!(flags & EMU_IF_PIPELINED_GROUP) || (flags & EMU_IF_NO_PIPELINING))) {
        g_tr.refreshEnabled = false;
        MmuMemorySeam &memory = MMU_TargetMemorySeam();
        if (memory.refreshStop)
            memory.refreshStop();
        EMU_LinkLockDisable();
        if (memory.refreshThreadStop)
            memory.refreshThreadStop();
    }
}

std::uint32_t EMU_InterfaceFlagsOfMode(int connectionMode, bool emulationMemoryPresent) {
    switch (connectionMode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return EMU_IF_HOST_BACKEND;
    case 6:
        return EMU_IF_PIPELINED | (emulationMemoryPresent ? std::uint32_t{EMU_IF_EMULATION_MEMORY} : 0u);
    case 7:
        return EMU_IF_NO_DEBUGGER;
    case 8:
    case 9:
        return EMU_IF_SIMULATOR;
    case 10:
    case 11:
        return EMU_IF_NO_HARDWARE;
    case 15:
        return EMU_IF_VADARUDO;
    case 16:
        return EMU_IF_REMOTE;
    case 18:
        return EMU_IF_GDI;
    case 20:
        return EMU_IF_MDI;
    case 21:
    case 22:
        return EMU_IF_GDB;
    case 23:
        return EMU_IF_QNX;
    case 24:
    case 25:
        return EMU_IF_HOST;
    case 27:
        return EMU_IF_CADI;
    case 28:
        return EMU_IF_IRIS;
    case 29:
        return EMU_IF_MCD;
    case 31:
    case 32:
        return EMU_IF_LINK_LIBRARY;
    case 33:
    case 34:
        return EMU_IF_MCI;
    default:
        return EMU_IF_DISABLED;
    }
}

void EMU_SelectInterfaceMode(int connectionMode, bool emulationMemoryPresent) {
    // Once the instance was accepted as one without debugger it stays one.
    const std::uint32_t flags = connectionMode == 7 || EMU_ConnectionState().noDebugger
                                    ? EMU_IF_NO_DEBUGGER
                                    : EMU_InterfaceFlagsOfMode(connectionMode, emulationMemoryPresent);
    EMU_SetInterfaceMode(flags);
    if (flags & EMU_IF_DISABLED)
        InstallGuard();
}

void EMU_DisableDebugger(int kind) {
    if (g_tr.commandTable) {
        CBF_SetEntryLocked(g_tr.commandTable, "SYS", true);
        CBF_SetEntryLocked(g_tr.commandTable, "JTAG", true);
    }
    if (kind == 0)
        Flags() = EMU_IF_DISABLED;
    else if (kind == 1)
        Flags() = EMU_IF_PASSIVE;
    InstallGuard();
}

bool EMU_GuardActive() {
    return g_tr.guard;
}

bool EMU_HardwarePresent() {
    return !(Flags() & EMU_IF_NO_HARDWARE);
}

void EMU_SetDebuggerCommandTable(CBF_entry *table) {
    g_tr.commandTable = table;
}
CBF_entry *EMU_DebuggerCommandTable() {
    return g_tr.commandTable;
}

void EMU_SetRefreshThreadEnabled(bool on) {
    g_tr.refreshEnabled = on;
}
bool EMU_RefreshThreadEnabled() {
    return g_tr.refreshEnabled;
}

void EMU_RefreshThreadRestart() {
    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    if (memory.refreshStop)
        memory.refreshStop();
    if (!g_tr.refreshEnabled)
        return;
    EMU_LinkLockSetup();
    if (memory.refreshThreadStart)
        memory.refreshThreadStart();
}

void EMU_SetLinkDeclaredLost(bool lost) {
    g_tr.linkLost = lost;
}

EmuTransportFn EMU_CurrentTransport() {
    return g_tr.transport;
}
void EMU_SetTransport(EmuTransportFn transport) {
    g_tr.transport = transport ? transport : EMU_TransportNoHardware;
}

std::uint8_t EMU_MemoryAccessWidth(std::uint32_t address, std::uint32_t length, std::uint8_t width,
                                   bool wide) {
    if (width == 0)
        width = (address % 4 == 0 && length % 4 == 0) ? 4 : ((address | length) & 1) ? 1 : 2;
    if (wide) {
        if (width > 16)
            width = 16;
        else if (width == 8)
            width = 4;
    } else if (width >= 5) {
        width = 4;
    }
    if (address % width != 0 || length % width != 0)
        width = 1;
    return width;
}

int EMU_TransportLink(EmuMessage *message, int totalLength) {
    ApplyAccessWidth(message);
    const EmuTransportFn send = EMU_LinkServices().sendCoreMessage;
    if (EMU_LinkKind() != 1 || !send)
        return Answer(message, 255);
    return send(message, totalLength);
}

int EMU_TransportLinkChecked(EmuMessage *message, int totalLength) {
    const EmuLinkServices &link = EMU_LinkServices();
    if (!link.linkAddressConfigured || !link.linkAddressConfigured())
        return Answer(message, 28);
    return EMU_TransportLink(message, totalLength);
}

int EMU_TransportPipelined(EmuMessage *message, int totalLength) {
    const EmuTransportFn send = EMU_LinkServices().sendControllerMessage;
    if (!send)
        return Answer(message, 255);
    const int written = send(message, totalLength);
    // Another instance holds the link: nothing was sent.
    if (message->Status() == 154)
        return written;
    EMU_MsgAdvanceRing();
    if (!(message->bytes[EMU_MSG_SLOT] & EMU_SLOT_DEFERRED) && message->Status() == 0)
        EMU_MsgWaitReply(message);
    return written;
}

int EMU_TransportMciServer(EmuMessage *message, int totalLength) {
    const auto client = BACKEND_Seam().mciServerTransport;
    if (!client)
        return Answer(message, 255);
    const std::uint32_t lengths = static_cast<std::uint32_t>(EMU_MSG_TOTAL_MAX) << 16 |
                                  (static_cast<std::uint32_t>(totalLength) & 0xFFFF);
    const int result = client(message, lengths);
    if (result != 1)
        SetStatus(message, result);
    return -1;
}

int EMU_TransportLinkLibrary(EmuMessage *message, int totalLength) {
    ApplyAccessWidth(message);
    const EmuTransportFn library = BACKEND_Seam().linkLibraryTransport;
    return library ? library(message, totalLength) : -1;
}

int EMU_TransportSimulator(EmuMessage *message, int totalLength) {
    const EmuTransportFn simulator = ISS_Seam().transport;
    return simulator ? simulator(message, totalLength) : EMU_TransportNoHardware(message, totalLength);
}

int EMU_TransportGdb(EmuMessage *message, int totalLength) {
    const EmuTransportFn gdb = BACKEND_Seam().gdbTransport;
    return gdb ? gdb(message, totalLength) : Answer(message, 255);
}

int EMU_TransportMciLibrary(EmuMessage *message, int totalLength) {
    const EmuTransportFn library = BACKEND_Seam().mciLibraryTransport;
    return library ? library(message, totalLength) : Answer(message, 255);
}

int EMU_TransportNoHardware(EmuMessage *message, int totalLength) {
    SetStatus(message, 1);
    std::uint8_t *payload = message->Payload();
    switch (message->Code()) {
    case 1:
        if (message->SubCode() == 8)
            std::memset(g_tr.image, 0, sizeof g_tr.image);
        if ((Flags() & EMU_IF_SIMULATOR) && message->SubCode() != 0)
            ShowNoDevice(true);
        break;
    case 2:
        message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(EMU_EncodePollReplyNoHardware(payload)));
        break;
    case 3:
    case 23:
    case 52:
    case 81:
    case 8:
    case 12:
    case 19:
    case 33:
    case 45:
    case 58:
        break;
    case 10:
    case 65: {
        const std::uint32_t length = message->GetU32(EMU_MSG_LENGTH);
        // The reply must fit the payload.
        if (length > static_cast<std::uint32_t>(EMU_MSG_PAYLOAD_MAX))
            return Answer(message, 157);
        message->SetU16(EMU_MSG_REPLYLEN,
                        static_cast<std::uint16_t>(HostImageAccess(message, false, length)));
        break;
    }
    case 11:
    case 66: {
        const std::uint32_t length = message->GetU32(EMU_MSG_LENGTH);
        // Only what was sent can be written.
        if (totalLength < EMU_MSG_HEADER || length > static_cast<std::uint32_t>(totalLength - EMU_MSG_HEADER))
            return Answer(message, 157);
        HostImageAccess(message, true, length);
        message->SetU16(EMU_MSG_REPLYLEN, 0);
        break;
    }
    case 27:
        message->SetU32(EMU_MSG_PAYLOAD, g_tr.stored);
        message->SetU16(EMU_MSG_REPLYLEN, 0);
        break;
    case 28:
        g_tr.stored = message->GetU32(EMU_MSG_PAYLOAD);
        break;
    case 29:
    case 32:
        message->SetU16(EMU_MSG_REPLYLEN, 0);
        break;
    case 30:
        for (int i = 0; i < kRegisterImageWords; ++i)
            message->SetU32(EMU_MSG_PAYLOAD + 4 * i, g_tr.image[i]);
        message->SetU16(EMU_MSG_REPLYLEN, 112);
        break;
    case 31: {
        const std::uint32_t address = message->GetU32(EMU_MSG_ADDRESS);
        if (address < 4 * kRegisterImageWords)
            g_tr.image[address / 4] = message->GetU32(EMU_MSG_PAYLOAD);
        break;
    }
    case 41:
    case 44:
        ShowNoDevice(false);
        break;
    default:
        SetStatus(message, 255);
        break;
    }
    return EMU_MSG_HEADER + message->ReplyLength();
}

int EMU_TransportGuard(EmuMessage *message, int totalLength) {
    const int code = message->Code();
    const int subCode = message->SubCode();
    if (code == 1 && subCode == 0)
        return Answer(message, (Flags() & EMU_IF_PASSIVE) ? 1 : 0);
    if ((code == 1 && subCode != 255) || code == 110)
        return Answer(message, 140);
    if ((Flags() & kGuardPassFlags) || !g_tr.saved)
        return EMU_TransportNoHardware(message, totalLength);
    return g_tr.saved(message, totalLength);
}

void EMU_ResetTransports() {
    g_tr = TransportState{};
    Flags() = 0;
}

QVX_REGISTER_RESET(EMU_ResetTransports, QVX_RESET_SUBSYSTEM)
