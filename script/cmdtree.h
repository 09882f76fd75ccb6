// Commands whose names are known only at run time, built as a tree of items that each carry their
// own command-table records, so that the interpreter walks the tree like a static table: an item's
// record is an ordinary command record, the continuation record behind it leads to the next
// sibling, and a parent's record includes its first child. Also the walkers over command tables
// that follow continuation and include records.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"
#include "host/zrtl/stringbuf.h"
#include "host/zrtl/variant.h"

class CCBFEntryListItem;

class IOnParse {
public:
    virtual ~IOnParse() = default;
    virtual void OnParse(CCBFEntryListItem *item) = 0;
};

class CCBFEntryListItem {
public:
    // Calls a plain function with the item.
    class COnParse_CFunc : public IOnParse {
    public:
        explicit COnParse_CFunc(void (*function)(CCBFEntryListItem *)) : function_(function) {}
        void OnParse(CCBFEntryListItem *item) override {
            if (function_)
                function_(item);
        }

    private:
        void (*function_)(CCBFEntryListItem *);
    };
    // Calls a member function of an owner with the item.
    template <class Owner> class COnParse_OOFunc : public IOnParse {
    public:
        COnParse_OOFunc(Owner *owner, void (Owner::*member)(CCBFEntryListItem *))
            : owner_(owner), member_(member) {}
        void OnParse(CCBFEntryListItem *item) override {
            if (owner_ && member_)
                (owner_->*member_)(item);
        }

    private:
        Owner *owner_;
        void (Owner::*member_)(CCBFEntryListItem *);
    };

    explicit CCBFEntryListItem(bool embedded = false);
    virtual ~CCBFEntryListItem();
    CCBFEntryListItem(const CCBFEntryListItem &) = delete;
    CCBFEntryListItem &operator=(const CCBFEntryListItem &) = delete;

    virtual void OnParse();
    virtual void Assign(const CBF_entry &tmpl);

    void SetNames(const char *displayName);
    void AddChild(CCBFEntryListItem *item);
    void SetNext(CCBFEntryListItem *item);
    void SetPrev(CCBFEntryListItem *item);
    void SetFirstChild(CCBFEntryListItem *item);
    CCBFEntryListItem *Unlink();
    void DeleteTree(bool recurseSiblings, bool withChildren, bool siblingsWithChildren);
    void SetOnParse(IOnParse *handler);
    void SetDefaultHandler(bool on);
    void SetIncludeChildren(bool on) { includeChildren_ = on ? 1 : 0; }

    // The item's command record and the records behind it: the three form a table of their own.
    CBF_entry *Entry() { return &records_[0]; }
    const CBF_entry *Entry() const { return &records_[0]; }
    CCBFEntryListItem *Next() const { return next_; }
    CCBFEntryListItem *Prev() const { return prev_; }
    CCBFEntryListItem *FirstChild() const { return firstChild_; }
    CCBFEntryListItem *Parent() const { return parent_; }
    IOnParse *ParseHandler() const { return handler_; }
    bool Embedded() const { return embedded_; }
    ZRTL::CVariant &Value() { return value_; }
    const char *ShortName() const { return shortName_.Text(); }
    const char *LongName() const { return longName_.Text(); }
    const char *SoftkeyLabel() const { return softkey_.Text(); }
    const char *HelpAnchor() const { return help_.Text(); }

    // The item whose command record this is (through the back-pointer record), or null.
    static CCBFEntryListItem *FromEntry(const CBF_entry *entry);

private:
    void PointNamesAtStrings();
    void RefreshInclude();
    void RefreshContinuation();

    ZRTL::CStringBuf shortName_, longName_, softkey_, help_;
    CCBFEntryListItem *next_ = nullptr;
    CCBFEntryListItem *prev_ = nullptr;
    CCBFEntryListItem *firstChild_ = nullptr;
    CCBFEntryListItem *parent_ = nullptr;
    // The command record, the continuation record and the back-pointer record, in this order.
    CBF_entry records_[3];
    CbfHandler templateHandler_ = nullptr;
    IOnParse *handler_ = nullptr;
    bool ownsHandler_ = true;
    bool embedded_;
    ZRTL::CVariant value_;
    uint8_t includeChildren_ = 1;
    uint8_t defaultHandler_ = 1;
};

// A tree root.
class CCBFEntryPath : public CCBFEntryListItem {
public:
    using CCBFEntryListItem::CCBFEntryListItem;
};

// Copies of a text: in upper case, and of the characters that upper-casing leaves unchanged
// ("ENable" gives "EN").
void CBF_UpperCaseCopy(ZRTL::CStringBuf &string, const char *text);
void CBF_ShortForm(ZRTL::CStringBuf &string, const char *text);

struct CbfTableIter {
    CBF_entry *current = nullptr;
};
constexpr int CBF_TREE_ITER_DEPTH = 10;
struct CbfTreeIter {
    CBF_entry *current = nullptr;
    CBF_entry *table = nullptr;
    CBF_entry *stack[CBF_TREE_ITER_DEPTH] = {};
    int depth = 0;
    bool finished = false;
};

// The first record of the table that is not a continuation.
CBF_entry *CBF_TableIterStart(CbfTableIter *walker, CBF_entry *table);
// The next record, following continuation records; null at the end.
CBF_entry *CBF_TableIterNext(CbfTableIter *walker);
// Starts a tree walk at the table; the first call with restart gives its first record.
void CBF_TreeIterStart(CbfTreeIter *walker, CBF_entry *table);
// The next record of the whole tree, entering includes up to 10 deep; null at the end.
CBF_entry *CBF_TreeIterNext(CbfTreeIter *walker, bool restart);
