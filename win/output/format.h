// Fixed-width number and text formatters of window lines. Format forms write into a caller's
// buffer without terminator (unless noted) and return the character count; Print forms write the
// same text at the output sink's cursor. "Right n" = right-aligned in n columns (lowest n digits
// kept when longer); "Zn" = the lowest n digits with leading zeros. All hex output is upper case.
#pragma once

#include "cmd/num/numfloat.h"
#include "win/output/sink.h"

#include <cstdint>

// Set while a window is exported in a machine-readable format: decimal markers, "%" and units are
// dropped. Also switches the time texts to their exponent form.
bool WIN_PlainExportMode();
void WIN_SetPlainExportMode(bool on);
// Unit-free option of the time-format setting: energy and power print exponents, not prefixes.
bool WIN_UnitFree();
void WIN_SetUnitFree(bool on);

// Character display settings of the text editor that the text-cell conversion reads.
struct WinCharDisplay {
    std::uint8_t charMap[256];      // WinCharMap: text byte -> display code
    std::uint8_t alternateMap[256]; // used instead while alternateOn
    bool alternateOn;
    bool blankMarker;
    // The editor's text conversion; null or disabled: the text is used as it is.
    bool conversionOn;
    void (*convert)(char *text, int length);
};
WinCharDisplay &WIN_CharDisplay();

// Start-up: the number of decimal digits of 2^2048 - 1, which the number scanner reads.
void WIN_FormatInit();
int WIN_MaxDecimalDigits();
void WIN_FormatResetState();

// Decimal, 32-bit.
int WIN_FormatUDec(char *buffer, std::uint32_t value);
int WIN_FormatSDec(char *buffer, std::int32_t value);
int WIN_FormatUDecDot(char *buffer, std::uint32_t value);
int WIN_FormatSDecDot(char *buffer, std::int32_t value);
int WIN_FormatUDecRight(char *buffer, std::uint32_t value, int n);
int WIN_FormatUDecRight3(char *buffer, std::uint32_t value);
int WIN_FormatUDecRight5(char *buffer, std::uint32_t value);
int WIN_FormatUDecRight10(char *buffer, std::uint32_t value);
int WIN_FormatSDecRight11(char *buffer, std::int32_t value);
int WIN_FormatDecZ(char *buffer, std::uint32_t value, int n);
int WIN_FormatLastDigit(char *buffer, std::uint32_t value);
int WIN_FormatDec2Z(char *buffer, std::uint32_t value);
int WIN_FormatDec3Z(char *buffer, std::uint32_t value);
int WIN_FormatDec5Z(char *buffer, std::uint32_t value);
int WIN_Format5Digits(char *buffer, std::uint32_t value);
int WIN_FormatDec10Z(char *buffer, std::uint32_t value);
int WIN_FormatUDecCentered10(char *buffer, std::uint32_t value);
void WIN_PrintUDec(std::uint32_t value);
void WIN_PrintSDec(std::int32_t value);
void WIN_PrintSDecDot(std::int32_t value);
void WIN_PrintUDecRight2(std::uint32_t value);
void WIN_PrintUDecRight3(std::uint32_t value);
void WIN_PrintUDecRight5(std::uint32_t value);
void WIN_PrintUDecRight6(std::uint32_t value);
void WIN_PrintUDecRight8(std::uint32_t value);
void WIN_PrintUDecRight10(std::uint32_t value);
void WIN_PrintUDecRight5Dot(std::uint32_t value);
void WIN_PrintUDecRight7Dot(std::uint32_t value);
void WIN_PrintUDecRight8Dot(std::uint32_t value);
void WIN_PrintSDecRight11(std::int32_t value);
void WIN_PrintSDecRight10(std::int32_t value);
void WIN_PrintDec2Z(std::uint32_t value);
void WIN_PrintDec3Z(std::uint32_t value);
void WIN_PrintDec5Z(std::uint32_t value);
void WIN_PrintUDecCentered10(std::uint32_t value);

// Decimal, 64-bit.
int WIN_FormatUDec64(char *buffer, std::uint64_t value);
int WIN_FormatSDec64(char *buffer, std::int64_t value);
int WIN_FormatUDec64Dot(char *buffer, std::uint64_t value);
int WIN_FormatSDec64Dot(char *buffer, std::int64_t value);
int WIN_FormatUDec64Right15(char *buffer, std::uint64_t value);
int WIN_FormatSDec64Right16(char *buffer, std::int64_t value);
int WIN_FormatUDec64Right20(char *buffer, std::uint64_t value);
int WIN_FormatSDec64Right21(char *buffer, std::int64_t value);
int WIN_FormatDec64Z11(char *buffer, std::uint64_t value);
int WIN_FormatDec64Z15(char *buffer, std::uint64_t value);
int WIN_FormatDec64Z20(char *buffer, std::uint64_t value);
int WIN_FormatUDec64Zero20(char *buffer, std::uint64_t value);
void WIN_PrintUDec64(std::uint64_t value);
void WIN_PrintSDec64(std::int64_t value);
void WIN_PrintUDec64Right15(std::uint64_t value);
void WIN_PrintUDec64Right20(std::uint64_t value);

// Scaled count in 10 columns (e6, e9, e12 steps).
int WIN_FormatCount10(char *buffer, std::int64_t value);
void WIN_PrintCount10(std::int64_t value);

// Hex. 64-bit values of WIN_FormatHex64 come as low and high word.
int WIN_FormatHexDigit(char *buffer, std::uint32_t value);
int WIN_FormatHex8(char *buffer, std::uint32_t value);
int WIN_FormatHex16(char *buffer, std::uint32_t value);
int WIN_FormatHex24(char *buffer, std::uint32_t value);
int WIN_FormatHex32(char *buffer, std::uint32_t value);
int WIN_FormatHex64(char *buffer, std::uint32_t low, std::uint32_t high);
int WIN_FormatHexDigits(char *buffer, std::uint64_t value, int n);
int WIN_FormatHex(char *buffer, std::uint32_t value); // significant digits (1 to 8)
int WIN_FormatHexMin(char *buffer, std::uint32_t value);
int WIN_FormatHexMinPlain(char *buffer, std::uint32_t value);
int WIN_FormatHexLeadDigit(char *buffer, std::uint32_t value);
int WIN_FormatHexRight8(char *buffer, std::uint32_t value);
int WIN_FormatHex0x(char *buffer, std::uint32_t value);
int WIN_FormatSHex0x(char *buffer, std::int32_t value);
int WIN_FormatHex0x8(char *buffer, std::uint32_t value);
int WIN_FormatHex64Min(char *buffer, std::uint64_t value);
int WIN_FormatHex64LeadDigit(char *buffer, std::uint64_t value);
int WIN_FormatHex0x64(char *buffer, std::uint64_t value);
int WIN_FormatHex0x64Plain(char *buffer, std::uint64_t value);
int WIN_FormatSHex0x64(char *buffer, std::int64_t value);
// Two digits per byte; returns the sum of the bytes (record checksums).
std::uint32_t WIN_FormatHexBytes(char *buffer, const std::uint8_t *bytes, int count);
// 'x' for nibbles whose mask is F; falls back to the "0y" binary form for other masks.
int WIN_FormatHexMasked(char *buffer, std::uint32_t value, std::uint32_t mask);
int WIN_FormatHex64Masked(char *buffer, std::uint64_t value, std::uint64_t mask);
void WIN_PrintHexDigit(std::uint32_t value);
void WIN_PrintHex8(std::uint32_t value);
void WIN_PrintHex16(std::uint32_t value);
void WIN_PrintHex24(std::uint32_t value);
void WIN_PrintHex32(std::uint32_t value);
void WIN_PrintHex64(std::uint32_t low, std::uint32_t high);
void WIN_PrintHexDigits(std::uint64_t value, int n);
void WIN_PrintHexLeadDigit(std::uint32_t value);
void WIN_PrintHexRight8(std::uint32_t value);
void WIN_PrintHex0x(std::uint32_t value);
void WIN_PrintHex0x64(std::uint64_t value);
void WIN_PrintSHex0x64(std::int64_t value);
void WIN_PrintHex64Right16(std::uint64_t value);

// Binary ('x' where a mask bit is set; "0y" marks a binary literal).
int WIN_FormatBin8(char *buffer, std::uint32_t value);
int WIN_FormatBin32(char *buffer, std::uint32_t value);
int WIN_FormatBin64(char *buffer, std::uint64_t value);
int WIN_FormatBinMin(char *buffer, std::uint32_t value);
int WIN_FormatBin64Min(char *buffer, std::uint64_t value);
int WIN_FormatBin0y64(char *buffer, std::uint64_t value);
int WIN_FormatBin(char *buffer, std::uint64_t value);         // same as WIN_FormatBin64Min
int WIN_FormatBinPrefixed(char *buffer, std::uint64_t value); // same as WIN_FormatBin0y64
int WIN_FormatBinDigits(char *buffer, std::uint64_t value, int n);
int WIN_FormatBin0yDigits(char *buffer, std::uint64_t value, int n);
int WIN_FormatBinMasked32(char *buffer, std::uint32_t value, std::uint32_t mask);
int WIN_FormatBinMasked(char *buffer, std::uint32_t value, std::uint32_t mask);
int WIN_FormatBin0yMasked(char *buffer, std::uint32_t value, std::uint32_t mask);
int WIN_FormatBinMasked64(char *buffer, std::uint64_t value, std::uint64_t mask);
int WIN_FormatBin0yMasked64(char *buffer, std::uint64_t value, std::uint64_t mask);
void WIN_PrintBin8(std::uint32_t value);

// Octal, digit by digit.
void WIN_PrintOct9(std::uint32_t value);
void WIN_PrintOct16(std::uint32_t value);
void WIN_PrintOct24(std::uint32_t value);
void WIN_PrintOct32(std::uint32_t value);
void WIN_PrintOct64(std::uint64_t value);

// Network addresses, terminated; return the length.
int WIN_FormatMacAddress(char *buffer, std::uint64_t value);
int WIN_FormatIpv4(char *buffer, std::uint32_t address);

// Time fields (time ticks of the command language).
int WIN_FormatTime(char *buffer, std::int64_t time);
int WIN_FormatTimeTrimmed(char *buffer, std::int64_t time);
int WIN_FormatTimeSecondsTrimmed20(char *buffer, std::int64_t time);
int WIN_FormatTimeSecondsTrimmed(char *buffer, std::int64_t time);
void WIN_PrintTime(std::int64_t time);
void WIN_PrintTimeTrimmed(std::int64_t time);
void WIN_PrintTimeEx(std::int64_t time, int option);
void WIN_PrintTimeExTrimmed(std::int64_t time, int option);
void WIN_PrintTimeSeconds(std::int64_t time);
void WIN_PrintTimeSecondsTrimmed(std::int64_t time);

// Energy and power: 20 columns (12,800,000,000 units per joule or watt) or auto-scaled 10 columns
// (units of 10^-12).
void WIN_PrintEnergy(std::int64_t value);
void WIN_PrintPower(std::int64_t value);
int WIN_FormatEnergyScaled(char *buffer, std::int64_t value);
int WIN_FormatPowerScaled(char *buffer, std::int64_t value);
void WIN_PrintEnergyScaled(std::int64_t value);
void WIN_PrintPowerScaled(std::int64_t value);

// Frequencies and byte sizes with K, M (and G for the rounded forms) prefixes.
int WIN_FormatFrequency(char *buffer, std::uint64_t value);
int WIN_FormatFrequencyRounded(char *buffer, std::uint64_t value);
int WIN_FormatBytesScaled(char *buffer, std::uint64_t value);
int WIN_FormatBytesScaledRounded(char *buffer, std::uint64_t value);
void WIN_PrintFrequency(std::uint64_t value);

// Percentages in units of 1/1000 percent.
int WIN_FormatPercent(char *buffer, std::int32_t value);
void WIN_PrintPercent(std::int32_t value);
// Ruler of a 20- or 50-cell bar, terminated; returns the length.
int WIN_FormatPercentScale(char *buffer, const WinRecord *window, int width, bool logarithmic);
void WIN_PrintPercentBar(const WinRecord *window, std::int32_t value, int barWidth, int fieldWidth,
                         bool logarithmic);

// Text.
void WIN_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void WIN_PrintStringPadded(const char *text, int n);
void WIN_PrintFitted(const char *text, int n);
void WIN_PrintCut(const char *text, int n);
void WIN_PrintTail(const char *text, int n);
void WIN_PrintTextCells(const char *text, int length, std::uint32_t attributeLow, std::uint32_t attributeHigh,
                        std::uint64_t attributeStep);
// As WIN_PrintTextCells into a caller's array (no options): bytes whose highlight byte is nonzero
// take the highlight attribute, cells from `start` on the mark attribute (start < 0: none).
void WIN_MakeTextCells(WinCell *cells, const char *text, int start, const std::uint8_t *highlight, int length,
                       std::uint32_t attributeLow, std::uint32_t attributeHigh, std::uint32_t highlightLow,
                       std::uint32_t highlightHigh, std::uint32_t markLow, std::uint32_t markHigh);
void WIN_MakeHexCells(WinCell *cells, std::uint8_t byte);
void WIN_PrintFloat(NumFloat value);
void WIN_PrintFloatEx(NumFloat value, int digits, int fractionDigits);
void WIN_PrintDecimalMarker();
void WIN_PutCharCurrent(std::uint32_t code);
const char *WIN_MonthName(int month);
const char *WIN_MonthNameLong(int month);
// True for a non-empty run of decimal digits whose value fits 32 bits.
bool WIN_ParseDecimal(const char *text, std::uint32_t *out);
