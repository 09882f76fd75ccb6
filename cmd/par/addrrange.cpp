#include "cmd/par/addrrange.h"

#include <cstdio>
#include <cstring>

#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/rangelist.h"
#include "cmd/par/result.h"

namespace {

constexpr int kPlus = 64, kMinus = 65, kStar = 66, kSlash = 67, kPercent = 88;

// Work storage of the set operations: two full lists side by side and their crossings.
constexpr uint32_t kWorkBounds = 4 * PAR_MAX_BOUNDS + 4;

struct AddressList {
    ParAddressElement e[kWorkBounds];
    uint32_t n = 0;
};

void HexInsert(int which, uint64_t value) {
    char text[24];
    PAR_HexText(value, text, sizeof text);
    which == 1 ? PAR_SetInsert1(text) : PAR_SetInsert2(text);
}

uint64_t HighestOffset(const ParAddressModel &m, ParOffsetForm form) {
    switch (form) {
    case ParOffsetForm::Bits64:
        return m.offsetMask;
    case ParOffsetForm::Segment16:
        return 0xFFFF;
    default:
        return m.highestOffset ? m.highestOffset : 0xFFFFFFFFu;
    }
}

uint64_t OffsetPart(ParOffsetForm form, uint64_t offset) {
    switch (form) {
    case ParOffsetForm::Bits32:
        return offset & 0xFFFFFFFFu;
    case ParOffsetForm::Segment16:
        return offset & 0xFFFF;
    default:
        return offset;
    }
}

// Puts a computed offset back into the form of the address that supplies the segment.
uint64_t Rebuild(const ParAddressModel &m, ParOffsetForm form, uint32_t type, uint32_t access,
                 uint64_t segmentFrom, uint64_t value) {
    uint64_t out = 0;
    switch (form) {
    case ParOffsetForm::Bits32:
        out = value & 0xFFFFFFFFu;
        break;
    case ParOffsetForm::Segment16:
        out = (segmentFrom & 0xFFFF0000u) | (value & 0xFFFF);
        break;
    default:
        out = value & m.offsetMask;
        break;
    }
    const uint32_t mode = PAR_ProcessorMode(access);
    if (type == 135 && !PAR_RealMode(access) && (mode == 2 || mode == 7))
        out &= 0xFFFFFFFFu;
    return out;
}

// a op b on the offsets; false for a zero divisor or an operator not handled (*handled false).
bool Compute(int op, uint64_t a, uint64_t b, uint64_t *out, bool *handled) {
    *handled = true;
    switch (op) {
    case kPlus:
        *out = a + b;
        return true;
    case kMinus:
        *out = a - b;
        return true;
    case kStar:
        *out = a * b;
        return true;
    case kSlash:
    case kPercent:
        if (b == 0)
            return false;
        *out = op == kSlash ? a / b : a % b;
        return true;
    default:
        *handled = false;
        return false;
    }
}

void SetAddressRange(ParResult &r, const ParAddressElement *e, uint32_t count) {
    r.value.type = PAR_OP_ADDRESSRANGE;
    r.value.adrr.elnumber = count;
    std::memmove(r.value.adrr.elemente, e, count * sizeof(ParAddressElement));
    r.length = PAR_AddressRangeLength(count);
}

// The elements of an Address or Addressrange operand, copied into work storage.
bool LoadList(const ParResult &r, AddressList &list) {
    if (r.value.type == PAR_OP_ADDRESS) {
        list.e[0] = r.value.adr;
        list.e[1] = r.value.adr;
        list.n = 2;
        return true;
    }
    if (r.value.type != PAR_OP_ADDRESSRANGE)
        return false;
    list.n = r.value.adrr.elnumber <= PAR_MAX_BOUNDS ? r.value.adrr.elnumber : PAR_MAX_BOUNDS;
    std::memcpy(list.e, r.value.adrr.elemente, list.n * sizeof(ParAddressElement));
    return true;
}

// Step 1 of the set operations on the first elements of both lists.
int CheckCompatible(const ParAddressElement &a, const ParAddressElement &b) {
    if (a.type != b.type) {
        HexInsert(1, a.type);
        HexInsert(2, b.type);
        return PAR_SET_TYPES_DIFFER;
    }
    if (!PAR_IsValidAddressType(a.type)) {
        HexInsert(1, a.type);
        return PAR_SET_INVALID_TYPE;
    }
    const ParOffsetForm form = PAR_OffsetForm(a.type, a.access);
    const bool spaceDiffers = (a.access & PAR_ACC_SPACEID_MASK) != (b.access & PAR_ACC_SPACEID_MASK);
    if ((PAR_IsSpaceIdAddressType(a.type) && spaceDiffers) ||
        (form == ParOffsetForm::Segment16 && (a.address & 0xFFFF0000u) != (b.address & 0xFFFF0000u)) ||
        ((a.type == 5 || a.type == 7 || a.type == 135) && form != ParOffsetForm::Segment16 && spaceDiffers))
        return PAR_SET_SPACES_DIFFER;
    if (((a.access ^ b.access) & ~PAR_ACC_SPACE_MASK) != 0 || a.attribute != b.attribute) {
        HexInsert(1, a.access);
        return PAR_SET_CLASSES_DIFFER;
    }
    return 0;
}

int Union(AddressList &left, const AddressList &right, AddressList &out) {
    if (left.n && right.n)
        if (int failure = CheckCompatible(left.e[0], right.e[0]))
            return failure;
    out.n = 0;
    for (uint32_t i = 0; i < left.n; ++i)
        out.e[out.n++] = left.e[i];
    for (uint32_t i = 0; i < right.n; ++i)
        out.e[out.n++] = right.e[i];
    PAR_SortAddressBounds(out.e, out.n);
    out.n = PAR_MergeAddressBounds(out.e, out.n);
    return 0;
}

int Intersection(const AddressList &left, const AddressList &right, AddressList &out) {
    out.n = 0;
    if (!left.n || !right.n)
        return PAR_SET_EMPTY;
    if (int failure = CheckCompatible(left.e[0], right.e[0]))
        return failure;
    const ParAddressKeyRule rule = PAR_AddressKeyRule(left.e[0]);
    auto key = [&](const ParAddressElement &e) { return PAR_AddressKey(rule, e); };
    uint32_t i = 0, j = 0;
    while (i + 1 < left.n && j + 1 < right.n) {
        const ParAddressElement &ls = left.e[i], &le = left.e[i + 1];
        const ParAddressElement &rs = right.e[j], &re = right.e[j + 1];
        if (key(le) < key(rs)) {
            i += 2;
        } else if (key(ls) > key(re)) {
            j += 2;
        } else {
            out.e[out.n++] = key(ls) >= key(rs) ? ls : rs;
            if (key(le) <= key(re)) {
                out.e[out.n++] = le;
                i += 2;
            } else {
                out.e[out.n++] = re;
                j += 2;
            }
        }
    }
    return out.n ? 0 : PAR_SET_EMPTY;
}

// The gaps of a sorted, merged list over 0 .. the highest offset of its form.
int Complement(const AddressList &in, AddressList &out) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    out.n = 0;
    if (!in.n)
        return PAR_SET_EMPTY;
    const ParAddressElement &first = in.e[0];
    const ParOffsetForm form = PAR_OffsetForm(first.type, first.access);
    if (form == ParOffsetForm::Invalid) {
        HexInsert(1, first.type);
        return PAR_SET_INVALID_TYPE;
    }
    const uint64_t highest = HighestOffset(m, form);
    auto gap = [&](uint64_t from, uint64_t to) {
        ParAddressElement e = first;
        e.address = Rebuild(m, form, first.type, first.access, first.address, from);
        out.e[out.n++] = e;
        e.address = Rebuild(m, form, first.type, first.access, first.address, to);
        out.e[out.n++] = e;
    };
    uint64_t next = 0;
    bool reachedTop = false;
    for (uint32_t i = 0; i + 1 < in.n && !reachedTop; i += 2) {
        const uint64_t start = OffsetPart(form, in.e[i].address);
        const uint64_t end = OffsetPart(form, in.e[i + 1].address);
        if (start > next)
            gap(next, start - 1);
        if (end >= highest)
            reachedTop = true;
        else if (end + 1 > next)
            next = end + 1;
    }
    if (!reachedTop)
        gap(next, highest);
    return out.n ? 0 : PAR_SET_EMPTY;
}

int Store(const AddressList &list) {
    if (list.n > PAR_MAX_BOUNDS)
        return PAR_SET_TOO_MANY_BOUNDS;
    SetAddressRange(PAR_Result(), list.e, list.n);
    return 0;
}

// Loads both operands of a set operation; the non-address operand is the evaluation's error.
bool LoadOperands(AddressList &left, AddressList &right) {
    return LoadList(PAR_PoppedResult(), left) && LoadList(PAR_Result(), right);
}

// ---- numeric ranges ----

void Zero(NumBigInt *out) {
    NUM_BigFromUnsigned64(out, 0);
}

int StoreRange(const NumBigInt *bounds, uint32_t count) {
    if (count > PAR_MAX_BOUNDS)
        return 2;
    ParResult &r = PAR_Result();
    r.value.type = PAR_OP_RANGE;
    r.value.r.elnumber = count;
    for (uint32_t i = 0; i < count; ++i)
        NUM_BigCopy(&r.value.r.elemente[i], &bounds[i]);
    r.length = PAR_RangeLength(count);
    return 0;
}

} // namespace

int PAR_Adr_Compute_Adr(int op) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    const ParAddressElement left = PAR_PoppedResult().value.adr;
    const ParAddressElement right = PAR_Result().value.adr;
    if (left.type != right.type) {
        HexInsert(1, left.type);
        HexInsert(2, right.type);
        return 2;
    }
    const ParOffsetForm form = PAR_OffsetForm(left.type, left.access);
    if (form == ParOffsetForm::Invalid) {
        PAR_CheckAddressType(left.type);
        return -1;
    }
    uint64_t value = 0;
    bool handled = false;
    if (!Compute(op, OffsetPart(form, left.address), OffsetPart(form, right.address), &value, &handled)) {
        if (handled)
            return 1;
        PAR_SetInsert1(left.type == 135 || form == ParOffsetForm::Bits64 ? "PAR_Adr_Compute_Adr.i1"
                                                                         : "PAR_Adr_Compute_Adr.i0");
        char text[16];
        std::snprintf(text, sizeof text, "%d", op);
        PAR_SetInsert2(text);
        return -1;
    }
    ParResult &r = PAR_Result();
    if (op == kMinus) {
        const uint64_t difference = form == ParOffsetForm::Bits32      ? value & 0xFFFFFFFFu
                                    : form == ParOffsetForm::Segment16 ? value & 0xFFFF
                                                                       : value & m.offsetMask;
        PAR_SetUnsigned(r, PAR_OP_HEX, difference);
        return 0;
    }
    ParAddressElement out = left;
    out.address = Rebuild(m, form, left.type, left.access, left.address, value);
    PAR_SetAddress(r, out);
    return 0;
}

int PAR_AddressIntegerArithmetic(int op) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    const ParAddressElement left = PAR_PoppedResult().value.adr;
    const NumBigInt &right = PAR_Result().value.i;
    const ParOffsetForm form = PAR_OffsetForm(left.type, left.access);
    if (form == ParOffsetForm::Invalid) {
        PAR_CheckAddressType(left.type);
        return -1;
    }
    if ((op == kSlash || op == kPercent) && PAR_IntegerIsZero(right))
        return 1;
    uint64_t value = 0;
    bool handled = false;
    if (!Compute(op, OffsetPart(form, left.address), OffsetPart(form, PAR_IntegerLow64(right)), &value,
                 &handled))
        return handled ? 1 : -1;
    ParAddressElement out = left;
    out.address = Rebuild(m, form, left.type, left.access, left.address, value);
    PAR_SetAddress(PAR_Result(), out);
    return 0;
}

int PAR_IntegerAddressArithmetic(int op) {
    const ParAddressModel &m = PAR_RequireAddressModel();
    const NumBigInt &left = PAR_PoppedResult().value.i;
    const ParAddressElement right = PAR_Result().value.adr;
    const ParOffsetForm form = PAR_OffsetForm(right.type, right.access);
    if (form == ParOffsetForm::Invalid) {
        PAR_CheckAddressType(right.type);
        return 2;
    }
    uint64_t value = 0;
    bool handled = false;
    if (!Compute(op, OffsetPart(form, PAR_IntegerLow64(left)), OffsetPart(form, right.address), &value,
                 &handled))
        return handled ? 1 : -1;
    ParAddressElement out = right;
    out.address = Rebuild(m, form, right.type, right.access, right.address, value);
    PAR_SetAddress(PAR_Result(), out);
    return 0;
}

int PAR_AddressRangeFromAddresses() {
    PAR_RequireAddressModel();
    const ParAddressElement start = PAR_PoppedResult().value.adr;
    ParAddressElement end = PAR_Result().value.adr;
    const ParOffsetForm form = PAR_OffsetForm(start.type, start.access);
    if (form == ParOffsetForm::Invalid) {
        PAR_CheckAddressType(start.type);
        return 1;
    }
    if (start.type != end.type) {
        HexInsert(1, start.type);
        HexInsert(2, end.type);
        return 2;
    }
    if (PAR_IsSpaceIdAddressType(start.type) &&
        (start.access & PAR_ACC_SPACEID_MASK) != (end.access & PAR_ACC_SPACEID_MASK))
        return 5;
    if (form == ParOffsetForm::Segment16 && (start.address & 0xFFFF0000u) != (end.address & 0xFFFF0000u))
        return 5;
    if (OffsetPart(form, end.address) < OffsetPart(form, start.address))
        return 4;
    // Both bounds of a list share the class: the end takes the start's and keeps its space id.
    end.access = (start.access & PAR_ACC_CLASS_MASK) | (end.access & PAR_ACC_SPACEID_MASK);
    end.attribute = start.attribute;
    const ParAddressElement bounds[2] = {start, end};
    SetAddressRange(PAR_Result(), bounds, 2);
    return 0;
}

int PAR_AddressRangeFromEnd() {
    const ParAddressModel &m = PAR_RequireAddressModel();
    const ParAddressElement start = PAR_PoppedResult().value.adr;
    const NumBigInt &n = PAR_Result().value.i;
    const ParOffsetForm form = PAR_OffsetForm(start.type, start.access);
    if (form == ParOffsetForm::Invalid) {
        PAR_CheckAddressType(start.type);
        return 1;
    }
    uint64_t endOffset = 0;
    const unsigned bits = form == ParOffsetForm::Segment16 ? 16 : form == ParOffsetForm::Bits32 ? 32 : 64;
    if (!PAR_IntegerFits(n, bits, &endOffset) || endOffset > HighestOffset(m, form))
        return 3;
    if (endOffset < OffsetPart(form, start.address))
        return 2;
    ParAddressElement end = start;
    end.address = form == ParOffsetForm::Segment16 ? (start.address & 0xFFFF0000u) | endOffset : endOffset;
    const ParAddressElement bounds[2] = {start, end};
    SetAddressRange(PAR_Result(), bounds, 2);
    return 0;
}

int PAR_AddressRangeFromLength() {
    const ParAddressModel &m = PAR_RequireAddressModel();
    const ParAddressElement start = PAR_PoppedResult().value.adr;
    const NumBigInt &n = PAR_Result().value.i;
    const ParOffsetForm form = PAR_OffsetForm(start.type, start.access);
    if (form == ParOffsetForm::Invalid) {
        PAR_CheckAddressType(start.type);
        return 1;
    }
    uint64_t count = 0;
    if (!PAR_IntegerFits(n, 64, &count))
        return 2;
    const uint64_t from = OffsetPart(form, start.address);
    const uint64_t highest = HighestOffset(m, form);
    if (count > highest || from > highest - count) // the end would pass the top
        return 2;
    ParAddressElement end = start;
    end.address = Rebuild(m, form, start.type, start.access, start.address, from + count);
    const ParAddressElement bounds[2] = {start, end};
    SetAddressRange(PAR_Result(), bounds, 2);
    return 0;
}

int PAR_AddressRangeUnion() {
    PAR_RequireAddressModel();
    static AddressList left, right, out;
    if (!LoadOperands(left, right))
        return PAR_SET_TYPES_DIFFER;
    if (int failure = Union(left, right, out))
        return failure;
    return Store(out);
}

int PAR_AddressRangeIntersection() {
    PAR_RequireAddressModel();
    static AddressList left, right, out;
    if (!LoadOperands(left, right))
        return PAR_SET_TYPES_DIFFER;
    if (int failure = Intersection(left, right, out))
        return failure;
    return Store(out);
}

int PAR_AddressRangeSymmetricDifference() {
    PAR_RequireAddressModel();
    static AddressList left, right, both, common, outside, out;
    if (!LoadOperands(left, right))
        return 300 + PAR_SET_TYPES_DIFFER;
    if (int failure = Union(left, right, both))
        return 300 + failure;
    const int common_failure = Intersection(left, right, common);
    if (common_failure == PAR_SET_EMPTY)
        return Store(both);
    if (common_failure)
        return 200 + common_failure;
    if (int failure = Complement(common, outside))
        return 100 + failure;
    if (int failure = Intersection(both, outside, out))
        return 200 + failure;
    return Store(out);
}

int PAR_AddressComplement() {
    static AddressList in, out;
    if (!LoadList(PAR_Result(), in))
        return PAR_SET_TYPES_DIFFER;
    if (int failure = Complement(in, out))
        return failure;
    return Store(out);
}

int PAR_AddressRangeComplement() {
    return PAR_AddressComplement();
}

int PAR_IntegerRangeFromEnd() {
    NumBigInt a, b, top, zero, next, bounds[4];
    NUM_BigCopy(&a, &PAR_PoppedResult().value.i);
    NUM_BigCopy(&b, &PAR_Result().value.i);
    PAR_AllOnesBound(&top, a.length > b.length ? a.length : b.length);
    Zero(&zero);
    NumBigInt one;
    NUM_BigFromUnsigned64(&one, 1);
    NUM_BigAdd(&next, &b, &one);
    if (NUM_BigLessEqualUnsigned(&a, &b)) {
        bounds[0] = a, bounds[1] = b;
        return StoreRange(bounds, 2);
    }
    if (PAR_BoundsEqual(a, next)) {
        bounds[0] = zero, bounds[1] = top;
        return StoreRange(bounds, 2);
    }
    // The range wraps at the top: [0, b] and [a, top], ascending.
    bounds[0] = zero, bounds[1] = b, bounds[2] = a, bounds[3] = top;
    return StoreRange(bounds, 4);
}

int PAR_IntegerRangeFromLength() {
    NumBigInt a, n, sum, top, zero, bounds[4];
    NUM_BigCopy(&a, &PAR_PoppedResult().value.i);
    NUM_BigCopy(&n, &PAR_Result().value.i);
    NUM_BigAdd(&sum, &a, &n);
    if (!NUM_BigLessUnsigned(&sum, &a)) {
        bounds[0] = a, bounds[1] = sum;
        return StoreRange(bounds, 2);
    }
    PAR_AllOnesBound(&top, a.length > n.length ? a.length : n.length);
    Zero(&zero);
    bounds[0] = zero, bounds[1] = sum, bounds[2] = a, bounds[3] = top;
    return StoreRange(bounds, 4);
}

int PAR_RangeComplement() {
    ParResult &r = PAR_Result();
    static NumBigInt in[PAR_MAX_BOUNDS], out[PAR_MAX_BOUNDS + 2];
    const uint32_t count = r.value.r.elnumber < PAR_MAX_BOUNDS ? r.value.r.elnumber : PAR_MAX_BOUNDS;
    for (uint32_t i = 0; i < count; ++i)
        NUM_BigCopy(&in[i], &r.value.r.elemente[i]);
    const uint32_t n = PAR_ComplementBounds(in, count, out);
    if (n == 0)
        return 1;
    return StoreRange(out, n);
}
