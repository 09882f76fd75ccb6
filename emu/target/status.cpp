#include "emu/target/status.h"

#include "emu/core/poll.h"
#include "emu/message.h"
#include "emu/targetstatus.h"
#include "script/functions/conventions.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

[[noreturn]] void RaiseRefusal(int code) {
    TargetStatus &record = EMU_TargetStatus();
    record.code = code;
    record.aux = 0;
    record.length = 0;
    record.addressValid = false;
    EMU_ResolveStatusMessage(record);
    EMU_CheckDeviceError();
    // The check raises every code above 1; this only keeps the promise of not returning.
    EMU_ThrowSilent();
}

struct ErrorWord {
    int code;
    const char *word;
};
constexpr ErrorWord kErrorWords[] = {
    {16, "ERROR:BUSERROR"}, {17, "ERROR:DTACKERR"},       {22, "ERROR:NOMEM"},           {37, "???"},
    {62, "ERROR:MMUFAIL"},  {68, "ERROR:SEGMENTINVALID"}, {112, "ERROR:SPACEIDINVALID"}, {114, "ERROR:NOVM"},
    {115, "ERROR:INVALID"}, {116, "ERROR:MMUFAIL"},
};

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("ERROR.ADDRESS", FCT_Conventional<EMU_Function_ErrorAddress>, KEL_KIND_ADDRESS),
    KelFunctionRecord{},
};

} // namespace

void EMU_ErrorCtsActive() {
    RaiseRefusal(38);
}

void EMU_ErrorVmActive() {
    RaiseRefusal(45);
}

int EMU_MsgCompleteOrRaise(EmuMessage *message) {
    if (!message)
        return 0;
    EMU_MsgComplete(message);
    if (EMU_TargetStatus().code != 1)
        EMU_CheckDeviceError();
    return 1;
}

void EMU_ThrowSilent() {
    WIN_ThrowError(nullptr);
}

void EMU_PrintErrorMessage() {
    const int code = EMU_TargetStatus().code;
    const bool transient = code == 4 || code == 6 || code == 8 || code == 13 || code == 113;
    WIN_ShowWindowMessage(WIN_CurrentWindow(), EMU_StatusCurrentText(), transient ? 1 : 0);
}

bool EMU_PrintErrorWord(int code) {
    for (const ErrorWord &entry : kErrorWords) {
        if (entry.code == code) {
            WIN_Sink().ops->PutString(entry.word);
            return true;
        }
    }
    return false;
}

void EMU_Function_ErrorAddress(ParResult *result, const ParResult *const *) {
    // The address as it stands, valid or not: a failure without one leaves the previous address.
    result->value.adr = ParAddressElement::Make(FCT_ADDRESS_WIDTH, EMU_TargetStatus().address);
    result->value.type = PAR_OP_ADDRESS;
    result->length = PAR_LENGTH_ADDRESS;
}

KelFunctionRecord *EMU_TargetStatusFunctionTable() {
    return g_functions;
}
