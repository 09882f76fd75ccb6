// What the host checks before the debugger core starts: the connection mode ("driver code") of
// the "HBX=" section, the version records of the program and of its firmware and system files,
// and the header of a system file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/version/version.h"

// The accepted connection mode and the flags it sets for the other layers.
struct EmuConnectionState {
    int mode = 0;
    std::string text;                 // at most 63 characters
    bool noDebugger = false;          // mode 7
    bool boxDebugging = false;        // mode 12: the module firmware is prepared for remote debugging
    bool flashMode = false;           // mode 14
    bool notPlainHardware = false;    // every mode but 6
    bool mciLibraryInProcess = false; // mode 33 sets it, 34 clears it
    std::string mciName;              // the MCI library's or server's name (modes 33, 34)
    std::string gdbArgument;          // the GDB back end's set-up (mode 22)
};

// Accepts modes 6 to 12, 14, 22, 33 and 34 and records them; any other gives "Unknown Error".
bool EMU_AcceptConnectionMode(int mode, const char *text, const char *argument, char *errorText,
                              std::size_t errorSize);
// Modes 6 to 14, 22, 33 and 34 pass; any other writes "This driver code is not supported for
// architecture %s.".
bool EMU_CheckConnectionModeSupported(int mode, char *errorText, std::size_t errorSize);
const EmuConnectionState &EMU_ConnectionState();

// Mismatch codes of two version records.
enum EmuVersionMismatch : int {
    EMU_VERSION_COMPATIBLE = 0,
    EMU_VERSION_ABI = 1,
    EMU_VERSION_CONTROLLER_FILE = 2,
    EMU_VERSION_BUILD_TOO_OLD = 3,
    EMU_VERSION_BUILD_DIFFERS = 4,
    EMU_VERSION_RELEASE_DATE = 5,
    EMU_VERSION_CHANNEL = 6,
    EMU_VERSION_REPOSITORY = 7,
};
// What the comparison depends on besides the two records.
struct EmuVersionContext {
    std::string controllerFile; // "" while none is configured: no file-name check
    bool pipelinedServer = false;
    bool integrated = false;
    // The HBX use mask (bit 0: the first module of the chain); null reads as all modules.
    int (*useMask)() = nullptr;
};
EmuVersionContext &EMU_VersionContext();
int EMU_CompareVersionRecords(const QvxVersionRecord *own, const QvxVersionRecord *other);
// Every mismatch kind of the two records, one bit (1 << kind) each.
std::uint32_t EMU_VersionMismatches(const QvxVersionRecord *own, const QvxVersionRecord *other);
// The controller file a record names: its component name with ".dll" (pipelined server) or ".qvx".
std::string EMU_ControllerFileOf(const QvxVersionRecord *record);
// The record's build repository, normalised for comparison ("" when none).
std::string EMU_RepositoryOf(const QvxVersionRecord *record);
// Reads the record of a system file into record and compares it with the program's: 1 when the
// record was read already, else the comparison's code, or 113 after an error message.
int EMU_ReadVersionRecord(const char *path, QvxVersionRecord *record);

// Header check of an open system file; 0, or 255 (corrupt), 254 (unsuited debug module), 253
// (format version) after a dialog. The file position is kept.
inline constexpr std::size_t EMU_SYSTEM_FILE_HEADER_BYTES = 112;
struct FileObject;
int EMU_CheckSystemFile(FileObject *file);
// The same on a header already read (length bytes) of a file of that name; the dialog command is
// run through the command line.
int EMU_CheckSystemFileHeader(const std::uint8_t *header, std::size_t length, const char *fileName);

// Expected format version words of the system files by file-name prefix.
struct SystemFileVersionRow {
    const char *prefix;
    std::uint32_t version;
};
extern const SystemFileVersionRow SystemFileVersionTable[];
extern const std::size_t SystemFileVersionTableSize;

void EMU_ResetConnectionMode();
