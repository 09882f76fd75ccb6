#include "cmd/par/eval.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/accessclass.h"
#include "cmd/par/addrrange.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/compare.h"
#include "cmd/par/compose.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/rangeops.h"
#include "cmd/par/result.h"
#include "cmd/par/scanner.h"
#include "cmd/par/workbuf.h"
#include "host/zrtl/resetreg.h"

namespace {

struct EvalState {
    ParSymbolLookupFn symbolLookup = nullptr;
    ParSegmentNameFn segmentLookup = nullptr;
    // Arguments of the call being made, fetched back in their declared kinds.
    std::vector<ParResult> arguments = std::vector<ParResult>(KEL_FN_MAX_ARGS);
};

EvalState &S() {
    static EvalState state;
    return state;
}

ParResult &Cur() {
    return PAR_Result();
}
ParResult &Left() {
    return PAR_PoppedResult();
}

bool IsInt(uint32_t code) {
    return code == PAR_OP_BINARY || code == PAR_OP_HEX || code == PAR_OP_INTEGER || code == PAR_OP_ASCII;
}

// The radix rule: Ascii yields to any other integer type, else the higher of Bin < Hex < Int.
uint32_t Radix(uint32_t l, uint32_t r) {
    if (l == PAR_OP_ASCII)
        return r;
    if (r == PAR_OP_ASCII)
        return l;
    return l > r ? l : r;
}

bool IsZero(const NumBigInt &v) {
    return PAR_IntegerIsZero(v);
}

void Fixed(NumBigInt &v) {
    if (NUM_NarrowMode()) {
        v.flags |= NUM_BIG_FIXED;
        if (v.length > 8)
            NUM_BigExtend(&v, 8);
    }
}

void SetIntResult(uint32_t code, const NumBigInt &value) {
    NumBigInt copy;
    NUM_BigCopy(&copy, &value);
    Fixed(copy);
    PAR_SetInteger(Cur(), code, copy);
}

NumFloat IntToFloat(const NumBigInt &v) {
    NumFloat f{};
    NUM_FloatFromInt64(&f, int64_t(PAR_IntegerLow64(v)));
    return f;
}

// An integer operand as a one-value range (two bounds).
void MakeOneValueRange(ParResult &r) {
    NumBigInt v;
    NUM_BigCopy(&v, &r.value.i);
    r.value.r.elnumber = 2;
    r.value.r.pad = 0;
    NUM_BigCopy(&r.value.r.elemente[0], &v);
    NUM_BigCopy(&r.value.r.elemente[1], &v);
    r.value.type = PAR_OP_RANGE;
    r.length = PAR_RangeLength(2);
}

// Float operands where an integer is needed.
void FloatOperandToInteger(ParResult &r, const char *at, int above, int below) {
    int64_t v = PAR_FloatToInteger(r.value.f, at, above, below);
    NumBigInt i;
    NUM_BigFromSigned64(&i, v);
    Fixed(i);
    PAR_SetInteger(r, PAR_OP_INTEGER, i);
}

bool Truth(const ParResult &r) {
    return !IsZero(r.value.i);
}

// ---- Logical ---------------------------------------------------------------------------------

void Logical(int op, const ParOperatorPositions &at) {
    uint32_t l = Left().value.type, r = Cur().value.type;
    int leftError = op == PAR_TK_OROR ? 203 : op == PAR_TK_XORXOR ? 206 : 209;
    int m1 = op == PAR_TK_OROR ? 201 : op == PAR_TK_XORXOR ? 204 : 207;
    int m2 = op == PAR_TK_OROR ? 202 : op == PAR_TK_XORXOR ? 205 : 208;
    int m3 = op == PAR_TK_OROR ? 326 : op == PAR_TK_XORXOR ? 333 : 337;
    if (l == PAR_OP_BOOLEAN) {
        if (r != PAR_OP_BOOLEAN)
            PAR_Error(m1, at.right);
        bool a = Truth(Left()), b = Truth(Cur());
        bool v = op == PAR_TK_OROR ? (a || b) : op == PAR_TK_XORXOR ? (a != b) : (a && b);
        PAR_SetBoolean(Cur(), v);
        return;
    }
    if (IsInt(l) || l == PAR_OP_RANGE) {
        if (!IsInt(r) && r != PAR_OP_RANGE)
            PAR_Error(m2, at.right);
        if (IsInt(l))
            MakeOneValueRange(Left());
        if (IsInt(r))
            MakeOneValueRange(Cur());
        int failure = op == PAR_TK_OROR     ? PAR_RangeUnion()
                      : op == PAR_TK_XORXOR ? PAR_RangeXor()
                                            : PAR_RangeIntersect();
        if (failure == PAR_SET_TOO_MANY_BOUNDS)
            PAR_Error(313, at.first);
        if (failure == PAR_SET_EMPTY)
            PAR_Error(283, at.op);
        if (failure)
            PAR_Error(377, at.op);
        return;
    }
    if (l == PAR_OP_ADDRESS || l == PAR_OP_ADDRESSRANGE) {
        if (r != PAR_OP_ADDRESS && r != PAR_OP_ADDRESSRANGE)
            PAR_Error(m3, at.right);
        int failure = op == PAR_TK_OROR     ? PAR_AddressRangeUnion()
                      : op == PAR_TK_XORXOR ? PAR_AddressRangeSymmetricDifference()
                                            : PAR_AddressRangeIntersection();
        if (!failure)
            return;
        const char *where = op == PAR_TK_XORXOR ? at.op : at.right;
        if (op == PAR_TK_XORXOR && failure > 100 && failure < 200) {
            // The complement step.
            int code = failure - 100;
            PAR_Error(code == 1 ? 318 : code == 2 ? 319 : code == 3 ? 320 : 321, at.op);
        }
        int base = failure % 100;
        switch (base) {
        case PAR_SET_EMPTY:
            PAR_Error(op == PAR_TK_OROR ? 377 : op == PAR_TK_ANDAND ? 318 : 283, at.op);
        case PAR_SET_TYPES_DIFFER:
            PAR_Error(301, where);
        case PAR_SET_CLASSES_DIFFER:
            PAR_Error(295, where);
        case PAR_SET_SPACES_DIFFER:
            PAR_Error(342, where);
        case PAR_SET_TOO_MANY_BOUNDS:
            PAR_Error(313, at.first);
        default:
            PAR_Error(224, where);
        }
    }
    (void)m1;
    PAR_Error(leftError, at.op);
}

// ---- Bitwise ---------------------------------------------------------------------------------

// Three-valued logic on (value, don't-care mask) pairs.
void BitmaskOp(int op) {
    auto parts = [](const ParResult &r, uint64_t &v, uint64_t &m) {
        if (r.value.type == PAR_OP_BITMASK) {
            v = PAR_IntegerLow64(r.value.bitmask.value_bits);
            m = PAR_IntegerLow64(r.value.bitmask.mask_bits);
        } else {
            v = PAR_IntegerLow64(r.value.i);
            m = 0;
        }
        v &= ~m;
    };
    uint64_t v1, m1, v2, m2;
    parts(Left(), v1, m1);
    parts(Cur(), v2, m2);
    uint64_t one1 = v1 & ~m1, zero1 = ~v1 & ~m1, one2 = v2 & ~m2, zero2 = ~v2 & ~m2;
    uint64_t ones, zeros;
    if (op == PAR_TK_AND) {
        zeros = zero1 | zero2;
        ones = one1 & one2;
    } else {
        ones = one1 | one2;
        zeros = zero1 & zero2;
    }
    ParResult &r = Cur();
    NUM_BigFromUnsigned64(&r.value.bitmask.value_bits, ones);
    NUM_BigFromUnsigned64(&r.value.bitmask.mask_bits, ~(ones | zeros));
    Fixed(r.value.bitmask.value_bits);
    Fixed(r.value.bitmask.mask_bits);
    r.value.type = PAR_OP_BITMASK;
    r.length = PAR_LENGTH_BITMASK;
}

void Bitwise(int op, const ParOperatorPositions &at) {
    uint32_t l = Left().value.type, r = Cur().value.type;
    int leftError = op == PAR_TK_OR ? 211 : op == PAR_TK_XOR ? 213 : 215;
    int rightError = op == PAR_TK_OR ? 210 : op == PAR_TK_XOR ? 212 : 214;
    bool maskOk = op != PAR_TK_XOR;
    if (!IsInt(l) && !(maskOk && l == PAR_OP_BITMASK))
        PAR_Error(leftError, at.op);
    if (!IsInt(r) && !(maskOk && r == PAR_OP_BITMASK))
        PAR_Error(rightError, at.right);
    if (l == PAR_OP_BITMASK || r == PAR_OP_BITMASK) {
        BitmaskOp(op);
        return;
    }
    NumBigInt out;
    if (op == PAR_TK_OR)
        NUM_BigOr(&out, &Left().value.i, &Cur().value.i);
    else if (op == PAR_TK_XOR)
        NUM_BigXor(&out, &Left().value.i, &Cur().value.i);
    else
        NUM_BigAnd(&out, &Left().value.i, &Cur().value.i);
    uint32_t type = (l == PAR_OP_ASCII && r == PAR_OP_ASCII) ? PAR_OP_ASCII : Radix(l, r);
    SetIntResult(type, out);
}

// ---- Comparisons -----------------------------------------------------------------------------

void Compare(int op, const ParOperatorPositions &at) {
    uint32_t l = Left().value.type, r = Cur().value.type;
    bool equality = op == PAR_TK_EQ || op == PAR_TK_NE;
    const char *twoBefore = at.right - 2;
    // Each comparison routine leaves the Boolean in the current record.
    if (l == PAR_OP_BOOLEAN) {
        if (r != PAR_OP_BOOLEAN)
            PAR_Error(409, at.right);
        if (!equality)
            PAR_Error(408, twoBefore);
        PAR_CompareIntegers(op);
    } else if (IsInt(l)) {
        if (IsInt(r)) {
            PAR_CompareIntegers(op);
        } else if (r == PAR_OP_FLOAT) {
            PAR_CompareFloats(op);
        } else if (r == PAR_OP_RANGE) {
            PAR_CompareIntegerWithRange(op);
        } else if (r == PAR_OP_BITMASK) {
            if (!equality)
                PAR_Error(388, twoBefore);
            PAR_CompareIntegerWithBitmask(op);
        } else {
            PAR_Error(389, at.right);
        }
    } else if (l == PAR_OP_FLOAT) {
        if (IsInt(r) || r == PAR_OP_FLOAT) {
            PAR_CompareFloats(op);
        } else if (r == PAR_OP_RANGE) {
            PAR_FloatToInteger(Left().value.f, at.left, 306, 306);
            if (PAR_CompareIntegerWithRange(op))
                PAR_Error(306, at.left);
        } else {
            PAR_Error(217, at.right);
        }
    } else if (l == PAR_OP_STRING) {
        if (r != PAR_OP_STRING)
            PAR_Error(218, at.right);
        PAR_CompareStrings(op);
    } else if (l == PAR_OP_RANGE) {
        if (r == PAR_OP_FLOAT) {
            FloatOperandToInteger(Cur(), at.right, 306, 306);
            r = PAR_OP_INTEGER;
        }
        if (IsInt(r))
            PAR_CompareRangeNumber(op);
        else if (r == PAR_OP_RANGE)
            PAR_CompareRanges(op);
        else
            PAR_Error(217, at.right);
    } else if (l == PAR_OP_ADDRESS || l == PAR_OP_ADDRESSRANGE) {
        if (r != PAR_OP_ADDRESS && r != PAR_OP_ADDRESSRANGE)
            PAR_Error(307, at.right);
        int failure;
        if (l == PAR_OP_ADDRESS && r == PAR_OP_ADDRESS)
            failure = PAR_CompareAddresses(op);
        else if (l == PAR_OP_ADDRESS)
            failure = PAR_CompareAddressWithRange(op);
        else if (r == PAR_OP_ADDRESS)
            failure = PAR_CompareRangeWithAddress(op);
        else
            failure = PAR_CompareAddressRanges(op);
        if (failure)
            PAR_Error(PAR_CompareAddressError(failure), failure == 2 ? at.left : at.right);
    } else if (l == PAR_OP_TIME || l == PAR_OP_TIMERANGE) {
        if (r != PAR_OP_TIME && r != PAR_OP_TIMERANGE)
            PAR_Error(216, at.right);
        if (l == PAR_OP_TIME && r == PAR_OP_TIME)
            PAR_CompareTimes(op);
        else if (l == PAR_OP_TIME)
            PAR_CompareTimeTimerange(op);
        else if (r == PAR_OP_TIME)
            PAR_CompareTimerangeTime(op);
        else
            PAR_CompareTimeranges(op);
    } else if (l == PAR_OP_BITMASK) {
        if (!IsInt(r))
            PAR_Error(390, at.right);
        if (!equality)
            PAR_Error(388, twoBefore);
        PAR_CompareBitmaskWithInteger(op);
    } else {
        PAR_Error(225, at.op);
    }
    Cur().value.type = PAR_OP_BOOLEAN;
}

// ---- Additive --------------------------------------------------------------------------------

void AddressFailure(int failure, const ParOperatorPositions &at, bool addresses) {
    if (!failure)
        return;
    if (addresses) {
        if (failure == 2)
            PAR_Error(278, at.right);
        if (failure == 3)
            PAR_Error(224, at.first);
        if (failure == 4)
            PAR_Error(295, at.right);
        if (failure == 5)
            PAR_Error(342, at.right);
        if (failure == 1)
            PAR_Error(233, at.right);
        PAR_Error(377, at.op);
    }
    if (failure == 1)
        PAR_Error(233, at.right);
    PAR_Error(224, at.first);
}

void Additive(int op, const ParOperatorPositions &at) {
    ParResult &L = Left(), &R = Cur();
    uint32_t l = L.value.type, r = R.value.type;
    bool plus = op == PAR_TK_PLUS;
    if (IsInt(l)) {
        if (IsInt(r)) {
            NumBigInt out;
            if (plus)
                NUM_BigAdd(&out, &L.value.i, &R.value.i);
            else
                NUM_BigSubtract(&out, &L.value.i, &R.value.i);
            uint32_t type = (l == PAR_OP_ASCII && r == PAR_OP_ASCII) ? PAR_OP_INTEGER : Radix(l, r);
            SetIntResult(type, out);
            return;
        }
        if (r == PAR_OP_FLOAT) {
            NumFloat a = IntToFloat(L.value.i), out{};
            if (plus)
                NUM_FloatAdd(&out, a, R.value.f);
            else
                NUM_FloatSubtract(&out, R.value.f, a);
            PAR_SetFloat(R, out);
            return;
        }
        if (r == PAR_OP_ADDRESS) {
            if (PAR_IntegerAddressArithmetic(op))
                PAR_Error(224, at.right);
            return;
        }
        if (l == PAR_OP_ASCII && r == PAR_OP_STRING) {
            if (!plus)
                PAR_Error(227, at.right - 1);
            PAR_PrependCharacter(at.right);
            return;
        }
        // The pairs the type table names get the syntax pass's code here too.
        if (r == PAR_OP_TIME || (r == PAR_OP_STRING && l != PAR_OP_ASCII))
            PAR_Error(229, at.right);
        PAR_Error(l == PAR_OP_ASCII ? 228 : 226, at.right);
    }
    if (l == PAR_OP_FLOAT) {
        if (IsInt(r) || r == PAR_OP_FLOAT) {
            NumFloat b = r == PAR_OP_FLOAT ? R.value.f : IntToFloat(R.value.i), out{};
            if (plus)
                NUM_FloatAdd(&out, L.value.f, b);
            else
                NUM_FloatSubtract(&out, b, L.value.f);
            PAR_SetFloat(R, out);
            return;
        }
        if (r == PAR_OP_ADDRESS) {
            FloatOperandToInteger(L, at.first, 304, 305);
            if (PAR_IntegerAddressArithmetic(op))
                PAR_Error(224, at.right);
            return;
        }
        PAR_Error(229, at.right);
    }
    if (l == PAR_OP_STRING) {
        if (r == PAR_OP_STRING || r == PAR_OP_ASCII) {
            if (!plus)
                PAR_Error(230, at.right - 1);
            if (r == PAR_OP_STRING)
                PAR_StringConcat(at.right);
            else
                PAR_StringAppendChar(at.right);
            return;
        }
        PAR_Error(231, at.right);
    }
    if (l == PAR_OP_ADDRESS) {
        if (r == PAR_OP_FLOAT) {
            FloatOperandToInteger(R, at.right, 304, 305);
            r = PAR_OP_INTEGER;
        }
        if (IsInt(r)) {
            AddressFailure(PAR_AddressIntegerArithmetic(op), at, false);
            return;
        }
        if (r == PAR_OP_ADDRESS) {
            AddressFailure(PAR_Adr_Compute_Adr(op), at, true);
            return;
        }
        PAR_Error(303, at.right);
    }
    if (l == PAR_OP_TIME) {
        if (r != PAR_OP_TIME)
            PAR_Error(370, at.right);
        int64_t a = L.value.t.time, b = R.value.t.time, out;
        bool overflow = plus ? __builtin_add_overflow(a, b, &out) : __builtin_sub_overflow(a, b, &out);
        if (overflow)
            PAR_Error(372, at.right);
        PAR_SetTime(R, out);
        return;
    }
    PAR_Error(232, at.op);
}

// ---- Multiplicative --------------------------------------------------------------------------

void Multiplicative(int op, const ParOperatorPositions &at) {
    ParResult &L = Left(), &R = Cur();
    uint32_t l = L.value.type, r = R.value.type;
    bool star = op == PAR_TK_STAR, percent = op == PAR_TK_PERCENT;
    int leftError = percent ? 235 : 407, rightError = star ? 405 : 406;
    bool lnum = IsInt(l) || l == PAR_OP_FLOAT, rnum = IsInt(r) || r == PAR_OP_FLOAT;
    if (l == PAR_OP_TIME) {
        if (percent)
            PAR_Error(400, at.right);
        if (r == PAR_OP_TIME)
            PAR_Error(star ? 401 : 404, at.right);
        if (!rnum)
            PAR_Error(star ? 402 : 403, at.right);
        int64_t t = L.value.t.time, out = 0;
        if (r == PAR_OP_FLOAT) {
            NumFloat a{}, res{};
            NUM_FloatFromInt64(&a, t);
            if (!star && NUM_FloatIsZero(R.value.f))
                PAR_Error(233, at.right);
            if (star)
                NUM_FloatMultiply(&res, a, R.value.f);
            else
                NUM_FloatDivide(&res, R.value.f, a);
            out = NUM_FloatToInt64(res);
        } else {
            int64_t n = int64_t(PAR_IntegerLow64(R.value.i));
            if (star) {
                if (__builtin_mul_overflow(t, n, &out) || out == INT64_MIN)
                    PAR_Error(372, at.right);
            } else {
                if (n == 0)
                    PAR_Error(233, at.right);
                out = (t == INT64_MIN && n == -1) ? t : t / n;
            }
        }
        PAR_SetTime(R, out);
        return;
    }
    if (!lnum && l != PAR_OP_ADDRESS)
        PAR_Error(leftError, at.op);
    if (r == PAR_OP_TIME)
        PAR_Error(star ? 405 : op == PAR_TK_SLASH ? 404 : 400, at.right);
    if (!rnum && r != PAR_OP_ADDRESS)
        PAR_Error(rightError, at.right);
    if (l == PAR_OP_ADDRESS || r == PAR_OP_ADDRESS) {
        if (l == PAR_OP_FLOAT)
            FloatOperandToInteger(L, at.first, 304, 305);
        if (r == PAR_OP_FLOAT)
            FloatOperandToInteger(R, at.right, 304, 305);
        int failure = l == PAR_OP_ADDRESS && r == PAR_OP_ADDRESS ? PAR_Adr_Compute_Adr(op)
                      : l == PAR_OP_ADDRESS                      ? PAR_AddressIntegerArithmetic(op)
                                                                 : PAR_IntegerAddressArithmetic(op);
        AddressFailure(failure, at, l == PAR_OP_ADDRESS && r == PAR_OP_ADDRESS);
        return;
    }
    if (l == PAR_OP_FLOAT || r == PAR_OP_FLOAT) {
        NumFloat a = l == PAR_OP_FLOAT ? L.value.f : IntToFloat(L.value.i);
        NumFloat b = r == PAR_OP_FLOAT ? R.value.f : IntToFloat(R.value.i);
        if (percent) {
            int64_t x = NUM_FloatToInt64(a), y = NUM_FloatToInt64(b);
            if (y == 0)
                PAR_Error(233, at.right);
            NumBigInt out;
            NUM_BigFromSigned64(&out, (x == INT64_MIN && y == -1) ? 0 : x % y);
            SetIntResult(PAR_OP_INTEGER, out);
            return;
        }
        if (!star && NUM_FloatIsZero(b))
            PAR_Error(233, at.right);
        NumFloat out{};
        if (star)
            NUM_FloatMultiply(&out, a, b);
        else
            NUM_FloatDivide(&out, b, a);
        PAR_SetFloat(R, out);
        return;
    }
    if (!star && IsZero(R.value.i))
        PAR_Error(233, at.right);
    NumBigInt out;
    if (star)
        NUM_BigMultiply(&out, &L.value.i, &R.value.i);
    else if (percent)
        NUM_BigModulo(&out, &L.value.i, &R.value.i);
    else
        NUM_BigDivide(&out, &L.value.i, &R.value.i);
    // Ascii with Ascii gives Integer here, as the syntax pass predicts.
    uint32_t type = (l == PAR_OP_ASCII && r == PAR_OP_ASCII) ? PAR_OP_INTEGER : Radix(l, r);
    SetIntResult(type, out);
}

// ---- Shifts ----------------------------------------------------------------------------------

void Shift(int op, const ParOperatorPositions &at) {
    ParResult &L = Left(), &R = Cur();
    uint32_t l = L.value.type, r = R.value.type;
    if (!IsInt(l) && l != PAR_OP_STRING && l != PAR_OP_RANGE)
        PAR_Error(237, at.op);
    if (r == PAR_OP_FLOAT)
        FloatOperandToInteger(R, at.right, 304, 305);
    else if (!IsInt(r))
        PAR_Error(236, at.right);
    int64_t count = int64_t(PAR_IntegerLow64(R.value.i));
    if (!NUM_NarrowMode() && R.value.i.length > 8 && !NUM_BigFitsSigned64(&R.value.i))
        count = NUM_BigIsNegative(&R.value.i) ? INT64_MIN : INT64_MAX;
    bool left = op == PAR_TK_SHL;
    // Strings and ranges take the count from the current record themselves.
    if (l == PAR_OP_STRING) {
        if (left)
            PAR_StringPadRight();
        else
            PAR_StringPadLeft();
        return;
    }
    if (l == PAR_OP_RANGE) {
        if ((left ? PAR_RangeShiftUp() : PAR_RangeShiftDown()) != 0)
            PAR_Error(313, at.first);
        return;
    }
    int64_t limit = NUM_NarrowMode() ? 63 : 2111;
    if (count > limit)
        count = limit;
    if (count < -limit)
        count = -limit;
    // A negative count shifts the other way.
    if (count < 0)
        left = !left, count = -count;
    NumBigInt out;
    if (left)
        NUM_BigShiftLeft(&out, &L.value.i, unsigned(count));
    else
        NUM_BigShiftRight(&out, &L.value.i, unsigned(count));
    // The result keeps the left operand's type (Ascii too, as the syntax pass predicts).
    SetIntResult(l, out);
}

// ---- Ranges ----------------------------------------------------------------------------------

void RangeOperator(int op, const ParOperatorPositions &at) {
    ParResult &L = Left(), &R = Cur();
    uint32_t l = L.value.type, r = R.value.type;
    bool length = op == PAR_TK_PLUSPLUS;
    bool lnum = IsInt(l) || l == PAR_OP_FLOAT, rnum = IsInt(r) || r == PAR_OP_FLOAT;
    if (!lnum && l != PAR_OP_ADDRESS && l != PAR_OP_TIME)
        PAR_Error(244, at.op);
    if (!rnum && r != PAR_OP_ADDRESS && r != PAR_OP_TIME)
        PAR_Error(248, at.right);
    if (lnum && rnum) {
        if (l == PAR_OP_FLOAT)
            FloatOperandToInteger(L, at.left, 304, 305);
        if (r == PAR_OP_FLOAT)
            FloatOperandToInteger(R, at.right, 304, 305);
        int failure = length ? PAR_IntegerRangeFromLength() : PAR_IntegerRangeFromEnd();
        if (failure)
            PAR_Error(313, at.first);
        return;
    }
    if (l == PAR_OP_ADDRESS && (rnum || (r == PAR_OP_ADDRESS && !length))) {
        if (r == PAR_OP_FLOAT)
            FloatOperandToInteger(R, at.right, 304, 305);
        int failure = r == PAR_OP_ADDRESS ? PAR_AddressRangeFromAddresses()
                      : length            ? PAR_AddressRangeFromLength()
                                          : PAR_AddressRangeFromEnd();
        if (failure) {
            if (r == PAR_OP_ADDRESS && failure == 2)
                PAR_Error(301, at.right);
            if (r == PAR_OP_ADDRESS && failure == 5)
                PAR_Error(342, at.right);
            if (length && failure == 2)
                PAR_Error(251, at.right - 1); // the end would pass the top
            PAR_Error(failure == 1 ? 224 : 247, at.right - 1);
        }
        return;
    }
    if (l == PAR_OP_TIME && r == PAR_OP_TIME) {
        int64_t from = L.value.t.time, to = R.value.t.time;
        PAR_SetTimeRange(R, from, to);
        return;
    }
    PAR_Error(247, at.right - 1);
}

} // namespace

int64_t PAR_FloatToInteger(const NumFloat &value, const char *position, int aboveError, int belowError) {
    NumFloat low{}, high{};
    NUM_FloatFromInt64(&low, INT32_MIN);
    NUM_FloatFromInt64(&high, INT32_MAX);
    if (NUM_FloatLess(value, low))
        PAR_Error(belowError, position);
    if (NUM_FloatLess(high, value))
        PAR_Error(aboveError, position);
    return NUM_FloatToInt64(value);
}

void PAR_SetSymbolLookup(ParSymbolLookupFn fn) {
    S().symbolLookup = fn;
}
void PAR_SetSegmentNameLookup(ParSegmentNameFn fn) {
    S().segmentLookup = fn;
}

void PAR_EvalBinary(int op, const ParOperatorPositions &at) {
    switch (op) {
    case PAR_TK_OROR:
    case PAR_TK_XORXOR:
    case PAR_TK_ANDAND:
        Logical(op, at);
        break;
    case PAR_TK_OR:
    case PAR_TK_XOR:
    case PAR_TK_AND:
        Bitwise(op, at);
        break;
    case PAR_TK_LT:
    case PAR_TK_LE:
    case PAR_TK_EQ:
    case PAR_TK_NE:
    case PAR_TK_GE:
    case PAR_TK_GT:
        Compare(op, at);
        break;
    case PAR_TK_PLUS:
    case PAR_TK_MINUS:
        Additive(op, at);
        break;
    case PAR_TK_STAR:
    case PAR_TK_SLASH:
    case PAR_TK_PERCENT:
        Multiplicative(op, at);
        break;
    case PAR_TK_SHL:
    case PAR_TK_SHR:
        Shift(op, at);
        break;
    default:
        RangeOperator(op, at);
        break;
    }
    Cur().s_adr = 0;
}

void PAR_EvalUnary(int op, const char *behind) {
    ParResult &r = Cur();
    uint32_t code = r.value.type;
    switch (op) {
    case PAR_TK_MINUS:
    case PAR_TK_PLUS:
        if (IsInt(code)) {
            if (op == PAR_TK_MINUS) {
                NumBigInt out;
                NUM_BigNegate(&out, &r.value.i);
                SetIntResult(code, out);
            }
            return;
        }
        if (code == PAR_OP_FLOAT) {
            if (op == PAR_TK_MINUS) {
                NumFloat out{};
                NUM_FloatNegate(&out, r.value.f);
                r.value.f = out;
            }
            return;
        }
        if (code == PAR_OP_TIME) {
            if (op == PAR_TK_MINUS)
                r.value.t.time = r.value.t.time == INT64_MIN ? INT64_MIN : -r.value.t.time;
            return;
        }
        PAR_Error(op == PAR_TK_PLUS ? 290 : 291, behind);
    case PAR_TK_TILDE:
        if (!IsInt(code))
            PAR_Error(289, behind);
        {
            NumBigInt out;
            NUM_BigNot(&out, &r.value.i);
            SetIntResult(code, out);
        }
        return;
    default: // '!'
        if (code == PAR_OP_BOOLEAN) {
            PAR_SetBoolean(r, !Truth(r));
            return;
        }
        if (IsInt(code) || code == PAR_OP_RANGE) {
            if (IsInt(code))
                MakeOneValueRange(r);
            int failure = PAR_RangeComplement();
            if (failure == 1)
                PAR_Error(283, behind);
            if (failure)
                PAR_Error(313, behind);
            return;
        }
        if (code == PAR_OP_ADDRESS || code == PAR_OP_ADDRESSRANGE) {
            int failure = code == PAR_OP_ADDRESS ? PAR_AddressComplement() : PAR_AddressRangeComplement();
            if (failure == PAR_SET_EMPTY)
                PAR_Error(283, behind);
            if (failure)
                PAR_Error(224, behind);
            return;
        }
        PAR_Error(288, behind);
    }
}

void PAR_EvalSymbol(const char *start, const char *end) {
    (void)end;
    ParResult &r = Cur();
    ParAddressElement address{};
    PAR_SetExternalMessage(nullptr);
    int answer = S().symbolLookup ? S().symbolLookup(PAR_NameB(), &address, &r) : -1;
    if (answer < 0)
        PAR_Error(219, start);
    if (answer == 0)
        PAR_SetAddress(r, address);
    r.s_variable = 1;
    r.s_adr = 1;
}

int64_t PAR_EvalSegmentName(const char *name, const char *at) {
    int64_t segment = S().segmentLookup ? S().segmentLookup(name) : -1;
    if (segment < 0) {
        PAR_SetInsert1(name);
        PAR_Error(363, at);
    }
    return segment;
}

void PAR_EvalApplyClass(const char *className, uint32_t access, uint32_t attribute, const char *operandAt) {
    ParResult &r = Cur();
    uint32_t code = r.value.type;
    if (IsInt(code)) {
        if (PAR_IntegerToAddress(access, attribute))
            PAR_Error(279, operandAt);
    } else if (code == PAR_OP_RANGE) {
        int failure = PAR_RangeToAddressRange(access, attribute);
        if (failure == 1)
            PAR_Error(224, operandAt);
        if (failure)
            PAR_Error(297, operandAt);
    } else if (code == PAR_OP_ADDRESS || code == PAR_OP_ADDRESSRANGE) {
        bool absolute = (className[0] == 'A' || className[0] == 'a') && className[1] == '\0';
        bool runTime = (className[0] == 'E' || className[0] == 'e') && className[1] == '\0';
        if (absolute) {
            int failure = PAR_ApplyAbsolutePrefix();
            if (failure)
                PAR_Error(failure == 3 ? 367 : 366, operandAt);
        } else if (runTime) {
            int failure = PAR_ApplyRunTimePrefix();
            if (failure)
                PAR_Error(failure == 3 ? 339 : 368, operandAt);
        } else {
            int failure = PAR_ApplyAccessClassPrefix(access, attribute);
            if (failure)
                PAR_Error(failure == 1 ? 224 : 295, operandAt);
        }
    } else if (code > 13) {
        PAR_Error(296, operandAt);
    } else {
        PAR_Error(294, operandAt);
    }
}

void PAR_EvalBitAddress(const char *byteAt) {
    ParResult &bit = Cur();
    uint64_t byte = PAR_IntegerLow64(Left().value.i);
    if (byte > 0xFFFFFFF)
        PAR_Error(374, byteAt);
    if (PAR_IntegerLow64(bit.value.i) > 15)
        PAR_Error(376, byteAt);
    if (PAR_IntegerToAddress(PAR_Get_BitAccessmode(), 0))
        PAR_Error(279, byteAt);
    if (PAR_ComposeBitAddress())
        PAR_Error(224, byteAt);
}

void PAR_EvalFunctionCall(const char *nameStart) {
    char name[PAR_TOKEN_TEXT_SIZE];
    std::memcpy(name, PAR_Token().text, size_t(PAR_Token().textLength) + 1);
    PAR_PushResult();
    int begin = PAR_BeginFunctionCall(name);
    if (begin == 1 || begin == 2 || begin == 4) {
        PAR_SetInsert1(name);
        PAR_Error(begin == 1 ? 264 : 265, nameStart);
    }
    if (begin == 3)
        PAR_Error(260, nameStart);
    const KelFunctionRecord *row = PAR_CurrentCallRecord();
    uint32_t storeMark = PAR_ArgumentStoreMark();
    std::vector<uint32_t> marks;
    for (;;) {
        int n = int(marks.size());
        bool raw = n < KEL_FN_MAX_ARGS && (row->rawTextArgs >> n & 1);
        if (raw)
            PAR_SetRawArgumentMode(true);
        int tk = PAR_NextToken();
        if (n > 0)
            while (tk == PAR_TK_BLANK)
                tk = PAR_NextToken(); // blanks around the commas of an argument list
        if (tk == PAR_TK_RPAREN && n == 0)
            break;
        if (tk == PAR_TK_BLANK)
            PAR_Error(268, PAR_Token().start);
        if (tk == PAR_TK_COMMA || tk == PAR_TK_RPAREN || tk == PAR_TK_END || tk == PAR_TK_LINEFEED)
            PAR_Error(253, PAR_Token().start);
        if (row->argCount == 0)
            PAR_Error(272, PAR_Token().start);
        if (n >= KEL_FN_MAX_ARGS)
            PAR_Error(382, PAR_Token().start);
        const char *argumentAt = PAR_Token().start;
        if (raw) {
            PAR_PushResult();
            PAR_StoreLiteral(true);
            PAR_NextToken();
            PAR_PopResult();
        } else {
            // A full expression; its own operators balance the value stack.
            PAR_ParseArgumentExpression();
            PAR_PopResult();
        }
        int check = PAR_CheckFunctionArgument(Cur().value.type);
        if (check == 1)
            PAR_Error(273, argumentAt);
        if (check == 2)
            PAR_Error(274, argumentAt);
        if (check == 3)
            PAR_Error(262, argumentAt);
        marks.push_back(PAR_ArgumentStoreMark());
        PAR_StoreArgument();
        if (PAR_Token().code == PAR_TK_RPAREN)
            break;
        if (PAR_Token().code != PAR_TK_COMMA)
            PAR_Error(246, PAR_Token().start);
    }
    const char *closeAt = PAR_Token().start;
    if (marks.size() < row->argCount && !(row->flags & KEL_FN_OPTIONALARGS))
        PAR_Error(275, closeAt);
    EvalState &s = S();
    const ParResult *args[KEL_FN_MAX_ARGS] = {};
    for (size_t i = 0; i < marks.size(); ++i) {
        PAR_FetchArgument(marks[i], row->argKinds[i]);
        PAR_CopyResult(s.arguments[i], Cur());
        args[i] = &s.arguments[i];
    }
    PAR_RewindArgumentStore(storeMark);
    ParResult &r = Cur();
    r.value.type = PAR_TYPE_ERROR;
    r.length = 0;
    std::memset(r.value.s, 0, PAR_BIGINT_LENGTH);
    row->handler(&r, args);
    // A handler may give the type as its bit; the passes work with operand codes. A handler
    // that left no known type makes the result unusable, which the entry reports.
    if (PAR_CodeOfType(r.value.type))
        r.value.type = PAR_CodeOfType(r.value.type);
    else if (r.value.type < PAR_OP_BOOLEAN || r.value.type > PAR_OP_BITMASK)
        r.value.type = PAR_TYPE_UNKNOWN;
    PAR_EndFunctionCall();
    r.s_variable = 1;
    r.s_adr = 1;
    r.s_tos = 0;
    if (r.value.type == PAR_OP_ADDRESS || r.value.type == PAR_OP_ADDRESSRANGE) {
        ParPassState &pass = PAR_Pass();
        pass.segmentScanned = pass.bankScanned = pass.machineIdScanned = pass.accessScanned = true;
    }
    PAR_NextToken();
}

void PAR_Evaluate(const char *text, uint32_t flags) {
    PAR_RunPass(text, flags, true);
}

void PAR_EvalResetState() {
    S().symbolLookup = nullptr;
    S().segmentLookup = nullptr;
}

QVX_REGISTER_RESET(PAR_EvalResetState, QVX_RESET_COMMANDS)
