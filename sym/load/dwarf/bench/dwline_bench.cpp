// Rows per second through the line-program reader: a .debug_line section of units shaped as a
// compiler writes them (a few files, sequences of special opcodes with now and then a file change,
// a line jump and a column), read into line records of a fresh load context.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/load/dwarf/dwline.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Uleb(Bytes &b, std::uint32_t v) {
    do {
        const std::uint8_t byte = v & 0x7f;
        v >>= 7;
        b.push_back(v ? byte | 0x80 : byte);
    } while (v);
}
void U32(Bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Str(Bytes &b, const char *s) {
    while (*s)
        b.push_back(static_cast<std::uint8_t>(*s++));
    b.push_back(0);
}

// One version-4 unit of `sequences` functions with `rows` rows each; the number of rows it holds.
std::uint32_t AddUnit(Bytes &section, std::uint32_t address, int sequences, int rows) {
    Bytes h;
    h.push_back(1); // minimum_instruction_length
    h.push_back(1); // maximum_operations_per_instruction
    h.push_back(1); // default_is_stmt
    h.push_back(static_cast<std::uint8_t>(-5));
    h.push_back(14);
    h.push_back(13);
    for (std::uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1})
        h.push_back(n);
    Str(h, "/src/include");
    h.push_back(0);
    for (const char *name : {"unit.cpp", "vector.h", "algo.h"}) {
        Str(h, name);
        h.push_back(name[0] == 'u' ? 0 : 1);
        h.push_back(0);
        h.push_back(0);
    }
    h.push_back(0);
    Bytes p;
    std::uint32_t made = 0;
    for (int s = 0; s < sequences; ++s) {
        p.insert(p.end(), {0, 5, 2});
        U32(p, address);
        for (int r = 0; r < rows; ++r, ++made) {
            if (r % 16 == 5) {
                p.push_back(4); // into a header and back
                Uleb(p, 2 + (r / 16) % 2);
            } else if (r % 16 == 9) {
                p.push_back(4);
                Uleb(p, 1);
            }
            if (r % 7 == 3) {
                p.push_back(5);
                Uleb(p, r % 40);
            }
            if (r % 11 == 0) {
                p.push_back(3);
                p.push_back(0x14); // line += 20
            }
            p.push_back(static_cast<std::uint8_t>(13 + (r % 3 + 5) + 14 * (2 + r % 4)));
            address += 2 + r % 4;
        }
        p.push_back(2);
        Uleb(p, 4);
        address += 4;
        p.insert(p.end(), {0, 1, 1});
    }
    Bytes unit;
    U32(unit, static_cast<std::uint32_t>(2 + 4 + h.size() + p.size()));
    unit.push_back(4);
    unit.push_back(0);
    U32(unit, static_cast<std::uint32_t>(h.size()));
    unit.insert(unit.end(), h.begin(), h.end());
    unit.insert(unit.end(), p.begin(), p.end());
    section.insert(section.end(), unit.begin(), unit.end());
    return made;
}

void BM_LineRows(benchmark::State &state) {
    const int units = static_cast<int>(state.range(0));
    Bytes section;
    std::uint32_t rows = 0;
    for (int u = 0; u < units; ++u)
        rows += AddUnit(section, 0x100000 + static_cast<std::uint32_t>(u) * 0x10000, 50, 60);
    DwarfLineSection s;
    s.data = section.data();
    s.size = static_cast<std::uint32_t>(section.size());
    std::uint64_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QVX_ResetAll();
        DWARF_LineOptions().includeLines = true;
        SymLoadContext *context = SYM_NewLoadContext(false);
        SymModuleRecord t{};
        t.head.start = 0x100000;
        SymModuleRecord *module = SYM_NewModule(&t, "unit.cpp", 8);
        state.ResumeTiming();
        for (std::uint32_t offset = 0; offset < s.size;) {
            const DwarfLineResult r =
                DWARF_ReadLineProgram(s, offset, DwarfLineUnit{module, nullptr, offset, "/src", "unit.cpp"});
            made += r.rows;
            offset = r.next;
        }
        state.PauseTiming();
        SYM_DestroyLoadContext(context);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(made));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes"] = static_cast<double>(section.size());
}
BENCHMARK(BM_LineRows)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
