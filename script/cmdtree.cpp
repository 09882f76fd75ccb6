#include "script/cmdtree.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "cmd/execute.h"

namespace {

// The parse trampoline: the interpreter has just matched an item's record; the item sits at a
// fixed distance behind it.
int ParseTrampoline(std::intptr_t) {
    if (CCBFEntryListItem *item = CCBFEntryListItem::FromEntry(CBF_GetCurrentEntry()))
        if (IOnParse *handler = item->ParseHandler())
            handler->OnParse(item);
    return 1;
}

// The slot trampoline: the item's own OnParse, which derived items override.
int SlotTrampoline(std::intptr_t) {
    if (CCBFEntryListItem *item = CCBFEntryListItem::FromEntry(CBF_GetCurrentEntry()))
        item->OnParse();
    return 1;
}

const char *OrEmpty(const char *text) {
    return text ? text : "";
}

bool IsContinuation(const CBF_entry *e) {
    return (e->type & CBF_TYPEMASK) == CBF_TYPEEND && e->next != 0;
}

bool IsEnd(const CBF_entry *e) {
    return (e->type & CBF_TYPEMASK) == CBF_TYPEEND && e->next == 0;
}

} // namespace

void CBF_UpperCaseCopy(ZRTL::CStringBuf &string, const char *text) {
    std::string upper(OrEmpty(text));
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    string.ConstructCopy(upper.c_str());
}

void CBF_ShortForm(ZRTL::CStringBuf &string, const char *text) {
    std::string shortForm;
    for (const char *p = OrEmpty(text); *p; ++p)
        if (std::toupper(static_cast<unsigned char>(*p)) == static_cast<unsigned char>(*p))
            shortForm += *p;
    string.ConstructCopy(shortForm.c_str());
}

CCBFEntryListItem::CCBFEntryListItem(bool embedded) : embedded_(embedded) {
    shortName_.ConstructCopy("");
    longName_.ConstructCopy("");
    softkey_.ConstructCopy("");
    help_.ConstructCopy("");
    records_[0] = CBF_entry{0, shortName_.Text(), nullptr, softkey_.Text(), 0, nullptr, nullptr, nullptr};
    records_[1] = CBF_entry{CBF_TYPEEND, "", "", "", 0, nullptr, nullptr, nullptr};
    records_[2] =
        CBF_entry{CBF_TYPEEND, "", "", "", reinterpret_cast<std::intptr_t>(this), nullptr, nullptr, nullptr};
}

CCBFEntryListItem::~CCBFEntryListItem() {
    Unlink();
    // Children must not keep a parent that no longer exists.
    for (CCBFEntryListItem *child = firstChild_; child; child = child->next_)
        child->parent_ = nullptr;
    if (ownsHandler_)
        delete handler_;
}

CCBFEntryListItem *CCBFEntryListItem::FromEntry(const CBF_entry *entry) {
    if (!entry)
        return nullptr;
    const CBF_entry &back = entry[2];
    if ((back.type & CBF_TYPEMASK) != CBF_TYPEEND || back.next == 0)
        return nullptr;
    auto *item = reinterpret_cast<CCBFEntryListItem *>(back.next);
    return item->Entry() == entry ? item : nullptr;
}

void CCBFEntryListItem::OnParse() {
    if (handler_)
        handler_->OnParse(this);
}

void CCBFEntryListItem::PointNamesAtStrings() {
    records_[0].name = shortName_.Text();
    records_[0].longname = longName_.Text();
    records_[0].softkey = softkey_.Text();
    records_[0].helpandfilter = help_.Text()[0] ? help_.Text() : nullptr;
}

void CCBFEntryListItem::Assign(const CBF_entry &tmpl) {
    shortName_.ConstructCopy(OrEmpty(tmpl.name));
    longName_.ConstructCopy(OrEmpty(tmpl.longname));
    softkey_.ConstructCopy(OrEmpty(tmpl.softkey));
    help_.ConstructCopy(OrEmpty(tmpl.helpandfilter));
    records_[0].type = tmpl.type;
    records_[0].next = tmpl.next;
    records_[0].handler = tmpl.handler;
    records_[0].member = tmpl.member;
    templateHandler_ = tmpl.handler;
    PointNamesAtStrings();
    RefreshInclude();
}

void CCBFEntryListItem::SetNames(const char *displayName) {
    softkey_.ConstructCopy(OrEmpty(displayName));
    CBF_UpperCaseCopy(longName_, displayName);
    CBF_ShortForm(shortName_, displayName);
    PointNamesAtStrings();
}

void CCBFEntryListItem::RefreshInclude() {
    if (firstChild_ && includeChildren_) {
        records_[0].type = (records_[0].type & ~CBF_TYPEMASK) | CBF_TYPEINCLUDE;
        records_[0].next = reinterpret_cast<std::intptr_t>(firstChild_->Entry());
    } else if ((records_[0].type & CBF_TYPEMASK) == CBF_TYPEINCLUDE && includeChildren_) {
        records_[0].next = 0;
    }
}

void CCBFEntryListItem::RefreshContinuation() {
    records_[1].next = next_ ? reinterpret_cast<std::intptr_t>(next_->Entry()) : 0;
}

void CCBFEntryListItem::AddChild(CCBFEntryListItem *item) {
    if (!item || item == this)
        return;
    item->Unlink();
    if (!firstChild_) {
        SetFirstChild(item);
        return;
    }
    CCBFEntryListItem *last = firstChild_;
    while (last->next_)
        last = last->next_;
    item->parent_ = this;
    last->next_ = item;
    item->prev_ = last;
    last->RefreshContinuation();
    item->RefreshContinuation();
}

void CCBFEntryListItem::SetNext(CCBFEntryListItem *item) {
    if (next_ == item)
        return;
    if (next_)
        next_->prev_ = nullptr;
    next_ = item;
    if (item) {
        if (item->prev_)
            item->prev_->SetNext(nullptr);
        item->prev_ = this;
        item->parent_ = parent_;
    }
    RefreshContinuation();
}

void CCBFEntryListItem::SetPrev(CCBFEntryListItem *item) {
    if (prev_ == item)
        return;
    if (prev_)
        prev_->SetNext(nullptr);
    if (item)
        item->SetNext(this);
}

void CCBFEntryListItem::SetFirstChild(CCBFEntryListItem *item) {
    if (firstChild_ == item)
        return;
    if (firstChild_)
        firstChild_->parent_ = nullptr;
    firstChild_ = item;
    if (item)
        item->parent_ = this;
    RefreshInclude();
}

CCBFEntryListItem *CCBFEntryListItem::Unlink() {
    CCBFEntryListItem *oldNext = next_;
    if (parent_ && parent_->firstChild_ == this) {
        parent_->firstChild_ = next_;
        parent_->RefreshInclude();
    }
    if (prev_) {
        prev_->next_ = next_;
        prev_->RefreshContinuation();
    }
    if (next_)
        next_->prev_ = prev_;
    // Siblings share the parent: the following ones keep it.
    parent_ = nullptr;
    prev_ = nullptr;
    next_ = nullptr;
    RefreshContinuation();
    return oldNext;
}

void CCBFEntryListItem::DeleteTree(bool recurseSiblings, bool withChildren, bool siblingsWithChildren) {
    auto dispose = [](CCBFEntryListItem *item) {
        if (item->embedded_)
            item->Unlink();
        else
            delete item;
    };
    if (withChildren) {
        while (CCBFEntryListItem *child = firstChild_) {
            child->DeleteTree(true, true, true);
            dispose(child);
        }
    }
    if (recurseSiblings) {
        while (CCBFEntryListItem *sibling = next_) {
            if (withChildren || siblingsWithChildren)
                sibling->DeleteTree(false, true, true);
            dispose(sibling);
        }
    }
}

void CCBFEntryListItem::SetOnParse(IOnParse *handler) {
    if (handler_ != handler && ownsHandler_)
        delete handler_;
    handler_ = handler;
    ownsHandler_ = true;
    if (!defaultHandler_)
        records_[0].handler = handler ? ParseTrampoline : nullptr;
}

void CCBFEntryListItem::SetDefaultHandler(bool on) {
    defaultHandler_ = on ? 1 : 0;
    if (on)
        records_[0].handler = SlotTrampoline;
}

CBF_entry *CBF_TableIterStart(CbfTableIter *walker, CBF_entry *table) {
    CBF_entry *e = table;
    // Guards a continuation that points back at itself.
    for (int hops = 0; e && IsContinuation(e) && hops < 1000000; ++hops)
        e = reinterpret_cast<CBF_entry *>(e->next);
    if (e && IsEnd(e))
        e = nullptr;
    walker->current = e;
    return e;
}

CBF_entry *CBF_TableIterNext(CbfTableIter *walker) {
    if (!walker->current)
        return nullptr;
    CBF_entry *e = walker->current + 1;
    for (int hops = 0; IsContinuation(e) && hops < 1000000; ++hops)
        e = reinterpret_cast<CBF_entry *>(e->next);
    if (IsEnd(e) || IsContinuation(e))
        e = nullptr;
    walker->current = e;
    return e;
}

void CBF_TreeIterStart(CbfTreeIter *walker, CBF_entry *table) {
    *walker = CbfTreeIter{};
    walker->table = table;
}

CBF_entry *CBF_TreeIterNext(CbfTreeIter *walker, bool restart) {
    CBF_entry *e;
    if (restart || !walker->current) {
        if (!restart && walker->finished)
            return nullptr;
        walker->depth = 0;
        walker->finished = false;
        e = walker->table;
        if (!e)
            return nullptr;
    } else if ((walker->current->type & CBF_TYPEMASK) == CBF_TYPEINCLUDE && walker->current->next &&
               walker->depth < CBF_TREE_ITER_DEPTH) {
        walker->stack[walker->depth++] = walker->current;
        e = reinterpret_cast<CBF_entry *>(walker->current->next);
    } else {
        e = walker->current + 1;
    }
    for (int hops = 0; hops < 1000000; ++hops) {
        if (IsContinuation(e)) {
            e = reinterpret_cast<CBF_entry *>(e->next);
            continue;
        }
        if (IsEnd(e)) {
            if (walker->depth == 0) {
                walker->current = nullptr;
                walker->finished = true;
                return nullptr;
            }
            e = walker->stack[--walker->depth] + 1;
            continue;
        }
        break;
    }
    walker->current = e;
    return e;
}
