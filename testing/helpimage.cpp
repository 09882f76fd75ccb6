#include "testing/helpimage.h"

#include <algorithm>
#include <cstdio>

namespace {
int Lines(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}
} // namespace

std::string QVX_HelpImage(const std::vector<HelpImagePart> &parts, const std::string &date) {
    // The offsets depend on the length of the lines that hold them: settle them by repeating.
    std::size_t size = 0;
    std::string header, list;
    for (int pass = 0; pass < 8; ++pass) {
        char head[200];
        std::snprintf(head, sizeof head, "QVXHELP 1 %zu %zu %s", size, parts.size(), date.c_str());
        std::string newHeader = head;
        newHeader.resize(std::max<std::size_t>(newHeader.size(), 119), ' ');
        newHeader += '\n';
        std::size_t offset = newHeader.size() + list.size();
        std::string newList;
        for (const HelpImagePart &part : parts) {
            char line[400];
            if (part.name[0] == '_')
                std::snprintf(line, sizeof line, "%s %zu %zu %d\n", part.name.c_str(), offset,
                              part.data.size(), part.records >= 0 ? part.records : Lines(part.data));
            else
                std::snprintf(line, sizeof line, "%s %zu %zu\n", part.name.c_str(), offset, part.data.size());
            newList += line;
            offset += part.data.size();
        }
        if (newHeader == header && newList == list && offset == size)
            break;
        header = std::move(newHeader);
        list = std::move(newList);
        size = offset;
    }
    std::string image = header + list;
    for (const HelpImagePart &part : parts)
        image += part.data;
    return image;
}

std::vector<HelpImagePart> QVX_HelpParts(const std::string &errorRecords) {
    return {
        {"_title.", "test help\n"},
        {"_dir.", "\"0\",\"0\",\"api\",\"API\",\"\",\"0\"\n"},
        {"_index.", "\"PRINT\",\"prints\",\"command\",\"api.print\",\"\",\"0\"\n"},
        {"_indexs.", "\"PRINT\",\"prints\",\"command\",\"api.print\",\"\",\"0\"\n"},
        {"_filelist.", "\"api.pdf\",\"API\",\"Reference\",\"\",\"0\",\"100\",\"20240101\",\"3\"\n"
                       "\"guide.pdf\",\"Guide\",\"Reference\",\"\",\"0\",\"200\",\"20240101\",\"5\"\n"},
        {"_error.", errorRecords},
        {"_links.", "\"KEL_PRINT\",\"0\",\"api.print\",\"PRINT\"\n"},
        {"_build.", "test 1\n"},
        {"api.txt", "API\nPRINT prints\n"},
    };
}

std::string QVX_HelpMessageRecord(const std::string &key, const std::string &text, const std::string &map) {
    return "\"" + key + "\",\"0\",\"msg" + key + "\",\"" + text + "\",\"" + map + "\"\n";
}
