#include "testing/paths.h"

#include "host/os/env.h"

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char *kPathsFile = "qvx-test-paths.txt";

// name=value lines of the paths file of the nearest build tree above the running binary.
const std::map<std::string, std::string> &BuildPaths() {
    static const std::map<std::string, std::string> paths = [] {
        for (fs::path dir = TST_TestBinaryDir(); !dir.empty(); dir = dir.parent_path()) {
            std::ifstream in(dir / kPathsFile);
            if (in) {
                std::map<std::string, std::string> read;
                for (std::string line; std::getline(in, line);)
                    if (auto eq = line.find('='); eq != std::string::npos)
                        read[line.substr(0, eq)] = line.substr(eq + 1);
                return read;
            }
            if (dir == dir.root_path())
                break;
        }
        throw std::runtime_error(std::string(kPathsFile) + " is not found above " +
                                 TST_TestBinaryDir().string() + ": run the test from its build tree");
    }();
    return paths;
}

fs::path BuildPath(const std::string &name) {
    auto it = BuildPaths().find(name);
    if (it == BuildPaths().end() || it->second.empty())
        throw std::runtime_error(std::string(kPathsFile) + " names no " + name);
    return it->second;
}

} // namespace

fs::path TST_SourceDir() {
    return BuildPath("source");
}

fs::path TST_QvxBinary() {
    return BuildPath("qvx");
}

fs::path TST_TestBinaryDir() {
    return fs::path(OS_ExecutablePath()).parent_path();
}
