// Comparisons of the host commands that fold the ASCII letters only, whatever the locale.
#pragma once

#include <algorithm>
#include <string_view>

inline bool COM_EqualNoCase(char a, char b) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return fold(a) == fold(b);
}

inline bool COM_StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), COM_EqualNoCase);
}
