// End-to-end: expressions typed as command arguments in a script run by the headless qvx are
// evaluated by the parser; DIAGOPT 1 makes every parse print its PAR-Diagnose dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct ScriptRun {
    int exitCode = -1;
    std::string out, err;
};

std::string Slurp(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ParE2e : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvx-par-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "config.qvx") << "; test configuration\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    ScriptRun RunScript(const std::string &script) {
        std::ofstream(dir_ / "s.kph") << script;
        std::string command = "cd '" + dir_.string() + "' && env -u QVXSCREEN QVXSCREENOFF=1 QVXTMP='" +
                              dir_.string() + "' timeout 60 '" + QVX_BINARY +
                              "' -s s.kph </dev/null >out.txt 2>err.txt";
        int status = std::system(command.c_str());
        ScriptRun r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(dir_ / "out.txt");
        r.err = Slurp(dir_ / "err.txt");
        return r;
    }

    fs::path dir_;
};

} // namespace

TEST_F(ParE2e, DiagoptPrintsTheParserDumps) {
    ScriptRun probe = RunScript("DIAGOPT 0\nQUIT 0\n");
    if (probe.err.find("##cbf_invcomm") != std::string::npos)
        GTEST_SKIP() << "DIAGOPT is not in the root command table of this build";
    ASSERT_EQ(probe.exitCode, 0) << probe.out << probe.err;

    ScriptRun r =
        RunScript("DIAGOPT 1\nDIAGOPT 0x10+2*3+1\nDIAGOPT 31.\nDIAGOPT 'a'-0x5E\nDIAGOPT 0\nDIAGOPT 1/0\n");
    const char *expected[] = {
        "----- PAR-Diagnose : Interpreter-Version -----",
        "\"0x10+2*3+1\"",
        "Result.value.type : 0x40 : Hex",
        "Result.value.i    : 0x17",
        "Result.value.type : 0x80 : Integer",
        "Result.value.i    : 0x1F : 31.",
        "\"'a'-0x5E\"",
        "Result.value.i    : 0x3",
    };
    for (const char *line : expected)
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    // Nothing is dumped once DIAGOPT 0 has switched the dump off, and the error ends the script.
    EXPECT_EQ(r.out.find("\"1/0\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("PAR_233"), std::string::npos) << r.err;
    EXPECT_NE(r.exitCode, 0);
}
