#include "cmd/par/grammar.h"

#include <cctype>
#include <cstring>

#include "cmd/execute.h"
#include "cmd/par/accessclass.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/compose.h"
#include "cmd/par/diagnose.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/par/scanner.h"
#include "cmd/par/workbuf.h"

namespace {

constexpr uint32_t BOOL = PAR_TYPE_BOOLEAN, BIN = PAR_TYPE_BINARY, HEX = PAR_TYPE_HEX, INT = PAR_TYPE_INTEGER,
                   FLT = PAR_TYPE_FLOAT, ASC = PAR_TYPE_ASCII, STR = PAR_TYPE_STRING, RNG = PAR_TYPE_RANGE,
                   ADR = PAR_TYPE_ADDRESS, ARNG = PAR_TYPE_ADDRESSRANGE, TIM = PAR_TYPE_TIME,
                   TRNG = PAR_TYPE_TIMERANGE, BMSK = PAR_TYPE_BITMASK;
constexpr uint32_t INTS = BIN | HEX | INT | ASC;
constexpr uint32_t NUMS = BIN | HEX | INT | FLT | ASC;

bool Ev() {
    return PAR_Pass().evaluate;
}
int Tok() {
    return PAR_Token().code;
}
const char *TokStart() {
    return PAR_Token().start;
}
int Next() {
    return PAR_NextToken();
}

// ---- Type rules of the syntax pass ------------------------------------------------------------

// The radix rule for two integer types: Ascii yields, else the higher of Bin < Hex < Int.
uint32_t RadixRule(uint32_t l, uint32_t r) {
    if (l == ASC)
        return r;
    if (r == ASC)
        return l;
    return l > r ? l : r;
}

// Each pair function answers the result type bits (0: valid but no type) or minus an error code.
using PairFn = int64_t (*)(int op, uint32_t l, uint32_t r);

int64_t LogicalPair(int op, uint32_t l, uint32_t r) {
    int m1 = op == PAR_TK_OROR ? 201 : op == PAR_TK_XORXOR ? 204 : 207;
    int m2 = op == PAR_TK_OROR ? 202 : op == PAR_TK_XORXOR ? 205 : 208;
    int m3 = op == PAR_TK_OROR ? 326 : op == PAR_TK_XORXOR ? 333 : 337;
    int leftError = op == PAR_TK_OROR ? 203 : op == PAR_TK_XORXOR ? 206 : 209;
    int rightError = op == PAR_TK_OROR ? 284 : op == PAR_TK_XORXOR ? 285 : 286;
    auto cls = [](uint32_t t) {
        return t == BOOL ? 0 : (t & (INTS | RNG)) ? 1 : (t & (ADR | ARNG)) ? 2 : -1;
    };
    int lc = cls(l), rc = cls(r);
    if (lc < 0)
        return -leftError;
    if (rc < 0)
        return -rightError;
    if (lc != rc)
        return -(lc == 0 ? m1 : lc == 1 ? m2 : m3);
    return lc == 0 ? BOOL : lc == 1 ? RNG : ARNG;
}

int64_t BitwisePair(int op, uint32_t l, uint32_t r) {
    bool maskAllowed = op != PAR_TK_XOR;
    int leftError = op == PAR_TK_OR ? 211 : op == PAR_TK_XOR ? 213 : 215;
    int rightError = op == PAR_TK_OR ? 210 : op == PAR_TK_XOR ? 212 : 214;
    uint32_t rows = INTS | (maskAllowed ? BMSK : 0);
    if (!(l & rows))
        return -leftError;
    if (!(r & rows))
        return -rightError;
    if (l == BMSK || r == BMSK) {
        if (l == HEX || r == HEX)
            return HEX | BMSK;
        if (l == INT || r == INT)
            return INT | BMSK;
        return BMSK;
    }
    if (l == ASC && r == ASC)
        return ASC;
    if ((l == ASC && r == BIN) || (l == BIN && r == ASC))
        return BIN;
    return RadixRule(l, r);
}

int64_t ComparePair(int, uint32_t l, uint32_t r) {
    uint32_t ok = 0;
    int err = 0;
    if (l == BOOL)
        ok = BOOL, err = 409;
    else if (l & (NUMS | RNG))
        ok = NUMS | RNG | BMSK, err = 389;
    else if (l == STR)
        ok = STR, err = 218;
    else if (l & (ADR | ARNG))
        ok = ADR | ARNG, err = 307;
    else if (l & (TIM | TRNG))
        ok = TIM | TRNG, err = 216;
    else if (l == BMSK)
        ok = INTS, err = 390;
    else
        return -225;
    return (r & ok) ? int64_t(BOOL) : -err;
}

// The comparison error when no pair matches, by the classes among the left types.
int CompareClassError(uint32_t left) {
    static const int codes[32][2] = {
        {409, 409}, {389, 417}, {218, 425}, {308, 413}, {307, 429}, {309, 415}, {310, 421}, {287, 411},
        {216, 431}, {354, 416}, {352, 423}, {356, 412}, {351, 427}, {355, 414}, {353, 419}, {357, 410},
        {390, 432}, {389, 417}, {394, 424}, {308, 413}, {392, 428}, {309, 415}, {396, 420}, {287, 411},
        {391, 430}, {354, 416}, {395, 422}, {356, 412}, {393, 426}, {355, 414}, {397, 418}, {357, 410},
    };
    int index = ((left & (NUMS | RNG)) ? 1 : 0) | ((left & STR) ? 2 : 0) | ((left & (ADR | ARNG)) ? 4 : 0) |
                ((left & (TIM | TRNG)) ? 8 : 0) | ((left & BMSK) ? 16 : 0);
    if (index == 0 && !(left & BOOL))
        return 225;
    return codes[index][(left & BOOL) && index ? 1 : 0];
}

int64_t AddPair(int op, uint32_t l, uint32_t r) {
    bool plus = op == PAR_TK_PLUS;
    if (l & (BIN | HEX | INT | FLT)) {
        if (r & INTS)
            return l == FLT ? FLT : RadixRule(l, r);
        if (r == FLT)
            return FLT;
        if (r == ADR)
            return ADR;
        if (r & (STR | TIM))
            return -229;
        return -228;
    }
    if (l == ASC) {
        if (r == ASC)
            return INT;
        if (r & INTS)
            return RadixRule(l, r);
        if (r == FLT)
            return FLT;
        if (r == STR)
            return plus ? int64_t(STR) : -227;
        if (r == ADR)
            return ADR;
        if (r == TIM)
            return -229;
        return -228;
    }
    if (l == STR) {
        if (r & (ASC | STR))
            return plus ? int64_t(STR) : -230;
        if (r & (BIN | HEX | INT | FLT | ADR | TIM))
            return -231;
        return -228;
    }
    if (l == ADR) {
        if (r & NUMS)
            return ADR;
        if (r == ADR)
            return plus ? ADR : HEX;
        if (r & (STR | TIM))
            return -229;
        return -228;
    }
    if (l == TIM) {
        if (r == TIM)
            return TIM;
        if (r & (NUMS | STR | ADR))
            return -370;
        return -228;
    }
    return -232;
}

int64_t MulPair(int op, uint32_t l, uint32_t r) {
    bool star = op == PAR_TK_STAR, percent = op == PAR_TK_PERCENT;
    int leftError = percent ? 235 : 407;
    int rightError = star ? 405 : 406;
    uint32_t columns = NUMS | ADR | TIM;
    if (l & NUMS) {
        if (!(r & columns))
            return -rightError;
        if (r == TIM)
            return star ? 0 : op == PAR_TK_SLASH ? -404 : -400;
        if (r == ADR)
            return ADR;
        if (l == FLT || r == FLT)
            return percent ? INT : FLT;
        if (l == ASC && r == ASC)
            return INT;
        return RadixRule(l, r);
    }
    if (l == ADR) {
        if (!(r & columns))
            return -rightError;
        if (r == TIM)
            return star ? 0 : op == PAR_TK_SLASH ? -404 : -400;
        return ADR;
    }
    if (l == TIM) {
        if (r & NUMS)
            return star ? 0 : op == PAR_TK_SLASH ? int64_t(TIM) : -400;
        if (r == ADR)
            return percent ? -400 : 0;
        if (r == TIM)
            return star ? -401 : op == PAR_TK_SLASH ? -404 : -400;
        return star ? -402 : -403;
    }
    return -leftError;
}

int64_t ShiftPair(int, uint32_t l, uint32_t r) {
    if (!(l & (NUMS | STR | RNG)))
        return -237;
    if (!(r & NUMS))
        return -236;
    return l;
}

int64_t RangePair(int op, uint32_t l, uint32_t r) {
    if (!(l & (NUMS | ADR | TIM)))
        return -244;
    if (!(r & (NUMS | ADR | TIM)))
        return -248;
    if ((l & NUMS) && (r & NUMS))
        return RNG;
    if (l == ADR && (r & NUMS))
        return ARNG;
    if (l == ADR && r == ADR && op != PAR_TK_PLUSPLUS)
        return ARNG;
    if (l == TIM && r == TIM)
        return TRNG;
    return -247;
}

PairFn PairOf(int op) {
    switch (op) {
    case PAR_TK_OROR:
    case PAR_TK_XORXOR:
    case PAR_TK_ANDAND:
        return LogicalPair;
    case PAR_TK_OR:
    case PAR_TK_XOR:
    case PAR_TK_AND:
        return BitwisePair;
    case PAR_TK_LT:
    case PAR_TK_LE:
    case PAR_TK_EQ:
    case PAR_TK_NE:
    case PAR_TK_GE:
    case PAR_TK_GT:
        return ComparePair;
    case PAR_TK_PLUS:
    case PAR_TK_MINUS:
        return AddPair;
    case PAR_TK_STAR:
    case PAR_TK_SLASH:
    case PAR_TK_PERCENT:
        return MulPair;
    case PAR_TK_SHL:
    case PAR_TK_SHR:
        return ShiftPair;
    default:
        return RangePair;
    }
}

bool IsLeftError(int code) {
    static const int codes[] = {203, 206, 209, 211, 213, 215, 225, 232, 407, 235, 237, 244};
    for (int c : codes)
        if (c == code)
            return true;
    return false;
}

// Where each error of the type rules is raised.
const char *ErrorPosition(int op, int code, const ParOperatorPositions &at) {
    if (IsLeftError(code))
        return op == PAR_TK_RANGE || op == PAR_TK_PLUSPLUS ? at.op : at.op;
    if (code == 227 || code == 230)
        return at.opEnd - 1;
    if (code == 247)
        return at.right - 1;
    return at.right;
}

bool IsComparison(int op) {
    return op >= PAR_TK_LT && op <= PAR_TK_GT;
}
bool IsLogical(int op) {
    return op >= PAR_TK_OROR && op <= PAR_TK_ANDAND;
}

int LogicalClassError(int op, uint32_t left) {
    bool b = left & BOOL, n = left & (INTS | RNG), a = left & (ADR | ARNG);
    int base = op == PAR_TK_OROR ? 323 : op == PAR_TK_XORXOR ? 330 : 334;
    if (b && n && !a)
        return base;
    if (b && a && !n)
        return base + 1;
    if (n && a && !b)
        return base + 2;
    return 0;
}

// ---- The walker -------------------------------------------------------------------------------

void Expression();
void Unary();

[[noreturn]] void TooDeep() {
    PAR_Error(270, TokStart());
}

struct DepthGuard {
    DepthGuard() {
        if (++PAR_Pass().depth > PAR_MAX_NESTING) {
            --PAR_Pass().depth;
            TooDeep();
        }
    }
    ~DepthGuard() { --PAR_Pass().depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;
};

// A new operand: the previous one goes onto the value stack first.
void BeginOperand() {
    PAR_PushResult();
}

void SetTypes(uint32_t types) {
    ParResult &r = PAR_Result();
    r.f_types = types;
    if (!Ev())
        r.value.type = PAR_CodeOfType(types) ? PAR_CodeOfType(types) : 0;
}

bool EndsOperand(int tk) {
    return tk == PAR_TK_END || tk == PAR_TK_BLANK || tk == PAR_TK_COMMA || tk == PAR_TK_SEMICOLON ||
           tk == PAR_TK_LINEFEED;
}

bool IsPathStart(int tk) {
    switch (tk) {
    case PAR_TK_ROOTED_NAME:
    case PAR_TK_LINE_REF:
    case PAR_TK_LINE_REF_PART:
    case PAR_TK_SYMBOL:
    case PAR_TK_SCOPE_PART:
    case PAR_TK_ROOTED_SCOPE_PART:
    case PAR_TK_FILE_NAME:
    case PAR_TK_FILE_SCOPE_PART:
    case PAR_TK_ROOTED_SCOPE:
    case PAR_TK_MACHINE_NAME:
    case PAR_TK_MACHINE_SCOPE_1:
    case PAR_TK_MACHINE_SCOPE_2:
    case PAR_TK_MACHINE_SCOPE_3:
        return true;
    default:
        return false;
    }
}

// Symbols and symbol paths: the syntax pass checks the token sequence, the evaluation hands the
// written path to the symbol layer.
void SymbolPath() {
    const char *start = TokStart();
    int tk = Tok();
    ParPassState &pass = PAR_Pass();
    bool ended = false;
    if (tk == PAR_TK_SYMBOL || tk == PAR_TK_ROOTED_NAME || tk == PAR_TK_LINE_REF ||
        tk == PAR_TK_MACHINE_NAME || tk == PAR_TK_FILE_NAME) {
        if (tk == PAR_TK_FILE_NAME)
            pass.filenameScanned = 1;
        if (tk == PAR_TK_SYMBOL && Ev())
            PAR_AppendNameA();
        ended = true;
        Next();
    } else if (tk == PAR_TK_FILE_SCOPE_PART) {
        Next();
        if (Tok() == PAR_TK_LINE_REF)
            pass.filenameScanned = 3;
        else if (Tok() == PAR_TK_ROOTED_LINE_REF)
            pass.filenameScanned = 11;
        else if (Tok() == PAR_TK_LINE_REF_PART) {
            Next();
            if (Tok() == PAR_TK_LINE_REF)
                pass.filenameScanned = 7;
            else if (Tok() == PAR_TK_LINE_REF_PART) {
                Next();
                if (Tok() != PAR_TK_LINE_REF)
                    PAR_Error(455, TokStart());
                pass.filenameScanned = 15;
            } else {
                PAR_Error(437, TokStart());
            }
        } else {
            PAR_Error(436, TokStart());
        }
        ended = true;
        Next();
    } else if (tk == PAR_TK_LINE_REF_PART) {
        Next();
        if (Tok() != PAR_TK_LINE_REF)
            PAR_Error(437, TokStart());
        ended = true;
        Next();
    } else {
        // Scope parts, then a symbol, a line reference or a rooted line reference.
        while (Tok() == PAR_TK_SCOPE_PART || Tok() == PAR_TK_ROOTED_SCOPE_PART ||
               Tok() == PAR_TK_ROOTED_SCOPE ||
               (Tok() >= PAR_TK_MACHINE_SCOPE_1 && Tok() <= PAR_TK_MACHINE_SCOPE_3))
            Next();
        if (Tok() == PAR_TK_SYMBOL || Tok() == PAR_TK_LINE_REF || Tok() == PAR_TK_ROOTED_LINE_REF) {
            ended = true;
            Next();
        }
    }
    if (!ended)
        PAR_Error(221, TokStart());
    const char *end = TokStart();
    BeginOperand();
    ParResult &r = PAR_Result();
    r.s_variable = 1;
    r.s_adr = 1;
    r.s_tos = 0;
    if (!Ev()) {
        r.f_types = ADR;
        r.value.type = PAR_OP_ADDRESS;
        r.length = 0;
        return;
    }
    PAR_ResetNameB();
    PAR_AppendNameTextB(start, int(end - start));
    PAR_EvalSymbol(start, end);
}

// Function calls: the syntax pass checks the shape of the argument list in raw-argument mode;
// the evaluation parses each argument by the function's record.
void FunctionCall() {
    const char *nameStart = TokStart();
    if (Ev()) {
        PAR_EvalFunctionCall(nameStart);
        return;
    }
    BeginOperand();
    int arguments = 0;
    for (;;) {
        PAR_SetRawArgumentMode(true);
        Next();
        if (Tok() == PAR_TK_RPAREN && arguments == 0)
            break;
        if (Tok() != PAR_TK_STRING)
            PAR_Error(253, TokStart());
        ++arguments;
        Next();
        if (Tok() == PAR_TK_RPAREN)
            break;
        if (Tok() != PAR_TK_COMMA)
            PAR_Error(246, TokStart());
    }
    Next();
    ParResult &r = PAR_Result();
    r.value.type = PAR_OP_FUNCTION;
    r.f_types = PAR_TYPE_ALL_VALUES;
    r.s_variable = 1;
    r.s_adr = 1;
    r.length = 0;
}

// The operand behind address prefixes.
void Primary();

bool IsNumberPrefix(int tk) {
    return tk == PAR_TK_NUMBER_COLON || tk == PAR_TK_NUMBER_2COLON || tk == PAR_TK_NUMBER_3COLON;
}

void AddressWithPrefixes(bool firstOperand) {
    ParPassState &pass = PAR_Pass();
    const char *start = TokStart();
    bool classKnown = false;
    uint32_t access = PAR_ACC_GENERIC, attribute = 0;
    char className[PAR_TOKEN_TEXT_SIZE] = {};
    const char *segmentName = nullptr;
    char segmentNameText[PAR_TOKEN_TEXT_SIZE] = {};
    if (Tok() == PAR_TK_CLASS_PREFIX) {
        std::memcpy(className, PAR_Token().text, size_t(PAR_Token().textLength) + 1);
        if (!PAR_CurrentAddressModel())
            PAR_Error(358, start);
        if (PAR_ScanAccessClassPrefix(className, &access, &attribute)) {
            classKnown = true;
            pass.accessScanned = true;
        } else {
            // Not a class: a segment given by name.
            segmentName = start;
            std::memcpy(segmentNameText, className, sizeof segmentNameText);
            access = PAR_ACC_GENERIC, attribute = 0;
        }
        Next();
        if (classKnown && EndsOperand(Tok())) {
            if (!firstOperand)
                PAR_Error(269, TokStart());
            BeginOperand();
            ParResult &r = PAR_Result();
            r.s_variable = r.s_adr = r.s_tos = 0;
            if (Ev()) {
                PAR_SetEmpty(r);
                r.value.adr = ParAddressElement{PAR_CurrentAddressModel()->type, 0, 0, access, attribute};
                r.value.type = 0; // operand code of Empty
            } else {
                r.f_types = PAR_TYPE_EMPTY;
                r.value.type = 0;
            }
            return;
        }
    }
    // Machine id, space id, bank and segment numbers. They are read into the current result, so
    // the pending left operand goes onto the stack first.
    if (IsNumberPrefix(Tok()) || segmentName)
        BeginOperand();
    bool machineGiven = false, spaceGiven = false, segmentGiven = segmentName != nullptr, bankGiven = false;
    uint64_t machineId = 0, spaceId = 0, bank = 0, segment = 0;
    const char *segmentAt = segmentName;
    auto numberValue = [&](const char *at) -> uint64_t {
        if (!Ev())
            return 0;
        PAR_StoreNumberPart(true);
        const ParResult &r = PAR_Result();
        if (r.value.type == PAR_OP_FLOAT)
            return uint64_t(PAR_FloatToInteger(r.value.f, at, 304, 305));
        return PAR_IntegerLow64(r.value.i);
    };
    if (Tok() == PAR_TK_NUMBER_3COLON) {
        const char *at = TokStart();
        pass.machineIdScanned = true;
        machineGiven = true;
        if (Ev() && !PAR_MachineIdSwitch())
            PAR_Error(446, at);
        machineId = numberValue(at);
        if (Ev() && machineId > 30) {
            char text[24];
            PAR_HexText(machineId, text, sizeof text);
            PAR_SetInsert1(text);
            PAR_Error(448, at);
        }
        Next();
        if (!IsNumberPrefix(Tok()) && !PAR_IsLiteralToken(Tok()) && Tok() != PAR_TK_CLASS_PREFIX)
            PAR_Error(450, TokStart());
    }
    if (Tok() == PAR_TK_NUMBER_2COLON) {
        const char *at = TokStart();
        spaceGiven = true;
        if (Ev() && !PAR_SpaceIdSwitch())
            PAR_Error(447, at);
        spaceId = numberValue(at);
        if (Ev() && spaceId > 0xFFFF) {
            char text[24];
            PAR_HexText(spaceId, text, sizeof text);
            PAR_SetInsert1(text);
            PAR_Error(449, at);
        }
        Next();
        if (!IsNumberPrefix(Tok()) && !PAR_IsLiteralToken(Tok()) && Tok() != PAR_TK_CLASS_PREFIX)
            PAR_Error(451, TokStart());
    }
    if (Tok() == PAR_TK_NUMBER_COLON) {
        const char *at = TokStart();
        const ParAddressModel *model = PAR_CurrentAddressModel();
        if (Ev() && (!model || !model->segmentsAllowed))
            PAR_Error(293, at);
        segment = numberValue(at);
        segmentGiven = true;
        segmentAt = at;
        pass.segmentScanned = true;
        Next();
        if (Tok() == PAR_TK_NUMBER_COLON) {
            const char *second = TokStart();
            if (Ev() && (!model || !model->banksAllowed))
                PAR_Error(380, second);
            bank = segment;
            bankGiven = true;
            pass.bankScanned = true;
            segment = numberValue(second);
            segmentAt = second;
            Next();
            if (Tok() == PAR_TK_CLASS_PREFIX)
                PAR_Error(362, TokStart());
        }
    }
    bool parts = machineGiven || spaceGiven || segmentGiven;
    if (parts) {
        // The offset: a number.
        const char *offsetAt = TokStart();
        bool number = Tok() == PAR_TK_BINARY || Tok() == PAR_TK_HEX || Tok() == PAR_TK_DECIMAL ||
                      Tok() == PAR_TK_FLOAT || Tok() == PAR_TK_CHAR;
        if (!number)
            PAR_Error(362, offsetAt);
        PAR_StoreLiteral(Ev());
        Next();
        ParResult &r = PAR_Result();
        r.s_variable = r.s_adr = r.s_tos = 0;
        if (!Ev()) {
            SetTypes(ADR);
            return;
        }
        if (r.value.type == PAR_OP_FLOAT) {
            int64_t v = PAR_FloatToInteger(r.value.f, offsetAt, 304, 305);
            PAR_SetUnsigned(r, PAR_OP_HEX, uint64_t(v));
        }
        if (segmentName) {
            segment = PAR_EvalSegmentName(segmentNameText, segmentName);
        }
        // The composition reads the segment from the popped operand.
        if (segmentGiven)
            PAR_SetUnsigned(PAR_PoppedResult(), PAR_OP_HEX, segment);
        int failure;
        if (machineGiven || spaceGiven) {
            failure = PAR_Combine_Accessmode_MachineId_SpaceId_BankNo_Segment_Offset_To_Address(
                access, attribute, machineId, spaceId, bank, machineGiven, spaceGiven, segmentGiven,
                bankGiven);
            if (failure)
                PAR_Error(PAR_CompositionError(ParComposeRoutine::MachineIdSpaceId, failure), offsetAt);
        } else if (bankGiven) {
            failure = PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(access, attribute, bank);
            if (failure)
                PAR_Error(PAR_CompositionError(ParComposeRoutine::Bank, failure), segmentAt);
        } else {
            failure = PAR_Combine_Accessmode_Segment_Offset_To_Address(access, attribute);
            if (failure)
                PAR_Error(PAR_CompositionError(ParComposeRoutine::Segment, failure), segmentAt);
        }
        r.value.type = PAR_OP_ADDRESS;
        if (machineGiven)
            r.scaninfo.machineid = machineId;
        return;
    }
    // A class prefix alone applies to the operand behind it.
    const char *operandAt = TokStart();
    Primary();
    ParResult &r = PAR_Result();
    if (!Ev()) {
        uint32_t t = r.f_types, out = 0;
        if (t & (INTS | ADR))
            out |= ADR;
        if (t & (RNG | ARNG))
            out |= ARNG;
        if (t == PAR_TYPE_ALL_VALUES)
            out = ADR | ARNG;
        if (!out)
            PAR_Error(294, operandAt);
        SetTypes(out);
        return;
    }
    PAR_EvalApplyClass(className, access, attribute, operandAt);
}

void Primary() {
    DepthGuard guard;
    int tk = Tok();
    ParResult &r = PAR_Result();
    if (PAR_IsLiteralToken(tk)) {
        BeginOperand();
        PAR_StoreLiteral(Ev());
        Next();
        return;
    }
    switch (tk) {
    case PAR_TK_LPAREN:
    case PAR_TK_LBRACE: {
        Next();
        Expression();
        int close = tk == PAR_TK_LPAREN ? PAR_TK_RPAREN : PAR_TK_RBRACE;
        if (Tok() != close)
            PAR_Error(tk == PAR_TK_LPAREN ? 246 : 252, TokStart());
        Next();
        if (tk == PAR_TK_LBRACE)
            r.s_variable = 0;
        return;
    }
    case PAR_TK_FUNCTION:
        FunctionCall();
        return;
    case PAR_TK_QUESTION:
        PAR_Error(220, TokStart());
    case PAR_TK_ROOTED_LINE_REF:
        PAR_Error(253, TokStart());
    case PAR_TK_CLASS_PREFIX:
    case PAR_TK_NUMBER_COLON:
    case PAR_TK_NUMBER_2COLON:
    case PAR_TK_NUMBER_3COLON:
        AddressWithPrefixes(PAR_StackDepth() == 0);
        return;
    case PAR_TK_BIT_BYTE: {
        const char *at = TokStart();
        BeginOperand();
        PAR_StoreNumberPart(Ev());
        Next();
        if (Tok() != PAR_TK_HEX && Tok() != PAR_TK_DECIMAL && Tok() != PAR_TK_BINARY)
            PAR_Error(PAR_IsLiteralToken(Tok()) ? 375 : 373, TokStart());
        BeginOperand();
        PAR_StoreLiteral(Ev());
        Next();
        PAR_PopResult();
        if (!Ev())
            SetTypes(ADR);
        else
            PAR_EvalBitAddress(at);
        return;
    }
    default:
        if (IsPathStart(tk)) {
            SymbolPath();
            return;
        }
        PAR_Error(253, TokStart());
    }
}

void ApplyBinary(int op, const ParOperatorPositions &at) {
    PAR_PopResult();
    ParResult &r = PAR_Result();
    const ParResult &left = PAR_PoppedResult();
    if (Ev()) {
        PAR_EvalBinary(op, at);
    } else {
        uint32_t types = PAR_SyntaxBinaryTypes(op, left.f_types, r.f_types, at);
        SetTypes(types);
    }
    if (left.s_variable)
        r.s_variable = 1;
}

bool IsRangeOperator(int tk) {
    return tk == PAR_TK_RANGE || tk == PAR_TK_PLUSPLUS;
}

// Level 11: unary operators, else a primary optionally followed by one range operator.
void Unary() {
    int tk = Tok();
    if (tk == PAR_TK_PLUS || tk == PAR_TK_MINUS || tk == PAR_TK_NOT || tk == PAR_TK_TILDE) {
        DepthGuard guard;
        const char *behind = PAR_Token().end;
        Next();
        Unary();
        ParResult &r = PAR_Result();
        if (Ev()) {
            PAR_EvalUnary(tk, behind);
            return;
        }
        uint32_t t = r.f_types, out = 0;
        int error = tk == PAR_TK_NOT ? 288 : tk == PAR_TK_TILDE ? 289 : tk == PAR_TK_PLUS ? 290 : 291;
        if (tk == PAR_TK_NOT) {
            out |= t & BOOL;
            if (t & (INTS | RNG))
                out |= RNG;
            if (t & (ADR | ARNG))
                out |= ARNG;
        } else if (tk == PAR_TK_TILDE) {
            out = t & INTS;
        } else {
            out = t & (NUMS | TIM);
        }
        if (!out)
            PAR_Error(error, behind);
        SetTypes(out);
        return;
    }
    const char *first = TokStart();
    Primary();
    if (IsRangeOperator(Tok())) {
        ParOperatorPositions at;
        at.op = TokStart();
        at.opEnd = PAR_Token().end;
        at.first = at.left = first;
        int op = Tok();
        Next();
        at.right = TokStart();
        Primary();
        ApplyBinary(op, at);
    }
}

int LevelOf(int tk) {
    switch (tk) {
    case PAR_TK_OROR:
        return 1;
    case PAR_TK_XORXOR:
        return 2;
    case PAR_TK_ANDAND:
        return 3;
    case PAR_TK_OR:
        return 4;
    case PAR_TK_XOR:
        return 5;
    case PAR_TK_AND:
        return 6;
    case PAR_TK_LT:
    case PAR_TK_LE:
    case PAR_TK_EQ:
    case PAR_TK_NE:
    case PAR_TK_GE:
    case PAR_TK_GT:
        return 7;
    case PAR_TK_PLUS:
    case PAR_TK_MINUS:
        return 8;
    case PAR_TK_STAR:
    case PAR_TK_SLASH:
    case PAR_TK_PERCENT:
        return 9;
    case PAR_TK_SHL:
    case PAR_TK_SHR:
        return 10;
    default:
        return 0;
    }
}

void Level(int level);

// The operators of one level behind the operand parsed already, left to right; first is where
// that operand began.
void OperatorsAt(int level, const char *first) {
    bool firstOperator = true;
    while (LevelOf(Tok()) == level) {
        int op = Tok();
        uint32_t flags = PAR_Pass().flags;
        if (firstOperator && ((op == PAR_TK_STAR && (flags & PAR_FLAG_STAR_ENDS)) ||
                              (op == PAR_TK_SHL && (flags & PAR_FLAG_SHIFT_ENDS))))
            return;
        ParOperatorPositions at;
        at.op = TokStart();
        at.opEnd = PAR_Token().end;
        at.first = first;
        at.left = first;
        Next();
        at.right = TokStart();
        Level(level + 1);
        ApplyBinary(op, at);
        firstOperator = false;
        if (level == 7)
            return; // one comparison per level
    }
}

// The levels from this one to 10 as one descent: each level would take its first operand from
// the next one at the same place, so the operand is parsed once and the levels' operator loops
// run innermost first; a level whose operator is not the next token has nothing to do.
void Level(int level) {
    if (level > 10) {
        Unary();
        return;
    }
    const char *first = TokStart();
    Unary();
    for (int at = 10; at >= level; --at) {
        const int next = LevelOf(Tok());
        if (next < level || next > at)
            return;
        at = next;
        OperatorsAt(at, first);
    }
}

void Expression() {
    DepthGuard guard;
    Level(1);
}

void FillScanInfo(int terminator) {
    ParResult &r = PAR_Result();
    ParPassState &pass = PAR_Pass();
    ParScanInfo &info = r.scaninfo;
    uint64_t machineId = info.machineid;
    info = ParScanInfo{};
    info.last_symbol = uint32_t(terminator);
    info.skipped_LF = (terminator == PAR_TK_LINEFEED && (pass.flags & PAR_FLAG_CONSUME_END)) ? 1 : 0;
    info.skipped_LF_in_String = uint32_t(PAR_LineFeedsInStrings());
    info.s_filename_scanned = pass.filenameScanned;
    uint32_t types = Ev() ? r.value.type : r.f_types;
    if (types & (ADR | ARNG)) {
        info.s_segment_scanned = pass.segmentScanned;
        info.s_bankno_scanned = pass.bankScanned;
        info.s_machineid_scanned = pass.machineIdScanned;
        info.s_accessmode_scanned = pass.accessScanned;
        info.machineid = machineId;
    }
}

void CheckTerminator() {
    int tk = Tok();
    uint32_t flags = PAR_Pass().flags;
    const char *at = TokStart();
    switch (tk) {
    case PAR_TK_END:
        if (!Ev() && PAR_TypingPass())
            CBF_StopParse();
        return;
    case PAR_TK_BLANK:
    case PAR_TK_COMMA:
    case PAR_TK_SEMICOLON:
    case PAR_TK_LINEFEED:
        return;
    case PAR_TK_LPAREN:
        if (!(flags & PAR_FLAG_PAREN_ENDS))
            PAR_Error(346, at);
        return;
    case PAR_TK_RPAREN:
        if (!(flags & PAR_FLAG_CLOSE_PAREN_ENDS))
            PAR_Error(348, at);
        return;
    case PAR_TK_RBRACKET:
        if (!(flags & PAR_FLAG_BRACKET_CLOSE_ENDS))
            PAR_Error(347, at);
        return;
    case PAR_TK_LBRACKET:
        if (!(flags & PAR_FLAG_BRACKET_OPEN_ENDS))
            PAR_Error(347, at);
        return;
    case PAR_TK_AT_SEPARATOR:
        if (!(flags & PAR_FLAG_AT_ENDS))
            PAR_Error(387, at);
        return;
    case PAR_TK_STAR:
        if (!(flags & PAR_FLAG_STAR_ENDS))
            PAR_Error(435, at);
        return;
    case PAR_TK_PRIMARY_SEPARATOR:
        if (!(flags & PAR_FLAG_SEPARATOR_ENDS))
            PAR_Error(438, at);
        return;
    case PAR_TK_SHL:
        if (!(flags & PAR_FLAG_SHIFT_ENDS))
            PAR_Error(253, at);
        return;
    default:
        PAR_Error(200, at);
    }
}

} // namespace

uint32_t PAR_SyntaxBinaryTypes(int op, uint32_t left, uint32_t right, const ParOperatorPositions &at) {
    PairFn pair = PairOf(op);
    uint32_t out = 0;
    bool valid = false, leftRow = false;
    int firstError = 0;
    for (uint32_t l = BOOL; l <= BMSK; l <<= 1) {
        if (!(left & l))
            continue;
        bool rowOk = false;
        for (uint32_t r = BOOL; r <= BMSK; r <<= 1) {
            if (!(right & r))
                continue;
            int64_t v = pair(op, l, r);
            if (v >= 0) {
                out |= uint32_t(v);
                valid = true;
                rowOk = true;
            } else {
                if (!IsLeftError(int(-v)))
                    rowOk = true;
                if (!firstError || (IsLeftError(firstError) && !IsLeftError(int(-v))))
                    firstError = int(-v);
            }
        }
        leftRow |= rowOk;
    }
    if (valid)
        return out;
    if (firstError == 0)
        firstError = IsComparison(op) ? 225 : 253;
    int code = firstError;
    if (leftRow && IsComparison(op) && !IsLeftError(code))
        code = CompareClassError(left);
    if (leftRow && IsLogical(op) && !IsLeftError(code)) {
        int classCode = LogicalClassError(op, left);
        if (classCode)
            code = classCode;
    }
    PAR_Error(code, ErrorPosition(op, code, at));
}

void PAR_RunPass(const char *text, uint32_t flags, bool evaluate) {
    PAR_BeginPass(text, flags, evaluate);
    ParResult &r = PAR_Result();
    try {
        PAR_BeginFunctionCalls();
        int tk = Next();
        if (EndsOperand(tk) || tk == PAR_TK_SLASH) {
            if (tk == PAR_TK_END && !evaluate && PAR_TypingPass())
                CBF_StopParse();
            PAR_SetEmpty(r);
            r.f_types = PAR_TYPE_EMPTY;
            r.value.type = PAR_TYPE_EMPTY;
            r.s_variable = r.s_adr = r.s_tos = 0;
            r.p_ib = tk == PAR_TK_SLASH                             ? PAR_Token().start
                     : (tk == PAR_TK_SEMICOLON || tk == PAR_TK_END) ? PAR_Token().end
                                                                    : PAR_Token().end;
            FillScanInfo(tk);
            r.scaninfo.skipped_LF = tk == PAR_TK_LINEFEED ? 1 : 0;
            r.first = 0;
            return;
        }
        Expression();
        CheckTerminator();
        int terminator = Tok();
        const char *terminatorStart = PAR_Token().start;
        r.p_ib = (flags & PAR_FLAG_CONSUME_END) ? PAR_Token().end : terminatorStart;
        if (evaluate) {
            if (r.value.type == PAR_OP_FUNCTION)
                PAR_Error(277, text);
            uint32_t code = r.value.type;
            // Codes 1..13 become their bits; anything else stays for the entry to reject.
            r.value.type = code == 0 ? PAR_TYPE_EMPTY : PAR_TypeOfCode(code) ? PAR_TypeOfCode(code) : code;
            r.f_types = r.value.type;
            r.first = 0;
        } else {
            r.value.type = r.f_types;
        }
        FillScanInfo(terminator);
        if (PAR_DiagnosticsOn())
            PAR_Diagnose(evaluate ? 2 : 1, text, flags);
    } catch (ParQuietError &) {
        r.value.type = PAR_TYPE_ERROR;
        r.f_types = PAR_TYPE_ERROR;
        PAR_EndAllFunctionCalls();
    } catch (...) {
        PAR_EndAllFunctionCalls();
        throw;
    }
}

void PAR_ParseArgumentExpression() {
    Expression();
}

void PAR_SyntaxCheck(const char *text, uint32_t flags) {
    PAR_RunPass(text, flags, false);
}
