#include "cmd/num/zoomscale.h"

std::int64_t NUM_ScaleByZoomCode(int code, std::int64_t value) {
    if (code < 0)
        return 0;
    const unsigned m = static_cast<unsigned>(code) & 15u;
    const unsigned e = static_cast<unsigned>(code) >> 4;
    // Unsigned arithmetic: the products wrap as the 64-bit words of the chart code do.
    const std::uint64_t v = static_cast<std::uint64_t>(value);
    if (m == 0)
        return code >= 1024 ? 0 : static_cast<std::int64_t>(v << e);
    if (code >= 1088)
        return 0;
    const std::uint64_t scaled = v * (16u + m);
    if (e >= 4)
        return static_cast<std::int64_t>(scaled << (e - 4));
    // A negative value keeps its sign when it is made smaller.
    return static_cast<std::int64_t>(scaled) >> (4 - e);
}
