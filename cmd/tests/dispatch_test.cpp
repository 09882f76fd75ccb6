// The keyword core: member handlers through command contexts with a first word, the default rule
// of pre-command tables, and the keyword wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/scan.h"
#include "cmd/tests/cmd_fixture.h"

namespace {

std::vector<std::string> trace;
std::function<void()> body;

int RunBody(std::intptr_t) {
    body();
    return 1;
}
int Plain(std::intptr_t value) {
    trace.push_back("plain " + std::to_string(value));
    return 10;
}
int Member(void *owner, CbfCommandContext *, CBF_entry *entry) {
    trace.push_back(std::string("member ") + static_cast<const char *>(owner) + " " + entry->name);
    return 20;
}

CBF_entry subTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, nullptr},
    {CBF_TYPESUBCOMMAND, "ONE", "ONE", "ONE", 1, Plain, nullptr, "@(=)one"},
    {CBF_TYPESUBCOMMAND, "TWO", "TWO", "TWO", 2, Plain, nullptr, nullptr},
    CBF_TEST_END,
};
CBF_entry continuedDefault[] = {
    {CBF_TYPESUBCOMMAND, "CD", "CD", "CD", 5, Plain, nullptr, nullptr},
    CBF_TEST_END,
};
CBF_entry okThenContinuation[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(continuedDefault), nullptr, nullptr,
     nullptr},
};
CBF_entry hiddenFirst[] = {
    {CBF_TYPESUBCOMMAND | CBF_FLAGNOSOFTKEY, "H", "HIDDEN", "Hidden", 7, Plain, nullptr, nullptr},
    CBF_TEST_END,
};
CBF_entry memberTable[] = {
    {CBF_TYPEKEYWORD | CBF_FLAGMEMBER, "M", "MEMBER", "Member", 3, Plain, Member, nullptr},
    {CBF_TYPEKEYWORD | CBF_FLAGMEMBER, "P", "PASS", "Pass", 4, Plain, CbfCommandContext::ExecuteEntryThunk,
     nullptr},
    {CBF_TYPEKEYWORD, "N", "NOFLAG", "NoFlag", 6, Plain, Member, nullptr},
    CBF_TEST_END,
};
// A group whose sub-commands are methods: the context reaches them through the group dispatch.
CBF_entry memberGroup[] = {
    {CBF_TYPEPRECOMMAND, "G", "GROUP", "Group", CBF_TableRef(memberTable), nullptr, nullptr, nullptr},
    CBF_TEST_END,
};

CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "X", "X", "X", 0, RunBody, nullptr, nullptr},
    CBF_TEST_END,
};

class DispatchTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        UseRoot(root);
        trace.clear();
    }
    static int Run(const std::string &text, std::function<void()> fn) {
        body = std::move(fn);
        return CBF_ExecuteCommandLine(("X " + text).c_str());
    }
};

TEST_F(DispatchTest, MemberHandlersServeOnlyContextsWithAFirstWord) {
    static char owner[] = "obj";
    CbfCommandContext withOwner(owner);
    const struct {
        CBF_entry *table;
        const char *words;
        bool owned;
        const char *expected;
        std::int64_t result;
    } cases[] = {
        {memberTable, "MEMBER", true, "member obj M", 20},
        // The default context ignores the method flag of an entry that has a handler.
        {memberTable, "MEMBER", false, "plain 3", 10},
        {memberTable, "PASS", true, "plain 4", 10},
        {memberTable, "NOFLAG", true, "plain 6", 10},
        {memberGroup, "GROUP.MEMBER", true, "member obj M", 20},
        {memberGroup, "GROUP.MEMBER", false, "plain 3", 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        trace.clear();
        CbfCommandContext *context = c.owned ? &withOwner : CBF_DefaultCommandContext();
        std::int64_t result = -1;
        EXPECT_EQ(Run(c.words, [&] { result = context->ExecuteKeyword(c.table, 0); }), 1);
        EXPECT_EQ(trace, (std::vector<std::string>{c.expected}));
        EXPECT_EQ(result, c.result) << "the handler's result";
    }
}

TEST_F(DispatchTest, DefaultRuleOfASubTable) {
    const struct {
        CBF_entry *table;
        const char *text;
        const char *expected; // trace, or the error identifier
        int kind;
    } cases[] = {
        {subTable, "", "plain 1", 0},
        {okThenContinuation, "", "plain 5", 0},
        {hiddenFirst, "", "plain 7", 0},
        {memberTable, "", "##cbf_needsubcmd", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        trace.clear();
        int ok = Run(c.text, [&] {
            CBF_ExecuteSubCommandOrDefault(c.table);
            CBF_EndOfArguments();
        });
        if (c.kind == 0) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(trace, (std::vector<std::string>{c.expected}));
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(CBF_GetLastError(), c.expected);
        }
    }
    trace.clear();
    body = [] {
        CBF_ExecuteSubCommandOrDefault(subTable);
        CBF_EndOfArguments();
    };
    EXPECT_EQ(CBF_ExecuteCommandLine("X.TWO"), 1) << "after a dot the sub-command is read";
    EXPECT_EQ(trace, (std::vector<std::string>{"plain 2"}));
    std::string help;
    EXPECT_EQ(Run("",
                  [&] {
                      CBF_ExecuteSubCommandOrDefault(subTable);
                      help = CBF_GetHelpContext() != nullptr ? CBF_GetHelpContext() : "";
                  }),
              1);
    EXPECT_EQ(help, "@(=)one") << "the default's help anchor";
}

TEST_F(DispatchTest, KeywordWrappers) {
    int result = -1;
    EXPECT_EQ(Run("ONE", [&] { result = CBF_TryExecuteKeyword(subTable); }), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Run(",ONE",
                  [&] {
                      result = CBF_TryExecuteKeyword(subTable);
                      CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
                  }),
              1);
    EXPECT_EQ(result, 0) << "a comma means no keyword";
    EXPECT_EQ(Run("", [&] { result = CBF_ExecuteOptionalKeyword(subTable); }), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Run("two", [&] { result = CBF_ExecuteWord(subTable); }), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Run(std::string(40, 'Z'), [&] { CBF_ExecuteWord(subTable); }), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_toolongspec");
    EXPECT_EQ(Run("THREE", [&] { CBF_ExecuteKeyword(subTable); }), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_invcomm");
    std::string at;
    EXPECT_EQ(Run("ONE THREE four",
                  [&] {
                      CBF_ExecuteKeyword(subTable);
                      try {
                          CBF_ExecuteKeyword(subTable);
                      } catch (...) {
                          at = CBF_GetScanPosition();
                          throw;
                      }
                  }),
              0);
    EXPECT_EQ(at, "THREE four") << "the scan position goes back to the start of the unknown word";
    std::string rest;
    EXPECT_EQ(Run(" , next",
                  [&] {
                      result = CBF_SkipComma();
                      rest = CBF_GetScanPosition();
                      CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
                  }),
              1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rest, "next");
    EXPECT_EQ(trace, (std::vector<std::string>{"plain 1", "plain 2", "plain 1"}));
}

} // namespace
