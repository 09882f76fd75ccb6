#include "hostcmd/commands.h"

#include <cerrno>
#include <cstdlib>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "hostcmd/services.h"

namespace {

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "QUIT", "QUIT", "QUIT", 0, COM_CmdQuit, nullptr, "@(=)com_quit"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *COM_CommandTable() {
    return commandTable;
}

int COM_CmdQuit(std::intptr_t) {
    char code[64];
    long value = 0;
    if (CBF_ScanStringEx("<exit code>", code, sizeof code, 0) != 0) {
        char *end = nullptr;
        errno = 0;
        value = std::strtol(code, &end, 0);
        if (*end != 0 || errno != 0 || value < -0x80000000L || value > 0x7FFFFFFFL) {
            CBF_ErrorInvalidValueAtArgument();
        }
    }
    if (CBF_EndOfArguments()) {
        COM_Quit(static_cast<int>(value), nullptr);
    }
    return 1;
}
