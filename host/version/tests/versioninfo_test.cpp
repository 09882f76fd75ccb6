#include "host/version/versioninfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "host/config.h"
#include "host/drivertable.h"
#include "host/osdriver.h"

namespace {

class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        VER_ResetComponents();
        VER_ResetSourceCache();
    }
    void TearDown() override {
        VER_ResetComponents();
        VER_ResetSourceCache();
    }
    // A valid firmware record that matches the own one.
    static void Matching(QvxVersionRecord *r) {
        std::memcpy(r, &QVXVER_Version, sizeof *r);
        std::strcpy(r->Project, "fcc");
    }
};

TEST_F(VersionInfoTest, SoftwareVersionAndAmbiguityFollowTheFirmware) {
    std::string own = VER_VersionText(&QVXVER_Version);
    // Invalid firmware records stand back for the own record.
    EXPECT_EQ(HOST_FormatSoftwareVersion(), own.substr(0, 19));
    EXPECT_FALSE(VER_IsAmbiguous());
    EXPECT_EQ(VER_BuildText(true), std::to_string(QVXVER_Version.BaseRevision) + "--" +
                                       std::to_string(QVXVER_Version.LastChangedRev) + ".");

    Matching(VER_FccRecord());
    Matching(VER_FccCpuRecord());
    VER_FccRecord()->Modified = 1;
    VER_FccCpuRecord()->BuildDebug = 1;
    EXPECT_EQ(HOST_FormatSoftwareVersion(), own.substr(0, 19) + "MD");
    EXPECT_TRUE(VER_IsAmbiguous());

    Matching(VER_FccRecord());
    VER_FccCpuRecord()->BuildDebug = 0;
    VER_FccCpuRecord()->LastChangedRev = QVXVER_Version.LastChangedRev + 5;
    VER_FccCpuRecord()->EmuMciAPI ^= 1;
    VER_SetSource(VER_FccCpuRecord(), "/opt/qvx/fcc/fccnios.qvx", 0);
    EXPECT_TRUE(VER_IsAmbiguous());
    std::string base = std::to_string(QVXVER_Version.BaseRevision) + "--" +
                       std::to_string(QVXVER_Version.LastChangedRev) + ".";
    EXPECT_EQ(VER_BuildText(false), base + " (ambiguous)");
    EXPECT_EQ(VER_BuildText(true), base + " (ambiguous: fccnios.qvx has a higher build number!)");
    std::strcpy(VER_FccRecord()->Revision, "other:2");
    EXPECT_EQ(HOST_FormatSoftwareVersion(), own.substr(0, 19) + "X");
}

TEST_F(VersionInfoTest, ComponentsAndFields) {
    EXPECT_EQ(VER_FindComponent("host"), &QVXVER_Version);
    EXPECT_EQ(VER_FindComponent("Korrinth"), &QVXVER_Version);
    EXPECT_EQ(VER_FindComponent("QVXMNIOS"), &QVXVER_Version); // by its Project text
    EXPECT_EQ(VER_FindComponent("nothing"), nullptr);
    EXPECT_EQ(VER_FieldText(&QVXVER_Version, "ReleaseYear", true),
              std::to_string(QVXVER_Version.ReleaseYear) + ".");
    EXPECT_EQ(VER_FieldText(&QVXVER_Version, "project", true), "qvxmnios");
    EXPECT_EQ(VER_FieldText(&QVXVER_Version, "Unknown", true), "");

    QvxVersionRecord extra;
    Matching(&extra);
    std::strcpy(extra.Project, "plugin");
    extra.BuildHost[0] = 0;
    extra.VordexDriver = 0x1A;
    extra.miX = 1;
    EXPECT_TRUE(VER_RegisterComponent(&extra));
    EXPECT_FALSE(VER_RegisterComponent(&extra));
    EXPECT_EQ(VER_FindComponent("PLUGIN"), &extra);
    struct Case {
        const char *field, *text;
    } cases[] = {
        {"BuildHost", ""},    {"VordexDriver", "0x001A"}, {"miX", "TRUE()"},  {"Split", "FALSE()"},
        {"ReleaseType", "N"}, {"FILEHOST", "0.0.0.0"},    {"FILE", "plugin"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VER_FieldText(&extra, c.field, true), c.text) << c.field;
    VER_SetSource(&extra, "/x/plugin.so", 0x7F000001);
    EXPECT_EQ(VER_FieldText(&extra, "FILEHOST", true), "127.0.0.1");
    // The detailed listing skips the empty host.
    std::vector<std::string> lines = VER_PrintRecord(&extra, "Plugin", true);
    for (const std::string &line : lines)
        EXPECT_EQ(line.find("BuildHost"), std::string::npos) << line;
    EXPECT_NE(lines.size(), 1u);
}

TEST_F(VersionInfoTest, PrintedRecordLine) {
    QvxVersionRecord r;
    Matching(&r);
    r.Modified = r.Split = r.miX = 0;
    r.LastChangedTime[0] = 2024, r.LastChangedTime[1] = 1, r.LastChangedTime[2] = 31;
    std::strcpy(r.Revision, "42");
    r.ReleaseType = 'R', r.ReleaseYear = 2024, r.ReleaseMonth = 2, r.BuildDebug = 0;
    std::vector<std::string> lines = VER_PrintRecord(&r, "Korrinth", false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "   Jan 31 2024   Korrinth (R.2024.02.000000042)\n");
    r.LastChangedTime[1] = 2; // February has no 31st
    EXPECT_EQ(VER_PrintRecord(&r, "Korrinth", false)[0], "   Feb 29 2024   Korrinth (R.2024.02.000000042)\n");
    EXPECT_EQ(VER_PrintLineRev("Label", "text", 12),
              "   Label         " + std::string("text") + std::string(57 - 8 - 4, ' ') + "(Rev.12)\n");
}

TEST(VersionTexts, CompareVersionTexts) {
    struct Case {
        const char *a, *b;
        int result;
    } cases[] = {
        {"1.0.0", "1.0.0", 1}, {"0.9.9", "1.0.0", -1},    {"1.0.0rc1", "1.0.0", -1},
        {"1.0.1", "1.0.0", 1}, {"1.0.0b2", "1.0.0a9", 1}, {"1.0.0rc2", "1.0.0rc10", -1},
        {"1.0", "1.0.0", -1},  {"1.0.0x", "1.0.0", -1},   {"2.0.0", "10.0.0", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VER_CompareVersionText(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(VersionTexts, OperatingSystemText) {
    struct Case {
        unsigned system, major, minor, build, revision, product;
        const char *text;
    } cases[] = {
        {2, 10, 0, 22631, 3007, 1, "Windows 11 (Build 22631.3007)"},
        {2, 10, 0, 19045, 1, 1, "Windows 10 (Build 19045.1)"},
        {2, 10, 0, 20348, 5, 3, "Windows Server 2022 (Build 20348.5)"},
        {2, 10, 0, 17763, 5, 3, "Windows Server 2019 (Build 17763.5)"},
        {2, 6, 1, 7601, 0, 1, "Windows 7"},
        {2, 6, 3, 9600, 0, 2, "Windows Server 2012 R2"},
        {2, 5, 1, 2600, 0, 1, "Windows XP"},
        {2, 4, 0, 1381, 0, 1, "Windows NT 4.0"},
        {2, 11, 0, 1, 0, 1, "Windows [Version 11.0.1]"},
        {17, 6, 1, 0, 0, 1, "Linux (x86_64)"},
        {20, 6, 1, 0, 0, 1, "Linux (?)"},
        {40, 0, 0, 0, 0, 0, "Sun Solaris"},
        {65, 10, 11, 6, 0, 0, "Mac OS X 10.11.6 (x86_64)"},
        {75, 14, 2, 1, 0, 0, "macOS 14.2.1 (arm64)"},
        {80, 0, 0, 0, 0, 0, "???"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VER_OsVersionText(c.system, c.major, c.minor, c.build, c.revision, c.product), c.text)
            << c.text;
    EXPECT_EQ(VER_AutostartLogName("/tmp/", "qvx", 3), "/tmp/qvx_qvxmnios_03_autostart.log");
}

TEST_F(VersionInfoTest, ScreenRecordReply) {
    QvxVersionRecord record;
    Matching(&record);
    std::strcpy(record.Project, "screen");
    std::vector<std::uint8_t> reply;
    reply.reserve(64 + sizeof record); // growing a 2-byte vector trips GCC 12's array-bounds check
    reply.resize(2);
    reply.push_back(0);
    for (char c : std::string("/lib/qvxscreen.so"))
        reply.push_back(static_cast<std::uint8_t>(c));
    reply.push_back(0);
    for (char c : std::string("Console"))
        reply.push_back(static_cast<std::uint8_t>(c));
    reply.push_back(0);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&record);
    reply.insert(reply.end(), bytes, bytes + sizeof record);
    HOST_PutU16(reply.data(), static_cast<std::uint16_t>(reply.size() - 2));

    std::vector<std::uint8_t> cut(reply.begin(), reply.end() - 10);
    HOST_PutU16(cut.data(), static_cast<std::uint16_t>(cut.size() - 2));
    EXPECT_FALSE(VER_ScreenRecordReply(cut.data()));
    EXPECT_FALSE(VER_IsValid(VER_ScreenRecord()));

    ASSERT_TRUE(VER_ScreenRecordReply(reply.data()));
    EXPECT_TRUE(VER_IsValid(VER_ScreenRecord()));
    EXPECT_STREQ(VER_ScreenLabel(), "Console Screen Driver");
    EXPECT_EQ(VER_GetSource(VER_ScreenRecord(), nullptr), "/lib/qvxscreen.so");
    EXPECT_EQ(VER_FindComponent("screen"), VER_ScreenRecord());
}

// The screen driver's answer to the record request, as slot 4 gives it.
std::vector<std::uint8_t> g_screenReply;
int g_screenSubCode = -1;
void ScreenSlot(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    g_screenSubCode =
        HOST_GetU16(request) >= 3 && request[2] == HOSREQ_ForwardScreen ? HOST_GetU16(request + 3) : -1;
    std::memcpy(reply, g_screenReply.data(), g_screenReply.size());
}

TEST_F(VersionInfoTest, SetupRecordsAsksTheScreenDriverAndNamesTheExecutable) {
    HOST_ResetDriverTable();
    HostDriverSlot saved = *HOST_GetDriverSlot(HDRV_SLOT_SCREEN);
    *HOST_GetDriverSlot(HDRV_SLOT_SCREEN) = {ScreenSlot, "screen", 0};
    std::snprintf(HOST_GetDirectories().executablePath, sizeof HOST_GetDirectories().executablePath, "%s",
                  "/opt/qvx/bin/qvx");

    // A screen driver without a record leaves the screen record invalid.
    g_screenReply = {0, 0};
    VER_SetupRecords();
    EXPECT_EQ(g_screenSubCode, VER_SCREEN_RECORD_REQUEST);
    EXPECT_FALSE(VER_IsValid(VER_ScreenRecord()));
    EXPECT_EQ(VER_GetSource(&QVXVER_Version, nullptr), "/opt/qvx/bin/qvx");

    QvxVersionRecord record;
    Matching(&record);
    g_screenReply = {0, 0, 0};
    for (char c : std::string("/lib/libscreen.so\0Term\0", 23))
        g_screenReply.push_back(static_cast<std::uint8_t>(c));
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&record);
    g_screenReply.insert(g_screenReply.end(), bytes, bytes + sizeof record);
    HOST_PutU16(g_screenReply.data(), static_cast<std::uint16_t>(g_screenReply.size() - 2));
    VER_SetupRecords();
    EXPECT_TRUE(VER_IsValid(VER_ScreenRecord()));
    EXPECT_STREQ(VER_ScreenLabel(), "Term Screen Driver");
    *HOST_GetDriverSlot(HDRV_SLOT_SCREEN) = saved;
}

TEST_F(VersionInfoTest, FileDatesAndFileLines) {
    namespace fs = std::filesystem;
    using namespace std::chrono;
    fs::path dir = fs::path(::testing::TempDir()) / ("qvx_ver_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "fcc.qvx";
    std::ofstream(file) << "x";
    fs::last_write_time(
        file, file_clock::from_sys(sys_time<nanoseconds>(sys_days{year{2023} / 3 / 15} + hours{12})));

    EXPECT_EQ(VER_FileDateText(file.c_str()), "Mar 15 2023");
    EXPECT_EQ(VER_FileDateText(dir.c_str()), "");
    EXPECT_EQ(VER_FileDateText((dir / "missing").c_str()), "");

    std::uint32_t own = HOST_GetHostIpAddress();
    EXPECT_EQ(VER_PrintFile("/a/fcc.qvx", own), "/a/fcc.qvx\n");
    EXPECT_EQ(VER_PrintFile("/a/fcc.qvx", own + 1 == 0x0A000001 ? 0x0A000002 : 0x0A000001),
              std::string("/a/fcc.qvx  @  10.0.0.") + (own + 1 == 0x0A000001 ? "2" : "1") + "\n");
    fs::remove_all(dir);
}

} // namespace
