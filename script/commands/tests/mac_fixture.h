// Set-up of the macro and flow-control tests: the script engine's fixture with the macro-expanding
// line executor installed, and helpers that run a script text to its stop.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/execute.h"
#include "host/error.h"
#include "script/commands/flow.h"
#include "script/commands/macros.h"
#include "script/stack.h"
#include "script/tests/kel_fixture.h"
#include "win/input/area.h"

class MacFixture : public KelStack {
protected:
    void SetUp() override {
        KelStack::SetUp();
        KEL_InstallMacroExecutor();
        CBF_SetRadixSetting(0x10);
    }
    // Runs the script text (as a file) until it stops; returns the error id of the run, "" for none.
    std::string Run(const std::string &text, const std::string &name = "t.kph") {
        const std::string file = Write(name, text);
        const int loaded = CBF_ExecuteCommandLine(("DO \"" + file + "\"").c_str());
        if (!loaded)
            return CBF_GetLastError();
        return Step();
    }
    // Runs the script on the stack until it stops; a failed line unwinds out of the step.
    static std::string Step() {
        try {
            KEL_Step();
        } catch (const HostErrorUnwind &e) {
            return e.Id();
        }
        return "";
    }
    // The id of the last error the run reported, "" when none.
    static std::string ErrorShown() {
        const char *id = CBF_GetLastError();
        return id ? id : "";
    }
    static std::string Value(const char *name) {
        KelMacro *macro = KEL_FindMacro(name, 0);
        return macro ? macro->value : "<none>";
    }
    static int StackDepth() { return KEL_FrameIndex(KEL_GetCurrentFrame()); }
};
