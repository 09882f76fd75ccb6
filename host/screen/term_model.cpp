#include "host/screen/term_model.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

void TermWindow::Resize(int columns, int lines) {
    columns = std::clamp(columns, 0, TERM_MAX_WINDOW_SIDE);
    lines = std::clamp(lines, 0, TERM_MAX_WINDOW_SIDE);
    std::vector<TermCell> fresh(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines));
    for (int l = 0; l < std::min(lines, height); ++l)
        for (int c = 0; c < std::min(columns, width); ++c)
            fresh[static_cast<std::size_t>(l) * columns + c] = *At(c, l);
    cells = std::move(fresh);
    width = columns;
    height = lines;
}

TermCell *TermWindow::At(int column, int line) {
    if (column < 0 || line < 0 || column >= width || line >= height)
        return nullptr;
    return &cells[static_cast<std::size_t>(line) * width + column];
}

const TermCell *TermWindow::At(int column, int line) const {
    return const_cast<TermWindow *>(this)->At(column, line);
}

std::u32string TermWindow::Row(int line) const {
    std::u32string out;
    for (int c = 0; c < width; ++c)
        if (const TermCell *cell = At(c, line); cell && cell->cp != TERM_CONTINUATION)
            out += cell->cp;
    return out;
}

TermWindow &TermScreen::Window(int number) {
    auto [it, added] = windows.try_emplace(number);
    if (added) {
        it->second.number = number;
        order.push_back(number);
    }
    return it->second;
}

void TermScreen::Close(int number) {
    windows.erase(number);
    if (dialogContinues == number)
        dialogContinues = -1;
    order.erase(std::remove(order.begin(), order.end(), number), order.end());
}

void TermScreen::Raise(int number) {
    if (!windows.count(number))
        return;
    order.erase(std::remove(order.begin(), order.end(), number), order.end());
    order.push_back(number);
}

void TermCommandLine::NoteSent(const std::string &line, bool hostAnswers) {
    pending.push_back({line, hostAnswers});
    // A host that stopped answering must not make the list grow without end.
    if (pending.size() > 256) {
        shown = std::move(pending.front().text);
        pending.pop_front();
    }
}

bool TermCommandLine::TakeHostLine(const std::string &line, int hostCursor, const std::string &hostPrompt) {
    if (!hostPrompt.empty())
        prompt = hostPrompt;
    // Whether the line is the text behind the prompt; any prefix counts while the prompt is unknown.
    const auto fits = [&](const std::string &text) {
        if (line.size() < text.size() || line.compare(line.size() - text.size(), text.size(), text) != 0)
            return false;
        return prompt.empty() ||
               (line.size() == prompt.size() + text.size() && line.compare(0, prompt.size(), prompt) == 0);
    };
    const auto echo = [&](const std::string &text) {
        if (prompt.empty())
            prompt = line.substr(0, line.size() - text.size());
        shown = text;
        return false;
    };
    // The latest edit the line can answer; the host may have taken only some of them yet.
    std::size_t match = pending.size();
    for (std::size_t i = pending.size(); i-- > 0;)
        if (pending[i].hostAnswers || fits(pending[i].text)) {
            match = i;
            break;
        }
    if (match < pending.size()) {
        const bool answer = pending[match].hostAnswers;
        const bool later = match + 1 < pending.size();
        std::string text = std::move(pending[match].text);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(match) + 1);
        if (!answer)
            return echo(text);
        // Edits sent after it carry the whole line and will replace the host's answer.
        if (later)
            return false;
    } else if (fits(shown)) {
        return echo(shown);
    }
    pending.clear();
    if (line.compare(0, prompt.size(), prompt) == 0) {
        edit = line.substr(prompt.size());
    } else {
        prompt.clear();
        edit = line;
    }
    shown = edit;
    cursor = static_cast<std::size_t>(
        std::clamp(hostCursor - static_cast<int>(prompt.size()), 0, static_cast<int>(edit.size())));
    return true;
}

char32_t TERM_ShownGlyph(char32_t cp) {
    switch (cp) {
    case 4:  // empty percent bar
    case 26: // filler outside the window's buffer
        return U' ';
    case 5: // horizontal line
        return U'\u2500';
    case 9: // corner: the last branch, or the end of a script frame's indentation
        return U'\u2514';
    case 10: // vertical line: tree levels, the indentation of the script stack
        return U'\u2502';
    case 11: // tee: a branch with more below
        return U'\u251C';
    case 16: // column separator
        return U'\u2502';
    case 29: // text was cut
        return U'\u00BB';
    case 30: // error-position mark: the message line stands above the command line it points at
        return U'\u25BC';
    case 31: // check mark
        return U'\u2713';
    default:
        break;
    }
    if (cp < 0x20 || cp == 0x7F)
        return U'?';
    if (cp >= 0xE000 && cp <= 0xEFFF) // bars and symbols of the program's own font
        return U'#';
    return cp;
}

namespace {

// The most frequent value other than the background of the pixels first..last (end exclusive),
// the highlight bit of colour numbers left out; the background only when every pixel has it, so
// that a chart's bar of one pixel still shows.
std::uint32_t Dominant(const std::vector<std::uint32_t> &pixels, std::size_t first, std::size_t last) {
    std::map<std::uint32_t, int> counts;
    std::uint32_t best = 0;
    int bestCount = 0;
    for (std::size_t i = first; i < last && i < pixels.size(); ++i) {
        const std::uint32_t v = pixels[i] < 0x100 ? pixels[i] & 0x7F : pixels[i] & 0xFFFFFF;
        if (v != 0 && ++counts[v] > bestCount) {
            bestCount = counts[v];
            best = v;
        }
    }
    return best;
}

std::uint32_t Colour(std::uint32_t value) {
    return value < 0x100 ? TERM_NO_COLOUR : value;
}

} // namespace

TermCell TERM_GraphicCell(const std::vector<std::uint32_t> &pixels, int cellWidth, bool fullCell) {
    const std::size_t rows = cellWidth > 0 ? pixels.size() / static_cast<std::size_t>(cellWidth) : 0;
    // A strip cell is one pixel row: both halves are that row.
    const std::size_t split =
        fullCell && rows > 1 ? rows / 2 * static_cast<std::size_t>(cellWidth) : pixels.size();
    const std::uint32_t upper = Dominant(pixels, 0, split);
    const std::uint32_t lower = split < pixels.size() ? Dominant(pixels, split, pixels.size()) : upper;
    TermCell cell;
    if (upper == lower) {
        if (upper != 0) {
            cell.cp = U'\u2588';
            cell.foreground = Colour(upper);
        }
    } else if (lower == 0) {
        cell.cp = U'\u2580';
        cell.foreground = Colour(upper);
    } else if (upper == 0) {
        cell.cp = U'\u2584';
        cell.foreground = Colour(lower);
    } else {
        cell.cp = U'\u2580';
        cell.foreground = Colour(upper);
        cell.background = Colour(lower);
    }
    return cell;
}

int TERM_CharWidth(char32_t cp) {
    if (cp > 0x10FFFF)
        return 1;
    return std::max(0, utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)));
}

namespace {

// A bounded reader: past the end it yields zeros and remembers that the block was cut.
struct Reader {
    const std::uint8_t *p;
    std::size_t size;
    std::size_t i = 0;
    bool cut = false;

    bool AtEnd() const { return i >= size; }
    std::uint8_t Next() {
        if (i >= size) {
            cut = true;
            return 0;
        }
        return p[i++];
    }
    std::uint8_t Peek() const { return i < size ? p[i] : 0; }
    int U16() {
        const int lo = Next();
        return lo | (Next() << 8);
    }
    int Num() {
        const int v = Next();
        return v == 0xFF ? U16() : v;
    }
    std::string Text() {
        std::string s;
        for (std::uint8_t c = Next(); !cut && c != 0; c = Next())
            s += static_cast<char>(c);
        return s;
    }
};

// A UTF-8 sequence from its lead byte; a byte that does not start a valid sequence is taken as
// itself, so broken text still shows something and the stream stays in step.
char32_t ReadUtf8(Reader &r, std::uint8_t lead) {
    int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
    if (lead >= 0xF5)
        more = 0;
    if (more == 0 || r.size - r.i < static_cast<std::size_t>(more))
        return lead;
    for (int k = 0; k < more; ++k)
        if ((r.p[r.i + k] & 0xC0) != 0x80)
            return lead;
    char32_t cp = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : lead & 0x1F;
    for (int k = 0; k < more; ++k)
        cp = (cp << 6) | (r.Next() & 0x3F);
    return cp;
}

struct StreamTarget {
    virtual ~StreamTarget() = default;
    virtual void Put(int column, int line, TermCell cell) = 0;
    // The pixels of a graphic cell: 0 when the target has no graphic cells.
    virtual int GraphicCellPixels() const { return 0; }
    virtual TermCell GraphicCell(const std::vector<std::uint32_t> &) const { return {}; }
};

// The most pixels a graphic cell may hold; a window claiming more is not drawn from its pixels.
constexpr int kMaxGraphicCellPixels = 64 * 64;

struct WindowTarget : StreamTarget {
    TermWindow &w;
    explicit WindowTarget(TermWindow &window) : w(window) {}
    void Put(int column, int line, TermCell cell) override {
        if (TermCell *c = w.At(column, line))
            *c = cell;
    }
    bool FullCells() const { return (w.creationFlags & 0x20) != 0; }
    int GraphicCellPixels() const override {
        const int n = w.cellWidth * (FullCells() ? w.cellHeight : 1);
        return n <= kMaxGraphicCellPixels ? n : 0;
    }
    TermCell GraphicCell(const std::vector<std::uint32_t> &pixels) const override {
        return TERM_GraphicCell(pixels, w.cellWidth, FullCells());
    }
};

std::uint32_t ReadLeb(Reader &r) {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35 && !r.cut; shift += 7) {
        const std::uint8_t b = r.Next();
        v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return v;
}

// The packets of one graphic cell, the first header already read: literals (0x40 + k) and
// repeats of the last value (0x80 + r) until the cell's pixels are all there. False when the
// stream holds something else.
bool ReadGraphicCell(Reader &r, std::uint8_t header, std::size_t count, std::vector<std::uint32_t> &pixels) {
    pixels.clear();
    for (;;) {
        if (header >= 0x80 && !pixels.empty()) {
            for (int k = header - 0x80; k > 0 && pixels.size() < count; --k)
                pixels.push_back(pixels.back());
        } else if (header >= 0x40 && header < 0x80) {
            for (int k = header - 0x40; k > 0 && !r.cut; --k)
                pixels.push_back(ReadLeb(r));
        } else {
            return false;
        }
        if (r.cut || pixels.size() >= count)
            break;
        header = r.Next();
    }
    pixels.resize(count);
    return !r.cut;
}

struct MessageTarget : StreamTarget {
    std::vector<TermCell> &row;
    explicit MessageTarget(std::vector<TermCell> &r) : row(r) {}
    void Put(int column, int line, TermCell cell) override {
        if (line != 0 || column < 0 || column >= TERM_MAX_MESSAGE_CELLS)
            return;
        if (static_cast<std::size_t>(column) >= row.size())
            row.resize(static_cast<std::size_t>(column) + 1);
        row[static_cast<std::size_t>(column)] = cell;
    }
};

// A text stream up to its 0x04. eightBit: bytes of 0x7F and above are characters themselves.
bool ReadStream(Reader &r, StreamTarget &target, bool eightBit) {
    int column = 0, line = 0;
    std::uint32_t attribute = 0;
    auto show = [&](char32_t cp) {
        const int w = eightBit ? 1 : TERM_CharWidth(cp);
        target.Put(column, line, TermCell{cp, attribute});
        for (int k = 1; k < w; ++k)
            target.Put(column + k, line, TermCell{TERM_CONTINUATION, attribute});
        // A combining mark still takes its cell: the host counts it as one.
        column += std::max(1, w);
    };
    std::vector<std::uint32_t> pixels;
    // Behind an attribute byte of 0xF0 or more the stream carries graphic cells, not characters.
    auto graphic = [&] { return (attribute & 0xFF) >= 0xF0 && target.GraphicCellPixels() > 0; };
    auto showGraphic = [&](std::uint8_t header, int times) {
        if (!ReadGraphicCell(r, header, static_cast<std::size_t>(target.GraphicCellPixels()), pixels))
            return false;
        TermCell cell = target.GraphicCell(pixels);
        cell.attribute = attribute;
        for (int k = 0; k < times; ++k)
            target.Put(column++, line, cell);
        return true;
    };
    while (!r.cut) {
        const std::uint8_t op = r.Next();
        if (r.cut)
            break;
        if (graphic() && op != 0x01 && op != 0x02 && op != 0x04) {
            // A cell, or 0x03 with the count of equal cells that follow it.
            const int followers = op == 0x03 ? r.Num() : 0;
            if (!showGraphic(op == 0x03 ? r.Next() : op, followers + 1))
                return false;
            continue;
        }
        switch (op) {
        case 0x00:
            show(r.Next());
            break;
        case 0x01: {
            const std::uint8_t a = r.Next();
            if (a != 0xF7) {
                attribute = (attribute & ~0xFFu) | a;
            } else if (r.Peek() == 0xF7) {
                r.Next();
                std::uint32_t v = 0;
                for (int k = 0; k < 4; ++k)
                    v |= static_cast<std::uint32_t>(r.Next()) << (8 * k);
                attribute = v;
            } else {
                const std::uint32_t v = static_cast<std::uint32_t>(r.U16());
                attribute = (attribute & ~0xFFFFu) | v;
            }
            break;
        }
        case 0x02:
            column = r.Num();
            line = r.Num();
            break;
        case 0x03: {
            const int count = r.Num();
            const std::uint8_t c = r.Next();
            for (int k = 0; k < count && !r.cut; ++k)
                show(c);
            break;
        }
        case 0x04:
            return true;
        default:
            show(op < 0x7F || eightBit ? op : ReadUtf8(r, op));
            break;
        }
    }
    return false;
}

std::string Hex(std::uint8_t op) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", op);
    return buffer;
}

struct Decoder {
    TermScreen &s;
    Reader r;
    TermDecodeResult result;

    bool Fail(std::string why) {
        result.ok = false;
        result.error = std::move(why);
        return false;
    }

    void Softkeys() {
        const std::uint8_t which = r.Next();
        if (which == 0xFF) {
            // 0x00 0xFF, then a byte per softkey, 0x00
            r.Next();
            r.Next();
            int count = 0;
            for (std::uint8_t b = r.Next(); !r.cut && b != 0; b = r.Next())
                ++count;
            s.softkeyCount = count;
            for (auto it = s.softkeys.begin(); it != s.softkeys.end();)
                it = it->first > count ? s.softkeys.erase(it) : std::next(it);
        } else if (which == 0x00) {
            s.commandCursor = r.Next();
            s.commandLine = r.Text();
            s.commandLineFromHost = true;
        } else {
            r.Next(); // flag byte
            s.softkeys[which] = r.Text();
        }
    }

    void Definition() {
        const int number = r.Next();
        const int state = r.Next();
        if (r.Next() == 255)
            r.Text(); // icon text
        const auto creationFlags = static_cast<std::uint16_t>(r.U16());
        r.Next(); // definition word
        r.Next(); // clip byte
        r.Next(); // bars
        r.Next(); // placement flags
        const int cellWidth = std::max<int>(1, r.Next());
        const int cellHeight = std::max<int>(1, r.Next());
        r.Num();  // content width
        r.Num();  // content height
        r.Next(); // fixed columns
        r.Next(); // fixed lines - 1
        const int x = static_cast<std::int16_t>(r.U16());
        const int y = static_cast<std::int16_t>(r.U16());
        const int width = r.Num();
        const int height = r.Num();
        r.Next(); // shown fixed columns
        r.Next(); // shown fixed lines
        int dialogRows = 0;
        if ((creationFlags & 0x04) && (creationFlags & 0x78)) {
            dialogRows = r.Next();
            r.U16(); // preferred width
        }
        std::string title = r.Text();
        r.Next(); // button count
        if (r.cut)
            return; // a cut definition defines nothing
        TermWindow &w = s.Window(number);
        w.state = state;
        w.creationFlags = creationFlags;
        w.title = std::move(title);
        w.x = x / cellWidth;
        w.y = y / cellHeight;
        w.cellWidth = cellWidth;
        w.cellHeight = cellHeight;
        w.dialogRows = dialogRows;
        w.Resize(width, height);
        s.Raise(number);
        s.definedWindows.push_back(number);
    }

    // Window decorations: status text, colour, decoration text, and the records of the window's
    // button bar (MENU_EncodeWindowButtons). Both share kind numbers: an op that holds a button
    // or a button label (or nothing at all) is the bar, and there kinds 4 and 10 without text are
    // gaps and 9 a control; a status or decoration text is kept wherever it comes.
    bool Decorations(TermWindow &w) {
        std::vector<TermButton> records;
        bool bar = true, anyButton = false;
        for (;;) {
            const std::uint8_t kind = r.Next();
            if (r.cut)
                return false;
            if (kind == 0)
                break;
            bar = false;
            r.Next();
            r.Next();
            TermButton record;
            record.kind = kind;
            if (kind == 9) {
                for (int k = 0; k < 4; ++k)
                    r.Next();
            } else {
                record.label = r.Text();
            }
            if (r.cut)
                return false;
            const int base = kind & 0x7F;
            if ((kind == 4 || kind == 5) && !record.label.empty())
                w.statusText = record.label;
            else if (kind != 10 || record.label.empty())
                records.push_back(std::move(record));
            if (base == 2 || base == 3 || base == 6 || base == 7 || base == 8 || base == 0x0B || base == 0x0C)
                anyButton = true;
        }
        if (bar || anyButton)
            w.buttonBar = std::move(records);
        return true;
    }

    // Dialog description (op '1'): a description per numbered item, then 0; 0xFF instead says that
    // the description goes on in the next block, which opens op '1' for the same window again.
    bool DialogDescription() {
        const int number = r.Next();
        auto it = s.windows.find(number);
        TermWindow scratch;
        TermWindow &w = it != s.windows.end() ? it->second : scratch;
        if (s.dialogContinues != number)
            w.dialog.clear();
        s.dialogContinues = -1;
        for (;;) {
            const std::uint8_t op = r.Next();
            if (r.cut)
                return false;
            if (op == 0) {
                if (&w != &scratch)
                    s.describedDialogs.push_back(number);
                return true;
            }
            if (op == 0xFF) {
                s.dialogContinues = number;
                return true;
            }
            TermDialogItem item;
            item.op = op;
            const int endX = r.Num(), endY = r.Num(), startX = r.Num(), startY = r.Num();
            item.text = r.Text();
            if (r.cut)
                return false;
            item.number = TERM_FIRST_ITEM_NUMBER + static_cast<int>(w.dialog.size());
            item.left = startX / TERM_FINE_COLUMN;
            item.top = startY / TERM_FINE_LINE;
            item.right = std::max(item.left, endX / TERM_FINE_COLUMN);
            item.bottom = std::max(item.top, endY / TERM_FINE_LINE);
            // Running numbers are 16-bit: items past them could never be told apart.
            if (w.dialog.size() < 0x10000)
                w.dialog.push_back(std::move(item));
        }
    }

    // Dialog values (op '2'): records {code, item, state, payload} up to 0 (or 0xFF: more in the
    // next block). The payload's size follows from the code alone.
    bool DialogValues() {
        const int number = r.Next();
        auto it = s.windows.find(number);
        TermWindow scratch;
        TermWindow &w = it != s.windows.end() ? it->second : scratch;
        for (;;) {
            const std::uint8_t code = r.Next();
            if (r.cut)
                return false;
            if (code == 0 || code == 0xFF)
                return true;
            const int item = r.U16();
            const int state = r.Next();
            int gauge[2] = {0, 0};
            std::string text;
            switch (code) {
            case 1:
            case 2:
            case 3:
            case 33:
            case 35:
                break;
            case 8:
                gauge[0] = r.Next();
                gauge[1] = r.Next();
                break;
            case 6:
            case 7:
            case 9:
            case 12:
            case 17:
            case 18:
            case 19:
            case 20:
            case 22:
            case 25:
            case 27:
            case 36:
                text = r.Text();
                break;
            default:
                return Fail("dialog value code " + Hex(code) + " not understood");
            }
            if (r.cut)
                return false;
            const int index = item - TERM_FIRST_ITEM_NUMBER;
            if (index < 0 || static_cast<std::size_t>(index) >= w.dialog.size())
                continue;
            TermDialogItem &target = w.dialog[static_cast<std::size_t>(index)];
            const bool listRecord = state == 255 && (code == 9 || (code >= 17 && code <= 20) || code == 27);
            if (listRecord) {
                target.hasList = true;
                target.list = std::move(text);
            } else {
                target.hasValue = true;
                target.state = state;
                target.value = std::move(text);
                target.gauge[0] = gauge[0];
                target.gauge[1] = gauge[1];
            }
        }
    }

    void ScrollBar() {
        r.Next(); // window
        std::uint8_t b = r.Next();
        if (b >= 0x20 && b < 0x40)
            b = r.Next(); // zoom step
        if ((b & 0xC0) == 0)
            for (int k = 0; k < 3; ++k)
                r.U16();
    }

    void Pick() {
        r.Next(); // window
        if (r.Peek() == 0) {
            for (int k = 0; k < 6; ++k)
                r.Next();
            return;
        }
        r.Next();
        for (int k = 0; k < 4; ++k)
            r.Num();
        r.Text();
    }

    void History() {
        s.history.clear();
        for (std::string entry = r.Text(); !r.cut && !entry.empty(); entry = r.Text())
            s.history.push_back(entry);
    }

    void Buttons(std::vector<std::string> *labels, std::vector<TermButton> *buttons) {
        if (labels)
            labels->clear();
        std::vector<TermButton> read;
        for (std::uint8_t flags = r.Next(); !r.cut && flags != 0; flags = r.Next()) {
            TermButton button;
            button.kind = flags;
            button.label = r.Text();
            if (labels)
                labels->push_back(button.label);
            read.push_back(std::move(button));
        }
        if (buttons && !r.cut)
            *buttons = std::move(read);
    }

    void Progress() {
        const std::uint8_t v = r.Next();
        if (v == 0xFF) {
            r.Next();
            s.progress = -1;
            s.progressText.clear();
            s.statusText.clear();
        } else if (v == 0xFE) {
            r.Next();
            r.Next();
            s.progress = -2;
            s.progressText = r.Text();
        } else {
            s.progress = v;
            s.progressText = r.Text();
        }
    }

    // Message boxes carry their text and title; the file dialogs are read only to stay in step.
    void DialogRequest() {
        TermScreen::Dialog d;
        d.kind = r.Next();
        switch (d.kind) {
        case 8:
            d.title = r.Text();
            d.text = r.Text();
            break;
        case 10:
            d.text = r.Text();
            d.title = r.Text();
            d.wildcard = r.Next() != 0;
            for (int k = 0; k < 4; ++k)
                d.value |= static_cast<std::uint32_t>(r.Next()) << (8 * k);
            break;
        case 1:
        case 2:
        case 11:
        case 18: {
            const int pairs = r.Next();
            d.defaultFilter = r.Next();
            d.title = r.Text();
            d.text = r.Text();
            for (int k = 0; k < pairs && !r.cut; ++k) {
                std::string name = r.Text();
                d.filters.emplace_back(std::move(name), r.Text());
            }
            break;
        }
        default:
            d.text = r.Text();
            d.title = r.Text();
            break;
        }
        if (!r.cut)
            s.dialogs.push_back(std::move(d));
    }

    void CommandLineState() {
        const std::uint8_t flags = r.Next();
        if (flags & 1)
            s.prompt = r.Text();
        if (flags & 2) {
            s.commandLine = s.prompt + r.Text();
            s.commandLineFromHost = true;
        }
        if (flags & 4)
            s.commandCursor = static_cast<int>(s.prompt.size()) + r.U16();
    }

    std::vector<TermMenuItem> &MenuLevel() {
        std::vector<TermMenuItem> *level = s.menuTarget == 3 ? &s.localMenu : &s.menuBar;
        for (int index : s.menuPath)
            level = &(*level)[static_cast<std::size_t>(index)].children;
        return *level;
    }

    // Menu records up to the end of the menu (true, the block may go on) or up to the cut that
    // continues it in the next block (false, the block ends).
    bool MenuRecords(bool &ended) {
        for (;;) {
            const std::uint8_t kind = r.Next();
            if (r.cut)
                return false;
            if (kind == 0x00) {
                if (s.menuTarget == 3)
                    s.localMenuArrived = true;
                s.menuTarget = 0;
                s.menuPath.clear();
                return true;
            }
            if (kind == 0xFF) {
                ended = true;
                return false;
            }
            TermMenuItem item;
            item.kind = kind;
            item.id = r.U16();
            if (item.IsPopup() && r.Peek() >= 1 && r.Peek() <= 4)
                item.standard = r.Next();
            item.text = r.Text();
            if (r.cut)
                return false;
            if ((kind & 0x7F) == 0x08) {
                if (!s.menuPath.empty())
                    s.menuPath.pop_back();
                continue;
            }
            std::vector<TermMenuItem> &level = MenuLevel();
            level.push_back(std::move(item));
            if (level.back().IsPopup())
                s.menuPath.push_back(static_cast<int>(level.size()) - 1);
        }
    }

    bool Menu(bool &ended) {
        const std::uint8_t kind = r.Next();
        switch (kind) {
        case 0xFF:
            if (s.menuTarget != 1 && s.menuTarget != 3)
                return Fail("menu continued without a menu");
            break;
        case 1:
            s.menuBar.clear();
            s.menuTarget = 1;
            s.menuPath.clear();
            break;
        case 3:
            s.localMenuX = r.U16();
            s.localMenuY = r.U16();
            s.localMenu.clear();
            s.menuTarget = 3;
            s.menuPath.clear();
            break;
        case 4:
            s.localMenu.clear();
            s.localMenuArrived = true;
            r.Next();
            return !r.cut;
        default:
            return Fail("menu kind " + Hex(kind) + " not understood");
        }
        return MenuRecords(ended);
    }

    bool Toolbar(bool &ended) {
        const std::uint8_t kind = r.Next();
        if (kind == 0x01) {
            s.toolbar.clear();
            s.menuTarget = 0x34;
        } else if (kind != 0xFF || s.menuTarget != 0x34) {
            return Fail("toolbar kind " + Hex(kind) + " not understood");
        }
        for (;;) {
            const std::uint8_t b = r.Next();
            if (r.cut)
                return false;
            if (b == 0x00) {
                s.menuTarget = 0;
                return true;
            }
            if (b == 0xFF) {
                ended = true;
                return false;
            }
            TermToolItem item;
            item.kind = b;
            item.id = r.U16();
            item.tooltip = r.Text();
            item.image = r.Text();
            if (r.cut)
                return false;
            s.toolbar.push_back(std::move(item));
        }
    }

    void WindowRequest() {
        const int number = r.Next();
        const int kind = r.Next();
        if (kind == 3) {
            const int columns = r.Num();
            const int lines = r.Num();
            if (s.windows.count(number))
                s.windows[number].Resize(columns, lines);
        } else if (kind == 6) {
            r.Num();
            r.Num();
        } else if (kind == 2 || kind == 4) {
            s.Raise(number);
        }
    }

    // One operation; false ends the block.
    bool Op(bool &ended) {
        const std::uint8_t op = r.Next();
        if (r.cut)
            return false;
        switch (op) {
        case 0x0D:
            ended = true;
            return false;
        case 0x0E:
            ended = true;
            result.continues = true;
            return false;
        case 0x02: // palette setting
        case 'N': {
            std::string text = r.Text();
            if (op == 'N')
                s.notes.push_back(std::move(text));
            return true;
        }
        case 0x08:
            s.busy = r.Next();
            return true;
        case 0x09:
            r.Next();
            r.Next();
            for (int k = 0; k < 4; ++k)
                r.Next();
            return true;
        case 0x13: {
            const int number = r.Next();
            std::string text = r.Text();
            if (s.windows.count(number))
                s.windows[number].statusText = std::move(text);
            return true;
        }
        case 0x14:
            return Menu(ended);
        case 0x34:
            return Toolbar(ended);
        case 0x35:
            s.toolbarShown = r.Next() != 0;
            s.statusBarShown = r.Next() != 0;
            return true;
        case 0x15:
            Softkeys();
            return true;
        case 0x16:
            DialogRequest();
            return true;
        case 0x1E:
            Definition();
            return true;
        case 0x1F: {
            const int number = r.Next();
            auto it = s.windows.find(number);
            TermWindow scratch;
            WindowTarget target(it != s.windows.end() ? it->second : scratch);
            return ReadStream(r, target, false) || Fail("window text not ended");
        }
        case ' ':
            Buttons(&s.globalButtons, nullptr);
            return true;
        case '-': {
            const int number = r.Next();
            auto it = s.windows.find(number);
            Buttons(nullptr, it != s.windows.end() ? &it->second.buttonRow : nullptr);
            return true;
        }
        case '1':
            return DialogDescription();
        case '2':
            return DialogValues();
        case '!':
            ScrollBar();
            return true;
        case '"':
            for (int k = 0; k < 4; ++k)
                r.Next();
            return true;
        case '#': {
            const int number = r.Next();
            r.Next();
            r.Next();
            s.Close(number);
            return true;
        }
        case '$':
            CommandLineState();
            return true;
        case '%': {
            s.messageLine.clear();
            MessageTarget target(s.messageLine);
            return ReadStream(r, target, true) || Fail("message line not ended");
        }
        case '&':
        case '+':
        case '9':
        case 'U':
        case 'V':
            return true;
        case '\'': {
            const int number = r.Next();
            TermWindow scratch;
            auto it = s.windows.find(number);
            return Decorations(it != s.windows.end() ? it->second : scratch);
        }
        case ')': {
            // The input line of the window ended.
            const int number = r.Next();
            r.Next();
            if (number == s.inputWindow)
                s.inputWindow = -1;
            return true;
        }
        case ',': {
            const int number = r.Next();
            const int bits = r.Next();
            std::string title;
            // The request form carries the title and ends its block.
            if (bits & 0x80)
                title = r.Text();
            if (auto it = s.windows.find(number); it != s.windows.end()) {
                it->second.stateBits = bits & 0x7F;
                if (bits & 0x80)
                    it->second.title = title;
            }
            return true;
        }
        case '/':
            WindowRequest();
            return true;
        case '3':
            r.Next();
            r.Next();
            r.Text();
            return true;
        case '6':
            r.Next();
            return true;
        case '8':
            s.mainTitle = r.Text();
            return true;
        case ':':
            for (int k = 0; k < 4; ++k)
                r.Next();
            return true;
        case '<':
            // Alone it says that a script stopped; '*' and ')' are requests of their own.
            if (r.Peek() == '*') {
                r.Next();
                s.keyRequested = true;
            } else if (r.Peek() == ')') {
                r.Next();
                const int number = r.Next();
                r.Next();
                const int column = r.Next(), line = r.Next();
                r.Next();
                r.Next();
                s.inputWindow = number;
                s.inputColumn = column;
                s.inputLine = line;
            } else {
                s.scriptStopped = true;
            }
            return true;
        case '=':
            Progress();
            return true;
        case '>':
            r.Next();
            for (std::uint8_t b = r.Next(); !r.cut && b != 0xFF; b = r.Next())
                if (b == 0xFE)
                    r.U16();
            return true;
        case '@':
            r.Next();
            return true;
        case 'B':
            History();
            return true;
        case 'D':
            Pick();
            return true;
        case 'E':
            r.Next();
            r.Next();
            return true;
        case 'H':
            r.Text();
            r.Text();
            return true;
        case 'M': {
            const int number = r.Next();
            const int value = r.Next();
            r.Text();
            if (auto it = s.windows.find(number); it != s.windows.end())
                it->second.progress = value;
            return true;
        }
        case 'Q':
            for (std::uint8_t b = r.Next(); !r.cut && b != 0; b = r.Next())
                r.Next();
            return true;
        case 'T': {
            r.Next();
            if (r.Next() == 12)
                r.Next();
            else
                r.Text();
            return true;
        }
        case 'W':
            r.Text();
            return true;
        case ';': {
            // Clipboard: 0 starts it empty, 1 appends the text, 2 ends it.
            const int mode = r.Next();
            const std::string text = r.Text();
            if (mode == 0)
                s.clipboard.clear();
            else if (mode == 1)
                s.clipboard += text;
            return true;
        }
        default:
            return Fail("operation " + Hex(op) + " not understood");
        }
    }

    void Run() {
        if (size_t(r.size) < 2 || r.p[0] != 0x00 || r.p[1] != '#') {
            if (r.size != 0)
                Fail("block does not begin with 0x00 '#'");
            return;
        }
        r.i = 2;
        bool ended = false;
        while (!r.AtEnd() && Op(ended)) {
        }
        if (r.cut && result.ok)
            Fail("block cut short");
    }
};

} // namespace

std::string TERM_MenuLabel(const std::string &text) {
    std::size_t start = 0;
    if (!text.empty() && text[0] == '[')
        if (std::size_t close = text.find(']'); close != std::string::npos)
            start = close + 1;
    std::string label;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&')
            continue;
        label += text[i];
        if (text[i] == '&')
            ++i; // "&&" shows one '&'
    }
    return label;
}

char TERM_MenuAccelerator(const std::string &text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

std::u32string TERM_DecodeText(const std::string &text) {
    Reader r{reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
    std::u32string out;
    while (!r.AtEnd()) {
        const std::uint8_t b = r.Next();
        out += b < 0x80 ? b : ReadUtf8(r, b);
    }
    return out;
}

TermDecodeResult TERM_DecodeBlock(TermScreen &screen, const std::uint8_t *data, std::size_t size) {
    Decoder d{screen, Reader{data, data ? size : 0}, {}};
    d.Run();
    return d.result;
}
