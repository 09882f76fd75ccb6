#include "backends/simul/simcmds.h"

#include "backends/simul/simmodels.h"
#include "backends/simul/simports.h"
#include "backends/simul/simrun.h"
#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "emu/argparse.h"
#include "emu/core/layers.h"
#include "emu/core/poll.h"
#include "emu/transport.h"
#include "host/file/fileargs.h"
#include "host/file/path.h"
#include "win/input/area.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kArgumentTypes = PAR_TYPE_HEX | PAR_TYPE_INTEGER | PAR_TYPE_STRING | PAR_TYPE_RANGE |
                                         PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | PAR_TYPE_TIME |
                                         PAR_TYPE_EMPTY;
constexpr int kListColumn = 40;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

bool SimulatorBackEnd() {
    return (EMU_InterfaceFlags() & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE)) != 0;
}

// Parser time ticks (1/12.8 GHz) to picoseconds.
std::uint64_t TicksToPs(std::int64_t ticks) {
    return static_cast<std::uint64_t>(ticks) * 625 / 8;
}

// The arguments behind the first word, up to the first empty one; offsets count from textStart.
void ParseArguments(SimulCommandLine &line, const char *textStart) {
    for (;;) {
        const char *at = CBF_GetScanPosition();
        while (*at == ' ' || *at == '\t')
            ++at;
        CBF_SetScanPosition(at);
        const std::uint32_t type = EMU_ParseArgument(kArgumentTypes, 0);
        if (type == PAR_TYPE_EMPTY)
            return;
        // The records hold 256 entries: the first word, 254 arguments and the terminating entry.
        if (static_cast<int>(line.arguments.size()) > SIMUL_MAX_COMMAND_ARGUMENTS) {
            CBF_SetScanPosition(at);
            CBF_ErrorAtArgument("##cbf_tmitems");
        }
        const ParResult &r = PAR_Result();
        SimulArgument arg;
        arg.type = type;
        arg.offset = static_cast<std::size_t>(at - textStart);
        switch (type) {
        case PAR_TYPE_INTEGER:
        case PAR_TYPE_HEX:
            arg.value = PAR_IntegerLow64(r.value.i);
            break;
        case PAR_TYPE_ADDRESS:
            arg.value = r.value.adr.address;
            break;
        case PAR_TYPE_RANGE:
            arg.value = PAR_IntegerLow64(r.value.r.elemente[0]);
            arg.end = r.value.r.elnumber > 1 ? PAR_IntegerLow64(r.value.r.elemente[1]) : arg.value;
            break;
        case PAR_TYPE_ADDRESSRANGE:
            arg.value = r.value.adrr.elemente[0].address;
            arg.end = r.value.adrr.elnumber > 1 ? r.value.adrr.elemente[1].address : arg.value;
            break;
        case PAR_TYPE_TIME:
            arg.value = TicksToPs(r.value.t.time);
            break;
        default:
            break;
        }
        line.arguments.push_back(arg);
    }
}

int CmdCommand(std::intptr_t) {
    const char *start = CBF_GetScanPosition();
    const char *end = start;
    while (*end && *end != ' ' && *end != '\t')
        ++end;
    SimulCommandLine line;
    line.arguments.push_back({});
    CBF_SetScanPosition(end);
    ParseArguments(line, start);
    const char *after = CBF_GetScanPosition();
    EMU_CmdEndAndUpdate();
    if (!Executing() || end == start)
        return 1;
    line.text.assign(start, static_cast<std::size_t>(after - start));
    SIMUL_CallCommandCallbacks(line);
    return 1;
}

int CmdLoad(std::intptr_t) {
    const char *start = CBF_GetScanPosition();
    char file[FILE_PATH_BUFFER];
    CBF_ScanFileName(file, CBF_FILE_OMIT_EMPTY | CBF_FILE_NO_WILDCARDS | CBF_FILE_NO_EXTENSION);
    SimulCommandLine line;
    line.arguments.push_back({});
    ParseArguments(line, start);
    const char *after = CBF_GetScanPosition();
    EMU_CmdEndAndUpdate();
    if (!Executing() || file[0] == '\0')
        return 1;
    line.text.assign(start, static_cast<std::size_t>(after - start));
    SIMUL_LoadModel(file, line);
    return 1;
}

int CmdUnload(std::intptr_t) {
    char file[FILE_PATH_BUFFER];
    CBF_ScanFileName(file, CBF_FILE_OMIT_EMPTY | CBF_FILE_NO_WILDCARDS | CBF_FILE_NO_EXTENSION);
    EMU_CmdEndAndUpdate();
    if (Executing())
        SIMUL_UnloadModels(file[0] ? file : nullptr);
    return 1;
}

int CmdArea(std::intptr_t) {
    const int area = AREA_ParseArgument();
    EMU_CmdEndAndUpdate();
    if (Executing())
        SIMUL_SetOutputArea(area);
    return 1;
}

std::uint64_t OptionalNumber(const char *prompt) {
    const std::uint32_t type =
        EMU_ParseArgumentPrompt(PAR_TYPE_INTEGER | PAR_TYPE_HEX | PAR_TYPE_EMPTY, prompt, 0);
    return type == PAR_TYPE_EMPTY ? 0 : PAR_IntegerLow64(PAR_Result().value.i);
}

int CmdInterrupt(std::intptr_t) {
    const char *levelAt = CBF_GetScanPosition();
    const std::uint64_t level = OptionalNumber(" <level>");
    const std::uint64_t value = OptionalNumber("<vector>");
    EMU_CmdEndAndUpdate();
    // Lines beyond the processor inputs' 256 bits have no port number.
    if (level > 254) {
        CBF_SetScanPosition(levelAt);
        CBF_ErrorValueTooLargeAtArgument();
    }
    if (!Executing())
        return 1;
    if (!SimulatorBackEnd())
        CBF_Error("##notimp");
    SIM_SetLine(-static_cast<int>(level) - 2, value != 0 ? 1 : 0);
    return 1;
}

int CmdReset(std::intptr_t) {
    EMU_CmdEndAndUpdate();
    if (!Executing() || !SimulatorBackEnd())
        return 1;
    SIMUL_ResetModelHost();
    SIM_ResetHost(0);
    return 1;
}

// ---- The model list ----

void PutCell(WinSinkState &sink, const std::string &text, int width, std::uint32_t attribute) {
    std::string cell = text.substr(0, static_cast<std::size_t>(width));
    cell.resize(static_cast<std::size_t>(width), ' ');
    sink.attribute = WIN_MakeAttribute(attribute);
    sink.ops->PutString(cell.c_str());
}

int CmdList(std::intptr_t) {
    EMU_CmdEndAndUpdate();
    if (!Executing())
        return 1;
    WinRecord *w = WIN_Create(0x80009, 0, 2, 0, 1, nullptr);
    if (!w)
        return 1;
    w->callbacks.periodicHook = [](WinRecord *window) { WIN_MarkForPeriodicUpdate(window, 0); };
    w->callbacks.update = SIM_ModelListUpdate;
    w->requestedColumns = 2 * kListColumn;
    w->requestedLines = 8;
    w->contentWidth = 2 * kListColumn;
    WIN_Show();
    return 1;
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "COMMAND", "COMMAND", "command", 0, CmdCommand, nullptr,
     "@(=):sim.command"},
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, CmdList, nullptr, "@(=):sim.list"},
    {CBF_TYPECOMMAND, "AREA", "AREA", "AREA", 0, CmdArea, nullptr, "@(=):sim.area"},
    {CBF_TYPECOMMAND, "LOAD", "LOAD", "LOAD", 0, CmdLoad, nullptr, "@(=):sim.load"},
    {CBF_TYPECOMMAND, "UNLOAD", "UNLOAD", "UNLOAD", 0, CmdUnload, nullptr, "@(=):sim.unload"},
    {CBF_TYPECOMMAND, "INT", "INTERRUPT", "INTerrupt", 0, CmdInterrupt, nullptr, "@(=):sim.interrupt"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CmdReset, nullptr, "@(=):sim.reset"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "SIM", "SIM", "SIM", CBF_TableRef(groupTable), nullptr, nullptr, "@(=):sim."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

int SIM_ModelListUpdate(WinRecord *window) {
    WinSinkState &sink = WIN_Sink();
    if (window->updateFlags & 2) {
        WIN_SelectOutputArea(WIN_AREA_HEADER);
        sink.ops->SetCursor(0, 0);
        PutCell(sink, "file", kListColumn, 0xC800);
        PutCell(sink, "model", kListColumn, 0xC800);
        WIN_BlankToLineEnd(' ', 0xC800);
    }
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const std::vector<SimulModelInfo> models = SIMUL_ListModels();
    window->contentHeight = static_cast<int>(models.size());
    int line = 0;
    for (const SimulModelInfo &model : models) {
        sink.ops->SetCursor(0, line++);
        PutCell(sink, model.file, kListColumn, 0);
        PutCell(sink, model.name, kListColumn, 0);
        WIN_BlankToLineEnd(' ', 0);
    }
    sink.ops->SetCursor(0, line);
    WIN_ClearToEnd();
    return 1;
}

void SIM_RegisterModelLayer() {
    EmuLayer layer;
    layer.name = "simulator models";
    layer.id = EMU_LAYER_SIMULATOR_MODELS;
    // The debugger's reset takes the models with it, as SIM.RESet does.
    layer.reset = [](int) {
        if (SimulatorBackEnd())
            SIMUL_ResetModelHost();
    };
    EMU_RegisterLayer(layer);
}

CBF_entry *SIM_CommandTable() {
    return commandTable;
}
