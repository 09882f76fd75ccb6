#include "emu/target/valuebuffer.h"

namespace {
int Bytes(int width) {
    return width <= 1 ? 1 : width;
}
} // namespace

std::uint64_t EMU_GetValueFromBuffer(const std::uint8_t *bytes, int width, bool littleEndian) {
    if (width > 8 || !bytes)
        return 0;
    const int n = Bytes(width);
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value << 8 | bytes[littleEndian ? n - 1 - i : i];
    return value;
}

std::int64_t EMU_GetSignedValueFromBuffer(const std::uint8_t *bytes, int width, bool littleEndian) {
    if (width > 8 || !bytes)
        return 0;
    const int n = Bytes(width);
    const std::uint64_t value = EMU_GetValueFromBuffer(bytes, n, littleEndian);
    if (n == 8)
        return static_cast<std::int64_t>(value);
    const std::uint64_t sign = std::uint64_t{1} << (8 * n - 1);
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

void EMU_PutValueToBuffer(std::uint8_t *bytes, std::uint64_t value, int width, bool littleEndian) {
    if (width > 8 || !bytes)
        return;
    const int n = Bytes(width);
    for (int i = 0; i < n; ++i)
        bytes[littleEndian ? i : n - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}
