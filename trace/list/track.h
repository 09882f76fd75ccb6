// The tracking state of the windows as the script functions read it until the trace listing is
// built. At start-up nothing is tracked; the listing fills this in when it is built (and tests
// put values in).
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

struct TrackSeam {
    ParAddress programAddress;
    ParAddress dataAddress;
    ParAddress selectionAddress;
    int64_t record = 0;
    // The address column widths the debugger core chooses at initialisation (wider when
    // addresses carry space IDs); 0 until then.
    int addressColumnWidth = 0;
    int symbolColumnWidth = 0;
};

inline TrackSeam &LIST_TrackSeam() {
    static TrackSeam seam;
    return seam;
}
inline void LIST_ResetTrackSeam() {
    LIST_TrackSeam() = TrackSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_LIST_ResetTrackSeam{
    "LIST_ResetTrackSeam", LIST_ResetTrackSeam, QVX_RESET_SUBSYSTEM};
