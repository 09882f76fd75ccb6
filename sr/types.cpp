// The type registry and the component factories.
#include "sr/types.h"

#include <algorithm>

#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sr/uidnames.h"

namespace {

struct TypeRegistryState {
    std::unique_ptr<std::map<std::uint32_t, std::unique_ptr<CSRType>>> types;
    CSRType *defaultType = nullptr;
};

TypeRegistryState &S() {
    static TypeRegistryState state;
    return state;
}

void AddUnique(std::vector<CSRType *> &set, CSRType *type) {
    if (std::find(set.begin(), set.end(), type) == set.end()) {
        set.push_back(type);
    }
}

// Runs after SR_ResetComponentTree (name order): the components point at their types.
void SR_ResetTypeRegistry() {
    SR_DeleteTypeRegistry();
}

} // namespace

QVX_REGISTER_RESET(SR_ResetTypeRegistry, QVX_RESET_SUBSYSTEM)

bool CSRComponentFactory::InsertSafe(std::unique_ptr<CSRComponentFactoryItemBase> item) {
    if (!item) {
        return false;
    }
    const auto key = std::make_pair(item->typeId, item->uid);
    if (items_.count(key) != 0) {
        HOST_HostErrorPrintf("CSRComponentFactory::InsertSafe", "item with key ID %d, UID %d already exists",
                             static_cast<int>(item->typeId), static_cast<int>(item->uid));
        return false;
    }
    items_.emplace(key, std::move(item));
    return true;
}

CSRComponentFactoryItemBase *CSRComponentFactory::Find(std::uint32_t typeId, std::uint32_t uid) const {
    auto found = items_.find(std::make_pair(typeId, uid));
    return found != items_.end() ? found->second.get() : nullptr;
}

CSRType::CSRType(std::uint32_t id, const char *name) : id_(id) {
    name_.AssignText(name != nullptr ? name : "", ZRTL::kAll);
    kindOfSet_.push_back(this);
}

CSRType::~CSRType() = default;

bool CSRType::IsTypeOf(std::int32_t id) const {
    for (const CSRType *t = this; t != nullptr; t = t->base_) {
        if (static_cast<std::int32_t>(t->id_) == id) {
            return true;
        }
    }
    return false;
}

bool CSRType::IsKindOf(std::uint32_t id) const {
    return std::any_of(kindOfSet_.begin(), kindOfSet_.end(), [id](const CSRType *t) { return t->id_ == id; });
}

void CSRType::MergeKindOf(const CSRType &other) {
    for (CSRType *t : other.kindOfSet_) {
        AddUnique(kindOfSet_, t);
    }
}

bool CSRType::AddSecondBase(CSRType *type) {
    if (type == nullptr) {
        return true;
    }
    AddUnique(secondBases_, type);
    MergeKindOf(*type);
    return true;
}

bool CSRType::AddExtraBase(CSRType *type) {
    if (type != nullptr) {
        AddUnique(extraBases_, type);
    }
    return true;
}

CSRComponentFactory *CSRType::GetFactory() {
    if (!factory_) {
        factory_.reset(new (std::nothrow) CSRComponentFactory());
    }
    return factory_.get();
}

bool SR_CreateTypeRegistry() {
    TypeRegistryState &s = S();
    if (s.types) {
        return true;
    }
    s.types = std::make_unique<std::map<std::uint32_t, std::unique_ptr<CSRType>>>();
    s.defaultType = SR_RegisterType(0, "Component", SR_TYPE_NO_BASE);
    return s.defaultType != nullptr;
}

void SR_DeleteTypeRegistry() {
    TypeRegistryState &s = S();
    s.defaultType = nullptr;
    s.types.reset();
}

bool SR_HasTypeRegistry() {
    return S().types != nullptr;
}

CSRType *SR_RegisterType(std::int32_t id, const char *name, std::int32_t baseId,
                         const std::int32_t *alsoIds) {
    TypeRegistryState &s = S();
    if (!s.types || s.types->count(static_cast<std::uint32_t>(id)) != 0) {
        return nullptr;
    }
    for (const std::int32_t *p = alsoIds; p != nullptr && *p != SR_TYPE_NO_BASE; ++p) {
        if (SR_FindType(*p) == nullptr) {
            return nullptr;
        }
    }
    CSRType *base = nullptr;
    if (baseId != SR_TYPE_NO_BASE) {
        base = SR_FindType(baseId);
        if (base == nullptr) {
            return nullptr;
        }
    }
    auto type = std::make_unique<CSRType>(static_cast<std::uint32_t>(id), name);
    if (base != nullptr) {
        type->base_ = base;
        type->MergeKindOf(*base);
    }
    for (const std::int32_t *p = alsoIds; p != nullptr && *p != SR_TYPE_NO_BASE; ++p) {
        type->AddSecondBase(SR_FindType(*p));
    }
    CSRType *result = type.get();
    s.types->emplace(static_cast<std::uint32_t>(id), std::move(type));
    return result;
}

CSRType *SR_FindType(std::int32_t id) {
    TypeRegistryState &s = S();
    if (!s.types) {
        return nullptr;
    }
    auto found = s.types->find(static_cast<std::uint32_t>(id));
    return found != s.types->end() ? found->second.get() : nullptr;
}

CSRType *SR_GetDefaultType() {
    return S().defaultType;
}

CSRComponentFactoryItemBase *CSRComponent::FindFactoryItem(std::int32_t typeId, std::uint32_t uid) const {
    CSRType *t = SR_FindType(typeId);
    if (t == nullptr) {
        return nullptr;
    }
    for (; t != nullptr; t = t->GetBase()) {
        for (CSRType *p = GetDeclaredType(); p != nullptr; p = p->GetBase()) {
            CSRComponentFactory *factory = p->GetFactory();
            if (factory == nullptr) {
                continue;
            }
            if (uid != SR_NONE && uid != SR_ANY) {
                if (CSRComponentFactoryItemBase *item = factory->Find(t->GetId(), uid)) {
                    return item;
                }
            }
            if (CSRComponentFactoryItemBase *item = factory->Find(t->GetId(), SR_ANY)) {
                return item;
            }
        }
    }
    // A parent without type has no chain to search; type 0 still has the generic item.
    if (GetDeclaredType() == nullptr) {
        if (CSRType *component = SR_GetDefaultType();
            component != nullptr && component->GetFactory() != nullptr) {
            return component->GetFactory()->Find(0, SR_ANY);
        }
    }
    return nullptr;
}
