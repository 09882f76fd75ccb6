#include "hostcmd/storequote.h"

#include <cstring>

bool COM_ComposeQuotedLine(std::string *line, const char *command,
                           std::initializer_list<const char *> texts) {
    line->assign(command);
    for (const char *text : texts) {
        if (std::strpbrk(text, "\r\n"))
            return false;
        line->append(" \"");
        for (const char *p = text; *p; ++p) {
            if (*p == '"')
                line->push_back('"');
            line->push_back(*p);
        }
        line->push_back('"');
    }
    return true;
}
