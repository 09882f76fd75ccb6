// Demangling throughput beside c++filt on the same names: the nm output of a large C++ unit (many
// class templates instantiated with nested arguments) built by the machine's g++. c++filt runs over
// the whole list once per iteration, process start included; all report names per second of wall time. The
// reverse direction (keys from the demangled text) is measured on the same list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/demangle.h"

namespace {

namespace fs = std::filesystem;

std::string Run(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

struct NameList {
    fs::path dir;
    fs::path file;
    std::vector<std::string> names;
    std::string why;
    ~NameList() {
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
};

// Built once per process; empty names with the reason when the tools are missing.
const NameList &Names() {
    static const NameList list = [] {
        NameList l;
        l.dir = fs::temp_directory_path() / ("qvx-demangle-bench-" + std::to_string(getpid()));
        fs::create_directories(l.dir);
        std::ofstream source(l.dir / "big.cpp");
        source << "namespace lib { namespace detail {\n"
                  "template <typename A, typename B> struct Pair { A a; B b;\n"
                  "  template <typename C> Pair<A, C> with(const C &c) const { return {a, c}; }\n"
                  "  bool operator==(const Pair &o) const { return a == o.a; } };\n"
                  "} }\n";
        for (int i = 0; i < 300; ++i) {
            source << "namespace ns" << i << " { struct Item" << i << " { int v; bool operator==(const Item"
                   << i << " &o) const { return v == o.v; } };\n"
                   << "lib::detail::Pair<lib::detail::Pair<Item" << i << ", long>, const char *> make" << i
                   << "(Item" << i << " x, long y) { return {{x, y}, \"\"}; }\n"
                   << "auto use" << i << "() { return make" << i << "(Item" << i
                   << "{1}, 2).with(3.0); }\n}\n";
        }
        source.close();
        const fs::path object = l.dir / "big.o";
        if (std::system(
                ("g++ -c -O0 -o " + object.string() + " " + (l.dir / "big.cpp").string() + " 2>/dev/null")
                    .c_str()) != 0) {
            l.why = "g++ could not build the name list";
            return l;
        }
        l.file = l.dir / "names.txt";
        const std::string all =
            Run("nm --defined-only --format=just-symbols " + object.string() + " | grep '^_Z'");
        std::ofstream(l.file) << all;
        std::size_t start = 0;
        while (start < all.size()) {
            const std::size_t end = all.find('\n', start);
            l.names.push_back(all.substr(start, end - start));
            start = end == std::string::npos ? all.size() : end + 1;
        }
        return l;
    }();
    return list;
}

void Setup(std::uint32_t style) {
    QVX_ResetAll();
    SYM_DemangleSettings().style = style;
    SYM_InitDemangler();
}

void BM_DemangleIa64(benchmark::State &state) {
    const NameList &list = Names();
    if (list.names.empty()) {
        state.SkipWithError(list.why.c_str());
        return;
    }
    Setup(SYM_DEMANGLE_IA64);
    for (auto _ : state)
        for (const std::string &name : list.names) {
            int length = 0;
            benchmark::DoNotOptimize(SYM_DemangleName(name.data(), name.size(), 1, &length));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.names.size()));
}
BENCHMARK(BM_DemangleIa64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rust first, Itanium when that fails: the cost of the failed Rust attempt on C++ names.
void BM_DemangleRustThenIa64(benchmark::State &state) {
    const NameList &list = Names();
    if (list.names.empty()) {
        state.SkipWithError(list.why.c_str());
        return;
    }
    Setup(SYM_DEMANGLE_RUST | SYM_DEMANGLE_IA64);
    for (auto _ : state)
        for (const std::string &name : list.names) {
            int length = 0;
            benchmark::DoNotOptimize(SYM_DemangleName(name.data(), name.size(), 1, &length));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.names.size()));
}
BENCHMARK(BM_DemangleRustThenIa64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cxxfilt(benchmark::State &state) {
    const NameList &list = Names();
    if (list.names.empty() || std::system("command -v c++filt >/dev/null") != 0) {
        state.SkipWithError(list.names.empty() ? list.why.c_str() : "c++filt is not installed");
        return;
    }
    const std::string command = "c++filt < " + list.file.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(Run(command));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.names.size()));
}
BENCHMARK(BM_Cxxfilt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareLookupKeys(benchmark::State &state) {
    const NameList &list = Names();
    if (list.names.empty()) {
        state.SkipWithError(list.why.c_str());
        return;
    }
    Setup(SYM_DEMANGLE_IA64);
    std::vector<std::string> typed;
    for (const std::string &name : list.names) {
        int length = 0;
        if (const char *text = SYM_DemangleName(name.data(), name.size(), 1, &length))
            typed.emplace_back(text, static_cast<std::size_t>(length));
    }
    for (auto _ : state)
        for (const std::string &t : typed)
            benchmark::DoNotOptimize(SYM_PrepareLookupKeys(t.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(typed.size()));
}
BENCHMARK(BM_PrepareLookupKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
