#include "emu/envitems.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/config.h"
#include "host/version/versioninfo.h"

namespace {

int Copy(char *buffer, std::size_t size, const char *text) {
    if (size == 0)
        return 0;
    std::snprintf(buffer, size, "%s", text ? text : "");
    return static_cast<int>(std::strlen(buffer));
}

// A firmware directory is worth showing only where it is not the system directory.
int FirmwareDir(char *buffer, std::size_t size, const char *dir) {
    return strcasecmp(dir, HOST_GetDirectories().systemDir) == 0 ? Copy(buffer, size, "")
                                                                 : Copy(buffer, size, dir);
}

// The C library's version source gives no version; no GUI toolkit is linked.
constexpr std::uint32_t kLibcVersion = 0, kQtVersion = 0;

} // namespace

int EMU_FormatVersionWord(char *buffer, std::size_t size, std::uint32_t word) {
    if (word == 0)
        return Copy(buffer, size, "");
    char text[32];
    std::snprintf(text, sizeof text, "%i.%i.%i", int(word >> 24), int((word >> 16) & 0xFF),
                  int(word & 0xFFFF));
    return Copy(buffer, size, text);
}

int EMU_ReadEnvironmentItem(const char *name, char *buffer, std::size_t size) {
    if (size > 0)
        buffer[0] = 0;
    if (!name)
        return 0;
    if (std::strcmp(name, "OS") == 0)
        return HOST_OsVersionText(buffer, size);
    if (std::strcmp(name, "LIBC") == 0)
        return EMU_FormatVersionWord(buffer, size, kLibcVersion);
    if (std::strcmp(name, "QT") == 0)
        return EMU_FormatVersionWord(buffer, size, kQtVersion);
    if (std::strcmp(name, "SYSFCC") == 0)
        return FirmwareDir(buffer, size, HOST_GetDirectories().firmwareDir);
    if (std::strcmp(name, "SYSFCCCPU") == 0)
        return FirmwareDir(buffer, size, HOST_GetDirectories().firmwareCpuDir);
    return Copy(buffer, size, HOST_SettingText(name));
}
