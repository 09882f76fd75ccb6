// Configuration file, host directories and environment.
//
// The configuration file is read into memory once before the screen driver starts; each of its
// sections chooses and configures one host driver (host/drivertable.h). Directories are stored
// with a trailing "/"; their buffers are host variables the screen driver reads through the
// host-interface table (slots 13 to 20).
#pragma once

#include <cstddef>
#include <memory>

class COsReadFile;

// Limits of the in-memory configuration file.
inline constexpr int CFG_TEXT_BYTES = 65536;
inline constexpr int CFG_MAX_LINES = 1000;
inline constexpr int CFG_MAX_SECTIONS = 64;
inline constexpr int CFG_LINE_BUFFER = 513;
inline constexpr int CFG_MESSAGE_BYTES = 515;
// How deep "$INCLUDE" files may nest; an including loop ends there with a configuration error.
inline constexpr int CFG_MAX_INCLUDE_DEPTH = 16;

// The configuration file in memory: lines grouped into sections, each section a run of non-empty
// lines stored followed by one empty line.
class ICfgFile {
public:
    virtual ~ICfgFile() = default;
    // Resets the object and reads the file; 0, or -1 with the message set.
    virtual int Load(COsReadFile *file) = 0;
    virtual void SetMessage(const char *text) = 0;
    // The error message, null when none.
    virtual const char *GetMessage() const = 0;
    // Index of the section's first line, or -1.
    virtual int SectionFirstLine(int section) const = 0;
    // A line's text ("" for a section's closing line), or null.
    virtual const char *LineText(int line) const = 0;
    // The source line number of a line, or -1.
    virtual int LineNumber(int line) const = 0;
    // Removes the first section whose first line is the key, optional blanks and "="; 1 removed,
    // 0 not found.
    virtual int RemoveSection(const char *key) = 0;
    // Removes the key's section and appends "key=value" with the extra lines (up to count or a
    // null entry) as a new section; 0, or -1 with the message set.
    virtual int ReplaceSection(const char *key, const char *value, const char *const *lines, int count) = 0;
};

// The program's configuration-file object; null when none was created or it was deleted.
ICfgFile *HOST_GetConfigFile();
ICfgFile *HOST_CreateConfigFile();
void HOST_DeleteConfigFile();

// Directories and names of the host.
struct HostDirectories {
    char configFile[1044];    // QVXCONFIG, "-c" or the file found
    char startupScript[1036]; // after a comma in QVXCONFIG or "-c", or "-s"
    char workingDir[1044];    // at start-up
    char executablePath[1044];
    char executableDir[1044]; // up to and including the last "/"
    char systemDir[1044];
    char systemDirSource[40];  // how the system directory was found
    char firmwareDir[1036];    // QVXSYSFCC
    char firmwareCpuDir[1036]; // QVXSYSFCCCPU
    char tempDir[1036];        // QVXTMP, TEMP, TMP or the system's
    char helpDir[1036];        // QVXHELP
    char instanceName[256];    // QVXID, default "qvx"
    char homeDir[1044];        // APPDATA + "QUORVEX/"
    char coreFirmwareDir[1036];
};
HostDirectories &HOST_GetDirectories();
// The stored text of a host setting by its name ("ID", "SYS", "TMP", "WORKING", "HELP", "HELPIDX",
// "HOME", "UAD", "EXE", "CONFIG", "STARTUP", "AUTOSTORE", "COREFCC"); "" when unset or unknown.
const char *HOST_SettingText(const char *name);

// Working directory, executable, system directory, QVXCONFIG and QVXSCREENOFF; also publishes
// the directory variables in host-interface slots 13 to 20. Called before the command line is
// parsed.
void HOST_InitDirectories();
// The system directory that an executable directory of the form <dir>/bin/<one directory>/
// (or that followed by <bundle>.app/Contents/MacOS/) implies: <dir>/. False for any other form.
bool HOST_SystemDirFromExecutableDir(const char *executableDir, char *out, std::size_t size);
// Firmware, temporary, help, instance and home directories from the environment: 0, or 2 with
// the message in the buffer.
int HOST_ReadEnvironment(char *message, std::size_t size);
// Expands "~/" (executable directory), "~~/" (system directory) and "./" (working directory) at
// the start of text into buffer (size bytes, at most 1036 used); a non-empty result gets "/"
// separators and a trailing "/". 1, or 0 when it does not fit.
int HOST_ExpandDirectory(char *buffer, std::size_t size, const char *text);
// Stores the instance name (unsafe characters dropped, blanks become "_", at most 255
// characters); true when the whole text fit.
bool HOST_SetInstanceId(const char *text);
// Opens the configuration file (the name in HostDirectories, else config.qvx in the working or
// system directory); null with the message in the buffer.
std::unique_ptr<COsReadFile> HOST_OpenConfigFile(char *message, std::size_t size);
// The entry routine's reading of the configuration file: creates the object, opens and loads
// the file; when it cannot be opened, its message becomes the object's message, which host
// initialisation reports.
void HOST_LoadConfigFile();
// The first character above 0x20 (or the terminating zero).
const char *HOST_SkipBlanks(const char *text);

// Back to the state at program start (start-up and tests).
void HOST_ResetConfig();
