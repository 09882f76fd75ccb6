// Lookup of sub-components by (uid, index): the ordered index, ranges, counting, free-index search,
// get-or-create and the name-hash scheme.
#include <new>

#include "sr/component.h"
#include "sr/values.h"

namespace {

// The window of indexes that a name-hash lookup probes.
constexpr std::uint32_t kHashWindow = 5;

} // namespace

int SR_CompareKey(const SRComponentKey &key, const CSRComponent *component) {
    const SRComponentKey other{component->GetUid(), component->GetIndex()};
    return key < other ? -1 : key == other ? 0 : 1;
}

CSRComponent *CSRComponent::FindSubComponent(std::uint32_t uid, std::uint32_t index) const {
    if (!subComponentIndex_) {
        return nullptr;
    }
    auto found = subComponentIndex_->find(SRComponentKey{uid, index});
    return found != subComponentIndex_->end() ? found->second : nullptr;
}

CSRSubComponentIterator CSRComponent::SubComponentsLowerBound(std::uint32_t uid, std::uint32_t index) const {
    if (!subComponentIndex_) {
        return {};
    }
    return CSRSubComponentIterator(subComponentIndex_->lower_bound(SRComponentKey{uid, index}));
}

CSRSubComponentIterator CSRComponent::SubComponentsUpperBound(std::uint32_t uid, std::uint32_t index) const {
    if (!subComponentIndex_) {
        return {};
    }
    return CSRSubComponentIterator(subComponentIndex_->upper_bound(SRComponentKey{uid, index}));
}

CSRSubComponentRange CSRComponent::SubComponentsRange(std::uint32_t uid, std::uint32_t fromIndex,
                                                      std::uint32_t toIndex) const {
    if (!subComponentIndex_ || toIndex < fromIndex) {
        // An inverted range is empty; both ends at the lower bound keep it walkable.
        CSRSubComponentIterator at = SubComponentsLowerBound(uid, fromIndex);
        return {at, at};
    }
    return {SubComponentsLowerBound(uid, fromIndex), SubComponentsUpperBound(uid, toIndex)};
}

CSRSubComponentIterator CSRComponent::SubComponentsBegin() const {
    return subComponentIndex_ ? CSRSubComponentIterator(subComponentIndex_->cbegin())
                              : CSRSubComponentIterator();
}

CSRSubComponentIterator CSRComponent::SubComponentsEnd() const {
    return subComponentIndex_ ? CSRSubComponentIterator(subComponentIndex_->cend())
                              : CSRSubComponentIterator();
}

std::uint32_t CSRComponent::CountSubComponents(std::uint32_t uid, std::uint32_t fromIndex,
                                               std::uint32_t toIndex) const {
    std::uint32_t n = 0;
    for (CSRComponent *c : SubComponentsRange(uid, fromIndex, toIndex)) {
        if ((c->GetFlags() & SR_FLAG_DESTROYING) == 0) {
            ++n;
        }
    }
    return n;
}

std::uint32_t CSRComponent::FindFreeIndex(std::uint32_t uid, std::uint32_t fromIndex,
                                          std::uint32_t toIndex) const {
    std::uint32_t i = fromIndex;
    for (CSRComponent *c : SubComponentsRange(uid, fromIndex, SR_NONE)) {
        if (c->GetIndex() != i) {
            break;
        }
        if (i == SR_NONE) {
            break;
        }
        ++i;
    }
    return i > toIndex || i == SR_NONE ? SR_NONE : i;
}

void CSRComponent::DeleteSubComponents(std::uint32_t uid, std::uint32_t fromIndex, std::uint32_t toIndex) {
    for (;;) {
        CSRSubComponentRange range = SubComponentsRange(uid, fromIndex, toIndex);
        if (range.first == range.last) {
            return;
        }
        delete range.first.Get();
    }
}

CSRComponent *CSRComponent::FindByIndexHash(std::uint32_t uid, ICSRComponent_IndexHash &hashKey,
                                            std::uint32_t &firstFree) {
    const std::uint32_t h = hashKey.GetHash();
    const bool wraps = h > SR_NONE - kHashWindow;
    std::uint32_t i = h;
    bool gap = false;
    // Tracks the first free index of the window while walking its entries in key order.
    auto walk = [&](std::uint32_t from, std::uint32_t to) -> CSRComponent * {
        for (CSRComponent *c : SubComponentsRange(uid, from, to)) {
            const std::uint32_t index = c->GetIndex();
            if (!gap) {
                if (index > i) {
                    gap = true;
                } else {
                    ++i;
                }
            }
            if (hashKey.Matches(c)) {
                return c;
            }
        }
        return nullptr;
    };
    if (CSRComponent *found = walk(h, wraps ? SR_NONE : h + kHashWindow)) {
        return found;
    }
    if (wraps) {
        // The window continues at the start of the uid's range; the free index is counted from 0 there.
        if (!gap) {
            i = 0;
        }
        if (CSRComponent *found = walk(0, h + kHashWindow)) {
            return found;
        }
    }
    firstFree = i;
    return nullptr;
}

CCSRComponent_IndexHashString::CCSRComponent_IndexHashString(std::uint32_t uid, const char *name)
    : uid_(uid), name_(name) {
    for (const char *p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        hash_ = hash_ * 37 + static_cast<unsigned char>(*p);
    }
}

bool CCSRComponent_IndexHashString::Matches(CSRComponent *component) {
    CSRComponent *sub = component != nullptr ? component->FindSubComponent(uid_, SR_NONE) : nullptr;
    CSRSimpleValue_string *text = sub != nullptr ? sub->QueryAs<CSRSimpleValue_string>() : nullptr;
    if (text == nullptr) {
        return false;
    }
    return text->GetLocalText().Equals(name_ != nullptr ? name_ : "", false);
}

CSRComponent *SR_FindSubComponent(const CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    return component != nullptr ? component->FindSubComponent(uid, index) : nullptr;
}

CSRComponent *SR_FindSubComponentNamed(const CSRComponent *component, const char *, std::uint32_t uid,
                                       std::uint32_t index) {
    return SR_FindSubComponent(component, uid, index);
}

std::uint32_t SR_CountSubComponents(const CSRComponent *component, std::uint32_t uid, std::uint32_t fromIndex,
                                    std::uint32_t toIndex) {
    return component != nullptr ? component->CountSubComponents(uid, fromIndex, toIndex) : 0;
}

CSRComponent *SR_GetOrCreateComponent(CSRComponent *parent, std::int32_t typeId, std::uint32_t uid,
                                      std::uint32_t index, std::uint32_t flags) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (CSRComponent *found = parent->FindSubComponent(uid, index)) {
        return found;
    }
    SRComponentCreateInfo record;
    record.typeId = typeId;
    record.uid = uid;
    record.index = index;
    record.parent = parent;
    record.flags = flags;
    return SR_CreateComponent<CSRComponent>(record);
}

CSRComponent *SR_GetOrCreate(SRCreateFunction create, SRCheckFunction check,
                             const SRComponentCreateInfo &record) {
    if (record.parent == nullptr || create == nullptr) {
        return nullptr;
    }
    if (CSRComponent *found = record.parent->FindSubComponent(record.uid, record.index)) {
        return check == nullptr || check(found) ? found : nullptr;
    }
    CSRComponent *created = create(record);
    if (created != nullptr && !created->IsValid()) {
        delete created;
        return nullptr;
    }
    return created;
}

CSRComponent *SR_GetOrCreateByIndexHash(SRCreateFunction create, SRCheckFunction check,
                                        ICSRComponent_IndexHash &hashKey, const SRComponentCreateInfo &record,
                                        bool *created) {
    if (created != nullptr) {
        *created = false;
    }
    if (record.parent == nullptr || create == nullptr) {
        return nullptr;
    }
    std::uint32_t firstFree = SR_NONE;
    if (CSRComponent *found = record.parent->FindByIndexHash(record.uid, hashKey, firstFree)) {
        return check == nullptr || check(found) ? found : nullptr;
    }
    SRComponentCreateInfo copy = record;
    copy.index = firstFree;
    CSRComponent *made = create(copy);
    if (made == nullptr) {
        return nullptr;
    }
    if (!made->IsValid()) {
        delete made;
        return nullptr;
    }
    if (created != nullptr) {
        *created = true;
    }
    return made;
}
