// Stored command lines with text arguments: what the script engine must read back as the same
// texts, and what would turn into a second command.
#include <gtest/gtest.h>

#include <string>

#include "hostcmd/storequote.h"

namespace {

TEST(StoreQuoteTest, QuotesEachTextAndRefusesLineEnds) {
    struct Case {
        std::initializer_list<const char *> texts;
        const char *line; // null: refused
    } const cases[] = {
        {{}, "CMD"},
        {{""}, "CMD \"\""},
        {{"a b"}, "CMD \"a b\""},
        {{"say \"hi\"; x  y"}, "CMD \"say \"\"hi\"\"; x  y\""},
        {{"\""}, "CMD \"\"\"\""},
        {{"ü\\"}, "CMD \"ü\\\""},
        {{"k", "c", "d"}, "CMD \"k\" \"c\" \"d\""},
        {{"two\nlines"}, nullptr},
        {{"ok", "cr\r"}, nullptr},
    };
    for (const Case &c : cases) {
        std::string line = "stale";
        const bool stored = COM_ComposeQuotedLine(&line, "CMD", c.texts);
        EXPECT_EQ(stored, c.line != nullptr) << (c.line ? c.line : "refused");
        if (c.line) {
            EXPECT_EQ(line, c.line);
        }
    }
}

} // namespace
