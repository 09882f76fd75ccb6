#include "win/filedialog.h"

#include "cmd/filetypes.h"
#include "host/file/fsops.h"
#include "host/file/path.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int kMaxPathPatterns = 4;
constexpr char kSeparators[] = "/\\";

bool IsDirectory(const std::string &path) {
    return !path.empty() && FILE_IsDirectory(path.c_str()) == 1;
}

// The full path of a directory name, "" when it cannot be expanded.
std::string Expand(const std::string &directory) {
    if (directory.empty())
        return std::string();
    char out[FILE_PATH_BUFFER] = {};
    if (FILE_ExpandPathChecked(out, directory.c_str()) != nullptr)
        return std::string();
    return out;
}

// Splits at the separator at `cut` (npos: the whole path is the name); the root keeps its "/".
void SplitAt(const std::string &path, std::size_t cut, std::string *directory, std::string *name) {
    if (cut == std::string::npos) {
        directory->clear();
        *name = path;
        return;
    }
    *directory = path.substr(0, cut == 0 ? 1 : cut);
    *name = path.substr(cut + 1);
}

std::string CollapseStars(const std::string &pattern) {
    std::string out;
    for (char c : pattern)
        if (!(c == '*' && !out.empty() && out.back() == '*'))
            out += c;
    return out;
}

WinFilterList PathPatterns(const std::string &namePart) {
    WinFilterList patterns;
    std::size_t start = 0;
    while (start <= namePart.size() && static_cast<int>(patterns.size()) < kMaxPathPatterns) {
        std::size_t end = namePart.find(';', start);
        if (end == std::string::npos)
            end = namePart.size();
        std::string pattern = CollapseStars(namePart.substr(start, end - start));
        if (!pattern.empty())
            patterns.push_back(std::move(pattern));
        start = end + 1;
    }
    return patterns;
}

std::string Join(const WinFilterList &list) {
    std::string out;
    for (const std::string &s : list) {
        if (!out.empty())
            out += ';';
        out += s;
    }
    return out;
}

bool Contains(const WinFilterList &list, const std::string &text, WinFilterCompare compare) {
    return std::any_of(list.begin(), list.end(), [&](const std::string &s) { return compare(s, text) == 0; });
}

} // namespace

int WIN_CompareFilterTexts(const std::string &a, const std::string &b) {
    if (!FILE_HostIgnoresCase())
        return a.compare(b);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

void WIN_RemoveDuplicates(WinFilterList &list, WinFilterCompare compare) {
    WinFilterList unique;
    for (std::string &s : list)
        if (!Contains(unique, s, compare))
            unique.push_back(std::move(s));
    list = std::move(unique);
}

bool WIN_SameSets(const WinFilterList &a, const WinFilterList &b, WinFilterCompare compare) {
    return std::all_of(a.begin(), a.end(), [&](const std::string &s) { return Contains(b, s, compare); }) &&
           std::all_of(b.begin(), b.end(), [&](const std::string &s) { return Contains(a, s, compare); });
}

WinChooserPath WIN_ResolveChooserPath(const char *path, bool fileChooser) {
    const std::string p = path ? path : "";
    WinChooserPath result;
    std::string directory;
    const std::size_t wildcard = p.find_first_of("*?");
    if (wildcard != std::string::npos) {
        SplitAt(p, p.find_last_of(kSeparators, wildcard), &directory, &result.name);
    } else {
        directory = p;
        if (fileChooser && !p.empty() && !IsDirectory(Expand(p)))
            SplitAt(p, p.find_last_of(kSeparators), &directory, &result.name);
    }
    result.wildcard = result.name.find_first_of("*?") != std::string::npos;
    result.directory = Expand(directory);
    if (!IsDirectory(result.directory))
        result.directory = FILE_GetCurrentDirectory();
    return result;
}

WinFileFilters WIN_BuildFileFilters(const std::string &namePart, int fileType) {
    WinFilterList current = PathPatterns(namePart);
    WinFilterList extensions, typePatterns;
    for (int i = 0; i < 2; ++i) {
        const char *extension = CBF_GetFileTypeExtension(fileType, i);
        if (*extension)
            extensions.push_back(std::string("*.") + extension);
        const char *pattern = CBF_GetFileTypePattern(fileType, i);
        if (*pattern)
            typePatterns.push_back(pattern);
    }
    WIN_RemoveDuplicates(current, WIN_CompareFilterTexts);
    WIN_RemoveDuplicates(extensions, WIN_CompareFilterTexts);
    WIN_RemoveDuplicates(typePatterns, WIN_CompareFilterTexts);

    WinFileFilters f;
    if (current.empty())
        f.defaultFilter = 0;
    else if (!extensions.empty() && WIN_SameSets(current, extensions, WIN_CompareFilterTexts))
        f.defaultFilter = 2;
    else if (!typePatterns.empty() && WIN_SameSets(current, typePatterns, WIN_CompareFilterTexts))
        f.defaultFilter = 3;
    else
        f.defaultFilter = 1;
    const char *title = CBF_GetFileTypeTitle(fileType);
    f.names[0] = "Current";
    f.patterns[0] = Join(current);
    f.names[1] = "Extension";
    f.patterns[1] = Join(extensions);
    f.names[2] = *title ? title : "Default";
    f.patterns[2] = Join(typePatterns);
    f.names[3] = "All Files";
    f.patterns[3] = FILE_GetHostProperties().separator == ':' ? "*" : "*.*";
    return f;
}
