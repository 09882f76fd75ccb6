// Completion while an address argument is typed: symbol names (one scope level at a time), the
// placeholders of the accepted types and the recent addresses and ranges, then the framework's
// own expression completion.
#pragma once

#include <cstdint>

// Lists the candidates of the typed argument; *position (an offset into typed) is advanced to
// the start of the word that completion replaces. Mode bit 0 offers the recent addresses, bit 1
// the recent address ranges. Returns the number of candidates.
int EMU_ArgumentCompletion(const char *typed, int *position, int mode, std::uint32_t flags);
// Adds the completion text of one found symbol, given by its unique path.
void EMU_CompletionSymbolText(const char *path);
// The framework's symbol-completion handler: the mode from the accepted types of the frame.
int EMU_SymbolCompletionHandler(const char *word, int start, std::uint32_t frameFlags);
