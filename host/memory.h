// All memory of the program: heap blocks, temporary memory that lives until the end of the current
// main-loop turn, and bump-allocation pools.
//
// Each allocator comes in two forms: the plain one returns null, the OrFail one shows
// "FATAL ERROR: out of memory" (or "... out of temporary memory") and unwinds to the innermost
// recovery point (HostErrorUnwind), so its callers need no error path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostif.h"

// Heap. Safe to call from any thread.
void *HOST_Malloc(std::size_t size);
void *HOST_MallocOrFail(std::size_t size);
void *HOST_Calloc(std::size_t count, std::size_t size);
void *HOST_CallocOrFail(std::size_t size);
void HOST_Free(void *block);
void *HOST_Realloc(void *block, std::size_t size);
void *HOST_ReallocOrFail(void *block, std::size_t size);
// Makes the heap string hold a copy of text (null = empty) and returns the new pointer. Text may
// point into the string itself. On failure shows the out-of-memory message and returns the old
// string unchanged.
char *HOST_StrReplace(char *string, const char *text);
void HOST_ReportOutOfMemory();
[[noreturn]] void HOST_OutOfMemory();

template <typename T> void HOST_FreeAndClear(T *&pointer) {
    HOST_Free(const_cast<void *>(static_cast<const void *>(pointer)));
    pointer = nullptr;
}

// Temporary memory: main thread only, freed by HOST_TempFreeAll at the end of every turn.
inline constexpr int HOST_TEMP_TABLE_SIZE = 1000;
void *HOST_TempAlloc(std::size_t size);
void *HOST_TempAllocOrFail(std::size_t size);
void HOST_TempFree(void *block);
void HOST_TempFreeAll();
void HOST_TempReset();
int HOST_TempCount();

// Objects deleted with the temporary memory at the end of the turn.
class CHostTempObject {
public:
    virtual ~CHostTempObject() = default;
};
// Takes ownership of the object; false (the caller keeps it) when the table cannot grow.
bool HOST_TempRegisterObject(CHostTempObject *object);

// Bump-allocation pool. A pool is a pointer to its current block; the functions take the pool
// variable because allocation and release change which block is current. Allocations are not
// aligned: callers request sizes that keep their records aligned.
struct HostPool {
    std::uint8_t *next;    // next free byte
    std::uint8_t *end;     // just past the payload
    std::size_t threshold; // large-request threshold, 0 = none
    std::size_t blockSize; // standard block size
    HostPool *previous;    // older block, null for the first
    HostWord spare;
};
inline constexpr std::size_t HOST_POOL_DEFAULT_BLOCK = 0x100000;
inline constexpr std::size_t HOST_POOL_DEFAULT_THRESHOLD = 0x10000;

HostPool *HOST_PoolCreate(std::size_t blockSize, std::size_t threshold);
HostPool *HOST_PoolCreateEx(std::size_t firstSize, std::size_t blockSize, std::size_t threshold);
HostPool *HOST_PoolCreateOrFail(std::size_t blockSize, std::size_t threshold);
void *HOST_PoolAlloc(HostPool **pool, std::size_t size);
void *HOST_PoolMark(HostPool **pool);
void HOST_PoolReleaseTo(HostPool **pool, void *mark);
void *HOST_PoolReset(HostPool **pool);
// Frees every block of the pool and sets the variable to null.
void HOST_PoolDestroy(HostPool **pool);

// Process memory figures.
int HOST_MemoryLoad();
std::uint64_t HOST_WorkingSetSize();
std::uint64_t HOST_PagefileUsage();
// The load formula on given totals: per mille used, the larger of the two, 0 for a total below 1000.
int HOST_MemoryLoadOf(std::uint64_t totalPhysical, std::uint64_t availablePhysical,
                      std::uint64_t totalVirtual, std::uint64_t availableVirtual);

// Test seam: while a hook is set, every heap allocation of this module asks it first and fails
// when it answers true. Null removes it.
using HostAllocFailHook = bool (*)(std::size_t size);
void HOST_SetAllocFailHook(HostAllocFailHook hook);

// Frees all temporary memory and objects and forgets the object table (start-up and tests).
void HOST_MemoryReset();
