// The breakpoint lists, their record pools and side tables, and BREAK_Set.
#include "emu/break/store.h"

#include <algorithm>
#include <cstring>

#include "emu/addrtext.h"
#include "emu/break/breaklist.h"
#include "emu/break/commit.h"
#include "emu/break/edit.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"

namespace {

enum ListIndex {
    LIST_BREAK,
    LIST_REMOVAL,
    LIST_ONCHIP,
    LIST_EXCLUDE,
    LIST_RANGE,
    LIST_PROGRAMMED,
    LIST_COUNT
};

struct StoreState {
    BreakpointList lists[LIST_COUNT];
    std::vector<BreakConditionRecord> conditions;
    std::vector<BreakCommandRecord> commands;
    std::vector<BreakCounterRecord> counters;
    // The first breakpoint gets 2: the counter is incremented before use.
    std::uint32_t serialCounter = 1;
    std::uint32_t lastSerial = 0;
    bool temporariesExist = false;
    BreakpointRecord *lastHit = nullptr;
    bool spacesSignificant = false;
};

StoreState &S() {
    static StoreState state;
    return state;
}

void ResetBreakStore() {
    S() = StoreState{};
}

// The target status "#emu_errtime": the operation is not possible while the core runs.
constexpr int TARGET_STATUS_TIME = 8;

std::uint32_t Low32(const ParAddress &address) {
    return static_cast<std::uint32_t>(address.address);
}

// Adds delta to the low 32 bits of the offset, leaving the high bits alone.
void AddLow32(ParAddress *address, std::uint32_t delta) {
    address->address =
        (address->address & ~0xFFFFFFFFull) | static_cast<std::uint32_t>(address->address + delta);
}

int Sign(std::int64_t difference) {
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

int CompareUnsigned(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// "By difference": the sign of the 32-bit difference, as the list has always sorted.
int CompareByDifference(std::uint32_t a, std::uint32_t b) {
    return Sign(static_cast<std::int32_t>(a - b));
}

template <typename Entry>
std::size_t FirstFreeOrAppend(std::vector<Entry> &table, bool (*isFree)(const Entry &)) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (isFree(table[i])) {
            return i;
        }
    }
    table.emplace_back();
    return table.size() - 1;
}

} // namespace

QVX_REGISTER_RESET(ResetBreakStore, QVX_RESET_SUBSYSTEM)

BreakpointList &BREAK_List() {
    return S().lists[LIST_BREAK];
}
BreakpointList &BREAK_RemovalList() {
    return S().lists[LIST_REMOVAL];
}
BreakpointList &BREAK_OnchipList() {
    return S().lists[LIST_ONCHIP];
}
BreakpointList &BREAK_ExcludeList() {
    return S().lists[LIST_EXCLUDE];
}
BreakpointList &BREAK_RangeList() {
    return S().lists[LIST_RANGE];
}
BreakpointList &BREAK_ProgrammedList() {
    return S().lists[LIST_PROGRAMMED];
}

std::vector<BreakConditionRecord> &BREAK_ConditionTable() {
    return S().conditions;
}
std::vector<BreakCommandRecord> &BREAK_CommandTable() {
    return S().commands;
}
std::vector<BreakCounterRecord> &BREAK_CounterTable() {
    return S().counters;
}

std::uint32_t BREAK_LastSerialNumber() {
    return S().lastSerial;
}
bool BREAK_TemporariesExist() {
    return S().temporariesExist;
}
void BREAK_SetTemporariesExist(bool exist) {
    S().temporariesExist = exist;
}

BreakpointRecord *BREAK_LastHitRecord() {
    return S().lastHit;
}
void BREAK_SetLastHitRecord(BreakpointRecord *record) {
    S().lastHit = record;
}

bool BREAK_AddressSpacesSignificant() {
    return S().spacesSignificant;
}
void BREAK_SetAddressSpacesSignificant(bool significant) {
    S().spacesSignificant = significant;
}
std::uint16_t BREAK_SpaceKeyOf(const ParAddress &address) {
    return static_cast<std::uint16_t>(address.access & PAR_ACC_SPACEID_MASK);
}

void BREAK_NormaliseRange(ParAddress *start, ParAddress *end, bool program) {
    void (*complete)(ParAddress *) = program ? EMU_AddressDefaultProgramClass : EMU_AddressDefaultDataClass;
    complete(start);
    // The end is completed as the first address behind the range, so that a class boundary right
    // behind it decides as it does for the next range.
    AddLow32(end, 1);
    complete(end);
    AddLow32(end, 0xFFFFFFFFu);
    // Without a symbol layer every address is in one space: the class-completed words are the key.
}

BreakpointRecord *BREAK_AppendRecord(BreakpointList &list) {
    const std::size_t slot = list.recordCount;
    if (slot == list.records.size()) {
        if (list.records.size() == list.records.capacity()) {
            list.records.reserve(2 * list.records.capacity() + 16);
        }
        list.records.push_back(std::make_unique<BreakpointRecord>());
    }
    ++list.recordCount;
    BreakpointRecord &record = *list.records[slot];
    record.slotIndex = static_cast<std::uint32_t>(slot);
    return &record;
}

BreakpointRecord *BREAK_AllocRecord(BreakpointList &list) {
    if (list.freeCursor != BREAK_NO_FREE_RECORD) {
        for (std::size_t i = list.freeCursor; i < list.recordCount; ++i) {
            if (list.records[i]->state == 0) {
                list.freeCursor = i + 1;
                return list.records[i].get();
            }
        }
        list.freeCursor = BREAK_NO_FREE_RECORD;
    }
    return BREAK_AppendRecord(list);
}

BreakpointRecord *BREAK_NewRecord(BreakpointList &list, std::uint32_t *outId) {
    BreakpointRecord *record = BREAK_AppendRecord(list);
    record->CopyFrom(BreakpointRecord{});
    record->state = BREAK_STATE_CREATED;
    if (outId != nullptr) {
        *outId = record->slotIndex + 1;
    }
    return record;
}

BreakpointRecord *BREAK_AddRecordCopy(BreakpointList &list, const BreakpointRecord &source,
                                      std::uint32_t *outId) {
    BreakpointRecord *record = BREAK_AppendRecord(list);
    record->CopyFrom(source);
    if (outId != nullptr) {
        *outId = record->slotIndex + 1;
    }
    return record;
}

void BREAK_FreeRecord(BreakpointList &list, BreakpointRecord &record) {
    record.state = 0;
    if (list.freeCursor == BREAK_NO_FREE_RECORD || record.slotIndex < list.freeCursor) {
        list.freeCursor = record.slotIndex;
    }
}

void BREAK_EmptyList(BreakpointList &list) {
    list.recordCount = 0;
    list.freeCursor = 0;
    list.committed.clear();
    list.lookupCursor = 0;
}

int BREAK_InternDataCompare(BreakpointList &list, const BreakDataCompare &entry) {
    const std::size_t index = FirstFreeOrAppend<BreakDataCompare>(
        list.dataCompares, [](const BreakDataCompare &e) { return (e.flags & BREAK_DATA_IN_USE) == 0; });
    list.dataCompares[index] = entry;
    return static_cast<int>(index);
}

bool BREAK_SameDataCompare(const BreakpointList &list, const BreakpointRecord &a, const BreakpointRecord &b) {
    const bool aData = (a.options & BREAK_OPT_DATA) != 0;
    const bool bData = (b.options & BREAK_OPT_DATA) != 0;
    if (!aData || !bData) {
        return aData == bData;
    }
    const auto entry = [&list](const BreakpointRecord &r) -> const BreakDataCompare * {
        if (r.dataCompareIndex < 0 ||
            static_cast<std::size_t>(r.dataCompareIndex) >= list.dataCompares.size()) {
            return nullptr;
        }
        return &list.dataCompares[static_cast<std::size_t>(r.dataCompareIndex)];
    };
    const BreakDataCompare *ea = entry(a);
    const BreakDataCompare *eb = entry(b);
    if (ea == nullptr || eb == nullptr) {
        return ea == eb;
    }
    return (ea->flags & BREAK_DATA_COMPARED_FLAGS) == (eb->flags & BREAK_DATA_COMPARED_FLAGS) &&
           ea->value == eb->value && ea->mask == eb->mask;
}

int BREAK_CompareCommitted(const BreakpointRecord &a, const BreakpointRecord &b) {
    int c = 0;
    if (BREAK_AddressSpacesSignificant()) {
        c = CompareUnsigned(BREAK_SpaceKeyOf(a.start), BREAK_SpaceKeyOf(b.start));
    }
    if (c == 0) {
        c = CompareUnsigned(Low32(a.start), Low32(b.start));
    }
    if (c == 0) {
        c = CompareUnsigned(Low32(a.end), Low32(b.end));
    }
    if (c == 0) {
        c = CompareByDifference(a.typeMask, b.typeMask);
    }
    if (c == 0) {
        c = CompareByDifference(a.options & ~BREAK_OPT_INACTIVE, b.options & ~BREAK_OPT_INACTIVE);
    }
    if (c == 0) {
        c = CompareByDifference(a.actions, b.actions);
    }
    if (c == 0) {
        c = CompareUnsigned(a.taskMagic, b.taskMagic);
    }
    if (c == 0) {
        c = Sign(static_cast<int>(a.machineId) - static_cast<int>(b.machineId));
    }
    if (c == 0) {
        c = Sign(static_cast<std::int64_t>(a.core) - b.core);
    }
    if (c == 0) {
        c = CompareByDifference(a.coreSelector, b.coreSelector);
    }
    return c;
}

int BREAK_CompareDerived(const BreakpointRecord &a, const BreakpointRecord &b) {
    constexpr std::uint32_t ALL_CORES = 0x1000;
    const bool aAll = (a.onchipFlags & ALL_CORES) != 0;
    const bool bAll = (b.onchipFlags & ALL_CORES) != 0;
    if (aAll != bAll) {
        return aAll ? -1 : 1;
    }
    return BREAK_CompareCommitted(a, b);
}

void BREAK_BuildCommittedList(BreakpointList &list) {
    list.committed.clear();
    for (std::size_t i = 0; i < list.recordCount; ++i) {
        if (list.records[i]->state != 0) {
            list.committed.push_back(list.records[i].get());
        }
    }
    std::stable_sort(list.committed.begin(), list.committed.end(),
                     [](const BreakpointRecord *a, const BreakpointRecord *b) {
                         return BREAK_CompareDerived(*a, *b) < 0;
                     });
    list.lookupCursor = 0;
}

void BREAK_CopyList(const BreakpointList &source, BreakpointList &target) {
    BREAK_EmptyList(target);
    target.dataCompares = source.dataCompares;
    for (std::size_t i = 0; i < source.recordCount; ++i) {
        BREAK_AppendRecord(target)->CopyFrom(*source.records[i]);
    }
    BREAK_BuildCommittedList(target);
}

void BREAK_AppendList(const BreakpointList &source, BreakpointList &target) {
    for (std::size_t i = 0; i < source.recordCount; ++i) {
        const BreakpointRecord &from = *source.records[i];
        BreakpointRecord *copy = BREAK_AppendRecord(target);
        copy->CopyFrom(from);
        if (from.dataCompareIndex >= 0 &&
            static_cast<std::size_t>(from.dataCompareIndex) < source.dataCompares.size()) {
            copy->dataCompareIndex = BREAK_InternDataCompare(
                target, source.dataCompares[static_cast<std::size_t>(from.dataCompareIndex)]);
        }
    }
    BREAK_BuildCommittedList(target);
}

bool BREAK_CurrentCoreRuns() {
    return EMU_CurrentCoreState().xrunning == 1;
}

void BREAK_Set(const ParAddress &from, const ParAddress *to, std::uint32_t commitFlags,
               std::uint32_t typeMask, std::uint32_t options, std::uint32_t actions,
               const BreakDataCompare *dataCompare, const BreakConditionRecord *condition,
               const BreakCommandRecord *command, const ParAddress *dataFrom, const ParAddress *dataTo,
               std::uint32_t taskMagicLow, std::uint32_t taskMagicHigh, std::uint32_t machineId,
               std::int32_t core, std::int32_t count) {
    StoreState &s = S();
    BREAK_EmptyList(BREAK_RemovalList());

    BreakpointRecord made;
    made.state = BREAK_STATE_CREATED;
    made.typeMask = typeMask;
    made.options = options;
    made.actions = actions;
    made.serialNumber = ++s.serialCounter;
    s.lastSerial = made.serialNumber;
    made.start = from;
    made.end = to != nullptr ? *to : from;
    made.rangeGiven = to != nullptr ? 1 : 0;
    BREAK_NormaliseRange(&made.start, &made.end, (typeMask & BREAK_TYPES_PROGRAM_CLASS) != 0);
    if (to == nullptr) {
        made.end = made.start;
    }

    BreakpointList &list = BREAK_List();
    BreakpointRecord *record = BREAK_AllocRecord(list);
    record->CopyFrom(made);

    if ((options & BREAK_OPT_DATA) != 0 && dataCompare != nullptr) {
        record->dataCompareIndex = BREAK_InternDataCompare(list, *dataCompare);
    }
    if ((options & BREAK_OPT_CONDITION) != 0 && condition != nullptr) {
        const std::size_t index = FirstFreeOrAppend<BreakConditionRecord>(
            s.conditions, [](const BreakConditionRecord &e) { return e.text[0] == 0; });
        s.conditions[index] = *condition;
        s.conditions[index].text[BREAK_CONDITION_TEXT_SIZE - 1] = 0;
        record->conditionIndex = static_cast<std::int32_t>(index);
    }
    if ((options & BREAK_OPT_CMD) != 0 && command != nullptr) {
        const std::size_t index = FirstFreeOrAppend<BreakCommandRecord>(
            s.commands, [](const BreakCommandRecord &e) { return e.text[0] == 0; });
        s.commands[index] = *command;
        s.commands[index].text[BREAK_COMMAND_TEXT_SIZE - 1] = 0;
        record->commandIndex = static_cast<std::int32_t>(index);
    }
    if ((options & BREAK_OPT_COUNT) != 0) {
        const std::size_t index = FirstFreeOrAppend<BreakCounterRecord>(
            s.counters, [](const BreakCounterRecord &e) { return (e.flags & BREAK_COUNTER_IN_USE) == 0; });
        s.counters[index].target = count;
        s.counters[index].current = 0;
        record->counterIndex = static_cast<std::int32_t>(index);
    }
    if ((options & BREAK_OPT_TASK) != 0) {
        record->taskMagic = (static_cast<std::uint64_t>(taskMagicHigh) << 32) | taskMagicLow;
    }
    if ((options & BREAK_OPT_MACHINE) != 0) {
        record->machineId = static_cast<std::uint16_t>(machineId);
    }
    if ((options & BREAK_OPT_CORE) != 0) {
        record->core = core;
    }
    if ((typeMask & BREAK_TYPES_OPERAND) != 0) {
        if (dataFrom != nullptr) {
            record->dataStart = *dataFrom;
            record->dataEnd = *dataFrom;
        }
        if (dataTo != nullptr) {
            record->dataEnd = *dataTo;
            record->dataEndGiven = 1;
        }
    }
    if ((options & BREAK_OPT_TEMPORARY) != 0) {
        s.temporariesExist = true;
    }
    if ((commitFlags & BREAK_COMMIT_DEFER) != 0) {
        return;
    }
    const std::uint32_t flags =
        commitFlags | ((options & BREAK_OPT_RUN_TEMPORARY) != 0 ? BREAK_COMMIT_INTERNAL : 0);
    if (BREAK_CommitEx(flags) < 0 && (commitFlags & BREAK_COMMIT_NO_REPORT) != 0) {
        // The caller asked for a breakpoint that is placed or none at all.
        BREAK_FreeRecord(list, *record);
        BREAK_CommitEx(flags);
        BREAK_SetLastCommitResult(-1);
    }
    BREAK_ApplyPendingRemovals();
}

void BREAK_Reset() {
    StoreState &s = S();
    if (BREAK_CurrentCoreRuns() && !BREAK_List().committed.empty()) {
        EMU_SetError(TARGET_STATUS_TIME);
        EMU_TestDeviceError();
        return;
    }
    for (int i = 0; i < LIST_COUNT; ++i) {
        if (i != LIST_PROGRAMMED) {
            s.lists[i] = BreakpointList{};
        }
    }
    s.conditions.clear();
    s.commands.clear();
    s.counters.clear();
    s.temporariesExist = false;
    s.lastHit = nullptr;
    // The list windows' selection points into the lists just emptied.
    BREAK_SelClear();
    BREAK_SetListTexts("", "");
    BREAK_ResetCommitState();
    BREAK_Commit();
}

BreakpointRecord *BREAK_FindUserEntry(const BreakpointRecord &record, const ParAddress &address,
                                      bool byAddress) {
    for (BreakpointRecord *entry : BREAK_List().committed) {
        if (byAddress) {
            if (Low32(entry->start) <= Low32(address) && Low32(address) <= Low32(entry->end) &&
                (entry->typeMask & record.typeMask) != 0) {
                return entry;
            }
        } else if (record.serialNumber != 0 && entry->serialNumber == record.serialNumber) {
            return entry;
        }
    }
    return nullptr;
}

BreakpointRecord *BREAK_FindCommittedCopy(const BreakpointRecord &record) {
    if (record.serialNumber == 0) {
        return nullptr;
    }
    for (BreakpointRecord *entry : BREAK_ProgrammedList().committed) {
        if (entry->serialNumber == record.serialNumber) {
            return entry;
        }
    }
    return nullptr;
}

bool BREAK_IsUniquelyAddressable(const BreakpointRecord &record) {
    const std::uint32_t mask =
        (record.typeMask & BREAK_TYPES_ACCESS) != 0 ? record.typeMask : BREAK_TYPES_LIVE;
    int count = 0;
    for (const BreakpointRecord *entry : BREAK_List().committed) {
        if (BREAK_AddressSpacesSignificant() &&
            BREAK_SpaceKeyOf(entry->start) != BREAK_SpaceKeyOf(record.start)) {
            continue;
        }
        if (Low32(entry->start) <= Low32(record.end) && Low32(entry->end) >= Low32(record.start) &&
            (entry->typeMask & mask) != 0) {
            ++count;
        }
    }
    return count == 1;
}

int BREAK_FormatTypeCode(char *buffer, std::uint64_t flagWord) {
    static const char *const kinds[16] = {"ct   ", "     ", "SPOT ", "WATCH", "TE   ", "TD   ",
                                          "TON  ", "TOFF ", "TT   ", "BT   ", "BC   ", "COV  ",
                                          "XXX  ", "XXX  ", "XXX  ", "XXX  "};
    static const struct {
        std::uint32_t value;
        const char *text;
    } accesses[] = {
        {0x0, "    "},    {0x1, "   P"},    {0x8, "  R "},    {0x9, "  RP"},    {0x10, " W  "},
        {0x11, " W P"},   {0x18, " WR "},   {0x19, " WRP"},   {0x801, "  rP"},  {0x808, "  rR"},
        {0x810, "  rW"},  {0x818, " rRW"},  {0x1001, "  mP"}, {0x1008, "  mR"}, {0x1010, "  mW"},
        {0x1018, " mRW"}, {0x4000, "  PP"}, {0x4001, "  PP"}, {0x8000, "  PF"}, {0x8001, "  PF"},
    };
    const std::uint32_t access = static_cast<std::uint32_t>(flagWord & 0xD819u);
    const char eFlag = (flagWord & 0x2000u) != 0 ? 'e' : ' ';
    if ((flagWord & BREAK_ACT_MARKERS) != 0) {
        const char *const letters = "EDCBA";
        for (int i = 0; i < 5; ++i) {
            buffer[i] = (flagWord & (0x200u >> i)) != 0 ? letters[i] : ' ';
        }
    } else {
        const unsigned kind = static_cast<unsigned>((flagWord >> 24) & 0xF);
        if (kind == 0 && access == 0) {
            // Nothing but possibly the e flag: the access text stays blank.
            std::memcpy(buffer, "     ", 5);
            buffer[5] = eFlag;
            std::memcpy(buffer + 6, "    ", 5);
            return 10;
        }
        std::memcpy(buffer, kinds[kind], 5);
    }
    buffer[5] = eFlag;
    const char *text = " XXX";
    for (const auto &entry : accesses) {
        if (entry.value == access) {
            text = entry.text;
            break;
        }
    }
    std::memcpy(buffer + 6, text, 5);
    return 10;
}
