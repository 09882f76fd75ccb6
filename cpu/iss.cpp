// The Nios II instruction-set simulator: context operations and the instruction handlers.

#include "cpu/iss.h"

#include <bit>
#include <cstring>

#include "cpu/nios2fields.h"
#include "host/zrtl/resetreg.h"

namespace {

struct IssState {
    IssCpuConfig config;
    int runState = ISS_RUN_STOPPED;
    IssServices services;
    IssHandler floatTable[32] = {};
};
IssState g;

void ResetIss() {
    g = IssState{};
}

// --- register access -------------------------------------------------------------------------

inline std::uint32_t &V(IssContext *c, int w) {
    return c->regs.values.regs[w];
}
inline std::uint32_t &S(IssContext *c, int w) {
    return c->regs.status.regs[w];
}
inline void Set(IssContext *c, int w, std::uint32_t value, std::uint32_t status) {
    V(c, w) = value;
    S(c, w) = status;
}

using nios2::FieldA;
using nios2::FieldB;
using nios2::FieldC;
using nios2::Imm16;
using nios2::Imm5;
using nios2::SImm16;

inline bool Mmu() {
    return g.config.mmuConfig != 0;
}
inline bool UserMode(IssContext *c) {
    return (V(c, ISS_STATUS) & ISS_STATUS_U) != 0;
}
inline bool HostSide(IssContext *c) {
    return c->runMode != 0;
}
// The address of the instruction being executed: PC has already moved past it.
inline std::uint32_t InstructionAddress(IssContext *c) {
    return V(c, ISS_PC) - 4;
}

void RequestStop(IssContext *c, int reason) {
    if (g.services.requestStop)
        g.services.requestStop(c, reason);
    else
        c->stopRequested = 1;
}

void ModeChanged(IssContext *c) {
    if (c->cb.ModeChanged)
        c->cb.ModeChanged(c);
}

// Exceptions whose handler is the general exception address kept in the register image.
int RaiseGeneral(IssContext *c, std::uint32_t cause) {
    ISS_RaiseException(c, cause, V(c, ISS_EXCEPTION_ADDRESS));
    return ISS_DONE;
}

// With an MMU, user mode may not run the supervisor-only instructions.
inline bool SupervisorViolation(IssContext *c) {
    return Mmu() && UserMode(c);
}

// --- default callbacks -----------------------------------------------------------------------

int DefaultReadData(IssContext *, std::uint32_t, std::uint32_t, std::uint32_t *value, std::uint32_t,
                    std::uint32_t *valueStatus) {
    *value = 0;
    *valueStatus = 0;
    return -1;
}
int DefaultWriteData(IssContext *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {
    return -1;
}
int DefaultAuxAccess(IssContext *) {
    return -1;
}
std::int64_t DefaultFetchInstruction(IssContext *, std::uint32_t, std::uint32_t) {
    return -1;
}
void DefaultNotify(IssContext *) {}
IssContext *DefaultContextForCore(IssContext *ctx, int core) {
    return core == ctx->coreId ? ctx : nullptr;
}
int DefaultCache(IssContext *, int, std::uint32_t, std::uint32_t, int) {
    return -1;
}

// --- loads and stores ------------------------------------------------------------------------

// Forces the base register to what a traced address says it must have been.
void CorrectBase(IssContext *c, unsigned a, std::uint32_t traced, std::uint32_t disp) {
    const std::uint32_t forced = traced - disp;
    const std::uint32_t old = V(c, a);
    if (S(c, a) == ISS_KNOWN && old != forced && g.services.baseMismatch)
        g.services.baseMismatch(c, traced, old + disp);
    c->baseCorrection = static_cast<std::int32_t>(forced - old);
    Set(c, a, forced, ISS_KNOWN);
}

// Handles a misaligned data address; always the handler's result 2.
int MisalignedData(IssContext *c, std::uint32_t address) {
    if (HostSide(c) || !Mmu()) {
        // The access is not made; the PC stays on the instruction.
        V(c, ISS_PC) = InstructionAddress(c);
        if (!HostSide(c))
            RequestStop(c, ISS_STOP_EXCEPTION);
        return ISS_STOP;
    }
    if (!(V(c, ISS_STATUS) & ISS_STATUS_EH))
        V(c, ISS_TLBMISC) = (V(c, ISS_TLBMISC) & ~0xFu) | 1u;
    ISS_EnterException(c);
    Set(c, ISS_BADADDR, address, ISS_KNOWN);
    V(c, ISS_TLBMISC) |= 4u;
    Set(c, ISS_EXCEPT, ISS_CAUSE_MISALIGNED_DATA * 4, ISS_KNOWN);
    Set(c, ISS_PC, g.config.exceptionAddress, ISS_KNOWN);
    return ISS_STOP;
}

// The data address as passed on, with its access word.
inline std::uint32_t DataAddress(std::uint32_t w, std::uint32_t address, std::uint32_t size, bool write,
                                 std::uint32_t *access) {
    const bool io = (w & 0x20) != 0;
    bool uncached = io;
    if (!Mmu()) {
        uncached = uncached || (address & 0x80000000u);
        address &= 0x7FFFFFFFu;
    }
    *access = ISS_ACCESS_DATA + size + (write ? ISS_ACCESS_WRITE : 0) + (uncached ? ISS_ACCESS_UNCACHED : 0);
    return address;
}

// A data accessor that returns -2 has entered a target exception (an MMU fault): the instruction
// is abandoned but the run goes on at the handler. Any other failure abandons it as failed.
int AccessFailure(int result) {
    return result == -2 ? ISS_STOP : ISS_ACCESS_FAILED;
}

template <std::uint32_t Size, bool Signed> int Load(IssContext *c, std::uint32_t w) {
    const unsigned a = FieldA(w), b = FieldB(w);
    const std::uint32_t disp = SImm16(w);
    if (c->tracedLoadAddress)
        CorrectBase(c, a, c->tracedLoadAddress, disp);
    const std::uint32_t address = V(c, a) + disp;
    if (address & (Size - 1))
        return MisalignedData(c, address);
    std::uint32_t access;
    const std::uint32_t passed = DataAddress(w, address, Size, false, &access);
    std::uint32_t value = 0, status = 0;
    if (const int r = c->cb.ReadData(c, passed, access, &value, S(c, a), &status); r < 0)
        return AccessFailure(r);
    if constexpr (Size == 1)
        value = Signed ? static_cast<std::uint32_t>(static_cast<std::int8_t>(value)) : (value & 0xFF);
    else if constexpr (Size == 2)
        value = Signed ? static_cast<std::uint32_t>(static_cast<std::int16_t>(value)) : (value & 0xFFFF);
    Set(c, b, value, status);
    return ISS_DONE;
}

template <std::uint32_t Size> int Store(IssContext *c, std::uint32_t w) {
    const unsigned a = FieldA(w), b = FieldB(w);
    const std::uint32_t disp = SImm16(w);
    if (c->tracedStoreAddress)
        CorrectBase(c, a, c->tracedStoreAddress, disp);
    if (Size == 4 && c->tracedStoreValueValid && S(c, b) != ISS_KNOWN && g.services.tracedStoreValue) {
        std::uint32_t v = g.services.tracedStoreValue();
        if (g.config.bigEndian)
            v = __builtin_bswap32(v);
        Set(c, b, v, ISS_KNOWN);
    }
    const std::uint32_t address = V(c, a) + disp;
    if (address & (Size - 1))
        return MisalignedData(c, address);
    std::uint32_t access;
    const std::uint32_t passed = DataAddress(w, address, Size, true, &access);
    if (const int r = c->cb.WriteData(c, passed, access, V(c, b), S(c, a), S(c, b)); r < 0)
        return AccessFailure(r);
    return ISS_DONE;
}

// --- I-type arithmetic -----------------------------------------------------------------------

template <typename Op> inline int IType(IssContext *c, std::uint32_t w, Op op) {
    const unsigned a = FieldA(w);
    Set(c, FieldB(w), op(V(c, a), w), S(c, a));
    return ISS_DONE;
}

int Addi(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x + SImm16(i); });
}
int Andi(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x & Imm16(i); });
}
int Ori(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x | Imm16(i); });
}
int Xori(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x ^ Imm16(i); });
}
int Andhi(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x & (Imm16(i) << 16); });
}
int Orhi(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x | (Imm16(i) << 16); });
}
int Xorhi(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x ^ (Imm16(i) << 16); });
}
int Cmpgei(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) {
        return std::uint32_t{static_cast<std::int32_t>(x) >= static_cast<std::int32_t>(SImm16(i))};
    });
}
int Cmplti(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) {
        return std::uint32_t{static_cast<std::int32_t>(x) < static_cast<std::int32_t>(SImm16(i))};
    });
}
int Cmpnei(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return std::uint32_t{x != SImm16(i)}; });
}
int Cmpeqi(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return std::uint32_t{x == SImm16(i)}; });
}
int Cmpgeui(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return std::uint32_t{x >= Imm16(i)}; });
}
int Cmpltui(IssContext *c, std::uint32_t w) {
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return std::uint32_t{x < Imm16(i)}; });
}
int Muli(IssContext *c, std::uint32_t w) {
    if (!(g.config.mulDiv & ISS_MULDIV_MUL))
        return RaiseGeneral(c, ISS_CAUSE_UNIMPLEMENTED);
    return IType(c, w, [](std::uint32_t x, std::uint32_t i) { return x * SImm16(i); });
}

// --- control flow ----------------------------------------------------------------------------

// call and jmpi keep the top four bits of the instruction's own address.
inline std::uint32_t JumpTarget(IssContext *c, std::uint32_t w) {
    return (InstructionAddress(c) & 0xF0000000u) | (nios2::Imm26(w) << 2);
}
int Call(IssContext *c, std::uint32_t w) {
    const std::uint32_t target = JumpTarget(c, w);
    Set(c, ISS_R_RA, V(c, ISS_PC), S(c, ISS_PC));
    V(c, ISS_PC) = target;
    return ISS_DONE;
}
int Jmpi(IssContext *c, std::uint32_t w) {
    V(c, ISS_PC) = JumpTarget(c, w);
    return ISS_DONE;
}
int Br(IssContext *c, std::uint32_t w) {
    V(c, ISS_PC) = (V(c, ISS_PC) + SImm16(w)) & ~3u;
    return ISS_DONE;
}

template <typename Cmp> inline int Branch(IssContext *c, std::uint32_t w, Cmp cmp) {
    bool taken;
    std::uint32_t status = S(c, ISS_PC);
    if (c->branchOverride & 6) {
        taken = (c->branchOverride & 4) != 0;
    } else {
        const unsigned a = FieldA(w), b = FieldB(w);
        taken = cmp(V(c, a), V(c, b));
        status &= S(c, a) & S(c, b);
    }
    if (taken)
        Set(c, ISS_PC, (V(c, ISS_PC) + SImm16(w)) & ~3u, status);
    return ISS_DONE;
}
inline std::int32_t Sg(std::uint32_t x) {
    return static_cast<std::int32_t>(x);
}
int Bge(IssContext *c, std::uint32_t w) {
    return Branch(c, w, [](std::uint32_t x, std::uint32_t y) { return Sg(x) >= Sg(y); });
}
int Blt(IssContext *c, std::uint32_t w) {
    return Branch(c, w, [](std::uint32_t x, std::uint32_t y) { return Sg(x) < Sg(y); });
}
int Bne(IssContext *c, std::uint32_t w) {
    return Branch(c, w, [](std::uint32_t x, std::uint32_t y) { return x != y; });
}
int Beq(IssContext *c, std::uint32_t w) {
    return Branch(c, w, [](std::uint32_t x, std::uint32_t y) { return x == y; });
}
int Bgeu(IssContext *c, std::uint32_t w) {
    return Branch(c, w, [](std::uint32_t x, std::uint32_t y) { return x >= y; });
}
int Bltu(IssContext *c, std::uint32_t w) {
    return Branch(c, w, [](std::uint32_t x, std::uint32_t y) { return x < y; });
}

// Jumps to a register's value; with an MMU a misaligned target raises cause 7.
int JumpTo(IssContext *c, std::uint32_t target, std::uint32_t status) {
    if (Mmu() && (target & 3)) {
        if (!(V(c, ISS_STATUS) & ISS_STATUS_EH))
            V(c, ISS_TLBMISC) &= ~0xFu;
        ISS_EnterException(c);
        V(c, ISS_TLBMISC) |= 4u;
        Set(c, ISS_BADADDR, target, ISS_KNOWN);
        Set(c, ISS_EXCEPT, ISS_CAUSE_MISALIGNED_DESTINATION * 4, ISS_KNOWN);
        Set(c, ISS_PC, g.config.exceptionAddress, ISS_KNOWN);
        return ISS_DONE;
    }
    Set(c, ISS_PC, target & ~3u, status);
    return ISS_DONE;
}
int Jmp(IssContext *c, std::uint32_t w) {
    const unsigned a = FieldA(w);
    return JumpTo(c, V(c, a), S(c, a));
}
int Ret(IssContext *c, std::uint32_t) {
    return JumpTo(c, V(c, ISS_R_RA), S(c, ISS_R_RA));
}
int Callr(IssContext *c, std::uint32_t w) {
    const unsigned a = FieldA(w);
    const std::uint32_t target = V(c, a), status = S(c, a);
    if (Mmu() && (target & 3))
        return JumpTo(c, target, status);
    Set(c, ISS_R_RA, V(c, ISS_PC), S(c, ISS_PC));
    return JumpTo(c, target, status);
}
int Nextpc(IssContext *c, std::uint32_t w) {
    Set(c, FieldC(w), V(c, ISS_PC), S(c, ISS_PC));
    return ISS_DONE;
}

// The PIE bit rising while the core runs makes the run loop look at interrupts again.
inline void ReevaluateIfPieRises(std::uint32_t before, std::uint32_t after) {
    if (!(before & ISS_STATUS_PIE) && (after & ISS_STATUS_PIE) && g.runState != ISS_RUN_STOPPED)
        g.runState = ISS_RUN_REEVALUATE;
}

int ReturnFrom(IssContext *c, int savedStatus, int savedPc, bool eret) {
    if (SupervisorViolation(c))
        return RaiseGeneral(c, ISS_CAUSE_SUPERVISOR_INSTRUCTION);
    const std::uint32_t target = V(c, savedPc), targetStatus = S(c, savedPc);
    if (eret && Mmu() && (target & 3))
        return JumpTo(c, target, targetStatus);
    if ((V(c, savedStatus) ^ V(c, ISS_STATUS)) & ISS_STATUS_U)
        ModeChanged(c);
    ReevaluateIfPieRises(V(c, ISS_STATUS), V(c, savedStatus));
    Set(c, ISS_STATUS, V(c, savedStatus), S(c, savedStatus));
    Set(c, ISS_PC, eret ? target & ~3u : target, targetStatus);
    return ISS_DONE;
}
int Eret(IssContext *c, std::uint32_t) {
    return ReturnFrom(c, ISS_ESTATUS, ISS_R_EA, true);
}
int Bret(IssContext *c, std::uint32_t) {
    return ReturnFrom(c, ISS_BSTATUS, ISS_R_BA, false);
}
int Break(IssContext *c, std::uint32_t) {
    RequestStop(c, ISS_STOP_BREAK);
    const std::uint32_t at = InstructionAddress(c);
    V(c, ISS_PC) = at;
    Set(c, ISS_R_BA, at, S(c, ISS_PC));
    Set(c, ISS_BSTATUS, V(c, ISS_STATUS), S(c, ISS_STATUS));
    return ISS_STOP;
}
int Trap(IssContext *c, std::uint32_t) {
    return RaiseGeneral(c, ISS_CAUSE_TRAP);
}

// --- control registers -----------------------------------------------------------------------

int Rdctl(IssContext *c, std::uint32_t w) {
    if (SupervisorViolation(c))
        return RaiseGeneral(c, ISS_CAUSE_SUPERVISOR_INSTRUCTION);
    const int n = ISS_CTL + static_cast<int>(Imm5(w));
    Set(c, FieldC(w), V(c, n), S(c, n));
    return ISS_DONE;
}
int Wrctl(IssContext *c, std::uint32_t w) {
    if (SupervisorViolation(c))
        return RaiseGeneral(c, ISS_CAUSE_SUPERVISOR_INSTRUCTION);
    const unsigned n = Imm5(w), a = FieldA(w);
    const std::uint32_t before = V(c, ISS_CTL + n);
    Set(c, ISS_CTL + n, V(c, a), S(c, a));
    // The MMU's cause bits of tlbmisc are not writable.
    if (n == ISS_TLBMISC - ISS_CTL && Mmu())
        V(c, ISS_TLBMISC) = (V(c, ISS_TLBMISC) & ~0xFu) | (before & 0xFu);
    if (n == 0) {
        ReevaluateIfPieRises(before, V(c, ISS_STATUS));
        if ((before ^ V(c, ISS_STATUS)) & ISS_STATUS_U)
            ModeChanged(c);
    } else if ((n == 3 || n == 4) && g.runState != ISS_RUN_STOPPED) {
        g.runState = ISS_RUN_REEVALUATE;
    } else if (n >= 8 && n <= 10 && Mmu() && g.services.tlbWrite) {
        g.services.tlbWrite(c, static_cast<int>(n));
    }
    return ISS_DONE;
}

// --- cache instructions ----------------------------------------------------------------------

inline bool HostSkipsCache(IssContext *c) {
    return (c->runMode & 6) != 0;
}
int DataCacheOp(IssContext *c, std::uint32_t w, bool flush, int byLine) {
    const bool supervisorOnly = !flush;
    if (supervisorOnly && SupervisorViolation(c))
        return RaiseGeneral(c, ISS_CAUSE_SUPERVISOR_INSTRUCTION);
    if (!flush && HostSkipsCache(c))
        return ISS_DONE;
    const unsigned a = FieldA(w);
    const std::uint32_t address = V(c, a) + SImm16(w);
    if (flush)
        c->cb.CacheFlush(c, 1, address, S(c, a), byLine);
    c->cb.CacheInvalidate(c, 1, address, S(c, a), byLine);
    return ISS_DONE;
}
int Initda(IssContext *c, std::uint32_t w) {
    return DataCacheOp(c, w, false, 0);
}
int Initd(IssContext *c, std::uint32_t w) {
    return DataCacheOp(c, w, false, 2);
}
int Flushda(IssContext *c, std::uint32_t w) {
    return DataCacheOp(c, w, true, 0);
}
int Flushd(IssContext *c, std::uint32_t w) {
    return DataCacheOp(c, w, true, 2);
}
int InstructionCacheOp(IssContext *c, std::uint32_t w) {
    if (SupervisorViolation(c))
        return RaiseGeneral(c, ISS_CAUSE_SUPERVISOR_INSTRUCTION);
    if (HostSkipsCache(c))
        return ISS_DONE;
    const unsigned a = FieldA(w);
    c->cb.CacheInvalidate(c, 0, V(c, a), S(c, a), 2);
    return ISS_DONE;
}
int Nothing(IssContext *, std::uint32_t) {
    return ISS_DONE;
}
int Unsupported(IssContext *, std::uint32_t) {
    return ISS_UNSUPPORTED;
}

// --- R-type arithmetic -----------------------------------------------------------------------

template <typename Op> inline int RType(IssContext *c, std::uint32_t w, Op op) {
    const unsigned a = FieldA(w), b = FieldB(w);
    Set(c, FieldC(w), op(V(c, a), V(c, b), w), S(c, a) & S(c, b));
    return ISS_DONE;
}
template <typename Op> inline int RTypeImm(IssContext *c, std::uint32_t w, Op op) {
    const unsigned a = FieldA(w);
    Set(c, FieldC(w), op(V(c, a), Imm5(w)), S(c, a));
    return ISS_DONE;
}

int Roli(IssContext *c, std::uint32_t w) {
    return RTypeImm(c, w, [](std::uint32_t x, unsigned n) { return std::rotl(x, static_cast<int>(n)); });
}
int Slli(IssContext *c, std::uint32_t w) {
    return RTypeImm(c, w, [](std::uint32_t x, unsigned n) { return x << n; });
}
int Srli(IssContext *c, std::uint32_t w) {
    return RTypeImm(c, w, [](std::uint32_t x, unsigned n) { return x >> n; });
}
int Srai(IssContext *c, std::uint32_t w) {
    return RTypeImm(c, w, [](std::uint32_t x, unsigned n) { return static_cast<std::uint32_t>(Sg(x) >> n); });
}
int Rol(IssContext *c, std::uint32_t w) {
    return RType(c, w,
                 [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::rotl(x, int(y & 31)); });
}
int Ror(IssContext *c, std::uint32_t w) {
    return RType(c, w,
                 [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::rotr(x, int(y & 31)); });
}
int Sll(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x << (y & 31); });
}
int Srl(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x >> (y & 31); });
}
int Sra(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
        return static_cast<std::uint32_t>(Sg(x) >> (y & 31));
    });
}
int Nor(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return ~(x | y); });
}
int And(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x & y; });
}
int Or(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x | y; });
}
int Xor(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x ^ y; });
}
int Add(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x + y; });
}
int Sub(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x - y; });
}
int Cmpge(IssContext *c, std::uint32_t w) {
    return RType(
        c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::uint32_t{Sg(x) >= Sg(y)}; });
}
int Cmplt(IssContext *c, std::uint32_t w) {
    return RType(
        c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::uint32_t{Sg(x) < Sg(y)}; });
}
int Cmpgeu(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::uint32_t{x >= y}; });
}
int Cmpltu(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::uint32_t{x < y}; });
}
int Cmpne(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::uint32_t{x != y}; });
}
int Cmpeq(IssContext *c, std::uint32_t w) {
    return RType(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return std::uint32_t{x == y}; });
}

template <typename Op> inline int Multiply(IssContext *c, std::uint32_t w, Op op) {
    if (!(g.config.mulDiv & ISS_MULDIV_MUL))
        return RaiseGeneral(c, ISS_CAUSE_UNIMPLEMENTED);
    return RType(c, w, op);
}
int Mul(IssContext *c, std::uint32_t w) {
    return Multiply(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x * y; });
}
int Mulxuu(IssContext *c, std::uint32_t w) {
    return Multiply(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
        return static_cast<std::uint32_t>((std::uint64_t{x} * y) >> 32);
    });
}
int Mulxsu(IssContext *c, std::uint32_t w) {
    return Multiply(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{Sg(x)} * std::int64_t{y}) >>
                                          32);
    });
}
int Mulxss(IssContext *c, std::uint32_t w) {
    return Multiply(c, w, [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{Sg(x)} * Sg(y)) >> 32);
    });
}

int Divide(IssContext *c, std::uint32_t w, bool isSigned) {
    if (!(g.config.mulDiv & ISS_MULDIV_DIV))
        return RaiseGeneral(c, ISS_CAUSE_UNIMPLEMENTED);
    const unsigned a = FieldA(w), b = FieldB(w);
    const std::uint32_t x = V(c, a), y = V(c, b);
    if (y == 0 || (isSigned && x == 0x80000000u && y == 0xFFFFFFFFu))
        return RaiseGeneral(c, ISS_CAUSE_DIVISION);
    std::uint32_t q;
    if (isSigned) {
        const std::uint32_t mx = Sg(x) < 0 ? 0u - x : x, my = Sg(y) < 0 ? 0u - y : y;
        q = mx / my;
        if ((Sg(x) < 0) != (Sg(y) < 0))
            q = 0u - q;
    } else {
        q = x / y;
    }
    Set(c, FieldC(w), q, S(c, a) & S(c, b));
    return ISS_DONE;
}
int Div(IssContext *c, std::uint32_t w) {
    return Divide(c, w, true);
}
int Divu(IssContext *c, std::uint32_t w) {
    return Divide(c, w, false);
}

// --- custom instructions ---------------------------------------------------------------------

int Custom(IssContext *c, std::uint32_t w) {
    const int n = static_cast<int>(nios2::CustomN(w));
    if (n == g.config.ivrCode) {
        const std::uint32_t pending = V(c, ISS_IPENDING);
        V(c, FieldC(w)) = (pending != 0 && (V(c, ISS_ESTATUS) & ISS_STATUS_PIE))
                              ? 8u * static_cast<std::uint32_t>(std::countr_zero(pending))
                              : 0x80000000u;
        return ISS_DONE;
    }
    if (!g.config.floatingPoint || n < 224)
        return ISS_DONE;
    if (!nios2::WriteRc(w))
        return ISS_UNSUPPORTED;
    const IssHandler h = g.floatTable[n - 224];
    return h ? h(c, w) : ISS_UNSUPPORTED;
}

// --- dispatch tables -------------------------------------------------------------------------

int RTypeDispatch(IssContext *c, std::uint32_t w);

// Eight handlers a row; U = not supported.
constexpr IssHandler U = Unsupported;
// clang-format off
constexpr IssHandler kMainTable[64] = {
    /*00*/ Call,    Jmpi, U,             Load<1, false>, Addi,  Store<1>, Br,   Load<1, true>,
    /*08*/ Cmpgei,  U,    U,             Load<2, false>, Andi,  Store<2>, Bge,  Load<2, true>,
    /*10*/ Cmplti,  U,    U,             Initda,         Ori,   Store<4>, Blt,  Load<4, false>,
    /*18*/ Cmpnei,  U,    U,             Flushda,        Xori,  U,        Bne,  U,
    /*20*/ Cmpeqi,  U,    U,             Load<1, false>, Muli,  Store<1>, Beq,  Load<1, true>,
    /*28*/ Cmpgeui, U,    U,             Load<2, false>, Andhi, Store<2>, Bgeu, Load<2, true>,
    /*30*/ Cmpltui, U,    Custom,        Initd,          Orhi,  Store<4>, Bltu, Load<4, false>,
    /*38*/ U,       U,    RTypeDispatch, Flushd,         Xorhi, U,        U,    U,
};

constexpr IssHandler kRTypeTable[64] = {
    /*00*/ U,      Eret,               Roli, Rol, Nothing,            Ret,   Nor,   Mulxuu,
    /*08*/ Cmpge,  Bret,               U,    Ror, InstructionCacheOp, Jmp,   And,   U,
    /*10*/ Cmplt,  U,                  Slli, Sll, U,                  U,     Or,    Mulxsu,
    /*18*/ Cmpne,  U,                  Srli, Srl, Nextpc,             Callr, Xor,   Mulxss,
    /*20*/ Cmpeq,  U,                  U,    U,   Divu,               Div,   Rdctl, Mul,
    /*28*/ Cmpgeu, InstructionCacheOp, U,    U,   U,                  Trap,  Wrctl, U,
    /*30*/ Cmpltu, Add,                U,    U,   Break,              U,     Nothing, U,
    /*38*/ U,      Sub,                Srai, Sra, U,                  U,     U,     U,
};
// clang-format on

int RTypeDispatch(IssContext *c, std::uint32_t w) {
    return kRTypeTable[nios2::Opx(w)](c, w);
}

inline std::uint32_t ReadWord(const std::uint8_t *p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap32(w);
    return g.config.bigEndian ? __builtin_bswap32(w) : w;
}

// The instruction pointer doubles as a selector: 1 = PC from word 66, 2 = PC left alone, 0 = PC
// from the address record.
inline int Selector(const std::uint8_t *instruction) {
    const auto p = reinterpret_cast<std::uintptr_t>(instruction);
    return p < 0x10000 ? 1 : p <= 0x20000 ? 2 : 0;
}

} // namespace

QVX_REGISTER_RESET(ResetIss, QVX_RESET_SUBSYSTEM)

IssCpuConfig &ISS_CpuConfig() {
    return g.config;
}

void ISS_SetMmuConfig(std::uint32_t mmuConfig, RegisterBlock *current) {
    g.config.mmuConfig = mmuConfig & 0xFFF;
    if (current)
        current->values.regs[ISS_MMU_WORD] = g.config.mmuConfig ? g.config.mmuConfig | 0x80000000u : 0;
}

int &ISS_RunState() {
    return g.runState;
}

IssServices &ISS_Services() {
    return g.services;
}

IssHandler *ISS_FloatTable() {
    return g.floatTable;
}

bool ISS_MmuConfigured() {
    return Mmu();
}

void ISS_AllocContext(std::unique_ptr<IssContext> &slot) {
    if (slot && !EMU_RegisterBlockHasExtra(&slot->regs))
        return;
    slot = std::make_unique<IssContext>();
}

void ISS_InitContext(IssContext *ctx, const RegisterBlock *registerBlock) {
    EMU_RegisterBlockClear(ctx->regs);
    ctx->cb = IssCallbacks{};
    ctx->tracedLoadAddress = ctx->tracedStoreAddress = ctx->spare = 0;
    ctx->tracedStoreValueValid = ctx->branchOverride = 0;
    std::memset(ctx->owner, 0, sizeof ctx->owner);
    ctx->coreId = 0;
    ctx->runMode = 0;
    ctx->stopRequested = 0;
    ctx->coreNumberPlusOne = 0;
    ctx->spTracking = 0;
    ctx->baseCorrection = 0;
    ctx->resumeSp = ctx->resumeSpStatus = 0;
    if (registerBlock)
        EMU_RegisterBlockCopy(ctx->regs, *registerBlock);
    if (g.services.resetCoreModel)
        g.services.resetCoreModel(ctx);
    IssCallbacks &cb = ctx->cb;
    cb.ReadData = DefaultReadData;
    cb.WriteData = DefaultWriteData;
    cb.AuxAccess = DefaultAuxAccess;
    cb.FetchInstruction = DefaultFetchInstruction;
    cb.NotifyEvent = DefaultNotify;
    cb.ModeChanged = DefaultNotify;
    cb.ContextForCore = DefaultContextForCore;
    cb.CacheInvalidate = DefaultCache;
    cb.CacheFlush = DefaultCache;
}

int ISS_LoadTargetRegisters(IssContext *ctx, const RegisterBlock &target, int mode, int flag) {
    ctx->spTracking = 0;
    const std::uint32_t *t = target.values.regs;
    auto copyImage = [&] { ctx->regs.values.Image() = target.values.Image(); };
    auto markFromTarget = [&] {
        for (int i = 0; i < ISS_MARKED_WORDS; ++i)
            S(ctx, i) = ISS_FROM_TARGET;
    };
    switch (mode) {
    case 0:
        copyImage();
        if (!flag)
            return 0;
        markFromTarget();
        Set(ctx, 0, 0, ISS_KNOWN);
        ctx->spTracking = 1;
        ctx->baseCorrection = ISS_NO_CORRECTION;
        return 1;
    case 1: {
        std::uint32_t sp, spStatus;
        if (S(ctx, ISS_R_SP) == ISS_KNOWN && ctx->baseCorrection != ISS_NO_CORRECTION) {
            sp = t[ISS_R_SP] + static_cast<std::uint32_t>(ctx->baseCorrection);
            spStatus = ISS_KNOWN;
        } else if (S(ctx, ISS_R_SP) == ISS_KNOWN) {
            sp = t[ISS_R_SP];
            spStatus = ISS_FROM_TARGET;
        } else {
            sp = 2 * t[ISS_R_SP] - V(ctx, ISS_R_SP);
            spStatus = ISS_KNOWN;
        }
        copyImage();
        markFromTarget();
        Set(ctx, 0, 0, ISS_KNOWN);
        Set(ctx, ISS_R_SP, sp, spStatus);
        ctx->resumeSp = sp;
        ctx->resumeSpStatus = spStatus;
        return 2;
    }
    case 2:
        for (int i = 0; i < ISS_MARKED_WORDS; ++i)
            S(ctx, i) = (S(ctx, i) == ISS_FROM_TARGET && V(ctx, i) == t[i]) ? ISS_KNOWN : 0;
        copyImage();
        if (S(ctx, ISS_R_SP) != ISS_KNOWN)
            Set(ctx, ISS_R_SP, ctx->resumeSp, ctx->resumeSpStatus);
        if (flag == 2)
            for (int i = 0; i < ISS_MARKED_WORDS; ++i)
                S(ctx, i) = 0;
        Set(ctx, 0, 0, ISS_KNOWN);
        return 3;
    default:
        return 0;
    }
}

void ISS_SetProgramCounter(IssContext *ctx, const ParAddress *address, const std::uint8_t *instruction) {
    switch (Selector(instruction)) {
    case 1:
        Set(ctx, ISS_PC, V(ctx, ISS_EXCEPTION_ADDRESS), ISS_KNOWN);
        break;
    case 2:
        break;
    default:
        if (address)
            Set(ctx, ISS_PC, static_cast<std::uint32_t>(address->address), ISS_KNOWN);
    }
}

int ISS_Dispatch(IssContext *ctx, std::uint32_t word) {
    const int r = kMainTable[nios2::Op(word)](ctx, word);
    V(ctx, 0) = 0;
    return r;
}

int ISS_ExecuteInstruction(IssContext *ctx, const ParAddress *address, const std::uint8_t *instruction) {
    ISS_SetProgramCounter(ctx, address, instruction);
    if (Selector(instruction) != 0)
        return ISS_EXEC_OK;
    const std::uint32_t word = ReadWord(instruction);
    const std::uint32_t pc = V(ctx, ISS_PC);
    V(ctx, ISS_PC) = pc + 4;
    const int r = ISS_Dispatch(ctx, word);
    if (r != ISS_DONE) {
        // An abandoned or unsupported instruction leaves the PC on itself.
        if (r != ISS_STOP)
            V(ctx, ISS_PC) = pc;
        return ISS_EXEC_FAILED;
    }
    if (ctx->spTracking && S(ctx, ISS_R_SP) == ISS_KNOWN)
        return ISS_EXEC_SP_KNOWN;
    return ISS_EXEC_OK;
}

void ISS_EnterException(IssContext *ctx) {
    const std::uint32_t status = V(ctx, ISS_STATUS);
    if (!(Mmu() && (status & ISS_STATUS_EH))) {
        Set(ctx, ISS_R_EA, V(ctx, ISS_PC), S(ctx, ISS_PC));
        Set(ctx, ISS_ESTATUS, status, S(ctx, ISS_STATUS));
    }
    if (status & ISS_STATUS_U)
        ModeChanged(ctx);
    Set(ctx, ISS_STATUS, Mmu() ? ISS_STATUS_EH : 0u, ISS_KNOWN);
}

void ISS_RaiseException(IssContext *ctx, std::uint32_t cause, std::uint32_t pc) {
    ISS_EnterException(ctx);
    Set(ctx, ISS_EXCEPT, cause * 4, ISS_KNOWN);
    Set(ctx, ISS_PC, pc, ISS_KNOWN);
}

int ISS_BranchOutcome(IssContext *ctx, const ParAddress *, const std::uint8_t *instruction, int,
                      int previous) {
    if (previous & 6)
        return previous;
    const std::uint32_t w = ReadWord(instruction);
    bool taken;
    const std::uint32_t x = V(ctx, FieldA(w)), y = V(ctx, FieldB(w));
    switch (w & 0x3F) {
    case 0x0E:
        taken = Sg(x) >= Sg(y);
        break;
    case 0x16:
        taken = Sg(x) < Sg(y);
        break;
    case 0x1E:
        taken = x != y;
        break;
    case 0x26:
        taken = x == y;
        break;
    case 0x2E:
        taken = x >= y;
        break;
    case 0x36:
        taken = x < y;
        break;
    default:
        return 36;
    }
    if (S(ctx, FieldA(w)) != ISS_KNOWN || S(ctx, FieldB(w)) != ISS_KNOWN)
        return previous;
    return taken ? 4 : 2;
}

void ISS_HookBeforeRun(IssContext *) {}
void ISS_HookAfterStep(IssContext *) {}
