// Threads, mutexes and conditions over POSIX threads, with the result codes the host relies on:
// 0 success, 16 busy, 22 invalid argument, 1 unlock refused (not the owner), -1 an object could not
// be created or waited on. Every function may be called from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

inline constexpr int OS_OK = 0;
inline constexpr int OS_BUSY = 16;
inline constexpr int OS_INVALID = 22;
inline constexpr int OS_NOT_OWNER = 1;
inline constexpr int OS_FAILED = -1;

using OsThreadId = std::uint64_t;

// A mutex record. Callers nest their locking, so the thread that holds it may lock it again; it is
// free when that thread has unlocked it as often as it locked it.
// A zeroed record is "not initialised": locking it gives 22.
struct OsMutex {
    pthread_mutex_t handle;
    std::atomic<int> destroyed{0};
    std::atomic<int> initialised{0};
    std::atomic<int> locked{0};       // lock depth of the owner; nonzero while held
    std::atomic<OsThreadId> owner{0}; // 0 when free
    int fileLock = -1;                // named mutexes: the lock file shared between processes
};

struct OsCondition {
    pthread_cond_t handle;
    std::atomic<int> initialised{0};
    std::atomic<int> waiters{0};
};

// A thread record: handle, identifier and a pointer to the record that owns it.
struct OsThread {
    OsThreadId handle = 0;
    OsThreadId id = 0;
    void *self = nullptr;
};

inline constexpr int OS_THREAD_REGISTRY_SIZE = 100;

int OS_MutexInit(OsMutex *mutex);
// A mutex shared between processes of this user under the name (characters outside letters, digits,
// '_', '-' and '.' are replaced, so the name cannot reach outside the lock directory).
int OS_MutexInitNamed(OsMutex *mutex, const char *name);
int OS_MutexDestroy(OsMutex *mutex);
int OS_MutexLock(OsMutex *mutex);
int OS_MutexUnlock(OsMutex *mutex);

int OS_CondInit(OsCondition *cond);
// 16 while threads wait on it.
int OS_CondDestroy(OsCondition *cond);
int OS_CondSignal(OsCondition *cond);
int OS_CondBroadcast(OsCondition *cond);
// The calling thread must hold the mutex exactly once (22 otherwise: a nested hold would stay
// locked during the wait and nobody could signal).
int OS_CondWait(OsCondition *cond, OsMutex *mutex);

// Creates the thread and registers it; creation succeeds even when the registry is full.
int OS_ThreadCreate(OsThread *thread, void *attributes, void *(*entry)(void *), void *argument);
int OS_ThreadJoin(OsThread *thread, void **exitCode);
// Records the calling thread in the record and registers it (the record is kept once when it is
// registered already); -1 when the registry is full.
int OS_ThreadSelf(OsThread *thread);
int OS_ThreadRegister(OsThread *thread);
int OS_ThreadUnregister(OsThread *thread);
OsThread *OS_ThreadFind(OsThreadId id);
// 1 when the two identifiers name the same thread.
int OS_ThreadEqual(OsThreadId a, OsThreadId b);
OsThreadId OS_ThreadCurrentId();
// Names the thread for debuggers and system tools (cut to the 15 characters the system keeps).
void OS_ThreadSetName(const OsThread *thread, const char *name);
// User plus system time of the thread in milliseconds; -1 when unreadable.
std::int64_t OS_ThreadCpuTimeMs(const OsThread *thread);
// Empties the registry (tests; no registered thread may still run).
void OS_ThreadRegistryReset();
