#include "host/screen/term_dialog.h"

#include <algorithm>

namespace {

// What an item does with the keyboard, by its description opcode.
enum class Role { None, Press, Edit, Combo, Choice, List };

Role RoleOf(int op) {
    switch (op) {
    case 1:  // check boxes
    case 2:  // radio buttons
    case 3:  // buttons
    case 13: // default button
    case 32: // text button
    case 33: // tree expander
    case 35: // expandable check box
        return Role::Press;
    case 6:  // edit fields
    case 10: // their variants
    case 14: // default edit field
    case 15: // multi-line edit fields
    case 16:
    case 25: // edit fields that report every change
    case 26:
    case 37: // hidden text
        return Role::Edit;
    case 20: // combo boxes
    case 21:
    case 23: // with changing entries
    case 24:
    case 27: // reporting every change
    case 28:
    case 29:
    case 30:
        return Role::Combo;
    case 9:
        return Role::Choice;
    case 17:
    case 18:
    case 19:
        return Role::List;
    default:
        return Role::None;
    }
}

// Items that report every change, not only the committed value.
bool ReportsChanges(int op) {
    return op == 25 || op == 26 || (op >= 27 && op <= 30);
}
bool MultiLine(int op) {
    return op == 15 || op == 16;
}
bool Hidden(int op) {
    return op == 37;
}

// Bar records a person can press (the host counts them, disabled ones included, to find the
// button again); the others are labels, gaps and controls.
bool BarButton(int kind) {
    const int base = kind & 0x7F;
    return base == 2 || base == 6 || base == 7 || base == 0x0B || base == 0x0C;
}

const TermWindow *WindowOf(const TermScreen &screen, int number) {
    auto it = screen.windows.find(number);
    return it == screen.windows.end() ? nullptr : &it->second;
}

const TermDialogItem *ItemOf(const TermWindow &w, const TermFocusTarget &t) {
    if (t.kind != TermFocusTarget::Item || t.index < 0 ||
        static_cast<std::size_t>(t.index) >= w.dialog.size())
        return nullptr;
    return &w.dialog[static_cast<std::size_t>(t.index)];
}

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// A label as shown: without an icon in front and without control characters.
std::u32string Label(const std::string &text) {
    std::size_t start = 0;
    if (!text.empty() && text[0] == '[')
        if (std::size_t close = text.find(']'); close != std::string::npos)
            start = close + 1;
    std::u32string out;
    for (char32_t c : TERM_DecodeText(text.substr(start)))
        if (c >= 0x20 && c != 0x7F)
            out += c;
    return out;
}

std::u32string Visible(const std::string &text) {
    std::u32string out;
    for (char32_t c : TERM_DecodeText(text))
        out += c < 0x20 || c == 0x7F ? U' ' : c;
    return out;
}

int Columns(const std::u32string &text) {
    int n = 0;
    for (char32_t c : text)
        n += std::max(1, TERM_CharWidth(c));
    return n;
}

struct Canvas {
    std::vector<TermCell> &cells;
    int width, height;

    void Put(int column, int line, char32_t cp, std::uint8_t style) {
        if (column < 0 || line < 0 || column >= width || line >= height)
            return;
        cells[static_cast<std::size_t>(line) * width + column] = TermCell{cp, 0, style};
    }
    // Writes text from column up to (not including) end; returns the column after it.
    int Text(int column, int line, const std::u32string &text, std::uint8_t style, int end) {
        end = std::min(end, width);
        for (char32_t c : text) {
            const int w = std::max(1, TERM_CharWidth(c));
            if (column + w > end)
                break;
            Put(column, line, c, style);
            for (int k = 1; k < w; ++k)
                Put(column + k, line, TERM_CONTINUATION, style);
            column += w;
        }
        return column;
    }
    void Fill(int column, int line, int end, char32_t c, std::uint8_t style) {
        for (end = std::min(end, width); column < end; ++column)
            Put(column, line, c, style);
    }
};

int ValueEntry(const TermDialogItem &item, const std::vector<std::string> &entries) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == item.value)
            return static_cast<int>(i);
    return -1;
}

// The first visible line of a list so that the selected entry is shown.
int ListScroll(int selected, int rows) {
    return selected >= rows ? selected - rows + 1 : 0;
}

// The text shown in an edit field, its cursor column and the first column shown.
struct EditView {
    std::u32string text;
    int cursor = 0;
    int offset = 0;
};

bool Focused(const TermWindow &w, const TermDialogFocus &f, int index) {
    return f.window == w.number && f.target.kind == TermFocusTarget::Item && f.target.index == index;
}

std::string EditText(const TermDialogItem &item, const TermDialogFocus &f, bool focused) {
    return focused ? f.edit : item.hasValue ? item.value : std::string();
}

EditView SingleLineView(const TermDialogItem &item, const TermDialogFocus &f, bool focused, int room) {
    EditView v;
    const std::string text = EditText(item, f, focused);
    v.text = Visible(text);
    if (Hidden(item.op))
        v.text.assign(v.text.size(), U'*');
    const std::size_t cursorBytes = focused ? std::min(f.cursor, text.size()) : text.size();
    v.cursor = static_cast<int>(TERM_DecodeText(text.substr(0, cursorBytes)).size());
    v.offset = v.cursor >= room ? v.cursor - room + 1 : 0;
    return v;
}

void DrawFrame(Canvas &c, const TermDialogItem &item, std::uint8_t style) {
    std::string title = item.text;
    while (!title.empty() && (title[0] == '\t' || title[0] == ' '))
        title.erase(0, 1);
    const std::u32string caption = title.empty() ? U"" : U" " + Label(title) + U" ";
    if (item.bottom == item.top || item.right == item.left) {
        c.Fill(item.left, item.top, item.right + 1, U'\u2500', style);
    } else {
        c.Put(item.left, item.top, U'\u250C', style);
        c.Fill(item.left + 1, item.top, item.right, U'\u2500', style);
        c.Put(item.right, item.top, U'\u2510', style);
        for (int l = item.top + 1; l < item.bottom; ++l) {
            c.Put(item.left, l, U'\u2502', style);
            c.Put(item.right, l, U'\u2502', style);
        }
        c.Put(item.left, item.bottom, U'\u2514', style);
        c.Fill(item.left + 1, item.bottom, item.right, U'\u2500', style);
        c.Put(item.right, item.bottom, U'\u2518', style);
    }
    c.Text(item.left + 1, item.top, caption, style, std::max(item.left + 1, item.right));
}

// Where a label may run to: the host sizes items by a default width, not by their text, so a
// label goes on up to the next item on its line or to the window's edge.
int LabelEnd(const TermWindow &w, const TermDialogItem &item) {
    int end = w.width;
    for (const TermDialogItem &other : w.dialog)
        if (&other != &item && other.left > item.left && other.top <= item.top && other.bottom >= item.top &&
            other.op != 4 && other.op != 34)
            end = std::min(end, other.left - 1);
    return std::max(end, item.right + 1);
}

// The columns a label needs from the item's left edge (0 for items without one).
int LabelColumns(const TermDialogItem &item) {
    const std::u32string label = Label(item.text);
    switch (item.op) {
    case 1:
    case 2:
        return 3 + (label.empty() ? 0 : 1 + Columns(label));
    case 5:
        return item.text.empty() || item.text[0] == '\x0B' ? 0 : Columns(label);
    case 7:
    case 11:
    case 12:
    case 22: {
        const std::string &text = item.hasValue ? item.value : item.text;
        return item.top == item.bottom && text.find('\n') == std::string::npos
                   ? static_cast<int>(TERM_DecodeText(text).size())
                   : 0;
    }
    default:
        return 0;
    }
}

void DrawLabel(Canvas &c, const TermWindow &w, const TermDialogItem &item, std::uint8_t style) {
    if (item.text == "\x0B") {
        for (int l = item.top; l <= item.bottom; ++l)
            c.Put(item.left, l, U'\u2502', style);
        return;
    }
    std::string text = item.text;
    const bool rule = !text.empty() && text[0] == '\x0B';
    std::u32string label = Label(text);
    while (!label.empty() && label[0] == U' ')
        label.erase(0, 1);
    if (rule) {
        // A line with its caption.
        c.Fill(item.left, item.top, item.right + 1, U'\u2500', style);
        c.Text(item.left + 1, item.top, label.empty() ? label : U" " + label + U" ", style, item.right + 1);
        return;
    }
    c.Text(item.left, item.top, label, style, LabelEnd(w, item));
}

// Multi-line text over the item's lines; wrap: words are carried to the next line.
void DrawLines(Canvas &c, const TermDialogItem &item, const std::string &text, std::uint8_t style,
               bool wrap) {
    const int room = item.right - item.left + 1;
    int line = item.top;
    for (const std::string &part : Split(text, '\n')) {
        std::u32string rest =
            Visible(part.size() && part.back() == '\r' ? part.substr(0, part.size() - 1) : part);
        do {
            if (line > item.bottom)
                return;
            std::u32string shown = rest;
            if (wrap && Columns(rest) > room) {
                std::size_t cut = std::min(static_cast<std::size_t>(room), rest.size() - 1);
                for (std::size_t k = cut; k > 0; --k)
                    if (rest[k] == U' ') {
                        cut = k;
                        break;
                    }
                shown = rest.substr(0, cut);
                rest = rest.substr(cut);
                while (!rest.empty() && rest[0] == U' ')
                    rest.erase(0, 1);
            } else {
                rest.clear();
            }
            c.Text(item.left, line++, shown, style, item.right + 1);
        } while (!rest.empty());
    }
}

void DrawCheck(Canvas &c, const TermWindow &w, const TermDialogItem &item, std::uint8_t style) {
    int column = item.left;
    if (item.op == 35) {
        // On its group's title line, behind the group's title.
        for (auto it = w.dialog.rbegin(); it != w.dialog.rend(); ++it)
            if (it->op == 34 && it->left == item.left && it->top == item.top && it->number < item.number) {
                std::string title = it->text;
                while (!title.empty() && (title[0] == '\t' || title[0] == ' '))
                    title.erase(0, 1);
                column = item.left + 1 + (title.empty() ? 0 : Columns(Label(title)) + 2);
                break;
            }
    }
    const bool on = item.On();
    const std::u32string mark = item.op == 2 ? (on ? U"(*)" : U"( )") : (on ? U"[x]" : U"[ ]");
    std::u32string text = mark;
    if (const std::u32string label = Label(item.text); !label.empty())
        text += U" " + label;
    if (item.op == 35)
        text = U" " + text + U" "; // apart from the group's frame line
    const int end = item.op == 35 ? w.width : LabelEnd(w, item);
    c.Text(column, item.top, text, style, end);
}

void DrawButton(Canvas &c, const TermDialogItem &item, std::uint8_t style) {
    std::u32string label = Label(item.text);
    while (!label.empty() && label.back() == U' ')
        label.pop_back();
    while (!label.empty() && label.front() == U' ')
        label.erase(0, 1);
    const int room = item.right - item.left + 1;
    const int inner = std::max(Columns(label), room - 2);
    const int before = (inner - Columns(label)) / 2;
    std::u32string text = U"[" + std::u32string(static_cast<std::size_t>(before), U' ') + label +
                          std::u32string(static_cast<std::size_t>(inner - before - Columns(label)), U' ') +
                          U"]";
    if (item.op == 13)
        style |= TERM_STYLE_BOLD;
    c.Text(item.left, item.top, text, style, item.right + 1);
}

void DrawEdit(Canvas &c, const TermDialogItem &item, const TermDialogFocus &f, bool focused,
              std::uint8_t style) {
    style |= TERM_STYLE_UNDERLINE;
    if (MultiLine(item.op)) {
        for (int l = item.top; l <= item.bottom; ++l)
            c.Fill(item.left, l, item.right + 1, U'_', style);
        std::string text = EditText(item, f, focused);
        int line = item.top;
        for (const std::string &part : Split(text, '\n')) {
            if (line > item.bottom)
                break;
            c.Text(item.left, line++, Visible(part), style, item.right + 1);
        }
        return;
    }
    const bool list = RoleOf(item.op) != Role::Edit;
    const int room = std::max(1, item.right - item.left + 1 - (list ? 1 : 0));
    EditView v = SingleLineView(item, f, focused, room);
    c.Fill(item.left, item.top, item.left + room, U'_', style);
    c.Text(item.left, item.top, v.text.substr(static_cast<std::size_t>(v.offset)), style, item.left + room);
    if (list)
        c.Put(item.left + room, item.top, U'v', style);
}

void DrawChoice(Canvas &c, const TermDialogItem &item, const TermDialogFocus &f, bool focused,
                std::uint8_t style) {
    const std::vector<std::string> entries = TERM_ItemEntries(item);
    std::string shown = item.value;
    if (focused && f.entry >= 0 && static_cast<std::size_t>(f.entry) < entries.size())
        shown = entries[static_cast<std::size_t>(f.entry)];
    style |= TERM_STYLE_UNDERLINE;
    const int room = std::max(1, item.right - item.left);
    c.Fill(item.left, item.top, item.left + room, U'_', style);
    c.Text(item.left, item.top, Visible(shown), style, item.left + room);
    c.Put(item.left + room, item.top, U'v', style);
}

void DrawList(Canvas &c, const TermDialogItem &item, const TermDialogFocus &f, bool focused,
              std::uint8_t style) {
    const std::vector<std::string> entries = TERM_ItemEntries(item);
    int selected = focused && f.entry >= 0 ? f.entry : ValueEntry(item, entries);
    std::vector<std::string> chosen;
    if (item.op == 19)
        chosen = Split(item.value, ',');
    const int rows = item.bottom - item.top + 1;
    const int first = ListScroll(std::max(selected, 0), rows);
    for (int r = 0; r < rows; ++r) {
        const int i = first + r;
        std::uint8_t s = style;
        bool isChosen = i == selected;
        if (static_cast<std::size_t>(i) < entries.size() && item.op == 19)
            isChosen = isChosen || std::find(chosen.begin(), chosen.end(),
                                             entries[static_cast<std::size_t>(i)]) != chosen.end();
        if (isChosen)
            s |= TERM_STYLE_REVERSE;
        c.Fill(item.left, item.top + r, item.right + 1, U' ', s);
        if (static_cast<std::size_t>(i) < entries.size())
            c.Text(item.left, item.top + r, Visible(entries[static_cast<std::size_t>(i)]), s, item.right + 1);
    }
}

void DrawGauge(Canvas &c, const TermDialogItem &item, std::uint8_t style) {
    const int inner = std::max(0, item.right - item.left - 1);
    const int first = std::clamp(item.gauge[0], 0, 200) * inner / 200;
    const int second = std::max(first, std::clamp(item.gauge[1], 0, 200) * inner / 200);
    c.Put(item.left, item.top, U'[', style);
    c.Fill(item.left + 1, item.top, item.left + 1 + first, U'#', style);
    c.Fill(item.left + 1 + first, item.top, item.left + 1 + second, U'+', style);
    c.Fill(item.left + 1 + second, item.top, item.left + 1 + inner, U' ', style);
    c.Put(item.left + 1 + inner, item.top, U']', style);
}

void DrawItem(Canvas &c, const TermWindow &w, const TermDialogFocus &f, int index) {
    const TermDialogItem &item = w.dialog[static_cast<std::size_t>(index)];
    const bool focused = Focused(w, f, index);
    std::uint8_t style = item.Greyed() ? TERM_STYLE_DIM : 0;
    const Role role = RoleOf(item.op);
    if (focused && role != Role::List)
        style |= TERM_STYLE_REVERSE;
    switch (item.op) {
    case 4:
    case 34:
        DrawFrame(c, item, style);
        break;
    case 5:
        DrawLabel(c, w, item, style);
        break;
    case 1:
    case 2:
    case 35:
        DrawCheck(c, w, item, style);
        break;
    case 3:
    case 13:
    case 32:
        DrawButton(c, item, style);
        break;
    case 33:
        c.Text(item.left, item.top, item.On() ? U"[-]" : U"[+]", style, item.right + 1);
        break;
    case 7:
    case 11:
    case 12:
    case 22:
        if (item.top == item.bottom) {
            TermDialogItem line = item;
            line.right = LabelEnd(w, item) - 1;
            DrawLines(c, line, item.hasValue ? item.value : item.text, style, false);
        } else {
            DrawLines(c, item, item.hasValue ? item.value : item.text, style, false);
        }
        break;
    case 36:
        DrawLines(c, item, item.value, style, true);
        break;
    case 8:
    case 31:
        DrawGauge(c, item, style);
        break;
    case 9:
        DrawChoice(c, item, f, focused, style);
        break;
    default:
        if (role == Role::Edit || role == Role::Combo)
            DrawEdit(c, item, f, focused, style);
        else if (role == Role::List)
            DrawList(c, item, f, focused, style | (focused ? TERM_STYLE_BOLD : 0));
        break;
    }
}

// ---- events ----

void PushText(TermEvents &out, const std::string &text) {
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto low = static_cast<std::uint8_t>(text[i]);
        const auto high = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        out.push_back(static_cast<std::uint16_t>(low | (high << 8)));
    }
}

// A text cut to the event's limit without splitting a UTF-8 sequence.
std::string CutText(std::string text) {
    if (text.size() <= TERM_ITEM_TEXT_MAX)
        return text;
    std::size_t n = TERM_ITEM_TEXT_MAX;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return text;
}

void ItemEvent(TermEvents &out, int window, std::uint16_t kind, int number, const std::string &raw,
               std::size_t cursor) {
    const std::string text = CutText(raw);
    out.insert(out.end(), {TERM_EVENT_DIALOG_ITEM, static_cast<std::uint16_t>(window),
                           static_cast<std::uint16_t>(text.size()),
                           static_cast<std::uint16_t>(std::min<std::size_t>(cursor, text.size()) & 0xFF),
                           kind, static_cast<std::uint16_t>(number)});
    PushText(out, text);
}

void Press(const TermWindow &w, const TermFocusTarget &t, TermEvents &out) {
    int button = 0;
    switch (t.kind) {
    case TermFocusTarget::Item:
        button = w.dialog[static_cast<std::size_t>(t.index)].number & 0x7FFF;
        break;
    case TermFocusTarget::Row:
        button = 0x8000 | t.index;
        break;
    case TermFocusTarget::Bar: {
        int n = 0;
        for (int i = 0; i < t.index; ++i)
            n += BarButton(w.buttonBar[static_cast<std::size_t>(i)].kind) ? 1 : 0;
        button = 0x8000 | n;
        break;
    }
    }
    out.insert(out.end(), {TERM_EVENT_LOCAL_BUTTON, static_cast<std::uint16_t>(w.number),
                           static_cast<std::uint16_t>(button)});
}

// The focus lands on a target: an edit starts from the host's text with the cursor at its end.
void Enter(const TermWindow &w, TermDialogFocus &f, const TermFocusTarget &t) {
    f.window = w.number;
    f.target = t;
    f.dirty = false;
    f.entry = -1;
    f.edit.clear();
    f.cursor = 0;
    if (const TermDialogItem *item = ItemOf(w, t)) {
        const Role role = RoleOf(item->op);
        if ((role == Role::Edit || role == Role::Combo) && item->hasValue) {
            f.edit = item->value;
            f.cursor = f.edit.size();
        }
    }
}

void Commit(const TermWindow &w, TermDialogFocus &f, std::uint16_t kind, TermEvents &out) {
    const TermDialogItem *item = ItemOf(w, f.target);
    if (!item)
        return;
    std::string text;
    switch (RoleOf(item->op)) {
    case Role::Edit:
    case Role::Combo:
        text = f.edit;
        break;
    case Role::Choice:
    case Role::List: {
        const std::vector<std::string> entries = TERM_ItemEntries(*item);
        text = f.entry >= 0 && static_cast<std::size_t>(f.entry) < entries.size()
                   ? entries[static_cast<std::size_t>(f.entry)]
                   : item->value;
        break;
    }
    default:
        return;
    }
    ItemEvent(out, w.number, kind, item->number, text, f.cursor);
    f.dirty = false;
}

// Leaving a target does not lose what was typed into it.
void Leave(const TermScreen &screen, TermDialogFocus &f, TermEvents &out) {
    if (!f.dirty)
        return;
    if (const TermWindow *w = WindowOf(screen, f.window))
        Commit(*w, f, TERM_ITEM_COMMITTED, out);
    f.dirty = false;
}

void Move(const TermScreen &screen, const TermWindow &w, TermDialogFocus &f, int step, TermEvents &out) {
    const std::vector<TermFocusTarget> targets = TERM_FocusTargets(w);
    if (targets.empty())
        return;
    Leave(screen, f, out);
    const auto it = std::find(targets.begin(), targets.end(), f.target);
    const int n = static_cast<int>(targets.size());
    const int here = it == targets.end() ? (step > 0 ? -1 : 0) : static_cast<int>(it - targets.begin());
    Enter(w, f, targets[static_cast<std::size_t>(((here + step) % n + n) % n)]);
}

// Line editing of an edit field or combo box; false for keys it does not edit with.
bool EditKey(const TermDialogItem &item, TermDialogFocus &f, TermKey key, char32_t ch) {
    std::string &e = f.edit;
    std::size_t &c = f.cursor;
    c = std::min(c, e.size());
    switch (key) {
    case TermKey::Char: {
        if (ch < 0x20 || ch == 0x7F || ch > 0x10FFFF)
            return true;
        const std::string bytes = TERM_Utf8(ch);
        if (e.size() + bytes.size() > TERM_ITEM_TEXT_MAX)
            return true;
        e.insert(c, bytes);
        c += bytes.size();
        break;
    }
    case TermKey::Enter:
        if (!MultiLine(item.op) || e.size() >= TERM_ITEM_TEXT_MAX)
            return false;
        e.insert(c++, 1, '\n');
        break;
    case TermKey::Backspace: {
        const std::size_t start = TERM_PreviousChar(e, c);
        if (start == c)
            return true;
        e.erase(start, c - start);
        c = start;
        break;
    }
    case TermKey::Delete:
        if (c >= e.size())
            return true;
        e.erase(c, TERM_NextChar(e, c) - c);
        break;
    case TermKey::Left:
        c = TERM_PreviousChar(e, c);
        return true;
    case TermKey::Right:
        c = TERM_NextChar(e, c);
        return true;
    case TermKey::Home:
        c = 0;
        return true;
    case TermKey::End:
        c = e.size();
        return true;
    default:
        return false;
    }
    f.dirty = true;
    return true;
}

// Up and Down step through the entries; the value picked is committed with Enter.
bool StepEntry(const TermDialogItem &item, TermDialogFocus &f, int step) {
    const std::vector<std::string> entries = TERM_ItemEntries(item);
    if (entries.empty())
        return false;
    int current = f.entry >= 0 ? f.entry : ValueEntry(item, entries);
    if (RoleOf(item.op) == Role::Combo) {
        current = -1;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == f.edit)
                current = static_cast<int>(i);
    }
    const int next = current < 0 ? (step > 0 ? 0 : static_cast<int>(entries.size()) - 1)
                                 : std::clamp(current + step, 0, static_cast<int>(entries.size()) - 1);
    if (RoleOf(item.op) == Role::Combo) {
        f.edit = entries[static_cast<std::size_t>(next)];
        f.cursor = f.edit.size();
    } else {
        f.entry = next;
    }
    f.dirty = true;
    return true;
}

} // namespace

std::vector<std::string> TERM_ItemEntries(const TermDialogItem &item) {
    const std::string &text = item.hasList ? item.list : item.text;
    if (text.empty())
        return {};
    // Combo boxes keep their entries apart with the byte 1, so that an entry may hold a comma.
    const bool combo = RoleOf(item.op) == Role::Combo;
    return Split(text, combo && text.find('\x01') != std::string::npos ? '\x01' : ',');
}

std::vector<TermFocusTarget> TERM_FocusTargets(const TermWindow &w) {
    std::vector<TermFocusTarget> targets;
    for (std::size_t i = 0; i < w.dialog.size(); ++i)
        if (RoleOf(w.dialog[i].op) != Role::None && !w.dialog[i].Greyed())
            targets.push_back({TermFocusTarget::Item, static_cast<int>(i)});
    for (std::size_t i = 0; i < w.buttonRow.size(); ++i)
        if (!w.buttonRow[i].Disabled())
            targets.push_back({TermFocusTarget::Row, static_cast<int>(i)});
    for (std::size_t i = 0; i < w.buttonBar.size(); ++i)
        if (BarButton(w.buttonBar[i].kind) && !w.buttonBar[i].Disabled())
            targets.push_back({TermFocusTarget::Bar, static_cast<int>(i)});
    return targets;
}

TermHeader TERM_WindowHeader(const TermWindow &w, const TermDialogFocus &focus) {
    const int width = std::max(w.width, 1);
    TermHeader header;
    header.cells.assign(static_cast<std::size_t>(width), TermCell{U' ', 0, TERM_STYLE_REVERSE});
    Canvas c{header.cells, width, 1};

    struct Piece {
        std::u32string text;
        bool button;
        TermFocusTarget target;
        bool disabled;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < w.buttonRow.size(); ++i)
        pieces.push_back({U"[" + Label(w.buttonRow[i].label) + U"]",
                          true,
                          {TermFocusTarget::Row, static_cast<int>(i)},
                          w.buttonRow[i].Disabled()});
    for (std::size_t i = 0; i < w.buttonBar.size(); ++i) {
        const TermButton &b = w.buttonBar[i];
        const int base = b.kind & 0x7F;
        if (BarButton(b.kind))
            pieces.push_back({U"[" + Label(b.label) + U"]",
                              true,
                              {TermFocusTarget::Bar, static_cast<int>(i)},
                              b.Disabled()});
        else if (base == 3 || base == 8)
            pieces.push_back({Label(b.label), false, {}, b.Disabled()});
        else if (base == 4 || base == 10)
            pieces.push_back({U" ", false, {}, false});
    }
    int buttons = 0;
    for (const Piece &p : pieces)
        buttons += Columns(p.text) + 1;
    if (buttons > 0)
        --buttons;
    const int start = std::max(0, width - buttons);
    // The title gives way to the buttons.
    const std::u32string title = TERM_DecodeText("[" + std::to_string(w.number) + "] " + w.title);
    c.Text(0, 0, title, TERM_STYLE_REVERSE, pieces.empty() ? width : std::max(0, start - 1));
    int column = start;
    for (const Piece &p : pieces) {
        const int n = Columns(p.text);
        if (column + n > width)
            break;
        std::uint8_t style = TERM_STYLE_REVERSE;
        if (p.disabled)
            style |= TERM_STYLE_DIM;
        if (p.button && focus.window == w.number && focus.target == p.target)
            style = TERM_STYLE_BOLD;
        c.Text(column, 0, p.text, style, width);
        if (p.button)
            header.buttons.push_back({column, n, p.target});
        column += n + 1;
    }
    return header;
}

int TERM_DialogColumns(const TermWindow &w) {
    int columns = 0;
    for (const TermDialogItem &item : w.dialog)
        columns = std::max(columns, item.left + LabelColumns(item));
    return columns;
}

void TERM_DrawDialog(const TermWindow &w, const TermDialogFocus &focus, std::vector<TermCell> &cells) {
    // The dialog owns its whole area: nothing written there before may show between its items.
    cells.assign(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height), TermCell{});
    Canvas c{cells, w.width, w.height};
    // Frames and group boxes first, so that what lies inside them is drawn over their lines.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < w.dialog.size(); ++i) {
            const int op = w.dialog[i].op;
            if ((op == 4 || op == 34) == (pass == 0))
                DrawItem(c, w, focus, static_cast<int>(i));
        }
}

bool TERM_DialogCursor(const TermWindow &w, const TermDialogFocus &focus, int *column, int *line) {
    if (focus.window != w.number)
        return false;
    const TermDialogItem *item = ItemOf(w, focus.target);
    if (!item)
        return false;
    const Role role = RoleOf(item->op);
    if (role != Role::Edit && role != Role::Combo)
        return false;
    if (MultiLine(item->op)) {
        const std::string before = focus.edit.substr(0, std::min(focus.cursor, focus.edit.size()));
        const std::size_t lineStart = before.rfind('\n');
        const int row = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
        const std::string part = lineStart == std::string::npos ? before : before.substr(lineStart + 1);
        *column = std::min(item->right, item->left + static_cast<int>(TERM_DecodeText(part).size()));
        *line = std::min(item->bottom, item->top + row);
        return true;
    }
    const int room = std::max(1, item->right - item->left + 1 - (role == Role::Combo ? 1 : 0));
    const EditView v = SingleLineView(*item, focus, true, room);
    *column = item->left + v.cursor - v.offset;
    *line = item->top;
    return true;
}

bool TERM_FocusWindow(const TermScreen &screen, TermDialogFocus &focus, int window) {
    const TermWindow *w = WindowOf(screen, window);
    if (!w || (w->state & 3))
        return false;
    const std::vector<TermFocusTarget> targets = TERM_FocusTargets(*w);
    if (targets.empty())
        return false;
    Enter(*w, focus, targets.front());
    return true;
}

void TERM_ReleaseFocus(const TermScreen &screen, TermDialogFocus &focus, TermEvents &out) {
    Leave(screen, focus, out);
    focus = TermDialogFocus{};
}

void TERM_FollowScreen(const TermScreen &screen, TermDialogFocus &focus) {
    if (focus.window < 0)
        return;
    const TermWindow *w = WindowOf(screen, focus.window);
    if (!w || (w->state & 3)) {
        focus = TermDialogFocus{};
        return;
    }
    const std::vector<TermFocusTarget> targets = TERM_FocusTargets(*w);
    if (targets.empty()) {
        focus = TermDialogFocus{};
        return;
    }
    if (std::find(targets.begin(), targets.end(), focus.target) == targets.end()) {
        TermFocusTarget next = targets.front();
        for (const TermFocusTarget &t : targets)
            if (t.kind == focus.target.kind && t.index >= focus.target.index) {
                next = t;
                break;
            }
        Enter(*w, focus, next);
        return;
    }
    if (focus.dirty)
        return;
    if (const TermDialogItem *item = ItemOf(*w, focus.target)) {
        const Role role = RoleOf(item->op);
        if ((role == Role::Edit || role == Role::Combo) && focus.edit != item->value) {
            focus.edit = item->value;
            focus.cursor = focus.edit.size();
        }
        focus.entry = -1;
    }
}

bool TERM_DialogKey(const TermScreen &screen, TermDialogFocus &focus, TermKey key, char32_t ch,
                    TermEvents &out) {
    const TermWindow *w = WindowOf(screen, focus.window);
    if (!w)
        return false;
    switch (key) {
    case TermKey::Tab:
        Move(screen, *w, focus, 1, out);
        return true;
    case TermKey::BackTab:
        Move(screen, *w, focus, -1, out);
        return true;
    case TermKey::Escape:
        // First Escape takes back what was typed, the next one gives the keyboard back.
        if (focus.dirty)
            Enter(*w, focus, focus.target);
        else
            focus = TermDialogFocus{};
        return true;
    default:
        break;
    }
    // Buttons of the bar and press-like items: Enter or Space presses, the arrows move on.
    const auto pressOrMove = [&] {
        if (key == TermKey::Enter || (key == TermKey::Char && ch == U' '))
            Press(*w, focus.target, out);
        else if (key == TermKey::Left || key == TermKey::Up)
            Move(screen, *w, focus, -1, out);
        else if (key == TermKey::Right || key == TermKey::Down)
            Move(screen, *w, focus, 1, out);
        return true;
    };
    if (focus.target.kind != TermFocusTarget::Item)
        return pressOrMove();
    const TermDialogItem *item = ItemOf(*w, focus.target);
    if (!item)
        return false;
    switch (RoleOf(item->op)) {
    case Role::Press:
        return pressOrMove();
    case Role::Edit:
    case Role::Combo:
        if (RoleOf(item->op) == Role::Combo && (key == TermKey::Up || key == TermKey::Down)) {
            StepEntry(*item, focus, key == TermKey::Up ? -1 : 1);
        } else if (!EditKey(*item, focus, key, ch)) {
            if (key == TermKey::Enter)
                Commit(*w, focus, TERM_ITEM_COMMITTED, out);
            else if (key == TermKey::Up)
                Move(screen, *w, focus, -1, out);
            else if (key == TermKey::Down)
                Move(screen, *w, focus, 1, out);
        }
        if (focus.dirty && ReportsChanges(item->op))
            Commit(*w, focus, TERM_ITEM_CHANGED, out);
        return true;
    case Role::Choice:
        if (key == TermKey::Up || key == TermKey::Left)
            StepEntry(*item, focus, -1);
        else if (key == TermKey::Down || key == TermKey::Right)
            StepEntry(*item, focus, 1);
        else if (key == TermKey::Enter)
            Commit(*w, focus, TERM_ITEM_COMMITTED, out);
        return true;
    case Role::List:
        if (key == TermKey::Up || key == TermKey::Down) {
            // A list takes the entry at once; Enter then runs the item with it, as a double
            // click does.
            if (StepEntry(*item, focus, key == TermKey::Up ? -1 : 1))
                Commit(*w, focus, TERM_ITEM_COMMITTED, out);
        } else if (key == TermKey::Enter) {
            const std::vector<std::string> entries = TERM_ItemEntries(*item);
            const int entry = focus.entry >= 0 ? focus.entry : ValueEntry(*item, entries);
            const std::string text = "," + (entry >= 0 && static_cast<std::size_t>(entry) < entries.size()
                                                ? entries[static_cast<std::size_t>(entry)]
                                                : item->value);
            ItemEvent(out, w->number, TERM_ITEM_COMMITTED, item->number, text, 0);
        }
        return true;
    case Role::None:
        break;
    }
    return true;
}

bool TERM_DialogClick(const TermScreen &screen, TermDialogFocus &focus, int window, int column, int line,
                      TermEvents &out) {
    const TermWindow *w = WindowOf(screen, window);
    if (!w)
        return false;
    if (line < 0) {
        const TermHeader header = TERM_WindowHeader(*w, focus);
        for (const TermHeaderButton &b : header.buttons) {
            if (column < b.column || column >= b.column + b.width)
                continue;
            const bool disabled = b.target.kind == TermFocusTarget::Row
                                      ? w->buttonRow[static_cast<std::size_t>(b.target.index)].Disabled()
                                      : w->buttonBar[static_cast<std::size_t>(b.target.index)].Disabled();
            if (!disabled)
                Press(*w, b.target, out);
            return true;
        }
        return false;
    }
    for (std::size_t k = w->dialog.size(); k-- > 0;) {
        const TermDialogItem &item = w->dialog[k];
        const Role role = RoleOf(item.op);
        int right = item.right;
        if (item.op == 35)
            right = w->width - 1; // its label stands behind the group's title
        if (role == Role::None || item.Greyed() || column < item.left || column > right || line < item.top ||
            line > (item.op == 35 ? item.top : item.bottom))
            continue;
        const TermFocusTarget target{TermFocusTarget::Item, static_cast<int>(k)};
        if (!(focus.window == window && focus.target == target)) {
            Leave(screen, focus, out);
            Enter(*w, focus, target);
        }
        if (role == Role::Press) {
            Press(*w, target, out);
        } else if (role == Role::List) {
            const std::vector<std::string> entries = TERM_ItemEntries(item);
            const int selected = focus.entry >= 0 ? focus.entry : ValueEntry(item, entries);
            const int entry = ListScroll(std::max(selected, 0), item.bottom - item.top + 1) + line - item.top;
            if (entry >= 0 && static_cast<std::size_t>(entry) < entries.size()) {
                focus.entry = entry;
                Commit(*w, focus, TERM_ITEM_COMMITTED, out);
            }
        }
        return true;
    }
    return false;
}
