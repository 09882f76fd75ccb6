// File types, the target status-code table, the garbage-collection lists and the framework's
// start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/errcodes.h"
#include "cmd/execute.h"
#include "cmd/filetypes.h"
#include "cmd/garbage.h"
#include "cmd/init.h"
#include "cmd/tests/cmd_fixture.h"

namespace {

class FileTypes : public ::testing::Test {
protected:
    void SetUp() override { CBF_ResetFileTypes(); }
    void TearDown() override { CBF_ResetFileTypes(); }
};

TEST_F(FileTypes, NamesFindTheirTypeByPattern) {
    const struct {
        const char *name;
        bool caseSensitive;
        int type;
    } cases[] = {
        {"start.kph", true, 3},    {"START.KPH", false, 3},
        {"START.KPH", true, 0},    {"/opt/demo/nios/kernel/os.qvx", true, 24},
        {"other.qvx", true, 27},   {"trace.ORT", false, 26}, // the second pattern
        {"lib.so", true, 22},      {"README", true, 0},
        {"dir.d/README", true, 0}, // the dot belongs to a directory
        {"name.", true, 0},        {"x.unknown", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CBF_SetFileNamesCaseSensitive(c.caseSensitive);
        EXPECT_EQ(CBF_FindFileType(c.name), c.type);
    }
}

TEST_F(FileTypes, GettersAndSettersStayInsideTheTable) {
    EXPECT_STREQ(CBF_GetFileTypeExtension(24, 0), "qvx");
    EXPECT_STREQ(CBF_GetFileTypeExtension(1, 0), "");
    EXPECT_STREQ(CBF_GetFileTypeExtension(26, 1), "ort");
    EXPECT_STREQ(CBF_GetFileTypePatternName(3, 0), "*");
    EXPECT_STREQ(CBF_GetFileTypeTitle(3), "KELPHORN script");
    EXPECT_EQ(CBF_GetFileTypeEncoding(3, false), 2);
    EXPECT_EQ(CBF_GetFileTypeEncoding(3, true), 3);
    for (int type : {-1, 62, 100}) {
        SCOPED_TRACE(type);
        CBF_SetFileTypeTitle(type, "x");
        CBF_SetFileTypeEncoding(type, 5);
        CBF_SetFileTypeExtension(type, 0, "x");
        CBF_SetFileTypeCommand(type, "X");
        EXPECT_STREQ(CBF_GetFileTypeTitle(type), "");
        EXPECT_EQ(CBF_GetFileTypeEncoding(type, false), 0);
        EXPECT_STREQ(CBF_GetFileTypeExtension(type, 0), "");
        char out[32] = "unchanged";
        EXPECT_STREQ(CBF_GetFileTypeCommand(type, out, sizeof out), "");
    }
    CBF_SetFileTypeExtension(61, 0, "spare");
    EXPECT_STREQ(CBF_GetFileTypeExtension(61, 0), "") << "only types 0 to 60 take extensions";

    CBF_SetFileTypeExtension(19, 1, "bin");
    EXPECT_STREQ(CBF_GetFileTypeExtension(19, 1), "") << "a second pattern equal to the first is cleared";
    CBF_SetFileTypeExtension(19, 1, "img");
    EXPECT_EQ(CBF_FindFileType("disk.img"), 19);
    CBF_SetFileTypeExtension(19, 1, std::string(40, 'e').c_str());
    EXPECT_EQ(std::string(CBF_GetFileTypePatternName(19, 1)), "*");
    CBF_SetFileTypeExtension(19, 0, "");
    EXPECT_EQ(CBF_FindFileType("disk.bin"), 0);
}

TEST_F(FileTypes, OpenCommandsPreferTheConfiguredOne) {
    char out[64];
    EXPECT_STREQ(CBF_GetFileTypeCommand(28, out, sizeof out), "EDIT *");
    EXPECT_STREQ(CBF_GetFileTypeCommand(57, out, sizeof out), "UNZIP * *");
    EXPECT_STREQ(CBF_GetFileTypeCommand(19, out, sizeof out), "") << "no command opens a binary file";
    CBF_SetFileTypeCommand(28, "  TYPE  ");
    EXPECT_STREQ(CBF_GetFileTypeCommand(28, out, sizeof out), "TYPE *");
    EXPECT_STREQ(CBF_GetFileTypeCommand(28, out, 4), "TYP");
    EXPECT_STREQ(CBF_GetFileTypeCommand(28, out, 1), "");
    CBF_SetFileTypeCommand(28, "");
    EXPECT_STREQ(CBF_GetFileTypeCommand(28, out, sizeof out), "EDIT *");
}

TEST(StatusCodes, MapToIdentifierAndText) {
    const struct {
        int code;
        const char *identifier;
        const char *text;
    } cases[] = {
        {15, "#emu_errverify", "verify error"},
        {116, "#emu_errnotrans", "MMU translation fail"},
        {111, "#emu_errcnf", "debugger configuration error"},
        {135, "#emu_errcnf", "debugger configuration error"},
        {113, "#errorinvisible", ""},
        {169, "Velmor device has been disconnected", ""},
        {1, "", "no error"},
        {9, "", ""},
        {-5, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(EMU_StatusIdentifier(c.code), c.identifier);
        EXPECT_STREQ(EMU_StatusText(c.code), c.text);
    }
}

std::vector<int> deleted;
struct Tracked : ZRTL::IDeletable {
    explicit Tracked(int id) : id(id) {}
    ~Tracked() override { deleted.push_back(id); }
    int id;
};

int Register(std::intptr_t id) {
    if (CBF_GetExecuteMode() == 0) {
        CBF_RegisterGarbage(new Tracked(static_cast<int>(id)));
    }
    CBF_EndOfArguments();
    return 1;
}

CBF_entry garbageRoot[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "ONE", "ONE", "ONE", 1, Register, nullptr, nullptr},
    {CBF_TYPECOMMAND, "TWO", "TWO", "TWO", 2, Register, nullptr, nullptr},
    {CBF_TYPECOMMAND, "THREE", "THREE", "THREE", 3, Register, nullptr, nullptr},
    CBF_TEST_END,
};

class GarbageTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        CBF_CreateGarbageLists();
        UseRoot(garbageRoot);
        deleted.clear();
    }
    void TearDown() override {
        CBF_DeleteAllGarbageLists();
        CmdFixture::TearDown();
    }
};

TEST_F(GarbageTest, ObjectOfATypingPassSurvivesTheNextAndDiesWithTheOneAfter) {
    Type("ONE ");
    EXPECT_TRUE(deleted.empty());
    Type("TWO ");
    EXPECT_TRUE(deleted.empty()) << "the softkeys of the last pass may still refer to it";
    Type("THREE ");
    EXPECT_EQ(deleted, std::vector<int>{1});
    CBF_DeleteAllGarbageLists();
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(CBF_RegisterGarbage(nullptr));
}

TEST_F(GarbageTest, ListGrowsByHalfAndDeletesEveryObject) {
    CCBFGarbageCollection list;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(list.Add(new Tracked(i)));
    }
    EXPECT_EQ(list.Count(), 100u);
    list.DeleteAll();
    EXPECT_EQ(deleted.size(), 100u);
    EXPECT_EQ(list.Count(), 0u);
    ZRTL::MemFailAfter(0);
    Tracked *kept = new Tracked(7);
    EXPECT_FALSE(list.Add(kept)) << "a list that cannot grow registers nothing";
    ZRTL::MemResetState();
    delete kept;
}

TEST_F(GarbageTest, InitLeavesTheDebuggerLineReadyWithItsBanner) {
    CBF_DeleteAllGarbageLists();
    CBF_Init();
    EXPECT_EQ(CBF_GetMainLineDevice(), CBF_DebuggerDevice());
    EXPECT_EQ(CBF_GetMessageMode(), 1);
    EXPECT_EQ(CBF_GetExecuteMode(), 0);
    EXPECT_NE(CBF_GarbageList(4), nullptr);
    EXPECT_NE(CBF_GetSnapshotTop(), nullptr) << "the softkeys show the top-level commands";
    EXPECT_EQ(Shown(), "@(=)_logo");
    CBF_entry e{};
    CBF_InitEntry(&e, CBF_TYPECOMMAND, "A", "ALPHA", nullptr, 5, Register, "@(=)a");
    EXPECT_STREQ(e.softkey, "");
    EXPECT_EQ(e.next, 5);
}

} // namespace
