#include "cmd/cmdline.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "cmd/device.h"
#include "cmd/filetypes.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

CBF_entry blankEntry = {CBF_TYPEEND | CBF_FLAGLOCKED, "", "", "", 0, nullptr, nullptr, nullptr};
CBF_entry otherEntry = {CBF_TYPEOTHER, "", "", "  other  ", 0, nullptr, nullptr, "@(=)_cbf_other"};
CBF_entry previousEntry = {CBF_TYPEPREVIOUS, "", "", "previous ", 0, nullptr, nullptr, "@(=)_cbf_previous"};
CBF_entry previousLockedEntry = {
    CBF_TYPEPREVIOUS | CBF_FLAGLOCKED, "", "", "previous ", 0, nullptr, nullptr, "@(=)_cbf_previous"};

struct CommandLineState {
    int softkeyCount = 12;
    std::uint32_t flags = 0;
    std::vector<CBF_entry *> levels; // softkey levels pushed by "  other  " and includes
    int framesBack = 0;              // "previous " steps back from the snapshot's top frame
    // Candidate list.
    std::string candidates;
    int count = 0;
    bool complete = false;
    std::string typedWord;
    int typedStart = -1;
    int cyclePosition = -1;
    CbfSymbolCompletionFn symbolCompletion = nullptr;
};
CommandLineState g_line;

std::string Trim(const char *text) {
    std::string s = text ? text : "";
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool Hidden(const CBF_entry *e) {
    return (e->type & CBF_FLAGNOSOFTKEY) != 0 || e->softkey == nullptr || e->softkey[0] == 0;
}

const char *MainPrompt() {
    DeviceDescriptor *device = CBF_GetMainLineDevice();
    return device && device->prompt ? device->prompt : "";
}

// The visible entries of a table from a given entry on: continuations followed, unlabelled
// includes expanded in place.
void Collect(CBF_entry *e, std::vector<CBF_entry *> &out, int depth) {
    if (!e || depth > 16)
        return;
    for (;; ++e) {
        std::uint32_t type = CBF_EntryType(e);
        if (type == CBF_TYPEEND) {
            if (e->next == 0)
                return;
            e = CBF_TableOf(e->next) - 1;
            continue;
        }
        if (e->type & CBF_FLAGDISABLED)
            continue;
        if (type == CBF_TYPEINCLUDE && (e->softkey == nullptr || e->softkey[0] == 0)) {
            Collect(CBF_TableOf(e->next), out, depth + 1);
            continue;
        }
        if (Hidden(e))
            continue;
        out.push_back(e);
    }
}

// The frame the softkeys show: the snapshot's top, stepped back by "previous ".
CbfParseFrame *SoftkeyFrame(bool *firstOfLevel) {
    CbfParseFrame *top = CBF_GetSnapshotTop();
    CbfParseFrame *base = CBF_GetSnapshotBase();
    if (!top || !base) {
        *firstOfLevel = true;
        return nullptr;
    }
    // The level's base frame holds only "[ok]", and the frames of the prompt lie before the text:
    // the first frame the user sees starts behind the prompt.
    CbfParseFrame *first = top > base ? base + 1 : base;
    while (first < top && first->start < CBF_PromptLength())
        ++first;
    CbfParseFrame *frame = top - g_line.framesBack;
    if (frame < first)
        frame = first;
    *firstOfLevel = frame == first;
    return frame;
}

// A quiet typing pass over the text left of the cursor, as every key runs it.
void TypingPass() {
    int mode = CBF_GetMessageMode();
    CBF_SetMessageMode(0);
    CBF_RunEditLine();
    CBF_SetMessageMode(mode);
    g_line.framesBack = 0;
    g_line.levels.clear();
    g_line.flags |= CBF_SOFTKEY_UPDATE | CBF_SOFTKEY_REBUILD;
}

// The edit text as the parse stack counts it (prompt in front).
std::string FullLine() {
    return std::string(MainPrompt()) + CBF_EditText();
}

void Replace(int start, int end, const std::string &text) {
    int prompt = CBF_PromptLength();
    std::string &edit = CBF_EditText();
    int from = std::max(0, start - prompt);
    int to = std::max(from, std::min(static_cast<int>(edit.size()), end - prompt));
    edit.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), text);
    CBF_EditCursor() = prompt + from + static_cast<int>(text.size());
}

// The n-th candidate of the list.
std::string Candidate(int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = g_line.candidates.find('\n', start);
        if (start == std::string::npos)
            return "";
        ++start;
    }
    std::size_t end = g_line.candidates.find('\n', start);
    return g_line.candidates.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool LenientMatch(const char *p, const char *n, bool lenient) {
    if (*p == 0) {
        if (!lenient)
            return *n == 0;
        for (; *n; ++n)
            if (!std::islower(static_cast<unsigned char>(*n)))
                return false;
        return true;
    }
    if (*p == '*') {
        for (const char *k = n;; ++k) {
            if (LenientMatch(p + 1, k, lenient))
                return true;
            if (!*k)
                return false;
        }
    }
    if (*n &&
        (*p == '?' ||
         std::toupper(static_cast<unsigned char>(*p)) == std::toupper(static_cast<unsigned char>(*n))) &&
        LenientMatch(p + 1, n + 1, lenient))
        return true;
    return lenient && *n && std::islower(static_cast<unsigned char>(*n)) && LenientMatch(p, n + 1, lenient);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Command line and device

DeviceDescriptor *CBF_ActivateCommandLine(DeviceDescriptor *device) {
    DeviceDescriptor *previous = CBF_SelectCommandLine(device);
    if (CBF_GetMainLineDevice() != device) {
        CBF_SetMainLineDevice(device);
        CBF_RedrawCommandLine();
    }
    return previous;
}

void CBF_RedrawCommandLine() {
    g_line.flags |= CBF_SOFTKEY_UPDATE;
}

int CBF_PromptLength() {
    return static_cast<int>(std::strlen(MainPrompt()));
}

int CBF_SetCommandLineText(const char *text) {
    std::string value = text ? text : "";
    const char *prompt = MainPrompt();
    if (*prompt && value.compare(0, std::strlen(prompt), prompt) == 0)
        value.erase(0, std::strlen(prompt));
    CBF_EditText() = value;
    CBF_EditCursor() = CBF_PromptLength() + static_cast<int>(value.size()) +
                       (!value.empty() && static_cast<unsigned char>(value.back()) > ' ' ? 1 : 0);
    g_line.flags |= CBF_SOFTKEY_TEXT;
    CBF_RedrawCommandLine();
    return 1;
}

int CBF_SetCommandLineTextShowHelp(const char *text) {
    int result = CBF_SetCommandLineText(text);
    WIN_ClearMessageState(-1);
    return result;
}

int CBF_EnterCommandLine() {
    WIN_MessageState().text[0] = 0;
    int result = CBF_ExecuteTypedLine(CBF_EditText().c_str());
    if (result)
        CBF_EditCursor() = CBF_PromptLength();
    return result;
}

void CBF_CursorToEnd() {
    CBF_EditCursor() = CBF_PromptLength() + static_cast<int>(CBF_EditText().size());
}

void CBF_RefreshMainSoftkeys() {
    TypingPass();
}

std::size_t CBF_JoinContinuationLines(char *out, const char *text) {
    std::size_t n = 0;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '\\' && p[1] == '\n') {
            ++p;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Softkeys

CBF_entry *CBF_BlankSoftkey() {
    return &blankEntry;
}
CBF_entry *CBF_OtherSoftkey() {
    return &otherEntry;
}
CBF_entry *CBF_PreviousSoftkey() {
    return &previousEntry;
}

namespace {
int FillPage(CBF_entry *table, bool firstOfLevel, CBF_entry **slots, int n) {
    if (n < 2)
        return 0;
    std::vector<CBF_entry *> items;
    Collect(table, items, 0);
    for (int i = 0; i < n; ++i)
        slots[i] = &blankEntry;
    int usable = n - 1;
    for (std::size_t k = 0; k < items.size(); ++k) {
        CBF_entry *e = items[k];
        bool otherInclude = CBF_EntryType(e) == CBF_TYPEINCLUDE && std::strcmp(e->softkey, "  other  ") == 0;
        if (otherInclude) {
            if (n >= 2)
                slots[n - 2] = e;
            break;
        }
        if (static_cast<int>(k) == usable - 1 && items.size() > static_cast<std::size_t>(usable)) {
            otherEntry.next = reinterpret_cast<std::intptr_t>(e);
            slots[usable - 1] = &otherEntry;
            break;
        }
        slots[k] = e;
    }
    slots[n - 1] = firstOfLevel ? &previousLockedEntry : &previousEntry;
    return n;
}
} // namespace

int CBF_BuildSoftkeyPage(CbfParseFrame *frame, CBF_entry **slots, int n) {
    CbfParseFrame *base = CBF_GetSnapshotBase();
    bool first = !frame || frame == base || frame - 1 == base || frame[-1].table == nullptr ||
                 frame[-1].start < CBF_PromptLength();
    return FillPage(frame ? frame->table : nullptr, first, slots, n);
}

int CBF_BuildCurrentSoftkeys(CBF_entry **slots) {
    if (!g_line.levels.empty())
        return FillPage(g_line.levels.back(), false, slots, g_line.softkeyCount);
    bool first = true;
    CbfParseFrame *frame = SoftkeyFrame(&first);
    return FillPage(frame ? frame->table : nullptr, first, slots, g_line.softkeyCount);
}

void CBF_SoftkeyPrevious() {
    if (!g_line.levels.empty()) {
        g_line.levels.pop_back();
    } else {
        bool first = true;
        SoftkeyFrame(&first);
        if (!first)
            ++g_line.framesBack;
    }
    g_line.flags |= CBF_SOFTKEY_UPDATE | CBF_SOFTKEY_REBUILD;
}

void CBF_InsertEntryWord(CBF_entry *entry) {
    if (!entry)
        return;
    std::uint32_t type = CBF_EntryType(entry);
    std::string word;
    switch (type) {
    case CBF_TYPECOMMAND:
    case CBF_TYPESUBCOMMAND:
    case CBF_TYPEPREFIX:
    case CBF_TYPEKEYWORD:
    case CBF_TYPEPRECOMMAND:
    case CBF_TYPEVALUEKEYWORD:
    case CBF_TYPECONDITION:
    case CBF_TYPEINCLUDE:
    case CBF_TYPEPUNCTUATION:
        word = Trim(entry->softkey);
        break;
    case CBF_TYPEQUALIFIER:
        word = entry->name ? entry->name : "";
        break;
    default:
        break; // placeholders without a history insert nothing
    }
    bool numeric = entry->type & CBF_FLAGNUMSUFFIX;
    if (type == CBF_TYPECOMMAND || type == CBF_TYPESUBCOMMAND || type == CBF_TYPEKEYWORD ||
        type == CBF_TYPEVALUEKEYWORD) {
        if (!numeric)
            word += ' ';
    } else if (type == CBF_TYPEQUALIFIER) {
        word += "::";
    } else if (type == CBF_TYPEPREFIX || type == CBF_TYPEPRECOMMAND) {
        if (!numeric)
            word += '.';
    } else if (type == CBF_TYPECONDITION) {
        word += '(';
    }
    if (word.empty())
        return;
    TypingPass();
    CbfParseFrame *base = CBF_GetSnapshotBase();
    CbfParseFrame *top = CBF_GetSnapshotTop();
    int cursor = CBF_EditCursor();
    if (base && top) {
        for (CbfParseFrame *f = base + 1; f <= top; ++f) {
            if (f->end != -1 && f->end <= cursor)
                continue;
            int start = f->start < 0 ? cursor : f->start;
            if (f->entry && CBF_EntryType(f->entry) == CBF_TYPEPRECOMMAND && f->end == cursor)
                start = cursor;
            Replace(start, cursor, word);
            break;
        }
    }
    TypingPass();
    CBF_RedrawCommandLine();
}

int CBF_PressSoftkey(int index, CBF_entry **slots, int n) {
    if (index < 0 || index >= n || !slots[index])
        return 0;
    CBF_entry *e = slots[index];
    std::uint32_t type = CBF_EntryType(e);
    if (type == CBF_TYPEEND)
        return 1;
    if (type == CBF_TYPEPREVIOUS) {
        if (e->type & CBF_FLAGLOCKED)
            return 0;
        CBF_SoftkeyPrevious();
        return 1;
    }
    if (type == CBF_TYPEOTHER) {
        g_line.levels.push_back(CBF_TableOf(e->next));
        return 1;
    }
    if (e->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED))
        return 0;
    if (type == CBF_TYPEINCLUDE) {
        if (!e->next)
            return 0;
        g_line.levels.push_back(CBF_TableOf(e->next));
        return 1;
    }
    if (type == CBF_TYPEOK)
        return CBF_EnterCommandLine() ? 2 : 1;
    if (type == CBF_TYPEMENUITEM) {
        if (e->handler) {
            WIN_ClearMessageState(-1);
            e->handler(e->next);
        } else if (e->name) {
            CBF_ExecuteCommandLine((std::string(MainPrompt()) + e->name).c_str());
        }
        return 1;
    }
    CBF_InsertEntryWord(e);
    return 1;
}

void CBF_SetSoftkeyCount(int n) {
    g_line.softkeyCount = n < 2 ? 2 : n > CBF_MAX_SOFTKEYS ? CBF_MAX_SOFTKEYS : n;
    g_line.flags |= CBF_SOFTKEY_UPDATE | CBF_SOFTKEY_REBUILD;
}
int CBF_GetSoftkeyCount() {
    return g_line.softkeyCount;
}
std::uint32_t CBF_GetSoftkeyFlags() {
    return g_line.flags;
}
void CBF_SetSoftkeyFlags(std::uint32_t bits, bool on) {
    g_line.flags = on ? g_line.flags | bits : g_line.flags & ~bits;
}

// ---------------------------------------------------------------------------------------------
// Completion

void CBF_ClearCandidates() {
    g_line.candidates.clear();
    g_line.count = 0;
    g_line.complete = false;
    g_line.cyclePosition = -1;
}

int CBF_CandidateCount() {
    return g_line.count;
}
const std::string &CBF_CandidateText() {
    return g_line.candidates;
}

void CBF_AddCandidateKind(const char *text, int) {
    std::string value = text ? text : "";
    if (value.empty() || g_line.candidates.size() + value.size() + 1 > CBF_CANDIDATE_TEXT)
        return;
    if (!g_line.candidates.empty())
        g_line.candidates += '\n';
    g_line.candidates += value;
    ++g_line.count;
}

void CBF_AddUniqueCandidate(const char *text, int kind) {
    std::string value = text ? text : "";
    for (int i = 0; i < g_line.count; ++i)
        if (Candidate(i) == value)
            return;
    CBF_AddCandidateKind(text, kind);
}

void CBF_AddCandidate(const char *text, CBF_entry *entry, int) {
    int kind = 0;
    if (entry) {
        std::uint32_t type = CBF_EntryType(entry);
        kind = (entry->type & CBF_FLAGLOCKED) ? 2
               : type == CBF_TYPEPLACEHOLDER  ? 4
               : type == CBF_TYPEPUNCTUATION  ? 8
               : type == CBF_TYPECONDITION    ? 32
               : type == CBF_TYPEPRECOMMAND   ? 64
                                              : 0;
    }
    CBF_AddUniqueCandidate(text, kind);
}

void CBF_MarkCandidatesComplete() {
    g_line.complete = true;
}

int CBF_ListTableCandidates(CBF_entry *table, const char *prefix, std::size_t length, bool withLocked) {
    int added = 0;
    if (!table || table == CBF_OptionPrefixTable())
        return 0;
    std::string upper = prefix ? std::string(prefix, std::min(length, std::strlen(prefix))) : "";
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (CBF_entry *e = table;; ++e) {
        std::uint32_t type = CBF_EntryType(e);
        if (type == CBF_TYPEEND) {
            if (e->next == 0)
                break;
            e = CBF_TableOf(e->next) - 1;
            continue;
        }
        if (e->type == CBF_TYPEINCLUDE) {
            added += CBF_ListTableCandidates(CBF_TableOf(e->next), upper.c_str(), upper.size(), withLocked);
            continue;
        }
        if (((e->type & CBF_FLAGLOCKED) && !withLocked) || (e->type & CBF_FLAGDISABLED) || Hidden(e) ||
            type == CBF_TYPEMENUITEM || type == CBF_TYPEMENUDEFAULT || type == CBF_TYPEQUALIFIER ||
            type == CBF_TYPEINCLUDE)
            continue;
        if (upper.empty()) {
            if (type == CBF_TYPEOK)
                continue;
        } else {
            bool byName = e->name && std::strncmp(e->name, upper.c_str(), upper.size()) == 0;
            bool byLong = e->longname && std::strncmp(e->longname, upper.c_str(), upper.size()) == 0;
            if (!byName && !byLong)
                continue;
        }
        std::string text = Trim(e->softkey);
        std::size_t dot = text.find('.');
        if ((type == CBF_TYPECOMMAND || type == CBF_TYPESUBCOMMAND) && dot != std::string::npos)
            text = text.substr(dot + 1);
        int before = g_line.count;
        CBF_AddCandidate(text.c_str(), e, 0);
        added += g_line.count - before;
    }
    return added;
}

void CBF_ReplaceWordAtCursor(const char *text, int start) {
    Replace(start, CBF_EditCursor(), text ? text : "");
    CBF_RedrawCommandLine();
}

namespace {

// The attribute of each character of a typed number (an optional qualifier ending in ":" in
// front): digit groups alternate so that long numbers read easily. Empty when the word is no
// number.
std::vector<unsigned> DigitGroups(const std::string &word) {
    std::size_t at = word.rfind(':');
    at = at == std::string::npos ? 0 : at + 1;
    std::size_t digits = at;
    int base = CBF_GetRadixMode() == 10 ? 10 : 16;
    std::size_t group = base == 10 ? 3 : 4;
    if (word.compare(at, 2, "0x") == 0 || word.compare(at, 2, "0X") == 0) {
        digits += 2;
        base = 16;
        group = 4;
    } else if (word.compare(at, 2, "0y") == 0 || word.compare(at, 2, "0Y") == 0) {
        digits += 2;
        base = 2;
        group = 8;
    }
    // Without a prefix a number starts with a decimal digit; anything else is a name.
    if (digits == at && (digits >= word.size() || !std::isdigit(static_cast<unsigned char>(word[digits]))))
        return {};
    auto isDigit = [base](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return base == 2 ? (c == '0' || c == '1') : base == 10 ? std::isdigit(u) != 0 : std::isxdigit(u) != 0;
    };
    bool anyDigit = false;
    for (std::size_t i = digits; i < word.size(); ++i) {
        if (!isDigit(word[i]) && word[i] != '.')
            return {};
        anyDigit = anyDigit || word[i] != '.';
    }
    if (!anyDigit)
        return {};
    std::vector<unsigned> attributes(word.size(), WIN_ATTR_TYPED);
    // Each run of digits is grouped from its right end; a "." starts a new run.
    std::size_t runStart = digits;
    for (std::size_t i = digits; i <= word.size(); ++i) {
        if (i < word.size() && word[i] != '.')
            continue;
        for (std::size_t k = runStart; k < i; ++k)
            attributes[k] = ((i - 1 - k) / group) % 2 ? WIN_ATTR_DIGIT_GROUPS : WIN_ATTR_TYPED;
        runStart = i + 1;
    }
    return attributes;
}

// Puts the one candidate in place, or shows the list (also when it is empty).
void FinishCompletion() {
    if (g_line.count == 1) {
        Replace(g_line.typedStart, CBF_EditCursor(), Candidate(0));
        CBF_ClearCandidates();
        g_line.typedStart = -1;
        CBF_RedrawCommandLine();
    } else {
        CBF_ShowCandidates();
    }
}

bool IsCompletionPrompt(const char *prompt, const char *marker) {
    return prompt && (prompt == marker || std::strcmp(prompt, marker) == 0);
}

} // namespace

std::string CBF_ShowCandidates() {
    std::string line;
    std::vector<unsigned> attributes;
    for (char c : g_line.candidates) {
        if (c == '\n') {
            line += "  ";
            attributes.insert(attributes.end(), 2, WIN_ATTR_SEPARATOR);
        } else {
            line += c;
            attributes.push_back(WIN_ATTR_TEXT);
        }
    }
    if (!line.empty()) {
        line += ' ';
        attributes.push_back(WIN_ATTR_SEPARATOR);
    }
    line += g_line.typedWord;
    std::vector<unsigned> groups =
        g_line.count == 0 ? DigitGroups(g_line.typedWord) : std::vector<unsigned>{};
    for (std::size_t i = 0; i < g_line.typedWord.size(); ++i)
        attributes.push_back(groups.empty() ? WIN_ATTR_TYPED : groups[i]);
    WIN_PrintInfoCellsNoArea(line.c_str(), attributes.data());
    return line;
}

void CBF_CompleteWord(bool backward, bool cycle) {
    if (cycle && g_line.count > 1 && g_line.typedStart >= 0) {
        int total = g_line.count + 1; // the typed word closes the cycle
        int position = g_line.cyclePosition < 0 ? (backward ? g_line.count : 0)
                                                : (g_line.cyclePosition + (backward ? total - 1 : 1)) % total;
        g_line.cyclePosition = position;
        std::string text = position == g_line.count ? g_line.typedWord : Candidate(position);
        Replace(g_line.typedStart, CBF_EditCursor(), text);
        return;
    }
    CBF_ClearCandidates();
    g_line.typedStart = -1;
    g_line.typedWord.clear();
    TypingPass();
    CbfParseFrame *top = CBF_GetSnapshotTop();
    if (!top)
        return;
    int cursor = CBF_EditCursor();
    std::string line = FullLine();
    int start = top->start < 0 ? cursor : std::min(static_cast<int>(top->start), cursor);
    std::string typed = line.substr(
        static_cast<std::size_t>(start),
        static_cast<std::size_t>(std::max(0, std::min(cursor, static_cast<int>(line.size())) - start)));
    if (typed.size() > 4199)
        return;
    g_line.typedWord = typed;
    g_line.typedStart = start;
    // An argument with a completion handler: the handler lists the candidates.
    if (IsCompletionPrompt(top->prompt, CBF_COMPLETE_FILE)) {
        CBF_CompleteFileName(typed.c_str(), start);
        FinishCompletion();
        return;
    }
    if (IsCompletionPrompt(top->prompt, CBF_COMPLETE_EXPRESSION)) {
        CBF_CompleteExpression(typed.c_str(), start, top->flags);
        FinishCompletion();
        return;
    }
    if (IsCompletionPrompt(top->prompt, CBF_COMPLETE_SYMBOL)) {
        if (!g_line.symbolCompletion || g_line.symbolCompletion(typed.c_str(), start, top->flags) < 0)
            CBF_ClearCandidates();
        FinishCompletion();
        return;
    }
    if (typed.empty()) {
        // A number the typing pass has already closed (the cursor right behind it) is still the
        // word being typed: it is shown with its digits grouped.
        std::size_t wordStart = static_cast<std::size_t>(std::min(cursor, static_cast<int>(line.size())));
        while (wordStart > static_cast<std::size_t>(CBF_PromptLength()) &&
               std::strchr(" \t,()=+-*/<>!&|^~[]{}\"'", line[wordStart - 1]) == nullptr)
            --wordStart;
        const std::string word = line.substr(wordStart, static_cast<std::size_t>(cursor) - wordStart);
        if (!DigitGroups(word).empty()) {
            g_line.typedWord = word;
            g_line.typedStart = static_cast<int>(wordStart);
            CBF_ShowCandidates();
            return;
        }
    }
    if (typed.empty() && top->table) {
        // Nothing typed: the keys page through the softkeys.
        g_line.typedStart = -1;
        if (backward) {
            CBF_SoftkeyPrevious();
        } else {
            CBF_entry *slots[CBF_MAX_SOFTKEYS];
            int n = CBF_BuildCurrentSoftkeys(slots);
            for (int i = 0; i < n; ++i)
                if (slots[i] == &otherEntry || (CBF_EntryType(slots[i]) == CBF_TYPEINCLUDE &&
                                                std::strcmp(slots[i]->softkey, "  other  ") == 0)) {
                    CBF_PressSoftkey(i, slots, n);
                    break;
                }
        }
        return;
    }
    // An argument without a table has nothing to list; the typed word is still shown (a number
    // with its digits grouped).
    if (!top->table) {
        if (!typed.empty())
            FinishCompletion();
        return;
    }
    CBF_ListTableCandidates(top->table, typed.c_str(), typed.size(), false);
    CBF_entry *root = CBF_GetCurrentDevice() ? CBF_GetCurrentDevice()->rootTable : nullptr;
    if (start == CBF_PromptLength() && root && root != top->table)
        CBF_ListTableCandidates(root, typed.c_str(), typed.size(), false);
    FinishCompletion();
}

int CBF_CompleteFileName(const char *word, int start) {
    const std::int64_t context = CBF_GetFileScanContext();
    const bool directories = context < 0;
    const int type = directories ? -1 : static_cast<int>(context & CBF_FILE_TYPE_MASK);
    std::string typed = word ? word : "";
    if (!typed.empty() && typed[0] == '"')
        typed.erase(0, 1);
    if (!typed.empty() && typed.back() == '"')
        typed.pop_back();
    g_line.typedWord = word ? word : "";
    g_line.typedStart = start;
    if (typed.empty() && !directories) {
        CBF_AddFileCandidate(FILEARG_GetDefaultFileName(type));
        if (g_line.count > 0)
            return g_line.count;
    }
    // The directory part stays as typed; its entries are listed from the resolved directory.
    std::size_t slash = typed.find_last_of('/');
    std::string directoryPart = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    std::string namePart = slash == std::string::npos ? typed : typed.substr(slash + 1);
    char directory[FILE_PATH_BUFFER];
    const char *base = (context >= 0 && (context & CBF_FILE_FROM_CWD)) ? FILE_GetCurrentDirectory()
                                                                       : FILE_GetLastUsedDirectory();
    if (FILE_ResolvePath(directory, directoryPart.empty() ? "." : directoryPart.c_str(), base) != nullptr)
        return 0;
    std::string folder = directory;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // A name typed without extension gets the type's default extension.
    std::string extension;
    if (!directories && namePart.find('.') == std::string::npos && type >= 0 && type < CBF_FILE_TYPES &&
        !(context & CBF_FILE_NO_EXTENSION))
        extension = CBF_GetFileTypeExtension(type, 0);
    std::vector<std::string> names;
    OsFirstFileNextFile search;
    char name[FILE_PATH_BUFFER];
    std::string pattern = folder + namePart + "*";
    for (int rc = search.FindFirst(name, pattern.c_str()); rc == 0 && name[0]; search.FindNext(name)) {
        std::string entry = FILE_GetFileNamePart(name);
        if (entry == "." || entry == "..")
            continue;
        const bool isDirectory = FILE_IsDirectory((folder + entry).c_str()) == 1;
        if (directories && !isDirectory)
            continue;
        if (!isDirectory && !extension.empty()) {
            const char *own = FILE_GetExtensionOrEmpty(entry.c_str());
            if (*own == '.')
                ++own;
            if (FILE_PathEqual(own, extension.c_str()) != 0)
                continue;
        }
        std::string text = directoryPart + entry + (isDirectory ? "/" : "");
        if (text.find(' ') != std::string::npos)
            text = "\"" + text + "\"";
        names.push_back(text);
    }
    search.Close();
    std::sort(names.begin(), names.end());
    for (const std::string &text : names)
        CBF_AddFileCandidate(text.c_str());
    return g_line.count;
}

int CBF_CompleteExpression(const char *word, int start, std::uint32_t frameFlags) {
    std::string text = word ? word : "";
    std::size_t from = text.size();
    while (from > 0) {
        unsigned char c = static_cast<unsigned char>(text[from - 1]);
        if (!std::isalnum(c) && c != '_' && c != '.')
            break;
        --from;
    }
    // A number is no name to complete.
    if (from == text.size() || std::isdigit(static_cast<unsigned char>(text[from])))
        return 0;
    g_line.typedWord = text.substr(from);
    g_line.typedStart = start + static_cast<int>(from);
    return CBF_ListFunctionCandidates(g_line.typedWord.c_str(), frameFlags);
}

void CBF_SetSymbolCompletionHandler(CbfSymbolCompletionFn handler) {
    g_line.symbolCompletion = handler;
}

bool CBF_HasSymbolCompletionHandler() {
    return g_line.symbolCompletion != nullptr;
}

void CBF_SetCompletionWord(const char *word, int start) {
    g_line.typedWord = word ? word : "";
    g_line.typedStart = start;
}

void CBF_PushSymbolCompletion() {
    CbfParseFrame *top = CBF_GetTopFrame();
    std::uint32_t flags = top && top->flags ? top->flags : CBF_SYMBOL_COMPLETION_DEFAULT_FLAGS;
    CBF_PushTableEx(CBF_OkTable(), CBF_COMPLETE_SYMBOL, flags | CBF_SYMBOL_COMPLETION_FLAG);
}

void CBF_AddFileCandidate(const char *text) {
    CBF_AddCandidateKind(text, 0);
}

void CBF_InsertFileName(const char *name, bool openCommand) {
    std::string file = name ? name : "";
    std::string &edit = CBF_EditText();
    if (!openCommand) {
        edit += file;
        CBF_EditCursor() = CBF_PromptLength() + static_cast<int>(edit.size());
        CBF_RedrawCommandLine();
        return;
    }
    const char *extension = FILE_GetExtensionOrEmpty(FILE_GetFileNamePart(file.c_str()));
    int type = extension[0] && extension[1] ? CBF_FindFileType(file.c_str()) : 0;
    char command[1100];
    CBF_GetFileTypeCommand(type, command, sizeof command);
    if (!command[0])
        CBF_GetFileTypeCommand(0, command, sizeof command);
    std::string line = command[0] ? command : "Data.LOAD *";
    std::string quoted = file.find(' ') != std::string::npos ? "\"" + file + "\"" : file;
    std::size_t star = line.find('*');
    if (star != std::string::npos)
        line.replace(star, 1, quoted);
    else
        line += " " + quoted;
    std::size_t caret = line.find('^');
    if (caret != std::string::npos)
        line.erase(caret, 1);
    edit = line;
    CBF_EditCursor() =
        CBF_PromptLength() + static_cast<int>(caret != std::string::npos ? caret : line.size());
    CBF_RedrawCommandLine();
}

int CBF_MatchSoftkeyPattern(const char *pattern, const char *name) {
    if (!pattern || !name)
        return 1;
    if (LenientMatch(pattern, name, false) || LenientMatch(pattern, name, true))
        return 0;
    return 1;
}

int CBF_ListFunctionCandidates(const char *pattern, std::uint32_t frameFlags) {
    int added = 0;
    std::string wanted = std::string(pattern ? pattern : "") + "*";
    std::uint32_t types = frameFlags & PAR_TYPE_ALL_VALUES;
    for (KelFunctionRecord *table : {PAR_CurrentFunctionTable(), PAR_GeneralFunctionTable()}) {
        for (KelFunctionRecord *row = table; row;) {
            if (row->name[0] == 0) {
                row = row->next;
                continue;
            }
            bool usable = !(row->flags & (KEL_FN_MARKER | KEL_FN_HIDDEN | KEL_FN_DISABLED)) && row->handler;
            bool fits = types == 0 || (types & PAR_TypeOfCode(row->resultKind)) != 0;
            if (usable && fits && CBF_MatchSoftkeyPattern(wanted.c_str(), row->name) == 0) {
                std::string text = std::string(row->name) + (row->argCount == 0 ? "()" : "(");
                int before = g_line.count;
                CBF_AddUniqueCandidate(text.c_str(), 16);
                added += g_line.count - before;
            }
            ++row;
        }
    }
    return added;
}

void CBF_CommandLineReset() {
    // The symbol database's handler is a registration of another subsystem, not line state.
    CbfSymbolCompletionFn symbolCompletion = g_line.symbolCompletion;
    g_line = CommandLineState{};
    g_line.symbolCompletion = symbolCompletion;
    otherEntry.next = 0;
}

QVX_REGISTER_RESET(CBF_CommandLineReset, QVX_RESET_COMMANDS)
