// Source line lookup: the cached line record of an address with the number of lines to show for
// it, the source-listing cursor that positions the source-text reader on the lines of a record,
// stepping by lines within a file and small operations around line records.
//
// Command thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/lookup.h"
#include "sym/db/records.h"

struct FileObject;

// The maximum lines shown per record (0: no limit).
void SYM_SetMaxListingLines(int lines);
int SYM_MaxListingLines();
// A caller's limit with the setting applied.
int SYM_ApplyMaxLines(int maxLines);

// The number of source lines a listing of the line records from cells on takes (ended by a null
// cell); -1 when a record has no source file or its file cannot be prepared, -2 when a file was
// prepared on the way (search again).
int SYM_CountListingLines(SymLineRecord *const *cells, int maxLines);

SymLineRecord *SYM_FindLineNear(const ParAddress *address, int *outCount, int maxLines, bool withCount);
SymLineRecord *SYM_FindLineAtAddress(const ParAddress *address, int *outCount, int maxLines);
SymLineRecord *SYM_FindLineAtExactAddress(const ParAddress *address, int *outCount, int maxLines);
SymLineRecord *SYM_FindLineRecordAtStart(const ParAddress *address);
SymLineRecord *SYM_FindLineRecordCovering(const ParAddress *address);
// The line-table cell the last SYM_FindLineNear answered with (null when none).
SymLineRecord **SYM_LastLineCell();
void SYM_ResetLineLookupCache();

// The source-listing cursor the source-text reader follows.
struct SymListingCursor {
    SymLineRecord *record;
    int line;         // current line number
    int recordLeft;   // lines left in the current record
    int showLeft;     // lines left to show
    int requested;    // lines requested
    FileObject *text; // null: no text
    std::int64_t offset;
    bool shortened;
    bool valid;
};
const SymListingCursor &SYM_ListingCursor();
// Ends the listing (its text file is going away).
void SYM_ResetListingCursor();
void SYM_ForgetListingCursor();
std::int32_t SYM_FindLineForAddress(const ParAddress *address, SymLineRecord **cell, SymLineRecord **outLine,
                                    bool useGiven, int maxLines);
int SYM_SetListingLine(SymSourceFile *file, int line);
int SYM_AdvanceListing(int count);
int SYM_ListingLinesLeft();
// Reads the cursor's current line of text (without newline) into out; the length, -1 without text.
int SYM_ReadListingText(char *out, std::size_t size);

inline constexpr std::int32_t SYM_FIRST_LINE_OF_FILE = static_cast<std::int32_t>(0xEFFFF000u);
inline constexpr std::int32_t SYM_LAST_LINE_OF_FILE = 0x10001000;
int SYM_OffsetSourceLine(SymLineRecord *record, SymLineRecord **cell, std::int32_t delta, bool byFile,
                         bool stickerMode, int maxLines, SymLineRecord **outLine, SymLineRecord ***outCell);

SymLineRecord *SYM_FindFirstLineIn(const SymAddressRange &range);
int SYM_FindLineIndex(const SymLineRecord *record);
SymModuleRecord *SYM_FindModuleOfSourceFile(const SymSourceFile *file);
int SYM_CopySourceLinePlain(char *out, const char *text, std::size_t size, int tabSize = 8);

// What the line lookup uses of neighbouring lookups, replaceable by their full versions.
struct SymLineLookupSeam {
    // The cell of the line record answering for the address, with the range of the same answer.
    SymLineRecord **(*findLineCellAt)(const ParAddress *address, std::uint32_t *outLow,
                                      std::uint32_t *outHigh) = nullptr;
    // Marks the address's autoload range as requested.
    void (*requestAutoload)(const ParAddress *address) = nullptr;
    // A per-record sticker attribute (sticker mode): true with the attribute when the record has one.
    bool (*stickerAttribute)(const SymLineRecord *record, std::uint32_t *attribute) = nullptr;
};
SymLineLookupSeam &SYM_LineLookupSeam();
// The line-table search used when no other is installed.
SymLineRecord **SYM_FindLineCellDefault(const ParAddress *address, std::uint32_t *outLow,
                                        std::uint32_t *outHigh);
