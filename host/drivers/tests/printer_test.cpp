#include "host/drivers/printer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/drivertable.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        PRN_Reset();
        dir_ = fs::path(::testing::TempDir()) / ("qvx_prn_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        Send(HDRV_Stop, "");
        PRN_Reset();
        fs::remove_all(dir_);
    }
    Bytes Send(std::uint8_t code, const std::string &payload, int kind = PRN_KIND_RAW) {
        Bytes request(3 + payload.size());
        HOST_PutU16(request.data(), static_cast<std::uint16_t>(payload.size() + 1));
        request[2] = code;
        std::memcpy(request.data() + 3, payload.data(), payload.size());
        Bytes reply(HOST_DRIVER_BLOCK_BYTES);
        PRN_Driver(request.data(), reply.data(), &state_, kind);
        return Bytes(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
    }
    static std::string Line(const std::string &text) { return text + std::string(1, '\0'); }
    static std::string Read(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path dir_;
    HostWord state_ = 0;
};

const Bytes kFailed{0xFF, 0xFF};

TEST_F(PrinterTest, PrintsToTheConfiguredFileAndRunsTheSpoolCommand) {
    fs::path out = dir_ / "print.ps";
    fs::path spooled = dir_ / "spooled.ps";
    EXPECT_TRUE(Send(HDRV_ConfigLine, Line("DEV=" + out.string())).empty());
    EXPECT_TRUE(
        Send(HDRV_ConfigLine, Line("SPOOL=cp '" + out.string() + "' '" + spooled.string() + "'")).empty());
    EXPECT_TRUE(Send(HDRV_ConfigLine, Line("EOL=LF")).empty());
    EXPECT_STREQ(PRN_EndOfLine(&state_), "\n");
    EXPECT_TRUE(Send(PRN_REQ_OPEN, "").empty());
    EXPECT_TRUE(Send(PRN_REQ_WRITE, "%!PS\n").empty());
    EXPECT_TRUE(Send(PRN_REQ_WRITE, std::string("show\0page\n", 10)).empty());
    EXPECT_TRUE(Send(PRN_REQ_CLOSE, "").empty());
    EXPECT_EQ(Read(out), std::string("%!PS\nshow\0page\n", 15));
    EXPECT_EQ(Read(spooled), Read(out));
}

TEST_F(PrinterTest, RefusedRequests) {
    EXPECT_EQ(Send(PRN_REQ_WRITE, "x"), kFailed); // before any configuration
    EXPECT_EQ(Send(PRN_REQ_OPEN, ""), kFailed);
    EXPECT_TRUE(Send(HDRV_ConfigLine, Line("DEV=" + (dir_ / "p.txt").string())).empty());
    EXPECT_EQ(Send(PRN_REQ_WRITE, "x"), kFailed); // before opening
    EXPECT_EQ(Send(PRN_REQ_CLOSE, ""), kFailed);
    for (const char *line : {"EOL=CRCR", "BOGUS=1", "DEV"}) {
        Bytes reply = Send(HDRV_ConfigLine, Line(line));
        ASSERT_EQ(reply.size(), 32u) << line;
        EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 2), "syntax error");
    }
    EXPECT_TRUE(Send(HDRV_ConfigLine, Line("DEV=" + (dir_ / "no" / "such" / "dir").string())).empty());
    EXPECT_EQ(Send(PRN_REQ_OPEN, ""), kFailed);
}

TEST_F(PrinterTest, InformationRecordNamesTheKind) {
    struct Case {
        int kind;
        const char *name;
    } cases[] = {
        {PRN_KIND_RAW, "RAW"}, {PRN_KIND_LJ, "LJ"}, {PRN_KIND_PCL, "LJ"}, {PRN_KIND_PS, "PostScript"}};
    for (const Case &c : cases) {
        Bytes reply = Send(HDRV_Describe, "", c.kind);
        ASSERT_EQ(reply.size(), 65u);
        EXPECT_EQ(reply[0], '0');
        EXPECT_EQ(reply[1], 0x12);
        EXPECT_EQ(reply[2], 0x10);
        EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 3), c.name);
    }
}

} // namespace
