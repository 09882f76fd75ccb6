#include "hostcmd/helpdb.h"
#include "hostcmd/nocase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/file/path.h"
#include "host/messages.h"
#include "host/osdriver.h"
#include "host/version/version.h"
#include "host/version/versioninfo.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/help.h"
#include "win/input/area.h"
#include "win/message.h"

namespace {
constexpr const char *kFailsToLoad = "Online manual (help.qvx) fails to load";
constexpr const char *kBadFileList = "Online manual (help.qvx) corrupted. Missing or invalid file list!";
constexpr const char *kBadIndexFiles = "Online manual (help.qvx) corrupted. Missing or invalid index files!";
constexpr const char *kOutdated = "Online help outdated, please upgrade via ";
constexpr const char *kUpdatePage = "the QUORVEX release page";
constexpr std::size_t kHeaderLine = 1001;
constexpr std::size_t kFieldLimit = 349;
constexpr std::size_t kNameLimit = 254;
constexpr int kMinPartLines = 8;

constexpr const char *kPartPrefixes[HELP_PART_KINDS] = {"_dir.",      "_index.", "_indexs.",
                                                        "_filelist.", "_error.", "_links."};

// help.qvx as a file kept open, or as an image in memory; read like a text stream with fgets.
struct HelpSource {
    std::FILE *file = nullptr;
    std::string image;
    bool inMemory = false;
    std::int64_t size = 0;
    std::int64_t position = 0;

    bool Open() const { return file != nullptr || inMemory; }
    void Close() {
        if (file)
            std::fclose(file);
        file = nullptr;
        image.clear();
        inMemory = false;
        size = position = 0;
    }
    bool Seek(std::int64_t at) {
        if (!Open() || at < 0 || at > size)
            return false;
        if (file && std::fseek(file, static_cast<long>(at), SEEK_SET) != 0)
            return false;
        position = at;
        return true;
    }
    // fgets: at most max - 1 characters, up to and including a line feed.
    bool Gets(std::size_t max, std::string &line) {
        line.clear();
        if (!Open() || max < 2)
            return false;
        if (file) {
            line.resize(max);
            if (!std::fgets(line.data(), static_cast<int>(max), file)) {
                line.clear();
                return false;
            }
            // A NUL byte in the file ends the line as the C string sees it; the stream position
            // is what counts for the next read.
            line.resize(std::strlen(line.c_str()));
            const long at = std::ftell(file);
            position = at < 0 ? size : at;
            return true;
        }
        if (position >= size)
            return false;
        const std::size_t available = static_cast<std::size_t>(size - position);
        const std::size_t limit = std::min(available, max - 1);
        const char *start = image.data() + position;
        const void *lf = std::memchr(start, '\n', limit);
        const std::size_t n =
            lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - start) + 1 : limit;
        position += static_cast<std::int64_t>(n);
        line.assign(start, strnlen(start, n));
        return true;
    }
};

struct HelpDatabase {
    int state = HELP_STATE_NONE;
    HelpSource source;
    std::string fullPath;
    std::string directory;
    std::int32_t fileSize = 0;
    std::int32_t fileListLines = 0;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    bool dateValid = false;
    bool outdated = false;
    std::vector<HelpPartEntry> entries;
    int partCount = 0;
    HelpPartRef parts[HELP_PART_KINDS];
    std::vector<HelpManual> manuals;
    int buildYear = static_cast<int>(QVXVER_Version.BuildTime[0]);
    int buildMonth = static_cast<int>(QVXVER_Version.BuildTime[1]);
};
HelpDatabase g_db;

void SkipBlanks(const char *&p) {
    while (*p == ' ' || *p == '\t')
        ++p;
}

// A word of at most limit characters (longer ones are cut); false when none.
bool ReadWord(const char *&p, std::string &word, std::size_t limit) {
    SkipBlanks(p);
    const char *start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (p == start)
        return false;
    word.assign(start, std::min(static_cast<std::size_t>(p - start), limit));
    return true;
}

// A signed decimal that fits 32 bits; false otherwise.
bool ReadInt(const char *&p, std::int32_t &value) {
    SkipBlanks(p);
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    p = end;
    return true;
}

// One or two digits.
bool ReadSmall(const char *&p, int &value) {
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    value = *p++ - '0';
    if (std::isdigit(static_cast<unsigned char>(*p)))
        value = value * 10 + (*p++ - '0');
    return true;
}

bool ReadDateTime(const char *p, int (&f)[6]) {
    SkipBlanks(p);
    const char separators[] = {'-', '-', ' ', ':', ':'};
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            SkipBlanks(p);
        if (!ReadSmall(p, f[i]))
            return false;
        if (i < 5 && i != 2 && *p++ != separators[i])
            return false;
    }
    return true;
}

void ShowFatal(const char *text) {
    WIN_ShowFatalError(text);
}

void ShowWarning(const std::string &text) {
    HOST_ShowWarningMessage(("!!" + text).c_str());
}

void CloseAll() {
    g_db.source.Close();
    g_db.fullPath.clear();
}

// A record field of the manual table: from an opening quote to the closing one; false when the
// quote is missing or the field is too long.
bool ReadQuotedField(const char *&p, std::string &field) {
    if (*p != '"')
        return false;
    const char *start = ++p;
    while (*p && *p != '"')
        ++p;
    if (*p != '"' || static_cast<std::size_t>(p - start) > kFieldLimit)
        return false;
    field.assign(start, p);
    ++p;
    return true;
}

std::int64_t Number(const std::string &field) {
    return std::strtoll(field.c_str(), nullptr, 10);
}

// The whole text after the loaders above: manual table first, then what depends on it.
void FinishLoading() {
    if (g_db.state != HELP_STATE_OPEN)
        return;
    if (!HELP_LoadManuals())
        return;
    g_db.state = HELP_STATE_READY;
    HELP_UpdateRelevance();
    if (g_db.outdated) {
        g_db.outdated = false;
        ShowWarning(std::string(kOutdated) + kUpdatePage);
    }
}

void LoadOpened() {
    const std::string text = HELP_ReadHeader();
    if (!text.empty()) {
        g_db.state = HELP_STATE_NONE;
        HELP_ResetMessageIndex();
        ShowFatal(text.c_str());
        CloseAll();
        return;
    }
    FinishLoading();
}
} // namespace

int HELP_GetState() {
    return g_db.state;
}
const std::vector<HelpPartEntry> &HELP_PartEntries() {
    return g_db.entries;
}
int HELP_PartCount() {
    return g_db.partCount;
}
const HelpPartRef &HELP_Part(HelpPartKind kind) {
    return g_db.parts[kind];
}
const std::vector<HelpManual> &HELP_Manuals() {
    return g_db.manuals;
}
const char *HELP_FullPath() {
    return g_db.fullPath.c_str();
}
bool HELP_DateValid() {
    return g_db.dateValid;
}
bool HELP_Outdated() {
    return g_db.outdated;
}

bool HELP_OpenDatabase(const char *name, const char *directory) {
    if (!name || !directory || !*directory)
        return false;
    std::string path = directory;
    if (path.back() != '/')
        path += '/';
    path += name;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || std::filesystem::is_directory(path, error)) {
        std::fclose(file);
        return false;
    }
    g_db.source.Close();
    g_db.source.file = file;
    g_db.source.size = static_cast<std::int64_t>(size);
    g_db.fullPath = path;
    g_db.directory = directory;
    return true;
}

void HELP_Load() {
    // A missing or damaged help is reported, but it is no failed start: the start-up scripts,
    // which a fatal message of the start would hold back, still run.
    WinMessageState &line = WIN_MessageState();
    const int before = line.state;
    HELP_ResetDatabase();
    if (!HELP_OpenDatabase("help.qvx", FILE_GetHelpDirectory()) &&
        !HELP_OpenDatabase("help.qvx", FILE_GetSystemDirectory())) {
        g_db.state = HELP_STATE_NONE;
        ShowFatal(kFailsToLoad);
    } else {
        LoadOpened();
    }
    line.state = before;
}

void HELP_LoadImage(std::string image, const char *directory) {
    HELP_ResetDatabase();
    g_db.source.inMemory = true;
    g_db.source.size = static_cast<std::int64_t>(image.size());
    g_db.source.image = std::move(image);
    g_db.fullPath = "help.qvx";
    g_db.directory = directory ? directory : "";
    LoadOpened();
}

std::string HELP_ReadHeader() {
    HelpSource &src = g_db.source;
    std::string line;
    if (src.size < 100 || !src.Seek(0) || !src.Gets(kHeaderLine, line) || line.size() < 100)
        return kFailsToLoad;
    g_db.state = HELP_STATE_NONE;
    const char *p = line.c_str();
    std::string word;
    std::int32_t ignored = 0, size = 0, count = 0;
    if (!ReadWord(p, word, kNameLimit) || !ReadInt(p, ignored) || !ReadInt(p, size) || !ReadInt(p, count) ||
        size != src.size || count <= 0)
        return kFailsToLoad;
    int f[6] = {};
    g_db.fileSize = size;
    g_db.fileListLines = count;
    if (ReadDateTime(p, f) && f[0] > 0 && f[1] > 0) {
        g_db.day = f[0];
        g_db.month = f[1];
        g_db.year = f[2] < 70 ? 2000 + f[2] : 1900 + f[2];
        g_db.hour = f[3];
        g_db.minute = f[4];
        g_db.second = f[5];
        g_db.dateValid = true;
    } else {
        g_db.day = g_db.month = g_db.year = g_db.hour = g_db.minute = g_db.second = 0;
        g_db.dateValid = false;
    }
    if (g_db.dateValid && (g_db.buildYear - g_db.year) * 12 - g_db.month + g_db.buildMonth > 18) {
        g_db.outdated = true;
        AREA_Print(0, (std::string(kOutdated) + kUpdatePage).c_str());
    }

    g_db.entries.clear();
    g_db.partCount = 0;
    bool partsEnded = false;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!src.Gets(kHeaderLine, line))
            return kBadFileList;
        p = line.c_str();
        HelpPartEntry entry;
        if (!partsEnded) {
            // Missing numbers stay 0, as a scan that reads fewer fields leaves them.
            if (!ReadWord(p, entry.name, kNameLimit))
                return kBadFileList;
            if (ReadInt(p, entry.offset) && ReadInt(p, entry.length))
                ReadInt(p, entry.records);
            if (entry.name[0] == '_') {
                ++g_db.partCount;
            } else {
                partsEnded = true;
                entry.records = 0;
            }
            g_db.entries.push_back(std::move(entry));
            continue;
        }
        if (!ReadWord(p, entry.name, kNameLimit) || !ReadInt(p, entry.offset) || !ReadInt(p, entry.length) ||
            entry.offset < 1)
            break;
        g_db.entries.push_back(std::move(entry));
    }
    if (g_db.partCount < kMinPartLines || static_cast<std::int32_t>(g_db.entries.size()) != count)
        return kBadFileList;

    for (HelpPartRef &part : g_db.parts)
        part = HelpPartRef{};
    bool found[HELP_PART_KINDS] = {};
    for (int i = 0; i < g_db.partCount; ++i) {
        const HelpPartEntry &entry = g_db.entries[static_cast<std::size_t>(i)];
        // "_index." is a prefix of "_indexs." as far as it goes: the longer prefix decides.
        for (int k = HELP_PART_KINDS - 1; k >= 0; --k) {
            if (COM_StartsWithNoCase(entry.name, kPartPrefixes[k]) &&
                !(k == HELP_PART_INDEX &&
                  COM_StartsWithNoCase(entry.name, kPartPrefixes[HELP_PART_INDEXS]))) {
                g_db.parts[k] = {entry.offset, entry.length, entry.records};
                found[k] = true;
                break;
            }
        }
    }
    for (int k = 0; k < HELP_PART_KINDS; ++k)
        if (!found[k] || g_db.parts[k].length == 0)
            return kBadIndexFiles;
    g_db.state = HELP_STATE_OPEN;
    return "";
}

int HELP_LoadManuals() {
    if (g_db.state == HELP_STATE_READY)
        return 1;
    if (g_db.state != HELP_STATE_OPEN)
        return 0;
    const HelpPartRef &part = g_db.parts[HELP_PART_FILELIST];
    HelpSource &src = g_db.source;
    std::string text;
    if (part.offset < 0 || part.length < 0 || part.offset > src.size ||
        part.length > src.size - part.offset || !src.Seek(part.offset)) {
        HELP_ReportNotLoaded();
        return 0;
    }
    // The part is read through the line reader, so the file and the image read alike.
    std::string line;
    while (static_cast<std::int64_t>(text.size()) < part.length && src.Gets(65536, line))
        text += line;
    text.resize(std::min(text.size(), static_cast<std::size_t>(part.length)));

    g_db.manuals.clear();
    const std::int32_t capacity = std::max<std::int32_t>(part.records, 0);
    const char *p = text.c_str();
    const char *end = p + text.size();
    bool failed = false;
    while (static_cast<std::int32_t>(g_db.manuals.size()) < capacity && p < end) {
        if (std::strchr(" \t\n\v\f\r", *p))
            break;
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (*p != '"') {
            if (!lf) {
                failed = true;
                break;
            }
            p = lf + 1;
            continue;
        }
        std::string fields[8];
        for (int i = 0; i < 8 && !failed; ++i) {
            if (i > 0) {
                if (std::strncmp(p, ",", 1) != 0) {
                    failed = true;
                    break;
                }
                ++p;
            }
            failed = !ReadQuotedField(p, fields[i]);
        }
        if (failed || !lf || lf < p) {
            failed = true;
            break;
        }
        p = lf + 1;
        HelpManual manual;
        manual.fileName = fields[0];
        manual.title = fields[1];
        manual.category = fields[2];
        manual.filter = fields[3];
        manual.findParameter = static_cast<int>(Number(fields[4]));
        manual.size = Number(fields[5]);
        manual.creationDate = static_cast<std::int32_t>(Number(fields[6].substr(0, 8)));
        manual.pages = static_cast<int>(Number(fields[7]));
        manual.relevant = true;
        g_db.manuals.push_back(std::move(manual));
    }
    if (failed) {
        g_db.manuals.clear();
        HELP_ReportNotLoaded();
        return 0;
    }
    if (static_cast<std::int32_t>(g_db.manuals.size()) < capacity)
        ShowWarning("help.qvx corrupt (fl)");
    HELP_ScanManualFiles();
    for (HelpPartEntry &entry : g_db.entries) {
        entry.manual = -1;
        if (entry.name.size() <= 4)
            continue;
        const std::string stem = entry.name.substr(0, entry.name.size() - 3);
        for (std::size_t m = 0; m < g_db.manuals.size(); ++m)
            if (COM_StartsWithNoCase(g_db.manuals[m].fileName, stem.c_str())) {
                entry.manual = static_cast<int>(m);
                break;
            }
    }
    return 1;
}

void HELP_ScanManualFiles() {
    for (HelpManual &manual : g_db.manuals)
        manual.present = false;
    std::error_code error;
    std::filesystem::directory_iterator it(g_db.directory.empty() ? "." : g_db.directory, error);
    if (error)
        return;
    for (const auto &file : it) {
        if (file.is_directory(error))
            continue;
        const std::string name = file.path().filename().string();
        if (name.size() < 4 || !COM_StartsWithNoCase(name.substr(name.size() - 4), ".pdf"))
            continue;
        for (HelpManual &manual : g_db.manuals)
            if (!manual.present && manual.fileName == name) {
                manual.present = true;
                break;
            }
    }
}

void HELP_UpdateRelevance() {
    // Until the help filters exist, every manual is relevant.
    if (g_db.state == HELP_STATE_READY)
        for (HelpManual &manual : g_db.manuals)
            manual.relevant = true;
}

void HELP_ReportNotLoaded() {
    if (g_db.state == HELP_STATE_OPEN || g_db.state == HELP_STATE_READY)
        ShowFatal("file help.qvx could not be read");
    ShowFatal("No helpfile loaded - please install online help!");
}

std::vector<std::string> HELP_VersionLines() {
    if (!g_db.dateValid)
        return {};
    char date[16];
    std::snprintf(date, sizeof date, "%.3s %02d %04d", VER_MonthName(static_cast<std::uint32_t>(g_db.month)),
                  g_db.day % 100, g_db.year);
    return {VER_PrintFile(g_db.fullPath.c_str(), HOST_GetHostIpAddress()), VER_PrintLine(date, "Help Index")};
}

bool HELP_FileOpen() {
    return g_db.source.Open();
}

bool HELP_Seek(std::int64_t position) {
    return g_db.source.Seek(position);
}

bool HELP_ReadLine(std::size_t max, std::string &line, std::int64_t *startPosition) {
    if (startPosition)
        *startPosition = g_db.source.position;
    return g_db.source.Gets(max, line);
}

bool HELP_ReadLineAt(std::int64_t position, std::size_t max, std::string &line) {
    return HELP_Seek(position) && HELP_ReadLine(max, line) && !line.empty();
}

void HELP_SetProgramBuildMonth(int year, int month) {
    g_db.buildYear = year;
    g_db.buildMonth = month;
}

void HELP_ResetDatabase() {
    const int year = g_db.buildYear, month = g_db.buildMonth;
    g_db.source.Close();
    g_db = HelpDatabase{};
    g_db.buildYear = year;
    g_db.buildMonth = month;
    HELP_ResetMessageIndex();
}

namespace {
void ResetAll() {
    HELP_ResetDatabase();
    HELP_SetProgramBuildMonth(static_cast<int>(QVXVER_Version.BuildTime[0]),
                              static_cast<int>(QVXVER_Version.BuildTime[1]));
}
} // namespace

QVX_REGISTER_RESET(ResetAll, QVX_RESET_SERVICES)
