#include "testing/fixture.h"

#include <fstream>
#include <random>

#include "app/subsystem.h"
#include "cmd/execute.h"
#include "cmd/init.h"
#include "host/display.h"
#include "host/zrtl/resetreg.h"
#include "win/input/area.h"

void QVX_TestResetAll() {
    APP_RegisterSubsystems();
    QVX_ResetAll();
    CBF_InstallFunctionTables();
    // The command framework's start-up setting.
    CBF_SetRadixSetting(0x10);
}

QvxCommandResult QVX_RunCommand(const std::string &line) {
    QvxCommandResult result;
    const std::size_t before = AREA_LineCount(0);
    result.status = CBF_ExecuteCommandLine(line.c_str());
    if (result.status == 0 && CBF_GetLastError())
        result.error = CBF_GetLastError();
    const std::size_t after = AREA_LineCount(0);
    // A full AREA drops its oldest lines: then every line it holds is new.
    for (std::size_t i = after >= before ? before : 0; i < after; ++i)
        result.lines.emplace_back(AREA_Line(0, i));
    return result;
}

std::vector<std::string> QVX_AreaLines(int area) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < AREA_LineCount(area); ++i)
        lines.emplace_back(AREA_Line(area, i));
    return lines;
}

bool QVX_AreaHas(const std::string &text, int area) {
    for (const std::string &line : QVX_AreaLines(area))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void QvxTest::SetUp() {
    QVX_TestResetAll();
    // Unique per process (a shuffled run of a test program and its one-test runs go on at the same
    // time, and other checkouts' tests may too), and short: some tests show paths in cut lines.
    const std::string name = "qvx-t" + std::to_string(std::random_device{}());
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void QvxTest::TearDown() {
    QVX_ResetAll();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string QvxTest::WriteFile(const std::string &name, const std::string &text) const {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

namespace {
std::uint64_t g_clockUs = 0;
std::uint64_t ClockCounter() {
    return g_clockUs;
}
std::uint64_t ClockTicks() {
    return g_clockUs / 1000;
}
} // namespace

void QvxClockTest::SetUp() {
    QvxTest::SetUp();
    g_clockUs = 0;
    HOST_SetTimeSource(ClockCounter, 1000000, ClockTicks);
}

void QvxClockTest::TearDown() {
    HOST_SetTimeSource(nullptr, 0, nullptr);
    QvxTest::TearDown();
}

void QvxClockTest::SetUs(std::uint64_t us) {
    g_clockUs = us;
}

void QvxClockTest::AdvanceMs(std::uint64_t ms) {
    g_clockUs += ms * 1000;
}
