#include "script/functions/addrfuncs.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "cmd/num/bigint.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cpu/disassembler.h"
#include "emu/debughardware.h"
#include "emu/runcontrol.h"
#include "emu/targetmemory.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "trace/list/track.h"

namespace {

struct Memo {
    bool valid = false;
    uint64_t logicalStart = 0, logicalEnd = 0;
    uint32_t access = 0;
    uint32_t generation = 0;
    int mode = 0;
    bool translates = false; // false: the physical marker -1, no translation
    ParAddress physicalStart;
};

struct State {
    Memo memo;
};

State &St() {
    static State state;
    return state;
}

constexpr uint32_t kAccessNumberShift = 16;

ParAddress Arg(const ParResult *arg) {
    if (!arg || (arg->value.type != PAR_OP_ADDRESS && arg->value.type != PAR_TYPE_ADDRESS))
        return ParAddress{};
    return arg->value.adr.Address();
}

// The elements of an address-range argument (0 for any other value).
uint32_t RangeElements(const ParResult *arg) {
    if (!arg || (arg->value.type != PAR_OP_ADDRESSRANGE && arg->value.type != PAR_TYPE_ADDRESSRANGE))
        return 0;
    return std::min<uint32_t>(arg->value.adrr.elnumber, PAR_MAX_BOUNDS);
}

int64_t ArgInt(const ParResult *arg) {
    return FCT_ArgClamped(arg, INT64_MIN, INT64_MAX);
}

ParAddressElement Element(const ParAddress &a) {
    return ParAddressElement::Make(FCT_ADDRESS_WIDTH, a);
}

ParAddress Apu(const ParAddress &a) {
    const EmuDebugHardwareSeam &hw = EMU_DebugHardwareSeam();
    return hw.apuTranslate ? hw.apuTranslate(a) : a;
}

void SetAddress(ParResult *r, const ParAddress &a) {
    r->value.adr = Element(a);
    r->value.type = PAR_OP_ADDRESS;
    r->length = PAR_LENGTH_ADDRESS;
}

void SetRange(ParResult *r, const ParAddress &from, const ParAddress &to) {
    r->value.adrr.elnumber = 2;
    r->value.adrr.elemente[0] = Element(from);
    r->value.adrr.elemente[1] = Element(to);
    r->value.type = PAR_OP_ADDRESSRANGE;
    r->length = PAR_AddressRangeLength(2);
}

ParAddress DataDefaults(const ParAddress &a) {
    const EmuDebugHardwareSeam &hw = EMU_DebugHardwareSeam();
    return hw.defaultDataClass ? hw.defaultDataClass(a) : a;
}

ParAddress ProgramDefaults(const ParAddress &a) {
    const EmuDebugHardwareSeam &hw = EMU_DebugHardwareSeam();
    return hw.defaultProgramClass ? hw.defaultProgramClass(a) : a;
}

// ---- Taking addresses apart ----

void Offset(ParResult *r, const ParResult *const *a) {
    FCT_SetInteger(r, Arg(a[0]).address & 0xFFFFFFFFu);
}
void Zero(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, 0);
}
void One(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, 1);
}
void False(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, false);
}
void Segment(ParResult *r, const ParResult *const *a) {
    FCT_SetInteger(r, Arg(a[0]).access & 0xFFFFu);
}
void Access(ParResult *r, const ParResult *const *a) {
    FCT_SetInteger(r, (Arg(a[0]).access >> kAccessNumberShift) & 0xFu);
}
void AccessInternal(ParResult *r, const ParResult *const *a) {
    const ParAddress address = Arg(a[0]);
    FCT_SetInteger(r, static_cast<int64_t>((uint64_t(address.attribute) << 32) | address.access));
}

void StrAccess(ParResult *r, const ParResult *const *a) {
    const EmuDebugHardwareSeam &hw = EMU_DebugHardwareSeam();
    std::string text = hw.formatAccessClass ? hw.formatAccessClass(Arg(a[0])) : std::string();
    text.erase(0,
               text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    FCT_SetString(r, text.c_str(), text.size());
}

// 0 unspecified, 1 program, 2 data.
int KindOf(uint32_t access) {
    const bool program = (access & FCT_ACCESS_PROGRAM) != 0, data = (access & FCT_ACCESS_DATA) != 0;
    return program == data ? 0 : (program ? 1 : 2);
}

bool CompareKinds(uint32_t a, uint32_t b, bool strict) {
    if ((a ^ b) & FCT_ACCESS_PHYSICAL)
        return false;
    const int ka = KindOf(a), kb = KindOf(b);
    return strict ? ka == kb : (ka == 0 || kb == 0 || ka == kb);
}

void Cmp(ParResult *r, const ParResult *const *a) {
    FCT_SetBoolean(r, CompareKinds(Arg(a[0]).access, Arg(a[1]).access, false));
}
void CmpStrict(ParResult *r, const ParResult *const *a) {
    FCT_SetBoolean(r, CompareKinds(Arg(a[0]).access, Arg(a[1]).access, true));
}

template <uint64_t Bit> void AccessBit(ParResult *r, const ParResult *const *a) {
    FCT_SetBoolean(r, (Arg(a[0]).access & Bit) != 0);
}

void RangeBegin(ParResult *r, const ParResult *const *a) {
    SetAddress(r, RangeElements(a[0]) >= 2 ? a[0]->value.adrr.elemente[0].Address() : ParAddress{});
}

bool RangeUsable(uint32_t n) {
    return n >= 2 && n <= 64;
}

void RangeEnd(ParResult *r, const ParResult *const *a) {
    const uint32_t n = RangeElements(a[0]);
    SetAddress(r, RangeUsable(n) ? a[0]->value.adrr.elemente[n - 1].Address() : ParAddress{});
}

void RangeSize(ParResult *r, const ParResult *const *a) {
    const uint32_t n = RangeElements(a[0]);
    if (!RangeUsable(n)) {
        FCT_SetInteger(r, 0);
        return;
    }
    const uint64_t first = a[0]->value.adrr.elemente[0].address,
                   last = a[0]->value.adrr.elemente[n - 1].address;
    FCT_SetInteger(r, static_cast<uint32_t>(last - first + 1));
}

// ---- Memory and disassembly ----

[[noreturn]] void TargetError(int status, const ParAddress &at) {
    const RunControlSeam &run = EMU_RunControlSeam();
    const char *id = run.errorAtAddress ? run.errorAtAddress(status, at) : nullptr;
    FCT_Error(id && id[0] ? id : "!!target memory not accessible");
}

struct Fetched {
    uint8_t bytes[16] = {};
    uint8_t status[16] = {};
};

Fetched Fetch(const ParAddress &address) {
    Fetched f;
    const MmuMemorySeam &mem = MMU_TargetMemorySeam();
    const int result = mem.readMemoryAligned ? mem.readMemoryAligned(address, 16, f.bytes, f.status) : 0;
    if (result != 1)
        TargetError(result, address);
    return f;
}

// The first byte of the instruction that was not read is the error's address.
void CheckReadStatus(const ParAddress &address, const Fetched &f, int length) {
    for (int i = 0; i < length && i < 16; ++i) {
        if (f.status[i] != 1) {
            ParAddress at = address;
            at.address += i;
            TargetError(f.status[i], at);
        }
    }
}

DisLine Disassemble(const ParAddress &address, const uint8_t *bytes, int count) {
    DisLine line;
    const DisassemblerSeam &dis = DIS_DisassemblerSeam();
    if (!dis.disassemble || !dis.disassemble(address, bytes, count, &line))
        FCT_Error("!!no disassembler available");
    return line;
}

std::string Trimmed(const std::string &text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

void InstrLen(ParResult *r, const ParResult *const *a) {
    if (!FCT_Executing())
        return;
    const ParAddress address = ProgramDefaults(Arg(a[0]));
    const Fetched f = Fetch(address);
    const DisLine line = Disassemble(address, f.bytes, 16);
    CheckReadStatus(address, f, line.length);
    FCT_SetInteger(r, line.length);
}

void DisassembleAddress(ParResult *r, const ParResult *const *a) {
    if (!FCT_Executing())
        return;
    DIS_DisassemblerSeam().lastInstructionLength = 0;
    const ParAddress address = ProgramDefaults(Arg(a[0]));
    const Fetched f = Fetch(address);
    const DisLine line = Disassemble(address, f.bytes, 16);
    CheckReadStatus(address, f, line.length);
    DIS_DisassemblerSeam().lastInstructionLength = line.length;
    const std::string text = Trimmed(line.line);
    FCT_SetString(r, text.c_str(), text.size());
}

void DisassembleValue(ParResult *r, const ParResult *const *a) {
    if (!FCT_Executing())
        return;
    const ParAddress address = Arg(a[0]);
    const NumBigInt &opcode = a[1]->value.i;
    const uint64_t low = NUM_BigWord(&opcode, 0);
    const uint8_t bytes[5] = {uint8_t(low), uint8_t(low >> 8), uint8_t(low >> 16), uint8_t(low >> 24),
                              uint8_t(low >> 32)};
    const DisLine line = Disassemble(address, bytes, 5);
    DIS_DisassemblerSeam().lastInstructionLength = line.length;
    const std::string text = Trimmed(ArgInt(a[2]) == 1 ? line.operands : line.line);
    FCT_SetString(r, text.c_str(), text.size());
}

// ---- Building and converting ----

void ExpandAccess(ParResult *r, const ParResult *const *a) {
    SetAddress(r, DataDefaults(Arg(a[0])));
}
void ExpandAccessP(ParResult *r, const ParResult *const *a) {
    SetAddress(r, ProgramDefaults(Arg(a[0])));
}

void ToDualPort(ParResult *r, const ParResult *const *a) {
    ParAddress address = Arg(a[0]);
    if (((address.access >> kAccessNumberShift) & 0xF) != 14)
        address.access |= 0x80000000u;
    SetAddress(r, address);
}

void ZeroAddress(ParResult *r, const ParResult *const *) {
    SetAddress(r, ParAddress{});
}

template <uint32_t AccessBase> void IntToAddress(ParResult *r, const ParResult *const *a) {
    ParAddress address;
    address.address = NUM_BigWord(&a[1]->value.i, 0) & 0xFFFFFFFFu;
    address.access = AccessBase + (NUM_BigWord(&a[0]->value.i, 0) & 0xFFFFu);
    SetAddress(r, address);
}

void AddressString(ParResult *r, const ParResult *const *a) {
    const std::string text = FCT_ParseAddressText(FCT_ArgText(a[0]));
    FCT_SetString(r, text.c_str(), text.size());
}

// ---- Translation ----

MmuMemorySeam &Mem() {
    return MMU_TargetMemorySeam();
}

void MmuFormat(ParResult *r, const ParResult *const *) {
    FCT_SetString(r, Mem().formatName.c_str(), Mem().formatName.size());
}

void DefaultPt(ParResult *r, const ParResult *const *) {
    SetAddress(r, Mem().hasDefaultPageTable ? Apu(Mem().defaultPageTable) : ParAddress{});
}

void DefaultLogRange(ParResult *r, const ParResult *const *) {
    SetRange(r, Apu(Mem().defaultLogicalStart), Apu(Mem().defaultLogicalEnd));
}

void DefaultPhysAddr(ParResult *r, const ParResult *const *) {
    SetAddress(r, Apu(Mem().defaultPhysical));
}

void ListNumber(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, Mem().listCount ? Mem().listCount() : 0);
}

// The type of a list item (-1 for none) with its range and physical start.
int ListEntry(int64_t n, ParAddress *start, ParAddress *end, ParAddress *physical) {
    *start = *end = *physical = ParAddress{};
    if (!Mem().listEntry || n < INT32_MIN || n > INT32_MAX)
        return -1;
    const int type = Mem().listEntry(static_cast<int>(n), start, end, physical);
    if (type < 0)
        *start = *end = *physical = ParAddress{};
    return type;
}

void ListLogRange(ParResult *r, const ParResult *const *a) {
    ParAddress start, end, physical;
    ListEntry(ArgInt(a[0]), &start, &end, &physical);
    SetRange(r, Apu(start), Apu(end));
}

void ListPhysAddr(ParResult *r, const ParResult *const *a) {
    ParAddress start, end, physical;
    const int type = ListEntry(ArgInt(a[0]), &start, &end, &physical);
    SetAddress(r, type >= 0 ? Apu(physical) : ParAddress{});
}

void ListType(ParResult *r, const ParResult *const *a) {
    ParAddress start, end, physical;
    const char *name = "";
    switch (ListEntry(ArgInt(a[0]), &start, &end, &physical)) {
    case 0:
        name = "TRANSLATION";
        break;
    case 1:
        name = "TRANSPARENT";
        break;
    case 2:
        name = "PROTECTED";
        break;
    case 0x80:
        name = "COMMON";
        break;
    default:
        break;
    }
    FCT_SetString(r, name);
}

void TransEnable(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Mem().translationEnabled);
}
void TableWalk(ParResult *r, const ParResult *const *) {
    FCT_SetBoolean(r, Mem().translationEnabled && Mem().tableWalkMode == 2);
}

// The logical address of a physical one through the static translation list.
ParAddress TranslateStatic(const ParAddress &address) {
    if (!(address.access & FCT_ACCESS_PHYSICAL))
        return address;
    ParAddress result = address;
    result.access &= ~uint32_t(FCT_ACCESS_PHYSICAL);
    if (!Mem().translationEnabled)
        return result;
    if (!Mem().physicalToLogical || Mem().physicalToLogical(address, &result) != 0)
        return ParAddress{};
    return result;
}

void Logical(ParResult *r, const ParResult *const *a) {
    SetAddress(r, Apu(TranslateStatic(Arg(a[0]))));
}
void LogicalValid(ParResult *r, const ParResult *const *a) {
    FCT_SetBoolean(r, TranslateStatic(Arg(a[0])).access != 0);
}

ParAddress Physical(const ParAddress &address) {
    ParAddress result;
    MMU_TranslateForFunctions(address, &result, Mem().tableWalkMode);
    return result;
}

void PhysicalFn(ParResult *r, const ParResult *const *a) {
    SetAddress(r, Apu(Physical(Arg(a[0]))));
}
void PhysicalEx(ParResult *r, const ParResult *const *a) {
    SetAddress(r, Apu(Physical(DataDefaults(Arg(a[0])))));
}
void PhysicalValid(ParResult *r, const ParResult *const *a) {
    FCT_SetBoolean(r, Physical(Arg(a[0])).access != 0);
}
void PhysicalExValid(ParResult *r, const ParResult *const *a) {
    FCT_SetBoolean(r, Physical(DataDefaults(Arg(a[0]))).access != 0);
}

// ---- Tracking ----

void SelectionAddress(ParResult *r, const ParResult *const *) {
    SetAddress(r, Apu(LIST_TrackSeam().selectionAddress));
}
void TrackProgram(ParResult *r, const ParResult *const *) {
    SetAddress(r, Apu(LIST_TrackSeam().programAddress));
}
void TrackData(ParResult *r, const ParResult *const *) {
    SetAddress(r, Apu(LIST_TrackSeam().dataAddress));
}
void TrackRecord(ParResult *r, const ParResult *const *) {
    FCT_SetInteger(r, static_cast<int32_t>(LIST_TrackSeam().record));
}

// ---- Breakpoints ----

template <uint32_t Mask> void BreakExists(ParResult *r, const ParResult *const *a) {
    FCT_BreakpointExists(r, Arg(a[0]), Mask);
}

// ---- The table ----

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, uint32_t result,
                      std::initializer_list<uint32_t> args, uint8_t flags = KEL_FN_CANONICAL) {
    return PAR_FunctionRow(name, handler, result, args, flags);
}

template <KelFunctionHandler F> constexpr KelFunctionHandler C = FCT_Conventional<F>;

constexpr uint32_t A = KEL_KIND_ADDRESS, AR = KEL_KIND_ADDRESSRANGE, B = KEL_KIND_BOOLEAN, H = KEL_KIND_HEX,
                   I = KEL_KIND_INTEGER, S = KEL_KIND_STRING;
constexpr uint8_t ALIAS = KEL_FN_ALIAS, INTERNAL = KEL_FN_INTERNAL;
constexpr uint64_t kProgram = FCT_ACCESS_PROGRAM, kData = FCT_ACCESS_DATA, kPhysical = FCT_ACCESS_PHYSICAL;

KelFunctionRecord g_functions[] = {
    // Taking addresses apart.
    Row("ADDRESS.OFFSET", C<Offset>, H, {A}),
    Row("ADDRESS.MACHINEID", C<Zero>, I, {A}),
    Row("ADDRESS.SEGMENT", C<Segment>, H, {A}),
    Row("ADDRESS.ACCESS", C<Access>, H, {A}),
    Row("ADDRESS.SPACE", C<Access>, H, {A}, ALIAS),
    Row("ADDRESS.ACCESS.INTERNAL", C<AccessInternal>, H, {A}, INTERNAL),
    Row("ADDRESS.STRACCESS", C<StrAccess>, S, {A}),
    Row("ADDRESS.ACCESS.CMP", C<Cmp>, B, {A, A}),
    Row("ADDRESS.ACCESS.CMPSTRICT", C<CmpStrict>, B, {A, A}),
    Row("ADDRESS.isPHYSICAL", C<AccessBit<kPhysical>>, B, {A}),
    Row("ADDRESS.isPROGRAM", C<AccessBit<kProgram>>, B, {A}),
    Row("ADDRESS.isDATA", C<AccessBit<kData>>, B, {A}),
    Row("ADDRESS.isINTERMEDIATE", C<False>, B, {A}),
    Row("ADDRESS.isONCHIP", C<False>, B, {A}),
    Row("ADDRESS.isSECURE", C<False>, B, {A}),
    Row("ADDRESS.isSECUREEX", C<False>, B, {A}),
    Row("ADDRESS.isNONSECURE", C<False>, B, {A}),
    Row("ADDRESS.isNONSECUREEX", C<False>, B, {A}),
    Row("ADDRESS.isREALM", C<False>, B, {A}),
    Row("ADDRESS.isREALMEX", C<False>, B, {A}),
    Row("ADDRESS.isHYPERVISOR", C<False>, B, {A}),
    Row("ADDRESS.isGUEST", C<False>, B, {A}),
    Row("ACCESS.isHYPERVISOR", C<False>, B, {A}),
    Row("ACCESS.isGUEST", C<False>, B, {A}),
    Row("ADDRESS.isHYPERVISOREX", C<False>, B, {A}),
    Row("ADDRESS.isGUESTEX", C<False>, B, {A}),
    Row("ACCESS.isHYPERVISOREX", C<False>, B, {A}),
    Row("ACCESS.isGUESTEX", C<False>, B, {A}),
    Row("ADDRESS.MAU", C<One>, I, {A}),
    Row("ADDRESS.WIDTH", C<One>, H, {A}, ALIAS),
    Row("Data.MAU", C<One>, I, {A}, ALIAS),
    Row("ADDRESS.RANGE.BEGIN", C<RangeBegin>, A, {AR}),
    Row("ADDRESS.RANGE.END", C<RangeEnd>, A, {AR}),
    Row("ADDRESS.RANGE.SIZE", C<RangeSize>, H, {AR}),
    Row("ADDRESS.INSTR.LEN", C<InstrLen>, H, {A}),
    // Building and converting.
    Row("ADDRESS.EXPANDACCESS", C<ExpandAccess>, A, {A}),
    Row("ADDRESS.EXPANDACCESSP", C<ExpandAccessP>, A, {A}),
    Row("CONVert.ADDRESSTODUALPORT", C<ToDualPort>, A, {A}),
    Row("CONVert.ADDRESSTONONSECURE", C<ZeroAddress>, A, {A}),
    Row("CONVert.ADDRESSTOSECURE", C<ZeroAddress>, A, {A}),
    Row("CONVert.INTTOADDRESS", C<IntToAddress<0x3F100000u>>, A, {H, H}),
    Row("CONV.INT2ABSOLUTEADDRESS", C<IntToAddress<0x7F100000u>>, A, {H, H}, INTERNAL),
    Row("CONVert.ADDRESSSTRING", C<AddressString>, S, {S}, INTERNAL),
    // Translation.
    Row("MMU.FORMAT", C<MmuFormat>, S, {}),
    Row("MMU.DEFAULTPT", C<DefaultPt>, A, {}),
    Row("MMU.DEFAULTTRANS.LOGRANGE", C<DefaultLogRange>, AR, {}),
    Row("MMU.DEFAULTTRANS.PHYSADDR", C<DefaultPhysAddr>, A, {}),
    Row("TRANSlation.LIST.NUMBER", C<ListNumber>, I, {}),
    Row("MMU.LIST.NUMBER", C<ListNumber>, I, {}),
    Row("TRANSlation.LIST.LOGRANGE", C<ListLogRange>, AR, {I}),
    Row("MMU.LIST.LOGRANGE", C<ListLogRange>, AR, {I}),
    Row("TRANSlation.LIST.PHYSADDR", C<ListPhysAddr>, A, {I}),
    Row("MMU.LIST.PHYSADDR", C<ListPhysAddr>, A, {I}),
    Row("TRANSlation.LIST.TYPE", C<ListType>, S, {I}),
    Row("MMU.LIST.TYPE", C<ListType>, S, {I}),
    Row("TRANSlation.ENABLE", C<TransEnable>, B, {}),
    Row("TRANSlation.TABLEWALK", C<TableWalk>, B, {}),
    Row("MMU.LOGICAL", C<Logical>, A, {A}),
    Row("TRANSlation.LOGICAL", C<Logical>, A, {A}),
    Row("MMU.LOGICAL.VALID", C<LogicalValid>, B, {A}),
    Row("TRANSlation.LOGICAL.VALID", C<LogicalValid>, B, {A}),
    Row("MMU.PHYSICAL", C<PhysicalFn>, A, {A}),
    Row("TRANSlation.PHYSICAL", C<PhysicalFn>, A, {A}),
    Row("MMU.PHYSICALEX", C<PhysicalEx>, A, {A}),
    Row("TRANSlation.PHYSICALEX", C<PhysicalEx>, A, {A}),
    Row("MMU.PHYSICAL.VALID", C<PhysicalValid>, B, {A}),
    Row("TRANSlation.PHYSICAL.VALID", C<PhysicalValid>, B, {A}),
    Row("MMU.PHYSICALEX.VALID", C<PhysicalExValid>, B, {A}),
    Row("TRANSlation.PHYSICALEX.VALID", C<PhysicalExValid>, B, {A}),
    // Tracking and selection.
    Row("SELECTION.ADDRESS", C<SelectionAddress>, A, {}),
    Row("TRACK.ADDRESS.PROG", C<TrackProgram>, A, {}),
    Row("ADDRESS.TRACK.PROGram", C<TrackProgram>, A, {}),
    Row("TRACK.ADDRESS", C<TrackData>, A, {}),
    Row("TRACK.ADDRESS.DATA", C<TrackData>, A, {}),
    Row("ADDRESS.TRACK", C<TrackData>, A, {}),
    Row("ADDRESS.TRACK.DATA", C<TrackData>, A, {}),
    Row("TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("ART.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("Analyzer.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("PORT.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("P.TRACK.RECORD", C<TrackRecord>, I, {}, ALIAS),
    Row("PROBE.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("Nuvette.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("TAnalyzer.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("TNuvette.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("Brillow.TRACK.RECORD", C<TrackRecord>, I, {}),
    Row("Onchip.TRACK.RECORD", C<TrackRecord>, I, {}),
    // Disassembly.
    Row("DISASSEMBLE.ADDRESS", C<DisassembleAddress>, S, {A}),
    Row("DISASSEMBLE.VALUE", C<DisassembleValue>, S, {A, H, H}, INTERNAL),
    // Breakpoints.
    Row("Break.Program.EXIST", C<BreakExists<0x01>>, B, {A}),
    Row("Break.ReadWrite.EXIST", C<BreakExists<0x18>>, B, {A}),
    Row("Break.Alpha.EXIST", C<BreakExists<0x20>>, B, {A}),
    Row("Break.Beta.EXIST", C<BreakExists<0x40>>, B, {A}),
    Row("Break.Charly.EXIST", C<BreakExists<0x80>>, B, {A}),
    KelFunctionRecord{},
};

bool OnlyOf(const char *text, const char *set) {
    return text[0] && std::strspn(text, set) == std::strlen(text);
}

[[noreturn]] void IllegalAddress() {
    FCT_Error("!!illegal address");
}

} // namespace

KelFunctionRecord *FCT_AddressFunctionTable() {
    return g_functions;
}

bool MMU_TranslateForFunctions(const ParAddress &address, ParAddress *result, int mode) {
    Memo &memo = St().memo;
    MmuMemorySeam &mem = Mem();
    const int memoMode = mode | 0x80;
    const bool covered = memo.valid && address.address >= memo.logicalStart &&
                         address.address <= memo.logicalEnd && memo.access == address.access &&
                         memo.generation == mem.generation && memo.mode == memoMode;
    if (!covered) {
        memo = Memo{};
        memo.valid = true;
        memo.access = address.access;
        memo.generation = mem.generation;
        memo.mode = memoMode;
        uint64_t start = 0, end = 0;
        ParAddress physical;
        memo.translates = mem.translatePage && mem.translatePage(address, mode, &start, &end, &physical);
        if (memo.translates) {
            memo.logicalStart = start;
            memo.logicalEnd = end;
            memo.physicalStart = physical;
        } else {
            // Remembers only this one offset as untranslatable.
            memo.logicalStart = memo.logicalEnd = address.address;
        }
    }
    if (!memo.translates) {
        *result = ParAddress{};
        return false;
    }
    *result = address;
    result->address = address.address - memo.logicalStart + memo.physicalStart.address;
    result->access = memo.physicalStart.access;
    return true;
}

std::string FCT_ParseAddressText(const char *text) {
    char cls[10] = {}, sep[5][4] = {};
    unsigned long long n[5] = {};
    const int count = std::sscanf(
        text ? text : "", "%9[^:]%3[:]%18llx%3[:+-.]%18llx%3[:+-.]%18llx%3[:+-.]%18llx%2[+-.]%18llx", cls,
        sep[0], &n[0], sep[1], &n[1], sep[2], &n[2], sep[3], &n[3], sep[4], &n[4]);
    if (count <= 2)
        return "";
    if (std::strcmp(sep[0], ":") != 0)
        IllegalAddress();
    char number[32];
    std::snprintf(number, sizeof number, "0x%llx", n[0]);
    std::string result = std::string(cls) + ":" + number;
    for (int i = 1; i < 5; ++i) {
        const int needed = 3 + 2 * i; // fields up to and including number i
        if (count < needed - 1)
            break;
        if (count == needed - 1) // a separator without its number
            IllegalAddress();
        const bool colons = OnlyOf(sep[i], ":");
        const bool end =
            !std::strcmp(sep[i], "++") || !std::strcmp(sep[i], "--") || !std::strcmp(sep[i], "..");
        if (!colons && !end)
            IllegalAddress();
        if (end && n[i] < n[i - 1])
            IllegalAddress();
        std::snprintf(number, sizeof number, "0x%llx", n[i]);
        result += std::string(sep[i]) + number;
        if (end)
            break;
    }
    return result;
}

void FCT_BreakpointExists(ParResult *result, const ParAddress &address, uint32_t mask) {
    const EmuDebugHardwareSeam &hw = EMU_DebugHardwareSeam();
    uint32_t flags = 0;
    const bool found = hw.queryBreakpointFlags && hw.queryBreakpointFlags(ProgramDefaults(address), &flags);
    FCT_SetBoolean(result, found && (flags & mask) != 0);
}

void FCT_AddressFunctionsResetState() {
    St() = State{};
}

QVX_REGISTER_RESET(FCT_AddressFunctionsResetState, QVX_RESET_SERVICES)
