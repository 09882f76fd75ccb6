// Naming a file's format from its first bytes, as FILE.TYPE() and Data.LOAD.AUTO do. Whatever the
// bytes, detection ends within its scan budget with a keyword of the format table ("BINARY" when
// nothing is recognised), gives the same answer twice, and under a registry that lacks the format
// refuses it with "#load_wrongform" instead of loading with the wrong reader.
//
// Input: the file itself.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "host/error.h"
#include "host/file/fileobj.h"
#include "sym/load/detect.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"

namespace {

bool IsFormatKeyword(const std::string &keyword) {
    for (int i = 0; i < LOAD_FORMAT_COUNT; ++i)
        if (keyword == LOAD_FormatKeyword(i) || keyword == LOAD_FormatShortKeyword(i))
            return !keyword.empty();
    return false;
}

} // namespace

QVX_FUZZ_TARGET(load_detect) {
    const std::string path =
        QVX_FuzzWriteFile("load_detect.bin", std::string_view(reinterpret_cast<const char *>(data), size));
    std::string type, again;
    if (!LOAD_FileType(path.c_str(), &type) || !LOAD_FileType(path.c_str(), &again) || type != again)
        __builtin_trap();
    if (type != "BINARY" && type != "XML" && !IsFormatKeyword(type))
        __builtin_trap();
    if (size == 0 && type != "BINARY")
        __builtin_trap();

    // Data.LOAD.AUTO with only the binary reader built in: an unrecognised file falls back to it,
    // a recognised one is refused.
    static const LoadFormatDescriptor binary = {LOAD_OpNothing,
                                                LOAD_OpNothing,
                                                LOAD_OpOne,
                                                LOAD_OpMinusOne,
                                                LOAD_OpNothing,
                                                LOAD_OpNothing,
                                                LOAD_OpNothing,
                                                LOAD_OpOne,
                                                LOAD_OpMinusOne,
                                                LOAD_OpNothing,
                                                0,
                                                "Binary"};
    LoadFormatRegistry registry{};
    registry[LOAD_FORMAT_BINARY] = &binary;
    LoadState &state = LOAD_State();
    state.registry = &registry;
    FileObject *file = FILE_Open(path.c_str(), FILE_OPEN_READ);
    if (file == nullptr)
        __builtin_trap();
    LoadFormatDescriptor found{};
    int recognised = -1;
    const int result = LOAD_RunWithRecovery([&] { recognised = LoadFormatDetect(file, &found); });
    FILE_Close(file);
    state.registry = nullptr;
    const bool named = type != "BINARY" && type != "XML";
    if (named ? result != -1 || LOAD_LastUnwind().Id() != "#load_wrongform"
              : result != 0 || recognised != 0 || std::strcmp(found.tag, "Binary") != 0)
        __builtin_trap();
}
