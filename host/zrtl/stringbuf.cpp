#include "host/zrtl/stringbuf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/zrtl/alloc.h"
#include "host/zrtl/textutil.h"

namespace ZRTL {
namespace {

const char kEmptyText[1] = {0};
// Capacities must stay below this (a heap block adds the share count and must fit in 32 bits).
constexpr std::uint64_t kCapacityLimit = 0xFFFFFFFEu;
constexpr std::uint16_t kMaxShares = 0xFFFF;
constexpr std::size_t kFormatBufferSize = 4096;

// Heap text is one block: a 16-bit share count, then the characters.
std::uint16_t &ShareCountOf(const char *text) {
    return *reinterpret_cast<std::uint16_t *>(const_cast<char *>(text) - sizeof(std::uint16_t));
}

void *BlockOf(const char *text) {
    return const_cast<char *>(text) - sizeof(std::uint16_t);
}

char *NewHeapText(std::uint64_t capacity) {
    if (capacity == 0 || capacity >= kCapacityLimit) {
        return nullptr;
    }
    void *block = MemAlloc(capacity + sizeof(std::uint16_t));
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<std::uint16_t *>(block) = 0;
    char *text = static_cast<char *>(block) + sizeof(std::uint16_t);
    text[0] = 0;
    return text;
}

char UpperC(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerC(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool InSet(const char *set, char c) {
    return set != nullptr && c != 0 && std::strchr(set, c) != nullptr;
}

bool SameText(const char *a, const char *b, std::uint32_t n, bool ignoreCase) {
    if (!ignoreCase) {
        return std::memcmp(a, b, n) == 0;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (UpperC(a[i]) != UpperC(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Holds an unshared heap block that an operation gave up until the operation no longer reads from it,
// so that sources inside the string's own text stay valid while the result is written.
struct CStringBuf::HeapHold {
    void *block = nullptr;
    HeapHold() = default;
    HeapHold(const HeapHold &) = delete;
    HeapHold &operator=(const HeapHold &) = delete;
    ~HeapHold() { MemFree(block); }
};

CStringBuf::CStringBuf() noexcept : text_(kEmptyText) {}

CStringBuf::CStringBuf(const CStringBuf &other) noexcept : text_(kEmptyText) {
    CopyConstruct(other);
}

CStringBuf::CStringBuf(CStringBuf &&other) noexcept : text_(kEmptyText) {
    if (other.kind_ == kBuffer && other.growable_) {
        // An inline buffer dies with its owner: copy it.
        CopyConstruct(other);
        return;
    }
    TakeOver(other);
}

CStringBuf &CStringBuf::operator=(const CStringBuf &other) noexcept {
    if (this != &other) {
        AssignSubstring(other, 0, kAll);
    }
    return *this;
}

CStringBuf &CStringBuf::operator=(CStringBuf &&other) noexcept {
    if (this == &other) {
        return *this;
    }
    if (other.kind_ == kBuffer && other.growable_) {
        AssignSubstring(other, 0, kAll);
        return *this;
    }
    TakeOver(other);
    return *this;
}

CStringBuf::~CStringBuf() {
    DropStorage(nullptr);
}

std::uint32_t CStringBuf::ShareCount() const noexcept {
    return kind_ == kHeap ? ShareCountOf(text_) : 0;
}

char *CStringBuf::WritableText() noexcept {
    if (kind_ == kBuffer || (kind_ == kHeap && ShareCountOf(text_) == 0)) {
        return const_cast<char *>(text_);
    }
    return nullptr;
}

// ---- storage primitives

void CStringBuf::BecomeEmptyConst() noexcept {
    text_ = kEmptyText;
    length_ = 0;
    kind_ = kConst;
    capacity_ = 0;
    growable_ = false;
}

void CStringBuf::DropStorage(HeapHold *hold) noexcept {
    if (kind_ == kHeap) {
        std::uint16_t &shares = ShareCountOf(text_);
        if (shares > 0) {
            --shares;
        } else if (hold != nullptr) {
            MemFree(hold->block);
            hold->block = BlockOf(text_);
        } else {
            MemFree(BlockOf(text_));
        }
    }
    BecomeEmptyConst();
}

// Takes other's storage as it is; other becomes empty. Other must not be an inline buffer.
void CStringBuf::TakeOver(CStringBuf &other) noexcept {
    if (&other == this) {
        return;
    }
    DropStorage(nullptr);
    text_ = other.text_;
    length_ = other.length_;
    kind_ = other.kind_;
    capacity_ = other.capacity_;
    other.BecomeEmptyConst();
}

// Refers to other's constant text or shares its heap text. False only at the share limit, where the
// caller copies instead: a wrapped count would free text that others still use.
bool CStringBuf::Share(const CStringBuf &other) noexcept {
    if (other.kind_ == kHeap) {
        std::uint16_t &shares = ShareCountOf(other.text_);
        if (shares == kMaxShares) {
            return false;
        }
        ++shares; // before dropping our own, which may be the same block
    }
    DropStorage(nullptr);
    text_ = other.text_;
    length_ = other.length_;
    kind_ = other.kind_;
    capacity_ = other.capacity_;
    return true;
}

bool CStringBuf::Writable(std::uint64_t needed) const noexcept {
    return capacity_ >= needed && !(kind_ == kHeap && ShareCountOf(text_) > 0);
}

bool CStringBuf::ReserveCore(std::uint64_t capacity, bool keep, HeapHold &hold) noexcept {
    const bool shared = kind_ == kHeap && ShareCountOf(text_) > 0;
    if (capacity == capacity_ && !shared) {
        return true;
    }
    if (kind_ == kBuffer) {
        if (!growable_) {
            return false; // a caller's buffer cannot change its size
        }
        if (capacity <= capacity_) {
            // The inline buffer is still big enough: stay in it.
            if (!keep) {
                length_ = 0;
            } else if (length_ >= capacity) {
                length_ = capacity == 0 ? 0 : static_cast<std::uint32_t>(capacity - 1);
            }
            const_cast<char *>(text_)[length_] = 0;
            return true;
        }
    }
    if (capacity == 0) {
        DropStorage(&hold);
        return true;
    }
    char *text = NewHeapText(capacity);
    if (text == nullptr) {
        return false;
    }
    std::uint32_t n = 0;
    if (keep) {
        n = static_cast<std::uint32_t>(std::min<std::uint64_t>(length_, capacity - 1));
        std::memcpy(text, text_, n);
        text[n] = 0;
    }
    DropStorage(&hold);
    text_ = text;
    length_ = n;
    kind_ = kHeap;
    capacity_ = static_cast<std::uint32_t>(capacity);
    return true;
}

// Makes the string writable for `needed` bytes; `grow` applies the growth rule of appends.
bool CStringBuf::MakeRoom(std::uint64_t needed, bool grow, bool keep, HeapHold &hold) noexcept {
    if (Writable(needed)) {
        return true;
    }
    std::uint64_t capacity = needed;
    if (grow) {
        capacity = needed + needed / 2;
        if (capacity >= kCapacityLimit) {
            capacity = needed;
        }
    }
    return ReserveCore(capacity, keep, hold);
}

bool CStringBuf::MakeOwnCopy(HeapHold &hold) noexcept {
    return MakeRoom(static_cast<std::uint64_t>(length_) + 1, false, true, hold);
}

// Assigns n characters from source, which may lie inside this string's own text.
bool CStringBuf::CopyPart(const char *source, std::uint32_t n) noexcept {
    HeapHold hold;
    if (!MakeRoom(static_cast<std::uint64_t>(n) + 1, false, false, hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    if (n > 0) {
        std::memmove(text, source, n);
    }
    text[n] = 0;
    length_ = n;
    return true;
}

bool CStringBuf::AppendRaw(const char *source, std::uint64_t n) noexcept {
    if (n == 0) {
        return true;
    }
    const std::uint64_t needed = length_ + n + 1;
    if (needed >= kCapacityLimit) {
        return false;
    }
    HeapHold hold;
    if (!MakeRoom(needed, true, true, hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::memmove(text + length_, source, n);
    length_ += static_cast<std::uint32_t>(n);
    text[length_] = 0;
    return true;
}

// Inserts n characters from source (or n fill characters when source is null) at position; a position
// beyond the end is first padded to with `pad`. Source must not lie inside this string's text.
bool CStringBuf::InsertRaw(std::uint32_t position, const char *source, std::uint32_t n, char fill,
                           char pad) noexcept {
    if (n == 0 && position <= length_) {
        return true;
    }
    const std::uint64_t newLength = static_cast<std::uint64_t>(std::max(position, length_)) + n;
    if (newLength + 1 >= kCapacityLimit) {
        return false;
    }
    HeapHold hold;
    if (!MakeRoom(newLength + 1, true, true, hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    if (position > length_) {
        std::memset(text + length_, pad, position - length_);
    } else {
        std::memmove(text + position + n, text + position, length_ - position);
    }
    if (source != nullptr) {
        std::memmove(text + position, source, n);
    } else {
        std::memset(text + position, fill, n);
    }
    length_ = static_cast<std::uint32_t>(newLength);
    text[length_] = 0;
    return true;
}

// ---- construction and release

void CStringBuf::ConstructConst(const char *text) noexcept {
    DropStorage(nullptr);
    if (text == nullptr) {
        return;
    }
    const std::size_t n = std::strlen(text);
    if (n >= kCapacityLimit) {
        return;
    }
    text_ = text;
    length_ = static_cast<std::uint32_t>(n);
}

bool CStringBuf::ConstructCopy(const char *text) noexcept {
    if (text == nullptr) {
        DropStorage(nullptr);
        return true;
    }
    const std::size_t n = std::strlen(text);
    if (n + 1 >= kCapacityLimit) {
        return false;
    }
    return ConstructCopy(text, static_cast<std::uint32_t>(n));
}

bool CStringBuf::ConstructCopy(const char *text, std::uint32_t length) noexcept {
    if (text == nullptr && length > 0) {
        return false;
    }
    char *copy = NewHeapText(static_cast<std::uint64_t>(length) + 1);
    if (copy == nullptr) {
        return false;
    }
    if (length > 0) {
        std::memcpy(copy, text, length);
    }
    copy[length] = 0;
    DropStorage(nullptr);
    text_ = copy;
    length_ = length;
    kind_ = kHeap;
    capacity_ = length + 1;
    return true;
}

bool CStringBuf::ConstructRange(const char *begin, const char *end) noexcept {
    if (end == nullptr) {
        return ConstructCopy(begin);
    }
    if (begin == nullptr || end < begin || static_cast<std::uint64_t>(end - begin) + 1 >= kCapacityLimit) {
        return false;
    }
    return ConstructCopy(begin, static_cast<std::uint32_t>(end - begin));
}

void CStringBuf::AttachBuffer(char *buffer, std::uint32_t capacity, bool keep) noexcept {
    DropStorage(nullptr);
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    text_ = buffer;
    kind_ = kBuffer;
    capacity_ = capacity;
    const std::size_t n = keep ? strnlen(buffer, capacity) : capacity;
    if (n < capacity) {
        length_ = static_cast<std::uint32_t>(n);
    } else {
        buffer[0] = 0;
        length_ = 0;
    }
}

void CStringBuf::AttachGrowableBuffer(char *buffer, std::uint32_t capacity) noexcept {
    AttachBuffer(buffer, capacity, false);
    growable_ = kind_ == kBuffer;
}

bool CStringBuf::CopyConstruct(const CStringBuf &other) noexcept {
    if (&other == this) {
        return true;
    }
    if (other.kind_ != kBuffer && Share(other)) {
        return true;
    }
    return ConstructCopy(other.text_, other.length_);
}

bool CStringBuf::ConstructConcat(const CStringBuf &a, const CStringBuf &b) noexcept {
    if (a.length_ == 0) {
        return CopyConstruct(b);
    }
    if (b.length_ == 0) {
        return CopyConstruct(a);
    }
    const std::uint64_t n = static_cast<std::uint64_t>(a.length_) + b.length_;
    char *text = NewHeapText(n + 1);
    if (text == nullptr) {
        return false;
    }
    std::memcpy(text, a.text_, a.length_);
    std::memcpy(text + a.length_, b.text_, b.length_);
    text[n] = 0;
    DropStorage(nullptr);
    text_ = text;
    length_ = static_cast<std::uint32_t>(n);
    kind_ = kHeap;
    capacity_ = static_cast<std::uint32_t>(n + 1);
    return true;
}

bool CStringBuf::ConstructSubstring(const CStringBuf &other, std::uint32_t position,
                                    std::uint32_t count) noexcept {
    const std::uint32_t start = std::min(position, other.length_);
    const std::uint32_t n = std::min(count, other.length_ - start);
    if (start == 0 && n == other.length_) {
        return CopyConstruct(other);
    }
    return ConstructCopy(other.text_ + start, n);
}

bool CStringBuf::ConstructFill(std::uint32_t count, char character) noexcept {
    char *text = NewHeapText(static_cast<std::uint64_t>(count) + 1);
    if (text == nullptr) {
        return false;
    }
    const std::uint32_t n = character != 0 ? count : 0;
    std::memset(text, character, n);
    text[n] = 0;
    DropStorage(nullptr);
    text_ = text;
    length_ = n;
    kind_ = kHeap;
    capacity_ = count + 1;
    return true;
}

bool CStringBuf::ConstructFormat(const char *format, ...) noexcept {
    CStringBuf result;
    va_list args;
    va_start(args, format);
    const bool ok = result.AssignFormatV(format, args);
    va_end(args);
    if (ok) {
        TakeOver(result);
    }
    return ok;
}

void CStringBuf::Release() noexcept {
    DropStorage(nullptr);
}

void CStringBuf::DestroyArray(CStringBuf *array, std::uint32_t n) noexcept {
    for (std::uint32_t i = 0; array != nullptr && i < n; ++i) {
        array[i].Release();
    }
}

// ---- assignment and change

bool CStringBuf::AssignSubstring(const CStringBuf &other, std::uint32_t position,
                                 std::uint32_t count) noexcept {
    if (position > other.length_) {
        return false;
    }
    const std::uint32_t n = std::min(count, other.length_ - position);
    const bool whole = position == 0 && n == other.length_;
    if (whole && &other == this) {
        return true;
    }
    const bool ownsRoom =
        kind_ == kHeap && ShareCountOf(text_) == 0 && capacity_ >= static_cast<std::uint64_t>(n) + 1;
    if (whole && other.kind_ != kBuffer && kind_ != kBuffer && !ownsRoom && Share(other)) {
        return true;
    }
    return CopyPart(other.text_ + position, n);
}

bool CStringBuf::AssignText(const char *text, std::uint32_t n) noexcept {
    if (text == nullptr) {
        Clear();
        return true;
    }
    if (text == text_) {
        // Our own text: only cut it. Constant or shared text gets its own copy first.
        return n >= length_ || CopyPart(text_, n);
    }
    return CopyPart(text, static_cast<std::uint32_t>(strnlen(text, n)));
}

bool CStringBuf::AssignCString(const char *text) noexcept {
    if (text == nullptr) {
        Clear();
        return true;
    }
    if (text == text_) {
        if (kind_ == kConst) {
            length_ =
                static_cast<std::uint32_t>(std::min<std::size_t>(std::strlen(text_), kCapacityLimit - 1));
        } else {
            UpdateLength();
        }
        return true;
    }
    const std::size_t n = std::strlen(text);
    if (n + 1 >= kCapacityLimit) {
        return false;
    }
    if (kind_ == kBuffer || (kind_ == kHeap && ShareCountOf(text_) == 0 && capacity_ > n)) {
        return CopyPart(text, static_cast<std::uint32_t>(n));
    }
    DropStorage(nullptr);
    text_ = text;
    length_ = static_cast<std::uint32_t>(n);
    return true;
}

bool CStringBuf::AssignFill(char character, std::uint32_t count) noexcept {
    if (count == 0) {
        count = 1;
    }
    HeapHold hold;
    if (!MakeRoom(static_cast<std::uint64_t>(count) + 1, false, false, hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    const std::uint32_t n = character != 0 ? count : 0;
    std::memset(text, character, n);
    text[n] = 0;
    length_ = n;
    return true;
}

bool CStringBuf::AssignFormat(const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const bool ok = AssignFormatV(format, args);
    va_end(args);
    return ok;
}

bool CStringBuf::AppendFormat(const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const bool ok = AppendFormatV(format, args);
    va_end(args);
    return ok;
}

bool CStringBuf::AssignFormatV(const char *format, va_list args) noexcept {
    if (format == nullptr) {
        return false;
    }
    // Formatting first into a work buffer also makes arguments that point into this string safe.
    char work[kFormatBufferSize];
    const int r = std::vsnprintf(work, sizeof work, format, args);
    if (r < 0 || static_cast<std::size_t>(r) >= sizeof work) {
        return false;
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(r) + 1;
    HeapHold hold;
    if (!Writable(needed) && !ReserveCore(needed + needed / 2, false, hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::memcpy(text, work, static_cast<std::size_t>(r) + 1);
    length_ = static_cast<std::uint32_t>(r);
    return true;
}

bool CStringBuf::AppendFormatV(const char *format, va_list args) noexcept {
    if (format == nullptr) {
        return false;
    }
    char work[kFormatBufferSize];
    const int r = std::vsnprintf(work, sizeof work, format, args);
    if (r < 0 || static_cast<std::size_t>(r) >= sizeof work) {
        return false;
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(length_) + r + 1;
    HeapHold hold;
    if (!Writable(needed) && !ReserveCore(needed + needed / 2, true, hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::memcpy(text + length_, work, static_cast<std::size_t>(r) + 1);
    length_ += static_cast<std::uint32_t>(r);
    return true;
}

bool CStringBuf::AppendString(const CStringBuf &other) noexcept {
    if (length_ == 0) {
        return AssignSubstring(other, 0, kAll);
    }
    return AppendRaw(other.text_, other.length_);
}

bool CStringBuf::AppendBytes(const char *bytes, std::uint32_t n) noexcept {
    if (bytes == nullptr && n > 0) {
        return false;
    }
    return AppendRaw(bytes, n);
}

bool CStringBuf::AppendText(const char *text, std::uint32_t n) noexcept {
    if (text == nullptr) {
        return true;
    }
    return AppendRaw(text, strnlen(text, n));
}

bool CStringBuf::AppendChar(char character) noexcept {
    return AppendRaw(&character, 1);
}

bool CStringBuf::Insert(std::uint32_t position, const CStringBuf &other, std::uint32_t from,
                        std::uint32_t count) noexcept {
    if (&other == this) {
        // The part would move under our feet: take it apart first (sharing when it is the whole).
        CStringBuf part;
        return part.ConstructSubstring(*this, from, count) && Insert(position, part, 0, kAll);
    }
    const std::uint32_t start = std::min(from, other.length_);
    const std::uint32_t n = std::min(count, other.length_ - start);
    return InsertRaw(position, other.text_ + start, n, ' ', ' ');
}

bool CStringBuf::InsertFill(std::uint32_t position, std::uint32_t count, char character) noexcept {
    if (character == 0) {
        return false; // a NUL inside the text would cut it
    }
    return InsertRaw(position, nullptr, count, character, character);
}

bool CStringBuf::Erase(std::uint32_t position, std::uint32_t count) noexcept {
    if (position >= length_) {
        return true;
    }
    const std::uint32_t n = std::min(count, length_ - position);
    if (n == 0) {
        return true;
    }
    HeapHold hold;
    if (!MakeOwnCopy(hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::memmove(text + position, text + position + n, length_ - position - n);
    length_ -= n;
    text[length_] = 0;
    return true;
}

bool CStringBuf::SetLength(std::uint32_t n, char character) noexcept {
    if (n <= length_) {
        return n == length_ || CopyPart(text_, n);
    }
    if (character == 0) {
        return false;
    }
    return InsertRaw(length_, nullptr, n - length_, character, character);
}

bool CStringBuf::AlignRight(std::uint32_t n, char character) noexcept {
    if (length_ >= n) {
        return length_ == n || CopyPart(text_ + (length_ - n), n);
    }
    if (character == 0) {
        return false;
    }
    return InsertRaw(0, nullptr, n - length_, character, character);
}

bool CStringBuf::Replace(const char *search, const char *replacement) noexcept {
    if (search == nullptr || *search == 0) {
        return false;
    }
    if (replacement == nullptr) {
        replacement = "";
    }
    const auto inside = [this](const char *p) {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto begin = reinterpret_cast<std::uintptr_t>(text_);
        return at >= begin && at < begin + std::max<std::uint64_t>(capacity_, length_ + 1ULL);
    };
    if (inside(search) || inside(replacement)) {
        return false;
    }
    const std::string_view text(text_, length_);
    const std::string_view from(search);
    const std::string_view to(replacement);
    std::uint64_t hits = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, at + from.size())) {
        ++hits;
    }
    if (hits == 0) {
        return true;
    }
    const std::uint64_t newLength = length_ - hits * from.size() + hits * to.size();
    if (newLength + 1 >= kCapacityLimit) {
        return false;
    }
    char *work = static_cast<char *>(MemAlloc(newLength + 1));
    if (work == nullptr) {
        return false;
    }
    std::size_t out = 0;
    std::size_t in = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, in)) {
        std::memcpy(work + out, text_ + in, at - in);
        out += at - in;
        std::memcpy(work + out, to.data(), to.size());
        out += to.size();
        in = at + from.size();
    }
    std::memcpy(work + out, text_ + in, length_ - in);
    const bool ok = CopyPart(work, static_cast<std::uint32_t>(newLength));
    MemFree(work);
    return ok;
}

bool CStringBuf::ReplaceChars(const char *set, char character) noexcept {
    std::uint32_t first = 0;
    while (first < length_ && !InSet(set, text_[first])) {
        ++first;
    }
    if (first == length_) {
        return true;
    }
    HeapHold hold;
    if (!MakeOwnCopy(hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::uint32_t out = first;
    for (std::uint32_t in = first; in < length_; ++in) {
        if (!InSet(set, text[in])) {
            text[out++] = text[in];
        } else if (character != 0) {
            text[out++] = character;
        }
    }
    length_ = out;
    text[out] = 0;
    return true;
}

bool CStringBuf::TrimLeft(const char *set) noexcept {
    std::uint32_t n = 0;
    while (n < length_ && InSet(set, text_[n])) {
        ++n;
    }
    return n == 0 || CopyPart(text_ + n, length_ - n);
}

bool CStringBuf::TrimRight(const char *set) noexcept {
    std::uint32_t n = length_;
    while (n > 0 && InSet(set, text_[n - 1])) {
        --n;
    }
    return n == length_ || CopyPart(text_, n);
}

bool CStringBuf::Reverse() noexcept {
    if (length_ < 2) {
        return true;
    }
    HeapHold hold;
    if (!MakeOwnCopy(hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::reverse(text, text + length_);
    return true;
}

bool CStringBuf::ToLower() noexcept {
    std::uint32_t first = 0;
    while (first < length_ && LowerC(text_[first]) == text_[first]) {
        ++first;
    }
    if (first == length_) {
        return true;
    }
    HeapHold hold;
    if (!MakeOwnCopy(hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::transform(text + first, text + length_, text + first, LowerC);
    return true;
}

bool CStringBuf::ToUpper() noexcept {
    std::uint32_t first = 0;
    while (first < length_ && UpperC(text_[first]) == text_[first]) {
        ++first;
    }
    if (first == length_) {
        return true;
    }
    HeapHold hold;
    if (!MakeOwnCopy(hold)) {
        return false;
    }
    char *text = const_cast<char *>(text_);
    std::transform(text + first, text + length_, text + first, UpperC);
    return true;
}

void CStringBuf::Clear() noexcept {
    if (kind_ == kBuffer || (kind_ == kHeap && ShareCountOf(text_) == 0)) {
        const_cast<char *>(text_)[0] = 0;
        length_ = 0;
        return;
    }
    DropStorage(nullptr);
}

bool CStringBuf::Swap(CStringBuf &other) noexcept {
    if (&other == this) {
        return true;
    }
    const bool exchange = (kind_ == kConst && other.kind_ != kBuffer) ||
                          (kind_ == kHeap && other.kind_ == kHeap && other.capacity_ >= capacity_);
    if (!exchange) {
        return AssignSubstring(other, 0, kAll);
    }
    std::swap(text_, other.text_);
    std::swap(length_, other.length_);
    std::swap(kind_, other.kind_);
    std::swap(capacity_, other.capacity_);
    return true;
}

bool CStringBuf::Reserve(std::uint32_t capacity, bool keep) noexcept {
    HeapHold hold;
    return ReserveCore(capacity, keep, hold);
}

void CStringBuf::UpdateLength() noexcept {
    char *text = WritableText();
    if (text == nullptr) {
        return;
    }
    std::size_t n = strnlen(text, capacity_);
    if (n == capacity_) {
        n = capacity_ - 1;
        text[n] = 0;
    }
    length_ = static_cast<std::uint32_t>(n);
}

// ---- queries

bool CStringBuf::Equals(const CStringBuf &other, bool ignoreCase) const noexcept {
    return length_ == other.length_ && SameText(text_, other.text_, length_, ignoreCase);
}

bool CStringBuf::Equals(const char *text, bool ignoreCase) const noexcept {
    if (text == nullptr) {
        text = kEmptyText;
    }
    return strnlen(text, static_cast<std::size_t>(length_) + 1) == length_ &&
           SameText(text_, text, length_, ignoreCase);
}

bool CStringBuf::Compare(const CStringBuf &pattern, bool matchCase, bool wildcards) const noexcept {
    if (!wildcards) {
        return Equals(pattern, !matchCase);
    }
    return MatchWildcard(pattern.text_, pattern.length_, text_, length_, !matchCase);
}

std::int64_t CStringBuf::FindChar(char character, std::uint32_t start) const noexcept {
    if (start >= length_) {
        return -1;
    }
    const void *at = std::memchr(text_ + start, character, length_ - start);
    return at == nullptr ? -1 : static_cast<const char *>(at) - text_;
}

std::int64_t CStringBuf::Find(const char *text, std::uint32_t textLength,
                              std::uint32_t start) const noexcept {
    if (text == nullptr || start >= length_) {
        return -1;
    }
    const std::size_t n = textLength == kAll ? std::strlen(text) : textLength;
    if (n == 0) {
        return -1;
    }
    const std::size_t at = std::string_view(text_, length_).find(std::string_view(text, n), start);
    return at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at);
}

std::int64_t CStringBuf::FindAnyOf(const char *set, std::uint32_t start) const noexcept {
    for (std::uint32_t i = start; i < length_; ++i) {
        if (InSet(set, text_[i])) {
            return i;
        }
    }
    return -1;
}

std::int64_t CStringBuf::FindLastAnyOf(const char *set) const noexcept {
    for (std::uint32_t i = length_; i > 0; --i) {
        if (InSet(set, text_[i - 1])) {
            return i - 1;
        }
    }
    return -1;
}

// ---- the inline string

CInlineStringBuf::CInlineStringBuf(std::uint32_t capacity) noexcept {
    AttachGrowableBuffer(inlineText, std::clamp<std::uint32_t>(capacity, 1, kSize));
}

CInlineStringBuf::CInlineStringBuf(const CInlineStringBuf &other) noexcept
    : CInlineStringStorage(), CStringBuf() {
    AttachGrowableBuffer(inlineText, kSize);
    AssignSubstring(other, 0, kAll);
}

CInlineStringBuf &CInlineStringBuf::operator=(const CInlineStringBuf &other) noexcept {
    if (this != &other) {
        AssignSubstring(other, 0, kAll);
    }
    return *this;
}

CInlineStringBuf &CInlineStringBuf::operator=(const CStringBuf &other) noexcept {
    if (static_cast<const CStringBuf *>(this) != &other) {
        AssignSubstring(other, 0, kAll);
    }
    return *this;
}

} // namespace ZRTL
