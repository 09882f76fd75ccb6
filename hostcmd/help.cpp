#include "hostcmd/help.h"

#include <cstring>

#include "win/message.h"

namespace {
// Copies at most size - 1 bytes and terminates; returns the length copied.
std::size_t CopyBounded(char *out, std::size_t size, const char *text) {
    const std::size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}
} // namespace

const char *HELP_MessageText(const char *idOrText) {
    if (!idOrText)
        return "";
    if (std::strncmp(idOrText, "!!", 2) == 0 || std::strncmp(idOrText, "!#", 2) == 0)
        return idOrText + 2;
    return idOrText;
}

void HELP_ResolveMessage(int mode) {
    (void)mode; // errors and warnings resolve alike while there is no help database
    WinMessageState &s = WIN_MessageState();
    s.areaTextLength = static_cast<int>(CopyBounded(s.areaText, sizeof s.areaText, HELP_MessageText(s.text)));
    // Identifiers are their own help anchors; plain texts have none.
    const bool identifier = s.text[0] == '#' || std::strncmp(s.text, "@(=)", 4) == 0;
    CopyBounded(s.helpContext, sizeof s.helpContext, identifier ? s.text : "");
}
