#include "host/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/os/env.h"
#include "host/os/fs.h"
#include "host/screenlink.h"

namespace fs = std::filesystem;

namespace {

// A temporary directory for configuration files, and environment variables restored afterwards.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetConfig();
        HOST_ResetCommandLine();
        static int serial = 0;
        std::random_device random;
        dir_ = (fs::temp_directory_path() /
                ("qvx-config-" + std::to_string(random()) + "-" + std::to_string(++serial)))
                   .string();
        fs::create_directories(dir_);
    }
    void TearDown() override {
        for (const auto &[name, value] : savedEnv_)
            OS_SetEnv(name.c_str(), value ? value->c_str() : nullptr);
        fs::remove_all(dir_);
        HOST_ResetConfig();
        HOST_ResetCommandLine();
    }
    std::string Write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void SetEnv(const char *name, const char *value) {
        if (!savedEnv_.count(name))
            savedEnv_[name] = OS_GetEnv(name);
        OS_SetEnv(name, value);
    }
    // Loads text as the configuration file; returns Load's result.
    int Load(const std::string &text) {
        std::string path = Write("config.qvx", text);
        auto file = COsReadFile::Open(path.c_str());
        cfg_ = HOST_CreateConfigFile();
        return cfg_->Load(file.get());
    }
    std::string Message() const { return cfg_->GetMessage() ? cfg_->GetMessage() : "(none)"; }
    // All stored lines as "number:text".
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int i = 0; cfg_->LineText(i); ++i)
            out.push_back(std::to_string(cfg_->LineNumber(i)) + ":" + cfg_->LineText(i));
        return out;
    }
    std::vector<std::string> SectionHeads() const {
        std::vector<std::string> out;
        for (int s = 0; cfg_->SectionFirstLine(s) >= 0; ++s)
            out.push_back(cfg_->LineText(cfg_->SectionFirstLine(s)));
        return out;
    }

    std::string dir_;
    ICfgFile *cfg_ = nullptr;
    std::map<std::string, std::optional<std::string>> savedEnv_;
};

using Strings = std::vector<std::string>;

TEST_F(ConfigTest, SectionsCommentsAndBlanks) {
    ASSERT_EQ(Load("; comment\n// comment\n  A=1 ; tail\nx\t \x01 junk\n\n\n\nB = 2 // tail\n   \n"), 0)
        << Message();
    EXPECT_EQ(Lines(), (Strings{"3:A=1", "4:x", "5:", "8:B = 2", "9:"}));
    EXPECT_EQ(SectionHeads(), (Strings{"A=1", "B = 2"}));
    EXPECT_EQ(cfg_->GetMessage(), nullptr);
}

TEST_F(ConfigTest, AnOpenLastSectionIsClosedAtTheEnd) {
    ASSERT_EQ(Load("A=1"), 0);
    EXPECT_EQ(Lines(), (Strings{"1:A=1", "1:"}));
    ASSERT_EQ(Load(""), 0);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ConfigTest, ReferencesToParametersAndEnvironment) {
    const char *words[] = {"/opt/qvx", "-c", "cfg", "p1", "\"q 2\""};
    HOST_ParseCommandLine(5, words);
    SetEnv("QVX_TEST_VALUE", "env");
    SetEnv("QVX_TEST_REF", "${1}");
    SetEnv("QVX_TEST_UNSET", nullptr);
    ASSERT_EQ(Load("A=${1}|${2}|${0}|${3}|${QVX_TEST_VALUE}|${QVX_TEST_UNSET}|${QVX_TEST_REF}|a${1}b${1\n"),
              0)
        << Message();
    EXPECT_EQ(Lines()[0], "1:A=p1|q 2|/opt/qvx||env||${1}|ap1b${1");
}

TEST_F(ConfigTest, LimitsOfSectionsLinesAndSize) {
    std::string sections;
    for (int i = 0; i < 64; ++i)
        sections += "S" + std::to_string(i) + "=x\n\n";
    EXPECT_EQ(Load(sections), 0) << Message();
    EXPECT_EQ(Load(sections + "S64=x\n"), -1);
    EXPECT_EQ(Message(), "Config file has too many sections");

    std::string lines;
    for (int i = 0; i < 999; ++i)
        lines += "L\n";
    EXPECT_EQ(Load(lines + "\n\n\n"), 0) << Message(); // 999 lines and the closing one
    EXPECT_EQ(Load(lines + "L\n"), -1);
    EXPECT_EQ(Message(), "Config file has too many lines");

    std::string big;
    for (int i = 0; i < 140; ++i)
        big += std::string(500, 'v') + "\n";
    EXPECT_EQ(Load(big), -1);
    EXPECT_EQ(Message(), "Config file is too long");
}

TEST_F(ConfigTest, LineLengthLimit) {
    EXPECT_EQ(Load(std::string(510, 'a') + "\n"), 0) << Message();
    EXPECT_EQ(Load("A=1\n" + std::string(511, 'a') + "\n"), -1);
    EXPECT_EQ(Message(), "Line 2, line is too long, only 507 characters allowed");
}

TEST_F(ConfigTest, IncludesContinueTheLineNumbering) {
    std::string inner = Write("inner.cfg", "B=2\n  $INCLUDE   " + dir_ + "/leaf.cfg\n");
    Write("leaf.cfg", "C=3\n");
    ASSERT_EQ(Load("A=1\n\n$INCLUDE " + inner + "\nD=4\n"), 0) << Message();
    EXPECT_EQ(Lines(), (Strings{"1:A=1", "2:", "4:B=2", "6:C=3", "7:D=4", "7:"}));
}

TEST_F(ConfigTest, IncludeErrors) {
    struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"A=1\n$INCLUDE\n", "Line 2, INCLUDE without a file name"},
        {"$INCLUDE   \n", "Line 1, INCLUDE without a file name"},
        {"$INCLUDE " + dir_ + "/missing.cfg\n", "Line 1, INCLUDE: Can't open file " + dir_ + "/missing.cfg"},
        {"$INCLUDE " + dir_ + "\n", "Line 1, INCLUDE: Can't open file " + dir_},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Load(c.text), -1) << c.text;
        EXPECT_EQ(Message(), c.message);
    }
}

TEST_F(ConfigTest, AnIncludingLoopEndsWithAClearError) {
    std::string loop = Write("loop.cfg", "A=1\n$INCLUDE " + dir_ + "/loop.cfg\n");
    EXPECT_EQ(Load("$INCLUDE " + loop + "\n"), -1);
    EXPECT_EQ(Message(), "Line 33, INCLUDE nesting too deep");
}

TEST_F(ConfigTest, RemoveAndReplaceSections) {
    ASSERT_EQ(Load("A=1\na\n\nHBX=SIM\nx\ny\n\nC=3\n"), 0);
    EXPECT_EQ(cfg_->RemoveSection("HB"), 0);
    EXPECT_EQ(cfg_->RemoveSection("NOPE"), 0);
    const char *extra[] = {"  CONNECTIONMODE=AUTOABORT ; why", "   ", "// only a comment", "z", "never"};
    ASSERT_EQ(cfg_->ReplaceSection("HBX", "INTERACTIVECONNECTION", extra, 4), 0) << Message();
    EXPECT_EQ(SectionHeads(), (Strings{"A=1", "C=3", "HBX=INTERACTIVECONNECTION"}));
    std::vector<std::string> texts;
    for (int i = cfg_->SectionFirstLine(2); cfg_->LineText(i); ++i)
        texts.push_back(cfg_->LineText(i));
    EXPECT_EQ(texts, (Strings{"HBX=INTERACTIVECONNECTION", "CONNECTIONMODE=AUTOABORT", "z", ""}));
    EXPECT_EQ(cfg_->RemoveSection("A"), 1);
    EXPECT_EQ(SectionHeads(), (Strings{"C=3", "HBX=INTERACTIVECONNECTION"}));
    EXPECT_EQ(cfg_->LineText(cfg_->SectionFirstLine(1)), std::string("HBX=INTERACTIVECONNECTION"));
}

TEST_F(ConfigTest, ScreenSectionSwitchesTheScreenOff) {
    // Switching the screen off cannot be undone inside one process.
    EXPECT_EXIT(
        {
            Load("SCREEN = off\n");
            std::exit(HOST_IsScreenOff() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            Load("A=1\nSCREEN=OFF\n\nSCREEN=ON\n");
            std::exit(HOST_IsScreenOff() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ConfigTest, ExpandDirectory) {
    HostDirectories &d = HOST_GetDirectories();
    std::strcpy(d.executableDir, "/e/");
    std::strcpy(d.systemDir, "/s/");
    std::strcpy(d.workingDir, "/w/");
    const struct {
        std::string text;
        int result;
        std::string expanded;
    } cases[] = {
        {"~/x", 1, "/e/x/"},
        {"~~/y", 1, "/s/y/"},
        {"./z", 1, "/w/z/"},
        {"~\\a\\b", 1, "/e/a/b/"},
        {"rel", 1, "rel/"},
        {"/abs/", 1, "/abs/"},
        {"", 1, ""},
        {"~x", 1, "~x/"},
        {std::string(1034, 'a'), 1, std::string(1034, 'a') + "/"},
        {std::string(1035, 'a'), 0, "unchanged"},
    };
    for (const auto &c : cases) {
        char buffer[1036] = "unchanged";
        EXPECT_EQ(HOST_ExpandDirectory(buffer, sizeof buffer, c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(buffer, c.expanded);
    }
}

TEST_F(ConfigTest, InstanceIdDropsUnsafeCharacters) {
    const struct {
        std::string text;
        bool fit;
        std::string stored;
    } cases[] = {
        {"my id\tx", true, "my_id_x"},
        {"a/b\\c?<>:*|\"&;'d", true, "abcd"},
        {"\x01\xC3\xA4x\x7F", true, "x"},
        {std::string(255, 'a') + "//", true, std::string(255, 'a')},
        {std::string(256, 'a'), false, std::string(255, 'a')},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HOST_SetInstanceId(c.text.c_str()), c.fit);
        EXPECT_EQ(HOST_GetDirectories().instanceName, c.stored);
    }
}

TEST_F(ConfigTest, SystemDirectoryFromTheExecutablePath) {
    const struct {
        const char *exeDir;
        const char *system; // null: the form does not fit
    } cases[] = {
        {"/Q/bin/linux/", "/Q/"},
        {"/opt/q/bin/x64/Q.app/Contents/MacOS/", "/opt/q/"},
        {"/bin/x/", "/"},
        {"/Q/bin/", nullptr},
        {"/Q/lib/linux/", nullptr},
        {"/Q/bin/a/b/", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        char out[1044] = "";
        EXPECT_EQ(HOST_SystemDirFromExecutableDir(c.exeDir, out, sizeof out), c.system != nullptr)
            << c.exeDir;
        if (c.system) {
            EXPECT_STREQ(out, c.system);
        }
    }
}

TEST_F(ConfigTest, InitDirectoriesPublishesThemAndTakesQvxsys) {
    SetEnv("QVXSYS", dir_.c_str());
    SetEnv("QVXCONFIG", "my.cfg,run.kph");
    SetEnv("QVXSCREENOFF", nullptr);
    HOST_InitDirectories();
    const HostDirectories &d = HOST_GetDirectories();
    EXPECT_EQ(std::string(d.systemDir), fs::canonical(dir_).string() + "/");
    EXPECT_STREQ(d.systemDirSource, "derived from environment variable");
    EXPECT_STREQ(d.configFile, "my.cfg,run.kph");
    EXPECT_EQ(std::string(d.workingDir), fs::current_path().string() + "/");
    EXPECT_EQ(std::string(d.executablePath), fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(std::string(d.executableDir), fs::canonical("/proc/self/exe").parent_path().string() + "/");
    HostScreenInterface *table = HOST_GetInterfaceTable();
    EXPECT_EQ(reinterpret_cast<const char *>(table->slot[HIF_SystemDirectory]), d.systemDir);
    EXPECT_EQ(reinterpret_cast<const char *>(table->slot[HIF_TempDirectory]), d.tempDir);

    SetEnv("QVXSYS", (dir_ + "/does-not-exist").c_str());
    HOST_InitDirectories();
    EXPECT_STREQ(d.systemDirSource, "derived from working directory");
    EXPECT_STREQ(d.systemDir, d.workingDir);
}

TEST_F(ConfigTest, ReadEnvironment) {
    for (const char *name :
         {"QVXSYSFCC", "QVXSYSFCCCPU", "QVXTMP", "TEMP", "TMP", "QVXHELP", "QVXID", "APPDATA"})
        SetEnv(name, nullptr);
    char message[1044] = "";
    const HostDirectories &d = HOST_GetDirectories();
    SetEnv("TEMP", "");
    SetEnv("TMP", "/t");
    SetEnv("APPDATA", "/home/u");
    SetEnv("QVXSYSFCC", "/fw");
    ASSERT_EQ(HOST_ReadEnvironment(message, sizeof message), 0) << message;
    EXPECT_STREQ(d.tempDir, "/t/");
    EXPECT_STREQ(d.homeDir, "/home/u/QUORVEX/");
    EXPECT_STREQ(d.firmwareDir, "/fw/");
    EXPECT_STREQ(d.firmwareCpuDir, "");
    EXPECT_STREQ(d.instanceName, "qvx");

    SetEnv("QVXTMP", "/q");
    SetEnv("QVXID", "lab 2");
    ASSERT_EQ(HOST_ReadEnvironment(message, sizeof message), 0) << message;
    EXPECT_STREQ(d.tempDir, "/q/");
    EXPECT_STREQ(d.instanceName, "lab_2");

    const std::string tooLong(1100, 'x');
    const struct {
        const char *name;
        const char *message;
    } failures[] = {
        {"QVXSYSFCC", "QVXSYSFCC too long"}, {"QVXSYSFCCCPU", "QVXSYSFCCCPU too long"},
        {"QVXTMP", "QVXTMP too long"},       {"QVXHELP", "QVXHELP too long"},
        {"QVXID", "QVXID too long"},         {"APPDATA", "User application data path invalid or too long"},
    };
    for (const auto &f : failures) {
        std::optional<std::string> before = OS_GetEnv(f.name);
        SetEnv(f.name, tooLong.c_str());
        EXPECT_EQ(HOST_ReadEnvironment(message, sizeof message), 2) << f.name;
        EXPECT_STREQ(message, f.message);
        OS_SetEnv(f.name, before ? before->c_str() : nullptr);
    }
}

TEST_F(ConfigTest, OpenConfigFile) {
    HostDirectories &d = HOST_GetDirectories();
    std::string path = Write("c.qvx", "A=1\n");
    char message[1100];

    std::snprintf(d.configFile, sizeof d.configFile, "%s,start.kph", path.c_str());
    EXPECT_NE(HOST_OpenConfigFile(message, sizeof message), nullptr) << message;
    EXPECT_EQ(d.configFile, path);

    std::strcpy(d.configFile, "c.qvx");
    SetEnv("PWD", dir_.c_str());
    EXPECT_NE(HOST_OpenConfigFile(message, sizeof message), nullptr) << message;
    EXPECT_EQ(d.configFile, path);

    std::strcpy(d.configFile, "nowhere.qvx");
    EXPECT_EQ(HOST_OpenConfigFile(message, sizeof message), nullptr);
    EXPECT_STREQ(message, "nowhere.qvx not found");

    std::snprintf(d.configFile, sizeof d.configFile, "%s", dir_.c_str());
    EXPECT_EQ(HOST_OpenConfigFile(message, sizeof message), nullptr);
    EXPECT_EQ(std::string(message), "FATAL ERROR: config file '" + dir_ + "' is not a regular file");

    d.configFile[0] = 0;
    std::strcpy(d.workingDir, "/nonexistent/");
    std::snprintf(d.systemDir, sizeof d.systemDir, "%s/", dir_.c_str());
    EXPECT_EQ(HOST_OpenConfigFile(message, sizeof message), nullptr);
    EXPECT_STREQ(message, "config.qvx not found");
    Write("config.qvx", "A=1\n");
    EXPECT_NE(HOST_OpenConfigFile(message, sizeof message), nullptr) << message;
    EXPECT_EQ(d.configFile, dir_ + "/config.qvx");
}

TEST_F(ConfigTest, LoadConfigFileKeepsTheOpenErrorAsTheMessage) {
    std::strcpy(HOST_GetDirectories().configFile, "nowhere.qvx");
    HOST_LoadConfigFile();
    ASSERT_NE(HOST_GetConfigFile(), nullptr);
    EXPECT_STREQ(HOST_GetConfigFile()->GetMessage(), "nowhere.qvx not found");
}

} // namespace
