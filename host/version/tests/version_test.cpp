#include "host/version/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

QvxVersionRecord MakeRecord() {
    QvxVersionRecord r;
    std::memset(&r, 0x5A, sizeof r);
    VER_Init(&r);
    std::memcpy(r.marker, "\0@VERSION-INFO@", 16);
    r.layout = 5;
    std::strcpy(r.Revision, "12345");
    r.ReleaseType = 'R';
    r.ReleaseYear = 2024;
    r.ReleaseMonth = 2;
    std::strcpy(r.Project, "qvxmnios");
    return r;
}

std::uint32_t WordAt(const QvxVersionRecord &r, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t *>(&r) + offset, 4);
    return v;
}

TEST(VersionRecord, LayoutByteByByte) {
    QvxVersionRecord r;
    std::memset(&r, 0x77, sizeof r);
    VER_Init(&r);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&r);
    // Init keeps nothing but the magic and the "X" release type.
    for (std::size_t i = 4; i < sizeof r; ++i)
        EXPECT_EQ(bytes[i], i >= 560 && i < 564 ? "X\0\0\0"[i - 560] : 0) << i;
    EXPECT_EQ(WordAt(r, 0), 0xBE020304u);

    struct Field {
        std::size_t offset;
        std::uint32_t QvxVersionRecord::*member;
    } words[] = {
        {4, &QvxVersionRecord::layout},
        {56, &QvxVersionRecord::LastChangedRev},
        {72, &QvxVersionRecord::Modified},
        {76, &QvxVersionRecord::Split},
        {80, &QvxVersionRecord::miX},
        {560, &QvxVersionRecord::ReleaseType},
        {564, &QvxVersionRecord::BaseRevision},
        {568, &QvxVersionRecord::ReleaseYear},
        {572, &QvxVersionRecord::ReleaseMonth},
        {576, &QvxVersionRecord::ServicePack},
        {580, &QvxVersionRecord::RemoteAPI},
        {584, &QvxVersionRecord::VordexDriver},
        {588, &QvxVersionRecord::EmuMciAPI},
        {592, &QvxVersionRecord::BuildDebug},
        {596, &QvxVersionRecord::BuildTimeOfDay},
        {632, &QvxVersionRecord::Reserved},
        {636, &QvxVersionRecord::ReleaseCandidate},
    };
    std::uint32_t value = 0x01020300;
    for (const Field &f : words) {
        r.*f.member = ++value;
        EXPECT_EQ(WordAt(r, f.offset), value) << f.offset;
    }
    struct Text {
        std::size_t offset, width;
        char *field;
    } texts[] = {{24, 32, r.Revision},   {84, 128, r.RepoURL},   {212, 128, r.RepoRoot},
                 {340, 16, r.BuildUser}, {356, 64, r.BuildHost}, {420, 128, r.BuildEnv},
                 {600, 32, r.Project},   {640, 32, r.Platform}};
    for (const Text &t : texts)
        EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(t.field) - bytes,
                  static_cast<std::ptrdiff_t>(t.offset));
    EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(r.LastChangedTime) - bytes, 60);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(r.BuildTime) - bytes, 548);
}

TEST(VersionRecord, OwnRecordIsValidAndNamed) {
    EXPECT_TRUE(VER_IsValid(&QVXVER_Version));
    EXPECT_STREQ(QVXVER_Version.Project, "qvxmnios");
    EXPECT_STREQ(QVXVER_Version.Platform, "win-x86");
    EXPECT_EQ(QVXVER_Version.layout, 5u);
    EXPECT_EQ(VER_VersionText(&QVXVER_Version).size(), 19u);
}

TEST(VersionRecord, SwapConvertsTheOtherByteOrder) {
    QvxVersionRecord native = MakeRecord();
    native.LastChangedRev = 0x11223344;
    native.BuildTime[0] = 2023;
    native.BuildTimeOfDay = 4000;
    native.ReleaseCandidate = 3;
    QvxVersionRecord swapped = native;
    auto swap = [](std::uint32_t &w) { w = __builtin_bswap32(w); };
    swap(swapped.magic);
    swap(swapped.layout);
    swap(swapped.LastChangedRev);
    swap(swapped.BuildTime[0]);
    swap(swapped.ReleaseYear);
    swap(swapped.ReleaseMonth);
    swap(swapped.ReleaseType);
    swap(swapped.BuildTimeOfDay);
    swap(swapped.ReleaseCandidate);
    EXPECT_EQ(WordAt(swapped, 0), 0x040302BEu);
    VER_Swap(&swapped);
    EXPECT_EQ(std::memcmp(&swapped, &native, sizeof native), 0);
    EXPECT_TRUE(VER_IsValid(&swapped));
    VER_Swap(&swapped); // already native: nothing happens
    EXPECT_EQ(std::memcmp(&swapped, &native, sizeof native), 0);

    // A layout that reads 6 after swapping stops the conversion.
    QvxVersionRecord future = native;
    future.magic = 0x040302BE;
    future.layout = 0x06000000;
    VER_Swap(&future);
    EXPECT_EQ(future.layout, 6u);
    EXPECT_EQ(future.magic, 0x040302BEu);
    EXPECT_EQ(future.LastChangedRev, 0x11223344u);
    EXPECT_FALSE(VER_IsValid(&future));
}

TEST(VersionRecord, SanitiseCleansTheTexts) {
    QvxVersionRecord r = MakeRecord();
    std::strcpy(r.BuildHost, "host\tname\xE9\x01");
    std::memset(r.Project, 'p', sizeof r.Project);
    VER_Sanitise(&r);
    EXPECT_STREQ(r.BuildHost, "host name..");
    EXPECT_EQ(std::string(r.Project), std::string(31, 'p'));
}

TEST(VersionRecord, Texts) {
    struct Case {
        const char *name;
        void (*edit)(QvxVersionRecord &);
        const char *release, *version;
    } cases[] = {
        {"release", [](QvxVersionRecord &) {}, "Release Feb 2024", "R.2024.02.000012345"},
        {"service pack and candidate",
         [](QvxVersionRecord &r) { r.ServicePack = 150, r.ReleaseCandidate = 2; },
         "Release Feb 2024 SP99 RC2", "R.2024.02.000012345"},
        {"month 13, year 12345", [](QvxVersionRecord &r) { r.ReleaseMonth = 13, r.ReleaseYear = 12345; },
         "Release  9999", "R.9999.00.000012345"},
        {"lts", [](QvxVersionRecord &r) { r.ReleaseType = 'L', r.ServicePack = 1; },
         "LTS Release 2024/02 SP1", "L.2024.02.000012345"},
        {"prefix and flags",
         [](QvxVersionRecord &r) {
             std::strcpy(r.Revision, "trunk:987"), r.ReleaseType = 'N', r.Modified = 1, r.BuildDebug = 1;
         },
         "Nightly Build", "N.2024.02.000000987MXD"},
        {"unknown letter, huge revision, candidate 99",
         [](QvxVersionRecord &r) {
             std::strcpy(r.Revision, "4000000000"), r.ReleaseType = 1, r.ReleaseCandidate = 99, r.Split = 1,
                                                    r.miX = 1;
         },
         "", "?.2024.02.999999999SX"},
    };
    for (const Case &c : cases) {
        QvxVersionRecord r = MakeRecord();
        c.edit(r);
        EXPECT_EQ(VER_ReleaseText(&r), c.release) << c.name;
        EXPECT_EQ(VER_VersionText(&r), c.version) << c.name;
    }
    QvxVersionRecord r = MakeRecord();
    std::strcpy(r.Revision, "branch:42");
    EXPECT_EQ(VER_RevisionNumber(&r), 42u);
    EXPECT_STREQ(VER_ReleaseTypeName('P'), "Pre-Release");
    EXPECT_STREQ(VER_ReleaseTypeName('X'), "");
}

TEST(VersionRecord, StripRepoHost) {
    struct Case {
        const char *url, *expected;
    } cases[] = {
        {"https://svn.example.com/repo/trunk", "/repo/trunk"},
        {"svn+ssh://host", "svn+ssh://host"},
        {"/local/path", "/local/path"},
        {"file:///srv/repo", "/repo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VER_StripRepoHost(c.url), c.expected) << c.url;
}

TEST(VersionRecord, SourceCacheHoldsEightRecords) {
    VER_ResetSourceCache();
    QvxVersionRecord records[9];
    for (int i = 0; i < 9; ++i) {
        records[i] = MakeRecord();
        std::snprintf(records[i].Project, sizeof records[i].Project, "component%d", i);
        VER_SetSource(&records[i], ("/fw/file" + std::to_string(i)).c_str(), 0x7F000001u + i);
    }
    std::uint32_t host = 99;
    EXPECT_EQ(VER_GetSource(&records[7], &host), "/fw/file7");
    EXPECT_EQ(host, 0x7F000008u);
    EXPECT_EQ(VER_GetSource(&records[8], &host), "component8");
    EXPECT_EQ(host, 0u);
    VER_SetSource(&records[0], "/fw/replaced", 5); // an existing entry is updated
    EXPECT_EQ(VER_GetSource(&records[0], &host), "/fw/replaced");
    VER_ResetSourceCache();
}

} // namespace
