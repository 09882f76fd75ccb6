#include "sym/load/loadformat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/filetypes.h"
#include "host/file/fileargs.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/filenames.h"
#include "sym/load/loaderror.h"
#include "win/message.h"
#include "win/passes.h"

namespace {

// The keywords of the format tables in their fixed order; the position is the registry index.
struct FormatKeyword {
    const char *longName;
    const char *shortName;
    const char *label;
};
constexpr FormatKeyword kKeywords[LOAD_FORMAT_COUNT] = {
    {"BINARY", "B", "Binary"},
    {"DAB", "", "DAB"},
    {"SPARSE", "", "SPARSE"},
    {"ESTFB", "", "ESTFB"},
    {"BDX", "", "BDX"},
    {"PUREHEX", "PH", "PureHex"},
    {"INTELHEX", "IH", "IntelHex"},
    {"S1RECORD", "S1", "S1record"},
    {"S2RECORD", "S2", "S2record"},
    {"S3RECORD", "S3", "S3record"},
    {"S4RECORD", "S4", "S4record"},
    {"TEKHEX", "TH", "TekHex"},
    {"COLONHEX", "CH", "ColonHex"},
    {"ASCII", "A", "Ascii"},
    {"ASCIIDUMP", "AD", "AsciiDump"},
    {"ASCIIOCT", "AO", "AsciiOct"},
    {"ASCIIOCTP", "AOP", "AsciiOctP"},
    {"ASCIIOCTA", "AOA", "AsciiOctA"},
    {"ASCIIOCTS", "AOS", "AsciiOctS"},
    {"ASCIIHEX", "AH", "AsciiHex"},
    {"ASCIIHEXP", "AHP", "AsciiHexP"},
    {"ASCIIHEXA", "AHA", "AsciiHexA"},
    {"ASCIIHEXS", "AHS", "AsciiHexS"},
    {"ASCIIHEXC", "AHC", "AsciiHexC"},
    {"ASCIIHEXB", "AHB", "AsciiHexB"},
    {"ORIGINHEX", "OH", "OriginHex"},
    {"CCSDAT", "", "CCSDAT"},
    {"SYM", "Y", "SYM"},
    {"ASAP2", "", "ASAP2"},
    {"BOUND", "BD", "BOUND"},
    {"IEEE", "I", "IEEE"},
    {"ROF", "", "ROF"},
    {"COFF", "", "COFF"},
    {"UBROF", "U", "UBROF"},
    {"VERSADOS", "VD", "VersaDos"},
    {"OMF", "O", "OMF"},
    {"OMF2", "O2", "OMF2"},
    {"COSMIC", "WS", "COSMIC"},
    {"MCDS", "", "MCDS"},
    {"DBX", "", "DBX"},
    {"HP", "", "HP"},
    {"HICROSS", "HC", "HiCross"},
    {"ICOFF", "IC", "ICOFF"},
    {"EXE", "X", "EXE"},
    {"SDS", "", "SDS"},
    {"XCOFF", "XC", "XCOFF"},
    {"AOUT", "", "AOUT"},
    {"MCOFF", "MC", "MCOFF"},
    {"MAP", "", "MAP"},
    {"AIF", "", "AIF"},
    {"ELF", "E", "Elf"},
    {"HITECH", "HT", "HiTech"},
    {"TEK", "", "TEK"},
    {"REAL", "", "REAL"},
    {"SYSROF", "SR", "SysRof"},
    {"AVOCET", "AV", "Avocet"},
    {"COMFOR", "", "COMFOR"},
    {"SAUF", "", "SAUF"},
    {"QDSP", "", "QDSP"},
    {"SYMBIAN", "", "SYMBIAN"},
    {"CORE", "", "CORE"},
    {"CRASHDUMP", "CD", "CrashDump"},
    {"FIASCO", "", "FIASCO"},
    {"MACHO", "MO", "MachO"},
    {"CDB", "", "CDB"},
    {"OAT", "", "OAT"},
    {"SMAC", "", "SMAC"},
    {"LDR", "", "LDR"},
};

constexpr int kTableSize = LOAD_FORMAT_COUNT + 3; // optional record, AUTO, formats, end
constexpr int kFirstFormat = 2;

// Save-side keywords that start disabled: the load-only formats and every one from BOUND on but OMF.
bool StartsDisabledForSaving(int index) {
    switch (index) {
    case 11:
    case 12:
    case 14:
    case 25:
    case 27:
    case 28:
        return true;
    default:
        return index >= 29 && index != 35;
    }
}
bool AlwaysDisabled(int index) {
    return index == 58 || index == 59; // QDSP, SYMBIAN
}

using Table = std::array<CBF_entry, kTableSize>;

Table MakeTable(bool forSaving) {
    Table t{};
    t[0] = {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"};
    t[1] = {CBF_TYPECOMMAND, "", "AUTO", "auto", 0, forSaving ? nullptr : LOAD_AutoFormat, nullptr, nullptr};
    for (int i = 0; i < LOAD_FORMAT_COUNT; ++i) {
        std::uint32_t flags = 0;
        if (AlwaysDisabled(i) || (forSaving && StartsDisabledForSaving(i)))
            flags |= CBF_FLAGDISABLED;
        t[kFirstFormat + i] = {CBF_TYPECOMMAND | flags,
                               kKeywords[i].shortName,
                               kKeywords[i].longName,
                               kKeywords[i].label,
                               i,
                               forSaving ? LOAD_SaveFormatKeywordHandler : LOAD_FormatKeywordHandler,
                               nullptr,
                               nullptr};
    }
    t[kTableSize - 1] = {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr};
    return t;
}

// Data.SAVE.AUTO: the command interpreter's syntax error.
int RefuseSaveAuto(std::intptr_t) {
    CBF_Error("##cbf_serror");
}

struct FrontEndState {
    LoadState load;
    LoadDriverSeam seam;
    LoadFormatRegistry loadRegistry{};
    LoadFormatRegistry saveRegistry{};
};
FrontEndState g;

Table g_loadTable = MakeTable(false);
Table g_saveTable = [] {
    Table t = MakeTable(true);
    t[1].handler = RefuseSaveAuto;
    return t;
}();
CBF_entry g_apuTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {CBF_TYPECOMMAND, "", "AUTO", "auto", 0, LOAD_AutoFormat, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void ResetFrontEnd() {
    // The registries and the driver seam are filled once at start-up by the formats' subsystems and
    // survive a reset, as the tables' static records do; only the state of the load in progress goes.
    FileObject *file = g.load.file;
    g.load = LoadState{};
    if (file != nullptr)
        FILE_Close(file);
    g_loadTable = MakeTable(false);
    g_saveTable = MakeTable(true);
    g_saveTable[1].handler = RefuseSaveAuto;
}

void CloseCurrentFile() {
    FileObject *file = g.load.file;
    if (file == nullptr)
        return;
    // Marked closed first: a failing close reports a warning, which must not close it again.
    g.load.file = nullptr;
    if (FILE_Close(file) != 0)
        LOAD_WarnFileError();
}

int RemainingLength() {
    return static_cast<int>(std::strlen(CBF_GetScanPosition()));
}

void ScanFileNameInto(bool forSaving, std::uint32_t fileType) {
    char name[FILE_PATH_BUFFER];
    g.load.fileNamePosition = RemainingLength();
    CBF_ScanFileName(name, fileType | CBF_FILE_NO_EXTENSION | (forSaving ? CBF_FILE_BROWSE_2 : 0u));
    g.load.fileName = name;
}

void ScanCommonOptionsAndEnd(bool forSaving) {
    if (g.seam.scanCommonOptions != nullptr)
        g.seam.scanCommonOptions(forSaving);
    // Also the typing pass's stop: nothing is opened while the user is still typing.
    CBF_EndOfArguments();
}

void OpenForReading() {
    std::uint32_t flags = FILE_OPEN_READ;
    if (g.load.textMode)
        flags |= FILE_OPEN_TEXT;
    g.load.file = FILE_Open(g.load.fileName.c_str(), flags);
    if (g.load.file == nullptr)
        LOAD_RaiseFileError();
}

void PrepareTable(CBF_entry *table, const LoadFormatRegistry *registry, bool forSaving) {
    for (int i = 0; i < LOAD_FORMAT_COUNT; ++i) {
        CBF_entry &e = table[kFirstFormat + i];
        e.next = i;
        e.handler = forSaving ? LOAD_SaveFormatKeywordHandler : LOAD_FormatKeywordHandler;
        const bool present = (*registry)[i] != nullptr;
        CBF_SetEntryLockedPtr(&e, !present);
        if (forSaving && present)
            CBF_SetEntryDisabledPtr(&e, false);
    }
}

} // namespace
QVX_REGISTER_RESET(ResetFrontEnd, QVX_RESET_SUBSYSTEM)

void LOAD_OpNothing() {}
int LOAD_OpOne() {
    return 1;
}
int LOAD_OpMinusOne() {
    return -1;
}
void LOAD_OpNotImplemented() {
    LOAD_RaiseError("#notimp");
}

const char *LOAD_FormatKeyword(int index) {
    return index >= 0 && index < LOAD_FORMAT_COUNT ? kKeywords[index].longName : nullptr;
}
const char *LOAD_FormatShortKeyword(int index) {
    return index >= 0 && index < LOAD_FORMAT_COUNT ? kKeywords[index].shortName : nullptr;
}

LoadFormatRegistry &LOAD_LoadRegistry() {
    return g.loadRegistry;
}
LoadFormatRegistry &LOAD_SaveRegistry() {
    return g.saveRegistry;
}
void LOAD_RegisterFormat(int index, const LoadFormatDescriptor *load, const LoadFormatDescriptor *save) {
    if (index < 0 || index >= LOAD_FORMAT_COUNT)
        return;
    g.loadRegistry[index] = load;
    g.saveRegistry[index] = save;
}

CBF_entry *LOAD_LoadFormatTable() {
    return g_loadTable.data();
}
CBF_entry *LOAD_SaveFormatTable() {
    return g_saveTable.data();
}
CBF_entry *LOAD_ApuFormatTable() {
    return g_apuTable;
}

LoadState &LOAD_State() {
    return g.load;
}
LoadDriverSeam &LOAD_DriverSeam() {
    return g.seam;
}

int LOAD_SelectFormatAndOpen(const LoadFormatRegistry *registry, CBF_entry *table) {
    CBF_DeclareFileKind(":load");
    g.load.registry = registry;
    PrepareTable(g_loadTable.data(), registry, false);
    g.load.fileName.clear();
    g.load.file = nullptr;
    // Nothing of the previous command's format may run if this one fails before choosing one.
    g.load.currentFormat = LoadFormatDescriptor{};
    CBF_ExecuteSubCommand(table == LOAD_ApuFormatTable() ? table : g_loadTable.data());
    if (g.load.file == nullptr)
        return 0;
    if (g.load.currentFormat.loadOpen() == 1)
        return 1;
    LOAD_FinishAndClose();
    LOAD_Abort();
}

int LOAD_SelectSaveFormatAndOpen(const LoadFormatRegistry *registry) {
    g.load.registry = registry;
    PrepareTable(g_saveTable.data(), registry, true);
    g.load.fileName.clear();
    g.load.file = nullptr;
    g.load.currentFormat = LoadFormatDescriptor{};
    CBF_ExecuteSubCommand(g_saveTable.data());
    if (g.load.file == nullptr)
        return 0;
    if (g.load.currentFormat.saveOpen() == 1)
        return 1;
    LOAD_SaveFinishAndClose();
    LOAD_Abort();
}

int LOAD_FormatKeywordHandler(std::intptr_t index) {
    const LoadFormatDescriptor *d = g.load.registry != nullptr && index >= 0 && index < LOAD_FORMAT_COUNT
                                        ? (*g.load.registry)[static_cast<std::size_t>(index)]
                                        : nullptr;
    if (d == nullptr)
        LOAD_RaiseWrongForm();
    g.load.textMode = false;
    g.load.append = false;
    d->loadReset();
    ScanFileNameInto(false, d->fileTypeCode);
    d->loadParseOptions();
    ScanCommonOptionsAndEnd(false);
    if (g.load.fileName.empty())
        return 1;
    OpenForReading();
    LOAD_SetCurrentFormat(d);
    return 1;
}

int LOAD_SaveFormatKeywordHandler(std::intptr_t index) {
    const LoadFormatDescriptor *d = g.load.registry != nullptr && index >= 0 && index < LOAD_FORMAT_COUNT
                                        ? (*g.load.registry)[static_cast<std::size_t>(index)]
                                        : nullptr;
    if (d == nullptr)
        LOAD_RaiseWrongForm();
    g.load.textMode = false;
    g.load.append = false;
    d->saveReset();
    ScanFileNameInto(true, d->fileTypeCode);
    d->saveParseOptions();
    ScanCommonOptionsAndEnd(true);
    if (g.load.fileName.empty())
        return 1;
    const char *name = g.load.fileName.c_str();
    if (!g.load.append && FILE_CanOpen(name, FILE_OPEN_READ | FILE_OPEN_NO_INFO) &&
        COM_RenameToBackup(name) != 1)
        LOAD_RaiseError("#FILE_ERREXIST");
    std::uint32_t flags = FILE_OPEN_WRITE | FILE_OPEN_CREATE | (g.load.append ? 0u : FILE_OPEN_TRUNCATE);
    if (g.load.textMode)
        flags |= FILE_OPEN_TEXT;
    g.load.file = FILE_Open(name, flags);
    if (g.load.file == nullptr)
        LOAD_RaiseFileError();
    if (g.load.append) {
        const std::int64_t size = FILE_GetSize64(g.load.file);
        if (size < 0 || FILE_Seek64(g.load.file, size) < 0)
            LOAD_RaiseFileError();
    }
    LOAD_SetCurrentFormat(d);
    return 1;
}

int LOAD_AutoFormat(std::intptr_t) {
    g.load.textMode = false;
    g.load.append = false;
    ScanFileNameInto(false, 0);
    if (g.seam.scanLoadAddress != nullptr)
        g.seam.scanLoadAddress();
    ScanCommonOptionsAndEnd(false);
    if (g.load.fileName.empty())
        return 1;
    OpenForReading();
    LoadFormatDescriptor found{};
    if (LoadFormatDetect(g.load.file, &found) == 0)
        LOAD_RaiseError("#load_unknownformat");
    found.loadReset();
    LOAD_SetCurrentFormat(&found);
    if (FILE_Seek64(g.load.file, 0) < 0)
        LOAD_RaiseFileError();
    WIN_PrintNote((std::string("loading ") + g.load.currentFormat.tag).c_str());
    return 1;
}

void LOAD_SetCurrentFormat(const LoadFormatDescriptor *descriptor) {
    g.load.currentFormat = *descriptor;
    g.load.currentFormat.tag[sizeof g.load.currentFormat.tag - 1] = '\0';
    g.load.lastFileName = g.load.fileName;
    g.load.hadWarnings = false;
    g.load.bytesDropped = 0;
    g.load.messageExtra.clear();
}

void LOAD_ScanFileName(bool forSaving, std::uint32_t fileType) {
    ScanFileNameInto(forSaving, fileType);
}

void LOAD_RegisterFileTypeTitles() {
    for (int i = 0; i < LOAD_FORMAT_COUNT; ++i) {
        const LoadFormatDescriptor *d = g.loadRegistry[i];
        if (d == nullptr || d->fileTypeCode == 0)
            continue;
        const char *label = CBF_GetEntryLabel(&g_loadTable[kFirstFormat + i]);
        if (label == nullptr || label[0] == '\0')
            return;
        // The file-type table keeps the pointer, so the text lives as long as the program.
        static std::array<std::string, LOAD_FORMAT_COUNT> titles;
        titles[static_cast<std::size_t>(i)] = std::string("Data.LOAD.") + std::string(label).substr(0, 32);
        CBF_SetFileTypeTitle(static_cast<int>(d->fileTypeCode), titles[static_cast<std::size_t>(i)].c_str());
    }
}

void LOAD_FinishAndClose() {
    // A refused open finishes the format before it aborts, and the driver's recovery finishes again:
    // the format's finish runs once per open.
    if (auto finish = std::exchange(g.load.currentFormat.loadFinish, nullptr))
        finish();
    CloseCurrentFile();
}

void LOAD_SaveFinishAndClose() {
    if (g.load.currentFormat.saveFinish != nullptr)
        g.load.currentFormat.saveFinish();
    CloseCurrentFile();
}

void LOAD_RefillBuffer() {
    const int r = FILE_Refill(g.load.file, FILE_OPEN_READ);
    if (r > 0)
        return;
    if (r == 0) {
        LOAD_SetErrorPosition();
        LOAD_RaiseError("#file_erreof");
    }
    LOAD_RaiseFileError();
}

void LOAD_ShowProgress(int value, const char *text) {
    g.load.progressText = text != nullptr ? text : "";
    WIN_ShowProgress(value, g.load.progressText.c_str());
}
void LOAD_SetDataTotal(std::uint64_t total) {
    g.load.dataTotal = total;
}
void LOAD_SetSymbolTotal(std::uint64_t total) {
    g.load.symbolTotal = total;
}

std::string LOAD_ResultMessageText(int saved) {
    std::string text = "file '" + g.load.fileName + "' (" + g.load.currentFormat.tag;
    if (!g.load.messageExtra.empty())
        text += ", " + g.load.messageExtra;
    text += saved != 0 ? ") saved" : ") loaded";
    if (g.load.hadWarnings)
        text += " with warnings";
    text += ".";
    if (g.load.bytesDropped != 0)
        text += " " + std::to_string(static_cast<std::int64_t>(g.load.bytesDropped)) + " bytes dropped.";
    if (text.size() > 1083)
        text.resize(1083);
    return text;
}

void LOAD_PrintResultMessage(int saved) {
    if ((CBF_GetMessageMode() & CBF_MSG_QUIET) != 0)
        return;
    WIN_PrintInfo(LOAD_ResultMessageText(saved).c_str());
}
