// Stand-in of the command framework: the few commands a start-up script needs.
//   DO <script> [parameters]   runs a script (its parameters: KELPHORN.ARG(n))
//   PRINT <items>              writes the items, joined, as one line into AREA 0; an item is a
//                              string in double quotes ("" for a quote), KELPHORN.ARG(n),
//                              KELPHORN.ARG.SIZE() or a word taken as it stands
//   QUIT [exit code]           ends the program
//   ENDDO                      ends the running script
#include "cmd/services.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/error.h"
#include "host/messages.h"
#include "hostcmd/services.h"
#include "script/services.h"
#include "win/message.h"

namespace {
struct CommandState {
    int executeMode = -1;
    std::string currentLine;
};
CommandState g_cbf;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Upper(std::string text) {
    for (char &c : text)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

[[noreturn]] void CommandError(const char *id, const std::string &insert) {
    HOST_ErrorText(id);
    HOST_Unwind(id, {insert});
}

// Reads one argument word at *p: a string in double quotes (without them) or a run of non-blanks.
std::string ReadWord(const char *&p, bool *quoted = nullptr) {
    while (IsBlank(*p))
        ++p;
    std::string word;
    if (quoted)
        *quoted = *p == '"';
    if (*p == '"') {
        for (++p; *p; ++p) {
            if (*p == '"') {
                if (p[1] == '"') {
                    word += '"';
                    ++p;
                    continue;
                }
                ++p;
                return word;
            }
            word += *p;
        }
        CommandError("##cbf_serror", word);
    }
    while (*p && !IsBlank(*p))
        word += *p++;
    return word;
}

std::string PrintText(const char *p) {
    std::string text;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            return text;
        bool quoted;
        std::string item = ReadWord(p, &quoted);
        if (quoted) {
            text += item;
            continue;
        }
        std::string upper = Upper(item);
        if (upper == "KELPHORN.ARG.SIZE()") {
            text += std::to_string(KEL_ArgumentCount());
        } else if (upper.starts_with("KELPHORN.ARG(") && upper.ends_with(")")) {
            std::string number = item.substr(13, item.size() - 14);
            char *end;
            errno = 0;
            long n = std::strtol(number.c_str(), &end, 0);
            if (number.empty() || *end || errno || n < 0 || n > 99)
                CommandError("##cbf_invval", item);
            text += KEL_Argument(static_cast<int>(n));
        } else {
            text += item;
        }
    }
}

void Quit(const char *p) {
    std::string code = ReadWord(p);
    while (IsBlank(*p))
        ++p;
    if (*p)
        CommandError("##cbf_nomorearg", p);
    long value = 0;
    if (!code.empty()) {
        char *end;
        errno = 0;
        value = std::strtol(code.c_str(), &end, 0);
        if (*end || errno || value < -0x80000000L || value > 0x7FFFFFFFL)
            CommandError("##cbf_invval", code);
    }
    COM_Quit(static_cast<int>(value), nullptr);
}

void Execute(const char *line) {
    const char *p = line;
    while (IsBlank(*p))
        ++p;
    if (!*p || *p == ';' || (p[0] == '/' && p[1] == '/'))
        return;
    const char *start = p;
    while (*p && !IsBlank(*p))
        ++p;
    const std::string word(start, p);
    const std::string command = Upper(word);
    if (command == "DO") {
        std::string file = ReadWord(p);
        while (IsBlank(*p))
            ++p;
        KEL_StartScript(file.c_str(), p);
    } else if (command == "PRINT") {
        AREA_Print(0, PrintText(p).c_str());
    } else if (command == "QUIT") {
        Quit(p);
    } else if (command == "ENDDO") {
        KEL_EndDo();
    } else {
        CommandError("##cbf_invcomm", word);
    }
}
} // namespace

int CBF_GetExecuteMode() {
    return g_cbf.executeMode;
}

void CBF_ExecuteCommandLine(const char *line) {
    // Lines may execute nested (a script started from a line); the outer line is current again after.
    struct Restore {
        CommandState saved = g_cbf;
        ~Restore() { g_cbf = saved; }
    } restore;
    g_cbf.executeMode = 1;
    g_cbf.currentLine = line ? line : "";
    Execute(g_cbf.currentLine.c_str());
}

void CBF_FinishCommand(int) {
    g_cbf.executeMode = -1;
    g_cbf.currentLine.clear();
}

void CBF_SelectCommandLine() {}
void CBF_ResetArgumentList() {}

bool CBF_CallWithErrorTrap(void (*fn)(void *), void *argument) {
    try {
        fn(argument);
        return true;
    } catch (const HostErrorUnwind &) {
        return false;
    }
}

const char *CBF_CurrentCommandLine() {
    return g_cbf.currentLine.c_str();
}
void CBF_Reset() {
    g_cbf = CommandState{};
}
