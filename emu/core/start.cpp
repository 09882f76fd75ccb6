#include "emu/core/start.h"

// Placeholders until the debugger start is built.
bool EMU_StartDebugger(int) {
    return true;
}
bool EMU_EvaluateModuleScan() {
    return true;
}
int EMU_FirstTraceDevice() {
    return 0;
}
int EMU_MsgSendToController(EmuMessage *, int) {
    return 255;
}
int EMU_CopyCoreStateText(char *destination) {
    if (destination)
        destination[0] = 0;
    return 0;
}
const char *EMU_ParseStateOptions(const char *text, int *, bool *) {
    return text;
}
std::uint32_t EMU_ModuleScanDeviceMask() {
    return 0x1000001;
}
bool EMU_ModuleBusControllerFound() {
    return false;
}
