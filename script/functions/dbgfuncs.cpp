#include "script/functions/dbgfuncs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "emu/debughardware.h"
#include "emu/runcontrol.h"
#include "emu/sysconfig.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "per/commands/peripheralfiles.h"
#include "remote/tcfagent.h"
#include "script/functions/addrfuncs.h"
#include "script/functions/conventions.h"
#include "sr/sharedresource.h"
#include "trace/hardware/tracehardware.h"
#include "trace/probes/probes.h"
#include "win/input/area.h"
#include "win/output/textutil.h"

namespace {

struct State {
    bool familyCached = false;
    std::string family;
};

State &St() {
    static State state;
    return state;
}

EmuDebugHardwareSeam &Hw() {
    return EMU_DebugHardwareSeam();
}

SysConfigSeam &Sys() {
    return SYS_ConfigSeam();
}

uint32_t Flags() {
    return Hw().interfaceFlags;
}

bool Has(uint32_t bits) {
    return (Flags() & bits) != 0;
}

void CpuDependent() {
    PER_PeripheralFilesSeam().cpuDependencyFlag = 1;
}

void SetText(ParResult *result, const std::string &text) {
    FCT_SetString(result, text.c_str(), text.size());
}

int64_t ArgInt(const ParResult *arg) {
    return FCT_ArgClamped(arg, INT64_MIN, INT64_MAX);
}

// ---- Processor and mode ----

void Cpu(ParResult *r, const ParResult *const *) {
    CpuDependent();
    SetText(r, Sys().cpuName);
}

void CpuFamily(ParResult *r, const ParResult *const *) {
    CpuDependent();
    const char *family = COM_GetCpuArchitectureName();
    FCT_SetString(r, family[0] ? family : "UNDEF");
}

void CpuIs(ParResult *r, const ParResult *const *a) {
    CpuDependent();
    const std::string name = Sys().cpuName.substr(0, 64);
    FCT_SetBoolean(r, FCT_MatchCpuPatternList(name.c_str(), FCT_ArgText(a[0])));
}

void CoreName(ParResult *r, const ParResult *const *) {
    CpuDependent();
    const SysConfigSeam &sys = Sys();
    const bool known = sys.coreIndex >= 0 && static_cast<size_t>(sys.coreIndex) < sys.coreNames.size() &&
                       !sys.coreNames[sys.coreIndex].empty();
    SetText(r, known ? sys.coreNames[sys.coreIndex] : std::string("UNDEF"));
}

void CpuHelp(ParResult *r, const ParResult *const *) {
    char filter[4096];
    CBF_CallHelpFilterHook(filter, sizeof filter);
    filter[sizeof filter - 1] = '\0';
    std::string text = std::strlen(filter) > 4 ? std::string(filter + 4) : std::string();
    SetText(r, text.substr(0, text.find(';')));
}

void NotImplemented(ParResult *r, const ParResult *const *) {
    FCT_SetString(r, "feature not implemented");
}
void Undef(ParResult *r, const ParResult *const *) {
    FCT_SetString(r, "UNDEF");
}
void EmptyText(ParResult *r, const ParResult *const *) {
    FCT_SetString(r, "");
}
void OneBlank(ParResult *r, const ParResult *const *) {
    FCT_SetString(r, " ");
}
void False(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, false);
}

void CpuFeature(ParResult *r, const ParResult *const *a) {
    const char *name = FCT_ArgText(a[0]);
    bool on = false;
    if (strcasecmp(name, "bmc") == 0) {
        DeviceDescriptor *device = CBF_DebuggerDevice();
        on = device && device->rootTable && CBF_GetEntryLockState(device->rootTable, "BMC") == 0;
    }
    // "pcsnoop" asks the snooper, which this build does not have; the names of other processors'
    // features are never available here.
    FCT_SetBoolean(r, on);
}

void DebuggerFeature(ParResult *r, const ParResult *const *a) {
    const char *key = FCT_ArgText(a[0]);
    if (std::strcmp(key, "?") == 0) {
        if (FCT_Executing())
            AREA_Printf(0, "DEBUGGER.FEATURE: INSTRUCTIONSETSIMULATION");
        FCT_SetBoolean(r, false);
    } else if (strcasecmp(key, "INSTRUCTIONSETSIMULATION") == 0) {
        FCT_SetBoolean(r, !Has(0x400));
    } else {
        if (FCT_Executing())
            AREA_Printf(0, "DEBUGGER.FEATURE - Key \"%s\" not found!", key);
        FCT_SetBoolean(r, false);
    }
}

void ImaskAsm(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Sys().imaskAsm);
}
void ImaskHll(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Sys().imaskHll);
}
void BigEndian(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, !Sys().littleEndian);
}
void LittleEndian(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Sys().littleEndian);
}

void DebugMode(ParResult *r, const ParResult *const *) {
    static const char *const kNames[] = {"ASM", "MIX", "HLL"};
    const uint32_t mode = EMU_RunControlSeam().debugModeWord & ~4u;
    FCT_SetString(r, mode < 3 ? kNames[mode] : "");
}

// ---- Back end and interface ----

void InterfaceName(ParResult *r, const ParResult *const *) {
    SetText(r, Hw().interfaceName);
}

template <uint32_t Bits> void FlagTest(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Has(Bits));
}

void Debugger(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Has(0x20 | 0x800000) || Hw().hardwareKind == 0x1000001);
}
void HardwareIcd(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Has(0x20) || Hw().hardwareKind == 0x1000001);
}

// ---- Trace and probe hardware ----

template <bool TraceHardwareSeam::*Variant> void TraceVariant(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Has(0x8000) && TRC_TraceHardwareSeam().*Variant);
}

bool SerialAdapterReported() {
    const TraceHardwareSeam &t = TRC_TraceHardwareSeam();
    return t.adapterKind == 128 && Has(0x8000) && t.serialPreprocessorPresent;
}

void AdapterName(ParResult *r, const ParResult *const *) {
    TraceHardwareSeam &t = TRC_TraceHardwareSeam();
    if (!SerialAdapterReported()) {
        FCT_SetString(r, "NONE");
        return;
    }
    if (t.refreshSerialAdapter)
        t.refreshSerialAdapter(1036);
    SetText(r, t.adapterName);
}

void AdapterRev(ParResult *r, const ParResult *const *) {
    TraceHardwareSeam &t = TRC_TraceHardwareSeam();
    if (!SerialAdapterReported()) {
        FCT_SetInteger(r, 0);
        return;
    }
    if (t.refreshSerialAdapter)
        t.refreshSerialAdapter(1037);
    FCT_SetInteger(r, t.adapterRevision);
}

template <uint32_t A, uint32_t B = A> void CableIs(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Hw().cable.id == A || Hw().cable.id == B);
}

void Lumafix(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, TRC_TraceHardwareSeam().preprocessorPresent);
}
void LumafixOk(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, TRC_TraceHardwareSeam().preprocessorStatus != 0);
}
void LumafixFrequency(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, TRC_TraceHardwareSeam().preprocessorFrequency);
}

// ---- Cable and bus identification ----

void IdCable(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Hw().cable.id);
}

void IdHead(ParResult *r, const ParResult *const *a) {
    const int64_t n = ArgInt(a[0]);
    FCT_SetInteger(r, n >= 0 && n <= 7 ? static_cast<int32_t>(Hw().cable.heads[n]) : 0);
}

void IdAuxPort(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Hw().auxPortId);
}

void IdVordexDevice(ParResult *r, const ParResult *const *a) {
    const int64_t n = ArgInt(a[0]);
    FCT_SetInteger(r, n >= 0 && n <= 15 ? Hw().vordex[n] : 255);
}

void VordexIndex(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Hw().debugModuleVordexIndex);
}
void CableVersion(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Hw().cable.version);
}
void BaseAdapterVersion(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Hw().cable.baseAdapterVersion);
}

void PcbVersion(ParResult *r, const ParResult *const *) {
    const EmuCableInfo &c = Hw().cable;
    FCT_SetInteger(r, c.hasPcb ? c.pcbVersion : (c.id == 2881 ? 1 : 0));
}

void PcbId(ParResult *r, const ParResult *const *) {
    const EmuCableInfo &c = Hw().cable;
    SetText(r, c.hasPcb ? c.pcb : std::string(c.id == 2881 ? "MBCVE" : ""));
}

int64_t Modification(const EmuCableInfo &c) {
    const int m = c.modification;
    if (c.kind > 1)
        return m;
    if (c.id == 3649) {
        if (m <= 25)
            return m == 4 ? 2 : 0;
        return (m & 0x1F) <= 25 ? m >> 5 : m - 25;
    }
    if (c.id == 3137)
        return m == 2 ? 0 : (m == 3 ? 2 : m);
    return m;
}

void CableModification(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Modification(Hw().cable));
}

void CableTwoWire(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Sys().cableTwoWire);
}
void GalvanicIsolation(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, !Has(0x800000) && (Hw().cable.id == 49488 || Hw().cable.id == 49489));
}
void IsolationPcb(ParResult *r, const ParResult *const *) {
    SetText(r, Sys().isolationPcb);
}
void IsolationFirmware(ParResult *r, const ParResult *const *) {
    SetText(r, Sys().isolationFirmware);
}

// ---- Serial numbers ----

std::string ReadSerial(EmuSerialKind kind, int head = 0) {
    const EmuDebugHardwareSeam &hw = Hw();
    return hw.readSerial ? hw.readSerial(kind, head) : std::string();
}

template <EmuSerialKind Kind> void Serial(ParResult *r, const ParResult *const *) {
    if (!FCT_Executing())
        return;
    SetText(r, ReadSerial(Kind));
}

// The module serials of the analysers carry a 'C' before their 11 characters.
template <EmuSerialKind Kind> void ModuleSerial(ParResult *r, const ParResult *const *) {
    if (!FCT_Executing())
        return;
    const std::string serial = ReadSerial(Kind);
    SetText(r, serial.empty() ? serial : "C" + serial.substr(0, 11));
}

void HeadSerial(ParResult *r, const ParResult *const *a) {
    const int64_t n = ArgInt(a[0]);
    if (n < 0)
        PAR_FunctionSyntaxErrorWithArgN("##cbf_valtoosmall", "", 0);
    if (n > 7)
        PAR_FunctionSyntaxErrorWithArgN("##cbf_valtoolarge", "", 0);
    if (!FCT_Executing())
        return;
    SetText(r, ReadSerial(EMU_SERIAL_HEAD, static_cast<int>(n)));
}

// ---- Ports ----

void GdbPort(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Hw().gdbPort);
}
void TcfPort(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, TCF_AgentSeam().port);
}
void TcfDiscovery(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, TCF_AgentSeam().discoveryActive);
}
void RclPort(ParResult *r, const ParResult *const *a) {
    const int64_t n = ArgInt(a[0]);
    FCT_SetInteger(r, n >= 0 && n <= 10 ? Hw().rclPorts[n] : 0);
}

bool SameGroupActive(const SrClientEntry &own, const SrClientEntry &other) {
    return other.group == own.group && !other.gone;
}

void PodPortNumber(ParResult *r, const ParResult *const *) {
    const SrSharedResourceSeam &sr = SR_SharedResourceSeam();
    if (!sr.hasOwnEntry) {
        FCT_SetInteger(r, 0);
        return;
    }
    int64_t count = 1;
    for (const SrClientEntry &other : sr.others)
        count += SameGroupActive(sr.own, other) ? 1 : 0;
    FCT_SetInteger(r, count);
}

void PodPortName(ParResult *r, const ParResult *const *a) {
    if (!FCT_Executing())
        return;
    uint32_t port = 0;
    const char *name = "";
    ICOM_GetPodPortEntry(ArgInt(a[0]), &port, &name);
    FCT_SetString(r, name);
}

void PodPort(ParResult *r, const ParResult *const *a) {
    if (!FCT_Executing())
        return;
    uint32_t port = 0;
    const char *name = "";
    ICOM_GetPodPortEntry(ArgInt(a[0]), &port, &name);
    FCT_SetInteger(r, port);
}

// ---- Instruments ----

// The P functions answer through the port analyser's functions while the logic probe is in state
// 5 and through the logic probe's otherwise; an instrument that is not built answers 0.
template <const char *Port, const char *Probe> void ProbeInstrument(ParResult *r, const ParResult *const *a) {
    const char *name = QL_ProbeSeam().probeState == 5 ? Port : Probe;
    const KelFunctionRecord *row = nullptr;
    if (KelFunctionRecord *current = PAR_CurrentFunctionTable())
        row = PAR_FindFunction(current, name, '.');
    if (!row && PAR_GeneralFunctionTable())
        row = PAR_FindFunction(PAR_GeneralFunctionTable(), name, '.');
    if (row && row->handler)
        row->handler(r, a);
}

constexpr char kPortGet[] = "PORT.GET", kProbeGet[] = "PROBE.GET";
constexpr char kPortRecords[] = "PORT.RECORDS", kProbeRecords[] = "PROBE.RECORDS";
constexpr char kPortRef[] = "PORT.REF", kProbeRef[] = "PROBE.REF";
constexpr char kPortState[] = "PORT.STATE", kProbeState[] = "PROBE.STATE";

// ---- Peripheral files ----

void MissingFiles(ParResult *r, const ParResult *const *) {
    const std::string list = PER_PeripheralFilesSeam().notificationFiles;
    std::string missing;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(start, end - start);
        if (name.empty())
            break;
        char path[FILE_PATH_BUFFER];
        FILE_SystemFilePath(path, name.c_str());
        if (FILE_GetInfo(path, 0) < 0) {
            if (!missing.empty())
                missing += ',';
            missing += name;
        }
        start = end + 1;
    }
    SetText(r, missing.substr(0, FCT_RESULT_MAX));
}

// ---- The table ----

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, uint32_t result,
                      std::initializer_list<uint32_t> args, uint8_t flags = KEL_FN_CANONICAL,
                      uint32_t raw = 0) {
    return PAR_FunctionRow(name, handler, result, args, flags, raw);
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;

constexpr uint32_t B = KEL_KIND_BOOLEAN, H = KEL_KIND_HEX, I = KEL_KIND_INTEGER, S = KEL_KIND_STRING;
constexpr uint8_t CAN = KEL_FN_CANONICAL, ALIAS = KEL_FN_ALIAS, INTERNAL = KEL_FN_INTERNAL,
                  HIDDEN = KEL_FN_HIDDEN;
const uint32_t RAW0 = KEL_FUNC_RAWTEXT(0);

KelFunctionRecord g_functions[] = {
    // Processor and mode.
    Row("CPU", C<Cpu>, S, {}, ALIAS),
    Row("SYStem.CPU", C<Cpu>, S, {}),
    Row("STATE.PROCESSOR", C<Cpu>, S, {}),
    Row("CPUFAMILY", C<CpuFamily>, S, {}),
    Row("CPUIS", C<CpuIs>, B, {S}, CAN, RAW0),
    Row("CORENAME", C<CoreName>, S, {}),
    Row("CPUHELP", C<CpuHelp>, S, {}, HIDDEN),
    Row("CPUCOREVERSION", C<NotImplemented>, S, {}),
    Row("ICEFAMILY", C<Undef>, S, {}, ALIAS),
    Row("CPUBONDOUT", C<EmptyText>, S, {}),
    Row("CPUIS64BIT", C<False>, B, {}),
    Row("CPU.FEATURE", C<CpuFeature>, B, {S}, CAN, RAW0),
    Row("DEBUGGER.FEATURE", C<DebuggerFeature>, B, {S}, CAN, RAW0),
    Row("SYStem.IMASKASM", C<ImaskAsm>, B, {}),
    Row("SYStem.IMASKHLL", C<ImaskHll>, B, {}),
    Row("SYStem.BigEndian", C<BigEndian>, B, {}),
    Row("SYStem.LittleEndian", C<LittleEndian>, B, {}),
    Row("DEBUGMODE", C<DebugMode>, S, {}),
    // Back end and interface.
    Row("INTERFACE.NAME", C<InterfaceName>, S, {}),
    Row("DEBUGger", C<Debugger>, B, {}, ALIAS),
    Row("BDM", C<Debugger>, B, {}, ALIAS),
    Row("hardware.ICD", C<HardwareIcd>, B, {}),
    Row("hardware.VELMOR", C<HardwareIcd>, B, {}),
    Row("SIMULATOR", C<FlagTest<0x10 | 0x400>>, B, {}, ALIAS),
    Row("INTERFACE.SIM", C<FlagTest<0x10 | 0x400>>, B, {}),
    Row("MONITOR", C<FlagTest<0x2 | 0x4>>, B, {}),
    Row("hardware.HOLBRIN", C<FlagTest<0x2>>, B, {}),
    Row("INTERFACE.GDB", C<FlagTest<0x2000>>, B, {}),
    Row("INTERFACE.IRIS", C<FlagTest<0x80000>>, B, {}),
    Row("INTERFACE.MCD", C<FlagTest<0x400000>>, B, {}),
    Row("interface.VUREVUR", C<FlagTest<0x800000>>, B, {}),
    Row("interface.GDI", C<FlagTest<0x1000000>>, B, {}),
    Row("INTERFACE.CADI", C<FlagTest<0x2000000>>, B, {}),
    Row("INTERFACE.HOST", C<FlagTest<0x4000000>>, B, {}),
    Row("INTERFACE.QNX", C<FlagTest<0x8000000>>, B, {}),
    Row("hardware.TRENNIC", C<False>, B, {}),
    // Trace and probe hardware.
    Row("hardware.SKARNEL", C<FlagTest<0x8000>>, B, {}),
    Row("Analyzer.CONFIG.SKARNEL", C<FlagTest<0x8000>>, B, {}),
    Row("hardware.SKARNELPX", C<TraceVariant<&TraceHardwareSeam::variantPx>>, B, {}),
    Row("hardware.SKARNEL2", C<TraceVariant<&TraceHardwareSeam::variant2>>, B, {}),
    Row("Analyzer.CONFIG.SKARNEL2", C<TraceVariant<&TraceHardwareSeam::variant2>>, B, {}),
    Row("hardware.SKARNEL3", C<TraceVariant<&TraceHardwareSeam::variant3>>, B, {}),
    Row("Analyzer.CONFIG.SKARNEL3", C<TraceVariant<&TraceHardwareSeam::variant3>>, B, {}),
    Row("hardware.SKARNEL2LITE", C<TraceVariant<&TraceHardwareSeam::variant2Lite>>, B, {}),
    Row("Analyzer.CONFIG.SKARNEL2LITE", C<TraceVariant<&TraceHardwareSeam::variant2Lite>>, B, {}),
    Row("hardware.SKARNELSERIAL", C<TraceVariant<&TraceHardwareSeam::variantSerial>>, B, {}),
    Row("Analyzer.CONFIG.SKARNELSERIAL", C<TraceVariant<&TraceHardwareSeam::variantSerial>>, B, {}),
    Row("hardware.SKARNELSERIAL2", C<TraceVariant<&TraceHardwareSeam::variantSerial2>>, B, {}),
    Row("Analyzer.CONFIG.SKARNELSERIAL2", C<TraceVariant<&TraceHardwareSeam::variantSerial2>>, B, {}),
    Row("hardware.SKARNELSERIAL.ADAPTER.NAME", C<AdapterName>, S, {}, INTERNAL),
    Row("hardware.SKARNELSERIAL.ADAPTER.REV", C<AdapterRev>, I, {}, INTERNAL),
    Row("hardware.TANDREL", C<CableIs<209, 212>>, B, {}),
    Row("hardware.PIRRIK", C<CableIs<210>>, B, {}),
    Row("hardware.CORVIAL", C<CableIs<43>>, B, {}, INTERNAL),
    Row("hardware.DOVREL", C<CableIs<216>>, B, {}, INTERNAL),
    Row("hardware.KASPEL", C<CableIs<220>>, B, {}, INTERNAL),
    Row("LUMAFIX", C<Lumafix>, B, {}),
    Row("LUMAFIX.OK", C<LumafixOk>, B, {}),
    Row("LUMAFIX.FREQUENCY", C<LumafixFrequency>, I, {}),
    Row("Analyzer.DSEL", C<OneBlank>, S, {}),
    // Cable and bus identification.
    Row("ID.CABLE", C<IdCable>, H, {}),
    Row("ID.TOLVANE", C<IdHead>, H, {I}),
    Row("ID.SKARNELAUXPORT", C<IdAuxPort>, H, {}),
    Row("ID.VORDEXDEVICE", C<IdVordexDevice>, H, {I}, INTERNAL),
    Row("hardware.VELMOR.VORDEXINDEX", C<VordexIndex>, I, {}, INTERNAL),
    Row("VERSION.CABLE", C<CableVersion>, I, {}),
    Row("CABLE.BaseAdapter.VERSION", C<BaseAdapterVersion>, I, {}, INTERNAL),
    Row("CABLE.PCB.VERSION", C<PcbVersion>, I, {}, INTERNAL),
    Row("CABLE.PCB.ID", C<PcbId>, S, {}, INTERNAL),
    Row("CABLE.MODification", C<CableModification>, I, {}, INTERNAL),
    Row("CABLE.TWOWIRE", C<CableTwoWire>, B, {}),
    Row("CABLE.GalvanicISOlation", C<GalvanicIsolation>, B, {}),
    Row("CABLE.GalvanicISOlation.PCB", C<IsolationPcb>, S, {}, INTERNAL),
    Row("CABLE.GalvanicISOlation.FIRMWARE", C<IsolationFirmware>, S, {}),
    // Serial numbers.
    Row("VERSION.SERIAL", C<Serial<EMU_SERIAL_HARDWARE>>, S, {}),
    Row("VERSION.SERIAL.DEBUG", C<Serial<EMU_SERIAL_DEBUG>>, S, {}),
    Row("VERSION.SERIAL.TRACE", C<Serial<EMU_SERIAL_TRACE>>, S, {}),
    Row("VERSION.SERIAL.Brillow", C<ModuleSerial<EMU_SERIAL_BRILLOW>>, S, {}),
    Row("VERSION.SERIAL.QUILLET", C<ModuleSerial<EMU_SERIAL_QUILLET>>, S, {}),
    Row("VERSION.SERIAL.SKARNELAUXPORT", C<ModuleSerial<EMU_SERIAL_AUXPORT>>, S, {}),
    Row("VERSION.SERIAL.TOLVANE", C<HeadSerial>, S, {I}),
    // Ports.
    Row("GDB.PORT", C<GdbPort>, I, {}),
    Row("TCF.PORT", C<TcfPort>, I, {}),
    Row("TCF.DISCOVERY", C<TcfDiscovery>, B, {}),
    Row("RCL.PORT", C<RclPort>, I, {I}),
    Row("VadarUdo.PODPORTNUMBER", C<PodPortNumber>, I, {}),
    Row("VadarUdo.PODPORTNAME", C<PodPortName>, S, {I}),
    Row("VadarUdo.PODPORT", C<PodPort>, I, {I}),
    // Instruments.
    Row("P.GET", C<ProbeInstrument<kPortGet, kProbeGet>>, H, {S}, ALIAS, RAW0),
    Row("P.RECORDS", C<ProbeInstrument<kPortRecords, kProbeRecords>>, I, {}, ALIAS),
    Row("P.REF", C<ProbeInstrument<kPortRef, kProbeRef>>, I, {}, ALIAS),
    Row("P.STATE", C<ProbeInstrument<kPortState, kProbeState>>, H, {}, ALIAS),
    // Peripheral files.
    Row("PER.NOTIFICATION.MISSINGFILES", C<MissingFiles>, S, {}, INTERNAL),
    KelFunctionRecord{},
};

// Links the records behind the configuration table unless they are linked already.
void LinkBehindConfiguration(KelFunctionRecord *records) {
    KelFunctionRecord *row = PAR_GetFunctionTableChain();
    for (;;) {
        if (row == records)
            return;
        if (row->name[0] || row->flags) {
            ++row;
            continue;
        }
        if (!row->next)
            break;
        row = row->next;
    }
    KelFunctionRecord *end = records;
    while (end->name[0] || end->flags)
        ++end;
    KelFunctionRecord *head = PAR_GetFunctionTableChain();
    while (head->name[0] || head->flags)
        ++head;
    end->next = head->next;
    head->next = records;
    PAR_FlushFunctionCache();
}

} // namespace

KelFunctionRecord *FCT_DebuggerStateFunctionTable() {
    return g_functions;
}

void FCT_InstallDebuggerFunctionTables() {
    LinkBehindConfiguration(FCT_AddressFunctionTable());
    LinkBehindConfiguration(FCT_DebuggerStateFunctionTable());
}

const char *COM_GetCpuArchitectureName() {
    State &s = St();
    if (!s.familyCached) {
        s.family = Hw().cpuFamily;
        s.familyCached = true;
    }
    return s.family.c_str();
}

int COM_GetCpuFamilyId() {
    return Hw().cpuFamilyId;
}

namespace {

bool MatchList(const char *name, const char *patterns) {
    std::string list(patterns ? patterns : "");
    size_t start = 0;
    for (;;) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string pattern = list.substr(start, std::min<size_t>(end - start, 256));
        if (WIN_MatchWildcard(name, pattern.c_str(), 0) == 0)
            return true;
        if (end >= list.size())
            return false;
        start = end + 1;
    }
}

} // namespace

bool FCT_MatchCpuPatternList(const char *name, const char *patterns) {
    if (MatchList(name, patterns))
        return true;
    std::string shortForm;
    for (const char *p = name; *p; ++p)
        if (!(*p >= 'a' && *p <= 'z'))
            shortForm += *p;
    return MatchList(shortForm.c_str(), patterns);
}

bool ICOM_GetPodPortEntry(int64_t n, uint32_t *port, const char **name) {
    const SrSharedResourceSeam &sr = SR_SharedResourceSeam();
    if (!sr.hasOwnEntry)
        return false;
    std::vector<const SrClientEntry *> entries{&sr.own};
    for (const SrClientEntry &other : sr.others)
        if (SameGroupActive(sr.own, other))
            entries.push_back(&other);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SrClientEntry *a, const SrClientEntry *b) { return a->sortKey < b->sortKey; });
    if (n < 0 || static_cast<uint64_t>(n) >= entries.size())
        return false;
    *port = entries[n]->port;
    *name = entries[n]->name.c_str();
    return true;
}

void FCT_DebuggerStateResetState() {
    St() = State{};
}

QVX_REGISTER_RESET(FCT_DebuggerStateResetState, QVX_RESET_SERVICES)
