// The keyword core: reading one word of a command table and running what it names (a
// pre-command's sub-command, a keyword with its own handler, an option). Every keyword and option
// scanner ends here. Subsystems whose commands are methods of an object make command contexts
// that carry the object as their first word; entries flagged CBF_FLAGMEMBER then run through
// their member handler with it.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

class CbfCommandContext {
public:
    explicit CbfCommandContext(void *firstWord = nullptr) : firstWord_(firstWord) {}

    void *FirstWord() const { return firstWord_; }
    bool IsDefault() const;

    // Pushes the table, reads the next word with the scan flags, looks it up ("##cbf_invcomm" or
    // "##cbf_lockcomm" at the start of an unknown word) and runs the entry; the handler's result.
    std::int64_t ExecuteKeyword(CBF_entry *table, std::uint32_t scanFlags);
    // The same for a table its caller has pushed already: nothing is pushed, the word is looked up
    // in the table given.
    std::int64_t ExecutePushedKeyword(CBF_entry *table, std::uint32_t scanFlags);
    // Runs an entry its caller has matched and recorded: the member handler of a flagged entry in a
    // context other than the default one, else the entry's handler, else the generic execution.
    int RunEntry(CBF_entry *entry);
    // The generic entry execution: the entry's handler with its value, or the group dispatch of a
    // pre-command entry (its sub-command, or its default; "##cbf_needsubcmd" when it has none).
    int ExecuteEntry(CBF_entry *entry);
    // A member handler for tables: runs the context's generic entry execution for the entry.
    static int ExecuteEntryThunk(void *unused, CbfCommandContext *context, CBF_entry *entry);

    int ExecuteOptionalWord(CBF_entry *table, std::uint32_t scanFlags);
    int ExecuteOptions(CBF_entry *table);
    int ExecuteSubCommand(CBF_entry *table);
    int ExecuteDefault(CBF_entry *table);
    int ExecuteAfterDot(CBF_entry *table);

private:
    void *firstWord_;
};

CbfCommandContext *CBF_DefaultCommandContext();

// Wrappers on the default context, used by command handlers.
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
