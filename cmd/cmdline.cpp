#include "cmd/cmdline.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "cmd/device.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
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

std::string CBF_ShowCandidates() {
    std::string line;
    for (char c : g_line.candidates) {
        if (c == '\n')
            line += "  ";
        else
            line += c;
    }
    if (!line.empty())
        line += ' ';
    line += g_line.typedWord;
    WIN_PrintInfoNoArea(line.c_str());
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
    TypingPass();
    CbfParseFrame *top = CBF_GetSnapshotTop();
    if (!top || !top->table)
        return;
    int cursor = CBF_EditCursor();
    std::string line = FullLine();
    int start = top->start < 0 ? cursor : std::min(static_cast<int>(top->start), cursor);
    std::string typed = line.substr(
        static_cast<std::size_t>(start),
        static_cast<std::size_t>(std::max(0, std::min(cursor, static_cast<int>(line.size())) - start)));
    if (typed.size() > 4199)
        return;
    if (typed.empty()) {
        // Nothing typed: the keys page through the softkeys.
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
    CBF_ListTableCandidates(top->table, typed.c_str(), typed.size(), false);
    CBF_entry *root = CBF_GetCurrentDevice() ? CBF_GetCurrentDevice()->rootTable : nullptr;
    if (start == CBF_PromptLength() && root && root != top->table)
        CBF_ListTableCandidates(root, typed.c_str(), typed.size(), false);
    g_line.typedWord = typed;
    g_line.typedStart = start;
    if (g_line.count == 1) {
        Replace(start, cursor, Candidate(0));
        CBF_ClearCandidates();
        g_line.typedStart = -1;
    } else if (g_line.count > 1) {
        CBF_ShowCandidates();
    }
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
    g_line = CommandLineState{};
    otherEntry.next = 0;
}
