#include "script/services.h"

#include <string>

#include "script/descfile.h"
#include "script/loader.h"

namespace {
std::string Upper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}
} // namespace

void KEL_TurnBookkeeping() {
    KEL_RunPostedCommands();
}

void KEL_Step() {
    if (KEL_IsRunning())
        KEL_RunScript();
}

bool KEL_FireEvent(const char *) {
    return false;
}
bool KEL_HasHandler(const char *) {
    return false;
}

int KEL_HandleError() {
    return KEL_HandleScriptError() ? 0 : 1;
}

void KEL_RunPrivateBlock(const char *block, const char *parameterLine) {
    const std::string parameters = parameterLine ? parameterLine : "";
    std::string text;
    std::string all = block ? block : "";
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t");
        const std::string word = first == std::string::npos
                                     ? std::string()
                                     : Upper(line.substr(first, line.find_first_of(" \t", first) - first));
        if (word == "PRIVATE" || word == "ENTRY")
            continue;
        for (std::size_t at; (at = line.find("&param")) != std::string::npos;)
            line.replace(at, 6, parameters);
        if (!text.empty())
            text += '\n';
        text += line;
    }
    KEL_RunScriptString(text.c_str(), parameters.c_str());
}

void KEL_StartScript(const char *file, const char *parameters) {
    KEL_LoadScriptFile("DO", file, parameters, true, nullptr, false, 0);
}

void KEL_EndDo() {
    KEL_EndScript("");
}

std::string KEL_Argument(int n) {
    char word[KEL_ARG_TEXT_SIZE];
    KEL_FuncArg(n, word, sizeof word);
    return word;
}

int KEL_ArgumentCount() {
    return KEL_FuncArgSize();
}

std::uint32_t KEL_TimeEventDeadline() {
    return 0;
}

void KEL_Reset() {
    KEL_ResetStack();
}
