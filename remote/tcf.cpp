#include "remote/tcf.h"

#include "host/drivertable.h"

// The agent is not there yet: its slot accepts the section's lines and answers every request
// with an empty reply, so a configuration with a "TCF=" section starts.
void TCF_PortDriver(const std::uint8_t *, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
}
