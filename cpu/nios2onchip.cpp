#include "cpu/nios2onchip.h"

#include <algorithm>
#include <array>
#include <vector>

#include "emu/break/onchip.h"
#include "emu/break/stop.h"
#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/message.h"
#include "emu/registerblock.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"

namespace {

// Actions that make a trigger something other than a plain stop.
constexpr std::uint32_t kNoPlainStop = 0x7E00C000u;
constexpr std::uint32_t kRequestSends = 0x1F0u;
constexpr std::uint32_t kRequestStepOff = BREAK_ONCHIP_LEAVING | BREAK_ONCHIP_CHECK;
constexpr int kDebugWordsFirst = 65;
constexpr int kDebugWords = 8;
constexpr int kStepFirst = 4;

using ListRecord = std::array<std::uint8_t, NIOS2_LIST_RECORD_SIZE>;

struct Nios2OnchipModule {
    int lastSent = -1; // breakpoints of the last transfer; -1 forgotten
    // The generic list as last sent successfully.
    bool listSent = false;
    std::vector<ListRecord> list;
    Nios2SoftTable soft;
};
Nios2OnchipModule g_nios2;

void ResetNios2Onchip() {
    g_nios2 = Nios2OnchipModule{};
}
QVX_REGISTER_RESET(ResetNios2Onchip, QVX_RESET_SUBSYSTEM)

using Image = std::array<std::uint32_t, NIOS2_ONCHIP_IMAGE_WORDS>;

std::uint32_t ActionBits(const BreakpointRecord &r, bool data) {
    std::uint32_t control = 0;
    if (!(r.actions & kNoPlainStop))
        control |= NIOS2_CTRL_STOP;
    if (r.actions & BREAK_ACT_TRACE_TRIGGER)
        control |= NIOS2_CTRL_TRACE_TRIGGER;
    if (r.actions & BREAK_ACT_TRACE_ON)
        control |= NIOS2_CTRL_TRACE_ON;
    if (r.actions & BREAK_ACT_TRACE_OFF)
        control |= NIOS2_CTRL_TRACE_OFF;
    if (data && (r.actions & (BREAK_ACT_TRACE_DATA | BREAK_ACT_TRACE_ENABLE)))
        control |= NIOS2_CTRL_TRACE_DATA;
    return control;
}

// The DATA test as one 32-bit compare value and don't-care mask at the byte lane of the start
// address; false when the test is no plain value (a range or a negated test).
bool DataValueToMask(const BreakpointList &list, const BreakpointRecord &r, std::uint32_t *value,
                     std::uint32_t *dontCare) {
    if (r.dataCompareIndex < 0 || static_cast<std::size_t>(r.dataCompareIndex) >= list.dataCompares.size())
        return false;
    const BreakDataCompare &entry = list.dataCompares[static_cast<std::size_t>(r.dataCompareIndex)];
    if (entry.flags & (BREAK_DATA_RANGE | BREAK_DATA_NEGATED))
        return false;
    int width = static_cast<int>((entry.flags & BREAK_DATA_WIDTH_MASK) >> BREAK_DATA_WIDTH_SHIFT);
    if (width == 0)
        width = 4;
    const int lane = static_cast<int>(r.start.address & 3);
    if (width > 4 || lane + width > 4)
        return false;
    const std::uint32_t widthMask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    *value = (static_cast<std::uint32_t>(entry.value) & widthMask) << (8 * lane);
    *dontCare =
        ~(widthMask << (8 * lane)) | ((static_cast<std::uint32_t>(entry.mask) & widthMask) << (8 * lane));
    return true;
}

std::uint32_t DataTypeControl(std::uint32_t typeMask) {
    switch (typeMask & (BREAK_TYPE_READ | BREAK_TYPE_WRITE)) {
    case BREAK_TYPE_READ:
        return NIOS2_CTRL_DATA_READ;
    case BREAK_TYPE_WRITE:
        return NIOS2_CTRL_DATA_WRITE;
    default:
        return NIOS2_CTRL_DATA_READ_WRITE;
    }
}

int Fail(int code, const BreakpointRecord &r) {
    return CT_SetError(code, r.errorReference, nullptr);
}

int SendImage(const Image &image) {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = NIOS2_ONCHIP_MESSAGE;
    message->bytes[EMU_MSG_SUBCODE] = 0;
    message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(EMU_Run().currentCore);
    for (int i = 0; i < NIOS2_ONCHIP_IMAGE_WORDS; ++i)
        message->SetU32(EMU_MSG_PAYLOAD + 4 * i, image[static_cast<std::size_t>(i)]);
    return EMU_MsgTransact(message, EMU_MSG_HEADER + 4 * NIOS2_ONCHIP_IMAGE_WORDS, 16);
}

void PutWord(ListRecord &record, int word, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        record[static_cast<std::size_t>(4 * word + i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The action byte of a generic record; -1 when the action is not one the back ends take.
int ListAction(std::uint32_t actions) {
    switch (actions) {
    case BREAK_ACT_STOP:
        return 0;
    case BREAK_ACT_TRACE_ENABLE:
        return 16;
    case BREAK_ACT_TRACE_ON:
        return 48;
    case BREAK_ACT_TRACE_OFF:
        return 64;
    case BREAK_ACT_TRACE_TRIGGER:
        return 32;
    default:
        return -1;
    }
}

// The three comparison words of a DATA test: a range as its bounds, a value with its don't-care
// bits, or nothing the back end can compare (a negated test).
void ListComparison(const BreakpointList &list, const BreakpointRecord &r, std::uint32_t *value,
                    std::uint32_t *upper, std::uint32_t *dontCare) {
    *value = *upper = *dontCare = 0;
    if (!(r.options & BREAK_OPT_DATA) || r.dataCompareIndex < 0 ||
        static_cast<std::size_t>(r.dataCompareIndex) >= list.dataCompares.size())
        return;
    const BreakDataCompare &entry = list.dataCompares[static_cast<std::size_t>(r.dataCompareIndex)];
    if (entry.flags & BREAK_DATA_NEGATED)
        return;
    *value = static_cast<std::uint32_t>(entry.value);
    if (entry.flags & BREAK_DATA_RANGE)
        *upper = static_cast<std::uint32_t>(entry.mask);
    else
        *dontCare = static_cast<std::uint32_t>(entry.mask);
}

} // namespace

int BREAK_CommitOnchipNios2(BreakpointList &list, std::uint32_t request) {
    RegisterBlock &context = EMU_ActiveContext();
    // The slot counts come with the debug words; a module not asked yet is asked now.
    if (context.values.regs[NIOS2_SLOT_COUNT_WORD] == 0 && EMU_CurrentCoreState().xrunning == 0)
        EMU_ReadDebugWordsNios2();
    const std::uint32_t slots = context.values.regs[NIOS2_SLOT_COUNT_WORD];
    const int instructionSlots = std::min<int>(static_cast<int>(slots >> 24), NIOS2_ONCHIP_SLOTS);
    const int dataSlots = std::min<int>(static_cast<int>((slots >> 16) & 0xFF), NIOS2_ONCHIP_SLOTS);
    const std::uint32_t pc = context.values.regs[REG_PP];

    Image image{};
    bool instructionUsed[NIOS2_ONCHIP_SLOTS] = {};
    bool dataUsed[NIOS2_ONCHIP_SLOTS] = {};
    bool atPc = false;
    int set = 0;
    if (!(request & BREAK_ONCHIP_REMOVE_ALL)) {
        for (BreakpointRecord *r : list.committed) {
            if (!r)
                break;
            if (r->typeMask == BREAK_TYPE_PROGRAM) {
                if (r->rangeGiven)
                    return Fail(BREAK_ERR_RANGE_ONCHIP, *r);
                if (r->options & BREAK_OPT_DATA)
                    return Fail(BREAK_ERR_DATA_ONCHIP, *r);
                if (r->actions & BREAK_ACT_TRACE_ENABLE)
                    return Fail(BREAK_ERR_TYPE_ONCHIP, *r);
                const auto free = std::find(instructionUsed, instructionUsed + instructionSlots, false);
                if (free == instructionUsed + instructionSlots)
                    return Fail(BREAK_ERR_TOO_MANY_ONCHIP, *r);
                const auto slot = static_cast<std::size_t>(free - instructionUsed);
                *free = true;
                image[NIOS2_IMAGE_INSTRUCTION_ADDRESS + slot] = static_cast<std::uint32_t>(r->start.address);
                image[NIOS2_IMAGE_INSTRUCTION_CONTROL + slot] =
                    NIOS2_CTRL_INSTRUCTION | ActionBits(*r, false);
                r->hitQualifier = 1;
                r->comparatorMask = static_cast<std::uint32_t>(slot) + NIOS2_INSTRUCTION_TRIGGER_BASE;
                if (static_cast<std::uint32_t>(r->start.address) == pc) {
                    atPc = true;
                    r->onchipFlags |= BREAK_ONCHIP_AT_PC;
                }
                ++set;
                continue;
            }
            const std::uint32_t access = r->typeMask & (BREAK_TYPE_READ | BREAK_TYPE_WRITE);
            if (access == 0 || (r->typeMask & ~(BREAK_TYPE_READ | BREAK_TYPE_WRITE)) != 0)
                return Fail(BREAK_ERR_TYPE_ONCHIP, *r);
            std::uint32_t control = DataTypeControl(r->typeMask) | ActionBits(*r, true);
            std::uint32_t value = 0, dontCare = 0;
            bool pair = false;
            if ((r->options & BREAK_OPT_DATA) && DataValueToMask(list, *r, &value, &dontCare)) {
                control |= NIOS2_CTRL_COMPARE_VALUE;
                pair = dontCare != 0;
            }
            if (r->rangeGiven && r->start.address != r->end.address)
                pair = true;
            int slot = -1;
            for (int i = 0; i < dataSlots; ++i) {
                if (pair && i % 2 == 0 && i + 1 < dataSlots && !dataUsed[i] && !dataUsed[i + 1]) {
                    slot = i;
                    break;
                }
                if (!pair && !dataUsed[i]) {
                    slot = i;
                    break;
                }
            }
            if (slot < 0)
                return Fail(BREAK_ERR_TOO_MANY_ONCHIP, *r);
            const auto s = static_cast<std::size_t>(slot);
            dataUsed[s] = true;
            if (pair) {
                dataUsed[s + 1] = true;
                control |= NIOS2_CTRL_PAIR;
                image[NIOS2_IMAGE_DATA_ADDRESS + s + 1] = static_cast<std::uint32_t>(r->end.address);
                image[NIOS2_IMAGE_DATA_CONTROL + s + 1] = 0;
                image[NIOS2_IMAGE_DATA_VALUE + s + 1] = ~dontCare;
            }
            image[NIOS2_IMAGE_DATA_ADDRESS + s] = static_cast<std::uint32_t>(r->start.address);
            image[NIOS2_IMAGE_DATA_CONTROL + s] = control;
            image[NIOS2_IMAGE_DATA_VALUE + s] = value;
            r->hitQualifier = 1;
            r->comparatorMask = static_cast<std::uint32_t>(slot) + 1;
            ++set;
        }
    }
    if ((request & kRequestStepOff) && atPc)
        return kStepFirst;
    if (!(request & kRequestSends) || (set == 0 && g_nios2.lastSent == 0))
        return 1;
    if (SendImage(image) != 1)
        return BREAK_ERR_TRANSFER;
    g_nios2.lastSent = set;
    return 1;
}

void BREAK_ForgetOnchipNios2() {
    g_nios2.lastSent = -1;
}

int BREAK_CommitListNios2(BreakpointList &list, std::uint32_t request) {
    constexpr std::uint32_t kRangeRefused = 0x2000000;
    std::vector<ListRecord> records;
    if (!(request & BREAK_ONCHIP_REMOVE_ALL)) {
        for (BreakpointRecord *r : list.committed) {
            if (!r)
                break;
            const std::uint32_t type = r->typeMask;
            const bool data = type == BREAK_TYPE_READ || type == BREAK_TYPE_WRITE ||
                              type == (BREAK_TYPE_READ | BREAK_TYPE_WRITE);
            const int action = ListAction(r->actions);
            if ((type != BREAK_TYPE_PROGRAM && !data) || action < 0)
                return Fail(BREAK_ERR_TYPE_ONCHIP, *r);
            if (records.size() == static_cast<std::size_t>(NIOS2_LIST_MAX))
                return Fail(BREAK_ERR_TOO_MANY_ONCHIP, *r);
            if ((EMU_InterfaceFlags() & kRangeRefused) && data && r->rangeGiven)
                return Fail(BREAK_ERR_RANGE_ONCHIP, *r);
            ListRecord record{};
            record[0] = static_cast<std::uint8_t>(type);
            record[1] = static_cast<std::uint8_t>(action + ((r->options & BREAK_OPT_DATA) ? 1 : 0));
            record[2] = static_cast<std::uint8_t>(records.size() + 1);
            std::uint32_t value, upper, dontCare;
            ListComparison(list, *r, &value, &upper, &dontCare);
            PutWord(record, 2, static_cast<std::uint32_t>(r->start.address));
            PutWord(record, 4, static_cast<std::uint32_t>(r->end.address));
            PutWord(record, 6, value);
            PutWord(record, 8, upper);
            PutWord(record, 10, dontCare);
            PutWord(record, 12, r->start.access);
            PutWord(record, 13, r->start.attribute);
            r->hitQualifier = 1;
            r->comparatorMask = static_cast<std::uint32_t>(records.size() + 1);
            records.push_back(record);
        }
    }
    if (g_nios2.listSent && records == g_nios2.list)
        return 1;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = NIOS2_LIST_MESSAGE;
    message->bytes[EMU_MSG_SUBCODE] = NIOS2_LIST_SUBCODE;
    message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(EMU_Run().currentCore);
    message->SetU32(EMU_MSG_LENGTH, static_cast<std::uint32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i)
        std::copy(records[i].begin(), records[i].end(), message->Payload() + NIOS2_LIST_RECORD_SIZE * i);
    const int length = static_cast<int>(records.size()) * NIOS2_LIST_RECORD_SIZE;
    EMU_MsgSend(message, EMU_MSG_HEADER + length, 16);
    EMU_MsgWaitReply(message);
    // Each record comes back with its status; a short reply tells nothing about the missing ones.
    const int answered =
        std::min<int>(message->ReplyLength() / NIOS2_LIST_RECORD_SIZE, static_cast<int>(records.size()));
    int result = 1;
    for (int i = 0; i < answered && result == 1; ++i) {
        const std::uint8_t status = message->Payload()[NIOS2_LIST_RECORD_SIZE * i + 3];
        if (status == 2)
            result = BREAK_ERR_TOO_MANY_ONCHIP;
        else if (status == 16)
            result = BREAK_ERR_TYPE_ONCHIP;
        else if (status > 1)
            result = BREAK_ERR_REFUSED;
    }
    if (EMU_MsgComplete(message) != 1)
        return BREAK_ERR_TRANSFER;
    if (result != 1)
        return result;
    g_nios2.list = std::move(records);
    g_nios2.listSent = true;
    return 1;
}

int BREAK_CollectSoftwareNios2(BreakpointList &list, std::uint32_t request) {
    constexpr std::uint32_t kProgramKinds =
        BREAK_TYPE_PROGRAM | BREAK_TYPE_PROGRAM_PASS | BREAK_TYPE_PROGRAM_FAIL;
    Nios2SoftTable table;
    bool atPc = false;
    if (!(request & BREAK_ONCHIP_REMOVE_ALL)) {
        const std::uint32_t pc = EMU_ActiveContext().values.regs[REG_PP];
        for (BreakpointRecord *r : list.committed) {
            if (!r)
                break;
            if (!(r->state & BREAK_STATE_SOFT))
                continue;
            if (!(r->typeMask & kProgramKinds))
                return Fail(BREAK_ERR_TYPE_ONCHIP, *r);
            if (r->rangeGiven)
                return Fail(BREAK_ERR_RANGE_ONCHIP, *r);
            if (table.entries.size() == static_cast<std::size_t>(NIOS2_SOFT_TABLE_MAX))
                return Fail(BREAK_ERR_TOO_MANY_SOFT, *r);
            Nios2SoftEntry entry;
            entry.address = static_cast<std::uint32_t>(r->start.address);
            entry.access = r->start.access;
            entry.space = r->start.attribute;
            table.entries.push_back(entry);
            if (entry.address == pc) {
                atPc = true;
                r->onchipFlags |= BREAK_ONCHIP_AT_PC;
            }
        }
    }
    // The core steps off the breakpoint first; the remote keeps the breakpoints it has until then.
    if (atPc && (request & kRequestStepOff))
        return kStepFirst;
    g_nios2.soft = std::move(table);
    return 1;
}

const Nios2SoftTable &BREAK_SoftTableNios2() {
    return g_nios2.soft;
}

void BREAK_ForgetListNios2() {
    g_nios2.list.clear();
    g_nios2.listSent = false;
}

int EMU_ReadDebugWordsNios2() {
    if (EMU_InterfaceFlags() & EMU_IF_GDB)
        return 1;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = NIOS2_DEBUG_WORDS_MESSAGE;
    message->bytes[EMU_MSG_SUBCODE] = NIOS2_DEBUG_WORDS_SUBCODE;
    message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(EMU_Run().currentCore);
    EMU_MsgSend(message, EMU_MSG_HEADER, 16);
    EMU_MsgWaitReply(message);
    std::uint32_t words[kDebugWords] = {};
    const bool complete = message->ReplyLength() >= 4 * kDebugWords;
    for (int i = 0; complete && i < kDebugWords; ++i)
        words[i] = message->GetU32(EMU_MSG_PAYLOAD + 4 * i);
    const int status = EMU_MsgComplete(message);
    if (status != 1 || !complete)
        return status;
    RegisterBlock &context = EMU_ActiveContext();
    for (int i = 0; i < kDebugWords; ++i)
        context.values.regs[kDebugWordsFirst + i] = words[i];
    return 1;
}
