#include "win/menu/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/tests/interp_reset.h"
#include "host/eventlist.h"
#include "host/file/tests/filefixture.h"
#include "testing/testdevice.h"
#include "win/input/events.h"
#include "win/menu/compile.h"
#include "win/menu/permenu.h"
#include "win/menu/slots.h"
#include "win/message.h"
#include "win/window.h"

namespace {

// ---- what the screen driver receives ----

std::vector<std::vector<std::uint8_t>> g_blocks;
void Capture(const std::uint8_t *bytes, std::size_t length) {
    g_blocks.emplace_back(bytes, bytes + length);
}

// One record of a menu as a driver reads it, written back as text: "kind:id[:marker]:text",
// pop-ups followed by their entries in braces.
struct Decoded {
    int kind = -1;       // the menu kind byte of the first block (1, 3, 4)
    int x = -1, y = -1;  // local menus
    std::string records; // the record tree as text
    std::string error;   // why the stream could not be read
};

// Reads the stream of one menu spread over blocks; checks every block's header and size on the way.
Decoded DecodeMenu(const std::vector<std::vector<std::uint8_t>> &blocks) {
    Decoded d;
    std::vector<std::uint8_t> stream;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const auto &block = blocks[b];
        if (block.size() + 2 >= 0x4000)
            d.error += "block " + std::to_string(b) + " too long; ";
        if (block.size() < 4 || block[0] != 0x00 || block[1] != '#' || block[2] != 0x14) {
            d.error += "bad header; ";
            return d;
        }
        std::size_t from = 3;
        if (b == 0) {
            d.kind = block[3];
            from = 4;
            if (d.kind == 3) {
                d.x = block[4] | block[5] << 8;
                d.y = block[6] | block[7] << 8;
                from = 8;
            }
        } else if (block[3] != 0xFF) {
            d.error += "continuation without 0xFF; ";
        } else {
            from = 4;
        }
        // Every block but the last ends in the cut byte.
        std::size_t to = block.size();
        if (b + 1 < blocks.size()) {
            if (block.back() != 0xFF)
                d.error += "block not cut with 0xFF; ";
            --to;
        }
        stream.insert(stream.end(), block.begin() + static_cast<long>(from),
                      block.begin() + static_cast<long>(to));
    }
    std::size_t i = 0;
    int depth = 0;
    while (i < stream.size()) {
        const int kind = stream[i++];
        if (kind == 0x00) {
            // The top level ends with its level end too.
            if (depth != -1 || i != stream.size())
                d.error += "end at depth " + std::to_string(depth) + "; ";
            return d;
        }
        if (i + 2 > stream.size())
            break;
        const int id = stream[i] | stream[i + 1] << 8;
        i += 2;
        int marker = 0;
        const bool popup = (kind & 0x7F) >= 4 && (kind & 0x7F) <= 7;
        if (popup && i < stream.size() && stream[i] >= 1 && stream[i] <= 4)
            marker = stream[i++];
        std::string text;
        while (i < stream.size() && stream[i] != 0)
            text += static_cast<char>(stream[i++]);
        ++i;
        if (kind == 0x08) {
            if (text.size() || id)
                d.error += "level end with content; ";
            d.records += "}";
            --depth;
            continue;
        }
        for (char &c : text)
            if (c == '\x01')
                c = '=';
        char head[32];
        std::snprintf(head, sizeof head, "%x:%d:", kind, id);
        d.records += head;
        if (marker)
            d.records += std::to_string(marker) + ":";
        d.records += text + (popup ? "{" : ",");
        if (popup)
            ++depth;
    }
    d.error += "stream not ended; ";
    return d;
}

// ---- record lists built by hand ----

class Records {
public:
    MenuRecord *Item(const char *text, const char *command = nullptr, int kind = MENU_KIND_ITEM) {
        MenuRecord *r = New(kind, text);
        r->command = command;
        return r;
    }
    MenuRecord *Popup(const char *text, std::vector<MenuRecord *> children) {
        MenuRecord *r = New(MENU_KIND_POPUP, text);
        r->child = Link(children);
        return r;
    }
    MenuRecord *Translate(const char *from, const char *to) {
        texts_.push_back(std::string(from) + '\0' + to);
        MenuRecord *r = New(MENU_KIND_DIRECTIVE, nullptr);
        r->text = texts_.back().c_str();
        r->itemId = MENU_DIR_TRANSLATE;
        return r;
    }
    // Chains TRANSLATE records through their command field, as the merged base menu does.
    static MenuRecord *Chain(std::vector<MenuRecord *> entries) {
        for (std::size_t i = 0; i + 1 < entries.size(); ++i)
            entries[i]->translations = entries[i + 1];
        return entries.empty() ? nullptr : entries[0];
    }
    static MenuRecord *Link(std::vector<MenuRecord *> list) {
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            list[i]->next = list[i + 1];
        return list.empty() ? nullptr : list[0];
    }

private:
    MenuRecord *New(int kind, const char *text) {
        records_.emplace_back();
        MenuRecord *r = &records_.back();
        std::memset(static_cast<void *>(r), 0, sizeof *r);
        r->kind = kind;
        if (text) {
            texts_.emplace_back(text);
            r->text = texts_.back().c_str();
        }
        return r;
    }
    std::deque<MenuRecord> records_;
    std::deque<std::string> texts_;
};

class MenuDisplayEncoding : public ::testing::Test {
protected:
    void SetUp() override {
        g_blocks.clear();
        MENU_ResetDisplay();
        MENU_SetBlockSink(Capture);
    }
    void TearDown() override {
        MENU_SetBlockSink(nullptr);
        MENU_ResetDisplay();
    }
    Records r_;
};

TEST_F(MenuDisplayEncoding, MainMenuRecordsIdsMarkersAndStandardItems) {
    MenuRecord *stop = r_.Item("Stop", "STOP");
    stop->itemId = MENU_ITEM_STOP;
    MenuRecord *list = Records::Link({
        r_.Popup("&File", {r_.Item("Open", "OPEN"), r_.Item(nullptr, nullptr, MENU_KIND_SEPARATOR), stop,
                           r_.Item("Exit", "QUIT",
                                   std::int32_t{MENU_KIND_ITEM} | MENU_FLAG_DISABLED | MENU_FLAG_WIDER)}),
        r_.Popup("&Edit", {r_.Item("Copy", "COPY")}),
        r_.Popup("Edit", {}),
        r_.Translate("Open", "Oeffnen"),
    });
    MenuRecord *chain =
        Records::Chain({r_.Translate("Copy", "Kopieren"), r_.Translate("Paste", "Einfuegen")});
    const int next = MENU_SendMenu(MENU_SEND_MAIN, list, chain, 0, 0, MENU_FIRST_MAIN_ID);
    ASSERT_EQ(g_blocks.size(), 1u);
    const Decoded d = DecodeMenu(g_blocks);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.kind, 1);
    // The STOP item keeps 0xFFFF and uses up an id; the disabled flag goes with the kind, the width
    // does not; "Edit" without '&' is no standard menu; the directive is left out; Copy of the Edit
    // menu is translated as an item and sent as a standard item.
    EXPECT_EQ(d.records, "4:256:1:&File{2:257:Open,10:258:,2:65535:Stop,82:260:Exit,}"
                         "4:261:2:&Edit{a:0:Copy=Kopieren,a:0:Paste=Einfuegen,2:262:Kopieren,}"
                         "4:263:Edit{}}");
    EXPECT_EQ(next, 264);
    EXPECT_EQ(MENU_FindItemById(list, 260)->text, std::string("Exit"));
    EXPECT_EQ(MENU_FindItemById(list, 0xFFFF), stop);
    EXPECT_EQ(MENU_FindItemById(list, 261), nullptr) << "pop-ups are not chosen";
}

TEST_F(MenuDisplayEncoding, LocalMenuNumbersFromZeroAndCarriesItsPosition) {
    MenuRecord *list = Records::Link({r_.Item("A", "X"), r_.Item("B", "Y")});
    EXPECT_EQ(MENU_SendMenu(MENU_SEND_LOCAL, list, nullptr, 300, 7, 0), 2);
    const Decoded d = DecodeMenu(g_blocks);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.kind, 3);
    EXPECT_EQ(d.x, 300);
    EXPECT_EQ(d.y, 7);
    EXPECT_EQ(d.records, "2:0:A,2:1:B,}");

    g_blocks.clear();
    MENU_SendEmptyLocalMenu();
    ASSERT_EQ(g_blocks.size(), 1u);
    EXPECT_EQ(g_blocks[0], (std::vector<std::uint8_t>{0x00, '#', 0x14, 0x04, 0x00}));
}

TEST_F(MenuDisplayEncoding, LongMenusAreCutIntoContinuationBlocks) {
    std::vector<std::string> texts;
    std::vector<MenuRecord *> items;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        texts.push_back("Item " + std::to_string(i) + " " + std::string(100, 'x'));
        items.push_back(r_.Item(texts.back().c_str(), "X"));
        expected += "2:" + std::to_string(256 + i) + ":" + texts.back() + ",";
    }
    MENU_SendMenu(MENU_SEND_MAIN, Records::Link(items), nullptr, 0, 0, MENU_FIRST_MAIN_ID);
    ASSERT_GE(g_blocks.size(), 2u);
    const Decoded d = DecodeMenu(g_blocks);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.records, expected + "}");
}

TEST_F(MenuDisplayEncoding, ToolbarStopItemsDoNotAdvanceTheIds) {
    MenuRecord *stop = r_.Item("Stop", "STOP");
    stop->itemId = MENU_ITEM_STOP;
    stop->image = "[:stop]";
    MenuRecord *go = r_.Item("Go", "GO");
    go->image = "[:go]";
    MenuRecord *list = Records::Link({stop, r_.Item(nullptr, nullptr, MENU_KIND_SEPARATOR), go});
    MENU_SendToolbar(list, nullptr, 300);
    ASSERT_EQ(g_blocks.size(), 1u);
    const std::vector<std::uint8_t> expected = {0x00, '#',  0x34, 0x01,                               //
                                                0x02, 0xFF, 0xFF, 'S',  't', 'o', 'p', 0,   '[', ':', //
                                                's',  't',  'o',  'p',  ']', 0,                       //
                                                0x10, 0x2C, 0x01, 0,    0,                            //
                                                0x02, 0x2D, 0x01, 'G',  'o', 0,   '[', ':', 'g', 'o',
                                                ']',  0,    0x00};
    EXPECT_EQ(g_blocks[0], expected);
}

TEST_F(MenuDisplayEncoding, TranslationTakesExactMatchFirstAndKeepsTheIcon) {
    Records &r = r_;
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"Copy", "Kopieren"},           // exact (case ignored) wins over the later name match
        {"&Copy", "Name"},              // '&' ignored under the name rule: the last match
        {"[:c]copy", "[:c]Name"},       // icon skipped in the comparison and kept in front
        {"Cut", "Cut"},                 // no entry: unchanged
        {"[:p]Paste", "[:x]Einfuegen"}, // the translation brings its own icon
    };
    MenuRecord *chain = Records::Chain({r.Translate("COPY", "Kopieren"), r.Translate("&copy", "Name"),
                                        r.Translate("Paste", "[:x]Einfuegen")});
    for (const Case &c : cases) {
        char out[256];
        const std::size_t n = MENU_TranslateText(out, c.text, chain);
        EXPECT_EQ(std::string(out, n), c.expected) << c.text;
    }
}

TEST(MenuWindowType, TypeNamesComeFromTheHelpTopic) {
    struct Case {
        const char *topic, *expected;
    } cases[] = {{"@(+)data_dump;x", "EMU:DATA.DUMP"}, {"@(=)Area;more", "AREA"}, {"list", "LIST"}};
    for (const Case &c : cases) {
        char out[64];
        MENU_WindowTypeName(c.topic, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.topic;
    }
}

// ---- choosing items ----

std::vector<std::string> g_hits;
int Hit(std::intptr_t) {
    if (CBF_GetExecuteMode() != 0)
        g_hits.push_back(CBF_GetLineBuffer());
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

class MenuDispatch : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ParResetInterpreter();
        root[1].next = CBF_TableRef(MENU_CommandTable());
        QVX_UseTestRootTable(root);
        WIN_ResetWindowList();
        WIN_ResetMessages();
        WIN_ResetInput();
        MENU_ResetPerMenu();
        MENU_ResetSlots();
        MENU_ResetDisplay();
        MENU_SetBlockSink(Capture);
        MENU_InstallInputServices();
        g_blocks.clear();
        g_hits.clear();
        while (HOST_EventCount())
            HOST_ConsumeEvent();
    }
    void TearDown() override {
        while (HOST_EventCount())
            HOST_ConsumeEvent();
        MENU_SetBlockSink(nullptr);
        MENU_ResetDisplay();
        MENU_ResetSlots();
        MENU_ResetPerMenu();
        WIN_ResetInput();
        WIN_ResetMessages();
        WIN_ResetWindowList();
        CBF_Reset();
        PAR_FunctionTableResetState();
        FileFixture::TearDown();
    }
    void Choose(std::vector<std::uint16_t> words) {
        HOST_AppendEvents(words.data(), words.size());
        EXPECT_EQ(WIN_DispatchInputEvent(), 1);
        EXPECT_EQ(HOST_EventCount(), 0u);
    }
};

TEST_F(MenuDispatch, ChosenMainMenuItemRunsItsCommand) {
    Put("base.men",
        "MENU\n(\nPOPUP \"&File\"\n(\nMENUITEM \"Hit\" \"HIT 1\"\nMENUITEM \"Hop\" \"HOP 2\"\n)\n)\n"
        "TOOLBAR\n(\nTOOLITEM \"Tip\" \"[:t]\" \"HIT 3\"\n)\n");
    ASSERT_EQ(CBF_ExecuteCommandLine("MENU.ReProgram base.men"), 1) << CBF_GetLastError();
    ASSERT_NE(MENU_BaseMenu(), nullptr);
    MENU_SendMainMenu();
    EXPECT_FALSE(MENU_MenuChanged());
    ASSERT_EQ(g_blocks.size(), 2u);
    const Decoded d = DecodeMenu({g_blocks[0]});
    EXPECT_EQ(d.records, "4:256:1:&File{2:257:Hit,2:258:Hop,}}");

    Choose({0x4200 + 258});
    Choose({0x4FFF, 259}); // the tool item follows the menu's ids
    // A held toolbar button repeats; one press runs once.
    std::vector<std::uint16_t> repeat = {0x4FFE, 257, 0x4FFE, 257, 0x4FFE, 257};
    HOST_AppendEvents(repeat.data(), repeat.size());
    EXPECT_EQ(WIN_DispatchInputEvent(), 1);
    EXPECT_EQ(g_hits, (std::vector<std::string>{"T::HOP 2", "T::HIT 3", "T::HIT 1"}));
    // An id that no record carries is consumed and does nothing.
    Choose({0x4200 + 999});
    EXPECT_EQ(g_hits.size(), 3u);
}

TEST_F(MenuDispatch, LocalMenuFromACommandTableRunsTheEntry) {
    MENU_ShowTableMenu(hitTable, nullptr);
    ASSERT_EQ(g_blocks.size(), 1u);
    const Decoded d = DecodeMenu(g_blocks);
    EXPECT_EQ(d.kind, 3);
    EXPECT_EQ(d.records, "2:0:HIT,2:1:HOP,}");
    Choose({0x4200 + 1});
    EXPECT_EQ(g_hits, std::vector<std::string>{"T::HOP"});

    // An empty table shows a single disabled "?".
    static CBF_entry empty[] = {{CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};
    g_blocks.clear();
    MENU_ShowTableMenu(empty, nullptr);
    EXPECT_EQ(DecodeMenu(g_blocks).records, "82:0:?,}");
}

TEST_F(MenuDispatch, WindowWithoutMenuGetsNoLocalMenu) {
    WinRecord window{};
    MENU_ShowLocalMenu(&window, 1, 2, nullptr);
    ASSERT_EQ(g_blocks.size(), 1u);
    EXPECT_EQ(g_blocks[0], (std::vector<std::uint8_t>{0x00, '#', 0x14, 0x04, 0x00}));
    EXPECT_EQ(MENU_CurrentLocalMenu(), nullptr);
}

TEST_F(MenuDispatch, WindowButtonBarOwnButtonsBlockAndBarEntries) {
    Put("buttons.men", "BUTTONS \"x:w\"\n(\nWIDTH WIDER\nMENUITEM \"Hi\" \"HIT\"\n)\n");
    ASSERT_EQ(CBF_ExecuteCommandLine("MENU.ReProgram buttons.men"), 1) << CBF_GetLastError();
    static CBF_entry buttons[] = {
        {CBF_TYPECOMMAND, "GO", "GO", "Go", 0, Hit, nullptr, nullptr},
        {CBF_TYPECOMMAND | CBF_FLAGDISABLED, "NO", "NO", "No", 0, Hit, nullptr, nullptr},
        {CBF_TYPECOMMAND | CBF_FLAGLOCKED, "LK", "LK", "Lk", 0, Hit, nullptr, nullptr},
        {CBF_TYPECOMMAND, "STOP", "STOP", "Stop", 0, Hit, nullptr, "Halt"},
        {0x10, nullptr, nullptr, "", 1, nullptr, nullptr, nullptr},
        {0x10, nullptr, nullptr, "", 3, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    WinRecord window{};
    window.windowNumber = 5;
    window.buttonsName = "X:W";
    window.localButtons = buttons;
    std::uint8_t out[256];
    const std::size_t n = MENU_EncodeWindowButtons(&window, out, sizeof out);
    const std::vector<std::uint8_t> expected = {0x27, 5,                 //
                                                2,    0, 0, 'G', 'o', 0, // own button
                                                0x82, 0, 0, 'L', 'k', 0, // locked: shown disabled
                                                2,    0, 0, 'H', 'a', 'l', 't',
                                                0,                       // STOP, with its alternative text
                                                0x0B, 0, 0, 'H', 'i', 0, // the BUTTONS block's item, WIDER
                                                4,    0, 0, 0,           // gap
                                                9,    0, 0, 1,   1,   1,   0, // fixed control
                                                0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), expected);
    EXPECT_EQ(window.stopButton, 0x8002);
    EXPECT_EQ(MENU_EncodeWindowButtons(&window, out, 10), 0u) << "a bar that does not fit is not written";
}

TEST_F(MenuDispatch, ButtonBarGoesOutAgainWhenTheButtonsChange) {
    static CBF_entry buttons[] = {
        {CBF_TYPECOMMAND, "GO", "GO", "Go", 0, Hit, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    // Shown: a window with buttons asks for its bar, one without does not.
    WinRecord *withButtons = WIN_Create(0x08, 0, 1, 0, 0, nullptr);
    withButtons->localButtons = buttons;
    withButtons->updateFlags = 0;
    WIN_Show();
    EXPECT_TRUE(withButtons->updateFlags & MENU_UPDATE_BUTTONS);
    WinRecord *plain = WIN_Create(0x08, 0, 1, 0, 0, nullptr);
    plain->updateFlags = 0;
    WIN_Show();
    EXPECT_FALSE(plain->updateFlags & MENU_UPDATE_BUTTONS);

    // Buttons taken away after a bar with buttons was sent: the empty bar must follow, once.
    std::uint8_t out[64];
    ASSERT_GT(MENU_EncodeWindowButtons(withButtons, out, sizeof out), 3u);
    withButtons->localButtons = nullptr;
    withButtons->updateFlags = 0;
    MENU_WindowButtonsChanged(withButtons);
    EXPECT_TRUE(withButtons->updateFlags & MENU_UPDATE_BUTTONS);
    ASSERT_EQ(MENU_EncodeWindowButtons(withButtons, out, sizeof out), 3u);
    EXPECT_EQ(out[2], 0x00);
    withButtons->updateFlags = 0;
    MENU_WindowButtonsChanged(withButtons);
    EXPECT_FALSE(withButtons->updateFlags & MENU_UPDATE_BUTTONS);

    // A new menu tree with a BUTTONS block for the plain window's type gives it a bar.
    plain->buttonsName = "X:W";
    Put("buttons.men", "BUTTONS \"x:w\"\n(\nMENUITEM \"Hi\" \"HIT\"\n)\n");
    ASSERT_EQ(CBF_ExecuteCommandLine("MENU.ReProgram buttons.men"), 1) << CBF_GetLastError();
    MENU_SendMainMenu();
    EXPECT_TRUE(plain->updateFlags & MENU_UPDATE_BUTTONS);
}

} // namespace
