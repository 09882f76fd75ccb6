#include "cmd/dispatch.h"

#include "cmd/execute.h"
#include "cmd/scan.h"

namespace {

CbfCommandContext defaultContext;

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

} // namespace

CbfCommandContext *CBF_DefaultCommandContext() {
    return &defaultContext;
}

bool CbfCommandContext::IsDefault() const {
    return this == &defaultContext;
}

int CbfCommandContext::RunEntry(CBF_entry *e) {
    const bool method = (e->type & CBF_FLAGMEMBER) != 0;
    if (!IsDefault() && method && e->member != nullptr) {
        return e->member(firstWord_, this, e);
    }
    if (e->handler != nullptr && !method) {
        return e->handler(e->next);
    }
    return ExecuteEntry(e);
}

int CbfCommandContext::ExecuteEntry(CBF_entry *e) {
    if (e->handler != nullptr) {
        return e->handler(e->next);
    }
    if (CBF_EntryType(e) == CBF_TYPEPRECOMMAND && Usable(e)) {
        if (CBF_GetDelimiter() == CBF_DELIM_DOT) {
            return static_cast<int>(ExecuteKeyword(CBF_TableOf(e->next), 0));
        }
        return ExecuteDefault(CBF_TableOf(e->next));
    }
    return static_cast<int>(e->type);
}

int CbfCommandContext::ExecuteEntryThunk(void *, CbfCommandContext *context, CBF_entry *entry) {
    return context->ExecuteEntry(entry);
}

std::int64_t CbfCommandContext::ExecutePushedKeyword(CBF_entry *table, std::uint32_t scanFlags) {
    CBF_ScanWord(scanFlags);
    CBF_entry *e = CBF_LookupWord(table);
    if (e == nullptr) {
        CBF_SetScanPosition(CBF_GetWordStart());
        CBF_ErrorInvalidCommand();
    }
    CBF_SetCurrentEntry(e);
    SkipBlanks();
    return RunEntry(e);
}

std::int64_t CbfCommandContext::ExecuteKeyword(CBF_entry *table, std::uint32_t scanFlags) {
    CBF_PushTable(table);
    return ExecutePushedKeyword(CBF_GetTopFrame()->table, scanFlags);
}

int CbfCommandContext::ExecuteOptionalWord(CBF_entry *table, std::uint32_t scanFlags) {
    CBF_PushTable(table);
    const char *p = CBF_GetScanPosition();
    if (*p == ',' || *p == 0) {
        return 0;
    }
    ExecuteKeyword(nullptr, scanFlags);
    return 1;
}

int CbfCommandContext::ExecuteOptions(CBF_entry *table) {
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
        ExecutePushedKeyword(CBF_GetTopFrame()->table, 0);
        CBF_PushTable(prefix);
    }
}

int CbfCommandContext::ExecuteSubCommand(CBF_entry *table) {
    if (CBF_GetDelimiter() == CBF_DELIM_DOT) {
        return static_cast<int>(ExecuteKeyword(table, 0));
    }
    return ExecuteDefault(table);
}

int CbfCommandContext::ExecuteDefault(CBF_entry *table) {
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
    return RunEntry(def);
}

int CbfCommandContext::ExecuteAfterDot(CBF_entry *table) {
    if (CBF_GetDelimiter() == CBF_DELIM_END) {
        return 0;
    }
    ExecuteKeyword(table, 0);
    return 1;
}

int CBF_ExecuteKeyword(CBF_entry *table) {
    return static_cast<int>(defaultContext.ExecuteKeyword(table, 0));
}

int CBF_ExecuteNextWord(CBF_entry *table) {
    defaultContext.ExecutePushedKeyword(table, 0);
    return 1;
}

int CBF_TryExecuteKeyword(CBF_entry *table) {
    if (!CBF_MatchKeyword(table, 5)) {
        return 0;
    }
    defaultContext.RunEntry(CBF_Match().entry);
    return 1;
}

int CBF_ExecuteOptionalKeyword(CBF_entry *table) {
    return defaultContext.ExecuteOptionalWord(table, 0);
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
    defaultContext.ExecuteKeyword(nullptr, 0);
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
    defaultContext.RunEntry(e);
    return 1;
}

int CBF_ExecuteSubCommand(CBF_entry *table) {
    return defaultContext.ExecuteSubCommand(table);
}

int CBF_ExecuteSubCommandOrDefault(CBF_entry *table) {
    if (CBF_GetDelimiter() == CBF_DELIM_END) {
        return defaultContext.ExecuteDefault(table);
    }
    return CBF_ExecuteNextWord(table);
}

int CBF_ExecuteAfterDot(CBF_entry *table) {
    return defaultContext.ExecuteAfterDot(table);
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
