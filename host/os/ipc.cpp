#include "host/os/ipc.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

std::string SharedMemoryName(const char *name) {
    std::string result = "/qvx-" + std::to_string(geteuid()) + "-";
    for (const char *p = name; *p; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.';
        result += plain ? c : '_';
    }
    return result;
}

int Flock(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

} // namespace

int OS_SharedMemoryMap(const char *name, std::size_t size, int *fd, void **address) {
    if (!name || !*name || size == 0 || !fd || !address)
        return -1;
    std::string shmName = SharedMemoryName(name);
    // Every user of the region holds a shared lock on it; the last one to leave gets the exclusive
    // lock and removes the name. An opener that raced such a removal finds its object unlinked and
    // opens again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int handle = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (handle < 0)
            return -1;
        struct stat st {};
        if (Flock(handle, LOCK_SH) != 0 || fstat(handle, &st) != 0) {
            close(handle);
            return -1;
        }
        if (st.st_nlink == 0) {
            close(handle);
            continue;
        }
        if (st.st_uid != geteuid() || (static_cast<std::size_t>(st.st_size) < size &&
                                       ftruncate(handle, static_cast<off_t>(size)) != 0)) {
            close(handle);
            return -1;
        }
        void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
        if (view == MAP_FAILED) {
            close(handle);
            return -1;
        }
        *fd = handle;
        *address = view;
        return 0;
    }
    return -1;
}

void OS_SharedMemoryUnmap(const char *name, int fd, void *address, std::size_t size) {
    if (address)
        munmap(address, size);
    if (fd < 0)
        return;
    if (name && flock(fd, LOCK_EX | LOCK_NB) == 0)
        shm_unlink(SharedMemoryName(name).c_str());
    close(fd);
}

int OS_PipeCreate(int ends[2]) {
    return pipe2(ends, O_CLOEXEC) == 0 ? 0 : -1;
}

int OS_PipeWriteByte(int fd, std::uint8_t byte) {
    // A reader that has gone away must give -1 here, not end the process with SIGPIPE.
    sigset_t pipeSet, previous, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    int result = -1;
    for (;;) {
        ssize_t n = write(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 1) {
            result = 0;
        } else if (n < 0 && errno == EPIPE && !wasPending) {
            timespec zero{};
            sigtimedwait(&pipeSet, nullptr, &zero);
        }
        break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

int OS_PipeReadByte(int fd) {
    for (;;) {
        std::uint8_t byte = 0;
        ssize_t n = read(fd, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

void OS_CloseHandle(int fd) {
    if (fd >= 0)
        close(fd);
}
