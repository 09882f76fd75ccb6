#include "sym/load/dwarf/dwfixups.h"

#include <cstring>

namespace {

// The position of the "." of a trailing ".N" (1 to 3 digits) in name[0, end), or 0 when there is none.
std::size_t NumberDot(const char *name, std::size_t end) {
    std::size_t digits = 0;
    while (digits < end && digits < 4 && name[end - 1 - digits] >= '0' && name[end - 1 - digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 3 || digits >= end || name[end - 1 - digits] != '.')
        return 0;
    return end - 1 - digits;
}

} // namespace

std::size_t ELF_CloneSuffixCut(const char *name, std::size_t length) {
    static const char *const kSuffixes[] = {".lto_priv", ".clone", ".constprop", ".part", ".isra"};
    if (!name || length <= 8)
        return length;
    std::size_t end = length;
    std::size_t dot = NumberDot(name, end);
    if (dot == 0)
        return length;
    for (const char *suffix : kSuffixes) {
        const std::size_t n = std::strlen(suffix);
        if (dot < n || std::memcmp(name + dot - n, suffix, n) != 0)
            continue;
        end = dot - n;
        if (std::strcmp(suffix, ".isra") == 0)
            break;
        dot = NumberDot(name, end);
        if (dot == 0)
            break;
    }
    return end;
}
