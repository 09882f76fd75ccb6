// File-name services: finding wildcards in a name, setting a name's extension, and keeping a backup
// of a file before it is overwritten. Every writer of a file the user may want back (settings
// scripts, logs, exported windows, saved data, edited documents) renames the old file first.
#pragma once

#include <cstddef>

// File names are at most 1043 characters.
inline constexpr std::size_t COM_FILE_NAME_SIZE = 1044;

// The 1-based position of the first "?" or "*" in the text, 0 when there is none.
int COM_FindWildcard(const char *text);
// Appends the extension to the name (cut to the buffer); an extension starting with "." replaces
// the name's own extension first. name holds COM_FILE_NAME_SIZE bytes.
void COM_SetFileExtension(char *name, const char *extension);
// The backup extension: that of the backup-file type in the file-type table ("" when none).
const char *COM_BackupExtension();
// With backups enabled (SETUP.BAKfile) and a backup extension set, renames an existing file to its
// backup name. Always 1: file errors are recorded, never raised.
int COM_RenameToBackup(const char *name);
// The same without the enabled test: 0 when no backup extension is set, -1 when the backup could
// not be made, 1 when it was made or the file does not exist.
int COM_MakeBackup(const char *name);
