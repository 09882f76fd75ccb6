// The symbol texts of compiler-built programs: every unique path the formatter writes for a loaded
// symbol leads back to that symbol, and the address texts agree with nm's listing.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/addrformat.h"
#include "sym/db/demangle.h"
#include "sym/db/store.h"
#include "sym/db/symformat.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"
#include "sym/load/elf/elfload.h"
#include "testing/corpus.h"
#include "testing/fixture.h"

namespace {

class SymFormatCorpusTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        ELF_LoadResetOptions();
        ElfLoadEnvironment &env = ELF_Environment();
        env = ElfLoadEnvironment{};
        env.write = nullptr;
    }
    // Loads the program into a context of its own; its symbols.
    std::vector<SymbolRecord *> Load(const TstCorpusProgram &program, const char *name) {
        SymLoadContext *context = SYM_NewLoadContext(false);
        SYM_SetProgramName(context, name, std::strlen(name));
        ELF_Environment().contextName = name;
        EXPECT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        std::vector<SymbolRecord *> out;
        for (auto *s = static_cast<SymbolRecord *>(context->lists[SYM_LIST_SYMBOLS].head); s; s = s->link)
            out.push_back(s);
        SYM_FinishLoadContext(context);
        return out;
    }
};

bool SameSymbol(const SymbolRecord *a, const SymbolRecord *b) {
    return a == b || (a && b && a->start == b->start && a->nameLength == b->nameLength &&
                      std::memcmp(a->name, b->name, a->nameLength) == 0);
}

TEST_F(SymFormatCorpusTest, EveryUniquePathLeadsBackToItsSymbol) {
    TST_CORPUS_OR_SKIP();
    const std::vector<TstCorpusProgram> c = TST_CorpusSelect(0, 0, 4, 0);
    const std::vector<TstCorpusProgram> cpp = TST_CorpusSelect(1, 1, 5, 1);
    if (c.empty() || cpp.empty())
        GTEST_SKIP() << "the corpus lacks a C or a C++ program";
    std::vector<SymbolRecord *> all = Load(c.front(), "cprog");
    const std::vector<SymbolRecord *> second = Load(cpp.front(), "cppprog");
    all.insert(all.end(), second.begin(), second.end());
    SymGenerateTables();

    std::map<std::string, std::set<std::uint32_t>> starts;
    for (const SymbolRecord *s : all)
        starts[std::string(s->name, s->nameLength)].insert(s->start);
    int roundTrips = 0, shared = 0;
    for (int demangle = 0; demangle < 2; ++demangle) {
        SCOPED_TRACE(demangle ? "demangled" : "raw names");
        if (demangle) {
            SYM_InitDemangler();
            SYM_DemangleSettings().style = SYM_DEMANGLE_IA64;
            SYM_DemangleSettings().detail = 1;
        }
        for (const SymbolRecord *s : all) {
            const std::string name(s->name, s->nameLength);
            char path[4096];
            const int n = SYM_FormatUniqueSymbolPath(path, sizeof path, s);
            ASSERT_GT(n, 0) << name;
            const SymbolRecord *back = SYM_ResolveSymbolPath(path, nullptr, 0, 0, 0, 0, nullptr, nullptr);
            if (starts[name].size() == 1) {
                EXPECT_TRUE(SameSymbol(back, s))
                    << name << " formatted as " << path << ": " << SYM_LastPathError().id;
                ++roundTrips;
            } else {
                // A name the programs give to several addresses: the path may fail, never lead elsewhere.
                EXPECT_TRUE(!back || SameSymbol(back, s)) << name << " formatted as " << path;
                ++shared;
            }
        }
    }
    EXPECT_GT(roundTrips, 20);
    std::printf("round trips %d, names at several addresses %d\n", roundTrips, shared);
}

// The address texts of every function and object nm lists, at its start, middle and end.
TEST_F(SymFormatCorpusTest, AddressTextsAgreeWithNm) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_CorpusSelect(-1, -1, 4, -1)) {
        SCOPED_TRACE(program.name);
        QVX_TestResetAll();
        SetUp();
        Load(program, "prog");
        SymGenerateTables();
        std::istringstream nm(TST_RunTool("nm -n -S --defined-only " + program.path.string()));
        std::string line;
        struct Entry {
            std::uint32_t start, size;
            std::string name;
        };
        std::map<std::uint32_t, std::vector<Entry>> byStart;
        while (std::getline(nm, line)) {
            std::istringstream fields(line);
            std::string value, size, type, name;
            if (!(fields >> value >> size >> type >> name) || type.size() != 1 ||
                std::string("TtDdBbRrWV").find(type[0]) == std::string::npos)
                continue;
            const auto start = static_cast<std::uint32_t>(std::stoull(value, nullptr, 16));
            const auto length = static_cast<std::uint32_t>(std::stoull(size, nullptr, 16));
            if (start && length)
                byStart[start].push_back({start, length, name});
        }
        int checked = 0;
        for (const auto &[start, entries] : byStart) {
            const Entry &e = entries.front();
            for (std::uint32_t delta : {0u, e.size / 2, e.size - 1}) {
                const std::uint32_t address = start + delta;
                // The model: the nearest start at or below the address, and there the names nm gives.
                const auto &[at, candidates] = *std::prev(byStart.upper_bound(address));
                char offset[16] = "";
                if (address > at)
                    std::snprintf(offset, sizeof offset, "+0x%X", address - at);
                char out[512];
                const ParAddress a{address, ELF_Environment().programAccess, 0};
                const ParAddress d{address, ELF_Environment().dataAccess, 0};
                int n = SYM_FormatAddressSymbolic(out, sizeof out, &a);
                std::string text(out, static_cast<std::size_t>(n));
                if (!n) {
                    n = SYM_FormatAddressSymbolic(out, sizeof out, &d);
                    text.assign(out, static_cast<std::size_t>(n));
                }
                // Symbols the debug information describes stand in their compile unit's module:
                // \module\name; labels alone have no module.
                bool agrees = false;
                for (const Entry &c : candidates) {
                    const std::string tail = "\\" + c.name + offset;
                    const bool inModule = text.size() > tail.size() + 1 && text[0] == '\\' &&
                                          text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
                                          text.find('\\', 1) == text.size() - tail.size();
                    agrees = agrees || text == tail || inModule;
                }
                EXPECT_TRUE(agrees) << text << " at 0x" << std::hex << address
                                    << ", nm: " << candidates.front().name << offset;
                ++checked;
            }
        }
        EXPECT_GE(checked, 15);
    }
}

} // namespace
