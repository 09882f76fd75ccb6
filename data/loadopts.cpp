#include "data/loadopts.h"

#include <cstring>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "sym/load/loaderror.h"

namespace {

struct OptionsState {
    LoadOptionState options;
};
OptionsState g;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

// An optional integer argument; false when it was left out (or in the typing pass).
bool ScanInteger(const char *prompt, std::int64_t minimum, std::int64_t maximum, std::int64_t *out) {
    CBF_MarkArgumentStart();
    const std::uint32_t type =
        CBF_ScanExpressionArgumentPrompt(PAR_TYPE_INTEGERS | PAR_TYPE_EMPTY | CBF_EXPR_SLASH, prompt);
    if (type == PAR_TYPE_EMPTY || !Executing())
        return false;
    const NumBigInt &n = PAR_Result().value.i;
    std::uint64_t value = 0;
    if (NUM_BigIsNegative(&n)) {
        if (minimum >= 0)
            CBF_ErrorValueTooSmallAtArgument();
        value = static_cast<std::uint64_t>(minimum);
    } else if (!PAR_IntegerFits(n, 63, &value)) {
        CBF_ErrorValueTooLargeAtArgument();
    }
    const auto v = static_cast<std::int64_t>(value);
    if (v < minimum)
        CBF_ErrorValueTooSmallAtArgument();
    if (v > maximum)
        CBF_ErrorValueTooLargeAtArgument();
    *out = v;
    return true;
}

std::string ScanText(const char *prompt, int size) {
    std::vector<char> text(static_cast<std::size_t>(size) + 1);
    CBF_ScanStringEx(prompt, text.data(), size, CBF_SCAN_SLASH_OPTIONS);
    return text.data();
}

LoadOptionState &O() {
    return g.options;
}

int SetVerify(std::intptr_t mode) {
    O().verifyMode = static_cast<int>(mode);
    return 1;
}
int SetPartialVerify(std::intptr_t) {
    O().partialVerify = true;
    return 1;
}
int SetNoCode(std::intptr_t) {
    O().loadCode = false;
    return 1;
}
int SetVm(std::intptr_t mode) {
    O().vmMode = static_cast<std::uint8_t>(mode);
    return 1;
}
int SetFlashOnly(std::intptr_t) {
    O().flashOnly = true;
    return 1;
}
int SetDualPort(std::intptr_t) {
    O().dualPort = true;
    return 1;
}
int SetGo(std::intptr_t) {
    O().goAfterLoad = true;
    return 1;
}
int SetHiperLoad(std::intptr_t) {
    O().hiperName = ScanText(" <name>  ", 50);
    // No hiper host driver exists on this host.
    if (Executing())
        LOAD_RaiseError("#emu_hipernotav");
    return 1;
}
int SetPxmDma(std::intptr_t) {
    O().pxmDma = 0;
    O().pxmOffset = 0;
    std::int64_t offset = 0;
    if (ScanInteger("<offset>", INT32_MIN, INT32_MAX, &offset))
        O().pxmOffset = static_cast<int>(offset);
    return 1;
}
// The agent engine's modes need the download agent, which this program does not have.
int RefuseAgentMode(std::intptr_t) {
    if (Executing())
        LOAD_RaiseError("#notimp");
    return 1;
}
int SetNoAgentVerify(std::intptr_t) {
    O().noAgentVerify = true;
    return 1;
}
int SetWidth(std::intptr_t width) {
    O().accessWidth = static_cast<int>(width);
    return 1;
}
int SetAlign(std::intptr_t) {
    std::int64_t value = 0;
    if (ScanInteger(" <value> ", 0, 4096, &value))
        O().accessWidth = static_cast<int>(value);
    return 1;
}
int SetByteSplit(std::intptr_t) {
    std::int64_t stride = 0, offset = 0, width = 0;
    O().transformActive = true;
    if (!ScanInteger("<stride>", 2, INT32_MAX, &stride))
        return 1;
    O().splitStride = static_cast<int>(stride);
    if (!ScanInteger("<offset>", 0, stride - 1, &offset))
        return 1;
    O().splitOffset = static_cast<int>(offset);
    if (ScanInteger("<width>", 1, stride, &width))
        O().splitWidth = static_cast<int>(width);
    return 1;
}
int SetSwap(std::intptr_t kind) {
    O().swapKind = static_cast<int>(kind);
    O().transformActive = true;
    return 1;
}
int SetBitSwap(std::intptr_t) {
    O().bitSwap = true;
    O().transformActive = true;
    return 1;
}
int SetNoIncrement(std::intptr_t) {
    O().noIncrement = true;
    return 1;
}
int SetBlockSize(std::intptr_t) {
    std::int64_t value = 0;
    if (ScanInteger(" <value> ", 16, 65536, &value))
        O().fixedBlockSize = static_cast<int>(value);
    return 1;
}
int SetSkipErrors(std::intptr_t) {
    O().skipErrors = true;
    return 1;
}
int SetNoClear(std::intptr_t) {
    O().clearSymbols = false;
    return 1;
}
int SetNoSymbol(std::intptr_t) {
    O().loadSymbols = false;
    O().clearSymbols = false;
    return 1;
}
int SetTypesOnly(std::intptr_t) {
    O().typesOnly = true;
    return 1;
}
int SetNoTranspose(std::intptr_t) {
    O().transposeName = false;
    return 1;
}
int SetMerge(std::intptr_t) {
    O().merge = true;
    O().clearSymbols = false;
    O().loadCode = false;
    O().mergeTarget = ScanText(" <program> ", 127);
    return 1;
}
int SetMore(std::intptr_t) {
    O().moreFollows = true;
    return 1;
}
int SetRegisters(std::intptr_t mode) {
    O().setRegisters = static_cast<int>(mode);
    return 1;
}
int SetNoBreak(std::intptr_t) {
    O().noBreak = true;
    return 1;
}
int SetTask(std::intptr_t) {
    std::int64_t magic = 0;
    O().taskMagic = 0;
    if (ScanInteger(" <magic> ", 0, UINT32_MAX, &magic))
        O().taskMagic = static_cast<std::uint32_t>(magic);
    return 1;
}
int SetName(std::intptr_t) {
    std::string name = ScanText(" <name>  ", 127);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    O().programName = name;
    return 1;
}
int SetMap(std::intptr_t on) {
    O().recordMap = on != 0;
    return 1;
}
int IgnoreValue(std::intptr_t) {
    std::int64_t unused = 0;
    ScanInteger(" <value> ", INT64_MIN + 1, INT64_MAX, &unused);
    return 1;
}
std::string ScanDirectory() {
    char directory[FILE_PATH_BUFFER];
    directory[0] = '\0';
    const char *p = CBF_GetScanPosition();
    while (*p == ' ')
        ++p;
    if (*p == '\0' || *p == '/')
        return FILE_GetLastUsedDirectory();
    CBF_ScanDirectoryName(directory);
    return directory[0] != '\0' ? directory : FILE_GetLastUsedDirectory();
}
int SetSourcePath(std::intptr_t) {
    O().sourcePath = ScanDirectory();
    O().haveSourcePath = true;
    return 1;
}
int AddPath(std::intptr_t) {
    O().pathList.push_back(ScanDirectory());
    return 1;
}
int SetStripPath(std::intptr_t) {
    O().stripPath = true;
    return 1;
}
int AddStripPart(std::intptr_t mode) {
    if (O().stripMode != 0 && O().stripMode != mode)
        LOAD_RaiseError("!!Mixing /SBPART and /SPART not allowed.");
    O().stripMode = static_cast<int>(mode);
    const std::string part = ScanText(" <part> ", 4199);
    if (part.empty())
        return 1;
    if (mode == 2 && part.find_first_not_of("0123456789") == std::string::npos && part.size() < 10) {
        O().stripCount = static_cast<std::uint32_t>(std::stoul(part));
        return 1;
    }
    std::size_t total = part.size();
    for (const std::string &s : O().stripParts)
        total += s.size();
    if (O().stripParts.size() >= 256 || total > 4199)
        CBF_ErrorValueTooLargeAtArgument();
    O().stripParts.push_back(part);
    return 1;
}
int SetFlag(std::intptr_t field) {
    *reinterpret_cast<bool *>(field) = true;
    return 1;
}
int ClearFlag(std::intptr_t field) {
    *reinterpret_cast<bool *>(field) = false;
    return 1;
}
int SetMultiLine(std::intptr_t) {
    O().multiLine = true;
    O().singleLineAdjacent = false;
    return 1;
}
int SetDiffDiag(std::intptr_t level) {
    O().diffDiag = static_cast<int>(level);
    return 1;
}

std::intptr_t Field(bool LoadOptionState::*member) {
    return reinterpret_cast<std::intptr_t>(&(g.options.*member));
}

constexpr std::uint32_t C = CBF_TYPECOMMAND;
constexpr std::uint32_t Hidden = CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY;
constexpr CBF_entry kOk = {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"};
constexpr CBF_entry kEnd = {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr};

// The layout rows shared by both tables.
#define QVX_LAYOUT_ROWS                                                                                      \
    {C, "B", "BYTE", "Byte", 1, SetWidth, nullptr, nullptr},                                                 \
        {C, "W", "WORD", "Word", 2, SetWidth, nullptr, nullptr},                                             \
        {C, "L", "LONG", "Long", 4, SetWidth, nullptr, nullptr},                                             \
        {C, "Q", "QUAD", "Quad", 8, SetWidth, nullptr, nullptr},                                             \
        {C, "O", "OCT", "Oct", 16, SetWidth, nullptr, nullptr},                                              \
        {C, "TB", "TBYTE", "TByte", 3, SetWidth, nullptr, nullptr},                                          \
        {C, "PB", "PBYTE", "PByte", 5, SetWidth, nullptr, nullptr},                                          \
        {C, "HB", "HBYTE", "HByte", 6, SetWidth, nullptr, nullptr},                                          \
        {C, "SB", "SBYTE", "SByte", 7, SetWidth, nullptr, nullptr},                                          \
        {C, "TW", "TWORD", "TWORD", 6, SetWidth, nullptr, nullptr},                                          \
        {C, "S", "SHORT", "SHORT", 2, SetWidth, nullptr, nullptr},                                           \
        {C, "LL", "LONGLONG", "LONGLONG", 8, SetWidth, nullptr, nullptr},                                    \
        {C, "BSPLIT", "BSPLIT", "BSPLIT", 0, SetByteSplit, nullptr, nullptr},                                \
        {C, "SWAP", "WORDSWAP", "wordSWAP", 1, SetSwap, nullptr, nullptr},                                   \
        {C, "LSWAP", "LONGSWAP", "LongSWAP", 2, SetSwap, nullptr, nullptr},                                  \
        {C, "QSWAP", "QUADSWAP", "QuadSWAP", 3, SetSwap, nullptr, nullptr},                                  \
        {C, "NINC", "NOINCREMENT", "NoINCrement", 0, SetNoIncrement, nullptr, nullptr}, {                    \
        C, "BLOCKSIZE", "BLOCKSIZE", "BLOCKSIZE", 0, SetBlockSize, nullptr, nullptr                          \
    }

CBF_entry g_loadTable[] = {
    kOk,
    {C, "V", "VERIFY", "Verify", 1, SetVerify, nullptr, nullptr},
    {C, "PV", "PVERIFY", "PVerify", 0, SetPartialVerify, nullptr, nullptr},
    {C, "NV", "NOVERIFY", "NoVerify", 0, SetVerify, nullptr, nullptr},
    {C, "CP", "COMPARE", "ComPare", 2, SetVerify, nullptr, nullptr},
    {C, "DIFF", "DIFF", "DIFF", 3, SetVerify, nullptr, nullptr},
    {C, "NCODE", "NOCODE", "NoCODE", 0, SetNoCode, nullptr, nullptr},
    {C, "VM", "VM", "VM", 1, SetVm, nullptr, nullptr},
    {C, "PVM", "PLUSVM", "PlusVM", 2, SetVm, nullptr, nullptr},
    {C, "FLASHONLY", "FLASHONLY", "FLASHONLY", 0, SetFlashOnly, nullptr, nullptr},
    {C, "DP", "DUALPORT", "DualPort", 0, SetDualPort, nullptr, nullptr},
    {C, "GO", "GO", "GO", 0, SetGo, nullptr, nullptr},
    {C, "HIPERLOAD", "HIPERLOAD", "HIPERLOAD", 0, SetHiperLoad, nullptr, nullptr},
    {C | CBF_FLAGLOCKED, "PXMDMALOAD", "PXMDMALOAD", "PXMDMALOAD", 0, SetPxmDma, nullptr, nullptr},
    {C, "DIFFLOAD", "DIFFLOAD", "DIFFLOAD", 0, RefuseAgentMode, nullptr, nullptr},
    {C, "ZIPLOAD", "ZIPLOAD", "ZIPLOAD", 0, RefuseAgentMode, nullptr, nullptr},
    {C, "CHECKLOAD", "CHECKLOAD", "CHECKLOAD", 0, RefuseAgentMode, nullptr, nullptr},
    {C, "CHECKONLY", "CHECKONLY", "CHECKONLY", 0, RefuseAgentMode, nullptr, nullptr},
    {C, "CHECKDIFF", "CHECKDIFF", "CHECKDIFF", 0, RefuseAgentMode, nullptr, nullptr},
    {C, "NAV", "NOAGENTVERIFY", "NOAGENTVERIFY", 0, SetNoAgentVerify, nullptr, nullptr},
    QVX_LAYOUT_ROWS,
    {C, "ALIGN", "ALIGN", "ALIGN", 0, SetAlign, nullptr, nullptr},
    {C, "BS", "BITSWAP", "BitSwap", 0, SetBitSwap, nullptr, nullptr},
    {C, "NC", "NOCLEAR", "NoClear", 0, SetNoClear, nullptr, nullptr},
    {C, "NY", "NOSYMBOL", "NosYmbol", 0, SetNoSymbol, nullptr, nullptr},
    {C, "TO", "TYPESONLY", "TypesOnly", 0, SetTypesOnly, nullptr, nullptr},
    {C, "NT", "NOTRANSPOSE", "NoTranspose", 0, SetNoTranspose, nullptr, nullptr},
    {C, "MERGE", "MERGE", "MERGE", 0, SetMerge, nullptr, nullptr},
    {C, "M", "MORE", "More", 0, SetMore, nullptr, nullptr},
    {C, "NR", "NOREGISTER", "NoRegister", 0, SetRegisters, nullptr, nullptr},
    {Hidden, "NOREG", "NOREG", "", 0, SetRegisters, nullptr, nullptr},
    {C, "R", "REGISTER", "Register", 2, SetRegisters, nullptr, nullptr},
    {C, "NB", "NOBREAK", "NoBreak", 0, SetNoBreak, nullptr, nullptr},
    {C, "TASK", "TASK", "TASK", 0, SetTask, nullptr, nullptr},
    {C, "NAME", "NAME", "NAME", 0, SetName, nullptr, nullptr},
    {C, "MAP", "MAP", "MAP", 1, SetMap, nullptr, nullptr},
    {C, "NMAP", "NOMAP", "NoMAP", 0, SetMap, nullptr, nullptr},
    {C, "TYPEMAX", "TYPEMAX", "TYPEMAX", 0, IgnoreValue, nullptr, nullptr},
    {C, "SOURCEPATH", "SOURCEPATH", "SOURCEPATH", 0, SetSourcePath, nullptr, nullptr},
    {C, "PATH", "PATH", "PATH", 0, AddPath, nullptr, nullptr},
    {C, "SPATH", "STRIPPATH", "StripPATH", 0, SetStripPath, nullptr, nullptr},
    {C, "SPART", "STRIPPART", "StripPART", 2, AddStripPart, nullptr, nullptr},
    {C, "SBPART", "STRIPBEFOREPART", "StripBeforePART", 1, AddStripPart, nullptr, nullptr},
    {C, "CPATH", "CUTPATH", "CutPATH", 0, SetFlag, nullptr, nullptr},
    {C, "LPATH", "LOWERPATH", "LowerPATH", 0, SetFlag, nullptr, nullptr},
    {C, "FIXPATH", "FIXPATH", "FIXPATH", 0, SetFlag, nullptr, nullptr},
    {C, "CYGDRIVE", "CYGDRIVE", "CYGDRIVE", 0, SetFlag, nullptr, nullptr},
    {C, "MACRO", "MACRO", "MACRO", 0, SetFlag, nullptr, nullptr},
    {C, "FRAME", "FRAME", "FRAME", 0, SetFlag, nullptr, nullptr},
    {C, "NFRAME", "NOFRAME", "NoFRAME", 0, ClearFlag, nullptr, nullptr},
    {C, "COL", "COLUMNS", "COLumns", 0, SetFlag, nullptr, nullptr},
    {C, "I", "INCLUDE", "Include", 0, SetFlag, nullptr, nullptr},
    {C, "NI", "NOINCLUDE", "NoInclude", 0, ClearFlag, nullptr, nullptr},
    {C, "SL", "SINGLELINE", "SingleLine", 0, SetFlag, nullptr, nullptr},
    {C, "SLA", "SINGLELINEADJACENT", "SingleLineAdjacent", 0, SetFlag, nullptr, nullptr},
    {C, "ML", "MULTILINE", "MultiLine", 0, SetMultiLine, nullptr, nullptr},
    {C, "DIAG", "DIAG", "DIAG", 0, SetFlag, nullptr, nullptr},
    {C, "DIFFLOADDIAG", "DIFFLOADDIAG", "DIFFLOADDIAG", 1, SetDiffDiag, nullptr, nullptr},
    {C, "DIFFLOADDIAGSTOP", "DIFFLOADDIAGSTOP", "DIFFLOADDIAGSTOP", 2, SetDiffDiag, nullptr, nullptr},
    kEnd,
};

CBF_entry g_saveTable[] = {
    kOk,
    QVX_LAYOUT_ROWS,
    {Hidden, "HB", "HBYTE", "", 6, SetWidth, nullptr, nullptr},
    {C, "BITSWAP", "BITSWAP", "BITSWAP", 0, SetBitSwap, nullptr, nullptr},
    {C, "SE", "SKIPERRORS", "SkipErrors", 0, SetSkipErrors, nullptr, nullptr},
    {C, "DIAG", "DIAG", "DIAG", 0, SetFlag, nullptr, nullptr},
    kEnd,
};

// The flag rows point at their field; the addresses are only known at run time.
void BindFlagRows() {
    const struct {
        const char *key;
        bool LoadOptionState::*member;
    } rows[] = {
        {"CUTPATH", &LoadOptionState::cutPath},
        {"LOWERPATH", &LoadOptionState::lowerPath},
        {"FIXPATH", &LoadOptionState::fixPath},
        {"CYGDRIVE", &LoadOptionState::cygDrive},
        {"MACRO", &LoadOptionState::loadMacros},
        {"FRAME", &LoadOptionState::loadFrames},
        {"NOFRAME", &LoadOptionState::loadFrames},
        {"COLUMNS", &LoadOptionState::lineColumns},
        {"INCLUDE", &LoadOptionState::includeLines},
        {"NOINCLUDE", &LoadOptionState::includeLines},
        {"SINGLELINE", &LoadOptionState::singleLine},
        {"SINGLELINEADJACENT", &LoadOptionState::singleLineAdjacent},
        {"DIAG", &LoadOptionState::learnDiag},
    };
    for (CBF_entry *table : {g_loadTable, g_saveTable})
        for (CBF_entry *e = table; e->type != CBF_TYPEEND; ++e)
            for (const auto &row : rows)
                if (e->longname != nullptr && std::strcmp(e->longname, row.key) == 0)
                    e->next = Field(row.member);
}

void ResetOptions() {
    g.options = LoadOptionState{};
    BindFlagRows();
}

} // namespace
QVX_REGISTER_RESET(ResetOptions, QVX_RESET_SUBSYSTEM)

LoadOptionState &LOAD_Options() {
    return g.options;
}

void LOAD_ResetOptionState() {
    g.options = LoadOptionState{};
    BindFlagRows();
}

CBF_entry *LOAD_LoadOptionTable() {
    return g_loadTable;
}
CBF_entry *LOAD_SaveOptionTable() {
    return g_saveTable;
}

void LOAD_ScanCommonOptions(bool forSaving) {
    CBF_ExecuteOptions(forSaving ? g_saveTable : g_loadTable);
}

void LOAD_LockPxmDma(bool locked) {
    CBF_SetEntryLocked(g_loadTable, "PXMDMALOAD", locked);
}
