// The breakpoint dialogs without a screen: the list's lines, sorting and tool tip, and the edit
// dialog turning each change into its PBREAK command line.
#include "script/pbreakdlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/tests/kel_fixture.h"

namespace {
using ::testing::ElementsAre;

using PbreakDialog = KelStack;

std::vector<std::string> Column(CPBreakListDlg &dialog, int columnId) {
    std::vector<std::string> cells;
    for (int line = 0; line < dialog.GetLineCount(false); ++line)
        cells.push_back(CPBreakListDlg::CellText(*dialog.RecordAtLine(line), columnId));
    return cells;
}

TEST_F(PbreakDialog, NormalizeDecimal) {
    struct Case {
        const char *text;
        bool ok;
        const char *result;
    } cases[] = {{"007", true, "7."}, {" 12.", true, "12."}, {"0", true, "0."},  {"000", true, "0."},
                 {"", true, ""},      {"7x", false, ""},     {"1.5", false, ""}, {"-3", false, ""}};
    for (const auto &c : cases) {
        char buffer[32] = "junk";
        EXPECT_EQ(KEL_NormalizeDecimal(c.text, buffer, sizeof buffer), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(buffer, c.result) << c.text;
        }
    }
}

TEST_F(PbreakDialog, ListLinesShowEachBreakpointAndSortByFile) {
    CPBreakListDlg dialog;
    dialog.RebuildCopy();
    EXPECT_EQ(dialog.GetLineCount(false), 0); // only the empty temporary slot
    KEL_AddBreakpoint(nullptr, 0x301, 9, "/s/b.kph");
    KEL_AddBreakpoint(nullptr, 0x800101 | KEL_BP_COUNT, 4, "");
    KEL_AddBreakpoint(nullptr, 0x301 | KEL_BP_DISABLED, 2, "/s/b.kph");
    KEL_AddBreakpoint(nullptr, 0x301 | KEL_BP_TEMPORARY, 5, "(menu)");
    KEL_AddBreakpoint(nullptr, 0x201, 0, "/s/a.kph");
    KEL_BreakpointAt(2)->hitCount = 3;
    EXPECT_EQ(dialog.GetLineCount(false), 5); // the changed list is taken over before use
    EXPECT_THAT(Column(dialog, KEL_BPCOL_LINE), ElementsAre(" 9.", " 4.", " 2.", " 5.", "**"));
    EXPECT_THAT(Column(dialog, KEL_BPCOL_FILE),
                ElementsAre("/s/b.kph", "*", "/s/b.kph", "(embedded)", "/s/a.kph"));
    EXPECT_THAT(Column(dialog, KEL_BPCOL_ACTION), ElementsAre("stop", "Count", "stop", "stop", "stop"));
    EXPECT_THAT(Column(dialog, KEL_BPCOL_COUNT), ElementsAre("", "3./\x1C", "", "", ""));
    EXPECT_THAT(Column(dialog, KEL_BPCOL_MODE), ElementsAre("", "", "disabled", "temporary", ""));
    EXPECT_THAT(Column(dialog, KEL_BPCOL_ID), ElementsAre("1.", "2.", "3.", "4.", "5."));

    dialog.sortColumn = 2;
    dialog.sortDirection = 1;
    dialog.RebuildCopy();
    EXPECT_THAT(Column(dialog, KEL_BPCOL_ID), ElementsAre("2.", "4.", "5.", "3.", "1."));
    dialog.sortColumn = 1;
    dialog.sortDirection = -1;
    dialog.RebuildCopy();
    EXPECT_THAT(Column(dialog, KEL_BPCOL_ID), ElementsAre("1.", "4.", "2.", "3.", "5."));

    // A filled temporary slot is the first line.
    KEL_AddBreakpoint(nullptr, 0x900101, 8, "");
    EXPECT_EQ(dialog.GetLineCount(false), 6);
    EXPECT_EQ(CPBreakListDlg::CellText(*dialog.RecordAtLine(0), KEL_BPCOL_MODE), "old mode");
}

TEST_F(PbreakDialog, ToolTipDescribesTheBreakpoint) {
    CPBreakListDlg dialog;
    KEL_AddBreakpoint(nullptr, 0x301 | KEL_BP_COUNT | KEL_BP_DISABLED, 12, "/s/a b.kph");
    KEL_BreakpointAt(1)->line = 13;
    dialog.RebuildCopy();
    std::string text;
    ASSERT_TRUE(KEL_DescribeBreakpoint(&dialog, 0, &text));
    EXPECT_EQ(text,
              " Program breakpoint \n    will hit at line 13. (set at line 12.)\n    in file: \"/s/a b.kph\""
              "\n  Mode: \n    counting hits \n    disabled ");
    EXPECT_FALSE(KEL_DescribeBreakpoint(&dialog, 1, &text));
}

TEST_F(PbreakDialog, EditDialogTurnsChangesIntoCommands) {
    CPBreakEditDlg dialog;
    dialog.Fill(0, 0, 0, "", 0); // PBREAK.Set without anything: a new breakpoint
    char buffer[WIN_ITEM_TEXT_MAX + 1];
    enum { kOk = 1, kAdd = 2, kDelete = 3 };
    EXPECT_EQ(dialog.ItemQueryB(1, kOk, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(dialog.ItemQueryB(1, kDelete, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(dialog.ItemQueryB(1, kAdd, nullptr, nullptr, nullptr), 2); // nothing to set yet

    EXPECT_EQ(dialog.ItemTextA(0, 0, nullptr, buffer, "007", nullptr), 1);
    EXPECT_STREQ(buffer, "PBREAK.S 7.,, /DIALOG");
    EXPECT_EQ(dialog.ItemQueryB(1, kAdd, nullptr, nullptr, nullptr), 0);
    buffer[0] = 0;
    EXPECT_EQ(dialog.ItemTextA(0, 0, nullptr, buffer, "7x", nullptr), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_STREQ(WIN_MessageState().text, "##par_110");

    // Editing an existing breakpoint: a check box toggles its option in the EDIT line.
    dialog.Fill(3, 0x301, 7, "/s/a.kph", -1);
    EXPECT_EQ(dialog.ItemQueryB(1, kOk, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(dialog.ItemQueryB(1, kAdd, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(dialog.ItemQueryA(0, 1, nullptr, buffer, ""), 1); // DISabled
    EXPECT_STREQ(buffer, "PBREAK.EDIT 3. 7., /s/a.kph /DIS /DIALOG");
    EXPECT_EQ(dialog.ItemQueryA(1, 1, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(dialog.ItemQueryA(1, 2, nullptr, nullptr, nullptr), 2); // TeMPorary: greyed, off
    EXPECT_EQ(dialog.ItemTextA(0, 1, nullptr, buffer, "  /s/*x?.kph", nullptr), 1);
    EXPECT_STREQ(buffer, "PBREAK.EDIT 3. 7., /s/x.kph /DIS /DIALOG");
    EXPECT_EQ(dialog.BuildCommand(false), "PBREAK.EDIT 3. 7., /s/x.kph /DIS");
}

} // namespace
