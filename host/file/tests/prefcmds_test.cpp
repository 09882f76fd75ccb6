#include "host/file/prefcmds.h"

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/tests/interp_reset.h"
#include "host/file/prefs.h"
#include "host/file/tests/filefixture.h"
#include "testing/testdevice.h"

namespace {

CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class PrefCmdsTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ParResetInterpreter();
        root[1].next = CBF_TableRef(PREF_CommandTable());
        QVX_UseTestRootTable(root);
        std::filesystem::create_directories(dir_ / "user");
        std::filesystem::create_directories(dir_ / "sys");
        PREF_SetDirectories(Path("user").c_str(), Path("sys").c_str());
        PREF_Reset();
    }
    void TearDown() override {
        CBF_Reset();
        PREF_Reset();
        PREF_SetDirectories("", "");
        FileFixture::TearDown();
    }
    // Runs the line and returns what it printed to AREA 0.
    std::vector<std::string> Run(const char *line) {
        AREA_Clear(0);
        EXPECT_EQ(CBF_ExecuteCommandLine(line), 1) << line << ": " << CBF_GetLastError();
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
            lines.push_back(AREA_Line(0, i));
        return lines;
    }
};

using Lines = std::vector<std::string>;
const std::string kDash = "+" + std::string(63, '-');

TEST_F(PrefCmdsTest, StateListsEveryPreference) {
    EXPECT_EQ(Run("PREFS.state"),
              (Lines{kDash, "| Preferences diagnostics", kDash, " NO PREFERENCES AVAILABLE"}));
    Put("user/user-preferences.cfg", "n = -1\ns = \"ab\"\n");
    PREF_Rescan();
    Run("PREFS.Set flag 1==1");
    Run("PREFS.Delete n");
    Lines out = Run("PREFS");
    const std::string entry = "+------+" + std::string(56, '-');
    Lines expected{kDash,
                   "| Preferences diagnostics (3 preferences)",
                   entry,
                   "| key  : n",
                   "| val  : <deleted>",
                   "| type : <deleted>",
                   "| from : user",
                   "| flag : changed deleted ",
                   entry,
                   "| key  : s",
                   "| val  : \"ab\"",
                   "| type : string (len:2)",
                   "| from : user",
                   "| flag : ",
                   entry,
                   "| key  : flag",
                   "| val  : true",
                   "| type : bool",
                   "| from : user",
                   "| flag : changed ",
                   kDash};
    EXPECT_EQ(out, expected);
}

TEST_F(PrefCmdsTest, SetGetAndDelete) {
    PREF_Rescan();
    struct Case {
        const char *set, *get;
        Lines expected;
    } cases[] = {
        {"PREFS.Set my.int 0x10",
         "PREFS.Get my.int",
         {"Preference with key:'my.int' is of type INT32", "value: 16 (0x00000010)"}},
        {"PREFS.Set neg -2",
         "PREFS.Get neg",
         {"Preference with key:'neg' is of type INT32", "value: -2 (0xFFFFFFFE)"}},
        {"PREFS.Set \"a key\" \"text\"",
         "PREFS.Get a_key",
         {"Preference with key:'a_key' is of type STRING", "value: 'text'"}},
        {"PREFS.ST tmp 1==2", "PREFS.G tmp", {"Preference with key:'tmp' is of type BOOL", "value: 'false'"}},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(Run(c.set).empty()) << c.set;
        EXPECT_EQ(Run(c.get), c.expected) << c.get;
    }
    EXPECT_EQ(Run("PREFS.Get nothing"),
              (Lines{"Preference with key:'nothing' does NOT exist or was deleted!"}));
    EXPECT_EQ(Run("PREFS.Delete neg"), (Lines{"Preference successfully marked as deleted!"}));
    EXPECT_EQ(Run("PREFS.Delete neg"), (Lines{"Preference successfully marked as deleted!"}));
    EXPECT_EQ(Run("PREFS.Delete nothing"), (Lines{"Preference is not available or was deleted!"}));
    EXPECT_EQ(Run("PREFS.Get neg"), (Lines{"Preference with key:'neg' does NOT exist or was deleted!"}));

    // Only the permanent ones reach the user file.
    Run("PREFS.STOre");
    EXPECT_EQ(Get("user/user-preferences.cfg"),
              "; QUORVEX user preferences file\n\nmy.int = 16\na_key = \"text\"\n");
    EXPECT_EQ(PREF_GetType("my.int"), PREF_TYPE_INT32); // reloaded
}

TEST_F(PrefCmdsTest, StoreMakesTheWholeDirectoryPathAndReportsAFailure) {
    // A user directory whose parents are missing too, as ~/.config/... on a fresh account.
    PREF_SetDirectories(Path("home/.config/qvx").c_str(), Path("sys").c_str());
    PREF_Rescan();
    Run("PREFS.Set k 7");
    Run("PREFS.STOre");
    EXPECT_EQ(Get("home/.config/qvx/user-preferences.cfg"), "; QUORVEX user preferences file\n\nk = 7\n");

    // A directory that cannot be made: the store says so instead of returning quietly.
    Put("file", "not a directory\n");
    PREF_SetDirectories(Path("file/qvx").c_str(), Path("sys").c_str());
    PREF_Rescan();
    EXPECT_EQ(CBF_ExecuteCommandLine("PREFS.Set k 8"), 1);
    EXPECT_EQ(CBF_ExecuteCommandLine("PREFS.STOre"), 0);
    EXPECT_STRNE(CBF_GetLastError(), "");
}

TEST_F(PrefCmdsTest, ResetStopsWritingUntilRescan) {
    Put("user/user-preferences.cfg", "k = 1\n");
    PREF_Rescan();
    Run("PREFS.Set k 2");
    Lines box = Run("PREFS.RESet");
    ASSERT_EQ(box.size(), 4u);
    EXPECT_EQ(box[1], "| ATTENTION: Preferences files are not written anymore until ReSCan ! |");
    Run("PREFS.Set k 3");
    Run("PREFS.STOre");
    EXPECT_EQ(Get("user/user-preferences.cfg"), "k = 1\n");
    std::int32_t v = 0;
    EXPECT_EQ(PREF_GetInt32("k", &v, 0), PREF_OK);
    EXPECT_EQ(v, 1);
    Lines files = Run("PREFS.Files");
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[3], " auto   :  missing  : \"" + Path("user") + "/auto-preferences.cfg\"");
    EXPECT_EQ(files[4], " user   : available : \"" + Path("user") + "/user-preferences.cfg\"");
    Run("PREFS.Set k 5");
    Run("PREFS.ReSCan");
    EXPECT_EQ(PREF_GetInt32("k", &v, 0), PREF_OK);
    EXPECT_EQ(v, 1);
}

} // namespace
