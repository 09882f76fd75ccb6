// What the command framework needs of the text editor: showing a message in an editor window's
// own command line. A thin stand-in until the editor exists; the interface is the editor's.
#pragma once

// Shows the message last raised on the line (level 0 error, 2 warning) in the editor window
// that owns the line.
void EDIT_ShowLineMessage(int level);
