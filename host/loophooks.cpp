#include "host/loophooks.h"

#include <string>
#include <vector>

namespace {

struct NamedHook {
    std::string name;
    void (*hook)();
};

// Registrations are the program's wiring, made once at start: no reset clears them.
struct Wiring {
    HostScriptEngine script;
    HostRequestServer requests;
    HostDebuggerLink link;
    HostProgramServices program;
    std::vector<NamedHook> turnHooks;
    std::vector<NamedHook> startHooks;
    // Without registered program services a quit still ends the loop.
    int ownExitState = 0;
    int ownExitCode = 0;
};

Wiring &W() {
    static Wiring wiring;
    return wiring;
}

void Register(std::vector<NamedHook> &list, const char *name, void (*hook)()) {
    if (!name || !hook)
        return;
    for (NamedHook &entry : list)
        if (entry.name == name) {
            entry.hook = hook;
            return;
        }
    list.push_back({name, hook});
}

void RunAll(const std::vector<NamedHook> &list) {
    // By index: a hook may register another, which then runs in the same pass.
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].hook();
}

} // namespace

void HOST_SetScriptEngine(const HostScriptEngine &engine) {
    W().script = engine;
}
void HOST_SetRequestServer(const HostRequestServer &server) {
    W().requests = server;
}
void HOST_SetDebuggerLink(const HostDebuggerLink &link) {
    W().link = link;
}
void HOST_SetProgramServices(const HostProgramServices &services) {
    W().program = services;
}
const HostScriptEngine &HOST_ScriptEngine() {
    return W().script;
}
const HostRequestServer &HOST_RequestServer() {
    return W().requests;
}
const HostDebuggerLink &HOST_DebuggerLink() {
    return W().link;
}
const HostProgramServices &HOST_ProgramServices() {
    return W().program;
}

bool HOST_ScriptRunning() {
    return W().script.isRunning && W().script.isRunning();
}
bool HOST_ScriptWaitsForKey() {
    return HOST_ScriptRunning() && W().script.waitsForKey && W().script.waitsForKey();
}
void HOST_StopScript() {
    if (W().script.stop)
        W().script.stop();
}
bool HOST_RequestsPending() {
    return W().requests.pending && W().requests.pending();
}
int HOST_CurrentRequestClient() {
    return W().requests.currentClient ? W().requests.currentClient() : 0;
}
void HOST_Quit(int exitCode, const char *message) {
    if (W().program.quit) {
        W().program.quit(exitCode, message);
    } else if (W().ownExitState < 10) {
        W().ownExitState = 10;
        W().ownExitCode = exitCode;
    }
}
int HOST_ExitState() {
    return W().program.exitState ? W().program.exitState() : W().ownExitState;
}
int HOST_ExitCode() {
    return W().program.exitCode ? W().program.exitCode() : W().ownExitCode;
}

void HOST_RegisterTurnHook(const char *name, void (*hook)()) {
    Register(W().turnHooks, name, hook);
}
void HOST_RegisterStartHook(const char *name, void (*hook)()) {
    Register(W().startHooks, name, hook);
}
void HOST_RunTurnHooks() {
    RunAll(W().turnHooks);
}
void HOST_RunStartHooks() {
    RunAll(W().startHooks);
}
