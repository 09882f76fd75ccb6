// Argument scanners for words, strings, keywords, ON/OFF/AUTO switches and "/" options. Every
// scanner pushes the table of what may be typed at its place (so that the typing pass shows it
// and stops where the typed text ends), reads, records the matched entry and skips the blanks
// behind the argument.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

// Scan flags of CBF_ScanToken and CBF_ScanStringEx.
enum : std::uint32_t {
    CBF_SCAN_DQUOTE = 0x1,          // double quotes quote, not stored
    CBF_SCAN_DQUOTE_KEEP = 0x2,     // double quotes quote, stored
    CBF_SCAN_BQUOTE = 0x4,          // backquotes quote, not stored
    CBF_SCAN_BQUOTE_KEEP = 0x8,     // backquotes quote, stored
    CBF_SCAN_COMMA_ORDINARY = 0x10, // "," is an ordinary character (no empty argument)
    CBF_SCAN_SLASH_OPTIONS = 0x20,  // "/" at the start means left out; options may follow
    CBF_SCAN_COMMA_ENDS = 0x40,     // "," outside quotes ends the token
    CBF_SCAN_REQUIRED = 0x80,
    CBF_SCAN_FORBIDDEN = 0x100,       // extras.forbidden is given
    CBF_SCAN_HELP = 0x200,            // extras.help is given
    CBF_SCAN_FRAMEPROMPT = 0x400,     // extras.framePrompt is given
    CBF_SCAN_DEFAULT = 0x800,         // extras.defaultText is given
    CBF_SCAN_DROP_DQUOTE = 0x1000,    // double quotes are dropped without quoting
    CBF_SCAN_DQUOTE_DOUBLED = 0x8000, // double quotes quote, a doubled one inside stands for one
    CBF_SCAN_DOT_ENDS = 0x10000,      // "." outside quotes ends the token
};

// The optional texts of CBF_ScanStringEx, each used only when its flag is set.
struct CbfStringExtras {
    const char *forbidden = nullptr;
    const char *help = nullptr;
    const char *framePrompt = nullptr;
    const char *defaultText = nullptr;
};

// Prompt tables (their labels change at run time).
CBF_entry *CBF_FreeTextTable();
CBF_entry *CBF_OptionPrefixTable();
CBF_entry *CBF_OnOffTable();
CBF_entry *CBF_OnOffAutoTable();

// Tokens and strings. out holds n characters and the terminator; returns the token length.
int CBF_ScanToken(char *out, int n, std::uint32_t flags, const char *forbidden);
char CBF_ScanStringEx(const char *prompt, char *out, int size, std::uint32_t flags,
                      const CbfStringExtras &extras = {});
char CBF_ScanString(const char *prompt, int n);
char CBF_ScanName(char *buffer, std::uint32_t flags);
void CBF_PushStringPrompt(const char *prompt, const char *help);
void CBF_PushStringPrompts(const char *prompt, const char *help, const char *secondPrompt,
                           const char *secondHelp);

// Keywords.
int CBF_MatchKeyword(CBF_entry *table, std::uint32_t flags);
int CBF_ScanKeyword(CBF_entry *table);
int CBF_ScanKeywordEx(CBF_entry *table, std::uint32_t flags);
int CBF_ScanKeywordOrDefault(CBF_entry *table);
int CBF_ScanOnOff(bool *value);
int CBF_ScanOnOffAuto(int *mode);
int CBF_ScanOnOffKeyword(bool *value);
int CBF_ScanOptionalKeywordAfterComma(CBF_entry *table);
int CBF_ScanFormatPrefix(CBF_entry *table, CBF_entry *keywordTable);

// Options.
void CBF_ScanSlashOption(CBF_entry *table);
void CBF_ScanOptions(CBF_entry *table);
// On this host an absolute file name starts with "/" too: a slash starts an option only when one
// of the table's option words (short or long name) follows it and ends there ("/tmp/x.men" is a
// file, "/NAME" an option).
bool CBF_AtOptionWord(const char *p, const CBF_entry *table);
void CBF_ExecuteOptions(CBF_entry *table);
const char *CBF_SkipSpaces();
