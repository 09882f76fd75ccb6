// Script breakpoints: resolution against a script's lines, the checks before a line, the global
// switches and the stored form of the list.
#include "script/pbreak.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/stack.h"
#include "script/tests/kel_fixture.h"

namespace {
using ::testing::ElementsAre;

// Lines of the script under test (1-based numbers in the comments).
const char *const kScript = "PRINT \"a\"\n"       // 1
                            "; comment\n"         // 2
                            "\n"                  // 3
                            "PRINT \"b\" \\\n"    // 4
                            "  \"c\"\n"           // 5
                            "SUBROUTINE sub\n"    // 6
                            "(\n"                 // 7
                            "  PRINT \"in\"\n"    // 8
                            ")\n"                 // 9
                            "PRINT \"d\"\n"       // 10
                            "; trailing comment"; // 11

class Pbreak : public KelStack {
protected:
    // Loads the script as a file (stopped) and returns its frame.
    KelStackFrame *Load(const std::string &text = kScript, const std::string &name = "t.kph") {
        file_ = Write(name, text);
        KEL_LoadScriptFile("DO", file_.c_str(), "", true, nullptr, false, 0);
        KEL_StopScript();
        return KEL_GetCurrentFrame();
    }
    KelBreakpoint *Add(std::uint32_t flags, std::int32_t line, const std::string &file = "") {
        return KEL_AddBreakpoint(KEL_GetCurrentFrame(), flags, line, file.c_str());
    }
    // The 1-based line the record stops at, 0 without resolution, -1 when unreachable.
    static int StopsAt(const KelBreakpoint *record) {
        if (record->flags & KEL_BP_UNREACHABLE)
            return -1;
        return record->resolved ? KEL_LineNumber(KEL_GetCurrentFrame(), record->resolved) : 0;
    }
    static void StoreLine(const char *line, void *context) {
        static_cast<std::vector<std::string> *>(context)->emplace_back(line);
    }
    static std::vector<std::string> Stored() {
        std::vector<std::string> lines;
        KEL_StoreBreakpoints(StoreLine, &lines);
        return lines;
    }
    std::string file_;
};

TEST_F(Pbreak, ResolutionFindsTheStatementThatRuns) {
    Load();
    struct Case {
        std::uint32_t flags;
        std::int32_t line;
        bool ownFile;
        int stopsAt;
    } cases[] = {
        {0x301, 1, true, 1},
        {0x301, 2, true, 4},                        // comment: the next statement
        {0x301, 5, true, 4},                        // second part of a continued line
        {0x301, 6, true, 7},                        // SUBROUTINE: its body's "("
        {0x301 | KEL_BP_SCRIPT_ENTRY, 6, true, 10}, // ScriptEntry skips the definition
        {0x301 | KEL_BP_SCRIPT_ENTRY, 3, true, 4},  // ... but stops at statements before it
        {0x301, 11, true, -1},                      // nothing runs after it
        {0x301, 500, true, -1},                     // beyond the script
        {0x800101, 500, false, 0},                  // AnyFile beyond the script: no line here
        {0x800101, 2, false, 4},                    // AnyFile in this script
        {0x201, 0, true, 1},                        // a file alone: its first statement
    };
    for (const auto &c : cases) {
        KEL_ResetBreakpoints();
        KelBreakpoint *record = Add(c.flags, c.line, c.ownFile ? file_ : "");
        ASSERT_NE(record, nullptr) << c.line;
        EXPECT_EQ(StopsAt(record), c.stopsAt) << "line " << c.line << " flags " << std::hex << c.flags;
        EXPECT_EQ(record->lineAsSet, c.line);
    }
    // Another script's breakpoint is neither resolved nor unreachable here.
    KEL_ResetBreakpoints();
    KelBreakpoint *other = Add(0x301, 500, (dir_ / "other.kph").string());
    EXPECT_EQ(StopsAt(other), 0);
}

TEST_F(Pbreak, EndingTheScriptDropsResolutionsAndANewTopResolvesAgain) {
    KelStackFrame *frame = Load();
    KelBreakpoint *record = Add(0x800101, 2);
    EXPECT_EQ(record->resolved, &frame->firstLine[3]);
    KEL_EndScript("");
    EXPECT_EQ(record->resolved, nullptr); // nothing may point into the freed script
    Load("PRINT 1\nPRINT 2\n", "u.kph");
    EXPECT_EQ(StopsAt(record), 2);
}

TEST_F(Pbreak, ChecksStopCountSpotPassOnceAndDropTemporaries) {
    KelStackFrame *frame = Load();
    frame->currentLine = &frame->firstLine[0];
    KelBreakpoint *stop = Add(0x301, 1, file_);
    KelBreakpoint *count = Add(0x301 | KEL_BP_COUNT, 1, file_);
    KelBreakpoint *spot = Add(0x301 | KEL_BP_SPOT, 1, file_);
    Add(0x301 | KEL_BP_TEMPORARY, 4, file_);
    const std::int32_t temporaryId = KEL_BreakpointAt(4)->id;
    ASSERT_TRUE(stop && count && spot);
    EXPECT_TRUE(KEL_CheckBreakpoint(frame));
    EXPECT_EQ(count->hitCount, 1);
    EXPECT_EQ(KEL_FindBreakpointById(temporaryId), nullptr); // a stop removes temporaries

    KEL_PassBreakpointsOnce(frame);
    EXPECT_EQ(count->flags & KEL_BP_PASS_ONCE, 0u); // counting is not passed over
    EXPECT_FALSE(KEL_CheckBreakpoint(frame));       // continuing executes the line
    EXPECT_EQ(count->hitCount, 2);
    EXPECT_TRUE(KEL_CheckBreakpoint(frame)); // the next pass stops again

    stop->flags |= KEL_BP_DISABLED;
    EXPECT_FALSE(KEL_CheckBreakpoint(frame)); // Count and Spot never stop
    EXPECT_EQ(count->hitCount, 4);
    frame->pbreakOff = 1;
    stop->flags &= ~KEL_BP_DISABLED;
    EXPECT_FALSE(KEL_CheckBreakpoint(frame));
    EXPECT_EQ(count->hitCount, 4);
}

TEST_F(Pbreak, DuplicatesAreRefusedWithAWarning) {
    Load();
    ASSERT_NE(Add(0x301, 4, file_), nullptr);
    EXPECT_EQ(Add(0x301, 5, file_), nullptr); // resolves to the same line
    EXPECT_STREQ(WIN_MessageState().text, "!!Same kelphorn breakpoint for line 4. not added twice!");
    EXPECT_NE(Add(0x301 | KEL_BP_COUNT, 4, file_), nullptr); // another kind on the same line
    EXPECT_EQ(KEL_BreakpointCount(), 3);
}

TEST_F(Pbreak, TheTemporarySlotIsFilledAndEmptiedInPlace) {
    KelBreakpoint *slot = Add(0x900101, 7);
    ASSERT_EQ(slot, KEL_BreakpointAt(0));
    EXPECT_EQ(slot->id, 1);
    EXPECT_EQ(KEL_BreakpointCount(), 1);
    Add(0x100000, 0);
    EXPECT_EQ(KEL_BreakpointAt(0)->flags, 0u);
    EXPECT_EQ(KEL_BreakpointAt(0)->id, 0);
}

TEST_F(Pbreak, DeleteAndEnableSelectByLineAndFile) {
    const std::string a = (dir_ / "a.kph").string(), b = (dir_ / "b.kph").string();
    Add(0x301, 3, a);
    Add(0x301, 3, b);
    Add(0x201, 0, a);
    Add(0x800101, 3);
    KEL_EnableBreakpoints(false, 0x301, 3, a.c_str());
    std::vector<bool> disabled;
    for (int i = 1; i < KEL_BreakpointCount(); ++i)
        disabled.push_back((KEL_BreakpointAt(i)->flags & KEL_BP_DISABLED) != 0);
    EXPECT_THAT(disabled, ElementsAre(true, false, false, true)); // the AnyFile record has no file
    KEL_DeleteBreakpoints(0x301, 3, b.c_str());                   // line 3 of b.kph, and line 3 of any file
    EXPECT_EQ(KEL_BreakpointCount(), 3);
    KEL_DeleteBreakpoints(0x201, 0, a.c_str()); // every breakpoint of a.kph
    EXPECT_EQ(KEL_BreakpointCount(), 1);
}

TEST_F(Pbreak, SwitchZeroTurnsEverythingOffAndTheSwitchesReport) {
    struct Case {
        int which, value;
        const char *text;
    } cases[] = {
        {0, 1, "!!All KELPHORN breakpoints are globally DISABLED"},
        {0, 0, "!!All KELPHORN breakpoints are globally ENABLED"},
        {1, 1, "!!KELPHORN breakpoints in embedded programs are ENABLED"},
        {2, 0, "!!KELPHORN breakpoints in encrpyted programs are DISABLED"},
        {3, 1, "!!KELPHORN breakpoints in awareness containers are ENABLED"},
        {-1, 1, "!!All KELPHORN breakpoint flags are set  ON"},
    };
    for (const auto &c : cases) {
        KEL_SetBreakpointLock(c.which, c.value);
        EXPECT_STREQ(WIN_MessageState().text, c.text);
    }
    EXPECT_EQ(KEL_GetBreakpointLock(2), 1);
    EXPECT_EQ(KEL_GetBreakpointLock(7), 0);
    EXPECT_EQ(Add(0x800101, 3), nullptr); // switch 0 is on
    KEL_SetBreakpointLock(0, 0);
    KelStackFrame *frame = Load();
    KelBreakpoint *record = Add(0x301, 1, file_);
    frame->currentLine = &frame->firstLine[0];
    KEL_SetBreakpointLock(0, 1);
    EXPECT_FALSE(KEL_CheckBreakpoint(frame));
    EXPECT_EQ(record->resolved, nullptr);
    KEL_SetBreakpointLock(0, 0); // resolved again for the script on top
    EXPECT_TRUE(KEL_CheckBreakpoint(frame));
}

TEST_F(Pbreak, StoredFormWritesSetCommandsWithoutTemporaries) {
    EXPECT_THAT(Stored(), ElementsAre("// KELPHORN Breakpoints", "PBREAK.RESet", ""));
    const std::string blank = (dir_ / "my script.kph").string();
    Add(0x301 | KEL_BP_COUNT | KEL_BP_DISABLED, 12, blank);
    Add(0x800101, 7);
    Add(0x301 | KEL_BP_TEMPORARY, 3, blank);
    Add(0x201, 0, "/x/y.kph");
    Add(0x301, 5, "(embedded)");
    EXPECT_THAT(Stored(), ElementsAre("// KELPHORN Breakpoints", "PBREAK.RESet",
                                      "PBREAK.OFF  ; disable breakpoints in this scriptfile while loading",
                                      "PBREAK.Set 12. \"" + blank + "\" /Count /DISabled",
                                      "PBREAK.Set 7.,,/AnyFile", "PBREAK.Set ,/x/y.kph", "PBREAK.Set 5.,,",
                                      "PBREAK.ON   ; enable breakpoints again", ""));
    char buffer[1200];
    EXPECT_GT(KEL_FormatBreakpointSet(buffer, 0x100, KEL_BreakpointAt(2)), 0);
    EXPECT_STREQ(buffer, "PBREAK.Set 7.,,/AnyFile /DIALOG");
    EXPECT_EQ(KEL_FormatBreakpointSet(buffer, 0, KEL_BreakpointAt(3)), 0); // temporary
}

TEST_F(Pbreak, EditDialogCommandLines) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t flags;
        const char *line, *file, *count;
        const char *expected;
    } cases[] = {
        {1, 0x301, "7.", "/s/a b.kph", "", "PBREAK.S 7. \"/s/a b.kph\""},
        {0x101, 0x800101 | KEL_BP_DISABLED, "7.", "", "", "PBREAK.S 7.,, /AF /DIS /DIALOG"},
        {1, 0x2000301, "7.", "/s/a.kph", "", "PBREAK.S , /s/a.kph /SE"},
        {0, 0x20301, "7.", "/s/a.kph", "", "PBREAK.EDIT 3. 7. 0. /s/a.kph /C"},
        {0, 0x20301, "7.", "/s/a.kph", "5.", "PBREAK.EDIT 3. 7. 5. /s/a.kph /C"},
        {0x100, 0x201, "", "/s/a.kph", "", "PBREAK.EDIT 3.,,,/s/a.kph /DIALOG"},
        {0, 0x800101, "", "", "", "PBREAK.EDIT 3.,,, /AF"},
        {2, 0x301, "7.", "", "", ""},
    };
    for (const auto &c : cases) {
        char buffer[1200];
        KEL_FormatBreakpointCommand(buffer, c.mode, 3, c.flags, c.line, c.file, c.count);
        EXPECT_STREQ(buffer, c.expected);
    }
}

} // namespace
