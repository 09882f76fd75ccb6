// Values that every program instance on a debug box holds once: one per-instance value below the
// component (uid 0, index = the instance's slot), with the minimum and maximum over all instances.
#pragma once

#include <cstdint>

#include "sr/values.h"

inline constexpr std::int32_t SR_TYPE_MULTI_VALUE_BASE = 67;
inline constexpr std::uint32_t SR_MULTI_INSTANCE_SLOTS = 16;

template <class V, std::int32_t TypeId, std::int32_t ClassType>
class CSRMultiInstanceValue : public CSRComponent {
public:
    using ValueClass = V;
    using Value = typename V::Value;
    static constexpr std::int32_t kTypeId = TypeId;

    explicit CSRMultiInstanceValue(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags = 0);

    int VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) override;
    int RaiseLocalSubComponentRemove(SRLocalChildRecord &record) override;
    int RaiseSubComponentDataUpdated(SRSubValueChangeRecord &record) override;
    int RaiseNewSubComponentTransferred(SRTransferredRecord &record) override;
    int RaiseRemoveSubComponent(SRComponentRecord &record) override;

    // Minimum and maximum over the present instance values; both 0 when there is none.
    void Recompute();
    // ON_DATA_UPDATED on itself, ON_SUBCOMPONENT_DATA_UPDATED on the parent; the first status other
    // than 1.
    int NotifyChanged();

    // This instance's own value (created on first use in its slot), set locally.
    V *SetOwnValue(Value value);
    V *GetSlot(std::uint32_t slot) const { return slot < SR_MULTI_INSTANCE_SLOTS ? slots_[slot] : nullptr; }
    Value GetMinimum() const { return minimum_; }
    Value GetMaximum() const { return maximum_; }
    bool HasValues() const { return hasValues_; }

private:
    // The slot the sub-component fills: uid 0 and an index below 16; else none.
    V **SlotOf(CSRComponent *component);

    V *slots_[SR_MULTI_INSTANCE_SLOTS] = {};
    Value minimum_{};
    Value maximum_{};
    bool hasValues_ = false;
    V *own_ = nullptr;
    std::uint32_t ownSlot_ = 0; // this instance's client index minus 1; 0 without a client
};

using CSRMultiInstanceValue_uint8_t = CSRMultiInstanceValue<CSRSimpleValue_uint8_t, 57, 57>;
using CSRMultiInstanceValue_uint16_t = CSRMultiInstanceValue<CSRSimpleValue_uint16_t, 58, 58>;
using CSRMultiInstanceValue_uint32_t = CSRMultiInstanceValue<CSRSimpleValue_uint32_t, 59, 59>;
// The packed member reports the class type of the plain 32-bit one.
using CSRMultiInstanceValue_u_int32_p = CSRMultiInstanceValue<CSRSimpleValue_u_int32_t_p, 65, 59>;
using CSRMultiInstanceValue_uint64_t = CSRMultiInstanceValue<CSRSimpleValue_uint64_t, 60, 60>;
using CSRMultiInstanceValue_u_int64_p = CSRMultiInstanceValue<CSRSimpleValue_u_int64_p, 66, 66>;
using CSRMultiInstanceValue_int8_t = CSRMultiInstanceValue<CSRSimpleValue_int8_t, 61, 61>;
using CSRMultiInstanceValue_int16_t = CSRMultiInstanceValue<CSRSimpleValue_int16_t, 62, 62>;
using CSRMultiInstanceValue_int32_t = CSRMultiInstanceValue<CSRSimpleValue_int32_t, 63, 63>;
using CSRMultiInstanceValue_int64_t = CSRMultiInstanceValue<CSRSimpleValue_int64_t, 64, 64>;
