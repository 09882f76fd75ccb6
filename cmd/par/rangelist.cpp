#include "cmd/par/rangelist.h"

#include <utility>

#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"

namespace {

constexpr ParTypeSet
    kPlainGroup("2, 3, 4, 8, 9, 11, 13, 16, 17, 19, 21, 22, 24, 25, 28, 29, 30, 31, 33, 35, 41, "
                "42, 43, 46, 47, 48, 49, 51, 52, 53, 54, 55, 57, 58, 59, 61, 62, 64, 65, 67, 68, "
                "71, 74, 75, 76");
constexpr ParTypeSet
    kSpaceGroup("12, 15, 18, 20, 23, 26, 27, 32, 36, 37, 38, 39, 40, 44, 50, 56, 60, 63, 69, 70, 72");
constexpr ParTypeSet kWideGroup("143, 146, 154, 162, 165, 173, 191, 194, 197, 201");

bool LinearSegmentMode(uint32_t access) {
    return (access & 0x00200000u) && !(access & 0x00800000u);
}

[[noreturn]] void Inconsistent(const char *check) {
    PAR_AddressInternalError(check);
}

bool SegmentedModel() {
    const ParAddressModel *m = PAR_CurrentAddressModel();
    return m && m->segmentsAllowed;
}

// The consistency checks of the address groups; sort is true for the sort's check ids.
void CheckAddressList(const ParAddressElement *b, uint32_t count, bool sort) {
    if (count == 0)
        return;
    const ParAddressElement &first = b[0];
    const uint32_t type = first.type;
    const uint32_t space = first.access & PAR_ACC_SPACEID_MASK;
    auto sameSpace = [&](const char *id) {
        for (uint32_t i = 1; i < count; ++i)
            if ((b[i].access & PAR_ACC_SPACEID_MASK) != space)
                Inconsistent(id);
    };
    const bool translated = first.access & PAR_ACC_A;
    if (type == 1 || kSpaceGroup.Has(type) || kWideGroup.Has(type)) {
        if (SegmentedModel() && (sort || !translated))
            sameSpace(!sort                  ? "PAR_komp_AdrR.i0"
                      : type == 1            ? "PAR_sort_AdrR.i0"
                      : kWideGroup.Has(type) ? "PAR_sort_AdrR.i5"
                                             : "PAR_sort_AdrR.i4");
    } else if (type == 5) {
        if (!translated)
            sameSpace(sort ? "PAR_sort_AdrR.i1" : "PAR_komp_AdrR.i1");
    } else if (type == 7 || type == 135) {
        if (sort && type == 135) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t mode = PAR_ProcessorMode(b[i].access);
                if ((mode == 7 || mode == 2) && (b[i].address >> 32) != 0)
                    Inconsistent("PAR_sort_AdrR.i8");
            }
        }
        if (!LinearSegmentMode(first.access)) {
            sameSpace(type == 7 ? (sort ? "PAR_sort_AdrR.i2" : "PAR_komp_AdrR.i2")
                                : (sort ? "PAR_sort_AdrR.i6" : "PAR_komp_AdrR.i2"));
            for (uint32_t i = 1; i < count; ++i)
                if ((b[i].attribute & PAR_ATTR_BANK_MASK) != (first.attribute & PAR_ATTR_BANK_MASK))
                    Inconsistent(type == 7 ? (sort ? "PAR_sort_AdrR.i3" : "PAR_komp_AdrR.i5")
                                           : (sort ? "PAR_sort_AdrR.i7" : "PAR_komp_AdrR.i7"));
        }
    } else if (!kPlainGroup.Has(type)) {
        if (sort) {
            char text[24];
            PAR_HexText(type, text, sizeof text);
            PAR_AddressInternalError("PAR_sort_AdrR.i9", text);
        }
        Inconsistent("PAR_komp_AdrR.i4");
    }
}

} // namespace

ParAddressKeyRule PAR_AddressKeyRule(const ParAddressElement &first) {
    const uint32_t type = first.type;
    if (type == 1 || kPlainGroup.Has(type) || kSpaceGroup.Has(type))
        return {true, false, false};
    if (type == 5)
        return {true, false, !(first.access & PAR_ACC_A)};
    if (type == 7 || type == 135) {
        const bool linear = LinearSegmentMode(first.access);
        return {true, type == 135 && !linear, linear};
    }
    if (kWideGroup.Has(type))
        return {true, true, false};
    return {};
}

uint64_t PAR_AddressKey(const ParAddressKeyRule &rule, const ParAddressElement &e) {
    if (rule.linear)
        return ((e.address >> 16) & 0xFFFF) * 16 + (e.address & 0xFFFF);
    return rule.wide ? e.address : (e.address & 0xFFFFFFFFu);
}

void PAR_SortBounds(NumBigInt *bounds, uint32_t count) {
    const uint32_t intervals = count / 2;
    for (uint32_t i = 0; i < intervals; ++i)
        for (uint32_t j = i + 1; j < intervals; ++j)
            if (NUM_BigGreaterUnsigned(&bounds[2 * i], &bounds[2 * j])) {
                std::swap(bounds[2 * i], bounds[2 * j]);
                std::swap(bounds[2 * i + 1], bounds[2 * j + 1]);
            }
}

uint32_t PAR_MergeBounds(NumBigInt *bounds, uint32_t count) {
    if (count < 2)
        return count;
    uint32_t out = 2; // bounds[0..1] is the current interval
    NumBigInt one;
    NUM_BigFromUnsigned64(&one, 1);
    for (uint32_t i = 2; i + 1 < count; i += 2) {
        NumBigInt &end = bounds[out - 1];
        // A start of 0 touches any current interval; start - 1 would wrap to the top.
        bool separate = false;
        if (!PAR_IntegerIsZero(bounds[i])) {
            NumBigInt before;
            NUM_BigSubtract(&before, &bounds[i], &one);
            separate = NUM_BigLessUnsigned(&end, &before);
        }
        if (separate) {
            if (out != i) {
                bounds[out] = bounds[i];
                bounds[out + 1] = bounds[i + 1];
            }
            out += 2;
        } else if (NUM_BigLessUnsigned(&end, &bounds[i + 1])) {
            end = bounds[i + 1];
        }
    }
    return out;
}

bool PAR_BoundsEqual(const NumBigInt &a, const NumBigInt &b) {
    return NUM_BigLessEqualUnsigned(&a, &b) && NUM_BigLessEqualUnsigned(&b, &a);
}

void PAR_AllOnesBound(NumBigInt *out, uint32_t length) {
    if (NUM_NarrowMode() || length < 8)
        length = 8;
    NUM_BigFromUnsigned64(out, ~uint64_t(0));
    NUM_BigExtend(out, length);
    for (unsigned i = 0; i < length / 8; ++i)
        NUM_BigSetWord(out, i, ~uint64_t(0));
    out->flags |= NUM_BIG_UNSIGNED;
}

uint32_t PAR_ComplementBounds(const NumBigInt *in, uint32_t count, NumBigInt *out) {
    uint32_t width = 8;
    for (uint32_t i = 0; i < count; ++i)
        if (in[i].length > width)
            width = in[i].length;
    NumBigInt top, one, next;
    PAR_AllOnesBound(&top, width);
    NUM_BigFromUnsigned64(&one, 1);
    NUM_BigFromUnsigned64(&next, 0);
    uint32_t n = 0;
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        if (NUM_BigGreaterUnsigned(&in[i], &next)) {
            out[n++] = next;
            NUM_BigSubtract(&out[n++], &in[i], &one);
        }
        if (NUM_BigGreaterEqualUnsigned(&in[i + 1], &top))
            return n; // the list reaches the top: no gap behind it
        NumBigInt after;
        NUM_BigAdd(&after, &in[i + 1], &one);
        if (NUM_BigGreaterUnsigned(&after, &next))
            next = after;
    }
    out[n++] = next;
    out[n++] = top;
    return n;
}

uint32_t PAR_IntersectBounds(const NumBigInt *a, uint32_t countA, const NumBigInt *b, uint32_t countB,
                             NumBigInt *out) {
    uint32_t i = 0, j = 0, n = 0;
    while (i + 1 < countA && j + 1 < countB) {
        const NumBigInt *ls = &a[i], *le = &a[i + 1], *rs = &b[j], *re = &b[j + 1];
        if (NUM_BigLessUnsigned(le, rs)) {
            i += 2;
        } else if (NUM_BigGreaterUnsigned(ls, re)) {
            j += 2;
        } else {
            out[n++] = NUM_BigGreaterEqualUnsigned(ls, rs) ? *ls : *rs;
            if (NUM_BigLessEqualUnsigned(ls, rs)) {
                if (NUM_BigLessEqualUnsigned(le, re)) {
                    out[n++] = *le;
                    i += 2;
                } else {
                    out[n++] = *re;
                    j += 2;
                }
            } else if (NUM_BigGreaterEqualUnsigned(le, re)) {
                out[n++] = *re;
                j += 2;
            } else {
                out[n++] = *le;
                i += 2;
            }
        }
    }
    return n;
}

void PAR_SortAddressBounds(ParAddressElement *bounds, uint32_t count) {
    if (count < 2)
        return;
    CheckAddressList(bounds, count, true);
    const ParAddressKeyRule rule = PAR_AddressKeyRule(bounds[0]);
    const uint32_t intervals = count / 2;
    for (uint32_t i = 0; i < intervals; ++i)
        for (uint32_t j = i + 1; j < intervals; ++j)
            if (PAR_AddressKey(rule, bounds[2 * j]) < PAR_AddressKey(rule, bounds[2 * i])) {
                std::swap(bounds[2 * i], bounds[2 * j]);
                std::swap(bounds[2 * i + 1], bounds[2 * j + 1]);
            }
}

uint32_t PAR_MergeAddressBounds(ParAddressElement *bounds, uint32_t count) {
    if (count < 2)
        return count;
    CheckAddressList(bounds, count, false);
    const ParAddressKeyRule rule = PAR_AddressKeyRule(bounds[0]);
    uint32_t out = 2;
    for (uint32_t i = 2; i + 1 < count; i += 2) {
        const uint64_t end = PAR_AddressKey(rule, bounds[out - 1]);
        const uint64_t start = PAR_AddressKey(rule, bounds[i]);
        if (start != 0 && end < start - 1) {
            if (out != i) {
                bounds[out] = bounds[i];
                bounds[out + 1] = bounds[i + 1];
            }
            out += 2;
        } else if (end < PAR_AddressKey(rule, bounds[i + 1])) {
            bounds[out - 1] = bounds[i + 1];
        }
    }
    return out;
}

void PAR_SortRangeList() {
    ParResult &r = PAR_Result();
    PAR_SortBounds(r.value.r.elemente, r.value.r.elnumber);
}

void PAR_MergeRangeList() {
    ParResult &r = PAR_Result();
    r.value.r.elnumber = PAR_MergeBounds(r.value.r.elemente, r.value.r.elnumber);
    r.length = PAR_RangeLength(r.value.r.elnumber);
}

void PAR_sort_AdrR() {
    ParResult &r = PAR_Result();
    PAR_SortAddressBounds(r.value.adrr.elemente, r.value.adrr.elnumber);
}

void PAR_komp_AdrR() {
    ParResult &r = PAR_Result();
    r.value.adrr.elnumber = PAR_MergeAddressBounds(r.value.adrr.elemente, r.value.adrr.elnumber);
    r.length = PAR_AddressRangeLength(r.value.adrr.elnumber);
}
