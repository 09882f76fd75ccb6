// Value components and the value access layer: setting, marking, text forms, conversions.
#include <limits>
#include <string>

#include "sr/observers.h"
#include "sr/tests/srtest.h"
#include "sr/valueaccess.h"

namespace {

std::string Formatted(std::uint32_t valueType, SRValueSlot slot) {
    ZRTL::CStringBuf text;
    SR_FormatValue(text, valueType, &slot);
    return text.Text();
}

SRValueSlot U(std::uint64_t v) {
    SRValueSlot s{};
    s.u64 = v;
    return s;
}
SRValueSlot S(std::int64_t v) {
    SRValueSlot s{};
    s.s64 = v;
    return s;
}
SRValueSlot D(double v) {
    SRValueSlot s{};
    s.d = v;
    return s;
}

} // namespace

TEST_F(SrTest, TextFormsOfTheValueTypes) {
    struct Case {
        std::uint32_t valueType;
        SRValueSlot value;
        const char *text;
        const char *name;
    };
    SRValueSlot text{};
    text.text = "abc";
    const Case cases[] = {
        {SRVT_NONE, U(0), "none", "NONE"},
        {SRVT_BOOL, U(1), "1, true", "BOOL"},
        {SRVT_BOOL, U(0), "0, false", "BOOL"},
        {SRVT_UINT8, U(255), "255, 0xff", "UINT8"},
        {SRVT_UINT16, U(65535), "65535, 0xffff", "UINT16"},
        {SRVT_UINT32, U(300), "300, 0x12c", "UINT32"},
        {SRVT_UINT64, U(255), "255, 0xff", "UINT64"},
        {SRVT_UINT64, U(0), "0, 0x0", "UINT64"},
        {SRVT_SINT8, S(-1), "-1, 0xffffffff", "SINT8"},
        {SRVT_SINT16, S(-2), "-2, 0xfffffffe", "SINT16"},
        {SRVT_SINT32, S(-3), "-3, 0xfffffffd", "SINT32"},
        {SRVT_SINT64, S(-1), "-1, 0xffffffffffffffff", "SINT64"},
        {SRVT_DOUBLE, D(1.5), "1.500000", "DOUBLE"},
        {SRVT_STRING, text, "abc", "STRING"},
        {SRVT_BUFFER, U(4), "...", "BUFFER"},
        {SRVT_CONSTBUFFER, U(4), "...", "CONSTBUFFER"},
        {SRVT_COMPONENT, U(0), "...", "COMPONENT"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Formatted(c.valueType, c.value), c.text) << c.name;
        EXPECT_STREQ(SR_ValueTypeName(c.valueType), c.name);
    }
    ZRTL::CStringBuf out;
    EXPECT_FALSE(SR_FormatValue(out, 99, &text));
    EXPECT_STREQ(SR_ValueTypeName(99), "unknown");
    out.AssignText("old", 3);
    SR_FormatValueOrUnknown(out, 99, &text);
    EXPECT_STREQ(out.Text(), "unknown type");
    const SRValueSlot seven = U(7);
    SR_FormatValueOrUnknown(out, SRVT_UINT8, &seven);
    EXPECT_STREQ(out.Text(), "7, 0x7");
    EXPECT_EQ(SR_TypedValueSize(SRVT_UINT32, nullptr, true), 8u);
    EXPECT_EQ(SR_TypedValueSize(SRVT_UINT64, nullptr, false), 9u);
    EXPECT_EQ(SR_TypedValueSize(SRVT_STRING, nullptr, false), 0u);
    const std::uint32_t length = 10;
    EXPECT_EQ(SR_TypedValueSize(SRVT_BUFFER, &length, false), 18u);
}

TEST_F(SrTest, ValueComponentsFormatTheirLocalValue) {
    CSRComponent *holder = Make(target, 1, 0);
    struct Case {
        CSRComponent *value;
        const char *text;
    };
    const std::int8_t minusOne = -1;
    const std::uint64_t big = 255;
    const bool yes = true;
    const Case cases[] = {
        {SR_GetOrCreateValueS8(holder, 1, 0, 0, nullptr, &minusOne, false), "-1, 0xffffffff"},
        {SR_PutValueU64(holder, 1, 1, big), "255, 0xff"},
        {SR_GetOrCreateValueBool(holder, 1, 2, 0, nullptr, &yes, false), "1, true"},
        {SR_GetOrCreateValueText(holder, 1, 3, nullptr, "abc"), "\"abc\""},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.value, nullptr);
        ZRTL::CStringBuf text;
        EXPECT_TRUE(c.value->FormatValue(text));
        EXPECT_STREQ(text.Text(), c.text);
    }
    // The description shows the value between "V:<" and ">".
    cases[0].value->Describe("", "");
    EXPECT_EQ(QVX_AreaLines(0).back(),
              "N:int8_t V:<-1, 0xffffffff> UID:1 IDX:0 TN:int8_t TID:15 RTN:int8_t RTID:15 (0x450) EV:0x401");
}

TEST_F(SrTest, SettingMarksOnlyRealChanges) {
    CSRComponent *holder = Make(target, 1, 0);
    CSRSimpleValue_uint32_t *v = SR_EnsureValueU32(holder, 2, 0);
    ASSERT_NE(v, nullptr);
    auto clear = [&] {
        for (CSRComponent *c = v; c != nullptr; c = c->GetParent()) {
            c->SetChangeFlags(0);
        }
    };
    clear();
    v->SetLocal(0);
    EXPECT_EQ(v->GetChangeFlags(), 0u) << "the transferred value";
    v->SetLocal(7);
    EXPECT_EQ(v->GetChangeFlags(), SR_CHANGE_VALUE);
    EXPECT_EQ(holder->GetChangeFlags(), SR_CHANGE_VALUE);
    EXPECT_EQ(root->GetChangeFlags(), SR_CHANGE_VALUE);
    EXPECT_EQ(v->GetTransferred(), 0u);

    CSRSimpleValue_string *s = SR_GetOrCreateValueText(holder, 3, 0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    clear();
    s->SetChangeFlags(0);
    s->SetLocal("");
    EXPECT_EQ(s->GetChangeFlags(), 0u);
    s->SetLocal(std::string(5000, 'x').c_str());
    EXPECT_EQ(s->GetLocalText().Length(), SR_MAX_STRING);
    EXPECT_EQ(s->GetChangeFlags(), SR_CHANGE_VALUE);

    // Variants of another type are ignored.
    SRVariantValue in;
    in.valueType = SRVT_UINT16;
    in.value.u64 = 9;
    v->SetValueVariant(in);
    EXPECT_EQ(v->GetLocal(), 7u);
    in.valueType = SRVT_UINT32;
    v->SetValueVariant(in);
    EXPECT_EQ(v->GetLocal(), 9u);
}

TEST_F(SrTest, GetOrCreateValues) {
    CSRComponent *holder = Make(target, 1, 0);
    const std::uint8_t one = 1, two = 2;
    CSRSimpleValue_uint8_t *u8 = SR_GetOrCreateValueU8(holder, 1, 0, 0, &one, &two, false);
    ASSERT_NE(u8, nullptr);
    EXPECT_EQ(u8->GetLocal(), 2);
    EXPECT_TRUE(u8->GetChangeFlags() & SR_CHANGE_VALUE);
    EXPECT_EQ(u8->GetTypeId(), 11);
    EXPECT_TRUE(u8->GetFlags() & SR_FLAG_NEW);

    // Another class at the place counts as absent.
    SR_GetOrCreateValueU16(holder, 2, 0, 0, nullptr, nullptr, false);
    std::uint32_t out = 77;
    EXPECT_FALSE(SR_GetValueU32(holder, 2, 0, &out));
    EXPECT_EQ(out, 77u);
    EXPECT_EQ(SR_GetOrCreateValueString(holder, 2, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(SR_GetOrCreateValueText(holder, 2, 0, "x", "y"), nullptr);
    EXPECT_EQ(SR_GetOrCreateValueU32(holder, 2, 0, 0, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(SR_QueryValueU32(holder, 2, 0), 0u);
    EXPECT_FALSE(SR_SetExistingValueU32(holder, 2, 0, 5));
    EXPECT_TRUE(SR_SetValueU16(holder, 2, 0, 5));

    // A put of a missing value creates it with the local value and marks it unless it is 0.
    CSRSimpleValue_uint8_t *put = SR_PutValueU8(holder, 3, 0, 9);
    ASSERT_NE(put, nullptr);
    EXPECT_TRUE(put->GetChangeFlags() & SR_CHANGE_VALUE);
    EXPECT_FALSE(SR_PutValueU8(holder, 3, 1, 0)->GetChangeFlags() & SR_CHANGE_VALUE);
    std::uint8_t read = 0;
    EXPECT_TRUE(SR_GetValueU8(holder, 3, 0, &read));
    EXPECT_EQ(read, 9);
    EXPECT_EQ(SR_PutValueU8(nullptr, 3, 0, 9), nullptr);

    // Strings: an existing one takes the text when given, a new one the text before the initial text.
    ZRTL::CStringBuf initial, given;
    initial.AssignText("initial", ZRTL::kAll);
    given.AssignText("given", ZRTL::kAll);
    EXPECT_STREQ(SR_GetOrCreateValueString(holder, 4, 0, 0, &initial, nullptr)->GetLocalText().Text(),
                 "initial");
    EXPECT_STREQ(SR_GetOrCreateValueString(holder, 4, 1, 0, &initial, &given)->GetLocalText().Text(),
                 "given");
    EXPECT_STREQ(SR_GetOrCreateValueString(holder, 4, 0, 0, nullptr, &given)->GetLocalText().Text(), "given");
    EXPECT_TRUE(SR_SetValueString(holder, "named", 5));
    ZRTL::CStringBuf text;
    EXPECT_TRUE(SR_FindValueString(holder, 5, SR_NONE, &text));
    EXPECT_STREQ(text.Text(), "named");
    EXPECT_FALSE(SR_FindValueString(holder, 5, 0, &text));
    EXPECT_STREQ(text.Text(), "");
    EXPECT_STREQ(SR_ValueStringOrEmpty(holder, 2, 0).Text(), "");
    EXPECT_EQ(SR_CountNonEmptyStrings(holder, 4, 0, 1), 2u);
    SR_SetExistingValueString(holder, 4, 1, "");
    EXPECT_EQ(SR_CountNonEmptyStrings(holder, 4, 0, 1), 1u);
    EXPECT_STREQ(SR_GetValueStringText(holder, 9, 9, given).Text(), "given");
}

TEST_F(SrTest, NotifyingGetOrCreateRaisesEventsOnChange) {
    CSRComponent *holder = Make(target, 1, 0);
    static std::vector<std::string> seen;
    seen.clear();
    auto record = [](CSRComponent *c, SRNotificationEvent e, void *r) {
        if (e == ON_DATA_UPDATED) {
            auto *v = static_cast<SRValueChangeRecord *>(r);
            seen.push_back("3:" + std::to_string(v->newValue.u64 & 0xFFFFFFFF) + "<" +
                           std::to_string(v->previousLocal.u64 & 0xFFFFFFFF));
        } else {
            auto *v = static_cast<SRSubValueChangeRecord *>(r);
            seen.push_back("4:" + std::to_string(v->uid) + "," + std::to_string(v->index) + "=" +
                           std::to_string(v->newValue.u64 & 0xFFFFFFFF) + "@" + std::to_string(SR_GetUid(c)));
        }
        return SR_OK;
    };
    const std::uint32_t sub[] = {ON_SUBCOMPONENT_DATA_UPDATED, SR_EVENT_LIST_END};
    ASSERT_TRUE(SR_RegisterEventCallback(holder, sub, true, record));
    const std::uint32_t five = 5;
    CSRSimpleValue_uint32_t *v = SR_GetOrCreateValueU32(holder, 2, 3, 0, nullptr, &five, true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"4:2,3=5@1"}));
    const std::uint32_t own[] = {ON_DATA_UPDATED, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(v, own, true, record);
    seen.clear();
    EXPECT_EQ(v->SetAndNotify(5), SR_OK);
    EXPECT_TRUE(seen.empty()) << "no change, no event";
    v->SetAndNotify(6);
    EXPECT_EQ(seen, (std::vector<std::string>{"3:6<5", "4:2,3=6@1"}));
    seen.clear();
    v->SetAndNotify(6, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"3:6<6", "4:2,3=6@1"})) << "forced";
    // An existing value takes a given value silently, notify or not.
    seen.clear();
    const std::uint32_t nine = 9;
    EXPECT_EQ(SR_GetOrCreateValueU32(holder, 2, 3, 0, nullptr, &nine, true), v);
    EXPECT_EQ(v->GetLocal(), 9u);
    EXPECT_TRUE(seen.empty());
    // Created with 5, then set to 7: one event, from the initial value.
    const std::uint32_t seven = 7;
    SR_GetOrCreateValueU32(holder, 2, 4, 0, &five, &seven, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"4:2,4=7@1"}));

    CSRSimpleValue_string *s = SR_GetOrCreateValueText(holder, 7, 0, nullptr, "a");
    static std::string previous;
    const std::uint32_t data[] = {ON_DATA_UPDATED, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(s, data, true, [](CSRComponent *, SRNotificationEvent, void *r) {
        auto *v = static_cast<SRValueChangeRecord *>(r);
        previous = std::string(v->previousLocal.text) + ">" + v->newValue.text;
        return SR_OK;
    });
    EXPECT_EQ(s->SetAndNotify("a", false), SR_OK);
    EXPECT_EQ(previous, "");
    s->SetAndNotify("b", false);
    EXPECT_EQ(previous, "a>b");
    s->SetAndNotify("b", true);
    EXPECT_EQ(previous, "b>b");
}

TEST_F(SrTest, ConversionsToPlainNumbers) {
    CSRComponent *holder = Make(target, 1, 0);
    const std::uint64_t wide = 0x500000002ull;
    const std::int8_t negative = -3;
    const bool yes = true;
    CSRSimpleValue_double *dbl =
        new CSRSimpleValue_double(SRComponentCreateInfo{nullptr, 40, 9, 0, holder, 0});
    dbl->SetLocal(-2.5);
    struct Case {
        CSRComponent *component;
        bool ok;
        std::int32_t int32;
        std::uint64_t uint64;
    };
    const Case cases[] = {
        {SR_GetOrCreateValueU64(holder, 1, 0, 0, nullptr, &wide, false), true, 2, wide},
        {SR_GetOrCreateValueS8(holder, 1, 1, 0, nullptr, &negative, false), true, -3, 0xFFFFFFFFFFFFFFFDull},
        {SR_GetOrCreateValueBool(holder, 1, 2, 0, nullptr, &yes, false), true, 1, 1},
        {dbl, true, -2, static_cast<std::uint64_t>(-2)},
        {SR_GetOrCreateValueText(holder, 1, 3, nullptr, "7"), false, 99, 0},
        {holder, false, 99, 0},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.component, nullptr);
        std::int32_t n = 99;
        EXPECT_EQ(SR_GetValueAsInt32(c.component, &n), c.ok) << c.component->GetName();
        EXPECT_EQ(n, c.int32) << c.component->GetName();
        SRVariantValue v;
        if (SR_GetValueAsVariant(&v, c.component)) {
            std::uint64_t u = 0;
            EXPECT_TRUE(SR_ValueToUInt64(&u, v.valueType, &v.value));
            EXPECT_EQ(u, c.uint64) << c.component->GetName();
        }
    }
    std::uint64_t u = 0;
    SRValueSlot huge = D(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(SR_ValueToUInt64(&u, SRVT_DOUBLE, &huge));
    EXPECT_EQ(u, 0u);
    EXPECT_FALSE(SR_ValueToUInt64(&u, SRVT_STRING, &huge));
    EXPECT_FALSE(SR_GetValueAsVariant(&*std::make_unique<SRVariantValue>(), nullptr));
}

TEST_F(SrTest, EnumSettingsUseTheirStorageClass) {
    CSRComponent *holder = Make(target, 1, 0);
    const auto config = static_cast<CIOSignalConfig>(0x80000001u);
    const auto override = static_cast<CIOSignalOverride>(3);
    const auto polarity = static_cast<CIOSignalPolarity>(1);
    CSRSimpleValue_uint32_t *c = SR_GetOrCreateIOSignalConfig(holder, 1, 0, 0, nullptr, &config, false);
    CSRSimpleValue_uint8_t *o = SR_GetOrCreateIOSignalOverride(holder, 2, 0, 0, &override, nullptr, false);
    CSRSimpleValue_uint8_t *p = SR_GetOrCreateIOSignalPolarity(holder, 3, 0, 0, nullptr, &polarity, false);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(c->GetTypeId(), 13);
    EXPECT_EQ(c->GetLocal(), 0x80000001u);
    EXPECT_EQ(o->GetTypeId(), 11);
    EXPECT_EQ(o->GetLocal(), 3);
    EXPECT_EQ(p->GetLocal(), 1);
    // The same place read as another setting: the classes differ, so there is none.
    EXPECT_EQ(SR_GetOrCreateIOSignalOverride(holder, 1, 0, 0, nullptr, &override, false), nullptr);
    EXPECT_EQ(c->GetLocal(), 0x80000001u);
    EXPECT_EQ(SR_GetOrCreateIOSignalPolarity(holder, 2, 0, 0, nullptr, &polarity, false), o);
    EXPECT_EQ(o->GetLocal(), 1);
}
