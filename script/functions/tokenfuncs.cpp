#include "script/functions/tokenfuncs.h"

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
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"

namespace {

struct TokenFuncsState {
    std::unique_ptr<KelphornOsFirstFileNextFile> iterator;
};
TokenFuncsState g;

std::string Upper(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> Words(const char *text) {
    std::vector<std::string> words;
    std::string word;
    for (const char *p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (!*p)
                break;
        } else {
            word += *p;
        }
    }
    return words;
}

// Both option languages; stringSets tells what "DELIMITER=STRING" does to bit 1.
std::uint32_t ParseOptions(const char *options, bool stringSets) {
    if (!options)
        return 0;
    std::uint32_t flags = 0;
    for (const std::string &word : Words(options)) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            if (Upper(word) != "QUOTEDSTRINGS")
                return FCT_TOKEN_INVALID;
            flags |= 1;
            continue;
        }
        const std::string key = Upper(word.substr(0, eq + 1));
        const std::string value = word.substr(eq + 1);
        const std::string upper = Upper(value);
        if (key == "QUOTEDSTRINGS=") {
            if (upper == "1" || upper == "ON")
                flags |= 1;
            else if (upper == "0" || upper == "OFF")
                flags &= ~1u;
            else
                return FCT_TOKEN_INVALID;
        } else if (key == "DELIMITER=" || key == "DELIMITERS=") {
            bool setBit;
            if (upper == "STRING")
                setBit = stringSets;
            else if (upper == "CHAR" || upper == "CHARS")
                setBit = !stringSets;
            else
                return FCT_TOKEN_INVALID;
            flags = setBit ? flags | 2u : flags & ~2u;
        } else if (key == "ESCAPECHAR=") {
            if (value.size() == 3 && value[0] == '\'' && value[2] == '\'')
                flags |= static_cast<std::uint32_t>(static_cast<unsigned char>(value[1])) << 8;
            else if (value == "'\"\"'")
                flags |= 0x22u << 8;
            else
                return FCT_TOKEN_INVALID;
        } else {
            return FCT_TOKEN_INVALID;
        }
    }
    return flags;
}

void Field(ParResult *result, const ParResult *const *args, bool token) {
    if (!FCT_Executing())
        return;
    const char *text = FCT_ArgText(FCT_Required(args[0]));
    const char *delimiters = FCT_ArgText(FCT_Required(args[1]));
    const int index = static_cast<int>(FCT_ArgInRange(FCT_Required(args[2]), -4095, 4095));
    const char *options = args[3] ? FCT_ArgText(args[3]) : nullptr;
    const std::uint32_t flags = token ? FCT_ParseTokenOptions(options) : FCT_ParseSplitOptions(options);
    if (flags == FCT_TOKEN_INVALID)
        FCT_Error("!!Invalid key");
    char field[FCT_RESULT_MAX + 1];
    field[0] = 0;
    const int n = token
                      ? STR_TokenField(field, sizeof field, text, delimiters, index, static_cast<int>(flags))
                      : STR_SplitField(field, sizeof field, text, delimiters, index, static_cast<int>(flags));
    FCT_SetString(result, field, n > 0 ? static_cast<size_t>(n) : std::strlen(field));
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, std::initializer_list<uint32_t> args,
                      uint32_t raw, uint8_t flags) {
    return PAR_FunctionRow(name, handler, KEL_KIND_STRING, args, flags, raw);
}

constexpr uint32_t S = KEL_KIND_STRING;
constexpr uint32_t H = KEL_KIND_HEX;
constexpr uint8_t kOptional = KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS;

KelFunctionRecord g_functions[] = {
    Row("STRing.SPLIT", FCT_Conventional<FCT_StringSplit>, {S, S, H, S}, KEL_FUNC_RAWTEXT(3), kOptional),
    Row("STRing.TOKEN", FCT_Conventional<FCT_StringToken>, {S, S, H, S}, KEL_FUNC_RAWTEXT(3), kOptional),
    Row("OS.FIRSTFILE", FCT_Conventional<FCT_OsFirstFile>, {S, S}, KEL_FUNC_RAWTEXT(0), kOptional),
    Row("OS.NEXTFILE", FCT_Conventional<FCT_OsNextFile>, {}, 0, KEL_FN_CANONICAL),
    KelFunctionRecord{},
};

bool IsSep(char c) {
    return c == '/' || c == '\\';
}

} // namespace

KelFunctionRecord *FCT_TokenFunctionTable() {
    return g_functions;
}

std::uint32_t FCT_ParseSplitOptions(const char *options) {
    return ParseOptions(options, false);
}

std::uint32_t FCT_ParseTokenOptions(const char *options) {
    return ParseOptions(options, true);
}

void FCT_StringSplit(ParResult *result, const ParResult *const *args) {
    Field(result, args, false);
}

void FCT_StringToken(ParResult *result, const ParResult *const *args) {
    Field(result, args, true);
}

void FCT_OsFirstFile(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const char *pattern = FCT_ArgText(FCT_Required(args[0]));
    KelphornOsFirstFileNextFile *iterator = FCT_GetFileIterator();
    iterator->Reset();
    if (!iterator->SetOptions(args[1] ? FCT_ArgText(args[1]) : nullptr))
        FCT_Error("!!Invalid key");
    char name[FILE_PATH_BUFFER];
    const int status = iterator->First(name, pattern);
    if (status == -1)
        CBF_ErrorSyntaxAtArgument();
    if (status == -2)
        FCT_Error("!!out of memory");
    if (status == 0)
        FCT_SetString(result, name);
}

void FCT_OsNextFile(ParResult *result, const ParResult *const *) {
    if (!FCT_Executing() || !g.iterator)
        return;
    char name[FILE_PATH_BUFFER];
    g.iterator->Next(name);
    FCT_SetString(result, name);
}

KelphornOsFirstFileNextFile::~KelphornOsFirstFileNextFile() = default;

bool KelphornOsFirstFileNextFile::SetOptions(const char *options) {
    if (!options)
        return true;
    for (const std::string &word : Words(options)) {
        std::string upper;
        for (char c : word)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "PATH=ABSOLUTE")
            options_ |= OPT_ABSOLUTE;
        else if (upper == "PATHSEP=/")
            options_ |= OPT_SLASHES;
        else
            return false;
    }
    return true;
}

void KelphornOsFirstFileNextFile::Reset() {
    Close();
    options_ = 0;
    searching_ = false;
    directory_[0] = 0;
}

int KelphornOsFirstFileNextFile::First(char *out, const char *pattern) {
    out[0] = 0;
    directory_[0] = 0;
    // The directory the names are relative to: the part before a "**" component, else the part
    // before the last separator.
    char full[FILE_PATH_BUFFER];
    if (FILE_ExpandPathChecked(full, pattern) == nullptr) {
        std::string s(full);
        std::size_t cut = std::string::npos;
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '*' && s[i + 1] == '*' && (i == 0 || IsSep(s[i - 1]))) {
                cut = i;
                break;
            }
        if (cut == std::string::npos) {
            const std::size_t sep = s.find_last_of("/\\");
            cut = sep == std::string::npos ? 0 : sep + 1;
        }
        std::snprintf(directory_, sizeof directory_, "%s", s.substr(0, cut).c_str());
    }
    const int status = FindFirst(out, pattern);
    searching_ = status == 0;
    if (status == 0)
        Shape(out);
    return status;
}

void KelphornOsFirstFileNextFile::Next(char *out) {
    out[0] = 0;
    if (!searching_)
        return;
    FindNext(out);
    if (!out[0]) {
        Close();
        searching_ = false;
        return;
    }
    Shape(out);
}

void KelphornOsFirstFileNextFile::Shape(char *name) const {
    if ((options_ & OPT_ABSOLUTE) && directory_[0] && FILE_IsRelative(name)) {
        char joined[FILE_PATH_BUFFER];
        if (FILE_ResolvePath(joined, name, directory_) == nullptr)
            CBF_StrCopy(name, joined, static_cast<int>(FILE_PATH_BUFFER));
    }
    if (options_ & OPT_SLASHES)
        for (char *p = name; *p; ++p)
            if (*p == '\\')
                *p = '/';
}

KelphornOsFirstFileNextFile *FCT_GetFileIterator() {
    if (!g.iterator)
        g.iterator = std::make_unique<KelphornOsFirstFileNextFile>();
    return g.iterator.get();
}

void FCT_TokenFuncsResetState() {
    g = TokenFuncsState{};
}

QVX_REGISTER_RESET(FCT_TokenFuncsResetState, QVX_RESET_SERVICES)
