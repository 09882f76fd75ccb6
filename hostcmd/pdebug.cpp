#include "hostcmd/pdebug.h"

#include <array>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/arghistory.h"
#include "win/input/settings.h"

namespace {

constexpr std::array<std::uint8_t, CFG_PDEBUG_OPTIONS> kDefaultOptions = {1, 0, 0, 1, 0, 0};

struct PdebugState {
    std::string params;
    std::array<std::uint8_t, CFG_PDEBUG_OPTIONS> options = kDefaultOptions;
};
PdebugState g_pdebug;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

CBF_entry pdebugTable[] = {
    // SETUP.PDEBUG alone opens the dialog as SETUP.PDEBUG.state does.
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, nullptr, nullptr, "", 0, CFG_CmdPdebugState, nullptr,
     "@(=):setup.pdebug"},
    {CBF_TYPECOMMAND, "STATE", "STATE", "state", 0, CFG_CmdPdebugState, nullptr, "@(=):setup.pdebug"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CFG_CmdPdebugReset, nullptr, "@(=):setup.pdebug.reset"},
    {CBF_TYPECOMMAND, "SP", "SCRIPTPARAMS", "ScriptParams", 0, CFG_CmdPdebugScriptParams, nullptr,
     "@(=):setup.pdebug.scriptparams"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

bool CFG_ScriptDebugOption(int n) {
    const std::uint8_t *byte = CFG_ScriptDebugOptionByte(n);
    return byte && *byte != 0;
}

std::uint8_t *CFG_ScriptDebugOptionByte(int n) {
    if (n < 0 || n >= CFG_PDEBUG_OPTIONS)
        return nullptr;
    return &g_pdebug.options[static_cast<std::size_t>(n)];
}

const char *CFG_ScriptDebugParams() {
    return g_pdebug.params.c_str();
}

void CFG_SetScriptDebugParams(const char *text) {
    g_pdebug.params.assign(text ? text : "", text ? strnlen(text, CFG_PDEBUG_PARAMS_MAX) : 0);
}

void CFG_ResetScriptDebugDefaults() {
    g_pdebug.params.clear();
    g_pdebug.options = kDefaultOptions;
}

void CFG_OpenScriptDebugConfig(const char *title) {
    WIN_OpenScriptDebugDialog(title);
}

CBF_entry *CFG_ScriptDebugCommandTable() {
    return pdebugTable;
}

int CFG_CmdPdebugState(std::intptr_t) {
    if (CBF_EndOfArguments())
        CFG_OpenScriptDebugConfig(nullptr);
    return 1;
}

int CFG_CmdPdebugReset(std::intptr_t) {
    if (CBF_EndOfArguments())
        CFG_ResetScriptDebugDefaults();
    return 1;
}

int CFG_CmdPdebugScriptParams(std::intptr_t) {
    // The rest of the line is the parameter text, blanks and commas included.
    CBF_PushStringPrompt("<params>", "");
    const char *p = CBF_GetScanPosition();
    while (*p == ' ' || *p == '\t')
        ++p;
    const char *end = p + std::strlen(p);
    CBF_SetScanPosition(end);
    if (!Executing())
        CBF_StopParse();
    if (!CBF_EndOfArguments())
        return 1;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    const std::string text(p, static_cast<std::size_t>(end - p));
    CFG_SetScriptDebugParams(text.c_str());
    COM_HistoryAddPdebug(CFG_ScriptDebugParams());
    return 1;
}

void CFG_ResetScriptDebugConfig() {
    g_pdebug = PdebugState{};
}

QVX_REGISTER_RESET(CFG_ResetScriptDebugConfig, QVX_RESET_SERVICES)
