#include "host/os/env.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

std::optional<std::string> OS_GetEnv(const char *name) {
    const char *value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool OS_SetEnv(const char *name, const char *value) {
    if (!value)
        return ::unsetenv(name) == 0;
    return ::setenv(name, value, 1) == 0;
}

std::string OS_GetCwd() {
    std::vector<char> buffer(PATH_MAX + 1);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string OS_ExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        if (buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string OS_SystemTempPath() {
#ifdef P_tmpdir
    return P_tmpdir;
#else
    return "/tmp";
#endif
}
