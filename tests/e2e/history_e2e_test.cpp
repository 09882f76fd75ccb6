// The search path and the histories as a user meets them in the program: a script found through
// PATH, and a stored-settings script that a fresh program reads back to the same state.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class HistoryPathE2e : public QvxDirTest {};

TEST_F(HistoryPathE2e, DoFindsAScriptByItsNamePartInTheSearchPath) {
    fs::create_directories(dir_ / "lib");
    Write("lib/helper.kph", "PRINT \"helper ran\"\nENDDO\n");
    Write("start.kph",
          "PATH.Set " + Path("lib") + "\nPRINT PATH.NUMBER()\nDO " + Path("gone/helper.kph") + "\nQUIT\n");
    const RunResult r = Start({{"-s", "start.kph"}, {}, Stdin::Null, ""});
    EXPECT_NE(r.out.find("helper ran"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err.find("##"), std::string::npos) << Describe(r);
}

TEST_F(HistoryPathE2e, StoredPathHistoryAndMacrosReadBackUnchanged) {
    Write("first.kph", "SETUP.STOre.INDENTation TAB\n"
                       "PATH " +
                           Path("a") + " " + Path("b") + " \"" + Path("c d") +
                           "\"\n"
                           "HISTory.Set CMD \"B::PRINT \"\"x; y\"\"\"\n"
                           "HISTory.Set FILE \":kelphorn\" \"DO setup.kph\" \"" +
                           Path("") +
                           "\"\n"
                           "HISTory.Set HLL \"a  b \xC3\xA4\"\n"
                           "HISTory.Set PDEBUG \"p\"+CONVert.CHAR(0x0A)+\"q\"\n"
                           "GLOBAL &m\n"
                           "&m=\"macro\"\n"
                           "STOre s1.kph STOre PATH HISTory GLOBAL\n"
                           "QUIT\n");
    const RunResult writer = Start({{"-s", "first.kph"}, {}, Stdin::Null, ""});
    EXPECT_EQ(writer.err.find("##"), std::string::npos) << Describe(writer);
    // A fresh program runs the stored script, then the same STOre. From a script: a typed STOre
    // would be in the command history it stores.
    Write("second.kph", "DO s1.kph\nSTOre s2.kph STOre PATH HISTory GLOBAL\nQUIT\n");
    const RunResult reader = Start({{"-s", "second.kph"}, {}, Stdin::Null, ""});
    EXPECT_EQ(reader.err.find("##"), std::string::npos) << Describe(reader);
    const std::string s1 = ReadFile(dir_ / "s1.kph");
    const std::string s2 = ReadFile(dir_ / "s2.kph");
    ASSERT_NE(s1.find("PATH.Set \"" + Path("c d") + "\""), std::string::npos) << s1;
    ASSERT_NE(s1.find("IF (SOFTWARE.BUILD()>=142827.)"), std::string::npos) << s1;
    ASSERT_EQ(s1.rfind("// ", 0), 0u) << s1;
    ASSERT_EQ(s2.rfind("// ", 0), 0u) << s2;
    EXPECT_EQ(s1.substr(s1.find('\n')), s2.substr(s2.find('\n'))) << "equal but for the date line";
}

} // namespace
