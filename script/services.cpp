// Stand-in of the KELPHORN engine: a stack of running scripts, one line executed per step.
#include "script/services.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "host/error.h"
#include "host/messages.h"
#include "host/os/fs.h"

namespace {
struct ScriptFrame {
    std::vector<std::string> lines;
    std::size_t next = 0;
    std::string arguments;
    std::string directory;
};

struct ScriptState {
    std::vector<ScriptFrame> stack;
};
ScriptState g_kel;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The line without leading blanks and trailing blanks and line ends; empty for a comment.
std::string ScriptLine(const std::string &raw) {
    std::size_t begin = 0;
    while (begin < raw.size() && IsBlank(raw[begin]))
        ++begin;
    std::size_t end = raw.size();
    while (end > begin && (IsBlank(raw[end - 1]) || raw[end - 1] == '\r' || raw[end - 1] == '\n'))
        --end;
    std::string line = raw.substr(begin, end - begin);
    if (line.starts_with(";") || line.starts_with("//"))
        return {};
    return line;
}

std::string FirstWordUpper(const std::string &line) {
    std::string word;
    for (char c : line) {
        if (IsBlank(c))
            break;
        word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return word;
}

void Push(ScriptFrame frame) {
    if (frame.lines.empty())
        return;
    g_kel.stack.push_back(std::move(frame));
}

void PopFinished() {
    while (!g_kel.stack.empty() && g_kel.stack.back().next >= g_kel.stack.back().lines.size())
        g_kel.stack.pop_back();
}

[[noreturn]] void ScriptFileError(const char *file, const char *reason) {
    HOST_ErrorPrintf("Cannot run script \"%s\": %s", file, reason);
    HOST_Unwind();
}

std::vector<std::string> SplitArguments(const std::string &text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i >= text.size())
            return words;
        std::string word;
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        word += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += text[i];
            }
        } else {
            while (i < text.size() && !IsBlank(text[i]))
                word += text[i++];
        }
        words.push_back(std::move(word));
    }
}
} // namespace

bool KEL_IsRunning() {
    return !g_kel.stack.empty();
}
void KEL_TurnBookkeeping() {}

void KEL_Step() {
    PopFinished();
    if (g_kel.stack.empty())
        return;
    ScriptFrame &frame = g_kel.stack.back();
    std::string line = frame.lines[frame.next++];
    try {
        CBF_ExecuteCommandLine(line.c_str());
    } catch (const HostErrorUnwind &) {
        // Without error handlers a failing line ends every running script.
        g_kel.stack.clear();
        throw;
    }
    PopFinished();
}

bool KEL_FireEvent(const char *) {
    return false;
}
bool KEL_HasHandler(const char *) {
    return false;
}

int KEL_HandleError() {
    KEL_StopScript();
    return 0;
}

void KEL_StopScript() {
    g_kel.stack.clear();
}

void KEL_RunPrivateBlock(const char *block, const char *parameterLine) {
    // The block declares its parameter macro with PRIVATE and ENTRY; the stand-in has no macros
    // and puts the parameter line where the block names "&param".
    const std::string parameters = parameterLine ? parameterLine : "";
    ScriptFrame frame;
    frame.arguments = parameters;
    std::string text = block ? block : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = ScriptLine(text.substr(start, end - start));
        start = end + 1;
        const std::string word = FirstWordUpper(line);
        if (line.empty() || word == "PRIVATE" || word == "ENTRY")
            continue;
        for (std::size_t at; (at = line.find("&param")) != std::string::npos;)
            line.replace(at, 6, parameters);
        frame.lines.push_back(std::move(line));
    }
    Push(std::move(frame));
}

void KEL_StartScript(const char *file, const char *parameters) {
    if (!file || !*file)
        ScriptFileError("", "no file name");
    int error = 0;
    std::unique_ptr<COsReadFile> in = COsReadFile::Open(file, &error);
    if (!in)
        ScriptFileError(file, std::strerror(error));
    if (in->Kind() != OsFileKind::Regular)
        ScriptFileError(file, "not a regular file");
    ScriptFrame frame;
    frame.arguments = parameters ? parameters : "";
    const char *slash = std::strrchr(file, '/');
    frame.directory = slash ? std::string(file, slash + 1) : std::string("./");
    std::string raw;
    char buffer[4200];
    for (;;) {
        int n = in->ReadLine(buffer, sizeof buffer);
        if (n < 0)
            ScriptFileError(file, "read error");
        raw.append(buffer, static_cast<std::size_t>(n));
        const bool lineEnd = n > 0 && buffer[n - 1] == '\n';
        if (lineEnd || n == 0) {
            std::string line = ScriptLine(raw);
            raw.clear();
            if (!line.empty())
                frame.lines.push_back(std::move(line));
        }
        if (n == 0)
            break;
    }
    Push(std::move(frame));
}

void KEL_EndDo() {
    if (!g_kel.stack.empty())
        g_kel.stack.pop_back();
}

std::string KEL_Argument(int n) {
    if (g_kel.stack.empty() || n < 0)
        return {};
    std::vector<std::string> words = SplitArguments(g_kel.stack.back().arguments);
    return static_cast<std::size_t>(n) < words.size() ? words[n] : std::string();
}

int KEL_ArgumentCount() {
    if (g_kel.stack.empty())
        return 0;
    return static_cast<int>(SplitArguments(g_kel.stack.back().arguments).size());
}

const char *KEL_GetScriptDirectory() {
    return g_kel.stack.empty() ? "" : g_kel.stack.back().directory.c_str();
}
std::uint32_t KEL_TimeEventDeadline() {
    return 0;
}
void KEL_Reset() {
    g_kel = ScriptState{};
}
