#include "script/commands/channels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/display.h"
#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "host/messages.h"
#include "host/os/child.h"
#include "host/zrtl/resetreg.h"
#include "script/commands/macros.h"
#include "script/commands/print.h"
#include "script/commands/wait.h"
#include "script/functions/conventions.h"
#include "script/stack.h"
#include "win/message.h"

namespace {

constexpr std::uint32_t kModeText = 0x80000000u;
constexpr std::uint32_t kModeRead = 0x01000000u;
constexpr std::uint32_t kModeWrite = 0x02000000u;
constexpr std::uint32_t kModeCreate = 0x16000000u;
constexpr std::uint32_t kModeAppend = 0x06000000u;
constexpr std::uint32_t kModeTruncate = 0x10000000u;
constexpr std::uint32_t kModeAppendCommand = 0x87600000u;
constexpr std::uint32_t kModeTempFile = 0x87200000u;
constexpr int kLineSize = 4095;
constexpr const char *kTempPrefix = "qvx";

struct ChannelState {
    KelChannel channels[KEL_CHANNEL_COUNT];
    bool lastReadEof = false;
    std::uint32_t openMode = 0; // options of the OPEN being read
    std::uint32_t writeMode[KEL_CHANNEL_COUNT] = {};
    std::uint64_t lastTempNumber = 0;
    unsigned tempOptions = 0;
};
ChannelState g_ch;

int SetOpenOption(std::intptr_t value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (bits == 0)
        g_ch.openMode &= ~kModeText; // /Binary
    else
        g_ch.openMode |= bits;
    return 1;
}

int SetTempOption(std::intptr_t value) {
    g_ch.tempOptions |= static_cast<unsigned>(value);
    return 1;
}

CBF_entry openOptions[] = {
    {CBF_TYPECOMMAND, "R", "READ", "Read", kModeRead, SetOpenOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "W", "WRITE", "Write", kModeWrite, SetOpenOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "C", "CREATE", "Create", kModeCreate, SetOpenOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "A", "APPEND", "Append", kModeAppend, SetOpenOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "B", "BINARY", "Binary", 0, SetOpenOption, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry tempOptions[] = {
    {CBF_TYPECOMMAND, "D", "DIRECTORY", "Directory", 1, SetTempOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "DRYRUN", "DRYRUN", "DryRun", 2, SetTempOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "ID7", "ID7", "ID7", 4, SetTempOption, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "OPEN", "OPEN", "OPEN", 0, KEL_CmdOpen, nullptr, "@(=)kel_open"},
    {CBF_TYPECOMMAND, "CLOSE", "CLOSE", "CLOSE", 0, KEL_CmdClose, nullptr, "@(=)kel_close"},
    {CBF_TYPECOMMAND, "READ", "READ", "READ", 0, KEL_CmdRead, nullptr, "@(=)kel_read"},
    {CBF_TYPECOMMAND, "WRITE", "WRITE", "WRITE", 0, KEL_CmdWrite, nullptr, "@(=)kel_write"},
    {CBF_TYPECOMMAND, "WRITEB", "WRITEB", "WRITEB", 0, KEL_CmdWriteB, nullptr, "@(=)kel_writeb"},
    {CBF_TYPECOMMAND, "APPEND", "APPEND", "APPEND", 0, KEL_CmdAppend, nullptr, "@(=)kel_append"},
    {CBF_TYPECOMMAND, "MKTEMP", "MKTEMP", "MKTEMP", 0, KEL_CmdMktemp, nullptr, "@(=)kel_mktemp"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

// Raises the file layer's last error with the file name.
[[noreturn]] void RaiseFileError(const char *name) {
    const FileLastError &e = FILE_GetLastError();
    if (e.code == 0 || e.identifier[0] == 0)
        FILE_RecordError(FILE_ERR_PHYSICAL, 0, name);
    CBF_Error(FILE_GetLastError().identifier, {name ? name : ""});
}

std::string FileName(FileObject *file) {
    const char *name = file ? FILE_GetName(file) : nullptr;
    return name ? name : "";
}

bool OpenedByUser() {
    return !KEL_IsRunning();
}

// Reads a file name argument.
std::string ScanFileName(const char *prompt, int size) {
    std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
    CBF_ScanStringEx(prompt, buffer.data(), size, CBF_SCAN_DQUOTE_DOUBLED | CBF_SCAN_REQUIRED);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// Base-36 digits of the number, 7 of them, least significant last.
std::string Base36(std::uint64_t number) {
    std::string digits(7, '0');
    for (int i = 6; i >= 0; --i) {
        const unsigned d = static_cast<unsigned>(number % 36);
        digits[static_cast<std::size_t>(i)] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        number /= 36;
    }
    return digits;
}

bool Exists(const std::string &path) {
    return FILE_GetInfo(path.c_str(), 0) >= 0;
}

void ReadBool(ParResult *result, bool value) {
    FCT_SetBoolean(result, value);
}

void FuncFileOpen(ParResult *result, const ParResult *const *args) {
    const std::int64_t n = static_cast<std::int64_t>(NUM_BigWord(&args[0]->value.i, 0));
    const bool negative = NUM_BigIsNegative(&args[0]->value.i);
    ReadBool(result, !negative && n >= 0 && n < KEL_CHANNEL_COUNT && g_ch.channels[n].file != nullptr);
}

void FuncFileEof(ParResult *result, const ParResult *const *args) {
    const std::uint64_t n = NUM_BigWord(&args[0]->value.i, 0);
    if (NUM_BigIsNegative(&args[0]->value.i) || n >= static_cast<std::uint64_t>(KEL_CHANNEL_COUNT))
        FCT_Error("#kel_filenotoobig");
    if (!g_ch.channels[n].file)
        KEL_ErrorChannelNotOpen();
    ReadBool(result, g_ch.channels[n].endOfFile != 0);
}

void FuncLastReadEof(ParResult *result, const ParResult *const *) {
    ReadBool(result, g_ch.lastReadEof);
}

// The script's argument words: the engine keeps them, but its own function rows are not there
// yet, and PRINT needs them in scripts.
void FuncArg(ParResult *result, const ParResult *const *args) {
    char word[KEL_ARG_TEXT_SIZE] = {};
    const std::uint64_t n = NUM_BigWord(&args[0]->value.i, 0);
    if (!NUM_BigIsNegative(&args[0]->value.i) && n < 1000)
        KEL_FuncArg(static_cast<int>(n), word, sizeof word);
    FCT_SetString(result, word);
}

void FuncArgSize(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, KEL_FuncArgSize());
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, std::initializer_list<std::uint32_t> args,
                      std::uint32_t kind = KEL_KIND_BOOLEAN) {
    KelFunctionRecord row{};
    row.flags = KEL_FN_CANONICAL;
    std::snprintf(row.name, sizeof row.name, "%s", name);
    row.handler = handler;
    row.resultKind = kind;
    row.argCount = static_cast<std::uint32_t>(args.size());
    std::uint32_t i = 0;
    for (std::uint32_t kind : args)
        row.argKinds[i++] = kind;
    return row;
}

KelFunctionRecord g_functions[] = {
    Row("FILE.OPEN", FCT_Conventional<FuncFileOpen>, {KEL_KIND_HEX}),
    Row("FILE.EOF", FCT_Conventional<FuncFileEof>, {KEL_KIND_HEX}),
    Row("FILE.EOFLASTREAD", FCT_Conventional<FuncLastReadEof>, {}),
    Row("EOF", FCT_Conventional<FuncLastReadEof>, {}),
    Row("KELPHORN.ARG", FCT_Conventional<FuncArg>, {KEL_KIND_HEX}, KEL_KIND_STRING),
    Row("KELPHORN.ARG.SIZE", FCT_Conventional<FuncArgSize>, {}, KEL_KIND_INTEGER),
    KelFunctionRecord{},
};

} // namespace

int KEL_ScanChannelNumber() {
    const char *start = CBF_SkipSpaces();
    char word[16] = {};
    CBF_PushStringPrompt("<fileno>", "");
    int n = 0;
    const char *p = start;
    while (*p && *p != ' ' && *p != '\t' && n < 10)
        word[n++] = *p++;
    const bool tooLong = *p && *p != ' ' && *p != '\t';
    CBF_SetScanPosition(p);
    if (tooLong || word[0] != '#') {
        CBF_SetScanPosition(start);
        CBF_ErrorSyntaxAtArgument();
    }
    const char *q = word + 1;
    long value = 0;
    bool ok = false;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        q += 2;
        int digits = 0;
        while (std::isxdigit(static_cast<unsigned char>(*q)) && digits < 2) {
            value = value * 16 +
                    (std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0' : (std::toupper(*q) - 'A' + 10));
            ++q, ++digits;
        }
        ok = digits > 0 && *q == 0;
    } else {
        int digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*q)) && digits < 4) {
            value = value * 10 + (*q - '0');
            ++q, ++digits;
        }
        if (*q == '.' && q[1] == 0)
            ++q;
        ok = digits > 0 && *q == 0;
    }
    if (!ok) {
        CBF_SetScanPosition(start);
        CBF_ErrorSyntaxAtArgument();
    }
    if (value >= KEL_CHANNEL_COUNT) {
        CBF_SetScanPosition(start);
        CBF_Error("##cbf_valtoolarge");
    }
    CBF_SkipSpaces();
    return static_cast<int>(value);
}

KelChannel *KEL_GetChannel(int n) {
    return n >= 0 && n < KEL_CHANNEL_COUNT ? &g_ch.channels[n] : nullptr;
}

void KEL_CloseChannel(int n) {
    KelChannel *c = KEL_GetChannel(n);
    if (!c || !c->file)
        return;
    FileObject *file = c->file;
    const std::string name = FileName(file);
    const bool wrote = (g_ch.writeMode[n] & kModeWrite) != 0;
    *c = KelChannel{};
    g_ch.writeMode[n] = 0;
    const int closed = FILE_Close(file);
    if (closed < 0)
        RaiseFileError(name.c_str());
    // A file removed while it was open for writing took the written text with it: say so
    // instead of reporting success.
    if (wrote && !name.empty() && FILE_IsFile(name.c_str()) != 1) {
        FILE_RecordError(FILE_ERR_NFD, 0, name.c_str());
        RaiseFileError(name.c_str());
    }
}

void KEL_ErrorChannelNotOpen() {
    CBF_Error("#kel_filenopen");
}

void KEL_CloseScriptChannels() {
    for (int n = 0; n < KEL_CHANNEL_COUNT; ++n)
        if (g_ch.channels[n].file && g_ch.channels[n].owner == 2) {
            try {
                KEL_CloseChannel(n);
            } catch (const HostErrorUnwind &) {
                // The script is ending anyway; the channel is free.
            }
        }
}

void KEL_CloseAllChannels() {
    for (int n = 0; n < KEL_CHANNEL_COUNT; ++n)
        if (g_ch.channels[n].file) {
            try {
                KEL_CloseChannel(n);
            } catch (const HostErrorUnwind &) {
            }
        }
}

bool KEL_LastReadEndOfFile() {
    return g_ch.lastReadEof;
}

int KEL_CmdOpen(std::intptr_t) {
    const int n = KEL_ScanChannelNumber();
    const std::string name = ScanFileName("<file>", 4095);
    g_ch.openMode = kModeText | kModeRead;
    CBF_ScanOptions(openOptions);
    const std::uint32_t mode = g_ch.openMode;
    if (!CBF_EndOfArguments())
        return 1;
    KelChannel &c = g_ch.channels[n];
    if (c.file) {
        char warning[160];
        std::snprintf(warning, sizeof warning,
                      "file buffer already in use - automatic CLOSE #%d before OPEN #%d was executed!", n, n);
        WIN_PrintWarning(warning);
        KEL_CloseChannel(n);
    }
    FileObject *file = FILE_Open(name.c_str(), mode);
    if (!file)
        RaiseFileError(name.c_str());
    c.file = file;
    c.owner = OpenedByUser() ? 1 : 2;
    c.textMode = (mode & kModeText) ? 1 : 0;
    c.endOfFile = 0;
    g_ch.writeMode[n] = mode;
    if ((mode & kModeWrite) && !(mode & kModeTruncate)) {
        std::int64_t size = FILE_GetSize64(file);
        if (size > 0 && c.textMode) {
            FILE_Seek64(file, size - 1);
            if (FILE_ReadByte(file) == 26)
                --size;
        }
        if (size >= 0)
            FILE_Seek64(file, size);
    }
    return 1;
}

int KEL_CmdClose(std::intptr_t) {
    const int n = KEL_ScanChannelNumber();
    if (CBF_EndOfArguments())
        KEL_CloseChannel(n);
    return 1;
}

int KEL_CmdRead(std::intptr_t) {
    const int n = KEL_ScanChannelNumber();
    const char *names = CBF_GetScanPosition();
    KEL_SplitIntoMacros("", KEL_MACRO_MAX_NAMES, true, false);
    if (!Executing())
        return 1;
    KelChannel &c = g_ch.channels[n];
    if (!c.file)
        KEL_ErrorChannelNotOpen();
    std::string text;
    bool tooLong = false;
    if (c.textMode) {
        std::string buffer(kLineSize + 1, '\0');
        const std::int64_t got = FILE_ReadLineCrLf(c.file, buffer.data(), kLineSize);
        if (got < 0)
            RaiseFileError(FileName(c.file).c_str());
        c.endOfFile = got == 0 ? 1 : 0;
        text = buffer.c_str();
        tooLong = got >= kLineSize;
    } else {
        const int byte = FILE_ReadByte(c.file);
        if (byte < 0) {
            c.endOfFile = 1;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte & 0xFF);
            text = hex;
            c.endOfFile = 0;
        }
    }
    g_ch.lastReadEof = c.endOfFile != 0;
    CBF_SetScanPosition(names);
    KEL_SplitIntoMacros(text.c_str(), KEL_MACRO_MAX_NAMES, false, false);
    if (KEL_IsRunning() && KEL_GetCurrentFrame() != KEL_GetBaseFrame())
        KEL_SetCurrentParameters(text.c_str());
    if (tooLong)
        CBF_Error("#cbf_linetoolong");
    return 1;
}

void KEL_WriteChannelText(int n, const char *text, bool cont) {
    KelChannel *c = KEL_GetChannel(n);
    if (!c || !c->file)
        KEL_ErrorChannelNotOpen();
    FileObject *file = c->file;
    if (c->textMode) {
        if (cont) {
            const std::int64_t size = FILE_GetSize64(file);
            if (size > 0) {
                FILE_Seek64(file, size - 1);
                if (FILE_ReadByte(file) == '\n')
                    FILE_Seek64(file, size - 1);
                else
                    FILE_Seek64(file, size);
            }
        }
        if (FILE_WriteString(file, text) < 0)
            RaiseFileError(FileName(file).c_str());
    } else {
        if (FILE_Write(file, text, std::strlen(text)) < 0)
            RaiseFileError(FileName(file).c_str());
    }
}

int KEL_CmdWrite(std::intptr_t) {
    const int n = KEL_ScanChannelNumber();
    if (Executing() && n != 0 && !g_ch.channels[n].file)
        KEL_ErrorChannelNotOpen();
    return KEL_PrintItems(n);
}

int KEL_CmdWriteB(std::intptr_t) {
    const int n = KEL_ScanChannelNumber();
    CBF_ScanDataList(0);
    if (!CBF_EndOfArguments())
        return 1;
    const CbfDataList &list = CBF_DataList();
    if (list.length <= 0)
        return 1;
    KelChannel &c = g_ch.channels[n];
    if (!c.file)
        KEL_ErrorChannelNotOpen();
    if (FILE_Write(c.file, list.bytes, static_cast<std::size_t>(list.length)) < 0)
        RaiseFileError(FileName(c.file).c_str());
    return 1;
}

int KEL_CmdAppend(std::intptr_t) {
    const std::string name = ScanFileName("<file>", 512);
    if (Executing()) {
        FileObject *file = FILE_Open(name.c_str(), kModeAppendCommand);
        if (!file)
            RaiseFileError(name.c_str());
        const std::int64_t size = FILE_GetSize64(file);
        if (size > 0)
            FILE_Seek64(file, size);
        KEL_SetAppendFile(file);
    }
    try {
        return KEL_PrintItems(KEL_PRINT_TARGET_APPEND);
    } catch (...) {
        KEL_SetAppendFile(nullptr);
        throw;
    }
}

int KEL_CmdMktemp(std::intptr_t) {
    std::string macro;
    std::string templateText;
    g_ch.tempOptions = 0;
    const char *p = CBF_SkipSpaces();
    if (*p == '&') {
        char name[KEL_MACRO_NAME_SIZE + 2] = {};
        CBF_PushStringPrompt(" <macro> ", "");
        CBF_ScanToken(name, KEL_MACRO_NAME_SIZE, 0, nullptr);
        CBF_SkipSpaces();
        KEL_CheckMacroName(name + 1);
        macro = name;
    }
    p = CBF_SkipSpaces();
    if (*p && *p != '/') {
        const char *start = p;
        std::string buffer(2048, '\0');
        CBF_ScanStringEx("<template>", buffer.data(), 2040, CBF_SCAN_DQUOTE_DOUBLED);
        templateText = buffer.c_str();
        if (templateText.size() > 1031) {
            CBF_SetScanPosition(start);
            CBF_Error("##cbf_valtoolarge");
        }
    }
    CBF_ScanOptions(tempOptions);
    const unsigned options = g_ch.tempOptions;
    if (!CBF_EndOfArguments())
        return 1;
    const bool directory = options & 1, dryRun = options & 2, id7 = options & 4;

    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    OS_WallClock(&seconds, &nanoseconds);
    std::uint64_t first = static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)) * 10;
    if (g_ch.lastTempNumber >= first)
        first = g_ch.lastTempNumber + 1;

    std::string dir, name, suffix;
    if (templateText.empty()) {
        dir = FILE_GetTempDirectory() ? FILE_GetTempDirectory() : ".";
        name = std::string(kTempPrefix) + "_";
        suffix = directory ? "" : ".tmp";
    } else {
        std::string t = templateText;
        const std::size_t slash = t.rfind('/');
        std::size_t star = std::string::npos, dot = std::string::npos;
        for (std::size_t i = t.size(); i-- > 0 && (slash == std::string::npos || i > slash);) {
            if (t[i] == '.' && dot == std::string::npos)
                dot = i;
            if (t[i] == '*' && star == std::string::npos)
                star = i;
            if (t[i] == '*' || t[i] == '?')
                t[i] = '_';
        }
        dir = slash == std::string::npos ? "" : t.substr(0, slash == 0 ? 1 : slash);
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        name = t.substr(nameStart);
        if (star != std::string::npos) {
            suffix = t.substr(star + 1);
            name = t.substr(nameStart, star - nameStart);
        } else if (name == "." || name == "..") {
            HOST_ErrorText("invalid template");
            return 1;
        } else if (dot != std::string::npos) {
            suffix = t.substr(dot);
            name = t.substr(nameStart, dot - nameStart);
        }
    }
    if (!dir.empty() && FILE_IsDirectory(dir.c_str()) != 1) {
        if (FILE_GetInfo(dir.c_str(), 0) >= 0)
            FILE_RecordError(FILE_ERR_ISFILE, 0, dir.c_str());
        RaiseFileError(dir.c_str());
    }
    const std::string prefix = dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/");
    // A name the file layer cannot resolve (an empty component) fails for every number alike.
    if (const std::string probe = prefix + name + "0" + suffix; probe.size() < FILE_PATH_BUFFER) {
        char resolved[FILE_PATH_BUFFER];
        if (FILE_ExpandPath(resolved, probe.c_str()) != nullptr) {
            FILE_RecordError(FILE_ERR_SYNTAX, 0, probe.c_str());
            RaiseFileError(probe.c_str());
        }
    }
    const std::uint64_t startMs = HOST_MillisecondsSinceStart();
    std::string path;
    for (std::uint64_t attempt = 0;; ++attempt) {
        const std::uint64_t number = first + attempt;
        if (number < first) {
            WIN_ThrowErrorF("Failed to create temporary file after %u. attempts",
                            static_cast<unsigned>(attempt));
        }
        char digits[32];
        if (id7)
            std::snprintf(digits, sizeof digits, "%s", Base36(number).c_str());
        else
            std::snprintf(digits, sizeof digits, "%012llu", static_cast<unsigned long long>(number));
        path = prefix + name + digits + suffix;
        if (path.size() >= 1044) {
            HOST_ErrorText("Temporary filename too long");
            return 1;
        }
        bool created = false;
        if (!Exists(path)) {
            if (dryRun) {
                created = true;
            } else if (directory) {
                created = FILE_MakeDir(path.c_str(), 0) >= 0;
            } else {
                FileObject *file = FILE_Open(path.c_str(), kModeTempFile | FILE_OPEN_NEW);
                if (file) {
                    FILE_Close(file);
                    created = true;
                }
            }
        }
        if (created) {
            g_ch.lastTempNumber = number;
            break;
        }
        if (HOST_MillisecondsSinceStart() - startMs > 10000)
            WIN_ThrowErrorF("Failed to create temporary file after %u. attempts",
                            static_cast<unsigned>(attempt + 1));
        if (WIN_PollBreakSimple())
            WIN_ThrowError("interrupted");
    }
    if (!macro.empty())
        KEL_SetMacroText(macro.c_str(), path.c_str());
    if (CBF_GetMessageMode() != 0) {
        const std::string note = std::string("created ") + (directory ? "directory" : "file") +
                                 (dryRun ? " name" : "") + " \"" + path + "\"";
        WIN_PrintNote(note.c_str());
    }
    return 1;
}

CBF_entry *KEL_ChannelCommandTable() {
    return commandTable;
}

KelFunctionRecord *KEL_ChannelFunctionTable() {
    return g_functions;
}

void KEL_InstallOutputFunctionTables() {
    PAR_LinkFunctionTable(KEL_ChannelFunctionTable());
    PAR_LinkFunctionTable(KEL_WaitFunctionTable());
}

void KEL_ChannelsResetState() {
    for (KelChannel &c : g_ch.channels)
        if (c.file)
            FILE_Close(c.file);
    const std::uint64_t last = g_ch.lastTempNumber;
    g_ch = ChannelState{};
    // The temporary-file numbers stay unique for the program's lifetime.
    g_ch.lastTempNumber = last;
}

QVX_REGISTER_RESET(KEL_ChannelsResetState, QVX_RESET_SERVICES)
