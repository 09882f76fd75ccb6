// The OS, file, time, preference and language functions over real files and the host drivers.
#include "script/functions/osfuncs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "host/file/prefs.h"
#include "host/os/env.h"
#include "host/os/process.h"
#include "script/functions/tests/os_fixture.h"

namespace {

using qvx_fct_test::Check;
using qvx_fct_test::EvalFixture;
using OsFunctions = qvx_fct_test::OsFixture;

TEST_F(OsFunctions, FileAttributesOfFilesDirectoriesAndMissingNames) {
    Put("data.bin", std::string(1234, 'x'));
    std::filesystem::create_directories(dir_ / "sub");
    Check({
        {"OS.FILE.EXIST(data.bin)", "B:TRUE"},
        {"FILE.EXIST(\"data.bin\")", "B:TRUE"},
        {"OS.FILE.EXIST(sub)", "B:FALSE"},
        {"OS.FILE.EXIST(none)", "B:FALSE"},
        {"OS.DIR(sub)", "B:TRUE"},
        {"OS.DIR(\"  sub\")", "B:TRUE"},
        {"OS.DIR(data.bin)", "B:FALSE"},
        {"OS.DIR(\"\")", "B:FALSE"},
        {"OS.FILE.readable(data.bin)", "B:TRUE"},
        {"OS.FILE.readable(sub)", "B:FALSE"},
        {"OS.FILE.readable(none)", "B:FALSE"},
        {"OS.FILE.ACCESS(data.bin,rw)", "B:TRUE"},
        {"OS.FILE.ACCESS(none,r)", "B:FALSE"},
        {"OS.DIR.ACCESS(sub,\"r\")", "B:TRUE"},
        {"OS.FILE.SIZE(data.bin)", "I:1234"},
        {"OS.FILE.SIZE(sub)", "I:0"},
        {"OS.FILE.SIZE(none)", "I:0"},
        {"OS.FILE.TIME(none)", "S:"},
        {"OS.FILE.DATE(sub)", "S:"},
        {"OS.FILE.DATE2(none)", "S:"},
        {"OS.FILE.UnixTime(none)", "I:0"},
    });
    EXPECT_TRUE(std::regex_match(Value("OS.FILE.TIME(data.bin)"), std::regex("S:\\d\\d:\\d\\d:\\d\\d")));
    EXPECT_TRUE(
        std::regex_match(Value("OS.FILE.DATE2(data.bin)"), std::regex("S:(19|20)\\d\\d/\\d\\d/\\d\\d")));
    EXPECT_NE(Value("OS.FILE.DATE(data.bin)"), "S:");
    const auto seconds = std::stoll(Value("OS.FILE.UnixTime(data.bin)").substr(2));
    const auto now = std::stoll(Value("DATE.UnixTime()").substr(2));
    EXPECT_LE(seconds, now);
    EXPECT_GT(seconds, now - 600);
}

TEST_F(OsFunctions, NamePartsOfFileNames) {
    Check({
        {"OS.FILE.NAME(sub/x.c)", "S:x.c"},
        {"OS.FILE.NAME(\"\")", "S:"},
        {"OS.FILE.PATH(sub/x.c)", "S:" + Path("sub")},
        {"OS.FILE.EXTENSION(.profile)", "S:"},
        {"OS.FILE.EXTENSION(a.b/c)", "S:"},
        {"OS.FILE.EXTENSION(x/archive.tar.gz)", "S:.gz"},
        {"OS.FILE.EXTENSION(x/.hidden)", "S:.hidden"},
        {"OS.FILE.EXTENSION(name.)", "S:."},
        {"OS.FILE.ABSPATH(\"  sub//x.c\")", "S:" + Path("sub/x.c")},
        {"OS.FILE.BASENAME(x/archive.tar.gz)", "S:archive.tar.gz"},
        {"OS.FILE.BASENAME(x/archive.tar.gz,.*)", "S:archive.tar"},
        {"OS.FILE.BASENAME(x/archive.tar.gz,.**)", "S:archive"},
        {"OS.FILE.BASENAME(x/archive.tar.gz,.gz)", "S:archive.tar"},
        {"OS.FILE.BASENAME(x/archive.tar.gz,.*z)", "S:archive.tar.gz"},
        {"OS.FILE.BASENAME(x/.gz,.gz)", "S:.gz"},
        {"OS.FILE.BASENAME(x/.bashrc,.*)", "S:.bashrc"},
        {"OS.FILE.ABSPATH(\"x/dir//\")", "S:" + Path("x/dir/")},
        {"OS.FILE.BASENAME(\"x/dir/\")", "S:dir"},
        {"OS.FILE.BASENAME()", "error ##PAR_276"},
        {"OS.FILE.JOINPATH(\"a/\",\"/b\",\"c\")", "S:a/b/c"},
        {"OS.FILE.JOINPATH(\"a\",\"//\",\"\",\"c/\")", "S:a/c"},
        {"OS.FILE.JOINPATH(\"//srv\",\"x\")", "S://srv/x"},
        {"OS.FILE.JOINPATH(\"/\")", "S:/"},
        {"OS.FILE.JOINPATH(\"C:\",\"x\")", "S:C:/x"},
        {"OS.FILE.JOINPATH(\"\")", "S:"},
        {"OS.FILE.JOINPATH()", "error #.PAR_275"},
    });
    // Both functions that check their arguments leave the typing pass alone.
    EXPECT_EQ(Typed("OS.FILE.BASENAME(x/y.c)"), "S:");
    EXPECT_EQ(Typed("OS.FILE.JOINPATH(\"a\",\"b\")"), "S:");
}

TEST_F(OsFunctions, LinksAndRealPathsAreResolvedByTheHost) {
    Put("real/target.txt", "1");
    std::filesystem::create_symlink(dir_ / "real" / "target.txt", dir_ / "link.txt");
    std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "dirlink");
    const std::string real = std::filesystem::canonical(dir_).string();
    Check({
        {"OS.FILE.LINK(link.txt)", "S:" + Path("real/target.txt")},
        {"OS.FILE.LINK(real/target.txt)", "S:" + Path("real/target.txt")},
        {"OS.FILE.REALPATH(link.txt)", "S:" + real + "/real/target.txt"},
        {"OS.FILE.REALPATH(\"dirlink/\")", "S:" + real + "/real/"},
        {"OS.FILE.REALPATH(none)", "S:"},
    });
}

TEST_F(OsFunctions, DirectoriesOfTheProgram) {
    Check({
        {"OS.PresentWorkingDirectory()", std::string("S:") + FILE_GetCurrentDirectory()},
        {"OS.PWD()", std::string("S:") + FILE_GetCurrentDirectory()},
        {"OS.PresentTemporaryDirectory()", std::string("S:") + FILE_GetTempDirectory()},
        {"OS.PresentKelphornFile()", "S:"},
        {"OS.PresentDemoDirectory()", "S:"},
        {"OS.ID()", std::string("S:") + FILE_GetInstanceId()},
    });
    const std::string temp = Value("OS.TMPFILE()");
    EXPECT_EQ(temp.rfind("S:" + std::string(FILE_GetTempDirectory()), 0), 0u) << temp;
    EXPECT_NE(Value("OS.TMPFILE()"), temp);
    EXPECT_EQ(Typed("OS.TMPFILE()"), "S:");
}

TEST_F(OsFunctions, OperatingSystemAndHostIdentity) {
    ASSERT_TRUE(OS_SetEnv("QVX_FCT_TEST_VAR", "some value"));
    Check({
        {"OS.NAME()", "S:Linux"},
        {"OS.VERSION(10.)", "H:0"},
        {"OS.VERSION(-1)", "H:0"},
        {"ProcessID()", "I:" + std::to_string(OS_ProcessId())},
        {"OS.ENV(QVX_FCT_TEST_VAR)", "S:some value"},
        {"OS.ENV(\"QVX_FCT_TEST_VAR\")", "S:some value"},
        {"OS.ENV(QVX_FCT_NO_SUCH_VAR)", "S:"},
        {"SOFTWARE.64BIT()", "B:FALSE"},
        {"VERSION.RELEASE()", "B:TRUE"},
        {"VERSION.BUILD.ASAN()", "B:FALSE"},
    });
    EXPECT_EQ(Typed("OS.NAME()"), "S:");
    EXPECT_EQ(Value("CONNECTION.STATE.ESTABLISHED()"),
              Value("CONNECTION.STATE.Interactive()") == "B:TRUE" ? "B:FALSE" : "B:TRUE");
    char value[64];
    EXPECT_TRUE(FCT_GetEnvironmentVariable(value, sizeof value, "QVX_FCT_TEST_VAR"));
    EXPECT_STREQ(value, "some value");
    EXPECT_FALSE(FCT_GetEnvironmentVariable(value, sizeof value, "QVX_FCT_NO_SUCH_VAR"));
    // A host driver too old to pass the environment answers "ND" (not defined).
    FileHostProperties old = FILE_GetHostProperties();
    old.interfaceLevel = 19;
    FILE_SetHostProperties(old);
    EXPECT_EQ(Value("OS.ENV(QVX_FCT_TEST_VAR)"), "S:ND");
    EXPECT_FALSE(FCT_GetEnvironmentVariable(value, sizeof value, "QVX_FCT_TEST_VAR"));
}

TEST_F(OsFunctions, ClocksAndDiagnostics) {
    const auto seconds = std::stoll(Value("DATE.UnixTime()").substr(2));
    const auto micro = std::stoll(Value("DATE.UnixTimeUS()").substr(2));
    EXPECT_GT(seconds, 1600000000);
    EXPECT_NEAR(static_cast<double>(micro / 1000000), static_cast<double>(seconds), 2.0);
    EXPECT_EQ(Value("CLOCK.UNIX()").substr(0, 2), "I:");
    FCT_SetDiagValueText(2, "ab\0c", 4);
    FCT_SetDiagLoggers(2);
    Check({
        {"DIAG.VALUE.STRing.LENgth(2)", "I:4"},
        {"DIAG.VALUE.STRing.LENgth(9)", "I:0"},
        {"DIAG.VALUE.STRing(2)", "S:ab"},
        {"DIAG.TELNETLOGGERACTIVE()", "B:TRUE"},
    });
}

TEST_F(OsFunctions, PreferencesByType) {
    PREF_Reset();
    ASSERT_EQ(PREF_SetInt32("Test.Number", 0, -5), 0);
    ASSERT_EQ(PREF_SetBool("Test.Flag", 0, true), 0);
    ASSERT_EQ(PREF_SetString("Test.Text", 0, "hello"), 0);
    Check({
        {"PREFS.GetType(\"Test.Number\")", "I:2"},
        {"PREFS.GetType(\"Test.Flag\")", "I:3"},
        {"PREFS.GetType(\"Test.Missing\")", "I:0"},
        {"PREFS.GetInt32(\"Test.Number\")", "I:-5"},
        {"PREFS.GetBool(\"Test.Flag\")", "B:TRUE"},
        {"PREFS.GetString(Test.Text)", "S:hello"},
        {"PREFS.GetBool(\"Test.Number\")", "error ##cbf_invval"},
        {"PREFS.GetInt32(\"Test.Missing\")", "error ##cbf_invval"},
        {"PREFS.GetString(Test.Flag)", "error ##cbf_invval"},
        {"PREFS.GetInt32(STRing.Replace(\"x\",\"x\",\"" + std::string(100, 'y') + "\",0))",
         "error ##cbf_invval"},
    });
    PREF_Reset();
}

TEST_F(OsFunctions, LanguageAndLocale) {
    FCT_SetLocaleNameForTest("ja-JP");
    Check({
        {"LANGUAGE()", "S:JP"},
        {"LOCALE()", "S:ja-JP"},
        {"LOCALE(full)", "S:ja-JP"},
        {"LOCALE(language)", "S:ja"},
        {"LOCALE(KEY)", "error ##cbf_invval"},
    });
    EXPECT_EQ(Typed("LOCALE(KEY)"), "S:");
    FCT_SetLocaleNameForTest("RU");
    EXPECT_EQ(Value("LANGUAGE()"), "S:RU");
    FCT_SetLocaleNameForTest("jab-XX");
    EXPECT_EQ(Value("LANGUAGE()"), "S:");
    FCT_SetLocaleNameForTest(nullptr);
}

std::string Elf(bool is64, bool little, std::uint64_t entry) {
    std::string header(64, '\0');
    header[0] = 0x7F;
    header[1] = 'E';
    header[2] = 'L';
    header[3] = 'F';
    header[4] = is64 ? 2 : 1;
    header[5] = little ? 1 : 2;
    const int width = is64 ? 8 : 4;
    for (int i = 0; i < width; ++i) {
        const auto byte = static_cast<char>(entry >> (8 * i));
        header[static_cast<std::size_t>(24 + (little ? i : width - 1 - i))] = byte;
    }
    return header;
}

TEST_F(OsFunctions, EntryPointsOfProgramFiles) {
    Put("be32.elf", Elf(false, false, 0x12345678));
    Put("le32.elf", Elf(false, true, 0x00800020));
    Put("le64.elf", Elf(true, true, 0x100000040ull));
    Put("short.elf", "\x7F"
                     "ELF\x01\x01");
    Put("text.txt", "just some text, long enough to read a header from");
    Check({
        {"FILE.auto.ENTRYPOINT(be32.elf)", "H:" + std::to_string(0x12345678)},
        {"FILE.auto.ENTRYPOINT(le32.elf)", "H:" + std::to_string(0x00800020)},
        {"FILE.auto.ENTRYPOINT(le64.elf)", "H:" + std::to_string(0x100000040ll)},
        {"FILE.auto.ENTRYPOINT(short.elf)", "H:-1"},
        {"FILE.auto.ENTRYPOINT(text.txt)", "error !!invalid magic"},
    });
    EXPECT_EQ(Value("FILE.auto.ENTRYPOINT(none.elf)").rfind("error #", 0), 0u);
    EXPECT_EQ(Typed("FILE.auto.ENTRYPOINT(none.elf)"), "H:0");
    // Neither the failures nor the successes leave files open.
    EXPECT_EQ(FILE_FirstOpenFile(), nullptr);
}

} // namespace
