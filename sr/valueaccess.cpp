// The value access layer over the value classes.
#include "sr/valueaccess.h"

#include <cstring>
#include <new>

#include "sr/types.h"

namespace {

template <class C> C *FindValue(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    CSRComponent *sub = component != nullptr ? component->FindSubComponent(uid, index) : nullptr;
    return sub != nullptr ? sub->QueryAs<C>() : nullptr;
}

template <class C>
C *CreateValue(CSRComponent *parent, std::uint32_t uid, std::uint32_t index, std::uint32_t flags) {
    SRComponentCreateInfo record;
    record.typeId = C::kTypeId;
    record.uid = uid;
    record.index = index;
    record.parent = parent;
    record.flags = flags;
    return SR_CreateComponent<C>(record);
}

template <class C>
C *GetOrCreate(CSRComponent *parent, std::uint32_t uid, std::uint32_t index, std::uint32_t createFlags,
               const typename C::Value *initialValue, const typename C::Value *value, bool notify) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (CSRComponent *found = parent->FindSubComponent(uid, index)) {
        C *existing = found->QueryAs<C>();
        if (existing != nullptr && value != nullptr) {
            existing->SetLocal(*value);
        }
        return existing;
    }
    C *created = CreateValue<C>(parent, uid, index, createFlags);
    if (created == nullptr) {
        return nullptr;
    }
    if (initialValue != nullptr) {
        created->SetLocal(*initialValue);
        if (value != nullptr && *value != *initialValue) {
            SR_CommitComponent(created, false);
        }
    }
    if (value != nullptr) {
        if (notify) {
            created->SetAndNotify(*value);
        } else {
            created->SetLocal(*value);
        }
    }
    return created;
}

template <class C>
C *Put(CSRComponent *component, std::uint32_t uid, std::uint32_t index, typename C::Value value) {
    return GetOrCreate<C>(component, uid, index, 0, nullptr, &value, false);
}

template <class C>
bool SetExisting(CSRComponent *component, std::uint32_t uid, std::uint32_t index, typename C::Value value) {
    C *found = FindValue<C>(component, uid, index);
    if (found == nullptr) {
        return false;
    }
    found->SetLocal(value);
    return true;
}

template <class C>
bool Read(CSRComponent *component, std::uint32_t uid, std::uint32_t index, typename C::Value *out) {
    C *found = FindValue<C>(component, uid, index);
    if (found == nullptr) {
        return false;
    }
    if (out != nullptr) {
        *out = found->GetLocal();
    }
    return true;
}

template <class C>
typename C::Value ReadOrZero(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    typename C::Value v{};
    Read<C>(component, uid, index, &v);
    return v;
}

} // namespace

CSRSimpleValue_bool *SR_GetOrCreateValueBool(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                             std::uint32_t createFlags, const bool *initialValue,
                                             const bool *value, bool notify) {
    return GetOrCreate<CSRSimpleValue_bool>(parent, uid, index, createFlags, initialValue, value, notify);
}
CSRSimpleValue_uint8_t *SR_GetOrCreateValueU8(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                              std::uint32_t createFlags, const std::uint8_t *initialValue,
                                              const std::uint8_t *value, bool notify) {
    return GetOrCreate<CSRSimpleValue_uint8_t>(parent, uid, index, createFlags, initialValue, value, notify);
}
CSRSimpleValue_uint16_t *SR_GetOrCreateValueU16(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                std::uint32_t createFlags, const std::uint16_t *initialValue,
                                                const std::uint16_t *value, bool notify) {
    return GetOrCreate<CSRSimpleValue_uint16_t>(parent, uid, index, createFlags, initialValue, value, notify);
}
CSRSimpleValue_uint32_t *SR_GetOrCreateValueU32(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                std::uint32_t createFlags, const std::uint32_t *initialValue,
                                                const std::uint32_t *value, bool notify) {
    return GetOrCreate<CSRSimpleValue_uint32_t>(parent, uid, index, createFlags, initialValue, value, notify);
}
namespace {

// An enum setting as its storage value: the same steps with the enum's pointers read as storage.
template <class C, typename E>
C *GetOrCreateEnum(CSRComponent *parent, std::uint32_t uid, std::uint32_t index, std::uint32_t createFlags,
                   const E *initialValue, const E *value, bool notify) {
    using Storage = typename C::Value;
    const Storage initial = initialValue != nullptr ? static_cast<Storage>(*initialValue) : Storage{};
    const Storage v = value != nullptr ? static_cast<Storage>(*value) : Storage{};
    return GetOrCreate<C>(parent, uid, index, createFlags, initialValue != nullptr ? &initial : nullptr,
                          value != nullptr ? &v : nullptr, notify);
}

} // namespace

CSRSimpleValue_uint32_t *SR_GetOrCreateIOSignalConfig(CSRComponent *parent, std::uint32_t uid,
                                                      std::uint32_t index, std::uint32_t createFlags,
                                                      const CIOSignalConfig *initialValue,
                                                      const CIOSignalConfig *value, bool notify) {
    return GetOrCreateEnum<CSRSimpleValue_uint32_t>(parent, uid, index, createFlags, initialValue, value,
                                                    notify);
}
CSRSimpleValue_uint8_t *SR_GetOrCreateIOSignalOverride(CSRComponent *parent, std::uint32_t uid,
                                                       std::uint32_t index, std::uint32_t createFlags,
                                                       const CIOSignalOverride *initialValue,
                                                       const CIOSignalOverride *value, bool notify) {
    return GetOrCreateEnum<CSRSimpleValue_uint8_t>(parent, uid, index, createFlags, initialValue, value,
                                                   notify);
}
CSRSimpleValue_uint8_t *SR_GetOrCreateIOSignalPolarity(CSRComponent *parent, std::uint32_t uid,
                                                       std::uint32_t index, std::uint32_t createFlags,
                                                       const CIOSignalPolarity *initialValue,
                                                       const CIOSignalPolarity *value, bool notify) {
    return GetOrCreateEnum<CSRSimpleValue_uint8_t>(parent, uid, index, createFlags, initialValue, value,
                                                   notify);
}
CSRSimpleValue_uint64_t *SR_GetOrCreateValueU64(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                std::uint32_t createFlags, const std::uint64_t *initialValue,
                                                const std::uint64_t *value, bool notify) {
    return GetOrCreate<CSRSimpleValue_uint64_t>(parent, uid, index, createFlags, initialValue, value, notify);
}
CSRSimpleValue_int8_t *SR_GetOrCreateValueS8(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                             std::uint32_t createFlags, const std::int8_t *initialValue,
                                             const std::int8_t *value, bool notify) {
    return GetOrCreate<CSRSimpleValue_int8_t>(parent, uid, index, createFlags, initialValue, value, notify);
}
CSRSimpleValue_int32_t *SR_GetOrCreateValueS32(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                               std::uint32_t createFlags, const std::int32_t *initialValue,
                                               const std::int32_t *value, bool notify) {
    return GetOrCreate<CSRSimpleValue_int32_t>(parent, uid, index, createFlags, initialValue, value, notify);
}

CSRSimpleValue_string *SR_GetOrCreateValueString(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                 std::uint32_t createFlags,
                                                 const ZRTL::CStringBuf *initialText,
                                                 const ZRTL::CStringBuf *text) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (CSRComponent *found = parent->FindSubComponent(uid, index)) {
        CSRSimpleValue_string *existing = found->QueryAs<CSRSimpleValue_string>();
        if (existing != nullptr && text != nullptr) {
            existing->SetLocal(text->Text());
        }
        return existing;
    }
    CSRSimpleValue_string *created = CreateValue<CSRSimpleValue_string>(parent, uid, index, createFlags);
    if (created == nullptr) {
        return nullptr;
    }
    if (text != nullptr) {
        created->SetLocal(text->Text());
    } else if (initialText != nullptr) {
        created->SetLocal(initialText->Text());
    }
    return created;
}

CSRSimpleValue_string *SR_GetOrCreateValueText(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                               const char *initialText, const char *text) {
    ZRTL::CStringBuf initial;
    ZRTL::CStringBuf given;
    initial.ConstructConst(initialText != nullptr ? initialText : "");
    given.ConstructConst(text != nullptr ? text : "");
    return SR_GetOrCreateValueString(parent, uid, index, 0, initialText != nullptr ? &initial : nullptr,
                                     text != nullptr ? &given : nullptr);
}

bool SR_SetValueString(CSRComponent *component, const char *text, std::uint32_t uid) {
    return SR_GetOrCreateValueText(component, uid, SR_NONE, nullptr, text != nullptr ? text : "") != nullptr;
}

CSRSimpleValue_bool *SR_PutValueBool(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                     bool value) {
    return Put<CSRSimpleValue_bool>(component, uid, index, value);
}
CSRSimpleValue_uint8_t *SR_PutValueU8(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                      std::uint8_t value) {
    return Put<CSRSimpleValue_uint8_t>(component, uid, index, value);
}
CSRSimpleValue_uint32_t *SR_SetValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                        std::uint32_t value) {
    return Put<CSRSimpleValue_uint32_t>(component, uid, index, value);
}
CSRSimpleValue_uint64_t *SR_PutValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                        std::uint64_t value) {
    return Put<CSRSimpleValue_uint64_t>(component, uid, index, value);
}
CSRSimpleValue_int32_t *SR_PutValueS32(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                       std::int32_t value) {
    return Put<CSRSimpleValue_int32_t>(component, uid, index, value);
}
CSRSimpleValue_uint32_t *SR_EnsureValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    return GetOrCreate<CSRSimpleValue_uint32_t>(component, uid, index, 0, nullptr, nullptr, false);
}

bool SR_GetValueBool(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    return ReadOrZero<CSRSimpleValue_bool>(component, uid, index);
}
std::int32_t SR_GetValueS32(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    return ReadOrZero<CSRSimpleValue_int32_t>(component, uid, index);
}
double SR_GetValueDouble(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    return ReadOrZero<CSRSimpleValue_double>(component, uid, index);
}
std::uint32_t SR_QueryValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    return ReadOrZero<CSRSimpleValue_uint32_t>(component, uid, index);
}
std::uint64_t SR_QueryValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    return ReadOrZero<CSRSimpleValue_uint64_t>(component, uid, index);
}
bool SR_GetValueU8(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint8_t *out) {
    return Read<CSRSimpleValue_uint8_t>(component, uid, index, out);
}
bool SR_GetValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint32_t *out) {
    return Read<CSRSimpleValue_uint32_t>(component, uid, index, out);
}
bool SR_GetValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint64_t *out) {
    return Read<CSRSimpleValue_uint64_t>(component, uid, index, out);
}

bool SR_SetValueBool(CSRComponent *component, std::uint32_t uid, std::uint32_t index, bool value) {
    return SetExisting<CSRSimpleValue_bool>(component, uid, index, value);
}
bool SR_SetValueU8(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint8_t value) {
    return SetExisting<CSRSimpleValue_uint8_t>(component, uid, index, value);
}
bool SR_SetValueU16(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint16_t value) {
    return SetExisting<CSRSimpleValue_uint16_t>(component, uid, index, value);
}
bool SR_SetExistingValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                            std::uint32_t value) {
    return SetExisting<CSRSimpleValue_uint32_t>(component, uid, index, value);
}
bool SR_SetValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint64_t value) {
    return SetExisting<CSRSimpleValue_uint64_t>(component, uid, index, value);
}
bool SR_SetValueDouble(CSRComponent *component, std::uint32_t uid, std::uint32_t index, double value) {
    return SetExisting<CSRSimpleValue_double>(component, uid, index, value);
}

std::uint8_t SR_LocalValueU8(CSRSimpleValue_uint8_t *value) {
    return value != nullptr ? value->GetLocal() : 0;
}
std::uint32_t SR_LocalValueU32(CSRSimpleValue_uint32_t *value) {
    return value != nullptr ? value->GetLocal() : 0;
}
int SR_AssignValueU32(CSRSimpleValue_uint32_t *value, std::uint32_t v) {
    if (value == nullptr) {
        return 0;
    }
    value->SetLocal(v);
    return SR_OK;
}

const ZRTL::CStringBuf &SR_GetValueStringText(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                              const ZRTL::CStringBuf &fallback) {
    CSRSimpleValue_string *found = FindValue<CSRSimpleValue_string>(component, uid, index);
    return found != nullptr ? found->GetLocalText() : fallback;
}

bool SR_GetValueString(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                       ZRTL::CStringBuf *out) {
    CSRSimpleValue_string *found = FindValue<CSRSimpleValue_string>(component, uid, index);
    if (found == nullptr) {
        return false;
    }
    if (out != nullptr) {
        out->AssignSubstring(found->GetLocalText(), 0, ZRTL::kAll);
    }
    return true;
}

std::uint32_t SR_CountNonEmptyStrings(CSRComponent *component, std::uint32_t uid, std::uint32_t firstIndex,
                                      std::uint32_t lastIndex) {
    if (component == nullptr) {
        return 0;
    }
    std::uint32_t n = 0;
    for (CSRComponent *c : component->SubComponentsRange(uid, firstIndex, lastIndex)) {
        CSRSimpleValue_string *s = c->QueryAs<CSRSimpleValue_string>();
        if (s != nullptr && !s->GetLocalText().IsEmpty()) {
            ++n;
        }
    }
    return n;
}

ZRTL::CStringBuf SR_ValueStringOrEmpty(CSRComponent *component, std::uint32_t uid, std::uint32_t index) {
    ZRTL::CStringBuf text;
    SR_GetValueString(component, uid, index, &text);
    return text;
}

bool SR_FindValueString(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                        ZRTL::CStringBuf *out) {
    if (out != nullptr) {
        out->Clear();
    }
    return SR_GetValueString(component, uid, index, out);
}

bool SR_SetExistingValueString(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                               const char *text) {
    CSRSimpleValue_string *found = FindValue<CSRSimpleValue_string>(component, uid, index);
    if (found == nullptr) {
        return false;
    }
    found->SetLocal(text);
    return true;
}

bool SR_GetValueAsVariant(SRVariantValue *out, CSRComponent *component) {
    if (component == nullptr || out == nullptr) {
        return false;
    }
    auto valueTypeOf = [](std::int32_t typeId) -> std::uint32_t {
        switch (typeId) {
        case 10:
            return SRVT_BOOL;
        case 11:
            return SRVT_UINT8;
        case 12:
            return SRVT_UINT16;
        case 13:
        case 19:
            return SRVT_UINT32;
        case 14:
        case 20:
            return SRVT_UINT64;
        case 15:
            return SRVT_SINT8;
        case 16:
            return SRVT_SINT16;
        case 17:
            return SRVT_SINT32;
        case 18:
            return SRVT_SINT64;
        case 40:
            return SRVT_DOUBLE;
        default:
            return SRVT_NONE;
        }
    };
    std::uint32_t wanted = SRVT_NONE;
    if (CSRType *declared = component->GetDeclaredType()) {
        wanted = valueTypeOf(static_cast<std::int32_t>(declared->GetId()));
    }
    if (wanted == SRVT_NONE && component->GetRealType() != nullptr) {
        wanted = valueTypeOf(static_cast<std::int32_t>(component->GetRealType()->GetId()));
    }
    if (wanted == SRVT_NONE) {
        return false;
    }
    auto *value = component->QueryAs<CSRSimpleValueBaseVariant>();
    SRVariantValue v;
    // The type names a value class; a plain component of that type (received without a class) has none.
    if (value == nullptr || !value->GetValueVariant(v) || v.valueType != wanted) {
        return false;
    }
    *out = v;
    return true;
}

bool SR_GetValueAsInt32(CSRComponent *component, std::int32_t *out) {
    SRVariantValue v;
    if (!SR_GetValueAsVariant(&v, component)) {
        return false;
    }
    std::int32_t n = 0;
    switch (v.valueType) {
    case SRVT_BOOL:
        n = v.value.bytes[0] != 0 ? 1 : 0;
        break;
    case SRVT_UINT8:
        n = v.value.bytes[0];
        break;
    case SRVT_UINT16:
        n = static_cast<std::uint16_t>(v.value.u64);
        break;
    case SRVT_SINT8:
        n = static_cast<std::int8_t>(v.value.bytes[0]);
        break;
    case SRVT_SINT16:
        n = static_cast<std::int16_t>(v.value.u64);
        break;
    case SRVT_UINT32:
    case SRVT_SINT32:
    case SRVT_UINT64:
    case SRVT_SINT64:
        n = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value.u64));
        break;
    case SRVT_DOUBLE:
        n = v.value.d > -2147483649.0 && v.value.d < 2147483648.0 ? static_cast<std::int32_t>(v.value.d) : 0;
        break;
    default:
        return true;
    }
    if (out != nullptr) {
        *out = n;
    }
    return true;
}

bool SR_ValueToUInt64(std::uint64_t *out, std::uint32_t valueType, const void *value) {
    if (out == nullptr || value == nullptr) {
        return false;
    }
    SRValueSlot v;
    std::memcpy(&v, value, sizeof v);
    switch (valueType) {
    case SRVT_BOOL:
        *out = v.bytes[0] != 0 ? 1 : 0;
        return true;
    case SRVT_UINT8:
        *out = v.bytes[0];
        return true;
    case SRVT_UINT16:
        *out = static_cast<std::uint16_t>(v.u64);
        return true;
    case SRVT_UINT32:
        *out = static_cast<std::uint32_t>(v.u64);
        return true;
    case SRVT_SINT8:
        *out = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(v.bytes[0])));
        return true;
    case SRVT_SINT16:
        *out = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(v.u64)));
        return true;
    case SRVT_SINT32:
        *out = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v.u64)));
        return true;
    case SRVT_UINT64:
    case SRVT_SINT64:
        *out = v.u64;
        return true;
    case SRVT_DOUBLE:
        // Out-of-range doubles (and NaN) have no integer; they give 0 instead of undefined behaviour.
        if (v.d >= 0 && v.d < 18446744073709551616.0) {
            *out = static_cast<std::uint64_t>(v.d);
        } else if (v.d < 0 && v.d >= -9223372036854775808.0) {
            *out = static_cast<std::uint64_t>(static_cast<std::int64_t>(v.d));
        } else {
            *out = 0;
        }
        return true;
    default:
        return false;
    }
}
