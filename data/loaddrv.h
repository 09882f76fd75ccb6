// Data.LOAD and Data.SAVE: one driver that knows no file format. It selects the format through the
// loaders' front end (sym/load), calls the format's routines in a fixed order, brackets the symbol
// load, moves the data through the write path (loadwrite.h), sets the registers the file names,
// starts the target on request and prints the one summary line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/par/address.h"

struct LoadRegisterEntry {
    std::uint32_t index;
    std::uint32_t value;
};

inline constexpr int LOAD_MAX_REGISTERS = 65;
inline constexpr std::uint32_t LOAD_DEFAULT_BLOCK = 256;
inline constexpr std::uint32_t LOAD_LINK_MAX_BLOCK = 15360;
// How long one call of a format's step may work before it returns to the driver, in milliseconds;
// the short one while queued writes wait to be serviced between the steps.
inline constexpr std::uint32_t LOAD_SLICE_MS = 200;
inline constexpr std::uint32_t LOAD_FAST_SLICE_MS = 30;

struct LoadCommandState {
    bool isSave = false;
    bool isApu = false;
    bool failed = false;
    std::string failureId; // what the first write, verify or transport failure reported
    int phase = 0;         // 0 before the steps, 1 while they run, -1 after
    std::uint32_t stepSlice = LOAD_SLICE_MS;
    bool fastSlice = false; // the loader asked for the short slice while writes are pipelined
    std::uint32_t writeBlock = LOAD_DEFAULT_BLOCK;
    std::uint32_t combineSize = LOAD_DEFAULT_BLOCK;
    bool pipelined = false;
    std::uint64_t loadedBytes = 0;
    std::uint64_t verifiedBytes = 0;
    std::vector<LoadRegisterEntry> registerList;
    std::uint64_t progressTotal = 0;
    std::uint64_t symbolTotal = 0;
    std::uint64_t symbolDone = 0;
    // The address argument: the offset added to every file address, and the optional load range.
    ParAddress offset;
    bool haveRange = false;
    ParAddress rangeStart;
    ParAddress rangeEnd;
    std::uint64_t rangeBase = 0;
    int alignUnit = 0; // the aligned write unit: the access width up to 16, else 0
    int earlyCollect = 0;
    int lastProgress = -1;
};
LoadCommandState &LOAD_Command();

// Command handlers. The Data.LOAD handler takes its sub-table (the APU's holds only AUTO).
int LOAD_DataLoad(CBF_entry *subTable);
int LOAD_DataSave();
// Every option and the command state to their defaults.
void LOAD_ResetOptions();

// Services for format code.
std::uint32_t LOAD_ParseAddressArgument(std::uint32_t flags);
// Adds the load offset and cuts the block to the load range and the address space; 1 when something
// is left. Cut bytes count as dropped when skipCounter is given; those cut from the front are also
// added to *skipCounter.
int LOAD_ClipBlock(ParAddress *address, std::uint64_t *length, std::uint64_t *skipCounter);
// A loader that has sent its target data: while writes are pipelined the rest of the load runs in
// short slices, so that the queued writes are serviced often.
void LOAD_SetFastSlice();
// The slice when no queue asks for the short one.
std::uint32_t LOAD_IdleSlice();
int LOAD_SetRegisterAfterLoad(std::uint32_t registerIndex, std::uint32_t value);
void LOAD_ApplyRegisters();
// Starts the target after the load (GO).
void LOAD_StartTarget();
// Reads the whole file into a fresh buffer (size rounded up to 16 plus 32 zero bytes); its size, or
// 0 when the name is empty or the file cannot be opened.
std::uint64_t LOAD_ReadWholeFile(const char *name, std::vector<std::uint8_t> *buffer);
void LOAD_ReportOverlap(const std::string &first, const std::string &second, const char *fileName);
void LOAD_ReportFrameOverlap(std::uint64_t address, const char *fileName);
// The program name a file gives: its name part up to the first '.', made an identifier unless
// transposition is off; *baseName is the name before transposition when that changed it, else empty.
std::string LOAD_ProgramName(const std::string &filePath, bool transpose, std::string *baseName);

// What the driver needs of the symbol database, the flash layer and the extension runtime.
// Unset entries do nothing (the flash layer drops no bytes).
struct LoadProgramInfo {
    std::string name;
    std::string baseName;
    std::string directory;
    std::string filePath;
    std::string commandLine;
    std::uint32_t taskMagic = 0;
};
struct LoadSymbolSeam {
    void (*deleteAll)() = nullptr;
    void (*beginProgram)(const LoadProgramInfo &program) = nullptr;
    // Ends the program record; generate = build the symbol tables, typesOnly = keep only types.
    void (*endProgram)(const char *formatTag, bool generate, bool typesOnly) = nullptr;
    void (*abortProgram)() = nullptr;
    std::uint64_t (*flashDroppedBytes)() = nullptr;
    void (*clearFlashDroppedBytes)() = nullptr;
};
LoadSymbolSeam &LOAD_SymbolSeam();

// The Data command group: its own rows LOAD and SAVE, and the group tables of other subsystems
// (Data.Assemble, ...), which the composition root includes; false when no slot is left.
CBF_entry *DATA_LoadCommandTable();
bool DATA_IncludeInGroup(CBF_entry *table);
// Registers the Binary format and the driver's services with the front end (start-up).
void DATA_WireLoadDriver();
