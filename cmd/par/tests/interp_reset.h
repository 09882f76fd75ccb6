// The start state that tests of commands and expressions begin from: interpreter, parser, address
// model, evaluation and function tables reset, hexadecimal radix, 32-bit numbers.
#pragma once

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"

inline void ParResetInterpreter() {
    CBF_Reset();
    CBF_SetRadixSetting(0x10);
    NUM_NarrowMode() = 1;
    PAR_ResetState();
    PAR_AddressResetState();
    PAR_EvalResetState();
    PAR_FunctionTableResetState();
}
