#include "emu/target/regcmds.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/target/cores.h"
#include "emu/target/registeraccess.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "win/input/area.h"
#include "win/output/update.h"

namespace {

constexpr int kNameLimit = 32;
constexpr int kLastWritable = 64;
constexpr int kStatusUndefined = 14;
constexpr int kMaxRegset = 15;

struct RegisterState {
    RegisterViewSelect query;
    std::uint32_t stackTop = 0;
    // Register.LOG: on, its AREA and its kind (0 default, 1 all, 3 diagnostic).
    bool logOn = false;
    int logArea = 0;
    int logKind = 0;
    // Where a view that is no live context is resolved into.
    RegisterBlock scratch;
};
RegisterState g;

void ResetRegisterState() {
    g.query = RegisterViewSelect{};
    g.stackTop = 0;
    g.logOn = false;
    g.logArea = 0;
    g.logKind = 0;
    EMU_RegisterBlockClear(g.scratch);
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

std::string Upper(const char *text) {
    std::string s(text);
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void RaiseStatus(int status) {
    EMU_SetError(status);
    EMU_CheckDeviceError();
    CBF_Error("#emu_errfatal");
}

RegisterBlock *Scratch(int status) {
    EMU_RegisterBlockClear(g.scratch);
    g.scratch.values.valid = 0;
    g.scratch.values.readStatus = status;
    return &g.scratch;
}

int StatusOf(const RegisterBlock &block) {
    if (block.values.valid)
        return 1;
    return block.values.readStatus == 1 ? kStatusUndefined : block.values.readStatus;
}

// ---- options ----

int OptCore(std::intptr_t) {
    int pair = -1, core = -1;
    EMU_ParseCoreArgument(&pair, &core, false);
    g.query.kind = REG_SELECT_CORE;
    g.query.pair = pair;
    g.query.core = core;
    return 1;
}

int OptTraceGo(std::intptr_t) {
    int pair = -1, core = -1;
    EMU_ParseCoreArgument(&pair, &core, true);
    g.query.kind = REG_SELECT_TRACEGO_SET;
    g.query.pair = pair;
    g.query.core = core;
    return 1;
}

int OptKind(std::intptr_t kind) {
    g.query.kind = static_cast<std::int32_t>(kind);
    return 1;
}

int OptRegset(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    g.query.kind = REG_SELECT_SHADOW_SET;
    if (strncasecmp(p, "Previous", 1) == 0 && std::isalpha(static_cast<unsigned char>(p[0]))) {
        char word[16] = {};
        CBF_ScanToken(word, 15, 0, nullptr);
        if (Executing() && Upper(word) != std::string("PREVIOUS").substr(0, std::strlen(word)))
            CBF_ErrorAtArgument("##cbf_invval");
        g.query.regset = -1;
        return 1;
    }
    g.query.regset = static_cast<std::int32_t>(EMU_ScanIntegerInRange(" <regset> ", 0, 0, kMaxRegset));
    return 1;
}

int OptSpotLight(std::intptr_t) {
    g.query.spotLight = 1;
    return 1;
}

int OptStack(std::intptr_t) {
    g.query.showStack = 1;
    return 1;
}

CBF_entry viewOptions[] = {
    {CBF_TYPECOMMAND, "CORE", "CORE", "CORE", 0, OptCore, nullptr, nullptr},
    {CBF_TYPECOMMAND, "REGSET", "REGSET", "REGSET", 0, OptRegset, nullptr, nullptr},
    {CBF_TYPECOMMAND, "FGS", "FOREGROUNDSET", "FOREGROUNDSET", REG_SELECT_FOREGROUND, OptKind, nullptr,
     nullptr},
    {CBF_TYPECOMMAND, "SS", "SYSTEMSET", "SystemSet", REG_SELECT_SYSTEM_SET, OptKind, nullptr, nullptr},
    {CBF_TYPECOMMAND, "TS", "TEMPORARYSET", "TemporarySet", REG_SELECT_TEMPORARY_SET, OptKind, nullptr,
     nullptr},
    {CBF_TYPECOMMAND, "TGS", "TRACEGOSET", "TraceGoSet", 0, OptTraceGo, nullptr, nullptr},
    {CBF_TYPECOMMAND, "SL", "SPOTLIGHT", "SpotLight", 0, OptSpotLight, nullptr, nullptr},
    {CBF_TYPECOMMAND, "S", "STACK", "Stack", 0, OptStack, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The core a selection writes through: -1 the current one.
int SelectedCore(const RegisterViewSelect &s) {
    if (s.kind != REG_SELECT_CORE)
        return -1;
    return EMU_ResolvePhysicalCore(s.pair, s.core);
}

// Runs the write against the view: the core option selects its core around it.
template <class Write> int WriteInView(Write write) {
    const RegisterViewSelect &s = g.query;
    if (s.kind != REG_SELECT_FOREGROUND && s.kind != REG_SELECT_CORE) {
        // Saved register sets are views of the past: there is no target context to write.
        return kStatusUndefined;
    }
    CoreSelectionSave save;
    const int core = SelectedCore(s);
    if (s.kind == REG_SELECT_CORE) {
        if (core < 0)
            return 65;
        const int selected = EMU_SaveAndSelectCore(core, save);
        if (selected != 1) {
            EMU_RestoreSelectedCore(save);
            return selected;
        }
    }
    EMU_RefreshCoreContext(0);
    RegisterBlock &block = EMU_ActiveContext();
    int status = StatusOf(block);
    if (status == 1)
        status = write(block);
    EMU_RestoreSelectedCore(save);
    return status;
}

// The value typed for a register: integer, float (its IEEE single bits), character or bit mask
// (only the given bits are written).
struct TypedValue {
    std::uint64_t value = 0;
    std::uint64_t dontCare = 0;
};

TypedValue ScanRegisterValue() {
    TypedValue v;
    const char *start = CBF_GetScanPosition();
    const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(
        PAR_TYPE_INTEGERS | PAR_TYPE_BOOLEAN | PAR_TYPE_FLOAT | PAR_TYPE_BITMASK | PAR_TYPE_EMPTY,
        " <value> ");
    if (!Executing())
        return v;
    const ParResult &r = PAR_Result();
    if (type == PAR_TYPE_EMPTY) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_invval");
    }
    if (type == PAR_TYPE_FLOAT) {
        v.value = std::bit_cast<std::uint32_t>(static_cast<float>(NUM_FloatToDouble(r.value.f)));
    } else if (type == PAR_TYPE_BITMASK) {
        v.value = PAR_IntegerLow64(r.value.bitmask.value_bits);
        v.dontCare = PAR_IntegerLow64(r.value.bitmask.mask_bits);
    } else if (type & (PAR_TYPE_INTEGERS | PAR_TYPE_BOOLEAN)) {
        if (!NUM_BigFitsUnsigned64(&r.value.i) && !NUM_BigFitsSigned64(&r.value.i)) {
            CBF_SetScanPosition(start);
            CBF_ErrorAtArgument("##cbf_valtoolarge");
        }
        v.value = PAR_IntegerLow64(r.value.i);
    } else {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_invval");
    }
    return v;
}

} // namespace

RegisterViewSelect &EMU_RegisterQuery() {
    return g.query;
}

void EMU_ResetRegisterQuery() {
    g.query = RegisterViewSelect{};
}

void EMU_ScanRegisterViewOptions() {
    CBF_SkipSpaces();
    CBF_ExecuteOptions(viewOptions);
}

RegisterFieldRef EMU_ParseRegisterField(const char *text) {
    RegisterFieldRef ref;
    if (!text || std::strlen(text) > static_cast<std::size_t>(kNameLimit))
        return ref;
    const RegisterNameRecord *entry = EMU_FindRegisterName(Upper(text).c_str());
    if (!entry)
        return ref;
    if (!entry->field) {
        ref.kind = 1;
        ref.number = static_cast<int>(entry->value);
        ref.mask = 0xFFFFFFFFu;
        ref.shift = 0;
        return ref;
    }
    ref.kind = 2;
    ref.number = static_cast<int>(entry->value >> 16) & 0xFFF;
    ref.shift = static_cast<int>((entry->value >> 8) & 0xFF);
    ref.mask = EMU_RegisterFieldMask(entry->value);
    return ref;
}

int EMU_ParseRegisterName(const char *text) {
    if (!text || !*text)
        return -1;
    const RegisterFieldRef ref = EMU_ParseRegisterField(text);
    if (ref.kind != 1)
        CBF_Error("##EMU_WRONGREG");
    return ref.number;
}

int EMU_RegisterNumberByName(const char *text) {
    const RegisterFieldRef ref = EMU_ParseRegisterField(text);
    return ref.kind == 1 ? ref.number : -1;
}

const char *EMU_RegisterDisplayName(const RegisterNameRecord &entry) {
    return entry.name;
}

int EMU_GetRegisterValue(const RegisterBlock &block, int number, std::uint64_t *value, bool *known) {
    *value = 0;
    *known = false;
    if (number == REG_PP) {
        *value = block.values.regs[REG_PP];
        *known = true;
        return 4;
    }
    if (number < 0 || number > kLastWritable)
        return 0;
    *known = block.status.regs[number] == 0xFFFFFFFFu;
    if (*known)
        *value = block.values.regs[number];
    return 4;
}

bool EMU_GetFieldValue(const RegisterNameRecord &entry, const RegisterBlock &block, std::uint64_t *value) {
    bool known = false;
    if (!entry.field) {
        return EMU_GetRegisterValue(block, static_cast<int>(entry.value), value, &known) != 0 && known;
    }
    const int number = static_cast<int>(entry.value >> 16) & 0xFFF;
    const std::uint32_t mask = EMU_RegisterFieldMask(entry.value);
    const int shift = static_cast<int>((entry.value >> 8) & 0xFF);
    if (number < 0 || number >= REG_WORD_COUNT)
        return false;
    // A field is known only when every one of its bits is.
    if ((block.status.regs[number] & mask) != mask)
        return false;
    *value = (block.values.regs[number] & mask) >> shift;
    return true;
}

RegisterBlock *EMU_GetRegisterContextFor(const RegisterViewSelect &s, int flags, int *status) {
    *status = kStatusUndefined;
    int core = EMU_Run().currentCore;
    if (s.kind == REG_SELECT_CORE || s.kind == REG_SELECT_TRACEGO_SET) {
        if (s.core >= 0 || s.pair >= 0) {
            core = EMU_ResolvePhysicalCore(s.pair, s.core);
            if (core < 0) {
                *status = 65;
                EMU_SetError(65);
                return nullptr;
            }
        }
    }
    RegisterBlock *block = nullptr;
    switch (s.kind) {
    case REG_SELECT_FOREGROUND:
        EMU_RefreshCoreContext(flags);
        block = &EMU_ActiveContext();
        break;
    case REG_SELECT_SYSTEM_SET: {
        const RegisterBlock *saved = EMU_SavedCoreContext();
        if (!saved)
            return Scratch(kStatusUndefined);
        EMU_RegisterBlockCopy(g.scratch, *saved);
        block = &g.scratch;
        break;
    }
    case REG_SELECT_TRACEGO_SET:
        if (core < 0 || core >= EMU_CoreCount())
            return Scratch(kStatusUndefined);
        block = &EMU_TraceGoContext(core);
        break;
    case REG_SELECT_CORE:
        if (core == EMU_Run().currentCore) {
            EMU_RefreshCoreContext(flags);
            block = &EMU_ActiveContext();
        } else if (core >= 0 && core < EMU_CoreCount()) {
            EMU_EnsureCoreStateKnown(core);
            EMU_ReadCoreContext(core, flags);
            block = &EMU_LiveContext(core);
        }
        break;
    case REG_SELECT_SHADOW_SET: {
        EMU_RefreshCoreContext(flags);
        EMU_RegisterBlockCopy(g.scratch, EMU_ActiveContext());
        g.scratch.values.valid = 0;
        g.scratch.values.regs[REG_CRS_COPY] = 0;
        const int regset = s.regset < 0 ? 0 : s.regset;
        EMU_ReadShadowRegisterSet(g.scratch, regset);
        block = &g.scratch;
        break;
    }
    default:
        break;
    }
    if (!block)
        return Scratch(kStatusUndefined);
    *status = StatusOf(*block);
    return block;
}

std::uint32_t EMU_RegisterStackTop() {
    return g.stackTop;
}

std::string EMU_RegisterValueTip(std::uint64_t value, int bits, bool general) {
    char text[64];
    std::string tip;
    std::snprintf(text, sizeof text, "Hex: %llX", static_cast<unsigned long long>(value));
    tip += text;
    std::snprintf(text, sizeof text, "\nDec: %llu", static_cast<unsigned long long>(value));
    tip += text;
    if (bits > 0 && bits < 64 && (value >> (bits - 1)) & 1) {
        const std::int64_t signedValue = static_cast<std::int64_t>(value | (~0ull << bits));
        std::snprintf(text, sizeof text, "/%lld", static_cast<long long>(signedValue));
        tip += text;
    } else if (bits == 64 && static_cast<std::int64_t>(value) < 0) {
        std::snprintf(text, sizeof text, "/%lld", static_cast<long long>(value));
        tip += text;
    }
    tip += "\nBin: ";
    int top = 7;
    while (top > 0 && ((value >> (8 * top)) & 0xFF) == 0)
        --top;
    for (int b = top; b >= 0; --b) {
        const unsigned byte = static_cast<unsigned>((value >> (8 * b)) & 0xFF);
        for (int i = 7; i >= 0; --i)
            tip += ((byte >> i) & 1) ? '1' : '0';
        if (b)
            tip += '.';
    }
    if (value >= 32 && value <= 126) {
        tip += "\nAscii: '";
        tip += static_cast<char>(value);
        tip += "'";
    }
    if (general) {
        std::snprintf(text, sizeof text, "\nFloat: %g",
                      static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(value))));
        tip += text;
    }
    return tip;
}

int EMU_CmdRegisterSet(std::intptr_t) {
    EMU_ResetRegisterQuery();
    CBF_SkipSpaces();
    const char *nameStart = CBF_GetScanPosition();
    char name[kNameLimit + 2] = {};
    CBF_PushStringPrompt(" <register> ", nullptr);
    CBF_ScanToken(name, kNameLimit + 1, 0, nullptr);
    RegisterFieldRef ref;
    if (Executing()) {
        ref = EMU_ParseRegisterField(name);
        if (ref.kind == 0) {
            CBF_SetScanPosition(nameStart);
            CBF_ErrorAtArgument("##EMU_WRONGREG");
        }
    }
    CBF_SkipSpaces();
    const char *valueStart = CBF_GetScanPosition();
    const TypedValue typed = ScanRegisterValue();
    EMU_ScanRegisterViewOptions();
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    // PP is the program counter as the user sees it.
    const int number = ref.number == REG_PP ? REG_PC : ref.number;
    if (number < 0 || number > kLastWritable) {
        CBF_SetScanPosition(nameStart);
        CBF_ErrorAtArgument("##EMU_WRONGREG");
    }
    const std::uint64_t limit = ref.kind == 2 ? (ref.mask >> ref.shift) : 0xFFFFFFFFull;
    if (typed.value > limit) {
        CBF_SetScanPosition(valueStart);
        CBF_ErrorAtArgument("##cbf_valtoolarge");
    }
    const std::uint32_t given = ~static_cast<std::uint32_t>(typed.dontCare << ref.shift);
    const std::uint32_t mask = ref.mask & given;
    const std::uint32_t value = static_cast<std::uint32_t>(typed.value << ref.shift);
    const int status = WriteInView([&](RegisterBlock &block) {
        return mask == 0 ? 1 : EMU_SetRegisterMasked(block, number, mask, value);
    });
    if (status != 1)
        RaiseStatus(status);
    WIN_AddPendingUpdateFlags(WIN_UPDATE_FULL);
    return 1;
}

int EMU_CmdRegisterInit(std::intptr_t) {
    EMU_ResetRegisterQuery();
    EMU_ScanRegisterViewOptions();
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    const int status = WriteInView([](RegisterBlock &block) { return EMU_WriteRegisterBlock(block, true); });
    if (status != 1)
        RaiseStatus(status);
    WIN_AddPendingUpdateFlags(WIN_UPDATE_FULL);
    return 1;
}

int EMU_CmdRegisterRefresh(std::intptr_t) {
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    EMU_SelectCurrentCoreContext(false);
    EMU_RefreshCoreContext(0);
    EMU_FlushPendingRegisters();
    EMU_ResetCoreStates();
    WIN_AddPendingUpdateFlags(WIN_UPDATE_FULL);
    return 1;
}

int EMU_CmdRegisterStackTop(std::intptr_t) {
    CBF_SkipSpaces();
    std::uint64_t top = 0;
    if (*CBF_GetScanPosition() != 0) {
        const std::uint32_t type = CBF_ScanValue(" <address> ");
        if (Executing() && (type & (PAR_TYPE_INTEGERS | PAR_TYPE_ADDRESS))) {
            const ParResult &r = PAR_Result();
            top = type == PAR_TYPE_ADDRESS ? r.value.adr.Address().address : PAR_IntegerLow64(r.value.i);
        }
    }
    CBF_EndOfArguments();
    if (Executing())
        g.stackTop = static_cast<std::uint32_t>(top);
    return 1;
}

RegisterFrameCommands &EMU_RegisterFrameCommands() {
    static RegisterFrameCommands commands;
    return commands;
}

int EMU_CmdRegisterFrame(std::intptr_t value) {
    const RegisterFrameCommands &frame = EMU_RegisterFrameCommands();
    int (*handler)(std::intptr_t) = nullptr;
    switch (value) {
    case REG_FRAME_COPY:
        handler = frame.copy;
        break;
    case REG_FRAME_SWAP:
        handler = frame.swap;
        break;
    case REG_FRAME_UNDO:
        handler = frame.undo;
        break;
    case REG_FRAME_REDO:
        handler = frame.redo;
        break;
    default:
        break;
    }
    if (handler)
        return handler(value);
    // Nothing moves the register view between frames yet: a script that is only checked passes,
    // one that runs learns plainly that the command does nothing here.
    CBF_EndOfArguments();
    if (Executing())
        CBF_Error("#emu_errncmd");
    return 1;
}

namespace {

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "", 0, EMU_CmdRegisterView, nullptr, nullptr},
    {CBF_TYPECOMMAND, "", "VIEW", "view", 0, EMU_CmdRegisterView, nullptr, nullptr},
    {CBF_TYPECOMMAND, "S", "SET", "Set", 0, EMU_CmdRegisterSet, nullptr, nullptr},
    {CBF_TYPECOMMAND, "I", "INIT", "Init", 0, EMU_CmdRegisterInit, nullptr, nullptr},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, EMU_CmdRegisterInit, nullptr, nullptr},
    {CBF_TYPECOMMAND, "REFRESH", "REFRESH", "REFRESH", 0, EMU_CmdRegisterRefresh, nullptr, nullptr},
    {CBF_TYPECOMMAND, "ST", "STACKTOP", "StackTop", 0, EMU_CmdRegisterStackTop, nullptr, nullptr},
    {CBF_TYPECOMMAND, "LOG", "LOG", "LOG", 0, EMU_CmdRegisterLog, nullptr, nullptr},
    {CBF_TYPECOMMAND, "SWAP", "SWAP", "SWAP", REG_FRAME_SWAP, EMU_CmdRegisterFrame, nullptr, nullptr},
    {CBF_TYPECOMMAND, "COPY", "COPY", "COPY", REG_FRAME_COPY, EMU_CmdRegisterFrame, nullptr, nullptr},
    {CBF_TYPECOMMAND, "UNDO", "UNDO", "UNDO", REG_FRAME_UNDO, EMU_CmdRegisterFrame, nullptr, nullptr},
    {CBF_TYPECOMMAND, "REDO", "REDO", "REDO", REG_FRAME_REDO, EMU_CmdRegisterFrame, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "R", "REGISTER", "Register", CBF_TableRef(groupTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The current context for a function, or the status's message raised in execution.
const RegisterBlock *FunctionContext(bool raise) {
    int status = 0;
    RegisterViewSelect foreground;
    const RegisterBlock *block = EMU_GetRegisterContextFor(foreground, 0, &status);
    if (status == 1 && block)
        return block;
    if (raise) {
        EMU_SetError(status);
        FCT_Error(EMU_StatusCurrentAnchor());
    }
    return nullptr;
}

const RegisterNameRecord *FunctionName(const ParResult *arg) {
    const char *name = FCT_ArgText(arg);
    const RegisterNameRecord *entry = std::strlen(name) <= static_cast<std::size_t>(kNameLimit)
                                          ? EMU_FindRegisterName(Upper(name).c_str())
                                          : nullptr;
    if (!entry)
        FCT_Error("##EMU_WRONGREG");
    return entry;
}

void FnRegister(ParResult *result, const ParResult *const *args) {
    const RegisterNameRecord *entry = FunctionName(args[0]);
    if (!FCT_Executing())
        return;
    const RegisterBlock *block = FunctionContext(true);
    std::uint64_t value = 0;
    if (!EMU_GetFieldValue(*entry, *block, &value))
        FCT_Error("##EMU_UNKNOWNREG");
    FCT_SetInteger(result, static_cast<std::int64_t>(value));
}

void FnRegisterValid(ParResult *result, const ParResult *const *args) {
    const RegisterNameRecord *entry = FunctionName(args[0]);
    if (!FCT_Executing())
        return;
    const RegisterBlock *block = FunctionContext(false);
    std::uint64_t value = 0;
    FCT_SetBoolean(result, block && EMU_GetFieldValue(*entry, *block, &value));
}

void FnRegisterList(ParResult *result, const ParResult *const *args) {
    const std::string name = Upper(FCT_ArgText(args[0]));
    bool found = name.empty();
    for (int t = 0; t < REG_TABLE_COUNT; ++t) {
        int count = 0;
        const RegisterNameRecord *table = EMU_RegisterNameTable(t, &count);
        for (int i = 0; i < count; ++i) {
            if (found) {
                FCT_SetString(result, EMU_RegisterDisplayName(table[i]));
                return;
            }
            found = name == table[i].name;
        }
    }
    if (!found)
        FCT_Error("##EMU_WRONGREG");
    FCT_SetString(result, "");
}

void FnPp(ParResult *result, const ParResult *const *) {
    if (!FCT_Executing())
        return;
    const RegisterBlock *block = FunctionContext(true);
    const ParAddress address{block->values.regs[REG_PP], block->values.regs[REG_PROGRAM_ACCESS], 0};
    result->value.adr = ParAddressElement::Make(FCT_ADDRESS_WIDTH, address);
    result->value.type = PAR_OP_ADDRESS;
    result->length = PAR_LENGTH_ADDRESS;
}

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("Register", FCT_Conventional<FnRegister>, KEL_KIND_HEX, {KEL_KIND_STRING},
                    KEL_FN_CANONICAL, KEL_FUNC_RAWTEXT(0)),
    PAR_FunctionRow("Register.Valid", FCT_Conventional<FnRegisterValid>, KEL_KIND_BOOLEAN, {KEL_KIND_STRING},
                    KEL_FN_CANONICAL, KEL_FUNC_RAWTEXT(0)),
    PAR_FunctionRow("Register.LIST", FCT_Conventional<FnRegisterList>, KEL_KIND_STRING, {KEL_KIND_STRING},
                    KEL_FN_CANONICAL, KEL_FUNC_RAWTEXT(0)),
    PAR_FunctionRow("PP", FnPp, KEL_KIND_ADDRESS, {}, KEL_FN_CANONICAL),
    KelFunctionRecord{},
};

} // namespace

CBF_entry *EMU_RegisterCommandTable() {
    return commandTable;
}

KelFunctionRecord *EMU_RegisterFunctionTable() {
    return g_functions;
}

namespace {

// The name a register is written back with: the first of the general registers, else the named
// control register rather than its CTLn form.
const char *StoreName(int number) {
    for (const int t : {REG_TABLE_GENERAL, REG_TABLE_SPECIAL}) {
        int count = 0;
        const RegisterNameRecord *table = EMU_RegisterNameTable(t, &count);
        const char *found = nullptr;
        for (int i = 0; i < count; ++i) {
            if (table[i].field || static_cast<int>(table[i].value) != number)
                continue;
            if (!found || std::strncmp(found, "CTL", 3) == 0)
                found = table[i].name;
        }
        if (found)
            return found;
    }
    return nullptr;
}

void StoreBlock(const RegisterBlock &block, const char *suffix, void (*line)(const char *)) {
    for (int number = 0; number <= kLastWritable; ++number) {
        const char *name = StoreName(number);
        if (!name || block.status.regs[number] != 0xFFFFFFFFu)
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "Register.Set %s 0x%llX%s", name,
                      static_cast<unsigned long long>(block.values.regs[number]), suffix);
        line(text);
    }
    line("");
}

} // namespace

void EMU_StoreRegisterSettings(void (*line)(const char *text)) {
    const RegisterBlock &current = EMU_ActiveContext();
    if (current.values.valid)
        StoreBlock(current, "", line);
    const int core = EMU_Run().currentCore;
    if (core >= 0 && core < EMU_CoreCount()) {
        const RegisterBlock &traceGo = EMU_TraceGoContext(core);
        if (traceGo.values.valid)
            StoreBlock(traceGo, " /TraceGoSet", line);
    }
}

namespace {

int g_logKindScanned = 0;

int OptLogKind(std::intptr_t kind) {
    g_logKindScanned = static_cast<int>(kind);
    return 1;
}

CBF_entry logOptions[] = {
    {CBF_TYPECOMMAND, "DEF", "DEFAULT", "DEFault", 0, OptLogKind, nullptr, nullptr},
    {CBF_TYPECOMMAND, "ALL", "ALL", "ALL", 1, OptLogKind, nullptr, nullptr},
    {CBF_TYPECOMMAND, "DIAG", "DIAG", "DIAG", 3, OptLogKind, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

std::string LogValue(const RegisterBlock &b, int number) {
    char text[24];
    if (b.status.regs[number] != 0xFFFFFFFFu)
        return "--------";
    std::snprintf(text, sizeof text, "%08X", b.values.regs[number]);
    return text;
}

} // namespace

std::vector<std::string> EMU_RegisterLogLines(const RegisterBlock &b, int kind) {
    std::vector<std::string> lines;
    if (kind == 3) {
        for (int first = 0; first < 88; first += 8) {
            char head[16];
            std::snprintf(head, sizeof head, "%d: ", first);
            std::string line = head;
            for (int n = first; n < first + 8 && n < 88; ++n) {
                const char *name = StoreName(n);
                char word[32];
                std::snprintf(word, sizeof word, "%s=%08X ", name ? name : ("#" + std::to_string(n)).c_str(),
                              b.values.regs[n]);
                line += word;
            }
            lines.push_back(line);
        }
        return lines;
    }
    std::string line;
    for (int number = 0; number <= kLastWritable; ++number) {
        const char *name = StoreName(number);
        if (name)
            line += std::string(name) + "=" + LogValue(b, number) + " ";
    }
    lines.push_back(line);
    return lines;
}

void EMU_LogRegisters() {
    if (!g.logOn || !EMU_ConnectionUp(EMU_SystemMode()) || EMU_SystemMode() == 13)
        return;
    int status = 0;
    RegisterViewSelect foreground;
    const RegisterBlock *b = EMU_GetRegisterContextFor(foreground, 0, &status);
    if (!b || status != 1)
        return;
    // An AREA cuts what is wider than its columns: a line that would not fit is continued on the
    // next one at a register's start, so that no value is lost.
    const std::size_t width = static_cast<std::size_t>(std::max(AREA_GetColumns(g.logArea), 16));
    for (const std::string &line : EMU_RegisterLogLines(*b, g.logKind)) {
        std::size_t start = 0;
        while (line.size() - start > width) {
            std::size_t cut = line.rfind(' ', start + width - 1);
            if (cut == std::string::npos || cut <= start)
                cut = start + width - 1;
            AREA_Print(g.logArea, line.substr(start, cut + 1 - start).c_str());
            start = cut + 1;
        }
        AREA_Print(g.logArea, line.substr(start).c_str());
    }
}

int EMU_CmdRegisterLog(std::intptr_t) {
    CBF_SkipSpaces();
    bool on = false;
    int area = 0;
    const char *p = CBF_GetScanPosition();
    if (*p && *p != '/') {
        char word[16] = {};
        CBF_ScanToken(word, 15, 0, nullptr);
        if (Executing() && Upper(word) != "AREA") {
            CBF_SetScanPosition(p);
            CBF_ErrorAtArgument("##cbf_invkeyw");
        }
        CBF_SkipSpaces();
        char name[64] = {};
        CBF_ScanToken(name, 63, 0, nullptr);
        if (Executing()) {
            area = AREA_FindByName(name);
            if (area < 0)
                CBF_Error("##com_invarea");
        }
        on = true;
    }
    g_logKindScanned = 0;
    CBF_SkipSpaces();
    CBF_ExecuteOptions(logOptions);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    g.logOn = on;
    g.logArea = area;
    g.logKind = g_logKindScanned;
    EMU_LogRegisters();
    return 1;
}

QVX_REGISTER_RESET(ResetRegisterState, QVX_RESET_SUBSYSTEM)
