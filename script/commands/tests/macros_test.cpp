// Macros: names, expansion, scopes, the declaring commands and their limits.
#include "script/commands/macros.h"

#include <gtest/gtest.h>

#include <string>

#include "script/commands/tests/mac_fixture.h"

namespace {

using Macros = MacFixture;

std::string ErrorOf(void (*f)(const char *), const std::string &argument) {
    try {
        f(argument.c_str());
    } catch (const HostErrorUnwind &e) {
        return e.Id();
    }
    return "";
}

TEST_F(Macros, NameRules) {
    struct Case {
        std::string name;
        const char *id;
    } cases[] = {
        {"a", ""},
        {"_x9", ""},
        {"@Z", ""},
        {std::string(125, 'n'), ""},
        {std::string(126, 'n'), "##kel_invmacro"},
        {"", "##kel_invmacro"},
        {"a-b", "##kel_invmacro"},
        {"1a", "##kel_invmacro2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf(KEL_CheckMacroName, c.name), c.id) << c.name;
}

TEST_F(Macros, ExpansionOfReferences) {
    KEL_SetMacroText("&a", "A");
    KEL_SetMacroText("&q", "say \"hi\"");
    KEL_SetMacroText("&p", "&q2");
    KEL_SetMacroText("&q2", "5.");
    KEL_SetMacroText("&self", "&self");
    struct Case {
        const char *line;
        const char *expanded;
        int result;
    } cases[] = {
        {"PRINT &a &a", "PRINT A A", 1},
        {"PRINT \"x&q\" &q", "PRINT \"xsay \"\"hi\"\"\" say \"hi\"", 1},
        {"PRINT '&'a &(a)b", "PRINT '&'a Ab", 1},
        {"PRINT &(a b &( &none", "PRINT &(a b &( &none", 1},
        {"PRINT no references", "PRINT no references", 0},
        {"&a=&a", "&a=A", 1},
        {"&&r=&p", "&&r=5.", 1},
        {"&&r=&self", "&&r=&self", 1}, // ten passes, then the line stands
    };
    for (const auto &c : cases) {
        char text[KEL_LINE_BUFFER_SIZE];
        std::snprintf(text, sizeof text, "%s", c.line);
        EXPECT_EQ(KEL_ExpandMacros(text, sizeof text, 1000000), c.result) << c.line;
        EXPECT_STREQ(text, c.expanded) << c.line;
    }
    char limited[64] = "&a &a &a";
    KEL_ExpandMacros(limited, sizeof limited, 2);
    EXPECT_STREQ(limited, "A A &a");
}

TEST_F(Macros, OverlongExpansionFailsAndAValueThatCannotFitStays) {
    KEL_SetMacroText("&big", std::string(3000, 'b').c_str());
    char text[KEL_LINE_BUFFER_SIZE];
    std::snprintf(text, sizeof text, "PRINT &big %s", std::string(1500, 't').c_str());
    try {
        KEL_ExpandMacros(text, sizeof text, 1000000);
        ADD_FAILURE() << "no error";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "#cbf_linetoolong");
    }
    char small[32] = "PRINT &big";
    KEL_ExpandMacros(small, sizeof small, 1000000);
    EXPECT_STREQ(small, "PRINT &big");

    // A script line that grows too long is not executed and stops the script; the next command runs.
    KEL_SetMacroText("&v", std::string(2500, 'v').c_str());
    EXPECT_EQ(Run("PRINT \"&(v)" + std::string(2000, 'w') + "\"\nPRINT \"not reached\"\n"),
              "#cbf_linetoolong");
    EXPECT_FALSE(KEL_IsRunning());
    KEL_EndAllScripts();
    EXPECT_EQ(CBF_ExecuteCommandLine("PRINT \"next\""), 1);
    EXPECT_EQ(Area().back(), "next");
}

TEST_F(Macros, PerCommandExpansionRules) {
    KEL_SetMacroText("&a", "A");
    KEL_SetMacroText("&ch", "#2");
    KEL_SetMacroText("&n", "3.");
    struct Case {
        const char *line;
        const char *expanded;
    } cases[] = {
        {"LOCAL &a", "LOCAL &a"},
        {"ENTRY &a %LINE &b", "ENTRY &a %LINE &b"},
        {"PARAMS &a", "PARAMS &a"},
        {"READ #1 &a &b", "READ #1 &a &b"},
        {"READ &ch &a", "READ #2 &a"},
        {"SPRINTF &a \"%s\" &a", "SPRINTF &a \"%s\" A"},
        {"RePeaT &n PRINT &a", "RePeaT 3. PRINT A"},
        {"RPT &n PRINT &a", "RPT 3. PRINT A"},
        {"PRINT &a", "PRINT A"},
    };
    for (const auto &c : cases) {
        char text[KEL_LINE_BUFFER_SIZE];
        std::snprintf(text, sizeof text, "%s", c.line);
        KEL_ExpandLine(text, sizeof text);
        EXPECT_STREQ(text, c.expanded) << c.line;
    }
}

TEST_F(Macros, AssignedValuesTakeTheTextFormOfTheirType) {
    struct Case {
        const char *expression;
        const char *value;
    } cases[] = {
        {"1.+2.", "3."}, {"0x10", "0x10"},       {"-1.", "-1."},     {"0y101", "0y101"},
        {"'a'", "'a'"},  {"\"s\"\"q\"", "s\"q"}, {"1==1", "TRUE()"}, {"1==0", "FALSE()"},
    };
    for (const auto &c : cases) {
        const std::string script = std::string("&v=") + c.expression + "\nSTOP\n";
        EXPECT_EQ(Run(script), "") << c.expression;
        EXPECT_EQ(Value("&v"), c.value) << c.expression;
        KEL_EndAllScripts();
    }
    // An empty expression leaves the macro unchanged.
    EXPECT_EQ(Run("&v=\"x\"\n&v=\nSTOP\n"), "");
    EXPECT_EQ(Value("&v"), "x");
}

TEST_F(Macros, LockExplicitAndImplicitPrivate) {
    Write("called.kph", "PRINT \"sees [&outer]\"\n&own=\"o\"\nPRINT \"own &own\"\nENDDO\n");
    EXPECT_EQ(Run("LOCAL &outer\n&outer=\"x\"\nPMACRO.LOCK\nDO \"" + (dir_ / "called.kph").string() +
                  "\"\nPMACRO.UNLOCK\nPRINT \"after [&own] [&outer]\"\n"),
              "");
    EXPECT_EQ(Area(), (std::vector<std::string>{"sees [&outer]", "own o", "after [&own] [x]"}));

    EXPECT_EQ(Run("PMACRO.EXPLICIT\n&undeclared=1.\n"), "##kel_macronotexist");
    KEL_EndAllScripts();
    EXPECT_EQ(Run("PMACRO.EXPLICIT\nLOCAL &a\nLOCAL &a\n"), "##kel_macroexist");
    KEL_EndAllScripts();
    EXPECT_EQ(Run("PMACRO.IMPLICITPRIVATE\n&p=1.\nSTOP\n"), "");
    ASSERT_NE(KEL_FindMacro("&p", 2), nullptr);
    EXPECT_EQ(KEL_FindMacro("&p", 2)->privateFlag, 1);
}

TEST_F(Macros, DeclarationInALoopBodyKeepsOneMacro) {
    EXPECT_EQ(Run("RePeaT 50.\n  LOCAL &x\nSTOP\n"), "");
    int count = 0;
    for (KelScopeEntry *e = KEL_GetCurrentFrame()->scopeChain; e; e = e->next)
        ++count;
    EXPECT_EQ(count, 1);
}

TEST_F(Macros, DeclarationErrorsPointAtTheBadName) {
    struct Case {
        const char *line;
        const char *id;
    } cases[] = {
        {"LOCAL &a b", "##kel_notmacro"},   {"PRIVATE &1", "##kel_invmacro2"},
        {"GLOBAL &a-b", "##kel_invmacro"},  {"ENTRY x", "##kel_notmacro"},
        {"ENTRY %LIN &a", "##cbf_invcomm"}, {"ENTRY %WORD &a", "##cbf_invcomm"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CBF_ExecuteCommandLine(c.line), 0) << c.line;
        EXPECT_EQ(ErrorShown(), c.id) << c.line;
    }
}

TEST_F(Macros, EntrySplitsWordsQuotesAndTheRestOfTheLine) {
    EXPECT_EQ(Run("ENTRY &a &b %LINE &rest\nSTOP\n"), "");
    KEL_EndAllScripts();
    const std::string file = Write("e.kph", "ENTRY &a &b %LINE &rest &none\nSTOP\n");
    CBF_ExecuteCommandLine(("DO \"" + file + "\" one \"two words\"   three four").c_str());
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Value("&a"), "one");
    EXPECT_EQ(Value("&b"), "\"two words\"");
    EXPECT_EQ(Value("&rest"), "three four");
    EXPECT_EQ(Value("&none"), "");
}

TEST_F(Macros, ParameterErrors) {
    const std::string sub = "GOSUB s %s\nENDDO\ns:\n  PARAMETERS &a\n  RETURN\n";
    struct Case {
        const char *args;
        const char *id;
    } cases[] = {
        {"\"x\" \"y\"", "!#Too many parameters; not enough macro names declared"},
        {"x", "!#Only string literals allowed here. (Character sequence must be enclosed in \"...\")"},
    };
    for (const auto &c : cases) {
        std::string text = sub;
        text.replace(text.find("%s"), 2, c.args);
        EXPECT_EQ(Run(text), c.id) << c.args;
        KEL_EndAllScripts();
    }
    EXPECT_EQ(Run("RETURNVALUES &missing\n"), "##kel_macronotexistlocal");
}

TEST_F(Macros, ResetEmptiesTheTopFrame) {
    EXPECT_EQ(CBF_ExecuteCommandLine("GLOBAL &g"), 1);
    ASSERT_NE(KEL_FindMacro("&g", 1), nullptr);
    EXPECT_EQ(CBF_ExecuteCommandLine("PMACRO.RESet"), 1);
    EXPECT_EQ(KEL_FindMacro("&g", 1), nullptr);
}

} // namespace
