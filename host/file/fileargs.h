// File, directory and URL arguments of command handlers: read as strings, checked and resolved
// through the file layer, with the file type's default extension, wildcards handed to the file
// browser and the "CD." prefix commands' change of directory.
#pragma once

#include <cstdint>

// File-name flags.
enum : std::uint32_t {
    CBF_FILE_TYPE_MASK = 0x00FF,
    CBF_FILE_BROWSE_11 = 0x0100, // browser mode 11 for wildcards
    CBF_FILE_BROWSE_2 = 0x0200,
    CBF_FILE_BROWSE_18 = 0x0400,
    CBF_FILE_NO_WILDCARDS = 0x0800, // with 0x0100 and 0x0400 clear
    CBF_FILE_OMIT_MASK = 0xF000,
    CBF_FILE_OMIT_QVX = 0x1000,     // left out: the name qvx
    CBF_FILE_OMIT_EMPTY = 0x2000,   // left out: empty result 0
    CBF_FILE_OMIT_DEFAULT = 0x4000, // left out: the type's default name
    CBF_FILE_OMIT_EMPTY3 = 0x8000,  // left out: empty result 3
    CBF_FILE_FROM_CWD = 0x20000,    // resolve against the current directory
    CBF_FILE_NO_EXTENSION = 0x40000,
};

// Return the resolved path in out (FILE_PATH_BUFFER bytes).
int CBF_ScanFileName(char *out, std::uint32_t flags);
int CBF_ScanFileNameEx(char *out, std::uint32_t flags, const char *prompt, const char *help, bool *omitted);
int CBF_ScanDirectoryName(char *out);
int CBF_ScanDirectoryNameEx(char *out, const char *base);
int CBF_ScanFileOrUrl(char *out);

// Completion context: the flags of the file argument being scanned, -1 for a directory.
std::int64_t CBF_GetFileScanContext();

// The directory relative names are resolved against (the current directory until one is set),
// and the one a "CD." prefix command left.
const char *FILE_GetLastUsedDirectory();
void FILE_SetLastUsedDirectory(const char *directory);
const char *FILE_GetPreviousDirectory();

// Services of the host commands that the scanners call: thin stand-ins until the host commands
// provide them. The change-directory request is 0 none, 1 requested by a "CD." prefix command,
// 2 done.
void FILEARG_SetChangeDirRequest(int request);
int FILEARG_GetChangeDirRequest();
// Per-type default file names (at most 1043 characters).
void FILEARG_SetDefaultFileName(int type, const char *name);
const char *FILEARG_GetDefaultFileName(int type);
bool FILEARG_LooksLikeUrl(const char *text);
// What the scanners last handed to the browsers.
struct FileArgBrowse {
    int kind; // 0 none, 1 file browser, 2 directory browser, 3 URL
    char text[1044];
    int offset;
    int fileType;
    int mode;
};
const FileArgBrowse &FILEARG_LastBrowse();

void FILE_ArgsReset();
