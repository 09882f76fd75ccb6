#include "cmd/nameindex.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

struct IndexState {
    std::vector<std::unique_ptr<CbfNameIndex>> trees; // trees of CBF_IndexCreate live to the end
};
IndexState &State() {
    static IndexState s;
    return s;
}

// Bit i of a key, counting bit 7 of byte 0 as bit 0; bytes beyond the key read as zero.
int BitAt(const char *key, std::size_t length, int i) {
    std::size_t byte = static_cast<std::size_t>(i) >> 3;
    if (byte >= length) {
        return 0;
    }
    return (static_cast<unsigned char>(key[byte]) >> (7 - (i & 7))) & 1;
}

std::size_t KeyLength(const char *text) {
    std::size_t n = 0;
    while (text[n] != 0 && text[n] != ' ' && text[n] != '\t') {
        ++n;
    }
    return n;
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperKey(const char *text) {
    std::size_t n = KeyLength(text);
    std::string key(text, n);
    for (char &c : key) {
        c = Upper(c);
    }
    return key;
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsUpperOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Short form of a part: everything but the optional lower-case letters.
std::string ShortForm(const std::string &part) {
    std::string s;
    for (char c : part) {
        if (!IsLower(c)) {
            s += c;
        }
    }
    return s;
}

std::string LongForm(const std::string &part) {
    std::string s = part;
    for (char &c : s) {
        c = Upper(c);
    }
    return s;
}

std::vector<std::string> SplitParts(const char *path, char separator) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char *p = path; *p != 0; ++p) {
        if (*p == separator) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    parts.push_back(cur);
    return parts;
}

// The nested index filed under a key of the tree (a name record of kind 1), or null.
CbfNameIndex *NestedUnder(CbfNameIndex *tree, const std::string &key) {
    CbfIndexNode *node = tree->Find(key.data(), key.size());
    if (node == nullptr) {
        return nullptr;
    }
    for (CbfIndexCell *c = node->first; c != nullptr; c = c->next) {
        auto *rec = reinterpret_cast<CbfNameRecord *>(c->value);
        if (rec != nullptr && rec->kind == CBF_NAME_NESTED) {
            return rec->Nested();
        }
    }
    return nullptr;
}

// Files a record under the part's short form ("@" when empty) and, when different, its long form.
int FileRecord(CbfNameIndex *tree, const std::string &part, CbfNameRecord *rec) {
    std::string shortKey = ShortForm(part);
    if (shortKey.empty()) {
        shortKey = "@";
    }
    std::string longKey = LongForm(part);
    tree->Insert(shortKey.data(), shortKey.size(), reinterpret_cast<std::intptr_t>(rec));
    if (longKey != shortKey) {
        tree->Insert(longKey.data(), longKey.size(), reinterpret_cast<std::intptr_t>(rec));
        return 2;
    }
    return 1;
}

bool ValidSoftkeyPart(const std::string &part) {
    for (char c : part) {
        if (!IsLower(c) && !IsUpperOrDigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

CbfNameIndex::CbfNameIndex() : head_{std::string(), nullptr, nullptr, &head_, &head_, -1} {}

CbfIndexNode *CbfNameIndex::Closest(const char *text, std::size_t length) {
    CbfIndexNode *p = &head_;
    CbfIndexNode *x = head_.left;
    while (x->bit > p->bit) {
        p = x;
        x = BitAt(text, length, x->bit) ? x->right : x->left;
    }
    return x;
}

CbfIndexNode *CbfNameIndex::Find(const char *text, std::size_t length) {
    CbfIndexNode *x = Closest(text, length);
    if (x->key.size() != length || std::memcmp(x->key.data(), text, length) != 0) {
        return nullptr;
    }
    // The head stands for the empty key but holds it only once it was filed.
    return x->first != nullptr ? x : nullptr;
}

CbfIndexNode *CbfNameIndex::FindPrefix(const char *text, std::size_t length, bool *abbreviated) {
    if (abbreviated != nullptr) {
        *abbreviated = false;
    }
    if (CbfIndexNode *exact = Find(text, length)) {
        return exact;
    }
    // Every key below a link whose bit lies beyond the text shares the text's bits, so one
    // representative tells whether the text is a prefix of any of them.
    int limit = static_cast<int>(length * 8);
    CbfIndexNode *p = &head_;
    CbfIndexNode *x = head_.left;
    while (x->bit > p->bit && x->bit < limit) {
        p = x;
        x = BitAt(text, length, x->bit) ? x->right : x->left;
    }
    if (x->first == nullptr || x->key.size() < length || std::memcmp(x->key.data(), text, length) != 0) {
        return nullptr;
    }
    if (abbreviated != nullptr) {
        *abbreviated = x->key.size() > length;
    }
    return x;
}

CbfIndexNode *CbfNameIndex::Insert(const char *key, std::size_t length, std::intptr_t value) {
    CbfIndexCell *cell = &cells_.emplace_back(CbfIndexCell{value, nullptr});
    CbfIndexNode *x = Closest(key, length);
    if (x->key.size() == length && std::memcmp(x->key.data(), key, length) == 0) {
        if (x->last != nullptr) {
            x->last->next = cell;
        } else {
            x->first = cell;
        }
        x->last = cell;
        return x;
    }
    // First bit in which the new key and the closest one differ.
    std::size_t maxLen = std::max(length, x->key.size());
    int diff = 0;
    for (std::size_t i = 0; i <= maxLen; ++i) {
        unsigned char a = i < length ? static_cast<unsigned char>(key[i]) : 0;
        unsigned char b = i < x->key.size() ? static_cast<unsigned char>(x->key[i]) : 0;
        if (a != b) {
            int bit = 0;
            while (((a ^ b) & (0x80 >> bit)) == 0) {
                ++bit;
            }
            diff = static_cast<int>(i * 8) + bit;
            break;
        }
    }
    CbfIndexNode *p = &head_;
    CbfIndexNode *t = head_.left;
    while (t->bit > p->bit && t->bit < diff) {
        p = t;
        t = BitAt(key, length, t->bit) ? t->right : t->left;
    }
    CbfIndexNode *n =
        &nodes_.emplace_back(CbfIndexNode{std::string(key, length), cell, cell, nullptr, nullptr, diff});
    if (BitAt(key, length, diff)) {
        n->left = t;
        n->right = n;
    } else {
        n->left = n;
        n->right = t;
    }
    if (p == &head_ || !BitAt(key, length, p->bit)) {
        p->left = n;
    } else {
        p->right = n;
    }
    return n;
}

CbfNameRecord *CbfNameIndex::NewRecord(int kind, std::string text, std::intptr_t value) {
    return &records_.emplace_back(CbfNameRecord{kind, std::move(text), value});
}

CbfNameIndex *CbfNameIndex::NewNested() {
    return nested_.emplace_back(std::make_unique<CbfNameIndex>()).get();
}

CbfNameIndex *CBF_IndexCreate() {
    return State().trees.emplace_back(std::make_unique<CbfNameIndex>()).get();
}

CbfIndexNode *CBF_IndexInsert(CbfNameIndex *tree, const char *key, std::intptr_t value) {
    return tree->Insert(key, std::strlen(key), value);
}

CbfIndexNode *CBF_IndexFindExact(CbfNameIndex *tree, const char *text) {
    return tree->Find(text, KeyLength(text));
}

CbfIndexNode *CBF_IndexFindNoCase(CbfNameIndex *tree, const char *text) {
    // Command words are short: fold them on the stack, the command lookup runs on every word.
    char folded[128];
    std::size_t n = KeyLength(text);
    if (n > sizeof folded) {
        std::string key = UpperKey(text);
        return tree->Find(key.data(), key.size());
    }
    for (std::size_t i = 0; i < n; ++i) {
        folded[i] = Upper(text[i]);
    }
    return tree->Find(folded, n);
}

CbfIndexNode *CBF_IndexFindUpper(CbfNameIndex *tree, const char *text) {
    return CBF_IndexFindNoCase(tree, text);
}

CbfIndexNode *CBF_IndexFindPrefix(CbfNameIndex *tree, bool *abbreviated, const char *text) {
    std::string key = UpperKey(text);
    return tree->FindPrefix(key.data(), key.size(), abbreviated);
}

CbfIndexNode *CBF_IndexFindPath(CbfNameIndex *tree, bool *abbreviated, const char *path) {
    if (abbreviated != nullptr) {
        *abbreviated = false;
    }
    std::vector<std::string> parts = SplitParts(path, '.');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].size() > 239) {
            return nullptr;
        }
        std::string key = LongForm(parts[i]);
        if (i + 1 == parts.size()) {
            return tree->FindPrefix(key.data(), key.size(), abbreviated);
        }
        tree = NestedUnder(tree, key);
        if (tree == nullptr) {
            return nullptr;
        }
    }
    return nullptr;
}

CbfNameRecord *CBF_IndexFindPathChar(CbfNameIndex *tree, const char *path, char separator) {
    std::vector<std::string> parts = SplitParts(path, separator);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        tree = NestedUnder(tree, parts[i]);
        if (tree == nullptr) {
            return nullptr;
        }
    }
    return CBF_IndexRecord(tree->Find(parts.back().data(), parts.back().size()));
}

int CBF_IndexInsertName(CbfNameIndex *tree, const char *name, std::intptr_t value) {
    std::vector<std::string> parts = SplitParts(name, '.');
    for (const std::string &part : parts) {
        if (part.empty() || !ValidSoftkeyPart(part)) {
            return 0;
        }
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string shortKey = ShortForm(parts[i]);
        if (shortKey.empty()) {
            shortKey = "@";
        }
        CbfNameIndex *nested = NestedUnder(tree, shortKey);
        if (nested == nullptr) {
            nested = tree->NewNested();
            FileRecord(tree, parts[i],
                       tree->NewRecord(CBF_NAME_NESTED, parts[i], reinterpret_cast<std::intptr_t>(nested)));
        }
        tree = nested;
    }
    return FileRecord(tree, parts.back(), tree->NewRecord(CBF_NAME_VALUE, parts.back(), value));
}

int CBF_IndexInsertPathForms(CbfNameIndex *tree, const char *path, std::intptr_t value) {
    if (std::strlen(path) > 256) {
        return 0;
    }
    std::vector<std::string> parts = SplitParts(path, '.');
    if (parts.size() > 8) {
        return 0; // more than 256 combinations
    }
    std::vector<std::string> shorts;
    std::vector<std::string> longs;
    for (const std::string &part : parts) {
        std::string s;
        bool hasUpper = false;
        for (char c : part) {
            if (c >= 'A' && c <= 'Z') {
                hasUpper = true;
            }
            if (IsUpperOrDigit(c)) {
                s += c;
            }
        }
        if (part.empty() || !hasUpper) {
            return 0;
        }
        shorts.push_back(s);
        longs.push_back(LongForm(part));
    }
    std::set<std::string> filed;
    int count = 0;
    for (unsigned combo = 0; combo < (1u << parts.size()); ++combo) {
        std::string key;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                key += '.';
            }
            key += (combo & (1u << i)) ? longs[i] : shorts[i];
        }
        if (filed.insert(key).second) {
            tree->Insert(key.data(), key.size(), value);
            ++count;
        }
    }
    return count;
}

int CBF_IndexInsertNested(CbfNameIndex *tree, const char *path, std::intptr_t value) {
    std::vector<std::string> parts = SplitParts(path, '.');
    for (const std::string &part : parts) {
        if (part.empty()) {
            return 0;
        }
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string shortKey = ShortForm(parts[i]);
        std::string longKey = LongForm(parts[i]);
        CbfNameIndex *nested = NestedUnder(tree, longKey);
        if (nested == nullptr && !shortKey.empty()) {
            nested = NestedUnder(tree, shortKey);
        }
        if (nested == nullptr) {
            nested = tree->NewNested();
            FileRecord(tree, parts[i],
                       tree->NewRecord(CBF_NAME_NESTED, parts[i], reinterpret_cast<std::intptr_t>(nested)));
        }
        tree = nested;
    }
    return FileRecord(tree, parts.back(), tree->NewRecord(CBF_NAME_VALUE, parts.back(), value));
}

void CBF_IndexIterStart(CbfIndexIterator *it, CbfNameIndex *tree) {
    it->tree = tree;
    it->stack.clear();
    it->headDone = false;
    CbfIndexNode *head = tree->Head();
    if (head->left->bit > head->bit) {
        it->stack.push_back(head->left);
    }
}

CbfIndexNode *CBF_IndexIterNext(CbfIndexIterator *it) {
    if (it->tree == nullptr) {
        return nullptr;
    }
    if (!it->headDone) {
        it->headDone = true;
        if (it->tree->Head()->first != nullptr) {
            return it->tree->Head();
        }
    }
    if (it->stack.empty()) {
        return nullptr;
    }
    CbfIndexNode *n = it->stack.back();
    it->stack.pop_back();
    // Only downward links lead to nodes not yet visited.
    if (n->right->bit > n->bit) {
        it->stack.push_back(n->right);
    }
    if (n->left->bit > n->bit) {
        it->stack.push_back(n->left);
    }
    return n;
}

CbfNameRecord *CBF_IndexRecord(CbfIndexNode *node) {
    if (node == nullptr || node->first == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<CbfNameRecord *>(node->first->value);
}
