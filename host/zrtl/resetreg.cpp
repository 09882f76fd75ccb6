#include "host/zrtl/resetreg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ResetEntry {
    std::string name;
    void (*reset)();
    int floor;
};

// Filled by static registrars before main: a function-local list is built on first use.
std::vector<ResetEntry> &Entries() {
    static std::vector<ResetEntry> entries;
    return entries;
}

std::vector<std::string> &Clashes() {
    static std::vector<std::string> clashes;
    return clashes;
}

} // namespace

void QVX_RegisterReset(const char *name, void (*reset)(), int floor) {
    if (!name || !reset)
        return;
    auto &entries = Entries();
    auto at =
        std::find_if(entries.begin(), entries.end(), [&](const ResetEntry &e) { return e.name == name; });
    if (at != entries.end()) {
        if (at->reset != reset)
            Clashes().push_back(name);
        at->reset = reset;
        at->floor = floor;
        return;
    }
    entries.push_back({name, reset, floor});
}

void QVX_ResetAll() {
    // A copy: a reset may register further ones (they run at the next call).
    std::vector<ResetEntry> order = Entries();
    std::stable_sort(order.begin(), order.end(), [](const ResetEntry &a, const ResetEntry &b) {
        return a.floor != b.floor ? a.floor < b.floor : a.name < b.name;
    });
    for (const ResetEntry &entry : order)
        entry.reset();
}

bool QVX_HasReset(const char *name) {
    if (!name)
        return false;
    const auto &entries = Entries();
    return std::any_of(entries.begin(), entries.end(), [&](const ResetEntry &e) { return e.name == name; });
}

const std::vector<std::string> &QVX_ResetNameClashes() {
    return Clashes();
}
