// Symbol and section paths as operands of the expression parser.
#pragma once

void APP_WireSymbolPaths();
