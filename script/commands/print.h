// Formatted output of scripts: the PRINT family (PRINT, ECHO, TITLE, SUBTITLE and the item writer
// that WRITE and APPEND share) and the C-like PRINTF/SPRINTF with their extended conversions for
// addresses, address ranges and binary numbers on wide integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/cmdtable.h"

// Targets of KEL_PrintItems.
enum : int {
    KEL_PRINT_TARGET_ECHO = -7,
    KEL_PRINT_TARGET_PRINTTEXT = -6, // the text print command of the print subsystem
    KEL_PRINT_TARGET_SUBTITLE = -5,
    KEL_PRINT_TARGET_APPEND = -4, // the open append file
    KEL_PRINT_TARGET_TITLE = -3,
    KEL_PRINT_TARGET_STOP = -2,
    KEL_PRINT_TARGET_PRINT = -1,
    KEL_PRINT_TARGET_WINPRINT = 0, // the print output of window printing
    // 1..999: file channel n; 1000 and above: VadarUdo pipe (target - 1000)
};

struct FileObject;

// The PRINT family engine: reads the options and items to the end of the line and writes them to
// the target. Returns 1.
int KEL_PrintItems(int target);
// The file that target -4 (APPEND) writes to; the engine closes it after the write.
void KEL_SetAppendFile(FileObject *file);

// Handlers: ECHO, PRINT, TITLE, SUBTITLE (the record value is the target).
int KEL_CmdPrint(std::intptr_t value);
// 0 PRINTF, 1 SPRINTF.
int KEL_CmdPrintf(std::intptr_t value);

// The command table of PRINT, ECHO, TITLE, SUBTITLE, PRINTF and SPRINTF.
CBF_entry *KEL_PrintCommandTable();

// One conversion of a PRINTF format.
struct KelDirective {
    unsigned flags = 0;                  // KEL_ParsePrintfFlags bits
    int width = -2;                      // -1 '*', -2 absent
    int precision[4] = {-2, -2, -2, -2}; // -1 '*', 0 a lone '.', -2 absent
    int precisionCount = 0;
    int length = 0; // 8, 16, 32, 64 or 0
    bool bang = false;
    char conversion = 0;
    std::uint32_t kind = 0; // output kind (see print.cpp)
    int position = 0;       // offset of the '%' in the format
};

// Extended and wide-number conversions: each writes at most capacity - 1 characters and a
// terminator into buffer and returns the length written. The value is PAR_Result()-shaped.
struct ParResult;
int KEL_FormatAddress(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value);
int KEL_FormatAddressRange(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value);
int KEL_FormatBinary(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value);
int KEL_FormatBigDecimal(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value);
int KEL_FormatBigHex(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value);
int KEL_FormatBigOctal(char *buffer, std::size_t capacity, const KelDirective &d, const ParResult &value);
// Bits 1 '#', 2 '+', 4 ' ', 8 '-', 0x10 '0'.
unsigned KEL_ParsePrintfFlags(const char *flags);

// With the host output-option bit 0x800 the AREA's last line goes to the console as well.
void KEL_EchoToConsole(int area);

// Start-up and tests.
void KEL_PrintResetState();
