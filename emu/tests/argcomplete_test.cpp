// Completion of address arguments: the word that is completed, symbol texts one scope level at a
// time, placeholders and recent entries, as tables of typed text and expected candidates.
#include "emu/argcomplete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/par/valargs.h"
#include "hostcmd/arghistory.h"
#include "sym/browse.h"
#include "testing/fixture.h"

namespace {

std::vector<std::string> g_symbols;
std::string g_pattern;

class ArgCompleteTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_symbols.clear();
        g_pattern.clear();
        SYM_BrowseSeam().searchSymbols = [](const char *pattern, void (*found)(const char *, void *),
                                            void *context) {
            g_pattern = pattern;
            for (const std::string &s : g_symbols)
                found(s.c_str(), context);
        };
        CBF_ClearCandidates();
    }
};

std::vector<std::string> Candidates() {
    std::vector<std::string> out;
    const std::string &text = CBF_CandidateText();
    std::size_t at = 0;
    while (!text.empty() && at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST_F(ArgCompleteTest, SymbolsCompleteOneScopeLevelAtATime) {
    struct Case {
        const char *typed;
        std::vector<std::string> symbols;
        int position;
        const char *pattern;
        std::vector<std::string> candidates;
    } cases[] = {
        {"ma", {"main", "malloc(unsigned)"}, 0, "ma*", {"main", "malloc"}},
        {"0x10+ns::f", {"ns::foo::bar", "ns::fx"}, 5, "ns::f*", {"ns::foo::", "ns::fx"}},
        {"n", {"ns<a::b>::f"}, 0, "n*", {"ns<a::b>::"}},
        {"\\\\mod\\fu", {"\\\\mod\\func", "\\\\mod\\fun2"}, 0, "\\\\mod\\fu*", {"func", "fun2"}},
        {"`op", {"`operator+`", "``x"}, 1, "op*", {"operator+`", "``x"}}, // a backquote ends the word
        {"\"quoted", {"quotedname"}, 0, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        CBF_ClearCandidates();
        g_symbols = c.symbols;
        g_pattern.clear();
        int position = 0;
        EMU_ArgumentCompletion(c.typed, &position, 0, PAR_TYPE_ADDRESS);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(g_pattern, c.pattern);
        EXPECT_EQ(Candidates(), c.candidates);
    }
}

TEST_F(ArgCompleteTest, AnEmptyWordOffersPlaceholdersAndRecentEntries) {
    COM_HistoryAddAddress("P:0x1000");
    COM_HistoryAddRange("0x0--0xFF");
    struct Case {
        int mode;
        std::uint32_t flags;
        std::vector<std::string> candidates;
    } cases[] = {
        {0, PAR_TYPE_ADDRESS | PAR_TYPE_INTEGER, {"<number>", "<address>"}},
        {1, PAR_TYPE_ADDRESS, {"<address>", "P:0x1000"}},
        {3,
         PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE,
         {"<address>", "<addressrange>", "P:0x1000", "0x0--0xFF"}},
        {2, PAR_TYPE_TIME | CBF_EXPR_FORMAT, {"%<format>", "<time>", "0x0--0xFF"}},
    };
    for (const Case &c : cases) {
        CBF_ClearCandidates();
        int position = 0;
        EMU_ArgumentCompletion("0x10 ", &position, c.mode, c.flags);
        EXPECT_EQ(position, 5);
        EXPECT_EQ(Candidates(), c.candidates);
    }
}

} // namespace
