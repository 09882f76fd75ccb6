#include "emu/config/modules.h"

#include "emu/core/init.h"
#include "emu/core/poll.h"
#include "emu/sysconfig.h"
#include "emu/targetstatus.h"
#include "host/error.h"
#include "host/zrtl/alloc.h"
#include "host/zrtl/resetreg.h"

#include <cstddef>
#include <exception>

namespace {

struct ModuleRegistry {
    // The list: count, capacity and the items (null after a module was destroyed, until the list
    // is compacted). Kept on the host allocator so that a failed growth can be reported.
    int count = 0;
    int capacity = 0;
    CModuleInterface **items = nullptr;

    int phase = 0;
    bool closed = false;
    bool listChanged = false;
    bool reapplyRequested = false;
    bool pendingUpdates = false;
    bool applyInProgress = false;
    int suspendDepth = 0;

    SysApplyLock lock;
    SysComponentModuleLookup lookup = nullptr;
};

ModuleRegistry g_modules;

void FreeList() {
    ZRTL::MemFree(g_modules.items);
    g_modules.items = nullptr;
    g_modules.count = 0;
    g_modules.capacity = 0;
}

void CompactList() {
    int kept = 0;
    for (int i = 0; i < g_modules.count; ++i)
        if (g_modules.items[i])
            g_modules.items[kept++] = g_modules.items[i];
    g_modules.count = kept;
    g_modules.listChanged = false;
}

bool Listed(const CModuleInterface *module) {
    for (int i = 0; i < g_modules.count; ++i)
        if (g_modules.items[i] == module)
            return true;
    return false;
}

bool Append(CModuleInterface *module) {
    if (!g_modules.items) {
        auto *items = static_cast<CModuleInterface **>(ZRTL::MemAlloc(sizeof(CModuleInterface *)));
        if (!items)
            return false;
        g_modules.items = items;
        g_modules.capacity = 1;
        g_modules.count = 0;
    }
    if (g_modules.count == g_modules.capacity) {
        const int after = g_modules.count + 1;
        const int capacity = after + (after + 1) / 2;
        auto *items = static_cast<CModuleInterface **>(ZRTL::MemAlloc(sizeof(CModuleInterface *) * capacity));
        if (!items)
            return false;
        for (int i = 0; i < g_modules.count; ++i)
            items[i] = g_modules.items[i];
        ZRTL::MemFree(g_modules.items);
        g_modules.items = items;
        g_modules.capacity = capacity;
    }
    g_modules.items[g_modules.count++] = module;
    return true;
}

// The first non-1 status stays, an error replaces an earlier non-fatal status.
void Combine(int &result, int status) {
    if (status == 1)
        return;
    if (result == 1 || (result < 128 && status >= 128))
        result = status;
}

// Calls the operation on every module while the result is below 128. The list, its count and the
// entry are read again after every call: a module may register or destroy modules meanwhile.
template <typename Call> int CombinedPass(Call call) {
    int result = 1;
    for (int i = 0; i < g_modules.count && result < 128; ++i)
        if (CModuleInterface *module = g_modules.items[i])
            Combine(result, call(module));
    return result;
}

bool Idle() {
    return g_modules.closed || !g_modules.items;
}

void Unsuspend() {
    if (g_modules.suspendDepth > 0)
        --g_modules.suspendDepth;
}

// The passes that contain a module's command error: the loop ends there and the pass returns what
// was combined before, with applies suspended meanwhile.
template <typename Call> int TrappedPass(Call call) {
    int result = 1;
    ++g_modules.suspendDepth;
    try {
        for (int i = 0; i < g_modules.count && result < 128; ++i)
            if (CModuleInterface *module = g_modules.items[i])
                Combine(result, call(module));
    } catch (const HostErrorUnwind &) {
    }
    Unsuspend();
    return result;
}

template <typename Call> void EachTrapped(Call call) {
    for (int i = 0; i < g_modules.count; ++i)
        if (CModuleInterface *module = g_modules.items[i]) {
            try {
                call(module);
            } catch (const HostErrorUnwind &) {
            }
        }
}

int PendingUpdatePass() {
    if (Idle())
        return 1;
    int result = 1;
    ++g_modules.suspendDepth;
    try {
        if (g_modules.pendingUpdates) {
            g_modules.pendingUpdates = false;
            for (int i = 0; i < g_modules.count; ++i) {
                CModuleInterface *module = g_modules.items[i];
                if (!module || !module->pending)
                    continue;
                module->pending = 0;
                if (result < 128)
                    Combine(result, module->UpdatePending());
                // A failed or incomplete update, and every pending module after it, is retried by
                // the next apply.
                if (result != 1) {
                    module->pending = 1;
                    g_modules.pendingUpdates = true;
                }
                if (g_modules.reapplyRequested) {
                    g_modules.pendingUpdates = true;
                    break;
                }
            }
        }
    } catch (const HostErrorUnwind &) {
    }
    Unsuspend();
    if (g_modules.reapplyRequested && result < 128)
        Combine(result, SYS_ModulesApplyAll());
    return result;
}

} // namespace

CModuleInterface::CModuleInterface(const char *name) : name(name) {
    if (g_modules.phase == 0) {
        owned = 0;
        SYS_ModuleInterfaceRegister(this);
    }
}

CModuleInterface::CModuleInterface(std::int32_t id, const char *name) : CModuleInterface(name ? name : "") {
    this->id = id;
}

CModuleInterface::~CModuleInterface() {
    if (!g_modules.items)
        return;
    for (int i = 0; i < g_modules.count; ++i)
        if (g_modules.items[i] == this) {
            g_modules.items[i] = nullptr;
            g_modules.listChanged = true;
        }
}

CModuleInterfaceC::CModuleInterfaceC(ModuleInterfaceDescriptor *descriptor)
    : CModuleInterface(descriptor->id, descriptor->name), descriptor(descriptor) {}

bool CModuleInterfaceC::Init() {
    return descriptor->Init ? descriptor->Init() : true;
}
bool CModuleInterfaceC::PostInit() {
    return descriptor->PostInit ? descriptor->PostInit() : true;
}
void CModuleInterfaceC::PreExit() {
    if (descriptor->PreExit)
        descriptor->PreExit();
}
void CModuleInterfaceC::Exit() {
    if (descriptor->Exit)
        descriptor->Exit();
}
void CModuleInterfaceC::OnReset(std::uint32_t resetKind) {
    if (descriptor->OnReset)
        descriptor->OnReset(descriptor, resetKind);
}
int CModuleInterfaceC::OnConfigChanged() {
    return descriptor->OnConfigChanged ? descriptor->OnConfigChanged(descriptor) : 1;
}
int CModuleInterfaceC::Apply() {
    return descriptor->Apply ? descriptor->Apply(descriptor) : 1;
}
int CModuleInterfaceC::UpdatePending() {
    return descriptor->UpdatePending ? descriptor->UpdatePending(descriptor) : 1;
}
int CModuleInterfaceC::OnTargetSystemBinding(bool attached, std::uint32_t changeFlags, std::uint32_t extra) {
    return descriptor->OnTargetSystemBinding
               ? descriptor->OnTargetSystemBinding(descriptor, attached, changeFlags, extra)
               : 1;
}
int CModuleInterfaceC::OnModeChange(int mode, bool before) {
    return descriptor->OnModeChange ? descriptor->OnModeChange(descriptor, mode, before) : 1;
}
int CModuleInterfaceC::OnTraceEnableChange(EmuTraceObject *traceObject, bool enabled) {
    return descriptor->OnTraceEnableChange ? descriptor->OnTraceEnableChange(descriptor, traceObject, enabled)
                                           : 1;
}
int CModuleInterfaceC::OnTraceInit(EmuTraceObject *traceObject, int flag) {
    return descriptor->OnTraceInit ? descriptor->OnTraceInit(descriptor, traceObject, flag) : 1;
}

bool SYS_ModuleInterfaceRegister(CModuleInterface *module) {
    if (!module)
        return false;
    if (g_modules.phase == 1)
        g_modules.closed = false;
    bool listed = false;
    if (!g_modules.closed) {
        // A module listed twice would be called twice by every pass.
        if (Listed(module))
            return true;
        listed = Append(module);
    }
    if (!listed && module->owned)
        delete module;
    return listed;
}

void SYS_ModuleInterfaceFromC(ModuleInterfaceDescriptor *descriptor) {
    if (!descriptor || g_modules.closed || descriptor->created)
        return;
    descriptor->created = 1;
    auto *module = new CModuleInterfaceC(descriptor);
    // In phase 0 the constructor listed it already, and registering again keeps the one entry. An
    // owned module that could not be listed is deleted by the registration.
    const bool owned = module->owned;
    if (!SYS_ModuleInterfaceRegister(module)) {
        if (!owned)
            delete module;
        module = nullptr;
    }
    descriptor->module = module;
}

CModuleInterface *SYS_ModuleInterfaceFindById(std::int32_t id) {
    for (int i = 0; i < g_modules.count; ++i)
        if (g_modules.items[i] && g_modules.items[i]->id == id)
            return g_modules.items[i];
    return nullptr;
}

void SYS_ModuleInterfaceCRequestUpdate(ModuleInterfaceDescriptor *descriptor) {
    if (!descriptor || !descriptor->module)
        return;
    descriptor->module->pending = 1;
    g_modules.pendingUpdates = true;
}

void SYS_ModulesSetPhase(int phase) {
    g_modules.phase = phase;
}

bool SYS_ModulesInitAll() {
    for (int i = 0; i < g_modules.count; ++i)
        if (CModuleInterface *module = g_modules.items[i]; module && !module->Init())
            return false;
    return true;
}

bool SYS_ModulesPostInitAll() {
    if (Idle())
        return true;
    for (int i = 0; i < g_modules.count; ++i)
        if (CModuleInterface *module = g_modules.items[i]; module && !module->PostInit())
            return false;
    return true;
}

void SYS_ModulesPreExitAll() {
    EachTrapped([](CModuleInterface *module) { module->PreExit(); });
}

void SYS_ModulesExitAll() {
    if (g_modules.closed)
        return;
    g_modules.closed = true;
    if (!g_modules.items)
        return;
    EachTrapped([](CModuleInterface *module) { module->Exit(); });
    for (int i = 0; i < g_modules.count; ++i)
        if (CModuleInterface *module = g_modules.items[i]; module && module->owned)
            delete module;
    CompactList();
    if (g_modules.count == 0)
        FreeList();
}

void SYS_ModulesRegisterFactoryItems() {
    for (int i = 0; i < g_modules.count; ++i)
        if (CModuleInterface *module = g_modules.items[i])
            module->RegisterFactoryItems();
}

void SYS_ModulesDeclareUIDNames() {
    for (int i = 0; i < g_modules.count; ++i)
        if (CModuleInterface *module = g_modules.items[i])
            module->DeclareUIDNames();
}

void SYS_ModulesResetAll(std::uint32_t resetKind) {
    if (Idle())
        return;
    TrappedPass([resetKind](CModuleInterface *module) {
        module->OnReset(resetKind);
        return 1;
    });
}

int SYS_ModulesConfigChanged() {
    return Idle() ? 1 : CombinedPass([](CModuleInterface *module) { return module->OnConfigChanged(); });
}

int SYS_ModulesTargetSystemBinding(bool attached, std::uint32_t changeFlags, std::uint32_t extra) {
    if (Idle())
        return 1;
    return TrappedPass([=](CModuleInterface *module) {
        return module->OnTargetSystemBinding(attached, changeFlags, extra);
    });
}

int SYS_ModulesModeChange(int mode, bool before) {
    if (Idle())
        return 1;
    return TrappedPass([=](CModuleInterface *module) { return module->OnModeChange(mode, before); });
}

int SYS_ModulesTraceEnableChange(EmuTraceObject *traceObject, bool enabled) {
    if (Idle())
        return 1;
    return CombinedPass(
        [=](CModuleInterface *module) { return module->OnTraceEnableChange(traceObject, enabled); });
}

int SYS_ModulesTraceInit(EmuTraceObject *traceObject, int flag) {
    if (Idle())
        return 1;
    return CombinedPass([=](CModuleInterface *module) { return module->OnTraceInit(traceObject, flag); });
}

int SYS_ModulesConfigCommit(bool before) {
    if (Idle())
        return 1;
    return CombinedPass([=](CModuleInterface *module) { return module->OnConfigCommit(before); });
}

int SYS_ModulesApplyAll() {
    if (Idle())
        return 1;
    if (g_modules.suspendDepth > 0) {
        g_modules.reapplyRequested = true;
        return 1;
    }
    // A nested request is served by the running pass as another iteration.
    if (g_modules.applyInProgress)
        return 1;
    EMU_ProcessRefreshResults();
    g_modules.applyInProgress = true;
    if (g_modules.listChanged)
        CompactList();

    int result = g_modules.lock.acquire ? g_modules.lock.acquire(0) : 1;
    try {
        bool series = result < 128;
        while (series) {
            series = false;
            int iterations = 0;
            for (;;) {
                g_modules.reapplyRequested = false;
                Combine(result, CombinedPass([](CModuleInterface *module) { return module->Apply(); }));
                if (!g_modules.reapplyRequested || result >= 128)
                    break;
                if (++iterations > 4 * g_modules.count)
                    break;
            }
            g_modules.reapplyRequested = false;
            if (result < 128) {
                Combine(result, PendingUpdatePass());
                if (g_modules.reapplyRequested && iterations + 1 <= g_modules.count && result < 128)
                    series = true;
            }
        }
    } catch (const HostErrorUnwind &) {
    }
    g_modules.reapplyRequested = false;
    if (g_modules.lock.release) {
        const int released = g_modules.lock.release();
        if (result == 1)
            result = released;
    }
    g_modules.applyInProgress = false;
    return result;
}

void SYS_ModulesRequestReapply() {
    g_modules.reapplyRequested = true;
}

int SYS_ModulesSuspendApply(bool suspend) {
    if (suspend)
        ++g_modules.suspendDepth;
    else
        Unsuspend();
    return 1;
}

int SYS_ModulesApplyPending() {
    g_modules.suspendDepth = 0;
    if (g_modules.reapplyRequested && !g_modules.closed)
        return SYS_ModulesApplyAll();
    return 1;
}

void SYS_CheckDepends() {
    EMU_CmdEndAndUpdate();
    if (const int status = SYS_ModulesApplyAll(); status != 1) {
        EMU_SetError(status);
        EMU_CheckDeviceError();
    }
}

void SYS_SetComponentModuleLookup(SysComponentModuleLookup lookup) {
    g_modules.lookup = lookup;
}

namespace {
CModuleInterface *Attached(CSRComponent *component) {
    return component && g_modules.lookup ? g_modules.lookup(component) : nullptr;
}
} // namespace

ITraceSink *SYS_ModuleGetTraceSink(CSRComponent *component) {
    CModuleInterface *module = Attached(component);
    return module ? module->GetTraceSink(component) : nullptr;
}
ITraceSource *SYS_ModuleGetTraceSource(CSRComponent *component, std::uint32_t word) {
    CModuleInterface *module = Attached(component);
    return module ? module->GetTraceSource(component, word) : nullptr;
}
ITracePortSettings *SYS_ModuleGetTracePortSettings(CSRComponent *component) {
    CModuleInterface *module = Attached(component);
    return module ? module->GetTracePortSettings(component) : nullptr;
}
ITraceNode *SYS_ModuleGetTraceNode(CSRComponent *component, std::uint32_t word) {
    CModuleInterface *module = Attached(component);
    return module ? module->GetTraceNode(component, word) : nullptr;
}
CSRComponent *SYS_ModuleGetSharedComponent(CSRComponent *component, std::uint32_t word) {
    CModuleInterface *module = Attached(component);
    return module ? module->GetSharedComponent(component, word) : nullptr;
}

void SYS_SetApplyLock(const SysApplyLock &lock) {
    g_modules.lock = lock;
}

const SysApplyLock &SYS_GetApplyLock() {
    return g_modules.lock;
}

int SYS_ModuleListCount() {
    return g_modules.count;
}
CModuleInterface *SYS_ModuleListEntry(int index) {
    return index >= 0 && index < g_modules.count ? g_modules.items[index] : nullptr;
}
bool SYS_ModulesClosed() {
    return g_modules.closed;
}
bool SYS_ModulesHaveList() {
    return g_modules.items != nullptr;
}

void SYS_InstallModuleRegistry() {
    SysConfigSeam &seam = SYS_ConfigSeam();
    seam.moduleReset = [](int flags) { SYS_ModulesResetAll(static_cast<std::uint32_t>(flags)); };
    // Applies asked for during a reset are collected and made once, by the reset's own apply.
    seam.moduleResetBracket = [](bool open) { SYS_ModulesSuspendApply(open); };
    seam.modulesApplyAll = SYS_ModulesApplyAll;
    seam.requestModuleApply = SYS_ModulesRequestReapply;
    EmuHookServices &hooks = EMU_HookServices();
    hooks.initModuleInterfaces = SYS_ModulesInitAll;
    hooks.applyModulePending = SYS_ModulesApplyPending;
}

void SYS_ResetModules() {
    // Owned modules go with the registry; the others belong to someone who still holds them, so
    // they are only unlisted.
    CModuleInterface **items = g_modules.items;
    const int count = g_modules.count;
    g_modules.items = nullptr;
    g_modules.count = 0;
    for (int i = 0; i < count; ++i)
        if (items[i] && items[i]->owned)
            delete items[i];
    ZRTL::MemFree(items);
    g_modules = ModuleRegistry{};
}

QVX_REGISTER_RESET(SYS_ResetModules, QVX_RESET_SUBSYSTEM)
