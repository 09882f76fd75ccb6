#include "cmd/dispatch.h"

#include "cmd/execute.h"
#include "cmd/scan.h"

namespace {

CbfDispatcher defaultDispatcher;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void SkipBlanks() {
    const char *p = CBF_GetScanPosition();
    while (IsBlank(*p)) {
        ++p;
    }
    CBF_SetScanPosition(p);
}

bool Usable(const CBF_entry *e) {
    return (e->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED)) == 0;
}

// Reads a command word and looks it up in the table on top of the parse stack.
CBF_entry *ScanAndLookup(CBF_entry *table, std::uint32_t scanFlags) {
    CBF_ScanWord(scanFlags);
    CBF_entry *e = CBF_LookupWord(table);
    if (e == nullptr) {
        CBF_SetScanPosition(CBF_GetWordStart());
        CBF_ErrorInvalidCommand();
    }
    CBF_SetCurrentEntry(e);
    SkipBlanks();
    return e;
}

} // namespace

CbfDispatcher *CBF_DefaultDispatcher() {
    return &defaultDispatcher;
}

bool CbfDispatcher::IsDefault() const {
    return this == &defaultDispatcher;
}

int CbfDispatcher::Execute(CBF_entry *e, bool memberAllowed) {
    if (memberAllowed && !IsDefault() && (e->type & CBF_FLAGMEMBER) != 0 && e->member != nullptr) {
        return e->member(owner_, this, e);
    }
    if (e->handler != nullptr) {
        return e->handler(e->next);
    }
    if (CBF_EntryType(e) == CBF_TYPEPRECOMMAND && Usable(e)) {
        if (CBF_GetDelimiter() == CBF_DELIM_DOT) {
            return ExecuteWord(CBF_TableOf(e->next), 0);
        }
        return ExecuteDefault(CBF_TableOf(e->next));
    }
    return static_cast<int>(e->type);
}

int CbfDispatcher::ExecuteWord(CBF_entry *table, std::uint32_t scanFlags) {
    CBF_PushTable(table);
    CBF_entry *e = ScanAndLookup(CBF_GetTopFrame()->table, scanFlags);
    return Execute(e, true);
}

int CbfDispatcher::ExecuteOptionalWord(CBF_entry *table, std::uint32_t scanFlags) {
    CBF_PushTable(table);
    const char *p = CBF_GetScanPosition();
    if (*p == ',' || *p == 0) {
        return 0;
    }
    ExecuteWord(nullptr, scanFlags);
    return 1;
}

int CbfDispatcher::ExecuteOptions(CBF_entry *table) {
    CBF_entry *prefix = CBF_OptionPrefixTable();
    CBF_PushTable(prefix);
    for (;;) {
        const char *p = CBF_GetScanPosition();
        if (p[0] != '/' || p[1] == '/') {
            return 0;
        }
        CBF_SetScanPosition(p + 1);
        CBF_SetCurrentEntry(&prefix[1]);
        SkipBlanks();
        CBF_PushTable(table);
        if (*CBF_GetScanPosition() == 0) {
            CBF_SetCurrentEntry(table);
            return 0;
        }
        CBF_entry *e = ScanAndLookup(CBF_GetTopFrame()->table, 0);
        Execute(e, true);
        CBF_PushTable(prefix);
    }
}

int CbfDispatcher::Dispatch(CBF_entry *entry) {
    return Execute(entry, true);
}

int CbfDispatcher::ExecuteSubCommand(CBF_entry *table) {
    if (CBF_GetDelimiter() == CBF_DELIM_DOT) {
        return ExecuteWord(table, 0);
    }
    return ExecuteDefault(table);
}

int CbfDispatcher::ExecuteDefaultEntry(CBF_entry *e) {
    if (!IsDefault() && (e->type & CBF_FLAGMEMBER) != 0 && e->member != nullptr) {
        return e->member(owner_, this, e);
    }
    if (e->handler != nullptr) {
        return e->handler(e->next);
    }
    return static_cast<int>(e->type);
}

int CbfDispatcher::ExecuteDefault(CBF_entry *table) {
    CBF_entry *def = nullptr;
    if (CBF_EntryType(&table[0]) == CBF_TYPEOK && (table[0].type & CBF_FLAGNOSOFTKEY) == 0) {
        def = &table[1];
        if (def->type == CBF_TYPEEND && def->next != 0) {
            def = CBF_TableOf(def->next);
        }
    } else if (table[0].type != CBF_TYPEEND && ((table[0].softkey == nullptr || table[0].softkey[0] == 0) ||
                                                (table[0].type & CBF_FLAGNOSOFTKEY) != 0)) {
        def = &table[0];
    } else {
        // No default: the typing pass after a dot offers the sub-commands.
        const char *p = CBF_GetScanPosition();
        const char *start = CBF_GetLineStart();
        while (p > start && IsBlank(p[-1])) {
            --p;
        }
        CBF_SetScanPosition(p);
        if (p > start && p[-1] == '.') {
            CBF_PushTable(table);
        }
        CBF_SetErrorKind(CBF_ERRKIND_NOSUBCMD);
        CBF_Error("##cbf_needsubcmd");
    }
    CBF_SetCurrentEntry(def);
    if (def->helpandfilter != nullptr) {
        CBF_SetHelpContext(def->helpandfilter);
    }
    if ((def->type & CBF_FLAGDISABLED) != 0) {
        CBF_SetErrorKind(CBF_ERRKIND_DEFAULTDISABLED);
        CBF_Error("##cbf_invcomm");
    }
    if ((def->type & CBF_FLAGLOCKED) != 0) {
        CBF_SetErrorKind(CBF_ERRKIND_DEFAULTLOCKED);
        CBF_Error("##cbf_lockcomm");
    }
    return ExecuteDefaultEntry(def);
}

int CbfDispatcher::ExecuteAfterDot(CBF_entry *table) {
    if (CBF_GetDelimiter() == CBF_DELIM_END) {
        return 0;
    }
    ExecuteWord(table, 0);
    return 1;
}

int CbfDispatcher::DispatchMember(void *, CbfDispatcher *dispatcher, CBF_entry *entry) {
    return dispatcher->Execute(entry, false);
}

int CBF_ExecuteKeyword(CBF_entry *table) {
    return defaultDispatcher.ExecuteWord(table, 0);
}

int CBF_ExecuteNextWord(CBF_entry *table) {
    CBF_entry *e = ScanAndLookup(table, 0);
    defaultDispatcher.Dispatch(e);
    return 1;
}

int CBF_TryExecuteKeyword(CBF_entry *table) {
    if (!CBF_MatchKeyword(table, 5)) {
        return 0;
    }
    defaultDispatcher.Dispatch(CBF_Match().entry);
    return 1;
}

int CBF_ExecuteOptionalKeyword(CBF_entry *table) {
    return defaultDispatcher.ExecuteOptionalWord(table, 0);
}

int CBF_ExecuteOptionalTable(CBF_entry *table) {
    if (table == nullptr) {
        return 0;
    }
    return CBF_ExecuteOptionalKeyword(table);
}

int CBF_ExecuteKeywordIfAny(CBF_entry *table) {
    CBF_PushTable(table);
    const char *p = CBF_GetScanPosition();
    if (*p == 0 || *p == '/') {
        return 0;
    }
    defaultDispatcher.ExecuteWord(nullptr, 0);
    return 1;
}

int CBF_ExecuteWord(CBF_entry *table) {
    CBF_PushTable(table);
    if (*CBF_GetScanPosition() == 0) {
        return 0;
    }
    char *word = CBF_GetWordBuffer();
    CBF_ScanToken(word, 32, 0, nullptr);
    for (char *c = word; *c != 0; ++c) {
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    CBF_entry *e = CBF_LookupWord(CBF_GetTopFrame()->table);
    if (e == nullptr) {
        CBF_SetScanPosition(CBF_GetWordStart());
        CBF_ErrorInvalidCommand();
    }
    CBF_SetCurrentEntry(e);
    SkipBlanks();
    if (e->handler != nullptr) {
        e->handler(e->next);
    }
    return 1;
}

int CBF_ExecuteSubCommand(CBF_entry *table) {
    return defaultDispatcher.ExecuteSubCommand(table);
}

int CBF_ExecuteSubCommandOrDefault(CBF_entry *table) {
    if (CBF_GetDelimiter() == CBF_DELIM_END) {
        return defaultDispatcher.ExecuteDefault(table);
    }
    return CBF_ExecuteNextWord(table);
}

int CBF_ExecuteAfterDot(CBF_entry *table) {
    return defaultDispatcher.ExecuteAfterDot(table);
}

int CBF_SkipComma() {
    SkipBlanks();
    const char *p = CBF_GetScanPosition();
    if (*p != ',') {
        return 0;
    }
    CBF_SetScanPosition(p + 1);
    SkipBlanks();
    return 1;
}
