// An expression of every type, with the parser's end-of-expression flags taken from the input.
#include "cmd/par/diagnose.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "fuzz/fuzztarget.h"
#include "host/error.h"
#include "testing/fixture.h"

QVX_FUZZ_TARGET(expression) {
    if (size < 1)
        return;
    // The first byte chooses which tokens may end the expression and whether errors are quiet.
    static const std::uint32_t kFlags[] = {
        PAR_FLAG_CONSUME_END,      PAR_FLAG_PAREN_ENDS,        PAR_FLAG_BRACKET_CLOSE_ENDS,
        PAR_FLAG_CLOSE_PAREN_ENDS, PAR_FLAG_BRACKET_OPEN_ENDS, PAR_FLAG_QUIET,
        PAR_FLAG_AT_ENDS,          PAR_FLAG_SEPARATOR_ENDS,
    };
    std::uint32_t flags = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (data[0] & (1u << bit))
            flags |= kFlags[bit];
    const std::string text = QVX_FuzzText(data + 1, size - 1);
    if (!QVX_FuzzExpressionIsHarmless(text))
        return;
    QVX_TestResetAll();
    try {
        std::uint32_t type = PAR_ParseText(text.c_str(), PAR_TYPE_ALL_VALUES | PAR_TYPE_EMPTY, flags);
        if (type != PAR_TYPE_ERROR)
            PAR_DiagnoseLines(2, "", 0);
    } catch (const HostErrorUnwind &) {
    }
    QVX_TestResetAll();
}
