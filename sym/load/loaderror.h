// The loader's recovery point, its error raisers and its warnings. Loaders never return error codes:
// they raise a message identifier, which is reported and unwinds to the recovery point the load
// driver arms around the whole load (LOAD_RunWithRecovery); warnings report and return.
//
// The raisers that name "the current position" take it from the open load file: its full name goes
// into message parameter slot 0, the offset of the byte just read into slot 1. The slots and the
// error position outlive the load so that the message display can still show them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FileObject;
class HostErrorUnwind;

inline constexpr int LOAD_PARAM_SLOTS = 4;
inline constexpr std::size_t LOAD_PARAM_MAX = 511;

// Runs the load work with the recovery point armed: 0 when it ran through, -1 when a raiser, an
// OrFail allocation or a command error unwound it. Whatever it unwinds has already been reported;
// LOAD_LastUnwind keeps what was caught so that a driver can pass a command error on.
int LOAD_RunWithRecovery(const std::function<void()> &work);
const HostErrorUnwind &LOAD_LastUnwind();

// Errors (none returns).
[[noreturn]] void LOAD_RaiseError(const char *id);
[[noreturn]] void LOAD_RaiseFileError();
[[noreturn]] void LOAD_RaiseEof();
[[noreturn]] void LOAD_RaiseInconsistent();
[[noreturn]] void LOAD_RaiseInconsistentValue(std::uint32_t value);
[[noreturn]] void LOAD_RaiseHasRelocations();
[[noreturn]] void LOAD_RaiseSeekError();
[[noreturn]] void LOAD_RaiseWrongChar(std::uint8_t byte);
[[noreturn]] void LOAD_RaiseWrongForm();
[[noreturn]] void LOAD_RaiseWrongItem();
[[noreturn]] void LOAD_RaiseWrongItems(FileObject *file, std::uint64_t offset, const char *item,
                                       std::uint64_t value);
// Shows the host's out-of-memory message and unwinds.
[[noreturn]] void LOAD_RaiseOutOfMemory();
// Unwinds without a message (the caller has reported its problem).
[[noreturn]] void LOAD_Abort();

// Reports a problem as an error without unwinding; the driver uses it for problems that do not end
// the load. The command fails with it in the end, which is when a running script gets it.
void LOAD_ReportErrorText(const char *text);

// Warnings (each returns).
void LOAD_Warning(const char *id);
void LOAD_WarnFileError();
void LOAD_WarnChecksum(std::uint32_t first, std::uint32_t second);
void LOAD_WarnCompBug();
void LOAD_WarnFilesMismatch();
void LOAD_WarnCompBugSource();
void LOAD_WarnSeekError();
void LOAD_WarnWrongItem();
void LOAD_WarnWrongItems(FileObject *file, std::uint64_t offset, const char *item, std::uint64_t value);
void LOAD_WarnWrongLocationDescriptions(FileObject *file, std::uint64_t offset, const char *item,
                                        std::uint64_t value);

// The current position of the open load file into the error position and slots 0 and 1; nothing
// without an open file.
void LOAD_SetErrorPosition();

// Message parameter slots 0-3 (texts cut at 511 characters) and the error position.
void LOAD_SetMessageParam(int slot, const std::string &text);
const std::string &LOAD_MessageParam(int slot);
std::vector<std::string> LOAD_MessageParams();
struct LoadErrorPosition {
    std::string fileName;
    std::int64_t offset = 0;
};
const LoadErrorPosition &LOAD_GetErrorPosition();

// Whether an error or warning was reported since the format was made current.
bool LOAD_HadWarnings();
void LOAD_ClearWarnings();
