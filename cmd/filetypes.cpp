#include "cmd/filetypes.h"

#include <cstring>
#include <optional>
#include <string>

#include "cmd/num/textfield.h"
#include "host/zrtl/resetreg.h"

namespace {

struct BuiltinType {
    const char *pattern1;
    const char *pattern2;
    const char *command;
    const char *title;
    int encoding;
};

const BuiltinType builtinTypes[CBF_FILE_TYPES] = {
    {"", "", "Data.LOAD", "", 1},                                           // 0
    {"", "", "", "", 2},                                                    // 1
    {"*.log", "", "TYPE", "Log File", 3},                                   // 2
    {"*.kph", "", "CD.DO", "KELPHORN script", 2},                           // 3
    {"*.kph", "", "CD.DO", "Store Setting in KELPHORN Script", 2},          // 4
    {"*.ad", "", "Trace.LOAD", "Trace Data", 1},                            // 5
    {"*.lst", "", "TYPE", "Default print-to-file output", 3},               // 6
    {"*.ts", "", "Analyzer.Program", "Analyzer Trigger Program", 2},        // 7
    {"*.bak", "", "DUMP", "Backup", 1},                                     // 8
    {"*.asm", "", "TYPE", "Assembler", 2},                                  // 9
    {"*.ps", "", "PERF.Program", "Performance Analyzer Program", 2},        // 10
    {"*.per", "", "PER", "Peripheral Description", 2},                      // 11
    {"*.tap", "", "EDIT", "Timing Analyzer Trigger Program", 2},            // 12
    {"*.pat", "", "EDIT", "Stimulation Pattern Program", 2},                // 13
    {"*.acd", "", "COVerage.LOAD", "Analyzer Coverage Data", 1},            // 14
    {"*.men", "", "MENU.Program", "Menu Description", 2},                   // 15
    {"*.dlg", "", "DIALOG.Program", "Dialog Description", 2},               // 16
    {"", "", "", "", 0},                                                    // 17: unused
    {"*.pdf", "", "HELP.PDF", "Portable Document Format", 1},               // 18
    {"*.bin", "", "", "Binary File", 1},                                    // 19
    {"*.rts", "", "", "Real Time Streaming raw data", 1},                   // 20
    {"*.rbf", "", "", "ALTERA Raw Binary File", 1},                         // 21
    {"*.so", "", "", "Shared Library", 1},                                  // 22
    {"*.xml", "", "TYPE", "Extensible Markup Language", 6},                 // 23
    {"*/demo/*/kernel/*.qvx", "", "TASK.CONFIG", "Kernel Awareness", 1},    // 24
    {"*.elf", "", "", "Executable and Linking Format", 1},                  // 25
    {"*.orti", "*.ort", "TASK.ORTI", "OSEK Run-Time Interface", 2},         // 26
    {"*.qvx", "", "", "QUORVEX file", 2},                                   // 27
    {"*.txt", "", "EDIT", "Plain Text", 2},                                 // 28
    {"*.bsdl", "", "BSDL.FILE", "Boundary Scan Description", 3},            // 29
    {"*.cba", "", "", "VectorCAST/CBA", 3},                                 // 30
    {"*.perf", "", "PERF.LOAD", "Performance Analyzer Results", 1},         // 31
    {"*.csv", "", "TYPE", "Comma Separated Values", 3},                     // 32
    {"*.html", "*.htm", "TYPE", "Extensible HyperText Markup Language", 2}, // 33
    {"*.lua", "", "TYPE", "Lua Script", 3},                                 // 34
    {"*.jam", "", "", "JAM STAPL file", 3},                                 // 35
    {"*.jbc", "", "", "Jam Byte-Codec File", 1},                            // 36
    {"*.svf", "", "", "Serial Vector Format", 1},                           // 37
    {"*.c", "", "EDIT", "C Source Code", 2},                                // 38
    {"*.cpp", "", "EDIT", "C++ Source Code", 2},                            // 39
    {"*.h", "", "EDIT", "Header File", 2},                                  // 40
    {"*.bit", "", "", "BIT file", 1},                                       // 41
    {"*.arti", "", "TASK.ARTI", "AUTOSAR Run-Time Interface", 6},           // 42
    {"*.tar", "", "", "TAR archive", 1},                                    // 43
    {"*.exe", "", "", "Windows Executable", 1},                             // 44
    {"*.busper", "", "BUSPER", "Bus Description", 3},                       // 45
    {"*.py", "", "PYthon.RUN", "Python Script", 3},                         // 46
    {"*.vhdl", "", "", "VHDL Source File", 2},                              // 47
    {"*.v", "", "", "Verilog Source File", 2},                              // 48
    {"*.vcd", "", "", "Value Change Dump", 2},                              // 49
    {"*.mcds", "", "", "MCDS Trace Viewer Format", 3},                      // 50
    {"*.cd", "", "", "Cache Content", 1},                                   // 51
    {"*.ct", "", "", "Complex Trigger", 2},                                 // 52
    {"*.mf4", "", "", "ASAM Measurement Data Format 4", 3},                 // 53
    {"*.ldr", "", "", "Meta Loader Format", 1},                             // 54
    {"*.sad", "", "", "Streaming Analyzer Data", 1},                        // 55
    {"*.svd", "", "", "Peripheral Description", 3},                         // 56
    {"*.gz", "", "UNZIP * *", "GZIP archive", 1},                           // 57
    {"*.kphx", "*.kph", "DODECRYPT \"^\"", "Encrypted KELPHORN script", 2}, // 58
    {"*.perx", "*.per", "DUMP", "Encrypted Peripheral Description", 1},     // 59
    {"*.json", "", "", "JavaScript Object Notation", 3},                    // 60
    {"", "", "", "", 0},                                                    // 61
};

struct FileType {
    char pattern1[22];
    char pattern2[22];
    const char *command;
    const char *title;
    int encoding;
    std::optional<std::string> configuredCommand;
};

struct FileTypeState {
    FileType types[CBF_FILE_TYPES];
    bool caseSensitive = true;
    std::string scratch; // result of the extension and pattern-name getters
};

void CopyField(char (&field)[22], const char *text) {
    std::strncpy(field, text, sizeof field - 1);
    field[sizeof field - 1] = 0;
}

void Reset(FileTypeState &s) {
    for (int i = 0; i < CBF_FILE_TYPES; ++i) {
        const BuiltinType &b = builtinTypes[i];
        FileType &t = s.types[i];
        CopyField(t.pattern1, b.pattern1);
        CopyField(t.pattern2, b.pattern2);
        t.command = b.command;
        t.title = b.title;
        t.encoding = b.encoding;
        t.configuredCommand.reset();
    }
    s.caseSensitive = true;
}

FileTypeState &S() {
    static FileTypeState s;
    static bool initialised = (Reset(s), true);
    (void)initialised;
    return s;
}

bool Valid(int type) {
    return type >= 0 && type < CBF_FILE_TYPES;
}

const char *Pattern(int type, int pattern) {
    return pattern == 0 ? S().types[type].pattern1 : S().types[type].pattern2;
}

bool HasWildcard(const char *text) {
    return std::strpbrk(text, "*?") != nullptr;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" matches any run (separators included), "?" any one character.
bool Wildcard(const char *text, const char *pattern, bool caseSensitive) {
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*text != 0) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || (caseSensitive ? *pattern == *text : Lower(*pattern) == Lower(*text))) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == 0;
}

std::string Trim(const char *text) {
    std::string s = text != nullptr ? text : "";
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return std::string();
    }
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

} // namespace

const char *CBF_GetFileTypeTitle(int type) {
    if (!Valid(type) || S().types[type].title == nullptr) {
        return "";
    }
    return S().types[type].title;
}

void CBF_SetFileTypeTitle(int type, const char *text) {
    if (Valid(type)) {
        S().types[type].title = text;
    }
}

int CBF_GetFileTypeEncoding(int type, bool forWriting) {
    if (!Valid(type)) {
        return 0;
    }
    int mode = S().types[type].encoding;
    return (forWriting && mode == 2) ? 3 : mode;
}

void CBF_SetFileTypeEncoding(int type, int mode) {
    if (Valid(type)) {
        S().types[type].encoding = mode;
    }
}

const char *CBF_GetFileTypeExtension(int type, int pattern) {
    if (!Valid(type) || (pattern != 0 && pattern != 1)) {
        return "";
    }
    const char *dot = std::strrchr(Pattern(type, pattern), '.');
    if (dot == nullptr || std::strlen(dot + 1) >= 10 || HasWildcard(dot + 1)) {
        return "";
    }
    return dot + 1;
}

const char *CBF_GetFileTypePatternName(int type, int pattern) {
    if (!Valid(type) || (pattern != 0 && pattern != 1)) {
        return "";
    }
    const char *p = Pattern(type, pattern);
    const char *dot = std::strrchr(p, '.');
    if (dot == nullptr || HasWildcard(dot + 1)) {
        return "";
    }
    const char *slash = std::strrchr(p, '/');
    const char *name = slash != nullptr && slash < dot ? slash + 1 : p;
    S().scratch.assign(name, dot);
    return S().scratch.c_str();
}

const char *CBF_GetFileTypePattern(int type, int pattern) {
    if (!Valid(type) || (pattern != 0 && pattern != 1)) {
        return "";
    }
    return Pattern(type, pattern);
}

void CBF_SetFileTypeExtension(int type, int pattern, const char *extension) {
    if (type < 0 || type > 60 || (pattern != 0 && pattern != 1)) {
        return;
    }
    FileType &t = S().types[type];
    char(&field)[22] = pattern == 0 ? t.pattern1 : t.pattern2;
    if (extension == nullptr || extension[0] == 0) {
        field[0] = 0;
        return;
    }
    std::string text = std::string("*.") + extension;
    if (text.size() > 21) {
        text.resize(21);
    }
    CopyField(field, text.c_str());
    if (pattern == 1 && std::strcmp(t.pattern2, t.pattern1) == 0) {
        t.pattern2[0] = 0;
    }
}

int CBF_FindFileType(const char *fileName) {
    if (fileName == nullptr) {
        return 0;
    }
    const char *slash = std::strrchr(fileName, '/');
    const char *dot = std::strrchr(fileName, '.');
    if (dot == nullptr || (slash != nullptr && dot < slash) || dot[1] == 0) {
        return 0;
    }
    bool sensitive = S().caseSensitive;
    std::string name = fileName;
    if (!sensitive) {
        // The extension is lowered first, so that the patterns' lower-case extensions match.
        for (std::size_t i = static_cast<std::size_t>(dot - fileName) + 1; i < name.size(); ++i) {
            name[i] = Lower(name[i]);
        }
    }
    for (int type = 0; type < CBF_FILE_TYPES; ++type) {
        const FileType &t = S().types[type];
        if ((t.pattern1[0] != 0 && Wildcard(name.c_str(), t.pattern1, sensitive)) ||
            (t.pattern2[0] != 0 && Wildcard(name.c_str(), t.pattern2, sensitive))) {
            return type;
        }
    }
    return 0;
}

char *CBF_GetFileTypeCommand(int type, char *out, int size) {
    if (out == nullptr || size <= 0) {
        return out;
    }
    out[0] = 0;
    if (!Valid(type) || size == 1) {
        return out;
    }
    const FileType &t = S().types[type];
    std::string command =
        t.configuredCommand ? *t.configuredCommand : std::string(t.command != nullptr ? t.command : "");
    if (command.empty()) {
        return out; // nothing opens this type
    }
    if (command.find('*') == std::string::npos) {
        command += " *";
    }
    CBF_StrCopy(out, command.c_str(), size);
    return out;
}

void CBF_SetFileTypeCommand(int type, const char *text) {
    if (type < 0 || type > 60) {
        return;
    }
    std::string command = Trim(text);
    if (command.empty()) {
        S().types[type].configuredCommand.reset();
    } else {
        S().types[type].configuredCommand = command;
    }
}

void CBF_SetFileNamesCaseSensitive(bool sensitive) {
    S().caseSensitive = sensitive;
}

void CBF_ResetFileTypes() {
    Reset(S());
}

QVX_REGISTER_RESET(CBF_ResetFileTypes, QVX_RESET_COMMANDS)
