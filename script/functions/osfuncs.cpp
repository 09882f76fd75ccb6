#include "script/functions/osfuncs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/num/textfield.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "host/drivertable.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/file/prefs.h"
#include "host/os/child.h"
#include "host/os/sockets.h"
#include "host/osdriver.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "script/functions/tokenfuncs.h"
#include "script/stack.h"
#include "win/hostreq.h"
#include "win/input/area.h"
#include "win/input/profile.h"

namespace {

constexpr std::size_t kPath = FILE_PATH_BUFFER;
constexpr std::size_t kEnvReply = 1024;
constexpr std::size_t kEnvRequest = 1030;
constexpr int kEnvLevel = 20;

struct FileFormatCollection {
    std::vector<std::unique_ptr<IFileFormat>> readers;
    FileFormatCollection() { readers.push_back(std::make_unique<CFileElf>()); }
};

struct OsFuncsState {
    std::unique_ptr<FileFormatCollection> formats;
    std::uint32_t diagLoggers = 0;
    std::string diagValues[4];
    bool localeForTest = false;
    std::string locale;
};
OsFuncsState g;

char HostSep() {
    const char sep = FILE_GetHostProperties().separator;
    return sep ? sep : '/';
}

bool IsSep(char c) {
    return c == '/' || c == HostSep();
}

// The name expanded against the current directory; "" when it would not fit.
std::string Expand(const char *name) {
    char out[kPath];
    if (FILE_ExpandPathChecked(out, name) != nullptr)
        return std::string();
    return out;
}

// -1 when the name does not exist, else the host's attributes (bit 0: directory).
int Attributes(const std::string &name) {
    if (name.empty())
        return -1;
    return FILE_GetInfo(name.c_str(), FILE_MASK_NONE);
}

bool IsPlainFile(const char *arg) {
    const int attributes = Attributes(Expand(arg));
    return attributes >= 0 && !(attributes & 1);
}

void SetText(ParResult *result, const std::string &text) {
    FCT_SetString(result, text.data(), text.size());
}

std::string Lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Leading blanks skipped and repeated separators collapsed from the third character on (a
// leading pair may name a network share).
std::string Cleaned(const char *arg) {
    while (*arg == ' ' || *arg == '\t')
        ++arg;
    std::string out;
    for (std::size_t i = 0; arg[i]; ++i) {
        if (i >= 2 && IsSep(arg[i]) && !out.empty() && IsSep(out.back()))
            continue;
        out += arg[i];
    }
    return out;
}

// Sends a request of the operating-system driver; the reply payload (at most limit bytes).
std::vector<std::uint8_t> SendOs(int code, const std::vector<std::uint8_t> &payload, std::size_t limit) {
    std::vector<std::uint8_t> request(payload.size() + 4);
    HOST_BuildDriverRequest(request.data(), HDRV_SLOT_OS, code, payload.data(), payload.size());
    const std::uint8_t *reply = HOST_SendDriverRequest(request.data());
    std::size_t length = HOST_GetU16(reply);
    if (length == 0xFFFF)
        length = 0;
    length = std::min(length, limit);
    return std::vector<std::uint8_t>(reply + 2, reply + 2 + length);
}

std::string ReplyText(const std::vector<std::uint8_t> &reply) {
    std::size_t n = 0;
    while (n < reply.size() && reply[n])
        ++n;
    return std::string(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
}

// ---- File names ----

void FileExist(ParResult *result, const ParResult *const *args) {
    FCT_SetBoolean(result, IsPlainFile(FCT_ArgText(args[0])));
}

void DirExist(ParResult *result, const ParResult *const *args) {
    const char *name = FCT_ArgText(args[0]);
    while (*name == ' ' || *name == '\t')
        ++name;
    if (!*name)
        return;
    const int attributes = Attributes(Expand(name));
    FCT_SetBoolean(result, attributes >= 0 && (attributes & 1));
}

void FileReadable(ParResult *result, const ParResult *const *args) {
    const std::string name = Expand(FCT_ArgText(args[0]));
    const int attributes = Attributes(name);
    if (attributes < 0 || (attributes & 1))
        return;
    FileObject *file = FILE_Open(name.c_str(), FILE_OPEN_READ | FILE_OPEN_NO_INFO);
    if (file) {
        FILE_Close(file);
        FCT_SetBoolean(result, true);
    }
}

void FileAccess(ParResult *result, const ParResult *const *args) {
    std::string mode = Lower(std::string(FCT_ArgText(args[1])).substr(0, FCT_RESULT_MAX));
    std::uint8_t mask = 0;
    for (char c : mode) {
        switch (c) {
        case 'a':
        case 's':
            mask |= 0x40;
            break;
        case 'c':
            mask |= 0x20;
            break;
        case 'd':
            mask |= 0x08;
            break;
        case 'k':
            mask |= 0x10;
            break;
        case 'r':
            mask |= 0x04;
            break;
        case 'w':
            mask |= 0x02;
            break;
        case 'x':
            mask |= 0x01;
            break;
        default:
            break;
        }
    }
    const std::string name = Expand(FCT_ArgText(args[0]));
    if (name.empty())
        return;
    FCT_SetBoolean(result, FILE_CheckAccess(name.c_str(), mask, FILE_MASK_NONE) != -1);
}

// The file information of a plain file, or null for a missing name or a directory.
const FileInfo *PlainInfo(const ParResult *arg) {
    const int attributes = Attributes(Expand(FCT_ArgText(arg)));
    if (attributes < 0 || (attributes & 1))
        return nullptr;
    return &FILE_GetInfoRecord();
}

void FileSize(ParResult *result, const ParResult *const *args) {
    if (const FileInfo *info = PlainInfo(args[0]))
        FCT_SetInteger(result, static_cast<int64_t>(info->size));
}

void FileTime(ParResult *result, const ParResult *const *args) {
    if (const FileInfo *info = PlainInfo(args[0])) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", info->hours, info->minutes, info->seconds);
        FCT_SetString(result, text);
    }
}

void FileDate(ParResult *result, const ParResult *const *args) {
    if (const FileInfo *info = PlainInfo(args[0]))
        FCT_SetString(result, info->dateText);
}

void FileDate2(ParResult *result, const ParResult *const *args) {
    if (const FileInfo *info = PlainInfo(args[0])) {
        const int year = info->year < 1900 ? info->year + 1900 : info->year;
        char text[40];
        std::snprintf(text, sizeof text, "%d/%02d/%02d", year, info->month + 1, info->day);
        FCT_SetString(result, text);
    }
}

void FileUnixTime(ParResult *result, const ParResult *const *args) {
    if (const FileInfo *info = PlainInfo(args[0]))
        FCT_SetInteger(result, info->time);
}

void FileName(ParResult *result, const ParResult *const *args) {
    const char *arg = FCT_ArgText(args[0]);
    if (!*arg)
        return;
    const std::string name = Expand(arg);
    FCT_SetString(result, FILE_GetFileNamePart(name.c_str()));
}

void FilePath(ParResult *result, const ParResult *const *args) {
    const std::string name = Expand(FCT_ArgText(args[0]));
    char directory[kPath];
    FILE_SplitPath(name.c_str(), directory, nullptr, sizeof directory, 0);
    FCT_SetString(result, directory);
}

void FileExtension(ParResult *result, const ParResult *const *args) {
    const std::string name = FCT_ArgText(args[0]);
    for (std::size_t i = name.size(); i-- > 0;) {
        if (IsSep(name[i]))
            return;
        if (name[i] == '.') {
            if (i > 0)
                SetText(result, name.substr(i));
            return;
        }
    }
}

void FileBaseName(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const std::string expanded = Expand(FCT_ArgText(FCT_Required(args[0])));
    std::string name = expanded;
    while (name.size() > 1 && IsSep(name.back()))
        name.pop_back();
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (IsSep(name[i]))
            start = i + 1;
    std::string base = name.substr(start);
    if (!args[1]) {
        SetText(result, base);
        return;
    }
    const std::string suffix = FCT_ArgText(args[1]);
    if (suffix == ".*" || suffix == ".**") {
        const std::size_t dot = suffix == ".*" ? base.rfind('.') : base.find('.');
        if (dot != std::string::npos && dot > 0)
            base.resize(dot);
    } else if (suffix.rfind(".*", 0) != 0) {
        if (base.size() > suffix.size() &&
            base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            !IsSep(base[base.size() - suffix.size() - 1]))
            base.resize(base.size() - suffix.size());
    }
    SetText(result, base);
}

void FileJoinPath(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    if (!args[0])
        CBF_ErrorPar275();
    const char sep = HostSep();
    std::string joined;
    for (int i = 0; i < 6 && args[i]; ++i) {
        std::string part = std::string(FCT_ArgText(args[i])).substr(0, kPath - 1);
        if (part.empty())
            continue;
        if (i > 0) {
            if (part.find_first_not_of(std::string("/") + sep) == std::string::npos)
                continue;
            if (IsSep(part[0]))
                part.erase(0, 1);
        }
        if (!IsSep(part.back()))
            part += sep;
        joined += part;
    }
    joined = joined.substr(0, FCT_RESULT_MAX);
    std::string out;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        const char c = joined[i] == '/' ? sep : joined[i];
        if (i >= 2 && c == sep && !out.empty() && out.back() == sep)
            continue;
        out += c;
    }
    const bool drives = FILE_HostHasDriveLetters();
    if (out.size() > 1 && out.back() == sep && !(drives && out.size() >= 3 && out[out.size() - 2] == ':'))
        out.pop_back();
    SetText(result, out);
}

void FileAbsPath(ParResult *result, const ParResult *const *args) {
    SetText(result, Expand(Cleaned(FCT_ArgText(args[0])).c_str()));
}

void FileLink(ParResult *result, const ParResult *const *args) {
    char name[kPath];
    CBF_StrCopy(name, Expand(FCT_ArgText(args[0])).c_str(), sizeof name);
    if (FCT_Executing() && name[0])
        FILE_ResolveLink(name, false);
    FCT_SetString(result, name);
}

void FileRealPath(ParResult *result, const ParResult *const *args) {
    const std::string cleaned = Cleaned(FCT_ArgText(args[0]));
    const std::string expanded = Expand(cleaned.c_str());
    if (Attributes(expanded) < 0)
        return;
    char name[kPath];
    CBF_StrCopy(name, expanded.c_str(), sizeof name);
    if (FCT_Executing() && FILE_ResolveLink(name, true) == 1) {
        const std::size_t n = std::strlen(name);
        if (!cleaned.empty() && IsSep(cleaned.back()) && n > 0 && !IsSep(name[n - 1]) &&
            n + 1 < sizeof name) {
            name[n] = HostSep();
            name[n + 1] = 0;
        }
    }
    FCT_SetString(result, name);
}

// ---- Directories of the program ----

void WorkingDirectory(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetCurrentDirectory());
}
void SystemDirectory(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetSystemDirectory());
}
void HelpDirectory(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetHelpDirectory());
}
void HomeDirectory(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetHomeDirectory());
}
void TemporaryDirectory(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetTempDirectory());
}
void ExecutableFile(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetExecutableFile());
}
void ExecutableDirectory(ParResult *result, const ParResult *const *) {
    char directory[kPath];
    FILE_SplitPath(FILE_GetExecutableFile(), directory, nullptr, sizeof directory, 0);
    FCT_SetString(result, directory);
}
void ConfigurationFile(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetConfigFile());
}
void KelphornDirectory(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, KEL_GetScriptDirectory());
}
void KelphornFile(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, KEL_GetScriptName());
}

// The demo subdirectory of the selected processor; no processor database is built yet, so no
// processor names one.
const char *CpuDemoSubdirectory() {
    return "";
}

void DemoDirectory(ParResult *result, const ParResult *const *) {
    const char *sub = CpuDemoSubdirectory();
    if (!sub || !*sub)
        return;
    std::string path = FILE_GetSystemDirectory();
    if (!path.empty() && !IsSep(path.back()))
        path += HostSep();
    path += "demo";
    path += HostSep();
    path += sub;
    SetText(result, path);
}

void TempFile(ParResult *result, const ParResult *const *) {
    if (!FCT_Executing())
        return;
    char name[kPath];
    char full[kPath];
    FILE_MakeTempName(name);
    if (FILE_ExpandPathTempChecked(full, name) != nullptr)
        return;
    FCT_SetString(result, full);
}

void InstanceId(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, FILE_GetInstanceId());
}

// ---- Operating system and host ----

void OsName(ParResult *result, const ParResult *const *) {
    if (!FCT_Executing())
        return;
    std::uint32_t values[3] = {};
    HOST_QueryWindowsVersion(values, 3);
    static const char *const kFamilies[] = {"Windows", "Linux", "Solaris", "HP-UX", "macOS"};
    if (values[0] >= 80) {
        FCT_SetString(result, "unknown");
        return;
    }
    const std::uint32_t family = values[0] / 16;
    if (family == 4 && values[1] == 10 && values[2] <= 11)
        FCT_SetString(result, "MacOSX");
    else
        FCT_SetString(result, kFamilies[family]);
}

void OsVersion(ParResult *result, const ParResult *const *args) {
    const int64_t n = FCT_ArgClamped(args[0], -1, 10);
    if (n < 0 || n > 9)
        return;
    std::uint32_t values[10] = {};
    HOST_QueryWindowsVersion(values, 10);
    FCT_SetInteger(result, values[n]);
}

void OsEnv(ParResult *result, const ParResult *const *args) {
    if (FILE_GetHostProperties().interfaceLevel < kEnvLevel) {
        FCT_SetString(result, "ND");
        return;
    }
    char value[kEnvReply + 1];
    if (FCT_GetEnvironmentVariable(value, sizeof value, FCT_ArgText(args[0])))
        FCT_SetString(result, value);
}

void ProcessId(ParResult *result, const ParResult *const *) {
    std::uint32_t id = 0;
    HOST_QueryProcessId(&id);
    FCT_SetInteger(result, static_cast<std::int32_t>(id));
}

void PortAvailable(ParResult *result, const ParResult *const *args, std::uint8_t protocol) {
    if (!FCT_Executing())
        return;
    const int64_t port = FCT_ArgClamped(args[0], -1, 0x10000);
    if (port < 0 || port > 0xFFFF)
        return;
    std::vector<std::uint8_t> payload{protocol, 0, static_cast<std::uint8_t>(port),
                                      static_cast<std::uint8_t>(port >> 8)};
    const std::vector<std::uint8_t> reply = SendOs(HOSREQ_PortFree, payload, 16);
    FCT_SetBoolean(result, !reply.empty() && reply[0] != 0);
}
void PortAvailableUdp(ParResult *result, const ParResult *const *args) {
    PortAvailable(result, args, 10);
}
void PortAvailableTcp(ParResult *result, const ParResult *const *args) {
    PortAvailable(result, args, 11);
}

void HostId(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, static_cast<int64_t>(HOST_GetHostMacAddress()));
}

void HostIp(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, HOST_GetHostIpAddress());
}

void NodeName(ParResult *result, const ParResult *const *) {
    char name[257] = {};
    if (OS_HostName(name, sizeof name))
        FCT_SetString(result, name);
}

void Counter(ParResult *result, int kind) {
    FCT_SetInteger(result, static_cast<std::int32_t>(PROF_ReadCounter(kind) & 0xFFFFFFFF));
}
void Resyncs(ParResult *result, const ParResult *const *) {
    Counter(result, 0);
}
void Retries(ParResult *result, const ParResult *const *) {
    Counter(result, 1);
}
void Errors(ParResult *result, const ParResult *const *) {
    Counter(result, 2);
}
void Collisions(ParResult *result, const ParResult *const *) {
    Counter(result, 5);
}

void ConfigScreen(ParResult *result, const ParResult *const *) {
    std::uint32_t value = 0;
    HOST_QueryProcessValue20(&value);
    FCT_SetBoolean(result, value != 0);
}

void Interactive(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, HOST_IsInteractiveConnection());
}
void Established(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, !HOST_IsInteractiveConnection());
}

// The title of the main window. The window system has no query of the main title yet, so the
// title is unknown here: the empty text, as for a screen that never set one.
const char *MainWindowTitle() {
    return "";
}

void Title(ParResult *result, const ParResult *const *) {
    char title[257];
    CBF_StrCopy(title, MainWindowTitle(), sizeof title);
    FCT_SetString(result, title);
}

void False(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, false);
}
void True(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, true);
}

void TelnetLogger(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, (g.diagLoggers & 2) != 0);
}
void DiagValue(ParResult *result, const ParResult *const *args) {
    const std::string &text = g.diagValues[FCT_ArgClamped(args[0], 0, 3)];
    FCT_SetString(result, text.data(), text.size());
}
void DiagValueLength(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, static_cast<int64_t>(g.diagValues[FCT_ArgClamped(args[0], 0, 3)].size()));
}

// ---- Clocks ----

void UnixTime(ParResult *result, const ParResult *const *) {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    OS_WallClock(&seconds, &nanoseconds);
    FCT_SetInteger(result, seconds);
}
void UnixTimeUs(ParResult *result, const ParResult *const *) {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    OS_WallClock(&seconds, &nanoseconds);
    FCT_SetInteger(result, seconds * 1000000 + nanoseconds / 1000);
}

// ---- Preferences ----

const char *PrefKey(const ParResult *arg) {
    const char *key = FCT_ArgText(arg);
    if (std::strlen(key) > FCT_RESULT_MAX)
        CBF_ErrorTooLongSpec();
    return key;
}

void PrefCheck(int code) {
    if (code != PREF_OK)
        CBF_ErrorInvalidValue();
}

void PrefType(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, PREF_GetType(FCT_ArgText(args[0])));
}
void PrefInt32(ParResult *result, const ParResult *const *args) {
    std::int32_t value = 0;
    PrefCheck(PREF_GetInt32(PrefKey(args[0]), &value, 0));
    FCT_SetInteger(result, value);
}
void PrefBool(ParResult *result, const ParResult *const *args) {
    std::uint8_t value = 0;
    PrefCheck(PREF_GetBool(PrefKey(args[0]), &value, 0));
    FCT_SetBoolean(result, value != 0);
}
void PrefString(ParResult *result, const ParResult *const *args) {
    char value[FCT_RESULT_MAX + 1];
    PrefCheck(PREF_GetString(PrefKey(args[0]), value, sizeof value, nullptr));
    FCT_SetString(result, value);
}

// ---- Language ----

bool LanguageIs(const std::string &locale, const char *language) {
    const std::string lower = Lower(locale);
    const std::size_t n = std::strlen(language);
    return lower == language || (lower.size() > n && lower.compare(0, n, language) == 0 && lower[n] == '-');
}

void Language(ParResult *result, const ParResult *const *) {
    const std::string locale = FCT_LocaleName();
    if (LanguageIs(locale, "ja"))
        FCT_SetString(result, "JP");
    else if (LanguageIs(locale, "ru"))
        FCT_SetString(result, "RU");
}

void Locale(ParResult *result, const ParResult *const *args) {
    const std::string locale = FCT_LocaleName();
    const std::string keyword = Upper(args[0] ? FCT_ArgText(args[0]) : "");
    if (keyword.empty() || keyword == "FULL") {
        SetText(result, locale);
    } else if (keyword == "LANGUAGE") {
        SetText(result, locale.substr(0, locale.find('-')));
    } else if (FCT_Executing()) {
        AREA_Printf(0, "LOCALE supports the keywords: FULL, LANGUAGE");
        CBF_ErrorInvalidValue();
    }
}

// ---- Program files ----

void EntryPoint(ParResult *result, const ParResult *const *args) {
    if (!g.formats)
        g.formats = std::make_unique<FileFormatCollection>();
    if (!FCT_Executing())
        return;
    FileObject *file = FILE_Open(FCT_ArgText(args[0]), 0x41200000);
    if (!file)
        FCT_Error(FILE_GetLastError().identifier);
    // The file is closed on every way out, the errors included.
    struct Closer {
        FileObject *file;
        ~Closer() { FILE_Close(file); }
    } closer{file};
    int n = 0;
    for (const auto &reader : g.formats->readers)
        n = std::max(n, reader->HeaderSize());
    n = std::min(n, 256);
    std::uint8_t header[256];
    FILE_Seek64(file, 0);
    const std::int64_t got = FILE_Read(file, header, static_cast<std::size_t>(n));
    const int count = got > 0 ? static_cast<int>(got) : 0;
    for (const auto &reader : g.formats->readers) {
        if (reader->IsMyFormat(header, count)) {
            FCT_SetInteger(result, reader->GetEntryPoint(file));
            return;
        }
    }
    FCT_Error("!!invalid magic");
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, uint32_t result,
                      std::initializer_list<uint32_t> args, uint32_t raw = 0,
                      uint8_t flags = KEL_FN_CANONICAL) {
    return PAR_FunctionRow(name, handler, result, args, flags, raw);
}

constexpr uint32_t S = KEL_KIND_STRING;
constexpr uint32_t H = KEL_KIND_HEX;
constexpr uint32_t I = KEL_KIND_INTEGER;
constexpr uint32_t B = KEL_KIND_BOOLEAN;
constexpr uint32_t R0 = KEL_FUNC_RAWTEXT(0);
constexpr uint32_t R01 = KEL_FUNC_RAWTEXT(0) | KEL_FUNC_RAWTEXT(1);
constexpr uint8_t kAlias = KEL_FN_ALIAS;
constexpr uint8_t kOptional = KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS;
constexpr uint8_t kInternal = KEL_FN_INTERNAL;

template <KelFunctionHandler F> constexpr KelFunctionHandler C = FCT_Conventional<F>;

KelFunctionRecord g_functions[] = {
    Row("OS.FILE.EXIST", C<FileExist>, B, {S}, R0),
    Row("FILE.EXIST", C<FileExist>, B, {S}, R0, kAlias),
    Row("OS.DIR", C<DirExist>, B, {S}, R0),
    Row("OS.FILE.readable", C<FileReadable>, B, {S}, R0),
    Row("OS.FILE.ACCESS", C<FileAccess>, B, {S, S}, R01),
    Row("OS.DIR.ACCESS", C<FileAccess>, B, {S, S}, R01, kAlias),
    Row("OS.ACCESS", C<FileAccess>, B, {S, S}, R01, kAlias),
    Row("OS.FILE.SIZE", C<FileSize>, I, {S}, R0),
    Row("OS.FILE.TIME", C<FileTime>, S, {S}, R0),
    Row("OS.FILE.DATE", C<FileDate>, S, {S}, R0),
    Row("OS.FILE.DATE2", C<FileDate2>, S, {S}, R0),
    Row("OS.FILE.UnixTime", C<FileUnixTime>, I, {S}, R0),
    Row("OS.FILE.NAME", C<FileName>, S, {S}, R0),
    Row("OS.FILE.PATH", C<FilePath>, S, {S}, R0),
    Row("OS.FILE.EXTENSION", C<FileExtension>, S, {S}, R0),
    Row("OS.FILE.BASENAME", C<FileBaseName>, S, {S, S}, R01, kOptional),
    Row("OS.FILE.JOINPATH", C<FileJoinPath>, S, {S, S, S, S, S, S}, 0, kOptional),
    Row("OS.FILE.ABSPATH", C<FileAbsPath>, S, {S}, R0),
    Row("OS.FILE.LINK", C<FileLink>, S, {S}, R0),
    Row("OS.FILE.REALPATH", C<FileRealPath>, S, {S}, R0),
    Row("OS.PresentWorkingDirectory", C<WorkingDirectory>, S, {}),
    Row("OS.PresentSystemDirectory", C<SystemDirectory>, S, {}),
    Row("OS.PresentHELPDirectory", C<HelpDirectory>, S, {}),
    Row("OS.PresentHomeDirectory", C<HomeDirectory>, S, {}),
    Row("OS.PresentTemporaryDirectory", C<TemporaryDirectory>, S, {}),
    Row("OS.PresentExecutableFile", C<ExecutableFile>, S, {}),
    Row("OS.PresentExecutableDirectory", C<ExecutableDirectory>, S, {}),
    Row("OS.PresentConfigurationFile", C<ConfigurationFile>, S, {}),
    Row("OS.PresentKelphornDirectory", C<KelphornDirectory>, S, {}),
    Row("OS.PresentKelphornFile", C<KelphornFile>, S, {}),
    Row("OS.PresentDemoDirectory", C<DemoDirectory>, S, {}),
    Row("OS.TMPFILE", C<TempFile>, S, {}),
    Row("OS.ID", C<InstanceId>, S, {}),
    Row("OS.NAME", C<OsName>, S, {}),
    Row("OS.VERSION", C<OsVersion>, H, {H}),
    Row("OS.ENV", C<OsEnv>, S, {S}, R0),
    Row("ProcessID", C<ProcessId>, I, {}),
    Row("OS.PORTAVAILABLE.UDP", C<PortAvailableUdp>, B, {I}),
    Row("OS.PORTAVAILABLE.TCP", C<PortAvailableTcp>, B, {I}),
    Row("HOSTID", C<HostId>, I, {}),
    Row("HOSTIP", C<HostIp>, H, {}),
    Row("NODENAME", C<NodeName>, S, {}),
    Row("IFCONFIG.RESYNCS", C<Resyncs>, I, {}),
    Row("IFCONFIG.RETRIES", C<Retries>, I, {}),
    Row("IFCONFIG.ERRORS", C<Errors>, I, {}),
    Row("IFCONFIG.COLLISIONS", C<Collisions>, I, {}),
    Row("CONFIG.SCREEN", C<ConfigScreen>, B, {}),
    Row("CONNECTION.STATE.Interactive", C<Interactive>, B, {}),
    Row("CONNECTION.STATE.ESTABLISHED", C<Established>, B, {}),
    Row("TITLE", C<Title>, S, {}),
    Row("SOFTWARE.64BIT", C<False>, B, {}),
    Row("VERSION.RELEASE", C<True>, B, {}, 0, kInternal),
    Row("VERSION.BUILD.ASAN", C<False>, B, {}, 0, kInternal),
    Row("VERSION.BUILD.UBSAN", C<False>, B, {}, 0, kInternal),
    Row("DIAG.TELNETLOGGERACTIVE", C<TelnetLogger>, B, {}, 0, kInternal),
    Row("DIAG.VALUE.STRing", C<DiagValue>, S, {H}, 0, kInternal),
    Row("DIAG.VALUE.STRing.LENgth", C<DiagValueLength>, I, {H}, 0, kInternal),
    Row("DATE.UnixTime", C<UnixTime>, I, {}),
    Row("CLOCK.UNIX", C<UnixTime>, I, {}, 0, kAlias),
    Row("DATE.UnixTimeUS", C<UnixTimeUs>, I, {}),
    Row("PREFS.GetType", C<PrefType>, I, {S}, 0, kInternal),
    Row("PREFS.GetInt32", C<PrefInt32>, I, {S}, 0, kInternal),
    Row("PREFS.GetBool", C<PrefBool>, B, {S}, 0, kInternal),
    Row("PREFS.GetString", C<PrefString>, S, {S}, R0, kInternal),
    Row("LANGUAGE", C<Language>, S, {}),
    Row("LOCALE", C<Locale>, S, {S}, R0, kOptional),
    Row("FILE.auto.ENTRYPOINT", C<EntryPoint>, H, {S}, R0),
    KelFunctionRecord{},
};

// The locale name from the environment ("ja_JP.UTF-8" becomes "ja-JP"); "en-US" when unset.
std::string HostLocale() {
    char value[kEnvReply + 1];
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!FCT_GetEnvironmentVariable(value, sizeof value, name))
            continue;
        std::string text = value;
        text = text.substr(0, text.find_first_of(".@"));
        if (text.empty() || text == "C" || text == "POSIX")
            continue;
        std::replace(text.begin(), text.end(), '_', '-');
        return text;
    }
    return "en-US";
}

} // namespace

KelFunctionRecord *FCT_OsFunctionTable() {
    return g_functions;
}

void FCT_InstallOsFunctionTables() {
    PAR_LinkFunctionTable(FCT_OsFunctionTable());
    PAR_LinkFunctionTable(FCT_TokenFunctionTable());
}

bool FCT_GetEnvironmentVariable(char *buffer, std::size_t size, const char *name) {
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    if (FILE_GetHostProperties().interfaceLevel < kEnvLevel || !name)
        return false;
    const std::size_t length = std::strlen(name);
    if (length + 3 > kEnvRequest)
        return false;
    std::vector<std::uint8_t> payload(name, name + length);
    payload.push_back(0);
    const std::string value = ReplyText(SendOs(HOSREQ_GetEnv, payload, kEnvReply));
    if (value.empty())
        return false;
    CBF_StrCopy(buffer, value.substr(0, FCT_RESULT_MAX).c_str(), static_cast<int>(size));
    return true;
}

bool CFileElf::IsMyFormat(const std::uint8_t *bytes, int count) const {
    return count >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

std::int64_t CFileElf::GetEntryPoint(FileObject *file) const {
    return ELF_ReadHeaderField(file, "e_entry");
}

std::int64_t ELF_ReadHeaderField(FileObject *file, const char *field) {
    if (!file || !field || std::strcmp(field, "e_entry") != 0)
        return -1;
    std::uint8_t header[64];
    if (FILE_Seek64(file, 0) < 0 ||
        FILE_Read(file, header, sizeof header) < static_cast<std::int64_t>(sizeof header))
        return -1;
    const int width = header[4] == 2 ? 8 : 4;
    const bool little = header[5] == 1;
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        const std::uint8_t byte = little ? header[24 + width - 1 - i] : header[24 + i];
        value = (value << 8) | byte;
    }
    return static_cast<std::int64_t>(value);
}

const char *FCT_LocaleName() {
    if (!g.localeForTest)
        g.locale = HostLocale();
    return g.locale.c_str();
}

void FCT_SetLocaleNameForTest(const char *name) {
    g.localeForTest = name != nullptr;
    g.locale = name ? name : "";
}

void FCT_SetDiagLoggers(std::uint32_t mask) {
    g.diagLoggers = mask;
}

void FCT_SetDiagValueText(int n, const char *text, std::size_t length) {
    if (n < 0 || n > 3)
        return;
    g.diagValues[n] = text ? std::string(text, length) : std::string();
}

void FCT_OsFuncsResetState() {
    g = OsFuncsState{};
}

QVX_REGISTER_RESET(FCT_OsFuncsResetState, QVX_RESET_SERVICES)
