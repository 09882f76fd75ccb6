#include "hostcmd/store.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "host/os/child.h"
#include "host/zrtl/resetreg.h"
#include "script/loader.h"
#include "script/stack.h"
#include "win/input/settings.h"
#include "win/marks.h"
#include "win/message.h"
#include "win/output/format.h"

namespace {

constexpr std::size_t kLineSize = COM_STORE_LINE_SIZE;
constexpr char kBlockStart[4] = {'(', '(', '(', '('};
constexpr char kBlockEnd[4] = {')', ')', ')', ')'};
// A settings block is a few hundred lines; a count beyond this is not one and is not read.
constexpr std::int64_t kBlockRunLimit = 64 * 1024 * 1024;

struct WriterState {
    StoreSettings settings;
    FileObject *file = nullptr;
    StoreBlockWrite blockWrite = nullptr;
    void *blockHandle = nullptr;
    void *blockContext = nullptr;
    std::uint32_t blockByteCount = 0;
    std::int32_t depth = 0;
    bool pendingIf = false;
    bool symbolic = true;
    // Kept across calls so that storing a line allocates nothing.
    char line[kLineSize + 4];
    // The script frame of a settings block that runs, -1 when none: commands run from it (or from
    // what it calls) pass the block filter.
    int blockFrame = -1;
    char refusal[300];
};
WriterState g_store;

void ResetWriter() {
    if (g_store.blockFrame >= 0)
        CBF_SetCommandGate(nullptr);
    g_store.blockFrame = -1;
    g_store.settings = StoreSettings{};
    g_store.file = nullptr;
    g_store.blockWrite = nullptr;
    g_store.blockHandle = g_store.blockContext = nullptr;
    g_store.blockByteCount = 0;
    g_store.depth = 0;
    g_store.pendingIf = false;
    g_store.symbolic = true;
}

bool IsBlankChar(char c) {
    return c == ' ' || c == '\t';
}

void Emit(const char *line, std::size_t length) {
    WriterState &s = g_store;
    if (s.blockWrite) {
        char *buffer = s.line;
        if (buffer != line)
            std::memmove(buffer, line, length);
        buffer[length] = '\n';
        s.blockWrite(s.blockHandle, s.blockContext, buffer, length + 1);
        s.blockByteCount += static_cast<std::uint32_t>(length + 1);
    } else if (s.file) {
        FILE_WriteString(s.file, line);
    } else {
        WIN_ClipboardWrite(WIN_CLIP_APPEND, line, length);
        const char *end = FILE_HostLineEnd();
        WIN_ClipboardWrite(WIN_CLIP_APPEND, end, std::strlen(end));
    }
    s.pendingIf = false;
}

// One line of a text (without its line feed); emptyText says whether the text as given was empty.
void StoreSegment(const char *text, std::size_t length, bool emptyText) {
    WriterState &s = g_store;
    char *buffer = s.line;
    std::size_t lineLength = 0;
    while (length > 0 && IsBlankChar(*text)) {
        ++text;
        --length;
    }
    while (length > 0 && IsBlankChar(text[length - 1]))
        --length;
    // A line of blanks is an empty line (indentation alone says nothing); compaction drops it.
    if (!emptyText && length == 0 && s.settings.compact && !s.blockWrite)
        return;
    if (!emptyText && length > 0) {
        const std::int32_t levels = std::max(0, s.depth + (s.pendingIf ? 1 : 0));
        const std::size_t indent =
            std::min<std::size_t>(static_cast<std::size_t>(s.settings.indentWidth) * levels, kLineSize);
        std::memset(buffer, s.settings.indentTab ? '\t' : ' ', indent);
        const std::size_t room = kLineSize - indent;
        const std::size_t copy = room > 0 ? std::min(length, room - 1) : 0;
        std::memcpy(buffer + indent, text, copy);
        lineLength = indent + copy;
        buffer[lineLength] = 0;
        if (s.settings.compact && !s.blockWrite) {
            const int n = COM_StoreCompactLine(buffer);
            if (n == 0)
                return;
            lineLength = static_cast<std::size_t>(n);
        }
    }
    buffer[lineLength] = 0;
    Emit(buffer, lineLength);
}

void StoreText(const char *text) {
    if (!text)
        text = "";
    for (;;) {
        const char *lf = std::strchr(text, '\n');
        const std::size_t length = lf ? static_cast<std::size_t>(lf - text) : std::strlen(text);
        // A removed line does not end the text: the lines behind it are still written.
        StoreSegment(text, length, *text == 0);
        if (!lf)
            return;
        text = lf + 1;
    }
}

void StoreCommandValue(const char *command, const char *value) {
    char line[kLineSize];
    std::snprintf(line, sizeof line, "%s %s", command ? command : "", value);
    StoreText(line);
}

std::string EntryKeyword(const CBF_entry *entry) {
    if (g_store.settings.compact && entry->name && entry->name[0])
        return entry->name;
    std::string label = CBF_GetEntryLabel(entry) ? CBF_GetEntryLabel(entry) : "";
    const auto first = label.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    label = label.substr(first, label.find_last_not_of(" \t") - first + 1);
    if (label.size() > 127)
        label.resize(127);
    return label;
}

// The prompt of a command-line context, "::" when it has none.
const char *PromptOf(const DeviceDescriptor *device) {
    return device && device->prompt ? device->prompt : "::";
}

bool ReadAt(FileObject *file, std::int64_t position, void *buffer, std::size_t n) {
    if (position < 0 || FILE_Seek64(file, position) < 0)
        return false;
    return FILE_Read(file, buffer, n) == static_cast<std::int64_t>(n);
}

// The start and count of the block at the end of a file of the given size; false when there is
// none or its count does not fit the file.
bool FindBlock(FileObject *file, std::int64_t size, std::int64_t *start, std::int64_t *count) {
    if (!file || size < 12)
        return false;
    unsigned char tail[8];
    if (!ReadAt(file, size - 8, tail, sizeof tail) || std::memcmp(tail + 4, kBlockEnd, 4) != 0)
        return false;
    const std::int32_t n = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
        static_cast<std::uint32_t>(tail[2]) << 16 | static_cast<std::uint32_t>(tail[3]) << 24);
    if (n < 0 || std::int64_t{n} + 12 > size)
        return false;
    *count = n;
    *start = size - n - 12;
    return true;
}

// Local backup step until the shared file-name services provide it: the old file keeps its content
// under the name with the backup extension when backups are on.
int RenameToBackup(const char *name) {
    if (!SETUP_BackupFilesEnabled() || FILE_IsFile(name) != 1)
        return 1;
    std::string backup = name;
    const auto slash = backup.find_last_of("/\\");
    const auto dot = backup.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        backup.compare(dot, std::string::npos, ".bak") != 0)
        backup.resize(dot);
    backup += ".bak";
    if (FILE_IsFile(backup.c_str()) == 1)
        FILE_Delete(backup.c_str(), 0);
    return FILE_Rename(name, backup.c_str(), 0) == 1 ? 1 : 0;
}

// Commands a settings block has no business running (by their long names): the operating system,
// file changes, packing and archives, other scripts and stored event actions, writing settings,
// logs or prints to files, menus and dialogs that would run commands later.
constexpr const char *kRefusedCommands[] = {
    "OS",        "DO",         "CD",         "CHDIR",  "RUN",    "ON",        "GLOBALON",
    "DEL",       "DELETE",     "REN",        "RENAME", "RMDIR",  "MKDIR",     "COPY",
    "ZIP",       "UNZIP",      "PACK",       "UNPACK", "TAR",    "UNARCHIVE", "ENCRYPT",
    "ENCRYPTDO", "ENCRYPTPER", "DECRYPT",    "PATCH",  "STORE",  "AUTOSTORE", "CLIPSTORE",
    "LOG",       "PREFS",      "QUIT",       "EDIT",   "PEDIT",  "OPEN",      "WRITE",
    "WRITEB",    "PRINTER",    "SCREENSHOT", "MENU",   "DIALOG", "DODECRYPT"};
// Sub-commands refused within a group that is otherwise allowed.
constexpr const char *kRefusedAreaCommands[] = {"OPEN", "SAVE", "PIPE"};

bool IsOneOf(const char *name, const char *const *list, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (name && std::strcmp(name, list[i]) == 0)
            return true;
    return false;
}

// The next word of a command text, upper case, up to a point, blank or quote.
std::string CommandWord(const char *&p) {
    std::string word;
    for (; *p && !IsBlankChar(*p) && *p != '.' && *p != ';' && *p != '"' && *p != ','; ++p)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return word;
}

// Whether the command of this entry, written as the text from its word on, is refused.
bool CommandRefused(const CBF_entry *entry, const char *wordText) {
    if (!entry)
        return false;
    if (IsOneOf(entry->longname, kRefusedCommands, std::size(kRefusedCommands)))
        return true;
    if (!entry->longname || std::strcmp(entry->longname, "AREA") != 0 ||
        CBF_EntryType(entry) != CBF_TYPEPRECOMMAND)
        return false;
    const char *p = wordText;
    CommandWord(p);
    if (*p != '.')
        return false;
    ++p;
    const std::string sub = CommandWord(p);
    // The lookup leaves the interpreter's record of the last match as it found it.
    const CbfMatchResult saved = CBF_Match();
    const CBF_entry *found =
        CBF_LookupWordWith(CBF_TableOf(entry->next), sub.c_str(), *p == '.' ? CBF_DELIM_DOT : CBF_DELIM_END);
    CBF_Match() = saved;
    return found && IsOneOf(found->longname, kRefusedAreaCommands, std::size(kRefusedAreaCommands));
}

// Commands run from the block's script, or from the blocks and subroutines inside it, pass the
// filter; a script started from elsewhere above a stopped block does not.
bool InsideBlock() {
    if (g_store.blockFrame < 0 || CBF_GetLineSource() == CBF_SOURCE_MAINLINE)
        return false;
    const int top = KEL_FrameIndex(KEL_GetCurrentFrame());
    if (top < g_store.blockFrame)
        return false;
    const KelStackFrame *base = KEL_GetBaseFrame();
    for (int i = g_store.blockFrame + 1; i <= top; ++i)
        if (base[i].kind <= KEL_FRAME_AUTOLOAD)
            return false;
    return true;
}

bool BlockGate(const CBF_entry *entry, const char *wordText) {
    if (!InsideBlock() || !CommandRefused(entry, wordText))
        return true;
    std::snprintf(g_store.refusal, sizeof g_store.refusal, "command refused in a settings block: %.200s",
                  wordText);
    WIN_PrintWarning(g_store.refusal);
    return false;
}

// A block run from within another keeps the outer block's filter until the outer one ends.
void BlockPopped(void *frame) {
    if (reinterpret_cast<std::intptr_t>(frame) != g_store.blockFrame)
        return;
    g_store.blockFrame = -1;
    CBF_SetCommandGate(nullptr);
}

} // namespace

StoreSettings &COM_StoreSettingsRecord() {
    return g_store.settings;
}

void COM_StoreResetSettings() {
    g_store.settings = StoreSettings{};
}

bool COM_StoreSymbolic() {
    return g_store.symbolic;
}

void COM_StoreSetSymbolicFlag(bool on) {
    g_store.symbolic = on;
}

void COM_StoreLine(const char *text) {
    StoreText(text);
}

void COM_StorePrintf(const char *format, ...) {
    char line[kLineSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    StoreText(line);
}

void COM_StoreEmptyLine() {
    StoreText("");
}

void COM_StoreOnOff(const char *command, bool flag) {
    StoreCommandValue(command, flag ? "ON" : "OFF");
}

void COM_StoreDecimal(const char *command, std::int32_t value) {
    COM_StoreDecimal64(command, value);
}

void COM_StoreDecimal64(const char *command, std::int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, WIN_PlainExportMode() ? "%lld" : "%lld.", static_cast<long long>(value));
    StoreCommandValue(command, text);
}

void COM_StoreHex64(const char *command, std::uint64_t value, const char *suffix) {
    char text[300];
    std::snprintf(text, sizeof text, "0x%llX%s", static_cast<unsigned long long>(value),
                  suffix ? suffix : "");
    StoreCommandValue(command, text);
}

void COM_StoreTime(const char *command, std::int64_t time) {
    char text[32];
    const int n = WIN_FormatTimeTrimmed(text, time);
    text[std::clamp(n, 0, static_cast<int>(sizeof text) - 1)] = 0;
    StoreCommandValue(command, text);
}

void COM_StoreKeyword(const char *prefix, CBF_entry *table, CbfHandler handler, std::intptr_t value) {
    CBF_entry *entry = CBF_FindEntryByHandler(table, handler, value, -1);
    if (!entry || (entry->type & CBF_FLAGDISABLED))
        return;
    COM_StorePrintf("%s%s", prefix ? prefix : "", EntryKeyword(entry).c_str());
}

void COM_StoreFlagList(const char *prefix, CBF_entry *table) {
    for (CBF_entry *e = table; e && e->type != 0; ++e) {
        if (e->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED))
            continue;
        if (!e->softkey || !e->softkey[0] || e->next == 0)
            continue;
        const bool on = *reinterpret_cast<const std::uint8_t *>(e->next) != 0;
        COM_StorePrintf("%s %s %s", prefix ? prefix : "", EntryKeyword(e).c_str(), on ? "ON" : "OFF");
    }
}

void COM_StoreBeginIf(const char *condition) {
    COM_StorePrintf("IF %s\n(", condition ? condition : "");
    ++g_store.depth;
}

void COM_StoreEndBlock() {
    --g_store.depth;
    StoreText(")");
}

void COM_StoreIfLine(const char *condition) {
    COM_StorePrintf("IF %s", condition ? condition : "");
    g_store.pendingIf = true;
}

bool COM_StoreQuote(std::string &out, const char *value, bool expression) {
    out.assign(1, '"');
    for (const char *p = value ? value : ""; *p; ++p) {
        if (*p == '\n' || *p == '\r') {
            if (!expression) {
                out.clear();
                return false;
            }
            out += *p == '\n' ? "\"+CONVert.CHAR(0x0A)+\"" : "\"+CONVert.CHAR(0x0D)+\"";
            continue;
        }
        // Macros are expanded inside strings too: "&name" would come back as that macro's value.
        if (*p == '&' && expression) {
            out += "\"+CONVert.CHAR(0x26)+\"";
            continue;
        }
        out += *p;
        if (*p == '"')
            out += '"';
    }
    out += '"';
    return true;
}

int COM_StoreCompactLine(char *buffer) {
    const std::size_t length = std::strlen(buffer);
    std::size_t start = 0;
    while (start < length && IsBlankChar(buffer[start]))
        ++start;
    if (start == length) {
        buffer[0] = 0;
        return 0;
    }
    const char *first = buffer + start;
    const bool variable = (first[0] == 'V' || first[0] == 'v') && first[1] == '.' ? true
                          : length - start >= 4
                              ? (std::toupper(static_cast<unsigned char>(first[0])) == 'V' &&
                                 std::toupper(static_cast<unsigned char>(first[1])) == 'A' &&
                                 std::toupper(static_cast<unsigned char>(first[2])) == 'R' && first[3] == '.')
                              : false;
    // The "V" or "VAR" before the point stays as written, so that the line stays a variable line.
    const std::size_t variableDot = variable ? static_cast<std::size_t>(std::strchr(first, '.') - buffer) : 0;
    bool inDouble = false, inSingle = false, keepLower = first[0] == '&';
    std::size_t out = start, end = start;
    // The comparisons look at what was written, so that a second pass finds what the first left.
    auto lastWritten = [&]() { return out > start ? buffer[out - 1] : '\0'; };
    for (std::size_t k = start; k < length; ++k) {
        const char c = buffer[k];
        const char next = k + 1 < length ? buffer[k + 1] : '\0';
        const bool outside = !inDouble && !inSingle;
        bool trailingBlank = false;
        // Letters after a quote stay: dropping them would change which quotes neighbour each other.
        if (c == '"' && !inSingle) {
            inDouble = !inDouble;
            keepLower = true;
        } else if (c == '\'' && !inDouble) {
            if (lastWritten() != '\'' && next != '\'')
                inSingle = !inSingle;
            keepLower = true;
        } else if (outside && c == ';' && !variable) {
            break;
        } else if (outside && c == '/' && (next == '/' || lastWritten() == '/')) {
            if (lastWritten() == '/')
                --out;
            end = std::min(end, out);
            break;
        } else if (outside && c >= 'a' && c <= 'z' && !keepLower && !(variable && k < variableDot)) {
            continue;
        } else if (IsBlankChar(c)) {
            keepLower = true;
            // A command word that left nothing is no command; what follows it would read as one.
            if (outside && out == start)
                break;
            if (outside) {
                if (lastWritten() == c)
                    continue;
                trailingBlank = true;
            }
        }
        buffer[out++] = c;
        if (!trailingBlank)
            end = out;
    }
    if (end <= start) {
        buffer[0] = 0;
        return 0;
    }
    buffer[end] = 0;
    return static_cast<int>(end);
}

void COM_StoreDateLine(FileObject *file) {
    const char *id = FILE_GetInstanceId();
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    OS_WallClock(&seconds, &nanoseconds);
    const OsCalendarTime time = OS_GetCalendarTime(seconds);
    char line[256];
    std::snprintf(line, sizeof line, "// %s %s", id && id[0] ? id : "qvx", time.text);
    FILE_WriteString(file, line);
    FILE_WriteString(file, "");
}

int COM_StoreScript(const char *file, CBF_entry *const *sections, bool date) {
    WriterState &s = g_store;
    s.depth = 0;
    s.pendingIf = false;
    s.blockWrite = nullptr;
    s.file = nullptr;
    const char *executing = PromptOf(CBF_GetCurrentDevice());
    const char *active = PromptOf(CBF_GetMainLineDevice());
    if (file) {
        if (RenameToBackup(file) == 0)
            return 0;
        s.file = FILE_Open(file, FILE_OPEN_WRITE | FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE | FILE_OPEN_TEXT |
                                     FILE_MASK_ALL);
        if (!s.file)
            return 0;
    } else {
        WIN_ClipboardWrite(WIN_CLIP_CLEAR, nullptr, 0);
    }
    // A section that fails leaves what was written so far and the writer without a target.
    struct TargetGuard {
        ~TargetGuard() {
            if (g_store.file)
                FILE_Close(g_store.file);
            g_store.file = nullptr;
            g_store.depth = 0;
            g_store.pendingIf = false;
        }
    } guard;
    if (file) {
        if (date)
            COM_StoreDateLine(s.file);
        if (std::strcmp(executing, "::") != 0) {
            StoreText(executing);
            StoreText("");
        }
    } else if (std::strcmp(executing, active) != 0) {
        StoreText(executing);
        StoreText("");
    }
    for (CBF_entry *const *entry = sections; entry && *entry; ++entry)
        if ((*entry)->handler)
            (*entry)->handler((*entry)->next);
    if (std::strcmp(executing, active) != 0) {
        StoreText(active);
        StoreText("");
    }
    if (file) {
        StoreText("ENDDO");
        FileObject *f = s.file;
        s.file = nullptr;
        f->flags &= ~FILE_OPEN_MASK;
        if (FILE_Close(f) != 0)
            WIN_ThrowError(FILE_GetLastError().identifier);
    } else {
        WIN_ClipboardWrite(WIN_CLIP_FINISH, nullptr, 0);
    }
    return 1;
}

void COM_StoreBlockBegin(void *handle, void *context, StoreBlockWrite write) {
    WriterState &s = g_store;
    s.blockWrite = write;
    s.blockHandle = handle;
    s.blockContext = context;
    s.blockByteCount = 0;
    if (write)
        write(handle, context, kBlockStart, sizeof kBlockStart);
}

void COM_StoreBlockEnd() {
    WriterState &s = g_store;
    if (!s.blockWrite)
        return;
    const std::uint32_t n = s.blockByteCount;
    const unsigned char count[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                    static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    s.blockWrite(s.blockHandle, s.blockContext, count, sizeof count);
    s.blockWrite(s.blockHandle, s.blockContext, kBlockEnd, sizeof kBlockEnd);
    s.blockWrite = nullptr;
    s.blockHandle = s.blockContext = nullptr;
}

bool COM_StoreBlockLineAllowed(const char *line) {
    const char *p = line ? line : "";
    while (IsBlankChar(*p))
        ++p;
    // A device prefix ("B::", "::") in front of the command.
    if (const char *colons = std::strstr(p, "::")) {
        bool prefix = true;
        for (const char *q = p; q < colons; ++q)
            prefix = prefix && std::isalnum(static_cast<unsigned char>(*q));
        if (prefix)
            p = colons + 2;
    }
    while (IsBlankChar(*p))
        ++p;
    // A command word made from a macro could be any command.
    if (*p == '&') {
        const char *q = p + 1;
        while (*q && !IsBlankChar(*q) && *q != '=')
            ++q;
        while (IsBlankChar(*q))
            ++q;
        return *q == '=';
    }
    const char *word = p;
    const std::string name = CommandWord(p);
    if (name.empty())
        return true;
    const CbfMatchResult saved = CBF_Match();
    const CBF_entry *entry =
        CBF_LookupWordWith(CBF_RootCommandTable(), name.c_str(), *p == '.' ? CBF_DELIM_DOT : CBF_DELIM_END);
    CBF_Match() = saved;
    // A name no table knows yet is still refused when it is one of the refused commands.
    if (!entry)
        return !IsOneOf(name.c_str(), kRefusedCommands, std::size(kRefusedCommands));
    return !CommandRefused(entry, word);
}

bool COM_StoreBlockRun(FileObject *file, std::int64_t *size, bool run) {
    if (!size)
        return false;
    std::int64_t start = 0, n = 0;
    if (!FindBlock(file, *size, &start, &n))
        return false;
    *size = start;
    if (!run || n > kBlockRunLimit)
        return false;
    std::vector<char> text(static_cast<std::size_t>(n) + 8);
    if (!ReadAt(file, start, text.data(), static_cast<std::size_t>(n) + 4) ||
        std::memcmp(text.data(), kBlockStart, 4) != 0)
        return false;
    text.resize(static_cast<std::size_t>(n) + 4);
    std::string script;
    script.reserve(text.size());
    std::size_t lineStart = 4;
    for (std::size_t i = 4; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n')
            continue;
        std::string line(text.data() + lineStart, i - lineStart);
        // A NUL would end the line early in the script engine; the line is not what was stored.
        if (line.find('\0') != std::string::npos || !COM_StoreBlockLineAllowed(line.c_str())) {
            std::string note = "settings block line refused: ";
            note.append(line.c_str(), std::min<std::size_t>(std::strlen(line.c_str()), 200));
            WIN_PrintWarning(note.c_str());
            line.clear();
        }
        script += line;
        script += '\0';
        lineStart = i + 1;
    }
    // What the lines call runs under the filter too: a command behind RePeaT or a macro is seen
    // only when it runs.
    const int lines = static_cast<int>(std::count(script.begin(), script.end(), '\0'));
    const int frame = KEL_FrameIndex(KEL_GetCurrentFrame()) + 1;
    KEL_RunScriptText(script.data(), lines, script.size(), "", BlockPopped,
                      reinterpret_cast<void *>(static_cast<std::intptr_t>(frame)), nullptr, nullptr);
    if (KEL_FrameIndex(KEL_GetCurrentFrame()) == frame && g_store.blockFrame < 0) {
        g_store.blockFrame = frame;
        CBF_SetCommandGate(BlockGate);
    }
    return true;
}

void COM_StoreBlockCopy(FileObject *destination, FileObject *source) {
    if (!destination || !source)
        return;
    std::int64_t start = 0, n = 0;
    if (!FindBlock(source, FILE_GetSize64(source), &start, &n))
        return;
    std::vector<char> block(static_cast<std::size_t>(n) + 12);
    if (!ReadAt(source, start, block.data(), block.size()) || std::memcmp(block.data(), kBlockStart, 4) != 0)
        return;
    FILE_Seek64(destination, FILE_GetSize64(destination));
    FILE_Write(destination, block.data(), block.size());
}

QVX_REGISTER_RESET(ResetWriter, QVX_RESET_WINDOWS)
