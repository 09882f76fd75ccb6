#include "sym/db/sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/file/block.h"
#include "host/memory.h"
#include "host/threads.h"
#include "sym/load/loaderror.h"
#include "win/message.h"

namespace {

std::atomic<int> g_typeSortCancel{0};

// Small partitions are finished by insertion, which beats further partitioning there.
constexpr int kInsertionLimit = 16;
constexpr int kPollSteps = 1000;

void PollOnMain() {
    if (HOST_IsRegisteredThread())
        WIN_PollDisplay();
}

// An iterative quicksort: an explicit stack of pending partitions (the smaller one is worked on
// first, so the stack stays below 64), equal keys collected around the pivot. step() is called every
// kPollSteps partitions; false from it stops the sort with the array unfinished.
template <typename T, typename Cmp, typename Step> bool QuickSort(T *a, int n, Cmp cmp, Step step) {
    struct Pending {
        int lo, hi;
    };
    Pending stack[64];
    int sp = 0;
    stack[sp++] = Pending{0, n};
    int steps = 0;
    while (sp) {
        int lo = stack[--sp].lo;
        int hi = stack[sp].hi;
        while (hi - lo > 1) {
            if (++steps % kPollSteps == 0 && !step())
                return false;
            if (hi - lo <= kInsertionLimit) {
                for (int i = lo + 1; i < hi; ++i) {
                    T v = a[i];
                    int j = i;
                    for (; j > lo && cmp(v, a[j - 1]) < 0; --j)
                        a[j] = a[j - 1];
                    a[j] = v;
                }
                break;
            }
            const int mid = lo + (hi - lo) / 2;
            T pivot = a[mid];
            if (hi - lo > 100) {
                const T &x = a[lo + (hi - lo) / 4];
                const T &y = a[mid];
                const T &z = a[hi - 1];
                if (cmp(x, y) < 0)
                    pivot = cmp(y, z) < 0 ? y : (cmp(x, z) < 0 ? z : x);
                else
                    pivot = cmp(x, z) < 0 ? x : (cmp(y, z) < 0 ? z : y);
            }
            int lt = lo, i = lo, gt = hi;
            while (i < gt) {
                const int c = cmp(a[i], pivot);
                if (c < 0)
                    std::swap(a[lt++], a[i++]);
                else if (c > 0)
                    std::swap(a[i], a[--gt]);
                else
                    ++i;
            }
            if (lt - lo < hi - gt) {
                stack[sp++] = Pending{gt, hi};
                hi = lt;
            } else {
                stack[sp++] = Pending{lo, lt};
                lo = gt;
            }
        }
    }
    return true;
}

int ByStart(const SymbolRecord *a, const SymbolRecord *b, SymCompare tiebreak) {
    if (a->start != b->start)
        return a->start < b->start ? -1 : 1;
    return tiebreak ? tiebreak(a, b) : 0;
}

int BySpace(const SymbolRecord *a, const SymbolRecord *b) {
    const std::uint32_t sa = SYM_SpaceOf(a), sb = SYM_SpaceOf(b);
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

// Copies the runs, ordered by the comparator, behind each other when every junction passes.
template <typename Junction>
int ConcatenateRuns(SymbolRecord **table, int count, SymRun *runs, int runCount, SymCompare order,
                    Junction junctionOk) {
    std::stable_sort(runs, runs + runCount,
                     [order](const SymRun &x, const SymRun &y) { return order(&x, &y) < 0; });
    for (int r = 1; r < runCount; ++r)
        if (!junctionOk(runs[r - 1].first[runs[r - 1].length - 1], runs[r].first[0]))
            return -1;
    auto *merged = static_cast<SymbolRecord **>(HOST_Malloc(static_cast<std::size_t>(count) * sizeof *table));
    if (!merged)
        return -1;
    int at = 0;
    for (int r = 0; r < runCount; ++r) {
        std::memcpy(merged + at, runs[r].first, static_cast<std::size_t>(runs[r].length) * sizeof *table);
        at += runs[r].length;
    }
    if (at != count) {
        HOST_Free(merged);
        return -1;
    }
    std::memcpy(table, merged, static_cast<std::size_t>(count) * sizeof *table);
    HOST_Free(merged);
    return 0;
}

std::uint64_t FoldedKey(const char *text, std::size_t length, std::size_t from) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = from + i;
        const std::uint8_t c = at < length ? BLOCK_FoldTable[static_cast<std::uint8_t>(text[at])] : 0;
        key |= static_cast<std::uint64_t>(c) << (56 - 8 * i);
    }
    return key;
}

int CompareKeyEntries(const SymKeyEntry &a, const SymKeyEntry &b, SymKeyCompare tiebreak) {
    if (a.key1 != b.key1)
        return a.key1 < b.key1 ? -1 : 1;
    if (a.key2 != b.key2)
        return a.key2 < b.key2 ? -1 : 1;
    return tiebreak ? tiebreak(&a, &b) : 0;
}

} // namespace

int SYM_CompareNamedKey(const SymKeyEntry *first, const SymKeyEntry *second) {
    return SYM_CompareSymbolNames(first->record, second->record);
}

std::atomic<int> &SYM_TypeSortCancelWord() {
    return g_typeSortCancel;
}

void SYM_SortByStart(SymbolRecord **table, int count, SymCompare tiebreak) {
    QuickSort(
        table, count,
        [tiebreak](const SymbolRecord *a, const SymbolRecord *b) { return ByStart(a, b, tiebreak); },
        [] {
            PollOnMain();
            return true;
        });
}

int SYM_MergeRuns(SymbolRecord **table, int count, SymRun *runs, int runCount, SymCompare tiebreak) {
    return ConcatenateRuns(table, count, runs, runCount, SYM_CompareRunStart,
                           [tiebreak](const SymbolRecord *last, const SymbolRecord *next) {
                               return next->start > last->start || (next->start == last->start &&
                                                                    (!tiebreak || tiebreak(last, next) <= 0));
                           });
}

void SYM_SortBySpace(SymbolRecord **table, int count) {
    QuickSort(table, count, BySpace, [] {
        PollOnMain();
        return true;
    });
}

void SYM_SortBySpacePolling(SymbolRecord **table, int count) {
    QuickSort(table, count, BySpace, [] {
        WIN_PollDisplay();
        return true;
    });
}

int SYM_MergeSpaceRuns(SymbolRecord **table, int count, SymRun *runs, int runCount) {
    return ConcatenateRuns(table, count, runs, runCount, SYM_CompareRunSpace,
                           [](const SymbolRecord *last, const SymbolRecord *next) {
                               return SYM_SpaceOf(next) >= SYM_SpaceOf(last);
                           });
}

void SYM_SortPointers(void **table, int count, SymCompare compare) {
    QuickSort(
        table, count, [compare](const void *a, const void *b) { return compare(a, b); },
        [] {
            PollOnMain();
            return true;
        });
}

bool SYM_SortKeys(SymKeyEntry *entries, int count, SymKeyCompare tiebreak) {
    const bool onMain = HOST_IsRegisteredThread();
    return QuickSort(
        entries, count,
        [tiebreak](const SymKeyEntry &a, const SymKeyEntry &b) { return CompareKeyEntries(a, b, tiebreak); },
        [onMain] {
            if (onMain) {
                WIN_PollDisplay();
                return true;
            }
            int asked = 1;
            return !g_typeSortCancel.compare_exchange_strong(asked, 2);
        });
}

void SYM_NameKeys(const char *text, std::size_t length, std::uint64_t *key1, std::uint64_t *key2) {
    *key1 = FoldedKey(text, length, 0);
    *key2 = FoldedKey(text, length, 8);
}

void SYM_SortNamedKeys(SymbolRecord **table, int count) {
    if (count < 2)
        return;
    auto *keys =
        static_cast<SymKeyEntry *>(HOST_Malloc(static_cast<std::size_t>(count) * sizeof(SymKeyEntry)));
    if (!keys) {
        SYM_SortPointers(reinterpret_cast<void **>(table), count, SYM_CompareSymbolNames);
        return;
    }
    const SymNameChars chars = SYM_NameChars();
    for (int i = 0; i < count; ++i) {
        const SymbolRecord *r = table[i];
        const char *name = r->name ? r->name : "";
        std::size_t length = r->name ? r->nameLength : 0;
        SymKeyEntry &k = keys[i];
        k.record = table[i];
        k.text = name;
        if (chars.trailing == -1) {
            if (length && chars.firstLeading != -1) {
                const int c = static_cast<std::uint8_t>(name[0]);
                if (c == chars.firstLeading || c == chars.secondLeading) {
                    ++name;
                    --length;
                }
            }
            SYM_NameKeys(name, length, &k.key1, &k.key2);
        } else {
            // Only four characters: a trailing character further on must not decide the key order.
            if (length >= 2 && length <= 4 && static_cast<std::uint8_t>(name[length - 1]) == chars.trailing)
                --length;
            k.key1 = FoldedKey(name, std::min<std::size_t>(length, 4), 0);
            k.key2 = 0;
        }
    }
    SYM_SortKeys(keys, count, SYM_CompareNamedKey);
    for (int i = 0; i < count; ++i)
        table[i] = static_cast<SymbolRecord *>(keys[i].record);
    HOST_Free(keys);
}

void SYM_SortAddressRuns(SymbolRecord **table, int count, SymCompare tiebreak) {
    if (count < 2)
        return;
    const int maxRuns = count / 50;
    SymRun one[1];
    SymRun *runs =
        maxRuns ? static_cast<SymRun *>(HOST_Malloc(static_cast<std::size_t>(maxRuns) * sizeof(SymRun)))
                : one;
    if (!runs) {
        SYM_SortByStart(table, count, tiebreak);
        return;
    }
    const int n = SYM_SplitAscendingRuns(table, count, runs, maxRuns, tiebreak);
    if (n < 0 || (n > 0 && SYM_MergeRuns(table, count, runs, n, tiebreak) < 0))
        SYM_SortByStart(table, count, tiebreak);
    if (runs != one)
        HOST_Free(runs);
}

int SYM_BuildSpaceDirectory(SymbolRecord **table, int count, SymSpaceSlice **directory, int *capacity) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && SYM_SpaceOf(table[i]) == SYM_SpaceOf(table[i - 1])) {
            ++(*directory)[n - 1].count;
            continue;
        }
        if (n >= *capacity) {
            const int grown = 2 * *capacity + 256;
            auto *bigger = static_cast<SymSpaceSlice *>(
                HOST_Realloc(*directory, static_cast<std::size_t>(grown) * sizeof(SymSpaceSlice)));
            if (!bigger) {
                if (HOST_IsRegisteredThread())
                    LOAD_RaiseOutOfMemory();
                return -1;
            }
            *directory = bigger;
            *capacity = grown;
        }
        (*directory)[n++] = SymSpaceSlice{table + i, 1};
    }
    return n;
}

void SYM_SortLinesByStart(SymLineRecord **lines, int count, bool spaces) {
    QuickSort(
        lines, count,
        [spaces](const SymLineRecord *a, const SymLineRecord *b) {
            if (spaces && (a->access & 0xFFFF) != (b->access & 0xFFFF))
                return (a->access & 0xFFFF) < (b->access & 0xFFFF) ? -1 : 1;
            if (a->start != b->start)
                return a->start < b->start ? -1 : 1;
            return a->serial < b->serial ? -1 : (a->serial > b->serial ? 1 : 0);
        },
        [] {
            PollOnMain();
            return true;
        });
}

namespace {
void SortList(std::uint32_t count, SymbolRecord **head, SymbolRecord **tail, bool spaceFirst) {
    if (count < 2 || !*head)
        return;
    auto *cells = static_cast<SymbolRecord **>(HOST_MallocOrFail(count * sizeof(SymbolRecord *)));
    std::uint32_t n = 0;
    // The count bounds the walk: a damaged list may loop.
    for (SymbolRecord *r = *head; r && n < count; r = r->link)
        cells[n++] = r;
    if (spaceFirst)
        SYM_SortPointers(reinterpret_cast<void **>(cells), static_cast<int>(n), SYM_CompareSymbolSpaceFirst);
    else
        SYM_SortByStart(cells, static_cast<int>(n), SYM_CompareSymbolTie);
    for (std::uint32_t i = 0; i + 1 < n; ++i)
        cells[i]->link = cells[i + 1];
    cells[n - 1]->link = nullptr;
    *head = cells[0];
    *tail = cells[n - 1];
    HOST_Free(cells);
}
} // namespace

void SYM_SortSymbolList(std::uint32_t count, SymbolRecord **head, SymbolRecord **tail) {
    SortList(count, head, tail, false);
}

void SYM_SortSymbolListSpaceFirst(std::uint32_t count, SymbolRecord **head, SymbolRecord **tail) {
    SortList(count, head, tail, true);
}

int SYM_SortedContextFunctions(SymLoadContext *context, SymbolRecord ***out) {
    const SymRecordList &list = context->lists[SYM_LIST_SYMBOLS];
    auto *cells =
        static_cast<SymbolRecord **>(HOST_TempAllocOrFail((list.count + 1) * sizeof(SymbolRecord *)));
    int n = 0;
    std::uint32_t seen = 0;
    for (auto *r = static_cast<SymbolRecord *>(list.head); r && seen < list.count; r = r->link, ++seen)
        if (r->kind & SYM_KIND_FUNCTION)
            cells[n++] = r;
    SYM_SortByStart(cells, n, SYM_CompareSymbolTie);
    cells[n] = nullptr;
    *out = cells;
    return n;
}
