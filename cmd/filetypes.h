// The file-type table: for each of the 62 file types the name patterns that give file arguments
// their default extension, a title, the text encoding and the command that opens such a file.
// A type number outside 0 to 61 gives "" or 0 and changes nothing.
#pragma once

inline constexpr int CBF_FILE_TYPES = 62;

const char *CBF_GetFileTypeTitle(int type);
// The text is not copied: it must outlive its use.
void CBF_SetFileTypeTitle(int type, const char *text);
// Mode 2 is reported as 3 when asked for writing.
int CBF_GetFileTypeEncoding(int type, bool forWriting);
void CBF_SetFileTypeEncoding(int type, int mode);
// The extension of pattern 0 or 1 when it is shorter than 10 characters and holds no wildcard.
const char *CBF_GetFileTypeExtension(int type, int pattern);
// The file-name part of pattern 0 or 1 when its extension holds no wildcard.
const char *CBF_GetFileTypePatternName(int type, int pattern);
// Pattern 0 or 1 as it stands ("" when the type has none).
const char *CBF_GetFileTypePattern(int type, int pattern);
void CBF_SetFileTypeExtension(int type, int pattern, const char *extension);
// The first type one of whose patterns matches the file name; 0 when none does.
int CBF_FindFileType(const char *fileName);
// The configured open command, else the built-in one, with " *" appended unless it holds a "*";
// "" when the type has no command. Returns out.
char *CBF_GetFileTypeCommand(int type, char *out, int size);
void CBF_SetFileTypeCommand(int type, const char *text);

// Whether file names compare with regard to case (the host file system's rule; on by default
// on this platform). The file layer sets it once it knows better.
void CBF_SetFileNamesCaseSensitive(bool sensitive);
// Back to the built-in rows (start-up and tests).
void CBF_ResetFileTypes();
