// DWARF location expressions from a file: the converter either rejects them or writes a stored
// form that the evaluator accepts as well formed, and the evaluator's check, print, value and
// relocate modes run over that form without touching anything outside it. The first input byte
// chooses the unit's settings.
#include <cstring>
#include <vector>

#include "emu/registerblock.h"
#include "fuzz/fuzztarget.h"
#include "sym/db/locexpr.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/elf/elfload.h"
#include "win/output/sink.h"

namespace {

// Memory and registers that answer every read with bytes of their address.
class PatternTarget : public IDwarfLocationTarget {
public:
    bool bigEndian = false;
    bool BigEndian() override { return bigEndian; }
    int ReadMemory(const ParAddress &address, std::uint32_t length, int, int, std::uint8_t *buffer) override {
        for (std::uint32_t i = 0; i < length; ++i)
            buffer[i] = static_cast<std::uint8_t>(address.address + i);
        return (address.address & 0xF000) == 0xF000 ? 2 : 1;
    }
    int WriteMemory(const ParAddress &, std::uint32_t, const std::uint8_t *) override { __builtin_trap(); }
    int ReadRegister(const RegisterBlock *registers, std::uint32_t reg, std::uint32_t byteOffset,
                     std::uint32_t length, bool wordAccess, std::uint8_t *buffer) override {
        return DWARF_ReadRegisterBytes(registers, reg, byteOffset, length, wordAccess, buffer);
    }
    int WriteRegister(std::uint32_t, std::uint32_t, std::uint32_t, bool, const std::uint8_t *, int) override {
        __builtin_trap();
    }
    int CallerRegisters(const RegisterBlock &, RegisterBlock *caller) override {
        caller->values.regs[4] ^= 0x55;
        return 1;
    }
    int ReadProcedureValue(const RegisterBlock *, std::uint32_t offset, std::uint64_t *value) override {
        *value = offset;
        return 1;
    }
    int WriteProcedureValue(const RegisterBlock *, std::uint32_t, std::uint64_t) override {
        __builtin_trap();
    }
    std::string RegisterName(std::uint32_t reg) override { return "R" + std::to_string(reg); }
};

const std::uint8_t kDebugAddr[16] = {0, 0x10, 0, 0, 4, 0x10, 0, 0, 8, 0x10, 0, 0, 0, 0x20, 0, 0};

} // namespace

QVX_FUZZ_TARGET(dwarf_locexpr) {
    if (size == 0)
        return;
    const std::uint8_t flags = data[0];
    DwarfExprUnit &unit = DWARF_ExprUnit();
    unit = DwarfExprUnit{};
    unit.addressSize = (flags & 1) ? 8 : 4;
    unit.bigEndian = flags & 2;
    unit.refSize = (flags & 4) ? 8 : 4;
    unit.frameBaseRegister = (flags & 8) ? 300 : 27;
    unit.ghs = flags & 0x10;
    unit.defaultFrameRegister = 14;
    unit.debugAddr = kDebugAddr;
    unit.debugAddrSize = sizeof kDebugAddr;

    // Exactly the input, so that a read behind it is caught.
    const std::vector<std::uint8_t> input(data + 1, data + size);
    std::vector<std::uint8_t> out(DWARF_EXPR_OUTPUT_LIMIT);
    std::size_t length = 0;
    const std::uint8_t *after = DWARF_TranslateExpression(input.data(), input.data() + input.size(),
                                                          ELF_SLOT_DEBUG_INFO, 0, out.data(), &length);
    if (!after) {
        if (length != 0)
            __builtin_trap();
        return;
    }
    if (after != input.data() + input.size() || length == 0 || length > DWARF_EXPR_OUTPUT_LIMIT)
        __builtin_trap();
    std::vector<std::uint8_t> stored(out.begin(), out.begin() + static_cast<long>(length));
    if (DWARF_LocationLength(stored.data(), stored.size()) != static_cast<long>(length))
        __builtin_trap();

    PatternTarget target;
    target.bigEndian = unit.bigEndian;
    DWARF_SetLocationTarget(&target);
    RegisterBlock registers;
    EMU_RegisterBlockInit(registers);
    registers.values.valid = 1;
    registers.values.readStatus = 1;
    for (int r = 0; r < REG_WORD_COUNT; ++r) {
        registers.values.regs[r] = 0x100u * static_cast<std::uint32_t>(r);
        registers.status.regs[r] = r == 9 ? 0 : 0xFFFFFFFFu;
    }

    int usage = 0;
    std::uint32_t covered = 0;
    const int checked = DWARF_EvaluateLocation(stored.data(), DWLOC_MODE_CHECK, nullptr, nullptr, 0, 4, 0, 0,
                                               &covered, &usage, nullptr);
    if (checked < -1 || checked > 1)
        __builtin_trap();

    std::vector<char> text(1 << 16);
    WIN_SetOutputToString(text.data(), static_cast<int>(text.size()));
    WIN_Sink().cursorColumn = 0;
    if (DWARF_EvaluateLocation(stored.data(), DWLOC_MODE_PRINT, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr) != 0)
        __builtin_trap();
    WIN_ResetSink();

    std::uint8_t value[4];
    covered = 0;
    DWARF_EvaluateLocation(stored.data(), DWLOC_MODE_VALUE, &registers, value, 0, 4, 0, 0, &covered, &usage,
                           nullptr);
    std::uint8_t bytes[16];
    covered = 0;
    DWARF_EvaluateLocation(stored.data(), DWLOC_MODE_READ, &registers, bytes, 2, sizeof bytes - 2, 0, 0,
                           &covered, &usage, nullptr);
    if (covered > sizeof bytes)
        __builtin_trap();

    DWARF_SetLocationRelocation(0x1000, 0x1FFF, 0x100);
    if (DWARF_EvaluateLocation(stored.data(), DWLOC_MODE_RELOCATE, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr) != 0 ||
        DWARF_LocationLength(stored.data(), stored.size()) != static_cast<long>(length))
        __builtin_trap();
    DWARF_SetLocationRelocation(1, 0, 0);
    DWARF_SetLocationTarget(nullptr);
}
