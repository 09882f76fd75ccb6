// The loaded peripheral models: the processor record every model call receives with its host
// functions, the list of models in load order, the registrations each model makes while it
// initialises, and the loading, command calls and unloading of models.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backends/simul/simulapi.h"

struct SimulModel;

SimulProcessor *SIMUL_Processor();
// Words 0 to 4 of the processor record, written at every simulator reset with the system coming up.
void SIMUL_WriteProcessorWords(bool bigEndian);
// The callbacks of all models in registration order with the record kind and the current time.
void SIMUL_CallGoCallbacks();    // kind 512
void SIMUL_CallBreakCallbacks(); // kind 1024
void SIMUL_CallResetCallbacks(); // kind 64

// The model whose SIMUL_Interface call is running; null at all other times.
SimulModel *SIMUL_InitialisingModel();

// One argument of a command line as the parser gave it. The offset is where its text begins in the
// command text; argument 0 (the first word) begins at offset 0.
struct SimulArgument {
    std::uint32_t type = 0; // ParResultType: Integer, Hex, Address, Range, Addressrange, Time, String
    std::uint64_t value = 0;
    std::uint64_t end = 0; // Range and Addressrange
    std::size_t offset = 0;
};
struct SimulCommandLine {
    std::string text;
    std::vector<SimulArgument> arguments;
};
// The arguments behind the first word that the records hold.
constexpr int SIMUL_MAX_COMMAND_ARGUMENTS = SIMUL_MAX_ARGUMENTS - 2;

// Loads a model library and initialises it with the line (argument 0 its file name); false when it
// did not load (the loader showed why), leaving no model and no registration.
bool SIMUL_LoadModel(const char *file, const SimulCommandLine &line);
// Unloads every model loaded from exactly that file, or every model for null; the number unloaded.
int SIMUL_UnloadModels(const char *file);
// Passes a command line to the models' command callbacks in registration order until one takes it;
// its result, or 0 when none did.
int SIMUL_CallCommandCallbacks(const SimulCommandLine &line);
// The model-host reset: every model unloaded, the event queue's sentinels renewed, model output
// back to AREA 0.
void SIMUL_ResetModelHost();

// The AREA of SIMUL_Printf.
void SIMUL_SetOutputArea(int area);
int SIMUL_OutputArea();

// What the model list shows, in load order.
struct SimulModelInfo {
    std::string file;
    std::string name;
};
std::vector<SimulModelInfo> SIMUL_ListModels();

// A terminal window hands a value to the first callback registered for its terminal number: the
// callback's result, or -1 when there is none.
int SIMUL_CallTerminalCallback(int terminal, std::uint32_t value);

// True once a damaged heap block was found; from then on no model heap block is freed.
bool SIMUL_HeapDestroyed();
// Heap blocks allocated and not yet freed (all models).
std::size_t SIMUL_HeapBlockCount();
