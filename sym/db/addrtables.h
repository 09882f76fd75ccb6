// Lookups by address in the further address-sorted tables: modules, line records, attributes,
// autoload ranges, markers, code markers and frame rules. They differ from the function lookup in
// which addresses an entry answers for, in the tie-break among equal starts and in what a miss
// returns. The autoload range table, fed by the autoloader entries, lives here too: the function,
// module and line lookups mark the range covering the address they were asked about, so that the
// autoloader loads the missing symbols later.
//
// Command thread only; the caches and cursors are unguarded.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/gentables.h"
#include "sym/db/lookup.h"

// ---- modules

SymModuleRecord *SYM_FindRangeEntryAt(const ParAddress *address);
// The module found, replaced by its parent when it has one.
SymModuleRecord *SYM_FindOwnerModuleAt(const ParAddress *address);
SymbolRecord **SYM_FindModuleSlot(const SymModuleRecord *module);
// The module at the address with the range the answer holds for; outBase gets the representative
// module's start and address words (offset 6 and no words for a module sharing its start).
SymModuleRecord *SYM_FindModuleRangeAt(const ParAddress *address, ParAddress *outBase, std::uint32_t *outLow,
                                       std::uint32_t *outHigh);

// ---- line records

// The line table slice of the address's space (the whole table without directory); false when the
// space has none.
bool SYM_SelectLineSlice(const ParAddress *address, SymLineRecord ***outCells, int *outCount);
// The directory entry of the line table for the space ID in bits 0-15 of the key, or null.
const SymRecordSlice *SYM_FindLineSlice(std::uint32_t key);
// The cell of the line record answering for the address (a record of no extent answers for its
// own address; overlapping records are cut at the next one's start), or null; the range for which
// the same answer holds goes to outLow/outHigh.
SymLineRecord **SYM_FindLineCellAt(const ParAddress *address, std::uint32_t *outLow, std::uint32_t *outHigh);
// The record's cell in the line table, or null.
SymLineRecord **SYM_FindLineRecordCell(const SymLineRecord *record);
// 1 with the first cell and the number of consecutive line-table entries that overlap the range,
// from the line record the line search finds at the range start; 46 when it finds none. The last
// range asked for is remembered.
int SYM_FindLinesInRange(const SymAddressRange &range, SymLineRecord ***outFirstCell, int *outCount);
// The line record of a source file for a line (and column, -1: any). With a scope (the module the
// records belong to) the matching records of that scope are counted: the preferred one is
// returned when given, else the n-th (1-based), else the first. Null when none matches.
SymLineRecord *SYM_FindLineRecordByLine(std::int32_t line, std::int32_t column, int n, SymSourceFile *file,
                                        const SymModuleRecord *scope, const SymLineRecord *preferred);
// What the last SYM_FindLineRecordByLine with a scope counted: the matching records and the
// 1-based place of the one returned (0: none).
int SYM_LineMatchCount();
int SYM_LineMatchIndex();

// ---- attributes and frame rules: sequential cursors

// A cursor answers at once while the queries stay in the current entry's span or move to the next
// entry's start (code listings, stack unwinding, trace decoding).
struct SymTableCursor {
    void **cell = nullptr;
    const SymRecordSlice *slice = nullptr;
    std::int64_t key = -1;
    std::int64_t dirty = -1;
    int remaining = 0;
};
void SYM_ResetTableCursor(SymTableCursor *cursor);

SymAttributeRecord *SYM_NextAttribute();
SymAttributeRecord *SYM_FindAttributeAt(const ParAddress *address);
// Mode 1: an address before every start gets the first entry. Addresses with access bit 30 have
// no attributes.
SymAttributeRecord *SYM_FindAttributeWithCursor(const ParAddress *address, SymTableCursor *cursor, int mode);
SymFrameRule **SYM_FindFrameRuleCell(const ParAddress *address);

// ---- markers

// The marker starting exactly at the address, or null.
SymMarkerRecord *SYM_FindMarkerAt(const ParAddress *address);
// The code marker whose span (up to the next one) holds the address, or the empty record (all
// zero, never null); outLength: the bytes from the address to the end of that span, at most
// 0x40000000.
const SymMarkerRecord *SYM_FindCodeMarkerAt(const ParAddress *address, std::uint32_t *outLength);

// In the slice of the range's space of a table ordered by end: the first entry ending at or above the
// range end, provided it starts at or below the range start; else null.
SymbolRecord *SYM_FindEnclosingEntryByEnd(const SymTable &table, const SymAddressRange &range);

// ---- autoload ranges

enum : std::uint32_t {
    SYM_AUTOLOAD_IDLE = 0,
    SYM_AUTOLOAD_LOADED = 1,
    SYM_AUTOLOAD_REQUESTED = 2,        // the load needs no target access
    SYM_AUTOLOAD_REQUESTED_TARGET = 3, // the load needs the target
};
struct SymAutoloadRecord {
    std::uint32_t start, end, access, space; // end inclusive
    std::uint32_t commandSize;               // the command text's length and its NUL
    char *command;                           // the load command the autoloader runs
    char *name;                              // the file that command loads
    char *second;                            // or null
    std::uint32_t words[4];                  // words[1]: the request state
};
// A copy of the template owning copies of its texts (null texts stay null), then the table rebuilt.
SymAutoloadRecord *SYM_AddAutoloadRange(const SymAutoloadRecord &templ);
void SYM_RebuildAutoloadTable();
const SymRecordTable &SYM_AutoloadTable();
// Frees every entry with its texts and empties the table and the request flags.
void SYM_ResetAutoload();
// Whether a request waits: the plain one (state 2) or the one that needs the target (state 3).
bool SYM_AutoloadPending(bool target);
void SYM_ClearAutoloadPending();

SymAutoloadRecord *SYM_FindAutoloadRangeAt(const ParAddress *address);
SymAutoloadRecord *SYM_FindAutoloadRangeEx(const ParAddress *address, ParAddress *outAddress,
                                           std::uint32_t *outLow, std::uint32_t *outHigh);
// Kind 0 or 1: 1 when the covering record was idle and is now requested (state 2 + kind).
int SYM_RequestAutoloadAt(const ParAddress *address, int kind);
void SYM_SetAutoloadRequest(SymAutoloadRecord *record, std::uint32_t state);
int SYM_RequestAutoloadDefaultAt(const ParAddress *address);
// What the address lookups do first: the idle record covering the address becomes requested.
void SYM_MarkAutoloadAt(const ParAddress *address);

// Forgets the caches and cursors of these lookups (with every other lookup cache).
void SYM_ResetAddressTableCaches();
