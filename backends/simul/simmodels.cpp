#include "backends/simul/simmodels.h"

#include "backends/plugins/plugins.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simports.h"
#include "backends/simul/simrun.h"
#include "backends/simul/simtime.h"
#include "cmd/par/result.h"
#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "win/input/area.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <unordered_map>

// A loaded model (or the one being initialised).
struct SimulModel {
    std::string file;
    char name[256] = {};
    void *library = nullptr;
};

namespace {

constexpr std::size_t kFileNameLimit = 1043;
constexpr std::size_t kTextLimit = 4200;
constexpr std::size_t kPrintLimit = 4096;
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xAA;
// Every 32nd character written to a terminal ends the slice, so that the window is refreshed.
constexpr unsigned kTerminalSliceEvery = 32;

// One registration of a callback: command, reset, exit, Go, Break and terminal lists.
struct Registration {
    SimulModel *owner = nullptr;
    SimulCallback callback = nullptr;
    void *priv = nullptr;
    bool wide = false; // command callbacks: the 64-bit forms of the selected arrays
    int terminal = 0;
};

// The model's handle of a bus callback; the memory map names it by number.
struct BusHandle {
    SimulModel *owner = nullptr;
    int id = 0;
};

struct OpenFile {
    SimulModel *owner = nullptr;
    int flags = 0;
    FileObject *file = nullptr;
    std::string name;
};

struct HeapBlock {
    SimulModel *owner = nullptr;
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes; // guard, user area, guard
};

struct ModelState {
    std::list<std::unique_ptr<SimulModel>> models; // load order
    SimulModel *initialising = nullptr;
    std::list<Registration> commands, resets, exits, gos, breaks, terminals;
    std::list<BusHandle> busHandles;
    std::list<OpenFile> files;
    std::list<HeapBlock> heap;                                            // allocation order
    std::unordered_map<void *, std::list<HeapBlock>::iterator> heapIndex; // by user address
    bool heapDestroyed = false;
    int outputArea = 0;
    unsigned terminalWrites = 0;
    SimulCoreMemory memory; // the models' own accesses to simulated memory
};

ModelState g;

void Warn(const char *text) {
    SIMUL_ReportWarning(text);
}

// Init-only functions refuse outside a model's initialisation with their text.
SimulModel *InitModel(const char *function) {
    if (!g.initialising) {
        Warn((std::string(function) + " called from outside SIMUL_Init").c_str());
        return nullptr;
    }
    return g.initialising;
}

void *Register(std::list<Registration> &list, const char *function, SimulCallback callback, void *priv,
               bool wide = false, int terminal = 0) {
    SimulModel *model = InitModel(function);
    if (!model)
        return nullptr;
    try {
        list.push_back({model, callback, priv, wide, terminal});
    } catch (const std::bad_alloc &) {
        Warn((std::string(function) + " out of memory").c_str());
        return nullptr;
    }
    return &list.back();
}

void CallAll(const std::list<Registration> &list, std::uint32_t kind, SimulModel *only = nullptr) {
    for (const Registration &r : list) {
        if (only && r.owner != only)
            continue;
        SimulCallbackHeader record{kind, 0, SIMUL_CurrentTime()};
        r.callback(SIMUL_Processor(), &record, r.priv);
    }
}

std::string Format(const char *format, va_list *args) {
    char text[kPrintLimit];
    if (!format)
        return {};
    if (args) {
        va_list copy;
        va_copy(copy, *args);
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
    } else {
        std::snprintf(text, sizeof text, "%s", format);
    }
    std::string line = text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

bool GuardIntact(const HeapBlock &block) {
    const std::uint8_t *front = block.bytes.get();
    const std::uint8_t *back = front + kGuard + block.size;
    for (std::size_t i = 0; i < kGuard; ++i)
        if (front[i] != kGuardByte || back[i] != kGuardByte)
            return false;
    return true;
}

void ReportHeapDestroyed() {
    g.heapDestroyed = true;
    Warn("SIMUL_Alloc heap destroyed");
}

void FreeBlock(std::list<HeapBlock>::iterator block) {
    g.heapIndex.erase(block->bytes.get() + kGuard);
    g.heap.erase(block);
}

// Unloading step 3: the model's blocks are checked one by one in allocation order; intact ones are
// freed while the heap is not marked destroyed.
void CheckModelHeap(SimulModel *model) {
    for (auto it = g.heap.begin(); it != g.heap.end();) {
        const auto block = it++;
        if (block->owner != model)
            continue;
        if (!GuardIntact(*block) && !g.heapDestroyed)
            ReportHeapDestroyed();
        if (!g.heapDestroyed)
            FreeBlock(block);
    }
}

// Unloading step 2: every registration of the model goes.
void DropRegistrations(SimulModel *model) {
    auto owned = [model](const auto &r) { return r.owner == model; };
    for (auto *list : {&g.commands, &g.resets, &g.exits, &g.gos, &g.breaks, &g.terminals})
        list->remove_if(owned);
    SIMUL_FreeModelTimers(model);
    SIM_RemoveBusCallbacks(model);
    g.busHandles.remove_if(owned);
    SIM_RemovePortCallbacks(model);
    for (OpenFile &f : g.files)
        if (f.owner == model)
            FILE_Close(f.file);
    g.files.remove_if(owned);
}

void RebuildIndexes() {
    SIM_RebuildAttributeMap();
    SIM_RebuildPortIndex();
}

void Unload(SimulModel *model) {
    CallAll(g.exits, SIMUL_CALL_EXIT, model);
    DropRegistrations(model);
    CheckModelHeap(model);
    PLUG_Release(model->library);
    g.models.remove_if([model](const std::unique_ptr<SimulModel> &m) { return m.get() == model; });
}

// ---- The record of an initialisation or a command ----

// The arrays a SimulInitRecord points into, filled from one command line.
struct InitArrays {
    std::string whole;
    std::vector<std::string> argvText;
    char *argv[SIMUL_MAX_ARGUMENTS] = {};
    std::uint32_t intValue[SIMUL_MAX_ARGUMENTS] = {};
    std::uint32_t address32[SIMUL_MAX_ARGUMENTS] = {};
    std::uint64_t address64[SIMUL_MAX_ARGUMENTS] = {};
    std::uint32_t numValue[SIMUL_MAX_ARGUMENTS] = {};
    std::uint32_t spare[SIMUL_MAX_ARGUMENTS] = {};
    std::uint32_t rangeStart32[SIMUL_MAX_ARGUMENTS] = {};
    std::uint64_t rangeStart64[SIMUL_MAX_ARGUMENTS] = {};
    std::uint64_t numValue64[SIMUL_MAX_ARGUMENTS] = {};
    std::uint32_t addressEnd32[SIMUL_MAX_ARGUMENTS] = {};
    std::uint64_t addressEnd64[SIMUL_MAX_ARGUMENTS] = {};
    std::uint32_t rangeEnd32[SIMUL_MAX_ARGUMENTS] = {};
    std::uint64_t rangeEnd64[SIMUL_MAX_ARGUMENTS] = {};
};

void FillArrays(InitArrays &a, const SimulCommandLine &line) {
    a.whole = line.text.substr(0, kTextLimit - 1);
    const std::size_t count = std::min<std::size_t>(line.arguments.size(), SIMUL_MAX_ARGUMENTS - 1);
    a.argvText.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        const SimulArgument &arg = line.arguments[j];
        const std::size_t from = std::min(arg.offset, a.whole.size());
        const std::size_t to =
            j + 1 < count ? std::min(line.arguments[j + 1].offset, a.whole.size()) : a.whole.size();
        std::string text = a.whole.substr(from, to > from ? to - from : 0);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        a.argvText[j] = std::move(text);
        a.argv[j] = a.argvText[j].data();
        if (j == 0)
            continue; // entry 0 of every value array stays 0
        const std::uint64_t v = arg.value;
        const auto low = static_cast<std::uint32_t>(v);
        switch (arg.type) {
        case PAR_TYPE_INTEGER:
        case PAR_TYPE_HEX:
            a.numValue[j] = low;
            a.numValue64[j] = v;
            [[fallthrough]];
        case PAR_TYPE_ADDRESS:
            a.intValue[j] = a.address32[j] = a.rangeStart32[j] = low;
            a.address64[j] = a.rangeStart64[j] = v;
            break;
        case PAR_TYPE_RANGE:
            a.numValue[j] = low;
            a.numValue64[j] = v;
            [[fallthrough]];
        case PAR_TYPE_ADDRESSRANGE:
            a.intValue[j] = a.address32[j] = a.rangeStart32[j] = low;
            a.address64[j] = a.rangeStart64[j] = v;
            a.addressEnd32[j] = a.rangeEnd32[j] = static_cast<std::uint32_t>(arg.end);
            a.addressEnd64[j] = a.rangeEnd64[j] = arg.end;
            break;
        case PAR_TYPE_TIME:
            a.numValue64[j] = v;
            break;
        default:
            break;
        }
    }
}

SimulInitRecord MakeRecord(InitArrays &a, std::uint32_t kind, char *name, std::size_t argc) {
    SimulInitRecord r{};
    r.kind = kind;
    r.time = kind == SIMUL_CALL_INIT ? 0 : SIMUL_CurrentTime();
    r.one = 1;
    r.name = name;
    r.text = a.whole.c_str();
    r.argc = static_cast<int>(argc);
    r.argv = a.argv;
    r.intValue = a.intValue;
    r.address32 = a.address32;
    r.address64 = a.address64;
    r.numValue = a.numValue;
    r.spare = a.spare;
    r.rangeStart32 = a.rangeStart32;
    r.rangeStart64 = a.rangeStart64;
    r.numValue64 = a.numValue64;
    r.addressEnd32 = a.addressEnd32;
    r.addressEnd64 = a.addressEnd64;
    r.rangeEnd32 = a.rangeEnd32;
    r.rangeEnd64 = a.rangeEnd64;
    return r;
}

void SelectArrays(SimulInitRecord &r, InitArrays &a, bool wide) {
    r.address = wide ? static_cast<void *>(a.address64) : static_cast<void *>(a.address32);
    r.rangeStart = wide ? static_cast<void *>(a.rangeStart64) : static_cast<void *>(a.rangeStart32);
    r.addressEnd = wide ? static_cast<void *>(a.addressEnd64) : static_cast<void *>(a.addressEnd32);
    r.rangeEnd = wide ? static_cast<void *>(a.rangeEnd64) : static_cast<void *>(a.rangeEnd32);
}

// ---- Host functions without a module of their own ----

void HostPrintf(SimulProcessor *, const char *format, va_list *args) {
    AREA_Print(g.outputArea, Format(format, args).c_str());
}

void HostWarning(SimulProcessor *, const char *format, va_list *args) {
    Warn(Format(format, args).c_str());
}

void HostStop(SimulProcessor *) {
    SIM_StopSimulation();
}

void HostEndSlice(SimulProcessor *) {
    SIM_EndSlice();
}

void *HostAlloc(SimulProcessor *, int size) {
    SimulModel *model = InitModel("SIMUL_Alloc");
    if (!model)
        return nullptr;
    try {
        if (size < 0)
            throw std::bad_alloc();
        HeapBlock block;
        block.owner = model;
        block.size = static_cast<std::size_t>(size);
        block.bytes.reset(new std::uint8_t[block.size + 2 * kGuard]());
        std::memset(block.bytes.get(), kGuardByte, kGuard);
        std::memset(block.bytes.get() + kGuard + block.size, kGuardByte, kGuard);
        void *user = block.bytes.get() + kGuard;
        g.heap.push_back(std::move(block));
        g.heapIndex.emplace(user, std::prev(g.heap.end()));
        return user;
    } catch (const std::bad_alloc &) {
        Warn("SIMUL_Alloc out of memory");
        return nullptr;
    }
}

void HostFree(SimulProcessor *, void *user) {
    if (!user)
        return;
    const auto found = g.heapIndex.find(user);
    // A block the heap never handed out is not ours to free.
    if (found == g.heapIndex.end())
        return;
    if (!GuardIntact(*found->second)) {
        ReportHeapDestroyed();
        return;
    }
    if (!g.heapDestroyed)
        FreeBlock(found->second);
}

void *HostRegisterCommand(SimulProcessor *, SimulCallback callback, void *priv, int recordWidth) {
    return Register(g.commands, "SIMUL_RegisterCommandCallback", callback, priv, recordWidth > 4);
}
void *HostRegisterReset(SimulProcessor *, SimulCallback callback, void *priv) {
    return Register(g.resets, "SIMUL_RegisterResetCallback", callback, priv);
}
void *HostRegisterExit(SimulProcessor *, SimulCallback callback, void *priv) {
    return Register(g.exits, "SIMUL_RegisterExitCallback", callback, priv);
}
void *HostRegisterGo(SimulProcessor *, SimulCallback callback, void *priv) {
    return Register(g.gos, "SIMUL_RegisterGoCallback", callback, priv);
}
void *HostRegisterBreak(SimulProcessor *, SimulCallback callback, void *priv) {
    return Register(g.breaks, "SIMUL_RegisterBreakCallback", callback, priv);
}
void *HostRegisterTerminal(SimulProcessor *, SimulCallback callback, void *priv, int terminal) {
    return Register(g.terminals, "SIMUL_RegisterTerminalCallback", callback, priv, false, terminal);
}

std::uint32_t WidthBytes(int bits) {
    return bits == 8 || bits == 16 || bits == 32 ? static_cast<std::uint32_t>(bits / 8) : 0;
}

// The models' reads: a bus cycle (flag set) only while running, a debug access at any time outside
// the initialisation.
int ReadMemory(const char *function, int bus, const std::uint32_t *address, int bits, int busCycle,
               std::uint32_t *value) {
    *value = 0;
    if (g.initialising) {
        Warn((std::string(function) + " called from SIMUL_Init").c_str());
        return -1;
    }
    if (busCycle && !SIM_Running()) {
        Warn("SIMUL_ReadMemory called while stopped");
        return -1;
    }
    const std::uint32_t width = WidthBytes(bits);
    if (!address || width == 0 || bus < 0)
        return -1;
    const std::uint32_t cycle = busCycle ? SIMUL_CYCLE_READ : SIMUL_CYCLE_DEBUG;
    SIM_ResetShortcuts(&g.memory);
    return SIM_BusRead(g.memory, *address, SIMUL_AccessWord(static_cast<std::uint32_t>(bus), cycle, width),
                       value) < 0
               ? (*value = 0, -1)
               : 1;
}

int WriteMemory(int bus, const std::uint32_t *address, int bits, int busCycle, std::uint32_t value) {
    if (g.initialising) {
        Warn("SIMUL_SetMemory called from SIMUL_Init");
        return -1;
    }
    if (busCycle && !SIM_Running()) {
        Warn("SIMUL_WriteMemory called while stopped");
        return -1;
    }
    const std::uint32_t width = WidthBytes(bits);
    if (!address || width == 0 || bus < 0)
        return -1;
    const std::uint32_t cycle = busCycle ? SIMUL_CYCLE_WRITE : SIMUL_CYCLE_DEBUG;
    SIM_ResetShortcuts(&g.memory);
    return SIM_MemoryWrite(g.memory, *address,
                           SIMUL_AccessWord(static_cast<std::uint32_t>(bus), cycle, width), value) < 0
               ? -1
               : 1;
}

int HostReadMemory(SimulProcessor *, int bus, const std::uint32_t *address, int bits, int busCycle,
                   std::uint32_t *result) {
    std::uint32_t value = 0;
    const int status = ReadMemory("SIMUL_ReadMemory", bus, address, bits, busCycle, &value);
    if (result)
        *result = value;
    return status;
}
int HostGetMemory(SimulProcessor *, int bus, const std::uint32_t *address, int bits, int busCycle,
                  std::uint64_t *result) {
    std::uint32_t value = 0;
    const int status = ReadMemory("SIMUL_GetMemory", bus, address, bits, busCycle, &value);
    if (result)
        *result = value;
    return status;
}
int HostWriteMemory(SimulProcessor *, int bus, const std::uint32_t *address, int bits, int busCycle,
                    const std::uint32_t *data) {
    return WriteMemory(bus, address, bits, busCycle, data ? *data : 0);
}
int HostSetMemory(SimulProcessor *, int bus, const std::uint32_t *address, int bits, int busCycle,
                  const std::uint64_t *data) {
    return WriteMemory(bus, address, bits, busCycle, data ? static_cast<std::uint32_t>(*data) : 0);
}

void *RegisterBus(bool write, SimulCallback callback, void *priv, int bus, const std::uint32_t *start,
                  const std::uint32_t *end, int recordWidth) {
    const char *function = write ? "SIMUL_RegisterBusWriteCallback" : "SIMUL_RegisterBusReadCallback";
    SimulModel *model = InitModel(function);
    if (!model || !start || !end || bus < 0)
        return nullptr;
    try {
        g.busHandles.push_back({model, 0});
    } catch (const std::bad_alloc &) {
        Warn((std::string(function) + " out of memory").c_str());
        return nullptr;
    }
    // Both signatures take three pointers; the memory paths pass the processor record first.
    g.busHandles.back().id =
        SIM_AddBusCallback(model, write, reinterpret_cast<SimulBusCallback>(callback), priv,
                           static_cast<std::uint32_t>(bus), *start, *end, recordWidth > 4);
    return &g.busHandles.back();
}

void *HostRegisterBusRead(SimulProcessor *, SimulCallback callback, void *priv, int bus,
                          const std::uint32_t *start, const std::uint32_t *end, int recordWidth) {
    return RegisterBus(false, callback, priv, bus, start, end, recordWidth);
}
void *HostRegisterBusWrite(SimulProcessor *, SimulCallback callback, void *priv, int bus,
                           const std::uint32_t *start, const std::uint32_t *end, int recordWidth) {
    return RegisterBus(true, callback, priv, bus, start, end, recordWidth);
}

int HostRelocateBus(SimulProcessor *, void *handle, int bus, const std::uint32_t *start,
                    const std::uint32_t *end) {
    if (!handle) {
        Warn("SIM_RelocateBus with zero id");
        return -1;
    }
    if (!start || !end || bus < 0)
        return -1;
    const auto *h = static_cast<const BusHandle *>(handle);
    return SIM_RelocateBus(h->id, static_cast<std::uint32_t>(bus), *start, *end) ? 1 : -1;
}

// Resources shared between simulator instances come with the multi-instance work; until then a
// model is told that none can be created.
int HostCreateShared(SimulProcessor *, int) {
    if (!InitModel("SIMUL_CreateSharedResource"))
        return -1;
    Warn("could not create shared memory");
    return -1;
}
int HostReadShared(SimulProcessor *, int, int, void *) {
    return -1;
}
int HostWriteShared(SimulProcessor *, int, int, const void *) {
    return -1;
}

OpenFile *FileOf(void *handle) {
    for (OpenFile &f : g.files)
        if (&f == handle)
            return &f;
    return nullptr;
}

std::uint32_t FileMode(int flags) {
    std::uint32_t mode = (flags & 0x100) ? 0x80000000u : 0x40000000u;
    if (flags & 0x01)
        mode += 0x01000000;
    if (flags & 0x02)
        mode += 0x03000000;
    if ((flags & 0x10) && !(flags & 0x20))
        mode += 0x17000000;
    return mode;
}

void *HostOpenFile(SimulProcessor *, const char *name, int flags) {
    SimulModel *model = InitModel("SIMUL_OpenFile");
    if (!model || !name)
        return nullptr;
    FileObject *file = FILE_Open(name, FileMode(flags));
    if (!file)
        return nullptr;
    if ((flags & 0x20) && FILE_GetSize64(file) >= 0)
        FILE_Seek64(file, FILE_GetSize64(file));
    try {
        g.files.push_back({model, flags, file, std::string(name).substr(0, kFileNameLimit)});
    } catch (const std::bad_alloc &) {
        FILE_Close(file);
        Warn("SIMUL_OpenFile out of memory");
        return nullptr;
    }
    return &g.files.back();
}

void HostCloseFile(SimulProcessor *, void *handle) {
    OpenFile *f = FileOf(handle);
    if (!f)
        return;
    FILE_Close(f->file);
    g.files.remove_if([f](const OpenFile &o) { return &o == f; });
}

int HostReadFile(SimulProcessor *, void *handle, void *buffer, int length) {
    OpenFile *f = FileOf(handle);
    if (!f || !buffer || length < 0)
        return -1;
    return static_cast<int>(FILE_Read(f->file, buffer, static_cast<std::size_t>(length)));
}

int HostWriteFile(SimulProcessor *, void *handle, const void *buffer, int length) {
    OpenFile *f = FileOf(handle);
    if (!f || !buffer || length < 0)
        return -1;
    return static_cast<int>(FILE_Write(f->file, buffer, static_cast<std::size_t>(length)));
}

int HostReadLine(SimulProcessor *, void *handle, char *buffer, int size) {
    OpenFile *f = FileOf(handle);
    if (!f || !buffer || size < 1)
        return -1;
    const std::int64_t n = FILE_ReadUntil(f->file, buffer, static_cast<std::size_t>(size - 1), '\n');
    if (n < 0)
        return -1;
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int HostWriteLine(SimulProcessor *, void *handle, const char *text) {
    OpenFile *f = FileOf(handle);
    if (!f || !text)
        return -1;
    return static_cast<int>(FILE_Write(f->file, text, std::strlen(text)));
}

int HostSeekFile(SimulProcessor *, void *handle, int offset, int origin) {
    OpenFile *f = FileOf(handle);
    if (!f || origin < 0 || origin > 2)
        return -1;
    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? FILE_Tell64(f->file) : FILE_GetSize64(f->file);
    const std::int64_t position = base + static_cast<std::int64_t>(offset);
    if (base < 0 || position < 0)
        return -1;
    return FILE_Seek64(f->file, position) < 0 ? -1 : static_cast<int>(position);
}

// The terminal windows of the simulator come with the terminal work: no terminal exists yet.
int HostReadTerminal(SimulProcessor *, int) {
    return -1;
}
int HostWriteTerminal(SimulProcessor *, int, int) {
    if (++g.terminalWrites % kTerminalSliceEvery == 0)
        SIM_EndSlice();
    return -1;
}
int HostStateTerminal(SimulProcessor *, int) {
    return 16;
}

std::uint64_t ClockCycles(SimulProcessor *p, int selector, std::uint64_t *result) {
    return SIMUL_GetClockCycles(p, selector, result);
}

SimulProcessor g_processor = {
    {0, 4, 4, 0, 1, 0, 0, 0},
    {
        HostPrintf,
        HostWarning,
        HostStop,
        HostEndSlice,
        HostAlloc,
        HostFree,
        HostRegisterCommand,
        HostRegisterReset,
        HostRegisterExit,
        SIMUL_GetClockFrequency,
        SIMUL_SetClockFrequency,
        SIMUL_GetClockPeriod,
        SIMUL_SetClockPeriod,
        SIMUL_GetTime,
        ClockCycles,
        SIMUL_Stall,
        SIMUL_StartTimer,
        SIMUL_StopTimer,
        SIMUL_StopAllTimers,
        SIMUL_RegisterTimerCallback,
        HostReadMemory,
        HostGetMemory,
        HostWriteMemory,
        HostSetMemory,
        HostRegisterBusRead,
        HostRegisterBusWrite,
        HostRelocateBus,
        SIMUL_GetPort,
        SIMUL_GetPort64,
        SIMUL_SetPort,
        SIMUL_SetPort64,
        SIMUL_RegisterPortChangeCallback,
        HostCreateShared,
        HostReadShared,
        HostWriteShared,
        HostOpenFile,
        HostCloseFile,
        HostReadFile,
        HostWriteFile,
        HostReadLine,
        HostWriteLine,
        HostSeekFile,
        HostReadTerminal,
        HostWriteTerminal,
        HostStateTerminal,
        HostRegisterTerminal,
        HostRegisterGo,
        HostRegisterBreak,
    },
};

// Back to the start: libraries are released without their exit callbacks (nothing of the
// simulator is left for them to act on).
void ResetModels() {
    for (OpenFile &f : g.files)
        FILE_Close(f.file);
    for (auto &model : g.models)
        PLUG_Release(model->library);
    g.models.clear();
    g.initialising = nullptr;
    for (auto *list : {&g.commands, &g.resets, &g.exits, &g.gos, &g.breaks, &g.terminals})
        list->clear();
    g.busHandles.clear();
    g.files.clear();
    g.heapIndex.clear();
    g.heap.clear();
    g.heapDestroyed = false;
    g.outputArea = 0;
    g.terminalWrites = 0;
    g.memory = SimulCoreMemory{};
    SIMUL_WriteProcessorWords(false);
}

QVX_REGISTER_RESET(ResetModels, QVX_RESET_SUBSYSTEM)

} // namespace

SimulProcessor *SIMUL_Processor() {
    return &g_processor;
}

void SIMUL_WriteProcessorWords(bool bigEndian) {
    const std::uintptr_t words[5] = {bigEndian ? 1u : 0u, 4, 4, 0, 1};
    std::copy(std::begin(words), std::end(words), g_processor.words);
}

void SIMUL_CallGoCallbacks() {
    CallAll(g.gos, SIMUL_CALL_GO);
}
void SIMUL_CallBreakCallbacks() {
    CallAll(g.breaks, SIMUL_CALL_BREAK);
}
void SIMUL_CallResetCallbacks() {
    CallAll(g.resets, SIMUL_CALL_RESET);
}

SimulModel *SIMUL_InitialisingModel() {
    return g.initialising;
}

bool SIMUL_LoadModel(const char *file, const SimulCommandLine &line) {
    auto model = std::make_unique<SimulModel>();
    model->file = std::string(file).substr(0, kFileNameLimit);
    auto arrays = std::make_unique<InitArrays>();
    FillArrays(*arrays, line);
    SimulInitRecord record = MakeRecord(*arrays, SIMUL_CALL_INIT, model->name, arrays->argvText.size());
    SimulModel *m = model.get();
    g.initialising = m;
    SIMUL_SetInitialisingModel(m);
    struct EndInit {
        ~EndInit() {
            g.initialising = nullptr;
            SIMUL_SetInitialisingModel(nullptr);
        }
    } endInit;
    void *library = PLUG_LoadSimulatorModel(SIMUL_Processor(), &record, model->file.c_str());
    g.initialising = nullptr;
    SIMUL_SetInitialisingModel(nullptr);
    if (!library) {
        DropRegistrations(m);
        // Blocks of a model that never loaded have no owner left to free them.
        CheckModelHeap(m);
        SIM_RebuildPortIndex();
        return false;
    }
    m->name[sizeof m->name - 1] = '\0';
    m->library = library;
    g.models.push_back(std::move(model));
    RebuildIndexes();
    return true;
}

int SIMUL_UnloadModels(const char *file) {
    std::vector<SimulModel *> chosen;
    for (auto &model : g.models)
        if (!file || model->file == file)
            chosen.push_back(model.get());
    for (SimulModel *model : chosen)
        Unload(model);
    if (!chosen.empty())
        RebuildIndexes();
    return static_cast<int>(chosen.size());
}

int SIMUL_CallCommandCallbacks(const SimulCommandLine &line) {
    if (g.commands.empty())
        return 0;
    auto arrays = std::make_unique<InitArrays>();
    FillArrays(*arrays, line);
    for (const Registration &r : g.commands) {
        SimulInitRecord record =
            MakeRecord(*arrays, SIMUL_CALL_COMMAND, r.owner->name, arrays->argvText.size());
        SelectArrays(record, *arrays, r.wide);
        const int result = r.callback(SIMUL_Processor(), &record, r.priv);
        r.owner->name[sizeof r.owner->name - 1] = '\0';
        if (result != 0)
            return result;
    }
    return 0;
}

void SIMUL_ResetModelHost() {
    SIMUL_UnloadModels(nullptr);
    // Serves a pending rebuild request too.
    RebuildIndexes();
    SIMUL_ResetQueueSentinels();
    g.outputArea = 0;
}

void SIMUL_SetOutputArea(int area) {
    g.outputArea = area;
}
int SIMUL_OutputArea() {
    return g.outputArea;
}

std::vector<SimulModelInfo> SIMUL_ListModels() {
    std::vector<SimulModelInfo> list;
    for (auto &model : g.models)
        list.push_back({model->file, model->name});
    return list;
}

int SIMUL_CallTerminalCallback(int terminal, std::uint32_t value) {
    for (const Registration &r : g.terminals) {
        if (r.terminal != terminal)
            continue;
        SimulTerminalRecord record{SIMUL_CALL_TERMINAL, 0, SIMUL_CurrentTime(), value};
        return SIMUL_CallModel(r.callback, SIMUL_Processor(), &record, r.priv);
    }
    return -1;
}

bool SIMUL_HeapDestroyed() {
    return g.heapDestroyed;
}

std::size_t SIMUL_HeapBlockCount() {
    return g.heap.size();
}
