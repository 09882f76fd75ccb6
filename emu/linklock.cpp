#include "emu/linklock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/zrtl/resetreg.h"

namespace {

struct LinkLockState {
    std::mutex mutex;
    std::condition_variable released;
    std::atomic<bool> active{false};
    std::thread::id owner;
    int depth = 0;
};
LinkLockState g_lock;

} // namespace

void EMU_LinkLock() {
    if (!g_lock.active.load(std::memory_order_acquire))
        return;
    std::unique_lock<std::mutex> guard(g_lock.mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (g_lock.depth > 0 && g_lock.owner == self) {
        ++g_lock.depth;
        return;
    }
    g_lock.released.wait(guard, [] { return g_lock.depth == 0; });
    g_lock.owner = self;
    g_lock.depth = 1;
}

void EMU_LinkUnlock() {
    if (!g_lock.active.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(g_lock.mutex);
    // A release by a thread that holds nothing (a take made before the lock became active) must
    // not free another thread's hold.
    if (g_lock.depth == 0 || g_lock.owner != std::this_thread::get_id())
        return;
    if (--g_lock.depth == 0) {
        g_lock.owner = std::thread::id();
        g_lock.released.notify_all();
    }
}

void EMU_LinkLockSetup() {
    std::lock_guard<std::mutex> guard(g_lock.mutex);
    g_lock.active.store(true, std::memory_order_release);
}

void EMU_LinkLockDisable() {
    std::unique_lock<std::mutex> guard(g_lock.mutex);
    const std::thread::id self = std::this_thread::get_id();
    // The caller's own takes end with the lock; another thread's are waited for.
    g_lock.released.wait(guard, [self] { return g_lock.depth == 0 || g_lock.owner == self; });
    g_lock.depth = 0;
    g_lock.owner = std::thread::id();
    g_lock.active.store(false, std::memory_order_release);
    g_lock.released.notify_all();
}

bool EMU_LinkLockActive() {
    return g_lock.active.load(std::memory_order_acquire);
}

int EMU_LinkLockDepth() {
    std::lock_guard<std::mutex> guard(g_lock.mutex);
    return g_lock.depth > 0 && g_lock.owner == std::this_thread::get_id() ? g_lock.depth : 0;
}

void EMU_ResetLinkLock() {
    std::lock_guard<std::mutex> guard(g_lock.mutex);
    g_lock.active.store(false, std::memory_order_release);
    g_lock.depth = 0;
    g_lock.owner = std::thread::id();
    g_lock.released.notify_all();
}

QVX_REGISTER_RESET(EMU_ResetLinkLock, QVX_RESET_SUBSYSTEM)
