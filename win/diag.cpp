#include "win/diag.h"

#include "host/zrtl/resetreg.h"
#include <array>

namespace {
struct DiagState {
    std::array<HostDiagHandlerFn, HOST_DIAG_HANDLER_MAX> handlers{};
};
DiagState g_diag;
} // namespace

int HOST_RegisterDiagHandler(HostDiagHandlerFn handler) {
    if (!handler)
        return -1;
    int freeSlot = -1;
    for (int i = 0; i < HOST_DIAG_HANDLER_MAX; ++i) {
        if (g_diag.handlers[i] == handler)
            return i;
        if (!g_diag.handlers[i] && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot >= 0)
        g_diag.handlers[freeSlot] = handler;
    return freeSlot;
}

int HOST_UnregisterDiagHandler(HostDiagHandlerFn handler) {
    for (auto &entry : g_diag.handlers) {
        if (handler && entry == handler) {
            entry = nullptr;
            return 0;
        }
    }
    return -1;
}

int HOST_DiagHandlerCount() {
    int n = 0;
    for (auto handler : g_diag.handlers)
        n += handler != nullptr;
    return n;
}

void HOST_CallDiagHandlers(int code, int argument, int count, std::int64_t value) {
    // Walked by index on the live table: a handler may unregister itself or others meanwhile.
    for (int i = 0; i < HOST_DIAG_HANDLER_MAX; ++i) {
        if (auto handler = g_diag.handlers[i])
            handler(code, argument, count, value);
    }
}

void HOST_ResetDiagHandlers() {
    g_diag.handlers.fill(nullptr);
}

QVX_REGISTER_RESET(HOST_ResetDiagHandlers, QVX_RESET_WINDOWS)
