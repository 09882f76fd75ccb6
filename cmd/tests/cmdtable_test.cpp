// Command tables: the matching rule, locked and disabled entries, includes, continuations, the
// name index behind a marker, and the flag operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "cmd/tests/cmd_fixture.h"

namespace {

#define E(type, name, longname, label)                                                                       \
    { type, name, longname, label, 0, nullptr, nullptr, nullptr }

CBF_entry lockedInner[] = {E(CBF_TYPECOMMAND, "INNER", "INNER", "INNer"), CBF_TEST_END};
CBF_entry continued[] = {E(CBF_TYPECOMMAND, "CONT", "CONTINUED", "CONTinued"), CBF_TEST_END};

CBF_entry table[] = {
    E(CBF_TYPECOMMAND, "RES", "RESET", "RESet"),
    E(CBF_TYPEKEYWORD, "ON", "ON", "   ON    "),
    E(CBF_TYPEQUALIFIER, "CORE0", "CORE0", "CORE0"),
    E(CBF_TYPEPREFIX, "W", "WIN", "Win"),
    E(CBF_TYPEPRECOMMAND, "D", "DATA", "Data"),
    E(CBF_TYPECOMMAND | CBF_FLAGLOCKED, "LK", "LOCKED", "LocKed"),
    E(CBF_TYPECOMMAND, "LK", "LOCKED", "LocKed"), // the unlocked twin later in the chain
    E(CBF_TYPECOMMAND | CBF_FLAGLOCKED, "ONLYL", "ONLYLOCKED", "ONLYLocked"),
    E(CBF_TYPECOMMAND | CBF_FLAGDISABLED, "DIS", "DISABLED", "DISabled"),
    E(CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "HID", "HIDDEN", ""),
    E(CBF_TYPEPUNCTUATION, "/", "/", " options "),
    E(CBF_TYPECOMMAND | CBF_FLAGNUMSUFFIX, "TPIU", "TPIU", "TPIU"),
    E(CBF_TYPEOK, "_ok_", "", "  [ok]   "),
    {CBF_TYPEINCLUDE | CBF_FLAGLOCKED, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(lockedInner),
     nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(continued), nullptr, nullptr,
     nullptr},
};

const char *NameOf(const CBF_entry *e) {
    return e == nullptr ? "(none)" : e->softkey;
}

struct LookupCase {
    const char *word;
    int delimiter;
    const char *expected; // label of the matched entry, or "(none)"
    bool locked;          // the locked-match flag after the lookup
    int suffix;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, MatchesShortOrLongFormWithTheRightDelimiter) {
    const LookupCase &c = GetParam();
    CBF_Match().lockedMatch = false;
    CBF_entry *e = CBF_LookupWordWith(table, c.word, c.delimiter);
    EXPECT_STREQ(NameOf(e), c.expected);
    EXPECT_EQ(CBF_Match().lockedMatch, c.locked);
    if (e != nullptr) {
        EXPECT_EQ(CBF_Match().entry, e);
        EXPECT_EQ(&CBF_Match().table[CBF_Match().position], e);
        EXPECT_EQ(CBF_Match().suffix, c.suffix);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, LookupTest,
    ::testing::Values(LookupCase{"RES", CBF_DELIM_END, "RESet", false, -1},
                      LookupCase{"RESET", CBF_DELIM_DOT, "RESet", false, -1},
                      LookupCase{"RESE", CBF_DELIM_END, "(none)", false, -1}, // no prefix matching
                      LookupCase{"R", CBF_DELIM_END, "(none)", false, -1},
                      LookupCase{"ON", CBF_DELIM_DOT, "(none)", false, -1}, // keyword followed by a dot
                      LookupCase{"ON", CBF_DELIM_END, "   ON    ", false, -1},
                      LookupCase{"CORE0", CBF_DELIM_END, "(none)", false, -1}, // qualifier needs ":"
                      LookupCase{"CORE0", CBF_DELIM_QUALIFIER, "CORE0", false, -1},
                      LookupCase{"WIN", CBF_DELIM_END, "(none)", false, -1}, // prefix needs "."
                      LookupCase{"W", CBF_DELIM_DOT, "Win", false, -1},
                      LookupCase{"DATA", CBF_DELIM_END, "Data", false, -1}, // pre-command before a blank
                      LookupCase{"LK", CBF_DELIM_END, "LocKed", false, -1}, // the unlocked twin wins
                      LookupCase{"ONLYL", CBF_DELIM_END, "(none)", true, -1},
                      LookupCase{"DISABLED", CBF_DELIM_END, "(none)", false, -1},
                      LookupCase{"HIDDEN", CBF_DELIM_END, "", false, -1}, // hidden but accepted
                      LookupCase{"/", CBF_DELIM_END, " options ", false, -1},
                      LookupCase{"TPIU", CBF_DELIM_END, "TPIU", false, -1},
                      LookupCase{"TPIU12", CBF_DELIM_END, "TPIU", false, 12},
                      LookupCase{"TPIU007", CBF_DELIM_END, "TPIU", false, 7},
                      LookupCase{"TPIU1X", CBF_DELIM_END, "(none)", false, -1},
                      LookupCase{"TPIU99999999999", CBF_DELIM_END, "(none)", false, -1}, // overflows
                      LookupCase{"_OK_", CBF_DELIM_END, "(none)", false, -1},
                      LookupCase{"INNER", CBF_DELIM_END, "(none)", true, -1}, // through the locked include
                      LookupCase{"CONTINUED", CBF_DELIM_END, "CONTinued", false, -1}));

// Many entries behind a marker: found through the index, which is built once and still honours
// flags changed later.
CBF_entry indexed[] = {
    E(CBF_TYPECOMMAND, "FIRST", "FIRST", "FIRST"),
    {CBF_TYPENAMEMAP | CBF_FLAGDISABLED, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    E(CBF_TYPECOMMAND, "AL", "ALPHA", "ALpha"),
    E(CBF_TYPECOMMAND, "BE", "BETA", "BEta"),
    E(CBF_TYPECOMMAND, "AL", "ALTERNATE", "ALternate"), // same short form, filed after ALpha
    E(CBF_TYPEKEYWORD, "GAMMA", "GAMMA", "GAMMA"),
    CBF_TEST_END,
};

TEST(NameIndexLookup, FindsEntriesBehindTheMarkerAndHonoursLaterFlags) {
    EXPECT_STREQ(NameOf(CBF_LookupWordWith(indexed, "FIRST", CBF_DELIM_END)), "FIRST");
    EXPECT_STREQ(NameOf(CBF_LookupWordWith(indexed, "BETA", CBF_DELIM_END)), "BEta");
    ASSERT_NE(indexed[1].next, 0) << "the index is built on the first lookup";
    std::intptr_t built = indexed[1].next;
    EXPECT_EQ(CBF_Match().position, 3);
    EXPECT_STREQ(NameOf(CBF_LookupWordWith(indexed, "AL", CBF_DELIM_END)), "ALpha");
    EXPECT_STREQ(NameOf(CBF_LookupWordWith(indexed, "GAMMA", CBF_DELIM_DOT)), "(none)");
    EXPECT_STREQ(NameOf(CBF_LookupWordWith(indexed, "BET", CBF_DELIM_END)), "(none)");

    CBF_SetEntryDisabledPtr(&indexed[2], true);
    EXPECT_STREQ(NameOf(CBF_LookupWordWith(indexed, "AL", CBF_DELIM_END)), "ALternate");
    CBF_SetEntryLockedPtr(&indexed[4], true);
    CBF_Match().lockedMatch = false;
    EXPECT_STREQ(NameOf(CBF_LookupWordWith(indexed, "AL", CBF_DELIM_END)), "(none)");
    EXPECT_TRUE(CBF_Match().lockedMatch);
    EXPECT_EQ(indexed[1].next, built) << "never rebuilt";
    CBF_SetEntryDisabledPtr(&indexed[2], false);
    CBF_SetEntryLockedPtr(&indexed[4], false);
}

CBF_entry exactCase[] = {
    E(CBF_TYPECOMMAND | CBF_FLAGEXACTCASE, "Mixed", "Mixed", "Mixed"),
    E(CBF_TYPEKEYWORD, "KEY", "KEY", "KEY"),
    E(CBF_TYPECOMMAND, "UPPER", "UPPER", "UPPER"),
    CBF_TEST_END,
};

TEST(ExactCaseLookup, ComparesFlaggedEntriesAsTypedAndSkipsKeywords) {
    CBF_Reset();
    CBF_SetDelimiter(CBF_DELIM_END);
    EXPECT_STREQ(NameOf(CBF_LookupWordExactCase(exactCase, "Mixed")), "Mixed");
    EXPECT_STREQ(NameOf(CBF_LookupWordExactCase(exactCase, "MIXED")), "(none)");
    EXPECT_STREQ(NameOf(CBF_LookupWordExactCase(exactCase, "upper")), "UPPER");
    EXPECT_STREQ(NameOf(CBF_LookupWordExactCase(exactCase, "KEY")), "(none)");
}

CBF_entry flags[] = {
    E(CBF_TYPECOMMAND, "A", "ALPHA", "Alpha"),
    E(CBF_TYPECOMMAND | CBF_FLAGGROUP, "B", "BETA", "Beta"),
    E(CBF_TYPECOMMAND | CBF_FLAGGROUP, "C", "CHARLIE", "Charlie"),
    E(CBF_TYPECOMMAND, "D", "DELTA", "Delta"),
    CBF_TEST_END,
};

std::uint32_t Types(CBF_entry *t, int n, std::uint32_t mask) {
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i) {
        if ((t[i].type & mask) != 0) {
            bits |= 1u << i;
        }
    }
    return bits;
}

TEST(TableFlags, KeyedRangeAndGroupOperationsTouchExactlyTheirEntries) {
    CBF_entry before[5];
    std::memcpy(before, flags, sizeof flags);
    CbfFlagChange none = CBF_SetEntryDisabled(flags, "NOSUCH", true);
    EXPECT_EQ(none.entry, nullptr);
    EXPECT_EQ(std::memcmp(before, flags, sizeof flags), 0)
        << "an unknown key changes nothing, terminator included";

    EXPECT_EQ(CBF_SetEntryDisabled(flags, "BETA", true).type,
              CBF_TYPECOMMAND | CBF_FLAGGROUP | CBF_FLAGDISABLED);
    EXPECT_EQ(CBF_SetEntryLocked(flags, "A", true).entry, &flags[0]); // short form as key
    EXPECT_EQ(Types(flags, 4, CBF_FLAGDISABLED), 0b0010u);
    EXPECT_EQ(Types(flags, 4, CBF_FLAGLOCKED), 0b0001u);
    EXPECT_EQ(CBF_GetEntryLockState(flags, "ALPHA"), 1);
    EXPECT_EQ(CBF_GetEntryLockState(flags, "NOSUCH"), 1) << "a missing key reports locked";
    EXPECT_EQ(CBF_IsEntryDisabledByName(flags, "NOSUCH"), 1);
    EXPECT_FALSE(CBF_IsEntryUsable(flags, "BETA"));
    EXPECT_TRUE(CBF_IsEntryUsable(flags, "DELTA"));

    EXPECT_EQ(CBF_ShowAllEntries(flags), &flags[4]);
    CBF_UnlockAllEntries(flags);
    CBF_LockMarkedEntries(flags, true);
    EXPECT_EQ(Types(flags, 4, CBF_FLAGLOCKED), 0b0110u);
    CBF_LockMarkedEntries(flags, false);

    CBF_DisableEntryRange(flags, "BETA", "CHARLIE");
    EXPECT_EQ(Types(flags, 4, CBF_FLAGDISABLED), 0b0110u);
    CBF_EnableEntryRange(flags, "CHARLIE", nullptr); // to the end
    EXPECT_EQ(Types(flags, 4, CBF_FLAGDISABLED), 0b0010u);
    CBF_DisableEntriesFrom(flags, "CHARLIE", 10); // stops at the end
    EXPECT_EQ(Types(flags, 4, CBF_FLAGDISABLED), 0b1110u);
    CBF_SetAllEntriesDisabled(flags, false);

    CBF_ChangeEntryFlags(flags, "DELTA", false, CBF_FLAGOWNER, CBF_FLAGNOSOFTKEY);
    EXPECT_EQ(flags[3].type, CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY);
    CBF_ChangeEntryFlags(flags, "DELTA", true, CBF_FLAGOWNER, CBF_FLAGNOSOFTKEY);
    EXPECT_EQ(flags[3].type, CBF_TYPECOMMAND | CBF_FLAGOWNER);
    EXPECT_EQ(CBF_GetEntryOwnerBits(flags, "DELTA"), 1);
    CBF_ChangeFlagsWhere(flags, CBF_FLAGGROUP | CBF_FLAGOWNER, CBF_FLAGOWNER, false);
    EXPECT_EQ(Types(flags, 4, CBF_FLAGOWNER), 0u);
    EXPECT_FALSE(CBF_AllEntriesHaveFlags(flags, CBF_FLAGGROUP));
    std::memcpy(flags, before, sizeof flags);
}

CBF_entry deepInner[] = {E(CBF_TYPECOMMAND, "IN", "INNER", "INner"), CBF_TEST_END};
CBF_entry deepOuter[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(deepInner), nullptr, nullptr,
     nullptr},
    {CBF_TYPEPRECOMMAND, "SELF", "SELF", "Self", reinterpret_cast<std::intptr_t>(deepOuter), nullptr, nullptr,
     nullptr}, // leads back to this table
    CBF_TEST_END,
};

TEST(TableFlags, DeepChangeDescendsOnceIntoIncludedAndSubTables) {
    CBF_ChangeFlagsDeep(deepOuter, CBF_FLAGLOCKED, 0);
    EXPECT_NE(deepInner[0].type & CBF_FLAGLOCKED, 0u);
    EXPECT_NE(deepOuter[1].type & CBF_FLAGLOCKED, 0u);
    CBF_ChangeFlagsDeep(deepOuter, 0, CBF_FLAGLOCKED);
    EXPECT_EQ(deepInner[0].type, CBF_TYPECOMMAND);
    EXPECT_EQ(CBF_FindEntryDeep(deepOuter, "INNER"), &deepInner[0]);
    EXPECT_EQ(CBF_FindEntryByPath(deepOuter, "OUTER.INNER "), &deepInner[0]);
    EXPECT_EQ(CBF_FindEntryByName(deepOuter, "INNER"), nullptr) << "one table only";
}

CBF_entry valueInner[] = {
    {CBF_TYPEKEYWORD, "V3", "V3", "   V3    ", 7, nullptr, nullptr, nullptr},
    CBF_TEST_END,
};
CBF_entry values[] = {
    {CBF_TYPEKEYWORD | CBF_FLAGDISABLED, "V0", "V0", "V0", 7, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD | CBF_FLAGLOCKED, "V1", "V1", "V1", 7, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "V2", "V2", "", 7, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(valueInner), nullptr, nullptr,
     nullptr},
    {CBF_TYPEKEYWORD, "V4", "V4", "V4", 7, nullptr, nullptr, nullptr},
    CBF_TEST_END,
};

TEST(TableSearch, ByValuePrefersVisibleThenHiddenThenLockedThenDisabled) {
    EXPECT_EQ(CBF_FindEntryByValue(values, 7), &valueInner[0]) << "the first visible one ends the search";
    valueInner[0].type |= CBF_FLAGLOCKED;
    values[4].softkey = "";
    EXPECT_EQ(CBF_FindEntryByValue(values, 7), &values[2]) << "hidden beats locked and disabled";
    EXPECT_EQ(CBF_GetEntryLockStateByValue(values, 7), 0);
    EXPECT_EQ(CBF_FindEntryByValue(values, 8), nullptr);
    EXPECT_EQ(CBF_GetEntryLockStateByValue(values, 8), 1);
    valueInner[0].type = CBF_TYPEKEYWORD;
    values[4].softkey = "V4";
}

TEST(TableLabels, LabelTextAndNameFallBackInOrder) {
    CBF_entry e = E(CBF_TYPECOMMAND, "R", "", "");
    EXPECT_STREQ(CBF_GetEntryLabel(&e), "R");
    EXPECT_STREQ(CBF_GetEntryName(&e), "R");
    e.name = nullptr;
    EXPECT_STREQ(CBF_GetEntryLabel(&e), "");
    EXPECT_EQ(CBF_GetEntryText(&e), nullptr);
    EXPECT_STREQ(CBF_GetEntryLabel(nullptr), "");
    std::string longText(600, 'x');
    CBF_SetEntryLabelCopy(&e, longText.c_str());
    EXPECT_EQ(std::strlen(e.softkey), 511u);
    CBF_entry other = E(CBF_TYPECOMMAND, "O", "O", "");
    CBF_SetEntryLabelCopy(&other, "second");
    EXPECT_STREQ(e.softkey, "second") << "one shared label buffer";
}

} // namespace
