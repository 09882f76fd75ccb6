#include "win/displaylist.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<std::uint8_t> g_block(WIN_DISPLAY_BLOCK_CAPACITY + 2);
std::uint8_t *Open() {
    return g_block.data();
}
void Send(std::size_t) {}
void Release() {}

// The owner's data: which line changed and the turn that changed it (-1: redraw everything).
int g_changedLine = -1;
std::uint64_t g_turn = 0;

void DrawLine(int line) {
    char text[96];
    std::snprintf(text, sizeof text, "0x%08X  12 34 56 78 9A BC DE F0  ........ main+0x24 turn %llu",
                  static_cast<unsigned>(line * 16),
                  static_cast<unsigned long long>(line == g_changedLine ? g_turn : 0));
    WIN_Sink().ops->SetCursor(0, line);
    WIN_Sink().ops->PutString(text);
    WIN_BlankToLineEnd(' ', 0x1000);
}

int Update(WinRecord *w) {
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_Sink().attribute = WIN_MakeAttribute(0x1000);
    if (g_changedLine < 0) {
        for (int l = 0; l < w->height; ++l)
            DrawLine(l);
    } else {
        DrawLine(g_changedLine);
    }
    return 1;
}

// 20 open windows of state.range(0) lines; each turn one line of one window changes, then the
// update pass and the display pass run. The cost should follow the change, not the window sizes.
void BM_UpdateAndDisplayOneLineChanged(benchmark::State &state) {
    const int lines = static_cast<int>(state.range(0));
    const WinDisplayBlockIo io{Open, Send, Release, WIN_DISPLAY_BLOCK_CAPACITY, WIN_DISPLAY_BLOCK_RESERVE};
    WIN_SetDisplayBlockIo(&io);
    WIN_ResetDisplayList();
    WIN_ResetWindowList();
    WIN_ResetUpdatePass();
    WIN_SetScreenSize(400, 4 * lines);
    WIN_SetDefaultSize(80, lines);
    std::vector<WinRecord *> windows;
    for (int n = 0; n < 20; ++n) {
        WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 0, 0, 0, 0, nullptr);
        w->callbacks.update = Update;
        w->contentHeight = lines;
        WIN_Show();
        w->definitionPending = 0;
        windows.push_back(w);
    }
    g_changedLine = -1;
    WIN_UpdatePass();
    WIN_EncodeDisplayPass();
    g_turn = 0;
    for (auto _ : state) {
        WinRecord *w = windows[g_turn % 20];
        g_changedLine = static_cast<int>(g_turn % static_cast<std::uint64_t>(lines));
        w->updateFlags |= 0x04;
        WIN_UpdatePass();
        WIN_EncodeDisplayPass();
        ++g_turn;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    WIN_ResetWindowList();
    WIN_ResetUpdatePass();
    WIN_SetDisplayBlockIo(nullptr);
}
BENCHMARK(BM_UpdateAndDisplayOneLineChanged)->Arg(50)->Arg(200);

} // namespace
