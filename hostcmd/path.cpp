#include "hostcmd/path.h"

#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/fileerror.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/pathwin.h"
#include "hostcmd/store.h"
#include "script/functions/conventions.h"
#include "win/message.h"

namespace {

struct PathState {
    std::vector<std::string> entries; // absolute directory names, in list order
};
PathState g_path;

// The bytes the packed names take, each with its NUL.
std::size_t UsedBytes() {
    std::size_t used = 0;
    for (const std::string &e : g_path.entries)
        used += e.size() + 1;
    return used;
}

void CheckRoomFor(const std::string &name) {
    if (UsedBytes() + name.size() + 2 > PATH_TEXT_BYTES - 1)
        CBF_Error("#com_tmspath");
    if (PATH_Count() >= PATH_MAX_ENTRIES)
        CBF_Error("#com_toomanyspath");
}

bool Expand(const char *directory, std::string *out) {
    char expanded[FILE_PATH_BUFFER];
    if (!directory || !*directory || FILE_ExpandPath(expanded, directory) != nullptr)
        return false;
    *out = expanded;
    return true;
}

void Remove(const std::string &name) {
    for (auto it = g_path.entries.begin(); it != g_path.entries.end(); ++it) {
        if (*it == name) {
            g_path.entries.erase(it);
            return;
        }
    }
}

template <class Open> FileObject *SearchOpen(char *name, std::uint32_t flags, Open open) {
    // The attempts before the last stay quiet: only the name as given reports its error.
    const std::uint32_t quiet = flags & ~FILE_OPEN_MASK;
    if (FileObject *f = open(name, quiet))
        return f;
    const char *part = FILE_GetFileNamePart(name);
    if (*part) {
        for (const std::string &directory : g_path.entries) {
            std::string candidate = directory;
            if (!candidate.empty() && candidate.back() != '/')
                candidate.push_back('/');
            candidate += part;
            if (candidate.size() >= FILE_PATH_BUFFER)
                continue;
            if (FileObject *f = open(candidate.c_str(), quiet)) {
                std::memcpy(name, candidate.c_str(), candidate.size() + 1);
                return f;
            }
        }
    }
    return open(name, flags);
}

} // namespace

void PATH_Add(const char *directory, bool removeOnly) {
    std::string name;
    if (!Expand(directory, &name))
        return;
    Remove(name);
    PATH_RedrawWindow();
    if (removeOnly)
        return;
    CheckRoomFor(name);
    g_path.entries.push_back(std::move(name));
}

void PATH_AddFirst(const char *directory) {
    std::string name;
    if (!Expand(directory, &name))
        return;
    Remove(name);
    PATH_RedrawWindow();
    CheckRoomFor(name);
    g_path.entries.insert(g_path.entries.begin(), std::move(name));
}

void PATH_Clear() {
    g_path.entries.clear();
    PATH_RedrawWindow();
}

int PATH_Count() {
    return static_cast<int>(g_path.entries.size());
}

const char *PATH_Entry(int n) {
    return n >= 0 && n < PATH_Count() ? g_path.entries[static_cast<std::size_t>(n)].c_str() : nullptr;
}

void PATH_ShowList() {
    std::string text;
    for (const std::string &e : g_path.entries)
        text += e + " ";
    WIN_StatusMessage(text.c_str());
}

FileObject *PATH_OpenFile(char *name, std::uint32_t flags) {
    return SearchOpen(name, flags, [](const char *n, std::uint32_t f) { return FILE_Open(n, f); });
}

FileObject *PATH_OpenTextFile(char *name, std::uint32_t flags, int encoding) {
    return SearchOpen(name, flags,
                      [encoding](const char *n, std::uint32_t f) { return FILE_OpenText(n, f, encoding); });
}

FileObject *PATH_OpenSearched(const char *name, std::uint32_t flags, int encoding) {
    char buffer[FILE_PATH_BUFFER];
    const std::size_t n = strnlen(name, FILE_PATH_BUFFER - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = 0;
    return PATH_OpenTextFile(buffer, flags, encoding);
}

void PATH_StoreSection() {
    COM_StoreLine("PATH.RESet");
    // The directory scanner reads neither an expression nor a doubled quote: a name with a line end
    // or a double quote in it would come back as another directory, so it is left out.
    std::string quoted;
    for (const std::string &e : g_path.entries)
        if (!e.empty() && e.find('"') == std::string::npos && COM_StoreQuote(quoted, e.c_str(), false))
            COM_StorePrintf("PATH.Set %s ", quoted.c_str());
    COM_StoreEmptyLine();
}

// ---- Commands ----

namespace {

enum class Sign { None, Plus, Minus };

// The directory arguments up to the end of the line. A lone "+" or "-" in front is a sign; the
// commands without signs refuse it.
std::vector<std::string> ScanDirectories(Sign *sign) {
    std::vector<std::string> out;
    char directory[FILE_PATH_BUFFER];
    bool first = true;
    for (;;) {
        const char *at = CBF_SkipSpaces();
        if (!*at || !CBF_ScanDirectoryName(directory))
            break;
        const bool lone = std::strcmp(directory, "+") == 0 || std::strcmp(directory, "-") == 0;
        if (lone && first) {
            if (!sign) {
                CBF_SetScanPosition(at);
                CBF_Error("##com_path_direxpected");
            }
            *sign = directory[0] == '+' ? Sign::Plus : Sign::Minus;
        } else {
            out.emplace_back(directory);
        }
        first = false;
    }
    return out;
}

int CmdPath(std::intptr_t) {
    PATH_ShowList();
    Sign sign = Sign::None;
    const std::vector<std::string> directories = ScanDirectories(&sign);
    if (!CBF_EndOfArguments())
        return 1;
    if (sign == Sign::None)
        PATH_Clear();
    for (const std::string &d : directories)
        PATH_Add(d.c_str(), sign == Sign::Minus);
    PATH_ShowList();
    return 1;
}

int CmdSet(std::intptr_t removeOnly) {
    const std::vector<std::string> directories = ScanDirectories(nullptr);
    if (!CBF_EndOfArguments())
        return 1;
    for (const std::string &d : directories)
        PATH_Add(d.c_str(), removeOnly != 0);
    return 1;
}

int CmdUpDown(std::intptr_t up) {
    char directory[FILE_PATH_BUFFER] = {};
    CBF_ScanDirectoryName(directory);
    if (!CBF_EndOfArguments())
        return 1;
    if (up)
        PATH_AddFirst(directory);
    else
        PATH_Add(directory, false);
    return 1;
}

int CmdList(std::intptr_t) {
    if (CBF_EndOfArguments())
        PATH_OpenWindow();
    return 1;
}

int CmdReset(std::intptr_t) {
    if (CBF_EndOfArguments())
        PATH_Clear();
    return 1;
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, nullptr, nullptr, "", 0, CmdPath, nullptr, "@(=)path"},
    {CBF_TYPECOMMAND, "S", "SET", "Set", 0, CmdSet, nullptr, "@(=)path.set"},
    {CBF_TYPECOMMAND, "D", "DELETE", "Delete", 1, CmdSet, nullptr, "@(=)path.delete"},
    {CBF_TYPECOMMAND, "UP", "UP", "UP", 1, CmdUpDown, nullptr, "@(=)path.up"},
    {CBF_TYPECOMMAND, "DOWN", "DOWN", "DOWN", 0, CmdUpDown, nullptr, "@(=)path.down"},
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, CmdList, nullptr, "@(=)path.list"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CmdReset, nullptr, "@(=)path.reset"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "PATH", "PATH", "PATH", CBF_TableRef(groupTable), nullptr, nullptr, "@(=)path"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// ---- Functions ----

void FnNumber(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, PATH_Count());
}

void FnPath(ParResult *r, const ParResult *const *args) {
    const std::int64_t index = FCT_ArgClamped(args[0], -1, PATH_MAX_ENTRIES + 1);
    const char *entry = index <= PATH_MAX_ENTRIES ? PATH_Entry(static_cast<int>(index)) : nullptr;
    FCT_SetString(r, entry ? entry : "");
}

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("PATH.NUMBER", FCT_Conventional<FnNumber>, KEL_KIND_INTEGER),
    PAR_FunctionRow("PATH.PATH", FCT_Conventional<FnPath>, KEL_KIND_STRING, {KEL_KIND_INTEGER}),
    KelFunctionRecord{},
};

} // namespace

CBF_entry *PATH_CommandTable() {
    return commandTable;
}

KelFunctionRecord *PATH_FunctionTable() {
    return g_functions;
}

void PATH_Reset() {
    g_path = PathState{};
}

QVX_REGISTER_RESET(PATH_Reset, QVX_RESET_SERVICES)
