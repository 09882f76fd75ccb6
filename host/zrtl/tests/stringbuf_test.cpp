#include "host/zrtl/stringbuf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/zrtl/tests/zrtl_test_util.h"

using ZRTL::CInlineStringBuf;
using ZRTL::CStringBuf;
using ZRTL::kAll;
using zrtl_test::FailAfter;
using zrtl_test::Heap;
using zrtl_test::Snap;
using zrtl_test::Str;

namespace {

struct WriteCase {
    const char *name;
    std::function<bool(CStringBuf &)> op;
    const char *expected;
};

// Every writing operation, applied to "Hello World".
const std::vector<WriteCase> &WriteCases() {
    static const std::vector<WriteCase> cases = {
        {"AppendText", [](CStringBuf &s) { return s.AppendText("!", kAll); }, "Hello World!"},
        {"AppendChar", [](CStringBuf &s) { return s.AppendChar('?'); }, "Hello World?"},
        {"AppendFormat", [](CStringBuf &s) { return s.AppendFormat("%d", 7); }, "Hello World7"},
        {"InsertFill", [](CStringBuf &s) { return s.InsertFill(5, 1, ','); }, "Hello, World"},
        {"Erase", [](CStringBuf &s) { return s.Erase(0, 6); }, "World"},
        {"SetLengthShorter", [](CStringBuf &s) { return s.SetLength(5, ' '); }, "Hello"},
        {"SetLengthLonger", [](CStringBuf &s) { return s.SetLength(13, '.'); }, "Hello World.."},
        {"AlignRight", [](CStringBuf &s) { return s.AlignRight(5, ' '); }, "World"},
        {"ToUpper", [](CStringBuf &s) { return s.ToUpper(); }, "HELLO WORLD"},
        {"ToLower", [](CStringBuf &s) { return s.ToLower(); }, "hello world"},
        {"Reverse", [](CStringBuf &s) { return s.Reverse(); }, "dlroW olleH"},
        {"ReplaceCharsRemove", [](CStringBuf &s) { return s.ReplaceChars("lo", 0); }, "He Wrd"},
        {"ReplaceChars", [](CStringBuf &s) { return s.ReplaceChars(" ", '_'); }, "Hello_World"},
        {"TrimLeft", [](CStringBuf &s) { return s.TrimLeft("Hel"); }, "o World"},
        {"TrimRight", [](CStringBuf &s) { return s.TrimRight("dlr"); }, "Hello Wo"},
        {"Replace", [](CStringBuf &s) { return s.Replace("World", "There"); }, "Hello There"},
        {"AssignFill", [](CStringBuf &s) { return s.AssignFill('x', 3); }, "xxx"},
        {"AssignTextOwnCut", [](CStringBuf &s) { return s.AssignText(s.Text(), 5); }, "Hello"},
        {"AssignSubstringOwnPart", [](CStringBuf &s) { return s.AssignSubstring(s, 6, kAll); }, "World"},
        {"AssignFormatOwnText", [](CStringBuf &s) { return s.AssignFormat("<%s>", s.Text()); },
         "<Hello World>"},
        {"InsertOwnPart", [](CStringBuf &s) { return s.Insert(0, s, 6, 5); }, "WorldHello World"},
        {"AppendOwnString", [](CStringBuf &s) { return s.AppendString(s); }, "Hello WorldHello World"},
        {"Clear",
         [](CStringBuf &s) {
             s.Clear();
             return true;
         },
         ""},
    };
    return cases;
}

TEST(StringBufSharing, CopyOfHeapTextSharesUntilOneWrites) {
    for (const WriteCase &c : WriteCases()) {
        SCOPED_TRACE(c.name);
        CStringBuf original = Heap("Hello World");
        CStringBuf copy(original);
        ASSERT_EQ(copy.Text(), original.Text());
        ASSERT_EQ(original.ShareCount(), 1u);

        ASSERT_TRUE(c.op(copy));
        EXPECT_EQ(Str(copy), c.expected);
        EXPECT_EQ(Str(original), "Hello World");
        EXPECT_NE(copy.Text(), original.Text());
        EXPECT_EQ(original.ShareCount(), 0u);
        EXPECT_EQ(copy.ShareCount(), 0u);
    }
}

TEST(StringBufSharing, ConstantTextIsNeverWritten) {
    for (const WriteCase &c : WriteCases()) {
        SCOPED_TRACE(c.name);
        char text[] = "Hello World";
        CStringBuf s;
        s.ConstructConst(text);
        ASSERT_EQ(s.Text(), text);
        ASSERT_TRUE(c.op(s));
        EXPECT_EQ(Str(s), c.expected);
        EXPECT_STREQ(text, "Hello World");
    }
}

TEST(StringBufSharing, ReleaseOfTheLastSharerFreesAndOthersKeepTheText) {
    CStringBuf a = Heap("shared");
    {
        CStringBuf b(a);
        CStringBuf c;
        ASSERT_TRUE(c.CopyConstruct(b));
        EXPECT_EQ(a.ShareCount(), 2u);
        a.Release();
        EXPECT_EQ(Str(a), "");
        EXPECT_EQ(a.StorageKind(), CStringBuf::kConst);
        EXPECT_EQ(b.ShareCount(), 1u);
        EXPECT_EQ(Str(c), "shared");
    }
    // b and c gone: LeakSanitizer sees that the last one freed the text.
}

TEST(StringBufSharing, AssignSubstringOfTheWholeSharesAndOfAPartCopies) {
    CStringBuf source = Heap("abcdef");
    CStringBuf whole;
    ASSERT_TRUE(whole.AssignSubstring(source, 0, kAll));
    EXPECT_EQ(whole.Text(), source.Text());
    EXPECT_EQ(source.ShareCount(), 1u);

    // Own unshared heap text with room takes a copy instead of dropping its storage.
    CStringBuf roomy;
    ASSERT_TRUE(roomy.Reserve(32, false));
    const char *own = roomy.Text();
    ASSERT_TRUE(roomy.AssignSubstring(source, 0, kAll));
    EXPECT_EQ(roomy.Text(), own);
    EXPECT_EQ(Str(roomy), "abcdef");

    CStringBuf part;
    ASSERT_TRUE(part.AssignSubstring(source, 2, 2));
    EXPECT_EQ(Str(part), "cd");
    EXPECT_EQ(source.ShareCount(), 1u);

    const auto before = Snap(part);
    EXPECT_FALSE(part.AssignSubstring(source, 7, 1)); // beyond the end
    EXPECT_EQ(Snap(part), before);
}

TEST(StringBufSharing, MoreSharersThanTheCountHoldsGetTheirOwnCopy) {
    CStringBuf original = Heap("limit");
    std::vector<CStringBuf> sharers;
    sharers.reserve(0xFFFF);
    for (int i = 0; i < 0xFFFF; ++i) {
        sharers.emplace_back(original);
    }
    ASSERT_EQ(original.ShareCount(), 0xFFFFu);
    CStringBuf one_more(original);
    EXPECT_NE(one_more.Text(), original.Text());
    EXPECT_EQ(Str(one_more), "limit");
    EXPECT_EQ(original.ShareCount(), 0xFFFFu);
    sharers.clear();
    EXPECT_EQ(original.ShareCount(), 0u);
}

TEST(StringBufStorage, CallersBufferIsWrittenInPlaceAndNeverOutgrown) {
    char buffer[8] = "abc";
    CStringBuf s;
    s.AttachBuffer(buffer, sizeof buffer, true);
    EXPECT_EQ(s.StorageKind(), CStringBuf::kBuffer);
    EXPECT_EQ(Str(s), "abc");

    ASSERT_TRUE(s.AppendText("defg", kAll));
    EXPECT_EQ(s.Text(), buffer);
    EXPECT_STREQ(buffer, "abcdefg");

    const auto full = Snap(s);
    EXPECT_FALSE(s.AppendChar('h'));
    EXPECT_EQ(Snap(s), full);
    EXPECT_STREQ(buffer, "abcdefg");

    EXPECT_TRUE(s.Reserve(8, true));
    EXPECT_FALSE(s.Reserve(16, true));
    EXPECT_FALSE(s.Reserve(4, true));

    // A copy cannot refer to the caller's buffer: it gets heap text of exactly its length.
    CStringBuf copy(s);
    EXPECT_EQ(copy.StorageKind(), CStringBuf::kHeap);
    EXPECT_EQ(copy.Capacity(), 8u);
    buffer[0] = 'X';
    EXPECT_EQ(Str(copy), "abcdefg");
}

TEST(StringBufStorage, AttachBufferKeepsOnlyTextThatFits) {
    struct Case {
        const char *name;
        bool nullBuffer;
        std::uint32_t capacity;
        bool keep;
        const char *expected;
        CStringBuf::Kind kind;
    };
    const Case cases[] = {
        {"keep", false, 8, true, "abcd", CStringBuf::kBuffer},
        {"discard", false, 8, false, "", CStringBuf::kBuffer},
        {"no room for the terminator", false, 4, true, "", CStringBuf::kBuffer},
        {"no buffer", true, 8, true, "", CStringBuf::kConst},
        {"no capacity", false, 0, true, "", CStringBuf::kConst},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[8] = "abcd";
        CStringBuf s;
        s.AttachBuffer(c.nullBuffer ? nullptr : buffer, c.capacity, c.keep);
        EXPECT_EQ(Str(s), c.expected);
        EXPECT_EQ(s.StorageKind(), c.kind);
    }
}

TEST(StringBufStorage, InlineStringMovesToTheHeapOnlyWhenOutgrown) {
    CInlineStringBuf s;
    const auto *self = reinterpret_cast<const char *>(&s);
    const auto inside = [&](const char *p) { return p >= self && p < self + sizeof s; };
    ASSERT_TRUE(s.SetLength(255, 'a'));
    EXPECT_EQ(s.StorageKind(), CStringBuf::kBuffer);
    EXPECT_TRUE(inside(s.Text()));

    ASSERT_TRUE(s.AppendChar('b'));
    EXPECT_EQ(s.StorageKind(), CStringBuf::kHeap);
    EXPECT_EQ(Str(s), std::string(255, 'a') + "b");

    CInlineStringBuf small;
    ASSERT_TRUE(small.AssignCString("tiny"));
    CStringBuf moved(std::move(small));
    EXPECT_FALSE(moved.Text() >= reinterpret_cast<const char *>(&small) &&
                 moved.Text() < reinterpret_cast<const char *>(&small) + sizeof small);
    EXPECT_EQ(Str(moved), "tiny");

    CInlineStringBuf copy(s);
    EXPECT_EQ(Str(copy), Str(s));
    CInlineStringBuf copySmall(small);
    EXPECT_EQ(copySmall.StorageKind(), CStringBuf::kBuffer);
}

TEST(StringBufStorage, AppendsGrowByHalfAgainAndFormattingReservesHalfMore) {
    CStringBuf s = Heap("abc");
    ASSERT_EQ(s.Capacity(), 4u);
    ASSERT_TRUE(s.AppendChar('d')); // needs 5
    EXPECT_EQ(s.Capacity(), 7u);
    ASSERT_TRUE(s.AppendText("ef", kAll)); // fits
    EXPECT_EQ(s.Capacity(), 7u);

    CStringBuf f;
    ASSERT_TRUE(f.AssignFormat("%d", 12345)); // needs 6
    EXPECT_EQ(f.Capacity(), 9u);
    ASSERT_TRUE(f.AppendFormat("%s", "6789")); // needs 10
    EXPECT_EQ(f.Capacity(), 15u);
    EXPECT_EQ(Str(f), "123456789");
}

TEST(StringBufStorage, ReserveKeepsOrDropsTheText) {
    CStringBuf s = Heap("abcdef");
    ASSERT_TRUE(s.Reserve(4, true));
    EXPECT_EQ(Str(s), "abc");
    EXPECT_EQ(s.Capacity(), 4u);
    ASSERT_TRUE(s.Reserve(10, false));
    EXPECT_EQ(Str(s), "");
    EXPECT_EQ(s.Capacity(), 10u);
    EXPECT_FALSE(s.Reserve(0xFFFFFFFE, true));
    EXPECT_EQ(s.Capacity(), 10u);
    ASSERT_TRUE(s.Reserve(0, true));
    EXPECT_EQ(s.StorageKind(), CStringBuf::kConst);
}

TEST(StringBufStorage, ClearKeepsOwnStorageAndDropsShares) {
    CStringBuf s = Heap("abc");
    const char *own = s.Text();
    s.Clear();
    EXPECT_EQ(s.Text(), own);
    EXPECT_EQ(s.Length(), 0u);

    CStringBuf a = Heap("abc");
    CStringBuf b(a);
    b.Clear();
    EXPECT_EQ(b.StorageKind(), CStringBuf::kConst);
    EXPECT_EQ(a.ShareCount(), 0u);
    EXPECT_EQ(Str(a), "abc");
}

TEST(StringBufStorage, DirectWritesAreTakenUpByUpdateLengthAndAssignCString) {
    CStringBuf s;
    ASSERT_TRUE(s.Reserve(4, false));
    char *text = s.WritableText();
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "abcd", 4); // no terminator inside the capacity
    s.UpdateLength();
    EXPECT_EQ(Str(s), "abc");
    text[1] = 0;
    ASSERT_TRUE(s.AssignCString(s.Text()));
    EXPECT_EQ(Str(s), "a");

    CStringBuf shared(s);
    EXPECT_EQ(s.WritableText(), nullptr);
}

TEST(StringBufAssign, AssignCStringCopiesIntoOwnRoomElseRefersToTheText) {
    static const char kText[] = "constant";
    char buffer[16];
    CStringBuf inBuffer;
    inBuffer.AttachBuffer(buffer, sizeof buffer, false);
    ASSERT_TRUE(inBuffer.AssignCString(kText));
    EXPECT_EQ(inBuffer.Text(), buffer);

    CStringBuf roomy;
    ASSERT_TRUE(roomy.Reserve(32, false));
    const char *own = roomy.Text();
    ASSERT_TRUE(roomy.AssignCString(kText));
    EXPECT_EQ(roomy.Text(), own);

    CStringBuf shared = Heap("x");
    CStringBuf sharer(shared);
    ASSERT_TRUE(shared.AssignCString(kText));
    EXPECT_EQ(shared.Text(), kText);
    EXPECT_EQ(shared.StorageKind(), CStringBuf::kConst);
    EXPECT_EQ(Str(sharer), "x");

    char small[4];
    CStringBuf tooSmall;
    tooSmall.AttachBuffer(small, sizeof small, false);
    EXPECT_FALSE(tooSmall.AssignCString(kText));
    EXPECT_EQ(Str(tooSmall), "");
}

TEST(StringBufAssign, SwapExchangesOnlyWhatCanMove) {
    struct Case {
        const char *name;
        std::function<void(CStringBuf &)> makeThis;
        std::function<void(CStringBuf &)> makeOther;
        bool exchanges;
    };
    static char buffer[16];
    const auto constant = [](CStringBuf &s) { s.ConstructConst("mine"); };
    const auto small = [](CStringBuf &s) { s.ConstructCopy("mine"); };
    const auto big = [](CStringBuf &s) {
        s.Reserve(40, false);
        s.AssignCString("theirs");
    };
    const auto inBuffer = [](CStringBuf &s) {
        s.AttachBuffer(buffer, sizeof buffer, false);
        s.AssignCString("theirs");
    };
    const auto theirsSmall = [](CStringBuf &s) { s.ConstructCopy("theirs"); };
    const Case cases[] = {
        {"constant with heap", constant, big, true},
        {"constant with a caller's buffer", constant, inBuffer, false},
        {"heap with bigger heap", small, big, true},
        {"heap with smaller heap", big, theirsSmall, false},
        {"caller's buffer with heap", inBuffer, theirsSmall, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CStringBuf self;
        CStringBuf other;
        c.makeThis(self);
        c.makeOther(other);
        const std::string mine = Str(self);
        ASSERT_TRUE(self.Swap(other));
        EXPECT_EQ(Str(self), "theirs");
        EXPECT_EQ(Str(other), c.exchanges ? mine : "theirs");
    }
}

TEST(StringBufFormat, FormatsWithPrintfRulesUpTo4095Characters) {
    struct Case {
        std::function<bool(CStringBuf &)> op;
        const char *expected;
    };
    const Case cases[] = {
        {[](CStringBuf &s) { return s.AssignFormat("%s=%04X", "x", 0xBEEF); }, "x=BEEF"},
        {[](CStringBuf &s) { return s.AssignFormat("%5.1f|%-3d|", 3.14159, 7); }, "  3.1|7  |"},
        {[](CStringBuf &s) { return s.AssignFormat("%%"); }, "%"},
        {[](CStringBuf &s) { return s.ConstructFormat("%c%c", 'o', 'k'); }, "ok"},
    };
    for (const Case &c : cases) {
        CStringBuf s = Heap("old");
        ASSERT_TRUE(c.op(s));
        EXPECT_EQ(Str(s), c.expected);
    }

    CStringBuf s = Heap("ab");
    ASSERT_TRUE(s.AssignFormat("%4095s", ""));
    EXPECT_EQ(s.Length(), 4095u);

    CStringBuf t = Heap("ab");
    const auto before = Snap(t);
    EXPECT_FALSE(t.AppendFormat("%4096s", ""));
    EXPECT_EQ(Snap(t), before);
    EXPECT_FALSE(t.AssignFormat("%4096s", ""));
    EXPECT_EQ(Snap(t), before);
}

TEST(StringBufChange, ReplaceSubstitutesLeftToRightWithoutRescanning) {
    struct Case {
        const char *text;
        const char *search;
        const char *replacement;
        const char *expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", "b", "bb"}, {"aaa", "aa", "b", "ba"},    {"abcabc", "bc", "XYZ", "aXYZaXYZ"},
        {"abc", "x", "y", "abc"},  {"abab", "ab", "", ""},      {"a.b.c", ".", "::", "a::b::c"},
        {"aa", "a", "aa", "aaaa"}, {"xay", "a", nullptr, "xy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + std::string("/") + c.search);
        const std::string text = c.text; // pooled literals could lie inside the text itself
        CStringBuf s;
        s.ConstructConst(text.c_str());
        ASSERT_TRUE(s.Replace(c.search, c.replacement));
        EXPECT_EQ(Str(s), c.expected);
    }

    CStringBuf s = Heap("abcabc");
    const auto before = Snap(s);
    EXPECT_FALSE(s.Replace(s.Text() + 1, "x")); // texts inside the string itself
    EXPECT_FALSE(s.Replace("a", s.Text()));
    EXPECT_FALSE(s.Replace("", "x"));
    EXPECT_EQ(Snap(s), before);
}

TEST(StringBufChange, InsertPadsWithBlanksAndFillPadsWithItsCharacter) {
    CStringBuf other;
    other.ConstructConst("XYZ");
    struct Case {
        std::function<bool(CStringBuf &)> op;
        const char *expected;
    };
    const Case cases[] = {
        {[&](CStringBuf &s) { return s.Insert(1, other, 1, kAll); }, "aYZbc"},
        {[&](CStringBuf &s) { return s.Insert(5, other, 0, 2); }, "abc  XY"},
        {[&](CStringBuf &s) { return s.Insert(3, other, 9, 1); }, "abc"},
        {[&](CStringBuf &s) { return s.InsertFill(0, 2, '-'); }, "--abc"},
        {[&](CStringBuf &s) { return s.InsertFill(5, 1, '*'); }, "abc***"},
        {[&](CStringBuf &s) { return s.AlignRight(6, '0'); }, "000abc"},
        {[&](CStringBuf &s) { return s.AlignRight(2, '0'); }, "bc"},
        {[&](CStringBuf &s) { return s.Erase(1, kAll); }, "a"},
        {[&](CStringBuf &s) { return s.Erase(7, 1); }, "abc"},
    };
    for (const Case &c : cases) {
        CStringBuf s;
        s.ConstructConst("abc");
        ASSERT_TRUE(c.op(s));
        EXPECT_EQ(Str(s), c.expected);
    }
}

TEST(StringBufQuery, FindAndEquals) {
    CStringBuf s;
    s.ConstructConst("hello world");
    EXPECT_EQ(s.FindChar('o', 0), 4);
    EXPECT_EQ(s.FindChar('o', 5), 7);
    EXPECT_EQ(s.FindChar('z', 0), -1);
    EXPECT_EQ(s.FindChar('h', 11), -1);
    EXPECT_EQ(s.Find("wor", kAll, 0), 6);
    EXPECT_EQ(s.Find("o wx", 3, 0), 4);
    EXPECT_EQ(s.Find("o", kAll, 8), -1);
    EXPECT_EQ(s.Find("", kAll, 0), -1);
    EXPECT_EQ(s.FindAnyOf("wr", 0), 6);
    EXPECT_EQ(s.FindAnyOf("h", 1), -1);
    EXPECT_EQ(s.FindLastAnyOf("lo"), 9);
    EXPECT_EQ(s.FindAnyOf("", 0), -1);

    EXPECT_TRUE(s.Equals("HELLO WORLD", true));
    EXPECT_FALSE(s.Equals("HELLO WORLD", false));
    EXPECT_FALSE(s.Equals("hello", false));
    EXPECT_FALSE(s.Equals("hello world!", false));
    CStringBuf empty;
    EXPECT_TRUE(empty.Equals(static_cast<const char *>(nullptr), false));
}

// ---- random operation sequences against std::string

struct Slot {
    CStringBuf *s;
    std::string model;
};

TEST(StringBufRandom, OperationSequencesMatchStdString) {
    std::mt19937 rng(20240611);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto randomText = [&](int maxLength) {
        std::string t;
        for (int n = pick(maxLength + 1); n > 0; --n) {
            t += "abcAB -"[pick(7)];
        }
        return t;
    };

    char buffer[64];
    CStringBuf plain[4];
    CStringBuf attached;
    attached.AttachBuffer(buffer, sizeof buffer, false);
    CInlineStringBuf inlined(16);
    std::vector<Slot> slots;
    for (auto &p : plain) {
        slots.push_back({&p, ""});
    }
    slots.push_back({&attached, ""});
    slots.push_back({&inlined, ""});
    const int n = static_cast<int>(slots.size());

    for (int step = 0; step < 6000; ++step) {
        Slot &a = slots[pick(n)];
        Slot &b = slots[pick(n)];
        CStringBuf &s = *a.s;
        if (a.model.size() > 200) { // keep the texts short
            ASSERT_TRUE(s.SetLength(20, ' '));
            a.model.resize(20);
        }
        std::string m = a.model;
        std::string mb = b.model;
        const std::uint32_t pos = pick(static_cast<int>(m.size()) + 4);
        const std::uint32_t count = pick(6) == 0 ? kAll : pick(8);
        const char ch = "xyz-"[pick(4)];
        const std::string text = randomText(8);
        const int op = pick(22);
        bool ok = true;
        switch (op) {
        case 0:
            ok = s.AppendText(text.c_str(), count);
            m += text.substr(0, count);
            break;
        case 1:
            ok = s.AppendChar(ch);
            m += ch;
            break;
        case 2:
            ok = s.AppendString(*b.s);
            m += mb;
            break;
        case 3: {
            const std::uint32_t from = pick(static_cast<int>(mb.size()) + 2);
            ok = s.Insert(pos, *b.s, from, count);
            const std::string part = from < mb.size() ? mb.substr(from, count) : "";
            if (pos > m.size()) {
                m.append(pos - m.size(), ' ');
            }
            m.insert(pos, part);
            break;
        }
        case 4:
            ok = s.InsertFill(pos, count % 8, ch);
            if (pos >= m.size()) {
                m.resize(pos + count % 8, ch);
            } else {
                m.insert(pos, count % 8, ch);
            }
            break;
        case 5:
            ok = s.Erase(pos, count);
            if (pos < m.size()) {
                m.erase(pos, count);
            }
            break;
        case 6:
            ok = s.SetLength(pos, ch);
            m.resize(pos, ch);
            break;
        case 7:
            ok = s.AlignRight(pos, ch);
            m = m.size() >= pos ? m.substr(m.size() - pos) : std::string(pos - m.size(), ch) + m;
            break;
        case 8: {
            const char to = pick(2) ? ch : 0;
            ok = s.ReplaceChars("aB ", to);
            std::string r;
            for (char c : m) {
                if (c != 'a' && c != 'B' && c != ' ') {
                    r += c;
                } else if (to != 0) {
                    r += to;
                }
            }
            m = r;
            break;
        }
        case 9:
            ok = s.TrimLeft("a ");
            m.erase(0, std::min(m.size(), m.find_first_not_of("a ")));
            break;
        case 10:
            ok = s.TrimRight("b-");
            m.erase(m.find_last_not_of("b-") == std::string::npos ? 0 : m.find_last_not_of("b-") + 1);
            break;
        case 11:
            ok = s.Reverse();
            std::reverse(m.begin(), m.end());
            break;
        case 12: {
            const bool upper = pick(2);
            ok = upper ? s.ToUpper() : s.ToLower();
            std::transform(m.begin(), m.end(), m.begin(), upper ? ::toupper : ::tolower);
            break;
        }
        case 13: {
            const std::uint32_t from = pick(static_cast<int>(mb.size()) + 2);
            ok = s.AssignSubstring(*b.s, from, count);
            if (from > mb.size()) {
                EXPECT_FALSE(ok);
                ok = true; // reported, and the string must be unchanged
            } else {
                m = mb.substr(from, count);
            }
            break;
        }
        case 14:
            ok = s.AssignSubstring(*b.s, 0, kAll);
            m = mb;
            break;
        case 15:
            s.Clear();
            m.clear();
            break;
        case 16:
            ok = s.AssignText(text.c_str(), count);
            m = text.substr(0, count);
            break;
        case 17:
            ok = s.AppendFormat("%s:%d", text.c_str(), step);
            m += text + ":" + std::to_string(step);
            break;
        case 18: {
            const std::string search = pick(2) ? "a" : "ab";
            const std::string replacement = randomText(3);
            ok = s.Replace(search.c_str(), replacement.c_str());
            std::string r;
            std::size_t in = 0;
            for (std::size_t at = m.find(search); at != std::string::npos; at = m.find(search, in)) {
                r += m.substr(in, at - in) + replacement;
                in = at + search.size();
            }
            m = r + m.substr(in);
            break;
        }
        case 19:
            ok = s.AssignFill(ch, count % 10);
            m.assign(count % 10 == 0 ? 1 : count % 10, ch);
            break;
        case 20: {
            CStringBuf joined;
            ASSERT_TRUE(joined.ConstructConcat(s, *b.s));
            ok = s.AssignSubstring(joined, 0, kAll);
            m += mb;
            break;
        }
        case 21: {
            CStringBuf copy;
            ASSERT_TRUE(copy.ConstructSubstring(*b.s, pos, count));
            ok = s.Swap(copy);
            m = pos < mb.size() ? mb.substr(pos, count) : "";
            break;
        }
        }
        if (ok) {
            a.model = m;
        } else {
            // Only the caller's buffer may refuse, and only when the result would not fit in it.
            ASSERT_EQ(a.s, &attached) << "step " << step << " op " << op;
        }
        for (const Slot &slot : slots) {
            ASSERT_EQ(Str(*slot.s), slot.model) << "step " << step << " op " << op;
            ASSERT_EQ(slot.s->Text()[slot.s->Length()], 0);
        }
        // Share counts agree with the strings that really share a text.
        std::map<const char *, std::uint32_t> sharers;
        for (const Slot &slot : slots) {
            if (slot.s->StorageKind() == CStringBuf::kHeap) {
                ++sharers[slot.s->Text()];
            }
        }
        for (const Slot &slot : slots) {
            if (slot.s->StorageKind() == CStringBuf::kHeap) {
                ASSERT_EQ(slot.s->ShareCount() + 1, sharers[slot.s->Text()]) << "step " << step;
            }
        }
    }
}

// ---- exhausted memory

TEST(StringBufMemory, FailedAllocationsLeaveBothStringsUnchanged) {
    struct Case {
        const char *name;
        std::function<bool(CStringBuf &, CStringBuf &)> op;
    };
    const Case cases[] = {
        {"AppendText", [](CStringBuf &s, CStringBuf &) { return s.AppendText("more", kAll); }},
        {"AppendChar", [](CStringBuf &s, CStringBuf &) { return s.AppendChar('x'); }},
        {"AppendFormat", [](CStringBuf &s, CStringBuf &) { return s.AppendFormat("%d", 42); }},
        {"AssignFormat", [](CStringBuf &s, CStringBuf &) { return s.AssignFormat("%d", 42); }},
        {"Insert", [](CStringBuf &s, CStringBuf &o) { return s.Insert(2, o, 0, kAll); }},
        {"InsertSelf", [](CStringBuf &s, CStringBuf &) { return s.Insert(2, s, 1, 3); }},
        {"InsertFill", [](CStringBuf &s, CStringBuf &) { return s.InsertFill(1, 3, '#'); }},
        {"Erase", [](CStringBuf &s, CStringBuf &) { return s.Erase(1, 2); }},
        {"SetLength", [](CStringBuf &s, CStringBuf &) { return s.SetLength(3, ' '); }},
        {"AlignRight", [](CStringBuf &s, CStringBuf &) { return s.AlignRight(20, '0'); }},
        {"Replace", [](CStringBuf &s, CStringBuf &) { return s.Replace("l", "LL"); }},
        {"ReplaceChars", [](CStringBuf &s, CStringBuf &) { return s.ReplaceChars("lo", 0); }},
        {"TrimLeft", [](CStringBuf &s, CStringBuf &) { return s.TrimLeft("He"); }},
        {"Reverse", [](CStringBuf &s, CStringBuf &) { return s.Reverse(); }},
        {"ToUpper", [](CStringBuf &s, CStringBuf &) { return s.ToUpper(); }},
        {"AssignFill", [](CStringBuf &s, CStringBuf &) { return s.AssignFill('x', 4); }},
        {"AssignText", [](CStringBuf &s, CStringBuf &) { return s.AssignText("text", kAll); }},
        {"AssignSubstring", [](CStringBuf &s, CStringBuf &o) { return s.AssignSubstring(o, 1, 2); }},
        {"Reserve", [](CStringBuf &s, CStringBuf &) { return s.Reserve(100, true); }},
        {"ConstructCopy", [](CStringBuf &s, CStringBuf &) { return s.ConstructCopy("copy"); }},
        {"ConstructFormat", [](CStringBuf &s, CStringBuf &) { return s.ConstructFormat("%s", "f"); }},
        {"ConstructConcat", [](CStringBuf &s, CStringBuf &o) { return s.ConstructConcat(s, o); }},
        {"ConstructFill", [](CStringBuf &s, CStringBuf &) { return s.ConstructFill(3, 'z'); }},
        {"SetKeyValue", [](CStringBuf &s, CStringBuf &) { return s.SetKeyValue("k", "v", false, ',', '='); }},
        {"AssignInteger", [](CStringBuf &s, CStringBuf &) { return s.AssignInteger(0x1234, 0x41, 2); }},
        {"SwapByAssigning", [](CStringBuf &s, CStringBuf &o) { return s.Swap(o); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool succeeded = false;
        for (int successes = 0; successes < 8 && !succeeded; ++successes) {
            // `s` shares its text, so every change needs memory; `o` is a caller's buffer.
            CStringBuf s = Heap("Hello World");
            CStringBuf sharer(s);
            char buffer[32] = "buffered";
            CStringBuf o;
            o.AttachBuffer(buffer, sizeof buffer, true);
            const auto before = Snap(s);
            const auto otherBefore = Snap(o);
            {
                FailAfter seam(successes);
                succeeded = c.op(s, o);
            }
            if (!succeeded) {
                EXPECT_EQ(Snap(s), before) << "after " << successes << " allocations";
                EXPECT_EQ(Snap(o), otherBefore) << "after " << successes << " allocations";
                EXPECT_EQ(Str(sharer), "Hello World");
            }
            EXPECT_TRUE(successes > 0 || !succeeded) << "the case needs no memory";
        }
        EXPECT_TRUE(succeeded);
    }
}

} // namespace
