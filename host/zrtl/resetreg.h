// The one list of module resets. A module that keeps state registers the routine that puts it back
// to its start-up state; QVX_ResetAll runs them all (start-up of a test, the shared test fixture).
//
// Resets run by floor, the highest first, because state of a higher floor points into lower ones
// (script dialogs own windows, windows own cells and items): the owner lets go before what it
// points at is cleared. Within a floor they run in name order, so the order does not depend on the
// order in which the linker placed the modules.
#pragma once

#include <string>
#include <vector>

enum QvxResetFloor : int {
    QVX_RESET_SUBSYSTEM = 0, // debugger subsystems and the composition root's own records
    QVX_RESET_SERVICES = 1,  // script engine, host commands, remote control
    QVX_RESET_WINDOWS = 2,   // window system, menus, dialogs
    QVX_RESET_COMMANDS = 3,  // command framework and expression parser
    QVX_RESET_HOST = 4,      // host platform: drivers, files, memory
    QVX_RESET_BOTTOM = 5,    // utility library, numbers, POSIX layer
};

// Enters a reset once (the same name again replaces the routine).
void QVX_RegisterReset(const char *name, void (*reset)(), int floor);
// Runs every registered reset.
void QVX_ResetAll();
// Whether a reset of that name is registered.
bool QVX_HasReset(const char *name);
// Names that two different routines registered: the later one silently replaced the earlier, so the
// first module's state was never reset. Two modules that picked the same function name cause it.
const std::vector<std::string> &QVX_ResetNameClashes();

// Registers the module's reset when the module is part of the program: a module that is linked in
// has its state, and its reset with it.
struct QvxResetRegistrar {
    QvxResetRegistrar(const char *name, void (*reset)(), int floor) { QVX_RegisterReset(name, reset, floor); }
};
#define QVX_REGISTER_RESET(fn, floor)                                                                        \
    namespace {                                                                                              \
    const QvxResetRegistrar qvxResetRegistrar_##fn{#fn, fn, floor};                                          \
    }
