#include "win/output/dialogmsg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "host/messages.h"
#include "win/displaylist.h"
#include "win/menu/compile.h"
#include "win/menu/display.h"
#include "win/output/dialogitems.h"
#include "win/window.h"

namespace {

constexpr std::size_t kTextMax = WIN_ITEM_TEXT_MAX;
// Room a description needs besides its text: opcode, four numbers of up to 3 bytes, NUL.
constexpr std::size_t kDescriptionOverhead = 14;
constexpr std::size_t kInfoTextOverhead = 18;
constexpr std::uint32_t kGreyedEntryFlags = CBF_FLAGDISABLED | CBF_FLAGLOCKED | CBF_FLAGOWNER;
constexpr int kListCapacity = 256;
constexpr int kLongListCapacity = 4096;

// Description opcode of a kind; 0 for kinds without a description.
int Opcode(int kind) {
    static constexpr std::uint8_t kOps[WIN_ITEM_KIND_COUNT] = {
        5,  1,  2,  3,  4,  6,  0,  2,  1,  3,  6,  7,  1,  2,  3,  1,  6,  7,  8,
        9,  9,  10, 10, 11, 11, 12, 2,  13, 14, 15, 16, 17, 18, 19, 20, 3,  21, 22,
        23, 24, 25, 26, 27, 28, 29, 30, 22, 31, 32, 33, 34, 35, 36, 0,  37, 0};
    return kind >= 0 && kind < WIN_ITEM_KIND_COUNT ? kOps[kind] : 0;
}

bool IsCommandTableKind(int kind) {
    return kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 15 || kind == 26;
}

int Capacity(const WinDialogItem *item) {
    return std::clamp(item->valueWord, 0, 0xFFFF);
}

std::string Str(const char *text) {
    return text ? text : "";
}

bool IsBlankOrControl(unsigned char c) {
    return c == ' ' || c < 0x20;
}

// Labels of check boxes, radio buttons and buttons: a leading prefix in square brackets, then the
// text without leading blanks up to a blank or control character that ends it.
std::string ButtonLabel(const char *text) {
    std::string out;
    if (!text)
        return out;
    const char *p = text;
    if (*p == '[') {
        if (const char *close = std::strchr(p, ']')) {
            out.assign(p, close + 1);
            p = close + 1;
        }
    }
    while (*p == ' ')
        ++p;
    for (; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (IsBlankOrControl(c)) {
            const auto next = static_cast<unsigned char>(p[1]);
            if (next == 0 || IsBlankOrControl(next))
                break;
        }
        out += *p;
    }
    return out;
}

std::string FrameTitle(const char *text) {
    if (!text)
        return {};
    if (*text == '\t')
        return text;
    while (*text == ' ')
        ++text;
    return text;
}

std::string LineCaption(const char *text) {
    std::string out;
    if (!text)
        return out;
    const char *p = text;
    if (*p == '\t') {
        out += *p++;
        if (*p == 0x14)
            ++p;
        while (*p && static_cast<unsigned char>(*p) >= 0x20)
            out += *p++;
        return out;
    }
    if (*p == 0x0B)
        out += *p++;
    if (*p == 0x14)
        ++p;
    while (*p == ' ')
        ++p;
    for (; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20)
            break;
        if (c == ' ') {
            const auto next = static_cast<unsigned char>(p[1]);
            if (next == 0 || IsBlankOrControl(next))
                break;
        }
        out += *p;
    }
    return out;
}

// The payload text of a description; `hasText` false for descriptions that end with a bare NUL.
std::string PayloadText(const WinDialogItem *item, bool *hasText) {
    *hasText = true;
    switch (item->kind) {
    case 1:
    case 2:
    case 3:
    case 15:
    case 26: {
        CBF_entry *entry = WIN_ItemCommandEntry(item);
        return ButtonLabel(entry ? CBF_GetEntryLabel(entry) : "");
    }
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
    case 27:
    case 35:
    case 37:
    case 48:
        return ButtonLabel(WIN_ItemLabel(item));
    case 4:
        return FrameTitle(WIN_ItemLabel(item));
    case 0:
        return LineCaption(WIN_ItemLabel(item));
    case 19:
    case 20:
    case 31:
    case 32:
    case 33:
    case 50:
    case 51:
    case 54:
        return Str(WIN_ItemLabel(item));
    case 49:
        return {};
    default:
        *hasText = false;
        return {};
    }
}

// Value-buffer bytes an item's records take.
std::size_t ValueSize(const WinDialogItem *item) {
    const std::size_t v = static_cast<std::size_t>(Capacity(item));
    switch (item->kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
    case 15:
    case 26:
    case 27:
    case 35:
    case 37:
    case 48:
    case 49:
    case 51:
        return 4;
    case 11:
    case 17:
    case 23:
    case 24:
    case 46:
        // Without capacity and callback the record holds the item's own text.
        if (v == 0 && !item->callback)
            return 7 + std::min<std::size_t>(Str(WIN_ItemLabel(item)).size() + 1, 0xFFFF);
        return v + 7;
    case 52:
        if (v == 0)
            return 7 + std::min<std::size_t>(Str(WIN_ItemLabel(item)).size(), 0xFFFF);
        return v + 7;
    case 5:
    case 10:
    case 16:
    case 21:
    case 22:
    case 25:
    case 28:
    case 29:
    case 30:
    case 40:
    case 41:
    case 54:
        return v + 7;
    case 19:
    case 20:
    case 34:
    case 36:
    case 42:
    case 43:
        return v + 272;
    case 38:
    case 39:
    case 44:
    case 45:
        return v + 12304;
    case 31:
    case 32:
        return v + 270;
    case 33:
        return 2 * v + 14;
    case 18:
    case 47:
        return 8;
    default:
        return 0;
    }
}

struct Box {
    int endX, endY, startX, startY;
};

// The rectangle sent for an item: the fine grid as laid out, the normal grid converted.
Box SentBox(const WinLaidItem &laid, int op, bool fine) {
    if (fine)
        return {laid.endX, laid.endY, laid.startX, laid.startY};
    int endX;
    const int kind = laid.item->kind;
    if (op == 4 || op == 5 || op == 34 || op == 35)
        endX = 2 * laid.endX + 1;
    else if (kind == 12 || kind == 13 || kind == 14 || kind == 15 || kind == 26 || kind == 48 || kind == 49)
        endX = 2 * laid.endX;
    else
        endX = 2 * laid.endX - 1;
    return {endX, 4 * laid.endY + 3, 2 * laid.startX, 4 * laid.startY};
}

void PutByte(std::uint8_t b) {
    WIN_PutListBytes(&b, 1);
}

// ---- value records ----

struct ValueWriter {
    std::uint8_t *buffer;
    std::size_t limit; // room for records (the terminating zero excluded)
    std::size_t used = 0;
    bool overflow = false;

    std::uint8_t *Take(std::size_t n) {
        if (overflow || n > limit - used) {
            overflow = true;
            return nullptr;
        }
        std::uint8_t *p = buffer + used;
        used += n;
        return p;
    }
    void Simple(int code, int number, std::uint8_t state) {
        if (std::uint8_t *p = Take(4)) {
            p[0] = static_cast<std::uint8_t>(code);
            p[1] = static_cast<std::uint8_t>(number);
            p[2] = static_cast<std::uint8_t>(number >> 8);
            p[3] = state;
        }
    }
    void Gauge(int number, std::uint8_t state, std::uint8_t a, std::uint8_t b) {
        if (std::uint8_t *p = Take(6)) {
            p[0] = WIN_VALUE_GAUGE;
            p[1] = static_cast<std::uint8_t>(number);
            p[2] = static_cast<std::uint8_t>(number >> 8);
            p[3] = state;
            p[4] = a;
            p[5] = b;
        }
    }
    // A text record of a fixed slot: 7 + capacity bytes, the text cut to the capacity.
    void Text(int code, int number, std::uint8_t state, int capacity, const char *text) {
        capacity = std::clamp(capacity, 0, 0xFFFF);
        std::uint8_t *p = Take(7 + static_cast<std::size_t>(capacity));
        if (!p)
            return;
        p[0] = static_cast<std::uint8_t>(code);
        p[1] = static_cast<std::uint8_t>(number);
        p[2] = static_cast<std::uint8_t>(number >> 8);
        p[3] = state;
        p[4] = static_cast<std::uint8_t>(capacity);
        p[5] = static_cast<std::uint8_t>(capacity >> 8);
        std::size_t n = text ? strnlen(text, static_cast<std::size_t>(capacity)) : 0;
        // A text cut at the capacity ends before a character it would split: the driver must
        // never get half a UTF-8 sequence.
        if (text && text[n] != 0)
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        if (n)
            std::memcpy(p + 6, text, n);
        std::memset(p + 6 + n, 0, static_cast<std::size_t>(capacity) + 1 - n);
    }
};

// The callback's state query, or the state the item's own fields give.
std::uint8_t QueryState(WinDialogItem *item) {
    return static_cast<std::uint8_t>(item->callback(item, nullptr, nullptr, nullptr));
}

// The callback's text (get); *state may be set by it.
std::string CallbackText(WinDialogItem *item, std::uint8_t *state) {
    std::string buffer(kTextMax + 1, '\0');
    char s = static_cast<char>(*state);
    const int n = item->callback(item, buffer.data(), &s, nullptr);
    *state = static_cast<std::uint8_t>(s);
    buffer.resize(static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(kTextMax))));
    buffer.resize(strnlen(buffer.c_str(), buffer.size()));
    return buffer;
}

std::string VariableText(const WinDialogItem *item) {
    return item->variable ? std::string(static_cast<const char *>(item->variable)) : std::string();
}

// The value text of a text kind: the callback's, else the bound text buffer.
std::string ValueText(WinDialogItem *item, std::uint8_t *state) {
    return item->callback ? CallbackText(item, state) : VariableText(item);
}

// The selected entry of a choice list: the callback's text, else the entry the index variable
// (an int, commas counted) selects.
std::string ChoiceText(WinDialogItem *item, std::uint8_t *state) {
    if (item->callback)
        return CallbackText(item, state);
    const std::string list = Str(WIN_ItemLabel(item));
    const int index = item->variable ? *static_cast<const int *>(item->variable) : 0;
    if (index < 0)
        return {};
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = list.find(',', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::size_t end = list.find(',', start);
    return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::uint8_t GreyedByEntry(const WinDialogItem *item) {
    if (!IsCommandTableKind(item->kind))
        return 0;
    CBF_entry *entry = WIN_ItemCommandEntry(item);
    return entry && (entry->type & kGreyedEntryFlags) ? 2 : 0;
}

void BuildRecords(WinRecord *window, WinDialogItem *item, int number, ValueWriter &out, int *stopButton) {
    const int kind = item->kind;
    const std::uint8_t greyed = GreyedByEntry(item);
    const std::uint8_t variable = item->variable ? *static_cast<const std::uint8_t *>(item->variable) : 0;
    std::uint8_t state = 0;
    switch (kind) {
    case 1:
    case 8:
    case 12:
    case 15:
        if (item->callback)
            state = QueryState(item);
        else
            state =
                ((variable & (item->valueWord & 0xFF)) != 0) != ((item->valueWord & WIN_CHECK_INVERTED) != 0);
        out.Simple(WIN_VALUE_CHECK, number, state | greyed);
        break;
    case 2:
    case 7:
    case 13:
    case 26:
        state = item->callback ? QueryState(item) : (variable == (item->valueWord & 0xFF) ? 1 : 0);
        out.Simple(WIN_VALUE_RADIO, number, state | greyed);
        break;
    case 35:
        if (stopButton)
            *stopButton = number;
        [[fallthrough]];
    case 3:
    case 9:
    case 14:
    case 27:
    case 48:
        state = item->callback ? QueryState(item) : 0;
        out.Simple(WIN_VALUE_BUTTON, number, state | greyed);
        break;
    case 49:
        out.Simple(WIN_VALUE_EXPANDER, number, item->callback ? QueryState(item) : variable);
        break;
    case 51:
        out.Simple(WIN_VALUE_EXPANDCHECK, number,
                   static_cast<std::uint8_t>(WIN_ExpandState(window, item) & 3));
        break;
    case 5:
    case 10:
    case 16:
    case 21:
    case 22:
    case 28:
    case 29:
    case 30:
    case 54: {
        const std::string text = ValueText(item, &state);
        out.Text(WIN_VALUE_EDIT, number, state | greyed, Capacity(item), text.c_str());
        break;
    }
    case 40:
    case 41: {
        const std::string text = ValueText(item, &state);
        out.Text(WIN_VALUE_HOTEDIT, number, state, Capacity(item), text.c_str());
        break;
    }
    case 11:
    case 17:
    case 23:
    case 24:
    case 46: {
        const std::string text = item->callback ? CallbackText(item, &state) : Str(WIN_ItemLabel(item));
        int capacity = Capacity(item);
        if (capacity == 0 && !item->callback)
            capacity = static_cast<int>(std::min<std::size_t>(text.size() + 1, 0xFFFF));
        out.Text(kind == 46 ? WIN_VALUE_DYNAMIC : WIN_VALUE_TEXT, number, state, capacity, text.c_str());
        break;
    }
    case 25: {
        const std::string text = item->callback ? CallbackText(item, &state) : Str(WIN_ItemLabel(item));
        out.Text(WIN_VALUE_FIELD, number, state, Capacity(item), text.c_str());
        break;
    }
    case 52: {
        const std::string text = item->callback ? CallbackText(item, &state) : Str(WIN_ItemLabel(item));
        std::size_t length = text.size();
        if (item->valueWord > 0)
            length = std::min(length, static_cast<std::size_t>(Capacity(item)));
        length = std::min<std::size_t>(length, 0xFFFF);
        out.Text(WIN_VALUE_INFOTEXT, number, state, static_cast<int>(length), text.c_str());
        break;
    }
    case 18:
    case 47: {
        std::uint8_t a = 0, b = 0;
        if (item->callback) {
            char bytes[kTextMax + 1] = {};
            char s = 0;
            item->callback(item, bytes, &s, nullptr);
            state = static_cast<std::uint8_t>(s);
            a = static_cast<std::uint8_t>(bytes[0]);
            b = static_cast<std::uint8_t>(bytes[1]);
        }
        out.Gauge(number, state, a, b);
        break;
    }
    case 19:
    case 20: {
        if (kind == 20)
            out.Text(WIN_VALUE_CHOICE, number, WIN_VALUE_LIST_STATE, Capacity(item), WIN_ItemLabel(item));
        const std::string text = ChoiceText(item, &state);
        out.Text(WIN_VALUE_CHOICE, number, state, kListCapacity, text.c_str());
        break;
    }
    case 31:
    case 32:
    case 33: {
        const int code = kind - 31 + WIN_VALUE_LISTBOX;
        out.Text(code, number, WIN_VALUE_LIST_STATE, Capacity(item), WIN_ItemLabel(item));
        const std::string text = ValueText(item, &state);
        out.Text(code, number, state, kind == 33 ? Capacity(item) : kListCapacity, text.c_str());
        break;
    }
    case 34:
    case 36:
    case 38:
    case 39:
    case 42:
    case 43:
    case 44:
    case 45: {
        const int code = kind >= 42 ? WIN_VALUE_HOTCOMBO : WIN_VALUE_COMBO;
        const bool longList = kind == 38 || kind == 39 || kind == 44 || kind == 45;
        out.Text(code, number, WIN_VALUE_LIST_STATE, Capacity(item), WIN_ItemLabel(item));
        const std::string text = ValueText(item, &state);
        out.Text(code, number, state, longList ? kLongListCapacity : kListCapacity, text.c_str());
        break;
    }
    default:
        break;
    }
}

bool IsTextCode(int code) {
    switch (code) {
    case WIN_VALUE_EDIT:
    case WIN_VALUE_TEXT:
    case WIN_VALUE_CHOICE:
    case WIN_VALUE_FIELD:
    case WIN_VALUE_LISTBOX:
    case WIN_VALUE_DLISTBOX:
    case WIN_VALUE_MLISTBOX:
    case WIN_VALUE_COMBO:
    case WIN_VALUE_DYNAMIC:
    case WIN_VALUE_HOTEDIT:
    case WIN_VALUE_HOTCOMBO:
    case WIN_VALUE_INFOTEXT:
        return true;
    default:
        return false;
    }
}

bool IsListCode(int code) {
    return code == WIN_VALUE_CHOICE || (code >= WIN_VALUE_LISTBOX && code <= WIN_VALUE_COMBO) ||
           code == WIN_VALUE_HOTCOMBO;
}

// The text bytes of a record slot differ (the current text ends with its NUL inside the slot).
bool TextDiffers(const std::uint8_t *current, const std::uint8_t *sent, std::size_t capacity) {
    for (std::size_t i = 0; i <= capacity; ++i) {
        if (current[i] != sent[i])
            return true;
        if (current[i] == 0)
            return false;
    }
    return false;
}

} // namespace

std::size_t WIN_DialogValueRecordSize(const std::uint8_t *p, std::size_t available) {
    if (available < 4 || p[0] == 0)
        return 0;
    std::size_t size;
    if (p[0] == WIN_VALUE_GAUGE)
        size = 6;
    else if (IsTextCode(p[0]))
        size = available >= 6 ? 7 + static_cast<std::size_t>(p[4] | (p[5] << 8)) : available + 1;
    else
        size = 4;
    return size <= available ? size : 0;
}

char *WIN_SubstituteItemText(char *end, char *start, const MenuRecord *substitutions) {
    *end = 0;
    for (const MenuRecord *t = substitutions; t; t = t->translations) {
        if (!t->text || std::strcmp(t->text, start) != 0)
            continue;
        const char *translation = t->text + std::strlen(t->text) + 1;
        const std::size_t n = strnlen(translation, kTextMax);
        std::memmove(start, translation, n);
        start[n] = 0;
        return start + n;
    }
    return end;
}

std::size_t WIN_WriteDialogDescription(WinRecord *window, WinDialogItem *items, std::uint32_t mask,
                                       const MenuRecord *substitutions) {
    if (!window)
        return 0;
    const bool fine = (window->creationFlags & WIN_CREATE_FINE_GRID) != 0;
    const std::vector<WinLaidItem> laid = WIN_LayoutDialogItems(window);
    std::size_t next = 0;
    std::size_t size = 0;
    std::vector<char> text(kTextMax + 1);
    WIN_ResetItemCounter();
    WIN_WalkItemNumbers(window, items, mask, [&](WinDialogItem *item, int) {
        size += ValueSize(item);
        const int op = Opcode(item->kind);
        if (op == 0)
            return;
        // Items that take a number but no place (ignored positions, the contents of an expandable
        // check box outside a group) are still described, so that the screen driver counts the
        // same numbers as the host.
        WinLaidItem where{item, 0, 0, 0, 0};
        bool placed = false;
        if (next < laid.size() && laid[next].item == item) {
            where = laid[next++];
            placed = true;
        }
        const Box box = placed ? SentBox(where, op, fine) : Box{0, 0, 0, 0};
        bool hasText = false;
        const std::string payload = PayloadText(item, &hasText);
        const std::size_t n = std::min(payload.size(), kTextMax);
        std::memcpy(text.data(), payload.data(), n);
        char *end = text.data() + n;
        if (hasText)
            end = WIN_SubstituteItemText(end, text.data(), substitutions);
        const std::size_t length = static_cast<std::size_t>(end - text.data());
        WIN_ContinueDialogDescription(window->windowNumber,
                                      length + (op == 36 ? kInfoTextOverhead : kDescriptionOverhead));
        PutByte(static_cast<std::uint8_t>(op));
        WIN_PutListNumber(box.endX);
        WIN_PutListNumber(box.endY);
        WIN_PutListNumber(box.startX);
        WIN_PutListNumber(box.startY);
        if (op == 36) {
            const std::uint32_t style = WIN_ItemStyleWord(item);
            for (int i = 0; i < 4; ++i)
                PutByte(static_cast<std::uint8_t>((style >> (8 * i)) | 0x80));
            PutByte(0);
            return;
        }
        WIN_PutListBytes(text.data(), length);
        PutByte(0);
    });
    return size;
}

void WIN_BuildDialogDescription(WinRecord *window) {
    if (!window)
        return;
    const MenuRecord *chain = nullptr;
    MENU_FindWindowButtons(window, &chain);
    PutByte('1');
    PutByte(static_cast<std::uint8_t>(window->windowNumber));
    const std::size_t size = WIN_WriteDialogDescription(window, window->items, window->itemMask, chain);
    PutByte(0);

    const std::size_t needed = size + 1;
    if (window->dialogValues.size() < needed ||
        window->dialogValuesSent.size() != window->dialogValues.size()) {
        window->dialogValues.clear();
        window->dialogValues.shrink_to_fit();
        window->dialogValuesSent.clear();
        window->dialogValuesSent.shrink_to_fit();
        try {
            window->dialogValues.resize(needed + 20);
            window->dialogValuesSent.resize(needed + 20);
        } catch (const std::bad_alloc &) {
            window->dialogValues = {};
            window->dialogValuesSent = {};
            HOST_ShowWarningMessage("#win_dlgovf");
        }
    }
    std::fill(window->dialogValues.begin(), window->dialogValues.end(), 0);
    std::fill(window->dialogValuesSent.begin(), window->dialogValuesSent.end(), 255);

    if (window->sent)
        WIN_FillCells(window->sent, WIN_CELL_CONTINUATION, WIN_CELL_CONTINUATION,
                      window->bufferWidth * window->bufferHeight);
    if (window->sentLineTags)
        std::fill(window->sentLineTags, window->sentLineTags + window->bufferHeight, -1);
    if (window->bufferHeight > 0)
        WIN_MarkCellsChanged(*window, 0, window->bufferHeight - 1);
}

std::uint8_t *WIN_BuildDialogValues(WinRecord *window, WinDialogItem *items, std::uint32_t mask,
                                    std::uint8_t *buffer, std::size_t size, int *stopButton) {
    if (!buffer || size == 0)
        return nullptr;
    ValueWriter out{buffer, size - 1};
    WinRecord *previous = WIN_CurrentWindow();
    if (window)
        WIN_SetCurrentWindow(window);
    WIN_WalkItemNumbers(window, items, mask, [&](WinDialogItem *item, int number) {
        if (!out.overflow)
            BuildRecords(window, item, number, out, stopButton);
    });
    WIN_SetCurrentWindow(previous);
    buffer[out.used] = 0;
    return out.overflow ? nullptr : buffer + out.used;
}

int WIN_SendDialogValueChanges(int windowNumber, const std::uint8_t *current, std::uint8_t *lastSent,
                               std::size_t size) {
    int sent = 0;
    std::size_t offset = 0;
    while (offset < size && current[offset] != 0) {
        const std::uint8_t *c = current + offset;
        std::uint8_t *s = lastSent + offset;
        const std::size_t recordSize = WIN_DialogValueRecordSize(c, size - offset);
        if (recordSize == 0)
            break;
        const int code = c[0];
        const bool stateDiffers = c[3] != s[3];
        bool differs;
        std::size_t wireText = 0; // text bytes with the NUL (text records)
        if (code == WIN_VALUE_GAUGE) {
            differs = stateDiffers || c[4] != s[4] || c[5] != s[5];
        } else if (IsTextCode(code)) {
            const std::size_t capacity = recordSize - 7;
            const bool textDiffers = TextDiffers(c + 6, s + 6, capacity);
            differs = (IsListCode(code) && c[3] == WIN_VALUE_LIST_STATE) ? textDiffers
                                                                         : stateDiffers || textDiffers;
            wireText = strnlen(reinterpret_cast<const char *>(c + 6), capacity) + 1;
        } else {
            differs = stateDiffers;
        }
        if (differs) {
            const std::size_t wire = code == WIN_VALUE_GAUGE ? 6 : 4 + wireText;
            WIN_ContinueDialogValues(windowNumber, wire);
            WIN_PutListBytes(c, 4);
            if (code == WIN_VALUE_GAUGE)
                WIN_PutListBytes(c + 4, 2);
            else if (wireText)
                WIN_PutListBytes(c + 6, wireText);
            std::memcpy(s, c, recordSize);
            // A changed list box list is followed by its selection, which the driver must be told
            // again.
            if (code >= WIN_VALUE_LISTBOX && code <= WIN_VALUE_MLISTBOX && c[3] == WIN_VALUE_LIST_STATE &&
                offset + recordSize + 4 <= size && current[offset + recordSize] == code)
                lastSent[offset + recordSize + 3] = 255;
            ++sent;
        }
        offset += recordSize;
    }
    return sent;
}

void WIN_ForceDialogItemResend(WinRecord *window, int number) {
    if (!window || window->dialogValues.empty() ||
        window->dialogValuesSent.size() != window->dialogValues.size())
        return;
    const std::uint8_t *current = window->dialogValues.data();
    std::uint8_t *sent = window->dialogValuesSent.data();
    const std::size_t size = window->dialogValues.size();
    const char *entered = WIN_DialogEnteredText();
    std::size_t offset = 0;
    while (offset < size && current[offset] != 0) {
        const std::size_t recordSize = WIN_DialogValueRecordSize(current + offset, size - offset);
        if (recordSize == 0)
            break;
        const std::uint8_t *c = current + offset;
        std::uint8_t *s = sent + offset;
        if ((c[1] | (c[2] << 8)) == number && c[3] != WIN_VALUE_LIST_STATE) {
            if (c[0] == WIN_VALUE_HOTEDIT || c[0] == WIN_VALUE_HOTCOMBO) {
                const std::size_t capacity = recordSize - 7;
                const std::size_t n = strnlen(entered, capacity);
                std::memcpy(s + 6, entered, n);
                std::memset(s + 6 + n, 0, capacity + 1 - n);
            } else {
                s[3] = 255;
            }
        }
        offset += recordSize;
    }
}
