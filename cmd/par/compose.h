// Address composition: folding access class, machine id, space id, bank, segment and offset
// into one address of the current address type. Every routine reads the offset (or numeric
// range) from the current ParResult and the segment number from the popped operand, leaves an
// Address or Addressrange in the current ParResult and returns 0 or a failure code that the
// evaluation turns into a PAR error (PAR_CompositionError). Without a model: PAR error 299.
#pragma once

#include <cstdint>

// Integer -> Address: 0, -1 invalid type, 7 offset beyond 32 bits in a 32-bit type.
int PAR_IntegerToAddress(uint32_t access, uint32_t attribute);
// Range -> Addressrange: 0, 1 invalid type, 2 too many bounds, 7 a bound beyond 32 bits in a
// 32-bit type.
int PAR_RangeToAddressRange(uint32_t access, uint32_t attribute);
// segment:offset; the segment number is the popped operand. 0 or failure 1 to 7.
int PAR_Combine_Accessmode_Segment_Offset_To_Address(uint32_t access, uint32_t attribute);
// bank:segment:offset. 0 or failure 1 to 5.
int PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(uint32_t access, uint32_t attribute,
                                                            uint64_t bankNo);
// machine id ':::', space id '::', bank and segment. 0 or failure 1 to 11.
int PAR_Combine_Accessmode_MachineId_SpaceId_BankNo_Segment_Offset_To_Address(
    uint32_t access, uint32_t attribute, uint64_t machineId, uint64_t spaceId, uint64_t bankNo,
    bool machineIdGiven, bool spaceIdGiven, bool segmentGiven, bool bankNoGiven);
// Adds the word part (popped operand) times 16 to the bit address in the current ParResult:
// 0, or 1 invalid type.
int PAR_ComposeBitAddress();
// The segment number of the address in the current ParResult (the symbol's address).
uint32_t PAR_Get_SegmentAdr();
// The zone byte of the attribute word for the families that derive one; 0 for the others.
uint8_t PAR_ZoneIdForAccess(uint32_t type, uint32_t access, uint64_t segment);

// The routine whose failure code is to be mapped.
enum class ParComposeRoutine { IntegerToAddress, RangeToAddressRange, Segment, Bank, MachineIdSpaceId };
// The PAR error number for a failure code of a composition routine.
int PAR_CompositionError(ParComposeRoutine routine, int failure);
