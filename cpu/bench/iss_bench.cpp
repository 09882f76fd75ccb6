// Instructions per second of the instruction handlers on their own: a fetch from a flat code array
// and the dispatch, as the simulator's run loop does them, without the run loop's bookkeeping. The
// counter "allocs" is heap allocations per instruction: the handlers make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cpu/iss.h"
#include "testing/alloccount.h"

namespace {

constexpr std::uint32_t kCode = 0x1000, kData = 0x8000, kDataSize = 0x100;

std::uint32_t IType(unsigned op, unsigned a, unsigned b, std::uint32_t imm) {
    return ((a & 31) << 27) | ((b & 31) << 22) | ((imm & 0xFFFF) << 6) | (op & 0x3F);
}

std::uint8_t g_data[kDataSize];

int ReadFlat(IssContext *, std::uint32_t address, std::uint32_t access, std::uint32_t *value, std::uint32_t,
             std::uint32_t *status) {
    const std::uint32_t size = access & ISS_ACCESS_SIZE;
    if (address < kData || address + size > kData + kDataSize)
        return -1;
    std::uint32_t v = 0;
    std::memcpy(&v, g_data + (address - kData), size);
    *value = v;
    *status = ISS_KNOWN;
    return 0;
}
int WriteFlat(IssContext *, std::uint32_t address, std::uint32_t access, std::uint32_t value, std::uint32_t,
              std::uint32_t) {
    const std::uint32_t size = access & ISS_ACCESS_SIZE;
    if (address < kData || address + size > kData + kDataSize)
        return -1;
    std::memcpy(g_data + (address - kData), &value, size);
    return 0;
}

// Runs the loop until it falls out of the code; the number of instructions executed.
std::uint64_t RunLoop(IssContext *c, const std::vector<std::uint32_t> &code) {
    std::uint64_t count = 0;
    const std::uint32_t end = kCode + 4 * static_cast<std::uint32_t>(code.size());
    std::uint32_t pc;
    while ((pc = c->Value(ISS_PC)) < end) {
        c->Value(ISS_PC) = pc + 4;
        if (ISS_Dispatch(c, code[(pc - kCode) / 4]) != ISS_DONE)
            break;
        ++count;
    }
    return count;
}

void Run(benchmark::State &state, const std::vector<std::uint32_t> &code) {
    std::unique_ptr<IssContext> ctx;
    ISS_AllocContext(ctx);
    ISS_InitContext(ctx.get(), nullptr);
    ctx->cb.ReadData = ReadFlat;
    ctx->cb.WriteData = WriteFlat;
    std::uint64_t instructions = 0;
    const long before = QVX_Allocations();
    for (auto _ : state) {
        ctx->Value(ISS_PC) = kCode;
        instructions += RunLoop(ctx.get(), code);
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["allocs"] =
        static_cast<double>(QVX_Allocations() - before) / static_cast<double>(instructions);
}

constexpr std::uint32_t kIterations = 100000;

// The two-instruction count-down loop.
void BM_CountDown(benchmark::State &state) {
    Run(state, {IType(0x34, 0, 5, kIterations >> 16), IType(0x14, 5, 5, kIterations & 0xFFFF),
                IType(0x04, 5, 5, 0xFFFF), IType(0x1E, 5, 0, 0xFFF8)});
}
BENCHMARK(BM_CountDown);

// Six instructions a turn, with a load and a store.
void BM_LoadStoreLoop(benchmark::State &state) {
    Run(state, {IType(0x34, 0, 5, kIterations >> 16), IType(0x14, 5, 5, kIterations & 0xFFFF),
                IType(0x34, 0, 6, kData >> 16), IType(0x14, 6, 6, kData & 0xFFFF),
                IType(0x17, 6, 7, 0),        // loop: ldw r7, 0(r6)
                IType(0x04, 7, 7, 3),        // addi r7, r7, 3
                IType(0x15, 6, 7, 4),        // stw r7, 4(r6)
                IType(0x0C, 7, 8, 0xFF),     // andi r8, r7, 0xFF
                IType(0x04, 5, 5, 0xFFFF),   // addi r5, r5, -1
                IType(0x1E, 5, 0, 0xFFE8)}); // bne r5, r0, loop
}
BENCHMARK(BM_LoadStoreLoop);

} // namespace
