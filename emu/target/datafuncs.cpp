#include "emu/target/datafuncs.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cmd/num/bigint.h"
#include "emu/addrtext.h"
#include "emu/core/runstate.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"

namespace {

struct State {
    DataFunctionSeam seam;
};
State g;

void ResetDataFunctionState() {
    g = State{};
}

enum class Order { Target, Little, Big };

constexpr std::uint32_t kStringPiece = 128;
constexpr std::uint32_t kStringPieces = 32;
constexpr std::uint32_t kStringMax = 4095;
constexpr std::uint32_t kWidePiece = 256;

std::uint32_t OrderFlag(Order order) {
    if (order == Order::Little)
        return EMU_MAF_LITTLE;
    return order == Order::Big ? EMU_MAF_BIG : 0u;
}

bool LittleFor(Order order) {
    return order == Order::Little || (order == Order::Target && EMU_IsLittleEndian());
}

// Reads for the script debugger's value display may be answered by the memory cache.
std::uint32_t BaseFlags() {
    const auto source = g.seam.evalSourceWord;
    return source && (source() & 4) ? std::uint32_t{EMU_MAF_PREVIEW} : 0u;
}

ParAddress AddressArgument(const ParResult *const *args) {
    ParAddress address = args[0]->value.adr.Address();
    EMU_AddressDefaultDataClass(&address);
    return address;
}

[[noreturn]] void RaiseReadFailure(int status) {
    // A layer that failed without recording leaves the record at success: record it here so that
    // the error names the failure and not the previous outcome.
    if (EMU_TargetStatus().code == 1)
        EMU_SetError(status);
    FCT_Error(EMU_StatusCurrentAnchor());
}

void SetNumber(ParResult *result, std::uint64_t value) {
    NUM_BigFromUnsigned64(&result->value.i, value);
    result->value.type = PAR_OP_HEX;
    result->length = PAR_BIGINT_LENGTH;
}

std::uint64_t Combine(const std::uint8_t *bytes, int count, bool little) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(bytes[little ? i : count - 1 - i]) << (8 * i);
    return value;
}

// Functions whose access width is their size.
template <int Size, Order O, bool Signed = false>
void DataValue(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    std::uint64_t value = 0;
    const int status = EMU_ReadValue(Size, AddressArgument(args), &value, BaseFlags() | OrderFlag(O));
    if (status != 1)
        RaiseReadFailure(status);
    if constexpr (Signed)
        value = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
    SetNumber(result, value);
}

// Functions that read their size in accesses of a smaller width.
template <int Size, int Width> void DataSplitValue(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    std::uint8_t bytes[Size] = {};
    const int status =
        EMU_ReadMemoryBlocks(-1, AddressArgument(args), Size, Width, bytes, nullptr, BaseFlags(), nullptr);
    if (status != 1)
        RaiseReadFailure(status);
    SetNumber(result, Combine(bytes, Size, EMU_IsLittleEndian()));
}

template <Order O> void DataOcta(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    std::uint8_t bytes[16] = {};
    int length = 0;
    const int status = EMU_ReadOcta(AddressArgument(args), bytes, &length, BaseFlags() | OrderFlag(O));
    if (status != 1)
        RaiseReadFailure(status);
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + 8, 8);
    NumBigInt &number = result->value.i;
    NUM_BigFromUnsigned64(&number, low);
    NUM_BigExtend(&number, 16);
    NUM_BigSetWord(&number, 1, high);
    result->value.type = PAR_OP_HEX;
    result->length = PAR_BIGINT_LENGTH;
}

// The next piece of a text; a 32-bit address wraps to 0 behind 0xFFFFFFFF as the target's does.
void Advance(ParAddress &at, std::uint32_t bytes) {
    const std::uint64_t next = at.address + bytes;
    at.address = at.address <= 0xFFFFFFFFu ? next & 0xFFFFFFFFu : next;
}

// Tolerant reads of up to count bytes in pieces: the text ends at a NUL or at the first byte that
// could not be read. Without an end within the count, the text is empty when emptyWithoutEnd.
std::string ReadNarrowString(const ParAddress &start, std::uint32_t count, std::uint32_t piece,
                             bool emptyWithoutEnd) {
    std::string text;
    std::uint8_t data[kStringPiece];
    std::uint8_t status[kStringPiece];
    const std::uint32_t flags = BaseFlags() | EMU_MAF_TOLERANT;
    ParAddress at = start;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(piece, count - done);
        const int result = EMU_ReadMemoryWithStatus(-1, at, n, piece == 1 ? 1 : 0, data, status, flags);
        if (result != 1)
            RaiseReadFailure(result);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (status[i] != 1 || data[i] == 0)
                return text;
            text.push_back(static_cast<char>(data[i]));
        }
        done += n;
        Advance(at, n);
    }
    return emptyWithoutEnd ? std::string() : text;
}

void DataString(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const std::string text =
        ReadNarrowString(AddressArgument(args), kStringPiece * kStringPieces, kStringPiece, true);
    FCT_SetString(result, text.data(), text.size());
}

void DataStringByte(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const std::string text = ReadNarrowString(AddressArgument(args), kStringMax, 1, true);
    FCT_SetString(result, text.data(), text.size());
}

void DataStringN(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const std::int64_t count = FCT_ArgClamped(args[1], 0, kStringMax);
    if (count <= 0) {
        FCT_SetString(result, "");
        return;
    }
    const std::string text =
        ReadNarrowString(AddressArgument(args), static_cast<std::uint32_t>(count), kStringPiece, false);
    FCT_SetString(result, text.data(), text.size());
}

template <Order O> void DataWideString(ParResult *result, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    const bool little = LittleFor(O);
    std::string text;
    std::uint8_t data[kWidePiece];
    std::uint8_t status[kWidePiece];
    const std::uint32_t flags = BaseFlags() | EMU_MAF_TOLERANT;
    ParAddress at = AddressArgument(args);
    bool first = true;
    for (std::uint32_t piece = 0; piece < kStringPieces; ++piece) {
        const int read = EMU_ReadMemoryWithStatus(-1, at, kWidePiece, 0, data, status, flags);
        if (read != 1)
            RaiseReadFailure(read);
        for (std::uint32_t i = 0; i < kWidePiece; i += 2) {
            if (status[i] != 1 || status[i + 1] != 1) {
                FCT_SetString(result, text.data(), text.size());
                return;
            }
            if (first) {
                first = false;
                const bool bigMark = data[i] == 0xFE && data[i + 1] == 0xFF;
                const bool littleMark = data[i] == 0xFF && data[i + 1] == 0xFE;
                if ((bigMark && little) || (littleMark && !little))
                    FCT_Error(O == Order::Target
                                  ? "!!wrong wstring endianness (BOM does not match target endianness)"
                                  : "!!wrong wstring endianness (BOM mismatch)");
                if (bigMark || littleMark)
                    continue;
            }
            const std::uint16_t unit = little ? static_cast<std::uint16_t>(data[i] | data[i + 1] << 8)
                                              : static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]);
            const char stored = static_cast<char>(unit & 0xFF);
            if (stored == 0) {
                FCT_SetString(result, text.data(), text.size());
                return;
            }
            text.push_back(stored);
        }
        Advance(at, kWidePiece);
    }
    FCT_Error("!!wstring length exceeds maximum length");
}

template <KelFunctionHandler H>
KelFunctionRecord Row(const char *name, uint32_t kind = KEL_KIND_HEX, uint8_t flags = KEL_FN_CANONICAL) {
    return PAR_FunctionRow(name, FCT_Conventional<H>, kind, {KEL_KIND_ADDRESS}, flags);
}
template <KelFunctionHandler H> KelFunctionRecord Alias(const char *name, uint32_t kind = KEL_KIND_HEX) {
    return Row<H>(name, kind, KEL_FN_ALIAS);
}

KelFunctionRecord g_functions[] = {
    Row<DataValue<1, Order::Target>>("Data.Byte"),
    Row<DataValue<2, Order::Target>>("Data.Word"),
    Alias<DataValue<2, Order::Target>>("Data.Short"),
    Alias<DataValue<2, Order::Target>>("Data.Word.Word"),
    Row<DataValue<3, Order::Target>>("Data.TByte"),
    Row<DataValue<4, Order::Target>>("Data.Long"),
    Alias<DataValue<4, Order::Target>>("Data.Long.Long"),
    Row<DataValue<4, Order::Target, true>>("Data.SLong"),
    Row<DataValue<5, Order::Target>>("Data.PByte"),
    Row<DataValue<6, Order::Target>>("Data.HByte"),
    Row<DataValue<7, Order::Target>>("Data.SByte"),
    Row<DataValue<8, Order::Target>>("Data.Quad"),
    Alias<DataValue<8, Order::Target>>("Data.LongLong"),
    Alias<DataValue<8, Order::Target>>("Data.Quad.Quad"),
    Row<DataOcta<Order::Target>>("Data.Oct"),
    Row<DataValue<2, Order::Little>>("Data.Word.LittleEndian"),
    Alias<DataValue<2, Order::Little>>("Data.Short.LittleEndian"),
    Row<DataValue<4, Order::Little>>("Data.Long.LittleEndian"),
    Row<DataValue<8, Order::Little>>("Data.Quad.LittleEndian"),
    Alias<DataValue<8, Order::Little>>("Data.LongLong.LittleEndian"),
    Row<DataOcta<Order::Little>>("Data.Oct.LittleEndian"),
    Row<DataValue<2, Order::Big>>("Data.Word.BigEndian"),
    Alias<DataValue<2, Order::Big>>("Data.Short.BigEndian"),
    Row<DataValue<4, Order::Big>>("Data.Long.BigEndian"),
    Row<DataValue<8, Order::Big>>("Data.Quad.BigEndian"),
    Alias<DataValue<8, Order::Big>>("Data.LongLong.BigEndian"),
    Row<DataOcta<Order::Big>>("Data.Oct.BigEndian"),
    Row<DataSplitValue<2, 1>>("Data.Word.Byte"),
    Row<DataSplitValue<4, 1>>("Data.Long.Byte"),
    Row<DataSplitValue<4, 2>>("Data.Long.Word"),
    Row<DataSplitValue<8, 1>>("Data.Quad.Byte"),
    Row<DataSplitValue<8, 2>>("Data.Quad.Word"),
    Row<DataSplitValue<8, 4>>("Data.Quad.Long"),
    Row<DataString>("Data.STRing", KEL_KIND_STRING),
    Row<DataStringByte>("Data.STRing.Byte", KEL_KIND_STRING),
    PAR_FunctionRow("Data.STRingN", FCT_Conventional<DataStringN>, KEL_KIND_STRING,
                    {KEL_KIND_ADDRESS, KEL_KIND_INTEGER}),
    Row<DataWideString<Order::Target>>("Data.WSTRING", KEL_KIND_STRING),
    Row<DataWideString<Order::Big>>("Data.WSTRING.BigEndian", KEL_KIND_STRING),
    Row<DataWideString<Order::Little>>("Data.WSTRING.LittleEndian", KEL_KIND_STRING),
    KelFunctionRecord{},
};

} // namespace

DataFunctionSeam &EMU_DataFunctionSeam() {
    return g.seam;
}

KelFunctionRecord *EMU_DataFunctionTable() {
    return g_functions;
}

QVX_REGISTER_RESET(ResetDataFunctionState, QVX_RESET_SUBSYSTEM)
