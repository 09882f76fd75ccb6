#include "emu/argcomplete.h"

#include <cstring>
#include <string>

#include "cmd/cmdline.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "hostcmd/arghistory.h"
#include "sym/browse.h"

namespace {

constexpr std::size_t kPathMax = 4200;

// The typed word of the completion running now (main thread only).
struct CompletionState {
    std::string typed;         // the word from its start
    std::size_t tailStart = 0; // after its last '\'
};
CompletionState g_completion;

bool IsSeparator(unsigned char c) {
    return (c >= ' ' && c <= '-') || c == '/' || c == '[' || c == ']' || c == '^' || (c >= '{' && c <= '~') ||
           c == '`';
}

} // namespace

void EMU_CompletionSymbolText(const char *path) {
    std::string text(path ? path : "", 0, kPathMax);
    if (text.size() < g_completion.tailStart)
        return;
    text.erase(0, g_completion.tailStart);
    const std::size_t typedTail = g_completion.typed.size() - g_completion.tailStart;
    // One scope level at a time: cut after the first "::" behind the typed part that stands outside
    // template brackets, and before a parameter list.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            text.resize(i);
            break;
        }
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == ':' && depth == 0 && i >= typedTail && i + 1 < text.size() && text[i + 1] == ':') {
            text.resize(i + 2);
            break;
        }
    }
    if (!text.empty() && text[0] == '`' && text.compare(0, 2, "``") != 0)
        text.erase(0, 1);
    CBF_AddUniqueCandidate(text.c_str(), 0);
}

int EMU_ArgumentCompletion(const char *typed, int *position, int mode, std::uint32_t flags) {
    const std::string text = typed ? typed : "";
    if (!text.empty() && text[0] == '"')
        return 0;
    std::size_t start = text.size();
    while (start > 0 && !IsSeparator(static_cast<unsigned char>(text[start - 1])))
        --start;
    *position += static_cast<int>(start);
    g_completion.typed = text.substr(start);
    const std::size_t slash = g_completion.typed.rfind('\\');
    g_completion.tailStart = slash == std::string::npos ? 0 : slash + 1;
    if (!g_completion.typed.empty()) {
        const std::string pattern = g_completion.typed + "*";
        SYM_SearchSymbols(
            pattern.c_str(), [](const char *path, void *) { EMU_CompletionSymbolText(path); }, nullptr);
    } else {
        const struct {
            std::uint32_t type;
            const char *text;
        } placeholders[] = {
            {CBF_EXPR_FORMAT, "%<format>"},
            {PAR_TYPE_HEX | PAR_TYPE_INTEGER, "<number>"},
            {PAR_TYPE_BOOLEAN, "<boolean>"},
            {PAR_TYPE_BINARY, "<binary>"},
            {PAR_TYPE_ASCII, "<ascii>"},
            {PAR_TYPE_STRING, "<string>"},
            {PAR_TYPE_RANGE, "<range>"},
            {PAR_TYPE_ADDRESS, "<address>"},
            {PAR_TYPE_ADDRESSRANGE, "<addressrange>"},
            {PAR_TYPE_TIME, "<time>"},
            {PAR_TYPE_TIMERANGE, "<timerange>"},
        };
        for (const auto &p : placeholders)
            if (flags & p.type)
                CBF_AddUniqueCandidate(p.text, 4);
        for (int list = 1; list <= 2; ++list)
            if (mode & list)
                for (int n = 0; n < HIST_ARGUMENT_ENTRIES; ++n)
                    CBF_AddUniqueCandidate(HIST_ArgumentEntry(list, n), 0);
    }
    return CBF_CandidateCount();
}

int EMU_SymbolCompletionHandler(const char *word, int start, std::uint32_t frameFlags) {
    const int mode =
        ((frameFlags & PAR_TYPE_ADDRESS) ? 1 : 0) | ((frameFlags & PAR_TYPE_ADDRESSRANGE) ? 2 : 0);
    int position = 0;
    EMU_ArgumentCompletion(word, &position, mode, frameFlags);
    const char *at = (word ? word : "") + position;
    // The framework's completion of function names and keywords on the same word.
    CBF_CompleteExpression(at, start + position, frameFlags);
    const std::size_t tail = g_completion.tailStart;
    CBF_SetCompletionWord(at + tail, start + position + static_cast<int>(tail));
    return CBF_CandidateCount();
}
