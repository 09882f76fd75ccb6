#include "cmd/scan.h"

#include <cctype>
#include <cstring>
#include <string>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "host/loophooks.h"

namespace {

constexpr std::uint32_t kPlaceholder = CBF_TYPEPLACEHOLDER;
constexpr std::uint32_t kValueKeyword = CBF_TYPEVALUEKEYWORD;

#define CBF_OK_RECORD                                                                                        \
    { CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok" }
#define CBF_SLASH_RECORD                                                                                     \
    { CBF_TYPEPUNCTUATION, "/", "/", " options ", 0, nullptr, nullptr, "@(=)_cbf_options" }
#define CBF_END_RECORD                                                                                       \
    { CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

CBF_entry freeText[] = {
    CBF_OK_RECORD,
    {kPlaceholder, "", "", "", 0, nullptr, nullptr, nullptr},
    {kPlaceholder | CBF_FLAGDISABLED, "", "", "", 0, nullptr, nullptr, nullptr},
    CBF_SLASH_RECORD,
    CBF_END_RECORD,
};

CBF_entry optionPrefix[] = {CBF_OK_RECORD, CBF_SLASH_RECORD, CBF_END_RECORD};

CBF_entry onOff[] = {
    CBF_OK_RECORD,
    {kValueKeyword, "OFF", "OFF", "   OFF   ", 0, nullptr, nullptr, nullptr},
    {kValueKeyword, "ON", "ON", "   ON    ", 1, nullptr, nullptr, nullptr},
    CBF_END_RECORD,
};

CBF_entry onOffAuto[] = {
    CBF_OK_RECORD,
    {kValueKeyword, "OFF", "OFF", "   OFF   ", 0, nullptr, nullptr, nullptr},
    {kValueKeyword, "ON", "ON", "   ON    ", 1, nullptr, nullptr, nullptr},
    {kValueKeyword, "AUTO", "AUTO", "  AUTO   ", 2, nullptr, nullptr, nullptr},
    CBF_END_RECORD,
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool Typing() {
    return CBF_GetExecuteMode() == 0;
}

void SetFlag(CBF_entry &e, std::uint32_t flag, bool on) {
    if (on) {
        e.type |= flag;
    } else {
        e.type &= ~flag;
    }
}

void UpperCase(char *text) {
    for (; *text != 0; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = static_cast<char>(*text - 'a' + 'A');
        }
    }
}

// Reads a keyword like a command word (flag 1 of CBF_MatchKeyword); false when it is too long.
bool ReadCommandFormWord(std::uint32_t flags) {
    const char *p = CBF_GetScanPosition();
    char *word = CBF_GetWordBuffer();
    CBF_SetWordStart(p);
    CBF_SetDelimiter(CBF_DELIM_NONE);
    int n = 0;
    bool fits = true;
    int delimiter = CBF_DELIM_END;
    for (;;) {
        char c = *p;
        if (c == 0) {
            if (Typing()) {
                CBF_SetScanPosition(p);
                CBF_StopParse();
            }
            break;
        }
        if (IsBlank(c)) {
            ++p;
            break;
        }
        if (c == '\n') {
            break;
        }
        if (c == ':') {
            delimiter = CBF_DELIM_QUALIFIER;
            ++p;
            if (*p == ':') {
                ++p;
            }
            break;
        }
        if (c == '.') {
            ++p;
            if ((flags & CBF_SCAN_DOT_ENDS) == 0) {
                delimiter = CBF_DELIM_DOT;
                if (IsBlank(*p)) {
                    delimiter = CBF_DELIM_END;
                    ++p;
                } else if (*p == 0 && !Typing()) {
                    delimiter = CBF_DELIM_END;
                }
            }
            break;
        }
        if (c == ',' && (flags & CBF_SCAN_COMMA_ENDS) != 0) {
            ++p;
            break;
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (n < CBF_WORD_SIZE - 2) {
            word[n++] = c;
        } else {
            fits = false; // a longer word is simply not found
        }
        ++p;
    }
    word[n] = 0;
    CBF_SetScanPosition(p);
    CBF_SetDelimiter(delimiter);
    return fits;
}

} // namespace

CBF_entry *CBF_FreeTextTable() {
    return freeText;
}
CBF_entry *CBF_OptionPrefixTable() {
    return optionPrefix;
}
CBF_entry *CBF_OnOffTable() {
    return onOff;
}
CBF_entry *CBF_OnOffAutoTable() {
    return onOffAuto;
}

int CBF_ScanToken(char *out, int n, std::uint32_t flags, const char *forbidden) {
    const char *start = CBF_GetScanPosition();
    CBF_SetWordStart(start);
    CBF_SetDelimiter(CBF_DELIM_NONE);
    out[0] = 0;
    if (n < 0) {
        CBF_ErrorTooLongSpec();
    }
    const char *p = start;
    bool quoted = false;
    int length = 0;
    auto store = [&](char c) {
        out[length++] = c;
        if (length > n) {
            out[n] = 0;
            CBF_SetScanPosition(start);
            CBF_ErrorTooLongSpec();
        }
    };
    for (;;) {
        char c = *p;
        if (c == 0) {
            if (Typing()) {
                out[length] = 0;
                CBF_SetScanPosition(p);
                CBF_StopParse();
            }
            break;
        }
        if (IsBlank(c)) {
            ++p;
            if (!quoted) {
                break;
            }
            store(c);
            continue;
        }
        if (c == '\n') {
            if (!quoted) {
                break;
            }
            store(c);
            ++p;
            continue;
        }
        if (c == '"') {
            if ((flags & CBF_SCAN_DQUOTE_DOUBLED) != 0) {
                if (!quoted) {
                    quoted = true;
                    ++p;
                } else if (p[1] == '"') {
                    store('"');
                    p += 2;
                } else {
                    quoted = false;
                    ++p;
                }
                continue;
            }
            if ((flags & (CBF_SCAN_DQUOTE | CBF_SCAN_DQUOTE_KEEP | CBF_SCAN_DROP_DQUOTE)) != 0) {
                if ((flags & CBF_SCAN_DQUOTE_KEEP) != 0 &&
                    (flags & (CBF_SCAN_DQUOTE | CBF_SCAN_DROP_DQUOTE)) == 0) {
                    store(c);
                }
                if ((flags & CBF_SCAN_DROP_DQUOTE) == 0) {
                    quoted = !quoted;
                }
                ++p;
                continue;
            }
            // An ordinary character.
        } else if (c == ',' && (flags & CBF_SCAN_COMMA_ENDS) != 0 && !quoted) {
            ++p;
            break;
        } else if (c == '.' && (flags & CBF_SCAN_DOT_ENDS) != 0 && !quoted) {
            ++p;
            break;
        } else if (c == '`' && (flags & (CBF_SCAN_BQUOTE | CBF_SCAN_BQUOTE_KEEP)) != 0) {
            quoted = !quoted;
            if ((flags & CBF_SCAN_BQUOTE_KEEP) != 0) {
                store(c);
            }
            ++p;
            continue;
        }
        auto u = static_cast<unsigned char>(c);
        if (forbidden != nullptr && (u >= '"' && u < 128) && std::strchr(forbidden, c) != nullptr) {
            CBF_SetScanPosition(p);
            std::string list(forbidden);
            if (list.size() > 511) {
                list.resize(511);
            }
            CBF_Error("##CBF_INVLDCHAR", {std::string(1, IsBlank(c) ? ' ' : c), list});
        }
        store(c);
        ++p;
    }
    out[length] = 0;
    CBF_SetScanPosition(p);
    CBF_SetDelimiter(CBF_DELIM_END);
    return length;
}

char CBF_ScanStringEx(const char *prompt, char *out, int size, std::uint32_t flags,
                      const CbfStringExtras &extras) {
    const char *help = (flags & CBF_SCAN_HELP) != 0 && extras.help != nullptr ? extras.help : "";
    const char *defaultText =
        (flags & CBF_SCAN_DEFAULT) != 0 && extras.defaultText != nullptr ? extras.defaultText : nullptr;
    freeText[1].softkey = prompt != nullptr ? prompt : "";
    freeText[1].longname = help;
    freeText[2].softkey = defaultText != nullptr ? defaultText : "";
    SetFlag(freeText[2], CBF_FLAGDISABLED, defaultText == nullptr);
    SetFlag(freeText[3], CBF_FLAGDISABLED, (flags & CBF_SCAN_SLASH_OPTIONS) == 0);
    CBF_entry *head = nullptr;
    if (prompt != nullptr) {
        // A required argument offers no "[ok]".
        head = (flags & (CBF_SCAN_COMMA_ORDINARY | CBF_SCAN_REQUIRED)) != 0 ? &freeText[1] : &freeText[0];
        const char *framePrompt = (flags & CBF_SCAN_FRAMEPROMPT) != 0 ? extras.framePrompt : nullptr;
        CBF_PushTableEx(head, framePrompt, 0);
    }
    const char *argumentStart = CBF_GetScanPosition();
    if (*argumentStart == ',' && (flags & CBF_SCAN_COMMA_ORDINARY) == 0) {
        if ((flags & CBF_SCAN_REQUIRED) != 0) {
            CBF_Error("##cbf_morearg");
        }
        out[0] = 0;
        CBF_SetScanPosition(argumentStart + 1);
        CBF_SkipSpaces();
        return 0;
    }
    if (*argumentStart == '/' && (flags & CBF_SCAN_SLASH_OPTIONS) != 0) {
        out[0] = 0;
        if (head != nullptr) {
            CBF_SetCurrentEntry(head);
        }
        return 0;
    }
    const char *forbidden = (flags & CBF_SCAN_FORBIDDEN) != 0 ? extras.forbidden : nullptr;
    CBF_ScanToken(out, size - 1, flags, forbidden);
    if (out[0] == 0 && (flags & CBF_SCAN_REQUIRED) != 0) {
        CBF_SetScanPosition(argumentStart);
        CBF_Error("##cbf_morearg");
    }
    if (head != nullptr) {
        CBF_SetCurrentEntry(out[0] != 0 ? &freeText[1] : head);
    }
    CBF_SkipSpaces();
    return out[0];
}

char CBF_ScanString(const char *prompt, int n) {
    // The word buffer bounds the length.
    if (n > CBF_WORD_SIZE - 1) {
        n = CBF_WORD_SIZE - 1;
    }
    return CBF_ScanStringEx(prompt, CBF_GetWordBuffer(), n + 1, 0);
}

char CBF_ScanName(char *buffer, std::uint32_t flags) {
    CbfStringExtras extras;
    extras.forbidden = " /;,";
    return CBF_ScanStringEx("<name>", buffer, 64, flags | 0x1140, extras);
}

void CBF_PushStringPrompt(const char *prompt, const char *help) {
    freeText[1].softkey = prompt != nullptr ? prompt : "";
    freeText[1].longname = help != nullptr ? help : "";
    freeText[2].type |= CBF_FLAGDISABLED;
    freeText[3].type |= CBF_FLAGDISABLED;
    CBF_PushTable(freeText);
}

void CBF_PushStringPrompts(const char *prompt, const char *help, const char *secondPrompt,
                           const char *secondHelp) {
    freeText[1].softkey = prompt != nullptr ? prompt : "";
    freeText[1].longname = help != nullptr ? help : "";
    freeText[2].softkey = secondPrompt != nullptr ? secondPrompt : "";
    freeText[2].longname = secondHelp != nullptr ? secondHelp : "";
    freeText[2].type &= ~CBF_FLAGDISABLED;
    freeText[3].type |= CBF_FLAGDISABLED;
    CBF_PushTable(freeText);
}

int CBF_MatchKeyword(CBF_entry *table, std::uint32_t flags) {
    CBF_Match().lockedMatch = false;
    if ((flags & 2) == 0) {
        CBF_PushTable(table);
    }
    CBF_entry *lookIn = table != nullptr ? table : CBF_GetTopFrame()->table;
    const char *p = CBF_GetScanPosition();
    if ((flags & 0x44) != 0 && *p == ',') {
        if ((flags & 0x40) != 0) {
            CBF_SetScanPosition(p + 1);
        }
        return 0;
    }
    if ((flags & 0x4) != 0 && *p == '/') {
        return 0;
    }
    char *word = CBF_GetWordBuffer();
    bool fits = true;
    if ((flags & 1) != 0) {
        fits = ReadCommandFormWord(flags);
    } else {
        CBF_ScanToken(word, CBF_WORD_SIZE - 1, flags & 0x1040, nullptr);
        UpperCase(word);
    }
    CBF_entry *e = (fits && word[0] != 0) ? CBF_LookupWord(lookIn) : nullptr;
    if (e == nullptr) {
        CBF_SetScanPosition(CBF_GetWordStart());
        return 0;
    }
    if ((flags & 2) == 0) {
        CBF_SetCurrentEntry(e);
    }
    CBF_SkipSpaces();
    return 1;
}

int CBF_ScanKeyword(CBF_entry *table) {
    return CBF_MatchKeyword(table, 0);
}
int CBF_ScanKeywordEx(CBF_entry *table, std::uint32_t flags) {
    return CBF_MatchKeyword(table, flags);
}

int CBF_ScanKeywordOrDefault(CBF_entry *table) {
    if (CBF_MatchKeyword(table, 0)) {
        return 1;
    }
    if (CBF_GetWordBuffer()[0] != 0) {
        if (CBF_Match().lockedMatch) {
            CBF_Error("##cbf_lockkeyw");
        }
        CBF_Error("##cbf_invkeyw");
    }
    if (CBF_EntryType(&table[0]) != CBF_TYPEOK || (table[0].type & CBF_FLAGNOSOFTKEY) != 0) {
        CBF_Error("##cbf_needkeyword");
    }
    CbfMatchResult &m = CBF_Match();
    m.table = table;
    m.position = 1;
    m.entry = &table[1];
    m.suffix = -1;
    if ((table[1].type & CBF_FLAGLOCKED) != 0) {
        CBF_Error("##cbf_lockkeyw");
    }
    return 0;
}

int CBF_ScanOnOff(bool *value) {
    if (CBF_MatchKeyword(onOff, 0)) {
        if (!Typing()) {
            *value = CBF_Match().position == 2;
        }
        return 1;
    }
    if (CBF_GetWordBuffer()[0] != 0) {
        CBF_Error("##cbf_onlyonoff");
    }
    if (!Typing()) {
        if (HOST_ScriptRunning()) {
            CBF_Error("#cbf_onlyonoffr");
        }
        *value = !*value;
    }
    return 0;
}

int CBF_ScanOnOffAuto(int *mode) {
    if (CBF_MatchKeyword(onOffAuto, 0)) {
        if (!Typing()) {
            *mode = static_cast<int>(CBF_Match().entry->next);
        }
        return 1;
    }
    if (CBF_GetWordBuffer()[0] != 0) {
        CBF_Error("##cbf_onlyonoffauto");
    }
    if (!Typing()) {
        if (HOST_ScriptRunning()) {
            CBF_Error("##cbf_onlyonoffauto");
        }
        *mode = *mode == 0 ? 1 : 0;
    }
    return 0;
}

int CBF_ScanOnOffKeyword(bool *value) {
    if (!CBF_MatchKeyword(nullptr, 0)) {
        return 0;
    }
    if (!Typing()) {
        *value = CBF_Match().position != 1;
    }
    return 1;
}

int CBF_ScanOptionalKeywordAfterComma(CBF_entry *table) {
    CBF_PushTable(table);
    const char *p = CBF_GetScanPosition();
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
        CBF_SetCurrentEntry(table);
        return 0;
    }
    if (*p == 0 || *p == '/') {
        CBF_SetCurrentEntry(table);
        return 0;
    }
    CBF_ExecuteNextWord(table);
    return 1;
}

int CBF_ScanFormatPrefix(CBF_entry *table, CBF_entry *keywordTable) {
    CBF_PushTable(table);
    const char *p = CBF_GetScanPosition();
    if (*p != '%') {
        return 0;
    }
    CBF_SetScanPosition(p + 1);
    CBF_entry *percent = CBF_FindEntryByName(table, "%");
    if (percent == nullptr) {
        CBF_ErrorInvalidCommand();
    }
    CBF_SetCurrentEntry(percent);
    CBF_PushTable(keywordTable);
    CBF_ExecuteNextWord(keywordTable);
    return 1;
}

void CBF_ScanSlashOption(CBF_entry *table) {
    CBF_PushTable(optionPrefix);
    const char *p = CBF_GetScanPosition();
    if (p[0] != '/' || p[1] == '/') {
        return;
    }
    CBF_SetScanPosition(p + 1);
    CBF_SetCurrentEntry(&optionPrefix[1]);
    CBF_SkipSpaces();
    CBF_PushTable(table);
    if (*CBF_GetScanPosition() != 0) {
        CBF_ExecuteNextWord(table);
    } else {
        CBF_SetCurrentEntry(table);
    }
}

void CBF_ScanOptions(CBF_entry *table) {
    CBF_DefaultCommandContext()->ExecuteOptions(table);
}

void CBF_ExecuteOptions(CBF_entry *table) {
    for (;;) {
        const char *p = CBF_GetScanPosition();
        if (p[0] != '/' || p[1] == '/') {
            return;
        }
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
        CBF_ExecuteNextWord(table);
    }
}

bool CBF_AtOptionWord(const char *p, const CBF_entry *table) {
    if (!p || p[0] != '/' || p[1] == '/')
        return false;
    std::size_t n = 1;
    while (std::isalpha(static_cast<unsigned char>(p[n])))
        ++n;
    if (n == 1 || !(p[n] == 0 || p[n] == ' ' || p[n] == '\t' || p[n] == ','))
        return false;
    std::string word(p + 1, n - 1);
    for (char &c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const CBF_entry *e = table; e->type != CBF_TYPEEND; ++e)
        if ((e->name && word == e->name) || (e->longname && word == e->longname))
            return true;
    return false;
}

const char *CBF_SkipSpaces() {
    const char *p = CBF_GetScanPosition();
    while (IsBlank(*p)) {
        ++p;
    }
    CBF_SetScanPosition(p);
    return p;
}
