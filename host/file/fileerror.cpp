#include "host/file/fileerror.h"

#include <string>

#include "cmd/num/textfield.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

struct ErrorState {
    FileLastError last{};
    std::uint32_t hostStatus = 0;
};
ErrorState g;

struct ErrorEntry {
    std::uint32_t code;
    const char *identifier;
    const char *text;
};

constexpr ErrorEntry kErrors[] = {
    {FILE_ERR_EOF, "#FILE_ERREOF", "eof reached"},
    {FILE_ERR_LOCKED, "#FILE_ERRLOCKED", "file locked"},
    {FILE_ERR_ACCESS, "#FILE_ERRACCESS", "no access"},
    {FILE_ERR_PHYSICAL, "#FILE_ERRPHYSICAL", "physical error"},
    {FILE_ERR_SYNTAX, "##FILE_ERRSYNTAX", "filename wrong"},
    {FILE_ERR_NFD, "#FILE_ERRNFD", "file not found"},
    {FILE_ERR_EXIST, "#FILE_ERREXIST", "file exists"},
    {FILE_ERR_ISDIR, "#FILE_ERRISDIR", "is directory"},
    {FILE_ERR_ISFILE, "#FILE_ERRISFILE", "is file"},
    {FILE_ERR_TOMANY, "#FILE_ERRTOMANY", "too many files open"},
    {FILE_ERR_TOLARGE, "#FILE_ERRTOLARGE", "file too large"},
    {FILE_ERR_NOSPACE, "#FILE_ERRNOSPACE", "no memoryspace"},
    {FILE_ERR_MODE, "#FILE_ERRMODE", "wrong accessmode"},
    {FILE_ERR_TIM, "#FILE_ERRTIM", "timestamp changed"},
};

// The demonstration files moved out of "demo/arm64"; a missing file there gets a hint.
bool InDeprecatedDirectory(const char *name) {
    const char *systemDir = FILE_GetSystemDirectory();
    const std::size_t n = FILE_GetSystemDirectoryLength();
    if (name == nullptr || n == 0)
        return false;
    const bool ignoreCase = FILE_HostIgnoresCase();
    if (FILE_PathCompareN(name, systemDir, n, ignoreCase) != 0)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (name[i] == '\0')
            return false;
    return FILE_PathCompareN(name + n, "/demo/arm64/", 12, ignoreCase) == 0;
}

} // namespace

const FileLastError &FILE_GetLastError() {
    return g.last;
}
void FILE_SetCode(std::uint32_t code) {
    g.last.code = code;
}
std::uint32_t FILE_GetCode() {
    return g.last.code;
}
void FILE_SetHostStatus(std::uint32_t status) {
    g.hostStatus = status;
}
std::uint32_t FILE_LastHostStatus() {
    return g.hostStatus;
}

void FILE_DescribeError(std::uint32_t code, const char *name, const char **identifier, const char **text) {
    code &= 0xFFFF;
    if (code == FILE_ERR_NFD && InDeprecatedDirectory(name)) {
        *identifier = "#FILE_DEPRECATEDDIR_ARM64";
        *text = "file not found in deprecated directory (.../demo/arm/... intended?)";
        return;
    }
    for (const ErrorEntry &e : kErrors) {
        if (e.code == code) {
            *identifier = e.identifier;
            *text = e.text;
            return;
        }
    }
    *identifier = "#FILE_ERRPHYSICAL";
    *text = "file general malfunction";
}

void FILE_SetError(std::uint32_t mask, const char *name) {
    const std::uint32_t code = g.last.code;
    if (code == 0)
        return;
    const char *identifier = nullptr;
    const char *text = nullptr;
    FILE_DescribeError(code, name, &identifier, &text);
    CBF_StrCopy(g.last.text, text, sizeof g.last.text);
    CBF_StrCopy(g.last.identifier, identifier, sizeof g.last.identifier);
    CBF_StrCopy(g.last.name, name ? name : "", sizeof g.last.name);
    if ((code & mask) != 0)
        WIN_ThrowError(g.last.identifier);
}

void FILE_RecordError(std::uint32_t code, std::uint32_t mask, const char *name) {
    g.last.code = code;
    FILE_SetError(mask, name);
}

void FILE_ShowLastError() {
    const std::string line = std::string(g.last.text) + ", file " + g.last.name;
    WIN_ShowFatalError(line.c_str());
}

void FILE_ErrorReset() {
    g = ErrorState{};
}

QVX_REGISTER_RESET(FILE_ErrorReset, QVX_RESET_HOST)
