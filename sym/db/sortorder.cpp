#include "sym/db/sortorder.h"

#include <cstring>

#include "host/file/block.h"
#include "host/threads.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/typerec.h"
#include "win/message.h"

namespace {

struct SortOrderState {
    SymNameChars chars;
};
SortOrderState g_order;

void SYM_ResetSortOrders() {
    g_order = SortOrderState{};
}

// A damaged record may chain its scopes in a circle; no real chain is anywhere near this deep.
constexpr int kScopeWalkLimit = 10000;

const SymbolRecord *Rec(const void *p) {
    return static_cast<const SymbolRecord *>(p);
}

int Fold(std::uint8_t c) {
    return BLOCK_FoldTable[c];
}

// The byte at i, or 0 behind the end, as the terminated comparison sees it.
std::uint8_t At(const char *text, std::size_t length, std::size_t i) {
    return i < length ? static_cast<std::uint8_t>(text[i]) : 0;
}

int RootLoadOrder(const SymbolRecord *record) {
    const SymbolRecord *root = record->scope;
    if (!root)
        return -1;
    for (int step = 0; root->scope && step < kScopeWalkLimit; ++step)
        root = root->scope;
    if (!(root->kind & SYM_KIND_PROGRAM))
        return -1;
    return reinterpret_cast<const SymLoadContext *>(root)->loadOrder;
}

int CompareUnsigned(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int NameNoCase(const SymbolRecord *a, const SymbolRecord *b) {
    return SYM_CompareTextsNoCase(a->name, a->name ? a->nameLength : 0, b->name, b->name ? b->nameLength : 0);
}

bool PollHere(int step, int period) {
    return step % period == 0 && HOST_IsRegisteredThread();
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetSortOrders, QVX_RESET_SUBSYSTEM)

SymNameChars &SYM_NameChars() {
    return g_order.chars;
}

int SYM_CompareTextsNoCase(const char *a, std::size_t aLength, const char *b, std::size_t bLength) {
    const std::size_t n = aLength > bLength ? aLength : bLength;
    for (std::size_t i = 0; i <= n; ++i) {
        const int d = Fold(At(a, aLength, i)) - Fold(At(b, bLength, i));
        if (d)
            return d;
        if (i >= aLength && i >= bLength)
            break;
    }
    for (std::size_t i = 0; i <= n; ++i) {
        const std::uint8_t ca = At(a, aLength, i);
        const std::uint8_t cb = At(b, bLength, i);
        if (ca != cb)
            return BLOCK_TieBreakTable[ca] - BLOCK_TieBreakTable[cb];
        if (i >= aLength && i >= bLength)
            break;
    }
    return 0;
}

int SYM_CompareSymbolNames(const void *first, const void *second) {
    const SymbolRecord *a = Rec(first);
    const SymbolRecord *b = Rec(second);
    const char *an = a->name ? a->name : "";
    const char *bn = b->name ? b->name : "";
    std::size_t al = a->name ? a->nameLength : 0;
    std::size_t bl = b->name ? b->nameLength : 0;
    const SymNameChars &chars = g_order.chars;
    int d;
    if (chars.firstLeading != -1) {
        auto prefix = [&chars](const char *&text, std::size_t &length) {
            if (length == 0)
                return 0;
            const int c = static_cast<std::uint8_t>(text[0]);
            const int count = c == chars.firstLeading ? 1 : (c == chars.secondLeading ? 2 : 0);
            if (count) {
                ++text;
                --length;
            }
            return count;
        };
        const int ac = prefix(an, al);
        const int bc = prefix(bn, bl);
        d = SYM_CompareTextsNoCase(an, al, bn, bl);
        if (d)
            return d;
        if (ac != bc)
            return ac - bc;
    } else if (chars.trailing != -1) {
        // The names stay as they are: another thread may be sorting the same records. A name of the
        // trailing character alone keeps it, as its name key does; else the key order and this one
        // would disagree and a search by halving could miss the name.
        const bool at = al > 1 && static_cast<std::uint8_t>(an[al - 1]) == chars.trailing;
        const bool bt = bl > 1 && static_cast<std::uint8_t>(bn[bl - 1]) == chars.trailing;
        d = SYM_CompareTextsNoCase(an, al - at, bn, bl - bt);
        if (d)
            return d;
        if (at != bt)
            return at ? 1 : -1;
    } else {
        d = SYM_CompareTextsNoCase(an, al, bn, bl);
        if (d)
            return d;
    }
    if (a->scope != b->scope) {
        d = RootLoadOrder(a) - RootLoadOrder(b);
        if (d)
            return d;
    }
    d = CompareUnsigned(a->start, b->start);
    if (d)
        return d;
    return a->kind - b->kind;
}

int SYM_CompareSymbolTie(const void *first, const void *second) {
    const SymbolRecord *a = Rec(first);
    const SymbolRecord *b = Rec(second);
    int d = a->kind - b->kind;
    if (d)
        return d;
    if ((d = CompareUnsigned(b->end, a->end)))
        return d;
    const std::uint64_t ak = a->access | static_cast<std::uint64_t>(a->space) << 32;
    const std::uint64_t bk = b->access | static_cast<std::uint64_t>(b->space) << 32;
    if ((d = CompareUnsigned(ak, bk)))
        return d;
    if ((d = a->attributes - b->attributes))
        return d;
    if ((d = SYM_CompareSymbolNames(a, b)))
        return d;
    if (a->scope != b->scope) {
        if (!a->scope || !b->scope)
            return a->scope ? 1 : -1;
        if ((d = CompareUnsigned(a->scope->start, b->scope->start)))
            return d;
        return NameNoCase(a->scope, b->scope);
    }
    return 0;
}

int SYM_CompareSymbolSpaceFirst(const void *first, const void *second) {
    const SymbolRecord *a = Rec(first);
    const SymbolRecord *b = Rec(second);
    int d;
    if ((d = CompareUnsigned(SYM_SpaceOf(a), SYM_SpaceOf(b))))
        return d;
    if ((d = CompareUnsigned(a->start, b->start)))
        return d;
    if ((d = a->kind - b->kind))
        return d;
    if ((d = CompareUnsigned(b->end, a->end)))
        return d;
    if ((d = CompareUnsigned(a->space, b->space)))
        return d;
    if ((d = CompareUnsigned(a->access, b->access)))
        return d;
    if ((d = a->attributes - b->attributes))
        return d;
    return SYM_CompareSymbolNames(a, b);
}

int SYM_CompareNameFlagsStart(const void *first, const void *second) {
    const SymbolRecord *a = Rec(first);
    const SymbolRecord *b = Rec(second);
    int d = NameNoCase(a, b);
    if (d)
        return d;
    if ((d = a->kind - b->kind))
        return d;
    return CompareUnsigned(a->start, b->start);
}

int SYM_CompareNameLoadStart(const void *first, const void *second) {
    const SymbolRecord *a = Rec(first);
    const SymbolRecord *b = Rec(second);
    int d = NameNoCase(a, b);
    if (d)
        return d;
    // A context is its own root.
    auto order = [](const SymbolRecord *r) {
        if (!r->scope && (r->kind & SYM_KIND_PROGRAM))
            return reinterpret_cast<const SymLoadContext *>(r)->loadOrder;
        return RootLoadOrder(r);
    };
    if ((d = order(a) - order(b)))
        return d;
    return CompareUnsigned(a->start, b->start);
}

int SYM_CompareTypes(const void *first, const void *second) {
    const auto *a = static_cast<const SymTypeRecord *>(first);
    const auto *b = static_cast<const SymTypeRecord *>(second);
    int d =
        SYM_CompareTextsNoCase(a->name, a->name ? a->nameLength : 0, b->name, b->name ? b->nameLength : 0);
    if (d)
        return d;
    if ((d = b->kind - a->kind))
        return d;
    switch (a->kind) {
    case SYM_TYPE_STRUCT:
    case SYM_TYPE_UNION:
    case SYM_TYPE_CLASS: {
        if ((d = CompareUnsigned(b->loaderWord, a->loaderWord)))
            return d;
        if ((a->data != nullptr) != (b->data != nullptr))
            return a->data ? -1 : 1;
        if ((d = CompareUnsigned(static_cast<std::uint32_t>(b->size), static_cast<std::uint32_t>(a->size))))
            return d;
        if ((d = b->flags - a->flags))
            return d;
        if ((d = CompareUnsigned(b->count, a->count)))
            return d;
        if ((a->flags & SYM_TYPE_FLAG_EXTENDED) && (b->flags & SYM_TYPE_FLAG_EXTENDED) && a->data &&
            b->data) {
            constexpr std::size_t span = (sizeof(SymMemberHeader) + 7) & ~std::size_t{7};
            const auto *ah =
                reinterpret_cast<const SymMemberHeader *>(static_cast<const char *>(a->data) - span);
            const auto *bh =
                reinterpret_cast<const SymMemberHeader *>(static_cast<const char *>(b->data) - span);
            return bh->methodCount - ah->methodCount;
        }
        return 0;
    }
    case SYM_TYPE_TYPEDEF: {
        const auto *at = static_cast<const SymTypeRecord *>(a->data);
        const auto *bt = static_cast<const SymTypeRecord *>(b->data);
        if (!at || !bt)
            return (at != nullptr) - (bt != nullptr);
        if ((d = SYM_CompareTextsNoCase(at->name, at->name ? at->nameLength : 0, bt->name,
                                        bt->name ? bt->nameLength : 0)))
            return d;
        if ((d = bt->size - at->size))
            return d;
        if ((d = bt->kind - at->kind))
            return d;
        return bt->flags - at->flags;
    }
    case SYM_TYPE_ENUM:
        if ((d = b->size - a->size))
            return d;
        if ((d = b->flags - a->flags))
            return d;
        return CompareUnsigned(b->count, a->count);
    default:
        if ((d = b->size - a->size))
            return d;
        return b->flags - a->flags;
    }
}

int SYM_CompareTextNoCase(const void *first, const void *second) {
    const char *a = *static_cast<const char *const *>(first);
    const char *b = *static_cast<const char *const *>(second);
    return BLOCK_StrCmpNoCase(a ? a : "", b ? b : "");
}

int SYM_CompareSpaceStart(const void *first, const void *second) {
    const int d = CompareUnsigned(SYM_SpaceOf(Rec(first)), SYM_SpaceOf(Rec(second)));
    return d ? d : CompareUnsigned(Rec(first)->start, Rec(second)->start);
}

int SYM_CompareStart(const void *first, const void *second) {
    return CompareUnsigned(Rec(first)->start, Rec(second)->start);
}

int SYM_CompareNone(const void *, const void *) {
    return 0;
}

int SYM_CompareRunStart(const void *first, const void *second) {
    return CompareUnsigned((*static_cast<const SymRun *>(first)->first)->start,
                           (*static_cast<const SymRun *>(second)->first)->start);
}

int SYM_CompareRunSpace(const void *first, const void *second) {
    return CompareUnsigned(SYM_SpaceOf(*static_cast<const SymRun *>(first)->first),
                           SYM_SpaceOf(*static_cast<const SymRun *>(second)->first));
}

namespace {
// Whether b may follow a in start order.
bool InOrder(const SymbolRecord *a, const SymbolRecord *b, SymCompare tiebreak) {
    if (a->start != b->start)
        return a->start < b->start;
    return !tiebreak || tiebreak(a, b) <= 0;
}
} // namespace

int SYM_IsTableUnsorted(SymbolRecord *const *table, int count, SymCompare tiebreak) {
    // From both ends at once: an appended tail out of order shows at the first look.
    int lo = 0;
    int hi = count - 2;
    for (int pairs = 1; lo <= hi; ++lo, --hi, ++pairs) {
        if (!InOrder(table[lo], table[lo + 1], tiebreak) || !InOrder(table[hi], table[hi + 1], tiebreak))
            return 1;
        if (PollHere(pairs, 10000))
            WIN_PollDisplay();
    }
    return 0;
}

namespace {
// Cuts the table into runs wherever continues(i) says entry i does not continue its predecessor.
template <typename Continues>
int SplitRuns(SymbolRecord **table, int count, SymRun *runs, int maxRuns, Continues continues) {
    if (!runs)
        return -1;
    int n = 0;
    int begin = 0;
    for (int i = 1; i <= count; ++i) {
        if (i < count && continues(i))
            continue;
        if (begin == 0 && i == count)
            return 0;
        if (n >= maxRuns)
            return -1;
        runs[n++] = SymRun{table + begin, i - begin};
        begin = i;
    }
    return n;
}
} // namespace

int SYM_SplitAscendingRuns(SymbolRecord **table, int count, SymRun *runs, int maxRuns, SymCompare tiebreak) {
    return SplitRuns(table, count, runs, maxRuns, [table, tiebreak](int i) {
        const SymbolRecord *prev = table[i - 1];
        const SymbolRecord *cur = table[i];
        if (PollHere(i, 1000))
            WIN_PollDisplay();
        if (cur->start > prev->start)
            return cur->start - prev->start <= 1024;
        return cur->start == prev->start && (!tiebreak || tiebreak(prev, cur) <= 0);
    });
}

int SYM_SplitSpaceRuns(SymbolRecord **table, int count, SymRun *runs, int maxRuns) {
    return SplitRuns(table, count, runs, maxRuns,
                     [table](int i) { return SYM_SpaceOf(table[i]) == SYM_SpaceOf(table[i - 1]); });
}

namespace {

// The next row of this address lies e - s bytes further: how far the row reaches.
std::uint32_t SameFileEnd(std::uint32_t s, std::uint32_t e, const SymSectionRecord *sections) {
    if (e - s < 4096)
        return e - 1;
    int walked = 0;
    // The section list is the context's own; a damaged chain is cut off.
    for (const SymSectionRecord *x = sections; x && walked < 100000; x = x->link, ++walked)
        if (x->head.start <= s && s <= x->head.end)
            return e >= x->head.start && e <= x->head.end ? e - 1 : s - 1;
    return s - 1;
}

std::uint32_t GapEnd(const SymLineRecord *row, const SymLineRecord *at, std::uint32_t e,
                     const SymSectionRecord *sections) {
    const std::uint32_t s = row->start;
    if (at && at->sourceFile != row->sourceFile && row->module) {
        const SymModuleRecord *m = row->module;
        if (m->endHint && s <= m->endHint && m->endHint < e)
            return m->endHint;
        if (s <= m->head.end && m->head.end < e)
            return m->head.end;
    }
    return SameFileEnd(s, e, sections);
}

bool NoExtent(const SymLineRecord *row) {
    return row->end == row->start - 1;
}

} // namespace

int SYM_CompleteLineEnds(SymLineRecord **lines, int count, const SymSectionRecord *sections) {
    if (count <= 0)
        return 0;
    int kept = 1;
    SymLineRecord *prev = lines[0];
    prev->link = nullptr;
    for (int i = 1; i < count; ++i) {
        SymLineRecord *cur = lines[i];
        if (cur->start == prev->start && cur->line == prev->line && cur->column == prev->column &&
            cur->sourceFile == prev->sourceFile && cur->module == prev->module)
            continue;
        if (cur->start == prev->start) {
            prev->end = prev->start - 1;
            bool raised = false;
            int j = i;
            for (; j < count && lines[j]->start == prev->start; ++j)
                if (!NoExtent(lines[j]) && (!raised || lines[j]->end > prev->end)) {
                    prev->end = lines[j]->end;
                    raised = true;
                }
            if (!raised && j < count)
                prev->end = GapEnd(prev, lines[j], lines[j]->start, sections);
        } else {
            if (cur->start <= prev->end)
                prev->end = prev->start - 1;
            if (NoExtent(prev))
                prev->end = GapEnd(prev, cur, cur->start, sections);
        }
        prev->link = cur;
        cur->link = nullptr;
        lines[kept++] = cur;
        prev = cur;
    }
    if (NoExtent(prev) && prev->module) {
        const SymModuleRecord *m = prev->module;
        const std::uint64_t s = prev->start;
        auto inWindow = [s](std::uint64_t v) { return v && v >= s && v < s + 256; };
        std::uint32_t end = prev->end;
        if (inWindow(m->endHint))
            end = m->endHint;
        else if (inWindow(m->head.end))
            end = m->head.end;
        for (int k = kept - 1; k >= 0 && lines[k]->start == prev->start; --k)
            lines[k]->end = end;
    }
    return kept;
}
