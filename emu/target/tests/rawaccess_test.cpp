#include <cstdint>
#include <cstring>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/sysconfig.h"
#include "emu/target/pipeline.h"
#include "emu/target/rawaccess.h"
#include "emu/target/registeraccess.h"
#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

class RawAccessTest : public MemoryModuleTest {
protected:
    void SetUp() override {
        MemoryModuleTest::SetUp();
        Module().Fill(0x1000, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    }
    static std::vector<ScriptedRequest> &Requests() { return ScriptedLink::The().requests; }
    static std::uint32_t Word(const ScriptedRequest &r, int offset) {
        return r.header[offset] | r.header[offset + 1] << 8 | r.header[offset + 2] << 16 |
               static_cast<std::uint32_t>(r.header[offset + 3]) << 24;
    }
    static ParAddress At(std::uint32_t offset) { return {offset, PAR_ACC_DATA, 0}; }
};

TEST_F(RawAccessTest, PortsChooseTheMessage) {
    struct Case {
        int port;
        int readCode, writeCode, subCode;
    };
    const Case cases[] = {{-1, 10, 11, 0}, {0, 65, 66, 0}, {2, 65, 66, 2}, {7, 65, 66, 7}};
    for (const Case &c : cases) {
        Requests().clear();
        std::uint8_t buffer[4] = {};
        ASSERT_EQ(EMU_ReadRawPort(1, At(0x1002), 4, 2, buffer, c.port, 0, EMU_MAF_QUEUE), 1) << c.port;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4),
                  (std::vector<std::uint8_t>{0x12, 0x13, 0x14, 0x15}));
        const std::uint8_t data[2] = {0xA0, 0xA1};
        ASSERT_EQ(EMU_WriteRawPort(1, At(0x2000), 2, 1, data, c.port, 0, 0), 1) << c.port;
        EXPECT_EQ(Module().Get(0x2001), 0xA1);
        ASSERT_EQ(Requests().size(), 2u);
        const ScriptedRequest &read = Requests()[0], &write = Requests()[1];
        EXPECT_EQ(read.Code(), c.readCode);
        EXPECT_EQ(read.SubCode(), c.subCode);
        EXPECT_EQ(read.header[EMU_MSG_CORE], 1);
        EXPECT_EQ(read.totalLength, EMU_READ_REQUEST_LENGTH);
        EXPECT_EQ(Word(read, EMU_MSG_ADDRESS), 0x1002u);
        EXPECT_EQ(Word(read, EMU_MSG_WIDTH), 2u | EMU_MAF_QUEUE << 8);
        EXPECT_EQ(write.Code(), c.writeCode);
        EXPECT_EQ(write.SubCode(), c.subCode);
        EXPECT_EQ(write.totalLength, EMU_MSG_HEADER + 2);
    }
}

TEST_F(RawAccessTest, SpaceReadsSendNoFlagsAndNameTheCore) {
    struct Case {
        int core;
        std::uint8_t coreByte;
        std::uint8_t highCoreBits; // bits 5-7 of the instance byte
    };
    EMU_Run().currentCore = 0;
    const Case cases[] = {{0, 0, 0}, {3, 3, 0}, {0x2F5, 0xF5, 2}};
    for (const Case &c : cases) {
        Requests().clear();
        std::uint8_t buffer[2] = {};
        ASSERT_EQ(EMU_ReadRawSpace(c.core, At(0x1006), 2, 1, buffer), 1);
        EXPECT_EQ(buffer[1], 0x17);
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0].Code(), EMU_MSG_MEMORY_READ);
        EXPECT_EQ(Requests()[0].header[EMU_MSG_CORE], c.coreByte);
        EXPECT_EQ(Requests()[0].header[EMU_MSG_INSTANCE] >> 5, c.highCoreBits);
        EXPECT_EQ(Word(Requests()[0], EMU_MSG_WIDTH), 1u);
    }
}

TEST_F(RawAccessTest, ReadsGiveTheRequestBackOnlyOnFailure) {
    Module().refused.push_back({0x3000, 0x30FF, 16});
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(EMU_ReadRaw(-1, At(0x1000), 4, 4, buffer), nullptr);
    EXPECT_EQ(buffer[3], 0x13);
    EXPECT_EQ(EMU_ReadRawCurrent(At(0x1004), 4, 4, buffer), nullptr);
    EXPECT_EQ(buffer[0], 0x14);

    for (EmuMessage *(*read)(const ParAddress &, std::uint32_t, int, std::uint8_t *) :
         {+[](const ParAddress &a, std::uint32_t n, int w, std::uint8_t *b) {
              return EMU_ReadRaw(-1, a, n, w, b);
          },
          +[](const ParAddress &a, std::uint32_t n, int w, std::uint8_t *b) {
              return EMU_ReadRawCurrent(a, n, w, b);
          }}) {
        EMU_SetError(1);
        std::memset(buffer, 0x5A, sizeof buffer);
        EmuMessage *failed = read(At(0x3000), 4, 4, buffer);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Status(), 16);
        // The caller completes it, which records the failure.
        EXPECT_EQ(EMU_MsgComplete(failed), 16);
        EXPECT_EQ(EMU_TargetStatus().code, 16);
        EXPECT_EQ(buffer[0], 0x5A) << "nothing is copied from a failed reply";
    }
}

TEST_F(RawAccessTest, RawReadsIgnoreTheTranslation) {
    MMU_TargetMemorySeam().translationEnabled = true;
    TRANS_AddEntry(At(0x1000), At(0x1FFF), At(0x40001000), At(0x40001FFF), 0);
    TRANS_RebuildIndex();
    std::uint8_t buffer[4] = {};
    ASSERT_EQ(EMU_ReadRaw(-1, At(0x1000), 4, 4, buffer), nullptr);
    EXPECT_EQ(buffer[0], 0x10);
    ASSERT_EQ(EMU_ReadRawSpace(-1, At(0x1000), 4, 4, buffer), 1);
    for (const ScriptedRequest &r : Requests())
        EXPECT_EQ(Word(r, EMU_MSG_ADDRESS), 0x1000u);
}

TEST_F(RawAccessTest, MessageReadsCountWhatArrived) {
    struct Case {
        int shortReply, extraReply;
        std::uint32_t refusedFrom; // 0: none
        std::uint32_t flags;
        int status;
        std::uint32_t done;
        std::vector<std::uint8_t> statusBytes;
    };
    const Case cases[] = {
        {-1, 0, 0, 0, 1, 4, {}},
        {-1, 0, 0, EMU_MAF_TOLERANT, 1, 4, {1, 1, 1, 1}},
        {-1, 0, 0x1002, EMU_MAF_TOLERANT, 1, 4, {1, 1, 0, 0}},
        // A reply that carries more than was asked is not copied past the buffer.
        {-1, 6, 0, 0, 1, 4, {}},
        {-1, 0, 0x1002, 0, 16, 0, {}},
    };
    for (const Case &c : cases) {
        Module().shortReply = c.shortReply;
        Module().extraReply = c.extraReply;
        Module().refused.clear();
        if (c.refusedFrom)
            Module().refused.push_back({c.refusedFrom, 0x10FF, 16});
        std::uint8_t buffer[8], status[8];
        std::memset(buffer, 0x5A, sizeof buffer);
        std::memset(status, 0x5A, sizeof status);
        std::uint32_t done = 99;
        EmuMessage *request = EMU_ReadRawMessage(-1, At(0x1000), 4, 1, buffer, status, c.flags, &done);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->Status(), c.status);
        EXPECT_EQ(done, c.done);
        EMU_MsgComplete(request);
        for (std::uint32_t i = 0; i < c.done; ++i)
            EXPECT_EQ(buffer[i], c.refusedFrom && 0x1000 + i >= c.refusedFrom ? 0 : 0x10 + i) << i;
        for (std::size_t i = 0; i < c.statusBytes.size(); ++i)
            EXPECT_EQ(status[i], c.statusBytes[i]) << i;
        EXPECT_EQ(buffer[4], 0x5A);
        EXPECT_EQ(status[4], 0x5A);
    }
}

TEST_F(RawAccessTest, WritesFlushTheCachesAndReturnFailures) {
    int invalidations = 0;
    static int *counter = nullptr;
    counter = &invalidations;
    EMU_RegisterAccessHooks().invalidateTargetCaches = [] { ++*counter; };
    const std::uint32_t generation = MMU_Generation();
    const std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(EMU_WriteRaw(-1, At(0x2000), 4, 4, data), nullptr);
    EXPECT_EQ(Module().Get(0x2003), 4);
    EXPECT_EQ(EMU_WriteRawCurrent(At(0x2004), 4, 4, data), nullptr);
    EXPECT_EQ(Module().Get(0x2004), 1);
    EXPECT_EQ(invalidations, 2);
    EXPECT_NE(MMU_Generation(), generation);

    Module().refused.push_back({0x2100, 0x21FF, 16});
    EmuMessage *failed = EMU_WriteRaw(-1, At(0x2100), 4, 4, data);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(EMU_MsgComplete(failed), 16);
}

TEST_F(RawAccessTest, LengthsBeyondOneMessageAreRefusedOnTheHost) {
    std::vector<std::uint8_t> big(4u << 20);
    const std::uint32_t length = static_cast<std::uint32_t>(big.size());
    // The maximum itself goes out.
    EXPECT_EQ(EMU_ReadRawSpace(-1, At(0x1000), 15360, 4, big.data()), 1);
    Requests().clear();
    EXPECT_EQ(EMU_ReadRawSpace(-1, At(0x1000), length, 4, big.data()), 255);
    EXPECT_EQ(EMU_ReadRawPort(-1, At(0x1000), 15361, 1, big.data(), 2, 0, 0), 255);
    EXPECT_EQ(EMU_WriteRawPort(-1, At(0x1000), length, 4, big.data(), -1, 0, 0), 255);
    EXPECT_TRUE(Requests().empty());
    for (EmuMessage *request : {EMU_ReadRaw(-1, At(0x1000), length, 4, big.data()),
                                EMU_ReadRawCurrent(At(0x1000), length, 4, big.data()),
                                EMU_WriteRaw(-1, At(0x1000), length, 4, big.data())}) {
        ASSERT_NE(request, nullptr) << "a refusal is never success";
        EMU_SetError(1);
        EXPECT_EQ(EMU_MsgComplete(request), 255);
        EXPECT_EQ(EMU_TargetStatus().code, 255);
    }
    EXPECT_TRUE(Requests().empty());
}

} // namespace

namespace {

TEST_F(RawAccessTest, ATolerantReplyNeverDeliversMoreThanAsked) {
    // A per-byte failure whose reply claims far more than data and status bytes of the request.
    ScriptedReply reply(16, 40);
    reply.payload.assign(40, 0x77);
    ScriptedLink::The().replies.push_back(reply);
    std::uint8_t buffer[8], status[8];
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memset(status, 0x5A, sizeof status);
    std::uint32_t done = 0;
    EmuMessage *request = EMU_ReadRawMessage(-1, At(0x1000), 4, 1, buffer, status, EMU_MAF_TOLERANT, &done);
    EXPECT_EQ(done, 4u);
    EMU_MsgComplete(request);
    EXPECT_EQ(buffer[3], 0x77);
    EXPECT_EQ(buffer[4], 0x5A);
    EXPECT_EQ(status[3], 16) << "without data and status bytes of the request, each byte gets the status";
    EXPECT_EQ(status[4], 0x5A);
}

class TargetCallTest : public RawAccessTest {
protected:
    void SetUp() override {
        RawAccessTest::SetUp();
        SYS_ConfigSeam().coreNames = {"a"};
        EMU_ResizeRegisterBlocks();
        EMU_InstallRegisterAccess();
        Registers()[REG_PC] = 0x8000;
        Registers()[REG_STATUS] = 0x7;
        Registers()[REG_R27] = 0x7000;
        Registers()[4] = 0x44;
        Registers()[REG_R31] = 0x3131;
    }
    static std::uint32_t *Registers() { return MemoryModule::The().registers[0]; }
};

TEST_F(TargetCallTest, PrepareReapplyAndRestore) {
    const std::uint32_t first = 0xA000, second = 0xC000;
    ASSERT_EQ(EMU_TargetCallPrepare(&first, 0xB000, 0x6000, 0x100, 0x20), 1);
    EXPECT_EQ(Registers()[REG_PC], 0xA000u);
    EXPECT_EQ(Registers()[4], 0x6000u);
    EXPECT_EQ(Registers()[REG_R27], 0x6120u);
    EXPECT_EQ(Registers()[REG_R31], 0xB000u);
    EXPECT_EQ(Registers()[REG_STATUS], 0x4u) << "the routine runs with interrupts off";

    // The routine ran; before its next call the same set-up is applied again.
    Registers()[REG_PC] = 0xA0F0;
    Registers()[4] = 1;
    EMU_ActiveContext().values.valid = 0;
    EMU_RefreshCoreContext(-1);
    ASSERT_EQ(EMU_TargetCallReapply(), 1);
    EXPECT_EQ(Registers()[REG_PC], 0xA000u);
    EXPECT_EQ(Registers()[4], 0x6000u);

    // A second prepare saves over the first: the restore puts back what it found.
    ASSERT_EQ(EMU_TargetCallPrepare(&second, 0xD000, 0x9000, 0, 0), 1);
    EXPECT_EQ(Registers()[REG_PC], 0xC000u);
    EXPECT_EQ(Registers()[REG_R27], 0x9000u);
    ASSERT_EQ(EMU_TargetCallRestore(), 1);
    EXPECT_EQ(Registers()[REG_PC], 0xA000u);
    EXPECT_EQ(Registers()[4], 0x6000u);
    EXPECT_EQ(Registers()[REG_R27], 0x6120u);
    EXPECT_EQ(Registers()[REG_R31], 0xB000u);
}

TEST_F(TargetCallTest, AFailingLinkIsReturned) {
    const std::uint32_t entry = 0xA000;
    MemoryModule::The().forcedStatus = 6;
    MemoryModule::The().forcedCount = 1000;
    EMU_ActiveContext().values.valid = 0;
    EXPECT_EQ(EMU_TargetCallPrepare(&entry, 0xB000, 0x6000, 0, 0), 6);
    EXPECT_EQ(Registers()[REG_PC], 0x8000u);
}

} // namespace
