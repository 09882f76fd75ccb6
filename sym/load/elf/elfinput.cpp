#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {
struct ElfCommonState {
    ElfLoadState load{};
    ElfLoadEnvironment environment{};
    std::vector<std::string> warnings;
    // What the loader allocates for itself when no load context takes the symbols.
    std::vector<std::unique_ptr<std::uint8_t[]>> pool;
};
ElfCommonState g_common;

void ELF_ResetCommon() {
    g_common.load = ElfLoadState{};
    // The hooks are wiring of the composition root; only the settings of a load start afresh.
    ElfLoadEnvironment &env = g_common.environment;
    env.file = nullptr;
    env.contextName = "";
    env.accessWord = 0;
    env.loadOffset = 0;
    env.loadCode = env.loadSymbols = true;
    env.diag = env.columns = false;
    g_common.warnings.clear();
    g_common.pool.clear();
}
} // namespace
QVX_REGISTER_RESET(ELF_ResetCommon, QVX_RESET_SUBSYSTEM)

ElfLoadState &ELF_State() {
    return g_common.load;
}

ElfLoadEnvironment &ELF_Environment() {
    return g_common.environment;
}

bool ELF_Symbols() {
    return g_common.environment.loadSymbols && SYM_CurrentContext() != nullptr;
}

void *ELF_Alloc(std::size_t size) {
    if (ELF_Symbols())
        return SYM_Alloc(size);
    try {
        g_common.pool.push_back(std::make_unique<std::uint8_t[]>(size));
    } catch (const std::bad_alloc &) {
        LOAD_RaiseOutOfMemory();
    }
    return g_common.pool.back().get();
}

void ELF_FreePool() {
    g_common.pool.clear();
}

const std::vector<std::string> &ELF_LoadLog() {
    return g_common.warnings;
}

void ELF_ClearLoadLog() {
    g_common.warnings.clear();
}

void ELF_Warn(const char *id, const char *detail) {
    std::string line = id;
    if (detail && *detail) {
        line += ' ';
        line += detail;
    }
    g_common.warnings.push_back(line);
    LOAD_Warning(id);
    if (detail && *detail && g_common.environment.print)
        g_common.environment.print(line.c_str());
}

void ELF_SeekTo(std::uint64_t offset) {
    ElfLoadState &s = g_common.load;
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        FILE_Seek64(s.file, static_cast<std::int64_t>(offset)) != static_cast<std::int64_t>(offset))
        LOAD_RaiseSeekError();
}

void ELF_ReadExact(void *buffer, std::size_t n) {
    if (n == 0)
        return;
    const std::int64_t got = FILE_Read(g_common.load.file, buffer, n);
    if (got != static_cast<std::int64_t>(n)) {
        if (got >= 0)
            LOAD_RaiseEof();
        LOAD_RaiseFileError();
    }
}

std::uint16_t ELF_Get16(const std::uint8_t *p) {
    return g_common.load.swap ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                              : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t ELF_Get32(const std::uint8_t *p) {
    if (g_common.load.swap)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

std::uint64_t ELF_Get64(const std::uint8_t *p) {
    const std::uint64_t a = ELF_Get32(p), b = ELF_Get32(p + 4);
    return g_common.load.swap ? (a << 32 | b) : (b << 32 | a);
}

std::uint64_t DWARF_DecodeUleb(const std::uint8_t *bytes, int *length) {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        value |= std::uint64_t(bytes[i] & 0x7F) << (7 * i);
        if (!(bytes[i] & 0x80)) {
            *length = i + 1;
            return value;
        }
    }
    *length = 0;
    return value;
}

std::int64_t DWARF_DecodeSleb(const std::uint8_t *bytes, int *length) {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        value |= std::uint64_t(bytes[i] & 0x7F) << (7 * i);
        if (!(bytes[i] & 0x80)) {
            const int bits = 7 * (i + 1);
            if (bits < 64 && (bytes[i] & 0x40))
                value |= ~std::uint64_t(0) << bits;
            *length = i + 1;
            return static_cast<std::int64_t>(value);
        }
    }
    *length = 0;
    return static_cast<std::int64_t>(value);
}

namespace {
// Gathers a LEB128 number from the input: up to 11 bytes, the stream left behind the number.
int GatherLeb(std::uint8_t *bytes) {
    int n = 0;
    while (n < 11) {
        const int c = FILE_ReadByte(g_common.load.file);
        if (c < 0)
            LOAD_RaiseEof();
        bytes[n++] = static_cast<std::uint8_t>(c);
        if (!(c & 0x80))
            break;
    }
    for (int i = n; i < 11; ++i)
        bytes[i] = 0;
    return n;
}
} // namespace

std::uint64_t DWARF_ReadUleb(int *ok) {
    std::uint8_t bytes[11];
    GatherLeb(bytes);
    int length = 0;
    const std::uint64_t value = DWARF_DecodeUleb(bytes, &length);
    *ok = (length == 0 || value > 0xFFFFFFFFu) ? 0 : length;
    return value;
}

std::int64_t DWARF_ReadSleb32(int *ok) {
    std::uint8_t bytes[11];
    GatherLeb(bytes);
    int length = 0;
    const std::int64_t value = DWARF_DecodeSleb(bytes, &length);
    *ok = (length == 0 || value < INT32_MIN || value > INT32_MAX) ? 0 : length;
    return value;
}

// While a section is read from the scratch copy its position still names the ELF file: the slot's
// offset is where the section lies in that file.
void DWARF_WarnWrongItem(const ElfSectionSlot *slot, std::uint32_t offset) {
    g_common.warnings.push_back(std::string("#load_wwrongitems ") + slot->name);
    LOAD_WarnWrongItems(g_common.load.file, slot->fileOffset + offset, slot->name, offset);
}

void DWARF_WarnWrongLocDesc(const ElfSectionSlot *slot, std::uint32_t offset) {
    g_common.warnings.push_back(std::string("#load_wwronglocdescs ") + slot->name);
    LOAD_WarnWrongLocationDescriptions(g_common.load.file, slot->fileOffset + offset, slot->name, offset);
}

void DWARF_RaiseWrongItem(const ElfSectionSlot *slot, std::uint32_t offset) {
    LOAD_RaiseWrongItems(g_common.load.file, slot->fileOffset + offset, slot->name, offset);
}
