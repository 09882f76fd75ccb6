// The configuration file: sections, comments, "${...}" expansions and "$INCLUDE".
#include "fuzz/fuzztarget.h"
#include "host/config.h"
#include "host/os/fs.h"

namespace {

// An "$INCLUDE" may name only a plain file of the working directory: a path could reach a FIFO
// or a device, whose opening blocks.
bool IncludesOnlyPlainNames(const std::string &text) {
    for (std::size_t at = text.find("$INCLUDE"); at != std::string::npos;
         at = text.find("$INCLUDE", at + 1)) {
        std::size_t end = text.find_first_of("\r\n", at);
        std::string rest = text.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
        if (rest.find_first_of("/\\$~") != std::string::npos)
            return false;
    }
    return true;
}

} // namespace

QVX_FUZZ_TARGET(config) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (!IncludesOnlyPlainNames(text))
        return;
    const std::string path = QVX_FuzzWriteFile("config.qvx", text);
    HOST_ResetConfig();
    auto file = COsReadFile::Open(path.c_str());
    ICfgFile *cfg = HOST_CreateConfigFile();
    if (file && cfg->Load(file.get()) == 0) {
        // Walk what was stored, then change it the way the drivers' set-up does.
        for (int line = 0; cfg->LineText(line); ++line)
            cfg->LineNumber(line);
        for (int section = 0; cfg->SectionFirstLine(section) >= 0; ++section)
            cfg->LineText(cfg->SectionFirstLine(section));
        const char *extra[] = {"PORT=20000", nullptr};
        cfg->ReplaceSection("RCL", "NETTCP", extra, 2);
        cfg->RemoveSection("SCREEN");
    }
    HOST_ResetConfig();
}
