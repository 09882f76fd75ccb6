// Symbol and section paths as expression operands after Data.LOAD.Elf of a program with a symbol
// table, headless against the built-in simulator.
#include "qvx_runner.h"
#include "testing/elfimage.h"

namespace {
using namespace qvx_e2e;

class SymPathE2e : public QvxDirTest {
protected:
    RunResult RunScript(const std::string &body) {
        ElfImage image;
        image.entry = 0x10000;
        const std::vector<std::uint8_t> code(0x40, 0);
        const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
        image.segments.push_back({1, 0x10000, 0x10000, code, 0, 4});
        image.segments.push_back({1, 0x20000, 0x20000, data, 0, 4});
        image.sections.push_back({".text", 1, 6, 0x10000, code, 0, 52 + 64});
        image.sections.push_back({".data", 1, 3, 0x20000, data, 0, 52 + 64 + 0x40});
        image.symbols = {{"main", 0x10010, 0x20, 0x12, 0, 1},
                         {"helper", 0x10030, 0x10, 0x02, 0, 1},
                         {"table", 0x20004, 4, 0x11, 0, 2}};
        const std::vector<std::uint8_t> bytes = image.Build();
        Write("prog.elf", std::string(bytes.begin(), bytes.end()));
        Write("config.qvx", "HBX=SIMulator\n");
        Write("s.kph", "SYStem.CPU NiosII\nSYStem.Up\nData.LOAD.Elf prog.elf\nON ERROR CONTinue\n" + body +
                           "QUIT 0\n");
        return Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    }
};

TEST_F(SymPathE2e, PathsEvaluateToAddressesOrSayWhyNot) {
    RunResult r = RunScript("PRINT \"a \" main\n"
                            "PRINT \"b \" main+0x4\n"
                            "PRINT \"c \" \\\\prog\\\\table\n"
                            "PRINT \"d \" `\\\\prog\\\\helper`\n"
                            "PRINT \"e \" `\\\\prog\\.data`\n"
                            "PRINT \"f \" Data.Long(D:table)\n"
                            "PRINT \"g \" nosuch\n"
                            "PRINT \"h \" \\\\\\1\\\\prog\\\\main\n"
                            "PRINT \"i \" \\\\other\\\\main\n");
    const std::string all = r.out + r.err;
    for (const char *expect : {"a C:0x00010010\n", "b C:0x00010014\n", "c C:0x00020004\n", "d C:0x00010030\n",
                               "e C:0x00020000\n", "f 0x8070605\n"})
        EXPECT_NE(r.out.find(expect), std::string::npos) << expect << Describe(r);
    EXPECT_NE(all.find("symbol not found"), std::string::npos) << Describe(r);
    EXPECT_NE(all.find("no such machine"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("\ng "), std::string::npos) << Describe(r);
}

} // namespace
