// The GDB remote back end wired as the debugger core's transport for the GDB interface mode.
#pragma once

#include <cstdint>

void APP_WireGdb();

struct BreakpointList;
// The software-breakpoint callback on the GDB interface: the program breakpoints placed as software
// breakpoints become the back end's list, which the next Go hands to the remote.
int APP_GdbSoftwareBreakpoints(BreakpointList &list, std::uint32_t request);
