#include "filefixture.h"

#include <cstring>

namespace {

// A drive-letter host with '\\' separators, as the resolution rules know them.
class DrivePaths : public ::testing::Test {
protected:
    void SetUp() override {
        FILE_PathReset();
        FILE_SetHostProperties({'\\', true, 1, 26});
        FILE_SetHostText(FILE_TEXT_SYSTEM, "C:\\Q");
        FILE_SetHostText(FILE_TEXT_HOME, "C:\\Users\\me");
        FILE_SetHostText(FILE_TEXT_TEMP, "C:\\T");
        FILE_SetHostText(FILE_TEXT_CWD, "C:\\p\\q");
    }
    void TearDown() override { FILE_PathReset(); }
};

struct ResolveCase {
    const char *name;
    const char *base;
    const char *result; // null: fails
    int failAt;         // offset of the failing character
};

TEST_F(DrivePaths, Resolution) {
    const ResolveCase cases[] = {
        {"~~/demo/x.kph", "C:\\p", "C:\\Q\\demo\\x.kph", 0},
        {"~/a", "C:\\p", "C:\\Users\\me\\a", 0},
        {"~~~/a", "C:\\p", "C:\\T\\a", 0},
        {"~~~~/a", "C:\\p", "C:\\p\\q\\a", 0}, // no script runs: the current directory
        {"~~", "C:\\p", "C:\\p\\~~", 0},
        {"~~x", "C:\\p", "C:\\p\\~~x", 0},
        {"~", "C:\\p", "C:\\p\\~", 0},
        {"C:", "C:\\p", nullptr, 2},
        {"C:x", "C:\\p", nullptr, 2},
        {"C:\\", "D:\\w", "C:\\", 0},
        {"\\x", "D:\\w", "D:\\x", 0},
        {"a//b", "C:\\p", nullptr, 2},
        {"a/./b", "C:\\p", "C:\\p\\a\\b", 0},
        {"a/.", "C:\\p", "C:\\p\\a", 0},
        {"a/b/", "C:\\p", "C:\\p\\a\\b\\", 0},
        {"../x", "C:\\p\\q", "C:\\p\\x", 0},
        {"C:\\..", "C:\\p", nullptr, 3},
        {"..", "", nullptr, 0},
        {"../x", "rel\\dir", "rel\\x", 0},
        {"\\\\server\\share\\f", "C:\\p", "\\\\server\\share\\f", 0},
        {"\\\\", "C:\\p", nullptr, 2},
        {"\\\\?\\x", "C:\\p", nullptr, 2},
        {"\\\\.\\pipe\\a", "C:\\p", "\\\\.\\pipe\\a", 0},
        {"\\\\.x", "C:\\p", nullptr, 2},
        {"x", "\\\\srv\\sh", "\\\\srv\\sh\\x", 0},
        {"\\y", "\\\\srv\\sh", "\\\\srv\\sh\\y", 0},
    };
    for (const ResolveCase &c : cases) {
        char out[FILE_PATH_BUFFER];
        const char *fail = FILE_ResolvePath(out, c.name, c.base);
        if (c.result) {
            EXPECT_EQ(fail, nullptr) << c.name;
            EXPECT_STREQ(out, c.result) << c.name;
        } else {
            ASSERT_NE(fail, nullptr) << c.name;
            EXPECT_EQ(fail - c.name, c.failAt) << c.name;
        }
    }
}

TEST_F(DrivePaths, ComponentAndTotalLimits) {
    char out[FILE_PATH_BUFFER];
    const std::string ok(255, 'a'), tooLong(256, 'a');
    EXPECT_EQ(FILE_ResolvePath(out, ok.c_str(), "C:\\p"), nullptr);
    const char *fail = FILE_ResolvePath(out, tooLong.c_str(), "C:\\p");
    ASSERT_NE(fail, nullptr);
    EXPECT_EQ(fail - tooLong.c_str(), 255);
    std::string deep;
    for (int i = 0; i < 10; ++i)
        deep += ok + "\\";
    EXPECT_NE(FILE_ResolvePath(out, deep.c_str(), "C:\\p"), nullptr);
    EXPECT_LT(std::strlen(out), FILE_PATH_BUFFER);
    const std::string huge(FILE_PATH_BUFFER, 'b');
    fail = FILE_ExpandPathChecked(out, huge.c_str());
    ASSERT_NE(fail, nullptr);
    EXPECT_EQ(fail - huge.c_str(), 1044);
    EXPECT_STREQ(out, "");
}

TEST_F(DrivePaths, CompareSplitAndExtensions) {
    EXPECT_EQ(FILE_PathEqual("C:/A/b", "c:\\a\\B"), 0);
    FILE_SetHostProperties({'\\', false, 1, 26});
    EXPECT_NE(FILE_PathEqual("C:/A/b", "c:\\a\\B"), 0);
    EXPECT_EQ(FILE_PathCompareN("abX", "abY", 2, false), 0);
    EXPECT_EQ(FILE_PathCompareN("ab", "ab", 10, false), 0);

    char dir[64], name[64];
    FILE_SplitPath("C:\\a\\b.c", dir, name, sizeof dir, sizeof name);
    EXPECT_STREQ(dir, "C:\\a");
    EXPECT_STREQ(name, "b.c");
    FILE_SplitPath("C:\\b.c", dir, name, sizeof dir, sizeof name);
    EXPECT_STREQ(dir, "C:\\");
    FILE_SplitPath("\\b", dir, nullptr, sizeof dir, 0);
    EXPECT_STREQ(dir, "\\");

    EXPECT_STREQ(FILE_GetExtensionOrEmpty("a\\b.tar.gz"), ".gz");
    EXPECT_EQ(FILE_GetExtension("a.b\\c"), nullptr);
    EXPECT_EQ(FILE_GetExtension(".profile"), nullptr);
    EXPECT_TRUE(FILE_IsRelative("a\\b"));
    EXPECT_FALSE(FILE_IsRelative("C:x"));
    EXPECT_FALSE(FILE_IsRelative("/x"));
}

TEST_F(DrivePaths, FoldDots) {
    const char *cases[][2] = {
        {"a/./b", "a/b"},
        {"/x/y/../z", "/x/z"},
        {"x/../y", "x/../y"}, // the first component stays
        {"/x/.h/../z", "/x/.h/../z"},
        {"/x/y/..", "/x/y/.."}, // a trailing ".." stays
        {"\\a\\b\\..\\c", "\\a\\c"},
    };
    for (const auto &c : cases) {
        char out[64];
        FILE_FoldDots(out, c[0]);
        EXPECT_STREQ(out, c[1]) << c[0];
    }
}

TEST_F(DrivePaths, SystemFilesAndTempNames) {
    FILE_SetHostText(FILE_TEXT_FIRMWARE, "C:\\F");
    FILE_SetHostText(FILE_TEXT_FIRMWARE_CPU, "C:\\FC");
    const char *cases[][2] = {
        {"fcc.qvx", "C:\\F\\fcc.qvx"},
        {"fcc5boot.qvx", "C:\\FC\\fcc5boot.qvx"}, // only the open looks in the first
        {"fccnios.qvx", "C:\\FC\\fccnios.qvx"},
        {"fccx.txt", "C:\\Q\\fccx.txt"},
        {"FCC.qvx", "C:\\Q\\FCC.qvx"},
    };
    for (const auto &c : cases) {
        char out[FILE_PATH_BUFFER];
        FILE_SystemFilePath(out, c[0]);
        EXPECT_STREQ(out, c[1]) << c[0];
    }
    char name[FILE_PATH_BUFFER];
    FILE_MakeTempName(name);
    EXPECT_EQ(std::strlen(name), 13u);
    EXPECT_EQ(std::string(name).substr(0, 3), "qvx");
    EXPECT_EQ(std::string(name).substr(8), "00001");
    FILE_MakeTempName(name);
    EXPECT_EQ(std::string(name).substr(8), "00002");
}

using HostPaths = FileFixture;

TEST_F(HostPaths, SlashHostHasNoDriveLetters) {
    char out[FILE_PATH_BUFFER];
    EXPECT_EQ(FILE_ResolvePath(out, "C:x", "/w"), nullptr);
    EXPECT_STREQ(out, "/w/C:x");
    EXPECT_EQ(FILE_ResolvePath(out, "a\\b", "/w"), nullptr);
    EXPECT_STREQ(out, "/w/a/b");
    EXPECT_NE(FILE_ResolvePath(out, "/..", "/w"), nullptr);
    EXPECT_EQ(FILE_ResolvePath(out, "/", "/w"), nullptr);
    EXPECT_STREQ(out, "/");
}

TEST_F(HostPaths, ChangeDirectory) {
    // The driver changes the process's directory: give it back before the fixture removes ours.
    struct Restore {
        std::filesystem::path path = std::filesystem::current_path();
        ~Restore() { FILE_ChangeDirectory(path.c_str(), 0); }
    } restore;
    std::filesystem::create_directories(dir_ / "sub");
    EXPECT_EQ(FILE_ChangeDirectory(Path("sub/").c_str(), 0), 1);
    EXPECT_EQ(std::string(FILE_GetCurrentDirectory()), Path("sub"));
    EXPECT_EQ(FILE_ChangeDirectory(Path("nope").c_str(), 0), -1);
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERRNFD");
    EXPECT_EQ(std::string(FILE_GetCurrentDirectory()), Path("sub"));
    EXPECT_EQ(RaisedId([&] { FILE_ChangeDirectory(Path("nope").c_str(), FILE_MASK_ALL); }), "#FILE_ERRNFD");
    EXPECT_EQ(FILE_ChangeDirectory(dir_.c_str(), 0), 1);
}

TEST_F(HostPaths, HostDirectoriesHaveFallbacks) {
    FILE_PathReset();
    FILE_Init();
    EXPECT_NE(FILE_GetCurrentDirectory()[0], '\0');
    EXPECT_NE(FILE_GetSystemDirectory()[0], '\0');
    EXPECT_NE(FILE_GetTempDirectory()[0], '\0');
    EXPECT_NE(FILE_GetInstanceId()[0], '\0');
    EXPECT_EQ(FILE_GetHostProperties().separator, '/');
    EXPECT_STREQ(FILE_HostLineEnd(), "\n");
}

// Error records.
using FileErrors = FileFixture;

TEST_F(FileErrors, CodesIdentifiersAndTexts) {
    struct Case {
        std::uint32_t code;
        const char *id, *text;
    } cases[] = {
        {0x1, "#FILE_ERREOF", "eof reached"},
        {0x10, "##FILE_ERRSYNTAX", "filename wrong"},
        {0x20, "#FILE_ERRNFD", "file not found"},
        {0x800, "#FILE_ERRNOSPACE", "no memoryspace"},
        {0x4000, "#FILE_ERRTIM", "timestamp changed"},
        {3, "#FILE_ERRPHYSICAL", "file general malfunction"},
        {0x2000, "#FILE_ERRPHYSICAL", "file general malfunction"},
        {0x8000, "#FILE_ERRPHYSICAL", "file general malfunction"},
    };
    for (const Case &c : cases) {
        FILE_RecordError(c.code, 0, "n");
        EXPECT_STREQ(FILE_GetLastError().identifier, c.id) << c.code;
        EXPECT_STREQ(FILE_GetLastError().text, c.text) << c.code;
    }
}

TEST_F(FileErrors, MaskDecidesWhetherToRaise) {
    EXPECT_EQ(RaisedId([] { FILE_RecordError(FILE_ERR_EOF, FILE_MASK_ALL_BUT_EOF, "x"); }), "");
    EXPECT_EQ(RaisedId([] { FILE_RecordError(FILE_ERR_NFD, FILE_MASK_ALL_BUT_EOF, "x"); }), "#FILE_ERRNFD");
    EXPECT_EQ(RaisedId([] { FILE_RecordError(FILE_ERR_NFD, FILE_MASK_NONE, "x"); }), "");
    // Code 0 records nothing.
    FILE_RecordError(FILE_ERR_EOF, 0, "kept");
    FILE_RecordError(0, FILE_MASK_ALL, "other");
    EXPECT_STREQ(FILE_GetLastError().name, "kept");
}

TEST_F(FileErrors, DeprecatedDemoDirectoryAndLongNames) {
    FILE_SetHostText(FILE_TEXT_SYSTEM, "/opt/qvx/");
    const std::string sys = FILE_GetSystemDirectory();
    EXPECT_EQ(sys, "/opt/qvx");
    FILE_RecordError(FILE_ERR_NFD, 0, (sys + "/demo/arm64/x.kph").c_str());
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_DEPRECATEDDIR_ARM64");
    std::string backslashed = sys + "\\demo\\arm64\\x.kph";
    FILE_RecordError(FILE_ERR_NFD, 0, backslashed.c_str());
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_DEPRECATEDDIR_ARM64");
    FILE_RecordError(FILE_ERR_NFD, 0, (sys + "/demo/arm/x.kph").c_str());
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERRNFD");
    const std::string longName(700, 'n');
    FILE_RecordError(FILE_ERR_NFD, 0, longName.c_str());
    EXPECT_EQ(std::strlen(FILE_GetLastError().name), 511u);
}

TEST_F(FileErrors, ShowLastErrorNamesTheFile) {
    FILE_RecordError(FILE_ERR_ACCESS, 0, "/x/y");
    FILE_ShowLastError();
    EXPECT_STREQ(WIN_MessageState().text, "no access, file /x/y");
}

} // namespace
