// What the symbol database reaches above the host layer, in the form a test without windows,
// commands or target needs: messages go to stderr, errors unwind as the real ones do, the display
// poll does nothing, no output sink is set, no address lies in a common range.
#include <cinttypes>
#include <cstdio>

#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "host/error.h"
#include "host/messages.h"
#include "hostcmd/services.h"
#include "sym/load/loaderror.h"
#include "win/message.h"
#include "win/output/format.h"
#include "win/output/sink.h"

int HOST_ErrorText(const char *text) {
    std::fprintf(stderr, "error: %s\n", text);
    return 0;
}
void HOST_ShowWarningMessage(const char *text) {
    std::fprintf(stderr, "warning: %s\n", text);
}
void WIN_ShowFatalError(const char *text) {
    std::fprintf(stderr, "fatal: %s\n", text);
}
void WIN_ThrowError(const char *idOrText) {
    HOST_Unwind(idOrText ? idOrText : "");
}
void WIN_PollDisplay() {}
void COM_RegisterExitCleanup(const char *, void (*)()) {}
int WIN_FormatUDec64(char *buffer, std::uint64_t value) {
    return std::sprintf(buffer, "%" PRIu64, value);
}
int WIN_FormatSDec64(char *buffer, std::int64_t value) {
    return std::sprintf(buffer, "%" PRId64, value);
}
const std::vector<CommonRange> &TRANS_CommonRanges() {
    static const std::vector<CommonRange> none;
    return none;
}
std::uint64_t MMU_ClearSpaceIdIfCommon(const ParAddress &address, std::uint32_t, std::uint32_t) {
    return address.access | static_cast<std::uint64_t>(address.attribute) << 32;
}
WinSinkState &WIN_Sink() {
    static WinSinkState none{};
    return none;
}
// The loader's raisers live with the load front end, which this tree leaves out.
void LOAD_RaiseError(const char *id) {
    HOST_Unwind(id != nullptr ? id : "");
}
void LOAD_RaiseOutOfMemory() {
    HOST_Unwind();
}
void LOAD_Warning(const char *id) {
    std::fprintf(stderr, "warning: %s\n", id);
}

// The source files and their line lookup stay out of this project (they reach the file layer); the
// generation sees files without line tables.
#include "sym/db/linelookup.h"
#include "sym/db/srcfile.h"

int SYM_PrepareSourceFile(SymSourceFile *) {
    return 0;
}
SymLineRecord **SYM_FileLineArray(const SymSourceFile *, int *count) {
    if (count)
        *count = 0;
    return nullptr;
}
std::uint32_t *SYM_LineCellFlagWord(SymLineRecord *const *) {
    return nullptr;
}
SymSticker *const *SYM_StickerIndex(int *count) {
    if (count)
        *count = 0;
    return nullptr;
}
SymLineRecord *SYM_FindLineNear(const ParAddress *, int *outCount, int, bool) {
    if (outCount)
        *outCount = 0;
    return nullptr;
}
void SYM_ResetLineLookupCache() {}
