#include "host/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/config.h"
#include "host/drivertable.h"
#include "host/screenlink.h"

namespace {
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> Tokenise(const std::string &line) {
    std::vector<char *> words(HOST_MAX_WORDS + 1, nullptr);
    std::string path = "prog";
    words[0] = path.data();
    int count = 1;
    std::vector<char> buffer(line.size() + 1);
    HOST_TokenizeCommandLine(&count, words.data(), buffer.data(), buffer.size(), line.c_str());
    return std::vector<std::string>(words.begin() + 1, words.begin() + count);
}

TEST(CommandLineText, ShellWordsComeBackUnchangedFromTheTokeniser) {
    const std::vector<std::string> words = {
        "plain",
        "a b",
        "",
        "it's",
        "say \"hi\"",
        "back\\slash",
        "\\\\server\\share",
        "trail\\",
        "tab\tx",
        "'",
        "\"",
        "\\",
        "-h",
        "x\\'y",
        "C:\\\"dir x\"\\f",
        "a\"b'c\\d",
        "\xc3\xbc\xe2\x82\xac",
        "--qvx-screen=off",
        "\\\"",
        "''\\",
    };
    for (const auto &word : words) {
        const char *argv[] = {"prog", word.c_str()};
        EXPECT_THAT(Tokenise(HOST_JoinCommandLine(2, argv)), ElementsAre(word))
            << HOST_JoinCommandLine(2, argv);
    }
    std::vector<const char *> argv = {"prog"};
    for (const auto &word : words)
        argv.push_back(word.c_str());
    EXPECT_THAT(Tokenise(HOST_JoinCommandLine(static_cast<int>(argv.size()), argv.data())),
                ElementsAreArray(words));
}

TEST(CommandLineText, PlainWordsAreNotQuotedSoHelpAndOptionsKeepTheirForm) {
    const char *argv[] = {"prog", "-?", "-c", "my.qvx", "--qvx-safestart"};
    EXPECT_EQ(HOST_JoinCommandLine(5, argv), "-? -c my.qvx --qvx-safestart");
}

TEST(CommandLineText, HelpRequest) {
    struct Case {
        const char *line;
        bool help;
    } cases[] = {{"-?", true}, {"/h", true},   {"-h more", true}, {"/?\tx", true}, {"-hx", false},
                 {"h", false}, {"--h", false}, {"", false},       {"-H", false},   {"'-h x'", false}};
    for (const auto &c : cases)
        EXPECT_EQ(HOST_IsHelpRequest(c.line), c.help) << c.line;
}

TEST(ScreenOptions, AreJudgedUpToTheFirstConfigOrScriptWord) {
    struct Case {
        std::vector<const char *> words;
        bool off;
        std::string library, option;
    } cases[] = {
        {{"--qvx-screen=off"}, true, "", ""},
        {{"--qvx-screen=qt", "--qvx-screen=off"}, true, "qvxscreenqt5.so", "--qvx-screen=qt"},
        {{"-c", "cfg", "--qvx-screen=off"}, false, "", ""},
        {{"-S", "--qvx-screen=off"}, false, "", ""},
        {{"-sx", "--qvx-screen=off"}, true, "", ""},
        {{"--qvx-screen=bogus", "--qvx-screen=java"}, false, "qvxscreenjava.so", "--qvx-screen=java"},
        {{"--qvx-screen=win", "--qvx-screen=auto"}, false, "qvxscreenwin.so", "--qvx-screen=win"},
        {{"--qvx-screen=auto"}, false, HOST_DEFAULT_SCREEN_LIBRARY, "--qvx-screen=auto"},
        {{"--qvx-screen-verbose", "--qvx-screenx=off"}, false, "", ""},
    };
    for (const auto &c : cases) {
        std::vector<const char *> words = {"prog"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        HostScreenChoice choice = HOST_ScanScreenOptions(static_cast<int>(words.size()), words.data());
        EXPECT_EQ(choice.screenOff, c.off) << c.words[0];
        EXPECT_EQ(choice.library, c.library) << c.words[0];
        EXPECT_EQ(choice.optionWord, c.option) << c.words[0];
    }
}

TEST(ScreenLibraryList, EntriesAreSeparatedByColonsAndRelativeOnesLieBesideTheExecutable) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"a.so", {"/d/a.so"}},
        {"/abs/a.so:b.so", {"/abs/a.so", "/d/b.so"}},
        {"  a.so:  b.so", {"/d/a.so", "/d/b.so"}},
        {"a.so::b.so", {"/d/a.so"}},
        {"a.so\nb.so", {"/d/a.so"}},
        {"", {}},
        {":a.so", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HOST_BuildLibraryList(c.text.c_str(), "/d"), c.expected) << c.text;

    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "l" + std::to_string(i) + ".so:";
    EXPECT_EQ(HOST_BuildLibraryList(many.c_str(), "/d").size(), 127u);
}

// A screen-driver table whose text slots record what the host sends them.
struct Recorder {
    static inline std::vector<std::string> calls;
    static inline int dialogAnswer = 0;
    static void ConsoleError(const char *text) { calls.push_back(std::string("7:") + text); }
    static int FatalDialog(const char *text) {
        calls.push_back(std::string("8:") + text);
        return dialogAnswer;
    }
    static int OpenPdf(const char *file, int mode) {
        calls.push_back("pdf:" + std::string(file) + ":" + std::to_string(mode));
        return 0;
    }
};

class ScreenLink : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetStartup();
        HOST_ResetConfig();
        Recorder::calls.clear();
        Recorder::dialogAnswer = 0;
        table_.slot[SCR_Version] = HOST_SCREEN_INTERFACE_VERSION;
        table_.slot[SCR_ConsoleError] = reinterpret_cast<HostWord>(&Recorder::ConsoleError);
        table_.slot[SCR_FatalDialog] = reinterpret_cast<HostWord>(&Recorder::FatalDialog);
        previous_ = HOST_GetScreenDriverTable();
        HOST_SetScreenDriverTable(&table_);
        saved_ = *HOST_GetInterfaceTable();
    }
    void TearDown() override {
        HOST_SetScreenDriverTable(previous_);
        *HOST_GetInterfaceTable() = saved_;
        HOST_ResetStartup();
        HOST_ResetConfig();
    }

    HostScreenDriverTable table_{};
    HostScreenDriverTable *previous_ = nullptr;
    HostScreenInterface saved_{};
};

TEST_F(ScreenLink, ConsoleErrorPrefixesByKind) {
    struct Case {
        int kind;
        const char *expected;
    } cases[] = {
        {0, "7:Error: x"}, {1, "7:Critical Error: x"}, {2, "7:Fatal Error: x"}, {-1, "7:x"}, {3, "7:x"}};
    for (const auto &c : cases) {
        Recorder::calls.clear();
        HOST_ConsoleError("x", c.kind);
        EXPECT_THAT(Recorder::calls, ElementsAre(c.expected)) << c.kind;
    }
}

TEST_F(ScreenLink, FatalErrorDialogOffersTheInstallationGuide) {
    HOST_GetInterfaceTable()->slot[HIF_OpenPdf] = reinterpret_cast<HostWord>(&Recorder::OpenPdf);
    HostDirectories &dirs = HOST_GetDirectories();
    std::strcpy(dirs.systemDir, "/sys/");
    struct Case {
        int answer;
        const char *helpDir;
        std::vector<std::string> expected;
    } cases[] = {
        {0, "/help/", {"7:Fatal Error: boom", "8:boom"}},
        {1, "/help/", {"7:Fatal Error: boom", "8:boom", "pdf:/help/installation.pdf:2"}},
        {1, "", {"7:Fatal Error: boom", "8:boom", "pdf:/sys/pdf/installation.pdf:2"}},
    };
    for (const auto &c : cases) {
        Recorder::calls.clear();
        Recorder::dialogAnswer = c.answer;
        std::strcpy(dirs.helpDir, c.helpDir);
        HOST_FatalErrorDialog("boom");
        EXPECT_EQ(Recorder::calls, c.expected) << c.answer << " " << c.helpDir;
    }
}

TEST_F(ScreenLink, StubFatalDialogAddsTheConfigurationSummary) {
    HostScreenInterface *table = HOST_GetInterfaceTable();
    char config[] = "/c/config.qvx", system[] = "/sys/", source[] = "config file", exe[] = "/bin/qvx",
         cwd[] = "/work/", empty[] = "";
    auto set = [&](int slot, char *text) { table->slot[slot] = reinterpret_cast<HostWord>(text); };
    auto dialog = reinterpret_cast<ScreenFatalDialogFn>(HOST_GetStubTable()->slot[SCR_FatalDialog]);
    set(HIF_WorkingDirectory, cwd);
    set(HIF_SystemDirectorySource, source);

    set(HIF_ConfigFileName, config);
    set(HIF_SystemDirectory, system);
    set(HIF_ExecutablePath, exe);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dialog("boom"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "boom\n\nCONFIG: '/c/config.qvx'\nQVXSYS: '/sys/' (config file)\nQVXEXE: '/bin/qvx'\n");

    // Without a system directory the start-up directory stands in; unknown names are left out.
    set(HIF_ConfigFileName, empty);
    set(HIF_SystemDirectory, empty);
    set(HIF_ExecutablePath, empty);
    testing::internal::CaptureStdout();
    dialog("boom");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "boom\n\nQVXSYS: '/work/' (config file)\n");
}

TEST_F(ScreenLink, StubQuestionEndsTheProcessWithCodeTwo) {
    auto query = reinterpret_cast<ScreenQueryFn>(HOST_GetStubTable()->slot[SCR_Query]);
    EXPECT_EXIT(query("Really?"), ::testing::ExitedWithCode(2), "");
}

TEST_F(ScreenLink, FatalExitsEndWithCodeTwoAfterTheConsoleMessage) {
    HOST_SetScreenDriverTable(HOST_GetStubTable());
    EXPECT_EXIT(HOST_FatalExitConsole("gone"), ::testing::ExitedWithCode(2), "Fatal Error: gone");
    EXPECT_EXIT(HOST_FatalExit("lost"), ::testing::ExitedWithCode(2), "Fatal Error: lost");
}

TEST_F(ScreenLink, StubSoundAnswersOnlyTheInformationRequest) {
    auto sound = reinterpret_cast<ScreenSoundFn>(HOST_GetStubTable()->slot[SCR_Sound]);
    for (std::uint8_t code : {1, 3}) {
        std::uint8_t request[4] = {1, 0, code, 0};
        std::uint8_t reply[200];
        std::memset(reply, 0xAA, sizeof reply);
        sound(request, reply);
        EXPECT_EQ(HOST_GetU16(reply), code == 3 ? 113 : 0) << int(code);
    }
}

// Host callbacks of a fake interface table for the headless mode.
struct Callbacks {
    static inline std::vector<std::string> order;
    static inline int initResult = 0, startResult = 0;
    static int Init() {
        order.push_back("init");
        return initResult;
    }
    static int Display() {
        order.push_back("display");
        return 0;
    }
    static int Register() {
        order.push_back("thread");
        return 0;
    }
    static void EmptyOptions() { order.push_back("options"); }
    static int Start() {
        order.push_back("drivers");
        return startResult;
    }
    static int Run() {
        order.push_back("run");
        return 42;
    }
};

TEST_F(ScreenLink, HeadlessModeRunsTheCallbacksInOrderAndStopsAtTheFirstFailure) {
    struct Case {
        int initResult, startResult, exitCode;
        std::vector<std::string> order;
    } cases[] = {
        {0, 0, 42, {"init", "display", "thread", "options", "drivers", "run"}},
        {2, 0, 2, {"init"}},
        {0, 7, 7, {"init", "display", "thread", "options", "drivers"}},
    };
    for (const auto &c : cases) {
        Callbacks::order.clear();
        Callbacks::initResult = c.initResult;
        Callbacks::startResult = c.startResult;
        HostScreenDriverTable *stored = nullptr;
        HostScreenInterface table{};
        table.slot[HIF_Version] = HOST_SCREEN_INTERFACE_VERSION;
        table.slot[HIF_DriverTableAddress] = reinterpret_cast<HostWord>(&stored);
        table.slot[HIF_HostInit] = reinterpret_cast<HostWord>(&Callbacks::Init);
        table.slot[HIF_InitDisplayMemory] = reinterpret_cast<HostWord>(&Callbacks::Display);
        table.slot[HIF_RegisterGuiThread] = reinterpret_cast<HostWord>(&Callbacks::Register);
        table.slot[HIF_EmptyGuiOptions] = reinterpret_cast<HostWord>(&Callbacks::EmptyOptions);
        table.slot[HIF_StartDrivers] = reinterpret_cast<HostWord>(&Callbacks::Start);
        table.slot[HIF_Run] = reinterpret_cast<HostWord>(&Callbacks::Run);
        EXPECT_EQ(HOST_RunHeadless(&table, nullptr), c.exitCode);
        EXPECT_EQ(Callbacks::order, c.order);
        EXPECT_EQ(stored, HOST_GetStubTable());
        EXPECT_TRUE(HOST_IsHeadless());
    }
}

TEST_F(ScreenLink, HeadlessModeRefusesAnotherVersionAndShowsSyntaxErrors) {
    Callbacks::order.clear();
    HostScreenDriverTable *stored = nullptr;
    HostScreenInterface table{};
    table.slot[HIF_Version] = 10072;
    table.slot[HIF_DriverTableAddress] = reinterpret_cast<HostWord>(&stored);
    table.slot[HIF_HostInit] = reinterpret_cast<HostWord>(&Callbacks::Init);
    EXPECT_EQ(HOST_RunHeadless(&table, nullptr), HOST_SCREEN_VERSION_MISMATCH);
    EXPECT_EQ(stored, HOST_GetStubTable());

    table.slot[HIF_Version] = HOST_SCREEN_INTERFACE_VERSION;
    HostArgumentRecord record{};
    std::strcpy(record.errorBuffer, "\n\nCommand line syntax error ('-cx'):\n    bad\n\n");
    record.syntaxError = record.errorBuffer;
    testing::internal::CaptureStdout();
    EXPECT_EQ(HOST_RunHeadless(&table, &record), 5);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("syntax error ('-cx'):\n    bad"));
    EXPECT_THAT(Callbacks::order, IsEmpty());
}
} // namespace
