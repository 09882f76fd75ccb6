// The load raisers and warnings the ELF loader uses: message identifiers that unwind to the load
// driver's recovery point, or warnings that report and return.
#pragma once

#include <string>
#include <vector>

#include "sym/db/loadraise.h"

[[noreturn]] inline void LOAD_RaiseSeekError() {
    LOAD_RaiseError("#load_seekerr");
}
[[noreturn]] inline void LOAD_RaiseWrongItem() {
    LOAD_RaiseError("#load_wrongitem");
}
[[noreturn]] inline void LOAD_RaiseWrongForm() {
    LOAD_RaiseError("#load_wrongform");
}
[[noreturn]] inline void LOAD_RaiseHasRelocations() {
    LOAD_RaiseError("#load_hasreloc");
}

// A warning of the load with an optional detail (file, position, section); also kept in the load
// log that ELF_LoadLog returns.
void ELF_Warn(const char *id, const char *detail = nullptr);
const std::vector<std::string> &ELF_LoadLog();
void ELF_ClearLoadLog();
