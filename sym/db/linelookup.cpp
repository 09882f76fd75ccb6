#include "sym/db/linelookup.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/gentables.h"
#include "sym/db/srcfile.h"
#include "sym/db/tables.h"

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int kTextLine = 4000;

struct LineCache {
    std::uint32_t low = 1;
    std::uint32_t high = 0;
    std::uint32_t access = 0;
    std::uint32_t attribute = 0;
    SymLineRecord **cell = nullptr;
};

struct LineLookupState {
    int maxLines = 0;
    LineCache cache;
    SymListingCursor cursor{};
    int cursorMaxLines = 0;
    SymLineLookupSeam seam;
};
LineLookupState g_lines;

std::uint32_t Offset(const ParAddress *address) {
    return static_cast<std::uint32_t>(address->address);
}

int LinesOf(const SymLineRecord *r) {
    const int lines = r->column - r->line + 1;
    return lines > 0 ? lines : 1;
}

int Limited(int lines, int maxLines) {
    return maxLines > 0 ? std::min(lines, maxLines) : lines;
}

std::uint32_t SpaceOf(const SymLineRecord *r) {
    return r->access & 0xFFFFu;
}

// The cells of the line table for the address's space: the whole table outside address-space mode.
bool LineSlice(std::uint32_t spaceId, SymLineRecord ***cells, int *count) {
    const SymRecordTable &t = SYM_LineTable();
    if (!t.directoryCount) {
        *cells = reinterpret_cast<SymLineRecord **>(t.cells);
        *count = t.count;
        return t.count > 0;
    }
    for (int s = 0; s < t.directoryCount; ++s) {
        const SymRecordSlice &slice = t.directory[s];
        if (slice.count && SpaceOf(static_cast<SymLineRecord *>(slice.first[0])) == spaceId) {
            *cells = reinterpret_cast<SymLineRecord **>(slice.first);
            *count = slice.count;
            return true;
        }
    }
    return false;
}

// The last cell whose start is at or below the offset; -1 when all start above it.
int LastAtOrBelow(SymLineRecord *const *cells, int count, std::uint32_t offset) {
    int low = 0, high = count - 1, found = -1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        if (cells[mid]->start <= offset) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

void ResetCache() {
    g_lines.cache = LineCache{};
}

void ClearCursor() {
    g_lines.cursor = SymListingCursor{};
}

// The text of a file, read into the index on first use. Null when the file has none; the warning
// for a file that cannot be read is shown once, when it is first tried.
FileObject *TextOf(SymSourceFile *file) {
    if (!file)
        return nullptr;
    if (file->textState == -1) {
        if (SYM_LoadSourceText(file) < 0) {
            file->textState = -2;
            const FileLastError &e = FILE_GetLastError();
            HOST_ShowWarningMessage(e.text[0] ? e.text : file->workingPath);
        }
    }
    return file->textState >= 0 ? reinterpret_cast<FileObject *>(file->textState) : nullptr;
}

// Moves the text position of the cursor count lines on; false when the text ended.
bool SkipTextLines(int count) {
    SymListingCursor &c = g_lines.cursor;
    if (!c.text || c.offset < 0)
        return false;
    char buffer[kTextLine];
    for (int i = 0; i < count; ++i) {
        if (FILE_Seek64(c.text, c.offset) < 0) {
            FILE_ShowSeekError(c.text);
            c.offset = -1;
            return false;
        }
        const std::int64_t n = FILE_ReadUntil(c.text, buffer, sizeof buffer, '\n');
        const std::int64_t now = FILE_Tell64(c.text);
        if (n < 0 || now <= c.offset) {
            c.offset = -1;
            return false;
        }
        c.offset = now;
    }
    return true;
}

// Points the cursor at the start of the record, shortened to the line limit.
void EnterRecord(SymLineRecord *record, int lines, bool withText) {
    SymListingCursor &c = g_lines.cursor;
    c.record = record;
    c.line = record->line;
    c.recordLeft = lines;
    c.text = withText ? TextOf(record->sourceFile) : nullptr;
    c.offset = c.text ? record->textOffset : -1;
    if (c.offset < 0)
        c.text = nullptr;
    c.shortened = false;
    if (c.text && FILE_Seek64(c.text, c.offset) < 0) {
        // The listing goes on without text; the record keeps no offset that cannot be reached.
        const FileLastError &e = FILE_GetLastError();
        std::string text =
            std::string(e.text) + ", file " + (record->sourceFile ? record->sourceFile->workingPath : "");
        HOST_ShowWarningMessage(text.c_str());
        record->textOffset = -1;
        c.text = nullptr;
        c.offset = -1;
    }
    const int maxLines = g_lines.cursorMaxLines;
    if (maxLines > 0 && maxLines < lines) {
        const int skip = lines - maxLines;
        if (c.text && !SkipTextLines(skip)) {
            record->textOffset = -1;
            c.text = nullptr;
        }
        c.line += skip;
        c.recordLeft = maxLines;
        c.shortened = true;
    }
}

} // namespace

// ---- Settings and line counts

void SYM_SetMaxListingLines(int lines) {
    g_lines.maxLines = std::max(lines, 0);
}

int SYM_MaxListingLines() {
    return g_lines.maxLines;
}

int SYM_ApplyMaxLines(int maxLines) {
    const int setting = g_lines.maxLines;
    if (setting > 0 && (maxLines <= 0 || setting < maxLines))
        return setting;
    return std::max(maxLines, 0);
}

int SYM_CountListingLines(SymLineRecord *const *cells, int maxLines) {
    maxLines = SYM_ApplyMaxLines(maxLines);
    const SymLineRecord *first = cells ? cells[0] : nullptr;
    if (!first || !first->sourceFile)
        return -1;
    int sum = 0;
    bool same = true;
    for (SymLineRecord *const *c = cells; *c && (*c)->start == first->start; ++c) {
        const SymLineRecord *r = *c;
        if (!r->sourceFile)
            return -1;
        if (r->sourceFile->lineCallback)
            return SYM_PrepareSourceFile(r->sourceFile) < 0 ? -1 : -2;
        sum += Limited(LinesOf(r), maxLines);
        same = same && r->sourceFile == first->sourceFile && r->line == first->line &&
               r->column == first->column && r->firstColumn == first->firstColumn &&
               r->lastColumn == first->lastColumn;
    }
    return same ? Limited(LinesOf(first), maxLines) : sum;
}

// ---- The line table search

SymLineRecord **SYM_FindLineCellDefault(const ParAddress *address, std::uint32_t *outLow,
                                        std::uint32_t *outHigh) {
    const std::uint32_t offset = Offset(address);
    const std::uint32_t segLow = 0, segHigh = kAllOnes;
    *outLow = segLow;
    *outHigh = segHigh;
    SymLineRecord **cells = nullptr;
    int count = 0;
    if (!LineSlice(SYM_AddressSpaceId(address), &cells, &count))
        return nullptr;
    int at = LastAtOrBelow(cells, count, offset);
    if (at < 0) {
        *outHigh = std::min(cells[0]->start - 1, segHigh);
        return nullptr;
    }
    const SymLineRecord *next = at + 1 < count ? cells[at + 1] : nullptr;
    while (at > 0 && cells[at - 1]->start == cells[at]->start)
        --at;
    const SymLineRecord *r = cells[at];
    std::uint32_t low = segLow;
    if (r->end == r->start - 1) { // no extent: answers for its own address only
        if (offset == r->start) {
            *outLow = *outHigh = r->start;
            return &cells[at];
        }
        low = r->start + 1;
    } else if (r->end >= offset) {
        *outLow = r->start;
        *outHigh =
            next && next->start <= r->end ? std::min(next->start - 1, segHigh) : std::min(r->end, segHigh);
        return &cells[at];
    } else {
        low = r->end + 1;
    }
    *outLow = std::max(low, segLow);
    *outHigh = next ? std::min(next->start - 1, segHigh) : segHigh;
    return nullptr;
}

SymLineLookupSeam &SYM_LineLookupSeam() {
    return g_lines.seam;
}

void SYM_ResetLineLookupCache() {
    ResetCache();
}

SymLineRecord **SYM_LastLineCell() {
    return g_lines.cache.cell;
}

// ---- Lookups by address

SymLineRecord *SYM_FindLineNear(const ParAddress *address, int *outCount, int maxLines, bool withCount) {
    if (outCount)
        *outCount = 0;
    LineCache &cache = g_lines.cache;
    const std::uint32_t offset = Offset(address);
    for (int attempt = 0; attempt < 4; ++attempt) {
        bool hit = false;
        if (offset >= cache.low && cache.access == address->access && cache.attribute == address->attribute) {
            if (offset <= cache.high) {
                hit = true;
            } else if (offset == cache.high + 1 && cache.cell && *cache.cell) {
                SymLineRecord *current = *cache.cell;
                SymLineRecord *following = cache.cell[1];
                if (following && following->access == current->access && following->space == current->space &&
                    following->start == offset && following->end >= following->start) {
                    ++cache.cell;
                    cache.low = following->start;
                    cache.high = following->end;
                    // A record overlapping the next one answers only up to the next start, as the
                    // table search does.
                    SymLineRecord **after = cache.cell + 1;
                    while (*after && (*after)->start == following->start)
                        ++after;
                    if (*after && (*after)->access == following->access && (*after)->start <= cache.high)
                        cache.high = (*after)->start - 1;
                    hit = true;
                }
            }
        }
        if (!hit) {
            cache.access = address->access;
            cache.attribute = address->attribute;
            auto find = g_lines.seam.findLineCellAt ? g_lines.seam.findLineCellAt : SYM_FindLineCellDefault;
            cache.cell = find(address, &cache.low, &cache.high);
        }
        if (!cache.cell || !*cache.cell)
            return nullptr;
        SymLineRecord *record = *cache.cell;
        if (!withCount)
            return record;
        const int count = SYM_CountListingLines(cache.cell, maxLines);
        if (count == -2) {
            ResetCache(); // the table changed under the cell: search again
            continue;
        }
        if (count < 0) {
            ResetCache();
            return nullptr;
        }
        if (outCount)
            *outCount = count;
        return record;
    }
    ResetCache();
    return nullptr;
}

SymLineRecord *SYM_FindLineAtAddress(const ParAddress *address, int *outCount, int maxLines) {
    return SYM_FindLineNear(address, outCount, maxLines, true);
}

SymLineRecord *SYM_FindLineAtExactAddress(const ParAddress *address, int *outCount, int maxLines) {
    int count = 0;
    SymLineRecord *r = SYM_FindLineNear(address, &count, maxLines, true);
    if (!r || r->start != Offset(address)) {
        r = nullptr;
        count = 0;
    }
    if (outCount)
        *outCount = count;
    return r;
}

SymLineRecord *SYM_FindLineRecordAtStart(const ParAddress *address) {
    SymLineRecord *r = SYM_FindLineNear(address, nullptr, 0, false);
    return r && r->start == Offset(address) ? r : nullptr;
}

SymLineRecord *SYM_FindLineRecordCovering(const ParAddress *address) {
    return SYM_FindLineNear(address, nullptr, 0, false);
}

// ---- The source-listing cursor

const SymListingCursor &SYM_ListingCursor() {
    return g_lines.cursor;
}

void SYM_ResetListingCursor() {
    ClearCursor();
}

void SYM_ForgetListingCursor() {
    ClearCursor();
}

std::int32_t SYM_FindLineForAddress(const ParAddress *address, SymLineRecord **cell, SymLineRecord **outLine,
                                    bool useGiven, int maxLines) {
    maxLines = SYM_ApplyMaxLines(maxLines);
    const std::uint32_t offset = Offset(address);
    if (outLine)
        *outLine = nullptr;
    ClearCursor();
    if (offset != kAllOnes && g_lines.seam.requestAutoload)
        g_lines.seam.requestAutoload(address);

    SymLineRecord *record = nullptr;
    SymLineRecord *const *run = nullptr; // the line-table cells from the record on
    int count = 0;
    if (useGiven && cell) {
        SymLineRecord *given = *cell;
        if (!given)
            return 0;
        const bool sameSpace = !SYM_AddressSpaceMode() || given->start == kAllOnes ||
                               SpaceOf(given) == SYM_AddressSpaceId(address);
        if (given->start == offset && sameSpace) {
            record = given;
            count = Limited(LinesOf(given), maxLines);
        }
    }
    if (!record && offset != kAllOnes) {
        SymLineRecord *found = SYM_FindLineNear(address, &count, maxLines, true);
        if (found && found->start == offset) {
            record = found;
            run = SYM_LastLineCell();
        }
    }
    if (!record)
        return 0;

    // Every file of the run gets its text before the listing starts.
    bool withText = record->sourceFile != nullptr;
    if (run && !useGiven) {
        for (SymLineRecord *const *c = run; *c && (*c)->start == record->start && withText; ++c) {
            if (!(*c)->sourceFile)
                withText = false;
            else
                TextOf((*c)->sourceFile);
        }
    }
    g_lines.cursorMaxLines = maxLines;
    SymListingCursor &c = g_lines.cursor;
    c.requested = count;
    c.showLeft = count;
    c.valid = true;
    EnterRecord(record, LinesOf(record), withText);
    if (outLine)
        *outLine = record;
    return c.line;
}

int SYM_SetListingLine(SymSourceFile *file, int line) {
    ClearCursor();
    if (!file)
        return 0;
    if (file->lineCallback && SYM_PrepareSourceFile(file) < 0)
        return 0;
    TextOf(file);
    int count = 0;
    SymLineRecord **cells = SYM_FileLineArray(file, &count);
    int low = 0, high = count - 1, found = -1;
    while (cells && low <= high) {
        const int mid = low + (high - low) / 2;
        if (cells[mid]->column < line)
            low = mid + 1;
        else if (cells[mid]->line > line)
            high = mid - 1;
        else {
            found = mid;
            break;
        }
    }
    if (found < 0)
        return 0;
    SymLineRecord *record = cells[found];
    g_lines.cursorMaxLines = 0;
    SymListingCursor &c = g_lines.cursor;
    c.requested = 1;
    c.showLeft = 1;
    c.valid = true;
    EnterRecord(record, LinesOf(record), true);
    if (c.text && !SkipTextLines(line - record->line))
        c.text = nullptr;
    c.recordLeft -= line - record->line;
    c.line = line;
    return line;
}

int SYM_AdvanceListing(int count) {
    SymListingCursor &c = g_lines.cursor;
    if (!c.valid || c.showLeft <= 0)
        return 0;
    while (count >= c.recordLeft) {
        count -= c.recordLeft;
        c.showLeft -= c.recordLeft;
        SymLineRecord *next = c.record ? c.record->link : nullptr;
        if (c.showLeft <= 0 || !next) {
            c.showLeft = 0;
            c.valid = false;
            return 0;
        }
        EnterRecord(next, LinesOf(next), next->sourceFile != nullptr);
    }
    c.line += count;
    c.recordLeft -= count;
    c.showLeft -= count;
    if (c.text && count > 0 && !SkipTextLines(count))
        c.text = nullptr;
    if (c.showLeft <= 0) {
        c.valid = false;
        return 0;
    }
    return c.line;
}

int SYM_ListingLinesLeft() {
    return g_lines.cursor.valid ? std::max(g_lines.cursor.showLeft, 0) : 0;
}

int SYM_ReadListingText(char *out, std::size_t size) {
    SymListingCursor &c = g_lines.cursor;
    if (!size)
        return -1;
    out[0] = 0;
    if (!c.valid || !c.text || c.offset < 0)
        return -1;
    if (FILE_Seek64(c.text, c.offset) < 0) {
        FILE_ShowSeekError(c.text);
        c.text = nullptr;
        return -1;
    }
    const std::int64_t n = FILE_ReadUntil(c.text, out, size - 1, '\n');
    if (n < 0)
        return -1;
    out[n] = 0;
    return static_cast<int>(n);
}

// ---- Stepping by lines

namespace {

int Weight(const SymLineRecord *r, bool stickerMode, int maxLines) {
    std::uint32_t attribute = 0;
    if (stickerMode && g_lines.seam.stickerAttribute && g_lines.seam.stickerAttribute(r, &attribute))
        return (attribute & 0x18) ? 1 : 0;
    return Limited(LinesOf(r), maxLines);
}

// Moves from index with the line offset through a list of records: the new index and offset, or
// false at a boundary (index at the boundary).
template <typename At>
bool Walk(At at, int count, int &index, long long &offset, std::int32_t delta, bool stickerMode,
          int maxLines) {
    offset += delta;
    while (offset < 0) {
        if (index == 0)
            return false;
        --index;
        offset += Weight(at(index), stickerMode, maxLines);
    }
    while (offset >= Weight(at(index), stickerMode, maxLines)) {
        if (index + 1 >= count)
            return false;
        offset -= Weight(at(index), stickerMode, maxLines);
        ++index;
    }
    return true;
}

} // namespace

int SYM_OffsetSourceLine(SymLineRecord *record, SymLineRecord **cell, std::int32_t delta, bool byFile,
                         bool stickerMode, int maxLines, SymLineRecord **outLine, SymLineRecord ***outCell) {
    maxLines = SYM_ApplyMaxLines(maxLines);
    if (outLine)
        *outLine = record;
    if (outCell)
        *outCell = nullptr;
    if (!record || !record->sourceFile)
        return 0;
    SymSourceFile *file = record->sourceFile;
    if (byFile) {
        if (file->lineCallback && SYM_PrepareSourceFile(file) < 0)
            return 0;
        int count = 0;
        SymLineRecord **cells = SYM_FileLineArray(file, &count);
        if (!cells || !count)
            return 0;
        int index = -1;
        if (cell && cell >= cells && cell < cells + count) {
            index = static_cast<int>(cell - cells);
        } else {
            int low = 0, high = count - 1;
            while (low <= high) {
                const int mid = low + (high - low) / 2;
                if (cells[mid]->line < record->line)
                    low = mid + 1;
                else
                    high = mid - 1;
            }
            for (int i = low; i < count && cells[i]->line == record->line; ++i)
                if (cells[i] == record) {
                    index = i;
                    break;
                }
            if (index < 0)
                return 0;
        }
        auto at = [cells](int i) { return cells[i]; };
        long long offset = 0;
        int result = 0;
        if (delta == SYM_FIRST_LINE_OF_FILE) {
            index = 0;
            result = 1;
        } else if (delta == SYM_LAST_LINE_OF_FILE) {
            index = count - 1;
            result = std::max(Weight(cells[index], stickerMode, maxLines), 1);
        } else {
            result = Walk(at, count, index, offset, delta, stickerMode, maxLines)
                         ? static_cast<int>(offset) + 1
                         : 0;
        }
        if (outLine)
            *outLine = cells[index];
        if (outCell)
            *outCell = &cells[index];
        return result;
    }

    // Through the line table, as long as the records belong to the file.
    const int tableIndex = SYM_FindLineIndex(record);
    if (tableIndex < 0)
        return 0;
    const SymRecordTable &t = SYM_LineTable();
    auto **cells = reinterpret_cast<SymLineRecord **>(t.cells);
    int index = tableIndex;
    while (index < t.count && cells[index] != record && cells[index]->start == record->start)
        ++index;
    if (index >= t.count || cells[index] != record)
        return 0;
    int first = index, last = index; // the file's stretch of the table around the record
    while (first > 0 && cells[first - 1]->sourceFile == file)
        --first;
    while (last + 1 < t.count && cells[last + 1]->sourceFile == file)
        ++last;
    auto at = [cells, first](int i) { return cells[first + i]; };
    int local = index - first;
    long long offset = 0;
    int result = 0;
    if (delta == SYM_FIRST_LINE_OF_FILE) {
        local = 0;
        result = 1;
    } else if (delta == SYM_LAST_LINE_OF_FILE) {
        local = last - first;
        result = std::max(Weight(at(local), stickerMode, maxLines), 1);
    } else if (Walk(at, last - first + 1, local, offset, delta, stickerMode, maxLines)) {
        // Back to the first record of that start, counting the lines of the records passed.
        while (local > 0 && at(local - 1)->start == at(local)->start) {
            --local;
            offset += Weight(at(local), stickerMode, maxLines);
        }
        result = static_cast<int>(offset) + 1;
    }
    if (outLine)
        *outLine = at(local);
    return result;
}

// ---- Records and ranges

SymLineRecord *SYM_FindFirstLineIn(const SymAddressRange &range) {
    SymLineRecord **cells = nullptr;
    int count = 0;
    ParAddress a{range.start, range.access, range.space};
    if (!LineSlice(SYM_AddressSpaceId(&a), &cells, &count))
        return nullptr;
    // The first entry not ordered before (range start, range end).
    int low = 0, high = count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const SymLineRecord *r = cells[mid];
        if (r->start < range.start || (r->start == range.start && r->end < range.end))
            low = mid + 1;
        else
            high = mid;
    }
    auto overlaps = [&range](const SymLineRecord *r) {
        return r->start <= range.end && r->end >= range.start;
    };
    if (low < count && overlaps(cells[low])) {
        int i = low;
        while (i > 0 && cells[i - 1]->start == cells[i]->start && cells[i - 1]->end <= range.end)
            --i;
        return cells[i];
    }
    if (low + 1 < count && overlaps(cells[low + 1]))
        return cells[low + 1];
    return nullptr;
}

int SYM_FindLineIndex(const SymLineRecord *record) {
    if (!record)
        return -1;
    const SymRecordTable &t = SYM_LineTable();
    auto **all = reinterpret_cast<SymLineRecord **>(t.cells);
    SymLineRecord **cells = all;
    int count = t.count;
    if (t.directoryCount && !LineSlice(SpaceOf(record), &cells, &count))
        return -1;
    int low = 0, high = count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (cells[mid]->start < record->start)
            low = mid + 1;
        else
            high = mid;
    }
    for (int i = low; i < count && cells[i]->start == record->start; ++i)
        if (cells[i] == record)
            return static_cast<int>(cells + low - all); // the first record of that start
    return -1;
}

SymModuleRecord *SYM_FindModuleOfSourceFile(const SymSourceFile *file) {
    const SymTable &modules = SYM_ModuleTable();
    for (int i = 0; i < modules.count; ++i) {
        auto *m = reinterpret_cast<SymModuleRecord *>(modules.cells[i]);
        if (m->primarySource == file)
            return m;
    }
    return nullptr;
}

int SYM_CopySourceLinePlain(char *out, const char *text, std::size_t size, int tabSize) {
    if (!size)
        return 0;
    if (tabSize <= 0)
        tabSize = 8;
    const std::size_t limit = size > 10 ? size - 10 : 0;
    std::size_t n = 0;
    bool hide1 = false, hide2 = false;
    for (const char *p = text; *p && n < limit; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        switch (c) {
        case 5:
            hide1 = true;
            continue;
        case 6:
            hide1 = false;
            continue;
        case 7:
            hide2 = true;
            continue;
        case 8:
            hide2 = false;
            continue;
        case '\t': {
            const std::size_t to =
                (n / static_cast<std::size_t>(tabSize) + 1) * static_cast<std::size_t>(tabSize);
            while (n < to && n < limit)
                out[n++] = ' ';
            continue;
        }
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F)
            continue;
        out[n++] = hide1 || hide2 ? ' ' : static_cast<char>(c);
    }
    out[n] = 0;
    return static_cast<int>(n);
}

namespace {
void SYM_ResetLineLookup() {
    g_lines = LineLookupState{};
}
} // namespace
QVX_REGISTER_RESET(SYM_ResetLineLookup, QVX_RESET_SUBSYSTEM)
