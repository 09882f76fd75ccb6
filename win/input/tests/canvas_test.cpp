// The bitmap canvas: drawing checked pixel by pixel on small buffers, the wire encoding of changed
// graphic cells, chart scroll bars and the horizontal scales of trace charts.
#include "win/input/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd/num/zoomscale.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A graphic window record of its own: data area columns x lines cells of cw x ch pixels (one
// pixel row per line for strip cells), with fixedLines header lines of text cells.
struct Canvas {
    WinRecord w;
    Canvas(int columns, int lines, int cw, int ch, bool strip = false, int fixedLines = 0) {
        w.creationFlags = strip ? 0x40 : 0x20;
        w.cellWidth = cw;
        w.cellHeight = ch;
        w.dataColumns = columns;
        w.dataLines = lines;
        w.dataWidth = columns * cw;
        w.dataHeight = lines * ch;
        w.graphicBufferWidth = columns * cw;
        w.graphicBufferHeight = strip ? lines : lines * ch;
        w.graphicLength = w.graphicBufferWidth * w.graphicBufferHeight;
        w.graphicStore.assign(2 * static_cast<std::size_t>(w.graphicLength), 0);
        w.graphic = w.graphicStore.data();
        w.graphicSent = w.graphicStore.data() + w.graphicLength;
        w.fixedLines = fixedLines;
        w.topTitleLines = fixedLines;
        w.width = columns;
        w.height = lines + fixedLines;
        w.shownFixedLines = fixedLines;
        WIN_SetupCellBuffers(w, columns, lines + fixedLines);
    }
    std::uint32_t &At(int x, int y) { return w.graphic[y * w.graphicBufferWidth + x]; }
    // The pixels as rows of characters: '.' for 0, '#' for the value given, '?' for others.
    std::vector<std::string> Rows(std::uint32_t value) {
        std::vector<std::string> rows;
        for (int y = 0; y < w.graphicBufferHeight; ++y) {
            std::string row;
            for (int x = 0; x < w.graphicBufferWidth; ++x)
                row += At(x, y) == 0 ? '.' : At(x, y) == value ? '#' : '?';
            rows.push_back(row);
        }
        return rows;
    }
};

std::vector<std::string> Picture(std::initializer_list<const char *> rows) {
    return std::vector<std::string>(rows.begin(), rows.end());
}

TEST(CanvasLines, ClippedLinesDrawExactlyTheirVisiblePixels) {
    const struct {
        int x0, y0, x1, y1;
        int result;
        std::vector<std::string> picture;
    } cases[] = {
        // Starting left of the area: drawn from the left border on.
        {-5, 2, 3, 2, 0, Picture({"......", "......", "####..", "......", "......"})},
        // Bottom to top is the same vertical line as top to bottom.
        {4, 4, 4, 1, 0, Picture({"......", "....#.", "....#.", "....#.", "....#."})},
        {0, 0, 3, 3, 0, Picture({"#.....", ".#....", "..#...", "...#..", "......"})},
        // Steep: one pixel per row, the column moving at the error term's steps.
        {0, 0, 2, 4, 0, Picture({"#.....", "#.....", ".#....", ".#....", "..#..."})},
        // Crossing the right border: cut at the last column.
        {3, 0, 13, 10, 0, Picture({"...#..", "....#.", ".....#", "......", "......"})},
        // Crossing the bottom border.
        {0, 2, 10, 12, 0, Picture({"......", "......", "#.....", ".#....", "..#..."})},
        // Entirely left of, or below, the area: nothing, and the code that hid it.
        {-9, 1, -2, 3, 4, Picture({"......", "......", "......", "......", "......"})},
        {1, 7, 4, 9, 8, Picture({"......", "......", "......", "......", "......"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) + "," +
                     std::to_string(c.y1));
        Canvas canvas(6, 5, 1, 1);
        EXPECT_EQ(WIN_CanvasDrawLine(&canvas.w, c.x0, c.y0, c.x1, c.y1, 9, false), c.result);
        EXPECT_EQ(canvas.Rows(9), c.picture);
    }
}

TEST(CanvasLines, TheSpecifiedHorizontalCaseInATenByTenArea) {
    Canvas canvas(10, 10, 1, 1);
    WIN_CanvasDrawLine(&canvas.w, -5, 5, 5, 5, 3, false);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(canvas.At(x, y), (y == 5 && x <= 5) ? 3u : 0u) << x << "," << y;
}

TEST(CanvasLines, LinesOrTheirValueIntoThePixels) {
    Canvas canvas(4, 4, 1, 1);
    canvas.At(1, 1) = 0x100;
    WIN_CanvasDrawLine(&canvas.w, 0, 0, 3, 3, 1, false);
    EXPECT_EQ(canvas.At(1, 1), 0x101u);
    EXPECT_EQ(canvas.At(3, 3), 1u);
}

TEST(CanvasFill, RectanglesAreClippedAndTheirLastColumnIsStoredNotOred) {
    Canvas canvas(5, 3, 1, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            canvas.At(x, y) = 0x100;
    WIN_CanvasFillRect(&canvas.w, -2, 1, 40, 7, 1, true);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(canvas.At(x, 0), 0x100u);
        EXPECT_EQ(canvas.At(x, 1), x < 4 ? 0x101u : 1u) << x;
        EXPECT_EQ(canvas.At(x, 2), x < 4 ? 0x101u : 1u) << x;
    }
    const std::vector<std::uint32_t> before(canvas.w.graphic, canvas.w.graphic + 15);
    WIN_CanvasFillRect(&canvas.w, 3, 0, 2, 2, 7, false);
    EXPECT_EQ(std::vector<std::uint32_t>(canvas.w.graphic, canvas.w.graphic + 15), before);
}

TEST(CanvasFill, RowsColumnsBitRowsAndHighlights) {
    Canvas canvas(4, 2, 2, 2);                     // 8 x 4 pixels
    WIN_CanvasHLine(&canvas.w, 0, 5, 2, 7, false); // x0 >= x1: the one pixel at x0
    EXPECT_EQ(canvas.Rows(7), Picture({".....#..", "........", "........", "........"}));
    WIN_CanvasSetRow(&canvas.w, 2, 0x10, true);
    WIN_CanvasSetColumn(&canvas.w, 1, 0x10, true);
    EXPECT_EQ(canvas.Rows(0x10), Picture({".#...?..", ".#......", "########", ".#......"}));
    WIN_CanvasSetRow(&canvas.w, 2, 0x10, false);
    EXPECT_EQ(canvas.At(4, 2), 0u);
    EXPECT_EQ(canvas.At(1, 2), 0u);

    Canvas bits(4, 2, 2, 2);
    bits.At(0, 0) = bits.At(7, 2) = 5;
    const std::uint8_t pattern[1] = {0x0A}; // columns 1 and 3
    const std::uint8_t rows[1] = {0x02};    // row 1 only
    WIN_CanvasDrawBitRows(&bits.w, 0, 0, 7, 2, pattern, rows);
    EXPECT_EQ(bits.Rows(64), Picture({"........", ".#.#....", "........", "........"}));

    WIN_CanvasHighlightRect(&bits.w, 2, 1, 20, 1);
    EXPECT_EQ(bits.At(3, 1), 64u | 0x80u);
    EXPECT_EQ(bits.At(7, 1), 0x80u);
    EXPECT_EQ(bits.At(1, 1), 64u);
    WIN_CanvasClearHighlight(&bits.w);
    EXPECT_EQ(bits.Rows(64), Picture({"........", ".#.#....", "........", "........"}));

    // Strip cells have no pixel rows inside a line to set.
    Canvas strip(4, 2, 2, 8, true);
    WIN_CanvasSetRow(&strip.w, 0, 1, true);
    EXPECT_EQ(strip.At(0, 0), 0u);
}

TEST(CanvasMoves, OverlappingMovesKeepTheirPixels) {
    Canvas canvas(4, 3, 2, 1); // 8 x 3, cells 2 pixels wide
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            canvas.At(x, y) = static_cast<std::uint32_t>(10 * y + x);
    WIN_CanvasMoveColumns(&canvas.w, 1, 0, 3);
    EXPECT_EQ(std::vector<std::uint32_t>(canvas.w.graphic, canvas.w.graphic + 8),
              (std::vector<std::uint32_t>{0, 1, 0, 1, 2, 3, 4, 5}));
    WIN_CanvasMoveLines(&canvas.w, 0, 1, 2);
    EXPECT_EQ(canvas.At(5, 0), 13u);
    EXPECT_EQ(canvas.At(5, 1), 23u);
    EXPECT_EQ(canvas.At(5, 2), 23u);
    // A move reaching beyond the buffer is cut at its end.
    WIN_CanvasMoveLines(&canvas.w, 2, 0, 5);
    EXPECT_EQ(canvas.At(5, 2), 13u);
    EXPECT_EQ(canvas.At(5, 1), 23u);

    std::uint32_t a[6] = {1, 2, 9, 3, 4, 9}, b[6] = {1, 2, 0, 3, 4, 0};
    EXPECT_FALSE(WIN_CanvasRegionDiffers(a, b, 2, 2, 3));
    b[4] = 7;
    EXPECT_TRUE(WIN_CanvasRegionDiffers(a, b, 2, 2, 3));
    WIN_CanvasCopyRegion(b, a, 2, 2, 3);
    EXPECT_EQ(b[4], 4u);
    EXPECT_EQ(b[2], 0u);
}

// ---- Encoding ----

struct Stream {
    Bytes out;
    std::size_t room = 1 << 20;
    int flushes = 0;
    int column = 0, line = -10;
    std::int64_t attribute = -1;
};
Stream g_stream;

WinCanvasStream TestStream() {
    WinCanvasStream s{};
    s.write = [](const std::uint8_t *b, std::size_t n) {
        g_stream.out.insert(g_stream.out.end(), b, b + n);
        g_stream.room -= std::min(g_stream.room, n);
    };
    s.room = [] { return g_stream.room; };
    s.flush = [] {
        ++g_stream.flushes;
        g_stream.out.push_back(0xEE); // marks the block change
        g_stream.room = 1 << 20;
        g_stream.line = -10;
    };
    s.setAttribute = [](std::int64_t a) {
        g_stream.out.push_back(0xA7);
        g_stream.out.push_back(static_cast<std::uint8_t>(a >> 8));
        g_stream.attribute = a;
    };
    s.cursorColumn = &g_stream.column;
    s.cursorLine = &g_stream.line;
    s.attribute = &g_stream.attribute;
    return s;
}

class CanvasEncoding : public ::testing::Test {
protected:
    void SetUp() override {
        g_stream = Stream{};
        stream_ = TestStream();
        WIN_SetCanvasStream(&stream_);
    }
    void TearDown() override { WIN_ResetCanvas(); }
    WinCanvasStream stream_;
};

TEST_F(CanvasEncoding, StripCellsEncodeAsPacketsOfLiteralsAndRepeats) {
    const struct {
        std::vector<std::uint32_t> pixels;
        Bytes cell;
    } cases[] = {
        {{5, 5, 5, 5, 5, 5, 5, 5}, {0x41, 0x05, 0x87}},
        {{1, 2, 2, 3}, {0x44, 0x01, 0x02, 0x02, 0x03}},
        {{0x12345}, {0x41, 0xC5, 0xC6, 0x04}},
        {{1, 1, 1, 2}, {0x41, 0x01, 0x82, 0x41, 0x02}},
        {{0xFFFFFFFF, 0}, {0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell.size());
        g_stream = Stream{};
        const int width = static_cast<int>(c.pixels.size());
        Canvas canvas(1, 1, width, 1, true);
        std::copy(c.pixels.begin(), c.pixels.end(), canvas.w.graphic);
        WIN_CanvasEncodeStripCells(&canvas.w, 0, 0, 0, 0xF000);
        Bytes expected{0xA7, 0xF0, 0x02, 0x00, 0x00};
        expected.insert(expected.end(), c.cell.begin(), c.cell.end());
        EXPECT_EQ(g_stream.out, expected);
    }
}

TEST_F(CanvasEncoding, OnlyChangedCellsAreSentAndEqualNeighboursBecomeOneRun) {
    Canvas canvas(6, 2, 2, 1, true);
    // Line 1: cells 1, 2, 3 equal and changed, cell 5 different and changed.
    for (int x = 2; x < 8; ++x)
        canvas.At(x, 1) = 4;
    canvas.At(10, 1) = 1;
    canvas.At(11, 1) = 2;
    WIN_CanvasEncodeStripCells(&canvas.w, 0, 5, 1, 0xF000);
    const Bytes first{0xA7, 0xF0, 0x02, 1, 1, 0x03, 0x02, 0x42, 4, 4, 0x02, 5, 1, 0x42, 1, 2};
    EXPECT_EQ(g_stream.out, first);
    EXPECT_EQ(g_stream.column, 6);
    // Everything was copied into the sent copy: nothing changed, nothing is sent.
    g_stream.out.clear();
    WIN_CanvasEncodeStripCells(&canvas.w, 0, 5, 1, 0xF000);
    EXPECT_TRUE(g_stream.out.empty());
    // The send form writes every cell.
    WIN_CanvasSendStripCells(&canvas.w, 4, 5, 1, 0xF000);
    EXPECT_EQ(g_stream.out, (Bytes{0x02, 4, 1, 0x42, 0, 0, 0x42, 1, 2}));
}

TEST_F(CanvasEncoding, ALowBlockIsFlushedBeforeTheCellAndTheAttributeIsSetAgain) {
    Canvas canvas(2, 1, 2, 1, true);
    canvas.At(0, 0) = 1;
    canvas.At(3, 0) = 1;
    g_stream.room = 5 * 2 + 100 + 3; // enough for the first cell only
    WIN_CanvasEncodeStripCells(&canvas.w, 0, 1, 0, 0xF000);
    EXPECT_EQ(g_stream.flushes, 1);
    EXPECT_EQ(g_stream.out,
              (Bytes{0xA7, 0xF0, 0x02, 0, 0, 0x42, 1, 0, 0xEE, 0xA7, 0xF0, 0x02, 1, 0, 0x42, 0, 1}));
}

TEST_F(CanvasEncoding, FullCellsSplitLongPacketsAndRuns) {
    // One cell of 8 x 8 distinct values: 63 literals, then a packet of one.
    Canvas distinct(1, 1, 8, 8);
    for (int i = 0; i < 64; ++i)
        distinct.w.graphic[i] = static_cast<std::uint32_t>(i + 1);
    WIN_CanvasEncodeFullCells(&distinct.w, 0, 0, 0, 0xF000);
    ASSERT_EQ(g_stream.out.size(), 5u + 1 + 63 + 1 + 1);
    EXPECT_EQ(g_stream.out[5], 0x7F);
    EXPECT_EQ(g_stream.out[5 + 64], 0x41);
    EXPECT_EQ(g_stream.out[5 + 65], 64);

    // 130 equal values: a run closes at 127 followers and the rest start a new packet.
    g_stream = Stream{};
    Canvas equal(1, 1, 10, 13);
    std::fill(equal.w.graphic, equal.w.graphic + 130, 3u);
    WIN_CanvasEncodeFullCells(&equal.w, 0, 0, 0, 0xF000);
    EXPECT_EQ(g_stream.out, (Bytes{0xA7, 0xF0, 0x02, 0, 0, 0x41, 3, 0xFF, 0x42, 3, 3}));

    // A full cell's values are read row by row through the stride.
    g_stream = Stream{};
    Canvas cells(2, 1, 2, 2);
    const std::uint32_t pixels[8] = {0, 0, 1, 2, 0, 0, 3, 4};
    std::copy(pixels, pixels + 8, cells.w.graphic);
    WIN_CanvasEncodeFullCells(&cells.w, 0, 1, 0, 0xF000);
    EXPECT_EQ(g_stream.out, (Bytes{0xA7, 0xF0, 0x02, 1, 0, 0x44, 1, 2, 3, 4}));
}

// ---- Scroll bars and scales ----

class CanvasScales : public ::testing::Test {
protected:
    void TearDown() override { WIN_SetCurrentWindow(nullptr); }
};

TEST_F(CanvasScales, ChartScrollBarsAreSetInMillionths) {
    Canvas canvas(10, 4, 8, 2);
    // The bar keeps 1,000,000 in 15 bits: shifted right by 5.
    WIN_CanvasSetHScrollBar(&canvas.w, 0, 1000, false, false, 250, 1);
    EXPECT_EQ(canvas.w.scrollBar[0][3], 5);
    EXPECT_EQ(canvas.w.scrollBar[0][0], 1000000 >> 5);
    EXPECT_EQ(canvas.w.scrollBar[0][1], 250000 >> 5);
    EXPECT_EQ(canvas.w.scrollBar[0][2], 80000 >> 5);
    // Signed values are shown from their lowest value.
    WIN_CanvasSetHScrollBar(&canvas.w, 8, 1000, true, false, 22, 1);
    EXPECT_EQ(canvas.w.scrollBar[0][1], 150000 >> 5);
    // The value axis grows upwards.
    WIN_CanvasSetVScrollBar(&canvas.w, 0, 100, false, false, 10, 1);
    EXPECT_EQ(canvas.w.scrollBar[1][1], 820000 >> 5);
    EXPECT_EQ(canvas.w.scrollBar[1][2], 80000 >> 5);
    // A total of 0 or the skip flag leave the bar alone.
    WIN_CanvasSetHScrollBar(&canvas.w, 0, 0, false, false, 1, 1);
    WIN_CanvasSetHScrollBar(&canvas.w, 0, 10, false, true, 1, 1);
    EXPECT_EQ(canvas.w.scrollBar[0][1], 150000 >> 5);
}

std::vector<int> TickPixels(const std::uint8_t *bits, int width) {
    std::vector<int> out;
    for (int p = 0; p < width; ++p)
        if (bits[p / 8] >> (p % 8) & 1)
            out.push_back(p);
    return out;
}

std::string HeaderText(const WinRecord &w, int line) {
    std::string text;
    for (int c = 0; c < w.bufferWidth; ++c) {
        const std::uint32_t code = w.cells[line * w.bufferWidth + c].code;
        text += code >= 32 && code < 127 ? static_cast<char>(code) : '_';
    }
    return text;
}

TEST_F(CanvasScales, CountScaleOfOneUnitPerPixelHasFineTicksEveryFiftyAndLabelsEveryTwoHundredFifty) {
    Canvas canvas(40, 2, 8, 2, false, 2); // 320 pixels
    std::uint8_t bits[64];
    std::memset(bits, 0xFF, sizeof bits);
    EXPECT_EQ(WIN_CanvasCountScale(&canvas.w, 0, 256, bits), 0);
    EXPECT_EQ(TickPixels(bits, 320), (std::vector<int>{0, 50, 100, 150, 200, 250, 300}));
    EXPECT_EQ(bits[40], 0xFF); // beyond (320 + 7) / 8 bytes nothing is cleared
    const WinCell *ticks = canvas.w.cells + canvas.w.bufferWidth;
    EXPECT_EQ(ticks[0].code, 0xE160u);     // labelled
    EXPECT_EQ(ticks[6].code, 0xE140u + 2); // fine, pixel 50
    EXPECT_EQ(ticks[31].code, 0xE160u + 2);
    EXPECT_EQ(ticks[31].attribute, 0xD200u);
    // Labels one cell left of their tick's cell: " T" starts left of the area.
    const std::string labels = HeaderText(canvas.w, 0);
    EXPECT_EQ(labels.substr(0, 1), "T");
    EXPECT_EQ(labels.substr(30, 4), "+250");

    // The zoom code of one unit per pixel reaches the same scale through the chart entry.
    EXPECT_EQ(NUM_ScaleByZoomCode(0x80, 1), 256);
    // Left edge at 1.5: the value 2 lies half a pixel in, the ticks on the multiples of 50 after it.
    EXPECT_EQ(WIN_CanvasDrawTimeScale(&canvas.w, 1, 128, 0, 0x80, 0, bits, false), 0);
    EXPECT_EQ(TickPixels(bits, 320), (std::vector<int>{48, 98, 148, 198, 248, 298}));
    EXPECT_EQ(ticks[31].code, 0xE160u);
    EXPECT_EQ(HeaderText(canvas.w, 0).substr(0, 34), std::string(30, ' ') + "+250");
}

TEST_F(CanvasScales, TimeScaleOfOneNanosecondPerPixel) {
    Canvas canvas(40, 2, 8, 2, false, 2);
    std::uint8_t bits[64] = {};
    EXPECT_EQ(WIN_CanvasTimeScale(&canvas.w, 0, 0, 204800, bits), 256000);
    std::vector<int> expected;
    for (int p = 0; p < 320; p += 20)
        expected.push_back(p);
    EXPECT_EQ(TickPixels(bits, 320), expected);
    const WinCell *ticks = canvas.w.cells + canvas.w.bufferWidth;
    EXPECT_EQ(ticks[100 / 8].code, 0xE160u + 100 % 8);
    EXPECT_EQ(ticks[20 / 8].code, 0xE140u + 20 % 8);
}

TEST_F(CanvasScales, TimeLabelsThatReadAlikeRedrawTheScaleInTheSecondsForm) {
    Canvas canvas(40, 2, 8, 2, false, 2);
    std::uint8_t bits[64] = {};
    // 1,000 s from the reference: the auto-scaled field cannot tell 100 ns steps apart.
    const std::int64_t left = 12800000000000000LL;
    EXPECT_EQ(WIN_CanvasTimeScale(&canvas.w, left, 0, 204800, bits), 1280000);
    std::vector<int> expected;
    for (int p = 0; p < 320; p += 100)
        expected.push_back(p);
    EXPECT_EQ(TickPixels(bits, 320), expected);
}

TEST(ZoomCodes, ScaleByMantissaAndPowerOfTwo) {
    const struct {
        int code;
        std::int64_t value, result;
    } cases[] = {
        {0x00, 3, 3},          {0x10, 3, 6}, {0x01, 16, 17},       {0x41, 1, 17}, {0x21, 4, 17},
        {0x3F0, 1, INT64_MIN}, {1024, 1, 0}, {1087, 1, INT64_MIN}, {1088, 1, 0},  {0x80, 1, 256},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NUM_ScaleByZoomCode(c.code, c.value), c.result) << c.code;
}

} // namespace
