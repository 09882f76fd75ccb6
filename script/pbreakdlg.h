// The two native dialogs of the script breakpoints: the list (PBREAK.List) shows one line per
// breakpoint and acts on the line under the cursor; the edit dialog (PBREAK.Set /DIALOG and
// PBREAK.EDIT) shows one breakpoint and turns every change into a PBREAK command line, which fills
// it again, so that the list changes only through the commands (and the edit dialog's Delete).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/pbreak.h"
#include "win/dialog/dialogbase.h"
#include "win/output/dialogitems.h"

class CWinCombobox;
class CPBreakListDlg;

// Column ids of the list.
enum : int {
    KEL_BPCOL_TYPE = 0,
    KEL_BPCOL_LINE = 1,
    KEL_BPCOL_FILE = 2,
    KEL_BPCOL_ACTION = 3,
    KEL_BPCOL_COUNT = 4,
    KEL_BPCOL_MODE = 5,
    KEL_BPCOL_ID = 6,
};

// Walks the dialog's copy of the list; line 0 is the temporary slot unless it is empty.
class CBreakListDocIterator : public CDialogLineIterator {
public:
    explicit CBreakListDocIterator(CPBreakListDlg *dialog) : dialog(dialog) {}
    bool Position(int first, int last) override;
    int CurrentLine() const override { return index; }
    void Advance() override { ++index; }
    bool AtEnd() const override;
    KelBreakpoint *Current() const;

    int index = 0;
    int endIndex = -1;
    CPBreakListDlg *dialog;
};

class CPBreakListDlg : public CDialogBase {
public:
    CPBreakListDlg();
    ~CPBreakListDlg() override;

    int GetLineCount(bool recount) override;
    bool OnCreate(void *params, WinRecord *window) override;
    bool BeginLines(std::unique_ptr<CDialogLineIterator> &iterator, int first, int last) override;
    bool DrawCellCustom(CDialogLineIterator &iterator, int width, int column, int columnId,
                        std::uint64_t attribute) override;
    bool GetLineHighlight(CDialogLineIterator &iterator, int columnKey, std::uint64_t &attribute) override;
    bool AfterDrawLines(CDialogLineIterator *iterator, int first, int last) override;
    bool UpdateOverlay() override;
    void OnPeriodicUpdate() override;
    bool OnCommand(std::uint32_t source, int command) override;
    bool PrepareLocalMenu(int code) override;
    bool OnEditKey(int code) override;
    bool OnMoveKey(int code) override;
    bool OnEnableKey(bool enable) override;
    bool OnEventCode20() override;
    bool OnClick(int code, bool press) override;
    bool PrepareDrag(bool multi) override;
    void OnFocusChange(bool gained) override;

    // The copy of the shared list (records not owned), re-sorted by the sort column.
    void RebuildCopy();
    void SortCopy();
    // The record shown on a line, null when none.
    KelBreakpoint *RecordAtLine(int line) const;
    KelBreakpoint *CursorRecord() const;
    // The text of one cell.
    static std::string CellText(const KelBreakpoint &record, int columnId);
    // Sorts the elements behind the temporary slot: column 1 line, 2 file; direction +1 or -1.
    static void Sort(std::vector<KelBreakpoint *> &copy, int column, int direction);

    std::unique_ptr<CWinPulldown, DlgControlDeleter> localMenu;
    int sortDirection = 0;
    int sortColumn = 0; // 0 unsorted, 1 line, 2 file
    std::vector<KelBreakpoint *> copy;
    std::uint32_t listCounter = 0, changeCounter = 0, resolutionCounter = 0;
    std::uint32_t colours[4] = {0, 0, 16, 0xC400};
    bool currentLineMarked = false;
    std::string toolTip; // the description of the breakpoint under the cursor

private:
    void DeleteCursorRecord();
    void SetCursorDisabled(bool disabled);
    void OpenEditForCursor();
};

class CPBreakEditDlg : public CDialogBase {
public:
    CPBreakEditDlg();
    ~CPBreakEditDlg() override;

    bool OnCreate(void *params, WinRecord *window) override;
    int ItemQueryA(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text) override;
    int ItemQueryB(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text) override;
    int ItemQueryC(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text) override;
    int ItemTextA(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                  char *state) override;
    int ItemTextB(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                  char *state) override;
    int ItemTextE(int phase, std::intptr_t id, WinDialogItem *item, char *buffer, const char *text,
                  char *state) override;

    // KEL_FillBreakpointEdit on this dialog.
    void Fill(std::int32_t id, std::uint32_t flags, std::int32_t line, const char *file, std::int32_t count);
    // The PBREAK command line of the dialog's state: "set" for a new breakpoint, "edit" for an
    // existing one; with /DIALOG when asked.
    std::string BuildCommand(bool dialogOption) const;
    bool HasPosition() const { return lineText[0] || file[0] || (flags & KEL_BP_ANY_FILE); }

    bool editing = false;
    std::int32_t id = 0;
    std::uint32_t flags = 0;
    char lineText[32] = {};
    char file[KEL_BP_FILE_SIZE] = {};
    char countText[32] = {};
    std::unique_ptr<CWinCombobox> action;

private:
    // Closes the window; the dialog is deleted with it.
    void CloseWindow();
};

void KEL_OpenBreakpointList();
void KEL_OpenBreakpointEdit(std::int32_t id, std::uint32_t flags, std::int32_t line, const char *file,
                            std::int32_t count);
void KEL_FillBreakpointEdit(CPBreakEditDlg *dialog, std::int32_t id, std::uint32_t flags, std::int32_t line,
                            const char *file, std::int32_t count);
// False for a text that is not a decimal number; else the number without leading blanks and
// zeros, ended by the decimal marker when room remains (an empty text stays empty).
bool KEL_NormalizeDecimal(const char *text, char *buffer, std::size_t size);
// The tool tip of the breakpoint on the line; false when the line has none.
bool KEL_DescribeBreakpoint(CPBreakListDlg *dialog, int line, std::string *text);
