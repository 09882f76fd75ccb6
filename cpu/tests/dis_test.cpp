// The disassembler: the text, control-flow flags, targets and data access of every instruction
// class, the decode cache and its statistics, the flag diagnostics, and SETUP.DIS.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cpu/disassembler.h"
#include "cpu/disengine.h"
#include "cpu/dissettings.h"
#include "cpu/iss.h"
#include "cpu/tests/issbench.h"
#include "testing/fixture.h"

using namespace isstest;

namespace {

class Dis : public QvxTest {};

void Bytes(std::uint32_t word, std::uint8_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// The first text with the mnemonic column checked and closed up to one blank.
std::string Text(std::uint32_t word, std::uint32_t address = 0x1000, DisDecodeRecord *record = nullptr,
                 std::string *second = nullptr) {
    std::uint8_t b[4];
    Bytes(word, b);
    char first[256], alt[256];
    DisDecodeRecord r;
    DIS_DisassembleLine(ParAddress{address, 0, 0}, b, 0, first, sizeof first, alt, sizeof alt, &r);
    if (record)
        *record = r;
    if (second)
        *second = alt;
    std::string t = first;
    EXPECT_EQ(r.textLength, static_cast<int>(t.size()));
    EXPECT_EQ(r.mnemonicWidth, 10);
    if (t.size() <= 10)
        return t.substr(0, t.find_last_not_of(' ') + 1);
    const std::string mnemonic = t.substr(0, 10);
    return mnemonic.substr(0, mnemonic.find(' ')) + " " + t.substr(10);
}

struct DisCase {
    std::uint32_t word;
    std::uint32_t address;
    const char *text;
    std::uint32_t flags;
    std::uint32_t target; // 0xFFFFFFFF: none
    int dataAccess, dataSize;
};

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

TEST_F(Dis, EveryInstructionClass) {
    const DisCase cases[] = {
        {0x0001883A, 0x1000, "nop", 0, kNone, 0, 0},
        {RType(0x31, 3, 4, 2), 0x1000, "add r2,r3,r4", 0, kNone, 0, 0},
        {RType(0x31, 3, 0, 2), 0x1000, "mov r2,r3", 0, kNone, 0, 0},
        {RType(0x31, 28, 0, 27), 0x1000, "mov r27,r28", 0x4000000, kNone, 0, 0},
        {RType(0x39, 3, 4, 2), 0x1000, "sub r2,r3,r4", 0, kNone, 0, 0},
        {RType(0x1F, 3, 4, 2), 0x1000, "mulxss r2,r3,r4", 0, kNone, 0, 0},
        {RType(0x28, 3, 4, 2), 0x1000, "cmpgeu r2,r3,r4", 0, kNone, 0, 0},
        {IType(0x04, 0, 2, 0xFFFF), 0x1000, "movi r2,-0x1", 0, kNone, 0, 0},
        {IType(0x04, 3, 2, 5), 0x1000, "addi r2,r3,0x5", 0, kNone, 0, 0},
        {IType(0x04, 27, 27, 0xFFF8), 0x1000, "addi r27,r27,-0x8", 0x4000000, kNone, 0, 0},
        {IType(0x14, 0, 2, 0xFFFF), 0x1000, "movui r2,0xFFFF", 0, kNone, 0, 0},
        {IType(0x34, 0, 2, 0x1234), 0x1000, "movhi r2,0x1234", 0, kNone, 0, 0},
        {IType(0x14, 3, 2, 5), 0x1000, "ori r2,r3,0x5", 0, kNone, 0, 0},
        {IType(0x34, 3, 2, 0x8000), 0x1000, "orhi r2,r3,-0x8000", 0, kNone, 0, 0},
        {IType(0x0C, 3, 2, 0xFFFF), 0x1000, "andi r2,r3,-0x1", 0, kNone, 0, 0},
        {IType(0x0C, 3, 2, 10), 0x1000, "andi r2,r3,0x0A", 0, kNone, 0, 0},
        {IType(0x0C, 3, 2, 5), 0x1000, "andi r2,r3,0x5", 0, kNone, 0, 0},
        {IType(0x28, 3, 2, 7), 0x1000, "cmpgeui r2,r3,0x7", 0, kNone, 0, 0},
        {IType(0x24, 3, 2, 0x100), 0x1000, "muli r2,r3,0x100", 0, kNone, 0, 0},
        {IType(0x38, 3, 2, 4), 0x1000, "rdprs r2,r3,0x4", 0, kNone, 0, 0},
        {IType(0x17, 27, 4, 8), 0x1000, "ldw r4,0x8(r27)", 0x4000000, kNone, 1, 4},
        {IType(0x37, 3, 4, 8), 0x1000, "ldwio r4,0x8(r3)", 0, kNone, 1, 4},
        {IType(0x05, 3, 2, 0xFFFC), 0x1000, "stb r2,-0x4(r3)", 0, kNone, 2, 1},
        {IType(0x0B, 3, 2, 2), 0x1000, "ldhu r2,0x2(r3)", 0, kNone, 1, 2},
        {IType(0x2F, 3, 2, 2), 0x1000, "ldhio r2,0x2(r3)", 0, kNone, 1, 2},
        {IType(0x27, 3, 2, 1), 0x1000, "ldbio r2,0x1(r3)", 0, kNone, 1, 1},
        {IType(0x35, 27, 31, 0), 0x1000, "stwio r31,0x0(r27)", 0, kNone, 2, 4},
        {IType(0x1E, 2, 3, 0xFFF8), 0x1000, "bne r2,r3,0xFFC", 0x1002, 0xFFC, 0, 0},
        {IType(0x26, 2, 3, 0), 0x1000, "beq r2,r3,0x1004", 0x1002, 0x1004, 0, 0},
        {IType(0x36, 2, 3, 0x10), 0x1000, "bltu r2,r3,0x1014", 0x1002, 0x1014, 0, 0},
        {IType(0x06, 0, 0, 4), 0x1000, "br 0x1008", 0x1001, 0x1008, 0, 0},
        {JType(0x00, 0x400), 0x20000000, "call 0x20000400", 0x1041, 0x20000400, 0, 0},
        {JType(0x00, 0x400), 0xF0001000, "call 0xF0000400", 0x1041, 0xF0000400, 0, 0},
        {JType(0x01, 0x2000), 0x1000, "jmpi 0x2000", 0x1001, 0x2000, 0, 0},
        {RType(0x1D, 5, 0, 31), 0x1000, "callr r5", 0x1044, kNone, 0, 0},
        {RType(0x0D, 5, 0, 0), 0x1000, "jmp r5", 0x04, kNone, 0, 0},
        {0xF800283A, 0x1000, "ret", 0x14, kNone, 0, 0},
        {0xF000483A, 0x1000, "bret", 0x14, kNone, 0, 0},
        {0xEF80083A, 0x1000, "eret", 0x1000014, kNone, 0, 0},
        {0x003B683A, 0x1000, "trap", 0x44, kNone, 0, 0},
        {0x003DA03A, 0x1000, "break", 0x100, kNone, 0, 0},
        {RType(0x34, 0, 0, 30, 5), 0x1000, "break 0x5", 0x100, kNone, 0, 0},
        {RType(0x04, 0, 0, 0), 0x1000, "flushp", 0, kNone, 0, 0},
        {RType(0x36, 0, 0, 0), 0x1000, "sync", 0, kNone, 0, 0},
        {RType(0x0C, 3, 0, 0), 0x1000, "flushi r3", 0, kNone, 0, 0},
        {RType(0x29, 3, 0, 0), 0x1000, "initi r3", 0, kNone, 0, 0},
        {IType(0x3B, 3, 0, 0x10), 0x1000, "flushd 0x10(r3)", 0, kNone, 0, 0},
        {IType(0x13, 3, 0, 0xFFF0), 0x1000, "initda -0x10(r3)", 0, kNone, 0, 0},
        {IType(0x1B, 3, 0, 0), 0x1000, "flushda 0x0(r3)", 0, kNone, 0, 0},
        {IType(0x33, 3, 0, 4), 0x1000, "initd 0x4(r3)", 0, kNone, 0, 0},
        {RType(0x12, 3, 0, 2, 5), 0x1000, "slli r2,r3,0x5", 0, kNone, 0, 0},
        {RType(0x3A, 3, 0, 2, 31), 0x1000, "srai r2,r3,0x1F", 0, kNone, 0, 0},
        {RType(0x02, 3, 0, 2, 1), 0x1000, "roli r2,r3,0x1", 0, kNone, 0, 0},
        {RType(0x1C, 0, 0, 2), 0x1000, "nextpc r2", 0x1000, kNone, 0, 0},
        {RType(0x26, 0, 0, 2, 5), 0x1000, "rdctl r2,ctl5", 0, kNone, 0, 0},
        {RType(0x2E, 2, 0, 0, 0), 0x1000, "wrctl ctl0,r2", 0, kNone, 0, 0},
        {RType(0x14, 3, 0, 2), 0x1000, "wrprs r2,r3", 0, kNone, 0, 0},
        {RType(0x14, 3, 1, 2), 0x1000, "undef 0x1844A03A", 0x80, kNone, 0, 0},
        {CustomWord(253, 3, 4, 2, true) | 3u << 15, 0x1000, "custom -0x3,r2,r3,r4", 0, kNone, 0, 0},
        {CustomWord(5, 3, 4, 2, false), 0x1000, "custom 0x5", 0, kNone, 0, 0},
        {IType(0x02, 1, 2, 3), 0x1000, "undef 0x88000C2", 0x80, kNone, 0, 0},
        {RType(0x00, 1, 2, 3), 0x1000, "undef 0x886003A", 0x80, kNone, 0, 0},
    };
    for (const DisCase &c : cases) {
        SCOPED_TRACE(c.text);
        DisDecodeRecord r;
        EXPECT_EQ(Text(c.word, c.address, &r), c.text);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.targetAccess, 0u);
        EXPECT_EQ(r.dataAccess, c.dataAccess);
        EXPECT_EQ(r.dataSize, c.dataSize);
        EXPECT_EQ(r.length, 4u);
        // Decoding alone gives the same record.
        std::uint8_t b[4];
        Bytes(c.word, b);
        DisDecodeRecord d;
        DIS_DecodeInstruction(ParAddress{c.address, 0, 0}, b, 0, &d);
        EXPECT_EQ(d.flags, c.flags);
        EXPECT_EQ(d.target, c.target);
    }
}

TEST_F(Dis, FloatingPointNamesFollowTheOption) {
    const std::uint32_t fadds = CustomWord(253, 3, 4, 2, true) | 3u << 15;
    ISS_CpuConfig().floatingPoint = true;
    EXPECT_EQ(Text(fadds), "fadds r2,r3,r4");
    EXPECT_EQ(Text(CustomWord(224, 3, 0, 2, true) | 1u << 16), "fabss r2,r3");
    // N without a name, or without writerc, stays a custom instruction.
    EXPECT_EQ(Text(CustomWord(240, 3, 4, 2, true) | 3u << 15), "custom -0x10,r2,r3,r4");
    EXPECT_EQ(Text(CustomWord(253, 3, 4, 2, false) | 3u << 15), "custom -0x3,r3,r4");
    ISS_CpuConfig().floatingPoint = false;
    EXPECT_EQ(Text(fadds), "custom -0x3,r2,r3,r4");
}

TEST_F(Dis, SecondTextHoldsTheOperandsThroughTheAlternateFormatter) {
    std::string second;
    DisDecodeRecord r;
    EXPECT_EQ(Text(IType(0x17, 27, 4, 0xFFF8), 0x1000, &r, &second), "ldw r4,-0x8(r27)");
    EXPECT_EQ(second, "r4,-8(r27)");
    EXPECT_EQ(r.altTextLength, static_cast<int>(second.size()));
    EXPECT_EQ(r.altTextLength2, r.altTextLength);
    // Registers alone have no second form.
    EXPECT_EQ(Text(RType(0x31, 3, 4, 2), 0x1000, &r, &second), "add r2,r3,r4");
    EXPECT_EQ(second, "");
    EXPECT_EQ(r.altTextLength2, 0);
}

TEST_F(Dis, MnemonicColumnAndBigEndianWords) {
    std::uint8_t b[4];
    Bytes(RType(0x31, 3, 0, 2), b);
    char first[64], second[64];
    DIS_DisassembleLine(ParAddress{0, 0, 0}, b, 0, first, sizeof first, second, sizeof second, nullptr);
    EXPECT_STREQ(first, "mov       r2,r3");
    // A text buffer too small for the line gets as much as fits.
    DIS_DisassembleLine(ParAddress{0, 0, 0}, b, 0, first, 6, second, sizeof second, nullptr);
    EXPECT_STREQ(first, "mov  ");
    ISS_CpuConfig().bigEndian = true;
    const std::uint8_t big[4] = {0x00, 0x01, 0x88, 0x3A};
    DIS_DisassembleLine(ParAddress{0, 0, 0}, big, 0, first, sizeof first, second, sizeof second, nullptr);
    EXPECT_STREQ(first, "nop       ");
}

// ---- decode cache ----

const DisDecodeRecord *Cached(std::uint32_t address, std::uint32_t word) {
    std::uint8_t b[4];
    Bytes(word, b);
    return DIS_GetCachedLine(ParAddress{address, 0x21000000u, 0}, b, 0);
}

TEST_F(Dis, CacheHitsAvoidDecodingAndTheBytesArePartOfTheKey) {
    const std::uint32_t bne = IType(0x1E, 2, 3, 0xFFF8);
    const std::uint64_t start = DIS_DecodeCount();
    const DisDecodeRecord *r = Cached(0x1000, bne);
    EXPECT_EQ(r->target, 0xFFCu);
    EXPECT_EQ(r->targetAccess, 0x21000000u);
    EXPECT_EQ(DIS_DecodeCount() - start, 1u);
    EXPECT_EQ(Cached(0x1000, bne), r);
    EXPECT_EQ(DIS_DecodeCount() - start, 1u);
    // Another word at the address is decoded anew.
    EXPECT_EQ(Cached(0x1000, 0x0001883A)->flags, 0u);
    EXPECT_EQ(DIS_DecodeCount() - start, 2u);
    // An undefined word is decoded every time.
    Cached(0x2000, IType(0x02, 1, 2, 3));
    EXPECT_EQ(Cached(0x2000, IType(0x02, 1, 2, 3))->flags, 0x80u);
    EXPECT_EQ(DIS_DecodeCount() - start, 4u);
}

TEST_F(Dis, CacheSlotsChainsAndInvalidation) {
    // 0x1000 and 0x1100 fall into slots 0x010 and 0x111; 0x100000 and 0x001000 share slot 0.
    Cached(0x1000, 0x0001883A);
    Cached(0x1100, 0x0001883A);
    EXPECT_EQ(DIS_CacheStatistics().usedSlots, 2);
    Cached(0x100000, 0x0001883A);
    Cached(0x000000, 0x0001883A);
    DisCacheStatistics s = DIS_CacheStatistics();
    EXPECT_EQ(s.usedSlots, 3);
    EXPECT_EQ(s.longestChain, 2);
    EXPECT_EQ(s.singleEntrySlots, 2);
    // Five addresses of one slot: the fifth replaces the oldest, which is decoded again.
    DIS_InvalidateCache();
    EXPECT_EQ(DIS_CacheStatistics().usedSlots, 0);
    const std::uint32_t slot0[] = {0x000000, 0x100000, 0x200000, 0x300000, 0x400000};
    for (std::uint32_t a : slot0)
        Cached(a, 0x0001883A);
    s = DIS_CacheStatistics();
    EXPECT_EQ(s.entries, 4);
    EXPECT_EQ(s.longestChain, 4);
    std::uint64_t before = DIS_DecodeCount();
    Cached(0x400000, 0x0001883A);
    Cached(0x100000, 0x0001883A);
    EXPECT_EQ(DIS_DecodeCount(), before);
    Cached(0x000000, 0x0001883A);
    EXPECT_EQ(DIS_DecodeCount(), before + 1);
    // After invalidation every lookup is a miss.
    DIS_InvalidateCache();
    before = DIS_DecodeCount();
    Cached(0x400000, 0x0001883A);
    EXPECT_EQ(DIS_DecodeCount(), before + 1);
}

TEST_F(Dis, CacheSurvivesMoreEntriesThanThePool) {
    // Far more distinct addresses than pool entries: every slot keeps at most four.
    for (std::uint32_t a = 0; a < 0x40000; a += 4)
        Cached(a, 0x0001883A);
    const DisCacheStatistics s = DIS_CacheStatistics();
    EXPECT_EQ(s.usedSlots, 4096);
    EXPECT_EQ(s.longestChain, 4);
    EXPECT_LE(s.entries, 16383);
    EXPECT_EQ(Cached(0x3FFFC, 0x0001883A)->length, 4u);
}

TEST_F(Dis, DecodeDiagnostics) {
    DisDecodeRecord r;
    char text[128];
    Text(JType(0x00, 0x400), 0x20000000, &r);
    EXPECT_STREQ(DIS_FormatDecodeDiagnostics(text, sizeof text, r), "jmp direct & link (0x1041), 0x20000400");
    Text(IType(0x1E, 2, 3, 0xFFF8), 0x1000, &r);
    EXPECT_STREQ(DIS_FormatDecodeDiagnostics(text, sizeof text, r), "cond jmp direct (0x1002), 0xFFC");
    Text(0xEF80083A, 0x1000, &r);
    EXPECT_STREQ(DIS_FormatDecodeDiagnostics(text, sizeof text, r), "return intRet jmp indirect ");
    // A buffer too short ends the list with "...".
    EXPECT_STREQ(DIS_FormatDecodeDiagnostics(text, 16, r), "return ...");
    EXPECT_STREQ(DIS_FormatDecodeDiagnostics(text, 0, r), text);
}

// ---- the script functions' disassembly ----

TEST_F(Dis, ScriptSeamDisassemblesThroughTheEngine) {
    ASSERT_NE(DIS_DisassemblerSeam().disassemble, nullptr);
    const std::string r = QVX_RunCommand("PRINT DISASSEMBLE.VALUE(P:0x1000,0x0001883A,0)").lines.back();
    EXPECT_EQ(r, "nop");
    EXPECT_EQ(QVX_RunCommand("PRINT DISASSEMBLE.VALUE(P:0x1000,0x10FFFE1E,0)").lines.back(),
              "bne       r2,r3,0xFFC");
}

// ---- SETUP.DIS ----

struct SetupCase {
    const char *line;
    const char *error;
    int code, label, mnemo, comment, head, bottom;
    std::uint32_t base, sign;
    std::uint8_t symbolic;
};

TEST_F(Dis, SetupDisValuesKeywordsAndBounds) {
    const SetupCase cases[] = {
        {"SETUP.DIS", "", 4, 10, 25, 60, 20, 40, 1, 1, 0},
        {"SETUP.DIS ,,40.", "", 4, 10, 40, 60, 20, 40, 1, 1, 0},
        {"SETUP.DIS 8. 12. 30. 80. 10. 30.", "", 8, 12, 30, 80, 10, 30, 1, 1, 0},
        {"SETUP.DIS 2.,,,,0. Decimal Unsigned", "", 2, 10, 25, 60, 0, 40, 0, 0, 0},
        {"SETUP.DIS Y", "", 4, 10, 25, 60, 20, 40, 1, 1, 1},
        {"SETUP.DIS SYMBOL", "", 4, 10, 25, 60, 20, 40, 1, 1, 1},
        {"SETUP.DIS 17.", "##cbf_valtoolarge", 4, 10, 25, 60, 20, 40, 1, 1, 0},
        {"SETUP.DIS 4.,10.,4.", "##cbf_valtoosmall", 4, 10, 25, 60, 20, 40, 1, 1, 0},
        {"SETUP.DIS ,,,,51.", "##cbf_valtoolarge", 4, 10, 25, 60, 20, 40, 1, 1, 0},
        {"SETUP.DIS Hex Decimal", "##cbf_lockkeyw", 4, 10, 25, 60, 20, 40, 1, 1, 0},
        {"SETUP.DIS 8. Numeric sYmbolic", "##cbf_lockkeyw", 4, 10, 25, 60, 20, 40, 1, 1, 0},
    };
    for (const SetupCase &c : cases) {
        SCOPED_TRACE(c.line);
        QVX_TestResetAll();
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error);
        const DisGlobalSettings &s = DIS_GlobalSettings();
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.label, c.label);
        EXPECT_EQ(s.mnemo, c.mnemo);
        EXPECT_EQ(s.comment, c.comment);
        EXPECT_EQ(s.head, c.head);
        EXPECT_EQ(s.bottom, c.bottom);
        EXPECT_EQ(s.format.numberBase, c.base);
        EXPECT_EQ(s.format.sign, c.sign);
        EXPECT_EQ(s.format.symbolic, c.symbolic);
    }
}

TEST_F(Dis, SetupDisChoosesTheOperandFormatters) {
    std::string second;
    ASSERT_EQ(QVX_RunCommand("SETUP.DIS Decimal").error, "");
    // The plain memory operand takes the primary formatter, the second text the alternate one.
    EXPECT_EQ(Text(IType(0x17, 27, 4, 0xFFF8), 0x1000, nullptr, &second), "ldw r4,-8(r27)");
    EXPECT_EQ(second, "r4,-0x8(r27)");
    ASSERT_EQ(QVX_RunCommand("SETUP.DIS Hex Unsigned").error, "");
    EXPECT_EQ(Text(IType(0x17, 27, 4, 0xFFF8), 0x1000, nullptr, &second), "ldw r4,0xFFFFFFF8(r27)");
    EXPECT_EQ(second, "r4,4294967288(r27)");
    // A record saved before keeps its formatters when it is restored.
    QVX_TestResetAll();
    DisSettings saved;
    DIS_SaveSettings(&saved);
    ASSERT_EQ(QVX_RunCommand("SETUP.DIS Decimal").error, "");
    DIS_RestoreSettings(saved);
    EXPECT_EQ(Text(IType(0x17, 27, 4, 0xFFF8)), "ldw r4,-0x8(r27)");
}

TEST_F(Dis, SetupDisCurrentSettingsAndStore) {
    char text[500];
    ASSERT_EQ(SETUP_DisFormatCurrent(text, sizeof text), 0);
    EXPECT_STREQ(text, "current settings:  <code>:4. <label>:10. <mnemo>:25. <comment>:60. <head>:20.% "
                       "<bottom>:40.%  Hex Signed Numeric Comment AnySymbols");
    EXPECT_EQ(SETUP_DisFormatCurrent(text, 10), -2);
    EXPECT_EQ(SETUP_DisFormatCurrent(nullptr, 10), -1);
    EXPECT_EQ(SETUP_DisFormatCurrent(text, 0), -1);

    const std::string file = (TempDir() / "dis.cmm").string();
    ASSERT_EQ(QVX_RunCommand("SETUP.DIS 6. ,,,,30. Decimal BookMark HllSymbols").error, "");
    ASSERT_EQ(QVX_RunCommand("STOre \"" + file + "\" DIS").error, "");
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_NE(
        all.str().find("// Disassembler settings\nSETUP.DIS 6. 10. 25. 60. 30. 40. Decimal Signed Numeric "
                       "BookMark HllSymbols"),
        std::string::npos)
        << all.str();
    // Four commas after the first value: it ends the first place and leaves three empty. The stored
    // line sets the same again.
    QVX_TestResetAll();
    ASSERT_EQ(
        QVX_RunCommand("SETUP.DIS 6. 10. 25. 60. 30. 40. Decimal Signed Numeric BookMark HllSymbols ").error,
        "");
    EXPECT_EQ(DIS_GlobalSettings().head, 30);
    EXPECT_EQ(DIS_GlobalSettings().format.commentMode, 2u);
    EXPECT_EQ(DIS_GlobalSettings().format.resyncMode, 1u);
}

} // namespace
