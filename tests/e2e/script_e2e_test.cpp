// Every script of tests/e2e/scripts/ runs headless through the real qvx (qvx -s NAME.kph, the
// console screen driver) and its output is compared with NAME.out beside it; NAME.in, when there
// is one, is typed at start-up (else "QUIT"). The .out file holds the standard output as it
// stands, then, when the run wrote to standard error, a line "--- stderr" and that text, and last
// a line "--- exit N" with the exit code. The scripts folder is copied into the run directory, so
// a script may DO its neighbours or read small data files beside it; the run directory's path is
// written "$DIR" in the expected text. The start-up banner before the script's output is left out.
#include "qvx_runner.h"

#include <algorithm>
#include <sstream>

namespace {
using namespace qvx_e2e;

const fs::path kScripts = TST_SourceDir() / "tests" / "e2e" / "scripts";

std::vector<std::string> ScriptNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(kScripts, ec))
        if (entry.path().extension() == ".kph")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
    if (from.empty())
        return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class ScriptRun : public QvxDirTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ScriptRun, OutputMatches) {
    const std::string name = GetParam();
    for (const auto &entry : fs::directory_iterator(kScripts))
        if (entry.path().extension() != ".out" && entry.path().extension() != ".in")
            fs::copy_file(entry.path(), dir_ / entry.path().filename(), fs::copy_options::overwrite_existing);
    const fs::path expectedFile = kScripts / (name + ".out");
    ASSERT_TRUE(fs::exists(expectedFile)) << name << ".kph has no " << name << ".out beside it";

    // Lines typed at start-up wait for the script; NAME.in holds them when the script needs
    // any, else QUIT ends qvx once the script has stopped.
    const fs::path typed = kScripts / (name + ".in");
    RunResult r =
        Start({{"-s", name + ".kph"}, {}, Stdin::Text, fs::exists(typed) ? ReadFile(typed) : "QUIT\n"});
    std::string actual = r.out;
    // The start-up banner is the same for every script.
    const std::string banner = "Executing startup script...\n";
    if (const std::size_t at = actual.find(banner); at != std::string::npos)
        actual.erase(0, at + banner.size());
    if (!r.err.empty())
        actual += "--- stderr\n" + r.err;
    actual += "--- exit " + std::to_string(r.exitCode) + "\n";
    ReplaceAll(actual, Canonical(dir_.string()), "$DIR");
    ReplaceAll(actual, dir_.string(), "$DIR");
    EXPECT_EQ(actual, ReadFile(expectedFile)) << "script " << name << ".kph";
}

// "~~~~" is the directory of the running script, also for a script another one called, and DO
// finds a script without its ".kph".
TEST_F(QvxDirTest, ScriptDirectoryOfACalledScript) {
    fs::create_directories(dir_ / "sub" / "lib");
    Write("top.kph", "DO sub/a\n");
    Write("sub/a.kph", "PRINT \"a in \" OS.PresentKelphornDirectory()\nDO ~~~~/lib/b\n");
    Write("sub/lib/b.kph", "PRINT \"b ran\"\n");
    RunResult r = Start({{"-s", "top.kph"}, {}, Stdin::Text, "QUIT\n"});
    EXPECT_NE(r.out.find("a in " + Path("sub") + "\nb ran\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err, "");
}

// Without a screen no key and no typed line can come: a script that waits in INKEY or ENTER ends
// the run as any headless run with nothing left to do, instead of waiting for ever.
TEST_F(QvxDirTest, HeadlessInkeyAndEnterEndTheRun) {
    for (const char *script :
         {"INKEY &k\nPRINT \"not reached\"\n", "AREA.view\nENTER &a\nPRINT \"not reached\"\n"}) {
        Write("wait.kph", script);
        RunResult r = Start({{"-s", "wait.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null});
        EXPECT_EQ(r.exitCode, 3) << script << Describe(r);
        EXPECT_EQ(r.out.find("not reached"), std::string::npos) << script << Describe(r);
        EXPECT_NE(r.err.find("Nothing left to do"), std::string::npos) << script << Describe(r);
    }
}

std::string TestName(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRun, ::testing::ValuesIn(ScriptNames()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ScriptRun);
} // namespace
