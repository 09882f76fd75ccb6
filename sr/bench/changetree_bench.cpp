// A commit of 10,000 value components: every value changed, written as one change tree and received
// by a second participant's tree, which ends with the same values.
#include <benchmark/benchmark.h>

#include <vector>

#include "sr/packagetree.h"
#include "sr/startup.h"
#include "sr/values.h"

namespace {

constexpr std::uint32_t kValues = 10000;

struct Participants {
    Participants() {
        SR_InitComponentTree(0);
        from = NewRoot();
        to = NewRoot();
        for (std::uint32_t i = 0; i < kValues; ++i) {
            SRComponentCreateInfo info;
            info.typeId = CSRSimpleValue_uint32_t::kTypeId;
            info.uid = i % 7;
            info.index = i / 7;
            info.parent = from;
            values.push_back(new CSRSimpleValue_uint32_t(info));
        }
        // The creations go first; the benchmark measures value changes.
        for (std::uint32_t kind : {SR_CHANGE_VALUE | SR_CHANGE_CREATE, SR_CHANGE_CREATE_WRITTEN})
            Send(kind);
    }
    ~Participants() {
        delete from;
        delete to;
        SR_ShutdownComponentTree();
    }
    static CSRComponent *NewRoot() {
        SRComponentCreateInfo info;
        info.typeId = 1;
        info.uid = 0;
        info.flags = SR_FLAG_HOSTKNOWN;
        return new CSRComponent(info);
    }
    std::uint32_t Write(std::uint32_t kind) {
        CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        writer.BeginPackageList(SR_PKG_COMMITTED, -16);
        SRWriterContext context;
        context.writer = &writer;
        from->WriteChanges(kind, context);
        writer.LeaveSubPackageList(0);
        return writer.Finish();
    }
    void Receive(std::uint32_t size) {
        PackageTreeReader reader;
        PackageTreeReader_Init(&reader, buffer.data(), size);
        if (PackageTreeReader_EnterIfId(&reader, SR_PKG_COMMITTED)) {
            SRReaderContext context;
            context.reader = &reader;
            to->ReceivePackageList(context);
        }
    }
    void Send(std::uint32_t kind) { Receive(Write(kind)); }
    // Every value changed: the next commit writes them all.
    void ChangeAll() {
        ++round;
        for (CSRSimpleValue_uint32_t *v : values)
            v->SetLocal(round);
    }

    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(1u << 20);
    CSRComponent *from = nullptr;
    CSRComponent *to = nullptr;
    std::vector<CSRSimpleValue_uint32_t *> values;
    std::uint32_t round = 0;
};

void BM_WriteValueChanges(benchmark::State &state) {
    Participants p;
    for (auto _ : state) {
        state.PauseTiming();
        p.ChangeAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.Write(SR_CHANGE_VALUE | SR_CHANGE_CREATE));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_WriteValueChanges)->Unit(benchmark::kMillisecond);

void BM_ReceiveValueChanges(benchmark::State &state) {
    Participants p;
    for (auto _ : state) {
        state.PauseTiming();
        p.ChangeAll();
        const std::uint32_t size = p.Write(SR_CHANGE_VALUE | SR_CHANGE_CREATE);
        state.ResumeTiming();
        p.Receive(size);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ReceiveValueChanges)->Unit(benchmark::kMillisecond);

} // namespace
