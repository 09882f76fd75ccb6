// Sequential read and write of a large file through file objects, against plain read and write
// calls with the same block size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/drivertable.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/os/files.h"

namespace {

constexpr std::size_t kFileBytes = 256u << 20;

const std::string &BenchFile() {
    static const std::string name = [] {
        HOST_ResetDriverTable();
        FILE_Init();
        return std::string(FILE_GetTempDirectory()) + "/qvx-file-bench.bin";
    }();
    return name;
}

void WriteThroughFileObjects(benchmark::State &state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    std::vector<char> data(block, 'x');
    for (auto _ : state) {
        FileObject *f = FILE_Open(BenchFile().c_str(), 0x16000000);
        if (!f) {
            state.SkipWithError("cannot create the file");
            return;
        }
        for (std::size_t done = 0; done < kFileBytes; done += block)
            FILE_Write(f, data.data(), block);
        FILE_Close(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void ReadThroughFileObjects(benchmark::State &state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    std::vector<char> data(block);
    for (auto _ : state) {
        FileObject *f = FILE_Open(BenchFile().c_str(), FILE_OPEN_READ);
        if (!f) {
            state.SkipWithError("run the write benchmark first");
            return;
        }
        while (FILE_Read(f, data.data(), block) > 0) {
        }
        FILE_Close(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void WritePlain(benchmark::State &state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    std::vector<char> data(block, 'x');
    for (auto _ : state) {
        const int fd = OS_FileOpen(BenchFile().c_str(), OS_ACCESS_WRITE, OsOpenDisposition::CreateAlways);
        if (fd < 0) {
            state.SkipWithError("cannot create the file");
            return;
        }
        int error = 0;
        for (std::size_t done = 0; done < kFileBytes; done += block)
            OS_FileWriteAll(fd, data.data(), block, &error);
        OS_FileClose(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void ReadPlain(benchmark::State &state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    std::vector<char> data(block);
    for (auto _ : state) {
        const int fd = OS_FileOpen(BenchFile().c_str(), OS_ACCESS_READ, OsOpenDisposition::OpenExisting);
        if (fd < 0) {
            state.SkipWithError("run the write benchmark first");
            return;
        }
        while (OS_FileRead(fd, data.data(), block) > 0) {
        }
        OS_FileClose(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void RemoveBenchFile(benchmark::State &state) {
    for (auto _ : state)
        FILE_Delete(BenchFile().c_str(), 0);
}

} // namespace

BENCHMARK(WritePlain)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteThroughFileObjects)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPlain)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadThroughFileObjects)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(RemoveBenchFile)->Iterations(1);
