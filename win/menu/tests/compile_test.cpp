#include "win/menu/compile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/drivertable.h"
#include "host/messages.h"
#include "script/descfile.h"
#include "win/message.h"

namespace {

MenuCompileResult g_installed;
bool g_haveInstalled = false;

void Install(MenuCompileResult *result) {
    if (g_haveInstalled && g_installed.first)
        MENU_FreeCompiled(g_installed.first);
    g_installed = *result;
    g_haveInstalled = true;
}

std::string Quote(const char *text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

std::string Command(const char *command) {
    if (command[0] != MENU_SCRIPT_MARK)
        return Quote(command);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(command);
    const std::uint32_t lines = HOST_GetU32(bytes + 1);
    const std::uint32_t length = HOST_GetU32(bytes + 5);
    std::string text;
    for (std::uint32_t i = 0; i < length; ++i)
        text += command[MENU_SCRIPT_HEADER + i] ? command[MENU_SCRIPT_HEADER + i] : '|';
    EXPECT_EQ(command[MENU_SCRIPT_HEADER + length], '\0');
    return "<" + std::to_string(lines) + ":" + text + ">";
}

bool IsBlock(std::int32_t kind) {
    const std::int32_t k = kind & 0x7F;
    return k == 1 || (k >= 4 && k <= 7) || k == 9 || k == 0x11;
}

// One line per level: kind, text, command, id, help, children in parentheses.
std::string Dump(const MenuRecord *r) {
    std::string out;
    for (; r; r = r->next) {
        if (!out.empty())
            out += " ";
        char kind[16];
        std::snprintf(kind, sizeof kind, "%x", r->kind);
        out += kind;
        if ((r->kind & 0xFF) == MENU_KIND_DIRECTIVE) {
            out += "/" + std::to_string(r->itemId);
            if (r->itemId == MENU_DIR_TRANSLATE && r->text)
                out += Quote(r->text) + "=" + Quote(r->text + std::strlen(r->text) + 1);
            else
                out += Quote(r->text);
            continue;
        }
        if (r->kind != MENU_KIND_SEPARATOR)
            out += Quote(r->text);
        if (r->command)
            out += "=" + Command(r->command);
        if (r->itemId)
            out += "#" + std::to_string(r->itemId);
        if (r->help)
            out += "?" + std::string(r->help);
        if (IsBlock(r->kind))
            out += "(" + Dump(r->child) + ")";
        else if (r->image)
            out += "[" + std::string(r->image) + "]";
    }
    return out;
}

class MenuCompile : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        if (g_haveInstalled && g_installed.first)
            MENU_FreeCompiled(g_installed.first);
        Reset();
    }
    static void Reset() {
        g_haveInstalled = false;
        g_installed = MenuCompileResult{};
        MENU_ResetCompiler();
        MenuCompileHooks hooks;
        hooks.install = Install;
        MENU_SetCompileHooks(hooks);
        CBF_Reset();
        WIN_ResetMessages();
        HOST_MessagesReset();
        // Type names take the debugger context's menu prefix.
        CBF_SelectCommandLine(CBF_DebuggerDevice());
    }
    // Compiles text; returns "" or the error id, the line of the error in *line.
    std::string Compile(const std::string &text, int *line = nullptr, const char *forced = nullptr) {
        if (g_haveInstalled && g_installed.first)
            MENU_FreeCompiled(g_installed.first);
        g_haveInstalled = false;
        g_installed = MenuCompileResult{};
        text_ = text;
        CBF_SetScanPosition(text_.c_str());
        const bool ok = MENU_Compile("test.men", false, forced);
        if (line)
            *line = MENU_LastErrorLine();
        if (ok) {
            EXPECT_TRUE(g_haveInstalled);
            return "";
        }
        EXPECT_FALSE(g_haveInstalled);
        return CBF_GetLastError();
    }
    std::string Records(const std::string &text) {
        const std::string error = Compile(text);
        EXPECT_EQ(error, "") << text;
        return g_installed.first ? Dump(g_installed.first) : "";
    }
    std::string text_;
};

struct RecordCase {
    const char *text;
    const char *expected;
};

TEST_F(MenuCompile, ConstructsCompileToRecordLists) {
    const RecordCase cases[] = {
        {"MENU\n(\n  MENUITEM \"Open\" \"DO x\"\n)\n", "1\"\"(2\"Open\"=\"DO x\")"},
        {"MENU \"data\"\n(\n)\n", "1\"EMU:DATA\"()"},
        {"MENU \"host:list\"\n(\n)\n", "1\"HOST:LIST\"()"},
        // Doubled quotes, STOP in any case, but not a longer word.
        {"MENU\n(\nMENUITEM \"Say \"\"hi\"\"\" \"stop\"\nMENUITEM \"b\" \"STOPX\"\n)\n",
         "1\"\"(2\"Say \"hi\"\"=\"stop\"#65535 2\"b\"=\"STOPX\")"},
        // Pop-ups nest; DEFAULT, TEAROFF; the item counter does not apply to records.
        {"MENU\n(\n DEFAULT\n TEAROFF\n POPUP \"&File\"\n (\n  SEPARATOR\n  POPUP \"Sub\"\n  (\n   MENUITEM "
         "\"x\" \"y\"\n  )\n"
         "  DEFAULT\n  MENUITEM \"z\" \"\"\n )\n)\n",
         "1\"\"(7\"&File\"(10 4\"Sub\"(2\"x\"=\"y\") 3\"z\"=\"\"))"},
        // ENABLE 0 disables the next element only; WIDTH bits.
        {"MENU\n(\nENABLE 0\nMENUITEM \"a\" \"b\"\nMENUITEM \"c\" \"d\"\nWIDTH WIDEST\nMENUITEM \"e\" \"f\"\n"
         "WIDTH smallest\nENABLE 1\nMENUITEM \"g\" \"h\"\n)\n",
         "1\"\"(82\"a\"=\"b\" 2\"c\"=\"d\" 802\"e\"=\"f\" 102\"g\"=\"h\")"},
        {"ENABLE 0\nMENU\n(\n)\n", "81\"\"()"},
        // Directives.
        {"ADD\nMENU\n(\nREPLACE \"Open\"\nMENUITEM \"a\" \"b\"\nDELETE\nBEFORE \"x\"\nAFTER\nADDHERE\n"
         "TRANSLATE \"File\" \"Datei\"\nTRANSLATE \"\" \"x\"\n)\n",
         "1\"\"(60/1\"Open\" 2\"a\"=\"b\" 60/2null 60/3\"x\" 60/4null 60/6null 60/0null "
         "60/5\"File\"=\"Datei\" "
         "60/5null)"},
        // Toolbar with items in every form; a separator.
        {"TOOLBAR\n(\nTOOLITEM \"Tip\" \":go\" \"Go\"\nSEPARATOR\nTOOLITEM \"Two\" \"img\"\n(\nA\n)\n"
         "TOOLITEM \"Three\"\n[\nab\n]\n(\nB\nC\n)\nTOOLITEM \"Four\"\n(&\nD\n)\n[\ncd\n]\n)\n",
         "9\"\"(2\"Tip\"=\"Go\"[:go] 10 2\"Two\"=<2:A|)>[img] 2\"Three\"=<3:B|C|)>[\nab\n]] "
         "2\"Four\"=<2:D|)>[\ncd\n]])"},
        // Button bars complete the window type.
        {"BUTTONS \"list\"\n(\nMENUITEM \"a\" \"b\"\n)\n", "11\"EMU:LIST\"(2\"a\"=\"b\")"},
        // Embedded script with a nested block and a trailing comment on the "(" line.
        {"MENU\n(\nMENUITEM \"s\"\n(  ; script\nIF 1\n(\nPRINT 1\n)\n)\n)\n",
         "1\"\"(2\"s\"=<5:IF 1|(|PRINT 1|)|)>)"},
        // HELP applies to the block; after ")" the outer help is back.
        {"MENU\n(\nHELP \"outer\"\nPOPUP \"p\"\n(\nHELP \"inner\"\nMENUITEM \"a\" \"b\"\n)\nMENUITEM \"c\" "
         "\"d\"\n)\n",
         "1\"\"(4\"p\"?outer(2\"a\"=\"b\"?inner) 2\"c\"=\"d\"?outer)"},
        // Comments, empty lines, blanks and tabs.
        {"; head\n\n  // more\nMENU\n\t(\n\n MENUITEM \"a\" \"b\"  \n)\n", "1\"\"(2\"a\"=\"b\")"},
        // IF chains: only the chosen branch compiles; the rest of the chain is skipped.
        {"MENU\n(\nIF 0\n(\nMENUITEM \"a\" \"1\"\n)\nELSE IF 1\n(\nMENUITEM \"b\" \"2\"\n)\nELSE\n(\n"
         "MENUITEM \"c\" \"3\"\n)\nMENUITEM \"d\" \"4\"\n)\n",
         "1\"\"(2\"b\"=\"2\" 2\"d\"=\"4\")"},
        {"MENU\n(\nIF 0\n(\nMENUITEM \"a\" \"1\"\n)\nELSEIF 0\n(\nMENUITEM \"b\" \"2\"\n)\nELSE\n(\n"
         "MENUITEM \"c\" \"3\"\n)\n)\n",
         "1\"\"(2\"c\"=\"3\")"},
        {"MENU\n(\nIF 0\n(\nMENUITEM \"a\" \"1\"\n)\nMENUITEM \"d\" \"4\"\n)\n", "1\"\"(2\"d\"=\"4\")"},
        // An IF branch as the first content of a pop-up; HELP before IF applies inside only.
        {"MENU\n(\nPOPUP \"p\"\n(\nHELP \"h\"\nIF 1\n(\nMENUITEM \"a\" \"1\"\n)\nMENUITEM \"b\" "
         "\"2\"\n)\n)\n",
         "1\"\"(4\"p\"(2\"a\"=\"1\"?h 2\"b\"=\"2\"))"},
        // Top-level IF around a whole menu.
        {"IF 1\n(\nMENU\n(\nMENUITEM \"a\" \"1\"\n)\n)\n", "1\"\"(2\"a\"=\"1\")"},
    };
    for (const RecordCase &c : cases)
        EXPECT_EQ(Records(c.text), c.expected) << c.text;
}

TEST_F(MenuCompile, EmptyTextMakesNoBlock) {
    EXPECT_EQ(Compile("; nothing\n\n   \n// here\n"), "");
    EXPECT_TRUE(g_haveInstalled);
    EXPECT_EQ(g_installed.first, nullptr);
    EXPECT_FALSE(g_installed.hasRecords);
}

TEST_F(MenuCompile, NameAreaAndForcedName) {
    EXPECT_EQ(Compile("NAME \"user.my_1\"\nMENU\n(\n)\n"), "");
    EXPECT_STREQ(g_installed.name, "USER.MY_1");
    EXPECT_STREQ(g_installed.sourceName, "test.men");
    EXPECT_TRUE(g_installed.hasRecords);
    EXPECT_EQ(g_installed.end->kind, MENU_KIND_END);
    EXPECT_EQ(g_installed.end, g_installed.first + 1);

    EXPECT_EQ(Compile("NAME \"other\"\nMENU\n(\n)\n", nullptr, "FORCED"), "");
    EXPECT_STREQ(g_installed.name, "FORCED");
    EXPECT_EQ(Compile("NAME\nMENU\n(\n)\n"), "");
    EXPECT_EQ(g_installed.name, nullptr);
    EXPECT_FALSE(MENU_AddFlag());
    EXPECT_FALSE(g_installed.cpu);

    text_ = "ADD\nMENU\n(\n)\n";
    CBF_SetScanPosition(text_.c_str());
    MENU_FreeCompiled(g_installed.first);
    g_haveInstalled = false;
    EXPECT_TRUE(MENU_Compile("cpu.men", true, "cpu"));
    EXPECT_TRUE(MENU_AddFlag());
    EXPECT_TRUE(g_installed.cpu);
    EXPECT_STREQ(g_installed.name, "CPU");
}

TEST_F(MenuCompile, NameRule) {
    const std::string longName(128, 'A');
    const struct {
        const char *name;
        bool valid;
    } cases[] = {
        {"user.a1", true}, {"TASK.x_y", true}, {"Ext.Z", true}, {"abc", true},      {"1abc", false},
        {"user.", false},  {"", false},        {"a-b", false},  {"user.1a", false}, {"_a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MENU_IsValidName(c.name), c.valid) << c.name;
    EXPECT_TRUE(MENU_IsValidName(std::string(127, 'A').c_str()));
    EXPECT_FALSE(MENU_IsValidName(longName.c_str()));
    EXPECT_EQ(Compile("NAME \"1abc\"\n"), "##cbf_invval");
    EXPECT_EQ(Compile("NAME \"" + longName + "\"\n"), "##cbf_invval");
    EXPECT_EQ(Compile("ADD\nNAME \"abc\"\n"), "##cbf_invcomm");
}

TEST_F(MenuCompile, SubroutinesGoToTheScriptBuffer) {
    EXPECT_EQ(Compile("SUBROUTINE one\n(\nPRINT 1\n)\n\nSUBROUTINE two\n\n(\nRETURN\n)\nMENU\n(\n)\n"), "");
    const MenuScriptBuffer *sb = g_installed.scriptBuffer;
    ASSERT_NE(sb->text, nullptr);
    const std::string text(sb->text, sb->length);
    EXPECT_EQ(text, std::string("SUBROUTINE one\0(\0PRINT 1\0)\0SUBROUTINE two\0\0(\0RETURN\0)\0", 54));
    EXPECT_EQ(sb->lines, 9u);
    EXPECT_GE(sb->capacity, sb->length);
}

struct ErrorCase {
    const char *text;
    const char *error;
    int line;
};

TEST_F(MenuCompile, BadTextsReportTheirErrorAndLine) {
    const ErrorCase cases[] = {
        {"MENU\nMENUITEM \"a\" \"b\"\n", "##menu_blkop1ex", 2},
        {"MENU\n(\nPOPUP \"p\"\nELSE\n(\n)\n)\n", "##menu_invelse", 4},
        {"MENU\nELSE\n", "##menu_blkop1ex", 2},
        {"(\n", "##menu_blkop1nex", 1},
        {"MENU\n(\n)\n)\n", "##menu_noendr", 4},
        {"MENU\n(\nMENU\n", "##menu_nesterr", 3},
        {"MENU\n(\nTOOLBAR\n", "##menu_nesterr", 3},
        {"MENU\n(\nBUTTONS\n", "##menu_nesterr", 3},
        {"MENU\n(\nSUBROUTINE x\n(\n)\n)\n", "##menu_nesterr", 3},
        {"TOOLITEM \"a\" \"b\" \"c\"\n", "##menu_nesterr", 1},
        {"MENU\n(\nTOOLITEM \"a\" \"b\" \"c\"\n)\n", "##menu_invtype3", 3},
        {"MENUITEM \"a\" \"b\"\n", "##menu_missmenu", 1},
        {"POPUP \"a\"\n", "##menu_missmenu", 1},
        {"SEPARATOR\n", "##menu_missmenu", 1},
        {"TRANSLATE \"a\" \"b\"\n", "##menu_missmenu", 1},
        {"DELETE \"a\"\n", "##menu_missmenu", 1},
        {"ADDHERE\n", "##menu_missmenu", 1},
        {"TOOLBAR\n(\nMENUITEM \"a\" \"b\"\n)\n", "##menu_invtype1", 3},
        {"TOOLBAR\n(\nPOPUP \"a\"\n)\n", "##menu_invtype1", 3},
        {"BUTTONS\n(\nPOPUP \"a\"\n)\n", "##menu_invtype1", 3},
        {"TOOLBAR\n(\nENABLE 1\n)\n", "##menu_invtype1", 3},
        {"ENABLE 0\nMENU\n(\nMENUITEM \"a\" \"b\"\n)\n", "##menu_invtype1", 4},
        {"ENABLE 0\nMENU\n(\nPOPUP \"a\"\n)\n", "##menu_invtype1", 4},
        {"ENABLE 0\nMENU\n(\nSEPARATOR\n)\n", "##menu_invtype2", 4},
        {"BUTTONS\n(\nSEPARATOR\n)\n", "##menu_invtype2", 3},
        {"TOOLBAR\n(\nTOOLITEM \"a\"\n[\nx\n]\n[\ny\n]\n)\n", "##menu_tiprgexp", 8},
        {"TOOLBAR\n(\nTOOLITEM \"a\"\n(\nx\n)\n(\ny\n)\n)\n", "##menu_tibmpexp", 8},
        {"TOOLBAR\n(\nTOOLITEM \"a\" \"i\"\n[\nx\n]\n)\n", "##menu_blkop2nex", 4},
        {"MENU\n(\nMENUITEM \"a\"\n[\nx\n]\n)\n", "##menu_blkop2nex", 4},
        {"MENU\n(\nMENUITEM \"a\"\nx\n)\n", "#openmissing", 4},
        {"MENU\n(\nMENUITEM \"a\"\n( x\n)\n)\n", "##cbf_nomorearg", 4},
        {"MENU\n(\nMENUITEM \"a\"\n(\nPRINT 1\n", "##menu_blkcl1mis", 4},
        {"TOOLBAR\n(\nTOOLITEM \"a\"\n[\nx\n", "##menu_blkcl2mis", 4},
        {"[\n", "##menu_blkop2nex", 1},
        {"]\n", "##menu_blkcl2nex", 1},
        {"MENU\n(\nMENUITEM \"a\" \"b\" c\n)\n", "##cbf_nomorearg", 3},
        {"MENU\n(\nMENUITEM a\n)\n", "##cbf_serror", 3},
        {"MENU\n(\nMENUITEM \"a\n)\n", "##cbf_serror", 3},
        {"MENU\n(\nMENUITEM \"a\" \"b\"\n", "#closemissing", 4},
        {"SUBROUTINE x\nPRINT\n", "#openmissing", 2},
        {"SUBROUTINE x\n(\nPRINT\n", "#closemissing", 2},
        {"SUBROUTINE x\n", "#openmissing", 2},
        {"MENU\n(\nFOO\n)\n", "##cbf_invcomm", 3},
        {"MENU\n(\nWIDTH HUGE\n)\n", "##cbf_invkeyw", 3},
        {"MENU\n(\nENABLE\n)\n", "@(=)##STDPAR_100", 3},
    };
    for (const ErrorCase &c : cases) {
        int line = 0;
        EXPECT_EQ(Compile(c.text, &line), c.error) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
}

TEST_F(MenuCompile, OverlongArgumentIsRefused) {
    int line = 0;
    EXPECT_EQ(Compile("MENU\n(\nMENUITEM \"" + std::string(MENU_ARG_BUFFER, 'x') + "\" \"b\"\n)\n", &line),
              "##cbf_toolongspec");
    EXPECT_EQ(line, 3);
    EXPECT_EQ(Compile("MENU\n(\nMENUITEM \"" + std::string(MENU_ARG_BUFFER - 1, 'x') + "\" \"b\"\n)\n"), "");
}

TEST_F(MenuCompile, ElseChainSkipsAndRejectsAStrayElse) {
    int line = 0;
    EXPECT_EQ(
        Compile("MENU\n(\nIF 0\n(\n)\nELSE IF 1\n(\nMENUITEM \"b\" \"2\"\n)\nELSE\n(\n)\nELSE\n(\n)\n)\n",
                &line),
        "##menu_invelse");
    EXPECT_EQ(line, 13);
    // An empty line ends the chain, so its ELSE stands alone.
    EXPECT_EQ(Compile("MENU\n(\nIF 1\n(\n)\n\nELSE\n(\n)\n)\n", &line), "##menu_invelse");
    EXPECT_EQ(line, 7);
}

TEST_F(MenuCompile, PendingBodyAtTheEndIsAWarning) {
    EXPECT_EQ(Compile("MENU\n"), "");
    EXPECT_STREQ(CBF_GetLastError(), "!#MENU body (...) is missing!");
    EXPECT_EQ(Dump(g_installed.first), "1\"\"()");
}

TEST_F(MenuCompile, DepthLimit) {
    std::string ok = "MENU\n(\n";
    for (int i = 0; i < 28; ++i)
        ok += "POPUP \"p\"\n(\n";
    std::string closing;
    for (int i = 0; i < 29; ++i)
        closing += ")\n";
    EXPECT_EQ(Compile(ok + closing), "");
    int line = 0;
    EXPECT_EQ(Compile(ok + "POPUP \"p\"\n(\n" + closing + ")\n", &line), "##menu_nestov");
    EXPECT_EQ(line, 2 + 28 * 2 + 2);
    // IF levels count.
    EXPECT_EQ(Compile(ok + "IF 1\n(\n)\n" + closing, &line), "##menu_nestov");
}

TEST_F(MenuCompile, ItemAndToolItemLimits) {
    auto items = [](int n) {
        std::string text = "MENU\n(\n";
        for (int i = 0; i < n; ++i)
            text += "MENUITEM \"a\" \"b\"\n";
        return text + ")\n";
    };
    EXPECT_EQ(Compile(items(9999)), "");
    int line = 0;
    EXPECT_EQ(Compile(items(10000), &line),
              "!#The number of menu items or pop-up menus exceeds the limit (%d)!");
    EXPECT_EQ(line, 2 + 10000);
    auto tools = [](int n) {
        std::string text = "TOOLBAR\n(\n";
        for (int i = 0; i < n; ++i)
            text += "TOOLITEM \"a\" \"b\" \"c\"\n";
        return text + ")\n";
    };
    EXPECT_EQ(Compile(tools(499)), "");
    EXPECT_EQ(Compile(tools(500), &line), "!#The number of tool items exceeds the limit (%d)!");
    EXPECT_EQ(line, 502);
}

TEST_F(MenuCompile, CheckLineReadsOneLineAndMakesNothing) {
    const struct {
        const char *line;
        bool ok;
    } cases[] = {
        {"MENUITEM \"a\" \"b\"", true},
        {"MENUITEM \"a\"", true},
        {"  ; comment", true},
        {"", true},
        {"POPUP \"x\" y", false},
        {"BOGUS", false},
        {"NAME \"1x\"", false},
        {"IF 1", true},
        {"( // c", true},
        {")", true},
        {"WIDTH WIDER", true},
        {"TOOLITEM", false},
    };
    for (const auto &c : cases) {
        std::string text = std::string(c.line) + "\nMENU\n";
        CBF_SetScanPosition(text.c_str());
        EXPECT_EQ(MENU_CheckLine(), c.ok) << c.line;
    }
}

TEST_F(MenuCompile, MenuFilesAreReadThroughTheDescriptionReader) {
    // Per process: the same test may run at the same time in another process (the shuffled run, another
    // checkout).
    const std::string path =
        ::testing::TempDir() + "qvx-menu-compile-test-" + std::to_string(::getpid()) + ".men";
    std::FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("MENU\n(\n  MENUITEM \"a\" \"b\"\n)\n", f);
    std::fclose(f);
    auto parser = [](const char *name) { MENU_Compile(name, false, nullptr); };
    EXPECT_EQ(KEL_ProcessDescriptionFile(2, 0, path.c_str(), 15, parser, nullptr, nullptr, -1),
              KEL_DESC_TEXT);
    ASSERT_TRUE(g_haveInstalled);
    EXPECT_EQ(Dump(g_installed.first), "1\"\"(2\"a\"=\"b\")");
    EXPECT_STREQ(g_installed.sourceName, path.c_str());

    f = std::fopen(path.c_str(), "w");
    std::fputs("MENU\n(\n  MENUITEM \"a\" \"b\"\n", f);
    std::fclose(f);
    MENU_FreeCompiled(g_installed.first);
    g_haveInstalled = false;
    EXPECT_EQ(KEL_ProcessDescriptionFile(2, 0, path.c_str(), 15, parser, nullptr, nullptr, -1),
              KEL_DESC_ERRORS);
    EXPECT_FALSE(g_haveInstalled);
    std::remove(path.c_str());
}

} // namespace
