#include "filefixture.h"

#include <cstring>

namespace {

constexpr std::uint32_t kReadText = FILE_OPEN_READ | FILE_OPEN_TEXT;
constexpr std::uint32_t kWriteText = 0x96200000;

class TextFiles : public FileFixture {
protected:
    void CrLfHost() { FILE_SetHostProperties({'/', false, 1, 26}); }
    std::vector<std::pair<std::int64_t, std::string>> Lines(FileObject *f, std::size_t n, bool crlf = false) {
        std::vector<std::pair<std::int64_t, std::string>> lines;
        std::vector<char> buf(n + 8, '#');
        for (int i = 0; i < 20; ++i) {
            std::fill(buf.begin(), buf.end(), '#');
            const std::int64_t r =
                crlf ? FILE_ReadLineCrLf(f, buf.data(), n) : FILE_ReadLine(f, buf.data(), n);
            lines.emplace_back(r, std::string(buf.data(), strnlen(buf.data(), n)));
            if (r <= 0)
                break;
        }
        return lines;
    }
};

using LineList = std::vector<std::pair<std::int64_t, std::string>>;

TEST_F(TextFiles, LinesOnACrLfHost) {
    CrLfHost();
    Put("crlf.txt", "abc\r\nx\ny");
    FileObject *f = FILE_OpenText("crlf.txt", kReadText, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Lines(f, 64), (LineList{{4, "abc"}, {2, "x"}, {1, "y"}, {0, ""}}));
    FILE_Close(f);
    f = FILE_OpenText("crlf.txt", kReadText, 0);
    EXPECT_EQ(Lines(f, 64, true), (LineList{{4, "abc"}, {2, "x"}, {1, "y"}, {0, ""}}));
    FILE_Close(f);
}

TEST_F(TextFiles, CarriageReturnStaysOnALineFeedHost) {
    Put("crlf.txt", "abc\r\nz\r");
    FileObject *f = FILE_OpenText("crlf.txt", kReadText, 0);
    EXPECT_EQ(Lines(f, 64), (LineList{{5, "abc\r"}, {2, "z\r"}, {0, ""}}));
    FILE_Close(f);
    f = FILE_OpenText("crlf.txt", kReadText, 0);
    EXPECT_EQ(Lines(f, 64, true), (LineList{{4, "abc"}, {2, "z"}, {0, ""}}));
    FILE_Close(f);
}

TEST_F(TextFiles, ShortBufferSplitsTheLine) {
    Put("long.txt", "abcdef\n");
    FileObject *f = FILE_OpenText("long.txt", kReadText, 0);
    const LineList lines = Lines(f, 3);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, 3);
    EXPECT_EQ(lines[1].first, 3);
    EXPECT_EQ(lines[2].first, 1);
    FILE_Close(f);
}

TEST_F(TextFiles, LineCrossingABlockBoundary) {
    CrLfHost();
    std::string first(FILE_BLOCK_SIZE - 1, 'a');
    Put("edge.txt", first + "\r\nnext\r\n");
    FileObject *f = FILE_OpenText("edge.txt", kReadText, 0);
    std::vector<char> buf(FILE_BLOCK_SIZE * 2);
    EXPECT_EQ(FILE_ReadLine(f, buf.data(), buf.size()), static_cast<std::int64_t>(first.size() + 1));
    EXPECT_EQ(std::string(buf.data()), first);
    EXPECT_EQ(FILE_ReadLine(f, buf.data(), buf.size()), 5);
    EXPECT_STREQ(buf.data(), "next");
    FILE_Close(f);
}

TEST_F(TextFiles, DetectionSwitchesToTheCodePage) {
    Put("latin.txt", "plain\nsch\xE4n\ncaf\xC3\xA9\n");
    FileObject *f = FILE_OpenText("latin.txt", kReadText, FILE_ENC_DETECT);
    EXPECT_EQ(FILE_GetEncoding(f), FILE_ENC_UNDECIDED);
    char buf[64];
    EXPECT_EQ(FILE_ReadLine(f, buf, sizeof buf), 6);
    EXPECT_EQ(FILE_GetEncoding(f), FILE_ENC_UNDECIDED);
    EXPECT_EQ(FILE_ReadLine(f, buf, sizeof buf), 7);
    EXPECT_EQ(FILE_GetEncoding(f), FILE_ENC_HOST);
    EXPECT_STREQ(buf, "sch\xC3\xA4n");
    EXPECT_EQ(FILE_GetTextDelta(f), 1);
    FILE_Close(f);

    struct Case {
        const char *text;
        int mode;
    } cases[] = {
        {"ascii", 2}, {"\xC3\xA9", 3},     {"\xE4x", 5},
        {"\xC3", 5},  {"\xED\xA0\x80", 5}, {"\xF0\x9F\x98\x80", 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FILE_DetectEncoding(c.text, std::strlen(c.text)), c.mode) << c.text;
}

TEST_F(TextFiles, ByteOrderMarkAtOpen) {
    Put("bom.txt", "\xEF\xBB\xBFhi\n");
    Put("nobom.txt", "hi\n");
    Put("empty.txt", "");
    struct Case {
        const char *name;
        int mode, result;
        std::int64_t position;
    } cases[] = {
        {"bom.txt", 2, 4, 3},
        {"nobom.txt", 2, 2, 0},
        {"bom.txt", 3, 4, 3},
        {"nobom.txt", 3, 3, 0},
        {"nobom.txt", 4, 3, 0},
        {"empty.txt", 4, 4, 0},
        {"bom.txt", 5, 5, 0},
        {"bom.txt", 9, 0, 0},
        {"bom.txt", FILE_ENC_DETECT, 4, 3},
        {"nobom.txt", FILE_ENC_DETECT, 2, 0},
    };
    for (const Case &c : cases) {
        FileObject *f = FILE_OpenText(c.name, kReadText, c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(FILE_GetEncoding(f), c.result) << c.name << " " << c.mode;
        EXPECT_EQ(FILE_Tell64(f), c.position) << c.name << " " << c.mode;
        if (c.result == 4 && c.position == 3) {
            char buf[16];
            EXPECT_EQ(FILE_ReadLine(f, buf, sizeof buf), 3);
            EXPECT_STREQ(buf, "hi");
            EXPECT_EQ(FILE_Seek(f, 0), 3);
            EXPECT_EQ(FILE_Seek64(f, 0), 0);
        }
        FILE_Close(f);
    }
}

TEST_F(TextFiles, WritingInEachEncodingByteForByte) {
    struct Case {
        int mode;
        bool crlf;
        const char *expected;
    } cases[] = {
        {3, false, "caf\xC3\xA9\n\xE2\x82\xAC 1\n"},
        {4, false,
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\n\xE2\x82\xAC 1\n"},
        {5, false, "caf\xE9\n? 1\n"},
        {5, true, "caf\xE9\r\n? 1\r\n"},
    };
    int i = 0;
    for (const Case &c : cases) {
        FILE_SetHostProperties({'/', false, c.crlf ? 1 : 0, 26});
        const std::string name = "w" + std::to_string(i++) + ".txt";
        FileObject *f = FILE_OpenText(name.c_str(), kWriteText, c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(FILE_WriteString(f, "caf\xC3\xA9"), 5);
        EXPECT_GE(FILE_PrintLine(f, "%s %d", "\xE2\x82\xAC", 1), 0);
        FILE_Close(f);
        EXPECT_EQ(Get(name), c.expected) << c.mode;
    }
}

TEST_F(TextFiles, SeekByLines) {
    Put("lines.txt", "one\ntwo\nthree\nfour");
    FileObject *f = FILE_OpenText("lines.txt", kReadText | FILE_MASK_ALL_BUT_EOF, 0);
    ASSERT_NE(f, nullptr);
    FILE_Seek64(f, 4); // start of "two"
    EXPECT_EQ(FILE_SeekLines(f, -1, nullptr), 0);
    FILE_Seek64(f, 4);
    int moved = 99;
    EXPECT_EQ(FILE_SeekLines(f, -5, &moved), 0);
    EXPECT_EQ(moved, -1);
    EXPECT_EQ(FILE_SeekLines(f, 2, &moved), 8);
    EXPECT_EQ(moved, 2);
    FILE_Seek64(f, 14); // start of "four"
    EXPECT_EQ(FILE_SeekLines(f, -2, &moved), 4);
    EXPECT_EQ(FILE_SeekLines(f, 0, &moved), 4);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(FILE_SeekLines(f, 9, &moved), 18);
    EXPECT_EQ(moved, 3);
    FILE_Seek64(f, 0);
    EXPECT_EQ(FILE_SeekLines(f, -3, &moved), 0);
    EXPECT_EQ(FILE_SeekLines(f, 9, nullptr), -1);
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERREOF");
    FILE_Close(f);
}

TEST_F(TextFiles, Utf16IsReadUnconvertedByteForByte) {
    // Only UTF-8 and the 8-bit code page are text encodings here: UTF-16 passes through as bytes.
    const std::string withMark("\xFF\xFEh\0i\0\n\0", 8), withoutMark("h\0i\0\n\0", 6);
    for (const std::string &bytes : {withMark, withoutMark}) {
        Put("u16.txt", bytes);
        FileObject *f = FILE_OpenText("u16.txt", kReadText, 0);
        ASSERT_NE(f, nullptr);
        char buf[16];
        const std::int64_t n = FILE_ReadLine(f, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), bytes.substr(0, bytes.size() - 2) + '\0');
        FILE_Close(f);
    }
}

TEST_F(TextFiles, DecodeTextForRawReaders) {
    char buf[16] = "\xE9t\xE9";
    int mode = 2;
    EXPECT_EQ(FILE_DecodeText(buf, 3, sizeof buf, &mode), 5u);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(std::string(buf, 5), "\xC3\xA9t\xC3\xA9");
}

} // namespace
