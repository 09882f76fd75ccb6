// Every fuzz target over its seed corpus and its past findings: a target that no longer builds,
// or an input that once crashed or hung it and does again, fails here (the sanitizers of the test
// build catch the memory faults).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzztarget.h"
#include "testing/paths.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> TargetNames() {
    std::vector<std::string> names;
    for (const QvxFuzzTarget &target : QVX_FuzzTargets())
        names.push_back(target.name);
    return names;
}

std::vector<fs::path> Inputs(const fs::path &dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, CorpusAndFindingsRunThrough) {
    const std::string &name = GetParam();
    QvxFuzzFunction target = QVX_FindFuzzTarget(name);
    ASSERT_NE(target, nullptr);
    const fs::path root = TST_SourceDir() / "fuzz";
    const std::vector<fs::path> corpus = Inputs(root / "corpus" / name);
    // A target without seeds starts from nothing and finds little.
    EXPECT_FALSE(corpus.empty()) << "no seed corpus in fuzz/corpus/" << name;
    std::vector<fs::path> inputs = corpus;
    const std::vector<fs::path> findings = Inputs(root / "findings" / name);
    inputs.insert(inputs.end(), findings.begin(), findings.end());
    for (const fs::path &input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// The targets the parsers of outside input need; one that drops out of the link shows here.
TEST(FuzzTargets, EveryParserOfOutsideInputHasOne) {
    const std::vector<std::string> expected = {
        "cmdline",    "command",       "config",        "demangle",    "dialog",      "dwarf_info",
        "dwarf_line", "dwarf_lists",   "dwarf_locexpr", "elf_load",    "expression",  "gdb",
        "help_db",    "load_detect",   "menu",          "nettcp",      "packagetree", "prefs",
        "script",     "store_compact", "sym_path",      "sym_wildcard"};
    EXPECT_EQ(TargetNames(), expected);
}

} // namespace
