// The breakpoint lists and their side tables: creating breakpoints, the record pool of a list,
// copies of lists, lookups, Break.RESet and the type code of a breakpoint flag word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emu/break/record.h"

// The lists. The breakpoint list holds every breakpoint of the user and of the program; the
// removal list the copies of records one edit took away from a running core; the on-chip list the
// copy handed to on-chip programming; the exclude list the hardware breakpoints with exclude ranges
// expanded; the range list the address-occupying records merged for per-address lookups; the
// programmed copy the on-chip list as last programmed.
BreakpointList &BREAK_List();
BreakpointList &BREAK_RemovalList();
BreakpointList &BREAK_OnchipList();
BreakpointList &BREAK_ExcludeList();
BreakpointList &BREAK_RangeList();
BreakpointList &BREAK_ProgrammedList();

// The global side tables; a record refers to its entries by index.
std::vector<BreakConditionRecord> &BREAK_ConditionTable();
std::vector<BreakCommandRecord> &BREAK_CommandTable();
std::vector<BreakCounterRecord> &BREAK_CounterTable();

// The serial number of the last created breakpoint (0 before the first, which gets 2).
std::uint32_t BREAK_LastSerialNumber();
// The flag that temporary (or suspended) breakpoints exist, which BREAK_DeleteTemporary acts on.
bool BREAK_TemporariesExist();
void BREAK_SetTemporariesExist(bool exist);

// The breakpoint of the last stop, set by the hit identification and cleared by every commit; null
// when the stop was no breakpoint's.
BreakpointRecord *BREAK_LastHitRecord();
void BREAK_SetLastHitRecord(BreakpointRecord *record);

// Whether breakpoints in different address spaces are told apart (a setting of the symbol layer;
// false until there is one) and the space key of an address's attribute words.
bool BREAK_AddressSpacesSignificant();
void BREAK_SetAddressSpacesSignificant(bool significant);
std::uint16_t BREAK_SpaceKeyOf(const ParAddress &address);

// Creates a breakpoint in the breakpoint list. to, dataCompare, condition, command, dataFrom and
// dataTo may be null. Callers that care about the placement read BREAK_LastCommitResult.
void BREAK_Set(const ParAddress &from, const ParAddress *to, std::uint32_t commitFlags,
               std::uint32_t typeMask, std::uint32_t options, std::uint32_t actions,
               const BreakDataCompare *dataCompare, const BreakConditionRecord *condition,
               const BreakCommandRecord *command, const ParAddress *dataFrom, const ParAddress *dataTo,
               std::uint32_t taskMagicLow, std::uint32_t taskMagicHigh, std::uint32_t machineId,
               std::int32_t core, std::int32_t count);

// Normalises a range in place the way BREAK_Set does (program defaults when program is true).
void BREAK_NormaliseRange(ParAddress *start, ParAddress *end, bool program);

// The record pool of a list.
BreakpointRecord *BREAK_AllocRecord(BreakpointList &list);  // a free record (old contents) or a new one
BreakpointRecord *BREAK_AppendRecord(BreakpointList &list); // always a new one (old contents of the slot)
// Appends a record with the defaults of BREAK_Set; outId (when given) gets slotIndex + 1.
BreakpointRecord *BREAK_NewRecord(BreakpointList &list, std::uint32_t *outId);
BreakpointRecord *BREAK_AddRecordCopy(BreakpointList &list, const BreakpointRecord &record,
                                      std::uint32_t *outId);
// Frees a record: state 0, and the free search starts at it next time.
void BREAK_FreeRecord(BreakpointList &list, BreakpointRecord &record);
// Record count 0 and no committed records; the slots stay for reuse.
void BREAK_EmptyList(BreakpointList &list);

int BREAK_InternDataCompare(BreakpointList &list, const BreakDataCompare &entry);
bool BREAK_SameDataCompare(const BreakpointList &list, const BreakpointRecord &a, const BreakpointRecord &b);

// The orders of the commit: committed-list order, and the derived-list order of copies (records for
// all cores first). Both compare offsets by their low 32 bits.
int BREAK_CompareCommitted(const BreakpointRecord &a, const BreakpointRecord &b);
int BREAK_CompareDerived(const BreakpointRecord &a, const BreakpointRecord &b);

void BREAK_CopyList(const BreakpointList &source, BreakpointList &target);
void BREAK_AppendList(const BreakpointList &source, BreakpointList &target);
// Rebuilds the committed list from the records with a non-zero state, in derived-list order.
void BREAK_BuildCommittedList(BreakpointList &list);

// Break.RESet.
void BREAK_Reset();

// byAddress: the first committed record of the breakpoint list whose range holds address and that
// shares a type with record; else the first with record's serial number (none for 0).
BreakpointRecord *BREAK_FindUserEntry(const BreakpointRecord &record, const ParAddress &address,
                                      bool byAddress);
// The record with the same serial number in the programmed copy of the on-chip list.
BreakpointRecord *BREAK_FindCommittedCopy(const BreakpointRecord &record);
// Exactly one committed record of the breakpoint list overlaps record's range with a shared type.
bool BREAK_IsUniquelyAddressable(const BreakpointRecord &record);

// Writes the 10-character type code of a breakpoint flag word and a NUL; returns 10.
int BREAK_FormatTypeCode(char *buffer, std::uint64_t flagWord);
