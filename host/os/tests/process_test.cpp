#include "host/os/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(OsProcess, CommandLineSplitsAtBlanksWithDoubleQuotesGrouping) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"prog a  b\tc", {"prog", "a", "b", "c"}},
        {"prog \"a b\" x\"y z\"", {"prog", "a b", "xy z"}},
        {"prog \\\"q\\\" ''", {"prog", "\"q\"", "''"}},
        {"prog \"\"", {"prog", ""}},
        {"   ", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OS_SplitCommandLine(c.line), c.words) << c.line;
}

TEST(OsProcess, RunsWithoutAShellAndCapturesOutput) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("qvx-process-test-" + std::to_string(std::random_device{}()) + ".out"))
                                .string();
    // Shell characters reach the program as they stand.
    EXPECT_EQ(OS_RunProcess("echo \"a;b $HOME\" `x`", out.c_str(), true), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a;b $HOME `x`\n");
    std::filesystem::remove(out);

    EXPECT_EQ(OS_RunProcess("sh -c \"exit 3\"", nullptr, true), 3);
    EXPECT_EQ(OS_RunProcess("no-such-program-qvx", nullptr, true), -1);
    EXPECT_EQ(OS_RunProcess("true", nullptr, false), 0);
}
} // namespace
