// The start state every test of the program begins from: the program's subsystems registered,
// every module reset, the function tables installed, a directory of the test's own. Also running
// a command line as the user would and reading back what it printed and the error it raised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Registers the program's subsystems (once), resets every registered module and installs the
// function tables again (a reset empties the chain) with the start-up radix (hexadecimal).
void QVX_TestResetAll();

// What a command line did: its status (1 ran, 0 failed), the error identifier it raised ("" when
// none) and the lines it added to AREA 0.
struct QvxCommandResult {
    int status = 0;
    std::string error;
    std::vector<std::string> lines;
};
// Runs the line through the command framework, as a script line or a posted line runs.
QvxCommandResult QVX_RunCommand(const std::string &line);
// The lines of an AREA, oldest first.
std::vector<std::string> QVX_AreaLines(int area = 0);
// Whether a line of the AREA contains the text.
bool QVX_AreaHas(const std::string &text, int area = 0);

class QvxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A directory of this test's own, removed when it ends.
    const std::filesystem::path &TempDir() const { return dir_; }
    // Writes a file into the test's directory; its full path.
    std::string WriteFile(const std::string &name, const std::string &text) const;

private:
    std::filesystem::path dir_;
};

// QvxTest with a host clock the test moves by hand, so that deadlines and time stamps are exact and
// no test has to sleep. The program's millisecond and microsecond clocks count from SetUp; the
// system clock is back after TearDown.
class QvxClockTest : public QvxTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Microseconds since SetUp.
    static void SetUs(std::uint64_t us);
    static void AdvanceMs(std::uint64_t ms);
};
