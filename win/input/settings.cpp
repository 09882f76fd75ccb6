#include "win/input/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "host/file/prefs.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/arghistory.h"
#include "hostcmd/pdebug.h"
#include "hostcmd/storecmd.h"
#include "win/displaylist.h"
#include "win/message.h"
#include "win/output/dialogitems.h"
#include "win/window.h"

namespace {

// Preferences of the user-interface switches are kept in the user's preference file.
constexpr int kUiSettingStorageClass = 2;
constexpr const char *kDefaultStyleSheet = "qvxtransform.xsl";
constexpr const char *kStyleSheetPrefix = "XSLT Style Sheet: ";
constexpr int kStyleSheetStatusMax = 256;

constexpr WinTag kScriptDebugTag = WIN_MakeTag('S', 'P', 'D', 'B');
constexpr const char *kScriptDebugHelp = "@(=):setup.pdebug";
// Room for the ten recent parameter texts with their separators.
constexpr std::size_t kParamListSize = HIST_ARGUMENT_ENTRIES * (HIST_ARGUMENT_TEXT_MAX + 1) + 1;
// Item masks of the dialog rows that come and go.
constexpr std::uint32_t kMaskAlways = 3, kMaskMacroRow = 4, kMaskOnTopRow = 8;

struct ScriptDebugDialog {
    WinRecord *window = nullptr;
    // The items of the mask last attached; they stay until the next attach, so that an item whose
    // action closes the window is never freed under its own activation.
    std::vector<WinDialogItem> items;
    std::string paramList = std::string(kParamListSize, '\0');
    int changes = 0, laidOutChanges = 0;
};

struct SettingsState {
    WinMainFrameGeometry frame;
    int fontSize = 0;
    WinMetricsReader metricsReader = nullptr;
    std::string styleSheet;
    bool backupFiles = false;
    int asciiMode = 0;
    ScriptDebugDialog pdebug;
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
    // The group's table belongs to the script debug configuration; linked in by SETUP_GroupTable.
    {CBF_TYPEPRECOMMAND, "PDEBUG", "PDEBUG", "PDEBUG", 0, nullptr, nullptr, kScriptDebugHelp},
    // The settings-script writer's group; linked in by SETUP_GroupTable.
    {CBF_TYPEPRECOMMAND, "STO", "STORE", "STOre", 0, nullptr, nullptr, "@(=)setup.store"},
    // The settings of the subsystems above the core; filled by SETUP_SetSubsystemTable.
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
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
    SETUP_GroupTable();
    return commandTable;
}

void SETUP_SetSubsystemTable(CBF_entry *table) {
    for (CBF_entry *e = groupTable; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEINCLUDE)
            e->next = CBF_TableRef(table);
}

CBF_entry *SETUP_GroupTable() {
    for (CBF_entry *e = groupTable; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEPRECOMMAND && e->next == 0)
            e->next = CBF_TableRef(std::strcmp(e->longname, "STORE") == 0 ? COM_StoreSetupTable()
                                                                          : CFG_ScriptDebugCommandTable());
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

// ---- script debug configuration dialog ----

namespace {

ScriptDebugDialog &Pdebug() {
    return g_settings.pdebug;
}

WinDialogItem PlacedItem(std::uint32_t mask, int kind, int x, int y, int endX, int endY) {
    WinDialogItem item{};
    item.mask = mask;
    item.kind = kind;
    item.x = WIN_POS_ABS(x);
    item.y = WIN_POS_ABS(y);
    item.x2 = endX;
    item.y2 = endY;
    return item;
}

struct OptionRow {
    int option;
    std::uint32_t mask;
    int indent;
    const char *label;
};

// The rows are placed for the mask they are built for, so that a row that is left out leaves no
// gap; each frame closes one line below its last row.
std::vector<WinDialogItem> BuildScriptDebugItems(std::uint32_t mask) {
    constexpr int kRight = 66;                    // right column of the frames
    constexpr int kButtonX = 68, kButtonEnd = 77; // the buttons at the right
    std::vector<WinDialogItem> items;
    WinDialogItem frame = PlacedItem(1, WIN_ITEM_FRAME, 0, 0, kRight, 2);
    frame.text = "Script parameters";
    items.push_back(frame);
    WinDialogItem field = PlacedItem(1, WIN_ITEM_COMBOBOX, 1, 1, 52, 1);
    field.callback = PDEBUG_ParamField;
    field.command = "SETUP.PDEBUG.SP ";
    field.text = Pdebug().paramList.c_str();
    field.valueWord = static_cast<std::int32_t>(kParamListSize - 1);
    items.push_back(field);
    WinDialogItem clear = PlacedItem(1, WIN_ITEM_BUTTON, 54, 1, kRight - 1, 1);
    clear.text = "[:trash]clear";
    clear.callback = PDEBUG_Button;
    clear.valueWord = 0;
    items.push_back(clear);

    auto group = [&](const char *title, int top, std::initializer_list<OptionRow> rows) {
        const std::size_t frameAt = items.size();
        items.push_back(PlacedItem(1, WIN_ITEM_FRAME, 0, top, kRight, top));
        items[frameAt].text = title;
        int line = top;
        for (const OptionRow &row : rows) {
            if (!(row.mask & mask))
                continue;
            ++line;
            WinDialogItem box =
                PlacedItem(row.mask, WIN_ITEM_CHECKBOX, 1 + row.indent, line, kRight - 1, line);
            box.text = row.label;
            box.callback = PDEBUG_Option;
            box.valueWord = row.option;
            items.push_back(box);
        }
        items[frameAt].y2 = line + 1;
        return line + 1;
    };
    const int optionsEnd = group(
        "Debug options", 3,
        {{CFG_PDEBUG_TERM_SCRIPTS, 1, 0, "Terminate all pending KELPHORN scripts"},
         {CFG_PDEBUG_MACRO_RESET, kMaskMacroRow, 2, "Reset global macros after terminating scripts"},
         {CFG_PDEBUG_BLOCK_POSITION, 1, 0, "Block window positioning commands (FramePOS, CmdPOS, WinPOS)"},
         {CFG_PDEBUG_BLOCK_CLOSE, 1, 0, "Block window closing commands (WinCLEAR, WinPAGE.RESet)"}});
    group("Debug window options", optionsEnd + 1,
          {{CFG_PDEBUG_WINDOW_EXTERNAL, 1, 0, "Open debug window as external window"},
           {CFG_PDEBUG_WINDOW_ON_TOP, kMaskOnTopRow, 2, "Keep debug window on top"}});

    WinDialogItem ok = PlacedItem(1, WIN_ITEM_BUTTON, kButtonX, 1, kButtonEnd, 1);
    ok.text = "Ok";
    ok.callback = PDEBUG_Button;
    ok.valueWord = 1;
    items.push_back(ok);
    WinDialogItem reset = PlacedItem(1, WIN_ITEM_BUTTON, kButtonX, 3, kButtonEnd, 3);
    reset.text = "Reset";
    reset.command = "SETUP.PDEBUG.RES";
    reset.callback = PDEBUG_Button;
    reset.valueWord = 2;
    items.push_back(reset);
    items.push_back(WinDialogItem{});
    return items;
}

void RefreshParamList() {
    std::string &list = Pdebug().paramList;
    COM_HistoryJoin(list.data(), static_cast<int>(list.size()), HIST_LIST_PDEBUG);
}

void AttachScriptDebugItems(WinRecord *w, std::uint32_t mask) {
    ScriptDebugDialog &d = Pdebug();
    d.items = BuildScriptDebugItems(mask);
    d.laidOutChanges = d.changes;
    WIN_SetDialogItems(w, d.items.data(), mask);
    WIN_MeasureDialog(w);
}

int ScriptDebugUpdate(WinRecord *w) {
    ScriptDebugDialog &d = Pdebug();
    // The list follows the parameter history, so that the driver has it whenever it asks.
    RefreshParamList();
    const std::uint32_t mask = PDEBUG_DialogMask();
    if (w->items && (mask != w->itemMask || d.laidOutChanges != d.changes)) {
        AttachScriptDebugItems(w, mask);
        // Rows came or went: the window follows the dialog's height.
        if (w->showState >= 2 && w->contentHeight != w->height) {
            WIN_ClampSize(w, w->width, w->contentHeight);
            WIN_RecomputeDataArea(w);
            WIN_AllocateCells(w);
            w->updateFlags |= 0x12002;
        }
    }
    const int flushed = WIN_FlushDialog(w);
    return flushed < 0 ? -1 : 1;
}

void ScriptDebugClosed(WinRecord *w) {
    if (Pdebug().window == w)
        Pdebug().window = nullptr;
}

int OptionState(int option) {
    int state = CFG_ScriptDebugOption(option) ? 1 : 0;
    if (option == CFG_PDEBUG_WINDOW_ON_TOP && CFG_ScriptDebugOption(CFG_PDEBUG_WINDOW_EXTERNAL))
        state |= 2;
    if (option == CFG_PDEBUG_MACRO_RESET && !CFG_ScriptDebugOption(CFG_PDEBUG_TERM_SCRIPTS))
        state |= 2;
    return state;
}

// Get requests of buttons and check boxes carry no text, only the state.
int StateAnswer(int value, char *buffer, char *state) {
    if (!buffer)
        return value;
    buffer[0] = 0;
    if (state)
        *state = static_cast<char>(value);
    return 0;
}

} // namespace

std::uint32_t PDEBUG_DialogMask() {
    std::uint32_t mask = kMaskAlways;
    if (CFG_ScriptDebugOption(CFG_PDEBUG_TERM_SCRIPTS))
        mask |= kMaskMacroRow;
    if (!CFG_ScriptDebugOption(CFG_PDEBUG_WINDOW_EXTERNAL))
        mask |= kMaskOnTopRow;
    return mask;
}

int PDEBUG_ChangeCount() {
    return Pdebug().changes;
}

int PDEBUG_ParamField(WinDialogItem *, char *buffer, char *, const char *text) {
    if (text)
        return 1; // the buffer holds "SETUP.PDEBUG.SP " and the committed text
    if (!buffer)
        return 0;
    const char *params = CFG_ScriptDebugParams();
    const std::size_t n = std::min(std::strlen(params), WIN_ITEM_TEXT_MAX);
    std::memcpy(buffer, params, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int PDEBUG_Button(WinDialogItem *item, char *buffer, char *state, const char *text) {
    const int button = item ? item->valueWord : -1;
    if (!text)
        return StateAnswer(button == 0 && *CFG_ScriptDebugParams() == 0 ? 2 : 0, buffer, state);
    switch (button) {
    case 0:
        CFG_SetScriptDebugParams("");
        return 0;
    case 1:
        if (WinRecord *w = Pdebug().window; w && WIN_IsListed(w))
            WIN_Close(w);
        return 0;
    case 2:
        ++Pdebug().changes;
        return 1; // runs the item's command
    default:
        return 0;
    }
}

int PDEBUG_Option(WinDialogItem *item, char *buffer, char *state, const char *text) {
    const int option = item ? item->valueWord : -1;
    std::uint8_t *byte = CFG_ScriptDebugOptionByte(option);
    if (!byte)
        return StateAnswer(0, buffer, state);
    if (!text)
        return StateAnswer(OptionState(option), buffer, state);
    *byte = *byte ? 0 : 1;
    if (option == CFG_PDEBUG_TERM_SCRIPTS || option == CFG_PDEBUG_WINDOW_EXTERNAL)
        ++Pdebug().changes;
    return 0;
}

WinRecord *WIN_OpenScriptDebugDialog(const char *title) {
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_DIALOG, 0, 0, 0, 0, nullptr, kScriptDebugTag);
    if (!w)
        return nullptr;
    ScriptDebugDialog &d = Pdebug();
    d.window = w;
    w->helpContext = kScriptDebugHelp;
    if (title && *title) {
        // Re-created by its command, whoever opened it.
        WIN_SetWindowCommand(w, 0, 0, "SETUP.PDEBUG");
        WIN_SetHeaderText(w, title);
    }
    w->callbacks.update = ScriptDebugUpdate;
    w->callbacks.event = WIN_DialogEventHook;
    w->callbacks.closeHook = ScriptDebugClosed;
    RefreshParamList();
    AttachScriptDebugItems(w, PDEBUG_DialogMask());
    WIN_Show();
    return w;
}

void WIN_ResetSettings() {
    g_settings = SettingsState{};
}

QVX_REGISTER_RESET(WIN_ResetSettings, QVX_RESET_WINDOWS)
