// The front end every Data.LOAD and Data.SAVE goes through: the table of file formats, the format
// keyword tables of both commands, the selection of a format by keyword (or by content under AUTO),
// opening the file, ending the load or save, and the one-line result message.
//
// The format readers and writers are descriptors registered into the two registries by their own
// subsystems; the command driver (data/) arms the recovery point, calls the step operation in a
// loop and moves the data to and from the target.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cmd/cmdtable.h"

struct FileObject;

// One built-in format, shared by the load and the save side. A copy becomes current for a load;
// the driver and the loader call the copy, and a loader may change the copy's display name.
struct LoadFormatDescriptor {
    void (*loadReset)();
    void (*loadParseOptions)();
    int (*loadOpen)();
    int (*loadStep)();
    void (*loadFinish)();
    void (*saveReset)();
    void (*saveParseOptions)();
    int (*saveOpen)();
    int (*saveStep)();
    void (*saveFinish)();
    std::uint32_t fileTypeCode; // 0 = no particular type
    char tag[16];               // display name, NUL-terminated
};

// Shared operations for the slots a format has no use for.
void LOAD_OpNothing();
int LOAD_OpOne();
int LOAD_OpMinusOne();
void LOAD_OpNotImplemented(); // raises "#notimp"

// Format keyword indices that other code names.
enum : int {
    LOAD_FORMAT_BINARY = 0,
    LOAD_FORMAT_COFF = 32,
    LOAD_FORMAT_XCOFF = 45,
    LOAD_FORMAT_ELF = 50,
    LOAD_FORMAT_COUNT = 68,
};
// Keyword of a format index, long and short ("" when none); null outside the table.
const char *LOAD_FormatKeyword(int index);
const char *LOAD_FormatShortKeyword(int index);

// Registries, indexed by the format's keyword position; null = not built into this program.
using LoadFormatRegistry = std::array<const LoadFormatDescriptor *, LOAD_FORMAT_COUNT>;
LoadFormatRegistry &LOAD_LoadRegistry();
LoadFormatRegistry &LOAD_SaveRegistry();
// A subsystem that provides a format registers it at start-up (either pointer may be null).
void LOAD_RegisterFormat(int index, const LoadFormatDescriptor *load, const LoadFormatDescriptor *save);

// The keyword tables of Data.LOAD, Data.SAVE and the auxiliary unit's "AUTO"-only Data.LOAD.
CBF_entry *LOAD_LoadFormatTable();
CBF_entry *LOAD_SaveFormatTable();
CBF_entry *LOAD_ApuFormatTable();

struct LoadState {
    LoadFormatDescriptor currentFormat{};
    FileObject *file = nullptr;
    std::string fileName;
    std::string lastFileName;
    int fileNamePosition = 0; // remaining length of the line where the file name stood
    bool textMode = false;
    bool append = false;
    bool hadWarnings = false;
    std::uint64_t bytesDropped = 0;
    std::string messageExtra;
    std::string progressText;
    std::uint64_t dataTotal = 0;
    std::uint64_t symbolTotal = 0;
    const LoadFormatRegistry *registry = nullptr;
    std::string formatKeyword; // long (else short) keyword of the last content detection
    FileObject *logFile = nullptr;
};
LoadState &LOAD_State();

// What the front end needs of the command driver: its common option tables and the optional load
// address of AUTO. Filled when the driver is wired; unset entries do nothing.
struct LoadDriverSeam {
    void (*scanCommonOptions)(bool forSaving) = nullptr;
    void (*scanLoadAddress)() = nullptr;
};
LoadDriverSeam &LOAD_DriverSeam();

// Selection and opening: 0 when the command named no file, 1 when the file is open and the format
// agreed to go on. A refusal of the format's open closes everything and unwinds silently.
// The load side runs the auxiliary unit's "AUTO"-only table when that is the table given.
int LOAD_SelectFormatAndOpen(const LoadFormatRegistry *registry, CBF_entry *table = nullptr);
int LOAD_SelectSaveFormatAndOpen(const LoadFormatRegistry *registry);
int LOAD_FormatKeywordHandler(std::intptr_t index);
int LOAD_SaveFormatKeywordHandler(std::intptr_t index);
int LOAD_AutoFormat(std::intptr_t unused);
void LOAD_SetCurrentFormat(const LoadFormatDescriptor *descriptor);
void LOAD_ScanFileName(bool forSaving, std::uint32_t fileType);
void LOAD_RegisterFileTypeTitles();

// Ending a load or save; safe to call in every state, and again.
void LOAD_FinishAndClose();
void LOAD_SaveFinishAndClose();

// Refills the read buffer of the load file; raises "#file_erreof" at the end of the file and the
// file layer's error on a read error.
void LOAD_RefillBuffer();

void LOAD_ShowProgress(int value, const char *text);
void LOAD_SetDataTotal(std::uint64_t total);
void LOAD_SetSymbolTotal(std::uint64_t total);

// The one-line result of the load (saved = 0) or save, unless message output is suppressed.
void LOAD_PrintResultMessage(int saved);
// The line LOAD_PrintResultMessage shows.
std::string LOAD_ResultMessageText(int saved);

// Content detection (the one the AUTO keyword runs): fills the descriptor of the format found and
// returns 1, or 0 when the content is not recognised; a recognised format without a loader raises
// "#load_wrongform". With a null descriptor it only names the format (FILE.TYPE()).
int LoadFormatDetect(FileObject *file, LoadFormatDescriptor *descriptor);
