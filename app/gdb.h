// The GDB remote back end wired as the debugger core's transport for the GDB interface mode.
#pragma once

void APP_WireGdb();
