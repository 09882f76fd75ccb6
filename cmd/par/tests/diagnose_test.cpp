// The PAR-Diagnose dump: its frame lines, caret, type lists and the value blocks that differ
// by type.
#include "cmd/par/tests/partest.h"

#include "cmd/par/diagnose.h"

TEST_F(ParTest, DumpAfterSyntaxPassListsTypesInItsOwnOrder) {
    const char *text = "f(1)+1";
    ParRun(text, kAllTypes, PAR_FLAG_SYNTAX_ONLY);
    std::vector<std::string> lines = PAR_DiagnoseLines(1, text, PAR_FLAG_SYNTAX_ONLY);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "----- PAR-Diagnose : Syntaxcheck-Version -----");
    EXPECT_EQ(lines[1], "\"f(1)+1\"");
    EXPECT_EQ(lines[2], std::string(7, ' ') + "^");
    EXPECT_EQ(lines[3], "moegliche Resulttypen :  f_types : 0x11C0");
    EXPECT_EQ(lines[4], "Hex");
    EXPECT_EQ(lines[5], "Integer");
    EXPECT_EQ(lines[6], "Address");
    EXPECT_EQ(lines[7], "Float"); // listed after the address types
    EXPECT_EQ(lines[8], "Result.length     : 0x0");
    EXPECT_EQ(lines.back(), "Result.scaninfo.machineid           : 0x0000000000000000");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "s_switches        : 0x100"), lines.end());
}

TEST_F(ParTest, DumpOfLongInputAndErrors) {
    std::string text(300, '1');
    text[280] = '}';
    ParRun(text.c_str(), kAllTypes, PAR_FLAG_QUIET);
    std::vector<std::string> lines = PAR_DiagnoseLines(2, text.c_str(), PAR_FLAG_QUIET);
    EXPECT_EQ(lines[1], "\"" + text.substr(0, 255) + "\"");
    EXPECT_EQ(lines[2], std::string(256, ' ') + ">");
    EXPECT_EQ(lines[3], "Result.value.type : 0x40000000 : Error");
    EXPECT_EQ(lines[4], "Result.value.error.no          : 200.");
    EXPECT_NE(lines[5].find(" : relativ 280."), std::string::npos);
    EXPECT_EQ(lines[6], "Result.value.error.search_item : \"@(=)##PAR_200\"");
}

TEST_F(ParTest, DumpOfEmptyRangeAndShortString) {
    PAR_Result().value.type = PAR_TYPE_RANGE;
    PAR_Result().value.r.elnumber = 0;
    EXPECT_EQ(ParPrinted(), "Result.value.r.elnumber : 0.\nLeerrange");
    ParRun("\"x\"");
    EXPECT_EQ(ParPrinted(), "Result.value.s    : \"x\"");
    // Diagnostics switched on print both dumps through the message area.
    PAR_SetDiagnosticOptions(1);
    EXPECT_EQ(ParRun("1").type, PAR_TYPE_HEX);
    PAR_SetDiagnosticOptions(0);
}
