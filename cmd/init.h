// Start-up of the command framework, entries built at run time, and the hooks that the menu and
// command-file parsers of other subsystems call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cmd/cmdtable.h"

// Sets the framework up: settings, garbage-collection lists, the main line's device, a first
// typing pass so that the softkeys show the top-level commands, and the start banner.
void CBF_Init();
// Registers how a subsystem links its script-function tables into the general chain (usually
// PAR_LinkFunctionTable calls); CBF_Init runs every installer in registration order. A name
// registered again replaces its installer.
void CBF_RegisterFunctionTables(const char *name, std::function<void()> install);
// Runs the registered installers (also after a reset of the function-table state).
void CBF_InstallFunctionTables();
// Ends the framework at program end (the garbage-collection lists are deleted).
void CBF_Exit();

void CBF_InitEntry(CBF_entry *entry, std::uint32_t type, const char *name, const char *longname,
                   const char *label, std::intptr_t next, CbfHandler handler, const char *help);

struct HostBufferRef {
    void *pointer;
    std::size_t size;
};
HostBufferRef HOST_MakeBufferRef(void *pointer, std::size_t size);

void CBF_ParseBeginHook();
void CBF_ParseEndHook();
