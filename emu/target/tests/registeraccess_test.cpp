#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/target/registeraccess.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"

namespace {

// A debug module written from the message table: a register file addressed by link offset
// (register set in bits 16 and up), answering reads (30) and writes (31), or a chosen status.
struct TestModule {
    std::uint32_t regs[8][REG_WORD_COUNT] = {};
    int status = 1;
    int readReply = 424; // the reply length a read answers with
    static TestModule &The() {
        static TestModule module;
        return module;
    }
    static int Answer(EmuMessage *message, int) {
        TestModule &m = The();
        message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(m.status);
        message->SetU16(EMU_MSG_REPLYLEN, 0);
        if (m.status != 1)
            return EMU_MSG_HEADER;
        if (message->Code() == EMU_MSG_REGISTER_READ) {
            // Behind the 73 words the reply carries bytes that are not register words.
            std::memset(message->Payload(), 0xEE, static_cast<std::size_t>(m.readReply));
            std::memcpy(message->Payload(), m.regs[0],
                        static_cast<std::size_t>(std::min(m.readReply, REG_READ_WORDS * 4)));
            message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(m.readReply));
            return EMU_MSG_HEADER + m.readReply;
        }
        if (message->Code() == EMU_MSG_REGISTER_SET_READ && message->SubCode() == EMU_REGISTER_SET_SUBCODE) {
            const std::uint32_t set = message->GetU32(EMU_MSG_ADDRESS) / 128;
            if (set >= 8 || message->GetU32(EMU_MSG_LENGTH) != 128) {
                message->bytes[EMU_MSG_STATUS] = 16;
                return EMU_MSG_HEADER;
            }
            std::memcpy(message->Payload(), m.regs[set], 128);
            message->SetU16(EMU_MSG_REPLYLEN, 128);
            return EMU_MSG_HEADER + 128;
        }
        if (message->Code() == EMU_MSG_REGISTER_WRITE) {
            const std::uint32_t offset = message->GetU32(EMU_MSG_ADDRESS);
            const std::uint32_t set = (offset >> 16) & 7, number = (offset & 0xFFFF) / 4;
            if (number < REG_WORD_COUNT)
                m.regs[set][number] = message->GetU32(EMU_MSG_PAYLOAD);
        }
        return EMU_MSG_HEADER;
    }
};

class RegisterAccessTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        TestModule::The() = TestModule{};
        link_ = &ScriptedLink::Install();
        link_->responder = TestModule::Answer;
        EMU_SetInterfaceMode(0);
        EMU_SetTransport(ScriptedLink::Transport);
        EMU_SetSystemMode(EMU_MODE_UP);
        SYS_ConfigSeam().coreNames = {"a", "b"};
        EMU_ResizeRegisterBlocks();
        EMU_InstallRegisterAccess();
        Module()[REG_PC] = 0x8000;
        Module()[REG_STATUS] = 0x1;
        Module()[REG_R27] = 0x7000;
        link_->requests.clear();
    }
    std::uint32_t *Module(int set = 0) { return TestModule::The().regs[set]; }
    RegisterBlock &Core(int core = 0) { return EMU_LiveContext(core); }
    std::vector<std::uint32_t> SentOffsets(int code) const {
        std::vector<std::uint32_t> offsets;
        for (const ScriptedRequest &r : link_->requests)
            if (r.Code() == code)
                offsets.push_back(r.header[16] | r.header[17] << 8 | r.header[18] << 16 |
                                  static_cast<std::uint32_t>(r.header[19]) << 24);
        return offsets;
    }
    ScriptedLink *link_ = nullptr;
};

TEST_F(RegisterAccessTest, ReadFillsTheBlockOnceAndDerivesTheWords) {
    EXPECT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    ASSERT_EQ(link_->requests.size(), 1u);
    const ScriptedRequest &read = link_->requests[0];
    EXPECT_EQ(read.Code(), EMU_MSG_REGISTER_READ);
    EXPECT_EQ(read.totalLength, 28);
    EXPECT_EQ(read.header[EMU_MSG_LENGTH] | read.header[EMU_MSG_LENGTH + 1] << 8, 292);
    const RegisterPart &v = Core().values;
    EXPECT_EQ(v.valid, 1);
    EXPECT_EQ(v.readStatus, 1);
    EXPECT_EQ(v.regs[REG_PC], 0x8000u);
    EXPECT_EQ(v.regs[REG_PP], 0x8000u);
    EXPECT_EQ(v.regs[REG_SP_COPY], 0x7000u);
    EXPECT_EQ(v.statusSynced, 1u);
    EXPECT_EQ(v.machineWord, 255u);
    EXPECT_EQ(v.spaceId, -1);

    // A valid block costs no message.
    EXPECT_EQ(EMU_ReadRegisters(Core(), 0), 0);
    EXPECT_EQ(link_->requests.size(), 1u);
}

TEST_F(RegisterAccessTest, ReadTakesOnlyTheRegisterWordsOfTheReply) {
    struct Case {
        bool pipelined;
        int replyLength;
        std::uint32_t r1; // what r1 holds after the read (it is 0x11 on the module, 0x99 before)
    };
    const Case cases[] = {
        {false, 424, 0x11},
        {false, 1000, 0x11}, // longer than asked: words 73 and up stay as they were
        {true, 424, 0x11},
        {true, 4, 0x99}, // a short pipelined reply replaces only the words it carries
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pipelined << " " << c.replyLength);
        SetUp();
        if (c.pipelined) {
            ScriptedLink::UsePipelinedChannel();
            link_->responder = TestModule::Answer;
        }
        TestModule::The().readReply = c.replyLength;
        Module()[0] = 0x10;
        Module()[1] = 0x11;
        Core().values.regs[1] = 0x99;
        Core().values.regs[75] = 0x75;
        EXPECT_EQ(EMU_ReadRegisters(Core(), 0), 1);
        EXPECT_EQ(Core().values.regs[0], 0x10u);
        EXPECT_EQ(Core().values.regs[1], c.r1);
        EXPECT_EQ(Core().values.regs[75], 0x75u);
    }
}

// The whole-set read (30) and the preparation (29): refusals that send nothing, and failures.
TEST_F(RegisterAccessTest, ReadAndPreparationRefusalsAndFailures) {
    struct Case {
        bool prepare;
        int systemMode;
        bool running;
        int moduleStatus;
        int result;
        std::size_t messages;
    };
    const Case cases[] = {
        {false, EMU_MODE_DOWN, false, 1, 4, 0}, {false, EMU_MODE_PREPARE_STANDBY, false, 1, 4, 0},
        {false, EMU_MODE_UP, true, 1, 8, 0},    {false, EMU_MODE_UP, false, 0x22, 0x22, 1},
        {true, EMU_MODE_UP, false, 1, 1, 1},    {true, EMU_MODE_UP, false, 0x22, 0x22, 1},
        {true, EMU_MODE_UP, true, 1, 8, 0},     {true, EMU_MODE_DOWN, false, 1, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.prepare ? "prepare " : "read ") << c.result);
        SetUp();
        EMU_Run().systemMode = c.systemMode;
        EMU_CurrentCoreState().xrunning = c.running ? 1 : 0;
        TestModule::The().status = c.moduleStatus;
        // Refusals clear even a valid block; a read is sent only for an invalid one, and the
        // preparation leaves the block unread: it is read on demand.
        Core().values.valid = c.messages ? 0 : 1;
        const int result = c.prepare ? EMU_PrepareRegisterAccess() : EMU_ReadRegisters(Core(), 0);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(link_->requests.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(link_->requests[0].Code(),
                      c.prepare ? EMU_MSG_REGISTER_PREPARE : EMU_MSG_REGISTER_READ);
            EXPECT_EQ(link_->requests[0].totalLength, c.prepare ? 40 : 28);
        }
        EXPECT_EQ(Core().values.valid, 0);
        EXPECT_EQ(Core().values.readStatus, c.result);
    }
}

TEST_F(RegisterAccessTest, WritesByRegisterClass) {
    struct Case {
        int number;
        std::uint32_t value;
        std::uint32_t offset; // what goes on the link
        int cachedNumber;     // the word of the block that must hold the value (-1: unchanged)
        bool invalidatesCores;
    };
    const Case cases[] = {
        {5, 0x55, 20, 5, false},
        {REG_PP, 0x9000, 256, REG_PC, false},
        {REG_ESTATUS, 0x3, 33 * 4, REG_ESTATUS, false},
        {REG_STATUS, 0x5, 128, REG_STATUS, false},
        {REG_PTEADDR, 0x1234, 160, -1, true},
        {REG_TLBACC, 0x1234, 164, -1, true},
        {REG_MPUACC, 0x1234, 188, -1, true},
        {60, 0x60, 240, 60, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        SetUp();
        ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
        ASSERT_EQ(EMU_ReadRegisters(Core(1), 0), 1);
        const std::uint32_t before = c.number < REG_WORD_COUNT ? Core().values.regs[c.number] : 0;
        link_->requests.clear();
        EXPECT_EQ(EMU_SetRegister(c.number, c.value), 1);
        EXPECT_EQ(SentOffsets(EMU_MSG_REGISTER_WRITE), std::vector<std::uint32_t>{c.offset});
        if (c.cachedNumber >= 0)
            EXPECT_EQ(Core().values.regs[c.cachedNumber], c.value);
        else
            EXPECT_EQ(Core().values.regs[c.number], before);
        EXPECT_EQ(Core().values.regs[REG_PP], Core().values.regs[REG_PC]);
        EXPECT_EQ(Core(1).values.valid == 0, c.invalidatesCores);
        if (c.invalidatesCores)
            EXPECT_EQ(Core(1).values.readStatus, REG_READ_INVALIDATED);
    }
}

TEST_F(RegisterAccessTest, ShadowRegisterSetsAddressTheCurrentSet) {
    Module()[REG_SHADOW_INFO] = 0x0100;
    Module()[REG_STATUS] = 2u << 10; // CRS 2
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    EXPECT_EQ(Core().values.regs[REG_CRS_COPY], 2u);
    link_->requests.clear();
    EXPECT_EQ(EMU_SetRegister(5, 0xAB), 1);
    EXPECT_EQ(SentOffsets(EMU_MSG_REGISTER_WRITE), std::vector<std::uint32_t>{0x20014});
    EXPECT_EQ(Module(2)[5], 0xABu);
}

TEST_F(RegisterAccessTest, WrittenStatusIsNotWrittenBackAgain) {
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    link_->requests.clear();
    EXPECT_EQ(mem.setRegisterChecked(REG_STATUS, 0x4), 1);
    EXPECT_EQ(Module()[REG_STATUS], 0x4u);
    // The write-back before the next Go or Step compares the block's word with the last written.
    EXPECT_EQ(mem.registerValue(REG_STATUS), 0x4u);
    EXPECT_EQ(mem.registerShadow(REG_STATUS), 0x4u);
    EXPECT_EQ(EMU_FlushPendingRegisters(), 1);
    EXPECT_EQ(SentOffsets(EMU_MSG_REGISTER_WRITE).size(), 1u);

    // A change made in the block only is sent once, lazily.
    mem.setRegisterValue(REG_STATUS, 0x7);
    EXPECT_EQ(Module()[REG_STATUS], 0x4u);
    EXPECT_EQ(EMU_FlushPendingRegisters(), 1);
    EXPECT_EQ(EMU_FlushPendingRegisters(), 1);
    EXPECT_EQ(Module()[REG_STATUS], 0x7u);
    EXPECT_EQ(SentOffsets(EMU_MSG_REGISTER_WRITE).size(), 2u);
}

TEST_F(RegisterAccessTest, RefusedAndLocalWrites) {
    struct Case {
        int kind;
        int systemMode;
        bool running;
        int number;
        int result;
        bool changesBlock;
    };
    const Case cases[] = {
        {REG_KIND_LIVE, EMU_MODE_DOWN, false, 5, 4, false},
        {REG_KIND_LIVE, EMU_MODE_UP, true, 5, 8, false},
        {REG_KIND_RECONSTRUCTED, EMU_MODE_UP, false, 5, 38, false},
        {REG_KIND_LIVE, EMU_MODE_UP, false, REG_WORD_COUNT, 69, false},
        {REG_KIND_LIVE, EMU_MODE_UP, false, -1, 69, false},
        {REG_KIND_FRAME, EMU_MODE_UP, false, 5, 1, true},
        {REG_KIND_VIRTUAL, EMU_MODE_DOWN, false, REG_PP, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " number " << c.number);
        SetUp();
        ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
        RegisterBlock view;
        EMU_RegisterBlockCopy(view, Core());
        view.kind = c.kind;
        EMU_SetActiveContext(&view);
        EMU_Run().systemMode = c.systemMode;
        EMU_CurrentCoreState().xrunning = c.running ? 1 : 0;
        link_->requests.clear();
        EXPECT_EQ(EMU_SetRegister(c.number, 0x4242), c.result);
        EXPECT_TRUE(link_->requests.empty());
        const int word = c.number == REG_PP ? REG_PC : c.number;
        if (word >= 0 && word < REG_WORD_COUNT)
            EXPECT_EQ(view.values.regs[word] == 0x4242, c.changesBlock);
        EXPECT_EQ(Core().values.regs[5], 0u);
        EXPECT_EQ(Module()[5], 0u);
        EMU_SetActiveContext(nullptr);
    }
}

TEST_F(RegisterAccessTest, FailedWriteInvalidatesTheBlock) {
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    TestModule::The().status = 0x22;
    EXPECT_EQ(EMU_SetRegister(5, 1), 0x22);
    EXPECT_EQ(Core().values.valid, 0);
    EXPECT_EQ(Core().values.readStatus, 0x22);
    EXPECT_EQ(EMU_TargetStatus().code, 0x22);
}

TEST_F(RegisterAccessTest, MaskedWriteKeepsTheOtherBits) {
    Module()[REG_ESTATUS] = 0xF0;
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    EXPECT_EQ(EMU_SetRegisterMasked(Core(), REG_ESTATUS, 0x3, 0x1), 1);
    EXPECT_EQ(Module()[REG_ESTATUS], 0xF1u);
    EXPECT_EQ(EMU_SetRegisterMasked(Core(), REG_ESTATUS, 0xFFFFFFFFu, 0x2), 1);
    EXPECT_EQ(Module()[REG_ESTATUS], 0x2u);
}

TEST_F(RegisterAccessTest, WholeSetWrites) {
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    RegisterImage image = Core().values.Image();

    // Unchanged and only the changed ones: nothing sent, the core block is read again later.
    EXPECT_EQ(EMU_WriteRegisterSet(Core(), image, true), 1);
    EXPECT_TRUE(SentOffsets(EMU_MSG_REGISTER_WRITE).empty());
    EXPECT_EQ(Core().values.valid, 0);

    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    link_->requests.clear();
    image.regs[3] = 0x33;
    image.regs[REG_PC] = 0x8100;
    EXPECT_EQ(EMU_WriteRegisterSet(Core(), image, true), 1);
    EXPECT_EQ(SentOffsets(EMU_MSG_REGISTER_WRITE), (std::vector<std::uint32_t>{12, 256}));

    // All of 0 to 64, in ascending order.
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    link_->requests.clear();
    image.regs[7] = 0x77;
    EXPECT_EQ(EMU_SetRegisters(image), 1);
    const std::vector<std::uint32_t> sent = SentOffsets(EMU_MSG_REGISTER_WRITE);
    ASSERT_EQ(sent.size(), 65u);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], i * 4);
    EXPECT_EQ(Module()[7], 0x77u);
    EXPECT_EQ(Module()[REG_PC], 0x8100u);

    // Register.Init: every register written as 0.
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    EXPECT_EQ(EMU_WriteRegisterBlock(Core(), true), 1);
    EXPECT_EQ(Module()[7], 0u);
    EXPECT_EQ(Module()[REG_PC], 0u);

    // The first failure ends the write.
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    link_->requests.clear();
    TestModule::The().status = 0x22;
    EXPECT_EQ(EMU_SetRegisters(image), 0x22);
    EXPECT_EQ(SentOffsets(EMU_MSG_REGISTER_WRITE).size(), 1u);
    EXPECT_EQ(Core().values.readStatus, 0x22);
}

TEST_F(RegisterAccessTest, TargetCallSetsUpAndRestoresTheRegisters) {
    Module()[REG_STATUS] = 0x7;
    Module()[4] = 0x44;
    Module()[REG_R31] = 0x3131;
    ASSERT_EQ(EMU_ReadRegisters(Core(), 0), 1);
    const std::uint32_t entry = 0xA000;
    EXPECT_EQ(EMU_PrepareTargetCall(&entry, 0xB000, 0x6000, 0x100, 0x20), 1);
    EXPECT_EQ(Module()[REG_STATUS], 0x4u);
    EXPECT_EQ(Module()[REG_R27], 0x6120u);
    EXPECT_EQ(Module()[4], 0x6000u);
    EXPECT_EQ(Module()[REG_R31], 0xB000u);
    EXPECT_EQ(Module()[REG_PC], 0xA000u);
    EXPECT_EQ(Core().values.regs[REG_PP], 0xA000u);

    // The routine ran and changed a register; the restore writes back only what differs.
    Module()[REG_PC] = 0xA010;
    Module()[8] = 0x88;
    Core().values.valid = 0;
    link_->requests.clear();
    EXPECT_EQ(EMU_RestoreAfterTargetCall(), 1);
    EXPECT_EQ(
        SentOffsets(EMU_MSG_REGISTER_WRITE),
        (std::vector<std::uint32_t>{4 * 4, 8 * 4, REG_R27 * 4, REG_R31 * 4, REG_STATUS * 4, REG_PC * 4}));
    EXPECT_EQ(Module()[REG_STATUS], 0x7u);
    EXPECT_EQ(Module()[REG_R27], 0x7000u);
    EXPECT_EQ(Module()[4], 0x44u);
    EXPECT_EQ(Module()[8], 0u);
    EXPECT_EQ(Module()[REG_PC], 0x8000u);
}

TEST_F(RegisterAccessTest, ShadowRegisterSetsAreReadWithTheirOwnMessage) {
    struct Case {
        std::uint32_t shadowInfo; // word 72
        int regset;
        int moduleStatus;
        int result;
        bool sent;
    };
    const Case cases[] = {
        {0x0300, 2, 1, 1, true},   {0x0300, 3, 1, 1, true},    {0x0300, 0, 1, 1, true},
        {0x0300, 4, 1, 14, false}, {0x0300, -1, 1, 14, false}, {0x0000, 1, 1, 14, false},
        {0x3F00, 63, 1, 16, true}, // beyond what the module holds: its refusal
        {0x0300, 1, 6, 6, true},
    };
    for (int set = 0; set < 8; ++set)
        for (int r = 0; r < 32; ++r)
            Module(set)[r] = static_cast<std::uint32_t>(set << 8 | r);
    for (const Case &c : cases) {
        link_->requests.clear();
        TestModule::The().status = c.moduleStatus;
        RegisterBlock block;
        block.values.regs[REG_SHADOW_INFO] = c.shadowInfo;
        block.values.regs[5] = 0x55;
        EXPECT_EQ(EMU_ReadShadowRegisterSet(block, c.regset), c.result) << c.regset;
        EXPECT_EQ(block.values.readStatus, c.result) << c.regset;
        EXPECT_EQ(block.values.valid, c.result == 1 ? 1 : 0) << c.regset;
        ASSERT_EQ(link_->requests.size(), c.sent ? 1u : 0u) << c.regset;
        if (c.sent) {
            const ScriptedRequest &r = link_->requests[0];
            EXPECT_EQ(r.Code(), EMU_MSG_REGISTER_SET_READ);
            EXPECT_EQ(r.SubCode(), EMU_REGISTER_SET_SUBCODE);
            EXPECT_EQ(SentOffsets(EMU_MSG_REGISTER_SET_READ)[0], static_cast<std::uint32_t>(c.regset) * 128u);
            EXPECT_EQ(r.header[EMU_MSG_LENGTH], 128);
        }
        if (c.result == 1) {
            EXPECT_EQ(block.values.regs[5], static_cast<std::uint32_t>(c.regset << 8 | 5));
            EXPECT_EQ(block.values.regs[31], static_cast<std::uint32_t>(c.regset << 8 | 31));
            EXPECT_EQ(block.values.regs[REG_CRS_COPY], static_cast<std::uint32_t>(c.regset));
            EXPECT_EQ(block.values.regs[REG_SHADOW_INFO], c.shadowInfo);
        } else {
            EXPECT_EQ(block.values.regs[5], 0x55u) << "a failed read keeps the words";
        }
    }
    TestModule::The().status = 1;
}

TEST_F(RegisterAccessTest, FloatingPointAndExtraGroupsAreOff) {
    EXPECT_EQ(EMU_WriteFpuRegisters(Core()), 127);
    EXPECT_EQ(EMU_WriteExtraRegisters(Core(), 0), 127);
    EXPECT_TRUE(link_->requests.empty());
}

TEST_F(RegisterAccessTest, AccessClassCompatibility) {
    struct Case {
        std::uint32_t a, b;
        bool strict, compatible;
    };
    const Case cases[] = {
        {0x10000000, 0x10000000, true, true},  {0x10000000, 0x20000000, false, false},
        {0x10000000, 0x00000000, false, true}, {0x10000000, 0x00000000, true, false},
        {0x30000000, 0x00000000, true, true},  {0x50000000, 0x10000000, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EMU_AccessClassesCompatible(c.a, c.b, c.strict), c.compatible)
            << std::hex << c.a << " " << c.b << " " << c.strict;
}

} // namespace
