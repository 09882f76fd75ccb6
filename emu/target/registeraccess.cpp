#include "emu/target/registeraccess.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/message.h"
#include "emu/runcontrol.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {

// Interface flags that decide how the register messages are addressed and filled.
constexpr std::uint32_t kPipelinedLink = 0x800020u;
constexpr std::uint32_t kPipelinedPerCore = 0x10000000u;
constexpr std::uint32_t kWriteNamesCore = 0x2480410u;
constexpr std::uint32_t kGdbBackEnd = 0x2000u;
constexpr std::uint32_t kHostSideImage = 0x4000000u | 0x8000000u;

constexpr int kReadLength = REG_READ_WORDS * 4; // 292
constexpr int kReadReply = 424;
constexpr int kReadSend = 28;
constexpr int kWriteSend = 148;
constexpr int kPrepareSend = 40;
constexpr int kWriteSetLast = REG_PC; // the write table: one range, 0 to 64
constexpr int kRegisterWriteFailed = 69;
constexpr int kSetWords = 32;
constexpr int kSetBytes = kSetWords * 4;

struct State {
    RegisterAccessHooks hooks;
    std::unique_ptr<TargetCallRecord> call; // allocated on the first target call
};
State g;

void ResetRegisterAccessState() {
    g = State{};
}

bool Pipelined(std::uint32_t flags) {
    return (flags & kPipelinedLink) != 0;
}

bool CurrentCoreRunning() {
    return EMU_CurrentCoreState().xrunning != 0;
}

bool ShadowSets(const RegisterBlock &block) {
    return (block.values.regs[REG_SHADOW_INFO] & 0x3F00u) != 0;
}

void Fail(RegisterPart &part, int status) {
    part.valid = part.validSpare = 0;
    part.readStatus = status;
}

void AfterRegisterChange(RegisterBlock &block, int number) {
    EMU_RegisterBlockChanged(block);
    if (g.hooks.invalidateDisassembly)
        g.hooks.invalidateDisassembly();
    if (g.hooks.registerChanged)
        g.hooks.registerChanged(number);
}

void BeforeRegisterWrite() {
    EMU_FlushPendingRegisters();
    if (g.hooks.invalidateTargetCaches)
        g.hooks.invalidateTargetCaches();
}

// The debugger core's view of the layer: reads of a core's context and writes of a whole set.
int ReadContextOfCore(int, RegisterBlock &block, int mode) {
    const int status = EMU_ReadRegisters(block, mode);
    return status == 0 ? 1 : status;
}
int SetRegistersOfBlock(const RegisterBlock &block) {
    return EMU_SetRegisters(block.values.Image());
}

RegisterBlock &CurrentCoreBlock() {
    return EMU_LiveContext(EMU_Run().currentCore);
}

} // namespace

std::uint32_t EMU_RegisterOffset(const RegisterBlock &block, int number) {
    std::uint32_t offset = static_cast<std::uint32_t>(number) * 4u;
    if (ShadowSets(block))
        offset += block.values.regs[REG_CRS_COPY] << 16;
    return offset;
}

void EMU_LoadRegisterImage(RegisterBlock &block, const std::uint32_t *image, int mode) {
    RegisterPart &v = block.values;
    if (image)
        std::copy(image, image + REG_READ_WORDS, v.regs);
    v.valid = 1;
    v.validSpare = 0;
    v.readSpare = 0;
    v.readStatus = REG_READ_OK;
    if (mode != 2) {
        v.taskMagicLow = REG_TASK_MAGIC_NONE_LOW;
        v.taskMagicHigh = REG_TASK_MAGIC_NONE_HIGH;
        v.spaceId = -1;
        if (mode != 3) {
            v.machineWord = 255;
            v.machineId = v.machineAux = 255;
            v.machineSpace = 0xFFFF;
            block.status.machineWord = 0;
            block.status.machineId = block.status.machineAux = block.status.machineSpace = 0;
        }
        EMU_RegisterBlockChanged(block);
        if (g.hooks.invalidateDisassembly)
            g.hooks.invalidateDisassembly();
    }
    v.statusSynced = v.regs[REG_STATUS];
}

int EMU_ReadRegisters(RegisterBlock &block, int mode) {
    RegisterPart &v = block.values;
    if (CurrentCoreRunning()) {
        Fail(v, REG_READ_RUNNING);
        return REG_READ_RUNNING;
    }
    const int systemMode = EMU_Run().systemMode;
    if (systemMode < 5 || systemMode == EMU_MODE_PREPARE_STANDBY) {
        Fail(v, REG_READ_SYSTEM_DOWN);
        return REG_READ_SYSTEM_DOWN;
    }
    if (v.valid)
        return 0;

    const std::uint32_t flags = EMU_InterfaceFlags();
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = EMU_MSG_REGISTER_READ;
    message->SetU32(EMU_MSG_ADDRESS, 0);
    message->SetU32(EMU_MSG_LENGTH, kReadLength);
    message->bytes[EMU_MSG_WIDTH] = 1;
    if (!Pipelined(flags) || (flags & kPipelinedPerCore))
        message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(EMU_Run().currentCore);
    EMU_MsgSend(message, kReadSend, kReadSend);
    // The reply is taken while the message is held; a short pipelined reply leaves the words it
    // does not carry as they were.
    std::uint32_t words[REG_READ_WORDS];
    std::copy(v.regs, v.regs + REG_READ_WORDS, words);
    int length = kReadReply;
    if (Pipelined(flags) && message->ReplyLength() != 0)
        length = message->ReplyLength();
    const bool tooLong = length > EMU_MSG_PAYLOAD_MAX;
    if (!tooLong)
        std::memcpy(words, message->Payload(), static_cast<std::size_t>(std::min(length, kReadLength)));
    const int status = EMU_MsgComplete(message);
    if (status != 1) {
        Fail(v, status);
        EMU_SetError(status);
        return status;
    }
    if (tooLong)
        HOST_WarningPrintf("Internal error, please contact technical support");
    else
        std::copy(words, words + REG_READ_WORDS, v.regs);
    EMU_LoadRegisterImage(block, nullptr, mode);
    EMU_ResizeRegisterBlocks();
    return 1;
}

int EMU_PrepareRegisterAccess() {
    RegisterBlock &block = CurrentCoreBlock();
    if (CurrentCoreRunning()) {
        Fail(block.values, REG_READ_RUNNING);
        return REG_READ_RUNNING;
    }
    if (EMU_Run().systemMode < 5) {
        Fail(block.values, REG_READ_SYSTEM_DOWN);
        return REG_READ_SYSTEM_DOWN;
    }
    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        EmuMessage *message = EMU_MsgAlloc();
        message->bytes[EMU_MSG_CODE] = EMU_MSG_REGISTER_PREPARE;
        message->SetU32(EMU_MSG_ADDRESS, 0);
        message->SetU32(EMU_MSG_LENGTH, 0);
        EMU_MsgSend(message, kPrepareSend, kPrepareSend);
        status = EMU_MsgComplete(message);
        if (status == 1) {
            block.values.readStatus = REG_READ_OK;
            EMU_RegisterBlockChanged(block);
            return 1;
        }
        Fail(block.values, status);
        // An asynchronous target event explains the failure: ask again.
        if (!EMU_MsgPendingEvent().pending)
            break;
    }
    EMU_RegisterBlockChanged(block);
    return EMU_SetError(status);
}

int EMU_ReadShadowRegisterSet(RegisterBlock &block, int regset) {
    RegisterPart &v = block.values;
    const int sets = static_cast<int>((v.regs[REG_SHADOW_INFO] >> 8) & 0x3F);
    if (sets == 0 || regset < 0 || regset > sets) {
        Fail(v, REG_READ_UNDEFINED);
        return REG_READ_UNDEFINED;
    }
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = EMU_MSG_REGISTER_SET_READ;
    message->bytes[EMU_MSG_SUBCODE] = EMU_REGISTER_SET_SUBCODE;
    message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(EMU_Run().currentCore);
    message->SetU32(EMU_MSG_ADDRESS, static_cast<std::uint32_t>(regset) * kSetBytes);
    message->SetU32(EMU_MSG_LENGTH, kSetBytes);
    message->bytes[EMU_MSG_WIDTH] = 1;
    EMU_MsgSend(message, kReadSend, kReadSend);
    std::uint32_t words[kSetWords];
    std::memcpy(words, message->Payload(), sizeof words);
    const int status = EMU_MsgComplete(message);
    v.regs[REG_CRS_COPY] = static_cast<std::uint32_t>(regset);
    if (status != 1) {
        Fail(v, status);
        return EMU_SetError(status);
    }
    std::copy(words, words + kSetWords, v.regs);
    v.valid = 1;
    v.validSpare = 0;
    v.readStatus = REG_READ_OK;
    return 1;
}

int EMU_WriteRegisterRaw(RegisterBlock &block, int number, std::uint32_t value) {
    if (block.kind == REG_KIND_LIVE) {
        if (EMU_Run().systemMode < 5)
            return EMU_SetError(REG_READ_SYSTEM_DOWN);
        if (CurrentCoreRunning())
            return EMU_SetError(REG_READ_RUNNING);
    } else if (block.kind == REG_KIND_RECONSTRUCTED) {
        return EMU_SetError(38);
    }
    if (number < 0 || number >= REG_WORD_COUNT)
        return EMU_SetError(kRegisterWriteFailed);

    RegisterPart &v = block.values;
    switch (number) {
    case REG_STATUS:
        // The cached word follows the write: the lazy write-back before the next Go or Step would
        // otherwise send the old value again.
        v.regs[REG_STATUS] = value;
        if (ShadowSets(block))
            EMU_ResetCoreStates();
        break;
    case REG_TLBACC:
        if (g.hooks.translationTablesChanged)
            g.hooks.translationTablesChanged();
        [[fallthrough]];
    case REG_PTEADDR:
    case REG_TLBMISC:
    case REG_CONFIG:
    case REG_MPUBASE:
    case REG_MPUACC:
        EMU_ResetCoreStates();
        break;
    case REG_PP:
        number = REG_PC;
        v.regs[REG_PC] = value;
        EMU_Run().windowUpdate = true;
        break;
    default:
        v.regs[number] = value;
        break;
    }
    const std::uint32_t offset = EMU_RegisterOffset(block, number);
    if (number == REG_STATUS)
        v.statusSynced = value;
    if (block.kind != REG_KIND_LIVE)
        return 1;

    const std::uint32_t flags = EMU_InterfaceFlags();
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = EMU_MSG_REGISTER_WRITE;
    message->SetU32(EMU_MSG_ADDRESS, offset);
    message->SetU32(EMU_MSG_LENGTH, 4);
    message->bytes[EMU_MSG_WIDTH] = 1;
    if (flags & kWriteNamesCore)
        message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(EMU_Run().currentCore);
    message->SetU32(EMU_MSG_PAYLOAD, value);
    message->SetU32(EMU_MSG_PAYLOAD + 4, 0);
    if (flags & (kGdbBackEnd | kHostSideImage))
        std::memcpy(message->Payload() + 16, &v.Image(), sizeof(RegisterImage));
    EMU_MsgSend(message, kWriteSend, 32);
    const int status = EMU_MsgComplete(message);
    return status == 1 ? 1 : EMU_SetError(status);
}

int EMU_SetRegisterInBlock(RegisterBlock &block, int number, std::uint32_t value) {
    BeforeRegisterWrite();
    const int status = EMU_WriteRegisterRaw(block, number, value);
    if (status != 1) {
        Fail(block.values, status);
        return status;
    }
    AfterRegisterChange(block, number);
    return 1;
}

int EMU_SetRegister(int number, std::uint32_t value) {
    return EMU_SetRegisterInBlock(EMU_ActiveContext(), number, value);
}

int EMU_SetRegisterMasked(RegisterBlock &block, int number, std::uint32_t mask, std::uint32_t value) {
    if (mask != 0xFFFFFFFFu && number >= 0 && number < REG_WORD_COUNT)
        value = (value & mask) | (~mask & block.values.regs[number]);
    return EMU_SetRegisterInBlock(block, number, value);
}

int EMU_SetRegisterChecked(int number, std::uint32_t value) {
    const int status = EMU_SetRegister(number, value);
    if (status != 1) {
        EMU_ActiveContext().values.valid = 0;
        EMU_RaiseDeviceError();
    }
    return status;
}

int EMU_WriteRegisterSet(RegisterBlock &block, const RegisterImage &newValues, bool onlyChanged) {
    const RegisterImage old = block.values.Image();
    block.values.Image() = newValues;
    BeforeRegisterWrite();
    for (int number = 0; number <= kWriteSetLast; ++number) {
        if (onlyChanged && newValues.regs[number] == old.regs[number])
            continue;
        const int status = EMU_WriteRegisterRaw(block, number, newValues.regs[number]);
        if (status != 1) {
            Fail(block.values, status);
            return status;
        }
    }
    EMU_RegisterBlockChanged(block);
    if (block.kind == REG_KIND_LIVE)
        block.values.valid = 0;
    return 1;
}

int EMU_SetRegisters(const RegisterImage &newValues) {
    // A copy: the image may be the current block's own.
    const RegisterImage image = newValues;
    return EMU_WriteRegisterSet(EMU_ActiveContext(), image, false);
}

int EMU_WriteRegisterBlock(const RegisterBlock &block, bool clearFirst) {
    RegisterPart copy;
    EMU_RegisterPartCopy(copy, block.values);
    if (clearFirst)
        EMU_ClearRegisterImage(copy);
    RegisterBlock &target = const_cast<RegisterBlock &>(block);
    return EMU_WriteRegisterSet(target, copy.Image(), false);
}

int EMU_FlushPendingRegisters() {
    RegisterBlock &block = CurrentCoreBlock();
    RegisterPart &v = block.values;
    if (!v.valid || v.regs[REG_STATUS] == v.statusSynced)
        return 1;
    const int status = EMU_WriteRegisterRaw(block, REG_STATUS, v.regs[REG_STATUS]);
    if (status != 1)
        Fail(v, status);
    return status;
}

int EMU_WriteFpuRegisters(const RegisterBlock &) {
    return EMU_SetError(127);
}

int EMU_WriteExtraRegisters(const RegisterBlock &, int) {
    return EMU_SetError(127);
}

int EMU_MapDebugRegisterNumber(const RegisterBlock &, int number) {
    return number;
}

bool EMU_AccessClassesCompatible(std::uint32_t accessA, std::uint32_t accessB, bool strict) {
    if (((accessA ^ accessB) >> 30) & 1)
        return false;
    const auto classOf = [](std::uint32_t access) {
        const std::uint32_t c = (access >> 28) & 3;
        return c == 1 || c == 2 ? c : 0u;
    };
    const std::uint32_t a = classOf(accessA), b = classOf(accessB);
    if (a == b)
        return true;
    return !strict && (a == 0 || b == 0);
}

int EMU_SaveForTargetCall(const std::uint32_t *entryAddress, std::uint32_t returnAddress,
                          std::uint32_t argument, std::uint32_t size1, std::uint32_t size2,
                          TargetCallRecord &record) {
    EMU_RefreshCoreContext(-1);
    RegisterBlock &current = EMU_ActiveContext();
    EMU_RegisterBlockCopy(record.saved, current);
    record.entryAddress = entryAddress ? *entryAddress : 0;
    // The routine runs in supervisor mode with interrupts off.
    const int status = EMU_SetRegister(REG_STATUS, current.values.regs[REG_STATUS] & ~3u);
    record.argument = argument;
    record.stackPointer = argument + size1 + size2;
    record.returnAddress = returnAddress;
    return status;
}

int EMU_ApplyTargetCall(const TargetCallRecord &record) {
    const std::pair<int, std::uint32_t> writes[] = {
        {REG_R27, record.stackPointer}, {4, record.argument}, {REG_R31, record.returnAddress}};
    for (const auto &[number, value] : writes) {
        const int status = EMU_SetRegister(number, value);
        if (status != 1)
            return status;
    }
    return EMU_SetRegister(REG_PP, record.entryAddress);
}

int EMU_PrepareTargetCall(const std::uint32_t *entryAddress, std::uint32_t returnAddress,
                          std::uint32_t argument, std::uint32_t size1, std::uint32_t size2) {
    if (!g.call)
        g.call = std::make_unique<TargetCallRecord>();
    const int status = EMU_SaveForTargetCall(entryAddress, returnAddress, argument, size1, size2, *g.call);
    if (status != 1)
        return status;
    return EMU_ApplyTargetCall(*g.call);
}

int EMU_ReapplyTargetCall() {
    return g.call ? EMU_ApplyTargetCall(*g.call) : 1;
}

int EMU_RestoreAfterTargetCall() {
    if (!g.call)
        return 1;
    EMU_SelectCurrentCoreContext(false);
    RegisterBlock &current = EMU_ActiveContext();
    const int read = EMU_ReadRegisters(current, 2);
    const int status = EMU_WriteRegisterSet(current, g.call->saved.values.Image(), read == 0 || read == 1);
    EMU_RefreshCoreContext(-1);
    return status;
}

RegisterAccessHooks &EMU_RegisterAccessHooks() {
    return g.hooks;
}

void EMU_InstallRegisterAccess() {
    EMU_ResizeRegisterBlocks();
    RegisterAccessSeam &access = EMU_RegisterAccessSeam();
    access.readContext = ReadContextOfCore;
    access.setRegisters = SetRegistersOfBlock;

    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    memory.loadRegisterSet = [](const std::uint8_t *data, int length) {
        if (!data || length < REG_READ_WORDS * 4)
            return;
        std::uint32_t image[REG_READ_WORDS];
        std::memcpy(image, data, sizeof image);
        EMU_LoadRegisterImage(CurrentCoreBlock(), image, 0);
    };
    memory.setRegisters = [] { return EMU_SetRegisters(EMU_ActiveContext().values.Image()); };
    memory.registerValue = [](int index) -> std::uint64_t {
        return index >= 0 && index < REG_WORD_COUNT ? EMU_ActiveContext().values.regs[index] : 0;
    };
    memory.setRegisterValue = [](int index, std::uint64_t value) {
        if (index >= 0 && index < REG_WORD_COUNT)
            EMU_ActiveContext().values.regs[index] = static_cast<std::uint32_t>(value);
    };
    memory.setRegisterChecked = [](int index, std::uint64_t value) {
        return EMU_SetRegisterChecked(index, static_cast<std::uint32_t>(value));
    };
    memory.registerShadow = [](int index) -> std::uint64_t {
        const RegisterPart &v = EMU_ActiveContext().values;
        if (index == REG_STATUS)
            return v.statusSynced;
        return index >= 0 && index < REG_WORD_COUNT ? v.regs[index] : 0;
    };
    memory.programCounter = [] { return std::uint64_t{EMU_ActiveContext().values.regs[REG_PP]}; };
    memory.setProgramCounter = [](std::uint64_t pc) {
        RegisterBlock &block = EMU_ActiveContext();
        block.values.regs[REG_PC] = static_cast<std::uint32_t>(pc);
        EMU_RegisterBlockChanged(block);
    };
}

QVX_REGISTER_RESET(ResetRegisterAccessState, QVX_RESET_SUBSYSTEM)
