#include "win/menu/icons.h"

#include "host/messages.h"
#include "win/displaylist.h"
#include "win/message.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <cstring>
#include <memory>

const char *const ICON_PaletteRows[4] = {"rgbycmoiptduaz", "RGBYCMOIPTDUZA", "WwxX", " @Ss"};
const char *const ICON_SchemeNames[4] = {"transparent", "foreground", "topshadow", "bottomshadow"};

namespace {

constexpr char kAlphabet[] = "0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$";
constexpr int kMaxPermutations = 600000;
constexpr int kInitialBound = 10000;
constexpr int kPollInterval = 4096;

struct CodeColour {
    char code;
    std::uint32_t colour;
};

constexpr CodeColour kColours[] = {
    {'r', 0x800000}, {'g', 0x008000}, {'b', 0x000080}, {'y', 0x808000}, {'c', 0x008080}, {'m', 0x800080},
    {'o', 0xC08000}, {'i', 0x80C000}, {'p', 0xC08080}, {'t', 0x80C080}, {'d', 0xC0C080}, {'u', 0x0080C0},
    {'a', 0xC080FF}, {'z', 0xC0C0C0}, {'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF}, {'Y', 0xFFFF00},
    {'C', 0x00FFFF}, {'M', 0xFF00FF}, {'O', 0xF08200}, {'I', 0xC0FF00}, {'P', 0xFFC0C0}, {'T', 0xC0FFC0},
    {'D', 0xFFFF80}, {'U', 0x80C0FF}, {'A', 0xC0FFFF}, {'Z', 0xC0C0FF}, {'W', 0xFFFFFF}, {'w', 0xC0C0C0},
    {'x', 0x808080}, {'X', 0x000000},
};

struct IconState {
    // foreground, background, top shadow, bottom shadow, and two more, as the screen driver reports them
    std::uint32_t systemColours[6] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x808080, 0xC0C0C0, 0xE0E0E0};
};
IconState g;

int SixBitValue(unsigned char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch == '@')
        return 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 11;
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 37;
    if (ch < '0')
        return 63;
    return 0;
}

// Line masks of one plane: [0] rows (bit x = column x), [1] columns (bit y = row y).
struct PlaneMasks {
    std::uint16_t lines[2][16];
};

// The coded length of one orientation; with a buffer the bits are written as well.
int CodePlane(const std::uint16_t *lines, int orientation, std::uint8_t *buffer, int *bitPosition) {
    std::uint16_t all = 0;
    int y0 = -1, y1 = -1;
    for (int y = 0; y < 16; ++y) {
        if (lines[y]) {
            all |= lines[y];
            if (y0 < 0)
                y0 = y;
            y1 = y;
        }
    }
    if (y0 < 0)
        return 0; // never happens for a coded plane
    int x0 = __builtin_ctz(all);
    int x1 = 31 - __builtin_clz(static_cast<unsigned>(all));
    int width = x1 - x0 + 1, height = y1 - y0 + 1;
    int bits = 17 - (width == 16 ? 4 : 0) - (height == 16 ? 4 : 0);
    if (buffer) {
        ICON_WriteBits(buffer, *bitPosition, static_cast<std::uint32_t>(orientation), 1);
        ICON_WriteBits(buffer, *bitPosition, static_cast<std::uint32_t>(x1 - x0), 4);
        if (width != 16)
            ICON_WriteBits(buffer, *bitPosition, static_cast<std::uint32_t>(x0), 4);
        ICON_WriteBits(buffer, *bitPosition, static_cast<std::uint32_t>(y1 - y0), 4);
        if (height != 16)
            ICON_WriteBits(buffer, *bitPosition, static_cast<std::uint32_t>(y0), 4);
    }
    for (int y = y0; y <= y1; ++y) {
        std::uint32_t mask = static_cast<std::uint32_t>(lines[y] >> x0) & ((1u << width) - 1);
        int j = y - 1;
        while (j >= y0 && static_cast<std::uint32_t>((lines[j] >> x0) & ((1u << width) - 1)) != mask)
            --j;
        if (j >= y0) {
            bits += j == y - 1 ? 2 : 6;
            if (buffer) {
                ICON_WriteBits(buffer, *bitPosition, 1, 1);
                if (j == y - 1) {
                    ICON_WriteBits(buffer, *bitPosition, 0, 1);
                } else {
                    ICON_WriteBits(buffer, *bitPosition, 1, 1);
                    ICON_WriteBits(buffer, *bitPosition, static_cast<std::uint32_t>(j), 4);
                }
            }
        } else {
            bits += width + 1;
            if (buffer) {
                ICON_WriteBits(buffer, *bitPosition, 0, 1);
                ICON_WriteBits(buffer, *bitPosition, mask, width);
            }
        }
    }
    return bits;
}

// Codes a plane in its shorter orientation (rows on a tie); returns the bits used.
int CodeBestPlane(const PlaneMasks &plane, std::uint8_t *buffer, int *bitPosition) {
    int rows = CodePlane(plane.lines[0], 0, nullptr, nullptr);
    int columns = CodePlane(plane.lines[1], 1, nullptr, nullptr);
    int orientation = columns < rows ? 1 : 0;
    if (buffer)
        CodePlane(plane.lines[orientation], orientation, buffer, bitPosition);
    return std::min(rows, columns);
}

int PlaneCount(int paletteSize) {
    int count = 0;
    for (int mask = 1; mask < paletteSize; mask <<= 1)
        ++count;
    return count;
}

// Depth-first search of the palette order with the shortest plane coding. The planes of the fixed
// positions are accumulated on the way down, so that a complete order costs only its plane codings.
struct OrderSearch {
    int size = 0;
    int planes = 0;
    PlaneMasks entry[32]{}; // pixels of each palette entry
    int order[32]{};
    int bestOrder[32]{};
    int bestLength = kInitialBound;
    long measured = 0;
    bool stop = false;
    PlaneMasks stack[33][5]{};

    void Place(int depth, int entryIndex) {
        for (int b = 0; b < planes; ++b) {
            stack[depth + 1][b] = stack[depth][b];
            if (depth & (1 << b)) {
                for (int o = 0; o < 2; ++o)
                    for (int l = 0; l < 16; ++l)
                        stack[depth + 1][b].lines[o][l] |= entry[entryIndex].lines[o][l];
            }
        }
    }

    void Measure() {
        ++measured;
        int length = 0;
        for (int b = 0; b < planes && length < bestLength; ++b)
            length += CodeBestPlane(stack[size][b], nullptr, nullptr);
        if (length < bestLength) {
            bestLength = length;
            std::copy(order, order + size, bestOrder);
        }
        if (measured >= kMaxPermutations)
            stop = true;
        else if (measured % kPollInterval == 0 && WIN_PollBreak()) {
            WIN_PrintInterrupted();
            stop = true;
        }
    }

    void Permute(int depth) {
        if (depth == size - 1) {
            Place(depth, order[depth]);
            Measure();
            return;
        }
        for (int i = depth; i < size && !stop; ++i) {
            // take entry i into this position, the others keep their order
            std::rotate(order + depth, order + i, order + i + 1);
            Place(depth, order[depth]);
            Permute(depth + 1);
            std::rotate(order + depth, order + depth + 1, order + i + 1);
        }
    }
};

void MasksOfIndex(const std::uint8_t *indices, int bit, PlaneMasks &plane) {
    std::memset(&plane, 0, sizeof plane);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (indices[y * 16 + x] & bit) {
                plane.lines[0][y] |= static_cast<std::uint16_t>(1u << x);
                plane.lines[1][x] |= static_cast<std::uint16_t>(1u << y);
            }
}

// A pixel as the row forms write it: anything that is not a pixel code is transparent.
char RowCode(char ch) {
    return ICON_IsPixelCode(static_cast<unsigned char>(ch)) >= 0 ? ch : ' ';
}

void PutPixels(IconPixels &icon, int row, int &column, char code, long count) {
    for (; count > 0 && column < 16; --count, ++column)
        if (row < 16)
            icon[static_cast<std::size_t>(row * 16 + column)] = code;
}

} // namespace

int ICON_IsPixelCode(int ch) {
    if (ch == ' ' || ch == '@' || ch == 'S' || ch == 's')
        return ch;
    for (const auto &c : kColours)
        if (c.code == ch)
            return ch;
    return -1;
}

std::uint32_t ICON_PixelColour(int code) {
    switch (code) {
    case ' ':
        return ICON_COLOUR_TRANSPARENT | (g.systemColours[1] & 0xFFFFFF);
    case '@':
        return ICON_COLOUR_SCHEME | (g.systemColours[0] & 0xFFFFFF);
    case 'S':
        return ICON_COLOUR_SCHEME | (g.systemColours[2] & 0xFFFFFF);
    case 's':
        return ICON_COLOUR_SCHEME | (g.systemColours[3] & 0xFFFFFF);
    default:
        break;
    }
    for (const auto &c : kColours)
        if (c.code == code)
            return c.colour;
    return 0;
}

void ICON_SetSystemColours(const std::uint32_t colours[6]) {
    std::copy(colours, colours + 6, g.systemColours);
}

std::uint32_t ICON_SystemColour(int index) {
    return index >= 0 && index < 6 ? g.systemColours[index] : 0;
}

int ICON_EncodeRows(char *out, const IconPixels &icon, int runLength) {
    int n = 0;
    for (int y = 0; y < 16; ++y) {
        const char *row = &icon[static_cast<std::size_t>(y * 16)];
        int end = 16;
        while (end > 0 && RowCode(row[end - 1]) == ' ')
            --end;
        for (int x = 0; x < end;) {
            char code = RowCode(row[x]);
            int run = 1;
            if (runLength)
                while (x + run < end && RowCode(row[x + run]) == code)
                    ++run;
            if (run >= 10) {
                out[n++] = '1';
                out[n++] = static_cast<char>('0' + run - 10);
            } else if (run >= 2) {
                out[n++] = static_cast<char>('0' + run);
            }
            out[n++] = code;
            x += run;
        }
        if (y < 15)
            out[n++] = ',';
    }
    out[n] = 0;
    return n;
}

void ICON_WriteBits(std::uint8_t *buffer, int &bitPosition, std::uint32_t value, int bitCount) {
    for (int i = 0; i < bitCount; ++i, ++bitPosition)
        if ((value >> i) & 1)
            buffer[bitPosition / 6] =
                static_cast<std::uint8_t>(buffer[bitPosition / 6] | (1u << (bitPosition % 6)));
}

std::uint32_t ICON_ReadBits(const std::uint8_t *text, int &bitPosition, int bitCount) {
    std::uint32_t value = 0;
    for (int i = 0; i < bitCount; ++i, ++bitPosition)
        if ((text[bitPosition / 6] >> (bitPosition % 6)) & 1)
            value |= 1u << i;
    return value;
}

int ICON_EncodeSignature(char *out, const IconPixels &icon) {
    std::memset(out, 0, ICON_SIGNATURE_BUFFER);
    char palette[256];
    int size = 0;
    for (char p : icon)
        if (std::find(palette, palette + size, p) == palette + size) {
            if (size == 32)
                break;
            palette[size++] = p;
        }
    if (size < 2 || size > 31) {
        HOST_ErrorPrintf("Failed to compress to signature. Using RLE encoding instead!");
        return 0;
    }
    std::sort(palette, palette + size);
    std::uint8_t bits[ICON_SIGNATURE_BUFFER] = {};
    int position = 0;
    int planes = PlaneCount(size);
    const bool simple = size == 2 && palette[0] == ' ' && palette[1] == '@';
    if (simple) {
        ICON_WriteBits(bits, position, 0, 1);
    } else {
        auto search = std::make_unique<OrderSearch>();
        search->size = size;
        search->planes = planes;
        for (int e = 0; e < size; ++e) {
            search->order[e] = e;
            search->bestOrder[e] = e;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if (icon[static_cast<std::size_t>(y * 16 + x)] == palette[e]) {
                        search->entry[e].lines[0][y] |= static_cast<std::uint16_t>(1u << x);
                        search->entry[e].lines[1][x] |= static_cast<std::uint16_t>(1u << y);
                    }
        }
        WIN_SetProgress(0, "Encoding to signature...");
        search->Permute(0);
        WIN_SetProgress(-1, nullptr);
        char ordered[32];
        for (int e = 0; e < size; ++e)
            ordered[e] = palette[search->bestOrder[e]];
        std::copy(ordered, ordered + size, palette);
        ICON_WriteBits(bits, position, 1, 1);
        ICON_WriteBits(bits, position, static_cast<std::uint32_t>(size), 5);
        for (int e = 0; e < size; ++e)
            ICON_WriteBits(bits, position, static_cast<unsigned char>(palette[e]), 7);
    }
    std::uint8_t indices[256];
    for (int i = 0; i < 256; ++i)
        indices[i] = static_cast<std::uint8_t>(
            std::find(palette, palette + size, icon[static_cast<std::size_t>(i)]) - palette);
    for (int bit = 1; bit < size; bit <<= 1) {
        PlaneMasks plane;
        MasksOfIndex(indices, bit, plane);
        CodeBestPlane(plane, bits, &position);
    }
    int count = (position + 5) / 6;
    out[0] = '=';
    for (int i = 0; i < count; ++i)
        out[i + 1] = kAlphabet[bits[i] & 63];
    return count + 1;
}

void ICON_DecodeSignature(IconPixels &icon, char *text) {
    // The values are kept apart from the text as well, so that reading past the end gives zeros.
    std::uint8_t values[ICON_SIGNATURE_BUFFER + 8] = {};
    int count = 0;
    for (char *p = text; *p && *p != ']'; ++p) {
        int v = SixBitValue(static_cast<unsigned char>(*p));
        *p = static_cast<char>(v);
        if (count < ICON_SIGNATURE_BUFFER)
            values[count++] = static_cast<std::uint8_t>(v);
    }
    const int limit = count * 6;
    int position = 0;
    auto read = [&](int n) -> std::uint32_t {
        if (position + n > limit) {
            position += n;
            return 0;
        }
        return ICON_ReadBits(values, position, n);
    };
    std::uint8_t indices[256] = {};
    char palette[32] = {' ', '@'};
    int size = 2;
    if (read(1)) {
        size = static_cast<int>(read(5));
        for (int e = 0; e < size; ++e) {
            int code = static_cast<int>(read(7));
            // a foreign code would otherwise reach display texts; it shows as transparent
            palette[e] = ICON_IsPixelCode(code) >= 0 ? static_cast<char>(code) : ' ';
        }
    }
    for (int bit = 1; bit < size; bit <<= 1) {
        int orientation = static_cast<int>(read(1));
        int width = static_cast<int>(read(4)) + 1;
        int x0 = width == 16 ? 0 : static_cast<int>(read(4));
        int height = static_cast<int>(read(4)) + 1;
        int y0 = height == 16 ? 0 : static_cast<int>(read(4));
        std::uint32_t lineMask[16] = {};
        for (int l = 0; l < height; ++l) {
            int line = y0 + l;
            std::uint32_t mask;
            if (read(1)) {
                int from = read(1) ? static_cast<int>(read(4)) : line - 1;
                mask = from >= 0 && from < 16 ? lineMask[from] : 0;
            } else {
                mask = read(width);
            }
            if (line >= 16)
                continue;
            lineMask[line] = mask;
            for (int p = 0; p < width; ++p) {
                int pos = x0 + p;
                if (pos >= 16 || !((mask >> p) & 1))
                    continue;
                int index = orientation ? pos * 16 + line : line * 16 + pos;
                indices[index] = static_cast<std::uint8_t>(indices[index] | bit);
            }
        }
    }
    for (int i = 0; i < 256; ++i)
        icon[static_cast<std::size_t>(i)] = size > 0 && indices[i] < size ? palette[indices[i]] : ' ';
}

int ICON_DecodeRows(IconPixels &icon, const char *text, int firstRow, bool *sawCount) {
    int row = firstRow, column = 0;
    long count = -1;
    for (const char *p = text; *p && *p != ']'; ++p) {
        char ch = *p;
        if (ch == ',') {
            ++row;
            column = 0;
            count = -1;
        } else if (ch >= '0' && ch <= '9') {
            count = std::min<long>((count < 0 ? 0 : count) * 10 + (ch - '0'), 1000);
            if (sawCount)
                *sawCount = true;
        } else if (ICON_IsPixelCode(static_cast<unsigned char>(ch)) >= 0) {
            PutPixels(icon, row, column, ch, count < 0 ? 1 : count);
            count = -1;
        }
    }
    return row - firstRow + 1;
}

void ICON_DecodeRowLine(IconPixels &icon, int row, const char *line, bool *sawCount) {
    int column = 0;
    long count = -1;
    for (const char *p = line; *p && *p != '\n' && *p != '\r'; ++p) {
        char ch = *p;
        if (ch >= '0' && ch <= '9') {
            count = std::min<long>((count < 0 ? 0 : count) * 10 + (ch - '0'), 1000);
            if (sawCount)
                *sawCount = true;
        } else {
            // ',' and blanks are pixel codes here; other characters stand as transparent
            char code = ICON_IsPixelCode(static_cast<unsigned char>(ch)) >= 0 ? ch : ' ';
            PutPixels(icon, row, column, code, count < 0 ? 1 : count);
            count = -1;
        }
    }
}

int ICON_PrefixLength(const char *label) {
    if (!label || label[0] != '[')
        return 0;
    const char *end = std::strchr(label + 1, ']');
    if (!end)
        return 0;
    if (label[1] == ':')
        return static_cast<int>(end - label) + 1;
    if (label[1] == '=') {
        for (const char *p = label + 2; p < end; ++p)
            if (!std::strchr(kAlphabet, *p) || *p == 0)
                return 0;
        return static_cast<int>(end - label) + 1;
    }
    if (end == label + 1)
        return 0;
    for (const char *p = label + 1; p < end; ++p)
        if (*p != ',' && !(*p >= '0' && *p <= '9') && ICON_IsPixelCode(static_cast<unsigned char>(*p)) < 0)
            return 0;
    return static_cast<int>(end - label) + 1;
}

int ICON_CompareLabels(const char *a, const char *b) {
    return std::strcmp(a + ICON_PrefixLength(a), b + ICON_PrefixLength(b));
}

bool ICON_DecodeText(IconPixels &icon, const std::string &text) {
    icon.fill(' ');
    if (text.size() < 2 || text[0] != '[' || text[1] == ':')
        return false;
    if (text[1] == '=') {
        std::string copy = text.substr(2);
        ICON_DecodeSignature(icon, copy.data());
        return true;
    }
    ICON_DecodeRows(icon, text.c_str() + 1, 0, nullptr);
    return true;
}

void ICON_Reset() {
    g = IconState{};
}

QVX_REGISTER_RESET(ICON_Reset, QVX_RESET_WINDOWS)
