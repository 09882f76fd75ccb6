// Break.List and the commands that change the breakpoint list: what the window shows for each
// breakpoint, and how Delete, ENable, DISable, Init and the window's own editing change it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "emu/break/breaklist.h"
#include "emu/break/store.h"
#include "emu/sysconfig.h"
#include "testing/fixture.h"
#include "win/input/area.h"
#include "win/input/events.h"
#include "win/marks.h"
#include "win/message.h"
#include "win/window.h"

namespace {

const std::string kCut(1, '\x1d');
const std::string kEnabled = std::string(" ") + '\x1f' + " ";
const std::string kIcons = "\xEE\x80\x8C\xEE\x80\x8D ";

class BreakListTest : public QvxTest {
protected:
    static void Run(const std::string &line) { ASSERT_EQ(QVX_RunCommand(line).error, "") << line; }
    static std::vector<std::string> Rows(BreakListView &view) {
        BREAK_ListPrepare(view);
        std::vector<std::string> rows;
        for (const BreakpointRecord *e : BREAK_ListEntries(view.kind))
            rows.push_back(BREAK_ListRowText(view, *e));
        return rows;
    }
    static std::vector<std::string> Rows() {
        BreakListView view = BREAK_ListNewView(BREAK_LIST_BREAKPOINTS);
        return Rows(view);
    }
    // The address and the enable mark of every row: what the list says is set and switched on.
    static std::vector<std::string> Summary() {
        std::vector<std::string> out;
        for (const BreakpointRecord *e : BREAK_ListEntries(BREAK_LIST_BREAKPOINTS)) {
            char type[64];
            BREAK_ListTypeName(type, sizeof type, *e, e->typeMask, false);
            const bool off = (e->options & BREAK_OPT_DISABLED) != 0;
            out.push_back(std::to_string(e->start.address) + " " + type + (off ? " off" : ""));
        }
        return out;
    }
    static void SetFour() {
        Run("Break.Set 0x1000");
        Run("Break.Set D:0x2000 /Write");
        Run("Break.Set 0x3000--0x30FF");
        Run("Break.Set 0x4000 /Alpha");
    }
};

TEST_F(BreakListTest, RowsShowTheColumnsTheBreakpointsNeed) {
    BreakListView view = BREAK_ListNewView(BREAK_LIST_BREAKPOINTS);
    EXPECT_TRUE(Rows(view).empty());
    EXPECT_EQ(BREAK_ListHeaderText(view), "    address    type         method");

    Run("Break.Set 0x1000");
    Run("Break.Set D:0x2000 /Write");
    EXPECT_FALSE(BREAK_ListPrepare(view)) << "plain breakpoints switch no column on";
    std::vector<std::string> rows = Rows(view);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "SP:0x1000      Program      SOFT     " + kEnabled + kIcons + " SP:0x1000");
    EXPECT_EQ(rows[1], "SD:0x2000      Write        ONCHIP   " + kEnabled + kIcons + " SD:0x2000");

    // A temporary breakpoint brings the options column at the next redraw; a range too long for
    // the address column is cut with the cut mark and shown whole at the end of the line.
    Run("Break.Set 0x3000--0x30FF /Onchip /Temporary");
    EXPECT_TRUE(BREAK_ListPrepare(view));
    EXPECT_EQ(BREAK_ListHeaderText(view), "    address    type         method   options");
    rows = Rows(view);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], "SP:0x3000--0x3" + kCut + "Program      ONCHIP   Temporary       " + kEnabled +
                           kIcons + " SP:0x3000--0x30FF");
    EXPECT_EQ(rows[0],
              "SP:0x1000      Program      SOFT                     " + kEnabled + kIcons + " SP:0x1000");
}

TEST_F(BreakListTest, ConditionCommandAndCountColumnsKeepTheirMarks) {
    Run("Break.Set 0x1000 /CONDition 0x1234567==0x1234567&&0x2==0x2 /AfterStep /COUNT 5.");
    Run("Break.Set 0x2000 /CMD \"PRINT 1\" /RESUME");
    Run("Break.Set 0x3000 /Alpha /Beta");
    Run("Break.Set 0x4000 /DISable /Spot");
    BreakListView view = BREAK_ListNewView(BREAK_LIST_BREAKPOINTS);
    const std::vector<std::string> rows = Rows(view);
    EXPECT_EQ(BREAK_ListHeaderText(view), "    address    type         method   action       count      "
                                          "condition          acmd                r");
    ASSERT_EQ(rows.size(), 4u);
    // 20 cells: 18 of text, the cut mark, the AfterStep mark.
    EXPECT_NE(rows[0].find("0./5.      0x1234567==0x12345" + kCut + "A"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("PRINT 1            R"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("   BA        "), std::string::npos) << "several markers as letters: " << rows[2];
    EXPECT_NE(rows[3].find("SPOT         "), std::string::npos) << rows[3];
    EXPECT_NE(rows[3].find(" - "), std::string::npos) << "disabled: " << rows[3];
    EXPECT_EQ(BREAK_ListRowColour(view, *BREAK_ListEntries(0)[3]), BREAK_ROW_DISABLED);
    EXPECT_EQ(BREAK_ListRowColour(view, *BREAK_ListEntries(0)[0]), BREAK_ROW_CONDITIONAL);
    EXPECT_EQ(BREAK_ListRowColour(view, *BREAK_ListEntries(0)[2]), BREAK_ROW_ACTION);
}

TEST_F(BreakListTest, TypeNames) {
    BreakpointRecord e;
    e.dataStart = ParAddress{0x2000, PAR_ACC_DATA, 0};
    e.dataEnd = ParAddress{0x2003, PAR_ACC_DATA, 0};
    e.dataEndGiven = 1;
    const struct {
        std::uint32_t type;
        bool operand;
        const char *name;
    } cases[] = {
        {0, false, ""},
        {BREAK_TYPE_PROGRAM, true, "Program"},
        {BREAK_TYPE_READ | BREAK_TYPE_WRITE, false, "ReadWrite"},
        {BREAK_TYPE_PROGRAM | BREAK_TYPE_READ, false, "???"},
        {BREAK_TYPE_MEMORY_WRITE, false, "MemoryWrite"},
        {BREAK_TYPE_MEMORY_WRITE, true, "MemoryWrite C:0x2000--0x2003"},
    };
    for (const auto &c : cases) {
        char text[64];
        EXPECT_EQ(BREAK_ListTypeName(text, sizeof text, e, c.type, c.operand),
                  static_cast<int>(std::string(c.name).size()));
        EXPECT_STREQ(text, c.name);
    }
}

struct EditCase {
    const char *command;
    std::vector<std::string> after;
};

TEST_F(BreakListTest, DeleteEnableAndDisableChangeTheList) {
    const EditCase cases[] = {
        {"Break.Delete", {}},
        {"Break.Delete /Program", {"8192 Write"}},
        {"Break.Delete /Write", {"4096 Program", "12288 Program", "16384 Program"}},
        {"Break.Delete /Alpha", {"4096 Program", "8192 Write", "12288 Program"}},
        {"B.D 0x1000 0x4000", {"8192 Write", "12288 Program"}},
        {"Break.Delete 0x3000--0x3FFF", {"4096 Program", "8192 Write", "16384 Program"}},
        // Deleting the middle of a range leaves its two ends.
        {"Break.Delete 0x3010--0x301F",
         {"4096 Program", "8192 Write", "12288 Program", "12320 Program", "16384 Program"}},
        {"Break.DISable", {"4096 Program off", "8192 Write off", "12288 Program off", "16384 Program off"}},
        {"Break.DISable 0x1000", {"4096 Program off", "8192 Write", "12288 Program", "16384 Program"}},
        {"Break.DISable /Write", {"4096 Program", "8192 Write off", "12288 Program", "16384 Program"}},
        {"B.DIS 0x3080", {"4096 Program", "8192 Write", "12288 Program off", "16384 Program"}},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.command);
        Run("Break.RESet");
        SetFour();
        Run(c.command);
        EXPECT_EQ(Summary(), c.after);
    }
    Run("Break.DISable");
    Run("Break.ENable 0x2000");
    EXPECT_EQ(Summary(), (std::vector<std::string>{"4096 Program off", "8192 Write", "12288 Program off",
                                                   "16384 Program off"}));
    Run("Break.ENable");
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"4096 Program", "8192 Write", "12288 Program", "16384 Program"}));
}

TEST_F(BreakListTest, ArgumentErrors) {
    std::string many = "Break.Delete";
    for (int i = 0; i < 256; ++i)
        many += " 0x" + std::to_string(1000 + i);
    const struct {
        std::string line;
        const char *error;
    } cases[] = {
        {many, "##cbf_serror"},
        {"Break.Delete /DATA 0x1", "##cbf_lockkeyw"},
        {"Break.DISable /NoSuchOption", "##cbf_invkeyw"},
        {"Break.Init 0x1000", "##cbf_nomorearg"},
        {"Break.List /Nothing", "##cbf_invcomm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        Run("Break.RESet");
        SetFour();
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error);
        EXPECT_EQ(Summary().size(), 4u) << "a refused command changes nothing";
    }
}

TEST_F(BreakListTest, DisableWithCoreTakesOnlyThatCoresBreakpoints) {
    SYS_ConfigSeam().coreNames = {"CPU0", "CPU1"};
    Run("CORE.ASSIGN 1 2");
    Run("Break.Set 0x1000 /CORE 0");
    Run("Break.Set 0x2000 /CORE 1");
    Run("Break.Set 0x3000");
    Run("Break.DISable /CORE 1");
    EXPECT_EQ(Summary(), (std::vector<std::string>{"4096 Program", "8192 Program off", "12288 Program"}));
    BreakListView view = BREAK_ListNewView(BREAK_LIST_BREAKPOINTS);
    const std::vector<std::string> rows = Rows(view);
    EXPECT_NE(BREAK_ListHeaderText(view).find("core"), std::string::npos);
    // The core column holds each bound breakpoint's core label; the unbound one leaves it blank.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(37, 21), "0.                   ");
    EXPECT_EQ(rows[1].substr(37, 21), "1.                   ");
    EXPECT_EQ(rows[2].substr(37, 21), std::string(21, ' '));
    Run("Break.ENable /CORE 0");
    Run("Break.DISable");
    Run("Break.ENable /CORE 1");
    EXPECT_EQ(Summary(), (std::vector<std::string>{"4096 Program off", "8192 Program", "12288 Program off"}));
}

TEST_F(BreakListTest, InitSetsPassCountersBack) {
    Run("Break.Set 0x1000 /COUNT 5.");
    ASSERT_FALSE(BREAK_CounterTable().empty());
    BREAK_CounterTable()[0].current = 3;
    EXPECT_NE(Rows()[0].find("3./5."), std::string::npos);
    Run("Break.Init");
    EXPECT_NE(Rows()[0].find("0./5."), std::string::npos) << Rows()[0];
    EXPECT_EQ(Summary(), std::vector<std::string>{"4096 Program"});
}

// The window's own editing: keys select entries and change them through command lines.
TEST_F(BreakListTest, WindowSelectsDisablesAndDeletes) {
    SetFour();
    Run("Break.List");
    WinRecord *w = WIN_FindByTag(WIN_MakeTag('B', 'L', 'S', 'T'));
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->requestedLines, 5);

    BREAK_ListEvent(w, 514); // the first entry
    ASSERT_EQ(BREAK_SelCount(), 1u);
    EXPECT_TRUE(BREAK_SelContains(BREAK_ListEntries(0)[0]));
    BREAK_ListEvent(w, 29); // disable it, then on to the next one
    EXPECT_EQ(Summary()[0], "4096 Program off");
    EXPECT_TRUE(BREAK_SelContains(BREAK_ListEntries(0)[1]));

    BREAK_ListEvent(w, 27); // everything
    EXPECT_EQ(BREAK_SelCount(), 4u);
    BREAK_ListEvent(w, 28);
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"4096 Program", "8192 Write", "12288 Program", "16384 Program"}));
    EXPECT_EQ(BREAK_SelCount(), 0u);

    // Delete the last entry: the cursor stays on the new last one.
    BREAK_ListEvent(w, 520);
    EXPECT_TRUE(BREAK_SelContains(BREAK_ListEntries(0)[3]));
    BREAK_ListEvent(w, 18);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"4096 Program", "8192 Write", "12288 Program"}));
    ASSERT_EQ(BREAK_SelCount(), 1u);
    EXPECT_TRUE(BREAK_SelContains(BREAK_ListEntries(0)[2]));

    // The button bar: "Disable All" runs Break.DISable.
    ASSERT_NE(w->localButtons, nullptr);
    WIN_PressLocalButton(w, 0x8000 | 2);
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"4096 Program off", "8192 Write off", "12288 Program off"}));

    // A reset of the store empties the selection with the lists.
    Run("Break.RESet");
    EXPECT_EQ(BREAK_SelCount(), 0u);
    EXPECT_EQ(BREAK_ListUpdate(w), 1);
}

TEST_F(BreakListTest, EntryCommandsAddressTypeAndAction) {
    SetFour();
    const std::vector<BreakpointRecord *> e = BREAK_ListEntries(0);
    EXPECT_EQ(BREAK_ListEntryCommand("B.D ", *e[0]), "B.D SP:0x1000 /Program");
    EXPECT_EQ(BREAK_ListEntryCommand("Break.DISable ", *e[1]), "Break.DISable SD:0x2000 /Write");
    EXPECT_EQ(BREAK_ListEntryCommand("B.D ", *e[2]), "B.D SP:0x3000--0x30FF /Program");
    EXPECT_EQ(BREAK_ListEntryCommand("B.D ", *e[3]), "B.D SP:0x4000 /Program /Alpha");
    // Each runs as typed and reaches exactly its breakpoint.
    Run(BREAK_ListEntryCommand("B.D ", *e[3]));
    Run(BREAK_ListEntryCommand("B.D ", *e[1]));
    EXPECT_EQ(Summary(), (std::vector<std::string>{"4096 Program", "12288 Program"}));
}

} // namespace

namespace {

TEST_F(BreakListTest, CopyAndPasteCarryBreakpointsAsCommandLines) {
    Run("Break.Set 0x1000 /Temporary");
    Run("Break.Set 0x4000 /Alpha");
    BREAK_SelClear();
    for (BreakpointRecord *e : BREAK_ListEntries(0))
        BREAK_SelAdd(nullptr, e);
    const std::string copied = BREAK_ListCopyText(0);
    EXPECT_EQ(copied.substr(0, 5), "Break");
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 2);

    // The copied lines recreate what they came from.
    Run("Break.RESet");
    BREAK_ListPaste(copied.c_str());
    EXPECT_EQ(Summary(), (std::vector<std::string>{"4096 Program", "16384 Program"}));
    EXPECT_NE(BREAK_ListEntries(0)[0]->options & BREAK_OPT_TEMPORARY, 0u);
    EXPECT_EQ(BREAK_ListEntries(0)[1]->actions, BREAK_ACT_ALPHA);

    // Blank lines are skipped, a bare number becomes an address, "b.s" is a Break.Set line.
    Run("Break.RESet");
    BREAK_ListPaste("  0x7000\r\n\n   \nb.s 0x8000 /Temporary\r0x9000");
    EXPECT_EQ(Summary(), (std::vector<std::string>{"28672 Program", "32768 Program", "36864 Program"}));
    EXPECT_NE(BREAK_ListEntries(0)[1]->options & BREAK_OPT_TEMPORARY, 0u);
}

// A long paste or drop runs only the whole lines within its first 4200 characters: a line cut at
// the limit must not set a breakpoint at a shortened address, and the user hears what was left out.
TEST_F(BreakListTest, LongPasteDropsTheCutLineAndCountsTheIgnoredOnes) {
    struct Case {
        bool drop;
        const char *format; // one address per line
        int lines;
        int run;
        const char *warning;
    };
    const Case cases[] = {
        // 11 characters a line: the cut falls in line 382, which would set 0x105F for 0x105F4.
        {false, "0x%08X\n", 400, 381, "19 lines past 4200 characters ignored"},
        {true, "0x%08X\n", 400, 381, "19 lines past 4200 characters ignored"},
        // 10 characters a line: the limit ends a line, nothing is cut.
        {false, "0x%07X\n", 421, 420, "1 line past 4200 characters ignored"},
        {true, "0x%07X\r\n", 300, 300, nullptr}, // 3300 characters: all of it runs
    };
    Run("Break.List");
    WinRecord *w = WIN_FindByTag(WIN_MakeTag('B', 'L', 'S', 'T'));
    ASSERT_NE(w, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.drop ? " dropped" : " pasted") + " x" +
                     std::to_string(c.lines));
        Run("Break.RESet");
        AREA_Clear(0);
        std::string text;
        for (int i = 0; i < c.lines; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, c.format, 0x10000 + 4 * i);
            text += line;
        }
        if (c.drop) {
            WIN_DropBuffer() = text;
            BREAK_ListEvent(w, 106);
        } else {
            WIN_CopyTextToClipboard(text.c_str(), nullptr);
            BREAK_ListEvent(w, 17);
        }
        const std::vector<BreakpointRecord *> set = BREAK_ListEntries(0);
        ASSERT_EQ(set.size(), static_cast<std::size_t>(c.run));
        for (int i = 0; i < c.run; ++i)
            ASSERT_EQ(set[static_cast<std::size_t>(i)]->start.address,
                      0x10000u + 4u * static_cast<unsigned>(i))
                << i;
        if (c.warning) {
            EXPECT_STREQ(WIN_MessageState().text, c.warning);
            EXPECT_TRUE(QVX_AreaHas(c.warning)) << ::testing::PrintToString(QVX_AreaLines());
        } else
            EXPECT_FALSE(QVX_AreaHas("ignored"));
    }
}

TEST_F(BreakListTest, CopyStopsAtTheLineThatNoLongerFits) {
    // Long commands: each line holds a command text of 3000 characters.
    const std::string text(2990, 'x');
    Run("Break.Set 0x1000 /CMD \"PRINT \"\"" + text + "\"\"\"");
    Run("Break.Set 0x2000 /CMD \"PRINT \"\"" + text + "\"\"\"");
    BREAK_SelClear();
    for (BreakpointRecord *e : BREAK_ListEntries(0))
        BREAK_SelAdd(nullptr, e);
    const std::string copied = BREAK_ListCopyText(0);
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 1)
        << "the second line would pass 4206 characters";
    EXPECT_LT(copied.size(), 4206u);
}

} // namespace
