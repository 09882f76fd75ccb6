// Description files: file lists, embedded blocks, content slots and the parser state.
#include "script/descfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/tests/cmd_fixture.h"
#include "script/commands.h"
#include "script/stack.h"
#include "script/tests/kel_fixture.h"

namespace {
using KelDescFile = KelStack;

std::vector<std::string> g_parsed;
void CollectContent(const char *name) {
    g_parsed.push_back(name);
    g_parsed.push_back(CBF_GetScanPosition());
}

TEST_F(KelDescFile, DescriptionFilesFromListsAndEmbeddedBlocks) {
    const std::string a = Write("a.txt", "one\n");
    const std::string b = Write("b.txt", "two\n");
    const std::string missing = (dir_ / "none.txt").string();
    g_parsed.clear();
    struct Case {
        std::string list;
        int result;
        std::string name, content;
    } cases[] = {
        {a + "+" + b, KEL_DESC_TEXT, a + "+" + b, "one\ntwo\n"},
        {missing + "," + b, KEL_DESC_TEXT, b, "two\n"},
        {a + "," + b, KEL_DESC_TEXT, a, "one\n"},
        {missing, KEL_DESC_TEXT, "", ""},
    };
    for (const auto &c : cases) {
        g_parsed.clear();
        static bool notified;
        notified = false;
        struct Run {
            static void Parse(const char *name) {
                notified = KEL_FuncIsNotification();
                CollectContent(name);
            }
        };
        const int result =
            KEL_ProcessDescriptionFile(4, 0, c.list.c_str(), 0, Run::Parse, nullptr, nullptr, -1);
        EXPECT_EQ(result, c.result) << c.list;
        ASSERT_EQ(g_parsed.size(), 2u) << c.list;
        EXPECT_EQ(g_parsed[0], c.name);
        EXPECT_EQ(g_parsed[1], c.content);
        EXPECT_EQ(notified, c.list.starts_with(missing)) << c.list;
        EXPECT_FALSE(KEL_DescNotification());
    }
}

// A command of the tests that reads a description (file name argument or embedded block) into
// slot 3 and records what its line parser saw.
std::vector<std::string> g_seen;
int CmdDescribe(std::intptr_t) {
    KEL_ProcessDescriptionFile(0, 1, nullptr, 0, CollectContent, nullptr, nullptr, 3);
    return 1;
}
CBF_entry g_descRoot[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(KEL_CommandTable()), nullptr,
     nullptr, nullptr},
    {CBF_TYPECOMMAND, "DESC", "DESC", "DESC", 0, CmdDescribe, nullptr, nullptr},
    CBF_TEST_END,
};

TEST_F(KelDescFile, EmbeddedBlockReplacesTheFileAndIsKeptInItsSlot) {
    QVX_UseTestRootTable(g_descRoot);
    const std::string script =
        Write("my script.kph", "PRINT \"a\"\n; c\n\nPRINT \"b\"\n\n\nDESC none.txt\n(\n"
                               "  one = 1\n  two: 2\n)\nPRINT \"after\"\n");
    g_parsed.clear();
    CBF_ExecuteCommandLine(("DO \"" + script + "\"").c_str());
    KEL_Step();
    EXPECT_THAT(Area(), ::testing::ElementsAre("a", "b", "after")); // the block did not run
    ASSERT_EQ(g_parsed.size(), 2u);                                 // parsed once, in the execute pass
    EXPECT_EQ(g_parsed[0], "embedded in my script.kph, line 7");
    EXPECT_EQ(g_parsed[1], "  one = 1\n  two: 2\n");
    const char *slot = KEL_GetContentSlot(3);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::string(slot),
              "// Embedded content from line 7 in \"" + script + "\"\n  one = 1\n  two: 2\n");

    // Typed, with no script, the name on the line is read; a file read empties the slot.
    const std::string file = Write("d.txt", "from file\n");
    g_parsed.clear();
    EXPECT_EQ(CBF_ExecuteCommandLine(("DESC " + file).c_str()), 1);
    ASSERT_EQ(g_parsed.size(), 2u);
    EXPECT_EQ(g_parsed[1], "from file\n");
    EXPECT_EQ(KEL_GetContentSlot(3), nullptr);
    EXPECT_EQ(CBF_ExecuteCommandLine(("DESC " + (dir_ / "none.txt").string()).c_str()), 0);
}

TEST_F(KelDescFile, NestedParseLeavesTheOuterParserAsItWas) {
    CBF_SetScanPosition("outer rest");
    PAR_ParseText("0x1234", PAR_TYPE_ALL_VALUES, 0);
    const ParResult before = PAR_Result();
    const char *scan = CBF_GetScanPosition();
    static int calls;
    calls = 0;
    const int errors = KEL_RunWithParserState([] {
        ++calls;
        PAR_ParseText("7.", PAR_TYPE_ALL_VALUES, 0);
        CBF_SetScanPosition("elsewhere");
        KEL_CountContentError();
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(CBF_GetScanPosition(), scan);
    EXPECT_EQ(PAR_Result().value.type, before.value.type);
    EXPECT_EQ(PAR_IntegerLow64(PAR_Result().value.i), 0x1234u);

    // An error of the callback unwinds, with the outer state restored as well.
    EXPECT_THROW(KEL_RunWithParserState([] {
                     CBF_SetScanPosition("elsewhere");
                     CBF_Error("#kel_nest");
                 }),
                 HostErrorUnwind);
    EXPECT_EQ(CBF_GetScanPosition(), scan);
}
} // namespace
