// End-to-end tests of the AREA commands: typed lines of the built qvx create AREAs, stream AREA 0
// into a file, save it, and report their errors.
#include <fstream>
#include <iterator>

#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class AreaRun : public QvxDirTest {
protected:
    std::string Read(const std::string &name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(AreaRun, TypedAreaCommandsStreamSaveAndReportErrors) {
    const std::string input = "AREA.Create log 40. 5. /NoSelect\n"
                              "AREA.Select nosuch\n"
                              "AREA.OPEN , stream.txt\n"
                              "PRINT \"first\"\n"
                              "PRINT \"second\"\n"
                              "AREA.CLOSE\n"
                              "PRINT \"after close\"\n"
                              "AREA.SAVE , saved.txt\n"
                              "AREA.Create extra 5.\n"
                              "QUIT 0\n";
    RunResult r = Start({{}, {}, Stdin::Text, input});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("first\nsecond\nafter close\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(Read("stream.txt"), "first\nsecond\n");
    // The save holds AREA 0 from its first line with text on, the error line of the unknown name
    // among them.
    const std::string saved = Read("saved.txt");
    EXPECT_NE(saved.find("invalid AREA\nfirst\nsecond\nafter close\n"), std::string::npos) << saved;
    EXPECT_NE(r.err.find("invalid AREA\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("value too small\n"), std::string::npos) << Describe(r);
}

} // namespace
