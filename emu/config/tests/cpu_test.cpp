#include <gtest/gtest.h>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "emu/config/cpu.h"
#include "emu/config/cpulist.h"
#include "emu/config/sysstate.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/logcapture.h"

#include <string>
#include <vector>

namespace {

class CpuTest : public QvxTest {};

std::vector<std::string> Matches(const char *pattern) {
    std::vector<const CpuRecord *> out;
    const int n = SYS_CountCpuMatches(&out, pattern);
    std::vector<std::string> names;
    for (const CpuRecord *r : out)
        names.push_back(r->name);
    EXPECT_EQ(n, static_cast<int>(names.size())) << pattern;
    return names;
}

TEST_F(CpuTest, PatternsSelectTheMatchingCpus) {
    using V = std::vector<std::string>;
    const V all{"NiosII", "NiosIIE", "NiosIIF", "NiosIIS"};
    const struct {
        const char *pattern;
        V cpus;
    } cases[] = {
        {"NIOS?I?", {"NiosIIE", "NiosIIF", "NiosIIS"}}, // the last '?' needs a character
        {"NIOS?I*", all},
        {"iif", {"NiosIIF"}}, // a plain word matches anywhere
        {"", all},
        {"*", all},
        {"niosiie niosiis", {"NiosIIE", "NiosIIS"}},
        {"N*S", {"NiosIIS"}},
        {"*II", {"NiosII"}},
        {"nios", all},
        {"arm*", {}},
        {"NIOS?", {}},
        {"s", all}, // the s of "Nios"
        {"iis", {"NiosIIS"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Matches(c.pattern), c.cpus) << "pattern '" << c.pattern << "'";
}

TEST_F(CpuTest, PatternWordsEndAtABlankAndIgnoreCase) {
    EXPECT_EQ(SYS_MatchCpuPattern("NIOSIIF rest", "NiosIIF"), 0);
    EXPECT_EQ(SYS_MatchCpuPattern("n*f", "NiosIIF other"), 0);
    EXPECT_NE(SYS_MatchCpuPattern("NIOSII", "NiosIIF"), 0);
    EXPECT_NE(SYS_MatchCpuPattern("NIOSIIFX", "NiosIIF"), 0);
}

struct Geometry {
    const char *cpu;
    std::uint32_t iLine, iSets, iWays, dLine, dSets, dWays, model;
};

TEST_F(CpuTest, SelectingACpuSetsItsCachesAndFileLists) {
    const Geometry cases[] = {
        {"NiosIIF", 32, 128, 1, 16, 128, 1, 3},
        {"NiosIIS", 32, 128, 1, 0, 0, 1, 3},
        {"NiosII", 0, 0, 1, 0, 0, 1, 0},
        {"NiosIIE", 0, 0, 1, 0, 0, 1, 0},
    };
    for (const auto &g : cases) {
        SCOPED_TRACE(g.cpu);
        ASSERT_EQ(QVX_RunCommand(std::string("SYStem.CPU ") + g.cpu).error, "");
        const CCpuSettings &c = SYS_State().cpu;
        EXPECT_EQ(c.instructionCache.lineSize, g.iLine);
        EXPECT_EQ(c.instructionCache.sets, g.iSets);
        EXPECT_EQ(c.instructionCache.ways, g.iWays);
        EXPECT_EQ(c.dataCache.lineSize, g.dLine);
        EXPECT_EQ(c.dataCache.sets, g.dSets);
        EXPECT_EQ(c.dataCache.ways, g.dWays);
        EXPECT_EQ(c.instructionCache.indexingMode, 2);
        EXPECT_EQ(c.cacheModel, g.model);
        EXPECT_EQ(SYS_GetPerFileList(), "pernios.per");
        EXPECT_EQ(SYS_GetMenuFileList(), "");
        EXPECT_EQ(SYS_GetSelectedDemoFolder(), "nios");
        EXPECT_EQ(SYS_GetDemoFolder(1), "");
        EXPECT_EQ(SYS_GetDemoFolder(-1), "");
        char name[16];
        SYS_GetCpuName(name, sizeof name);
        EXPECT_STREQ(name, g.cpu);
        EXPECT_EQ(SYS_ConfigSeam().cpuName, g.cpu);
        EXPECT_EQ(c.coreIdCodes[0], SYS_State().cpuSelection.selectedIndex);
        EXPECT_EQ(c.coreTypes[0], SYS_State().cpuSelection.selectedIndex);
    }
}

// A second apply must not keep the caches of the CPU before (every apply starts from zero).
TEST_F(CpuTest, ApplyClearsTheGeometryOfThePreviousCpu) {
    ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosIIF").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
    EXPECT_EQ(SYS_State().cpu.dataCache.sets, 0u);
    EXPECT_EQ(SYS_State().cpu.instructionCache.lineSize, 0u);
    EXPECT_EQ(SYS_State().cpu.demoFolders.used, 1);
}

TEST_F(CpuTest, FileListsJoinFindAndRefuseDuplicatesAndOverflow) {
    CCpuSettings &c = SYS_State().cpu;
    EXPECT_EQ(SYS_GetPerFileList(), "per_notify.per");
    CCpuSettings_ParseFileSpec("a,b,a,,c,d,e/m1,m2");
    char buffer[64];
    CpuFileList_Join(c.perFiles, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "pera.per,perb.per,perc.per,perd.per"); // four slots, "a" once
    EXPECT_EQ(SYS_GetMenuFileList(), "menm1.men,menm2.men");
    EXPECT_EQ(CpuFileList_Find(c.perFiles, "c"), 2);
    EXPECT_EQ(CpuFileList_Find(c.perFiles, "C"), -1);
    EXPECT_EQ(CpuFileList_Find(c.perFiles, ""), -1);
    EXPECT_EQ(CpuFileList_Find(c.perFiles, "e"), -1);

    // A buffer too small for the second entry keeps the first whole.
    char small[14];
    CpuFileList_Join(c.perFiles, small, sizeof small);
    EXPECT_STREQ(small, "pera.per");

    CpuFileList demos{"", 5, 0, {}};
    demos.entries = {"x", "y"};
    demos.used = 2;
    CpuFileList_Join(demos, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "x,y");

    CCpuSettings fresh;
    SYS_State().cpu = fresh;
    CCpuSettings_AddFileName("both");
    EXPECT_EQ(SYS_GetPerFileList(), "perboth.per");
    EXPECT_EQ(SYS_GetMenuFileList(), "menboth.men");
}

TEST_F(CpuTest, CoreTablesAreReplicatedFromTheirSetEntries) {
    CCpuSettings c;
    c.CpuMaxCores = 4;
    c.coreTypes[0] = 3;
    c.coreIdCodes[0] = 1;
    c.coreIdCodes[1] = 2;
    c.coreAddress[0] = 0x80000010;
    c.coreAddress[1] = 0x20;
    c.coreWord[1] = 7;
    SYS_ReplicateCoreTables(c);
    EXPECT_EQ(c.coreTypes[1], 3u);
    EXPECT_EQ(c.coreTypes[3], 3u);
    EXPECT_EQ(c.coreTypes[4], 0xFFFFu);
    EXPECT_EQ(c.coreAddress[0], 0x10u);
    EXPECT_EQ(c.coreAddress[2], 0x110u);
    EXPECT_EQ(c.coreAddress[3], 0x120u);
    EXPECT_EQ(c.coreIdCodes[2], 1u);
    EXPECT_EQ(c.coreIdCodes[3], 2u);
    EXPECT_EQ(c.coreWord[3], 7);
    EXPECT_EQ(c.coreIdCodes[4], 0xFFFFu);
}

TEST_F(CpuTest, CoreNumberIsCutToWhatTheCpuAllows) {
    QvxLogCapture log;
    SYS_State().cpu.coreNumber = 2;
    SYS_ApplyCpu(true);
    EXPECT_TRUE(log.Has("CPU 'NiosII' supports only 1 core, reset core number to 1!"));
    EXPECT_EQ(SYS_State().cpu.coreNumber, 1u);
    EXPECT_EQ(SYS_State().cpu.MultiCoreTarget, 0);

    // The simulator allows 32 cores: no correction, and the target counts as a multicore one.
    log.Clear();
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    SYS_ApplyCpu(true);
    EXPECT_EQ(SYS_State().cpu.CpuMaxCores, 32u);
    EXPECT_EQ(SYS_State().cpu.MultiCoreTarget, 1);
    EXPECT_TRUE(log.Lines().empty());
}

// The back end decides the default memory access, the settings window's mask and the core limit.
TEST_F(CpuTest, ApplyFollowsTheBackEnd) {
    const struct {
        std::uint32_t flags;
        std::uint32_t memAccess, windowMask, maxCores, capability;
    } cases[] = {
        {0, 3, 7, 1, 0x2400000},
        {EMU_IF_SIMULATOR, 2, 7, 32, 0x7C41D010},
        {EMU_IF_NO_HARDWARE, 2, 7, 32, 0x7C41D010},
        {EMU_IF_HOST, 10, 7, 1, 0x2400000},
        {EMU_IF_PIPELINED, 3, 0x13, 1, 0x7E400000},
        {EMU_IF_GDB, 3, 0x13, 1, 0},
        {EMU_IF_VADARUDO, 2, 7, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        QVX_TestResetAll();
        EMU_SetInterfaceMode(c.flags);
        SYS_ApplyCpu(true);
        EXPECT_EQ(SYS_State().options.MemAccess, c.memAccess);
        EXPECT_EQ(SYS_State().cpu.CpuDefaultAccess, c.memAccess);
        EXPECT_EQ(SYS_State().cpu.CpuWindowMask, c.windowMask);
        EXPECT_EQ(SYS_State().cpu.CpuMaxCores, c.maxCores);
        EXPECT_EQ(SYS_State().backendHooks.capability, c.capability);
    }
}

TEST_F(CpuTest, ApplyKeepsAJtagClockSetMeanwhileAndClearsNegativeChainPositions) {
    SysState &st = SYS_State();
    st.jtagScan.JtagClockHz = 10000000;
    st.jtag.chain[0].DRPRE = -3;
    st.jtag.chain[5].IRPOST = -1;
    st.jtag.chain[0].fixedIRPRE = 9;
    SYS_ApplyCpu(false);
    EXPECT_EQ(st.jtagScan.JtagClockHz, 10000000);
    EXPECT_EQ(st.jtag.chain[0].DRPRE, 0);
    EXPECT_EQ(st.jtag.chain[5].IRPOST, 0);
    EXPECT_EQ(st.jtag.chain[0].fixedIRPRE, 0);
    EXPECT_EQ(st.jtag.chain[1023].fixedDRPOST, 0); // took entry 0's fixed parts, not the marker
}

TEST_F(CpuTest, CpuCommandErrors) {
    const struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"SYStem.CPU ARM7", "##cbf_serror"}, // no keyword, no wildcard
        {"SYStem.CPU arm*", "##cbf_serror"}, // pattern without match
        {"SYStem.CPU NiosIIF x", "##cbf_nomorearg"}, {"SYStem.NEXTCPUALL", "##cbf_invval"},
        {"SYStem.NEXTCPUALL 0x1", "##cbf_invval"},   {"SYStem.NEXTCPUALL nonsense", "##cbf_invval"},
    };
    for (const auto &c : cases) {
        const QvxCommandResult r = QVX_RunCommand(c.line);
        EXPECT_EQ(r.error, c.error) << c.line;
    }
    EXPECT_EQ(SYS_State().cpuSelection.selectedIndex, 0); // nothing was switched
}

int g_hookCalls = 0;
void CountHook() {
    ++g_hookCalls;
}

TEST_F(CpuTest, SameCpuAgainChangesNothing) {
    g_hookCalls = 0;
    SYS_AddCpuChangeHook(CountHook);
    SYS_AddCpuChangeHook(CountHook);
    ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosIIS").error, "");
    EXPECT_EQ(g_hookCalls, 1);
    SYS_State().cpu.dataCache.sets = 77; // an apply would clear it
    ASSERT_EQ(QVX_RunCommand("system.cpu niosiis").error, "");
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(SYS_State().cpu.dataCache.sets, 77u);
}

void FailingHook() {
    CBF_Error("##cbf_invval");
}

// A dependent subsystem that fails its CPU-change hook ends the re-initialisation at its trap: the
// command reports the error, the CPU is selected all the same and a later switch runs normally.
TEST_F(CpuTest, FailingCpuChangeHookEndsAtTheTrap) {
    SYS_AddCpuChangeHook(FailingHook);
    const QvxCommandResult r = QVX_RunCommand("SYStem.CPU NiosIIF");
    EXPECT_EQ(SYS_State().cpuSelection.cpuName, "NiosIIF");
    EXPECT_EQ(SYS_State().cpu.dataCache.sets, 128u);
    EXPECT_EQ(r.error, "##cbf_invval");
    EXPECT_EQ(SYS_ConfigSeam().cpuName, "NiosIIF");
    EXPECT_EQ(QVX_RunCommand("SYStem.CPU NiosIIS").error, "##cbf_invval");
    EXPECT_EQ(SYS_State().cpu.dataCache.sets, 0u);
}

TEST_F(CpuTest, NextCpuWalksTheListAndStopsAfterTheLast) {
    const char *expected[] = {"NiosII", "NiosIIE", "NiosIIF", "NiosIIS"};
    for (const char *name : expected) {
        ASSERT_EQ(QVX_RunCommand("SYStem.NEXTCPU").error, "");
        EXPECT_EQ(SYS_State().cpuSelection.cpuName, name);
        EXPECT_EQ(SYS_State().cpuSelection.nextCpuFound, 1);
    }
    ASSERT_EQ(QVX_RunCommand("SYStem.NEXTCPU").error, "");
    EXPECT_EQ(SYS_State().cpuSelection.nextCpuFound, 0);
    EXPECT_EQ(SYS_State().cpuSelection.cpuName, "NiosIIS");
    EXPECT_EQ(QVX_RunCommand("SYStem.NEXTCPU 1").error, "##cbf_nomorearg");
}

TEST_F(CpuTest, NextCpuAllTakesItsAccessCode) {
    ASSERT_EQ(QVX_RunCommand("SYStem.NEXTCPUALL 0x4E43505541").error, "");
    EXPECT_EQ(SYS_State().cpuSelection.cpuName, "NiosII");
}

TEST_F(CpuTest, BackendHooksFollowByteOrderAndBackEnd) {
    SysState &st = SYS_State();
    SYS_UpdateBackendHooks();
    EXPECT_EQ(st.backendHooks.swBreakLength, 4u);
    EXPECT_EQ(st.backendHooks.swBreakCode, 0x003DA03Au);
    st.options.Endianness = 2; // automatic: the processor's own order
    SYS_UpdateBackendHooks();
    EXPECT_EQ(st.backendHooks.swBreakCode, 0x003DA03Au);
    st.options.Endianness = 1;
    SYS_UpdateBackendHooks();
    EXPECT_EQ(st.backendHooks.swBreakCode, 0x3AA03D00u);

    const struct {
        std::uint32_t flags;
        std::uint32_t capability;
        SysBreakRoutine commit;
        SysBreakRoutine second;
    } cases[] = {
        {EMU_IF_SIMULATOR, 0x7C41D010, SYS_BREAK_SIMULATOR, SYS_BREAK_NONE},
        {EMU_IF_NO_HARDWARE, 0x7C41D010, SYS_BREAK_SIMULATOR, SYS_BREAK_NONE},
        {EMU_IF_GDB, 0, SYS_BREAK_NONE, SYS_BREAK_GDB_SOFTLIST},
        {EMU_IF_MCD, 0x74400000, SYS_BREAK_LIBRARY, SYS_BREAK_NONE},
        {EMU_IF_CADI, 0, SYS_BREAK_LIBRARY, SYS_BREAK_NONE},
        {EMU_IF_REMOTE, 0, SYS_BREAK_NONE, SYS_BREAK_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        st.backendHooks = SysBackendHooks{};
        EMU_SetInterfaceMode(c.flags);
        SYS_UpdateBackendHooks();
        EXPECT_EQ(st.backendHooks.capability, c.capability);
        EXPECT_EQ(st.backendHooks.commitRoutine, c.commit);
        EXPECT_EQ(st.backendHooks.secondRoutine, c.second);
    }

    // Retry word on pipelined servers; the monitor hook comes and goes with the monitor mode.
    st.backendHooks = SysBackendHooks{};
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    st.backendHooks.retryFlag = true;
    st.backendHooks.monitorMode = true;
    st.backendHooks.gdbMonitor = true;
    SYS_UpdateBackendHooks();
    EXPECT_EQ(st.backendHooks.retryWord, 2u);
    EXPECT_TRUE(st.backendHooks.swBreakHook);
    st.backendHooks.monitorMode = false;
    SYS_UpdateBackendHooks();
    EXPECT_FALSE(st.backendHooks.swBreakHook);
}

TEST_F(CpuTest, GdbConfigOptionLines) {
    const CBF_entry inferior{CBF_TYPEKEYWORD, "INFERIORID", "", "", 0, nullptr, nullptr, nullptr};
    const CBF_entry nonstop{CBF_TYPEKEYWORD, "NS", "NONSTOP", "", 0, nullptr, nullptr, nullptr};
    const struct {
        const CBF_entry *entry;
        int value;
        const char *line;
    } cases[] = {
        {&inferior, 5, "SYStem.GDBconfig.INFERIORID is 0x5"},
        {&nonstop, 0, "SYStem.GDBconfig.NONSTOP is OFF"},
        {&nonstop, 1, "SYStem.GDBconfig.NONSTOP is ON"},
        {&nonstop, 2, "SYStem.GDBconfig.NONSTOP is AUTO"},
        {&nonstop, 3, "SYStem.GDBconfig.NONSTOP is <unimplemented>"},
        {&nonstop, -1, "SYStem.GDBconfig.NONSTOP is <unimplemented>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SYS_FormatGdbConfigOption(c.entry, c.value), c.line);
}

TEST_F(CpuTest, ListWindowTypingAndConfirmSelectACpu) {
    ASSERT_EQ(QVX_RunCommand("SYStem.CPU").error, "");
    CCpuListDlg *list = SYS_FindCpuListWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->names, (std::vector<std::string>{"NiosII", "NiosIIE", "NiosIIF", "NiosIIS"}));
    EXPECT_EQ(list->selected, 0);
    for (char c : std::string("NIOSIIF"))
        list->OnEvent(256 + c);
    EXPECT_EQ(list->selected, 2);
    EXPECT_EQ(list->commandText, "NiosIIF");
    list->OnEvent(256 + 'Q'); // no name continues so: dropped
    EXPECT_EQ(list->prefix, "NIOSIIF");
    list->OnEvent(256 + 8);
    EXPECT_EQ(list->prefix, "NIOSII");
    list->OnEvent(0x208); // up: selection moves, prefix cleared
    EXPECT_EQ(list->selected, 1);
    EXPECT_EQ(list->prefix, "");
    list->OnEvent(0x202);
    list->OnEvent(0x202);
    list->OnEvent(0x202); // stays on the last
    EXPECT_EQ(list->selected, 3);
    list->OnEvent(20);
    EXPECT_EQ(SYS_FindCpuListWindow(), nullptr);
    EXPECT_EQ(SYS_State().cpuSelection.cpuName, "NiosIIS");
}

TEST_F(CpuTest, ListWindowShowsThePatternsMatchesAndStartsOnTheSelectedCpu) {
    ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosIIF").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.CPU NIOS?I?").error, "");
    CCpuListDlg *list = SYS_FindCpuListWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->names, (std::vector<std::string>{"NiosIIE", "NiosIIF", "NiosIIS"}));
    EXPECT_EQ(list->selected, 1);
    EXPECT_EQ(list->commandText, "NiosIIF");
    WIN_Close(list->Window());
    EXPECT_EQ(SYS_FindCpuListWindow(), nullptr);
}

} // namespace
