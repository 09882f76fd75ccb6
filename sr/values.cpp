// The value component classes, the text forms of the value types and their sizes.
#include "sr/values.h"

#include <cinttypes>
#include <cstring>

namespace {

void KeepFirst(int &result, int status) {
    if (result == SR_OK && status != SR_OK) {
        result = status;
    }
}

template <typename T> SRValueSlot SlotOf(T value) {
    SRValueSlot slot{};
    if constexpr (std::is_same_v<T, double>) {
        slot.d = value;
    } else if constexpr (std::is_signed_v<T>) {
        slot.s64 = value;
    } else {
        slot.u64 = value;
    }
    return slot;
}

} // namespace

CSRSimpleValueBaseVariant::CSRSimpleValueBaseVariant(const SRComponentCreateInfo &createInfo,
                                                     std::uint32_t extraFlags)
    : CSRComponent(createInfo, extraFlags) {
    SetRealType(SR_TYPE_VALUE_BASE);
}

bool CSRSimpleValueBaseVariant::GetValueVariant(SRVariantValue &out) {
    out = SRVariantValue{};
    return false;
}

void CSRSimpleValueBaseVariant::SetValueVariant(const SRVariantValue &) {}

int CSRSimpleValueBaseVariant::Commit(bool) {
    // Commits go through the shared-resource client; without one there is nothing to commit to.
    return SR_OK;
}

template <class I>
CSRSimpleValue<I>::CSRSimpleValue(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags)
    : CSRSimpleValueBaseVariant(createInfo, extraFlags) {
    SetRealType(kTypeId);
}

template <class I> bool CSRSimpleValue<I>::FormatValue(ZRTL::CStringBuf &text) {
    const SRValueSlot slot = SlotOf(local_);
    return SR_FormatValue(text, kValueType, &slot);
}

template <class I>
int CSRSimpleValue<I>::VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) {
    int result = SR_OK;
    if (includeSelf) {
        SRBroadcastRecord record;
        record.code = data;
        record.valueType = kValueType;
        record.value = SlotOf(local_);
        KeepFirst(result, RaiseLocalBroadcastEvent(record));
        if (CSRComponent *parent = GetParent()) {
            SRSubBroadcastRecord sub;
            sub.component = this;
            sub.code = data;
            sub.valueType = kValueType;
            sub.value = record.value;
            sub.uid = GetUid();
            sub.index = GetIndex();
            KeepFirst(result, parent->RaiseSubComponentLocalBroadcastEvent(sub));
        }
    }
    KeepFirst(result, CSRComponent::VisitSubtree(data, false, depth));
    return result;
}

template <class I> bool CSRSimpleValue<I>::GetValueVariant(SRVariantValue &out) {
    out.valueType = kValueType;
    out.value = SlotOf(local_);
    return true;
}

template <class I> void CSRSimpleValue<I>::SetValueVariant(const SRVariantValue &in) {
    if (in.valueType != kValueType) {
        return;
    }
    if constexpr (std::is_same_v<Value, double>) {
        Set(in.value.d);
    } else if constexpr (std::is_same_v<Value, bool>) {
        Set(in.value.bytes[0] != 0);
    } else {
        Value v;
        std::memcpy(&v, in.value.bytes, sizeof v);
        Set(v);
    }
}

template <class I> void CSRSimpleValue<I>::Set(Value value) {
    local_ = value;
    delta_ = Delta{};
    if (value != transferred_) {
        MarkChangedUpwards(SR_CHANGE_VALUE);
    }
}

template <class I> int CSRSimpleValue<I>::SetNotify(Value value) {
    const Value previous = local_;
    Set(value);
    if (local_ == previous) {
        return SR_OK;
    }
    int result = SR_OK;
    SRValueChangeRecord record;
    record.valueType = kValueType;
    record.newValue = SlotOf(local_);
    record.previousTransferred = SlotOf(transferred_);
    record.previousLocal = SlotOf(previous);
    KeepFirst(result, RaiseDataUpdated(record));
    if (CSRComponent *parent = GetParent()) {
        SRSubValueChangeRecord sub;
        sub.component = this;
        sub.valueType = kValueType;
        sub.newValue = record.newValue;
        sub.previousTransferred = record.previousTransferred;
        sub.previousLocal = record.previousLocal;
        sub.uid = GetUid();
        sub.index = GetIndex();
        KeepFirst(result, parent->RaiseSubComponentDataUpdated(sub));
    }
    return result;
}

template <class I> int CSRSimpleValue<I>::ReceivePackage(SRReaderContext &context) {
    return CSRComponent::ReceivePackage(context);
}

template <class I> int CSRSimpleValue<I>::WritePackageEvent(std::uint32_t, SRWriterContext &) {
    return SR_OK;
}

template class CSRSimpleValue<CSRSimpleValue_bool::Interface>;
template class CSRSimpleValue<CSRSimpleValue_uint8_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_uint16_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_uint32_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_uint64_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_int8_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_int16_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_int32_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_int64_t::Interface>;
template class CSRSimpleValue<CSRSimpleValue_u_int32_t_p::Interface>;
template class CSRSimpleValue<CSRSimpleValue_u_int64_p::Interface>;
template class CSRSimpleValue<CSRSimpleValue_double::Interface>;

int CSRSimpleValue_string::ReceivePackage(SRReaderContext &context) {
    return CSRComponent::ReceivePackage(context);
}

int CSRSimpleValue_string::WritePackageEvent(std::uint32_t, SRWriterContext &) {
    return SR_OK;
}

CSRSimpleValue_string::CSRSimpleValue_string(const SRComponentCreateInfo &createInfo,
                                             std::uint32_t extraFlags)
    : CSRSimpleValueBaseVariant(createInfo, extraFlags) {
    SetRealType(SR_TYPE_STRING);
}

bool CSRSimpleValue_string::FormatValue(ZRTL::CStringBuf &text) {
    text.AppendChar('"');
    text.AppendString(local_);
    text.AppendChar('"');
    return true;
}

int CSRSimpleValue_string::VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) {
    int result = SR_OK;
    if (includeSelf) {
        SRBroadcastRecord record;
        record.code = data;
        record.valueType = SRVT_STRING;
        record.value.text = local_.Text();
        KeepFirst(result, RaiseLocalBroadcastEvent(record));
        if (CSRComponent *parent = GetParent()) {
            SRSubBroadcastRecord sub;
            sub.component = this;
            sub.code = data;
            sub.valueType = SRVT_STRING;
            sub.value = record.value;
            sub.uid = GetUid();
            sub.index = GetIndex();
            KeepFirst(result, parent->RaiseSubComponentLocalBroadcastEvent(sub));
        }
    }
    KeepFirst(result, CSRComponent::VisitSubtree(data, false, depth));
    return result;
}

bool CSRSimpleValue_string::GetValueVariant(SRVariantValue &out) {
    out.valueType = SRVT_STRING;
    out.value.text = local_.Text();
    return true;
}

void CSRSimpleValue_string::SetValueVariant(const SRVariantValue &in) {
    if (in.valueType == SRVT_STRING && !local_.Equals(in.value.text != nullptr ? in.value.text : "", false)) {
        SetText(in.value.text);
    }
}

void CSRSimpleValue_string::SetText(const char *text) {
    const char *t = text != nullptr ? text : "";
    const std::uint32_t length = static_cast<std::uint32_t>(strnlen(t, SR_MAX_STRING));
    ZRTL::CStringBuf cut;
    cut.AssignText(t, length);
    if (local_.Equals(cut, false)) {
        return;
    }
    local_ = cut;
    if (!local_.Equals(transferred_, false)) {
        MarkChangedUpwards(SR_CHANGE_VALUE);
    }
}

int CSRSimpleValue_string::SetTextNotify(const char *text, bool force) {
    if (!force && local_.Equals(text != nullptr ? text : "", false)) {
        return SR_OK;
    }
    ZRTL::CStringBuf previous;
    previous.AssignSubstring(local_, 0, ZRTL::kAll);
    SetText(text);
    int result = SR_OK;
    SRValueChangeRecord record;
    record.valueType = SRVT_STRING;
    record.newValue.text = local_.Text();
    record.previousTransferred.text = transferred_.Text();
    record.previousLocal.text = previous.Text();
    KeepFirst(result, RaiseDataUpdated(record));
    if (CSRComponent *parent = GetParent()) {
        SRSubValueChangeRecord sub;
        sub.component = this;
        sub.valueType = SRVT_STRING;
        sub.newValue = record.newValue;
        sub.previousTransferred = record.previousTransferred;
        sub.previousLocal = record.previousLocal;
        sub.uid = GetUid();
        sub.index = GetIndex();
        KeepFirst(result, parent->RaiseSubComponentDataUpdated(sub));
    }
    return result;
}

const char *SR_ValueTypeName(std::uint32_t valueType) {
    switch (valueType) {
    case SRVT_NONE:
        return "NONE";
    case SRVT_BOOL:
        return "BOOL";
    case SRVT_UINT8:
        return "UINT8";
    case SRVT_UINT16:
        return "UINT16";
    case SRVT_UINT32:
        return "UINT32";
    case SRVT_UINT64:
        return "UINT64";
    case SRVT_SINT8:
        return "SINT8";
    case SRVT_SINT16:
        return "SINT16";
    case SRVT_SINT32:
        return "SINT32";
    case SRVT_SINT64:
        return "SINT64";
    case SRVT_BUFFER:
        return "BUFFER";
    case SRVT_DOUBLE:
        return "DOUBLE";
    case SRVT_STRING:
        return "STRING";
    case SRVT_CONSTBUFFER:
        return "CONSTBUFFER";
    case SRVT_COMPONENT:
        return "COMPONENT";
    default:
        return "unknown";
    }
}

bool SR_FormatValue(ZRTL::CStringBuf &text, std::uint32_t valueType, const void *value) {
    SRValueSlot v{};
    if (value != nullptr && valueType != SRVT_BUFFER && valueType != SRVT_CONSTBUFFER) {
        std::memcpy(&v, value, sizeof v);
    }
    switch (valueType) {
    case SRVT_NONE:
        return text.AppendText("none", 4);
    case SRVT_BOOL:
        return text.AppendFormat("%u, %s", v.bytes[0] != 0 ? 1u : 0u, v.bytes[0] != 0 ? "true" : "false");
    case SRVT_UINT8:
        return text.AppendFormat("%u, 0x%x", v.bytes[0], v.bytes[0]);
    case SRVT_UINT16: {
        std::uint16_t n;
        std::memcpy(&n, v.bytes, sizeof n);
        return text.AppendFormat("%u, 0x%x", n, n);
    }
    case SRVT_UINT32: {
        std::uint32_t n;
        std::memcpy(&n, v.bytes, sizeof n);
        return text.AppendFormat("%u, 0x%x", n, n);
    }
    case SRVT_UINT64:
        return text.AppendFormat("%" PRIu64 ", 0x%" PRIx64, v.u64, v.u64);
    case SRVT_SINT8: {
        const std::int32_t n = static_cast<std::int8_t>(v.bytes[0]);
        return text.AppendFormat("%d, 0x%x", n, static_cast<std::uint32_t>(n));
    }
    case SRVT_SINT16: {
        std::int16_t s;
        std::memcpy(&s, v.bytes, sizeof s);
        const std::int32_t n = s;
        return text.AppendFormat("%d, 0x%x", n, static_cast<std::uint32_t>(n));
    }
    case SRVT_SINT32: {
        std::int32_t n;
        std::memcpy(&n, v.bytes, sizeof n);
        return text.AppendFormat("%d, 0x%x", n, static_cast<std::uint32_t>(n));
    }
    case SRVT_SINT64:
        return text.AppendFormat("%" PRId64 ", 0x%" PRIx64, v.s64, v.u64);
    case SRVT_DOUBLE:
        return text.AppendFormat("%f", v.d);
    case SRVT_STRING:
        return text.AppendText(v.text != nullptr ? v.text : "", ZRTL::kAll);
    case SRVT_BUFFER:
    case SRVT_CONSTBUFFER:
    case SRVT_COMPONENT:
        return text.AppendText("...", 3);
    default:
        return false;
    }
}

void SR_FormatValueOrUnknown(ZRTL::CStringBuf &text, std::uint32_t valueType, const void *value) {
    ZRTL::CStringBuf formatted;
    if (SR_FormatValue(formatted, valueType, value)) {
        text = formatted;
    } else {
        text.AssignCString("unknown type");
    }
}

std::uint32_t SR_TypedValueSize(std::uint32_t valueType, const void *value, bool compact) {
    switch (valueType) {
    case SRVT_NONE:
        return 1;
    case SRVT_BOOL:
    case SRVT_UINT8:
    case SRVT_SINT8:
        return 2;
    case SRVT_UINT16:
    case SRVT_SINT16:
        return 3;
    case SRVT_UINT32:
    case SRVT_SINT32:
        return compact ? 8 : 5;
    case SRVT_UINT64:
    case SRVT_SINT64:
        return compact ? 16 : 9;
    case SRVT_DOUBLE:
        return 9;
    case SRVT_BUFFER:
    case SRVT_CONSTBUFFER: {
        std::uint32_t length = 0;
        if (value != nullptr) {
            std::memcpy(&length, value, sizeof length);
        }
        return length + 8;
    }
    default:
        return 0;
    }
}
