// Text search and hashing: a Boyer-Moore-Horspool substring search with an optional
// case-insensitive mode (ASCII letters only), a prefix comparison with optional case folding,
// and the byte-string hash of the trace statistics' hash tables. The online help searches its
// texts with these. The search keeps one prepared state; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds the skip table (tableSize entries, normally 256) for the pattern; 1, or 0 when memory is
// missing (reported as out of memory). A previous state is released first.
int KEL_SearchPrepare(const char *pattern, int length, int tableSize, bool caseSensitive);
// Offset of the first match of the prepared pattern in the text, -1 for none. tableSize is not
// read: the table keeps the size it was prepared with.
int KEL_SearchRun(const char *pattern, int length, const char *text, int textLength, int tableSize,
                  bool caseSensitive);
// Prepares, searches and releases in one call.
int KEL_SearchOnce(const char *pattern, int length, const char *text, int textLength, int tableSize,
                   bool caseSensitive);
void KEL_SearchRelease();

// Bob Jenkins' lookup2 hash (1996) of the bytes with the initial value 0.
std::uint32_t KEL_HashBytes(const void *bytes, std::size_t length);

// 0 when the first n characters of both texts agree (n = 0: the length of the shorter text),
// else 1 (also when a text is shorter than n). With caseInsensitive, a-z equal A-Z.
int KEL_CompareStart(const char *a, const char *b, bool caseInsensitive, int n);
