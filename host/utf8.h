// UTF-8 encoding of one code point, shared by everything that turns cells or code points into
// text. Code points that UTF-8 cannot carry (surrogates, above U+10FFFF) become '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the encoding into out (4 bytes of room) and returns its length.
inline int HOST_EncodeUtf8(std::uint32_t code, char *out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
        out[0] = '?';
        return 1;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code < 0x110000) {
        out[0] = static_cast<char>(0xF0 | (code >> 18));
        out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }
    out[0] = '?';
    return 1;
}

inline void HOST_AppendUtf8(std::string &out, std::uint32_t code) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(HOST_EncodeUtf8(code, bytes)));
}

// The length of text cut to at most limit bytes without ending inside a UTF-8 sequence.
inline std::size_t HOST_Utf8CutLength(const char *text, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && text[n])
        ++n;
    if (n == limit && text[n])
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    return n;
}
