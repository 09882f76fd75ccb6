// Shared set-up of the output, channel and wait tests: a command line whose root table holds the
// script commands of this folder and an EVAL command, over a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/tests/interp_reset.h"
#include "cmd/par/valargs.h"
#include "host/file/tests/filefixture.h"
#include "script/commands/channels.h"
#include "script/commands/macros.h"
#include "script/commands/print.h"
#include "script/commands/wait.h"
#include "script/functions/conventions.h"
#include "script/stack.h"
#include "win/input/area.h"
#include "win/message.h"
#include "win/window.h"

namespace outtest {

inline std::string g_text;
inline std::uint32_t g_type = 0;
inline int Eval(std::intptr_t) {
    g_type = CBF_ScanExpressionArgument(PAR_TYPE_ALL_VALUES);
    if (!CBF_EndOfArguments())
        return 1;
    if (g_type == PAR_TYPE_STRING)
        g_text = PAR_Result().value.s;
    else if (g_type == PAR_TYPE_BOOLEAN)
        g_text = NUM_BigWord(&PAR_Result().value.i, 0) ? "TRUE" : "FALSE";
    else
        g_text = std::to_string(NUM_BigWord(&PAR_Result().value.i, 0));
    return 1;
}

inline CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    // The test's own EVAL comes before the program's root table and its Eval.
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Eval, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// Links a function table behind the end of another (once).
inline void Chain(KelFunctionRecord *first, KelFunctionRecord *next) {
    KelFunctionRecord *row = first;
    while (row->name[0] || row->flags)
        ++row;
    row->next = next;
}

class OutFixture : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ParResetInterpreter();
        Chain(KEL_ChannelFunctionTable(), KEL_WaitFunctionTable());
        Chain(KEL_WaitFunctionTable(), nullptr);
        PAR_SetGeneralFunctionTable(KEL_ChannelFunctionTable());
        root[0].next = CBF_TableRef(KEL_PrintCommandTable());
        root[1].next = CBF_TableRef(KEL_ChannelCommandTable());
        root[2].next = CBF_TableRef(KEL_WaitCommandTable());
        WIN_ResetWindowList();
        WIN_ResetMessages();
        KEL_Init();
        KEL_ResetMacros();
        KEL_PrintResetState();
        KEL_ChannelsResetState();
        KEL_WaitResetState();
        savedRoot_ = CBF_HostDevice()->rootTable;
        root[4].next = CBF_TableRef(savedRoot_);
        CBF_HostDevice()->rootTable = root;
    }
    void TearDown() override {
        CBF_HostDevice()->rootTable = savedRoot_;
        KEL_ChannelsResetState();
        KEL_WaitResetState();
        KEL_PrintResetState();
        WIN_ResetMessages();
        WIN_ResetWindowList();
        CBF_Reset();
        PAR_FunctionTableResetState();
        FileFixture::TearDown();
    }
    CBF_entry *savedRoot_ = nullptr;
    static bool Run(const std::string &line) {
        const int ok = CBF_ExecuteCommandLine(line.c_str());
        EXPECT_EQ(ok, 1) << line << ": " << CBF_GetLastError();
        return ok == 1;
    }
    static std::string Fails(const std::string &line) {
        EXPECT_EQ(CBF_ExecuteCommandLine(line.c_str()), 0) << line;
        return CBF_GetLastError();
    }
    static std::string Eval(const std::string &expression) {
        g_text = "<unset>";
        Run("EVAL " + expression);
        return g_text;
    }
    // The newest line of an AREA.
    static std::string LastLine(int area = 0) {
        const std::size_t n = AREA_LineCount(area);
        return n ? AREA_Line(area, n - 1) : "<none>";
    }
    static std::string Macro(const char *name) {
        KelMacro *m = KEL_FindMacro(name, 0);
        return m ? std::string(m->value) : "<none>";
    }
};

} // namespace outtest
