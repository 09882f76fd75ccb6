// Data.LOAD.Elf from a script against the built-in simulator: the segments read back from target
// memory, the load note of every segment under /DIAG, and the messages of a file that is no ELF.
#include <fstream>

#include "qvx_runner.h"
#include "testing/elfimage.h"

namespace {
using namespace qvx_e2e;

class ElfLoadE2e : public QvxDirTest {
protected:
    void WriteImage(const char *name, const ElfImage &image) {
        const std::vector<std::uint8_t> bytes = image.Build();
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
    RunResult RunScript(const std::string &body) {
        Write("config.qvx", "HBX=SIMulator\n");
        Write("s.kph", "SYStem.CPU NiosII\nSYStem.Up\n" + body + "QUIT 0\n");
        return Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    }
};

TEST_F(ElfLoadE2e, SegmentsReadBackAndTheDiagnosticNamesThem) {
    ElfImage image;
    image.entry = 0x10000;
    const std::vector<std::uint8_t> code = {0x84, 0x0A, 0x00, 0x01, 0x44, 0x17, 0x80, 0x00};
    const std::vector<std::uint8_t> data = {0x11, 0x22, 0x33, 0x44};
    image.segments.push_back({1, 0x10000, 0x10000, code, 0, 4});
    image.segments.push_back({1, 0x20000, 0x20000, data, 0x10, 4});
    image.sections.push_back({".text", 1, 6, 0x10000, code, 0, 52 + 64});
    image.sections.push_back({".data", 1, 3, 0x20000, data, 0, 52 + 64 + 8});
    image.symbols = {{"_start", 0x10000, 8, 0x12, 0, 1}, {"table", 0x20000, 4, 0x11, 0, 2}};
    WriteImage("prog.elf", image);
    Write("text.elf", "no object file, only text that is long enough to hold a header\n");
    RunResult r = RunScript("Data.LOAD.Elf prog.elf /DIAG /CODEZERO\n"
                            "PRINT \"code \" Data.Long(D:0x10000) \" \" Data.Long(D:0x10004)\n"
                            "PRINT \"data \" Data.Long(D:0x20000) \" \" Data.Long(D:0x20004)\n"
                            "Data.LOAD.Elf prog.elf 0x100000 /NoSYMBOL\n"
                            "PRINT \"moved \" Data.Long(D:0x110000) \" \" Data.Long(D:0x120000)\n"
                            "ON ERROR CONTinue\n"
                            "Data.LOAD.Elf text.elf\n");
    EXPECT_NE(r.out.find("loading prog.header #0 of \"prog\" to 00010000++7\n"), std::string::npos)
        << Describe(r);
    EXPECT_NE(r.out.find("loading prog.header #1 of \"prog\" to 00020000++f\n"), std::string::npos)
        << Describe(r);
    EXPECT_NE(r.out.find("prog.elf' (ELF) loaded.\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("code 0x1000A84 0x801744\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("data 0x44332211 0x0\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("moved 0x1000A84 0x44332211\n"), std::string::npos) << Describe(r);
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find("text.elf is not an ELF file: wrong magic number"), std::string::npos) << Describe(r);
    EXPECT_NE(all.find("file format not supported"), std::string::npos) << Describe(r);
}

// The program record and the load map answer for an ELF load: the file, the command as typed,
// the format, and one map range per segment with the zero-filled tail as a range of its own.
TEST_F(ElfLoadE2e, ProgramTextsAndLoadMapAfterTheLoad) {
    ElfImage image;
    image.entry = 0x10000;
    const std::vector<std::uint8_t> code = {0x84, 0x0A, 0x00, 0x01, 0x44, 0x17, 0x80, 0x00};
    const std::vector<std::uint8_t> data = {0x11, 0x22, 0x33, 0x44};
    image.segments.push_back({1, 0x10000, 0x10000, code, 0, 4});
    image.segments.push_back({1, 0x20000, 0x20000, data, 0x10, 4});
    image.symbols = {{"_start", 0x10000, 8, 0x12, 0, 0}};
    WriteImage("prog.elf", image);
    RunResult r =
        RunScript("Data.LOAD.Elf prog.elf /CODEZERO\n"
                  "PRINT \"file [\" sYmbol.List.Program.FILE(1) \"]\"\n"
                  "PRINT \"command [\" sYmbol.List.Program.COMMAND(1) \"]\"\n"
                  "PRINT \"format [\" sYmbol.List.Program.FORMAT(1) \"]\"\n"
                  "PRINT \"next [\" sYmbol.List.PROGRAM(1) \"]\"\n"
                  "PRINT \"maps \" sYmbol.List.MAP.COUNT()\n"
                  "PRINT \"map \" sYmbol.List.MAP.RANGE(1) \" \" sYmbol.List.MAP.RANGE(2) \" \" "
                  "sYmbol.List.MAP.RANGE(3)\n"
                  "Data.LOAD.Elf prog.elf /NoSYMBOL\n"
                  "PRINT \"after nosymbol \" sYmbol.List.MAP.COUNT() \" \" sYmbol.List.Program.COUNT()\n"
                  "STOre hist.cmm HISTory\n");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::string path = (dir_ / "prog.elf").string();
    EXPECT_NE(r.out.find("file [" + path + "]\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("command [Data.LOAD.Elf prog.elf /CODEZERO]\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("format [ELF]\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("next [" + path + "]\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("maps 3\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("map C:0x00010000--0x00010007 C:0x00020000--0x00020003 C:0x00020004--0x0002000F\n"),
              std::string::npos)
        << Describe(r);
    // A load without symbols keeps the program and its map as they were.
    EXPECT_NE(r.out.find("after nosymbol 3 1\n"), std::string::npos) << Describe(r);
    // Both loads are files of their kind in the file history, with the directory they ran in, to
    // be run again from the recently used files.
    const std::string history = ReadFile(dir_ / "hist.cmm");
    const std::string directory = dir_.string();
    for (const std::string command :
         {"B::Data.LOAD.Elf prog.elf /CODEZERO", "B::Data.LOAD.Elf prog.elf /NoSYMBOL"})
        EXPECT_NE(history.find("HISTory.Set FILE \":load\" \"" + command + "\" \"" + directory + "\"\n"),
                  std::string::npos)
            << history;
}

} // namespace
