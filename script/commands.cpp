#include "script/commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "script/services.h"
#include "win/message.h"

namespace {

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "DO", "DO", "DO", 0, KEL_CmdDo, nullptr, "@(=)kel_do"},
    {CBF_TYPECOMMAND, "ENDDO", "ENDDO", "ENDDO", 0, KEL_CmdEndDo, nullptr, "@(=)kel_enddo"},
    {CBF_TYPECOMMAND, "PRINT", "PRINT", "PRINT", -1, KEL_CmdPrint, nullptr, "@(=)kel_print"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Upper(std::string text) {
    for (char &c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The rest of the line as argument text; the typing pass stops where it ends.
std::string RestOfLine(const char *prompt) {
    CBF_PushStringPrompt(prompt, "");
    const char *p = CBF_CheckInputLeft();
    std::string text(p);
    CBF_SetScanPosition(p + text.size());
    return text;
}

// One PRINT item: its text, or the identifier of why it is wrong.
std::string PrintItem(const std::string &item, bool quoted) {
    if (quoted) {
        return item;
    }
    std::string upper = Upper(item);
    if (upper == "KELPHORN.ARG.SIZE()") {
        return std::to_string(KEL_ArgumentCount());
    }
    if (upper.starts_with("KELPHORN.ARG(") && upper.ends_with(")")) {
        std::string number = item.substr(13, item.size() - 14);
        char *end = nullptr;
        errno = 0;
        long n = std::strtol(number.c_str(), &end, 0);
        if (number.empty() || *end != 0 || errno != 0 || n < 0 || n > 99) {
            CBF_ErrorInvalidValueAtArgument();
        }
        return KEL_Argument(static_cast<int>(n));
    }
    return item;
}

// A quoted item must close its quotes (a doubled quote inside stands for one).
bool QuotesClosed(const char *begin, const char *end) {
    bool open = false;
    for (const char *p = begin; p < end; ++p) {
        if (*p == '"') {
            open = !open;
        }
    }
    return !open;
}

} // namespace

CBF_entry *KEL_CommandTable() {
    return commandTable;
}

int KEL_CmdDo(std::intptr_t) {
    char file[4200];
    CBF_ScanStringEx("<script>", file, sizeof file, CBF_SCAN_DQUOTE_DOUBLED | CBF_SCAN_REQUIRED);
    std::string parameters = RestOfLine("<parameters>");
    if (CBF_EndOfArguments()) {
        KEL_StartScript(file, parameters.c_str());
    }
    return 1;
}

int KEL_CmdEndDo(std::intptr_t) {
    RestOfLine("<return values>"); // no caller reads return values yet
    if (CBF_EndOfArguments()) {
        KEL_EndDo();
    }
    return 1;
}

int KEL_CmdPrint(std::intptr_t) {
    std::string text;
    char item[4200];
    for (;;) {
        const char *start = CBF_SkipSpaces();
        if (*start == 0) {
            break;
        }
        CBF_ScanStringEx("<item>", item, sizeof item, CBF_SCAN_DQUOTE_DOUBLED | CBF_SCAN_COMMA_ORDINARY);
        const char *end = CBF_GetScanPosition();
        while (end > start && IsBlank(end[-1])) {
            --end;
        }
        if (!QuotesClosed(start, end)) {
            CBF_ErrorSyntaxAtArgument();
        }
        if (CBF_GetExecuteMode() != 0) {
            text += PrintItem(item, *start == '"');
        }
    }
    if (CBF_EndOfArguments()) {
        AREA_Print(0, text.c_str());
    }
    return 1;
}
