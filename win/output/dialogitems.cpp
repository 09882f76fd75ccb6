#include "win/output/dialogitems.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "host/error.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "win/displaylist.h"
#include "win/input/cmdline.h"
#include "win/input/events.h"
#include "win/output/dialogmsg.h"
#include "win/output/format.h"
#include "win/output/textutil.h"
#include "win/window.h"

namespace {

// The group a kind-50 item opens while its contents are laid out.
struct Group {
    int startX, startY;
    int extentX, extentY;
    int titleCursor, titleLineEnd;
    int insetX, insetY;
};

struct LayoutState {
    int carriedX = 0, carriedY = 0;
    int maxX = 0, maxY = 0;
    int frameExtent = 0;
    bool laidOut = false;
    Group *group = nullptr;
    std::vector<WinLaidItem> *out = nullptr;
};

struct DialogItemState {
    std::uint16_t counter = 0;
    LayoutState layout;
    bool descriptionsSuspended = false;
    std::string enteredText;
};
DialogItemState g;

bool IsFine(std::uint32_t flags) {
    return (flags & WIN_CREATE_FINE_GRID) != 0;
}

// The matching records of an array and its kind-55 continuations, in order; fn returns false to stop.
template <typename Fn> bool ForEachMatching(WinDialogItem *items, std::uint32_t mask, Fn fn) {
    for (WinDialogItem *it = items; it;) {
        if (it->mask == 0) {
            if (it->kind == WIN_ITEM_CONTINUE && it->text) {
                it = WIN_ItemTextList(it);
                continue;
            }
            break;
        }
        if ((it->mask & mask) && !fn(it))
            return false;
        ++it;
    }
    return true;
}

WinDialogItem *FirstMatching(WinDialogItem *items, std::uint32_t mask) {
    WinDialogItem *first = nullptr;
    ForEachMatching(items, mask, [&](WinDialogItem *it) {
        first = it;
        return false;
    });
    return first;
}

std::uint8_t VariableByte(const WinDialogItem *item) {
    return item->variable ? *static_cast<const std::uint8_t *>(item->variable) : 0;
}

bool CheckBoxOn(const WinDialogItem *item) {
    const bool set = (VariableByte(item) & (item->valueWord & 0xFF)) != 0;
    return set != ((item->valueWord & WIN_CHECK_INVERTED) != 0);
}

// Start and end on one axis by the coordinate word's position mode.
void Axis(std::int32_t word, std::int32_t size, int origin, int previousEnd, int *start, int *end) {
    const std::int32_t offset = WIN_ItemPosOffset(word);
    switch (WIN_ItemPosMode(word)) {
    case WIN_POS_ABSOLUTE:
        *start = origin + offset;
        *end = origin + size;
        break;
    case WIN_POS_RELATIVE:
        *start = previousEnd + 1 + offset;
        *end = *start + std::max(size - 1, 0);
        break;
    default: // next
        *start = previousEnd + 1;
        *end = *start + size;
        break;
    }
}

int TextLength(const char *text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

// Width of an expandable check box's label on the group's title line.
int ExpandLabelWidth(const char *label) {
    int width = 1;
    if (!label)
        return width;
    const char *p = label;
    while (*p == ' ') {
        ++width;
        ++p;
    }
    if (*p == '[') {
        if (const char *close = std::strchr(p, ']')) {
            width += 3;
            p = close + 1;
        }
    }
    return width + TextLength(p);
}

void Emit(const WinLaidItem &laid) {
    if (g.layout.out)
        g.layout.out->push_back(laid);
}

void Walk(WinRecord *window, int originX, int originY, WinDialogItem *items, std::uint32_t mask,
          std::uint32_t flags, bool firstItem) {
    LayoutState &l = g.layout;
    const bool fine = IsFine(flags);
    int previousX = l.carriedX, previousY = l.carriedY;
    int largestX = l.carriedX, largestY = l.carriedY;
    WinDialogItem *first = FirstMatching(items, mask);
    if (first && WIN_ItemPosMode(first->y) == WIN_POS_NEXT) {
        previousY = originY - 1;
        if (firstItem && first->kind != WIN_ITEM_SUBLIST)
            previousY = originY + (fine ? 3 : 0);
    }
    ForEachMatching(items, mask, [&](WinDialogItem *it) {
        // Hidden items take no space, so that hiding a sub-list leaves no gap.
        if (WIN_ItemPosMode(it->x) == WIN_POS_IGNORED || WIN_ItemPosMode(it->y) == WIN_POS_IGNORED ||
            it->kind == WIN_ITEM_HIDDEN)
            return true;
        int sx, ex, sy, ey;
        Axis(it->y, it->y2, originY, previousY, &sy, &ey);
        Axis(it->x, it->x2, originX, previousX, &sx, &ex);
        bool raises = true;
        // A frame sized by the items before it encloses them; the next item follows those items.
        bool counts = true;
        switch (it->kind) {
        case WIN_ITEM_FRAME:
            counts = it->x2 != -1 && it->y2 != -1;
            if (it->y2 == -1)
                ey = previousY + (fine ? 4 : 1);
            if (it->x2 == -1)
                ex = previousX + (fine ? 2 : 1);
            if (ex + 1 >= l.frameExtent)
                l.frameExtent = ex + 1;
            Emit({it, sx, sy, ex, ey});
            break;
        case WIN_ITEM_SUBLIST:
            l.carriedX = ex;
            l.carriedY = ey;
            Walk(window, sx, sy, WIN_ItemTextList(it), mask, flags, firstItem && it == first);
            ex = std::max(ex, l.carriedX);
            ey = std::max(ey, l.carriedY);
            break;
        case WIN_ITEM_GROUPBOX: {
            const int title = TextLength(WIN_ItemLabel(it));
            Group group{sx,
                        sy,
                        std::max(sx, ex),
                        std::max(sy, ey),
                        fine ? sx + 2 * title + 1 : sx + title + 1,
                        sy + (fine ? 7 : 2),
                        fine ? 2 : 1,
                        fine ? 7 : 2};
            const std::size_t slot = l.out ? l.out->size() : 0;
            Emit({it, sx, sy, ex, ey});
            Group *outer = l.group;
            l.group = &group;
            l.carriedX = ex;
            l.carriedY = ey;
            Walk(window, sx, sy, WIN_ItemVariableList(it), mask, flags, false);
            l.group = outer;
            ex = std::max(ex, l.carriedX);
            ey = std::max(ey, l.carriedY);
            if (l.out) {
                // The box the description shows: the group, or its title where that reaches further.
                const int titleEnd = fine ? sx + 2 * title + 1 : sx + title + 1;
                (*l.out)[slot] = {it, sx, sy, std::max(ex, titleEnd), std::max(ey, sy + (fine ? 7 : 2))};
            }
            break;
        }
        case WIN_ITEM_EXPANDCHECK: {
            Group *group = l.group;
            if (!group || !window) {
                raises = false;
                Emit({it, sx, sy, ex, ey});
                break;
            }
            const bool on = (WIN_ExpandState(window, it) & 1) != 0;
            group->titleCursor += ExpandLabelWidth(WIN_ItemLabel(it)) * (fine ? 2 : 1);
            if (on) {
                l.carriedX = ex;
                l.carriedY = ey;
                Walk(window, group->startX + group->insetX, group->startY + group->insetY,
                     WIN_ItemVariableList(it), mask, flags, false);
                ex = std::max(ex, l.carriedX + (fine ? 2 : 1));
                ey = std::max(ey, l.carriedY + (fine ? 4 : 1));
            } else {
                ex = ey = 0;
            }
            ex = std::max({ex, group->titleCursor, group->extentX});
            ey = std::max({ey, group->titleLineEnd, group->extentY});
            group->extentX = ex;
            group->extentY = ey;
            l.frameExtent = std::max(l.frameExtent, ex + 1);
            Emit({it, group->startX, group->startY, ex, ey});
            break;
        }
        case WIN_ITEM_CONTINUE:
            break;
        default:
            Emit({it, sx, sy, ex, ey});
            break;
        }
        if (raises) {
            largestX = std::max(largestX, ex);
            largestY = std::max(largestY, ey);
            l.maxX = std::max(l.maxX, ex);
            l.maxY = std::max(l.maxY, ey);
            l.laidOut = true;
        }
        if (counts) {
            previousX = ex;
            previousY = ey;
        }
        return true;
    });
    l.carriedX = largestX;
    l.carriedY = largestY;
}

void ResetLayout() {
    g.layout.carriedX = g.layout.carriedY = 0;
    g.layout.maxX = g.layout.maxY = 0;
    g.layout.frameExtent = 0;
    g.layout.laidOut = false;
    g.layout.group = nullptr;
}

void Measure(WinRecord *window, std::vector<WinLaidItem> *out) {
    ResetLayout();
    g.layout.out = out;
    WIN_LayoutItems(window, 0, 0, window->items, window->itemMask, window->creationFlags,
                    window->items != nullptr);
    g.layout.out = nullptr;
}

// Runs text as a command line of the window's device (the window is current).
void Run(const std::string &text) {
    WIN_ExecuteDeviceCommand(text.c_str());
}

// The first `limit` bytes of a + b.
std::string Joined(const char *a, const char *b, std::size_t limit) {
    std::string text = a ? a : "";
    if (text.size() > limit)
        text.resize(limit);
    const std::size_t room = limit - text.size();
    const std::size_t n = b ? strnlen(b, room) : 0;
    text.append(b ? b : "", n);
    return text;
}

// Calls the callback with a command buffer of WIN_ITEM_TEXT_MAX bytes that starts as `initial`;
// runs the buffer when the callback asks for it.
void RunThroughCallback(WinDialogItem *item, const std::string &initial, char state, const char *text) {
    std::string buffer(WIN_ITEM_TEXT_MAX + 1, '\0');
    std::memcpy(buffer.data(), initial.data(), std::min(initial.size(), WIN_ITEM_TEXT_MAX));
    const int result = item->callback(item, buffer.data(), &state, text);
    buffer[WIN_ITEM_TEXT_MAX] = 0;
    if (result != 0)
        Run(buffer.c_str());
}

void Activate(WinDialogItem *item) {
    const char *command = item->command;
    switch (WIN_ItemClass(item->kind)) {
    case 'T':
        if (item->callback)
            RunThroughCallback(item, command ? command : "", 0, command ? command : "");
        else if (command)
            Run(std::string(command) + (CheckBoxOn(item) ? " OFF" : " ON"));
        break;
    case 'R':
        if (item->callback)
            RunThroughCallback(item, command ? command : "", 0, command ? command : "");
        else if (command)
            Run(command);
        break;
    case 'E': {
        const std::string entered = g.enteredText.substr(0, WIN_ITEM_TEXT_MAX);
        if (item->callback)
            RunThroughCallback(item, Joined(command, entered.c_str(), WIN_ITEM_TEXT_MAX), 1, entered.c_str());
        else if (command && *command)
            Run(Joined(command, entered.c_str(), WIN_ITEM_TEXT_MAX));
        break;
    }
    default:
        break;
    }
}

// Tests the command once in the interpreter's checking pass: 2 (greyed) when it is rejected.
int TestCommand(const char *command) {
    return command && CBF_CheckCommandText(command) != 0 ? 2 : 0;
}

// The entry of a comma-separated list at index (commas counted) into out; its length.
int ChoiceEntry(const char *list, int index, char *out, int size) {
    int n = 0;
    if (list && index >= 0) {
        const char *p = list;
        for (int i = 0; i < index && p; ++i) {
            p = std::strchr(p, ',');
            if (p)
                ++p;
        }
        if (p)
            while (p[n] && p[n] != ',' && n < size - 1) {
                out[n] = p[n];
                ++n;
            }
    }
    out[n] = 0;
    return n;
}

int ChoiceIndex(const WinDialogItem *item) {
    return item->variable ? *static_cast<const int *>(item->variable) : 0;
}

// The label of the table entry whose value equals the variable, as the command choice shows it.
std::string CommandChoiceLabel(WinDialogItem *item, std::intptr_t value) {
    auto *table = static_cast<CBF_entry *>(item->valuePointer);
    CBF_entry *entry = table ? CBF_FindEntryByValue(table, value) : nullptr;
    if (!entry)
        return {};
    char fitted[129];
    const int n = WIN_FitString(fitted, CBF_GetEntryLabel(entry), 128, WIN_FIT_SKIP_LEADING);
    fitted[std::clamp(n, 0, 128)] = 0;
    const char *p = fitted;
    while (*p == ' ')
        ++p;
    return p;
}

int CommandChoice(WinDialogItem *item, char *buffer, const char *text, std::intptr_t value) {
    auto *table = static_cast<CBF_entry *>(item->valuePointer);
    const std::string label = CommandChoiceLabel(item, value);
    if (text)
        return label == text ? 0 : 1;
    if (table && item->text && item->valueWord > 0) {
        auto *list = static_cast<char *>(const_cast<void *>(item->text));
        CBF_entry *current = CBF_FindEntryByValue(table, value);
        WIN_CommandChoiceList(table, list, item->valueWord, false, current);
    }
    if (!buffer)
        return 0;
    std::memcpy(buffer, label.c_str(), label.size() + 1);
    return static_cast<int>(label.size());
}

} // namespace

char WIN_ItemClass(int kind) {
    switch (kind) {
    case 1:
    case 8:
    case 12:
    case 15:
        return 'T';
    case 2:
    case 3:
    case 7:
    case 9:
    case 13:
    case 14:
    case 26:
    case 27:
    case 35:
    case 48:
    case 49:
    case 51:
        return 'R';
    case 5:
    case 10:
    case 16:
    case 19:
    case 20:
    case 21:
    case 22:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 36:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 54:
        return 'E';
    default:
        return '-';
    }
}

void WIN_ResetItemCounter() {
    g.counter = 0;
}

int WIN_ItemCounter() {
    return g.counter;
}

int WIN_ExpandState(WinRecord *window, WinDialogItem *item) {
    if (item->callback) {
        WinRecord *previous = WIN_CurrentWindow();
        if (window)
            WIN_SetCurrentWindow(window);
        const int state = item->callback(item, nullptr, nullptr, nullptr);
        WIN_SetCurrentWindow(previous);
        return state;
    }
    if (item->valuePointer)
        return *static_cast<const std::uint8_t *>(item->valuePointer) == (item->valueWord & 0xFF) ? 1 : 0;
    return item->valueWord;
}

void WIN_WalkItemNumbers(WinRecord *window, WinDialogItem *items, std::uint32_t mask,
                         const WinItemVisitor &visit) {
    ForEachMatching(items, mask, [&](WinDialogItem *it) {
        switch (it->kind) {
        case WIN_ITEM_HIDDEN:
            return true;
        case WIN_ITEM_SUBLIST:
            WIN_WalkItemNumbers(window, WIN_ItemTextList(it), mask, visit);
            return true;
        case WIN_ITEM_GROUPBOX: {
            const int number = g.counter++;
            visit(it, number);
            WIN_WalkItemNumbers(window, WIN_ItemVariableList(it), mask, visit);
            return true;
        }
        case WIN_ITEM_EXPANDCHECK:
            if (WIN_ExpandState(window, it) & 1)
                WIN_WalkItemNumbers(window, WIN_ItemVariableList(it), mask, visit);
            visit(it, g.counter++);
            return true;
        default:
            visit(it, g.counter++);
            return true;
        }
    });
}

WinDialogItem *WIN_FindDialogItem(WinRecord *window, WinDialogItem *items, std::uint32_t mask, int number) {
    WinDialogItem *found = nullptr;
    WIN_WalkItemNumbers(window, items, mask, [&](WinDialogItem *it, int n) {
        if (!found && n == number && it->kind != WIN_ITEM_LINE && it->kind != WIN_ITEM_GROUPBOX)
            found = it;
    });
    return found;
}

WinDialogItem *WIN_FindDialogItemOfWindow(WinRecord *window, int number) {
    if (!window)
        return nullptr;
    WIN_ResetItemCounter();
    return WIN_FindDialogItem(window, window->items, window->itemMask, number);
}

void WIN_LayoutItems(WinRecord *window, int originX, int originY, WinDialogItem *items, std::uint32_t mask,
                     std::uint32_t creationFlags, bool firstItem) {
    Walk(window, originX, originY, items, mask, creationFlags, firstItem);
}

WinLayoutResult WIN_LayoutResult() {
    return {g.layout.maxX, g.layout.maxY, g.layout.frameExtent, g.layout.laidOut};
}

std::vector<WinLaidItem> WIN_LayoutDialogItems(WinRecord *window) {
    std::vector<WinLaidItem> out;
    if (window)
        Measure(window, &out);
    return out;
}

int WIN_MeasureDialog(WinRecord *window) {
    if (!window)
        return 0;
    Measure(window, nullptr);
    const LayoutState &l = g.layout;
    const bool fine = IsFine(window->creationFlags);
    if (window->printed && (window->creationFlags & 0x10004u) == 0x10004u) {
        window->contentWidth = l.maxX;
        window->contentHeight = l.maxY;
    } else {
        if (!l.laidOut)
            window->contentWidth = 13;
        else if (fine)
            window->contentWidth = l.maxX / 2 + 1;
        else
            window->contentWidth = std::max(l.maxX, l.frameExtent);
        window->contentHeight = fine ? l.maxY / 4 + 1 : l.maxY + 1;
    }
    return window->contentHeight;
}

void WIN_MeasureDialogHeight(WinRecord *window) {
    if (!window)
        return;
    Measure(window, nullptr);
    const bool fine = IsFine(window->creationFlags);
    window->preferredHeight = fine ? g.layout.maxY / 4 + 1 : g.layout.maxY + 1;
    if (WIN_PendingPlacement().width < 0)
        window->preferredWidth = fine ? g.layout.maxX / 2 + 1 : g.layout.maxX + 1;
}

void WIN_SuspendDialogDescriptions(bool suspended) {
    g.descriptionsSuspended = suspended;
}

int WIN_FlushDialog(WinRecord *window) {
    if (!window || !window->items)
        return 1;
    if (window->updateRequest) {
        window->updateRequest = 0;
        WIN_SetDialogItems(window, window->items, window->itemMask);
    }
    if (window->updateFlags & WIN_UPDATE_LAYOUT) {
        if (g.descriptionsSuspended)
            return -1;
        window->updateFlags &= ~WIN_UPDATE_LAYOUT;
        WIN_SendDialogDescription(*window);
    }
    if (!window->dialogValues.empty()) {
        WIN_ResetItemCounter();
        int stop = -1;
        const std::uint8_t *end =
            WIN_BuildDialogValues(window, window->items, window->itemMask, window->dialogValues.data(),
                                  window->dialogValues.size(), &stop);
        if (!end)
            HOST_ShowWarningMessage("#win_dlgovf");
        window->stopButton = stop;
    }
    window->definitionPending = 0;
    return 1;
}

int WIN_DialogEventHook(WinRecord *window, int event) {
    if (!window || !window->items || event != WIN_EVENT_ITEM_ACTIVATED)
        return 0;
    WIN_ResetItemCounter();
    if (WinDialogItem *item = WIN_FindDialogItem(window, window->items, window->itemMask, WIN_PressedItem()))
        WIN_ActivateDialogItem(window, item);
    return 1;
}

void WIN_ActivateDialogItem(WinRecord *window, WinDialogItem *item) {
    if (!window || !item)
        return;
    WinRecord *previous = WIN_CurrentWindow();
    WIN_SetCurrentWindow(window);
    try {
        Activate(item);
    } catch (const HostErrorUnwind &) {
        // Reported by the raiser; the dialog stays usable.
    }
    // The command may have closed either window.
    WIN_SetCurrentWindow(previous && WIN_IsListed(previous) ? previous : nullptr);
}

void WIN_SetDialogEnteredText(const char *text) {
    g.enteredText = text ? text : "";
}

const char *WIN_DialogEnteredText() {
    return g.enteredText.c_str();
}

void WIN_DialogItemEvent(WinRecord *window, int kind, int number, const char *text) {
    if (!window || !(window->creationFlags & WIN_CREATE_DIALOG))
        return;
    WIN_SetDialogEnteredText(kind == 4 ? "" : text);
    WIN_PressLocalButton(window, number & 0x7FFF);
}

void WIN_SetSubListVisible(WinDialogItem *items, const WinDialogItem *subList, bool hidden) {
    for (WinDialogItem *it = items; it;) {
        if (it->mask == 0 && it->kind == WIN_ITEM_CONTINUE) {
            it = WIN_ItemTextList(it);
            continue;
        }
        if (it->mask == 0)
            break;
        if (it->text == subList)
            it->kind = hidden ? WIN_ITEM_HIDDEN : WIN_ITEM_SUBLIST;
        ++it;
    }
}

const char *WIN_DialogItemHelp(const WinDialogItem *item) {
    if (!item)
        return nullptr;
    if (item->help)
        return item->help;
    switch (item->kind) {
    case 1:
    case 2:
    case 5:
    case 15:
    case 26:
        if (CBF_entry *entry = WIN_ItemCommandEntry(item))
            return entry->helpandfilter;
        return nullptr;
    default:
        return nullptr;
    }
}

CBF_entry *WIN_ItemCommandEntry(const WinDialogItem *item) {
    CBF_entry *table = WIN_ItemCommandTable(item);
    if (!table || !item->command)
        return nullptr;
    CBF_entry *entry = WIN_FindCommandByLastWord(table, item->command);
    return entry && CBF_EntryType(entry) != CBF_TYPEEND ? entry : nullptr;
}

int WIN_ItemStateFromCommand(WinDialogItem *item, char *, char *, const char *text) {
    if (text)
        return 1;
    switch (item->valueWord) {
    case 0:
    case 2:
        return item->valueWord;
    case -1:
        item->valueWord = TestCommand(item->command);
        return item->valueWord;
    default:
        return TestCommand(item->command);
    }
}

int WIN_CheckItemState(WinDialogItem *item, char *, char *, const char *text) {
    if (text)
        return 1;
    int state = CheckBoxOn(item) ? 1 : 0;
    switch ((item->valueWord & WIN_CHECK_MODE_MASK) >> WIN_CHECK_MODE_SHIFT) {
    case 1:
        state |= TestCommand(item->command);
        break;
    case 2:
        state |= 2;
        break;
    case 3: {
        const int tested = TestCommand(item->command);
        item->valueWord = (item->valueWord & ~WIN_CHECK_MODE_MASK) | (tested << WIN_CHECK_MODE_SHIFT);
        state |= tested;
        break;
    }
    default:
        break;
    }
    return state;
}

int WIN_ChoiceItemText(WinDialogItem *item, char *buffer, char *, const char *text) {
    if (text)
        return 1;
    if (!buffer)
        return 0;
    return ChoiceEntry(WIN_ItemLabel(item), ChoiceIndex(item), buffer, static_cast<int>(WIN_ITEM_TEXT_MAX));
}

int WIN_ChoiceItemTextSet(WinDialogItem *item, char *buffer, char *state, const char *text) {
    if (!text)
        return WIN_ChoiceItemText(item, buffer, state, nullptr);
    int index = 0;
    const char *list = WIN_ItemLabel(item);
    const std::size_t length = std::strlen(text);
    int commas = 0;
    for (const char *p = list; p && *p; ++commas) {
        const char *end = std::strchr(p, ',');
        const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (n == length && std::strncmp(p, text, n) == 0) {
            index = commas;
            break;
        }
        p = end ? end + 1 : nullptr;
    }
    if (index > 127)
        index = 0;
    if (item->variable)
        *static_cast<int *>(item->variable) = index;
    return 1;
}

int WIN_CommandChoiceText(WinDialogItem *item, char *buffer, char *, const char *text) {
    const int value = item->variable ? *static_cast<const int *>(item->variable) : 0;
    return CommandChoice(item, buffer, text, value);
}

int WIN_CommandChoiceTextByte(WinDialogItem *item, char *buffer, char *, const char *text) {
    return CommandChoice(item, buffer, text, VariableByte(item));
}

int WIN_DecimalItemText(WinDialogItem *item, char *buffer, char *, const char *text) {
    if (text)
        return 1;
    if (!buffer)
        return 0;
    const std::int32_t value = item->variable ? *static_cast<const std::int32_t *>(item->variable) : 0;
    const int n = WIN_FormatSDecDot(buffer, value);
    buffer[n] = 0;
    return n;
}

int WIN_HexItemText(WinDialogItem *item, char *buffer, char *, const char *text) {
    if (text)
        return 1;
    if (!buffer)
        return 0;
    const std::uint32_t value = item->variable ? *static_cast<const std::uint32_t *>(item->variable) : 0;
    buffer[0] = '0';
    buffer[1] = 'x';
    const int n = 2 + WIN_FormatHexLeadDigit(buffer + 2, value);
    buffer[n] = 0;
    return n;
}

int WIN_TimeItemText(WinDialogItem *item, char *buffer, char *, const char *text) {
    if (text)
        return 1;
    if (!buffer)
        return 0;
    const std::int64_t value = item->variable ? *static_cast<const std::int64_t *>(item->variable) : 0;
    const int n = WIN_FormatTimeTrimmed(buffer, value);
    buffer[n] = 0;
    return n;
}

void WIN_ResetDialogItems() {
    g = DialogItemState{};
}

QVX_REGISTER_RESET(WIN_ResetDialogItems, QVX_RESET_WINDOWS)
