// The name index: a critical-bit (PATRICIA) tree of names with a list of values per name. The
// command-table lookup uses it behind CBF_TYPENAMEMAP markers; menus, macros and script-function
// tables index their dotted names in short and long form with it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct CbfIndexCell {
    std::intptr_t value;
    CbfIndexCell *next;
};

struct CbfIndexNode {
    std::string key;
    CbfIndexCell *first;
    CbfIndexCell *last;
    CbfIndexNode *left;
    CbfIndexNode *right;
    int bit; // the key bit this node tests (bit 7 of byte 0 is bit 0); -1 for the head
};

class CbfNameIndex;

// What a name filed by CBF_IndexInsertName stands for.
enum : int { CBF_NAME_NESTED = 1, CBF_NAME_VALUE = 2 };
struct CbfNameRecord {
    int kind;            // CBF_NAME_NESTED or CBF_NAME_VALUE
    std::string text;    // the name as it was given
    std::intptr_t value; // the nested index (CbfNameIndex*) or the value
    CbfNameIndex *Nested() const { return reinterpret_cast<CbfNameIndex *>(value); }
};

class CbfNameIndex {
public:
    CbfNameIndex();
    CbfNameIndex(const CbfNameIndex &) = delete;
    CbfNameIndex &operator=(const CbfNameIndex &) = delete;

    CbfIndexNode *Head() { return &head_; }
    // Files the value under the key; returns the new node, or the node that already had the key.
    CbfIndexNode *Insert(const char *key, std::size_t length, std::intptr_t value);
    // The node whose key equals the text (length bytes) exactly, or null.
    CbfIndexNode *Find(const char *text, std::size_t length);
    CbfIndexNode *FindPrefix(const char *text, std::size_t length, bool *abbreviated);
    CbfNameRecord *NewRecord(int kind, std::string text, std::intptr_t value);
    CbfNameIndex *NewNested();

private:
    CbfIndexNode *Closest(const char *text, std::size_t length);
    CbfIndexNode head_;
    std::deque<CbfIndexNode> nodes_;
    std::deque<CbfIndexCell> cells_;
    std::deque<CbfNameRecord> records_;
    std::vector<std::unique_ptr<CbfNameIndex>> nested_;
};

// A new empty tree; it lives until the program ends.
CbfNameIndex *CBF_IndexCreate();
// Files the value under the key (a new node, or a further cell of an existing key); returns the node.
CbfIndexNode *CBF_IndexInsert(CbfNameIndex *tree, const char *key, std::intptr_t value);
// Lookups; a blank or tab ends the text. NoCase and Upper compare a to z as upper case.
CbfIndexNode *CBF_IndexFindExact(CbfNameIndex *tree, const char *text);
CbfIndexNode *CBF_IndexFindNoCase(CbfNameIndex *tree, const char *text);
CbfIndexNode *CBF_IndexFindUpper(CbfNameIndex *tree, const char *text);
// A node whose key begins like the text; *abbreviated is set when the text is shorter than the key.
CbfIndexNode *CBF_IndexFindPrefix(CbfNameIndex *tree, bool *abbreviated, const char *text);
CbfIndexNode *CBF_IndexFindPath(CbfNameIndex *tree, bool *abbreviated, const char *path);
CbfNameRecord *CBF_IndexFindPathChar(CbfNameIndex *tree, const char *path, char separator);
// Files a name in softkey form ("STRing.LENgth"); returns the number of keys filed for the last
// part (1 or 2), 0 when the name is refused.
int CBF_IndexInsertName(CbfNameIndex *tree, const char *name, std::intptr_t value);
int CBF_IndexInsertPathForms(CbfNameIndex *tree, const char *path, std::intptr_t value);
int CBF_IndexInsertNested(CbfNameIndex *tree, const char *path, std::intptr_t value);

// Visits every node that holds values once.
struct CbfIndexIterator {
    CbfNameIndex *tree = nullptr;
    std::vector<CbfIndexNode *> stack;
    bool headDone = false;
};
void CBF_IndexIterStart(CbfIndexIterator *it, CbfNameIndex *tree);
CbfIndexNode *CBF_IndexIterNext(CbfIndexIterator *it);

// The name record filed first under a node (null when the node or its value is none).
CbfNameRecord *CBF_IndexRecord(CbfIndexNode *node);
