#include "cmd/execute.h"

#include <cstring>
#include <memory>
#include <new>

#include "cmd/device.h"
#include "cmd/dispatch.h"
#include "cmd/editsvc.h"
#include "cmd/garbage.h"
#include "cmd/num/bigint.h"
#include "host/error.h"
#include "host/file/path.h"
#include "host/loophooks.h"
#include "host/mainloop.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"
#include "win/passes.h"

namespace {

CBF_entry okTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// What a nested execution saves of the executor's state (see SavedLineState).
struct SavedLine {
    char line[CBF_LINE_SIZE];
    char word[CBF_WORD_SIZE];
    const char *lineStart;
    std::size_t prefixLength;
    const char *scan;
    const char *wordStart;
    int delimiter;
    int executeMode;
    int messageMode;
    bool errorFlag;
    std::string lastError;
    std::vector<std::string> lastInserts;
    int errorPosition;
    int errorKind;
    int commandStart;
    const char *commandPrompt;
    const char *helpContext;
    int repeatCount;
    int source;
    int windowOptions;
    int top;
    int base;
    DeviceDescriptor *current;
};

struct ExecState {
    std::string fileKind; // the kind of file the running command declared it opened
    char line[CBF_LINE_SIZE];
    const char *lineStart;
    const char *scan;
    const char *wordStart;
    char word[CBF_WORD_SIZE];
    int delimiter;
    int executeMode;
    int lastExecuteMode; // remembered by CBF_FinishCommand for the window system
    int messageMode;
    bool errorFlag;
    std::string lastError;
    std::vector<std::string> lastInserts;
    int errorPosition;
    int errorKind;
    int commandStart;
    const char *commandPrompt;
    const char *helpContext;
    int repeatCount;
    bool stopRequested;
    int trapDepth;
    int source;
    int windowOptions;
    bool unwindIsStop;  // the unwind in flight is CBF_StopParse, not an error
    bool snapshotTaken; // by the pass now running
    CbfParseFrame stack[CBF_STACK_FRAMES];
    int top;
    int base;
    int snapTop;
    int snapBase;
    DeviceDescriptor *current;
    DeviceDescriptor *mainLine;
    std::string editText;
    int editCursor;
    int radixMode;
    bool narrow;
    std::size_t prefixLength; // length of the prompt put in front of the text being run
    std::string reportedId;   // the identifier now shown, and the line it was raised on
    std::string reportedLine;
    std::vector<std::unique_ptr<SavedLine>> spareSaved; // kept for the next nested line
};

void ResetState(ExecState &s);

// Reached several times per token: the hot path is one load, the first use builds the state.
ExecState *g_state = nullptr;

[[gnu::noinline]] ExecState &FirstUse() {
    static ExecState s;
    ResetState(s);
    g_state = &s;
    return s;
}

inline ExecState &S() {
    return g_state ? *g_state : FirstUse();
}

int Offset(const char *p) {
    return static_cast<int>(p - S().lineStart);
}
CbfParseFrame &Top() {
    return S().stack[S().top];
}
bool Typing() {
    return S().executeMode == 0;
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void InitBaseFrame(CbfParseFrame &f) {
    f.table = okTable;
    f.entry = nullptr;
    f.prompt = nullptr;
    f.flags = 0;
    f.start = 0;
    f.end = -1;
}

const char *Prompt(DeviceDescriptor *d) {
    return (d != nullptr && d->prompt != nullptr) ? d->prompt : "";
}

// Unwinds to the innermost trap; the snapshot records what the typing pass reached.
[[noreturn]] void Unwind(bool stop, const std::string &id, const std::vector<std::string> &inserts) {
    CBF_SnapshotParseStack();
    S().unwindIsStop = stop;
    throw HostErrorUnwind(id, inserts);
}

int RunPass() {
    ExecState &s = S();
    CBF_ResetPassState();
    s.unwindIsStop = false;
    s.snapshotTaken = false;
    NUM_NarrowMode() = s.narrow ? 1 : 0; // one command computes in one width mode
    bool typing = Typing();
    if (!typing && s.messageMode == 1) {
        WIN_ApplyPendingRefresh();
    }
    CBF_CallWithErrorTrap([](void *) { CBF_ExecuteCommandWord(nullptr); }, nullptr);
    if (typing && !s.snapshotTaken) {
        // A typing pass that ended without a stop leaves its parse stack for the softkeys too.
        CBF_SnapshotParseStack();
    }
    return s.errorFlag ? 0 : 1;
}

// Everything a nested execution changes, restored when it ends (also when it unwinds). Kept on
// the heap: nested lines may go deep before the parse stack runs out.
class SavedLineState {
public:
    explicit SavedLineState(bool restoreError) : restoreError_(restoreError) {
        ExecState &s = S();
        // Every script command line comes here: reuse a block rather than allocate one each time.
        if (s.spareSaved.empty()) {
            saved_ = std::make_unique_for_overwrite<SavedLine>();
        } else {
            saved_ = std::move(s.spareSaved.back());
            s.spareSaved.pop_back();
        }
        SavedLine &v = *saved_;
        // Both buffers are only ever read up to their terminator; copying the rest costs more than
        // the line itself.
        std::memcpy(v.line, s.line, std::strlen(s.line) + 1);
        std::memcpy(v.word, s.word, std::strlen(s.word) + 1);
        v.lineStart = s.lineStart;
        v.prefixLength = s.prefixLength;
        v.scan = s.scan;
        v.wordStart = s.wordStart;
        v.delimiter = s.delimiter;
        v.executeMode = s.executeMode;
        v.messageMode = s.messageMode;
        v.errorFlag = s.errorFlag;
        // The error of a nested line stays for its caller unless it is to be undone.
        if (restoreError_) {
            v.lastError = s.lastError;
            v.lastInserts = s.lastInserts;
        }
        v.errorPosition = s.errorPosition;
        v.errorKind = s.errorKind;
        v.commandStart = s.commandStart;
        v.commandPrompt = s.commandPrompt;
        v.helpContext = s.helpContext;
        v.repeatCount = s.repeatCount;
        v.source = s.source;
        v.windowOptions = s.windowOptions;
        v.top = s.top;
        v.base = s.base;
        v.current = s.current;
    }
    SavedLineState(const SavedLineState &) = delete;
    SavedLineState &operator=(const SavedLineState &) = delete;
    ~SavedLineState() {
        ExecState &s = S();
        SavedLine &v = *saved_;
        std::memcpy(s.line, v.line, std::strlen(v.line) + 1);
        std::memcpy(s.word, v.word, std::strlen(v.word) + 1);
        s.lineStart = v.lineStart;
        s.prefixLength = v.prefixLength;
        s.scan = v.scan;
        s.wordStart = v.wordStart;
        s.delimiter = v.delimiter;
        s.executeMode = v.executeMode;
        s.messageMode = v.messageMode;
        s.errorFlag = v.errorFlag;
        if (restoreError_) {
            s.lastError = std::move(v.lastError);
            s.lastInserts = std::move(v.lastInserts);
        }
        s.errorPosition = v.errorPosition;
        s.errorKind = v.errorKind;
        s.commandStart = v.commandStart;
        s.commandPrompt = v.commandPrompt;
        s.helpContext = v.helpContext;
        s.repeatCount = v.repeatCount;
        s.source = v.source;
        s.windowOptions = v.windowOptions;
        s.top = v.top;
        s.base = v.base;
        s.current = v.current;
        try {
            s.spareSaved.push_back(std::move(saved_));
        } catch (const std::bad_alloc &) {
            // Not kept for reuse then; the block is freed with this object.
        }
    }

private:
    bool restoreError_;
    std::unique_ptr<SavedLine> saved_;
};

// Copies prompt and text into the line buffer; false when together they reach the limit.
bool BuildLine(const char *prompt, const char *text, const char *tail, std::size_t limit) {
    std::size_t p = std::strlen(prompt);
    std::size_t t = std::strlen(text);
    std::size_t e = std::strlen(tail);
    if (p + t + e >= limit) {
        return false;
    }
    char *line = S().line;
    S().prefixLength = p;
    std::memcpy(line, prompt, p);
    std::memcpy(line + p, text, t);
    std::memcpy(line + p + t, tail, e + 1);
    S().lineStart = line;
    return true;
}

// A nested execution of a command string on a parse level of its own.
int RunNested(const char *prompt, const char *text, int mode, int source, int messageMode, int executeMode,
              int windowOptions, bool warnTooLong) {
    ExecState &s = S();
    if (std::strlen(prompt) + std::strlen(text) >= CBF_LINE_SIZE - 1) {
        if (warnTooLong) {
            CBF_WarnLineTooLong();
        }
        return 0;
    }
    SavedLineState saved(false);
    WIN_ClearProgress();
    CBF_OpenParseLevel();
    BuildLine(prompt, text, "", CBF_LINE_SIZE);
    s.source = source;
    s.messageMode = messageMode;
    s.executeMode = executeMode;
    s.windowOptions = windowOptions;
    return CBF_RunLine(mode);
}

// A typing pass of the bare prompt, so that the snapshot shows the device's top-level commands.
void RunPromptTypingPass() {
    ExecState &s = S();
    BuildLine(Prompt(s.mainLine), "", "", CBF_LINE_SIZE);
    int messageMode = s.messageMode;
    s.messageMode = 3;
    s.executeMode = 0;
    s.current = s.mainLine;
    s.top = s.base;
    InitBaseFrame(s.stack[s.base]);
    RunPass();
    s.messageMode = messageMode;
}

// Softkey spelling: upper-case letters and digits required, lower-case runs optional (a prefix of
// the run may be typed), "." separates parts.
bool MatchSoftkeySpelling(const char *text, const char *name) {
    if (*name == 0) {
        return *text == 0;
    }
    char n = *name;
    if (n >= 'a' && n <= 'z') {
        char t = *text;
        if (t >= 'A' && t <= 'Z') {
            t = static_cast<char>(t - 'A' + 'a');
        }
        if (t == n && MatchSoftkeySpelling(text + 1, name + 1)) {
            return true;
        }
        // Leave out the rest of this lower-case run.
        while (*name >= 'a' && *name <= 'z') {
            ++name;
        }
        return MatchSoftkeySpelling(text, name);
    }
    char t = *text;
    if (t >= 'a' && t <= 'z') {
        t = static_cast<char>(t - 'a' + 'A');
    }
    return t == n && MatchSoftkeySpelling(text + 1, name + 1);
}

} // namespace

// ---- running lines ----

int CBF_RunLine(int mode) {
    ExecState &s = S();
    s.top = s.base;
    s.repeatCount = 0;
    s.stopRequested = false;
    const char *start = s.line;
    s.lineStart = start;
    bool typing = Typing();
    int result = 0;
    for (;;) {
        InitBaseFrame(s.stack[s.base]);
        result = RunPass();
        CBF_FinishCommand(mode ? 1 : result);
        if (!result || typing || s.stopRequested || s.repeatCount < 2) {
            break;
        }
        s.executeMode = 1;
        --s.repeatCount;
        HOST_UpdateScreen(); // the windows show each repetition
        s.top = s.base;
        s.lineStart = start;
    }
    return result;
}

int CBF_ExecuteCommandLine(const char *text) {
    return CBF_ExecuteCommandLineEx(text, 0, false);
}

int CBF_ExecuteCommandLineEx(const char *text, int mode, bool quiet) {
    return RunNested(Prompt(S().current), text != nullptr ? text : "", mode, CBF_SOURCE_STRING, 1, 1,
                     quiet ? 9 : 0, true);
}

int CBF_ExecuteTypedLine(const char *text) {
    ExecState &s = S();
    if (text == nullptr) {
        text = "";
    }
    const char *prompt = Prompt(s.mainLine);
    if (std::strncmp(text, prompt, std::strlen(prompt)) == 0) {
        prompt = "";
    }
    if (std::strlen(prompt) + std::strlen(text) >= CBF_LINE_SIZE - 1) {
        CBF_WarnLineTooLong();
        return 0;
    }
    // Recorded before it runs: a line that fails is the one most worth recalling.
    if (const auto record = HOST_ProgramServices().recordHistory)
        record(Prompt(s.mainLine), *prompt ? text : text + std::strlen(Prompt(s.mainLine)),
               FILE_GetCurrentDirectory());
    CBF_ResetParseStack();
    BuildLine(prompt, text, "", CBF_LINE_SIZE);
    s.current = s.mainLine;
    s.source = CBF_SOURCE_MAINLINE;
    s.messageMode = 0;
    s.executeMode = 1;
    s.windowOptions = 0;
    return CBF_RunLine(0);
}

int CBF_ExecuteRemoteLine(const char *text, int windowOptions) {
    return RunNested(Prompt(S().mainLine), text != nullptr ? text : "", 0, CBF_SOURCE_REMOTE, 1, 2,
                     (windowOptions & 0xFF) * 2, false);
}

int CBF_RunEditLine() {
    ExecState &s = S();
    const char *prompt = Prompt(s.mainLine);
    std::string text = s.editText;
    std::size_t promptLength = std::strlen(prompt);
    if (promptLength + text.size() >= CBF_LINE_SIZE) {
        CBF_WarnLineTooLong();
        return 0;
    }
    const char *tail = "";
    if (Typing() && s.messageMode == 0) {
        // The typing pass sees exactly the text left of the cursor.
        std::size_t cursor = s.editCursor < 0 ? 0 : static_cast<std::size_t>(s.editCursor);
        std::size_t textCursor = cursor > promptLength ? cursor - promptLength : 0;
        if (textCursor > text.size()) {
            tail = " ";
        } else {
            text.resize(textCursor);
        }
    }
    if (!BuildLine(prompt, text.c_str(), tail, CBF_LINE_SIZE)) {
        CBF_WarnLineTooLong();
        return 0;
    }
    if (s.messageMode == 0) {
        s.helpContext = nullptr;
        s.reportedId.clear();
    }
    s.source = CBF_SOURCE_MAINLINE;
    return CBF_RunLine(0);
}

int CBF_CheckCommandText(const char *text) {
    ExecState &s = S();
    const char *prompt = Prompt(s.current);
    if (text == nullptr || std::strlen(prompt) + std::strlen(text) + 1 >= CBF_LINE_SIZE - 1) {
        return 0;
    }
    SavedLineState saved(true);
    WIN_ClearProgress();
    CBF_OpenParseLevel();
    BuildLine(prompt, text, " ", CBF_LINE_SIZE);
    s.source = CBF_SOURCE_STRING;
    s.messageMode = 3;
    s.executeMode = 0;
    s.errorKind = CBF_ERRKIND_OTHER;
    CBF_RunLine(0);
    return s.errorFlag ? s.errorKind : 0;
}

bool CBF_FunctionCommandAvailable(std::int64_t *result, const char *text) {
    if (Typing() || text == nullptr) {
        return false;
    }
    while (IsBlank(*text)) {
        ++text;
    }
    std::string word(text);
    while (!word.empty() && IsBlank(word.back())) {
        word.pop_back();
    }
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
        word = word.substr(1, word.size() - 2);
    }
    std::size_t cut = word.find_first_of(" \t");
    if (cut != std::string::npos) {
        word.resize(cut);
    }
    if (word.empty()) {
        return false;
    }
    if (result != nullptr) {
        *result = CBF_CheckCommandText(word.c_str()) == 0 ? 1 : 0;
    }
    return true;
}

bool CBF_CallWithErrorTrap(void (*function)(void *), void *argument) {
    ExecState &s = S();
    struct Depth {
        Depth() { ++S().trapDepth; }
        ~Depth() { --S().trapDepth; }
    } depth;
    try {
        function(argument);
        return true;
    } catch (const HostErrorUnwind &e) {
        if (s.unwindIsStop) {
            s.unwindIsStop = false;
        } else if (!s.errorFlag) {
            // Raised outside the framework (an OrFail allocation, a file error, the window
            // system's raiser): the command failed all the same.
            s.errorFlag = true;
            s.lastError = e.Id();
            s.lastInserts = e.Inserts();
        }
        return false;
    }
}

// ---- parse stack ----

void CBF_PushTableEx(CBF_entry *table, const char *prompt, std::uint32_t flags) {
    ExecState &s = S();
    if (table == nullptr) {
        return;
    }
    if (s.top + 1 >= CBF_STACK_FRAMES) {
        CBF_Error("#cbf_stackov");
    }
    CbfParseFrame &top = Top();
    if (top.end == -1) {
        top.end = static_cast<std::int16_t>(Offset(s.scan));
    }
    CbfParseFrame &f = s.stack[++s.top];
    f.table = table;
    f.entry = nullptr;
    f.prompt = prompt;
    f.flags = flags;
    f.start = static_cast<std::int16_t>(Offset(s.scan));
    f.end = -1;
    if (Typing() && *s.scan == 0) {
        CBF_StopParse();
    }
}

void CBF_PushTable(CBF_entry *table) {
    CBF_PushTableEx(table, nullptr, 0);
}

bool CBF_PushTableQuiet(CBF_entry *table) {
    ExecState &s = S();
    if (s.top + 1 >= CBF_STACK_FRAMES) {
        return false;
    }
    CbfParseFrame &previous = Top();
    if (previous.end == -1) {
        previous.end = previous.start;
    }
    CbfParseFrame &f = s.stack[++s.top];
    f.table = table;
    f.entry = nullptr;
    f.prompt = nullptr;
    f.flags = 0;
    f.start = previous.end;
    f.end = -1;
    return true;
}

void CBF_OpenParseLevel() {
    ExecState &s = S();
    // The main line's softkeys are read from the frames of its last typing pass: a nested line
    // (a menu item, a dialog item, a script) opens above them instead of parsing over them.
    if (s.snapTop > s.top && s.snapTop + 2 < CBF_STACK_FRAMES) {
        s.top = s.snapTop;
    }
    if (s.top + 2 >= CBF_STACK_FRAMES) {
        WIN_ThrowError("#cbf_stackov");
    }
    CbfParseFrame &sep = s.stack[++s.top];
    sep.table = nullptr;
    sep.previousBase = &s.stack[s.base];
    sep.prompt = nullptr;
    sep.flags = 0;
    sep.start = -1;
    sep.end = -1;
    CbfParseFrame &b = s.stack[++s.top];
    b.table = nullptr;
    b.entry = nullptr;
    b.prompt = nullptr;
    b.flags = 0;
    b.start = -1;
    b.end = -1;
    s.base = s.top;
}

void CBF_ResetArgumentList() {
    ExecState &s = S();
    s.top = s.base;
    InitBaseFrame(s.stack[s.base]);
}

void CBF_ResetParseStack() {
    ExecState &s = S();
    s.base = 0;
    s.top = 0;
    InitBaseFrame(s.stack[0]);
    s.snapTop = -1;
    s.snapBase = -1;
}

void CBF_SetCurrentEntry(CBF_entry *entry) {
    ExecState &s = S();
    CbfParseFrame &top = Top();
    top.entry = entry;
    if (entry != nullptr) {
        std::uint32_t type = CBF_EntryType(entry);
        if ((type == CBF_TYPECOMMAND || type == CBF_TYPESUBCOMMAND || type == CBF_TYPEQUALIFIER ||
             type == CBF_TYPEPREFIX || type == CBF_TYPEPRECOMMAND) &&
            entry->helpandfilter != nullptr) {
            s.helpContext = entry->helpandfilter;
        }
        if ((type == CBF_TYPECOMMAND || type == CBF_TYPEPRECOMMAND) && s.commandStart < 0) {
            s.commandStart = Offset(s.wordStart != nullptr ? s.wordStart : s.scan);
            s.commandPrompt = Prompt(s.current);
        }
    }
    if (top.end == -1) {
        top.end = static_cast<std::int16_t>(Offset(s.scan));
    }
}

CBF_entry *CBF_GetCurrentEntry() {
    return Top().entry;
}

const char *CBF_MarkArgumentStart() {
    Top().start = static_cast<std::int16_t>(Offset(S().scan));
    return CBF_CheckInputLeft();
}

const char *CBF_CheckInputLeft() {
    if (Typing() && *S().scan == 0) {
        CBF_StopParse();
    }
    return S().scan;
}

char *CBF_GetLineBuffer() {
    return S().line;
}

void CBF_ResetPassState() {
    ExecState &s = S();
    s.scan = s.lineStart;
    s.wordStart = s.lineStart;
    s.errorPosition = -1;
    s.errorFlag = false;
    s.commandStart = -1;
    s.commandPrompt = nullptr;
    s.helpContext = nullptr;
    CBF_EmptyPassGarbage(s.source);
}

CbfParseFrame *CBF_GetTopFrame() {
    return &Top();
}
CbfParseFrame *CBF_GetBaseFrame() {
    return &S().stack[S().base];
}

void CBF_SnapshotParseStack() {
    ExecState &s = S();
    if (s.source != CBF_SOURCE_MAINLINE) {
        return;
    }
    s.snapTop = s.top;
    s.snapBase = s.base;
    s.snapshotTaken = true;
    CBF_SwitchMainLineGarbage();
}

CbfParseFrame *CBF_GetSnapshotTop() {
    return S().snapTop < 0 ? nullptr : &S().stack[S().snapTop];
}
CbfParseFrame *CBF_GetSnapshotBase() {
    return S().snapBase < 0 ? nullptr : &S().stack[S().snapBase];
}
CBF_entry *CBF_OkTable() {
    return okTable;
}

// ---- words and dispatch ----

void CBF_ScanWord(std::uint32_t flags) {
    ExecState &s = S();
    CBF_Match().lockedMatch = false;
    s.wordStart = s.scan;
    s.delimiter = CBF_DELIM_NONE;
    int n = 0;
    s.word[0] = 0;
    for (;;) {
        char c = *s.scan;
        if (c == 0) {
            if (Typing()) {
                s.word[n] = 0; // the typed word stays for the softkeys
                CBF_StopParse();
            }
            s.delimiter = CBF_DELIM_END;
            break;
        }
        if (IsBlank(c)) {
            s.delimiter = CBF_DELIM_END;
            ++s.scan;
            break;
        }
        if (c == '\n') {
            s.delimiter = CBF_DELIM_END;
            break;
        }
        if (c == ':') {
            s.delimiter = CBF_DELIM_QUALIFIER;
            ++s.scan;
            if (*s.scan == ':') {
                ++s.scan;
            }
            break;
        }
        if (c == '.' || (c == ',' && (flags & 0x40) != 0)) {
            s.delimiter = CBF_DELIM_DOT;
            ++s.scan;
            if (IsBlank(*s.scan)) {
                s.delimiter = CBF_DELIM_END;
                ++s.scan;
            } else if (*s.scan == 0 && !Typing()) {
                s.delimiter = CBF_DELIM_END;
            }
            break;
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        s.word[n++] = c;
        ++s.scan;
        if (n > CBF_MAX_COMMAND_WORD) {
            s.word[n] = 0;
            s.scan = s.wordStart;
            CBF_Error("##cbf_toolongspec");
        }
    }
    // Terminated once here rather than after every character: the ways out of the loop that
    // unwind terminate it themselves.
    s.word[n] = 0;
}

namespace {
CbfCommandGate g_commandGate = nullptr;
}

void CBF_SetCommandGate(CbfCommandGate gate) {
    g_commandGate = gate;
}

int CBF_ExecuteCommandWord(CBF_entry *table) {
    ExecState &s = S();
    CBF_PushTableEx(table, nullptr, 0);
    if (*s.scan == '&') {
        // A macro assignment "&name = value": blanks may stand before "=", a blank followed by
        // anything else ends the search.
        const char *p = s.scan + 1;
        while (*p != 0 && !IsBlank(*p) && *p != '=') {
            ++p;
        }
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '=') {
            CBF_AssignMacroLine(p);
            return 1;
        }
        if (Typing()) {
            return 1;
        }
    } else if (*s.scan == 0 || IsBlank(*s.scan)) {
        return 1;
    }
    // Comments are recognised before the word is read, so that a long comment is no long word.
    if (*s.scan == ';' || (s.scan[0] == '/' && s.scan[1] == '/')) {
        return 1;
    }
    CBF_ScanWord(0);
    if (s.delimiter == CBF_DELIM_QUALIFIER) {
        if (!CBF_PushTableQuiet(s.current != nullptr ? s.current->rootTable : nullptr)) {
            CBF_Error("#cbf_stackov");
        }
    } else if (s.word[0] == 0) {
        CBF_ErrorInvalidCommand();
    }
    int remembered = s.top;
    CBF_entry *match = CBF_LookupWord(Top().table);
    if (match == nullptr) {
        s.top = remembered;
        CBF_entry *root = s.current != nullptr ? s.current->rootTable : nullptr;
        if (root != nullptr) {
            if (!CBF_PushTableQuiet(root)) {
                CBF_Error("#cbf_stackov");
            }
            match = CBF_LookupWord(root);
        }
        if (match == nullptr) {
            s.top = remembered;
            s.scan = s.wordStart;
            CBF_ErrorInvalidCommand();
        }
    }
    CBF_entry *foundIn = Top().table;
    CBF_SetCurrentEntry(match);
    while (IsBlank(*s.scan)) {
        ++s.scan;
    }
    if (match->type == CBF_TYPEPREFIX) {
        CBF_PushTable(foundIn);
    }
    if (g_commandGate != nullptr && !Typing() && !g_commandGate(match, s.wordStart)) {
        s.scan += std::strlen(s.scan);
        return 1;
    }
    if (match->handler != nullptr) {
        match->handler(match->next);
    } else if (CBF_EntryType(match) == CBF_TYPEPRECOMMAND &&
               (match->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED)) == 0) {
        CBF_DefaultCommandContext()->RunEntry(match);
    }
    return 1;
}

namespace {
int (*g_macroAssign)(std::intptr_t) = nullptr;
}

void CBF_SetMacroAssignHandler(int (*handler)(std::intptr_t)) {
    g_macroAssign = handler;
}

void CBF_AssignMacroLine(const char *equalSign) {
    ExecState &s = S();
    const char *end = equalSign;
    while (end > s.scan && IsBlank(end[-1])) {
        --end;
    }
    if (end - s.scan >= 127) {
        CBF_Error("##kel_invmacro");
    }
    if (g_macroAssign) {
        g_macroAssign(0);
        return;
    }
    s.scan = equalSign + 1;
    while (IsBlank(*s.scan)) {
        ++s.scan;
    }
    if (Typing()) {
        while (*s.scan != 0) {
            ++s.scan;
        }
        CBF_StopParse();
    }
    // Without a script engine there is no macro store.
    CBF_ErrorNotImplemented();
}

// ---- end of a command ----

int CBF_EndOfArguments() {
    CBF_PushTable(okTable);
    return CBF_EndOfArgumentsPlain();
}

int CBF_EndOfArgumentsPlain() {
    ExecState &s = S();
    if (Typing()) {
        CBF_StopParse();
    }
    const char *p = s.scan;
    while (IsBlank(*p) || *p == '\r' || *p == '\n') {
        ++p;
    }
    if (*p != 0) {
        s.scan = p;
        CBF_Error("##cbf_nomorearg");
    }
    return s.executeMode;
}

void CBF_FinishCommand(int mode) {
    ExecState &s = S();
    if (!s.fileKind.empty()) {
        // The line as it ran, prompt included, so that running it again from the file history is
        // the same command.
        if (const auto record = HOST_ProgramServices().recordFile; record && s.executeMode != 0)
            record(s.fileKind.c_str(), s.lineStart != nullptr ? s.lineStart : s.line,
                   FILE_GetCurrentDirectory());
        s.fileKind.clear();
    }
    s.lastExecuteMode = s.executeMode;
    if (s.executeMode != 0)
        if (const auto commandEnd = HOST_DebuggerLink().commandEnd)
            commandEnd(0);
    if (s.executeMode != 0) {
        s.executeMode = 0;
        if (mode != 0) {
            if (s.messageMode == 0) {
                s.editText.clear();
                s.helpContext = nullptr;
                int promptLength = static_cast<int>(std::strlen(Prompt(s.mainLine)));
                CbfParseFrame *user = nullptr;
                for (int i = s.base; i <= s.top; ++i) {
                    if (s.stack[i].table != nullptr && s.stack[i].start >= promptLength) {
                        user = &s.stack[i];
                        break;
                    }
                }
                if (user != nullptr && mode != 2) {
                    s.top = static_cast<int>(user - s.stack);
                    user->end = -1;
                    user->entry = nullptr;
                    s.current = s.mainLine;
                } else {
                    RunPromptTypingPass();
                }
                s.editCursor = promptLength;
                CBF_SnapshotParseStack();
            }
        } else if (s.messageMode != 0) {
            if (HOST_ScriptRunning()) {
                // A failed line of a script: the script's error handling decides, then the step
                // that ran the line is abandoned.
                s.messageMode = 1;
                if (const auto handle = HOST_ScriptEngine().handleError)
                    handle();
                HOST_Unwind(s.lastError, s.lastInserts);
            }
        } else {
            int promptLength = static_cast<int>(std::strlen(Prompt(s.mainLine)));
            int lineLength = static_cast<int>(std::strlen(s.lineStart));
            if (s.errorPosition >= 0 && s.errorPosition <= lineLength) {
                s.editCursor = s.errorPosition < promptLength ? promptLength : s.errorPosition;
            }
            CBF_SnapshotParseStack();
        }
    }
    s.messageMode = 1;
}

// ---- errors and messages ----

void CBF_Error(const char *identifier, std::vector<std::string> inserts) {
    ExecState &s = S();
    if (identifier == nullptr) {
        CBF_StopParse();
    }
    s.lastError = identifier;
    s.lastInserts = inserts;
    s.errorFlag = true;
    s.errorPosition = Offset(s.scan);
    if ((s.messageMode & CBF_MSG_QUIET) == 0) {
        // The user's own line repeating the error now shown does not beep again.
        bool same = s.messageMode == 0 && s.reportedId == identifier && s.reportedLine == s.lineStart;
        if (!same) {
            WIN_Beep();
        }
        CBF_ReportMessage(identifier, 0);
        s.reportedId = identifier;
        s.reportedLine = s.lineStart;
    }
    Unwind(false, s.lastError, s.lastInserts);
}

void CBF_ErrorAtArgument(const char *identifier, std::vector<std::string> inserts) {
    ExecState &s = S();
    if (Top().start >= 0) {
        s.scan = s.lineStart + Top().start;
    }
    CBF_Error(identifier, std::move(inserts));
}

void CBF_StopParse() {
    Unwind(true, std::string(), {});
}

void CBF_Warning(const char *identifier) {
    ExecState &s = S();
    s.lastError = identifier != nullptr ? identifier : "";
    if ((s.messageMode & CBF_MSG_QUIET) == 0 && identifier != nullptr) {
        CBF_ReportMessage(identifier, 2);
    }
}

void CBF_WarningAtArgument(const char *identifier) {
    ExecState &s = S();
    const char *saved = s.scan;
    if (Top().start >= 0 && s.lineStart != nullptr) {
        s.scan = s.lineStart + Top().start;
    }
    s.errorPosition = s.lineStart != nullptr ? Offset(s.scan) : -1;
    CBF_Warning(identifier);
    s.scan = saved;
}

void CBF_WarnLineTooLong() {
    CBF_Warning("#cbf_linetoolong");
}

void CBF_ReportMessage(const char *identifier, int level) {
    if (identifier == nullptr) {
        return;
    }
    if (S().source == CBF_SOURCE_EDITOR) {
        EDIT_ShowLineMessage(level);
        return;
    }
    // The host's display functions show the message line and write AREA 0, which serves the
    // remote lines and the non-interactive message modes as well.
    if (level == 0 && Typing() && S().messageMode == 0 && S().source == CBF_SOURCE_MAINLINE) {
        HOST_ShowTypingError(identifier);
    } else if (level == 0) {
        HOST_ShowErrorMessage(identifier);
    } else {
        HOST_ShowWarningMessage(identifier);
    }
}

void CBF_ErrorInvalidCommand() {
    CBF_Error(CBF_Match().lockedMatch ? "##cbf_lockcomm" : "##cbf_invcomm");
}
void CBF_ErrorUnknownCommand() {
    CBF_Error("##cbf_invcomm");
}
void CBF_ErrorLockedCommand() {
    CBF_Error("##cbf_lockcomm");
}
void CBF_ErrorLockedCommandAtArgument() {
    CBF_ErrorAtArgument("##cbf_lockcomm");
}
void CBF_CheckLockedKeyword() {
    if (CBF_Match().lockedMatch) {
        CBF_Error("##cbf_lockkeyw");
    }
}
void CBF_ErrorInvalidKeyword() {
    CBF_Error("##cbf_invkeyw");
}
void CBF_ErrorNeedKeyword() {
    CBF_Error("##cbf_needkeyword");
}
void CBF_ErrorInvalidValue() {
    CBF_Error("##cbf_invval");
}
void CBF_ErrorInvalidValueAtArgument() {
    CBF_ErrorAtArgument("##cbf_invval");
}
void CBF_ErrorSyntax() {
    CBF_Error("##cbf_serror");
}
void CBF_ErrorSyntaxAtArgument() {
    CBF_ErrorAtArgument("##cbf_serror");
}
void CBF_ErrorValueTooLarge() {
    CBF_Error("##cbf_valtoolarge");
}
void CBF_ErrorValueTooLargeAtArgument() {
    CBF_ErrorAtArgument("##cbf_valtoolarge");
}
void CBF_ErrorValueTooSmall() {
    CBF_Error("##cbf_valtoosmall");
}
void CBF_ErrorValueTooSmallAtArgument() {
    CBF_ErrorAtArgument("##cbf_valtoosmall");
}
void CBF_ErrorTooLongSpec() {
    CBF_Error("##cbf_toolongspec");
}
void CBF_ErrorTooManyItems() {
    CBF_Error("##cbf_tmitems");
}
void CBF_ErrorEmptyString() {
    CBF_Error("##cbf_emptystring");
}
void CBF_ErrorNotImplemented() {
    CBF_Error("##notimp");
}
void CBF_ErrorPar275() {
    CBF_Error("#.PAR_275");
}

// ---- small operations ----

void CBF_RejectTopName(const char *text) {
    if (text == nullptr) {
        return;
    }
    bool top = (text[0] == 'T' || text[0] == 't') && (text[1] == 'O' || text[1] == 'o') &&
               (text[2] == 'P' || text[2] == 'p') && text[3] == 0;
    if (top || MatchSoftkeySpelling(text, "WinTOP")) {
        CBF_ErrorAtArgument("##CBF_INVVAL");
    }
}

int CBF_CallIndirect(std::intptr_t record) {
    using Function = int (*)(void *);
    if (record == 0) {
        return 0;
    }
    Function function = *reinterpret_cast<Function *>(record);
    if (function == nullptr) {
        return 0;
    }
    return function(reinterpret_cast<void *>(record));
}

// ---- line state ----

const char *CBF_GetLineStart() {
    return S().lineStart;
}
const char *CBF_GetScanPosition() {
    return S().scan;
}
void CBF_SetScanPosition(const char *position) {
    S().scan = position;
}
int CBF_GetScanOffset() {
    return Offset(S().scan);
}
const char *CBF_GetWordStart() {
    return S().wordStart;
}
void CBF_SetWordStart(const char *position) {
    S().wordStart = position;
}
char *CBF_GetWordBuffer() {
    return S().word;
}
int CBF_GetDelimiter() {
    return S().delimiter;
}
void CBF_SetDelimiter(int kind) {
    S().delimiter = kind;
}
int CBF_GetExecuteMode() {
    return S().executeMode;
}
int CBF_GetMessageMode() {
    return S().messageMode;
}
void CBF_SetMessageMode(int mode) {
    S().messageMode = mode;
}
int CBF_GetLineSource() {
    return S().source;
}
void CBF_SetLineSource(int source) {
    S().source = source;
}
bool CBF_GetErrorFlag() {
    return S().errorFlag;
}
void CBF_ForgetLastError() {
    ExecState &s = S();
    s.lastError.clear();
    s.lastInserts.clear();
    s.errorPosition = -1;
    s.errorKind = CBF_ERRKIND_NONE;
}

const char *CBF_GetLastError() {
    return S().lastError.c_str();
}
const std::vector<std::string> &CBF_GetLastErrorInserts() {
    return S().lastInserts;
}
int CBF_GetErrorPosition() {
    return S().errorPosition;
}
int CBF_GetErrorKind() {
    return S().errorKind;
}
void CBF_SetErrorKind(int kind) {
    S().errorKind = kind;
}
const char *CBF_GetHelpContext() {
    return S().helpContext;
}
void CBF_SetHelpContext(const char *anchor) {
    S().helpContext = anchor;
}
int CBF_GetCommandStart() {
    return S().commandStart;
}
void CBF_SetRepeatCount(int count) {
    S().repeatCount = count;
}
int CBF_GetRepeatCount() {
    return S().repeatCount;
}
int CBF_GetWindowOptions() {
    return S().windowOptions;
}

void CBF_SetRadixSetting(std::uint32_t word) {
    S().radixMode = static_cast<int>(word & 0xFF);
    S().narrow = (word & 0x100) == 0;
}
int CBF_GetRadixMode() {
    return S().radixMode;
}
bool CBF_GetNarrowSetting() {
    return S().narrow;
}

void CBF_DeclareFileKind(const char *kind) {
    ExecState &s = S();
    if (s.executeMode != 0 && kind != nullptr)
        s.fileKind = kind;
}

const char *CBF_CurrentCommandLine() {
    ExecState &s = S();
    if (s.executeMode == 0 || s.lineStart != s.line) {
        return "";
    }
    // The text as it was given, without the prompt the framework put in front of it.
    return std::strlen(s.line) >= s.prefixLength ? s.line + s.prefixLength : s.line;
}

std::string &CBF_EditText() {
    return S().editText;
}
int &CBF_EditCursor() {
    return S().editCursor;
}

// ---- devices ----

DeviceDescriptor *CBF_SelectCommandLine(DeviceDescriptor *device) {
    DeviceDescriptor *previous = S().current;
    S().current = device;
    return previous;
}

DeviceDescriptor *CBF_GetCurrentDevice() {
    return S().current;
}
DeviceDescriptor *CBF_GetMainLineDevice() {
    return S().mainLine;
}
void CBF_SetMainLineDevice(DeviceDescriptor *device) {
    S().mainLine = device;
}

int CBF_SelectDeviceCommand(std::intptr_t value) {
    ExecState &s = S();
    auto *device = reinterpret_cast<DeviceDescriptor *>(value);
    if (!Typing() && *s.scan == 0) {
        // The qualifier alone switches the main line to the device.
        s.mainLine = device;
        s.current = device;
        CBF_FinishCommand(2);
        return 1;
    }
    s.current = device;
    return CBF_ExecuteCommandWord(device->rootTable);
}

namespace {
void ResetState(ExecState &s) {
    s.line[0] = 0;
    s.lineStart = s.line;
    s.scan = s.line;
    s.wordStart = s.line;
    s.word[0] = 0;
    s.delimiter = CBF_DELIM_NONE;
    s.executeMode = 0;
    s.lastExecuteMode = 0;
    s.messageMode = 1;
    s.errorFlag = false;
    s.lastError.clear();
    s.lastInserts.clear();
    s.errorPosition = -1;
    s.errorKind = CBF_ERRKIND_NONE;
    s.commandStart = -1;
    s.commandPrompt = nullptr;
    s.helpContext = nullptr;
    s.repeatCount = 0;
    s.stopRequested = false;
    s.trapDepth = 0;
    s.source = CBF_SOURCE_MAINLINE;
    s.windowOptions = 0;
    s.unwindIsStop = false;
    s.current = CBF_HostDevice();
    s.mainLine = CBF_HostDevice();
    s.editText.clear();
    s.editCursor = 0;
    s.reportedId.clear();
    s.reportedLine.clear();
    s.prefixLength = 0;
    s.radixMode = 16;
    s.narrow = true;
    s.base = 0;
    s.top = 0;
    InitBaseFrame(s.stack[0]);
    s.snapTop = -1;
    s.snapBase = -1;
    CBF_RootCommandTable();
}
} // namespace

void CBF_Reset() {
    ResetState(S());
    CBF_ResetTables();
}

QVX_REGISTER_RESET(CBF_Reset, QVX_RESET_COMMANDS)
