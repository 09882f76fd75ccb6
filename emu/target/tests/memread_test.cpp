#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/sysconfig.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/tests/memoryfixture.h"
#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"

namespace {

using Sent = MemorySent;

// What a test module that copied the pattern i & 0xFF to every address i would hold.
std::uint8_t Pattern(std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 7 + (address >> 8));
}

class MemoryReadTest : public MemoryAccessTest {
protected:
    static void FillPattern(std::uint32_t from, std::uint32_t length) {
        for (std::uint32_t i = 0; i < length; ++i)
            Module().Set(from + i, Pattern(from + i));
    }
    static std::vector<Sent> ReadsSent() { return MemoryRequestsSent(EMU_MSG_MEMORY_READ); }
};

// Block cutting, widths, alignment and wrapping: the requests on the link and the bytes handed back.
TEST_F(MemoryReadTest, BlocksAndRequestsAsTable) {
    struct Case {
        const char *name;
        std::uint64_t address;
        std::uint32_t length;
        int width;
        std::uint32_t flags;
        int bus; // memory-map bus width, 0 none
        std::vector<Sent> sent;
    };
    const Case cases[] = {
        {"nothing to read", 0x1000, 0, 4, 0, 0, {}},
        {"one block", 0x1000, 8, 4, 0, 0, {{0x1000, 8, 4}}},
        {"link maximum then rest", 0x1000, 20000, 0, 0, 0, {{0x1000, 15360, 0}, {0x4C00, 4640, 0}}},
        {"exactly the maximum", 0x2000, 15360, 1, 0, 0, {{0x2000, 15360, 1}}},
        {"odd start keeps blocks whole words", 0x2001, 15363, 0, 0, 0, {{0x2001, 15360, 0}, {0x5C01, 3, 0}}},
        {"tolerant halves the block",
         0x1000,
         10000,
         0,
         EMU_MAF_TOLERANT,
         0,
         {{0x1000, 7680, 0}, {0x2E00, 2320, 0}}},
        {"no increment", 0x3000, 20000, 4, EMU_MAF_NO_INCREMENT, 0, {{0x3000, 15360, 4}, {0x3000, 4640, 4}}},
        {"BUS16 odd three bytes", 0x1001, 3, 0, 0, 2, {{0x1000, 4, 2}}},
        {"BUS16 aligned takes the bus width", 0x1000, 6, 1, 0, 2, {{0x1000, 6, 2}}},
        {"forced width 4 unaligned", 0x1002, 6, 4, EMU_MAF_FORCE_WIDTH, 0, {{0x1000, 8, 4}}},
        {"forced width 3", 0x1001, 4, 3, EMU_MAF_FORCE_WIDTH, 0, {{0xFFF, 6, 3}}},
        {"forced width 5", 0x1003, 5, 5, EMU_MAF_FORCE_WIDTH, 0, {{0xFFF, 10, 5}}},
        {"forced width 16", 0x1004, 8, 16, EMU_MAF_FORCE_WIDTH, 0, {{0x1000, 16, 16}}},
        {"width 16 plain", 0x1000, 32, 16, 0, 0, {{0x1000, 32, 16}}},
        {"wraps at the top of the address space", 0xFFFFFFFE, 4, 1, 0, 0, {{0xFFFFFFFE, 4, 1}}},
        {"next block wraps to 0", 0xFFFFF000, 20000, 0, 0, 0, {{0xFFFFF000, 15360, 0}, {0x2C00, 4640, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NextCase(c.bus);
        for (std::uint32_t i = 0; i < c.length; ++i)
            Module().Set(static_cast<std::uint32_t>(c.address + i),
                         Pattern(static_cast<std::uint32_t>(c.address + i)));
        std::vector<std::uint8_t> buffer(c.length + 1, 0xCC);
        std::vector<std::uint8_t> status(c.length + 1, 0xCC);
        std::uint32_t done = 12345;
        ASSERT_EQ(EMU_ReadMemoryBlocks(-1, At(c.address), c.length, c.width, buffer.data(),
                                       (c.flags & EMU_MAF_TOLERANT) ? status.data() : nullptr, c.flags,
                                       &done),
                  1);
        EXPECT_EQ(done, c.length);
        EXPECT_EQ(ReadsSent(), c.sent);
        const bool sameAddress = c.flags & EMU_MAF_NO_INCREMENT;
        for (std::uint32_t i = 0; i < c.length; ++i) {
            const auto expected = static_cast<std::uint32_t>(c.address + (sameAddress ? i % 15360 : i));
            ASSERT_EQ(buffer[i], Pattern(expected)) << "byte " << i;
        }
        EXPECT_EQ(buffer[c.length], 0xCC) << "written past the request";
        if (c.flags & EMU_MAF_TOLERANT) {
            for (std::uint32_t i = 0; i < c.length; ++i)
                ASSERT_EQ(status[i], 1) << "status of byte " << i;
        }
        if (c.bus && !c.sent.empty()) {
            EXPECT_TRUE(FlagsSent(0) & EMU_MAF_FORCE_WIDTH);
        }
    }
}

// A failing block ends the read; the done-count says how many leading bytes are good.
TEST_F(MemoryReadTest, FailingLaterBlockReportsLeadingBytesDone) {
    FillPattern(0x8000, 20000);
    Module().refused.push_back({0x8000 + 16000, 0x8000 + 16010, 16});
    std::vector<std::uint8_t> buffer(20000);
    std::uint32_t done = 0;
    EXPECT_EQ(EMU_ReadMemoryBlocks(-1, At(0x8000), 20000, 0, buffer.data(), nullptr, 0, &done), 16);
    EXPECT_GE(done, 15360u);
    EXPECT_LE(done, 16000u);
    for (std::uint32_t i = 0; i < done; ++i)
        ASSERT_EQ(buffer[i], Pattern(0x8000 + i));
    EXPECT_EQ(EMU_TargetStatus().code, 16);
}

// Tolerant reads: per-byte errors become status bytes with data 0; other failures end the read.
TEST_F(MemoryReadTest, TolerantReadsAsTable) {
    struct Case {
        const char *name;
        std::uint32_t address, length;
        int width;
        std::vector<MemoryModule::Refusal> refused;
        int forced; // status of the first request, 1 none
        bool updateOnce;
        int result;
        std::string status; // per byte: '1' read, 'x' the refusal's code
        std::vector<int> firstWidths;
    };
    const Case cases[] = {
        {"bytes 8-11 missing", 0x1000, 16, 0, {{0x1008, 0x100B, 16}}, 1, false, 1, "11111111xxxx1111", {}},
        {"all readable", 0x1000, 16, 0, {}, 1, false, 1, "1111111111111111", {}},
        {"unaligned width 4 reads single bytes to the boundary",
         0x1002,
         10,
         4,
         {{0x1008, 0x1008, 22}},
         1,
         false,
         1,
         "111111xxxx",
         {4, 1, 1}},
        {"odd length falls to single bytes", 0x1000, 5, 0, {{0x1002, 0x1002, 37}}, 1, false, 1, "11x11", {}},
        {"link failure ends the read", 0x1000, 16, 0, {}, 6, false, 6, "", {}},
        {"UpdateOnce range returns the first error",
         0x1000,
         16,
         0,
         {{0x1004, 0x1004, 16}},
         1,
         true,
         16,
         "",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        if (c.updateOnce)
            MapAttributes([](const ParAddress &) { return std::uint32_t{EMU_MAP_UPDATE_ONCE}; }, false);
        FillPattern(c.address, c.length);
        Module().refused = c.refused;
        if (c.forced != 1) {
            Module().forcedStatus = c.forced;
            Module().forcedCount = 1;
        }
        std::vector<std::uint8_t> buffer(c.length, 0xCC), status(c.length, 0xCC);
        ASSERT_EQ(EMU_ReadMemoryWithStatus(-1, At(c.address), c.length, c.width, buffer.data(), status.data(),
                                           EMU_MAF_TOLERANT),
                  c.result);
        if (c.result != 1)
            continue;
        const int code = c.refused.empty() ? 1 : c.refused[0].status;
        for (std::uint32_t i = 0; i < c.length; ++i) {
            if (c.status[i] == '1') {
                EXPECT_EQ(status[i], 1) << "byte " << i;
                EXPECT_EQ(buffer[i], Pattern(c.address + i)) << "byte " << i;
            } else {
                EXPECT_EQ(status[i], code) << "byte " << i;
                EXPECT_EQ(buffer[i], 0) << "byte " << i;
            }
        }
        const std::vector<Sent> sent = ReadsSent();
        for (std::size_t i = 0; i < c.firstWidths.size(); ++i)
            EXPECT_EQ(sent.at(i).width, c.firstWidths[i]) << "request " << i;
    }
}

TEST_F(MemoryReadTest, AlignedReadReadsEnclosingWords) {
    FillPattern(0x1000, 16);
    std::uint8_t buffer[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    ASSERT_EQ(EMU_ReadMemoryAligned(-1, At(0x1001), 3, buffer, nullptr, 0), 1);
    EXPECT_EQ(ReadsSent(), (std::vector<Sent>{{0x1000, 4, 0}}));
    EXPECT_EQ(buffer[0], Pattern(0x1001));
    EXPECT_EQ(buffer[2], Pattern(0x1003));
    EXPECT_EQ(buffer[3], 0xCC);

    // Longer than the scratch buffer: still whole and nothing written past the end.
    FillPattern(0x10000, 40000);
    std::vector<std::uint8_t> big(40000 + 1, 0xCC);
    ASSERT_EQ(EMU_ReadMemoryAligned(-1, At(0x10003), 39990, big.data(), nullptr, 0), 1);
    for (std::uint32_t i = 0; i < 39990; ++i)
        ASSERT_EQ(big[i], Pattern(0x10003 + i)) << i;
    EXPECT_EQ(big[39990], 0xCC);
}

TEST_F(MemoryReadTest, TheSeamReadsThroughTheAlignedRead) {
    EMU_InstallMemoryReads();
    FillPattern(0x1000, 32);
    Module().refused.push_back({0x1008, 0x1008, 16});
    std::uint8_t bytes[16], status[16];
    ASSERT_EQ(MMU_TargetMemorySeam().readMemoryAligned(At(0x1002), 16, bytes, status), 1);
    EXPECT_EQ(bytes[0], Pattern(0x1002));
    EXPECT_EQ(status[5], 1);
    EXPECT_EQ(status[6], 16);
    EXPECT_EQ(bytes[6], 0);
}

TEST_F(MemoryReadTest, HidingBreakpointsShowsTheReplacedBytes) {
    FillPattern(0x1000, 32);
    static const EmuPlantedBreakpoint planted[] = {
        {0x0FFE, 4, {0xA0, 0xA1, 0xA2, 0xA3}}, // reaches into the range from before it
        {0x1008, 4, {0xB0, 0xB1, 0xB2, 0xB3}},
        {0x1010, 4, {0xC0, 0xC1, 0xC2, 0xC3}}, // behind the range
    };
    EMU_MemoryServices().plantedBreakpoints = [](const EmuPlantedBreakpoint **list) {
        *list = planted;
        return std::size_t{3};
    };
    std::uint8_t buffer[16];
    ASSERT_EQ(EMU_ReadMemoryHidingBreakpoints(At(0x1000), buffer, 16), 1);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t i = 0; i < 16; ++i)
        expected.push_back(Pattern(0x1000 + i));
    expected[0] = 0xA2;
    expected[1] = 0xA3;
    for (int i = 0; i < 4; ++i)
        expected[8 + i] = static_cast<std::uint8_t>(0xB0 + i);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 16), expected);
}

// Values in either byte order; a failure gives 0 and the status.
TEST_F(MemoryReadTest, ValueReadsAsTable) {
    Module().Fill(0x2000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    struct Case {
        int size;
        std::uint32_t flags;
        bool targetLittle;
        std::uint64_t value;
    };
    const Case cases[] = {
        {1, 0, true, 0x11},
        {2, 0, true, 0x2211},
        {2, 0, false, 0x1122},
        {3, EMU_MAF_BIG, true, 0x112233},
        {3, EMU_MAF_LITTLE, false, 0x332211},
        {4, 0, true, 0x44332211},
        {4, EMU_MAF_BIG, true, 0x11223344},
        {8, 0, false, 0x1122334455667788},
        {8, 0, true, 0x8877665544332211},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "size " << c.size << " flags " << c.flags << " little " << c.targetLittle);
        SYS_ConfigSeam().littleEndian = c.targetLittle;
        std::uint64_t v = 1;
        ASSERT_EQ(EMU_ReadValue(c.size, At(0x2000), &v, c.flags), 1);
        EXPECT_EQ(v, c.value);
    }
    SYS_ConfigSeam().littleEndian = false;
    std::uint32_t tri = 0, word32 = 0;
    std::uint16_t word = 0;
    std::uint64_t quad = 0;
    ASSERT_EQ(EMU_ReadTriByte(At(0x2000), &tri), 1);
    EXPECT_EQ(tri, 0x112233u);
    ASSERT_EQ(EMU_ReadWord(At(0x2000), &word), 1);
    EXPECT_EQ(word, 0x1122);
    ASSERT_EQ(EMU_ReadQuad(At(0x2000), &quad), 1);
    EXPECT_EQ(quad, 0x1122334455667788u);
    ASSERT_EQ(EMU_ReadLongEx(At(0x2000), &word32, EMU_MAF_LITTLE), 1);
    EXPECT_EQ(word32, 0x44332211u);
    // The byte-order flags stay on the host.
    EXPECT_EQ(FlagsSent(ScriptedLink::The().requests.size() - 1) & (EMU_MAF_LITTLE | EMU_MAF_BIG), 0u);

    Module().refused.push_back({0x3000, 0x30FF, 16});
    word32 = 77;
    EXPECT_EQ(EMU_ReadLong(At(0x3000), &word32), 16);
    EXPECT_EQ(word32, 0u);
}

TEST_F(MemoryReadTest, OctaReadsSixteenBytesOrAnEightByteZero) {
    std::vector<std::uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    Module().Fill(0x4000, bytes);
    std::uint8_t value[16];
    int length = 0;
    ASSERT_EQ(EMU_ReadOcta(At(0x4000), value, &length, EMU_MAF_BIG), 1);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(value[0], 16); // least significant first
    EXPECT_EQ(value[15], 1);
    ASSERT_EQ(EMU_ReadOcta(At(0x4000), value, &length, EMU_MAF_LITTLE), 1);
    EXPECT_EQ(value[0], 1);

    Module().refused.push_back({0x5008, 0x5008, 16});
    std::memset(value, 0xCC, sizeof value);
    EXPECT_EQ(EMU_ReadOcta(At(0x5000), value, &length, 0), 16);
    EXPECT_EQ(length, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(value[i], 0) << i;
}

// A module that answers with more bytes than asked must not write past the caller's buffer.
TEST_F(MemoryReadTest, OverLongReplyStaysInsideTheBuffer) {
    FillPattern(0x1000, 64);
    Module().extraReply = 32;
    std::vector<std::uint8_t> buffer(4 + 32, 0xCC);
    EMU_ReadMemory(-1, At(0x1000), 4, 4, buffer.data());
    for (std::size_t i = 4; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xCC) << "byte " << i;
}

// What the pipeline refuses or mends reaches the callers of the block loops: the status, the
// address it is recorded at, the leading bytes delivered and whether anything went to the link.
TEST_F(MemoryReadTest, RefusalsAndMendedRepliesReachTheBlockLoops) {
    struct Case {
        const char *name;
        bool write;
        bool denyAccess, contextTracking;
        int shortReply, extraReply;
        std::uint32_t address, length;
        int status;
        std::uint32_t done, recordedAt;
        bool sent;
    };
    const Case cases[] = {
        {"DenyAccess read", false, true, false, -1, 0, 0x2010, 8, 115, 0, 0x2010, false},
        {"DenyAccess write", true, true, false, -1, 0, 0x2010, 8, 115, 0, 0x2010, false},
        {"write while context tracking shows a context", true, false, true, -1, 0, 0x1000, 8, 38, 0, 0x1000,
         false},
        {"read while context tracking shows a context", false, false, true, -1, 0, 0x1000, 8, 1, 8, 0, true},
        {"success with fewer bytes than asked", false, false, false, 3, 0, 0x1000, 8, 255, 3, 0x1003, true},
        {"a long read stops at its first short block", false, false, false, 5000, 0, 0x1000, 20000, 255, 5000,
         0x1000 + 5000, true},
        {"more bytes than asked", false, false, false, -1, 32, 0x1000, 4, 255, 4, 0x1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        FillPattern(0x1000, 0x6000);
        if (c.denyAccess)
            MapAttributes(
                [](const ParAddress &p) {
                    return p.address >= 0x2000 && p.address <= 0x2FFF ? std::uint32_t{EMU_MAP_DENY_ACCESS}
                                                                      : 0u;
                },
                false);
        if (c.contextTracking) {
            EmuAccessServices services = EMU_AccessServices();
            services.contextTrackingActive = [] { return true; };
            EMU_SetAccessServices(services);
        }
        Module().shortReply = c.shortReply;
        Module().extraReply = c.extraReply;
        EMU_SetError(1);
        std::vector<std::uint8_t> buffer(c.length + 64, 0xCC);
        std::uint32_t done = 0xDEAD;
        if (c.write) {
            for (std::uint32_t i = 0; i < c.length; ++i)
                buffer[i] = static_cast<std::uint8_t>(~Pattern(c.address + i));
            EXPECT_EQ(EMU_WriteMemory(-1, At(c.address), c.length, 0, buffer.data()), c.status);
            for (std::uint32_t i = 0; i < c.length; ++i)
                EXPECT_EQ(Module().Get(c.address + i), Pattern(c.address + i)) << "memory unchanged at " << i;
        } else {
            const int r = c.extraReply ? EMU_ReadMemory(-1, At(c.address), c.length, 0, buffer.data())
                                       : EMU_ReadMemoryBlocks(-1, At(c.address), c.length, 0, buffer.data(),
                                                              nullptr, 0, &done);
            EXPECT_EQ(r, c.status);
            if (!c.extraReply)
                EXPECT_EQ(done, c.done);
            for (std::uint32_t i = 0; i < c.done; ++i)
                ASSERT_EQ(buffer[i], Pattern(c.address + i)) << i;
            for (std::uint32_t i = c.length; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], 0xCC) << "past the buffer at " << i;
        }
        EXPECT_EQ(EMU_TargetStatus().code, c.status);
        if (c.status != 1)
            EXPECT_EQ(EMU_TargetStatus().address.address, c.recordedAt);
        EXPECT_EQ(!MemoryRequestsSent().empty(), c.sent);
    }
}

TEST_F(MemoryReadTest, SeveralMegabytesInLinkBlocks) {
    constexpr std::uint32_t kLength = 3u << 20;
    FillPattern(0x100000, kLength);
    std::vector<std::uint8_t> buffer(kLength);
    ASSERT_EQ(EMU_ReadMemory(-1, At(0x100000), kLength, 0, buffer.data()), 1);
    EXPECT_EQ(ReadsSent().size(), (kLength + 15359) / 15360);
    for (std::uint32_t i = 0; i < kLength; i += 4093)
        ASSERT_EQ(buffer[i], Pattern(0x100000 + i)) << i;
}

TEST_F(MemoryReadTest, OnCoreRefusesCoresBeyondTheCount) {
    std::uint8_t buffer[4];
    EXPECT_EQ(EMU_ReadMemoryOnCore(EMU_CoreCount() + 3, At(0x1000), 4, buffer, nullptr, 0), 51);
    EXPECT_TRUE(ReadsSent().empty());
    EXPECT_EQ(EMU_ReadMemoryOnCore(0, At(0x1000), 4, buffer, nullptr, 0), 1);
}

} // namespace

namespace {

// OS-awareness memory hooks: translated pieces are read and offered to the hook, untranslated ones
// are supplied by it, and where it cannot the read ends with 116 at that address.
class AwarenessHookTest : public MemoryReadTest {
protected:
    static inline std::vector<std::pair<int, std::uint32_t>> calls;
    void SetUp() override {
        MemoryReadTest::SetUp();
        calls.clear();
        const std::uint32_t generic = 0x3F100000u;
        TRANS_AddEntry({0x10000, generic, 0}, {0x10FFF, generic, 0}, {0x10000, generic, 0},
                       {0x10FFF, generic, 0}, 0);
        // A protected page has no translation.
        TRANS_AddEntry({0x11000, generic, 0}, {0x11FFF, generic, 0}, {0x11000, 0xFFFFFFFEu, 0},
                       {0x11FFF, 0xFFFFFFFEu, 0}, 0);
        TRANS_RebuildIndex();
        MMU_SetProtection(true);
        MMU_TargetMemorySeam().translationEnabled = true;
        EMU_MemoryServices().awarenessHook = [](int kind, const ParAddress &a, std::uint8_t *data,
                                                std::uint32_t n) {
            calls.emplace_back(kind, static_cast<std::uint32_t>(a.address));
            // A hook that reads memory itself takes the normal path, not the hooks again.
            std::uint8_t byte;
            if (kind == 4)
                EMU_ReadMemory(-1, a, 1, 1, &byte);
            for (std::uint32_t i = 0; i < n; ++i)
                data[i] = kind == 1 ? 0x42 : static_cast<std::uint8_t>(data[i] ^ 0xFF);
            return true;
        };
    }
    void TearDown() override {
        TRANS_FreeList();
        MemoryReadTest::TearDown();
    }
    static void Mask(std::uint32_t mask) {
        static std::uint32_t m;
        m = mask;
        EMU_MemoryServices().awarenessHookMask = [] { return m; };
    }
};

TEST_F(AwarenessHookTest, TranslatedPiecesAreReadUntranslatedOnesSupplied) {
    ParAddress physical;
    EMU_TranslateBlockCached({0x11000, 0x3F100000u, 0}, &physical, nullptr, nullptr, 0);
    if (physical.access != 0 || physical.attribute != 0)
        GTEST_SKIP() << "the translation gives the protected page a translation";
    FillPattern(0x10FF0, 0x20);
    Mask(1 | 4);
    std::vector<std::uint8_t> buffer(0x20);
    std::uint32_t done = 0;
    ASSERT_EQ(EMU_ReadMemoryBlocks(-1, {0x10FF0, 0x3F100000u, 0}, 0x20, 0, buffer.data(), nullptr, 0, &done),
              1);
    EXPECT_EQ(done, 0x20u);
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::uint32_t>>{{4, 0x10FF0}, {1, 0x11000}}));
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(Pattern(0x10FF0) ^ 0xFF));
    EXPECT_EQ(buffer[0x10], 0x42);

    // Without the supplying hook the read stops at the untranslated page.
    calls.clear();
    Mask(4);
    EXPECT_EQ(EMU_ReadMemoryBlocks(-1, {0x10FF0, 0x3F100000u, 0}, 0x20, 0, buffer.data(), nullptr, 0, &done),
              116);
    EXPECT_EQ(done, 0x10u);
    EXPECT_EQ(EMU_TargetStatus().address.address, 0x11000u);

    // An absolute address is never offered to the hooks.
    calls.clear();
    Mask(1 | 4);
    ASSERT_EQ(EMU_ReadMemory(-1, {0x10FF0, 0x7F100000u, 0}, 0x10, 0, buffer.data()), 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(AwarenessHookTest, WritesGoToTheTargetOrToTheHook) {
    ParAddress physical;
    EMU_TranslateBlockCached({0x11000, 0x3F100000u, 0}, &physical, nullptr, nullptr, 0);
    if (physical.access != 0 || physical.attribute != 0)
        GTEST_SKIP() << "the translation gives the protected page a translation";
    const std::vector<std::uint8_t> data(0x20, 0x77);
    Mask(2 | 8);
    ASSERT_EQ(EMU_WriteMemory(-1, {0x10FF0, 0x3F100000u, 0}, 0x20, 0, data.data()), 1);
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::uint32_t>>{{8, 0x10FF0}, {2, 0x11000}}));
    EXPECT_EQ(Module().Get(0x10FFF), 0x77);
    EXPECT_EQ(Module().Get(0x11000), 0); // the hook took it

    Mask(8);
    EXPECT_EQ(EMU_WriteMemory(-1, {0x10FF0, 0x3F100000u, 0}, 0x20, 0, data.data()), 116);
    EXPECT_EQ(EMU_TargetStatus().address.address, 0x11000u);
}

// With the shadow translation, untranslated pages are read from the host memory image and their
// status bytes say so (0); nothing of them goes to the link.
TEST_F(AwarenessHookTest, PageWiseReadTakesUntranslatedPagesFromTheImage) {
    ParAddress physical;
    EMU_TranslateBlockCached({0x11000, 0x3F100000u, 0}, &physical, nullptr, nullptr, 0);
    if (physical.access != 0 || physical.attribute != 0)
        GTEST_SKIP() << "the translation gives the protected page a translation";
    static std::vector<ParAddress> imageReads;
    imageReads.clear();
    EmuAccessServices services = EMU_AccessServices();
    services.translationShadow = [] { return true; };
    services.vmRead = [](int, const ParAddress &a, std::uint32_t *length, int, std::uint32_t) {
        imageReads.push_back(a);
        return AnswerFromImage(a, *length, 0x5A);
    };
    EMU_SetAccessServices(services);
    FillPattern(0x10FF0, 0x20);
    std::vector<std::uint8_t> buffer(0x20), status(0x20, 0xCC);
    ASSERT_EQ(EMU_ReadMemoryByPages(-1, {0x10FF0, 0x3F100000u, 0}, 0x20, buffer.data(), status.data(),
                                    EMU_MAF_TOLERANT),
              1);
    for (std::uint32_t i = 0; i < 0x20; ++i) {
        EXPECT_EQ(status[i], i < 0x10 ? 1 : 0) << i;
        EXPECT_EQ(buffer[i], i < 0x10 ? Pattern(0x10FF0 + i) : 0x5A) << i;
    }
    ASSERT_EQ(imageReads.size(), 1u);
    EXPECT_EQ(imageReads[0].address, 0x11000u);
    EXPECT_EQ((imageReads[0].access >> 16) & 0xF, 0xEu) << "the image's memory kind";
    EXPECT_EQ(MemoryRequestsSent(), (std::vector<MemorySent>{{0x10FF0, 0x10, 0, EMU_MSG_MEMORY_READ}}));
    EXPECT_TRUE(calls.empty());
}

// The refresh thread's read: raw requests, statuses into its own record, failures remembered.
TEST_F(MemoryReadTest, RefreshReadKeepsItsStatusAndRemembersFailures) {
    FillPattern(0x6000, 16);
    TargetStatus record;
    bool hadFailures = false;
    std::vector<std::uint8_t> buffer(16), status(16);
    ASSERT_EQ(
        EMU_RefreshReadBlock(0, At(0x6000), 16, 4, buffer.data(), status.data(), 0, &record, &hadFailures),
        1);
    EXPECT_FALSE(hadFailures);
    EXPECT_EQ(status, std::vector<std::uint8_t>(16, 1));
    EXPECT_EQ(ReadsSent(), (std::vector<Sent>{{0x6000, 16, 4}}));

    Module().refused.push_back({0x6005, 0x6005, 16});
    ScriptedLink::The().requests.clear();
    ASSERT_EQ(
        EMU_RefreshReadBlock(0, At(0x6000), 16, 4, buffer.data(), status.data(), 0, &record, &hadFailures),
        1);
    EXPECT_TRUE(hadFailures);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(status[i], i >= 4 && i < 8 ? 16 : 1) << i;
        EXPECT_EQ(buffer[i], i >= 4 && i < 8 ? 0 : Pattern(0x6000 + i)) << i;
    }
    EXPECT_EQ(EMU_TargetStatus().code, 1) << "the global record is the main thread's";

    // A block that failed before skips the whole-range attempt.
    ScriptedLink::The().requests.clear();
    EMU_RefreshReadBlock(0, At(0x6000), 16, 4, buffer.data(), status.data(), 0, &record, &hadFailures);
    EXPECT_EQ(ReadsSent().front(), (Sent{0x6000, 4, 4}));
}

} // namespace
