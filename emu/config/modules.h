// The module interface registry: the feature areas that react to the same system events
// (start-up, shut-down, reset, configuration change and commit, mode switches, trace changes)
// each register one CModuleInterface; the event sources call one pass that walks the list in
// registration order. The apply pass is the one way module settings reach the hardware.
//
// Result codes follow the target status convention: 1 success, below 128 a non-fatal status,
// 128 and above an error.
#pragma once

#include <cstdint>

class CSRComponent;
struct EmuTraceObject;
class ITraceSink;
class ITraceSource;
class ITracePortSettings;
class ITraceNode;

class CModuleInterface {
public:
    // In phase 0 the module registers itself and belongs to whoever made it; otherwise the creator
    // registers it and the registry owns it.
    explicit CModuleInterface(const char *name);
    CModuleInterface(std::int32_t id, const char *name);
    virtual ~CModuleInterface();
    CModuleInterface(const CModuleInterface &) = delete;
    CModuleInterface &operator=(const CModuleInterface &) = delete;

    virtual bool Init() { return true; }
    virtual bool PostInit() { return true; }
    virtual void PreExit() {}
    virtual void Exit() {}
    virtual void RegisterFactoryItems() {}
    virtual void DeclareUIDNames() {}
    virtual void OnReset(std::uint32_t resetKind) { (void)resetKind; }
    virtual int OnConfigChanged() { return 1; }
    virtual int Apply() { return 1; }
    virtual int UpdatePending() { return 1; }
    virtual int OnTargetSystemBinding(bool attached, std::uint32_t changeFlags, std::uint32_t extra) {
        (void)attached, (void)changeFlags, (void)extra;
        return 1;
    }
    virtual int OnModeChange(int mode, bool before) {
        (void)mode, (void)before;
        return 1;
    }
    virtual int OnTraceEnableChange(EmuTraceObject *traceObject, bool enabled) {
        (void)traceObject, (void)enabled;
        return 1;
    }
    virtual int OnTraceInit(EmuTraceObject *traceObject, int flag) {
        (void)traceObject, (void)flag;
        return 1;
    }
    virtual int OnConfigCommit(bool before) {
        (void)before;
        return 1;
    }
    virtual ITraceSink *GetTraceSink(CSRComponent *component) {
        (void)component;
        return nullptr;
    }
    virtual ITraceSource *GetTraceSource(CSRComponent *component, std::uint32_t word) {
        (void)component, (void)word;
        return nullptr;
    }
    virtual ITracePortSettings *GetTracePortSettings(CSRComponent *component) {
        (void)component;
        return nullptr;
    }
    virtual ITraceNode *GetTraceNode(CSRComponent *component, std::uint32_t word) {
        (void)component, (void)word;
        return nullptr;
    }
    virtual CSRComponent *GetSharedComponent(CSRComponent *component, std::uint32_t word) {
        (void)component, (void)word;
        return nullptr;
    }

    std::int32_t id = 0;
    const char *name = "";
    // Set when the module asked for a deferred update (UpdatePending in the next apply).
    std::uint8_t pending = 0;
    // The registry destroys the module at shut-down.
    std::uint8_t owned = 1;
};

// A module written as a plain C table: every callback may be null, and then the operation keeps
// its default.
struct ModuleInterfaceDescriptor;
class CModuleInterfaceC;
struct ModuleInterfaceDescriptor {
    std::int32_t id = 0;
    const char *name = nullptr;
    void (*OnReset)(ModuleInterfaceDescriptor *descriptor, std::uint32_t resetKind) = nullptr;
    int (*OnConfigChanged)(ModuleInterfaceDescriptor *descriptor) = nullptr;
    int (*Apply)(ModuleInterfaceDescriptor *descriptor) = nullptr;
    int (*UpdatePending)(ModuleInterfaceDescriptor *descriptor) = nullptr;
    int (*OnTargetSystemBinding)(ModuleInterfaceDescriptor *descriptor, bool attached,
                                 std::uint32_t changeFlags, std::uint32_t extra) = nullptr;
    int (*OnModeChange)(ModuleInterfaceDescriptor *descriptor, int mode, bool before) = nullptr;
    int (*OnTraceEnableChange)(ModuleInterfaceDescriptor *descriptor, EmuTraceObject *traceObject,
                               bool enabled) = nullptr;
    int (*OnTraceInit)(ModuleInterfaceDescriptor *descriptor, EmuTraceObject *traceObject,
                       int flag) = nullptr;
    void (*Exit)() = nullptr;
    bool (*Init)() = nullptr;
    bool (*PostInit)() = nullptr;
    void (*PreExit)() = nullptr;
    std::uint8_t created = 0;
    CModuleInterfaceC *module = nullptr;
};

class CModuleInterfaceC : public CModuleInterface {
public:
    CModuleInterfaceC(ModuleInterfaceDescriptor *descriptor);

    bool Init() override;
    bool PostInit() override;
    void PreExit() override;
    void Exit() override;
    void OnReset(std::uint32_t resetKind) override;
    int OnConfigChanged() override;
    int Apply() override;
    int UpdatePending() override;
    int OnTargetSystemBinding(bool attached, std::uint32_t changeFlags, std::uint32_t extra) override;
    int OnModeChange(int mode, bool before) override;
    int OnTraceEnableChange(EmuTraceObject *traceObject, bool enabled) override;
    int OnTraceInit(EmuTraceObject *traceObject, int flag) override;

    ModuleInterfaceDescriptor *descriptor = nullptr;
};

// Registration. A closed registry refuses (false) unless the phase is 1 (a new start-up); so does
// a module already listed, which is not added twice. An owned module that cannot be listed is
// destroyed: nobody else would.
bool SYS_ModuleInterfaceRegister(CModuleInterface *module);
void SYS_ModuleInterfaceFromC(ModuleInterfaceDescriptor *descriptor);
CModuleInterface *SYS_ModuleInterfaceFindById(std::int32_t id);
void SYS_ModuleInterfaceCRequestUpdate(ModuleInterfaceDescriptor *descriptor);
void SYS_ModulesSetPhase(int phase);

// Passes over all modules, in list order.
bool SYS_ModulesInitAll();
bool SYS_ModulesPostInitAll();
void SYS_ModulesPreExitAll();
void SYS_ModulesExitAll();
void SYS_ModulesRegisterFactoryItems();
void SYS_ModulesDeclareUIDNames();
void SYS_ModulesResetAll(std::uint32_t resetKind);
int SYS_ModulesConfigChanged();
int SYS_ModulesApplyAll();
int SYS_ModulesTargetSystemBinding(bool attached, std::uint32_t changeFlags, std::uint32_t extra);
int SYS_ModulesModeChange(int mode, bool before);
int SYS_ModulesTraceEnableChange(EmuTraceObject *traceObject, bool enabled);
int SYS_ModulesTraceInit(EmuTraceObject *traceObject, int flag);
int SYS_ModulesConfigCommit(bool before);

// Apply control.
void SYS_ModulesRequestReapply();
int SYS_ModulesSuspendApply(bool suspend);
int SYS_ModulesApplyPending();
// DIAG CHECKDEPENDS: one apply pass; a failure is recorded and reported.
void SYS_CheckDepends();

// The module attached to a configuration component answers these. The configuration-module
// records come later: until a lookup is registered every query gives null.
using SysComponentModuleLookup = CModuleInterface *(*)(CSRComponent *component);
void SYS_SetComponentModuleLookup(SysComponentModuleLookup lookup);
ITraceSink *SYS_ModuleGetTraceSink(CSRComponent *component);
ITraceSource *SYS_ModuleGetTraceSource(CSRComponent *component, std::uint32_t word);
ITracePortSettings *SYS_ModuleGetTracePortSettings(CSRComponent *component);
ITraceNode *SYS_ModuleGetTraceNode(CSRComponent *component, std::uint32_t word);
CSRComponent *SYS_ModuleGetSharedComponent(CSRComponent *component, std::uint32_t word);

// The shared-resource client lock around the apply pass (mode 0; a status, 1 success). Without
// one the pass runs unlocked.
struct SysApplyLock {
    int (*acquire)(int mode) = nullptr;
    int (*release)() = nullptr;
};
void SYS_SetApplyLock(const SysApplyLock &lock);
// The lock as registered, for the configuration change that holds it across its steps.
const SysApplyLock &SYS_GetApplyLock();

// Test view of the registry: the list as it is (null entries included) and its flags.
int SYS_ModuleListCount();
CModuleInterface *SYS_ModuleListEntry(int index);
bool SYS_ModulesClosed();
bool SYS_ModulesHaveList();

void SYS_ResetModules();

// Puts the registry into the configuration seam (global reset, its bracket, the apply and its
// request) and the debugger core's hooks (module initialisation, the pending apply of each turn).
// Their resets empty them, so the composition root runs it at start and after each reset.
void SYS_InstallModuleRegistry();
