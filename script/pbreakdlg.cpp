#include "script/pbreakdlg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/file/path.h"
#include "host/messages.h"
#include "script/loader.h"
#include "script/stack.h"
#include "win/dialog/controls.h"
#include "win/input/cmdline.h"
#include "win/marks.h"
#include "win/output/cells.h"
#include "win/output/format.h"
#include "win/window.h"

namespace {

inline constexpr std::uint32_t kMenuSource = 1;
inline constexpr char kGlyphArrow = 28;
inline constexpr WinTag kEditTag = WIN_MakeTag('P', 'B', 'E', 'D');

enum : int { kMenuChange = 1, kMenuDisable = 2, kMenuEnable = 3, kMenuDelete = 4, kMenuShowInList = 5 };

std::string SDecDot(std::int32_t value) {
    char buffer[24];
    return std::string(buffer, static_cast<std::size_t>(WIN_FormatSDecDot(buffer, value)));
}

std::string UDecDot(std::uint32_t value) {
    char buffer[24];
    return std::string(buffer, static_cast<std::size_t>(WIN_FormatUDecDot(buffer, value)));
}

bool HasFile(const KelBreakpoint &record) {
    return (record.flags & KEL_BP_FILE) && record.file[0] && !(record.flags & KEL_BP_ANY_FILE);
}

bool DisabledByStack(const KelBreakpoint &record) {
    const KelStackFrame *top = KEL_GetCurrentFrame();
    if (!top || KEL_FrameIndex(top) <= 0 || !top->pbreakOff)
        return false;
    return (record.flags & KEL_BP_ANY_FILE) ||
           (top->fileName && FILE_PathEqual(record.file, top->fileName) == 0);
}

bool DisabledBySystem(const KelBreakpoint &record) {
    return KEL_GetBreakpointLock(0) || (record.flags & KEL_BP_UNREACHABLE);
}

bool IsDisabled(const KelBreakpoint &record) {
    return DisabledBySystem(record) || (record.flags & KEL_BP_DISABLED) || DisabledByStack(record);
}

// The local buttons run their command in the window's command context.
int RunButtonCommand(std::intptr_t command) {
    return WIN_ExecuteDeviceCommand(reinterpret_cast<const char *>(command));
}

#define PBREAK_BUTTON(name, command, label)                                                                  \
    {                                                                                                        \
        CBF_TYPECOMMAND, name, name, label, reinterpret_cast<std::intptr_t>(command), RunButtonCommand,      \
            nullptr, nullptr                                                                                 \
    }

CBF_entry buttonTable[] = {
    PBREAK_BUTTON("DEL", "PBREAK.Delete", "[:removeall]Delete All"),
    PBREAK_BUTTON("DIS", "PBREAK.DISable", "[:off]Disable All"),
    PBREAK_BUTTON("ENA", "PBREAK.ENable", "[:on]Enable All"),
    PBREAK_BUTTON("STO", "STOre * PBREAK", "[:esave]Store.."),
    PBREAK_BUTTON("LOAD", "::DO *", "[:eload]Load.."),
    PBREAK_BUTTON("SET", "WR.WE.PBREAK.Set", "[:pbreakset]Set..."),
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void LockListButtons(CWinLocalbutton *buttons) {
    if (!buttons)
        return;
    const bool few = KEL_BreakpointCount() < 2;
    for (const char *name : {"DEL", "DIS", "ENA"})
        buttons->SetButtonLocked(name, few);
}

// Edit dialog item ids (the value-pointer word).
enum : std::intptr_t {
    kFieldLine = 0,
    kFieldFile = 1,
    kFieldCounter = 2,
    kButtonBrowse = 0,
    kButtonOk = 1,
    kButtonAdd = 2,
    kButtonDelete = 3,
    kButtonCancel = 4,
    kCheckAnyFile = 0,
    kCheckDisabled = 1,
    kCheckTemporary = 2,
    kCheckScriptEntry = 3,
};

void *Id(std::intptr_t id) {
    return reinterpret_cast<void *>(id);
}

WinDialogItem Item(std::uint32_t mask, int x, int y, int x2, int y2, int kind, WinItemCallback callback,
                   std::intptr_t id, std::int32_t value, const char *text) {
    return WinDialogItem{mask, x2, y2, x, y, kind, callback, Id(id), value, text, nullptr, nullptr, nullptr};
}

// Coordinates in half columns and quarter lines: the line field and "..." on the first rows, the
// type, options and action frames side by side, the buttons in the last row.
std::vector<WinDialogItem> EditItems() {
    return {
        Item(1, 2, 4, 20, 7, WIN_ITEM_EDIT, DLG_ItemTextA, kFieldLine, 32, nullptr),
        Item(1, 0, 0, 22, 11, WIN_ITEM_FRAME, nullptr, 0, 0, "line"),
        Item(1, 26, 4, 84, 7, WIN_ITEM_EDIT, DLG_ItemTextA, kFieldFile, 1044, nullptr),
        Item(1, 86, 4, 94, 7, WIN_ITEM_BUTTON, DLG_ItemQueryB, kButtonBrowse, 0, "..."),
        Item(1, 24, 0, 96, 11, WIN_ITEM_FRAME, nullptr, 0, 0, "filename"),
        Item(1, 2, 16, 22, 19, WIN_ITEM_RADIO, DLG_ItemQueryC, 0, 1, "Program"),
        Item(1, 0, 12, 24, 35, WIN_ITEM_FRAME, nullptr, 0, 0, "type"),
        Item(1, 28, 16, 52, 19, WIN_ITEM_CHECKBOX, DLG_ItemQueryA, kCheckAnyFile, 0, "AnyFile"),
        Item(1, 28, 20, 52, 23, WIN_ITEM_CHECKBOX, DLG_ItemQueryA, kCheckScriptEntry, 0, "ScriptEntry"),
        Item(1, 28, 24, 52, 27, WIN_ITEM_CHECKBOX, DLG_ItemQueryA, kCheckDisabled, 0, "DISabled"),
        Item(1, 28, 28, 52, 31, WIN_ITEM_CHECKBOX, DLG_ItemQueryA, kCheckTemporary, 0, "TeMPorary"),
        Item(1, 26, 12, 54, 35, WIN_ITEM_FRAME, nullptr, 0, 0, "options"),
        Item(1, 58, 16, 78, 19, WIN_ITEM_PULLDOWN, DLG_ItemTextB, 0, 10, "stop,Count"),
        Item(1, 56, 12, 80, 23, WIN_ITEM_FRAME, nullptr, 0, 0, "action"),
        Item(2, 58, 28, 78, 31, WIN_ITEM_EDIT, DLG_ItemTextA, kFieldCounter, 32, nullptr),
        Item(2, 56, 24, 80, 35, WIN_ITEM_FRAME, nullptr, 0, 0, "counter"),
        Item(1, 0, 40, 18, 43, WIN_ITEM_BUTTON, DLG_ItemQueryB, kButtonOk, 0, "Ok"),
        Item(1, 20, 40, 38, 43, WIN_ITEM_BUTTON, DLG_ItemQueryB, kButtonAdd, 0, "Add"),
        Item(1, 40, 40, 58, 43, WIN_ITEM_BUTTON, DLG_ItemQueryB, kButtonDelete, 0, "Delete"),
        Item(1, 60, 40, 78, 43, WIN_ITEM_BUTTON, DLG_ItemQueryB, kButtonCancel, 0, "Cancel"),
        WinDialogItem{},
    };
}

// One item array per edit dialog (there is at most one).
std::vector<WinDialogItem> &EditItemArray() {
    static std::vector<WinDialogItem> items;
    return items;
}

std::uint32_t CheckBit(std::intptr_t id) {
    switch (id) {
    case kCheckAnyFile:
        return KEL_BP_ANY_FILE;
    case kCheckDisabled:
        return KEL_BP_DISABLED;
    case kCheckTemporary:
        return KEL_BP_TEMPORARY;
    case kCheckScriptEntry:
        return KEL_BP_SCRIPT_ENTRY;
    default:
        return 0;
    }
}

int CopyCommand(char *buffer, const std::string &command) {
    if (!buffer)
        return 0;
    const std::size_t n = std::min(command.size(), WIN_ITEM_TEXT_MAX - 1);
    std::memcpy(buffer, command.data(), n);
    buffer[n] = 0;
    return 1;
}

int CopyText(char *buffer, char *state, const char *text, bool greyed) {
    if (state)
        *state = greyed ? 2 : 0;
    if (!buffer)
        return greyed ? 2 : 0;
    const std::size_t n = std::min(std::strlen(text), WIN_ITEM_TEXT_MAX - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

struct EditArguments {
    std::int32_t id;
    std::uint32_t flags;
    std::int32_t line;
    const char *file;
    std::int32_t count;
};

} // namespace

// ---- the list ----

bool CBreakListDocIterator::Position(int first, int last) {
    index = first;
    endIndex = std::min(last, dialog->GetLineCount(false) - 1);
    return true;
}

bool CBreakListDocIterator::AtEnd() const {
    return index > endIndex || !Current();
}

KelBreakpoint *CBreakListDocIterator::Current() const {
    return dialog->RecordAtLine(index);
}

CPBreakListDlg::CPBreakListDlg() {}
CPBreakListDlg::~CPBreakListDlg() {}

void CPBreakListDlg::RebuildCopy() {
    copy.clear();
    for (int i = 0; i < KEL_BreakpointCount(); ++i)
        copy.push_back(KEL_BreakpointAt(i));
    listCounter = KEL_GetBreakpointListCounter();
    SortCopy();
}

void CPBreakListDlg::SortCopy() {
    if (sortColumn)
        Sort(copy, sortColumn, sortDirection ? sortDirection : 1);
}

void CPBreakListDlg::Sort(std::vector<KelBreakpoint *> &records, int column, int direction) {
    if (records.size() < 3 || (column != 1 && column != 2))
        return;
    auto byLine = [](const KelBreakpoint *a, const KelBreakpoint *b) {
        const bool la = a->flags & KEL_BP_LINE, lb = b->flags & KEL_BP_LINE;
        if (la != lb)
            return !la;
        if (a->line != b->line)
            return a->line < b->line;
        if (a->lineAsSet != b->lineAsSet)
            return a->lineAsSet < b->lineAsSet;
        return a->id < b->id;
    };
    auto byFile = [&byLine](const KelBreakpoint *a, const KelBreakpoint *b) {
        const bool fa = HasFile(*a), fb = HasFile(*b);
        if (fa != fb)
            return !fa;
        if (fa) {
            const int c = FILE_PathEqual(a->file, b->file);
            if (c != 0)
                return c < 0;
        }
        return byLine(a, b);
    };
    auto ascending = [&](const KelBreakpoint *a, const KelBreakpoint *b) {
        return column == 1 ? byLine(a, b) : byFile(a, b);
    };
    if (direction >= 0)
        std::stable_sort(records.begin() + 1, records.end(), ascending);
    else
        std::stable_sort(records.begin() + 1, records.end(),
                         [&](const KelBreakpoint *a, const KelBreakpoint *b) { return ascending(b, a); });
}

KelBreakpoint *CPBreakListDlg::RecordAtLine(int line) const {
    // The shared list changed: the copy's pointers must not be used before the copy is rebuilt.
    if (listCounter != KEL_GetBreakpointListCounter())
        const_cast<CPBreakListDlg *>(this)->RebuildCopy();
    if (copy.empty() || line < 0)
        return nullptr;
    const std::size_t index = static_cast<std::size_t>(line) + ((copy[0]->flags & KEL_BP_DEFINED) ? 0 : 1);
    return index < copy.size() ? copy[index] : nullptr;
}

KelBreakpoint *CPBreakListDlg::CursorRecord() const {
    if (!(selFlags & DLG_SEL_EXISTS) || selFirst == DLG_UNSET)
        return nullptr;
    return RecordAtLine(selFirst);
}

int CPBreakListDlg::GetLineCount(bool) {
    if (listCounter != KEL_GetBreakpointListCounter())
        RebuildCopy();
    if (copy.empty())
        return 0;
    return static_cast<int>(copy.size()) - ((copy[0]->flags & KEL_BP_DEFINED) ? 0 : 1);
}

std::string CPBreakListDlg::CellText(const KelBreakpoint &record, int columnId) {
    const std::uint32_t flags = record.flags;
    switch (columnId) {
    case KEL_BPCOL_TYPE:
        return (flags & KEL_BP_DEFINED) ? "Program" : "";
    case KEL_BPCOL_LINE: {
        bool shown = (flags & KEL_BP_LINE) != 0;
        if (shown && (flags & KEL_BP_SCRIPT_ENTRY)) {
            const KelStackFrame *top = KEL_GetCurrentFrame();
            shown = record.resolved && top && record.resolved == top->currentLine;
        }
        if (!shown)
            return "**";
        const char lead = ((flags & KEL_BP_ANY_FILE) && record.line != record.lineAsSet) ? kGlyphArrow : ' ';
        return lead + UDecDot(static_cast<std::uint32_t>(record.line));
    }
    case KEL_BPCOL_FILE:
        if (!HasFile(record))
            return "*";
        return record.file[0] == '(' ? "(embedded)" : record.file;
    case KEL_BPCOL_ACTION:
        if ((flags & KEL_BP_SPOT) && (flags & KEL_BP_COUNT))
            return "Spot,Count";
        if (flags & KEL_BP_SPOT)
            return "Spot";
        if (flags & KEL_BP_COUNT)
            return "Count";
        return "stop";
    case KEL_BPCOL_COUNT:
        if (!(flags & KEL_BP_COUNT))
            return "";
        return UDecDot(static_cast<std::uint32_t>(record.hitCount)) + "/" + kGlyphArrow;
    case KEL_BPCOL_MODE:
        if (DisabledBySystem(record))
            return "disabled by system";
        if (DisabledByStack(record))
            return "disabled by stack";
        if (flags & KEL_BP_DISABLED)
            return "disabled";
        if (flags & KEL_BP_TEMPORARY)
            return "temporary";
        if (flags & KEL_BP_OLD_MODE)
            return "old mode";
        return "";
    case KEL_BPCOL_ID:
        return SDecDot(record.id);
    default:
        return "";
    }
}

bool CPBreakListDlg::OnCreate(void *params, WinRecord *created) {
    CDialogBase::OnCreate(params, created);
    columns.reset(new CWinTab(this));
    const std::uint32_t listed = CWinTab::kListed | CWinTab::kResettable;
    const struct {
        const char *title;
        int width, id;
        bool sortable;
    } table[] = {{"type", 8, KEL_BPCOL_TYPE, false},   {"line", 9, KEL_BPCOL_LINE, true},
                 {"file", 25, KEL_BPCOL_FILE, true},   {"action", 9, KEL_BPCOL_ACTION, false},
                 {"count", 9, KEL_BPCOL_COUNT, false}, {"mode", 19, KEL_BPCOL_MODE, false},
                 {"id", 0, KEL_BPCOL_ID, false}};
    for (const auto &c : table)
        columns->add(c.title, c.width, c.id, -1, listed | (c.sortable ? CWinTab::kFlagSortable : 0u));
    localMenu.reset(new CWinPulldown(kMenuSource));
    localMenu->SetTitle("Breakpoint");
    localMenu->AddItem(kMenuChange, true, "Change...", "[:pbreakset]");
    localMenu->AddItem(kMenuDelete, true, "Delete", "[:remove]");
    localMenu->AddItem(kMenuDisable, true, "Disable", "[:pbreakgray]");
    localMenu->AddItem(kMenuEnable, true, "Enable", "[:pbreakred]");
    localMenu->AddSeparator();
    localMenu->AddItem(kMenuShowInList, true, "Show in list", "[:plist]");
    localButton.reset(new CWinLocalbutton(this));
    localButton->SetTable(buttonTable);
    LockListButtons(localButton.get());
    SetSelectionMode(true, false, false);
    SetDragEnabled(true);
    SetIcon(107);
    SetHelpTopic("@(=):pbreak.l");
    SetMenuKey("EMU:PBREAK.L");
    changeCounter = KEL_GetChangeCounter();
    resolutionCounter = KEL_GetBreakpointResolutionCounter();
    RebuildCopy();
    return true;
}

bool CPBreakListDlg::BeginLines(std::unique_ptr<CDialogLineIterator> &iterator, int first, int last) {
    auto walker = std::make_unique<CBreakListDocIterator>(this);
    if (!walker->Position(first, last))
        return false;
    iterator = std::move(walker);
    return true;
}

bool CPBreakListDlg::DrawCellCustom(CDialogLineIterator &iterator, int width, int, int columnId,
                                    std::uint64_t) {
    const KelBreakpoint *record = static_cast<CBreakListDocIterator &>(iterator).Current();
    if (!record)
        return false;
    const int align =
        columnId == KEL_BPCOL_LINE || columnId == KEL_BPCOL_COUNT || columnId == KEL_BPCOL_ID ? 1 : 0;
    PrintField(CellText(*record, columnId).c_str(), width, align);
    return true;
}

bool CPBreakListDlg::GetLineHighlight(CDialogLineIterator &iterator, int columnKey,
                                      std::uint64_t &attribute) {
    CDialogBase::GetLineHighlight(iterator, columnKey, attribute);
    const KelBreakpoint *record = static_cast<CBreakListDocIterator &>(iterator).Current();
    if (!record)
        return true;
    if (IsDisabled(*record)) {
        attribute |= WIN_MakeAttribute(0xE015);
        return true;
    }
    const KelStackFrame *top = KEL_GetCurrentFrame();
    if (top && record->resolved && record->resolved == top->currentLine)
        currentLineMarked = true;
    if (record->flags & KEL_BP_DEFINED)
        attribute |= WIN_MakeAttribute((record->flags & (KEL_BP_SPOT | KEL_BP_COUNT)) ? 0xE085 : 0xE014);
    return true;
}

bool CPBreakListDlg::AfterDrawLines(CDialogLineIterator *, int, int) {
    currentLineMarked = false;
    return true;
}

bool CPBreakListDlg::UpdateOverlay() {
    if (!CursorRecord()) {
        toolTip.clear();
        return false;
    }
    return KEL_DescribeBreakpoint(this, selFirst, &toolTip);
}

void CPBreakListDlg::OnPeriodicUpdate() {
    const std::uint32_t list = KEL_GetBreakpointListCounter();
    const std::uint32_t resolution = KEL_GetBreakpointResolutionCounter();
    const std::uint32_t change = KEL_GetChangeCounter();
    if (list != listCounter) {
        pendingChanges |= DLG_PENDING_RECOUNT | DLG_PENDING_RESORT;
        OnUpdate(nullptr, localButton ? 0x140002 : 0x100002);
        LockListButtons(localButton.get());
    } else if (resolution != resolutionCounter) {
        pendingChanges |= DLG_PENDING_RESORT;
        OnUpdate(nullptr, 0x100002);
    } else if (change != changeCounter) {
        OnUpdate(nullptr, 0x100002);
    }
    resolutionCounter = resolution;
    changeCounter = change;
    CDialogBase::OnPeriodicUpdate();
    if (pendingChanges & DLG_PENDING_RECOUNT)
        RebuildCopy();
    if (pendingChanges & DLG_PENDING_RESORT) {
        if ((pendingChanges & DLG_PENDING_SORT_COLUMN) && columns) {
            int column = -1, direction = 0;
            if (columns->GetSortColumn(column, direction)) {
                const int id = columns->ColumnId(column);
                sortColumn = id == KEL_BPCOL_LINE ? 1 : id == KEL_BPCOL_FILE ? 2 : 0;
                sortDirection = direction;
            } else {
                sortColumn = sortDirection = 0;
            }
            RebuildCopy(); // unsorted again when the sort was switched off
        }
        SortCopy();
    }
    pendingChanges &= ~(DLG_PENDING_RECOUNT | DLG_PENDING_SORT_COLUMN | DLG_PENDING_RESORT);
}

void CPBreakListDlg::DeleteCursorRecord() {
    KelBreakpoint *record = CursorRecord();
    if (!record)
        return;
    KEL_DeleteBreakpoint(record);
    RebuildCopy();
}

void CPBreakListDlg::SetCursorDisabled(bool disabled) {
    KelBreakpoint *record = CursorRecord();
    if (!record)
        return;
    if (disabled)
        record->flags |= KEL_BP_DISABLED;
    else
        record->flags &= ~KEL_BP_DISABLED;
    KEL_IncrementChangeCounter();
}

void CPBreakListDlg::OpenEditForCursor() {
    if (const KelBreakpoint *record = CursorRecord())
        KEL_OpenBreakpointEdit(record->id, record->flags, record->lineAsSet, record->file, record->hitCount);
}

bool CPBreakListDlg::OnCommand(std::uint32_t source, int command) {
    if (source != kMenuSource)
        return CDialogBase::OnCommand(source, command);
    switch (command) {
    case kMenuChange:
        OpenEditForCursor();
        return true;
    case kMenuDisable:
    case kMenuEnable:
        SetCursorDisabled(command == kMenuDisable);
        return true;
    case kMenuDelete:
        DeleteCursorRecord();
        ClearSelection();
        return true;
    case kMenuShowInList: {
        const KelBreakpoint *record = CursorRecord();
        if (record && (record->flags & KEL_BP_LINE)) {
            WIN_SetCurrentWindow(window);
            WIN_ExecuteDeviceCommand(("PLIST " + SDecDot(record->line)).c_str());
        }
        return true;
    }
    default:
        return false;
    }
}

bool CPBreakListDlg::PrepareLocalMenu(int code) {
    if (window && localMenu && (code == 1 || code == 112)) {
        MouseToLine(code);
        if (IsOnLine(click) && RecordAtLine(click.line)) {
            selFirst = click.line;
            selFlags |= DLG_SEL_EXISTS;
            const KelBreakpoint *record = RecordAtLine(click.line);
            const bool disabled = IsDisabled(*record);
            localMenu->SetEnabled(kMenuDisable, !disabled);
            localMenu->SetEnabled(kMenuEnable, disabled);
            const KelStackFrame *top = KEL_GetCurrentFrame();
            const bool shows =
                KEL_IsRunning() && (record->flags & KEL_BP_LINE) && KEL_BreakpointAppliesTo(record, top);
            localMenu->SetEnabled(kMenuShowInList, shows);
            window->localMenuSource = localMenu->GetMenu();
            window->localMenuFlags &= ~1;
        }
    }
    return CDialogBase::PrepareLocalMenu(code);
}

bool CPBreakListDlg::OnEditKey(int code) {
    if (code != 18)
        return CDialogBase::OnEditKey(code);
    const int line = selFirst;
    DeleteCursorRecord();
    const int count = GetLineCount(false);
    if (count > 0 && line != DLG_UNSET) {
        selFirst = std::min(line, count - 1);
        selFlags |= DLG_SEL_EXISTS;
    } else {
        ClearSelection();
    }
    OnUpdate(nullptr, 0x100002);
    return true;
}

bool CPBreakListDlg::OnMoveKey(int code) {
    if (code != 514 && code != 520)
        return CDialogBase::OnMoveKey(code);
    const int count = GetLineCount(false);
    if (count <= 0)
        return true;
    int line = (selFlags & DLG_SEL_EXISTS) && selFirst != DLG_UNSET ? selFirst : -1;
    line = code == 514 ? std::min(line + 1, count - 1) : std::max(line - 1, 0);
    selFirst = line;
    selFlags |= DLG_SEL_EXISTS;
    OnUpdate(nullptr, 0x100002);
    return true;
}

bool CPBreakListDlg::OnEnableKey(bool enable) {
    SetCursorDisabled(!enable);
    return true;
}

bool CPBreakListDlg::OnEventCode20() {
    OpenEditForCursor();
    return true;
}

bool CPBreakListDlg::OnClick(int code, bool press) {
    if (!press)
        return CDialogBase::OnClick(code, press);
    if (!IsOnLine(click))
        return false;
    KelBreakpoint *record = RecordAtLine(click.line);
    if (!record)
        return false;
    record->flags ^= KEL_BP_DISABLED;
    KEL_IncrementChangeCounter();
    return true;
}

bool CPBreakListDlg::PrepareDrag(bool) {
    std::string &drop = WIN_DropBuffer();
    drop.clear();
    if (const KelBreakpoint *record = CursorRecord()) {
        char line[1300];
        if (KEL_FormatBreakpointSet(line, 0, record) > 0)
            drop = line;
    }
    return true;
}

void CPBreakListDlg::OnFocusChange(bool gained) {
    CDialogBase::OnFocusChange(gained);
    OnUpdate(nullptr, 0x100000);
}

bool KEL_DescribeBreakpoint(CPBreakListDlg *dialog, int line, std::string *text) {
    const KelBreakpoint *record = dialog ? dialog->RecordAtLine(line) : nullptr;
    if (!record || !text)
        return false;
    const std::uint32_t flags = record->flags;
    std::string t = std::string(" Program ") + ((flags & KEL_BP_SPOT) ? "spotpoint " : "breakpoint ");
    if (flags & KEL_BP_LINE) {
        t += "\n    will hit at line " + UDecDot(static_cast<std::uint32_t>(record->line));
        if (record->line != record->lineAsSet)
            t += " (set at line " + UDecDot(static_cast<std::uint32_t>(record->lineAsSet)) + ")";
    } else {
        t += "\n    will hit at first executable line";
    }
    if (!HasFile(*record))
        t += "\n    in any file";
    else if (record->file[0] == '(')
        t += "\n    in embedded file";
    else
        t += std::string("\n    in file: \"") + record->file + "\"";
    const bool system = DisabledBySystem(*record);
    const bool stack = DisabledByStack(*record);
    const std::uint32_t modes = KEL_BP_DISABLED | KEL_BP_UNREACHABLE | KEL_BP_COUNT | KEL_BP_TEMPORARY |
                                KEL_BP_OLD_MODE | KEL_BP_SPOT;
    if (system || stack || (flags & modes)) {
        t += "\n  Mode: ";
        if (flags & KEL_BP_SPOT)
            t += "\n    spotting ";
        if (flags & KEL_BP_COUNT)
            t += "\n    counting hits ";
        if (flags & KEL_BP_TEMPORARY)
            t += "\n    temporary ";
        if (flags & KEL_BP_OLD_MODE)
            t += "\n    old compatibility mode ";
        if (system)
            t += "\n    disabled by system ";
        if (stack)
            t += "\n    disabled by stack ";
        if (flags & KEL_BP_DISABLED)
            t += "\n    disabled ";
    }
    *text = std::move(t);
    return true;
}

void KEL_OpenBreakpointList() {
    auto dialog = std::make_unique<CPBreakListDlg>();
    if (!dialog->Open(0x4409, 2, 2, 2, 1, nullptr))
        return;
    if (!dialog->Show())
        return;
    // The shown window owns the dialog from now on (its close hook deletes it).
    static_cast<void>(dialog.release());
}

// ---- the edit dialog ----

CPBreakEditDlg::CPBreakEditDlg() {}
CPBreakEditDlg::~CPBreakEditDlg() {}

void CPBreakEditDlg::Fill(std::int32_t newId, std::uint32_t newFlags, std::int32_t line, const char *newFile,
                          std::int32_t count) {
    editing = newId != 0;
    id = newId;
    flags = newFlags;
    if (line)
        std::snprintf(lineText, sizeof lineText, "%s", SDecDot(line).c_str());
    else
        lineText[0] = 0;
    std::snprintf(file, sizeof file, "%s", newFile ? newFile : "");
    if (count >= 0 && (flags & KEL_BP_COUNT))
        std::snprintf(countText, sizeof countText, "%s", SDecDot(count).c_str());
    else
        countText[0] = 0;
    SetItemMask(editing && (flags & KEL_BP_COUNT) ? 3 : 1);
    if (!action)
        action = std::make_unique<CWinCombobox>(this);
    action->selected = (flags & KEL_BP_COUNT) ? 1 : 0;
    OnUpdate(nullptr, 0x2);
}

std::string CPBreakEditDlg::BuildCommand(bool dialogOption) const {
    char buffer[1400];
    const std::uint32_t mode = (editing ? 0u : 1u) | (dialogOption ? 0x100u : 0u);
    KEL_FormatBreakpointCommand(buffer, mode, id, flags, lineText, file, countText);
    return buffer;
}

bool CPBreakEditDlg::OnCreate(void *params, WinRecord *created) {
    CDialogBase::OnCreate(params, created);
    action = std::make_unique<CWinCombobox>(this);
    SetWindowTag(kEditTag);
    EditItemArray() = EditItems();
    SetItemMask(1);
    SetDialogItems(EditItemArray().data());
    SetIcon(109);
    SetHelpTopic("@(=):pbreak.s");
    if (const auto *arguments = static_cast<const EditArguments *>(params))
        Fill(arguments->id, arguments->flags, arguments->line, arguments->file, arguments->count);
    return true;
}

void CPBreakEditDlg::CloseWindow() {
    // The close hook deletes this dialog: nothing of it may be touched afterwards.
    if (WinRecord *w = window)
        WIN_Close(w);
}

// Check boxes.
int CPBreakEditDlg::ItemQueryA(int phase, std::intptr_t itemId, WinDialogItem *, char *buffer, const char *) {
    const std::uint32_t bit = CheckBit(itemId);
    if (phase == 1) {
        int state = (flags & bit) ? 1 : 0;
        if (itemId == kCheckTemporary || (itemId == kCheckDisabled && !lineText[0] && !file[0]))
            state |= 2;
        return state;
    }
    if (itemId == kCheckTemporary)
        return 0;
    flags ^= bit;
    return CopyCommand(buffer, BuildCommand(true));
}

// Buttons.
int CPBreakEditDlg::ItemQueryB(int phase, std::intptr_t itemId, WinDialogItem *, char *buffer, const char *) {
    if (phase == 1) {
        switch (itemId) {
        case kButtonBrowse:
            return (flags & KEL_BP_ANY_FILE) ? 2 : 0;
        case kButtonOk:
            return (!editing || !HasPosition()) ? 2 : 0;
        case kButtonAdd:
            return (editing || !HasPosition()) ? 2 : 0;
        case kButtonDelete:
            return editing ? 0 : 2;
        default:
            return 0;
        }
    }
    switch (itemId) {
    case kButtonBrowse: {
        char command[1400];
        const std::uint32_t mode = (editing ? 0u : 1u) | 0x100u;
        KEL_FormatBreakpointCommand(command, mode, id, flags, lineText, "*", countText);
        return CopyCommand(buffer, command);
    }
    case kButtonOk:
    case kButtonAdd: {
        if ((itemId == kButtonOk) != editing || !HasPosition())
            return 0;
        const std::string command = BuildCommand(false);
        WIN_SetCurrentWindow(window);
        if (WIN_ExecuteDeviceCommand(command.c_str()))
            CloseWindow();
        return 0;
    }
    case kButtonDelete:
        if (!editing)
            return 0;
        if (KelBreakpoint *record = KEL_FindBreakpointById(id)) {
            if (record == KEL_BreakpointAt(0))
                KEL_IncrementChangeCounter();
            KEL_DeleteBreakpoint(record);
        }
        CloseWindow();
        return 0;
    case kButtonCancel:
        CloseWindow();
        return 0;
    default:
        return 0;
    }
}

// The type radio: selected for a defined breakpoint, always greyed.
int CPBreakEditDlg::ItemQueryC(int phase, std::intptr_t, WinDialogItem *, char *, const char *) {
    return phase == 1 ? (2 | ((flags & KEL_BP_DEFINED) ? 1 : 0)) : 0;
}

// Edit fields.
int CPBreakEditDlg::ItemTextA(int phase, std::intptr_t itemId, WinDialogItem *, char *buffer,
                              const char *text, char *state) {
    if (phase == 1) {
        switch (itemId) {
        case kFieldLine:
            if (flags & KEL_BP_SCRIPT_ENTRY)
                return CopyText(buffer, state, "", true);
            return CopyText(buffer, state, lineText, false);
        case kFieldFile:
            return CopyText(buffer, state, file, (flags & KEL_BP_ANY_FILE) != 0);
        case kFieldCounter:
            return CopyText(buffer, state, countText, !(editing && (flags & KEL_BP_COUNT)));
        default:
            return CopyText(buffer, state, "", true);
        }
    }
    const char *entered = text ? text : "";
    if (itemId == kFieldLine || itemId == kFieldCounter) {
        char normalized[32];
        if (!KEL_NormalizeDecimal(entered, normalized, sizeof normalized)) {
            HOST_ErrorText("##par_110");
            return 0;
        }
        std::snprintf(itemId == kFieldLine ? lineText : countText, 32, "%s", normalized);
    } else if (itemId == kFieldFile) {
        while (*entered == ' ' || *entered == '\t')
            ++entered;
        std::string name;
        for (const char *p = entered; *p; ++p)
            if (*p != '?' && *p != '*')
                name += *p;
        std::snprintf(file, sizeof file, "%s", name.c_str());
    } else {
        return 0;
    }
    return CopyCommand(buffer, BuildCommand(true));
}

// The action choice.
int CPBreakEditDlg::ItemTextB(int phase, std::intptr_t, WinDialogItem *item, char *buffer, const char *text,
                              char *state) {
    if (!action)
        action = std::make_unique<CWinCombobox>(this);
    int kind = 0;
    if (phase == 1) {
        const int n = action->Handle(1, item, buffer, nullptr, kind);
        if (state)
            *state = static_cast<char>(kind);
        return buffer ? n : kind;
    }
    if (!action->Handle(0, item, nullptr, text, kind))
        return 0;
    if (action->selected == 1) {
        flags |= KEL_BP_COUNT;
    } else {
        flags &= ~(KEL_BP_COUNT | KEL_BP_SPOT);
        countText[0] = 0;
    }
    SetItemMask(editing && (flags & KEL_BP_COUNT) ? 3 : 1);
    return CopyCommand(buffer, BuildCommand(true));
}

// The output slots: the id and the flags.
int CPBreakEditDlg::ItemTextE(int phase, std::intptr_t itemId, WinDialogItem *, char *buffer, const char *,
                              char *state) {
    if (phase != 1)
        return 0;
    char text[32];
    if (itemId == 0) {
        if (id)
            std::snprintf(text, sizeof text, "%d", id);
        else
            std::snprintf(text, sizeof text, "unknown");
    } else {
        std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(flags));
    }
    return CopyText(buffer, state, text, false);
}

void KEL_FillBreakpointEdit(CPBreakEditDlg *dialog, std::int32_t id, std::uint32_t flags, std::int32_t line,
                            const char *file, std::int32_t count) {
    if (dialog)
        dialog->Fill(id, flags, line, file, count);
}

void KEL_OpenBreakpointEdit(std::int32_t id, std::uint32_t flags, std::int32_t line, const char *file,
                            std::int32_t count) {
    CPBreakEditDlg *dialog = nullptr;
    if (WinRecord *existing = WIN_FindByTag(kEditTag))
        dialog = dynamic_cast<CPBreakEditDlg *>(CDialogBase::FromWindow(existing));
    if (dialog) {
        dialog->Fill(id, flags, line, file, count);
        WIN_BringToFront(dialog->window);
    } else {
        auto created = std::make_unique<CPBreakEditDlg>();
        EditArguments arguments{id, flags, line, file, count};
        if (!created->Open(0x10004, 0, 0, 0, 0, &arguments) || !created->Show())
            return;
        dialog = created.release(); // the shown window owns it
    }
    if (id && dialog->window) {
        WIN_SetWindowCommand(dialog->window, 0, 0, "PBREAK.Set");
        WIN_SetHeaderText(dialog->window, "Change breakpoint");
    }
}

bool KEL_NormalizeDecimal(const char *text, char *buffer, std::size_t size) {
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    const char *p = text ? text : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    std::string digits;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        digits += *p++;
    if (*p == '.' && !digits.empty())
        ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p)
        return false;
    if (digits.empty())
        return true; // an empty field leaves the value out
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    if (digits.size() + 1 > size)
        return false;
    std::snprintf(buffer, size, "%s", digits.c_str());
    if (digits.size() + 2 <= size)
        std::strcat(buffer, ".");
    return true;
}
