// The breakpoint list store: BREAK_Set, the record pool, side tables, copies, lookups, Break.RESet
// and the type code of a flag word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emu/break/commit.h"
#include "emu/break/edit.h"
#include "emu/break/store.h"
#include "emu/core/corestate.h"
#include "emu/targetstatus.h"
#include "testing/fixture.h"

namespace {

ParAddress At(std::uint32_t offset) {
    return ParAddress{offset, PAR_ACC_GENERIC, 0};
}

void SetProgram(std::uint32_t from, std::uint32_t to, std::uint32_t options = 0, std::uint32_t flags = 0,
                std::int32_t count = 0) {
    const ParAddress a = At(from), b = At(to);
    BREAK_Set(a, from == to ? nullptr : &b, flags, BREAK_TYPE_PROGRAM, options, BREAK_ACT_STOP, nullptr,
              nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, count);
}

BreakpointRecord *Newest() {
    BreakpointRecord *newest = nullptr;
    for (BreakpointRecord *record : BREAK_List().committed) {
        if (newest == nullptr || record->serialNumber > newest->serialNumber) {
            newest = record;
        }
    }
    return newest;
}

int RefuseEverything(BreakpointList &, std::uint32_t) {
    return -417;
}

class BreakStoreTest : public QvxTest {};

TEST_F(BreakStoreTest, SerialNumbersStartAtTwoAndGrowAlsoForDroppedBreakpoints) {
    EXPECT_EQ(BREAK_LastSerialNumber(), 0u);
    SetProgram(0x1000, 0x1000);
    EXPECT_EQ(BREAK_LastSerialNumber(), 2u);
    EXPECT_EQ(Newest()->serialNumber, 2u);
    SetProgram(0x1004, 0x1004);
    EXPECT_EQ(Newest()->serialNumber, 3u);

    // With flag 0x2 a breakpoint that cannot be placed is dropped again; its number is used up.
    BREAK_ProcessorCallbacks().software = RefuseEverything;
    SetProgram(0x1008, 0x1008, 0, BREAK_COMMIT_NO_REPORT);
    EXPECT_EQ(BREAK_LastSerialNumber(), 4u);
    EXPECT_EQ(BREAK_LastCommitResult(), -1);
    EXPECT_EQ(BREAK_List().committed.size(), 2u);
    BREAK_ProcessorCallbacks().software = nullptr;
    SetProgram(0x100C, 0x100C);
    EXPECT_EQ(Newest()->serialNumber, 5u);
    EXPECT_EQ(BREAK_List().committed.size(), 3u);
}

TEST_F(BreakStoreTest, NewRecordHasTheDefaultsAndRangesKeepTheirEnd) {
    SetProgram(0x2000, 0x2000);
    const BreakpointRecord single = *Newest();
    EXPECT_EQ(single.state & BREAK_STATE_NEW, BREAK_STATE_NEW);
    EXPECT_EQ(single.start, single.end);
    EXPECT_EQ(single.rangeGiven, 0);
    EXPECT_EQ(single.conditionIndex, -1);
    EXPECT_EQ(single.commandIndex, -1);
    EXPECT_EQ(single.counterIndex, -1);
    EXPECT_EQ(single.dataCompareIndex, -1);
    EXPECT_EQ(single.taskMagic, 0x00FFFFFFFFFFFFFFull);
    EXPECT_EQ(single.machineId, 255);
    EXPECT_EQ(single.core, -1);
    // The address class was completed: it no longer reads as an address without class.
    EXPECT_NE(single.start.access, PAR_ACC_GENERIC);

    SetProgram(0x2000, 0x20FF);
    const BreakpointRecord range = *Newest();
    EXPECT_EQ(range.start.address, 0x2000u);
    EXPECT_EQ(range.end.address, 0x20FFu);
    EXPECT_EQ(range.end.access, range.start.access);
    EXPECT_EQ(range.rangeGiven, 1);

    // The end is completed as end + 1 and taken back: at the top of the space it must not carry.
    SetProgram(0xFFFFFF00u, 0xFFFFFFFFu);
    EXPECT_EQ(Newest()->end.address, 0xFFFFFFFFull);
}

TEST_F(BreakStoreTest, BindingsAndOperandsAreTakenOnlyWithTheirOptions) {
    const ParAddress from = At(0x3000), dataFrom = At(0x8000), dataTo = At(0x80FF);
    BREAK_Set(from, nullptr, 0, BREAK_TYPE_MEMORY_READ, BREAK_OPT_TASK | BREAK_OPT_CORE, BREAK_ACT_STOP,
              nullptr, nullptr, nullptr, &dataFrom, &dataTo, 0x11223344, 0x55, 7, 2, 0);
    const BreakpointRecord r = *Newest();
    EXPECT_EQ(r.taskMagic, 0x0000005511223344ull);
    EXPECT_EQ(r.machineId, 255); // MACHINE not given
    EXPECT_EQ(r.core, 2);
    EXPECT_EQ(r.dataStart.address, 0x8000u);
    EXPECT_EQ(r.dataEnd.address, 0x80FFu);
    EXPECT_EQ(r.dataEndGiven, 1);

    // A program breakpoint has no operand range.
    BREAK_Set(from, nullptr, 0, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP, nullptr, nullptr, nullptr, &dataFrom,
              &dataTo, 0, 0, 0, 0, 0);
    EXPECT_EQ(Newest()->dataEndGiven, 0);
    EXPECT_EQ(Newest()->dataStart.address, 0u);
}

TEST_F(BreakStoreTest, CounterEntriesAreSharedUntilACommitMarksThemInUse) {
    SetProgram(0x1000, 0x1000, BREAK_OPT_COUNT, BREAK_COMMIT_DEFER, 5);
    SetProgram(0x1004, 0x1004, BREAK_OPT_COUNT, BREAK_COMMIT_DEFER, 6);
    BREAK_Commit();
    ASSERT_EQ(BREAK_List().committed.size(), 2u);
    EXPECT_EQ(BREAK_List().committed[0]->counterIndex, BREAK_List().committed[1]->counterIndex);

    BREAK_Reset();
    SetProgram(0x1000, 0x1000, BREAK_OPT_COUNT, 0, 5);
    SetProgram(0x1004, 0x1004, BREAK_OPT_COUNT, 0, 6);
    ASSERT_EQ(BREAK_List().committed.size(), 2u);
    const BreakpointRecord *a = BREAK_List().committed[0], *b = BREAK_List().committed[1];
    ASSERT_NE(a->counterIndex, b->counterIndex);
    EXPECT_EQ(BREAK_CounterTable()[static_cast<std::size_t>(a->counterIndex)].target, 5);
    EXPECT_EQ(BREAK_CounterTable()[static_cast<std::size_t>(b->counterIndex)].target, 6);
}

TEST_F(BreakStoreTest, ConditionAndCommandEntriesAreReusedOnlyWhenNoBreakpointUsesThem) {
    BreakConditionRecord condition;
    std::strcpy(condition.text, "Register(R1)==0x10");
    BreakCommandRecord command;
    command.flags = BREAK_COMMAND_RESUME;
    std::strcpy(command.text, "PRINT \"hit\"\nPRINT \"again\"");
    const ParAddress a = At(0x1000), b = At(0x1004);
    BREAK_Set(a, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_CONDITION | BREAK_OPT_CMD, BREAK_ACT_STOP, nullptr,
              &condition, &command, nullptr, nullptr, 0, 0, 0, 0, 0);
    BreakpointRecord *first = Newest();
    EXPECT_STREQ(BREAK_ConditionTable()[static_cast<std::size_t>(first->conditionIndex)].text,
                 condition.text);
    EXPECT_EQ(BREAK_CommandTable()[static_cast<std::size_t>(first->commandIndex)].flags,
              BREAK_COMMAND_RESUME);

    BREAK_Set(b, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_CONDITION, BREAK_ACT_STOP, nullptr, &condition,
              nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    EXPECT_NE(Newest()->conditionIndex, first->conditionIndex);

    // Deleting the first breakpoint lets the commit empty its entries; the next one takes them.
    const std::int32_t freedCondition = first->conditionIndex;
    BREAK_DeleteEntry(*first);
    BREAK_Set(a, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_CONDITION, BREAK_ACT_STOP, nullptr, &condition,
              nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(Newest()->conditionIndex, freedCondition);
    EXPECT_EQ(BREAK_ConditionTable().size(), 2u);
}

TEST_F(BreakStoreTest, TextsAtTheirLimitStayTerminated) {
    BreakConditionRecord condition;
    std::memset(condition.text, 'c', sizeof condition.text);
    BreakCommandRecord command;
    std::memset(command.text, 'x', sizeof command.text);
    const ParAddress a = At(0x1000);
    BREAK_Set(a, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_CONDITION | BREAK_OPT_CMD, BREAK_ACT_STOP, nullptr,
              &condition, &command, nullptr, nullptr, 0, 0, 0, 0, 0);
    const BreakpointRecord *r = Newest();
    EXPECT_EQ(std::strlen(BREAK_ConditionTable()[static_cast<std::size_t>(r->conditionIndex)].text),
              BREAK_CONDITION_TEXT_SIZE - 1);
    EXPECT_EQ(std::strlen(BREAK_CommandTable()[static_cast<std::size_t>(r->commandIndex)].text),
              BREAK_COMMAND_TEXT_SIZE - 1);
}

TEST_F(BreakStoreTest, RecordsStayInPlaceWhileThePoolGrowsAndFreedSlotsAreReused) {
    SetProgram(0x10, 0x10);
    BreakpointRecord *first = Newest();
    for (std::uint32_t i = 1; i <= 1000; ++i) {
        SetProgram(0x10 + 4 * i, 0x10 + 4 * i, 0, BREAK_COMMIT_DEFER);
    }
    BREAK_Commit();
    EXPECT_EQ(BREAK_List().committed.size(), 1001u);
    EXPECT_EQ(first->serialNumber, 2u);
    EXPECT_EQ(first->start.address, 0x10u);

    // A freed slot is handed out again, keeping its slot index.
    BreakpointList &list = BREAK_List();
    BreakpointRecord &middle = list.Record(500);
    BREAK_FreeRecord(list, middle);
    BreakpointRecord *again = BREAK_AllocRecord(list);
    EXPECT_EQ(again, &middle);
    EXPECT_EQ(again->slotIndex, 500u);
    // No further free slot: the next one is appended.
    again->state = BREAK_STATE_CREATED;
    EXPECT_EQ(BREAK_AllocRecord(list)->slotIndex, 1001u);
    EXPECT_EQ(list.freeCursor, BREAK_NO_FREE_RECORD);
}

TEST_F(BreakStoreTest, CopiesKeepTheirOwnSlotsAndReinternDataComparisons) {
    BreakpointList source, target;
    BreakDataCompare compare{BREAK_DATA_IN_USE | (4u << BREAK_DATA_WIDTH_SHIFT), 0x1234, 0xFFFF};
    std::uint32_t id = 0;
    BreakpointRecord *plain = BREAK_NewRecord(source, &id);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(plain->state, BREAK_STATE_CREATED);
    BreakpointRecord *withData = BREAK_NewRecord(source, &id);
    EXPECT_EQ(id, 2u);
    withData->options |= BREAK_OPT_DATA;
    withData->dataCompareIndex = BREAK_InternDataCompare(source, compare);

    // The target already holds a record and a DATA entry of its own.
    BreakpointRecord *own = BREAK_NewRecord(target, nullptr);
    own->options |= BREAK_OPT_DATA;
    own->dataCompareIndex = BREAK_InternDataCompare(target, BreakDataCompare{BREAK_DATA_IN_USE, 7, 0});
    BREAK_AppendList(source, target);
    ASSERT_EQ(target.recordCount, 3u);
    EXPECT_EQ(target.Record(2).slotIndex, 2u);
    EXPECT_EQ(target.Record(2).dataCompareIndex, 1);
    EXPECT_EQ(target.dataCompares[1].value, 0x1234u);
    EXPECT_EQ(target.committed.size(), 3u);

    BREAK_CopyList(source, target);
    EXPECT_EQ(target.recordCount, 2u);
    EXPECT_EQ(target.Record(1).dataCompareIndex, 0);
    EXPECT_TRUE(BREAK_SameDataCompare(target, target.Record(1), *withData));
    EXPECT_FALSE(BREAK_SameDataCompare(target, target.Record(0), target.Record(1)));
}

TEST_F(BreakStoreTest, SameDataCompareLooksAtTheComparedBitsOnly) {
    const struct {
        BreakDataCompare a, b;
        bool same;
    } cases[] = {
        {{0x1 | (4u << 2), 5, 0xFF}, {0x1 | (4u << 2), 5, 0xFF}, true},
        {{0x1, 5, 0xFF}, {0x0, 5, 0xFF}, true}, // the in-use bit is not part of the test
        {{0x1 | 0x800, 5, 0}, {0x1, 5, 0}, false},
        {{0x1 | 0x400, 5, 0}, {0x1, 5, 0}, false},
        {{0x1 | 0x2, 5, 9}, {0x1, 5, 9}, false},
        {{0x1 | (2u << 2), 5, 0}, {0x1 | (4u << 2), 5, 0}, false},
        {{0x1, 5, 0}, {0x1, 6, 0}, false},
        {{0x1, 5, 1}, {0x1, 5, 2}, false},
    };
    for (const auto &c : cases) {
        BreakpointList list;
        BreakpointRecord *a = BREAK_NewRecord(list, nullptr);
        BreakpointRecord *b = BREAK_NewRecord(list, nullptr);
        a->options = b->options = BREAK_OPT_DATA;
        list.dataCompares = {c.a, c.b};
        a->dataCompareIndex = 0;
        b->dataCompareIndex = 1;
        EXPECT_EQ(BREAK_SameDataCompare(list, *a, *b), c.same) << c.a.flags << " " << c.b.flags;
        b->options = 0;
        EXPECT_FALSE(BREAK_SameDataCompare(list, *a, *b));
        a->options = 0;
        EXPECT_TRUE(BREAK_SameDataCompare(list, *a, *b));
    }
}

TEST_F(BreakStoreTest, LookupsByAddressSerialAndUniqueness) {
    SetProgram(0x1000, 0x10FF);
    const std::uint32_t rangeSerial = BREAK_LastSerialNumber();
    const ParAddress read = At(0x1080);
    BREAK_Set(read, nullptr, 0, BREAK_TYPE_READ, 0, BREAK_ACT_STOP, nullptr, nullptr, nullptr, nullptr,
              nullptr, 0, 0, 0, 0, 0);

    BreakpointRecord probe;
    probe.typeMask = BREAK_TYPE_PROGRAM;
    BreakpointRecord *found = BREAK_FindUserEntry(probe, At(0x10FF), true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->serialNumber, rangeSerial);
    EXPECT_EQ(BREAK_FindUserEntry(probe, At(0x1100), true), nullptr);
    probe.typeMask = BREAK_TYPE_WRITE;
    EXPECT_EQ(BREAK_FindUserEntry(probe, At(0x1080), true), nullptr);
    probe.serialNumber = rangeSerial;
    EXPECT_EQ(BREAK_FindUserEntry(probe, At(0), false), found);
    probe.serialNumber = 0;
    EXPECT_EQ(BREAK_FindUserEntry(probe, At(0), false), nullptr);

    // Program and Read overlap at 0x1080, but uniqueness is asked per access kind.
    EXPECT_TRUE(BREAK_IsUniquelyAddressable(*found));
    SetProgram(0x10F0, 0x10F0);
    EXPECT_FALSE(BREAK_IsUniquelyAddressable(*found));
}

TEST_F(BreakStoreTest, ResetRefusesWhileTheCoreRunsWithBreakpoints) {
    SetProgram(0x1000, 0x1000);
    EMU_CurrentCoreState().xrunning = 1;
    BREAK_Reset();
    EXPECT_EQ(EMU_TargetStatus().code, 8);
    EXPECT_EQ(BREAK_List().committed.size(), 1u);

    EMU_CurrentCoreState().xrunning = 0;
    BREAK_Reset();
    EXPECT_TRUE(BREAK_List().committed.empty());
    EXPECT_EQ(BREAK_List().recordCount, 0u);
    EXPECT_TRUE(BREAK_CounterTable().empty());
    // The serial counter only grows.
    SetProgram(0x1000, 0x1000);
    EXPECT_EQ(BREAK_LastSerialNumber(), 3u);
}

TEST_F(BreakStoreTest, TypeCodeOfAFlagWord) {
    const struct {
        std::uint64_t flags;
        const char *kind; // characters 1-5
        char e;           // character 6
        const char *access;
    } cases[] = {
        {0x1, "ct   ", ' ', "   P"},
        {0x19, "ct   ", ' ', " WRP"},
        {0x2000 | 0x8, "ct   ", 'e', "  R "},
        {0x20 | 0x80, "  C A", ' ', "    "},
        {0x20 | 0x80 | 0x1, "  C A", ' ', "   P"},
        {0x3E0 | 0x1010, "EDCBA", ' ', "  mW"},
        {0x2000000ull | 0x10, "SPOT ", ' ', " W  "},
        {0x3000000ull | 0x818, "WATCH", ' ', " rRW"},
        {0x7000000ull | 0x1, "TOFF ", ' ', "   P"},
        {0xB000000ull | 0x8001, "COV  ", ' ', "  PF"},
        {0xC000000ull | 0x4000, "XXX  ", ' ', "  PP"},
        {0x1000000ull, "     ", ' ', "    "},
        {0x0, "     ", ' ', "    "},
        {0x2000, "     ", 'e', "    "},
        {0x9 | 0x10 | 0x800, "ct   ", ' ', " XXX"},
    };
    for (const auto &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(BREAK_FormatTypeCode(buffer, c.flags), 10);
        EXPECT_EQ(buffer[10], 0);
        EXPECT_EQ(std::string(buffer), std::string(c.kind) + c.e + c.access) << std::hex << c.flags;
    }
}

} // namespace
