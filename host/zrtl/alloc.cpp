#include "host/zrtl/alloc.h"

#include <atomic>
#include <cstdlib>

namespace ZRTL {
namespace {

struct AllocState {
    // Allocations left before the seam fails them; negative: never fail.
    std::atomic<std::int64_t> successesLeft{-1};
};

AllocState g_alloc;

} // namespace

void *MemAlloc(std::size_t size) noexcept {
    std::int64_t left = g_alloc.successesLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            return nullptr;
        }
        if (g_alloc.successesLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            break;
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

void MemFree(void *block) noexcept {
    std::free(block);
}

void MemFailAfter(std::int64_t successes) noexcept {
    g_alloc.successesLeft.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}

void MemResetState() noexcept {
    g_alloc.successesLeft.store(-1, std::memory_order_relaxed);
}

} // namespace ZRTL
