// Completion of arguments that have a handler of their own: file and directory names, names in
// expressions (script functions), symbols (a seam until the symbol database exists), the digit
// groups of a typed number, and a chosen file name put into the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/filetypes.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "cmd/tests/cmd_fixture.h"
#include "host/file/fileargs.h"
#include "host/file/path.h"
#include "win/message.h"
#include "win/output/cells.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScriptType = 3; // "*.kph"

int LoadScript(std::intptr_t) {
    char name[FILE_PATH_BUFFER];
    CBF_ScanFileName(name, kScriptType);
    CBF_EndOfArguments();
    return 1;
}
int ChangeDir(std::intptr_t) {
    char name[FILE_PATH_BUFFER];
    CBF_ScanDirectoryName(name);
    CBF_EndOfArguments();
    return 1;
}
int Evaluate(std::intptr_t) {
    CBF_ScanTypedExpression(PAR_TYPE_INTEGER | PAR_TYPE_HEX, "<value>");
    CBF_EndOfArguments();
    return 1;
}
int Symbol(std::intptr_t) {
    CBF_PushSymbolCompletion();
    char word[128];
    CBF_ScanToken(word, sizeof word - 1, 0, nullptr);
    CBF_EndOfArguments();
    return 1;
}

CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "DO", "DO", "DO", 0, LoadScript, nullptr, nullptr},
    {CBF_TYPECOMMAND, "CD", "CD", "CD", 0, ChangeDir, nullptr, nullptr},
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Evaluate, nullptr, nullptr},
    {CBF_TYPECOMMAND, "SYM", "SYMBOL", "SYMbol", 0, Symbol, nullptr, nullptr},
    CBF_TEST_END,
};

void NoResult(ParResult *, const ParResult *const *) {}

KelFunctionRecord Function(const char *name, std::uint32_t resultKind, std::uint32_t argCount) {
    KelFunctionRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.handler = NoResult;
    r.resultKind = resultKind;
    r.argCount = argCount;
    return r;
}

class Completion : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        CBF_CommandLineReset();
        UseRoot(root);
        PAR_FunctionTableResetState();
        functions_[0] = Function("STRing.LENgth", 4, 1);
        functions_[1] = Function("STRing.CUT", 7, 2);
        functions_[2] = Function("STate.RUN", 4, 0);
        functions_[3] = KelFunctionRecord{};
        PAR_SetGeneralFunctionTable(functions_);
        dir_ = fs::path(::testing::TempDir()) / ("qvx_complete_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "alpine");
        for (const char *name : {"alpha.kph", "alps.kph", "alto.txt", "two words.kph"})
            std::ofstream(dir_ / name) << "x";
    }
    void TearDown() override {
        CBF_SetSymbolCompletionHandler(nullptr);
        FILEARG_SetDefaultFileName(kScriptType, "");
        PAR_FunctionTableResetState();
        CBF_CommandLineReset();
        fs::remove_all(dir_);
        CmdFixture::TearDown();
    }
    // Types the text and presses Tab once; the edit text afterwards.
    static std::string Tab(const std::string &text) {
        CBF_CommandLineReset();
        Type(text);
        CBF_CompleteWord(false, false);
        return CBF_EditText();
    }
    // The message line's cells as the screen driver gets them.
    static std::vector<WinCell> MessageLine() {
        int count = 0;
        const WinCell *cells = WIN_MessageCells(&count);
        return cells ? std::vector<WinCell>(cells, cells + count) : std::vector<WinCell>{};
    }
    KelFunctionRecord functions_[4];
    fs::path dir_;
};

TEST_F(Completion, FileAndDirectoryNames) {
    const std::string d = dir_.string() + "/";
    // Several matches are listed (directories with their separator); a name typed without
    // extension only offers files of the argument's type.
    EXPECT_EQ(Tab("DO " + d + "al"), "DO " + d + "al");
    EXPECT_EQ(CBF_CandidateText(), d + "alpha.kph\n" + d + "alpine/\n" + d + "alps.kph");
    EXPECT_EQ(Tab("DO " + d + "alt"), "DO " + d + "alt");
    EXPECT_EQ(CBF_CandidateCount(), 0);
    EXPECT_EQ(Tab("DO " + d + "alto."), "DO " + d + "alto.txt");
    // One match completes at once; a name with a blank comes in double quotes.
    EXPECT_EQ(Tab("DO " + d + "alph"), "DO " + d + "alpha.kph");
    EXPECT_EQ(Tab("DO " + d + "tw"), "DO \"" + d + "two words.kph\"");
    // A directory argument offers directories only.
    EXPECT_EQ(Tab("CD " + d + "al"), "CD " + d + "alpine/");
    // Nothing typed: the type's default name.
    FILEARG_SetDefaultFileName(kScriptType, "start.kph");
    EXPECT_EQ(Tab("DO "), "DO start.kph");
    // Tab again cycles through the names and back to the typed word.
    Tab("DO " + d + "al");
    CBF_CompleteWord(false, true);
    EXPECT_EQ(CBF_EditText(), "DO " + d + "alpha.kph");
    CBF_CompleteWord(true, true);
    EXPECT_EQ(CBF_EditText(), "DO " + d + "al");
}

TEST_F(Completion, FunctionNamesInExpressions) {
    // The name at the end of the expression is completed; functions whose result does not fit
    // the argument are left out; a function without parameters gets its "()".
    EXPECT_EQ(Tab("EV 1+str.len"), "EV 1+STRing.LENgth(");
    EXPECT_EQ(Tab("EV 2*ST"), "EV 2*ST");
    EXPECT_EQ(CBF_CandidateText(), "STRing.LENgth(\nSTate.RUN()");
    EXPECT_EQ(Tab("EV STA"), "EV STate.RUN()");
    EXPECT_EQ(Tab("EV 12"), "EV 12");
    EXPECT_EQ(CBF_CandidateCount(), 0);
}

int Symbols(const char *word, int, std::uint32_t flags) {
    EXPECT_NE(flags & CBF_SYMBOL_COMPLETION_FLAG, 0u);
    for (const char *name : {"main", "malloc", "memcpy"})
        if (std::string(name).rfind(word, 0) == 0)
            CBF_AddCandidateKind(name, 0);
    return CBF_CandidateCount();
}

TEST_F(Completion, SymbolsOnlyThroughTheRegisteredHandler) {
    EXPECT_EQ(Tab("SYM ma"), "SYM ma");
    EXPECT_EQ(CBF_CandidateCount(), 0);
    CBF_SetSymbolCompletionHandler(Symbols);
    EXPECT_EQ(Tab("SYM ma"), "SYM ma");
    EXPECT_EQ(CBF_CandidateText(), "main\nmalloc");
    EXPECT_EQ(Tab("SYM me"), "SYM memcpy");
}

// A number typed where nothing completes it is shown with its digits grouped.
TEST_F(Completion, DigitGroupsOfATypedNumber) {
    struct Case {
        std::uint32_t radix;
        const char *number;
        const char *groups; // per character: t typed colour, g the alternate group colour
    } cases[] = {
        {0x10, "0x12345", "ttgtttt"},         {0x10, "1234567", "gggtttt"},
        {0x0A, "1234567", "tgggttt"},         {0x0A, "12.3456", "tttgttt"},
        {0x10, "0y111100001", "ttgtttttttt"}, {0x10, "D:0x123456789", "tttttggggtttt"},
    };
    for (const Case &c : cases) {
        CBF_SetRadixSetting(c.radix);
        Tab(std::string("SYM ") + c.number);
        std::string groups;
        for (const WinCell &cell : MessageLine())
            groups += cell.attribute == WIN_ATTR_DIGIT_GROUPS ? 'g' : 't';
        EXPECT_EQ(groups, c.groups) << c.number;
    }
    CBF_SetRadixSetting(0x10);
    // A name is no number.
    Tab("SYM abcdef12");
    for (const WinCell &cell : MessageLine())
        EXPECT_EQ(cell.attribute, WIN_ATTR_TYPED);
}

// The message line holds the candidates in the list colour, the blanks between them and the
// typed word in colours of their own: the cells that go to the screen driver.
TEST_F(Completion, CandidatesAndTypedWordReachTheMessageLineInTheirColours) {
    CBF_SetSymbolCompletionHandler(Symbols);
    EXPECT_EQ(Tab("SYM ma"), "SYM ma");
    const std::string text = "main  malloc ma";
    const std::vector<WinCell> cells = MessageLine();
    ASSERT_EQ(cells.size(), text.size());
    const std::size_t typed = text.rfind(' ') + 1;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].code, static_cast<unsigned char>(text[i])) << i;
        const unsigned wanted = i >= typed       ? WIN_ATTR_TYPED
                                : text[i] == ' ' ? WIN_ATTR_SEPARATOR
                                                 : WIN_ATTR_TEXT;
        EXPECT_EQ(cells[i].attribute, wanted) << i << " in " << text;
    }
}

TEST_F(Completion, ChosenFileNameBecomesTheLine) {
    CBF_SetFileTypeCommand(9, "TYPE *^ /Wide");
    struct Case {
        const char *name;
        bool open;
        const char *line;
        int cursor; // behind the prompt
    } cases[] = {
        {"/w/a.kph", true, "CD.DO /w/a.kph", 14},
        {"/w/my file.kph", true, "CD.DO \"/w/my file.kph\"", 22},
        {"/w/a.zzz", true, "Data.LOAD /w/a.zzz", 18},
        {"/w/noext", true, "Data.LOAD /w/noext", 18},
        {"/w/x.asm", true, "TYPE /w/x.asm /Wide", 13},
        {"/w/a.kph", false, "PRINT /w/a.kph", 14},
    };
    for (const Case &c : cases) {
        CBF_EditText() = c.open ? "" : "PRINT ";
        CBF_InsertFileName(c.name, c.open);
        EXPECT_EQ(CBF_EditText(), c.line) << c.name;
        EXPECT_EQ(CBF_EditCursor(), CBF_PromptLength() + c.cursor) << c.name;
    }
    CBF_ResetFileTypes();
}

} // namespace
