#include "win/input/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "host/file/prefs.h"
#include "win/displaylist.h"
#include "win/message.h"
#include "win/window.h"

namespace {

// Preferences of the user-interface switches are kept in the user's preference file.
constexpr int kUiSettingStorageClass = 2;
constexpr const char *kDefaultStyleSheet = "qvxtransform.xsl";
constexpr const char *kStyleSheetPrefix = "XSLT Style Sheet: ";
constexpr int kStyleSheetStatusMax = 256;

struct SettingsState {
    WinMainFrameGeometry frame;
    int fontSize = 0;
    WinMetricsReader metricsReader = nullptr;
    std::string styleSheet;
    bool backupFiles = false;
    int asciiMode = 0;
};
SettingsState g_settings;

int CeilDiv(int value, int divisor) {
    return divisor > 0 ? (value + divisor - 1) / divisor : value;
}

// The part of the layout that follows the new cell size: the window's pixel size stays.
void ApplyPixelSize(WinRecord *w, int pixelWidth, int pixelHeight) {
    WIN_InvalidateWindowDisplay(*w);
    const int columns = w->cellWidth > 0 ? CeilDiv(pixelWidth, w->cellWidth) : w->width;
    const int lines = w->cellHeight > 0 ? CeilDiv(pixelHeight, w->cellHeight) : w->height;
    WIN_ClampSize(w, columns, lines);
    WIN_RecomputeDataArea(w);
    WIN_AllocateCells(w);
    if (!w->minimised)
        w->definitionPending = 0;
    w->updateFlags |= 0x12002;
}

void RelayoutWithFont(WinRecord *w, int font) {
    const int pixelWidth = w->width * w->cellWidth, pixelHeight = w->height * w->cellHeight;
    WIN_SetFont(w, font);
    ApplyPixelSize(w, pixelWidth, pixelHeight);
}

CBF_entry asciiKeywords[] = {
    {CBF_TYPEVALUEKEYWORD, "FULL8", "FULL8", "FULL8", 0x00, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "FULL7", "FULL7", "FULL7", 0x01, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "HEX8", "HEX8", "HEX8", 0x100, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "HEX7", "HEX7", "HEX7", 0x101, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "PART8", "PART8", "PART8", 0x02, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "PART7", "PART7", "PART7", 0x03, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "PC8", "PC8", "PC8", 0x28, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "DBCS", "DBCS", "DBCS", 0x08, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "EUC-JP", "EUC-JP", "EUC-JP", 0x18, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "UTF-8", "UTF-8", "UTF-8", 0x40, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "ASCIITEXT", "ASCIITEXT", "ASCIITEXT", 0, SETUP_CmdAsciiText, nullptr,
     "@(=)setup.asciitext"},
    {CBF_TYPECOMMAND, "BAK", "BAKFILE", "BAKfile", 0, SETUP_CmdBakFile, nullptr, "@(=)setup.bakfile"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "SETUP", "SETUP", "SETUP", CBF_TableRef(groupTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

const char *WIN_UiSettingName(int setting) {
    switch (setting) {
    case 1:
        return "Ui.SnapWindows";
    case 2:
        return "Ui.GlobalFindDialog";
    case 3:
        return "Ui.WinExtAlwaysOnTop";
    default:
        return nullptr;
    }
}

int WIN_StoreUiSetting(int setting, int value) {
    const char *name = WIN_UiSettingName(setting);
    if (!name)
        return 0;
    return PREF_SetBool(name, kUiSettingStorageClass, value != 0) == PREF_OK ? 1 : 0;
}

void WIN_StoreMainFrameGeometry(int showState, int left, int top, int width, int height) {
    g_settings.frame = {showState, left, top, width, height, true};
}

const WinMainFrameGeometry &WIN_MainFrameGeometry() {
    return g_settings.frame;
}

void WIN_SendScreenSetting(const char *text) {
    WIN_SendScreenSettingRequest(text ? text : "");
    WIN_ReadScreenMetrics();
    WIN_LayoutAllWindows();
}

void WIN_SetFontSize(int size, int dialog) {
    char text[48];
    std::snprintf(text, sizeof text, dialog ? "DIALOGFONTSIZE=%i" : "FONTSIZE=%i", size);
    if (!dialog)
        g_settings.fontSize = size;
    WIN_SendScreenSetting(text);
    WIN_SendLayoutDone();
}

void WIN_ZoomFontSize(int amount) {
    WIN_SetFontSize(g_settings.fontSize + amount, 0);
}

int WIN_CurrentFontSize() {
    return g_settings.fontSize;
}

void WIN_SetMetricsReader(WinMetricsReader reader) {
    g_settings.metricsReader = reader;
}

void WIN_ReadScreenMetrics() {
    if (g_settings.metricsReader)
        g_settings.metricsReader();
}

void WIN_LayoutAllWindows() {
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (WinRecord *w = WIN_WindowAt(i))
            RelayoutWithFont(w, w->font);
}

void WIN_SetWindowFontIndex(WinRecord *window, int font) {
    if (window)
        RelayoutWithFont(window, font);
}

void WIN_ResizeWindowPixels(WinRecord *window, int pixelWidth, int pixelHeight) {
    if (!window)
        return;
    WIN_SetFont(window, window->font); // takes the cell size its font slot has now
    ApplyPixelSize(window, pixelWidth, pixelHeight);
}

void WIN_SetStyleSheet(const char *file) {
    g_settings.styleSheet = file ? file : "";
}

const char *WIN_StyleSheet() {
    return g_settings.styleSheet.c_str();
}

void WIN_FormatStyleSheetStatus(char *out, int size) {
    if (!out || size <= 0)
        return;
    std::string text = kStyleSheetPrefix;
    if (g_settings.styleSheet.empty()) {
        text += kDefaultStyleSheet;
        text += " (default)";
    } else {
        // A long path loses its beginning: the file name at its end is what tells sheets apart.
        const std::size_t room = kStyleSheetStatusMax - text.size();
        const std::string &sheet = g_settings.styleSheet;
        text += sheet.size() > room ? sheet.substr(sheet.size() - room) : sheet;
    }
    std::snprintf(out, static_cast<std::size_t>(size), "%s", text.c_str());
}

void WIN_ShowStyleSheet() {
    char text[kStyleSheetStatusMax + 1];
    WIN_FormatStyleSheetStatus(text, sizeof text);
    WIN_StatusMessage(text);
}

CBF_entry *SETUP_CommandTable() {
    return commandTable;
}

CBF_entry *SETUP_GroupTable() {
    return groupTable;
}

int SETUP_CmdAsciiText(std::intptr_t) {
    // The mode is applied only when the whole line is right, so that a mistyped keyword leaves
    // the display as it was.
    int mode = 0;
    CBF_PushTable(asciiKeywords);
    const char *p = CBF_GetScanPosition();
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
    }
    if (CBF_MatchKeyword(asciiKeywords, 0))
        mode = static_cast<int>(CBF_Match().entry->next);
    else if (CBF_GetWordBuffer()[0] != 0)
        CBF_ErrorAtArgument("##cbf_invkeyw");
    if (CBF_EndOfArguments())
        SETUP_SetAsciiMode(mode);
    return 1;
}

int SETUP_CmdBakFile(std::intptr_t) {
    bool on = g_settings.backupFiles;
    CBF_ScanOnOff(&on);
    if (CBF_EndOfArguments())
        SETUP_SetBackupFiles(on);
    return 1;
}

bool SETUP_BackupFilesEnabled() {
    return g_settings.backupFiles;
}

void SETUP_SetBackupFiles(bool on) {
    g_settings.backupFiles = on;
}

void SETUP_SetAsciiMode(int mode) {
    g_settings.asciiMode = mode;
}

int SETUP_AsciiMode() {
    return g_settings.asciiMode;
}

void WIN_ResetSettings() {
    g_settings = SettingsState{};
}
