// The TCF agent as the script functions read it until the agent is built. At start-up it has no
// port and no discovery; the agent fills this in when it is built (and tests put values in).
#pragma once

#include "host/zrtl/resetreg.h"
#include <cstdint>

struct TcfSeam {
    int64_t port = 0;
    bool discoveryActive = false;
    // Installed while the agent runs: every fired script event is passed on to it.
    void (*systemEventHook)(const char *eventName) = nullptr;
};

inline TcfSeam &TCF_AgentSeam() {
    static TcfSeam seam;
    return seam;
}
inline void TCF_ResetAgentSeam() {
    TCF_AgentSeam() = TcfSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_TCF_ResetAgentSeam{"TCF_ResetAgentSeam", TCF_ResetAgentSeam,
                                                                    QVX_RESET_SUBSYSTEM};
