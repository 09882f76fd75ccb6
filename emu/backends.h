// The simulator, plug-in libraries and alternative back ends as the debugger core uses them until
// they are built: their transport routines and the run-mode monitor. At start-up none is there: a
// message for a missing back end fails with status 255 (a missing link library leaves it
// unanswered), and the monitor is not active. The back ends fill this in when they are built (and
// tests put transports in).
#pragma once

#include <cstdint>

#include "host/zrtl/resetreg.h"

struct EmuMessage;

struct BackendSeam {
    int (*gdbTransport)(EmuMessage *message, int totalLength) = nullptr;
    int (*mciLibraryTransport)(EmuMessage *message, int totalLength) = nullptr;
    // The MCI server client: the request length in the low 16 bits, the reply capacity in the high
    // ones; 1 on success, else the status.
    int (*mciServerTransport)(EmuMessage *message, std::uint32_t lengths) = nullptr;
    // The link library's "QUORVEX_Link" entry; null while no link library is loaded.
    int (*linkLibraryTransport)(EmuMessage *message, int totalLength) = nullptr;
    int (*monitorTransport)(EmuMessage *message, int totalLength) = nullptr;
    // Run-mode debugging through the monitor: reported by the state poll, link configured and
    // connected.
    bool monitorRunModeActive = false;
    // The address range and option byte of a run-mode go of run kind 4 or 8 (null: zeros).
    void (*runModeRange)(std::uint32_t *from, std::uint32_t *to, std::uint8_t *option) = nullptr;
};

inline BackendSeam &BACKEND_Seam() {
    static BackendSeam seam;
    return seam;
}
inline void BACKEND_ResetSeam() {
    BACKEND_Seam() = BackendSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_BACKEND_ResetSeam{"BACKEND_ResetSeam", BACKEND_ResetSeam,
                                                                   QVX_RESET_SUBSYSTEM};
