#include "app/gdb.h"

#include "backends/gdb/diagsink.h"
#include "backends/gdb/gdbback.h"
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
