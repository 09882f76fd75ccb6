#include "emu/addrtext.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cmd/par/accessclass.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::uint32_t kClassHalf = 0xFFFF0000u;
constexpr std::uint32_t kSpaceId = 0x0000FFFFu;
constexpr std::uint32_t kMachineAddress = 0x40000000u;
constexpr std::uint32_t kEAttribute = 0x80000000u;
constexpr std::uint32_t kKeptBits = 0xC000FFFFu;  // bits 30-31 and the space ID
constexpr std::uint32_t kClassBits = 0x3FFF0000u; // bits 16-29
constexpr std::uint32_t kOpenClass = 0x00100000u;
constexpr std::uint32_t kNoOwnSpace = 0x100u;

constexpr std::uint32_t kSP = 0x11000000u, kUP = 0x11010000u, kP = 0x11100000u;
constexpr std::uint32_t kSD = 0x21000000u, kUD = 0x21010000u, kD = 0x21100000u;
constexpr std::uint32_t kUser = 0x31100000u, kSupervisor = 0x39100000u;
constexpr std::uint32_t kDbg = 0x000C0000u;

struct ClassCache {
    std::uint32_t access = 0xFFFFFFFFu, attribute = 0xFFFFFFFFu;
    char name[PAR_DISPLAY_NAME_SIZE] = {};
};

struct AddressTextState {
    EmuAddressServices services;
    ClassCache shortCache; // name without its leading blanks
    ClassCache fixedCache; // name as the lookup returns it
    int cutMark = -1;
    int narrow = 12, wide = 22;
};
AddressTextState g_text;

// Wiring made once at start; it outlives the resets.
struct AddressTextWiring {
    EmuAddressServices services;
};
AddressTextWiring g_wiring;

std::uint8_t SpaceSetting() {
    return g_text.services.spaceIdSetting ? g_text.services.spaceIdSetting() : 0;
}
bool SpaceIdsInUse() {
    return (SpaceSetting() & 0x1F) != 0;
}
bool MachineIdsInUse() {
    return g_text.services.machineIdSetting && g_text.services.machineIdSetting() != 0;
}
EmuCoreClassPairs CurrentCore() {
    return g_text.services.currentCore ? g_text.services.currentCore() : EmuCoreClassPairs{};
}

const char *ClassName(ClassCache &cache, std::uint32_t access, std::uint32_t attribute, bool trim) {
    if (cache.access != access || cache.attribute != attribute) {
        char name[PAR_DISPLAY_NAME_SIZE];
        PAR_AccessClassDisplayName(access & kClassHalf, attribute, name);
        const char *p = name;
        while (trim && *p == ' ')
            ++p;
        std::snprintf(cache.name, sizeof cache.name, "%s", p);
        cache.access = access;
        cache.attribute = attribute;
    }
    return cache.name;
}

// The class is left open (bit 20) or not given at all; class kind 9 is never completed.
bool NeedsCompletion(std::uint32_t access) {
    if (((access >> 16) & 0xF) == 9)
        return false;
    return (access & kOpenClass) || (access & kClassBits) == 0;
}

enum class Prefix { None, Machine, Space };
Prefix PrefixOf(const ParAddress &a) {
    if ((a.access & kMachineAddress) && MachineIdsInUse())
        return Prefix::Machine;
    const bool dbgWithoutSpace =
        (a.access & kClassHalf) == kDbg && (a.access & kSpaceId) == 0 && a.attribute == 0;
    if (SpaceIdsInUse() && !(a.access & kMachineAddress) && !(a.attribute & kNoOwnSpace) && !dbgWithoutSpace)
        return Prefix::Space;
    return Prefix::None;
}

int Put(char *buffer, int at, const char *format, unsigned long long value) {
    char text[24];
    const int n = std::snprintf(text, sizeof text, format, value);
    std::memcpy(buffer + at, text, static_cast<std::size_t>(n));
    return at + n;
}

int PutText(char *buffer, int at, const char *text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(buffer + at, text, n);
    return at + static_cast<int>(n);
}

// The text of one address: its class name and prefix, then the offset, in the formats of one form.
struct FormFormats {
    ClassCache &cache;
    bool trim; // the class name without its leading blanks
    const char *machine, *space, *offset;
};

int Form(char *buffer, const ParAddress &a, const FormFormats &f) {
    int n = PutText(buffer, 0, ClassName(f.cache, a.access, a.attribute, f.trim));
    switch (PrefixOf(a)) {
    case Prefix::Machine:
        n = Put(buffer, n, f.machine, a.access & 0xFF);
        break;
    case Prefix::Space:
        n = Put(buffer, n, f.space, a.access & kSpaceId);
        if (SpaceSetting() & 1)
            buffer[n++] = ':';
        break;
    case Prefix::None:
        break;
    }
    return Put(buffer, n, f.offset, a.address & 0xFFFFFFFFu);
}

int ShortForm(char *buffer, const ParAddress &a) {
    return Form(buffer, a, {g_text.shortCache, true, "0x%llX:", "0x%llX:", "0x%llX"});
}

int FixedForm(char *buffer, const ParAddress &a) {
    return Form(buffer, a, {g_text.fixedCache, false, "%02llX:", "%04llX:", "%08llX"});
}

// A fixed-form text of length n fitted into the width (0: its leading blanks removed).
int Pad(char *buffer, int n, int width) {
    if (width == 0) {
        int blanks = 0;
        while (blanks < n && buffer[blanks] == ' ')
            ++blanks;
        std::memmove(buffer, buffer + blanks, static_cast<std::size_t>(n - blanks));
        return n - blanks;
    }
    if (n < width) {
        std::memmove(buffer + (width - n), buffer, static_cast<std::size_t>(n));
        std::memset(buffer, ' ', static_cast<std::size_t>(width - n));
        return width;
    }
    if (n == width)
        return n;
    buffer[n] = 0;
    return EMU_FitAddressText(buffer, width, n);
}

bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

void EMU_SetAddressServices(const EmuAddressServices &services) {
    g_text.services = services;
}
void EMU_RegisterAddressServices(const EmuAddressServices &services) {
    g_wiring.services = services;
    g_text.services = services;
}

std::uint8_t EMU_SpaceIdSetting() {
    return SpaceSetting();
}

EmuCoreClassPairs EMU_CurrentCoreClassPairs() {
    return CurrentCore();
}

void EMU_AddressDefaultDataClass(ParAddress *address) {
    std::uint32_t w = address->access, a = address->attribute;
    if (!NeedsCompletion(w))
        return;
    const std::uint32_t incomingSpace = w & kSpaceId;
    const std::uint32_t k = w & kClassBits;
    w &= kKeptBits;
    const EmuCoreClassPairs core = CurrentCore();
    if (k == kP) {
        w |= core.programAccess;
        a |= core.programAttribute;
    } else if (k == kUser) {
        w |= kUD;
    } else if (k == kSupervisor) {
        w |= kSD;
    } else {
        w |= core.dataAccess & kClassHalf;
        if ((w & kClassHalf) == 0)
            w |= kSD;
    }
    address->access = (w & kClassHalf) | incomingSpace;
    address->attribute = a & ~kNoOwnSpace;
}

void EMU_AddressSetDataClass(ParAddress *address) {
    EMU_AddressDefaultDataClass(address);
}

void EMU_AddressDefaultProgramClassOf(ParAddress *address, const EmuCoreClassPairs &core) {
    std::uint32_t w = address->access, a = address->attribute;
    if (!NeedsCompletion(w))
        return;
    const std::uint32_t k = w & kClassBits;
    w &= kKeptBits;
    if (k == kD) {
        w |= core.dataAccess;
        a |= core.dataAttribute;
    } else if (k == kUser) {
        w |= kUP;
    } else if (k == kSupervisor) {
        w |= kSP;
    } else {
        w |= core.programAccess & kClassHalf;
        if ((w & kClassHalf) == 0) {
            // The last resort drops the space ID as well.
            *address = ParAddress{address->address, kSP, 0};
            return;
        }
    }
    address->access = w;
    address->attribute = a & ~kNoOwnSpace;
}

void EMU_AddressDefaultProgramClass(ParAddress *address) {
    EMU_AddressDefaultProgramClassOf(address, CurrentCore());
}

void EMU_AddressSetProgramClass(ParAddress *address) {
    EMU_AddressDefaultProgramClass(address);
}

void EMU_AddressSetEAccess(ParAddress *address) {
    if (((address->access >> 16) & 0xF) != 0xE)
        address->access |= kEAttribute;
}

void EMU_AddressHookNone(ParAddress *) {}
void EMU_AddressHookNone2(ParAddress *) {}

int EMU_FormatAccessClass(char *buffer, std::uint32_t access, std::uint32_t attribute) {
    g_text.cutMark = -1;
    return PutText(buffer, 0, ClassName(g_text.shortCache, access, attribute, true));
}

int EMU_FormatAddress(char *buffer, const ParAddress &address) {
    g_text.cutMark = -1;
    return ShortForm(buffer, address);
}

int EMU_FormatAddressRange(char *buffer, const ParAddress &start, const ParAddress &end) {
    g_text.cutMark = -1;
    int n = ShortForm(buffer, start);
    n = PutText(buffer, n, "--");
    return Put(buffer, n, "0x%llX", end.address & 0xFFFFFFFFu);
}

int EMU_FormatAddressOffset(char *buffer, const ParAddress &address) {
    g_text.cutMark = -1;
    return Put(buffer, 0, "0x%llX", address.address & 0xFFFFFFFFu);
}

int EMU_FormatAddressFixed(char *buffer, const ParAddress &address) {
    g_text.cutMark = -1;
    return FixedForm(buffer, address);
}

int EMU_FormatAddressPadded(char *buffer, const ParAddress &address, int width) {
    g_text.cutMark = -1;
    return Pad(buffer, FixedForm(buffer, address), width);
}

int EMU_FormatAddressRangePadded(char *buffer, const ParAddress &start, const ParAddress &end, int width) {
    g_text.cutMark = -1;
    int n = FixedForm(buffer, start);
    n = PutText(buffer, n, "--");
    n = Put(buffer, n, "%08llX", end.address & 0xFFFFFFFFu);
    return Pad(buffer, n, width);
}

int EMU_FormatAddressZ(char *buffer, const ParAddress &address) {
    const int n = EMU_FormatAddress(buffer, address);
    buffer[n] = 0;
    return n;
}

int EMU_FormatAddressRangeZ(char *buffer, const ParAddress &start, const ParAddress &end) {
    const int n = EMU_FormatAddressRange(buffer, start, end);
    buffer[n] = 0;
    return n;
}

int EMU_FitAddressText(char *buffer, int width, int length) {
    g_text.cutMark = -1;
    const int l = width;
    int n = length;
    if (l <= 0 || n <= l)
        return n;
    if (buffer[n - l - 1] == ' ') {
        std::memmove(buffer, buffer + (n - l), static_cast<std::size_t>(l));
        buffer[l] = 0;
        return l;
    }
    int blanks = 0;
    while (blanks < n && buffer[blanks] == ' ')
        ++blanks;
    std::memmove(buffer, buffer + blanks, static_cast<std::size_t>(n - blanks));
    n -= blanks;
    buffer[n] = 0;
    int runStart = -1, runEnd = -1;
    for (int i = 0; i < n;) {
        if (n == l) {
            buffer[n] = 0;
            return l;
        }
        const char c = buffer[i];
        if (c == ':') {
            if (i + 2 < n + 1 && buffer[i + 1] == '0' && IsUpperHex(buffer[i + 2])) {
                std::memmove(buffer + i + 1, buffer + i + 2, static_cast<std::size_t>(n - i - 1));
                --n;
                continue;
            }
            runStart = runEnd = -1;
            ++i;
            continue;
        }
        if (c == '0' || c == 'F') {
            int j = i;
            while (j < n && buffer[j] == c)
                ++j;
            if (j - i >= 3 && (runStart < 0 || j - i > runEnd - runStart)) {
                runStart = i;
                runEnd = j;
            }
            i = j;
            continue;
        }
        ++i;
    }
    if (n == l) {
        buffer[n] = 0;
        return l;
    }
    if (runStart >= 0 && runEnd - runStart >= n - l + 2) {
        const int tail = l - runStart - 2;
        std::memmove(buffer + runStart + 2, buffer + n - tail, static_cast<std::size_t>(tail));
        buffer[runStart + 1] = '.';
        buffer[l] = 0;
        g_text.cutMark = runStart + 1;
        return l;
    }
    std::memmove(buffer, buffer + (n - l), static_cast<std::size_t>(l));
    buffer[l] = 0;
    g_text.cutMark = 0;
    return l;
}

int EMU_FormatTraceAccessPrefix(char *buffer) {
    g_text.cutMark = -1;
    if (CurrentCore().valid)
        return 0;
    const bool vm = g_text.services.traceCodeIsVm && g_text.services.traceCodeIsVm();
    return PutText(buffer, 0, vm ? "vm:" : "e:");
}

int EMU_AddressCutMark() {
    return g_text.cutMark;
}

void EMU_ApuTranslateAddress(ParAddress *address) {
    if (g_text.services.apuTranslate)
        g_text.services.apuTranslate(address);
}

void EMU_ApuTranslateRange(ParAddress *start, ParAddress *end) {
    if (g_text.services.apuTranslateRange)
        g_text.services.apuTranslateRange(start, end);
}

void EMU_UpdateAddressColumnWidths() {
    const bool spaces = SpaceSetting() != 0;
    g_text.narrow = spaces ? 19 : 12;
    g_text.wide = spaces ? 29 : 22;
    if (g_text.services.setAddressColumns)
        g_text.services.setAddressColumns(g_text.narrow);
}

int EMU_AddressColumnNarrow() {
    return g_text.narrow;
}
int EMU_AddressColumnWide() {
    return g_text.wide;
}

void EMU_ResetAddressText() {
    g_text = AddressTextState{};
    g_text.services = g_wiring.services;
}

QVX_REGISTER_RESET(EMU_ResetAddressText, QVX_RESET_SUBSYSTEM)
