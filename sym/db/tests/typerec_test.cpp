#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sym/db/tests/symdbtest.h"
#include "sym/load/loaderror.h"

namespace {

using SymTypeTest = SymDbTest;

SymTypeRecord *Untag(std::uintptr_t interned) {
    return reinterpret_cast<SymTypeRecord *>(interned & ~std::uintptr_t{1});
}

TEST_F(SymTypeTest, NamelessRecordsShowTheirCText) {
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *charType = Type(SYM_TYPE_SIGNED, 1, "char");
    SymTypeRecord *function = Type(SYM_TYPE_FUNCTION, 0, nullptr, intType);
    SymTypeRecord *inner = Type(SYM_TYPE_ARRAY, 8, nullptr, Keep(SymArrayInfo{0, 1, intType, nullptr}));
    SymTypeRecord *outer = Type(SYM_TYPE_ARRAY, 32, nullptr, Keep(SymArrayInfo{0, 3, inner, nullptr}));
    SymTypeRecord *cls = Type(SYM_TYPE_CLASS, 8, "C");
    SymTypeRecord *loop = Type(SYM_TYPE_CONST, 4);
    loop->data = loop;
    const struct {
        const char *text;
        SymTypeRecord *type;
    } cases[] = {
        {"int (*)()", Type(SYM_TYPE_POINTER, 4, nullptr, function)},
        {"int ()", function},
        {"char * const", Type(SYM_TYPE_CONST, 4, nullptr, Type(SYM_TYPE_POINTER, 4, nullptr, charType))},
        {"const int", Type(SYM_TYPE_CONST, 4, nullptr, intType)},
        {"volatile const int",
         Type(SYM_TYPE_VOLATILE, 4, nullptr, Type(SYM_TYPE_CONST, 4, nullptr, intType))},
        {"int [4][2]", outer},
        {"int &", Type(SYM_TYPE_REFERENCE, 4, nullptr, intType)},
        {"int C::*",
         Type(SYM_TYPE_MEMBER_POINTER, 4, nullptr, intType, reinterpret_cast<std::uintptr_t>(cls))},
        {"int (C::*)()",
         Type(SYM_TYPE_METHOD_POINTER, 8, nullptr, function, reinterpret_cast<std::uintptr_t>(cls))},
        {"int void::*", Type(SYM_TYPE_MEMBER_POINTER, 4, nullptr, intType)},
        {"int [8]:3", Type(SYM_TYPE_BITARRAY, 3, nullptr, Keep(SymBitArrayInfo{0, 7, intType, nullptr, 3}))},
        {"struct", Type(SYM_TYPE_STRUCT, 8)},
        {"typedef", Type(SYM_TYPE_TYPEDEF, 4, nullptr, intType)},
        {"?", Type(SYM_TYPE_FLOAT, 4)},
        {"?", Type(28, 4)},
        {"???", loop},
        {"? []", Type(SYM_TYPE_ARRAY, 4)},
        {"? []", Type(SYM_TYPE_BITARRAY, 4)},
        {"struct S", Type(SYM_TYPE_STRUCT, 8, "S", nullptr, 0, SYM_TYPE_FLAG_TAG)},
        {"S", Type(SYM_TYPE_STRUCT, 8, "S")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Name(c.type), c.text);

    SYM_TypeDisplaySeam().setting = [] { return std::uint32_t{0x04}; };
    EXPECT_EQ(Name(outer), "int [0..3][0..1]");
    SYM_TypeDisplaySeam().setting = [] { return std::uint32_t{0x40}; };
    EXPECT_EQ(Name(outer), "int [][]");
    EXPECT_EQ(Name(Type(SYM_TYPE_REFERENCE, 4, nullptr, intType)), "int");
}

TEST_F(SymTypeTest, UnknownArrayBoundComesFromTheSizes) {
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *array = Type(SYM_TYPE_ARRAY, 40, nullptr, Keep(SymArrayInfo{0, -1, intType, nullptr}));
    EXPECT_EQ(Name(array), "int [10]");
}

TEST_F(SymTypeTest, ScopedNameNamesTheOwningProgram) {
    SymTypeRecord *s = Type(SYM_TYPE_STRUCT, 8, "S", nullptr, 0, SYM_TYPE_FLAG_TAG);
    EXPECT_EQ(Name(s, true), "struct \\\\prog\\\\S");
    EXPECT_EQ(Name(Type(SYM_TYPE_SIGNED, 4, "unsigned int"), true), "unsigned int");
    int length = 0;
    EXPECT_STREQ(SYM_GetName(s, &length, false), "struct S");
    EXPECT_EQ(length, 8);
    SymTypeRecord *typedefed = Type(SYM_TYPE_TYPEDEF, 4, "myint", Type(SYM_TYPE_SIGNED, 4, "int"));
    EXPECT_EQ(SYM_GetName(typedefed, &length, false), typedefed->name);
    EXPECT_STREQ(SYM_GetName(typedefed, &length, true), "\\\\prog\\\\myint");
}

TEST_F(SymTypeTest, LongNamesAreCutToTheFormatterLimit) {
    const std::string name(32767, 'n');
    SymTypeRecord *s = Type(SYM_TYPE_STRUCT, 8, name.c_str(), nullptr, 0, SYM_TYPE_FLAG_TAG);
    EXPECT_EQ(s->nameLength, 32767);
    int length = 0;
    const char *text = SYM_GetName(s, &length, false);
    EXPECT_EQ(length, 7 + 0x8000 - 20 - 8);
    EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(length));
    SymTypeRecord *pointer = Type(SYM_TYPE_POINTER, 4, nullptr, s);
    text = SYM_GetName(pointer, &length, false);
    EXPECT_LT(length, 0x8000);
    EXPECT_EQ(std::string(text).substr(0, 7), "struct ");
    // A small buffer holds a cut, terminated text.
    char small[16];
    const int cut = SYM_FormatTypeName(small, sizeof small, pointer, false, 100);
    EXPECT_LT(cut, 16);
    EXPECT_EQ(std::strlen(small), static_cast<std::size_t>(cut));
}

// A damaged file can make a type refer to itself; every walk stops.
TEST_F(SymTypeTest, SelfReferringTypesGiveBoundedResults) {
    SymTypeRecord *self = Type(SYM_TYPE_TYPEDEF, 4, "loop");
    self->data = self;
    SymTypeRecord *a = Type(SYM_TYPE_CONST, 0);
    SymTypeRecord *b = Type(SYM_TYPE_POINTER, 4, nullptr, a);
    a->data = b;
    EXPECT_EQ(SYM_StripTypeModifiers(self)->kind, SYM_TYPE_TYPEDEF);
    EXPECT_EQ(SYM_StripTypeModifiers(Type(SYM_TYPE_CONST, 4, nullptr, self)), self);
    EXPECT_FALSE(Name(a).empty());
    EXPECT_EQ(Name(self), "loop");
    SYM_TypeHash(self, 30, true);
    SYM_TypeHash(a, 30, true);
    SymTypeRecord *other = Type(SYM_TYPE_TYPEDEF, 4, "loop");
    other->data = other;
    EXPECT_FALSE(SYM_TypesDiffer(self, other, 30));
    SymTypeRecord *array = Type(SYM_TYPE_ARRAY, 0, nullptr, Keep(SymArrayInfo{0, 3, self, nullptr}));
    SYM_CompleteContextTypeSizes(context_);
    EXPECT_EQ(array->size, 16);
}

TEST_F(SymTypeTest, SizesAndBoundsAreCompletedAtTheEndOfALoad) {
    SymTypeRecord *shortType = Type(SYM_TYPE_SIGNED, 2, "short");
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *constInt = Type(SYM_TYPE_CONST, 4, nullptr, intType);
    SymTypeRecord *inner = Type(SYM_TYPE_ARRAY, 0, nullptr, Keep(SymArrayInfo{0, 2, intType, nullptr}));
    const struct {
        const char *what;
        std::int32_t size;
        SymArrayInfo info;
        std::uint32_t layout;
        std::int32_t wantSize;
        std::int32_t wantHigh;
    } cases[] = {
        {"open bound", 40, {0, -1, intType, nullptr}, 0, 40, 9},
        {"open bound with stride", 40, {0, -1, intType, nullptr}, 8u << 24, 40, 4},
        {"size with offset field", 0, {0, 9, shortType, nullptr}, 1u << 8, 20, 9},
        {"size with offset 4", 0, {0, 9, shortType, nullptr}, 5u << 8, 24, 9},
        {"element behind const", 0, {1, 4, constInt, nullptr}, 0, 16, 4},
        {"element completed first", 0, {0, 1, inner, nullptr}, 0, 24, 1},
        {"open bound of a zero-sized element",
         40,
         {0, -1, Type(SYM_TYPE_VOID, 0, "void"), nullptr},
         0,
         40,
         -1},
    };
    std::vector<SymTypeRecord *> arrays;
    for (const auto &c : cases)
        arrays.push_back(Type(SYM_TYPE_ARRAY, c.size, nullptr, Keep(c.info), c.layout));
    SymTypeRecord *range = Type(SYM_TYPE_RANGE, 0, nullptr, Keep(SymRangeInfo{0, 9, shortType}));
    SymTypeRecord *bits =
        Type(SYM_TYPE_BITARRAY, 0, nullptr, Keep(SymBitArrayInfo{0, 3, shortType, nullptr, 1}));
    SYM_CompleteContextTypeSizes(context_);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(arrays[i]->size, cases[i].wantSize) << cases[i].what;
        EXPECT_EQ(static_cast<SymArrayInfo *>(arrays[i]->data)->high, cases[i].wantHigh) << cases[i].what;
    }
    EXPECT_EQ(inner->size, 12);
    EXPECT_EQ(range->size, 2);
    EXPECT_EQ(bits->size, 8);
}

class SymInternTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        SYM_BeginTypeInterning(0);
        intType_ = Type(SYM_TYPE_SIGNED, 4, "int");
    }
    void TearDown() override {
        SYM_EndTypeInterning();
        SymDbTest::TearDown();
    }
    // A temporary nameless struct {int a; int b;} whose second member sits at the given bit position.
    SymTypeRecordLong *PairStruct(std::uint64_t second, const char *secondName = "b") {
        auto *members = static_cast<SymMember *>(SYM_AllocTemp(2 * sizeof(SymMember)));
        members[0] = SymMember{0, "a", 1, 0, 0, intType_};
        members[1] = SymMember{second, secondName, static_cast<std::uint16_t>(std::strlen(secondName)),
                               0,      0,          intType_};
        SymTypeRecord t{};
        t.kind = SYM_TYPE_STRUCT;
        t.size = 8;
        t.data = members;
        t.count = 2;
        return SYM_NewTempType(&t);
    }
    SymTypeRecord *intType_ = nullptr;
};

TEST_F(SymInternTest, EqualNamelessStructsOfTwoUnitsShareOneRecord) {
    SymTypeRecordLong *first = PairStruct(32);
    SymTypeRecord ptr{};
    ptr.kind = SYM_TYPE_POINTER;
    ptr.size = 4;
    ptr.data = first;
    SymTypeRecordLong *pointer = SYM_NewTempType(&ptr);
    SYM_InternTempTypes();
    ASSERT_EQ(first->forward & 1, 1u);
    SymTypeRecord *canonical = Untag(first->forward);
    SymTypeRecord *canonicalPointer = Untag(pointer->forward);
    EXPECT_EQ(canonicalPointer->data, canonical);
    SYM_ResetTempTypes();

    // The canonical record owns its members: nothing of it lies in the temporary arena.
    const auto *members = static_cast<const SymMember *>(canonical->data);
    EXPECT_FALSE(SYM_InTempArena(canonical));
    EXPECT_FALSE(SYM_InTempArena(members));
    EXPECT_FALSE(SYM_InTempArena(members[1].name));
    EXPECT_STREQ(members[1].name, "b");
    EXPECT_EQ(members[1].type, intType_);

    SymTypeRecordLong *second = PairStruct(32);
    SymTypeRecordLong *differs = PairStruct(48);
    SymTypeRecordLong *renamed = PairStruct(32, "c");
    EXPECT_EQ(SYM_InternType(second), reinterpret_cast<std::uintptr_t>(canonical));
    EXPECT_NE(Untag(SYM_InternType(differs)), canonical);
    EXPECT_NE(Untag(SYM_InternType(renamed)), canonical);
    EXPECT_EQ(Name(canonical), "struct");
}

TEST_F(SymInternTest, OverflowingNeighbourhoodStillInternsAndWarnsOnceAtTheEnd) {
    // Member positions are compared but not hashed: these structs all collide.
    std::vector<SymTypeRecordLong *> temps;
    for (int i = 0; i < 40; ++i)
        temps.push_back(PairStruct(32 + 8 * static_cast<std::uint64_t>(i)));
    SYM_InternTempTypes();
    std::vector<SymTypeRecord *> canonical;
    for (SymTypeRecordLong *t : temps) {
        EXPECT_EQ(t->forward & 1, 1u);
        canonical.push_back(Untag(t->forward));
    }
    std::sort(canonical.begin(), canonical.end());
    EXPECT_EQ(std::unique(canonical.begin(), canonical.end()), canonical.end());
    // Types found through the table are still shared; the overflowed ones are not in it. The
    // tests run without the help texts: the warning shows its identifier.
    EXPECT_EQ(Untag(SYM_InternType(PairStruct(32))), Untag(temps[0]->forward));
    EXPECT_EQ(SYM_InternType(PairStruct(32 + 8 * 35)) & 1, 1u);
    EXPECT_FALSE(QVX_AreaHas("HASHOVR"));
    SYM_EndTypeInterning();
    SYM_EndTypeInterning();
    std::size_t warnings = 0;
    for (const std::string &line : QVX_AreaLines())
        warnings += line.find("HASHOVR") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(LOAD_HadWarnings());
    SYM_BeginTypeInterning(0);
}

TEST_F(SymInternTest, TableSizeFollowsTheHint) {
    const struct {
        std::uint64_t hint;
        std::size_t slots;
    } cases[] = {{0, 100003}, {10000000, 100003}, {10000001, 1000003}, {100000001, 2750159}};
    for (const auto &c : cases) {
        SYM_BeginTypeInterning(c.hint);
        EXPECT_EQ(SYM_TypeInterningSlots(), c.slots) << c.hint;
    }
}

TEST_F(SymTypeTest, NamedAggregatesCompareMemberTypesShallowly) {
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *longType = Type(SYM_TYPE_SIGNED, 4, "long");
    // Two pointers of the same header that point to different types.
    SymTypeRecord *p1 = Type(SYM_TYPE_POINTER, 4, nullptr, intType);
    SymTypeRecord *p2 = Type(SYM_TYPE_POINTER, 4, nullptr, longType);
    auto aggregate = [&](const char *name, SymTypeRecord *member) {
        auto *m = Keep(SymMember{0, "p", 1, 0, 0, member});
        return Type(SYM_TYPE_STRUCT, 4, name, m, 1);
    };
    EXPECT_FALSE(SYM_TypesDiffer(aggregate("S", p1), aggregate("S", p2), 30));
    EXPECT_TRUE(SYM_TypesDiffer(aggregate(nullptr, p1), aggregate(nullptr, p2), 30));
    EXPECT_FALSE(SYM_TypesDiffer(aggregate(nullptr, p1), aggregate(nullptr, p2), 2));
}

TEST_F(SymTypeTest, DebugGlobalsAreFoundByNameAndType) {
    SYM_BeginDebugGlobals(0);
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *shortType = Type(SYM_TYPE_SIGNED, 2, "short");
    SymTypeRecord *constInt = Type(SYM_TYPE_CONST, 4, nullptr, intType);
    SymbolRecord *counter = SYM_FindOrAddDebugGlobal(intType, "counter", 7, false, false);
    EXPECT_EQ(counter->kind, SYM_KIND_DATA);
    EXPECT_EQ(counter->access, 4u);
    EXPECT_EQ(counter->space, SYM_TYPE_SIGNED | 0x800000u);
    EXPECT_EQ(SYM_FindOrAddDebugGlobal(constInt, "counter", 7, false, false), counter);
    EXPECT_NE(SYM_FindOrAddDebugGlobal(shortType, "counter", 7, false, false), counter);
    EXPECT_NE(SYM_FindOrAddDebugGlobal(intType, "counter", 7, false, true), counter);
    SymTypeRecord *placeholder = Type(SYM_TYPE_PLACEHOLDER, 4);
    EXPECT_NE(SYM_FindOrAddDebugGlobal(placeholder, "x", 1, false, false),
              SYM_FindOrAddDebugGlobal(placeholder, "x", 1, false, false));
    EXPECT_EQ(SYM_FindOrAddDebugGlobal(nullptr, "main", 4, false, false)->kind, SYM_KIND_FUNCTION);

    // By identity the name pointer counts, not its text.
    static const char a[] = "shared", b[] = "shared";
    SymbolRecord *byA = SYM_FindOrAddDebugGlobal(intType, a, 6, true, false);
    EXPECT_EQ(SYM_FindOrAddDebugGlobal(intType, a, 6, true, false), byA);
    EXPECT_NE(SYM_FindOrAddDebugGlobal(intType, b, 6, true, false), byA);
    std::uint32_t count = 0;
    SYM_DebugGlobals(&count);
    EXPECT_EQ(count, 8u);
    SYM_EndDebugGlobals();
}

TEST_F(SymTypeTest, ByteHashCoversTheMiddleOfLongTexts) {
    // Texts that differ only in bytes 8 to 15 of 32.
    std::string a(32, 'x'), b(32, 'x');
    b[10] = 'y';
    EXPECT_NE(SYM_HashBytes(a.data(), a.size()), SYM_HashBytes(b.data(), b.size()));
    EXPECT_EQ(SYM_HashBytes("", 0), 0u);
}

} // namespace

namespace {
TEST_F(SymTypeTest, TypesCompareByHeaderAndByWhatTheyReferTo) {
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *intTwin = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *longType = Type(SYM_TYPE_SIGNED, 4, "long");
    SymTypeRecord *cls = Type(SYM_TYPE_CLASS, 8, "C");
    SymTypeRecord *other = Type(SYM_TYPE_CLASS, 8, "D");
    auto pointer = [&](SymTypeRecord *to, std::uintptr_t word = 0) {
        return Type(SYM_TYPE_POINTER, 4, nullptr, to, word);
    };
    auto array = [&](std::int32_t low, std::int32_t high, SymTypeRecord *element) {
        return Type(SYM_TYPE_ARRAY, 16, nullptr, Keep(SymArrayInfo{low, high, element, nullptr}));
    };
    auto enumeration = [&](std::uint64_t value, const char *name) {
        auto *list = Keep(SymEnumerator{value, name, static_cast<std::uint16_t>(std::strlen(name))});
        return Type(SYM_TYPE_ENUM, 4, "E", list, 1);
    };
    auto function = [&](SymTypeRecord *ret, std::initializer_list<SymTypeRecord *> params) {
        auto **list = static_cast<SymTypeRecord **>(SYM_Alloc((params.size() + 1) * sizeof(SymTypeRecord *)));
        std::copy(params.begin(), params.end(), list);
        list[params.size()] = nullptr;
        return Type(SYM_TYPE_FUNCTION, 0, nullptr, ret, reinterpret_cast<std::uintptr_t>(list));
    };
    auto memberPointer = [&](SymTypeRecord *of) {
        return Type(SYM_TYPE_MEMBER_POINTER, 4, nullptr, intType, reinterpret_cast<std::uintptr_t>(of));
    };
    SymTypeRecord *flagged = Type(SYM_TYPE_SIGNED, 4, "int", nullptr, 0, SYM_TYPE_FLAG_TAG);
    SymTypeRecord *attributed = Type(SYM_TYPE_SIGNED, 4, "int");
    attributed->attributes = 1;
    const struct {
        const char *what;
        SymTypeRecord *first;
        SymTypeRecord *second;
        bool differ;
    } cases[] = {
        {"same name in two records", intType, intTwin, false},
        {"other name", intType, longType, true},
        {"other size", intType, Type(SYM_TYPE_SIGNED, 2, "int"), true},
        {"other kind", intType, Type(SYM_TYPE_UNSIGNED, 4, "int"), true},
        {"other flags", intType, flagged, true},
        {"other attribute word", intType, attributed, true},
        {"pointers to equal targets", pointer(intType), pointer(intTwin), false},
        {"pointers to other targets", pointer(intType), pointer(longType), true},
        {"pointer data word", pointer(intType, 1), pointer(intType, 2), true},
        {"pointer and null pointer target", pointer(intType), pointer(nullptr), true},
        {"equal arrays", array(0, 3, intType), array(0, 3, intTwin), false},
        {"array bounds", array(0, 3, intType), array(1, 4, intType), true},
        {"array elements", array(0, 3, intType), array(0, 3, longType), true},
        {"equal enumerators", enumeration(1, "A"), enumeration(1, "A"), false},
        {"enumerator value", enumeration(1, "A"), enumeration(2, "A"), true},
        {"enumerator name", enumeration(1, "A"), enumeration(1, "B"), true},
        {"equal functions", function(intType, {longType}), function(intTwin, {longType}), false},
        {"return type", function(intType, {}), function(longType, {}), true},
        {"parameter type", function(intType, {intType}), function(intType, {longType}), true},
        {"parameter count", function(intType, {intType}), function(intType, {intType, intType}), true},
        {"member pointers of one class", memberPointer(cls), memberPointer(cls), false},
        {"member pointers of other classes", memberPointer(cls), memberPointer(other), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SYM_TypesDiffer(c.first, c.second, 30), c.differ) << c.what;
        EXPECT_EQ(SYM_TypesDifferDefault(c.second, c.first), c.differ) << c.what;
    }
    // The depth ends the walk: only the headers of the first pair are compared at depth 1.
    EXPECT_FALSE(SYM_TypesDiffer(pointer(intType), pointer(longType), 1));
}

TEST_F(SymTypeTest, SizeCompletionOfASingleType) {
    SymTypeRecord *intType = SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT];
    SymTypeRecord *sized = Type(SYM_TYPE_ARRAY, 0, nullptr, Keep(SymArrayInfo{0, 9, intType, nullptr}));
    SymTypeRecord *open = Type(SYM_TYPE_ARRAY, 40, nullptr, Keep(SymArrayInfo{0, -1, intType, nullptr}));
    SymTypeRecord *untouched = Type(SYM_TYPE_ARRAY, 0, nullptr, Keep(SymArrayInfo{0, 9, intType, nullptr}));
    SYM_CompleteTypeSize(sized, 30);
    SYM_CompleteTypeSize(open, 30);
    SYM_CompleteTypeSize(untouched, 1);
    EXPECT_EQ(sized->size, 40);
    EXPECT_EQ(static_cast<SymArrayInfo *>(open->data)->high, 9);
    EXPECT_EQ(untouched->size, 0);
}
} // namespace

namespace {
TEST_F(SymTypeTest, ConstantValuesAreShownByTheirKindInTargetByteOrder) {
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4, "int");
    auto bytesOf = [](auto value) {
        std::vector<std::uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    };
    const struct {
        const char *text;
        SymTypeRecord *type;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"-2", intType, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"4294967294", Type(SYM_TYPE_UNSIGNED, 4, "unsigned int"), {0xFE, 0xFF, 0xFF, 0xFF}},
        {"-1", Type(SYM_TYPE_SIGNED, 1, "signed char"), {0xFF}},
        {"18446744073709551615", Type(SYM_TYPE_UNSIGNED, 8, "u64"), std::vector<std::uint8_t>(8, 0xFF)},
        {"4096", Type(SYM_TYPE_POINTER, 4, nullptr, intType), {0x00, 0x10, 0x00, 0x00}},
        {"1", Type(SYM_TYPE_BOOL, 1, "bool"), {1}},
        {"-2", Type(SYM_TYPE_CONST, 4, nullptr, intType), {0xFE, 0xFF, 0xFF, 0xFF}},
        {"1.5", Type(SYM_TYPE_FLOAT, 4, "float", nullptr, 1), bytesOf(1.5f)},
        {"0.25", Type(SYM_TYPE_FLOAT, 8, "double", nullptr, 2), bytesOf(0.25)},
        {"3.0*I", Type(SYM_TYPE_IMAGINARY, 4, "ifloat", nullptr, 1), bytesOf(3.0f)},
        {"1.5-2.0*I", Type(SYM_TYPE_COMPLEX, 8, "cfloat", nullptr, 1), bytesOf(std::array{1.5f, -2.0f})},
        {"1.5+2.0*I", Type(SYM_TYPE_COMPLEX, 16, "cdouble", nullptr, 2), bytesOf(std::array{1.5, 2.0})},
        {"?", Type(SYM_TYPE_STRUCT, 4, "S"), {0, 0, 0, 0}},
        {"?", Type(SYM_TYPE_FLOAT, 10, "long double", nullptr, 13), std::vector<std::uint8_t>(10, 0)},
    };
    char out[SYM_CONSTANT_TEXT];
    for (const auto &c : cases) {
        const int length = SYM_FormatConstantValue(out, c.type, c.bytes.data());
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.text);
        EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(length)) << c.text;
    }
    SYM_StoreSeam().targetBigEndian = [] { return true; };
    const std::uint8_t big[] = {0xFF, 0xFF, 0xFF, 0xFE};
    SYM_FormatConstantValue(out, intType, big);
    EXPECT_STREQ(out, "-2");
    SYM_FormatConstantValue(out, Type(SYM_TYPE_FLOAT, 4, "float", nullptr, 1),
                            std::array<std::uint8_t, 4>{0x3F, 0xC0, 0, 0}.data());
    EXPECT_STREQ(out, "1.5");
}
} // namespace
