#include "sym/load/loaderror.h"

#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sym/load/loadformat.h"

namespace {

struct LoadErrorState {
    std::array<std::string, LOAD_PARAM_SLOTS> slots;
    LoadErrorPosition position;
    HostErrorUnwind lastUnwind;
};
LoadErrorState g;

void ResetLoadErrors() {
    g = LoadErrorState{};
}

void Log(const char *text) {
    FileObject *log = LOAD_State().logFile;
    if (log == nullptr || text == nullptr)
        return;
    FILE_Write(log, text, std::strlen(text));
    FILE_PutChar(log, '\n');
}

std::string Decimal(std::int64_t value) {
    return std::to_string(value);
}

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
    return text;
}

// The file layer's current error as the identifier to report.
const char *FileErrorId() {
    const FileLastError &e = FILE_GetLastError();
    return e.identifier[0] != '\0' ? e.identifier : "#FILE_ERRPHYSICAL";
}

// The texts of the file layer's errors show the name that the file layer recorded, not the slots
// (which may still name the previous load's file).
std::vector<std::string> FileErrorInserts() {
    return {FILE_GetLastError().name};
}

// The message display fills the placeholders of the text from what the raiser left.
void HandInserts(const char *id, std::vector<std::string> inserts) {
    if (id != nullptr && id[0] == '#')
        HOST_SetMessageInserts(id, std::move(inserts));
}

// Most of the file layer's texts have no place for the name ("file not found"), which leaves the
// user of a load guessing which file it was. Those are shown the way the file layer names a file
// itself, with the name behind the text; the identifier that unwinds stays the file layer's.
bool FileTextNamesTheFile(const char *id) {
    const char *key = id + std::strspn(id, "#");
    const char *want = "FILE_ERRSYNTAX";
    for (; *key != '\0' && *want != '\0'; ++key, ++want)
        if (std::toupper(static_cast<unsigned char>(*key)) != *want)
            return false;
    return *key == '\0' && *want == '\0';
}

std::string FileErrorText(const char *id) {
    const FileLastError &e = FILE_GetLastError();
    if (FileTextNamesTheFile(id) || e.name[0] == '\0') {
        HandInserts(id, FileErrorInserts());
        return id;
    }
    return std::string("!!") + e.text + ", file " + e.name;
}

[[noreturn]] void RaiseAt(const char *id) {
    LOAD_SetErrorPosition();
    LOAD_RaiseError(id);
}

void WarnAt(const char *id) {
    LOAD_SetErrorPosition();
    LOAD_Warning(id);
}

void SetItems(FileObject *file, std::uint64_t offset, const char *item, std::uint64_t value) {
    if (file != nullptr) {
        const char *name = FILE_GetName(file);
        LOAD_SetMessageParam(0, name != nullptr ? name : "");
        g.position.fileName = LOAD_MessageParam(0);
    }
    g.position.offset = static_cast<std::int64_t>(offset);
    LOAD_SetMessageParam(1, Decimal(static_cast<std::int64_t>(offset)));
    if (item != nullptr)
        LOAD_SetMessageParam(2, item);
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    LOAD_SetMessageParam(3, text);
}

// The log gets the identifier also when the shown text is spelt out.
void ShowWarning(const char *text, const char *logged = nullptr) {
    LOAD_State().hadWarnings = true;
    HOST_ShowWarningMessage(text);
    Log(logged != nullptr ? logged : text);
}

void ReportError(const char *text, const char *logged = nullptr) {
    LOAD_State().hadWarnings = true;
    // Not handed to a running script here: the command that ends the load fails with this error,
    // and the script's error handling runs once, from there, knowing its identifier.
    HOST_ShowErrorText(text);
    Log(logged != nullptr ? logged : text);
}

} // namespace
QVX_REGISTER_RESET(ResetLoadErrors, QVX_RESET_SUBSYSTEM)

int LOAD_RunWithRecovery(const std::function<void()> &work) {
    try {
        work();
        return 0;
    } catch (const HostErrorUnwind &e) {
        g.lastUnwind = e;
        return -1;
    }
}

const HostErrorUnwind &LOAD_LastUnwind() {
    return g.lastUnwind;
}

void LOAD_ReportErrorText(const char *text) {
    HandInserts(text, LOAD_MessageParams());
    ReportError(text);
}

void LOAD_RaiseError(const char *id) {
    LOAD_ReportErrorText(id);
    HOST_Unwind(id != nullptr ? id : "", LOAD_MessageParams());
}

void LOAD_RaiseFileError() {
    const char *id = FileErrorId();
    ReportError(FileErrorText(id).c_str(), id);
    HOST_Unwind(id, FileErrorInserts());
}
void LOAD_RaiseEof() {
    RaiseAt("#file_erreof");
}
void LOAD_RaiseInconsistent() {
    RaiseAt("#load_incons");
}
void LOAD_RaiseInconsistentValue(std::uint32_t value) {
    LOAD_SetMessageParam(1, std::to_string(value));
    LOAD_RaiseError("#load_inconsp");
}
void LOAD_RaiseHasRelocations() {
    RaiseAt("#load_hasreloc");
}
void LOAD_RaiseSeekError() {
    RaiseAt("#load_seekerr");
}
void LOAD_RaiseWrongChar(std::uint8_t byte) {
    LOAD_SetErrorPosition();
    LOAD_SetMessageParam(2, Hex(byte, 2));
    LOAD_RaiseError("#load_wrongchar");
}
void LOAD_RaiseWrongForm() {
    LOAD_RaiseError("#load_wrongform");
}
void LOAD_RaiseWrongItem() {
    RaiseAt("#load_wrongitem");
}
void LOAD_RaiseWrongItems(FileObject *file, std::uint64_t offset, const char *item, std::uint64_t value) {
    SetItems(file, offset, item, value);
    LOAD_RaiseError("#load_wrongitems");
}

void LOAD_RaiseOutOfMemory() {
    LOAD_State().hadWarnings = true;
    HOST_ReportOutOfMemory();
    LOAD_Abort();
}

void LOAD_Abort() {
    HOST_Unwind();
}

void LOAD_Warning(const char *id) {
    HandInserts(id, LOAD_MessageParams());
    ShowWarning(id);
}

void LOAD_WarnFileError() {
    const char *id = FileErrorId();
    ShowWarning(FileErrorText(id).c_str(), id);
}
void LOAD_WarnChecksum(std::uint32_t first, std::uint32_t second) {
    LOAD_SetErrorPosition();
    LOAD_SetMessageParam(1, Hex(first, 8));
    LOAD_SetMessageParam(2, Hex(second, 8));
    LOAD_Warning("#load_checksum");
}
void LOAD_WarnCompBug() {
    WarnAt("#load_compbug");
}
void LOAD_WarnFilesMismatch() {
    WarnAt("#load_filesmismatch");
}
void LOAD_WarnCompBugSource() {
    LOAD_Warning("#load_compbugsrc");
}
void LOAD_WarnSeekError() {
    WarnAt("#load_seekerr");
}
void LOAD_WarnWrongItem() {
    WarnAt("#load_wwrongitem");
}
void LOAD_WarnWrongItems(FileObject *file, std::uint64_t offset, const char *item, std::uint64_t value) {
    SetItems(file, offset, item, value);
    LOAD_Warning("#load_wwrongitems");
}
void LOAD_WarnWrongLocationDescriptions(FileObject *file, std::uint64_t offset, const char *item,
                                        std::uint64_t value) {
    SetItems(file, offset, item, value);
    LOAD_Warning("#load_wwronglocdescs");
}

void LOAD_SetErrorPosition() {
    FileObject *file = LOAD_State().file;
    if (file == nullptr)
        return;
    const char *name = FILE_GetName(file);
    LOAD_SetMessageParam(0, name != nullptr ? name : "");
    g.position.fileName = LOAD_MessageParam(0);
    g.position.offset = FILE_Tell64(file) - 1;
    LOAD_SetMessageParam(1, Decimal(g.position.offset));
}

void LOAD_SetMessageParam(int slot, const std::string &text) {
    if (slot < 0 || slot >= LOAD_PARAM_SLOTS)
        return;
    g.slots[static_cast<std::size_t>(slot)] = text.substr(0, LOAD_PARAM_MAX);
}

const std::string &LOAD_MessageParam(int slot) {
    static const std::string none;
    return slot >= 0 && slot < LOAD_PARAM_SLOTS ? g.slots[static_cast<std::size_t>(slot)] : none;
}

std::vector<std::string> LOAD_MessageParams() {
    return {g.slots.begin(), g.slots.end()};
}

const LoadErrorPosition &LOAD_GetErrorPosition() {
    return g.position;
}

bool LOAD_HadWarnings() {
    return LOAD_State().hadWarnings;
}

void LOAD_ClearWarnings() {
    LOAD_State().hadWarnings = false;
}
