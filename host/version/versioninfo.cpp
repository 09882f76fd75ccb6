#include "host/version/versioninfo.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/config.h"
#include "host/drivertable.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/osdriver.h"
#include "host/zrtl/resetreg.h"

namespace {

struct Component {
    const char *name;
    const QvxVersionRecord *record;
    VerResolver resolver;
};

struct VersionInfoState {
    QvxVersionRecord screen, fcc, fccCpu, fpga;
    Component components[VER_MAX_COMPONENTS];
    int count = 0;
    char screenLabel[24] = "";
    VersionInfoState() {
        VER_Init(&screen);
        VER_Init(&fcc);
        VER_Init(&fccCpu);
        VER_Init(&fpga);
        components[0] = {"SCREEN", &screen, nullptr};
        components[1] = {"KORRINTH", &QVXVER_Version, nullptr};
        components[2] = {"HOST", &QVXVER_Version, nullptr};
        components[3] = {"FCC", &fcc, nullptr};
        components[4] = {"FCCCPU", &fccCpu, nullptr};
        components[5] = {"FPGA", &fpga, nullptr};
        count = 6;
    }
};
std::unique_ptr<VersionInfoState> g_info;
VersionInfoState &S() {
    if (!g_info)
        g_info = std::make_unique<VersionInfoState>();
    return *g_info;
}

bool EqualNoCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

std::string Text(const char *field, std::size_t width) {
    std::size_t n = strnlen(field, width);
    return std::string(field, n > 128 ? 128 : n);
}

std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Date and time as the listings show them.
std::string DateTime(const std::uint32_t date[3], std::uint32_t secondsOfDay) {
    return Printf("%04u-%02u-%02u %02u:%02u:%02u", date[0], date[1], date[2], secondsOfDay / 3600 % 24,
                  secondsOfDay / 60 % 60, secondsOfDay % 60);
}

std::string Ipv4(std::uint32_t address) {
    return Printf("%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

bool IsBootRecord(const QvxVersionRecord *record) {
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(record->Project[i])) != "boot"[i])
            return false;
    return true;
}

enum Formatter { F_TEXT, F_NUMBER, F_HEX, F_BOOL, F_BASE, F_TIME, F_VERSION, F_FILE, F_HOST };
struct Field {
    const char *name;
    Formatter formatter;
    std::size_t offset, width;
};
#define VER_FIELD(member, formatter)                                                                         \
    { #member, formatter, offsetof(QvxVersionRecord, member), sizeof(QvxVersionRecord::member) }
const Field kFields[] = {
    VER_FIELD(Project, F_TEXT),
    VER_FIELD(LastChangedRev, F_NUMBER),
    VER_FIELD(LastChangedTime, F_TIME),
    VER_FIELD(Revision, F_TEXT),
    VER_FIELD(BaseRevision, F_BASE),
    VER_FIELD(RemoteAPI, F_NUMBER),
    VER_FIELD(EmuMciAPI, F_HEX),
    VER_FIELD(VordexDriver, F_HEX),
    VER_FIELD(RepoURL, F_TEXT),
    VER_FIELD(BuildTime, F_TIME),
    VER_FIELD(BuildHost, F_TEXT),
    VER_FIELD(BuildUser, F_TEXT),
    VER_FIELD(BuildEnv, F_TEXT),
    {"FILE", F_FILE, 0, 0},
    {"FILEHOST", F_HOST, 0, 0},
    {"Version", F_VERSION, 0, 0},
    VER_FIELD(ServicePack, F_NUMBER),
    {"ReleaseType", F_TEXT, offsetof(QvxVersionRecord, ReleaseType), 4},
    VER_FIELD(ReleaseMonth, F_NUMBER),
    VER_FIELD(ReleaseYear, F_NUMBER),
    VER_FIELD(BuildDebug, F_BOOL),
    VER_FIELD(Modified, F_BOOL),
    VER_FIELD(Split, F_BOOL),
    VER_FIELD(miX, F_BOOL),
    VER_FIELD(RepoRoot, F_TEXT),
    {"LASTCHANGEDREVISION", F_NUMBER, offsetof(QvxVersionRecord, LastChangedRev), 4},
};

std::string Format(const QvxVersionRecord *record, const Field &field, bool forced) {
    const auto *base = reinterpret_cast<const std::uint8_t *>(record) + field.offset;
    std::uint32_t word = 0;
    if (field.width == 4)
        std::memcpy(&word, base, 4);
    switch (field.formatter) {
    case F_TEXT:
        if (field.width == 4) // the release-type letter
            return word >= 0x20 && word < 0x7F ? std::string(1, static_cast<char>(word)) : std::string();
        return Text(reinterpret_cast<const char *>(base), field.width);
    case F_NUMBER:
        return forced || word ? Printf("%i.", static_cast<int>(word)) : "";
    case F_HEX:
        return forced || word ? Printf("0x%04X", word) : "";
    case F_BOOL:
        return word ? "TRUE()" : "FALSE()";
    case F_BASE:
        return forced || word != record->LastChangedRev ? Printf("%i.", static_cast<int>(word)) : "";
    case F_TIME: {
        std::uint32_t date[3];
        std::memcpy(date, base, sizeof date);
        if (!forced && date[0] == 0)
            return "";
        bool build = field.offset == offsetof(QvxVersionRecord, BuildTime);
        return DateTime(date, build ? record->BuildTimeOfDay : 12 * 3600);
    }
    case F_VERSION:
        return VER_VersionText(record);
    case F_FILE:
        if (IsBootRecord(record))
            return std::string(HOST_GetDirectories().systemDir) + "boot.qvx";
        return VER_GetSource(record, nullptr);
    case F_HOST: {
        std::uint32_t host = 0;
        VER_GetSource(IsBootRecord(record) ? &QVXVER_Version : record, &host);
        return forced || host ? Ipv4(host) : "";
    }
    }
    return "";
}

// The record of FCC or FCCCPU, or the own one where it is invalid.
const QvxVersionRecord *OrOwn(const QvxVersionRecord *record) {
    return VER_IsValid(record) ? record : &QVXVER_Version;
}

const char *FileNamePart(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// "1.2.3", "1.2.3rc4": the three parts, the suffix rank (0 a, 1 b, 2 rc, 3 none) and its number.
bool ParseVersion(const char *text, long parts[5]) {
    if (!text || std::strlen(text) > 32)
        return false;
    const char *p = text;
    for (int i = 0; i < 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        char *end;
        parts[i] = std::strtol(p, &end, 10);
        p = end;
        if (i < 2 && *p++ != '.')
            return false;
    }
    parts[3] = 3;
    parts[4] = 0;
    if (!*p)
        return true;
    if (std::strncmp(p, "rc", 2) == 0)
        parts[3] = 2, p += 2;
    else if (*p == 'a' || *p == 'b')
        parts[3] = *p == 'a' ? 0 : 1, ++p;
    else
        return false;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    char *end;
    parts[4] = std::strtol(p, &end, 10);
    return *end == 0;
}

} // namespace

QvxVersionRecord *VER_ScreenRecord() {
    return &S().screen;
}
QvxVersionRecord *VER_FccRecord() {
    return &S().fcc;
}
QvxVersionRecord *VER_FccCpuRecord() {
    return &S().fccCpu;
}
QvxVersionRecord *VER_FpgaRecord() {
    return &S().fpga;
}

bool VER_RegisterComponent(const QvxVersionRecord *record) {
    VersionInfoState &s = S();
    if (!record || s.count >= VER_MAX_COMPONENTS)
        return false;
    for (int i = 0; i < s.count; ++i)
        if (s.components[i].record == record)
            return false;
    s.components[s.count++] = {nullptr, record, nullptr};
    return true;
}

const QvxVersionRecord *VER_FindComponent(const char *name) {
    VersionInfoState &s = S();
    if (!name)
        return nullptr;
    for (int i = 0; i < s.count; ++i) {
        const Component &c = s.components[i];
        if (c.resolver)
            if (const QvxVersionRecord *r = c.resolver(name))
                return r;
        if ((c.name && EqualNoCase(c.name, name)) ||
            (c.record && EqualNoCase(Text(c.record->Project, sizeof c.record->Project).c_str(), name)))
            return c.record;
    }
    return nullptr;
}

std::string VER_FieldText(const QvxVersionRecord *record, const char *field, bool forced) {
    for (const Field &f : kFields)
        if (EqualNoCase(f.name, field))
            return Format(record, f, forced);
    return "";
}

const std::vector<const char *> &VER_FieldNames() {
    static const std::vector<const char *> names = [] {
        std::vector<const char *> out;
        for (const Field &f : kFields)
            out.push_back(f.name);
        return out;
    }();
    return names;
}

std::string HOST_FormatSoftwareVersion() {
    const QvxVersionRecord *own = &QVXVER_Version;
    const QvxVersionRecord *fcc = OrOwn(VER_FccRecord()), *cpu = OrOwn(VER_FccCpuRecord());
    std::uint32_t letter = own->ReleaseType;
    std::string text = Printf(
        "%c.%04i.%02i.%09u", letter >= 0x20 && letter < 0x7F ? static_cast<char>(letter) : '?',
        static_cast<int>(own->ReleaseYear), static_cast<int>(own->ReleaseMonth), VER_RevisionNumber(own));
    std::uint32_t ownRevision = VER_RevisionNumber(own);
    bool consistent = !fcc->miX && !cpu->miX && VER_RevisionNumber(fcc) == ownRevision &&
                      VER_RevisionNumber(cpu) == ownRevision &&
                      std::strcmp(fcc->RepoURL, own->RepoURL) == 0 &&
                      std::strcmp(cpu->RepoURL, own->RepoURL) == 0;
    if (fcc->Modified || cpu->Modified)
        text += "M";
    if (fcc->Split || cpu->Split)
        text += "S";
    if (!consistent)
        text += "X";
    if (fcc->BuildDebug || cpu->BuildDebug)
        text += "D";
    return text;
}

bool VER_IsAmbiguous() {
    const QvxVersionRecord *own = &QVXVER_Version;
    const QvxVersionRecord *fcc = OrOwn(VER_FccRecord()), *cpu = OrOwn(VER_FccCpuRecord());
    for (const QvxVersionRecord *r : {fcc, cpu}) {
        if (r->miX || r->Split || r->Modified || r->BaseRevision != own->BaseRevision ||
            r->ReleaseType != own->ReleaseType || VER_RevisionNumber(r) != VER_RevisionNumber(own) ||
            std::strcmp(r->RepoURL, own->RepoURL) != 0)
            return true;
    }
    return fcc->VordexDriver != own->VordexDriver || cpu->EmuMciAPI != own->EmuMciAPI;
}

std::string VER_BuildText(bool explain) {
    const QvxVersionRecord *own = &QVXVER_Version;
    std::string text =
        Printf("%i--%i.", static_cast<int>(own->BaseRevision), static_cast<int>(own->LastChangedRev));
    if (!VER_IsAmbiguous())
        return text;
    text += " (ambiguous)";
    if (!explain)
        return text;
    for (const QvxVersionRecord *r : {OrOwn(VER_FccCpuRecord()), OrOwn(VER_FccRecord())}) {
        if (r->LastChangedRev == own->LastChangedRev)
            continue;
        std::string source = VER_GetSource(r, nullptr);
        text.pop_back();
        text += Printf(": %.64s has a %s build number!)", FileNamePart(source),
                       r->LastChangedRev < own->LastChangedRev ? "lower" : "higher");
        break;
    }
    return text;
}

int VER_CompareVersionText(const char *a, const char *b) {
    long x[5], y[5];
    if (!ParseVersion(a, x) || !ParseVersion(b, y))
        return -1;
    for (int i = 0; i < 5; ++i)
        if (x[i] != y[i])
            return x[i] > y[i] ? 1 : -1;
    return 1;
}

std::string VER_OsVersionText(unsigned system, unsigned major, unsigned minor, unsigned build,
                              unsigned revision, unsigned productType) {
    constexpr unsigned kWindows = 2;
    bool workstation = productType == 1;
    if (system == kWindows) {
        if (major < 5)
            return Printf("Windows NT %u.%u", major, minor);
        if (major == 5 && minor <= 2) {
            static const char *const names[] = {"2000", "XP", "Server 2003"};
            return Printf("Windows %s", names[minor]);
        }
        if (major == 6 && minor <= 3) {
            static const char *const desk[] = {"Vista", "7", "8", "8.1"};
            static const char *const server[] = {"Server 2008", "Server 2008 R2", "Server 2012",
                                                 "Server 2012 R2"};
            return Printf("Windows %s", workstation ? desk[minor] : server[minor]);
        }
        if (major == 10) {
            unsigned release = workstation     ? (build < 22000 ? 10 : 11)
                               : build < 17623 ? 2016
                               : build < 20348 ? 2019
                                               : 2022;
            return Printf("Windows %s%u (Build %u.%u)", workstation ? "" : "Server ", release, build,
                          revision);
        }
    }
    if (system < 16)
        return Printf("Windows [Version %u.%u.%u]", major, minor, build);
    if (system < 32) {
        const char *arch = system == 16   ? "x86"
                           : system == 17 ? "x86_64"
                           : system == 24 ? "PowerPC"
                           : system == 26 ? "armhf"
                           : system == 27 ? "AArch64"
                                          : "?";
        return Printf("Linux (%s)", arch);
    }
    if (system < 48)
        return "Sun Solaris";
    if (system < 64)
        return "HP-UX";
    if (system < 80) {
        const char *name = major == 10 && minor <= 11 ? "Mac OS X" : "macOS";
        const char *arch = system == 65 ? "x86_64" : system == 75 ? "arm64" : "?";
        return Printf("%s %i.%i.%i (%s)", name, static_cast<int>(major), static_cast<int>(minor),
                      static_cast<int>(build), arch);
    }
    return "???";
}

std::string VER_HostOsVersionText() {
    std::uint8_t request[4];
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_OsVersion, nullptr, 0);
    const std::uint8_t *reply = HOST_SendDriverRequest(request);
    if (HOST_GetU16(reply) < 16)
        return "???";
    std::uint32_t build, revision;
    std::memcpy(&build, reply + 10, 4);
    std::memcpy(&revision, reply + 14, 4);
    return VER_OsVersionText(reply[2], reply[3], reply[4], build, revision, reply[8]);
}

int HOST_OsVersionText(char *buffer, std::size_t size) {
    if (size == 0)
        return 0;
    std::snprintf(buffer, size, "%s", VER_HostOsVersionText().c_str());
    return static_cast<int>(std::strlen(buffer));
}

std::string VER_AutostartLogName(const char *tempDirectory, const char *instanceId, unsigned instanceNumber) {
    std::string dir = tempDirectory ? tempDirectory : "";
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir +
           Printf("%s_%s_%02u_autostart.log", instanceId ? instanceId : "", "qvxmnios", instanceNumber % 100);
}

std::string VER_PrintLine(const char *label, const char *text) {
    if (!label || !text)
        return "";
    return Printf("   %-13s %s\n", label, text);
}

std::string VER_PrintLineRev(const char *label, const char *text, unsigned revision) {
    if (!revision)
        return VER_PrintLine(label, text);
    std::string rev = Printf("(Rev.%u)", revision);
    int width = 57 - static_cast<int>(rev.size());
    return Printf("   %-13s %-*s%s\n", label ? label : "", width, text ? text : "", rev.c_str());
}

std::vector<std::string> VER_PrintRecord(const QvxVersionRecord *record, const char *label, bool detailed) {
    std::vector<std::string> lines;
    if (!VER_IsValid(record))
        return lines;
    static const unsigned kDays[13] = {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::uint32_t *date =
        record->Modified || record->Split || record->miX ? record->BuildTime : record->LastChangedTime;
    unsigned month = date[1] > 12 ? 0 : date[1];
    unsigned day = date[2] > kDays[month] ? kDays[month] : date[2];
    std::string fitted = std::string(label ? label : "").substr(0, 36);
    lines.push_back(Printf("%6s %2u %04u   %s (%s)\n", VER_MonthName(month), day, date[0] & 0x1FFF,
                           fitted.c_str(), VER_VersionText(record).c_str()));
    if (detailed)
        for (int i = 0; i < 13; ++i) {
            std::string text = Format(record, kFields[i], false);
            if (!text.empty())
                lines.push_back(Printf("   %-15s: %s\n", kFields[i].name, text.c_str()));
        }
    return lines;
}

bool VER_ScreenRecordReply(const std::uint8_t *reply) {
    std::size_t length = HOST_GetU16(reply);
    if (length == 0 || reply[2] != 0)
        return false;
    const char *file = reinterpret_cast<const char *>(reply + 3);
    std::size_t rest = length - 1;
    std::size_t fileLength = strnlen(file, rest);
    if (fileLength + 1 >= rest)
        return false;
    const char *name = file + fileLength + 1;
    std::size_t nameLength = strnlen(name, rest - fileLength - 1);
    std::size_t recordAt = fileLength + 1 + nameLength + 1;
    // The record must lie wholly inside the reply.
    if (recordAt + sizeof(QvxVersionRecord) > rest)
        return false;
    VersionInfoState &s = S();
    std::memcpy(&s.screen, file + recordAt, sizeof s.screen);
    VER_Swap(&s.screen);
    VER_SetSource(&s.screen, std::string(file, fileLength).c_str(), HOST_GetHostIpAddress());
    std::snprintf(s.screenLabel, sizeof s.screenLabel, "%.*s Screen Driver", static_cast<int>(nameLength),
                  name);
    return true;
}

const char *VER_ScreenLabel() {
    return S().screenLabel;
}

void VER_SetupRecords() {
    VersionInfoState &s = S();
    VER_Init(&s.fccCpu);
    VER_Init(&s.screen);
    s.screenLabel[0] = 0;
    VER_SetSource(&QVXVER_Version, HOST_GetDirectories().executablePath, HOST_GetHostIpAddress());
    std::uint8_t request[8];
    const std::uint16_t subCode = VER_SCREEN_RECORD_REQUEST;
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_ForwardScreen, &subCode, sizeof subCode);
    VER_ScreenRecordReply(HOST_SendDriverRequest(request));
}

std::string VER_FileDateText(const char *path) {
    char expanded[FILE_PATH_BUFFER];
    if (!path || !*path || FILE_ExpandPath(expanded, path) != nullptr || FILE_GetInfo(expanded, 0) < 0)
        return "";
    const FileInfo &info = FILE_GetInfoRecord();
    if (info.attributes & 1)
        return "";
    return Printf("%s %2d %04d", VER_MonthName(static_cast<std::uint32_t>(info.month + 1)), info.day,
                  info.year);
}

std::string VER_PrintFile(const char *path, std::uint32_t hostAddress) {
    if (!path)
        return "";
    if (hostAddress != HOST_GetHostIpAddress())
        return Printf("%s  @  %s\n", path, Ipv4(hostAddress).c_str());
    return std::string(path) + "\n";
}

std::string VER_PrintSystemFile(const char *name) {
    char expanded[FILE_PATH_BUFFER];
    if (!name || FILE_ExpandSystemPath(expanded, name) != nullptr)
        return "";
    return VER_PrintFile(expanded, HOST_GetHostIpAddress());
}

std::string VER_InterfaceModelName(int) {
    return "";
}

void VER_ResetComponents() {
    g_info.reset();
}

QVX_REGISTER_RESET(VER_ResetComponents, QVX_RESET_HOST)
