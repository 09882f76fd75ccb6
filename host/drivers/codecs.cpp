#include "host/drivers/codecs.h"

#include <array>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// MD5

constexpr std::uint32_t kMd5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                         5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                         4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                         6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n) {
    return (x << n) | (x >> (32 - n));
}

void Md5Block(std::uint32_t state[4], const std::uint8_t *block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16)
            f = (b & c) | (~b & d), g = i;
        else if (i < 32)
            f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        else if (i < 48)
            f = b ^ c ^ d, g = (3 * i + 5) % 16;
        else
            f = c ^ (b | ~d), g = (7 * i) % 16;
        std::uint32_t next = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + kMd5Sine[i] + m[g], kMd5Shift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---------------------------------------------------------------------------------------------
// Base64

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reverse table is a constant, so decoding is reentrant.
constexpr std::array<std::int8_t, 256> MakeReverse() {
    std::array<std::int8_t, 256> table{};
    for (auto &entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr std::array<std::int8_t, 256> kReverse = MakeReverse();

bool IsBase64Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ---------------------------------------------------------------------------------------------
// CRC-8: polynomial 0x2F, most significant bit first.

constexpr std::array<std::uint8_t, 256> MakeCrcTable() {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        std::uint8_t crc = static_cast<std::uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x2F : crc << 1);
        table[i] = crc;
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x2F && kCrcTable[2] == 0x5E && kCrcTable[3] == 0x71 && kCrcTable[4] == 0xBC);

} // namespace

void HOST_Md5Digest(std::uint8_t *digest, const void *data, std::uint32_t length) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::uint32_t full = length / 64 * 64;
    for (std::uint32_t i = 0; i < full; i += 64)
        Md5Block(state, bytes + i);
    std::uint8_t tail[128] = {};
    std::uint32_t rest = length - full;
    if (rest)
        std::memcpy(tail, bytes + full, rest);
    tail[rest] = 0x80;
    std::size_t tailLength = rest < 56 ? 64 : 128;
    std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t i = 0; i < tailLength; i += 64)
        Md5Block(state, tail + i);
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
}

bool HOST_Md5Verify(const std::uint8_t *expected, const void *data, std::uint32_t length) {
    std::uint8_t digest[16];
    HOST_Md5Digest(digest, data, length);
    return std::memcmp(digest, expected, 16) == 0;
}

std::size_t HOST_Base64EncodedLength(std::size_t n) {
    return (n + 2) / 3 * 4;
}

std::size_t HOST_Base64Encode(const void *data, std::size_t n, char *text) {
    if (!text)
        return 0;
    text[0] = 0;
    if (!data || n == 0)
        return 0;
    const auto *in = static_cast<const std::uint8_t *>(data);
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(in[i]) << 16;
        if (i + 1 < n)
            group |= static_cast<std::uint32_t>(in[i + 1]) << 8;
        if (i + 2 < n)
            group |= in[i + 2];
        text[out++] = kAlphabet[(group >> 18) & 63];
        text[out++] = kAlphabet[(group >> 12) & 63];
        text[out++] = i + 1 < n ? kAlphabet[(group >> 6) & 63] : '=';
        text[out++] = i + 2 < n ? kAlphabet[group & 63] : '=';
    }
    text[out] = 0;
    return out;
}

std::size_t HOST_Base64DecodedLength(const char *text) {
    if (!text)
        return 0;
    std::size_t count = 0, padding = 0;
    for (const char *p = text; *p; ++p) {
        if (IsBase64Space(*p))
            continue;
        if (*p == '=') {
            ++padding;
        } else if (kReverse[static_cast<std::uint8_t>(*p)] >= 0) {
            // Padding in the middle of the text would make the decoder disagree with this size.
            if (padding)
                return 0;
        } else {
            return 0;
        }
        ++count;
    }
    if (count < 4 || count % 4 != 0 || padding > 2)
        return 0;
    return count / 4 * 3 - padding;
}

bool HOST_Base64Decode(const char *text, std::uint8_t *data) {
    if (!text || !data)
        return false;
    const char *p = text;
    std::size_t out = 0;
    for (;;) {
        char group[4];
        int got = 0;
        while (got < 4 && *p) {
            if (!IsBase64Space(*p))
                group[got++] = *p;
            ++p;
        }
        if (got < 4)
            return true;
        int v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = group[i] == '=' ? 0 : kReverse[static_cast<std::uint8_t>(group[i])];
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0)
            return true;
        data[out++] = static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4));
        if (group[2] == '=')
            return true;
        data[out++] = static_cast<std::uint8_t>((v[1] << 4) | (v[2] >> 2));
        if (group[3] == '=')
            return true;
        data[out++] = static_cast<std::uint8_t>((v[2] << 6) | v[3]);
    }
}

std::uint8_t HOST_Crc8(const std::uint8_t *data, std::size_t length, std::uint8_t initial) {
    std::uint8_t crc = initial;
    for (std::size_t i = 0; i < length; ++i)
        crc = kCrcTable[crc ^ data[i]];
    return crc;
}

std::uint8_t HOST_Crc8Build(std::uint8_t *record, std::uint8_t type, std::size_t dataLength) {
    // The length byte must describe the whole record.
    if (dataLength > 252)
        return 0;
    record[2] = static_cast<std::uint8_t>(dataLength + 3);
    record[3] = type;
    const std::uint8_t header[2] = {record[3], record[2]};
    record[1] = HOST_Crc8(header, 2);
    record[0] = HOST_Crc8(record + 4, dataLength);
    return record[2];
}

int HOST_Crc8Check(const std::uint8_t *record) {
    const std::uint8_t header[2] = {record[3], record[2]};
    if (HOST_Crc8(header, 2) != record[1])
        return 2;
    return HOST_Crc8Data(record[2], record + 4) == record[0] ? 0 : 1;
}

std::uint8_t HOST_Crc8Data(std::uint8_t lengthByte, const std::uint8_t *data) {
    if (lengthByte < 4)
        return 0xAA;
    return HOST_Crc8(data, lengthByte - 3u);
}
