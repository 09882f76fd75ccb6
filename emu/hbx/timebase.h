// The time base of the debug box mapped onto the host's microsecond clock: each measurement of the
// box time feeds the correlation, and everyone reads the box time now without asking the box.
#pragma once

#include <cstdint>

struct HbxTimebase {
    bool valid = false;
    std::int64_t hostRef = 0;    // µs, host time of the last accepted measurement
    std::int64_t deviceRef = 0;  // µs, box time measured at hostRef
    std::int64_t slewBase = 0;   // µs, box time the previous correlation predicted for hostRef
    std::int64_t slewWindow = 0; // 0 or 1,000,000 µs
    double driftFactor = 0;      // "factor2"
    double slewFactor = 0;       // "factor1"
    bool diagnostics = false;
};

// One measurement: box time, host time of the measurement and its round trip, all in µs.
void HBX_TimebaseUpdate(std::int64_t deviceTime, std::int64_t hostTime, std::int64_t latency);
void HBX_TimebaseReset();
// The box time now in units of 1/12800 µs; 0 before the first measurement.
std::int64_t HBX_DeviceTimeNow();
// Diagnostic switch 0x0030 (a handler of the diagnostic handler table).
int HBX_TimebaseDiagSwitch(int code, int argument, int count, std::int64_t value);
const HbxTimebase &HBX_TimebaseState();

void HBX_ResetTimebase();
