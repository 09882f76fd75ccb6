// The description language: every keyword compiled into its item record, the layout cursor, the
// properties, and bad descriptions with their errors and lines.
#include "script/dialogs/tests/dlg_fixture.h"

#include <cstring>

namespace {

class Builder : public DlgFixture {
protected:
    // Builds the description through DIALOG.ReProgram from a file; the error id, "" when none.
    std::string Build(const std::string &description) {
        const std::string file = Write("d.dlg", description);
        return Command("DIALOG.ReProgram \"" + file + "\"");
    }
};

TEST_F(Builder, EveryItemKeywordBecomesItsRecord) {
    ASSERT_EQ(Build("B1: BUTTON \"Go\" \"PRINT 1\"\n"
                    "DEFBUTTON \"Def\" \"PRINT 2\"\n"
                    "TEXTBUTTON \"Tb\" \"PRINT 3\"\n"
                    "TREEBUTTON \"+\" \"PRINT 4\"\n"
                    "CHECKBOX \"Check\" \"PRINT *\"\n"
                    "CHOOSEBOX \"Choose\" \"\"\n"
                    "EDIT \"e\" \"\"\n"
                    "DEFEDIT \"de\" \"\"\n"
                    "HOTEDIT \"he\" \"\"\n"
                    "DEFHOTEDIT \"dhe\" \"\"\n"
                    "LEDIT \"le\" \"\"\n"
                    "HIDDENEDIT \"pw\" \"\"\n"
                    "MEDIT \"me\" \"\"\n"
                    "DEFMEDIT \"dme\" \"\"\n"
                    "PULLDOWN \"a,b\" \"\"\n"
                    "DYNPULLDOWN \"a,b\" \"\"\n"
                    "COMBOBOX \"a,b,c\" \"\"\n"
                    "DEFCOMBOBOX \"a,b\" \"\"\n"
                    "HOTCOMBOBOX \"a,b\" \"\"\n"
                    "DEFHOTCOMBOBOX \"a,b\" \"\"\n"
                    "DYNCOMBOBOX \"a,b\" \"\"\n"
                    "DYNDEFCOMBOBOX \"a,b\" \"\"\n"
                    "DYNHOTCOMBOBOX \"a,b\" \"\"\n"
                    "DYNDEFHOTCOMBOBOX \"a,b\" \"\"\n"
                    "LISTBOX \"x,y\" \"\"\n"
                    "DLISTBOX \"x,y\" \"\"\n"
                    "MLISTBOX \"x,y\" \"\"\n"
                    "TEXT \"Hello\"\n"
                    "DYNTEXT \"dyn\"\n"
                    "LTEXT \"lt\"\n"
                    "DYNLTEXT \"dlt\"\n"
                    "STATIC \"st\"\n"
                    "DYNAMIC \"dy\"\n"
                    "INFOTEXT \"info\" WHite SUnken Fixed2 HScroll 5\n"
                    "BAR\n"
                    "BOX \"Frame\"\n"
                    "LINE \"Line\"\n"
                    "VLINE\n"),
              "");
    struct Expected {
        int kind;
        std::int32_t valueWord;
        const char *text;
    };
    const Expected expected[] = {
        {14, 0, "Go"},      {27, 0, "Def"},     {48, 0, "Tb"},      {49, 0, "+"},       {12, 1, "Check"},
        {13, 1, "Choose"},  {16, 256, "e"},     {28, 256, "de"},    {40, 256, "he"},    {41, 256, "dhe"},
        {22, 256, "le"},    {54, 256, "pw"},    {29, 4096, "me"},   {30, 4096, "dme"},  {19, 3, "a,b"},
        {20, 4096, "a,b"},  {34, 5, "a\1b\1c"}, {36, 3, "a\1b"},    {42, 3, "a\1b"},    {43, 3, "a\1b"},
        {38, 4096, "a\1b"}, {39, 4096, "a\1b"}, {44, 4096, "a\1b"}, {45, 4096, "a\1b"}, {31, 4096, "x,y"},
        {32, 4096, "x,y"},  {33, 4096, "x,y"},  {17, 6, "Hello"},   {17, 257, "dyn"},   {24, 3, "lt"},
        {24, 257, "dlt"},   {37, 384, "st"},    {46, 384, "dy"},    {52, 2049, "info"}, {47, 0, ""},
        {4, 0, "Frame"},    {0, 0, "Line"},     {0, 0, "\x0B"},
    };
    const std::vector<WinDialogItem> items = Items();
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].kind, expected[i].kind);
        EXPECT_EQ(items[i].valueWord, expected[i].valueWord);
        EXPECT_EQ(Text(items[i]), expected[i].text);
        EXPECT_EQ(items[i].mask, 2u);
        // One item per line: each stands a line (4 quarter lines) below the one before.
        EXPECT_EQ(items[i].x, 0);
        EXPECT_EQ(items[i].y, static_cast<std::int32_t>(4 * i));
        EXPECT_EQ(items[i].x2, 21);
        EXPECT_EQ(items[i].y2, static_cast<std::int32_t>(4 * i + 3));
    }
    EXPECT_EQ(Current()->items.back().mask, 0u);
    // INFOTEXT keeps its style in the command field: white, sunken, fixed 2, number 5, scroll.
    EXPECT_EQ(WIN_ItemStyleWord(&items[33]), 0x1u | 0x20u | 0x200u | 0x5000u | 0x10000u);
    // Labels are kept upper case; the combo box starts with its first choice.
    ASSERT_NE(Item("b1"), nullptr);
    EXPECT_EQ(Item("b1")->item->kind, 14);
    EXPECT_STREQ(Current()->states[16].value, "a");
    EXPECT_STREQ(Current()->states[15].value, "");
}

TEST_F(Builder, LayoutKeywordsMoveTheCursor) {
    ASSERT_EQ(Build("POS 1. 2. 10. 1.\n"
                    "BUTTON \"a\" \"\"\n"
                    "POS 0. 0. 10. 1.\n"
                    "BUTTON \"b\" \"\"\n"
                    "POS 11.\n"
                    "BUTTON \"c\" \"\"\n"
                    "POSX 2.\n"
                    "BUTTON \"d\" \"\"\n"
                    "POSY 1.\n"
                    "BUTTON \"e\" \"\"\n"
                    "SPACE\n"
                    "BUTTON \"g\" \"\"\n"
                    "POS 0.5 ,, 1.5 0.25\n"
                    "BUTTON \"f\" \"\"\n"),
              "");
    struct Box {
        int x, y, x2, y2;
    };
    const Box expected[] = {
        {2, 8, 21, 11},   // the edge case: column 1, line 2, 10 columns, one line
        {0, 0, 19, 3},    //
        {22, 0, 41, 3},   // same row as b
        {46, 0, 65, 3},   // behind c with a gap of two columns
        {46, 8, 65, 11},  // a line below d
        {46, 16, 65, 19}, // after an empty row
        {1, 16, 3, 16},   // left only: the row of g; half-column and quarter-line steps
    };
    const std::vector<WinDialogItem> items = Items();
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].x, expected[i].x);
        EXPECT_EQ(items[i].y, expected[i].y);
        EXPECT_EQ(items[i].x2, expected[i].x2);
        EXPECT_EQ(items[i].y2, expected[i].y2);
    }
}

TEST_F(Builder, PropertiesAndBlocks) {
    ASSERT_EQ(Build("HEADER \"My dialog\"\n"
                    "NAME \"dlg1\"\n"
                    "ICON \"[:edit]\"\n"
                    "HELP \"anchor\"\n"
                    "; a comment line\n"
                    "ok: BUTTON \"OK\" // the button\n"
                    "(\n"
                    "  PRINT \"pressed\"\n"
                    ")\n"
                    "HELP\n"
                    "TEXT \"t\"\n"
                    "INIT \"PRINT 1\"\n"
                    "UPDATE \"PRINT 2\" 0.5s\n"
                    "CLOSE\n"
                    "(\n"
                    "  DIALOG.END\n"
                    ")\n"
                    "SUBROUTINE helper\n"
                    "(\n"
                    "  RETURN\n"
                    ")\n"),
              "");
    ScriptDialog *d = Current();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header, "My dialog");
    EXPECT_EQ(d->name, "dlg1");
    EXPECT_EQ(d->icon, ":edit");
    EXPECT_EQ(d->initAction, "PRINT 1");
    EXPECT_EQ(d->updateAction, "PRINT 2");
    EXPECT_EQ(d->updatePeriod, 500u);
    ASSERT_TRUE(DLG_IsBlockAction(d->closeAction));
    EXPECT_EQ(d->closeAction.substr(DLG_BLOCK_HEADER), std::string("(\0  DIALOG.END\0)\0", 17));
    EXPECT_EQ(d->workText, std::string("SUBROUTINE helper\0(\0  RETURN\0)\0", 31));
    EXPECT_EQ(d->subroutineLines, 4u);
    const std::vector<WinDialogItem> items = Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items[0].help, "anchor");
    EXPECT_EQ(items[1].help, nullptr);
    ScriptDialogItemState *ok = Item("OK");
    ASSERT_NE(ok, nullptr);
    std::uint32_t lines = 0;
    std::memcpy(&lines, ok->action.data() + 1, 4);
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(ok->action.substr(DLG_BLOCK_HEADER), std::string("(\0  PRINT \"pressed\"\0)\0", 22));
}

TEST_F(Builder, DefaultHeaderAndTwoInitBlocks) {
    ASSERT_EQ(Build("INIT \"PRINT 1\"\nINIT \"PRINT 2\"\nTEXT \"x\"\n"), "");
    EXPECT_EQ(Current()->header, "Dialog");
    EXPECT_EQ(Current()->initAction, "PRINT 1");
}

TEST_F(Builder, BadDescriptionsReportErrorAndLine) {
    struct Case {
        const char *text;
        const char *error;
        int line;
    } cases[] = {
        {"TEXT \"a\"\nFOO \"x\"\n", "##cbf_invcomm", 2},
        {"TEXT \"a\" \"b\"\n", "##cbf_nomorearg", 1},
        {"BUTTON \"a\"\nTEXT \"b\"\n", "#openmissing", 2},
        {"BUTTON \"a\"\n", "#openmissing", 1},
        {"TEXT \"a\"\nBUTTON \"a\"\n(\n  PRINT 1\n", "#closemissing", 2},
        {"(\nTEXT \"a\"\n", "#closemissing", 3},
        {")\n", "#openmissing", 1},
        {"NAME \"\"\n", "##cbf_emptystring", 1},
        {"NAME \"1234567890123456789012345678901234567890123456789012345678901234\"\n",
         "##com_dlgnametoolong", 1},
        {"NAME \"top\"\n", "##CBF_INVVAL", 1},
        {"NAME \"WinTop\"\n", "##CBF_INVVAL", 1},
        {"INFOTEXT \"a\" 8\n", "##cbf_valtoolarge", 1},
        {"INFOTEXT \"a\" -1\n", "##cbf_valtoosmall", 1},
        {"EDIT \"12345678901234567890123456789012345678901234567890123456789012345678901234567890"
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
         "12345678901234567890\" \"\"\n",
         "##cbf_valtoolarge", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        DLG_ResetDialogs();
        EXPECT_EQ(Build(c.text), c.error);
        EXPECT_EQ(DLG_LastErrorLine(), c.line);
        EXPECT_EQ(Current(), nullptr);
        EXPECT_EQ(DLG_DialogCount(), 0);
    }
}

TEST_F(Builder, FailedBuildKeepsTheLastDialog) {
    ASSERT_EQ(Build("TEXT \"first\"\n"), "");
    ScriptDialog *first = Current();
    EXPECT_EQ(Build("TEXT \"second\"\nBAD\n"), "##cbf_invcomm");
    EXPECT_EQ(DLG_References().lastDefined, first);
    EXPECT_EQ(Text(Items()[0]), "first");
}

} // namespace
