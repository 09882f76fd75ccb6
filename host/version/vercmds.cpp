#include "host/version/vercmds.h"

#include <cstdio>
#include <cstring>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/result.h"
#include "host/config.h"
#include "host/drivertable.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "host/messages.h"
#include "host/osdriver.h"
#include "host/version/versioninfo.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/helpdb.h"
#include "win/message.h"

namespace {

constexpr const char *kEdition = " for Nios II";
constexpr const char *kMinimumClient = "1.0.0";

struct VerCmdState {
    std::vector<std::string> lastList;
};
VerCmdState g_cmd;

std::string Line(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c) + "\n";
}

// The path as the panel shows it: a lower-case drive letter upper case ("/" stays the separator
// of this platform).
std::string PanelPath(std::string path) {
    if (path.size() >= 2 && path[1] == ':' && path[0] >= 'a' && path[0] <= 'z')
        path[0] = static_cast<char>(path[0] - 'a' + 'A');
    return path;
}

std::string ShortConfigPath(const std::string &path) {
    if (path.size() <= 46)
        return path;
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    int keep = 44 - static_cast<int>(name.size());
    if (keep < 0)
        keep = 0;
    if (static_cast<std::size_t>(keep) < dir.size() && dir[static_cast<std::size_t>(keep)] == '/')
        ++keep;
    char out[1200];
    std::snprintf(out, sizeof out, "%.*s....%c%s", keep, dir.c_str(), '/', name.c_str());
    return out;
}

void SetText(ParResult *r, const std::string &text) {
    PAR_SetString(*r, text.c_str(), text.size());
}

std::string Field(const char *field) {
    return VER_FieldText(&QVXVER_Version, field, true);
}

void FnBuild(ParResult *r, const ParResult *const *) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, QVXVER_Version.LastChangedRev);
}
void FnBuildBase(ParResult *r, const ParResult *const *) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, QVXVER_Version.BaseRevision);
}
void FnBuildAmbiguous(ParResult *r, const ParResult *const *) {
    PAR_SetBoolean(*r, CBF_GetExecuteMode() != 0 && VER_IsAmbiguous());
}
void FnDate(ParResult *r, const ParResult *const *) {
    char text[32];
    std::snprintf(text, sizeof text, "%04i/%02i", static_cast<int>(QVXVER_Version.ReleaseYear),
                  static_cast<int>(QVXVER_Version.ReleaseMonth));
    SetText(r, text);
}
void FnSoftware(ParResult *r, const ParResult *const *) {
    SetText(r, HOST_FormatSoftwareVersion());
}
void FnSoftwareType(ParResult *r, const ParResult *const *) {
    SetText(r, HOST_FormatSoftwareVersion().substr(0, 1));
}
void FnSoftware2(ParResult *r, const ParResult *const *args) {
    const char *component = args[0] ? args[0]->value.s : "";
    const QvxVersionRecord *record = VER_FindComponent(component);
    if (!record)
        CBF_Error("##CBF_INVKEYWORDWITHARG", {component});
    SetText(r, CBF_GetExecuteMode() != 0 && args[1] ? VER_FieldText(record, args[1]->value.s, true) : "");
}
void FnRepo(ParResult *r, const ParResult *const *) {
    if (CBF_GetExecuteMode() != 0)
        HOST_WarningPrintf(
            "Function VERSION.REPO() outdated. Please use VERSION.SOFTWARE2(Korrinth,RepoURL)");
    SetText(r, Field("RepoURL"));
}
void FnRev(ParResult *r, const ParResult *const *) {
    if (CBF_GetExecuteMode() != 0)
        HOST_WarningPrintf(
            "Function VERSION.REV() outdated. Please use VERSION.SOFTWARE2(Korrinth,Revision)");
    SetText(r, Field("Revision"));
}
void FnPyrcl(ParResult *r, const ParResult *const *args) {
    if (!args[0] || !args[0]->value.s[0]) {
        SetText(r, "");
        return;
    }
    if (VER_CompareVersionText(args[0]->value.s, kMinimumClient) >= 0) {
        SetText(r, "OK");
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "QUORVEX requires client version of at least %s", kMinimumClient);
    SetText(r, text);
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, std::uint32_t result,
                      std::uint32_t args = 0, std::uint8_t extraFlags = 0) {
    KelFunctionRecord row{};
    row.flags = static_cast<std::uint8_t>(KEL_FN_CANONICAL | extraFlags);
    std::snprintf(row.name, sizeof row.name, "%s", name);
    row.handler = handler;
    row.resultKind = result;
    row.argCount = args;
    row.rawTextArgs = (1u << args) - 1;
    for (std::uint32_t i = 0; i < args; ++i)
        row.argKinds[i] = PAR_OP_STRING;
    return row;
}

KelFunctionRecord g_functions[] = {
    Row("VERSION.BUILD", FnBuild, PAR_OP_INTEGER),
    Row("VERSION.BUILD.BASE", FnBuildBase, PAR_OP_INTEGER),
    Row("VERSION.BUILD.AMBIGUOUS", FnBuildAmbiguous, PAR_OP_BOOLEAN),
    Row("VERSION.DATE", FnDate, PAR_OP_STRING),
    Row("VERSION.SOFTWARE", FnSoftware, PAR_OP_STRING),
    Row("VERSION.SOFTWARE.TYPE", FnSoftwareType, PAR_OP_STRING),
    Row("VERSION.SOFTWARE2", FnSoftware2, PAR_OP_STRING, 2),
    Row("VERSION.REPO", FnRepo, PAR_OP_STRING),
    Row("VERSION.REV", FnRev, PAR_OP_STRING),
    Row("VERSION.PYRCL", FnPyrcl, PAR_OP_STRING, 1, KEL_FN_OPTIONALARGS),
    KelFunctionRecord{},
};

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "VIEW", "VIEW", "view", 0, VER_CmdView, nullptr, "@(=):version."},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "VIEW0", "VIEW0", "", 0, VER_CmdView, nullptr, "@(=):version."},
    {CBF_TYPECOMMAND, "SOFTWARE", "SOFTWARE", "SOFTWARE", 0, VER_CmdSoftware, nullptr,
     "@(=):version.software"},
    {CBF_TYPECOMMAND, "SOFTWARE2", "SOFTWARE2", "SOFTWARE2", 1, VER_CmdSoftware, nullptr,
     "@(=):version.software"},
    {CBF_TYPECOMMAND, "HARDWARE", "HARDWARE", "HARDWARE", 0, VER_CmdHardware, nullptr,
     "@(=):version.hardware"},
    {CBF_TYPECOMMAND, "HARDWARE2", "HARDWARE2", "HARDWARE2", 1, VER_CmdHardware, nullptr,
     "@(=):version.hardware"},
    {CBF_TYPECOMMAND, "ENV", "ENVIRONMENT", "ENVironment", 0, VER_CmdEnvironment, nullptr,
     "@(=):version.env"},
    {CBF_TYPECOMMAND, "TPL", "THIRDPARTYLICENSES", "ThirdPartyLicenses", 0, VER_CmdLicenses, nullptr,
     "@(=):version.tpl"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "VERSION", "VERSION", "VERSION", CBF_TableRef(groupTable), nullptr, nullptr,
     "@(=):version."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *VER_CommandTable() {
    return commandTable;
}
CBF_entry *VER_GroupTable() {
    return groupTable;
}
KelFunctionRecord *VER_FunctionTable() {
    return g_functions;
}

void VER_ShowTextList(const std::vector<std::string> &lines) {
    g_cmd.lastList.clear();
    for (const std::string &text : lines) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            g_cmd.lastList.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const std::string &line : g_cmd.lastList)
        AREA_Print(0, line.c_str());
    AREA_ShowWindow(0);
}

const std::vector<std::string> &VER_LastTextList() {
    return g_cmd.lastList;
}

std::vector<std::string> VER_PrintComponents(bool detailed) {
    std::uint8_t request[4];
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_ProgramIdentification, nullptr, 0);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    std::size_t length = HOST_GetU16(reply);
    if (length > 4096)
        length = 4096;
    std::vector<std::string> strings;
    for (std::size_t at = 0; at < length;) {
        const char *text = reinterpret_cast<const char *>(reply + 2 + at);
        std::size_t n = strnlen(text, length - at);
        strings.emplace_back(text, n);
        at += n + 1;
    }
    std::vector<std::string> lines;
    std::string ownFile = strings.empty() ? "" : strings[0];
    for (std::size_t i = 2; i + 1 < strings.size(); i += 2) {
        if (strings[i].empty())
            break;
        std::size_t split = strings[i + 1].find("   ");
        std::string label = strings[i + 1].substr(0, split);
        std::string text = split == std::string::npos ? "" : strings[i + 1].substr(split + 3);
        lines.push_back(strings[i] + "\n");
        lines.push_back(VER_PrintLine(label.c_str(), text.c_str()));
    }
    if (VER_IsValid(VER_ScreenRecord())) {
        lines.push_back(VER_GetSource(VER_ScreenRecord(), nullptr) + "\n");
        for (std::string &line : VER_PrintRecord(VER_ScreenRecord(), VER_ScreenLabel(), detailed))
            lines.push_back(line);
    }
    lines.push_back(ownFile + "\n");
    for (std::string &line : VER_PrintRecord(&QVXVER_Version, "Korrinth", detailed))
        lines.push_back(line);
    return lines;
}

int VER_CmdSoftware(std::intptr_t extended) {
    if (!CBF_EndOfArguments())
        return 1;
    char text[256];
    std::vector<std::string> lines;
    std::snprintf(text, sizeof text, "QUORVEX%s\n", kEdition);
    lines.push_back(text);
    std::snprintf(text, sizeof text, "   %s (%i-bit)\n", VER_ReleaseText(&QVXVER_Version).c_str(),
                  VER_WORD_BITS);
    lines.push_back(text);
    lines.push_back("   Software Version: " + HOST_FormatSoftwareVersion() + "\n");
    lines.push_back("   Build: " + VER_BuildText(true) + "\n");
    lines.push_back(Line('-', 77));
    for (std::string &line : VER_PrintComponents(extended != 0))
        lines.push_back(line);
    for (std::string &line : HELP_VersionLines())
        lines.push_back(line);
    VER_ShowTextList(lines);
    return 1;
}

int VER_CmdHardware(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    // The debug-hardware link adds its lines; without it the list is empty.
    VER_ShowTextList({});
    return 1;
}

int VER_CmdEnvironment(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    VER_ShowTextList({});
    return 1;
}

int VER_CmdLicenses(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    std::vector<std::string> lines{
        "QUORVEX 3rd party license information\n",
        "(for more details: check sub-folder \"licenses\" of your QUORVEX installation)\n",
        Line('-', 79),
        "\n",
    };
    std::string name = std::string(FILE_GetSystemDirectory()) + "/licenses/readme_3rd-party-software.txt";
    FileObject *file = FILE_OpenText(name.c_str(), FILE_OPEN_READ | FILE_OPEN_TEXT, FILE_ENC_DETECT);
    if (!file) {
        lines.push_back("Please check the file\n");
        lines.push_back("  readme_3rd-party-software.txt\n");
        lines.push_back("in the sub-directory \"licenses\" of your QUORVEX installation!\n");
    } else {
        char buffer[256];
        for (;;) {
            std::int64_t r = FILE_ReadLineCrLf(file, buffer, sizeof buffer);
            if (r <= 0)
                break;
            lines.push_back(std::string(buffer, strnlen(buffer, sizeof buffer)) + "\n");
            if (static_cast<std::size_t>(r) == sizeof buffer) {
                // Only the first 255 characters of a longer line are shown.
                while (FILE_ReadLineCrLf(file, buffer, sizeof buffer) ==
                       static_cast<std::int64_t>(sizeof buffer)) {
                }
            }
        }
        FILE_Close(file);
    }
    VER_ShowTextList(lines);
    return 1;
}

int VER_CmdView(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    const HostDirectories &d = HOST_GetDirectories();
    char text[1400];
    std::vector<std::string> lines{"MICROPROCESSOR DEVELOPMENT SYSTEM\n",
                                   std::string("Copyright (c) ") + VER_CopyrightYears() + " Quorvex\n"};
    std::snprintf(text, sizeof text, "Software: %s (%i-bit)\n", VER_ReleaseText(&QVXVER_Version).c_str(),
                  VER_WORD_BITS);
    lines.push_back(text);
    lines.push_back("Software Version: " + HOST_FormatSoftwareVersion() + "\n");
    std::snprintf(text, sizeof text, "Build: %s %02i/%04i\n", VER_BuildText(false).c_str(),
                  static_cast<int>(QVXVER_Version.ReleaseMonth),
                  static_cast<int>(QVXVER_Version.ReleaseYear));
    lines.push_back(text);
    lines.push_back("Environment: " + VER_HostOsVersionText() + "\n");
    lines.push_back("SYS: " + PanelPath(d.systemDir) + "\n");
    lines.push_back("TMP: " + PanelPath(d.tempDir) + "\n");
    lines.push_back("CONFIG: " + ShortConfigPath(d.configFile) + "\n");
    VER_ShowTextList(lines);
    return 1;
}

void VER_ResetCommands() {
    g_cmd = VerCmdState{};
}

QVX_REGISTER_RESET(VER_ResetCommands, QVX_RESET_HOST)
