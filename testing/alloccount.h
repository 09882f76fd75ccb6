// Heap allocations of a benchmark binary, for its "allocs" counters. Replacing the global operator
// new, it is included by exactly one file of the binary.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_qvxAllocations{0};

inline long QVX_Allocations() {
    return g_qvxAllocations.load(std::memory_order_relaxed);
}

void *operator new(std::size_t size) {
    g_qvxAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
// The standard library's temporary buffers come from the nothrow form and go back through the
// plain delete above: both must use the same heap.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    g_qvxAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
