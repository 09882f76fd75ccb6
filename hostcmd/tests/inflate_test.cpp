#include "hostcmd/inflate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "testing/fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Text with enough repetition to compress, and enough variety to catch a wrong byte.
Bytes Sample() {
    Bytes data;
    for (int i = 0; i < 70000; ++i)
        data.push_back(static_cast<std::uint8_t>((i * 7) % 251 ^ (i >> 9)));
    return data;
}

Bytes ZlibStream(const Bytes &data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
    out.resize(size);
    return out;
}

std::int64_t Inflate(const Bytes &in, Bytes &out, int mode = COM_INFLATE_ZLIB) {
    return COM_InflateBuffer(in.data(), in.size(), out.data(), out.size(), mode);
}

class InflateTest : public QvxTest {};

TEST_F(InflateTest, ZlibStreamComesBackWhole) {
    const Bytes data = Sample();
    Bytes out(data.size());
    ASSERT_EQ(Inflate(ZlibStream(data), out), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(out, data);
}

// Damaged or oversized input fails and never writes past the destination.
TEST_F(InflateTest, DamagedStreamsFailInsideTheirBuffer) {
    const Bytes data = Sample();
    const Bytes good = ZlibStream(data);
    Bytes flipped = good;
    flipped[good.size() / 2] ^= 0x55;
    Bytes badChecksum = good;
    badChecksum.back() ^= 1;
    const struct {
        const char *name;
        Bytes input;
        std::size_t room;
    } cases[] = {
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), data.size()},
        {"corrupted", flipped, data.size()},
        {"wrong checksum", badChecksum, data.size()},
        {"destination too small", good, data.size() - 1},
        {"empty input", Bytes{}, data.size()},
        {"gzip given as zlib", Bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}, data.size()},
    };
    for (const auto &c : cases) {
        // A guard band behind the room the callee is given.
        Bytes out(c.room + 64, 0xEE);
        EXPECT_LT(COM_InflateBuffer(c.input.data(), c.input.size(), out.data(), c.room), 1) << c.name;
        for (std::size_t i = c.room; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << c.name << " wrote past the buffer at " << i;
    }
}

// gzip files as the gzip tool writes them.
TEST_F(InflateTest, GzipToolOutputInflates) {
    const Bytes data = Sample();
    const std::string plain = (TempDir() / "plain.bin").string();
    std::ofstream(plain, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    if (std::system(("gzip -9 -k -f '" + plain + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the gzip tool is not available";
    std::ifstream packed(plain + ".gz", std::ios::binary);
    const Bytes gz((std::istreambuf_iterator<char>(packed)), std::istreambuf_iterator<char>());
    Bytes out(data.size());
    ASSERT_EQ(Inflate(gz, out, COM_INFLATE_GZIP), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(out, data);
    EXPECT_LT(Inflate(gz, out, COM_INFLATE_ZLIB), 1);
}

} // namespace
