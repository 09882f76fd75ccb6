// What the VERSION commands and functions present: the component registry, the field table with
// its formatters, the software version and build texts, the ambiguity test, version-text
// comparison, the operating-system text and the printed record lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/version/version.h"

inline constexpr int VER_MAX_COMPONENTS = 7;

// The records the other components report (the debug-hardware link and the screen driver fill
// them); each starts as an initialised, invalid record.
QvxVersionRecord *VER_ScreenRecord();
QvxVersionRecord *VER_FccRecord();
QvxVersionRecord *VER_FccCpuRecord();
QvxVersionRecord *VER_FpgaRecord();

// The component registry: "SCREEN", "KORRINTH", "HOST", "FCC", "FCCCPU", "FPGA", then records
// registered without a name.
using VerResolver = const QvxVersionRecord *(*)(const char *argument);
bool VER_RegisterComponent(const QvxVersionRecord *record);
// The record of a component name (or of a record's Project text, any case); null when none.
const QvxVersionRecord *VER_FindComponent(const char *name);

// Fields by name (any case); the formatted text, "" for unknown names. forced: wanted even when
// empty or zero.
std::string VER_FieldText(const QvxVersionRecord *record, const char *field, bool forced);
// The names of the field table in order.
const std::vector<const char *> &VER_FieldNames();

std::string HOST_FormatSoftwareVersion();
bool VER_IsAmbiguous();
std::string VER_BuildText(bool explain);
int VER_CompareVersionText(const char *a, const char *b);
std::string VER_OsVersionText(unsigned system, unsigned major, unsigned minor, unsigned build,
                              unsigned revision, unsigned productType);
// The operating-system text of this host (operating-system driver request 0x12).
std::string VER_HostOsVersionText();
// The same text into a buffer of size bytes (cut to fit, always terminated); returns its length.
int HOST_OsVersionText(char *buffer, std::size_t size);
std::string VER_AutostartLogName(const char *tempDirectory, const char *instanceId, unsigned instanceNumber);

// Printed lines (each ends with "\n").
std::string VER_PrintLine(const char *label, const char *text);
std::string VER_PrintLineRev(const char *label, const char *text, unsigned revision);
std::vector<std::string> VER_PrintRecord(const QvxVersionRecord *record, const char *label, bool detailed);
// The screen driver's answer to the record request: {16-bit length, status, library file name, NUL,
// driver name, NUL, 672-byte record}; false when not used.
bool VER_ScreenRecordReply(const std::uint8_t *reply);
const char *VER_ScreenLabel();

// At start-up: the processor-firmware and screen records start empty; the own record's source is
// the executable on this host; the screen driver is asked for its record (forwarded screen request
// with the sub-code VER_SCREEN_RECORD_REQUEST). Firmware records come from the debug-hardware link,
// which this build does not have yet.
inline constexpr std::uint16_t VER_SCREEN_RECORD_REQUEST = 338;
void VER_SetupRecords();
// The last-write date of a file ("Mmm dd yyyy"), the name expanded against the current directory;
// "" for a directory or a missing file.
std::string VER_FileDateText(const char *path);
// A file line of the listings: "path  @  host" when the file lives on another host, else the path.
std::string VER_PrintFile(const char *path, std::uint32_t hostAddress);
// The same for a system file, found by the system-file search.
std::string VER_PrintSystemFile(const char *name);
// The display name of a debug-interface model; "" while no debug-hardware link knows the model.
std::string VER_InterfaceModelName(int code);

void VER_ResetComponents();
