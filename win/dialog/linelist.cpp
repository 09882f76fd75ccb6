// The default operations that make a dialog a line list: drawing, selection, events and the
// column-header local menu.
#include "win/dialog/controls.h"
#include "win/dialog/dialogbase.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint32_t kSeparator = WIN_GLYPH_SEPARATOR;
constexpr std::uint32_t kFiller = WIN_GLYPH_FILLER;

void SetAttribute(std::uint64_t attribute) {
    WIN_Sink().attribute = attribute;
}
void SetCursor(int column, int line) {
    WIN_Sink().ops->SetCursor(column, line);
}
// Writes the character in the attribute (the attribute's low word is ORed into it).
void PutCell(std::uint64_t attribute, std::uint32_t character) {
    const WinCell cell = WIN_CellOf(attribute + 0);
    WIN_Sink().ops->PutCell(cell.code | character, cell.attribute);
}
void FillRect(int firstColumn, int firstLine, int lastColumn, int lastLine, std::uint64_t attribute,
              std::uint32_t character) {
    if (firstColumn > lastColumn || firstLine > lastLine)
        return;
    const WinCell cell = WIN_CellOf(attribute);
    WIN_Sink().ops->FillRect(lastColumn, lastLine, firstColumn, firstLine, cell.code | character,
                             cell.attribute);
}
// Blanks from the cursor to `column` in the attribute; a cursor beyond it is moved back.
void PadTo(int column, std::uint64_t attribute) {
    WinSinkState &sink = WIN_Sink();
    if (sink.cursorColumn < column) {
        SetAttribute(attribute);
        WIN_PadToColumn(column);
    } else {
        SetCursor(column, sink.cursorLine);
    }
}

} // namespace

bool CDialogBase::IsOnLine(const DialogMousePoint &point) const {
    return (point.zone == DLG_ZONE_PANE || point.zone == DLG_ZONE_BODY) && point.line >= 0 &&
           point.line < lineCount;
}

bool CDialogBase::IsLineHighlighted(int line, int key) const {
    if (!(selFlags & DLG_SEL_EXISTS))
        return false;
    const bool keyed = (selFlags & DLG_SEL_KEYED) != 0;
    if (selFlags & DLG_SEL_RANGES) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const SelectionRange &r) {
            return line >= r.first && line <= r.last && (!keyed || r.key == key);
        });
    }
    return line >= selFirst && line <= selLast && (!keyed || key == selKey);
}

// ---- drawing ----

bool CDialogBase::DrawFrameLines() {
    WinRecord *w = window;
    if (!w || !(w->updateFlags & 0x10002) || w->fixedColumns <= 0 || w->shownFixedColumns <= 0 ||
        w->shownFixedLines <= 0 || w->fixedLines < 2)
        return true;
    const int fc = w->fixedColumns, fl = w->fixedLines;
    const int titleColumns = std::clamp(w->sideTitleColumns, 0, fc);
    const int titleLines = std::clamp(w->topTitleLines, 0, fl);
    WIN_SelectOutputArea(WIN_AREA_WHOLE);
    if (fc != w->sideTitleColumns || fl != w->topTitleLines + 1)
        FillRect(0, 0, fc - 1, fl - 1, scheme->attributes[0], kFiller);
    if (titleLines > 0 && titleColumns > 0) {
        FillRect(fc - titleColumns, fl - titleLines, fc - 1, fl - 1, scheme->attributes[1], ' ');
        for (int line = fl - titleLines; line < fl - 1; ++line) {
            SetCursor(fc - 1, line);
            PutCell(scheme->attributes[2], kSeparator);
        }
    }
    // The title corner on the column-title line ends in the separator the columns continue.
    SetCursor(fc - 1, fl - 1);
    PutCell(scheme->attributes[5], kSeparator);
    return true;
}

void CDialogBase::DrawHeaderLines() {
    WinRecord *w = window;
    if (!w || !(w->updateFlags & 0x30002) || w->fixedLines < 2 || w->shownFixedLines <= 0)
        return;
    const int titleLines = std::clamp(w->topTitleLines, 0, w->fixedLines);
    if (w->fixedLines > titleLines + 1 && w->shownFixedLines > titleLines) {
        WIN_SelectOutputArea(WIN_AREA_WHOLE);
        FillRect(w->fixedColumns, 0, w->bufferWidth - 1, w->fixedLines - titleLines - 1,
                 scheme->attributes[0], kFiller);
    }
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    SetAttribute(scheme->attributes[3]);
    WIN_BlankArea();
    SetCursor(0, std::max(titleLines - 1, 0));
}

void CDialogBase::DrawColumnTitles() {
    WinRecord *w = window;
    if (!w || !(w->updateFlags & 0x30000) || w->fixedLines < 2 || w->shownFixedLines <= 0)
        return;
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    SetCursor(0, std::max(std::min(w->topTitleLines, w->fixedLines) - 1, 0));
    if (columns)
        contentWidth = columns->DrawTitles(scheme);
    const WinCell blank = WIN_CellOf(scheme->attributes[5] + ' ');
    WIN_BlankToLineEnd(blank.code, blank.attribute);
}

void CDialogBase::BlankUnusedArea() {
    WinRecord *w = window;
    if (!w)
        return;
    const int outside = w->fixedColumns - std::clamp(w->sideTitleColumns, 0, w->fixedColumns);
    if (outside <= 0)
        return;
    WIN_SelectOutputArea(WIN_AREA_WHOLE);
    FillRect(0, w->fixedLines, outside - 1, w->bufferHeight - 1, scheme->attributes[0], kFiller);
}

int CDialogBase::DrawVisibleLines() {
    WinRecord *w = window;
    if (!w)
        return 1;
    const int rows = w->height - w->shownFixedLines;
    if (!(w->updateFlags & 0x3000E) && !alwaysRedraw)
        return lineCount > w->dataLines ? 2 : 1;
    if (rows <= 0)
        return 1;
    int result = 1;
    WinRecord *previous = WIN_CurrentWindow();
    WIN_SetCurrentWindow(w);
    if (lineCount > rows && w->viewState[12] == 1)
        result = 2;
    else
        WIN_ClearScrolledAway();
    WIN_SetCurrentWindow(previous);
    BlankUnusedArea();
    const int first = static_cast<int>(w->viewState[1]);
    const int last = first + std::min(lineCount, rows) - 1;
    int after = first;
    std::unique_ptr<CDialogLineIterator> iterator;
    if (last >= first && BeginLines(iterator, first, last)) {
        if (DrawLines(iterator.get(), first, last))
            AfterDrawLines(iterator.get(), first, last);
        if (iterator) {
            after = iterator->CurrentLine();
            result = after < lineCount ? 2 : 1;
        }
    }
    DrawEmptyLines(std::max(after, first));
    return result;
}

void CDialogBase::DrawEmptyLines(int fromLine) {
    WinRecord *w = window;
    if (!w)
        return;
    const int lastRow = static_cast<int>(w->viewState[1]) + w->height - w->shownFixedLines - 1;
    const int pane = std::clamp(w->sideTitleColumns, 0, w->fixedColumns);
    for (int line = fromLine; line <= lastRow; ++line) {
        if (pane > 0) {
            WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
            SetCursor(0, line);
            PadTo(pane - 1, scheme->attributes[9]);
            PutCell(scheme->attributes[13], 0);
        }
        WIN_SelectOutputArea(WIN_AREA_BODY);
        SetCursor(0, line);
        if (columns) {
            for (int n = 0; n < columns->count; ++n) {
                const int width = columns->Width(n);
                if (width == 0)
                    continue;
                const std::uint32_t flags = columns->columns[n].flags;
                const bool marked = (flags & CWinTab::kHighlighted) != 0;
                const bool separator = !(flags & CWinTab::kNoSeparator);
                const int start = WIN_Sink().cursorColumn;
                PadTo(start + width - (separator ? 1 : 0), scheme->attributes[marked ? 20 : 14]);
                if (separator)
                    PutCell(scheme->attributes[marked ? 20 : 15], kSeparator);
            }
        }
        const WinCell blank = WIN_CellOf(scheme->attributes[14] + ' ');
        WIN_BlankToLineEnd(blank.code, blank.attribute);
    }
}

bool CDialogBase::BeginLines(std::unique_ptr<CDialogLineIterator> &iterator, int first, int last) {
    CDialogDocument *document = GetDocument();
    if (!document)
        return false;
    iterator = document->CreateIterator();
    return iterator && iterator->Position(first, last);
}

bool CDialogBase::DrawLines(CDialogLineIterator *iterator, int, int) {
    if (!iterator)
        return false;
    while (!iterator->AtEnd()) {
        DrawLine(*iterator);
        iterator->Advance();
    }
    return true;
}

bool CDialogBase::DrawLine(CDialogLineIterator &iterator) {
    WinRecord *w = window;
    if (!w)
        return true;
    const int line = iterator.CurrentLine();
    const bool keyed = (selFlags & DLG_SEL_KEYED) != 0;
    std::uint64_t highlight = 0;
    GetLineHighlight(iterator, DLG_UNSET, highlight);

    const int pane = std::clamp(w->sideTitleColumns, 0, w->fixedColumns);
    if (pane > 0) {
        WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
        SetCursor(0, line);
        const std::uint64_t attribute = scheme->attributes[9] | highlight;
        SetAttribute(attribute);
        if (!DrawLineCustom(iterator, pane - 1, attribute))
            PadTo(pane - 1, attribute);
        else
            SetCursor(pane - 1, line);
        DrawPaneSeparator(iterator, pane - 1, attribute);
    }

    WIN_SelectOutputArea(WIN_AREA_BODY);
    SetCursor(0, line);
    if (columns) {
        for (int n = 0; n < columns->count; ++n) {
            const int width = columns->Width(n);
            if (width == 0)
                continue;
            const std::uint32_t flags = columns->columns[n].flags;
            const bool marked = (flags & CWinTab::kHighlighted) != 0;
            const int separator = (flags & CWinTab::kNoSeparator) ? 0 : 1;
            std::uint64_t cellHighlight = highlight;
            if (keyed) {
                cellHighlight = 0;
                GetLineHighlight(iterator, n, cellHighlight);
            }
            const std::uint64_t attribute =
                cellHighlight ? scheme->attributes[14] | cellHighlight : scheme->attributes[marked ? 20 : 14];
            const int start = WIN_Sink().cursorColumn;
            SetAttribute(attribute);
            if (!DrawCellCustom(iterator, width - separator, n, columns->ColumnId(n), attribute))
                PadTo(start + width - separator, attribute);
            else
                SetCursor(start + width - separator, line);
            if (separator) {
                std::uint64_t separatorAttribute = scheme->attributes[marked ? 20 : 18];
                if (!keyed)
                    separatorAttribute |= highlight;
                PutCell(separatorAttribute, kSeparator);
            }
        }
    } else {
        const std::uint64_t attribute = scheme->attributes[14] | highlight;
        SetAttribute(attribute);
        DrawLineBody(iterator, attribute);
    }
    contentWidth = std::max(contentWidth, WIN_Sink().cursorColumn);
    highlight = 0;
    GetLineHighlight(iterator, DLG_UNSET, highlight);
    FillLineEnd(iterator, scheme->attributes[14] | highlight);
    return true;
}

bool CDialogBase::AfterDrawLines(CDialogLineIterator *, int, int) {
    return true;
}

bool CDialogBase::GetLineHighlight(CDialogLineIterator &iterator, int columnKey, std::uint64_t &attribute) {
    attribute = 0;
    if ((selFlags & (DLG_SEL_CURSOR | DLG_SEL_EXISTS)) != (DLG_SEL_CURSOR | DLG_SEL_EXISTS) ||
        !(selFlags & (DLG_SEL_KEYED | DLG_SEL_RANGES)))
        return true;
    if (IsLineHighlighted(iterator.CurrentLine(), columnKey))
        attribute = DLG_HIGHLIGHT;
    return true;
}

bool CDialogBase::DrawLineCustom(CDialogLineIterator &, int, std::uint64_t) {
    return false;
}

void CDialogBase::DrawPaneSeparator(CDialogLineIterator &, int paneWidth, std::uint64_t attribute) {
    if (!window || window->sideTitleColumns <= 0)
        return;
    SetCursor(paneWidth, WIN_Sink().cursorLine);
    PutCell(scheme->attributes[13] | (attribute & DLG_HIGHLIGHT), 0);
}

bool CDialogBase::DrawCellCustom(CDialogLineIterator &, int, int, int, std::uint64_t) {
    return false;
}

void CDialogBase::DrawLineBody(CDialogLineIterator &, std::uint64_t) {}

void CDialogBase::FillLineEnd(CDialogLineIterator &, std::uint64_t attribute) {
    const WinCell blank = WIN_CellOf(attribute + ' ');
    WIN_BlankToLineEnd(blank.code, blank.attribute);
}

// ---- selection ----

void CDialogBase::ResetSelection() {
    selFlags &= ~(DLG_SEL_EXISTS | DLG_SEL_MULTI | DLG_SEL_BUTTON_HELD);
    selFirst = selLast = DLG_UNSET;
    selKey = DLG_UNSET;
    dragStart = DialogMousePoint{};
    ranges.clear();
}

void CDialogBase::ClearSelection() {
    ResetSelection();
    if (!window)
        return;
    DropLocalMenu();
    WIN_StartMarkAll(window);
    WIN_ClearAllMarks();
    ShowMark(false);
}

bool CDialogBase::MouseToLine(int eventCode) {
    const WinMouseCell &m = WIN_MouseCell();
    if (!window || m.window != window) {
        const int lastLine = WIN_MouseCell().scrolledLine;
        mouse = DialogMousePoint{DLG_ZONE_OUTSIDE, lastLine, lastLine, DLG_UNSET};
        return false;
    }
    const int paneColumn = m.rawColumn, paneLine = m.rawLine;
    const int contentColumn = paneColumn + static_cast<int>(window->viewState[0]);
    const int contentLine = paneLine + static_cast<int>(window->viewState[1]);
    auto columnAt = [&](int column) { return columns ? columns->ColumnAt(column) : DLG_UNSET; };
    if (paneLine < 0 && paneColumn >= 0)
        mouse = DialogMousePoint{DLG_ZONE_TITLES, contentColumn, paneLine, columnAt(contentColumn)};
    else if (paneLine < 0)
        mouse = DialogMousePoint{DLG_ZONE_CORNER, paneColumn, paneLine, DLG_UNSET};
    else if (paneColumn >= 0)
        mouse = DialogMousePoint{DLG_ZONE_BODY, contentColumn, contentLine, columnAt(contentColumn)};
    else
        mouse = DialogMousePoint{DLG_ZONE_PANE, paneColumn, contentLine, DLG_UNSET};
    switch (eventCode) {
    case 24:
    case 25:
    case 26:
    case 104:
    case 114:
    case 116:
    case 117:
    case 119:
        click = mouse;
        break;
    default:
        break;
    }
    return true;
}

bool CDialogBase::IsLineSelected(int first, int last, int key) {
    if ((selFlags & (DLG_SEL_CURSOR | DLG_SEL_RANGES)) != (DLG_SEL_CURSOR | DLG_SEL_RANGES) ||
        std::max(first, last) >= lineCount)
        return false;
    const bool keyed = (selFlags & DLG_SEL_KEYED) != 0;
    return std::any_of(ranges.begin(), ranges.end(), [&](const SelectionRange &r) {
        return r.first <= first && r.last >= last && (!keyed || r.key == key);
    });
}

bool CDialogBase::AddSelectionRange(int first, int last, int key) {
    if ((selFlags & (DLG_SEL_CURSOR | DLG_SEL_RANGES)) != (DLG_SEL_CURSOR | DLG_SEL_RANGES) ||
        IsLineSelected(first, last, key))
        return false;
    try {
        if (ranges.size() == ranges.capacity())
            ranges.reserve(ranges.size() + ranges.size() / 2 + 1);
        ranges.push_back(SelectionRange{first, last, key});
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (ranges.size() > 1)
        selFlags |= DLG_SEL_MULTI;
    return true;
}

bool CDialogBase::UniteSelectionRange(int first, int last, int key) {
    if (selFlags & DLG_SEL_KEYED)
        return false;
    bool widened = false;
    for (std::size_t i = 0; i < ranges.size();) {
        SelectionRange &r = ranges[i];
        if (r.first >= first && r.last <= last) {
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (r.first <= last && r.last >= first) {
            r.first = std::min(r.first, first);
            r.last = std::max(r.last, last);
            r.key = key;
            widened = true;
        }
        ++i;
    }
    if (!widened)
        AddSelectionRange(first, last, key);
    MergeSelectionRanges();
    return true;
}

void CDialogBase::MergeSelectionRanges() {
    if ((selFlags & DLG_SEL_KEYED) || ranges.size() < 2)
        return;
    // Ranges that touch or overlap become one; overlap arises when uniting widened two of them.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const SelectionRange &a, const SelectionRange &b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        SelectionRange &into = ranges[kept];
        if (ranges[i].first <= into.last + 1) {
            into.last = std::max(into.last, ranges[i].last);
        } else {
            ranges[++kept] = ranges[i];
        }
    }
    ranges.resize(kept + 1);
}

void CDialogBase::SelectLines(int code, int first, int last, int key) {
    (void)code;
    selFlags |= DLG_SEL_EXISTS;
    if (key != -1)
        selKey = key;
    const int highest = std::max(lineCount - 1, 0);
    if (selFlags & DLG_SEL_RANGES) {
        first = std::max(first, 0);
        last = std::max(last, 0);
        if (first > last)
            std::swap(first, last);
        first = std::min(first, highest);
        last = std::min(last, highest);
        if (first != last)
            selFlags |= DLG_SEL_MULTI;
        selFirst = first;
        selLast = last;
        SetMark(DLG_UNSET, DLG_UNSET, selFirst);
        if (window)
            window->markRange[4] = WIN_MARK_FLAGGED_CELLS;
        AddSelectionRange(first, last, key == -1 ? selKey : key);
    } else {
        const int line = std::clamp(first, 0, highest);
        selFirst = selLast = line;
        selFlags &= ~DLG_SEL_MULTI;
        SetMark(DLG_UNSET, DLG_UNSET, line);
    }
}

void CDialogBase::SelectToLine(int code, int line) {
    if (!(selFlags & DLG_SEL_RANGES) || !(selFlags & DLG_SEL_EXISTS)) {
        SelectLines(code, line, line, -1);
        return;
    }
    int first = selFirst, last = line;
    if (selFlags & DLG_SEL_MULTI) {
        const int middle = (selFirst + selLast) / 2;
        if (line > middle) {
            first = selFirst;
            last = line;
        } else {
            first = line;
            last = selLast;
        }
    }
    if (code == 25) {
        ranges.clear();
        SelectLines(code, first, last, click.columnIndex);
    } else if (selFlags & DLG_SEL_KEYED) {
        SelectLines(code, line, line, click.columnIndex);
    } else {
        UniteSelectionRange(std::min(first, last), std::max(first, last), selKey);
        selFirst = selLast = line;
    }
}

void CDialogBase::SetMark(int firstColumn, int lastColumn, int line) {
    if (window)
        WIN_SetMarkNewMode(window, firstColumn, lastColumn, line);
}

void CDialogBase::ShowMark(bool on) {
    if (!window)
        return;
    if (on)
        WIN_ComputeMarkRange(window, WIN_WHOLE, WIN_WHOLE, WIN_WHOLE);
    else
        WIN_ClearMark(window);
}

bool CDialogBase::OnLineClick(bool press) {
    if (!(selFlags & DLG_SEL_CURSOR))
        return false;
    if (press) {
        MouseToLine(104);
        if (click.zone == DLG_ZONE_PANE && IsOnLine(click)) {
            SelectLines(104, click.line, click.line, click.columnIndex);
            return true;
        }
        if (click.zone == DLG_ZONE_TITLES && columns && click.columnIndex != DLG_UNSET) {
            if (columns->ToggleSort(click.columnIndex)) {
                OnUpdate(nullptr, 0x20002);
                pendingChanges |= DLG_PENDING_SORT_COLUMN | DLG_PENDING_RESORT;
            }
            return true;
        }
    } else {
        MouseToLine(2);
        if (IsOnLine(mouse)) {
            if ((selFlags & (DLG_SEL_DRAG_STARTED | DLG_SEL_DRAG_ENDED)) == DLG_SEL_DRAG_ENDED) {
                selFlags &= ~(DLG_SEL_DRAG_STARTED | DLG_SEL_DRAG_ENDED);
                SelectLines(2, selFirst, selLast, -1);
            } else {
                SelectLines(2, mouse.line, mouse.line, mouse.columnIndex);
            }
            return (selFlags & DLG_SEL_RANGES) != 0;
        }
    }
    ClearSelection();
    return press;
}

void CDialogBase::RemoveLineFromSelection() {
    const int line = click.line;
    if (line >= lineCount) {
        ClearSelection();
        return;
    }
    if (line < 0)
        return;
    const bool keyed = (selFlags & DLG_SEL_KEYED) != 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SelectionRange &r = ranges[i];
        if (line < r.first || line > r.last || (keyed && r.key != click.columnIndex))
            continue;
        if (r.first == r.last) {
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (line == r.first) {
            ++r.first;
        } else if (line == r.last) {
            --r.last;
        } else {
            const SelectionRange upper{line + 1, r.last, click.columnIndex};
            r.last = line - 1;
            try {
                ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(i) + 1, upper);
            } catch (const std::bad_alloc &) {
                // Without room for the upper part only the lower part stays selected.
            }
        }
        selFirst = selLast = line;
        break;
    }
    if (ranges.size() > 1 || (ranges.size() == 1 && ranges[0].last - ranges[0].first >= 2))
        selFlags |= DLG_SEL_MULTI;
    else
        selFlags &= ~DLG_SEL_MULTI;
}

// ---- events ----

void CDialogBase::OnFocusChange(bool gained) {
    if (!gained && (selFlags & DLG_SEL_CURSOR))
        selFlags &= ~(DLG_SEL_BUTTON_HELD | DLG_SEL_DRAG_STARTED | DLG_SEL_DRAG_ENDED);
}

void CDialogBase::OnEventCode6() {}

void CDialogBase::DropLocalMenu() {
    if (window)
        window->localMenuSource = nullptr;
}

bool CDialogBase::OnClick(int, bool) {
    return false;
}

bool CDialogBase::PrepareDrag(bool) {
    WIN_DropBuffer().clear();
    return true;
}

int CDialogBase::MenuRequestKind(int code) {
    DropLocalMenu();
    if (code == 113)
        return 1;
    if (code == 119 && click.zone == DLG_ZONE_TITLES && click.line == -1)
        return 2;
    return 0;
}

bool CDialogBase::PrepareLocalMenu(int code) {
    if (!window)
        return false;
    MouseToLine(code);
    // The pointer layer reports a request over the fixed lines as 112, so the column-title line
    // offers the column menu for both codes.
    const DialogMousePoint &at = code == 114 ? click : mouse;
    if ((code == 114 || code == 112) && at.zone == DLG_ZONE_TITLES && at.line == -1) {
        CWinPulldown *menu = BuildColumnMenu();
        window->localMenuSource = menu ? menu->GetMenu() : nullptr;
        window->localMenuFlags &= ~1;
        if (menu || code == 114)
            return menu != nullptr;
    }
    if (code != 1 && code != 112)
        return false;
    if (window->localMenuSource) {
        if (code == 1)
            return click.zone == DLG_ZONE_BODY;
        return click.zone >= DLG_ZONE_CORNER && click.zone <= DLG_ZONE_PANE;
    }
    DropLocalMenu();
    return false;
}

bool CDialogBase::OnEditKey(int) {
    return false;
}
bool CDialogBase::OnCharKey(int) {
    return false;
}
bool CDialogBase::OnMoveKey(int) {
    return false;
}
bool CDialogBase::OnEnableKey(bool) {
    return false;
}
bool CDialogBase::OnEventCode20() {
    return true;
}

int CDialogBase::OnEvent(int code) {
    if (!window)
        return 0;
    if (WIN_DialogEventHook(window, code))
        return 1;
    const bool cursor = (selFlags & DLG_SEL_CURSOR) != 0;
    const bool rangeMode = (selFlags & DLG_SEL_RANGES) != 0;
    const int low = code & 0xFFFF;
    switch (low) {
    case 1:
    case 112:
    case 114:
        return PrepareLocalMenu(low) ? 1 : 0;
    case 2:
        return OnLineClick(false) ? 1 : 0;
    case 3:
        OnFocusChange(false);
        return 0;
    case 105:
        OnFocusChange(true);
        return 0;
    case 4:
    case 108:
        return OnClick(code, true) ? 1 : 0;
    case 101:
    case 102:
        return OnClick(code, false) ? 1 : 0;
    case 5:
        if (cursor) {
            MouseToLine(5);
            if (mouse.zone != DLG_ZONE_OUTSIDE && mouse.line >= lineCount) {
                ClearSelection();
            } else if (IsOnLine(mouse) && !IsLineHighlighted(mouse.line, mouse.columnIndex)) {
                ranges.clear();
                SelectLines(5, mouse.line, mouse.line, mouse.columnIndex);
            }
        }
        return MenuRequestKind(low);
    case 6:
        OnEventCode6();
        return 0;
    case 7:
        DropLocalMenu();
        return 0;
    case 8:
        if (cursor && MouseToLine(8) && (mouse.zone == DLG_ZONE_PANE || mouse.zone == DLG_ZONE_BODY) &&
            rangeMode) {
            if ((selFlags & DLG_SEL_BUTTON_HELD) && mouse.zone == DLG_ZONE_BODY &&
                (mouse.line != dragStart.line || mouse.column != dragStart.column)) {
                ClearSelection();
                OnUpdate(nullptr, 8);
            } else if (selFlags & DLG_SEL_DRAG_STARTED) {
                selFlags = (selFlags & ~DLG_SEL_DRAG_STARTED) | DLG_SEL_DRAG_ENDED;
            }
        }
        return 0;
    case 12:
    case 16:
    case 17:
    case 18:
    case 19:
    case 22:
    case 30:
    case 31:
        return OnEditKey(low) ? 1 : 0;
    case 20:
        return OnEventCode20() ? 1 : 0;
    case 24:
        if (!MouseToLine(24))
            return 0;
        if (IsOnLine(click) && IsLineHighlighted(click.line, click.columnIndex)) {
            RemoveLineFromSelection();
            return 1;
        } else {
            const bool result = OnLineClick(false);
            MergeSelectionRanges();
            return result ? 1 : 0;
        }
    case 25:
    case 26:
        if (!cursor || !MouseToLine(low) || !IsOnLine(click))
            return 0;
        SelectToLine(low, click.line);
        return rangeMode ? 1 : 0;
    case 27:
        if (!cursor || !rangeMode)
            return 0;
        ranges.clear();
        SelectLines(27, 0, lineCount - 1, -1);
        return 1;
    case 28:
    case 29:
        return OnEnableKey(low == 28) ? 1 : 0;
    case 100:
        if (cursor) {
            MouseToLine(100);
            selFlags |= DLG_SEL_BUTTON_HELD;
            dragStart = mouse;
            if (rangeMode && (selFlags & DLG_SEL_EXISTS) && selFirst != selLast)
                dragStart.line = selFirst == mouse.line ? selLast : selFirst;
        }
        return 0;
    case 104: {
        if (!MouseToLine(104))
            return 0;
        ShowMark(false);
        int result;
        if (click.zone == DLG_ZONE_PANE && IsOnLine(click) &&
            IsLineHighlighted(click.line, click.columnIndex)) {
            RemoveLineFromSelection();
            result = 1;
        } else {
            result = OnLineClick(true) ? 1 : 0;
        }
        if (click.zone == DLG_ZONE_PANE && !(selFlags & DLG_SEL_KEYED))
            MergeSelectionRanges();
        return result;
    }
    case 107:
        if (cursor && (selFlags & DLG_SEL_EXISTS) && (selFlags & DLG_SEL_DRAG_ENABLED)) {
            selFlags = (selFlags | DLG_SEL_DRAG_STARTED) & ~DLG_SEL_DRAG_ENDED;
            return PrepareDrag(rangeMode) ? 1 : 0;
        }
        WIN_DropBuffer().clear();
        return 1;
    case 113:
        if (cursor) {
            MouseToLine(113);
            if (mouse.zone == DLG_ZONE_PANE && IsOnLine(mouse))
                SelectLines(113, mouse.line, mouse.line, mouse.columnIndex);
            else
                ClearSelection();
        }
        return MenuRequestKind(low);
    case 115:
        return 1;
    case 116:
        if (!cursor || !MouseToLine(116))
            return 0;
        selFlags &= ~(DLG_SEL_BUTTON_HELD | DLG_SEL_DRAG_STARTED | DLG_SEL_DRAG_ENDED);
        ranges.clear();
        ShowMark(false);
        OnUpdate(nullptr, 10);
        if (!(selFlags & DLG_SEL_DRAG_ENABLED)) {
            window->markRange[4] = WIN_MARK_NOT_MOUSE;
            return 0;
        }
        if (!(selFlags & DLG_SEL_EXISTS))
            return 0;
        return click.line >= selFirst && click.line <= (rangeMode ? selLast : selFirst) ? 1 : 0;
    case 117:
        if (MouseToLine(117)) {
            if (rangeMode)
                ShowMark(false);
            return MenuRequestKind(low);
        }
        ClearSelection();
        return 0;
    case 119:
        if (MouseToLine(119))
            return MenuRequestKind(low);
        ClearSelection();
        return 0;
    default:
        break;
    }
    if (low >= 256 && low <= 511)
        return OnCharKey(low) ? 1 : 0;
    if (low >= 512 && low <= 559)
        return OnMoveKey(low) ? 1 : 0;
    return 0;
}

// ---- the column-header local menu ----

CWinPulldown *CDialogBase::BuildColumnMenu() {
    if (!columns)
        return nullptr;
    if (!columnMenu)
        columnMenu.reset(new CWinPulldown(DLG_COLUMN_MENU_SOURCE));
    else
        columnMenu->Clear();
    CWinPulldown &menu = *columnMenu;
    menu.SetTitle("Tab settings");
    menu.AddItem(DLG_CMD_SHOW_ALL, true, "Show all invisible");
    menu.AddItem(DLG_CMD_RESIZE_ALL, true, "Resize all visible");
    bool first = true, anySortable = false;
    for (int n = 0; n < columns->count; ++n) {
        const CWinTab::Column &c = columns->columns[n];
        if (!(c.flags & CWinTab::kListed))
            continue;
        if (first)
            menu.AddSeparator();
        first = false;
        const bool shown = columns->Width(n) != 0;
        menu.AddItem(n, true, c.title ? c.title : "",
                     scheme->icons[shown ? DLG_ICON_COLUMN_SHOWN : DLG_ICON_COLUMN_HIDDEN]);
        if (shown && (static_cast<std::uint32_t>(columns->state[n]) & CWinTab::kSortable))
            anySortable = true;
    }
    if (anySortable) {
        menu.AddSeparator();
        char label[CWinPulldown::kTextSize];
        for (int n = 0; n < columns->count; ++n) {
            const CWinTab::Column &c = columns->columns[n];
            const auto stateWord = static_cast<std::uint32_t>(columns->state[n]);
            if (!(c.flags & CWinTab::kListed) || columns->Width(n) == 0 || !(stateWord & CWinTab::kSortable))
                continue;
            const char *title = c.title ? c.title : "";
            const char *icon = nullptr;
            if (stateWord & CWinTab::kSortAscending) {
                std::snprintf(label, sizeof label, "Sort %s descending", title);
                icon = scheme->icons[DLG_ICON_SORT_DESCENDING];
            } else if (stateWord & CWinTab::kSortDescending) {
                std::snprintf(label, sizeof label, "Do not sort %s", title);
            } else {
                std::snprintf(label, sizeof label, "Sort %s ascending", title);
                icon = scheme->icons[DLG_ICON_SORT_ASCENDING];
            }
            menu.AddItem(n | DLG_CMD_SORT, true, label, icon);
        }
    }
    return menu.GetCount() ? &menu : nullptr;
}

bool CDialogBase::OnCommand(std::uint32_t source, int command) {
    if (source != DLG_COLUMN_MENU_SOURCE)
        return false;
    if (!columns)
        return true;
    CWinTab &tab = *columns;
    if (command == DLG_CMD_SHOW_ALL || command == DLG_CMD_RESIZE_ALL) {
        const bool hidden = command == DLG_CMD_SHOW_ALL;
        for (int n = 0; n < tab.count; ++n)
            if ((tab.columns[n].flags & CWinTab::kResettable) && (tab.Width(n) == 0) == hidden)
                tab.SetWidth(n, tab.columns[n].defaultWidth);
    } else if (command & DLG_CMD_SORT) {
        if (tab.ToggleSort(command & ~0xF000)) {
            OnUpdate(nullptr, 0x20002);
            pendingChanges |= DLG_PENDING_SORT_COLUMN | DLG_PENDING_RESORT;
        }
        return true;
    } else if (command >= 0 && command < tab.count) {
        tab.SetWidth(command, tab.Width(command) != 0 ? 0 : tab.columns[command].defaultWidth);
    }
    OnUpdate(nullptr, 0x20002);
    return true;
}
