#include "cmd/par/rangeops.h"

#include <cstring>

#include "cmd/par/addrrange.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/rangelist.h"
#include "cmd/par/result.h"

namespace {

constexpr int kLess = 58, kLessEqual = 59, kEqual = 60, kNotEqual = 61, kGreaterEqual = 62;

// Work storage: both operands side by side and the lists built from them.
constexpr uint32_t kWorkBounds = 2 * PAR_MAX_BOUNDS + 4;

struct Bounds {
    NumBigInt b[kWorkBounds];
    uint32_t n = 0;
};

void Load(const ParResult &r, Bounds &out) {
    out.n = r.value.r.elnumber <= PAR_MAX_BOUNDS ? r.value.r.elnumber & ~1u : PAR_MAX_BOUNDS;
    for (uint32_t i = 0; i < out.n; ++i)
        NUM_BigCopy(&out.b[i], &r.value.r.elemente[i]);
}

int Store(const Bounds &list) {
    if (list.n > PAR_MAX_BOUNDS)
        return PAR_SET_TOO_MANY_BOUNDS;
    ParResult &r = PAR_Result();
    r.value.type = PAR_OP_RANGE;
    r.value.r.elnumber = list.n;
    for (uint32_t i = 0; i < list.n; ++i)
        NUM_BigCopy(&r.value.r.elemente[i], &list.b[i]);
    r.length = PAR_RangeLength(list.n);
    return 0;
}

void UnionOf(const Bounds &left, const Bounds &right, Bounds &out) {
    out.n = 0;
    for (uint32_t i = 0; i < right.n; ++i)
        out.b[out.n++] = right.b[i];
    for (uint32_t i = 0; i < left.n; ++i)
        out.b[out.n++] = left.b[i];
    PAR_SortBounds(out.b, out.n);
    out.n = PAR_MergeBounds(out.b, out.n);
}

void SetOutcome(bool value) {
    const uint32_t leftVariable = PAR_PoppedResult().s_variable;
    ParResult &r = PAR_Result();
    PAR_SetBoolean(r, value);
    if (leftVariable)
        r.s_variable = 1;
}

// The outcome for the ordered pair (x, y) of one comparison: x below y, x equal y.
bool Pick(int op, bool lt, bool le, bool eq, bool ge, bool gt) {
    switch (op) {
    case kLess:
        return lt;
    case kLessEqual:
        return le;
    case kEqual:
        return eq;
    case kNotEqual:
        return !eq;
    case kGreaterEqual:
        return ge;
    default:
        return gt;
    }
}

size_t TextLength(const ParResult &r) {
    return strnlen(r.value.s, PAR_MAX_STRING_TEXT);
}

void SetText(const char *text, size_t length) {
    ParResult &r = PAR_Result();
    std::memmove(r.value.s, text, length);
    r.value.s[length] = '\0';
    r.value.type = PAR_OP_STRING;
    r.length = uint32_t(length + 1);
}

char g_text[PAR_MAX_STRING_TEXT + 2]; // the left text while the result is built

int Shift(bool up) {
    static Bounds in, out;
    Load(PAR_PoppedResult(), in);
    NumBigInt count;
    NUM_BigCopy(&count, &PAR_Result().value.i);
    if (NUM_BigIsNegative(&count)) {
        NUM_BigNegate(&count, &count);
        up = !up;
    }
    uint32_t width = 8;
    for (uint32_t i = 0; i < in.n; ++i)
        if (in.b[i].length > width)
            width = in.b[i].length;
    NumBigInt top, zero;
    PAR_AllOnesBound(&top, width);
    NUM_BigFromUnsigned64(&zero, 0);
    out.n = 0;
    for (uint32_t i = 0; i + 1 < in.n; i += 2) {
        NumBigInt start, end;
        if (up) {
            NUM_BigAdd(&start, &in.b[i], &count);
            NUM_BigAdd(&end, &in.b[i + 1], &count);
        } else {
            NUM_BigSubtract(&start, &in.b[i], &count);
            NUM_BigSubtract(&end, &in.b[i + 1], &count);
        }
        // Only one bound wrapped: the interval now runs over the top of the number range.
        if (NUM_BigGreaterUnsigned(&start, &in.b[i]) && NUM_BigLessUnsigned(&end, &in.b[i + 1])) {
            out.b[out.n++] = start;
            out.b[out.n++] = top;
            out.b[out.n++] = zero;
            out.b[out.n++] = end;
        } else {
            out.b[out.n++] = start;
            out.b[out.n++] = end;
        }
    }
    PAR_SortBounds(out.b, out.n);
    out.n = PAR_MergeBounds(out.b, out.n);
    return Store(out);
}

// The count of a padding: a negative count pads the other side; beyond 4,096 counts as 4,096.
uint64_t PadCount(bool *right) {
    NumBigInt n;
    NUM_BigCopy(&n, &PAR_Result().value.i);
    if (NUM_BigIsNegative(&n)) {
        NUM_BigNegate(&n, &n);
        *right = !*right;
    }
    uint64_t count = 0;
    if (!PAR_IntegerFits(n, 64, &count) || count > 4096)
        return 4096;
    return count;
}

void Pad(bool right) {
    uint64_t n = PadCount(&right);
    size_t length = TextLength(PAR_PoppedResult());
    std::memcpy(g_text, PAR_PoppedResult().value.s, length);
    if (length == 0) {
        g_text[0] = ' ';
        length = 1;
        n = n == 0 ? 0 : n - 1;
    }
    const char *text = g_text;
    if (length + n > PAR_MAX_STRING_TEXT) {
        if (n > PAR_MAX_STRING_TEXT - 1)
            n = PAR_MAX_STRING_TEXT - 1;
        const size_t keep = PAR_MAX_STRING_TEXT - n;
        if (right)
            text += length - keep;
        length = keep;
    }
    ParResult &r = PAR_Result();
    char *s = r.value.s;
    if (right) {
        std::memmove(s, text, length);
        std::memset(s + length, text[length - 1], n);
    } else {
        const char fill = text[0];
        std::memmove(s + n, text, length);
        std::memset(s, fill, n);
    }
    s[length + n] = '\0';
    r.value.type = PAR_OP_STRING;
    r.length = uint32_t(length + n + 1);
}

} // namespace

int PAR_RangeUnion() {
    static Bounds left, right, out;
    Load(PAR_PoppedResult(), left);
    Load(PAR_Result(), right);
    if (left.n == 0)
        return 0; // the right list is the result already
    if (right.n == 0)
        return Store(left);
    UnionOf(left, right, out);
    return Store(out);
}

int PAR_RangeIntersect() {
    static Bounds left, right, out;
    Load(PAR_PoppedResult(), left);
    Load(PAR_Result(), right);
    out.n = PAR_IntersectBounds(left.b, left.n, right.b, right.n, out.b);
    if (out.n == 0)
        return PAR_SET_EMPTY;
    return Store(out);
}

int PAR_RangeXor() {
    static Bounds left, right, both, common, outside, out;
    Load(PAR_PoppedResult(), left);
    Load(PAR_Result(), right);
    UnionOf(left, right, both);
    common.n = PAR_IntersectBounds(left.b, left.n, right.b, right.n, common.b);
    if (common.n == 0)
        return Store(both);
    outside.n = PAR_ComplementBounds(common.b, common.n, outside.b);
    if (outside.n == 0)
        return PAR_SET_EMPTY;
    out.n = PAR_IntersectBounds(both.b, both.n, outside.b, outside.n, out.b);
    if (out.n == 0)
        return PAR_SET_EMPTY;
    return Store(out);
}

int PAR_RangeShiftUp() {
    return Shift(true);
}
int PAR_RangeShiftDown() {
    return Shift(false);
}

void PAR_CompareRangeNumber(int op) {
    const ParRangeValue &list = PAR_PoppedResult().value.r;
    const NumBigInt &x = PAR_Result().value.i;
    const uint32_t n = (list.elnumber <= PAR_MAX_BOUNDS ? list.elnumber : PAR_MAX_BOUNDS) & ~1u;
    if (n == 0) {
        SetOutcome(op == kNotEqual);
        return;
    }
    const NumBigInt *first = &list.elemente[0], *last = &list.elemente[n - 1];
    bool inside = false;
    for (uint32_t i = 0; i < n && !inside; i += 2)
        inside = NUM_BigLessEqualUnsigned(&list.elemente[i], &x) &&
                 NUM_BigLessEqualUnsigned(&x, &list.elemente[i + 1]);
    SetOutcome(Pick(op, NUM_BigLessUnsigned(last, &x), NUM_BigLessEqualUnsigned(last, &x), inside,
                    NUM_BigGreaterEqualUnsigned(first, &x), NUM_BigGreaterUnsigned(first, &x)));
}

void PAR_CompareRanges(int op) {
    static Bounds l, r;
    Load(PAR_PoppedResult(), l);
    Load(PAR_Result(), r);
    bool equal = l.n == r.n;
    for (uint32_t i = 0; i < l.n && equal; ++i)
        equal = PAR_BoundsEqual(l.b[i], r.b[i]);
    if (l.n == 0 || r.n == 0) {
        SetOutcome(op == kEqual ? equal : op == kNotEqual ? !equal : false);
        return;
    }
    const NumBigInt *lFirst = &l.b[0], *lLast = &l.b[l.n - 1], *rFirst = &r.b[0], *rLast = &r.b[r.n - 1];
    SetOutcome(Pick(op, NUM_BigLessUnsigned(lLast, rFirst), NUM_BigLessEqualUnsigned(lLast, rLast), equal,
                    NUM_BigGreaterEqualUnsigned(lFirst, rFirst), NUM_BigGreaterUnsigned(lFirst, rLast)));
}

void PAR_CompareStrings(int op) {
    const ParResult &l = PAR_PoppedResult(), &r = PAR_Result();
    const size_t ln = TextLength(l), rn = TextLength(r);
    int order = ln < rn ? -1 : ln > rn ? 1 : std::memcmp(l.value.s, r.value.s, ln); // memcmp: unsigned bytes
    SetOutcome(Pick(op, order<0, order <= 0, order == 0, order >= 0, order> 0));
}

void PAR_CompareTimes(int op) {
    const int64_t a = PAR_PoppedResult().value.t.time, b = PAR_Result().value.t.time;
    SetOutcome(Pick(op, a<b, a <= b, a == b, a >= b, a> b));
}

void PAR_CompareTimeTimerange(int op) {
    const int64_t t = PAR_PoppedResult().value.t.time;
    const ParTimeRangeValue r = PAR_Result().value.tr;
    const bool inside = r.from <= t && t <= r.to;
    SetOutcome(Pick(op, t<r.from, t <= r.to, inside, t >= r.from, t> r.to));
}

void PAR_CompareTimerangeTime(int op) {
    const ParTimeRangeValue r = PAR_PoppedResult().value.tr;
    const int64_t t = PAR_Result().value.t.time;
    const bool inside = r.from <= t && t <= r.to;
    SetOutcome(Pick(op, r.to<t, r.from <= t, inside, r.to >= t, r.from> t));
}

void PAR_CompareTimeranges(int op) {
    const ParTimeRangeValue a = PAR_PoppedResult().value.tr, b = PAR_Result().value.tr;
    const bool equal = a.from == b.from && a.to == b.to;
    SetOutcome(Pick(op, a.to<b.from, a.to <= b.to, equal, a.from >= b.from, a.from> b.to));
}

void PAR_StringAppendChar(const char *position) {
    const char c = char(PAR_IntegerLow64(PAR_Result().value.i) & 0xFF);
    const size_t length = TextLength(PAR_PoppedResult());
    if (c != '\0' && length > PAR_MAX_STRING_TEXT - 1)
        PAR_Error(266, position);
    std::memcpy(g_text, PAR_PoppedResult().value.s, length);
    size_t n = length;
    if (c != '\0')
        g_text[n++] = c;
    SetText(g_text, n);
}

void PAR_StringConcat(const char *position) {
    const size_t ln = TextLength(PAR_PoppedResult()), rn = TextLength(PAR_Result());
    if (ln + rn > PAR_MAX_STRING_TEXT)
        PAR_Error(266, position);
    ParResult &r = PAR_Result();
    std::memmove(r.value.s + ln, r.value.s, rn);
    std::memcpy(r.value.s, PAR_PoppedResult().value.s, ln);
    r.value.s[ln + rn] = '\0';
    r.value.type = PAR_OP_STRING;
    r.length = uint32_t(ln + rn + 1);
}

void PAR_StringPadRight() {
    Pad(true);
}
void PAR_StringPadLeft() {
    Pad(false);
}
