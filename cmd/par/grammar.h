// The expression grammar, shared by both passes: the syntax pass computes the set of possible
// result types of every subexpression; the evaluation (cmd/par/eval.h) computes the values.
#pragma once

#include <cstdint>

// The syntax pass: leaves f_types (and value.type, the same set), p_ib and scaninfo in
// PAR_Result(), or an Error result when an error was quiet.
void PAR_SyntaxCheck(const char *text, uint32_t flags);

// Runs one pass over text with the grammar; evaluate selects the evaluation.
void PAR_RunPass(const char *text, uint32_t flags, bool evaluate);

// A full expression at the current token (a function argument of the evaluation).
void PAR_ParseArgumentExpression();

// Where the operands of a binary operator began (error positions).
struct ParOperatorPositions {
    const char *op = nullptr;    // start of the operator token
    const char *opEnd = nullptr; // behind the operator
    const char *right = nullptr; // start of the right operand
    const char *first = nullptr; // start of the first operand of the chain at this level
    const char *left = nullptr;  // start of the left operand
};

// The type set that the syntax pass predicts for left <op> right (token codes of the scanner);
// raises the pass's type errors.
uint32_t PAR_SyntaxBinaryTypes(int op, uint32_t left, uint32_t right, const ParOperatorPositions &at);
