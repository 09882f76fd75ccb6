#include "remote/logger.h"

#include <atomic>
#include <cstring>

#include "host/threads.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::size_t kMaxLoggerText = 9997;

struct LoggerState {
    std::atomic<std::uint32_t> options{LOG_SINK_AREA};
    HostLock lock;
    void *connection = nullptr;
    TelnetLoggerSendFn send = nullptr;
};
LoggerState g_logger;

HostLock *LoggerLock() {
    HOST_LockInit(&g_logger.lock);
    return &g_logger.lock;
}

} // namespace

std::uint32_t LOG_GetOptions() {
    return g_logger.options.load();
}

void LOG_SetOptions(std::uint32_t word) {
    g_logger.options.store(word);
}

void LOG_ClearOptions(std::uint32_t bits) {
    g_logger.options.fetch_and(~bits);
}

void TELNET_SetLoggerConnection(void *connection, TelnetLoggerSendFn send) {
    HostLock *lock = LoggerLock();
    HOST_Lock(lock);
    g_logger.connection = connection;
    g_logger.send = send;
    HOST_Unlock(lock);
}

void TELNET_LoggerSend(const char *text) {
    HostLock *lock = LoggerLock();
    HOST_Lock(lock);
    if (g_logger.send) {
        char line[kMaxLoggerText + 3];
        std::size_t n = strnlen(text, kMaxLoggerText);
        std::memcpy(line, text, n);
        std::memcpy(line + n, "\r\n", 3);
        g_logger.send(g_logger.connection, line, n + 2);
    }
    HOST_Unlock(lock);
}

void LOG_ResetOptions() {
    g_logger.options.store(LOG_SINK_AREA);
    TELNET_SetLoggerConnection(nullptr, nullptr);
}

QVX_REGISTER_RESET(LOG_ResetOptions, QVX_RESET_SERVICES)
