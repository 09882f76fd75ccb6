// The wildcard comparison of symbol names, whose patterns users type: the input is a pattern line
// and a text. It must end quickly whatever the stars, match every text against "*", and treat a
// pattern without wildcards or quotes as a comparison without case.
#include <cctype>
#include <string>

#include "fuzz/fuzztarget.h"
#include "sym/db/lookup.h"

QVX_FUZZ_TARGET(sym_wildcard) {
    const std::string input = QVX_FuzzText(data, size);
    const std::size_t cut = input.find('\n');
    const std::string pattern = input.substr(0, cut);
    const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const int result = SYM_MatchWildcard(pattern.c_str(), text.c_str());
    if (SYM_MatchWildcard(pattern.c_str(), text.c_str()) != result)
        __builtin_trap();
    if (SYM_MatchWildcard("*", text.c_str()) != 0)
        __builtin_trap();
    if (pattern.find_first_of("*?\"`") == std::string::npos) {
        bool equal = pattern.size() == text.size();
        for (std::size_t i = 0; equal && i < pattern.size(); ++i)
            equal = std::tolower(static_cast<unsigned char>(pattern[i])) ==
                    std::tolower(static_cast<unsigned char>(text[i]));
        if (equal != (result == 0))
            __builtin_trap();
    }
}
