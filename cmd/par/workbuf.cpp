#include "cmd/par/workbuf.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "cmd/execute.h"
#include "cmd/par/parser.h"
#include "cmd/par/scanner.h"

namespace {

struct NameBuffer {
    char text[PAR_NAME_BUFFER_SIZE] = {};
    int position = 0;
};

struct WorkState {
    NameBuffer a, b;
    std::unique_ptr<uint8_t[]> store = std::make_unique<uint8_t[]>(PAR_STACK_SIZE);
    uint32_t storeEnd = 0;
};

// Reached for every name and stored value the parser handles: the hot path is one load.
WorkState *g_state = nullptr;

[[gnu::noinline]] WorkState &FirstUse() {
    static WorkState state;
    g_state = &state;
    return state;
}

inline WorkState &S() {
    return g_state ? *g_state : FirstUse();
}

void Append(NameBuffer &buffer, const char *text, int length) {
    if (buffer.position + length > PAR_NAME_BUFFER_SIZE - 1)
        PAR_Error(267, PAR_Token().start);
    std::memcpy(buffer.text + buffer.position, text, size_t(length));
    buffer.position += length;
    buffer.text[buffer.position] = '\0';
}

struct StoredHeader {
    uint32_t code;
    uint32_t length;
};

} // namespace

void PAR_AppendNameA() {
    Append(S().a, PAR_Token().text, PAR_Token().textLength);
}
void PAR_AppendNameB() {
    Append(S().b, PAR_Token().text, PAR_Token().textLength);
}
void PAR_AppendNameTextA(const char *text, int length) {
    Append(S().a, text, length);
}
void PAR_AppendNameTextB(const char *text, int length) {
    Append(S().b, text, length);
}
void PAR_ResetNameB() {
    S().b.position = 0, S().b.text[0] = '\0';
}
const char *PAR_NameA() {
    return S().a.text;
}
const char *PAR_NameB() {
    return S().b.text;
}

void PAR_ResetNameBuffers() {
    S().a.position = 0, S().a.text[0] = '\0';
    PAR_ResetNameB();
}

void *PAR_StoreArgument() {
    WorkState &s = S();
    const ParResult &r = PAR_Result();
    uint32_t code = r.value.type;
    if (code < 1 || code > 13) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", code);
        PAR_SetInsert1(text);
        PAR_Error(258, PAR_Token().start);
    }
    uint32_t length = r.length <= PAR_VALUE_CAPACITY ? r.length : PAR_VALUE_CAPACITY;
    uint32_t size = (8 + length + 7) & ~7u;
    if (s.storeEnd + size >= PAR_STACK_SIZE)
        PAR_Error(257, PAR_Token().start);
    StoredHeader header{code, length};
    std::memcpy(&s.store[s.storeEnd], &header, sizeof header);
    std::memcpy(&s.store[s.storeEnd + 8], r.value.s, length);
    void *value = length ? &s.store[s.storeEnd + 8] : nullptr;
    s.storeEnd += size;
    return value;
}

uint32_t PAR_ArgumentStoreMark() {
    return S().storeEnd;
}
void PAR_RewindArgumentStore(uint32_t mark) {
    if (mark <= S().storeEnd)
        S().storeEnd = mark;
}

uint32_t PAR_FetchArgument(uint32_t mark, uint32_t kind) {
    WorkState &s = S();
    StoredHeader header;
    std::memcpy(&header, &s.store[mark], sizeof header);
    ParResult &r = PAR_Result();
    const uint8_t *value = &s.store[mark + 8];
    // Integer kinds accept any integer operand; the value keeps its own radix code.
    bool integerKind =
        kind == PAR_OP_BINARY || kind == PAR_OP_HEX || kind == PAR_OP_INTEGER || kind == PAR_OP_ASCII;
    uint32_t code = integerKind ? header.code : kind;
    switch (code) {
    case PAR_OP_STRING:
        if (header.length > PAR_MAX_STRING + 1)
            PAR_Error(398, PAR_Token().start);
        break;
    case PAR_OP_RANGE: {
        uint32_t bounds;
        std::memcpy(&bounds, value, sizeof bounds);
        bool bad = bounds % 2 != 0 || bounds > PAR_MAX_BOUNDS || header.length < PAR_RangeLength(bounds);
        if (!bad) {
            const auto *list = reinterpret_cast<const ParRangeValue *>(value);
            for (uint32_t i = 1; i < bounds && !bad; ++i)
                bad = NUM_BigLessUnsigned(&list->elemente[i], &list->elemente[i - 1]);
        }
        if (bad) {
            PAR_SetInsert1("PAR_fetch_range");
            PAR_Error(377, PAR_Token().start);
        }
        break;
    }
    case PAR_OP_ADDRESS: {
        ParAddressElement element;
        std::memcpy(&element, value, sizeof element);
        if (!PAR_IsValidAddressType(element.type & 0xFF))
            PAR_Error(224, PAR_Token().start);
        if (!PAR_CurrentAddressModel())
            PAR_Error(358, PAR_Token().start);
        break;
    }
    default:
        break;
    }
    r.value.type = code;
    r.length = header.length;
    std::memcpy(r.value.s, value, header.length);
    return code;
}

void PAR_ResetArgumentStore() {
    S().storeEnd = 0;
}

void PAR_PrependCharacter(const char *position) {
    ParResult &r = PAR_Result();
    auto c = static_cast<char>(NUM_BigWord(&PAR_PoppedResult().value.i, 0) & 0xFF);
    if (c == '\0')
        return;
    size_t length = std::strlen(r.value.s);
    if (length > PAR_MAX_STRING - 2)
        PAR_Error(266, position);
    std::memmove(r.value.s + 1, r.value.s, length + 1);
    r.value.s[0] = c;
    r.length = uint32_t(length + 2);
}

void PAR_Warning(int code, const char *position) {
    char identifier[PAR_IDENTIFIER_SIZE];
    std::snprintf(identifier, sizeof identifier, "@(=)##PAR_%03d", code % 1000);
    const char *saved = CBF_GetScanPosition();
    CBF_SetScanPosition(position);
    CBF_Warning(identifier);
    CBF_SetScanPosition(saved);
}
