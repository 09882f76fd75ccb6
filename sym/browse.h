// The symbol browser's word check and symbol search as the argument parser uses them until the
// symbol layer is built. At start-up there are no symbols: no word opens the browser and a
// search finds nothing; the symbol layer installs its own functions here when it is built (and
// tests put theirs in).
#pragma once

#include <cstddef>

#include "host/zrtl/resetreg.h"

struct SymBrowseSeam {
    // 2: the word ended in "*" and the browser was opened; 1: the word was taken; else 0.
    int (*browseWildcard)(const char *text, std::size_t length, const char *position, int kind) = nullptr;
    // Calls found for every symbol whose name matches the pattern; the symbol's unique path is given.
    void (*searchSymbols)(const char *pattern, void (*found)(const char *path, void *context),
                          void *context) = nullptr;
};

inline SymBrowseSeam &SYM_BrowseSeam() {
    static SymBrowseSeam seam;
    return seam;
}
inline int SYM_BrowseWildcard(const char *text, std::size_t length, const char *position, int kind) {
    return SYM_BrowseSeam().browseWildcard ? SYM_BrowseSeam().browseWildcard(text, length, position, kind)
                                           : 0;
}
inline void SYM_SearchSymbols(const char *pattern, void (*found)(const char *path, void *context),
                              void *context) {
    if (SYM_BrowseSeam().searchSymbols)
        SYM_BrowseSeam().searchSymbols(pattern, found, context);
}
inline void SYM_ResetBrowseSeam() {
    SYM_BrowseSeam() = SymBrowseSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_SYM_ResetBrowseSeam{
    "SYM_ResetBrowseSeam", SYM_ResetBrowseSeam, QVX_RESET_SUBSYSTEM};
