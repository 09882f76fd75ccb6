// The tokenizer functions STRing.SPLIT and STRing.TOKEN with their option language, and the
// directory iteration of OS.FIRSTFILE and OS.NEXTFILE with its path options.
#pragma once

#include <cstdint>

#include "host/file/fsops.h"

struct KelFunctionRecord;
struct ParResult;

// The table rows (end row last; its link may chain a further table).
KelFunctionRecord *FCT_TokenFunctionTable();

// Flags word of the tokenizer options: bit 0 quoted strings, bit 1 delimiter mode, bits 8-15 the
// escape character; FCT_TOKEN_INVALID for an option text that holds an unknown word.
constexpr std::uint32_t FCT_TOKEN_INVALID = 0xFFFFFFFFu;
std::uint32_t FCT_ParseSplitOptions(const char *options);
std::uint32_t FCT_ParseTokenOptions(const char *options);

void FCT_StringSplit(ParResult *result, const ParResult *const *args);
void FCT_StringToken(ParResult *result, const ParResult *const *args);
void FCT_OsFirstFile(ParResult *result, const ParResult *const *args);
void FCT_OsNextFile(ParResult *result, const ParResult *const *args);

// The one directory iterator of the scripts.
class KelphornOsFirstFileNextFile : public OsFirstFileNextFile {
public:
    enum : unsigned { OPT_ABSOLUTE = 0x1, OPT_SLASHES = 0x2 };
    ~KelphornOsFirstFileNextFile() override;
    // Parses the path options ("PATH=ABSOLUTE", "PATHSEP=/"); false for any other word.
    bool SetOptions(const char *options);
    // Closes a running search and clears the options.
    void Reset();
    // 0 with the first name, 1 nothing matches, -1 malformed pattern, -2 no memory.
    int First(char *out, const char *pattern);
    // The next name, "" at the end (the search is then closed).
    void Next(char *out);
    bool Searching() const { return searching_; }

private:
    void Shape(char *name) const;

    unsigned options_ = 0;
    bool searching_ = false;
    char directory_[1044] = {};
};

KelphornOsFirstFileNextFile *FCT_GetFileIterator();

// Start-up state: the iterator closed and forgotten.
void FCT_TokenFuncsResetState();
