#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/core/run.h"
#include "emu/hbx/config.h"
#include "emu/sysconfig.h"
#include "emu/target/pipeline.h"
#include "emu/target/tests/memoryfixture.h"
#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

constexpr std::uint32_t kData = PAR_ACC_DATA;
constexpr std::uint32_t kVm = 0x000E0000u;
constexpr std::int64_t kMs = 12800000; // device-time units per millisecond

ParAddress At(std::uint32_t offset, std::uint32_t access = kData) {
    return ParAddress{offset, access, 0};
}

// A device clock the test moves; the module's answer may take time.
std::int64_t g_deviceNow = 0;
std::int64_t g_replyTakes = 0;
// Map attributes for every address, and the ranges they end at.
std::uint32_t g_attributes = 0;
std::uint32_t g_mapLeft = 0;
bool g_contextTracking = false;
int g_vmReads = 0;
// The state poll answers "running" while this is set; a break clears it unless stuck.
bool g_running = false;
bool g_stuck = false;

int Respond(EmuMessage *message, int totalLength) {
    g_deviceNow += g_replyTakes;
    if (message->Code() == EMU_RUN_BREAK) {
        if (!g_stuck)
            g_running = false;
    } else if (message->Code() == EMU_RUN_GO) {
        g_running = true;
    } else if (message->Code() == 2) {
        message->bytes[EMU_MSG_STATUS] = 1;
        message->Payload()[0] = g_running ? 1 : 0;
        message->SetU16(EMU_MSG_REPLYLEN, 4);
        return EMU_MSG_HEADER + 4;
    }
    return MemoryModule::Answer(message, totalLength);
}

EmuMessage *VmRead(int, const ParAddress &address, std::uint32_t *length, int, std::uint32_t) {
    ++g_vmReads;
    return AnswerFromImage(address, *length, 0x5A);
}

// One translated block of 4 KiB; the list's indexes are rebuilt as the commands do.
constexpr std::uint32_t kNoClass = 0x3F100000u;
void MapBlock(std::uint32_t logical, std::uint32_t physical, std::uint32_t physicalAccess = kNoClass) {
    ASSERT_EQ(TRANS_AddEntry(At(logical, kNoClass), At(logical + 0xFFF, kNoClass),
                             At(physical, physicalAccess), At(physical + 0xFFF, physicalAccess), 0),
              1);
    TRANS_RebuildIndex();
}

// The reserved range of a module of emulation memory only.
ParAddress g_reservedStart, g_reservedEnd;
void Reserve(EmuAccessServices &services, const ParAddress &start, const ParAddress &end) {
    EMU_SetInterfaceMode(EMU_IF_EMULATION_ONLY);
    EMU_SetTransport(ScriptedLink::Transport);
    g_reservedStart = start;
    g_reservedEnd = end;
    services.reservedRange = [](ParAddress *first, ParAddress *last) {
        *first = g_reservedStart;
        *last = g_reservedEnd;
        return true;
    };
}

class Pipeline : public MemoryModuleTest {
protected:
    void SetUp() override {
        MemoryModuleTest::SetUp();
        ScriptedLink::The().responder = Respond;
        g_deviceNow = 1000 * kMs;
        g_replyTakes = 0;
        g_attributes = 0;
        g_mapLeft = 0;
        g_contextTracking = false;
        g_vmReads = 0;
        g_running = false;
        g_stuck = false;
        EmuLinkServices link = EMU_LinkServices();
        link.deviceTimeNow = [] { return g_deviceNow; };
        EMU_SetLinkServices(link);
        EmuAccessServices services;
        services.mapAttributes = [](const ParAddress &, std::uint32_t *left) {
            *left = g_mapLeft;
            return g_attributes;
        };
        services.contextTrackingActive = [] { return g_contextTracking; };
        services.vmRead = VmRead;
        EMU_SetAccessServices(services);
    }

    static std::vector<ScriptedRequest> &Sent() { return ScriptedLink::The().requests; }
    static std::vector<ScriptedRequest> SentMemory() {
        std::vector<ScriptedRequest> memory;
        for (const ScriptedRequest &r : Sent())
            if (r.Code() == EMU_MSG_MEMORY_READ || r.Code() == EMU_MSG_MEMORY_WRITE)
                memory.push_back(r);
        return memory;
    }
    static std::uint32_t U32(const ScriptedRequest &r, int offset) {
        std::uint32_t v = 0;
        std::memcpy(&v, r.header + offset, 4);
        return v;
    }
    static void SetCores(int count) {
        SYS_ConfigSeam().coreNames.assign(static_cast<std::size_t>(count), "core");
    }
    static void SetRunning(int core, int state) { EMU_Run().cores[core].xrunning = state; }

    // One block read through the pipeline: the status, the bytes and the done count.
    struct Read {
        int status = 0;
        std::uint32_t length = 0, done = 0;
        bool shared = false;
        std::vector<std::uint8_t> bytes;
    };
    static Read ReadBlock(int core, const ParAddress &address, std::uint32_t length, std::uint32_t flags = 0,
                          int width = 0) {
        Read r;
        r.length = length;
        EmuMessage *m = EMU_PrepareReadRequest(core, address, &r.length, width, flags);
        r.shared = EMU_MsgIsShared(m);
        r.bytes.assign(r.length + 16, 0xCC);
        r.status = EMU_CompleteReadRequest(core, address, r.length, width, m, r.bytes.data(), nullptr, flags,
                                           &r.done);
        return r;
    }
    static int WriteBlock(int core, const ParAddress &address, std::uint32_t length, std::uint32_t flags = 0,
                          bool *shared = nullptr) {
        std::vector<std::uint8_t> data(length, 0xA5);
        EmuMessage *m = EMU_PrepareWriteRequest(core, address, &length, 0, data.data(), flags);
        if (shared)
            *shared = EMU_MsgIsShared(m);
        return EMU_CompleteWriteRequest(m);
    }
};

// Requests refused on the host never reach the link and come back with the address filled in.
TEST_F(Pipeline, LocalRefusalsSendNothing) {
    struct Case {
        const char *name;
        bool write;
        void (*setup)();
        std::uint32_t access, flags;
        int core;
        int status;
    };
    const Case cases[] = {
        {"read while down", false, [] { EMU_SetSystemMode(EMU_MODE_DOWN); }, kData, 0, -1, 4},
        {"write while down", true, [] { EMU_SetSystemMode(EMU_MODE_DOWN); }, kData, 0, -1, 4},
        {"read in prepare", false, [] { EMU_SetSystemMode(EMU_MODE_PREPARE); }, kData, 0, -1, 4},
        {"core neither stopped nor running", false, [] { SetRunning(0, 2); }, kData, 0, -1, 6},
        {"normal read while another core runs", false, [] { SetCores(2), SetRunning(1, 1); }, kData, 0, -1,
         8},
        {"normal write while the current core runs", true, [] { SetRunning(0, 1); }, kData, 0, -1, 8},
        {"run-time read without run-time access", false, [] { SetRunning(0, 1); }, kData | PAR_ACC_E, 0, -1,
         8},
        {"read of a DenyAccess range", false, [] { g_attributes = EMU_MAP_DENY_ACCESS; }, kData, 0, -1, 115},
        {"write of a DenyAccess range", true, [] { g_attributes = EMU_MAP_DENY_ACCESS; }, kData, 0, -1, 115},
        {"page-wise read of a VOLATILE range", false, [] { g_attributes = EMU_MAP_VOLATILE; }, kData,
         EMU_MAF_PAGEWISE, -1, 115},
        {"write while context tracking shows memory", true, [] { g_contextTracking = true; }, kData, 0, -1,
         38},
        {"read of an unknown core type", false, [] {}, kData, 0, -2, 65},
        {"write of an unknown core type", true, [] {}, kData, 0, -5, 65},
        {"read without translation", false,
         [] {
             MMU_TargetMemorySeam().translationEnabled = true;
             MMU_SetProtection(true);
         },
         kData, 0, -1, 116},
        {"write without translation", true,
         [] {
             MMU_TargetMemorySeam().translationEnabled = true;
             MMU_SetProtection(true);
         },
         kData, 0, -1, 116},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SetUp();
        c.setup();
        const ParAddress address = At(0x2000, c.access);
        std::uint32_t length = 8;
        std::vector<std::uint8_t> data(8, 0x11);
        EmuMessage *m = c.write ? EMU_PrepareWriteRequest(c.core, address, &length, 0, data.data(), c.flags)
                                : EMU_PrepareReadRequest(c.core, address, &length, 0, c.flags);
        EXPECT_TRUE(EMU_MsgIsShared(m));
        EXPECT_EQ(m->Status(), c.status);
        EXPECT_EQ(m->GetU32(EMU_MSG_ADDRESS), 0x2000u);
        EXPECT_EQ(m->GetU32(EMU_MSG_LENGTH), 8u);
        if (c.write) {
            EXPECT_EQ(m->Payload()[7], 0x11);
            EXPECT_EQ(EMU_CompleteWriteRequest(m), c.status);
        } else {
            std::uint8_t buffer[8];
            std::uint32_t done = 99;
            EXPECT_EQ(EMU_CompleteReadRequest(c.core, address, length, 0, m, buffer, nullptr, 0, &done),
                      c.status);
            EXPECT_EQ(done, 0u);
        }
        EXPECT_EQ(EMU_TargetStatus().code, c.status);
        EXPECT_EQ(EMU_TargetStatus().address.address, 0x2000u);
        EXPECT_TRUE(SentMemory().empty());
        EXPECT_EQ(MemoryModule::The().writes, 0);
    }
}

// What goes out: the flags, the core bytes, the address words and the traffic of accesses that
// are allowed.
TEST_F(Pipeline, RequestsOnTheWire) {
    struct Case {
        const char *name;
        bool write;
        void (*setup)();
        ParAddress address;
        std::uint32_t flags;
        int core;
        int status;
        std::uint32_t wireAccess, wireFlags;
        std::uint8_t core10, core11;
    };
    const Case cases[] = {
        {"plain read", false, [] {}, At(0x100), 0, -1, 1, kData, 0, 0, 0},
        {"only 24 flag bits travel", false, [] {}, At(0x100), 0x01000010u | EMU_MAF_CACHE, -1, 1, kData,
         0x10u | EMU_MAF_CACHE, 0, 0},
        {"VOLATILE turns the cache flag into the preview flag", false,
         [] { g_attributes = EMU_MAP_VOLATILE; }, At(0x100), EMU_MAF_CACHE, -1, 1, kData, EMU_MAF_PREVIEW, 0,
         0},
        {"VOLATILE write drops the cache flag", true, [] { g_attributes = EMU_MAP_VOLATILE; }, At(0x100),
         EMU_MAF_CACHE, -1, 1, kData, 0, 0, 0},
        {"core above 255", false, [] {}, At(0x100), 0, 0x12C, 1, kData, 0, 0x2C, 0x20},
        {"normal write while only another core runs", true, [] { SetCores(2), SetRunning(1, 1); }, At(0x100),
         0, -1, 1, kData, 0, 0, 0},
        {"run-time read with run-time access while running", false,
         [] {
             EMU_SetInterfaceMode(EMU_IF_MCD);
             EMU_SetTransport(ScriptedLink::Transport);
             SYS_ConfigSeam().runtimeAccessAvailable = true;
             SetRunning(0, 1);
         },
         At(0x100, kData | PAR_ACC_E), 0, -1, 1, kData | PAR_ACC_E, 0, 0, 0},
        {"run-time read of a stopped core", false, [] {}, At(0x100, kData | PAR_ACC_E), 0, -1, 1, kData, 0, 0,
         0},
        {"module of emulation memory only may write while down", true,
         [] {
             EMU_SetSystemMode(EMU_MODE_DOWN);
             EMU_SetInterfaceMode(EMU_IF_EMULATION_ONLY);
             EMU_SetTransport(ScriptedLink::Transport);
         },
         At(0x100), 0, -1, 1, kData, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SetUp();
        c.setup();
        int status = 0;
        bool shared = true;
        if (c.write) {
            status = WriteBlock(c.core, c.address, 8, c.flags, &shared);
        } else {
            const Read r = ReadBlock(c.core, c.address, 8, c.flags);
            status = r.status;
            shared = r.shared;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(shared);
        const std::vector<ScriptedRequest> sent = SentMemory();
        ASSERT_EQ(sent.size(), 1u);
        const ScriptedRequest &r = sent[0];
        EXPECT_EQ(r.Code(), c.write ? EMU_MSG_MEMORY_WRITE : EMU_MSG_MEMORY_READ);
        EXPECT_EQ(r.totalLength, c.write ? EMU_MSG_HEADER + 8 : EMU_READ_REQUEST_LENGTH);
        EXPECT_EQ(U32(r, EMU_MSG_ACCESS), c.wireAccess);
        EXPECT_EQ(U32(r, EMU_MSG_WIDTH) >> 8, c.wireFlags);
        EXPECT_EQ(r.header[EMU_MSG_CORE], c.core10);
        EXPECT_EQ(r.header[EMU_MSG_INSTANCE] & 0xE0, c.core11);
    }
}

TEST_F(Pipeline, HostImageReadsNeverReachTheLinkEvenWhileRunning) {
    SetRunning(0, 1);
    const Read r = ReadBlock(-1, At(0x300, kVm), 4);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.bytes[0], 0x5A);
    EXPECT_EQ(g_vmReads, 1);
    // A map range that the host image serves goes there as an untranslated image access.
    g_attributes = EMU_MAP_VMREAD;
    SetRunning(0, 0);
    EXPECT_EQ(ReadBlock(-1, At(0x300), 4).status, 1);
    EXPECT_EQ(g_vmReads, 2);
    EXPECT_TRUE(SentMemory().empty());
    // Without a host image nothing is mapped there.
    EMU_SetAccessServices(EmuAccessServices{});
    EXPECT_EQ(ReadBlock(-1, At(0x300, kVm), 4).status, 22);
    EXPECT_TRUE(SentMemory().empty());
}

// A block is cut at the end of its translation block and of its map range; the caller loops.
TEST_F(Pipeline, BlocksEndAtTranslationAndMapRanges) {
    MMU_TargetMemorySeam().translationEnabled = true;
    MapBlock(0x1000, 0x80001000);
    MemoryModule::The().Fill(0x80001FFC, {1, 2, 3, 4});
    const Read r = ReadBlock(-1, At(0x1FFC, kNoClass), 8);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.length, 4u);
    EXPECT_EQ(r.done, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.begin() + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(SentMemory().size(), 1u);
    EXPECT_EQ(U32(SentMemory()[0], EMU_MSG_ADDRESS), 0x80001FFCu);

    MMU_TargetMemorySeam().translationEnabled = false;
    g_mapLeft = 3;
    EXPECT_EQ(ReadBlock(-1, At(0x40), 16).length, 3u);
    std::uint32_t length = 16;
    std::vector<std::uint8_t> data(16);
    EXPECT_EQ(EMU_CompleteWriteRequest(EMU_PrepareWriteRequest(-1, At(0x40), &length, 0, data.data(), 0)), 1);
    EXPECT_EQ(length, 3u);
    // Longer than the link carries: one block of the maximum, half of it with status bytes.
    g_mapLeft = 0;
    length = 0x100000;
    EMU_CompleteWriteRequest(
        EMU_PrepareWriteRequest(-1, At(0), &length, 0, std::vector<std::uint8_t>(length).data(), 0));
    EXPECT_EQ(length, 15360u);
    EXPECT_EQ(ReadBlock(-1, At(0), 0x100000, EMU_MAF_TOLERANT).length, 7680u);
}

// The services that answer before the link, in their order; a service that declines passes the
// read on, and each may shorten the block.
TEST_F(Pipeline, ServicesAnswerBeforeTheLink) {
    struct Case {
        const char *name;
        void (*setup)(EmuAccessServices &services);
        ParAddress address;
        std::uint32_t flags;
        std::uint32_t length; // as the builder leaves it
        bool served;          // answered on the host by a service
        int status;
        std::uint32_t wireAccess; // of the request sent when not served
    };
    static const auto serve = [](int core, const ParAddress &a, std::uint32_t *length, int width,
                                 std::uint32_t flags) { return VmRead(core, a, length, width, flags); };
    const std::uint32_t usr = 0x000F0000u | kData;
    const Case cases[] = {
        {"user class", [](EmuAccessServices &s) { s.userClassRead = serve; }, At(0x10, usr), 0, 8, true, 1,
         0},
        {"user class needs bits 23-27 clear", [](EmuAccessServices &s) { s.userClassRead = serve; },
         At(0x10, usr | 0x00800000u), 0, 8, false, 1, usr | 0x00800000u},
        {"context-tracking view",
         [](EmuAccessServices &s) {
             s.contextTrackingActive = [] { return true; };
             s.contextTrackingOfferRead = serve;
         },
         At(0x10), 0, 8, true, 1, 0},
        {"raw reads skip the context-tracking view",
         [](EmuAccessServices &s) {
             s.contextTrackingActive = [] { return true; };
             s.contextTrackingOfferRead = serve;
         },
         At(0x10), EMU_MAF_RAW, 8, false, 1, kData},
        {"flash range shortens",
         [](EmuAccessServices &s) {
             s.flashHookActive = [] { return true; };
             s.flashOfferRead = [](int, const ParAddress &, std::uint32_t *length, int,
                                   std::uint32_t) -> EmuMessage * {
                 *length = 2;
                 return nullptr;
             };
         },
         At(0x10), 0, 2, false, 1, kData},
        {"memory cache offer",
         [](EmuAccessServices &s) {
             s.cacheEnabled = [] { return true; };
             s.cacheOfferRead = serve;
         },
         At(0x10), 0, 8, true, 1, 0},
        {"memory cache lookup with the cache flag", [](EmuAccessServices &s) { s.cacheLookup = serve; },
         At(0x10), EMU_MAF_CACHE, 8, true, 1, 0},
        {"no lookup without a cache flag", [](EmuAccessServices &s) { s.cacheLookup = serve; }, At(0x10), 0,
         8, false, 1, kData},
        {"emulation memory while down",
         [](EmuAccessServices &s) {
             EMU_SetInterfaceMode(EMU_IF_EMULATION_MEMORY);
             EMU_SetTransport(ScriptedLink::Transport);
             EMU_SetSystemMode(EMU_MODE_DOWN);
             s.emulationMemoryMap = [](ParAddress *a, std::uint32_t *left) {
                 a->access |= 0x00200000u;
                 *left = 4;
             };
             s.emulationMemoryAccess = [](EmuMessage *m) {
                 std::memset(m->Payload(), 0x5A, m->GetU32(EMU_MSG_LENGTH));
                 m->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(m->GetU32(EMU_MSG_LENGTH)));
                 m->bytes[EMU_MSG_STATUS] = 1;
             };
         },
         At(0x10), 0, 4, true, 1, 0},
        {"emulation marks are cleared while up",
         [](EmuAccessServices &) {
             EMU_SetInterfaceMode(EMU_IF_EMULATION_MEMORY);
             EMU_SetTransport(ScriptedLink::Transport);
         },
         At(0x10, kData | 0x00700000u), 0, 8, false, 1, kData},
        {"reserved range ahead shortens", [](EmuAccessServices &s) { Reserve(s, At(0x18, 0), At(0x1F, 0)); },
         At(0x10), 0, 8, false, 1, kData},
        {"inside the reserved range is refused",
         [](EmuAccessServices &s) { Reserve(s, At(0x0C, 0), At(0x13, 0)); }, At(0x10), 0, 4, true, 115, 0},
        {"a reserved range of another bus class does not apply",
         [](EmuAccessServices &s) { Reserve(s, At(0x0C, PAR_MEMCLASS_BUS), At(0x13, PAR_MEMCLASS_BUS)); },
         At(0x10), 0, 8, false, 1, kData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SetUp();
        EmuAccessServices services;
        c.setup(services);
        EMU_SetAccessServices(services);
        const Read r = ReadBlock(-1, c.address, 8, c.flags);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.shared || !SentMemory().size(), c.served);
        if (c.served && c.status == 1)
            EXPECT_EQ(r.bytes[0], 0x5A);
        if (!c.served) {
            ASSERT_EQ(SentMemory().size(), 1u);
            EXPECT_EQ(U32(SentMemory()[0], EMU_MSG_ACCESS), c.wireAccess);
            EXPECT_EQ(U32(SentMemory()[0], EMU_MSG_LENGTH), c.length);
        }
    }
}

// A bus error of an address whose A bit the emulation-memory mapping removed is tried once more
// with the translated address.
TEST_F(Pipeline, BusErrorRetriedWithTheTranslatedAddress) {
    MMU_TargetMemorySeam().translationEnabled = true;
    const std::uint32_t absolute = kNoClass | PAR_ACC_A;
    MapBlock(0x1000, 0x5000, absolute);
    // The mapping applies to reads while down, where only a pipelined server still takes them.
    EMU_SetInterfaceMode(EMU_IF_EMULATION_MEMORY | EMU_IF_PIPELINED);
    EMU_SetTransport(ScriptedLink::Transport);
    EMU_SetSystemMode(EMU_MODE_DOWN);
    EmuAccessServices services;
    services.emulationMemoryMap = [](ParAddress *a, std::uint32_t *) { a->access &= ~PAR_ACC_A; };
    EMU_SetAccessServices(services);
    MemoryModule::The().refused.push_back({0x5000, 0x5000, 16});
    MemoryModule::The().Fill(0x5004, {0x42});
    const Read r = ReadBlock(-1, At(0x1000, kNoClass), 1);
    ASSERT_EQ(SentMemory().size(), 2u);
    EXPECT_FALSE(U32(SentMemory()[0], EMU_MSG_ACCESS) & PAR_ACC_A);
    EXPECT_TRUE(U32(SentMemory()[1], EMU_MSG_ACCESS) & PAR_ACC_A);
    EXPECT_EQ(r.status, 16);
    // Other failures are returned as they are.
    EXPECT_EQ(ReadBlock(-1, At(0x1004, kNoClass), 1).status, 1);
}

TEST_F(Pipeline, QueuedRequestsAreMarkedOnPipelinedModules) {
    ScriptedLink::UsePipelinedChannel();
    EMU_SetTransport(ScriptedLink::Transport);
    for (const std::uint32_t flags : {0u, std::uint32_t{EMU_MAF_QUEUE}}) {
        SCOPED_TRACE(flags);
        Sent().clear();
        EXPECT_EQ(ReadBlock(-1, At(0x10), 4, flags).status, 1);
        ASSERT_EQ(SentMemory().size(), 1u);
        EXPECT_EQ((SentMemory()[0].header[6] & 0x80) != 0, flags != 0);
    }
}

// The module's reply is never copied past what was asked.
TEST_F(Pipeline, RepliesLongerOrShorterThanAskedStayInsideTheBuffer) {
    MemoryModule::The().Fill(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
    MemoryModule::The().extraReply = 8;
    Read r = ReadBlock(-1, At(0x100), 4);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.done, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.begin() + 5),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 0xCC}));
    EXPECT_EQ(EMU_TargetStatus().code, 255);
    EXPECT_EQ(EMU_TargetStatus().address.address, 0x100u);

    // Short: what came is delivered, the rest is a failure at the first byte missing.
    MemoryModule::The().extraReply = 0;
    MemoryModule::The().shortReply = 3;
    r = ReadBlock(-1, At(0x100), 8);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.done, 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.begin() + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 0xCC}));
    EXPECT_EQ(EMU_TargetStatus().address.address, 0x103u);

    // Direct sends longer than a message carries go nowhere.
    const std::vector<std::uint8_t> huge(20000, 0x33);
    Sent().clear();
    EXPECT_EQ(EMU_CompleteWriteRequest(EMU_SendWriteRequest(0, At(0x100), 20000, 1, huge.data(), 0)), 255);
    std::vector<std::uint8_t> buffer(20000);
    EXPECT_EQ(EMU_CompleteReadRequest(0, At(0x100), 20000, 1, EMU_SendReadRequest(0, At(0x100), 20000, 1, 0),
                                      buffer.data(), nullptr, 0, nullptr),
              255);
    EXPECT_TRUE(SentMemory().empty());
    // As the message layer's own overflow, that is a link failure that the next poll reports.
    EMU_MsgClearPendingEvent();

    // A failing read of the pipelined server delivers what came before the failure, at most what
    // was asked, with its status bytes.
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    EMU_SetTransport(ScriptedLink::Transport);
    struct Case {
        std::uint32_t flags;
        int replyLength;
        std::uint32_t done;
        int status;
    };
    for (const Case &c : {Case{0, 3, 3, 16}, Case{0, 200, 8, 255}, Case{EMU_MAF_TOLERANT, 6, 3, 16},
                          Case{EMU_MAF_TOLERANT, 64, 8, 255}}) {
        SCOPED_TRACE(c.replyLength);
        ScriptedReply reply(16, c.replyLength);
        reply.payload.assign(static_cast<std::size_t>(c.replyLength), 0x77);
        ScriptedLink::The().replies.push_back(reply);
        std::uint32_t length = 8, done = 99;
        EmuMessage *m = EMU_PrepareReadRequest(-1, At(0x100), &length, 0, c.flags);
        std::vector<std::uint8_t> buffer(16, 0xCC), status(16, 0xCC);
        EXPECT_EQ(EMU_CompleteReadRequest(-1, At(0x100), length, 0, m, buffer.data(), status.data(), c.flags,
                                          &done),
                  c.status);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(buffer[c.done - 1], 0x77);
        EXPECT_EQ(buffer[8], 0xCC);
        EXPECT_EQ(status[8], 0xCC);
    }
}

TEST_F(Pipeline, TolerantReadsCarryStatusBytes) {
    MemoryModule::The().Fill(0x200, {9, 8, 7, 6});
    MemoryModule::The().refused.push_back({0x202, 0x202, 16});
    std::uint32_t length = 4, done = 0;
    EmuMessage *m = EMU_PrepareReadRequest(-1, At(0x200), &length, 0, EMU_MAF_TOLERANT);
    std::uint8_t buffer[4], status[4];
    ASSERT_EQ(EMU_CompleteReadRequest(-1, At(0x200), length, 0, m, buffer, status, EMU_MAF_TOLERANT, &done),
              1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), (std::vector<std::uint8_t>{9, 8, 0, 6}));
    EXPECT_EQ(std::vector<std::uint8_t>(status, status + 4), (std::vector<std::uint8_t>{1, 1, 0, 1}));
}

// A run-time access to a running core may stop it, access, and start it again.
TEST_F(Pipeline, StopAndGo) {
    MemoryModule::The().Fill(0x400, {0xDE, 0xAD});
    struct Case {
        const char *name;
        bool stuck;
        int breakStatus;
        int status;
        bool readSent;
    };
    const Case cases[] = {
        {"stops, reads, restarts", false, 1, 1, true},
        {"break refused", false, 16, 6, false},
        {"core does not stop within 500 ms", true, 1, 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SetUp();
        MemoryModule::The().Fill(0x400, {0xDE, 0xAD});
        SetRunning(0, 1);
        g_running = true;
        g_stuck = c.stuck;
        if (c.breakStatus != 1) {
            MemoryModule::The().forcedStatus = c.breakStatus;
            MemoryModule::The().forcedCount = 1;
        }
        const Read r = ReadBlock(-1, At(0x400, kData | PAR_ACC_E), 2, EMU_MAF_STOP_AND_GO);
        EXPECT_EQ(r.status, c.status);
        std::vector<int> codes;
        for (const ScriptedRequest &q : Sent())
            if (q.Code() != 2)
                codes.push_back(q.Code());
        if (c.readSent) {
            EXPECT_TRUE(r.shared);
            EXPECT_EQ(r.bytes[0], 0xDE);
            EXPECT_EQ(r.bytes[1], 0xAD);
            const auto at = [&codes](int code) {
                return std::find(codes.begin(), codes.end(), code) - codes.begin();
            };
            ASSERT_LT(at(EMU_MSG_MEMORY_READ), static_cast<long>(codes.size()));
            EXPECT_LT(at(EMU_RUN_BREAK), at(EMU_MSG_MEMORY_READ));
            EXPECT_GT(at(EMU_RUN_GO), at(EMU_MSG_MEMORY_READ));
            EXPECT_LT(at(EMU_RUN_GO), static_cast<long>(codes.size()));
            EXPECT_EQ(U32(SentMemory()[0], EMU_MSG_WIDTH) >> 8, std::uint32_t{EMU_MAF_STOP_AND_GO});
        } else {
            EXPECT_TRUE(SentMemory().empty());
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes[0], EMU_RUN_BREAK);
        }
    }
}

// The SYStem.MemAccess StopAndGo setting makes a run-time access stop the running target even
// without the caller asking.
TEST_F(Pipeline, RuntimeAccessDecisions) {
    struct Case {
        const char *name;
        std::uint32_t interface;
        bool runtime, stopAndGo;
        int mode, state;
        std::uint32_t access, flags;
        std::uint32_t flagsOut, accessOut;
        bool isRuntime, canAccess;
    };
    const std::uint32_t e = kData | PAR_ACC_E;
    const Case cases[] = {
        {"no E bit", 0, true, false, EMU_MODE_UP, 1, kData, 0, 0, kData, false, false},
        {"non-intrusive", EMU_IF_MCD, true, false, EMU_MODE_UP, 1, e, 0, 0, e, true, true},
        {"run-time flag on a back end without it", 0, true, false, EMU_MODE_UP, 1, e, 0, 0, kData, false,
         false},
        {"stop-and-go setting, running", 0, false, true, EMU_MODE_UP, 1, e, 0, EMU_MAF_STOP_AND_GO, e, false,
         false},
        {"stop-and-go flag, stopped", 0, false, false, EMU_MODE_UP, 0, e, EMU_MAF_STOP_AND_GO,
         EMU_MAF_STOP_AND_GO, kData, false, true},
        {"stopped core", 0, false, false, EMU_MODE_UP, 0, kData, 0, 0, kData, false, true},
        {"VM while running", 0, false, false, EMU_MODE_UP, 1, kVm, 0, 0, kVm, false, true},
        {"system in prepare", 0, false, false, EMU_MODE_PREPARE, 0, kData, 0, 0, kData, false, false},
        {"prepare on hardware", 0, false, false, EMU_MODE_PREPARE_STANDBY, 0, kVm, 0, 0, kVm, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EMU_SetInterfaceMode(c.interface);
        SYS_ConfigSeam().runtimeAccessAvailable = c.runtime;
        SYS_ConfigSeam().memAccess = c.stopAndGo ? SysConfigSeam::kMemAccessStopAndGo : 3;
        EMU_SetSystemMode(c.mode);
        SetRunning(0, c.state);
        ParAddress a = At(0x10, c.access);
        EXPECT_EQ(EMU_IsRuntimeAccess(a), c.isRuntime);
        EXPECT_EQ(EMU_CanAccessMemoryNow(a), c.canAccess);
        EXPECT_EQ(EMU_AdjustRuntimeAccess(&a, 4, c.flags), c.flagsOut);
        EXPECT_EQ(a.access, c.accessOut);
    }
    // Resolution: a run-time result when run-time access is available, the physical one otherwise.
    EMU_SetInterfaceMode(EMU_IF_MCD);
    SYS_ConfigSeam().runtimeAccessAvailable = true;
    ParAddress a = At(0x20), physical, result;
    EXPECT_NE(EMU_ResolveAccessAddress(&a, &physical, &result), 0);
    EXPECT_TRUE(result.access & PAR_ACC_E);
    EXPECT_EQ(result.address, 0x20u);
    SYS_ConfigSeam().runtimeAccessAvailable = false;
    EXPECT_EQ(EMU_ResolveAccessAddress(&a, &physical, &result), 0);
    EXPECT_EQ(result, physical);
}

TEST_F(Pipeline, AccessWidthChooser) {
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        int width;
        bool wide;
        int chosen;
    };
    const Case cases[] = {
        {0x1002, 6, 0, false, 2},  {0x1000, 8, 8, false, 4},   {0x1001, 4, 4, false, 1},
        {0x1000, 8, 0, false, 4},  {0x1001, 3, 0, false, 1},   {0x1000, 6, 4, false, 1},
        {0x1000, 10, 5, false, 1}, {0x1000, 32, 16, false, 4}, {0x1000, 32, 16, true, 16},
        {0x1000, 16, 8, true, 4},  {0x1008, 16, 16, true, 1},  {0x1000, 64, 32, true, 16},
        {0x1000, 20, 5, false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset + c.length * 0x10000 + c.width);
        MMU_TargetMemorySeam().wideAccess = c.wide;
        EXPECT_EQ(EMU_ChooseAccessWidth(c.offset, c.length, c.width), c.chosen);
    }
}

TEST_F(Pipeline, BlockSizeLearning) {
    struct Case {
        const char *name;
        std::int64_t estimate;
        std::uint32_t block, moved;
        std::int64_t elapsed;
        bool smallBlocks;
        std::uint32_t next;
    };
    const Case cases[] = {
        {"first block", 0, 256, 0, 0, false, 256},
        {"fast full block grows eightfold", 0, 1024, 1024, 30 * kMs, false, 8192},
        {"the round trip is subtracted first", 20 * kMs, 1024, 1024, 50 * kMs, false, 8192},
        {"at most the link's block", 0, 4096, 4096, 10 * kMs, false, 15360},
        {"at most a small-block link's block", 0, 1024, 1024, 10 * kMs, true, 4096},
        {"60 ms grows fourfold", 0, 1024, 1024, 60 * kMs, false, 4096},
        {"120 ms doubles", 0, 1024, 1024, 120 * kMs, false, 2048},
        {"200 ms keeps", 0, 1024, 1024, 200 * kMs, false, 1024},
        {"slow block shrinks", 0, 1024, 1024, 600 * kMs, false, 512},
        {"slow big block shrinks to 8192", 0, 15360, 15360, 600 * kMs, false, 8192},
        {"slow small block stays", 0, 256, 256, 600 * kMs, false, 256},
        {"within the round trip counts as instant", 20 * kMs, 512, 512, 15 * kMs, false, 4096},
        {"a part block is scaled up", 0, 1024, 512, 40 * kMs, false, 4096},
        {"too few bytes moved", 0, 1024, 32, 1 * kMs, false, 1024},
        {"full-size block stays", 0, 15360, 15360, 1 * kMs, false, 15360},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        if (c.smallBlocks) {
            std::uint8_t reply[256] = {};
            HBX_ParseConfigLine("SMALLBLOCKS", reply);
        }
        EXPECT_EQ(EMU_MaxBlockSize(), c.smallBlocks ? 4096u : 15360u);
        EMU_SetRoundTripEstimate(c.estimate);
        EXPECT_EQ(EMU_NextBlockSize(c.block, c.moved, c.elapsed), c.next);
    }
    QVX_TestResetAll();
    EmuAccessServices flash;
    flash.flashHookActive = [] { return true; };
    EMU_SetAccessServices(flash);
    EXPECT_EQ(EMU_NextBlockSize(256, 256, 900 * kMs), 15360u);
}

// Small successful reads of the module feed the round-trip estimate.
TEST_F(Pipeline, RoundTripEstimate) {
    struct Case {
        const char *name;
        std::int64_t before, takes;
        std::uint32_t length;
        int forcedStatus;
        std::int64_t after;
    };
    const std::int64_t big = std::int64_t{1} << 40;
    const Case cases[] = {
        {"first measure", 0, 5000, 4, 1, 5000},
        {"slower raises by a tenth", 1000, 2000, 16, 1, 1100},
        {"faster lowers by a tenth", 1000, 500, 1, 1, 900},
        {"equal keeps", 1000, 1000, 8, 1, 1000},
        {"64 bits", big, big * 2, 4, 1, big * 11 / 10},
        {"bulk reads do not count", 1000, 5000, 17, 1, 1000},
        {"failed reads do not count", 1000, 5000, 4, 16, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SetUp();
        EMU_SetRoundTripEstimate(c.before);
        g_replyTakes = c.takes;
        if (c.forcedStatus != 1) {
            MemoryModule::The().forcedStatus = c.forcedStatus;
            MemoryModule::The().forcedCount = 1;
        }
        ReadBlock(-1, At(0x100), c.length);
        EXPECT_EQ(EMU_RoundTripEstimate(), c.after);
    }
    // Refusals answered on the host are not link latency.
    EMU_SetRoundTripEstimate(0);
    EMU_SetSystemMode(EMU_MODE_DOWN);
    ReadBlock(-1, At(0x100), 4);
    EXPECT_EQ(EMU_RoundTripEstimate(), 0);
}

TEST_F(Pipeline, CopyAccessDataSwapsWholeUnits) {
    const std::uint8_t source[7] = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        std::uint32_t length;
        int width;
        std::uint32_t flags;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {4, 2, EMU_MAF_SWAP, {2, 1, 4, 3}},
        {4, 4, EMU_MAF_SWAP, {4, 3, 2, 1}},
        {7, 4, EMU_MAF_SWAP, {4, 3, 2, 1, 5, 6, 7}},
        {4, 8, EMU_MAF_SWAP, {1, 2, 3, 4}},
        {4, 4, 0, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length * 100 + c.width);
        std::vector<std::uint8_t> out(c.length + 1, 0xEE);
        EMU_CopyAccessData(out.data(), source, c.length, c.width, c.flags);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + c.length), c.expected);
        EXPECT_EQ(out[c.length], 0xEE);
    }
    // Swapped on the way out: the module holds the bytes reversed per unit.
    std::uint32_t length = 4;
    const std::uint8_t value[4] = {0x11, 0x22, 0x33, 0x44};
    EMU_CompleteWriteRequest(EMU_PrepareWriteRequest(-1, At(0x500), &length, 4, value, EMU_MAF_SWAP));
    EXPECT_EQ(MemoryModule::The().Get(0x500), 0x44);
    EXPECT_EQ(MemoryModule::The().Get(0x503), 0x11);
}

// The memory layer's own translation entry follows changes of the translation.
TEST_F(Pipeline, TranslateBlockCachedFollowsTheGeneration) {
    MMU_TargetMemorySeam().translationEnabled = true;
    MapBlock(0x1000, 0x80001000);
    ParAddress physical;
    std::uint32_t left = 0, start = 0;
    EMU_TranslateBlockCached(At(0x1800, kNoClass), &physical, &left, &start, 0);
    EXPECT_EQ(physical.address, 0x80001800u);
    EXPECT_EQ(left, 0x800u);
    EXPECT_EQ(start, 0x1000u);
    // The same block elsewhere, after a flush.
    TRANS_FreeList();
    MapBlock(0x1000, 0x90001000);
    MMU_FlushTranslationCache(false);
    EMU_TranslateBlockCached(At(0x1804, kNoClass), &physical, nullptr, nullptr, 0);
    EXPECT_EQ(physical.address, 0x90001804u);
    MMU_SetProtection(true);
    TRANS_FreeList();
    TRANS_RebuildIndex();
    MMU_FlushTranslationCache(false);
    EMU_TranslateBlockCached(At(0x1804, kNoClass), &physical, &left, nullptr, 0);
    EXPECT_EQ(physical.access, 0u);
    EXPECT_EQ(physical.attribute, 0u);
}

// Writes change what translations and the memory cache hold; flag 0x10000 keeps the cache.
TEST_F(Pipeline, WritesInvalidateCachesAndNotify) {
    static int invalidations, notified;
    invalidations = notified = 0;
    EmuAccessServices services;
    services.cacheInvalidate = [] { ++invalidations; };
    services.notifyWrite = [](int, const ParAddress &, std::uint32_t length, const std::uint8_t *) {
        notified += static_cast<int>(length);
    };
    EMU_SetAccessServices(services);
    const std::uint32_t generation = MMU_Generation();
    EXPECT_EQ(WriteBlock(-1, At(0x600), 4), 1);
    EXPECT_EQ(invalidations, 1);
    EXPECT_NE(MMU_Generation(), generation);
    EXPECT_EQ(WriteBlock(-1, At(0x600), 4, EMU_MAF_KEEP_CACHE), 1);
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(notified, 8);
    EXPECT_EQ(MemoryModule::The().Get(0x603), 0xA5);
}

// The access log takes module requests by its switches and host answers only when asked.
TEST_F(Pipeline, AccessLog) {
    static std::vector<int> logged;
    logged.clear();
    struct Case {
        std::uint32_t readLog;
        bool refused, failed;
        bool expected;
    };
    const Case cases[] = {
        {EMU_ACCESSLOG_ALL, false, false, true},   {EMU_ACCESSLOG_FAILED, false, false, false},
        {EMU_ACCESSLOG_FAILED, false, true, true}, {EMU_ACCESSLOG_ALL, true, false, false},
        {EMU_ACCESSLOG_HOST, true, false, true},   {EMU_ACCESSLOG_HOST, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.readLog * 100 + c.refused * 10 + c.failed);
        logged.clear();
        EmuAccessServices services;
        services.logRequest = [](const EmuMessage *, int kind) { logged.push_back(kind); };
        services.readLog = c.readLog;
        EMU_SetAccessServices(services);
        EMU_SetSystemMode(c.refused ? EMU_MODE_DOWN : EMU_MODE_UP);
        if (c.failed) {
            MemoryModule::The().forcedStatus = 16;
            MemoryModule::The().forcedCount = 1;
        }
        ReadBlock(-1, At(0x100), 4);
        EXPECT_EQ(logged, c.expected ? std::vector<int>{EMU_ACCESSLOG_READ} : std::vector<int>{});
    }
}

} // namespace
