// Source files between the load and the display: the conversion of the path the debug information
// gives into the path under which the file is searched, the per-file line tables built from the
// line records (deferred through the loaders' line callbacks), the source-text index that copies the
// text of every shown file into one temporary file with each line's offset in its line record, the
// reload of the sources and the source-line stickers.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sym/db/records.h"

struct FileObject;

// ---- Path conversion

// The settings the load options and the file layer give the conversion.
struct SymPathSettings {
    bool cygdrive = false;        // rewrite "/cygdrive/x/..." paths
    bool lowerPath = false;       // letters to lower case, backslashes to the host separator
    int stripCount = 0;           // remove this many leading components
    bool stripToFileName = false; // keep only the file name
};
SymPathSettings &SYM_PathSettings();
inline constexpr int SYM_MAX_STRIP_PATTERNS = 256;
inline constexpr int SYM_STRIP_PATTERN_TEXT = 4200;
// Adds a strip pattern: before = only what precedes the match goes. Raises "!!Mixing /SBPART and
// /SPART not allowed." when the kinds are mixed; false when the pattern table is full.
bool SYM_AddStripPattern(const char *pattern, bool before);
void SYM_ClearStripPatterns();
int SYM_StripPatternCount();

inline constexpr std::size_t SYM_CONVERTED_PATH = 1044; // up to 1043 characters and the NUL
// Writes the converted path (at most 1043 characters) to out (SYM_CONVERTED_PATH bytes).
void SYM_ConvertSourcePath(char *out, const char *path);
// The same for the storage's conversion seam: at most limit - 1 characters; the length.
std::size_t SYM_ConvertSourcePathInto(char *out, std::size_t limit, const char *path);

// ---- Line tables

// Runs the file's pending line callback and builds its line table: 1 when it was built or the
// callback failed, 0 when there was nothing to do.
int SYM_RunLineCallback(SymSourceFile *file);
// 0 without pending callback; else runs it: -1 when it failed, else 1.
int SYM_PrepareSourceFile(SymSourceFile *file);
void SYM_ResolvePendingLineTables();
// Drops the line records without source file, extending their neighbours over their ranges.
void SYM_DropFilelessLines();
// Orders the file's rows (a chain through fileLink from first, count rows) by line and rewrites
// them into line ranges; the number of rows dropped.
int SYM_BuildFileLineTable(SymSourceFile *file, SymLineRecord *first, int count);
// The file's line array (line order, null-terminated) and its marks, built from its rows in source
// order (a null-terminated array of at most count rows).
void SYM_BuildFileLineArray(SymSourceFile *file, SymLineRecord **rows, int count, int highestLine);
SymLineRecord **SYM_FileLineArray(const SymSourceFile *file, int *count);
// The line mark of a cell of a file's line array; 0 when the cell belongs to no file's array.
// *exists tells whether the cell has a mark at all.
std::uint32_t SYM_LineCellFlags(SymLineRecord *const *cell, bool *exists = nullptr);
std::uint32_t *SYM_LineCellFlagWord(SymLineRecord *const *cell);
// The empty line callback of the plain-format loaders.
int SYM_NoLineCallback(SymSourceFile *file);
// The highest source line of all files.
std::int32_t SYM_HighestSourceLine();

// ---- Source-text index

// 1 (done, or nothing to do) or -1 (a file error).
int SYM_LoadSourceText(SymSourceFile *file);
// The index of the next line-table entry to look at, or -1 at the end.
int SYM_LoadNextSourceText(int index, const char *pattern);
void SYM_LoadAllSourceTexts();
void SYM_RetrySourceTexts();
void SYM_ReloadSourceTexts();
// The text file of the index, created on first use; null when it cannot be created.
FileObject *SYM_GetSourceTextFile();
FileObject *SYM_GetEmbeddedTextFile();
// The text encoding of the sources: 0 none, 1 EUC-JP, 2 UTF-8.
void SYM_SetSourceEncoding(int encoding);
int SYM_SourceEncoding();

// What the source texts need of other layers.
struct SymSourceSeam {
    // Opens the file along the source search path; null when it cannot be found (the reason stays
    // for lastSearchMessage). Default: the working path as it is.
    FileObject *(*openSourceFile)(SymSourceFile *file) = nullptr;
    // The message identifier of the search's last failure; default: the file layer's "not found".
    const char *(*lastSearchMessage)() = nullptr;
    // Colours a source line in place (language kind); the new length. Null: colouring off.
    int (*colorSourceLine)(char *line, int length, int capacity, int language) = nullptr;
};
SymSourceSeam &SYM_SourceSeam();

// What the text editor does for the source texts; replaced when the editor has its own.
struct SymEditorSeam {
    // Converts EUC-JP character pairs to Shift JIS in place; the length.
    int (*eucToShiftJis)(char *bytes, int length) = nullptr;
    // Converts UTF-8 text into the display encoding; the new length (out holds length bytes).
    int (*utf8ToDisplay)(char *out, const char *text, int length) = nullptr;
};
SymEditorSeam &SYM_EditorSeam();
int SYM_EucToShiftJis(char *bytes, int length);
int SYM_Utf8ToDisplay(char *out, const char *text, int length);

// ---- Stickers

struct SymSticker {
    SymLineRecord **cell; // a cell of a source file's line array
    std::uint32_t order1;
    std::uint32_t order2;
    std::uint32_t columns; // 0 when created
    std::uint32_t number;
    char *text; // null: a free entry
    std::uint32_t address[4];
    std::uint32_t extra;
    SymSticker *next; // the next sticker of the same line
};
// address: four words and one further word (five words).
SymSticker *SYM_AddSticker(SymLineRecord **cell, std::uint32_t order1, std::uint32_t order2, const char *text,
                           std::size_t length, const std::uint32_t *address);
void SYM_MoveSticker(SymSticker *sticker, SymLineRecord **cell, std::uint32_t order1, std::uint32_t order2);
void SYM_RemoveSticker(SymSticker *sticker);
void SYM_RebuildStickerIndex();
// The live stickers in index order.
SymSticker *const *SYM_StickerIndex(int *count);

// Drops the index files, the stickers and the settings of the previous programs.
void SYM_SourceFilesReset();
