// Text files: encoding modes (UTF-8 with or without byte-order mark, the host's 8-bit code page),
// detection while reading, line reading and writing with the host's line ends, formatted output
// and moving by whole lines. Inside the program all text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file/fileobj.h"

enum FileEncoding : int {
    FILE_ENC_NONE = 0,
    FILE_ENC_UNDECIDED = 2,
    FILE_ENC_UTF8 = 3,
    FILE_ENC_UTF8_BOM = 4,
    FILE_ENC_HOST = 5,
    FILE_ENC_DETECT = 6, // at open only: becomes 4 with a byte-order mark, else 2
};

FileObject *FILE_OpenText(const char *name, std::uint32_t flags, int mode);
std::int64_t FILE_ReadLine(FileObject *file, char *buffer, std::size_t n);
std::int64_t FILE_ReadLineCrLf(FileObject *file, char *buffer, std::size_t n);
std::int64_t FILE_WriteText(FileObject *file, const char *text, std::size_t n, bool addLineEnd);
std::int64_t FILE_WriteString(FileObject *file, const char *text);
std::int64_t FILE_WriteLineN(FileObject *file, const char *text, std::size_t n);
std::int64_t FILE_Printf(FileObject *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
std::int64_t FILE_PrintLine(FileObject *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
std::int64_t FILE_SeekLines(FileObject *file, int count, int *moved);
std::int64_t FILE_SeekLines64(FileObject *file, std::int64_t count, std::int64_t *moved);

int FILE_GetEncoding(FileObject *file);
std::int64_t FILE_GetTextDelta(FileObject *file);
char FILE_GetLineEndChar(FileObject *file);
int FILE_DetectEncoding(const char *text, std::size_t n);
std::size_t FILE_DecodeText(char *buffer, std::size_t n, std::size_t capacity, int *mode);
bool FILE_HasUtf8Bom(FileDescriptor *descriptor, std::int64_t size);

// Conversion between UTF-8 and the host's 8-bit code page (ISO 8859-1 here): the target byte
// count. Characters the code page lacks become '?'.
std::size_t FILE_ConvertCodePage(const char *source, std::size_t n, char *target, std::size_t capacity,
                                 bool sourceIsUtf8);

void FILE_TextReset();
