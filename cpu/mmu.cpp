#include "cpu/mmu.h"

#include <algorithm>

#include "cpu/iss.h"
#include "host/zrtl/resetreg.h"

namespace {

// Flag bits of a TLB entry, in the order tlbacc carries them from bit 20 on.
constexpr std::uint32_t kGlobal = 1u << 0;
constexpr std::uint32_t kExecute = 1u << 1;
constexpr std::uint32_t kWrite = 1u << 2;
constexpr std::uint32_t kRead = 1u << 3;

// tlbmisc fields.
constexpr std::uint32_t kMiscData = 1u << 0;
constexpr std::uint32_t kMiscPerm = 1u << 1;
constexpr std::uint32_t kMiscBad = 1u << 2;
constexpr std::uint32_t kMiscDouble = 1u << 3;
constexpr std::uint32_t kMiscCauseBits = 0xFu;
constexpr int kMiscPidShift = 4;
constexpr std::uint32_t kMiscWe = 1u << 18;
constexpr std::uint32_t kMiscRd = 1u << 19;
constexpr int kMiscWayShift = 20;
constexpr std::uint32_t kMiscWayBits = 0xFu << kMiscWayShift;

// pteaddr: the VPN at bits 2-21 below the page-table base.
constexpr std::uint32_t kPteVpnBits = 0x003FFFFCu;
constexpr std::uint32_t kPteBaseBits = 0xFFC00000u;

constexpr std::uint32_t kKernelRegion = 0x80000000u;
constexpr std::uint32_t kUnmappedRegion = 0xC0000000u;

// The widest TLB the table holds; the WAY field has 4 bits and the PID field ends below WE.
constexpr unsigned kMaxLog2Entries = 10;
constexpr unsigned kMaxLog2Ways = 4;
constexpr unsigned kMaxPidBits = 14;

enum Access : int { ACCESS_FETCH = 0, ACCESS_READ = 1, ACCESS_WRITE = 2 };
enum Violation : int { SUPERVISOR_ONLY = 1, TLB_MISS = 2, PERMISSION = 3 };

struct TlbEntry {
    std::uint32_t pid = 0;
    std::uint32_t vpn = 0;
    std::uint32_t pfn = 0;
    std::uint32_t flags = 0;
};

struct MmuState {
    TlbEntry tlb[1u << kMaxLog2Entries];
    std::uint32_t entries = 0; // 0: no geometry derived yet
    std::uint32_t ways = 0;
    std::uint32_t lineMask = 0;
    std::uint32_t pidMask = 0;
};
MmuState g;

void ResetMmu() {
    g = MmuState{};
}

inline std::uint32_t &V(IssContext *c, int w) {
    return c->regs.values.regs[w];
}
inline void Set(IssContext *c, int w, std::uint32_t value) {
    c->regs.values.regs[w] = value;
    c->regs.status.regs[w] = ISS_KNOWN;
}

// The simulated software may run before anyone set the TLB up (a configuration changed while the
// simulator was down): derive the geometry then rather than looking lines up in an empty table.
inline bool HaveTlb() {
    if (!ISS_MmuConfigured())
        return false;
    if (g.entries == 0)
        MMU_SetupTlb();
    return true;
}

inline std::uint32_t VpnField(std::uint32_t address) {
    return (address >> 12) << 2;
}
inline std::uint32_t PteVpn(IssContext *c) {
    return (V(c, ISS_PTEADDR) & kPteVpnBits) >> 2;
}
inline std::uint32_t MiscPid(std::uint32_t misc) {
    return (misc >> kMiscPidShift) & g.pidMask;
}
inline std::uint32_t MiscWay(std::uint32_t misc) {
    return ((misc & kMiscWayBits) >> kMiscWayShift) & (g.ways - 1);
}
inline TlbEntry &Entry(std::uint32_t vpn, std::uint32_t way) {
    return g.tlb[(vpn & g.lineMask) * g.ways + way];
}

// The MMU exception handlers look at the VPN of the failing address in pteaddr.
inline void LatchVpn(IssContext *c, std::uint32_t address) {
    Set(c, ISS_PTEADDR, VpnField(address) | (V(c, ISS_PTEADDR) & kPteBaseBits));
}
inline void SetMiscCause(IssContext *c, std::uint32_t bits) {
    Set(c, ISS_TLBMISC, (V(c, ISS_TLBMISC) & ~kMiscCauseBits) | bits);
}

} // namespace

QVX_REGISTER_RESET(ResetMmu, QVX_RESET_SUBSYSTEM)

void MMU_SetupTlb() {
    const std::uint32_t config = ISS_CpuConfig().mmuConfig;
    if (config == 0) {
        g.entries = 0;
        return;
    }
    // A configuration beyond the table or the register fields is clamped to the largest that fits.
    const unsigned e = std::min(config & 0xFu, kMaxLog2Entries);
    const unsigned w = std::min({(config >> 4) & 0xFu, kMaxLog2Ways, e});
    const unsigned p = std::min((config >> 8) & 0xFu, kMaxPidBits);
    g.entries = 1u << e;
    g.ways = 1u << w;
    g.lineMask = g.entries / g.ways - 1;
    g.pidMask = (1u << p) - 1;
    // VPNs of the unmapped kernel region are never looked up.
    std::uint32_t vpn = 0xC0000;
    for (std::uint32_t i = 0; i < g.entries; ++i) {
        g.tlb[i] = TlbEntry{0, vpn, 0xFFFFF, 0x1F};
        vpn += 0x100;
        if ((i & (g.ways - 1)) == g.ways - 1)
            vpn += 1;
    }
}

int MMU_TranslateSim(IssContext *ctx, std::uint32_t access, int mode, std::uint32_t address, int *result,
                     std::uint32_t *physical) {
    if (result)
        *result = 0;
    if (!HaveTlb()) {
        if (physical)
            *physical = address;
        return 0;
    }
    const int kind = (access & ISS_ACCESS_FETCH)   ? ACCESS_FETCH
                     : (access & ISS_ACCESS_WRITE) ? ACCESS_WRITE
                                                   : ACCESS_READ;
    // A host access (the debugger reading memory) fails without touching the core's registers.
    const bool host = mode == 1;
    auto fail = [&](int violation) {
        if (!host)
            MMU_RaiseException(ctx, violation, address, kind);
        return -1;
    };
    if (address >= kKernelRegion && (V(ctx, ISS_STATUS) & ISS_STATUS_U) && !host)
        return fail(SUPERVISOR_ONLY);
    if (address >= kUnmappedRegion) {
        if (physical)
            *physical = address & 0x1FFFFFFFu;
        return 0;
    }
    const std::uint32_t vpn = address >> 12;
    const std::uint32_t pid = MiscPid(V(ctx, ISS_TLBMISC));
    const TlbEntry *hit = nullptr;
    int hits = 0;
    for (std::uint32_t way = 0; way < g.ways; ++way) {
        const TlbEntry &e = Entry(vpn, way);
        if (e.vpn == vpn && ((e.flags & kGlobal) || e.pid == pid)) {
            hit = &e;
            ++hits;
        }
    }
    if (hits != 1)
        return fail(TLB_MISS);
    const std::uint32_t needed = kind == ACCESS_FETCH ? kExecute : kind == ACCESS_WRITE ? kWrite : kRead;
    if (!(hit->flags & needed))
        return fail(PERMISSION);
    if (physical)
        *physical = (hit->pfn << 12) | (address & 0xFFFu);
    return 0;
}

void MMU_RaiseException(IssContext *ctx, int kind, std::uint32_t address, int access) {
    const IssCpuConfig &config = ISS_CpuConfig();
    const bool data = access != ACCESS_FETCH;
    const std::uint32_t status = V(ctx, ISS_STATUS);
    const bool inHandler = (status & ISS_STATUS_EH) != 0;
    switch (kind) {
    case SUPERVISOR_ONLY:
        if (!inHandler)
            SetMiscCause(ctx, data ? kMiscData : 0);
        ISS_RaiseException(ctx, data ? ISS_CAUSE_SUPERVISOR_DATA : ISS_CAUSE_SUPERVISOR_ADDRESS,
                           config.exceptionAddress);
        Set(ctx, ISS_TLBMISC, V(ctx, ISS_TLBMISC) | kMiscBad);
        Set(ctx, ISS_BADADDR, address);
        break;
    case TLB_MISS:
        if (data)
            Set(ctx, ISS_BADADDR, address);
        if (inHandler) {
            // A miss inside a handler saves nothing: ea and estatus still lead back to the first fault.
            Set(ctx, ISS_TLBMISC, V(ctx, ISS_TLBMISC) | kMiscDouble);
            if ((status & ISS_STATUS_U) && ctx->cb.ModeChanged)
                ctx->cb.ModeChanged(ctx);
            Set(ctx, ISS_STATUS, ISS_STATUS_EH);
            Set(ctx, ISS_EXCEPT, ISS_CAUSE_FAST_TLB_MISS * 4);
            Set(ctx, ISS_PC, config.exceptionAddress);
            break;
        }
        LatchVpn(ctx, address);
        SetMiscCause(ctx, data ? kMiscData : 0);
        Set(ctx, ISS_TLBMISC, V(ctx, ISS_TLBMISC) | kMiscWe);
        ISS_RaiseException(ctx, ISS_CAUSE_FAST_TLB_MISS, config.fastTlbMissAddress);
        break;
    case PERMISSION:
        if (!inHandler) {
            LatchVpn(ctx, address);
            SetMiscCause(ctx, data ? kMiscData : 0);
            Set(ctx, ISS_TLBMISC, V(ctx, ISS_TLBMISC) | kMiscWe);
        }
        ISS_RaiseException(ctx,
                           access == ACCESS_FETCH  ? ISS_CAUSE_TLB_EXECUTE
                           : access == ACCESS_READ ? ISS_CAUSE_TLB_READ
                                                   : ISS_CAUSE_TLB_WRITE,
                           config.exceptionAddress);
        Set(ctx, ISS_TLBMISC, V(ctx, ISS_TLBMISC) | kMiscPerm);
        if (data)
            Set(ctx, ISS_BADADDR, address);
        break;
    default:
        break;
    }
}

void MMU_TlbWrite(IssContext *ctx, int ctl) {
    if (!HaveTlb())
        return;
    switch (ctl) {
    case ISS_PTEADDR - ISS_CTL:
        V(ctx, ISS_PTEADDR) &= ~3u;
        break;
    case ISS_TLBACC - ISS_CTL: {
        const std::uint32_t acc = V(ctx, ISS_TLBACC) &= 0x01FFFFFFu;
        const std::uint32_t misc = V(ctx, ISS_TLBMISC);
        if (!(misc & kMiscWe))
            break;
        const std::uint32_t vpn = PteVpn(ctx), way = MiscWay(misc);
        Entry(vpn, way) = TlbEntry{MiscPid(misc), vpn, acc & 0xFFFFF, acc >> 20};
        V(ctx, ISS_TLBMISC) = (misc & ~kMiscWayBits) | (((way + 1) & (g.ways - 1)) << kMiscWayShift);
        if (ctx->cb.ModeChanged)
            ctx->cb.ModeChanged(ctx);
        break;
    }
    case ISS_TLBMISC - ISS_CTL: {
        // The instruction handler has kept bits 0-3; the rest holds only the writable fields.
        std::uint32_t misc = V(ctx, ISS_TLBMISC) & (kMiscCauseBits | (g.pidMask << kMiscPidShift) | kMiscWe |
                                                    kMiscRd | kMiscWayBits);
        if (misc & kMiscRd) {
            const TlbEntry &e = Entry(PteVpn(ctx), MiscWay(misc));
            Set(ctx, ISS_PTEADDR, (V(ctx, ISS_PTEADDR) & ~kPteVpnBits) | ((e.vpn << 2) & kPteVpnBits));
            Set(ctx, ISS_TLBACC, e.flags << 20 | e.pfn);
            misc = (misc & ~(kMiscRd | (g.pidMask << kMiscPidShift))) | (e.pid & g.pidMask) << kMiscPidShift;
        }
        V(ctx, ISS_TLBMISC) = misc;
        break;
    }
    default:
        break;
    }
}

bool MMU_TlbImage(std::uint32_t address, std::uint32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!HaveTlb() || address < 0x10000000u || address > 0x2FFFFFFFu)
        return false;
    const std::uint32_t index = address & (g.entries - 1);
    const TlbEntry &e = g.tlb[index];
    out[0] = e.vpn << 2;
    out[1] = e.flags << 20 | e.pfn;
    out[2] = ((e.pid & g.pidMask) | (address & (g.ways - 1)) << 16 | 0x4000) << 4;
    return true;
}
