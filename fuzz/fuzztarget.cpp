#include "fuzz/fuzztarget.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "host/os/process.h"

namespace {

std::map<std::string, QvxFuzzFunction> &Registry() {
    static std::map<std::string, QvxFuzzFunction> registry;
    return registry;
}

struct TempDir {
    std::string path;
    TempDir() {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("qvx-fuzz-" + std::to_string(OS_ProcessId()));
        std::filesystem::create_directories(dir);
        path = dir.string();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

QvxFuzzRegistrar::QvxFuzzRegistrar(const char *name, QvxFuzzFunction function) {
    Registry()[name] = function;
}

std::vector<QvxFuzzTarget> QVX_FuzzTargets() {
    std::vector<QvxFuzzTarget> out;
    for (const auto &[name, function] : Registry())
        out.push_back({name.c_str(), function});
    return out;
}

QvxFuzzFunction QVX_FindFuzzTarget(std::string_view name) {
    auto it = Registry().find(std::string(name));
    return it == Registry().end() ? nullptr : it->second;
}

const std::string &QVX_FuzzTempDir() {
    static TempDir dir;
    return dir.path;
}

std::string QVX_FuzzWriteFile(const char *name, std::string_view text) {
    std::string path = QVX_FuzzTempDir() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
    return path;
}

std::string QVX_FuzzText(const std::uint8_t *data, std::size_t size) {
    const std::uint8_t *end = std::find(data, data + size, 0);
    return std::string(reinterpret_cast<const char *>(data), static_cast<std::size_t>(end - data));
}

bool QVX_FuzzContains(std::string_view text, std::string_view word) {
    auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool QVX_FuzzExpressionIsHarmless(std::string_view text) {
    return !QVX_FuzzContains(text, "PORTAVAIL") && !QVX_FuzzContains(text, "HOSTIP") &&
           !QVX_FuzzContains(text, "EVAL");
}
