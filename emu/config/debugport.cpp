#include "emu/config/debugport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/config/apply.h"
#include "emu/config/jtagchain.h"
#include "emu/config/options.h"
#include "emu/config/syscmds.h"
#include "emu/config/sysstate.h"
#include "emu/config/tableflags.h"
#include "emu/hbx/config.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"
#include "sr/component.h"
#include "sr/notification.h"
#include "sr/observers.h"
#include "sr/startup.h"
#include "sr/valueaccess.h"
#include "win/message.h"

namespace {

constexpr int kTypeRecords = 37;
constexpr std::uint32_t kPipelinedServer = 0x800020;
constexpr std::uint32_t kLibraryLink = 0x800000;
constexpr std::uint32_t kCadiMcdIris = 0x2480000;

struct DebugPortModule {
    // The working copy of the type keyword table.
    std::array<CBF_entry, kTypeRecords + 2> types{};
    bool typesBuilt = false;
    CModuleInterfaceDebugPort *module = nullptr;
    // The module when it was made in registry phase 0, where the registry does not own it.
    std::unique_ptr<CModuleInterfaceDebugPort> ownModule;
    CSRComponent *component = nullptr;
    // Types the component's list, the family or the cable head rule out; no visibility rule
    // offers them again.
    std::array<bool, kTypeRecords + 2> excluded{};
};
DebugPortModule g_port;

SysDebugPortState &Port() {
    return SYS_State().debugPort;
}

std::uint32_t InterfaceFlags() {
    return EMU_InterfaceFlags();
}
bool Pipelined() {
    return (InterfaceFlags() & kPipelinedServer) != 0;
}

// ---- Keyword tables ----

constexpr std::uint32_t kKey = CBF_TYPEVALUEKEYWORD;
#define OK_ROW                                                                                               \
    { CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok" }
#define END_ROW                                                                                              \
    { CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

CBF_entry portKeywords[] = {
    OK_ROW,
    {kKey, "DC0", "DEBUGCABLE0", "DebugCable0", 1, nullptr, nullptr, nullptr},
    {kKey, "DC1", "DEBUGCABLE1", "DebugCable1", 2, nullptr, nullptr, nullptr},
    {kKey, "A0", "ANALYZER0", "Analyzer0", 3, nullptr, nullptr, nullptr},
    {kKey, "A1", "ANALYZER1", "Analyzer1", 4, nullptr, nullptr, nullptr},
    {kKey, "RAPI0", "REMOTEAPI0", "RemoteAPI0", 9, nullptr, nullptr, nullptr},
    {kKey, "RAPI1", "REMOTEAPI1", "RemoteAPI1", 10, nullptr, nullptr, nullptr},
    {kKey, "RAPI2", "REMOTEAPI2", "RemoteAPI2", 11, nullptr, nullptr, nullptr},
    {kKey, "RAPI3", "REMOTEAPI3", "RemoteAPI3", 12, nullptr, nullptr, nullptr},
    {kKey, "RAPI4", "REMOTEAPI4", "RemoteAPI4", 13, nullptr, nullptr, nullptr},
    {kKey, "PE0", "", "PE0", 14, nullptr, nullptr, nullptr},
    {kKey, "FTCJTAG0", "", "FTCJTAG0", 16, nullptr, nullptr, nullptr},
    {kKey, "DCA", "DEBUGCABLEA", "DebugCableA", 5, nullptr, nullptr, nullptr},
    {kKey, "DCB", "DEBUGCABLEB", "DebugCableB", 6, nullptr, nullptr, nullptr},
    {kKey, "VT0", "VERILOGTRANSACTOR0", "VerilogTransactor0", 17, nullptr, nullptr, nullptr},
    {kKey | CBF_FLAGNOSOFTKEY, "VA0", "VERILOGACTUATOR0", "", 17, nullptr, nullptr, nullptr},
    {kKey, "PXM0", "", "PXM0", 20, nullptr, nullptr, nullptr},
    {kKey, "PXM1", "", "PXM1", 22, nullptr, nullptr, nullptr},
    {kKey, "PXM2", "", "PXM2", 23, nullptr, nullptr, nullptr},
    {kKey, "PXM3", "", "PXM3", 24, nullptr, nullptr, nullptr},
    {kKey, "PXM4", "", "PXM4", 25, nullptr, nullptr, nullptr},
    {kKey, "CADIDAP0", "", "CADIDAP0", 18, nullptr, nullptr, nullptr},
    {kKey, "IUSB0", "INTELUSB0", "IntelUSB0", 19, nullptr, nullptr, nullptr},
    {kKey, "XCP0", "", "XCP0", 21, nullptr, nullptr, nullptr},
    {kKey, "RDDIDAP0", "", "RDDIDAP0", 26, nullptr, nullptr, nullptr},
    {kKey, "ULTRASOC0", "", "ULTRASOC0", 27, nullptr, nullptr, nullptr},
    {kKey, "ULTRASOCUSB0", "", "ULTRASOCUSB0", 31, nullptr, nullptr, nullptr},
    {kKey, "EUD0", "", "EUD0", 28, nullptr, nullptr, nullptr},
    {kKey, "IDAS0", "INFINEONDAS0", "InfineonDAS0", 29, nullptr, nullptr, nullptr},
    {kKey, "SNEAKPEEK0", "", "SNEAKPEEK0", 30, nullptr, nullptr, nullptr},
    {kKey, "CSWP0", "", "CSWP0", 33, nullptr, nullptr, nullptr},
    {kKey, "LMMAP0", "LINUXMMAP0", "LinuxMMAP0", 34, nullptr, nullptr, nullptr},
    {kKey, "U", "UNKNOWN", "Unknown", 0, nullptr, nullptr, nullptr},
    END_ROW,
};

// Every record but JTAG is disabled; MAX10 is usable but kept off the softkeys.
constexpr std::uint32_t kOff = kKey | CBF_FLAGDISABLED;
const CBF_entry kStaticTypes[kTypeRecords + 2] = {
    OK_ROW,
    {kOff, "UNKNOWN", "", "UNKNOWN", 0, nullptr, nullptr, nullptr},
    {kKey, "JTAG", "", "JTAG", 1, nullptr, nullptr, nullptr},
    {kOff, "SWD", "", "SWD", 2, nullptr, nullptr, nullptr},
    {kOff, "SDP", "", "SDP", 3, nullptr, nullptr, nullptr},
    {kOff, "CJTAG", "", "CJTAG", 4, nullptr, nullptr, nullptr},
    {kOff, "BDMPPC500", "", "BDMPPC500", 5, nullptr, nullptr, nullptr},
    {kOff, "CJTAGSWD", "", "CJTAGSWD", 6, nullptr, nullptr, nullptr},
    {kOff, "DAP", "DAP2", "DAP", 7, nullptr, nullptr, nullptr},
    {kOff, "DAP3", "", "DAP3", 8, nullptr, nullptr, nullptr},
    {kOff, "SPD", "", "SPD", 9, nullptr, nullptr, nullptr},
    {kOff, "TOOL0", "", "TOOL0", 10, nullptr, nullptr, nullptr},
    {kOff, "TOOL0+1", "", "TOOL0+1", 11, nullptr, nullptr, nullptr},
    {kOff, "SBW", "SPY-BI-WIRE", "SBW", 12, nullptr, nullptr, nullptr},
    {kOff, "SPI", "", "SPI", 13, nullptr, nullptr, nullptr},
    {kOff, "LPD4", "", "LPD4", 14, nullptr, nullptr, nullptr},
    {kOff, "LPD1", "", "LPD1", 15, nullptr, nullptr, nullptr},
    {kOff, "UART", "", "UART", 16, nullptr, nullptr, nullptr},
    {kOff, "BSSB", "BSSB4", "BSSB", 17, nullptr, nullptr, nullptr},
    {kOff, "DXCPL", "", "DXCPL", 18, nullptr, nullptr, nullptr},
    {kOff, "BDM68K", "", "BDM68K", 19, nullptr, nullptr, nullptr},
    {kOff, "BDMCOLDFIRE", "", "BDMCOLDFIRE", 20, nullptr, nullptr, nullptr},
    {kOff, "UART1", "", "UART1", 21, nullptr, nullptr, nullptr},
    {kOff, "DAPW", "DAPWIDE", "DAPW", 22, nullptr, nullptr, nullptr},
    {kOff, "DXCM", "", "DXCM", 23, nullptr, nullptr, nullptr},
    {kOff, "BSSBP", "BSSB2-PWM", "BSSBP", 24, nullptr, nullptr, nullptr},
    {kOff, "DAPE", "", "DAPE", 25, nullptr, nullptr, nullptr},
    {kOff, "BSSBU", "BSSB2-UART", "BSSBU", 26, nullptr, nullptr, nullptr},
    {kKey | CBF_FLAGNOSOFTKEY, "MAX10", "", "MAX10", 27, nullptr, nullptr, nullptr},
    {kOff, "DAP4", "", "DAP4", 28, nullptr, nullptr, nullptr},
    {kOff, "CSI", "", "CSI", 29, nullptr, nullptr, nullptr},
    {kOff, "SWAT", "", "SWAT", 30, nullptr, nullptr, nullptr},
    {kOff, "UPDI", "", "UPDI", 31, nullptr, nullptr, nullptr},
    {kOff, "FS2DI", "", "FS2DI", 32, nullptr, nullptr, nullptr},
    {kOff, "ANDES2W", "", "ANDES2W", 33, nullptr, nullptr, nullptr},
    {kOff, "I3C", "", "I3C", 34, nullptr, nullptr, nullptr},
    {kOff, "", "", "", 35, nullptr, nullptr, nullptr},
    END_ROW,
};

CBF_entry connectorKeywords[] = {
    OK_ROW,
    {kKey, "MIPI34", "MIPI34", "MIPI34", 0, nullptr, nullptr, nullptr},
    {kKey, "MIPI20T", "MIPI20T", "MIPI20T", 1, nullptr, nullptr, nullptr},
    END_ROW,
};

CBF_entry pinSignalKeywords[] = {
    OK_ROW,
    {kKey, "RESET", "RESET", "RESET", 0, nullptr, nullptr, nullptr},
    {kKey, "TRST", "TRST", "TRST", 1, nullptr, nullptr, nullptr},
    {kKey, "ENABLE", "ENABLE", "ENABLE", 2, nullptr, nullptr, nullptr},
    {kKey, "BRKIN", "BRKIN", "BRKIN", 3, nullptr, nullptr, nullptr},
    END_ROW,
};

CBF_entry pinKeywords[] = {
    OK_ROW,
    {kKey, "ADBUS4", "ADBUS4", "ADBUS4", 0x10, nullptr, nullptr, nullptr},
    {kKey, "ADBUS5", "ADBUS5", "ADBUS5", 0x20, nullptr, nullptr, nullptr},
    {kKey, "ADBUS6", "ADBUS6", "ADBUS6", 0x40, nullptr, nullptr, nullptr},
    {kKey, "ADBUS7", "ADBUS7", "ADBUS7", 0x80, nullptr, nullptr, nullptr},
    {kKey, "ACBUS0", "ACBUS0", "ACBUS0", 0x100, nullptr, nullptr, nullptr},
    {kKey, "ACBUS1", "ACBUS1", "ACBUS1", 0x200, nullptr, nullptr, nullptr},
    {kKey, "ACBUS2", "ACBUS2", "ACBUS2", 0x400, nullptr, nullptr, nullptr},
    {kKey, "ACBUS3", "ACBUS3", "ACBUS3", 0x800, nullptr, nullptr, nullptr},
    {kKey, "ACBUS4", "ACBUS4", "ACBUS4", 0x1000, nullptr, nullptr, nullptr},
    {kKey, "ACBUS5", "ACBUS5", "ACBUS5", 0x2000, nullptr, nullptr, nullptr},
    {kKey, "ACBUS6", "ACBUS6", "ACBUS6", 0x4000, nullptr, nullptr, nullptr},
    {kKey, "ACBUS7", "ACBUS7", "ACBUS7", 0x8000, nullptr, nullptr, nullptr},
    {kKey, "NU", "NOTUSED", "NotUsed", 0, nullptr, nullptr, nullptr},
    END_ROW,
};

// The option of the PINROUTING line being read.
std::uint32_t g_pinOptions = 0;
int OptNegate(std::intptr_t value) {
    g_pinOptions |= static_cast<std::uint32_t>(value);
    return 1;
}

CBF_entry negateOption[] = {
    {CBF_TYPECOMMAND, "N", "NEGATE", "Negate", 0x10000, OptNegate, nullptr, nullptr},
    END_ROW,
};

CBF_entry *Types() {
    if (!g_port.typesBuilt) {
        std::copy(std::begin(kStaticTypes), std::end(kStaticTypes), g_port.types.begin());
        g_port.typesBuilt = true;
    }
    return g_port.types.data();
}

CBF_entry *TypeRecord(int type) {
    for (CBF_entry *e = Types(); CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEVALUEKEYWORD && e->next == type && e->name && e->name[0])
            return e;
    return nullptr;
}

const char *TypeName(std::uint32_t type) {
    for (const CBF_entry &e : kStaticTypes)
        if (CBF_EntryType(&e) == CBF_TYPEVALUEKEYWORD && e.next == static_cast<std::intptr_t>(type))
            return e.name;
    return "";
}

const char *PortName(std::uint32_t kind) {
    for (const CBF_entry &e : portKeywords)
        if (CBF_EntryType(&e) == CBF_TYPEVALUEKEYWORD && e.next == static_cast<std::intptr_t>(kind) &&
            e.softkey[0])
            return e.softkey;
    return "";
}

// ---- Family and head tables ----

struct AllowRow {
    std::initializer_list<std::uint32_t> keys;
    std::initializer_list<int> types;
};

const AllowRow kFamilyRows[] = {
    {{2,    40,   52,   54,   216,  220,   256,   257,   259,   260,   261,   2113,
      2369, 2625, 3149, 3150, 4930, 24655, 25189, 25190, 28724, 28726, 28751, 29304},
     {0, 1}},
    {{10, 304, 305, 306, 307}, {0, 5}},
    {{25443}, {0, 19}},
    {{25444, 25445, 25446, 25447}, {0, 20}},
    {{41}, {0, 1, 7, 8, 9, 18}},
    {{43}, {0, 1, 17}},
    {{209, 212}, {0, 1, 2, 4, 6, 7, 8, 9, 13, 16, 17, 18, 21, 22, 24, 26, 27, 28, 33, 34}},
    {{210}, {0, 1, 2, 4, 16, 21, 27, 33}},
    {{2881}, {0, 1, 2, 4, 6, 33}},
    {{3137, 3649}, {0, 1, 2, 4, 6, 10, 11, 16, 30, 32, 33}},
    {{13621}, {0, 1, 2, 4, 6}},
    {{14390}, {0, 1, 4, 6}},
    {{16720, 16721}, {0, 1, 2, 4, 6, 7, 8, 9, 12, 13, 14, 15, 16, 18, 21, 22, 23, 27, 28, 29}},
    {{16725}, {0, 1, 4, 7, 8, 9, 12, 13, 14, 16, 18, 23, 29}},
    {{16760}, {0, 1, 2, 4, 6, 7, 8, 9, 12, 13, 14, 15, 16, 18, 21, 22, 23, 28, 29}},
    {{19792}, {0, 1, 12}},
    {{29288}, {0, 1, 14, 15, 16, 21, 29}},
};

const AllowRow kHeadRows[] = {
    {{0, 4, 8, 39, 254, 255}, {}},
    {{1, 5, 19}, {0, 1, 2, 4, 33}},
    {{2, 9}, {0, 17, 24, 26}},
    {{6}, {0, 1, 2, 4}},
    {{10, 11, 12, 13}, {0, 17, 26}},
    {{16, 17, 38}, {0, 1, 2}},
    {{18}, {0, 1, 2, 4, 16, 21, 27, 33, 34}},
    {{21, 22}, {0, 2}},
    {{35, 36, 48, 50}, {0, 1}},
    {{37}, {0, 17}},
};

template <class T> bool Contains(std::initializer_list<T> list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

const AllowRow *FindRow(const AllowRow *rows, std::size_t count, std::uint32_t key) {
    for (std::size_t i = 0; i < count; ++i)
        if (Contains(rows[i].keys, key))
            return &rows[i];
    return nullptr;
}

bool Has(std::uint32_t flags, std::uint32_t bits) {
    return (flags & bits) != 0;
}

// ---- Commands ----

// The one scanner of bounded whole numbers of the configuration commands.
using ScannedValue = SysScannedValue;
ScannedValue ScanBounded(const char *prompt, std::int64_t low, std::int64_t high) {
    return SYS_ScanBounded(prompt, low, high);
}

CBF_entry *ConfigEntry(const char *key);

bool RuntimeLocked(const char *key) {
    const CBF_entry *entry = ConfigEntry(key);
    return entry && (entry->type & CBF_FLAGOWNER);
}

bool KindListed(std::uint32_t kind) {
    const auto &kinds = Port().availableKinds;
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

int CmdDebugPort(std::intptr_t) {
    std::uint32_t kind = Port().DebugPortKind;
    if (CBF_ScanKeyword(portKeywords))
        kind = static_cast<std::uint32_t>(CBF_Match().entry->next);
    else if (CBF_GetWordBuffer()[0] != 0)
        CBF_ErrorInvalidKeyword();
    if (!CBF_EndOfArguments())
        return 1;
    SysDebugPortState &port = Port();
    if (kind == port.DebugPortKind)
        return 1;
    if (RuntimeLocked("DEBUGPORT") || SYS_ConfigSeam().debugPortLocked)
        CBF_Error("##cbf_lockcomm");
    if (KindListed(kind))
        port.DebugPortKind = kind;
    else if (port.availableSelected < port.availableKinds.size())
        port.DebugPortKind = port.availableKinds[port.availableSelected];
    SYS_BindDebugPortComponent(true, false, 0, 0);
    SYS_ApplyConfigChange(0);
    return 1;
}

void ShowPortType() {
    WIN_StatusMessage((std::string("DEBUGPORTTYPE: ") + TypeName(Port().DebugPortType)).c_str());
}

// Makes the requested type current, with the flags that go with it.
// The cJTAG settings mean something only on the cJTAG types.
void MakePortTypeCurrent(std::uint32_t type) {
    SysDebugPortState &port = Port();
    port.DebugPortType = type;
    port.swdFlag = type == 2 ? 1 : 0;
    if (type != 4 && type != 6) {
        SYS_State().jtag.CJtagFlags = 0;
        SYS_State().jtag.CJtagOacsel = 0;
    }
}

void ApplyPortTypeRequest() {
    if (Port().DebugPortTypeRequest != 0)
        MakePortTypeCurrent(Port().DebugPortTypeRequest);
}

int CmdDebugPortType(std::intptr_t) {
    ShowPortType();
    std::uint32_t type = Port().DebugPortType;
    if (CBF_ScanKeyword(Types()))
        type = static_cast<std::uint32_t>(CBF_Match().entry->next);
    else if (CBF_GetWordBuffer()[0] != 0)
        CBF_ErrorInvalidKeyword();
    if (!CBF_EndOfArguments())
        return 1;
    if (type == Port().DebugPortType)
        return 1;
    if (RuntimeLocked("DEBUGPORTTYPE"))
        CBF_Error("##cbf_lockcomm");
    Port().DebugPortTypeRequest = type;
    // The configuration change makes the request current, unless the box holds or forces another.
    SYS_ApplyConfigChange(0);
    ShowPortType();
    return 1;
}

int CmdConnector(std::intptr_t) {
    std::uint8_t value = Port().Connector;
    if (CBF_ScanKeyword(connectorKeywords))
        value = static_cast<std::uint8_t>(CBF_Match().entry->next);
    else if (CBF_GetWordBuffer()[0] != 0)
        CBF_ErrorInvalidKeyword();
    if (!CBF_EndOfArguments())
        return 1;
    if (value == Port().Connector)
        return 1;
    if (RuntimeLocked("CONNECTOR"))
        CBF_Error("##cbf_lockcomm");
    Port().Connector = value;
    SYS_ApplyConfigChange(0);
    return 1;
}

void ShowCore() {
    if (!Pipelined()) {
        WIN_StatusMessage("");
        return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "core : %u, chip : %u", Port().CurrentCore, Port().CurrentChip);
    WIN_StatusMessage(text);
}

int CmdCore(std::intptr_t) {
    ShowCore();
    SysDebugPortState &port = Port();
    std::uint32_t core = port.CurrentCore;
    std::uint32_t chip = port.CurrentChip;
    if (!Has(InterfaceFlags(), kCadiMcdIris)) {
        const ScannedValue c = ScanBounded(" <core>  ", port.lowestCore, port.highestCore);
        if (c.given) {
            core = static_cast<std::uint32_t>(c.value);
            const ScannedValue h = ScanBounded(" <chip>  ", 1, 254);
            chip = h.given ? static_cast<std::uint32_t>(h.value) : 1;
        }
    }
    if (!CBF_EndOfArguments())
        return 1;
    if (core == port.CurrentCore && chip == port.CurrentChip) {
        ShowCore();
        return 1;
    }
    if (SYS_ConfigSeam().systemMode > SYS_MODE_NODEBUG_STANDBY)
        CBF_Error("##cbf_lockcomm");
    const std::uint32_t oldCore = port.CurrentCore, oldChip = port.CurrentChip;
    if (const int status = SYS_ModulesTargetSystemBinding(false, 12, 0); status != 1)
        WIN_PrintWarning("module binding failed");
    SYS_BindDebugPortComponent(true, false, 0, 0);
    port.CurrentCore = core;
    port.CurrentChip = chip;
    if (SYS_PublishCoreSelection(static_cast<int>(core), static_cast<int>(chip)) != 1) {
        port.CurrentCore = oldCore;
        port.CurrentChip = oldChip;
        SYS_PublishCoreSelection(static_cast<int>(oldCore), static_cast<int>(oldChip));
    }
    SYS_ApplyConfigChange(0);
    SYS_SendSystemOptions();
    ShowCore();
    return 1;
}

int CmdPinRouting(std::intptr_t) {
    if (!CBF_ScanKeyword(pinSignalKeywords)) {
        if (CBF_GetWordBuffer()[0] != 0)
            CBF_ErrorInvalidKeyword();
        CBF_ErrorNeedKeyword();
    }
    const std::size_t signal = static_cast<std::size_t>(CBF_Match().entry->next);
    std::uint32_t word = 0;
    bool pinGiven = false;
    if (CBF_ScanKeyword(pinKeywords)) {
        word = static_cast<std::uint32_t>(CBF_Match().entry->next);
        pinGiven = true;
    } else if (CBF_GetWordBuffer()[0] != 0) {
        CBF_ErrorInvalidKeyword();
    }
    g_pinOptions = 0;
    CBF_SkipSpaces();
    CBF_ScanOptions(negateOption);
    word |= g_pinOptions;
    if (!CBF_EndOfArguments())
        return 1;
    std::vector<std::uint32_t> &routing = Port().PinRouting;
    if (routing.size() < 4)
        routing.resize(4, 0);
    if (pinGiven || word)
        routing[signal] = word;
    SYS_ApplyConfigChange(0);
    return 1;
}

// Both keywords name the one pipe of the Verilog transactor, kept in the component.
int CmdPipeName(std::intptr_t) {
    char name[CBF_WORD_SIZE] = "";
    CBF_ScanStringEx(" <filename> ", name, sizeof name, CBF_SCAN_DQUOTE);
    if (!CBF_EndOfArguments())
        return 1;
    CSRComponent *component = SYS_DebugPortComponent();
    if (!name[0] || !component)
        return 1;
    ZRTL::CStringBuf current;
    if (SR_GetValueString(component, 5, SR_NONE, &current) && current.Text() &&
        std::strcmp(current.Text(), name) == 0)
        return 1;
    if (RuntimeLocked("TRANSACTORPIPENAME"))
        CBF_Error("##cbf_lockcomm");
    SR_SetValueString(component, name, 5);
    return 1;
}

// ---- The group ----

// The group's default: a keyword written after a blank ("SYStem.CONFIG IRPRE 2.") runs as the
// sub-command; alone, the group opens its settings window.
int CmdConfigDefault(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    if (*p != '\0' && *p != '/')
        return CBF_ExecuteKeyword(SYS_ConfigTable());
    if (!CBF_EndOfArguments())
        return 1;
    CBF_ErrorNotImplemented();
}

CBF_entry portCommands[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "", 0, CmdConfigDefault, nullptr, "@(+)SYS_CONFIG;bdm*"},
    {CBF_TYPECOMMAND, "DEBUGPORT", "DEBUGPORT", "DEBUGPORT", 0, CmdDebugPort, nullptr,
     "@(=)emu:sys.config.debugport;bdm*"},
    {CBF_TYPECOMMAND, "DEBUGPORTTYPE", "DEBUGPORTTYPE", "DEBUGPORTTYPE", 0, CmdDebugPortType, nullptr,
     "@(+)SYS_CONFIG_DEBUGPORTTYPE;bdm*"},
    {CBF_TYPECOMMAND, "CONNECTOR", "CONNECTOR", "CONNECTOR", 0, CmdConnector, nullptr,
     "@(+)SYS_CONFIG_CONNECTOR;bdmarm;bdmcortexm"},
    {CBF_TYPECOMMAND, "CORE", "CORE", "CORE", 0, CmdCore, nullptr, "@(=)emu:sys.config.core;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "PINROUTING", "PINROUTING", "PINROUTING", 0, CmdPinRouting, nullptr,
     "@(+)SYS_CONFIG_PINROUTING;bdm*"},
    {CBF_TYPECOMMAND, "TRANSACTORPIPENAME", "TRANSACTORPIPENAME", "TRANSACTORPIPENAME", 0, CmdPipeName,
     nullptr, "@(+)SYS_CONFIG_TRANSACTORPIPENAME;bdm*"},
    {CBF_TYPECOMMAND, "ACTUATORPIPENAME", "ACTUATORPIPENAME", "ACTUATORPIPENAME", 0, CmdPipeName, nullptr,
     "@(+)SYS_CONFIG_ACTUATORPIPENAME;bdm*"},
    // The JTAG chain's rows, then the timing rows of the options; SYS_ConfigTable links them.
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    END_ROW,
};

CBF_entry SYS_DebugPortCommandsRows[] = {
    {CBF_TYPEPRECOMMAND, "CONFIG", "CONFIG", " CONFIG  ", CBF_TableRef(portCommands), nullptr, nullptr,
     "@(+)SYS_CONFIG;bdm*"},
    {CBF_TYPEPRECOMMAND | CBF_FLAGNOSOFTKEY, "MC", "MULTICORE", "MULTICORE", CBF_TableRef(portCommands),
     nullptr, nullptr, "@(+)SYS_CONFIG;bdm*"},
    END_ROW,
};

CBF_entry *ConfigEntry(const char *key) {
    return CBF_FindEntryDeep(SYS_ConfigTable(), key);
}

void SetLock(const char *key, bool on) {
    if (CBF_entry *entry = ConfigEntry(key)) {
        if (on)
            entry->type |= CBF_FLAGOWNER;
        else
            entry->type &= ~CBF_FLAGOWNER;
    }
}

void SetDisabled(const char *key, bool on) {
    if (CBF_entry *entry = ConfigEntry(key))
        CBF_SetEntryDisabledPtr(entry, on);
}

void SetTypeDisabled(int type, bool on) {
    if (CBF_entry *record = TypeRecord(type))
        CBF_SetEntryDisabledPtr(record, on);
}

const SysTableFlags g_startFlags{portKeywords, connectorKeywords, pinSignalKeywords,
                                 pinKeywords,  portCommands,      SYS_DebugPortCommandsRows};

void ResetDebugPortModule() {
    g_port = DebugPortModule{};
    g_startFlags.Restore();
}
QVX_REGISTER_RESET(ResetDebugPortModule, QVX_RESET_SUBSYSTEM)

} // namespace

bool SYS_FamilyAllowsPortType(std::uint32_t familyCode, std::uint32_t subCode, int type) {
    if (type > 34)
        return true;
    const AllowRow *row = FindRow(kFamilyRows, std::size(kFamilyRows), familyCode);
    if (!row)
        return true;
    if (familyCode == 16725 && (type == 15 || type == 21))
        return subCode >= 3;
    return Contains(row->types, type);
}

bool SYS_HeadAllowsPortType(std::uint32_t headId, int type) {
    const AllowRow *row = FindRow(kHeadRows, std::size(kHeadRows), headId);
    if (!row)
        return true;
    if (row->types.size() == 0)
        return false;
    return type > 34 || Contains(row->types, type);
}

std::uint32_t SYS_KeptHeadId(const std::uint32_t heads[8]) {
    for (int i = 0; i < 8; ++i)
        if (heads[i] != 0 && heads[i] != 7 && heads[i] != 8 && heads[i] != 39 && heads[i] != 255)
            return heads[i];
    return heads[7];
}

void SYS_BuildDebugPortTypeTable(const std::uint32_t *componentTypes, int componentTypeCount) {
    std::copy(std::begin(kStaticTypes), std::end(kStaticTypes), g_port.types.begin());
    g_port.typesBuilt = true;
    g_port.excluded.fill(false);
    const SysDebugPortState &port = Port();
    const bool pipelined = Pipelined();
    for (CBF_entry &record : g_port.types) {
        if (CBF_EntryType(&record) != CBF_TYPEVALUEKEYWORD)
            continue;
        const int type = static_cast<int>(record.next);
        bool off = false;
        if (componentTypes && componentTypeCount > 0)
            off = std::find(componentTypes, componentTypes + componentTypeCount,
                            static_cast<std::uint32_t>(type)) == componentTypes + componentTypeCount;
        if (pipelined) {
            off |= !SYS_FamilyAllowsPortType(port.familyCode, port.familySubCode, type);
            if (port.headId != 0 || port.familyCode == 43)
                off |= !SYS_HeadAllowsPortType(port.headId, type);
        }
        if (port.familyCode == 41 || port.familyCode == 16725) {
            if ((type == 9 || type == 18) && port.linkConfig != 1)
                off = true;
            if (type == 22 || type == 23 || type == 25 || type == 28)
                off = true;
        }
        if (off) {
            CBF_SetEntryDisabledPtr(&record, true);
            if (type >= 0 && type < kTypeRecords)
                g_port.excluded[static_cast<std::size_t>(type)] = true;
        }
    }
    SYS_SetKeywordVisibility();
}

bool SYS_IsDebugPortTypeUsable(int type) {
    const CBF_entry *record = TypeRecord(type);
    return record && !(record->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED));
}

int SYS_FirstUsableDebugPortType() {
    for (CBF_entry *e = Types(); CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEVALUEKEYWORD && e->name && e->name[0] &&
            !(e->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED)))
            return static_cast<int>(e->next);
    return 0;
}

std::uint32_t SYS_ChooseDebugPortType(std::uint32_t *forcedOut) {
    const SysDebugPortState &port = Port();
    std::uint32_t chosen = 0;
    if (port.DebugPortTypeRequest != 0 &&
        SYS_IsDebugPortTypeUsable(static_cast<int>(port.DebugPortTypeRequest)))
        chosen = port.DebugPortTypeRequest;
    else
        chosen = static_cast<std::uint32_t>(SYS_FirstUsableDebugPortType());
    std::uint32_t forced = port.forcedType;
    if (CSRComponent *component = g_port.component) {
        // The box keeps its type while a GUI is connected to the port or the type is locked there.
        std::uint32_t reported = 0;
        SR_GetValueU32(component, 0, 0, &reported);
        if (reported != 0 && reported != chosen &&
            (SR_GetValueBool(component, 3, 0) || SR_GetValueBool(component, 62, 0)))
            chosen = reported;
        SR_GetValueU32(component, 57, 0, &forced);
    }
    if (forcedOut)
        *forcedOut = forced;
    return forced != 0 ? forced : chosen;
}

void SYS_ApplyDebugPortTypeChoice() {
    SysDebugPortState &port = Port();
    if (g_port.component)
        SR_PutValueU8(g_port.component, 4, 0, port.mipiPortMode);
    SYS_BuildDebugPortTypeTable(nullptr, 0);
    std::uint32_t forced = 0;
    const std::uint32_t chosen = SYS_ChooseDebugPortType(&forced);
    if (chosen != 0)
        MakePortTypeCurrent(chosen);
    if (g_port.component)
        SR_SetValueU32(g_port.component, 57, 0, forced);
}

void SYS_BuildDebugPortList() {
    SysDebugPortState &port = Port();
    port.availableKinds.clear();
    port.availableNames.clear();
    const std::uint32_t flags = InterfaceFlags();
    auto add = [&port](std::uint32_t kind) {
        if (KindListed(kind) || port.availableKinds.size() >= 19)
            return;
        if (!port.availableNames.empty())
            port.availableNames += ",";
        port.availableNames += PortName(kind);
        port.availableKinds.push_back(kind);
    };
    // The ports a pipelined server offers are the box's components under this client's node.
    int defaultIndex = -1;
    if (Has(flags, kPipelinedServer)) {
        if (CSRComponent *node = SR_GetGuiNode(0xFFFFFFFFu)) {
            for (std::uint32_t kind = 1; kind <= 34; ++kind) {
                CSRComponent *component = SR_FindSubComponent(node, 1, kind);
                if (!component)
                    continue;
                static const std::int32_t kSkipped[] = {108, 127, 130, 131, 143, 152, 162,
                                                        163, 170, 171, 173, 182, 356, 362};
                const std::int32_t type = SR_GetTypeId(component);
                if (std::find(std::begin(kSkipped), std::end(kSkipped), type) != std::end(kSkipped))
                    continue;
                add(kind);
                if (defaultIndex < 0 && type != 107)
                    defaultIndex = static_cast<int>(port.availableKinds.size()) - 1;
            }
        }
    }
    if ((flags & 0x800410) != 0)
        add(0);
    std::uint8_t selected = 255;
    for (std::size_t i = 0; i < port.availableKinds.size(); ++i)
        if (port.availableKinds[i] == port.DebugPortKind)
            selected = static_cast<std::uint8_t>(i);
    if (selected == 255 && !port.availableKinds.empty())
        selected = static_cast<std::uint8_t>(defaultIndex >= 0 ? defaultIndex : 0);
    if (port.availableKinds.empty()) {
        add(0);
        selected = 0;
    }
    port.availableSelected = selected;
    port.DebugPortKind = port.availableKinds[selected];
    for (CBF_entry *e = portKeywords; CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        if (CBF_EntryType(e) != CBF_TYPEVALUEKEYWORD)
            continue;
        const bool listed = KindListed(static_cast<std::uint32_t>(e->next));
        CBF_SetEntryDisabledPtr(e, !listed);
        CBF_SetEntryLockedPtr(e, !listed);
    }
}

void SYS_SetRuntimeLocks() {
    const bool pipelined = Pipelined();
    const bool locked = pipelined && Port().DebugPortLockByte != 0;
    for (const char *key : {"CONNECTOR", "CJTAGFLAGS", "CJTAGTCA", "ACTUATORPIPENAME", "TRANSACTORPIPENAME"})
        SetLock(key, locked);
    SetLock("DEBUGPORTTYPE", locked && SYS_IsDebugPortTypeLocked());
    if (CBF_entry *multitap = ConfigEntry("MULTITAP"))
        CBF_SetEntryLockedPtr(multitap, pipelined && SYS_ConfigSeam().systemMode > SYS_MODE_NODEBUG_STANDBY);
    // DEBUGPORT follows the mode: it may change only while the system is Down or NoDebug.
    SetLock("DEBUGPORT", SYS_ConfigSeam().debugPortLocked);
}

void SYS_SetKeywordVisibility() {
    const std::uint32_t flags = InterfaceFlags();
    if (!g_port.excluded[4])
        SetTypeDisabled(4, false);
    if (Has(flags, kLibraryLink)) {
        SetDisabled("DEBUGPORTTYPE", false);
        for (int type : {3, 4, 6})
            SetTypeDisabled(type, true);
        SetDisabled("CONNECTOR", true);
    }
    if (Has(flags, kCadiMcdIris)) {
        for (int type : {2, 3, 4, 6})
            SetTypeDisabled(type, true);
        for (const char *key :
             {"CONNECTOR", "DEBUGPORTTYPE", "TS", "S", "TAPS", "TCKL", "IRPRE", "IRPOST", "DRPRE", "DRPOST"})
            SetDisabled(key, true);
    }
    SetDisabled("PINROUTING", !Has(flags, kLibraryLink));
    if (Has(flags, EMU_IF_PIPELINED)) {
        const SysDebugPortState &port = Port();
        for (CBF_entry *e = Types(); CBF_EntryType(e) != CBF_TYPEEND; ++e)
            if (CBF_EntryType(e) == CBF_TYPEVALUEKEYWORD &&
                !SYS_FamilyAllowsPortType(port.familyCode, port.familySubCode, static_cast<int>(e->next)))
                CBF_SetEntryDisabledPtr(e, true);
    }
    const bool cjtag = SYS_IsDebugPortTypeUsable(4) || SYS_IsDebugPortTypeUsable(6);
    SetDisabled("CJTAGFLAGS", !cjtag);
    SetDisabled("CJTAGTCA", !cjtag);
    if (Port().familyCode == 43)
        SetDisabled("CONNECTOR", true);
    if (const CBF_entry *connector = ConfigEntry("CONNECTOR");
        connector && !(connector->type & CBF_FLAGDISABLED)) {
        const std::uint32_t head = Port().headId;
        if (head == 18 || head == 19) {
            CBF_SetEntryDisabled(connectorKeywords, "MIPI34", true);
            CBF_SetEntryDisabled(connectorKeywords, "MIPI20T", false);
        } else if (head != 1 && head != 5 && head != 6) {
            SetDisabled("CONNECTOR", true);
        }
    }
}

void SYS_PublishCoreNames() {}

bool SYS_IsFamilyC150() {
    const std::uint16_t family = Port().familyCode;
    return !Has(InterfaceFlags(), kLibraryLink) && (family == 49488 || family == 49489);
}

// ---- The debug-port module and its component ----

int CModuleInterfaceDebugPort::Apply() {
    if (rebind) {
        rebind = 0;
        SYS_BindDebugPortComponent(true, true, 0, 0);
    }
    if (rebuildTypes) {
        rebuildTypes = 0;
        SYS_BuildDebugPortTypeTable(nullptr, 0);
    }
    if (applyType) {
        applyType = 0;
        ApplyPortTypeRequest();
    }
    if (commit) {
        commit = 0;
        SYS_CommitSystemConfig();
    }
    return 1;
}

CModuleInterfaceDebugPort *SYS_CreateDebugPortModule() {
    if (g_port.module)
        return g_port.module;
    auto module = std::make_unique<CModuleInterfaceDebugPort>();
    CModuleInterfaceDebugPort *raw = module.get();
    if (!module->owned) {
        // Made in phase 0: it listed itself and stays ours.
        g_port.ownModule = std::move(module);
        g_port.module = raw;
        return raw;
    }
    // A refused registration deletes an owned module: remember it only when it is listed.
    if (!SYS_ModuleInterfaceRegister(module.release()))
        return nullptr;
    g_port.module = raw;
    return raw;
}

std::int32_t SYS_DebugPortComponentType(std::uint32_t kind) {
    switch (kind) {
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        return 108;
    case 17:
        return 127;
    case 18:
        return 130;
    case 19:
        return 131;
    case 20:
    case 22:
    case 23:
    case 24:
    case 25:
        return 143;
    case 21:
        return 152;
    case 26:
        return 162;
    case 27:
        return 163;
    case 28:
        return 170;
    case 29:
        return 171;
    case 30:
        return 173;
    case 31:
        return 182;
    case 33:
        return 356;
    case 34:
        return 362;
    default:
        return 0;
    }
}

CSRComponent *SYS_DebugPortComponent() {
    return g_port.component;
}

namespace {

void RequestApply(std::uint8_t CModuleInterfaceDebugPort::*request) {
    if (g_port.module)
        g_port.module->*request = 1;
    SYS_ModulesRequestReapply();
}

int ValueObserver(CSRComponent *, SRNotificationEvent event, void *record) {
    if (event == ON_SUBCOMPONENT_DATA_UPDATED) {
        const auto *r = static_cast<const SRSubValueChangeRecord *>(record);
        SYS_DebugPortValueChanged(r->uid, r->newValue.u64, true);
    } else if (event == ON_SUBCOMPONENTLOCALBROADCASTEVENT) {
        const auto *r = static_cast<const SRSubBroadcastRecord *>(record);
        if (r->code == 3)
            SYS_DebugPortValueChanged(r->uid, r->value.u64, false);
    }
    return 1;
}

int ContainerObserver(CSRComponent *, SRNotificationEvent event, void *record) {
    const CSRComponent *child = record ? static_cast<const SRComponentRecord *>(record)->component : nullptr;
    if (event == ON_REMOVE_SUBCOMPONENT && child && child == g_port.component) {
        g_port.component = nullptr;
    } else if (event == ON_NEW_SUBCOMPONENT_TRANSFERRED && child && !g_port.component &&
               SR_GetUid(child) == 1 && SR_GetIndex(child) == Port().DebugPortKind) {
        RequestApply(&CModuleInterfaceDebugPort::rebind);
    }
    return 1;
}

constexpr std::uint32_t kValueEvents[] = {ON_SUBCOMPONENT_DATA_UPDATED, ON_SUBCOMPONENTLOCALBROADCASTEVENT,
                                          SR_EVENT_LIST_END};
constexpr std::uint32_t kContainerEvents[] = {ON_REMOVE_SUBCOMPONENT, ON_NEW_SUBCOMPONENT_TRANSFERRED,
                                              SR_EVENT_LIST_END};

void Observe(CSRComponent *component, CSRComponent *root, bool add) {
    SR_RegisterEventCallback(component, kValueEvents, add, ValueObserver);
    if (root)
        SR_RegisterEventCallback(root, kContainerEvents, add, ContainerObserver);
}

} // namespace

void SYS_DebugPortValueChanged(std::uint32_t uid, std::uint64_t value, bool committed) {
    SysDebugPortState &port = Port();
    const auto value32 = static_cast<std::uint32_t>(value);
    switch (uid) {
    case 0:
        if (value32 != port.DebugPortType) {
            port.DebugPortTypeRequest = value32;
            RequestApply(&CModuleInterfaceDebugPort::applyType);
        }
        SYS_SetRuntimeLocks();
        break;
    case 1:
        port.DebugPortLockByte = value != 0 ? 1 : 0;
        SYS_SetRuntimeLocks();
        break;
    case 61:
    case 62:
        SYS_SetRuntimeLocks();
        break;
    case 2:
        SYS_State().jtag.CJtagFlags = value32;
        break;
    case 59:
        SYS_State().jtag.CJtagOacsel = value32;
        break;
    case 4:
        port.mipiPortMode = static_cast<std::uint8_t>(value);
        break;
    case 57:
        port.forcedType = value32;
        break;
    case 24:
        if (value != 0)
            CBF_ExecuteCommandLine("NTIMESCC");
        break;
    case 58: {
        // Only the DAP types take the clock the box configured.
        const std::uint32_t type = port.DebugPortType;
        const bool dap = type == 7 || type == 8 || type == 22 || type == 25;
        std::int32_t &clock = SYS_State().jtagScan.JtagClockHz;
        if (dap && static_cast<std::int32_t>(value32) != clock) {
            clock = static_cast<std::int32_t>(value32);
            if (committed)
                RequestApply(&CModuleInterfaceDebugPort::commit);
        }
        break;
    }
    case 1025:
        if (g_port.component && SR_IsTypeOf(g_port.component, 143))
            SYS_ModulesRequestReapply();
        break;
    default:
        break;
    }
}

int SYS_BindDebugPortComponent(bool attach, bool keepExisting, std::uint32_t changeFlags,
                               std::uint32_t extra) {
    if (attach && (extra & 0x20))
        return 0;
    if (!attach && !((changeFlags & 0x20) || ((changeFlags & 1) && (extra & 2))))
        return 0;
    SysDebugPortState &port = Port();
    CSRComponent *root = SR_GetGuiNode(0xFFFFFFFFu);
    bool created = false;
    bool fresh = false;
    if (g_port.component) {
        const bool keep = attach && port.DebugPortKind != 0 && SR_GetUid(g_port.component) == 1 &&
                          SR_GetIndex(g_port.component) == port.DebugPortKind;
        if (!keep) {
            Observe(g_port.component, root, false);
            g_port.component = nullptr;
        }
    }
    if (!attach)
        return 0;
    if (!g_port.component) {
        if (port.DebugPortKind == 0 || !root)
            return 0;
        CSRComponent *component = SR_FindSubComponent(root, 1, port.DebugPortKind);
        if (!component) {
            const std::int32_t type = SYS_DebugPortComponentType(port.DebugPortKind);
            if (keepExisting || type == 0)
                return 0;
            component = SR_GetOrCreateComponent(root, type, 1, port.DebugPortKind, 0);
            created = component != nullptr;
            if (!component)
                return 0;
        }
        g_port.component = component;
        Observe(component, root, true);
        fresh = true;
    }
    if (!fresh && !created && !(changeFlags & 3))
        return 1;
    CSRComponent *component = g_port.component;
    if (SR_GetValueBool(component, 1, 0))
        return 1;
    if (EMU_InstanceNumber() > 1 && (port.DebugPortKind == 5 || port.DebugPortKind == 6))
        port.DebugPortTypeRequest = 0;
    if (port.DebugPortTypeRequest == 0) {
        std::uint32_t type = 0;
        SR_GetValueU32(component, 0, 0, &type);
        if (type != 0) {
            port.DebugPortTypeRequest = type;
            ApplyPortTypeRequest();
        }
    }
    port.DebugPortLockByte = SR_GetValueBool(component, 1, 0) ? 1 : 0;
    SYS_SetRuntimeLocks();
    return 1;
}

bool SYS_IsDebugPortTypeLocked() {
    return g_port.component && SR_GetValueBool(g_port.component, 62, 0);
}

int SYS_SendCjtagSettings() {
    if (!Pipelined() || !g_port.component)
        return 1;
    const SysJtagChainState &j = SYS_State().jtag;
    SR_SetValueU32(g_port.component, 2, 0, j.CJtagFlags);
    SR_SetValueU32(g_port.component, 59, 0, j.CJtagOacsel);
    return 1;
}

void SYS_UpdateDebugPortKindCommands() {
    // The entries marked for locking while up, in SYStem and SYStem.Option.
    const bool down = SYS_ConfigSeam().systemMode == SYS_MODE_DOWN;
    for (CBF_entry *table : {SYS_CpuCommands(), SYS_ModeCommands(), SYS_DebugPortCommands(),
                             SYS_JtagCommands(), SYS_OptionCommands()}) {
        CBF_LockMarkedEntries(table, !down);
        if (const CBF_entry *option = CBF_FindEntryByName(table, "OPTION");
            option && CBF_EntryType(option) == CBF_TYPEPRECOMMAND && option->next)
            CBF_LockMarkedEntries(CBF_TableOf(option->next), !down);
    }
    if (!Has(InterfaceFlags(), kLibraryLink))
        return;
    // The groups of other kinds of debug port are locked.
    const std::int32_t t = g_port.component ? SR_GetTypeId(g_port.component) : -1;
    const std::pair<const char *, bool> groups[] = {
        {"PXM", t == 143}, {"CSWP", t == 356},  {"ULTRASOC", t == 163}, {"SNEAKPEEK", t == 173},
        {"EUD", t == 170}, {"LMMAP", t == 362}, {"IDAS", t == 171},
    };
    for (CBF_entry *table : {SYS_CpuCommands(), SYS_ModeCommands(), SYS_DebugPortCommands(),
                             SYS_JtagCommands(), SYS_OptionCommands()})
        for (const auto &[key, fits] : groups)
            CBF_SetEntryLocked(table, key, !fits);
    CBF_SetEntryLocked(SYS_ConfigTable(), "XCP", t != 152);
}

bool SYS_SetDebugPortAddCycles(bool pause, std::uint32_t half) {
    CSRComponent *component = g_port.component;
    if (!component)
        return false;
    const int instance = EMU_InstanceNumber();
    const std::uint32_t index = instance > 1 ? static_cast<std::uint32_t>(instance - 1) : 0;
    CSRSimpleValue_uint64_t *value = SR_GetOrCreateValueU64(component, 25, index, 0, nullptr, nullptr, false);
    if (!value)
        return false;
    const std::uint64_t old = value->GetLocal();
    const std::uint64_t updated = pause ? (old & 0xFFFFFFFFull) | static_cast<std::uint64_t>(half) << 32
                                        : (old & 0xFFFFFFFF00000000ull) | half;
    // SetLocal marks the component changed when the value differs from the one last sent to the box.
    value->SetLocal(updated);
    return true;
}

std::uint32_t SYS_DefaultChip() {
    if (Has(InterfaceFlags(), 0x2480410))
        return 0;
    const int use = HBX_Config().core;
    if (use >= 1 && use <= 254)
        return static_cast<std::uint32_t>(use);
    if (use == 0)
        return 1;
    // No usable core-use value: each instance on a shared box takes its own chip.
    return static_cast<std::uint32_t>(std::max(EMU_InstanceNumber(), 1));
}

void SYS_ResetDebugPortSettings() {
    SysDebugPortState &port = Port();
    port.DebugPortKind = 1;
    SYS_BuildDebugPortList();
    port.DebugPortTypeRequest = 0;
    port.Connector = 0;
    port.CurrentCore = 1;
    port.CurrentChip = SYS_DefaultChip();
    if (Has(InterfaceFlags(), 0x2480410))
        port.CurrentCore = 0;
    port.swdFlag = 0;
    SYS_State().jtag.CJtagFlags = 0;
    SYS_State().jtag.CJtagOacsel = 0;
}

CBF_entry *SYS_ConfigTable() {
    CBF_entry *const included[] = {SYS_JtagConfigTable(), SYS_OptionConfigCommands()};
    std::size_t n = 0;
    for (CBF_entry *e = portCommands; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEINCLUDE && n < std::size(included)) {
            if (e->next == 0)
                e->next = CBF_TableRef(included[n]);
            ++n;
        }
    return portCommands;
}

CBF_entry *SYS_DebugPortCommands() {
    SYS_ConfigTable();
    return SYS_DebugPortCommandsRows;
}

const char *SYS_DebugPortTypeKeyword(int type) {
    const CBF_entry *record = TypeRecord(type);
    return record ? record->name : nullptr;
}
