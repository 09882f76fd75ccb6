// A command-line context of its own with one command, EVAL <expression>, that keeps the value of
// its expression as text, so that tests can run script functions the way a user types them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/par/tests/interp_reset.h"
#include "cmd/par/valargs.h"
#include "script/functions/conventions.h"
#include "testing/testdevice.h"

namespace qvx_fct_test {

inline std::string g_value;

// The value with its type: "S:text", "H:n", "I:n" (low 64 bits as signed), "B:TRUE", "F:", "T:n".
inline std::string Describe(uint32_t type, const ParResult &r) {
    const auto low = static_cast<int64_t>(NUM_BigWord(&r.value.i, 0));
    switch (type) {
    case PAR_TYPE_STRING:
        return std::string("S:") + r.value.s;
    case PAR_TYPE_HEX:
        return "H:" + std::to_string(low);
    case PAR_TYPE_INTEGER:
        return "I:" + std::to_string(low);
    case PAR_TYPE_BOOLEAN:
        return low ? "B:TRUE" : "B:FALSE";
    case PAR_TYPE_FLOAT:
        return "F:";
    case PAR_TYPE_TIME:
        return "T:" + std::to_string(r.value.t.time);
    default:
        return "?:" + std::to_string(type);
    }
}

inline int Eval(std::intptr_t) {
    const uint32_t type = CBF_ScanExpressionArgument(PAR_TYPE_ALL_VALUES);
    g_value = Describe(type, PAR_Result()); // also in the typing pass
    CBF_EndOfArguments();
    return 1;
}

inline CBF_entry g_root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Eval, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class EvalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ParResetInterpreter();
        FCT_ConventionsResetState();
        FCT_InstallFunctionTables();
        QVX_UseTestRootTable(g_root);
    }
    void TearDown() override {
        CBF_Reset();
        PAR_FunctionTableResetState();
        FCT_ConventionsResetState();
    }

public:
    // The value, or "error <id>" followed by the non-empty insert texts.
    static std::string Value(const std::string &expression) {
        g_value = "<unset>";
        if (CBF_ExecuteCommandLine(("EVAL " + expression).c_str()) == 1)
            return g_value;
        std::string text = std::string("error ") + CBF_GetLastError();
        for (const std::string &insert : CBF_GetLastErrorInserts())
            if (!insert.empty())
                text += " " + insert;
        return text;
    }
    // The value the typing pass sees, or "error".
    static std::string Typed(const std::string &expression) {
        g_value = "<unset>";
        if (CBF_CheckCommandText(("EVAL " + expression).c_str()) != 0)
            return "error";
        return g_value;
    }
};

} // namespace qvx_fct_test
