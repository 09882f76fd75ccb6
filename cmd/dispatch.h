// Sub-command dispatch: executing the word that follows a matched command (a pre-command's
// sub-command, a keyword with its own handler, an option). Subsystems whose commands are methods
// of an object make dispatchers that carry the object; entries flagged CBF_FLAGMEMBER then run
// through their member handler with it.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

class CbfDispatcher {
public:
    explicit CbfDispatcher(void *owner = nullptr) : owner_(owner) {}

    void *Owner() const { return owner_; }
    bool IsDefault() const;

    int ExecuteWord(CBF_entry *table, std::uint32_t scanFlags);
    int ExecuteOptionalWord(CBF_entry *table, std::uint32_t scanFlags);
    int ExecuteOptions(CBF_entry *table);
    int Dispatch(CBF_entry *entry);
    int ExecuteSubCommand(CBF_entry *table);
    int ExecuteDefault(CBF_entry *table);
    int ExecuteAfterDot(CBF_entry *table);
    // A member handler that dispatches the entry as if it had none.
    static int DispatchMember(void *owner, CbfDispatcher *dispatcher, CBF_entry *entry);

private:
    int Execute(CBF_entry *entry, bool memberAllowed);
    int ExecuteDefaultEntry(CBF_entry *entry);
    void *owner_;
};

CbfDispatcher *CBF_DefaultDispatcher();

// Wrappers on the default dispatcher, used by command handlers.
int CBF_ExecuteKeyword(CBF_entry *table);
int CBF_ExecuteNextWord(CBF_entry *table);
int CBF_TryExecuteKeyword(CBF_entry *table);
int CBF_ExecuteOptionalKeyword(CBF_entry *table);
int CBF_ExecuteOptionalTable(CBF_entry *table);
int CBF_ExecuteKeywordIfAny(CBF_entry *table);
int CBF_ExecuteWord(CBF_entry *table);
int CBF_ExecuteSubCommand(CBF_entry *table);
int CBF_ExecuteSubCommandOrDefault(CBF_entry *table);
int CBF_ExecuteAfterDot(CBF_entry *table);
int CBF_SkipComma();
