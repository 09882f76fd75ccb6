#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emu/target/translist.h"
#include "sym/db/lookup.h"
#include "sym/db/tests/symdbtest.h"
#include "testing/paths.h"
#include "win/changeword.h"

namespace {

constexpr std::uint32_t kProgram = 0x11100000u;

ParAddress At(std::uint32_t offset, std::uint32_t access = kProgram, std::uint32_t space = 0) {
    return ParAddress{offset, access, space};
}

// The plain model of the lookups: the records in table order in one sorted vector per space,
// the answers taken from the definitions by a standard search.
class Model {
public:
    explicit Model(std::vector<SymbolRecord *> records) : all_(std::move(records)) {
        std::stable_sort(all_.begin(), all_.end(), [](const SymbolRecord *a, const SymbolRecord *b) {
            if (SYM_AddressSpaceMode() && SYM_SpaceOf(a) != SYM_SpaceOf(b))
                return SYM_SpaceOf(a) < SYM_SpaceOf(b);
            return a->start != b->start ? a->start < b->start : SYM_CompareSymbolTie(a, b) < 0;
        });
        for (SymbolRecord *r : all_) {
            const std::uint32_t space = SYM_AddressSpaceMode() ? SYM_SpaceOf(r) : 0;
            if (space >= slices_.size()) {
                slices_.resize(space + 1);
                functions_.resize(space + 1);
            }
            slices_[space].push_back(r);
            if (r->kind & 0x20)
                functions_[space].push_back(r);
        }
    }
    const std::vector<SymbolRecord *> &All() const { return all_; }

    SymbolRecord *Covering(const ParAddress &a) const {
        const std::vector<SymbolRecord *> &v = Slice(functions_, a);
        const auto o = static_cast<std::uint32_t>(a.address);
        int i = Last(v, o);
        if (i < 0 || v[i]->end < o)
            return nullptr;
        while (i > 0 && v[i - 1]->end == v[i]->end && v[i - 1]->access == v[i]->access &&
               v[i - 1]->space == v[i]->space)
            --i;
        return v[i];
    }

    SymbolRecord *Preceding(const ParAddress &a, int mode) const {
        const std::vector<SymbolRecord *> &v = Slice(slices_, a);
        const auto o = static_cast<std::uint32_t>(a.address);
        int i = Last(v, o);
        if (i < 0)
            return nullptr;
        if (mode & SYM_PRECEDING_GLOBAL) {
            while (i >= 0 && (v[i]->kind == 0x101 || v[i]->kind == 0x21))
                --i;
            if (i < 0)
                return nullptr;
        }
        if ((mode & SYM_PRECEDING_ENCLOSING) && !(v[i]->kind & 0x80))
            for (int j = i - 1; j >= 0; --j)
                if (v[j]->kind & 0x80) {
                    if (v[j]->end >= o)
                        i = j;
                    break;
                }
        while (i > 0 && v[i - 1]->start == v[i]->start)
            --i;
        const SymbolRecord *s = v[i];
        if (s->end == s->start - 1 || s->end >= o)
            return v[i];
        return nullptr;
    }

private:
    const std::vector<SymbolRecord *> &Slice(const std::vector<std::vector<SymbolRecord *>> &slices,
                                             const ParAddress &a) const {
        static const std::vector<SymbolRecord *> none;
        std::uint32_t space = SYM_AddressSpaceMode() ? a.access & 0xFFFF : 0;
        if (TRANS_InCommon(static_cast<std::uint32_t>(a.address)))
            space = 0;
        return space < slices.size() ? slices[space] : none;
    }
    // The last entry starting at or below the offset, -1 when none does.
    static int Last(const std::vector<SymbolRecord *> &v, std::uint32_t o) {
        const auto it = std::upper_bound(v.begin(), v.end(), o,
                                         [](std::uint32_t x, const SymbolRecord *r) { return x < r->start; });
        return static_cast<int>(it - v.begin()) - 1;
    }
    std::vector<SymbolRecord *> all_;
    std::vector<std::vector<SymbolRecord *>> slices_;
    std::vector<std::vector<SymbolRecord *>> functions_;
};

class SymLookupTest : public SymDbTest {
protected:
    // Random symbols: functions (some nested, some secondary), data objects and labels.
    std::vector<SymbolRecord *> Synthetic(std::mt19937 &rng, int count, int spaces) {
        std::vector<SymbolRecord *> made;
        static const int kinds[] = {0x20, 0x20, 0x20, 0x21, 0x80, 0x100, 0x101};
        for (int i = 0; i < count; ++i) {
            const int kind = kinds[rng() % 7];
            const std::uint32_t start = 0x1000 + static_cast<std::uint32_t>(rng() % 0x40000);
            std::uint32_t end = start + static_cast<std::uint32_t>(rng() % 0x200);
            if (kind == 0x100 || rng() % 10 == 0)
                end = start - 1; // no extent
            const std::uint32_t space = spaces ? static_cast<std::uint32_t>(rng() % spaces) : 0;
            const std::string name = "sym" + std::to_string(i);
            made.push_back(Sym(kind, start, end, name.c_str(), kProgram | space));
        }
        return made;
    }

    // Checks every lookup against the model for random and ascending offsets.
    void CheckAgainstModel(const Model &model, std::mt19937 &rng, std::uint32_t low, std::uint32_t high,
                           int spaces, const char *what) {
        std::vector<std::uint32_t> ascending;
        const std::uint32_t stride = std::max<std::uint32_t>(2, (high - low) / 10000);
        for (std::uint32_t o = low; o < high; o += 1 + static_cast<std::uint32_t>(rng() % stride))
            ascending.push_back(o);
        std::vector<std::uint32_t> random;
        for (int i = 0; i < 20000; ++i)
            random.push_back(low + static_cast<std::uint32_t>(rng() % (high - low)));
        for (const auto *sequence : {&ascending, &random}) {
            int failures = 0;
            for (std::uint32_t o : *sequence) {
                const std::uint32_t space = spaces ? static_cast<std::uint32_t>(rng() % spaces) : 0;
                const ParAddress a = At(o, kProgram | space);
                if (SYM_FindSymbolAt(&a) != model.Covering(a) ||
                    SYM_FindPrecedingSymbol(&a) != model.Preceding(a, 0) ||
                    SYM_FindPrecedingGlobalSymbol(&a) != model.Preceding(a, SYM_PRECEDING_GLOBAL) ||
                    SYM_FindEnclosingSymbol(&a) != model.Preceding(a, SYM_PRECEDING_ENCLOSING)) {
                    ADD_FAILURE() << what << " offset 0x" << std::hex << o << " space " << space;
                    if (++failures > 5)
                        return;
                }
            }
        }
    }
};

TEST_F(SymLookupTest, SyntheticTablesAnswerAsThePlainModel) {
    for (int spaces : {0, 3}) {
        QVX_TestResetAll();
        context_ = SYM_NewLoadContext(false);
        SYM_SetAddressSpaceMode(spaces != 0);
        if (spaces)
            TRANS_CommonAdd(At(0x8000), At(0x9FFF));
        std::mt19937 rng(42 + spaces);
        const Model model(Synthetic(rng, 3000, spaces));
        SymGenerateTables();
        const SymTable &all = SYM_AllSymbolsTable();
        ASSERT_EQ(std::vector<SymbolRecord *>(all.cells, all.cells + all.count), model.All());
        EXPECT_EQ(all.directoryCount, spaces);
        CheckAgainstModel(model, rng, 0x0, 0x42000, spaces, spaces ? "spaces" : "flat");
    }
}

TEST_F(SymLookupTest, SymbolsOfARealElfFileAnswerAsThePlainModel) {
    // The symbols of this very test program, as nm lists them.
    const std::string list = TempDir() / "nm.txt";
    const std::string command = "nm -n -S --defined-only '" +
                                (TST_TestBinaryDir() / "qvx_sym_db_tests").string() + "' > '" + list +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "nm cannot list this program's symbols";
    std::ifstream in(list);
    std::string line;
    std::vector<SymbolRecord *> made;
    std::uint32_t low = 0xFFFFFFFF, high = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, second, third, name;
        fields >> address >> second >> third;
        std::getline(fields, name);
        unsigned long long start = std::strtoull(address.c_str(), nullptr, 16), size = 0;
        char type;
        if (third.size() == 1 && !second.empty() && second.size() > 1) {
            size = std::strtoull(second.c_str(), nullptr, 16);
            type = third[0];
        } else {
            type = second.empty() ? '?' : second[0];
            name = third + name;
        }
        if (start > 0xFFFFFF00u || name.empty())
            continue;
        const bool code = type == 'T' || type == 't' || type == 'W' || type == 'w';
        const int kind = size == 0 ? 0x100 : (code ? 0x20 : 0x80);
        made.push_back(Sym(kind, static_cast<std::uint32_t>(start),
                           static_cast<std::uint32_t>(start + size - 1), name.c_str(), kProgram));
        low = std::min(low, static_cast<std::uint32_t>(start));
        high = std::max(high, static_cast<std::uint32_t>(start + size));
    }
    if (made.size() < 100)
        GTEST_SKIP() << "nm listed only " << made.size() << " symbols";
    const Model model(made);
    SymGenerateTables();
    std::mt19937 rng(1);
    CheckAgainstModel(model, rng, low - 0x100, high + 0x100, 0, "elf");
}

TEST_F(SymLookupTest, CoveringLookupEdgeCases) {
    SymbolRecord *a = Sym(0x20, 0x100, 0x1FF, "A");
    SymbolRecord *b = Sym(0x20, 0x180, 0x18F, "B");
    SymbolRecord *c = Sym(0x20, 0x300, 0x3FF, "C");
    SymbolRecord *d = Sym(0x20, 0x340, 0x3FF, "D");
    Sym(0x20, 0x500, 0x4FF, "zero");
    SymGenerateTables();
    const struct {
        std::uint32_t offset;
        SymbolRecord *result;
        std::uint32_t low, high;
    } cases[] = {
        {0x150, a, 0x100, 0x17F}, // the remembered range stops in front of the nested B
        {0x185, b, 0x180, 0x18F},
        {0x190, nullptr, 0x190, 0x2FF}, // A is hidden behind B's end
        {0x350, c, 0x300, 0x3FF},       // equal ends: the earlier entry
        {0x450, nullptr, 0x400, 0x4FF},
        {0x500, nullptr, 0x500, 0xFFFFFFFF}, // a function without extent is never found
        {0x50, nullptr, 0, 0xFF},
    };
    SymLookupCache cache;
    for (const auto &k : cases) {
        SYM_ResetLookupCache(&cache);
        const ParAddress addr = At(k.offset);
        EXPECT_EQ(SYM_FindSymbolAtCached(&addr, &cache), k.result) << std::hex << k.offset;
        EXPECT_EQ(cache.low, k.low) << std::hex << k.offset;
        EXPECT_EQ(cache.high, k.high) << std::hex << k.offset;
    }
    (void)d;
    // Another access word misses the cache and, with spaces off, finds the same record.
    const ParAddress data = At(0x185, 0x21100000u);
    EXPECT_EQ(SYM_FindSymbolAtCached(&data, &cache), b);
}

TEST_F(SymLookupTest, EmptyTableAndResetForgetTheCache) {
    SymLookupCache cache;
    SYM_ResetLookupCache(&cache);
    ParAddress a = At(0x1234);
    EXPECT_EQ(SYM_FindSymbolAtCached(&a, &cache), nullptr);
    EXPECT_EQ(cache.low, 0u);
    EXPECT_EQ(cache.high, 0xFFFFFFFFu);
    EXPECT_EQ(SYM_FindPrecedingSymbol(&a), nullptr);
    int count = 5;
    EXPECT_EQ(SYM_FindSymbolsStartingIn(SymAddressRange{0, 0xFFFF, kProgram, 0}, &count), nullptr);
    EXPECT_EQ(count, 0);

    // A lookup that remembered the empty answer must search again after the next generation.
    EXPECT_EQ(SYM_FindSymbolAt(&a), nullptr);
    SymbolRecord *f = Sym(0x20, 0x1000, 0x1FFF, "f");
    const std::uint32_t counter = SYM_ChangeCounter();
    WIN_ChangeSeam().changeWord = 0;
    SymGenerateTables();
    EXPECT_EQ(SYM_FindSymbolAt(&a), f);
    EXPECT_GT(SYM_ChangeCounter(), counter);
    EXPECT_EQ(WIN_ChangeSeam().changeWord & 0xE00000u, 0xE00000u);
}

TEST_F(SymLookupTest, PrecedingSearchEdgeCases) {
    SymbolRecord *label = Sym(0x100, 0x100, 0xFF, "label");
    SymbolRecord *fn = Sym(0x20, 0x200, 0x2FF, "fn");
    SymbolRecord *var = Sym(0x80, 0x1000, 0x103F, "var");
    SymbolRecord *inner = Sym(0x100, 0x1010, 0x100F, "inner");
    SymbolRecord *early = Sym(0x20, 0x3F0, 0x40F, "early");
    Sym(0x21, 0x400, 0x40F, "secondary");
    SymGenerateTables();
    const struct {
        std::uint32_t offset;
        int mode;
        SymbolRecord *result;
    } cases[] = {
        {0x1F0, 0, label},
        {0x300, 0, nullptr},
        {0x250, 0, fn},
        {0x1020, 0, inner},
        {0x1020, SYM_PRECEDING_ENCLOSING, var},
        {0x400, SYM_PRECEDING_GLOBAL, early}, // the secondary entry is skipped
        {0x300, SYM_PRECEDING_BEHIND, fn},
    };
    for (const auto &k : cases) {
        SymLookupCache cache;
        SYM_ResetLookupCache(&cache);
        const ParAddress a = At(k.offset);
        EXPECT_EQ(SYM_FindPrecedingSymbolEx(&a, &cache, nullptr, k.mode), k.result)
            << std::hex << k.offset << " mode " << k.mode;
    }
    int index = -1;
    const ParAddress a = At(0x250);
    SymbolRecord *found = SYM_FindPrecedingSymbolIndex(&a, &index);
    ASSERT_EQ(found, fn);
    EXPECT_EQ(SYM_AllSymbolsTable().cells[index], fn);
}

TEST_F(SymLookupTest, SymbolsStartingInARange) {
    for (std::uint32_t s : {0x100u, 0x200u, 0x200u, 0x300u})
        Sym(0x80, s, s + 4, "v");
    SymGenerateTables();
    const struct {
        std::uint32_t start, end;
        int firstIndex, count;
    } cases[] = {{0x0, 0x50, 0, 0}, {0x150, 0x200, 1, 2}, {0x100, 0x300, 0, 4}, {0x301, 0x400, -1, 0}};
    for (const auto &k : cases) {
        int count = -1;
        SymbolRecord **cell = SYM_FindSymbolsStartingIn(SymAddressRange{k.start, k.end, kProgram, 0}, &count);
        if (k.firstIndex < 0) {
            EXPECT_EQ(cell, nullptr);
        } else {
            EXPECT_EQ(cell, SYM_AllSymbolsTable().cells + k.firstIndex) << std::hex << k.start;
        }
        EXPECT_EQ(count, k.count) << std::hex << k.start;
    }
}

TEST_F(SymLookupTest, FunctionsInARange) {
    SymbolRecord *a = Sym(0x20, 0x100, 0x1FF, "a");
    SymbolRecord *b = Sym(0x20, 0x200, 0x2FF, "b");
    Sym(0x20, 0x400, 0x4FF, "c");
    SymGenerateTables();
    const struct {
        std::uint32_t start, end;
        int result;
        SymbolRecord *first;
        int count;
    } cases[] = {
        {0x100, 0x250, 1, a, 2},        {0x180, 0x350, 1, b, 1}, {0x300, 0x3FF, 46, nullptr, 0},
        {0x500, 0x600, 46, nullptr, 0}, {0x180, 0x350, 1, b, 1}, // the remembered answer
    };
    for (const auto &k : cases) {
        SymbolRecord **cell = nullptr;
        int count = -1;
        EXPECT_EQ(SYM_FindFunctionsInRange(SymAddressRange{k.start, k.end, kProgram, 0}, &cell, &count),
                  k.result);
        EXPECT_EQ(cell ? *cell : nullptr, k.first) << std::hex << k.start;
        EXPECT_EQ(count, k.count) << std::hex << k.start;
    }
    EXPECT_EQ(SYM_FindFirstFunctionIn(SymAddressRange{0x150, 0x200, kProgram, 0}), nullptr);
    EXPECT_EQ(SYM_FindFirstFunctionIn(SymAddressRange{0x150, 0x201, kProgram, 0}), b);
    EXPECT_EQ(*SYM_FindFunctionSlot(b), b);
}

TEST_F(SymLookupTest, AddressSpaceModeFoldsCommonRangesToSpaceZero) {
    SYM_SetAddressSpaceMode(true);
    TRANS_CommonAdd(At(0x0), At(0xFFFF));
    SymbolRecord *f5 = Sym(0x20, 0x20000, 0x20FFF, "f5", kProgram | 5);
    SymbolRecord *f2 = Sym(0x20, 0x20000, 0x20FFF, "f2", kProgram | 2);
    SymGenerateTables();
    const SymTable &table = SYM_FunctionTable();
    ASSERT_EQ(table.directoryCount, 2);
    EXPECT_EQ(table.directory[0].first[0], f2);
    SymLookupCache cache;
    SYM_ResetLookupCache(&cache);
    const ParAddress common = At(0x1234, kProgram | 5);
    EXPECT_EQ(SYM_FindSymbolAtCached(&common, &cache), nullptr);
    EXPECT_EQ(cache.low, 0u);
    EXPECT_EQ(cache.high, 0xFFFFu);
    const ParAddress in5 = At(0x20010, kProgram | 5);
    EXPECT_EQ(SYM_FindSymbolAt(&in5), f5);
    const ParAddress in2 = At(0x20010, kProgram | 2);
    EXPECT_EQ(SYM_FindSymbolAt(&in2), f2);
    const ParAddress in7 = At(0x20010, kProgram | 7);
    EXPECT_EQ(SYM_FindSymbolAt(&in7), nullptr);
    EXPECT_EQ(SYM_AddressSpaceId(&common), 0u);
    EXPECT_EQ(SYM_AddressSpaceId(&in5), 5u);
    EXPECT_EQ(SYM_AddressSpaceKey(&common), static_cast<std::uint64_t>(kProgram));
    EXPECT_EQ(SYM_AddressSpaceKey(&in5), static_cast<std::uint64_t>(kProgram | 5));
    EXPECT_EQ(SYM_ProgramAccessWord(5), kProgram + 5);
}

TEST_F(SymLookupTest, AddressSpaceKeyFoldsTheAccessClass) {
    const struct {
        std::uint32_t access, space;
        std::uint64_t key;
    } cases[] = {
        {0x11180000u, 0, 0x11100000u}, // program with another attribute bit
        {0x11100000u, 0, 0x11100000u}, {0x21100000u, 0, 0x21100000u},
        {0x01100000u, 0, 0x3F100000u}, {0x11700000u, 0, 0x11700000u}, // bits 0x40600000 stay
        {0x000B0012u, 0, 0x000B0012u}, {0x000B0012u, 1, 0x3F100000u},
    };
    for (const auto &k : cases) {
        const ParAddress a = At(0x100, k.access, k.space);
        EXPECT_EQ(SYM_AddressSpaceKey(&a), k.key) << std::hex << k.access;
    }
}

TEST_F(SymLookupTest, WildcardComparison) {
    const struct {
        const char *pattern, *text;
        bool matches;
    } cases[] = {
        {"*main*", "my_MAIN_loop", true},
        {"*main*", "mai", false},
        {"ma?n", "maXn", true},
        {"ma?n", "man", false},
        {"\"a*\"", "a*", true},
        {"\"a*\"", "ab", false},
        {"*", "", true},
        {"\"", "", true},
        {"`", "", true},
        {"`a``b`", "a`b", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"**", "x", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto &k : cases)
        EXPECT_EQ(SYM_MatchWildcard(k.pattern, k.text) == 0, k.matches) << k.pattern << " / " << k.text;
    EXPECT_LT(SYM_MatchWildcard("abcdef", "abc"), 0); // the shorter text orders first
    EXPECT_LT(SYM_MatchWildcard("b", "a"), 0);
    EXPECT_LT(SYM_MatchWildcard("_", "1"), 0); // digits before the underscore
    EXPECT_LT(SYM_MatchWildcard("a", "_"), 0); // the underscore before letters
    // Many stars against a long text that never matches finish at once.
    const std::string stars(200, '*');
    EXPECT_NE(SYM_MatchWildcard((stars + "a" + stars + "b").c_str(), std::string(5000, 'a').c_str()), 0);
}

} // namespace

namespace {

class SymFrameVariableTest : public SymDbTest {
protected:
    static bool Valid() { return valid_; }
    static ParAddress Pc() { return ParAddress{pc_, kProgram, 0}; }
    static std::uint64_t Word(std::uint32_t index) {
        return index == 27 ? 0x8000 : index == 114 ? 0x9000 : 0;
    }
    static std::uint32_t TypeSize(SymTypeRecord *) { return 16; }

    // A function-local (0x04), register- or frame-relative (0x20) variable of the scope: base register,
    // offset, valid PCs.
    static SymbolRecord *Local(SymbolRecord *after, const char *name, std::uint32_t reg, std::uint32_t offset,
                               std::uint32_t validFrom, std::uint32_t validTo, SymTypeRecord *type,
                               std::uint16_t attributes = 0x24) {
        SymbolRecord t{};
        t.kind = 0x80;
        t.attributes = attributes;
        t.access = reg;
        t.start = offset;
        t.type = type;
        t.scope = after;
        t.validityStart = validFrom;
        t.validityEnd = validTo;
        return SYM_NewLocalNamed(&t, name, std::strlen(name));
    }
    static SymbolRecord *FirstScope(SymbolRecord *function) {
        SymbolRecord t{};
        t.kind = 0x40;
        t.scope = function;
        SymbolRecord *scope = SYM_NewLocalNamed(&t, "", 0);
        function->locals = scope;
        return scope;
    }

    static inline bool valid_ = true;
    static inline std::uint32_t pc_ = 0;
};

TEST_F(SymFrameVariableTest, TheVariableWhoseFrameSlotHoldsTheAddressIsFound) {
    SymTypeRecord *word = Type(SYM_TYPE_STRUCT, 4, "word");
    SymTypeRecord *open = Type(SYM_TYPE_STRUCT, 0, "open"); // its size comes from the type queries
    SymbolRecord *f = Sym(0x20, 0x1000, 0x10FF, "f");
    SymbolRecord *scope = FirstScope(f);
    Local(scope, "v1", 27, 8, 0x1000, 0x3FFF, word);
    Local(scope, "gone", 27, 0x0C, 0x1000, 0x3FFF, word, 0x64); // a static one: not frame-relative
    Local(scope, "v2", 27, 0x10, 0x1000, 0x3FFF, open);
    Local(scope, "late", 27, 0x40, 0x1080, 0x10FF, word);
    Local(scope, "high", 16270 + 114, 0, 0x1000, 0x3FFF, word);
    SymbolRecord *g = Sym(0x20, 0x2000, 0x20FF, "g");
    Local(FirstScope(g), "w", 27, 0x100, 0x2000, 0x20FF, word);
    SymbolRecord t{};
    t.kind = 0x20;
    t.start = 0x3000;
    t.end = 0x30FF;
    SymFunctionRecord *piece = SYM_NewFunctionNamed(&t, "f.part", 6);
    piece->function.owner = f;
    SymGenerateTables();
    SYM_RegisterSeam() = SymRegisterSeam{Valid, Pc, Word, TypeSize};

    struct Case {
        std::uint32_t pc, address;
        const char *found; // null: none
        std::int64_t offset;
    } const cases[] = {
        {0x1010, 0x8008, "v1", 8},    {0x1010, 0x800B, "v1", 0xB},    {0x1010, 0x800C, nullptr, 0},
        {0x1010, 0x8010, "v2", 0x10}, {0x1010, 0x801F, "v2", 0x1F},   {0x1010, 0x8020, nullptr, 0},
        {0x1010, 0x8040, nullptr, 0}, {0x1090, 0x8040, "late", 0x40}, {0x1010, 0x9002, "high", 2},
        {0x2010, 0x8008, nullptr, 0}, {0x2010, 0x8100, "w", 0x100},   {0x3010, 0x8008, "v1", 8},
        {0x5000, 0x8008, nullptr, 0},
    };
    for (const Case &c : cases) {
        pc_ = c.pc;
        const ParAddress a{c.address, kProgram, 0};
        std::int64_t offset = -1;
        SymbolRecord *r = SYM_FindFrameVariableAt(&a, &offset);
        EXPECT_EQ(r ? std::string(r->name) : "-", c.found ? c.found : "-")
            << std::hex << c.pc << " " << c.address;
        if (r && c.found)
            EXPECT_EQ(offset, c.offset) << c.found;
    }
    valid_ = false;
    pc_ = 0x1010;
    const ParAddress a{0x8008, kProgram, 0};
    EXPECT_EQ(SYM_FindFrameVariableAt(&a, nullptr), nullptr);
    valid_ = true;
}

} // namespace
