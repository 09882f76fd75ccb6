#include "emu/diagcmds.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/argparse.h"
#include "emu/log.h"
#include "host/display.h"
#include "host/os/env.h"
#include "host/zrtl/resetreg.h"
#include "remote/devevents.h"
#include "remote/logger.h"
#include "script/functions/osfuncs.h"
#include "win/diag.h"
#include "win/input/area.h"
#include "win/message.h"

namespace {

constexpr int kDiagCallBegins = -11;
constexpr int kDiagCallEnded = -5;
constexpr std::int64_t kTimeUnitsPerMs = 12800000;

struct DiagState {
    std::int64_t numeric[4] = {};
    bool writeEnabled = false;
    int optionArea = -1; // the /AREA of the DIAG.CODE being read
    std::uint32_t loggerWord = 0;
    void (*sleep)(int) = nullptr;
};
DiagState g_diag;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

// One integer argument within [low, high]; the default when it is left out.
std::int64_t ScanInteger(const char *prompt, std::int64_t fallback, std::int64_t low, std::int64_t high) {
    const char *start = CBF_GetScanPosition();
    const std::uint32_t type = CBF_ScanValue(prompt);
    if (type == PAR_TYPE_EMPTY || !Executing())
        return fallback;
    const NumBigInt &v = PAR_Result().value.i;
    if (!NUM_BigFitsSigned64(&v) && !NUM_BigFitsUnsigned64(&v)) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_valtoolarge");
    }
    const std::int64_t value = static_cast<std::int64_t>(PAR_IntegerLow64(v));
    const bool wide = !NUM_BigFitsSigned64(&v); // an unsigned 64-bit value above INT64_MAX
    if (wide ? high < INT64_MAX : value > high) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_valtoolarge");
    }
    if (!wide && value < low) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_valtoosmall");
    }
    return value;
}

// Codes and the first two arguments are 32-bit words, written signed or unsigned.
int ScanWord(const char *prompt, int fallback) {
    return static_cast<int>(static_cast<std::uint32_t>(ScanInteger(prompt, fallback, INT32_MIN, UINT32_MAX)));
}

std::optional<std::array<std::uint32_t, 4>> AccessCode() {
    const std::optional<std::string> text = OS_GetEnv(EMU_DIAG_ACCESS_VARIABLE);
    if (!text)
        return std::nullopt;
    std::array<std::uint32_t, 4> words{};
    const char *p = text->c_str();
    for (int i = 0; i < 4; ++i) {
        char *end = nullptr;
        const unsigned long long v = std::strtoull(p, &end, 0);
        if (end == p || v > UINT32_MAX || (i < 3 ? *end != ',' : *end != 0))
            return std::nullopt;
        words[i] = static_cast<std::uint32_t>(v);
        p = end + 1;
    }
    return words;
}

void WriteHelpHeader() {
    EMU_LogPrintf("%s", "");
    EMU_LogPrintf("=== Diag Command Help ===");
    EMU_LogPrintf("Do not execute unless explicitly requested by Arnholm.");
    EMU_LogPrintf("DIAG commands may crash your system if used incorrectly.");
    EMU_LogPrintf("Never use DIAG commands in any script, they may change without notice.");
}

int OptArea(std::intptr_t) {
    g_diag.optionArea = AREA_ParseArgument();
    return 1;
}

CBF_entry codeOptions[] = {
    {CBF_TYPECOMMAND, "AREA", "AREA", "AREA", 0, OptArea, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// Restores the diagnostic AREA and tells the devices that the call ended, also when a handler
// raised an error.
class DiagCall {
public:
    explicit DiagCall(int area) : previous_(AREA_DiagnosticArea()) {
        if (area >= 0)
            AREA_SetDiagnosticArea(area);
        HOST_BroadcastDeviceEvent(kDiagCallBegins);
    }
    ~DiagCall() {
        HOST_BroadcastDeviceEvent(kDiagCallEnded);
        AREA_SetDiagnosticArea(previous_);
    }
    DiagCall(const DiagCall &) = delete;
    DiagCall &operator=(const DiagCall &) = delete;

private:
    int previous_;
};

int CmdCode(std::intptr_t) {
    g_diag.optionArea = -1;
    const int code = ScanWord(" <code>  ", 1);
    const int arg1 = ScanWord(" <arg 1>  ", 0);
    const int arg2 = ScanWord(" <arg 2>  ", 0);
    const std::int64_t arg3 = ScanInteger(" <arg 3>  ", 0, INT64_MIN, INT64_MAX);
    CBF_ScanOptions(codeOptions);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    DiagCall call(g_diag.optionArea);
    if (code == 1 && HOST_DiagHandlerCount() > 0)
        WriteHelpHeader();
    for (int i = 0; i < 4; ++i) {
        FCT_SetDiagValueText(i, nullptr, 0);
        g_diag.numeric[i] = 0;
    }
    HOST_CallDiagHandlers(code, arg1, arg2, arg3);
    if (const auto access = AccessCode(); access && static_cast<std::uint32_t>(code) == (*access)[0])
        g_diag.writeEnabled = static_cast<std::uint32_t>(arg1) == (*access)[1] &&
                              static_cast<std::uint32_t>(arg2) == (*access)[2] &&
                              static_cast<std::uint64_t>(arg3) == (*access)[3];
    return 1;
}

int CmdAreaSelect(std::intptr_t) {
    const int area = AREA_ParseArgument();
    if (CBF_EndOfArguments() && Executing())
        AREA_SetDiagnosticArea(area);
    return 1;
}

int CmdWait(std::intptr_t) {
    const char *start = CBF_GetScanPosition();
    EMU_ParseArgumentPrompt(PAR_TYPE_TIME, " <time>  ", 0);
    const std::int64_t units = PAR_Result().value.t.time;
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (units < 0) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_valtoosmall");
    }
    const std::int64_t ms = std::min<std::int64_t>(units / kTimeUnitsPerMs, INT32_MAX - 1);
    WIN_SetBusy();
    (g_diag.sleep ? g_diag.sleep : HOST_SleepMilliseconds)(static_cast<int>(ms + 1));
    return 1;
}

int OptLogger(std::intptr_t bit) {
    g_diag.loggerWord |= static_cast<std::uint32_t>(bit);
    return 1;
}

CBF_entry loggerOptions[] = {
    {CBF_TYPECOMMAND, "AREA", "AREA", "AREA", LOG_SINK_AREA, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "TELNET", "TELNET", "TELNET", LOG_SINK_TELNET, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "FILE", "FILE", "FILE", LOG_SINK_FILE, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "DEBUGVIEW", "DEBUGVIEW", "DEBUGVIEW", LOG_SINK_DEBUGVIEW, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "STDOUT", "STDOUT", "STDOUT", LOG_SINK_STDOUT, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "THREAD", "THREAD", "THREAD", LOG_OPT_THREAD, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "INDENT", "INDENT", "INDENT", LOG_OPT_INDENT, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "COLLAPSE", "COLLAPSE", "COLLAPSE", LOG_OPT_COLLAPSE, OptLogger, nullptr, nullptr},
    {CBF_TYPECOMMAND, "PRINTCMD", "PRINTCMD", "PRINTCMD", LOG_OPT_PRINTCMD, OptLogger, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int CmdLogger(std::intptr_t) {
    g_diag.loggerWord = 0;
    CBF_ScanOptions(loggerOptions);
    if (CBF_EndOfArguments() && Executing())
        LOG_SetOptions(g_diag.loggerWord);
    return 1;
}

// Hidden: no softkeys and no help entries.
constexpr std::uint32_t kHidden = CBF_FLAGNOSOFTKEY;

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | kHidden, "CODE", "CODE", "", 0, CmdCode, nullptr, nullptr},
    {CBF_TYPECOMMAND | kHidden, "AS", "AREASELECT", "", 0, CmdAreaSelect, nullptr, nullptr},
    {CBF_TYPECOMMAND | kHidden, "WAIT", "WAIT", "", 0, CmdWait, nullptr, nullptr},
    {CBF_TYPECOMMAND | kHidden, "LOGGER", "LOGGER", "", 0, CmdLogger, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND | kHidden, "DIAG", "DIAG", "", CBF_TableRef(groupTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *EMU_DiagCommandTable() {
    return commandTable;
}

void EMU_DiagSetTextResult(int index, const char *text, std::size_t length) {
    FCT_SetDiagValueText(index, text, length);
}

void EMU_DiagSetNumericResult(int index, std::int64_t value) {
    if (index >= 0 && index < 4)
        g_diag.numeric[index] = value;
}

std::int64_t EMU_DiagNumericResult(int index) {
    return index >= 0 && index < 4 ? g_diag.numeric[index] : 0;
}

bool EMU_DiagWriteEnabled() {
    return g_diag.writeEnabled;
}

void EMU_DiagSetSleeper(void (*sleep)(int milliseconds)) {
    g_diag.sleep = sleep;
}

void EMU_ResetDiagCommands() {
    g_diag = DiagState{};
}

QVX_REGISTER_RESET(EMU_ResetDiagCommands, QVX_RESET_SUBSYSTEM)
