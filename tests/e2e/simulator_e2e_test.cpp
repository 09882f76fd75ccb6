// The headless qvx with the built-in simulator chosen in the configuration file: the system comes
// up, and target memory that nothing wrote reads as 0 through the memory layer.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;
using SimulatorE2e = QvxDirTest;

TEST_F(SimulatorE2e, UpAndReadNeverWrittenMemory) {
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SYStem.CPU NiosII\n"
                   "SYStem.Up\n"
                   "PRINT \"state [\" STATE.TARGET() \"]\"\n"
                   "PRINT \"long \" Data.Long(D:0x1000) \" \" Data.Long(D:0x7FFFFFFC)\n"
                   "SYStem.Down\n"
                   "SYStem.Up\n"
                   "PRINT \"again \" Data.Long(D:0x1000)\n"
                   "QUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("state [system ready]\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("long 0x0 0x0\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("again 0x0\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err.find("#"), std::string::npos) << Describe(r);
}

// The memory map from a script: a deny-access range refuses the read with its message, and the
// map commands' bad input stops at the line with the message of its own.
TEST_F(SimulatorE2e, MapCommandsInAScript) {
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SYStem.CPU NiosII\n"
                   "SYStem.Up\n"
                   "MAP.VOLATILE 0x1000--0x1FFF\n"
                   "MAP.DenyAccess 0x8000--0x8FFF\n"
                   "PRINT \"long \" Data.Long(D:0x1000)\n"
                   "ON ERROR CONTINUE\n"
                   "PRINT \"deny \" Data.Long(D:0x8000)\n"
                   "MAP.VOLATILE 0x3000--0x2FFF\n"
                   "MAP.FRAG 1 0\n"
                   "QUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("long 0x0\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("deny "), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("memory address not allowed by map table in"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("simple range expected in"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("command locked in"), std::string::npos) << Describe(r);
}

// Code written with Data.Assemble reads back through the disassembly function; a line in error
// stops the script with its message and writes nothing; SETUP.DIS is stored as a command line.
TEST_F(SimulatorE2e, AssembleDisassembleAndStoreTheSettings) {
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SYStem.CPU NiosII\n"
                   "SYStem.Up\n"
                   "Data.Assemble P:0x1000 movi r5,0\n"
                   "Data.Assemble , addi r5,r5,1\n"
                   "Data.Assemble , br 0x1004\n"
                   "PRINT \"[\" DISASSEMBLE.ADDRESS(P:0x1000) \"]\"\n"
                   "PRINT \"[\" DISASSEMBLE.ADDRESS(P:0x1004) \"]\"\n"
                   "PRINT \"[\" DISASSEMBLE.ADDRESS(P:0x1008) \"]\"\n"
                   "SETUP.DIS ,,40. Decimal\n"
                   "STOre dis.cmm DIS\n"
                   "Data.Assemble P:0x2000 addi r2,r3,-0x9000\n"
                   "QUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_NE(r.out.find("[movi      r5,0x0]\n[addi      r5,r5,0x1]\n[br        0x1004]\n"),
              std::string::npos)
        << Describe(r);
    EXPECT_NE((r.out + r.err).find("value does not fit into 16 bits"), std::string::npos) << Describe(r);
    EXPECT_NE(ReadFile(dir_ / "dis.cmm")
                  .find("SETUP.DIS 4. 10. 40. 60. 20. 40. Decimal Signed Numeric Comment AnySymbols"),
              std::string::npos)
        << ReadFile(dir_ / "dis.cmm");
}

} // namespace
