#include "cpu/mmu.h"

#include "cpu/iss.h"

// Placeholder until the MMU is built: addresses pass untranslated.
int MMU_TranslateSim(IssContext *, std::uint32_t, int, std::uint32_t address, int *result,
                     std::uint32_t *physical) {
    if (result)
        *result = 0;
    if (physical)
        *physical = address;
    return 0;
}

void MMU_RaiseException(IssContext *, int, std::uint32_t, int) {}

void MMU_TlbWrite(IssContext *, int) {}

void MMU_SetupTlb() {}

bool MMU_TlbImage(std::uint32_t, std::uint32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    return false;
}
