// Stored settings survive a fresh program: a script written by STOre, run by a new qvx and stored
// again, gives the same script but for its date line, in every layout of the writer.
#include "qvx_runner.h"

#include <sstream>

namespace {
using namespace qvx_e2e;

std::string WithoutDateLine(const std::string &text) {
    return text.rfind("// ", 0) == 0 ? text.substr(text.find('\n') + 1) : text;
}

class StoreRoundTrip : public QvxDirTest {};

TEST_F(StoreRoundTrip, ScriptStoredAgainByAFreshProgramIsUnchanged) {
    // Values that a careless writer breaks: quotes, a semicolon, two blanks, non-ASCII text, a line
    // feed, a macro sign.
    const std::string state = "GLOBAL &quoted &multi &plain\n"
                              "&quoted=\"say \"\"hi\"\"; two  blanks \xC3\xA4\xC3\xB6\"\n"
                              "&multi=\"first\"+CONVert.CHAR(0x0A)+\"second\"\n"
                              "&plain=\"x&&y\"\n"
                              "GLOBAL &amp\n"
                              "&amp=\"x\"+CONVert.CHAR(0x26)+\"plain\"\n"
                              "AREA.Create myarea 50. 20.\n"
                              "PBREAK.Set 12. \"my script.kph\" /DISabled\n";
    const struct {
        const char *name;
        const char *setup;
        const char *options;
    } cases[] = {
        {"defaults", "", ""},
        {"nodate", "", " /NoDate"},
        {"compact", "SETUP.STOre.COMPACT ON\n", ""},
        {"tab", "SETUP.STOre.RESet\nSETUP.STOre.INDENTation TAB\n", ""},
    };
    auto store = [](const std::string &file, const char *options) {
        return "STOre " + file + " STOre GLOBAL AREA PBREAK HISTory PATH" + options + "\n";
    };
    // One program writes the scripts; a fresh one runs each and stores it again. Every script
    // restores all that its sections hold, the writer's own settings included.
    std::string first = state, second;
    for (const auto &c : cases) {
        first += c.setup + store(std::string("s_") + c.name + ".kph", c.options);
        second +=
            std::string("DO s_") + c.name + ".kph\n" + store(std::string("t_") + c.name + ".kph", c.options);
    }
    Write("first.kph", first);
    Write("second.kph", second);
    const RunResult writer = Start({{"-s", "first.kph"}, {}, Stdin::Text, "QUIT\n"});
    const RunResult reader = Start({{"-s", "second.kph"}, {}, Stdin::Text, "QUIT\n"});
    EXPECT_EQ(writer.err.find("##"), std::string::npos) << Describe(writer);
    EXPECT_EQ(reader.err.find("##"), std::string::npos) << Describe(reader);
    for (const auto &c : cases) {
        const std::string s = ReadFile(dir_ / (std::string("s_") + c.name + ".kph"));
        const std::string t = ReadFile(dir_ / (std::string("t_") + c.name + ".kph"));
        ASSERT_NE(s.find("&quoted="), std::string::npos) << c.name << "\n" << s;
        EXPECT_NE(s.find("&amp=\"x\"+CONVert.CHAR(0x26)+\"plain\""), std::string::npos) << c.name << "\n"
                                                                                        << s;
        EXPECT_EQ(t.rfind("// ", 0) == 0, std::string(c.options).empty()) << c.name << "\n" << t;
        EXPECT_EQ(WithoutDateLine(s), WithoutDateLine(t)) << c.name;
    }
}

} // namespace
