// The GDB back end: the transport that answers the debugger core's debug-module messages by
// driving one GDB remote connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EmuMessage;
class CGdbRemote;

// The core's breakpoints for the back end: filled by run control, emptied at disconnect.
struct GdbCoreBreakpoint {
    std::uint32_t address = 0;
    std::uint8_t kind = 0; // 0 ordinary
    std::uint16_t thread = 0;
};
struct GdbCoreBreakList {
    std::vector<GdbCoreBreakpoint> entries;
    bool threadSpecific = false;
};
GdbCoreBreakList &GDB_CoreBreakList();

// What the back end needs of the rest of the program; app/ fills it in.
struct GdbBackendSeam {
    bool (*littleEndian)() = nullptr;
    // The address where a step of the current instruction ends; null: the back end works it out
    // from the remote's registers and the instruction at the PC.
    bool (*stepTarget)(std::uint32_t *address) = nullptr;
    // Loads the symbols of a process the connection reported, by its name.
    void (*autoloadProcess)(const char *name) = nullptr;
    int (*registerDiagHandler)(int (*handler)(int, int, int, std::int64_t)) = nullptr;
    // Raises a command error with the text (a failed stop).
    void (*raiseError)(const char *text) = nullptr;
    void (*showWarning)(const char *text) = nullptr;
};
GdbBackendSeam &GDB_Seam();

// A row of the register map: the core's register (key = image word), the remote's number.
struct GdbRegisterRow {
    int key;
    int gdbNumber;
    const char *name;
    int size;
    int offset; // -1: gdbNumber * 4
};
std::vector<GdbRegisterRow> &GDB_RegisterRows();

int GDB_Dispatch(EmuMessage *message, int totalLength);
// Fills the register payload from a `g` reply (all rows, or one row); the reply length.
int GDB_CopyRegisters(EmuMessage *message, const std::uint8_t *g, int gLength, int row);
int GDB_Connect(int subCode, char *device, std::size_t room);
int GDB_Disconnect(bool detach);
void GDB_SetBreakpoints(long process, long thread);
int GDB_StopProcess(long process, long thread);
void GDB_SetTraceLibraryName(const char *text);
void GDB_LoadTraceLibrary();
int GDB_DiagHandler(int code, int argument, int count, std::int64_t value);
// The connection record, null while there is none (tests and diagnostics).
CGdbRemote *GDB_Remote();
// The Nios II address where the step of the instruction at pc ends, from the instruction word and
// the general registers.
std::uint32_t GDB_NiosStepTarget(std::uint32_t pc, std::uint32_t instruction, const std::uint32_t regs[32]);

// "Error loading DLL: <system text> (0x<code>)" for the last load failure of the file.
const char *DLL_LoadErrorText(const char *fileName, const char *systemText, int code);
