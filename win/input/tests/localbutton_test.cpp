// Presses of a window's local buttons (event 0x620A): the window's own buttons from its command
// table and the records of the BUTTONS block of its type, counted as the button bar that goes to
// the screen driver counts them; and the softkeys of the main line after a button ran a command.
#include "win/input/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/par/tests/interp_reset.h"
#include "host/eventlist.h"
#include "host/file/tests/filefixture.h"
#include "testing/testdevice.h"
#include "win/displaylist.h"
#include "win/input/cmdline.h"
#include "win/menu/display.h"
#include "win/menu/permenu.h"
#include "win/menu/slots.h"
#include "win/message.h"
#include "win/output/cells.h"
#include "win/window.h"

namespace {

std::vector<std::string> g_ran;
WinRecord *g_currentWhenRun = nullptr;

// A command: records the device it ran for and its name.
int Hit(std::intptr_t) {
    if (CBF_GetExecuteMode() != 0) {
        const std::string line = CBF_GetLineBuffer();
        const std::size_t name = line.rfind("::");
        g_ran.push_back(std::string(CBF_GetCurrentDevice()->prompt) +
                        line.substr(name == std::string::npos ? 0 : name + 2));
    }
    return 1;
}
// A button callback: records its value and the window current while it runs.
int Pressed(std::intptr_t value) {
    g_ran.push_back("pressed " + std::to_string(value));
    g_currentWhenRun = WIN_CurrentWindow();
    return 1;
}

CBF_entry hitTable[] = {
    {CBF_TYPECOMMAND, "HIT", "HIT", "HIT", 0, Hit, nullptr, nullptr},
    {CBF_TYPECOMMAND, "HOP", "HOP", "HOP", 0, Hit, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(QVX_TestQualifiers()), nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(hitTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The window's own buttons: a disabled one and a locked one among them, a command without a
// callback, the bar entries (a gap with value 1 is the default button), and an entry behind the
// first bar entry, which the bar does not show.
CBF_entry buttons[] = {
    {CBF_TYPECOMMAND, "ONE", "ONE", "One", 7, Pressed, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGDISABLED, "OFF", "OFF", "Off", 8, Pressed, nullptr, nullptr},
    {CBF_TYPECOMMAND, "HOP", "HOP", "Hop", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGLOCKED, "LCK", "LCK", "Locked", 9, Pressed, nullptr, nullptr},
    {0x10, nullptr, nullptr, "", 1, Pressed, nullptr, nullptr},
    {0x10, nullptr, nullptr, "Mode:", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "LATE", "LATE", "Late", 5, Pressed, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class LocalButtons : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ParResetInterpreter();
        root[1].next = CBF_TableRef(MENU_CommandTable());
        QVX_UseTestRootTable(root);
        CBF_CommandLineReset();
        WIN_ResetWindowList();
        WIN_ResetMessages();
        WIN_ResetInput();
        WIN_ResetCommandLine();
        MENU_ResetPerMenu();
        MENU_ResetSlots();
        MENU_ResetDisplay();
        MENU_SetBlockSink([](const std::uint8_t *, std::size_t) {});
        while (HOST_EventCount())
            HOST_ConsumeEvent();
        g_ran.clear();
        g_currentWhenRun = nullptr;
    }
    void TearDown() override {
        while (HOST_EventCount())
            HOST_ConsumeEvent();
        MENU_SetBlockSink(nullptr);
        MENU_ResetDisplay();
        MENU_ResetSlots();
        MENU_ResetPerMenu();
        WIN_ResetInput();
        WIN_ResetCommandLine();
        WIN_ResetMessages();
        WIN_ResetWindowList();
        CBF_CommandLineReset();
        CBF_Reset();
        PAR_FunctionTableResetState();
        FileFixture::TearDown();
    }
    static WinRecord *Open(const char *buttonsName, const void *own) {
        WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr);
        WIN_Show();
        w->buttonsName = buttonsName;
        w->localButtons = own;
        w->device = QVX_TestDevice();
        return w;
    }
    static void Press(const WinRecord *w, int button) {
        const std::uint16_t event[] = {WIN_EVENT_LOCAL_BUTTON, static_cast<std::uint16_t>(w->windowNumber),
                                       static_cast<std::uint16_t>(button)};
        HOST_AppendEvents(event, 3);
        EXPECT_EQ(WIN_DispatchInputEvent(), 1);
        EXPECT_EQ(HOST_EventCount(), 0u);
    }
    // The labels of the buttons (not the labels, gaps and controls) of the bar the screen driver
    // receives, in the order its button numbers count them.
    static std::vector<std::string> BarButtons(WinRecord *w) {
        std::uint8_t out[1024];
        const std::size_t n = MENU_EncodeWindowButtons(w, out, sizeof out);
        std::vector<std::string> labels;
        std::size_t at = 2;
        while (at < n && out[at] != 0) {
            const int kind = out[at] & 0x7F;
            if (kind == 9) {
                at += 7;
                continue;
            }
            const std::string text(reinterpret_cast<const char *>(out + at + 3));
            if (kind == 2 || kind == 6 || kind == 7 || kind == 0x0B || kind == 0x0C)
                labels.push_back(text);
            at += 3 + text.size() + 1;
        }
        return labels;
    }
    static std::vector<std::string> Softkeys() {
        WinSoftkey keys[WIN_MAX_SOFTKEYS];
        const int n = WIN_CollectSoftkeys(keys, WIN_MAX_SOFTKEYS);
        std::vector<std::string> labels;
        for (int i = 0; i < n; ++i)
            labels.emplace_back(keys[i].label);
        return labels;
    }
};

TEST_F(LocalButtons, OwnButtonsRunTheirCallbackOrCommandInTheWindowsContext) {
    WinRecord *w = Open(nullptr, buttons);
    ASSERT_EQ(BarButtons(w), (std::vector<std::string>{"One", "Hop", "Locked"}));
    WinRecord *other = Open(nullptr, nullptr);

    // The callback gets its value with the window current, after the level-1 message is gone.
    WIN_SetCurrentWindow(other);
    WIN_MessageState().text[0] = 0;
    Press(w, 0x8000 | 0);
    EXPECT_EQ(g_ran, std::vector<std::string>{"pressed 7"});
    EXPECT_EQ(g_currentWhenRun, w);

    // The disabled button is not on the bar and not counted: button 1 is the command, which runs
    // behind the prompt of the window's device and redraws the window.
    g_ran.clear();
    w->updateFlags = 0;
    Press(w, 0x8000 | 1);
    EXPECT_EQ(g_ran, std::vector<std::string>{"T::HOP"});
    EXPECT_TRUE(w->updateFlags & 2);

    // The locked button is shown greyed and does nothing; 255 is the default button (the bar
    // entry of kind 16 whose value is 1); an entry behind the first bar entry is not a button.
    g_ran.clear();
    Press(w, 0x8000 | 2);
    EXPECT_TRUE(g_ran.empty());
    Press(w, 0x8000 | 255);
    EXPECT_EQ(g_ran, std::vector<std::string>{"pressed 1"});
    g_ran.clear();
    Press(w, 0x8000 | 3);
    Press(w, 0x8000 | 40);
    EXPECT_TRUE(g_ran.empty()) << "button numbers past the bar press nothing";

    // A window that is not a dialog takes the number with or without bit 15.
    Press(w, 0);
    EXPECT_EQ(g_ran, std::vector<std::string>{"pressed 7"});
}

TEST_F(LocalButtons, ButtonsBlockRecordsFollowTheOwnButtonsAsTheBarShowsThem) {
    Put("buttons.men", "BUTTONS \"x:w\"\n(\n"
                       "WIDTH WIDER\nMENUITEM \"Hit\" \"HIT\"\n"
                       "WIDTH SMALLER\nMENUITEM \"Hop\" \"HOP\"\n"
                       ")\n");
    ASSERT_EQ(CBF_ExecuteCommandLine("MENU.ReProgram buttons.men"), 1) << CBF_GetLastError();
    static CBF_entry own[] = {
        {CBF_TYPECOMMAND, "ONE", "ONE", "One", 7, Pressed, nullptr, nullptr},
        {CBF_TYPECOMMAND | CBF_FLAGDISABLED, "OFF", "OFF", "Off", 8, Pressed, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    struct Case {
        const void *own;
        const char *label;
        const char *ran; // null: nothing runs
    } cases[] = {
        {nullptr, "Hit", "T::HIT"}, {nullptr, "Hop", "T::HOP"}, {own, "One", "pressed 7"},
        {own, "Hit", "T::HIT"},     {own, "Hop", "T::HOP"},
    };
    for (const Case &c : cases) {
        WinRecord *w = Open("X:W", c.own);
        // The number the driver sends for the label is its place among the bar's buttons.
        const std::vector<std::string> bar = BarButtons(w);
        int number = -1;
        for (std::size_t i = 0; i < bar.size(); ++i)
            if (bar[i] == c.label)
                number = static_cast<int>(i);
        ASSERT_GE(number, 0) << c.label;
        WinRecord *other = Open(nullptr, nullptr);
        WIN_SetCurrentWindow(other);
        g_ran.clear();
        Press(w, 0x8000 | number);
        EXPECT_EQ(g_ran, std::vector<std::string>{c.ran})
            << c.label << " with own buttons: " << (c.own != nullptr);
        WIN_Close(other);
        WIN_Close(w);
    }

    // A window of another type has no such block: its numbers press nothing.
    WinRecord *plain = Open("Y:Z", nullptr);
    g_ran.clear();
    Press(plain, 0x8000);
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(LocalButtons, SoftkeysShowTheMainLineAfterAButtonRanACommand) {
    CBF_SetSoftkeyCount(8);
    CBF_RefreshMainSoftkeys();
    const std::vector<std::string> mainLine = Softkeys();
    ASSERT_NE(std::find(mainLine.begin(), mainLine.end(), "HIT"), mainLine.end());

    // The button's command is parsed in the frames the softkeys of the main line were read from.
    WinRecord *w = Open(nullptr, buttons);
    Press(w, 0x8000 | 1);
    ASSERT_EQ(g_ran, std::vector<std::string>{"T::HOP"});
    EXPECT_EQ(Softkeys(), mainLine);

    // The same after a dialog item ran its command (event 0x6211).
    WIN_InputServices().dialogItem = [](WinRecord *, int, int, const char *) {
        CBF_ExecuteCommandLine("HIT");
    };
    g_ran.clear();
    const std::uint16_t item[] = {
        WIN_EVENT_DIALOG_ITEM, static_cast<std::uint16_t>(w->windowNumber), 0, 0, 1, 0};
    HOST_AppendEvents(item, 6);
    EXPECT_EQ(WIN_DispatchInputEvent(), 1);
    ASSERT_EQ(g_ran, std::vector<std::string>{"T::HIT"});
    EXPECT_EQ(Softkeys(), mainLine);

    // Also when the command fails and its error unwinds to the main loop.
    static CBF_entry failing[] = {
        {CBF_TYPECOMMAND, "NOSUCH", "NOSUCH", "Bad", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    WinRecord *bad = Open(nullptr, failing);
    try {
        Press(bad, 0x8000);
    } catch (const HostErrorUnwind &) {
    }
    EXPECT_EQ(Softkeys(), mainLine);
}

} // namespace
