#include "emu/connmode.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "emu/debughardware.h"
#include "emu/hbx.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/dbgfuncs.h"

namespace {

constexpr int kModeTextMax = 63;
constexpr std::size_t kMciNameMax = 255;
constexpr std::size_t kRecordPositionMax = 4096;
constexpr std::size_t kFileHeaderBytes = 512;
constexpr int kStatusError = 113;
constexpr std::uint8_t kModel39DebugModule = 39;

struct ConnModeState {
    EmuConnectionState connection;
    EmuVersionContext context;
};
ConnModeState g_conn;

void Write(char *out, std::size_t size, const std::string &text) {
    if (out && size)
        std::snprintf(out, size, "%s", text.c_str());
}

bool NightlyOrInterim(std::uint32_t channel) {
    return channel == 'N' || channel == 'S';
}

bool ReleaseOrPre(std::uint32_t channel) {
    return channel == 'R' || channel == 'P';
}

std::string Field(const char *text, std::size_t width) {
    return std::string(text, strnlen(text, width));
}

// Repository texts compare without the host part and without a trailing separator.
std::string Repository(const QvxVersionRecord *record) {
    std::string text = VER_StripRepoHost(Field(record->RepoURL, sizeof record->RepoURL).c_str());
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

std::string BaseName(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int Dialog(const std::string &text) {
    std::string command = "DIALOG.OK \"" + text + "\"";
    CBF_ExecuteCommandLine(command.c_str());
    return 0;
}

} // namespace

bool EMU_AcceptConnectionMode(int mode, const char *text, const char *argument, char *errorText,
                              std::size_t errorSize) {
    const bool accepted = (mode >= 6 && mode <= 12) || mode == 14 || mode == 22 || mode == 33 || mode == 34;
    if (!accepted) {
        Write(errorText, errorSize, "Unknown Error");
        return false;
    }
    EmuConnectionState &c = g_conn.connection;
    const std::string arg = argument ? argument : "";
    c.mode = mode;
    c.text = std::string(text ? text : "").substr(0, kModeTextMax);
    c.notPlainHardware = mode != 6;
    if (mode == 7)
        c.noDebugger = true;
    if (mode == 12)
        c.boxDebugging = true;
    if (mode == 14)
        c.flashMode = true;
    if (mode == 22)
        c.gdbArgument = arg;
    if (mode == 33 || mode == 34) {
        c.mciLibraryInProcess = mode == 33;
        c.mciName = (!arg.empty() && arg[0] == ' ' ? arg.substr(1) : arg).substr(0, kMciNameMax);
    }
    return true;
}

bool EMU_CheckConnectionModeSupported(int mode, char *errorText, std::size_t errorSize) {
    if ((mode >= 6 && mode <= 14) || mode == 22 || mode == 33 || mode == 34)
        return true;
    char text[256];
    std::snprintf(text, sizeof text, "This driver code is not supported for architecture %s.",
                  COM_GetCpuArchitectureName());
    Write(errorText, errorSize, text);
    return false;
}

const EmuConnectionState &EMU_ConnectionState() {
    return g_conn.connection;
}

EmuVersionContext &EMU_VersionContext() {
    return g_conn.context;
}

std::uint32_t EMU_VersionMismatches(const QvxVersionRecord *own, const QvxVersionRecord *other) {
    const EmuVersionContext &context = g_conn.context;
    std::uint32_t kinds = 0;
    auto add = [&kinds](int kind) { kinds |= 1u << kind; };
    if (own->EmuMciAPI != other->EmuMciAPI)
        add(EMU_VERSION_ABI);
    if (!context.controllerFile.empty() &&
        EMU_ControllerFileOf(other) != BaseName(context.controllerFile.c_str()))
        add(EMU_VERSION_CONTROLLER_FILE);
    const std::uint32_t ownChannel = own->ReleaseType, otherChannel = other->ReleaseType;
    if (NightlyOrInterim(ownChannel) && static_cast<std::int64_t>(other->LastChangedRev) + 200 <
                                            static_cast<std::int64_t>(own->LastChangedRev))
        add(EMU_VERSION_BUILD_TOO_OLD);
    if (ownChannel != 'F' && context.pipelinedServer && !context.integrated &&
        !g_conn.connection.mciLibraryInProcess && NightlyOrInterim(ownChannel) &&
        std::memcmp(own->BuildTime, other->BuildTime, sizeof own->BuildTime) != 0 &&
        own->LastChangedRev != other->LastChangedRev)
        add(EMU_VERSION_BUILD_DIFFERS);
    const std::string ownRepository = Repository(own), otherRepository = Repository(other);
    if (!ownRepository.empty() && !otherRepository.empty() && ownRepository != otherRepository)
        add(EMU_VERSION_REPOSITORY);
    if ((ownChannel == 'R' || (ownChannel == 'P' && otherChannel == 'P')) &&
        (own->ReleaseMonth != other->ReleaseMonth || own->ReleaseYear != other->ReleaseYear))
        add(EMU_VERSION_RELEASE_DATE);
    if ((ownChannel == 'R' && otherChannel != 'R') ||
        (ownChannel != otherChannel && (ReleaseOrPre(ownChannel) || ReleaseOrPre(otherChannel))))
        add(EMU_VERSION_CHANNEL);
    return kinds;
}

std::string EMU_ControllerFileOf(const QvxVersionRecord *record) {
    return Field(record->Project, sizeof record->Project) +
           (g_conn.context.pipelinedServer ? ".dll" : ".qvx");
}

std::string EMU_RepositoryOf(const QvxVersionRecord *record) {
    return Repository(record);
}

int EMU_CompareVersionRecords(const QvxVersionRecord *own, const QvxVersionRecord *other) {
    // The kinds in the order in which one outweighs the next.
    static constexpr int kPriority[] = {
        EMU_VERSION_ABI,           EMU_VERSION_CONTROLLER_FILE, EMU_VERSION_BUILD_TOO_OLD,
        EMU_VERSION_BUILD_DIFFERS, EMU_VERSION_CHANNEL,         EMU_VERSION_RELEASE_DATE,
        EMU_VERSION_REPOSITORY,
    };
    const std::uint32_t kinds = EMU_VersionMismatches(own, other);
    for (int kind : kPriority)
        if (kinds & (1u << kind))
            return kind;
    return EMU_VERSION_COMPATIBLE;
}

int EMU_ReadVersionRecord(const char *path, QvxVersionRecord *record) {
    if (VER_IsValid(record) && record->ReleaseType != 'X')
        return 1;
    VER_Init(record);
    record->ReleaseType = 'X';
    FileObject *file = FILE_OpenSystemFile(path, FILE_OPEN_READ);
    if (!file) {
        HOST_ErrorPrintf("Failed to open %s", path);
        return kStatusError;
    }
    std::uint8_t header[kFileHeaderBytes];
    if (FILE_Read(file, header, sizeof header) != static_cast<std::int64_t>(sizeof header)) {
        FILE_Close(file);
        HOST_ErrorPrintf("Cannot read %s header", path);
        return kStatusError;
    }
    std::uint32_t position = 0;
    std::memcpy(&position, header + 52, sizeof position);
    if (position == 0 || position > kRecordPositionMax) {
        FILE_Close(file);
        HOST_ErrorPrintf("No version information in %s", path);
        return kStatusError;
    }
    QvxVersionRecord read;
    const bool ok = FILE_Seek(file, position) == static_cast<std::int64_t>(position) &&
                    FILE_Read(file, &read, sizeof read) == static_cast<std::int64_t>(sizeof read);
    FILE_Close(file);
    if (!ok || !VER_IsValid(&read)) {
        HOST_ErrorPrintf("Failed to read version from %s", path);
        return kStatusError;
    }
    VER_Sanitise(&read);
    *record = read;
    VER_SetSource(record, path, 0);
    return EMU_CompareVersionRecords(&QVXVER_Version, record);
}

const SystemFileVersionRow SystemFileVersionTable[] = {
    {"fcc5", 5},
    {"fcc.", 4},
};
const std::size_t SystemFileVersionTableSize =
    sizeof SystemFileVersionTable / sizeof SystemFileVersionTable[0];

int EMU_CheckSystemFileHeader(const std::uint8_t *header, std::size_t length, const char *fileName) {
    const std::string name = BaseName(fileName);
    bool corrupt = length < EMU_SYSTEM_FILE_HEADER_BYTES || std::memcmp(header, "quorvex", 7) != 0;
    if (!corrupt && header[57] > 5)
        corrupt = Field(reinterpret_cast<const char *>(header + 32), 16) != name;
    if (corrupt) {
        Dialog("QUORVEX system file " + name + " is corrupt.");
        return 255;
    }
    const EmuVersionContext &context = g_conn.context;
    const int useMask = context.useMask ? context.useMask() : -1;
    const char mci[8] = {'E', 'm', 'u', 'M', 'C', 'I', 0, 0};
    if (EMU_DebugHardwareSeam().vordex[0] == kModel39DebugModule && (useMask & 1) && HBX_HardwarePresent() &&
        std::memcmp(header + 104, mci, sizeof mci) != 0) {
        Dialog(
            "This software is not yet suitable for Velmor-II.\\nCheck if your debug cable or Nexus adapter "
            "is plugged correctly.\\nPlease contact support for updates.");
        return 254;
    }
    std::uint32_t version = 0;
    std::memcpy(&version, header + 48, sizeof version);
    for (std::size_t i = 0; i < SystemFileVersionTableSize; ++i) {
        const SystemFileVersionRow &row = SystemFileVersionTable[i];
        if (name.compare(0, std::strlen(row.prefix), row.prefix) == 0 && row.version != version) {
            Dialog("Version of file " + name + " does not match program version.\\nMake sure that new " +
                   name + " is in QUORVEX system directory.");
            return 253;
        }
    }
    return 0;
}

int EMU_CheckSystemFile(FileObject *file) {
    const std::int64_t position = FILE_Tell64(file);
    std::uint8_t header[EMU_SYSTEM_FILE_HEADER_BYTES] = {};
    std::int64_t n = FILE_Seek64(file, 0) == 0 ? FILE_Read(file, header, sizeof header) : -1;
    const int result =
        EMU_CheckSystemFileHeader(header, n < 0 ? 0 : static_cast<std::size_t>(n), FILE_GetName(file));
    FILE_Seek64(file, position);
    return result;
}

void EMU_ResetConnectionMode() {
    int (*useMask)() = g_conn.context.useMask;
    g_conn = ConnModeState{};
    // The use-mask reader is wiring, not state.
    g_conn.context.useMask = useMask;
}

QVX_REGISTER_RESET(EMU_ResetConnectionMode, QVX_RESET_SUBSYSTEM)
