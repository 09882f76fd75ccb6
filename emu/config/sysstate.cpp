#include "emu/config/sysstate.h"

#include "host/zrtl/resetreg.h"

#include <memory>

namespace {
// Large (the per-core tables): on the heap.
std::unique_ptr<SysState> g_state;
} // namespace

SysState &SYS_State() {
    if (!g_state)
        g_state = std::make_unique<SysState>();
    return *g_state;
}

void SYS_ResetState() {
    g_state = std::make_unique<SysState>();
}

QVX_REGISTER_RESET(SYS_ResetState, QVX_RESET_SUBSYSTEM)
