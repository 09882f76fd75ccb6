// The compaction of stored-settings lines: the result is never longer than the line, stays inside
// its buffer and is already compact (a second pass changes nothing).
#include <cstring>
#include <vector>

#include "fuzz/fuzztarget.h"
#include "hostcmd/store.h"

QVX_FUZZ_TARGET(store_compact) {
    const std::string text = QVX_FuzzText(data, size);
    // Exactly the line and its terminator, so that a write behind it is caught.
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    const int n = COM_StoreCompactLine(line.data());
    if (n < 0 || static_cast<std::size_t>(n) > text.size() ||
        std::strlen(line.data()) != static_cast<std::size_t>(n))
        __builtin_trap();
    std::vector<char> again(line.begin(), line.begin() + n + 1);
    if (COM_StoreCompactLine(again.data()) != n ||
        std::memcmp(again.data(), line.data(), static_cast<std::size_t>(n)) != 0)
        __builtin_trap();
}
