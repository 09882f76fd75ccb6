// The one allocation path of the utility library.
//
// The library never unwinds: every allocation goes through MemAlloc, which returns null when memory
// is exhausted, and the callers report that as a false result. Tests make MemAlloc fail on request to
// reach those paths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZRTL {

// Null when the memory is exhausted (or when the failure seam says so).
void *MemAlloc(std::size_t size) noexcept;
// Accepts null.
void MemFree(void *block) noexcept;

// Failure seam for tests: the next `successes` allocations succeed, every later one fails until
// MemResetState. A negative count switches failures off.
void MemFailAfter(std::int64_t successes) noexcept;
// Back to the start-up state: no failures.
void MemResetState() noexcept;

} // namespace ZRTL
