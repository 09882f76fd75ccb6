// End-to-end tests of the message texts: with the help the build wrote, an error shows its text;
// without help.qvx the program says so once, runs its start-up script, shows each error by its key
// and goes on.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class HelpRun : public QvxDirTest {
protected:
    // A start-up script, then typed lines.
    RunResult Start(std::map<std::string, std::string> env) {
        Write("s.kph", "PRINT \"script ran\"\n");
        return QvxDirTest::Start(
            {{"-s", "s.kph"}, std::move(env), Stdin::Text, "NOSUCHCOMMAND 1\nPRINT \"after\"\nQUIT 3\n"});
    }
};

TEST_F(HelpRun, AnUnknownCommandShowsItsTextFromTheHelpAndTheNextLineRuns) {
    if (!fs::exists(QvxHelpDirectory() / "help.qvx"))
        GTEST_SKIP() << "the build wrote no help.qvx into " << QvxHelpDirectory();
    RunResult r = Start({});
    EXPECT_EQ(r.exitCode, 3) << Describe(r);
    EXPECT_NE(r.err.find("invalid command\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err.find("help.qvx"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("script ran\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("after\n"), std::string::npos) << Describe(r);
}

TEST_F(HelpRun, WithoutTheHelpErrorsShowTheirKeyAndTheProgramGoesOn) {
    RunResult r = Start({{"QVXHELP", (dir_ / "nohelp").string()}});
    EXPECT_EQ(r.exitCode, 3) << Describe(r);
    EXPECT_NE(r.err.find("Online manual (help.qvx) fails to load\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("error occurred, id='..CBF_INVCOMM'\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("script ran\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("after\n"), std::string::npos) << Describe(r);
}

} // namespace
