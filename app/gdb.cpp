#include "app/gdb.h"

#include "backends/gdb/diagsink.h"
#include "backends/gdb/gdbback.h"
#include "cpu/nios2onchip.h"
#include "emu/backends.h"
#include "emu/core/runstate.h"
#include "host/messages.h"
#include "win/diag.h"
#include "win/input/area.h"

void APP_WireGdb() {
    BACKEND_Seam().gdbTransport = GDB_Dispatch;
    GdbBackendSeam &seam = GDB_Seam();
    seam.littleEndian = EMU_IsLittleEndian;
    seam.registerDiagHandler = HOST_RegisterDiagHandler;
    seam.showWarning = HOST_ShowWarningMessage;
    // The link classes' information lines go to the selected message area.
    TCPPLUG::DiagOutputSeam() = {AREA_PrintSelected, HOST_ShowWarningMessage,
                                 [](const char *text) { HOST_ErrorText(text); }};
}

int APP_GdbSoftwareBreakpoints(BreakpointList &list, std::uint32_t request) {
    const int result = BREAK_CollectSoftwareNios2(list, request);
    if (result != 1)
        return result;
    // The remote places and removes the breakpoints itself (Z0/z0): the debugger writes no break
    // code into the program, it only hands over the addresses.
    std::vector<GdbCoreBreakpoint> &entries = GDB_CoreBreakList().entries;
    entries.clear();
    for (const Nios2SoftEntry &e : BREAK_SoftTableNios2().entries)
        entries.push_back({e.address, 0, 0});
    return 1;
}
