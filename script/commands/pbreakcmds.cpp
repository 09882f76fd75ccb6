#include "script/commands/pbreakcmds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/path.h"
#include "script/loader.h"
#include "script/pbreak.h"
#include "script/pbreakdlg.h"
#include "script/stack.h"
#include "win/message.h"

namespace {

inline constexpr std::uint32_t kOptionBits = 0x0FFF0000;
inline constexpr std::uint32_t kOptionDialog = 1;
inline constexpr std::uint32_t kScriptFileFlags = 3 | CBF_FILE_OMIT_EMPTY;
inline constexpr std::int64_t kMaxLine = 2147483647;

struct PbreakCmdState {
    std::uint32_t flags = 0;  // option bits inside 0x0FFF0000
    std::uint32_t second = 0; // the other option bits (1 = /DIALOG)
};
PbreakCmdState g_cmd;

CBF_entry optionTable[] = {
    {CBF_TYPECOMMAND, "DIS", "DISABLED", "DISabled", KEL_BP_DISABLED, KEL_PbreakOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "C", "COUNT", "Count", KEL_BP_COUNT, KEL_PbreakOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "AF", "ANYFILE", "AnyFile", KEL_BP_ANY_FILE, KEL_PbreakOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "DLG", "DIALOG", "DIALOG", kOptionDialog, KEL_PbreakOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "SE", "SCRIPTENTRY", "ScriptEntry", KEL_BP_SCRIPT_ENTRY, KEL_PbreakOption, nullptr,
     nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "TMP", "TEMPORARY", "TEMPORARY", KEL_BP_TEMPORARY, KEL_PbreakOption,
     nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry setupTable[] = {
    {CBF_TYPECOMMAND, "INI", "INIT", "INIt", 0, KEL_PbreakSetupInit, nullptr, "@(=):pbreak.setup"},
    {CBF_TYPECOMMAND, "ABO", "ALLBPOFF", "AllBpOff", 0, KEL_PbreakSetupSwitch, nullptr, "@(=):pbreak.setup"},
    {CBF_TYPECOMMAND, "EMB", "EMBEDDED", "EMBedded", 1, KEL_PbreakSetupSwitch, nullptr, "@(=):pbreak.setup"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "ENC", "ENCRYPTED", "ENCRYPTED", 2, KEL_PbreakSetupSwitch, nullptr,
     "@(=):pbreak.setup"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "EXT", "EXTENSION", "EXTENSION", 3, KEL_PbreakSetupSwitch, nullptr,
     "@(=):pbreak.setup"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// "at" comes first without a label: it is the group's default.
CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND, "AT", "AT", "", 0, KEL_CmdPbreakSet, nullptr, "@(=):pbreak.at"},
    {CBF_TYPECOMMAND, "S", "SET", "Set", 1, KEL_CmdPbreakSet, nullptr, "@(=):pbreak.s"},
    {CBF_TYPECOMMAND, "D", "DELETE", "Delete", 0, KEL_CmdPbreakDelete, nullptr, "@(=):pbreak.d"},
    {CBF_TYPECOMMAND, "EN", "ENABLE", "ENable", 1, KEL_CmdPbreakEnable, nullptr, "@(=):pbreak.en"},
    {CBF_TYPECOMMAND, "DIS", "DISABLE", "DISable", 0, KEL_CmdPbreakEnable, nullptr, "@(=):pbreak.dis"},
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, KEL_CmdPbreakList, nullptr, "@(=):pbreak.l"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, KEL_CmdPbreakReset, nullptr, "@(=):pbreak.res"},
    {CBF_TYPECOMMAND, "OFF", "OFF", "OFF", 0, KEL_CmdPbreakOnOff, nullptr, "@(=):pbreak.off"},
    {CBF_TYPECOMMAND, "ON", "ON", "ON", 1, KEL_CmdPbreakOnOff, nullptr, "@(=):pbreak.on"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "SETUP", "SETUP", "SETUP", 0, KEL_CmdPbreakSetup, nullptr,
     "@(=):pbreak.setup"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "EDIT", "EDIT", "EDIT", 0, KEL_CmdPbreakEdit, nullptr,
     "@(=):pbreak.edit"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "HALT", "HALT", "HALT", 0, KEL_CmdPbreakHalt, nullptr,
     "@(=):pbreak.halt"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "RESUME", "RESUME", "RESUME", 1, KEL_CmdPbreakHalt, nullptr,
     "@(=):pbreak.resume"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "PBREAK", "PBREAK", "PBREAK", CBF_TableRef(groupTable), KEL_CmdPbreak, nullptr,
     "@(=):pbreak"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

bool ScriptOnStack() {
    return KEL_FrameIndex(KEL_GetCurrentFrame()) > 0;
}

void SkipComma() {
    const char *p = CBF_SkipSpaces();
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
    }
}

// An optional number argument: a leading comma leaves it out; a number is followed by at most one
// comma. Returns false when left out.
bool ScanOptionalNumber(const char *prompt, std::int64_t minimum, std::int64_t *value) {
    const char *p = CBF_SkipSpaces();
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
        return false;
    }
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '(' || *p == '-' || *p == '+'))
        return false;
    CBF_MarkArgumentStart();
    const std::uint32_t type = CBF_ScanValue(prompt);
    if (type == PAR_TYPE_EMPTY)
        return false;
    const NumBigInt &number = PAR_Result().value.i;
    if (NUM_BigIsNegative(&number)) {
        if (minimum > 0)
            CBF_ErrorValueTooSmallAtArgument();
        *value = minimum;
    } else if (!NUM_BigFitsUnsigned64(&number) ||
               NUM_BigWord(&number, 0) > static_cast<std::uint64_t>(kMaxLine)) {
        CBF_ErrorValueTooLargeAtArgument();
    } else {
        *value = static_cast<std::int64_t>(NUM_BigWord(&number, 0));
        if (*value < minimum) {
            if (minimum > 0)
                CBF_ErrorValueTooSmallAtArgument();
            *value = minimum;
        }
    }
    SkipComma();
    return true;
}

const char *ScriptFile() {
    const char *name = KEL_GetScriptName();
    return name ? name : "";
}

void ClearOptions() {
    g_cmd.flags = g_cmd.second = 0;
}

void LockOptions(bool locked) {
    for (CBF_entry *e = optionTable; e->type != CBF_TYPEEND; ++e)
        CBF_SetEntryLockedPtr(e, locked);
}

} // namespace

CBF_entry *KEL_PbreakCommandTable() {
    return commandTable;
}

bool KEL_ScanBreakpointLine(std::int32_t *line) {
    std::int64_t value = 0;
    const bool given = ScanOptionalNumber("<line>", 1, &value);
    *line = given ? static_cast<std::int32_t>(value) : 0;
    return given;
}

bool KEL_ScanBreakpointFile(char *file) {
    file[0] = 0;
    const char *p = CBF_SkipSpaces();
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
        return false;
    }
    if (!*p || CBF_AtOptionWord(p, optionTable))
        return false;
    char path[FILE_PATH_BUFFER];
    const int result = CBF_ScanFileNameEx(path, kScriptFileFlags, "<file>", nullptr, nullptr);
    SkipComma();
    if (result == 0 || !path[0])
        return false;
    std::snprintf(file, KEL_BP_FILE_SIZE, "%s", path);
    return true;
}

int KEL_PbreakOption(std::intptr_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    g_cmd.flags |= bits & kOptionBits;
    g_cmd.second |= bits & ~kOptionBits;
    return 1;
}

int KEL_CmdPbreak(std::intptr_t table) {
    const bool script = ScriptOnStack();
    CBF_entry *group = CBF_TableOf(table);
    CBF_SetEntryLocked(group, "ON", !script);
    CBF_SetEntryLocked(group, "OFF", !script);
    return CBF_ExecuteSubCommand(group);
}

int KEL_CmdPbreakSet(std::intptr_t value) {
    ClearOptions();
    KEL_ReportBreakpoints(value != 0, false);
    std::int32_t line = 0;
    char file[KEL_BP_FILE_SIZE] = {};
    if (value == 0) {
        const bool lineGiven = KEL_ScanBreakpointLine(&line);
        const bool fileGiven = KEL_ScanBreakpointFile(file);
        if (!CBF_EndOfArguments() || !Executing())
            return 1;
        std::uint32_t flags = KEL_BP_OLD_MODE;
        if (fileGiven) {
            flags = 0x100301;
            if (line < 1)
                line = 1;
        } else if (lineGiven) {
            if (ScriptOnStack()) {
                flags = 0x100301;
                std::snprintf(file, sizeof file, "%s", ScriptFile());
            } else {
                flags = 0x900101;
            }
        }
        KEL_AddBreakpoint(KEL_GetCurrentFrame(), flags, line, file);
        KEL_ReportBreakpoints(false, true);
        return 1;
    }
    LockOptions(true);
    for (const char *key : {"ANYFILE", "DIALOG", "SCRIPTENTRY"})
        CBF_SetEntryLocked(optionTable, key, false);
    const bool lineGiven = KEL_ScanBreakpointLine(&line);
    bool fileGiven = KEL_ScanBreakpointFile(file);
    if (lineGiven || fileGiven)
        LockOptions(false);
    CBF_SetEntryLocked(optionTable, "TEMPORARY", false);
    CBF_ScanOptions(optionTable);
    const bool anyOption = g_cmd.flags || g_cmd.second;
    LockOptions(false);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (!lineGiven && !fileGiven && !anyOption)
        g_cmd.second |= kOptionDialog;
    const bool dialog = (g_cmd.second & kOptionDialog) != 0;
    const std::uint32_t base = (lineGiven || (g_cmd.flags & KEL_BP_SCRIPT_ENTRY)) ? 0x101 : 0;
    std::uint32_t flags;
    if (g_cmd.flags & KEL_BP_ANY_FILE) {
        if (!dialog)
            file[0] = 0;
        flags = base ? base : 0x101;
        if (!lineGiven)
            line = 1;
    } else if (fileGiven) {
        flags = base | 0x201;
    } else if (ScriptOnStack()) {
        flags = base | 0x200;
        std::snprintf(file, sizeof file, "%s", ScriptFile());
    } else {
        flags = dialog ? base : (base | KEL_BP_ANY_FILE);
    }
    flags |= g_cmd.flags & kOptionBits;
    if (dialog) {
        KEL_OpenBreakpointEdit(0, flags, line, file, 0);
        return 1;
    }
    KEL_AddBreakpoint(KEL_GetCurrentFrame(), flags, line, file);
    KEL_ReportBreakpoints(true, true);
    return 1;
}

int KEL_CmdPbreakDelete(std::intptr_t) {
    std::int32_t line = 0;
    char file[KEL_BP_FILE_SIZE] = {};
    const bool lineGiven = KEL_ScanBreakpointLine(&line);
    const bool fileGiven = KEL_ScanBreakpointFile(file);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    const std::uint32_t flags = (lineGiven ? 0x101u : 0u) | (fileGiven ? 0x201u : 0u);
    KEL_DeleteBreakpoints(flags, line, file);
    KEL_ReportBreakpoints(true, false);
    return 1;
}

int KEL_CmdPbreakEnable(std::intptr_t enable) {
    std::int32_t line = 0;
    char file[KEL_BP_FILE_SIZE] = {};
    const bool lineGiven = KEL_ScanBreakpointLine(&line);
    const bool fileGiven = KEL_ScanBreakpointFile(file);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    const std::uint32_t flags = 1u | (lineGiven ? 0x100u : 0u) | (fileGiven ? 0x200u : 0u);
    KEL_EnableBreakpoints(enable != 0, flags, line, file);
    return 1;
}

int KEL_CmdPbreakList(std::intptr_t) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    KEL_OpenBreakpointList();
    return 1;
}

int KEL_CmdPbreakReset(std::intptr_t) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    KEL_ResetBreakpoints();
    return 1;
}

int KEL_CmdPbreakOnOff(std::intptr_t on) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (!ScriptOnStack())
        CBF_Error("##kel_notrun");
    KelStackFrame *base = KEL_GetBaseFrame();
    for (int i = KEL_FrameIndex(KEL_GetCurrentFrame()); i > 0; --i) {
        base[i].pbreakOff = on ? 0 : 1;
        if (base[i].kind <= KEL_FRAME_AUTOLOAD)
            break;
    }
    KEL_IncrementChangeCounter();
    // Resolution depends on the switch (statement lines are looked for only while it is on).
    KEL_ResolveBreakpoints(KEL_GetCurrentFrame());
    return 1;
}

int KEL_CmdPbreakSetup(std::intptr_t) {
    if (CBF_GetDelimiter() == CBF_DELIM_DOT)
        return CBF_ExecuteSubCommand(setupTable);
    return CBF_ExecuteKeyword(setupTable);
}

int KEL_PbreakSetupSwitch(std::intptr_t which) {
    const int index = static_cast<int>(which);
    const char *keyword = setupTable[index + 1].softkey;
    const std::string name = std::string("PBREAK Setup flag ") + keyword;
    WIN_PrintOnOffState(name.c_str(), KEL_GetBreakpointLock(index) != 0);
    bool on = KEL_GetBreakpointLock(index) != 0;
    CBF_ScanOnOff(&on);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    KEL_SetBreakpointLock(index, on ? 1 : 0);
    WIN_PrintOnOffState(name.c_str(), KEL_GetBreakpointLock(index) != 0);
    return 1;
}

int KEL_PbreakSetupInit(std::intptr_t) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    KEL_SetBreakpointLock(-1, 0);
    return 1;
}

int KEL_CmdPbreakEdit(std::intptr_t) {
    ClearOptions();
    CBF_MarkArgumentStart();
    const char *idStart = CBF_SkipSpaces();
    const std::uint32_t idType = CBF_ScanValue("<id>");
    if (idType == PAR_TYPE_EMPTY) {
        CBF_SetScanPosition(idStart);
        CBF_Error("##cbf_morearg");
    }
    const NumBigInt &idNumber = PAR_Result().value.i;
    std::int32_t id = 0;
    if (NUM_BigFitsSigned64(&idNumber)) {
        const auto raw = static_cast<std::int64_t>(NUM_BigWord(&idNumber, 0));
        if (raw > 0 && raw <= kMaxLine)
            id = static_cast<std::int32_t>(raw);
    }
    SkipComma();
    std::int32_t line = 0;
    const bool lineGiven = KEL_ScanBreakpointLine(&line);
    std::int64_t counter = -1;
    const bool counterGiven = ScanOptionalNumber("<counter>", 0, &counter);
    char file[KEL_BP_FILE_SIZE] = {};
    bool fileGiven = KEL_ScanBreakpointFile(file);
    CBF_ScanOptions(optionTable);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    const bool dialog = (g_cmd.second & kOptionDialog) != 0;
    const bool anyFile = (g_cmd.flags & KEL_BP_ANY_FILE) != 0;
    if (!lineGiven && !fileGiven && !dialog && !anyFile)
        CBF_Error("##cbf_morearg");
    std::uint32_t flags;
    if (anyFile) {
        flags = 0x101;
        if (!dialog)
            file[0] = 0;
        if (line < 1)
            line = 1;
    } else if (fileGiven) {
        flags = lineGiven ? 0x301 : 0x201;
    } else if (ScriptOnStack()) {
        flags = lineGiven ? 0x301 : 0x200;
        std::snprintf(file, sizeof file, "%s", ScriptFile());
    } else {
        flags = (lineGiven ? 0x101u : 0u) | (dialog ? 0u : KEL_BP_ANY_FILE);
    }
    if (counterGiven)
        flags |= KEL_BP_COUNT;
    flags |= g_cmd.flags & kOptionBits;
    const auto count = static_cast<std::int32_t>(counter);
    if (dialog)
        KEL_OpenBreakpointEdit(id, flags, line, file, count);
    else
        KEL_ChangeBreakpoint(KEL_GetCurrentFrame(), id, flags, line, file, count);
    return 1;
}

int KEL_CmdPbreakHalt(std::intptr_t resume) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (!resume) {
        KEL_SetBreakpointHit(2);
        KEL_SetSingleStep(true);
        return 1;
    }
    KEL_SetSingleStep(false);
    KEL_SetBreakpointHit(0);
    if (ScriptOnStack())
        KEL_StartRunning();
    return 1;
}
