// Fuzz targets of the parsers that read outside input. Each target is one function over a byte
// string, registered by name, so that one program can hold them all: the replay test of the normal
// build runs every target over its corpus and past findings, the libFuzzer program of `make fuzz`
// runs the one QVX_FUZZ_TARGET names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using QvxFuzzFunction = void (*)(const std::uint8_t *data, std::size_t size);

struct QvxFuzzTarget {
    const char *name;
    QvxFuzzFunction function;
};

// Every registered target, sorted by name.
std::vector<QvxFuzzTarget> QVX_FuzzTargets();
// The target of that name, or null.
QvxFuzzFunction QVX_FindFuzzTarget(std::string_view name);

struct QvxFuzzRegistrar {
    QvxFuzzRegistrar(const char *name, QvxFuzzFunction function);
};

// Defines and registers a target; the body sees `data` and `size`.
#define QVX_FUZZ_TARGET(name)                                                                                \
    static void QvxFuzz_##name(const std::uint8_t *data, std::size_t size);                                  \
    static const QvxFuzzRegistrar qvxFuzzRegistrar_##name(#name, QvxFuzz_##name);                            \
    static void QvxFuzz_##name([[maybe_unused]] const std::uint8_t *data, [[maybe_unused]] std::size_t size)

// A directory of this process's own for the files a target writes, removed at exit.
const std::string &QVX_FuzzTempDir();
// Writes text to a file of that directory; its full path.
std::string QVX_FuzzWriteFile(const char *name, std::string_view text);

// The input as text up to its first zero byte (the parsers read C strings).
std::string QVX_FuzzText(const std::uint8_t *data, std::size_t size);
// True when the text holds the word, compared without case.
bool QVX_FuzzContains(std::string_view text, std::string_view word);
// False for expression text that could call a function reaching the network (a port probe, the
// host's address) or EVAL, which could spell any function's name.
bool QVX_FuzzExpressionIsHarmless(std::string_view text);
