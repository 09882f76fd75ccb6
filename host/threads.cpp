#include "host/threads.h"

#include "host/os/ipc.h"

#include "host/zrtl/resetreg.h"
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace {

// Values of HostLock::initialised; "initialising" is seen only while a first HOST_LockInit runs.
constexpr HostWord LOCK_FREE = 0;
constexpr HostWord LOCK_READY = 1;
constexpr HostWord LOCK_INITIALISING = 2;

struct ThreadsState {
    HostThread gui{};
    std::atomic<OsThreadId> guiId{0};
};
ThreadsState g_threads;

void ClearMutexRecord(OsMutex *mutex) {
    mutex->destroyed.store(0);
    mutex->initialised.store(0);
    mutex->locked.store(0);
    mutex->owner.store(0);
    mutex->fileLock = -1;
}

bool Ready(const HostLock *lock) {
    return lock->initialised.load(std::memory_order_acquire) == LOCK_READY;
}

// Initialises the lock once, however many threads ask at the same time.
template <typename MakeMutex> int InitOnce(HostLock *lock, MakeMutex makeMutex) {
    if (!lock)
        return -1;
    HostWord expected = LOCK_FREE;
    if (!lock->initialised.compare_exchange_strong(expected, LOCK_INITIALISING)) {
        while (lock->initialised.load(std::memory_order_acquire) == LOCK_INITIALISING)
            std::this_thread::yield();
        return Ready(lock) ? 0 : -1;
    }
    ClearMutexRecord(&lock->mutex);
    if (makeMutex(&lock->mutex) != OS_OK) {
        lock->initialised.store(LOCK_FREE, std::memory_order_release);
        return -1;
    }
    lock->initialised.store(LOCK_READY, std::memory_order_release);
    return 0;
}

int CondResult(int rc) {
    return rc == OS_OK ? 0 : -1;
}

int CreateThread(HostThread **out, void *attributes, void *(*entry)(void *), void *argument,
                 const char *name) {
    if (!out)
        return -1;
    *out = nullptr;
    std::unique_ptr<HostThread> record;
    try {
        record = std::make_unique<HostThread>();
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (OS_ThreadCreate(record.get(), attributes, entry, argument) != OS_OK)
        return -1;
    if (name)
        OS_ThreadSetName(record.get(), name);
    *out = record.release();
    return 0;
}

// Counts a ring call in progress; the count is taken before the closed flag is read, so a close that
// has not seen the call yet waits for it.
class RingCall {
public:
    RingCall(std::atomic<int> &count, const std::atomic<bool> &closed) : count_(count) {
        count_.fetch_add(1);
        open_ = !closed.load();
    }
    ~RingCall() { count_.fetch_sub(1); }
    bool Open() const { return open_; }
    RingCall(const RingCall &) = delete;
    RingCall &operator=(const RingCall &) = delete;

private:
    std::atomic<int> &count_;
    bool open_;
};

void WaitUntilIdle(const std::atomic<int> &count) {
    while (count.load() != 0)
        std::this_thread::yield();
}

void CloseEnd(int *fd) {
    OS_CloseHandle(*fd);
    *fd = -1;
}

int RingIndexOf(const HostBufferRing *ring, const std::uint8_t *buffer) {
    for (int i = 0; i < HOST_RING_BUFFERS; ++i) {
        if (buffer == ring->buffer[i])
            return i;
    }
    return -1;
}

} // namespace

int HOST_LockInit(HostLock *lock) {
    return InitOnce(lock, [](OsMutex *m) { return OS_MutexInit(m); });
}

int HOST_LockInitNamed(HostLock *lock, HostLock *partner, void *, const char *name) {
    int rc = InitOnce(lock, [name](OsMutex *m) { return OS_MutexInitNamed(m, name); });
    if (rc == 0 && partner && partner != lock)
        partner->initialised.store(LOCK_READY, std::memory_order_release);
    return rc;
}

int HOST_Lock(HostLock *lock) {
    if (!lock)
        return OS_INVALID;
    if (!Ready(lock))
        return 0;
    return OS_MutexLock(&lock->mutex) == OS_OK ? 0 : OS_INVALID;
}

int HOST_Unlock(HostLock *lock) {
    if (!lock)
        return OS_INVALID;
    if (!Ready(lock))
        return 0;
    return OS_MutexUnlock(&lock->mutex);
}

int HOST_LockWith(HostLock *lock, void *) {
    return HOST_Lock(lock);
}
int HOST_UnlockWith(HostLock *lock, void *) {
    return HOST_Unlock(lock);
}

int HOST_LockDestroy(HostLock *lock) {
    if (!lock || !Ready(lock))
        return 0;
    int rc = OS_MutexDestroy(&lock->mutex);
    if (rc != OS_OK)
        return rc;
    ClearMutexRecord(&lock->mutex);
    std::memset(lock->unused, 0, sizeof lock->unused);
    lock->initialised.store(LOCK_FREE, std::memory_order_release);
    return 0;
}

int HOST_LockDestroyNamed(HostLock *lock, HostLock *partner) {
    int rc = HOST_LockDestroy(lock);
    if (rc == 0 && partner && partner != lock)
        partner->initialised.store(LOCK_FREE, std::memory_order_release);
    return rc;
}

int HOST_CondInit(HostCondition *cond) {
    return CondResult(OS_CondInit(cond));
}

int HOST_CondDestroy(HostCondition *cond) {
    int rc = OS_CondDestroy(cond);
    if (rc != OS_OK)
        return -1;
    cond->waiters.store(0);
    return 0;
}

int HOST_CondSignal(HostCondition *cond) {
    return CondResult(OS_CondSignal(cond));
}
int HOST_CondBroadcast(HostCondition *cond) {
    return CondResult(OS_CondBroadcast(cond));
}

int HOST_CondWait(HostCondition *cond, HostLock *lock) {
    // An uninitialised lock guards nothing, so there is nothing a wait could be woken for safely.
    if (!lock || !Ready(lock))
        return -1;
    return CondResult(OS_CondWait(cond, &lock->mutex));
}

int HOST_ThreadCreate(HostThread **out, void *attributes, void *(*entry)(void *), void *argument,
                      const char *name) {
    return CreateThread(out, attributes, entry, argument, name);
}

int HOST_ThreadCreateUnnamed(HostThread **out, void *attributes, void *(*entry)(void *), void *argument) {
    return CreateThread(out, attributes, entry, argument, nullptr);
}

int HOST_ThreadJoin(HostThread *thread, void **exitCode) {
    if (!thread || OS_ThreadJoin(thread, exitCode) != OS_OK)
        return -1;
    std::unique_ptr<HostThread> owned(thread);
    return 0;
}

int HOST_ThreadEqual(const HostThread *a, const HostThread *b) {
    if (!a || !b)
        return 0;
    return OS_ThreadEqual(a->id, b->id);
}

HostThread *HOST_ThreadSelf() {
    // Only host records are ever registered: threads come from HOST_ThreadCreate or the GUI registration.
    return static_cast<HostThread *>(OS_ThreadFind(OS_ThreadCurrentId()));
}

std::int64_t HOST_ThreadCpuTime(const HostThread *thread) {
    return OS_ThreadCpuTimeMs(thread);
}

int HOST_RegisterGuiThread() {
    OS_ThreadSelf(&g_threads.gui);
    g_threads.guiId.store(g_threads.gui.id);
    return 0;
}

bool HOST_IsRegisteredThread() {
    OsThreadId gui = g_threads.guiId.load();
    return gui != 0 && OS_ThreadEqual(gui, OS_ThreadCurrentId());
}

void HOST_ResetThreads() {
    OS_ThreadUnregister(&g_threads.gui);
    g_threads.guiId.store(0);
    g_threads.gui = HostThread{};
}

int HOST_MapSharedMemory(HostSharedMemory *record, void **address, std::size_t size, const char *name) {
    if (!record || !address || !name || std::strlen(name) >= sizeof record->name)
        return -1;
    *address = nullptr;
    int handle = -1;
    void *view = nullptr;
    if (OS_SharedMemoryMap(name, size, &handle, &view) != 0)
        return -1;
    record->handle = handle;
    record->address = view;
    record->size = size;
    std::strcpy(record->name, name);
    record->inUse = 1;
    *address = view;
    return 0;
}

void HOST_UnmapSharedMemory(HostSharedMemory *record, void **address) {
    if (!record)
        return;
    if (record->inUse)
        OS_SharedMemoryUnmap(record->name, record->handle, record->address, record->size);
    *record = HostSharedMemory{};
    if (address)
        *address = nullptr;
}

int HOST_RingCreate(HostBufferRing *ring) {
    if (!ring)
        return -2;
    ring->next = 0;
    int a[2], b[2];
    if (OS_PipeCreate(a) != 0)
        return -1;
    if (OS_PipeCreate(b) != 0) {
        OS_CloseHandle(a[0]);
        OS_CloseHandle(a[1]);
        return -1;
    }
    ring->pipeARead = a[0];
    ring->pipeAWrite = a[1];
    ring->pipeBRead = b[0];
    ring->pipeBWrite = b[1];
    ring->closed.store(false);
    return 0;
}

int HOST_RingClose(HostBufferRing *ring) {
    if (!ring)
        return -2;
    if (ring->closed.exchange(true))
        return 0;
    WaitUntilIdle(ring->writers);
    // Closing the write ends wakes a reader blocked on its pipe with the end of the pipe.
    CloseEnd(&ring->pipeAWrite);
    CloseEnd(&ring->pipeBWrite);
    WaitUntilIdle(ring->readers);
    CloseEnd(&ring->pipeARead);
    CloseEnd(&ring->pipeBRead);
    return 0;
}

std::uint8_t *HOST_RingCurrent(HostBufferRing *ring) {
    return ring ? ring->buffer[ring->next] : nullptr;
}

int HOST_RingNext(HostBufferRing *ring) {
    if (!ring)
        return -1;
    RingCall call(ring->writers, ring->closed);
    if (!call.Open() || OS_PipeWriteByte(ring->pipeAWrite, static_cast<std::uint8_t>(ring->next)) != 0)
        return -1;
    ring->next = (ring->next + 1) % HOST_RING_BUFFERS;
    return 0;
}

std::uint8_t *HOST_RingWaitFilled(HostBufferRing *ring) {
    if (!ring)
        return nullptr;
    RingCall call(ring->readers, ring->closed);
    int index = call.Open() ? OS_PipeReadByte(ring->pipeARead) : -1;
    return index < 0 ? nullptr : ring->buffer[index % HOST_RING_BUFFERS];
}

int HOST_RingRelease(HostBufferRing *ring, const std::uint8_t *buffer) {
    if (!ring)
        return -1;
    int index = RingIndexOf(ring, buffer);
    if (index < 0)
        return -1;
    RingCall call(ring->writers, ring->closed);
    if (!call.Open())
        return -1;
    return OS_PipeWriteByte(ring->pipeBWrite, static_cast<std::uint8_t>(index));
}

std::uint8_t *HOST_RingWaitReleased(HostBufferRing *ring) {
    if (!ring)
        return nullptr;
    RingCall call(ring->readers, ring->closed);
    int index = call.Open() ? OS_PipeReadByte(ring->pipeBRead) : -1;
    return index < 0 ? nullptr : ring->buffer[index % HOST_RING_BUFFERS];
}

QVX_REGISTER_RESET(HOST_ResetThreads, QVX_RESET_HOST)
