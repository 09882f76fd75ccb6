#include "win/winfuncs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "cmd/execute.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "win/window.h"

namespace {

constexpr std::size_t kListLimit = 4094;
constexpr std::size_t kItemLimit = 98;

std::string Unquoted(const ParResult *arg) {
    std::string text = arg ? arg->value.s : "";
    std::erase(text, '"');
    return text;
}

std::string Upper(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

WinRecord *NamedWindow(const ParResult *arg) {
    const std::string name = Unquoted(arg);
    if (name.empty())
        CBF_Error("##FCT_WINDOWNAMEEMPTY");
    return WIN_FindByName(name.c_str(), true);
}

void SetText(ParResult *r, const std::string &text) {
    PAR_SetString(*r, text.c_str(), text.size());
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, std::uint32_t result, std::uint32_t args,
                      std::uint8_t flags = KEL_FN_CANONICAL) {
    KelFunctionRecord row{};
    row.flags = flags;
    std::snprintf(row.name, sizeof row.name, "%s", name);
    row.handler = handler;
    row.resultKind = result;
    row.argCount = args;
    row.rawTextArgs = (1u << args) - 1;
    for (std::uint32_t i = 0; i < args; ++i)
        row.argKinds[i] = PAR_OP_STRING;
    return row;
}

KelFunctionRecord g_functions[] = {
    Row("WINdow.COMMAND", FCT_WindowCommand, PAR_OP_STRING, 1),
    Row("WINdow.EXIST", FCT_WindowExist, PAR_OP_BOOLEAN, 1),
    Row("WINdow.NAME", FCT_WindowExist, PAR_OP_BOOLEAN, 1, KEL_FN_ALIAS),
    Row("WINdow.LIST", FCT_WindowList, PAR_OP_STRING, 1, KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS),
    Row("WINdow.POSition", FCT_WindowPosition, PAR_OP_FLOAT, 2),
    KelFunctionRecord{},
};

} // namespace

KelFunctionRecord *WIN_FunctionTable() {
    return g_functions;
}

void FCT_WindowCommand(ParResult *result, const ParResult *const *args) {
    const WinRecord *w = NamedWindow(args[0]);
    SetText(result, w->commandText.substr(0, 4095));
}

void FCT_WindowExist(ParResult *result, const ParResult *const *args) {
    const std::string name = Unquoted(args[0]);
    if (name.empty())
        CBF_Error("##FCT_WINDOWNAMEEMPTY");
    PAR_SetBoolean(*result, WIN_FindByName(name.c_str(), false) != nullptr);
}

void FCT_WindowList(ParResult *result, const ParResult *const *args) {
    const std::string pageName = Unquoted(args[0]);
    int page = -1;
    if (!pageName.empty()) {
        page = WIN_FindPage(pageName.c_str());
        if (page < 0)
            CBF_Error("##com_invpage", {pageName});
    }
    std::string list;
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        const WinRecord *w = WIN_WindowAt(i);
        if (w->showState < 0 || (page >= 0 && w->page != page && !w->resist))
            continue;
        if (!list.empty())
            list += ',';
        list += w->name;
    }
    if (list.size() > kListLimit)
        CBF_Error("##FCT_RESULTSTRINGTOOLONG");
    SetText(result, list);
}

void FCT_WindowPosition(ParResult *result, const ParResult *const *args) {
    if (!args[0])
        CBF_Error("##FCT_INTERNAL_ERROR", {"COM_Function_WindowPosition.0"});
    if (!args[1])
        CBF_Error("##FCT_INTERNAL_ERROR", {"COM_Function_WindowPosition.1"});
    const WinRecord *w = NamedWindow(args[0]);
    const std::string item = Upper(Unquoted(args[1]));
    if (item.empty())
        CBF_Error("##FCT_POSITEMNAMEEMPTY");
    int cellWidth = 1, cellHeight = 1;
    WIN_GetFontCellSize(0, &cellWidth, &cellHeight);
    if (item.size() <= kItemLimit && (item == "LEFT" || item == "UP")) {
        const double value = item == "LEFT" ? static_cast<double>(w->positionX) / cellWidth
                                            : static_cast<double>(w->positionY) / cellHeight;
        NumFloat number;
        PAR_SetFloat(*result, *NUM_FloatFromDouble(&number, value));
        return;
    }
    static const struct {
        const char *name;
        int WinRecord::*field;
    } kItems[] = {{"HSIZE", &WinRecord::width},
                  {"VSIZE", &WinRecord::height},
                  {"HSCALE", &WinRecord::shownFixedColumns},
                  {"VSCALE", &WinRecord::shownFixedLines}};
    for (const auto &entry : kItems) {
        if (item == entry.name) {
            PAR_SetUnsigned(*result, PAR_OP_INTEGER,
                            static_cast<std::uint64_t>(std::max(w->*entry.field, 0)));
            return;
        }
    }
    CBF_Error("##FCT_ITEMNAMENOTFOUND", {item.substr(0, kItemLimit)});
}
