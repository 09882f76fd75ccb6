#include "app/runcontrol.h"

#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/runcontrol.h"
#include "emu/target/regcmds.h"

void APP_WireRunControl() {
    RunControlSeam &rc = EMU_RunControlSeam();
    rc.go = EMU_RunControlGo;
    rc.breakTarget = EMU_RunControlBreak;
    // The stop is evaluated with the program's own instructions in memory; the refresh after an
    // accepted stop also drops the temporary breakpoints.
    rc.afterStop = [] {
        BREAK_AfterStop(false);
        EMU_LogRegisters();
    };
    rc.refreshBreakpoints = [] {
        BREAK_AfterStop(true);
        return 1;
    };
}
