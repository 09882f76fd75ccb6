#include "host/os/threads.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "host/zrtl/resetreg.h"
#include <cerrno>
#include <cstring>
#include <string>

static_assert(sizeof(pthread_t) <= sizeof(OsThreadId), "a thread handle must fit the identifier word");

namespace {

struct RegistryEntry {
    OsThread *thread = nullptr;
    bool inUse = false;
};

// The registry's own lock exists from program load, so the first registration cannot race its creation.
struct ThreadRegistry {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    RegistryEntry entries[OS_THREAD_REGISTRY_SIZE];
};
ThreadRegistry g_registry;

class RegistryGuard {
public:
    RegistryGuard() { pthread_mutex_lock(&g_registry.lock); }
    ~RegistryGuard() { pthread_mutex_unlock(&g_registry.lock); }
    RegistryGuard(const RegistryGuard &) = delete;
    RegistryGuard &operator=(const RegistryGuard &) = delete;
};

bool Usable(const OsMutex *mutex) {
    return mutex->initialised.load() && !mutex->destroyed.load();
}

int FileLock(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

// Lock files live in the temporary directory under a per-user name; anything in the caller's name
// that could form a path is replaced.
std::string LockFilePath(const char *name) {
    std::string path = "/tmp/qvx-lock-" + std::to_string(geteuid()) + "-";
    for (const char *p = name; *p; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.';
        path += plain ? c : '_';
    }
    return path;
}

int InitRecord(OsMutex *mutex, int fileLock) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return OS_FAILED;
    // Recursion is counted in the record; the pthread mutex itself is held once.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    int rc = pthread_mutex_init(&mutex->handle, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        return OS_FAILED;
    mutex->fileLock = fileLock;
    mutex->locked.store(0);
    mutex->owner.store(0);
    mutex->destroyed.store(0);
    mutex->initialised.store(1);
    return OS_OK;
}

int RegisterLocked(OsThread *thread) {
    for (auto &entry : g_registry.entries) {
        if (entry.inUse && entry.thread == thread)
            return OS_OK;
    }
    for (auto &entry : g_registry.entries) {
        if (!entry.inUse) {
            entry.thread = thread;
            entry.inUse = true;
            return OS_OK;
        }
    }
    return OS_FAILED;
}

int UnregisterLocked(OsThread *thread) {
    // Matched by record, not by identifier: a joined thread's identifier may already belong to a new thread.
    for (auto &entry : g_registry.entries) {
        if (entry.inUse && entry.thread == thread) {
            entry = RegistryEntry{};
            return OS_OK;
        }
    }
    return OS_FAILED;
}

} // namespace

int OS_MutexInit(OsMutex *mutex) {
    if (!mutex)
        return OS_INVALID;
    if (Usable(mutex))
        return OS_BUSY;
    return InitRecord(mutex, -1);
}

int OS_MutexInitNamed(OsMutex *mutex, const char *name) {
    if (!mutex || !name || !*name || std::strlen(name) > 200)
        return OS_INVALID;
    if (Usable(mutex))
        return OS_BUSY;
    std::string path = LockFilePath(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return OS_FAILED;
    struct stat st {};
    // A file planted under our name by another user must not take part in our locking.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        return OS_FAILED;
    }
    int rc = InitRecord(mutex, fd);
    if (rc != OS_OK)
        close(fd);
    return rc;
}

int OS_MutexDestroy(OsMutex *mutex) {
    if (!mutex || !Usable(mutex))
        return OS_INVALID;
    if (mutex->locked.load() || pthread_mutex_trylock(&mutex->handle) != 0)
        return OS_BUSY;
    pthread_mutex_unlock(&mutex->handle);
    pthread_mutex_destroy(&mutex->handle);
    if (mutex->fileLock >= 0)
        close(mutex->fileLock);
    mutex->fileLock = -1;
    mutex->destroyed.store(1);
    return OS_OK;
}

int OS_MutexLock(OsMutex *mutex) {
    if (!mutex || !Usable(mutex))
        return OS_INVALID;
    OsThreadId self = OS_ThreadCurrentId();
    // Only this thread ever stores its own identifier, so the comparison needs no lock.
    if (mutex->owner.load() == self) {
        mutex->locked.fetch_add(1);
        return OS_OK;
    }
    if (pthread_mutex_lock(&mutex->handle) != 0)
        return OS_INVALID;
    if (mutex->fileLock >= 0 && FileLock(mutex->fileLock, LOCK_EX) != 0) {
        pthread_mutex_unlock(&mutex->handle);
        return OS_INVALID;
    }
    mutex->owner.store(self);
    mutex->locked.store(1);
    return OS_OK;
}

int OS_MutexUnlock(OsMutex *mutex) {
    if (!mutex || !Usable(mutex))
        return OS_INVALID;
    if (mutex->owner.load() != OS_ThreadCurrentId())
        return OS_NOT_OWNER;
    if (mutex->locked.fetch_sub(1) > 1)
        return OS_OK;
    mutex->owner.store(0);
    if (mutex->fileLock >= 0)
        FileLock(mutex->fileLock, LOCK_UN);
    pthread_mutex_unlock(&mutex->handle);
    return OS_OK;
}

int OS_CondInit(OsCondition *cond) {
    if (!cond)
        return OS_INVALID;
    if (cond->initialised.load())
        return OS_OK;
    if (pthread_cond_init(&cond->handle, nullptr) != 0)
        return OS_FAILED;
    cond->waiters.store(0);
    cond->initialised.store(1);
    return OS_OK;
}

int OS_CondDestroy(OsCondition *cond) {
    if (!cond || !cond->initialised.load())
        return OS_INVALID;
    if (cond->waiters.load() > 0)
        return OS_BUSY;
    pthread_cond_destroy(&cond->handle);
    cond->initialised.store(0);
    return OS_OK;
}

int OS_CondSignal(OsCondition *cond) {
    if (!cond || !cond->initialised.load())
        return OS_INVALID;
    return pthread_cond_signal(&cond->handle) == 0 ? OS_OK : OS_FAILED;
}

int OS_CondBroadcast(OsCondition *cond) {
    if (!cond || !cond->initialised.load())
        return OS_INVALID;
    return pthread_cond_broadcast(&cond->handle) == 0 ? OS_OK : OS_FAILED;
}

int OS_CondWait(OsCondition *cond, OsMutex *mutex) {
    if (!cond || !cond->initialised.load() || !mutex || !Usable(mutex))
        return OS_INVALID;
    OsThreadId self = OS_ThreadCurrentId();
    if (mutex->owner.load() != self || mutex->locked.load() != 1)
        return OS_INVALID;
    cond->waiters.fetch_add(1);
    mutex->owner.store(0);
    mutex->locked.store(0);
    if (mutex->fileLock >= 0)
        FileLock(mutex->fileLock, LOCK_UN);
    int rc = pthread_cond_wait(&cond->handle, &mutex->handle);
    if (mutex->fileLock >= 0)
        FileLock(mutex->fileLock, LOCK_EX);
    mutex->owner.store(self);
    mutex->locked.store(1);
    cond->waiters.fetch_sub(1);
    return rc == 0 ? OS_OK : OS_FAILED;
}

int OS_ThreadCreate(OsThread *thread, void *, void *(*entry)(void *), void *argument) {
    if (!thread || !entry)
        return OS_FAILED;
    // The registry stays locked until the new thread is registered, so its first look-up finds itself.
    RegistryGuard guard;
    pthread_t handle;
    if (pthread_create(&handle, nullptr, entry, argument) != 0)
        return OS_FAILED;
    thread->handle = static_cast<OsThreadId>(handle);
    thread->id = static_cast<OsThreadId>(handle);
    thread->self = thread;
    RegisterLocked(thread);
    return OS_OK;
}

int OS_ThreadJoin(OsThread *thread, void **exitCode) {
    if (!thread || !thread->handle)
        return OS_FAILED;
    void *result = nullptr;
    if (pthread_join(static_cast<pthread_t>(thread->handle), &result) != 0)
        return OS_FAILED;
    if (exitCode)
        *exitCode = result;
    OS_ThreadUnregister(thread);
    thread->handle = 0;
    return OS_OK;
}

int OS_ThreadSelf(OsThread *thread) {
    if (!thread)
        return OS_FAILED;
    RegistryGuard guard;
    thread->handle = OS_ThreadCurrentId();
    thread->id = thread->handle;
    thread->self = thread;
    return RegisterLocked(thread);
}

int OS_ThreadRegister(OsThread *thread) {
    if (!thread)
        return OS_FAILED;
    RegistryGuard guard;
    return RegisterLocked(thread);
}

int OS_ThreadUnregister(OsThread *thread) {
    if (!thread)
        return OS_FAILED;
    RegistryGuard guard;
    return UnregisterLocked(thread);
}

OsThread *OS_ThreadFind(OsThreadId id) {
    RegistryGuard guard;
    for (auto &entry : g_registry.entries) {
        if (entry.inUse && entry.thread->id == id)
            return entry.thread;
    }
    return nullptr;
}

int OS_ThreadEqual(OsThreadId a, OsThreadId b) {
    return pthread_equal(static_cast<pthread_t>(a), static_cast<pthread_t>(b)) ? 1 : 0;
}

OsThreadId OS_ThreadCurrentId() {
    return static_cast<OsThreadId>(pthread_self());
}

void OS_ThreadSetName(const OsThread *thread, const char *name) {
    if (!thread || !thread->handle || !name)
        return;
    char shortName[16];
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(static_cast<pthread_t>(thread->handle), shortName);
}

std::int64_t OS_ThreadCpuTimeMs(const OsThread *thread) {
    if (!thread || !thread->handle)
        return -1;
    clockid_t clock;
    if (pthread_getcpuclockid(static_cast<pthread_t>(thread->handle), &clock) != 0)
        return -1;
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void OS_ThreadRegistryReset() {
    RegistryGuard guard;
    for (auto &entry : g_registry.entries)
        entry = RegistryEntry{};
}

QVX_REGISTER_RESET(OS_ThreadRegistryReset, QVX_RESET_BOTTOM)
