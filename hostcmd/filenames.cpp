#include "hostcmd/filenames.h"

#include <cstring>
#include <string>

#include "cmd/filetypes.h"
#include "host/file/fileerror.h"
#include "host/file/fsops.h"
#include "win/input/settings.h"

namespace {

constexpr int kBackupFileType = 8;

struct FileNameState {
    std::string backupExtension; // the text COM_BackupExtension hands out
};
FileNameState g_names;

// The extension of the name's last component with its point; null when it has none.
const char *ExtensionOf(const char *name) {
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    const char *dot = std::strrchr(base, '.');
    return dot && dot != base ? dot : nullptr;
}

// The backup name, or "" (with the file error recorded) when it would be too long.
std::string BackupName(const char *name, const std::string &extension) {
    std::string backup = name;
    const char *own = ExtensionOf(name);
    if (own && extension == own) {
        // A backup of a backup file must not overwrite that file.
        backup += extension;
        if (backup.size() >= COM_FILE_NAME_SIZE - 1) {
            // The file layer has no "name too long" code; its name-syntax code says the same.
            FILE_RecordError(FILE_ERR_SYNTAX, FILE_MASK_NONE, name);
            return "";
        }
        return backup;
    }
    if (extension[0] == '.' && own)
        backup.resize(static_cast<std::size_t>(own - name));
    return backup + extension;
}

} // namespace

int COM_FindWildcard(const char *text) {
    const char *p = text ? std::strpbrk(text, "?*") : nullptr;
    return p ? static_cast<int>(p - text) + 1 : 0;
}

void COM_SetFileExtension(char *name, const char *extension) {
    if (!name || !extension)
        return;
    if (extension[0] == '.')
        if (const char *own = ExtensionOf(name))
            name[own - name] = '\0';
    const std::size_t length = strnlen(name, COM_FILE_NAME_SIZE - 1);
    const std::size_t room = COM_FILE_NAME_SIZE - 1 - length;
    const std::size_t add = strnlen(extension, room);
    std::memcpy(name + length, extension, add);
    name[length + add] = '\0';
}

const char *COM_BackupExtension() {
    // The pattern is "*" followed by the extension ("*.bak"); only a plain one counts.
    const char *pattern = CBF_GetFileTypePattern(kBackupFileType, 0);
    const char *extension = pattern[0] == '*' ? pattern + 1 : "";
    if (std::strpbrk(extension, "*?") || std::strlen(extension) >= 10)
        extension = "";
    g_names.backupExtension = extension;
    return g_names.backupExtension.c_str();
}

int COM_MakeBackup(const char *name) {
    const std::string extension = COM_BackupExtension();
    if (extension.empty())
        return 0;
    if (!name || !name[0])
        return 1;
    const std::string backup = BackupName(name, extension);
    if (backup.empty())
        return -1;
    if (FILE_Delete(backup.c_str(), FILE_MASK_NONE) != 1 && FILE_GetLastError().code != FILE_ERR_NFD)
        return -1;
    if (FILE_Rename(name, backup.c_str(), FILE_MASK_NONE) != 1 && FILE_GetLastError().code != FILE_ERR_NFD)
        return -1;
    return 1;
}

int COM_RenameToBackup(const char *name) {
    if (SETUP_BackupFilesEnabled())
        COM_MakeBackup(name);
    return 1;
}
