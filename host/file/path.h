// Paths and host directories: resolution of names against a base directory (tilde prefixes, both
// separators, drive letters and network names), comparison and splitting of paths, the host's
// directories learned once at start-up from the file-system driver, system-file lookup and
// temporary names.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileObject;

// Longest resolved name plus terminator.
inline constexpr std::size_t FILE_PATH_BUFFER = 1044;
inline constexpr std::size_t FILE_MAX_COMPONENT = 255;

// What the file-system driver tells about the host (request 0x03).
struct FileHostProperties {
    char separator;     // '/' here, '\\' on drive-letter hosts
    bool ignoreCase;    // names compare without case
    int lineEndKind;    // 1: "\r\n" lines and drive letters; other: "\n" lines, no drive letters
    int interfaceLevel; // 24 and above offer the user preference directory
};
const FileHostProperties &FILE_GetHostProperties();
// For tests that need another kind of host; FILE_Init sets them from the driver.
void FILE_SetHostProperties(const FileHostProperties &properties);
bool FILE_HostIgnoresCase();
bool FILE_HostHasDriveLetters();
const char *FILE_HostLineEnd(); // "\r\n" or "\n"

// Start-up: host properties and directories, then the open-file list is emptied.
void FILE_Init();
void FILE_QueryHostDirectories();
void FILE_RefreshCwd();

// The host's texts (empty, never null, before FILE_Init).
const char *FILE_GetCurrentDirectory();
const char *FILE_GetHomeDirectory();
const char *FILE_GetSystemDirectory();
std::size_t FILE_GetSystemDirectoryLength();
const char *FILE_GetTempDirectory();
const char *FILE_GetFirmwareDirectory();    // "fcc.qvx" and "fcc5boot.qvx"
const char *FILE_GetFirmwareCpuDirectory(); // the other "fcc*.qvx"
const char *FILE_GetHelpDirectory();
const char *FILE_GetExecutableFile();
const char *FILE_GetConfigFile();
const char *FILE_GetStartupScript();
const char *FILE_GetInstanceId();
const char *FILE_GetUserPrefDirectory();
const char *FILE_GetCoreFirmwarePath();
std::uint32_t FILE_GetDriverMagic();
// Sets one of the directory texts (tests and the start-up of hosts without a driver).
enum FileHostText : int {
    FILE_TEXT_CWD,
    FILE_TEXT_HOME,
    FILE_TEXT_SYSTEM,
    FILE_TEXT_TEMP,
    FILE_TEXT_FIRMWARE,
    FILE_TEXT_FIRMWARE_CPU,
    FILE_TEXT_HELP,
    FILE_TEXT_INSTANCE,
};
void FILE_SetHostText(FileHostText which, const char *text);

// Resolution: null on success, else a pointer to the character of name where it failed. out holds
// FILE_PATH_BUFFER bytes.
const char *FILE_ResolvePath(char *out, const char *name, const char *baseDirectory);
const char *FILE_ExpandPath(char *out, const char *name);
const char *FILE_ExpandPathTemp(char *out, const char *name);
const char *FILE_ExpandPathChecked(char *out, const char *name);
const char *FILE_ExpandPathTempChecked(char *out, const char *name);
void FILE_FoldDots(char *out, const char *name);

// Comparison: '/' and '\\' are equal.
int FILE_PathCompareN(const char *a, const char *b, std::size_t n, bool ignoreCase);
int FILE_PathEqual(const char *a, const char *b);

// Parts of names.
const char *FILE_GetFileNamePart(const char *path);
const char *FILE_GetExtension(const char *name);
const char *FILE_GetExtensionOrEmpty(const char *name);
void FILE_SplitPath(const char *path, char *directory, char *name, std::size_t directorySize,
                    std::size_t nameSize);
bool FILE_IsRelative(const char *name);
void FILE_ToHostSeparators(char *out, const char *in);

// System files and temporary names.
void FILE_SystemFilePath(char *out, const char *name);
const char *FILE_ExpandSystemPath(char *out, const char *name);
FileObject *FILE_OpenSystemFile(const char *name, std::uint32_t flags);
void FILE_MakeTempName(char *out);
FileObject *FILE_OpenTempFile(char *outName, std::uint32_t flags);

// Working directory: 1, or -1 after recording the driver's status for the name.
int FILE_ChangeDirectory(const char *name, std::uint32_t mask);
// The RESOLVEDIR setting: after a change the directory is asked again from the driver.
void FILE_SetResolveDir(bool on);

// Drops the host texts and the counters (tests).
void FILE_PathReset();
