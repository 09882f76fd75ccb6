// On-chip programming without a target: the error codes and the way they are shown, the
// hardware exclude ranges, the checks on what the on-chip callback could do, and the stop-side
// checks (DATA values, command texts) that need no running core.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emu/break/commit.h"
#include "emu/break/onchip.h"
#include "emu/break/stop.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "testing/fixture.h"
#include "win/message.h"

namespace {

constexpr std::uint32_t kDataClass = 0x21000000u;

ParAddress At(std::uint32_t offset) {
    return ParAddress{offset, kDataClass, 0};
}

class BreakOnchip : public QvxTest {
protected:
    static BreakpointRecord &Add(BreakpointList &list, std::uint32_t start, std::uint32_t end,
                                 std::uint32_t typeMask, std::uint32_t options, std::uint32_t actions,
                                 std::uint16_t state) {
        BreakpointRecord *r = BREAK_NewRecord(list, nullptr);
        r->start = At(start);
        r->end = At(end);
        r->rangeGiven = start != end;
        r->typeMask = typeMask;
        r->options = options;
        r->actions = actions;
        r->state = state;
        return *r;
    }
    static std::string Shown() { return WIN_MessageState().text; }
};

// Each code shows its own anchor; the codes without one share the generic anchor; -5 shows what
// the target reported; below -500 is a warning; -2000 is never shown.
TEST_F(BreakOnchip, ErrorCodesShowTheirAnchors) {
    const struct {
        int code;
        const char *anchor;
    } cases[] = {
        {-446, "#emu_norsoft"},      {-424, "#emu_nodsoft"},
        {-417, "#emu_nocsoft"},      {-413, "#emu_noonchip"},
        {-430, "#emu_toomonchip"},   {-431, "#emu_toomhard"},
        {-479, "#emu_onlyoneadvbp"}, {-999, "#emu_ctnocntfordetectbp"},
        {-4, "#emu_errtime"},        {-418, "#emu_nosonchip"},
        {-419, "#emu_nosonchip"},    {-477, "#emu_nosonchip"},
        {-1, "#emu_nosonchip"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(BREAK_ErrorAnchorOf(c.code), c.anchor);
    }
    EXPECT_EQ(BREAK_ErrorAnchorOf(-2000), nullptr);

    constexpr int kErrorShown = 16, kWarningShown = 24;
    BREAK_ReportError(-450, nullptr);
    EXPECT_EQ(Shown(), "#emu_needexcludebp");
    EXPECT_EQ(WIN_MessageState().state, kErrorShown);
    BREAK_ReportError(-600, nullptr);
    EXPECT_EQ(Shown(), "#emu_nosonchip");
    EXPECT_EQ(WIN_MessageState().state, kWarningShown);
    WIN_MessageState().text[0] = 0;
    BREAK_ReportError(-2000, nullptr);
    EXPECT_EQ(Shown(), "");
}

// Two excluded ranges of one kind leave three ranges that trigger; a range at the top of the
// address space leaves no gap behind it.
TEST_F(BreakOnchip, ExcludeBreakpointsBecomeTheirComplementRanges) {
    BreakpointList &list = BREAK_List();
    constexpr std::uint32_t kExcludeWrite = BREAK_OPT_EXCLUDE;
    Add(list, 0x1000, 0x1FFF, BREAK_TYPE_WRITE, kExcludeWrite, BREAK_ACT_STOP, BREAK_STATE_HARD);
    Add(list, 0x3000, 0x3FFF, BREAK_TYPE_WRITE, kExcludeWrite, BREAK_ACT_STOP, BREAK_STATE_HARD);
    Add(list, 0x8000, 0x8003, BREAK_TYPE_READ, 0, BREAK_ACT_STOP, BREAK_STATE_HARD);
    BREAK_BuildCommittedList(list);
    BreakpointList &exclude = BREAK_ExcludeList();
    ASSERT_EQ(BREAK_BuildExcludeList(list, exclude), 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writeRanges;
    bool plainReadKept = false;
    for (const BreakpointRecord *r : exclude.committed) {
        if (!r)
            break;
        if (r->typeMask == BREAK_TYPE_WRITE) {
            EXPECT_FALSE(r->options & BREAK_OPT_EXCLUDE);
            writeRanges.emplace_back(static_cast<std::uint32_t>(r->start.address),
                                     static_cast<std::uint32_t>(r->end.address));
        } else if (r->typeMask == BREAK_TYPE_READ && r->start.address == 0x8000) {
            plainReadKept = true;
        }
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0, 0xFFF}, {0x2000, 0x2FFF}, {0x4000, 0xFFFFFFFF}};
    EXPECT_EQ(writeRanges, expected);
    EXPECT_TRUE(plainReadKept);
}

TEST_F(BreakOnchip, TheEleventhExcludeGroupIsTooMany) {
    BreakpointList &list = BREAK_List();
    for (std::uint32_t i = 0; i < 11; ++i) {
        // A distinct (type, options, actions) group each.
        BreakpointRecord &r = Add(list, 0x1000 * (i + 1), 0x1000 * (i + 1) + 0xFF, BREAK_TYPE_WRITE,
                                  BREAK_OPT_EXCLUDE, BREAK_ACT_STOP | (1u << (10 + i)), BREAK_STATE_HARD);
        r.errorReference = 100 + i;
    }
    BREAK_BuildCommittedList(list);
    EXPECT_EQ(BREAK_BuildExcludeList(list, BREAK_ExcludeList()), -431);
    EXPECT_EQ(BREAK_LastError().code, -431);

    BREAK_Reset();
    for (std::uint32_t i = 0; i < 10; ++i) {
        Add(BREAK_List(), 0x1000 * (i + 1), 0x1000 * (i + 1) + 0xFF, BREAK_TYPE_WRITE, BREAK_OPT_EXCLUDE,
            BREAK_ACT_STOP | (1u << (10 + i)), BREAK_STATE_HARD);
    }
    BREAK_BuildCommittedList(BREAK_List());
    EXPECT_EQ(BREAK_BuildExcludeList(BREAK_List(), BREAK_ExcludeList()), 1);
}

// Host-evaluated data breakpoints share one set of checks: two with different conditions cannot
// both be placed.
TEST_F(BreakOnchip, TwoHostEvaluatedDataBreakpointsMustAgree) {
    BreakpointList &list = BREAK_List();
    BreakpointRecord &a =
        Add(list, 0x100, 0x100, BREAK_TYPE_WRITE, BREAK_OPT_CONDITION, BREAK_ACT_STOP, BREAK_STATE_ONCHIP);
    a.conditionIndex = 0;
    BreakpointRecord &b =
        Add(list, 0x200, 0x200, BREAK_TYPE_WRITE, BREAK_OPT_CONDITION, BREAK_ACT_STOP, BREAK_STATE_ONCHIP);
    b.conditionIndex = 0;
    b.errorReference = 7;
    BREAK_BuildCommittedList(list);
    EXPECT_EQ(BREAK_CheckAdvanced(list), 1);
    EXPECT_TRUE(BREAK_AdvancedSet().valid);
    b.conditionIndex = 1;
    EXPECT_EQ(BREAK_CheckAdvanced(list), -479);
    EXPECT_EQ(BREAK_LastError().errorReference, 7u);
    // A qualifier from the unit means the hardware identifies it: no longer the host's.
    b.hitQualifier = 1;
    EXPECT_EQ(BREAK_CheckAdvanced(list), 1);
}

// What the callback left undone fails the programming unless the user accepts inexact results.
TEST_F(BreakOnchip, ResultsTheUnitCouldNotMeetFailUnlessInexactIsAccepted) {
    BreakpointList &list = BREAK_List();
    BreakpointRecord &r =
        Add(list, 0x100, 0x100, BREAK_TYPE_WRITE, BREAK_OPT_DATA, BREAK_ACT_STOP, BREAK_STATE_ONCHIP);
    r.dataError = BREAK_DATA_ERROR_NO_ONCHIP;
    BREAK_BuildCommittedList(list);
    EXPECT_EQ(BREAK_CheckOnchipResults(list), -425);
    BREAK_InexactSettings().data = true;
    EXPECT_EQ(BREAK_CheckOnchipResults(list), 1);
    // A trace-only trigger with a requirement the unit cannot meet.
    BreakpointRecord &t =
        Add(list, 0x200, 0x200, BREAK_TYPE_READ, BREAK_OPT_TASK, BREAK_ACT_TRACE_ON, BREAK_STATE_ONCHIP);
    t.onchipFlags = BREAK_ONCHIP_NEEDS_TASK;
    BREAK_BuildCommittedList(list);
    EXPECT_EQ(BREAK_CheckOnchipResults(list), -420);
}

// Without an on-chip callback a start refuses on-chip breakpoints and remembers the failure.
TEST_F(BreakOnchip, GoWithoutOnchipSupportFailsOnlyWithOnchipRecords) {
    EXPECT_EQ(BREAK_ProgramOnchipForGo(8), 1);
    Add(BREAK_List(), 0x100, 0x100, BREAK_TYPE_PROGRAM, BREAK_OPT_ONCHIP, BREAK_ACT_STOP, BREAK_STATE_ONCHIP);
    BREAK_BuildCommittedList(BREAK_List());
    EXPECT_EQ(BREAK_ProgramOnchipForGo(8), -413);
    EXPECT_EQ(BREAK_LastCommitResult(), -413);
}

TEST_F(BreakOnchip, DataComparisonsMatchAsTheirFormSays) {
    BreakDataCompare masked{BREAK_DATA_IN_USE | 2u << BREAK_DATA_WIDTH_SHIFT, 0x1234, 0x00FF};
    EXPECT_TRUE(BREAK_MatchDataCompare(masked, 0x1299, 0, 2));
    EXPECT_TRUE(BREAK_MatchDataCompare(masked, 0xFFFF1200, 0, 2));
    EXPECT_FALSE(BREAK_MatchDataCompare(masked, 0x1334, 0, 2));
    masked.flags |= BREAK_DATA_NEGATED;
    EXPECT_FALSE(BREAK_MatchDataCompare(masked, 0x1299, 0, 2));
    EXPECT_TRUE(BREAK_MatchDataCompare(masked, 0x1334, 0, 2));
    // Signed range -16..16: 0xFFF0 is -16 as a 2-byte value, 0x8000 far below.
    const BreakDataCompare range{BREAK_DATA_IN_USE | BREAK_DATA_RANGE | BREAK_DATA_SIGNED,
                                 static_cast<std::uint64_t>(-16), 16};
    EXPECT_TRUE(BREAK_MatchDataCompare(range, 0xFFF0, 0, 2));
    EXPECT_FALSE(BREAK_MatchDataCompare(range, 0x8000, 0, 2));
    EXPECT_FALSE(BREAK_MatchDataCompare(range, 17, 0, 4));
}

// A command text runs line by line, skipping empty lines; a line longer than the line buffer is
// refused whole and ends the text there.
TEST_F(BreakOnchip, CommandTextRunsEachLineAndRefusesAnOverlongOne) {
    EXPECT_TRUE(BREAK_RunCommandText("PRINT \"one\"\n\n\nPRINT \"two\"\n"));
    EXPECT_TRUE(QVX_AreaHas("one"));
    EXPECT_TRUE(QVX_AreaHas("two"));

    const std::string longLine = "PRINT \"" + std::string(300, 'x') + "\"";
    const std::string text = "PRINT \"before\"\n" + longLine + "\nPRINT \"after\"";
    BreakCommandRecord record;
    ASSERT_LT(text.size(), sizeof record.text);
    std::strcpy(record.text, text.c_str());
    EXPECT_FALSE(BREAK_RunCommandText(record.text));
    EXPECT_TRUE(QVX_AreaHas("before"));
    EXPECT_FALSE(QVX_AreaHas(std::string(300, 'x')));
    EXPECT_FALSE(QVX_AreaHas("after"));
    EXPECT_EQ(Shown(), "##cbf_valtoolarge");

    // A line that fits exactly is run.
    const std::string fits = "PRINT \"" + std::string(BREAK_COMMAND_LINE_SIZE - 1 - 8, 'y') + "\"";
    ASSERT_EQ(fits.size(), BREAK_COMMAND_LINE_SIZE - 1);
    EXPECT_TRUE(BREAK_RunCommandText(fits.c_str()));
    EXPECT_TRUE(QVX_AreaHas(std::string(64, 'y')));

    // A failing line stops the text.
    EXPECT_FALSE(BREAK_RunCommandText("NoSuchCommand\nPRINT \"notrun\""));
    EXPECT_FALSE(QVX_AreaHas("notrun"));
}

// Stop identification from the lists alone.
class BreakStopIdentification : public BreakOnchip {
protected:
    static BreakpointRecord &User(std::uint32_t start, std::uint32_t end, std::uint32_t typeMask,
                                  std::uint32_t options, std::uint16_t state, std::uint32_t serial) {
        BreakpointRecord &r = Add(BREAK_List(), start, end, typeMask, options, BREAK_ACT_STOP, state);
        r.serialNumber = serial;
        return r;
    }
    // The programmed copy as the on-chip callback left it.
    static void Program() {
        BREAK_BuildCommittedList(BREAK_List());
        BREAK_CopyList(BREAK_List(), BREAK_ProgrammedList());
    }
};

TEST_F(BreakStopIdentification, SoftwareBreakpointCountsOnlyWithItsCodeInMemory) {
    BreakpointRecord &r = User(0x40, 0x40, BREAK_TYPE_PROGRAM, 0, BREAK_STATE_SOFT, 2);
    BREAK_BuildCommittedList(BREAK_List());
    EXPECT_FALSE(BREAK_FindProgramHit(At(0x40), At(0x40), 0, 0, 255, 0));
    EXPECT_EQ(BREAK_StopReason().hit, nullptr);
    r.state |= BREAK_STATE_IN_MEMORY;
    EXPECT_TRUE(BREAK_FindProgramHit(At(0x40), At(0x40), 0, 0, 255, 0));
    EXPECT_EQ(BREAK_StopReason().hit, &r);
    EXPECT_EQ(BREAK_StopReason().flags & BREAK_STOP_PROGRAM, BREAK_STOP_PROGRAM);
    EXPECT_EQ(BREAK_StopReason().eventWords[1], BREAK_EVENT_SOFTWARE);
}

// The trigger word the unit reports names the slot; the breakpoint is found by its serial number.
TEST_F(BreakStopIdentification, TriggerWordNamesTheOnchipBreakpoint) {
    User(0x40, 0x40, BREAK_TYPE_PROGRAM, 0, BREAK_STATE_ONCHIP, 2);
    BreakpointRecord &data = User(0x1000, 0x1000, BREAK_TYPE_WRITE, 0, BREAK_STATE_ONCHIP, 3);
    Program();
    for (BreakpointRecord *copy : BREAK_ProgrammedList().committed) {
        if (!copy)
            break;
        copy->hitQualifier = 1;
        copy->comparatorMask = copy->serialNumber == 2 ? 17 : 1;
    }
    EXPECT_FALSE(BREAK_FindHitByTriggerWord(18));
    EXPECT_TRUE(BREAK_FindHitByTriggerWord(1));
    EXPECT_EQ(BREAK_StopReason().hit, &data);
    EXPECT_EQ(BREAK_StopReason().flags & (BREAK_STOP_PROGRAM | BREAK_STOP_DATA), BREAK_STOP_DATA);
    EXPECT_EQ(BREAK_StopReason().eventWords[0], 1u);
}

// Data breakpoints the unit does not identify are candidates by themselves; two of them with a
// host check pending leave no single hit.
TEST_F(BreakStopIdentification, TwoHostEvaluatedDataBreakpointsAreAmbiguous) {
    User(0x1000, 0x1000, BREAK_TYPE_WRITE, BREAK_OPT_COUNT, BREAK_STATE_ONCHIP, 2);
    BreakpointRecord &second = User(0x2000, 0x2000, BREAK_TYPE_WRITE, BREAK_OPT_COUNT, BREAK_STATE_ONCHIP, 3);
    Program();
    for (BreakpointRecord *copy : BREAK_ProgrammedList().committed)
        if (copy)
            copy->onchipFlags |= BREAK_ONCHIP_NEEDS_COUNT;
    ASSERT_EQ(BREAK_CheckAdvanced(BREAK_List()), 1);
    EXPECT_TRUE(BREAK_IdentifyStop(0, 0));
    EXPECT_EQ(BREAK_StopReason().hit, nullptr);
    EXPECT_TRUE(BREAK_StopReason().flags & BREAK_STOP_AMBIGUOUS);

    // With one of them identified by the unit, the other is the hit.
    for (BreakpointRecord *copy : BREAK_ProgrammedList().committed)
        if (copy && copy->serialNumber == 2)
            copy->hitQualifier = 1;
    BREAK_ClearStopReason();
    EXPECT_TRUE(BREAK_IdentifyStop(0, 0));
    EXPECT_EQ(BREAK_StopReason().hit, &second);
    EXPECT_FALSE(BREAK_StopReason().flags & BREAK_STOP_AMBIGUOUS);
}

// The unit compares whole accesses: a DATA range longer than 4 bytes is left unchecked.
TEST_F(BreakStopIdentification, LongRangeIsNotCheckedForItsValue) {
    BreakpointRecord &r = User(0x1000, 0x1007, BREAK_TYPE_WRITE, BREAK_OPT_DATA, BREAK_STATE_ONCHIP, 2);
    r.dataCompareIndex = BREAK_InternDataCompare(BREAK_List(), BreakDataCompare{BREAK_DATA_IN_USE, 1, 0});
    BREAK_StopReason().flags = BREAK_STOP_DATA | BREAK_STOP_VALUE_CHECK | BREAK_STOP_DATA_CHECK;
    EXPECT_EQ(BREAK_CheckData(r), 0);
    EXPECT_TRUE(BREAK_StopReason().flags & BREAK_STOP_DATA_CHECK);
}

// Trace records get the marker bits of every breakpoint they touch.
TEST_F(BreakStopIdentification, TraceRecordGetsTheMarkersOfTheAddressesItCovers) {
    Add(BREAK_List(), 0x1000, 0x1000, BREAK_TYPE_READ, 0, BREAK_ACT_ALPHA, BREAK_STATE_MARKER);
    Add(BREAK_List(), 0x1001, 0x1001, BREAK_TYPE_READ, 0, BREAK_ACT_BETA, BREAK_STATE_MARKER);
    Add(BREAK_List(), 0x2000, 0x2000, BREAK_TYPE_READ, 0, BREAK_ACT_ECHO, BREAK_STATE_MARKER);
    BREAK_BuildCommittedList(BREAK_List());
    BREAK_BuildRangeList();
    std::uint32_t record[4] = {0, 0x1, 0, 0};
    BREAK_MarkRecordWithMarkers(record, At(0x1000), 2);
    EXPECT_EQ(record[1], 0x1u | 0x10u | 0x20u);
    std::uint32_t outside[4] = {};
    BREAK_MarkRecordWithMarkers(outside, At(0x1002), 4);
    EXPECT_EQ(outside[1], 0u);
    ASSERT_NE(BREAK_FindRangeAt(At(0x2000)), nullptr);
    EXPECT_EQ(BREAK_FindRangeAt(At(0x2000))->actions, BREAK_ACT_ECHO);

    std::int32_t id = -7;
    BREAK_MarkerId(0, &id);
    EXPECT_EQ(id, -7);
    BREAK_MarkerId(BREAK_ACT_ECHO | BREAK_ACT_BETA, &id);
    EXPECT_EQ(id, 0x202);
}

} // namespace
