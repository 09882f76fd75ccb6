// DIEs per second through the unit reader, the attribute reader and the walker's dispatch, over a
// section of many units of the shapes compilers emit most: types, members, functions, variables.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "sym/db/store.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfload.h"
#include "testing/fixture.h"

namespace {
struct Writer {
    std::vector<std::uint8_t> v;
    void U8(std::uint32_t x) { v.push_back(static_cast<std::uint8_t>(x)); }
    void U32(std::uint32_t x) {
        for (int i = 0; i < 4; ++i)
            U8(x >> (8 * i));
    }
    void Uleb(std::uint32_t x) {
        do {
            const std::uint8_t b = x & 0x7F;
            x >>= 7;
            U8(x ? b | 0x80 : b);
        } while (x);
    }
    void Str(const char *s) {
        while (*s)
            U8(static_cast<std::uint8_t>(*s++));
        U8(0);
    }
};

// 1 unit, 2 structure, 3 member, 4 subprogram, 5 parameter, 6 variable, 7 base type.
std::vector<std::uint8_t> Abbreviations() {
    Writer w;
    const std::vector<std::vector<std::uint32_t>> list = {
        {1, 0x11, 1, 0x25, 0x08, 0x03, 0x08, 0x13, 0x0b, 0x11, 0x01, 0x12, 0x06},
        {2, 0x13, 1, 0x03, 0x08, 0x0b, 0x0b, 0x3a, 0x0b, 0x3b, 0x0b},
        {3, 0x0d, 0, 0x03, 0x08, 0x49, 0x13, 0x38, 0x0b},
        {4, 0x2e, 1, 0x03, 0x08, 0x11, 0x01, 0x12, 0x06, 0x40, 0x18, 0x3f, 0x19, 0x49, 0x13},
        {5, 0x05, 0, 0x03, 0x08, 0x49, 0x13, 0x02, 0x18},
        {6, 0x34, 0, 0x03, 0x08, 0x49, 0x13, 0x02, 0x18, 0x3a, 0x0b, 0x3b, 0x05},
        {7, 0x24, 0, 0x03, 0x08, 0x3e, 0x0b, 0x0b, 0x0b},
    };
    for (const auto &a : list) {
        for (std::uint32_t x : a)
            w.Uleb(x);
        w.U8(0);
        w.U8(0);
    }
    w.U8(0);
    return w.v;
}

std::vector<std::uint8_t> Units(int units, std::uint64_t *dies) {
    Writer w;
    *dies = 0;
    for (int u = 0; u < units; ++u) {
        const std::size_t start = w.v.size();
        w.U32(0);
        w.U8(4);
        w.U8(0);
        w.U32(0);
        w.U8(4);
        w.Uleb(1);
        w.Str("clang version 16");
        w.Str("unit.cpp");
        w.U8(4);
        w.U32(0x1000);
        w.U32(0x1000);
        const std::uint32_t intType = static_cast<std::uint32_t>(w.v.size() - start);
        w.Uleb(7);
        w.Str("int");
        w.U8(5);
        w.U8(4);
        *dies += 2;
        for (int i = 0; i < 40; ++i) {
            w.Uleb(2);
            w.Str("Shape");
            w.U8(12);
            w.U8(1);
            w.U8(10);
            for (int m = 0; m < 3; ++m) {
                w.Uleb(3);
                w.Str("field");
                w.U32(intType);
                w.U8(m * 4);
            }
            w.U8(0);
            w.Uleb(4);
            w.Str("function");
            w.U32(0x1000 + i * 16);
            w.U32(16);
            w.Uleb(1);
            w.U8(0x9c);
            w.U32(intType);
            w.Uleb(5);
            w.Str("p");
            w.U32(intType);
            w.Uleb(2);
            w.U8(0x91);
            w.U8(0x08);
            w.Uleb(6);
            w.Str("local");
            w.U32(intType);
            w.Uleb(2);
            w.U8(0x91);
            w.U8(0x70);
            w.U8(1);
            w.U8(20);
            w.U8(0);
            w.U8(0);
            *dies += 7;
        }
        w.U8(0);
        const std::uint32_t length = static_cast<std::uint32_t>(w.v.size() - start - 4);
        std::memcpy(w.v.data() + start, &length, 4);
    }
    return w.v;
}

void BM_DiesThroughTheUnitReader(benchmark::State &state) {
    QVX_TestResetAll();
    SymLoadContext *context = SYM_NewLoadContext(false);
    SYM_SetProgramName(context, "bench", 5);
    ELF_LoadResetOptions();
    std::uint64_t dies = 0;
    const std::vector<std::uint8_t> abbrev = Abbreviations();
    const std::vector<std::uint8_t> info = Units(200, &dies);
    ElfSectionSlot *abbrevSlot = ELF_Slot(ELF_SLOT_DEBUG_ABBREV);
    ElfSectionSlot *infoSlot = ELF_Slot(ELF_SLOT_DEBUG_INFO);
    std::strcpy(abbrevSlot->name, ".debug_abbrev");
    std::strcpy(infoSlot->name, ".debug_info");
    abbrevSlot->data = abbrev.data();
    abbrevSlot->size = static_cast<std::uint32_t>(abbrev.size());
    infoSlot->data = info.data();
    infoSlot->size = static_cast<std::uint32_t>(info.size());
    for (auto _ : state) {
        DWARF_StartDebugInfo();
        while (DWARF_ReadUnits(false)) {
        }
        if (DWARF_ReadCounts().dies != dies) {
            state.SkipWithError("the walker did not see every DIE");
            break;
        }
        DWARF_EndDebugInfo();
    }
    abbrevSlot->data = infoSlot->data = nullptr;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * dies));
}
BENCHMARK(BM_DiesThroughTheUnitReader)->Unit(benchmark::kMillisecond);
} // namespace
