// help.qvx images made in memory, for the tests, benchmarks and fuzz targets of the help: the
// header, the file list and the parts laid out as the help generator lays them out.
#pragma once

#include <string>
#include <vector>

struct HelpImagePart {
    std::string name;
    std::string data;
    int records = -1; // -1: the number of lines of data; search entries have none
};

// The file with a header line of at least 100 characters announcing its size and the number of
// file-list lines, and the given date ("d-m-yy h:m:s").
std::string QVX_HelpImage(const std::vector<HelpImagePart> &parts,
                          const std::string &date = "1-1-24 12:00:00");
// The eight index parts of a small sound help (manual table with api.pdf and guide.pdf), with the
// given message records in "_error.", followed by the search entry api.txt.
std::vector<HelpImagePart> QVX_HelpParts(const std::string &errorRecords);
// A message record line: "key","0","dest","text","map" and a line feed.
std::string QVX_HelpMessageRecord(const std::string &key, const std::string &text,
                                  const std::string &map = "");
