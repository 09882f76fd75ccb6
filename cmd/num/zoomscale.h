// Zoom codes of charts: a compact scale factor (low four bits a mantissa above 16, the rest a power
// of two).
#pragma once

#include <cstdint>

// m = code & 15, e = code >> 4: m != 0 gives value x (16 + m) x 2^(e-4) (0 from code 1,088 on),
// m == 0 gives value x 2^e (0 from code 1,024 on).
std::int64_t NUM_ScaleByZoomCode(int code, std::int64_t value);
