#include "script/commands/print.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/accessclass.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/textfile.h"
#include "host/zrtl/resetreg.h"
#include "script/commands/channels.h"
#include "script/commands/macros.h"
#include "script/functions/conventions.h"
#include "script/stack.h"
#include "win/input/area.h"
#include "win/message.h"
#include "win/output/format.h"
#include "win/output/sink.h"

namespace {

constexpr int kTextSize = 4200;
constexpr int kMaxDirectives = 30;

enum : unsigned {
    kFlagHome = 1,
    kFlagContinue = 4,
    kFlagError = 8,
    kFlagWarning = 0x10,
};

enum : std::intptr_t {
    kOptString = 1,
    kOptDecimal,
    kOptHex,
    kOptBinary,
    kOptAscii,
    kOptArea,
    kOptContinue,
    kOptColor,
    kOptError,
    kOptWarning,
    kOptHome,
    kOptAttr,
};

CBF_entry printOptions[] = {
    {CBF_TYPEKEYWORD, "S", "STRING", "String", kOptString, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "D", "DECIMAL", "Decimal", kOptDecimal, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "H", "HEX", "Hex", kOptHex, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "BIN", "BINARY", "BINary", kOptBinary, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "A", "ASCII", "Ascii", kOptAscii, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "AREA", "AREA", "AREA", kOptArea, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "CONT", "CONTINUE", "CONTinue", kOptContinue, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "COLOR", "COLOR", "COLOR", kOptColor, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "COLOUR", "COLOUR", "COLOUR", kOptColor, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "ERROR", "ERROR", "ERROR", kOptError, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "WARNING", "WARNING", "WARNING", kOptWarning, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "HOME", "HOME", "HOME", kOptHome, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD | CBF_FLAGNOSOFTKEY, "ATTR", "ATTR", "ATTR", kOptAttr, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry printfOptions[] = {
    {CBF_TYPEKEYWORD, "AREA", "AREA", "AREA", kOptArea, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "CONT", "CONTINUE", "CONTinue", kOptContinue, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "COLOR", "COLOR", "COLOR", kOptColor, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "COLOUR", "COLOUR", "COLOUR", kOptColor, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "ERROR", "ERROR", "ERROR", kOptError, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "WARNING", "WARNING", "WARNING", kOptWarning, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry colours[] = {
    {CBF_TYPEKEYWORD, "NORMAL", "NORMAL", "NORMAL", 0x90, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD | CBF_FLAGNOSOFTKEY, "NONE", "NONE", "NONE", 0x90, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "WHITE", "WHITE", "WHITE", 0x14E, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "SILVER", "SILVER", "SILVER", 0x13E, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "GREY", "GRAY", "GRAY", 0x140, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "BLACK", "BLACK", "BLACK", 0x130, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "RED", "RED", "RED", 0x142, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "MAROON", "MAROON", "MAROON", 0x132, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "YELLOW", "YELLOW", "YELLOW", 0x146, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "OLIVE", "OLIVE", "OLIVE", 0x136, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "LIME", "LIME", "LIME", 0x144, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "GREEN", "GREEN", "GREEN", 0x134, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "AQUA", "AQUA", "AQUA", 0x14C, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "TEAL", "TEAL", "TEAL", 0x13C, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "BLUE", "BLUE", "BLUE", 0x148, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "NAVY", "NAVY", "NAVY", 0x138, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "FUCHSIA", "FUCHSIA", "FUCHSIA", 0x14A, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "PURPLE", "PURPLE", "PURPLE", 0x13A, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "PRINT", "PRINT", "PRINT", KEL_PRINT_TARGET_PRINT, KEL_CmdPrint, nullptr,
     "@(=)kel_print"},
    {CBF_TYPECOMMAND, "ECHO", "ECHO", "ECHO", KEL_PRINT_TARGET_ECHO, KEL_CmdPrint, nullptr, "@(=)kel_echo"},
    {CBF_TYPECOMMAND, "PRINTF", "PRINTF", "PRINTF", 0, KEL_CmdPrintf, nullptr, "@(=)kel_printf"},
    {CBF_TYPECOMMAND, "SPRINTF", "SPRINTF", "SPRINTF", 1, KEL_CmdPrintf, nullptr, "@(=)kel_sprintf"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

struct PrintState {
    FileObject *appendFile = nullptr;
};
PrintState g_print;

// Output kinds of a directive.
enum : std::uint32_t {
    kKindFloat = 1,
    kKindInteger,
    kKindString,
    kKindAddress,
    kKindRange,
    kKindBinary,
    kKindNone
};

bool IsAreaTarget(int target) {
    return target == KEL_PRINT_TARGET_ECHO || target == KEL_PRINT_TARGET_STOP ||
           target == KEL_PRINT_TARGET_PRINT;
}

// The options of one command, in force for the items that follow them.
struct PrintOptions {
    int area = 0;
    unsigned flags = 0;
    std::uint64_t colour = 0; // high word: the attribute word, 0 = none given
    std::uint64_t attr = 0;
    int numberFormat = 0;
    bool stringFlag = false;
};

struct PrintItem {
    std::unique_ptr<ParResult> value;
    PrintOptions options;
};

// Reads one option keyword after its '%'; returns its code.
std::intptr_t ScanOptionKeyword(CBF_entry *table) {
    if (!CBF_ScanKeyword(table))
        CBF_ErrorInvalidKeyword();
    return CBF_Match().entry->next;
}

std::uint64_t ScanColour() {
    if (!CBF_ScanKeyword(colours))
        CBF_ErrorInvalidKeyword();
    return static_cast<std::uint64_t>(CBF_Match().entry->next) << 40;
}

// The attribute word an item is written with in an AREA.
std::uint32_t ItemAttribute(const PrintOptions &o) {
    std::uint32_t word = static_cast<std::uint32_t>((o.colour | o.attr) >> 32);
    if (o.colour == 0) {
        if (o.flags & kFlagError)
            word |= 0x9400;
        else if (o.flags & kFlagWarning)
            word |= 0xA000;
        else if (word == 0)
            word = AREA_ATTR_NORMAL;
    }
    return word | AREA_CELL_BIT;
}

// n counts bytes: the sink's PutChars counts columns and pads a text of wide or multi-byte
// characters with blanks to its byte length.
void Put(const char *text, int n) {
    if (n > 0)
        WIN_Sink().ops->PutString(std::string(text, static_cast<std::size_t>(n)).c_str());
}
void Put(const std::string &text) {
    Put(text.data(), static_cast<int>(text.size()));
}

// readable: the form that reads back as input (ECHO), with the decimal marker.
std::string BigText(const NumBigInt &value, int form, bool readable) {
    std::vector<char> buffer(NUM_BIG_BINARY_TEXT_SIZE + 8);
    int n = 0;
    switch (form) {
    case 1:
        n = NUM_BigToSignedDecimalText(&value, buffer.data(), readable);
        break;
    case 2:
        n = NUM_BigToHexText(&value, buffer.data(), false, true);
        break;
    case 4:
        n = NUM_BigToBinaryText(&value, buffer.data(), true);
        break;
    default: {
        // The character of the low byte, or of every byte of a longer text value.
        std::uint64_t word = NUM_BigWord(&value, 0);
        std::string text;
        do {
            text.insert(text.begin(), static_cast<char>(word & 0xFF));
            word >>= 8;
        } while (word != 0);
        return text;
    }
    }
    return std::string(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
}

std::string AddressText(const ParAddressElement &address) {
    char buffer[256] = {};
    int n = CBF_CallFormatAddressHook(buffer, &address);
    if (n > 0)
        return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
    // Without a context that formats addresses, the display name of the class and the offset.
    char name[PAR_DISPLAY_NAME_SIZE];
    const char *cls =
        PAR_AccessClassDisplayName(address.access & ~PAR_ACC_SPACEID_MASK, address.attribute, name);
    while (*cls == ' ')
        ++cls;
    if (address.type & 0x80)
        std::snprintf(buffer, sizeof buffer, "%s0x%016llX", cls,
                      static_cast<unsigned long long>(address.address));
    else
        std::snprintf(buffer, sizeof buffer, "%s0x%08llX", cls,
                      static_cast<unsigned long long>(address.address & 0xFFFFFFFFu));
    return buffer;
}

std::string RangeText(const ParAddressElement &start, const ParAddressElement &end) {
    char buffer[512] = {};
    int n = CBF_CallFormatRangeHook(buffer, &start, &end);
    if (n > 0)
        return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
    std::string endText = AddressText(end);
    std::size_t colon = endText.rfind(':');
    return AddressText(start) + "--" + (colon == std::string::npos ? endText : endText.substr(colon + 1));
}

bool AnyWordSet(const NumBigInt &value) {
    for (unsigned i = 0; i < value.length / 8; ++i)
        if (NUM_BigWord(&value, i) != 0)
            return true;
    return false;
}

// Writes one item at the sink.
void PrintValue(const PrintItem &item, int target, int area) {
    const ParResult &r = *item.value;
    const bool echo = target == KEL_PRINT_TARGET_ECHO;
    const int format = item.options.numberFormat;
    switch (r.value.type) {
    case PAR_TYPE_BOOLEAN: {
        const bool on = AnyWordSet(r.value.i);
        Put(echo ? (on ? "TRUE()" : "FALSE()") : (on ? "TRUE " : "FALSE"));
        break;
    }
    case PAR_TYPE_BINARY:
        Put(BigText(r.value.i, format == 1 || format == 2 || format == 3 ? format : 4, echo));
        break;
    case PAR_TYPE_HEX:
        Put(BigText(r.value.i, format == 1 || format == 3 || format == 4 ? format : 2, echo));
        break;
    case PAR_TYPE_INTEGER:
        Put(BigText(r.value.i, format == 2 || format == 3 || format == 4 ? format : 1, echo));
        break;
    case PAR_TYPE_ASCII:
        if (format == 1 || format == 2 || format == 4)
            Put(BigText(r.value.i, format, echo));
        else
            Put(echo ? "'" + BigText(r.value.i, 3, echo) + "'" : BigText(r.value.i, 3, echo));
        break;
    case PAR_TYPE_FLOAT:
        WIN_PrintFloat(r.value.f);
        break;
    case PAR_TYPE_TIME:
        if (echo) {
            char buffer[64] = {};
            Put(buffer, WIN_FormatTimeSecondsTrimmed(buffer, r.value.t.time));
        } else {
            WIN_PrintTimeSecondsTrimmed(r.value.t.time);
        }
        break;
    case PAR_TYPE_TIMERANGE: {
        char buffer[64] = {};
        Put(buffer, WIN_FormatTimeSecondsTrimmed(buffer, r.value.tr.from));
        Put("--");
        Put(buffer, WIN_FormatTimeSecondsTrimmed(buffer, r.value.tr.to));
        break;
    }
    case PAR_TYPE_BITMASK: {
        char buffer[160] = {};
        if (echo)
            Put("0y");
        Put(buffer, WIN_FormatBinMasked64(buffer, NUM_BigWord(&r.value.bitmask.value_bits, 0),
                                          NUM_BigWord(&r.value.bitmask.mask_bits, 0)));
        break;
    }
    case PAR_TYPE_STRING:
        if (item.options.stringFlag && IsAreaTarget(target))
            AREA_WriteTextToSink(area, r.value.s, nullptr);
        else
            Put(r.value.s, static_cast<int>(std::strlen(r.value.s)));
        break;
    case PAR_TYPE_RANGE: {
        const int form = format == 1 || format == 3 || format == 4 ? format : 2;
        const std::uint32_t n = std::min<std::uint32_t>(r.value.r.elnumber, PAR_MAX_BOUNDS);
        for (std::uint32_t i = 0; i + 1 < n; i += 2) {
            if (i)
                Put("||");
            Put(BigText(r.value.r.elemente[i], form, echo) + "--" +
                BigText(r.value.r.elemente[i + 1], form, echo));
        }
        break;
    }
    case PAR_TYPE_ADDRESS:
        Put(AddressText(r.value.adr));
        break;
    case PAR_TYPE_ADDRESSRANGE: {
        const std::uint32_t n = std::min<std::uint32_t>(r.value.adrr.elnumber, PAR_MAX_BOUNDS);
        for (std::uint32_t i = 0; i + 1 < n; i += 2) {
            if (i)
                Put("||");
            Put(RangeText(r.value.adrr.elemente[i], r.value.adrr.elemente[i + 1]));
        }
        break;
    }
    default:
        break;
    }
}

// Begins the AREA line (steps of the first item's flags) and points the sink at it.
void BeginAreaLine(int area, unsigned flags) {
    if (flags & kFlagContinue)
        AREA_ContinueLine(area);
    else if (!(flags & kFlagHome))
        AREA_NewLine(area);
    AREA_BeginLineOutput(area);
}

// Ends the AREA line: the column back from the sink, the outputs, the message line for AREA 0.
void EndAreaLine(int area, unsigned flags) {
    AREA_TakeColumnFromSink(area);
    WIN_SetOutputToCells(nullptr, 0);
    AREA_FlushLineToOutputs(area);
    if (area == 0) {
        char line[kTextSize] = {};
        if (AREA_GetCurrentLine(0, line, sizeof line) < 0)
            line[0] = 0;
        if (flags & kFlagError)
            WIN_SetMessageLine(line, WIN_MSG_ERROR, false, 0, WIN_ATTR_ERROR);
        else if (flags & kFlagWarning)
            WIN_SetMessageLine(line, WIN_MSG_INFO, false, 0, WIN_ATTR_HIGHLIGHT);
        else
            WIN_PrintInfoNoArea(line);
    }
    KEL_EchoToConsole(area);
    if (KEL_GetScreenUpdateMode() >= 1)
        KEL_RequestPartialRefresh();
}

// Hands the collected text of a non-AREA target over.
void DeliverText(int target, const std::string &text, bool cont) {
    if (target == KEL_PRINT_TARGET_APPEND) {
        FileObject *file = g_print.appendFile;
        g_print.appendFile = nullptr;
        if (!file)
            return;
        const std::int64_t written = FILE_WriteString(file, text.c_str());
        const int closed = FILE_Close(file);
        if (written < 0 || closed < 0)
            FILE_SetError(FILE_MASK_ALWAYS, FILE_GetLastError().name);
        return;
    }
    if (target >= 1 && target < KEL_CHANNEL_COUNT) {
        KEL_WriteChannelText(target, text.c_str(), cont);
        return;
    }
    // Window printing, the print subsystem, window titles and VadarUdo pipes are not part of this
    // program yet.
    WIN_ThrowNotImplemented();
}

// ---- PRINTF ----

struct Directive {
    KelDirective d;
    std::unique_ptr<ParResult> value;
    char written = 0; // the conversion letter as the format gives it
    int widthArg = 0;
    int precisionArg[4] = {0, 0, 0, 0};
};

struct FormatPiece {
    std::string literal; // text before the directive
    int directive = -1;  // index, -1 for the trailing text
};

bool IsFlagChar(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

[[noreturn]] void DirectiveError(const char *id, std::vector<std::string> inserts = {}) {
    CBF_Error(id, std::move(inserts));
}

// Splits the format into literal pieces and directives.
void ParseFormat(const char *format, std::vector<FormatPiece> &pieces, std::vector<Directive> &directives) {
    std::string literal;
    const char *p = format;
    while (*p) {
        if (*p != '%') {
            literal += *p++;
            continue;
        }
        if (p[1] == '%') {
            literal += '%';
            p += 2;
            continue;
        }
        Directive dir;
        KelDirective &d = dir.d;
        d.position = static_cast<int>(p - format);
        ++p;
        std::string flags;
        while (IsFlagChar(*p)) {
            if (flags.find(*p) == std::string::npos)
                flags += *p;
            ++p;
        }
        d.flags = KEL_ParsePrintfFlags(flags.c_str());
        if (*p == '*') {
            d.width = -1;
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            long width = 0;
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                width = std::min<long>(width * 10 + (*p - '0'), kTextSize);
                ++p;
            }
            d.width = static_cast<int>(width);
        }
        while (*p == '.' && d.precisionCount < 4) {
            ++p;
            int &precision = d.precision[d.precisionCount++];
            if (*p == '*') {
                precision = -1;
                ++p;
            } else {
                long value = 0;
                while (std::isdigit(static_cast<unsigned char>(*p))) {
                    value = std::min<long>(value * 10 + (*p - '0'), kTextSize);
                    ++p;
                }
                precision = static_cast<int>(value);
            }
        }
        if (std::strchr("hlLjzt", *p) && *p) {
            const char first = *p;
            if (first == 'h' && p[1] == 'h')
                d.length = 8, p += 2;
            else if (first == 'l' && p[1] == 'l')
                d.length = 64, p += 2;
            else
                d.length = first == 'h' ? 16 : first == 'l' ? 32 : 0, ++p;
            if (!std::isalpha(static_cast<unsigned char>(*p)) && *p != '!')
                DirectiveError("##CBF_INVALIDSPECIFIER", {std::string(p - 1, *p ? 2 : 1)});
        }
        if (*p == '!') {
            d.bang = true;
            ++p;
        }
        const char c = *p;
        if (!std::isalpha(static_cast<unsigned char>(c)))
            CBF_ErrorSyntax();
        ++p;
        if (d.bang) {
            if (c == 'A')
                d.kind = kKindAddress;
            else if (c == 'R')
                d.kind = kKindRange;
            else if (c == 'y')
                d.kind = kKindBinary;
            else
                DirectiveError("##CBF_INVALIDSPECIFIER", {std::string("!") + c});
        } else if (std::strchr("feEgGaAF", c)) {
            d.kind = kKindFloat;
        } else if (std::strchr("cduxXoip", c)) {
            d.kind = kKindInteger;
        } else if (c == 's') {
            d.kind = kKindString;
        } else if (c == 'n') {
            d.kind = kKindNone;
        } else {
            DirectiveError("##CBF_INVALIDSPECIFIER", {std::string(1, c)});
        }
        dir.written = c;
        d.conversion = c == 'F' ? 'f' : c == 'i' ? 'd' : c;
        if (c == 'c')
            d.length = 8;
        if (c == 'p') {
            d.conversion = 'x';
            d.flags |= 1;
            d.length = 64;
        }
        if (directives.size() >= static_cast<std::size_t>(kMaxDirectives))
            CBF_Error("##cbf_tmitems");
        pieces.push_back({literal, static_cast<int>(directives.size())});
        literal.clear();
        directives.push_back(std::move(dir));
    }
    pieces.push_back({literal, -1});
}

std::uint32_t AcceptedTypes(const KelDirective &d, char original) {
    switch (d.kind) {
    case kKindFloat:
        return PAR_TYPE_BOOLEAN | PAR_TYPE_INTEGERS | PAR_TYPE_FLOAT | PAR_TYPE_TIME;
    case kKindInteger:
        if (original == 'c')
            return PAR_TYPE_INTEGERS;
        if (original == 'p')
            return PAR_TYPE_ADDRESS;
        return PAR_TYPE_BOOLEAN | PAR_TYPE_INTEGERS | PAR_TYPE_FLOAT | PAR_TYPE_ADDRESS | PAR_TYPE_TIME;
    case kKindString:
        return PAR_TYPE_STRING;
    case kKindAddress:
        return PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE;
    case kKindRange:
        return PAR_TYPE_ADDRESSRANGE;
    case kKindBinary:
        return PAR_TYPE_BOOLEAN | PAR_TYPE_INTEGERS | PAR_TYPE_ADDRESS;
    default:
        return PAR_TYPE_ALL_VALUES;
    }
}

std::unique_ptr<ParResult> ScanValue(std::uint32_t types, const char *prompt) {
    CBF_ScanExpressionArgumentPrompt(types, prompt);
    auto copy = std::make_unique<ParResult>();
    PAR_CopyResult(*copy, PAR_Result());
    return copy;
}

int ScanStarArgument() {
    ScanValue(PAR_TYPE_BINARY | PAR_TYPE_HEX | PAR_TYPE_INTEGER, "<width>");
    const ParResult &r = PAR_Result();
    const std::int64_t v = static_cast<std::int64_t>(NUM_BigWord(&r.value.i, 0));
    return static_cast<int>(std::clamp<std::int64_t>(v, -kTextSize, kTextSize));
}

// The offset of an address as the integer conversions see it.
std::uint64_t AddressOffset(const ParAddressElement &a) {
    return (a.type & 0x80) ? a.address : (a.address & 0xFFFFFFFFu);
}

// The C format of a directive for the host's formatter.
std::string CFormat(const KelDirective &d, int width, int precision, const char *length, char conversion) {
    std::string f = "%";
    if (d.flags & 8)
        f += '-';
    if (d.flags & 2)
        f += '+';
    if (d.flags & 4)
        f += ' ';
    if (d.flags & 1)
        f += '#';
    if (d.flags & 0x10)
        f += '0';
    f += std::to_string(width);
    if (precision >= 0 && !d.bang)
        f += "." + std::to_string(precision);
    f += length;
    f += conversion;
    return f;
}

// Widens a 64-bit value so that the wide-number formatters can take it.
ParResult IntegerResult(std::uint64_t value, bool isSigned) {
    ParResult r;
    if (isSigned)
        NUM_BigFromSigned64(&r.value.i, static_cast<std::int64_t>(value));
    else
        NUM_BigFromUnsigned64(&r.value.i, value);
    r.value.type = PAR_TYPE_INTEGER;
    return r;
}

// Formats one directive into the room left; returns the characters written.
int FormatDirective(char *out, std::size_t room, const Directive &dir) {
    KelDirective d = dir.d;
    if (d.width == -1) {
        d.width = dir.widthArg;
        if (d.width < 0)
            d.flags |= 8, d.width = -d.width;
    }
    for (int i = 0; i < d.precisionCount; ++i)
        if (d.precision[i] == -1)
            d.precision[i] = dir.precisionArg[i] < 0 ? -2 : dir.precisionArg[i];
    d.width = std::min(d.width, kTextSize);
    const int width = d.width < 0 ? 0 : d.width;
    const int precision = d.precisionCount > 0 ? d.precision[0] : -2;
    const ParResult &r = *dir.value;
    std::vector<char> text(kTextSize * 2 + 64);
    int n = 0;
    switch (d.kind) {
    case kKindFloat: {
        double v = 0;
        if (r.value.type == PAR_TYPE_FLOAT)
            v = NUM_FloatToDouble(r.value.f);
        else if (r.value.type == PAR_TYPE_TIME)
            v = static_cast<double>(r.value.t.time) * 7.8125e-11;
        else
            v = static_cast<double>(static_cast<std::int64_t>(NUM_BigWord(&r.value.i, 0)));
        const std::string f = CFormat(d, width, precision, "", d.conversion);
        n = std::snprintf(text.data(), text.size(), f.c_str(), v);
        break;
    }
    case kKindInteger: {
        ParResult widened;
        const ParResult *value = &r;
        if (r.value.type == PAR_TYPE_FLOAT) {
            widened = IntegerResult(static_cast<std::uint64_t>(NUM_FloatToInt64(r.value.f)), true);
            value = &widened;
        } else if (r.value.type == PAR_TYPE_ADDRESS) {
            widened = IntegerResult(AddressOffset(r.value.adr), false);
            value = &widened;
        } else if (r.value.type == PAR_TYPE_TIME) {
            widened = IntegerResult(static_cast<std::uint64_t>(r.value.t.time), true);
            value = &widened;
        }
        if (d.conversion == 'c') {
            const std::string f = CFormat(d, width, -2, "", 'c');
            n = std::snprintf(text.data(), text.size(), f.c_str(),
                              static_cast<int>(NUM_BigWord(&value->value.i, 0) & 0xFF));
        } else if (d.conversion == 'd' || d.conversion == 'u') {
            n = KEL_FormatBigDecimal(text.data(), text.size(), d, *value);
        } else if (d.conversion == 'o') {
            n = KEL_FormatBigOctal(text.data(), text.size(), d, *value);
        } else {
            n = KEL_FormatBigHex(text.data(), text.size(), d, *value);
        }
        break;
    }
    case kKindString: {
        const std::string f = CFormat(d, width, precision, "", 's');
        n = std::snprintf(text.data(), text.size(), f.c_str(), r.value.s);
        break;
    }
    case kKindAddress:
        n = KEL_FormatAddress(text.data(), text.size(), d, r);
        break;
    case kKindRange:
        n = KEL_FormatAddressRange(text.data(), text.size(), d, r);
        break;
    case kKindBinary: {
        if (r.value.type == PAR_TYPE_ADDRESS) {
            ParResult widened = IntegerResult(AddressOffset(r.value.adr), false);
            n = KEL_FormatBinary(text.data(), text.size(), d, widened);
        } else {
            n = KEL_FormatBinary(text.data(), text.size(), d, r);
        }
        break;
    }
    default:
        return 0;
    }
    n = std::clamp<int>(n, 0, static_cast<int>(text.size()) - 1);
    const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(n), room);
    std::memcpy(out, text.data(), copied);
    return static_cast<int>(copied);
}

std::string Pad(std::string text, const KelDirective &d) {
    const int width = d.width < 0 ? 0 : d.width;
    if (static_cast<int>(text.size()) >= width)
        return text;
    const std::size_t fill = static_cast<std::size_t>(width) - text.size();
    return (d.flags & 8) ? text + std::string(fill, ' ') : std::string(fill, ' ') + text;
}

// Digits, sign and prefix put together by the C rules.
int Assemble(char *buffer, std::size_t capacity, const KelDirective &d, std::string digits,
             const std::string &sign, const std::string &prefix, bool zero) {
    const int precision = d.precisionCount > 0 ? d.precision[0] : -2;
    if (precision >= 0) {
        if (precision == 0 && zero)
            digits.clear();
        if (static_cast<int>(digits.size()) < precision)
            digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    }
    const int width = d.width < 0 ? 0 : std::min(d.width, kTextSize);
    std::string text = sign + prefix + digits;
    if (static_cast<int>(text.size()) < width) {
        const std::size_t fill = static_cast<std::size_t>(width) - text.size();
        if (d.flags & 8)
            text += std::string(fill, ' ');
        else if ((d.flags & 0x10) && precision < 0)
            text = sign + prefix + std::string(fill, '0') + digits;
        else
            text = std::string(fill, ' ') + text;
    }
    if (capacity == 0)
        return 0;
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// The value cut to the length modifier: sign-extended for signed decimal, else zero-extended.
NumBigInt CutValue(const KelDirective &d, const ParResult &value, bool signExtend) {
    NumBigInt v;
    NUM_BigCopy(&v, &value.value.i);
    if (v.length == 0)
        NUM_BigFromUnsigned64(&v, 0);
    if (d.length == 0)
        return v;
    std::uint64_t word = NUM_BigWord(&v, 0);
    if (d.length < 64) {
        const std::uint64_t mask = (std::uint64_t(1) << d.length) - 1;
        word &= mask;
        if (signExtend && (word >> (d.length - 1)) & 1)
            word |= ~mask;
    }
    NumBigInt cut;
    if (signExtend)
        NUM_BigFromSigned64(&cut, static_cast<std::int64_t>(word));
    else
        NUM_BigFromUnsigned64(&cut, word);
    if (!signExtend)
        cut.flags |= NUM_BIG_UNSIGNED;
    return cut;
}

// The read-back and print tokens of the commands, after the command word.
std::string ScanMacroTarget() {
    char name[KEL_MACRO_NAME_SIZE + 2] = {};
    const char *start = CBF_SkipSpaces();
    if (*start == 0)
        CBF_Error("##cbf_morearg");
    CBF_PushStringPrompt("<macro>", "");
    CBF_ScanToken(name, KEL_MACRO_NAME_SIZE, 0, nullptr);
    CBF_SkipSpaces();
    if (name[0] != '&') {
        CBF_SetScanPosition(start);
        CBF_Error("##kel_notmacro");
    }
    KEL_CheckMacroName(name + 1);
    return name;
}

} // namespace

unsigned KEL_ParsePrintfFlags(const char *flags) {
    unsigned bits = 0;
    for (const char *p = flags ? flags : ""; *p; ++p) {
        switch (*p) {
        case '#':
            bits |= 1;
            break;
        case '+':
            bits |= 2;
            break;
        case ' ':
            bits |= 4;
            break;
        case '-':
            bits |= 8;
            break;
        case '0':
            bits |= 0x10;
            break;
        default:
            break;
        }
    }
    return bits;
}

int KEL_FormatBigDecimal(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value) {
    NumBigInt v = CutValue(d, value, d.conversion != 'u');
    std::string sign;
    if (NUM_BigIsNegative(&v) && !(v.flags & NUM_BIG_UNSIGNED) && d.conversion != 'u') {
        NUM_BigNegate(&v, &v);
        v.flags |= NUM_BIG_UNSIGNED;
        sign = "-";
    } else if (d.flags & 2) {
        sign = "+";
    } else if (d.flags & 4) {
        sign = " ";
    }
    std::vector<char> digits(NUM_BIG_DECIMAL_TEXT_SIZE + 8);
    const int n = NUM_BigToDecimalText(&v, digits.data(), false);
    return Assemble(buffer, capacity, d, std::string(digits.data(), static_cast<std::size_t>(std::max(n, 0))),
                    sign, "", !AnyWordSet(v));
}

int KEL_FormatBigHex(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value) {
    NumBigInt v = CutValue(d, value, false);
    std::vector<char> digits(NUM_BIG_HEX_TEXT_SIZE + 8);
    const int n = NUM_BigToHexText(&v, digits.data(), false, false);
    const bool zero = !AnyWordSet(v);
    std::string text(digits.data(), static_cast<std::size_t>(std::max(n, 0)));
    const int written = Assemble(buffer, capacity, d, text, "", (d.flags & 1) && !zero ? "0x" : "", zero);
    if (d.conversion == 'x')
        for (int i = 0; i < written; ++i)
            buffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(buffer[i])));
    return written;
}

int KEL_FormatBigOctal(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value) {
    NumBigInt v = CutValue(d, value, false);
    std::vector<char> digits(NUM_BIG_OCTAL_TEXT_SIZE + 8);
    const int n = NUM_BigToOctalText(&v, digits.data());
    return Assemble(buffer, capacity, d, std::string(digits.data(), static_cast<std::size_t>(std::max(n, 0))),
                    "", "", !AnyWordSet(v));
}

int KEL_FormatBinary(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value) {
    NumBigInt v = CutValue(d, value, false);
    std::vector<char> digits(NUM_BIG_BINARY_TEXT_SIZE + 8);
    const int n = NUM_BigToBinaryText(&v, digits.data(), false);
    const bool zero = !AnyWordSet(v);
    return Assemble(buffer, capacity, d, std::string(digits.data(), static_cast<std::size_t>(std::max(n, 0))),
                    "", (d.flags & 1) && !zero ? "0y" : "", zero);
}

namespace {

// The address text split into its class and up to four numbers; false when it does not fit.
struct SplitAddress {
    std::string cls;
    std::string separators[4];
    unsigned long long numbers[4] = {};
    int count = 0;
};

bool Split(const ParAddressElement &a, SplitAddress &out) {
    std::string text = AddressText(a);
    if (text.size() > 63)
        text.resize(63);
    char cls[10] = {}, s[4][4] = {};
    unsigned long long v[4] = {};
    const int got = std::sscanf(text.c_str(), "%9[^:]%3[:]%18llx%3[:]%18llx%3[:]%18llx%3[:]%18llx", cls, s[0],
                                &v[0], s[1], &v[1], s[2], &v[2], s[3], &v[3]);
    if (got < 3)
        return false;
    out.cls = cls;
    out.count = (got - 1) / 2;
    for (int i = 0; i < out.count; ++i) {
        out.separators[i] = s[i];
        out.numbers[i] = v[i];
    }
    return true;
}

std::string Hex(unsigned long long value, int precision) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*llX", precision < 1 ? 1 : std::min(precision, 40), value);
    return buffer;
}

// The class and numbers of an address; precisions apply from the last number backwards.
std::string AddressBody(const SplitAddress &s, const KelDirective &d) {
    const std::string prefix = (d.flags & 1) ? "0x" : "";
    std::string text = s.cls;
    for (int i = 0; i < s.count; ++i) {
        const int back = s.count - 1 - i;
        const int precision = back < d.precisionCount ? d.precision[back] : -2;
        text += s.separators[i] + prefix + Hex(s.numbers[i], precision);
    }
    return text;
}

int CopyOut(char *buffer, std::size_t capacity, const std::string &text) {
    if (capacity == 0)
        return 0;
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

} // namespace

int KEL_FormatAddress(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value) {
    if (capacity)
        buffer[0] = 0;
    const ParAddressElement *a = nullptr;
    if (value.value.type == PAR_TYPE_ADDRESS)
        a = &value.value.adr;
    else if (value.value.type == PAR_TYPE_ADDRESSRANGE && value.value.adrr.elnumber > 0)
        a = &value.value.adrr.elemente[0];
    SplitAddress s;
    if (!a || !Split(*a, s))
        return 0;
    return CopyOut(buffer, capacity, Pad(AddressBody(s, d), d));
}

int KEL_FormatAddressRange(char *buffer, std::size_t capacity, const KelDirective &d,
                           const ParResult &value) {
    if (capacity)
        buffer[0] = 0;
    if (value.value.type != PAR_TYPE_ADDRESSRANGE || value.value.adrr.elnumber < 2)
        return 0;
    SplitAddress s;
    if (!Split(value.value.adrr.elemente[0], s))
        return 0;
    const int precision = d.precisionCount > 0 ? d.precision[0] : -2;
    const std::string end = "--" + std::string((d.flags & 1) ? "0x" : "") +
                            Hex(AddressOffset(value.value.adrr.elemente[1]), precision);
    return CopyOut(buffer, capacity, Pad(AddressBody(s, d) + end, d));
}

int KEL_PrintItems(int target) {
    KEL_InstallOutputFunctionTables();
    const bool area = IsAreaTarget(target);
    const bool fileChannel = target >= 0 && target <= 999;
    const bool attrAllowed = target == KEL_PRINT_TARGET_PRINT || target == KEL_PRINT_TARGET_STOP;
    PrintOptions options;
    options.area = AREA_Selected();
    std::vector<PrintItem> items;
    items.reserve(10);
    for (;;) {
        const char *p = CBF_SkipSpaces();
        if (*p == 0)
            break;
        if (*p == '%') {
            CBF_SetScanPosition(p + 1);
            const std::intptr_t option = ScanOptionKeyword(printOptions);
            const bool areaOnly = option == kOptArea || option == kOptColor || option == kOptError ||
                                  option == kOptWarning || option == kOptHome;
            const bool firstOnly = option == kOptArea || option == kOptContinue || option == kOptHome;
            if ((areaOnly && !area) || (option == kOptContinue && !area && !fileChannel) ||
                (option == kOptAttr && !attrAllowed) || (firstOnly && !items.empty())) {
                CBF_SetScanPosition(p);
                CBF_ErrorInvalidKeyword();
            }
            switch (option) {
            case kOptString:
                options.stringFlag = true;
                break;
            case kOptDecimal:
            case kOptHex:
            case kOptBinary:
            case kOptAscii:
                options.numberFormat = static_cast<int>(option - kOptDecimal + 1);
                if (option == kOptBinary)
                    options.numberFormat = 4;
                if (option == kOptAscii)
                    options.numberFormat = 3;
                break;
            case kOptArea:
                options.area = AREA_ParseArgument();
                break;
            case kOptContinue:
                options.flags |= kFlagContinue;
                break;
            case kOptColor:
                options.colour = ScanColour();
                break;
            case kOptError:
                options.flags |= kFlagError;
                break;
            case kOptWarning:
                options.flags |= kFlagWarning;
                break;
            case kOptHome:
                options.flags |= kFlagHome;
                break;
            case kOptAttr: {
                ScanValue(PAR_TYPE_BINARY | PAR_TYPE_HEX | PAR_TYPE_INTEGER, "<attr>");
                options.attr = NUM_BigWord(&PAR_Result().value.i, 0) << 40;
                break;
            }
            default:
                break;
            }
            continue;
        }
        PrintItem item;
        item.value = ScanValue(PAR_TYPE_ALL_VALUES | PAR_TYPE_EMPTY, "<item>");
        if (item.value->value.type == PAR_TYPE_EMPTY)
            break;
        item.options = options;
        items.push_back(std::move(item));
    }
    if (!CBF_EndOfArguments())
        return 1;
    if (area) {
        const int a = options.area;
        const unsigned firstFlags = items.empty() ? options.flags : items.front().options.flags;
        BeginAreaLine(a, firstFlags);
        for (const PrintItem &item : items) {
            if (item.options.flags & kFlagHome) {
                AREA_HomeCursor(a);
                AREA_BeginLineOutput(a);
            }
            WIN_Sink().attribute = WIN_MakeAttribute(ItemAttribute(item.options));
            PrintValue(item, target, a);
        }
        EndAreaLine(a, options.flags);
        return 1;
    }
    std::vector<char> buffer(kTextSize + 1);
    WIN_SetOutputToString(buffer.data(), kTextSize);
    WIN_Sink().ops->SetCursor(0, 0);
    try {
        for (const PrintItem &item : items)
            PrintValue(item, target, 0);
    } catch (...) {
        WIN_SetOutputToCells(nullptr, 0);
        throw;
    }
    const int length = std::clamp(WIN_Sink().cursorColumn, 0, kTextSize);
    WIN_SetOutputToCells(nullptr, 0);
    DeliverText(target, std::string(buffer.data(), static_cast<std::size_t>(length)),
                (options.flags & kFlagContinue) != 0);
    return 1;
}

void KEL_SetAppendFile(FileObject *file) {
    g_print.appendFile = file;
}

int KEL_CmdPrint(std::intptr_t value) {
    return KEL_PrintItems(static_cast<int>(value));
}

int KEL_CmdPrintf(std::intptr_t value) {
    KEL_InstallOutputFunctionTables();
    const bool sprintf = value == 1;
    std::string macro;
    PrintOptions options;
    options.area = AREA_Selected();
    if (sprintf) {
        macro = ScanMacroTarget();
    } else {
        bool colourLocked = false, continueLocked = false, areaLocked = false;
        for (;;) {
            const char *p = CBF_SkipSpaces();
            if (*p != '%' || (colourLocked && continueLocked && areaLocked))
                break;
            CBF_SetScanPosition(p + 1);
            const std::intptr_t option = ScanOptionKeyword(printfOptions);
            const bool locked =
                (option == kOptArea && areaLocked) || (option == kOptContinue && continueLocked) ||
                ((option == kOptColor || option == kOptError || option == kOptWarning) && colourLocked);
            if (locked) {
                CBF_SetScanPosition(p);
                CBF_ErrorInvalidKeyword();
            }
            switch (option) {
            case kOptArea:
                options.area = AREA_ParseArgument();
                areaLocked = true;
                break;
            case kOptContinue:
                options.flags |= kFlagContinue;
                continueLocked = true;
                break;
            case kOptColor:
                options.colour = ScanColour();
                colourLocked = true;
                break;
            case kOptError:
                options.flags |= kFlagError;
                colourLocked = true;
                break;
            case kOptWarning:
                options.flags |= kFlagWarning;
                colourLocked = true;
                break;
            default:
                break;
            }
        }
    }
    std::unique_ptr<ParResult> format = ScanValue(PAR_TYPE_STRING, "<formatstring>");
    std::vector<FormatPiece> pieces;
    std::vector<Directive> directives;
    const bool executing = CBF_GetExecuteMode() != 0;
    if (executing) {
        ParseFormat(format->value.s, pieces, directives);
        for (Directive &dir : directives) {
            if (dir.d.width == -1)
                dir.widthArg = ScanStarArgument();
            for (int i = 0; i < dir.d.precisionCount && dir.d.precision[i] == -1; ++i)
                dir.precisionArg[i] = ScanStarArgument();
            dir.value = ScanValue(AcceptedTypes(dir.d, dir.written), "<value>");
        }
    } else {
        // The typing pass does not know the format's value: any further expressions may follow.
        for (;;) {
            const char *p = CBF_SkipSpaces();
            if (*p == 0)
                break;
            ScanValue(PAR_TYPE_ALL_VALUES | PAR_TYPE_EMPTY, "<value>");
            if (PAR_Result().value.type == PAR_TYPE_EMPTY)
                break;
        }
    }
    if (!CBF_EndOfArguments())
        return 1;
    std::vector<char> result(kTextSize + 1, 0);
    std::size_t used = 0;
    const std::size_t limit = kTextSize - 1;
    for (const FormatPiece &piece : pieces) {
        const std::size_t literal = std::min(piece.literal.size(), limit - used);
        std::memcpy(result.data() + used, piece.literal.data(), literal);
        used += literal;
        if (piece.directive < 0 || used >= limit)
            continue;
        used += static_cast<std::size_t>(FormatDirective(
            result.data() + used, limit - used, directives[static_cast<std::size_t>(piece.directive)]));
    }
    result[used] = 0;
    if (sprintf) {
        KEL_SetMacroText(macro.c_str(), result.data());
        return 1;
    }
    const int a = options.area;
    BeginAreaLine(a, options.flags);
    WIN_Sink().attribute = WIN_MakeAttribute(ItemAttribute(options));
    Put(result.data(), static_cast<int>(used));
    EndAreaLine(a, options.flags);
    return 1;
}

CBF_entry *KEL_PrintCommandTable() {
    return commandTable;
}

void KEL_EchoToConsole(int) {
    // The console copy of AREA lines is made by the AREA outputs themselves while the screen is
    // off or console copy is on; no separate console variant exists on this platform.
}

void KEL_PrintResetState() {
    if (g_print.appendFile)
        FILE_Close(g_print.appendFile);
    g_print = PrintState{};
}

QVX_REGISTER_RESET(KEL_PrintResetState, QVX_RESET_SERVICES)
