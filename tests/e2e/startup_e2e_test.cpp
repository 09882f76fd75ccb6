// End-to-end tests of start-up, the screen-driver link and the main loop: each runs the built qvx
// in a fresh directory and checks its exit code, standard output and standard error.
#include "qvx_runner.h"

#include <sstream>

namespace {
using namespace qvx_e2e;
using QvxRun = QvxDirTest;

std::string BinaryDir() {
    return Canonical(TST_QvxBinary().parent_path());
}
std::string TestDriver(const char *name) {
    return Canonical(TST_TestBinaryDir()) + "/" + name;
}

TEST_F(QvxRun, HelpForQuestionMarkAndHBehindDashOrSlash) {
    for (const char *word : {"-?", "-h", "/?", "/h"}) {
        RunResult r = Start({{word}});
        EXPECT_EQ(r.exitCode, 0) << word << "\n" << Describe(r);
        EXPECT_NE(r.out.find("\n\nCommand line help:\n  qvx  \n"), std::string::npos) << word;
        EXPECT_NE(r.out.find("-s <startup script> [<raw parameters>*]"), std::string::npos) << word;
    }
    // "-hx" is no help request: the program starts (and ends with the closed input).
    RunResult r = Start({{"-hx"}});
    EXPECT_EQ(r.out.find("Command line help:"), std::string::npos) << Describe(r);
}

TEST_F(QvxRun, MoreThanThirtyWordsEndTheStart) {
    std::vector<std::string> words;
    for (int i = 1; i <= 29; ++i)
        words.push_back("p" + std::to_string(i));
    RunResult fits = Start({words, {{"QVXSCREENOFF", "1"}}});
    EXPECT_EQ(fits.out.find("Max. number"), std::string::npos) << Describe(fits);
    words.push_back("p30");
    RunResult tooMany = Start({words, {{"QVXSCREENOFF", "1"}}});
    EXPECT_EQ(tooMany.exitCode, 1) << Describe(tooMany);
    EXPECT_EQ(tooMany.out, "\n\nError: Max. number (30) of of command line arguments exceeded!\n");
}

TEST_F(QvxRun, CommandLineSyntaxErrorsEndWithCodeFiveWithAndWithoutScreen) {
    struct Case {
        std::vector<std::string> args;
        std::string word, message;
    } cases[] = {
        {{"-cfoo"}, "-cfoo", "-c <config file> must be separated by space"},
        {{"-s"}, "-s", "-s MUST BE followed by <startup file>"},
        {{"-S", "x.kph"}, "-S", "-s must be lower case"},
        {{"a,b"}, "a,b", "',' only allowed in conjunction with -c"},
        {{"--help"}, "--help", "unknown option"},
        {{"-x"}, "-x", "unknown option"},
        {{"--qvx-bogus"}, "--qvx-bogus", "unknown option"},
    };
    for (const auto &c : cases) {
        for (bool headless : {true, false}) {
            Invocation run{c.args};
            if (headless)
                run.env["QVXSCREENOFF"] = "1";
            RunResult r = Start(run);
            EXPECT_EQ(r.exitCode, 5) << Describe(r);
            const std::string text = "Command line syntax error ('" + c.word + "'):\n    " + c.message;
            EXPECT_NE((r.out + r.err).find(text), std::string::npos) << text << "\n" << Describe(r);
        }
    }
}

TEST_F(QvxRun, ConfigurationParametersAndScriptParametersReachTheirTargets) {
    // The configuration file's first parameter switches the screen off; the script gets only its own.
    Write("cfg.qvx", "SCREEN=${1}\n");
    Write("s.kph", "PRINT \"args=\" KELPHORN.ARG.SIZE() \":\" KELPHORN.ARG(0)\nQUIT 0\n");
    RunResult r = Start({{"-c", "cfg.qvx", "OFF", "-s", "s.kph", "b"}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("args=1:b\n"), std::string::npos) << Describe(r);
}

TEST_F(QvxRun, BadConfigurationFilesEndTheStartWithCodeTwo) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::string configText; // empty: no config.qvx in the directory
        std::string expected;
    } cases[] = {
        {"QVXCONFIG names a missing file", {{"QVXCONFIG", "none.qvx"}}, "; unused\n", "none.qvx not found"},
        {"no default file", {}, "", "config.qvx not found"},
        {"an including loop", {}, "$INCLUDE config.qvx\n", "INCLUDE"},
    };
    for (const auto &c : cases) {
        for (bool headless : {true, false}) {
            fs::remove(dir_ / "config.qvx");
            if (!c.configText.empty())
                Write("config.qvx", c.configText);
            Invocation run{{}, c.env};
            if (headless)
                run.env["QVXSCREENOFF"] = "1";
            RunResult r = Start(run);
            EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << Describe(r);
            EXPECT_NE(r.err.find("Fatal Error: "), std::string::npos) << c.name << "\n" << Describe(r);
            EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << "\n" << Describe(r);
        }
    }
}

TEST_F(QvxRun, EveryWayOfSwitchingTheScreenOffRunsHeadlessAndEndsWhenIdle) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string config;
    } cases[] = {
        {"option", {"--qvx-screen=off"}, {}, ""},
        {"option before -c, after another screen option",
         {"--qvx-screen=auto", "--qvx-screen=off", "-c", "config.qvx"},
         {},
         ""},
        {"environment", {}, {{"QVXSCREENOFF", "1"}}, ""},
        {"configuration", {}, {}, "SCREEN=OFF\n"},
    };
    for (const auto &c : cases) {
        if (!c.config.empty())
            Write("config.qvx", c.config);
        RunResult r = Start({c.args, c.env});
        EXPECT_EQ(r.exitCode, 3) << c.name << "\n" << Describe(r);
        EXPECT_NE(r.err.find("Nothing left to do"), std::string::npos) << c.name << "\n" << Describe(r);
        Write("config.qvx", "; test configuration\n");
    }
    // Seen only up to "-c": the console driver runs and ends with its closed input.
    RunResult late = Start({{"-c", "config.qvx", "--qvx-screen=off"}});
    EXPECT_EQ(late.exitCode, 0) << Describe(late);
}

TEST_F(QvxRun, NoRunWaitsForeverWhateverStandardInputIs) {
    struct Case {
        bool headless;
        Stdin input;
        int exitCode;
    } cases[] = {
        {true, Stdin::OpenPipe, 3},
        {true, Stdin::Closed, 3},
        // The console driver reads its input: a closed one has ended.
        {false, Stdin::Closed, 0},
    };
    for (const auto &c : cases) {
        Invocation run{{}, {}, c.input};
        if (c.headless)
            run.env["QVXSCREENOFF"] = "1";
        RunResult r = Start(run);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    }
}

TEST_F(QvxRun, VersionMismatchIsReported) {
    struct Case {
        const char *library;
        int reportedVersion;
    } cases[] = {{"qvxscreentest10072.so", 10072}, {"qvxscreentestnotable.so", 0}};
    for (const auto &c : cases) {
        const std::string library = TestDriver(c.library);
        RunResult r = Start({{}, {{"QVXSCREENSO", library}}});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err, library + " reports a version mismatch:\n" + library +
                             " uses screen interface version " + std::to_string(c.reportedVersion) + "\n" +
                             Canonical(TST_QvxBinary()) +
                             " uses screen interface version 10073\n\nAborting.\n");
    }
}

TEST_F(QvxRun, ScreenLibraryFailuresNameWhereTheLibraryCameFrom) {
    const std::string noEntry = TestDriver("qvxscreentestnoentry.so");
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string begins;
    } cases[] = {
        {{},
         {{"QVXSCREENSO", "nothere.so"}},
         "Using QVXSCREENSO environment variable:\n  'nothere.so'\nFirst try:\n  '" + BinaryDir() +
             "/nothere.so'\n\n"},
        {{"--qvx-screen=qt"},
         {},
         "Using command line option:\n  '--qvx-screen=qt'\nFirst try:\n  '" + BinaryDir() +
             "/qvxscreenqt5.so'\n\n"},
        {{},
         {{"QVXSCREENSO", noEntry}},
         "Using QVXSCREENSO environment variable:\n  '" + noEntry + "'\nLoaded library '" + noEntry +
             "' does not contain the expected main function entry point.\n\nAborting.\n"},
    };
    for (const auto &c : cases) {
        RunResult r = Start({c.args, c.env});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err.rfind(c.begins, 0), 0u) << Describe(r);
        EXPECT_TRUE(r.err.ends_with("\n\nAborting.\n")) << Describe(r);
    }
}

TEST_F(QvxRun, LaterLibraryOfTheListAndUnknownOptionValuesStillLoad) {
    for (const Invocation &run : {Invocation{{}, {{"QVXSCREENSO", "nothere.so:qvxscreencon.so"}}},
                                  Invocation{{"--qvx-screen=bogus"}}}) {
        RunResult r = Start(run);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_NE(r.out.find("Starting up system..."), std::string::npos) << Describe(r);
    }
}

TEST_F(QvxRun, StartupScriptRunsWithItsParametersAndQuitsWithItsCode) {
    Write("s.kph",
          "; comment\n\n  // another\nPRINT \"n=\" KELPHORN.ARG.SIZE() \" [\" KELPHORN.ARG(0) \"] [\" "
          "KELPHORN.ARG(1) \"]\"\nQUIT 7\nPRINT \"not reached\"\n");
    for (bool headless : {true, false}) {
        Invocation run{{"--qvx-cmdline-quote-esc", "-s", "s.kph", "a b", "say \"hi\""}};
        if (headless)
            run.env["QVXSCREENOFF"] = "1";
        RunResult r = Start(run);
        EXPECT_EQ(r.exitCode, 7) << Describe(r);
        EXPECT_NE(r.out.find("n=2 [a b] [say \"hi\"]\n"), std::string::npos) << Describe(r);
        EXPECT_EQ(r.out.find("not reached"), std::string::npos) << Describe(r);
    }
}

TEST_F(QvxRun, MissingOrFailingStartupScriptReachesStandardError) {
    Write("bad.kph", "PRINT \"before\"\nBOGUS\nPRINT \"after\"\n");
    struct Case {
        const char *script;
        const char *error;
    } cases[] = {{"missing.kph", "missing.kph"}, {"bad.kph", "invalid command in "}};
    for (const auto &c : cases) {
        RunResult r = Start({{"-s", c.script}, {{"QVXSCREENOFF", "1"}}});
        EXPECT_EQ(r.exitCode, 3) << Describe(r);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << Describe(r);
        EXPECT_EQ(r.out.find("after"), std::string::npos) << Describe(r);
    }
}

TEST_F(QvxRun, SafestartWithLogautostartLogsWhyNothingStarted) {
    Write("s.kph", "PRINT \"ran\"\n");
    RunResult r = Start({{"--qvx-safestart", "--qvx-logautostart", "-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}});
    const std::string log = Path("qvx_qvxmnios_00_autostart.log");
    EXPECT_NE(r.out.find("INFO: Creating autostart log at \"" + log + "\""), std::string::npos)
        << Describe(r);
    EXPECT_EQ(r.out.find("ran"), std::string::npos) << Describe(r);
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    EXPECT_EQ(last, "END // autostart disabled by command line option --qvx-safestart");
}

TEST_F(QvxRun, AutostartScriptRunsBeforeTheGivenScriptAndOnlyOnceWhenItIsTheSameFile) {
    Write("autostart.kph", "PRINT \"auto \" KELPHORN.ARG(0)\n");
    Write("other.kph", "PRINT \"other \" KELPHORN.ARG(0)\nQUIT 0\n");
    RunResult both = Start({{"-s", "other.kph", "x"}, {{"QVXSCREENOFF", "1"}}});
    EXPECT_NE(both.out.find("auto x\nother x\n"), std::string::npos) << Describe(both);

    RunResult once = Start({{"-s", "autostart.kph", "y"}, {{"QVXSCREENOFF", "1"}}});
    const std::size_t first = once.out.find("auto y\n");
    EXPECT_NE(first, std::string::npos) << Describe(once);
    EXPECT_EQ(once.out.find("auto y\n", first + 1), std::string::npos) << Describe(once);
}

TEST_F(QvxRun, LocalQvxScriptStartsWhenNoOtherIsGiven) {
    Write("qvx.kph", "PRINT \"local \" KELPHORN.ARG(0)\nQUIT 0\n");
    RunResult r = Start({{"-c", "config.qvx", "p1"}, {{"QVXSCREENOFF", "1"}}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("INFO: Starting \"" + Path("qvx.kph") + "\" because \"" + Path("autostart.kph") +
                         "\" is missing"),
              std::string::npos)
        << Describe(r);
    EXPECT_NE(r.out.find("local p1\n"), std::string::npos) << Describe(r);
}

// The build tree is an installed system: the program under bin/linux finds the configuration and
// menu file two levels up by itself, whether started there or through the host/main link, from a
// folder that has neither.
TEST_F(QvxRun, StartsFromAnyFolderWithTheBuildTreesSystemFiles) {
    fs::remove(dir_ / "config.qvx");
    const fs::path program = fs::canonical(TST_QvxBinary());
    const fs::path root = program.parent_path().parent_path().parent_path();
    ASSERT_EQ(program.parent_path().filename(), "linux");
    ASSERT_TRUE(fs::exists(root / "config.qvx") && fs::exists(root / "qvx.men"));
    Write("s.kph", "PRINT \"sys=\" OS.PresentSystemDirectory()\nQUIT 0\n");
    for (const fs::path &started : {program, root / "host" / "main" / "qvx"}) {
        Invocation run{{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}, {"QVXSYS", ""}}};
        run.program = started.string();
        RunResult r = Start(run);
        EXPECT_EQ(r.exitCode, 0) << started << "\n" << Describe(r);
        EXPECT_EQ(r.err.find("not found"), std::string::npos) << Describe(r);
        EXPECT_NE(r.out.find("sys=" + root.string() + "\n"), std::string::npos) << Describe(r);
    }
}

TEST_F(QvxRun, ConsoleDriverRunsEachInputLineAndRecoversFromErrors) {
    Invocation run{{}, {}, Stdin::Text, "PRINT \"one\"\nBOGUS\nPRINT \"two\"\nQUIT 4\nPRINT \"three\"\n"};
    RunResult r = Start(run);
    EXPECT_EQ(r.exitCode, 4) << Describe(r);
    EXPECT_NE(r.out.find("one\ntwo\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("three"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("invalid command\n"), std::string::npos) << Describe(r);

    // Lines typed while the start-up script runs wait for it; the end of the input comes last.
    Write("s.kph", "PRINT \"script 1\"\nPRINT \"script 2\"\n");
    RunResult waited = Start({{"-s", "s.kph"}, {}, Stdin::Text, "PRINT \"typed\"\n"});
    EXPECT_EQ(waited.exitCode, 0) << Describe(waited);
    EXPECT_NE(waited.out.find("script 1\nscript 2\ntyped\n"), std::string::npos) << Describe(waited);
}
} // namespace
