// The Register commands, functions and window against the built-in simulator: what a user writes
// reaches the simulated core, and what the core holds comes back through the functions and the
// window's lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "backends/simul/simcores.h"
#include "backends/simul/simtime.h"
#include "cmd/execute.h"
#include "cpu/iss.h"
#include "cpu/simtarget.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/memory.h"
#include "emu/target/regcmds.h"
#include "emu/target/registeraccess.h"
#include "emu/target/regwin.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "win/input/area.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

class RegisterTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        EMU_InstallRegisterAccess();
        EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    }
    static void Up() {
        ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
        ASSERT_EQ(QVX_RunCommand("SYStem.Up").error, "");
        ASSERT_TRUE(SIM_RunStatus().simulatorUp);
    }
    // The simulated core's own word, not the debugger's copy of it.
    static std::uint32_t Core(int number) { return SIM_Core(0)->Value(number); }
    static std::string Print(const std::string &expression) {
        const QvxCommandResult r = QVX_RunCommand("PRINT " + expression);
        EXPECT_EQ(r.error, "") << expression;
        return r.lines.empty() ? std::string() : r.lines.back();
    }
};

TEST_F(RegisterTest, SetWritesTheSimulatedCore) {
    Up();
    const std::uint32_t status = Core(REG_STATUS);
    const struct {
        const char *line;
        int number;
        std::uint32_t value;
    } cases[] = {
        {"Register.Set R5 0x1234", 5, 0x1234},
        {"Register.Set r6 12.", 6, 12},
        {"Register.Set SP 0x8000", 27, 0x8000},
        {"Register.Set R7 'A'", 7, 0x41},
        {"Register.Set R8 1.5", 8, 0x3FC00000},
        {"Register.Set PC 0x100", REG_PC, 0x100},
        {"Register.Set PP 0x200", REG_PC, 0x200},
        // A field writes only its bits.
        {"Register.Set CRS 3", REG_STATUS, (status & ~0xFC00u) | (3u << 10)},
        {"R.S R9 0xFFFFFFFF", 9, 0xFFFFFFFF},
        // Don't-care digits keep what the register holds.
        {"Register.Set R9 0x12xx", 9, 0x000012FF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(QVX_RunCommand(c.line).error, "");
        EXPECT_EQ(Core(c.number), c.value);
        EXPECT_EQ(EMU_ActiveContext().values.regs[c.number], c.value);
    }
}

TEST_F(RegisterTest, SetRefusesWhatDoesNotFit) {
    Up();
    const std::uint32_t r5 = Core(5), status = Core(REG_STATUS);
    const struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"Register.Set R33 1", "##EMU_WRONGREG"},
        {"Register.Set NOSUCHNAME 1", "##EMU_WRONGREG"},
        {"Register.Set CRS 64", "##cbf_valtoolarge"},
        {"Register.Set R5 0x100000000", "##cbf_valtoolarge"},
        {"Register.Set R5 1 /REGSET 16.", "##cbf_valtoolarge"},
        {"Register.Set R5 \"text\"", "@(=)##STDPAR_101"},
        {"Register.Set R5 1 /Nothing", "##cbf_invcomm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error);
    }
    EXPECT_EQ(Core(5), r5);
    EXPECT_EQ(Core(REG_STATUS), status);
}

TEST_F(RegisterTest, FunctionsReadTheContext) {
    Up();
    ASSERT_EQ(QVX_RunCommand("Register.Set R5 0x1234").error, "");
    ASSERT_EQ(QVX_RunCommand("Register.Set CTL11 0x55").error, "");
    ASSERT_EQ(QVX_RunCommand("Register.Set PC 0x400").error, "");
    EXPECT_EQ(Print("Register(R5)"), "0x1234");
    EXPECT_EQ(Print("Register(r5)+1"), "0x1235");
    EXPECT_EQ(
        Print("Register(CTL11)"), "0x" + [] {
            char t[16];
            std::snprintf(t, sizeof t, "%X", SIM_Core(0)->Value(43));
            return std::string(t);
        }());
    EXPECT_EQ(Print("Register(CRS)"), "0x" + std::to_string((Core(REG_STATUS) >> 10) & 0x3F));
    EXPECT_EQ(Print("Register.Valid(R5)"), "TRUE ");
    EXPECT_EQ(Print("Register.LIST(\"\")"), "R0");
    EXPECT_EQ(Print("Register.LIST(R30)"), "R31");
    EXPECT_EQ(Print("Register.LIST(R31)"), "ZERO");
    EXPECT_EQ(Print("Register.LIST(SPIE)"), "");
    EXPECT_EQ(QVX_RunCommand("PRINT Register(R33)").error, "##EMU_WRONGREG");
    EXPECT_EQ(QVX_RunCommand("PRINT Register.Valid(R33)").error, "##EMU_WRONGREG");
    EXPECT_EQ(Print("PP()"), "P:0x00000400");
}

TEST_F(RegisterTest, FunctionsBeforeTheSystemIsUp) {
    EXPECT_EQ(Print("Register.Valid(R5)"), "FALSE");
    EXPECT_NE(QVX_RunCommand("PRINT Register(R5)").error, "");
}

TEST_F(RegisterTest, InitClearsEveryRegister) {
    Up();
    ASSERT_EQ(QVX_RunCommand("Register.Set R5 0x1234").error, "");
    ASSERT_EQ(QVX_RunCommand("Register.Set PC 0x400").error, "");
    ASSERT_EQ(QVX_RunCommand("Register.Init").error, "");
    for (int n = 0; n <= REG_PC; ++n)
        if (n < 32 || n == REG_PC)
            EXPECT_EQ(Core(n), 0u) << n;
}

TEST_F(RegisterTest, WindowShowsTheValues) {
    Up();
    ASSERT_EQ(QVX_RunCommand("Register.Set R5 0x1234").error, "");
    ASSERT_EQ(QVX_RunCommand("Register.Set IL 5").error, "");
    const std::vector<std::string> lines = EMU_RegisterWindowLines(EMU_ActiveContext(), 3);
    ASSERT_GE(lines.size(), 14u);
    // Three columns of 14 rows: R5 is in the first column, R19 starts the second.
    EXPECT_EQ(lines[5].substr(0, 17), "R5       00001234");
    EXPECT_EQ(lines[5].substr(18, 8), "R19     ");
    EXPECT_NE(lines.back().find("IL 5 "), std::string::npos) << lines.back();
    ASSERT_EQ(QVX_RunCommand("Register.view /SpotLight /CORE 0").error, "");
    WinRecord *w = WIN_FindByTag(WIN_MakeTag('R', 'E', 'G', ' '));
    ASSERT_NE(w, nullptr);
    WIN_UpdateAll();
    // A double click on R5 offers the line that sets it, with the window's view options.
    EXPECT_EQ(EMU_RegisterWindowSetLine(w, 5, 1), "Register.Set R5 0x1234 /CORE 0.");
    EXPECT_EQ(EMU_RegisterWindowSetLine(w, 500, 0), "");
}

TEST_F(RegisterTest, StoredSettingsRecreateTheKnownRegisters) {
    Up();
    ASSERT_EQ(QVX_RunCommand("Register.Set R5 0x1234").error, "");
    ASSERT_EQ(QVX_RunCommand("Register.Set PC 0x400").error, "");
    // A register whose value is not known gets no line.
    EMU_ActiveContext().status.regs[7] = 0;
    const std::string file = (TempDir() / "regs.kph").string();
    ASSERT_EQ(QVX_RunCommand("STOre " + file + " Register").error, "");
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Register.Set R5 0x1234\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Register.Set PC 0x400\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Register.Set STATUS 0x"), std::string::npos) << text;
    EXPECT_EQ(text.find("Register.Set CTL0 "), std::string::npos) << text;
    EXPECT_EQ(text.find("Register.Set R7 "), std::string::npos) << text;
    EXPECT_EQ(text.find("Register.Set PP "), std::string::npos) << text;

    // Its lines write the values back.
    ASSERT_EQ(QVX_RunCommand("Register.Set R5 0x1").error, "");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Register.Set", 0) == 0)
            ASSERT_EQ(QVX_RunCommand(line).error, "") << line;
    EXPECT_EQ(Core(5), 0x1234u);
    EXPECT_EQ(Core(REG_PC), 0x400u);
}

TEST_F(RegisterTest, LogWritesTheRegistersIntoItsArea) {
    Up();
    ASSERT_EQ(QVX_RunCommand("Register.Set R5 0x1234").error, "");
    ASSERT_EQ(QVX_RunCommand("AREA.Create REGLOG").error, "");
    const int area = AREA_FindByName("REGLOG");
    ASSERT_GE(area, 0);
    ASSERT_EQ(QVX_RunCommand("Register.LOG AREA REGLOG").error, "");
    ASSERT_GE(AREA_GetValidLines(area), 1);
    // The registers' line is wider than the AREA: it goes on in the next lines, no value lost.
    std::string logged;
    for (const std::string &line : QVX_AreaLines(area)) {
        EXPECT_LE(line.size(), static_cast<std::size_t>(AREA_GetColumns(area)));
        logged += line;
    }
    EXPECT_NE(logged.find("R5=00001234 "), std::string::npos) << logged;
    EXPECT_NE(logged.find("STATUS=00000000 "), std::string::npos) << logged;
    EXPECT_NE(logged.find("PC=00000000"), std::string::npos) << logged;

    // An unknown value shows as dashes; the diagnostic kind writes the words eight per line.
    EMU_ActiveContext().status.regs[7] = 0;
    EXPECT_NE(EMU_RegisterLogLines(EMU_ActiveContext(), 0)[0].find("R7=-------- "), std::string::npos);
    const std::vector<std::string> diag = EMU_RegisterLogLines(EMU_ActiveContext(), 3);
    ASSERT_EQ(diag.size(), 11u);
    EXPECT_EQ(diag[0].substr(0, 3), "0: ");
    EXPECT_NE(diag[0].find("R5=00001234 "), std::string::npos) << diag[0];
    EXPECT_EQ(diag[8].substr(0, 4), "64: ");

    // A program that stops logs the registers again, with what it changed.
    // addi r6, r0, 0x77; break
    const std::uint32_t program[] = {0x01801DC4u, 0x003DA03Au};
    ASSERT_EQ(EMU_WriteMemory(-1, ParAddress{0, 0x21000000u, 0}, sizeof program, 4,
                              reinterpret_cast<const std::uint8_t *>(program)),
              1);
    ASSERT_EQ(QVX_RunCommand("Register.Set PC 0").error, "");
    const int beforeRun = AREA_GetValidLines(area);
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    for (int i = 0; i < 1000 && SIM_RunStatus().running; ++i)
        EMU_PollState(0);
    EMU_PollState(0);
    ASSERT_FALSE(SIM_RunStatus().running);
    ASSERT_EQ(Core(6), 0x77u);
    EXPECT_GT(AREA_GetValidLines(area), beforeRun);
    std::string after;
    for (const std::string &line : QVX_AreaLines(area))
        after += line;
    EXPECT_NE(after.find("R6=00000077 "), std::string::npos) << after;

    EXPECT_EQ(QVX_RunCommand("Register.LOG AREA NOSUCHAREA").error, "##com_invarea");
    EXPECT_EQ(QVX_RunCommand("Register.LOG OTHER X").error, "##cbf_invkeyw");
    // Without AREA the log is off: nothing more is written.
    ASSERT_EQ(QVX_RunCommand("Register.LOG").error, "");
    const int before = AREA_GetValidLines(area);
    EMU_LogRegisters();
    EXPECT_EQ(AREA_GetValidLines(area), before);
}

TEST_F(RegisterTest, ValueTip) {
    EXPECT_EQ(EMU_RegisterValueTip(0x41, 32, false), "Hex: 41\nDec: 65\nBin: 01000001\nAscii: 'A'");
    EXPECT_EQ(EMU_RegisterValueTip(0xFFFFFFFE, 32, false),
              "Hex: FFFFFFFE\nDec: 4294967294/-2\nBin: 11111111.11111111.11111111.11111110");
    EXPECT_EQ(EMU_RegisterValueTip(0x3FC00000, 32, true),
              "Hex: 3FC00000\nDec: 1069547520\nBin: 00111111.11000000.00000000.00000000\nFloat: 1.5");
}

} // namespace

namespace {
int g_frameCalls = 0;
std::intptr_t g_frameValue = 0;
int LentFrame(std::intptr_t value) {
    ++g_frameCalls;
    g_frameValue = value;
    CBF_EndOfArguments();
    return 1;
}
} // namespace

// The frame commands of the Register group reach the frame commands once those are installed,
// and until then refuse instead of pretending to have moved the view.
TEST_F(RegisterTest, FrameCommandsRefuseUntilInstalled) {
    Up();
    const std::uint32_t r5 = Core(5);
    const struct {
        const char *line;
        int (*RegisterFrameCommands::*slot)(std::intptr_t);
        std::intptr_t value;
    } cases[] = {
        {"Register.COPY", &RegisterFrameCommands::copy, REG_FRAME_COPY},
        {"Register.SWAP", &RegisterFrameCommands::swap, REG_FRAME_SWAP},
        {"Register.UNDO", &RegisterFrameCommands::undo, REG_FRAME_UNDO},
        {"Register.REDO", &RegisterFrameCommands::redo, REG_FRAME_REDO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(QVX_RunCommand(c.line).error, "#emu_errncmd");
        EXPECT_EQ(QVX_RunCommand(std::string(c.line) + " 1").error, "##cbf_nomorearg");
        g_frameCalls = 0;
        EMU_RegisterFrameCommands().*c.slot = LentFrame;
        EXPECT_EQ(QVX_RunCommand(c.line).error, "");
        EXPECT_EQ(g_frameCalls, 1);
        EXPECT_EQ(g_frameValue, c.value);
        EMU_RegisterFrameCommands() = RegisterFrameCommands{};
    }
    EXPECT_EQ(Core(5), r5);
}
