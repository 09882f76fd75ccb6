// Writing and reading a change tree of 10,000 value packages: a path package per value (address
// triple, then a list with the value's own-data package), as a commit of that many values makes.
#include <benchmark/benchmark.h>

#include <vector>

#include "sr/packagetree.h"

namespace {

constexpr std::uint32_t kValues = 10000;

std::uint32_t WriteValues(std::vector<std::uint8_t> &buffer) {
    CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    CPackageTreeWriterLevel *root = writer.BeginPackageList(SR_PKG_COMMITTED, -16);
    for (std::uint32_t i = 0; i < kValues; ++i) {
        writer.BeginPackage(root, SR_PKG_UPDATE, static_cast<std::int32_t>(writer.FreeRoom(root)) - 15);
        writer.WriteVarUInt(root, 12 + 2);
        writer.WriteVarUInt(root, 1 + 4);
        writer.WriteVarUInt(root, i + 1);
        CPackageTreeWriterLevel *own = writer.EnterSubPackageList();
        writer.BeginPackage(own, SR_PKG_OWN_DATA, 240);
        writer.WriteVarUInt(own, i * 7);
        writer.LeaveSubPackageList(0);
    }
    writer.LeaveSubPackageList(0);
    return writer.Finish();
}

void BM_WriteValueTree(benchmark::State &state) {
    std::vector<std::uint8_t> buffer(1u << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteValues(buffer));
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_WriteValueTree);

void BM_ReadValueTree(benchmark::State &state) {
    std::vector<std::uint8_t> buffer(1u << 20);
    const std::uint32_t size = WriteValues(buffer);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        PackageTreeReader reader;
        PackageTreeReader_Init(&reader, buffer.data(), size);
        PackageTreeReaderLevel *list = PackageTreeReader_EnterIfId(&reader, SR_PKG_COMMITTED);
        for (bool more = list && list->id; more; more = PackageTreeReader_Next(list)) {
            PackageTreeReader_ReadVarUInt(list);
            PackageTreeReader_ReadVarUInt(list);
            sum += PackageTreeReader_ReadVarUInt(list);
            PackageTreeReaderLevel *own = PackageTreeReader_EnterSubPackageList(&reader);
            sum += PackageTreeReader_ReadVarUInt(own);
            PackageTreeReader_LeaveSubPackageList(&reader, 0);
        }
        PackageTreeReader_LeaveAll(&reader);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ReadValueTree);

} // namespace
