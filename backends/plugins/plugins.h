// Loading of the plug-in libraries that other parties write against the program's interfaces:
// each kind is entered through one export of a fixed name. The steps every kind shares (open, look
// up an export, report a failure with the system's text, release) are here once; the kinds add
// their own call and their own idea of success.
#pragma once

// Opens the library by the name given, unchanged; null after showing the system's text as a fatal
// error.
void *PLUG_Open(const char *file);
// The export's address; null after showing the system's text as a fatal error and releasing the
// library.
void *PLUG_Entry(void *library, const char *exportName);
// The operating system's result (0 when released).
int PLUG_Release(void *library);

// A simulator peripheral model: opens it and calls SIMUL_Interface(processor, record). The library
// handle when the entry returned 1; else null with the library released ("Model initialization
// failed" when the entry refused).
void *PLUG_LoadSimulatorModel(void *processor, void *initRecord, const char *file);
// The result of the last SIMUL_Interface call.
int PLUG_LastSimulatorResult();
