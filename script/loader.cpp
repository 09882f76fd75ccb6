#include "script/loader.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/encrypted.h"
#include "script/pbreak.h"
#include "script/stack.h"
#include "win/output/textutil.h"

namespace {
inline constexpr std::size_t kReadLimit = 4198;

// Until the host commands keep a script search path, a searched name opens as given.
FileObject *OpenAsGiven(const char *name, std::uint32_t flags, int encoding) {
    return FILE_OpenText(name, flags, encoding);
}

struct LoaderState {
    KelJumpTarget target{};
    KelSearchedOpen openSearched = OpenAsGiven;
};
LoaderState g_loader;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t Round8(std::size_t n) {
    return (n + 7) & ~static_cast<std::size_t>(7);
}

void *PoolAlloc(KelStackFrame *frame, std::size_t size) {
    // Pool allocations are not aligned; the line records need 8 bytes.
    auto *block = static_cast<std::uint8_t *>(HOST_PoolAlloc(&frame->pool, Round8(size) + 8));
    if (!block)
        HOST_ReportOutOfMemory();
    return block + ((8 - reinterpret_cast<std::uintptr_t>(block) % 8) % 8);
}

const char *PoolString(KelStackFrame *frame, const char *text) {
    const std::size_t n = std::strlen(text ? text : "") + 1;
    char *copy = static_cast<char *>(PoolAlloc(frame, n));
    std::memcpy(copy, text ? text : "", n);
    return copy;
}

void CreatePool(KelStackFrame *frame, std::size_t firstSize) {
    if (!frame->pool) {
        frame->pool = HOST_PoolCreateEx(firstSize & ~static_cast<std::size_t>(7), 16 * 1024, 0);
        if (!frame->pool)
            HOST_ReportOutOfMemory();
    }
}

std::string DirectoryOf(const char *path) {
    char directory[1044];
    char name[1044];
    FILE_SplitPath(path, directory, name, sizeof directory, sizeof name);
    return directory;
}

// The text (zero-separated lines) is copied into the frame's pool and ended by three zero bytes.
char *PoolText(KelStackFrame *frame, const char *text, std::size_t length) {
    char *copy = static_cast<char *>(PoolAlloc(frame, length + 3));
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = copy[length + 1] = copy[length + 2] = 0;
    return copy;
}

// Newline-separated text as zero-separated lines; the count of lines.
std::string SplitNewlines(const char *text, std::size_t length, int *count, bool countLastWithoutNewline) {
    std::string copy(text ? text : "", text ? length : 0);
    int newlines = 0;
    for (char &c : copy) {
        if (c == '\n') {
            c = 0;
            ++newlines;
        }
    }
    *count = countLastWithoutNewline ? newlines + (copy.empty() || copy.back() != 0 ? 1 : 0) : newlines + 1;
    return copy;
}

bool StartsWithNoCase(const char *text, const char *word) {
    for (; *word; ++text, ++word)
        if (std::toupper(static_cast<unsigned char>(*text)) != *word)
            return false;
    return true;
}

// Position of the comment in text from the given start, -1 for none; sets the V./& flags.
int ScanFlags(const char *text, int start, bool continuation, std::uint16_t *flags) {
    bool inString = false;
    for (int i = start; text[i]; ++i) {
        const char c = text[i];
        if (c == '"') {
            inString = !inString;
            continue;
        }
        if (inString)
            continue;
        const bool wordStart = i == start || text[i - 1] == '.' || text[i - 1] == ':' || IsBlank(text[i - 1]);
        if ((c == 'V' || c == 'v') && wordStart &&
            (text[i + 1] == '.' || StartsWithNoCase(text + i + 1, "AR.")))
            *flags |= KEL_LF_VAR;
        if (c == '&')
            *flags |= KEL_LF_MACRO;
        if (c == '\'') {
            if (text[i + 1] == '\\' && text[i + 2] && text[i + 3] == '\'') {
                i += 3;
                continue;
            }
            if (text[i + 1] && text[i + 2] == '\'') {
                i += 2;
                continue;
            }
        }
        if (c == ';' && (continuation || !(*flags & KEL_LF_VAR)))
            return i;
        if (c == '/' && text[i + 1] == '/')
            return i;
    }
    return -1;
}

// Only blanks, tabs and a comment may follow at p; the comment offset (or -1), -2 for other text.
int RestIsComment(const char *text, const char *p) {
    while (IsBlank(*p))
        ++p;
    if (!*p)
        return -1;
    if (*p == ';' || (p[0] == '/' && p[1] == '/'))
        return static_cast<int>(p - text);
    return -2;
}

// The command word of a line for the embedded-content check, with command prefixes skipped.
bool OpensEmbeddedContent(const KelLineRecord *previous) {
    if (!previous || (previous->kind != KEL_LINE_COMMAND && previous->kind != KEL_LINE_CLOSE))
        return false;
    const char *p = KEL_LineCommand(previous);
    const char *end =
        previous->commentOffset >= 0 ? previous->text + previous->commentOffset : p + std::strlen(p);
    std::string command(p, end);
    while (!command.empty() && IsBlank(command.back()))
        command.pop_back();
    std::string word = command.substr(0, command.find_first_of(" \t"));
    std::string rest = command.substr(word.size());
    std::size_t nonBlank = rest.find_first_not_of(" \t");
    rest = nonBlank == std::string::npos ? std::string() : rest.substr(nonBlank);
    for (const char *keyword : {"MENU.ReProgram", "DIALOG.view", "DIALOG.ReProgram"})
        if (rest.empty() &&
            WIN_MatchAbbreviation(word.c_str(), keyword, '.') == static_cast<int>(word.size()))
            return true;
    if (WIN_MatchAbbreviation(word.c_str(), "DIALOG.AREA", '.') == static_cast<int>(word.size()) &&
        !rest.empty() && rest.find_first_of(" \t") == std::string::npos)
        return true;
    return false;
}

// Walks the zero-separated lines in place: a list of them would cost as much as the records.
void RewriteDevicePrompt(char *text, int count) {
    if (count < 3)
        return;
    bool found = false;
    char *line = text;
    for (int i = 0; i < 3 && !found; ++i, line += std::strlen(line) + 1) {
        char *p = line;
        while (IsBlank(*p))
            ++p;
        if (std::toupper(static_cast<unsigned char>(p[0])) == 'Q' &&
            std::toupper(static_cast<unsigned char>(p[1])) == 'L' && p[2] == ':' && p[3] == ':') {
            p[0] = p[1] = '/';
            found = true;
        }
    }
    if (!found)
        return;
    line = text;
    for (int i = 0; i < count; ++i, line += std::strlen(line) + 1) {
        char *p = line;
        while (IsBlank(*p))
            ++p;
        if ((p[0] == 'A' || p[0] == 'a') && p[1] == '.')
            p[0] = 'P';
    }
}

std::string SubroutineName(const KelLineRecord *line) {
    const char *p = KEL_LineCommand(line);
    while (*p && !IsBlank(*p))
        ++p;
    while (IsBlank(*p))
        ++p;
    return p;
}

bool IsScriptLevel(const KelStackFrame &frame) {
    return frame.kind >= KEL_FRAME_SCRIPT && frame.kind <= KEL_FRAME_AUTOLOAD;
}

void PushLoadedFrame(int kind, int callerMark, std::size_t poolSize) {
    KelStackFrame *frame = KEL_PushFrame(KEL_GetCurrentFrame());
    frame->kind = kind;
    frame->currentLine = nullptr;
    frame->firstLine = frame->firstLabel = frame->firstSubroutine = nullptr;
    frame->lineCount = 0;
    frame->pbreakOff = KEL_GetBreakpointLock(0) ? 1 : 0;
    frame->awarenessText = 0;
    frame->encrypted = 0;
    frame->callerMark = static_cast<std::uint8_t>(callerMark);
    frame->commandName = nullptr;
    frame->repeatCount = 0;
    CreatePool(frame, poolSize);
}
} // namespace

int KEL_LineNumber(const KelStackFrame *frame, const KelLineRecord *line) {
    if (!frame || !line || !frame->firstLine || line < frame->firstLine)
        return 0;
    return static_cast<int>(line - frame->firstLine) + 1;
}

const char *KEL_LineCommand(const KelLineRecord *line) {
    const char *p = line->text + line->commandOffset;
    while (IsBlank(*p))
        ++p;
    return p;
}

int KEL_FrameKindOfCommand(const char *commandName) {
    if (!commandName)
        return KEL_FRAME_SCRIPT;
    if (std::strncmp(commandName, "TASK.", 5) == 0 || std::strncmp(commandName, "EXT.", 4) == 0)
        return KEL_FRAME_AWARENESS;
    if (std::strncmp(commandName, "sYmbol.AutoLOAD", 15) == 0)
        return KEL_FRAME_AUTOLOAD;
    return KEL_FRAME_SCRIPT;
}

void KEL_LoadScriptFile(const char *commandName, const char *fileName, const char *argText, bool noReturn,
                        const char *key, bool searchPath, int callerMark) {
    if (!fileName || !*fileName)
        CBF_Error("#kel_errsyntax");
    if (std::strlen(fileName) > KEL_SEARCH_NAME_MAX && searchPath)
        CBF_Error("#cbf_toolongspec");
    // An encrypted script is read as raw bytes.
    const std::uint32_t openFlags = FILE_OPEN_READ | (key ? 0u : FILE_OPEN_TEXT) | FILE_MASK_NONE;
    const int encoding = key ? FILE_ENC_NONE : FILE_ENC_DETECT;
    FileObject *file = searchPath ? g_loader.openSearched(fileName, openFlags, encoding)
                                  : FILE_OpenText(fileName, openFlags, encoding);
    if (!file) {
        // The file layer's identifier alone would not say which script is missing.
        const std::string id = FILE_GetLastError().identifier;
        HOST_ErrorPrintf("Cannot run script \"%s\": %s", fileName, FILE_GetLastError().text);
        HOST_Unwind(id);
    }
    const std::string opened = FILE_GetName(file) && *FILE_GetName(file) ? FILE_GetName(file) : fileName;
    // The whole file is read before the frame exists: a file that changes or goes away later no
    // longer matters, and a failing read leaves nothing half-built behind.
    std::string text;
    int lines = 0;
    const char *failure = nullptr;
    std::string fileError;
    if (key) {
        KelDecodedScript decoded;
        KEL_DecodeEncryptedScript(file, key, &decoded);
        text = std::move(decoded.text);
        lines = decoded.lines;
        fileError = decoded.failure;
    } else {
        std::vector<char> buffer(kReadLimit + 1);
        for (;;) {
            const std::int64_t r = FILE_ReadLineCrLf(file, buffer.data(), kReadLimit);
            if (r < 0) {
                fileError = FILE_GetLastError().identifier;
                ++lines;
                break;
            }
            if (r == 0)
                break;
            buffer[kReadLimit] = 0;
            if (lines == 0 && KEL_IsEncryptedScriptLine(buffer.data(), r)) {
                // Encrypted without a key given: read again, deciphered with the default key.
                FILE_Close(file);
                const std::string defaultKey = KEL_DefaultScriptKey();
                KEL_LoadScriptFile(commandName, opened.c_str(), argText, noReturn, defaultKey.c_str(), false,
                                   callerMark);
                return;
            }
            const std::size_t length = std::strlen(buffer.data());
            ++lines;
            if (length >= static_cast<std::size_t>(KEL_MAX_LINE)) {
                failure = "#kel_errsyntax";
                break;
            }
            text.append(buffer.data(), length);
            text += '\0';
        }
    }
    if (FILE_Close(file) < 0 && !failure && fileError.empty())
        fileError = FILE_GetLastError().identifier;
    const int kind = KEL_FrameKindOfCommand(commandName);
    // A single step does not enter an encrypted script unless stepping there is enabled.
    if (key && KEL_GetStepState() == 1 && !KEL_GetBreakpointLock(2))
        KEL_SetStepMode(2, KEL_GetCurrentFrame());
    const std::string directory = DirectoryOf(opened.c_str());
    const std::size_t args = argText && *argText ? std::strlen(argText) + 1 : 0;
    const std::size_t poolSize = text.size() / 64 * 32 + text.size() + args + directory.size() + 1 +
                                 (commandName ? std::strlen(commandName) + 1 : 0) + 14040;
    PushLoadedFrame(kind, callerMark, poolSize);
    KelStackFrame *frame = KEL_GetCurrentFrame();
    frame->commandName = commandName ? PoolString(frame, commandName) : nullptr;
    frame->fileName = PoolString(frame, opened.c_str());
    frame->directory = PoolString(frame, directory.c_str());
    KEL_SetFrameParameters(frame, argText);
    if (failure)
        KEL_RaiseErrorAtLine(failure, lines);
    if (!fileError.empty())
        KEL_RaiseErrorAtLine(fileError.c_str(), lines);
    char *copy = PoolText(frame, text.data(), text.size());
    // Given back before the line records are made: with both the peak of a long script of short
    // lines would exceed four times its size.
    std::string().swap(text);
    KEL_ScanLines(copy, lines ? lines : 1, noReturn, key != nullptr);
}

void KEL_RunScriptText(const char *text, int lineCount, std::size_t textLength, const char *argText,
                       void (*popCallback)(void *), void *popArgument, const char *commandName,
                       const char *programName) {
    const int kind = commandName ? KEL_FrameKindOfCommand(commandName) : KEL_FRAME_SCRIPT;
    // A single step does not enter an awareness program unless stepping there is enabled.
    if (kind == KEL_FRAME_AWARENESS && KEL_GetStepState() == 1 && !KEL_GetBreakpointLock(3))
        KEL_SetStepMode(2, KEL_GetCurrentFrame());
    const std::size_t poolSize = (argText ? std::strlen(argText) : 0) +
                                 32 * static_cast<std::size_t>(lineCount) +
                                 (commandName ? std::strlen(commandName) : 0) +
                                 (programName ? std::strlen(programName) : 0) + textLength + 12992;
    PushLoadedFrame(kind, 0, poolSize);
    KelStackFrame *frame = KEL_GetCurrentFrame();
    frame->awarenessText = kind == KEL_FRAME_AWARENESS ? 1 : 0;
    // Programs given as text honour breakpoints only when they are switched on for their kind.
    frame->pbreakOff =
        KEL_GetBreakpointLock(0) || !KEL_GetBreakpointLock(kind == KEL_FRAME_AWARENESS ? 3 : 1);
    char *copy = PoolText(frame, text, textLength);
    frame->commandName = commandName ? PoolString(frame, commandName) : nullptr;
    frame->fileName = programName && programName[0] == '(' ? PoolString(frame, programName) : "()";
    frame->directory = "";
    KEL_SetFrameParameters(frame, argText);
    frame->popCallback = popCallback;
    frame->popArgument = popArgument;
    KEL_ScanLines(copy, lineCount, true, false);
}

void KEL_RunScriptLines(const char *text, int lineCount, std::size_t textLength) {
    KEL_RunScriptText(text, lineCount, textLength, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void KEL_RunScriptString(const char *text, const char *argText) {
    const std::size_t length = text ? std::strlen(text) : 0;
    int lines = 0;
    const std::string copy = SplitNewlines(text, length, &lines, false);
    PushLoadedFrame(KEL_FRAME_SCRIPT, 0, length + (argText ? std::strlen(argText) : 0) + 32 * lines + 12993);
    KelStackFrame *frame = KEL_GetCurrentFrame();
    char *pooled = PoolText(frame, copy.data(), copy.size());
    frame->pbreakOff = KEL_GetBreakpointLock(0) || !KEL_GetBreakpointLock(1);
    frame->fileName = "()";
    frame->directory = "";
    KEL_SetFrameParameters(frame, argText);
    KEL_ScanLines(pooled, lines, true, false);
}

void KEL_RunEmbeddedProgram(const char *text, std::size_t length, const char *name, int callerMark,
                            const char *argText) {
    int lines = 0;
    std::string copy = SplitNewlines(text, length, &lines, true);
    if (!copy.empty() && copy.back() != 0)
        copy += '\0';
    const std::string directory = DirectoryOf(name ? name : "");
    PushLoadedFrame(KEL_FRAME_SCRIPT, callerMark, copy.size() + 32 * lines + 14040);
    KelStackFrame *frame = KEL_GetCurrentFrame();
    char *pooled = PoolText(frame, copy.data(), copy.size());
    frame->fileName = PoolString(frame, name ? name : "");
    frame->directory = PoolString(frame, directory.c_str());
    KEL_SetFrameParameters(frame, argText);
    KEL_ScanLines(pooled, lines ? lines : 1, true, false);
}

void KEL_PushPythonFrame(const char *name, const char *argText) {
    KelStackFrame *frame = KEL_PushFrame(KEL_GetCurrentFrame());
    frame->kind = KEL_FRAME_PYTHON;
    frame->callerMark = 0;
    CreatePool(frame, 8192);
    frame->fileName = PoolString(frame, name ? name : "");
    frame->directory = "";
    KEL_SetFrameParameters(frame, argText);
}

void KEL_ScanLines(char *text, int count, bool noReturn, bool encrypted) {
    KelStackFrame *frame = KEL_GetCurrentFrame();
    if (count < 1)
        count = 1;
    auto *table = static_cast<KelLineRecord *>(PoolAlloc(frame, sizeof(KelLineRecord) * (count + 1)));
    frame->noReturn = noReturn ? 1 : 0;
    frame->firstLine = table;
    frame->encrypted = encrypted ? 1 : 0;
    if (encrypted && !KEL_GetBreakpointLock(2))
        frame->pbreakOff = 1;
    frame->firstLabel = frame->firstSubroutine = nullptr;
    RewriteDevicePrompt(text, count);

    std::vector<KelLineRecord *> brackets;
    brackets.reserve(KEL_MAX_NESTING + 1);
    KelLineRecord *lastLabel = nullptr, *lastSubroutine = nullptr;
    int blockIndex = 1;
    KelLineRecord *embedded = nullptr; // the "(" of an open embedded content
    int waitingSubroutine = 0;         // line of a SUBROUTINE waiting for its body
    std::uint16_t carried = 0;
    bool commentContinues = false;
    std::size_t joined = 0;
    KelLineRecord *start = nullptr;
    char *p = text;
    for (int i = 0; i < count; ++i, p += std::strlen(p) + 1) {
        KelLineRecord &rec = table[i];
        rec = KelLineRecord{};
        rec.depth = static_cast<std::uint16_t>(blockIndex);
        rec.text = p;
        rec.flags = static_cast<std::uint16_t>(carried & ~KEL_LF_MACRO);
        rec.commandOffset = 0;
        const std::size_t length = std::strlen(p);
        if (length == 0) {
            rec.kind = KEL_LINE_EMPTY;
            rec.flags |= KEL_LF_EMPTY;
            rec.commentOffset = 0;
            carried = 0;
            commentContinues = false;
            joined = 0;
            continue;
        }
        const bool continuation = (carried & KEL_LF_CONTINUATION) != 0;
        if (continuation && commentContinues) {
            rec.kind = KEL_LINE_EMPTY;
            rec.flags |= KEL_LF_EMPTY;
            rec.commentOffset = 0;
        } else {
            rec.kind = KEL_LINE_COMMAND;
            rec.commentOffset = -1;
        }
        rec.length = static_cast<std::int16_t>(length);
        if (joined + length >= static_cast<std::size_t>(KEL_MAX_JOINED_LINE))
            KEL_RaiseErrorAtLine("#cbf_linetoolong2", i + 1);
        if (!continuation) {
            // A label: the first word followed by one colon.
            if (!IsBlank(p[0]) && p[0] != ';' && p[0] != '/') {
                std::size_t w = 0;
                while (p[w] && !IsBlank(p[w]) && p[w] != '"' && p[w] != '=' && p[w] != ':')
                    ++w;
                if (w > 0 && p[w] == ':' && p[w + 1] != ':' && !embedded) {
                    if (waitingSubroutine)
                        KEL_RaiseErrorAtLine("#kel_labelinsubline", i + 1);
                    rec.commandOffset = static_cast<std::int16_t>(w + 1);
                    if (lastLabel)
                        lastLabel->nextLabelDistance = KEL_LineDistance(lastLabel, &rec);
                    else
                        frame->firstLabel = &rec;
                    lastLabel = &rec;
                }
            }
            const char *cmd = p + rec.commandOffset;
            while (IsBlank(*cmd))
                ++cmd;
            const int at = static_cast<int>(cmd - p);
            if (!*cmd || *cmd == ';' || (cmd[0] == '/' && cmd[1] == '/')) {
                rec.kind = KEL_LINE_EMPTY;
                rec.flags |= KEL_LF_EMPTY;
                rec.commentOffset = static_cast<std::int16_t>(at);
            } else if (*cmd == '(') {
                rec.kind = KEL_LINE_OPEN;
                const char *after = cmd + 1;
                if (std::strncmp(cmd, "(&-", 3) == 0) {
                    rec.flags |= KEL_LF_NO_EXPAND;
                    after = cmd + 3;
                } else if (std::strncmp(cmd, "(&+", 3) == 0) {
                    rec.flags |= KEL_LF_EXPAND;
                    after = cmd + 3;
                } else if (std::strncmp(cmd, "(&", 2) == 0) {
                    rec.flags |= KEL_LF_EXPAND;
                    after = cmd + 2;
                }
                const int comment = RestIsComment(p, after);
                if (comment == -2)
                    KEL_RaiseErrorAtLine("#kel_errsyntax", i + 1);
                rec.commentOffset = static_cast<std::int16_t>(comment);
                brackets.push_back(&rec);
                if (++blockIndex >= KEL_MAX_NESTING)
                    KEL_RaiseErrorAtLine("#kel_nesting", i + 1);
                waitingSubroutine = 0;
                if (!embedded && i > 0 && OpensEmbeddedContent(&table[i - 1]))
                    embedded = &rec;
            } else if (*cmd == ')') {
                rec.kind = KEL_LINE_CLOSE;
                const int comment = RestIsComment(p, cmd + 1);
                if (comment == -2)
                    KEL_RaiseErrorAtLine("#kel_errsyntax", i + 1);
                rec.commentOffset = static_cast<std::int16_t>(comment);
                if (--blockIndex < 1)
                    KEL_RaiseErrorAtLine("#kel_nesting", i + 1);
                KelLineRecord *open = brackets.back();
                brackets.pop_back();
                rec.matchingDistance = KEL_LineDistance(&rec, open);
                open->matchingDistance = KEL_LineDistance(open, &rec);
                if (open == embedded)
                    embedded = nullptr;
            } else if (*cmd == '/') {
                // an ordinary command
            } else if (!embedded && WIN_MatchAbbreviation(cmd, "SUBROUTINE", '.') == 10) {
                if (waitingSubroutine || blockIndex > 1)
                    KEL_RaiseErrorAtLine("#kel_nesting", i + 1);
                if (rec.commandOffset)
                    KEL_RaiseErrorAtLine("#kel_labelinsubline", i + 1);
                const char *q = cmd + 10;
                while (IsBlank(*q))
                    ++q;
                if (!*q)
                    KEL_RaiseErrorAtLine("#kel_errsyntax", i + 1);
                if (std::isdigit(static_cast<unsigned char>(*q)))
                    KEL_RaiseErrorAtLine("#kel_illsubname", i + 1);
                while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_' || *q == '@')
                    ++q;
                if (*q && !IsBlank(*q))
                    KEL_RaiseErrorAtLine("#kel_illsubname", i + 1);
                const int comment = RestIsComment(p, q);
                if (comment == -2)
                    KEL_RaiseErrorAtLine("#kel_errsyntax", i + 1);
                rec.commentOffset = static_cast<std::int16_t>(comment);
                rec.kind = KEL_LINE_SUBROUTINE;
                rec.flags |= KEL_LF_NO_STATEMENT;
                if (lastSubroutine)
                    lastSubroutine->nextSubroutineDistance = KEL_LineDistance(lastSubroutine, &rec);
                else
                    frame->firstSubroutine = &rec;
                lastSubroutine = &rec;
                waitingSubroutine = i + 1;
            } else if (waitingSubroutine) {
                KEL_RaiseErrorAtLine("#kel_sub_blockmis", waitingSubroutine);
            }
            if (rec.kind == KEL_LINE_COMMAND)
                rec.commentOffset = static_cast<std::int16_t>(ScanFlags(p, at, false, &rec.flags));
        } else if (rec.commentOffset < 0) {
            rec.commentOffset = static_cast<std::int16_t>(ScanFlags(p, 0, true, &rec.flags));
        }
        if (rec.kind == KEL_LINE_OPEN || rec.kind == KEL_LINE_CLOSE || rec.kind == KEL_LINE_SUBROUTINE)
            ScanFlags(p, 0, false, &rec.flags); // only for the macro mark
        // A backslash before the comment (or the end) continues the line.
        std::size_t end = rec.commentOffset >= 0 ? static_cast<std::size_t>(rec.commentOffset) : length;
        while (end > 0 && IsBlank(p[end - 1]))
            --end;
        if (end > 0 && p[end - 1] == '\\') {
            rec.flags |= KEL_LF_CONTINUES;
            carried = KEL_LF_NO_STATEMENT | KEL_LF_CONTINUATION | (rec.flags & KEL_LF_VAR);
            commentContinues = rec.commentOffset >= 0;
            joined += length;
        } else {
            carried = 0;
            commentContinues = false;
            joined = 0;
        }
        if (!start && rec.kind != KEL_LINE_EMPTY)
            start = &rec;
    }
    if (waitingSubroutine) {
        char message[96];
        std::snprintf(message, sizeof message, "!#missing body (...) for subroutine in line %d",
                      waitingSubroutine);
        KEL_RaiseErrorAtLine(message, waitingSubroutine);
    }
    if (!brackets.empty())
        KEL_RaiseErrorAtLine("#kel_nesting", KEL_LineNumber(frame, brackets.back()));
    KelLineRecord &endRecord = table[count];
    endRecord = KelLineRecord{};
    endRecord.depth = 1;
    endRecord.commentOffset = -1;
    endRecord.text = "";
    frame->lineCount = count;
    frame->currentLine = start ? start : table;
    KEL_SkipEmptyLines();
    KEL_ResolveBreakpoints(frame);
    // Start, unless a single step leaves the new script stopped.
    const int step = KEL_GetStepState();
    if (step) {
        const int target = KEL_FrameIndex(KEL_GetStepTarget());
        const int top = KEL_FrameIndex(frame);
        const bool callLevel = frame->kind >= KEL_FRAME_SCRIPT && frame->kind <= KEL_FRAME_SUBROUTINE;
        if (target < 0 || target >= top || (top == target + 1 && !callLevel)) {
            KEL_SetSingleStep(false);
            KEL_StopScript();
            return;
        }
    }
    KEL_ClearDialogWait();
    KEL_StartRunning();
}

void KEL_SkipCommentLine() {
    KelStackFrame *frame = KEL_GetCurrentFrame();
    while (frame->currentLine && frame->currentLine->kind == KEL_LINE_EMPTY)
        KEL_AdvanceLine();
}

void KEL_AdvanceLine() {
    KelStackFrame *frame = KEL_GetCurrentFrame();
    KelLineRecord *line = frame->currentLine;
    if (!line || line->kind == KEL_LINE_END)
        return;
    while ((line->flags & KEL_LF_CONTINUES) && line[1].kind != KEL_LINE_END)
        ++line;
    frame->currentLine = line + 1;
}

void KEL_SkipEmptyLines() {
    KelStackFrame *frame = KEL_GetCurrentFrame();
    for (;;) {
        KelLineRecord *line = frame->currentLine;
        if (!line)
            return;
        if (line->kind == KEL_LINE_EMPTY)
            KEL_SkipCommentLine();
        else if (line->kind == KEL_LINE_SUBROUTINE)
            KEL_SkipStatement();
        else
            return;
    }
}

bool KEL_LineStartsWithWord(const KelLineRecord *line, const char *const *words, int count) {
    if (!line || line->kind != KEL_LINE_COMMAND)
        return false;
    const char *p = KEL_LineCommand(line);
    std::size_t n = 0;
    while (p[n] && !IsBlank(p[n]))
        ++n;
    for (int i = 0; i < count; ++i) {
        if (std::strlen(words[i]) == n && StartsWithNoCase(p, words[i]))
            return true;
    }
    return false;
}

void KEL_SkipStatement() {
    static const char *const ifWords[] = {"IF", "V.IF", "VAR.IF"};
    static const char *const whileWords[] = {"WHILE", "V.WHILE", "VAR.WHILE"};
    static const char *const repeatWords[] = {"REPEAT", "RPT"};
    static const char *const elseWord[] = {"ELSE"};
    KEL_SkipCommentLine();
    KelStackFrame *frame = KEL_GetCurrentFrame();
    KelLineRecord *line = frame->currentLine;
    if (!line)
        return;
    switch (line->kind) {
    case KEL_LINE_END:
        return;
    case KEL_LINE_OPEN:
        frame->currentLine = KEL_MatchingLine(line);
        KEL_AdvanceLine();
        return;
    case KEL_LINE_CLOSE:
        CBF_Error("#kel_nest");
    case KEL_LINE_SUBROUTINE:
        KEL_AdvanceLine();
        KEL_SkipStatement();
        return;
    default:
        break;
    }
    if (KEL_LineStartsWithWord(line, ifWords, 3)) {
        KEL_AdvanceLine();
        KEL_SkipStatement();
        KEL_SkipCommentLine();
        while (KEL_LineStartsWithWord(frame->currentLine, elseWord, 1)) {
            const char *p = KEL_LineCommand(frame->currentLine) + 4;
            while (IsBlank(*p))
                ++p;
            std::size_t n = 0;
            while (p[n] && !IsBlank(p[n]))
                ++n;
            const std::string next(p, n);
            bool elseIf = false;
            for (const char *w : ifWords)
                if (next.size() == std::strlen(w) && StartsWithNoCase(next.c_str(), w))
                    elseIf = true;
            KEL_AdvanceLine();
            KEL_SkipStatement();
            KEL_SkipCommentLine();
            if (!elseIf)
                break;
        }
        return;
    }
    if (KEL_LineStartsWithWord(line, whileWords, 3)) {
        KEL_AdvanceLine();
        KEL_SkipStatement();
        return;
    }
    if (KEL_LineStartsWithWord(line, repeatWords, 2)) {
        const char *p = KEL_LineCommand(line);
        while (*p && !IsBlank(*p))
            ++p;
        while (IsBlank(*p))
            ++p;
        const bool bare = !*p || *p == ';' || (p[0] == '/' && p[1] == '/');
        KEL_AdvanceLine();
        KEL_SkipStatement();
        if (bare && KEL_LineStartsWithWord(frame->currentLine, whileWords, 3))
            KEL_AdvanceLine();
        return;
    }
    KEL_AdvanceLine();
}

void KEL_ResetLoader() {
    g_loader = LoaderState{};
}

void KEL_SetSearchedOpen(KelSearchedOpen open) {
    g_loader.openSearched = open ? open : OpenAsGiven;
}

const KelJumpTarget &KEL_GetJumpTarget() {
    return g_loader.target;
}

int KEL_ScanJumpTarget(bool subroutineFlag) {
    const char *start = CBF_SkipSpaces();
    if (!*start)
        return 0;
    if (std::isdigit(static_cast<unsigned char>(*start))) {
        // A line number is an expression ("10.+2." as well as "12.").
        const std::uint32_t type = CBF_ScanValue("<line>");
        if (CBF_GetExecuteMode() == 0)
            return 1;
        KelStackFrame *frame = KEL_GetCurrentFrame();
        std::uint64_t value = 0;
        if (type == PAR_TYPE_EMPTY || !PAR_IntegerFits(PAR_Result().value.i, 31, &value))
            value = 0; // negative or huge: no such line
        const std::int64_t n = static_cast<std::int64_t>(value);
        if (KEL_FrameIndex(frame) == 0 || !frame->firstLine || n < 1 || n > frame->lineCount)
            CBF_Error("##kel_nosline");
        g_loader.target = {frame, frame->firstLine + (n - 1), false};
        return 1;
    }
    char word[CBF_WORD_SIZE];
    CBF_ScanStringEx("<label>", word, sizeof word, 0);
    if (CBF_GetExecuteMode() == 0)
        return 1;
    KEL_FindLabel(word, subroutineFlag);
    return 1;
}

KelLineRecord *KEL_FindLabel(const char *name, bool subroutineFlag) {
    g_loader.target = {};
    int index = KEL_FrameIndex(KEL_GetCurrentFrame());
    const std::size_t n = std::strlen(name);
    KelStackFrame *base = KEL_GetBaseFrame();
    while (index > 0) {
        KelStackFrame &frame = base[index];
        KelLineRecord *found = nullptr;
        bool isSubroutine = false;
        for (KelLineRecord *line = frame.firstSubroutine; line; line = KEL_NextSubroutine(line)) {
            const std::string sub = SubroutineName(line);
            if (sub.compare(0, n, name) == 0 && sub.size() >= n) {
                const char c = sub.c_str()[n];
                if (c == 0 || IsBlank(c) || c == '/' || c == ';') {
                    if (found)
                        CBF_Error("#kel_labdbl");
                    found = line + 1;
                    isSubroutine = true;
                }
            }
        }
        for (KelLineRecord *line = frame.firstLabel; line; line = KEL_NextLabel(line)) {
            if (std::strncmp(line->text, name, n) == 0 && line->text[n] == ':') {
                if (found)
                    CBF_Error("#kel_labdbl");
                found = line;
            }
        }
        if (found) {
            if (isSubroutine && !subroutineFlag)
                CBF_Error("#kel_labnotfnd");
            g_loader.target = {&frame, found, isSubroutine};
            return found;
        }
        do
            --index;
        while (index > 0 && base[index].kind > KEL_FRAME_AUTOLOAD);
    }
    CBF_Error(subroutineFlag ? "#kel_subnotfnd" : "#kel_labnotfnd");
}

void KEL_GotoLine(KelStackFrame *frame, KelLineRecord *target, int fromLine) {
    (void)frame;
    KelStackFrame *base = KEL_GetBaseFrame();
    int index = KEL_FrameIndex(KEL_GetCurrentFrame());
    KelLineRecord *reference = base[index].currentLine - (fromLine ? 1 : 0);
    while (target->depth < reference->depth || base[index].kind > KEL_FRAME_BLOCK) {
        if (IsScriptLevel(base[index]) || index == 0)
            CBF_Error("#kel_nest");
        --index;
        reference = base[index].currentLine - 1;
    }
    if (target->depth != reference->depth)
        CBF_Error("#kel_nest");
    KelStackFrame &goal = base[index];
    if (goal.kind == KEL_FRAME_BLOCK || goal.kind == KEL_FRAME_SUBROUTINE) {
        KelLineRecord *open = base[index - 1].currentLine - 1;
        if (open->kind != KEL_LINE_OPEN || target <= open || target > KEL_MatchingLine(open))
            CBF_Error("#kel_nest");
    }
    while (KEL_FrameIndex(KEL_GetCurrentFrame()) > index)
        KEL_PopFrame();
    goal.currentLine = target;
    KEL_IncrementChangeCounter();
}

void KEL_JumpToLine(KelStackFrame *frame, KelLineRecord *target) {
    KelStackFrame *base = KEL_GetBaseFrame();
    int index = KEL_FrameIndex(frame);
    if (index <= 0)
        CBF_Error("#kel_nest");
    const std::string name = frame->fileName ? frame->fileName : "";
    int goal = index;
    while (goal > 0 &&
           !(IsScriptLevel(base[goal]) && name == (base[goal].fileName ? base[goal].fileName : "")))
        --goal;
    if (goal == 0 || target->depth != 1)
        CBF_Error("#kel_nest");
    while (KEL_FrameIndex(KEL_GetCurrentFrame()) > goal)
        KEL_PopFrame();
    base[goal].currentLine = target;
    KEL_IncrementChangeCounter();
}

void KEL_CallSubroutine(KelStackFrame *frame, KelLineRecord *target, const char *argText, bool noReturn,
                        bool isSubroutine) {
    const int oldMark = KEL_GetCurrentFrame()->callerMark;
    const KelStackFrame copy = *frame;
    KelStackFrame *called = KEL_PushFrame(&copy);
    called->kind = isSubroutine ? KEL_FRAME_SUBROUTINE : KEL_FRAME_GOSUB;
    called->currentLine = target;
    called->noReturn = noReturn ? 1 : 0;
    called->callerMark = static_cast<std::uint8_t>(noReturn || !KEL_IsRunning() ? 0 : oldMark);
    KEL_SetFrameParameters(called, argText);
    KEL_ResolveBreakpoints(called);
}

QVX_REGISTER_RESET(KEL_ResetLoader, QVX_RESET_SERVICES)
