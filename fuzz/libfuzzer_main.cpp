// The libFuzzer entry of `make fuzz`: runs the target QVX_FUZZ_TARGET names.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzztarget.h"

namespace {
QvxFuzzFunction g_target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *name = std::getenv("QVX_FUZZ_TARGET");
    g_target = name ? QVX_FindFuzzTarget(name) : nullptr;
    if (!g_target) {
        std::fprintf(stderr, "qvx_fuzz: set QVX_FUZZ_TARGET to one of:");
        for (const QvxFuzzTarget &target : QVX_FuzzTargets())
            std::fprintf(stderr, " %s", target.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    g_target(data, size);
    return 0;
}
