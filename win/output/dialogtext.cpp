#include "win/output/dialogtext.h"

#include "cmd/cmdtable.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"
#include "win/output/textutil.h"
#include "win/output/update.h"
#include "win/window.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Attribute words of the text rendering.
constexpr std::uint32_t kItemText = 0x6000;
constexpr std::uint32_t kUnusable = 0x6A00;
constexpr std::uint32_t kFrame = 0x7E00;
constexpr std::uint32_t kSetLabel = 0x2006C00;
constexpr std::uint32_t kUnsetLabel = 0x2006800;
constexpr std::uint32_t kField = 0x2000000;
constexpr std::uint32_t kInputText = 0x2006000;

constexpr std::uint32_t kGlyphSetLeft = 31;
constexpr std::uint32_t kGaugeMark = 5;
constexpr std::uint32_t kFullRedraw = 0x02;
constexpr std::uint32_t kFineGridDialog = 0x10004;
constexpr int kInfoTextMax = 4200;

// Plain characters until a screen driver reports its own.
constexpr std::uint8_t kDefaultGlyphs[WIN_TEXT_GLYPH_COUNT] = {'[', '(', ']', ']', '_', ']', ']'};

struct DialogTextState {
    std::uint8_t glyphs[WIN_TEXT_GLYPH_COUNT];
    // The widened window: the record and its creation serial (a closed record's address can come
    // back for a new window), and the sizes to restore.
    WinRecord *saved = nullptr;
    int savedSerial = 0;
    int contentWidth = 0, contentHeight = 0, width = 0, height = 0;
    std::uint32_t panelMask = 0;
    int panelPreviousColumn = -1, panelPreviousLine = -1;
};
DialogTextState g = [] {
    DialogTextState s;
    std::memcpy(s.glyphs, kDefaultGlyphs, sizeof s.glyphs);
    return s;
}();

WinSinkState &Sink() {
    return WIN_Sink();
}

void SetAttribute(std::uint32_t word) {
    Sink().attribute = WIN_MakeAttribute(word);
}

void At(int column, int line) {
    Sink().ops->SetCursor(column, line);
}

void Char(std::uint32_t code) {
    Sink().ops->PutChar(code);
}

void Repeat(std::uint32_t code, int n) {
    for (int i = 0; i < n; ++i)
        Char(code);
}

// Cut to n columns and padded with blanks to exactly n.
void Field(const char *text, int n) {
    if (n > 0)
        Sink().ops->PutChars(text ? text : "", n);
}

void Mark(std::uint32_t code) {
    Sink().ops->PutCell(code, kItemText);
}

// A glyph of the screen driver's font in the current attribute: a byte above 0x7F is a glyph, not
// the start of a UTF-8 sequence.
void GlyphChar(std::uint32_t code) {
    Sink().ops->PutCell(code, static_cast<std::uint32_t>(Sink().attribute >> 32));
}

std::uint32_t Glyph(int index) {
    return g.glyphs[index];
}

const char *Label(const WinDialogItem *item) {
    const char *text = WIN_ItemLabel(item);
    return text ? text : "";
}

const char *SkipPrefix(const char *text) {
    return WIN_SkipBracketPrefix(text ? text : "");
}

bool Normal(unsigned char c) {
    return c > ' ';
}

bool IsBlankOrControl(unsigned char c) {
    return c <= ' ';
}

// The callback's text; empty without a callback or text.
struct ItemText {
    char text[WIN_ITEM_TEXT_MAX + 1];
    char state = 0;
    bool fromCallback = false;
};

void GetCallbackText(WinDialogItem *item, ItemText &out) {
    out.text[0] = '\0';
    out.state = 0;
    out.fromCallback = false;
    if (!item->callback)
        return;
    const int n = item->callback(item, out.text, &out.state, nullptr);
    out.text[std::clamp(n, 0, static_cast<int>(WIN_ITEM_TEXT_MAX))] = '\0';
    out.fromCallback = true;
}

// The callback's text, or the item's own text without a callback.
void GetItemText(WinDialogItem *item, ItemText &out) {
    GetCallbackText(item, out);
    if (!out.fromCallback) {
        std::strncpy(out.text, Label(item), WIN_ITEM_TEXT_MAX);
        out.text[WIN_ITEM_TEXT_MAX] = '\0';
    }
}

int StateQuery(WinDialogItem *item) {
    return item->callback ? item->callback(item, nullptr, nullptr, nullptr) : 0;
}

bool VariableBit(const WinDialogItem *item) {
    const auto *byte = static_cast<const std::uint8_t *>(item->variable);
    const bool bit = byte && (*byte & (item->valueWord & 0xFF)) != 0;
    return bit != ((item->valueWord & WIN_CHECK_INVERTED) != 0);
}

bool VariableSelects(const WinDialogItem *item) {
    const auto *byte = static_cast<const std::uint8_t *>(item->variable);
    return byte && *byte == static_cast<std::uint8_t>(item->valueWord & 0xFF);
}

// A check box is on as its value record says: the callback's state bit 0, else the variable bit.
bool CheckBoxOn(WinDialogItem *item) {
    return item->callback ? (StateQuery(item) & 1) != 0 : VariableBit(item);
}

CBF_entry *TableEntry(const WinDialogItem *item) {
    CBF_entry *table = WIN_ItemCommandTable(item);
    if (!table)
        return nullptr;
    // The lookup answers a keyword it does not know with the table's end record.
    CBF_entry *entry = WIN_FindCommandByLastWord(table, item->command ? item->command : "");
    return entry && entry->type != CBF_TYPEEND ? entry : nullptr;
}

bool EntryUnusable(const CBF_entry *entry) {
    return (entry->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED)) != 0;
}

// A box: the left mark, the label cut to w - 2 and padded, the right mark.
void DrawBox(bool set, const char *label, std::uint32_t unsetAttribute, int w, bool wideEdge) {
    SetAttribute(0);
    GlyphChar(set ? kGlyphSetLeft : Glyph(0));
    SetAttribute(set ? kSetLabel : unsetAttribute);
    Field(label, w - 2);
    SetAttribute(0);
    GlyphChar(set ? Glyph(wideEdge ? 3 : 6) : Glyph(wideEdge ? 2 : 5));
}

// '[' label ']' in the field attribute, or '{' label '}' plainly when it cannot be used.
void DrawButton(const char *label, bool unusable, int w) {
    SetAttribute(unusable ? 0 : kField);
    Char(unusable ? '{' : '[');
    Field(label, w - 2);
    Char(unusable ? '}' : ']');
}

// Text cut to w - 1 and padded, then the end mark (G4) or a blank.
void DrawTextField(const char *text, std::uint32_t attribute, int w, bool endMark) {
    SetAttribute(attribute);
    Field(text, w - 1);
    Mark(endMark ? Glyph(4) : ' ');
}

struct Box {
    int sx, sy, ex, ey;
};

void HorizontalRule(int sx, int ex, int line, std::uint32_t left, std::uint32_t fill, std::uint32_t right) {
    At(sx, line);
    Char(left);
    Repeat(fill, ex - sx - 1);
    if (ex > sx)
        Char(right);
}

void DrawLine(WinDialogItem *item, const Box &b, int w) {
    const char *text = Label(item);
    if (!*text)
        return;
    if (text[0] == '\t') {
        Sink().ops->PutStringMax(text + 1, w);
        return;
    }
    if (text[0] == 11) {
        for (int line = b.sy; line <= b.ey; ++line) {
            At(b.sx, line);
            Char('|');
        }
        return;
    }
    if (text[0] == 0x14) {
        HorizontalRule(b.sx, b.ex, b.sy, '+', '-', '+');
        const char *caption = text + 1;
        while (*caption == ' ')
            ++caption;
        // The caption ends at a blank that is followed by a blank, a control character or the end.
        int length = 0;
        while (caption[length] && !(caption[length] == ' ' && IsBlankOrControl(caption[length + 1])) &&
               static_cast<unsigned char>(caption[length]) >= ' ')
            ++length;
        length = std::min(length, std::max(w - 2, 0));
        At(b.sx + 1, b.sy);
        const std::string shown(caption, static_cast<std::size_t>(length));
        Sink().ops->PutStringMax(shown.c_str(), length);
        Char(length ? ' ' : '-');
        return;
    }
    HorizontalRule(b.sx, b.ex, b.sy, '-', '-', '-');
    if (w >= 3) {
        At(b.sx + 1, b.sy);
        Sink().ops->PutStringMax(text, w - 2);
    }
}

void DrawFrame(WinDialogItem *item, const Box &b, int w, bool fine) {
    const int bottom = fine ? b.ey - 3 : b.ey;
    const char *title = Label(item);
    SetAttribute(kFrame);
    if (w < 1) {
        At(b.sx, b.sy);
        Char('#');
        if (bottom != b.sy) {
            At(b.sx, bottom);
            Char('#');
        }
        return;
    }
    if (w == 1) {
        for (int line = b.sy; line <= std::max(bottom, b.sy); ++line) {
            At(b.sx, line);
            Char(line == b.sy && bottom <= b.sy && title[0] != 11 ? '=' : '|');
        }
        return;
    }
    HorizontalRule(b.sx, b.ex, b.sy, '>', w == 2 ? '+' : '=', '+');
    if (w >= 3) {
        const char *t = title[0] == '\t' ? title + 1 : title;
        const int room = w - 2;
        At(b.sx + 1, b.sy);
        int written = 0;
        for (; t[written] && written < room; ++written) {
            const auto c = static_cast<unsigned char>(t[written]);
            if (Normal(c)) {
                Char(c);
                continue;
            }
            const bool afterNormal = written > 0 && Normal(static_cast<unsigned char>(t[written - 1]));
            const bool beforeNormal = Normal(static_cast<unsigned char>(t[written + 1]));
            Char(afterNormal || beforeNormal ? ' ' : '=');
        }
        if (written > 0 && written < room)
            Char(Normal(static_cast<unsigned char>(t[written - 1])) ? ' ' : '=');
    }
    for (int line = b.sy + 1; line < bottom; ++line) {
        At(b.sx, line);
        Char('|');
        if (fine) {
            At(b.ex, line);
            Char('|');
        }
    }
    if (bottom > b.sy)
        HorizontalRule(b.sx, b.ex, bottom, '+', '-', '+');
}

// Ten columns with the mark over the part between the two values (0 to 200 each).
void DrawGauge(WinDialogItem *item) {
    ItemText t;
    GetCallbackText(item, t);
    const int a = static_cast<unsigned char>(t.text[0]);
    const int b = static_cast<unsigned char>(t.text[1]);
    const int d = a == 0 ? 0 : a >= 200 ? 9 : std::max(1, 9 * a / 200);
    const int c = b >= 200 ? 10 : (9 * b + 199) / 200;
    SetAttribute(kItemText);
    for (int column = 0; column < 10; ++column) {
        const bool mark = d < c ? (column >= d && column < c) : (column == d && a < b);
        GlyphChar(mark ? kGaugeMark : ' ');
    }
    Mark(Glyph(4));
}

void DrawInfoText(WinDialogItem *item, const Box &b, int w) {
    ItemText t;
    GetItemText(item, t);
    t.text[kInfoTextMax] = '\0';
    const int width = std::max(w - 1, 0);
    SetAttribute(0);
    const char *p = t.text;
    for (int line = b.sy; line <= b.ey && *p; ++line) {
        const int rest = static_cast<int>(std::strlen(p));
        int take = std::min(rest, width);
        int skip = 0;
        if (const void *nl = std::memchr(p, '\n', static_cast<std::size_t>(take))) {
            take = static_cast<int>(static_cast<const char *>(nl) - p);
            skip = 1;
        } else if (rest > width) {
            int blank = take - 1;
            while (blank >= 0 && p[blank] != ' ')
                --blank;
            if (blank >= 0) {
                take = blank;
                skip = 1;
            }
        }
        At(b.sx, line);
        Sink().ops->PutChars(take ? std::string(p, static_cast<std::size_t>(take)).c_str() : "", width);
        p += take + skip;
        if (width == 0 && !skip)
            break; // nothing fits: the rest cannot be placed either
    }
    At(b.ex, b.ey);
}

// The layout state of one nested walk's group (kind 50).
struct Group {
    int startX = 0, startY = 0;
    int extentX = 0, extentY = 0;
    int titleCursor = 0; // the layout's title cursor
    int titleLineEnd = 0;
    int insetX = 0, insetY = 0;
    int textTitleCursor = 0; // where the next box or the title rule of the text rendering starts
};

struct Ends {
    int x = INT_MIN, y = INT_MIN;
    bool any() const { return x != INT_MIN; }
    void Raise(int ex, int ey) {
        x = std::max(x, ex);
        y = std::max(y, ey);
    }
};

class TextWalker {
public:
    TextWalker(WinRecord *window, std::uint32_t mask)
        : window_(window), mask_(mask), fine_(window && (window->creationFlags & WIN_CREATE_FINE_GRID) != 0),
          clip_(WIN_SinkClip()) {}

    void Start(WinDialogItem *items, int originX, int originY) {
        carriedX_ = originX;
        carriedY_ = originY;
        Walk(items, originX, originY, true, nullptr);
    }

private:
    WinRecord *window_;
    std::uint32_t mask_;
    bool fine_;
    WinClipRect clip_;
    int carriedX_ = 0, carriedY_ = 0;

    // The next record that takes part, following continuation records; null at the end.
    WinDialogItem *Next(WinDialogItem *p) const {
        while (p) {
            if (p->mask == 0) {
                if (p->kind != WIN_ITEM_CONTINUE || !p->text)
                    return nullptr;
                p = WIN_ItemTextList(p);
                continue;
            }
            if (p->mask & mask_)
                return p;
            ++p;
        }
        return nullptr;
    }

    bool Visible(const Box &b) const {
        return std::max(b.sx, b.ex) >= clip_.firstColumn && std::min(b.sx, b.ex) <= clip_.lastColumn &&
               std::max(b.sy, b.ey) >= clip_.firstLine && std::min(b.sy, b.ey) <= clip_.lastLine;
    }

    static void Place(std::int32_t word, std::int32_t size, int origin, int previous, int &start, int &end) {
        const int offset = WIN_ItemPosOffset(word);
        switch (WIN_ItemPosMode(word)) {
        case WIN_POS_ABSOLUTE:
            start = origin + offset;
            end = origin + size;
            break;
        case WIN_POS_RELATIVE:
            start = previous + 1 + offset;
            end = start + std::max(size - 1, 0);
            break;
        default:
            start = previous + 1;
            end = start + size;
            break;
        }
    }

    Ends Nested(WinDialogItem *items, int originX, int originY, int endX, int endY, Group *group,
                bool firstItem = false) {
        carriedX_ = endX;
        carriedY_ = endY;
        return Walk(items, originX, originY, firstItem, group);
    }

    Ends Walk(WinDialogItem *items, int originX, int originY, bool firstItem, Group *group) {
        Ends largest;
        int previousX = carriedX_, previousY = carriedY_;
        WinDialogItem *first = Next(items);
        if (first && WIN_ItemPosMode(first->y) == WIN_POS_NEXT)
            previousY =
                firstItem && first->kind != WIN_ITEM_SUBLIST ? originY + (fine_ ? 3 : 0) : originY - 1;
        for (WinDialogItem *p = Next(items); p; p = Next(p + 1)) {
            if (WIN_ItemPosMode(p->y) == WIN_POS_IGNORED || WIN_ItemPosMode(p->x) == WIN_POS_IGNORED)
                continue;
            Box b{};
            Place(p->y, p->y2, originY, previousY, b.sy, b.ey);
            Place(p->x, p->x2, originX, previousX, b.sx, b.ex);
            bool counts = true;
            bool endsWalk = false;
            switch (p->kind) {
            case WIN_ITEM_FRAME:
                if (p->y2 == -1) {
                    b.ey = previousY + (fine_ ? 4 : 1);
                    counts = false;
                }
                if (p->x2 == -1) {
                    b.ex = previousX + (fine_ ? 2 : 1);
                    counts = false;
                }
                if (Visible(b))
                    Draw(p, b);
                break;
            case WIN_ITEM_SUBLIST: {
                // An inline sub-list that opens the dialog hands the first-item rule to its own first item.
                const Ends sub =
                    Nested(WIN_ItemTextList(p), b.sx, b.sy, b.ex, b.ey, group, firstItem && p == first);
                if (sub.any()) {
                    b.ex = std::max(b.ex, sub.x);
                    b.ey = std::max(b.ey, sub.y);
                }
                break;
            }
            case WIN_ITEM_GROUPBOX:
                endsWalk = GroupBox(p, b);
                break;
            case WIN_ITEM_EXPANDCHECK:
                if (!group || !window_) {
                    previousX = b.ex;
                    previousY = b.ey;
                    continue;
                }
                ExpandCheck(p, b, *group);
                break;
            default:
                if (Visible(b))
                    Draw(p, b);
                break;
            }
            largest.Raise(b.ex, b.ey);
            if (counts) {
                previousX = b.ex;
                previousY = b.ey;
            }
            if (endsWalk)
                break;
        }
        if (largest.any()) {
            carriedX_ = largest.x;
            carriedY_ = largest.y;
        }
        return largest;
    }

    // Contents first, then the frame. Returns true when the group took the rest of the array.
    bool GroupBox(WinDialogItem *p, Box &b) {
        const char *title = Label(p);
        const int titleLength = static_cast<int>(std::strlen(title));
        Group group;
        group.startX = b.sx;
        group.startY = b.sy;
        group.extentX = std::max(b.sx, b.ex);
        group.extentY = std::max(b.sy, b.ey);
        group.titleCursor = b.sx + (fine_ ? 2 * titleLength : titleLength) + 1;
        group.titleLineEnd = b.sy + (fine_ ? 7 : 2);
        group.insetX = fine_ ? 2 : 1;
        group.insetY = fine_ ? 7 : 2;
        group.textTitleCursor = b.sx + (fine_ ? 2 * titleLength + 2 : titleLength + 1);
        WinDialogItem *contents = WIN_ItemVariableList(p);
        const bool rest = contents == nullptr;
        Ends reached = Nested(rest ? p + 1 : contents, b.sx, b.sy, b.ex, b.ey, &group);
        Box frame = b;
        if (!rest && reached.any()) {
            frame.ex = std::max(frame.ex, reached.x);
            frame.ey = std::max(frame.ey, reached.y);
        }
        if (reached.any()) {
            b.ex = std::max(b.ex, reached.x);
            b.ey = std::max(b.ey, reached.y);
        }
        if (Visible(frame))
            DrawGroupFrame(title, frame, group);
        return rest;
    }

    void DrawGroupFrame(const char *title, const Box &f, const Group &group) {
        SetAttribute(0);
        const int titleLine = f.sy + (fine_ ? 4 : 1);
        At(f.sx, titleLine);
        Sink().ops->PutString(title);
        if (group.textTitleCursor < f.ex) {
            At(group.textTitleCursor, titleLine);
            Repeat('_', f.ex - group.textTitleCursor);
        }
        At(f.ex, titleLine);
        Char(',');
        const int bottom = fine_ ? f.ey - 3 : f.ey;
        for (int line = f.sy + (fine_ ? 5 : 2); line < bottom; ++line) {
            At(f.sx, line);
            Char('|');
            At(f.ex, line);
            Char('|');
        }
        if (bottom > titleLine)
            HorizontalRule(f.sx, f.ex, bottom, '+', '-', '+');
    }

    void ExpandCheck(WinDialogItem *p, Box &b, Group &group) {
        const bool on = (WIN_ExpandState(window_, p) & 1) != 0;
        const char *label = Label(p);
        int blanks = 0;
        while (label[blanks] == ' ')
            ++blanks;
        const char *afterBlanks = label + blanks;
        const char *remaining = SkipPrefix(afterBlanks);
        const bool prefix = remaining != afterBlanks;
        const int remainingLength = static_cast<int>(std::strlen(remaining));
        const int labelWidth = (1 + blanks + (prefix ? 3 : 0) + remainingLength) * (fine_ ? 2 : 1);
        const int i = *label ? blanks + (prefix ? 3 : 0) + remainingLength : 1;
        const int n = fine_ ? 2 * i : i;

        // The box on the group's title line.
        const Box box{group.textTitleCursor - 1, group.startY, group.textTitleCursor + n,
                      group.startY + (fine_ ? 4 : 1)};
        if (Visible(box)) {
            SetAttribute(0);
            HorizontalRule(box.sx, box.ex, box.sy, '+', on ? '=' : '-', '+');
            for (int line = box.sy + 1; line <= box.ey; ++line) {
                At(box.sx, line);
                Char('|');
                Repeat(line == box.ey && !on ? '_' : ' ', n);
                Char('|');
            }
            int column = box.sx + 1;
            const int labelLine = box.sy + (fine_ ? 2 : 1);
            column += blanks;
            if (prefix) {
                At(column, labelLine);
                Char('#');
                Char('#');
                column += 3;
            }
            for (const char *c = remaining; *c; ++c, ++column) {
                if (*c == ' ' && !on)
                    continue;
                At(column, labelLine);
                Char(static_cast<unsigned char>(*c));
            }
        }
        group.textTitleCursor += n + 1;
        group.titleCursor += labelWidth;

        int endX = b.ex, endY = b.ey;
        if (on) {
            const Ends contents = Nested(WIN_ItemVariableList(p), group.startX + group.insetX,
                                         group.startY + group.insetY, b.ex, b.ey, &group);
            if (contents.any()) {
                endX = std::max(endX, contents.x + (fine_ ? 2 : 1));
                endY = std::max(endY, contents.y + (fine_ ? 4 : 1));
            }
        } else {
            endX = endY = 0;
        }
        endX = std::max({endX, group.titleCursor, group.extentX});
        endY = std::max({endY, group.titleLineEnd, group.extentY});
        group.extentX = endX;
        group.extentY = endY;
        b.ex = endX;
        b.ey = endY;
    }

    void Draw(WinDialogItem *p, const Box &b) {
        const int w = b.ex - b.sx + 1;
        At(b.sx, b.sy);
        switch (p->kind) {
        case WIN_ITEM_LINE:
            SetAttribute(0);
            DrawLine(p, b, w);
            break;
        case WIN_ITEM_CMD_CHECKBOX:
        case WIN_ITEM_CMD_CHECKBOX_WIDE:
        case WIN_ITEM_CMD_RADIO:
        case WIN_ITEM_CMD_RADIO_WIDE: {
            const CBF_entry *entry = TableEntry(p);
            if (!entry)
                break;
            const bool check = p->kind == WIN_ITEM_CMD_CHECKBOX || p->kind == WIN_ITEM_CMD_CHECKBOX_WIDE;
            const bool set = check ? CheckBoxOn(p) : VariableSelects(p);
            const bool wide = p->kind == WIN_ITEM_CMD_CHECKBOX_WIDE || p->kind == WIN_ITEM_CMD_RADIO_WIDE;
            DrawBox(set, SkipPrefix(entry->softkey), EntryUnusable(entry) ? kUnusable : kUnsetLabel, w, wide);
            break;
        }
        case WIN_ITEM_CHECKBOX:
        case WIN_ITEM_SCRIPT_CHECKBOX:
            DrawBox(CheckBoxOn(p), SkipPrefix(Label(p)), kUnsetLabel, w, p->kind == WIN_ITEM_SCRIPT_CHECKBOX);
            break;
        case WIN_ITEM_RADIO:
        case WIN_ITEM_SCRIPT_CHOOSEBOX: {
            const int state = StateQuery(p);
            const bool set = p->callback ? state == 1 : VariableSelects(p);
            DrawBox(set, SkipPrefix(Label(p)), p->callback && state >= 2 ? kUnusable : kUnsetLabel, w,
                    p->kind == WIN_ITEM_SCRIPT_CHOOSEBOX);
            break;
        }
        case WIN_ITEM_CMD_BUTTON: {
            const CBF_entry *entry = TableEntry(p);
            if (entry)
                DrawButton(SkipPrefix(entry->softkey), EntryUnusable(entry), w);
            break;
        }
        case WIN_ITEM_TEXTBUTTON: {
            const char *label = Label(p);
            if (label[0] >= 2 && label[0] <= 4 && label[1])
                label += 2;
            DrawButton(label, (StateQuery(p) & 2) != 0, w);
            break;
        }
        case WIN_ITEM_BUTTON:
        case WIN_ITEM_SCRIPT_BUTTON:
        case WIN_ITEM_DEFBUTTON:
        case WIN_ITEM_STOPBUTTON:
            DrawButton(SkipPrefix(Label(p)), (StateQuery(p) & 2) != 0, w);
            break;
        case WIN_ITEM_FRAME:
            DrawFrame(p, b, w, fine_);
            break;
        case WIN_ITEM_CMD_EDIT: {
            const CBF_entry *entry = TableEntry(p);
            if (!entry)
                break;
            ItemText t;
            GetCallbackText(p, t);
            DrawTextField(t.text, EntryUnusable(entry) || t.state ? kFrame : kField, w, true);
            break;
        }
        case WIN_ITEM_HIDDEN:
            Sink().cursorColumn += 10;
            Mark(Glyph(4));
            break;
        case WIN_ITEM_OUTPUT:
        case WIN_ITEM_OUTPUT_FIELD:
        case WIN_ITEM_SCRIPT_TEXT:
        case WIN_ITEM_DYNAMIC: {
            ItemText t;
            GetItemText(p, t);
            const bool endMark = p->kind == WIN_ITEM_OUTPUT || p->kind == WIN_ITEM_OUTPUT_FIELD;
            DrawTextField(t.text, kItemText, w, endMark);
            break;
        }
        case WIN_ITEM_STATIC: {
            ItemText t;
            GetItemText(p, t);
            DrawTextField(SkipPrefix(t.text), kItemText, w, false);
            break;
        }
        case WIN_ITEM_EDIT_VARIANT:
        case WIN_ITEM_LEDIT:
        case WIN_ITEM_TEXT_VARIANT:
        case WIN_ITEM_LTEXT: {
            ItemText t;
            GetItemText(p, t);
            const bool input = p->kind == WIN_ITEM_EDIT_VARIANT || p->kind == WIN_ITEM_LEDIT;
            const bool endMark = p->kind == WIN_ITEM_EDIT_VARIANT || p->kind == WIN_ITEM_TEXT_VARIANT;
            DrawTextField(t.text, input ? kInputText : kItemText, w, endMark);
            break;
        }
        case WIN_ITEM_GAUGE:
        case WIN_ITEM_BAR:
            DrawGauge(p);
            break;
        case WIN_ITEM_MEDIT:
        case WIN_ITEM_DEFMEDIT:
            break;
        case WIN_ITEM_TREEBUTTON: {
            const auto *text = static_cast<const char *>(p->variable);
            const bool expanded = (text && *text) || p->valueWord != 0;
            Mark(Glyph(0));
            SetAttribute(kUnsetLabel);
            Char(expanded ? '-' : '+');
            break;
        }
        case WIN_ITEM_INFOTEXT:
            DrawInfoText(p, b, w);
            break;
        case WIN_ITEM_HIDDENEDIT: {
            ItemText t;
            GetCallbackText(p, t);
            SetAttribute(0);
            Repeat('*', std::min(static_cast<int>(std::strlen(t.text)), std::max(w - 1, 0)));
            break;
        }
        default: { // the edit fields (10, 16, 28, 40, 41) and every kind without a rule of its own
            ItemText t;
            GetCallbackText(p, t);
            const std::uint32_t attribute = t.state == 2 ? kFrame : t.state == 3 ? kItemText : kField;
            const bool blank = p->kind == WIN_ITEM_SCRIPT_EDIT || p->kind == WIN_ITEM_DEFEDIT ||
                               p->kind == WIN_ITEM_HOTEDIT || p->kind == WIN_ITEM_DEFHOTEDIT;
            DrawTextField(t.text, attribute, w, !blank);
            break;
        }
        }
    }
};

bool IsSavedWindow(const WinRecord *window) {
    return g.saved && g.saved == window && window->creationSerial == g.savedSerial;
}

// A widened window that has been closed since can no longer be restored; its record is dropped
// so that the next dialog can be widened.
void ForgetClosedWindow() {
    if (g.saved && !(WIN_IsListed(g.saved) && g.saved->creationSerial == g.savedSerial))
        g.saved = nullptr;
}

// ---- panels ----

bool ToRightEdge(std::int32_t width) {
    return (static_cast<std::uint32_t>(width) & 0xC0000000u) == 0xC0000000u;
}

struct PanelWalk {
    bool draw;
    WinClipRect clip;
};

WinPanelExtent Panels(WinPanelItem *array, int originX, int originY, const PanelWalk &walk) {
    WinPanelExtent largest{-1, -1};
    bool any = false;
    int previousX = originX - 1, previousY = originY - 1;
    for (WinPanelItem *p = array; p && p->mask; ++p) {
        if (!(p->mask & g.panelMask))
            continue;
        const int xMode = WIN_ItemPosMode(p->x), yMode = WIN_ItemPosMode(p->y);
        if (xMode == WIN_POS_IGNORED || xMode == WIN_POS_NEXT || yMode == WIN_POS_IGNORED)
            continue;
        int sx = 0, ex = 0, sy = 0, ey = 0;
        const int yOffset = WIN_ItemPosOffset(p->y), xOffset = WIN_ItemPosOffset(p->x);
        if (yMode == WIN_POS_ABSOLUTE) {
            sy = originY + yOffset;
            ey = originY + p->height;
        } else if (yMode == WIN_POS_RELATIVE) {
            sy = previousY + 1 + yOffset;
            ey = sy + std::max(p->height - 1, 0);
        } else {
            sy = previousY + 1;
            ey = sy + p->height;
        }
        sx = xMode == WIN_POS_ABSOLUTE ? originX + xOffset : previousX + 1 + xOffset;
        const bool rightEdge = ToRightEdge(p->width);
        if (rightEdge)
            ex = walk.draw ? std::max(walk.clip.lastColumn, sx) : sx;
        else
            ex = xMode == WIN_POS_ABSOLUTE ? originX + p->width : sx + std::max(p->width - 1, 0);
        if (walk.draw)
            WIN_Sink().ops->SetCursor(sx, sy);
        if (p->draw) {
            if (walk.draw && ex >= walk.clip.firstColumn && sx <= walk.clip.lastColumn &&
                ey >= walk.clip.firstLine && sy <= walk.clip.lastLine)
                p->draw(p);
        } else if (p->sub) {
            const WinPanelExtent sub =
                Panels(static_cast<WinPanelItem *>(const_cast<void *>(p->sub)), sx, sy, walk);
            if (sub.lastLine >= 0 || sub.lastColumn >= 0) {
                ex = sub.lastColumn;
                ey = sub.lastLine;
            }
        }
        largest.lastColumn = any ? std::max(largest.lastColumn, ex) : ex;
        largest.lastLine = any ? std::max(largest.lastLine, ey) : ey;
        any = true;
        previousX = ex;
        previousY = ey;
        g.panelPreviousColumn = ex;
        g.panelPreviousLine = ey;
    }
    return largest;
}

} // namespace

void WIN_SetTextGlyphs(const std::uint8_t glyphs[WIN_TEXT_GLYPH_COUNT]) {
    std::memcpy(g.glyphs, glyphs, sizeof g.glyphs);
}

std::uint8_t WIN_TextGlyph(int index) {
    return index >= 0 && index < WIN_TEXT_GLYPH_COUNT ? g.glyphs[index] : 0;
}

void WIN_DrawDialogAsText() {
    WinRecord *w = WIN_CurrentWindow();
    if (!w)
        return;
    ForgetClosedWindow();
    if (!g.saved) {
        g.saved = w;
        g.savedSerial = w->creationSerial;
        g.contentWidth = w->contentWidth;
        g.contentHeight = w->contentHeight;
        g.width = w->width;
        g.height = w->height;
        const int widened = std::min(w->contentWidth + (w->contentWidth + 3) / 4, WIN_MAX_WIDTH);
        w->contentWidth = widened;
        w->width = widened;
        WIN_RecomputeDataArea(w);
        WIN_AllocateCells(w);
    }
    SetAttribute(kItemText);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    At(0, 0);
    WIN_BlankArea();
    At(0, 0);
    WIN_DrawDialogItemsText(w, w->items, w->itemMask);
}

void WIN_RestoreDialogSize() {
    WinRecord *w = WIN_CurrentWindow();
    ForgetClosedWindow();
    // Any widened window gets its size back, not only one on the fine grid: a window left wide
    // would also keep every other dialog from being widened.
    if (!w || !IsSavedWindow(w))
        return;
    w->contentWidth = g.contentWidth;
    w->contentHeight = g.contentHeight;
    w->width = g.width;
    w->height = g.height;
    WIN_RecomputeDataArea(w);
    g.saved = nullptr;
}

void WIN_DrawDialogItemsText(WinRecord *window, WinDialogItem *items, std::uint32_t mask) {
    if (!items)
        return;
    const std::uint64_t attribute = Sink().attribute;
    const int originX = Sink().cursorColumn, originY = Sink().cursorLine;
    TextWalker(window, mask).Start(items, originX, originY);
    Sink().attribute = attribute;
}

void WIN_DrawPanels(WinPanelItem *array, std::uint32_t mask) {
    WIN_SelectOutputArea(WIN_AREA_BODY);
    At(0, 0);
    WinRecord *w = WIN_CurrentWindow();
    if (w && (w->updateFlags & kFullRedraw)) {
        WIN_BlankArea();
        WIN_SetHScrollBar(w->contentWidth, static_cast<int>(w->viewState[0]), w->dataColumns);
        WIN_SetVScrollBar(w->contentHeight, static_cast<int>(w->viewState[1]), w->dataLines);
        At(0, 0);
    }
    g.panelMask = mask;
    WIN_LayoutPanels(array);
}

void WIN_DrawPanelsPlain(WinPanelItem *array) {
    SetAttribute(0);
    WIN_DrawPanels(array, 0xFFFFFFFFu);
}

WinPanelExtent WIN_LayoutPanels(WinPanelItem *array) {
    const PanelWalk walk{true, WIN_SinkClip()};
    return Panels(array, Sink().cursorColumn, Sink().cursorLine, walk);
}

int WIN_MeasurePanels(WinRecord *window, WinPanelItem *array, std::uint32_t mask) {
    (void)window; // the layout does not depend on the window's size: right-edge items count from their start
    const std::uint32_t saved = g.panelMask;
    g.panelMask = mask;
    const WinPanelExtent extent = Panels(array, 0, 0, PanelWalk{false, {}});
    g.panelMask = saved;
    return extent.lastLine + 1;
}

void WIN_DrawPanelLabel(WinPanelItem *item) {
    if (!item || !item->sub)
        return;
    const std::uint64_t attribute = Sink().attribute;
    SetAttribute(WIN_PANEL_LABEL_ATTRIBUTE);
    Sink().ops->PutString(static_cast<const char *>(item->sub));
    Sink().attribute = attribute;
}

void WIN_ResetDialogText() {
    std::memcpy(g.glyphs, kDefaultGlyphs, sizeof g.glyphs);
    g.saved = nullptr;
    g.savedSerial = 0;
    g.panelMask = 0;
    g.panelPreviousColumn = g.panelPreviousLine = -1;
}

QVX_REGISTER_RESET(WIN_ResetDialogText, QVX_RESET_WINDOWS)
