#include "cmd/par/compare.h"

#include "cmd/num/numfloat.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"

namespace {

constexpr int kLess = 58, kLessEqual = 59, kEqual = 60, kNotEqual = 61, kGreaterEqual = 62, kGreater = 63;

bool Ordering(int op) {
    return op != kEqual && op != kNotEqual;
}

void SetOutcome(bool value) {
    const uint32_t leftVariable = PAR_PoppedResult().s_variable;
    ParResult &r = PAR_Result();
    PAR_SetBoolean(r, value);
    if (leftVariable)
        r.s_variable = 1;
}

// The outcome of an operator from "less" and "equal".
bool FromOrder(int op, bool less, bool equal) {
    switch (op) {
    case kLess:
        return less;
    case kLessEqual:
        return less || equal;
    case kEqual:
        return equal;
    case kNotEqual:
        return !equal;
    case kGreaterEqual:
        return !less;
    default:
        return !less && !equal;
    }
}

NumFloat AsFloat(const ParResult &r) {
    if (r.value.type == PAR_OP_FLOAT)
        return r.value.f;
    NumFloat f;
    NUM_FloatFromInt64(&f, int64_t(PAR_IntegerLow64(r.value.i)));
    return f;
}

// An integer operand, or a Float converted to one (false when outside the signed 32-bit range).
bool AsInteger(const ParResult &r, NumBigInt *out) {
    if (r.value.type != PAR_OP_FLOAT) {
        NUM_BigCopy(out, &r.value.i);
        return true;
    }
    const double d = NUM_FloatToDouble(r.value.f);
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return false;
    NUM_BigFromSigned64(out, NUM_FloatToInt32(r.value.f));
    return true;
}

// ---- addresses ----

struct AddressKey {
    uint64_t value;  // compared unsigned
    uint64_t region; // addresses of different regions (segments in real mode) are not ordered
};

AddressKey KeyOf(const ParAddressElement &e) {
    switch (PAR_OffsetForm(e.type, e.access)) {
    case ParOffsetForm::Segment16:
        return {((e.address >> 16) & 0xFFFF) * 16 + (e.address & 0xFFFF), (e.address >> 16) & 0xFFFF};
    case ParOffsetForm::Bits64:
        return {e.address, 0};
    default:
        return {e.address & 0xFFFFFFFFu, 0};
    }
}

// Outcome of the type, space and class tests of two addresses: failure code, or 0 with
// *decided set when '==' / '!=' are already known (then *equal is false).
int Comparable(const ParAddressElement &a, const ParAddressElement &b, int op, bool *decided) {
    *decided = false;
    if (a.type != b.type) {
        char text[24];
        PAR_HexText(a.type, text, sizeof text);
        PAR_SetInsert1(text);
        PAR_HexText(b.type, text, sizeof text);
        PAR_SetInsert2(text);
        return 1;
    }
    if (!PAR_IsValidAddressType(a.type)) {
        PAR_CheckAddressType(a.type);
        return 2;
    }
    const bool differentSpace = (PAR_IsSpaceIdAddressType(a.type) &&
                                 (a.access & PAR_ACC_SPACEID_MASK) != (b.access & PAR_ACC_SPACEID_MASK)) ||
                                KeyOf(a).region != KeyOf(b).region;
    if (differentSpace) {
        if (Ordering(op))
            return 4;
        *decided = true;
        return 0;
    }
    if (PAR_IsSpaceIdAddressType(a.type) || PAR_IsPlainAddressType(a.type) || a.type == 173) {
        if (((a.access ^ b.access) & ~PAR_ACC_SPACE_MASK) != 0 || a.attribute != b.attribute) {
            if (Ordering(op)) {
                char text[24];
                PAR_HexText(a.access, text, sizeof text);
                PAR_SetInsert1(text);
                return 3;
            }
            *decided = true;
        }
    }
    return 0;
}

struct AddressList {
    const ParAddressElement *e;
    uint32_t n;
};

AddressList ListOf(const ParResult &r) {
    if (r.value.type == PAR_OP_ADDRESS)
        return {&r.value.adr, 1};
    const uint32_t n = r.value.adrr.elnumber <= PAR_MAX_BOUNDS ? r.value.adrr.elnumber : PAR_MAX_BOUNDS;
    return {r.value.adrr.elemente, n & ~1u};
}

bool Inside(const AddressList &list, uint64_t key) {
    for (uint32_t i = 0; i + 1 < list.n; i += 2)
        if (KeyOf(list.e[i]).value <= key && key <= KeyOf(list.e[i + 1]).value)
            return true;
    return false;
}

} // namespace

int PAR_CompareIntegers(int op) {
    const NumBigInt &a = PAR_PoppedResult().value.i;
    const NumBigInt &b = PAR_Result().value.i;
    bool less = false, equal = false;
    if (a.length == 8 && b.length == 8 && a.flags == b.flags) {
        const uint64_t x = NUM_BigWord(&a, 0), y = NUM_BigWord(&b, 0);
        less = (a.flags & NUM_BIG_UNSIGNED) ? x < y : int64_t(x) < int64_t(y);
        equal = x == y;
    } else {
        less = NUM_BigLess(&a, &b);
        equal = NUM_BigEqual(&a, &b);
    }
    SetOutcome(FromOrder(op, less, equal));
    return 0;
}

int PAR_CompareFloats(int op) {
    const NumFloat a = AsFloat(PAR_PoppedResult());
    const NumFloat b = AsFloat(PAR_Result());
    bool value = false;
    switch (op) {
    case kLess:
        value = NUM_FloatLess(a, b);
        break;
    case kLessEqual:
        value = NUM_FloatLess(a, b) || NUM_FloatEqual(a, b);
        break;
    case kEqual:
        value = NUM_FloatEqual(a, b);
        break;
    case kNotEqual:
        value = !NUM_FloatEqual(a, b);
        break;
    case kGreaterEqual:
        value = NUM_FloatLess(b, a) || NUM_FloatEqual(a, b);
        break;
    default:
        value = NUM_FloatLess(b, a);
        break;
    }
    SetOutcome(value);
    return 0;
}

int PAR_CompareIntegerWithRange(int op) {
    NumBigInt x;
    if (!AsInteger(PAR_PoppedResult(), &x))
        return 1;
    const ParRangeValue &list = PAR_Result().value.r;
    const uint32_t n = (list.elnumber <= PAR_MAX_BOUNDS ? list.elnumber : PAR_MAX_BOUNDS) & ~1u;
    bool value = false;
    if (n != 0) {
        const NumBigInt *first = &list.elemente[0], *last = &list.elemente[n - 1];
        bool inside = false;
        for (uint32_t i = 0; i < n && !inside; i += 2)
            inside = NUM_BigLessEqualUnsigned(&list.elemente[i], &x) &&
                     NUM_BigLessEqualUnsigned(&x, &list.elemente[i + 1]);
        switch (op) {
        case kLess:
            value = NUM_BigLessUnsigned(&x, first);
            break;
        case kLessEqual:
            value = NUM_BigLessEqualUnsigned(&x, first);
            break;
        case kEqual:
            value = inside;
            break;
        case kNotEqual:
            value = !inside;
            break;
        case kGreaterEqual:
            value = NUM_BigGreaterEqualUnsigned(&x, last);
            break;
        default:
            value = NUM_BigGreaterUnsigned(&x, last);
            break;
        }
    } else {
        value = op == kNotEqual;
    }
    SetOutcome(value);
    return 0;
}

namespace {

int CompareWithMask(int op, const NumBigInt &x, const ParBitmaskValue &mask) {
    if (Ordering(op))
        return 1;
    // The mask's set bits are the literal's don't-care digits.
    NumBigInt significant, masked, expected;
    NUM_BigNot(&significant, &mask.mask_bits);
    NUM_BigAnd(&masked, &x, &significant);
    NUM_BigAnd(&expected, &mask.value_bits, &significant);
    const bool equal = NUM_BigEqual(&masked, &expected);
    SetOutcome(op == kEqual ? equal : !equal);
    return 0;
}

} // namespace

int PAR_CompareIntegerWithBitmask(int op) {
    const ParBitmaskValue mask = PAR_Result().value.bitmask;
    return CompareWithMask(op, PAR_PoppedResult().value.i, mask);
}

int PAR_CompareBitmaskWithInteger(int op) {
    const ParBitmaskValue mask = PAR_PoppedResult().value.bitmask;
    NumBigInt x;
    NUM_BigCopy(&x, &PAR_Result().value.i);
    return CompareWithMask(op, x, mask);
}

int PAR_CompareAddresses(int op) {
    PAR_RequireAddressModel();
    const ParAddressElement a = PAR_PoppedResult().value.adr;
    const ParAddressElement b = PAR_Result().value.adr;
    bool decided = false;
    if (int failure = Comparable(a, b, op, &decided))
        return failure;
    if (decided) {
        SetOutcome(op == kNotEqual);
        return 0;
    }
    const uint64_t x = KeyOf(a).value, y = KeyOf(b).value;
    SetOutcome(FromOrder(op, x < y, x == y));
    return 0;
}

int PAR_CompareRangeWithAddress(int op) {
    PAR_RequireAddressModel();
    const AddressList list = ListOf(PAR_PoppedResult());
    const ParAddressElement a = PAR_Result().value.adr;
    if (list.n == 0) {
        SetOutcome(op == kNotEqual);
        return 0;
    }
    bool decided = false;
    if (int failure = Comparable(list.e[0], a, op, &decided))
        return failure;
    if (decided) {
        SetOutcome(op == kNotEqual);
        return 0;
    }
    const uint64_t x = KeyOf(a).value;
    const uint64_t first = KeyOf(list.e[0]).value, last = KeyOf(list.e[list.n - 1]).value;
    bool value = false;
    switch (op) {
    case kLess:
        value = last < x;
        break;
    case kLessEqual:
        value = !(x < last);
        break;
    case kEqual:
        value = Inside(list, x);
        break;
    case kNotEqual:
        value = !Inside(list, x);
        break;
    case kGreaterEqual:
        value = !(first < x);
        break;
    default:
        value = x < first;
        break;
    }
    SetOutcome(value);
    return 0;
}

int PAR_CompareAddressWithRange(int op) {
    PAR_RequireAddressModel();
    const ParAddressElement a = PAR_PoppedResult().value.adr;
    const AddressList list = ListOf(PAR_Result());
    if (list.n == 0) {
        SetOutcome(op == kNotEqual);
        return 0;
    }
    bool decided = false;
    if (int failure = Comparable(a, list.e[0], op, &decided))
        return failure;
    if (decided) {
        SetOutcome(op == kNotEqual);
        return 0;
    }
    const uint64_t x = KeyOf(a).value;
    const uint64_t first = KeyOf(list.e[0]).value, last = KeyOf(list.e[list.n - 1]).value;
    bool value = false;
    switch (op) {
    case kLess:
        value = x < first;
        break;
    case kLessEqual:
        value = !(first < x);
        break;
    case kEqual:
        value = Inside(list, x);
        break;
    case kNotEqual:
        value = !Inside(list, x);
        break;
    case kGreaterEqual:
        value = !(x < last);
        break;
    default:
        value = last < x;
        break;
    }
    SetOutcome(value);
    return 0;
}

int PAR_CompareAddressRanges(int op) {
    PAR_RequireAddressModel();
    const AddressList l = ListOf(PAR_PoppedResult());
    const AddressList r = ListOf(PAR_Result());
    if (l.n == 0 || r.n == 0) {
        const bool equal = l.n == r.n;
        SetOutcome(op == kEqual ? equal : op == kNotEqual ? !equal : false);
        return 0;
    }
    bool decided = false;
    if (int failure = Comparable(l.e[0], r.e[0], op, &decided))
        return failure;
    if (decided) {
        SetOutcome(op == kNotEqual);
        return 0;
    }
    const uint64_t lFirst = KeyOf(l.e[0]).value, lLast = KeyOf(l.e[l.n - 1]).value;
    const uint64_t rFirst = KeyOf(r.e[0]).value, rLast = KeyOf(r.e[r.n - 1]).value;
    bool equal = l.n == r.n;
    for (uint32_t i = 0; i < l.n && equal; ++i)
        equal = KeyOf(l.e[i]).value == KeyOf(r.e[i]).value;
    bool value = false;
    switch (op) {
    case kLess:
        value = lLast < rFirst;
        break;
    case kLessEqual:
        value = !(rLast < lLast);
        break;
    case kEqual:
        value = equal;
        break;
    case kNotEqual:
        value = !equal;
        break;
    case kGreaterEqual:
        value = !(lFirst < rFirst);
        break;
    default:
        value = rLast < lFirst;
        break;
    }
    SetOutcome(value);
    return 0;
}

int PAR_CompareAddressError(int failure) {
    switch (failure) {
    case 1:
        return 278;
    case 2:
        return 224;
    case 3:
        return 295;
    default:
        return 342;
    }
}
