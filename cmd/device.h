// Command-line contexts: the devices of the device table (host "::", debugger "B::") as far as the
// command framework needs them. Each supplies the prompt that starts its lines and its root
// command table.
#pragma once

#include "cmd/cmdtable.h"

struct DeviceDescriptor {
    const char *prompt;   // "::", "B::"
    const char *name;     // qualifier word ("", "B")
    const char *softkey;  // softkey label ("    B    ")
    CBF_entry *rootTable; // the device's root command table
    bool inactive;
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
