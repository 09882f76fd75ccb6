// The entry walker: types and variables of compiler-made programs against the reference tools, and
// hand-made units for the shapes compilers rarely write.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/dwarf/dwwalk.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/dwarf/locdecode.h"
#include "sym/load/dwarf/tests/dwtestload.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "testing/corpus.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"

using namespace dw;

namespace {

class DwarfWalkTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        context_ = DwarfTestLoadContext();
        ElfDebugReaders &r = ELF_DebugReaders();
        r.startDebugInfo = [] {
            DWARF_ResetUnitModules();
            DWARF_StartDebugInfo();
        };
        r.readUnits = [](bool types) { return DWARF_ReadUnits(types); };
        r.freeDieTables = [] {
            DWARF_FinishEntryWalk();
            DWARF_EndDebugInfo();
        };
        DwarfTestLocationDecoder();
        DWARF_ClearTagHandlers();
        DWARF_InstallUnitEntryHandler();
        DWARF_InstallEntryWalker();
        // Aggregates have a reader of their own: here they are only passed over.
        for (std::uint32_t tag : {TAG_structure_type, TAG_union_type, TAG_class_type})
            DWARF_SetTagHandler(tag, [](const DwarfAbbrev *abbrev, std::uint32_t) {
                DWARF_ReadDieAttributes(abbrev);
                if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
                    DWARF_SkipChildren();
                return true;
            });
    }
    void TearDown() override {
        for (std::uint32_t tag = 0; tag < 0x10000; ++tag)
            DWARF_SetTagHandler(tag, nullptr);
        DWARF_LocationSeam() = DwarfLocationSeam{};
        QvxTest::TearDown();
    }

    SymTypeRecord *Type(const std::string &name) const {
        for (auto *t = static_cast<SymTypeRecord *>(context_->lists[SYM_LIST_TYPES].head); t;
             t = static_cast<SymTypeRecord *>(t->link))
            if (t->nameLength == name.size() && std::memcmp(t->name, name.data(), name.size()) == 0)
                return t;
        return nullptr;
    }
    SymbolRecord *Variable(const std::string &name) const {
        for (auto *s = static_cast<SymbolRecord *>(context_->lists[SYM_LIST_SYMBOLS].head); s; s = s->link)
            if (s->kind == 128 && s->type && s->nameLength == name.size() &&
                std::memcmp(s->name, name.data(), name.size()) == 0)
                return s;
        return nullptr;
    }
    static int Warnings() {
        int n = 0;
        for (const std::string &line : ELF_LoadLog())
            n += line.rfind("#load_wwrongitems", 0) == 0;
        return n;
    }

    SymLoadContext *context_ = nullptr;
};

const SymArrayInfo &Array(const SymTypeRecord *t) {
    return *static_cast<const SymArrayInfo *>(t->data);
}

// Address and size of a data symbol as nm reads them from the symbol table.
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> NmSizes(const std::string &path) {
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> out;
    std::istringstream in(TST_RunTool("nm -S " + path));
    std::string line;
    const std::regex row(R"(^([0-9a-f]+) ([0-9a-f]+) [a-zA-Z] (\S+)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            out[m[3]] = {static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                         static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))};
    }
    return out;
}

// The DW_OP_addr of every variable llvm-dwarfdump shows with one.
std::map<std::string, std::uint32_t> DwarfdumpAddresses(const std::string &path) {
    std::map<std::string, std::uint32_t> out;
    std::istringstream in(TST_RunTool("llvm-dwarfdump --debug-info " + path));
    std::string line, name;
    bool inVariable = false;
    const std::regex tag(R"(^0x[0-9a-f]+: +(DW_TAG_\w+))");
    const std::regex attrName(R"(DW_AT_name\s+\(\"([^"]*)\"\))");
    const std::regex addr(R"(DW_AT_location\s+\(DW_OP_addr 0x([0-9a-f]+)\))");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, tag)) {
            inVariable = m[1] == "DW_TAG_variable";
            name.clear();
        } else if (inVariable && std::regex_search(line, m, attrName)) {
            name = m[1];
        } else if (inVariable && std::regex_search(line, m, addr) && !name.empty()) {
            out[name] = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        }
    }
    return out;
}

// The C program's globals: address and size as the symbol table has them, location as the debug
// information writes it, and the types the walker built for them.
TEST_F(DwarfWalkTest, CorpusGlobalsOfTheCProgram) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_CorpusSelect(0)) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        EXPECT_EQ(Warnings(), 0);
        const auto nm = NmSizes(program.path.string());
        const auto locations = DwarfdumpAddresses(program.path.string());
        for (const char *name : {"table", "matrix", "origin", "current_state", "operation"}) {
            SCOPED_TRACE(name);
            SymbolRecord *v = Variable(name);
            ASSERT_NE(v, nullptr);
            if (program.dwarfVersion < 5) { // version 5 writes the address as an index
                ASSERT_TRUE(locations.count(name));
                EXPECT_EQ(v->start, locations.at(name));
            }
            ASSERT_TRUE(nm.count(name));
            EXPECT_EQ(v->start, nm.at(name).first);
            EXPECT_EQ(v->attributes, 1 | 0x40); // global, static address
            ASSERT_NE(v->type, nullptr);
            if (std::string(name) != "origin") { // structures belong to the aggregate reader
                EXPECT_EQ(v->end - v->start + 1, nm.at(name).second);
            }
        }
        SymTypeRecord *table = Variable("table")->type;
        ASSERT_EQ(table->kind, SYM_TYPE_ARRAY);
        EXPECT_EQ(Array(table).low, 0);
        EXPECT_EQ(Array(table).high, 15);
        EXPECT_EQ(Array(table).element->kind, SYM_TYPE_SIGNED);
        EXPECT_EQ(Array(table).element->size, 4);

        SymTypeRecord *matrix = Variable("matrix")->type;
        ASSERT_EQ(matrix->kind, SYM_TYPE_ARRAY);
        EXPECT_EQ(Array(matrix).high, 2);
        const SymTypeRecord *row = Array(matrix).element;
        ASSERT_EQ(row->kind, SYM_TYPE_ARRAY);
        EXPECT_EQ(Array(row).low, 0);
        EXPECT_EQ(Array(row).high, 3);
        EXPECT_EQ(row->size, 16);
        EXPECT_EQ(Array(row).element->kind, SYM_TYPE_SIGNED);

        SymTypeRecord *state = Variable("current_state")->type;
        ASSERT_EQ(state->kind, SYM_TYPE_ENUM);
        EXPECT_EQ(std::string(state->name, state->nameLength), "state");
        EXPECT_EQ(state->count & 0x2000000u, 0u) << "STATE_HALT = -1 makes it signed";
        ASSERT_EQ(state->count & 0xFFFFFF, 3u);
        const auto *e = static_cast<const SymEnumerator *>(state->data);
        std::map<std::string, std::int64_t> values;
        for (int i = 0; i < 3; ++i)
            values[std::string(e[i].name, e[i].nameLength)] = static_cast<std::int64_t>(e[i].value);
        EXPECT_EQ(values, (std::map<std::string, std::int64_t>{
                              {"STATE_IDLE", 0}, {"STATE_RUN", 5}, {"STATE_HALT", -1}}));

        SymTypeRecord *operation = Variable("operation")->type;
        ASSERT_EQ(operation->kind, SYM_TYPE_POINTER);
        EXPECT_EQ(operation->size, 4);
        const auto *fn = static_cast<const SymTypeRecord *>(operation->data);
        ASSERT_EQ(fn->kind, SYM_TYPE_FUNCTION);
        EXPECT_EQ(static_cast<const SymTypeRecord *>(fn->data)->kind, SYM_TYPE_SIGNED);
        const auto *const *params = reinterpret_cast<SymTypeRecord *const *>(fn->count);
        ASSERT_NE(params, nullptr);
        ASSERT_NE(params[0], nullptr);
        EXPECT_EQ(params[0]->kind, SYM_TYPE_POINTER); // const int *
        ASSERT_NE(params[1], nullptr);
        EXPECT_EQ(params[2], nullptr);
        // A static variable of the unit.
        SymbolRecord *counter = Variable("counter");
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->attributes, 2 | 0x40);
    }
}

TEST_F(DwarfWalkTest, CorpusScopedEnumerationIsUnsignedAndQualified) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_CorpusSelect(1)) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        SymTypeRecord *color = Type("geo::Color");
        ASSERT_NE(color, nullptr);
        ASSERT_EQ(color->kind, SYM_TYPE_ENUM);
        EXPECT_EQ(color->size, 1);
        EXPECT_NE(color->count & 0x2000000u, 0u);
        ASSERT_EQ(color->count & 0xFFFFFF, 3u);
        const auto *e = static_cast<const SymEnumerator *>(color->data);
        EXPECT_EQ(std::string(e[2].name, e[2].nameLength), "Blue");
        EXPECT_EQ(e[2].value, 200u);
        SymbolRecord *g = Variable("g_color");
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->type, color);
        EXPECT_EQ(g->end, g->start);
    }
}

// ---- Hand-made units ----------------------------------------------------------------------------

struct Bytes {
    std::vector<std::uint8_t> v;
    Bytes &U8(std::uint64_t x) { return N(x, 1); }
    Bytes &U32(std::uint64_t x) { return N(x, 4); }
    Bytes &N(std::uint64_t x, int n) {
        for (int i = 0; i < n; ++i)
            v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes &Uleb(std::uint64_t x) {
        do {
            std::uint8_t b = x & 0x7F;
            x >>= 7;
            v.push_back(x ? b | 0x80 : b);
        } while (x);
        return *this;
    }
    Bytes &Str(const std::string &s) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
        return *this;
    }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(v.size()); }
};

constexpr std::uint32_t kHeader = 11; // DWARF 4, 32-bit: length, version, abbreviation offset, address size

// Abbreviations: 1 unit, 2 base type, 3 typedef, 4 const, 5 variable with location, 6 array with
// children, 7 subrange with count, 8 array with ordering.
std::vector<std::uint8_t> Abbrevs() {
    Bytes b;
    auto abbrev = [&](int code, int tag, bool children, std::vector<std::pair<int, int>> specs) {
        b.Uleb(code).Uleb(tag).U8(children ? 1 : 0);
        for (auto [a, f] : specs)
            b.Uleb(a).Uleb(f);
        b.U8(0).U8(0);
    };
    abbrev(1, TAG_compile_unit, true, {{AT_name, FORM_string}, {AT_language, FORM_data1}});
    abbrev(2, TAG_base_type, false,
           {{AT_name, FORM_string}, {AT_encoding, FORM_data1}, {AT_byte_size, FORM_data1}});
    abbrev(3, TAG_typedef, false, {{AT_name, FORM_string}, {AT_type, FORM_ref4}});
    abbrev(4, TAG_const_type, false, {{AT_type, FORM_ref4}});
    abbrev(5, TAG_variable, false,
           {{AT_name, FORM_string},
            {AT_type, FORM_ref4},
            {AT_external, FORM_flag},
            {AT_location, FORM_exprloc}});
    abbrev(6, TAG_array_type, true, {{AT_type, FORM_ref4}});
    abbrev(7, TAG_subrange_type, false, {{AT_count, FORM_data1}});
    abbrev(8, TAG_array_type, true, {{AT_type, FORM_ref4}, {AT_ordering, FORM_data1}});
    abbrev(9, TAG_member, false, {{AT_name, FORM_string}});
    b.U8(0);
    return b.v;
}

class DwarfWalkUnitTest : public DwarfWalkTest {
protected:
    // Runs a load of one unit whose DIEs (after the unit DIE) the writer adds; offsets it computes
    // are unit-relative, which equal section offsets for the first unit.
    int LoadUnit(const std::function<void(Bytes &)> &writer) {
        Bytes dies;
        dies.Uleb(1).Str("walk.c").U8(0x0c);
        writer(dies);
        dies.U8(0);
        Bytes unit;
        unit.U32(dies.Size() + 7).N(4, 2).U32(0).U8(4);
        unit.v.insert(unit.v.end(), dies.v.begin(), dies.v.end());
        ElfImage image;
        image.sections.push_back({".text", 1, 6, 0x1000, std::vector<std::uint8_t>(0x40, 0)});
        image.sections.push_back({".debug_info", 1, 0, 0, unit.v});
        image.sections.push_back({".debug_abbrev", 1, 0, 0, Abbrevs()});
        const std::string path = (TempDir() / "walk.elf").string();
        std::vector<std::uint8_t> bytes = image.Build();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return ELF_RunLoad(path.c_str());
    }
    static std::uint32_t At(const Bytes &d) { return kHeader + d.Size(); }
    static void AddressVariable(Bytes &d, const std::string &name, std::uint32_t type,
                                std::uint32_t address) {
        d.Uleb(5).Str(name).U32(type).U8(1).Uleb(5).U8(0x03).U32(address); // DW_OP_addr
    }
};

// A typedef that refers to itself, directly or through a qualifier, is cut with a warning and
// refers to UNKNOWN: a type query on it must end.
TEST_F(DwarfWalkUnitTest, TypedefCyclesBecomeUnknown) {
    ASSERT_EQ(LoadUnit([](Bytes &d) {
                  const std::uint32_t self = At(d);
                  d.Uleb(3).Str("selfish").U32(self);
                  const std::uint32_t first = At(d);
                  const std::uint32_t second = first + 1 + 6 + 4;
                  d.Uleb(3).Str("first").U32(second); // typedef const first first
                  d.Uleb(4).U32(first);
                  AddressVariable(d, "looped", first, 0x2000);
              }),
              0)
        << ELF_LastLoadError();
    EXPECT_EQ(Warnings(), 2);
    EXPECT_EQ(DWARF_WalkCounts().brokenCycles, 2u);
    for (const char *name : {"selfish", "first"}) {
        SCOPED_TRACE(name);
        SymTypeRecord *t = Type(name);
        ASSERT_NE(t, nullptr);
        const SymTypeRecord *next = t;
        int steps = 0;
        while (next && next->kind >= SYM_TYPE_TYPEDEF && next->kind <= SYM_TYPE_RESTRICT && steps < 10) {
            next = static_cast<const SymTypeRecord *>(next->data);
            ++steps;
        }
        ASSERT_LT(steps, 10);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(std::string(next->name, next->nameLength), "UNKNOWN");
    }
    ASSERT_NE(Variable("looped"), nullptr);
    char text[200];
    SYM_FormatTypeName(text, sizeof text, Variable("looped")->type, false, 0);
}

// Array dimensions: row-major by default, column-major with DW_AT_ordering, count 0 an empty range,
// and a 21st dimension abandons the unit.
TEST_F(DwarfWalkUnitTest, ArrayDimensions) {
    ASSERT_EQ(LoadUnit([](Bytes &d) {
                  const std::uint32_t intType = At(d);
                  d.Uleb(2).Str("int").U8(5).U8(4);
                  const std::uint32_t rows = At(d);
                  d.Uleb(6).U32(intType).Uleb(7).U8(2).Uleb(7).U8(3).U8(0);
                  const std::uint32_t cols = At(d);
                  d.Uleb(8).U32(intType).U8(1).Uleb(7).U8(2).Uleb(7).U8(3).U8(0);
                  const std::uint32_t empty = At(d);
                  d.Uleb(6).U32(intType).Uleb(7).U8(0).U8(0);
                  AddressVariable(d, "rows", rows, 0x2000);
                  AddressVariable(d, "cols", cols, 0x2100);
                  AddressVariable(d, "none", empty, 0x2200);
              }),
              0)
        << ELF_LastLoadError();
    EXPECT_EQ(Warnings(), 0);
    const SymTypeRecord *rows = Variable("rows")->type;
    EXPECT_EQ(Array(rows).high, 1);
    EXPECT_EQ(Array(Array(rows).element).high, 2);
    EXPECT_EQ(Variable("rows")->end - Variable("rows")->start + 1, 24u);
    const SymTypeRecord *cols = Variable("cols")->type;
    EXPECT_EQ(Array(cols).high, 2);
    EXPECT_EQ(Array(Array(cols).element).high, 1);
    const SymTypeRecord *none = Variable("none")->type;
    EXPECT_EQ(Array(none).low, 0);
    EXPECT_EQ(Array(none).high, -1);

    TearDown();
    SetUp();
    const int status = LoadUnit([](Bytes &d) {
        const std::uint32_t intType = At(d);
        d.Uleb(2).Str("int").U8(5).U8(4);
        const std::uint32_t deep = At(d);
        d.Uleb(6).U32(intType);
        for (int i = 0; i < kDwarfMaxArrayDimensions + 1; ++i)
            d.Uleb(7).U8(2);
        d.U8(0);
        AddressVariable(d, "deep", deep, 0x2000);
    });
    EXPECT_TRUE(status != 0 || Warnings() >= 1);
    EXPECT_EQ(Variable("deep"), nullptr);
}

// A member straight in a unit is warned about and passed over; the entries after it are read.
TEST_F(DwarfWalkUnitTest, MemberOutsideAnAggregateWarns) {
    DWARF_SetTagHandler(TAG_member, DWARF_WarnMisplacedMember);
    ASSERT_EQ(LoadUnit([](Bytes &d) {
                  const std::uint32_t intType = At(d);
                  d.Uleb(2).Str("int").U8(5).U8(4);
                  d.Uleb(9).Str("stray");
                  AddressVariable(d, "after", intType, 0x2000);
              }),
              0);
    EXPECT_EQ(Warnings(), 1);
    ASSERT_NE(Variable("after"), nullptr);
    EXPECT_EQ(Variable("after")->end, 0x2003u);
}

} // namespace
