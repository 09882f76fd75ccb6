#include "win/input/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmd/num/floattext.h"
#include "cmd/num/numfloat.h"
#include "cmd/num/zoomscale.h"
#include "host/zrtl/resetreg.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr std::uint32_t kAttrScaleLabel = 0xC000;
constexpr std::uint32_t kAttrScaleTicks = 0xD200;
constexpr std::uint32_t kAttrTickCell = 0x7600;
constexpr std::uint32_t kGlyphTick = 0xE17F;
constexpr std::uint32_t kGlyphFineTick = 0xE140;
constexpr std::uint32_t kGlyphLabelTick = 0xE160;
constexpr int kLineLimit = 1000000;

struct CanvasState {
    const WinCanvasStream *stream = nullptr;
};
CanvasState g_canvas;

bool FullCells(const WinRecord *w) {
    return (w->creationFlags & 0x20) != 0;
}
bool StripCells(const WinRecord *w) {
    return (w->creationFlags & 0x40) != 0 && !FullCells(w);
}

// The drawable area: the data area in pixels, never beyond the buffer.
int AreaWidth(const WinRecord *w) {
    return w->graphic ? std::clamp(std::min(w->dataWidth, w->graphicBufferWidth), 0, w->graphicBufferWidth)
                      : 0;
}
int AreaHeight(const WinRecord *w) {
    return w->graphic ? std::clamp(std::min(w->dataHeight, w->graphicBufferHeight), 0, w->graphicBufferHeight)
                      : 0;
}

std::uint32_t *PixelInBuffer(WinRecord *w, int x, int y) {
    if (!w || !w->graphic || x < 0 || y < 0 || x >= w->graphicBufferWidth || y >= w->graphicBufferHeight)
        return nullptr;
    return w->graphic + static_cast<std::ptrdiff_t>(y) * w->graphicBufferWidth + x;
}

void Store(WinRecord *w, int x, int y, std::uint32_t value, bool orMode) {
    if (std::uint32_t *p = PixelInBuffer(w, x, y))
        *p = orMode ? *p | value : value;
}

bool BitSet(const std::uint8_t *bits, int i) {
    return i >= 0 && (bits[i / 8] >> (i % 8) & 1) != 0;
}
void SetBit(std::uint8_t *bits, long long i) {
    if (bits && i >= 0)
        bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | 1u << (i % 8));
}

// ---- Cell encoding ----

void PutNum(std::vector<std::uint8_t> &out, int n) {
    if (n >= 0 && n < 255) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0xFF);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
    }
}

void PutLeb(std::vector<std::uint8_t> &out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Packets of one cell: literals with an optional repeat byte for runs of two or more followers.
// Packets close after 63 literals and runs after 127 followers, so that headers and repeat bytes
// never overflow even for cells wider than the strip form allows.
void EncodeValues(std::vector<std::uint8_t> &out, const std::vector<std::uint32_t> &v) {
    std::size_t i = 0;
    std::vector<std::uint32_t> literals;
    auto flushRun = [&](int repeat) {
        out.push_back(static_cast<std::uint8_t>(0x40 + literals.size()));
        for (std::uint32_t x : literals)
            PutLeb(out, x);
        if (repeat > 0)
            out.push_back(static_cast<std::uint8_t>(0x80 + repeat));
        literals.clear();
    };
    while (i < v.size()) {
        std::size_t followers = 0;
        while (i + 1 + followers < v.size() && v[i + 1 + followers] == v[i] && followers < 127)
            ++followers;
        literals.push_back(v[i]);
        if (followers >= 2) {
            flushRun(static_cast<int>(followers));
            i += 1 + followers;
            continue;
        }
        ++i;
        if (literals.size() == 63)
            flushRun(0);
    }
    if (!literals.empty())
        flushRun(0);
}

void CellValues(const WinRecord *w, const std::uint32_t *buffer, int column, int line, bool full,
                std::vector<std::uint32_t> &out) {
    out.clear();
    const int cw = w->cellWidth, ch = full ? w->cellHeight : 1;
    const int y0 = full ? line * ch : line;
    for (int y = y0; y < y0 + ch; ++y)
        for (int x = column * cw; x < column * cw + cw; ++x)
            out.push_back(x < w->graphicBufferWidth && y < w->graphicBufferHeight
                              ? buffer[static_cast<std::ptrdiff_t>(y) * w->graphicBufferWidth + x]
                              : 0);
}

void StoreCell(WinRecord *w, std::uint32_t *buffer, int column, int line, bool full,
               const std::vector<std::uint32_t> &values) {
    const int cw = w->cellWidth, ch = full ? w->cellHeight : 1;
    const int y0 = full ? line * ch : line;
    std::size_t k = 0;
    for (int y = y0; y < y0 + ch; ++y)
        for (int x = column * cw; x < column * cw + cw; ++x, ++k)
            if (x < w->graphicBufferWidth && y < w->graphicBufferHeight)
                buffer[static_cast<std::ptrdiff_t>(y) * w->graphicBufferWidth + x] = values[k];
}

void Write(const std::vector<std::uint8_t> &bytes) {
    if (!bytes.empty())
        g_canvas.stream->write(bytes.data(), bytes.size());
}

// A run of equal cells is held back until it ends: its first cell's data follows the 0x03 prefix.
struct PendingRun {
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> pixels;
    int followers = 0;
    bool open = false;

    void Close() {
        if (!open)
            return;
        if (followers > 0) {
            std::vector<std::uint8_t> prefix{0x03};
            PutNum(prefix, followers);
            Write(prefix);
        }
        Write(data);
        open = false;
        followers = 0;
    }
};

void SetAttribute(std::int64_t attribute) {
    if (*g_canvas.stream->attribute != attribute)
        g_canvas.stream->setAttribute(attribute);
}

void EncodeCells(WinRecord *w, int first, int last, int line, std::int64_t attribute, bool full, bool all) {
    const WinCanvasStream *s = g_canvas.stream;
    if (!s || !w || !w->graphic || !w->graphicSent || line < 0 || first < 0 || w->cellWidth <= 0)
        return;
    const int columns = w->graphicBufferWidth / w->cellWidth;
    const int lines = full ? w->graphicBufferHeight / std::max(w->cellHeight, 1) : w->graphicBufferHeight;
    if (line >= lines)
        return;
    last = std::min(last, columns - 1);
    PendingRun run;
    std::vector<std::uint32_t> cell, sent;
    bool attributeSet = false;
    for (int c = first; c <= last; ++c) {
        CellValues(w, w->graphic, c, line, full, cell);
        if (!all) {
            CellValues(w, w->graphicSent, c, line, full, sent);
            if (cell == sent) {
                run.Close();
                continue;
            }
        }
        StoreCell(w, w->graphicSent, c, line, full, cell);
        if (run.open && cell == run.pixels) {
            ++run.followers;
            ++*s->cursorColumn;
            continue;
        }
        run.Close();
        if (!attributeSet) {
            SetAttribute(attribute);
            attributeSet = true;
        }
        if (s->room() < 5 * cell.size() + 100) {
            s->flush();
            s->setAttribute(attribute);
        }
        if (*s->cursorColumn != c || *s->cursorLine != line) {
            std::vector<std::uint8_t> op{0x02};
            PutNum(op, c);
            PutNum(op, line);
            Write(op);
            *s->cursorColumn = c;
            *s->cursorLine = line;
        }
        run.data.clear();
        EncodeValues(run.data, cell);
        run.pixels = cell;
        run.open = true;
        ++*s->cursorColumn;
    }
    run.Close();
}

// ---- Scales ----

void SinkPrint(int column, int line, const char *text, int n, std::uint32_t attribute) {
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(attribute);
    s.ops->SetCursor(column, line);
    s.ops->PutChars(text, n);
}

void SinkCell(int column, int line, std::uint32_t code, std::uint32_t attribute) {
    WinSinkState &s = WIN_Sink();
    s.ops->SetCursor(column, line);
    s.ops->PutCell(code, attribute);
}

void BlankLine(int line, std::uint32_t attribute) {
    const WinClipRect clip = WIN_SinkClip();
    WIN_Sink().ops->FillRect(clip.lastColumn, line, clip.firstColumn, line, ' ', attribute);
}

long long FloorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
long long FloorMod(long long a, long long b) {
    return a - FloorDiv(a, b) * b;
}

// The step sequence 1, 5, 10, 50, ... up to 1,000,000,000.
template <typename Accept> std::int64_t FirstStep(Accept accept) {
    std::int64_t step = 1;
    bool five = true;
    while (step < 1000000000 && !accept(step)) {
        step *= five ? 5 : 2;
        five = !five;
    }
    return step;
}

int LabelText(char *out, bool integerMode, bool isSigned, bool decimal, bool time, bool logarithmic,
              double value, double step, int width) {
    int n = 0;
    const double shown = logarithmic ? std::pow(10.0, value) : value;
    if (integerMode && std::fabs(shown) < 9.2e18) {
        const std::int64_t v = std::llround(shown);
        if (time) {
            n = WIN_FormatTime(out, v);
        } else if (decimal) {
            n = WIN_FormatSDec64Dot(out, v);
        } else if (isSigned && v < 0) {
            out[0] = '-';
            n = 1 + WIN_FormatHex0x64(out + 1, static_cast<std::uint64_t>(-v));
        } else {
            n = WIN_FormatHex0x64(out, static_cast<std::uint64_t>(v));
        }
        while (n > 0 && out[n - 1] == ' ')
            --n;
        int lead = 0;
        while (lead < n && out[lead] == ' ')
            ++lead;
        if (lead) {
            std::memmove(out, out + lead, static_cast<std::size_t>(n - lead));
            n -= lead;
        }
        if (n <= width)
            return n;
    }
    NumFloat f;
    NUM_FloatFromDouble(&f, std::fabs(shown) < std::fabs(step) / 1000 && !logarithmic ? 0.0 : shown);
    return NUM_FloatToTextEx(out, f, std::clamp(width, 1, 20), -1);
}

struct ScaleArgs {
    bool integerMode, isSigned, decimal, time, logarithmic;
    std::int64_t bottom;
    double valuePerPixel;
};

double ScaleStep(const ScaleArgs &a, double minimumPixels) {
    const double o = minimumPixels * a.valuePerPixel;
    double step;
    if (a.decimal || !a.integerMode) {
        const double b = std::pow(10.0, std::floor(std::log10(o)));
        const double r = o / b;
        step = b * (r <= 2 ? 2 : r < 5 ? 5 : 10);
    } else {
        step = 2 * std::pow(2.0, std::floor(std::log2(o)));
    }
    if (a.integerMode)
        step = std::max(step, 1.0);
    return step;
}

void DrawValueScale(WinRecord *w, const ScaleArgs &a, std::uint8_t *tickBits, bool header) {
    if (!w || a.valuePerPixel <= 0 || !std::isfinite(a.valuePerPixel))
        return;
    WinRecord *saved = WIN_CurrentWindow();
    WIN_SetCurrentWindow(w);
    WIN_SelectOutputArea(header ? WIN_AREA_HEADER : WIN_AREA_LEFTPANE);
    const WinClipRect clip = WIN_SinkClip();
    const int columns = clip.lastColumn - clip.firstColumn + 1, lines = clip.lastLine - clip.firstLine + 1;
    const int cw = std::max(w->cellWidth, 1), ch = std::max(w->cellHeight, 1);
    WIN_FillArea(' ', WIN_ATTR_LEFT_PANE);
    if (columns <= 0 || lines <= 0) {
        WIN_SetCurrentWindow(saved);
        return;
    }
    const int extent = header ? columns * cw : lines * ch; // pixels along the scale
    if (tickBits)
        std::memset(tickBits, 0, static_cast<std::size_t>(extent + 7) / 8);
    const double step = ScaleStep(a, header ? 4.0 * cw : 2.0 * ch);
    const double bottom = static_cast<double>(a.bottom);
    const double top = bottom + extent * a.valuePerPixel;
    char text[64];
    for (double v = std::ceil(bottom / step) * step; v <= top; v += step) {
        const long long offsetPixels = std::llround((v - bottom) / a.valuePerPixel);
        if (offsetPixels < 0 || offsetPixels >= extent)
            continue;
        if (header) {
            const int p = static_cast<int>(offsetPixels);
            const int n = LabelText(text, a.integerMode, a.isSigned, a.decimal, a.time, a.logarithmic, v,
                                    step, std::max(columns - p / cw, 1));
            SinkPrint(clip.firstColumn + p / cw, clip.firstLine, text, n, kAttrScaleLabel);
            SinkCell(clip.firstColumn + p / cw, clip.lastLine,
                     kGlyphLabelTick + static_cast<std::uint32_t>(p % cw), kAttrTickCell);
            SetBit(tickBits, p);
            continue;
        }
        const int row = extent - 1 - static_cast<int>(offsetPixels);
        const int line = row / ch, offset = row % ch;
        const int n = LabelText(text, a.integerMode, a.isSigned, a.decimal, a.time, a.logarithmic, v, step,
                                columns - 1);
        const int shown = std::min(n, columns - 1);
        SinkPrint(clip.firstColumn + columns - 1 - shown, clip.firstLine + line, text, shown,
                  kAttrScaleLabel);
        SinkCell(clip.firstColumn + columns - 1, clip.firstLine + line,
                 kGlyphTick + static_cast<std::uint32_t>(ch - offset), kAttrTickCell);
        SetBit(tickBits, row);
    }
    WIN_SetCurrentWindow(saved);
}

// Common frame of the trace-chart scales: both header lines blanked, the scale width in pixels.
struct HScaleFrame {
    int width = 0; // W
    int cw = 1;
    int tickLine = 1; // the header line above the chart body
    int labelLine = 0;
};

HScaleFrame BeginHScale(WinRecord *w, std::uint8_t *tickBits) {
    HScaleFrame f;
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    const WinClipRect clip = WIN_SinkClip();
    f.cw = std::max(w->cellWidth, 1);
    f.labelLine = clip.firstLine;
    f.tickLine = clip.lastLine;
    BlankLine(f.labelLine, kAttrScaleLabel);
    if (f.tickLine != f.labelLine)
        BlankLine(f.tickLine, kAttrScaleTicks);
    f.width = std::max(clip.lastColumn + 1, 0) * f.cw;
    if (tickBits)
        std::memset(tickBits, 0, static_cast<std::size_t>(f.width + 7) / 8);
    return f;
}

void Tick(const HScaleFrame &f, std::uint8_t *tickBits, long long p, bool labelled) {
    if (p < 0 || p >= f.width)
        return;
    SetBit(tickBits, p);
    SinkCell(static_cast<int>(p / f.cw), f.tickLine,
             (labelled ? kGlyphLabelTick : kGlyphFineTick) + static_cast<std::uint32_t>(p % f.cw),
             kAttrScaleTicks);
}

// Unit times of the time scale: seconds down to femtoseconds, in 1/12.8 ps (x 10,000 to keep the
// sub-unit steps exact until the final truncation).
constexpr __int128 kUnitTime10k[6] = {static_cast<__int128>(12800000000000LL) * 10000,
                                      static_cast<__int128>(12800000000LL) * 10000,
                                      static_cast<__int128>(12800000LL) * 10000,
                                      static_cast<__int128>(12800LL) * 10000,
                                      static_cast<__int128>(128000),
                                      static_cast<__int128>(128)};

struct TimeStep {
    std::int64_t labelled = 0, fine = 0;
    int subdivisions = 1;
};

TimeStep TimeSteps(std::int64_t cellTime, int k) {
    const std::int64_t u = cellTime;
    int unit;
    std::int64_t v;
    if (u >= 12800000000000LL) {
        unit = 0;
        v = u / 12800000000LL;
    } else if (u >= 12800000000LL) {
        unit = 1;
        v = u / 12800000LL;
    } else if (u >= 12800000LL) {
        unit = 2;
        v = u / 12800;
    } else if (u > 12800) {
        unit = 3;
        v = u * 79 / 1000;
    } else if (u > 12) {
        unit = 4;
        v = u * 78125 / 1000;
    } else {
        unit = 5;
        v = u * 78125;
    }
    std::int64_t n = (k * v + 999) / 1000;
    if (n > 1000 && unit > 0) {
        n = (n + 999) / 1000;
        --unit;
    }
    std::int64_t decade = 1;
    if (n > 100) {
        decade = 100;
        n = (n + 99) / 100;
    } else if (n > 10) {
        decade = 10;
        n = (n + 9) / 10;
    }
    TimeStep t;
    std::int64_t mantissa;
    if (n > 5) {
        mantissa = 10;
        t.subdivisions = 5;
    } else if (n > 2) {
        mantissa = 5;
        t.subdivisions = 5;
    } else {
        mantissa = 2;
        t.subdivisions = 2;
    }
    t.labelled = static_cast<std::int64_t>(mantissa * decade * kUnitTime10k[unit] / 10000);
    t.fine = (t.labelled + t.subdivisions / 2) / t.subdivisions;
    return t;
}

// One pass of the time scale; false when two neighbouring labels read alike (pass 1 only).
bool TimeScalePass(const HScaleFrame &f, std::uint8_t *tickBits, std::int64_t relativeLeft, std::int64_t e,
                   const TimeStep &t, int pass) {
    const std::int64_t s = t.labelled;
    const std::int64_t g =
        relativeLeft - static_cast<std::int64_t>(FloorMod(relativeLeft + 128000000000000000LL, s));
    const __int128 ps = (static_cast<__int128>(s) * 4096 + e / 2) / e;
    const __int128 pf = (ps + t.subdivisions / 2) / t.subdivisions;
    const __int128 start =
        static_cast<__int128>(16) * (static_cast<__int128>(g) + s - relativeLeft) / e * 256 - ps;
    const __int128 limit = static_cast<__int128>(f.width) * 256;
    if (ps <= 0 || pf <= 0)
        return true;
    for (__int128 pos = start, i = 0; pos < limit; pos += pf, ++i)
        if (pos >= 0)
            Tick(f, tickBits, static_cast<long long>(pos >> 8), i % t.subdivisions == 0);
    char previous[32] = "", text[32];
    int previousLength = -1;
    const int w = f.cw;
    for (__int128 pos = start, value = g; pos < limit; pos += ps, value += s) {
        const long long p = static_cast<long long>(pos >> 8);
        const long long column = FloorDiv(16LL * w + p, w);
        if (pass == 1) {
            const int n = WIN_FormatTime(text, static_cast<std::int64_t>(value));
            if (n == previousLength && std::memcmp(text, previous, static_cast<std::size_t>(n)) == 0)
                return false;
            SinkPrint(static_cast<int>(column - 20), f.labelLine, text, std::min(n, 10), kAttrScaleLabel);
            std::memcpy(previous, text, static_cast<std::size_t>(n));
            previousLength = n;
        } else {
            WinSinkState &sink = WIN_Sink();
            sink.attribute = WIN_MakeAttribute(kAttrScaleLabel);
            sink.ops->SetCursor(static_cast<int>(column - 27), f.labelLine);
            WIN_PrintTimeSeconds(static_cast<std::int64_t>(value));
        }
    }
    return true;
}

} // namespace

void WIN_CanvasSetPixel(WinRecord *window, int x, int y, std::uint32_t value, bool orMode) {
    if (!window || x < 0 || y < 0 || x >= AreaWidth(window) || y >= AreaHeight(window))
        return;
    Store(window, x, y, value, orMode);
}

void WIN_CanvasSetPixelUnchecked(WinRecord *window, int x, int y, std::uint32_t value, bool orMode) {
    // No data-area test, but never outside the buffer.
    Store(window, x, y, value, orMode);
}

void WIN_CanvasHLine(WinRecord *window, int y, int x0, int x1, std::uint32_t value, bool orMode) {
    if (x0 >= x1) {
        Store(window, x0, y, value, false);
        return;
    }
    for (int x = x0; x < x1; ++x)
        Store(window, x, y, value, orMode);
    Store(window, x1, y, value, false);
}

void WIN_CanvasVLine(WinRecord *window, int x, int y0, int y1, std::uint32_t value, bool orMode) {
    if (y0 >= y1) {
        Store(window, x, y0, value, false);
        return;
    }
    for (int y = y0; y < y1; ++y)
        Store(window, x, y, value, orMode);
    Store(window, x, y1, value, false);
}

void WIN_CanvasFillRect(WinRecord *window, int x0, int y0, int x1, int y1, std::uint32_t value, bool orMode) {
    if (!window)
        return;
    x1 = std::min(x1, AreaWidth(window) - 1);
    y1 = std::min(y1, AreaHeight(window) - 1);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (x1 < x0)
        return;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x < x1; ++x)
            Store(window, x, y, value, orMode);
        Store(window, x1, y, value, false);
    }
}

void WIN_CanvasSetRow(WinRecord *window, int y, std::uint32_t bits, bool set) {
    if (!window || !FullCells(window) || y < 0 || y >= window->graphicBufferHeight)
        return;
    const int n = std::min(window->dataColumns * window->cellWidth, window->graphicBufferWidth);
    for (int x = 0; x < n; ++x)
        if (std::uint32_t *p = PixelInBuffer(window, x, y))
            *p = set ? *p | bits : *p & ~bits;
}

void WIN_CanvasSetColumn(WinRecord *window, int x, std::uint32_t bits, bool set) {
    if (!window)
        return;
    const int rows = std::min(StripCells(window) ? window->dataLines : window->dataLines * window->cellHeight,
                              window->graphicBufferHeight);
    for (int y = 0; y < rows; ++y)
        if (std::uint32_t *p = PixelInBuffer(window, x, y))
            *p = set ? *p | bits : *p & ~bits;
}

int WIN_CanvasDrawLine(WinRecord *window, int x0, int y0, int x1, int y1, std::uint32_t value, bool plain) {
    if (!window)
        return 0;
    const long long right = AreaWidth(window) - 1, bottom = AreaHeight(window) - 1;
    if (right < 0 || bottom < 0)
        return 0;
    long long ax = x0, ay = y0, bx = x1, by = y1;
    if (!plain) {
        ax = std::clamp<long long>(ax, -kLineLimit, kLineLimit);
        ay = std::clamp<long long>(ay, -kLineLimit, kLineLimit);
    }
    auto code = [&](long long x, long long y) {
        return (x > right ? 1 : 0) | (y < 0 ? 2 : 0) | (x < 0 ? 4 : 0) | (y > bottom ? 8 : 0);
    };
    int ca = code(ax, ay), cb = code(bx, by);
    while (ca | cb) {
        if (ca & cb)
            return cb;
        const bool first = ca != 0;
        const int c = first ? ca : cb;
        long long x, y;
        if (c & 8) {
            x = ax + (bottom - ay) * (bx - ax) / (by - ay);
            y = bottom;
        } else if (c & 2) {
            x = ax - (bx - ax) * ay / (by - ay);
            y = 0;
        } else if (c & 1) {
            y = ay + (right - ax) * (by - ay) / (bx - ax);
            x = right;
        } else {
            y = ay - (by - ay) * ax / (bx - ax);
            x = 0;
        }
        if (first) {
            ax = x;
            ay = y;
            ca = code(ax, ay);
        } else {
            bx = x;
            by = y;
            cb = code(bx, by);
        }
    }
    const int px = static_cast<int>(ax), py = static_cast<int>(ay), qx = static_cast<int>(bx),
              qy = static_cast<int>(by);
    // Drawn from the smaller coordinate: the line primitives store only one pixel otherwise.
    if (px == qx) {
        WIN_CanvasVLine(window, px, std::min(py, qy), std::max(py, qy), value, true);
        return 0;
    }
    if (py == qy) {
        WIN_CanvasHLine(window, py, std::min(px, qx), std::max(px, qx), value, true);
        return 0;
    }
    int dx = std::abs(qx - px), dy = std::abs(qy - py);
    const int sx = qx > px ? 1 : -1, sy = qy > py ? 1 : -1;
    int x = px, y = py;
    if (dx >= dy) {
        int error = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            Store(window, x, y, value, true);
            if (error > 0) {
                y += sy;
                error -= 2 * dx;
            }
            error += 2 * dy;
            x += sx;
        }
    } else {
        int error = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            Store(window, x, y, value, true);
            if (error > 0) {
                x += sx;
                error -= 2 * dy;
            }
            error += 2 * dx;
            y += sy;
        }
    }
    Store(window, qx, qy, value, true);
    return 0;
}

void WIN_CanvasDrawBitRows(WinRecord *window, int x0, int y0, int x1, int y1, const std::uint8_t *pattern,
                           const std::uint8_t *rowMask) {
    if (!window || !pattern)
        return;
    const bool strip = StripCells(window);
    const int ch = std::max(window->cellHeight, 1);
    const int first = strip ? y0 / ch : y0, last = strip ? y1 / ch : y1;
    for (int row = first; row <= last; ++row) {
        if (rowMask && !BitSet(rowMask, row)) {
            WIN_CanvasHLine(window, row, x0, x1, 0, false);
            continue;
        }
        for (int x = x0; x <= x1; ++x)
            Store(window, x, row, BitSet(pattern, x) ? WIN_CANVAS_PATTERN_SET : 0, false);
    }
}

void WIN_CanvasHighlightRect(WinRecord *window, int x0, int y0, int x1, int y1) {
    if (!window)
        return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, AreaWidth(window) - 1);
    y1 = std::min(y1, AreaHeight(window) - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            Store(window, x, y, WIN_CANVAS_HIGHLIGHT, true);
}

void WIN_CanvasClearHighlight(WinRecord *window) {
    if (!window)
        return;
    const int width = AreaWidth(window), height = AreaHeight(window);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::uint32_t *p = PixelInBuffer(window, x, y))
                *p &= ~WIN_CANVAS_HIGHLIGHT;
}

void WIN_CanvasMoveColumns(WinRecord *window, int to, int from, int count) {
    if (!window || !window->graphic || count <= 0 || to < 0 || from < 0)
        return;
    const int cw = std::max(window->cellWidth, 1);
    const int stride = window->graphicBufferWidth;
    const int fromPixel = from * cw, toPixel = to * cw;
    const int pixels = std::min({count * cw, stride - fromPixel, stride - toPixel});
    if (pixels <= 0)
        return;
    for (int y = 0; y < window->graphicBufferHeight; ++y) {
        std::uint32_t *row = window->graphic + static_cast<std::ptrdiff_t>(y) * stride;
        std::memmove(row + toPixel, row + fromPixel, static_cast<std::size_t>(pixels) * sizeof *row);
    }
}

void WIN_CanvasMoveLines(WinRecord *window, int to, int from, int count) {
    if (!window || !window->graphic || count <= 0 || to < 0 || from < 0)
        return;
    const int rowsPerLine = StripCells(window) ? 1 : std::max(window->cellHeight, 1);
    const int height = window->graphicBufferHeight;
    const int fromRow = from * rowsPerLine, toRow = to * rowsPerLine;
    const int rows = std::min({count * rowsPerLine, height - fromRow, height - toRow});
    if (rows <= 0)
        return;
    const std::size_t stride = static_cast<std::size_t>(window->graphicBufferWidth);
    // memmove keeps overlapping ranges intact in either direction.
    std::memmove(window->graphic + toRow * stride, window->graphic + fromRow * stride,
                 rows * stride * sizeof *window->graphic);
}

bool WIN_CanvasRegionDiffers(const std::uint32_t *a, const std::uint32_t *b, int width, int height,
                             int stride) {
    for (int y = 0; y < height; ++y)
        if (std::memcmp(a + static_cast<std::ptrdiff_t>(y) * stride,
                        b + static_cast<std::ptrdiff_t>(y) * stride,
                        static_cast<std::size_t>(std::max(width, 0)) * sizeof *a) != 0)
            return true;
    return false;
}

void WIN_CanvasCopyRegion(std::uint32_t *to, const std::uint32_t *from, int width, int height, int stride) {
    for (int y = 0; y < height; ++y)
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * stride,
                    from + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(std::max(width, 0)) * sizeof *to);
}

void WIN_SetCanvasStream(const WinCanvasStream *stream) {
    g_canvas.stream = stream;
}

void WIN_CanvasEncodeStripCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                                std::int64_t attribute) {
    EncodeCells(window, firstColumn, lastColumn, line, attribute, false, false);
}
void WIN_CanvasEncodeFullCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                               std::int64_t attribute) {
    EncodeCells(window, firstColumn, lastColumn, line, attribute, true, false);
}
void WIN_CanvasSendStripCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                              std::int64_t attribute) {
    EncodeCells(window, firstColumn, lastColumn, line, attribute, false, true);
}
void WIN_CanvasSendFullCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                             std::int64_t attribute) {
    EncodeCells(window, firstColumn, lastColumn, line, attribute, true, true);
}

namespace {
int Millionths(__int128 part, __int128 total) {
    const __int128 v = part * 1000000 / total;
    return static_cast<int>(std::clamp<__int128>(v, 0, 1000000));
}

void ChartScrollBar(WinRecord *window, int bits, std::int64_t total, bool isSigned, bool skip,
                    std::int64_t start, std::int64_t unit, bool vertical) {
    if (!window || total == 0 || skip)
        return;
    __int128 s = start;
    if (isSigned && bits > 0 && bits < 127)
        s += static_cast<__int128>(1) << (bits - 1);
    const __int128 visible = static_cast<__int128>(vertical ? window->dataLines * window->cellHeight
                                                            : window->dataColumns * window->cellWidth) *
                             unit;
    const int position = Millionths(vertical ? total - s - visible : s, total);
    const int size = std::max(Millionths(visible, total), 1);
    WinRecord *saved = WIN_CurrentWindow();
    WIN_SetCurrentWindow(window);
    if (vertical)
        WIN_SetVScrollBar(1000000, position, size);
    else
        WIN_SetHScrollBar(1000000, position, size);
    WIN_SetCurrentWindow(saved);
}
} // namespace

void WIN_CanvasSetHScrollBar(WinRecord *window, int bits, std::int64_t total, bool isSigned, bool skip,
                             std::int64_t start, std::int64_t unit) {
    ChartScrollBar(window, bits, total, isSigned, skip, start, unit, false);
}

void WIN_CanvasSetVScrollBar(WinRecord *window, int bits, std::int64_t total, bool isSigned, bool skip,
                             std::int64_t start, std::int64_t unit) {
    ChartScrollBar(window, bits, total, isSigned, skip, start, unit, true);
}

void WIN_CanvasDrawScale(WinRecord *window, bool integerMode, bool isSigned, bool decimal, bool time,
                         bool logarithmic, std::int64_t bottom, double valuePerPixel,
                         std::uint8_t *tickBits) {
    DrawValueScale(window, {integerMode, isSigned, decimal, time, logarithmic, bottom, valuePerPixel},
                   tickBits, false);
}

void WIN_CanvasDrawHScale(WinRecord *window, bool integerMode, bool isSigned, bool decimal, bool time,
                          bool logarithmic, std::int64_t bottom, double valuePerPixel,
                          std::uint8_t *tickBits) {
    DrawValueScale(window, {integerMode, isSigned, decimal, time, logarithmic, bottom, valuePerPixel},
                   tickBits, true);
}

std::int64_t WIN_CanvasDrawTimeScale(WinRecord *window, std::int64_t firstPosition,
                                     std::int64_t secondPosition, std::int64_t referenceTime, int zoomCode,
                                     std::int64_t timePerPixel16, std::uint8_t *tickBits, bool timeForm) {
    if (timeForm)
        return WIN_CanvasTimeScale(window, secondPosition, referenceTime, timePerPixel16, tickBits);
    WIN_CanvasCountScale(window, firstPosition * 256 + secondPosition, NUM_ScaleByZoomCode(zoomCode, 1),
                         tickBits);
    return 0;
}

std::int64_t WIN_CanvasTimeScale(WinRecord *window, std::int64_t leftTime, std::int64_t referenceTime,
                                 std::int64_t timePerPixel16, std::uint8_t *tickBits) {
    if (!window || timePerPixel16 <= 0)
        return 0;
    WinRecord *saved = WIN_CurrentWindow();
    WIN_SetCurrentWindow(window);
    const std::int64_t cellTime = (std::max(window->cellWidth, 1) * timePerPixel16) >> 4;
    const std::int64_t relativeLeft = leftTime - referenceTime;
    std::int64_t fine = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        const TimeStep t = TimeSteps(cellTime, pass == 1 ? 11 : 21);
        fine = t.fine;
        // A cell time too small for any step: the scale stays blank.
        HScaleFrame f = BeginHScale(window, tickBits);
        if (t.labelled <= 0)
            break;
        if (TimeScalePass(f, tickBits, relativeLeft, timePerPixel16, t, pass))
            break;
    }
    WIN_SetCurrentWindow(saved);
    return fine;
}

std::int64_t WIN_CanvasCountScale(WinRecord *window, std::int64_t left256, std::int64_t unitsPerPixel256,
                                  std::uint8_t *tickBits) {
    if (!window || unitsPerPixel256 <= 0)
        return 0;
    WinRecord *saved = WIN_CurrentWindow();
    WIN_SetCurrentWindow(window);
    const HScaleFrame f = BeginHScale(window, tickBits);
    const long long w = f.cw;
    const std::uint64_t q =
        (static_cast<std::uint64_t>(1) << 52) / static_cast<std::uint64_t>(unitsPerPixel256);
    const std::uint64_t x = q / static_cast<std::uint64_t>(w);
    if (q == 0) { // less than 1/4096 pixel per unit: no tick can be placed
        WIN_SetCurrentWindow(saved);
        return 0;
    }
    const std::int64_t tc = -FloorDiv(-left256, 256);
    const std::int64_t s =
        FirstStep([&](std::int64_t step) { return x > (static_cast<std::uint64_t>(1) << 45) / step; });
    const std::uint64_t k = tc >= -9999999 && tc <= 9999999 ? 0x8000 : 0xC000;
    const std::int64_t labelled =
        s * FirstStep([&](std::int64_t m) {
            return x > static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) << 32) / (s * m));
        });
    // Fixed-point positions: pixel = position >> 44.
    const __int128 origin = static_cast<__int128>(FloorMod(-left256, 256)) *
                            static_cast<__int128>((static_cast<std::uint64_t>(1) << 44) /
                                                  static_cast<std::uint64_t>(unitsPerPixel256));
    auto firstMultiple = [&](std::int64_t t) { return tc + FloorMod(-tc, t); };
    auto position = [&](std::int64_t value) { return origin + static_cast<__int128>(q) * (value - tc); };
    auto pixel = [&](__int128 pos) { return static_cast<long long>(pos >> 44); };
    const __int128 limit = static_cast<__int128>(f.width) << 44;

    std::int64_t nextLabelled = firstMultiple(labelled);
    for (std::int64_t v = firstMultiple(s);; v += s) {
        const __int128 pos = position(v);
        if (pos >= limit)
            break;
        bool isLabelled = false;
        if (v >= nextLabelled) {
            isLabelled = true;
            nextLabelled += labelled;
        }
        Tick(f, tickBits, pixel(pos), isLabelled);
    }
    char text[32];
    for (std::int64_t v = firstMultiple(labelled) - labelled;; v += labelled) {
        const __int128 pos = position(v);
        if (pos >= limit)
            break;
        const long long p = pixel(pos);
        int n;
        if (v > 0) {
            text[0] = '+';
            n = 1;
        } else if (v < 0) {
            text[0] = '-';
            n = 1;
        } else {
            text[0] = ' ';
            text[1] = 'T';
            n = 2;
        }
        WinSinkState &sink = WIN_Sink();
        sink.attribute = WIN_MakeAttribute(kAttrScaleLabel);
        sink.ops->SetCursor(static_cast<int>(FloorDiv(16 * w + p, w) - 17), f.labelLine);
        sink.ops->PutChars(text, n);
        if (v != 0)
            WIN_PrintUDec64(v > 0 ? static_cast<std::uint64_t>(v) : 0 - static_cast<std::uint64_t>(v));
    }
    WIN_SetCurrentWindow(saved);
    return 0;
}

void WIN_ResetCanvas() {
    g_canvas = CanvasState{};
}

QVX_REGISTER_RESET(WIN_ResetCanvas, QVX_RESET_WINDOWS)
