#include "cmd/editsvc.h"

#include <vector>

#include "cmd/execute.h"
#include "host/messages.h"

namespace {

struct RegisteredKind {
    const EditFileKind *kind;
    std::intptr_t value;
};

// Registrations are made once at start-up, like command tables, and survive a reset.
std::vector<RegisteredKind> &Kinds() {
    static std::vector<RegisteredKind> kinds;
    return kinds;
}

} // namespace

// No editor window exists yet: the message goes to the main message line.
void EDIT_ShowLineMessage(int level) {
    const char *identifier = CBF_GetLastError();
    if (level == 0) {
        HOST_ShowErrorMessage(identifier);
    } else {
        HOST_ShowWarningMessage(identifier);
    }
}

void EDIT_RegisterFileKind(const EditFileKind *kind, std::intptr_t value) {
    if (kind == nullptr || EDIT_IsFileKindRegistered(kind))
        return;
    Kinds().push_back({kind, value});
}

bool EDIT_IsFileKindRegistered(const EditFileKind *kind) {
    for (const RegisteredKind &k : Kinds())
        if (k.kind == kind)
            return true;
    return false;
}

int EDIT_CmdEdit(const EditFileKind *kind) {
    CBF_Error("##edit_noeditor", {kind != nullptr && kind->title != nullptr ? kind->title : ""});
}
