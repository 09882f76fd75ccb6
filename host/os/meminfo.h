// Memory figures of the machine and the process, and the debugger-output channel of the
// operating system.
#pragma once

#include <cstdint>

struct OsMemoryFigures {
    std::uint64_t totalPhysical;
    std::uint64_t availablePhysical;
    std::uint64_t totalVirtual;     // address space the process may use
    std::uint64_t availableVirtual; // of it not yet reserved
    std::uint64_t workingSet;       // resident bytes of the process
    std::uint64_t privateBytes;     // data and stack bytes of the process
};

// Fills what the system tells; fields it cannot read stay 0.
OsMemoryFigures OS_GetMemoryFigures();

// Sends one line to the system's debug log (the place a system debugger or log reader watches).
void OS_DebugOutput(const char *text);
