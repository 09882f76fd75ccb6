// The code listing against the built-in simulator: code written with Data.Assemble, listed forward
// and backwards, cut at the PC and at line starts, and shown in the List window with its
// breakpoint column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "backends/simul/simcores.h"
#include "cmd/execute.h"
#include "cpu/disengine.h"
#include "cpu/iss.h"
#include "cpu/listing.h"
#include "emu/core/codemenu.h"
#include "emu/core/corestate.h"
#include "emu/core/menuaddr.h"
#include "emu/sysconfig.h"
#include "emu/target/memory.h"
#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "sym/lines.h"
#include "testing/fixture.h"
#include "win/input/events.h"
#include "win/marks.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr std::uint32_t kProgram = 0x11100000u; // P:

ParAddress P(std::uint64_t offset) {
    return ParAddress{offset, kProgram, 0};
}

class Listing : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        EMU_InstallRegisterAccess();
        EMU_InstallMemoryReads();
        EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
        ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
        ASSERT_EQ(QVX_RunCommand("SYStem.Up").error, "");
        const char *lines[] = {
            "Data.Assemble P:0x1000 movi r5,0",
            "Data.Assemble , addi r5,r5,3",
            "Data.Assemble , cmpgti r6,r5,0x0C",
            "Data.Assemble , beq r6,r0,0x1004",
            "Data.Assemble , subi r7,r5,1",
            "Data.Assemble , movhi r8,0x1234",
            "Data.Assemble , ori r8,r8,0x5678",
            "Data.Assemble , stw r8,0x2000(r0)",
            "Data.Assemble , break",
        };
        for (const char *line : lines)
            ASSERT_EQ(QVX_RunCommand(line).error, "") << line;
        ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x1000), 1);
    }

    static ListWalkContext Context() {
        ListWalkContext c;
        c.codeWidth = 10;
        c.labelWidth = 10;
        c.mnemonicWidth = 25;
        return c;
    }

    // What the disassembler makes of the word at the address.
    static std::string Disassembly(std::uint64_t offset) {
        std::uint8_t bytes[8] = {};
        EXPECT_EQ(EMU_ReadMemory(-1, P(offset), 4, 4, bytes), 1);
        char first[DIS_TEXT_SIZE + 1] = "", second[DIS_TEXT_SIZE + 1] = "";
        DisDecodeRecord record;
        DIS_DisassembleLine(P(offset), bytes, 0x800, first, sizeof first, second, sizeof second, &record);
        return first;
    }
};

TEST(ListCodeBytes, OrderPlaceholdersAndTheCutGlyph) {
    const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    const std::uint8_t good[4] = {1, 1, 1, 1};
    const std::uint8_t partly[4] = {1, 1, 2, 1};
    struct Case {
        std::uint32_t length;
        const std::uint8_t *status;
        int width;
        bool memoryOrder;
        std::string expected;
    } cases[] = {
        {4, good, 10, false, "44332211"},   {4, good, 10, true, "11223344"},
        {4, partly, 10, false, "44??2211"}, {4, good, 6, false, std::string("4433") + '\x1D'},
        {2, good, 10, false, "4433"},       {4, good, 0, false, "\x1D"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DIS_PrintCodeBytes(P(0x1000), c.length, bytes, c.status, c.width, c.memoryOrder),
                  c.expected)
            << c.length << " bytes in " << c.width << " columns";
}

TEST_F(Listing, ForwardRowsShowAddressBytesAndMnemonic) {
    std::vector<ListLine> rows;
    ASSERT_EQ(LIST_WalkForward(Context(), P(0x1000), 12, &rows), 1);
    ASSERT_EQ(rows.size(), 12u);
    std::uint8_t word[4] = {};
    ASSERT_EQ(EMU_ReadMemory(-1, P(0x100C), 4, 4, word), 1);
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02X%02X%02X%02X", word[3], word[2], word[1], word[0]);
    for (int i = 0; i < 12; ++i) {
        const ListLine &row = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(row.address.address, 0x1000u + 4u * static_cast<unsigned>(i));
        EXPECT_EQ(row.length, 4u);
        EXPECT_EQ(row.lineIndex, 0);
        EXPECT_EQ(row.mnemonic, Disassembly(row.address.address));
    }
    EXPECT_EQ(rows[3].mnemonic.rfind("beq", 0), 0u) << rows[3].mnemonic;
    EXPECT_EQ(rows[3].body.substr(0, 20), std::string(bytes) + "  " + std::string(10, ' '));
    EXPECT_EQ(rows[3].body.substr(20, rows[3].mnemonic.size()), rows[3].mnemonic);
}

TEST_F(Listing, ARangeEndsTheRowsAndSaysWhetherItContinues) {
    ListWalkContext c = Context();
    c.hasRange = true;
    c.rangeStart = 0x1000;
    c.rangeEnd = 0x100B;
    std::vector<ListLine> rows;
    EXPECT_EQ(LIST_WalkForward(c, P(0x1000), 6, &rows), 1);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2].address.address, 0x1008u);
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].lineIndex, -1);
        EXPECT_EQ(rows[static_cast<std::size_t>(i)].address.address, LIST_FILLER_OFFSET);
    }
    c.rangeEnd = 0x10FF;
    EXPECT_EQ(LIST_WalkForward(c, P(0x1000), 6, &rows), 2) << "the range goes on past the last row";
    c.rangeEnd = 0x1017;
    EXPECT_EQ(LIST_WalkForward(c, P(0x1000), 6, &rows), 1) << "the last row ends the range exactly";
    // A top beyond the end of the range shows nothing.
    EXPECT_EQ(LIST_WalkForward(c, P(0x1100), 6, &rows), 1);
    EXPECT_EQ(rows[0].lineIndex, -1);
}

TEST_F(Listing, CutsKeepThePcAndLineStartsOnARowStart) {
    ListWalkContext c = Context();
    c.pcValid = true;
    c.pc = P(0x100A);
    std::vector<ListLine> rows;
    ASSERT_EQ(LIST_WalkForward(c, P(0x1000), 5, &rows), 1);
    EXPECT_EQ(rows[2].address.address, 0x1008u);
    EXPECT_EQ(rows[2].length, 2u);
    EXPECT_EQ(rows[2].mnemonic, "//////////");
    EXPECT_NE(rows[2].body.find("; instruction would span across PC"), std::string::npos) << rows[2].body;
    EXPECT_EQ(rows[3].address.address, 0x100Au);

    // A line start inside a word cuts it, unless symbols are ignored.
    LIST_SymbolServices().hllLineInside = [](const ParAddress &a, std::uint32_t n, std::uint64_t *at) {
        if (a.address < 0x1006 && a.address + n > 0x1006) {
            *at = 0x1006;
            return true;
        }
        return false;
    };
    c.pcValid = false;
    ASSERT_EQ(LIST_WalkForward(c, P(0x1000), 4, &rows), 1);
    EXPECT_EQ(rows[1].length, 2u);
    EXPECT_NE(rows[1].body.find("instruction would span across HLL line symbol"), std::string::npos);
    EXPECT_EQ(rows[2].address.address, 0x1006u);
    c.ignoreSymbols = true;
    ASSERT_EQ(LIST_WalkForward(c, P(0x1000), 4, &rows), 1);
    EXPECT_EQ(rows[1].length, 4u);
    EXPECT_EQ(rows[2].address.address, 0x1008u);
}

TEST_F(Listing, LabelsLongerThanTheirColumnAreCutWithTheMarker) {
    LIST_SymbolServices().labelAt = [](const ParAddress &a) {
        return std::string(a.address == 0x1000 ? "fits_in_9" : a.address == 0x1004 ? "local_helper" : "");
    };
    ListWalkContext c = Context();
    std::vector<ListLine> rows;
    ASSERT_EQ(LIST_WalkForward(c, P(0x1000), 2, &rows), 1);
    EXPECT_EQ(rows[0].body.substr(10, 10), "fits_in_9 ");
    EXPECT_EQ(rows[1].body.substr(10, 10), "local_he\x1D ");
    EXPECT_EQ(rows[1].body.substr(20, rows[1].mnemonic.size()), rows[1].mnemonic);
}

TEST_F(Listing, BackwardRowsEndOnTheForwardBoundaries) {
    ListWalkContext c = Context();
    c.pcValid = true;
    c.pc = P(0x1016);
    std::vector<ListLine> forward, backward;
    ASSERT_EQ(LIST_WalkForward(c, P(0x1000), 30, &forward), 1);
    for (int target : {20, 7, 1}) {
        const int built = LIST_BuildLinesBackward(c, forward[static_cast<std::size_t>(target)].address, 10,
                                                  false, &backward);
        ASSERT_GT(built, 0);
        const int n = std::min(built, target + 1);
        for (int k = 0; k < n; ++k) {
            const ListLine &b = backward[static_cast<std::size_t>(built - 1 - k)];
            const ListLine &f = forward[static_cast<std::size_t>(target - k)];
            EXPECT_EQ(b.address.address, f.address.address) << "row " << target - k;
            EXPECT_EQ(b.length, f.length) << "row " << target - k;
        }
    }
}

// The window's text as a person sees it: the buffer line, characters only.
std::string Line(const WinRecord *w, int line) {
    std::string text;
    for (int c = 0; c < w->bufferWidth; ++c) {
        const std::uint32_t code = w->cells[line * w->bufferWidth + c].code;
        text += code >= 32 && code < 127 ? static_cast<char>(code) : code == 0x2502 || code == 16 ? '|' : '_';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

WinRecord *OpenList(const std::string &command) {
    EXPECT_EQ(QVX_RunCommand(command).error, "") << command;
    WinRecord *w = WIN_FindByTag(WIN_MakeTag('L', 'I', 'S', 'T'));
    if (w) {
        WIN_SetCurrentWindow(w);
        EXPECT_GE(LIST_Update(w), 1);
    }
    return w;
}

// The body row's line in the buffer: below the fixed lines.
std::string Row(const WinRecord *w, int row) {
    return Line(w, w->fixedLines + row);
}

TEST_F(Listing, WindowShowsRowsBreakpointsAndScrolls) {
    WinRecord *w = OpenList("List.Asm P:0x1000");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Line(w, w->fixedLines - 1).substr(0, 25), "breakpoint     addr/line|");
    EXPECT_NE(Line(w, w->fixedLines - 1).find("code      label     mnemonic"), std::string::npos);
    EXPECT_EQ(Row(w, 0).substr(0, 35), "           >  P:00001000|01400004  ") << "the PC row is marked";
    EXPECT_NE(Row(w, 3).find("P:0000100C|303FFD26            beq       r6,r0,0x1004"), std::string::npos)
        << Row(w, 3);

    ASSERT_EQ(QVX_RunCommand("Break.Set P:0x100C").error, "");
    ASSERT_EQ(QVX_RunCommand("Break.Set P:0x1004 /DISable").error, "");
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(Row(w, 3).substr(0, 25), "         P    P:0000100C|");
    EXPECT_EQ(Row(w, 1).substr(0, 25), "         P    P:00001004|");
    EXPECT_EQ(Row(w, 2).substr(0, 25), "              P:00001008|");
    ListWindow *lw = WIN_OwnerState<ListWindow>(w);
    ASSERT_NE(lw, nullptr);
    EXPECT_EQ(lw->rows[3].annotationIndex, 1) << "a program breakpoint";
    EXPECT_EQ(lw->rows[1].annotationIndex, 2) << "a disabled one";

    // Down three rows, up two, and up past address 0.
    WIN_ScrollDeltas()[0] = 0;
    WIN_ScrollDeltas()[1] = 3;
    EXPECT_EQ(LIST_Scroll(w), 2);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_NE(Row(w, 0).find("P:0000100C|"), std::string::npos) << Row(w, 0);
    WIN_ScrollDeltas()[1] = -2;
    EXPECT_EQ(LIST_Scroll(w), 2);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_NE(Row(w, 0).find("P:00001004|"), std::string::npos) << Row(w, 0);
    // Up by more than a view moves one view; fewer rows above than asked for end at address 0.
    WIN_ScrollDeltas()[1] = -0x500;
    LIST_Scroll(w);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(lw->rows[0].address.address, 0x1004u - 4u * static_cast<unsigned>(lw->lineCount));
    const int view = lw->lineCount;
    for (int i = 0; i < 100 && lw->rows[0].address.address != 0; ++i) {
        WIN_ScrollDeltas()[1] = -view;
        ASSERT_EQ(LIST_Scroll(w), 2);
        ASSERT_GE(LIST_Update(w), 1);
    }
    EXPECT_NE(Row(w, 0).find("P:00000000|"), std::string::npos) << Row(w, 0);
    WIN_ScrollDeltas()[1] = -1;
    EXPECT_EQ(LIST_Scroll(w), 1) << "nothing above address 0";
}

TEST_F(Listing, WindowFollowsThePcBetweenItsMargins) {
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x2000), 1);
    WinRecord *w = OpenList("List");
    ASSERT_NE(w, nullptr);
    ListWindow *lw = WIN_OwnerState<ListWindow>(w);
    ASSERT_NE(lw, nullptr);
    EXPECT_EQ(lw->trackingMode, 2);
    ASSERT_GT(lw->lineCount, 4);
    EXPECT_EQ(lw->pcRow, lw->headLines);
    EXPECT_EQ(lw->rows[static_cast<std::size_t>(lw->pcRow)].address.address, 0x2000u);
    EXPECT_NE(Row(w, lw->pcRow).find(">"), std::string::npos);

    // A PC inside the band leaves the view alone; one below it brings the view along.
    const std::uint64_t top = lw->rows[0].address.address;
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x2004), 1);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(lw->rows[0].address.address, top);
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x3000), 1);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(lw->rows[static_cast<std::size_t>(lw->headLines)].address.address, 0x3000u);
    EXPECT_EQ(lw->pcRow, lw->headLines);
}

TEST_F(Listing, CommandOptionsFollowTheMode) {
    struct Case {
        const char *line;
        const char *error;
    } cases[] = {
        {"List.Asm P:0x1000 /TOrder", ""},
        {"List.Asm P:0x1000 /IgnoreSymbols", ""},
        {"List.Asm P:0x1000 /Word", "##cbf_lockkeyw"},
        {"List.Mix P:0x1000 /IgnoreSymbols", "##cbf_lockkeyw"},
        {"Data.ListAsm P:0x1000--0x10FF /Track", ""},
        {"List.Asm P:0x1000 /NoSuchOption", "##cbf_invkeyw"},
        {"List.Asm P:0x1000 /CORE 0.", ""},
        {"List.Asm P:0x1000 /REGSET 15.", ""},
        {"List.Asm P:0x1000 /REGSET Previous", ""},
        {"List.Asm P:0x1000 /REGSET 16.", "##cbf_valtoolarge"},
        {"List.Asm P:0x1000 /TASK 1", "##task_nstask"},
        {"List.Asm P:0x1000 /ISTAT /DIVERGE", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
}

TEST_F(Listing, SystemDownShowsTheReasonInTheWindow) {
    ASSERT_EQ(QVX_RunCommand("SYStem.Down").error, "");
    WinRecord *w = WIN_FindByTag(WIN_MakeTag('L', 'I', 'S', 'T'));
    EXPECT_EQ(w, nullptr);
    ASSERT_EQ(QVX_RunCommand("List.Asm P:0x1000").error, "");
    w = WIN_FindByTag(WIN_MakeTag('L', 'I', 'S', 'T'));
    ASSERT_NE(w, nullptr);
    WIN_SetCurrentWindow(w);
    EXPECT_EQ(LIST_Update(w), -1);
    EXPECT_FALSE(Row(w, 0).empty());
    EXPECT_EQ(Row(w, 0).find("P:0000"), std::string::npos) << Row(w, 0);
}

// The entry's lock as the menu shows it.
bool Locked(CBF_entry *menu, const char *key) {
    for (CBF_entry *e = menu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (e->longname && std::string(e->longname) == key)
            return (e->type & CBF_FLAGLOCKED) != 0;
    ADD_FAILURE() << key;
    return true;
}

TEST_F(Listing, CodeMenuPreparesAssembleModifyPatchAndBranchTargets) {
    WinRecord *w = OpenList("List.Asm P:0x1000");
    ASSERT_NE(w, nullptr);
    CBF_entry *menu = LIST_CodeMenu();

    // A plain instruction: assemble, modify and patch, but nowhere to go.
    EMU_SetMenuAddress(0x1004, 0, kProgram, 0);
    LIST_PrepareLocalMenu(w);
    EXPECT_FALSE(Locked(menu, "MODIFY"));
    EXPECT_TRUE(Locked(menu, "LISTTHERE"));
    LIST_MenuAssemble(1);
    EXPECT_EQ(CBF_EditText(), "Data.Assemble P:0x1004 " + Disassembly(0x1004) + " ");
    LIST_MenuAssemble(0);
    EXPECT_EQ(CBF_EditText(), "Data.Assemble P:0x1004 ");
    LIST_MenuAssemble(2);
    EXPECT_EQ(CBF_EditText(), "Data.Set P:0x1004 0xC4 0x00 0x40 0x29 ");

    // The branch: its target is where "List There" goes.
    EMU_SetMenuAddress(0x100C, 0, kProgram, 0);
    LIST_PrepareLocalMenu(w);
    EXPECT_FALSE(Locked(menu, "LISTTHERE"));
    EXPECT_FALSE(Locked(menu, "GOTILL"));
    ParAddress target;
    ASSERT_TRUE(LIST_MenuBranchTarget(&target));
    EXPECT_EQ(target.address, 0x1004u);
    const int before = WIN_WindowCount();
    LIST_MenuGoOrList(0);
    EXPECT_EQ(WIN_WindowCount(), before + 1) << "List There opens a listing at the target";

    // Without a menu address everything stays locked.
    EMU_ClearMenuAddress();
    LIST_PrepareLocalMenu(w);
    EXPECT_TRUE(Locked(menu, "ASSEMBLE"));
    EXPECT_FALSE(LIST_MenuBranchTarget(nullptr));
}

TEST_F(Listing, SteppingTraceColoursTheLastStepsAndSwitches) {
    WinRecord *w = OpenList("List.Asm P:0x1000");
    ASSERT_NE(w, nullptr);
    ListWindow *lw = WIN_OwnerState<ListWindow>(w);
    for (std::uint64_t pc : {0x1000, 0x1004, 0x1008, 0x100C, 0x1004, 0x1008, 0x100C})
        LIST_StepTraceRecord(P(pc), false);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(lw->rows[3].stepTraceAge, 0);
    EXPECT_EQ(lw->rows[2].stepTraceAge, 1);
    EXPECT_EQ(lw->rows[1].stepTraceAge, 2);
    EXPECT_EQ(lw->rows[0].stepTraceAge, -1) << "five entries: the oldest step fell out";

    EXPECT_EQ(QVX_RunCommand("SETUP.StepTrace OFF").error, "");
    EXPECT_FALSE(LIST_StepTraceOn());
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(lw->rows[3].stepTraceAge, -1);
    EXPECT_EQ(QVX_RunCommand("SETUP.StepTrace").error, "");
    EXPECT_TRUE(LIST_StepTraceOn()) << "without a keyword it toggles";
    LIST_StepTraceReset();
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(lw->rows[3].stepTraceAge, -1);
}

TEST(CodeMenuKinds, FlagWordsShowTheKindsSet) {
    struct Case {
        int kind;
        std::uint64_t word;
        bool set;
        const char *option;
    } cases[] = {
        {0, 0x01110001u, true, " /Program"},
        {0, 0x01114001u, false, " /Program"},
        {0, 0x02000001u, false, " /Program"},
        {2, 0x02000001u, true, " /Spot"},
        {3, 0x01000008u, true, " /Read"},
        {4, 0x01000010u, true, " /Write"},
        {15, 0x01000018u, true, " /ReadWrite"},
        {3, 0x01000018u, false, " /Read"},
        {5, 0x20u, true, " /Alpha"},
        {9, 0x200u, true, " /Echo"},
        {16, 0x03000000u, true, " /WATCH"},
        {23, 0x0A000000u, true, " /BusCount"},
        {24, 0x4000u, true, " /ProgramPass"},
        {25, 0x8000u, true, " /ProgramFail"},
        {1, 0xFFFFFFFFu, false, " /Hll"},
    };
    for (const Case &c : cases) {
        std::string option;
        EXPECT_EQ(EMU_BreakpointKindAt(c.kind, c.word, &option), c.set)
            << c.kind << " " << std::hex << c.word;
        EXPECT_EQ(option, c.option) << c.kind;
    }
    EXPECT_FALSE(EMU_BreakpointKindAt(12, 0xFFFFFFFFu, nullptr)) << "no such kind";
}

TEST_F(Listing, CodeBreakpointActionsBuildTheirCommands) {
    EMU_SetMenuAddress(0x100C, 0, kProgram, 0);
    EXPECT_EQ(EMU_CodeBreakpointCycleText(), "Break.Set P:0x100C /Program");
    EXPECT_EQ(EMU_CodeBreakpointToggleText(), "Break P:0x100C /Program");
    ASSERT_EQ(QVX_RunCommand("Break.Set P:0x100C").error, "");
    EXPECT_EQ(EMU_CodeBreakpointCycleText(), "Break.Delete P:0x100C /Program");
    EXPECT_EQ(EMU_CodeBreakpointToggleText(), "Break.Delete P:0x100C /Program");
    EXPECT_EQ(EMU_CodeBreakpointDisableText(0), "Break.DISable P:0x100C /Program");
    EXPECT_EQ(EMU_CodeBreakpointDisableText(0x10), "Break.Set P:0x100C /Program") << "forced: no disable";
    ASSERT_EQ(QVX_RunCommand("Break.Set P:0x1008 /DISable").error, "");
    EMU_SetMenuAddress(0x1008, 0, kProgram, 0);
    EXPECT_EQ(EMU_CodeBreakpointCycleText(), "Break.ENable P:0x1008 /Program");

    // A double click on a row sets a program breakpoint there.
    WinRecord *w = OpenList("List.Asm P:0x1000");
    ASSERT_NE(w, nullptr);
    EMU_SetMenuAddress(0x1010, 0, kProgram, 0);
    EXPECT_EQ(EMU_CodeBreakpointCycle(), 1);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(Row(w, 4).substr(0, 25), "         P    P:00001010|");
}

TEST_F(Listing, SelectionCommandsTakeEveryAddressOnOneLine) {
    WinRecord *w = OpenList("List.Asm P:0x1000");
    ASSERT_NE(w, nullptr);
    const MenuLineRange three[3] = {
        {0x1000, 0x1003, kProgram, 0}, {0x1008, 0x100B, kProgram, 0}, {0x1010, 0x1013, kProgram, 0}};
    EMU_SetMenuLineRanges(three, 3);
    EXPECT_EQ(EMU_RunCommandOnSelection("Break.Set ", " /Program", true, false, false), 1);
    ASSERT_GE(LIST_Update(w), 1);
    ListWindow *lw = WIN_OwnerState<ListWindow>(w);
    for (int row : {0, 2, 4})
        EXPECT_EQ(lw->rows[static_cast<std::size_t>(row)].annotationIndex, 1) << row;
    EXPECT_EQ(lw->rows[1].annotationIndex, 0);
    EMU_ClearMenuAddress();
    EXPECT_EQ(EMU_RunCommandOnSelection("Break.Set ", "", true, false, false), 0)
        << "nothing without an address";
}

TEST_F(Listing, AddressMenuTitleFollowsTheClass) {
    EMU_ClearMenuAddress();
    EMU_PrepareCodeContextMenu();
    EXPECT_TRUE(Locked(EMU_AddressMenu(), "D_PC"));
    EMU_SetMenuAddress(0x1000, 0, kProgram, 0);
    EMU_PrepareCodeContextMenu();
    EXPECT_STREQ(EMU_AddressMenu()[0].softkey, "Program Address");
    EXPECT_FALSE(Locked(EMU_AddressMenu(), "D_PC"));
    EMU_SetMenuAddress(0x2000, 0, 0x21100000u, 0);
    EMU_PrepareCodeContextMenu();
    EXPECT_STREQ(EMU_AddressMenu()[0].softkey, "Data Address");
}

TEST(MenuAddress, StoreSettersAndTracking) {
    QVX_TestResetAll();
    EMU_SetMenuAddress(0x1000, 0, kProgram, 0);
    EXPECT_TRUE(EMU_HasMenuAddress());
    EMU_ClearMenuAddress();
    EXPECT_FALSE(EMU_HasMenuAddress()) << "a menu on an empty area after one on a code line";

    EMU_SetMenuRange32(0x2000, 0x2000, kProgram, 0);
    EXPECT_TRUE(EMU_MenuAddress().valid);
    EXPECT_FALSE(EMU_MenuAddress().hasRange);
    EXPECT_EQ(EMU_SetMenuRange32(0x2000, 0x2010, kProgram, 0), (std::uint64_t(kProgram) << 32) | 0x2010);
    EXPECT_TRUE(EMU_MenuAddress().hasRange);

    const MenuLineRange two[2] = {{0x3000, 0x3007, kProgram, 0}, {0x4000, 0x4003, kProgram, 0}};
    EMU_SetMenuLineRanges(two, 2);
    EXPECT_TRUE(EMU_HasMenuAddress());
    EXPECT_FALSE(EMU_HasSingleMenuAddress()) << "two code ranges";

    EMU_ClearMenuAddress();
    EXPECT_EQ(EMU_TrackMenuAddress(true, true), nullptr);
    EMU_SetMenuAddress64(0x5000, (std::uint64_t(7) << 32) | kProgram);
    EXPECT_EQ(EMU_MenuAddress().address, (ParAddress{0x5000, kProgram, 7}));
    const EmuTrackingAddress *data = EMU_TrackMenuAddress(true, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data, &EMU_DataTrackingAddress());
    EXPECT_EQ(EMU_ProgramTrackingAddress().address.address, 0x5000u);
    EXPECT_EQ(EMU_DataTrackingAddress().address.address, 0x5000u);

    EMU_SetMenuItem(-1, 3);
    EXPECT_TRUE(EMU_MenuAddress().hasItem);
    EMU_SetMenuItem(-1, -1);
    EXPECT_FALSE(EMU_MenuAddress().hasItem);
}

} // namespace

namespace {

// The labels of the buttons a window's bar shows, "!" before a locked one.
std::vector<std::string> Buttons(const WinRecord *w) {
    std::vector<std::string> labels;
    for (auto *e = static_cast<const CBF_entry *>(w->localButtons);
         e && CBF_EntryType(e) != CBF_TYPEEND && e->type != 0x10; ++e)
        if (!(e->type & CBF_FLAGDISABLED))
            labels.push_back(std::string((e->type & CBF_FLAGLOCKED) ? "!" : "") + e->softkey);
    return labels;
}

bool g_backStepping, g_recordedActive, g_recordedAvailable;

} // namespace

TEST_F(Listing, ToolbarFollowsTheRunControlStateAndTheOptions) {
    WinRecord *w = OpenList("List.Asm P:0x1000");
    ASSERT_NE(w, nullptr);
    ListWindow *lw = WIN_OwnerState<ListWindow>(w);
    EXPECT_EQ(lw->toolbarSet, LIST_TOOLBAR_STANDARD);
    EXPECT_EQ(LIST_ToolbarCommands(LIST_TOOLBAR_STANDARD),
              (std::vector<std::string>{"Step", "Step.Over", "Step.Diverge", "Go.Return", "Go.Up", "Go",
                                        "Break", "Mode", "Frame", "Frame.Up", "Frame.Down"}));
    std::vector<std::string> labels = Buttons(w);
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[7], "![:mode]Mode") << "a window of a fixed mode cannot switch the mode";
    // The bar ends with the Find: field.
    const auto *e = static_cast<const CBF_entry *>(w->localButtons);
    while (CBF_EntryType(e) != CBF_TYPEEND && e->type != 0x10)
        ++e;
    EXPECT_STREQ(e->softkey, "Find:");

    // Back-stepping, then a recorded context that cannot be shown: every button is dead.
    LIST_ToolbarSeam().backSteppingAvailable = [] { return g_backStepping; };
    LIST_ToolbarSeam().recordedContextActive = [] { return g_recordedActive; };
    LIST_ToolbarSeam().recordedContextAvailable = [] { return g_recordedAvailable; };
    g_backStepping = true;
    g_recordedActive = g_recordedAvailable = false;
    LIST_PeriodicHook(w);
    EXPECT_EQ(lw->toolbarSet, LIST_TOOLBAR_BACKSTEP);
    EXPECT_EQ(Buttons(w).size(), 15u);
    EXPECT_EQ(w->localButtons, lw->toolbar.data());
    g_recordedActive = true;
    LIST_PeriodicHook(w);
    EXPECT_EQ(lw->toolbarSet, LIST_TOOLBAR_INACTIVE);
    for (const std::string &label : Buttons(w))
        EXPECT_EQ(label[0], '!') << label;
    g_recordedAvailable = true;
    LIST_PeriodicHook(w);
    EXPECT_EQ(lw->toolbarSet, LIST_TOOLBAR_RECORDED);
    const std::vector<std::string> recorded = LIST_ToolbarCommands(LIST_TOOLBAR_RECORDED);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "Go"), 0);
    EXPECT_EQ(recorded[8], "") << "Break is off";

    // A window following the debug mode may switch it; one opened without dialog has no bar.
    WIN_Close(w);
    LIST_ToolbarSeam() = ListToolbarSeam{};
    w = OpenList("List P:0x1000");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Buttons(w)[7], "[:mode]Mode");
    WIN_Close(w);
    w = OpenList("List P:0x1000 /NODIALOG");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->localButtons, nullptr);
    LIST_PeriodicHook(w);
    EXPECT_EQ(w->localButtons, nullptr);
}

TEST_F(Listing, ToolbarButtonsRunTheirCommandsOnTheWindowsCore) {
    // Two cores; the window is bound to core 1 while core 0 is current.
    SYS_ConfigSeam().coreNames = {"CPU0", "CPU1"};
    for (int i = 0; i < 2; ++i)
        EMU_Run().cores[i].known = true;
    ASSERT_EQ(EMU_Run().currentCore, 0);
    WinRecord *w = OpenList("List.Asm P:0x1000 /CORE 1.");
    ASSERT_NE(w, nullptr);
    ListWindow *lw = WIN_OwnerState<ListWindow>(w);
    ASSERT_EQ(lw->registerKind, LIST_REGREF_CORE);
    ASSERT_EQ(lw->registerValue, 1);

    // A locked button (Mode in an asm window) runs nothing, so the core stays.
    WIN_PressLocalButton(w, 7);
    EXPECT_EQ(EMU_Run().currentCore, 0);
    // The Break button selects the window's core first.
    WIN_PressLocalButton(w, 6);
    EXPECT_EQ(EMU_Run().currentCore, 1);

    // The command itself runs after the switch.
    ASSERT_EQ(QVX_RunCommand("CORE 0.").error, "");
    WIN_SetCurrentWindow(w);
    LIST_RunToolbarCommand("Break.Set P:0x1008");
    EXPECT_EQ(EMU_Run().currentCore, 1);
    ASSERT_GE(LIST_Update(w), 1);
    EXPECT_EQ(lw->rows[2].annotationIndex, 1);
}

TEST_F(Listing, ColumnOptionsChooseTheProviderAndItsTitle) {
    struct Case {
        const char *option;
        const char *title;
        int width;
        std::uint32_t markMask;
    } cases[] = {
        {"", "breakpoint", 10, 0},
        {" /COVerage", "         id  dec/cond   true  false    coverage", 47, 1024},
        {" /ISTAT", "    count     clocks   cpi", 28, 1024},
        {" /DIVERGE", "s state  i", 10, 0},
        {" /ICacheHits", "   hits      misses     victims   ratio", 42, 0x20000000u},
    };
    for (const Case &c : cases) {
        WinRecord *w = OpenList(std::string("List.Asm P:0x1000") + c.option);
        ASSERT_NE(w, nullptr) << c.option;
        const ListWindow *lw = WIN_OwnerState<ListWindow>(w);
        EXPECT_EQ(lw->markMask, c.markMask) << c.option;
        const std::string header = Line(w, w->fixedLines - 1);
        EXPECT_EQ(header.substr(0, std::strlen(c.title)), c.title) << c.option;
        EXPECT_EQ(header.find("addr/line"), static_cast<std::size_t>(c.width + 5)) << c.option;
        // No values collected yet: the cells stay blank, the address follows them.
        EXPECT_EQ(Row(w, 1).substr(static_cast<std::size_t>(c.width + 2), 12), "  P:00001004") << c.option;
        WIN_Close(w);
    }
}

TEST_F(Listing, ModifyWritesDecimalOperandsWithTheirMarker) {
    ASSERT_EQ(QVX_RunCommand("SETUP.DIS Decimal").error, "");
    WinRecord *w = OpenList("List.Asm P:0x1000");
    ASSERT_NE(w, nullptr);
    EMU_SetMenuAddress(0x101C, 0, kProgram, 0);
    LIST_MenuAssemble(1);
    const std::string line = CBF_EditText();
    EXPECT_NE(line.find(",8192.(r0)"), std::string::npos) << line;
    // The prepared line assembles the same instruction again.
    std::uint8_t before[4] = {}, after[4] = {};
    ASSERT_EQ(EMU_ReadMemory(-1, P(0x101C), 4, 4, before), 1);
    ASSERT_EQ(QVX_RunCommand("Data.Assemble P:0x101C stw r8,0(r0)").error, "");
    ASSERT_EQ(QVX_RunCommand(line).error, "") << line;
    ASSERT_EQ(EMU_ReadMemory(-1, P(0x101C), 4, 4, after), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(before, before + 4), std::vector<std::uint8_t>(after, after + 4));
}

namespace {

bool Checked(CBF_entry *menu, const char *key) {
    for (CBF_entry *e = menu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (e->longname && std::string(e->longname) == key)
            return (e->type & CBF_FLAGEXACTCASE) != 0;
    ADD_FAILURE() << key;
    return false;
}

bool Hidden(CBF_entry *menu, const char *key) {
    for (CBF_entry *e = menu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (e->longname && std::string(e->longname) == key)
            return (e->type & CBF_FLAGDISABLED) != 0;
    ADD_FAILURE() << key;
    return false;
}

CBF_entry *SubMenu(const char *key) {
    for (CBF_entry *e = EMU_AddressMenu(); CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (e->longname && std::string(e->longname) == key)
            return CBF_TableOf(e->next);
    return nullptr;
}

std::string Clipboard() {
    char text[256] = "";
    WIN_ClipboardRead(text, sizeof text);
    return text;
}

} // namespace

TEST_F(Listing, BreakpointSubMenusFollowTheClassAndTheKindsSet) {
    ASSERT_EQ(QVX_RunCommand("Break.Set P:0x1000").error, "");
    EMU_SetMenuAddress(0x1000, 0, kProgram, 0);
    EMU_PrepareCodeContextMenu();
    CBF_entry *bps = SubMenu("P_BPS");
    ASSERT_EQ(bps, EMU_ProgramBreakpointMenu());
    EXPECT_TRUE(Checked(bps, "PROGRAM"));
    EXPECT_FALSE(Checked(bps, "SPOT"));
    EXPECT_FALSE(Locked(bps, "ALPHA"));
    EXPECT_TRUE(Locked(bps, "PROGRAMPASS")) << "no pass/fail breakpoints offered";
    EXPECT_TRUE(Hidden(bps, "WATCH")) << "a core without WATCH does not show it";
    EXPECT_FALSE(Hidden(bps, "TRACEON"));
    EXPECT_TRUE(Locked(bps, "TRACEON"));
    EXPECT_EQ(SubMenu("P_TILL"), EMU_GoTillMenu());
    EXPECT_FALSE(Locked(EMU_GoTillMenu(), "PROGRAM"));
    EXPECT_TRUE(Locked(EMU_GoTillMenu(), "READ")) << "no data-breakpoint hooks";

    // With the hooks and the capabilities the entries open up; a core that forbids reads keeps
    // Read and ReadWrite greyed.
    EMU_CodeMenuServices().dataBreakpoints = [] { return true; };
    EMU_CodeMenuServices().coreCapabilities = [] { return (1u << 23) | (1u << 25); };
    EMU_SetMenuAddress(0x2000, 0, 0x21100000u, 0); // D:
    EMU_PrepareCodeContextMenu();
    EXPECT_STREQ(EMU_AddressMenu()[0].softkey, "Data Address");
    bps = SubMenu("P_BPS");
    ASSERT_EQ(bps, EMU_DataBreakpointMenu());
    EXPECT_FALSE(Locked(bps, "WRITE"));
    EXPECT_TRUE(Locked(bps, "READ"));
    EXPECT_TRUE(Locked(bps, "READWRITE"));
    EMU_SetMenuAddress(0x1000, 0, kProgram, 0);
    EMU_PrepareCodeContextMenu();
    EXPECT_FALSE(Hidden(EMU_ProgramBreakpointMenu(), "WATCH")) << "capability bit 25 offers WATCH";

    // The Spot entry of the program menu sets a spot breakpoint at the single address.
    EMU_SetMenuAddress(0x1004, 0, kProgram, 0);
    EXPECT_EQ(EMU_MenuBreakpointAction(0x402), 1);
    EMU_PrepareCodeContextMenu();
    EXPECT_TRUE(Checked(EMU_ProgramBreakpointMenu(), "SPOT"));
    EXPECT_FALSE(Checked(EMU_ProgramBreakpointMenu(), "PROGRAM"));
}

TEST_F(Listing, DisplayMemoryAndCopyAddressBuildTheirTexts) {
    EMU_SetMenuAddress(0x1000, 0, kProgram, 0);
    EXPECT_EQ(EMU_MenuIndirectText("Data.dump ", " /DIALOG"), "Data.dump d.l(P:0x1000) /DIALOG");
    // A menu opened for another core than the current one names that core.
    SYS_ConfigSeam().coreNames = {"CPU0", "CPU1", "CPU2"};
    EMU_SetMenuCore(2);
    EXPECT_EQ(EMU_MenuCoreSuffix(), " /CORE 2.");
    EXPECT_EQ(EMU_MenuIndirectText("List ", " /Track"), "List d.l(P:0x1000) /CORE 2. /Track");
    EMU_SetMenuCore(0);
    EXPECT_EQ(EMU_MenuCoreSuffix(), "") << "the current core needs no option";
    EMU_SetMenuCore(-1);
    const int before = WIN_WindowCount();
    EXPECT_EQ(EMU_MenuDisplayMemory(0), 1);
    EXPECT_EQ(WIN_WindowCount(), before + 1) << "Display Memory, List opens a listing";

    // Copy Address: the single address, then a selected range, numeric and (no symbols) symbolic.
    EMU_MenuCopyAddress(0);
    EXPECT_EQ(Clipboard(), "P:0x1000");
    EMU_PrepareCodeContextMenu();
    EXPECT_FALSE(Hidden(EMU_CopyAddressMenu(), "N_ADDR"));
    EXPECT_TRUE(Hidden(EMU_CopyAddressMenu(), "N_RANGE"));
    EMU_SetMenuRange(P(0x1000), P(0x10FF));
    EMU_PrepareCodeContextMenu();
    EXPECT_TRUE(Hidden(EMU_CopyAddressMenu(), "N_ADDR"));
    EXPECT_FALSE(Hidden(EMU_CopyAddressMenu(), "N_RANGE"));
    EMU_MenuCopyAddress(0x10);
    EXPECT_EQ(Clipboard(), "P:0x1000--0x10FF");
    EMU_MenuCopyAddress(0x11);
    EXPECT_EQ(Clipboard(), "P:0x1000--0x10FF") << "without a symbol the range stays numeric";
    EMU_ClearMenuAddress();
    EXPECT_EQ(EMU_MenuCopyAddress(0), 0);
    EXPECT_EQ(Clipboard(), "P:0x1000--0x10FF") << "nothing copied without an address";
}

TEST_F(Listing, SourceEntriesFollowTheLineAtTheAddress) {
    EMU_SetMenuAddress(0x1000, 0, kProgram, 0);
    EMU_PrepareCodeContextMenu();
    EXPECT_FALSE(Hidden(EMU_AddressMenu(), "D_SRC"));
    EXPECT_TRUE(Locked(EMU_AddressMenu(), "D_SRC")) << "no line: shown greyed";
    EXPECT_TRUE(Hidden(EMU_AddressMenu(), "D_RPATH"));

    static int file;
    SYM_LineSeam().findLineAtAddress = [](const ParAddress &a, SymLine *out, int) {
        out->start = a;
        out->file = file;
        out->line = 42;
        return true;
    };
    file = -2;
    EMU_PrepareCodeContextMenu();
    EXPECT_TRUE(Hidden(EMU_AddressMenu(), "D_SRC")) << "an unresolved file offers Resolve Path";
    EXPECT_FALSE(Hidden(EMU_AddressMenu(), "D_RPATH"));
    file = 3;
    EMU_PrepareCodeContextMenu();
    EXPECT_FALSE(Hidden(EMU_AddressMenu(), "D_SRC"));
    EXPECT_FALSE(Locked(EMU_AddressMenu(), "D_SRC"));
    EXPECT_TRUE(Hidden(EMU_AddressMenu(), "D_RPATH"));
    static int resolved = -1;
    EMU_CodeMenuServices().resolveSourcePath = [](int f) { resolved = f; };
    EMU_MenuResolvePath();
    EXPECT_EQ(resolved, 3);
}

TEST_F(Listing, DoubleClickTogglesTheChosenKind) {
    EMU_SetMenuAddress(0x1008, 0, kProgram, 0);
    std::uint64_t words[2];
    ASSERT_EQ(EMU_DoubleClickBreakpoint(), 1);
    LIST_BreakpointFlagPairs(P(0x1008), words);
    EXPECT_NE(words[0] & 1u, 0u) << "a program breakpoint";
    EXPECT_EQ(EMU_DoubleClickBreakpointText(), "Break.Delete \n /P") << "the second double click removes it";
    ASSERT_EQ(QVX_RunCommand("Break.Set P:0x100C /Program /DISable").error, "");
    EMU_SetMenuAddress(0x100C, 0, kProgram, 0);
    EXPECT_EQ(EMU_DoubleClickBreakpointText(), "Break.ENable \n /P");
    // Kinds 7 and 8 stand for 5 and 6: a write and a read breakpoint.
    EMU_CodeMenuServices().doubleClickKind = 7;
    EXPECT_EQ(EMU_DoubleClickBreakpointText(), "Break.Set \n /W");
    EMU_CodeMenuServices().doubleClickKind = 0;
    EXPECT_EQ(EMU_DoubleClickBreakpointText(), "Break.Set \n /E");
    EMU_CodeMenuServices().doubleClickKind = 12;
    EXPECT_EQ(EMU_DoubleClickBreakpoint(), 0) << "an unknown kind does nothing";
}
