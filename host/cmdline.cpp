#include "host/cmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/drivertable.h"
#include "host/osdriver.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

constexpr int kListCapacity = 38;
constexpr int kMaxUnknownOptions = 100;

struct CmdLineState {
    HostArgumentRecord record{};
    // Owns the words the record points to; a deque never moves its elements.
    std::deque<std::string> words;
    HostStartupOptions options;
    bool configOrScriptGiven = false;
};
CmdLineState g_cmd;

const char kHelpText[] =
    "\n\nCommand line help:\n  qvx  \n     <options>\n     [-c <config file> [<simple parameters>*]]\n     "
    "[-s "
    "<startup script> [<raw parameters>*]]\n\n  <options>\n     These are options for the GUI framework "
    "and\n     "
    "for the QUORVEX executable itself.\n     All options for the QVX executable start with  '--qvx-'\n     "
    "Use "
    "'--qvx-help' to find out, which options are implemented.\n\n\n  -c <config file>\n     Specify which "
    "config "
    "file QUORVEX uses.\n     If used, this option must be given BEFORE the '-s' option.\n\n     <simple "
    "parameters>\n        These parameters are passed to the config file.\n        If '-s' is omitted, these "
    "parameters are also passed\n        to the startup script.\n\n\n  -s <startup script>\n     Specify a "
    "startup "
    "script, which runs, after QUORVEX started.\n     If used, this option must be given AFTER the '-c' "
    "option.\n\n     <raw parameters>\n        These parameters are passed to the startup script.\n        "
    "Note:\n           These parameters are copied blindly\n           and are not interpreted at all.\n     "
    "      "
    "This means you might use any kind of\n           character sequence here.\n\n\n";

// ---------------------------------------------------------------------------------------------
// Argument record

const char *Keep(const char *word) {
    return g_cmd.words.emplace_back(word ? word : "").c_str();
}

HostArgumentList &List(int n) {
    return g_cmd.record.list[n - 1];
}

void ResetList(int n) {
    HostArgumentList &list = List(n);
    const char *path = g_cmd.record.words0[0];
    std::memset(&list, 0, sizeof list);
    list.count = 1;
    list.word[0] = path;
}

void AppendTo(int n, const char *word) {
    HostArgumentList &list = List(n);
    if (list.count < kListCapacity)
        list.word[list.count++] = word;
}

void CopyBounded(char *dest, std::size_t size, const char *text, std::size_t length) {
    if (size == 0)
        return;
    std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(dest, text, n);
    dest[n] = 0;
}
void CopyBounded(char *dest, std::size_t size, const char *text) {
    CopyBounded(dest, size, text, std::strlen(text));
}

// The GUI framework's own options; none is matched by prefix.
struct GuiOption {
    const char *name;
    int words; // the option and its values
    unsigned flags;
};
constexpr unsigned kGuiPrefixMatch = 0x10000;
const GuiOption kGuiOptions[] = {{"-session", 2, 0}, {"-synchronous", 1, 0}};

const GuiOption *FindGuiOption(const char *word) {
    for (const GuiOption &option : kGuiOptions) {
        std::size_t n = std::strlen(option.name);
        if (std::strcmp(word, option.name) == 0 ||
            ((option.flags & kGuiPrefixMatch) && std::strncmp(word, option.name, n) == 0))
            return &option;
    }
    return nullptr;
}

bool StartsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A syntax error stops parsing; the record's error pointer shows it.
struct SyntaxError {
    std::string word;
    const char *message;
};

void SetSyntaxError(const SyntaxError &error) {
    std::snprintf(g_cmd.record.errorBuffer, sizeof g_cmd.record.errorBuffer,
                  "\n\nCommand line syntax error ('%s'):\n    %s\n\n", error.word.c_str(), error.message);
    g_cmd.record.syntaxError = g_cmd.record.errorBuffer;
}

// Checks of a start-up script name (after "-s" or a comma in the configuration word).
void CheckScriptName(const char *name) {
    if (name[0] == '-')
        throw SyntaxError{name, "<startup file> name MUST NOT start with '-'"};
    if (std::strchr(name, ','))
        throw SyntaxError{name, "<startup file> name MUST NOT conatin ','"};
}

void SetStartupScript(const char *name) {
    HostDirectories &dirs = HOST_GetDirectories();
    CopyBounded(dirs.startupScript, sizeof dirs.startupScript, name);
}

// "-s <script> <raw parameters>": every further word goes to the lists of mask unread.
void ParseScriptOption(const char *const *words, int count, int i, unsigned mask) {
    if (i + 1 >= count)
        throw SyntaxError{"-s", "-s MUST BE followed by <startup file>"};
    const char *script = words[i + 1];
    CheckScriptName(script);
    SetStartupScript(script);
    for (int k = i + 2; k < count; ++k)
        HOST_AppendArgument(mask, Keep(words[k]));
}

void ParseConfigOption(const char *const *words, int count, int i) {
    if (i + 1 >= count)
        throw SyntaxError{"-c", "-c MUST BE followed by <config file> name"};
    const char *name = words[i + 1];
    if (name[0] == '-' || name[0] == ',')
        throw SyntaxError{name, "<config file> name MUST NOT start with '-' or ','"};
    HostDirectories &dirs = HOST_GetDirectories();
    const char *comma = std::strchr(name, ',');
    if (!comma) {
        CopyBounded(dirs.configFile, 1037, name); // the name holds 1036 characters at most
        for (int k = i + 2; k < count; ++k) {
            const char *word = words[k];
            bool longS = (StartsWith(word, "-s") || StartsWith(word, "-S")) && word[2] != 0;
            if (longS)
                throw SyntaxError{word, "-s <startup file> must be separated by space"};
            if (std::strchr(word, ','))
                throw SyntaxError{word, "',' only allowed in conjunction with -c"};
            if (std::strcmp(word, "-S") == 0)
                throw SyntaxError{word, "-s must be lower case"};
            if (std::strcmp(word, "-s") == 0) {
                ResetList(HOST_ARGS_SCRIPT);
                ParseScriptOption(words, count, k, 1u << HOST_ARGS_SCRIPT);
                return;
            }
            HOST_AppendArgument((1u << HOST_ARGS_CONFIG) | (1u << HOST_ARGS_SCRIPT), Keep(word));
        }
        return;
    }
    CopyBounded(dirs.configFile, 1037, name, static_cast<std::size_t>(comma - name));
    int next = i + 2;
    const char *script = comma + 1;
    if (*script == 0) {
        if (next >= count)
            throw SyntaxError{name, "'-c <config file>,' MUST BE followed by <startup file>"};
        script = words[next++];
        CheckScriptName(script);
        ResetList(HOST_ARGS_CONFIG);
        AppendTo(HOST_ARGS_CONFIG, Keep(script));
    } else {
        CheckScriptName(script);
    }
    SetStartupScript(script);
    for (int k = next; k < count; ++k)
        HOST_AppendArgument((1u << HOST_ARGS_CONFIG) | (1u << HOST_ARGS_SCRIPT), Keep(words[k]));
}

bool KnownQvxOption(const char *text);

// With "--qvx-help-diag" unknown "--qvx-" options are listed after the start instead.
bool ListsUnknownOptions(const char *const *words, int count) {
    for (int i = 1; i < count; ++i) {
        if (!std::strcmp(words[i], "-c") || !std::strcmp(words[i], "-s"))
            return false;
        if (!std::strcmp(words[i], "--qvx-help-diag"))
            return true;
    }
    return false;
}

void ParseWords(const char *const *words, int count) {
    const bool listUnknown = ListsUnknownOptions(words, count);
    for (int i = 1; i < count;) {
        const char *word = words[i];
        if (const GuiOption *option = FindGuiOption(word)) {
            int end = i + option->words < count ? i + option->words : count;
            for (; i < end; ++i)
                HOST_AppendArgument((1u << HOST_ARGS_GUI) | (1u << HOST_ARGS_GUIOPT), Keep(words[i]));
            continue;
        }
        if (StartsWith(word, "--qvx-")) {
            if (word[6] != 0 && !listUnknown && !KnownQvxOption(word + 6))
                throw SyntaxError{word, "unknown option"};
            if (word[6] != 0)
                AppendTo(HOST_ARGS_QVX, Keep(word + 6));
            ++i;
            continue;
        }
        bool longC = (StartsWith(word, "-c") || StartsWith(word, "-C")) && word[2] != 0;
        bool longS = (StartsWith(word, "-s") || StartsWith(word, "-S")) && word[2] != 0;
        if (longC)
            throw SyntaxError{word, "-c <config file> must be separated by space"};
        if (longS)
            throw SyntaxError{word, "-s <startup file> must be separated by space"};
        if (std::strchr(word, ','))
            throw SyntaxError{word, "',' only allowed in conjunction with -c"};
        if (std::strcmp(word, "-C") == 0)
            throw SyntaxError{word, "-c must be lower case"};
        if (std::strcmp(word, "-S") == 0)
            throw SyntaxError{word, "-s must be lower case"};
        if (std::strcmp(word, "-c") == 0 || std::strcmp(word, "-s") == 0) {
            ResetList(HOST_ARGS_CONFIG);
            ResetList(HOST_ARGS_SCRIPT);
            g_cmd.configOrScriptGiven = true;
            if (word[1] == 'c')
                ParseConfigOption(words, count, i);
            else
                ParseScriptOption(words, count, i, (1u << HOST_ARGS_CONFIG) | (1u << HOST_ARGS_SCRIPT));
            return;
        }
        // Parameters for the configuration file and the script do not begin with '-'.
        if (word[0] == '-')
            throw SyntaxError{word, "unknown option"};
        HOST_AppendArgument((1u << HOST_ARGS_GUI) | (1u << HOST_ARGS_CONFIG) | (1u << HOST_ARGS_SCRIPT) |
                                (1u << HOST_ARGS_GUIOPT),
                            Keep(word));
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------
// "--qvx-" options

void PrintHelpLine(const char *line) {
    AREA_Printf(0, "        %s", line);
}

void OptHelp(int apply, const char *) {
    if (apply)
        g_cmd.options.help = true;
    else
        PrintHelpLine("List all available command line options.");
}
void OptHelpDiag(int apply, const char *) {
    if (apply) {
        g_cmd.options.helpDiag = true;
        return;
    }
    PrintHelpLine("Print all found unknown command line options");
    PrintHelpLine("into AREA message window.");
}
void OptQuoteAll(int apply, const char *) {
    if (apply)
        g_cmd.options.quoteMode = 1;
    else
        PrintHelpLine("Pass all parameters to startup script enclosed in double quotes.");
}
void OptQuoteEsc(int apply, const char *) {
    if (apply) {
        g_cmd.options.quoteMode = 2;
        return;
    }
    PrintHelpLine("Pass all parameters to startup script enclosed in double quotes.");
    PrintHelpLine("Additionally escape already included double quotes");
    PrintHelpLine("in parameters, so that you get the same character sequence");
    PrintHelpLine("when accessed with KELPHORN.ARG().");
}
void OptAreaLines(int apply, const char *value) {
    if (!apply) {
        PrintHelpLine("set initial number of lines in message AREA");
        return;
    }
    if (!value)
        return;
    errno = 0;
    char *end = nullptr;
    long lines = std::strtol(value, &end, 0);
    if (errno == 0 && end != value && lines >= 2 && lines <= 32767) {
        g_cmd.options.areaLines = static_cast<int>(lines);
        AREA_SetDefaultLines(g_cmd.options.areaLines);
    }
}
void OptSafestart(int apply, const char *) {
    if (apply)
        g_cmd.options.safestart = true;
    else
        PrintHelpLine("Suppress automatic execution of any KELPHORN script after application start.");
}
void OptLogAutostart(int apply, const char *) {
    if (apply) {
        g_cmd.options.logAutostart = true;
        return;
    }
    PrintHelpLine("Log the call of each KELPHORN script, which is started automatically on the");
    PrintHelpLine("start of the QUORVEX application, to a log-file in the temporary directory.");
}
void OptScreen(int apply, const char *) {
    // The entry routine chooses the screen library; nothing to apply here.
    if (apply)
        return;
    PrintHelpLine("Select used GUI framework. (Overrides QVXSCREENSO).");
    PrintHelpLine("For the frameworks available on this host see the QUORVEX installation guide.");
    PrintHelpLine("    auto    automatically select suitable framework");
    PrintHelpLine("    off     Don't use any GUI framework (no GUI output at all).");
}

const HostOption kOptions[] = {
    {"help", OptHelp},
    {"help-diag", OptHelpDiag},
    {"cmdline-quote-all", OptQuoteAll},
    {"cmdline-quote-esc", OptQuoteEsc},
    {"area-size-lines=<lines>", OptAreaLines},
    {"safestart", OptSafestart},
    {"logautostart", OptLogAutostart},
    {"screen=<driver>", OptScreen},
    {nullptr, nullptr},
};

// Compares an option text with a table name up to the name's "=": the text must continue with
// "=" exactly where the name has one. Returns the value (text after "="), "" for a match without
// one, null for no match; *hasValue tells which.
bool MatchOption(const char *text, const char *name, const char **value) {
    const char *eq = std::strchr(name, '=');
    std::size_t n = eq ? static_cast<std::size_t>(eq - name) : std::strlen(name);
    if (std::strncmp(text, name, n) != 0)
        return false;
    if (eq) {
        if (text[n] != '=')
            return false;
        *value = text + n + 1;
        return true;
    }
    if (text[n] != 0)
        return false;
    *value = nullptr;
    return true;
}

bool KnownQvxOption(const char *text) {
    // The screen choice reads "screen-verbose" itself.
    if (!std::strcmp(text, "screen-verbose"))
        return true;
    for (const HostOption *option = kOptions; option->name; ++option) {
        const char *value = nullptr;
        if (MatchOption(text, option->name, &value))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------

const char *HOST_CommandLineHelpText() {
    return kHelpText;
}

void HOST_TokenizeCommandLine(int *count, char **words, char *out, std::size_t outSize, const char *line) {
    int n = *count;
    std::size_t o = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(line);
    char quote = 0;
    bool inWord = false;
    std::size_t wordStart = 0;
    auto emit = [&](char c) {
        if (o + 1 < outSize)
            out[o++] = c;
    };
    auto endWord = [&] {
        if (o < outSize)
            out[o++] = 0;
        inWord = false;
        quote = 0;
    };
    // Drive rule: "X:" as the word's first two characters, then a backslash and a double quote:
    // the backslash stays (the drive root) and the quote is read normally.
    auto driveRoot = [&](std::size_t i) {
        return o - wordStart == 2 && out[o - 1] == ':' &&
               ((out[wordStart] | 0x20) >= 'a' && (out[wordStart] | 0x20) <= 'z') && p[i] == '\\' &&
               p[i + 1] == '"';
    };
    if (outSize == 0)
        return;
    std::size_t i = 0;
    while (p[i] != 0) {
        unsigned char c = p[i];
        if (!inWord) {
            if (c <= 0x20) {
                ++i;
                continue;
            }
            if (n >= HOST_MAX_WORDS || o + 1 >= outSize)
                break;
            words[n++] = out + o;
            wordStart = o;
            inWord = true;
        }
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                emit(static_cast<char>(c));
            ++i;
            continue;
        }
        if (quote == '"') {
            if (c == '"') {
                quote = 0;
                ++i;
            } else if (c == '\\' && driveRoot(i)) {
                emit('\\');
                ++i;
            } else if (c == '\\' && p[i + 1] == '"') {
                emit('"');
                i += 2;
            } else if (c == '\\' && p[i + 1] == '\\' && p[i + 2] == '"') {
                emit('\\');
                i += 2; // the quote closes the quoted part
            } else {
                emit(static_cast<char>(c));
                ++i;
            }
            continue;
        }
        if (c <= 0x20) {
            endWord();
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == '\\') {
            unsigned char next = p[i + 1];
            if (driveRoot(i)) {
                emit('\\');
                ++i;
            } else if (next == ' ' || next == '"' || next == '\'') {
                emit(static_cast<char>(next));
                i += 2;
            } else if (next == '\\') {
                // Two backslashes at the start of a word stay two (network paths).
                if (o == wordStart)
                    emit('\\');
                emit('\\');
                i += 2;
            } else {
                emit('\\');
                ++i;
            }
            continue;
        }
        emit(static_cast<char>(c));
        ++i;
    }
    if (inWord)
        endWord();
    words[n] = nullptr;
    *count = n;
}

void HOST_AppendArgument(unsigned mask, const char *word) {
    if ((mask & 1u) && g_cmd.record.count0 < HOST_MAX_WORDS)
        g_cmd.record.words0[g_cmd.record.count0++] = word;
    for (int n = 1; n <= 5; ++n)
        if (mask & (1u << n))
            AppendTo(n, word);
}

HostArgumentRecord *HOST_ParseCommandLine(int count, const char *const *words) {
    HostDirectories &dirs = HOST_GetDirectories();
    g_cmd.record = HostArgumentRecord{};
    g_cmd.configOrScriptGiven = false;
    if (count > HOST_MAX_WORDS)
        count = HOST_MAX_WORDS;

    // QVXCONFIG may name the start-up script after a comma.
    if (char *comma = std::strchr(dirs.configFile, ',')) {
        SetStartupScript(comma + 1);
        *comma = 0;
    }

    std::vector<const char *> kept;
    for (int i = 0; i < count; ++i)
        kept.push_back(Keep(words[i]));
    g_cmd.record.count0 = static_cast<HostWord>(count);
    for (int i = 0; i < count; ++i)
        g_cmd.record.words0[i] = kept[i];
    for (int n = 1; n <= 5; ++n)
        ResetList(n);
    try {
        ParseWords(kept.data(), count);
    } catch (const SyntaxError &error) {
        SetSyntaxError(error);
    }
    return &g_cmd.record;
}

HostArgumentRecord *HOST_GetArgumentRecord() {
    return &g_cmd.record;
}

int HOST_ArgumentCount(int list) {
    if (list == 0)
        return static_cast<int>(g_cmd.record.count0);
    if (list < 1 || list > 5)
        return 0;
    return static_cast<int>(List(list).count);
}

const char *HOST_Argument(int list, int index) {
    if (index < 0 || index >= HOST_ArgumentCount(list))
        return nullptr;
    return list == 0 ? g_cmd.record.words0[index] : List(list).word[index];
}

void HOST_EmptyGuiOptions() {
    List(HOST_ARGS_GUIOPT).count = 1;
    for (int i = 1; i < kListCapacity; ++i)
        List(HOST_ARGS_GUIOPT).word[i] = nullptr;
}

const HostStartupOptions &HOST_GetStartupOptions() {
    return g_cmd.options;
}

const HostOption *HOST_GetOptionTable() {
    return kOptions;
}

void HOST_ApplyQvxOptionList(const char *const *options, int count) {
    std::vector<const char *> unknown;
    for (int i = 0; i < count; ++i) {
        const char *text = options[i];
        if (!text)
            continue;
        bool matched = false;
        for (const HostOption *option = kOptions; option->name; ++option) {
            const char *value = nullptr;
            if (MatchOption(text, option->name, &value)) {
                option->handler(1, value);
                matched = true;
                break;
            }
        }
        if (!matched && static_cast<int>(unknown.size()) < kMaxUnknownOptions)
            unknown.push_back(text);
    }
    if (g_cmd.options.help) {
        AREA_Printf(0, "Available command line option(s):");
        for (const HostOption *option = kOptions; option->name; ++option) {
            AREA_Printf(0, "    --qvx-%s", option->name);
            option->handler(0, nullptr);
        }
    }
    if (g_cmd.options.helpDiag && !unknown.empty()) {
        AREA_Printf(0, "Found unknown command line option(s):");
        for (const char *text : unknown)
            AREA_Printf(0, "    --qvx-%s", text);
    }
}

void HOST_ApplyQvxOptions() {
    // The window system asks the operating-system driver for list 4, like any other client.
    std::uint8_t request[8];
    std::uint8_t selector = 1;
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_ArgumentList, &selector, 1);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    std::size_t length = HOST_GetU16(reply);
    std::vector<std::string> texts;
    if (length >= 2) {
        const char *p = reinterpret_cast<const char *>(reply + 4);
        const char *end = reinterpret_cast<const char *>(reply + 2 + length);
        int entries = HOST_GetU16(reply + 2);
        for (int i = 0; i < entries && p < end; ++i) {
            std::size_t n = strnlen(p, static_cast<std::size_t>(end - p));
            texts.emplace_back(p, n);
            p += n + 1;
        }
    }
    // Entry 0 is the program path; the options follow it.
    std::vector<const char *> options;
    for (std::size_t i = 1; i < texts.size(); ++i)
        options.push_back(texts[i].c_str());
    HOST_ApplyQvxOptionList(options.data(), static_cast<int>(options.size()));
}

void HOST_ResetCommandLine() {
    g_cmd.record = HostArgumentRecord{};
    g_cmd.words.clear();
    g_cmd.options = HostStartupOptions{};
    g_cmd.configOrScriptGiven = false;
}

QVX_REGISTER_RESET(HOST_ResetCommandLine, QVX_RESET_HOST)
