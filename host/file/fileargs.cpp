#include "host/file/fileargs.h"

#include <cctype>
#include <cstring>
#include <string>

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "cmd/filetypes.h"
#include "cmd/num/textfield.h"
#include "cmd/scan.h"
#include "host/file/fileerror.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr int kArgumentSize = 512; // 511 characters and the terminator

struct ArgsState {
    std::int64_t context = 0;
    std::string lastUsed;
    std::string previous;
    int changeDirRequest = 0;
    std::string defaultNames[CBF_FILE_TYPES];
    FileArgBrowse browse{};
};
ArgsState g;

bool HasWildcard(const char *text) {
    return std::strpbrk(text, "*?") != nullptr;
}

int ArgumentOffset(const char *start) {
    return CBF_GetScanOffset() - static_cast<int>(CBF_GetScanPosition() - start);
}

// Raises at a position of the line.
[[noreturn]] void ErrorAt(const char *position, const char *identifier,
                          std::vector<std::string> inserts = {}) {
    CBF_SetScanPosition(position);
    CBF_Error(identifier, std::move(inserts));
}

// Where in the line a character of the scanned text stands (quotes are not stored).
const char *LinePosition(const char *argumentStart, const std::string &text, std::size_t index) {
    const char *p = argumentStart;
    std::size_t i = 0;
    while (*p && i < index) {
        if (*p != '"' && p[0] == text[i])
            ++i;
        ++p;
    }
    while (*p == '"')
        ++p;
    return p;
}

void Record(int kind, const char *text, int offset, int type, int mode) {
    g.browse.kind = kind;
    CBF_StrCopy(g.browse.text, text, sizeof g.browse.text);
    g.browse.offset = offset;
    g.browse.fileType = type;
    g.browse.mode = mode;
}

[[noreturn]] void Browse(int kind, const char *text, int offset, int type, int mode) {
    Record(kind, text, offset, type, mode);
    // The browser takes over the command: it does not run.
    CBF_StopParse();
}

// A URL goes to the web browser; the command goes on.
void OpenUrl(const char *url, int offset) {
    Record(3, url, offset, 0, 0);
}

void ChangeToFileDirectory(const char *path) {
    if (g.changeDirRequest != 1)
        return;
    char directory[FILE_PATH_BUFFER];
    FILE_SplitPath(path, directory, nullptr, sizeof directory, 0);
    g.previous = FILE_GetCurrentDirectory();
    FILE_ChangeDirectory(directory, FILE_MASK_ALL);
    g.changeDirRequest = 2;
}

// Removes the dots of an empty extension; false when nothing of the name is left.
bool StripEmptyExtension(std::string &name) {
    const char *ext = FILE_GetExtension(name.c_str());
    if (ext == nullptr || ext[1] != '\0')
        return true;
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return !name.empty() && FILE_GetFileNamePart(name.c_str())[0] != '\0';
}

int BrowserMode(std::uint32_t flags) {
    if (flags & CBF_FILE_BROWSE_11)
        return 11;
    if (flags & CBF_FILE_BROWSE_2)
        return 2;
    if (flags & CBF_FILE_BROWSE_18)
        return 18;
    return 1;
}

const char *Base(std::uint32_t flags) {
    return (flags & CBF_FILE_FROM_CWD) ? FILE_GetCurrentDirectory() : FILE_GetLastUsedDirectory();
}

} // namespace

std::int64_t CBF_GetFileScanContext() {
    return g.context;
}

const char *FILE_GetLastUsedDirectory() {
    return g.lastUsed.empty() ? FILE_GetCurrentDirectory() : g.lastUsed.c_str();
}
void FILE_SetLastUsedDirectory(const char *directory) {
    g.lastUsed = directory ? directory : "";
}
const char *FILE_GetPreviousDirectory() {
    return g.previous.c_str();
}

void FILEARG_SetChangeDirRequest(int request) {
    g.changeDirRequest = request;
}
int FILEARG_GetChangeDirRequest() {
    return g.changeDirRequest;
}
void FILEARG_SetDefaultFileName(int type, const char *name) {
    if (type >= 0 && type < CBF_FILE_TYPES)
        g.defaultNames[type] = std::string(name ? name : "").substr(0, FILE_PATH_BUFFER - 1);
}
const char *FILEARG_GetDefaultFileName(int type) {
    return type >= 0 && type < CBF_FILE_TYPES ? g.defaultNames[type].c_str() : "";
}

bool FILEARG_LooksLikeUrl(const char *text) {
    const char *colon = std::strstr(text, "://");
    if (colon != nullptr && colon > text) {
        for (const char *p = text; p < colon; ++p)
            if (!std::isalpha(static_cast<unsigned char>(*p)))
                return false;
        return colon[3] != '\0';
    }
    return std::strncmp(text, "mailto:", 7) == 0;
}

const FileArgBrowse &FILEARG_LastBrowse() {
    return g.browse;
}

int CBF_ScanFileName(char *out, std::uint32_t flags) {
    return CBF_ScanFileNameEx(out, flags, nullptr, nullptr, nullptr);
}

int CBF_ScanFileNameEx(char *out, std::uint32_t flags, const char *prompt, const char *help, bool *omitted) {
    const char *argumentStart = CBF_GetScanPosition();
    const int type = static_cast<int>(flags & CBF_FILE_TYPE_MASK);
    g.context = flags;
    out[0] = '\0';
    char text[kArgumentSize];
    CbfStringExtras extras;
    extras.help = help;
    extras.defaultText = FILEARG_GetDefaultFileName(type);
    std::uint32_t scanFlags = CBF_SCAN_DQUOTE | CBF_SCAN_DEFAULT | (help ? std::uint32_t{CBF_SCAN_HELP} : 0u);
    if ((flags & CBF_FILE_OMIT_MASK) == 0)
        scanFlags |= CBF_SCAN_REQUIRED;
    extras.framePrompt = CBF_COMPLETE_FILE;
    CBF_ScanStringEx(prompt ? prompt : "<file>", text, sizeof text, scanFlags | CBF_SCAN_FRAMEPROMPT, extras);
    const char *argumentEnd = CBF_GetScanPosition();

    std::string name = text;
    if (name.empty()) {
        if (omitted)
            *omitted = true;
        switch (flags & CBF_FILE_OMIT_MASK) {
        case CBF_FILE_OMIT_QVX:
            name = "qvx";
            break;
        case CBF_FILE_OMIT_DEFAULT:
            name = FILEARG_GetDefaultFileName(type);
            break;
        case CBF_FILE_OMIT_EMPTY:
            return 0;
        case CBF_FILE_OMIT_EMPTY3:
            return 3;
        default:
            ErrorAt(argumentStart, "##cbf_morearg");
        }
        if (name.empty())
            return 0;
    }
    const bool wildcards = HasWildcard(name.c_str());
    if (wildcards && (flags & CBF_FILE_NO_WILDCARDS) &&
        !(flags & (CBF_FILE_BROWSE_11 | CBF_FILE_BROWSE_18))) {
        const std::size_t at = name.find_first_of("*?");
        ErrorAt(LinePosition(argumentStart, name, at), "##file_errsyntax",
                {"file name (no wildcards allowed)"});
    }
    const char *extension = FILE_GetExtension(name.c_str());
    if (extension != nullptr) {
        if (!StripEmptyExtension(name))
            ErrorAt(argumentStart, "##cbf_serror");
    } else if (!(flags & CBF_FILE_NO_EXTENSION)) {
        const char *typeExtension = CBF_GetFileTypeExtension(type, 0);
        if (typeExtension[0] != '\0')
            name = name + "." + typeExtension;
        if (name.size() > 510) {
            CBF_SetScanPosition(argumentEnd);
            CBF_ErrorTooLongSpec();
        }
    }
    if (const char *fail = FILE_ResolvePath(out, name.c_str(), Base(flags))) {
        out[0] = '\0';
        ErrorAt(LinePosition(argumentStart, name, static_cast<std::size_t>(fail - name.c_str())),
                "##file_errsyntax", {name});
    }
    if (CBF_GetExecuteMode() != 0) {
        if (wildcards)
            Browse(1, out, ArgumentOffset(argumentStart), type, BrowserMode(flags));
        ChangeToFileDirectory(out);
    }
    return std::strpbrk(out, "/\\") != nullptr ? 2 : 1;
}

int CBF_ScanDirectoryNameEx(char *out, const char *base) {
    const char *argumentStart = CBF_GetScanPosition();
    g.context = -1;
    out[0] = '\0';
    char text[kArgumentSize];
    CBF_ScanStringEx("<dir>", text, sizeof text, CBF_SCAN_DQUOTE | CBF_SCAN_FRAMEPROMPT,
                     {.framePrompt = CBF_COMPLETE_FILE});
    std::string name = text;
    if (name.empty())
        return 0;
    if (name == "+" || name == "++" || name == "-" || name == "--") {
        CBF_StrCopy(out, name.c_str(), static_cast<int>(FILE_PATH_BUFFER));
        return 1;
    }
    if (name == "." || name == "..")
        name += '/';
    if (const char *fail = FILE_ResolvePath(out, name.c_str(), base ? base : FILE_GetLastUsedDirectory())) {
        out[0] = '\0';
        ErrorAt(LinePosition(argumentStart, name, static_cast<std::size_t>(fail - name.c_str())),
                "##file_errsyntax", {name});
    }
    if (CBF_GetExecuteMode() != 0 && HasWildcard(out))
        Browse(2, out, ArgumentOffset(argumentStart), -1, 0);
    return 1;
}

int CBF_ScanDirectoryName(char *out) {
    return CBF_ScanDirectoryNameEx(out, nullptr);
}

int CBF_ScanFileOrUrl(char *out) {
    const char *argumentStart = CBF_GetScanPosition();
    const bool quoted = *argumentStart == '"';
    g.context = 1;
    out[0] = '\0';
    char text[kArgumentSize];
    CbfStringExtras extras;
    extras.help = "<\"URL\">";
    extras.defaultText = FILEARG_GetDefaultFileName(1);
    extras.framePrompt = CBF_COMPLETE_FILE;
    CBF_ScanStringEx("<file>", text, sizeof text,
                     CBF_SCAN_DQUOTE | CBF_SCAN_REQUIRED | CBF_SCAN_HELP | CBF_SCAN_DEFAULT |
                         CBF_SCAN_FRAMEPROMPT,
                     extras);
    const bool typing = CBF_GetExecuteMode() == 0;
    std::string name = text;
    if (quoted && FILEARG_LooksLikeUrl(name.c_str())) {
        if (!typing)
            OpenUrl(name.c_str(), ArgumentOffset(argumentStart));
        return 0;
    }
    if (const char *fail = FILE_ExpandPath(out, name.c_str())) {
        out[0] = '\0';
        if ((*fail == '/' || (fail > name.c_str() && fail[-1] == '/')) &&
            FILEARG_LooksLikeUrl(name.c_str())) {
            const char *at = argumentStart;
            if (quoted) {
                const char *close = std::strchr(argumentStart + 1, '"');
                at = close ? close + 1 : argumentStart;
            }
            ErrorAt(at, "!#URL not embraced in double quotes");
        }
        ErrorAt(LinePosition(argumentStart, name, static_cast<std::size_t>(fail - name.c_str())),
                "##file_errsyntax", {name});
    }
    const bool wildcards = HasWildcard(out);
    if (!wildcards && FILE_GetExtension(out) != nullptr) {
        std::string resolved = out;
        if (!StripEmptyExtension(resolved))
            ErrorAt(argumentStart, "##cbf_serror");
        CBF_StrCopy(out, resolved.c_str(), static_cast<int>(FILE_PATH_BUFFER));
    }
    if (typing)
        return 2;
    if (wildcards)
        Browse(1, out, ArgumentOffset(argumentStart), 1, 1);
    if (FILE_GetInfo(out, 0) < 0) {
        if (quoted) {
            std::string url;
            if (name.rfind("www.", 0) == 0)
                url = "http://" + name;
            else if (name.rfind("ftp.", 0) == 0)
                url = "ftp://" + name;
            else if (name.find('@') != std::string::npos && name.find_first_of("/\\") == std::string::npos)
                url = "mailto:" + name;
            if (!url.empty()) {
                OpenUrl(url.c_str(), ArgumentOffset(argumentStart));
                return 0;
            }
        }
        FILE_SetError(FILE_ERR_NFD, out);
        return 2;
    }
    ChangeToFileDirectory(out);
    return 2;
}

void FILE_ArgsReset() {
    g = ArgsState{};
}

QVX_REGISTER_RESET(FILE_ArgsReset, QVX_RESET_HOST)
