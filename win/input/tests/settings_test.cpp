#include "win/input/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/file/prefs.h"
#include "host/file/tests/filefixture.h"
#include "testing/testdevice.h"
#include "win/displaylist.h"
#include "win/message.h"
#include "win/window.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Display requests handed over while a test runs.
struct Capture {
    Bytes buffer = Bytes(1 << 16);
    std::vector<Bytes> blocks;
};
Capture cap;
std::uint8_t *CaptureOpen() {
    return cap.buffer.data();
}
void CaptureSend(std::size_t length) {
    cap.blocks.emplace_back(cap.buffer.begin() + 2,
                            cap.buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void CaptureRelease() {}
const WinDisplayBlockIo kCaptureIo{CaptureOpen, CaptureSend, CaptureRelease, 1 << 15, 1024};

// The requests as texts: op byte followed by the request's text.
std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const Bytes &b : cap.blocks) {
        if (b.size() < 3 || b[1] != '#')
            continue;
        std::string r(1, static_cast<char>(b[2]));
        for (std::size_t i = 3; i < b.size() && b[i] != 0 && b[i] != 0x0D; ++i)
            r += static_cast<char>(b[i]);
        out.push_back(r);
    }
    return out;
}

class WindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        WIN_ResetWindowList();
        WIN_ResetSettings();
        WIN_ResetDisplayList();
        WIN_SetDisplayBlockIo(&kCaptureIo);
        cap.blocks.clear();
        WIN_SetFontCellSize(0, 8, 16);
        WIN_SetFontCellSize(1, 10, 20);
        WIN_SetFontCellSize(2, 12, 24);
    }
    void TearDown() override {
        for (WinRecord *w : windows)
            WIN_ListRemove(w);
        WIN_SetDisplayBlockIo(nullptr);
        WIN_ResetDisplayList();
        WIN_ResetWindowList();
        WIN_ResetSettings();
        WIN_SetMetricsReader(nullptr);
    }
    WinRecord &Window(int columns, int lines, int font) {
        records.emplace_back(std::make_unique<WinRecord>());
        WinRecord &w = *records.back();
        WIN_SetFont(&w, font);
        w.width = columns;
        w.height = lines;
        w.definitionPending = 1;
        WIN_RecomputeDataArea(&w);
        WIN_ListAddFront(&w);
        windows.push_back(&w);
        return w;
    }
    std::vector<std::unique_ptr<WinRecord>> records;
    std::vector<WinRecord *> windows;
};

TEST_F(WindowLayoutTest, FontChangeKeepsThePixelSizeOfEveryWindow) {
    WinRecord &a = Window(80, 20, 0);
    WinRecord &b = Window(33, 7, 1);
    b.minimised = 1;
    static int reads;
    reads = 0;
    WIN_SetMetricsReader([] {
        ++reads;
        WIN_SetFontCellSize(0, 7, 14);
        WIN_SetFontCellSize(1, 9, 18);
    });
    a.updateFlags = 0;
    WIN_SetFontSize(12, 0);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(a.width, 92) << "640 pixels in 7-pixel cells, rounded up";
    EXPECT_EQ(a.height, 23) << "320 pixels in 14-pixel cells, rounded up";
    EXPECT_EQ(a.cellWidth, 7);
    EXPECT_EQ(b.width, 37);
    EXPECT_EQ(b.height, 8);
    EXPECT_EQ(a.updateFlags & 0x12002u, 0x12002u);
    EXPECT_EQ(a.definitionPending, 0);
    EXPECT_EQ(b.definitionPending, 1) << "a minimised window stays pending";
    EXPECT_GE(a.bufferWidth, a.width - a.shownFixedColumns);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"WFONTSIZE=12", "&"}));
    EXPECT_EQ(WIN_CurrentFontSize(), 12);

    cap.blocks.clear();
    WIN_SetFontSize(9, 1);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"WDIALOGFONTSIZE=9", "&"}));
    EXPECT_EQ(WIN_CurrentFontSize(), 12) << "the dialog font is another setting";

    cap.blocks.clear();
    WIN_ZoomFontSize(-2);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"WFONTSIZE=10", "&"}));

    cap.blocks.clear();
    WIN_SendScreenSetting("THEME=dark");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"WTHEME=dark"})) << "no refresh request";
}

TEST_F(WindowLayoutTest, SizesAreClampedAfterTheLayout) {
    WinRecord &w = Window(4000, 250, 2); // 12 x 24 pixel cells
    WIN_SetFontCellSize(2, 6, 12);
    WIN_LayoutAllWindows();
    EXPECT_EQ(w.width, WIN_MAX_WIDTH);
    EXPECT_EQ(w.height, WIN_MAX_HEIGHT);
}

TEST_F(WindowLayoutTest, OneWindowGetsAnotherFontOrPixelSize) {
    WinRecord &w = Window(80, 20, 0);
    WinRecord &other = Window(50, 10, 0);
    WIN_SetWindowFontIndex(&w, 2); // 8x16 -> 12x24
    EXPECT_EQ(w.font, 2);
    EXPECT_EQ(w.width, 54);
    EXPECT_EQ(w.height, 14);
    EXPECT_EQ(other.width, 50) << "other windows stay";

    // Event 0x6230: the window's font became slot 0 with 5 x 10 pixel cells while it kept
    // 640 x 320 pixels.
    w.font = 0;
    WIN_SetFontCellSize(0, 5, 10);
    WIN_ResizeWindowPixels(&w, 640, 320);
    EXPECT_EQ(w.width, 128);
    EXPECT_EQ(w.height, 32);
    EXPECT_EQ(w.cellWidth, 5);
    EXPECT_EQ(other.width, 50) << "only that window";
    WIN_ResizeWindowPixels(&w, 641, 1);
    EXPECT_EQ(w.width, 129);
    EXPECT_EQ(w.height, 1);
}

TEST(SettingsTest, MainFrameGeometryIsKept) {
    WIN_ResetSettings();
    EXPECT_FALSE(WIN_MainFrameGeometry().known);
    WIN_StoreMainFrameGeometry(2, -8, 12, 1280, 1024);
    const WinMainFrameGeometry &g = WIN_MainFrameGeometry();
    EXPECT_TRUE(g.known);
    EXPECT_EQ(g.showState, 2);
    EXPECT_EQ(g.left, -8);
    EXPECT_EQ(g.top, 12);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 1024);
    WIN_ResetSettings();
}

TEST(SettingsTest, StyleSheetStatusText) {
    WIN_ResetSettings();
    WIN_ResetMessages();
    char text[300];
    WIN_FormatStyleSheetStatus(text, sizeof text);
    EXPECT_STREQ(text, "XSLT Style Sheet: qvxtransform.xsl (default)");
    WIN_ShowStyleSheet();
    EXPECT_STREQ(WIN_MessageState().text, "XSLT Style Sheet: qvxtransform.xsl (default)");
    WIN_SetStyleSheet("/home/u/report.xsl");
    WIN_FormatStyleSheetStatus(text, sizeof text);
    EXPECT_STREQ(text, "XSLT Style Sheet: /home/u/report.xsl");
    const std::string longName = "/" + std::string(300, 'd') + "/sheet.xsl";
    WIN_SetStyleSheet(longName.c_str());
    WIN_FormatStyleSheetStatus(text, sizeof text);
    const std::string shown = text;
    EXPECT_EQ(shown.size(), 256u);
    EXPECT_EQ(shown.rfind("XSLT Style Sheet: ", 0), 0u);
    EXPECT_EQ(shown.substr(shown.size() - 10), "/sheet.xsl") << "the beginning of the name is cut";
    WIN_ResetSettings();
    WIN_ResetMessages();
}

class UiSettingTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        std::filesystem::create_directories(dir_ / "user");
        std::filesystem::create_directories(dir_ / "sys");
        PREF_SetDirectories(Path("user").c_str(), Path("sys").c_str());
        PREF_Reset();
    }
    void TearDown() override {
        PREF_Reset();
        PREF_SetDirectories("", "");
        FileFixture::TearDown();
    }
};

TEST_F(UiSettingTest, SwitchesAreStoredAsBooleanPreferences) {
    struct {
        int setting, value;
        const char *name;
        bool stored;
    } const cases[] = {
        {1, 1, "Ui.SnapWindows", true},
        {2, 0, "Ui.GlobalFindDialog", false},
        {3, 0x8000, "Ui.WinExtAlwaysOnTop", true},
        {1, 0, "Ui.SnapWindows", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WIN_StoreUiSetting(c.setting, c.value), 1) << c.name;
        std::uint8_t value = 0xFF;
        EXPECT_EQ(PREF_GetBool(c.name, &value, 0xFF), PREF_OK) << c.name;
        EXPECT_EQ(value, c.stored ? 1 : 0) << c.name;
        EXPECT_EQ(PREF_GetType(c.name), PREF_TYPE_BOOL);
    }
    const std::size_t count = PREF_Count();
    EXPECT_EQ(WIN_StoreUiSetting(0, 1), 0);
    EXPECT_EQ(WIN_StoreUiSetting(4, 1), 0);
    EXPECT_EQ(PREF_Count(), count) << "other settings are ignored";
}

// The SETUP commands through the command interpreter.
CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class SetupCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        CBF_Reset();
        WIN_ResetMessages();
        WIN_ResetSettings();
        root[1].next = CBF_TableRef(SETUP_CommandTable());
        QVX_UseTestRootTable(root);
    }
    void TearDown() override {
        CBF_Reset();
        WIN_ResetMessages();
        WIN_ResetSettings();
    }
    // "" when the line ran, else the error it raised.
    std::string Run(const char *line) {
        if (CBF_ExecuteCommandLine(line) == 1)
            return "";
        return CBF_GetLastError();
    }
};

TEST_F(SetupCommandTest, AsciiTextSelectsTheDisplayMode) {
    struct {
        const char *line;
        int mode;
    } const cases[] = {
        {"SETUP.ASCIITEXT HEX7", 0x101},  {"SETUP.ASCIITEXT full7", 0x01}, {"SETUP.ASCIITEXT PART8", 0x02},
        {"SETUP.ASCIITEXT PART7", 0x03},  {"SETUP.ASCIITEXT PC8", 0x28},   {"SETUP.ASCIITEXT DBCS", 0x08},
        {"SETUP.ASCIITEXT EUC-JP", 0x18}, {"SETUP.ASCIITEXT UTF-8", 0x40}, {"SETUP.ASCIITEXT HEX8", 0x100},
        {"SETUP.ASCIITEXT", 0x00},        {"SETUP.ASCIITEXT UTF-8", 0x40}, {"SETUP.ASCIITEXT FULL8", 0x00},
        {"SETUP.ASCIITEXT DBCS", 0x08},   {"SETUP.ASCIITEXT ,", 0x00},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Run(c.line), "") << c.line;
        EXPECT_EQ(SETUP_AsciiMode(), c.mode) << c.line;
    }
}

TEST_F(SetupCommandTest, AsciiTextErrorsKeepTheMode) {
    ASSERT_EQ(Run("SETUP.ASCIITEXT UTF-8"), "");
    EXPECT_EQ(Run("SETUP.ASCIITEXT LATIN1"), "##cbf_invkeyw");
    EXPECT_EQ(Run("SETUP.ASCIITEXT PC8 HEX8"), "##cbf_nomorearg");
    EXPECT_EQ(SETUP_AsciiMode(), 0x40) << "a line that fails changes nothing";
}

TEST_F(SetupCommandTest, BakFileSwitchesAndToggles) {
    struct {
        const char *line;
        bool on;
    } const cases[] = {
        {"SETUP.BAKfile ON", true}, {"SETUP.BAK OFF", false}, {"SETUP.BAKFILE", true},
        {"SETUP.BAKfile", false},   {"SETUP.BAK on", true},   {"SETUP.BAK ON", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Run(c.line), "") << c.line;
        EXPECT_EQ(SETUP_BackupFilesEnabled(), c.on) << c.line;
    }
    EXPECT_EQ(Run("SETUP.BAKfile MAYBE"), "##cbf_onlyonoff");
    EXPECT_EQ(Run("SETUP.BAKfile OFF 1"), "##cbf_nomorearg");
    EXPECT_TRUE(SETUP_BackupFilesEnabled());
    EXPECT_EQ(Run("SETUP"), "##cbf_needsubcmd");
    EXPECT_EQ(Run("SETUP.NOSUCH"), "##cbf_invcomm");
}

} // namespace
