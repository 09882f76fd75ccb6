// The address functions: taking addresses apart, building and converting them, translation,
// tracking, disassembly and breakpoint tests, with the seams empty and with values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/functions/addrfuncs.h"
#include "script/functions/dbgfuncs.h"
#include "script/functions/tests/eval_fixture.h"
#include "script/functions/tests/seams_reset.h"

namespace {

using qvx_fct_test::EvalFixture;

class AddrFuncs : public EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        qvx_fct_test::ResetDebuggerSeams();
        FCT_AddressFunctionsResetState();
        FCT_InstallDebuggerFunctionTables();
    }
    void TearDown() override {
        qvx_fct_test::ResetDebuggerSeams();
        FCT_AddressFunctionsResetState();
        EvalFixture::TearDown();
    }
};

struct Case {
    const char *expression;
    const char *expected;
};

void Check(const std::vector<Case> &cases) {
    for (const Case &c : cases)
        EXPECT_EQ(EvalFixture::Value(c.expression), c.expected) << c.expression;
}

// Writes an address as "access:offset" in hexadecimal through the functions themselves.
std::string Addr(const std::string &expression) {
    const std::string access = EvalFixture::Value("ADDRESS.ACCESS.INTERNAL(" + expression + ")");
    const std::string offset = EvalFixture::Value("ADDRESS.OFFSET(" + expression + ")");
    auto hex = [](const std::string &v) {
        if (v.rfind("H:", 0) != 0)
            return v;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%llx", std::stoull(v.substr(2)));
        return std::string(buffer);
    };
    return hex(access) + ":" + hex(offset);
}

TEST_F(AddrFuncs, TakingAddressesApart) {
    Check({
        {"ADDRESS.OFFSET(P:0x12345678)", "H:305419896"},
        {"ADDRESS.SEGMENT(P:0x1000)", "H:0"},
        {"ADDRESS.ACCESS(P:0x1000)", "H:0"},
        {"ADDRESS.SPACE(P:0x1000)", "H:0"},
        {"ADDRESS.ACCESS(CONVert.INTTOADDRESS(0x3,0))", "H:0"},
        {"ADDRESS.SEGMENT(CONVert.INTTOADDRESS(0x12345,0))", "H:9029"},
        {"ADDRESS.MACHINEID(P:0x1000)", "I:0"},
        {"ADDRESS.isPROGRAM(P:0x1000)", "B:TRUE"},
        {"ADDRESS.isDATA(P:0x1000)", "B:FALSE"},
        {"ADDRESS.isDATA(D:0x1000)", "B:TRUE"},
        {"ADDRESS.isPHYSICAL(A:0x1000)", "B:TRUE"},
        {"ADDRESS.isPHYSICAL(P:0x1000)", "B:FALSE"},
        {"ADDRESS.isSECURE(P:0x1000)", "B:FALSE"},
        {"ACCESS.isGUESTEX(D:0x1000)", "B:FALSE"},
        {"ADDRESS.MAU(P:0x1000)", "I:1"},
        {"ADDRESS.WIDTH(P:0x1000)", "H:1"},
        {"Data.MAU(D:0)", "I:1"},
        {"ADDRESS.STRACCESS(P:0x1000)", "S:"},
        // Program against unspecified (both bits): only the lenient comparison holds.
        {"ADDRESS.ACCESS.CMP(P:0x1000,C:0x1000)", "B:TRUE"},
        {"ADDRESS.ACCESS.CMPSTRICT(P:0x1000,C:0x1000)", "B:FALSE"},
        {"ADDRESS.ACCESS.CMP(P:0x1000,D:0x1000)", "B:FALSE"},
        {"ADDRESS.ACCESS.CMPSTRICT(D:0x1000,D:0x2000)", "B:TRUE"},
        {"ADDRESS.ACCESS.CMPSTRICT(C:0x1000,C:0x2000)", "B:TRUE"},
        {"ADDRESS.ACCESS.CMP(C:0x1000,A:0x1000)", "B:FALSE"},
        {"ADDRESS.RANGE.SIZE(P:0x1000--0x1FFF)", "H:4096"},
        {"ADDRESS.RANGE.SIZE(P:0x1000++0xFFF)", "H:4096"},
        {"ADDRESS.OFFSET(ADDRESS.RANGE.BEGIN(P:0x1000--0x1FFF))", "H:4096"},
        {"ADDRESS.OFFSET(ADDRESS.RANGE.END(P:0x1000--0x1FFF))", "H:8191"},
    });
    EXPECT_EQ(Addr("ADDRESS.RANGE.END(P:0x1000--0x1FFF)"), "11100000:1fff");
}

TEST_F(AddrFuncs, BuildingAndConverting) {
    // Only the low 32 bits of the offset are kept; the space lands in the low word.
    EXPECT_EQ(Addr("CONVert.INTTOADDRESS(2,0x123456789)"), "3f100002:23456789");
    EXPECT_EQ(Addr("CONV.INT2ABSOLUTEADDRESS(0x10002,0x10)"), "7f100002:10");
    EXPECT_EQ(Addr("CONVert.ADDRESSTODUALPORT(P:0x40)"), "91100000:40");
    EXPECT_EQ(Addr("CONVert.ADDRESSTOSECURE(P:0x40)"), "0:0");
    // Without a core the access class stays as it is.
    EXPECT_EQ(Addr("ADDRESS.EXPANDACCESS(P:0x40)"), "11100000:40");
    EMU_DebugHardwareSeam().defaultDataClass = [](const ParAddress &a) {
        ParAddress r = a;
        r.access |= 0x5;
        return r;
    };
    EXPECT_EQ(Addr("ADDRESS.EXPANDACCESS(P:0x40)"), "11100005:40");
    EXPECT_EQ(Addr("ADDRESS.EXPANDACCESSP(P:0x40)"), "11100000:40");
}

TEST_F(AddrFuncs, AddressStrings) {
    Check({
        {"CONVert.ADDRESSSTRING(\"P:1000..2000\")", "S:P:0x1000..0x2000"},
        {"CONVert.ADDRESSSTRING(\"P:1000++1000\")", "S:P:0x1000++0x1000"},
        {"CONVert.ADDRESSSTRING(\"SD:1::ABCD\")", "S:SD:0x1::0xabcd"},
        {"CONVert.ADDRESSSTRING(\"P:1:2:3:4\")", "S:P:0x1:0x2:0x3:0x4"},
        {"CONVert.ADDRESSSTRING(\"P:1000\")", "S:P:0x1000"},
        {"CONVert.ADDRESSSTRING(\"1000\")", "S:"},
        {"CONVert.ADDRESSSTRING(\"P:\")", "S:"},
        {"CONVert.ADDRESSSTRING(\"P:2000..1000\")", "error !!illegal address"},
        {"CONVert.ADDRESSSTRING(\"P::1000\")", "error !!illegal address"},
        {"CONVert.ADDRESSSTRING(\"P:1000+2000\")", "error !!illegal address"},
        {"CONVert.ADDRESSSTRING(\"P:1000..\")", "error !!illegal address"},
    });
}

TEST_F(AddrFuncs, TranslationWithoutMmu) {
    Check({
        {"MMU.FORMAT()", "S:"},
        {"TRANSlation.LIST.NUMBER()", "I:0"},
        {"MMU.LIST.TYPE(0)", "S:"},
        {"TRANSlation.ENABLE()", "B:FALSE"},
        {"TRANSlation.TABLEWALK()", "B:FALSE"},
        {"MMU.PHYSICAL.VALID(P:0x1000)", "B:FALSE"},
        {"ADDRESS.RANGE.SIZE(MMU.DEFAULTTRANS.LOGRANGE())", "H:1"},
    });
    EXPECT_EQ(Addr("MMU.DEFAULTPT()"), "0:0");
    EXPECT_EQ(Addr("MMU.PHYSICAL(P:0x1000)"), "0:0");
    // With translation off a physical address only loses its physical bit.
    EXPECT_EQ(Addr("MMU.LOGICAL(A:0x1000)"), "3f100000:1000");
    EXPECT_EQ(Addr("MMU.LOGICAL(P:0x1000)"), "11100000:1000");
}

TEST_F(AddrFuncs, StaticTranslationList) {
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    mem.translationEnabled = true;
    mem.tableWalkMode = 2;
    // One translating entry and one COMMON range, as the translation layer lists them.
    mem.listCount = [] { return 2; };
    mem.listEntry = [](int index, ParAddress *start, ParAddress *end, ParAddress *physical) {
        if (index < 0)
            index += 2;
        if (index == 0) {
            *start = {0x1000, 0x3F100000u, 0};
            *end = {0x1FFF, 0x3F100000u, 0};
            *physical = {0x80001000, 0x7F100000u, 0};
            return 0;
        }
        if (index == 1) {
            *start = {0x4000, 0x3F100000u, 0};
            *end = {0x4FFF, 0x3F100000u, 0};
            *physical = {0xFFFFFFFFu, 0, 0};
            return 0x80;
        }
        return -1;
    };
    mem.physicalToLogical = [](const ParAddress &physical, ParAddress *logical) {
        *logical = physical;
        if (physical.address < 0x80001000 || physical.address > 0x80001FFF)
            return -1;
        *logical = {physical.address - 0x80000000, 0x3F100000u, 0};
        return 0;
    };
    Check({
        {"TRANSlation.LIST.NUMBER()", "I:2"},
        {"MMU.LIST.TYPE(0)", "S:TRANSLATION"},
        {"TRANSlation.LIST.TYPE(-1)", "S:COMMON"},
        {"TRANSlation.LIST.TYPE(2)", "S:"},
        {"TRANSlation.TABLEWALK()", "B:TRUE"},
        {"ADDRESS.RANGE.SIZE(TRANSlation.LIST.LOGRANGE(0))", "H:4096"},
        {"MMU.LOGICAL.VALID(A:0x80001010)", "B:TRUE"},
        {"MMU.LOGICAL.VALID(A:0x90000000)", "B:FALSE"},
    });
    EXPECT_EQ(Addr("TRANSlation.LIST.PHYSADDR(0)"), "7f100000:80001000");
    EXPECT_EQ(Addr("MMU.LOGICAL(A:0x80001010)"), "3f100000:1010");
    EXPECT_EQ(Addr("MMU.LOGICAL(A:0x90000000)"), "0:0");
    EXPECT_EQ(Addr("MMU.LOGICAL(P:0x80001010)"), "11100000:80001010");
}

TEST_F(AddrFuncs, PhysicalTranslationUsesOnePageMemo) {
    static int calls;
    calls = 0;
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    mem.translatePage = [](const ParAddress &a, int, uint64_t *start, uint64_t *end, ParAddress *physical) {
        ++calls;
        if (a.address >= 0x10000)
            return false;
        *start = a.address & ~0xFFFull;
        *end = *start + 0xFFF;
        *physical = ParAddress{0x80000000 + *start, 0x7F100000u, 0};
        return true;
    };
    EXPECT_EQ(Addr("MMU.PHYSICAL(D:0x1234)"), "7f100000:80001234");
    const int afterFirst = calls;
    EXPECT_EQ(Addr("TRANSlation.PHYSICAL(D:0x1FF0)"), "7f100000:80001ff0");
    EXPECT_EQ(calls, afterFirst); // the same page
    EXPECT_EQ(Value("MMU.PHYSICAL.VALID(D:0x20000)"), "B:FALSE");
    EXPECT_EQ(Addr("MMU.PHYSICAL(D:0x20000)"), "0:0");
    // A new generation of the translation tables forgets the memo.
    EXPECT_EQ(Value("MMU.PHYSICAL.VALID(D:0x1000)"), "B:TRUE");
    const int before = calls;
    mem.generation++;
    EXPECT_EQ(Value("MMU.PHYSICAL.VALID(D:0x1000)"), "B:TRUE");
    EXPECT_EQ(calls, before + 1);
}

TEST_F(AddrFuncs, Tracking) {
    TrackSeam &t = LIST_TrackSeam();
    EXPECT_EQ(Addr("TRACK.ADDRESS()"), "0:0");
    EXPECT_EQ(Value("TRACK.RECORD()"), "I:0");
    t.programAddress = {0x100, 0x11100000u, 0};
    t.dataAddress = {0x200, 0x21100000u, 0};
    t.selectionAddress = {0x300, 0x21100000u, 0};
    t.record = 0xFFFFFFFFll; // one value, sign-extended from 32 bits
    EXPECT_EQ(Addr("TRACK.ADDRESS.PROG()"), "11100000:100");
    EXPECT_EQ(Addr("ADDRESS.TRACK.DATA()"), "21100000:200");
    EXPECT_EQ(Addr("SELECTION.ADDRESS()"), "21100000:300");
    for (const char *e : {"TRACK.RECORD()", "P.TRACK.RECORD()", "Onchip.TRACK.RECORD()"})
        EXPECT_EQ(Value(e), "I:-1") << e;
    // An APU changes every address these functions return.
    EMU_DebugHardwareSeam().apuTranslate = [](const ParAddress &a) {
        ParAddress r = a;
        r.address += 0x10;
        return r;
    };
    EXPECT_EQ(Addr("TRACK.ADDRESS.PROG()"), "11100000:110");
}

TEST_F(AddrFuncs, Breakpoints) {
    EXPECT_EQ(Value("Break.Program.EXIST(P:0x100)"), "B:FALSE");
    EMU_DebugHardwareSeam().queryBreakpointFlags = [](const ParAddress &a, uint32_t *flags) {
        if (a.address == 0x200)
            return false;
        *flags = a.address == 0x100 ? 0x10u : 0x01u; // write only at 0x100
        return true;
    };
    Check({
        {"Break.ReadWrite.EXIST(D:0x100)", "B:TRUE"},
        {"Break.Program.EXIST(D:0x100)", "B:FALSE"},
        {"Break.Program.EXIST(P:0x104)", "B:TRUE"},
        {"Break.Alpha.EXIST(P:0x104)", "B:FALSE"},
        {"Break.Program.EXIST(P:0x200)", "B:FALSE"},
    });
}

int ReadAll(const ParAddress &, int n, uint8_t *bytes, uint8_t *status) {
    for (int i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
        status[i] = 1;
    }
    return 1;
}

bool FakeDisassembler(const ParAddress &a, const uint8_t *bytes, int, DisLine *out) {
    char text[64];
    std::snprintf(text, sizeof text, "  addi r%d,r0,%#llx  ", bytes[0],
                  static_cast<unsigned long long>(a.address));
    out->line = text;
    out->operands = " r0 ";
    out->length = 4;
    return true;
}

TEST_F(AddrFuncs, Disassembly) {
    // No target: the typing pass does not touch it, the execute pass reports the error.
    EXPECT_EQ(Typed("DISASSEMBLE.ADDRESS(P:0x100)"), "S:");
    EXPECT_EQ(Value("DISASSEMBLE.ADDRESS(P:0x100)"), "error !!target memory not accessible");
    MMU_TargetMemorySeam().readMemoryAligned = ReadAll;
    DIS_DisassemblerSeam().disassemble = FakeDisassembler;
    EXPECT_EQ(Value("DISASSEMBLE.ADDRESS(P:0x100)"), "S:addi r0,r0,0x100");
    EXPECT_EQ(DIS_DisassemblerSeam().lastInstructionLength, 4);
    EXPECT_EQ(Value("ADDRESS.INSTR.LEN(P:0x100)"), "H:4");
    EXPECT_EQ(Value("DISASSEMBLE.VALUE(P:0x40,0x1234507,0)"), "S:addi r7,r0,0x40");
    EXPECT_EQ(Value("DISASSEMBLE.VALUE(P:0x40,0x1234507,1)"), "S:r0");
    // A byte of the instruction that was not read names the error at its own address.
    static ParAddress failedAt;
    MMU_TargetMemorySeam().readMemoryAligned = [](const ParAddress &a, int n, uint8_t *bytes,
                                                  uint8_t *status) {
        ReadAll(a, n, bytes, status);
        status[2] = 7;
        return 1;
    };
    EMU_RunControlSeam().errorAtAddress = [](int status, const ParAddress &at) {
        failedAt = at;
        return status == 7 ? "!!bus error" : "!!other";
    };
    EXPECT_EQ(Value("DISASSEMBLE.ADDRESS(P:0x100)"), "error !!bus error");
    EXPECT_EQ(failedAt.address, 0x102u);
}

TEST_F(AddrFuncs, WrongKinds) {
    EXPECT_EQ(Value("ADDRESS.OFFSET(0x1000)"), "error @(=)##PAR_273 ADDRESS");
    EXPECT_NE(Value("CONVert.INTTOADDRESS(1)").find("error"), std::string::npos);
    EXPECT_NE(Value("ADDRESS.RANGE.SIZE(P:0x1000)").find("error"), std::string::npos);
}

} // namespace
