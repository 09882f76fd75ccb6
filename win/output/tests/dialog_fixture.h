// A dialog window of its own for the dialog tests: a caller-owned, listed record with creation
// flag 0x04, commands HIT (records the line it ran) and FAIL (raises an error), and the display
// blocks captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "cmd/tests/cmd_fixture.h"
#include "emu/services.h"
#include "win/displaylist.h"
#include "win/input/cmdline.h"
#include "win/input/events.h"
#include "win/output/dialogitems.h"
#include "win/output/dialogmsg.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace dialogtest {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<std::string> ran;
// The line as run, without device prefixes ("T::").
inline int Hit(std::intptr_t) {
    if (CBF_GetExecuteMode() != 0) {
        std::string line = CBF_GetLineBuffer();
        const std::size_t device = line.rfind("::");
        ran.push_back(device == std::string::npos ? line : line.substr(device + 2));
    }
    return 1;
}
inline int Fail(std::intptr_t) {
    if (CBF_GetExecuteMode() != 0)
        CBF_Error("#test_failed");
    return 1;
}
inline CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "HIT", "HIT", "Hit", 0, Hit, nullptr, nullptr},
    {CBF_TYPECOMMAND, "FAIL", "FAIL", "Fail", 0, Fail, nullptr, nullptr},
    CBF_TEST_END,
};

// The blocks the display list hands over (content after the length field).
struct Capture {
    std::size_t capacity = 1 << 16;
    Bytes buffer;
    std::vector<Bytes> blocks;
};
inline Capture capture;
inline std::uint8_t *Open() {
    capture.buffer.assign(2 + capture.capacity, 0xAA);
    return capture.buffer.data();
}
inline void Send(std::size_t length) {
    capture.blocks.emplace_back(capture.buffer.begin() + 2,
                                capture.buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
inline void Release() {}

class DialogFixture : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        EMU_Reset();
        CBF_CommandLineReset();
        WIN_ResetWindowList();
        WIN_ResetSink();
        WIN_ResetDisplayList();
        UseBlocks(1 << 16);
        WIN_ResetInput();
        WIN_ResetCommandLine();
        WIN_ResetDialogItems();
        UseRoot(root);
        ran.clear();
        window.windowNumber = 5;
        window.creationFlags = WIN_CREATE_DIALOG;
        window.callbacks.event = WIN_DialogEventHook;
        window.callbacks.update = WIN_FlushDialog;
        WIN_ListAddFront(&window);
    }
    void TearDown() override {
        WIN_ListRemove(&window);
        WIN_ResetInput();
        WIN_ResetCommandLine();
        WIN_ResetWindowList();
        WIN_SetDisplayBlockIo(nullptr);
        WIN_ResetDisplayList();
        WIN_ResetDialogItems();
        EMU_Reset();
        CBF_CommandLineReset();
        CmdFixture::TearDown();
    }
    static void UseBlocks(std::size_t capacity) {
        capture.capacity = capacity;
        capture.blocks.clear();
        static WinDisplayBlockIo io;
        io = {Open, Send, Release, capacity, 1024};
        WIN_SetDisplayBlockIo(&io);
    }
    void Attach(WinDialogItem *items, std::uint32_t mask = 1) { WIN_SetDialogItems(&window, items, mask); }

    WinRecord window{};
};

// Item records in the field order of WinDialogItem.
inline WinDialogItem Item(int kind, std::int32_t x, std::int32_t y, std::int32_t x2, std::int32_t y2,
                          const void *text = nullptr, const char *command = nullptr, void *variable = nullptr,
                          std::int32_t valueWord = 0, WinItemCallback callback = nullptr,
                          std::uint32_t mask = 1) {
    return WinDialogItem{mask,    x2,        y2,   x,       y,        kind,   callback,
                         nullptr, valueWord, text, command, variable, nullptr};
}
inline WinDialogItem End(const WinDialogItem *next = nullptr) {
    return WinDialogItem{0, 0,    0,       0,       0,      next ? WIN_ITEM_CONTINUE : 0, nullptr, nullptr,
                         0, next, nullptr, nullptr, nullptr};
}

} // namespace dialogtest
