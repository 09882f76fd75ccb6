// The SIM command group: loading, listing, commanding and unloading peripheral models, the AREA of
// their output, the interrupt lines of core 0 and the model-host reset.
#pragma once

struct CBF_entry;
struct WinRecord;

CBF_entry *SIM_CommandTable();
// The body of the model list window.
int SIM_ModelListUpdate(WinRecord *window);
// The model-host reset joins the debugger's global reset.
void SIM_RegisterModelLayer();
