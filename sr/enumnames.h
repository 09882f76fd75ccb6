// Names of the enum values that the component tree and the system configuration carry, the names of
// the set bits of a mask, and the serial-trace bit rates offered as a choice.
#pragma once

#include <cstdint>
#include <string>

// Value -> name; null where a table has no name for values it does not know.
using SREnumNameFunction = const char *(*)(std::uint32_t value);

const char *SR_NameOfHWCompressType(std::uint32_t value);
const char *SR_NameOfIOSignalLine(std::uint32_t value);
const char *SR_NameOfPortFilter(std::uint32_t value);
const char *SR_NameOfDebugPortID(std::uint32_t value);
const char *SR_NameOfDebugPortType(std::uint32_t value);
const char *SR_NameOfModelConnectionLevel(std::uint32_t value);
const char *SR_NameOfStackMode(std::uint32_t value);
const char *SR_NameOfTraceChannelID(std::uint32_t value);
const char *SR_NameOfETBType(std::uint32_t value);
const char *SR_NameOfJtagDriverMode(std::uint32_t value);
const char *SR_NameOfExtWdtPinMode(std::uint32_t value);
const char *SR_NameOfCableHead(std::uint32_t value);

// The names of the set bits 0 to 63 (low word first), the separator between them.
std::string SR_JoinEnumNames(SREnumNameFunction name, std::uint32_t maskLow, std::uint32_t maskHigh,
                             char separator);

struct SRSerialBitRate {
    const char *name;
    std::uint32_t rate; // kbit/s
    std::uint32_t rateAgain;
    std::uint32_t referenceA; // kHz
    std::uint32_t referenceB; // kHz
};

inline constexpr std::uint32_t SR_SERIAL_BIT_RATE_COUNT = 50;

// False for entries the filter rules out.
using SRSerialBitRateFilter = bool (*)(std::uint32_t entry);

// Recomputes the enabled entries for the trace-port kind and returns the new list text (the names of
// the enabled entries, separated by ","), which replaces the previous one.
const std::string &SR_BuildSerialBitRateList(std::uint32_t kindCode, bool reduced,
                                             SRSerialBitRateFilter filter);
const std::string &SR_SerialBitRateList();
// Null past the table.
const SRSerialBitRate *SR_SerialBitRate(std::uint32_t entry);
bool SR_SerialBitRateEnabled(std::uint32_t entry);
