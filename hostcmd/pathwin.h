// The search-path window of PATH.List.
#pragma once

// Opens the window (an open one comes to the front).
void PATH_OpenWindow();
// Draws an open window again (the list changed).
void PATH_RedrawWindow();
void PATH_ResetWindow();
