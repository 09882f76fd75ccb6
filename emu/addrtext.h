// Address texts and default access classes: the short form of an address for messages and
// command lines ("P:0x1000"), the fixed form for aligned columns ("   P:00001000"), both with the
// machine or address-space prefix the system configuration asks for; the fitting of such a text
// into a narrower column with its cut mark; and the completion of an address whose access class
// was left open from the current core's program and data classes.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

// What the texts and completions depend on, supplied by the layers that own it. A null entry
// answers as if nothing were configured: no machine or space IDs, no valid register context
// (whose class pairs are then 0), code addresses of trace not in the VM: class, no auxiliary
// processor, no column tables.
struct EmuCoreClassPairs {
    std::uint32_t programAccess = 0, programAttribute = 0; // of the program counter
    std::uint32_t dataAccess = 0, dataAttribute = 0;       // of the context's data class
    bool valid = false;                                    // the register context is valid
};
struct EmuAddressServices {
    std::uint8_t (*spaceIdSetting)() = nullptr;   // bits 0-4: space IDs in use; bit 0: "::" form
    std::uint8_t (*machineIdSetting)() = nullptr; // nonzero: machine IDs in use
    EmuCoreClassPairs (*currentCore)() = nullptr;
    bool (*traceCodeIsVm)() = nullptr;
    // The auxiliary processor's translations while one is loaded (null: none loaded).
    void (*apuTranslate)(ParAddress *address) = nullptr;
    void (*apuTranslateRange)(ParAddress *start, ParAddress *end) = nullptr;
    // Sets the address columns of the column tables to the narrow width.
    void (*setAddressColumns)(int narrow) = nullptr;
};
void EMU_SetAddressServices(const EmuAddressServices &services);
// The services a reset returns to: what the composition root wired.
void EMU_RegisterAddressServices(const EmuAddressServices &services);
// The space-ID setting (0 when none is supplied) and the current core's class pairs.
std::uint8_t EMU_SpaceIdSetting();
EmuCoreClassPairs EMU_CurrentCoreClassPairs();

// Completion of an open access class, in place.
void EMU_AddressDefaultDataClass(ParAddress *address);
void EMU_AddressSetDataClass(ParAddress *address);
void EMU_AddressDefaultProgramClass(ParAddress *address);
void EMU_AddressSetProgramClass(ParAddress *address);
void EMU_AddressDefaultProgramClassOf(ParAddress *address, const EmuCoreClassPairs &context);
void EMU_AddressSetEAccess(ParAddress *address);
void EMU_AddressHookNone(ParAddress *address);
void EMU_AddressHookNone2(ParAddress *address);

// Texts into a caller's buffer; each returns the number of characters written and writes no
// terminating zero unless its name ends in Z. Buffers of 64 characters hold every form.
int EMU_FormatAccessClass(char *buffer, std::uint32_t access, std::uint32_t attribute);
int EMU_FormatAddress(char *buffer, const ParAddress &address);
int EMU_FormatAddressRange(char *buffer, const ParAddress &start, const ParAddress &end);
int EMU_FormatAddressOffset(char *buffer, const ParAddress &address);
int EMU_FormatAddressFixed(char *buffer, const ParAddress &address);
int EMU_FormatAddressPadded(char *buffer, const ParAddress &address, int width);
int EMU_FormatAddressRangePadded(char *buffer, const ParAddress &start, const ParAddress &end, int width);
int EMU_FormatAddressZ(char *buffer, const ParAddress &address);
int EMU_FormatAddressRangeZ(char *buffer, const ParAddress &start, const ParAddress &end);
// Fits a text of the given length into the width; the buffer holds length + 1 characters.
int EMU_FitAddressText(char *buffer, int width, int length);
int EMU_FormatTraceAccessPrefix(char *buffer);
// Where the last formatting call cut its text (the '.' or position 0), -1 when it did not.
int EMU_AddressCutMark();

void EMU_ApuTranslateAddress(ParAddress *address);
void EMU_ApuTranslateRange(ParAddress *start, ParAddress *end);

// The address-column widths: 12 and 22, or 19 and 29 while address-space IDs are in use.
void EMU_UpdateAddressColumnWidths();
int EMU_AddressColumnNarrow();
int EMU_AddressColumnWide();

void EMU_ResetAddressText();
