// What the screen driver's file and directory choosers are asked to show: the directory they open
// in and the filters they offer, worked out from the path a command gives. The requests themselves
// are written by win/displaylist.h (WIN_FileDialog, WIN_SaveDialog, WIN_DirectoryDialog).
// Main thread only.
#pragma once

#include <string>
#include <vector>

using WinFilterList = std::vector<std::string>;
using WinFilterCompare = int (*)(const std::string &a, const std::string &b);

// 0 when the two filter texts name the same files: without regard to case where the host's file
// names ignore it; else the sign of the difference.
int WIN_CompareFilterTexts(const std::string &a, const std::string &b);
// Drops every entry equal (by compare) to an earlier one; the first of each stays in place.
void WIN_RemoveDuplicates(WinFilterList &list, WinFilterCompare compare);
// True when every entry of each list equals (by compare) some entry of the other.
bool WIN_SameSets(const WinFilterList &a, const WinFilterList &b, WinFilterCompare compare);

// A chooser's path taken apart. The name part begins at the separator before the first wildcard;
// for file choosers a path without wildcard that names no directory has its last component as
// name part (so that the file's own directory is kept). The directory is the rest, expanded to a
// full path; when that is no directory, the default directory (the current one) takes its place.
struct WinChooserPath {
    std::string directory;
    std::string name;
    bool wildcard = false; // the name part holds '*' or '?'
};
WinChooserPath WIN_ResolveChooserPath(const char *path, bool fileChooser);

// The four filter pairs of a file chooser and the one it starts with (0 none, 1 to 3).
struct WinFileFilters {
    int defaultFilter = 0;
    std::string names[4];
    std::string patterns[4]; // lists joined with ';'
};
// The path's own patterns (its name part cut at ';', at most 4, runs of '*' collapsed), the
// extensions of the file type and the type's patterns.
WinFileFilters WIN_BuildFileFilters(const std::string &namePart, int fileType);
