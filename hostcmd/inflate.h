// Decompression of zlib and gzip streams for the loaders (compressed sections, packed files).
#pragma once

#include <cstddef>
#include <cstdint>

enum ComInflateMode : int {
    COM_INFLATE_ZLIB = 0, // a zlib stream (RFC 1950), as in compressed ELF sections
    COM_INFLATE_GZIP = 1, // a gzip member (RFC 1952)
};

// Inflates the whole stream into destination, which holds destinationSize bytes: the number of
// bytes produced, or below 1 when the stream is damaged, truncated, or would not fit. Nothing is
// ever written past destinationSize.
std::int64_t COM_InflateBuffer(const std::uint8_t *source, std::size_t sourceLength,
                               std::uint8_t *destination, std::size_t destinationSize,
                               int mode = COM_INFLATE_ZLIB);
