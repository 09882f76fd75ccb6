#include "host/os/sockconnect.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "host/os/sockets.h"

int OS_SocketWaitWritable(int socket, std::int64_t waitMicroseconds) {
    pollfd p{socket, POLLOUT, 0};
    const int timeout = waitMicroseconds < 0 ? -1 : static_cast<int>((waitMicroseconds + 999) / 1000);
    int rc;
    do
        rc = ::poll(&p, 1, timeout);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        OS_SetSocketError(errno);
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

int OS_SocketPendingError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        OS_SetSocketError(errno);
        return -1;
    }
    return error;
}

int OS_SocketSetBlocking(int socket) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        OS_SetSocketError(errno);
        return -1;
    }
    return 0;
}
