// What the command layer, windows and script functions make of a failed target status: refusals
// that raise at once, requests that raise their reply's failure, the message a window shows in
// place of what it could not read, the short words of value cells and ERROR.ADDRESS.
#pragma once

struct EmuMessage;
struct KelFunctionRecord;
struct ParResult;

// Record "#emu_errctsact" (38) or "#emu_errvmact" (45) and raise it as a command error.
[[noreturn]] void EMU_ErrorCtsActive();
[[noreturn]] void EMU_ErrorVmActive();
// Completes a request the caller built and raises its failure; 0 for a null message, else 1.
int EMU_MsgCompleteOrRaise(EmuMessage *message);
// Unwinds to the innermost recovery point without a message.
[[noreturn]] void EMU_ThrowSilent();
// Shows the current status text as the message of the window being updated; for the codes of a
// target that merely cannot be read now, a window that is only refreshed keeps its content.
void EMU_PrintErrorMessage();
// Writes the short word of a code in place of an unreadable value; false (nothing written) for a
// code without one.
bool EMU_PrintErrorWord(int code);

void EMU_Function_ErrorAddress(ParResult *result, const ParResult *const *args);
// ERROR.ADDRESS.
KelFunctionRecord *EMU_TargetStatusFunctionTable();
