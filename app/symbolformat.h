#pragma once

// Puts the symbol database's address texts behind the seams the debugger core and the listing read.
void APP_WireSymbolFormatting();
