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
#include "win/message.h"

class KelStack : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        dir_ = std::filesystem::temp_directory_path() /
               ("qvx-kel-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        Reset();
        std::filesystem::remove_all(dir_);
    }
    static void Reset() {
        KEL_Reset();
        KEL_SetBreakProbe(nullptr);
        CBF_Reset();
        COM_Reset();
        EMU_Reset();
        WIN_ResetMessages();
        HOST_MessagesReset();
    }
    std::string Write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }
    static std::vector<std::string> Area() {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
            lines.emplace_back(AREA_Line(0, i));
        return lines;
    }
    // The error id a load of the text raises, "" when it loads.
    static std::string LoadError(const std::string &text) {
        try {
            KEL_RunScriptString(text.c_str(), "");
        } catch (const HostErrorUnwind &e) {
            return e.Id();
        }
        return "";
    }
    std::filesystem::path dir_;
};
