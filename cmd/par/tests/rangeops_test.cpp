#include "cmd/par/rangeops.h"

#include <bitset>
#include <cstring>
#include <random>

#include "cmd/par/addrrange.h"
#include "cmd/par/rangelist.h"
#include "cmd/par/tests/addr_fixture.h"

namespace {

constexpr int kLess = 58, kLessEqual = 59, kEqual = 60, kNotEqual = 61, kGreaterEqual = 62, kGreater = 63;
constexpr int kOps[] = {kLess, kLessEqual, kEqual, kNotEqual, kGreaterEqual, kGreater};
constexpr uint64_t kTop = 0xFFFFFFFFFFFFFFFFull;

using RangeOperators = AddressTest;

void SetString(ParResult &r, const std::string &s) {
    PAR_SetString(r, s.data(), s.size());
}

std::string ReadString(const ParResult &r) {
    EXPECT_EQ(r.value.type, PAR_OP_STRING);
    EXPECT_EQ(r.length, std::strlen(r.value.s) + 1);
    return r.value.s;
}

TEST_F(RangeOperators, SetOperationsOnExamples) {
    struct Case {
        int (*fn)();
        Intervals left, right;
        int failure;
        Intervals result;
    } cases[] = {
        {PAR_RangeUnion, {{1, 5}}, {{3, 8}}, 0, {{1, 8}}},
        {PAR_RangeIntersect, {{1, 5}}, {{3, 8}}, 0, {{3, 5}}},
        {PAR_RangeXor, {{1, 5}}, {{3, 8}}, 0, {{1, 2}, {6, 8}}},
        {PAR_RangeIntersect, {{1, 5}}, {{7, 9}}, 1, {}},
        {PAR_RangeXor, {{1, 5}}, {{1, 5}}, 1, {}},
        {PAR_RangeUnion, {}, {{3, 8}}, 0, {{3, 8}}},
        {PAR_RangeUnion, {{3, 8}}, {}, 0, {{3, 8}}},
        {PAR_IntegerRangeFromEnd, {{5, 5}}, {{1, 1}}, 0, {{0, 1}, {5, kTop}}},
        {PAR_IntegerRangeFromEnd, {{6, 6}}, {{5, 5}}, 0, {{0, kTop}}},
        {PAR_IntegerRangeFromLength, {{1, 1}}, {{5, 5}}, 0, {{1, 6}}},
        {PAR_IntegerRangeFromLength, {{kTop - 1, kTop - 1}}, {{3, 3}}, 0, {{0, 1}, {kTop - 1, kTop}}},
    };
    for (const Case &c : cases) {
        // The range builders take plain integers; the set operations take lists.
        const bool builder = c.fn == PAR_IntegerRangeFromEnd || c.fn == PAR_IntegerRangeFromLength;
        if (builder) {
            SetInt(Left(), c.left[0].first);
            SetInt(Right(), c.right[0].first);
        } else {
            SetRange(Left(), c.left);
            SetRange(Right(), c.right);
        }
        EXPECT_EQ(c.fn(), c.failure);
        if (c.failure == 0) {
            EXPECT_EQ(ReadRange(Right()), c.result);
        }
    }
}

TEST_F(RangeOperators, ResultsBeyondSixteenBoundsAreRefused) {
    Intervals odd, even;
    for (uint64_t i = 0; i < 8; ++i) {
        odd.emplace_back(i * 4, i * 4);
        even.emplace_back(i * 4 + 2, i * 4 + 2);
    }
    SetRange(Left(), odd);
    SetRange(Right(), even);
    EXPECT_EQ(PAR_RangeUnion(), PAR_SET_TOO_MANY_BOUNDS);
    SetRange(Right(), even);
    EXPECT_EQ(PAR_RangeComplement(), 2); // nine gaps
}

TEST_F(RangeOperators, ComplementOfNumericRanges) {
    SetRange(Right(), {{1, 1}});
    ASSERT_EQ(PAR_RangeComplement(), 0);
    EXPECT_EQ(ReadRange(Right()), (Intervals{{0, 0}, {2, kTop}}));
    SetRange(Right(), {{0, kTop}});
    EXPECT_EQ(PAR_RangeComplement(), 1);
}

TEST_F(RangeOperators, ShiftWrapsAndSplitsAtTheTop) {
    struct Case {
        Intervals in;
        int64_t n;
        bool up;
        Intervals out;
    } cases[] = {
        {{{1, 5}}, 3, true, {{4, 8}}},
        {{{4, 8}}, 3, false, {{1, 5}}},
        {{{4, 8}}, -3, true, {{1, 5}}},
        {{{kTop - 15, kTop}}, 8, true, {{0, 7}, {kTop - 7, kTop}}},
        {{{kTop - 15, kTop}}, 32, true, {{16, 31}}},
        {{{0, 5}}, 2, false, {{0, 3}, {kTop - 1, kTop}}},
    };
    for (const Case &c : cases) {
        SetRange(Left(), c.in);
        NUM_BigFromSigned64(&Right().value.i, c.n);
        Right().value.type = PAR_OP_INTEGER;
        ASSERT_EQ(c.up ? PAR_RangeShiftUp() : PAR_RangeShiftDown(), 0);
        EXPECT_EQ(ReadRange(Right()), c.out) << c.n;
    }
}

TEST_F(RangeOperators, RandomSetOperationsMatchIntegerSets) {
    using Set = std::bitset<64>;
    std::mt19937 rng(4242);
    auto randomList = [&](Set &set) {
        Intervals list;
        const int count = int(rng() % 4) + 1;
        for (int i = 0; i < count; ++i) {
            uint64_t a = rng() % 64, b = rng() % 64;
            if (a > b)
                std::swap(a, b);
            list.emplace_back(a, b);
            for (uint64_t x = a; x <= b; ++x)
                set.set(x);
        }
        SetRange(Right(), list);
        PAR_SortRangeList();
        PAR_MergeRangeList();
        ParResult out;
        PAR_CopyResult(out, Right());
        return out;
    };
    auto toSet = [](const Intervals &list) {
        Set set;
        for (auto [a, b] : list)
            for (uint64_t x = a; x <= b && x < 64; ++x)
                set.set(x);
        return set;
    };
    for (int round = 0; round < 300; ++round) {
        Set l, r;
        const ParResult left = randomList(l), right = randomList(r);
        struct Op {
            int (*fn)();
            Set expected;
        } ops[] = {{PAR_RangeUnion, l | r}, {PAR_RangeIntersect, l & r}, {PAR_RangeXor, l ^ r}};
        for (const Op &op : ops) {
            PAR_CopyResult(Left(), left);
            PAR_CopyResult(Right(), right);
            const int failure = op.fn();
            if (op.expected.none()) {
                EXPECT_EQ(failure, 1) << "round " << round;
                continue;
            }
            ASSERT_EQ(failure, 0) << "round " << round;
            const Intervals got = ReadRange(Right());
            for (size_t i = 1; i < got.size(); ++i)
                EXPECT_GT(got[i].first, got[i - 1].second + 1) << "not merged";
            EXPECT_EQ(toSet(got), op.expected) << "round " << round;
        }
        // Comparison with a number: '==' is membership.
        const uint64_t x = rng() % 64;
        PAR_CopyResult(Left(), left);
        SetInt(Right(), x);
        PAR_CompareRangeNumber(kEqual);
        EXPECT_EQ(ReadBoolean(Right()), l.test(x));
    }
}

TEST_F(RangeOperators, RangeComparisons) {
    // Range against number: L = 1--10||20--30.
    struct NumberCase {
        uint64_t x;
        bool lt, le, eq, ne, ge, gt;
    } numbers[] = {
        {0, false, false, false, true, true, true},    {25, false, false, true, false, false, false},
        {15, false, false, false, true, false, false}, {30, false, true, true, false, false, false},
        {31, true, true, false, true, false, false},
    };
    for (const NumberCase &c : numbers) {
        const bool expected[] = {c.lt, c.le, c.eq, c.ne, c.ge, c.gt};
        for (int i = 0; i < 6; ++i) {
            SetRange(Left(), {{1, 10}, {20, 30}});
            SetInt(Right(), c.x);
            PAR_CompareRangeNumber(kOps[i]);
            EXPECT_EQ(ReadBoolean(Right()), expected[i]) << c.x << " op " << kOps[i];
        }
    }
    struct RangeCase {
        Intervals l, r;
        bool lt, le, eq, ne, ge, gt;
    } ranges[] = {
        {{{1, 5}}, {{6, 9}}, true, true, false, true, false, false},
        {{{1, 5}, {7, 8}}, {{1, 5}, {7, 8}}, false, true, true, false, true, false},
        {{{10, 20}}, {{1, 5}}, false, false, false, true, true, true},
    };
    for (const RangeCase &c : ranges) {
        const bool expected[] = {c.lt, c.le, c.eq, c.ne, c.ge, c.gt};
        for (int i = 0; i < 6; ++i) {
            SetRange(Left(), c.l);
            SetRange(Right(), c.r);
            PAR_CompareRanges(kOps[i]);
            EXPECT_EQ(ReadBoolean(Right()), expected[i]) << "op " << kOps[i];
        }
    }
}

TEST_F(RangeOperators, StringComparisons) {
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {{"ab", "abc", -1}, {"b", "a", 1},    {"abc", "abd", -1}, {"zz", "aaa", -1},
                 {"", "", 0},       {"\xff", "a", 1}, {"same", "same", 0}};
    for (const Case &c : cases) {
        const bool expected[] = {
            c.order<0, c.order <= 0, c.order == 0, c.order != 0, c.order >= 0, c.order> 0};
        for (int i = 0; i < 6; ++i) {
            SetString(Left(), c.a);
            SetString(Right(), c.b);
            PAR_CompareStrings(kOps[i]);
            EXPECT_EQ(ReadBoolean(Right()), expected[i]) << c.a << " vs " << c.b << " op " << kOps[i];
        }
    }
}

TEST_F(RangeOperators, TimeComparisons) {
    struct Case {
        void (*fn)(int);
        int64_t a0, a1, b0, b1; // a time uses only its first value
        bool lt, le, eq, ne, ge, gt;
    } cases[] = {
        {PAR_CompareTimes, -5, 0, 3, 0, true, true, false, true, false, false},
        {PAR_CompareTimeTimerange, 5, 0, 1, 10, false, true, true, false, true, false},
        {PAR_CompareTimeTimerange, 11, 0, 1, 10, false, false, false, true, true, true},
        {PAR_CompareTimerangeTime, 1, 10, 0, 0, false, false, false, true, true, true},
        {PAR_CompareTimerangeTime, 1, 10, 11, 0, true, true, false, true, false, false},
        {PAR_CompareTimeranges, 1, 10, 1, 10, false, true, true, false, true, false},
        {PAR_CompareTimeranges, 1, 5, 6, 10, true, true, false, true, false, false},
    };
    for (const Case &c : cases) {
        const bool expected[] = {c.lt, c.le, c.eq, c.ne, c.ge, c.gt};
        const bool leftIsRange = c.fn == PAR_CompareTimerangeTime || c.fn == PAR_CompareTimeranges;
        const bool rightIsRange = c.fn == PAR_CompareTimeTimerange || c.fn == PAR_CompareTimeranges;
        for (int i = 0; i < 6; ++i) {
            leftIsRange ? PAR_SetTimeRange(Left(), c.a0, c.a1) : PAR_SetTime(Left(), c.a0);
            rightIsRange ? PAR_SetTimeRange(Right(), c.b0, c.b1) : PAR_SetTime(Right(), c.b0);
            c.fn(kOps[i]);
            EXPECT_EQ(ReadBoolean(Right()), expected[i]) << c.a0 << " op " << kOps[i];
        }
    }
}

TEST_F(RangeOperators, StringConcatenationAndPadding) {
    const std::string full(4095, 'x');
    SetString(Left(), "ab");
    SetString(Right(), "cd");
    PAR_StringConcat(nullptr);
    EXPECT_EQ(ReadString(Right()), "abcd");

    SetString(Left(), full);
    SetInt(Right(), 0, PAR_OP_ASCII);
    PAR_StringAppendChar(nullptr);
    EXPECT_EQ(ReadString(Right()), full);
    SetString(Left(), full);
    SetInt(Right(), 'y', PAR_OP_ASCII);
    EXPECT_EQ(RaisedId([] { PAR_StringAppendChar(nullptr); }), ParId(266));
    SetString(Left(), full.substr(1));
    SetString(Right(), "yz");
    EXPECT_EQ(RaisedId([] { PAR_StringConcat(nullptr); }), ParId(266));

    struct PadCase {
        std::string text;
        uint64_t n;
        bool right;
        std::string result;
    } pads[] = {
        {"", 3, true, "   "},
        {"", 0, true, " "},
        {"abc", 2, true, "abccc"},
        {"abc", 1, false, "aabc"},
        {"abc", 0, false, "abc"},
        {"abc", ~uint64_t(0), true, "aabc"}, // a negative count pads the other side
        {"ab" + std::string(4090, 'm') + "yz", 4, true, std::string(4089, 'm') + "yz" + "zzzz"},
        {"ab" + std::string(4090, 'm') + "yz", 4, false, "aaaaab" + std::string(4089, 'm')},
        {"q", 1000000, true, std::string(4095, 'q')},
    };
    for (const PadCase &c : pads) {
        SetString(Left(), c.text);
        SetInt(Right(), c.n);
        c.right ? PAR_StringPadRight() : PAR_StringPadLeft();
        const std::string got = ReadString(Right());
        EXPECT_EQ(got.size(), c.result.size()) << c.text.substr(0, 8) << " by " << c.n;
        EXPECT_EQ(got, c.result);
    }
}

} // namespace
