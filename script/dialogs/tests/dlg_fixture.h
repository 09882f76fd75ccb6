// Set-up of the script dialog tests: the script engine with its macro executor, an empty window
// list, no dialogs, the DIALOG functions in the function chain, and helpers that run a script to
// its stop and read AREA 0.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/functable.h"
#include "host/error.h"
#include "script/commands/macros.h"
#include "script/dialogs/dialogcmds.h"
#include "script/dialogs/scriptdialog.h"
#include "script/stack.h"
#include "script/tests/kel_fixture.h"
#include "win/input/area.h"
#include "win/output/dialogitems.h"
#include "win/window.h"

class DlgFixture : public KelStack {
protected:
    void SetUp() override {
        KelStack::SetUp();
        WIN_ResetWindowList();
        DLG_ResetDialogs();
        KEL_InstallMacroExecutor();
        CBF_SetRadixSetting(0x10);
        PAR_SetGeneralFunctionTable(nullptr);
        DLG_InstallFunctionTables();
    }
    void TearDown() override {
        WIN_ResetWindowList();
        DLG_ResetDialogs();
        PAR_SetGeneralFunctionTable(nullptr);
        KelStack::TearDown();
    }
    // Runs the script text (as a file) until it stops; the error id of the run, "" for none.
    std::string Run(const std::string &text, const std::string &name = "t.kph") {
        const std::string file = Write(name, text);
        if (!CBF_ExecuteCommandLine(("DO \"" + file + "\"").c_str()))
            return CBF_GetLastError();
        return Step();
    }
    // Runs what the script stack holds until it stops.
    static std::string Step() {
        try {
            if (KEL_IsRunning())
                KEL_Step();
        } catch (const HostErrorUnwind &e) {
            return e.Id();
        }
        const char *id = CBF_GetLastError();
        return CBF_GetErrorFlag() && id ? id : "";
    }
    // A command line; the error id it raised, "" when it succeeded.
    static std::string Command(const std::string &line) {
        if (CBF_ExecuteCommandLine(line.c_str()))
            return CBF_GetErrorFlag() ? CBF_GetLastError() : "";
        return CBF_GetLastError();
    }
    static ScriptDialog *Current() { return DLG_References().current; }
    // The items of the current dialog, without the end record.
    static std::vector<WinDialogItem> Items() {
        std::vector<WinDialogItem> items;
        if (ScriptDialog *d = Current())
            items.assign(d->items.begin(), d->items.end() - 1);
        return items;
    }
    static std::string Text(const WinDialogItem &item) {
        const char *t = WIN_ItemLabel(&item);
        return t ? t : "<null>";
    }
    static ScriptDialogItemState *Item(const char *label) { return DLG_FindItem(label); }
    static std::string Macro(const char *name) {
        KelMacro *m = KEL_FindMacro(name, 0);
        return m ? m->value : "<none>";
    }
};
