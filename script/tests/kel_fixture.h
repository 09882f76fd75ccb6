// The script engine's tests share this fixture: a clean engine, command framework and message
// state around every test, a directory of its own for script files, and AREA 0 as lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "emu/services.h"
#include "host/error.h"
#include "host/messages.h"
#include "hostcmd/services.h"
#include "script/loader.h"
#include "script/services.h"
#include "testing/fixture.h"
#include "win/message.h"

class KelStack : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        KEL_SetBreakProbe(nullptr);
        dir_ = TempDir();
    }
    void TearDown() override {
        KEL_SetBreakProbe(nullptr);
        QvxTest::TearDown();
    }
    // Back to the start state in the middle of a test.
    static void Reset() {
        QVX_TestResetAll();
        KEL_SetBreakProbe(nullptr);
    }
    std::string Write(const std::string &name, const std::string &text) { return WriteFile(name, text); }
    static std::vector<std::string> Area() { return QVX_AreaLines(0); }
    // The error id a load of the text raises, "" when it loads.
    static std::string LoadError(const std::string &text) {
        try {
            KEL_RunScriptString(text.c_str(), "");
        } catch (const HostErrorUnwind &e) {
            return e.Id();
        }
        return "";
    }
    std::filesystem::path dir_; // the test's directory
};
