#include "host/zrtl/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/zrtl/tests/zrtl_test_util.h"

using ZRTL::CStringArray;
using ZRTL::CStringBuf;
using ZRTL::PtrArray;
using zrtl_test::FailAfter;
using zrtl_test::Heap;
using zrtl_test::Str;

namespace {

TEST(ArraySize, OverflowIsRefused) {
    struct Case {
        std::uint32_t count;
        std::uint32_t elementSize;
        std::uint32_t extra;
        bool ok;
        std::uint32_t size;
    };
    const Case cases[] = {
        {0x40000000, 4, 0, false, 0}, {0x3FFFFFFF, 4, 3, true, 0xFFFFFFFF},
        {0x3FFFFFFF, 4, 4, false, 0}, {10, 24, 8, true, 248},
        {0, 0, 0, true, 0},           {1, 0xFFFFFFFF, 1, false, 0},
    };
    for (const Case &c : cases) {
        std::uint32_t size = 0;
        EXPECT_EQ(ZRTL::CheckedArraySize(size, c.count, c.elementSize, c.extra), c.ok) << c.count;
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(PtrArrayTest, FullArrayGrowsByHalfAgainPlusOne) {
    PtrArray<std::uint32_t> a;
    std::vector<std::uint32_t> capacities;
    for (std::uint32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(a.Append(i));
        capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{2, 2, 5, 5, 5, 9, 9, 9, 9, 15}));

    PtrArray<std::uint32_t> four;
    ASSERT_TRUE(four.SetCapacity(4));
    for (std::uint32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(four.Append(i));
    }
    EXPECT_EQ(four.Capacity(), 8u);
}

TEST(PtrArrayTest, RandomOperationsMatchStdVector) {
    std::mt19937 rng(7);
    PtrArray<std::uint32_t> a;
    std::vector<std::uint32_t> model;
    for (int step = 0; step < 5000; ++step) {
        const std::uint32_t value = rng();
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
            ASSERT_TRUE(a.Append(value));
            model.push_back(value);
            break;
        case 3: {
            const std::uint32_t position = rng() % (model.size() + 3);
            const std::uint32_t count = rng() % 4;
            ASSERT_TRUE(a.RemoveRange(position, count));
            if (position < model.size()) {
                model.erase(model.begin() + position,
                            model.begin() + std::min<std::size_t>(model.size(), position + count));
            }
            break;
        }
        case 4:
            EXPECT_EQ(a.PopFront(), model.empty() ? 0u : model.front());
            if (!model.empty()) {
                model.erase(model.begin());
            }
            break;
        case 5: {
            const std::uint32_t n = rng() % (model.size() + 5);
            ASSERT_TRUE(a.SetCapacity(n));
            EXPECT_EQ(a.Capacity(), n);
            model.resize(std::min<std::size_t>(model.size(), n));
            break;
        }
        }
        ASSERT_EQ(std::vector<std::uint32_t>(a.begin(), a.end()), model) << "step " << step;
        ASSERT_LE(a.Count(), a.Capacity());
    }
}

TEST(PtrArrayTest, FailedGrowthLeavesTheArrayUnchanged) {
    PtrArray<void *> a;
    int x = 0;
    ASSERT_TRUE(a.SetCapacity(2));
    ASSERT_TRUE(a.Append(&x));
    ASSERT_TRUE(a.Append(nullptr));
    void *const *before = a.Data();
    {
        FailAfter seam(0);
        EXPECT_FALSE(a.Append(&x));
        EXPECT_FALSE(a.SetCapacity(10));
    }
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a.Capacity(), 2u);
    EXPECT_EQ(a.Data(), before);
    EXPECT_EQ(ZRTL::PtrArrayIndexOf<void *>(a, nullptr), 1);
    EXPECT_EQ(ZRTL::PtrArrayIndexOf<void *>(a, &x), 0);
    EXPECT_EQ(ZRTL::PtrArrayIndexOf<void *>(a, &before), -1);
}

TEST(SharedPtrArrayTest, HandleFollowsTheRecord) {
    ZRTL::SharedPtrArray<std::uint32_t> shared;
    {
        FailAfter seam(0);
        EXPECT_FALSE(shared.AppendFill(1));
    }
    EXPECT_EQ(shared.Count(), 0u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(shared.AppendFill(i * 3));
    }
    ASSERT_EQ(shared.Count(), 20u);
    EXPECT_EQ(shared[19], 57u);
    EXPECT_EQ(shared.Data()[0], 0u);
}

TEST(ByteBufferTest, CapacityChangesKeepOrDiscardTheBytes) {
    ZRTL::ByteBuffer b;
    ASSERT_TRUE(b.SetCapacity(8, false));
    std::memcpy(b.Data(), "abcdefgh", 8);
    ASSERT_TRUE(b.SetLength(8));
    EXPECT_FALSE(b.SetLength(9));

    ASSERT_TRUE(b.SetCapacity(4, false));
    EXPECT_EQ(b.Length(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.Data()), 4), "abcd");

    ASSERT_TRUE(b.SetCapacity(16, false));
    EXPECT_EQ(b.Length(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.Data()), 4), "abcd");

    // A failed change keeps the buffer and its bytes.
    const std::uint8_t *before = b.Data();
    {
        FailAfter seam(0);
        EXPECT_FALSE(b.SetCapacity(32, false));
    }
    EXPECT_EQ(b.Data(), before);
    EXPECT_EQ(b.Capacity(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.Data()), 4), "abcd");

    ASSERT_TRUE(b.SetCapacity(20, true));
    EXPECT_EQ(b.Length(), 0u);
    ASSERT_TRUE(b.SetCapacity(0, false));
    EXPECT_EQ(b.Data(), nullptr);
}

TEST(CStringArrayTest, RandomOperationsMatchStdVector) {
    std::mt19937 rng(99);
    CStringBuf sources[3];
    sources[0] = Heap("heap text");
    sources[1].ConstructConst("constant");
    char buffer[16] = "in buffer";
    sources[2].AttachBuffer(buffer, sizeof buffer, true);

    CStringArray a;
    CStringArray other;
    std::vector<std::string> model;
    std::vector<std::string> otherModel;
    for (int step = 0; step < 3000; ++step) {
        const CStringBuf &source = sources[rng() % 3];
        switch (rng() % 7) {
        case 0:
        case 1:
            ASSERT_TRUE(a.Append(source));
            model.push_back(Str(source));
            break;
        case 2: {
            const std::uint32_t n = rng() % (model.size() + 4);
            const bool withSource = rng() % 2;
            ASSERT_TRUE(a.SetCount(n, withSource ? &source : nullptr));
            model.resize(std::min<std::size_t>(model.size(), n));
            model.resize(n, withSource ? Str(source) : "");
            break;
        }
        case 3: {
            const std::uint32_t n = rng() % (model.size() + 4);
            ASSERT_TRUE(a.Resize(n));
            EXPECT_EQ(a.Capacity(), n);
            model.resize(std::min<std::size_t>(model.size(), n));
            break;
        }
        case 4:
            if (model.size() < 200) {
                const bool prefixed = rng() % 2;
                ASSERT_TRUE(a.AppendAll(a, prefixed ? "p:" : nullptr));
                for (std::size_t i = 0, n = model.size(); i < n; ++i) {
                    model.push_back((prefixed ? "p:" : "") + model[i]);
                }
            }
            break;
        case 5:
            ASSERT_TRUE(other.Append(source));
            otherModel.push_back(Str(source));
            ASSERT_TRUE(a.AppendAll(other, nullptr));
            model.insert(model.end(), otherModel.begin(), otherModel.end());
            break;
        case 6:
            if (a.Count() > 0) {
                // Elements share their texts: a change to one must leave the others alone.
                const std::uint32_t i = rng() % a.Count();
                ASSERT_TRUE(a[i].AppendChar('!'));
                model[i] += '!';
            }
            break;
        }
        if (model.size() > 300) {
            ASSERT_TRUE(a.SetCount(50, nullptr));
            model.resize(50);
        }
        ASSERT_EQ(a.Count(), model.size()) << "step " << step;
        for (std::uint32_t i = 0; i < a.Count(); ++i) {
            ASSERT_EQ(Str(a[i]), model[i]) << "step " << step << " element " << i;
        }
    }
    EXPECT_STREQ(buffer, "in buffer"); // copies of the caller's buffer never wrote into it
}

TEST(CStringArrayTest, NewElementsShareTheSourceText) {
    CStringBuf source = Heap("shared");
    CStringArray a;
    ASSERT_TRUE(a.SetCount(3, &source));
    EXPECT_EQ(a.Capacity(), 5u); // 3 + (3 + 1) / 2
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i].Text(), source.Text());
    }
    EXPECT_EQ(source.ShareCount(), 3u);
    ASSERT_TRUE(a.SetCount(1, nullptr));
    EXPECT_EQ(source.ShareCount(), 1u);
    ASSERT_TRUE(a.Append(a[0])); // the source is an element that growing moves
    EXPECT_EQ(Str(a[1]), "shared");
}

TEST(CStringArrayTest, FailedAppendAllLeavesTheArrayUnchanged) {
    bool succeeded = false;
    for (int successes = 0; !succeeded && successes < 20; ++successes) {
        CStringArray a;
        CStringBuf x = Heap("x");
        ASSERT_TRUE(a.Append(x));
        ASSERT_TRUE(a.Append(x));
        const std::uint32_t capacity = a.Capacity();
        {
            FailAfter seam(successes);
            succeeded = a.AppendAll(a, "pre-");
        }
        if (!succeeded) {
            ASSERT_EQ(a.Count(), 2u);
            EXPECT_EQ(Str(a[0]), "x");
            EXPECT_EQ(Str(a[1]), "x");
            EXPECT_GE(a.Capacity(), capacity);
        } else {
            ASSERT_EQ(a.Count(), 4u);
            EXPECT_EQ(Str(a[3]), "pre-x");
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST(QueueTest, RandomOperationsMatchStdDeque) {
    std::mt19937 rng(3);
    ZRTL::CQueue q;
    q.Create();
    std::deque<void *> model;
    static char items[64];
    for (int step = 0; step < 4000; ++step) {
        if (rng() % 3 != 0) {
            void *item = &items[rng() % 64];
            ASSERT_TRUE(q.PushBack(item));
            model.push_back(item);
        } else {
            void *expected = model.empty() ? nullptr : model.front();
            if (!model.empty()) {
                model.pop_front();
            }
            ASSERT_EQ(q.PopFront(), expected);
        }
        ASSERT_EQ(q.Count(), model.size());
    }
    {
        FailAfter seam(0);
        const std::uint32_t count = q.Count();
        EXPECT_FALSE(q.PushBack(&items[0]));
        EXPECT_EQ(q.Count(), count);
    }
    q.Create();
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.PopFront(), nullptr);
}

int CompareInt(const void *key, const void *element) {
    const int k = *static_cast<const int *>(key);
    const int e = *static_cast<const int *>(element);
    return k < e ? -1 : k > e ? 1 : 0;
}

TEST(BinarySearchTest, ModesOnASmallTable) {
    const int values[] = {1, 3, 7};
    struct Case {
        int key;
        std::int64_t atOrBelow;
        std::int64_t insert;
        std::int64_t exact;
    };
    const Case cases[] = {
        {5, 1, 2, -1}, {3, 1, 1, 1}, {0, -1, 0, -1},
        {8, 2, 3, -1}, {7, 2, 2, 2}, // found only by the last look at the remaining element
        {1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ZRTL::BinarySearch(values, sizeof(int), 3, &c.key, ZRTL::kSearchAtOrBelow, CompareInt),
                  c.atOrBelow);
        EXPECT_EQ(ZRTL::BinarySearch(values, sizeof(int), 3, &c.key, ZRTL::kSearchInsert, CompareInt),
                  c.insert);
        EXPECT_EQ(ZRTL::BinarySearch(values, sizeof(int), 3, &c.key, ZRTL::kSearchExact, CompareInt),
                  c.exact);
    }
    const int key = 4;
    EXPECT_EQ(ZRTL::BinarySearch(values, sizeof(int), 0, &key, ZRTL::kSearchInsert, CompareInt), 0);
    EXPECT_EQ(ZRTL::BinarySearch(nullptr, sizeof(int), 3, &key, ZRTL::kSearchAtOrBelow, CompareInt), -1);
    EXPECT_EQ(ZRTL::BinarySearch(values, sizeof(int), 0, &key, ZRTL::kSearchExact, CompareInt), -1);
}

TEST(BinarySearchTest, RandomArraysMatchStdBounds) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::set<int> distinct;
        const int n = static_cast<int>(rng() % 40);
        while (static_cast<int>(distinct.size()) < n) {
            distinct.insert(static_cast<int>(rng() % 200));
        }
        const std::vector<int> values(distinct.begin(), distinct.end());
        for (int key = -2; key < 202; key += 1 + static_cast<int>(rng() % 5)) {
            const auto lower = std::lower_bound(values.begin(), values.end(), key) - values.begin();
            const bool found = lower < static_cast<std::ptrdiff_t>(values.size()) && values[lower] == key;
            const auto search = [&](int mode) {
                return ZRTL::BinarySearch(values.data(), sizeof(int),
                                          static_cast<std::uint32_t>(values.size()), &key, mode, CompareInt);
            };
            ASSERT_EQ(search(ZRTL::kSearchInsert), lower) << "key " << key;
            ASSERT_EQ(search(ZRTL::kSearchAtOrBelow), found ? lower : lower - 1) << "key " << key;
            ASSERT_EQ(search(ZRTL::kSearchExact), found ? lower : -1) << "key " << key;
        }
    }
}

TEST(InsertElementsTest, OpensSlotsAndCopiesTheSourceEvenFromTheMovedTail) {
    int values[10] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(ZRTL::InsertElements(values, sizeof(int), 5, 1, &values[3], 2));
    EXPECT_EQ(std::vector<int>(values, values + 7), (std::vector<int>{1, 4, 4, 2, 3, 4, 5}));
    const int nine = 9;
    ASSERT_TRUE(ZRTL::InsertElements(values, sizeof(int), 7, 7, &nine, 1));
    EXPECT_EQ(values[7], 9);
    EXPECT_FALSE(ZRTL::InsertElements(values, sizeof(int), 8, 9, &nine, 1));
}

TEST(CountedRefTest, CountsStrongAndWeakReferences) {
    ZRTL::CountedRefCounters first;
    ZRTL::CountedRefCounters second;
    {
        ZRTL::CountedRef strong;
        ZRTL::CountedRef weak(true);
        strong.Assign(&first);
        weak.Assign(&first);
        strong.Assign(&first);
        EXPECT_EQ(first.references, 1u);
        EXPECT_EQ(first.weakReferences, 1u);
        strong.Assign(&second);
        EXPECT_EQ(first.references, 0u);
        EXPECT_EQ(second.references, 1u);
    }
    EXPECT_EQ(first.weakReferences, 0u);
    EXPECT_EQ(second.references, 0u);
}

std::vector<int> g_calls;

TEST(ExitCallbacksTest, RunFirstListThenSecondOnce) {
    ZRTL::ResetExitCallbacks();
    g_calls.clear();
    static int args[3] = {1, 2, 3};
    const auto record = [](void *argument) { g_calls.push_back(*static_cast<int *>(argument)); };
    ASSERT_TRUE(ZRTL::RegisterExitCallback(ZRTL::kExitListSecond, record, &args[0]));
    ASSERT_TRUE(ZRTL::RegisterExitCallback(ZRTL::kExitListFirst, record, &args[1]));
    ASSERT_TRUE(ZRTL::RegisterExitCallback(ZRTL::kExitListSecond, record, &args[2]));
    EXPECT_FALSE(ZRTL::RegisterExitCallback(2, record, nullptr));
    ZRTL::RunExitCallbacks();
    EXPECT_EQ(g_calls, (std::vector<int>{2, 1, 3}));
    ZRTL::RunExitCallbacks();
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST(SmallHelpers, DuplicateTextAndCombineFlags) {
    char *copy = ZRTL::DuplicateText("dup");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "dup");
    ZRTL::MemFree(copy);
    EXPECT_EQ(ZRTL::DuplicateText(nullptr), nullptr);
    {
        FailAfter seam(0);
        EXPECT_EQ(ZRTL::DuplicateText("dup"), nullptr);
    }
    struct Case {
        int mode;
        bool a;
        bool b;
        bool result;
    };
    const Case cases[] = {{0, true, false, true},
                          {0, false, false, false},
                          {1, true, false, false},
                          {1, true, true, true},
                          {2, true, true, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(ZRTL::CombineFlags(c.mode, c.a, c.b), c.result) << c.mode << c.a << c.b;
    }
}

} // namespace
