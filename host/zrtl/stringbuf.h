// The string of the utility library: constant text it only refers to, a caller's fixed buffer, or heap
// text shared copy-on-write between copies.
//
// Nothing here throws: operations that may need memory return false and leave the string unchanged.
// Share counts are not atomic, so a string and everything sharing its text belong to one thread.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace ZRTL {

class CStringArray;

// Count argument meaning "up to the end" / "the whole C string".
inline constexpr std::uint32_t kAll = 0xFFFFFFFFu;

class CStringBuf {
public:
    enum Kind : std::uint32_t { kConst = 0, kBuffer = 1, kHeap = 2 };

    CStringBuf() noexcept;
    // Heap text is shared, constant text referred to, a caller's buffer copied into heap text. The
    // copy is empty when that copy cannot get memory; use CopyConstruct to learn about it.
    CStringBuf(const CStringBuf &other) noexcept;
    CStringBuf(CStringBuf &&other) noexcept;
    // Keeps the old value when memory runs out; use AssignSubstring(other, 0, kAll) to learn about it.
    CStringBuf &operator=(const CStringBuf &other) noexcept;
    CStringBuf &operator=(CStringBuf &&other) noexcept;
    ~CStringBuf();

    // Construction into this string; the old value is released only on success.
    void ConstructConst(const char *text) noexcept;
    bool ConstructCopy(const char *text) noexcept;
    bool ConstructCopy(const char *text, std::uint32_t length) noexcept;
    bool ConstructRange(const char *begin, const char *end) noexcept;
    void AttachBuffer(char *buffer, std::uint32_t capacity, bool keep) noexcept;
    bool CopyConstruct(const CStringBuf &other) noexcept;
    bool ConstructConcat(const CStringBuf &a, const CStringBuf &b) noexcept;
    bool ConstructSubstring(const CStringBuf &other, std::uint32_t position, std::uint32_t count) noexcept;
    bool ConstructFill(std::uint32_t count, char character) noexcept;
    bool ConstructFormat(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
    void Release() noexcept;
    static void DestroyArray(CStringBuf *array, std::uint32_t n) noexcept;

    // Assignment and change: true on success; false leaves the string unchanged.
    bool AssignSubstring(const CStringBuf &other, std::uint32_t position, std::uint32_t count) noexcept;
    bool AssignText(const char *text, std::uint32_t n) noexcept;
    bool AssignCString(const char *text) noexcept;
    bool AssignFill(char character, std::uint32_t count) noexcept;
    bool AssignFormat(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
    bool AssignFormatV(const char *format, va_list args) noexcept;
    bool AppendFormat(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
    bool AppendFormatV(const char *format, va_list args) noexcept;
    bool AppendString(const CStringBuf &other) noexcept;
    bool AppendBytes(const char *bytes, std::uint32_t n) noexcept;
    bool AppendText(const char *text, std::uint32_t n) noexcept;
    bool AppendChar(char character) noexcept;
    bool Insert(std::uint32_t position, const CStringBuf &other, std::uint32_t from,
                std::uint32_t count) noexcept;
    bool InsertFill(std::uint32_t position, std::uint32_t count, char character) noexcept;
    bool Erase(std::uint32_t position, std::uint32_t count) noexcept;
    bool SetLength(std::uint32_t n, char character) noexcept;
    bool AlignRight(std::uint32_t n, char character) noexcept;
    bool Replace(const char *search, const char *replacement) noexcept;
    bool ReplaceChars(const char *set, char character) noexcept;
    bool TrimLeft(const char *set) noexcept;
    bool TrimRight(const char *set) noexcept;
    bool Reverse() noexcept;
    bool ToLower() noexcept;
    bool ToUpper() noexcept;
    void Clear() noexcept;
    bool Swap(CStringBuf &other) noexcept;
    bool Reserve(std::uint32_t capacity, bool keep) noexcept;
    void UpdateLength() noexcept;

    // Queries. Indexes are −1 when nothing is found.
    bool Equals(const CStringBuf &other, bool ignoreCase) const noexcept;
    bool Equals(const char *text, bool ignoreCase) const noexcept;
    // With wildcards `pattern` may hold "*", "?", "[...]" and "\" escapes; without, this is Equals.
    bool Compare(const CStringBuf &pattern, bool matchCase, bool wildcards) const noexcept;
    std::int64_t FindChar(char character, std::uint32_t start) const noexcept;
    std::int64_t Find(const char *text, std::uint32_t textLength, std::uint32_t start) const noexcept;
    std::int64_t FindAnyOf(const char *set, std::uint32_t start) const noexcept;
    std::int64_t FindLastAnyOf(const char *set) const noexcept;

    // Integer text: both append. See host/zrtl/textutil.h for the flags.
    bool AssignInteger(std::uint64_t value, std::uint32_t flags, std::uint32_t size) noexcept;
    bool AppendSignedInteger(std::int64_t value, std::uint32_t flags, std::uint32_t size) noexcept;

    // Fields divided by `separator`, each a key and a value divided by `keySeparator` (as in a=1,b=2).
    std::int64_t GetField(std::uint32_t n, char separator, std::uint32_t &length) const noexcept;
    bool SplitInto(CStringArray &array, char separator) const noexcept;
    bool GetKeyValue(std::uint32_t n, CStringBuf &key, CStringBuf &value, char separator,
                     char keySeparator) const noexcept;
    bool FindKeyValue(const char *key, CStringBuf &value, char separator, char keySeparator,
                      bool ignoreCase) const noexcept;
    bool SetKeyValue(const char *key, const char *value, bool ignoreCase, char separator,
                     char keySeparator) noexcept;
    bool RemoveKeyValue(const char *key, bool ignoreCase, char separator, char keySeparator) noexcept;
    std::uint32_t CountFields(char separator) const noexcept;
    bool AppendFieldTo(CStringBuf &other, std::uint32_t n, char separator) const noexcept;

    const char *Text() const noexcept { return text_; }
    std::uint32_t Length() const noexcept { return length_; }
    Kind StorageKind() const noexcept { return kind_; }
    std::uint32_t Capacity() const noexcept { return capacity_; }
    bool IsEmpty() const noexcept { return length_ == 0; }
    // Other strings sharing this heap text (0: one owner; always 0 for other kinds).
    std::uint32_t ShareCount() const noexcept;
    // The characters for direct writing (then UpdateLength), or null when the text is constant or shared.
    char *WritableText() noexcept;

protected:
    // A caller's buffer that may be left for heap text when it is outgrown (the inline buffer).
    void AttachGrowableBuffer(char *buffer, std::uint32_t capacity) noexcept;

private:
    struct HeapHold;

    bool Writable(std::uint64_t needed) const noexcept;
    bool ReserveCore(std::uint64_t capacity, bool keep, HeapHold &hold) noexcept;
    bool MakeRoom(std::uint64_t needed, bool grow, bool keep, HeapHold &hold) noexcept;
    void DropStorage(HeapHold *hold) noexcept;
    void BecomeEmptyConst() noexcept;
    void TakeOver(CStringBuf &other) noexcept;
    bool Share(const CStringBuf &other) noexcept;
    bool CopyPart(const char *source, std::uint32_t n) noexcept;
    bool AppendRaw(const char *source, std::uint64_t n) noexcept;
    bool InsertRaw(std::uint32_t position, const char *source, std::uint32_t n, char fill, char pad) noexcept;
    bool MakeOwnCopy(HeapHold &hold) noexcept;

    const char *text_;
    std::uint32_t length_ = 0;
    Kind kind_ = kConst;
    std::uint32_t capacity_ = 0;
    bool growable_ = false;
};

// Storage of CInlineStringBuf; a base of its own so that the buffer outlives the string.
struct CInlineStringStorage {
    static constexpr std::uint32_t kSize = 256;
    char inlineText[kSize];
};

// A string over its own 256-byte buffer that moves to heap text only when it outgrows it.
class CInlineStringBuf : private CInlineStringStorage, public CStringBuf {
public:
    // `capacity` (1 to 256) limits the part of the buffer used.
    explicit CInlineStringBuf(std::uint32_t capacity = kSize) noexcept;
    CInlineStringBuf(const CInlineStringBuf &other) noexcept;
    CInlineStringBuf &operator=(const CInlineStringBuf &other) noexcept;
    CInlineStringBuf &operator=(const CStringBuf &other) noexcept;
};

} // namespace ZRTL
