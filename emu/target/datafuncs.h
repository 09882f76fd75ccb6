// The memory functions of the expression language (Data.Long(), Data.STRing() ...): values and
// strings read from target memory of the current core. A failed read raises the message of the
// target status; while a line is only checked, nothing is read.
#pragma once

#include "cmd/par/functable.h"

// What a later layer tells these functions (null: the answer of a build without that layer).
struct DataFunctionSeam {
    // The kind of the current evaluation; bit 2 while the script debugger evaluates for its value
    // display (null: 0).
    int (*evalSourceWord)() = nullptr;
};
DataFunctionSeam &EMU_DataFunctionSeam();

KelFunctionRecord *EMU_DataFunctionTable();
