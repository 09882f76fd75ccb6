// The CPU list window: the CPUs that match a pattern, a typed prefix that moves the selection, and
// the confirm that selects the CPU through the command, so that its checks apply.
#include "emu/config/cpulist.h"

#include "cmd/execute.h"
#include "emu/config/cpu.h"
#include "emu/config/sysstate.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

constexpr int kPrefixLimit = 38;
constexpr int kCommandTextSize = 32768;
constexpr int kNameWidth = 40;
constexpr int kEventConfirm = 20;
constexpr int kKeyDown = 0x202;
constexpr int kKeyUp = 0x208;
constexpr int kCharBackspace = 8;
constexpr int kCharDelete = 127;

bool StartsWithFolded(const char *name, const std::string &prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (name[i] == '\0' || std::toupper(static_cast<unsigned char>(name[i])) !=
                                   std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

class CCpuListIterator : public CDialogLineIterator {
public:
    explicit CCpuListIterator(CCpuListDlg *dialog) : dialog_(dialog) {}
    bool Position(int first, int last) override {
        index_ = first;
        end_ = std::min(last, static_cast<int>(dialog_->names.size()) - 1);
        return true;
    }
    int CurrentLine() const override { return index_; }
    void Advance() override { ++index_; }
    bool AtEnd() const override { return index_ > end_ || index_ < 0; }

private:
    CCpuListDlg *dialog_;
    int index_ = 0;
    int end_ = -1;
};

} // namespace

CCpuListDlg::CCpuListDlg(const char *pattern) {
    std::vector<const CpuRecord *> records;
    SYS_CountCpuMatches(&records, pattern);
    for (const CpuRecord *r : records)
        names.emplace_back(r->name);
}

bool CCpuListDlg::OnCreate(void *params, WinRecord *created) {
    CDialogBase::OnCreate(params, created);
    SetSelectionMode(true, false, false);
    SetHelpTopic("@(+)SYS_CPU");
    // The selection starts on the selected CPU: its name alone or followed by a blank.
    const std::string &current = SYS_State().cpuSelection.cpuName;
    int line = names.empty() ? -1 : 0;
    for (std::size_t i = 0; i < names.size() && !current.empty(); ++i) {
        const char after = names[i].size() >= current.size() ? names[i][current.size()] : 'x';
        if (StartsWithFolded(names[i].c_str(), current) && (after == '\0' || after == ' ')) {
            line = static_cast<int>(i);
            break;
        }
    }
    Select(line);
    return true;
}

int CCpuListDlg::GetLineCount(bool) {
    return static_cast<int>(names.size());
}

bool CCpuListDlg::BeginLines(std::unique_ptr<CDialogLineIterator> &iterator, int first, int last) {
    auto walker = std::make_unique<CCpuListIterator>(this);
    walker->Position(first, last);
    iterator = std::move(walker);
    return true;
}

void CCpuListDlg::DrawLineBody(CDialogLineIterator &iterator, std::uint64_t) {
    const int line = iterator.CurrentLine();
    if (line >= 0 && line < static_cast<int>(names.size()))
        PrintField(names[line].c_str(), kNameWidth, 0);
}

bool CCpuListDlg::GetLineHighlight(CDialogLineIterator &iterator, int, std::uint64_t &attribute) {
    attribute = iterator.CurrentLine() == selected ? DLG_HIGHLIGHT : 0;
    return true;
}

void CCpuListDlg::Select(int line) {
    selected = line;
    selFirst = selLast = line < 0 ? DLG_UNSET : line;
    if (line >= 0)
        selFlags |= DLG_SEL_EXISTS;
    // The command text is the first word of the selected name.
    commandText.clear();
    if (line >= 0) {
        const std::string &name = names[line];
        commandText = name.substr(0, std::min<std::size_t>(name.find(' '), kCommandTextSize - 1));
    }
    if (window)
        OnUpdate(nullptr, 0x100002);
}

bool CCpuListDlg::OnCharKey(int code) {
    const int c = code - 256;
    if (c == kCharBackspace || c == kCharDelete) {
        if (!prefix.empty())
            prefix.pop_back();
        if (window)
            OnUpdate(nullptr, 0x100002);
        return true;
    }
    if (c < 0x20 || static_cast<int>(prefix.size()) >= kPrefixLimit)
        return true;
    const std::string typed = prefix + static_cast<char>(c);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (StartsWithFolded(names[i].c_str(), typed)) {
            prefix = typed;
            Select(static_cast<int>(i));
            return true;
        }
    }
    return true; // no name starts so: the character is dropped
}

bool CCpuListDlg::OnMoveKey(int code) {
    if (code != kKeyDown && code != kKeyUp)
        return CDialogBase::OnMoveKey(code);
    prefix.clear();
    if (names.empty())
        return true;
    const int last = static_cast<int>(names.size()) - 1;
    Select(code == kKeyDown ? std::min(selected + 1, last) : std::max(selected - 1, 0));
    return true;
}

bool CCpuListDlg::OnEventCode20() {
    Confirm();
    return true;
}

void CCpuListDlg::Confirm() {
    if (commandText.empty())
        return;
    const std::string line = "SYStem.CPU " + commandText;
    // The close hook deletes this dialog: take what is needed first.
    WinRecord *w = window;
    if (w)
        WIN_Close(w);
    CBF_ExecuteCommandLine(line.c_str());
}

void SYS_OpenCpuListWindow(const char *pattern) {
    auto dialog = std::make_unique<CCpuListDlg>(pattern);
    if (!dialog->OpenTagged(0x4409, 0, 0, 0, 0, kCpuListTag, nullptr))
        return;
    if (!dialog->Show())
        return;
    // The shown window owns the dialog from now on (its close hook deletes it).
    static_cast<void>(dialog.release());
}

CCpuListDlg *SYS_FindCpuListWindow() {
    WinRecord *w = WIN_FindByTag(kCpuListTag);
    return w ? dynamic_cast<CCpuListDlg *>(CDialogBase::FromWindow(w)) : nullptr;
}
