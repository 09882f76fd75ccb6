#include "cmd/par/parser.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/diagnose.h"
#include "cmd/par/eval.h"
#include "cmd/par/grammar.h"
#include "cmd/par/scanner.h"
#include "cmd/par/workbuf.h"
#include "host/zrtl/resetreg.h"

namespace {

struct ParserState {
    ParPassState pass;
    // The value stack: stacked copies of ParResult (header and the value bytes in use), each
    // starting on an 8-byte boundary.
    std::unique_ptr<uint8_t[]> stack = std::make_unique<uint8_t[]>(PAR_STACK_SIZE);
    uint32_t stackTop = 0;
    std::vector<uint32_t> entries; // start of each stacked entry
    std::string insert1, insert2;
    std::string externalMessage;
    bool haveExternalMessage = false;
    int linesTaken = 0;
};

// Reached several times per token: the hot path is one load, the first use builds the state.
ParserState *g_state = nullptr;

[[gnu::noinline]] ParserState &FirstUse() {
    static ParserState state;
    g_state = &state;
    return state;
}

inline ParserState &S() {
    return g_state ? *g_state : FirstUse();
}

// Errors that only the end of the typed text caused, when the character before the end is a
// separator.
bool EndCodeAfterSeparator(int code) {
    static const int codes[] = {106, 116, 122, 123, 126, 127, 128, 129, 131, 132, 222, 260,
                                261, 262, 264, 265, 269, 272, 273, 274, 275, 276, 344};
    for (int c : codes)
        if (c == code)
            return true;
    return false;
}

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == ';' || c == ',';
}

// The typing pass turns an error that only the end of the typed text caused into the
// end-of-text signal.
bool CausedByEndOfText(int code, const char *position) {
    const char *scan = PAR_GetScanPosition();
    const char *start = PAR_Pass().expressionStart;
    const char *here = scan && scan >= position ? scan : position;
    if (here && *here == '\0' && start) {
        char before = here > start ? here[-1] : ' ';
        if (!IsSeparator(before))
            return true;
        if (EndCodeAfterSeparator(code))
            return true;
        if (code == 246 && (before == ';' || before == ','))
            return true;
        if (code == 253 && (before == ',' || (before == ';' && here - start >= 3 && here[-3] == ':')))
            return true;
    }
    if (code == 381 || code == 383 || code == 255)
        return true;
    if ((code == 350 || code == 362) && position && std::strchr("AaXxOo", *position) && *position != '\0' &&
        position[1] == '\0')
        return true;
    return false;
}

void CopyOut(ParResult &destination, const uint8_t *entry) {
    std::memcpy(static_cast<void *>(&destination), entry, PAR_RESULT_HEADER);
    uint32_t length = destination.length <= PAR_VALUE_CAPACITY ? destination.length : PAR_VALUE_CAPACITY;
    std::memcpy(destination.value.s, entry + PAR_RESULT_HEADER, length);
}

[[noreturn]] void FailEntry(int number, const char *identifier, const char *position, uint32_t flags) {
    if (!(flags & PAR_FLAG_QUIET))
        CBF_Error(identifier);
    ParResult &r = PAR_Result();
    r.value.type = PAR_TYPE_ERROR;
    r.f_types = PAR_TYPE_ERROR;
    r.length = PAR_LENGTH_ERROR;
    r.p_ib = position;
    r.value.error.no = uint32_t(number);
    r.value.error.p_position = position;
    std::snprintf(r.value.error.search_item, sizeof r.value.error.search_item, "%s", identifier);
    throw ParQuietError{};
}

} // namespace

ParPassState &PAR_Pass() {
    return S().pass;
}

bool PAR_TypingPass() {
    // Mode 0 alone does not tell: it is also the framework's state between commands. A typing
    // pass reads from the framework's own line.
    if (CBF_GetExecuteMode() != 0)
        return false;
    const char *line = CBF_GetLineStart();
    const char *scan = CBF_GetScanPosition();
    return line && *line && scan && scan >= line && scan <= line + std::strlen(line);
}

void PAR_SetInsert1(const char *text) {
    S().insert1 = text ? text : "";
}
void PAR_SetInsert2(const char *text) {
    S().insert2 = text ? text : "";
}

void PAR_SetExternalMessage(const char *text) {
    S().haveExternalMessage = text != nullptr;
    S().externalMessage = text ? text : "";
}
const char *PAR_GetExternalMessage() {
    return S().haveExternalMessage ? S().externalMessage.c_str() : nullptr;
}

int PAR_LinesTaken() {
    return S().linesTaken;
}

const char *PAR_Version() {
    return "@(#) parser    V3.348 Jan 31 2024";
}

void PAR_BeginPass(const char *text, uint32_t flags, bool evaluate) {
    ParserState &s = S();
    s.pass = ParPassState{};
    s.pass.expressionStart = text;
    s.pass.flags = flags;
    s.pass.evaluate = evaluate;
    s.stackTop = 0;
    s.entries.clear();
    PAR_ResetNameBuffers();
    PAR_ResetArgumentStore();
    PAR_ScannerReset(text, (flags & PAR_FLAG_BIT_ADDRESS) != 0);
    ParResult &r = PAR_Result();
    r.value.type = 0;
    r.length = 0;
    r.f_types = 0;
    r.s_variable = r.s_adr = r.s_tos = 0;
    r.scaninfo = ParScanInfo{};
}

void PAR_PushResult() {
    ParserState &s = S();
    const ParResult &r = PAR_Result();
    uint32_t length = r.length <= PAR_VALUE_CAPACITY ? r.length : PAR_VALUE_CAPACITY;
    uint32_t size = uint32_t((PAR_RESULT_HEADER + length + 7) & ~size_t(7));
    if (s.stackTop + size > PAR_STACK_SIZE)
        PAR_Error(270, PAR_Token().start);
    std::memcpy(&s.stack[s.stackTop], &r, PAR_RESULT_HEADER);
    std::memcpy(&s.stack[s.stackTop + PAR_RESULT_HEADER], r.value.s, length);
    s.entries.push_back(s.stackTop);
    s.stackTop += size;
}

void PAR_PopResult() {
    ParserState &s = S();
    if (s.entries.empty()) {
        // Nothing stacked: the left operand is unknown, which only a parser fault can cause.
        PAR_SetInsert1("PAR_pop");
        PAR_Error(377, PAR_Token().start);
    }
    uint32_t at = s.entries.back();
    s.entries.pop_back();
    CopyOut(PAR_PoppedResult(), &s.stack[at]);
    s.stackTop = at;
}

int PAR_StackDepth() {
    return int(S().entries.size());
}

void PAR_Error(int code, const char *position) {
    ParserState &s = S();
    ParResult &r = PAR_Result();
    uint32_t flags = s.pass.flags;
    r.value.type = PAR_TYPE_ERROR;
    r.f_types = PAR_TYPE_ERROR;
    r.s_variable = 0;
    r.length = PAR_LENGTH_ERROR;
    r.p_ib = position;
    r.value.error.no = uint32_t(code);
    r.value.error.p_position = position;
    std::snprintf(r.value.error.search_item, sizeof r.value.error.search_item, "@(=)##PAR_%03d", code % 1000);
    s.pass.errorFlag = true;
    if (position)
        CBF_SetScanPosition(position);

    std::vector<std::string> inserts;
    if (!s.insert1.empty())
        inserts.push_back(s.insert1);
    if (!s.insert2.empty())
        inserts.push_back(s.insert2);
    s.insert1.clear();
    s.insert2.clear();

    bool quiet = (flags & PAR_FLAG_QUIET) != 0;
    if (code == 219 && (flags & PAR_FLAG_WARN_219)) {
        CBF_Warning(s.haveExternalMessage ? s.externalMessage.c_str() : r.value.error.search_item);
        quiet = true;
    }
    quiet = quiet || (code == 219 && (flags & PAR_FLAG_QUIET_219)) ||
            (code == 282 && (flags & PAR_FLAG_QUIET_282)) || (code == 345 && (flags & PAR_FLAG_QUIET_345)) ||
            (code == 386 && (flags & PAR_FLAG_QUIET_386));
    if (quiet)
        throw ParQuietError{};

    if (PAR_TypingPass() && CausedByEndOfText(code, position)) {
        r.f_types = 0;
        CBF_StopParse();
    }
    s.linesTaken += PAR_LineFeedsInStrings();
    if (PAR_DiagnosticsOn())
        PAR_Diagnose(2, s.pass.expressionStart, flags);
    if (code == 219 && s.haveExternalMessage)
        CBF_Error(s.externalMessage.c_str(), inserts);
    CBF_Error(r.value.error.search_item, inserts);
}

uint32_t PAR_ParseExpression(uint32_t allowedTypes, uint32_t flags) {
    ParserState &s = S();
    const char *text = CBF_GetScanPosition();
    if (!text)
        text = "";
    s.linesTaken = 0;
    ParResult &r = PAR_Result();
    try {
        if (!(flags & PAR_FLAG_EVALUATE_ONLY)) {
            PAR_SyntaxCheck(text, flags);
            if (r.value.type == PAR_TYPE_ERROR) {
                CBF_SetScanPosition(r.p_ib);
                return PAR_TYPE_ERROR;
            }
            if ((r.f_types & PAR_TYPE_EMPTY) && !(allowedTypes & PAR_TYPE_EMPTY))
                FailEntry(100, "@(=)##STDPAR_100", text, flags);
            if (!(r.f_types & allowedTypes))
                FailEntry(101, "@(=)##STDPAR_101", text, flags);
        }
        if (!(flags & PAR_FLAG_SYNTAX_ONLY)) {
            PAR_Evaluate(text, flags);
            uint32_t type = r.value.type;
            if (type >= PAR_TYPE_BOOLEAN && type <= PAR_TYPE_BITMASK && PAR_CodeOfType(type) != 0) {
                if (!(type & allowedTypes))
                    FailEntry(101, "@(=)##STDPAR_101", text, flags);
            } else if (type == PAR_TYPE_EMPTY) {
                if (!(allowedTypes & PAR_TYPE_EMPTY))
                    FailEntry(100, "@(=)##STDPAR_100", text, flags);
            } else if (type == PAR_TYPE_ERROR) {
                if (flags & PAR_FLAG_QUIET) {
                    CBF_SetScanPosition(r.p_ib);
                    return PAR_TYPE_ERROR;
                }
                if (!(flags & (PAR_FLAG_QUIET_219 | PAR_FLAG_WARN_219)) || r.value.error.no != 219) {
                    // A quiet error the caller did not ask to see: raise it after all, the
                    // symbol layer's message for a failed lookup, else the error's own.
                    if (r.value.error.no == 219 && s.haveExternalMessage)
                        CBF_Error(s.externalMessage.c_str());
                    CBF_Error(r.value.error.search_item);
                }
            } else {
                FailEntry(102, "@(=)##STDPAR_102", text, flags);
            }
        }
    } catch (ParQuietError &) {
        CBF_SetScanPosition(r.p_ib);
        return PAR_TYPE_ERROR;
    }
    CBF_SetScanPosition(r.p_ib);
    s.linesTaken += int(r.scaninfo.skipped_LF_in_String);
    if (flags & PAR_FLAG_CONSUME_END)
        s.linesTaken += int(r.scaninfo.skipped_LF);
    if (flags & PAR_FLAG_SYNTAX_ONLY)
        return r.f_types;
    return r.value.type;
}

uint32_t PAR_ParseText(const char *text, uint32_t allowedTypes, uint32_t flags) {
    CBF_SetScanPosition(text);
    return PAR_ParseExpression(allowedTypes, flags);
}

void PAR_ResetState() {
    ParserState &s = S();
    s.pass = ParPassState{};
    s.stackTop = 0;
    s.entries.clear();
    s.insert1.clear();
    s.insert2.clear();
    s.externalMessage.clear();
    s.haveExternalMessage = false;
    s.linesTaken = 0;
    PAR_ResultResetState();
    PAR_ResetNameBuffers();
    PAR_ResetArgumentStore();
    PAR_ScannerReset("", false);
}

QVX_REGISTER_RESET(PAR_ResetState, QVX_RESET_COMMANDS)
