// The host's locks, conditions and threads, which every subsystem that shares data between threads
// uses, and two small services: named shared memory and a pipe-driven ring of four buffers.
//
// A HostLock that was never initialised (a zeroed record) behaves as an always-free lock: locking
// and unlocking it do nothing. Locks are initialised by their owners, idempotently, and may be
// destroyed only when unlocked.
#pragma once

#include "host/hostif.h"
#include "host/os/threads.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct HostLock {
    OsMutex mutex;
    HostWord unused[12]{};
    std::atomic<HostWord> initialised{0};
};

using HostCondition = OsCondition;

// A thread record allocated by HOST_ThreadCreate; it lives until HOST_ThreadJoin frees it.
struct HostThread : OsThread {};

int HOST_LockInit(HostLock *lock);
// The same with a mutex shared between program instances under the name; the partner (the lock's
// image in a shared region, or null) gets its initialised word set too.
int HOST_LockInitNamed(HostLock *lock, HostLock *partner, void *unused, const char *name);
// 0, or 22 when the wait fails.
int HOST_Lock(HostLock *lock);
// 0, 1 when the calling thread does not hold the lock, 22.
int HOST_Unlock(HostLock *lock);
int HOST_LockWith(HostLock *lock, void *ignored);
int HOST_UnlockWith(HostLock *lock, void *ignored);
// 0, or 16 while locked.
int HOST_LockDestroy(HostLock *lock);
int HOST_LockDestroyNamed(HostLock *lock, HostLock *partner);

// Conditions: 0 or -1. A wait needs the lock initialised and held once by the caller.
int HOST_CondInit(HostCondition *cond);
int HOST_CondDestroy(HostCondition *cond);
int HOST_CondSignal(HostCondition *cond);
int HOST_CondBroadcast(HostCondition *cond);
int HOST_CondWait(HostCondition *cond, HostLock *lock);

// Creates, registers and names the thread (host-interface slot 35); 0, or -1 for a null out
// pointer, a null entry, no memory or a failed creation.
int HOST_ThreadCreate(HostThread **out, void *attributes, void *(*entry)(void *), void *argument,
                      const char *name);
int HOST_ThreadCreateUnnamed(HostThread **out, void *attributes, void *(*entry)(void *), void *argument);
// Waits for the end, stores the thread's result when asked and frees the record (slot 36); -1 for a
// null record or a failed wait (the record is kept).
int HOST_ThreadJoin(HostThread *thread, void **exitCode);
int HOST_ThreadEqual(const HostThread *a, const HostThread *b);
// The registered record of the calling thread, or null.
HostThread *HOST_ThreadSelf();
// User plus system time of the thread in milliseconds, -1 when unreadable.
std::int64_t HOST_ThreadCpuTime(const HostThread *thread);
// Registers the calling thread as the GUI thread (slot 34); 0.
int HOST_RegisterGuiThread();
bool HOST_IsRegisteredThread();
// Forgets the GUI thread (start-up and tests).
void HOST_ResetThreads();

struct HostSharedMemory {
    int handle = -1;
    void *address = nullptr;
    std::size_t size = 0;
    char name[256]{};
    int inUse = 0;
};
// Creates or opens the named region of this size, shared with other instances, and maps it
// read-write; 0 with *address set, -1 on failure (name longer than 255 characters, or either step).
int HOST_MapSharedMemory(HostSharedMemory *record, void **address, std::size_t size, const char *name);
void HOST_UnmapSharedMemory(HostSharedMemory *record, void **address);

// Four 256-byte buffers passed between a producer and a consumer thread through two pipes: pipe A
// carries filled buffers to the consumer, pipe B released ones back.
inline constexpr int HOST_RING_BUFFERS = 4;
inline constexpr int HOST_RING_BUFFER_SIZE = 256;
struct HostBufferRing {
    int pipeAWrite = -1;
    int pipeARead = -1;
    int pipeBWrite = -1;
    int pipeBRead = -1;
    int next = 0;
    std::uint8_t buffer[HOST_RING_BUFFERS][HOST_RING_BUFFER_SIZE]{};
    // Closing waits for the calls in progress, so no call ever uses a descriptor after its close.
    std::atomic<bool> closed{true};
    std::atomic<int> writers{0};
    std::atomic<int> readers{0};
};
// 0, -1 when a pipe cannot be made, -2 for a null record.
int HOST_RingCreate(HostBufferRing *ring);
// 0, or -2 for a null record. A thread blocked in a wait returns null; later calls fail.
int HOST_RingClose(HostBufferRing *ring);
// The buffer the producer fills next.
std::uint8_t *HOST_RingCurrent(HostBufferRing *ring);
// Producer: passes the current buffer to the consumer and moves on; 0 or -1.
int HOST_RingNext(HostBufferRing *ring);
// Consumer: the next filled buffer (blocking), null when the pipe is broken.
std::uint8_t *HOST_RingWaitFilled(HostBufferRing *ring);
// Consumer: gives the buffer back; 0, or -1 for a buffer that is not the ring's or a broken pipe.
int HOST_RingRelease(HostBufferRing *ring, const std::uint8_t *buffer);
// Producer: the next released buffer (blocking), null when the pipe is broken.
std::uint8_t *HOST_RingWaitReleased(HostBufferRing *ring);
