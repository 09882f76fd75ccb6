#include "host/os/meminfo.h"

#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
// User address space of a 64-bit Linux process when no limit is set.
constexpr std::uint64_t kUserAddressSpace = std::uint64_t{1} << 47;

std::uint64_t MeminfoKilobytes(const char *key) {
    std::FILE *file = std::fopen("/proc/meminfo", "r");
    if (!file)
        return 0;
    char line[256];
    std::uint64_t value = 0;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(line + keyLength + 1, "%llu", &kb) == 1)
                value = kb * 1024;
            break;
        }
    }
    std::fclose(file);
    return value;
}
} // namespace

OsMemoryFigures OS_GetMemoryFigures() {
    OsMemoryFigures figures{};
    figures.totalPhysical = MeminfoKilobytes("MemTotal");
    figures.availablePhysical = MeminfoKilobytes("MemAvailable");

    const long pageSize = sysconf(_SC_PAGESIZE);
    unsigned long long sizePages = 0, residentPages = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &sizePages, &residentPages, &shared, &text,
                        &lib, &dataPages) != 6)
            sizePages = residentPages = dataPages = 0;
        std::fclose(statm);
    }
    const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;
    figures.workingSet = residentPages * page;
    figures.privateBytes = dataPages * page;

    rlimit limit{};
    figures.totalVirtual = kUserAddressSpace;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        figures.totalVirtual = limit.rlim_cur;
    const std::uint64_t reserved = sizePages * page;
    figures.availableVirtual = reserved < figures.totalVirtual ? figures.totalVirtual - reserved : 0;
    return figures;
}

void OS_DebugOutput(const char *text) {
    syslog(LOG_DEBUG, "%s", text ? text : "");
}
