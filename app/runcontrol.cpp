#include "app/runcontrol.h"

#include "cpu/listing.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/core/codemenu.h"
#include "emu/core/menuaddr.h"
#include "emu/runcontrol.h"
#include "win/input/pointer.h"

void APP_WireRunControl() {
    RunControlSeam &rc = EMU_RunControlSeam();
    rc.go = EMU_RunControlGo;
    rc.breakTarget = EMU_RunControlBreak;
    // The stop is evaluated with the program's own instructions in memory; the refresh after an
    // accepted stop also drops the temporary breakpoints.
    rc.afterStop = [] { BREAK_AfterStop(false); };
    rc.refreshBreakpoints = [] {
        BREAK_AfterStop(true);
        return 1;
    };
    // A press that starts a new mark forgets what an earlier local menu was opened on.
    WIN_SetPressHook(EMU_ClearMenuAddress);
    // The code windows' breakpoint actions read the breakpoint list through the listing's query.
    EMU_CodeMenuServices().breakpointFlags = LIST_BreakpointFlagPairs;
}
