#include "sym/db/srcfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/gentables.h"
#include "sym/db/linelookup.h"
#include "sym/db/lookup.h"
#include "sym/db/sort.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/load/loaderror.h"
#include "win/message.h"

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int kLineBuffer = 4000; // a source line is read up to 3999 characters

struct SourceState {
    SymPathSettings settings;
    std::vector<std::string> patterns;
    std::size_t patternText = 0;
    bool patternsBefore = false;

    FileObject *textFile = nullptr; // null: closed
    FileObject *embeddedFile = nullptr;
    int encoding = 0;
    std::int32_t highestLine = 0; // of all files

    SymSticker *stickers = nullptr; // the records, the index behind them
    SymSticker **stickerIndex = nullptr;
    int stickerCount = 0;
    int stickerCapacity = 0;
    int liveStickers = 0;
    std::uint32_t stickerSerial = 0;

    SymSourceSeam seam;
    SymEditorSeam editor;
};
SourceState g_src;

bool IsSeparator(char c, char host) {
    return c == '/' || c == '\\' || c == host;
}

char HostSeparator() {
    const char s = FILE_GetHostProperties().separator;
    return s ? s : '/';
}

void CopyBounded(char *out, const char *text, std::size_t length) {
    length = std::min(length, SYM_CONVERTED_PATH - 1);
    std::memmove(out, text, length);
    out[length] = 0;
}

// Strip to the file name: the part after the last "/", ":", ">", "\" or "]", up to the first ";".
void StripToFileName(char *path) {
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == ':' || *p == '>' || *p == '\\' || *p == ']')
            name = p + 1;
    std::size_t length = std::strcspn(name, ";");
    std::memmove(path, name, length);
    path[length] = 0;
}

// The length of the match of the pattern at the text, or -1.
long MatchStripPattern(const std::string &pattern, const char *text, char host) {
    const char *t = text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char p = pattern[i];
        if (p == '*') {
            const char next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
            while (*t && !IsSeparator(*t, host) && !(next && *t == next))
                ++t;
            continue;
        }
        if (!*t)
            return -1;
        const bool both = IsSeparator(p, host) && IsSeparator(*t, host);
        if (!both && p != *t)
            return -1;
        ++t;
    }
    return t - text;
}

void StripComponents(char *path, int count, char host) {
    int n = count;
    const char *lastAfter = nullptr;
    for (const char *p = path; *p; ++p) {
        if (!IsSeparator(*p, host))
            continue;
        while (IsSeparator(p[1], host)) // a doubled separator counts once
            ++p;
        lastAfter = p + 1;
        if (--n == 0) {
            CopyBounded(path, lastAfter, std::strlen(lastAfter));
            return;
        }
    }
    if (lastAfter)
        CopyBounded(path, lastAfter, std::strlen(lastAfter));
}

void StripByPatterns(char *path, char host) {
    for (const char *at = path; *at; ++at) {
        for (const std::string &pattern : g_src.patterns) {
            const long matched = MatchStripPattern(pattern, at, host);
            if (matched < 0)
                continue;
            const char *rest = g_src.patternsBefore ? at : at + matched;
            if (IsSeparator(*rest, host))
                ++rest;
            CopyBounded(path, rest, std::strlen(rest));
            return;
        }
    }
}

void FoldDots(char *path) {
    char folded[SYM_CONVERTED_PATH + 8];
    FILE_FoldDots(folded, path);
    CopyBounded(path, folded, std::strlen(folded));
}

} // namespace

// ---- Path conversion

SymPathSettings &SYM_PathSettings() {
    return g_src.settings;
}

bool SYM_AddStripPattern(const char *pattern, bool before) {
    if (!g_src.patterns.empty() && g_src.patternsBefore != before)
        CBF_Error("!!Mixing /SBPART and /SPART not allowed.");
    const std::size_t length = std::strlen(pattern);
    if (!length)
        return true;
    if (g_src.patterns.size() >= SYM_MAX_STRIP_PATTERNS ||
        g_src.patternText + length + 1 > static_cast<std::size_t>(SYM_STRIP_PATTERN_TEXT))
        return false;
    g_src.patternsBefore = before;
    g_src.patterns.emplace_back(pattern, length);
    g_src.patternText += length + 1;
    return true;
}

void SYM_ClearStripPatterns() {
    g_src.patterns.clear();
    g_src.patternText = 0;
    g_src.patternsBefore = false;
}

int SYM_StripPatternCount() {
    return static_cast<int>(g_src.patterns.size());
}

void SYM_ConvertSourcePath(char *out, const char *path) {
    const SymPathSettings &s = g_src.settings;
    const char host = HostSeparator();
    char work[SYM_CONVERTED_PATH];
    CopyBounded(work, path, std::strlen(path));

    if (s.cygdrive) {
        const char *rest = work[0] && work[1] == ':' ? work + 2 : work;
        if (std::strncmp(rest, "/cygdrive/", 10) == 0 || std::strncmp(rest, "\\cygdrive\\", 10) == 0) {
            if (rest[10] && FILE_HostHasDriveLetters()) {
                char converted[SYM_CONVERTED_PATH];
                converted[0] = rest[10];
                converted[1] = ':';
                CopyBounded(converted + 2, rest + 11,
                            std::min(std::strlen(rest + 11), SYM_CONVERTED_PATH - 3));
                CopyBounded(work, converted, std::strlen(converted));
            } else {
                // Without drive letters only the text behind the drive component remains.
                const char *behind = rest[10] ? rest + 11 : rest + 10;
                if (*behind)
                    ++behind;
                CopyBounded(work, behind, std::strlen(behind));
            }
        }
    }

    if (s.lowerPath) {
        for (char *p = work; *p; ++p) {
            if (*p >= 'A' && *p <= 'Z')
                *p = static_cast<char>(*p - 'A' + 'a');
            else if (*p == '\\')
                *p = host;
        }
    } else if (host != '\\') {
        std::replace(work, work + std::strlen(work), '\\', host);
    }

    if (s.stripCount > 0)
        StripComponents(work, s.stripCount, host);
    else if (!g_src.patterns.empty())
        StripByPatterns(work, host);

    if (s.stripToFileName)
        StripToFileName(work);
    FoldDots(work);

    if (!s.stripToFileName) {
        // A path that the host cannot resolve at all (neither against the base directory nor
        // against a deep probe directory) would never be found: search for its file name instead.
        char resolved[FILE_PATH_BUFFER];
        if (FILE_ResolvePath(resolved, work, FILE_GetCurrentDirectory()) != nullptr &&
            FILE_ResolvePath(resolved, work, "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/") != nullptr) {
            StripToFileName(work);
            FoldDots(work);
        }
    }
    CopyBounded(out, work, std::strlen(work));
}

std::size_t SYM_ConvertSourcePathInto(char *out, std::size_t limit, const char *path) {
    if (!limit)
        return 0;
    char converted[SYM_CONVERTED_PATH];
    SYM_ConvertSourcePath(converted, path);
    const std::size_t length = std::min(std::strlen(converted), limit - 1);
    std::memcpy(out, converted, length);
    out[length] = 0;
    return length;
}

// ---- Line tables

namespace {

// The rows of the file's chain, in chain order; fewer than count when the chain ends early.
std::vector<SymLineRecord *> ChainRows(SymLineRecord *first, int count) {
    std::vector<SymLineRecord *> rows;
    rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (SymLineRecord *r = first; r && static_cast<int>(rows.size()) < count; r = r->fileLink)
        rows.push_back(r);
    return rows;
}

void DropRow(SymLineRecord *row) {
    row->line = -1;
    row->column = -1;
    row->sourceFile = nullptr;
}

void CopyRange(SymLineRecord *row, const SymLineRecord *from) {
    row->line = from->line;
    row->column = from->column;
    row->firstColumn = from->firstColumn;
    row->lastColumn = from->lastColumn;
}

SymLoadContext *OwnerOf(const SymSourceFile *file) {
    SymLoadContext *owner = SYM_ContextOfRecord(file);
    return owner ? owner : SYM_CurrentContext();
}

enum class CallbackResult { NOTHING, BUILT, FAILED };

CallbackResult RunCallback(SymSourceFile *file, int *dropped) {
    *dropped = 0;
    if (!file->lineCallback || file->textState == -2)
        return CallbackResult::NOTHING;
    if (file->lineRecordCount == 0 && !file->lineChainHead) {
        file->highestLine = 0;
        file->lineCallback = nullptr;
        return CallbackResult::NOTHING;
    }
    SymLoadContext *previous = SYM_CurrentContext();
    SymLineCallback callback = file->lineCallback;
    bool built = false;
    const int rc = LOAD_RunWithRecovery([&] {
        SYM_SetCurrentContext(OwnerOf(file));
        if (callback(file) != -1) {
            *dropped = SYM_BuildFileLineTable(file, static_cast<SymLineRecord *>(file->lineChainHead),
                                              static_cast<int>(file->lineRecordCount));
            built = true;
        }
    });
    SYM_SetCurrentContext(previous);
    file->lineCallback = nullptr;
    if (rc != 0) {
        file->textState = -2;
        return CallbackResult::FAILED;
    }
    return built ? CallbackResult::BUILT : CallbackResult::FAILED;
}

} // namespace

int SYM_BuildFileLineTable(SymSourceFile *file, SymLineRecord *first, int count) {
    std::vector<SymLineRecord *> rows = ChainRows(first, count);
    if (rows.empty()) {
        file->highestLine = 0;
        return 0;
    }
    for (SymLineRecord *r : rows) {
        file->highestLine = std::max(file->highestLine, r->line);
        g_src.highestLine = std::max(g_src.highestLine, r->line);
    }
    SYM_SortPointers(reinterpret_cast<void **>(rows.data()), static_cast<int>(rows.size()),
                     SYM_CompareLineInFile);

    const std::uint32_t options = SYM_LineOptions();
    int dropped = 0;
    if (!(options & 0x40)) {
        SymLineRecord *kept = rows[0];
        std::int32_t previousColumn = kept->column; // of the previous row read, before rewriting
        kept->column = kept->line;
        kept->line = 1;
        kept->firstColumn = kept->lastColumn = -1;
        std::uint32_t behind = kept->end + 1;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            SymLineRecord *r = rows[i];
            const std::int32_t line = r->line;
            const std::int32_t column = r->column;
            bool keep = true;
            if (line != kept->column) {
                r->column = line;
                r->line = kept->column + 1;
                r->firstColumn = r->lastColumn = -1;
            } else if (column == previousColumn) {
                keep = (options & 0x02) && !((options & 0x80) && r->start == behind);
                if (keep)
                    CopyRange(r, kept);
            } else if (options & 0x01) {
                if (options & 0x08) {
                    kept->lastColumn = static_cast<std::int16_t>(column - 1);
                    r->firstColumn = static_cast<std::int16_t>(column);
                    r->lastColumn = -1;
                } else {
                    kept->lastColumn = static_cast<std::int16_t>(previousColumn);
                    r->firstColumn = static_cast<std::int16_t>(previousColumn + 1);
                    r->lastColumn = static_cast<std::int16_t>(column);
                }
                r->column = line;
            } else {
                keep = (options & 0x02) && r->start != behind;
                if (keep)
                    CopyRange(r, kept);
            }
            previousColumn = column;
            if (keep) {
                kept = r;
                behind = r->end + 1;
            } else {
                ++dropped;
                const bool nextElsewhere = i + 1 < rows.size() && rows[i + 1]->start != r->start;
                DropRow(r);
                if (nextElsewhere)
                    behind = r->end + 1;
            }
        }
    }
    rows.push_back(nullptr);
    SYM_BuildFileLineArray(file, rows.data(), static_cast<int>(rows.size()) - 1, file->highestLine);
    return dropped;
}

void SYM_BuildFileLineArray(SymSourceFile *file, SymLineRecord **rows, int count, int highestLine) {
    const std::size_t places = static_cast<std::size_t>(count) + 2;
    const std::size_t cellBytes = (places * sizeof(SymLineRecord *) + 7) & ~std::size_t{7};
    auto *block = static_cast<std::uint8_t *>(
        SYM_Alloc(cellBytes + sizeof(SymLineRecord) + places * sizeof(std::uint32_t)));
    auto **cells = reinterpret_cast<SymLineRecord **>(block);
    auto *closing = reinterpret_cast<SymLineRecord *>(block + cellBytes);
    auto *marks = reinterpret_cast<std::uint32_t *>(block + cellBytes + sizeof(SymLineRecord));
    int n = 0;
    int head = -1;
    for (int i = 0; i < count && rows[i]; ++i) {
        SymLineRecord *r = rows[i];
        if (!r->sourceFile)
            continue;
        r->sourceFile = file;
        const SymLineRecord *h = head >= 0 ? cells[head] : nullptr;
        const bool member = h && r->line == h->line && r->column == h->column &&
                            r->firstColumn == h->firstColumn && r->lastColumn == h->lastColumn;
        if (member) {
            if ((marks[n - 1] & 0xFF) == 0x04)
                marks[n - 1] = (marks[n - 1] & ~0xFFu) | 0x02; // followed by another member
            marks[n] = 0x04 | static_cast<std::uint32_t>(head) << 8;
            if (r->start != h->start || r->end != h->end || r->access != h->access || r->space != h->space)
                marks[head] &= ~0x40u;
        } else {
            head = n;
            marks[n] = 0x41;
        }
        cells[n++] = r;
    }
    if (n > 0 && cells[0]->textOffset == -1) {
        *closing = SymLineRecord{};
        closing->start = kAllOnes;
        closing->end = 0;
        closing->access = 0x3F10FFFF;
        closing->space = 0;
        closing->line = closing->column = highestLine + 1;
        closing->firstColumn = closing->lastColumn = -1;
        closing->serial = kAllOnes;
        closing->textOffset = -1;
        closing->sourceFile = file;
        closing->module = cells[n - 1]->module;
        marks[n] = 0;
        cells[n++] = closing;
    }
    cells[n] = nullptr;
    marks[n] = 0;
    file->lineArray = cells;
    file->lineMarks = marks;
    file->lineArraySize = static_cast<std::uint32_t>(n);
}

SymLineRecord **SYM_FileLineArray(const SymSourceFile *file, int *count) {
    if (count)
        *count = file && file->lineArray ? static_cast<int>(file->lineArraySize) : 0;
    return file ? static_cast<SymLineRecord **>(file->lineArray) : nullptr;
}

std::uint32_t *SYM_LineCellFlagWord(SymLineRecord *const *cell) {
    if (!cell || !*cell)
        return nullptr;
    const SymSourceFile *file = (*cell)->sourceFile;
    if (!file || !file->lineArray || !file->lineMarks)
        return nullptr;
    auto *const *cells = static_cast<SymLineRecord *const *>(file->lineArray);
    if (cell < cells || cell >= cells + file->lineArraySize)
        return nullptr;
    return file->lineMarks + (cell - cells);
}

std::uint32_t SYM_LineCellFlags(SymLineRecord *const *cell, bool *exists) {
    const std::uint32_t *word = SYM_LineCellFlagWord(cell);
    if (exists)
        *exists = word != nullptr;
    return word ? *word : 0;
}

int SYM_NoLineCallback(SymSourceFile *) {
    return 0;
}

std::int32_t SYM_HighestSourceLine() {
    return g_src.highestLine;
}

int SYM_RunLineCallback(SymSourceFile *file) {
    int dropped = 0;
    return RunCallback(file, &dropped) == CallbackResult::NOTHING ? 0 : 1;
}

int SYM_PrepareSourceFile(SymSourceFile *file) {
    if (!file->lineCallback)
        return 0;
    int dropped = 0;
    const CallbackResult result = RunCallback(file, &dropped);
    if (result == CallbackResult::BUILT)
        SYM_DropFilelessLines();
    SymbolLineCacheReset();
    return result == CallbackResult::FAILED ? -1 : 1;
}

void SYM_ResolvePendingLineTables() {
    int count = 0;
    SymSourceFile *const *table = SYM_SourceFileTable(&count);
    for (int i = 0; i < count; ++i) {
        if (!table[i]->lineCallback)
            continue;
        SYM_RunLineCallback(table[i]);
        WIN_PollDisplay();
    }
    SYM_DropFilelessLines();
    SymbolLineCacheReset();
}

void SYM_DropFilelessLines() {
    SymRecordTable &t = SYM_LineTableForUpdate();
    if (!t.count)
        return;
    const bool spaces = SYM_AddressSpaceMode();
    auto line = [&t](int i) { return static_cast<SymLineRecord *>(t.cells[i]); };
    auto sameStart = [&](const SymLineRecord *a, const SymLineRecord *b) {
        return a->start == b->start && (!spaces || (a->access & 0xFFFFu) == (b->access & 0xFFFFu));
    };
    int out = 0;
    bool changed = false;
    SymLineRecord *previous = nullptr; // the cell before, as it was before the table shrank
    for (int i = 0; i < t.count; ++i) {
        SymLineRecord *r = line(i);
        SymLineRecord *before = previous;
        previous = r;
        if (r->sourceFile) {
            t.cells[out++] = r;
            continue;
        }
        changed = true;
        const bool sharesPrevious = before && sameStart(before, r);
        const bool sharesNext = i + 1 < t.count && sameStart(line(i + 1), r);
        if (sharesPrevious || sharesNext)
            continue;
        // Its range goes to the kept rows that end right before it.
        for (int k = out - 1; k >= 0; --k) {
            auto *p = static_cast<SymLineRecord *>(t.cells[k]);
            if (spaces && (p->access & 0xFFFFu) != (r->access & 0xFFFFu))
                break;
            if (p->end + 1 != r->start || r->end < r->start)
                break;
            p->end = r->end;
        }
    }
    if (!changed)
        return;
    t.count = out;
    t.cells[out] = nullptr;
    SYM_SortLineTable(); // rebuilds the space directory and the chains
}

// ---- Source-text index

namespace {

void CloseIndexFile(FileObject *&file) {
    if (file)
        FILE_Close(file);
    file = nullptr;
}

FileObject *OpenIndexFile() {
    char name[FILE_PATH_BUFFER];
    return FILE_OpenTempFile(name, FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE |
                                       FILE_OPEN_TEMPORARY);
}

FileObject *OpenSource(SymSourceFile *file) {
    if (g_src.seam.openSourceFile)
        return g_src.seam.openSourceFile(file);
    return FILE_Open(file->workingPath, FILE_OPEN_READ);
}

const char *LastSearchMessage() {
    const char *id = g_src.seam.lastSearchMessage ? g_src.seam.lastSearchMessage() : nullptr;
    return id ? id : "#file_errnfd";
}

int LanguageOf(const SymSourceFile *file) {
    auto *const *cells = static_cast<SymLineRecord *const *>(file->lineArray);
    const SymLineRecord *first =
        cells && cells[0] ? cells[0] : static_cast<SymLineRecord *>(file->lineChainHead);
    if (!first || !first->module)
        return 0;
    return first->module->typeDomain;
}

int Convert(char *line, int length, int capacity) {
    if (g_src.encoding == 1)
        return SYM_EucToShiftJis(line, length);
    if (g_src.encoding == 2) {
        std::string copy(line, static_cast<std::size_t>(length));
        return std::min(SYM_Utf8ToDisplay(line, copy.data(), length), capacity);
    }
    return length;
}

bool HasLineRecords(const SymSourceFile *file) {
    return file->lineRecordCount != 0 || file->lineArraySize != 0;
}

} // namespace

FileObject *SYM_GetSourceTextFile() {
    if (!g_src.textFile)
        g_src.textFile = OpenIndexFile();
    return g_src.textFile;
}

FileObject *SYM_GetEmbeddedTextFile() {
    if (!g_src.embeddedFile)
        g_src.embeddedFile = OpenIndexFile();
    return g_src.embeddedFile;
}

void SYM_SetSourceEncoding(int encoding) {
    g_src.encoding = encoding;
}

int SYM_SourceEncoding() {
    return g_src.encoding;
}

int SYM_LoadSourceText(SymSourceFile *file) {
    file->textState = -2;
    if (!file->workingPath[0])
        return 1;
    FileObject *index = SYM_GetSourceTextFile();
    if (!index)
        return -1;
    if (!HasLineRecords(file)) {
        file->textState = -3;
        return 1;
    }
    FileObject *source = nullptr;
    std::int64_t remaining = -1; // -1: to the end of the file
    if (file->textOffset == -1) {
        source = OpenSource(file);
        if (!source)
            return -1;
    } else {
        source = SYM_GetEmbeddedTextFile();
        if (!source || FILE_Seek64(source, file->textOffset) < 0)
            return -1;
        remaining = file->textLength;
    }
    const bool opened = file->textOffset == -1;
    const int language = LanguageOf(file);
    const std::int32_t slots = std::max(g_src.highestLine, file->highestLine) + 2;
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(slots), -1);
    offsets[0] = 0;

    std::int64_t position = FILE_GetSize64(index);
    bool ok = position >= 0 && FILE_Seek64(index, position) >= 0;
    std::int32_t lines = 0;
    std::vector<char> buffer(kLineBuffer * 2 + 16);
    while (ok && remaining != 0) {
        const std::int64_t before = FILE_Tell64(source);
        std::size_t want = kLineBuffer - 1;
        if (remaining > 0)
            want =
                static_cast<std::size_t>(std::min<std::int64_t>(remaining, static_cast<std::int64_t>(want)));
        std::int64_t n = FILE_ReadUntil(source, buffer.data(), want, '\n');
        if (n < 0) {
            ok = false;
            break;
        }
        std::int64_t after = FILE_Tell64(source);
        if (after == before)
            break; // end of the text
        if (n == static_cast<std::int64_t>(want) && after - before == n && remaining != n) {
            // A line longer than the buffer: the rest of it is dropped.
            char rest[256];
            for (;;) {
                std::size_t more = sizeof rest;
                if (remaining > 0)
                    more =
                        static_cast<std::size_t>(std::min<std::int64_t>(remaining - (after - before), 256));
                if (more == 0)
                    break;
                const std::int64_t r = FILE_ReadUntil(source, rest, more, '\n');
                const std::int64_t now = FILE_Tell64(source);
                const bool ended = r < 0 || now == after || now - after > r;
                after = now;
                if (ended)
                    break;
            }
        }
        if (remaining > 0)
            remaining = std::max<std::int64_t>(0, remaining - (after - before));
        int length = static_cast<int>(n);
        if (length && buffer[static_cast<std::size_t>(length) - 1] == '\r')
            --length;
        if (g_src.seam.colorSourceLine)
            length = g_src.seam.colorSourceLine(buffer.data(), length, kLineBuffer * 2, language);
        length = Convert(buffer.data(), length, kLineBuffer * 2);
        buffer[static_cast<std::size_t>(length)] = '\n';
        ++lines;
        if (lines < slots)
            offsets[static_cast<std::size_t>(lines)] = position;
        if (FILE_Write(index, buffer.data(), static_cast<std::size_t>(length) + 1) != length + 1) {
            ok = false;
            break;
        }
        position += length + 1;
        if (lines % 100 == 0)
            WIN_PollDisplay();
    }
    if (opened)
        FILE_Close(source);
    if (!ok)
        return -1;
    FILE_Flush(index);

    // Each record finds its text by the offset of its first line.
    auto **cells = static_cast<SymLineRecord **>(file->lineArray);
    int count = static_cast<int>(file->lineArraySize);
    for (int i = 0; cells && i < count; ++i) {
        SymLineRecord *r = cells[i];
        const std::int32_t first = r->line;
        if (r->start == kAllOnes) {
            if (first > lines) {
                cells[i] = nullptr;
                file->lineArraySize = static_cast<std::uint32_t>(i);
                count = i;
                break;
            }
            r->column = lines;
        }
        r->textOffset =
            first >= 1 && first <= lines && first < slots ? offsets[static_cast<std::size_t>(first)] : -1;
    }
    file->highestLine = lines;
    file->textState = reinterpret_cast<std::intptr_t>(index);
    return 1;
}

int SYM_LoadNextSourceText(int index, const char *pattern) {
    const SymRecordTable &t = SYM_LineTable();
    if (index < 0)
        return -1;
    while (index < t.count) {
        const auto *r = static_cast<SymLineRecord *>(t.cells[index]);
        if (r->sourceFile && r->sourceFile->textState == -1)
            break;
        ++index;
    }
    if (index >= t.count)
        return -1;
    SymSourceFile *file = static_cast<SymLineRecord *>(t.cells[index])->sourceFile;
    int behind = index + 1;
    while (behind < t.count && static_cast<SymLineRecord *>(t.cells[behind])->sourceFile == file)
        ++behind;
    if (pattern && *pattern && SYM_MatchWildcard(pattern, file->path) != 0)
        return behind;
    if (file->workingPath[0] && SYM_PrepareSourceFile(file) >= 0 && SYM_LoadSourceText(file) < 0)
        LOAD_Warning(LastSearchMessage());
    // The preparation may have shortened the table.
    return std::min(behind, SYM_LineTable().count);
}

void SYM_LoadAllSourceTexts() {
    int count = 0;
    SymSourceFile *const *table = SYM_SourceFileTable(&count);
    for (int i = 0; i < count; ++i)
        if (!HasLineRecords(table[i]))
            table[i]->textState = -3;
    for (int i = 0; i < count; ++i) {
        SymSourceFile *file = table[i];
        if (!file->workingPath[0] || (file->textState != -1 && file->textState != -2))
            continue;
        if (file->lineCallback) {
            SYM_PrepareSourceFile(file);
            if (file->textState == -2)
                continue;
        }
        if (SYM_LoadSourceText(file) < 0)
            LOAD_Warning(LastSearchMessage());
        if (WIN_PollBreak()) {
            WIN_PrintInterrupted();
            return;
        }
    }
}

void SYM_RetrySourceTexts() {
    int count = 0;
    SymSourceFile *const *table = SYM_SourceFileTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i]->textState == -2)
            table[i]->textState = -1;
    SymbolLineCacheReset();
}

void SYM_ReloadSourceTexts() {
    SYM_ResetListingCursor(); // it reads from the files closed here
    CloseIndexFile(g_src.textFile);
    CloseIndexFile(g_src.embeddedFile);
    const SymRecordTable &t = SYM_LineTable();
    for (int i = 0; i < t.count; ++i)
        static_cast<SymLineRecord *>(t.cells[i])->textOffset = -1;
    int count = 0;
    SymSourceFile *const *table = SYM_SourceFileTable(&count);
    for (int i = 0; i < count; ++i) {
        SymSourceFile *file = table[i];
        file->textState = -1;
        int cells = 0;
        SymLineRecord **array = SYM_FileLineArray(file, &cells);
        for (int k = 0; k < cells; ++k)
            array[k]->textOffset = -1;
        if (file->pathReset && file->convertedPath) {
            const std::size_t length =
                std::min<std::size_t>(std::strlen(file->convertedPath), SYM_WORKING_PATH - 1);
            std::memmove(file->workingPath, file->convertedPath, length);
            file->workingPath[length] = 0;
        }
    }
    SymbolTablesReset();
}

SymSourceSeam &SYM_SourceSeam() {
    return g_src.seam;
}

// ---- What the editor gives the source texts

SymEditorSeam &SYM_EditorSeam() {
    return g_src.editor;
}

int SYM_EucToShiftJis(char *bytes, int length) {
    if (g_src.editor.eucToShiftJis)
        return g_src.editor.eucToShiftJis(bytes, length);
    // A pair of bytes from 0xA1 to 0xFE is one JIS X 0208 character; it maps to Shift JIS by rows.
    for (int i = 0; i + 1 < length; ++i) {
        auto c1 = static_cast<unsigned char>(bytes[i]);
        auto c2 = static_cast<unsigned char>(bytes[i + 1]);
        if (c1 < 0xA1 || c1 > 0xFE || c2 < 0xA1 || c2 > 0xFE)
            continue;
        c1 = static_cast<unsigned char>(c1 - 0x80);
        c2 = static_cast<unsigned char>(c2 - 0x80);
        const unsigned s1 = ((c1 + 1) >> 1) + (c1 <= 0x5E ? 0x70 : 0xB0);
        unsigned s2;
        if (c1 & 1)
            s2 = c2 + (c2 <= 0x5F ? 0x1F : 0x20);
        else
            s2 = c2 + 0x7E;
        bytes[i] = static_cast<char>(s1);
        bytes[i + 1] = static_cast<char>(s2);
        ++i;
    }
    return length;
}

int SYM_Utf8ToDisplay(char *out, const char *text, int length) {
    if (g_src.editor.utf8ToDisplay)
        return g_src.editor.utf8ToDisplay(out, text, length);
    // The display shows Latin-1: characters beyond it become '?'.
    int n = 0;
    for (int i = 0; i < length;) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (extra < 0 || i + extra >= length + (extra ? 0 : 1)) {
            out[n++] = '?';
            ++i;
            continue;
        }
        if (extra == 0) {
            out[n++] = static_cast<char>(c);
            ++i;
            continue;
        }
        unsigned code = c & (0x3Fu >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            valid = valid && (b & 0xC0) == 0x80;
            code = code << 6 | (b & 0x3Fu);
        }
        if (!valid) {
            out[n++] = '?';
            ++i;
            continue;
        }
        out[n++] = code <= 0xFF ? static_cast<char>(code) : '?';
        i += extra + 1;
    }
    return n;
}

// ---- Stickers

namespace {

bool StickerCellLive(SymLineRecord *const *cell) {
    int count = 0;
    SymSourceFile *const *table = SYM_SourceFileTable(&count);
    for (int i = 0; i < count; ++i) {
        auto *const *cells = static_cast<SymLineRecord *const *>(table[i]->lineArray);
        if (cells && cell >= cells && cell < cells + table[i]->lineArraySize)
            return true;
    }
    return false;
}

void FreeStickerText(SymSticker &s) {
    HOST_Free(s.text);
    s.text = nullptr;
    s.next = nullptr;
}

} // namespace

void SYM_RebuildStickerIndex() {
    int n = 0;
    for (int i = 0; i < g_src.stickerCount; ++i) {
        SymSticker &s = g_src.stickers[i];
        if (!s.text)
            continue;
        if (!StickerCellLive(s.cell)) {
            FreeStickerText(s);
            continue;
        }
        g_src.stickerIndex[n++] = &s;
    }
    g_src.liveStickers = n;
    std::sort(g_src.stickerIndex, g_src.stickerIndex + n, [](const SymSticker *a, const SymSticker *b) {
        const SymSourceFile *fa = (*a->cell)->sourceFile;
        const SymSourceFile *fb = (*b->cell)->sourceFile;
        if (fa != fb)
            return fa->tableIndex < fb->tableIndex;
        if (a->cell != b->cell)
            return a->cell < b->cell;
        if (a->order1 != b->order1)
            return a->order1 < b->order1;
        if (a->order2 != b->order2)
            return a->order2 < b->order2;
        return a->number < b->number;
    });
    for (int i = 0; i < n; ++i) {
        SymSticker *s = g_src.stickerIndex[i];
        s->next =
            i + 1 < n && g_src.stickerIndex[i + 1]->cell == s->cell ? g_src.stickerIndex[i + 1] : nullptr;
        if (std::uint32_t *mark = SYM_LineCellFlagWord(s->cell))
            *mark |= 0x20;
    }
}

SymSticker *SYM_AddSticker(SymLineRecord **cell, std::uint32_t order1, std::uint32_t order2, const char *text,
                           std::size_t length, const std::uint32_t *address) {
    bool marked = false;
    SYM_LineCellFlags(cell, &marked);
    if (!marked)
        return nullptr;
    int slot = -1;
    for (int i = 0; i < g_src.stickerCount && slot < 0; ++i)
        if (!g_src.stickers[i].text)
            slot = i;
    if (slot < 0 && g_src.stickerCount >= g_src.stickerCapacity) {
        const int capacity = 2 * g_src.stickerCapacity + 256;
        auto *block = static_cast<std::uint8_t *>(
            HOST_Malloc(static_cast<std::size_t>(capacity) * (sizeof(SymSticker) + sizeof(SymSticker *))));
        if (!block)
            return nullptr;
        auto *records = reinterpret_cast<SymSticker *>(block);
        if (g_src.stickerCount)
            std::memcpy(records, g_src.stickers,
                        static_cast<std::size_t>(g_src.stickerCount) * sizeof(SymSticker));
        // The same-line links point into the old block: translate them.
        for (int i = 0; i < g_src.stickerCount; ++i)
            if (records[i].next)
                records[i].next = records + (records[i].next - g_src.stickers);
        HOST_Free(g_src.stickers);
        g_src.stickers = records;
        g_src.stickerIndex =
            reinterpret_cast<SymSticker **>(block + static_cast<std::size_t>(capacity) * sizeof(SymSticker));
        g_src.stickerCapacity = capacity;
    }
    auto *copy = static_cast<char *>(HOST_Malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    if (slot < 0)
        slot = g_src.stickerCount++;
    SymSticker &s = g_src.stickers[slot];
    s = SymSticker{};
    s.cell = cell;
    s.order1 = order1;
    s.order2 = order2;
    s.columns = 0;
    s.number = ++g_src.stickerSerial;
    s.text = copy;
    if (address) {
        std::memcpy(s.address, address, sizeof s.address);
        s.extra = address[4];
    }
    SYM_RebuildStickerIndex();
    return &s;
}

void SYM_MoveSticker(SymSticker *sticker, SymLineRecord **cell, std::uint32_t order1, std::uint32_t order2) {
    std::uint32_t *oldMark = SYM_LineCellFlagWord(sticker->cell);
    const std::uint32_t *newMark = SYM_LineCellFlagWord(cell);
    if (!oldMark || !newMark)
        return;
    if (sticker->cell != cell)
        *oldMark &= ~0x20u;
    sticker->cell = cell;
    sticker->order1 = order1;
    sticker->order2 = order2;
    if (sticker->number < g_src.stickerSerial)
        sticker->number = ++g_src.stickerSerial;
    SYM_RebuildStickerIndex();
}

void SYM_RemoveSticker(SymSticker *sticker) {
    if (!sticker || !sticker->text)
        return;
    if (std::uint32_t *mark = SYM_LineCellFlagWord(sticker->cell))
        *mark &= ~0x20u;
    FreeStickerText(*sticker);
    SYM_RebuildStickerIndex();
}

SymSticker *const *SYM_StickerIndex(int *count) {
    if (count)
        *count = g_src.liveStickers;
    return g_src.stickerIndex;
}

void SYM_SourceFilesReset() {
    SYM_ResetListingCursor();
    CloseIndexFile(g_src.textFile);
    CloseIndexFile(g_src.embeddedFile);
    for (int i = 0; i < g_src.stickerCount; ++i)
        HOST_Free(g_src.stickers[i].text);
    HOST_Free(g_src.stickers);
    SymSourceSeam seam = g_src.seam;
    SymEditorSeam editor = g_src.editor;
    g_src = SourceState{};
    g_src.seam = seam;
    g_src.editor = editor;
}

namespace {
// The file layer has dropped its open files before this runs: the index files are forgotten, not
// closed.
void SYM_ResetSourceFiles() {
    for (int i = 0; i < g_src.stickerCount; ++i)
        HOST_Free(g_src.stickers[i].text);
    HOST_Free(g_src.stickers);
    g_src = SourceState{};
    SYM_ForgetListingCursor();
}
} // namespace
QVX_REGISTER_RESET(SYM_ResetSourceFiles, QVX_RESET_SUBSYSTEM)
