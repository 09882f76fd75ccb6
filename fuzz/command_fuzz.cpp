// A command line through the command framework, with the program's commands: words,
// abbreviations, qualifiers, options and the arguments of the commands that only print.
#include <cctype>

#include "cmd/execute.h"
#include "fuzz/fuzztarget.h"
#include "testing/fixture.h"

namespace {

// Commands that neither write files, start processes, wait nor open sockets.
bool Harmless(const std::string &line) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return true;
    std::string rest = line.substr(start);
    // A device qualifier ("B::") in front of the command.
    std::size_t qualifier = rest.find("::");
    if (qualifier != std::string::npos && qualifier < 8)
        rest = rest.substr(qualifier + 2);
    if (rest.empty() || rest[0] == '&' || rest[0] == ';' || rest.rfind("//", 0) == 0)
        return true;
    std::string word;
    for (char c : rest) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            break;
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word == "PRINT" || word == "ECHO" || word == "PRINTF" || word == "DIAGOPT";
}

} // namespace

QVX_FUZZ_TARGET(command) {
    std::string line = QVX_FuzzText(data, size);
    // One line: what follows a line feed would be a second command the filter did not see.
    line = line.substr(0, line.find_first_of("\r\n"));
    if (!Harmless(line) || !QVX_FuzzExpressionIsHarmless(line))
        return;
    QVX_TestResetAll();
    CBF_ExecuteCommandLine(line.c_str());
    QVX_TestResetAll();
}
