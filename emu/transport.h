// The interface mode and the transports. The back end in use is one flag word,
// EmuInterfaceFlags; from it the transport is chosen, the one routine to which EMU_MsgSend hands
// every message. Beside the transports to the link and the back ends there are the transport
// without hardware, which answers a few requests itself and serves memory from the host memory
// image, and the guard transport of a disabled debugger.
#pragma once

#include <cstdint>

#include "emu/message.h"

struct CBF_entry;

enum EmuInterfaceFlags : std::uint32_t {
    EMU_IF_EMULATION_MEMORY = 0x1,
    EMU_IF_EMULATION_ONLY = 0x2,
    EMU_IF_LINK_LIBRARY = 0x4,
    EMU_IF_DISABLED = 0x8,
    EMU_IF_SIMULATOR = 0x10,
    EMU_IF_PIPELINED = 0x20,
    EMU_IF_PASSIVE = 0x40,
    EMU_IF_REMOTE = 0x80,
    EMU_IF_NO_DEBUGGER = 0x100,
    EMU_IF_HOST_BACKEND = 0x200,
    EMU_IF_NO_HARDWARE = 0x400,
    EMU_IF_GDB = 0x2000,
    EMU_IF_VADARUDO = 0x4000,
    EMU_IF_MODULE_GEN1 = 0x8000,
    EMU_IF_MDI = 0x10000,
    EMU_IF_IRIS = 0x80000,
    EMU_IF_MCD = 0x400000,
    EMU_IF_MCI = 0x800000,
    EMU_IF_GDI = 0x1000000,
    EMU_IF_CADI = 0x2000000,
    EMU_IF_HOST = 0x4000000,
    EMU_IF_QNX = 0x8000000,
    EMU_IF_NO_PIPELINING = 0x10000000,
    EMU_IF_PIPELINED_GROUP = EMU_IF_PIPELINED | EMU_IF_MCI,
};

// Stores the flags and chooses the transport; a guard transport or a lost link stays in place.
void EMU_SetInterfaceMode(std::uint32_t flags);
std::uint32_t EMU_InterfaceFlags();
// The flags of a connection mode (the HBX device name's number), then EMU_SetInterfaceMode.
void EMU_SelectInterfaceMode(int connectionMode, bool emulationMemoryPresent);
// The flags a connection mode gives (mode 7 excepted, which also sticks).
std::uint32_t EMU_InterfaceFlagsOfMode(int connectionMode, bool emulationMemoryPresent);
// Kind 0: disabled (0x8), 1: passive interface (0x40), other kinds keep the flags; locks "SYS"
// and "JTAG" of the debugger's command table and installs the guard transport.
void EMU_DisableDebugger(int kind);
bool EMU_GuardActive();
bool EMU_HardwarePresent();
// The debugger's top-level command table (null while there is none).
void EMU_SetDebuggerCommandTable(CBF_entry *table);
CBF_entry *EMU_DebuggerCommandTable();

// The Refresh thread runs only when enabled (debugger start) in the pipelined group.
void EMU_SetRefreshThreadEnabled(bool on);
bool EMU_RefreshThreadEnabled();
void EMU_RefreshThreadRestart();
// The link has been declared lost: the transport stays as it is.
void EMU_SetLinkDeclaredLost(bool lost);

EmuTransportFn EMU_CurrentTransport();
void EMU_SetTransport(EmuTransportFn transport);

// The access width of a memory request (codes 10 and 11) at address with length; width 0 lets it
// be chosen.
std::uint8_t EMU_MemoryAccessWidth(std::uint32_t address, std::uint32_t length, std::uint8_t width,
                                   bool wide);

int EMU_TransportLink(EmuMessage *message, int totalLength);
int EMU_TransportLinkChecked(EmuMessage *message, int totalLength);
int EMU_TransportPipelined(EmuMessage *message, int totalLength);
int EMU_TransportMciServer(EmuMessage *message, int totalLength);
int EMU_TransportLinkLibrary(EmuMessage *message, int totalLength);
int EMU_TransportNoHardware(EmuMessage *message, int totalLength);
int EMU_TransportGuard(EmuMessage *message, int totalLength);
int EMU_TransportSimulator(EmuMessage *message, int totalLength);
int EMU_TransportGdb(EmuMessage *message, int totalLength);
int EMU_TransportMciLibrary(EmuMessage *message, int totalLength);

void EMU_ResetTransports();
