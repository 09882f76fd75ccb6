// Script functions of target addresses: taking them apart, building and converting them, the MMU
// and static translation list, the tracking addresses, disassembly and breakpoint tests.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/par/address.h"

struct KelFunctionRecord;
struct ParResult;

// The table rows (end row last).
KelFunctionRecord *FCT_AddressFunctionTable();

// Translates the address through the MMU with a one-page memo; false when the address has no
// translation (the result is then the invalid address).
bool MMU_TranslateForFunctions(const ParAddress &address, ParAddress *result, int mode);
// The normalised address text of "class:number..." ("" when nothing follows the class); raises
// "!!illegal address".
std::string FCT_ParseAddressText(const char *text);
// Sets result to TRUE when the current core has a breakpoint of the mask at the address.
void FCT_BreakpointExists(ParResult *result, const ParAddress &address, uint32_t mask);

// Start-up state: the translation memo forgotten.
void FCT_AddressFunctionsResetState();
