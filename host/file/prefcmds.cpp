#include "host/file/prefcmds.h"

#include <cstdio>
#include <string>

#include "cmd/execute.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/prefs.h"
#include "host/messages.h"
#include "win/message.h"

namespace {

const char *const kDashLine = "+---------------------------------------------------------------";
const char *const kEntryLine = "+------+--------------------------------------------------------";

void Print(const std::string &line) {
    AREA_Print(0, line.c_str());
}

void Title(const char *text) {
    if (!(CBF_GetMessageMode() & CBF_MSG_QUIET))
        WIN_PrintInfoNoArea(text);
}

// The "<key>" argument: a string of at most 4095 characters, empty when left out.
std::string ScanKey() {
    char key[PREF_MAX_KEY + 1] = {};
    CBF_ScanStringEx("<key>", key, sizeof key, CBF_SCAN_DQUOTE);
    return key;
}

std::string Hex8(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

CBF_entry groupTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "VIEW", "STATE", "state", 0, PREF_CmdState, nullptr, nullptr},
    {CBF_TYPECOMMAND, "S", "SET", "Set", 0, PREF_CmdSet, nullptr, nullptr},
    {CBF_TYPECOMMAND, "ST", "SETTEMP", "SetTemp", 1, PREF_CmdSet, nullptr, nullptr},
    {CBF_TYPECOMMAND, "G", "GET", "Get", 0, PREF_CmdGet, nullptr, nullptr},
    {CBF_TYPECOMMAND, "D", "DELETE", "Delete", 0, PREF_CmdDelete, nullptr, nullptr},
    {CBF_TYPECOMMAND, "F", "FILES", "Files", 0, PREF_CmdFiles, nullptr, nullptr},
    {CBF_TYPECOMMAND, "STO", "STORE", "STOre", 0, PREF_CmdStore, nullptr, nullptr},
    {CBF_TYPECOMMAND, "RSC", "RESCAN", "ReSCan", 0, PREF_CmdRescan, nullptr, nullptr},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, PREF_CmdReset, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND | CBF_FLAGNOSOFTKEY, "PREFS", "PREFS", "", CBF_TableRef(groupTable), nullptr, nullptr,
     nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *PREF_CommandTable() {
    return commandTable;
}
CBF_entry *PREF_GroupTable() {
    return groupTable;
}

int PREF_CmdState(std::intptr_t) {
    if (CBF_GetExecuteMode() == 0)
        Title("Show all preferences in AREA window");
    if (!CBF_EndOfArguments())
        return 1;
    Print(kDashLine);
    std::size_t count = PREF_Count();
    if (count == 0) {
        Print("| Preferences diagnostics");
        Print(kDashLine);
        Print(" NO PREFERENCES AVAILABLE");
        return 1;
    }
    Print("| Preferences diagnostics (" + std::to_string(count) + " preference" + (count == 1 ? ")" : "s)"));
    if (!PREF_IsLoaded())
        Print(" Preferences are RESETed. Please rescan preferences files! ");
    for (std::size_t i = 0; i < count; ++i) {
        const PrefRecord &r = *PREF_At(i);
        bool deleted = r.flags & PREF_FLAG_DELETED;
        std::string value, type;
        if (deleted) {
            value = type = "<deleted>";
        } else {
            type = PREF_TypeName(r.Type());
            switch (r.Type()) {
            case PREF_TYPE_STRING:
                value = "\"" + r.text + "\"";
                type += " (len:" + std::to_string(r.text.size()) + ")";
                break;
            case PREF_TYPE_INT32:
                value = std::to_string(r.value) + " (0x" + Hex8(r.value) + ")";
                break;
            case PREF_TYPE_BOOL:
                value = r.value ? "true" : "false";
                break;
            default:
                value = "<invalid>";
            }
        }
        int kind = (r.flags & PREF_FLAG_AUTO)     ? 1
                   : (r.flags & PREF_FLAG_USER)   ? 2
                   : (r.flags & PREF_FLAG_SYSTEM) ? 3
                                                  : 0;
        Print(kEntryLine);
        Print("| key  : " + r.key);
        Print("| val  : " + value);
        Print("| type : " + type);
        Print(std::string("| from : ") + PREF_KindName(kind));
        Print(std::string("| flag : ") + ((r.flags & PREF_FLAG_CHANGED) ? "changed " : "") +
              (deleted ? "deleted " : ""));
    }
    Print(kDashLine);
    AREA_ShowWindow(0);
    return 1;
}

int PREF_CmdSet(std::intptr_t temporary) {
    Title(temporary ? "Change preference temporarily" : "Create a new or change an existing preference");
    std::string key = ScanKey();
    std::uint32_t type =
        CBF_ScanExpressionArgument(PAR_TYPE_BOOLEAN | PAR_TYPE_HEX | PAR_TYPE_INTEGER | PAR_TYPE_STRING);
    if (!CBF_EndOfArguments())
        return 1;
    int mode = temporary ? PREF_KIND_NONE : PREF_KIND_USER;
    const ParResult &result = PAR_Result();
    if (type == PAR_TYPE_INTEGER || type == PAR_TYPE_HEX)
        PREF_SetInt32(key.c_str(), mode, static_cast<std::int32_t>(NUM_BigWord(&result.value.i, 0)));
    else if (type == PAR_TYPE_STRING)
        PREF_SetString(key.c_str(), mode, result.value.s);
    else if (type == PAR_TYPE_BOOLEAN)
        PREF_SetBool(key.c_str(), mode, NUM_BigWord(&result.value.i, 0) != 0);
    return 1;
}

int PREF_CmdGet(std::intptr_t) {
    Title("Get the value of a preference and output to AREA");
    std::string key = ScanKey();
    if (!CBF_EndOfArguments())
        return 1;
    std::string head = "Preference with key:'" + key + "' ";
    PrefRecord *r = key.empty() ? nullptr : PREF_Find(PREF_NormaliseKey(key.c_str()).c_str());
    if (!r || (r->flags & PREF_FLAG_DELETED)) {
        Print(head + "does NOT exist or was deleted!");
        return 1;
    }
    switch (r->Type()) {
    case PREF_TYPE_STRING:
        Print(head + "is of type STRING");
        Print("value: '" + r->text + "'");
        break;
    case PREF_TYPE_INT32:
        Print(head + "is of type INT32");
        Print("value: " + std::to_string(r->value) + " (0x" + Hex8(r->value) + ")");
        break;
    case PREF_TYPE_BOOL:
        Print(head + "is of type BOOL");
        Print(std::string("value: '") + (r->value ? "true" : "false") + "'");
        break;
    default:
        Print(head + "is invalid");
    }
    return 1;
}

int PREF_CmdDelete(std::intptr_t) {
    Title("Delete a preference");
    std::string key = ScanKey();
    if (!CBF_EndOfArguments())
        return 1;
    if (!key.empty() && PREF_Delete(key.c_str()) == PREF_OK)
        Print("Preference successfully marked as deleted!");
    else
        Print("Preference is not available or was deleted!");
    return 1;
}

int PREF_CmdFiles(std::intptr_t) {
    Title("Show filenames with path to preferences files");
    if (!CBF_EndOfArguments())
        return 1;
    static const char *const labels[] = {" invalid", " auto  ", " user  ", " system"};
    Print(kDashLine);
    Print("| Preferences diagnostics");
    Print(kDashLine);
    for (int kind = PREF_KIND_AUTO; kind <= PREF_KIND_SYSTEM; ++kind)
        Print(std::string(labels[kind]) + " : " + (PREF_FileAvailable(kind) ? "available" : " missing ") +
              " : \"" + PREF_FilePath(kind) + "\"");
    return 1;
}

int PREF_CmdStore(std::intptr_t) {
    Title("Save changed preferences to files");
    if (!CBF_EndOfArguments())
        return 1;
    const bool stored = PREF_Store() != PREF_ERR_CHANGE;
    const FileLastError failure = FILE_GetLastError();
    PREF_Rescan();
    if (!stored) {
        HOST_ErrorPrintf("Preferences not stored: %s, file %s", failure.text, failure.name);
        HOST_Unwind(failure.identifier);
    }
    return 1;
}

int PREF_CmdRescan(std::intptr_t) {
    Title("Reset preferences then read all again from files");
    if (!CBF_EndOfArguments())
        return 1;
    PREF_Reset();
    PREF_Rescan();
    return 1;
}

int PREF_CmdReset(std::intptr_t) {
    Title("Reset all preferences");
    if (!CBF_EndOfArguments())
        return 1;
    PREF_Reset();
    Print("+---------------------------------------------------------------------+");
    Print("| ATTENTION: Preferences files are not written anymore until ReSCan ! |");
    Print("| is used. This avoids overwritting .cfg files with invalid contents  |");
    Print("+---------------------------------------------------------------------+");
    return 1;
}
