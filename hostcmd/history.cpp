#include "hostcmd/history.h"
#include "hostcmd/nocase.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/arghistory.h"
#include "hostcmd/histwin.h"
#include "hostcmd/store.h"
#include "script/functions/conventions.h"
#include "win/message.h"

namespace {

// The command history lives in one buffer as a ring of variable-length records: a 12-byte head
// (offset of the next newer record, of the next older one, text length) and the NUL-terminated
// text, each record rounded up to 8 bytes. The size setting fixes the buffer, so the number of
// lines it holds depends on their lengths.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kHead = 12;
constexpr std::size_t kBytesPerLine = 272;
constexpr std::size_t kBytesExtra = 4232;
constexpr std::size_t kFileDirectoryMax = 1043;
constexpr std::size_t kFileKindMax = 31;

struct FileEntry {
    std::string command; // empty: a free slot
    std::string directory;
    std::string kind;
    bool operator==(const FileEntry &) const = default;
};

struct HistoryState {
    std::vector<unsigned char> buffer; // empty: no command history
    int size = 0;
    std::uint32_t newest = kNone;
    std::uint32_t oldest = kNone;
    int count = 0; // non-empty records
    std::uint32_t cursor = kNone;
    std::string recallText;
    int match = -1;
    std::vector<FileEntry> files; // a ring; fileNext names the oldest slot, written next
    int fileNext = 0;
    bool changed = false;
    int executeDepth = 0;
};
HistoryState g;

std::uint32_t Word(std::uint32_t record, std::uint32_t field) {
    std::uint32_t value;
    std::memcpy(&value, g.buffer.data() + record + field, sizeof value);
    return value;
}
void SetWord(std::uint32_t record, std::uint32_t field, std::uint32_t value) {
    std::memcpy(g.buffer.data() + record + field, &value, sizeof value);
}
std::uint32_t Newer(std::uint32_t r) {
    return Word(r, 0);
}
std::uint32_t Older(std::uint32_t r) {
    return Word(r, 4);
}
std::uint32_t Length(std::uint32_t r) {
    return Word(r, 8);
}
const char *Text(std::uint32_t r) {
    // The placeholder in the last 12 bytes has no room for its NUL.
    return Length(r) == 0 ? "" : reinterpret_cast<const char *>(g.buffer.data() + r + kHead);
}
std::uint32_t RecordSize(std::uint32_t length) {
    return (length + 20) & ~7u;
}
std::uint32_t Span(std::uint32_t r) {
    return std::min<std::uint32_t>(RecordSize(Length(r)), static_cast<std::uint32_t>(g.buffer.size()) - r);
}
void WriteHead(std::uint32_t r, std::uint32_t newer, std::uint32_t older, std::uint32_t length) {
    SetWord(r, 0, newer);
    SetWord(r, 4, older);
    SetWord(r, 8, length);
}

void DropOldest() {
    const std::uint32_t r = g.oldest;
    if (Length(r) != 0)
        --g.count;
    g.oldest = Newer(r);
    SetWord(g.oldest, 4, kNone);
}

// Where the recall text occurs in the text (letters without regard to case), -1 when it does not.
int FindNoCase(const char *text, const std::string &part) {
    const std::size_t n = std::strlen(text);
    if (part.size() > n)
        return -1;
    for (std::size_t i = 0; i + part.size() <= n; ++i)
        if (std::equal(part.begin(), part.end(), text + i, COM_EqualNoCase))
            return static_cast<int>(i);
    return -1;
}

bool Matches(std::uint32_t r) {
    if (Length(r) == 0)
        return false;
    if (g.recallText.empty()) {
        g.match = -1;
        return true;
    }
    const int at = FindNoCase(Text(r), g.recallText);
    if (at < 0)
        return false;
    g.match = at;
    return true;
}

int FileCount() {
    return static_cast<int>(g.files.size());
}

// Slot of the entry of that age (0 = newest).
FileEntry &FileAt(int age) {
    const int f = FileCount();
    return g.files[static_cast<std::size_t>(((g.fileNext - age - 1) % f + f) % f)];
}

std::string Clip(const char *text, std::size_t max) {
    return text ? std::string(text, strnlen(text, max)) : std::string();
}

} // namespace

// ---- Command history ----

void COM_HistoryInit(int size) {
    g.buffer.clear();
    g.buffer.shrink_to_fit();
    g.size = size;
    try {
        g.buffer.assign(static_cast<std::size_t>(size) * kBytesPerLine + kBytesExtra, 0);
    } catch (const std::bad_alloc &) {
        g.newest = g.oldest = g.cursor = kNone;
        g.count = 0;
        CBF_Error("FATAL ERROR: out of memory");
    }
    WriteHead(0, kNone, kNone, 0);
    g.newest = g.oldest = 0;
    g.count = 0;
    COM_HistoryRecallReset();
    if (g.files.empty())
        g.files.resize(HIST_SIZE_DEFAULT);
    std::fill(g.files.begin(), g.files.end(), FileEntry{});
    g.fileNext = 0;
    HIST_ResetArgumentLists();
    g.changed = true;
    HIST_RedrawWindow();
}

void COM_HistoryAddCommand(const char *text) {
    COM_HistoryRecallReset();
    if (g.buffer.empty() || !text)
        return;
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
    if (Length(g.newest) == length && std::strcmp(Text(g.newest), text) == 0)
        return;
    const std::uint32_t bufferSize = static_cast<std::uint32_t>(g.buffer.size());
    const std::uint32_t r = RecordSize(length);
    if (length > bufferSize || r > bufferSize - 16)
        return;
    const std::uint32_t newestEnd = g.newest + Span(g.newest);
    std::uint32_t at = newestEnd;
    if (newestEnd + r <= bufferSize) {
        // The records behind the newest are the oldest ones, in age order.
        while (g.oldest != g.newest && g.oldest >= at && g.oldest < at + r)
            DropOldest();
    } else {
        at = 0;
        while (g.oldest != g.newest && g.oldest > g.newest)
            DropOldest();
        if (g.newest < r) {
            // The new record would cover the newest one: start over behind a placeholder that
            // fills the last 12 bytes.
            const std::uint32_t placeholder = bufferSize - kHead;
            WriteHead(placeholder, kNone, kNone, 0);
            g.newest = g.oldest = placeholder;
            g.count = 0;
        } else {
            while (g.oldest != g.newest && g.oldest < r)
                DropOldest();
        }
    }
    WriteHead(at, kNone, g.newest, length);
    std::memcpy(g.buffer.data() + at + kHead, text, length + 1);
    SetWord(g.newest, 0, at);
    g.newest = at;
    ++g.count;
    HIST_RedrawWindow();
}

void HIST_RecordTypedLine(const char *prompt, const char *command, const char *) {
    std::string text = command ? command : "";
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.find_first_not_of(" \t") == std::string::npos)
        return; // an empty line is nothing to recall
    COM_HistoryAddCommand((std::string(prompt ? prompt : "") + text).c_str());
}

int COM_HistoryCount() {
    return g.buffer.empty() ? 0 : g.count;
}

const char *COM_HistoryEntry(int n) {
    if (g.buffer.empty() || n < 0)
        return nullptr;
    for (std::uint32_t r = g.oldest; r != kNone; r = Newer(r)) {
        if (Length(r) == 0)
            continue;
        if (n-- == 0)
            return Text(r);
    }
    return nullptr;
}

int COM_HistorySize() {
    return g.size;
}

const char *COM_HistoryRecallOlder(const char *currentLine) {
    if (g.buffer.empty())
        return nullptr;
    const bool first = g.cursor == kNone;
    std::uint32_t from;
    if (first) {
        g.recallText = Clip(currentLine, HIST_COMMAND_TEXT_MAX);
        // The command line may end in the blank it adds behind a completed word.
        while (!g.recallText.empty() && (g.recallText.back() == ' ' || g.recallText.back() == '\t'))
            g.recallText.pop_back();
        from = g.newest;
    } else {
        from = Older(g.cursor);
    }
    for (std::uint32_t r = from; r != kNone; r = Older(r)) {
        if (Matches(r)) {
            g.cursor = r;
            HIST_RedrawWindow();
            return Text(r);
        }
    }
    return first ? nullptr : "";
}

const char *COM_HistoryRecallNewer() {
    if (g.buffer.empty() || g.cursor == kNone)
        return nullptr;
    for (std::uint32_t r = Newer(g.cursor); r != kNone; r = Newer(r)) {
        if (Matches(r)) {
            g.cursor = r;
            HIST_RedrawWindow();
            return Text(r);
        }
    }
    COM_HistoryRecallReset();
    return "";
}

void COM_HistoryRecallReset() {
    if (g.cursor != kNone)
        HIST_RedrawWindow();
    g.cursor = kNone;
    g.recallText.clear();
    g.match = -1;
}

const char *COM_HistoryRecalledEntry() {
    return g.buffer.empty() || g.cursor == kNone ? nullptr : Text(g.cursor);
}

int COM_HistoryRecallMatch() {
    return g.cursor == kNone ? -1 : g.match;
}

int COM_HistoryRecallTextLength() {
    return static_cast<int>(g.recallText.size());
}

// ---- File history ----

void COM_FileHistoryAdd(const char *kind, const char *command, const char *directory) {
    if (!command || std::strlen(command) > HIST_COMMAND_TEXT_MAX || g.files.empty())
        return;
    FileEntry entry{command, Clip(directory, kFileDirectoryMax), Clip(kind, kFileKindMax)};
    for (int age = 0; age < FileCount() - 1; ++age) {
        if (!(FileAt(age) == entry))
            continue;
        for (int a = age; a < FileCount() - 1; ++a)
            FileAt(a) = std::move(FileAt(a + 1));
        break;
    }
    g.files[static_cast<std::size_t>(g.fileNext)] = std::move(entry);
    g.fileNext = (g.fileNext + 1) % FileCount();
    g.changed = true;
}

void COM_FileHistoryExecute(int n) {
    if (n < 0 || n >= FileCount() || FileAt(n).command.empty())
        return;
    // A copy: running the line may change the history.
    const FileEntry entry = FileAt(n);
    const char *current = FILE_GetCurrentDirectory();
    if (!entry.directory.empty() && entry.directory != (current ? current : "")) {
        FILE_ChangeDirectory(entry.directory.c_str(), FILE_MASK_NONE);
        g.changed = true;
    }
    CBF_ExecuteTypedLine(entry.command.c_str());
}

std::size_t COM_FileHistoryMenuList(char *buffer, std::size_t size) {
    static const char *const kChangesDirectory[] = {"B::CD.DO ", "B::CHDIR.DO ", "::CD.DO ", "::CHDIR.DO "};
    const char *current = FILE_GetCurrentDirectory();
    const std::string here = current ? current : "";
    std::size_t written = 0;
    const auto put = [&](const std::string &text) {
        if (written + text.size() + 1 > size)
            return false;
        std::memcpy(buffer + written, text.c_str(), text.size() + 1);
        written += text.size() + 1;
        return true;
    };
    for (int age = 0; age < FileCount(); ++age) {
        const FileEntry &e = FileAt(age);
        if (e.command.empty())
            continue;
        std::string text = "[" + e.kind + "]" + e.command;
        const bool changesDirectory =
            std::any_of(std::begin(kChangesDirectory), std::end(kChangesDirectory),
                        [&](const char *prefix) { return COM_StartsWithNoCase(e.command, prefix); });
        if (!changesDirectory && e.directory != here)
            text += " (" + e.directory + ")";
        if (!put(text))
            return 0;
    }
    return put("") ? written : 0;
}

int COM_FileHistorySize() {
    return FileCount();
}

void COM_FileHistoryResize(int size) {
    if (size <= 0)
        return;
    const int kept = std::min(FileCount(), size);
    std::vector<FileEntry> files(static_cast<std::size_t>(size));
    for (int age = 0; age < kept; ++age)
        files[static_cast<std::size_t>(kept - 1 - age)] = std::move(FileAt(age));
    g.files = std::move(files);
    g.fileNext = kept % size;
    g.changed = true;
}

std::size_t HIST_RecordSize() {
    std::size_t size = 1;
    for (const FileEntry &e : g.files)
        if (!e.command.empty())
            size += e.kind.size() + e.command.size() + e.directory.size() + 6;
    return size;
}

unsigned char *HIST_WriteHistoryRecord(unsigned char *out, std::size_t size) {
    const std::size_t n = COM_FileHistoryMenuList(reinterpret_cast<char *>(out), size);
    return n == 0 ? nullptr : out + n;
}

bool HIST_TakeChanged() {
    const bool was = g.changed;
    g.changed = false;
    return was;
}

void HIST_MarkChanged() {
    g.changed = true;
}

// ---- Stored settings ----

namespace {

struct ListKeyword {
    int list;
    const char *keyword;
};
// The order of the stored lists; the range lists are not stored.
constexpr ListKeyword kStoredLists[] = {
    {HIST_LIST_HLL, "HLL"},
    {HIST_LIST_ADDRESS, "ADDRESS"},
    {HIST_LIST_RANGE, "RANGE"},
    {HIST_LIST_TRACEFIND, "TraceFIND"},
    {HIST_LIST_WELCOMESCRIPTS, "WelcomeScripts"},
};
// The build from which stored scripts carry the PDEBUG list; SOFTWARE.BUILD() reports it, so that
// this program runs the block it writes.
constexpr int kPdebugBuild = 142827;

// HISTory.Set reads its texts as string expressions: a line end in a text is stored as a joined
// character, never as a line end of the script.
void StoreTexts(const char *command, std::initializer_list<const char *> texts) {
    std::string line = command;
    std::string quoted;
    for (const char *text : texts) {
        COM_StoreQuote(quoted, text, true);
        line += " " + quoted;
    }
    COM_StoreLine(line.c_str());
}

void StoreList(int list, const char *keyword) {
    const std::string command = std::string("HISTory.Set ") + keyword;
    for (int age = HIST_ARGUMENT_ENTRIES - 1; age >= 0; --age)
        if (const char *text = HIST_ArgumentEntry(list, age); *text)
            StoreTexts(command.c_str(), {text});
}

bool ListHasEntries(int list) {
    for (int age = 0; age < HIST_ARGUMENT_ENTRIES; ++age)
        if (*HIST_ArgumentEntry(list, age))
            return true;
    return false;
}

} // namespace

void HIST_StoreSection() {
    COM_StoreDecimal("HISTory.SIZE", g.size);
    for (std::uint32_t r = g.buffer.empty() ? kNone : g.oldest; r != kNone; r = Newer(r))
        if (Length(r) != 0)
            StoreTexts("HISTory.Set CMD", {Text(r)});
    if (!g.files.empty()) {
        if (FileCount() != HIST_SIZE_DEFAULT)
            COM_StoreDecimal("HISTory.SIZE.FILE", FileCount());
        for (int age = FileCount() - 1; age >= 0; --age) {
            const FileEntry &e = FileAt(age);
            if (!e.command.empty())
                StoreTexts("HISTory.Set FILE", {e.kind.c_str(), e.command.c_str(), e.directory.c_str()});
        }
    }
    for (const ListKeyword &l : kStoredLists)
        StoreList(l.list, l.keyword);
    if (ListHasEntries(HIST_LIST_PDEBUG)) {
        // Program builds older than the one that knows the list skip the block.
        COM_StorePrintf("IF (SOFTWARE.BUILD()>=%u.)", static_cast<unsigned>(kPdebugBuild));
        COM_StoreLine("(");
        StoreList(HIST_LIST_PDEBUG, "PDEBUG");
        COM_StoreLine(")");
    }
    COM_StoreEmptyLine();
}

// ---- Commands ----

namespace {

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

// An optional size argument; false when none was given (or only the syntax is checked).
bool ScanSize(int low, int high, int *out) {
    CBF_MarkArgumentStart();
    const std::uint32_t type = CBF_ScanValue("<size>");
    if (type == PAR_TYPE_EMPTY || !Executing())
        return false;
    const NumBigInt &v = PAR_Result().value.i;
    if (NUM_BigIsNegative(&v))
        CBF_ErrorValueTooSmallAtArgument();
    if (!NUM_BigFitsSigned64(&v))
        CBF_ErrorValueTooLargeAtArgument();
    const auto value = static_cast<std::int64_t>(NUM_BigWord(&v, 0));
    if (value < low)
        CBF_ErrorValueTooSmallAtArgument();
    if (value > high)
        CBF_ErrorValueTooLargeAtArgument();
    *out = static_cast<int>(value);
    return true;
}

int CmdType(std::intptr_t) {
    if (CBF_EndOfArguments())
        HIST_OpenWindow();
    return 1;
}

int CmdSize(std::intptr_t) {
    WIN_StatusMessagef("Size of command history: %i.", g.size);
    int size = g.size;
    ScanSize(1, HIST_SIZE_MAX, &size);
    if (!CBF_EndOfArguments())
        return 1;
    COM_HistoryInit(size);
    WIN_StatusMessagef("Size of command history: %i.", g.size);
    return 1;
}

int CmdSizeFile(std::intptr_t) {
    WIN_StatusMessagef("Size of file history: %i.", FileCount());
    int size = FileCount();
    const bool given = ScanSize(1, HIST_FILE_SIZE_MAX, &size);
    if (!CBF_EndOfArguments())
        return 1;
    if (given)
        COM_FileHistoryResize(size);
    WIN_StatusMessagef("Size of file history: %i.", FileCount());
    return 1;
}

int CmdSave(std::intptr_t) {
    constexpr std::uint32_t kLogFileType = 2; // ".log"
    char path[FILE_PATH_BUFFER];
    CBF_ScanFileName(path, kLogFileType | CBF_FILE_NO_WILDCARDS);
    if (!CBF_EndOfArguments())
        return 1;
    FileObject *f = FILE_Open(path, FILE_OPEN_WRITE | FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE | FILE_OPEN_TEXT |
                                        FILE_MASK_ALL);
    bool failed = false;
    for (int n = 0; const char *entry = COM_HistoryEntry(n); ++n) {
        // A line ending in a backslash would join the next one when read back.
        std::string line = std::string(" ") + entry;
        if (line.back() == '\\')
            line.push_back(' ');
        f->flags &= ~FILE_OPEN_MASK;
        if (FILE_WriteText(f, line.c_str(), line.size(), true) < 0) {
            failed = true;
            break;
        }
    }
    f->flags &= ~FILE_OPEN_MASK;
    const bool closeFailed = FILE_Close(f) != 0;
    if (failed || closeFailed)
        WIN_ThrowError(FILE_GetLastError().identifier);
    return 1;
}

int CmdExecute(std::intptr_t) {
    if (!CBF_EndOfArguments() || CBF_GetLineSource() == CBF_SOURCE_MAINLINE || COM_HistoryCount() == 0)
        return 1;
    // A line that runs HISTory.eXecute itself would never end.
    if (g.executeDepth > 0)
        return 1;
    const std::string line = Text(g.newest);
    ++g.executeDepth;
    try {
        CBF_ExecuteCommandLine(line.c_str());
    } catch (...) {
        --g.executeDepth;
        throw;
    }
    --g.executeDepth;
    return 1;
}

constexpr std::intptr_t kSetCommand = -1;
constexpr std::intptr_t kSetFile = -2;

CBF_entry setKeywords[] = {
    {CBF_TYPEKEYWORD, "CMD", "CMD", "CMD", kSetCommand, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "FILE", "FILE", "FILE", kSetFile, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "HLL", "HLL", "HLL", HIST_LIST_HLL, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "ADDRESS", "ADDRESS", "ADDRESS", HIST_LIST_ADDRESS, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "RANGE", "RANGE", "RANGE", HIST_LIST_RANGE, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "TFIND", "TRACEFIND", "TraceFIND", HIST_LIST_TRACEFIND, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "WS", "WELCOMESCRIPTS", "WelcomeScripts", HIST_LIST_WELCOMESCRIPTS, nullptr, nullptr,
     nullptr},
    {CBF_TYPEKEYWORD, "RL", "RANGELIST", "RangeList", HIST_LIST_RANGELIST, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "PDEBUG", "PDEBUG", "PDEBUG", HIST_LIST_PDEBUG, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

std::string ScanText() {
    CBF_ScanExpressionArgument(PAR_TYPE_STRING);
    return Executing() ? std::string(PAR_Result().value.s) : std::string();
}

int CmdSet(std::intptr_t) {
    if (!CBF_ScanKeyword(setKeywords)) {
        if (CBF_GetWordBuffer()[0] != 0)
            CBF_ErrorInvalidKeyword();
        CBF_EndOfArguments();
        return 1;
    }
    const std::intptr_t which = CBF_Match().entry->next;
    if (which == kSetFile) {
        const std::string kind = ScanText();
        const std::string command = ScanText();
        const std::string directory = ScanText();
        if (CBF_EndOfArguments())
            COM_FileHistoryAdd(kind.c_str(), command.c_str(), directory.c_str());
        return 1;
    }
    const std::string text = ScanText();
    if (!CBF_EndOfArguments())
        return 1;
    if (which == kSetCommand)
        COM_HistoryAddCommand(text.c_str());
    else
        HistoryList(static_cast<int>(which), text.c_str(), -1);
    return 1;
}

CBF_entry sizeTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, nullptr, nullptr, "", 0, CmdSize, nullptr, "@(=)history.size"},
    {CBF_TYPECOMMAND, "CMD", "CMD", "cmd", 0, CmdSize, nullptr, "@(=)history.size"},
    {CBF_TYPECOMMAND, "FILE", "FILE", "FILE", 0, CmdSizeFile, nullptr, "@(=)history.size.file"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, nullptr, nullptr, "", 0, CmdType, nullptr, "@(=)history.type"},
    {CBF_TYPECOMMAND, "TYPE", "TYPE", "type", 0, CmdType, nullptr, "@(=)history.type"},
    {CBF_TYPEPRECOMMAND, "SIZE", "SIZE", "SIZE", CBF_TableRef(sizeTable), nullptr, nullptr,
     "@(=)history.size"},
    {CBF_TYPECOMMAND, "SAVE", "SAVE", "SAVE", 0, CmdSave, nullptr, "@(=)history.save"},
    {CBF_TYPECOMMAND, "X", "EXECUTE", "eXecute", 0, CmdExecute, nullptr, "@(=)history.execute"},
    {CBF_TYPECOMMAND, "S", "SET", "Set", 0, CmdSet, nullptr, "@(=)history.set"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "HIST", "HISTORY", "HISTory", CBF_TableRef(groupTable), nullptr, nullptr,
     "@(=)history"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *HIST_CommandTable() {
    return commandTable;
}

namespace {

void FnSoftwareBuild(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, kPdebugBuild);
}

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("SOFTWARE.BUILD", FCT_Conventional<FnSoftwareBuild>, KEL_KIND_INTEGER),
    KelFunctionRecord{},
};

} // namespace

KelFunctionRecord *HIST_FunctionTable() {
    return g_functions;
}

void HIST_Init() {
    g = HistoryState{};
    COM_HistoryInit(HIST_SIZE_DEFAULT);
    g.changed = false;
}

void HIST_Reset() {
    HIST_Init();
}

QVX_REGISTER_RESET(HIST_Reset, QVX_RESET_SERVICES)
