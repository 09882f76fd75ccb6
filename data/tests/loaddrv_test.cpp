#include <string>
#include <vector>

#include "cmd/filetypes.h"
#include "data/loaddrv.h"
#include "data/loadopts.h"
#include "data/loadwrite.h"
#include "host/error.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"
#include "testing/fixture.h"

namespace {

// A format that records the driver's calls; its behaviour is set per test.
struct Recorder {
    std::vector<std::string> calls;
    int openResult = 1;
    int steps = 2;
    bool raiseInStep = false;
    bool warnInStep = false;
    std::uint64_t dropInStep = 0;
    LoadOptionState seenOptions;
} g_rec;

const LoadFormatDescriptor kRecording = {
    [] { g_rec.calls.push_back("reset"); },
    [] {
        g_rec.calls.push_back("options");
        LOAD_ParseAddressArgument(0);
    },
    [] {
        g_rec.calls.push_back("open");
        g_rec.seenOptions = LOAD_Options();
        return g_rec.openResult;
    },
    [] {
        g_rec.calls.push_back("step");
        if (g_rec.raiseInStep)
            LOAD_RaiseInconsistent();
        if (g_rec.warnInStep)
            LOAD_WarnCompBugSource();
        LOAD_State().bytesDropped += g_rec.dropInStep;
        return --g_rec.steps > 0 ? 1 : 0;
    },
    [] { g_rec.calls.push_back("finish"); },
    LOAD_OpNotImplemented,
    LOAD_OpNotImplemented,
    LOAD_OpMinusOne,
    LOAD_OpMinusOne,
    LOAD_OpNotImplemented,
    0,
    "Rec",
};

class LoadDriverTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_rec = Recorder{};
        savedLoad_ = LOAD_LoadRegistry()[LOAD_FORMAT_ELF];
        savedSave_ = LOAD_SaveRegistry()[LOAD_FORMAT_ELF];
        LOAD_RegisterFormat(LOAD_FORMAT_ELF, &kRecording, nullptr);
        file_ = WriteFile("app.elf", "data");
    }
    void TearDown() override {
        LOAD_RegisterFormat(LOAD_FORMAT_ELF, savedLoad_, savedSave_);
        QvxTest::TearDown();
    }
    std::string Summary() const { return "file '" + file_ + "' (Rec) loaded"; }
    const LoadFormatDescriptor *savedLoad_ = nullptr;
    const LoadFormatDescriptor *savedSave_ = nullptr;
    std::string file_;
};

using Calls = std::vector<std::string>;

TEST_F(LoadDriverTest, CallsTheFormatInItsFixedOrderAndPrintsOneSummary) {
    g_rec.steps = 3;
    const QvxCommandResult r = QVX_RunCommand("Data.LOAD.Elf " + file_ + " /NoCODE");
    EXPECT_EQ(r.status, 1) << r.error;
    EXPECT_EQ(g_rec.calls, (Calls{"reset", "options", "open", "step", "step", "step", "finish"}));
    EXPECT_TRUE(QVX_AreaHas(Summary() + "."));
    EXPECT_EQ(LOAD_State().file, nullptr);
}

TEST_F(LoadDriverTest, AutoRunsTheFormatTheContentNames) {
    const std::string elf = WriteFile("auto.elf", "\x7F"
                                                  "ELF");
    for (const std::string line :
         {"Data.LOAD.auto " + elf + " /NoCODE", "Data.LOAD " + elf + " 0x100 /NoCODE"}) {
        g_rec = Recorder{};
        const QvxCommandResult r = QVX_RunCommand(line);
        EXPECT_EQ(r.status, 1) << line << r.error;
        // The format found runs with its default options: reset, but no option parser of its own.
        EXPECT_EQ(g_rec.calls, (Calls{"reset", "open", "step", "step", "finish"})) << line;
        EXPECT_TRUE(QVX_AreaHas("file '" + elf + "' (Rec) loaded.")) << line;
    }
    EXPECT_EQ(LOAD_Command().offset.address, 0x100u);
    EXPECT_EQ(LOAD_State().formatKeyword, "ELF");
}

TEST_F(LoadDriverTest, SummaryCarriesWarningsAndDroppedBytes) {
    g_rec.warnInStep = true;
    g_rec.steps = 1;
    g_rec.dropInStep = 12;
    QVX_RunCommand("Data.LOAD.E " + file_ + " /NoCODE");
    EXPECT_TRUE(QVX_AreaHas(Summary() + " with warnings. 12 bytes dropped."));
}

// A refused open finishes the format once, although the driver's recovery passes through the finish too.
TEST_F(LoadDriverTest, RefusedOpenEndsSilently) {
    g_rec.openResult = -1;
    const QvxCommandResult r = QVX_RunCommand("Data.LOAD.Elf " + file_ + " /NoCODE");
    EXPECT_EQ(g_rec.calls, (Calls{"reset", "options", "open", "finish"}));
    EXPECT_FALSE(QVX_AreaHas(Summary()));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(LOAD_State().file, nullptr);
}

// The load fails as a command with the loader's error, which is shown once.
TEST_F(LoadDriverTest, LoaderErrorClosesTheFileAndFailsTheCommand) {
    g_rec.raiseInStep = true;
    const QvxCommandResult r = QVX_RunCommand("Data.LOAD.Elf " + file_ + " /NoCODE");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "#load_incons");
    EXPECT_EQ(g_rec.calls, (Calls{"reset", "options", "open", "step", "finish"}));
    EXPECT_FALSE(QVX_AreaHas(Summary()));
    EXPECT_EQ(LOAD_State().file, nullptr);
    std::size_t shown = 0;
    for (const std::string &line : r.lines)
        shown += line.find("LOAD_INCONS") != std::string::npos;
    EXPECT_EQ(shown, 1u) << ::testing::PrintToString(r.lines);
}

// A file that is not there fails the command with the file layer's error, and the message says
// which file it was; the format never opens.
TEST_F(LoadDriverTest, MissingFileIsNamedInTheError) {
    const std::string missing = (TempDir() / "nothere.elf").string();
    const QvxCommandResult r = QVX_RunCommand("Data.LOAD.Elf " + missing + " /NoCODE");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "#FILE_ERRNFD");
    EXPECT_TRUE(QVX_AreaHas("file not found, file " + missing)) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(g_rec.calls, (Calls{"reset", "options"}));
    EXPECT_EQ(LOAD_State().file, nullptr);
}

// The short slice a loader asks for after its target data holds only while writes are pipelined,
// and stays when a queue that shortened the slice runs empty.
TEST_F(LoadDriverTest, FastSliceOnlyWhileWritesArePipelined) {
    for (const bool pipelined : {false, true}) {
        LOAD_ResetOptions();
        LOAD_Command().pipelined = pipelined;
        LOAD_SetFastSlice();
        const std::uint32_t expected = pipelined ? LOAD_FAST_SLICE_MS : LOAD_SLICE_MS;
        EXPECT_EQ(LOAD_Command().stepSlice, expected) << pipelined;
        EXPECT_EQ(LOAD_IdleSlice(), expected) << pipelined;
    }
    // A new command starts with the long slice again.
    LOAD_ResetOptions();
    EXPECT_EQ(LOAD_Command().stepSlice, LOAD_SLICE_MS);
    EXPECT_EQ(LOAD_IdleSlice(), LOAD_SLICE_MS);
}

TEST_F(LoadDriverTest, KeywordsWithoutAFormatAreLocked) {
    const struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"Data.LOAD.XCOFF ", "##cbf_lockcomm"},
        {"Data.LOAD.IEEE ", "##cbf_lockcomm"},
        {"Data.LOAD.BOUND ", "##cbf_lockcomm"},
        // The save side's ELF keyword starts disabled; only a save format would enable it.
        {"Data.SAVE.Elf ", "##cbf_invcomm"},
        {"Data.SAVE.TEKHEX ", "##cbf_invcomm"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QVX_RunCommand(std::string(c.line) + file_ + " 0x0--0xF").error, c.error) << c.line;
    EXPECT_TRUE(g_rec.calls.empty());
    EXPECT_EQ(QVX_RunCommand("Data.SAVE.auto x.bin 0x0--0xF").error, "##cbf_serror");
}

TEST_F(LoadDriverTest, OptionsStartFromTheirDefaultsAtEveryCommand) {
    QVX_RunCommand("Data.LOAD.Elf " + file_ + " /NoCODE /Verify /Word /NoClear /NAME \"prog\" /BSPLIT 4");
    EXPECT_FALSE(g_rec.seenOptions.loadCode);
    EXPECT_EQ(g_rec.seenOptions.verifyMode, 1);
    EXPECT_EQ(g_rec.seenOptions.accessWidth, 2);
    EXPECT_FALSE(g_rec.seenOptions.clearSymbols);
    EXPECT_EQ(g_rec.seenOptions.programName, "prog");
    EXPECT_EQ(g_rec.seenOptions.splitStride, 4);
    EXPECT_EQ(g_rec.seenOptions.splitOffset, 0);
    EXPECT_EQ(g_rec.seenOptions.splitWidth, 1);
    g_rec = Recorder{};
    QVX_RunCommand("Data.LOAD.Elf " + file_ + " /MERGE");
    EXPECT_FALSE(g_rec.seenOptions.loadCode);
    EXPECT_FALSE(g_rec.seenOptions.clearSymbols);
    EXPECT_EQ(g_rec.seenOptions.verifyMode, 0);
    EXPECT_EQ(g_rec.seenOptions.accessWidth, 0);
    EXPECT_TRUE(g_rec.seenOptions.programName.empty());
}

TEST_F(LoadDriverTest, OptionValueChecks) {
    const struct {
        const char *options;
        const char *error;
    } cases[] = {
        {"/BLOCKSIZE 8", "##cbf_valtoosmall"},
        {"/BLOCKSIZE 65536.", ""},
        {"/BLOCKSIZE 65537.", "##cbf_valtoolarge"},
        {"/BSPLIT 4 4", "##cbf_valtoolarge"},
        {"/BSPLIT 1", "##cbf_valtoosmall"},
        {"/ALIGN 4097.", "##cbf_valtoolarge"},
        {"/ALIGN 4096. /TASK", ""},
        {"/SPART a /SPART b", ""},
        {"/PXMDMALOAD", "##cbf_lockcomm"},
        {"/DIFFLOAD", "#notimp"},
    };
    for (const auto &c : cases) {
        const QvxCommandResult r = QVX_RunCommand("Data.LOAD.Elf " + file_ + " /NoCODE " + c.options);
        EXPECT_EQ(r.error, c.error) << c.options;
    }
}

TEST_F(LoadDriverTest, FileTypesOfTheFormatsGetTheirLoadCommandAsTitle) {
    LOAD_RegisterFileTypeTitles(); // what the system start does
    EXPECT_STREQ(CBF_GetFileTypeTitle(0x13), "Data.LOAD.Binary");
}

TEST_F(LoadDriverTest, ProgramNameFromTheFileName) {
    const struct {
        const char *path;
        bool transpose;
        const char *name;
        const char *base;
    } cases[] = {
        {"/x/app.elf", true, "app", ""},        {"/x/my-app.elf", true, "my_app", "my-app"},
        {"/x/1st.v2.elf", true, "_1st", "1st"}, {"$boot.elf", true, "_$boot", "$boot"},
        {"/x/my-app.elf", false, "my-app", ""},
    };
    for (const auto &c : cases) {
        std::string base = "stale";
        EXPECT_EQ(LOAD_ProgramName(c.path, c.transpose, &base), c.name) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
    }
}

TEST_F(LoadDriverTest, ClipBlockCutsToTheRangeAndCountsWhatItDrops) {
    const struct {
        bool range;
        std::uint64_t address, length;
        int left;
        std::uint64_t newAddress, newLength, skipped, dropped;
    } cases[] = {
        {false, 0x10, 8, 1, 0x1010, 8, 0, 0},
        {true, 0x10, 0x20, 1, 0x1018, 0x10, 8, 0x10},      // head and tail cut
        {true, 0x0, 0x10, 0, 0, 0, 0x10, 0x10},            // wholly below
        {true, 0x40, 0x10, 0, 0, 0, 0x10, 0x10},           // wholly above
        {false, 0xFFFFEFF8, 0x10, 1, 0xFFFFFFF8, 8, 0, 8}, // wraps past the 32-bit end
    };
    for (const auto &c : cases) {
        LoadCommandState &cmd = LOAD_Command();
        cmd = LoadCommandState{};
        cmd.offset.address = 0x1000;
        cmd.haveRange = c.range;
        cmd.rangeStart.address = 0x1018;
        cmd.rangeEnd.address = 0x1027;
        LOAD_State().bytesDropped = 0;
        ParAddress at;
        at.address = c.address;
        std::uint64_t length = c.length, skipped = 0;
        EXPECT_EQ(LOAD_ClipBlock(&at, &length, &skipped), c.left) << c.address;
        if (c.left) {
            EXPECT_EQ(at.address, c.newAddress) << c.address;
            EXPECT_EQ(length, c.newLength) << c.address;
        }
        EXPECT_EQ(skipped, c.skipped) << c.address;
        EXPECT_EQ(LOAD_State().bytesDropped, c.dropped) << c.address;
    }
    // Without a counter nothing is counted.
    ParAddress at;
    std::uint64_t length = 0x20;
    LOAD_State().bytesDropped = 0;
    LOAD_Command().haveRange = true;
    LOAD_ClipBlock(&at, &length, nullptr);
    EXPECT_EQ(LOAD_State().bytesDropped, 0u);
}

TEST_F(LoadDriverTest, RegisterListKeepsOneEntryPerRegisterAndIgnoresTheApu) {
    LoadCommandState &c = LOAD_Command();
    c = LoadCommandState{};
    LOAD_SetRegisterAfterLoad(32, 0x100);
    LOAD_SetRegisterAfterLoad(32, 0x200);
    for (std::uint32_t i = 0; i < 100; ++i)
        LOAD_SetRegisterAfterLoad(i, i);
    EXPECT_EQ(c.registerList.size(), static_cast<std::size_t>(LOAD_MAX_REGISTERS));
    EXPECT_EQ(c.registerList.front().value, 32u);
    c = LoadCommandState{};
    c.isApu = true;
    LOAD_SetRegisterAfterLoad(1, 1);
    EXPECT_TRUE(c.registerList.empty());
}

TEST_F(LoadDriverTest, ReadWholeFilePadsTheBuffer) {
    const std::string path = WriteFile("w.bin", std::string(17, 'x'));
    std::vector<std::uint8_t> buffer(5, 1);
    EXPECT_EQ(LOAD_ReadWholeFile(path.c_str(), &buffer), 17u);
    ASSERT_EQ(buffer.size(), 32u + 32u);
    EXPECT_EQ(buffer[16], 'x');
    EXPECT_EQ(buffer[17], 0);
    EXPECT_EQ(LOAD_ReadWholeFile("", &buffer), 0u);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(LOAD_ReadWholeFile((TempDir() / "none").string().c_str(), &buffer), 0u);
}

} // namespace
