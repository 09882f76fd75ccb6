#include "host/zrtl/variant.h"

#include <gtest/gtest.h>

#include <string>

#include "host/zrtl/tests/zrtl_test_util.h"

using ZRTL::CStringBuf;
using ZRTL::CVariant;
using zrtl_test::FailAfter;
using zrtl_test::Heap;
using zrtl_test::Str;

namespace {

CVariant Make(std::uint32_t type, std::uint32_t low, std::uint32_t high = 0) {
    CVariant v;
    v.SetType(type);
    v.SetValue64(low, high);
    return v;
}

CVariant MakeString(const char *text) {
    CVariant v;
    v.SetType(CVariant::kString);
    v.String()->ConstructCopy(text);
    return v;
}

TEST(VariantValue, StoresAndReadsBackByType) {
    struct Case {
        std::uint32_t type;
        std::uint32_t low;
        std::uint32_t high;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {CVariant::kBool, 5, 0, 1},
        {CVariant::kBool, 0, 1, 1},
        {CVariant::kBool, 0, 0, 0},
        {CVariant::kU8, 0x1FF, 0, 0xFF},
        {CVariant::kS8, 0xFF, 0, ~0ULL},
        {CVariant::kChar, 0x80, 0, static_cast<std::uint64_t>(-128)},
        {CVariant::kU16, 0x12345, 0, 0x2345},
        {CVariant::kS16, 0x8000, 0, static_cast<std::uint64_t>(-32768)},
        {CVariant::kU32, 0xFFFFFFFF, 7, 0xFFFFFFFF},
        {CVariant::kS32, 0xFFFFFFFF, 0, ~0ULL},
        {CVariant::kInt, 0xFFFFFFFE, 0, static_cast<std::uint64_t>(-2)},
        {CVariant::kUInt, 0xFFFFFFFE, 0, 0xFFFFFFFE},
        {CVariant::kU64, 1, 2, 0x200000001},
        {CVariant::kS64, 0xFFFFFFFF, 0xFFFFFFFF, ~0ULL},
        {CVariant::kWord, 7, 0, 0},
        {CVariant::kTextPointer, 7, 0, 0},
        {CVariant::kNone, 7, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << std::hex << c.low);
        const CVariant v = Make(c.type, c.low, c.high);
        EXPECT_EQ(v.GetUnsigned64(), c.expected);
        EXPECT_EQ(v.GetSigned64(), static_cast<std::int64_t>(c.expected));
    }
    // SetValue32 widens by type: zero-extended for 5, sign-extended for 9.
    CVariant u;
    u.SetType(CVariant::kU64);
    u.SetValue32(0x80000000);
    EXPECT_EQ(u.GetUnsigned64(), 0x80000000u);
    CVariant s;
    s.SetType(CVariant::kS64);
    s.SetValue32(0x80000000);
    EXPECT_EQ(s.GetUnsigned64(), 0xFFFFFFFF80000000ULL);
}

TEST(VariantCompare, ModesAcrossTypesAndSignedness) {
    static const char kX1[] = "x";
    static const char kX2[] = "x";
    CVariant p1 = Make(CVariant::kTextPointer, 0);
    p1.SetTextPointer(kX1);
    CVariant p2 = Make(CVariant::kTextPointer, 0);
    p2.SetTextPointer(kX2);
    const CVariant pNull = Make(CVariant::kTextPointer, 0);

    struct Case {
        const char *name;
        CVariant a;
        CVariant b;
        int mode;
        bool strict;
        bool expected;
    };
    const Case cases[] = {
        {"-1 (s64) below 0 (u64)", Make(CVariant::kS64, 0xFFFFFFFF, 0xFFFFFFFF), Make(CVariant::kU64, 0), -1,
         false, true},
        {"0 (u64) above -1 (s64)", Make(CVariant::kU64, 0), Make(CVariant::kS64, 0xFFFFFFFF, 0xFFFFFFFF), 1,
         false, true},
        {"max u64 is not -1", Make(CVariant::kU64, ~0u, ~0u), Make(CVariant::kS64, ~0u, ~0u), 0, false,
         false},
        {"5 (u32) equals 5 (s8)", Make(CVariant::kU32, 5), Make(CVariant::kS8, 5), 0, false, true},
        {"strict refuses mixed types", Make(CVariant::kU32, 5), Make(CVariant::kS8, 5), 0, true, false},
        {"-3 (s32) below -2 (s16)", Make(CVariant::kS32, static_cast<std::uint32_t>(-3)),
         Make(CVariant::kS16, static_cast<std::uint32_t>(-2)), -1, false, true},
        {"same u16", Make(CVariant::kU16, 0x1234), Make(CVariant::kU16, 0x1234), 0, true, true},
        {"same bool", Make(CVariant::kBool, 1), Make(CVariant::kBool, 2), 0, false, true},
        {"bool is not numeric", Make(CVariant::kBool, 1), Make(CVariant::kU8, 1), 0, false, false},
        {"bools have no order", Make(CVariant::kBool, 0), Make(CVariant::kBool, 1), -1, false, false},
        {"equal strings", MakeString("abc"), MakeString("abc"), 0, false, true},
        {"different strings", MakeString("abc"), MakeString("abd"), 0, false, false},
        {"strings have no order", MakeString("abc"), MakeString("abd"), -1, false, false},
        {"texts behind two pointers", p1, p2, 0, false, true},
        {"null and a text", pNull, p1, 0, false, false},
        {"two nulls", pNull, pNull, 0, false, true},
        {"no values", CVariant(), CVariant(), 0, true, true},
        {"unknown mode", Make(CVariant::kU8, 1), Make(CVariant::kU8, 1), 2, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a.Compare(c.b, c.mode, c.strict), c.expected) << c.name;
    }
}

TEST(VariantString, LeavingTypeFifteenReleasesTheString) {
    CStringBuf text = Heap("shared text");
    CVariant v;
    ASSERT_TRUE(v.SetType(CVariant::kString));
    ASSERT_NE(v.String(), nullptr);
    ASSERT_TRUE(v.String()->AssignSubstring(text, 0, ZRTL::kAll));
    EXPECT_EQ(text.ShareCount(), 1u);
    EXPECT_EQ(&v.GetStringRef(), v.String());

    ASSERT_TRUE(v.SetType(CVariant::kU32));
    EXPECT_EQ(v.String(), nullptr);
    EXPECT_EQ(text.ShareCount(), 0u);
    EXPECT_EQ(v.GetUnsigned64(), 0u);
    EXPECT_EQ(Str(v.GetStringRef()), "");
    EXPECT_FALSE(v.SetType(16));
    EXPECT_EQ(v.GetType(), CVariant::kU32);
}

TEST(VariantAssign, CopiesValuesAndSharesStrings) {
    const CVariant big = Make(CVariant::kU64, 0x23456789, 0x1);
    CVariant copy;
    ASSERT_TRUE(copy.Assign(big));
    EXPECT_EQ(copy.GetType(), CVariant::kU64);
    EXPECT_EQ(copy.GetUnsigned64(), 0x123456789ULL); // the whole value, not a truth value

    const CVariant text = MakeString("value");
    CVariant target = Make(CVariant::kS16, 3);
    ASSERT_TRUE(target.Assign(text));
    EXPECT_EQ(Str(*target.String()), "value");
    EXPECT_EQ(target.String()->Text(), text.String()->Text());

    // A string in a caller's buffer must be copied; without memory the target keeps its old value.
    char buffer[16] = "buffered";
    CVariant buffered;
    buffered.SetType(CVariant::kString);
    buffered.String()->AttachBuffer(buffer, sizeof buffer, true);
    CVariant keeps = Make(CVariant::kS16, 0x7FFF);
    {
        FailAfter seam(0);
        EXPECT_FALSE(keeps.Assign(buffered));
    }
    EXPECT_EQ(keeps.GetType(), CVariant::kS16);
    EXPECT_EQ(keeps.GetSigned64(), 0x7FFF);
    ASSERT_TRUE(keeps.Assign(buffered));
    buffer[0] = 'X';
    EXPECT_EQ(Str(keeps.GetStringRef()), "buffered");
}

TEST(VariantAssign, MoveExchangesTheStrings) {
    CVariant source = MakeString("moved");
    const char *text = source.String()->Text();
    CVariant target = Make(CVariant::kU8, 9);
    ASSERT_TRUE(target.Move(source));
    EXPECT_EQ(target.String()->Text(), text);
    EXPECT_EQ(target.String()->ShareCount(), 0u);
    EXPECT_EQ(Str(*source.String()), "");

    char buffer[16] = "buffered";
    CVariant buffered;
    buffered.SetType(CVariant::kString);
    buffered.String()->AttachBuffer(buffer, sizeof buffer, true);
    CVariant keeps = Make(CVariant::kU8, 9);
    {
        FailAfter seam(0);
        EXPECT_FALSE(keeps.Move(buffered));
    }
    EXPECT_EQ(keeps.GetType(), CVariant::kU8);
    EXPECT_EQ(keeps.GetUnsigned64(), 9u);
    ASSERT_TRUE(keeps.Move(buffered));
    EXPECT_EQ(Str(*keeps.String()), "buffered");
    EXPECT_EQ(buffered.String()->Text(), buffer); // a caller's buffer stays where it is
}

} // namespace
