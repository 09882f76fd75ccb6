// The STRing.* script functions: cutting, extracting, searching, counting, comparing, case
// conversion, trimming, quote escaping, key/value extraction, replacement, and the UTF-8
// encoding of a code point. Texts are bytes; positions are 0-based byte offsets.
#pragma once

struct KelFunctionRecord;
struct ParResult;

// The table rows (end row last; its link may chain a further table).
KelFunctionRecord *FCT_StringFunctionTable();

void FCT_StringCut(ParResult *result, const ParResult *const *args);
void FCT_StringMid(ParResult *result, const ParResult *const *args);
void FCT_StringScan(ParResult *result, const ParResult *const *args);
void COM_Function_StringScanBack(ParResult *result, const ParResult *const *args);
void FCT_StringScanAndExtract(ParResult *result, const ParResult *const *args);
void FCT_StringChar(ParResult *result, const ParResult *const *args);
void FCT_StringCount(ParResult *result, const ParResult *const *args);
void FCT_StringCompare(ParResult *result, const ParResult *const *args);
void FCT_StringFind(ParResult *result, const ParResult *const *args);
void FCT_StringLength(ParResult *result, const ParResult *const *args);
void FCT_StringUpper(ParResult *result, const ParResult *const *args);
void FCT_StringLower(ParResult *result, const ParResult *const *args);
void FCT_StringTrim(ParResult *result, const ParResult *const *args);
void FCT_StringEscapeQuotes(ParResult *result, const ParResult *const *args);
void COM_Function_StringReplace(ParResult *result, const ParResult *const *args);
void FCT_CodePointToUtf8(ParResult *result, const ParResult *const *args);
