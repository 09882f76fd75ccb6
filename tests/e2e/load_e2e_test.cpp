// Data.LOAD and Data.SAVE from a script against the built-in simulator: a binary file goes into
// target memory and reads back, a range of memory goes into a file, the load range drops bytes and
// says so, and the comparing and verifying options find a difference.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;
const std::string kBytes("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA", 10);

class LoadE2e : public QvxDirTest {
protected:
    RunResult RunScript(const std::string &body) {
        Write("config.qvx", "HBX=SIMulator\n");
        Write("s.kph", "SYStem.CPU NiosII\nSYStem.Up\n" + body + "QUIT 0\n");
        return Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    }
};

TEST_F(LoadE2e, BinaryLoadReadsBackAndSaveWritesTheSameBytes) {
    Write("in.bin", kBytes);
    RunResult r = RunScript("Data.LOAD.Binary in.bin D:0x1000\n"
                            "PRINT \"long \" Data.Long(D:0x1000) \" \" Data.Word(D:0x1008)\n"
                            "Data.SAVE.Binary out.bin D:0x1001--0x1008\n"
                            "Data.LOAD.Binary in.bin D:0x2000 D:0x2002--0x2005\n"
                            "PRINT \"range \" Data.Long(D:0x2000) \" \" Data.Long(D:0x2004)\n");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("in.bin' (Binary) loaded.\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("long 0x44332211 0xAA99\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("out.bin' (Binary) saved.\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(ReadFile(dir_ / "out.bin"), kBytes.substr(1, 8));
    // Offset 0x2000, range 0x2002--0x2005: four of the ten bytes land, six are dropped.
    EXPECT_NE(r.out.find("in.bin' (Binary) loaded. 6 bytes dropped.\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("range 0x44330000 0x6655\n"), std::string::npos) << Describe(r);
}

TEST_F(LoadE2e, LayoutOptionsPlaceTheBytes) {
    Write("in.bin", kBytes);
    Write("cc.bin", std::string(4, '\xCC'));
    RunResult r = RunScript("Data.LOAD.Binary cc.bin D:0x3000\n"
                            "Data.LOAD.Binary in.bin D:0x3001 /Word\n"
                            "PRINT \"word \" Data.Long(D:0x3000)\n"
                            "Data.LOAD.Binary in.bin D:0x4000 /BSPLIT 4 1 1\n"
                            "PRINT \"split \" Data.Byte(D:0x4001) Data.Byte(D:0x4005) Data.Byte(D:0x4000)\n"
                            "Data.LOAD.Binary in.bin D:0x6000 /LongSWAP\n"
                            "PRINT \"swap \" Data.Long(D:0x6000)\n"
                            "Data.LOAD.Binary in.bin D:0x7000 /NoCODE\n"
                            "PRINT \"nocode \" Data.Long(D:0x7000)\n");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // The odd start keeps the byte below it: the unit is read, merged and written back.
    EXPECT_NE(r.out.find("word 0x332211CC\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("split 0x110x220x0\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("swap 0x11223344\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("nocode 0x0\n"), std::string::npos) << Describe(r);
}

TEST_F(LoadE2e, CompareAndDiffFindTheDifference) {
    Write("in.bin", kBytes);
    RunResult r = RunScript("Data.LOAD.Binary in.bin D:0x1000 /Verify\n"
                            "Data.LOAD.Binary in.bin D:0x1000 /DIFF\n"
                            "PRINT \"same \" FOUND()\n"
                            "Data.LOAD.Binary in.bin D:0x1001 /DIFF\n"
                            "PRINT \"moved \" FOUND()\n"
                            "PRINT \"after \" Data.Long(D:0x1000)\n"
                            "Data.LOAD.Binary in.bin D:0x1001 /ComPare\n"
                            "PRINT \"not reached\"\n");
    EXPECT_NE(r.out.find("same FALSE"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("moved TRUE"), std::string::npos) << Describe(r);
    // Neither comparing mode writes anything.
    EXPECT_NE(r.out.find("after 0x44332211\n"), std::string::npos) << Describe(r);
    EXPECT_NE((r.out + r.err).find("verify error in"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << Describe(r);
    // A failed load prints no summary: three loads succeeded before it.
    std::size_t summaries = 0;
    for (std::size_t at = r.out.find("(Binary) loaded"); at != std::string::npos;
         at = r.out.find("(Binary) loaded", at + 1))
        ++summaries;
    EXPECT_EQ(summaries, 3u) << Describe(r);
}

// A load that fails is a failed command: the script's ON ERROR handler runs once for it and knows
// the error, which is shown once, and the script goes on behind the load.
TEST_F(LoadE2e, FailedLoadFailsTheCommandOnce) {
    Write("in.bin", kBytes);
    Write("trunc.elf", std::string("\x7F"
                                   "ELF\x01\x01\x01\x00",
                                   8));
    RunResult r = RunScript("ON ERROR GOSUB handler\n"
                            "Data.LOAD.Elf trunc.elf\n"
                            "Data.LOAD.Binary missing.bin\n"
                            "Data.LOAD.Binary in.bin D:0x1001 /ComPare\n"
                            "PRINT \"went on\"\n"
                            "QUIT 0\n"
                            "handler:\n"
                            "  PRINT \"caught \" ERROR.ID()\n"
                            "  RETURN\n");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    std::size_t at = 0;
    for (const char *line :
         {"caught #file_erreof\n", "caught #FILE_ERRNFD\n", "caught #emu_errverify\n", "went on\n"}) {
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << Describe(r);
    }
    EXPECT_EQ(r.out.find("caught", r.out.find("caught #emu_errverify") + 1), std::string::npos)
        << Describe(r);
    const std::string all = r.out + r.err;
    for (const std::string text : {std::string("end of file reached in"),
                                   "file not found, file " + (dir_ / "missing.bin").string() + " in",
                                   std::string("verify error in")}) {
        const std::size_t first = all.find(text);
        EXPECT_NE(first, std::string::npos) << text << "\n" << Describe(r);
        EXPECT_EQ(all.find(text, first + 1), std::string::npos) << text << "\n" << Describe(r);
    }
}

// The memory functions read in the target's byte order: an automatic order that nothing resolves
// is the Nios II's own, little-endian, as the simulator stores it; only Big reads the other way.
TEST_F(LoadE2e, ValuesReadInTheTargetsByteOrder) {
    Write("one.bin", std::string("\x01\x00\x00\x00\x02\x03\x04\x05", 8));
    struct Case {
        const char *option;
        const char *expected;
    } cases[] = {
        {"", "values 0x1 0x1 0x504030200000001 0x1000000\n"},
        {"SYStem.Option Endianness AUTO\n", "values 0x1 0x1 0x504030200000001 0x1000000\n"},
        {"SYStem.Option Endianness Little\n", "values 0x1 0x1 0x504030200000001 0x1000000\n"},
        {"SYStem.Option Endianness Big\n", "values 0x1000000 0x100 0x100000002030405 0x1000000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        Write("s.kph", std::string("SYStem.CPU NiosII\n") + c.option +
                           "SYStem.Up\n"
                           "Data.LOAD.Binary one.bin D:0x1000\n"
                           "PRINT \"values \" Data.Long(D:0x1000) \" \" Data.Word(D:0x1000) \" \" "
                           "Data.Quad(D:0x1000) \" \" Data.Long.BigEndian(D:0x1000)\n"
                           "QUIT 0\n");
        Write("config.qvx", "HBX=SIMulator\n");
        RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << Describe(r);
    }
}

TEST_F(LoadE2e, FormatSelectionErrors) {
    Write("in.bin", kBytes);
    Write("x.bin", std::string("\x01\xDF\x00", 3));
    Write("empty.bin", "");
    RunResult r = RunScript("ON ERROR CONTINUE\n"
                            "Data.LOAD.XCOFF in.bin\n"
                            "Data.LOAD.auto x.bin\n"
                            "Data.LOAD.auto empty.bin\n"
                            "Data.SAVE.auto o.bin D:0x0--0xF\n"
                            "Data.LOAD.Binary missing.bin\n"
                            "Data.LOAD.Binary in.bin /BLOCKSIZE 8\n"
                            "Data.LOAD.Binary in.bin /SPART /SBPART\n"
                            "PRINT \"type \" FILE.TYPE(\"x.bin\") \" \" FILE.TYPE(\"in.bin\")\n");
    const std::string all = r.out + r.err;
    for (const char *text :
         {"command locked in", "file format not supported in", "unknown file format in", "syntax error in",
          "file not found, file ", "missing.bin in", "value too small in",
          "Mixing /SBPART and /SPART not allowed. in", "type XCOFF BINARY"})
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << Describe(r);
    EXPECT_EQ(all.find("loaded"), std::string::npos) << Describe(r);
}

} // namespace
