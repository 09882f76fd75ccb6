// The 672-byte version record that describes a component's build (the program itself, exported as
// QVXVER_Version, the screen-driver library, firmware files and the FPGA design), its validation
// and byte-order conversion, the cleaning of its texts, the texts derived from it and the cache of
// the files and hosts the records were read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint32_t VER_MAGIC = 0xBE020304;
inline constexpr std::uint32_t VER_LAYOUT = 5;
inline constexpr int VER_SOURCE_CACHE_ENTRIES = 8;

// External format, little-endian unless converted; text fields are zero-terminated inside their width.
struct QvxVersionRecord {
    std::uint32_t magic;
    std::uint32_t layout;
    char marker[16];
    char Revision[32];
    std::uint32_t LastChangedRev;
    std::uint32_t LastChangedTime[3]; // year, month 1 to 12, day
    std::uint32_t Modified;
    std::uint32_t Split;
    std::uint32_t miX;
    char RepoURL[128];
    char RepoRoot[128];
    char BuildUser[16];
    char BuildHost[64];
    char BuildEnv[128];
    std::uint32_t BuildTime[3]; // year, month, day
    std::uint32_t ReleaseType;  // the release-type letter
    std::uint32_t BaseRevision;
    std::uint32_t ReleaseYear;
    std::uint32_t ReleaseMonth;
    std::uint32_t ServicePack;
    std::uint32_t RemoteAPI;
    std::uint32_t VordexDriver;
    std::uint32_t EmuMciAPI;
    std::uint32_t BuildDebug;
    std::uint32_t BuildTimeOfDay;   // seconds since midnight (layout 2 and later)
    char Project[32];               // layout 2 and later
    std::uint32_t Reserved;         // layout 3 and later
    std::uint32_t ReleaseCandidate; // layout 4 and later
    char Platform[32];              // layout 5
};
static_assert(sizeof(QvxVersionRecord) == 672);
static_assert(offsetof(QvxVersionRecord, RepoURL) == 84 && offsetof(QvxVersionRecord, BuildTime) == 548 &&
              offsetof(QvxVersionRecord, Project) == 600 && offsetof(QvxVersionRecord, Platform) == 640);

// The program's own record, exported under its plain name so that other programs and libraries
// can find it.
extern "C" const QvxVersionRecord QVXVER_Version;

// The copyright years of this program ("2024-2026"), shown by the banner and the VERSION panel.
const char *VER_CopyrightYears();
// The word size of this build in bits.
inline constexpr int VER_WORD_BITS = static_cast<int>(sizeof(void *) * 8);

void VER_Init(QvxVersionRecord *record);
void VER_Swap(QvxVersionRecord *record);
void VER_Sanitise(QvxVersionRecord *record);
bool VER_IsValid(const QvxVersionRecord *record);

std::string VER_ReleaseText(const QvxVersionRecord *record);
// "" for letters without a name.
const char *VER_ReleaseTypeName(std::uint32_t letter);
// The three-letter English month name, "" for 0 and months above 12.
const char *VER_MonthName(std::uint32_t month);
std::string VER_VersionText(const QvxVersionRecord *record); // at most 24 characters
std::uint32_t VER_RevisionNumber(const QvxVersionRecord *record);
// True when the Revision text has a prefix and a colon before its number.
bool VER_HasRevisionPrefix(const QvxVersionRecord *record);
std::string VER_StripRepoHost(const char *url);

void VER_SetSource(const QvxVersionRecord *record, const char *fileName, std::uint32_t hostAddress);
// The cached file name (and host address, 0 without one); without an entry, the record's Project.
std::string VER_GetSource(const QvxVersionRecord *record, std::uint32_t *hostAddress);
void VER_ResetSourceCache();
