#include "hostcmd/arghistory.h"

#include "host/zrtl/resetreg.h"
#include <array>
#include <cstring>
#include <string>

namespace {

// Each list is kept newest first; a free slot is an empty text.
using ArgumentList = std::array<std::string, HIST_ARGUMENT_ENTRIES>;

struct ArgumentHistoryState {
    std::array<ArgumentList, HIST_ARGUMENT_LISTS> lists;
};
ArgumentHistoryState g_args;

bool ValidList(int list) {
    return list >= 0 && list < HIST_ARGUMENT_LISTS;
}

} // namespace

void HIST_RecordArgument(int list, const char *text, int length) {
    if (!ValidList(list) || !text)
        return;
    std::string entry = length < 0 ? std::string(text) : std::string(text, strnlen(text, length));
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
        entry.pop_back();
    if (entry.empty() || entry.size() > static_cast<std::size_t>(HIST_ARGUMENT_TEXT_MAX))
        return;
    ArgumentList &l = g_args.lists[static_cast<std::size_t>(list)];
    // The oldest slot is the one overwritten anyway, so only the nine newer ones are searched;
    // removing a copy closes its gap so that the order of the others stays.
    std::size_t drop = l.size() - 1;
    for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        if (l[i] == entry) {
            drop = i;
            break;
        }
    }
    for (std::size_t i = drop; i > 0; --i)
        l[i] = std::move(l[i - 1]);
    l[0] = std::move(entry);
}

void COM_HistoryAddPdebug(const char *text, int length) {
    HIST_RecordArgument(HIST_LIST_PDEBUG, text, length);
}

int HIST_RecentList(char *buffer, int size, int list) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!ValidList(list))
        return 0;
    int written = 0;
    for (const std::string &entry : g_args.lists[static_cast<std::size_t>(list)]) {
        if (entry.empty())
            continue;
        const int length = static_cast<int>(entry.size());
        if (written + length >= size)
            break;
        std::memcpy(buffer + written, entry.data(), entry.size());
        written += length;
        buffer[written++] = '\x01';
    }
    if (written == 0)
        return 0;
    buffer[--written] = 0; // the last separator becomes the terminator
    return written;
}

const char *HIST_ArgumentEntry(int list, int n) {
    if (!ValidList(list) || n < 0 || n >= HIST_ARGUMENT_ENTRIES)
        return "";
    return g_args.lists[static_cast<std::size_t>(list)][static_cast<std::size_t>(n)].c_str();
}

void HIST_ResetArgumentLists() {
    g_args = ArgumentHistoryState{};
}

QVX_REGISTER_RESET(HIST_ResetArgumentLists, QVX_RESET_SERVICES)
