// The help database help.qvx: loaded once at start-up, checked, kept open for the lookups of the
// message texts and the other help views. A missing or damaged help never stops the program: every
// failure ends in a message and a help state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 0 not loaded, 3 header and part list accepted (file open), 2 ready (manual table read).
enum : int { HELP_STATE_NONE = 0, HELP_STATE_READY = 2, HELP_STATE_OPEN = 3 };

struct HelpPartEntry {
    std::string name;
    std::int32_t offset = 0;
    std::int32_t length = 0;
    std::int32_t records = 0;
    int manual = -1;
};

struct HelpManual {
    std::string fileName;
    std::string title;
    std::string category;
    std::string filter;
    int findParameter = 0;
    std::int64_t size = 0;
    std::int32_t creationDate = 0;
    int pages = 0;
    bool relevant = true;
    bool present = false;
};

// The index parts, found by the prefix of their names.
enum HelpPartKind : int {
    HELP_PART_DIR,
    HELP_PART_INDEX,
    HELP_PART_INDEXS,
    HELP_PART_FILELIST,
    HELP_PART_ERROR,
    HELP_PART_LINKS,
    HELP_PART_KINDS
};
struct HelpPartRef {
    std::int32_t offset = 0;
    std::int32_t length = 0;
    std::int32_t records = 0;
};

int HELP_GetState();
// The entries of the file list in file order (index parts first) and their count of index parts.
const std::vector<HelpPartEntry> &HELP_PartEntries();
int HELP_PartCount();
const HelpPartRef &HELP_Part(HelpPartKind kind);
const std::vector<HelpManual> &HELP_Manuals();
// Full path of the opened help.qvx, "" when none.
const char *HELP_FullPath();
bool HELP_DateValid();
bool HELP_Outdated();

// Start-up: after the window system is up. Reports failures itself.
void HELP_Load();
// Opens name in the directory; true when open (the full path is recorded).
bool HELP_OpenDatabase(const char *name, const char *directory);
// Loads an image of help.qvx held in memory, as HELP_Load does with the file (tests and fuzzing);
// directory is where its manuals are looked for.
void HELP_LoadImage(std::string image, const char *directory);
// Checks the header and the file list; "" on success, else the text to show.
std::string HELP_ReadHeader();
// The manual table; 1 on success, 0 on failure.
int HELP_LoadManuals();
void HELP_ScanManualFiles();
void HELP_UpdateRelevance();
void HELP_ReportNotLoaded();
// The help lines of the version report (empty unless the help's date is valid).
std::vector<std::string> HELP_VersionLines();

// Reading the open help file for the lookups: one line (at most max - 1 characters, like fgets)
// from a byte position; false when there is no file, the position is outside it or nothing was
// read. The line keeps its line end.
bool HELP_ReadLineAt(std::int64_t position, std::size_t max, std::string &line);
// Sequential reading for the part loaders: seek, then read lines.
bool HELP_Seek(std::int64_t position);
bool HELP_ReadLine(std::size_t max, std::string &line, std::int64_t *startPosition = nullptr);
bool HELP_FileOpen();

// The build month of the program (year, month), which the outdated check compares with; settable
// for tests.
void HELP_SetProgramBuildMonth(int year, int month);

void HELP_ResetDatabase();
