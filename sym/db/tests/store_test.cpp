#include <cstdint>
#include <string>
#include <vector>

#include "host/memory.h"
#include "sym/db/tests/symdbtest.h"
#include "sym/load/loaderror.h"

namespace {

using SymStoreTest = SymDbTest;

std::uintptr_t Position() {
    return reinterpret_cast<std::uintptr_t>(SYM_Alloc(0));
}

TEST_F(SymStoreTest, ArenaRoundsEveryRequestToEightBytes) {
    const struct {
        std::size_t size;
        std::uintptr_t used;
    } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}, {1000, 1000}};
    for (const auto &c : cases) {
        const std::uintptr_t before = Position();
        const auto block = reinterpret_cast<std::uintptr_t>(SYM_Alloc(c.size));
        EXPECT_EQ(block, before) << c.size;
        EXPECT_EQ(Position() - before, c.used) << c.size;
        EXPECT_EQ(block % 8, 0u) << c.size;
    }
}

TEST_F(SymStoreTest, ContextArrayGrowsToSixteenThenFortyEight) {
    int count = 0, capacity = 0;
    SYM_Contexts(&count, &capacity);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(capacity, 16);
    for (int i = 1; i < 15; ++i)
        SYM_NewLoadContext(true);
    SYM_Contexts(&count, &capacity);
    EXPECT_EQ(count, 15);
    EXPECT_EQ(capacity, 16);
    SymLoadContext *sixteenth = SYM_NewLoadContext(true);
    SymLoadContext **contexts = SYM_Contexts(&count, &capacity);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(capacity, 48);
    EXPECT_EQ(contexts[0], context_);
    EXPECT_EQ(contexts[15], sixteenth);
    EXPECT_EQ(contexts[16], nullptr);
    EXPECT_EQ(sixteenth->loadOrder, 15);
    EXPECT_EQ(SYM_CurrentContext(), sixteenth);
}

TEST_F(SymStoreTest, NewContextStartsEmpty) {
    EXPECT_EQ(context_->head.start, 0xFFFFFFFFu);
    EXPECT_EQ(context_->head.end, 0u);
    EXPECT_EQ(context_->head.kind, SYM_KIND_PROGRAM);
    EXPECT_EQ(context_->head.attributes, 0x41);
    EXPECT_EQ(context_->head.scope, nullptr);
    EXPECT_EQ(context_->framePointer, -1);
    EXPECT_EQ(context_->demangleStyle, -1);
    EXPECT_STREQ(context_->description, "");
    for (const SymRecordList &list : context_->lists)
        EXPECT_EQ(list.count, 0u);
}

TEST_F(SymStoreTest, SourcePathsAreSharedWithinOneLoadOnly) {
    SymSourceFile *first = SYM_FindOrAddSourceFile("src/main.c", 10);
    EXPECT_EQ(SYM_FindOrAddSourceFile("src/main.c", 10), first);
    EXPECT_NE(SYM_FindOrAddSourceFile("src/main.h", 10), first);
    // Equal up to the shorter length is not equal.
    EXPECT_NE(SYM_FindOrAddSourceFile("src/main.c", 9), first);
    EXPECT_EQ(context_->lists[SYM_LIST_SOURCE_FILES].count, 3u);
    EXPECT_EQ(first->convertedPath, first->path);
    EXPECT_STREQ(first->workingPath, "src/main.c");
    EXPECT_EQ(first->textState, -1);
    EXPECT_EQ(first->lineCallback(first), 1);

    SYM_FinishLoadContext(context_);
    SymLoadContext *second = SYM_NewLoadContext(false);
    SymSourceFile *again = SYM_FindOrAddSourceFile("src/main.c", 10);
    EXPECT_NE(again, first);
    EXPECT_EQ(second->lists[SYM_LIST_SOURCE_FILES].count, 1u);
}

// A load that is thrown away in the middle leaves no path behind that points into its memory.
TEST_F(SymStoreTest, SourcePathsDieWithTheLoadInProgress) {
    SYM_FindOrAddSourceFile("src/gone.c", 10);
    SYM_DestroyLoadContext(context_);
    context_ = SYM_NewLoadContext(false);
    SymSourceFile *again = SYM_FindOrAddSourceFile("src/gone.c", 10);
    EXPECT_EQ(SYM_ContextOfRecord(again), context_);
    EXPECT_EQ(context_->lists[SYM_LIST_SOURCE_FILES].count, 1u);
}

TEST_F(SymStoreTest, ConvertedSourcePathIsACopyOnlyWhenItChanged) {
    SYM_StoreSeam().convertSourcePath = [](char *out, std::size_t limit, const char *path) -> std::size_t {
        const std::string text = std::string(path) == "a.c" ? "/home/a.c" : path;
        std::snprintf(out, limit, "%s", text.c_str());
        return text.size();
    };
    SymSourceFile *changed = SYM_NewSourceFile("a.c", 3);
    SymSourceFile *same = SYM_NewSourceFile("b.c", 3);
    EXPECT_STREQ(changed->convertedPath, "/home/a.c");
    EXPECT_NE(changed->convertedPath, changed->workingPath);
    EXPECT_EQ(same->convertedPath, same->path);
}

TEST_F(SymStoreTest, EnumerationConstantsInTargetByteOrder) {
    const struct {
        int size;
        bool bigEndian;
        std::uint32_t low, high;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {4, false, 1, 0, {1, 0, 0, 0}},
        {4, true, 1, 0, {0, 0, 0, 1}},
        {2, true, 0x1234, 0, {0x12, 0x34}},
        {8, false, 0x11223344, 0x55667788, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}},
        {8, true, 0x11223344, 0x55667788, {0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}},
        {1, false, 5, 0, {5, 0, 0, 0, 0, 0, 0, 0}}, // any other size is stored in 8 bytes
    };
    for (const auto &c : cases) {
        SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT] = Type(SYM_TYPE_SIGNED, c.size, "int");
        static bool big;
        big = c.bigEndian;
        SYM_StoreSeam().targetBigEndian = [] { return big; };
        const SymEnumEntry entry{c.low, c.high, "RED", 3};
        SymTypeRecord *type = SYM_AddEnumConstants(&entry, 1, false, nullptr);
        auto *constant = static_cast<SymValueRecord *>(context_->lists[SYM_LIST_ENUM_CONSTANTS].tail);
        EXPECT_EQ(type, SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT]);
        ASSERT_EQ(constant->valueLength, c.bytes.size()) << c.size;
        EXPECT_EQ(std::vector<std::uint8_t>(constant->value, constant->value + constant->valueLength),
                  c.bytes)
            << c.size << " " << c.bigEndian;
        EXPECT_EQ(std::string(constant->head.name, constant->head.nameLength), "RED");
        EXPECT_EQ(constant->head.kind, SYM_KIND_ENUM_CONSTANT);
        EXPECT_EQ(constant->head.attributes, 0x0A);
        EXPECT_EQ(constant->head.validityEnd, 0xFFFFFFFFu);
    }
}

TEST_F(SymStoreTest, EnumerationConstantsOfAScopeAreValidInsideIt) {
    SymbolRecord scope{};
    scope.kind = 0x41;
    scope.start = 0x100;
    scope.end = 0x1FF;
    const SymEnumEntry entries[] = {{0, 0, "A", 1}, {1, 0, "B", 1}};
    SYM_AddEnumConstants(entries, 2, true, &scope);
    auto *b = static_cast<SymbolRecord *>(context_->lists[SYM_LIST_ENUM_CONSTANTS].tail);
    EXPECT_EQ(context_->lists[SYM_LIST_ENUM_CONSTANTS].count, 2u);
    EXPECT_EQ(b->attributes, 0x0C);
    EXPECT_EQ(b->validityStart, 0x100u);
    EXPECT_EQ(b->validityEnd, 0x1FFu);
    EXPECT_EQ(b->scope, &scope);
}

TEST_F(SymStoreTest, TypeDomainIsSelectedAgainByOwnerLanguageNameAndProducer) {
    SymTypeDomain domain{};
    domain.languageKind = 1;
    std::strcpy(domain.name, "C");
    std::strcpy(domain.producer, "GNU C 12");
    EXPECT_EQ(SYM_RegisterTypeDomain(&domain), 1);
    const int c = SYM_CurrentTypeDomainIndex();
    EXPECT_NE(c, 0);
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT] = intType;

    EXPECT_EQ(SYM_RegisterTypeDomain(nullptr), 0);
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), 0);
    EXPECT_EQ(SYM_RegisterTypeDomain(&domain), 0);
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), c);
    EXPECT_EQ(SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT], intType);

    std::strcpy(domain.producer, "GNU C 13");
    EXPECT_EQ(SYM_RegisterTypeDomain(&domain), 1);
    EXPECT_NE(SYM_CurrentTypeDomainIndex(), c);
    EXPECT_EQ(SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT], nullptr);

    // Another program registers its own domain even with the same texts.
    SYM_NewLoadContext(false);
    EXPECT_EQ(SYM_RegisterTypeDomain(&domain), 1);
}

TEST_F(SymStoreTest, TypeDomainTableGrowsBeyondItsCapacity) {
    SymTypeDomain domain{};
    for (int i = 0; i < 200; ++i) {
        std::snprintf(domain.name, sizeof domain.name, "D%d", i);
        ASSERT_EQ(SYM_RegisterTypeDomain(&domain), 1);
    }
    EXPECT_EQ(SYM_TypeDomainCount(), 201);
    std::strcpy(domain.name, "D5");
    EXPECT_EQ(SYM_RegisterTypeDomain(&domain), 0);
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), 6);
}

TEST_F(SymStoreTest, RecordsTakeTheirTemplateAndInlineName) {
    SymbolRecord templ{};
    templ.start = 0x1000;
    templ.end = 0x10FF;
    templ.kind = SYM_KIND_DATA;
    templ.firstLine = 77; // not part of a symbol's copied head
    templ.validityStart = 0x20;
    templ.validityEnd = 0x40;
    SymbolRecord *symbol = SYM_NewSymbolNamed(&templ, "counter", 7);
    EXPECT_EQ(symbol->start, 0x1000u);
    EXPECT_EQ(symbol->firstLine, 0u);
    EXPECT_STREQ(symbol->name, "counter");

    SYM_SetFunctionDefaults(0xFE, 3);
    templ.kind = 0;
    SymFunctionRecord *function = SYM_NewFunctionNamed(&templ, "main", 4);
    EXPECT_EQ(function->head.kind & SYM_KIND_FUNCTION, SYM_KIND_FUNCTION);
    EXPECT_EQ(function->function.defaults[0], 0xFEu);
    EXPECT_EQ(function->function.defaults[1], 3u);
    EXPECT_EQ(function->function.owner, nullptr);
    EXPECT_EQ(context_->lists[SYM_LIST_SYMBOLS].count, 2u);
    EXPECT_EQ(context_->lists[SYM_LIST_SYMBOLS].head, symbol);
    EXPECT_EQ(symbol->link, &function->head);
    EXPECT_EQ(SYM_NewFunctionUnlinked(&templ)->head.link, nullptr);
    EXPECT_EQ(context_->lists[SYM_LIST_SYMBOLS].count, 2u);

    SymbolRecord *local = SYM_NewLocalNamed(&templ, "i", 1);
    EXPECT_EQ(local->validityStart, 0x20u);
    EXPECT_EQ(local->validityEnd, 0x40u);
    EXPECT_EQ(local->firstLine, 0u);

    SymModuleRecord moduleTemplate{};
    moduleTemplate.head.kind = SYM_KIND_UNIT_MODULE;
    SymModuleRecord *unit = SYM_NewModuleEx(&moduleTemplate, "main.c", 6, 20);
    EXPECT_EQ(unit->lastChild, unit);
    EXPECT_STREQ(unit->head.name, "main.c");
    const auto *extension = reinterpret_cast<const std::uint8_t *>(unit + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(extension, extension + 20), std::vector<std::uint8_t>(20, 0));
    SymModuleRecord *global = SYM_NewGlobalModule();
    EXPECT_STREQ(global->head.name, "Global");
    EXPECT_EQ(global->head.access & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(global->head.scope, &context_->head);
}

TEST_F(SymStoreTest, LocalsInsertBehindTheGivenRecord) {
    SymbolRecord templ{};
    SymbolRecord *a = SYM_NewLocalNamed(&templ, "a", 1);
    SymbolRecord *c = SYM_NewLocalNamed(&templ, "c", 1);
    SymbolRecord *b = SYM_NewLocalNamedAfter(&templ, "b", 1, a);
    SymbolRecord *d = SYM_NewLocalBlock(&templ, c); // behind the tail: becomes the tail
    const char *kept = "kept";
    SymbolRecord *e = SYM_NewLocalWithName(&templ, kept, 4, nullptr);
    std::vector<SymbolRecord *> order;
    for (auto *r = static_cast<SymbolRecord *>(context_->lists[SYM_LIST_LOCALS].head); r; r = r->link)
        order.push_back(r);
    EXPECT_EQ(order, (std::vector<SymbolRecord *>{a, b, c, d, e}));
    EXPECT_EQ(context_->lists[SYM_LIST_LOCALS].tail, e);
    EXPECT_EQ(context_->lists[SYM_LIST_LOCALS].count, 5u);
    EXPECT_EQ(e->name, kept);
    EXPECT_EQ(d->nameLength, 0);
}

TEST_F(SymStoreTest, LocalValueKeepsItsBytesAndNameBehindThem) {
    struct {
        SymValueRecord record;
        std::uint8_t more[8];
    } templ{};
    templ.record.head.kind = SYM_KIND_DATA;
    const std::uint8_t value[5] = {1, 2, 3, 4, 5};
    std::memcpy(templ.record.value, value, 4);
    templ.more[0] = value[4];
    SymValueRecord *record = SYM_NewLocalValueNamed(&templ.record, "five", 4, 5, nullptr);
    EXPECT_EQ(record->valueLength, 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(record->value, record->value + 5),
              std::vector<std::uint8_t>(value, value + 5));
    EXPECT_STREQ(record->head.name, "five");
    EXPECT_GE(record->head.name, reinterpret_cast<const char *>(record->value + 8));
}

TEST_F(SymStoreTest, LineRecordsTakeIncreasingSerials) {
    SymLineRecord templ{};
    templ.start = 0x10;
    templ.end = 0xF;
    SymLineRecord *first = SYM_AddLineRecord(&templ);
    SymLineRecord *second = SYM_AddLineRecord(&templ);
    EXPECT_EQ(second->serial, first->serial + 1);
    EXPECT_EQ(first->link, second);
    EXPECT_EQ(SYM_LineSerial(), second->serial);
}

TEST_F(SymStoreTest, NamesOf32767CharactersAreStoredWhole) {
    const std::string name(32767, 'n');
    SymbolRecord templ{};
    SymbolRecord *symbol = SYM_NewSymbolNamed(&templ, name.data(), name.size());
    EXPECT_EQ(symbol->nameLength, 32767);
    EXPECT_EQ(std::string(symbol->name), name);
    SymSourceFile *file = SYM_FindOrAddSourceFile(name.data(), name.size());
    EXPECT_EQ(file->pathLength, 32767u);
    EXPECT_EQ(std::strlen(file->workingPath), static_cast<std::size_t>(SYM_WORKING_PATH - 1));
    EXPECT_EQ(SYM_FindOrAddSourceFile(name.data(), name.size()), file);

    // Lengths are 16-bit: a longer name is cut, not wrapped.
    const std::string huge(70000, 'h');
    SymbolRecord *cut = SYM_NewSymbolNamed(&templ, huge.data(), huge.size());
    EXPECT_EQ(cut->nameLength, 0xFFFF);
    EXPECT_EQ(std::strlen(cut->name), 0xFFFFu);
    SymTypeRecord *type = Type(SYM_TYPE_STRUCT, 4, huge.c_str());
    EXPECT_EQ(type->nameLength, 0xFFFF);
    EXPECT_EQ(std::strlen(type->name), 0xFFFFu);
}

TEST_F(SymStoreTest, KeepTypesOnlyEmptiesAllButTypesAndRelocations) {
    SymbolRecord templ{};
    SYM_NewSymbol(&templ);
    SYM_NewGlobalModule();
    Type(SYM_TYPE_SIGNED, 4, "int");
    context_->lists[SYM_LIST_RELOC_INFO].count = 1;
    context_->framePointer = 4;
    context_->cfaSwitch = 1;
    SYM_KeepTypesOnly(context_);
    EXPECT_EQ(context_->lists[SYM_LIST_SYMBOLS].count, 0u);
    EXPECT_EQ(context_->lists[SYM_LIST_MODULES].count, 0u);
    EXPECT_EQ(context_->lists[SYM_LIST_TYPES].count, 1u);
    EXPECT_EQ(context_->lists[SYM_LIST_RELOC_INFO].count, 1u);
    EXPECT_EQ(context_->framePointer, -1);
    EXPECT_EQ(context_->cfaSwitch, 0);
}

TEST_F(SymStoreTest, FinishAndAbortOfALoad) {
    context_->head.start = 0x400;
    SYM_SymbolsChanged(true);
    SYM_FinishLoadContext(context_);
    EXPECT_EQ(context_->startAtFinish, 0x400u);
    EXPECT_TRUE(SYM_SymbolsChanged(true));

    SYM_NewLoadContext(false);
    SymTypeDomain domain{};
    std::strcpy(domain.name, "C");
    SYM_RegisterTypeDomain(&domain);
    const int domains = SYM_TypeDomainCount();
    SYM_AbortLoad();
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(contexts[0], context_);
    EXPECT_EQ(contexts[1], nullptr);
    EXPECT_EQ(SYM_CurrentContext(), nullptr);
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), 0);
    // The aborted program's domain slot is free again.
    SYM_SetCurrentContext(context_);
    EXPECT_EQ(SYM_RegisterTypeDomain(&domain), 1);
    EXPECT_EQ(SYM_TypeDomainCount(), domains);
}

// Creation operations unwind through the loader's recovery point when memory runs out.
TEST_F(SymStoreTest, ExhaustedMemoryUnwindsToTheRecoveryPoint) {
    static bool failing;
    failing = false;
    HOST_SetAllocFailHook([](std::size_t) { return failing; });
    const struct {
        const char *what;
        void (*work)();
    } cases[] = {
        {"context", [] { SYM_NewLoadContext(false); }},
        {"record larger than the arena's block", [] { SYM_Alloc(0x200000); }},
        {"type interning", [] { SYM_BeginTypeInterning(0); }},
    };
    int count = 0;
    SYM_Contexts(&count, nullptr);
    for (const auto &c : cases) {
        failing = true;
        EXPECT_EQ(LOAD_RunWithRecovery(c.work), -1) << c.what;
        failing = false;
    }
    HOST_SetAllocFailHook(nullptr);
    int after = 0;
    SYM_Contexts(&after, nullptr);
    EXPECT_EQ(after, count);
    EXPECT_TRUE(QVX_AreaHas("out of memory"));

    SYM_SetCurrentContext(nullptr);
    EXPECT_EQ(LOAD_RunWithRecovery([] { SYM_Alloc(8); }), -1);
    EXPECT_EQ(LOAD_RunWithRecovery([] { SYM_AllocTemp(8); }), -1);
}

TEST_F(SymStoreTest, SourcePathSetThatCannotBeMadeEndsTheLoad) {
    HOST_SetAllocFailHook([](std::size_t size) { return size >= 100003 * sizeof(void *); });
    EXPECT_EQ(LOAD_RunWithRecovery([] { SYM_FindOrAddSourceFile("a.c", 3); }), -1);
    HOST_SetAllocFailHook(nullptr);
    EXPECT_TRUE(LOAD_HadWarnings());
    EXPECT_EQ(context_->lists[SYM_LIST_SOURCE_FILES].count, 0u);
}

TEST_F(SymStoreTest, DescriptionListsWhatAContextHolds) {
    SymbolRecord templ{};
    templ.start = 0x100;
    templ.end = 0x1FF;
    templ.kind = SYM_KIND_FUNCTION;
    SYM_NewFunctionNamed(&templ, "main", 4);
    SYM_FindOrAddSourceFile("main.c", 6);
    Type(SYM_TYPE_POINTER, 4, nullptr, Type(SYM_TYPE_SIGNED, 4, "int"));
    const std::string text = SYM_DescribeContext(context_);
    EXPECT_NE(text.find("program prog order 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("symbol 00000100..000001FF kind 20 main\n"), std::string::npos) << text;
    EXPECT_NE(text.find("source main.c\n"), std::string::npos) << text;
    EXPECT_NE(text.find("type 1 size 4 int *\n"), std::string::npos) << text;
    EXPECT_NE(text.find("types 2\n"), std::string::npos) << text;
}

} // namespace
