// The trace module hardware as the script functions read it until it is built. At start-up there
// is no trace module; the subsystem fills this in when it is built (and tests put values in).
#pragma once

#include "host/zrtl/resetreg.h"
#include <cstdint>
#include <string>

struct TraceHardwareSeam {
    bool variantPx = false, variant2 = false, variant3 = false, variant2Lite = false;
    bool variantSerial = false, variantSerial2 = false;
    bool preprocessorPresent = false; // LUMAFIX
    uint8_t preprocessorStatus = 0;
    int64_t preprocessorFrequency = 0;
    bool serialPreprocessorPresent = false;
    int adapterKind = 0;
    std::string adapterName;
    uint8_t adapterRevision = 0;
    void (*refreshSerialAdapter)(int request) = nullptr; // TRC_RefreshSerialAdapter
};

inline TraceHardwareSeam &TRC_TraceHardwareSeam() {
    static TraceHardwareSeam seam;
    return seam;
}
inline void TRC_ResetTraceHardwareSeam() {
    TRC_TraceHardwareSeam() = TraceHardwareSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_TRC_ResetTraceHardwareSeam{
    "TRC_ResetTraceHardwareSeam", TRC_ResetTraceHardwareSeam, QVX_RESET_SUBSYSTEM};
