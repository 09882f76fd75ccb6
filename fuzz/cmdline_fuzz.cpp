// The program's command line: the tokeniser, the sorting into the argument lists and the
// "--qvx-" options.
#include <vector>

#include "fuzz/fuzztarget.h"
#include "host/cmdline.h"
#include "host/config.h"
#include "testing/fixture.h"

QVX_FUZZ_TARGET(cmdline) {
    QVX_TestResetAll();
    std::string line = QVX_FuzzText(data, size);
    char *words[HOST_MAX_WORDS + 1] = {};
    std::vector<char> out(line.size() + 1);
    int count = 1;
    words[0] = const_cast<char *>("/opt/qvx/bin/qvx");
    HOST_TokenizeCommandLine(&count, words, out.data(), out.size(), line.c_str());
    if (count - 1 > HOST_MAX_ARGUMENTS)
        return; // the entry routine refuses such a list before parsing it
    HOST_ParseCommandLine(count, words);
    std::vector<const char *> options;
    for (int i = 1; i < HOST_ArgumentCount(HOST_ARGS_QVX); ++i)
        options.push_back(HOST_Argument(HOST_ARGS_QVX, i));
    HOST_ApplyQvxOptionList(options.data(), static_cast<int>(options.size()));
    QVX_TestResetAll();
}
