// The simulated memory-management unit of the built-in simulator: one TLB shared by the simulated
// cores, the translation of every access and the MMU exceptions a TLB-miss handler relies on.
#pragma once

#include <cstdint>

struct IssContext;

// The simulator's TranslateAddress: 0 with the physical address, or -1 after the MMU exception has
// been entered. Mode 1 (host accesses) waives the user-mode check and fails with -1 without
// entering an exception. Without an MMU the address passes unchanged.
int MMU_TranslateSim(IssContext *ctx, std::uint32_t access, int mode, std::uint32_t address, int *result,
                     std::uint32_t *physical);
// kind 1 supervisor-only address, 2 TLB miss, 3 permission violation; access 0 fetch, 1 read, 2 write.
void MMU_RaiseException(IssContext *ctx, int kind, std::uint32_t address, int access);
// The TLB effect of a wrctl to pteaddr, tlbacc or tlbmisc (control register 8, 9 or 10), after the
// register was written; the simulator installs it as the instruction handlers' TLB-write service.
void MMU_TlbWrite(IssContext *ctx, int ctl);
// Derives the TLB geometry from the configured MMU word and fills the TLB with entries that never
// match; nothing when no MMU is configured.
void MMU_SetupTlb();
// The TLB entry behind a debugger read of access class DBG (0x10000000 to 0x2FFFFFFF) as the three
// register images pteaddr, tlbacc, tlbmisc; false when no MMU is configured or the address lies
// outside that range.
bool MMU_TlbImage(std::uint32_t address, std::uint32_t out[3]);
