#include "host/drivers/codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/os/child.h"

namespace fs = std::filesystem;

namespace {

// Runs a coreutils tool on a file and returns its standard output.
std::string RunTool(const std::vector<std::string> &argv, const fs::path &output) {
    int pid = OS_ChildStart(argv, output.c_str(), false, nullptr);
    if (pid < 0)
        return "";
    int exitCode = -1;
    if (OS_ChildWait(pid, 10000, &exitCode) != 1 || exitCode != 0)
        return "";
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Hex(const std::uint8_t *data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

TEST(Codecs, Md5AndBase64AgreeWithCoreutilsOnRandomInputs) {
    if (OS_FindProgram("md5sum").empty() || OS_FindProgram("base64").empty())
        GTEST_SKIP() << "md5sum or base64 is not installed";
    fs::path dir = fs::path(::testing::TempDir()) / ("qvx_codecs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 random(12345);
    // Lengths around the block and padding boundaries of both algorithms.
    for (std::size_t length : {0u, 1u, 2u, 3u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 4099u}) {
        std::vector<std::uint8_t> data(length);
        for (auto &b : data)
            b = static_cast<std::uint8_t>(random());
        fs::path input = dir / "input.bin";
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(length));
        std::uint8_t digest[16];
        HOST_Md5Digest(digest, data.data(), static_cast<std::uint32_t>(length));
        std::string md5 = RunTool({"md5sum", input.string()}, dir / "md5.out");
        EXPECT_EQ(Hex(digest, 16), md5.substr(0, 32)) << length;
        EXPECT_TRUE(HOST_Md5Verify(digest, data.data(), static_cast<std::uint32_t>(length)));
        digest[15] ^= 1;
        EXPECT_FALSE(HOST_Md5Verify(digest, data.data(), static_cast<std::uint32_t>(length)));

        std::vector<char> text(HOST_Base64EncodedLength(length) + 1);
        std::size_t n = HOST_Base64Encode(data.data(), length, text.data());
        EXPECT_EQ(n, HOST_Base64EncodedLength(length));
        std::string tool = RunTool({"base64", "-w", "0", input.string()}, dir / "b64.out");
        EXPECT_EQ(std::string(text.data(), n), tool) << length;

        // The tool's wrapped output decodes back to the data.
        std::string wrapped = RunTool({"base64", input.string()}, dir / "b64w.out");
        if (length == 0)
            continue;
        ASSERT_EQ(HOST_Base64DecodedLength(wrapped.c_str()), length);
        std::vector<std::uint8_t> back(length);
        EXPECT_TRUE(HOST_Base64Decode(wrapped.c_str(), back.data()));
        EXPECT_EQ(back, data);
    }
    fs::remove_all(dir);
}

TEST(Codecs, Base64Sizes) {
    struct Case {
        const char *text;
        std::size_t size;
    } cases[] = {
        {"QQ==", 1}, {"QUI=", 2},     {"QUJD", 3},     {"QUJ", 0},  {"QU JD", 3}, {"\tQUJD\r\n", 3},
        {"QU*D", 0}, {"QUJDQQ==", 4}, {"QQ==QUJD", 0}, {"Q===", 0}, {"QQ= =", 1}, {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_Base64DecodedLength(c.text), c.size) << c.text;
    char text[8];
    EXPECT_EQ(HOST_Base64Encode("A", 1, text), 4u);
    EXPECT_STREQ(text, "QQ==");
    EXPECT_EQ(HOST_Base64Encode("AB", 2, text), 4u);
    EXPECT_STREQ(text, "QUI=");
    EXPECT_EQ(HOST_Base64Encode("", 0, text), 0u);
    EXPECT_FALSE(HOST_Base64Decode(nullptr, reinterpret_cast<std::uint8_t *>(text)));
}

TEST(Codecs, Crc8Records) {
    std::uint8_t record[260] = {};
    // An empty record: length 3, the data CRC is the initial value.
    EXPECT_EQ(HOST_Crc8Build(record, 5, 0), 3);
    EXPECT_EQ(record[0], 0xAA);
    EXPECT_EQ(record[3], 5);
    EXPECT_EQ(HOST_Crc8Check(record), 0);

    const char data[] = "tag data";
    std::memcpy(record + 4, data, 8);
    EXPECT_EQ(HOST_Crc8Build(record, 0x21, 8), 11);
    EXPECT_EQ(HOST_Crc8Check(record), 0);
    EXPECT_EQ(HOST_Crc8Data(record[2], record + 4), record[0]);
    record[6] ^= 0x10;
    EXPECT_EQ(HOST_Crc8Check(record), 1);
    record[3] ^= 1;
    EXPECT_EQ(HOST_Crc8Check(record), 2);
    EXPECT_EQ(HOST_Crc8Data(2, record + 4), 0xAA);
    // A record whose data would not fit its length byte is refused.
    EXPECT_EQ(HOST_Crc8Build(record, 1, 253), 0);
    // The table's first entries; a single byte from the initial value.
    const std::uint8_t one = 0;
    EXPECT_EQ(HOST_Crc8(&one, 1, 0x01), 0x2F);
}

} // namespace
