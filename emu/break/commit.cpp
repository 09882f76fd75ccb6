// Placeholder bodies until the commit is built: the committed list and the side-table marks, the
// processor's software callback as the only check.
#include "emu/break/commit.h"

#include "emu/break/store.h"
#include "host/zrtl/resetreg.h"

namespace {

struct CommitState {
    std::int32_t lastResult = 1;
    BreakProcessorCallbacks callbacks;
};

CommitState &C() {
    static CommitState state;
    return state;
}

void ResetBreakCommit() {
    C() = CommitState{};
}

} // namespace

QVX_REGISTER_RESET(ResetBreakCommit, QVX_RESET_SUBSYSTEM)

int BREAK_CommitEx(std::uint32_t) {
    BREAK_SetLastHitRecord(nullptr);
    BreakpointList &list = BREAK_List();
    for (BreakDataCompare &entry : list.dataCompares) {
        entry.flags &= ~BREAK_DATA_IN_USE;
    }
    for (BreakCounterRecord &entry : BREAK_CounterTable()) {
        entry.flags &= ~BREAK_COUNTER_IN_USE;
    }
    BREAK_BuildCommittedList(list);
    std::vector<bool> conditionUsed(BREAK_ConditionTable().size()), commandUsed(BREAK_CommandTable().size());
    for (const BreakpointRecord *record : list.committed) {
        if ((record->options & BREAK_OPT_COUNT) != 0 && record->counterIndex >= 0) {
            BREAK_CounterTable()[static_cast<std::size_t>(record->counterIndex)].flags |=
                BREAK_COUNTER_IN_USE;
        }
        if ((record->options & BREAK_OPT_DATA) != 0 && record->dataCompareIndex >= 0) {
            list.dataCompares[static_cast<std::size_t>(record->dataCompareIndex)].flags |= BREAK_DATA_IN_USE;
        }
        if ((record->options & BREAK_OPT_CONDITION) != 0 && record->conditionIndex >= 0) {
            conditionUsed[static_cast<std::size_t>(record->conditionIndex)] = true;
        }
        if ((record->options & BREAK_OPT_CMD) != 0 && record->commandIndex >= 0) {
            commandUsed[static_cast<std::size_t>(record->commandIndex)] = true;
        }
    }
    for (std::size_t i = 0; i < conditionUsed.size(); ++i) {
        if (!conditionUsed[i]) {
            BREAK_ConditionTable()[i].text[0] = 0;
        }
    }
    for (std::size_t i = 0; i < commandUsed.size(); ++i) {
        if (!commandUsed[i]) {
            BREAK_CommandTable()[i].text[0] = 0;
        }
    }
    int result = 1;
    if (C().callbacks.software != nullptr) {
        result = C().callbacks.software(list, BREAK_REQUEST_PREPARE);
    }
    C().lastResult = result;
    return result;
}

int BREAK_Commit() {
    return BREAK_CommitEx(0);
}
int BREAK_CommitNoScriptCheck() {
    return BREAK_CommitEx(BREAK_COMMIT_NO_SCRIPT_CHECK);
}
int BREAK_CommitQuiet() {
    return BREAK_CommitEx(BREAK_COMMIT_QUIET);
}
std::int32_t BREAK_LastCommitResult() {
    return C().lastResult;
}
void BREAK_SetLastCommitResult(std::int32_t result) {
    C().lastResult = result;
}
void BREAK_BuildRangeList() {}
void BREAK_ResetCommitState() {}

BreakProcessorCallbacks &BREAK_ProcessorCallbacks() {
    return C().callbacks;
}

int BREAK_PatchMemory(int, const ParAddress &, std::uint8_t *, std::uint8_t *, int, int) {
    return 1;
}
int BREAK_PrepareSoftEntry(int, ParAddress *, std::uint8_t *, int, int) {
    return 0;
}
void BREAK_FillBreakCode(BreakpointRecord &) {}
bool BREAK_DebugModuleSoftMode() {
    return false;
}
int BREAK_ProgramOnchip(std::uint32_t) {
    return 1;
}
