#include "cpu/nios2step.h"

#include <cstdio>
#include <cstring>

#include "cpu/disengine.h"
#include "cpu/iss.h"
#include "cpu/nios2fields.h"
#include "cpu/simtarget.h"
#include "emu/break/software.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/memory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"

namespace {

// Back ends that identify the hit by trigger word first, and those that only look at the PC.
constexpr std::uint32_t kTriggerWordBackends = 0x2480000;
constexpr std::uint32_t kIdentifyBackends = 0xD002000;
constexpr int kEventWord = 69;

const char *const kReasonTexts[] = {
    nullptr,
    "stopped at software breakpoint",
    nullptr,
    nullptr,
    "stopped at exception ",
    "stopped at bad inst  ",
    "stopped by unpredictable inst",
    "stopped at not supported inst",
};

struct Nios2StepModule {
    Nios2StopServices services;
    bool softwareBreakpoint = false;
    std::uint32_t nextPc = 0;
};
Nios2StepModule g_n2;

void ResetNios2Step() {
    g_n2 = Nios2StepModule{};
}
QVX_REGISTER_RESET(ResetNios2Step, QVX_RESET_SUBSYSTEM)

void SetMessage(const char *text) {
    char *message = EMU_Run().stopMessage;
    std::snprintf(message, sizeof EMU_Run().stopMessage, "%s", text);
}

bool IdentifyStop() {
    if (g_n2.services.identifyStop)
        return g_n2.services.identifyStop(0, 0);
    return BREAK_StopBreakpointAtPc() != nullptr;
}

bool FindByTrigger(std::uint32_t word) {
    return g_n2.services.findHitByTriggerWord && g_n2.services.findHitByTriggerWord(word);
}

int Finish(int result) {
    if (g_n2.services.programOnchipForStep)
        g_n2.services.programOnchipForStep();
    return result;
}

std::uint32_t Reg(int index) {
    return EMU_ActiveContext().values.regs[index];
}

ParAddress ProgramAt(std::uint32_t offset) {
    const std::uint32_t access = Reg(REG_PROGRAM_ACCESS);
    return ParAddress{offset, access ? access : REG_DEFAULT_PROGRAM_ACCESS, Reg(REG_PROGRAM_SPACE)};
}

} // namespace

Nios2StopServices &EMU_Nios2StopServices() {
    return g_n2.services;
}

int EMU_StopReasonNios2(int triggerNumber) {
    g_n2.softwareBreakpoint = false;
    const std::uint32_t flags = EMU_InterfaceFlags();
    if (flags & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE)) {
        const int reason = SIM_RunStatus().stopReason;
        if (reason == ISS_STOP_BREAK) {
            if (!IdentifyStop()) {
                SetMessage(kReasonTexts[1]);
                g_n2.softwareBreakpoint = true;
            }
        } else if (reason == 2) {
            if (!FindByTrigger(static_cast<std::uint32_t>(triggerNumber)))
                IdentifyStop();
        } else if (reason >= 4 && reason <= 7) {
            SetMessage(kReasonTexts[reason]);
        }
        return Finish(1);
    }
    if (flags & kTriggerWordBackends) {
        if (!FindByTrigger(static_cast<std::uint32_t>(triggerNumber)))
            IdentifyStop();
        return Finish(1);
    }
    if (flags & kIdentifyBackends) {
        IdentifyStop();
        return Finish(1);
    }
    const std::uint32_t event = Reg(kEventWord);
    if (event & 1) {
        for (int n = 1; n <= 4; ++n) {
            if (event & (1u << n)) {
                if (FindByTrigger(static_cast<std::uint32_t>(n)))
                    return Finish(0);
                break;
            }
        }
        SetMessage("stopped by data breakpoint");
        return Finish(0);
    }
    if (EMU_Run().startState == 2)
        return Finish(0);
    return Finish(IdentifyStop() ? 1 : 0);
}

const char *EMU_Nios2StopMessage() {
    return EMU_Run().stopMessage;
}

bool EMU_Nios2StoppedAtSoftwareBreakpoint() {
    return g_n2.softwareBreakpoint;
}

std::uint32_t EMU_PredictNextPcNios2(std::uint32_t word, std::uint32_t pc,
                                     const Nios2PredictRegisters &regs) {
    const std::uint32_t next = pc + 4;
    DisDecodeRecord record;
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    const DisDecodeRecord *decoded =
        DIS_GetCachedLine(ParAddress{pc, REG_DEFAULT_PROGRAM_ACCESS, 0}, bytes, 0);
    if (decoded)
        record = *decoded;
    if (!decoded || (record.flags & DIS_FLOW_UNDEFINED) || !(record.flags & 0x0F))
        return next;
    const std::uint32_t a = regs.r[nios2::FieldA(word)];
    const std::uint32_t b = regs.r[nios2::FieldB(word)];
    if (record.flags & DIS_FLOW_DIRECT_COND) {
        bool taken = false;
        switch ((nios2::Op(word) >> 3) & 7) {
        case 1:
            taken = static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b);
            break;
        case 2:
            taken = static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b);
            break;
        case 3:
            taken = a != b;
            break;
        case 4:
            taken = a == b;
            break;
        case 5:
            taken = a >= b;
            break;
        case 6:
            taken = a < b;
            break;
        default:
            break;
        }
        return taken ? record.target : next;
    }
    if (record.flags & DIS_FLOW_INDIRECT_JUMP) {
        // The core drops the two low bits of a register target, as the simulator does: the PC
        // never holds an address that is not a multiple of 4.
        constexpr std::uint32_t kAlign = ~3u;
        switch (nios2::Opx(word)) {
        case 0x01:
            return regs.r[ISS_R_EA] & kAlign; // eret
        case 0x05:
            return regs.r[31] & kAlign; // ret
        case 0x0D:                      // jmp
        case 0x1D:
            return a & kAlign; // callr
        default:
            return next;
        }
    }
    return record.target;
}

bool EMU_StepNios2(std::uint32_t modeFlags) {
    const std::uint32_t pc = Reg(REG_PP);
    g_n2.nextPc = pc + 4;
    const std::uint32_t flags = EMU_InterfaceFlags();
    if (flags & EMU_IF_GDB) {
        std::uint8_t bytes[4] = {};
        if (EMU_ReadMemoryAligned(-1, ProgramAt(pc), 4, bytes, nullptr, 0) != 1)
            return EMU_TestDeviceError();
        Nios2PredictRegisters regs;
        std::memcpy(regs.r, EMU_ActiveContext().values.regs, sizeof regs.r);
        const std::uint32_t word =
            bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        g_n2.nextPc = EMU_PredictNextPcNios2(word, pc, regs);
    }
    if (g_n2.services.programOnchipForStep)
        g_n2.services.programOnchipForStep();
    return EMU_GoStep(modeFlags);
}

std::uint32_t EMU_Nios2NextPc() {
    return g_n2.nextPc;
}
