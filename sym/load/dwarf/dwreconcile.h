// Names of DWARF functions and variables matched with the ELF symbol-table labels at the same
// address once the DIE pass is over: the labels carry the names the linker and the demangler know,
// DWARF may carry shorter or decorated ones (or none).
#pragma once

// Runs over the current load context's symbol list: functions and variables adopt the names of
// their labels (unless the load option NOMERGE is set), clone suffixes are cut, nameless duplicates
// and the labels nameless functions took are dropped, scalar-returning functions get their
// "return" pseudo-variable, and variables get their ends from their types.
void ELF_ReconcileSymbols();
