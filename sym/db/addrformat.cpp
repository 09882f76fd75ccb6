#include "sym/db/addrformat.h"

#include <algorithm>
#include <cstring>

#include "emu/addrtext.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/linelookup.h"
#include "sym/db/lookup.h"
#include "sym/db/symformat.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"
#include "win/output/format.h"

namespace {

struct AddrFormatState {
    SymLookupCache covering;
    SymLookupCache preceding;
    std::uint32_t changeCounter = 0;
    SymAddrLineSeam lines;
};
AddrFormatState g_addr;

void SYM_ResetAddressFormatting() {
    g_addr = AddrFormatState{};
    SYM_ResetLookupCache(&g_addr.covering);
    SYM_ResetLookupCache(&g_addr.preceding);
    g_addr.changeCounter = SYM_ChangeCounter();
}

// The caches hold answers of the tables they were filled from.
void Refresh() {
    const std::uint32_t now = SYM_ChangeCounter();
    if (now != g_addr.changeCounter) {
        SYM_ResetLookupCache(&g_addr.covering);
        SYM_ResetLookupCache(&g_addr.preceding);
        g_addr.changeCounter = now;
    }
}

std::uint32_t Offset(const ParAddress *a) {
    return static_cast<std::uint32_t>(a->address);
}

bool HasNoExtent(const SymbolRecord *s) {
    return s->end == s->start - 1;
}

// Whether the address may be shown relative to the symbol.
bool WithinLimit(const SymbolRecord *s, std::uint32_t offset) {
    if (offset < s->start)
        return true;
    if (!HasNoExtent(s) && offset <= s->end)
        return true;
    return offset - s->start < SYM_OFFSET_LIMIT;
}

int AddressTextWidth() {
    const int width = EMU_AddressColumnNarrow();
    return width > 0 ? width : 12;
}

// "+0x..." under the room rule; false when it did not fit.
bool AppendOffset(char *buf, int size, int &pos, std::uint32_t offset, char sign = '+') {
    if (pos + AddressTextWidth() >= size)
        return false;
    char text[16];
    text[0] = sign;
    const int n = 1 + WIN_FormatHex0x64Plain(text + 1, offset);
    if (pos + n >= size)
        return false;
    std::memcpy(buf + pos, text, static_cast<std::size_t>(n));
    pos += n;
    buf[pos] = 0;
    return true;
}

bool Append(char *buf, int size, int &pos, const char *text, int length) {
    if (length < 0 || pos + length >= size)
        return false;
    std::memcpy(buf + pos, text, static_cast<std::size_t>(length));
    pos += length;
    buf[pos] = 0;
    return true;
}

bool AppendDec(char *buf, int size, int &pos, std::uint32_t value) {
    char text[16];
    const int n = WIN_FormatUDec(text, value);
    return Append(buf, size, pos, text, n);
}

// The symbol the range formatters name: the covering symbol of the byte (a piece of a function is
// passed over), else the preceding one.
SymbolRecord *SymbolOfByte(const ParAddress &byte) {
    SymbolRecord *s = SYM_FormatterCoveringSymbol(&byte);
    if (!s || SYM_IsSubFunction(s))
        s = SYM_FormatterPrecedingSymbol(&byte);
    return s;
}

SymbolRecord *RangeSymbol(const ParAddress *address, std::uint32_t count, bool exactStartWins) {
    ParAddress last = *address;
    last.address = static_cast<std::uint32_t>(Offset(address) + (count ? count - 1 : 0));
    SymbolRecord *s = SymbolOfByte(last);
    if (count > 1) {
        SymbolRecord *first = SymbolOfByte(*address);
        if (first && first != s) {
            if (exactStartWins
                    ? first->start == Offset(address)
                    : Offset(address) - first->start < count - 1 && Offset(address) >= first->start)
                s = first;
        }
    }
    return s;
}

// Relative to the first byte: "+0x.." behind the symbol's start, "-0x.." before it.
void AppendSignedOffset(char *buf, int size, int &pos, const SymbolRecord *s, std::uint32_t offset) {
    if (offset > s->start)
        AppendOffset(buf, size, pos, offset - s->start, '+');
    else if (offset < s->start)
        AppendOffset(buf, size, pos, s->start - offset, '-');
}

const SymbolRecord *InlinedAt(const SymbolRecord *function, std::uint32_t offset) {
    if (!function || !(function->kind & SYM_KIND_FUNCTION))
        return nullptr;
    const auto *f = reinterpret_cast<const SymFunctionRecord *>(function);
    if (f->function.owner)
        function = f->function.owner;
    const auto *table = static_cast<const SymInlineEntry *>(function->inlineTable);
    if (!table || offset < function->start)
        return nullptr;
    const std::uint32_t relative = offset - function->start;
    // Bounded: a damaged table without its end mark must not run away.
    for (int i = 0; i < 0x100000 && table[i].offset != 0xFFFFFFFFu; ++i)
        if (table[i].offset <= relative && relative < table[i + 1].offset)
            return table[i].callee;
    return nullptr;
}

} // namespace

QVX_REGISTER_RESET(SYM_ResetAddressFormatting, QVX_RESET_SUBSYSTEM)

SymAddrLineSeam &SYM_AddrLineSeam() {
    return g_addr.lines;
}

SymbolRecord *SYM_FormatterCoveringSymbol(const ParAddress *address) {
    Refresh();
    return SYM_FindSymbolAtCached(address, &g_addr.covering);
}

SymbolRecord *SYM_FormatterPrecedingSymbol(const ParAddress *address) {
    Refresh();
    return SYM_FindPrecedingSymbolEx(address, &g_addr.preceding, nullptr, SYM_PRECEDING_BEHIND);
}

int SYM_FormatAddressSymbolic(char *buf, int size, const ParAddress *address) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    SymbolRecord *s = SYM_FormatterPrecedingSymbol(address);
    const std::uint32_t o = Offset(address);
    if (!s || !WithinLimit(s, o)) {
        return 0;
    }
    int pos = SYM_FormatSymbolPath(buf, size, s, nullptr, nullptr, 0);
    buf[pos] = 0;
    if (o > s->start)
        AppendOffset(buf, size, pos, o - s->start);
    return pos;
}

int SYM_FormatAddressSymbolicEx(char *buf, int size, const ParAddress *address, SymbolRecord **outSymbol,
                                int *outNameLength) {
    if (outSymbol)
        *outSymbol = nullptr;
    if (outNameLength)
        *outNameLength = 0;
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    const std::uint32_t o = Offset(address);
    SymbolRecord *s = SYM_FormatterCoveringSymbol(address);
    if (!s)
        s = SYM_FormatterPrecedingSymbol(address);
    if (!s || !WithinLimit(s, o))
        return 0;
    int last = 0;
    int pos = SYM_FormatSymbolPath(buf, size, s, nullptr, &last, 0);
    buf[pos] = 0;
    const int before = pos;
    if (o > s->start)
        AppendOffset(buf, size, pos, o - s->start);
    if (outSymbol)
        *outSymbol = s;
    if (outNameLength)
        *outNameLength = last + (pos - before);
    return pos;
}

int SYM_FormatAddressNearRange(char *buf, int size, const ParAddress *address, std::uint32_t count) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    SymbolRecord *s = RangeSymbol(address, count, false);
    if (!s)
        return 0;
    int pos = SYM_FormatDisplayNameEx(buf, size, s);
    AppendSignedOffset(buf, size, pos, s, Offset(address));
    return pos;
}

int SYM_FormatAddressInRange(char *buf, int size, const ParAddress *address, std::uint32_t count,
                             bool fullPath, bool inlineNames) {
    if (!address)
        return 0;
    SymbolRecord *s = RangeSymbol(address, count, true);
    if (!buf)
        return s ? 1 : 0;
    if (size <= 0)
        return 0;
    buf[0] = 0;
    if (!s)
        return 0;
    if (inlineNames) {
        if (const SymbolRecord *callee = InlinedAt(s, Offset(address))) {
            int pos = fullPath ? SYM_FormatSymbolPath(buf, size, callee, nullptr, nullptr, 0)
                               : SYM_FormatDisplayNameEx(buf, size, callee);
            buf[pos] = 0;
            Append(buf, size, pos, "*", 1);
            return pos;
        }
    }
    int pos = fullPath ? SYM_FormatSymbolPath(buf, size, s, nullptr, nullptr, 0)
                       : SYM_FormatDisplayNameEx(buf, size, s);
    buf[pos] = 0;
    AppendSignedOffset(buf, size, pos, s, Offset(address));
    return pos;
}

int SYM_FormatExactAddressSymbol(char *out, int size, const ParAddress *address, SymbolRecord **outSymbol,
                                 SymbolRecord **outRecord) {
    if (outSymbol)
        *outSymbol = nullptr;
    if (outRecord)
        *outRecord = nullptr;
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    if (!address)
        return 0;
    SYM_EnsureTablesCurrent();
    // The declaration table keeps the order of the loads' lists, so a search by start could miss
    // entries: every entry is looked at.
    const SymTable &t = SYM_DeclarationTable();
    const std::uint32_t o = Offset(address);
    const bool spaces = SYM_AddressSpaceMode();
    for (int i = 0; i < t.count; ++i) {
        SymbolRecord *r = t.cells[i];
        if (!r || r->start != o || (spaces && (r->access & 0xFFFFu) != SYM_AddressSpaceId(address)))
            continue;
        const int n = SYM_FormatSymbolPath(out, size, r, nullptr, nullptr, 0);
        out[n] = 0;
        if (outSymbol)
            *outSymbol = r;
        if (outRecord)
            *outRecord = r;
        return n;
    }
    return 0;
}

int SYM_FormatAddressWithInlineCaller(char *buf, int size, const ParAddress *address) {
    SymbolRecord *s = nullptr;
    int pos = SYM_FormatAddressSymbolicEx(buf, size, address, &s, nullptr);
    if (!s)
        return pos;
    if (const SymbolRecord *callee = InlinedAt(s, Offset(address))) {
        char name[SYM_CONTEXT_TEXT * 4];
        const int n =
            SYM_CopyDisplayName(name, sizeof name, callee->name, callee->name ? callee->nameLength : 0);
        if (pos + n + 4 < size) {
            Append(buf, size, pos, "  [", 3);
            Append(buf, size, pos, name, n);
            Append(buf, size, pos, "]", 1);
        }
    }
    return pos;
}

// ---- Line references ----

namespace {

const SymLineRecord *LineNear(const ParAddress *address) {
    if (g_addr.lines.findLineNear)
        return g_addr.lines.findLineNear(address);
    return SYM_FindLineNear(address, nullptr, 0, false);
}

// The line records of (file, line, column) in the module's scope, through the path resolver's
// search by occurrence.
const SymLineRecord *LinesByLineDefault(const SymSourceFile *file, int line, int column,
                                        const SymModuleRecord *module, int *outCount,
                                        const SymLineRecord *const **outAll) {
    static const SymLineRecord *found[64];
    auto fn = SYM_ResolveSeam().findLineRecordByLine ? SYM_ResolveSeam().findLineRecordByLine
                                                     : SYM_FindLineRecordByLineDefault;
    int count = 0;
    while (count < 64) {
        const SymLineRecord *r = fn(const_cast<SymSourceFile *>(file), line, column < 0 ? 0 : column,
                                    count + 1, const_cast<SymModuleRecord *>(module));
        if (!r)
            break;
        found[count++] = r;
    }
    *outCount = count;
    if (outAll)
        *outAll = found;
    return count ? found[0] : nullptr;
}

const SymLineRecord *LineByLine(const SymSourceFile *file, int line, int column,
                                const SymModuleRecord *module, int *count, const SymLineRecord *const **all) {
    *count = 0;
    if (all)
        *all = nullptr;
    return g_addr.lines.findLineByLine ? g_addr.lines.findLineByLine(file, line, column, module, count, all)
                                       : LinesByLineDefault(file, line, column, module, count, all);
}

int PlainAddress(char *buf, int size, const ParAddress *address) {
    char text[64];
    const int n = EMU_FormatAddress(text, *address);
    int pos = 0;
    buf[0] = 0;
    Append(buf, size, pos, text, std::min(n, size - 1));
    return pos;
}

// The last function or declaration of the file whose line is at or below the line.
const SymbolRecord *SourcePositionAt(const SymSourceFile *file, int line) {
    const SymTable &t = SYM_SourcePositionTable();
    int low = 0, high = t.count - 1, found = -1;
    const std::uint32_t index = file->tableIndex;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const SymbolRecord *r = t.cells[mid];
        const std::uint32_t ri = r->sourceFile ? r->sourceFile->tableIndex : 0;
        const auto rl = static_cast<std::int32_t>(r->firstLine);
        if (ri < index || (ri == index && rl <= line)) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    if (found < 0 || !t.cells[found]->sourceFile || t.cells[found]->sourceFile->tableIndex != index)
        return nullptr;
    return t.cells[found];
}

bool SameDataClass(const SymbolRecord *s, const ParAddress *address) {
    return (((s->access >> 28) & 3) == 2) == (((address->access >> 28) & 3) == 2);
}

// The unique path of the symbol, checked to lead back to a symbol at the same address.
int UniqueVerified(char *buf, int size, const SymbolRecord *s, const ParAddress *address, int flags) {
    int n = SYM_FormatUniqueSymbolPath(buf, size, s);
    if (!(flags & SYM_LINE_VERIFY))
        return n;
    ParAddress pc;
    const bool havePc = SYM_FormatterScopePc(&pc);
    bool notidy = false;
    const SymbolRecord *back = SYM_ResolveFormattedPath(buf, havePc ? &pc : nullptr, &notidy);
    if (notidy || !back || back->start != s->start)
        return -1;
    if (SYM_AddressSpaceMode() && (back->access & 0xFFFFu) != (s->access & 0xFFFFu))
        return -1;
    if ((flags & SYM_LINE_VERIFY_CLASS) && !SameDataClass(back, address))
        return -1;
    return n;
}

} // namespace

int SYM_FormatAddressUniqueSymbolic(char *buf, int size, const ParAddress *address, int flags) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    const std::uint32_t o = Offset(address);
    SymbolRecord *s = SYM_FormatterPrecedingSymbol(address);
    if (!s || s->start == 0 || s->start == 0xFFFFFFFFu)
        return (flags & SYM_LINE_PLAIN_FALLBACK) ? PlainAddress(buf, size, address) : 0;
    int pos = UniqueVerified(buf, size, s, address, flags);
    if (pos < 0 || !WithinLimit(s, o))
        return (flags & SYM_LINE_PLAIN_FALLBACK) ? PlainAddress(buf, size, address) : (buf[0] = 0, 0);
    if (o > s->start)
        AppendOffset(buf, size, pos, o - s->start);
    return pos;
}

int SYM_FormatAddressAsLine(char *buf, int size, const ParAddress *address, int flags) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    const std::uint32_t o = Offset(address);
    const SymLineRecord *line = LineNear(address);
    SymbolRecord *s = nullptr;
    if (line) {
        s = SYM_FormatterCoveringSymbol(address);
        if (!s || SYM_IsSubFunction(s))
            s = SYM_FormatterPrecedingSymbol(address);
    }
    while (line && s && line->sourceFile) {
        const int lineNumber = line->line;
        const SymbolRecord *position = SourcePositionAt(line->sourceFile, lineNumber);
        if (position && position != s && (position->kind & SYM_KIND_FUNCTION))
            break;
        int offset;
        if ((s->kind & SYM_KIND_FUNCTION) && s->sourceFile) {
            if (s->sourceFile != line->sourceFile)
                break;
            offset = lineNumber - static_cast<std::int32_t>(s->firstLine);
        } else {
            ParAddress start = *address;
            start.address = s->start;
            const SymLineRecord *first = LineNear(&start);
            if (!first || first->sourceFile != line->sourceFile || first->module != line->module)
                break;
            int count = 0;
            if (!LineByLine(first->sourceFile, first->line, -1, first->module, &count, nullptr) || count != 1)
                break;
            offset = lineNumber - first->line;
        }
        if (offset < 0)
            break;
        int count = 0;
        const SymLineRecord *const *all = nullptr;
        const int column = line->column != -1 ? line->column : line->lastColumn;
        const SymLineRecord *again =
            LineByLine(line->sourceFile, lineNumber, column, line->module, &count, &all);
        bool mine = again == line;
        int index = 0;
        for (int i = 0; all && i < count && !mine; ++i)
            if (all[i] == line) {
                mine = true;
                index = i;
            }
        if (all)
            for (int i = 0; i < count; ++i)
                if (all[i] == line)
                    index = i;
        if (!mine)
            break;
        int pos = UniqueVerified(buf, size, s, address, flags);
        if (pos < 0)
            break;
        if (line->start != s->start && pos + 11 < size) {
            Append(buf, size, pos, "\\", 1);
            AppendDec(buf, size, pos, static_cast<std::uint32_t>(offset));
            if (count > 1 && pos + 12 < size) {
                Append(buf, size, pos, "\\\\", 2);
                AppendDec(buf, size, pos, static_cast<std::uint32_t>(index + 1));
            } else if (line->column != -1 && pos + 11 < size) {
                Append(buf, size, pos, "\\", 1);
                AppendDec(buf, size, pos, static_cast<std::uint32_t>(line->column));
            }
        }
        if (o > line->start) {
            if (o - line->start >= SYM_OFFSET_LIMIT && o > line->end)
                break;
            AppendOffset(buf, size, pos, o - line->start);
        }
        return pos;
    }
    return SYM_FormatAddressUniqueSymbolic(buf, size, address, flags);
}

int SYM_FormatAddressAsLineOffset(char *buf, int size, const ParAddress *address) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    const std::uint32_t o = Offset(address);
    const SymLineRecord *line = LineNear(address);
    SymbolRecord *s = line ? SYM_FormatterCoveringSymbol(address) : nullptr;
    if (line && s) {
        ParAddress start = *address;
        start.address = s->start;
        const SymLineRecord *first = LineNear(&start);
        if (first && first->sourceFile == line->sourceFile && line->line >= first->line) {
            int pos = SYM_FormatSymbolPath(buf, size, s, nullptr, nullptr, 0);
            buf[pos] = 0;
            if (line->start != s->start) {
                Append(buf, size, pos, "\\", 1);
                AppendDec(buf, size, pos, static_cast<std::uint32_t>(line->line - first->line));
                if (line->column != -1) {
                    Append(buf, size, pos, "\\", 1);
                    AppendDec(buf, size, pos, static_cast<std::uint32_t>(line->column));
                }
            }
            if (o > line->start) {
                if (o - line->start >= SYM_OFFSET_LIMIT && o > line->end) {
                    buf[0] = 0;
                    return 0;
                }
                AppendOffset(buf, size, pos, o - line->start);
            }
            return pos;
        }
    }
    return SYM_FormatAddressSymbolic(buf, size, address);
}

namespace {
int LineRange(char *buf, int size, const ParAddress *address, const SymLineRecord **outRecord, bool key) {
    if (outRecord)
        *outRecord = nullptr;
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    const SymLineRecord *line = LineNear(address);
    if (!line || !line->sourceFile)
        return 0;
    if (outRecord)
        *outRecord = line;
    int pos = 0;
    auto number = [&](std::int32_t value) {
        char text[16];
        const int n = key ? WIN_FormatDec10Z(text, static_cast<std::uint32_t>(value))
                          : WIN_FormatUDec(text, static_cast<std::uint32_t>(value));
        Append(buf, size, pos, text, n);
    };
    // The fields are cut where the buffer ends; nothing is written past it.
    Append(buf, size, pos, "\\", 1);
    const SymSourceFile *file = line->sourceFile;
    Append(buf, size, pos, file->path ? file->path : "",
           std::min(static_cast<int>(file->path ? file->pathLength : 0), std::max(0, size - 1 - pos)));
    Append(buf, size, pos, "\\", 1);
    number(line->line);
    const int startColumn = line->firstColumn;
    const int endColumn = line->lastColumn;
    if (key || startColumn != -1) {
        Append(buf, size, pos, "\\", 1);
        number(startColumn == -1 ? 1 : startColumn);
    }
    Append(buf, size, pos, "--", 2);
    number(line->line);
    if (key || endColumn != -1) {
        Append(buf, size, pos, "\\", 1);
        number(startColumn == -1 || endColumn == -1 ? 1 : endColumn);
    }
    const std::uint32_t o = Offset(address);
    if (o > line->start)
        AppendOffset(buf, size, pos, o - line->start);
    return pos;
}
} // namespace

int SYM_FormatLineRange(char *buf, int size, const ParAddress *address, const SymLineRecord **outRecord) {
    return LineRange(buf, size, address, outRecord, false);
}

int SYM_FormatLineRangeKey(char *buf, int size, const ParAddress *address, const SymLineRecord **outRecord) {
    return LineRange(buf, size, address, outRecord, true);
}

namespace {
const SymbolRecord *HoldingFunction(const ParAddress *address) {
    SymbolRecord *f = SYM_FindSymbolAt(address);
    if (f && SYM_IsSubFunction(f))
        f = reinterpret_cast<SymFunctionRecord *>(f)->function.owner;
    if (f)
        return f;
    SymbolRecord *s = SYM_FindPrecedingSymbol(address);
    return s && !HasNoExtent(s) && s->end >= Offset(address) ? s : nullptr;
}

bool Holds(const SymbolRecord *f, const ParAddress *address) {
    const std::uint32_t o = Offset(address);
    if (o >= f->start && o <= f->end)
        return true;
    if (!(f->kind & SYM_KIND_FUNCTION))
        return false;
    // The pieces of a function belong to it.
    const auto *record = reinterpret_cast<const SymFunctionRecord *>(f);
    int walked = 0;
    for (const SymbolRecord *p = record->function.nextPiece; p && walked < 4096; ++walked) {
        if (o >= p->start && o <= p->end)
            return true;
        p = (p->kind & SYM_KIND_FUNCTION) ? reinterpret_cast<const SymFunctionRecord *>(p)->function.nextPiece
                                          : nullptr;
    }
    return false;
}
} // namespace

bool SYM_InSameFunction(const ParAddress *address, const ParAddress *functionAddress) {
    if (!address || !functionAddress)
        return false;
    const SymbolRecord *f = HoldingFunction(functionAddress);
    if (!f)
        return false;
    if (SYM_AddressSpaceMode() && SYM_AddressSpaceId(address) != SYM_AddressSpaceId(functionAddress))
        return false;
    return Holds(f, address);
}

namespace {
const SymbolRecord *LocalOf(const SymbolRecord *function, std::uint32_t offset,
                            bool (*matches)(const SymbolRecord *, std::uint32_t, int), std::uint32_t value,
                            int reg) {
    std::uint32_t walked = 0;
    for (const SymbolRecord *l = function->locals; l && walked < 0x1000000; l = l->link, ++walked) {
        // The chain runs on into the next function's locals.
        const SymbolRecord *owner = l->scope;
        for (int depth = 0; owner && owner != function && !(owner->kind & SYM_KIND_FUNCTION) && depth < 256;
             ++depth)
            owner = owner->scope;
        if (owner != function)
            break;
        if (l->validityStart <= offset && offset <= l->validityEnd && matches(l, value, reg))
            return l;
    }
    return nullptr;
}
} // namespace

SymbolRecord *SYM_SymbolForValue(const ParAddress *scope, std::uint32_t value, int reg, bool exact) {
    if (!scope)
        return nullptr;
    const SymLoadSettings &settings = SYM_LoadSettings();
    const std::uint32_t offset = Offset(scope);
    if (reg == -2 || (reg >= 0 && reg == settings.framePointer)) {
        SymbolRecord *function = SYM_FindSymbolAt(scope);
        if (function && SYM_IsSubFunction(function))
            function = reinterpret_cast<SymFunctionRecord *>(function)->function.owner;
        if (!function || !(function->kind & SYM_KIND_FUNCTION))
            return nullptr;
        const SymbolRecord *found =
            reg == -2
                ? LocalOf(
                      function, offset,
                      [](const SymbolRecord *l, std::uint32_t v, int) {
                          return (l->attributes & 0x10) && l->start == v;
                      },
                      value, reg)
                : LocalOf(
                      function, offset,
                      [](const SymbolRecord *l, std::uint32_t v, int r) {
                          return (l->attributes & 0x60) == 0x20 &&
                                 (l->access & 0xFFFFu) == static_cast<std::uint32_t>(r) && l->start == v;
                      },
                      value, reg);
        return const_cast<SymbolRecord *>(found);
    }
    if (reg >= 0 && reg == settings.staticPointer) {
        const SymRegisterSeam &registers = SYM_RegisterSeam();
        if (!registers.valid || !registers.valid() || !registers.word)
            return nullptr;
        value += static_cast<std::uint32_t>(registers.word(static_cast<std::uint32_t>(reg)));
    }
    if (value == 0 || value == 1 || value == 0xFFFFFFFFu)
        return nullptr;
    ParAddress at = *scope;
    at.address = value;
    if (!exact)
        return SYM_FindPrecedingSymbol(&at);
    SYM_EnsureTablesCurrent();
    const SymTable &t = SYM_AllSymbolsTable();
    SymbolRecord *const *cells = t.cells;
    int count = t.count;
    if (t.directoryCount) {
        const SymSpaceSlice *slice = SYM_FindSpaceSlice(t.directory, t.directoryCount,
                                                        static_cast<std::uint32_t>(SYM_AddressSpaceKey(&at)));
        if (!slice)
            return nullptr;
        cells = slice->first;
        count = slice->count;
    }
    return SYM_FindFirstAtStart(cells, count, value);
}

int SYM_FormatSymbolAt(char *out, const ParAddress *scope, std::uint32_t value, int reg, int length) {
    if (!out || length <= 0)
        return 0;
    out[0] = 0;
    const SymbolRecord *s = SYM_SymbolForValue(scope, value, reg, false);
    if (!s)
        return 0;
    const int n =
        SYM_FormatSymbolPath(out, length + 1, s, nullptr, nullptr, SYM_PATH_NAME_ONLY | SYM_PATH_CUT_MARK);
    out[n] = 0;
    return n;
}
