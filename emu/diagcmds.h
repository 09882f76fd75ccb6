// The hidden DIAG command group: DIAG.CODE broadcasts a diagnostic code with three arguments to
// every registered diagnostic handler (win/diag.h), DIAG.AreaSelect points diagnostic output at an
// AREA, DIAG.WAIT waits a given time and DIAG.LOGGER chooses the sinks and options of the
// diagnostic log. Handlers leave text results for DIAG.VALUE.STRing and numeric results here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/cmdtable.h"

CBF_entry *EMU_DiagCommandTable();

// The results of the current DIAG.CODE call, index 0 to 3 (other indexes are ignored).
void EMU_DiagSetTextResult(int index, const char *text, std::size_t length);
void EMU_DiagSetNumericResult(int index, std::int64_t value);
std::int64_t EMU_DiagNumericResult(int index);

// The diagnostic write enable: off at start; DIAG.CODE switches it with the access code.
bool EMU_DiagWriteEnabled();
// The access code comes from the environment variable QVXDIAGACCESS ("code,arg1,arg2,arg3", each
// a number in C notation); without it, or with a malformed one, nothing switches the enable on.
inline constexpr const char *EMU_DIAG_ACCESS_VARIABLE = "QVXDIAGACCESS";

// What DIAG.WAIT sleeps with (tests count instead of sleeping; null: the host's sleep).
void EMU_DiagSetSleeper(void (*sleep)(int milliseconds));

void EMU_ResetDiagCommands();
