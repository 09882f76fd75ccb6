// The expression scanner: cuts the expression text into tokens for both passes of the parser and
// converts literal tokens into operands (possible types only in the syntax pass, with their
// values in the evaluation).
#pragma once

#include <cstdint>

#include "cmd/par/result.h"

// Token codes (what scaninfo.last_symbol reports).
enum ParToken : int {
    PAR_TK_NONE = 0,
    PAR_TK_END = 1,
    PAR_TK_BLANK = 2,
    PAR_TK_COMMA = 3,
    PAR_TK_SEMICOLON = 4,
    PAR_TK_LINEFEED = 5,
    PAR_TK_FUNCTION = 14,
    PAR_TK_ROOTED_NAME = 15,
    PAR_TK_LINE_REF = 33,
    PAR_TK_LINE_REF_PART = 34,
    PAR_TK_SYMBOL = 38,
    PAR_TK_SCOPE_PART = 39,
    PAR_TK_QUESTION = 44,
    PAR_TK_BINARY = 45,
    PAR_TK_HEX = 46,
    PAR_TK_DECIMAL = 47,
    PAR_TK_FLOAT = 48,
    PAR_TK_TIME = 49,
    PAR_TK_CHAR = 50,
    PAR_TK_STRING = 51,
    PAR_TK_OROR = 52,
    PAR_TK_XORXOR = 53,
    PAR_TK_ANDAND = 54,
    PAR_TK_OR = 55,
    PAR_TK_XOR = 56,
    PAR_TK_AND = 57,
    PAR_TK_LT = 58,
    PAR_TK_LE = 59,
    PAR_TK_EQ = 60,
    PAR_TK_NE = 61,
    PAR_TK_GE = 62,
    PAR_TK_GT = 63,
    PAR_TK_PLUS = 64,
    PAR_TK_MINUS = 65,
    PAR_TK_STAR = 66,
    PAR_TK_SLASH = 67,
    PAR_TK_SHL = 68,
    PAR_TK_SHR = 69,
    PAR_TK_NOT = 70,
    PAR_TK_TILDE = 71,
    PAR_TK_PLUSPLUS = 72,
    PAR_TK_RANGE = 73, // '--' and '..'
    PAR_TK_LPAREN = 74,
    PAR_TK_RPAREN = 75,
    PAR_TK_LBRACE = 76,
    PAR_TK_RBRACE = 77,
    PAR_TK_LBRACKET = 78,
    PAR_TK_RBRACKET = 79,
    PAR_TK_BINARY_MASK = 80,
    PAR_TK_HEX_MASK = 81,
    PAR_TK_ROOTED_SCOPE_PART = 82,
    PAR_TK_CLASS_PREFIX = 83,
    PAR_TK_NUMBER_COLON = 85,
    PAR_TK_BIT_BYTE = 87,
    PAR_TK_PERCENT = 88,
    PAR_TK_AT_SEPARATOR = 89,
    PAR_TK_FILE_NAME = 90,
    PAR_TK_FILE_SCOPE_PART = 91,
    PAR_TK_PRIMARY_SEPARATOR = 92,
    PAR_TK_ROOTED_SCOPE = 93,
    PAR_TK_NUMBER_3COLON = 94,
    PAR_TK_NUMBER_2COLON = 95,
    PAR_TK_MACHINE_NAME = 96,
    PAR_TK_MACHINE_SCOPE_1 = 97,
    PAR_TK_MACHINE_SCOPE_2 = 98,
    PAR_TK_MACHINE_SCOPE_3 = 99,
    PAR_TK_ROOTED_LINE_REF = 100,
};

constexpr int PAR_TOKEN_TEXT_SIZE = 4096;

// Token state of the scanner.
struct ParTokenState {
    int code = PAR_TK_NONE;
    const char *start = nullptr; // first character of the token (blanks before it included)
    const char *end = nullptr;   // first character behind the token
    char text[PAR_TOKEN_TEXT_SIZE] = {};
    int textLength = 0;
    // Literal details: the operand code a number literal carries, and for numbers with colons
    // or bit-byte parts the end of the digits.
    uint32_t operandCode = 0;
    const char *digitsEnd = nullptr;
};

ParTokenState &PAR_Token();

// Scans the next token from the scanner position; raw-argument mode takes one raw argument.
int PAR_NextToken();
// Sets the scanner position (the next token starts there).
void PAR_SetScanPosition(const char *position);
const char *PAR_GetScanPosition();
// Raw-argument and bit-address switches.
void PAR_SetRawArgumentMode(bool on);
void PAR_SetBitAddressMode(bool on);
bool PAR_BitAddressMode();
// Line feeds met in strings and raw arguments since the pass began.
int PAR_LineFeedsInStrings();

// True for the tokens of literal operands (45 to 51, 80, 81).
bool PAR_IsLiteralToken(int code);
// Stores the current literal token as an operand of the current result: operand code and
// f_types, and with evaluate its value (raising the conversion errors).
void PAR_StoreLiteral(bool evaluate);
// Converts the number at the start of a token with colons or a bit-byte part (85, 87, 94, 95)
// into the current result; the digits end at PAR_Token().digitsEnd.
void PAR_StoreNumberPart(bool evaluate);

// Start of a pass: rewinds the token state.
void PAR_ScannerReset(const char *text, bool bitAddress);
