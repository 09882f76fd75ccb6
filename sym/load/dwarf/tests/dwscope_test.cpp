// Scopes and locals inside functions: the blocks, inlined calls and locals of the corpus programs
// against llvm-dwarfdump and gdb, and hand-made units for the limits and the rarer shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/addrformat.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwscope.h"
#include "sym/load/dwarf/dwstruct.h"
#include "sym/load/dwarf/dwsubprogram.h"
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

class DwarfScopeTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        context_ = DwarfTestLoadContext();
        ElfDebugReaders &r = ELF_DebugReaders();
        r.startDebugInfo = [] {
            DWARF_ResetUnitModules();
            DWARF_ResetStructReader();
            DWARF_ResetSubprograms();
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
        DWARF_RegisterStructHandlers();
        DWARF_InstallSubprogramHandler();
        DWARF_SubprogramOptions() = DwarfSubprogramOptions{};
        DWARF_SubprogramOptions().access = ELF_Environment().programAccess;
        DWARF_InstallEntryWalker();
    }
    void TearDown() override {
        DWARF_ClearTagHandlers();
        DWARF_LocationSeam() = DwarfLocationSeam{};
        QvxTest::TearDown();
    }

    // The function the DWARF pass made for the code at this address.
    SymbolRecord *FunctionAt(std::uint32_t start) const {
        for (auto *s = static_cast<SymbolRecord *>(context_->lists[SYM_LIST_SYMBOLS].head); s; s = s->link)
            if (s->kind == SYM_KIND_FUNCTION && s->start == start && s->locals)
                return s;
        return nullptr;
    }
    SymbolRecord *Symbol(const std::string &name, std::uint16_t kind) const {
        for (auto *s = static_cast<SymbolRecord *>(context_->lists[SYM_LIST_SYMBOLS].head); s; s = s->link)
            if (s->kind == kind && s->nameLength == name.size() &&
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

// The function a local or scope record belongs to: up its scope links through the block scopes.
const SymbolRecord *OwnerOf(const SymbolRecord *r) {
    const SymbolRecord *s = r->scope;
    for (int i = 0; s && (s->kind & SYM_KIND_SCOPE) && !(s->kind & SYM_KIND_FUNCTION) && i < 1000; ++i)
        s = s->scope;
    return s;
}

// The records of a function's local list after its own scope, up to the next function's.
std::vector<const SymbolRecord *> LocalList(const SymbolRecord *function) {
    std::vector<const SymbolRecord *> out;
    for (const SymbolRecord *l = function->locals->link; l && out.size() < 100000; l = l->link) {
        if (OwnerOf(l) != function)
            break;
        out.push_back(l);
    }
    return out;
}

std::string NameOf(const SymbolRecord *r) {
    return r->name ? std::string(r->name, r->nameLength) : std::string();
}

// ---- A small model of llvm-dwarfdump --debug-info ----------------------------------------------

struct Die {
    std::string tag;
    int depth = 0;
    std::map<std::string, std::string> attrs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // DW_AT_ranges, [start, end)
    int locationEntries = 0;                                     // non-empty entries of a list
    bool locationList = false;
    std::vector<Die *> children;
    Die *parent = nullptr;

    bool Has(const std::string &a) const { return attrs.count(a) != 0; }
    std::uint32_t Hex(const std::string &a) const {
        return static_cast<std::uint32_t>(
            std::stoul(attrs.at(a).substr(attrs.at(a).find("0x")), nullptr, 16));
    }
    // DW_AT_name, or the name of the entry DW_AT_abstract_origin or DW_AT_specification names.
    std::string Name() const {
        for (const char *a : {"DW_AT_name", "DW_AT_abstract_origin", "DW_AT_specification"}) {
            if (!Has(a))
                continue;
            const std::string &v = attrs.at(a);
            const auto q = v.find('"');
            if (q != std::string::npos)
                return v.substr(q + 1, v.find('"', q + 1) - q - 1);
        }
        return {};
    }
};

std::vector<std::unique_ptr<Die>> ParseDump(const std::string &dump) {
    std::vector<std::unique_ptr<Die>> dies;
    const std::regex dieLine(R"(^0x[0-9a-f]+:( +)(DW_TAG_\w+|NULL))");
    const std::regex attrLine(R"(^ +(DW_AT_\w+)\s+\((.*)$)");
    const std::regex rangeLine(R"(^ +\[0x([0-9a-f]+), 0x([0-9a-f]+)\)(:?))");
    std::istringstream in(dump);
    std::string line, attr;
    std::vector<Die *> stack;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, dieLine)) {
            const int depth = static_cast<int>(m[1].length() / 2);
            attr.clear();
            if (m[2] == "NULL")
                continue;
            auto die = std::make_unique<Die>();
            die->tag = m[2];
            die->depth = depth;
            while (!stack.empty() && stack.back()->depth >= depth)
                stack.pop_back();
            if (!stack.empty()) {
                die->parent = stack.back();
                stack.back()->children.push_back(die.get());
            }
            stack.push_back(die.get());
            dies.push_back(std::move(die));
        } else if (!dies.empty() && std::regex_search(line, m, attrLine)) {
            attr = m[1];
            dies.back()->attrs[attr] = m[2];
            if (attr == "DW_AT_location" && m[2].str().find("DW_OP") == std::string::npos)
                dies.back()->locationList = true;
        } else if (!dies.empty() && std::regex_search(line, m, rangeLine)) {
            const auto start = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            const auto end = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
            if (attr == "DW_AT_ranges")
                dies.back()->ranges.push_back({start, end});
            else if (attr == "DW_AT_location" && end > start)
                ++dies.back()->locationEntries;
        }
    }
    return dies;
}

bool IsScope(const Die &d) {
    return d.tag == "DW_TAG_lexical_block" || d.tag == "DW_TAG_inlined_subroutine" ||
           d.tag == "DW_TAG_catch_block" || d.tag == "DW_TAG_try_block";
}

struct ScopeKey {
    std::uint16_t kind;
    std::uint32_t start, end;
    auto operator<=>(const ScopeKey &) const = default;
};

// The scope records a scope DIE should give: one per range, contiguous ranges merged, an inlined
// call's entry piece 65 and its other pieces 66.
std::vector<ScopeKey> ExpectedScopes(const Die &d) {
    const bool inlined = d.tag == "DW_TAG_inlined_subroutine";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    if (d.Has("DW_AT_low_pc") && d.Has("DW_AT_high_pc")) {
        ranges.push_back({d.Hex("DW_AT_low_pc"), d.Hex("DW_AT_high_pc")});
    } else {
        for (auto r : d.ranges) {
            if (r.second <= r.first)
                continue;
            if (!ranges.empty() && ranges.back().second == r.first)
                ranges.back().second = r.second;
            else
                ranges.push_back(r);
        }
    }
    std::vector<ScopeKey> out;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::uint16_t kind = DWARF_SCOPE_BLOCK;
        if (inlined) {
            const bool entry =
                !d.Has("DW_AT_ranges") ||
                (d.Has("DW_AT_entry_pc") ? d.Hex("DW_AT_entry_pc") == ranges[i].first : i == 0);
            kind = entry ? DWARF_SCOPE_INLINED_ENTRY : DWARF_SCOPE_INLINED_PIECE;
        }
        out.push_back({kind, ranges[i].first, ranges[i].second - 1});
    }
    return out;
}

struct Expected {
    std::vector<ScopeKey> scopes;
    std::map<std::string, int> locals; // name: records
    std::vector<std::string> parameters;
    std::map<std::uint32_t, std::uint32_t> callLines; // entry piece start: DW_AT_call_line
};

// What the walker should make of the children of a concrete subprogram.
void Collect(const Die &d, int inlinedAbove, bool innermostInlined, bool functionLevel, Expected &e) {
    for (const Die *c : d.children) {
        if (c->tag == "DW_TAG_subprogram")
            continue;
        if (IsScope(*c)) {
            const bool inlined = c->tag == "DW_TAG_inlined_subroutine";
            for (const ScopeKey &k : ExpectedScopes(*c)) {
                e.scopes.push_back(k);
                if (inlined && k.kind == DWARF_SCOPE_INLINED_ENTRY && c->Has("DW_AT_call_line"))
                    e.callLines[k.start] =
                        static_cast<std::uint32_t>(std::stoul(c->attrs.at("DW_AT_call_line"), nullptr, 0));
            }
            Collect(*c, inlinedAbove + (inlined ? 1 : 0), inlined, false, e);
            continue;
        }
        const bool parameter = c->tag == "DW_TAG_formal_parameter";
        if (!parameter && c->tag != "DW_TAG_variable")
            continue;
        const bool located = c->Has("DW_AT_location") || c->Has("DW_AT_const_value");
        if (!located || c->Name().empty())
            continue;
        if (c->Has("DW_AT_location") && c->attrs.at("DW_AT_location").rfind("DW_OP_addr ", 0) == 0)
            continue; // a function-local static
        const int entries = c->locationList ? c->locationEntries : 1;
        const int targets = parameter && functionLevel ? 1 : inlinedAbove + (innermostInlined ? 0 : 1);
        e.locals[c->Name()] += entries * targets;
        if (parameter && functionLevel)
            for (int i = 0; i < entries; ++i)
                e.parameters.push_back(c->Name());
    }
}

// Every block, inlined call and local of every function with code: the scope records with their
// ranges and kinds, the call lines, the parameter list at the head of the local list and the
// locals by name and number of records, as llvm-dwarfdump describes them.
TEST_F(DwarfScopeTest, CorpusScopesAndLocalsMatchLlvmDwarfdump) {
    TST_CORPUS_OR_SKIP();
    int functionsChecked = 0, inlinedSeen = 0, listsSeen = 0;
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        EXPECT_EQ(Warnings(), 0);
        const auto dies = ParseDump(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        for (const auto &die : dies) {
            if (die->tag != "DW_TAG_subprogram" || !die->Has("DW_AT_low_pc") || die->children.empty())
                continue;
            const std::uint32_t low = die->Hex("DW_AT_low_pc");
            if (low == 0)
                continue; // code the linker dropped
            SCOPED_TRACE(die->Name());
            Expected want;
            Collect(*die, 0, false, true, want);
            const SymbolRecord *function = FunctionAt(low);
            ASSERT_NE(function, nullptr);
            Expected got;
            std::vector<const SymbolRecord *> list = LocalList(function);
            bool inParameters = true;
            for (const SymbolRecord *l : list) {
                if (l->attributes == 65 || l->attributes == 66) {
                    got.scopes.push_back({l->kind, l->start, l->end});
                    if (l->kind == DWARF_SCOPE_INLINED_ENTRY && l->firstLine)
                        got.callLines[l->start] = l->firstLine;
                    inParameters = false;
                    continue;
                }
                ASSERT_TRUE(l->kind == 128 || l->kind == 129) << NameOf(l);
                EXPECT_NE(l->attributes & 0x04, 0) << NameOf(l);
                if (l->kind == 129 && inParameters && OwnerOf(l) == function && l->scope == function->locals)
                    got.parameters.push_back(NameOf(l));
                else
                    inParameters = false;
                ++got.locals[NameOf(l)];
                EXPECT_TRUE(l->validityStart <= l->validityEnd + 1) << NameOf(l);
            }
            // The "return" pseudo-variable comes from the load's fix-ups, not from an entry: one at
            // most, and only for a function with a result.
            if (const auto r = got.locals.find("return"); r != got.locals.end()) {
                EXPECT_EQ(r->second, 1);
                EXPECT_TRUE(die->Has("DW_AT_type"));
                got.locals.erase(r);
            }
            std::sort(want.scopes.begin(), want.scopes.end());
            std::sort(got.scopes.begin(), got.scopes.end());
            EXPECT_EQ(got.scopes.size(), want.scopes.size());
            EXPECT_TRUE(got.scopes == want.scopes);
            EXPECT_EQ(got.locals, want.locals);
            EXPECT_EQ(got.parameters, want.parameters);
            EXPECT_EQ(got.callLines, want.callLines);
            inlinedSeen += !want.callLines.empty();
            EXPECT_EQ(DWARF_FunctionHasInlinedCode(function), !want.callLines.empty());
            for (const auto &d : dies)
                listsSeen += d->locationList;
            ++functionsChecked;
        }
    }
    EXPECT_GT(functionsChecked, 0);
    EXPECT_GT(inlinedSeen, 0) << "the optimised programs inline calls";
    EXPECT_GT(listsSeen, 0) << "the optimised programs have location lists";
}

// The stack locals gdb shows at the start of the unoptimised functions: frame offset and length.
TEST_F(DwarfScopeTest, CorpusStackLocalsMatchGdbInfoScope) {
    TST_CORPUS_OR_SKIP();
    const std::regex symbolLine(
        R"(^Symbol (\w+) is a variable at frame base reg \$\w+ offset 0\+(-?\d+), length (\d+)\.)");
    int checked = 0;
    for (const TstCorpusProgram &program : TST_CorpusSelect(0, -1, -1, 0)) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        for (const char *name : {"compute", "helper", "main"}) {
            SCOPED_TRACE(name);
            int status = 0;
            const std::string out =
                TST_RunTool("$(command -v gdb-multiarch || command -v gdb) -batch -ex 'info scope " +
                                std::string(name) + "' " + program.path.string() + " 2>&1",
                            &status);
            if (out.find("Scope for") == std::string::npos)
                GTEST_SKIP() << "gdb cannot read " << program.name << ": " << out.substr(0, 200);
            const std::string addressText =
                TST_RunTool("nm " + program.path.string() + " | awk '$3 == \"" + name + "\" {print $1}'");
            ASSERT_FALSE(addressText.empty());
            const SymbolRecord *function =
                FunctionAt(static_cast<std::uint32_t>(std::stoul(addressText, nullptr, 16)));
            ASSERT_NE(function, nullptr);
            std::istringstream in(out);
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, symbolLine))
                    continue;
                SCOPED_TRACE(line);
                const SymbolRecord *found = nullptr;
                for (const SymbolRecord *l : LocalList(function))
                    if (NameOf(l) == m[1].str() && !found)
                        found = l;
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(found->attributes, 4 | 0x20);
                EXPECT_EQ(static_cast<std::int32_t>(found->start), std::stoi(m[2]));
                EXPECT_EQ(found->end - found->start + 1, std::stoul(m[3]));
                EXPECT_EQ(found->validityStart, function->start);
                EXPECT_EQ(found->validityEnd, function->end);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// The call sites of the optimised programs: one record per call in its function's normal or
// tail-call list, with the return address, the kind of target and the parameters llvm-dwarfdump
// shows.
TEST_F(DwarfScopeTest, CorpusCallSitesMatchLlvmDwarfdump) {
    TST_CORPUS_OR_SKIP();
    int checked = 0;
    for (const TstCorpusProgram &program : TST_CorpusSelect(-1, -1, -1, 1)) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        const auto dies = ParseDump(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        for (const auto &die : dies) {
            if (die->tag != "DW_TAG_call_site" && die->tag != "DW_TAG_GNU_call_site")
                continue;
            const char *returnAttr =
                die->Has("DW_AT_call_return_pc") ? "DW_AT_call_return_pc" : "DW_AT_low_pc";
            if (!die->Has(returnAttr))
                continue;
            const Die *function = die->parent;
            while (function && function->tag != "DW_TAG_subprogram")
                function = function->parent;
            ASSERT_NE(function, nullptr);
            const SymbolRecord *owner = FunctionAt(function->Hex("DW_AT_low_pc"));
            ASSERT_NE(owner, nullptr);
            const bool tail = die->Has("DW_AT_call_tail_call") || die->Has("DW_AT_GNU_tail_call");
            const std::uint32_t returnAddress = die->Hex(returnAttr);
            const DwarfCallSite *site = DWARF_CallSites(owner, tail);
            while (site && site->returnAddress != returnAddress)
                site = site->previous;
            ASSERT_NE(site, nullptr) << std::hex << returnAddress;
            const bool origin = die->Has("DW_AT_call_origin") || die->Has("DW_AT_abstract_origin");
            const bool expression = die->Has("DW_AT_call_target") || die->Has("DW_AT_GNU_call_site_target");
            EXPECT_EQ(site->targetKind, origin       ? DWARF_CALL_TARGET_ORIGIN
                                        : expression ? DWARF_CALL_TARGET_EXPRESSION
                                                     : DWARF_CALL_TARGET_NONE);
            if (expression && !origin) {
                // DW_OP_regN names the register the target address is in.
                const std::string &text = die->attrs.count("DW_AT_call_target")
                                              ? die->attrs.at("DW_AT_call_target")
                                              : die->attrs.at("DW_AT_GNU_call_site_target");
                std::smatch m;
                if (std::regex_search(text, m, std::regex(R"(^DW_OP_reg(\d+) )"))) {
                    ASSERT_EQ(site->targetLength, 1u);
                    EXPECT_EQ(static_cast<const std::uint8_t *>(site->target)[0], 0x50 + std::stoi(m[1]));
                }
            }
            int parameters = 0;
            for (const Die *c : die->children)
                parameters +=
                    (c->tag == "DW_TAG_call_site_parameter" || c->tag == "DW_TAG_GNU_call_site_parameter") &&
                    c->Has("DW_AT_location") &&
                    (c->Has("DW_AT_call_value") || c->Has("DW_AT_GNU_call_site_value"));
            EXPECT_EQ(site->parameterCount, parameters);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// Entries of a unit's address table in DWARF 5 programs against llvm-dwarfdump --debug-addr; an
// index beyond the section is refused without a read.
TEST_F(DwarfScopeTest, CorpusAddressTableEntries) {
    TST_CORPUS_OR_SKIP();
    static std::map<std::uint32_t, std::vector<std::uint32_t>> tables;
    static bool beyondRefused;
    int checked = 0;
    for (const TstCorpusProgram &program : TST_CorpusSelect(-1, -1, 5, -1)) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        tables.clear();
        beyondRefused = true;
        // Base types are read early in every unit, after the unit entry set the table's base.
        DWARF_SetTagHandler(TAG_base_type, [](const DwarfAbbrev *abbrev, std::uint32_t) {
            DWARF_ReadDieAttributes(abbrev);
            std::vector<std::uint32_t> &table = tables[DWARF_Unit().unitStart];
            if (!table.empty())
                return false;
            std::uint32_t value = 0;
            for (std::uint64_t i = 0; i < 64 && !DWARF_ReadAddrTableEntry(i, &value); ++i)
                table.push_back(value);
            beyondRefused &= DWARF_ReadAddrTableEntry(std::uint64_t{1} << 40, &value);
            return false;
        });
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        EXPECT_TRUE(beyondRefused);
        std::vector<std::vector<std::uint32_t>> dumped;
        std::istringstream in(TST_RunTool("llvm-dwarfdump --debug-addr " + program.path.string()));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Addrs: [", 0) == 0)
                dumped.emplace_back();
            else if (line.rfind("0x", 0) == 0 && !dumped.empty())
                dumped.back().push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
        }
        ASSERT_EQ(tables.size(), dumped.size());
        std::size_t unit = 0;
        for (const auto &[start, table] : tables) {
            const std::vector<std::uint32_t> &want = dumped[unit++];
            ASSERT_GE(table.size(), want.size());
            EXPECT_EQ(
                std::vector<std::uint32_t>(table.begin(), table.begin() + static_cast<long>(want.size())),
                want);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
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

constexpr std::uint32_t kHeader = 11; // DWARF 4, 32-bit
constexpr std::uint32_t kCode = 0x1000;

enum Abbrev {
    A_UNIT = 1,
    A_INT,
    A_FUNCTION,   // name, low_pc, high_pc (length), frame_base
    A_BLOCK,      // low_pc, high_pc, children
    A_BARE_BLOCK, // children, no range
    A_VARIABLE,   // name, type, location
    A_LABEL,      // name, low_pc
    A_INLINED,    // abstract_origin, ranges, entry_pc, call_file, call_line, children
    A_ABSTRACT,   // name, inline, children
    A_PARAMETER,  // name, type, location
    A_ABSTRACT_PARAMETER,
    A_CONCRETE_PARAMETER, // abstract_origin, location
    A_CONSTANT,           // name, type, const_value
    A_CALL,               // call_return_pc, call_origin, children
    A_TAIL_CALL,          // call_return_pc, call_tail_call, call_target
    A_CALL_PARAMETER,     // location, call_value
    A_MODULE_SPEC,        // DW_AT_specification
    A_EXTERN,             // name, type, external, declaration
    A_LATE_VARIABLE,      // name, type, location, start_scope
};
constexpr int kTagCallSiteParameter = 0x49;

std::vector<std::uint8_t> Abbrevs() {
    Bytes b;
    auto abbrev = [&](int code, int tag, bool children, std::vector<std::pair<int, int>> specs) {
        b.Uleb(code).Uleb(tag).U8(children ? 1 : 0);
        for (auto [a, f] : specs)
            b.Uleb(a).Uleb(f);
        b.U8(0).U8(0);
    };
    abbrev(A_UNIT, TAG_compile_unit, true,
           {{AT_name, FORM_string},
            {AT_language, FORM_data1},
            {AT_low_pc, FORM_addr},
            {AT_high_pc, FORM_data4}});
    abbrev(A_INT, TAG_base_type, false,
           {{AT_name, FORM_string}, {AT_encoding, FORM_data1}, {AT_byte_size, FORM_data1}});
    abbrev(A_FUNCTION, TAG_subprogram, true,
           {{AT_name, FORM_string},
            {AT_low_pc, FORM_addr},
            {AT_high_pc, FORM_data4},
            {AT_frame_base, FORM_exprloc}});
    abbrev(A_BLOCK, TAG_lexical_block, true, {{AT_low_pc, FORM_addr}, {AT_high_pc, FORM_data4}});
    abbrev(A_BARE_BLOCK, TAG_lexical_block, true, {});
    abbrev(A_VARIABLE, TAG_variable, false,
           {{AT_name, FORM_string}, {AT_type, FORM_ref4}, {AT_location, FORM_exprloc}});
    abbrev(A_LABEL, TAG_label, false, {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}});
    abbrev(A_INLINED, TAG_inlined_subroutine, true,
           {{AT_abstract_origin, FORM_ref4},
            {AT_ranges, FORM_sec_offset},
            {AT_entry_pc, FORM_addr},
            {AT_call_file, FORM_data1},
            {AT_call_line, FORM_data1}});
    abbrev(A_ABSTRACT, TAG_subprogram, true, {{AT_name, FORM_string}, {AT_inline, FORM_data1}});
    abbrev(A_PARAMETER, TAG_formal_parameter, false,
           {{AT_name, FORM_string}, {AT_type, FORM_ref4}, {AT_location, FORM_exprloc}});
    abbrev(A_ABSTRACT_PARAMETER, TAG_formal_parameter, false, {{AT_name, FORM_string}, {AT_type, FORM_ref4}});
    abbrev(A_CONCRETE_PARAMETER, TAG_formal_parameter, false,
           {{AT_abstract_origin, FORM_ref4}, {AT_location, FORM_exprloc}});
    abbrev(A_CALL, TAG_call_site, true, {{AT_call_return_pc, FORM_addr}, {AT_call_origin, FORM_ref4}});
    abbrev(A_TAIL_CALL, TAG_call_site, false,
           {{AT_call_return_pc, FORM_addr},
            {AT_call_tail_call, FORM_flag_present},
            {AT_call_target, FORM_exprloc}});
    abbrev(A_CALL_PARAMETER, kTagCallSiteParameter, false,
           {{AT_location, FORM_exprloc}, {AT_call_value, FORM_exprloc}});
    abbrev(A_MODULE_SPEC, 0x1e, false, {{AT_specification, FORM_ref4}});
    abbrev(A_EXTERN, TAG_variable, false,
           {{AT_name, FORM_string},
            {AT_type, FORM_ref4},
            {AT_external, FORM_flag_present},
            {AT_declaration, FORM_flag_present}});
    abbrev(A_LATE_VARIABLE, TAG_variable, false,
           {{AT_name, FORM_string},
            {AT_type, FORM_ref4},
            {AT_location, FORM_exprloc},
            {AT_start_scope, FORM_data1}});
    abbrev(A_CONSTANT, TAG_variable, false,
           {{AT_name, FORM_string}, {AT_type, FORM_ref4}, {AT_const_value, FORM_data2}});
    b.U8(0);
    return b.v;
}

class DwarfScopeUnitTest : public DwarfScopeTest {
protected:
    // One unit covering kCode..kCode+0x100 whose DIEs after the unit DIE the writer adds; offsets it
    // computes are section offsets.
    int LoadUnit(const std::function<void(Bytes &)> &writer, const std::vector<std::uint8_t> &ranges = {}) {
        Bytes dies;
        dies.Uleb(A_UNIT).Str("scope.c").U8(0x0c).U32(kCode).U32(0x100);
        writer(dies);
        dies.U8(0);
        Bytes unit;
        unit.U32(dies.Size() + 7).N(4, 2).U32(0).U8(4);
        unit.v.insert(unit.v.end(), dies.v.begin(), dies.v.end());
        ElfImage image;
        image.sections.push_back({".text", 1, 6, kCode, std::vector<std::uint8_t>(0x100, 0)});
        image.sections.push_back({".debug_info", 1, 0, 0, unit.v});
        image.sections.push_back({".debug_abbrev", 1, 0, 0, Abbrevs()});
        if (!ranges.empty())
            image.sections.push_back({".debug_ranges", 1, 0, 0, ranges});
        const std::string path = (TempDir() / "scope.elf").string();
        std::vector<std::uint8_t> bytes = image.Build();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return ELF_RunLoad(path.c_str());
    }
    static std::uint32_t At(const Bytes &d) { return kHeader + d.Size(); }
    static void FrameVariable(Bytes &d, int abbrev, const std::string &name, std::uint32_t type, int offset) {
        d.Uleb(abbrev).Str(name).U32(type).Uleb(2).U8(0x91).U8(
            static_cast<std::uint8_t>(offset & 0x7F)); // fbreg
    }
};

// A function with a parameter, a block, and an inlined call in two places whose first two ranges
// continue each other; the abstract instance of the inlined function follows the call.
TEST_F(DwarfScopeUnitTest, BlocksInlinedCallsAndTheirLocals) {
    Bytes ranges;
    ranges.U32(0x30).U32(0x38).U32(0x38).U32(0x40).U32(0x50).U32(0x58).U32(0).U32(0);
    std::uint32_t abstractAt = 0, abstractParameterAt = 0;
    // The abstract instance's offsets are only known once the function is written: two passes.
    for (int pass = 0; pass < 2; ++pass) {
        TearDown();
        SetUp();
        ASSERT_EQ(LoadUnit(
                      [&](Bytes &d) {
                          const std::uint32_t intType = At(d);
                          d.Uleb(A_INT).Str("int").U8(5).U8(4);
                          d.Uleb(A_FUNCTION).Str("outer").U32(kCode).U32(0x80).Uleb(1).U8(0x55); // reg5
                          FrameVariable(d, A_PARAMETER, "a", intType, 8);
                          FrameVariable(d, A_VARIABLE, "v", intType, 0x7C); // -4
                          d.Uleb(A_LABEL).Str("again").U32(kCode + 4);
                          d.Uleb(A_BLOCK).U32(kCode + 0x10).U32(0x10);
                          FrameVariable(d, A_VARIABLE, "w", intType, 0x78);
                          d.U8(0);
                          d.Uleb(A_INLINED).U32(abstractAt).U32(0).U32(kCode + 0x50).U8(1).U8(42);
                          d.Uleb(A_CONCRETE_PARAMETER).U32(abstractParameterAt).Uleb(1).U8(0x50); // reg0
                          d.Uleb(A_BLOCK).U32(kCode + 0x52).U32(4);
                          FrameVariable(d, A_VARIABLE, "inner", intType, 0x74);
                          d.Uleb(A_CONSTANT).Str("limit").U32(intType).N(0x1234, 2);
                          d.U8(0);
                          d.U8(0);
                          d.U8(0);
                          abstractAt = At(d);
                          d.Uleb(A_ABSTRACT).Str("callee").U8(1);
                          abstractParameterAt = At(d);
                          d.Uleb(A_ABSTRACT_PARAMETER).Str("x").U32(intType);
                          d.U8(0);
                      },
                      ranges.v),
                  0)
            << ELF_LastLoadError();
    }
    EXPECT_EQ(Warnings(), 0);
    const SymbolRecord *outer = FunctionAt(kCode);
    ASSERT_NE(outer, nullptr);
    const std::vector<const SymbolRecord *> list = LocalList(outer);
    std::vector<std::string> shape;
    for (const SymbolRecord *l : list) {
        char text[120];
        std::snprintf(text, sizeof text, "%s %u %#x %#x..%#x", NameOf(l).c_str(), l->kind, l->attributes,
                      l->start, l->end);
        shape.push_back(text);
    }
    // Parameters lead; the rest follows in reading order, a local of a block inside the inlined
    // call once for the block and once for the call.
    EXPECT_EQ(shape, (std::vector<std::string>{
                         "a 129 0x24 0x8..0xb",
                         "v 128 0x24 0xfffffffc..0xffffffff",
                         " 64 0x41 0x1010..0x101f",
                         "w 128 0x24 0xfffffff8..0xfffffffb",
                         " 66 0x42 0x1030..0x103f",
                         " 65 0x42 0x1050..0x1057",
                         "x 129 0x14 0..0xffffffff",
                         " 64 0x41 0x1052..0x1055",
                         "inner 128 0x24 0xfffffff4..0xfffffff7",
                         "inner 128 0x24 0xfffffff4..0xfffffff7",
                         "limit 128 0xc 0..0xffffffff",
                         "limit 128 0xc 0..0xffffffff",
                     }));
    ASSERT_EQ(list.size(), 12u);
    const SymbolRecord *block = list[2], *entry = list[5], *innerBlock = list[7];
    EXPECT_EQ(list[3]->scope, block);
    EXPECT_EQ(block->scope, outer->locals);
    EXPECT_EQ(list[4]->scope, outer->locals);
    EXPECT_EQ(entry->firstLine, 42u);
    EXPECT_EQ(entry->loaderWord2, 1u);
    ASSERT_NE(entry->type, nullptr);
    EXPECT_EQ(entry->type->kind, SYM_TYPE_FUNCTION);
    EXPECT_EQ(list[6]->scope, entry); // the inlined function's parameter is a local of the call
    EXPECT_EQ(list[6]->type->kind, SYM_TYPE_SIGNED);
    EXPECT_EQ(list[8]->scope, innerBlock);
    EXPECT_EQ(list[9]->scope, entry);
    for (const SymbolRecord *l : list)
        if (l->kind & 0x80) {
            EXPECT_EQ(l->validityStart, kCode);
            EXPECT_EQ(l->validityEnd, kCode + 0x7F);
        }
    const auto *limit = reinterpret_cast<const SymValueRecord *>(list[10]);
    ASSERT_EQ(limit->valueLength, 4u);
    EXPECT_EQ(limit->value[0], 0x34);
    EXPECT_EQ(limit->value[1], 0x12);

    // The inlined call marks its function: the address formatting finds the callee in both places.
    ASSERT_TRUE(DWARF_FunctionHasInlinedCode(outer));
    const auto *table = static_cast<const SymInlineEntry *>(outer->inlineTable);
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    for (int i = 0; i < 10 && table[i].offset != 0xFFFFFFFFu; ++i)
        entries.push_back({table[i].offset, table[i].callee ? NameOf(table[i].callee) : "-"});
    EXPECT_EQ(entries, (std::vector<std::pair<std::uint32_t, std::string>>{
                           {0x30, "callee"}, {0x40, "-"}, {0x50, "callee"}, {0x58, "-"}}));

    const SymbolRecord *label = Symbol("again", SYM_KIND_LABEL);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->attributes, 0x44);
    EXPECT_EQ(label->start, kCode + 4);
    EXPECT_EQ(label->end, kCode + 3);
    EXPECT_EQ(DWARF_ScopeCounts().inlinedCalls, 1u);
    EXPECT_EQ(DWARF_ScopeCounts().blocks, 2u);
}

// Nesting: blocks 400 deep are read; 513 nested blocks make the unit malformed.
TEST_F(DwarfScopeUnitTest, NestingLimit) {
    struct Case {
        int depth;
        bool malformed;
    };
    for (const Case c : {Case{400, false}, Case{513, true}}) {
        SCOPED_TRACE(c.depth);
        TearDown();
        SetUp();
        const int status = LoadUnit([&](Bytes &d) {
            const std::uint32_t intType = At(d);
            d.Uleb(A_INT).Str("int").U8(5).U8(4);
            d.Uleb(A_FUNCTION).Str("deep").U32(kCode).U32(0x80).Uleb(1).U8(0x55);
            for (int i = 0; i < c.depth; ++i)
                d.Uleb(A_BARE_BLOCK);
            FrameVariable(d, A_VARIABLE, "bottom", intType, 0x7C);
            for (int i = 0; i < c.depth; ++i)
                d.U8(0);
            d.U8(0);
        });
        if (c.malformed) {
            EXPECT_TRUE(status != 0 || Warnings() == 1) << status;
            const SymbolRecord *deep = FunctionAt(kCode);
            if (deep) {
                for (const SymbolRecord *l : LocalList(deep))
                    EXPECT_NE(NameOf(l), "bottom");
            }
            continue;
        }
        ASSERT_EQ(status, 0) << ELF_LastLoadError();
        EXPECT_EQ(Warnings(), 0);
        const SymbolRecord *deep = FunctionAt(kCode);
        ASSERT_NE(deep, nullptr);
        const std::vector<const SymbolRecord *> list = LocalList(deep);
        ASSERT_EQ(list.size(), static_cast<std::size_t>(c.depth) + 1);
        // Blocks without a range are empty, each inside the one before.
        for (int i = 1; i < c.depth; ++i)
            ASSERT_EQ(list[static_cast<std::size_t>(i)]->scope, list[static_cast<std::size_t>(i) - 1]);
        EXPECT_EQ(list[0]->start, 0xFFFFFFFFu);
        EXPECT_EQ(list[0]->end, 0xFFFFFFFEu);
        EXPECT_EQ(NameOf(list.back()), "bottom");
        EXPECT_EQ(list.back()->scope, list[static_cast<std::size_t>(c.depth) - 1]);
    }
}

// A label at address 0 in a unit whose code lies elsewhere is a leftover of dropped code unless
// ZEROSYM keeps it; labels outside functions are unit labels.
TEST_F(DwarfScopeUnitTest, LabelsAtZero) {
    for (const bool zeroSym : {false, true}) {
        SCOPED_TRACE(zeroSym);
        TearDown();
        SetUp();
        ELF_Options().zeroSym = zeroSym;
        ASSERT_EQ(LoadUnit([](Bytes &d) {
                      d.Uleb(A_LABEL).Str("unit_label").U32(kCode + 0x90);
                      d.Uleb(A_FUNCTION).Str("f").U32(kCode).U32(0x80).Uleb(1).U8(0x55);
                      d.Uleb(A_LABEL).Str("nowhere").U32(0);
                      d.Uleb(A_LABEL).Str("here").U32(kCode + 8);
                      d.U8(0);
                  }),
                  0)
            << ELF_LastLoadError();
        const SymbolRecord *nowhere = Symbol("nowhere", SYM_KIND_LABEL);
        EXPECT_EQ(nowhere != nullptr, zeroSym);
        ASSERT_NE(Symbol("here", SYM_KIND_LABEL), nullptr);
        EXPECT_EQ(Symbol("here", SYM_KIND_LABEL)->attributes, 0x44);
        const SymbolRecord *unitLabel = Symbol("unit_label", SYM_KIND_LABEL);
        ASSERT_NE(unitLabel, nullptr);
        EXPECT_EQ(unitLabel->attributes, 0x42);
    }
}

// Call sites: the callee named by its origin, a tail call through a computed target, parameters in
// a register and in the frame, one whose location names memory (warned about and dropped); none
// under NOCALLINFO.
TEST_F(DwarfScopeUnitTest, CallSites) {
    for (const bool noCallInfo : {false, true}) {
        SCOPED_TRACE(noCallInfo);
        TearDown();
        SetUp();
        ELF_Options().noCallInfo = noCallInfo;
        ELF_ClearLoadLog();
        ASSERT_EQ(LoadUnit([](Bytes &d) {
                      const std::uint32_t calleeAt = At(d);
                      d.Uleb(A_FUNCTION).Str("callee").U32(kCode + 0x80).U32(0x10).Uleb(1).U8(0x55);
                      d.U8(0);
                      d.Uleb(A_FUNCTION).Str("caller").U32(kCode).U32(0x40).Uleb(1).U8(0x55);
                      d.Uleb(A_CALL).U32(kCode + 0x10).U32(calleeAt);
                      d.Uleb(A_CALL_PARAMETER).Uleb(1).U8(0x51).Uleb(1).U8(0x35);          // reg1 = lit5
                      d.Uleb(A_CALL_PARAMETER).Uleb(2).U8(0x91).U8(0x10).Uleb(1).U8(0x37); // fbreg 16 = lit7
                      d.Uleb(A_CALL_PARAMETER).Uleb(5).U8(0x03).U32(0x2000).Uleb(1).U8(0x30); // memory
                      d.U8(0);
                      d.Uleb(A_TAIL_CALL).U32(kCode + 0x20).Uleb(2).U8(0x72).U8(0); // breg2 0
                      d.Uleb(A_CALL).U32(kCode + 0x30).U32(calleeAt);
                      d.U8(0);
                      d.U8(0);
                  }),
                  0)
            << ELF_LastLoadError();
        const SymbolRecord *caller = FunctionAt(kCode);
        ASSERT_NE(caller, nullptr);
        int locDescWarnings = 0;
        for (const std::string &line : ELF_LoadLog())
            locDescWarnings += line.rfind("#load_wwronglocdescs", 0) == 0;
        if (noCallInfo) {
            EXPECT_EQ(DWARF_CallSites(caller, false), nullptr);
            EXPECT_EQ(DWARF_CallSites(caller, true), nullptr);
            EXPECT_EQ(locDescWarnings, 0);
            continue;
        }
        EXPECT_EQ(locDescWarnings, 1);
        // The list runs from the last call read back to the first.
        const DwarfCallSite *last = DWARF_CallSites(caller, false);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->returnAddress, kCode + 0x30);
        EXPECT_EQ(last->parameterCount, 0);
        const DwarfCallSite *first = last->previous;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->previous, nullptr);
        EXPECT_EQ(first->returnAddress, kCode + 0x10);
        ASSERT_EQ(first->targetKind, DWARF_CALL_TARGET_ORIGIN);
        const auto *calleeType = static_cast<const SymTypeRecord *>(first->target);
        ASSERT_EQ(calleeType->kind, SYM_TYPE_FUNCTION);
        EXPECT_EQ(NameOf(reinterpret_cast<const SymbolRecord *>(calleeType->attributes)), "callee");
        ASSERT_EQ(first->parameterCount, 2);
        EXPECT_EQ(first->parameters[0].flags, 0x80000000u);
        EXPECT_EQ(first->parameters[0].valueLength, 1u);
        EXPECT_EQ(first->parameters[0].value[0], 0x35);
        EXPECT_EQ(first->parameters[1].flags, 0x80000001u);
        EXPECT_EQ(first->parameters[1].location, 16u);
        EXPECT_EQ(first->parameters[1].value[0], 0x37);
        const DwarfCallSite *tail = DWARF_CallSites(caller, true);
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(tail->previous, nullptr);
        EXPECT_EQ(tail->returnAddress, kCode + 0x20);
        ASSERT_EQ(tail->targetKind, DWARF_CALL_TARGET_EXPRESSION);
        ASSERT_EQ(tail->targetLength, 2u);
        EXPECT_EQ(static_cast<const std::uint8_t *>(tail->target)[0], 0x72);
        EXPECT_EQ(DWARF_CallSites(FunctionAt(kCode + 0x80), false), nullptr);
    }
}

// Entries of the unit itself: a module with DW_AT_specification renames the unit's module, an extern
// declaration is entered once per name unless NOEXTERNALS, the constant of a block inside an
// abstract instance still names the concrete local that refers to it, and DW_AT_start_scope delays
// a local's validity.
TEST_F(DwarfScopeUnitTest, UnitLevelEntries) {
    for (const bool noExternals : {false, true}) {
        SCOPED_TRACE(noExternals);
        TearDown();
        SetUp();
        ELF_Options().noExternals = noExternals;
        std::uint32_t constantAt = 0;
        for (int pass = 0; pass < 2; ++pass) {
            TearDown();
            SetUp();
            ELF_Options().noExternals = noExternals;
            ASSERT_EQ(LoadUnit([&](Bytes &d) {
                          const std::uint32_t intType = At(d);
                          d.Uleb(A_INT).Str("int").U8(5).U8(4);
                          d.Uleb(A_MODULE_SPEC).U32(intType);
                          d.Uleb(A_EXTERN).Str("shared_count").U32(intType);
                          d.Uleb(A_EXTERN).Str("shared_count").U32(intType);
                          d.Uleb(A_FUNCTION).Str("user").U32(kCode).U32(0x40).Uleb(1).U8(0x55);
                          d.Uleb(A_CONCRETE_PARAMETER).U32(constantAt).Uleb(1).U8(0x50);
                          FrameVariable(d, A_LATE_VARIABLE, "late", intType, 0x7C);
                          d.U8(0x10);
                          d.U8(0);
                          d.Uleb(A_ABSTRACT).Str("inlined").U8(1);
                          d.Uleb(A_BARE_BLOCK);
                          constantAt = At(d);
                          d.Uleb(A_CONSTANT).Str("step").U32(intType).N(3, 2);
                          d.U8(0);
                          d.U8(0);
                      }),
                      0)
                << ELF_LastLoadError();
        }
        std::vector<std::string> modules;
        for (auto *m = static_cast<const SymbolRecord *>(context_->lists[SYM_LIST_MODULES].head); m;
             m = m->link)
            if (NameOf(m) != "Global")
                modules.push_back(NameOf(m));
        // The renamed unit "X_scope.c" is then shown under its short name, without the extension.
        EXPECT_EQ(modules, std::vector<std::string>{"X_scope"});
        int declarations = 0;
        for (auto *s = static_cast<const SymbolRecord *>(context_->lists[SYM_LIST_DECLARATIONS].head); s;
             s = s->link)
            declarations += NameOf(s) == "shared_count";
        EXPECT_EQ(declarations, noExternals ? 0 : 1);
        EXPECT_EQ(DWARF_WalkCounts().externals, noExternals ? 0u : 1u);
        const SymbolRecord *user = FunctionAt(kCode);
        ASSERT_NE(user, nullptr);
        const std::vector<const SymbolRecord *> list = LocalList(user);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(NameOf(list[0]), "step");
        ASSERT_NE(list[0]->type, nullptr);
        EXPECT_EQ(list[0]->type->kind, SYM_TYPE_SIGNED);
        // A local whose scope starts late is valid from there to its function's end.
        EXPECT_EQ(NameOf(list[1]), "late");
        EXPECT_EQ(list[1]->validityStart, kCode + 0x10);
        EXPECT_EQ(list[1]->validityEnd, kCode + 0x3F);
    }
}

} // namespace
