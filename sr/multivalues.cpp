// The multi-instance values.
#include "sr/multivalues.h"

namespace {

void KeepFirst(int &result, int status) {
    if (result == SR_OK && status != SR_OK) {
        result = status;
    }
}

} // namespace

template <class V, std::int32_t TypeId, std::int32_t ClassType>
CSRMultiInstanceValue<V, TypeId, ClassType>::CSRMultiInstanceValue(const SRComponentCreateInfo &createInfo,
                                                                   std::uint32_t extraFlags)
    : CSRComponent(createInfo, extraFlags) {
    SetClassType(ClassType);
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
V **CSRMultiInstanceValue<V, TypeId, ClassType>::SlotOf(CSRComponent *component) {
    if (component == nullptr || component->GetUid() != 0 ||
        component->GetIndex() >= SR_MULTI_INSTANCE_SLOTS) {
        return nullptr;
    }
    return &slots_[component->GetIndex()];
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
void CSRMultiInstanceValue<V, TypeId, ClassType>::Recompute() {
    hasValues_ = false;
    minimum_ = maximum_ = Value{};
    for (V *slot : slots_) {
        if (slot == nullptr) {
            continue;
        }
        // The comparison of T itself: signed or unsigned as the value is.
        const Value v = slot->GetLocal();
        if (!hasValues_) {
            minimum_ = maximum_ = v;
            hasValues_ = true;
            continue;
        }
        if (v < minimum_) {
            minimum_ = v;
        }
        if (v > maximum_) {
            maximum_ = v;
        }
    }
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
int CSRMultiInstanceValue<V, TypeId, ClassType>::NotifyChanged() {
    int result = SR_OK;
    SRValueChangeRecord own;
    own.valueType = V::kValueType;
    KeepFirst(result, RaiseDataUpdated(own));
    if (CSRComponent *parent = GetParent()) {
        SRSubValueChangeRecord sub;
        sub.component = this;
        sub.valueType = V::kValueType;
        sub.uid = GetUid();
        sub.index = GetIndex();
        KeepFirst(result, parent->RaiseSubComponentDataUpdated(sub));
    }
    return result;
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
int CSRMultiInstanceValue<V, TypeId, ClassType>::RaiseNewSubComponentTransferred(
    SRTransferredRecord &record) {
    if (V **slot = record.uid == 0 ? SlotOf(record.component) : nullptr) {
        *slot = record.component->template QueryAs<V>();
        Recompute();
        NotifyChanged();
    }
    return CSRComponent::RaiseNewSubComponentTransferred(record);
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
int CSRMultiInstanceValue<V, TypeId, ClassType>::RaiseRemoveSubComponent(SRComponentRecord &record) {
    if (V **slot = SlotOf(record.component)) {
        *slot = nullptr;
        if (record.component == own_) {
            own_ = nullptr;
        }
        Recompute();
        NotifyChanged();
    }
    return CSRComponent::RaiseRemoveSubComponent(record);
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
int CSRMultiInstanceValue<V, TypeId, ClassType>::RaiseLocalSubComponentRemove(SRLocalChildRecord &record) {
    // A slot never outlives its sub-component, however it goes.
    for (V *&slot : slots_) {
        if (record.child == nullptr || slot == record.child) {
            slot = nullptr;
        }
    }
    if (record.child == nullptr || record.child == own_) {
        own_ = nullptr;
    }
    return CSRComponent::RaiseLocalSubComponentRemove(record);
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
int CSRMultiInstanceValue<V, TypeId, ClassType>::RaiseSubComponentDataUpdated(
    SRSubValueChangeRecord &record) {
    Recompute();
    int result = NotifyChanged();
    KeepFirst(result, CSRComponent::RaiseSubComponentDataUpdated(record));
    return result;
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
int CSRMultiInstanceValue<V, TypeId, ClassType>::VisitSubtree(std::uint32_t data, bool includeSelf,
                                                              std::int32_t depth) {
    const int result = CSRComponent::VisitSubtree(data, includeSelf, depth);
    // Kinds 1 and 5 end this instance's part in the box: its own value goes.
    if ((data == 1 || data == 5) && own_ != nullptr) {
        V *own = own_;
        own_ = nullptr;
        if (ownSlot_ < SR_MULTI_INSTANCE_SLOTS && slots_[ownSlot_] == own) {
            slots_[ownSlot_] = nullptr;
        }
        delete own;
        Recompute();
    }
    return result;
}

template <class V, std::int32_t TypeId, std::int32_t ClassType>
V *CSRMultiInstanceValue<V, TypeId, ClassType>::SetOwnValue(Value value) {
    if (own_ == nullptr) {
        if (CSRComponent *present = FindSubComponent(0, ownSlot_)) {
            own_ = present->QueryAs<V>();
        }
    }
    if (own_ == nullptr) {
        SRComponentCreateInfo record;
        record.typeId = V::kTypeId;
        record.uid = 0;
        record.index = ownSlot_;
        record.parent = this;
        own_ = SR_CreateComponent<V>(record);
        if (own_ == nullptr) {
            return nullptr;
        }
        slots_[ownSlot_] = own_;
    }
    own_->SetLocal(value);
    Recompute();
    NotifyChanged();
    return own_;
}

template class CSRMultiInstanceValue<CSRSimpleValue_uint8_t, 57, 57>;
template class CSRMultiInstanceValue<CSRSimpleValue_uint16_t, 58, 58>;
template class CSRMultiInstanceValue<CSRSimpleValue_uint32_t, 59, 59>;
template class CSRMultiInstanceValue<CSRSimpleValue_u_int32_t_p, 65, 59>;
template class CSRMultiInstanceValue<CSRSimpleValue_uint64_t, 60, 60>;
template class CSRMultiInstanceValue<CSRSimpleValue_u_int64_p, 66, 66>;
template class CSRMultiInstanceValue<CSRSimpleValue_int8_t, 61, 61>;
template class CSRMultiInstanceValue<CSRSimpleValue_int16_t, 62, 62>;
template class CSRMultiInstanceValue<CSRSimpleValue_int32_t, 63, 63>;
template class CSRMultiInstanceValue<CSRSimpleValue_int64_t, 64, 64>;
