#include "emu/addrprint.h"

#include <algorithm>
#include <cstring>

#include "emu/addrtext.h"
#include "win/output/format.h"
#include "win/output/sink.h"

namespace {

constexpr int kBuffer = 64;

// The cell writer, with the cut mark of the formatting call just made.
void PutMarked(char *text, int n, int mark) {
    if (mark >= 0 && mark < n)
        text[mark] = EMU_CUT_SIGN;
    WIN_Sink().ops->PutChars(text, n);
}

int Width(int width, int buffer) {
    return std::clamp(width, 0, buffer - 1);
}

} // namespace

void EMU_PrintAccessClass(std::uint32_t access, std::uint32_t attribute) {
    char text[kBuffer];
    WIN_Sink().ops->PutChars(text, EMU_FormatAccessClass(text, access, attribute));
}

void EMU_PrintAddress(const ParAddress &address, int width) {
    char text[kBuffer];
    const int n = EMU_FormatAddressPadded(text, address, Width(width, kBuffer));
    PutMarked(text, n, EMU_AddressCutMark());
}

void EMU_PrintAddressRangePadded(const ParAddress &start, const ParAddress &end, int width) {
    char text[kBuffer];
    const int n = EMU_FormatAddressRangePadded(text, start, end, Width(width, kBuffer));
    PutMarked(text, n, EMU_AddressCutMark());
}

void EMU_PrintAddressRange(const ParAddress &start, const ParAddress &end) {
    char text[kBuffer];
    WIN_Sink().ops->PutChars(text, EMU_FormatAddressRange(text, start, end));
}

void EMU_PrintAddressText(const ParAddress &address) {
    char text[kBuffer];
    EMU_FormatAddressZ(text, address);
    WIN_Sink().ops->PutString(text);
}

void EMU_PrintHex32Padded(std::uint32_t value, int width) {
    char text[32];
    width = width == 0 ? 8 : Width(width, static_cast<int>(sizeof text));
    int n = WIN_FormatHex32(text, value), mark = -1;
    if (n < width) {
        std::memmove(text + (width - n), text, static_cast<std::size_t>(n));
        std::memset(text, ' ', static_cast<std::size_t>(width - n));
        n = width;
    } else if (n > width) {
        text[n] = 0;
        n = EMU_FitAddressText(text, width, n);
        mark = EMU_AddressCutMark();
    }
    PutMarked(text, n, mark);
}

void EMU_PrintHex0x(std::uint32_t value) {
    char text[16];
    WIN_Sink().ops->PutChars(text, WIN_FormatHex0x(text, value));
}
