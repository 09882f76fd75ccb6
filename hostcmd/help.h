// Message texts: every error and warning of the program is reported here. The identifier ("##cbf_invval",
// "#edit_nmf") becomes a lookup key into the "_error." part of help.qvx; the record's text gets the
// raiser's insert strings and goes to the message line as cells, with the error-position mark when
// the identifier had two hash signs. Literal texts behind "!!" and "!#" are shown as they stand.
// Never unwinds, takes no lock, and always leaves a text, even without a help file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/output/cells.h"

inline constexpr int HELP_MESSAGE_ID_SIZE = 4096;
inline constexpr int HELP_INSERT_COUNT = 10;
inline constexpr int HELP_INSERT_SIZE = 512;
inline constexpr int HELP_MESSAGE_CELL_LIMIT = 4094;
inline constexpr std::uint32_t HELP_POSITION_MARK = 0x1e;

// Message kinds.
enum : int { HELP_KIND_ERROR = 0, HELP_KIND_CHECK = 1, HELP_KIND_WARNING = 2 };

// The inputs the raiser fills before a report: the identifier (or literal text), the ten insert
// strings and the error column (-1 when the message has no position in the command line).
void HELP_SetMessageId(const char *idOrText);
const char *HELP_MessageId();
void HELP_SetMessageInsert(int index, const char *text);
void HELP_ClearMessageInserts();
void HELP_SetErrorColumn(int column);

void HELP_ReportMessage(int kind);
// 1 when a record was found and used; openManual 1 opens the manual instead of showing the text.
int HELP_LookupMessage(int kind, int openManual, const char *key, bool positionMark);
void HELP_ShowPlainMessage(const char *text, int kind, bool positionMark);
int HELP_PutMessageLine(const WinCell *cells, int count, std::uint32_t bits, std::uint32_t attribute,
                        bool positionMark);
int HELP_AppendCells(WinCell *cells, const char *text, std::uint32_t bits, std::uint32_t attribute,
                     int count);
// Appends a text to the message line last composed (the place of a script error), in its colour.
void HELP_AppendToMessageLine(const char *text);

// What the last report composed: the plain text (for AREA 0 and the console) and the line's cells.
const char *HELP_ComposedText();
const WinCell *HELP_MessageLineCells(int *count);
// The width of the message line; 0 takes the screen's.
void HELP_SetMessageLineWidth(int columns);

int HELP_LoadMessageIndex();
// The slot of the key's record, or the free slot where it belongs; -1 when there is none.
int HELP_FindMessageSlot(const char *key);
std::uint32_t HELP_HashKey(const char *text, std::size_t length, std::uint32_t size);
// 0 no identifier, 1 identifier with one hash sign, 2 with two.
int HELP_ConvertHelpString(char *destination, std::size_t size, const char *source);

void HELP_ResetMessageIndex();
