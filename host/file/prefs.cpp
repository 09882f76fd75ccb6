#include "host/file/prefs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "win/message.h"

namespace {

constexpr std::size_t kMaxStringValue = 4095;
constexpr std::size_t kMaxNumber = 4096;
constexpr std::size_t kMaxWrittenString = 4094;
constexpr const char *kSupport = "support@quorvex.local";

struct FileTableEntry {
    const char *name;
    bool userDirectory;
    bool writtenBack;
    const char *firstLine;
};
const FileTableEntry kFiles[4] = {
    {nullptr, false, false, nullptr},
    {"auto-preferences.cfg", true, true, "; QUORVEX auto preferences file"},
    {"user-preferences.cfg", true, true, "; QUORVEX user preferences file"},
    {"system-preferences.cfg", false, false, "; QUORVEX system preferences file"},
};

struct LineEntry {
    std::size_t start;
    std::size_t length; // including '\n'
    PrefRecord *record;
};
struct FileRecord {
    std::string text;
    std::vector<LineEntry> lines;
};

struct PrefState {
    std::vector<std::unique_ptr<PrefRecord>> list;
    bool loaded = false;
    std::unique_ptr<FileRecord> files[4];
    std::string userDirectory, systemDirectory;
};
PrefState g_pref;

bool IsKeyChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' ||
           c == '-' || c == '.' || c == '_';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
std::uint32_t SourceBit(int kind) {
    return kind >= 1 && kind <= 3 ? 0x100u << (kind - 1) : 0;
}
int KindOfFlags(std::uint32_t flags) {
    switch (flags & PREF_FLAG_SOURCE) {
    case PREF_FLAG_AUTO:
        return 1;
    case PREF_FLAG_USER:
        return 2;
    case PREF_FLAG_SYSTEM:
        return 3;
    default:
        return 0;
    }
}

std::string Directory(int kind) {
    if (kFiles[kind].userDirectory)
        return g_pref.userDirectory.empty() ? FILE_GetUserPrefDirectory() : g_pref.userDirectory;
    return g_pref.systemDirectory.empty() ? FILE_GetSystemDirectory() : g_pref.systemDirectory;
}
std::string FullName(int kind) {
    std::string dir = Directory(kind);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + kFiles[kind].name;
}

bool EqualNoCase(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lexing one line

enum ValueKind { VK_NONE, VK_DECIMAL, VK_HEX, VK_KEYWORD, VK_STRING };

struct Lexed {
    bool entry = false; // false for blank and comment lines
    std::size_t keyStart = 0, keyLength = 0;
    std::size_t valueStart = 0, valueLength = 0; // the value's text in the line (quotes included)
    ValueKind kind = VK_NONE;
    bool escapes = false, negative = false, defaultMark = false;
    int error = 0;
    std::size_t errorPos = 0;
};

Lexed Lex(const std::string &line) {
    Lexed r;
    std::size_t n = line.size(), p = 0;
    auto fail = [&](int code, std::size_t at) {
        r.error = code;
        r.errorPos = at;
        return r;
    };
    while (p < n && IsBlank(line[p]))
        ++p;
    if (p == n || line[p] == ';')
        return r;
    r.entry = true;
    r.keyStart = p;
    while (p < n && IsKeyChar(line[p]))
        ++p;
    r.keyLength = p - r.keyStart;
    if (r.keyLength == 0)
        return fail(1, p);
    if (r.keyLength > PREF_MAX_KEY)
        return fail(2, r.keyStart + PREF_MAX_KEY);
    if (p < n && !IsBlank(line[p]) && line[p] != '=')
        return fail(1, p);
    while (p < n && IsBlank(line[p]))
        ++p;
    if (p == n || line[p] != '=')
        return fail(4, p);
    ++p;
    while (p < n && IsBlank(line[p]))
        ++p;
    if (p == n)
        return fail(3, p);
    r.valueStart = p;
    char c = line[p];
    if (c == '"') {
        std::size_t count = 0;
        ++p;
        for (;;) {
            if (p >= n)
                return fail(6, p);
            if (line[p] == '"')
                break;
            if (line[p] == '\\' && p + 1 < n) {
                r.escapes = true;
                ++p;
                ++count;
            }
            ++p;
            if (++count > kMaxStringValue)
                return fail(11, p);
        }
        ++p;
        r.kind = VK_STRING;
    } else if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
        r.negative = c == '-';
        if (c == '+' || c == '-')
            ++p;
        if (p + 1 < n && line[p] == '0' && (line[p + 1] == 'x' || line[p + 1] == 'X') && c != '+' &&
            c != '-') {
            p += 2;
            std::size_t digits = p;
            while (p < n && std::isxdigit(static_cast<unsigned char>(line[p])))
                ++p;
            if (p == digits)
                return fail(7, p);
            r.kind = VK_HEX;
        } else {
            std::size_t digits = p;
            while (p < n && line[p] >= '0' && line[p] <= '9')
                ++p;
            if (p == digits)
                return fail(7, p);
            r.kind = VK_DECIMAL;
        }
        if (p < n && !IsBlank(line[p]) && line[p] != ',' && line[p] != ';')
            return fail(7, p);
        if (p - r.valueStart > kMaxNumber)
            return fail(11, r.valueStart + kMaxNumber);
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
        while (p < n && std::isalpha(static_cast<unsigned char>(line[p])))
            ++p;
        std::string word = line.substr(r.valueStart, p - r.valueStart);
        if (!EqualNoCase(word, "true") && !EqualNoCase(word, "on") && !EqualNoCase(word, "false") &&
            !EqualNoCase(word, "off"))
            return fail(5, r.valueStart);
        r.kind = VK_KEYWORD;
    } else {
        return fail(5, p);
    }
    r.valueLength = p - r.valueStart;
    while (p < n && IsBlank(line[p]))
        ++p;
    if (p < n && line[p] == ',') {
        ++p;
        while (p < n && IsBlank(line[p]))
            ++p;
        if (p == n)
            return fail(10, p);
        std::size_t word = p;
        while (p < n && std::isalpha(static_cast<unsigned char>(line[p])))
            ++p;
        if (!EqualNoCase(line.substr(word, p - word), "default"))
            return fail(9, word);
        r.defaultMark = true;
        while (p < n && IsBlank(line[p]))
            ++p;
    }
    if (p < n && line[p] != ';')
        return fail(8, p);
    return r;
}

// Converts the lexed value; the parse code (0 when fine).
int ConvertValue(const std::string &line, const Lexed &lexed, int *type, std::string *text,
                 std::int32_t *value) {
    std::string raw = line.substr(lexed.valueStart, lexed.valueLength);
    switch (lexed.kind) {
    case VK_STRING: {
        *type = PREF_TYPE_STRING;
        text->clear();
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\\') {
                char e = raw[++i];
                switch (e) {
                case '"':
                case '\\':
                    c = e;
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                default:
                    return 14;
                }
            }
            *text += c;
        }
        return 0;
    }
    case VK_DECIMAL: {
        std::size_t i = (raw[0] == '+' || raw[0] == '-') ? 1 : 0;
        std::uint64_t v = 0;
        for (; i < raw.size(); ++i) {
            v = v * 10 + static_cast<std::uint64_t>(raw[i] - '0');
            if (v > 0x80000000ull)
                return 13;
        }
        if (!lexed.negative && v > 0x7FFFFFFFull)
            return 13;
        *type = PREF_TYPE_INT32;
        *value = lexed.negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v))
                                : static_cast<std::int32_t>(v);
        return 0;
    }
    case VK_HEX: {
        std::uint64_t v = 0;
        for (std::size_t i = 2; i < raw.size(); ++i) {
            v = v * 16 +
                static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(raw[i]))
                                               ? raw[i] - '0'
                                               : std::tolower(static_cast<unsigned char>(raw[i])) - 'a' + 10);
            if (v > 0xFFFFFFFFull)
                return 13;
        }
        *type = PREF_TYPE_INT32;
        *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return 0;
    }
    case VK_KEYWORD:
        *type = PREF_TYPE_BOOL;
        *value = EqualNoCase(raw, "true") || EqualNoCase(raw, "on") ? 1 : 0;
        return 0;
    default:
        return 5;
    }
}

void Warn(int kind, int lineNumber, std::size_t column, bool ignored, int code) {
    char text[256];
    std::snprintf(text, sizeof text, "PREFERENCES Warning: %s(%d:%d): %s%s", FullName(kind).c_str(),
                  lineNumber, static_cast<int>(column), ignored ? "Line ignored - " : "",
                  PREF_ParseErrorText(code));
    AREA_Print(0, text);
}

void ParseFile(int kind, FileRecord &file) {
    std::uint32_t source = SourceBit(kind);
    int lineNumber = 0;
    for (LineEntry &entry : file.lines) {
        ++lineNumber;
        std::string line = file.text.substr(entry.start, entry.length - 1);
        Lexed lexed = Lex(line);
        if (!lexed.entry)
            continue;
        int type = 0;
        std::string text;
        std::int32_t value = 0;
        int code = lexed.error ? lexed.error : ConvertValue(line, lexed, &type, &text, &value);
        if (code) {
            std::size_t column = lexed.error ? lexed.errorPos : lexed.valueStart;
            Warn(kind, lineNumber, column + 1, true, code);
            continue;
        }
        std::string key = line.substr(lexed.keyStart, lexed.keyLength);
        std::uint32_t flags =
            static_cast<std::uint32_t>(type) | source | (lexed.defaultMark ? PREF_FLAG_DEFAULT : 0);
        PrefRecord *record = PREF_Find(key.c_str());
        if (!record) {
            g_pref.list.push_back(std::make_unique<PrefRecord>(PrefRecord{key, text, value, 0, flags}));
            entry.record = g_pref.list.back().get();
            continue;
        }
        if ((record->flags & PREF_FLAG_SOURCE) == source) {
            Warn(kind, lineNumber, lexed.keyStart + 1, true, 17);
            continue;
        }
        if (record->Type() == type) {
            if (!lexed.defaultMark) {
                record->text = text;
                record->value = value;
                record->flags = flags;
            }
            entry.record = record;
            continue;
        }
        if (kind == PREF_KIND_SYSTEM) {
            record->text = text;
            record->value = value;
            record->flags = flags;
            entry.record = record;
            Warn(kind, lineNumber, lexed.valueStart + 1, false, 15);
            continue;
        }
        Warn(kind, lineNumber, lexed.valueStart + 1, true, 16);
    }
}

std::unique_ptr<FileRecord> ReadFile(int kind) {
    std::string name = FullName(kind);
    FileObject *file = FILE_OpenText(name.c_str(), FILE_OPEN_READ | FILE_OPEN_TEXT, FILE_ENC_DETECT);
    if (!file)
        return nullptr;
    auto record = std::make_unique<FileRecord>();
    if (FILE_GetSize64(file) > 0) {
        std::vector<char> buffer(16384);
        std::string line;
        for (;;) {
            std::int64_t r = FILE_ReadLineCrLf(file, buffer.data(), buffer.size());
            if (r <= 0)
                break;
            std::size_t got = strnlen(buffer.data(), buffer.size());
            line.append(buffer.data(), got);
            if (static_cast<std::size_t>(r) == buffer.size() && got == buffer.size())
                continue; // the line goes on
            record->lines.push_back({record->text.size(), line.size() + 1, nullptr});
            record->text += line;
            record->text += '\n';
            line.clear();
        }
        if (!line.empty()) {
            record->lines.push_back({record->text.size(), line.size() + 1, nullptr});
            record->text += line + '\n';
        }
    }
    FILE_Close(file);
    if (record->lines.empty())
        return nullptr;
    return record;
}

void WriteLine(FileObject *file, const std::string &text) {
    FILE_WriteText(file, text.data(), text.size(), true);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts

std::string PREF_NormaliseKey(const char *key) {
    std::string out = key ? key : "";
    if (out.size() > PREF_MAX_KEY)
        out.resize(PREF_MAX_KEY);
    for (char &c : out)
        if (!IsKeyChar(c))
            c = '_';
    return out;
}

const char *PREF_KindName(int kind) {
    static const char *const names[] = {"invalid", "auto", "user", "system"};
    return kind >= 0 && kind <= 3 ? names[kind] : "invalid";
}

const char *PREF_TypeName(int type) {
    static const char *const names[] = {"invalid", "string", "int32", "bool"};
    return type >= 0 && type <= 3 ? names[type] : "invalid";
}

const char *PREF_ParseErrorText(int code) {
    static const char *const texts[] = {
        "No error",
        "Invalid character in key found",
        "Key character number exceeds maximum length",
        "Missing value",
        "Assignment operator expected after key",
        "Invalid value found",
        "Invalid string found",
        "Invalid number found",
        "Unexpected character found",
        "Invalid keyword found",
        "Missing keyword",
        "Value character number exceeds maximum length",
        "Failed to create preference",
        "Number out of range",
        "Invalid character escape sequence in string",
        "Key already exists but value has different type. Previous setting overwritten with this value and "
        "type",
        "Key already exists but value has different type. Different value types for same key not allowed",
        "Key already exists in same file",
    };
    return code >= 0 && code <= 17 ? texts[code] : "";
}

std::string PREF_ResultText(int code) {
    switch (code) {
    case PREF_OK:
        return "Ok";
    case PREF_ERR_GENERIC:
        return std::string("Generic error. Contact technical support (") + kSupport + ")";
    case PREF_ERR_PARAMETER:
        return "Invalid function parameter detected";
    case PREF_ERR_BUFFER:
        return "Buffersize too small to return value";
    case PREF_ERR_CREATE:
        return "Failed to create preference";
    case PREF_ERR_CHANGE:
        return "Failed to change preference";
    case PREF_ERR_MISSING:
    case PREF_WARN_MISSING:
        return "Requested preference is not available";
    case PREF_ERR_TYPE:
    case PREF_WARN_TYPE:
        return "Requested type differs from type of preference";
    case PREF_ERR_DEFAULT:
    case PREF_WARN_NO_DEFAULT:
        return "Default value invalid";
    default:
        return std::string("Unknown errorcode. Contact technical support (") + kSupport + ")";
    }
}

std::string PREF_FormatValue(const PrefRecord &record) {
    switch (record.Type()) {
    case PREF_TYPE_STRING: {
        std::string out = "\"";
        std::size_t count = 0;
        for (char c : record.text) {
            if (count++ >= kMaxWrittenString)
                break;
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
            }
        }
        return out + "\"";
    }
    case PREF_TYPE_INT32:
        return std::to_string(record.value);
    case PREF_TYPE_BOOL:
        return record.value ? "true" : "false";
    default:
        return "";
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

PrefRecord *PREF_Find(const char *normalisedKey) {
    if (!normalisedKey)
        return nullptr;
    for (auto &record : g_pref.list)
        if (record->key == normalisedKey)
            return record.get();
    return nullptr;
}

namespace {
// The live record of a key; null when missing or deleted.
PrefRecord *Live(const char *key) {
    PrefRecord *record = PREF_Find(PREF_NormaliseKey(key).c_str());
    return record && !(record->flags & PREF_FLAG_DELETED) ? record : nullptr;
}
bool BadKey(const char *key) {
    return !key || !*key;
}
void CopyText(char *buffer, std::size_t size, const std::string &text) {
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}
} // namespace

int PREF_GetBool(const char *key, std::uint8_t *out, std::uint8_t defaultValue) {
    if (BadKey(key) || !out) {
        if (out)
            *out = defaultValue;
        return PREF_ERR_PARAMETER;
    }
    PrefRecord *record = Live(key);
    *out = defaultValue;
    if (!record)
        return PREF_WARN_MISSING;
    if (record->Type() != PREF_TYPE_BOOL)
        return PREF_WARN_TYPE;
    *out = record->value ? 1 : 0;
    return PREF_OK;
}

int PREF_GetInt32(const char *key, std::int32_t *out, std::int32_t defaultValue) {
    if (BadKey(key) || !out) {
        if (out)
            *out = defaultValue;
        return PREF_ERR_PARAMETER;
    }
    PrefRecord *record = Live(key);
    *out = defaultValue;
    if (!record)
        return PREF_WARN_MISSING;
    if (record->Type() != PREF_TYPE_INT32)
        return PREF_WARN_TYPE;
    *out = record->value;
    return PREF_OK;
}

int PREF_GetString(const char *key, char *buffer, std::size_t size, const char *defaultText) {
    if (!buffer || size == 0)
        return PREF_ERR_PARAMETER;
    if (BadKey(key)) {
        buffer[0] = 0;
        return PREF_ERR_PARAMETER;
    }
    PrefRecord *record = Live(key);
    int code = !record ? PREF_WARN_MISSING : record->Type() != PREF_TYPE_STRING ? PREF_WARN_TYPE : PREF_OK;
    if (code == PREF_OK) {
        CopyText(buffer, size, record->text);
        return PREF_OK;
    }
    if (!defaultText) {
        buffer[0] = 0;
        return PREF_WARN_NO_DEFAULT;
    }
    CopyText(buffer, size, defaultText);
    return code;
}

int PREF_GetStringLength(const char *key, std::size_t *out, const char *defaultText) {
    if (BadKey(key) || !out)
        return PREF_ERR_PARAMETER;
    PrefRecord *record = Live(key);
    int code = !record ? PREF_WARN_MISSING : record->Type() != PREF_TYPE_STRING ? PREF_WARN_TYPE : PREF_OK;
    if (code == PREF_OK) {
        *out = record->text.size() + 1;
        return PREF_OK;
    }
    if (!defaultText) {
        *out = 0;
        return PREF_WARN_NO_DEFAULT;
    }
    *out = std::strlen(defaultText) + 1;
    return code;
}

int PREF_GetType(const char *key) {
    PrefRecord *record = BadKey(key) ? nullptr : Live(key);
    return record ? record->Type() : 0;
}

int PREF_GetSource(const char *key) {
    PrefRecord *record = BadKey(key) ? nullptr : Live(key);
    return record ? KindOfFlags(record->flags) : 0;
}

bool PREF_IsDefault(const char *key) {
    PrefRecord *record = BadKey(key) ? nullptr : Live(key);
    return record && (record->flags & PREF_FLAG_DEFAULT);
}

std::string PREF_GetFileName(const char *key) {
    int kind = PREF_GetSource(key);
    return kind ? FullName(kind) : "";
}

// ---------------------------------------------------------------------------------------------
// Changes

int PREF_Set(const char *key, int mode, int type, const void *value) {
    if (BadKey(key))
        return PREF_ERR_PARAMETER;
    if (type < PREF_TYPE_STRING || type > PREF_TYPE_BOOL || mode < 0 || mode > 3)
        return PREF_ERR_CHANGE;
    std::string normal = PREF_NormaliseKey(key);
    PrefRecord *record = PREF_Find(normal.c_str());
    bool created = false;
    if (!record) {
        g_pref.list.push_back(std::make_unique<PrefRecord>(PrefRecord{normal, "", 0, 0, 0}));
        record = g_pref.list.back().get();
        created = true;
    }
    std::uint32_t flags = static_cast<std::uint32_t>(type) | SourceBit(mode);
    bool changed = created;
    if (type == PREF_TYPE_STRING) {
        std::string text = value ? static_cast<const char *>(value) : "";
        changed = changed || record->Type() != PREF_TYPE_STRING || record->text != text;
        record->text = text;
        record->value = 0;
    } else {
        std::int32_t v = value ? *static_cast<const std::int32_t *>(value) : 0;
        if (type == PREF_TYPE_BOOL)
            v = v ? 1 : 0;
        changed = changed || record->value != v;
        record->text.clear();
        record->value = v;
    }
    std::uint32_t old = record->flags;
    if ((old & (PREF_FLAG_TYPE | PREF_FLAG_SOURCE)) != (flags & (PREF_FLAG_TYPE | PREF_FLAG_SOURCE)) ||
        (old & PREF_FLAG_DELETED))
        changed = true;
    // A record that is still waiting to be written stays marked.
    record->flags = flags | (changed || (old & PREF_FLAG_CHANGED) ? PREF_FLAG_CHANGED : 0);
    return PREF_OK;
}

int PREF_SetString(const char *key, int mode, const char *text) {
    return PREF_Set(key, mode, PREF_TYPE_STRING, text);
}
int PREF_SetInt32(const char *key, int mode, std::int32_t value) {
    return PREF_Set(key, mode, PREF_TYPE_INT32, &value);
}
int PREF_SetBool(const char *key, int mode, bool value) {
    std::int32_t v = value ? 1 : 0;
    return PREF_Set(key, mode, PREF_TYPE_BOOL, &v);
}

int PREF_Delete(const char *key) {
    if (BadKey(key))
        return PREF_ERR_PARAMETER;
    PrefRecord *record = PREF_Find(PREF_NormaliseKey(key).c_str());
    if (!record)
        return PREF_WARN_MISSING;
    record->flags |= PREF_FLAG_DELETED | PREF_FLAG_CHANGED;
    return PREF_OK;
}

// ---------------------------------------------------------------------------------------------
// Files

int PREF_Reset() {
    g_pref.list.clear();
    for (auto &file : g_pref.files)
        file.reset();
    g_pref.loaded = false;
    return PREF_OK;
}

int PREF_Rescan() {
    PREF_Reset();
    g_pref.list.reserve(32);
    std::string userDir = Directory(PREF_KIND_USER);
    if (!userDir.empty() && FILE_GetInfo(userDir.c_str(), 0) < 0)
        FILE_MakeDirPath(userDir.c_str(), 0);
    for (int kind = PREF_KIND_AUTO; kind <= PREF_KIND_SYSTEM; ++kind) {
        g_pref.files[kind] = ReadFile(kind);
        if (g_pref.files[kind])
            ParseFile(kind, *g_pref.files[kind]);
    }
    g_pref.loaded = true;
    return PREF_OK;
}

int PREF_Store() {
    if (!g_pref.loaded)
        return 1;
    int result = PREF_OK;
    for (int kind = PREF_KIND_AUTO; kind <= PREF_KIND_USER; ++kind) {
        std::uint32_t source = SourceBit(kind);
        std::vector<PrefRecord *> collected;
        for (auto &record : g_pref.list)
            if ((record->flags & PREF_FLAG_SOURCE) == source && (record->flags & PREF_FLAG_CHANGED))
                collected.push_back(record.get());
        if (collected.empty())
            continue;
        std::string name = FullName(kind);
        FileRecord *old = g_pref.files[kind].get();
        const std::uint32_t flags = old ? 0x92000000u : 0x96000000u;
        FileObject *file = FILE_OpenText(name.c_str(), flags, FILE_ENC_UTF8);
        // The directory may have gone since the rescan, or never been made.
        if (!file && FILE_MakeDirPath(Directory(kind).c_str(), 0) > 0)
            file = FILE_OpenText(name.c_str(), flags, FILE_ENC_UTF8);
        if (!file) {
            // The file layer's last error tells the caller why.
            result = PREF_ERR_CHANGE;
            continue;
        }
        if (old) {
            for (const LineEntry &entry : old->lines) {
                std::string line = old->text.substr(entry.start, entry.length - 1);
                PrefRecord *record = entry.record;
                // Only a line that belongs to this file's record is rewritten; a line whose key
                // was overridden by another file keeps its own value.
                if (!record || !(record->flags & PREF_FLAG_CHANGED) ||
                    (record->flags & PREF_FLAG_SOURCE) != source) {
                    WriteLine(file, line);
                    continue;
                }
                record->flags &= ~PREF_FLAG_CHANGED;
                Lexed lexed = Lex(line);
                if ((record->flags & PREF_FLAG_DELETED) || record->Type() == 0 || !lexed.entry || lexed.error)
                    continue;
                WriteLine(file, line.substr(0, lexed.valueStart) + PREF_FormatValue(*record) +
                                    line.substr(lexed.valueStart + lexed.valueLength));
            }
        } else {
            WriteLine(file, kFiles[kind].firstLine);
            WriteLine(file, "");
        }
        for (PrefRecord *record : collected) {
            if (!(record->flags & PREF_FLAG_CHANGED) || (record->flags & PREF_FLAG_DELETED) ||
                record->Type() == 0)
                continue;
            record->flags &= ~PREF_FLAG_CHANGED;
            WriteLine(file, record->key + " = " + PREF_FormatValue(*record));
        }
        if (FILE_Close(file) < 0)
            result = PREF_ERR_CHANGE;
    }
    PREF_Reset();
    return result;
}

std::size_t PREF_Count() {
    return g_pref.list.size();
}
PrefRecord *PREF_At(std::size_t index) {
    return index < g_pref.list.size() ? g_pref.list[index].get() : nullptr;
}
bool PREF_IsLoaded() {
    return g_pref.loaded;
}
bool PREF_FileAvailable(int kind) {
    return kind >= 1 && kind <= 3 && g_pref.files[kind] != nullptr;
}
std::string PREF_FilePath(int kind) {
    return kind >= 1 && kind <= 3 ? FullName(kind) : "";
}

void PREF_SetDirectories(const char *userDirectory, const char *systemDirectory) {
    g_pref.userDirectory = userDirectory ? userDirectory : "";
    g_pref.systemDirectory = systemDirectory ? systemDirectory : "";
}
