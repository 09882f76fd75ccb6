// Containers of the utility library: growable arrays with overflow-checked sizes, the shared array
// handle, a queue, binary search with insertion-point modes, counted references, exit callbacks and
// small byte helpers.
//
// Nothing here unwinds: operations that allocate return false on exhausted memory or an overflowing
// size and leave the container as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <new>
#include <type_traits>
#include <utility>

#include "host/zrtl/alloc.h"
#include "host/zrtl/stringbuf.h"

namespace ZRTL {

// count × elementSize + extra in 32 bits; false when the product or the sum overflows.
bool CheckedArraySize(std::uint32_t &size, std::uint32_t count, std::uint32_t elementSize,
                      std::uint32_t extra) noexcept;

// Growth of a full array on append: half again plus one.
inline std::uint64_t AppendGrowth(std::uint32_t count) noexcept {
    return static_cast<std::uint64_t>(count) + 1 + (static_cast<std::uint64_t>(count) + 2) / 2;
}

// Growable array of pointers or 32-bit values {count, capacity, elements}.
template <typename T = void *> class PtrArray {
    static_assert(std::is_trivially_copyable_v<T>, "slots are moved as bytes");

public:
    PtrArray() noexcept = default;
    PtrArray(const PtrArray &) = delete;
    PtrArray &operator=(const PtrArray &) = delete;
    PtrArray(PtrArray &&other) noexcept
        : count_(std::exchange(other.count_, 0)), capacity_(std::exchange(other.capacity_, 0)),
          elements_(std::exchange(other.elements_, nullptr)) {}
    PtrArray &operator=(PtrArray &&other) noexcept {
        if (this != &other) {
            MemFree(elements_);
            count_ = std::exchange(other.count_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            elements_ = std::exchange(other.elements_, nullptr);
        }
        return *this;
    }
    ~PtrArray() { MemFree(elements_); }

    // Exactly n slots, keeping the first min(count, n) elements; 0 frees the block.
    bool SetCapacity(std::uint32_t n) noexcept {
        if (n == capacity_) {
            return true;
        }
        if (n == 0) {
            MemFree(elements_);
            elements_ = nullptr;
            count_ = capacity_ = 0;
            return true;
        }
        std::uint32_t bytes = 0;
        if (!CheckedArraySize(bytes, n, sizeof(T), 0)) {
            return false;
        }
        T *elements = static_cast<T *>(MemAlloc(bytes));
        if (elements == nullptr) {
            return false;
        }
        const std::uint32_t keep = count_ < n ? count_ : n;
        if (keep > 0) {
            std::memcpy(elements, elements_, keep * sizeof(T));
        }
        MemFree(elements_);
        elements_ = elements;
        capacity_ = n;
        count_ = keep;
        return true;
    }

    bool Append(T value = T{}) noexcept {
        if (count_ == capacity_) {
            const std::uint64_t grown = AppendGrowth(count_);
            if (grown > 0xFFFFFFFFu || !SetCapacity(static_cast<std::uint32_t>(grown))) {
                return false;
            }
        }
        elements_[count_++] = value;
        return true;
    }

    // Removes the slots [position, position + count), clipped to the array.
    bool RemoveRange(std::uint32_t position, std::uint32_t count) noexcept {
        if (position >= count_) {
            return true;
        }
        const std::uint32_t n = count < count_ - position ? count : count_ - position;
        std::memmove(elements_ + position, elements_ + position + n, (count_ - position - n) * sizeof(T));
        count_ -= n;
        return true;
    }

    // The first element (a zero value when empty); the rest move down.
    T PopFront() noexcept {
        if (count_ == 0) {
            return T{};
        }
        T first = elements_[0];
        RemoveRange(0, 1);
        return first;
    }

    std::uint32_t Count() const noexcept { return count_; }
    std::uint32_t Capacity() const noexcept { return capacity_; }
    T *Data() noexcept { return elements_; }
    const T *Data() const noexcept { return elements_; }
    T &operator[](std::uint32_t i) noexcept { return elements_[i]; }
    const T &operator[](std::uint32_t i) const noexcept { return elements_[i]; }
    T *begin() noexcept { return elements_; }
    T *end() noexcept { return elements_ + count_; }
    const T *begin() const noexcept { return elements_; }
    const T *end() const noexcept { return elements_ + count_; }

private:
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    T *elements_ = nullptr;
};

// Index of the first slot holding `value` (null finds a free slot), or −1.
template <typename T> std::int64_t PtrArrayIndexOf(const PtrArray<T> &array, T value) noexcept {
    for (std::uint32_t i = 0; i < array.Count(); ++i) {
        if (array[i] == value) {
            return i;
        }
    }
    return -1;
}

// Handle of an array record {array, reference count}; keeps a copy of the count and the element pointer,
// refreshed after every change. The library creates the record with one reference and shares it with
// no other handle.
template <typename T = void *> class SharedPtrArray {
public:
    SharedPtrArray() noexcept = default;
    SharedPtrArray(const SharedPtrArray &) = delete;
    SharedPtrArray &operator=(const SharedPtrArray &) = delete;
    ~SharedPtrArray() {
        if (record_ != nullptr && --record_->references == 0) {
            record_->~Record();
            MemFree(record_);
        }
    }

    bool AppendFill(T value) noexcept {
        const bool created = record_ == nullptr;
        if (created) {
            void *memory = MemAlloc(sizeof(Record));
            if (memory == nullptr) {
                return false;
            }
            record_ = new (memory) Record();
        }
        if (!record_->array.Append(value)) {
            if (created) {
                record_->~Record();
                MemFree(record_);
                record_ = nullptr;
            }
            return false;
        }
        count_ = record_->array.Count();
        elements_ = record_->array.Data();
        return true;
    }

    std::uint32_t Count() const noexcept { return count_; }
    const T *Data() const noexcept { return elements_; }
    const T &operator[](std::uint32_t i) const noexcept { return elements_[i]; }

private:
    struct Record {
        PtrArray<T> array;
        std::uint32_t references = 1;
    };
    Record *record_ = nullptr;
    std::uint32_t count_ = 0;
    T *elements_ = nullptr;
};

// Growable byte buffer {data, length, capacity}.
class ByteBuffer {
public:
    ByteBuffer() noexcept = default;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ~ByteBuffer() { MemFree(data_); }

    // Exactly n bytes, keeping min(length, n) of them (none with discard); 0 frees the buffer.
    bool SetCapacity(std::uint32_t n, bool discard) noexcept;
    // The bytes written into Data() that count; at most the capacity.
    bool SetLength(std::uint32_t n) noexcept;

    std::uint8_t *Data() noexcept { return data_; }
    const std::uint8_t *Data() const noexcept { return data_; }
    std::uint32_t Length() const noexcept { return length_; }
    std::uint32_t Capacity() const noexcept { return capacity_; }

private:
    std::uint8_t *data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t capacity_ = 0;
};

// Growable array of strings {count, capacity, elements}.
class CStringArray {
public:
    CStringArray() noexcept = default;
    CStringArray(const CStringArray &) = delete;
    CStringArray &operator=(const CStringArray &) = delete;
    ~CStringArray() { Resize(0); }

    // Exactly n slots; strings beyond n are released.
    bool Resize(std::uint32_t n) noexcept;
    // n strings: new ones empty or sharing `source`; shrinking releases the strings beyond n.
    bool SetCount(std::uint32_t n, const CStringBuf *source) noexcept;
    bool Append(const CStringBuf &string) noexcept;
    // Appends each string of other, behind `prefix` when one is given; all or nothing.
    bool AppendAll(const CStringArray &other, const char *prefix) noexcept;

    std::uint32_t Count() const noexcept { return count_; }
    std::uint32_t Capacity() const noexcept { return capacity_; }
    CStringBuf &operator[](std::uint32_t i) noexcept { return elements_[i]; }
    const CStringBuf &operator[](std::uint32_t i) const noexcept { return elements_[i]; }

private:
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    CStringBuf *elements_ = nullptr;
};

// Standard-container allocator over the library's allocation; the containers' bad_alloc is caught
// inside the library and never leaves it.
template <typename T> struct MemAllocator {
    using value_type = T;
    MemAllocator() noexcept = default;
    template <typename U> MemAllocator(const MemAllocator<U> &) noexcept {}
    T *allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        void *memory = MemAlloc(n * sizeof(T));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T *>(memory);
    }
    void deallocate(T *memory, std::size_t) noexcept { MemFree(memory); }
    template <typename U> bool operator==(const MemAllocator<U> &) const noexcept { return true; }
};

// First-in first-out queue of item pointers.
class CQueue {
public:
    CQueue() noexcept = default;
    CQueue(const CQueue &) = delete;
    CQueue &operator=(const CQueue &) = delete;

    // Starts the queue empty (dropping any items).
    void Create() noexcept;
    // False when no node could be had.
    bool PushBack(void *item) noexcept;
    // The first item, or null when empty.
    void *PopFront() noexcept;
    std::uint32_t Count() const noexcept;

private:
    std::list<void *, MemAllocator<void *>> items_;
};

// Binary search modes.
inline constexpr int kSearchAtOrBelow = 0; // the element at or below the key (−1: none)
inline constexpr int kSearchInsert = 1;    // the insertion point
inline constexpr int kSearchExact = 2;     // the equal element, or −1

// Compare returns −1 when the key is below the element, 0 when equal, 1 when above.
using SearchCompare = int (*)(const void *key, const void *element);
std::int64_t BinarySearch(const void *array, std::uint32_t elementSize, std::uint32_t count, const void *key,
                          int mode, SearchCompare compare) noexcept;

// Opens n slots at position (moving the tail up) and fills each with a copy of the source element.
// The array must have room for count + n elements.
bool InsertElements(void *array, std::uint32_t elementSize, std::uint32_t count, std::uint32_t position,
                    const void *source, std::uint32_t n) noexcept;

struct CountedRefCounters {
    std::uint32_t references = 0;
    std::uint32_t weakReferences = 0;
};

// A strong or weak reference counted in a pair of counters that the referrer does not own.
class CountedRef {
public:
    explicit CountedRef(bool weak = false) noexcept : weak_(weak) {}
    CountedRef(const CountedRef &) = delete;
    CountedRef &operator=(const CountedRef &) = delete;
    ~CountedRef() { Assign(nullptr); }

    // Leaves the old counters (one count down) and counts itself in the new ones (or none).
    void Assign(CountedRefCounters *counters) noexcept;
    CountedRefCounters *Counters() const noexcept { return counters_; }
    bool IsWeak() const noexcept { return weak_; }

private:
    CountedRefCounters *counters_ = nullptr;
    bool weak_;
};

// Clean-up at exit: two lists, run first then second, each in the order of registration.
using ExitCallback = void (*)(void *argument);
inline constexpr std::uint32_t kExitListFirst = 0;
inline constexpr std::uint32_t kExitListSecond = 1;
bool RegisterExitCallback(std::uint32_t list, ExitCallback callback, void *argument) noexcept;
// Runs and empties both lists.
void RunExitCallbacks() noexcept;
// Start-up state for tests: both lists empty, nothing run.
void ResetExitCallbacks() noexcept;

// A heap copy (free it with MemFree), or null.
char *DuplicateText(const char *text) noexcept;
// Mode 0: a or b; mode 1: a and b; otherwise false.
bool CombineFlags(int mode, bool a, bool b) noexcept;
void CopyBytes(void *destination, const void *source, std::size_t n) noexcept;
void MoveBytes(void *destination, const void *source, std::size_t n) noexcept;
// For elements that need no destruction.
inline void DestroyRangeTrivial(void *, void *) noexcept {}

} // namespace ZRTL
