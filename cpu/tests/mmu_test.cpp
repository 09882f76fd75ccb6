// The simulated MMU: translation, the exceptions a TLB-miss handler relies on, TLB maintenance
// through the control registers and the TLB geometry.

#include <gtest/gtest.h>

#include "cpu/tests/issbench.h"
#include "testing/fixture.h"

using namespace isstest;

namespace {

constexpr std::uint32_t kExcAddr = 0xC8000120;
constexpr std::uint32_t kFastTlbMiss = 0xC0000100;
constexpr std::uint32_t kPcAfter = 0xC8000204; // the run loop has moved the PC past the instruction

constexpr std::uint32_t kG = 1, kX = 2, kW = 4, kR = 8;
constexpr std::uint32_t kWe = 1u << 18, kRd = 1u << 19;
constexpr std::uint32_t kFetch = ISS_ACCESS_FETCH | 4, kRead = ISS_ACCESS_DATA | 4,
                        kWrite = ISS_ACCESS_DATA | ISS_ACCESS_WRITE | 4;

constexpr std::uint32_t Way(std::uint32_t way) {
    return way << 20;
}
constexpr std::uint32_t Pid(std::uint32_t pid) {
    return pid << 4;
}

int modeChanges = 0;
void CountModeChange(IssContext *) {
    ++modeChanges;
}

class MmuTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        Configure(0x848); // 256 entries in 16 ways, 8-bit PID
    }
    void Configure(std::uint32_t config) {
        b = std::make_unique<Bench>();
        b->UseMmu(config, kExcAddr, kFastTlbMiss);
        b->ctx->cb.ModeChanged = CountModeChange;
        modeChanges = 0;
    }
    // Executes wrctl ctl, value as kernel code does.
    void Wrctl(unsigned ctl, std::uint32_t value) {
        b->R(2) = value;
        b->Exec(RType(0x2E, 2, 0, 0, ctl));
    }
    // Writes a TLB entry as a miss handler does: pteaddr, tlbmisc with WE and the way, tlbacc.
    void Map(std::uint32_t vpn, std::uint32_t pid, std::uint32_t way, std::uint32_t flags,
             std::uint32_t pfn) {
        Wrctl(8, vpn << 2);
        Wrctl(10, kWe | Way(way) | Pid(pid));
        Wrctl(9, flags << 20 | pfn);
    }
    std::unique_ptr<Bench> b;
};

// --- translation -----------------------------------------------------------------------------

TEST_F(MmuTest, TranslationByRegionEntryAndPermission) {
    constexpr std::uint32_t kUs = 5;
    Map(0x00400, kUs, 0, kX | kR, 0x08001);
    Map(0x00500, kUs, 1, kR, 0x08002);
    Map(0x00501, 7, 0, kG | kW | kR, 0x08003);
    Map(0x80002, kUs, 2, kR | kW, 0x00010);
    Map(0x00600, kUs, 3, kR, 0x08004); // the same VPN and PID twice in one line
    Map(0x00600, kUs, 4, kR, 0x08005);
    Map(0x00700, 6, 5, kR, 0x08006); // another process's page
    struct Case {
        const char *name;
        bool user;
        int mode;
        std::uint32_t access, address;
        int result;
        std::uint32_t physical; // result 0
        std::uint32_t cause;    // result -1: 0 = no exception entered
    };
    const Case cases[] = {
        {"user read of a mapped page", true, 0, kRead, 0x00400123, 0, 0x08001123, 0},
        {"fetch from an executable page", true, 0, kFetch, 0x00400010, 0, 0x08001010, 0},
        {"read of a read-only page", true, 0, kRead, 0x00500008, 0, 0x08002008, 0},
        {"write to a read-only page", true, 0, kWrite, 0x00500004, -1, 0, ISS_CAUSE_TLB_WRITE},
        {"fetch from a page without X", true, 0, kFetch, 0x00500000, -1, 0, ISS_CAUSE_TLB_EXECUTE},
        {"read of a page without R", false, 0, kRead, 0x00400000, 0, 0x08001000, 0},
        {"global entry of another PID", true, 0, kWrite, 0x00501010, 0, 0x08003010, 0},
        {"entry of another PID", true, 0, kRead, 0x00700000, -1, 0, ISS_CAUSE_FAST_TLB_MISS},
        {"two hits in one line", true, 0, kRead, 0x00600000, -1, 0, ISS_CAUSE_FAST_TLB_MISS},
        {"no entry", false, 0, kRead, 0x00900000, -1, 0, ISS_CAUSE_FAST_TLB_MISS},
        {"user load from the kernel region", true, 0, kRead, 0x80001000, -1, 0, ISS_CAUSE_SUPERVISOR_DATA},
        {"user store to the unmapped region", true, 0, kWrite, 0xC0001234, -1, 0, ISS_CAUSE_SUPERVISOR_DATA},
        {"user fetch from the kernel region", true, 0, kFetch, 0x80001000, -1, 0,
         ISS_CAUSE_SUPERVISOR_ADDRESS},
        {"kernel read of the unmapped region", false, 0, kRead, 0xC0001234, 0, 0x00001234, 0},
        {"kernel read of the uncached region", false, 0, kRead, 0xE8001234, 0, 0x08001234, 0},
        {"host read in user mode", true, 1, kRead, 0xC0001234, 0, 0x00001234, 0},
        {"kernel read of the mapped kernel region", false, 0, kRead, 0x80002010, 0, 0x00010010, 0},
        {"host read without an entry", true, 1, kRead, 0x00900000, -1, 0, 0},
        {"host write to a read-only page", true, 1, kWrite, 0x00500000, -1, 0, 0},
    };
    for (const Case &t : cases) {
        b->R(ISS_STATUS) = t.user ? ISS_STATUS_U | ISS_STATUS_PIE : ISS_STATUS_PIE;
        b->R(ISS_PC) = kPcAfter;
        b->R(ISS_EXCEPT) = 0;
        b->R(ISS_TLBMISC) = Pid(kUs);
        b->R(ISS_R_EA) = 0x1111;
        int result = 99;
        std::uint32_t physical = 0xBAD;
        EXPECT_EQ(MMU_TranslateSim(b->ctx.get(), t.access, t.mode, t.address, &result, &physical), t.result)
            << t.name;
        EXPECT_EQ(result, 0) << t.name;
        if (t.result == 0) {
            EXPECT_EQ(physical, t.physical) << t.name;
        }
        EXPECT_EQ(b->R(ISS_EXCEPT), t.cause * 4) << t.name;
        if (t.cause == 0) {
            EXPECT_EQ(b->R(ISS_PC), kPcAfter) << t.name << ": the core's state is untouched";
            EXPECT_EQ(b->R(ISS_R_EA), 0x1111u) << t.name;
        }
    }
}

TEST_F(MmuTest, ExceptionRegisterSideEffects) {
    constexpr std::uint32_t kAddress = 0x00403ABC, kVpnField = 0x403 << 2, kPteBase = 0xABC00000;
    constexpr std::uint32_t kMisc = Pid(5) | Way(3);
    enum Kind { SUPERVISOR = 1, MISS = 2, PERMISSION = 3 };
    enum Access { FETCH = 0, READ = 1, WRITE = 2 };
    struct Case {
        const char *name;
        Kind kind;
        Access access;
        std::uint32_t status;
        std::uint32_t miscBits; // tlbmisc bits 0-3 before
        std::uint32_t pc, cause, misc, pteaddr, badaddr;
        bool saved; // ea and estatus written
    };
    constexpr std::uint32_t kU = ISS_STATUS_U | ISS_STATUS_PIE, kK = ISS_STATUS_PIE, kEH = ISS_STATUS_EH;
    constexpr std::uint32_t kOldPte = kPteBase | 0x123 << 2, kNewPte = kPteBase | kVpnField, kOldBad = 0x5555;
    const Case cases[] = {
        {"supervisor-only data", SUPERVISOR, READ, kU, 0xA, kExcAddr, 11, kMisc | 0x5, kOldPte, kAddress,
         true},
        {"supervisor-only fetch", SUPERVISOR, FETCH, kU, 0xB, kExcAddr, 9, kMisc | 0x4, kOldPte, kAddress,
         true},
        {"supervisor-only in a handler", SUPERVISOR, WRITE, kEH, 0xA, kExcAddr, 11, kMisc | 0xE, kOldPte,
         kAddress, false},
        {"miss on read", MISS, READ, kU, 0xE, kFastTlbMiss, 12, kMisc | kWe | 0x1, kNewPte, kAddress, true},
        {"miss on write", MISS, WRITE, kK, 0x0, kFastTlbMiss, 12, kMisc | kWe | 0x1, kNewPte, kAddress, true},
        {"miss on fetch", MISS, FETCH, kU, 0xF, kFastTlbMiss, 12, kMisc | kWe, kNewPte, kOldBad, true},
        {"double miss", MISS, READ, kEH, 0x3, kExcAddr, 12, kMisc | 0xB, kOldPte, kAddress, false},
        {"double miss on fetch", MISS, FETCH, kEH, 0x0, kExcAddr, 12, kMisc | 0x8, kOldPte, kOldBad, false},
        {"no read permission", PERMISSION, READ, kU, 0xC, kExcAddr, 14, kMisc | kWe | 0x3, kNewPte, kAddress,
         true},
        {"no write permission", PERMISSION, WRITE, kK, 0x0, kExcAddr, 15, kMisc | kWe | 0x3, kNewPte,
         kAddress, true},
        {"no execute permission", PERMISSION, FETCH, kU, 0xD, kExcAddr, 13, kMisc | kWe | 0x2, kNewPte,
         kOldBad, true},
        {"no permission in a handler", PERMISSION, READ, kEH, 0x8, kExcAddr, 14, kMisc | 0xA, kOldPte,
         kAddress, false},
    };
    for (const Case &t : cases) {
        b->R(ISS_STATUS) = t.status;
        b->R(ISS_PC) = kPcAfter;
        b->R(ISS_R_EA) = 0x1111;
        b->R(ISS_ESTATUS) = 0x2222;
        b->R(ISS_PTEADDR) = kOldPte;
        b->R(ISS_TLBMISC) = kMisc | t.miscBits;
        b->R(ISS_BADADDR) = kOldBad;
        modeChanges = 0;
        MMU_RaiseException(b->ctx.get(), t.kind, kAddress, t.access);
        EXPECT_EQ(b->R(ISS_PC), t.pc) << t.name;
        EXPECT_EQ(b->R(ISS_EXCEPT), t.cause * 4) << t.name;
        EXPECT_EQ(b->R(ISS_TLBMISC), t.misc) << t.name;
        EXPECT_EQ(b->R(ISS_PTEADDR), t.pteaddr) << t.name;
        EXPECT_EQ(b->R(ISS_BADADDR), t.badaddr) << t.name;
        EXPECT_EQ(b->R(ISS_STATUS), ISS_STATUS_EH) << t.name;
        EXPECT_EQ(b->St(ISS_STATUS), ISS_KNOWN) << t.name;
        EXPECT_EQ(b->R(ISS_R_EA), t.saved ? kPcAfter : 0x1111u) << t.name;
        EXPECT_EQ(b->R(ISS_ESTATUS), t.saved ? t.status : 0x2222u) << t.name;
        EXPECT_EQ(modeChanges, (t.status & ISS_STATUS_U) ? 1 : 0) << t.name;
    }
}

// A load through the run loop: the translation failure leaves the destination alone and the core
// in the handler; after the handler's entry the same load reaches the mapped frame.
TEST_F(MmuTest, LoadsAndStoresGoThroughTheTlb) {
    b->PutWord(0x08002010, 0xCAFEF00D);
    b->R(ISS_TLBMISC) = Pid(9);
    b->R(3) = 0x00500010;
    b->R(4) = 0x77;
    const std::uint32_t ldw = IType(0x17, 3, 4, 0), stw = IType(0x15, 3, 4, 4);
    b->PutWord(0xC8000200 & 0x1FFFFFFF, ldw);
    b->R(ISS_PC) = 0xC8000200;
    b->R(ISS_STATUS) = 0; // kernel code at the unmapped alias
    b->Run();
    EXPECT_EQ(b->R(4), 0x77u);
    EXPECT_EQ(b->R(ISS_PC), kFastTlbMiss);
    EXPECT_EQ(b->R(ISS_PTEADDR), 0x500u << 2);
    Wrctl(9, kR << 20 | 0x08002); // WE was set by the miss
    EXPECT_EQ(b->R(ISS_TLBMISC), Pid(9) | kWe | Way(1) | 0x1u);
    b->R(ISS_STATUS) = 0;
    b->R(ISS_PC) = 0xC8000200;
    b->Run();
    EXPECT_EQ(b->R(4), 0xCAFEF00Du);
    EXPECT_EQ(b->R(ISS_PC), 0xC8000204u);
    // Read-only: the store raises cause 15 and writes nothing.
    b->PutWord(0xC8000204 & 0x1FFFFFFF, stw);
    b->log.clear();
    b->Run();
    EXPECT_EQ(b->R(ISS_EXCEPT), 15u * 4);
    EXPECT_EQ(b->R(ISS_BADADDR), 0x00500014u);
    EXPECT_EQ(b->Word(0x08002014), 0u);
    EXPECT_TRUE(b->log.empty());
}

// --- TLB maintenance -------------------------------------------------------------------------

TEST_F(MmuTest, ControlRegisterWritesMaintainTheTlb) {
    // pteaddr keeps bits 2-31.
    Wrctl(8, 0xFFFFFFFF);
    EXPECT_EQ(b->R(ISS_PTEADDR), 0xFFFFFFFCu);

    // tlbmisc: bits 0-3 keep their value, only PID (8 bits here), WE, RD and WAY are writable; RD
    // reads the entry and clears itself.
    b->R(ISS_TLBMISC) = 0x5;
    Wrctl(10, ~kRd);
    EXPECT_EQ(b->R(ISS_TLBMISC), 0x5u | Pid(0xFF) | kWe | Way(0xF));
    b->R(ISS_TLBMISC) = 0xA;
    Wrctl(10, 0);
    EXPECT_EQ(b->R(ISS_TLBMISC), 0xAu);

    // tlbacc with WE writes the entry at the way and advances WAY, wrapping after the last way;
    // bits 25-31 are dropped.
    modeChanges = 0;
    b->R(ISS_TLBMISC) = 0;
    Wrctl(8, 0xABC00000 | 0x12345 << 2);
    Wrctl(10, kWe | Way(14) | Pid(0x42));
    Wrctl(9, 0xFE000000 | (kR | kW) << 20 | 0x08123);
    EXPECT_EQ(b->R(ISS_TLBACC), (kR | kW) << 20 | 0x08123u);
    EXPECT_EQ(b->R(ISS_TLBMISC), kWe | Way(15) | Pid(0x42));
    Wrctl(9, kX << 20 | 0x08124);
    EXPECT_EQ(b->R(ISS_TLBMISC), kWe | Way(0) | Pid(0x42));
    EXPECT_EQ(modeChanges, 2);
    const std::uint32_t line = 0x12345 & 15;
    std::uint32_t image[3];
    ASSERT_TRUE(MMU_TlbImage(0x10000000 + line * 16 + 14, image));
    EXPECT_EQ(image[0], 0x12345u << 2);
    EXPECT_EQ(image[1], (kR | kW) << 20 | 0x08123u);
    EXPECT_EQ(image[2], (0x42u | 14u << 16 | 0x4000) << 4);
    ASSERT_TRUE(MMU_TlbImage(0x10000000 + line * 16 + 15, image));
    EXPECT_EQ(image[1], kX << 20 | 0x08124u);

    // Without WE, tlbacc is a plain register.
    Wrctl(10, Way(3));
    Wrctl(9, kR << 20 | 0x1);
    EXPECT_EQ(b->R(ISS_TLBMISC), Way(3));
    ASSERT_TRUE(MMU_TlbImage(0x10000000 + line * 16 + 3, image));
    EXPECT_NE(image[1], kR << 20 | 0x1u);
    EXPECT_EQ(modeChanges, 2);

    // RD: pteaddr takes the entry's VPN (its other bits kept), tlbacc its flags and PFN, tlbmisc its
    // PID.
    Wrctl(8, 0xABC00000 | (0x99990 | line) << 2); // the line is what selects the entry
    b->R(ISS_TLBMISC) = 0x2;
    Wrctl(10, kRd | Way(14) | Pid(0x11));
    EXPECT_EQ(b->R(ISS_PTEADDR), 0xABC00000u | 0x12345u << 2);
    EXPECT_EQ(b->R(ISS_TLBACC), (kR | kW) << 20 | 0x08123u);
    EXPECT_EQ(b->R(ISS_TLBMISC), 0x2u | Way(14) | Pid(0x42));
}

// --- geometry --------------------------------------------------------------------------------

TEST_F(MmuTest, GeometryFromTheConfigurationWord) {
    struct Case {
        std::uint32_t config;
        std::uint32_t entries, ways, pidMask;
    };
    const Case cases[] = {
        {0x848, 256, 16, 0xFF},    {0x523, 8, 4, 0x1F},
        {0x3A3, 8, 8, 0x7},        // more ways than entries: one line
        {0xFFF, 1024, 16, 0x3FFF}, // clamped to the table and the register fields
        {0x100, 1, 1, 0x1},
    };
    for (const Case &t : cases) {
        Configure(t.config);
        const std::string name = "config " + std::to_string(t.config);
        std::uint32_t image[3];
        // The DBG image wraps at the number of entries; its WAY is the index within the line.
        ASSERT_TRUE(MMU_TlbImage(0x10000000 + t.entries + 3, image)) << name;
        const std::uint32_t index = 3 & (t.entries - 1), way = index & (t.ways - 1), line = index / t.ways;
        EXPECT_EQ(image[0], (0xC0000 + 0x100 * index + line) << 2) << name << ": the initial VPN";
        EXPECT_EQ(image[1], 0x1Fu << 20 | 0xFFFFF) << name;
        EXPECT_EQ(image[2], (way << 16 | 0x4000) << 4) << name;
        ASSERT_TRUE(MMU_TlbImage(0x2FFFFFFF, image)) << name;
        EXPECT_EQ(image[2] >> 20, t.ways - 1) << name;
        // The PID mask limits what tlbmisc takes and what an entry keeps.
        Wrctl(10, Pid(0x3FFF));
        EXPECT_EQ(b->R(ISS_TLBMISC), Pid(t.pidMask)) << name;
        // Initial entries never translate: their VPNs lie in the unmapped region.
        b->R(ISS_STATUS) = 0;
        EXPECT_EQ(MMU_TranslateSim(b->ctx.get(), kRead, 0, 0xC0000000, nullptr, nullptr), 0) << name;
        EXPECT_EQ(MMU_TranslateSim(b->ctx.get(), kRead, 0, 0x00000000, nullptr, nullptr), -1) << name;
    }
    std::uint32_t image[3];
    EXPECT_FALSE(MMU_TlbImage(0x0FFFFFFF, image));
    EXPECT_FALSE(MMU_TlbImage(0x30000000, image));

    // A configuration that was never set up still gets its TLB.
    QVX_ResetAll();
    ISS_CpuConfig().mmuConfig = 0x848;
    EXPECT_TRUE(MMU_TlbImage(0x10000000, image));

    // Without an MMU: no image, addresses pass unchanged.
    Configure(0);
    EXPECT_FALSE(MMU_TlbImage(0x10000000, image));
    std::uint32_t physical = 0;
    b->R(ISS_STATUS) = ISS_STATUS_U;
    EXPECT_EQ(MMU_TranslateSim(b->ctx.get(), kRead, 0, 0x80001000, nullptr, &physical), 0);
    EXPECT_EQ(physical, 0x80001000u);
}

} // namespace
