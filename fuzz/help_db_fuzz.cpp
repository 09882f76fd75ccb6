// help.qvx as outside input: the header, the file list and the manual table read from an image in
// memory, then message lookups with random insert strings, which read the message part of it.
#include <string>

#include "fuzz/fuzztarget.h"
#include "hostcmd/help.h"
#include "hostcmd/helpdb.h"
#include "testing/fixture.h"

QVX_FUZZ_TARGET(help_db) {
    QVX_TestResetAll();
    std::string image(reinterpret_cast<const char *>(data), size);
    // The tail after the last line feed, when there is one, gives the inserts and identifiers.
    HELP_LoadImage(image, QVX_FuzzTempDir().c_str());
    HELP_SetMessageLineWidth(80);
    const std::string tail =
        image.substr(image.find_last_of('\n') == std::string::npos ? 0 : image.find_last_of('\n') + 1);
    for (int i = 0; i < HELP_INSERT_COUNT; ++i)
        HELP_SetMessageInsert(i, tail.substr(0, static_cast<std::size_t>(i) * 7).c_str());
    const char *ids[] = {"##cbf_invval",          "#emu_errdown", "@(=)#x_y", "", "#",
                         "!!\f5 literal \fz\x03", tail.c_str()};
    int column = 0;
    for (const char *id : ids) {
        HELP_SetMessageId(id);
        HELP_SetErrorColumn(column);
        column += 17;
        HELP_ReportMessage(HELP_KIND_ERROR);
        HELP_ReportMessage(HELP_KIND_WARNING);
        HELP_ReportMessage(HELP_KIND_CHECK);
    }
    char key[64];
    HELP_ConvertHelpString(key, sizeof key, tail.c_str());
    QVX_TestResetAll();
}
