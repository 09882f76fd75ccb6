#include "host/version/version.h"

#include "host/zrtl/resetreg.h"
#include <cstdio>
#include <cstring>

namespace {

constexpr char kMarker[16] = "\0@VERSION-INFO@";

constexpr int MonthOf(const char *date) {
    const char *names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int i = 0; i < 12; ++i)
        if (date[0] == names[i * 3] && date[1] == names[i * 3 + 1] && date[2] == names[i * 3 + 2])
            return i + 1;
    return 0;
}
constexpr std::uint32_t Digits(const char *p, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value * 10 + (p[i] == ' ' ? 0 : static_cast<std::uint32_t>(p[i] - '0'));
    return value;
}
// The compiler's build date and time ("Mmm dd yyyy", "hh:mm:ss").
constexpr std::uint32_t kBuildYear = Digits(__DATE__ + 7, 4);
constexpr std::uint32_t kBuildMonth = MonthOf(__DATE__);
constexpr std::uint32_t kBuildDay = Digits(__DATE__ + 4, 2);
constexpr std::uint32_t kBuildSeconds =
    Digits(__TIME__, 2) * 3600 + Digits(__TIME__ + 3, 2) * 60 + Digits(__TIME__ + 6, 2);

std::uint32_t Swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
void SwapWords(void *start, int count) {
    auto *words = static_cast<std::uint32_t *>(start);
    for (int i = 0; i < count; ++i)
        words[i] = Swap32(words[i]);
}

void CleanField(char *field, std::size_t width) {
    field[width - 1] = 0;
    for (std::size_t i = 0; i + 1 < width; ++i) {
        auto c = static_cast<unsigned char>(field[i]);
        if (c == '\t')
            field[i] = ' ';
        else if ((c != 0 && c < 32) || c > 127)
            field[i] = '.';
    }
}

std::string FieldText(const char *field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

struct SourceEntry {
    const QvxVersionRecord *record = nullptr;
    std::string fileName;
    std::uint32_t host = 0;
};
struct VersionState {
    SourceEntry cache[VER_SOURCE_CACHE_ENTRIES];
};
VersionState g_ver;

} // namespace

const char *VER_CopyrightYears() {
    return "2024-2026";
}

extern "C" __attribute__((visibility("default"), used)) const QvxVersionRecord QVXVER_Version = {
    VER_MAGIC,
    VER_LAYOUT,
    {0, '@', 'V', 'E', 'R', 'S', 'I', 'O', 'N', '-', 'I', 'N', 'F', 'O', '@', 0},
    "1",
    1,
    {kBuildYear, kBuildMonth, kBuildDay},
    0,
    0,
    0,
    "https://repository.quorvex.local/qvx/trunk",
    "https://repository.quorvex.local/qvx",
    "build",
    "buildhost",
    "GCC " __VERSION__,
    {kBuildYear, kBuildMonth, kBuildDay},
    'N',
    1,
    kBuildYear,
    kBuildMonth,
    0,
    2,
    1,
    0x0100,
    0,
    kBuildSeconds,
    "qvxmnios",
    0,
    0,
    "win-x86",
};

void VER_Init(QvxVersionRecord *record) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(record);
    std::memset(bytes + 4, 0, 556);
    std::memset(bytes + 564, 0, 108);
    record->magic = VER_MAGIC;
    record->ReleaseType = 'X';
}

void VER_Swap(QvxVersionRecord *record) {
    if (record->magic == VER_MAGIC)
        return;
    record->layout = Swap32(record->layout);
    if (record->layout > 5)
        return;
    SwapWords(&record->LastChangedRev, 7);
    record->magic = Swap32(record->magic);
    SwapWords(record->BuildTime, 12);
    if (record->layout >= 2)
        record->BuildTimeOfDay = Swap32(record->BuildTimeOfDay);
    if (record->layout >= 3)
        record->Reserved = Swap32(record->Reserved);
    if (record->layout >= 4)
        record->ReleaseCandidate = Swap32(record->ReleaseCandidate);
}

void VER_Sanitise(QvxVersionRecord *record) {
    CleanField(record->Revision, sizeof record->Revision);
    CleanField(record->RepoURL, sizeof record->RepoURL);
    CleanField(record->RepoRoot, sizeof record->RepoRoot);
    CleanField(record->BuildUser, sizeof record->BuildUser);
    CleanField(record->BuildHost, sizeof record->BuildHost);
    CleanField(record->BuildEnv, sizeof record->BuildEnv);
    if (record->layout >= 2)
        CleanField(record->Project, sizeof record->Project);
    if (record->layout >= 5)
        CleanField(record->Platform, sizeof record->Platform);
}

bool VER_IsValid(const QvxVersionRecord *record) {
    return record && std::memcmp(record->marker, kMarker, 16) == 0 && record->layout >= 1 &&
           record->layout <= 5;
}

const char *VER_ReleaseTypeName(std::uint32_t letter) {
    switch (letter) {
    case 'R':
        return "Release";
    case 'P':
        return "Pre-Release";
    case 'N':
        return "Nightly Build";
    case 'S':
        return "Interim Build";
    case 'F':
        return "Feature Build";
    case 'L':
        return "LTS Release";
    default:
        return "";
    }
}

const char *VER_MonthName(std::uint32_t month) {
    static const char *const names[] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month <= 12 ? names[month] : "";
}

std::string VER_ReleaseText(const QvxVersionRecord *record) {
    std::string text = VER_ReleaseTypeName(record->ReleaseType);
    std::uint32_t month = record->ReleaseMonth > 12 ? 0 : record->ReleaseMonth;
    std::uint32_t year = record->ReleaseYear > 9999 ? 9999 : record->ReleaseYear;
    char buffer[64];
    bool release = record->ReleaseType == 'R', lts = record->ReleaseType == 'L';
    if (release) {
        std::snprintf(buffer, sizeof buffer, " %s %04u", VER_MonthName(month), year);
        text += buffer;
    } else if (lts) {
        std::snprintf(buffer, sizeof buffer, " %04u/%02u", year, month);
        text += buffer;
    }
    if ((release || lts) && record->ServicePack) {
        std::snprintf(buffer, sizeof buffer, " SP%u", record->ServicePack > 99 ? 99u : record->ServicePack);
        text += buffer;
    }
    std::uint32_t candidate = record->layout >= 4 ? record->ReleaseCandidate : 0;
    if ((release || record->ReleaseType == 'P') && candidate >= 1 && candidate <= 98) {
        std::snprintf(buffer, sizeof buffer, " RC%u", candidate);
        text += buffer;
    }
    return text;
}

bool VER_HasRevisionPrefix(const QvxVersionRecord *record) {
    return std::memchr(record->Revision, ':', strnlen(record->Revision, sizeof record->Revision)) != nullptr;
}

std::uint32_t VER_RevisionNumber(const QvxVersionRecord *record) {
    std::size_t n = strnlen(record->Revision, sizeof record->Revision);
    const char *start = record->Revision;
    if (const void *colon = std::memchr(start, ':', n))
        start = static_cast<const char *>(colon) + 1;
    std::uint64_t value = 0;
    for (const char *p = start; p < record->Revision + n && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
}

std::string VER_VersionText(const QvxVersionRecord *record) {
    std::uint32_t letter = record->ReleaseType;
    char type = letter >= 0x20 && letter < 0x7F ? static_cast<char>(letter) : '?';
    std::uint32_t revision = VER_RevisionNumber(record);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%c.%04u.%02u.%09u%s%s%s%s", type,
                  record->ReleaseYear > 9999 ? 9999u : record->ReleaseYear,
                  record->ReleaseMonth > 12 ? 0u : record->ReleaseMonth,
                  revision > 999999999u ? 999999999u : revision, record->Modified ? "M" : "",
                  record->Split ? "S" : "", record->miX || VER_HasRevisionPrefix(record) ? "X" : "",
                  record->BuildDebug ? "D" : "");
    buffer[24] = 0;
    return buffer;
}

std::string VER_StripRepoHost(const char *url) {
    std::string text = url ? url : "";
    std::size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return text;
    std::size_t host = text.find_first_not_of('/', scheme + 3);
    std::size_t path = host == std::string::npos ? std::string::npos : text.find('/', host);
    return path == std::string::npos ? text : text.substr(path);
}

void VER_SetSource(const QvxVersionRecord *record, const char *fileName, std::uint32_t hostAddress) {
    SourceEntry *target = nullptr;
    for (SourceEntry &entry : g_ver.cache)
        if (entry.record == record) {
            target = &entry;
            break;
        }
    for (SourceEntry &entry : g_ver.cache)
        if (!target && !entry.record)
            target = &entry;
    if (!target)
        return;
    target->record = record;
    target->fileName = fileName ? std::string(fileName).substr(0, 1043) : "";
    target->host = hostAddress;
}

std::string VER_GetSource(const QvxVersionRecord *record, std::uint32_t *hostAddress) {
    for (const SourceEntry &entry : g_ver.cache)
        if (entry.record == record) {
            if (hostAddress)
                *hostAddress = entry.host;
            return entry.fileName;
        }
    if (hostAddress)
        *hostAddress = 0;
    return FieldText(record->Project, sizeof record->Project);
}

void VER_ResetSourceCache() {
    g_ver = VersionState{};
}

QVX_REGISTER_RESET(VER_ResetSourceCache, QVX_RESET_HOST)
