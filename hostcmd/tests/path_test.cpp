// The search path: the PATH commands' edits of the list, its limits, the functions that read it
// and the opens that look for a file in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "hostcmd/path.h"
#include "script/services.h"
#include "script/stack.h"
#include "testing/fixture.h"
#include "win/message.h"

namespace {

class PathTest : public QvxTest {
protected:
    // The entries with the test directory's name taken off.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        const std::string base = Dir("");
        for (int n = 0; n < PATH_Count(); ++n) {
            std::string e = PATH_Entry(n);
            if (e.compare(0, base.size(), base) == 0)
                e.erase(0, base.size());
            if (!e.empty() && e.back() == '/')
                e.pop_back();
            out.push_back(e);
        }
        return out;
    }
    std::string Dir(const std::string &name) const { return TempDir().string() + "/" + name; }
    static std::string Run(const std::string &line) { return QVX_RunCommand(line).error; }
};

TEST_F(PathTest, CommandsEditTheListInOrder) {
    const std::string a = Dir("a"), b = Dir("b"), c = Dir("c"), d = Dir("d");
    struct Step {
        std::string line;
        std::vector<std::string> expected;
    } const steps[] = {
        {"PATH " + a + " " + b + " " + c, {"a", "b", "c"}},
        {"PATH + " + d, {"a", "b", "c", "d"}},
        {"PATH - " + b, {"a", "c", "d"}},
        {"PATH.Set " + a, {"c", "d", "a"}},
        {"PATH.Set \"" + b + "\" " + c, {"d", "a", "b", "c"}},
        {"PATH.Delete " + d + " " + Dir("never"), {"a", "b", "c"}},
        {"PATH.UP " + c, {"c", "a", "b"}},
        {"PATH.UP " + d, {"d", "c", "a", "b"}},
        {"PATH.DOWN " + d, {"c", "a", "b", "d"}},
        {"PATH.DOWN " + Dir("e"), {"c", "a", "b", "d", "e"}},
        {"PATH " + b + " " + b, {"b"}},
        {"PATH", {}},
        {"PATH.Set " + a, {"a"}},
        {"PATH.RESet", {}},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(Run(s.line), "") << s.line;
        EXPECT_EQ(Entries(), s.expected) << s.line;
    }
}

TEST_F(PathTest, PathShowsTheListBeforeAndAfter) {
    ASSERT_EQ(Run("PATH.Set /one /two"), "");
    ASSERT_EQ(Run("PATH + /three"), "");
    EXPECT_STREQ(WIN_MessageState().text, "/one /two /three ");
}

TEST_F(PathTest, LoneSignsAreRefusedWhereNoSignBelongs) {
    ASSERT_EQ(Run("PATH.Set /kept"), "");
    for (const char *line : {"PATH.Set + /x", "PATH.Delete - /kept", "PATH.Set -"})
        EXPECT_EQ(Run(line), "##com_path_direxpected") << line;
    EXPECT_EQ(PATH_Count(), 1);
}

TEST_F(PathTest, LimitsKeepTheEntriesAddedBefore) {
    for (int i = 0; i < 29; ++i)
        PATH_Add(Dir(std::to_string(i)).c_str(), false);
    EXPECT_EQ(Run("PATH.Set " + Dir("29") + " " + Dir("30") + " " + Dir("31")), "#com_toomanyspath");
    EXPECT_EQ(PATH_Count(), 30) << "the 30th entry stays";
    EXPECT_EQ(Run("PATH.UP " + Dir("31")), "#com_toomanyspath");
    EXPECT_EQ(Run("PATH.UP " + Dir("5")), "") << "moving an entry needs no more room";
    EXPECT_EQ(Entries().front(), "5");

    // Eight names of 500 characters fill most of the 4,200 bytes; a ninth does not fit.
    ASSERT_EQ(Run("PATH.RESet"), "");
    const auto longName = [](char c) {
        std::string name;
        for (int i = 0; i < 5; ++i)
            name += "/" + std::string(99, c);
        return name;
    };
    for (char c : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})
        ASSERT_EQ(Run("PATH.Set " + longName(c)), "") << c;
    EXPECT_EQ(Run("PATH.Set " + longName('i')), "#com_tmspath");
    EXPECT_EQ(Run("PATH.UP " + longName('i')), "#com_tmspath");
    EXPECT_EQ(PATH_Count(), 8);
    EXPECT_EQ(Run("PATH.Set /short"), "") << "a short name still fits";
}

TEST_F(PathTest, FunctionsReadTheList) {
    ASSERT_EQ(Run("PATH /p0 /p1"), "");
    struct Case {
        const char *expression;
        const char *printed;
    } const cases[] = {
        {"PATH.NUMBER()", "2"},
        {"PATH.PATH(0)", "/p0"},
        {"PATH.PATH(1)", "/p1"},
        {"PATH.PATH(2)", ""},
        {"PATH.PATH(31.)", ""},
        {"PATH.PATH(-1)", ""},
        {"PATH.PATH(0x7fffffffffffffff)", ""},
    };
    for (const Case &c : cases) {
        const QvxCommandResult r = QVX_RunCommand(std::string("PRINT %Decimal ") + c.expression);
        ASSERT_EQ(r.error, "") << c.expression;
        ASSERT_EQ(r.lines.size(), 1u) << c.expression;
        EXPECT_EQ(r.lines[0], c.printed) << c.expression;
    }
}

TEST_F(PathTest, OpensFindANameInTheSearchDirectories) {
    std::filesystem::create_directories(TempDir() / "first");
    std::filesystem::create_directories(TempDir() / "second");
    WriteFile("second/found.kph", "PRINT \"second\"\n");
    WriteFile("found2.kph", "here\n");
    PATH_Add(Dir("first").c_str(), false);
    PATH_Add(Dir("second").c_str(), false);

    struct Case {
        std::string name;
        std::string opened; // "" : not found
    } const cases[] = {
        {Dir("no/such/dir/found.kph"), Dir("second/found.kph")},
        {"found.kph", Dir("second/found.kph")},
        {Dir("found2.kph"), Dir("found2.kph")},
        {Dir("no/such/dir/missing.kph"), ""},
    };
    for (const Case &c : cases) {
        for (const bool text : {false, true}) {
            char name[FILE_PATH_BUFFER];
            std::snprintf(name, sizeof name, "%s", c.name.c_str());
            FileObject *f = text ? PATH_OpenTextFile(name, FILE_OPEN_READ | FILE_MASK_NONE, FILE_ENC_DETECT)
                                 : PATH_OpenFile(name, FILE_OPEN_READ | FILE_MASK_NONE);
            if (c.opened.empty()) {
                EXPECT_EQ(f, nullptr) << c.name;
                EXPECT_STREQ(name, c.name.c_str()) << "the name as given stays";
                EXPECT_NE(FILE_GetLastError().identifier, nullptr);
                continue;
            }
            ASSERT_NE(f, nullptr) << c.name;
            EXPECT_TRUE(std::filesystem::equivalent(name, c.opened)) << name;
            FILE_Close(f);
        }
    }
    PATH_Clear();
    char name[FILE_PATH_BUFFER];
    std::snprintf(name, sizeof name, "%s", Dir("no/such/dir/found.kph").c_str());
    EXPECT_EQ(PATH_OpenFile(name, FILE_OPEN_READ | FILE_MASK_NONE), nullptr)
        << "an empty list searches nothing";
}

TEST_F(PathTest, DoFindsAScriptThroughTheSearchPath) {
    std::filesystem::create_directories(TempDir() / "scripts");
    WriteFile("scripts/hello.kph", "PRINT \"found by the search path\"\nENDDO\n");
    const std::string line = "DO " + Dir("elsewhere/hello.kph");
    EXPECT_EQ(Run(line), "#FILE_ERRNFD") << "not in the path yet";
    PATH_Add(Dir("scripts").c_str(), false);
    EXPECT_EQ(QVX_RunCommand(line).status, 1);
    for (int i = 0; i < 200 && KEL_IsRunning(); ++i) {
        try {
            KEL_Step();
        } catch (const HostErrorUnwind &) {
        }
    }
    EXPECT_TRUE(QVX_AreaHas("found by the search path"));
}

} // namespace

namespace {

TEST_F(PathTest, StoredSectionResetsAndSetsEachDirectory) {
    const std::string file = Dir("p.kph");
    ASSERT_EQ(Run("PATH /tmp \"" + Dir("two  blanks") + "\""), "");
    PATH_Add(Dir("a\"q").c_str(), false);
    ASSERT_EQ(PATH_Count(), 3);
    ASSERT_EQ(Run("STOre " + file + " PATH /NoDate"), "");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The directory scanner reads no doubled quote back: such a name is left out, never changed.
    const std::string expected = "PATH.RESet\nPATH.Set \"/tmp\"\nPATH.Set \"" + Dir("two  blanks") + "\"\n\n";
    EXPECT_NE(text.str().find(expected), std::string::npos) << text.str();
}

} // namespace
