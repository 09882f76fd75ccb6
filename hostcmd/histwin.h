// The history window of HISTory.type.
#pragma once

// Opens the window (an open one comes to the front).
void HIST_OpenWindow();
// Draws an open window again (the history or the recall changed).
void HIST_RedrawWindow();
void HIST_ResetWindow();
