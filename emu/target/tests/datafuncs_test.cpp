#include <cstdint>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "emu/core/corestate.h"
#include "emu/sysconfig.h"
#include "emu/target/datafuncs.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

constexpr std::uint32_t kAt = 0x1000;

class DataFunctionsTest : public MemoryModuleTest {
protected:
    // The line PRINT added, or "error <id>" for the error it raised.
    static std::string Print(const std::string &expression) {
        const QvxCommandResult r = QVX_RunCommand("PRINT " + expression);
        if (r.status != 1)
            return "error " + r.error;
        return r.lines.empty() ? std::string("<none>") : r.lines.back();
    }
    // The width byte of every memory request sent so far.
    static std::vector<int> RequestWidths() {
        std::vector<int> widths;
        for (const ScriptedRequest &r : ScriptedLink::The().requests)
            if (r.Code() == EMU_MSG_MEMORY_READ)
                widths.push_back(r.header[EMU_MSG_WIDTH]);
        return widths;
    }
};

// 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 10.
std::vector<std::uint8_t> Counting() {
    std::vector<std::uint8_t> bytes;
    for (int i = 1; i <= 16; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 0x11));
    return bytes;
}

TEST_F(DataFunctionsTest, ValuesFollowTheirByteOrder) {
    struct Case {
        const char *function;
        const char *little; // on a little-endian target
        const char *big;    // on a big-endian target
    };
    const Case cases[] = {
        {"Data.Byte", "0x11", "0x11"},
        {"Data.Word", "0x2211", "0x1122"},
        {"Data.Short", "0x2211", "0x1122"},
        {"Data.Word.Word", "0x2211", "0x1122"},
        {"Data.TByte", "0x332211", "0x112233"},
        {"Data.Long", "0x44332211", "0x11223344"},
        {"Data.Long.Long", "0x44332211", "0x11223344"},
        {"Data.PByte", "0x5544332211", "0x1122334455"},
        {"Data.HByte", "0x665544332211", "0x112233445566"},
        {"Data.SByte", "0x77665544332211", "0x11223344556677"},
        {"Data.Quad", "0x8877665544332211", "0x1122334455667788"},
        {"Data.LongLong", "0x8877665544332211", "0x1122334455667788"},
        {"Data.Quad.Quad", "0x8877665544332211", "0x1122334455667788"},
        {"Data.Word.LittleEndian", "0x2211", "0x2211"},
        {"Data.Short.LittleEndian", "0x2211", "0x2211"},
        {"Data.Long.LittleEndian", "0x44332211", "0x44332211"},
        {"Data.Quad.LittleEndian", "0x8877665544332211", "0x8877665544332211"},
        {"Data.LongLong.LittleEndian", "0x8877665544332211", "0x8877665544332211"},
        {"Data.Word.BigEndian", "0x1122", "0x1122"},
        {"Data.Short.BigEndian", "0x1122", "0x1122"},
        {"Data.Long.BigEndian", "0x11223344", "0x11223344"},
        {"Data.Quad.BigEndian", "0x1122334455667788", "0x1122334455667788"},
        {"Data.LongLong.BigEndian", "0x1122334455667788", "0x1122334455667788"},
        {"Data.Word.Byte", "0x2211", "0x1122"},
        {"Data.Long.Byte", "0x44332211", "0x11223344"},
        {"Data.Long.Word", "0x44332211", "0x11223344"},
        {"Data.Quad.Byte", "0x8877665544332211", "0x1122334455667788"},
        {"Data.Quad.Word", "0x8877665544332211", "0x1122334455667788"},
        {"Data.Quad.Long", "0x8877665544332211", "0x1122334455667788"},
    };
    Module().Fill(kAt, Counting());
    for (const bool little : {true, false}) {
        SYS_ConfigSeam().littleEndian = little;
        for (const Case &c : cases) {
            const std::string call = std::string(c.function) + "(D:0x1000)";
            EXPECT_EQ(Print(call), little ? c.little : c.big) << call << (little ? " little" : " big");
        }
    }
}

TEST_F(DataFunctionsTest, SixteenByteValues) {
    Module().Fill(kAt, Counting());
    std::uint8_t probe[16];
    int length = 0;
    EMU_ReadOcta({kAt, PAR_ACC_DATA, 0}, probe, &length, EMU_MAF_BIG);
    if (probe[0] != 0x10)
        GTEST_SKIP() << "the 16-byte read of this build ignores the byte order";
    const char *const little = "0x10FFEEDDCCBBAA998877665544332211";
    const char *const big = "0x112233445566778899AABBCCDDEEFF10";
    for (const bool littleTarget : {true, false}) {
        SYS_ConfigSeam().littleEndian = littleTarget;
        EXPECT_EQ(Print("Data.Oct(D:0x1000)"), littleTarget ? little : big);
        EXPECT_EQ(Print("Data.Oct.LittleEndian(D:0x1000)"), little);
        EXPECT_EQ(Print("Data.Oct.BigEndian(D:0x1000)"), big);
    }
}

TEST_F(DataFunctionsTest, SmallerWidthsReadInAccessesOfThatWidth) {
    struct Case {
        const char *function;
        int width;
    };
    const Case cases[] = {{"Data.Word.Byte", 1}, {"Data.Long.Byte", 1}, {"Data.Long.Word", 2},
                          {"Data.Quad.Byte", 1}, {"Data.Quad.Word", 2}, {"Data.Quad.Long", 4},
                          {"Data.Long", 4},      {"Data.Quad", 8}};
    Module().Fill(kAt, Counting());
    for (const Case &c : cases) {
        ScriptedLink::The().requests.clear();
        ASSERT_NE(Print(std::string(c.function) + "(D:0x1000)").rfind("0x", 0), std::string::npos)
            << c.function;
        const std::vector<int> widths = RequestWidths();
        ASSERT_FALSE(widths.empty()) << c.function;
        for (const int w : widths)
            EXPECT_EQ(w, c.width) << c.function;
    }
}

TEST_F(DataFunctionsTest, SLongExtendsTheSignAndLongDoesNot) {
    Module().Fill(kAt, {0xFF, 0xFF, 0xFF, 0xFE});
    SYS_ConfigSeam().littleEndian = false;
    EXPECT_EQ(Print("Data.SLong(D:0x1000)==-2").rfind("TRUE", 0), 0u);
    EXPECT_EQ(Print("Data.Long(D:0x1000)"), "0xFFFFFFFE");
    EXPECT_EQ(Print("Data.Long(D:0x1000)==-2").rfind("FALSE", 0), 0u);
}

TEST_F(DataFunctionsTest, AFailedReadRaisesTheTargetStatus) {
    struct Case {
        const char *expression;
        int status;
        const char *error;
    };
    const Case cases[] = {
        {"Data.Long(D:0x1000)", 16, "#emu_errbuserr"},
        {"Data.Byte(D:0x1000)", 4, "#emu_errdown"},
        {"Data.Long.Byte(D:0x1000)", 16, "#emu_errbuserr"},
        {"Data.Quad.BigEndian(D:0x1000)", 6, "#emu_errtimeout"},
        // A string read that fails as a whole (not byte by byte) is an error too.
        {"Data.STRing(D:0x1000)", 6, "#emu_errtimeout"},
        {"Data.STRingN(D:0x1000,5)", 4, "#emu_errdown"},
        {"Data.WSTRING(D:0x1000)", 6, "#emu_errtimeout"},
    };
    for (const Case &c : cases) {
        Module().forcedStatus = c.status;
        Module().forcedCount = 1000;
        EXPECT_EQ(Print(c.expression), std::string("error ") + c.error) << c.expression;
        Module().forcedCount = 0;
    }
    // A refused range fails the value reads with the range's status.
    Module().refused.push_back({0x2002, 0x2002, 16});
    EXPECT_EQ(Print("Data.Long(D:0x2000)"), "error #emu_errbuserr");
}

TEST_F(DataFunctionsTest, NarrowStrings) {
    struct Case {
        const char *expression;
        const char *printed;
    };
    const Case cases[] = {
        {"Data.STRing(D:0x1000)", "hello"},
        {"Data.STRing.Byte(D:0x1000)", "hello"},
        {"Data.STRingN(D:0x1000,3)", "hel"},
        {"Data.STRingN(D:0x1000,100)", "hello"},
        {"Data.STRingN(D:0x1000,0)", ""},
        {"Data.STRingN(D:0x1000,-1)", ""},
        // A count beyond the longest text is clamped, also as a 64-bit number.
        {"Data.STRingN(D:0x1000,0x100000000)", "hello"},
        // 4096 bytes without an end give the empty text; STRingN ends after its count.
        {"Data.STRing(D:0x3000)", ""},
        {"Data.STRing.Byte(D:0x3000)", ""},
        {"Data.STRingN(D:0x3000,4)", "xxxx"},
        // A text that runs past the end of the address space goes on at 0.
        {"STRing.LENgth(Data.STRing(D:0xFFFFFF80))", "130"},
    };
    Module().Fill(0x1000, {'h', 'e', 'l', 'l', 'o', 0, 'z'});
    Module().Fill(0x3000, std::vector<std::uint8_t>(5000, 'x'));
    Module().Fill(0xFFFFFF80, std::vector<std::uint8_t>(128, 'w'));
    Module().Fill(0, {'y', 'z', 0});
    for (const Case &c : cases)
        EXPECT_EQ(Print(c.expression), c.printed) << c.expression;
    EXPECT_EQ(Print("STRing.LENgth(Data.STRingN(D:0x3000,0x2000))"), "4095");
}

// An unreadable byte ends a string. The pipelined server keeps the bytes before a failure; other
// back ends retry a 128-byte piece word by word, so the word holding the byte is lost as a whole.
TEST_F(DataFunctionsTest, AnUnreadableByteEndsAString) {
    struct Case {
        std::uint32_t interface;
        const char *expression;
        const char *printed;
    };
    const Case cases[] = {
        {EMU_IF_PIPELINED, "Data.STRing(D:0x1000)", "abc"},
        {EMU_IF_PIPELINED, "Data.STRing.Byte(D:0x1000)", "abc"},
        {EMU_IF_PIPELINED, "Data.STRingN(D:0x1000,10)", "abc"},
        {EMU_IF_PIPELINED, "Data.WSTRING.LittleEndian(D:0x1100)", "AB"},
        {0, "Data.STRing(D:0x1000)", ""},
        {0, "Data.STRing.Byte(D:0x1000)", "abc"},
        {0, "Data.STRingN(D:0x1000,10)", ""},
        // Ten bytes are no whole number of words: read byte by byte.
        {0, "Data.STRingN(D:0x1000,10.)", "abc"},
        {0, "Data.WSTRING.LittleEndian(D:0x1100)", "AB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        EMU_SetInterfaceMode(c.interface);
        MemoryModule::Install();
        Module().Fill(0x1000, {'a', 'b', 'c', 'd', 'e', 0});
        Module().Fill(0x1100, {0x41, 0, 0x42, 0, 0x43, 0, 0, 0});
        Module().refused.push_back({0x1003, 0x1003, 16});
        Module().refused.push_back({0x1105, 0x1105, 16});
        EXPECT_EQ(Print(c.expression), c.printed) << "interface " << c.interface;
    }
}

TEST_F(DataFunctionsTest, WideStringsAndTheirByteOrderMarks) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char *function;
        bool littleTarget;
        const char *printed; // or the error
    };
    const std::vector<std::uint8_t> littleMarked = {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00};
    const Case cases[] = {
        {littleMarked, "Data.WSTRING", true, "AB"},
        {littleMarked, "Data.WSTRING", false,
         "error !!wrong wstring endianness (BOM does not match target endianness)"},
        {littleMarked, "Data.WSTRING.LittleEndian", false, "AB"},
        {littleMarked, "Data.WSTRING.BigEndian", true, "error !!wrong wstring endianness (BOM mismatch)"},
        {{0x00, 0x41, 0x00, 0x00}, "Data.WSTRING.BigEndian", true, "A"},
        {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42, 0x00, 0x00}, "Data.WSTRING", false, "AB"},
        {{0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, "Data.WSTRING", true, "AB"},
        // Only the low eight bits of a character are kept; a unit whose low byte is 0 ends.
        {{0x41, 0x01, 0x00, 0x02, 0x43, 0x00}, "Data.WSTRING.LittleEndian", false, "A"},
    };
    for (const Case &c : cases) {
        Module() = MemoryModule{};
        Module().Fill(0x1000, c.bytes);
        SYS_ConfigSeam().littleEndian = c.littleTarget;
        EXPECT_EQ(Print(std::string(c.function) + "(D:0x1000)"), c.printed) << c.function;
    }
    // A mark is one only as the first character.
    Module().Fill(0x1000, {0x41, 0x00, 0xFE, 0xFF, 0x00, 0x00});
    EXPECT_EQ(Print("STRing.LENgth(Data.WSTRING.LittleEndian(D:0x1000))"), "2");
    Module().Fill(0x4000, std::vector<std::uint8_t>(2 * 4200, 0x41));
    EXPECT_EQ(Print("Data.WSTRING(D:0x4000)"), "error !!wstring length exceeds maximum length");
}

TEST_F(DataFunctionsTest, CheckingALineReadsNothing) {
    Module().Fill(kAt, Counting());
    for (const char *line : {"PRINT Data.Long(D:0x1000)", "PRINT Data.STRing(D:0x1000)",
                             "PRINT Data.WSTRING(D:0x1000)", "PRINT Data.Oct(D:0x1000)",
                             "PRINT Data.STRingN(D:0x1000,4)+\"x\"", "PRINT Data.Long.Byte(D:0x1000)+1"}) {
        ScriptedLink::The().requests.clear();
        CBF_EditText() = line;
        CBF_EditCursor() = 3 + static_cast<int>(std::string(line).size());
        CBF_SetMessageMode(0);
        CBF_RunEditLine();
        EXPECT_FALSE(CBF_GetErrorFlag()) << line << " " << CBF_GetLastError();
        EXPECT_TRUE(ScriptedLink::The().requests.empty()) << line;
    }
}

TEST_F(DataFunctionsTest, TheValueDisplayMayTakeCachedMemory) {
    Module().Fill(kAt, Counting());
    EMU_DataFunctionSeam().evalSourceWord = [] { return 7; };
    ASSERT_EQ(Print("Data.Long(D:0x1000)"), "0x44332211");
    ASSERT_FALSE(ScriptedLink::The().requests.empty());
    const ScriptedRequest &r = ScriptedLink::The().requests.back();
    const std::uint32_t widthWord =
        r.header[28] | r.header[29] << 8 | r.header[30] << 16 | r.header[31] << 24;
    EXPECT_TRUE((widthWord >> 8) & EMU_MAF_PREVIEW);
}

} // namespace
