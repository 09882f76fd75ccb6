#include "win/displaylist.h"
#include "win/output/sink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

std::vector<std::uint8_t> g_block(WIN_DISPLAY_BLOCK_CAPACITY + 2);
std::uint8_t *Open() {
    return g_block.data();
}
void Send(std::size_t) {}
void Release() {}

// 20 open windows of 80 columns and state.range(0) lines; each turn one line of one window changes
// and the display pass runs. The cost should follow the change, not the window size.
void BM_DisplayPassOneLineChanged(benchmark::State &state) {
    const int lines = static_cast<int>(state.range(0));
    const WinDisplayBlockIo io{Open, Send, Release, WIN_DISPLAY_BLOCK_CAPACITY, WIN_DISPLAY_BLOCK_RESERVE};
    WIN_SetDisplayBlockIo(&io);
    WIN_ResetDisplayList();
    WIN_ResetWindowList();
    std::vector<std::unique_ptr<WinRecord>> windows;
    for (int n = 0; n < 20; ++n) {
        auto w = std::make_unique<WinRecord>();
        w->windowNumber = n;
        w->creationFlags = WIN_CREATE_MARKS;
        w->width = 80;
        w->height = lines;
        WIN_SetupCellBuffers(*w, 80, lines);
        WIN_SetCurrentWindow(w.get());
        WIN_SelectOutputArea(WIN_AREA_BODY);
        WIN_Sink().attribute = WIN_MakeAttribute(0x1000);
        for (int l = 0; l < lines; ++l) {
            WIN_Sink().ops->SetCursor(0, l);
            WIN_Sink().ops->PutString("0x00001000  12 34 56 78 9A BC DE F0  ........ main+0x24");
            WIN_BlankToLineEnd(' ', 0x1000);
        }
        w->updateFlags |= WIN_UPDATE_LINES_A;
        WIN_ListAddFront(w.get());
        windows.push_back(std::move(w));
    }
    WIN_EncodeDisplayPass();
    std::uint64_t turn = 0;
    for (auto _ : state) {
        WinRecord &w = *windows[turn % 20];
        WIN_SetCurrentWindow(&w);
        WIN_SelectOutputArea(WIN_AREA_BODY);
        WIN_Sink().ops->SetCursor(12, static_cast<int>(turn % static_cast<std::uint64_t>(lines)));
        WIN_Sink().ops->PutChar('0' + static_cast<int>(turn % 10));
        w.updateFlags |= WIN_UPDATE_LINES_A;
        WIN_EncodeDisplayPass();
        ++turn;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    WIN_ResetWindowList();
    WIN_SetDisplayBlockIo(nullptr);
}
BENCHMARK(BM_DisplayPassOneLineChanged)->Arg(25)->Arg(200);

} // namespace
