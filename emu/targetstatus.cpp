// The status codes of target operations with their message identifiers, and the default way of
// recording one until run control takes it over.
#include "emu/runcontrol.h"
#include "emu/targetmemory.h"

namespace {

struct StatusAnchor {
    int code;
    const char *anchor;
};
const StatusAnchor kAnchors[] = {
    {2, "#emu_errrun"},
    {4, "#emu_errdown"},
    {6, "#emu_errtimeout"},
    {23, "#emu_errmint"},
    {24, "#emu_errmres"},
    {25, "#emu_errmberr"},
    {28, "#emu_errnoacc"},
    {29, "#emu_erradrerr"},
    {30, "#emu_erriinsterr"},
    {47, "#emu_errwforres"},
    {48, "#emu_errresetd"},
    {102, "#emu_errdriverversionerror"},
    {113, "#errorinvisible"},
    {123, "#emu_errlock"},
    {127, "#emu_errnofpu"},
    {128, "#emu_errpwrf"},
    {140, "#emu_errdebug"},
    {147, "#emu_errnodev"},
    {148, "#emu_errrommap"},
    {154, "#emu_errhbxshr"},
    {157, "#emu_errfatmem"},
    {161, "#emu_errresetf"},
    {169, "Velmor device has been disconnected"},
};

} // namespace

const char *EMU_TargetStatusAnchor(int code) {
    for (const StatusAnchor &entry : kAnchors)
        if (entry.code == code)
            return entry.anchor;
    return "";
}

int EMU_SetError(int code) {
    if (EMU_RunControlSeam().setError)
        return EMU_RunControlSeam().setError(code);
    if (code == 0)
        code = 1;
    TargetStatus &status = MMU_TargetMemorySeam().status;
    status = TargetStatus{};
    status.code = code;
    status.anchor = EMU_TargetStatusAnchor(code);
    return code;
}
