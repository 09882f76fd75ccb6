#include "host/file/path.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/num/textfield.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/fsreq.h"
#include "host/messages.h"
#include "host/os/process.h"
#include "host/zrtl/resetreg.h"
#include "script/services.h"

namespace {

struct PathState {
    FileHostProperties props{'/', false, 0, 0};
    std::string cwd, home, system, temp, firmware, firmwareCpu, help, executable, config, startup;
    std::string instance = "qvx", userPrefs, coreFirmware;
    std::uint32_t magic = 0;
    std::uint32_t processNumber = 0;
    std::uint32_t tempCounter = 0;
    bool resolveDir = false;
};
PathState g;

inline bool IsSep(char c) {
    return c == '/' || c == '\\';
}
inline bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Directories are kept without a trailing separator, except a root ("/" or "X:/").
void TrimTrailingSeparator(std::string &dir) {
    if (dir.size() > 1 && IsSep(dir.back()) && dir[dir.size() - 2] != ':')
        dir.pop_back();
}

// Length of the part of an absolute result that ".." may never remove.
std::size_t RootLength(const std::string &s) {
    if (s.size() >= 3 && IsLetter(s[0]) && s[1] == ':' && IsSep(s[2]))
        return 3;
    if (s.size() >= 2 && IsSep(s[0]) && IsSep(s[1]))
        return 2;
    if (!s.empty() && IsSep(s[0]))
        return 1;
    return 0;
}

std::string Sep() {
    return std::string(1, g.props.separator);
}

std::string ToHost(const char *text) {
    std::string s(text);
    for (char &c : s)
        if (IsSep(c))
            c = g.props.separator;
    return s;
}

// Appends the components of rest to result (steps of dot folding and the limits); null or the
// failing character.
const char *AppendComponents(std::string &result, const char *rest, std::size_t floor) {
    const char sep = g.props.separator;
    std::size_t i = 0;
    while (rest[i] != '\0') {
        std::size_t j = i;
        while (rest[j] != '\0' && !IsSep(rest[j]))
            ++j;
        const std::size_t len = j - i;
        if (len == 0)
            return rest + i; // two separators in a row
        if (len > FILE_MAX_COMPONENT)
            return rest + i + FILE_MAX_COMPONENT;
        if (len == 1 && rest[i] == '.') {
            // dropped
        } else if (len == 2 && rest[i] == '.' && rest[i + 1] == '.') {
            if (result.size() > floor && IsSep(result.back()))
                result.pop_back();
            if (result.size() <= floor)
                return rest + i;
            std::size_t k = result.find_last_of("/\\");
            if (k == std::string::npos || k < floor)
                result.resize(floor);
            else
                result.resize(k);
        } else {
            if (!result.empty() && result.back() != sep)
                result += sep;
            result.append(rest + i, len);
        }
        if (result.size() >= FILE_PATH_BUFFER)
            return rest + i;
        if (rest[j] == '\0')
            break;
        if (rest[j + 1] == '\0' && !result.empty() && result.back() != sep)
            result += sep; // a trailing separator is kept
        i = j + 1;
    }
    return nullptr;
}

const char *Finish(char *out, std::string &result, const char *failure) {
    if (failure) {
        const std::size_t n = result.size() < FILE_PATH_BUFFER ? result.size() : FILE_PATH_BUFFER - 1;
        std::memcpy(out, result.data(), n);
        out[n] = '\0';
        return failure;
    }
    if (!result.empty() && result.back() == ':')
        result += g.props.separator;
    if (result.empty())
        result = Sep();
    if (result.size() >= FILE_PATH_BUFFER) {
        std::memcpy(out, result.data(), FILE_PATH_BUFFER - 1);
        out[FILE_PATH_BUFFER - 1] = '\0';
        return "";
    }
    std::memcpy(out, result.c_str(), result.size() + 1);
    return nullptr;
}

const char *StartRelative(std::string &result, const std::string &base) {
    result = ToHost(base.c_str());
    if (!result.empty() && !IsSep(result.back()))
        result += g.props.separator;
    return nullptr;
}

// Which directory a system file lives in.
const std::string &SystemFileDirectory(const char *name, bool opening) {
    if (std::strncmp(name, "fcc", 3) != 0)
        return g.system;
    if (std::strcmp(name, "fcc.qvx") == 0 || (opening && std::strcmp(name, "fcc5boot.qvx") == 0))
        return g.firmware;
    const std::size_t n = std::strlen(name);
    if (n >= 4 && std::strcmp(name + n - 4, ".qvx") == 0)
        return g.firmwareCpu;
    return g.system;
}

std::string QueryText(std::uint8_t code, bool *ok) {
    CHostFsRequest request(code);
    const FileFsReply reply = FILE_FsSend(request);
    *ok = reply.status == 0 && reply.Text()[0] != '\0';
    std::string text = *ok ? std::string(reply.Text()).substr(0, FILE_PATH_BUFFER - 1) : std::string();
    return text;
}

std::string QueryDirectory(std::uint8_t code, const std::string &fallback) {
    bool ok = false;
    std::string text = QueryText(code, &ok);
    if (!ok)
        return fallback;
    TrimTrailingSeparator(text);
    return text;
}

} // namespace

const FileHostProperties &FILE_GetHostProperties() {
    return g.props;
}
void FILE_SetHostProperties(const FileHostProperties &properties) {
    g.props = properties;
}
bool FILE_HostIgnoresCase() {
    return g.props.ignoreCase;
}
bool FILE_HostHasDriveLetters() {
    return g.props.lineEndKind == 1;
}
const char *FILE_HostLineEnd() {
    return FILE_HostHasDriveLetters() ? "\r\n" : "\n";
}

const char *FILE_GetCurrentDirectory() {
    return g.cwd.c_str();
}
const char *FILE_GetHomeDirectory() {
    return g.home.c_str();
}
const char *FILE_GetSystemDirectory() {
    return g.system.c_str();
}
std::size_t FILE_GetSystemDirectoryLength() {
    return g.system.size();
}
const char *FILE_GetTempDirectory() {
    return g.temp.c_str();
}
const char *FILE_GetFirmwareDirectory() {
    return g.firmware.c_str();
}
const char *FILE_GetFirmwareCpuDirectory() {
    return g.firmwareCpu.c_str();
}
const char *FILE_GetHelpDirectory() {
    return g.help.c_str();
}
const char *FILE_GetExecutableFile() {
    return g.executable.c_str();
}
const char *FILE_GetConfigFile() {
    return g.config.c_str();
}
const char *FILE_GetStartupScript() {
    return g.startup.c_str();
}
const char *FILE_GetInstanceId() {
    return g.instance.c_str();
}
const char *FILE_GetUserPrefDirectory() {
    return g.userPrefs.c_str();
}
const char *FILE_GetCoreFirmwarePath() {
    return g.coreFirmware.c_str();
}
std::uint32_t FILE_GetDriverMagic() {
    return g.magic;
}

void FILE_SetHostText(FileHostText which, const char *text) {
    std::string value = std::string(text ? text : "").substr(0, FILE_PATH_BUFFER - 1);
    if (which != FILE_TEXT_INSTANCE)
        TrimTrailingSeparator(value);
    switch (which) {
    case FILE_TEXT_CWD:
        g.cwd = value;
        break;
    case FILE_TEXT_HOME:
        g.home = value;
        break;
    case FILE_TEXT_SYSTEM:
        g.system = value;
        break;
    case FILE_TEXT_TEMP:
        g.temp = value;
        break;
    case FILE_TEXT_FIRMWARE:
        g.firmware = value;
        break;
    case FILE_TEXT_FIRMWARE_CPU:
        g.firmwareCpu = value;
        break;
    case FILE_TEXT_HELP:
        g.help = value;
        break;
    case FILE_TEXT_INSTANCE:
        g.instance = value;
        break;
    }
}

void FILE_QueryHostDirectories() {
    {
        CHostFsRequest request(HFSREQ_Describe);
        const FileFsReply reply = FILE_FsSend(request);
        if (reply.length >= 71) {
            const std::uint8_t *data = reply.reply + 2;
            g.props.interfaceLevel = data[1];
            g.props.separator = data[65] == '\\' ? '\\' : '/';
            // A '/' host is a POSIX host: names keep their case and lines end in "\n", whatever
            // the drive-letter form of the record says.
            const bool driveLetterHost = g.props.separator == '\\';
            g.props.lineEndKind = driveLetterHost ? data[64] : 0;
            g.props.ignoreCase = driveLetterHost && data[70] != 0;
        }
    }
    bool ok = false;
    g.cwd = QueryText(HFSREQ_WorkingDir, &ok);
    TrimTrailingSeparator(g.cwd);
    g.executable = QueryText(HFSREQ_ExecutablePath, &ok);
    g.home = QueryDirectory(HFSREQ_HomeDir, g.cwd);
    g.system = QueryDirectory(HFSREQ_SystemDir, g.cwd);
    g.firmware = QueryDirectory(HFSREQ_FirmwareDir, g.system);
    g.firmwareCpu = QueryDirectory(HFSREQ_FirmwareCpuDir, g.system);
    g.help = QueryDirectory(HFSREQ_HelpDir, g.system + Sep() + "pdf");
    g.temp = QueryDirectory(HFSREQ_TempDir, g.cwd);
    {
        g.config = "config.qvx";
        g.startup.clear();
        CHostFsRequest request(HFSREQ_ConfigFile);
        request.U8(1);
        const FileFsReply reply = FILE_FsSend(request);
        if (reply.length >= 6) {
            const std::size_t l1 = HOST_GetU16(reply.At(2)), l2 = HOST_GetU16(reply.At(4));
            const std::size_t avail = reply.length - 6;
            char out[FILE_PATH_BUFFER];
            auto take = [&](std::size_t offset, std::size_t len, std::string &target) {
                if (len < 2 || len > 1043 || offset + len > avail)
                    return;
                const std::string text(reinterpret_cast<const char *>(reply.At(6 + offset)), len - 1);
                if (FILE_ResolvePath(out, text.c_str(), g.cwd.c_str()) == nullptr)
                    target = out;
            };
            take(0, l1, g.config);
            take(l1, l2, g.startup);
        }
    }
    {
        std::string id = QueryText(HFSREQ_InstanceId, &ok);
        g.instance = ok ? id : "qvx";
    }
    g.processNumber = static_cast<std::uint32_t>(OS_ProcessId()) & 0xFFFF;
    g.userPrefs = g.temp;
    if (g.props.interfaceLevel >= 24)
        g.userPrefs = QueryDirectory(HFSREQ_AppDataDir, g.temp);
    if (g.props.interfaceLevel > 24)
        g.coreFirmware = QueryText(HFSREQ_CoreFirmwarePath, &ok);
    {
        CHostFsRequest request(HFSREQ_Magic);
        const FileFsReply reply = FILE_FsSend(request);
        g.magic = reply.length >= 4 ? HOST_GetU32(reply.reply + 2) : 0;
    }
}

void FILE_Init() {
    FILE_QueryHostDirectories();
    FILE_ResetOpenFiles();
}

void FILE_RefreshCwd() {
    CHostFsRequest request(HFSREQ_WorkingDir);
    const FileFsReply reply = FILE_FsSend(request);
    if (reply.status != 0) {
        g.cwd.clear();
        FILE_RecordError(reply.status, 0, "");
        HOST_WarningPrintf("%s", FILE_GetLastError().identifier);
        return;
    }
    g.cwd = std::string(reply.Text()).substr(0, FILE_PATH_BUFFER - 1);
    TrimTrailingSeparator(g.cwd);
}

const char *FILE_ResolvePath(char *out, const char *name, const char *baseDirectory) {
    std::string base = baseDirectory ? baseDirectory : "";
    std::string result;
    const char *rest = name;
    const bool drives = FILE_HostHasDriveLetters();
    std::size_t tildes = 0;
    while (tildes < 4 && name[tildes] == '~')
        ++tildes;
    if (tildes > 0 && IsSep(name[tildes])) {
        switch (tildes) {
        case 1:
            base = g.home;
            break;
        case 2:
            base = g.system;
            break;
        case 3:
            base = g.temp;
            break;
        default: {
            const char *scriptDir = KEL_IsRunning() ? KEL_GetScriptDirectory() : nullptr;
            base = (scriptDir && scriptDir[0]) ? scriptDir : g.cwd;
        }
        }
        rest = name + tildes + 1;
        StartRelative(result, base);
    } else if (IsSep(name[0]) && IsSep(name[1])) {
        if (drives && name[2] == '?')
            return Finish(out, result, name + 2);
        if (name[2] == '\0')
            return Finish(out, result, name + 2);
        if (drives && name[2] == '.') {
            if (!IsSep(name[3]) || name[4] == '\0')
                return Finish(out, result, name + 2);
            result = ToHost(name);
            return Finish(out, result, result.size() >= FILE_PATH_BUFFER ? name : nullptr);
        }
        result = Sep() + Sep();
        rest = name + 2;
    } else if (IsSep(name[0])) {
        if (drives && base.size() >= 2 && IsLetter(base[0]) && base[1] == ':')
            result = base.substr(0, 2) + Sep();
        else if (base.size() >= 2 && IsSep(base[0]) && IsSep(base[1]))
            StartRelative(result, base);
        else
            result = Sep();
        rest = name + 1;
    } else if (drives && IsLetter(name[0]) && name[1] == ':') {
        if (!IsSep(name[2]))
            return Finish(out, result, name + 2);
        result = std::string(name, 2) + Sep();
        rest = name + 3;
    } else {
        StartRelative(result, base);
    }
    const char *failure = AppendComponents(result, rest, RootLength(result));
    return Finish(out, result, failure);
}

const char *FILE_ExpandPath(char *out, const char *name) {
    return FILE_ResolvePath(out, name, g.cwd.c_str());
}
const char *FILE_ExpandPathTemp(char *out, const char *name) {
    return FILE_ResolvePath(out, name, g.temp.c_str());
}

namespace {
const char *ExpandChecked(char *out, const char *name, const std::string &base) {
    const std::size_t n = std::strlen(name);
    if (n >= FILE_PATH_BUFFER) {
        out[0] = '\0';
        return name + FILE_PATH_BUFFER;
    }
    if (n + base.size() + 1 >= FILE_PATH_BUFFER) {
        out[0] = '\0';
        return name;
    }
    return FILE_ResolvePath(out, name, base.c_str());
}
} // namespace

const char *FILE_ExpandPathChecked(char *out, const char *name) {
    return ExpandChecked(out, name, g.cwd);
}
const char *FILE_ExpandPathTempChecked(char *out, const char *name) {
    return ExpandChecked(out, name, g.temp);
}

void FILE_FoldDots(char *out, const char *name) {
    std::string s(name);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i + 2 < s.size() && !changed; ++i) {
            if (!IsSep(s[i]))
                continue;
            if (s[i + 1] == '.' && IsSep(s[i + 2])) {
                s.erase(i + 1, 2);
                changed = true;
                break;
            }
            // separator, component, separator, "..", separator
            std::size_t j = i + 1;
            while (j < s.size() && !IsSep(s[j]))
                ++j;
            if (j == i + 1 || s[i + 1] == '.' || j + 3 >= s.size())
                continue;
            if (IsSep(s[j]) && s[j + 1] == '.' && s[j + 2] == '.' && IsSep(s[j + 3])) {
                s.erase(i + 1, j + 3 - i);
                changed = true;
            }
        }
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
}

int FILE_PathCompareN(const char *a, const char *b, std::size_t n, bool ignoreCase) {
    for (std::size_t i = 0; i < n; ++i) {
        char ca = a[i] == '\\' ? '/' : a[i];
        char cb = b[i] == '\\' ? '/' : b[i];
        if (ignoreCase) {
            ca = static_cast<char>(std::toupper(static_cast<unsigned char>(ca)));
            cb = static_cast<char>(std::toupper(static_cast<unsigned char>(cb)));
        }
        if (ca != cb)
            return static_cast<signed char>(ca) - static_cast<signed char>(cb);
        if (ca == '\0')
            return 0;
    }
    return 0;
}

int FILE_PathEqual(const char *a, const char *b) {
    return FILE_PathCompareN(a, b, FILE_PATH_BUFFER, g.props.ignoreCase);
}

const char *FILE_GetFileNamePart(const char *path) {
    const char *part = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == g.props.separator)
            part = p + 1;
    return part;
}

const char *FILE_GetExtension(const char *name) {
    const char *dot = std::strrchr(FILE_GetFileNamePart(name), '.');
    if (dot == nullptr || dot == name)
        return nullptr;
    return dot;
}

const char *FILE_GetExtensionOrEmpty(const char *name) {
    const char *ext = FILE_GetExtension(name);
    return ext ? ext : "";
}

void FILE_SplitPath(const char *path, char *directory, char *name, std::size_t directorySize,
                    std::size_t nameSize) {
    const char *part = FILE_GetFileNamePart(path);
    if (name && nameSize > 0)
        CBF_StrCopy(name, part, static_cast<int>(nameSize));
    if (directory && directorySize > 0) {
        std::size_t n = static_cast<std::size_t>(part - path);
        if (n > directorySize - 1)
            n = directorySize - 1;
        std::memcpy(directory, path, n);
        directory[n] = '\0';
        if (n > 1 && (directory[n - 1] == '/' || directory[n - 1] == g.props.separator) &&
            directory[n - 2] != ':')
            directory[n - 1] = '\0';
    }
}

bool FILE_IsRelative(const char *name) {
    if (name[0] == '\\' || name[0] == '/')
        return false;
    return !(name[0] != '\0' && name[1] == ':');
}

void FILE_ToHostSeparators(char *out, const char *in) {
    const char other = g.props.separator == '/' ? '\\' : '/';
    std::size_t i = 0;
    for (; in[i]; ++i)
        out[i] = in[i] == other ? g.props.separator : in[i];
    out[i] = '\0';
}

const char *FILE_ExpandSystemPath(char *out, const char *name) {
    return FILE_ResolvePath(out, name, SystemFileDirectory(name, false).c_str());
}

void FILE_SystemFilePath(char *out, const char *name) {
    if (FILE_ExpandSystemPath(out, name) == nullptr)
        return;
    const std::string joined = g.system + Sep() + name;
    CBF_StrCopy(out, joined.c_str(), static_cast<int>(FILE_PATH_BUFFER));
}

FileObject *FILE_OpenSystemFile(const char *name, std::uint32_t flags) {
    return FILE_OpenIn(name, flags, SystemFileDirectory(name, true).c_str());
}

void FILE_MakeTempName(char *out) {
    g.tempCounter = (g.tempCounter + 1) % 100000;
    std::string prefix = g.instance.substr(0, 1034);
    std::snprintf(out, FILE_PATH_BUFFER, "%s%05u%05u", prefix.c_str(), g.processNumber % 100000,
                  g.tempCounter);
}

FileObject *FILE_OpenTempFile(char *outName, std::uint32_t flags) {
    char name[FILE_PATH_BUFFER];
    FILE_MakeTempName(name);
    if (outName && FILE_ExpandPathTemp(outName, name) != nullptr)
        CBF_StrCopy(outName, name, static_cast<int>(FILE_PATH_BUFFER));
    return FILE_OpenInTempDir(name, flags);
}

int FILE_ChangeDirectory(const char *name, std::uint32_t mask) {
    char bounded[FILE_PATH_BUFFER];
    CBF_StrCopy(bounded, name, static_cast<int>(sizeof bounded));
    CHostFsRequest request(HFSREQ_ChangeDir);
    request.Text(bounded);
    const FileFsReply reply = FILE_FsSend(request);
    if (reply.status != 0) {
        FILE_SetHostStatus(reply.status);
        FILE_RecordError(reply.status, mask, name);
        return -1;
    }
    if (g.resolveDir) {
        FILE_RefreshCwd();
    } else {
        g.cwd = bounded;
        TrimTrailingSeparator(g.cwd);
    }
    return 1;
}

void FILE_SetResolveDir(bool on) {
    g.resolveDir = on;
}

void FILE_PathReset() {
    g = PathState{};
}

QVX_REGISTER_RESET(FILE_PathReset, QVX_RESET_HOST)
