// Run control and the breakpoint commit wired into the debugger core's run-control seam: Go and
// Break with the breakpoint work around a start, and the software breakpoints taken out after
// every stop.
#pragma once

void APP_WireRunControl();
