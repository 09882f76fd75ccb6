// The debugger start: the module-bus scan, the interface mode, the debug-cable adapter and cable,
// the firmware version match and the Refresh thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmuMessage;

bool EMU_StartDebugger(int flags);
// False when the scan is not acceptable (the start error has been reported).
bool EMU_EvaluateModuleScan();
int EMU_FirstTraceDevice();
int EMU_MsgSendToController(EmuMessage *message, int totalLength);
int EMU_CopyCoreStateText(char *destination);
const char *EMU_ParseStateOptions(const char *text, int *kindOut, bool *flagOut);
// The device mask of the scan (0x1000001: the bus reported no device) and whether a module-bus
// controller was found.
std::uint32_t EMU_ModuleScanDeviceMask();
bool EMU_ModuleBusControllerFound();
