// The logic and mixed-signal probes as the script functions read them until they are built. The
// instruments' own values are read through their script functions (PROBE.* here, PORT.* of the
// trace core), found by name in the function tables; while those are not built the P functions
// answer 0. At start-up no probe is there; the subsystem fills this in when it is built (and tests
// put values in).
#pragma once

#include <cstdint>

#include "host/zrtl/resetreg.h"

struct ProbeSeam {
    int probeState = 0; // 5: the port analyser answers for the P functions
    // The event counter's time in microseconds while it supplies the time base; null: it does not.
    bool (*eventCounterTimeUs)(std::int64_t *microseconds) = nullptr;
};

inline ProbeSeam &QL_ProbeSeam() {
    static ProbeSeam seam;
    return seam;
}
inline void QL_ResetProbeSeam() {
    QL_ProbeSeam() = ProbeSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_QL_ResetProbeSeam{"QL_ResetProbeSeam", QL_ResetProbeSeam,
                                                                   QVX_RESET_SUBSYSTEM};
