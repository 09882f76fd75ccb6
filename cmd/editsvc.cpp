#include "cmd/editsvc.h"

#include "cmd/execute.h"
#include "host/messages.h"

// No editor window exists yet: the message goes to the main message line.
void EDIT_ShowLineMessage(int level) {
    const char *identifier = CBF_GetLastError();
    if (level == 0) {
        HOST_ShowErrorMessage(identifier);
    } else {
        HOST_ShowWarningMessage(identifier);
    }
}
