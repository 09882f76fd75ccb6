#include "app/symbolpaths.h"

#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/par/eval.h"
#include "cmd/par/parser.h"
#include "sym/db/demangle.h"
#include "sym/db/symname.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"

namespace {

bool NamesNothing(const char *id) {
    return !std::strcmp(id, "##sym_notfnd") || !std::strcmp(id, "##sym_notcfnd") ||
           !std::strcmp(id, "##sym_syntax");
}

// A symbol path, else a section path; the resolver's message when neither names anything.
int LookupSymbol(const char *path, ParAddressElement *address, ParResult *) {
    // Without a program the parser's own message stands.
    if (SYM_ProgramCount() == 0)
        return -1;
    const int answer = SYM_EvalSymbolOperand(path, address);
    if (answer == 1)
        return 0;
    if (answer == 2) {
        // The user stopped the command in the symbol browser.
        CBF_FinishCommand(0);
        CBF_StopParse();
    }
    const std::string id = *SYM_LastPathError().id ? SYM_LastPathError().id : "##sym_notfnd";
    if (NamesNothing(id.c_str())) {
        ParAddressElement section{};
        if (SYM_EvalSectionOperand(path, &section) == 1) {
            *address = section;
            return 0;
        }
    }
    PAR_SetExternalMessage(id.c_str());
    return -1;
}

} // namespace

void APP_WireSymbolPaths() {
    PAR_SetSymbolLookup(LookupSymbol);
    // The name lookups find mangled names through the demangler's keys.
    SYM_NameSeam().encodeForms = SYM_EncodeNameForms;
    SYM_NameSeam().demangle = SYM_DemangleInto;
}
