#include "hostcmd/inflate.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

std::int64_t COM_InflateBuffer(const std::uint8_t *source, std::size_t sourceLength,
                               std::uint8_t *destination, std::size_t destinationSize, int mode) {
    if (source == nullptr || (destination == nullptr && destinationSize != 0))
        return -1;
    z_stream z{};
    // 15 window bits for zlib; +16 makes zlib read the gzip wrapper instead.
    if (inflateInit2(&z, mode == COM_INFLATE_GZIP ? 15 + 16 : 15) != Z_OK)
        return -1;
    std::size_t in = 0;
    std::size_t out = 0;
    int status = Z_OK;
    // zlib counts in 32-bit units: large buffers go through in pieces.
    while (status == Z_OK) {
        const std::size_t inChunk = std::min<std::size_t>(sourceLength - in, UINT_MAX);
        const std::size_t outChunk = std::min<std::size_t>(destinationSize - out, UINT_MAX);
        z.next_in = const_cast<Bytef *>(source + in);
        z.avail_in = static_cast<uInt>(inChunk);
        z.next_out = destination + out;
        z.avail_out = static_cast<uInt>(outChunk);
        status = inflate(&z, Z_NO_FLUSH);
        in += inChunk - z.avail_in;
        out += outChunk - z.avail_out;
        // No progress with input left means the destination is full; none without input, truncation.
        if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == inChunk && z.avail_out == outChunk))
            break;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || out == 0)
        return -1;
    return static_cast<std::int64_t>(out);
}
