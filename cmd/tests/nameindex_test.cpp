// The name index: lookups against a std::map oracle, blank-terminated and case-folded keys,
// prefixes, values in insertion order, and dotted names in short and long forms.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cmd/nameindex.h"

namespace {

std::vector<std::intptr_t> Values(CbfIndexNode *node) {
    std::vector<std::intptr_t> v;
    for (CbfIndexCell *c = node != nullptr ? node->first : nullptr; c != nullptr; c = c->next) {
        v.push_back(c->value);
    }
    return v;
}

TEST(NameIndex, AgreesWithAMapOnRandomKeys) {
    CbfNameIndex index;
    std::map<std::string, std::vector<std::intptr_t>> oracle;
    std::mt19937 rng(12345);
    const char alphabet[] = "AB.\x7f\x80Z";
    for (int i = 0; i < 3000; ++i) {
        std::string key;
        int length = static_cast<int>(rng() % 6); // the empty key included
        for (int j = 0; j < length; ++j) {
            key += alphabet[rng() % (sizeof alphabet - 1)];
        }
        index.Insert(key.data(), key.size(), i);
        oracle[key].push_back(i);
    }
    for (int i = 0; i < 2000; ++i) {
        std::string key;
        int length = static_cast<int>(rng() % 7);
        for (int j = 0; j < length; ++j) {
            key += alphabet[rng() % (sizeof alphabet - 1)];
        }
        auto it = oracle.find(key);
        CbfIndexNode *node = index.Find(key.data(), key.size());
        if (it == oracle.end()) {
            EXPECT_EQ(node, nullptr) << key;
        } else {
            ASSERT_NE(node, nullptr) << key;
            EXPECT_EQ(Values(node), it->second) << "values stay in insertion order";
        }
    }
    std::set<std::string> visited;
    CbfIndexIterator it;
    CBF_IndexIterStart(&it, &index);
    while (CbfIndexNode *node = CBF_IndexIterNext(&it)) {
        EXPECT_TRUE(visited.insert(node->key).second) << "visited once";
    }
    EXPECT_EQ(visited.size(), oracle.size());
}

TEST(NameIndex, FindsBlankTerminatedCaseFoldedAndPrefixKeys) {
    CbfNameIndex *index = CBF_IndexCreate();
    CBF_IndexInsert(index, "DATA", 1);
    CBF_IndexInsert(index, "DUMP", 2);
    CBF_IndexInsert(index, "DATASET", 3);
    EXPECT_EQ(Values(CBF_IndexFindExact(index, "DATA rest")), std::vector<std::intptr_t>{1});
    EXPECT_EQ(CBF_IndexFindExact(index, "data"), nullptr);
    EXPECT_EQ(Values(CBF_IndexFindNoCase(index, "data\tx")), std::vector<std::intptr_t>{1});
    EXPECT_EQ(CBF_IndexFindNoCase(index, "DAT"), nullptr);
    bool abbreviated = true;
    EXPECT_EQ(Values(CBF_IndexFindPrefix(index, &abbreviated, "data")), std::vector<std::intptr_t>{1});
    EXPECT_FALSE(abbreviated);
    EXPECT_EQ(Values(CBF_IndexFindPrefix(index, &abbreviated, "du")), std::vector<std::intptr_t>{2});
    EXPECT_TRUE(abbreviated);
    EXPECT_EQ(CBF_IndexFindPrefix(index, &abbreviated, "DX"), nullptr);
    EXPECT_EQ(CBF_IndexFindExact(index, ""), nullptr) << "the empty key was never filed";
}

TEST(NameIndex, DottedNamesAreFoundInEveryShortAndLongCombination) {
    CbfNameIndex *forms = CBF_IndexCreate();
    EXPECT_EQ(CBF_IndexInsertPathForms(forms, "STRing.LENgth", 42), 4);
    CbfNameIndex *nested = CBF_IndexCreate();
    EXPECT_EQ(CBF_IndexInsertName(nested, "STRing.LENgth", 42), 2);
    for (const char *path : {"STR.LEN", "STRING.LEN", "STR.LENGTH", "STRING.LENGTH"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Values(CBF_IndexFindExact(forms, path)), std::vector<std::intptr_t>{42});
        bool abbreviated = true;
        CbfNameRecord *rec = CBF_IndexRecord(CBF_IndexFindPath(nested, &abbreviated, path));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->kind, CBF_NAME_VALUE);
        EXPECT_EQ(rec->value, 42);
        EXPECT_EQ(rec->text, "LENgth");
        EXPECT_FALSE(abbreviated);
        ASSERT_NE(CBF_IndexFindPathChar(nested, path, '.'), nullptr);
    }
    bool abbreviated = false;
    EXPECT_NE(CBF_IndexFindPath(nested, &abbreviated, "str.leng"), nullptr);
    EXPECT_TRUE(abbreviated);
    EXPECT_EQ(CBF_IndexFindPath(nested, &abbreviated, "STRI.LEN"), nullptr);
    EXPECT_EQ(CBF_IndexInsertName(nested, "STRing.SUBstr", 43), 2) << "the nested index is reused";
    EXPECT_EQ(CBF_IndexRecord(CBF_IndexFindPath(nested, nullptr, "STRING.SUB"))->value, 43);
}

TEST(NameIndex, NamesOutsideSoftkeySpellingAreRefusedLowerCaseOnesFiledUnderAt) {
    CbfNameIndex *index = CBF_IndexCreate();
    EXPECT_EQ(CBF_IndexInsertName(index, "bad name", 1), 0);
    EXPECT_EQ(CBF_IndexInsertName(index, "A..B", 1), 0);
    EXPECT_EQ(CBF_IndexInsertName(index, "lower", 7), 2);
    EXPECT_EQ(CBF_IndexRecord(CBF_IndexFindExact(index, "@"))->value, 7);
    EXPECT_EQ(CBF_IndexRecord(CBF_IndexFindExact(index, "LOWER"))->value, 7);
    EXPECT_EQ(CBF_IndexInsertPathForms(index, "lower.Case", 1), 0) << "a part without upper-case letter";
    EXPECT_EQ(CBF_IndexInsertPathForms(index, std::string(300, 'A').c_str(), 1), 0);
    EXPECT_EQ(CBF_IndexInsertNested(index, "SYStem.UP", 9), 1);
    EXPECT_EQ(CBF_IndexRecord(CBF_IndexFindPath(index, nullptr, "SYSTEM.UP"))->value, 9);
}

} // namespace
