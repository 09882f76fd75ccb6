#include "host/os/portsock.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

int OS_SocketsAnyReadable(const int *sockets, int count) {
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i)
        if (sockets[i] >= 0)
            fds.push_back({sockets[i], POLLIN, 0});
    if (fds.empty())
        return 0;
    int n;
    do
        n = ::poll(fds.data(), fds.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    for (const pollfd &p : fds)
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            return 1;
    return 0;
}

int OS_SocketShutdownSend(int socket) {
    if (socket < 0)
        return -1;
    return ::shutdown(socket, SHUT_WR) == 0 ? 0 : -1;
}
