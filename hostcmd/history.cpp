#include "hostcmd/history.h"
#include "hostcmd/store.h"

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "host/file/path.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

namespace {
struct HistoryState {
    std::deque<HistEntry> entries; // front = newest
    bool changed = false;
    bool enabled = true;
    bool browsing = false;
    int position = -1; // entry shown by the browse, -1 = the typed text
    std::string search;
    std::string shown;
};
HistoryState g;

bool ContainsNoCase(const std::string &text, const std::string &part) {
    if (part.empty())
        return true;
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

bool StartsNoCase(const std::string &text, const char *prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

void StartBrowse(const char *typed) {
    if (g.browsing)
        return;
    g.browsing = true;
    g.position = -1;
    g.search = typed ? typed : "";
    // The line as typed may end in the blank the command line adds after a word.
    while (!g.search.empty() && g.search.back() == ' ')
        g.search.pop_back();
}
} // namespace

void HIST_AddEntry(const char *prompt, const char *command, const char *directory) {
    std::string text = command ? command : "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    g.browsing = false;
    if (!g.entries.empty() && g.entries.front().command == text &&
        g.entries.front().prompt == (prompt ? prompt : ""))
        return;
    g.entries.push_front({text, directory ? directory : "", prompt ? prompt : ""});
    if (static_cast<int>(g.entries.size()) > HIST_CAPACITY)
        g.entries.pop_back();
    g.changed = true;
}

int HIST_EntryCount() {
    return static_cast<int>(g.entries.size());
}

const HistEntry *HIST_Entry(int n) {
    if (n < 0 || n >= HIST_EntryCount())
        return nullptr;
    return &g.entries[static_cast<std::size_t>(n)];
}

void HIST_ExecuteEntry(int n) {
    const HistEntry *entry = HIST_Entry(n);
    if (!entry)
        return;
    // A copy: running the line records it again and may move the entry.
    const std::string line = entry->prompt + entry->command;
    CBF_ExecuteTypedLine(line.c_str());
}

void HIST_ResetBrowse() {
    g.browsing = false;
    g.position = -1;
}

const char *HIST_BrowseOlder(const char *typed) {
    if (!g.enabled)
        return nullptr;
    StartBrowse(typed);
    for (int i = g.position + 1; i < HIST_EntryCount(); ++i) {
        if (ContainsNoCase(g.entries[static_cast<std::size_t>(i)].command, g.search)) {
            g.position = i;
            break;
        }
    }
    if (g.position < 0)
        return typed ? typed : "";
    g.shown = g.entries[static_cast<std::size_t>(g.position)].command;
    return g.shown.c_str();
}

const char *HIST_BrowseNewer(const char *typed) {
    if (!g.enabled)
        return nullptr;
    StartBrowse(typed);
    for (int i = g.position - 1; i >= 0; --i) {
        if (ContainsNoCase(g.entries[static_cast<std::size_t>(i)].command, g.search)) {
            g.position = i;
            g.shown = g.entries[static_cast<std::size_t>(i)].command;
            return g.shown.c_str();
        }
    }
    g.position = -1;
    return "";
}

void HIST_SetEnabled(bool on) {
    g.enabled = on;
    HIST_ResetBrowse();
}

std::size_t HIST_RecordSize() {
    std::size_t size = 1;
    for (const HistEntry &e : g.entries)
        size += e.prompt.size() + e.command.size() + e.directory.size() + 6;
    return size;
}

unsigned char *HIST_WriteHistoryRecord(unsigned char *out, std::size_t size) {
    const char *current = FILE_GetCurrentDirectory();
    const std::string here = current ? current : "";
    unsigned char *p = out;
    unsigned char *const end = out + size;
    for (const HistEntry &e : g.entries) {
        std::string text = "[" + e.prompt + "]" + e.command;
        const bool changesDirectory = StartsNoCase(e.command, "CD.DO ") ||
                                      StartsNoCase(e.command, "CHDIR.DO ") ||
                                      StartsNoCase(e.prompt + e.command, "B::CD.DO ") ||
                                      StartsNoCase(e.prompt + e.command, "B::CHDIR.DO ");
        if (!e.directory.empty() && e.directory != here && !changesDirectory)
            text += " (" + e.directory + ")";
        if (static_cast<std::size_t>(end - p) < text.size() + 2)
            break; // the oldest entries stay out rather than a cut record
        std::memcpy(p, text.data(), text.size());
        p += text.size();
        *p++ = 0;
    }
    if (p >= end)
        return nullptr;
    *p++ = 0;
    return p;
}

bool HIST_TakeChanged() {
    const bool was = g.changed;
    g.changed = false;
    return was;
}

void HIST_Reset() {
    g = HistoryState{};
}

QVX_REGISTER_RESET(HIST_Reset, QVX_RESET_SERVICES)

// Placeholder until the history lists write their store section.
void HIST_StoreSection() {}
