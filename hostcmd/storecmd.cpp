#include "hostcmd/storecmd.h"

#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/os/env.h"
#include "host/os/fs.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/store.h"
#include "script/commands/macros.h"
#include "script/loader.h"
#include "script/pbreak.h"
#include "script/stack.h"
#include "win/input/area.h"
#include "win/message.h"

namespace {

constexpr int kMaxSections = 202;
constexpr int kScriptFileType = 4;
constexpr const char *kStoreCommands = "STOre/ClipSTOre/AutoSTOre";

struct AutoStoreRequest {
    bool active = false;
    std::string file;
    std::vector<CBF_entry *> sections;
    bool date = true;
};

struct StoreCommandState {
    AutoStoreRequest autoStore;
    // Deprecated keywords whose note was shown in this run.
    std::vector<const CBF_entry *> noted;
};
StoreCommandState g_cmd;

void ResetStoreCommands() {
    g_cmd = StoreCommandState{};
}

int StoreSection(std::intptr_t) {
    const StoreSettings &s = COM_StoreSettingsRecord();
    COM_StoreLine("// STOre/ClipSTOre initial settings");
    COM_StoreLine("SETUP.STOre.RESet");
    COM_StoreOnOff("SETUP.STOre.SYMBOLIC", s.symbolicDefault);
    if (s.compact)
        COM_StoreOnOff("SETUP.STOre.COMPACT", true);
    if (s.indentTab)
        COM_StoreLine("SETUP.STOre.INDENTation TAB");
    else
        COM_StoreDecimal("SETUP.STOre.INDENTation", s.indentWidth);
    COM_StoreEmptyLine();
    return 1;
}

void StoreBreakpointLine(const char *line, void *) {
    COM_StoreLine(line);
}

int AreaSection(std::intptr_t) {
    AREA_StoreSettings(COM_StoreLine);
    return 1;
}
int HistorySection(std::intptr_t) {
    HIST_StoreSection();
    return 1;
}
int PathSection(std::intptr_t) {
    PATH_StoreSection();
    return 1;
}
int GlobalSection(std::intptr_t) {
    KEL_StoreGlobalMacros();
    return 1;
}
int PbreakSection(std::intptr_t) {
    KEL_StoreBreakpoints(StoreBreakpointLine, nullptr);
    return 1;
}

constexpr std::uint32_t kSection = CBF_TYPECOMMAND;
constexpr std::uint32_t kHidden = CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY;

// Sections whose writers come with the window store, the window pages, the colour, editor, PDF
// viewer and help settings write nothing until those parts exist.
CBF_entry windowsTable[] = {
    {kSection, "W", "WIN", "Win", 0, nullptr, nullptr, "@(=)com_store_win"},
    {kSection, "WPAGE", "WINPAGE", "WinPAGE", 0, nullptr, nullptr, "@(=)com_store_winpage"},
    {kSection, "WTOP", "WINTOP", "WinTOP", 0, nullptr, nullptr, "@(=)com_store_wintop"},
    {kHidden, "ND", "NODATE", "NoDate", 0, COM_StoreNoDate, nullptr, nullptr},
    {kHidden, "S", "SYMBOLIC", "Symbolic", 1, COM_StoreSetSymbolic, nullptr, nullptr},
    {kHidden, "HEX", "HEX", "HEX", 0, COM_StoreSetSymbolic, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry setupSections[] = {
    {kSection, "COLOR", "COLOR", "COLOR", 0, nullptr, nullptr, "@(=)com_store_color"},
    {kSection, "EDITOR", "EDITOR", "EDITOR", 0, nullptr, nullptr, "@(=)com_store_editor"},
    {kSection, "PDFV", "PDFVIEWER", "PDFViewer", 0, nullptr, nullptr, "@(=)com_store_pdfviewer"},
    {kSection, "STO", "STORE", "STOre", 0, StoreSection, nullptr, "@(=)com_store_store"},
    {kHidden, "V", "VAR", "Var", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry hostSections[] = {
    {CBF_TYPEINCLUDE, "", "", "", CBF_TableRef(windowsTable), nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", CBF_TableRef(setupSections), nullptr, nullptr, nullptr},
    {kSection, "AREA", "AREA", "AREA", 0, AreaSection, nullptr, "@(=)com_store_area"},
    {kSection, "BM", "BOOKMARK", "BOOKMARK", 0, nullptr, nullptr, "@(=)com_store_bookmark"},
    {kSection, "HIST", "HISTORY", "HISTory", 0, HistorySection, nullptr, "@(=)com_store_history"},
    {kSection, "HELP", "HELP", "HELP", 0, nullptr, nullptr, "@(=)com_store_help"},
    {kSection, "GLOBAL", "GLOBAL", "GLOBAL", 0, GlobalSection, nullptr, "@(=)com_store_global"},
    {kSection, "PBREAK", "PBREAK", "PBREAK", 0, PbreakSection, nullptr, "@(=)com_store_pbreak"},
    {kSection, "PATH", "PATH", "PATH", 0, PathSection, nullptr, "@(=)com_store_path"},
    {CBF_TYPEPUNCTUATION, "%", "%", "formats", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEPUNCTUATION, "/", "/", "options", 0, nullptr, nullptr, nullptr},
    // The sections of the subsystems above the core; filled by COM_StoreSetSubsystemSections.
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry formatTable[] = {
    {CBF_TYPEKEYWORD, "Y", "SYMBOL", "sYmbol", 1, COM_StoreSetSymbolic, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "NY", "NOSYMBOL", "NosYmbol", 0, COM_StoreSetSymbolic, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry optionTable[] = {
    {CBF_TYPEKEYWORD, "ND", "NODATE", "NoDate", 0, COM_StoreNoDate, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "STO", "STORE", "STOre", COM_STORE_KIND_FILE, COM_CmdStore, nullptr, "@(=)com_store"},
    {CBF_TYPECOMMAND, "AUTOSTO", "AUTOSTORE", "AutoSTOre", COM_STORE_KIND_AUTO, COM_CmdStore, nullptr,
     "@(=)com_autostore"},
    {CBF_TYPECOMMAND, "CLIPSTO", "CLIPSTORE", "ClipSTOre", COM_STORE_KIND_CLIP, COM_CmdStore, nullptr,
     "@(=)com_clipstore"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int CmdSetupReset(std::intptr_t);
int CmdSetupCompact(std::intptr_t);
int CmdSetupSymbolic(std::intptr_t);
int CmdSetupIndentation(std::intptr_t);

CBF_entry setupTable[] = {
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CmdSetupReset, nullptr, "@(=)setup.store.reset"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "COMPACT", "COMPACT", "COMPACT", 0, CmdSetupCompact, nullptr,
     "@(=)setup.store.compact"},
    {CBF_TYPECOMMAND, "SYMBOLIC", "SYMBOLIC", "SYMBOLIC", 0, CmdSetupSymbolic, nullptr,
     "@(=)setup.store.symbolic"},
    {CBF_TYPECOMMAND, "INDENT", "INDENTATION", "INDENTation", 0, CmdSetupIndentation, nullptr,
     "@(=)setup.store.indentation"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry tabKeyword[] = {
    {CBF_TYPEKEYWORD, "TAB", "TAB", "TAB", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

bool IsDeprecated(const CBF_entry *entry) {
    return entry == &windowsTable[3] || entry == &windowsTable[4] || entry == &windowsTable[5];
}

void NoteDeprecated(const CBF_entry *entry) {
    for (const CBF_entry *e : g_cmd.noted)
        if (e == entry)
            return;
    g_cmd.noted.push_back(entry);
    char text[300];
    if (entry->handler == COM_StoreSetSymbolic)
        std::snprintf(
            text, sizeof text,
            "INFO: Keywords 'HEX' and 'Symbolic' are deprecated with %s. Use %%NosYmbol or %%sYmbol "
            "instead",
            kStoreCommands);
    else if (entry->handler == COM_StoreNoDate)
        std::snprintf(
            text, sizeof text,
            "INFO: Keywords 'NoDate' is deprecated with %s. Omit it with ClipSTOre (since it is not "
            "required) and use option '/NoDate' with STOre/AutoSTOre instead.",
            kStoreCommands);
    else
        std::snprintf(text, sizeof text, "INFO: '%s' is deprecated with %s", CBF_GetEntryLabel(entry),
                      kStoreCommands);
    WIN_PrintNote(text);
}

// The kind's softkey offer: what a kind cannot use is not offered.
void AdjustOffer(int kind) {
    CBF_SetEntryDisabledPtr(&hostSections[10], kind == COM_STORE_KIND_CLIP);
    const bool autoStore = kind == COM_STORE_KIND_AUTO;
    CBF_SetEntryDisabledPtr(&hostSections[9], autoStore);
    CBF_SetEntryDisabledPtr(&windowsTable[4], autoStore);
    CBF_SetEntryDisabledPtr(&setupSections[2], autoStore);
}

// The sections, formats and options of the command line, in order.
std::vector<CBF_entry *> ReadSections(CBF_entry *sectionTable, bool *date) {
    std::vector<CBF_entry *> list;
    bool optionSeen = false;
    for (;;) {
        // What may be typed here is offered: the sections, "%" formats and "/" options.
        CBF_PushTable(sectionTable);
        const char *p = CBF_CheckInputLeft();
        while (*p == ' ' || *p == '\t')
            ++p;
        CBF_SetScanPosition(p);
        if (*p == 0)
            break;
        if (optionSeen)
            CBF_ErrorSyntaxAtArgument();
        CBF_entry *table = sectionTable;
        const bool format = *p == '%', option = *p == '/';
        if (format || option) {
            CBF_SetScanPosition(p + 1);
            table = format ? formatTable : optionTable;
        }
        if (!CBF_MatchKeyword(table, 0)) {
            CBF_CheckLockedKeyword();
            CBF_ErrorInvalidKeyword();
        }
        CBF_entry *entry = CBF_Match().entry;
        while (CBF_EntryType(entry) == CBF_TYPEPRECOMMAND) {
            CBF_entry *group = CBF_TableOf(entry->next);
            if (*CBF_CheckInputLeft() == 0)
                CBF_ErrorNeedKeyword();
            if (!CBF_MatchKeyword(group, 0)) {
                CBF_CheckLockedKeyword();
                CBF_ErrorInvalidKeyword();
            }
            entry = CBF_Match().entry;
        }
        if (entry->handler == COM_StoreNoDate)
            *date = false;
        if (option) {
            optionSeen = true;
            continue;
        }
        if (!format) {
            CBF_SetEntryLockedPtr(entry, true);
            CBF_SetEntryLockedPtr(&hostSections[9], false);
        } else {
            CBF_SetEntryLockedPtr(&hostSections[9], true);
        }
        if (list.size() >= kMaxSections)
            CBF_ErrorSyntaxAtArgument();
        list.push_back(entry);
        if (Executing() && IsDeprecated(entry))
            NoteDeprecated(entry);
    }
    return list;
}

void UnlockAll(CBF_entry *sectionTable) {
    CBF_ChangeFlagsDeep(sectionTable, 0, CBF_FLAGLOCKED);
    CBF_ChangeFlagsDeep(formatTable, 0, CBF_FLAGLOCKED);
}

void StartAutoStoreScript(const std::string &file, bool defaultName) {
    if (FILE_IsFile(file.c_str()) != 1)
        return;
    // The default file sits where only the user writes; a file another user could have changed
    // is not run unasked.
    if (!OS_IsOwnPrivateFile(file.c_str())) {
        if (defaultName)
            CBF_Error("!!AutoSTOre file is not private to the user, not run");
        WIN_PrintWarning("AutoSTOre file may be changed by other users, not run");
        return;
    }
    KEL_LoadScriptFile("AutoSTOre", file.c_str(), "", !KEL_IsRunning(), nullptr, false, 0);
}

} // namespace

CBF_entry *COM_StoreCommandTable() {
    return commandTable;
}
CBF_entry *COM_StoreSetupTable() {
    return setupTable;
}
CBF_entry *COM_StoreHostSectionTable() {
    return hostSections;
}
void COM_StoreSetSubsystemSections(CBF_entry *table) {
    hostSections[11].next = CBF_TableRef(table);
}

int COM_StoreSetSymbolic(std::intptr_t value) {
    COM_StoreSetSymbolicFlag(value != 0);
    return 1;
}

int COM_StoreNoDate(std::intptr_t) {
    return 1;
}

int COM_StoreHostPartOfAll(std::intptr_t value) {
    // Win, the writer's own settings, EDITOR, PBREAK and GLOBAL.
    for (const CBF_entry *e :
         {&windowsTable[0], &setupSections[3], &setupSections[1], &hostSections[7], &hostSections[6]})
        if (e->handler)
            e->handler(value);
    return 1;
}

int COM_CmdStore(std::intptr_t kind) {
    return COM_StoreCommand(hostSections, static_cast<int>(kind));
}

std::string COM_StoreAutoDefaultName() {
    std::string directory;
    if (const auto own = OS_GetEnv("QVXTMP"); own && !own->empty()) {
        directory = FILE_GetTempDirectory();
    } else {
        std::string base = FILE_GetTempDirectory();
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        directory = base + "/qvx-" + OS_UserIdText();
        if (!OS_MakePrivateDirectory(directory.c_str()))
            return "";
    }
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    const char *id = FILE_GetInstanceId();
    return directory + (id && id[0] ? id : "qvx") + "store.kph";
}

int COM_StoreCommand(CBF_entry *sectionTable, int kind) {
    COM_StoreSetSymbolicFlag(COM_StoreSettingsRecord().symbolicDefault);
    bool date = true;
    AdjustOffer(kind);
    char file[FILE_PATH_BUFFER] = {};
    bool omitted = false;
    if (kind == COM_STORE_KIND_FILE)
        CBF_ScanFileName(file, kScriptFileType | CBF_FILE_NO_WILDCARDS);
    else if (kind == COM_STORE_KIND_AUTO)
        CBF_ScanFileNameEx(file, kScriptFileType | CBF_FILE_NO_WILDCARDS | CBF_FILE_OMIT_EMPTY, "<file>",
                           nullptr, &omitted);
    UnlockAll(sectionTable);
    std::vector<CBF_entry *> sections = ReadSections(sectionTable, &date);
    if (!CBF_EndOfArguments())
        return 1;
    UnlockAll(sectionTable);
    if (sections.empty()) {
        CBF_entry *fallback = CBF_FindEntryByName(sectionTable, "DEFAULT");
        if (!fallback)
            return 1;
        sections.push_back(fallback);
    }
    sections.push_back(nullptr);
    switch (kind) {
    case COM_STORE_KIND_FILE:
        COM_StoreScript(file, sections.data(), date);
        break;
    case COM_STORE_KIND_CLIP:
        COM_StoreScript(nullptr, sections.data(), false);
        break;
    default: {
        const bool defaultName = omitted || file[0] == 0;
        std::string name = defaultName ? COM_StoreAutoDefaultName() : std::string(file);
        if (name.empty())
            CBF_Error("!!AutoSTOre: no private temporary directory");
        g_cmd.autoStore.active = true;
        g_cmd.autoStore.file = name;
        g_cmd.autoStore.sections = sections;
        g_cmd.autoStore.date = date;
        StartAutoStoreScript(name, defaultName);
        break;
    }
    }
    return 1;
}

bool COM_StoreAutoWrite() {
    AutoStoreRequest request = g_cmd.autoStore;
    if (!request.active)
        return false;
    g_cmd.autoStore = AutoStoreRequest{};
    COM_StoreSetSymbolicFlag(false);
    return COM_StoreScript(request.file.c_str(), request.sections.data(), request.date) == 1;
}

namespace {

void ShowStoreSettings() {
    const StoreSettings &s = COM_StoreSettingsRecord();
    if (s.indentTab)
        WIN_StatusMessagef("indentation TAB, compact %s, symbolic %s", s.compact ? "ON" : "OFF",
                           s.symbolicDefault ? "ON" : "OFF");
    else
        WIN_StatusMessagef("indentation %d., compact %s, symbolic %s", s.indentWidth,
                           s.compact ? "ON" : "OFF", s.symbolicDefault ? "ON" : "OFF");
}

int CmdSetupReset(std::intptr_t) {
    if (CBF_EndOfArguments()) {
        COM_StoreResetSettings();
        ShowStoreSettings();
    }
    return 1;
}

int CmdSetupCompact(std::intptr_t) {
    bool value = COM_StoreSettingsRecord().compact;
    CBF_ScanOnOff(&value);
    if (CBF_EndOfArguments()) {
        COM_StoreSettingsRecord().compact = value;
        ShowStoreSettings();
    }
    return 1;
}

int CmdSetupSymbolic(std::intptr_t) {
    bool value = COM_StoreSettingsRecord().symbolicDefault;
    CBF_ScanOnOff(&value);
    if (CBF_EndOfArguments()) {
        COM_StoreSettingsRecord().symbolicDefault = value;
        ShowStoreSettings();
    }
    return 1;
}

int CmdSetupIndentation(std::intptr_t) {
    bool tab = false;
    std::int64_t width = COM_StoreSettingsRecord().indentWidth;
    if (CBF_MatchKeyword(tabKeyword, 0)) {
        tab = true;
    } else {
        const std::uint32_t type = CBF_ScanValue("<blanks>");
        if (type == PAR_TYPE_EMPTY)
            CBF_Error("##cbf_morearg");
        width = static_cast<std::int64_t>(PAR_IntegerLow64(PAR_Result().value.i));
        if (Executing() && width < 0)
            CBF_ErrorValueTooSmallAtArgument();
        if (Executing() && width > 32)
            CBF_ErrorValueTooLargeAtArgument();
    }
    if (CBF_EndOfArguments()) {
        StoreSettings &s = COM_StoreSettingsRecord();
        s.indentTab = tab;
        s.indentWidth = static_cast<std::uint8_t>(tab ? 1 : width);
        ShowStoreSettings();
    }
    return 1;
}

} // namespace

QVX_REGISTER_RESET(ResetStoreCommands, QVX_RESET_WINDOWS)
