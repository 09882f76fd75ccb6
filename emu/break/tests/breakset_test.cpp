// Break.Set as the user types it: the options and what they exclude, the limits of addresses,
// conditions and command texts, and every breakpoint written back as the line that recreates it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "emu/break/breakcmds.h"
#include "emu/break/breakset.h"
#include "emu/break/cmdtext.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "testing/fixture.h"
#include "testing/testdevice.h"

namespace {

class BreakSetTest : public QvxTest {
protected:
    static const BreakpointRecord *Last() {
        const BreakpointList &list = BREAK_List();
        for (std::size_t i = 0; i < list.recordCount; ++i)
            if (list.Record(i).state != 0 && list.Record(i).serialNumber == BREAK_LastSerialNumber())
                return &list.Record(i);
        return nullptr;
    }
    static int LiveCount() {
        int n = 0;
        const BreakpointList &list = BREAK_List();
        for (std::size_t i = 0; i < list.recordCount; ++i)
            n += list.Record(i).state != 0;
        return n;
    }
    static std::string Written(const BreakpointRecord &bp, int caseMode = BREAK_CASE_AS_SPELLED) {
        std::vector<char> buffer(8192);
        BREAK_FormatCommand(buffer.data(), static_cast<int>(buffer.size()), bp, BREAK_ADDR_PLAIN, caseMode);
        return buffer.data();
    }
};

// What a breakpoint is, with its side entries resolved: two breakpoints are the same breakpoint
// when these agree.
struct Seen {
    ParAddress start, end, dataStart, dataEnd;
    int rangeGiven = 0, dataEndGiven = 0;
    std::uint32_t type = 0, options = 0, actions = 0;
    std::int32_t core = -1;
    bool hasData = false, hasCondition = false, hasCommand = false, hasCounter = false;
    BreakDataCompare data{};
    std::uint32_t conditionFlags = 0, commandFlags = 0;
    std::string condition, command;
    std::int64_t count = 0;

    explicit Seen(const BreakpointRecord &bp)
        : start(bp.start), end(bp.end), rangeGiven(bp.rangeGiven), type(bp.typeMask), options(bp.options),
          actions(bp.actions), core(bp.core) {
        if (bp.typeMask & BREAK_TYPES_OPERAND) {
            dataStart = bp.dataStart;
            dataEnd = bp.dataEnd;
            dataEndGiven = bp.dataEndGiven;
        }
        if (bp.dataCompareIndex >= 0) {
            hasData = true;
            data = BREAK_List().dataCompares.at(static_cast<std::size_t>(bp.dataCompareIndex));
        }
        if (bp.conditionIndex >= 0) {
            hasCondition = true;
            const BreakConditionRecord &c =
                BREAK_ConditionTable().at(static_cast<std::size_t>(bp.conditionIndex));
            conditionFlags = c.flags;
            condition = c.text;
        }
        if (bp.commandIndex >= 0) {
            hasCommand = true;
            const BreakCommandRecord &c = BREAK_CommandTable().at(static_cast<std::size_t>(bp.commandIndex));
            commandFlags = c.flags;
            command = c.text;
        }
        if (bp.counterIndex >= 0) {
            hasCounter = true;
            count = BREAK_CounterTable().at(static_cast<std::size_t>(bp.counterIndex)).target;
        }
    }
    void ExpectSame(const Seen &o, const std::string &line) const {
        SCOPED_TRACE(line);
        EXPECT_EQ(start, o.start);
        EXPECT_EQ(end, o.end);
        EXPECT_EQ(rangeGiven, o.rangeGiven);
        EXPECT_EQ(type, o.type);
        EXPECT_EQ(options, o.options);
        EXPECT_EQ(actions, o.actions);
        EXPECT_EQ(core, o.core);
        EXPECT_EQ(dataStart, o.dataStart);
        EXPECT_EQ(dataEnd, o.dataEnd);
        EXPECT_EQ(dataEndGiven, o.dataEndGiven);
        EXPECT_EQ(hasData, o.hasData);
        EXPECT_EQ(data.flags, o.data.flags);
        EXPECT_EQ(data.value, o.data.value);
        EXPECT_EQ(data.mask, o.data.mask);
        EXPECT_EQ(hasCondition, o.hasCondition);
        EXPECT_EQ(conditionFlags, o.conditionFlags);
        EXPECT_EQ(condition, o.condition);
        EXPECT_EQ(hasCommand, o.hasCommand);
        EXPECT_EQ(commandFlags, o.commandFlags);
        EXPECT_EQ(command, o.command);
        EXPECT_EQ(hasCounter, o.hasCounter);
        EXPECT_EQ(count, o.count);
    }
};

struct OptionCase {
    const char *line;
    const char *error; // "" when the line is accepted
    std::uint32_t type = 0, options = 0, actions = 0;
};

// Option combinations: what each line creates, or the error it raises (and then creates nothing).
const OptionCase kOptionCases[] = {
    {"Break.Set 0x1000", "", 0x1, 0, 0x1},
    {"Break.Set P:0x1000 /Program", "", 0x1, 0, 0x1},
    {"Break.Set D:0x2000", "", 0x18, 0, 0x1},
    {"Break.Set D:0x2000 /Spot", "", 0x18, 0, 0x1000000},
    {"Break.Set D:0x2000 /Read /Write", "", 0x18, 0, 0x1},
    {"Break.Set D:0x2000 /RW", "", 0x18, 0, 0x1},
    {"Break.Set D:0x2000 /Write", "", 0x10, 0, 0x1},
    {"Break.Set 0x1000 /Alpha /Beta", "", 0x1, 0, 0x60},
    {"Break.Set 0x1000 /Bravo /CHARLIE /Echo", "", 0x1, 0, 0x2C0},
    {"Break.Set 0x1000 /Onchip /DISable /DISableHIT /DeleteHIT /NoMark /EXclude", "", 0x1, 0x8042E, 0x1},
    {"Break.Set 0x1000 /SOFT /Temporary", "", 0x1, 0x10800, 0x1},
    {"Break 0x1000", "", 0x1, 0x10000, 0x1},
    {"Break.Set 0x1000 /COUNT 10.", "", 0x1, 0x80, 0x1},
    {"Break.Set 0x1000 /CORE 0", "", 0x1, 0x200000, 0x1},
    {"Break.Set 0x1000 /CONDition 0x1==0x1 /AfterStep", "", 0x1, 0x800000, 0x1},
    {"Break.Set 0x1000 /CMD \"PRINT 1\" /RESUME", "", 0x1, 0x2000, 0x1},
    {"Break.Set D:0x2000 /DATA.Byte 0x1234", "", 0x18, 0x400000, 0x1},
    {"Break.Set D:0x2000 /DATA 0x10--0x20", "", 0x18, 0x400000, 0x1},
    {"Break.Set D:0x2000 /DATA 0x12xx", "", 0x18, 0x400000, 0x1},
    {"Break.Set D:0x2000 /DATA.Word !0x5", "", 0x18, 0x400000, 0x1},
    {"Break.Set 0x1000 /MemoryWrite D:0x2000--0x2003", "", 0x2000, 0, 0x1},
    {"Break.Set 0x1000 /MemoryRead D:0x2000", "", 0x1000, 0, 0x1},
    {"Break.Set 0x1000--0x10FF /Onchip", "", 0x1, 0x400, 0x1},
    {"Break.Set 0x1000 /H", "", 0x1, 0, 0x1},
    // Choices that exclude each other, and what this processor or this command does not offer.
    {"Break.Set 0x1000 /Program /Read", "##cbf_lockkeyw"},
    {"Break.Set D:0x2000 /Write /Program", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /Spot /Alpha", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /Alpha /Spot", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /Spot /WATCH", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /Alpha /CONDition 0x1==0x1", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /CONDition 0x1==0x1 /Alpha", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /Spot /CMD \"PRINT 1\"", "##cbf_lockkeyw"},
    {"Break.Set D:0x2000 /DATA 0x1 /DATA 0x2", "##cbf_lockkeyw"},
    {"Break.Set D:0x2000 /DATA.Quad 0x1", "##cbf_invkeyw"},
    {"Break.Set 0x1000 /SOFT /Onchip", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /HARD", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /ProgramPass", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /RegisterWrite r5", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /Program /MemoryWrite D:0x2000", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /MemoryWrite D:0x2000 /Program", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /TraceON", "##cbf_lockkeyw"},
    {"Break.Set 0x1000 /ALL", "##cbf_invkeyw"},
    {"Break.Set 0x1000 /SingleCORE", "##cbf_invkeyw"},
    {"Break.Set 0x1000 /NoSuchOption", "##cbf_invkeyw"},
    {"Break.Set D:0x2000 /DATA (0x1--0x2)||(0x5--0x6)", "##cbf_serror"},
    {"Break.Set 0x1000 /TASK main", "##task_nstask"},
    {"Break.Set 0x1000 /MACHINE 1", "##task_nsmachine"},
    {"Break.Set 0x1000 /VarWrite counter", "@(=)##PAR_219"},
    {"Break.Set 0x1000 /VarCONDition (i==1)", "@(=)##PAR_219"},
    {"Break.Set 0x1000 /COUNT 0x100000000", "##cbf_valtoolarge"},
    {"Break.Set 0x1000 /CORE 5", "##cbf_valtoolarge"},
};

TEST_F(BreakSetTest, OptionsGiveTheirFieldsOrTheirError) {
    for (const OptionCase &c : kOptionCases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(QVX_RunCommand("Break.RESet").error, "");
        const QvxCommandResult r = QVX_RunCommand(c.line);
        EXPECT_EQ(r.error, c.error);
        if (c.error[0]) {
            EXPECT_EQ(LiveCount(), 0);
            continue;
        }
        const BreakpointRecord *bp = Last();
        ASSERT_NE(bp, nullptr);
        EXPECT_EQ(bp->typeMask, c.type);
        EXPECT_EQ(bp->options, c.options);
        EXPECT_EQ(bp->actions, c.actions);
    }
}

TEST_F(BreakSetTest, SideEntriesHoldWhatWasTyped) {
    ASSERT_EQ(QVX_RunCommand("Break.Set D:0x2000 /DATA.Byte 0x1234").error, "");
    Seen byte(*Last());
    EXPECT_EQ(byte.data.value, 0x34u);
    EXPECT_EQ(byte.data.flags, BREAK_DATA_IN_USE | (1u << BREAK_DATA_WIDTH_SHIFT));

    ASSERT_EQ(QVX_RunCommand("Break.Set D:0x2000 /DATA 0x12xx").error, "");
    Seen masked(*Last());
    EXPECT_EQ(masked.data.value, 0x1200u);
    EXPECT_EQ(masked.data.mask, 0xFFu);

    ASSERT_EQ(QVX_RunCommand("Break.Set D:0x2000 /DATA !0x10--0x20").error, "");
    Seen range(*Last());
    EXPECT_EQ(range.data.flags, BREAK_DATA_IN_USE | BREAK_DATA_RANGE | BREAK_DATA_NEGATED);
    EXPECT_EQ(range.data.value, 0x10u);
    EXPECT_EQ(range.data.mask, 0x20u);

    // Two CMD options are one text of two lines; RESUME counts wherever it stands.
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /RESUME /CMD \"PRINT \"\"a\"\"\" /CMD \"PRINT 2\"").error, "");
    Seen command(*Last());
    EXPECT_EQ(command.command, "PRINT \"a\"\nPRINT 2");
    EXPECT_TRUE(command.commandFlags & BREAK_COMMAND_RESUME);

    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /COUNT 10.").error, "");
    EXPECT_EQ(Seen(*Last()).count, 10);

    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /CONDition 0x1==0x1").error, "");
    EXPECT_EQ(Seen(*Last()).condition, "0x1==0x1");

    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /MemoryWrite D:0x2000--0x2003").error, "");
    const BreakpointRecord *operand = Last();
    EXPECT_EQ(operand->dataStart.address, 0x2000u);
    EXPECT_EQ(operand->dataEnd.address, 0x2003u);
    EXPECT_EQ(operand->dataEndGiven, 1);
}

TEST_F(BreakSetTest, RegisterOperandWhereTheProcessorOffersIt) {
    SYS_State().backendHooks.capability = BREAK_CAP_REGISTER;
    // "RW" followed by a name is RegisterWrite on that register; without a name it is ReadWrite.
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /RW r5").error, "");
    EXPECT_EQ(Last()->typeMask, static_cast<std::uint32_t>(BREAK_TYPE_REGISTER_WRITE));
    EXPECT_EQ(Last()->dataStart.address, 5u);
    ASSERT_EQ(QVX_RunCommand("Break.Set D:0x2000 /RW /Onchip").error, "");
    EXPECT_EQ(Last()->typeMask, 0x18u);
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /RegisterRead r2").error, "");
    EXPECT_EQ(Last()->typeMask, static_cast<std::uint32_t>(BREAK_TYPE_REGISTER_READ));
    EXPECT_EQ(QVX_RunCommand("Break.Set 0x1000 /RegisterRead nosuchreg").error, "##emu_wrongreg");
    SYS_State().backendHooks.capability = 0;
    // Without register breakpoints the name is left over at the end of the line.
    EXPECT_EQ(QVX_RunCommand("Break.Set D:0x2000 /RW r5").error, "##cbf_nomorearg");
}

TEST_F(BreakSetTest, AProcessorWithoutReadBreakpointsDefaultsToWrite) {
    SYS_State().backendHooks.capability = BREAK_CAP_NO_READ;
    ASSERT_EQ(QVX_RunCommand("Break.Set D:0x2000").error, "");
    EXPECT_EQ(Last()->typeMask, static_cast<std::uint32_t>(BREAK_TYPE_WRITE));
    EXPECT_EQ(QVX_RunCommand("Break.Set D:0x2000 /Read").error, "##cbf_lockkeyw");
}

TEST_F(BreakSetTest, At_Most255AddressesInOneLine) {
    // Addresses are separated by blanks or commas.
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000,0x2000 0x3000 /Onchip").error, "");
    EXPECT_EQ(LiveCount(), 3);
    ASSERT_EQ(QVX_RunCommand("Break.RESet").error, "");
    std::string line = "Break.Set";
    for (int i = 0; i < 255; ++i)
        line += " 0x" + std::to_string(1000 + i) + "0";
    ASSERT_EQ(QVX_RunCommand(line).error, "");
    EXPECT_EQ(LiveCount(), 255);
    ASSERT_EQ(QVX_RunCommand("Break.RESet").error, "");
    EXPECT_EQ(QVX_RunCommand(line + " 0x20000").error, "##cbf_serror");
    EXPECT_EQ(LiveCount(), 0);
    // Each range of an address-range list counts as one address.
    std::string ranges = "Break.Set";
    for (int i = 0; i < 254; ++i)
        ranges += " 0x" + std::to_string(1000 + i) + "0";
    EXPECT_EQ(QVX_RunCommand(ranges + " 0x30000--0x30003").error, "");
    EXPECT_EQ(LiveCount(), 255);
}

TEST_F(BreakSetTest, DebugModeRowsSwitchTheModeAndSetTemporaries) {
    const struct {
        const char *line;
        const char *mode;
    } cases[] = {{"Break.Hll 0x1000", "HLL"}, {"Break.Asm 0x1100", "ASM"}, {"B.M 0x1200", "MIX"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(QVX_RunCommand(c.line).error, "");
        EXPECT_EQ(Last()->options, static_cast<std::uint32_t>(BREAK_OPT_TEMPORARY));
        const QvxCommandResult r = QVX_RunCommand("PRINT DEBUGMODE()");
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back(), c.mode);
    }
}

TEST_F(BreakSetTest, ARangeThatWrapsIsTwoRanges) {
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x5--0x1").error, "");
    ASSERT_EQ(LiveCount(), 2);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const BreakpointList &list = BREAK_List();
    for (std::size_t i = 0; i < list.recordCount; ++i)
        if (list.Record(i).state != 0)
            ranges.emplace_back(list.Record(i).start.address, list.Record(i).end.address);
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges[0], std::make_pair(std::uint64_t(0), std::uint64_t(1)));
    EXPECT_EQ(ranges[1], std::make_pair(std::uint64_t(5), std::uint64_t(0xFFFFFFFF)));
}

TEST_F(BreakSetTest, ConditionAndCommandTextLimits) {
    // A condition of 253 characters fits its record, 254 do not.
    std::string condition = "0x1==0x1";
    while (condition.size() < 253 - 10)
        condition += "&&0x1==0x1";
    condition.insert(2, 253 - condition.size(), '0');
    ASSERT_EQ(condition.size(), 253u);
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /CONDition " + condition).error, "");
    EXPECT_EQ(Seen(*Last()).condition, condition);
    EXPECT_EQ(QVX_RunCommand("Break.Set 0x1000 /CONDition 0x0" + condition.substr(2)).error,
              "##cbf_valtoolarge");

    // A command text keeps up to 3,997 characters (its record holds 4,000 with the terminator).
    const std::string fits(3997, 'x');
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /CMD \"" + fits + "\"").error, "");
    EXPECT_EQ(Seen(*Last()).command, fits);
    EXPECT_EQ(QVX_RunCommand("Break.Set 0x1000 /CMD \"" + fits + "x\"").error, "##cbf_valtoolarge");
    EXPECT_EQ(QVX_RunCommand("Break.Set 0x1000 /CMD \"a\" /CMD \"" + std::string(3996, 'y') + "\"").error,
              "");
    EXPECT_EQ(Seen(*Last()).command.size(), 3998u);
    EXPECT_EQ(QVX_RunCommand("Break.Set 0x1000 /CMD \"ab\" /CMD \"" + std::string(3996, 'y') + "\"").error,
              "##cbf_valtoolarge");
    EXPECT_EQ(QVX_RunCommand("Break.Set 0x1000 /CMD \"" + std::string(4000, 'z') + "\"").error,
              "##cbf_valtoolarge");
}

TEST_F(BreakSetTest, WrittenLineRecreatesTheBreakpoint) {
    const char *lines[] = {
        "Break.Set 0x1000",
        "Break.Set 0x1000--0x10FF /Onchip /DISable",
        "Break 0x1000",
        "Break.Set D:0x2000",
        "Break.Set D:0x2000 /Write /Spot /NoMark",
        "Break.Set 0x1000 /Alpha /Charly /Echo",
        "Break.Set 0x1000 /SOFT /DISableHIT /DeleteHIT /EXclude",
        "Break.Set 0x1000 /COUNT 0x20 /CORE 0",
        "Break.Set 0x1000 /CONDition 0x1==0x1 /AfterStep",
        "Break.Set 0x1000 /CMD \"PRINT \"\"a\"\"\" /CMD \"PRINT 2\" /RESUME",
        "Break.Set D:0x2000 /DATA.Byte 0x1234",
        "Break.Set D:0x2000 /DATA.Word !0x10--0x20",
        "Break.Set D:0x2000 /DATA 0x12xx",
        "Break.Set D:0x2000 /DATA.Long -0x10",
        "Break.Set 0x1000 /MemoryWrite D:0x2000--0x2003",
        "Break.Set 0x1000 /MemoryReadWrite D:0x2000",
    };
    for (const char *line : lines) {
        for (int caseMode : {BREAK_CASE_AS_SPELLED, BREAK_CASE_SHORT}) {
            SCOPED_TRACE(std::string(line) + " case mode " + std::to_string(caseMode));
            ASSERT_EQ(QVX_RunCommand("Break.RESet").error, "");
            ASSERT_EQ(QVX_RunCommand(line).error, "");
            const Seen first(*Last());
            const std::string written = Written(*Last(), caseMode);
            ASSERT_EQ(QVX_RunCommand("Break.RESet").error, "");
            ASSERT_EQ(QVX_RunCommand(written).error, "") << written;
            ASSERT_NE(Last(), nullptr);
            first.ExpectSame(Seen(*Last()), written);
            EXPECT_EQ(Written(*Last(), caseMode), written);
        }
    }
}

TEST_F(BreakSetTest, WrittenLineOfALongCommandTextRecreatesIt) {
    const std::string text(3997, 'q');
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /CMD \"" + text + "\"").error, "");
    const Seen first(*Last());
    const std::string written = Written(*Last());
    ASSERT_EQ(QVX_RunCommand("Break.RESet").error, "");
    ASSERT_EQ(QVX_RunCommand(written).error, "");
    first.ExpectSame(Seen(*Last()), "long command");
}

TEST_F(BreakSetTest, WrittenLineForms) {
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000").error, "");
    const std::string plain = Written(*Last());
    EXPECT_EQ(plain.substr(0, 14), "Break.Set     ");
    EXPECT_EQ(plain.find(" /Program"), plain.size() - 9) << plain;
    EXPECT_EQ(Written(*Last(), BREAK_CASE_SHORT).substr(0, 6), "B.S   ");

    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /Beta /Alpha").error, "");
    const std::string markers = Written(*Last());
    EXPECT_NE(markers.find(" /Alpha /Beta"), std::string::npos) << markers;

    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000 /CMD \"PRINT 1\" /CMD \"PRINT 2\"").error, "");
    const std::string command = Written(*Last());
    EXPECT_NE(command.find(" /CMD \"PRINT 1\" /CMD \"PRINT 2\""), std::string::npos) << command;

    // A line that does not fit its buffer is dropped whole.
    char small[16];
    EXPECT_EQ(BREAK_FormatCommand(small, sizeof small, *Last(), BREAK_ADDR_PLAIN, BREAK_CASE_AS_SPELLED), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(BreakSetTest, DataCompareTexts) {
    const struct {
        BreakDataCompare data;
        const char *text;
    } cases[] = {
        {{BREAK_DATA_IN_USE | (3u << BREAK_DATA_WIDTH_SHIFT), 0x123456, 0}, "0x123456"},
        {{BREAK_DATA_IN_USE | BREAK_DATA_SIGNED, static_cast<std::uint64_t>(-16), 0}, "-0x10"},
        {{BREAK_DATA_IN_USE | BREAK_DATA_NEGATED | BREAK_DATA_RANGE, 0x10, 0x20}, "!0x10--0x20"},
        {{BREAK_DATA_IN_USE, 0x1200, 0xFF}, "0x000012xx"},
    };
    for (const auto &c : cases) {
        char text[64];
        BREAK_FormatDataCompare(text, sizeof text, c.data, false, false);
        EXPECT_STREQ(text, c.text);
    }
    char withWidth[64];
    BREAK_FormatDataCompare(withWidth, sizeof withWidth,
                            {BREAK_DATA_IN_USE | (1u << BREAK_DATA_WIDTH_SHIFT), 5, 0}, true, false);
    EXPECT_STREQ(withWidth, "BYTE 0x5");

    // The width of a test that only a variable can give is named in the written line.
    BREAK_List().dataCompares.push_back({BREAK_DATA_IN_USE | (3u << BREAK_DATA_WIDTH_SHIFT), 0x10, 0});
    BreakpointRecord bp;
    bp.typeMask = BREAK_TYPE_WRITE;
    bp.options = BREAK_OPT_DATA;
    bp.dataCompareIndex = static_cast<std::int32_t>(BREAK_List().dataCompares.size() - 1);
    EXPECT_NE(Written(bp).find(" /DATA.TByte 0x10"), std::string::npos) << Written(bp);
}

// The scanner as the other Break commands and Go call it: a command of the test's own that runs
// it with the mode and outputs a case names, and keeps what it filled and what it left unread.
struct ScanRun {
    std::uint32_t mode = 0, wanted = 0;
    BreakOptionSet set;
    std::string rest;
};
ScanRun g_run;

int CmdScan(std::intptr_t) {
    BREAK_ScanOptions(nullptr, g_run.mode, g_run.wanted, &g_run.set);
    g_run.rest = CBF_GetScanPosition();
    CBF_SetScanPosition(CBF_GetScanPosition() + g_run.rest.size());
    return 1;
}

CBF_entry scanTable[] = {
    {CBF_TYPECOMMAND, "SCAN", "SCAN", "SCAN", 0, CmdScan, nullptr, nullptr},
    CBF_TEST_END,
};

TEST_F(BreakSetTest, ScannerModesOfTheOtherCallers) {
    QVX_UseTestRoot({scanTable});
    const std::uint32_t match = 0, set = BREAK_SCAN_SET, restricted = BREAK_SCAN_SET | BREAK_SCAN_RESTRICTED;
    const struct {
        std::uint32_t mode, wanted;
        const char *line;
        const char *error;
        std::uint32_t type, actions;
        std::string rest = "";
    } cases[] = {
        // Match mode: every type and action matches unless one is named; no DATA or conditions.
        {match, BREAK_WANT_ALL, "SCAN", "", 0x7FFFFFFF, 0x7FFFFFFF},
        {match, BREAK_WANT_ALL, "SCAN /ALL /Alpha", "", 0x7FFFFFFF, 0x20},
        {match, BREAK_WANT_ALL, "SCAN /Program", "", 0x1, 0x7FFFFFFF},
        {match, BREAK_WANT_ALL, "SCAN /DATA 0x1", "##cbf_lockkeyw", 0, 0},
        {match, BREAK_WANT_ALL, "SCAN /CONDition 0x1==0x1", "##cbf_lockkeyw", 0, 0},
        // Set mode without the DATA outputs locks what would fill them.
        {set, 0, "SCAN /CMD \"PRINT 1\"", "##cbf_lockkeyw", 0, 0},
        {set, 0, "SCAN /CORE 0", "##cbf_invkeyw", 0, 0},
        {set, BREAK_WANT_ALL, "SCAN /SingleCORE", "", 0x1, 0x1},
        // Restricted mode: types, methods and bindings only, and the type ANY by default.
        {restricted, BREAK_WANT_ALL, "SCAN /Onchip", "", 0x20, 0x1},
        {restricted, BREAK_WANT_ALL, "SCAN /Spot", "##cbf_invkeyw", 0, 0},
        {restricted, BREAK_WANT_ALL, "SCAN /Temporary", "##cbf_invkeyw", 0, 0},
        // A tolerant scan leaves the first word it does not know to its caller.
        {match | BREAK_SCAN_TOLERANT, BREAK_WANT_ALL, "SCAN /Program /Nonsense 1", "", 0x1, 0x7FFFFFFF,
         "/Nonsense 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        g_run = ScanRun{c.mode, c.wanted};
        const bool ran = CBF_ExecuteCommandLine(c.line) == 1;
        EXPECT_EQ(ran ? std::string() : std::string(CBF_GetLastError()), c.error);
        if (!ran)
            continue;
        EXPECT_EQ(g_run.set.typeMask, c.type);
        EXPECT_EQ(g_run.set.actions, c.actions);
        EXPECT_EQ(g_run.rest, c.rest);
    }
    g_run = ScanRun{set, BREAK_WANT_ALL};
    ASSERT_EQ(CBF_ExecuteCommandLine("SCAN /SingleCORE"), 1);
    EXPECT_EQ(g_run.set.singleCore, 1);

    // The default DATA width of the caller, and a signed value kept when the caller asks for it.
    g_run = ScanRun{set | (2u << BREAK_SCAN_WIDTH_SHIFT), BREAK_WANT_ALL};
    ASSERT_EQ(CBF_ExecuteCommandLine("SCAN /DATA 0x12345"), 1);
    EXPECT_EQ(g_run.set.data.value, 0x2345u);
    EXPECT_EQ(g_run.set.data.flags & BREAK_DATA_WIDTH_MASK, 2u << BREAK_DATA_WIDTH_SHIFT);
    g_run = ScanRun{set | BREAK_SCAN_KEEP_SIGNED | (1u << BREAK_SCAN_WIDTH_SHIFT), BREAK_WANT_ALL};
    ASSERT_EQ(CBF_ExecuteCommandLine("SCAN /DATA -0x10"), 1);
    EXPECT_EQ(static_cast<std::int64_t>(g_run.set.data.value), -16);
    EXPECT_TRUE(g_run.set.data.flags & BREAK_DATA_SIGNED);
}

} // namespace

namespace {

int g_passCalls = 0;
std::intptr_t g_passValue = -1;
int g_clearCalls = 0;

int LentPass(std::intptr_t value) {
    ++g_passCalls;
    g_passValue = value;
    return 1;
}
void LentClear() {
    ++g_clearCalls;
}

class BreakLentTest : public BreakSetTest {
protected:
    void SetUp() override {
        BreakSetTest::SetUp();
        g_passCalls = g_clearCalls = 0;
        g_passValue = -1;
    }
    void TearDown() override {
        BREAK_LentHandlers() = BreakLentHandlers{};
        BreakSetTest::TearDown();
    }
};

} // namespace

TEST_F(BreakLentTest, PassRefusesUntilTheVariableDisplayLendsItsHandler) {
    EXPECT_EQ(QVX_RunCommand("Break.PASS").error, "#emu_errncmd");
    BREAK_LentHandlers().pass = LentPass;
    EXPECT_EQ(QVX_RunCommand("Break.PASS").error, "");
    EXPECT_EQ(g_passCalls, 1);
    EXPECT_EQ(g_passValue, 0);
}

TEST_F(BreakLentTest, ClearKeepsTheBreakpointsAndTakesNoArgument) {
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x1000").error, "");
    ASSERT_EQ(QVX_RunCommand("Break.Set D:0x2000 /Write").error, "");
    const int before = LiveCount();
    // Nothing empties a trigger program yet: the breakpoints are only committed again.
    EXPECT_EQ(QVX_RunCommand("Break.CLEAR").error, "");
    EXPECT_EQ(LiveCount(), before);

    BREAK_LentHandlers().clearProgram = LentClear;
    EXPECT_EQ(QVX_RunCommand("Break.CLEAR 0x1000").error, "##cbf_nomorearg");
    EXPECT_EQ(g_clearCalls, 0);
    EXPECT_EQ(QVX_RunCommand("Break.CLEAR").error, "");
    EXPECT_EQ(g_clearCalls, 1);
    EXPECT_EQ(LiveCount(), before);
}
