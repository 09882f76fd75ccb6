#include "hostcmd/arghistory.h"

#include "host/zrtl/resetreg.h"
#include <array>
#include <cstring>
#include <string>

namespace {

// A ring per list: `next` names the slot written next, which holds the oldest entry; a free slot
// is an empty text.
struct ArgumentList {
    std::array<std::string, HIST_ARGUMENT_ENTRIES> slots;
    int next = 0;
};

struct ArgumentHistoryState {
    std::array<ArgumentList, HIST_ARGUMENT_LISTS> lists;
};
ArgumentHistoryState g_args;

bool ValidList(int list) {
    return list >= 0 && list < HIST_ARGUMENT_LISTS;
}

int Slot(const ArgumentList &l, int age) {
    return ((l.next - age - 1) % HIST_ARGUMENT_ENTRIES + HIST_ARGUMENT_ENTRIES) % HIST_ARGUMENT_ENTRIES;
}

std::string &At(ArgumentList &l, int slot) {
    return l.slots[static_cast<std::size_t>(slot)];
}

void CopyOut(char *buffer, int size, const char *text) {
    if (!buffer || size <= 0)
        return;
    const std::size_t n = strnlen(text, static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace

void HistoryList(int list, const char *text, int length) {
    if (!ValidList(list) || !text)
        return;
    std::string entry = length < 0 ? std::string(text) : std::string(text, strnlen(text, length));
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
        entry.pop_back();
    if (entry.size() > static_cast<std::size_t>(HIST_ARGUMENT_TEXT_MAX))
        return;
    ArgumentList &l = g_args.lists[static_cast<std::size_t>(list)];
    // The oldest slot is overwritten anyway, so only the nine newer ones are searched; taking a
    // copy out moves every older entry one slot newer, which frees the slot written next.
    for (int age = 0; age < HIST_ARGUMENT_ENTRIES - 1; ++age) {
        if (At(l, Slot(l, age)) != entry)
            continue;
        for (int a = age; a < HIST_ARGUMENT_ENTRIES - 1; ++a)
            At(l, Slot(l, a)) = std::move(At(l, Slot(l, a + 1)));
        break;
    }
    At(l, l.next) = std::move(entry);
    l.next = (l.next + 1) % HIST_ARGUMENT_ENTRIES;
}

void COM_HistoryAddHll(const char *text, int length) {
    HistoryList(HIST_LIST_HLL, text, length);
}

void COM_HistoryAddAddress(const char *text, int length) {
    if (text && *text != '"')
        HistoryList(HIST_LIST_ADDRESS, text, length);
}

void COM_HistoryAddRange(const char *text, int length) {
    if (text && *text != '"')
        HistoryList(HIST_LIST_RANGE, text, length);
}

void COM_HistoryAddTraceFind(const char *text, int length) {
    HistoryList(HIST_LIST_TRACEFIND, text, length);
}

void COM_HistoryAddWelcomeScript(const char *text, int length) {
    HistoryList(HIST_LIST_WELCOMESCRIPTS, text, length);
}

void COM_HistoryAddRangeList(const char *text, int length) {
    HistoryList(HIST_LIST_RANGELIST, text, length);
}

void COM_HistoryAddPdebug(const char *text, int length) {
    HistoryList(HIST_LIST_PDEBUG, text, length);
}

int COM_HistoryJoin(char *buffer, int size, int list) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!ValidList(list))
        return 0;
    int written = 0;
    for (int age = 0; age < HIST_ARGUMENT_ENTRIES; ++age) {
        const char *entry = HIST_ArgumentEntry(list, age);
        const int length = static_cast<int>(std::strlen(entry));
        if (length == 0)
            continue;
        if (written + length >= size)
            break;
        std::memcpy(buffer + written, entry, static_cast<std::size_t>(length));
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
    ArgumentList &l = g_args.lists[static_cast<std::size_t>(list)];
    return At(l, Slot(l, n)).c_str();
}

void COM_HistoryGetHll(char *buffer, int size, int n) {
    CopyOut(buffer, size, HIST_ArgumentEntry(HIST_LIST_HLL, n));
}

void COM_HistoryGetAddress(char *buffer, int size, int n) {
    CopyOut(buffer, size, HIST_ArgumentEntry(HIST_LIST_ADDRESS, n));
}

void COM_HistoryGetRange(char *buffer, int size, int n) {
    CopyOut(buffer, size, HIST_ArgumentEntry(HIST_LIST_RANGE, n));
}

void HIST_ResetArgumentLists() {
    g_args = ArgumentHistoryState{};
}

QVX_REGISTER_RESET(HIST_ResetArgumentLists, QVX_RESET_SERVICES)
