#include "emu/break/cmdtext.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "emu/addrtext.h"
#include "emu/break/store.h"
#include "emu/registerblock.h"
#include "emu/target/cores.h"
#include "win/output/format.h"
#include "win/output/textutil.h"

namespace {

constexpr int kNameField = 14, kShortNameField = 6;
constexpr int kOperandField = 20, kShortOperandField = 6;
// COUNT and DATA are written only while the line has more room than this.
constexpr int kOptionalRoom = 20;

// Copies text into the buffer as the writers do: cut at the buffer, always terminated.
int Emit(char *buffer, int size, const std::string &text) {
    if (size <= 0)
        return 0;
    const int n = std::min(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

std::string AddressText(const ParAddress &address) {
    char text[64];
    const int n = EMU_FormatAddress(text, address);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string RangeText(const ParAddress &start, const ParAddress &end) {
    char text[128];
    const int n = EMU_FormatAddressRange(text, start, end);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string RegisterName(std::uint32_t number) {
    int count = 0;
    const RegisterNameRecord *table = EMU_RegisterNameTable(REG_TABLE_GENERAL, &count);
    for (int i = 0; i < count; ++i)
        if (!table[i].field && table[i].value == number)
            return table[i].name;
    return std::to_string(number) + ".";
}

std::string Hex(std::uint64_t value, bool sign) {
    char text[32];
    if (sign && static_cast<std::int64_t>(value) < 0)
        std::snprintf(text, sizeof text, "-0x%" PRIX64, -value);
    else
        std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    return text;
}

const char *WidthName(unsigned width) {
    static const char *const names[] = {"Byte", "Word", "TByte", "Long", "PByte", "HByte", "SByte", "Quad"};
    return width >= 1 && width <= 8 ? names[width - 1] : nullptr;
}

// The line under construction; names shrink to their capitals in the short case mode.
class Line {
public:
    Line(int size, int caseMode) : size_(size), short_(caseMode == BREAK_CASE_SHORT) {}
    void Name(const char *name) {
        if (!short_) {
            text_ += name;
            return;
        }
        char shortName[64];
        text_.append(shortName, static_cast<std::size_t>(
                                    WIN_FitString(shortName, name, sizeof shortName - 1, WIN_FIT_SHORT)));
    }
    void Text(const std::string &text) { text_ += text; }
    void PadTo(std::size_t column) {
        if (text_.size() < column)
            text_.append(column - text_.size(), ' ');
    }
    bool Short() const { return short_; }
    int Room() const { return size_ - static_cast<int>(text_.size()); }
    std::size_t Length() const { return text_.size(); }
    const std::string &Str() const { return text_; }

private:
    std::string text_;
    int size_;
    bool short_;
};

void WriteCommandText(Line &line, const BreakCommandRecord &command) {
    const char *text = command.text;
    const char *end = text + ::strnlen(text, BREAK_COMMAND_TEXT_SIZE);
    while (text < end) {
        const char *lineEnd = std::find(text, end, '\n');
        line.Name(" /CMD");
        std::string quoted = " \"";
        for (const char *p = text; p < lineEnd; ++p) {
            quoted += *p;
            if (*p == '"')
                quoted += '"';
        }
        line.Text(quoted + "\"");
        text = lineEnd < end ? lineEnd + 1 : end;
    }
    if (command.flags & BREAK_COMMAND_RESUME)
        line.Name(" /RESUME");
}

template <typename T> const T *Entry(const std::vector<T> &table, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < table.size()
               ? &table[static_cast<std::size_t>(index)]
               : nullptr;
}

} // namespace

int BREAK_FormatDataCompare(char *buffer, int size, const BreakDataCompare &data, bool widthKeyword,
                            bool variableForm) {
    std::string text;
    const unsigned width = (data.flags & BREAK_DATA_WIDTH_MASK) >> BREAK_DATA_WIDTH_SHIFT;
    if (widthKeyword && (data.flags & BREAK_DATA_IN_USE) && size >= 6) {
        switch (width) {
        case 1:
            text += "BYTE ";
            break;
        case 2:
            text += "WORD ";
            break;
        case 4:
            text += "LONG ";
            break;
        case 8:
            text += "QUAD ";
            break;
        default:
            break;
        }
    }
    if (data.flags & BREAK_DATA_NEGATED)
        text += "!";
    const bool sign = (data.flags & BREAK_DATA_SIGNED) != 0;
    if (data.flags & BREAK_DATA_RANGE) {
        text += Hex(data.value, sign) + (variableForm ? ".." : "--") + Hex(data.mask, sign);
    } else if (data.mask != 0) {
        char masked[160];
        const int n = WIN_FormatHex64Masked(masked, data.value, data.mask);
        text.append(masked, static_cast<std::size_t>(n));
    } else {
        text += Hex(data.value, sign);
    }
    return Emit(buffer, size, text);
}

int BREAK_FormatAddressText(char *buffer, int size, const BreakpointRecord &bp, int) {
    // The symbol layer offers no symbolic forms yet: every mode writes the plain address.
    const std::string text = bp.rangeGiven ? RangeText(bp.start, bp.end) : AddressText(bp.start);
    Emit(buffer, size, text);
    return 0;
}

int BREAK_FormatOperandText(char *buffer, int size, const BreakpointRecord &bp, bool) {
    std::string text;
    if (bp.typeMask & (BREAK_TYPE_REGISTER_READ | BREAK_TYPE_REGISTER_WRITE))
        text = RegisterName(static_cast<std::uint32_t>(bp.dataStart.address));
    else
        text = bp.dataEndGiven ? RangeText(bp.dataStart, bp.dataEnd) : AddressText(bp.dataStart);
    Emit(buffer, size, text);
    return 0;
}

int BREAK_FormatCommand(char *buffer, int size, const BreakpointRecord &bp, int addressMode, int caseMode) {
    if (size <= 0)
        return 0;
    Line line(size, caseMode);
    const bool temporary = (bp.options & BREAK_OPT_TEMPORARY) != 0;
    line.Name(temporary ? "Break" : "Break.Set");
    line.PadTo(static_cast<std::size_t>(line.Short() ? kShortNameField : kNameField));
    char text[BREAK_COMMAND_TEXT_SIZE];
    BREAK_FormatAddressText(text, sizeof text, bp, addressMode);
    line.Text(text);

    const std::uint32_t type = bp.typeMask;
    if (type & BREAK_TYPE_PROGRAM)
        line.Name(" /Program");
    else if ((type & BREAK_TYPE_READ) && (type & BREAK_TYPE_WRITE))
        line.Name(" /ReadWrite");
    else if (type & BREAK_TYPE_READ)
        line.Name(" /Read");
    else if (type & BREAK_TYPE_WRITE)
        line.Name(" /Write");
    if (type & BREAK_TYPE_PROGRAM_PASS)
        line.Name(" /ProgramPass");
    if (type & BREAK_TYPE_PROGRAM_FAIL)
        line.Name(" /ProgramFail");

    static const struct {
        std::uint32_t type;
        const char *name;
    } operandTypes[] = {
        {0xC00, " /RegisterReadWrite"}, {0x400, " /RegisterRead"}, {0x800, " /RegisterWrite"},
        {0x3000, " /MemoryReadWrite"},  {0x1000, " /MemoryRead"},  {0x2000, " /MemoryWrite"},
    };
    for (const auto &row : operandTypes) {
        if ((type & BREAK_TYPES_OPERAND) != row.type)
            continue;
        const std::size_t column = line.Length();
        line.Name(row.name);
        line.PadTo(column + static_cast<std::size_t>(line.Short() ? kShortOperandField : kOperandField));
        BREAK_FormatOperandText(text, sizeof text, bp, addressMode >= BREAK_ADDR_SYMBOLIC);
        line.Text(text);
        break;
    }

    static const struct {
        std::uint32_t bit;
        const char *name;
    } exclusive[] = {
        {BREAK_ACT_SPOT, " /Spot"},
        {BREAK_ACT_WATCH, " /WATCH"},
        {BREAK_ACT_TRACE_ENABLE, " /TraceEnable"},
        {BREAK_ACT_TRACE_DATA, " /TraceData"},
        {BREAK_ACT_TRACE_ON, " /TraceON"},
        {BREAK_ACT_TRACE_OFF, " /TraceOFF"},
        {BREAK_ACT_TRACE_TRIGGER, " /TraceTrigger"},
        {BREAK_ACT_BUS_TRIGGER, " /BusTrigger"},
        {BREAK_ACT_BUS_COUNT, " /BusCount"},
    };
    for (const auto &row : exclusive)
        if (bp.actions & row.bit) {
            line.Name(row.name);
            break;
        }
    static const struct {
        std::uint32_t bit;
        const char *name;
    } markers[] = {{BREAK_ACT_ALPHA, " /Alpha"},
                   {BREAK_ACT_BETA, " /Beta"},
                   {BREAK_ACT_CHARLY, " /Charly"},
                   {BREAK_ACT_DELTA, " /Delta"},
                   {BREAK_ACT_ECHO, " /Echo"}};
    for (const auto &row : markers)
        if (bp.actions & row.bit)
            line.Name(row.name);

    if (bp.options & BREAK_OPT_SOFT)
        line.Name(" /SOFT");
    else if (bp.options & BREAK_OPT_HARD)
        line.Name(" /HARD");
    else if (bp.options & BREAK_OPT_ONCHIP)
        line.Name(" /Onchip");
    static const struct {
        std::uint32_t bit;
        const char *name;
    } flags[] = {{BREAK_OPT_DISABLED, " /DISable"},
                 {BREAK_OPT_DISABLE_HIT, " /DISableHIT"},
                 {BREAK_OPT_DELETE_HIT, " /DeleteHIT"},
                 {BREAK_OPT_NO_MARK, " /NoMark"},
                 {BREAK_OPT_EXCLUDE, " /EXclude"}};
    for (const auto &row : flags)
        if (bp.options & row.bit)
            line.Name(row.name);

    if ((bp.options & BREAK_OPT_COUNT) && line.Room() > kOptionalRoom)
        if (const BreakCounterRecord *counter = Entry(BREAK_CounterTable(), bp.counterIndex)) {
            line.Name(" /COUNT");
            line.Text(" " + std::to_string(counter->target) + ".");
        }
    // Tasks and machines are bound only through the OS awareness, which binds none yet.
    if (bp.options & BREAK_OPT_CORE) {
        char label[32];
        EMU_FormatCoreLabel(label, sizeof label, bp.core, 1);
        line.Name(" /CORE");
        line.Text(std::string(" ") + label);
    }
    if ((bp.options & BREAK_OPT_DATA) && line.Room() > kOptionalRoom)
        if (const BreakDataCompare *data = Entry(BREAK_List().dataCompares, bp.dataCompareIndex)) {
            line.Name(" /DATA");
            if (const char *width =
                    WidthName((data->flags & BREAK_DATA_WIDTH_MASK) >> BREAK_DATA_WIDTH_SHIFT)) {
                line.Text(".");
                line.Name(width);
            }
            BREAK_FormatDataCompare(text, sizeof text, *data, false, false);
            line.Text(std::string(" ") + text);
        }
    if (bp.options & BREAK_OPT_CONDITION)
        if (const BreakConditionRecord *condition = Entry(BREAK_ConditionTable(), bp.conditionIndex)) {
            const std::string body(condition->text, ::strnlen(condition->text, BREAK_CONDITION_TEXT_SIZE));
            if (condition->flags & BREAK_CONDITION_HLL) {
                line.Name(" /VarCONDition");
                line.Text(" (" + body + ")");
            } else {
                line.Name(" /CONDition");
                line.Text(" " + body);
            }
            if (condition->flags & BREAK_CONDITION_AFTER_STEP)
                line.Name(" /AfterStep");
        }
    if (bp.options & BREAK_OPT_CMD)
        if (const BreakCommandRecord *command = Entry(BREAK_CommandTable(), bp.commandIndex))
            WriteCommandText(line, *command);

    if (static_cast<int>(line.Length()) >= size) {
        buffer[0] = 0;
        return 0;
    }
    return Emit(buffer, size, line.Str());
}
