// The value component classes, the text forms of the value types and their sizes.
#include "sr/values.h"

#include "sr/packagetree.h"

#include <cinttypes>
#include <cstring>

namespace {

// The transfer id of string chunks is the sender's client id; this instance has no client yet.
std::uint32_t OwnClientId() {
    return 0;
}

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
    : CSRComponent(createInfo, extraFlags | SR_FLAG_LATE_DELETE) {
    SetClassType(SR_TYPE_VALUE_BASE);
}

bool CSRSimpleValueBaseVariant::GetValueVariant(SRVariantValue &out) {
    out = SRVariantValue{};
    return false;
}

void CSRSimpleValueBaseVariant::SetValueVariant(const SRVariantValue &) {}

int SR_CommitComponent(CSRComponent *, bool) {
    // Commits go through the shared-resource client; without one there is nothing to commit to.
    return SR_OK;
}

int CSRSimpleValueBaseVariant::RaiseValueChanged(std::uint32_t valueType, SRValueSlot newValue,
                                                 SRValueSlot previousTransferred, SRValueSlot previousLocal) {
    int result = SR_OK;
    SRValueChangeRecord record;
    record.valueType = valueType;
    record.newValue = newValue;
    record.previousTransferred = previousTransferred;
    record.previousLocal = previousLocal;
    KeepFirst(result, RaiseDataUpdated(record));
    if (CSRComponent *parent = GetParent()) {
        SRSubValueChangeRecord sub;
        sub.component = this;
        sub.valueType = valueType;
        sub.newValue = newValue;
        sub.previousTransferred = previousTransferred;
        sub.previousLocal = previousLocal;
        sub.uid = GetUid();
        sub.index = GetIndex();
        KeepFirst(result, parent->RaiseSubComponentDataUpdated(sub));
    }
    return result;
}

int CSRSimpleValueBaseVariant::VisitWithValue(std::uint32_t data, bool includeSelf, std::int32_t depth,
                                              std::uint32_t valueType, SRValueSlot value) {
    int result = SR_OK;
    if (includeSelf) {
        SRBroadcastRecord record;
        record.code = data;
        record.valueType = valueType;
        record.value = value;
        KeepFirst(result, RaiseLocalBroadcastEvent(record));
        if (CSRComponent *parent = GetParent()) {
            SRSubBroadcastRecord sub;
            sub.component = this;
            sub.code = data;
            sub.valueType = valueType;
            sub.value = value;
            sub.uid = GetUid();
            sub.index = GetIndex();
            KeepFirst(result, parent->RaiseSubComponentLocalBroadcastEvent(sub));
        }
    }
    KeepFirst(result, CSRComponent::VisitSubtree(data, false, depth));
    return result;
}

template <class I>
CSRSimpleValue<I>::CSRSimpleValue(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags)
    : CSRSimpleValueBaseVariant(createInfo, extraFlags) {
    SetClassType(kTypeId);
}

template <class I> bool CSRSimpleValue<I>::FormatValue(ZRTL::CStringBuf &text) {
    const SRValueSlot slot = SlotOf(local_);
    return SR_FormatValue(text, kValueType, &slot);
}

template <class I>
int CSRSimpleValue<I>::VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) {
    return VisitWithValue(data, includeSelf, depth, kValueType, SlotOf(local_));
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
        SetLocal(in.value.d);
    } else if constexpr (std::is_same_v<Value, bool>) {
        SetLocal(in.value.bytes[0] != 0);
    } else {
        Value v;
        std::memcpy(&v, in.value.bytes, sizeof v);
        SetLocal(v);
    }
}

template <class I> void CSRSimpleValue<I>::SetLocal(Value value) {
    local_ = value;
    delta_ = Delta{};
    if (value != transferred_) {
        MarkChangedUpwards(SR_CHANGE_VALUE);
    }
}

template <class I> void CSRSimpleValue<I>::AddLocal(Delta delta) {
    if constexpr (std::is_same_v<Value, bool>) {
        local_ = local_ != delta;
        delta_ = delta_ != delta;
    } else if constexpr (std::is_same_v<Value, double>) {
        local_ += delta;
        delta_ += delta;
    } else {
        using U = std::make_unsigned_t<Value>;
        local_ = static_cast<Value>(static_cast<U>(local_) + static_cast<U>(delta));
        delta_ = static_cast<Delta>(static_cast<U>(delta_) + static_cast<U>(delta));
    }
    if (local_ != transferred_ || delta_ != Delta{}) {
        MarkChangedUpwards(SR_CHANGE_VALUE);
    }
}

template <class I> int CSRSimpleValue<I>::SetAndNotify(Value value, bool force) {
    const Value previous = local_;
    SetLocal(value);
    if (local_ == previous && !force) {
        return SR_OK;
    }
    return RaiseValueChanged(kValueType, SlotOf(local_), SlotOf(transferred_), SlotOf(previous));
}

// Room a value package needs in the writer's list before it is begun.
constexpr std::uint32_t kValuePackageRoom = 30;
// Numeric packages keep a one-byte length; string packages a three-byte one.
constexpr std::int32_t kNumericEstimate = 240;
constexpr std::int32_t kStringEstimate = 65520;

template <class I> int CSRSimpleValue<I>::ReceivePackage(SRReaderContext &context) {
    PackageTreeReaderLevel *level = context.reader != nullptr ? context.reader->Current() : nullptr;
    if (level == nullptr || (level->id != SR_PKG_OWN_DATA && level->id != SR_PKG_OWN_DATA_DELTA) ||
        IsLocale()) {
        return CSRComponent::ReceivePackage(context);
    }
    SRVariantValue read;
    const bool isSet = level->id == SR_PKG_OWN_DATA;
    if (!SR_ReadTypedValue(level, isSet ? kValueType : I::kAddType, &read, I::kCompact)) {
        KeepFirst(context.notificationStatus, SR_NOT_SUPPORTED);
        read.value.u64 = 0;
    }
    Value received{};
    if constexpr (std::is_same_v<Value, double>) {
        received = read.value.d;
    } else if constexpr (std::is_same_v<Value, bool>) {
        received = read.value.bytes[0] != 0;
    } else {
        std::memcpy(&received, read.value.bytes, sizeof received);
    }
    Value updated{};
    if (isSet) {
        updated = received;
        delta_ = Delta{};
    } else if constexpr (std::is_same_v<Value, bool>) {
        updated = received ? !local_ : local_;
    } else if constexpr (std::is_same_v<Value, double>) {
        updated = local_ + received;
    } else {
        // Modulo the width, as the sender added.
        updated = static_cast<Value>(static_cast<std::make_unsigned_t<Value>>(local_) +
                                     static_cast<std::make_unsigned_t<Value>>(received));
    }
    const Value previousLocal = local_;
    const Value previousTransferred = transferred_;
    local_ = transferred_ = updated;
    KeepFirst(
        context.notificationStatus,
        RaiseValueChanged(kValueType, SlotOf(updated), SlotOf(previousTransferred), SlotOf(previousLocal)));
    return SR_OK;
}

namespace {

// One value package at the writer's current level; false (package dropped, overflow set) when it does
// not fit.
bool WritePackageOfValue(SRWriterContext &context, std::uint32_t id, std::uint32_t valueType,
                         const SRValueSlot &value, bool compact) {
    CPackageTreeWriter *writer = context.writer;
    CPackageTreeWriterLevel *level = writer->Current();
    if (CPackageTreeWriter::FreeRoom(level) <= kValuePackageRoom) {
        context.overflow = true;
        return false;
    }
    writer->BeginPackage(level, id, kNumericEstimate);
    if (!CPackageTreeWriter_WriteTypedValue(level, valueType, &value, compact) || writer->overflow) {
        writer->DropItem(level);
        context.overflow = true;
        return false;
    }
    writer->CloseItem(level);
    return true;
}

} // namespace

int SR_WriteValueChange(SRWriterContext &context, std::uint32_t valueType, const SRValueSlot &value,
                        std::uint32_t deltaType, const SRValueSlot *delta, bool compact) {
    if (context.writer == nullptr) {
        return SR_OK;
    }
    if (delta != nullptr) {
        WritePackageOfValue(context, SR_PKG_OWN_DATA_DELTA, deltaType, *delta, compact);
    } else {
        WritePackageOfValue(context, SR_PKG_OWN_DATA, valueType, value, compact);
    }
    return SR_OK;
}

template <class I>
int CSRSimpleValue<I>::WriteValuePackage(std::uint32_t kindMask, SRWriterContext &context) {
    if (context.writer == nullptr) {
        return SR_OK;
    }
    if (kindMask == SR_CHANGE_RECREATE) {
        WritePackageOfValue(context, SR_PKG_OWN_DATA, kValueType, SlotOf(transferred_), I::kCompact);
        return SR_OK;
    }
    if ((kindMask & SR_CHANGE_VALUE) == 0 || (GetChangeFlags() & SR_CHANGE_VALUE) == 0 ||
        (local_ == transferred_ && delta_ == Delta{})) {
        return SR_OK;
    }
    const Value sent = local_;
    const SRValueSlot delta = SlotOf(delta_);
    const int status = SR_WriteValueChange(context, kValueType, SlotOf(sent), I::kAddType,
                                           delta_ != Delta{} ? &delta : nullptr, I::kCompact);
    if (status == SR_OK && !context.overflow) {
        transferred_ = sent;
        delta_ = Delta{};
    }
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

CSRSimpleValue_string::CSRSimpleValue_string(const SRComponentCreateInfo &createInfo,
                                             std::uint32_t extraFlags)
    : CSRSimpleValueBaseVariant(createInfo, extraFlags) {
    SetClassType(SR_TYPE_STRING);
}

bool CSRSimpleValue_string::FormatValue(ZRTL::CStringBuf &text) {
    text.AppendChar('"');
    text.AppendString(local_);
    text.AppendChar('"');
    return true;
}

int CSRSimpleValue_string::VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) {
    SRValueSlot text{};
    text.text = local_.Text();
    return VisitWithValue(data, includeSelf, depth, SRVT_STRING, text);
}

bool CSRSimpleValue_string::GetValueVariant(SRVariantValue &out) {
    out.valueType = SRVT_STRING;
    out.value.text = local_.Text();
    return true;
}

void CSRSimpleValue_string::SetValueVariant(const SRVariantValue &in) {
    if (in.valueType == SRVT_STRING && !local_.Equals(in.value.text != nullptr ? in.value.text : "", false)) {
        SetLocal(in.value.text);
    }
}

void CSRSimpleValue_string::SetLocal(const char *text) {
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

int CSRSimpleValue_string::SetAndNotify(const char *text, bool force) {
    if (!force && local_.Equals(text != nullptr ? text : "", false)) {
        return SR_OK;
    }
    ZRTL::CStringBuf previous;
    previous.AssignSubstring(local_, 0, ZRTL::kAll);
    SetLocal(text);
    SRValueSlot now{}, before{}, sent{};
    now.text = local_.Text();
    before.text = previous.Text();
    sent.text = transferred_.Text();
    return RaiseValueChanged(SRVT_STRING, now, sent, before);
}

int CSRSimpleValue_string::ReceivePackage(SRReaderContext &context) {
    PackageTreeReaderLevel *level = context.reader != nullptr ? context.reader->Current() : nullptr;
    if (level == nullptr || IsLocale()) {
        return CSRComponent::ReceivePackage(context);
    }
    switch (level->id) {
    case SR_PKG_OWN_DATA:
        assembly_.AssignText(PackageTreeReader_ReadString(level), SR_MAX_STRING);
        Apply(context);
        return SR_OK;
    case SR_PKG_STRING_FIRST:
        chunkTransferId_ = PackageTreeReader_ReadUInt32(level);
        assembly_.AssignText(PackageTreeReader_ReadString(level), SR_MAX_STRING);
        return SR_OK;
    case SR_PKG_STRING_MIDDLE:
    case SR_PKG_STRING_LAST: {
        // Chunks of another sender than the last first chunk are not ours to collect.
        if (PackageTreeReader_ReadUInt32(level) != chunkTransferId_) {
            return SR_OK;
        }
        const char *chunk = PackageTreeReader_ReadString(level);
        if (assembly_.Length() < SR_MAX_STRING) {
            assembly_.AppendText(chunk, SR_MAX_STRING - assembly_.Length());
        }
        if (level->id == SR_PKG_STRING_LAST) {
            Apply(context);
        }
        return SR_OK;
    }
    default:
        return CSRComponent::ReceivePackage(context);
    }
}

void CSRSimpleValue_string::Apply(SRReaderContext &context) {
    ZRTL::CStringBuf previousLocal;
    ZRTL::CStringBuf previousTransferred;
    previousLocal.AssignSubstring(local_, 0, ZRTL::kAll);
    previousTransferred.AssignSubstring(transferred_, 0, ZRTL::kAll);
    transferred_.AssignSubstring(assembly_, 0, ZRTL::kAll);
    local_.AssignSubstring(transferred_, 0, ZRTL::kAll);
    SRValueSlot now{}, before{}, sent{};
    now.text = local_.Text();
    before.text = previousLocal.Text();
    sent.text = previousTransferred.Text();
    KeepFirst(context.notificationStatus, RaiseValueChanged(SRVT_STRING, now, sent, before));
}

int CSRSimpleValue_string::WriteValuePackage(std::uint32_t kindMask, SRWriterContext &context) {
    if (context.writer == nullptr) {
        return SR_OK;
    }
    const bool recreate = kindMask == SR_CHANGE_RECREATE;
    if (!recreate && ((kindMask & SR_CHANGE_VALUE) == 0 || (GetChangeFlags() & SR_CHANGE_VALUE) == 0 ||
                      local_.Equals(transferred_, false))) {
        return SR_OK;
    }
    const ZRTL::CStringBuf &source = recreate ? transferred_ : local_;
    const std::uint32_t length = source.Length() < SR_MAX_STRING ? source.Length() : SR_MAX_STRING;
    if (chunkPosition_ >= 0 && length < static_cast<std::uint32_t>(chunkPosition_)) {
        chunkPosition_ = -1;
    }
    CPackageTreeWriter *writer = context.writer;
    CPackageTreeWriterLevel *level = writer->Current();
    const std::uint32_t room = CPackageTreeWriter::FreeRoom(level);
    bool done = false;
    if (chunkPosition_ < 0 && length + 16 < room) {
        writer->BeginPackage(level, SR_PKG_OWN_DATA, kStringEstimate);
        if (!writer->WriteBytes(level, source.Text(), length, false) || !writer->WriteUInt8(level, 0)) {
            writer->DropItem(level);
            context.overflow = true;
            return SR_OK;
        }
        writer->CloseItem(level);
        done = true;
    } else if (room > 21) {
        const std::uint32_t piece = room - 20;
        std::uint32_t id = SR_PKG_STRING_MIDDLE;
        std::uint32_t from = 0;
        if (chunkPosition_ < 0) {
            id = SR_PKG_STRING_FIRST;
        } else {
            from = static_cast<std::uint32_t>(chunkPosition_);
            if (from + piece > length) {
                id = SR_PKG_STRING_LAST;
            }
        }
        const std::uint32_t count = length - from < piece ? length - from : piece;
        writer->BeginPackage(level, id, kStringEstimate);
        if (!writer->WriteUInt32(level, OwnClientId()) ||
            !writer->WriteBytes(level, source.Text() + from, count, false) || !writer->WriteUInt8(level, 0)) {
            writer->DropItem(level);
            context.overflow = true;
            return SR_OK;
        }
        writer->CloseItem(level);
        if (id == SR_PKG_STRING_LAST) {
            done = true;
        } else {
            chunkPosition_ = static_cast<std::int32_t>(from + count);
            context.overflow = true; // the writer sends what it has and calls again for the rest
        }
    } else {
        context.overflow = true;
    }
    if (done) {
        if (!recreate) {
            transferred_.AssignSubstring(local_, 0, length);
        }
        chunkPosition_ = -1;
    }
    return SR_OK;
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

bool SR_ReadTypedValue(PackageTreeReaderLevel *level, std::uint32_t valueType, SRVariantValue *out,
                       bool compact) {
    if (level == nullptr || out == nullptr || level->owner == nullptr) {
        return false;
    }
    PackageTreeReader *reader = level->owner;
    SRValueSlot v{};
    bool known = true;
    // The field readers mark the reader damaged when a field runs past the package.
    const bool clean = PackageTreeReader_ReadsCleanly(level, [&] {
        switch (valueType) {
        case SRVT_NONE:
            break;
        case SRVT_BOOL:
            v.u64 = PackageTreeReader_ReadUInt8(level) != 0 ? 1 : 0;
            break;
        case SRVT_UINT8:
        case SRVT_SINT8:
            v.u64 = PackageTreeReader_ReadUInt8(level);
            break;
        case SRVT_UINT16:
        case SRVT_SINT16:
            v.u64 = PackageTreeReader_ReadUInt16(level);
            break;
        case SRVT_UINT32:
            v.u64 = compact ? PackageTreeReader_ReadVarUInt(level) : PackageTreeReader_ReadUInt32(level);
            break;
        case SRVT_SINT32:
            v.u64 = compact ? static_cast<std::uint32_t>(PackageTreeReader_ReadVarSInt(level))
                            : PackageTreeReader_ReadUInt32(level);
            break;
        case SRVT_UINT64:
            v.u64 = compact ? PackageTreeReader_ReadVarUInt64(level) : PackageTreeReader_ReadUInt64(level);
            break;
        case SRVT_SINT64:
            v.u64 = compact ? static_cast<std::uint64_t>(PackageTreeReader_ReadVarSInt64(level))
                            : PackageTreeReader_ReadUInt64(level);
            break;
        case SRVT_DOUBLE: {
            const std::uint64_t bits = PackageTreeReader_ReadUInt64(level);
            std::memcpy(&v.d, &bits, sizeof bits);
            break;
        }
        case SRVT_BUFFER:
        case SRVT_CONSTBUFFER: {
            const std::uint32_t length = PackageTreeReader_ReadVarUInt(level);
            if (!reader->damaged && length > PackageTreeReader_Remaining(level)) {
                reader->damaged = true;
            }
            v.u64 = length | static_cast<std::uint64_t>(level->cursor) << 32;
            break;
        }
        default:
            known = false;
            break;
        }
    });
    if (!known || !clean) {
        return false;
    }
    out->valueType = valueType;
    out->value = v;
    return true;
}

int CPackageTreeWriter_WriteTypedValue(CPackageTreeWriterLevel *level, std::uint32_t valueType,
                                       const void *value, bool compact) {
    if (level == nullptr || value == nullptr) {
        return 0;
    }
    CPackageTreeWriter *writer = level->owner;
    if (writer == nullptr) {
        return 0;
    }
    SRValueSlot v{};
    if (valueType != SRVT_BUFFER && valueType != SRVT_CONSTBUFFER) {
        std::memcpy(&v, value, sizeof v);
    }
    switch (valueType) {
    case SRVT_NONE:
        return 1;
    case SRVT_BOOL:
        return writer->WriteUInt8(level, v.bytes[0] != 0 ? 1 : 0);
    case SRVT_UINT8:
    case SRVT_SINT8:
        return writer->WriteUInt8(level, v.bytes[0]);
    case SRVT_UINT16:
    case SRVT_SINT16:
        return writer->WriteUInt16(level, static_cast<std::uint16_t>(v.u64));
    case SRVT_UINT32:
        return compact ? writer->WriteVarUInt(level, static_cast<std::uint32_t>(v.u64))
                       : writer->WriteUInt32(level, static_cast<std::uint32_t>(v.u64));
    case SRVT_SINT32:
        return compact
                   ? writer->WriteVarSInt(level, static_cast<std::int32_t>(static_cast<std::uint32_t>(v.u64)))
                   : writer->WriteUInt32(level, static_cast<std::uint32_t>(v.u64));
    case SRVT_UINT64:
        return compact ? writer->WriteVarUInt64(level, v.u64) : writer->WriteUInt64(level, v.u64);
    case SRVT_SINT64:
        return compact ? writer->WriteVarSInt64(level, v.s64) : writer->WriteUInt64(level, v.u64);
    case SRVT_DOUBLE: {
        std::uint64_t bits;
        std::memcpy(&bits, &v.d, sizeof bits);
        return writer->WriteUInt64(level, bits);
    }
    case SRVT_BUFFER:
    case SRVT_CONSTBUFFER: {
        const auto *buffer = static_cast<const SRBufferRef *>(value);
        return writer->WriteVarUInt(level, buffer->length) &&
               writer->WriteBytes(level, buffer->bytes, buffer->length, false);
    }
    default:
        return 0;
    }
}
