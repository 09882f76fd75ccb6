// The parser's diagnostic dump: the whole ParResult as notes in the message area, printed after
// each pass and on errors while bit 0 of the diagnostic option word (DIAGOPT) is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The diagnostic option word; bit 0 switches the parser dump on.
void PAR_SetDiagnosticOptions(uint32_t word);
uint32_t PAR_DiagnosticOptions();
bool PAR_DiagnosticsOn();

struct CBF_entry;

// The command DIAGOPT <option>: stores its value as the diagnostic option word. The table holds
// the one command entry, for a root command table to include.
int PAR_DiagOptCommand(std::intptr_t);
CBF_entry *PAR_DiagnosticCommandTable();

// Prints the dump of PAR_Result(): kind 1 after the syntax pass, 2 after the evaluation or an
// error. input is the start of the expression, flags the caller's flags. Returns 0.
int PAR_Diagnose(int kind, const char *input, uint32_t flags);
// The lines of the same dump (PAR_Diagnose prints them).
std::vector<std::string> PAR_DiagnoseLines(int kind, const char *input, uint32_t flags);
