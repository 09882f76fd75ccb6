#include "cmd/par/diagnose.h"

#include <cstdio>
#include <cstring>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "win/message.h"

namespace {

struct DiagnoseState {
    uint32_t options = 0;
};

DiagnoseState &S() {
    static DiagnoseState state;
    return state;
}

std::string Hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return b;
}
std::string HexN(uint64_t v, int digits) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}
std::string Hex64(uint64_t v) {
    uint32_t high = uint32_t(v >> 32), low = uint32_t(v);
    return high ? Hex(high) + HexN(low, 8) : Hex(low);
}
std::string Hex16(uint64_t v) {
    return HexN(v >> 32, 8) + HexN(uint32_t(v), 8);
}
std::string Dec(uint64_t v) {
    return std::to_string(v) + ".";
}
const char *TF(uint32_t v) {
    return v ? "TRUE" : "FALSE";
}
uint64_t Low64(const NumBigInt &v) {
    return v.length ? NUM_BigWord(&v, 0) : 0;
}

std::string Seconds(int64_t ticks) {
    // Trimmed seconds: as few decimals as the value needs (a tick is 78.125 ps).
    char b[64];
    bool negative = ticks < 0;
    uint64_t t = negative ? uint64_t(0) - uint64_t(ticks) : uint64_t(ticks);
    uint64_t whole = t / 12800000000ull, rest = t % 12800000000ull;
    // A tick is 78,125 fs, so 15 decimals hold every value exactly.
    std::snprintf(b, sizeof b, "%s%llu.%015llu", negative ? "-" : "", (unsigned long long)whole,
                  (unsigned long long)(rest * 78125ull));
    std::string s = b;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s + "s";
}

const char *TypeName(uint32_t type) {
    switch (type) {
    case PAR_TYPE_BOOLEAN:
        return "Boolean";
    case PAR_TYPE_BINARY:
        return "Binary";
    case PAR_TYPE_HEX:
        return "Hex";
    case PAR_TYPE_INTEGER:
        return "Integer";
    case PAR_TYPE_FLOAT:
        return "Float";
    case PAR_TYPE_ASCII:
        return "Ascii";
    case PAR_TYPE_STRING:
        return "String";
    case PAR_TYPE_RANGE:
        return "Range";
    case PAR_TYPE_ADDRESS:
        return "Address";
    case PAR_TYPE_ADDRESSRANGE:
        return "Addressrange";
    case PAR_TYPE_TIME:
        return "Time";
    case PAR_TYPE_TIMERANGE:
        return "Timerange";
    case PAR_TYPE_BITMASK:
        return "Bitmask";
    case PAR_TYPE_EMPTY:
        return "Empty";
    case PAR_TYPE_ERROR:
        return "Error";
    default:
        return nullptr;
    }
}

void AttributeTable(std::vector<std::string> &out, const std::string &prefix, uint32_t access,
                    uint32_t attribute) {
    out.push_back(prefix + "LDT/Bank/TaskNo   unused   ZoneId   AccessBits   SpaceId/Segment");
    out.push_back(prefix + "0x" + HexN(attribute >> 16, 4) + "____________0x" +
                  HexN((attribute >> 8) & 0xFF, 2) + "_____0x" + HexN(attribute & 0xFF, 2) + "_____0x" +
                  HexN(access >> 16, 4) + "_______0x" + HexN(access & 0xFFFF, 4));
}

std::string WideAddress(uint64_t a) {
    uint32_t high = uint32_t(a >> 32);
    return high ? HexN(high, 8) + "__" + HexN(uint32_t(a), 8) : Hex(uint32_t(a));
}

void ValueBlock(std::vector<std::string> &out, const ParResult &r, const char *input) {
    uint32_t type = r.value.type;
    const ParValue &v = r.value;
    std::string head = "Result.value.type : 0x" + Hex(type) + " : ";
    switch (type) {
    case PAR_TYPE_BOOLEAN:
        out.push_back(head + "Boolean");
        out.push_back(std::string("Result.value.i    : ") + TF(uint32_t(Low64(v.i) & 0xFFFFFFFF)));
        return;
    case PAR_TYPE_BINARY: {
        out.push_back(head + "Binary");
        std::string bits;
        for (int i = 63; i >= 0; --i)
            bits += (Low64(v.i) >> i) & 1 ? '1' : '0';
        out.push_back("Result.value.i    : 0x" + Hex64(Low64(v.i)) + " : 0y" + bits);
        return;
    }
    case PAR_TYPE_HEX:
        out.push_back(head + "Hex");
        out.push_back("Result.value.i    : 0x" + Hex64(Low64(v.i)));
        return;
    case PAR_TYPE_INTEGER:
        out.push_back(head + "Integer");
        out.push_back("Result.value.i    : 0x" + Hex64(Low64(v.i)) + " : " + std::to_string(Low64(v.i)) +
                      ".");
        return;
    case PAR_TYPE_ASCII:
        out.push_back(head + "Ascii");
        out.push_back("Result.value.i    : 0x" + HexN(Low64(v.i) & 0xFF, 2) + " : '" +
                      std::string(1, char(Low64(v.i) & 0xFF)) + "'");
        return;
    case PAR_TYPE_STRING: {
        out.push_back(head + "String");
        std::string text(v.s, strnlen(v.s, PAR_VALUE_CAPACITY));
        std::string line = "Result.value.s    : \"";
        size_t at = 0;
        while (text.size() - at > 254) {
            out.push_back(line + text.substr(at, 233));
            at += 233;
            line = "                  + \"";
        }
        out.push_back(line + text.substr(at) + "\"");
        return;
    }
    case PAR_TYPE_FLOAT:
        out.push_back(head + "Float");
        out.push_back("Result.value.f.m : 0x" + Hex16(v.f.m));
        out.push_back("Result.value.f.e : " + Hex(uint16_t(v.f.e)));
        out.push_back("Result.value.f.s : " + Hex(v.f.s));
        out.push_back("Result.value.f.p : " + Hex(v.f.p));
        return;
    case PAR_TYPE_RANGE: {
        out.push_back(head + "Range");
        uint32_t n = v.r.elnumber <= PAR_MAX_BOUNDS ? v.r.elnumber : PAR_MAX_BOUNDS;
        out.push_back("Result.value.r.elnumber : " + Dec(v.r.elnumber));
        if (n < 2) {
            out.push_back("Leerrange");
            return;
        }
        std::string line = "Result.value.r.elemente : ";
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            if (i)
                line += "||";
            line += "0x" + Hex64(Low64(v.r.elemente[i])) + "--0x" + Hex64(Low64(v.r.elemente[i + 1]));
            if (line.size() > 235) {
                out.push_back(line);
                line.clear();
            }
        }
        if (!line.empty())
            out.push_back(line);
        return;
    }
    case PAR_TYPE_ADDRESS: {
        const ParAddressElement &a = v.adr;
        if (a.type & 0x80) {
            out.push_back(head + "Address (STD64 ausgewertet)");
            out.push_back("Result.value.adr.type                : 0x" + HexN(a.type, 8));
            AttributeTable(out, "Result.value.adr.value.STD64.access  : ", a.access, a.attribute);
            out.push_back("Result.value.adr.value.STD64.access  : 0x" + HexN(a.attribute, 8) + "__" +
                          HexN(a.access, 8));
            out.push_back("Result.value.adr.value.STD64.address : 0x" + WideAddress(a.address));
        } else {
            out.push_back(head + "Address (immer STD ausgewertet)");
            out.push_back("Result.value.adr.type              : 0x" + HexN(a.type, 8));
            AttributeTable(out, "Result.value.adr.value.STD.access  : ", a.access, a.attribute);
            out.push_back("Result.value.adr.value.STD.access  : 0x" + HexN(a.attribute, 8) + "__" +
                          HexN(a.access, 8));
            out.push_back("Result.value.adr.value.STD.address : 0x" + HexN(uint32_t(a.address), 8));
        }
        return;
    }
    case PAR_TYPE_ADDRESSRANGE: {
        uint32_t n = v.adrr.elnumber <= PAR_MAX_BOUNDS ? v.adrr.elnumber : PAR_MAX_BOUNDS;
        const ParAddressElement &f = v.adrr.elemente[0];
        bool wide = n > 0 && (f.type & 0x80);
        out.push_back(head + (wide ? "Address (STD64 ausgewertet)" : "Addressrange (immer STD ausgewertet)"));
        out.push_back("Result.value.adrr.elnumber : " + Dec(v.adrr.elnumber));
        out.push_back("Result.value.adrr...type   : 0x" + HexN(f.type, 8));
        AttributeTable(out, "Result.value.adrr...access : ", f.access, f.attribute);
        out.push_back("Result.value.adrr...access : 0x" + HexN(f.attribute, 8) + "__" + HexN(f.access, 8));
        if (n < 2) {
            out.push_back("Leerrange");
            return;
        }
        std::string line = "Result.value.adrr.elemente : ";
        size_t limit = wide ? 219 : 235;
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            if (i)
                line += "||";
            const ParAddressElement &a = v.adrr.elemente[i], &b = v.adrr.elemente[i + 1];
            line += wide ? "0x" + WideAddress(a.address) + "--0x" + WideAddress(b.address)
                         : "0x" + Hex(uint32_t(a.address)) + "--0x" + Hex(uint32_t(b.address));
            if (line.size() > limit) {
                out.push_back(line);
                line.clear();
            }
        }
        if (!line.empty())
            out.push_back(line);
        return;
    }
    case PAR_TYPE_TIME:
        out.push_back(head + "Time");
        out.push_back("Result.value.t.time : 0x" + Hex16(uint64_t(v.t.time)));
        out.push_back("Result.value.t.time : " + Seconds(v.t.time));
        return;
    case PAR_TYPE_TIMERANGE:
        out.push_back(head + "Timerange");
        out.push_back("Result.value.tr   : 0x" + Hex16(uint64_t(v.tr.from)) + "--0x" +
                      Hex16(uint64_t(v.tr.to)));
        out.push_back("Result.value.tr   : " + Seconds(v.tr.from) + "--" + Seconds(v.tr.to));
        return;
    case PAR_TYPE_BITMASK:
        out.push_back(head + "Bitmask");
        out.push_back("Result.value.bitmask.value_bits : 0x" + Hex16(Low64(v.bitmask.value_bits)));
        out.push_back("Result.value.bitmask.mask_bits  : 0x" + Hex16(Low64(v.bitmask.mask_bits)));
        return;
    case PAR_TYPE_EMPTY:
        out.push_back(head + "Empty");
        out.push_back("Result.value.adr.type               : " + Dec(v.adr.type));
        out.push_back(std::string(v.adr.type & 0x80 ? "Result.value.adr.value.STD64.access : "
                                                    : "Result.value.adr.value.STD.access   : ") +
                      Hex(v.adr.access));
        return;
    case PAR_TYPE_ERROR: {
        out.push_back(head + "Error");
        out.push_back("Result.value.error.no          : " + Dec(v.error.no));
        long offset = v.error.p_position && input ? long(v.error.p_position - input) : 0;
        out.push_back("Result.value.error.p_position  : 0x" + Hex(uint64_t(uintptr_t(v.error.p_position))) +
                      " : relativ " + std::to_string(offset) + ".");
        out.push_back("Result.value.error.search_item : \"" +
                      std::string(v.error.search_item, strnlen(v.error.search_item, PAR_IDENTIFIER_SIZE)) +
                      "\"");
        return;
    }
    default:
        out.push_back("PAR_DIAG: not implemented Result.type !!!");
        return;
    }
}

CBF_entry diagnosticCommands[] = {
    {CBF_TYPECOMMAND, "DIAGOPT", "DIAGOPT", "DIAGOPT", 0, PAR_DiagOptCommand, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

int PAR_DiagOptCommand(std::intptr_t) {
    uint32_t type = CBF_ScanValue("<option> ");
    uint64_t value = type == PAR_TYPE_EMPTY ? 0 : Low64(PAR_Result().value.i);
    CBF_EndOfArguments();
    S().options = uint32_t(value);
    return 1;
}

CBF_entry *PAR_DiagnosticCommandTable() {
    return diagnosticCommands;
}

void PAR_SetDiagnosticOptions(uint32_t word) {
    S().options = word;
}
uint32_t PAR_DiagnosticOptions() {
    return S().options;
}
bool PAR_DiagnosticsOn() {
    return (S().options & 1) != 0;
}

std::vector<std::string> PAR_DiagnoseLines(int kind, const char *input, uint32_t flags) {
    const ParResult &r = PAR_Result();
    std::vector<std::string> out;
    if (!input)
        input = "";
    if (kind == 1)
        out.push_back("----- PAR-Diagnose : Syntaxcheck-Version -----");
    else if (kind == 2)
        out.push_back("----- PAR-Diagnose : Interpreter-Version -----");
    out.push_back("\"" + std::string(input, strnlen(input, 255)) + "\"");
    long n = r.p_ib ? long(r.p_ib - input) : 0;
    if (n >= 0 && n <= 255)
        out.push_back(std::string(size_t(n) + 1, ' ') + "^");
    else
        out.push_back(std::string(256, ' ') + ">");
    if (kind == 1) {
        out.push_back("moegliche Resulttypen :  f_types : 0x" + Hex(r.f_types));
        static const uint32_t order[] = {
            PAR_TYPE_BOOLEAN,   PAR_TYPE_BINARY, PAR_TYPE_HEX,     PAR_TYPE_INTEGER,      PAR_TYPE_ASCII,
            PAR_TYPE_STRING,    PAR_TYPE_RANGE,  PAR_TYPE_ADDRESS, PAR_TYPE_ADDRESSRANGE, PAR_TYPE_TIME,
            PAR_TYPE_TIMERANGE, PAR_TYPE_FLOAT,  PAR_TYPE_BITMASK, PAR_TYPE_EMPTY,        PAR_TYPE_ERROR};
        for (uint32_t bit : order)
            if (r.f_types & bit)
                out.push_back(TypeName(bit));
    } else if (kind == 2) {
        ValueBlock(out, r, input);
    } else {
        out.push_back("internal Error: PAR_DIAG_1 !!!");
    }
    out.push_back("Result.length     : 0x" + Hex(r.length));
    out.push_back(std::string("Result.s_variable : ") + TF(r.s_variable));
    out.push_back(std::string("Result.s_adr      : ") + TF(r.s_adr));
    out.push_back(std::string("Result.s_tos      : ") + TF(r.s_tos));
    out.push_back("Result.p_ib       : 0x" + Hex(uint64_t(uintptr_t(r.p_ib))));
    out.push_back("s_switches        : 0x" + Hex(flags));
    const ParScanInfo &s = r.scaninfo;
    out.push_back("Result.scaninfo.last_symbol         : " + Dec(s.last_symbol));
    out.push_back("Result.scaninfo.skipped_LF          : " + Dec(s.skipped_LF));
    out.push_back("Result.scaninfo.skipped_LF_in_String: " + Dec(s.skipped_LF_in_String));
    out.push_back(std::string("Result.scaninfo.s_segment_scanned   : ") + TF(s.s_segment_scanned));
    out.push_back(std::string("Result.scaninfo.s_bankno_scanned    : ") + TF(s.s_bankno_scanned));
    out.push_back("Result.scaninfo.s_filename_scanned  : " + Hex(s.s_filename_scanned));
    out.push_back(std::string("Result.scaninfo.s_machineid_scanned : ") + TF(s.s_machineid_scanned));
    out.push_back(std::string("Result.scaninfo.s_accessmode_scanned: ") + TF(s.s_accessmode_scanned));
    out.push_back("Result.scaninfo.machineid           : 0x" + Hex16(s.machineid));
    return out;
}

int PAR_Diagnose(int kind, const char *input, uint32_t flags) {
    for (const std::string &line : PAR_DiagnoseLines(kind, input, flags))
        WIN_PrintNote(line.c_str());
    return 0;
}
