// Command-line contexts: the devices of the device table (host "::", debugger "B::") as far as the
// command framework needs them. Each supplies the prompt that starts its lines and its root
// command table.
#pragma once

#include "cmd/cmdtable.h"

#include <cstddef>
#include <cstdint>

struct DeviceDescriptor {
    const char *prompt;   // "::", "B::"; its first letter tells the kind ("B" debugger, "S" stimuli)
    const char *name;     // qualifier word ("", "B")
    const char *softkey;  // softkey label ("    B    ")
    CBF_entry *rootTable; // the device's root command table; without one the device has no prompt
    bool inactive;

    // What the device table services read: the two further prompt texts (a duplicate's number is
    // appended to them), the help prefix, the title, the state-line anchor, and the flag that keeps
    // the device from being the default device.
    const char *prompt2 = nullptr;
    const char *prompt3 = nullptr;
    const char *helpPrefix = nullptr;
    const char *title = nullptr;
    const char *stateLineAnchor = nullptr;
    bool notDefault = false;
    // An instance without debugger (connection mode 7) and the instance's debug-port mask.
    bool noDebugger = false;
    std::uint32_t debugPortMask = 0;
    // The device's handlers, each optional: the start check (false refuses, with a message in the
    // buffer), the work of every main-loop turn, the turn end after a command (restore: undo one
    // nesting level of temporary selections), the shutdown, the device events of
    // HOST_BroadcastDeviceEvent and the selection of the device's command line.
    bool (*startCheck)(char *message, std::size_t size) = nullptr;
    void (*perTurn)() = nullptr;
    void (*turnEnd)(int restore) = nullptr;
    void (*shutdown)() = nullptr;
    int (*deviceEvent)(int kind) = nullptr;
    void (*select)() = nullptr;
};

// The device table (null-terminated) and its two members.
DeviceDescriptor **CBF_DeviceTable();
DeviceDescriptor *CBF_HostDevice();
DeviceDescriptor *CBF_DebuggerDevice();
// The qualifier words of the devices ("::" and "B::"), included in every root command table.
CBF_entry *CBF_DeviceQualifierTable();
// The root command table of the devices: the device qualifiers and every table registered.
CBF_entry *CBF_RootCommandTable();
// Adds a table to the root command table, behind those registered before (once; a table already
// there stays where it is). False when the root table is full.
bool CBF_RegisterRootTable(CBF_entry *table);
