#include "host/zrtl/containers.h"

#include <algorithm>

namespace ZRTL {
namespace {

struct ExitEntry {
    ExitCallback callback;
    void *argument;
};

struct ContainersState {
    PtrArray<ExitEntry> exitLists[2];
};

ContainersState g_containers;

} // namespace

bool CheckedArraySize(std::uint32_t &size, std::uint32_t count, std::uint32_t elementSize,
                      std::uint32_t extra) noexcept {
    const std::uint64_t total = static_cast<std::uint64_t>(count) * elementSize + extra;
    if (total > 0xFFFFFFFFu) {
        return false;
    }
    size = static_cast<std::uint32_t>(total);
    return true;
}

// ---- ByteBuffer

bool ByteBuffer::SetCapacity(std::uint32_t n, bool discard) noexcept {
    if (n == capacity_) {
        if (discard) {
            length_ = 0;
        }
        return true;
    }
    if (n == 0) {
        MemFree(data_);
        data_ = nullptr;
        length_ = capacity_ = 0;
        return true;
    }
    auto *data = static_cast<std::uint8_t *>(MemAlloc(n));
    if (data == nullptr) {
        return false;
    }
    const std::uint32_t keep = discard ? 0 : std::min(length_, n);
    if (keep > 0) {
        std::memcpy(data, data_, keep);
    }
    MemFree(data_);
    data_ = data;
    length_ = keep;
    capacity_ = n;
    return true;
}

bool ByteBuffer::SetLength(std::uint32_t n) noexcept {
    if (n > capacity_) {
        return false;
    }
    length_ = n;
    return true;
}

// ---- CStringArray

bool CStringArray::Resize(std::uint32_t n) noexcept {
    if (n == capacity_) {
        return true;
    }
    CStringBuf *elements = nullptr;
    if (n > 0) {
        std::uint32_t bytes = 0;
        if (!CheckedArraySize(bytes, n, sizeof(CStringBuf), 0)) {
            return false;
        }
        elements = static_cast<CStringBuf *>(MemAlloc(bytes));
        if (elements == nullptr) {
            return false;
        }
    }
    const std::uint32_t keep = std::min(count_, n);
    for (std::uint32_t i = 0; i < keep; ++i) {
        new (&elements[i]) CStringBuf(std::move(elements_[i]));
        elements_[i].~CStringBuf();
    }
    for (std::uint32_t i = keep; i < count_; ++i) {
        elements_[i].~CStringBuf();
    }
    MemFree(elements_);
    elements_ = elements;
    count_ = keep;
    capacity_ = n;
    return true;
}

bool CStringArray::SetCount(std::uint32_t n, const CStringBuf *source) noexcept {
    if (n <= count_) {
        for (std::uint32_t i = n; i < count_; ++i) {
            elements_[i].~CStringBuf();
        }
        count_ = n;
        return true;
    }
    // A share of the source first: the source may be one of our own elements, which growing moves.
    CStringBuf model;
    if (source != nullptr && !model.CopyConstruct(*source)) {
        return false;
    }
    if (n > capacity_) {
        std::uint64_t capacity = static_cast<std::uint64_t>(n) + (static_cast<std::uint64_t>(n) + 1) / 2;
        if (capacity > 0xFFFFFFFFu) {
            capacity = n;
        }
        if (!Resize(static_cast<std::uint32_t>(capacity))) {
            return false;
        }
    }
    for (std::uint32_t i = count_; i < n; ++i) {
        new (&elements_[i]) CStringBuf();
        if (source != nullptr && !elements_[i].CopyConstruct(model)) {
            for (std::uint32_t j = count_; j <= i; ++j) {
                elements_[j].~CStringBuf();
            }
            return false;
        }
    }
    count_ = n;
    return true;
}

bool CStringArray::Append(const CStringBuf &string) noexcept {
    return count_ < 0xFFFFFFFFu && SetCount(count_ + 1, &string);
}

bool CStringArray::AppendAll(const CStringArray &other, const char *prefix) noexcept {
    const std::uint32_t original = count_;
    const std::uint32_t n = other.count_; // other may be this array
    const std::size_t prefixLength = prefix != nullptr ? std::strlen(prefix) : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        CStringBuf item;
        bool ok = true;
        if (prefixLength > 0) {
            // The prefix is copied: the caller's text need not outlive the array.
            const std::uint64_t size = prefixLength + other.elements_[i].Length() + 1;
            ok = size < 0xFFFFFFFEu && item.Reserve(static_cast<std::uint32_t>(size), false) &&
                 item.AppendText(prefix, kAll) && item.AppendString(other.elements_[i]);
        } else {
            ok = item.CopyConstruct(other.elements_[i]);
        }
        if (!ok || !Append(item)) {
            SetCount(original, nullptr);
            return false;
        }
    }
    return true;
}

// ---- CQueue

void CQueue::Create() noexcept {
    items_.clear();
}

bool CQueue::PushBack(void *item) noexcept {
    try {
        items_.push_back(item);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void *CQueue::PopFront() noexcept {
    if (items_.empty()) {
        return nullptr;
    }
    void *item = items_.front();
    items_.pop_front();
    return item;
}

std::uint32_t CQueue::Count() const noexcept {
    return static_cast<std::uint32_t>(items_.size());
}

// ---- search and element helpers

std::int64_t BinarySearch(const void *array, std::uint32_t elementSize, std::uint32_t count, const void *key,
                          int mode, SearchCompare compare) noexcept {
    if (array == nullptr || count == 0) {
        // Nothing lies at or below the key in an empty array: index 0 would name a missing element.
        return mode == kSearchInsert ? 0 : -1;
    }
    const auto *base = static_cast<const std::uint8_t *>(array);
    const auto at = [&](std::int64_t i) {
        return compare(key, base + static_cast<std::size_t>(i) * elementSize);
    };
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(count) - 1;
    while (lo < hi && lo >= 0 && hi < count) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const int c = at(mid);
        if (c == 0) {
            return mid;
        }
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    if (lo >= count) {
        return mode == kSearchAtOrBelow ? static_cast<std::int64_t>(count) - 1
               : mode == kSearchInsert  ? lo
                                        : -1;
    }
    if (hi < 0) {
        return mode == kSearchInsert ? 0 : -1;
    }
    // The loop ends without looking at element lo; an exact search must look too, or it misses it.
    const int c = at(lo);
    if (c == 0) {
        return lo;
    }
    if (mode == kSearchExact) {
        return -1;
    }
    if (c > 0) {
        return mode == kSearchInsert ? lo + 1 : lo;
    }
    return mode == kSearchInsert ? lo : lo - 1;
}

bool InsertElements(void *array, std::uint32_t elementSize, std::uint32_t count, std::uint32_t position,
                    const void *source, std::uint32_t n) noexcept {
    std::uint32_t total = 0;
    if (array == nullptr || source == nullptr || position > count ||
        static_cast<std::uint64_t>(count) + n > 0xFFFFFFFFu ||
        !CheckedArraySize(total, count + n, elementSize, 0)) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    auto *base = static_cast<std::uint8_t *>(array);
    const auto *from = static_cast<const std::uint8_t *>(source);
    std::uint8_t *gap = base + static_cast<std::size_t>(position) * elementSize;
    const std::size_t tail = static_cast<std::size_t>(count - position) * elementSize;
    const std::size_t shift = static_cast<std::size_t>(n) * elementSize;
    // A source inside the moved tail moves with it.
    if (from >= gap && from < gap + tail) {
        from += shift;
    }
    std::memmove(gap + shift, gap, tail);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::memcpy(gap + static_cast<std::size_t>(i) * elementSize, from, elementSize);
    }
    return true;
}

// ---- counted references

void CountedRef::Assign(CountedRefCounters *counters) noexcept {
    if (counters == counters_) {
        return;
    }
    if (counters_ != nullptr) {
        --(weak_ ? counters_->weakReferences : counters_->references);
    }
    counters_ = counters;
    if (counters_ != nullptr) {
        ++(weak_ ? counters_->weakReferences : counters_->references);
    }
}

// ---- exit callbacks

bool RegisterExitCallback(std::uint32_t list, ExitCallback callback, void *argument) noexcept {
    if (list > kExitListSecond || callback == nullptr) {
        return false;
    }
    return g_containers.exitLists[list].Append(ExitEntry{callback, argument});
}

void RunExitCallbacks() noexcept {
    for (auto &list : g_containers.exitLists) {
        // Taken out first, so that a callback that registers another does not run it twice.
        PtrArray<ExitEntry> entries(std::move(list));
        for (const ExitEntry &entry : entries) {
            entry.callback(entry.argument);
        }
    }
}

void ResetExitCallbacks() noexcept {
    for (auto &list : g_containers.exitLists) {
        list.SetCapacity(0);
    }
}

// ---- small helpers

char *DuplicateText(const char *text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(MemAlloc(n));
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
    }
    return copy;
}

bool CombineFlags(int mode, bool a, bool b) noexcept {
    if (mode == 0) {
        return a || b;
    }
    if (mode == 1) {
        return a && b;
    }
    return false;
}

void CopyBytes(void *destination, const void *source, std::size_t n) noexcept {
    if (n > 0) {
        std::memcpy(destination, source, n);
    }
}

void MoveBytes(void *destination, const void *source, std::size_t n) noexcept {
    if (n > 0) {
        std::memmove(destination, source, n);
    }
}

} // namespace ZRTL
