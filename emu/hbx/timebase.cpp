#include "emu/hbx/timebase.h"

#include <cstdint>

#include "emu/log.h"
#include "host/display.h"
#include "host/zrtl/resetreg.h"
#include "win/input/area.h"

namespace {

constexpr std::int64_t kMinInterval = 5000000; // at most one accepted measurement per 5 s
constexpr std::int64_t kSlewWindow = 1000000;
constexpr double kMaxDrift = 0.1;
constexpr std::int64_t kUnitsPerMicrosecond = 12800;
constexpr int kDiagSwitch = 0x30;

struct TimebaseState {
    HbxTimebase t;
};
TimebaseState g_tb;

void Restart(std::int64_t deviceTime, std::int64_t hostTime) {
    HbxTimebase &t = g_tb.t;
    t.deviceRef = t.slewBase = deviceTime;
    t.hostRef = hostTime;
    t.driftFactor = t.slewFactor = 0;
    t.slewWindow = 0;
    t.valid = true;
}

std::int64_t Trunc(double value) {
    return static_cast<std::int64_t>(value);
}

} // namespace

void HBX_TimebaseUpdate(std::int64_t deviceTime, std::int64_t hostTime, std::int64_t latency) {
    HbxTimebase &t = g_tb.t;
    if (!t.valid) {
        Restart(deviceTime, hostTime);
        return;
    }
    const std::int64_t e = hostTime - t.hostRef;
    if (e < 0 || e < kMinInterval || e < t.slewWindow || deviceTime == 0)
        return;
    const double newDrift = static_cast<double>(deviceTime - t.deviceRef - e) / static_cast<double>(e);
    const std::int64_t predicted = t.deviceRef + e + Trunc(static_cast<double>(e) * t.driftFactor);
    std::int64_t error = predicted - deviceTime;
    const double newSlew = newDrift + static_cast<double>(deviceTime - predicted) * 0.000001;
    const std::int64_t hostMinusDevice = (t.deviceRef - deviceTime) + e;
    if (newDrift < -kMaxDrift || newDrift > kMaxDrift) {
        AREA_Printf(0, "Warning: timebase correlation fail (factor = %f)", newDrift);
        AREA_Printf(
            0,
            "         host time: %lld usec, device time: %lld usec, delta time: %lld usec, latency %lld "
            "usec",
            static_cast<long long>(predicted), static_cast<long long>(deviceTime),
            static_cast<long long>(error), static_cast<long long>(latency));
        Restart(deviceTime, hostTime);
        error = 0;
    } else {
        t.slewBase = predicted;
        t.deviceRef = deviceTime;
        t.hostRef = hostTime;
        t.driftFactor = newDrift;
        t.slewFactor = newSlew;
        t.slewWindow = error < -1 || error > 1 ? kSlewWindow : 0;
    }
    if (t.diagnostics)
        EMU_LogPrintf(
            "delta(host-device): %d usec, delta(corrected): %d usec, factor1: %.10f, factor2: %.10f, "
            "at %d, latency: %d usec",
            static_cast<std::int32_t>(hostMinusDevice), static_cast<std::int32_t>(error), t.slewFactor,
            t.driftFactor, static_cast<std::int32_t>(t.slewWindow), static_cast<std::int32_t>(latency));
}

void HBX_TimebaseReset() {
    g_tb.t.valid = false;
}

std::int64_t HBX_DeviceTimeNow() {
    const HbxTimebase &t = g_tb.t;
    if (!t.valid)
        return 0;
    const std::int64_t e = static_cast<std::int64_t>(HOST_GetTimeMicroseconds()) - t.hostRef;
    const std::int64_t time = e < t.slewWindow
                                  ? t.slewBase + e + Trunc(static_cast<double>(e) * t.slewFactor)
                                  : t.deviceRef + e + Trunc(static_cast<double>(e) * t.driftFactor);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(time) * kUnitsPerMicrosecond);
}

int HBX_TimebaseDiagSwitch(int code, int, int, std::int64_t) {
    switch (code) {
    case 0:
        g_tb.t.diagnostics = false;
        return 0;
    case 1:
        EMU_LogPrintf("0x%04X Enable host time correlation diagnostics", kDiagSwitch);
        return 0;
    case kDiagSwitch:
        g_tb.t.diagnostics = true;
        EMU_LogPrintf("time correlation diagnostics enabled.");
        return 0;
    default:
        return code;
    }
}

const HbxTimebase &HBX_TimebaseState() {
    return g_tb.t;
}

void HBX_ResetTimebase() {
    g_tb = TimebaseState{};
}

QVX_REGISTER_RESET(HBX_ResetTimebase, QVX_RESET_SUBSYSTEM)
