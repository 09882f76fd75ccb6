#include "cpu/dissettings.h"

#include <cstdio>
#include <string>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "cpu/disengine.h"
#include "cpu/listing.h"
#include "emu/target/cores.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/store.h"
#include "win/message.h"
#include "win/output/format.h"

namespace {

struct DisSettingsState {
    DisGlobalSettings global;
    DisEngineSettings engine;
};
DisSettingsState g;

void ResetDisSettings() {
    g = DisSettingsState{};
}

// Keyword groups; a keyword locks its whole group so that a second one of it is refused.
enum Group : std::intptr_t { BASE = 0, SIGN = 1, STYLE = 2, COMMENT = 3, RESYNC = 4 };
constexpr std::intptr_t Key(Group group, int value) {
    return group * 16 + value;
}

constexpr std::uint32_t kKeyword = CBF_TYPEKEYWORD;
constexpr std::uint32_t kHidden = CBF_TYPEKEYWORD | CBF_FLAGNOSOFTKEY;

CBF_entry keywordTable[] = {
    {kKeyword, "H", "HEX", "Hex", Key(BASE, 1), nullptr, nullptr, nullptr},
    {kKeyword, "D", "DECIMAL", "Decimal", Key(BASE, 0), nullptr, nullptr, nullptr},
    {kKeyword, "S", "SIGNED", "Signed", Key(SIGN, 1), nullptr, nullptr, nullptr},
    {kKeyword, "U", "UNSIGNED", "Unsigned", Key(SIGN, 0), nullptr, nullptr, nullptr},
    {kHidden, "A", "ABSOLUT", "ABSOLUT", Key(STYLE, 0), nullptr, nullptr, nullptr},
    {kHidden, "Y", "SYMBOL", "SYMBOL", Key(STYLE, 1), nullptr, nullptr, nullptr},
    {kKeyword, "N", "NUMERIC", "Numeric", Key(STYLE, 0), nullptr, nullptr, nullptr},
    {kKeyword, "Y", "SYMBOLIC", "sYmbolic", Key(STYLE, 1), nullptr, nullptr, nullptr},
    {kKeyword, "C", "COMMENT", "Comment", Key(COMMENT, 0), nullptr, nullptr, nullptr},
    {kKeyword, "CABM", "COMMENTANDBOOKMARK", "CommentAndBookMark", Key(COMMENT, 1), nullptr, nullptr,
     nullptr},
    {kKeyword, "BM", "BOOKMARK", "BookMark", Key(COMMENT, 2), nullptr, nullptr, nullptr},
    {kKeyword, "IS", "IGNORESYMBOLS", "IgnoreSymbols", Key(RESYNC, 0), nullptr, nullptr, nullptr},
    {kKeyword, "HS", "HLLSYMBOLS", "HllSymbols", Key(RESYNC, 1), nullptr, nullptr, nullptr},
    {kKeyword, "AS", "ANYSYMBOLS", "AnySymbols", Key(RESYNC, 2), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry setupTable[] = {
    {CBF_TYPECOMMAND, "DIS", "DIS", "DIS", 0, SETUP_Dis, nullptr, "@(=)setup.dis"},
    {CBF_TYPECOMMAND, "ST", "STEPTRACE", "StepTrace", 0, SETUP_StepTrace, nullptr, "@(=)setup.steptrace"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry storeTable[] = {
    {CBF_TYPECOMMAND, "DIS", "DIS", "DIS", 0, SETUP_DisStore, nullptr, "@(=)com_store_dis"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

struct Limits {
    const char *prompt;
    int low, high;
};
// The positional values in their order: code, label, mnemo, comment, head, bottom.
int *Positional(DisGlobalSettings &s, int i) {
    int *slots[] = {&s.code, &s.label, &s.mnemo, &s.comment, &s.head, &s.bottom};
    return slots[i];
}
Limits PositionalLimits(int i) {
    static const Limits limits[] = {{"<code>", 0, 16},      {"<label>", 0, 32}, {"<mnemo>", 5, 64},
                                    {"<comment>", 10, 100}, {"<head>", 0, 50},  {"<bottom>", 0, 50}};
    Limits l = limits[i];
    if (i == 0 && DIS_MaxInstructionLength() > l.high)
        l.high = DIS_MaxInstructionLength();
    return l;
}

void LockGroup(Group group) {
    for (CBF_entry *e = keywordTable; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (e->next / 16 == group)
            CBF_SetEntryLockedPtr(e, true);
}

void ApplyKeyword(DisGlobalSettings &s, std::intptr_t key) {
    const int value = static_cast<int>(key % 16);
    switch (static_cast<Group>(key / 16)) {
    case BASE:
        s.format.numberBase = static_cast<std::uint32_t>(value);
        break;
    case SIGN:
        s.format.sign = static_cast<std::uint32_t>(value);
        break;
    case STYLE:
        s.format.symbolic = static_cast<std::uint8_t>(value);
        break;
    case COMMENT:
        s.format.commentMode = static_cast<std::uint32_t>(value);
        break;
    case RESYNC:
        s.format.resyncMode = static_cast<std::uint32_t>(value);
        break;
    }
    LockGroup(static_cast<Group>(key / 16));
}

const char *CommentName(std::uint32_t mode) {
    return mode == 2 ? "BookMark" : mode == 1 ? "CommentAndBookMark" : "Comment";
}
const char *ResyncName(std::uint32_t mode) {
    return mode == 2 ? "AnySymbols" : mode == 1 ? "HllSymbols" : "IgnoreSymbols";
}

void ShowCurrent() {
    char text[500];
    SETUP_DisFormatCurrent(text, sizeof text);
    text[299] = 0;
    WIN_StatusMessage(text);
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

} // namespace

QVX_REGISTER_RESET(ResetDisSettings, QVX_RESET_SUBSYSTEM)

int DIS_FormatNumber(char *out, DisNumberFormat format, std::int32_t value) {
    switch (format) {
    case DIS_FMT_HEX:
        return WIN_FormatHex0x(out, static_cast<std::uint32_t>(value));
    case DIS_FMT_UDEC:
        return WIN_FormatUDec(out, static_cast<std::uint32_t>(value));
    case DIS_FMT_SHEX:
        return WIN_FormatSHex0x(out, value);
    case DIS_FMT_SDEC:
        return WIN_FormatSDec(out, value);
    case DIS_FMT_UDEC_DOT:
    case DIS_FMT_SDEC_DOT: {
        const int n = format == DIS_FMT_UDEC_DOT ? WIN_FormatUDec(out, static_cast<std::uint32_t>(value))
                                                 : WIN_FormatSDec(out, value);
        out[n] = '.';
        return n + 1;
    }
    }
    return 0;
}

const DisGlobalSettings &DIS_GlobalSettings() {
    return g.global;
}
const DisEngineSettings &DIS_EngineSettings() {
    return g.engine;
}

void DIS_ChooseFormatters(std::uint32_t numberBase, std::uint32_t sign, DisNumberFormat *primary,
                          DisNumberFormat *alternate) {
    if (sign) {
        *primary = numberBase ? DIS_FMT_SHEX : DIS_FMT_SDEC;
        *alternate = numberBase ? DIS_FMT_SDEC : DIS_FMT_SHEX;
    } else {
        *primary = numberBase ? DIS_FMT_HEX : DIS_FMT_UDEC;
        *alternate = numberBase ? DIS_FMT_UDEC : DIS_FMT_HEX;
    }
}

void DIS_SaveSettings(DisSettings *out) {
    *out = g.global.format;
}

void DIS_RestoreSettings(const DisSettings &s) {
    DisEngineSettings &e = g.engine;
    const bool symbolicBefore = e.symbolic;
    e.numberBase = s.numberBase;
    e.sign = s.sign;
    e.first = s.primary;
    e.second = symbolicBefore ? s.primary : s.alternate;
    e.symbolic = s.symbolic != 0;
    e.unnamedWord = s.unnamedWord;
    e.commentMode = s.commentMode;
    e.resyncMode = s.resyncMode;
    e.unnamedByte = s.unnamedByte;
}

void DIS_ApplyGlobalSettings() {
    DisSettings s;
    DIS_SaveSettings(&s);
    DIS_RestoreSettings(s);
}

int SETUP_DisFormatCurrent(char *buffer, int size) {
    if (!buffer || size <= 0)
        return -1;
    const DisGlobalSettings &s = g.global;
    const DisSettings &f = s.format;
    char text[600];
    std::snprintf(text, sizeof text,
                  "current settings:  <code>:%d. <label>:%d. <mnemo>:%d. <comment>:%d. <head>:%d.%% "
                  "<bottom>:%d.%%  %s %s %s %s %s",
                  s.code, s.label, s.mnemo, s.comment, s.head, s.bottom, f.numberBase ? "Hex" : "Decimal",
                  f.sign ? "Signed" : "Unsigned", f.symbolic ? "sYmbolic" : "Numeric",
                  CommentName(f.commentMode), ResyncName(f.resyncMode));
    const std::string t = std::string(text).substr(0, 499);
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", t.c_str());
    return static_cast<int>(t.size()) < size ? 0 : -2;
}

int SETUP_Dis(std::intptr_t) {
    if (Executing())
        ShowCurrent();
    CBF_ChangeFlagsDeep(keywordTable, 0, CBF_FLAGLOCKED);
    DisGlobalSettings pending = g.global;
    int position = 0;
    for (;;) {
        CBF_PushTable(keywordTable);
        const char *p = CBF_SkipSpaces();
        if (*p == 0)
            break;
        if (*p == ',') {
            // A lone "," keeps the value of its place; past the six places it is skipped.
            CBF_SetScanPosition(p + 1);
            if (position < 6)
                ++position;
            continue;
        }
        if (CBF_MatchKeyword(keywordTable, 0)) {
            ApplyKeyword(pending, CBF_Match().entry->next);
            continue;
        }
        CBF_CheckLockedKeyword();
        if (position >= 6)
            CBF_ErrorSyntaxAtArgument();
        const Limits l = PositionalLimits(position);
        *Positional(pending, position) =
            static_cast<int>(EMU_ScanIntegerInRange(l.prompt, *Positional(pending, position), l.low, l.high));
        ++position;
        // The "," behind a value ends its place (the parser may have taken it as its terminator).
        const char *q = CBF_GetScanPosition();
        if (q[-1] != ',') {
            p = CBF_SkipSpaces();
            if (*p == ',')
                CBF_SetScanPosition(p + 1);
        }
    }
    if (CBF_EndOfArguments()) {
        DIS_ChooseFormatters(pending.format.numberBase, pending.format.sign, &pending.format.primary,
                             &pending.format.alternate);
        g.global = pending;
        DIS_ApplyGlobalSettings();
        DIS_InvalidateCache();
        ShowCurrent();
    }
    return 1;
}

int SETUP_DisStore(std::intptr_t) {
    const DisGlobalSettings &s = g.global;
    const DisSettings &f = s.format;
    COM_StoreLine("// Disassembler settings");
    COM_StorePrintf("SETUP.DIS %d. %d. %d. %d. %d. %d. %s %s %s %s %s ", s.code, s.label, s.mnemo, s.comment,
                    s.head, s.bottom, f.numberBase ? "Hex" : "Decimal", f.sign ? "Signed" : "Unsigned",
                    f.symbolic ? "sYmbolic" : "Numeric", CommentName(f.commentMode),
                    ResyncName(f.resyncMode));
    COM_StoreEmptyLine();
    return 1;
}

CBF_entry *DIS_SetupCommandTable() {
    return setupTable;
}
CBF_entry *DIS_StoreSectionTable() {
    return storeTable;
}
