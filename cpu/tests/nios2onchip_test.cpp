// The Nios II on-chip callback against a recording debug module: which slot each breakpoint
// takes, what the image sent with code 66 holds, and when nothing is sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/nios2onchip.h"
#include "emu/break/onchip.h"
#include "emu/break/store.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"

namespace {

constexpr std::uint32_t kDataClass = 0x21000000u;
constexpr std::uint32_t kSend = 0x10; // a request that transfers (core stopped)

class Nios2Onchip : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        ScriptedLink::Install();
        EMU_SetTransport(ScriptedLink::Transport);
        ScriptedLink::The().responder = [](EmuMessage *m, int) {
            m->bytes[EMU_MSG_STATUS] = 1;
            m->SetU16(EMU_MSG_REPLYLEN, 0);
            return EMU_MSG_HEADER;
        };
        Slots(8, 8);
    }
    static void Slots(std::uint32_t instruction, std::uint32_t data) {
        EMU_ActiveContext().values.regs[NIOS2_SLOT_COUNT_WORD] = instruction << 24 | data << 16;
    }
    static BreakpointList &List() { return BREAK_OnchipList(); }
    static BreakpointRecord &Add(std::uint32_t start, std::uint32_t end, std::uint32_t typeMask,
                                 std::uint32_t actions = BREAK_ACT_STOP) {
        BreakpointRecord *r = BREAK_NewRecord(List(), nullptr);
        r->start = ParAddress{start, kDataClass, 0};
        r->end = ParAddress{end, kDataClass, 0};
        r->rangeGiven = start != end;
        r->typeMask = typeMask;
        r->actions = actions;
        r->state = BREAK_STATE_ONCHIP;
        return *r;
    }
    static void WithData(BreakpointRecord &r, std::uint32_t width, std::uint64_t value, std::uint64_t mask) {
        r.options |= BREAK_OPT_DATA;
        r.dataCompareIndex = BREAK_InternDataCompare(
            List(), BreakDataCompare{BREAK_DATA_IN_USE | width << BREAK_DATA_WIDTH_SHIFT, value, mask});
    }
    static int Commit(std::uint32_t request = kSend) {
        BREAK_BuildCommittedList(List());
        return BREAK_CommitOnchipNios2(List(), request);
    }
    static std::vector<ScriptedRequest> Sent() {
        std::vector<ScriptedRequest> sent;
        for (const ScriptedRequest &r : ScriptedLink::The().requests)
            if (r.Code() == NIOS2_ONCHIP_MESSAGE)
                sent.push_back(r);
        return sent;
    }
    static std::uint32_t Word(const ScriptedRequest &r, int index) {
        const auto at = static_cast<std::size_t>(4 * index);
        return r.payload[at] | r.payload[at + 1] << 8 | r.payload[at + 2] << 16 |
               static_cast<std::uint32_t>(r.payload[at + 3]) << 24;
    }
};

TEST_F(Nios2Onchip, ProgramBreakpointsTakeInstructionSlotsUntilNoneIsLeft) {
    Slots(2, 4);
    BreakpointRecord &a = Add(0x100, 0x100, BREAK_TYPE_PROGRAM);
    BreakpointRecord &b = Add(0x200, 0x200, BREAK_TYPE_PROGRAM);
    ASSERT_EQ(Commit(), 1);
    EXPECT_EQ(a.comparatorMask, 17u);
    EXPECT_EQ(b.comparatorMask, 18u);
    EXPECT_EQ(a.hitQualifier, 1u);
    const std::vector<ScriptedRequest> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].totalLength, EMU_MSG_HEADER + 320);
    EXPECT_EQ(Word(sent[0], NIOS2_IMAGE_INSTRUCTION_ADDRESS), 0x100u);
    EXPECT_EQ(Word(sent[0], NIOS2_IMAGE_INSTRUCTION_ADDRESS + 1), 0x200u);
    EXPECT_EQ(Word(sent[0], NIOS2_IMAGE_INSTRUCTION_CONTROL), NIOS2_CTRL_INSTRUCTION | NIOS2_CTRL_STOP);

    Add(0x300, 0x300, BREAK_TYPE_PROGRAM);
    EXPECT_EQ(Commit(), -430);
    EXPECT_EQ(Sent().size(), 1u); // nothing is sent when a breakpoint cannot be placed
}

// Ranges and masked values take even-aligned pairs; a single takes the first free slot.
TEST_F(Nios2Onchip, DataRangesTakePairsAndSinglesFillTheGaps) {
    BreakpointRecord &first = Add(0x1000, 0x10FF, BREAK_TYPE_READ);
    BreakpointRecord &second = Add(0x2000, 0x20FF, BREAK_TYPE_READ);
    BreakpointRecord &single = Add(0x3000, 0x3000, BREAK_TYPE_WRITE);
    ASSERT_EQ(Commit(), 1);
    EXPECT_EQ(first.comparatorMask, 1u);
    EXPECT_EQ(second.comparatorMask, 3u);
    EXPECT_EQ(single.comparatorMask, 5u);
    const ScriptedRequest sent = Sent().back();
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_ADDRESS + 0), 0x1000u);
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_ADDRESS + 1), 0x10FFu);
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_CONTROL + 0),
              NIOS2_CTRL_DATA_READ | NIOS2_CTRL_PAIR | NIOS2_CTRL_STOP);
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_CONTROL + 1), 0u);
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_CONTROL + 4), NIOS2_CTRL_DATA_WRITE | NIOS2_CTRL_STOP);

    // With slot 1 taken by a single, the pair goes to slots 2 and 3 (the list is in address order).
    BREAK_EmptyList(List());
    Add(0x3000, 0x3000, BREAK_TYPE_WRITE);
    Add(0x3004, 0x3004, BREAK_TYPE_WRITE);
    BreakpointRecord &pair = Add(0x4000, 0x40FF, BREAK_TYPE_READ | BREAK_TYPE_WRITE);
    ASSERT_EQ(Commit(), 1);
    EXPECT_EQ(pair.comparatorMask, 3u);
    EXPECT_EQ(Word(Sent().back(), NIOS2_IMAGE_DATA_CONTROL + 2) & NIOS2_CTRL_DATA_READ_WRITE,
              NIOS2_CTRL_DATA_READ_WRITE);
}

// A byte DATA test at an odd address compares its byte lane; the pair's second slot holds the
// bits that count.
TEST_F(Nios2Onchip, DataValueGoesToItsByteLane) {
    BreakpointRecord &r = Add(0x2001, 0x2001, BREAK_TYPE_WRITE);
    WithData(r, 1, 0x12, 0);
    ASSERT_EQ(Commit(), 1);
    const ScriptedRequest sent = Sent().back();
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_CONTROL) & (NIOS2_CTRL_COMPARE_VALUE | NIOS2_CTRL_PAIR),
              NIOS2_CTRL_COMPARE_VALUE | NIOS2_CTRL_PAIR);
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_VALUE), 0x1200u);
    EXPECT_EQ(Word(sent, NIOS2_IMAGE_DATA_VALUE + 1), 0xFF00u);
}

TEST_F(Nios2Onchip, UnsupportedBreakpointsAreRefused) {
    const struct {
        const char *what;
        std::uint32_t start, end, typeMask, options, actions;
        int result;
    } cases[] = {
        {"program range", 0x100, 0x1FF, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP, -445},
        {"program with DATA", 0x100, 0x100, BREAK_TYPE_PROGRAM, BREAK_OPT_DATA, BREAK_ACT_STOP, -425},
        {"program TraceEnable", 0x100, 0x100, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_TRACE_ENABLE, -415},
        {"program pass", 0x100, 0x100, BREAK_TYPE_PROGRAM_PASS, 0, BREAK_ACT_STOP, -415},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BREAK_EmptyList(List());
        BreakpointRecord &r = Add(c.start, c.end, c.typeMask, c.actions);
        r.options = c.options;
        EXPECT_EQ(Commit(), c.result);
    }
}

// A breakpoint at the program pointer asks for a step off first when the request allows it; a
// check-only request sends nothing; a step request after a transfer empties the unit once.
TEST_F(Nios2Onchip, RequestsDecideWhatIsSent) {
    EMU_ActiveContext().values.regs[REG_PP] = 0x100;
    BreakpointRecord &r = Add(0x100, 0x100, BREAK_TYPE_PROGRAM);
    EXPECT_EQ(Commit(BREAK_ONCHIP_CHECK), 4);
    EXPECT_TRUE(r.onchipFlags & BREAK_ONCHIP_AT_PC);
    EXPECT_EQ(Commit(0x1), 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Commit(BREAK_ONCHIP_HANDLED), 1);
    ASSERT_EQ(Sent().size(), 1u);

    EXPECT_EQ(Commit(BREAK_ONCHIP_STEP | kSend), 1);
    ASSERT_EQ(Sent().size(), 2u);
    for (int i = 0; i < NIOS2_ONCHIP_IMAGE_WORDS; ++i)
        EXPECT_EQ(Word(Sent().back(), i), 0u) << i;
    // The unit is empty already: nothing more to send.
    EXPECT_EQ(Commit(BREAK_ONCHIP_STEP | kSend), 1);
    EXPECT_EQ(Sent().size(), 2u);
    // After a reset the unit's state is unknown: the empty image goes out again.
    BREAK_ForgetOnchipNios2();
    EXPECT_EQ(Commit(BREAK_ONCHIP_STEP | kSend), 1);
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(Nios2Onchip, FailedTransferIsReported) {
    ScriptedLink::The().responder = [](EmuMessage *m, int) {
        m->bytes[EMU_MSG_STATUS] = 16;
        return EMU_MSG_HEADER;
    };
    Add(0x100, 0x100, BREAK_TYPE_PROGRAM);
    EXPECT_EQ(Commit(), -5);
}

// The generic list of the back ends that place breakpoints themselves.
TEST_F(Nios2Onchip, GenericListIsSentOnceAndItsStatusesChecked) {
    BreakpointRecord &program = Add(0x100, 0x100, BREAK_TYPE_PROGRAM);
    BreakpointRecord &data = Add(0x2000, 0x2003, BREAK_TYPE_WRITE, BREAK_ACT_TRACE_ON);
    WithData(data, 4, 0x55, 0xF0);
    BREAK_BuildCommittedList(List());
    ASSERT_EQ(BREAK_CommitListNios2(List(), kSend), 1);
    EXPECT_EQ(program.comparatorMask, 1u);
    EXPECT_EQ(data.comparatorMask, 2u);
    auto lists = [] {
        std::vector<ScriptedRequest> sent;
        for (const ScriptedRequest &r : ScriptedLink::The().requests)
            if (r.Code() == NIOS2_LIST_MESSAGE && r.SubCode() == NIOS2_LIST_SUBCODE)
                sent.push_back(r);
        return sent;
    };
    ASSERT_EQ(lists().size(), 1u);
    const ScriptedRequest first = lists()[0];
    EXPECT_EQ(first.totalLength, EMU_MSG_HEADER + 2 * NIOS2_LIST_RECORD_SIZE);
    EXPECT_EQ(first.header[EMU_MSG_LENGTH], 2);
    const std::size_t second = NIOS2_LIST_RECORD_SIZE;
    EXPECT_EQ(first.payload[second + 0], BREAK_TYPE_WRITE);
    EXPECT_EQ(first.payload[second + 1], 48 + 1); // TraceON with DATA
    EXPECT_EQ(first.payload[second + 2], 2);
    EXPECT_EQ(Word(first, 14 + 2), 0x2000u);
    EXPECT_EQ(Word(first, 14 + 4), 0x2003u);
    EXPECT_EQ(Word(first, 14 + 6), 0x55u);
    EXPECT_EQ(Word(first, 14 + 10), 0xF0u);

    // The same list again: nothing to send.
    ASSERT_EQ(BREAK_CommitListNios2(List(), kSend), 1);
    EXPECT_EQ(lists().size(), 1u);

    // The back end has no room for the second record.
    BREAK_ForgetListNios2();
    ScriptedLink::The().responder = [](EmuMessage *m, int total) {
        const int length = total - EMU_MSG_HEADER;
        m->Payload()[NIOS2_LIST_RECORD_SIZE + 3] = 2;
        m->bytes[EMU_MSG_STATUS] = 1;
        m->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
        return total;
    };
    EXPECT_EQ(BREAK_CommitListNios2(List(), kSend), -430);
    // Not kept as sent: the next commit tries again.
    EXPECT_EQ(BREAK_CommitListNios2(List(), kSend), -430);
    EXPECT_EQ(lists().size(), 3u);
}

TEST_F(Nios2Onchip, GenericListRefusesWhatTheBackEndsCannotTake) {
    Add(0x100, 0x100, BREAK_TYPE_PROGRAM, BREAK_ACT_STOP | BREAK_ACT_TRACE_ON);
    BREAK_BuildCommittedList(List());
    EXPECT_EQ(BREAK_CommitListNios2(List(), kSend), -415);
    BREAK_EmptyList(List());
    for (std::uint32_t i = 0; i < 256; ++i)
        Add(0x1000 + 4 * i, 0x1000 + 4 * i, BREAK_TYPE_PROGRAM);
    BREAK_BuildCommittedList(List());
    EXPECT_EQ(BREAK_CommitListNios2(List(), kSend), -430);
}

// The software breakpoints a back end places itself: only those the commit made software
// breakpoints, refused when the remote cannot set them, kept as they were while the core must
// step off a breakpoint at the program pointer.
TEST_F(Nios2Onchip, SoftwareCollectionTakesThePlacedProgramBreakpoints) {
    auto soft = [](std::uint32_t address) -> BreakpointRecord & {
        BreakpointRecord &r = Add(address, address, BREAK_TYPE_PROGRAM);
        r.state = BREAK_STATE_SOFT;
        return r;
    };
    soft(0x100);
    Add(0x200, 0x200, BREAK_TYPE_PROGRAM); // on chip: not the remote's
    soft(0x300).start.access = kDataClass | 1;
    EMU_ActiveContext().values.regs[REG_PP] = 0x1000;
    BREAK_BuildCommittedList(List());
    ASSERT_EQ(BREAK_CollectSoftwareNios2(List(), kSend), 1);
    const std::vector<Nios2SoftEntry> &table = BREAK_SoftTableNios2().entries;
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].address, 0x100u);
    EXPECT_EQ(table[1].address, 0x300u);
    EXPECT_EQ(table[1].length, 4u);
    EXPECT_EQ(table[1].access, kDataClass | 1);
    EXPECT_TRUE(ScriptedLink::The().requests.empty()); // nothing goes to the target from here

    // At the program pointer a Go that leaves it steps off first; the table stays.
    EMU_ActiveContext().values.regs[REG_PP] = 0x300;
    EXPECT_EQ(BREAK_CollectSoftwareNios2(List(), BREAK_ONCHIP_LEAVING), 4);
    EXPECT_EQ(BREAK_SoftTableNios2().entries.size(), 2u);
    // A request that takes no breakpoints empties it.
    ASSERT_EQ(BREAK_CollectSoftwareNios2(List(), BREAK_ONCHIP_NO_BREAKPOINTS), 1);
    EXPECT_TRUE(BREAK_SoftTableNios2().entries.empty());

    const struct {
        const char *what;
        std::uint32_t end, typeMask;
        int count, result;
    } cases[] = {
        {"data breakpoint", 0x500, BREAK_TYPE_WRITE, 1, -415},
        {"program range", 0x5FF, BREAK_TYPE_PROGRAM, 1, -445},
        {"more than 256", 0x500, BREAK_TYPE_PROGRAM, 257, -432},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BREAK_EmptyList(List());
        for (int i = 0; i < c.count; ++i) {
            const std::uint32_t at = 0x500 + 16 * static_cast<std::uint32_t>(i);
            Add(at, c.end + at - 0x500, c.typeMask).state = BREAK_STATE_SOFT;
        }
        BREAK_BuildCommittedList(List());
        EXPECT_EQ(BREAK_CollectSoftwareNios2(List(), kSend), c.result);
    }
}

} // namespace
