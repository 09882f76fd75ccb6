// The tagged value of the utility library, stored and compared by the configuration components.
#pragma once

#include <cstdint>

#include "host/zrtl/stringbuf.h"

namespace ZRTL {

class CVariant {
public:
    // Types 1 to 15; 0 is no value.
    enum Type : std::uint32_t {
        kNone = 0,
        kBool = 1,
        kU8 = 2,
        kU16 = 3,
        kU32 = 4,
        kU64 = 5,
        kS8 = 6,
        kS16 = 7,
        kS32 = 8,
        kS64 = 9,
        kWord = 10,        // 32-bit word, not numeric
        kTextPointer = 11, // pointer to a C string the variant does not own
        kInt = 12,
        kUInt = 13,
        kChar = 14,
        kString = 15,
    };

    CVariant() noexcept;
    // The copy has no value when its string could not get memory; use Assign to learn about it.
    CVariant(const CVariant &other) noexcept;
    // Keeps the old value when memory runs out.
    CVariant &operator=(const CVariant &other) noexcept;
    ~CVariant();

    // False for a type above 15. Values are not converted; a string is released when leaving type 15.
    bool SetType(std::uint32_t type) noexcept;
    void SetValue32(std::uint32_t value) noexcept;
    void SetValue64(std::uint32_t low, std::uint32_t high) noexcept;
    // The pointer of a type-11 variant (the caller keeps the text alive); other types ignore it.
    void SetTextPointer(const char *text) noexcept;
    // Take other's type and value; false leaves this variant unchanged. Move exchanges the strings.
    bool Assign(const CVariant &other) noexcept;
    bool Move(CVariant &other) noexcept;

    std::int64_t GetSigned64() const noexcept;
    std::uint64_t GetUnsigned64() const noexcept;
    // Type 15: the variant's string. Any other type: the library-wide temporary string, emptied on every
    // call and valid until the next one.
    const CStringBuf &GetStringRef() const noexcept;
    // The string inside the value while the type is 15, else null.
    CStringBuf *String() noexcept { return string_; }
    const CStringBuf *String() const noexcept { return string_; }
    const char *TextPointer() const noexcept;

    std::uint32_t GetType() const noexcept { return type_; }
    std::uint32_t Size() const noexcept;
    bool IsNumeric() const noexcept;
    bool IsSigned() const noexcept;
    // Mode 0: equal; −1: this below other; 1: this above other. Strict: different types never compare.
    bool Compare(const CVariant &other, int mode, bool strict) const noexcept;

private:
    template <typename T> T Get() const noexcept;
    template <typename T> void Put(T value) noexcept;

    std::uint32_t type_ = kNone;
    alignas(8) unsigned char value_[sizeof(CStringBuf)];
    CStringBuf *string_ = nullptr;
};

} // namespace ZRTL
