#include "host/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/os/meminfo.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/services.h"
#include "win/message.h"

namespace {
constexpr const char *kOutOfMemory = "FATAL ERROR: out of memory";
constexpr const char *kOutOfTempMemory = "FATAL ERROR: out of temporary memory";

// Apart from the tables below, the heap functions keep no state, so they may run on any thread;
// the hook is atomic for the same reason.
std::atomic<HostAllocFailHook> g_failHook{nullptr};

struct MemoryState {
    void *temp[HOST_TEMP_TABLE_SIZE] = {};
    int tempCount = 0;
    // Temporary-object table, created on first use.
    bool objectTableCreated = false;
    CHostTempObject **objects = nullptr;
    int objectCount = 0;
    int objectCapacity = 0;
};
MemoryState g_mem;

bool HookSaysFail(std::size_t size) {
    HostAllocFailHook hook = g_failHook.load(std::memory_order_acquire);
    return hook && hook(size);
}

void *RawAlloc(std::size_t size) {
    return HookSaysFail(size) ? nullptr : std::malloc(size);
}

void DeleteTempObjects() {
    // A destructor may register further objects; they are appended and deleted by this loop.
    for (int i = 0; i < g_mem.objectCount; ++i) {
        CHostTempObject *object = g_mem.objects[i];
        g_mem.objects[i] = nullptr;
        delete object;
    }
    g_mem.objectCount = 0;
}

// Exit clean-up "spDELETE_TempTable".
void DeleteTempTable() {
    DeleteTempObjects();
    std::free(g_mem.objects);
    g_mem.objects = nullptr;
    g_mem.objectCapacity = 0;
    g_mem.objectTableCreated = false;
}

std::uint8_t *Payload(HostPool *block) {
    return reinterpret_cast<std::uint8_t *>(block + 1);
}

// The spare word marks the pool's first block, which reset and release keep.
constexpr HostWord kFirstBlock = 1;
bool IsFirst(const HostPool *block) {
    return block->spare == kFirstBlock;
}

HostPool *NewBlock(std::size_t payloadSize, std::size_t threshold, std::size_t blockSize) {
    if (payloadSize > std::numeric_limits<std::size_t>::max() - sizeof(HostPool))
        return nullptr;
    auto *block = static_cast<HostPool *>(RawAlloc(sizeof(HostPool) + payloadSize));
    if (!block)
        return nullptr;
    block->next = Payload(block);
    block->end = Payload(block) + payloadSize;
    block->threshold = threshold;
    block->blockSize = blockSize;
    block->previous = nullptr;
    block->spare = 0;
    return block;
}

bool Inside(const void *mark, HostPool *block) {
    const auto m = reinterpret_cast<std::uintptr_t>(mark);
    return m >= reinterpret_cast<std::uintptr_t>(Payload(block)) &&
           m <= reinterpret_cast<std::uintptr_t>(block->end);
}

int PerMille(std::uint64_t total, std::uint64_t available) {
    if (total < 1000)
        return 0;
    const std::uint64_t used = total > available ? total - available : 0;
    return static_cast<int>(std::min<std::uint64_t>(1000, used / (total / 1000)));
}
} // namespace

// ---- Heap ----

void *HOST_Malloc(std::size_t size) {
    return size == 0 ? nullptr : RawAlloc(size);
}

void *HOST_MallocOrFail(std::size_t size) {
    void *block = HOST_Malloc(size);
    if (!block)
        HOST_OutOfMemory();
    return block;
}

void *HOST_Calloc(std::size_t count, std::size_t size) {
    if (count == 0 || size == 0 || HookSaysFail(count * size))
        return nullptr;
    return std::calloc(count, size);
}

void *HOST_CallocOrFail(std::size_t size) {
    void *block = HOST_Calloc(1, size);
    if (!block)
        HOST_OutOfMemory();
    return block;
}

void HOST_Free(void *block) {
    std::free(block);
}

void *HOST_Realloc(void *block, std::size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    if (HookSaysFail(size))
        return nullptr;
    return std::realloc(block, size);
}

void *HOST_ReallocOrFail(void *block, std::size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void *grown = HOST_Realloc(block, size);
    if (!grown)
        HOST_OutOfMemory();
    return grown;
}

char *HOST_StrReplace(char *string, const char *text) {
    if (text == string && string)
        return string;
    if (!text)
        text = "";
    // A fresh block keeps the old string intact while the text (which may lie inside it) is copied.
    const std::size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(RawAlloc(length + 1));
    if (!copy) {
        HOST_ReportOutOfMemory();
        return string;
    }
    std::memcpy(copy, text, length + 1);
    std::free(string);
    return copy;
}

void HOST_ReportOutOfMemory() {
    WIN_ShowFatalError(kOutOfMemory);
}

void HOST_OutOfMemory() {
    HOST_ReportOutOfMemory();
    WIN_ThrowError(nullptr);
}

// ---- Temporary memory ----

void *HOST_TempAlloc(std::size_t size) {
    if (g_mem.tempCount >= HOST_TEMP_TABLE_SIZE || size == 0)
        return nullptr;
    void *block = RawAlloc(size);
    if (block)
        g_mem.temp[g_mem.tempCount++] = block;
    return block;
}

void *HOST_TempAllocOrFail(std::size_t size) {
    void *block = HOST_TempAlloc(size);
    if (!block) {
        WIN_ShowFatalError(kOutOfTempMemory);
        WIN_ThrowError(nullptr);
    }
    return block;
}

void HOST_TempFree(void *block) {
    for (int i = g_mem.tempCount - 1; i >= 0; --i) {
        if (g_mem.temp[i] != block)
            continue;
        std::free(block);
        std::memmove(&g_mem.temp[i], &g_mem.temp[i + 1], sizeof(void *) * (g_mem.tempCount - i - 1));
        g_mem.temp[--g_mem.tempCount] = nullptr;
        return;
    }
}

void HOST_TempFreeAll() {
    for (int i = 0; i < g_mem.tempCount; ++i) {
        std::free(g_mem.temp[i]);
        g_mem.temp[i] = nullptr;
    }
    g_mem.tempCount = 0;
    DeleteTempObjects();
}

void HOST_TempReset() {
    g_mem.tempCount = 0;
}

int HOST_TempCount() {
    return g_mem.tempCount;
}

bool HOST_TempRegisterObject(CHostTempObject *object) {
    if (!object)
        return false;
    if (!g_mem.objectTableCreated) {
        g_mem.objectTableCreated = true;
        COM_RegisterExitCleanup("spDELETE_TempTable", DeleteTempTable);
    }
    if (g_mem.objectCount == g_mem.objectCapacity) {
        const int count = g_mem.objectCount;
        const int capacity = count + 1 + (count + 2) / 2;
        auto *grown = static_cast<CHostTempObject **>(RawAlloc(sizeof(CHostTempObject *) * capacity));
        if (!grown)
            return false;
        if (count)
            std::memcpy(grown, g_mem.objects, sizeof(CHostTempObject *) * count);
        std::free(g_mem.objects);
        g_mem.objects = grown;
        g_mem.objectCapacity = capacity;
    }
    g_mem.objects[g_mem.objectCount++] = object;
    return true;
}

// ---- Pools ----

HostPool *HOST_PoolCreate(std::size_t blockSize, std::size_t threshold) {
    return HOST_PoolCreateEx(blockSize, blockSize, threshold);
}

HostPool *HOST_PoolCreateEx(std::size_t firstSize, std::size_t blockSize, std::size_t threshold) {
    if (blockSize == 0) {
        blockSize = HOST_POOL_DEFAULT_BLOCK;
        threshold = HOST_POOL_DEFAULT_THRESHOLD;
    }
    if (firstSize == 0)
        firstSize = blockSize;
    HostPool *block = NewBlock(firstSize, threshold, blockSize);
    if (block)
        block->spare = kFirstBlock;
    return block;
}

HostPool *HOST_PoolCreateOrFail(std::size_t blockSize, std::size_t threshold) {
    HostPool *pool = HOST_PoolCreate(blockSize, threshold);
    if (!pool)
        HOST_OutOfMemory();
    return pool;
}

void *HOST_PoolAlloc(HostPool **pool, std::size_t size) {
    HostPool *current = pool ? *pool : nullptr;
    if (!current)
        return nullptr;
    const std::size_t free = static_cast<std::size_t>(current->end - current->next);
    if (free >= size) {
        std::uint8_t *result = current->next;
        current->next += size;
        return result;
    }
    if (current->threshold != 0 && free >= current->threshold) {
        // A large request must not waste the rest of a well-filled block: it gets a block of its
        // own behind the current one, which stays current.
        HostPool *dedicated = NewBlock(size, current->threshold, current->blockSize);
        if (!dedicated)
            return nullptr;
        dedicated->next = dedicated->end;
        dedicated->previous = current->previous;
        current->previous = dedicated;
        return Payload(dedicated);
    }
    const bool ownBlock = size >= current->blockSize;
    HostPool *block = NewBlock(ownBlock ? size : current->blockSize, current->threshold, current->blockSize);
    if (!block)
        return nullptr;
    block->next = Payload(block) + size;
    block->previous = current;
    *pool = block;
    return Payload(block);
}

void *HOST_PoolMark(HostPool **pool) {
    return pool && *pool ? (*pool)->next : nullptr;
}

void HOST_PoolReleaseTo(HostPool **pool, void *mark) {
    HostPool *block = pool ? *pool : nullptr;
    while (block) {
        if (Inside(mark, block)) {
            block->next = static_cast<std::uint8_t *>(mark);
            break;
        }
        if (IsFirst(block)) {
            block->next = Payload(block);
            break;
        }
        HostPool *older = block->previous;
        std::free(block);
        block = older;
    }
    if (pool)
        *pool = block;
}

void *HOST_PoolReset(HostPool **pool) {
    if (!pool || !*pool)
        return nullptr;
    HostPool *first = nullptr;
    for (HostPool *block = *pool; block;) {
        HostPool *older = block->previous;
        if (IsFirst(block))
            first = block;
        else
            std::free(block);
        block = older;
    }
    if (!first) { // cannot happen: release and reset never free the first block
        *pool = nullptr;
        return nullptr;
    }
    first->previous = nullptr;
    first->next = Payload(first);
    *pool = first;
    return first->next;
}

void HOST_PoolDestroy(HostPool **pool) {
    if (!pool)
        return;
    for (HostPool *block = *pool; block;) {
        HostPool *older = block->previous;
        std::free(block);
        block = older;
    }
    *pool = nullptr;
}

// ---- Process figures ----

int HOST_MemoryLoadOf(std::uint64_t totalPhysical, std::uint64_t availablePhysical,
                      std::uint64_t totalVirtual, std::uint64_t availableVirtual) {
    return std::max(PerMille(totalPhysical, availablePhysical), PerMille(totalVirtual, availableVirtual));
}

int HOST_MemoryLoad() {
    const OsMemoryFigures f = OS_GetMemoryFigures();
    return HOST_MemoryLoadOf(f.totalPhysical, f.availablePhysical, f.totalVirtual, f.availableVirtual);
}

std::uint64_t HOST_WorkingSetSize() {
    return OS_GetMemoryFigures().workingSet;
}

std::uint64_t HOST_PagefileUsage() {
    return OS_GetMemoryFigures().privateBytes;
}

// ---- Test seam and reset ----

void HOST_SetAllocFailHook(HostAllocFailHook hook) {
    g_failHook.store(hook, std::memory_order_release);
}

void HOST_MemoryReset() {
    HOST_TempFreeAll();
    DeleteTempTable();
}

QVX_REGISTER_RESET(HOST_MemoryReset, QVX_RESET_HOST)
