// The CPU list window that SYStem.CPU opens for a pattern or without a name.
#pragma once

#include "win/dialog/dialogbase.h"

#include <string>
#include <vector>

// The letters U, P, C, S in memory order.
inline constexpr WinTag kCpuListTag = 0x53435055;

class CCpuListDlg : public CDialogBase {
public:
    explicit CCpuListDlg(const char *pattern);

    bool OnCreate(void *params, WinRecord *window) override;
    int GetLineCount(bool recount) override;
    bool BeginLines(std::unique_ptr<CDialogLineIterator> &iterator, int first, int last) override;
    void DrawLineBody(CDialogLineIterator &iterator, std::uint64_t attribute) override;
    bool GetLineHighlight(CDialogLineIterator &iterator, int columnKey, std::uint64_t &attribute) override;
    bool OnCharKey(int code) override;
    bool OnMoveKey(int code) override;
    bool OnEventCode20() override;

    // Moves the selection to a line (-1: none) and takes the first word of its name as the
    // command text.
    void Select(int line);
    // Runs "SYStem.CPU " with the command text and closes the window (which deletes the dialog).
    void Confirm();

    std::vector<std::string> names;
    int selected = -1;
    std::string prefix;
    std::string commandText;
};

// The open CPU list window's dialog, null when none is open.
CCpuListDlg *SYS_FindCpuListWindow();
