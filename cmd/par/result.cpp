#include "cmd/par/result.h"

#include <cstring>
#include <memory>

namespace {

struct ResultState {
    // Allocated once with the full union capacity; the parser never resizes them.
    std::unique_ptr<ParResult> current = std::make_unique<ParResult>();
    std::unique_ptr<ParResult> popped = std::make_unique<ParResult>();
};

// Reached for every value the parser makes: the hot path is one load.
ResultState *g_state = nullptr;

[[gnu::noinline]] ResultState &FirstUse() {
    static ResultState state;
    g_state = &state;
    return state;
}

inline ResultState &State() {
    return g_state ? *g_state : FirstUse();
}

} // namespace

ParResult &PAR_Result() {
    return *State().current;
}
ParResult &PAR_PoppedResult() {
    return *State().popped;
}

void PAR_SetInteger(ParResult &r, uint32_t code, const NumBigInt &value) {
    NUM_BigCopy(&r.value.i, &value);
    r.value.type = code;
    r.length = PAR_BIGINT_LENGTH;
}

void PAR_SetUnsigned(ParResult &r, uint32_t code, uint64_t value) {
    NUM_BigFromUnsigned64(&r.value.i, value);
    if (NUM_NarrowMode())
        r.value.i.flags |= NUM_BIG_FIXED;
    r.value.type = code;
    r.length = PAR_BIGINT_LENGTH;
}

void PAR_SetBoolean(ParResult &r, bool value) {
    PAR_SetUnsigned(r, PAR_OP_BOOLEAN, value ? 1 : 0);
}

void PAR_SetFloat(ParResult &r, const NumFloat &value) {
    r.value.f = value;
    r.value.type = PAR_OP_FLOAT;
    r.length = PAR_LENGTH_FLOAT;
}

void PAR_SetString(ParResult &r, const char *text, size_t length) {
    if (length > PAR_MAX_STRING)
        length = PAR_MAX_STRING;
    std::memmove(r.value.s, text, length);
    r.value.s[length] = '\0';
    r.value.type = PAR_OP_STRING;
    r.length = static_cast<uint32_t>(length + 1);
}

void PAR_SetAddress(ParResult &r, const ParAddressElement &element) {
    r.value.adr = element;
    r.value.type = PAR_OP_ADDRESS;
    r.length = PAR_LENGTH_ADDRESS;
}

void PAR_SetTime(ParResult &r, int64_t time) {
    r.value.t.time = time;
    r.value.type = PAR_OP_TIME;
    r.length = PAR_LENGTH_TIME;
}

void PAR_SetTimeRange(ParResult &r, int64_t from, int64_t to) {
    r.value.tr.from = from;
    r.value.tr.to = to;
    r.value.type = PAR_OP_TIMERANGE;
    r.length = PAR_LENGTH_TIMERANGE;
}

void PAR_SetEmpty(ParResult &r) {
    std::memset(r.value.s, 0, PAR_BIGINT_LENGTH);
    r.value.i.flags = NUM_NarrowMode() ? NUM_BIG_FIXED : 0;
    r.value.type = PAR_TYPE_EMPTY;
    r.length = 0;
}

void PAR_CopyResult(ParResult &destination, const ParResult &source) {
    if (&destination == &source)
        return;
    uint32_t length = source.length <= PAR_VALUE_CAPACITY ? source.length : PAR_VALUE_CAPACITY;
    std::memcpy(static_cast<void *>(&destination), &source, PAR_RESULT_HEADER);
    std::memcpy(destination.value.s, source.value.s, length);
}

void PAR_ResultResetState() {
    State().current = std::make_unique<ParResult>();
    State().popped = std::make_unique<ParResult>();
}
