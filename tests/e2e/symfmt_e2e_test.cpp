// The List window of a loaded ELF program in a real terminal: the functions of its symbol table
// label their first rows, and a name longer than the label column is cut with the cut glyph.
#include <fstream>

#include "testing/elfimage.h"
#include "tmux_session.h"

namespace {
using namespace qvx_e2e;

class SymbolLabelsE2e : public TmuxQvxTest {
protected:
    std::string RowOf(const std::string &address) {
        for (const std::string &l : Lines(Pane()))
            if (l.find(address + "\xE2\x94\x82") != std::string::npos)
                return l;
        return {};
    }
};

TEST_F(SymbolLabelsE2e, LoadedFunctionsLabelTheirRows) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    ElfImage image;
    image.entry = 0x10000;
    std::vector<std::uint8_t> code;
    for (int i = 0; i < 32; ++i)
        code.insert(code.end(), {0x3A, 0x88, 0x01, 0x00}); // nop
    image.segments.push_back({1, 0x10000, 0x10000, code, 0, 4});
    image.sections.push_back({".text", 1, 6, 0x10000, code, 0, 52 + 32});
    image.symbols = {{"_start", 0x10000, 0x20, 0x12, 0, 1},
                     {"func", 0x10020, 0x40, 0x12, 0, 1},
                     {"a_long_helper_name", 0x10060, 0x20, 0x02, 0, 1}};
    const std::vector<std::uint8_t> bytes = image.Build();
    Write("prog.elf", std::string(bytes.begin(), bytes.end()));
    Write("config.qvx", "HBX=SIMulator\n");
    StartQvx(120, 40);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 40 && lines[38].rfind("B::", 0) == 0; }))
        << Pane();
    for (const char *line : {"SYStem.CPU NiosII", "SYStem.Up", "Data.LOAD.Elf prog.elf", "List.Asm 0x10000"})
        Run(line);
    ASSERT_TRUE(WaitFor([this](auto &) { return RowOf("00010020").find("func") != std::string::npos; }))
        << Pane();
    EXPECT_NE(RowOf("00010000").find("0001883A  _start    nop"), std::string::npos) << Pane();
    EXPECT_NE(RowOf("00010020").find("0001883A  func      nop"), std::string::npos) << Pane();
    EXPECT_EQ(RowOf("00010024").find("func"), std::string::npos) << Pane();
    // Eight characters, the cut glyph, the blank before the mnemonic.
    const std::string cut = RowOf("00010060");
    EXPECT_NE(cut.find("0001883A  a_long_h"), std::string::npos) << Pane();
    EXPECT_EQ(cut.find("a_long_helper"), std::string::npos) << Pane();
    EXPECT_NE(cut.find(" nop"), std::string::npos) << Pane();
}

} // namespace
