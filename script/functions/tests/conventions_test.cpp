// What every script-function handler relies on: argument kinds, result normalisation, optional
// arguments, the error raisers and the tables that extensions link in at run time.
#include "script/functions/conventions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/error.h"
#include "script/functions/tests/eval_fixture.h"

namespace {

using qvx_fct_test::EvalFixture;

// Arguments a handler received, as "null" or the text / number.
std::vector<std::string> g_received;

void Record(ParResult *, const ParResult *const *args) {
    g_received.clear();
    for (int i = 0; i < 2; ++i) {
        if (!args[i])
            g_received.emplace_back("null");
        else if (args[i]->value.type == PAR_OP_STRING)
            g_received.emplace_back(args[i]->value.s);
        else
            g_received.push_back(std::to_string(NUM_BigWord(&args[i]->value.i, 0)));
    }
}

void NeedsFirst(ParResult *result, const ParResult *const *args) {
    FCT_SetString(result, FCT_ArgText(FCT_Required(args[0])));
}
void Untouched(ParResult *, const ParResult *const *) {}
void WritesFive(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, 5);
}
void WritesLongText(ParResult *result, const ParResult *const *) {
    const std::string text(4096, 'x');
    PAR_SetString(*result, text.c_str(), text.size());
}
void LimitedTo10(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, FCT_ArgInRange(args[0], -10, 10));
}
void Numbered(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, 1);
}
void Numbered2(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, 2);
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, uint32_t result,
                      std::vector<uint32_t> args, uint8_t flags = KEL_FN_CANONICAL, uint32_t raw = 0) {
    KelFunctionRecord row{};
    row.flags = flags;
    std::snprintf(row.name, sizeof row.name, "%s", name);
    row.handler = handler;
    row.resultKind = result;
    row.argCount = static_cast<uint32_t>(args.size());
    row.rawTextArgs = raw;
    for (size_t i = 0; i < args.size(); ++i)
        row.argKinds[i] = args[i];
    return row;
}

class Conventions : public EvalFixture {};

TEST_F(Conventions, KindsOfArgumentsFollowTheIntegerFamilyRule) {
    for (uint32_t declared = 1; declared <= 13; ++declared)
        for (uint32_t given = 1; given <= 13; ++given) {
            const bool integers = (declared == 2 || declared == 3 || declared == 4 || declared == 6) &&
                                  (given == 2 || given == 3 || given == 4 || given == 6);
            EXPECT_EQ(FCT_KindAccepts(declared, given), integers || declared == given)
                << declared << "/" << given;
        }
    EXPECT_FALSE(FCT_KindAccepts(0, 0));
    EXPECT_EQ(PAR_TypeOfCode(KEL_KIND_BITMASK), PAR_TYPE_BITMASK);
    EXPECT_STREQ(FCT_KindName(KEL_KIND_HEX), "INTNUMERIC");
    EXPECT_STREQ(FCT_KindName(KEL_KIND_ADDRESSRANGE), "ADDRESSRANGE");
}

TEST_F(Conventions, AnUntouchedResultIsTheNeutralValueOfTheKind) {
    const struct {
        KelFunctionHandler handler;
        uint32_t kind;
        const char *value;
    } cases[] = {
        {Untouched, KEL_KIND_STRING, "S:"},       {Untouched, KEL_KIND_BOOLEAN, "B:FALSE"},
        {Untouched, KEL_KIND_HEX, "H:0"},         {Untouched, KEL_KIND_TIME, "T:0"},
        {WritesFive, KEL_KIND_BOOLEAN, "B:TRUE"}, {WritesFive, KEL_KIND_HEX, "H:5"},
        {WritesFive, KEL_KIND_STRING, "S:"},
    };
    for (const auto &c : cases) {
        ParResult r;
        std::memset(r.value.s, 0x55, 64); // garbage the preset must clear
        FCT_CallHandler(c.handler, c.kind, &r, nullptr);
        EXPECT_EQ(r.value.type, c.kind);
        EXPECT_EQ(qvx_fct_test::Describe(PAR_TypeOfCode(r.value.type), r), c.value) << c.kind;
        if (c.kind == KEL_KIND_BOOLEAN) {
            EXPECT_EQ(NUM_BigWord(&r.value.i, 0), c.handler == WritesFive ? 1u : 0u);
        }
    }

    ParResult r;
    FCT_CallHandler(WritesFive, KEL_KIND_FLOAT, &r, nullptr);
    EXPECT_EQ(r.value.type, KEL_KIND_FLOAT);
    NumFloat five;
    NUM_FloatFromInt64(&five, 5);
    EXPECT_EQ(r.value.f.m, five.m);
    EXPECT_EQ(r.value.f.e, five.e);

    FCT_CallHandler(WritesLongText, KEL_KIND_STRING, &r, nullptr);
    EXPECT_EQ(std::strlen(r.value.s), FCT_RESULT_MAX);
    EXPECT_EQ(r.length, FCT_RESULT_MAX + 1);
}

TEST_F(Conventions, IntegerResultsTakeTheSignOfTheArithmeticMode) {
    ParResult r;
    FCT_SetInteger(&r, -1);
    EXPECT_EQ(r.value.i.length, 8u);
    EXPECT_TRUE(NUM_BigIsNegative(&r.value.i));
    NUM_NarrowMode() = 0;
    FCT_SetInteger(&r, -1);
    EXPECT_EQ(r.value.i.length, 16u); // stays positive outside signed mode
    EXPECT_FALSE(NUM_BigIsNegative(&r.value.i));
    NUM_NarrowMode() = 1;
}

TEST_F(Conventions, RunTimeTableFunctionsAreCalledThroughExpressions) {
    const KelFunctionRecord rows[] = {
        Row("TEST.OPTional", FCT_Conventional<Record>, KEL_KIND_BOOLEAN, {KEL_KIND_STRING, KEL_KIND_HEX},
            KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS),
        Row("TEST.NEED", FCT_Conventional<NeedsFirst>, KEL_KIND_STRING, {KEL_KIND_STRING},
            KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS),
        Row("TEST.RAW", FCT_Conventional<Record>, KEL_KIND_STRING, {KEL_KIND_STRING, KEL_KIND_STRING},
            KEL_FN_CANONICAL, KEL_FUNC_RAWTEXT(0) | KEL_FUNC_RAWTEXT(1)),
        Row("TEST.LIMIT", FCT_Conventional<LimitedTo10>, KEL_KIND_INTEGER, {KEL_KIND_HEX}),
        Row("TEST.TIME", FCT_Conventional<Untouched>, KEL_KIND_TIME, {}),
    };
    KelFunctionTable table;
    ASSERT_TRUE(table.Append(rows, 5));

    EXPECT_EQ(Value("TEST.OPTional()"), "B:FALSE"); // untouched Boolean
    EXPECT_EQ(g_received, (std::vector<std::string>{"null", "null"}));
    EXPECT_EQ(Value("TEST.OPT(\"a\")"), "B:FALSE");
    EXPECT_EQ(g_received, (std::vector<std::string>{"a", "null"}));
    EXPECT_EQ(Value("TEST.NEED()"), "error ##PAR_276");
    EXPECT_EQ(Value("TEST.NEED(\"x\")"), "S:x");
    EXPECT_EQ(Value("TEST.RAW(\"a, b\",c d)"), "S:");
    EXPECT_EQ(g_received, (std::vector<std::string>{"a, b", "c d"}));
    EXPECT_EQ(Value("TEST.LIMIT(10.)"), "I:10");
    EXPECT_EQ(Value("TEST.LIMIT(-10.)"), "I:-10");
    EXPECT_EQ(Value("TEST.LIMIT(11.)"), "error ##FCT_PARAMVALUETOOHUGE 10");
    EXPECT_EQ(Value("TEST.LIMIT(-11.)"), "error ##FCT_PARAMVALUETOOSMALL -10");
    EXPECT_EQ(Value("TEST.LIMIT(0x7FFFFFFFFFFFFFFF)"), "error ##FCT_PARAMVALUETOOHUGE 10");
    EXPECT_EQ(Value("TEST.TIME()"), "T:0");
}

TEST_F(Conventions, SyntaxErrorWithArgNFillsTheNamedSlot) {
    const std::string longText(600, 'y');
    const struct {
        const char *insert;
        int n;
        std::vector<std::string> inserts;
    } cases[] = {
        {"abc", 2, {"", "", "abc"}},
        {nullptr, 0, {""}},
        {longText.c_str(), 9, {"", "", "", "", "", "", "", "", "", std::string(511, 'y')}},
        {"abc", 10, {"internal error PAR_FunctionSyntaxErrorWithArgN"}},
        {"abc", -1, {"internal error PAR_FunctionSyntaxErrorWithArgN"}},
    };
    for (const auto &c : cases) {
        try {
            PAR_FunctionSyntaxErrorWithArgN("##FCT_INTERNAL_ERROR", c.insert, c.n);
            ADD_FAILURE() << "returned";
        } catch (const HostErrorUnwind &) {
        }
        EXPECT_STREQ(CBF_GetLastError(), "##FCT_INTERNAL_ERROR");
        EXPECT_EQ(CBF_GetLastErrorInserts(), c.inserts) << c.n;
    }
}

TEST_F(Conventions, AnEmptyTableLinksAtTheEndAndUnlinksOnDestruction) {
    KelFunctionRecord *chain = PAR_GetFunctionTableChain();
    ASSERT_EQ(chain->next, nullptr);
    const KelFunctionRecord one = Row("TEST.ONE", FCT_Conventional<Numbered>, KEL_KIND_INTEGER, {});
    const KelFunctionRecord two = Row("TEST.TWO", FCT_Conventional<Numbered2>, KEL_KIND_INTEGER, {});
    {
        auto first = std::make_unique<KelFunctionTable>();
        EXPECT_EQ(first->Count(), 0);
        ASSERT_TRUE(first->Append(&one, 1));
        EXPECT_EQ(first->Count(), 1);
        EXPECT_EQ(chain->next, first->At(0));
        EXPECT_EQ(first->At(1)->name[0], '\0'); // its own terminator
        EXPECT_EQ(first->At(1)->next, nullptr);
        {
            KelFunctionTable second;
            ASSERT_TRUE(second.Append(&two, 1));
            EXPECT_EQ(first->At(1)->next, second.At(0));
            EXPECT_EQ(Value("TEST.TWO()"), "I:2");
            // Removing the first table closes the chain over it.
            first.reset();
            EXPECT_EQ(chain->next, second.At(0));
            EXPECT_EQ(Value("TEST.TWO()"), "I:2");
            EXPECT_EQ(Value("TEST.ONE()"), "error @(=)##PAR_265 TEST.ONE");
        }
        EXPECT_EQ(chain->next, nullptr);
    }
    // The lookup cache held the rows of the removed tables: they must not be used.
    EXPECT_EQ(Value("TEST.TWO()"), "error @(=)##PAR_265 TEST.TWO");
    EXPECT_EQ(Value("STRing.LENgth(\"ab\")"), "I:2");
}

TEST_F(Conventions, GrowingTableKeepsTheChainIntact) {
    KelFunctionTable table;
    std::vector<std::string> names;
    const KelFunctionRecord *firstStorage = nullptr;
    bool moved = false;
    for (int i = 0; i < 40; ++i) {
        names.push_back("TEST.F" + std::to_string(i));
        const KelFunctionRecord row =
            Row(names.back().c_str(), FCT_Conventional<Numbered>, KEL_KIND_INTEGER, {});
        ASSERT_TRUE(i % 2 ? table.Prepend(&row, 1) : table.Append(&row, 1));
        if (!firstStorage)
            firstStorage = table.At(0);
        moved = moved || table.At(0) != firstStorage;
        ASSERT_EQ(PAR_GetFunctionTableChain()->next, table.At(0));
        // Called right after every growth, so a cached row of the old storage would be used.
        ASSERT_EQ(Value("TEST.F0()"), "I:1") << i;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(table.Count(), 40);
    EXPECT_STREQ(table.At(0)->name, "TEST.F39"); // prepended last
    EXPECT_STREQ(table.At(39)->name, "TEST.F38");
    for (const std::string &name : names)
        EXPECT_EQ(Value(name + "()"), "I:1") << name;
}

TEST_F(Conventions, RecordArrayInsertsWithGapsAndMoves) {
    KelFunctionRecordArray array;
    const KelFunctionRecord a = Row("A", Numbered, KEL_KIND_INTEGER, {});
    const KelFunctionRecord b = Row("B", Numbered, KEL_KIND_INTEGER, {});
    EXPECT_TRUE(array.InsertAt(nullptr, 0, 3)); // nothing to insert
    EXPECT_TRUE(array.InsertAt(&a, 0, 0));
    EXPECT_EQ(array.count, 0);
    ASSERT_TRUE(array.InsertAt(&a, 2, 1)); // gap of two zeroed records
    EXPECT_EQ(array.count, 3);
    EXPECT_EQ(array.capacity, 5); // needed 3, grown by half
    EXPECT_EQ(array.records[0].name[0], '\0');
    EXPECT_STREQ(array.records[2].name, "A");
    ASSERT_TRUE(array.InsertAt(&b, -1, 1)); // -1 means the front
    EXPECT_STREQ(array.records[0].name, "B");
    EXPECT_STREQ(array.records[3].name, "A");
    ASSERT_TRUE(array.Reserve(2));
    EXPECT_EQ(array.count, 2);
    EXPECT_STREQ(array.records[0].name, "B");
}

TEST_F(Conventions, HooksAreCalledWhenTheContextSetsThem) {
    char buffer[64] = "stale";
    EXPECT_EQ(CBF_CallSymbolHookA(), -1);
    EXPECT_EQ(CBF_CallSymbolHookB(), -1);
    EXPECT_EQ(CBF_CallHelpFilterHook(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    ParAddressElement address{};
    EXPECT_EQ(CBF_CallFormatAddressHook(buffer, &address), 0);
    EXPECT_EQ(CBF_CallFormatRangeHook(buffer, &address, &address), 0);

    static CbfCommandLineHooks hooks;
    hooks.symbolB = [] { return 7; };
    hooks.helpFilter = [](char *out, int size) { return std::snprintf(out, size_t(size), "%s", "NIOS"); };
    hooks.formatAddress = [](char *out, const ParAddressElement *a) {
        return std::sprintf(out, "P:%llX", static_cast<unsigned long long>(a->address));
    };
    CBF_SetCommandLineHooks(&hooks);
    address.address = 0x100;
    EXPECT_EQ(CBF_CallSymbolHookA(), -1);
    EXPECT_EQ(CBF_CallSymbolHookB(), 7);
    EXPECT_EQ(CBF_CallHelpFilterHook(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "NIOS");
    EXPECT_EQ(CBF_CallFormatAddressHook(buffer, &address), 5);
    EXPECT_STREQ(buffer, "P:100");
    CBF_SetCommandLineHooks(nullptr);
}

} // namespace
