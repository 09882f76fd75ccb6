// The PBREAK commands: the flags, line and file each form hands to the breakpoint list, the
// errors, and the stored form read back in.
#include "script/commands/pbreakcmds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "script/commands/tests/mac_fixture.h"
#include "script/pbreak.h"
#include "win/message.h"

namespace {
using ::testing::ElementsAre;

class PbreakCmd : public MacFixture {
protected:
    // Runs a typed line; "" on success, else the error id.
    static std::string Typed(const std::string &line) {
        return CBF_ExecuteCommandLine(line.c_str()) ? "" : ErrorShown();
    }
    static KelBreakpoint *Last() { return KEL_BreakpointAt(KEL_BreakpointCount() - 1); }
    static void StoreLine(const char *line, void *context) {
        static_cast<std::vector<std::string> *>(context)->emplace_back(line);
    }
};

TEST_F(PbreakCmd, TypedFormsHandTheirFlagsToTheList) {
    const std::string file = Write("s.kph", "PRINT 1\n");
    struct Case {
        std::string line;
        std::uint32_t flags;
        std::int32_t lineAsSet;
        std::string file;
    } cases[] = {
        {"PBREAK.Set 12.", 0x800101, 12, ""},
        {"PBREAK.S 12. \"" + file + "\" /Count /DISabled", 0x1020301, 12, file},
        {"PBREAK.Set \"" + file + "\"", 0x201, 0, file},
        {"PBREAK.Set /AnyFile", 0x800101, 1, ""},
        {"PBREAK.Set 7.,,/AnyFile", 0x800101, 7, ""},
        {"PBREAK.Set ," + file + " /TEMPORARY", 0x200201, 0, file},
        {"PBREAK.Set 3. " + file + " /ScriptEntry", 0x2000301, 3, file},
        {"PBREAK.Set 5. " + file + " /TMP /DIS", 0x1200301, 5, file},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Typed("PBREAK.RESet"), "");
        ASSERT_EQ(Typed(c.line), "") << c.line;
        ASSERT_EQ(KEL_BreakpointCount(), 2) << c.line;
        EXPECT_EQ(Last()->flags, c.flags) << c.line;
        EXPECT_EQ(Last()->lineAsSet, c.lineAsSet) << c.line;
        EXPECT_EQ(std::string(Last()->file), c.file) << c.line;
    }
    // PBREAK.at fills the temporary slot.
    ASSERT_EQ(Typed("PBREAK.at 5."), "");
    EXPECT_EQ(KEL_BreakpointAt(0)->flags, 0x900101u);
    EXPECT_EQ(KEL_BreakpointAt(0)->lineAsSet, 5);
    ASSERT_EQ(Typed("PBREAK"), "");
    EXPECT_EQ(KEL_BreakpointAt(0)->flags, 0u);
}

TEST_F(PbreakCmd, Errors) {
    struct Case {
        const char *line;
        const char *id;
    } cases[] = {
        {"PBREAK.Set 0.", "##cbf_valtoosmall"},   {"PBREAK.Set 2147483648.", "##cbf_valtoolarge"},
        {"PBREAK.Set /Count", "##cbf_lockcomm"}, // options beyond AnyFile and ScriptEntry need a position
        {"PBREAK.EDIT", "##cbf_morearg"},         {"PBREAK.EDIT 1.", "##cbf_morearg"}, // nothing to change
        {"PBREAK.OFF", "##cbf_lockcomm"}, // locked while no script runs
        {"PBREAK.List extra", "##cbf_nomorearg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Typed(c.line), c.id) << c.line;
}

TEST_F(PbreakCmd, InAScriptTheScriptsFileIsTakenAndTheScriptStopsThere) {
    const std::string text = "PBREAK.Set 4.\n"      // 1
                             "&n=0.\n"              // 2
                             "RePeaT 3.\n"          // 3
                             "  &n=&n+1.\n"         // 4
                             "PRINT \"done &n\"\n"; // 5
    EXPECT_EQ(Run(text), "");
    ASSERT_EQ(KEL_BreakpointCount(), 2);
    EXPECT_EQ(Last()->flags, 0x301u);
    EXPECT_EQ(std::string(Last()->file), (dir_ / "t.kph").string());
    for (int pass = 1; pass <= 3; ++pass) {
        EXPECT_FALSE(KEL_IsRunning());
        EXPECT_EQ(KEL_GetBreakpointHit(), 1);
        EXPECT_EQ(Value("&n"), std::to_string(pass - 1) + ".");
        ASSERT_EQ(Typed("CONTinue"), "");
        EXPECT_EQ(Step(), "");
    }
    EXPECT_EQ(Area().back(), "done 3.");
    EXPECT_EQ(StackDepth(), 0);
}

TEST_F(PbreakCmd, ABreakpointOnTheFirstLineStopsAScriptAsItStarts) {
    const std::string file = Write("f.kph", "; first\nPRINT \"first\"\nPRINT \"second\"\n");
    ASSERT_EQ(Typed("PBREAK.Set 1. \"" + file + "\""), "");
    ASSERT_EQ(Typed("DO \"" + file + "\""), "");
    EXPECT_EQ(Step(), "");
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_TRUE(Area().empty() || Area().back() != "first");
    ASSERT_EQ(Typed("CONTinue"), "");
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Area().back(), "second");
}

TEST_F(PbreakCmd, CountAndSpotBreakpointsNeverStop) {
    const std::string file = Write("c.kph", "&n=0.\nRePeaT 4.\n  &n=&n+1.\nPRINT \"n=&n\"\n");
    ASSERT_EQ(Typed("PBREAK.Set 3. \"" + file + "\" /Count"), "");
    ASSERT_EQ(Typed("DO \"" + file + "\""), "");
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Area().back(), "n=4.");
    EXPECT_EQ(Last()->hitCount, 4);
    // The counter can be set again through EDIT.
    ASSERT_EQ(Typed("PBREAK.EDIT 1. 3. 10. \"" + file + "\""), "");
    EXPECT_EQ(Last()->hitCount, 10);
    EXPECT_EQ(Last()->flags & KEL_BP_COUNT, KEL_BP_COUNT);
}

TEST_F(PbreakCmd, OffSwitchesTheWholeScriptLevelAndDeleteWithoutArgumentsEmptiesTheList) {
    const std::string text = "GOSUB sub\n"       // 1
                             "PRINT \"after\"\n" // 2
                             "ENDDO\n"           // 3
                             "sub:\n"            // 4
                             "  PBREAK.OFF\n"    // 5
                             "  RETURN\n";       // 6
    ASSERT_EQ(Typed("PBREAK.Set 2. \"" + (dir_ / "t.kph").string() + "\""), "");
    EXPECT_EQ(Run(text), "");
    // The OFF in the subroutine reached the script frame below it: no stop at line 2.
    EXPECT_EQ(Area().back(), "after");
    EXPECT_EQ(StackDepth(), 0);
    ASSERT_EQ(Typed("PBREAK.Set 9."), "");
    ASSERT_EQ(Typed("PBREAK.Delete"), "");
    EXPECT_EQ(KEL_BreakpointCount(), 1);
}

TEST_F(PbreakCmd, SetupSwitchesToggleAndReport) {
    ASSERT_EQ(Typed("PBREAK.SETUP.AllBpOff"), "");
    EXPECT_EQ(KEL_GetBreakpointLock(0), 1);
    EXPECT_STREQ(WIN_MessageState().text, "PBREAK Setup flag AllBpOff is ON");
    ASSERT_EQ(Typed("PBREAK.Set 3."), "");
    EXPECT_EQ(KEL_BreakpointCount(), 1); // all off: nothing is added
    ASSERT_EQ(Typed("PBREAK.SETUP.EMBedded ON"), "");
    EXPECT_EQ(KEL_GetBreakpointLock(1), 1);
    ASSERT_EQ(Typed("PBREAK.SETUP.INIt"), "");
    EXPECT_EQ(KEL_GetBreakpointLock(0), 0);
    EXPECT_EQ(KEL_GetBreakpointLock(1), 0);
}

TEST_F(PbreakCmd, TheStoredFormReadsBackAsTheSameList) {
    const std::string blank = Write("my script.kph", "PRINT 1\n");
    const std::string plain = Write("p.kph", "PRINT 1\n");
    for (const std::string &line :
         {"PBREAK.Set 12. \"" + blank + "\" /Count /DISabled", std::string("PBREAK.Set 7. /AnyFile"),
          "PBREAK.Set \"" + plain + "\"", "PBREAK.Set 4. \"" + plain + "\" /TEMPORARY"})
        ASSERT_EQ(Typed(line), "") << line;
    std::vector<std::string> stored;
    KEL_StoreBreakpoints(StoreLine, &stored);
    std::ofstream out(dir_ / "stored.kph");
    for (const std::string &line : stored)
        out << line << "\n";
    out.close();
    ASSERT_EQ(Typed("PBREAK.RESet"), "");
    ASSERT_EQ(Typed("DO \"" + (dir_ / "stored.kph").string() + "\""), "");
    EXPECT_EQ(Step(), "");
    ASSERT_EQ(KEL_BreakpointCount(), 4); // the temporary one is not stored
    std::vector<std::string> again;
    KEL_StoreBreakpoints(StoreLine, &again);
    EXPECT_EQ(again, stored);
    EXPECT_EQ(KEL_BreakpointAt(1)->flags, 0x1020301u);
    EXPECT_EQ(KEL_BreakpointAt(2)->flags, 0x800101u);
}

} // namespace
