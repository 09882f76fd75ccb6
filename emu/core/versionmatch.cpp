// The version match between the program and the debug driver that runs on the module (or in the
// MCI library), and the driver components' lines of the software version listing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "emu/connmode.h"
#include "emu/core/start.h"
#include "emu/hbx/config.h"
#include "emu/log.h"
#include "emu/message.h"
#include "emu/transport.h"
#include "host/file/prefs.h"
#include "host/version/version.h"
#include "host/zrtl/resetreg.h"
#include "sr/packagetree.h"
#include "win/input/area.h"

namespace {

constexpr std::uint32_t kVersionRecordRequest = 0x8000000E;
constexpr std::uint32_t kRequestPackage = 3;
constexpr std::uint32_t kReplyPackage = 19;
constexpr int kPackageTreeCode = 69;
constexpr int kStatusNotSupported = 10;
constexpr int kStatusMismatch = 102;

struct VersionState {
    QvxVersionRecord driver{};
};
VersionState g_version;

void ResetVersions() {
    g_version = VersionState{};
}

std::string Field(const char *text, std::size_t width) {
    return std::string(text, strnlen(text, width));
}

bool ReleaseClass(std::uint32_t channel) {
    return channel == 'R' || channel == 'P' || channel == 'L';
}

// The main firmware files are always checked for their repository.
bool MainFirmwareFile(const std::string &name) {
    return name.compare(0, 3, "fcc") == 0;
}

std::string DriverName(const char *driverFile) {
    if (driverFile && driverFile[0])
        return driverFile;
    if (EMU_ConnectionState().mciLibraryInProcess)
        return "VureVUR (vurevur.dll)";
    const std::string &controller = EMU_VersionContext().controllerFile;
    if (!controller.empty()) {
        const std::size_t slash = controller.find_last_of('/');
        return slash == std::string::npos ? controller : controller.substr(slash + 1);
    }
    return "EmuMCI (fcc*.qvx)";
}

char Letter(std::uint32_t channel) {
    return static_cast<char>(channel & 0xFF);
}

void AddVersionLine(const char *label, const QvxVersionRecord &record) {
    if (!VER_IsValid(&record))
        return;
    const std::string line = std::string(label) + " " + VER_VersionText(&record);
    AREA_Print(0, line.c_str());
}

} // namespace

int EMU_VerifyPackageTreeVersion() {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = kPackageTreeCode;
    const std::uint32_t capacity =
        static_cast<std::uint32_t>(std::clamp(HBX_Config().maxTransfer, 16, EMU_MSG_PAYLOAD_MAX));
    CPackageTreeWriter writer(message->Payload(), capacity);
    writer.BeginPackage(writer.Current(), kRequestPackage, 4);
    writer.WriteUInt32(writer.Current(), kVersionRecordRequest);
    const std::uint32_t size = writer.Finish();
    message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(size));
    EMU_MsgSend(message, EMU_MSG_HEADER + static_cast<int>(size), 16);
    int status = EMU_MsgWaitReply(message);
    if (status == 1) {
        status = kStatusNotSupported;
        PackageTreeReader reader;
        PackageTreeReaderLevel *level =
            PackageTreeReader_Init(&reader, message->Payload(), message->ReplyLength());
        for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
            if (level->id != kReplyPackage || PackageTreeReader_ReadUInt32(level) != kVersionRecordRequest)
                continue;
            QvxVersionRecord record;
            // A record without the version marker or with an unknown layout counts as missing.
            if (PackageTreeReader_ReadBytes(level, &record, sizeof record) && VER_IsValid(&record)) {
                VER_Sanitise(&record);
                g_version.driver = record;
                status = 1;
            }
            break;
        }
    }
    const int completed = EMU_MsgComplete(message);
    return status == 1 ? completed : status;
}

const QvxVersionRecord &EMU_DriverVersionRecord() {
    return g_version.driver;
}

int EMU_MatchVersions(const QvxVersionRecord *own, const QvxVersionRecord *driver, const char *driverFile) {
    const std::string ownProject = Field(own->Project, sizeof own->Project);
    const std::string ownName = ownProject.empty() ? "qvxm*" : ownProject;
    const std::string driverName = DriverName(driverFile);
    const char *o = ownName.c_str();
    const char *d = driverName.c_str();
    const std::uint32_t kinds = EMU_VersionMismatches(own, driver);
    auto has = [kinds](int kind) { return (kinds & (1u << kind)) != 0; };
    bool mismatch = false;

    const bool releaseKindsAgree = ReleaseClass(own->ReleaseType) == ReleaseClass(driver->ReleaseType);
    if (has(EMU_VERSION_ABI) || !releaseKindsAgree) {
        mismatch = true;
        if ((own->EmuMciAPI >> 31) == (driver->EmuMciAPI >> 31) && releaseKindsAgree)
            EMU_LogPrintf("Korrinth %s ABI-Vers. %u does not match with %s ABI-Vers. %u => FAILED", o,
                          own->EmuMciAPI & 0x7FFFFFFFu, d, driver->EmuMciAPI & 0x7FFFFFFFu);
        else
            EMU_LogPrintf("Korrinth %s release type %c does not match with %s release type %s => FAILED", o,
                          Letter(own->ReleaseType), d, "R,P, or L");
    }
    if (has(EMU_VERSION_CONTROLLER_FILE)) {
        mismatch = true;
        EMU_LogPrintf("Controller file %s is not of type %s => FAILED",
                      EMU_VersionContext().controllerFile.c_str(), EMU_ControllerFileOf(driver).c_str());
    }
    if (has(EMU_VERSION_BUILD_TOO_OLD)) {
        mismatch = true;
        EMU_LogPrintf("Korrinth %s version %d does not match with %s version %d => FAILED", o,
                      static_cast<int>(own->LastChangedRev), d, static_cast<int>(driver->LastChangedRev));
    }
    if (has(EMU_VERSION_BUILD_DIFFERS)) {
        mismatch = true;
        EMU_LogPrintf(
            "Korrinth %s build %d (%04d-%02d-%02d) does not match with %s build %d (%04d-%02d-%02d) => "
            "FAILED",
            o, static_cast<int>(own->LastChangedRev), static_cast<int>(own->BuildTime[0]),
            static_cast<int>(own->BuildTime[1]), static_cast<int>(own->BuildTime[2]), d,
            static_cast<int>(driver->LastChangedRev), static_cast<int>(driver->BuildTime[0]),
            static_cast<int>(driver->BuildTime[1]), static_cast<int>(driver->BuildTime[2]));
    }
    if (has(EMU_VERSION_RELEASE_DATE)) {
        mismatch = true;
        EMU_LogPrintf(
            "Korrinth %s release date %02d.%04d does not match with %s build date %02d.%04d => FAILED", o,
            static_cast<int>(own->ReleaseMonth), static_cast<int>(own->ReleaseYear), d,
            static_cast<int>(driver->ReleaseMonth), static_cast<int>(driver->ReleaseYear));
    }
    if (has(EMU_VERSION_CHANNEL)) {
        mismatch = true;
        EMU_LogPrintf("Korrinth %s release type %c does not match with %s release type %c => FAILED", o,
                      Letter(own->ReleaseType), d, Letter(driver->ReleaseType));
    }
    if (has(EMU_VERSION_REPOSITORY)) {
        EMU_LogPrintf(
            "Version of Korrinth (%s) does not match with %s because of different build repositories", o, d);
        const int width = static_cast<int>(std::max(ownName.size(), driverName.size()));
        EMU_LogPrintf("  %-*s repo: %s ", width, o, EMU_RepositoryOf(own).c_str());
        EMU_LogPrintf("  %-*s repo: %s ", width, d, EMU_RepositoryOf(driver).c_str());
        // Only a released driver insists on its own repository; a developer may relax that.
        std::uint8_t relaxed = 0;
        PREF_GetBool("Error.RelaxRepositoryMismatch", &relaxed, 0);
        if (MainFirmwareFile(driverName) || (ReleaseClass(driver->ReleaseType) && !relaxed)) {
            mismatch = true;
            AddVersionLine(d, *driver);
        }
    }
    return mismatch ? kStatusMismatch : 1;
}

void EMU_ShowDriverVersions(int) {
    const std::uint32_t flags = EMU_InterfaceFlags();
    const EmuModuleScan &scan = EMU_ModuleScan();
    std::string device = "Dbg.Module";
    if ((flags & (EMU_IF_PIPELINED_GROUP | EMU_IF_PASSIVE)) ||
        (EMU_LinkKind() == 2 && EMU_ModuleBusControllerFound())) {
        device = "Velmor";
        if (scan.deviceKind == 41)
            device = "Pirrik";
        else if (scan.deviceKind == 43)
            device = "Brennic";
    }
    const QvxVersionRecord &driver = EMU_DriverVersionRecord();
    if (flags & EMU_IF_MCI) {
        if (!EMU_ConnectionState().mciLibraryInProcess)
            AddVersionLine("Debug Driver Server", driver);
        AddVersionLine("Debug Driver Library", driver);
    }
    // The communication driver's and the FPGA design's records are not read by this program yet;
    // only the debug driver's record (read at the start) has a line.
    AddVersionLine((device + " Debug Driver").c_str(), driver);
}

QVX_REGISTER_RESET(ResetVersions, QVX_RESET_SUBSYSTEM)
