// Symbol texts written straight into the current window output in fixed-width columns: padded
// with blanks when shorter than the column, cut when longer, the cut shown by the marker byte 0x1D.
// Addresses are cut at the front, so their offset part stays visible; names at the end.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/records.h"

struct SymTypeRecord;

void SYM_OutputDisplayName(const char *name, int length);
void SYM_OutputDemangledName(const char *name, int length);
int SYM_OutputSymbolPath(const SymbolRecord *symbol);
void SYM_OutputSymbolPathInField(const SymbolRecord *symbol, int width);
void SYM_OutputSymbolTypeCast(const SymbolRecord *symbol);
void SYM_OutputSymbolTypeCastPadded(const SymbolRecord *symbol, int width);
void SYM_OutputLabelColumn(const ParAddress *address, int width);
int SYM_OutputAddressSymbolicPadded(const ParAddress *address, int width);
int SYM_OutputAddressSymbolic(const ParAddress *address, int width);
int SYM_OutputAddressInRange(const ParAddress *address, int width, std::uint32_t count, bool fullPath,
                             bool inlineNames);
void SYM_OutputAddressToLineEnd(const ParAddress *address, int *outEndColumn);
int SYM_OutputAddressSymbolicField(const ParAddress *address, int width);
void SYM_OutputRangeSymbol(const ParAddress *address, std::uint32_t count);
// The plain name of the symbol a value denotes (SYM_SymbolForValue), cut to the width; its length.
int SYM_OutputSymbolForValue(const ParAddress *scope, std::uint32_t value, int reg, int width);
// For a variable that the value denotes: its type cast and a blank, then its raw name; 1 when written.
int SYM_OutputVariableForValue(const ParAddress *scope, std::uint32_t value, int reg);
void SYM_OutputTypeName(SymTypeRecord *type);
void SYM_OutputCountedText(const char *text, std::uint16_t lengthWord);

// The label of the first symbol starting exactly at the address (its demangled or raw name);
// empty when none.
int SYM_FormatLabelAt(char *buf, int size, const ParAddress *address);
