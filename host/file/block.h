// Small memory and string routines of the hot paths (file buffers, symbol tables, window text,
// trace data). They never allocate and never write a terminator unless their description says so.
#pragma once

#include <cstddef>
#include <cstdint>

// Collation tables of BLOCK_StrCmpNoCase: letters without case after the signs and the at sign;
// the tie-break table puts lower case before upper case.
extern const std::uint8_t BLOCK_FoldTable[256];
extern const std::uint8_t BLOCK_TieBreakTable[256];

// 0 when equal, else the number of bytes from the first difference to the end.
std::size_t BLOCK_MemCmp(const void *a, const void *b, std::size_t n);
int BLOCK_StrCmpTable(const char *a, const char *b, const std::uint8_t *table);
int BLOCK_StrNCmpTable(const char *a, const char *b, const std::uint8_t *table, std::size_t n);
int BLOCK_StrCmpNoCase(const char *a, const char *b);

// Copies (no terminator written): the number of bytes copied.
std::size_t BLOCK_StrCpy(char *destination, const char *source, std::size_t n);
std::size_t BLOCK_CopyUntil(char *destination, const char *source, std::size_t n, char stop);
std::size_t BLOCK_CopyLine(char *destination, const char *source, std::size_t n);
// Copies the string with its terminator (when there is room) if it fits the capacity: its length;
// else nothing is copied and the result is 0.
std::size_t BLOCK_CopyTextFit(const char *text, char *destination, std::size_t capacity);
void BLOCK_ReverseCopy(void *destination, const void *source, std::size_t n);
void BLOCK_ReverseInPlace(void *buffer, std::size_t n);

void BLOCK_Fill16(void *block, std::uint16_t value, std::size_t n);
void BLOCK_Fill32(void *block, std::uint32_t value, std::size_t n);
void BLOCK_Fill32Alt(void *block, std::uint32_t value, std::size_t n);
void BLOCK_Fill64(void *block, std::uint64_t value, std::size_t n);

// Offsets, or -1 when the byte does not occur in the n bytes (the block must hold n bytes).
std::ptrdiff_t BLOCK_MemChr(const void *block, int byte, std::size_t n);
std::ptrdiff_t BLOCK_MemRChr(const void *block, int byte, std::size_t n);
// Length of a C string.
std::size_t BLOCK_StrLen(const char *text);
// Non-overlapping occurrences of the first min(n, pattern length) characters of the pattern.
int BLOCK_CountOccurrences(const char *text, const char *pattern, std::size_t n, bool caseSensitive);
