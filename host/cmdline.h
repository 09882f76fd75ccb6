// Command-line words and arguments: the tokeniser with the program's own quoting rules, the
// argument parser that sorts the words into the argument record shared with the screen driver,
// the command-line help and the options that begin "--qvx-".
#pragma once

#include <cstddef>

#include "host/hostif.h"

// The tokeniser stops at this many words (the program path counted); the entry routine refuses
// a list of more than HOST_MAX_ARGUMENTS words.
inline constexpr int HOST_MAX_WORDS = 31;
inline constexpr int HOST_MAX_ARGUMENTS = 30;

// Argument-record lists by number (HostArgumentRecord::list[n - 1] holds list n, n >= 1).
enum HostArgumentListId : int {
    HOST_ARGS_ALL = 0,    // every word of the command line
    HOST_ARGS_GUI = 1,    // words meant for the GUI framework
    HOST_ARGS_CONFIG = 2, // parameters of the configuration file
    HOST_ARGS_SCRIPT = 3, // parameters of the start-up script
    HOST_ARGS_QVX = 4,    // the "--qvx-" options without that prefix
    HOST_ARGS_GUIOPT = 5, // options of the GUI framework
};

// The command-line help text, printed unchanged.
const char *HOST_CommandLineHelpText();

// Splits `line` into words, appending them to `words` from index *count on; each word is copied
// into `out` (capacity `outSize`; strlen(line) + 1 always suffices) with a terminating zero byte.
// Stops once the list holds HOST_MAX_WORDS words; the array (HOST_MAX_WORDS + 1 entries) is
// ended by a null pointer and *count holds the new number of words.
void HOST_TokenizeCommandLine(int *count, char **words, char *out, std::size_t outSize, const char *line);

// Parses words[0..count) (word 0 is the program path) into the argument record and returns it.
// The record keeps copies of the words. Also sets the configuration-file and start-up script
// names (host/config.h) from QVXCONFIG's comma, "-c" and "-s".
HostArgumentRecord *HOST_ParseCommandLine(int count, const char *const *words);
// Appends a word to every list whose bit is set in mask (bit n = list n).
void HOST_AppendArgument(unsigned mask, const char *word);
HostArgumentRecord *HOST_GetArgumentRecord();
// Entries of list n (0 to 5): the count and element i (null beyond the count).
int HOST_ArgumentCount(int list);
const char *HOST_Argument(int list, int index);
// Host-interface slot 26: empties list 5 once the GUI framework has taken its options.
extern "C" void HOST_EmptyGuiOptions();

// What the "--qvx-" options chose.
struct HostStartupOptions {
    int quoteMode = 0;      // start-up script parameters: 0 as typed, 1 quoted, 2 quoted and escaped
    bool safestart = false; // no automatic start-up scripts
    bool logAutostart = false;
    bool help = false;     // "Available command line option(s):" printed after start-up
    bool helpDiag = false; // unknown options printed after start-up
    int areaLines = 0;     // initial number of lines of the message AREA; 0 = the default
};
const HostStartupOptions &HOST_GetStartupOptions();

// Applies the "--qvx-" options of list 4 (asked from the operating-system driver, request 10)
// and prints the option lists into the message AREA when "help" or "help-diag" asks for them.
void HOST_ApplyQvxOptions();
// Applies the given option texts (without the "--qvx-" prefix); HOST_ApplyQvxOptions' core.
void HOST_ApplyQvxOptionList(const char *const *options, int count);

// One entry of HostOptionTable: with apply 0 the handler prints its help lines, else it applies
// the option with the text after "=" (null when the name has no "=").
struct HostOption {
    const char *name;
    void (*handler)(int apply, const char *value);
};
// The table, ended by an entry with a null name.
const HostOption *HOST_GetOptionTable();

// Back to the state at program start (start-up and tests).
void HOST_ResetCommandLine();
