#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/memory.h"
#include "sym/db/sort.h"
#include "sym/db/tables.h"
#include "sym/db/tests/symdbtest.h"

namespace {

class SymSortTest : public SymDbTest {
protected:
    static std::string Names(SymbolRecord *const *cells, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += std::string(i ? " " : "") + cells[i]->name;
        return out;
    }
    static int Compare(const char *a, const char *b) {
        SymbolRecord x{}, y{};
        x.name = a;
        x.nameLength = static_cast<std::uint16_t>(std::strlen(a));
        y.name = b;
        y.nameLength = static_cast<std::uint16_t>(std::strlen(b));
        return SYM_CompareSymbolNames(&x, &y);
    }
};

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST_F(SymSortTest, NameOrderFollowsTheLeadingAndTrailingCharacters) {
    const struct {
        int firstLeading, secondLeading, trailing;
        const char *a, *b;
        int sign;
    } cases[] = {
        {'_', -1, -1, "main", "_main", -1}, // equal text: the name without prefix first
        {'_', -1, -1, "_main", "main", 1},
        {'_', '.', -1, "_x", ".x", -1}, // the first leading character before the second
        {'_', -1, -1, "_b", "a", 1},    // the prefix does not count in the text
        {-1, -1, '_', "main", "main_", -1},
        {-1, -1, '_', "main_", "main", 1},
        {-1, -1, '_', "mainx", "main_", 1},
        {-1, -1, -1, "ab", "AB", -1}, // fold equal, ordered by the second table
        {-1, -1, -1, "AB", "ab", 1},
        {-1, -1, '_', "_", "[x", 1}, // the trailing character alone is kept
        {-1, -1, -1, "abc", "ABD", -1},
        {-1, -1, -1, "[x", "ax", -1},
        {-1, -1, -1, "ax", "\x80x", -1},
        {-1, -1, -1, "a", "ab", -1},
    };
    for (const auto &c : cases) {
        SYM_NameChars() = SymNameChars{c.firstLeading, c.secondLeading, c.trailing};
        EXPECT_EQ(Sign(Compare(c.a, c.b)), c.sign) << c.a << " " << c.b;
    }
}

TEST_F(SymSortTest, SymbolTieBreakOrdersKindThenLargerRangeFirst) {
    SymbolRecord *small = Sym(0x20, 0x100, 0x10F, "f");
    SymbolRecord *large = Sym(0x20, 0x100, 0x1FF, "g");
    SymbolRecord *label = Sym(0x100, 0x100, 0xFF, "a");
    EXPECT_LT(SYM_CompareSymbolTie(large, small), 0);
    EXPECT_GT(SYM_CompareSymbolTie(small, large), 0);
    EXPECT_LT(SYM_CompareSymbolTie(small, label), 0); // kind word first
    SymbolRecord *same = Sym(0x20, 0x100, 0x10F, "f");
    EXPECT_EQ(SYM_CompareSymbolTie(small, same), 0);
}

TEST_F(SymSortTest, RunSplitKeepsSmallGapsTogetherAndCutsLargeJumps) {
    std::vector<SymbolRecord *> t;
    for (std::uint32_t a : {0x100u, 0x200u, 0x600u, 0xA00u})
        t.push_back(Sym(0x20, a, a + 0x10, "f"));
    SymRun runs[4];
    EXPECT_EQ(SYM_SplitAscendingRuns(t.data(), 4, runs, 4, SYM_CompareSymbolTie), 0);
    t.push_back(Sym(0x20, 0xA00 + 1025, 0xA00 + 1030, "g"));
    t.push_back(Sym(0x20, 0x50, 0x60, "h")); // below its predecessor
    ASSERT_EQ(SYM_SplitAscendingRuns(t.data(), 6, runs, 4, SYM_CompareSymbolTie), 3);
    EXPECT_EQ(runs[0].length, 4);
    EXPECT_EQ(runs[1].length, 1);
    EXPECT_EQ(runs[2].first, t.data() + 5);
    EXPECT_EQ(SYM_SplitAscendingRuns(t.data(), 6, runs, 2, SYM_CompareSymbolTie), -1);
    EXPECT_EQ(SYM_SplitAscendingRuns(t.data(), 6, nullptr, 2, SYM_CompareSymbolTie), -1);
    // An equal start that the tie-break puts first begins a run.
    SymbolRecord *tied[] = {Sym(0x20, 0x100, 0x10F, "a"), Sym(0x20, 0x100, 0x1FF, "b")};
    EXPECT_EQ(SYM_SplitAscendingRuns(tied, 2, runs, 4, SYM_CompareSymbolTie), 2);
}

TEST_F(SymSortTest, MergeConcatenatesRunsAndRefusesInterleavedOnes) {
    std::vector<SymbolRecord *> t;
    for (std::uint32_t a : {0x10000u, 0x20000u, 0x100u, 0x5000u}) // two runs, higher one first
        t.push_back(Sym(0x20, a, a + 0xF, "f"));
    SymRun runs[4];
    const int n = SYM_SplitAscendingRuns(t.data(), 4, runs, 4, SYM_CompareSymbolTie);
    ASSERT_EQ(n, 4);
    ASSERT_EQ(SYM_MergeRuns(t.data(), 4, runs, n, SYM_CompareSymbolTie), 0);
    EXPECT_EQ(t[0]->start, 0x100u);
    EXPECT_EQ(t[3]->start, 0x20000u);

    // Runs [0x100, 0x3000] and [0x2000, 0x4000] overlap: the merge leaves the table as it is.
    std::vector<SymbolRecord *> u;
    for (std::uint32_t a : {0x2000u, 0x2300u, 0x100u, 0x3000u})
        u.push_back(Sym(0x20, a, a, "g"));
    const std::vector<SymbolRecord *> before = u;
    SymRun r2[2] = {{u.data(), 2}, {u.data() + 2, 2}};
    EXPECT_EQ(SYM_MergeRuns(u.data(), 4, r2, 2, SYM_CompareSymbolTie), -1);
    EXPECT_EQ(u, before);
}

TEST_F(SymSortTest, AddressSortMatchesAStableReferenceSortWhateverThePath) {
    std::mt19937 rng(7);
    // A sorted old part with a new part above it (the merge path), interleaved (the full sort), and
    // one with many equal starts.
    for (int shape = 0; shape < 3; ++shape) {
        std::vector<SymbolRecord *> t;
        for (int i = 0; i < 2000; ++i) {
            std::uint32_t start;
            if (shape == 0)
                start = i < 1000 ? 0x1000 + i * 0x40 : 0x80000 + (i - 1000) * 0x40;
            else if (shape == 1)
                start = rng() % 0x100000;
            else
                start = 0x1000 + (rng() % 20) * 0x10;
            const std::string name = "s" + std::to_string(i);
            t.push_back(Sym(0x20 + (rng() % 2) * 0x60, start, start + rng() % 0x80, name.c_str()));
        }
        if (shape == 0)
            std::sort(t.begin(), t.begin() + 1000, [](auto *a, auto *b) { return a->start < b->start; });
        std::vector<SymbolRecord *> expect = t;
        std::stable_sort(expect.begin(), expect.end(), [](const SymbolRecord *a, const SymbolRecord *b) {
            return a->start != b->start ? a->start < b->start : SYM_CompareSymbolTie(a, b) < 0;
        });
        SYM_SortAddressRuns(t.data(), static_cast<int>(t.size()), SYM_CompareSymbolTie);
        EXPECT_EQ(t, expect) << shape;
    }
}

TEST_F(SymSortTest, NamedKeySortGivesTheNameOrder) {
    const char *names[] = {"zeta",
                           "_main",
                           "main",
                           "Main",
                           "ab",
                           "AB",
                           "[x",
                           "\x80y",
                           "averyveryverylongname2",
                           "averyveryverylongname1",
                           "a_",
                           "ab_",
                           "_",
                           "b"};
    for (const SymNameChars chars : {SymNameChars{}, SymNameChars{'_', -1, -1}, SymNameChars{-1, -1, '_'}}) {
        SYM_NameChars() = chars;
        std::vector<SymbolRecord *> t;
        std::uint32_t a = 0x100;
        for (const char *n : names) {
            a += 0x10;
            t.push_back(Sym(0x80, a, a + 4, n));
        }
        std::vector<SymbolRecord *> expect = t;
        std::stable_sort(expect.begin(), expect.end(), [](const SymbolRecord *x, const SymbolRecord *y) {
            return SYM_CompareSymbolNames(x, y) < 0;
        });
        SYM_SortNamedKeys(t.data(), static_cast<int>(t.size()));
        EXPECT_EQ(Names(t.data(), static_cast<int>(t.size())),
                  Names(expect.data(), static_cast<int>(expect.size())))
            << chars.firstLeading << " " << chars.trailing;
    }
}

TEST_F(SymSortTest, NameKeysFoldCaseAndPutEarlierCharactersHigher) {
    std::uint64_t k1, k2, l1, l2;
    SYM_NameKeys("ab", 2, &k1, &k2);
    SYM_NameKeys("AB", 2, &l1, &l2);
    EXPECT_EQ(k1, l1);
    EXPECT_EQ(k1 >> 56, 76u);          // A and a
    EXPECT_EQ((k1 >> 48) & 0xFF, 78u); // B and b
    SYM_NameKeys("abcdefghijklmnopXYZ", 19, &k1, &k2);
    EXPECT_EQ(k2 >> 56, static_cast<std::uint64_t>(76 + 2 * ('i' - 'a')));
    EXPECT_EQ(k2 & 0xFF, static_cast<std::uint64_t>(76 + 2 * ('p' - 'a')));
}

TEST_F(SymSortTest, SpaceDirectoryHasOneSlicePerSpaceAndGrows) {
    std::vector<SymbolRecord *> t;
    for (std::uint32_t s = 0; s < 300; ++s)
        for (int k = 0; k < 2; ++k)
            t.push_back(Sym(0x20, 0x100 * (2 - k), 0x100 * (2 - k) + 1, "f", 0x11100000u | (299 - s)));
    SYM_SortBySpace(t.data(), static_cast<int>(t.size()));
    SymSpaceSlice *dir = nullptr;
    int capacity = 0;
    ASSERT_EQ(SYM_BuildSpaceDirectory(t.data(), static_cast<int>(t.size()), &dir, &capacity), 300);
    EXPECT_EQ(capacity, 2 * 256 + 256);
    for (int s = 0; s < 300; ++s) {
        EXPECT_EQ(SYM_SpaceOf(dir[s].first[0]), static_cast<std::uint32_t>(s));
        EXPECT_EQ(dir[s].count, 2);
    }
    HOST_Free(dir);
}

TEST_F(SymSortTest, ListSortRelinksHeadAndTail) {
    for (std::uint32_t a : {0x300u, 0x100u, 0x200u})
        Sym(0x20, a, a + 1, "f");
    SymRecordList &list = context_->lists[SYM_LIST_SYMBOLS];
    auto *head = static_cast<SymbolRecord *>(list.head);
    auto *tail = static_cast<SymbolRecord *>(list.tail);
    SYM_SortSymbolList(list.count, &head, &tail);
    EXPECT_EQ(head->start, 0x100u);
    EXPECT_EQ(head->link->start, 0x200u);
    EXPECT_EQ(head->link->link, tail);
    EXPECT_EQ(tail->start, 0x300u);
    EXPECT_EQ(tail->link, nullptr);
}

} // namespace

namespace {

class SymLineEndsTest : public SymDbTest {
protected:
    static constexpr SymModuleRecord kModule{};
    SymLineRecord *Row(std::uint32_t start, int line, SymSourceFile *file, SymModuleRecord *module,
                       std::uint32_t end = 0) {
        SymLineRecord t{};
        t.start = start;
        t.end = end ? end : start - 1;
        t.line = line;
        t.sourceFile = file;
        t.module = module;
        return SYM_AddLineRecord(&t);
    }
    void Section(std::uint32_t start, std::uint32_t end) {
        SymSectionRecord t{};
        t.head.start = start;
        t.head.end = end;
        SYM_AddSection(&t, "s", 1, 0);
    }
    // The rows of the context's line list after the loader's sort, as start-end pairs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Sorted() {
        SYM_SortLoadedSymbols(context_, 0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
        for (auto *l = static_cast<SymLineRecord *>(context_->lists[SYM_LIST_LINES].head); l; l = l->link)
            rows.emplace_back(l->start, l->end);
        EXPECT_EQ(rows.size(), context_->lists[SYM_LIST_LINES].count);
        return rows;
    }
    using Rows = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
};

TEST_F(SymLineEndsTest, DuplicatesDropAndGapsCloseWithinAFileAndSection) {
    SymSourceFile *a = SYM_FindOrAddSourceFile("/a.c", 4);
    SymModuleRecord *m = SYM_NewModule(&kModule, "m", 1);
    Section(0x0, 0xFFFF);
    Row(0x120, 3, a, m);
    Row(0x100, 1, a, m);
    Row(0x100, 1, a, m); // the same row again
    Row(0x2120, 4, a, m);
    Row(0x3000, 6, a, m);
    Row(0x3000, 5, a, m, 0x300F); // a later row of the same start lends its end
    EXPECT_EQ(Sorted(),
              (Rows{{0x100, 0x11F}, {0x120, 0x211F}, {0x2120, 0x2FFF}, {0x3000, 0x300F}, {0x3000, 0x300F}}));
}

TEST_F(SymLineEndsTest, AFarGapAcrossSectionsLeavesNoExtent) {
    SymSourceFile *a = SYM_FindOrAddSourceFile("/a.c", 4);
    SymModuleRecord *m = SYM_NewModule(&kModule, "m", 1);
    Section(0x0, 0x1FFF);
    Section(0x2000, 0xFFFF);
    Row(0x100, 1, a, m);
    Row(0x2100, 2, a, m);
    EXPECT_EQ(Sorted(), (Rows{{0x100, 0xFF}, {0x2100, 0x20FF}}));
}

TEST_F(SymLineEndsTest, ModuleEndsBoundRowsBeforeAnotherFileAndTheLastRow) {
    SymSourceFile *a = SYM_FindOrAddSourceFile("/a.c", 4);
    SymSourceFile *b = SYM_FindOrAddSourceFile("/b.c", 4);
    SymModuleRecord *m = SYM_NewModule(&kModule, "m", 1);
    m->endHint = 0x10F;
    SymModuleRecord *n = SYM_NewModule(&kModule, "n", 1);
    n->head.end = 0x2A0;
    Row(0x100, 1, a, m);
    Row(0x200, 1, b, n);
    Row(0x200, 2, b, n);
    EXPECT_EQ(Sorted(), (Rows{{0x100, 0x10F}, {0x200, 0x2A0}, {0x200, 0x2A0}}));
}

} // namespace
