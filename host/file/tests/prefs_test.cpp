#include "host/file/prefs.h"

#include "host/file/tests/filefixture.h"

namespace {

class PrefsTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        std::filesystem::create_directories(dir_ / "user");
        std::filesystem::create_directories(dir_ / "sys");
        PREF_SetDirectories(Path("user").c_str(), Path("sys").c_str());
        PREF_Reset();
        AREA_Clear(0);
    }
    void TearDown() override {
        PREF_Reset();
        PREF_SetDirectories("", "");
        FileFixture::TearDown();
    }
    std::vector<std::string> Area() const {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
            lines.push_back(AREA_Line(0, i));
        return lines;
    }
    std::int32_t Int(const char *key) {
        std::int32_t v = -7;
        EXPECT_EQ(PREF_GetInt32(key, &v, -7), PREF_OK) << key;
        return v;
    }
    std::string Str(const char *key) {
        char buffer[128];
        EXPECT_EQ(PREF_GetString(key, buffer, sizeof buffer, nullptr), PREF_OK) << key;
        return buffer;
    }
};

TEST_F(PrefsTest, ValuesOfALine) {
    Put("user/user-preferences.cfg", "; comment\n"
                                     "\n"
                                     "a = -2147483648\n"
                                     "b=0xFFFFFFFF ; trailing comment\n"
                                     "c = \"say \\\"hi\\\"\\n\\tok\\\\\"\n"
                                     "d = On\n"
                                     "e = off , default\n"
                                     "f.x@y-z_1 = +17\n");
    PREF_Rescan();
    EXPECT_EQ(Int("a"), INT32_MIN);
    EXPECT_EQ(Int("b"), -1);
    EXPECT_EQ(Str("c"), "say \"hi\"\n\tok\\");
    std::uint8_t flag = 9;
    EXPECT_EQ(PREF_GetBool("d", &flag, 0), PREF_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(PREF_GetBool("e", &flag, 1), PREF_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(PREF_IsDefault("e"));
    EXPECT_EQ(Int("f.x@y-z_1"), 17);
    EXPECT_TRUE(Area().empty());
    EXPECT_EQ(PREF_GetSource("a"), PREF_KIND_USER);
    EXPECT_EQ(PREF_GetFileName("a"), Path("user") + "/user-preferences.cfg");
}

TEST_F(PrefsTest, BadLinesAreReportedAndIgnored) {
    struct Case {
        const char *line;
        int code, column;
    } cases[] = {
        {"k = 2147483648", 13, 5},
        {"k = 1A", 7, 6},
        {"k! = 1", 1, 2},
        {"k 1", 4, 3},
        {"k =", 3, 4},
        {"k = maybe", 5, 5},
        {"k = \"open", 6, 10},
        {"k = 1 x", 8, 7},
        {"k = 1, often", 9, 8},
        {"k = 1,", 10, 7},
        {"k = \"\\q\"", 14, 5},
        {"k = 0x100000000", 13, 5},
        {"k = -2147483649", 13, 5},
        {"$k = 1", 1, 1},
    };
    for (const Case &c : cases) {
        PREF_Reset();
        AREA_Clear(0);
        Put("user/user-preferences.cfg", std::string(c.line) + "\n");
        PREF_Rescan();
        EXPECT_EQ(PREF_GetType("k"), 0) << c.line;
        std::vector<std::string> area = Area();
        ASSERT_EQ(area.size(), 1u) << c.line;
        std::string expected = "PREFERENCES Warning: " + Path("user") +
                               "/user-preferences.cfg(1:" + std::to_string(c.column) + "): Line ignored - " +
                               PREF_ParseErrorText(c.code);
        EXPECT_EQ(area[0], expected) << c.line;
    }
}

TEST_F(PrefsTest, FilesMergeByTheirRules) {
    Put("user/auto-preferences.cfg", "win = 1\nname = \"auto\"\nkeep = 5\n");
    Put("user/user-preferences.cfg", "win = 2\nwin = 3\nname = 4\nkeep = 6, default\n");
    Put("sys/system-preferences.cfg", "name = 9\n");
    PREF_Rescan();
    EXPECT_EQ(Int("win"), 2);  // user over auto; the second line in one file is ignored
    EXPECT_EQ(Int("name"), 9); // the system file's integer replaces the string
    EXPECT_EQ(PREF_GetSource("name"), PREF_KIND_SYSTEM);
    EXPECT_EQ(Int("keep"), 5); // a default line does not override
    std::vector<std::string> area = Area();
    ASSERT_EQ(area.size(), 3u);
    EXPECT_NE(area[0].find("user-preferences.cfg(2:1): Line ignored - Key already exists in same file"),
              std::string::npos);
    EXPECT_NE(
        area[1].find("user-preferences.cfg(3:8): Line ignored - Key already exists but value has different "
                     "type. Different"),
        std::string::npos);
    EXPECT_NE(area[2].find("system-preferences.cfg(1:8): Key already exists but value has different type. "
                           "Previous"),
              std::string::npos);
}

TEST_F(PrefsTest, StoreRewritesChangedLinesAndKeepsTheRest) {
    Put("user/user-preferences.cfg", "; my settings\n"
                                     "width  =  10   ; columns\n"
                                     "gone = true\n"
                                     "same = \"x\"\n"
                                     "\n");
    Put("user/auto-preferences.cfg", "width = 1\n");
    PREF_Rescan();
    EXPECT_EQ(PREF_SetInt32("width", PREF_KIND_USER, 42), PREF_OK);
    EXPECT_EQ(PREF_SetString("same", PREF_KIND_USER, "x"), PREF_OK);
    EXPECT_FALSE(PREF_Find("same")->flags & PREF_FLAG_CHANGED);
    EXPECT_EQ(PREF_Delete("gone"), PREF_OK);
    EXPECT_EQ(PREF_Delete("never"), PREF_WARN_MISSING);
    EXPECT_EQ(PREF_SetString("new key", PREF_KIND_USER, "a\"b"), PREF_OK);
    EXPECT_EQ(PREF_SetBool("temp", 0, true), PREF_OK);
    EXPECT_EQ(PREF_Store(), PREF_OK);
    EXPECT_FALSE(PREF_IsLoaded());
    EXPECT_EQ(PREF_Store(), 1);
    EXPECT_EQ(Get("user/user-preferences.cfg"), "; my settings\n"
                                                "width  =  42   ; columns\n"
                                                "same = \"x\"\n"
                                                "\n"
                                                "new_key = \"a\\\"b\"\n");
    // The auto file's own line for the overridden key is left alone.
    EXPECT_EQ(Get("user/auto-preferences.cfg"), "width = 1\n");
    PREF_Rescan();
    EXPECT_EQ(Str("new_key"), "a\"b");
    EXPECT_EQ(PREF_GetType("temp"), 0);
}

TEST_F(PrefsTest, NewFileStartsWithItsTitleLine) {
    PREF_Rescan();
    EXPECT_FALSE(PREF_FileAvailable(PREF_KIND_USER));
    PREF_SetInt32("x", PREF_KIND_AUTO, -5);
    PREF_Store();
    EXPECT_EQ(Get("user/auto-preferences.cfg"), "; QUORVEX auto preferences file\n\nx = -5\n");
    // An unchanged store writes nothing.
    PREF_Rescan();
    Put("user/auto-preferences.cfg", "x = -5\n; touched\n");
    PREF_Rescan();
    PREF_SetInt32("x", PREF_KIND_AUTO, -5);
    PREF_Store();
    EXPECT_EQ(Get("user/auto-preferences.cfg"), "x = -5\n; touched\n");
}

TEST_F(PrefsTest, QueriesReturnDefaultsAndCodes) {
    Put("user/user-preferences.cfg", "s = \"hello world\"\nn = 3\n");
    PREF_Rescan();
    char small[6];
    EXPECT_EQ(PREF_GetString("s", small, sizeof small, nullptr), PREF_OK);
    EXPECT_STREQ(small, "hello");
    EXPECT_EQ(PREF_GetString("n", small, sizeof small, "dflt"), PREF_WARN_TYPE);
    EXPECT_STREQ(small, "dflt");
    EXPECT_EQ(PREF_GetString("zz", small, sizeof small, nullptr), PREF_WARN_NO_DEFAULT);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(PREF_GetString("", small, sizeof small, "d"), PREF_ERR_PARAMETER);
    std::size_t length = 0;
    EXPECT_EQ(PREF_GetStringLength("s", &length, nullptr), PREF_OK);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(PREF_GetStringLength("zz", &length, "abc"), PREF_WARN_MISSING);
    EXPECT_EQ(length, 4u);
    std::int32_t v = 0;
    EXPECT_EQ(PREF_GetInt32("s", &v, 77), PREF_WARN_TYPE);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(PREF_Set("q", 2, 9, nullptr), PREF_ERR_CHANGE);
    EXPECT_EQ(PREF_Set(nullptr, 2, 1, "x"), PREF_ERR_PARAMETER);
    // Keys are normalised the same way for every call.
    PREF_SetInt32("a b/c", 0, 1);
    EXPECT_EQ(Int("a_b_c"), 1);
    EXPECT_EQ(Int("a b c"), 1);
    PREF_Delete("a b c");
    EXPECT_EQ(PREF_GetType("a_b_c"), 0);
    PREF_Reset();
    EXPECT_EQ(PREF_GetInt32("n", &v, 8), PREF_WARN_MISSING);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(PREF_ResultText(0x8006), "Requested preference is not available");
}

} // namespace
