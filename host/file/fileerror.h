// File errors: every failing operation of the file layer records a code, its message identifier,
// a short text and the name concerned, then returns a failure value or raises the identifier as a
// command error, as the caller's error mask decides.
#pragma once

#include <cstdint>

struct FileObject;

// Each known code is one bit, so that a set of codes forms an error mask.
enum FileErrorCode : std::uint32_t {
    FILE_ERR_NONE = 0,
    FILE_ERR_EOF = 0x0001,
    FILE_ERR_LOCKED = 0x0002,
    FILE_ERR_ACCESS = 0x0004,
    FILE_ERR_PHYSICAL = 0x0008,
    FILE_ERR_SYNTAX = 0x0010,
    FILE_ERR_NFD = 0x0020,
    FILE_ERR_EXIST = 0x0040,
    FILE_ERR_ISDIR = 0x0080,
    FILE_ERR_ISFILE = 0x0100,
    FILE_ERR_TOMANY = 0x0200,
    FILE_ERR_TOLARGE = 0x0400,
    FILE_ERR_NOSPACE = 0x0800,
    FILE_ERR_MODE = 0x1000,
    FILE_ERR_TIM = 0x4000,
};

// Error masks in use.
inline constexpr std::uint32_t FILE_MASK_ALL = 0xFFFF;
inline constexpr std::uint32_t FILE_MASK_ALL_BUT_EOF = 0xFFFE;
inline constexpr std::uint32_t FILE_MASK_ALL_BUT_NFD = 0xFFDF;
inline constexpr std::uint32_t FILE_MASK_NONE = 0;
inline constexpr std::uint32_t FILE_MASK_ALWAYS = 0xFFFFFFFF;

// The program-wide record of the last file error; never cleared, only overwritten.
struct FileLastError {
    std::uint32_t code;  // low 16 bits significant
    char identifier[30]; // "#FILE_ERRNFD", ...
    char text[80];       // "file not found", ...
    char name[512];      // the name concerned
};
const FileLastError &FILE_GetLastError();

// The current code that the next FILE_SetError records.
void FILE_SetCode(std::uint32_t code);
std::uint32_t FILE_GetCode();
// Status of the most recent file-system driver reply (0 success, 8 when no reply came).
void FILE_SetHostStatus(std::uint32_t status);
std::uint32_t FILE_LastHostStatus();

// Identifier and text of a code as the table gives them (the name decides the deprecated
// directory form of "file not found").
void FILE_DescribeError(std::uint32_t code, const char *name, const char **identifier, const char **text);

// Records the current code for the name and raises its identifier (HostErrorUnwind through
// WIN_ThrowError) when the code has a bit in the mask. Nothing is recorded for code 0.
void FILE_SetError(std::uint32_t mask, const char *name);
// FILE_SetCode followed by FILE_SetError.
void FILE_RecordError(std::uint32_t code, std::uint32_t mask, const char *name);

// The last error's text, ", file " and the name, in the message line in the error colour.
void FILE_ShowLastError();
// "seek error in file " and the file's full name, the same way.
void FILE_ShowSeekError(FileObject *file);

// Start-up and tests.
void FILE_ErrorReset();
