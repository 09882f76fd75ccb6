// Shared fixture of the parser tests: a clean parser in execute mode, Hex radix, narrow numbers,
// and helpers that run one expression and report its type, printed value or error identifier.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/diagnose.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/par/tests/interp_reset.h"
#include "host/error.h"

constexpr uint32_t kAllTypes = PAR_TYPE_ALL_VALUES | PAR_TYPE_EMPTY;

struct ParOutcome {
    uint32_t type = 0;
    std::string error; // identifier raised, "" when none
};

inline ParOutcome ParRun(const char *text, uint32_t mask = kAllTypes, uint32_t flags = 0) {
    ParOutcome out;
    try {
        out.type = PAR_ParseText(text, mask, flags);
    } catch (const HostErrorUnwind &e) {
        out.type = PAR_TYPE_ERROR;
        out.error = e.Id();
    }
    return out;
}

// The value lines of the evaluation dump, without the headline: the printed form of a result.
inline std::string ParPrinted() {
    std::vector<std::string> lines = PAR_DiagnoseLines(2, "", 0);
    // Title, echo, caret, headline, then the value lines up to "Result.length".
    std::string out;
    for (size_t i = 4; i < lines.size() && lines[i].rfind("Result.length", 0) != 0; ++i)
        out += (out.empty() ? "" : "\n") + lines[i];
    return out;
}

inline uint64_t ParLow64() {
    return NUM_BigWord(&PAR_Result().value.i, 0);
}

class ParTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParResetInterpreter();
        PAR_SetDiagnosticOptions(0);
    }
    void TearDown() override {
        NUM_NarrowMode() = 1;
        CBF_SetRadixSetting(0x10);
    }
};
