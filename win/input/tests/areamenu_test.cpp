// The local menus of the AREA window and the AREA list window, and the list's double click, as
// a person reaches them with the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/file/tests/filefixture.h"
#include "testing/testdevice.h"
#include "win/input/area.h"
#include "win/input/areacmds.h"
#include "win/input/pointer.h"
#include "win/menu/compile.h"
#include "win/menu/display.h"
#include "win/message.h"
#include "win/window.h"

namespace {

CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int g_menusSent = 0;
int g_lastMenuKind = -1; // 3 a local menu, 4 none
void CountMenuBlock(const std::uint8_t *bytes, std::size_t length) {
    ++g_menusSent;
    if (length > 3 && bytes[2] == MENU_OP_MENU)
        g_lastMenuKind = bytes[3];
}

class AreaMenuTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        root[1].next = CBF_TableRef(AREA_CommandTable());
        QVX_UseTestRootTable(root);
        WIN_ResetWindowList();
        WIN_ResetMessages();
        MENU_ResetDisplay();
        MENU_SetBlockSink(CountMenuBlock);
        WinLocalMenuSeams seams{};
        seams.showLocalMenu = [](WinRecord *w, int x, int y) { MENU_ShowLocalMenu(w, x, y, nullptr); };
        seams.sendEmptyLocalMenu = MENU_SendEmptyLocalMenu;
        WIN_SetLocalMenuSeams(seams);
        AREA_ResetAll();
    }
    void TearDown() override {
        WIN_SetLocalMenuSeams(WinLocalMenuSeams{});
        MENU_SetBlockSink(nullptr);
        MENU_ResetDisplay();
        WIN_ResetMessages();
        WIN_ResetWindowList();
        AREA_ResetAll();
        CBF_Reset();
        FileFixture::TearDown();
    }
    static void Run(const std::string &line) {
        EXPECT_EQ(CBF_ExecuteCommandLine(line.c_str()), 1) << line << ": " << CBF_GetLastError();
    }
    // A mouse action on a cell of the window's data area.
    static void Mouse(WinRecord *w, int action, int column, int line) {
        WIN_HandleMouseEvent(w, action, (column + w->shownFixedColumns) * w->cellWidth,
                             (line + w->shownFixedLines) * w->cellHeight);
    }
    // The right button: the texts of the local menu that opens (empty: an empty menu was sent).
    static std::vector<std::string> RightClick(WinRecord *w, int column, int line) {
        const int sent = g_menusSent;
        Mouse(w, 1, column, line);
        EXPECT_GT(g_menusSent, sent) << "the request is answered";
        std::vector<std::string> texts;
        if (g_lastMenuKind != MENU_SEND_LOCAL || MENU_LocalMenuOwner() != w)
            return texts;
        for (MenuRecord *r = MENU_CurrentLocalMenu(); r; r = r->next)
            texts.emplace_back(r->text ? r->text : "");
        return texts;
    }
    static MenuRecord *Entry(const std::string &text) {
        for (MenuRecord *r = MENU_CurrentLocalMenu(); r; r = r->next)
            if (r->text && text == r->text)
                return r;
        ADD_FAILURE() << "no entry " << text;
        return nullptr;
    }
    static void Choose(const std::string &text) { MENU_ExecuteRecord(Entry(text)); }
    static bool Checked(const std::string &text) {
        const MenuRecord *r = Entry(text);
        return r && (r->kind & CBF_FLAGEXACTCASE) != 0;
    }
    static WinRecord *AreaWindow(int area) {
        return WIN_FindByTag(AREA_WINDOW_TAG + static_cast<WinTag>(area));
    }
    // The list window's line of an AREA.
    static int ListLine(int area) {
        for (int i = 0; i < AREA_COUNT; ++i)
            if (AREA_SortedAt(i) == area)
                return i;
        return -1;
    }
};

TEST_F(AreaMenuTest, AreaWindowMenuActsOnItsArea) {
    Run("AREA.Create win 30. 10.");
    const int area = AREA_FindByName("win");
    AREA_Print(area, "some text");
    Run("AREA win");
    AREA_SetSelected(0);
    WinRecord *w = AreaWindow(area);
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> expected = {"Message Area", "[:removeall]Clear", "[:here]Select",
                                               "[:copy]Copy\tCtrl+C", "[:esave]Save..."};
    EXPECT_EQ(RightClick(w, 2, 0), expected);
    EXPECT_FALSE(Checked("[:here]Select")) << "AREA 0 is the selected one";
    Choose("[:here]Select");
    EXPECT_EQ(AREA_Selected(), area);
    RightClick(w, 2, 0);
    EXPECT_TRUE(Checked("[:here]Select"));
    Choose("[:removeall]Clear");
    EXPECT_EQ(AREA_GetValidLines(area), 0);
}

TEST_F(AreaMenuTest, ListMenuOffersWhatFitsTheAreaUnderThePointer) {
    Run("AREA.Create one 30. 10.");
    Run("AREA.Create two 30. 10.");
    const int one = AREA_FindByName("one"), two = AREA_FindByName("two");
    Run("AREA.OPEN two \"" + Path("two.log") + "\"");
    Run("AREA.List");
    WinRecord *list = WIN_FindByTag(AREA_LIST_TAG);
    ASSERT_NE(list, nullptr);

    EXPECT_EQ(
        RightClick(list, 1, ListLine(0)),
        (std::vector<std::string>{"Message Area", "[:area]View", "Select", "[:esaveas]Stream to file..."}))
        << "AREA 0 cannot be deleted";
    EXPECT_EQ(RightClick(list, 1, ListLine(two)),
              (std::vector<std::string>{"Message Area", "[:area]View", "Select", "[:remove]Delete",
                                        "[:esaveclose]Close stream to file"}));
    Choose("[:esaveclose]Close stream to file");
    EXPECT_EQ(AREA_GetOutputName(two), nullptr);
    EXPECT_EQ(RightClick(list, 1, ListLine(two)).back(), "[:esaveas]Stream to file...");

    RightClick(list, 1, ListLine(one));
    Choose("Select");
    EXPECT_EQ(AREA_Selected(), one);
    Choose("[:area]View");
    ASSERT_NE(AreaWindow(one), nullptr);
    RightClick(list, 1, ListLine(one));
    Choose("[:remove]Delete");
    EXPECT_FALSE(AREA_InUse(one));
    EXPECT_EQ(AreaWindow(one), nullptr);

    EXPECT_TRUE(RightClick(list, 1, 2).empty()) << "below the last AREA the menu is empty";
}

TEST_F(AreaMenuTest, DoubleClickInTheListSelectsAndShowsTheArea) {
    Run("AREA.Create one 30. 10.");
    const int one = AREA_FindByName("one");
    Run("AREA.List");
    WinRecord *list = WIN_FindByTag(AREA_LIST_TAG);
    ASSERT_NE(list, nullptr);
    Mouse(list, 2, 3, ListLine(one));
    ASSERT_EQ(WIN_FindByTag(AREA_LIST_TAG), list);
    Mouse(list, 3, 3, ListLine(one));
    EXPECT_EQ(AREA_Selected(), one);
    WinRecord *w = AreaWindow(one);
    ASSERT_NE(w, nullptr);
    // Again with the window open: it comes to the front, no second window.
    Run("AREA.List");
    list = WIN_FindByTag(AREA_LIST_TAG);
    ASSERT_NE(list, nullptr);
    Mouse(list, 2, 3, ListLine(one));
    Mouse(list, 3, 3, ListLine(one));
    EXPECT_EQ(WIN_WindowAt(0), w);
    int windows = 0;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        windows += WIN_WindowAt(i)->tag == w->tag;
    EXPECT_EQ(windows, 1);
}

} // namespace
