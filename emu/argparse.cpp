#include "emu/argparse.h"

#include <cstring>

#include "cmd/execute.h"
#include "cmd/num/numformat.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/compose.h"
#include "cmd/par/parser.h"
#include "emu/addrtext.h"
#include "host/zrtl/resetreg.h"
#include "sym/browse.h"
#include "trace/list/bookmark.h"

namespace {

constexpr std::uint32_t kOwnBits =
    EMU_ARG_PROGRAM_CLASS | EMU_ARG_DATA_CLASS | EMU_ARG_RETRY | EMU_ARG_KEEP_CLASS;
constexpr std::int64_t kTicksPerSecond = 12800000000;
constexpr std::int64_t kMaxFloatTicks = (std::int64_t(1) << 48) - 1;

struct ArgParseState {
    bool spaceIdCompleted = false;
};
ArgParseState g_arg;

bool SpaceIdsInUse() {
    return (EMU_SpaceIdSetting() & 0x9F) != 0;
}

bool Accepts(std::uint32_t flags, std::uint32_t type) {
    return (flags & type) != 0;
}

// The class (and space ID) of one address element from the current core.
void CompleteClass(ParAddressElement &element, std::uint32_t flags, bool explicitSpace) {
    if (!(flags & (EMU_ARG_PROGRAM_CLASS | EMU_ARG_DATA_CLASS)))
        return;
    ParAddress a = element.Address();
    ParAddress completed = a;
    if (flags & EMU_ARG_PROGRAM_CLASS)
        EMU_AddressDefaultProgramClass(&completed);
    else
        EMU_AddressDefaultDataClass(&completed);
    if (flags & EMU_ARG_KEEP_CLASS)
        completed.access = (a.access & 0xFFFF0000u) | (completed.access & 0xFFFFu);
    if (!explicitSpace && !(completed.access & 0x40000000u)) {
        completed.access =
            (completed.access & 0xFFFF0000u) | (EMU_CurrentCoreClassPairs().programAccess & 0xFFFFu);
        completed.attribute = 0;
        g_arg.spaceIdCompleted = true;
    }
    element = ParAddressElement::Make(element.type, completed);
}

bool ExplicitSpace(const ParResult &r) {
    return r.scaninfo.s_segment_scanned != 0 || r.scaninfo.s_machineid_scanned != 0;
}

// A number as the offset of an address with an open class.
void NumberToAddress(ParResult &r) {
    NumBigInt low;
    NUM_BigFromUnsigned64(&low, PAR_IntegerLow64(r.value.i) & 0xFFFFFFFFu);
    NUM_BigCopy(&r.value.i, &low);
    r.value.type = PAR_OP_INTEGER;
    if (PAR_IntegerToAddress(0, 0) != 0)
        CBF_Error("@(=)##PAR_279");
    r.value.type = PAR_TYPE_ADDRESS;
}

// The word at the scan position as the symbol browser sees it; false when it holds a quote.
bool WildcardWord(const char *p, std::size_t *length) {
    std::size_t n = 0;
    while (static_cast<unsigned char>(p[n]) > ' ') {
        if (p[n] == '"' || p[n] == '`')
            return false;
        ++n;
    }
    *length = n;
    return true;
}

// The parse with the labels as the entry point left them.
std::uint32_t ParseWithLabels(std::uint32_t flags, std::uint32_t parserFlags) {
    g_arg.spaceIdCompleted = false;
    if (!PAR_TypingPass())
        flags |= EMU_ARG_NO_PROMPT;
    ParResult &r = PAR_Result();
    // Softkeys, the "/" and "%" starts and the parser mask are the framework's.
    std::uint32_t mask = CBF_PrepareExpressionArgument(flags & ~kOwnBits);
    const char *start = CBF_GetScanPosition();
    if (mask == 0 && ((*start == '/' && (flags & EMU_ARG_SLASH)) ||
                      (*start == '%' && (flags & EMU_ARG_FORMAT)) || !(flags & EMU_ARG_SYMBOL))) {
        PAR_SetEmpty(r);
        return PAR_TYPE_EMPTY;
    }
    if (flags & EMU_ARG_SYMBOL) {
        flags |= PAR_TYPE_ADDRESS;
        mask |= PAR_TYPE_ADDRESS | PAR_TYPE_HEX | PAR_TYPE_INTEGER;
    }
    if (Accepts(flags, PAR_TYPE_ADDRESS)) {
        mask |= PAR_TYPE_STRING;
        std::size_t length = 0;
        if (WildcardWord(start, &length) && length > 0) {
            int taken = SYM_BrowseWildcard(start, length, start, 0);
            if (taken == 1) {
                CBF_SetScanPosition(start + length);
                PAR_SetEmpty(r);
                return PAR_TYPE_EMPTY;
            }
            if (taken == 2)
                CBF_StopParse(); // the browser shows the symbols; the command does not run
        }
    }
    const std::uint32_t passFlags = parserFlags | 0x200u | ((flags & EMU_ARG_KEEP_END) ? 0u : 1u);
    std::uint32_t type = PAR_ParseExpression(mask, passFlags);
    if (type == PAR_TYPE_ERROR) {
        if (flags & EMU_ARG_RETRY) {
            CBF_SetScanPosition(start);
            if (PAR_ParseExpression(mask, passFlags | 0x100u | 0x80u) != PAR_TYPE_ERROR) {
                r.value.type = PAR_TYPE_ERROR;
                r.length = 0;
            }
        }
        return PAR_TYPE_ERROR;
    }
    if ((flags & EMU_ARG_ONE_RANGE) && type == PAR_TYPE_RANGE) {
        // The bounds become the elements as they are, 64 bits wide, with an open class.
        const std::uint32_t n = r.value.r.elnumber;
        ParAddressElement list[4];
        bool fits = n == 2 || (n == 4 && (flags & EMU_ARG_FOUR_BOUNDS));
        for (std::uint32_t i = 0; fits && i < n; ++i) {
            std::uint64_t bound = 0;
            fits = PAR_IntegerFits(r.value.r.elemente[i], 64, &bound);
            list[i] = ParAddressElement{PAR_RequireAddressModel().type, 0, bound, 0, 0};
        }
        if (!fits) {
            CBF_SetScanPosition(start);
            CBF_Error("##cbf_simplerange");
        }
        r.value.type = type = PAR_TYPE_ADDRESSRANGE;
        r.value.adrr.elnumber = n;
        for (std::uint32_t i = 0; i < n; ++i)
            r.value.adrr.elemente[i] = list[i];
        r.length = PAR_AddressRangeLength(n);
    }
    if (type == PAR_TYPE_EMPTY) {
        CBF_RecordExpressionEntry(CBF_XARG_OK, flags);
        return PAR_TYPE_EMPTY;
    }
    if (type == PAR_TYPE_ADDRESSRANGE && SpaceIdsInUse()) {
        const bool explicitSpace = ExplicitSpace(r);
        for (std::uint32_t i = 0; i < r.value.adrr.elnumber && i < PAR_MAX_BOUNDS; ++i)
            CompleteClass(r.value.adrr.elemente[i], flags, explicitSpace);
    }
    bool toAddress = false;
    if (type == PAR_TYPE_INTEGER && !Accepts(flags, PAR_TYPE_INTEGER)) {
        if (Accepts(flags, PAR_TYPE_ADDRESS)) {
            toAddress = true;
        } else if (Accepts(flags, PAR_TYPE_TIME)) {
            std::int64_t ticks = 0;
            if (__builtin_mul_overflow(std::int64_t(PAR_IntegerLow64(r.value.i)), kTicksPerSecond, &ticks))
                CBF_Error("##conv_ovf");
            PAR_SetTime(r, ticks);
            r.value.type = type = PAR_TYPE_TIME;
        }
    }
    if (type == PAR_TYPE_HEX && Accepts(flags, PAR_TYPE_ADDRESS) && !Accepts(flags, PAR_TYPE_HEX))
        toAddress = true;
    if (type == PAR_TYPE_STRING && Accepts(flags, PAR_TYPE_ADDRESS) && !Accepts(flags, PAR_TYPE_STRING)) {
        ParAddress mark;
        if (!BOOKMARK_Find(r.value.s, &mark)) {
            CBF_SetScanPosition(start);
            CBF_Error("##emu_bmnotfound");
        }
        PAR_SetAddress(r, ParAddressElement::Make(PAR_RequireAddressModel().type, mark));
        r.value.type = type = PAR_TYPE_ADDRESS;
    }
    if (type == PAR_TYPE_FLOAT && !Accepts(flags, PAR_TYPE_FLOAT)) {
        PAR_SetTime(r, CBF_FloatSecondsToTicks(r.value.f, kMaxFloatTicks));
        r.value.type = type = PAR_TYPE_TIME;
    }
    if (toAddress) {
        NumberToAddress(r);
        type = PAR_TYPE_ADDRESS;
    }
    if (type == PAR_TYPE_ADDRESS) {
        if (SpaceIdsInUse())
            CompleteClass(r.value.adr, flags, ExplicitSpace(r));
        CBF_RecordExpressionEntry(CBF_XARG_ADDRESS, flags);
    }
    return type;
}

} // namespace

std::uint32_t EMU_ParseArgument(std::uint32_t flags, std::uint32_t parserFlags) {
    CBF_RestoreExpressionLabels();
    return ParseWithLabels(flags, parserFlags);
}

std::uint32_t EMU_ParseArgumentDefault(std::uint32_t flags) {
    return EMU_ParseArgument(flags, 0);
}

std::uint32_t EMU_ParseArgumentPrompt(std::uint32_t flags, const char *prompt, std::uint32_t parserFlags) {
    CBF_RestoreExpressionLabels();
    if (prompt) {
        if (Accepts(flags, PAR_TYPE_INTEGER) && Accepts(flags, PAR_TYPE_TIME))
            CBF_SetExpressionLabel(CBF_XARG_VALUE, prompt);
        else
            for (int i = CBF_XARG_STRING; i <= CBF_XARG_TIMERANGE; ++i)
                CBF_SetExpressionLabel(CbfExpressionEntry(i), prompt);
    }
    return ParseWithLabels(flags, parserFlags);
}

std::uint32_t EMU_ParseArgumentPrompts(std::uint32_t flags, const char *prompt1, const char *prompt2,
                                       std::uint32_t parserFlags) {
    CBF_RestoreExpressionLabels();
    if (Accepts(flags, PAR_TYPE_RANGE)) {
        CBF_SetExpressionLabel(CBF_XARG_VALUE, prompt1);
        CBF_SetExpressionLabel(CBF_XARG_RANGE, prompt2);
    } else if (Accepts(flags, PAR_TYPE_INTEGER) && Accepts(flags, PAR_TYPE_STRING)) {
        CBF_SetExpressionLabel(CBF_XARG_STRING, prompt1);
        CBF_SetExpressionLabel(CBF_XARG_VALUE, prompt2);
    }
    return ParseWithLabels(flags, parserFlags);
}

std::uint32_t EMU_ParseArgumentPrompts3(std::uint32_t flags, const char *prompt1, const char *prompt2,
                                        const char *prompt3, std::uint32_t parserFlags) {
    CBF_RestoreExpressionLabels();
    const bool withRange = Accepts(flags, PAR_TYPE_STRING) && Accepts(flags, PAR_TYPE_RANGE);
    const bool withFloat =
        Accepts(flags, PAR_TYPE_STRING) && Accepts(flags, PAR_TYPE_FLOAT) && Accepts(flags, PAR_TYPE_INTEGER);
    if (withRange || withFloat) {
        CBF_SetExpressionLabel(CBF_XARG_STRING, prompt1);
        CBF_SetExpressionLabel(CBF_XARG_VALUE, prompt2);
        CBF_SetExpressionLabel(withRange ? CBF_XARG_RANGE : CBF_XARG_FLOAT, prompt3);
    }
    return ParseWithLabels(flags, parserFlags);
}

bool EMU_ParseArgumentFromText(const char *text, std::uint32_t flags, int) {
    // The command framework keeps no parse mode of its own to switch, so both modes parse alike.
    struct Call {
        const char *text;
        std::uint32_t flags;
    } call{text ? text : "", flags | EMU_ARG_NO_PROMPT};
    const char *saved = CBF_GetScanPosition();
    bool ok = CBF_CallWithErrorTrap(
        [](void *argument) {
            Call &c = *static_cast<Call *>(argument);
            CBF_SetScanPosition(c.text);
            EMU_ParseArgument(c.flags, 0);
        },
        &call);
    CBF_SetScanPosition(saved);
    return ok && PAR_Result().value.type != PAR_TYPE_ERROR;
}

std::uint32_t EMU_ParseValueBytes(std::uint8_t *buffer, std::size_t size, std::uint32_t flags) {
    std::memset(buffer, 0, size);
    struct Value {
        bool isFloat;
        NumFloat f;
        NumBigInt i;
    };
    static Value values[256]; // main thread only, as the parser
    std::uint32_t type = EMU_ParseArgument(flags, 0);
    if (type == PAR_TYPE_EMPTY || type == PAR_TYPE_ERROR)
        return type;
    std::size_t count = 0;
    auto keep = [&](std::uint32_t t) {
        Value &v = values[count++];
        v.isFloat = t == PAR_TYPE_FLOAT;
        if (v.isFloat)
            v.f = PAR_Result().value.f;
        else
            NUM_BigCopy(&v.i, &PAR_Result().value.i);
    };
    keep(type);
    while (size > 1 && count < size && count < 256) {
        std::uint32_t next = EMU_ParseArgument(flags, 0);
        if (next == PAR_TYPE_EMPTY || next == PAR_TYPE_ERROR)
            break;
        keep(next);
    }
    auto writeInteger = [](std::uint8_t *out, std::size_t bytes, const NumBigInt &v) {
        for (std::size_t k = 0; k < bytes; ++k) {
            std::size_t word = k / 8;
            std::uint64_t w = word * 8 < v.length ? NUM_BigWord(&v, static_cast<unsigned>(word))
                                                  : (NUM_BigIsNegative(&v) ? ~std::uint64_t(0) : 0);
            out[k] = std::uint8_t(w >> (8 * (k % 8)));
        }
    };
    // IEEE formats by size; 12 bytes are the 80-bit value, its exponent word and two zero bytes.
    auto writeFloat = [](std::uint8_t *out, std::size_t bytes, const NumFloat &f) {
        switch (bytes) {
        case 4:
            NUM_FloatToTargetFormat(1, out, f);
            return;
        case 8:
            NUM_FloatToTargetFormat(2, out, f);
            return;
        case 10:
        case 12:
            NUM_FloatToTargetFormat(13, out, f);
            return;
        case 16:
            NUM_FloatToTargetFormat(43, out, f);
            return;
        default:
            CBF_Error("##cbf_serror");
        }
    };
    if (count == 1) {
        if (values[0].isFloat)
            writeFloat(buffer, size, values[0].f);
        else
            writeInteger(buffer, size, values[0].i);
        return type;
    }
    std::size_t element = 1;
    while (element * 2 <= size / count && element < 256)
        element *= 2;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint8_t *out = buffer + (count - 1 - k) * element;
        if (values[k].isFloat) {
            if (element != 4 && element != 8)
                CBF_Error("##cbf_serror");
            writeFloat(out, element, values[k].f);
        } else {
            writeInteger(out, element, values[k].i);
        }
    }
    return PAR_TYPE_INTEGER;
}

bool EMU_ArgumentSpaceIdCompleted() {
    return g_arg.spaceIdCompleted;
}

void EMU_ResetArgumentParser() {
    g_arg = ArgParseState{};
}

QVX_REGISTER_RESET(EMU_ResetArgumentParser, QVX_RESET_SUBSYSTEM)
