// Subprograms read from the corpus programs against what llvm-dwarfdump lists for them.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/extrarec.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwsubprogram.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/dwarf/locdecode.h"
#include "sym/load/dwarf/tests/dwtestload.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "testing/corpus.h"
#include "testing/fixture.h"

namespace {

// One subprogram DIE as llvm-dwarfdump prints it.
struct DumpedSubprogram {
    std::string name, linkage;
    bool hasLow = false, hasRanges = false, external = false, inlineAbstract = false, hasSpec = false;
    std::uint32_t low = 0, high = 0;
    std::string frameBase;
};

std::vector<DumpedSubprogram> DumpSubprograms(const std::string &dump) {
    std::vector<DumpedSubprogram> out;
    const std::regex die(R"(^0x[0-9a-f]+:( +)(DW_TAG_\w+|NULL))");
    const std::regex attr(R"(^ +(DW_AT_\w+)\s+\((.*)\)$)");
    std::istringstream in(dump);
    std::string line;
    bool inSub = false;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, die)) {
            inSub = m[2] == "DW_TAG_subprogram";
            if (inSub)
                out.emplace_back();
            continue;
        }
        if (!inSub || !std::regex_search(line, m, attr))
            continue;
        DumpedSubprogram &s = out.back();
        const std::string a = m[1], v = m[2];
        auto quoted = [&] {
            const auto q = v.find('"');
            return q == std::string::npos ? v : v.substr(q + 1, v.rfind('"') - q - 1);
        };
        if (a == "DW_AT_name")
            s.name = quoted();
        else if (a == "DW_AT_linkage_name")
            s.linkage = quoted();
        else if (a == "DW_AT_low_pc") {
            s.hasLow = true;
            s.low = static_cast<std::uint32_t>(std::stoul(v, nullptr, 16));
        } else if (a == "DW_AT_high_pc")
            s.high = static_cast<std::uint32_t>(std::stoul(v, nullptr, 16));
        else if (a == "DW_AT_ranges")
            s.hasRanges = true;
        else if (a == "DW_AT_external")
            s.external = v == "true";
        else if (a == "DW_AT_inline")
            s.inlineAbstract = true;
        else if (a == "DW_AT_specification")
            s.hasSpec = true;
        else if (a == "DW_AT_frame_base")
            s.frameBase = v;
    }
    return out;
}

class DwarfSubprogramTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        context_ = DwarfTestLoadContext();
        ElfDebugReaders &r = ELF_DebugReaders();
        r.startDebugInfo = [] {
            DWARF_ResetUnitModules();
            DWARF_ResetSubprograms();
            DWARF_StartDebugInfo();
        };
        r.readUnits = [](bool types) { return DWARF_ReadUnits(types); };
        r.freeDieTables = [] {
            g_frameRegisters.push_back(DWARF_ExprUnit().frameBaseRegister);
            DWARF_EndDebugInfo();
        };
        DWARF_LocationSeam().decode = [](const std::uint8_t *expr, const std::uint8_t *end, int slot,
                                         std::uint32_t sectionOffset, bool memberContext,
                                         DwarfLocation *result) {
            DWARF_ExprUnitFromReader();
            return DWARF_DecodeLocation(expr, end, slot, sectionOffset, memberContext, result);
        };
        DWARF_ClearTagHandlers();
        DWARF_InstallUnitEntryHandler();
        DWARF_InstallSubprogramHandler();
        DWARF_SubprogramOptions() = DwarfSubprogramOptions{};
        DWARF_SubprogramOptions().access = ELF_Environment().programAccess;
        g_frameRegisters.clear();
    }
    void TearDown() override {
        DWARF_SetTagHandler(0x2e, nullptr);
        DWARF_LocationSeam().decode = nullptr;
        QvxTest::TearDown();
    }

    std::vector<const SymbolRecord *> Functions() const {
        std::vector<const SymbolRecord *> out;
        for (auto *s = static_cast<const SymbolRecord *>(context_->lists[SYM_LIST_SYMBOLS].head); s;
             s = s->link)
            if (s->kind == SYM_KIND_FUNCTION)
                out.push_back(s);
        return out;
    }

    SymLoadContext *context_ = nullptr;
    static std::vector<std::uint32_t> g_frameRegisters;
};
std::vector<std::uint32_t> DwarfSubprogramTest::g_frameRegisters;

// Every subprogram with code becomes one function symbol with the range, name and binding that
// llvm-dwarfdump shows; abstract inline instances become declarations with consecutive pseudo
// ranges; no subprogram warns.
TEST_F(DwarfSubprogramTest, CorpusSubprogramsMatchLlvmDwarfdump) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        for (const std::string &line : ELF_LoadLog())
            EXPECT_EQ(line.find("#load_wwrong"), std::string::npos) << line;
        const std::vector<DumpedSubprogram> dumped =
            DumpSubprograms(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        ASSERT_FALSE(dumped.empty());

        std::map<std::uint32_t, const SymbolRecord *> byStart;
        for (const SymbolRecord *f : Functions())
            byStart[f->start] = f;
        std::size_t withCode = 0, abstract = 0;
        for (const DumpedSubprogram &d : dumped) {
            if (d.inlineAbstract && !d.hasLow && !d.hasRanges)
                ++abstract;
            if (!d.hasLow || d.hasRanges)
                continue;
            ++withCode;
            SCOPED_TRACE(d.name);
            auto it = byStart.find(d.low);
            ASSERT_NE(it, byStart.end());
            const SymbolRecord *f = it->second;
            EXPECT_EQ(f->end, d.high - 1);
            const std::string name(f->name, f->nameLength);
            if (!d.name.empty() || !d.linkage.empty())
                EXPECT_TRUE(name == d.name || name == d.linkage) << name;
            EXPECT_EQ(f->attributes, d.external ? 0x41 : 0x42);
            ASSERT_NE(f->type, nullptr);
            EXPECT_EQ(f->type->kind, SYM_TYPE_FUNCTION);
            EXPECT_EQ(f->type->attributes, reinterpret_cast<std::uintptr_t>(f));
        }
        EXPECT_EQ(Functions().size(), withCode);
        std::vector<std::uint32_t> pseudoStarts;
        for (auto *s = static_cast<const SymbolRecord *>(context_->lists[SYM_LIST_DECLARATIONS].head); s;
             s = s->link)
            if (s->kind == SYM_KIND_FUNCTION && s->end + 1 == s->start)
                pseudoStarts.push_back(s->start);
        ASSERT_EQ(pseudoStarts.size(), abstract);
        for (std::size_t i = 0; i < pseudoStarts.size(); ++i)
            EXPECT_EQ(pseudoStarts[i], i + 1);
        if (program.optimized)
            EXPECT_GT(abstract + withCode, 0u);
    }
}

// Unoptimised code names its frame base as a register: the function entered last sets that
// register for the locations read inside it (not the placeholder register 87).
TEST_F(DwarfSubprogramTest, CorpusFrameBaseOfUnoptimisedCodeIsItsRegister) {
    TST_CORPUS_OR_SKIP();
    const std::regex reg(R"(DW_OP_reg(\d+))");
    for (const TstCorpusProgram &program : TST_CorpusSelect(-1, -1, -1, 0)) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        const std::vector<DumpedSubprogram> dumped =
            DumpSubprograms(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        std::string last;
        for (const DumpedSubprogram &d : dumped)
            if (d.hasLow && !d.frameBase.empty())
                last = d.frameBase;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(last, m, reg)) << last;
        ASSERT_FALSE(g_frameRegisters.empty());
        EXPECT_EQ(g_frameRegisters.front(), std::stoul(m[1]));
    }
}

// A frame base given as a location list: one record per entry at base + start, a base-address
// entry moving the base, registers from 32 on folded into the one "other register" word, an entry
// at the start of the one before it updating that record; an operation the frame base cannot have
// stops the list with the warning and keeps what was read.
TEST_F(DwarfSubprogramTest, FrameBaseListsBecomeFrameBaseRecords) {
    using Bytes = std::vector<std::uint8_t>;
    auto entry = [](Bytes &b, std::uint32_t start, std::uint32_t end, Bytes expr) {
        for (std::uint32_t v : {start, end})
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        b.push_back(static_cast<std::uint8_t>(expr.size()));
        b.push_back(static_cast<std::uint8_t>(expr.size() >> 8));
        b.insert(b.end(), expr.begin(), expr.end());
    };
    auto terminate = [](Bytes &b) { b.insert(b.end(), 8, 0); };
    Bytes loc;
    entry(loc, 0x100, 0x110, {0x71, 0x08});        // breg1 8
    entry(loc, 0x110, 0x120, {0x52});              // reg2
    entry(loc, 0x110, 0x118, {0x75, 0x7c});        // breg5 -4 at the same start
    for (std::uint32_t v : {0xffffffffu, 0x2000u}) // base address
        for (int i = 0; i < 4; ++i)
            loc.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    entry(loc, 0x10, 0x20, {0x92, 0x28, 0x7c});    // bregx 40 -4
    entry(loc, 0x20, 0x30, {0x03, 0, 0x30, 0, 0}); // addr 0x3000
    terminate(loc);
    const std::uint32_t bad = static_cast<std::uint32_t>(loc.size());
    entry(loc, 0x100, 0x110, {0x71, 0x00});
    entry(loc, 0x110, 0x120, {0x30}); // lit0
    entry(loc, 0x120, 0x130, {0x71, 0x10});
    terminate(loc);
    const std::uint32_t trailing = static_cast<std::uint32_t>(loc.size());
    entry(loc, 0x100, 0x110, {0x71, 0x00, 0x96}); // nop at the end is fine
    entry(loc, 0x110, 0x120, {0x71});             // operand missing
    terminate(loc);

    struct Case {
        std::uint32_t offset;
        std::vector<std::tuple<std::uint32_t, std::int32_t, std::uint32_t>> records;
        int warnings;
    } cases[] = {
        {0, {{0x100, 8, 0x10001}, {0x110, -4, 0x10005}, {0x2010, -4, 0x10057}, {0x2020, 0x3000, 0x10057}}, 0},
        {bad, {{0x100, 0, 0x10001}}, 1},
        {trailing, {{0x100, 0, 0x10001}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        TearDown();
        SetUp();
        ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_DEBUG_LOC);
        ELF_FillSectionSlot(slot, 1, 0, 0, static_cast<std::uint32_t>(loc.size()), 0, 0, ".debug_loc");
        slot->data = loc.data();
        DWARF_ResetSubprograms();
        DWARF_ReadFrameBaseList(c.offset);
        std::vector<std::tuple<std::uint32_t, std::int32_t, std::uint32_t>> records;
        for (auto *r = static_cast<const SymStackRecord *>(context_->lists[SYM_LIST_STACK].head); r;
             r = r->link)
            records.emplace_back(r->start, r->offset, r->rule);
        EXPECT_EQ(records, c.records);
        int warnings = 0;
        for (const std::string &line : ELF_LoadLog())
            warnings += line == "#load_wwronglocdescs .debug_loc";
        EXPECT_EQ(warnings, c.warnings);
        slot->data = nullptr;
    }
}

} // namespace
