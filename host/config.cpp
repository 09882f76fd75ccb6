#include "host/config.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "host/os/env.h"
#include "host/os/fs.h"
#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::size_t kDirBytes = 1036;

void CopyText(char *dest, std::size_t size, const std::string &text) {
    if (size == 0)
        return;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

bool StartsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const std::string &text, const std::string &suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// "SCREEN", optional blanks, "=", optional blanks, "OFF" in any case.
bool IsScreenOffLine(const char *text) {
    if (!StartsWith(text, "SCREEN"))
        return false;
    const char *p = text + 6;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p++ != '=')
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    return (p[0] | 0x20) == 'o' && (p[1] | 0x20) == 'f' && (p[2] | 0x20) == 'f' && p[3] == 0;
}

// The start of a comment: ";" or "//".
const char *FindComment(const char *text) {
    for (const char *p = text; *p; ++p)
        if (*p == ';' || (p[0] == '/' && p[1] == '/'))
            return p;
    return nullptr;
}

void TrimTrailing(std::string &text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
}

class CCfgFile final : public ICfgFile {
public:
    int Load(COsReadFile *file) override {
        lines_.clear();
        sections_.clear();
        bytes_ = 0;
        sourceLine_ = 0;
        sectionStart_ = true;
        hasMessage_ = false;
        message_[0] = 0;
        if (ReadFile(file, 0) < 0 || hasMessage_)
            return -1;
        if (!sectionStart_ && AddLine("") < 0)
            return -1;
        return 0;
    }

    void SetMessage(const char *text) override {
        CopyText(message_, sizeof message_, text ? text : "");
        hasMessage_ = true;
    }

    const char *GetMessage() const override { return hasMessage_ ? message_ : nullptr; }

    int SectionFirstLine(int section) const override {
        if (section < 0 || section >= static_cast<int>(sections_.size()))
            return -1;
        return sections_[section];
    }

    const char *LineText(int line) const override {
        if (line < 0 || line >= static_cast<int>(lines_.size()))
            return nullptr;
        return lines_[line].text.c_str();
    }

    int LineNumber(int line) const override {
        if (line < 0 || line >= static_cast<int>(lines_.size()))
            return -1;
        return lines_[line].number;
    }

    int RemoveSection(const char *key) override {
        std::size_t keyLength = std::strlen(key);
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            const char *first = lines_[sections_[s]].text.c_str();
            if (std::strncmp(first, key, keyLength) != 0)
                continue;
            const char *p = first + keyLength;
            while (*p && static_cast<unsigned char>(*p) <= 0x20)
                ++p;
            if (*p != '=')
                continue;
            int begin = sections_[s];
            int end = s + 1 < sections_.size() ? sections_[s + 1] : static_cast<int>(lines_.size());
            for (int i = begin; i < end; ++i)
                bytes_ -= lines_[i].text.size() + 1;
            lines_.erase(lines_.begin() + begin, lines_.begin() + end);
            sections_.erase(sections_.begin() + static_cast<long>(s));
            for (std::size_t t = s; t < sections_.size(); ++t)
                sections_[t] -= end - begin;
            return 1;
        }
        return 0;
    }

    int ReplaceSection(const char *key, const char *value, const char *const *lines, int count) override {
        RemoveSection(key);
        if (!sectionStart_ && AddLine("") < 0)
            return -1;
        char first[CFG_LINE_BUFFER];
        std::snprintf(first, sizeof first, "%s=%s", key, value ? value : "");
        if (AddLine(first) < 0)
            return -1;
        for (int i = 0; i < count && lines && lines[i]; ++i) {
            const char *p = HOST_SkipBlanks(lines[i]);
            std::string text(p);
            if (const char *comment = FindComment(p))
                text.resize(static_cast<std::size_t>(comment - p));
            TrimTrailing(text);
            if (!text.empty() && AddLine(text.c_str()) < 0)
                return -1;
        }
        return AddLine("");
    }

private:
    struct Line {
        std::string text;
        int number;
    };

    void Fail(const char *format, int lineNumber, const char *insert = nullptr) {
        char text[CFG_MESSAGE_BYTES];
        if (insert)
            std::snprintf(text, sizeof text, format, lineNumber, insert);
        else
            std::snprintf(text, sizeof text, format, lineNumber);
        SetMessage(text);
    }

    // Reads one file's lines; includes nest up to CFG_MAX_INCLUDE_DEPTH.
    int ReadFile(COsReadFile *file, int depth) {
        std::string line;
        for (;;) {
            int r = ReadLine(file, line);
            if (r <= 0)
                return r;
            if (StartsWith(line.c_str(), "$INCLUDE") && (line[8] == 0 || line[8] == ' ' || line[8] == '\t')) {
                const char *name = line.c_str() + 8;
                while (*name == ' ' || *name == '\t')
                    ++name;
                if (*name == 0) {
                    Fail("Line %d, INCLUDE without a file name", sourceLine_);
                    return -1;
                }
                if (depth + 1 > CFG_MAX_INCLUDE_DEPTH) {
                    Fail("Line %d, INCLUDE nesting too deep", sourceLine_);
                    return -1;
                }
                auto included = COsReadFile::Open(name);
                if (!included || included->Kind() != OsFileKind::Regular) {
                    Fail("Line %d, INCLUDE: Can't open file %s", sourceLine_, name);
                    return -1;
                }
                if (ReadFile(included.get(), depth + 1) < 0)
                    return -1;
                continue;
            }
            if (AddLine(line.c_str()) < 0)
                return -1;
        }
    }

    // The next line that is not a comment, with its references replaced: 1, 0 at the end, -1 on
    // an error.
    int ReadLine(COsReadFile *file, std::string &out) {
        constexpr int kLimit = CFG_LINE_BUFFER - 1;
        for (;;) {
            int n = file->ReadLine(lineBuffer_, sizeof lineBuffer_);
            if (n == 0)
                return 0;
            ++sourceLine_;
            if (n < 0) {
                Fail("Line %d, error reading the config file", sourceLine_);
                return -1;
            }
            if (n >= kLimit) {
                char text[CFG_MESSAGE_BYTES];
                std::snprintf(text, sizeof text, "Line %d, line is too long, only %d characters allowed",
                              sourceLine_, 507);
                SetMessage(text);
                return -1;
            }
            const char *p = HOST_SkipBlanks(lineBuffer_);
            if (*p == ';' || (p[0] == '/' && p[1] == '/'))
                continue;
            std::string rest(p);
            if (const char *comment = FindComment(rest.c_str()))
                rest.resize(static_cast<std::size_t>(comment - rest.c_str()));
            out = Substitute(rest);
            if (out.size() > static_cast<std::size_t>(kLimit))
                out.resize(kLimit);
            for (std::size_t i = 0; i < out.size(); ++i) {
                unsigned char c = static_cast<unsigned char>(out[i]);
                if ((c < 0x20 && c != '\t') || c == 0x7F) {
                    out.resize(i);
                    break;
                }
            }
            TrimTrailing(out);
            return 1;
        }
    }

    // Replaces "${n}" (configuration-file parameter n) and "${NAME}" (environment variable); the
    // replaced text is not scanned again.
    static std::string Substitute(const std::string &text) {
        std::string out;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
                std::size_t close = text.find('}', i + 2);
                if (close == std::string::npos) {
                    out.append(text, i, std::string::npos);
                    break;
                }
                std::string name = text.substr(i + 2, close - i - 2);
                if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
                    if (const char *param = HOST_Argument(HOST_ARGS_CONFIG, name[0] - '0')) {
                        std::string value(param);
                        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                            value = value.substr(1, value.size() - 2);
                        out += value;
                    }
                } else if (auto value = OS_GetEnv(name.c_str())) {
                    out += *value;
                }
                i = close + 1;
                continue;
            }
            out += text[i++];
        }
        return out;
    }

    int AddLine(const char *text) {
        bool empty = text[0] == 0;
        if (empty && sectionStart_)
            return 0;
        if (lines_.size() >= static_cast<std::size_t>(CFG_MAX_LINES)) {
            SetMessage("Config file has too many lines");
            return -1;
        }
        std::size_t length = std::strlen(text);
        if (bytes_ + length + 1 > static_cast<std::size_t>(CFG_TEXT_BYTES)) {
            SetMessage("Config file is too long");
            return -1;
        }
        if (empty) {
            sectionStart_ = true;
        } else if (sectionStart_) {
            if (sections_.size() >= static_cast<std::size_t>(CFG_MAX_SECTIONS)) {
                SetMessage("Config file has too many sections");
                return -1;
            }
            sections_.push_back(static_cast<int>(lines_.size()));
            sectionStart_ = false;
            if (IsScreenOffLine(text))
                HOST_SetScreenOff();
        }
        lines_.push_back({text, sourceLine_});
        bytes_ += length + 1;
        return 0;
    }

    std::vector<Line> lines_;
    std::vector<int> sections_;
    std::size_t bytes_ = 0;
    int sourceLine_ = 0;
    bool sectionStart_ = true;
    char lineBuffer_[CFG_LINE_BUFFER]{};
    char message_[CFG_MESSAGE_BYTES]{};
    bool hasMessage_ = false;
};

struct ConfigState {
    HostDirectories dirs{};
    std::unique_ptr<CCfgFile> file;
};
ConfigState g_config;

// <dir>/bin/<one directory>/, or that followed by <bundle>.app/Contents/MacOS/: gives <dir>/.
bool SystemDirFromExecutable(const std::string &exeDir, std::string &out) {
    std::string dir = exeDir;
    const std::string bundle = ".app/Contents/MacOS/";
    if (EndsWith(dir, bundle)) {
        std::size_t cut = dir.rfind('/', dir.size() - bundle.size() - 1);
        if (cut == std::string::npos)
            return false;
        dir.resize(cut + 1);
    }
    if (dir.size() < 2 || dir.back() != '/')
        return false;
    std::size_t oneStart = dir.rfind('/', dir.size() - 2);
    if (oneStart == std::string::npos || oneStart + 2 > dir.size() - 1)
        return false;
    std::string parent = dir.substr(0, oneStart); // ends with "/bin" when the form fits
    if (!EndsWith(parent, "/bin"))
        return false;
    out = parent.substr(0, parent.size() - 3);
    return true;
}

} // namespace

bool HOST_SystemDirFromExecutableDir(const char *executableDir, char *out, std::size_t size) {
    std::string dir;
    if (!SystemDirFromExecutable(executableDir, dir) || dir.size() + 1 > size)
        return false;
    CopyText(out, size, dir);
    return true;
}

namespace {

void PublishDirectories() {
    HostScreenInterface *table = HOST_GetInterfaceTable();
    HostDirectories &d = g_config.dirs;
    auto put = [&](int slot, const char *variable) {
        table->slot[slot] = reinterpret_cast<HostWord>(variable);
    };
    put(HIF_ConfigFileName, d.configFile);
    put(HIF_SystemDirectory, d.systemDir);
    put(HIF_SystemDirectorySource, d.systemDirSource);
    put(HIF_ExecutableDirectory, d.executableDir);
    put(HIF_ExecutablePath, d.executablePath);
    put(HIF_WorkingDirectory, d.workingDir);
    put(HIF_HelpDirectory, d.helpDir);
    put(HIF_TempDirectory, d.tempDir);
}

// An environment variable holding a directory: unset or empty leaves dest empty.
bool ReadDirectoryVariable(const char *name, char *dest) {
    dest[0] = 0;
    auto value = OS_GetEnv(name);
    if (!value || value->empty())
        return true;
    return HOST_ExpandDirectory(dest, kDirBytes, value->c_str()) == 1;
}

std::unique_ptr<COsReadFile> OpenRegular(const std::string &path, const char *shownName, char *message,
                                         std::size_t size) {
    auto file = COsReadFile::Open(path.c_str());
    if (file && file->Kind() != OsFileKind::Regular) {
        std::snprintf(message, size, "FATAL ERROR: config file '%s' is not a regular file", shownName);
        return nullptr;
    }
    return file;
}

} // namespace

ICfgFile *HOST_GetConfigFile() {
    return g_config.file.get();
}

ICfgFile *HOST_CreateConfigFile() {
    g_config.file = std::make_unique<CCfgFile>();
    return g_config.file.get();
}

void HOST_DeleteConfigFile() {
    g_config.file.reset();
}

HostDirectories &HOST_GetDirectories() {
    return g_config.dirs;
}

const char *HOST_SettingText(const char *name) {
    const HostDirectories &d = HOST_GetDirectories();
    // The help index, the user application data and the autostore file are kept by no host setting.
    const struct {
        const char *name, *text;
    } settings[] = {{"ID", d.instanceName},        {"SYS", d.systemDir},     {"TMP", d.tempDir},
                    {"WORKING", d.workingDir},     {"HELP", d.helpDir},      {"HOME", d.homeDir},
                    {"EXE", d.executablePath},     {"CONFIG", d.configFile}, {"STARTUP", d.startupScript},
                    {"COREFCC", d.coreFirmwareDir}};
    for (const auto &setting : settings)
        if (name && std::strcmp(name, setting.name) == 0)
            return setting.text;
    return "";
}

const char *HOST_SkipBlanks(const char *text) {
    while (*text && static_cast<unsigned char>(*text) <= 0x20)
        ++text;
    return text;
}

void HOST_InitDirectories() {
    HostDirectories &d = g_config.dirs;
    PublishDirectories();

    auto config = OS_GetEnv("QVXCONFIG");
    CopyText(d.configFile, sizeof d.configFile, config ? *config : std::string());

    auto screenOff = OS_GetEnv("QVXSCREENOFF");
    if (screenOff && !screenOff->empty())
        HOST_SetScreenOff();

    std::string cwd = WithSlash(OS_GetCwd());
    CopyText(d.workingDir, sizeof d.workingDir, cwd);

    std::string exe = OS_ExecutablePath();
    CopyText(d.executablePath, sizeof d.executablePath, exe);
    std::size_t slash = exe.rfind('/');
    std::string exeDir = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    CopyText(d.executableDir, sizeof d.executableDir, exeDir);

    auto qvxsys = OS_GetEnv("QVXSYS");
    std::optional<std::string> resolved;
    if (qvxsys && !qvxsys->empty())
        resolved = OS_RealPath(qvxsys->c_str());
    if (resolved && resolved->size() <= 1042) {
        CopyText(d.systemDir, sizeof d.systemDir, WithSlash(*resolved));
        CopyText(d.systemDirSource, sizeof d.systemDirSource, "derived from environment variable");
    } else if (HOST_SystemDirFromExecutableDir(exeDir.c_str(), d.systemDir, sizeof d.systemDir)) {
        CopyText(d.systemDirSource, sizeof d.systemDirSource, "derived from executable path");
    } else {
        CopyText(d.systemDir, sizeof d.systemDir, cwd);
        CopyText(d.systemDirSource, sizeof d.systemDirSource, "derived from working directory");
    }
    if (d.executableDir[0] == 0)
        CopyText(d.executableDir, sizeof d.executableDir, cwd);
}

int HOST_ExpandDirectory(char *buffer, std::size_t size, const char *text) {
    const HostDirectories &d = g_config.dirs;
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    std::string result;
    if (text[0] == '~' && text[1] == '~' && sep(text[2]))
        result = std::string(d.systemDir) + (text + 3);
    else if (text[0] == '~' && sep(text[1]))
        result = std::string(d.executableDir) + (text + 2);
    else if (text[0] == '.' && sep(text[1]))
        result = std::string(d.workingDir) + (text + 2);
    else
        result = text;
    if (!result.empty()) {
        for (char &c : result)
            if (c == '\\')
                c = '/';
        result = WithSlash(result);
    }
    std::size_t limit = size < kDirBytes ? size : kDirBytes;
    if (result.size() + 1 > limit)
        return 0;
    CopyText(buffer, size, result);
    return 1;
}

bool HOST_SetInstanceId(const char *text) {
    char *dest = g_config.dirs.instanceName;
    std::size_t n = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    bool fit = true;
    for (; *p; ++p) {
        unsigned char c = *p;
        if (c == ' ' || c == '\t')
            c = '_';
        else if (c < 0x20 || c >= 0x7F || std::strchr("/\\?<>:*|\"&;'", c))
            continue;
        if (n == 255) {
            fit = false;
            break;
        }
        dest[n++] = static_cast<char>(c);
    }
    dest[n] = 0;
    return fit;
}

int HOST_ReadEnvironment(char *message, std::size_t size) {
    HostDirectories &d = g_config.dirs;
    auto fail = [&](const char *text) {
        std::snprintf(message, size, "%s", text);
        return 2;
    };
    if (!ReadDirectoryVariable("QVXSYSFCC", d.firmwareDir))
        return fail("QVXSYSFCC too long");
    if (!ReadDirectoryVariable("QVXSYSFCCCPU", d.firmwareCpuDir))
        return fail("QVXSYSFCCCPU too long");
    const char *const tempVariables[] = {"QVXTMP", "TEMP", "TMP"};
    d.tempDir[0] = 0;
    for (const char *name : tempVariables) {
        if (!ReadDirectoryVariable(name, d.tempDir))
            return fail("QVXTMP too long");
        if (d.tempDir[0])
            break;
    }
    if (d.tempDir[0] == 0 && !HOST_ExpandDirectory(d.tempDir, kDirBytes, OS_SystemTempPath().c_str()))
        return fail("QVXTMP too long");
    if (!ReadDirectoryVariable("QVXHELP", d.helpDir))
        return fail("QVXHELP too long");
    auto id = OS_GetEnv("QVXID");
    if (id && !id->empty()) {
        if (!HOST_SetInstanceId(id->c_str()))
            return fail("QVXID too long");
    } else {
        HOST_SetInstanceId("qvx");
    }
    d.homeDir[0] = 0;
    if (auto appData = OS_GetEnv("APPDATA")) {
        char expanded[kDirBytes];
        if (!HOST_ExpandDirectory(expanded, sizeof expanded, appData->c_str()) || expanded[0] == 0 ||
            std::strlen(expanded) + 9 > sizeof d.homeDir)
            return fail("User application data path invalid or too long");
        std::snprintf(d.homeDir, sizeof d.homeDir, "%sQUORVEX/", expanded);
    }
    return 0;
}

std::unique_ptr<COsReadFile> HOST_OpenConfigFile(char *message, std::size_t size) {
    HostDirectories &d = g_config.dirs;
    if (size > 0)
        message[0] = 0;
    if (char *comma = std::strchr(d.configFile, ','))
        *comma = 0;
    if (d.configFile[0]) {
        std::string name = d.configFile;
        auto file = OpenRegular(name, name.c_str(), message, size);
        if (!file && message[0] == 0 && name[0] != '/') {
            auto pwd = OS_GetEnv("PWD");
            if (pwd && !pwd->empty()) {
                std::string candidate = WithSlash(*pwd) + name;
                file = OpenRegular(candidate, candidate.c_str(), message, size);
                if (file)
                    CopyText(d.configFile, sizeof d.configFile, candidate);
            }
        }
        if (!file && message[0] == 0)
            std::snprintf(message, size, "%s not found", name.c_str());
        return file;
    }
    for (const char *dir : {d.workingDir, d.systemDir}) {
        if (!dir[0])
            continue;
        std::string candidate = std::string(dir) + "config.qvx";
        auto file = OpenRegular(candidate, candidate.c_str(), message, size);
        if (file) {
            CopyText(d.configFile, sizeof d.configFile, candidate);
            return file;
        }
        if (message[0])
            return nullptr;
    }
    std::snprintf(message, size, "%s not found", "config.qvx");
    return nullptr;
}

void HOST_LoadConfigFile() {
    ICfgFile *file = HOST_CreateConfigFile();
    char message[1100] = "";
    auto opened = HOST_OpenConfigFile(message, sizeof message);
    if (opened)
        file->Load(opened.get());
    else
        file->SetMessage(message);
}

void HOST_ResetConfig() {
    g_config.dirs = HostDirectories{};
    g_config.file.reset();
}

QVX_REGISTER_RESET(HOST_ResetConfig, QVX_RESET_HOST)
