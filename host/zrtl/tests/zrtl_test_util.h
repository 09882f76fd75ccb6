// Helpers shared by the utility library's tests.
#pragma once

#include <cstdint>
#include <string>

#include "host/zrtl/alloc.h"
#include "host/zrtl/stringbuf.h"

namespace zrtl_test {

// Makes the allocator fail after `successes` allocations while it lives.
class FailAfter {
public:
    explicit FailAfter(std::int64_t successes) { ZRTL::MemFailAfter(successes); }
    FailAfter(const FailAfter &) = delete;
    FailAfter &operator=(const FailAfter &) = delete;
    ~FailAfter() { ZRTL::MemResetState(); }
};

// Everything a caller can see of a string.
struct Snapshot {
    std::string text;
    const char *pointer;
    std::uint32_t length;
    std::uint32_t capacity;
    std::uint32_t shares;
    ZRTL::CStringBuf::Kind kind;
    bool operator==(const Snapshot &) const = default;
};

inline Snapshot Snap(const ZRTL::CStringBuf &s) {
    return {std::string(s.Text(), s.Length()),
            s.Text(),
            s.Length(),
            s.Capacity(),
            s.ShareCount(),
            s.StorageKind()};
}

inline std::string Str(const ZRTL::CStringBuf &s) {
    return std::string(s.Text(), s.Length());
}

// Heap text of its own (not shared, not constant).
inline ZRTL::CStringBuf Heap(const char *text) {
    ZRTL::CStringBuf s;
    s.ConstructCopy(text);
    return s;
}

} // namespace zrtl_test
