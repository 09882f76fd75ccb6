#include <string>
#include <utility>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "emu/core/corestate.h"
#include "emu/sysconfig.h"
#include "emu/target/cores.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "sr/packagetree.h"
#include "testing/fixture.h"
#include "win/changeword.h"
#include "win/message.h"

namespace {

class CoresTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        SYS_ConfigSeam().coreNames = {"CPU0", "CPU1", "CPU2", "CPU3"};
        // A poll that learns the state of the core it is asked about.
        EMU_CoreSeam().pollCoreState = [] {
            EMU_Run().cores[EMU_Run().currentCore].known = true;
            return 1;
        };
        for (int i = 0; i < 4; ++i)
            EMU_Run().cores[i].known = true;
    }

    static std::string Print(const std::string &expression) {
        const QvxCommandResult r = QVX_RunCommand("PRINT " + expression);
        if (!r.error.empty())
            return r.error;
        std::string line = r.lines.empty() ? "" : r.lines.back();
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
    static std::string Run(const std::string &line) { return QVX_RunCommand(line).error; }
    // Each expression printed gives its value or the error it raised.
    static void ExpectPrints(const std::vector<std::pair<std::string, std::string>> &cases) {
        for (const auto &[expression, value] : cases)
            EXPECT_EQ(Print(expression), value) << expression;
    }

    // Pairs 0..n-1: pair p has big core 2p and little core 2p+1 (NONE where given -1).
    static void Pairs(std::vector<int> big, std::vector<int> little) {
        EMU_SetCorePairs(static_cast<int>(big.size()), big.data(), little.data());
    }
};

TEST_F(CoresTest, SelectWithoutArgumentStepsThroughTheCoresAndSingleStays) {
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Run("CORE.select"), "");
        seen.push_back(Print("CORE()"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "0", "1"}));

    // SINGLE keeps the current core first, then steps; select stays while single mode is on... and
    // select with a core leaves single mode.
    struct Step {
        const char *command;
        const char *core;
        bool single;
    };
    const Step steps[] = {
        {"CORE.SINGLE", "1", true},  {"CORE.SINGLE", "2", true}, {"CORE.select", "2", false},
        {"CORE.select", "3", false}, {"CORE 1.", "1", false},    {"THREAD.SINGLE 0", "0", true},
    };
    for (const Step &s : steps) {
        ASSERT_EQ(Run(s.command), "") << s.command;
        EXPECT_EQ(Print("CORE()"), s.core) << s.command;
        EXPECT_EQ(EMU_SingleCoreMode(), s.single) << s.command;
    }
}

TEST_F(CoresTest, SelectRefusesBadCoresAndARunningCoreInSingleMode) {
    EXPECT_EQ(Run("CORE.select 4"), "##cbf_valtoolarge");
    EXPECT_EQ(Run("CORE.select -1"), "##cbf_valtoosmall");
    EXPECT_EQ(Print("CORE()"), "0");
    EMU_Run().cores[0].xrunning = 1;
    EXPECT_NE(Run("CORE.SINGLE 2"), "");
    EXPECT_EQ(Print("CORE()"), "0");
    EXPECT_EQ(Run("CORE.select 2"), ""); // select may leave a running core
    EXPECT_EQ(Print("CORE()"), "2");
}

TEST_F(CoresTest, SwitchAnnouncesTheChangeAndFiresNothingForTheSameCore) {
    WIN_ChangeSeam().changeWord = 0;
    ASSERT_EQ(EMU_SwitchCore(2, 1), 1);
    EXPECT_EQ(EMU_Run().currentCore, 2);
    EXPECT_TRUE(WIN_ChangeSeam().changeWord & EMU_CHANGED_CORE);
    WIN_ChangeSeam().changeWord = 0;
    EXPECT_EQ(EMU_SwitchCore(2, 1), 1);
    EXPECT_EQ(EMU_SwitchCore(-1, 1), 1);
    EXPECT_EQ(WIN_ChangeSeam().changeWord, 0u);
    // A quiet switch (flag 4) tells no window.
    EXPECT_EQ(EMU_SwitchCore(1, 4), 1);
    EXPECT_EQ(WIN_ChangeSeam().changeWord, 0u);
    // The run layer switches through the memory seam.
    ASSERT_NE(MMU_TargetMemorySeam().switchToCore, nullptr);
    MMU_TargetMemorySeam().switchToCore(3);
    EXPECT_EQ(EMU_Run().currentCore, 3);
    EMU_SwitchCore(1, 1);
    // Beyond the core count there is no core to switch to.
    EXPECT_EQ(EMU_SwitchCore(9, 1), 0);
    EXPECT_EQ(EMU_Run().currentCore, 1);
}

TEST_F(CoresTest, SwitchGivesUpAfterAHundredRoundsWhenTheCoreDoesNotStay) {
    EMU_Run().cores[3].known = false;
    static int polls;
    polls = 0;
    // The module keeps reporting another core as the current one and never the state of core 3.
    EMU_CoreSeam().pollCoreState = [] {
        ++polls;
        EMU_Run().currentCore = 1;
        return 1;
    };
    EXPECT_EQ(EMU_SwitchCore(3, 1), 0);
    EXPECT_EQ(polls, 100);
    EXPECT_TRUE(QVX_AreaHas("Cannot change to requested thread"));
}

TEST_F(CoresTest, SaveAndRestoreComeBackUnlessACoreSwitchWasPending) {
    CoreSelectionSave save;
    ASSERT_EQ(EMU_SaveAndSelectCore(2, save), 1);
    EXPECT_EQ(save.saved, 1);
    EXPECT_EQ(save.core, 0);
    EXPECT_EQ(EMU_Run().currentCore, 2);
    EMU_RestoreSelectedCore(save);
    EXPECT_EQ(EMU_Run().currentCore, 0);

    // Selecting the current core saves nothing; restoring it changes nothing.
    CoreSelectionSave same;
    EMU_SaveAndSelectCore(0, same);
    EXPECT_EQ(same.saved, 0);
    EMU_RestoreSelectedCore(same);
    EXPECT_EQ(EMU_Run().currentCore, 0);

    // A switch asked for while looking at another core is carried out at the restore.
    ASSERT_EQ(EMU_SaveAndSelectCore(1, save), 1);
    EMU_SetPendingCore(3);
    EXPECT_EQ(EMU_Run().currentCore, 3);
    EMU_RestoreSelectedCore(save);
    EXPECT_EQ(EMU_Run().currentCore, 3);
    EXPECT_EQ(EMU_PendingCore(), -1);

    // A saved core whose state is not known is switched to, which reads its state.
    ASSERT_EQ(EMU_SaveAndSelectCore(0, save), 1);
    EMU_Run().cores[3].known = false;
    EMU_RestoreSelectedCore(save);
    EXPECT_EQ(EMU_Run().currentCore, 3);
    EXPECT_TRUE(EMU_Run().cores[3].known);
}

TEST_F(CoresTest, AssignGivesLogicalCoresTheirPhysicalCores) {
    ASSERT_EQ(Run("CORE.ASSIGN 2 3"), "");
    ASSERT_EQ(QVX_RunCommand("CORE.ASSIGN 2 3").status, 1);
    EXPECT_EQ(WIN_MessageState().text, std::string("assignment: 2, 3 (CPU1, CPU2)"));
    ExpectPrints({{"CORE.NUMBER()", "2"},
                  {"CORENUMBER()", "2"},
                  {"CORE.LOGICALTOPHYSICAL(0)", "2"},
                  {"CORE.LOGICALTOPHYSICAL(1)", "3"},
                  {"CORE.PHYSICALTOLOGICAL(3)", "1"},
                  {"CORE.PHYSICALTOLOGICAL(1)", "##cbf_invval"},
                  {"CORE.PHYSICALTOLOGICAL(5)", "##FCT_PARAMVALUETOOHUGE"},
                  {"CORE.ISASSIGNED(1)", "FALSE"},
                  {"CORE.ISASSIGNED(2)", "TRUE"}});
    EXPECT_EQ(EMU_CoreSettingsLine(), "CORE.ASSIGN 2 3");
    // A changed count starts again at core 0.
    ASSERT_EQ(Run("CORE.select 1"), "");
    ASSERT_EQ(Run("CORE.ASSIGN 4 1 2"), "");
    EXPECT_EQ(Print("CORE()"), "0");
    EXPECT_EQ(EMU_CoreSettingsLine(), "CORE.ASSIGN 4 1 2");
}

TEST_F(CoresTest, AssignRefusesBadValuesAndChangesOutsideTheQuietModes) {
    struct Case {
        const char *line;
        const char *error;
    };
    const Case cases[] = {
        {"CORE.ASSIGN 0", "##cbf_valtoosmall"}, {"CORE.ASSIGN 5", "##cbf_valtoolarge"},
        {"CORE.ASSIGN 2 2", "##cbf_invval"},    {"CORE.NUMber 0", "##cbf_valtoosmall"},
        {"CORE.NUMber 5", "##cbf_valtoolarge"}, {"CORE.ADD 31.", "##cbf_valtoolarge"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(c.line), c.error) << c.line;
    EXPECT_EQ(Print("CORE.NUMBER()"), "4");

    EMU_SetSystemMode(EMU_MODE_UP);
    EXPECT_EQ(Run("CORE.ASSIGN 1 2"), "#CBF_LOCKCOMM");
    EXPECT_EQ(Run("CORE.NUMber 2"), "#CBF_LOCKCOMM");
    EXPECT_EQ(Print("CORE.NUMBER()"), "4");
    // The present assignment again is no change, so it is no lock either.
    EXPECT_EQ(Run("CORE.ASSIGN 1 2 3 4"), "");
    EXPECT_NE(Run("CORE.ADD 3"), "");
    EMU_SetSystemMode(EMU_MODE_DOWN);
    EXPECT_EQ(Run("CORE.ADD 30."), "");
    EXPECT_EQ(Run("CORE.ADD 3"), "");
    EXPECT_EQ(EMU_ExtraCoreMask(), (1u << 30) | (1u << 3));
    EXPECT_EQ(Run("CORE.ReMove 30."), "");
    EXPECT_EQ(EMU_ExtraCoreMask(), 1u << 3);
}

TEST_F(CoresTest, ACpuWithoutSeveralCoresDisablesTheGroupAtACountChange) {
    static bool allowed;
    allowed = false;
    EMU_CoreSeam().multiCoreAllowed = [] { return allowed; };
    int map[EMU_CORE_TABLE_SIZE] = {};
    EMU_ApplyCoreAssignment(1, map);
    EXPECT_NE(Run("CORE.select 0"), "");
    EXPECT_EQ(EMU_CoreSettingsLine(), "");
    allowed = true;
    map[1] = 1;
    EMU_ApplyCoreAssignment(2, map);
    EXPECT_EQ(Run("CORE.select 1"), "");
    EXPECT_EQ(EMU_CoreSettingsLine(), "CORE.ASSIGN 1 2");
}

TEST_F(CoresTest, NumberTakesTheDefaultAssignment) {
    ASSERT_EQ(Run("CORE.NUMber 2"), "");
    ExpectPrints({{"CORE.NUMBER()", "2"},
                  {"CORE.LOGICALTOPHYSICAL(0)", "1"},
                  {"CORE.LOGICALTOPHYSICAL(1)", "2"},
                  {"CORE.LOGICALTOPHYSICAL(2)", "##FCT_PARAMVALUETOOHUGE"},
                  {"CORE.NAMES(1)", "1."},
                  {"CORE.NAMES(-1)", "0."},
                  {"CORE.NAMES(2)", ""}});
}

TEST_F(CoresTest, DefaultAssignmentFollowsTheCoreSettings) {
    struct Case {
        int core, second, physical, count;
        std::vector<int> map;
    };
    const Case cases[] = {
        {0, 0, 4, 2, {0, 1, 0, 0}}, // no setting: from the first core
        {3, 0, 4, 2, {2, 3, 0, 0}}, // CORE 3: from the third
        {4, 0, 4, 2, {2, 3, 0, 0}}, // would pass the end: the last cores
        {4, 2, 4, 2, {2, 3, 0, 0}}, // second core 2 moves the start back by one
        {0, 0, 2, 4, {0, 0, 0, 0}}, // more logical than physical cores
        {2, 0, 4, 4, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        EMU_CoreSeam().coreSetting = c.core;
        EMU_CoreSeam().secondCoreSetting = c.second;
        std::vector<int> map(EMU_CORE_TABLE_SIZE, -7);
        EMU_DefaultCoreAssignment(map.data(), c.physical, c.count);
        EXPECT_EQ(std::vector<int>(map.begin(), map.begin() + 4), c.map)
            << c.core << " " << c.second << " " << c.physical << " " << c.count;
        EXPECT_EQ(map[EMU_CORE_TABLE_SIZE - 1], 0);
    }
}

TEST_F(CoresTest, BigLittleNamesAndArguments) {
    // Pair 0: cores 0 (big) and 1 (little); pair 1: cores 2 (big) and 3 (little).
    Pairs({0, 2}, {1, 3});
    EXPECT_EQ(Print("CORE.NAMES(2)"), "1b");
    EXPECT_EQ(Print("CORE.NAMES(1)"), "0l");
    char text[32];
    EMU_FormatCoreNumber(text, sizeof text, 0, 7);
    EXPECT_STREQ(text, "error");
    EMU_FormatCoreNumber(text, sizeof text, 5, -1);
    EXPECT_STREQ(text, "5.");

    EXPECT_EQ(Run("CORE.select 1b"), "");
    EXPECT_EQ(Print("CORE()"), "2");
    EXPECT_EQ(Run("CORE.select 0L"), "");
    EXPECT_EQ(Print("CORE()"), "1");
    EXPECT_EQ(Run("CORE.select 12"), "!!expected decimal '.'");
    EXPECT_EQ(Run("CORE.select 2b"), "##cbf_invval");
    EXPECT_EQ(Run("CORE.select 1x"), "##cbf_invval");

    // The pair resolves to its active, stopped core; while the system is down it cannot.
    EXPECT_NE(Run("CORE.select 1."), "");
    EXPECT_EQ(EMU_TargetStatus().code, 65);
    EMU_SetSystemMode(EMU_MODE_UP);
    EMU_SetCoreStateCode(2, 0x20); // the big core sleeps
    EXPECT_EQ(Run("CORE.select 1."), "");
    EXPECT_EQ(Print("CORE()"), "3");
    EMU_SetCoreStateCode(3, 0x20);
    EXPECT_NE(Run("CORE.select 1"), "");
    EXPECT_EQ(EMU_TargetStatus().code, 65);

    const char *refused[] = {"CORE.LOGICALTOPHYSICAL(0)", "CORE.PHYSICALTOLOGICAL(1)", "CORE.ISASSIGNED(1)"};
    for (const char *f : refused)
        EXPECT_EQ(Print(f), "!!not supported for big.LITTLE systems") << f;

    int isBig = 0;
    EXPECT_EQ(EMU_CorePair(3, &isBig), 1);
    EXPECT_EQ(isBig, 0);
    EXPECT_EQ(EMU_CorePair(4, &isBig), EMU_CORE_NONE);
}

TEST_F(CoresTest, AssignBigLittleNumbersLogicalCoresInTheOrderGiven) {
    EMU_CoreSeam().bigLittleSupported = [] { return true; };
    ASSERT_EQ(Run("CORE.ASSIGN BIGLITTLE 4 1 NONE 3"), "");
    EXPECT_EQ(WIN_MessageState().text, std::string("assignment: BIGLITTLE 4 1 NONE 3 (CPU3, CPU0, CPU2)"));
    EXPECT_EQ(Print("CORE.NUMBER()"), "3");
    EXPECT_EQ(EMU_LogicalToPhysical(0), 3);
    EXPECT_EQ(EMU_LogicalToPhysical(1), 0);
    EXPECT_EQ(EMU_LogicalToPhysical(2), 2);
    EXPECT_EQ(EMU_CorePairMember(1, true), EMU_CORE_NONE);
    EXPECT_EQ(EMU_CorePairMember(1, false), 2);
    EXPECT_EQ(Print("CORE.NAMES(2)"), "1l");
    EXPECT_EQ(Run("CORE.ASSIGN BIGLITTLE 4"), "##cbf_needkeyword");
    EXPECT_EQ(Run("CORE.ASSIGN BIGLITTLE 1 1"), "##cbf_invval");
}

TEST_F(CoresTest, BigLittlePairsTheLogicalCores) {
    ASSERT_EQ(Run("CORE.BIGLITTLE 2 0 NONE 1"), "");
    EXPECT_EQ(WIN_MessageState().text, std::string("big/little core assignment: 2 0 NONE 1"));
    ExpectPrints({{"CORE.NAMES(0)", "0l"},
                  {"CORE.NAMES(1)", "1l"},
                  {"CORE.NAMES(2)", "0b"},
                  {"CORE.NAMES(3)", "error"}});
    EXPECT_EQ(Run("CORE.BIGLITTLE 1 1"), "##cbf_invval");
    EXPECT_EQ(Run("CORE.BIGLITTLE 4"), "##cbf_valtoolarge");
    // No pairs: the plain names again.
    ASSERT_EQ(Run("CORE.BIGLITTLE"), "");
    EXPECT_EQ(Print("CORE.NAMES(3)"), "3.");
}

TEST_F(CoresTest, FunctionsAskAboutNamedCores) {
    EXPECT_EQ(Print("CORE.ISACTIVE(2.)"), "FALSE"); // the system is down
    EMU_SetSystemMode(EMU_MODE_UP);
    EMU_SetCoreStateCode(1, 0x20);
    ExpectPrints({{"CORE.ISACTIVE(2.)", "TRUE"},
                  {"CORE.ISACTIVE(1.)", "FALSE"},
                  {"CORE.ISACTIVE()", "TRUE"},
                  {"CORE.ISACTIVE(9.)", "!!unkonwn core name"}});
}

TEST_F(CoresTest, CoreOptionSelectsTheLastValidCoreOutsideQuotes) {
    struct Case {
        const char *rest;
        int core;
    };
    const Case cases[] = {
        {"0x100 /CORE 2", 2},
        {"/core 0x3", 3},
        {"/CORE 1 /CORE 3", 3},
        {"\"/CORE 2\" x", -1},
        {"/CORE 12", -1},
        {"/CORE 4", -1},
        {"", -1},
    };
    for (const Case &c : cases) {
        EMU_Run().currentCore = 0;
        CBF_ResetParseStack();
        std::string line = c.rest;
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back(0);
        CBF_SetScanPosition(buffer.data());
        CoreSelectionSave save;
        EXPECT_EQ(EMU_ParseCoreOption(save), c.core) << c.rest;
        EXPECT_EQ(EMU_Run().currentCore, c.core < 0 ? 0 : c.core) << c.rest;
        EMU_RestoreSelectedCore(save);
        EXPECT_EQ(EMU_Run().currentCore, 0) << c.rest;
    }
}

TEST_F(CoresTest, AssignmentPackageCarriesTheMapCountsAndPairs) {
    ASSERT_EQ(Run("CORE.ASSIGN 3 1 4"), "");
    Pairs({0, -1}, {1, 2});
    std::vector<std::uint8_t> buffer(1024);
    CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    EMU_WriteCoreAssignmentPackage(writer);
    ASSERT_FALSE(writer.overflow);

    PackageTreeReader reader;
    PackageTreeReaderLevel *level = PackageTreeReader_Init(&reader, buffer.data(), writer.size);
    std::vector<std::uint32_t> ids;
    for (; level->id != 0; PackageTreeReader_Next(level)) {
        ids.push_back(level->id);
        if (level->id == 5) {
            std::vector<std::uint32_t> map;
            for (int i = 0; i < 3; ++i)
                map.push_back(PackageTreeReader_ReadUInt32(level));
            EXPECT_EQ(map, (std::vector<std::uint32_t>{2, 0, 3}));
        } else if (level->id == 6) {
            EXPECT_EQ(PackageTreeReader_ReadUInt32(level), 3u);
            EXPECT_EQ(PackageTreeReader_ReadUInt8(level), 1u);
            EXPECT_EQ(PackageTreeReader_ReadUInt32(level), 4u);
        } else if (level->id == 8) {
            std::vector<int> cores;
            for (int i = 0; i < 3; ++i) {
                cores.push_back(PackageTreeReader_ReadUInt8(level));
                cores.push_back(static_cast<std::int16_t>(PackageTreeReader_ReadUInt16(level)));
            }
            // Core 0 big with partner 1, core 1 little with partner 0, core 2 little without a big one.
            EXPECT_EQ(cores, (std::vector<int>{1, 1, 0, 0, 0, -1}));
        }
    }
    EXPECT_FALSE(reader.damaged);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{5, 6, 8, 7}));
}

TEST_F(CoresTest, LabelsAndTheMenuNameTheCores) {
    struct Case {
        int index, kind;
        const char *label;
    };
    const Case plain[] = {{2, 0, "2"}, {2, 1, "2."}, {2, 3, ""}};
    char text[64];
    for (const Case &c : plain) {
        EMU_FormatCoreLabel(text, sizeof text, c.index, c.kind);
        EXPECT_STREQ(text, c.label) << c.index << " " << c.kind;
    }
    bool checked = false;
    EXPECT_EQ(EMU_CoreMenuLabel(0, &checked), "0");
    EXPECT_TRUE(checked);
    EXPECT_EQ(EMU_CoreMenuCommand(3), "CORE 3.");
    // The menu: one item per core (the current one the default item), then the list.
    ASSERT_EQ(Run("CORE.select 2"), "");
    std::vector<std::string> items;
    for (const CBF_entry *e = EMU_CoreMenuTable(); CBF_EntryType(e) != CBF_TYPEEND; ++e)
        items.push_back(std::string(e->softkey) + "=" + e->name +
                        (CBF_EntryType(e) == CBF_TYPEMENUDEFAULT ? "*" : ""));
    EXPECT_EQ(items, (std::vector<std::string>{"0=CORE 0.", "1=CORE 1.", "2=CORE 2.*", "3=CORE 3.", "=",
                                               "List=CORE.List"}));
    ASSERT_EQ(Run("CORE.select 0"), "");

    Pairs({0, 2}, {1, -1});
    EMU_SetAllCoreStates(true);
    EMU_SetCoreStateCode(1, 0x20);
    EMU_SetCoreStateText(EMU_Run().cores[2], "sleeping", 8);
    const Case paired[] = {{0, 0, "0b"}, {2, 0, "1b (sleeping)"}, {2, 1, "1b"}, {3, 0, ""}, {3, 1, "error"}};
    for (const Case &c : paired) {
        EMU_FormatCoreLabel(text, sizeof text, c.index, c.kind);
        EXPECT_STREQ(text, c.label) << c.index << " " << c.kind;
    }
    EMU_FormatCoreLabel(text, sizeof text, 1, 0);
    EXPECT_EQ(std::string(text).rfind("0l (", 0), 0u) << text;
    EXPECT_EQ(EMU_CoreMenuCommand(2), "CORE 1b");
}

} // namespace
