#include "host/zrtl/variant.h"

#include <cstring>
#include <new>
#include <utility>

#include "host/zrtl/containers.h"

namespace ZRTL {
namespace {

constexpr std::uint32_t kTypeCount = 16;
constexpr std::uint8_t kSizes[kTypeCount] = {0, 1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 4, 4, 4, 1, 0};
constexpr bool kNumeric[kTypeCount] = {false, false, true,  true,  true, true, true, true,
                                       true,  true,  false, false, true, true, true, false};
constexpr bool kSigned[kTypeCount] = {false, false, false, false, false, false, true, true,
                                      true,  true,  false, false, true,  false, true, false};

// The temporary string of GetStringRef, made once on first use and released at exit.
CStringBuf &TemporaryString() {
    static CStringBuf *const variant_getstring_ref_tmp = [] {
        static CStringBuf text;
        RegisterExitCallback(
            kExitListSecond, [](void *argument) { static_cast<CStringBuf *>(argument)->Release(); }, &text);
        return &text;
    }();
    return *variant_getstring_ref_tmp;
}

} // namespace

template <typename T> T CVariant::Get() const noexcept {
    T value;
    std::memcpy(&value, value_, sizeof value);
    return value;
}

template <typename T> void CVariant::Put(T value) noexcept {
    std::memcpy(value_, &value, sizeof value);
}

CVariant::CVariant() noexcept {
    std::memset(value_, 0, sizeof value_);
}

CVariant::CVariant(const CVariant &other) noexcept : CVariant() {
    Assign(other);
}

CVariant &CVariant::operator=(const CVariant &other) noexcept {
    Assign(other);
    return *this;
}

CVariant::~CVariant() {
    SetType(kNone);
}

bool CVariant::SetType(std::uint32_t type) noexcept {
    if (type >= kTypeCount) {
        return false;
    }
    if (type == type_) {
        return true;
    }
    if (type_ == kString) {
        string_->~CStringBuf();
        string_ = nullptr;
        std::memset(value_, 0, sizeof value_);
    }
    if (type == kString) {
        string_ = new (value_) CStringBuf();
    }
    type_ = type;
    return true;
}

void CVariant::SetValue32(std::uint32_t value) noexcept {
    switch (type_) {
    case kBool:
        Put<std::uint8_t>(value != 0);
        break;
    case kU8:
    case kS8:
    case kChar:
        Put(static_cast<std::uint8_t>(value));
        break;
    case kU16:
    case kS16:
        Put(static_cast<std::uint16_t>(value));
        break;
    case kU64:
        Put<std::uint64_t>(value);
        break;
    case kS64:
        Put<std::int64_t>(static_cast<std::int32_t>(value));
        break;
    case kWord:
    case kTextPointer:
        Put<std::uint64_t>(0);
        break;
    case kString:
        string_->Clear();
        break;
    case kNone:
        break;
    default:
        Put(value);
        break;
    }
}

void CVariant::SetValue64(std::uint32_t low, std::uint32_t high) noexcept {
    switch (type_) {
    case kBool:
        Put<std::uint8_t>((low | high) != 0);
        break;
    case kU64:
    case kS64:
        Put((static_cast<std::uint64_t>(high) << 32) | low);
        break;
    default:
        SetValue32(low);
        break;
    }
}

void CVariant::SetTextPointer(const char *text) noexcept {
    if (type_ == kTextPointer) {
        Put(text);
    }
}

const char *CVariant::TextPointer() const noexcept {
    return type_ == kTextPointer ? Get<const char *>() : nullptr;
}

bool CVariant::Assign(const CVariant &other) noexcept {
    if (&other == this) {
        return true;
    }
    if (other.type_ == kString) {
        if (type_ == kString) {
            return string_->AssignSubstring(*other.string_, 0, kAll);
        }
        CStringBuf copy; // first, so that a failure leaves this variant as it was
        if (!copy.AssignSubstring(*other.string_, 0, kAll)) {
            return false;
        }
        SetType(kString);
        *string_ = std::move(copy);
        return true;
    }
    SetType(other.type_);
    if (type_ != kNone) {
        // Bytes, halves, words and 64-bit values alike: the whole value field.
        std::memcpy(value_, other.value_, sizeof(std::uint64_t));
    }
    return true;
}

bool CVariant::Move(CVariant &other) noexcept {
    if (&other == this) {
        return true;
    }
    if (other.type_ != kString) {
        return Assign(other);
    }
    if (type_ == kString) {
        return string_->Swap(*other.string_);
    }
    const std::uint32_t oldType = type_;
    std::uint64_t oldValue = 0;
    std::memcpy(&oldValue, value_, sizeof oldValue);
    SetType(kString);
    if (!string_->Swap(*other.string_)) {
        SetType(oldType);
        std::memcpy(value_, &oldValue, sizeof oldValue);
        return false;
    }
    return true;
}

std::int64_t CVariant::GetSigned64() const noexcept {
    return static_cast<std::int64_t>(GetUnsigned64());
}

std::uint64_t CVariant::GetUnsigned64() const noexcept {
    switch (type_) {
    case kBool:
        return Get<std::uint8_t>() != 0;
    case kU8:
        return Get<std::uint8_t>();
    case kU16:
        return Get<std::uint16_t>();
    case kU32:
    case kUInt:
        return Get<std::uint32_t>();
    case kU64:
    case kS64:
        return Get<std::uint64_t>();
    case kS8:
    case kChar:
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(Get<std::int8_t>()));
    case kS16:
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(Get<std::int16_t>()));
    case kS32:
    case kInt:
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(Get<std::int32_t>()));
    default:
        return 0;
    }
}

const CStringBuf &CVariant::GetStringRef() const noexcept {
    if (type_ == kString) {
        return *string_;
    }
    CStringBuf &text = TemporaryString();
    text.Clear();
    return text;
}

std::uint32_t CVariant::Size() const noexcept {
    return kSizes[type_];
}
bool CVariant::IsNumeric() const noexcept {
    return kNumeric[type_];
}
bool CVariant::IsSigned() const noexcept {
    return kSigned[type_];
}

bool CVariant::Compare(const CVariant &other, int mode, bool strict) const noexcept {
    if (mode < -1 || mode > 1) {
        return false;
    }
    if (type_ == other.type_ && mode == 0) {
        switch (type_) {
        case kNone:
            return true;
        case kBool:
        case kU8:
        case kS8:
        case kChar:
            return Get<std::uint8_t>() == other.Get<std::uint8_t>();
        case kU16:
        case kS16:
            return Get<std::uint16_t>() == other.Get<std::uint16_t>();
        case kU64:
        case kS64:
            return Get<std::uint64_t>() == other.Get<std::uint64_t>();
        case kTextPointer: {
            const char *a = Get<const char *>();
            const char *b = other.Get<const char *>();
            return a == nullptr || b == nullptr ? a == b : std::strcmp(a, b) == 0;
        }
        case kString:
            return string_->Equals(*other.string_, false);
        default:
            return Get<std::uint32_t>() == other.Get<std::uint32_t>();
        }
    }
    if ((strict && type_ != other.type_) || !IsNumeric() || !other.IsNumeric()) {
        return false;
    }
    const std::uint64_t a = GetUnsigned64();
    const std::uint64_t b = other.GetUnsigned64();
    int order = 0;
    if (IsSigned() && other.IsSigned()) {
        order = static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b) ? -1 : a == b ? 0 : 1;
    } else if (IsSigned() && static_cast<std::int64_t>(a) < 0) {
        order = -1; // a negative value is below every unsigned one
    } else if (other.IsSigned() && static_cast<std::int64_t>(b) < 0) {
        order = 1;
    } else {
        order = a < b ? -1 : a == b ? 0 : 1;
    }
    return order == mode;
}

} // namespace ZRTL
