// The table generation with its worker threads and the background type sort running: loads one
// after the other, a new generation while the type sort of the previous one still works, and a
// reset in the middle of a sort. Built on its own with the thread sanitizer too (sym/db/tsan), so it
// uses nothing but the symbol database and the reset registry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/gentables.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/db/typerec.h"

namespace {

int RunHere(HostThread **, void *(*)(void *), void *, const char *) {
    return -1;
}

class SymGenerationThreadTest : public ::testing::Test {
protected:
    void SetUp() override { QVX_ResetAll(); }
    void TearDown() override { QVX_ResetAll(); }

    // One load: symbols, locals, types (half of them named), modules, lines and frame rules.
    static void Load(int seed, std::uint32_t base, int types) {
        SymLoadContext *c = SYM_NewLoadContext(false);
        const std::string program = "p" + std::to_string(seed);
        SYM_SetProgramName(c, program.c_str(), program.size());
        std::mt19937 rng(static_cast<unsigned>(seed));
        SymSourceFile *file = SYM_FindOrAddSourceFile("/src/main.c", 11);
        for (int i = 0; i < 4000; ++i) {
            SymbolRecord t{};
            t.start = base + static_cast<std::uint32_t>(i) * 0x20 + rng() % 0x10;
            t.end = t.start + rng() % 0x40;
            t.kind = i % 2 ? 0x20 : 0x80;
            t.access = static_cast<std::uint32_t>(i % 3); // three address spaces when they are told apart
            t.sourceFile = i % 3 ? file : nullptr;
            t.firstLine = static_cast<std::uint32_t>(i);
            const std::string name = "s" + std::to_string(rng() % 100000);
            SymbolRecord *s = t.kind & 0x20 ? &SYM_NewFunctionNamed(&t, name.c_str(), name.size())->head
                                            : SYM_NewSymbolNamed(&t, name.c_str(), name.size());
            if (i % 20 == 0) {
                SymbolRecord local{};
                local.kind = 0x80;
                local.scope = s;
                SYM_NewLocalNamed(&local, "v", 1);
            }
            SymLineRecord line{};
            line.start = t.start;
            line.end = t.start - 1;
            line.line = i + 1;
            line.sourceFile = file;
            line.access = t.access;
            SYM_AddLineRecord(&line);
            const std::uint8_t rule[] = {5, static_cast<std::uint8_t>(i)};
            SYM_AddFrameRule(t.start, 0, 0, rule, 2);
        }
        for (int i = 0; i < types; ++i) {
            SymTypeRecord t{};
            t.kind = SYM_TYPE_STRUCT;
            t.size = static_cast<std::int32_t>(rng() % 128);
            t.flags = i % 2 ? SYM_TYPE_FLAG_SORTED : 0;
            const std::string name = "T" + std::to_string(rng() % 50000);
            SYM_NewTypeRecordNamed(&t, name.c_str(), name.size());
        }
        SymModuleRecord m{};
        m.head.start = base;
        m.head.end = base + 4000 * 0x20;
        m.head.kind = SYM_KIND_MODULE;
        SYM_NewModule(&m, program.c_str(), program.size());
        SYM_SortLoadedSymbols(c, 0);
        SYM_FinishLoadContext(c);
    }

    // Every generated table as text.
    static std::string Snapshot() {
        std::string out;
        for (const SymTable *t : {&SYM_AllSymbolsTable(), &SYM_FunctionTable(), &SYM_NamedSymbolTable(),
                                  &SYM_SourcePositionTable(), &SYM_ModuleTable()}) {
            for (int i = 0; i < t->count; ++i)
                out += std::string(t->cells[i]->name, t->cells[i]->nameLength) + "@" +
                       std::to_string(t->cells[i]->start) + " ";
            out += "|";
        }
        const SymRecordTable &lines = SYM_LineTable();
        for (int i = 0; i < lines.count; ++i)
            out += std::to_string(static_cast<SymLineRecord *>(lines.cells[i])->line) + " ";
        SYM_FinishTypeSort();
        const SymTypeTable &types = SYM_TypeTable();
        out += "|" + std::to_string(types.namedCount) + ":";
        for (int i = 0; i < types.count; ++i)
            out += std::string(types.cells[i]->name) + "/" + std::to_string(types.cells[i]->size) + " ";
        return out;
    }

    // Three loads, each generation started while the previous type sort may still be running.
    static std::string ThreeLoads(bool spaces) {
        QVX_ResetAll();
        SYM_SetAddressSpaceMode(spaces);
        for (int load = 0; load < 3; ++load) {
            Load(load + 1, 0x100000u * static_cast<std::uint32_t>(load + 1), 20000);
            SymGenerateTables();
        }
        return Snapshot();
    }
};

TEST_F(SymGenerationThreadTest, WorkersGiveTheTablesOfTheMainThreadAlone) {
    for (bool spaces : {false, true}) {
        const std::string threaded = ThreeLoads(spaces);
        QVX_ResetAll();
        SYM_SetAddressSpaceMode(spaces);
        for (int load = 0; load < 3; ++load) {
            SYM_GenerationSeam().createThread = RunHere;
            Load(load + 1, 0x100000u * static_cast<std::uint32_t>(load + 1), 20000);
            SymGenerateTables();
        }
        EXPECT_EQ(Snapshot(), threaded) << spaces;
    }
}

TEST_F(SymGenerationThreadTest, AResetStopsARunningTypeSort) {
    for (int round = 0; round < 5; ++round) {
        Load(round, 0x10000, 30000);
        SymGenerateTables();
        QVX_ResetAll();
        EXPECT_EQ(SYM_TypeTable().count, 0);
        EXPECT_EQ(SYM_TypeSortCancelWord().load(), 0);
    }
}

} // namespace
