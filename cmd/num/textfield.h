// Bounded copies of terminated texts, and the selection of one field of a text split at
// separators (STRing.SPLIT, STRing.TOKEN).
#pragma once

#include <cstddef>

// Copies until the terminator or size - 1 characters, then terminates; returns the characters
// copied. A size of 0 or less writes nothing and returns 0.
int CBF_StrCopy(char *destination, const char *source, int size);
// Appends so that the text stays below size characters, and terminates; returns the resulting
// length. A destination without terminator in its first size - 1 characters is cut there.
int CBF_StrAppend(char *destination, const char *source, int size);

// Options word of the field functions.
enum : int {
    STR_FIELD_QUOTES = 0x1,        // text between double quotes is not split
    STR_FIELD_SEPARATOR_SET = 0x2, // each character of the separator text separates on its own
    STR_FIELD_ESCAPE_SHIFT = 8,    // bits 8 to 14: the escape character (0 for none)
};

constexpr int STR_FieldEscape(char escape) {
    return (escape & 0x7F) << STR_FIELD_ESCAPE_SHIFT;
}

// Copies field `index` (from 0) of the text into the result (at most resultSize - 1 characters,
// always terminated when resultSize > 0), undoing the escapes. *count (may be null) receives the
// number of fields. With collapse, leading separators are skipped and runs of separators count as
// one. Returns true when the field exists; invalid separator and option combinations give no field
// and no count.
bool STR_GetField(char *result, size_t resultSize, const char *text, const char *separator, int index,
                  int options, int *count, bool collapse);
// The field for STRing.SPLIT: no collapsing; a negative index counts from the end. Returns the
// result's length.
int STR_SplitField(char *result, size_t resultSize, const char *text, const char *separator, int index,
                   int options);
// The field for STRing.TOKEN: the separator is a set of characters unless the options' set bit is
// given, and runs of separators collapse. Returns the result's length.
int STR_TokenField(char *result, size_t resultSize, const char *text, const char *separator, int index,
                   int options);
