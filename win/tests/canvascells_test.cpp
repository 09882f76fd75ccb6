// Graphic cells of graphic windows in the display pass: their pixels go to the screen driver in
// the text stream of the window, whole when the cells' colour changed, else only the cells whose
// pixels changed, at the visible cell behind the window's fixed part.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "win/displaylist.h"
#include "win/input/canvas.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Capture {
    Bytes buffer;
    std::vector<Bytes> blocks;
};
Capture cap;
constexpr std::size_t kCapacity = 1 << 16;
std::uint8_t *Open() {
    cap.buffer.assign(2 + kCapacity, 0);
    return cap.buffer.data();
}
void Send(std::size_t length) {
    cap.blocks.emplace_back(cap.buffer.begin() + 2,
                            cap.buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void Release() {}

constexpr std::uint32_t kGraphicAttribute = 0xF000; // colour byte 0xF0: a graphic cell
const Bytes kGraphicAttributeOp{0x01, 0xF7, 0xF7, 0xF0, 0x00, 0x00, 0x00};

class CanvasCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const WinDisplayBlockIo io{Open, Send, Release, kCapacity, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetDisplayList();
        WIN_ResetWindowList();
        WIN_ResetSink();
        WIN_EncodeDisplayPass(); // the idle state
        cap.blocks.clear();
    }
    void TearDown() override {
        if (window)
            WIN_ListRemove(window.get());
        WIN_SetCanvasStream(nullptr);
        WIN_ResetDisplayList();
        WIN_SetDisplayBlockIo(nullptr);
        WIN_ResetWindowList();
        WIN_ResetSink();
    }
    // A graphic window of 6 x 3 cells with 2 fixed columns and 1 fixed line; its data cells are
    // graphic cells, everything else counts as sent already.
    WinRecord &MakeWindow(std::uint32_t kind, int cellWidth, int cellHeight) {
        window = std::make_unique<WinRecord>();
        WinRecord &w = *window;
        w.windowNumber = 1;
        w.creationFlags = kind;
        w.fixedColumns = w.shownFixedColumns = 2;
        w.fixedLines = w.shownFixedLines = 1;
        w.width = 6;
        w.height = 3;
        w.cellWidth = cellWidth;
        w.cellHeight = cellHeight;
        WIN_RecomputeDataArea(&w);
        EXPECT_TRUE(WIN_AllocateCells(&w));
        std::copy(w.cells, w.cells + w.bufferWidth * w.bufferHeight, w.sent);
        std::copy(w.lineTags, w.lineTags + w.bufferHeight, w.sentLineTags);
        w.stateBitsSent = 0;
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 3; ++k)
                w.scrollBarSent[b][k] = w.scrollBar[b][k];
        for (int line = 1; line < 3; ++line)
            for (int column = 2; column < 6; ++column)
                w.cells[line * w.bufferWidth + column] = {' ', kGraphicAttribute};
        WIN_ListAddFront(&w);
        return w;
    }
    // The window's text stream of one pass (after 0x1F and the window number, before 0x04); empty
    // when the pass sent no lines.
    Bytes Lines() {
        cap.blocks.clear();
        window->updateFlags |= WIN_UPDATE_LINES_A;
        WIN_EncodeDisplayPass();
        for (const Bytes &b : cap.blocks) {
            for (std::size_t i = 0; i + 1 < b.size(); ++i) {
                if (b[i] != 0x1F || b[i + 1] != 1)
                    continue;
                const Bytes tail(b.begin() + static_cast<std::ptrdiff_t>(i) + 2, b.end());
                const auto end = std::find_end(tail.begin(), tail.end(), kEnd.begin(), kEnd.end());
                return Bytes(tail.begin(), end);
            }
        }
        return {};
    }
    static Bytes Concat(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    const Bytes kEnd{0x04, 0x0D};
    std::unique_ptr<WinRecord> window;
};

TEST_F(CanvasCellsTest, StripCellsAreSentWholeThenOnlyWhereThePixelsChanged) {
    WinRecord &w = MakeWindow(WIN_CREATE_GRAPHIC_B, 2, 1);
    ASSERT_NE(w.graphic, nullptr);
    // New graphic cells: every cell of each run, at the first data cell of its visible line; the
    // three followers equal to the first cell go as one run prefix.
    EXPECT_EQ(Lines(), Concat({{0x02, 0x02, 0x01},
                               kGraphicAttributeOp,
                               {0x03, 0x03, 0x42, 0x00, 0x00},
                               {0x02, 0x02, 0x02},
                               {0x03, 0x03, 0x42, 0x00, 0x00}}));
    EXPECT_EQ(Lines(), Bytes{}) << "nothing changed";

    // One pixel of the second pixel row, second data cell: that cell alone, at visible (3, 2).
    WIN_CanvasSetPixel(&w, 3, 1, 5, false);
    EXPECT_EQ(Lines(), Concat({kGraphicAttributeOp, {0x02, 0x03, 0x02, 0x42, 0x00, 0x05}}));
    EXPECT_EQ(Lines(), Bytes{}) << "the pixels count as sent";
}

TEST_F(CanvasCellsTest, FullCellsCarryCellWidthTimesCellHeightPixels) {
    WinRecord &w = MakeWindow(WIN_CREATE_GRAPHIC_A, 2, 2);
    ASSERT_NE(w.graphic, nullptr);
    Lines();
    // Pixel (1, 3) lies in data cell (0, 1): visible (2, 2); its four pixels row by row: 0 and two
    // repeats, then 7.
    WIN_CanvasSetPixel(&w, 1, 3, 7, false);
    EXPECT_EQ(Lines(), Concat({kGraphicAttributeOp, {0x02, 0x02, 0x02, 0x41, 0x00, 0x82, 0x41, 0x07}}));
    // A changed colour sends the run again in full.
    for (int column = 2; column < 6; ++column)
        w.cells[2 * w.bufferWidth + column].attribute = 0xF100;
    const Bytes resent = Lines();
    ASSERT_GE(resent.size(), 3u);
    EXPECT_EQ(Bytes(resent.begin(), resent.begin() + 3), (Bytes{0x02, 0x02, 0x02}));
    EXPECT_EQ(std::count(resent.begin(), resent.end(), 0x07), 1) << "the set pixel is among them";
}

} // namespace
