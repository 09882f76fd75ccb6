#include "sym/db/store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/basetypes.h"
#include "sym/db/delete.h"
#include "sym/db/typerec.h"
#include "sym/load/loaderror.h"

namespace {

constexpr std::size_t kSourcePathSlots = 100003;
constexpr int kDomainCapacity = 128;
constexpr std::size_t kSmallBlock = 0x1000;
constexpr std::size_t kSmallThreshold = 0x400;
constexpr std::size_t kTempBlock = 0x1000000;
constexpr std::size_t kTempThreshold = 0x100000;
// Name lengths are 16-bit: a longer name from a damaged file is cut.
constexpr std::size_t kMaxName = 0xFFFF;

SymLoadContext *g_emptyContexts[1] = {nullptr};

struct StoreState {
    SymLoadContext **contexts = g_emptyContexts;
    int count = 0;
    int capacity = 0;
    SymLoadContext *current = nullptr;
    std::uint32_t lineSerial = 0;
    std::uint32_t stickerSerial = 0;
    std::uint32_t defaultAccess = 0;
    std::uint32_t defaultSpace = 0;
    std::uint32_t functionDefaults[2] = {0, 0};
    SymSourceFile **sourcePaths = nullptr;
    HostPool *temp = nullptr;
    SymTypeDomain *domains = nullptr;
    int domainCount = 0;
    int domainCapacity = 0;
    int currentDomain = 0;
    bool symbolsChanged = false;
};
StoreState g_store;
SymStoreSeam g_seam;

constexpr std::size_t Round8(std::size_t n) {
    return (n + 7) & ~static_cast<std::size_t>(7);
}

void *PoolAlloc(HostPool **pool, std::size_t size) {
    const std::size_t n = Round8(size);
    if (!*pool)
        LOAD_RaiseOutOfMemory();
    void *block = HOST_PoolAlloc(pool, n);
    if (!block)
        LOAD_RaiseOutOfMemory();
    return block;
}

void *Zeroed(std::size_t size) {
    void *block = SYM_Alloc(size);
    std::memset(block, 0, size);
    return block;
}

// The name stored inline at the given place of a record.
const char *StoreName(void *where, const char *name, std::size_t length) {
    char *text = static_cast<char *>(where);
    if (length)
        std::memcpy(text, name, length);
    text[length] = 0;
    return text;
}

void FreeSourcePaths() {
    HOST_FreeAndClear(g_store.sourcePaths);
}

void InitDomains() {
    HOST_FreeAndClear(g_store.domains);
    g_store.domains =
        static_cast<SymTypeDomain *>(HOST_CallocOrFail(kDomainCapacity * sizeof(SymTypeDomain)));
    g_store.domainCapacity = kDomainCapacity;
    SymTypeDomain &def = g_store.domains[0];
    def.languageKind = 1;
    std::strcpy(def.name, "DEFAULT");
    g_store.domainCount = 1;
    g_store.currentDomain = 0;
    SYM_InitDefaultBaseTypes();
}

void NotifyChanged() {
    g_store.symbolsChanged = true;
    if (g_seam.symbolsChanged)
        g_seam.symbolsChanged();
}

void FreeExpressionContexts(SymLoadContext *context) {
    // The evaluator chains its contexts through their first word.
    void *entry = context->expressionContextsHead;
    while (entry) {
        void *next = *static_cast<void **>(entry);
        if (g_seam.freeExpressionContext)
            g_seam.freeExpressionContext(entry);
        entry = next;
    }
    context->expressionContextsHead = context->expressionContextsTail = nullptr;
}

void SYM_ResetStore() {
    while (g_store.count)
        SYM_DestroyLoadContext(g_store.contexts[g_store.count - 1]);
    if (g_store.contexts != g_emptyContexts)
        HOST_Free(g_store.contexts);
    FreeSourcePaths();
    HOST_PoolDestroy(&g_store.temp);
    HOST_Free(g_store.domains);
    g_store = StoreState{};
    g_seam = SymStoreSeam{};
    InitDomains();
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetStore, QVX_RESET_SUBSYSTEM)

SymStoreSeam &SYM_StoreSeam() {
    return g_seam;
}

// ---- Context array ----

SymLoadContext *SYM_NewLoadContext(bool small) {
    if (!g_store.domains)
        InitDomains();
    if (g_store.count + 1 >= g_store.capacity) {
        const int capacity = 2 * g_store.capacity + 16;
        auto **grown = static_cast<SymLoadContext **>(HOST_Calloc(2 * capacity, sizeof(SymLoadContext *)));
        if (!grown)
            LOAD_RaiseOutOfMemory();
        std::copy(g_store.contexts, g_store.contexts + g_store.count, grown);
        if (g_store.contexts != g_emptyContexts)
            HOST_Free(g_store.contexts);
        g_store.contexts = grown;
        g_store.capacity = capacity;
    }
    auto *context = static_cast<SymLoadContext *>(HOST_Calloc(1, sizeof(SymLoadContext)));
    if (!context)
        LOAD_RaiseOutOfMemory();
    context->arena = small ? HOST_PoolCreate(kSmallBlock, kSmallThreshold)
                           : HOST_PoolCreate(HOST_POOL_DEFAULT_BLOCK, HOST_POOL_DEFAULT_THRESHOLD);
    if (!context->arena) {
        HOST_Free(context);
        LOAD_RaiseOutOfMemory();
    }
    g_store.contexts[g_store.count] = context;
    g_store.contexts[g_store.count + 1] = nullptr;
    g_store.current = context;

    context->description = context->texts[0];
    context->filePath = context->texts[1];
    context->fileName = context->texts[2];
    context->baseName = context->texts[3];
    SymbolRecord &head = context->head;
    head.name = context->programName;
    head.kind = SYM_KIND_PROGRAM;
    head.attributes = 0x41;
    head.start = 0xFFFFFFFFu;
    head.access = g_store.defaultAccess;
    head.space = g_store.defaultSpace;
    context->loadOrder = g_store.count;
    SYM_ClearLoadContextLists(context);
    ++g_store.count;
    return context;
}

SymLoadContext *SYM_CurrentContext() {
    return g_store.current;
}

void SYM_SetCurrentContext(SymLoadContext *context) {
    g_store.current = context;
}

SymLoadContext **SYM_Contexts(int *count, int *capacity) {
    if (count)
        *count = g_store.count;
    if (capacity)
        *capacity = g_store.capacity;
    return g_store.contexts;
}

void SYM_ClearLoadContextLists(SymLoadContext *context) {
    std::memset(context->lists, 0, sizeof context->lists);
    context->expressionContextsHead = context->expressionContextsTail = nullptr;
    context->firstLeadingChar = context->secondLeadingChar = context->trailingChar = -1;
    context->framePointer = context->thirdRegister = context->staticPointer = -1;
    context->demangleStyle = -1;
    context->cfaSwitch = 0;
    context->demangleRequest = 0;
    context->nameCompare = nullptr;
}

void SYM_SetContextText(SymLoadContext *context, SymContextText which, const char *text) {
    std::snprintf(context->texts[which], SYM_CONTEXT_TEXT, "%s", text ? text : "");
}

void SYM_SetProgramName(SymLoadContext *context, const char *name, std::size_t length) {
    length = std::min<std::size_t>(length, SYM_CONTEXT_TEXT - 1);
    StoreName(context->programName, name, length);
    context->head.name = context->programName;
    context->head.nameLength = static_cast<std::uint16_t>(length);
}

void SYM_FinishLoadContext(SymLoadContext *context) {
    FreeSourcePaths();
    HOST_TempFreeAll();
    context->startAtFinish = context->head.start;
    NotifyChanged();
}

void SYM_AbortLoad() {
    FreeSourcePaths();
    HOST_TempFreeAll();
    SymLoadContext *context = g_store.current;
    NotifyChanged();
    if (!context)
        return;
    context->startAtFinish = context->head.start;
    SYM_ClearContextTypeDomains(context);
    // A generation that ran out of memory half-way has entered the program in some tables already.
    SYM_DeleteLoadContext(context);
}

void SYM_KeepTypesOnly(SymLoadContext *context) {
    for (int list = 0; list < SYM_LIST_COUNT; ++list)
        if (list != SYM_LIST_TYPES && list != SYM_LIST_RELOC_INFO)
            context->lists[list] = SymRecordList{};
    context->firstLeadingChar = context->secondLeadingChar = context->trailingChar = -1;
    context->framePointer = context->thirdRegister = context->staticPointer = -1;
    context->cfaSwitch = 0;
    context->demangleRequest = 0;
    context->nameCompare = nullptr;
}

void SYM_DestroyLoadContext(SymLoadContext *context) {
    if (!context)
        return;
    int at = 0;
    while (at < g_store.count && g_store.contexts[at] != context)
        ++at;
    if (at < g_store.count) {
        std::copy(g_store.contexts + at + 1, g_store.contexts + g_store.count + 1, g_store.contexts + at);
        --g_store.count;
    }
    if (g_store.current == context) {
        g_store.current = nullptr;
        // The path table of the load in progress points into this context's memory.
        FreeSourcePaths();
    }
    FreeExpressionContexts(context);
    HOST_PoolDestroy(&context->arena);
    HOST_Free(context);
}

// ---- Arenas ----

void *SYM_Alloc(std::size_t size) {
    if (!g_store.current)
        LOAD_RaiseOutOfMemory();
    return PoolAlloc(&g_store.current->arena, size);
}

void *SYM_AllocForSymbolProgram(const SymbolRecord *symbol, std::size_t size) {
    // A scope chain that loops (a damaged record) has no program at its root.
    for (int step = 0; symbol && symbol->scope && step < 10000; ++step)
        symbol = symbol->scope;
    if (!symbol || symbol->scope || !(symbol->kind & SYM_KIND_PROGRAM))
        return nullptr;
    auto *context = reinterpret_cast<SymLoadContext *>(const_cast<SymbolRecord *>(symbol));
    return context->arena ? HOST_PoolAlloc(&context->arena, Round8(size)) : nullptr;
}

void *SYM_AllocTemp(std::size_t size) {
    return PoolAlloc(&g_store.temp, size);
}

std::size_t SYM_AddBytes(const char **out, const void *data, std::size_t length) {
    char *copy = static_cast<char *>(SYM_Alloc(length + 1));
    *out = StoreName(copy, static_cast<const char *>(data), length);
    return length;
}

std::size_t SYM_AddBytesTemp(const char **out, const void *data, std::size_t length) {
    char *copy = static_cast<char *>(SYM_AllocTemp(length + 1));
    *out = StoreName(copy, static_cast<const char *>(data), length);
    return length;
}

void *SYM_CopyBytes(const void *data, std::size_t length) {
    void *copy = SYM_Alloc(length);
    if (length)
        std::memcpy(copy, data, length);
    return copy;
}

void SYM_CreateTempArena() {
    if (!g_store.temp)
        g_store.temp = HOST_PoolCreate(kTempBlock, kTempThreshold);
    if (!g_store.temp)
        LOAD_RaiseOutOfMemory();
}

void SYM_ResetTempArena() {
    if (g_store.temp)
        HOST_PoolReset(&g_store.temp);
}

void SYM_DestroyTempArena() {
    HOST_PoolDestroy(&g_store.temp);
}

bool SYM_HaveTempArena() {
    return g_store.temp != nullptr;
}

void SYM_AppendToList(SymListIndex index, void *record, std::size_t linkOffset) {
    SymRecordList &list = g_store.current->lists[index];
    auto linkOf = [linkOffset](void *r) {
        return reinterpret_cast<void **>(static_cast<char *>(r) + linkOffset);
    };
    *linkOf(record) = nullptr;
    if (list.tail)
        *linkOf(list.tail) = record;
    else
        list.head = record;
    list.tail = record;
    ++list.count;
}

// ---- Type domains ----

int SYM_RegisterTypeDomain(const SymTypeDomain *domain) {
    if (!g_store.domains)
        InitDomains();
    if (!domain) {
        g_store.currentDomain = 0;
        return 0;
    }
    for (int i = 0; i < g_store.domainCount; ++i) {
        const SymTypeDomain &entry = g_store.domains[i];
        if (entry.name[0] && entry.owner == g_store.current && entry.languageKind == domain->languageKind &&
            std::strncmp(entry.name, domain->name, SYM_DOMAIN_NAME - 1) == 0 &&
            std::strncmp(entry.producer, domain->producer, SYM_DOMAIN_PRODUCER - 1) == 0) {
            g_store.currentDomain = i;
            return 0;
        }
    }
    int slot = 0;
    while (slot < g_store.domainCount && g_store.domains[slot].name[0])
        ++slot;
    if (slot >= g_store.domainCapacity) {
        const int capacity = 2 * g_store.domainCapacity;
        g_store.domains = static_cast<SymTypeDomain *>(
            HOST_ReallocOrFail(g_store.domains, capacity * sizeof(SymTypeDomain)));
        g_store.domainCapacity = capacity;
    }
    SymTypeDomain &entry = g_store.domains[slot];
    entry = *domain;
    entry.name[SYM_DOMAIN_NAME - 1] = 0;
    entry.producer[SYM_DOMAIN_PRODUCER - 1] = 0;
    entry.owner = g_store.current;
    std::fill(std::begin(entry.baseTypes), std::end(entry.baseTypes), nullptr);
    if (slot == g_store.domainCount)
        ++g_store.domainCount;
    g_store.currentDomain = slot;
    return 1;
}

SymTypeDomain *SYM_CurrentTypeDomain() {
    if (!g_store.domains)
        InitDomains();
    return &g_store.domains[g_store.currentDomain];
}

int SYM_CurrentTypeDomainIndex() {
    return g_store.currentDomain;
}

void SYM_SelectTypeDomain(int index) {
    if (!g_store.domains)
        InitDomains();
    // An index outside the registered domains (a stale one) keeps the current domain.
    if (index >= 0 && index < g_store.domainCount && (index == 0 || g_store.domains[index].name[0]))
        g_store.currentDomain = index;
}

int SYM_TypeDomainCount() {
    return g_store.domainCount;
}

void SYM_ClearContextTypeDomains(SymLoadContext *context) {
    for (int i = 1; i < g_store.domainCount; ++i) {
        SymTypeDomain &entry = g_store.domains[i];
        if (entry.owner != context)
            continue;
        std::memset(&entry, 0, sizeof entry);
        if (g_store.currentDomain == i)
            g_store.currentDomain = 0;
    }
}

// ---- Modules, source files, lines ----

SymModuleRecord *SYM_NewModuleEx(const SymModuleRecord *templ, const char *name, std::size_t length,
                                 std::size_t extension) {
    length = std::min<std::size_t>(length, kMaxName);
    const std::size_t nameAt = Round8(sizeof(SymModuleRecord)) + Round8(extension);
    auto *module = static_cast<SymModuleRecord *>(SYM_Alloc(nameAt + length + 1));
    *module = *templ;
    std::memset(reinterpret_cast<char *>(module) + sizeof(SymModuleRecord), 0,
                nameAt - sizeof(SymModuleRecord));
    module->parent = nullptr;
    module->nextSibling = nullptr;
    module->endHint = 0;
    module->lastChild = module;
    module->typeDomain = g_store.currentDomain;
    module->head.name = StoreName(reinterpret_cast<char *>(module) + nameAt, name, length);
    module->head.nameLength = static_cast<std::uint16_t>(length);
    SYM_AppendToList(SYM_LIST_MODULES, module, offsetof(SymbolRecord, link));
    return module;
}

SymModuleRecord *SYM_NewModule(const SymModuleRecord *templ, const char *name, std::size_t length) {
    return SYM_NewModuleEx(templ, name, length, 0);
}

SymModuleRecord *SYM_NewGlobalModule() {
    SymModuleRecord templ{};
    templ.head.start = 0xFFFFFFFFu;
    templ.head.access = g_store.defaultAccess | 0xFFFFu;
    templ.head.space = g_store.defaultSpace;
    templ.head.kind = SYM_KIND_MODULE;
    templ.head.attributes = 0x41;
    templ.head.scope = g_store.current ? &g_store.current->head : nullptr;
    return SYM_NewModule(&templ, "Global", 6);
}

namespace {
int LineCallbackDone(SymSourceFile *) {
    return 1;
}

void ConvertPath(SymSourceFile *file, const char *path) {
    std::size_t length;
    if (g_seam.convertSourcePath) {
        length = g_seam.convertSourcePath(file->workingPath, SYM_WORKING_PATH, path);
        length = std::min<std::size_t>(length, SYM_WORKING_PATH - 1);
        file->workingPath[length] = 0;
    } else {
        length = std::min<std::size_t>(std::strlen(path), SYM_WORKING_PATH - 1);
        StoreName(file->workingPath, path, length);
    }
    if (length == file->pathLength && std::memcmp(file->workingPath, file->path, length) == 0)
        file->convertedPath = file->path;
    else
        SYM_AddBytes(&file->convertedPath, file->workingPath, length);
}
} // namespace

SymSourceFile *SYM_NewSourceFile(const char *path, std::size_t length) {
    auto *file = static_cast<SymSourceFile *>(Zeroed(sizeof(SymSourceFile) + length + 1));
    SYM_AppendToList(SYM_LIST_SOURCE_FILES, file, offsetof(SymSourceFile, link));
    file->highestLine = -1;
    file->textOffset = -1;
    file->textState = -1;
    file->lineCallback = LineCallbackDone;
    file->pathReset = 1;
    file->pathLength = static_cast<std::uint32_t>(length);
    file->path = StoreName(file + 1, path, length);
    ConvertPath(file, file->path);
    return file;
}

void SYM_ReconvertSourcePath(SymSourceFile *file, const char *path) {
    ConvertPath(file, path);
}

SymSourceFile *SYM_FindOrAddSourceFile(const char *path, std::size_t length) {
    if (!g_store.sourcePaths) {
        g_store.sourcePaths =
            static_cast<SymSourceFile **>(HOST_Calloc(kSourcePathSlots, sizeof(SymSourceFile *)));
        if (!g_store.sourcePaths)
            LOAD_RaiseError("#load_memov");
    }
    std::size_t slot = SYM_HashBytes(path, length) % kSourcePathSlots;
    for (std::size_t probes = 1;; ++probes) {
        SymSourceFile *file = g_store.sourcePaths[slot];
        if (!file)
            break;
        if (file->pathLength == length && std::memcmp(file->path, path, length) == 0)
            return file;
        if (probes == kSourcePathSlots)
            break; // every slot taken: the last one probed is overwritten
        slot = (slot + 1) % kSourcePathSlots;
    }
    SymSourceFile *file = SYM_NewSourceFile(path, length);
    g_store.sourcePaths[slot] = file;
    return file;
}

SymLineRecord *SYM_AddLineRecord(const SymLineRecord *templ) {
    auto *line = static_cast<SymLineRecord *>(SYM_Alloc(sizeof(SymLineRecord)));
    *line = *templ;
    line->serial = ++g_store.lineSerial;
    SYM_AppendToList(SYM_LIST_LINES, line, offsetof(SymLineRecord, link));
    return line;
}

// ---- Symbols and locals ----

namespace {
constexpr std::size_t kLink = offsetof(SymbolRecord, link);

// A record of size bytes whose first copied bytes come from the template, the rest zeroed, with
// room for an inline name behind it.
SymbolRecord *NewRecord(const void *templ, std::size_t copied, std::size_t size, const char *name,
                        std::size_t length) {
    length = std::min<std::size_t>(length, kMaxName);
    const std::size_t nameAt = Round8(size);
    auto *record = static_cast<SymbolRecord *>(SYM_Alloc(nameAt + (name ? length + 1 : 0)));
    std::memset(record, 0, nameAt);
    std::memcpy(record, templ, copied);
    if (name) {
        record->name = StoreName(reinterpret_cast<char *>(record) + nameAt, name, length);
        record->nameLength = static_cast<std::uint16_t>(length);
    }
    return record;
}

void InsertLocal(SymbolRecord *record, SymbolRecord *after) {
    if (!after) {
        SYM_AppendToList(SYM_LIST_LOCALS, record, kLink);
        return;
    }
    SymRecordList &list = g_store.current->lists[SYM_LIST_LOCALS];
    record->link = after->link;
    after->link = record;
    if (!record->link)
        list.tail = record;
    ++list.count;
}

SymbolRecord *NewLocal(const SymbolRecord *templ, const char *name, std::size_t length, bool keepName,
                       SymbolRecord *after) {
    SymbolRecord *record =
        NewRecord(templ, SYM_HEAD_THROUGH_TYPE, sizeof(SymbolRecord), keepName ? nullptr : name, length);
    record->validityStart = templ->validityStart;
    record->validityEnd = templ->validityEnd;
    if (keepName) {
        record->name = name;
        record->nameLength = static_cast<std::uint16_t>(length);
    }
    InsertLocal(record, after);
    return record;
}

SymFunctionRecord *NewFunction(const SymbolRecord *templ, const char *name, std::size_t length, bool link) {
    auto *function = reinterpret_cast<SymFunctionRecord *>(
        NewRecord(templ, sizeof(SymbolRecord), sizeof(SymFunctionRecord), name, length));
    function->head.kind |= SYM_KIND_FUNCTION;
    function->function.defaults[0] = g_store.functionDefaults[0];
    function->function.defaults[1] = g_store.functionDefaults[1];
    if (link)
        SYM_AppendToList(SYM_LIST_SYMBOLS, function, kLink);
    return function;
}

SymValueRecord *NewValue(const SymValueRecord *templ, const char *name, std::size_t length, bool keepName,
                         std::uint32_t valueLength) {
    const std::size_t size = SYM_VALUE_OFFSET + Round8(valueLength);
    auto *record = reinterpret_cast<SymValueRecord *>(
        NewRecord(templ, SYM_VALUE_OFFSET + valueLength, size, keepName ? nullptr : name, length));
    record->head.firstLine = 0;
    record->head.loaderWord2 = 0;
    record->head.sourceFile = nullptr;
    record->valueLength = valueLength;
    if (keepName) {
        record->head.name = name;
        record->head.nameLength = static_cast<std::uint16_t>(length);
    }
    return record;
}
} // namespace

SymbolRecord *SYM_NewSymbol(const SymbolRecord *templ) {
    SymbolRecord *record = NewRecord(templ, SYM_HEAD_THROUGH_TYPE, SYM_HEAD_WITHOUT_VALIDITY, nullptr, 0);
    SYM_AppendToList(SYM_LIST_SYMBOLS, record, kLink);
    return record;
}

SymbolRecord *SYM_NewSymbolNamed(const SymbolRecord *templ, const char *name, std::size_t length) {
    SymbolRecord *record = NewRecord(templ, SYM_HEAD_THROUGH_TYPE, SYM_HEAD_WITHOUT_VALIDITY, name, length);
    SYM_AppendToList(SYM_LIST_SYMBOLS, record, kLink);
    return record;
}

SymFunctionRecord *SYM_NewFunction(const SymbolRecord *templ) {
    return NewFunction(templ, nullptr, 0, true);
}

SymFunctionRecord *SYM_NewFunctionNamed(const SymbolRecord *templ, const char *name, std::size_t length) {
    return NewFunction(templ, name, length, true);
}

SymFunctionRecord *SYM_NewFunctionUnlinked(const SymbolRecord *templ) {
    return NewFunction(templ, nullptr, 0, false);
}

SymbolRecord *SYM_NewDeclaration(const SymbolRecord *templ) {
    SymbolRecord *record = NewRecord(templ, SYM_HEAD_WITHOUT_VALIDITY, SYM_HEAD_WITHOUT_VALIDITY, nullptr, 0);
    SYM_AppendToList(SYM_LIST_DECLARATIONS, record, kLink);
    return record;
}

SymbolRecord *SYM_NewDeclarationNamed(const SymbolRecord *templ, const char *name, std::size_t length) {
    SymbolRecord *record =
        NewRecord(templ, SYM_HEAD_WITHOUT_VALIDITY, SYM_HEAD_WITHOUT_VALIDITY, name, length);
    SYM_AppendToList(SYM_LIST_DECLARATIONS, record, kLink);
    return record;
}

SymbolRecord *SYM_NewLocalNamed(const SymbolRecord *templ, const char *name, std::size_t length) {
    return NewLocal(templ, name, length, false, nullptr);
}

SymbolRecord *SYM_NewLocalNamedAfter(const SymbolRecord *templ, const char *name, std::size_t length,
                                     SymbolRecord *after) {
    return NewLocal(templ, name, length, false, after);
}

SymbolRecord *SYM_NewLocalWithName(const SymbolRecord *templ, const char *name, std::size_t length,
                                   SymbolRecord *after) {
    return NewLocal(templ, name, length, true, after);
}

SymbolRecord *SYM_NewLocalAnonymousAfter(const SymbolRecord *templ, SymbolRecord *after) {
    const std::size_t head = offsetof(SymbolRecord, type);
    SymbolRecord *record = NewRecord(templ, head, head, nullptr, 0);
    record->name = nullptr;
    record->nameLength = 0;
    InsertLocal(record, after);
    return record;
}

SymbolRecord *SYM_NewLocalAnonymous(const SymbolRecord *templ) {
    return SYM_NewLocalAnonymousAfter(templ, nullptr);
}

SymbolRecord *SYM_NewLocalBlock(const SymbolRecord *templ, SymbolRecord *after) {
    SymbolRecord *record = NewRecord(templ, SYM_HEAD_WITHOUT_VALIDITY, SYM_HEAD_WITHOUT_VALIDITY, nullptr, 0);
    record->name = nullptr;
    record->nameLength = 0;
    InsertLocal(record, after);
    return record;
}

SymValueRecord *SYM_NewLocalValueNamed(const SymValueRecord *templ, const char *name, std::size_t length,
                                       std::uint32_t valueLength, SymbolRecord *after) {
    SymValueRecord *record = NewValue(templ, name, length, false, valueLength);
    InsertLocal(&record->head, after);
    return record;
}

SymValueRecord *SYM_NewLocalValue(const SymValueRecord *templ, const char *name, std::size_t length,
                                  std::uint32_t valueLength, SymbolRecord *after) {
    SymValueRecord *record = NewValue(templ, name, length, true, valueLength);
    InsertLocal(&record->head, after);
    return record;
}

SymTypeRecord *SYM_AddEnumConstants(const SymEnumEntry *entries, int count, bool isUnsigned,
                                    SymbolRecord *scope) {
    const int slot = isUnsigned ? SYM_BASE_UNSIGNED_INT : SYM_BASE_INT;
    SymTypeRecord *type = SYM_CurrentTypeDomain()->baseTypes[slot];
    // A program's domain whose reader gave no int takes the built-in one.
    if (!type)
        type = g_store.domains[0].baseTypes[slot];
    const std::int32_t size = type ? type->size : 4;
    const std::uint32_t width = size == 4 || size == 2 ? static_cast<std::uint32_t>(size) : 8;
    const bool bigEndian = g_seam.targetBigEndian && g_seam.targetBigEndian();

    struct {
        SymValueRecord record;
        std::uint8_t rest[8];
    } templ{};
    SymbolRecord &head = templ.record.head;
    head.start = 0xFFFFFFFFu;
    head.kind = SYM_KIND_ENUM_CONSTANT;
    head.scope = scope;
    head.type = type;
    if (scope && (scope->kind & 0x40)) {
        head.attributes = 0x0C;
        head.validityStart = scope->start;
        head.validityEnd = scope->end;
    } else {
        head.attributes = 0x0A;
        head.validityStart = 0;
        head.validityEnd = 0xFFFFFFFFu;
    }
    for (int i = 0; i < count; ++i) {
        const std::uint64_t value = entries[i].low | static_cast<std::uint64_t>(entries[i].high) << 32;
        std::uint8_t *bytes = templ.record.value;
        for (std::uint32_t b = 0; b < width; ++b) {
            const std::uint32_t shift = 8 * (bigEndian ? width - 1 - b : b);
            bytes[b] = static_cast<std::uint8_t>(value >> shift);
        }
        SymValueRecord *record =
            NewValue(&templ.record, entries[i].name, entries[i].nameLength & 0xFFFF, false, width);
        SYM_AppendToList(SYM_LIST_ENUM_CONSTANTS, record, kLink);
    }
    return type;
}

void SYM_SetDefaultAddressWords(std::uint32_t access, std::uint32_t space) {
    g_store.defaultAccess = access;
    g_store.defaultSpace = space;
}

void SYM_SetFunctionDefaults(std::uint32_t first, std::uint32_t second) {
    g_store.functionDefaults[0] = first;
    g_store.functionDefaults[1] = second;
}

std::uint32_t SYM_LineSerial() {
    return g_store.lineSerial;
}

void SYM_ResetLineSerial() {
    g_store.lineSerial = 0;
}

void SYM_ResetTypeDomains() {
    InitDomains();
}

namespace {
bool InPool(HostPool *block, const void *record) {
    const auto p = reinterpret_cast<std::uintptr_t>(record);
    for (; block; block = block->previous)
        if (p >= reinterpret_cast<std::uintptr_t>(block + 1) &&
            p < reinterpret_cast<std::uintptr_t>(block->end))
            return true;
    return false;
}
} // namespace

bool SYM_InTempArena(const void *record) {
    return record && InPool(g_store.temp, record);
}

SymLoadContext *SYM_ContextOfRecord(const void *record) {
    if (!record)
        return nullptr;
    for (int i = 0; i < g_store.count; ++i)
        if (InPool(g_store.contexts[i]->arena, record))
            return g_store.contexts[i];
    return nullptr;
}

bool SYM_SymbolsChanged(bool clear) {
    const bool changed = g_store.symbolsChanged;
    if (clear)
        g_store.symbolsChanged = false;
    return changed;
}

std::string SYM_DescribeContext(const SymLoadContext *context) {
    static const char *const names[SYM_LIST_COUNT] = {
        "types",   "symbols",   "declarations", "locals", "enum constants", "modules",
        "sources", "lines",     "stack",        "frames", "attributes",     "imports",
        "patches", "relocinfo", "map",          "macros", "sections",       "references"};
    std::string text = "program " + std::string(context->head.name, context->head.nameLength) + " order " +
                       std::to_string(context->loadOrder) + "\n";
    for (int list = 0; list < SYM_LIST_COUNT; ++list)
        if (context->lists[list].count)
            text += std::string(names[list]) + " " + std::to_string(context->lists[list].count) + "\n";
    char line[160];
    auto records = [&](int list, auto each) {
        for (auto *r = static_cast<const SymbolRecord *>(context->lists[list].head); r; r = r->link)
            each(r);
    };
    auto symbol = [&](const char *what, const SymbolRecord *r) {
        std::snprintf(line, sizeof line, "%s %08X..%08X kind %X ", what, r->start, r->end, r->kind);
        text += line;
        text.append(r->name ? r->name : "", r->name ? r->nameLength : 0);
        text += "\n";
    };
    records(SYM_LIST_MODULES, [&](const SymbolRecord *r) { symbol("module", r); });
    records(SYM_LIST_SYMBOLS, [&](const SymbolRecord *r) { symbol("symbol", r); });
    records(SYM_LIST_DECLARATIONS, [&](const SymbolRecord *r) { symbol("declaration", r); });
    records(SYM_LIST_LOCALS, [&](const SymbolRecord *r) { symbol("local", r); });
    records(SYM_LIST_ENUM_CONSTANTS, [&](const SymbolRecord *r) { symbol("constant", r); });
    for (auto *f = static_cast<const SymSourceFile *>(context->lists[SYM_LIST_SOURCE_FILES].head); f;
         f = static_cast<const SymSourceFile *>(f->link))
        text += "source " + std::string(f->path, f->pathLength) + "\n";
    for (auto *l = static_cast<const SymLineRecord *>(context->lists[SYM_LIST_LINES].head); l; l = l->link) {
        std::snprintf(line, sizeof line, "line %08X %d serial %u\n", l->start, l->line, l->serial);
        text += line;
    }
    for (auto *t = static_cast<SymTypeRecord *>(context->lists[SYM_LIST_TYPES].head); t;
         t = static_cast<SymTypeRecord *>(t->link)) {
        int length = 0;
        const char *name = SYM_GetName(t, &length, false);
        std::snprintf(line, sizeof line, "type %d size %d ", t->kind, t->size);
        text += line;
        text.append(name, static_cast<std::size_t>(length));
        text += "\n";
    }
    return text;
}
