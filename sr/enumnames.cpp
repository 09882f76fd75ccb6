// The enum-name tables and the serial-trace bit-rate list.
#include "sr/enumnames.h"

#include "host/zrtl/resetreg.h"

namespace {

struct SREnumName {
    std::uint32_t value;
    const char *name;
};

const SREnumName kHWCompressType[] = {
    {0, "NONE"},   {2, "HW16"},     {4, "PT3_16"}, {8, "CASOFT1"}, {9, "SOFT2"}, {10, "PTIMSOFT"},
    {16, "NONE8"}, {17, "HW8"},     {20, "PT3_8"}, {32, "NONE12"}, {35, "HW12"}, {36, "PT3_12"},
    {48, "NONE2"}, {64, "NONE12C"}, {80, "NONE4"}, {96, "NONE20"},
};

const SREnumName kIOSignalLine[] = {
    {1, "VORDEXTRIGGER"}, {2, "LEDRTC"}, {16, "ENOUT"}, {17, "POWER"}, {18, "RESET"},
    {19, "BRK"},          {20, "WDDIS"}, {32, "TRST"},  {33, "TDI"},   {34, "TCK"},
    {35, "RTCK"},         {36, "TDO"},   {37, "TMS"},
};

const SREnumName kPortFilter[] = {
    {0, "OFF"}, {1, "ON"}, {2, "PACK"}, {3, "MAX"}, {4, "AUTO"},
};

const SREnumName kDebugPortID[] = {
    {0, "UNKNOWN"},     {1, "DEBUGCABLE0"}, {2, "DEBUGCABLE1"}, {3, "ANALYZER0"},     {4, "ANALYZER1"},
    {5, "TANDREL0A"},   {6, "TANDREL0B"},   {9, "REMOTEAPI0"},  {10, "REMOTEAPI1"},   {11, "REMOTEAPI2"},
    {12, "REMOTEAPI3"}, {13, "REMOTEAPI4"}, {14, "PANDEAPI0"},  {16, "FTCJTAGAPI0"},  {17, "VT0"},
    {18, "CADIDAP0"},   {19, "INTELUSB0"},  {20, "PXM0"},       {21, "XCP0"},         {22, "PXM1"},
    {23, "PXM2"},       {24, "PXM3"},       {25, "PXM4"},       {26, "RDDIDAP0"},     {27, "ULTRASOC0"},
    {28, "EUD0"},       {29, "IDAS0"},      {30, "SNEAKPEEK0"}, {31, "ULTRASOCUSB0"}, {32, "RAPITRACE0"},
    {33, "CSWP0"},      {34, "LINUXMMAP0"},
};

const SREnumName kDebugPortType[] = {
    {0, "UNKNOWN"},    {1, "JTAG"},    {2, "SWD"},          {3, "SDP"},    {4, "CJTAG"},    {5, "BDMPPC500"},
    {6, "CJTAGSWD"},   {7, "DAP2"},    {8, "DAP3"},         {9, "SPD"},    {10, "TOOL0"},   {11, "TOOL0+1"},
    {12, "SBW"},       {13, "SPI"},    {14, "LPD4"},        {15, "LPD1"},  {16, "UART"},    {17, "BSSB4"},
    {18, "DXCPL"},     {19, "BDM68K"}, {20, "BDMCOLDFIRE"}, {21, "UART1"}, {22, "DAPWide"}, {23, "DXCM"},
    {24, "BSSB2-PWM"}, {25, "DAPe"},   {26, "BSSB2-UART"},  {28, "DAP4"},  {29, "CSI"},     {30, "SWAT"},
    {32, "FS2DI"},     {34, "I3C"},
};

const SREnumName kModelConnectionLevel[] = {
    {0, "NONE"},  {1, "LIB"},         {2, "VERSION"},        {3, "CONTEXT"},           {4, "SERVER"},
    {5, "MODEL"}, {6, "TRANSACTORS"}, {7, "ALLTRANSACTORS"}, {8, "SIMULATIONRUNNING"},
};

const SREnumName kStackMode[] = {
    {0, "FIFO"},   {1, "STACK"},       {2, "LEASH"},  {3, "PIPE"},    {4, "RTS"},
    {5, "STREAM"}, {6, "LEASHSTREAM"}, {10, "PAUSE"}, {11, "RESUME"},
};

const SREnumName kTraceChannelID[] = {
    {0, "ONCHIP_0"},
    {1, "ONCHIP_1"},
    {2, "ONCHIP_2"},
    {3, "ONCHIP_4"},
    {4, "ONCHIP_3"},
    {7, "ONCHIP_TC_0"},
    {8, "ONCHIP_TC_1"},
    {9, "ONCHIP_TC_2"},
    {10, "ONCHIP_TC_4"},
    {11, "ONCHIP_TC_3"},
    {16, "ANALYZER_0"},
    {17, "ANALYZER_1"},
    {32, "BRILLOW_0"},
    {33, "BRILLOW_1"},
    {48, "PROBE_0"},
    {49, "PROBE_1"},
    {64, "LA_0"},
    {65, "LA_1"},
    {80, "TANDREL_0A"},
    {81, "TANDREL_0B"},
    {96, "NUVETTE_0"},
    {97, "NUVETTE_1"},
    {128, "TRACECHANNELID_HANALYZER_0"},
    {0x7FFFFFFE, "ANALYZER_GUI"},
    {0x7FFFFFFF, "UNKNOWN"},
};

const SREnumName kETBType[] = {
    {0, "NONE"},
    {2, "ARM_SCORPION"},
    {5, "ANYCORESIGHT"},
    {7, "QDSP6_ETB"},
    {8, "QDSP6_DUALETB"},
    {17, "ARM_ELA"},
    {0x10000001, "ARM_ETB"},
    {0x10000003, "ARM_MARVELL"},
    {0x10000009, "ARM_HANA_ETB"},
    {0x1000000C, "TI_CT_TBR"},
    {0x1000000D, "TI_HIGHLANDER"},
    {0x30000004, "ARM_TMC_ETB"},
    {0x3000000A, "ARM_TMC_ETR"},
    {0x3000000B, "ARM_TMC_ETF"},
    {0x3000000F, "ARM_ETF_TREERUNNER"},
    {0x30000012, "ARM_TMC2_ETB"},
    {0x30000013, "ARM_TMC2_ETR"},
    {0x30000014, "ARM_TMC2_ETF"},
    {0x30000015, "ARM_TMC2_ETR_MARVEL"},
    {0x30000016, "ARM_TMC2_ETS"},
};

const SREnumName kJtagDriverMode[] = {
    {0, "Fast"},
    {1, "Slow"},
    {255, "Multi"},
};

const SREnumName kExtWdtPinMode[] = {
    {0, "OFF"}, {1, "TRIGGER"}, {2, "LOW"}, {3, "HIGH"}, {4, "HIGHSTOP"}, {5, "LOWSTOP"}, {6, "SLAVE"},
};

const SREnumName kCableHead[] = {
    {0, "TolvaneA"},
    {1, "TolvaneB"},
    {2, "TolvaneC"},
    {3, "TolvaneD"},
};

template <std::size_t N>
const char *Lookup(const SREnumName (&table)[N], std::uint32_t value, const char *fallback) {
    for (const SREnumName &entry : table) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return fallback;
}

// Entry 8 is named after its nominal rate but runs at 1250 Mbit/s, as the hardware does.
const SRSerialBitRate kSerialBitRates[SR_SERIAL_BIT_RATE_COUNT] = {
    {"625Mbps", 625000, 625000, 100000, 100000},       {"750Mbps", 750000, 750000, 100000, 100000},
    {"850Mbps", 850000, 850000, 100000, 100000},       {"900Mbps", 900000, 900000, 100000, 100000},
    {"931Mbps", 931000, 931000, 100000, 100000},       {"1000Mbps", 1000000, 1000000, 100000, 100000},
    {"1040Mbps", 1039500, 1039500, 100000, 100000},    {"1075Mbps", 1075000, 1075000, 100000, 100000},
    {"1240Mbps", 1250000, 1250000, 100000, 100000},    {"1250Mbps", 1250000, 1250000, 100000, 62500},
    {"1500Mbps", 1500000, 1500000, 100000, 100000},    {"1563Mbps", 1562500, 1562500, 100000, 100000},
    {"1700Mbps", 1700000, 1700000, 100000, 100000},    {"1800Mbps", 1800000, 1800000, 100000, 100000},
    {"1862Mbps", 1862000, 1862000, 100000, 100000},    {"2000Mbps", 2000000, 2000000, 100000, 100000},
    {"2079Mbps", 2079000, 2079000, 100000, 100000},    {"2150Mbps", 2150000, 2150000, 100000, 100000},
    {"2340Mbps", 2340000, 2340000, 100000, 100000},    {"2480Mbps", 2480000, 2480000, 100000, 100000},
    {"2500Mbps", 2500000, 2500000, 100000, 125000},    {"3000Mbps", 3000000, 3000000, 100000, 100000},
    {"3125Mbps", 3125000, 3125000, 100000, 156250},    {"3400Mbps", 3400000, 3400000, 100000, 100000},
    {"3600Mbps", 3600000, 3600000, 100000, 100000},    {"3724Mbps", 3724000, 3724000, 100000, 100000},
    {"4000Mbps", 4000000, 4000000, 100000, 100000},    {"4158Mbps", 4158000, 4158000, 100000, 100000},
    {"4250Mbps", 4250000, 4250000, 100000, 100000},    {"4300Mbps", 4300000, 4300000, 100000, 100000},
    {"4960Mbps", 4960000, 4960000, 100000, 100000},    {"5000Mbps", 5000000, 5000000, 100000, 125000},
    {"6000Mbps", 6000000, 6000000, 100000, 100000},    {"6250Mbps", 6250000, 6250000, 100000, 156250},
    {"6800Mbps", 6800000, 6800000, 100000, 100000},    {"7200Mbps", 7200000, 7200000, 100000, 100000},
    {"7448Mbps", 7448000, 7448000, 100000, 100000},    {"8000Mbps", 8000000, 8000000, 100000, 100000},
    {"10000Mbps", 10000000, 10000000, 100000, 100000}, {"12000Mbps", 12000000, 12000000, 100000, 100000},
    {"12500Mbps", 12500000, 12500000, 100000, 100000}, {"15000Mbps", 15000000, 15000000, 100000, 100000},
    {"16000Mbps", 16000000, 16000000, 100000, 100000}, {"18000Mbps", 18000000, 18000000, 100000, 100000},
    {"21000Mbps", 21000000, 21000000, 100000, 100000}, {"22500Mbps", 22500000, 22500000, 100000, 100000},
    {"24000Mbps", 24000000, 24000000, 100000, 100000}, {"27000Mbps", 27000000, 27000000, 100000, 100000},
    {"30000Mbps", 30000000, 30000000, 100000, 100000}, {"32000Mbps", 32000000, 32000000, 100000, 100000},
};

struct SerialBitRateState {
    bool enabled[SR_SERIAL_BIT_RATE_COUNT];
    std::string list;
    SerialBitRateState() {
        for (bool &e : enabled) {
            e = true;
        }
    }
};

SerialBitRateState &S() {
    static SerialBitRateState state;
    return state;
}

void SR_ResetSerialBitRates() {
    S() = SerialBitRateState{};
}

} // namespace

QVX_REGISTER_RESET(SR_ResetSerialBitRates, QVX_RESET_SUBSYSTEM)

const char *SR_NameOfHWCompressType(std::uint32_t value) {
    return Lookup(kHWCompressType, value, "error");
}

const char *SR_NameOfIOSignalLine(std::uint32_t value) {
    return Lookup(kIOSignalLine, value, nullptr);
}

const char *SR_NameOfPortFilter(std::uint32_t value) {
    return Lookup(kPortFilter, value, "error");
}

const char *SR_NameOfDebugPortID(std::uint32_t value) {
    return Lookup(kDebugPortID, value, "error");
}

const char *SR_NameOfDebugPortType(std::uint32_t value) {
    return Lookup(kDebugPortType, value, "error");
}

const char *SR_NameOfModelConnectionLevel(std::uint32_t value) {
    return Lookup(kModelConnectionLevel, value, "error");
}

const char *SR_NameOfStackMode(std::uint32_t value) {
    return Lookup(kStackMode, value, "error");
}

const char *SR_NameOfTraceChannelID(std::uint32_t value) {
    return Lookup(kTraceChannelID, value, "error");
}

const char *SR_NameOfETBType(std::uint32_t value) {
    return Lookup(kETBType, value, nullptr);
}

const char *SR_NameOfJtagDriverMode(std::uint32_t value) {
    return Lookup(kJtagDriverMode, value, "error");
}

const char *SR_NameOfExtWdtPinMode(std::uint32_t value) {
    return Lookup(kExtWdtPinMode, value, "???");
}

const char *SR_NameOfCableHead(std::uint32_t value) {
    return Lookup(kCableHead, value, "error");
}

std::string SR_JoinEnumNames(SREnumNameFunction name, std::uint32_t maskLow, std::uint32_t maskHigh,
                             char separator) {
    const std::uint64_t mask = (std::uint64_t{maskHigh} << 32) | maskLow;
    std::string text;
    bool first = true;
    for (std::uint32_t bit = 0; bit < 64; ++bit) {
        if ((mask >> bit & 1) == 0) {
            continue;
        }
        if (!first) {
            text += separator;
        }
        first = false;
        if (const char *n = name != nullptr ? name(bit) : nullptr) {
            text += n;
        }
    }
    return text;
}

const std::string &SR_BuildSerialBitRateList(std::uint32_t kindCode, bool reduced,
                                             SRSerialBitRateFilter filter) {
    SerialBitRateState &s = S();
    for (bool &e : s.enabled) {
        e = true;
    }
    const bool slowKind = kindCode >= 115 && kindCode <= 117;
    const bool lineRateKind = kindCode == 115 || kindCode == 116;
    for (std::uint32_t i = 0; i < SR_SERIAL_BIT_RATE_COUNT; ++i) {
        const std::uint32_t rate = kSerialBitRates[i].rate;
        if (slowKind && i >= 34) {
            s.enabled[i] = false;
        }
        // These kinds derive their line rate from one of four base clocks.
        if (lineRateKind && i < 34 && rate % 212500 != 0 && rate % 250000 != 0 && rate % 300000 != 0 &&
            rate % 312500 != 0) {
            s.enabled[i] = false;
        }
        if ((rate > 2150000 && rate < 2480000) || (rate >= 4300001 && rate < 4960000)) {
            s.enabled[i] = false;
        }
        if (reduced && rate >= 1075001 && rate <= 1239999) {
            s.enabled[i] = false;
        }
        if (filter != nullptr && !filter(i)) {
            s.enabled[i] = false;
        }
    }
    s.list.clear();
    for (std::uint32_t i = 0; i < SR_SERIAL_BIT_RATE_COUNT; ++i) {
        if (s.enabled[i]) {
            if (!s.list.empty()) {
                s.list += ',';
            }
            s.list += kSerialBitRates[i].name;
        }
    }
    return s.list;
}

const std::string &SR_SerialBitRateList() {
    return S().list;
}

const SRSerialBitRate *SR_SerialBitRate(std::uint32_t entry) {
    return entry < SR_SERIAL_BIT_RATE_COUNT ? &kSerialBitRates[entry] : nullptr;
}

bool SR_SerialBitRateEnabled(std::uint32_t entry) {
    return entry < SR_SERIAL_BIT_RATE_COUNT && S().enabled[entry];
}
