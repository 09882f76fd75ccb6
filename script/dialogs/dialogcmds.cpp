#include "script/dialogs/dialogcmds.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/screenlink.h"
#include "host/startup.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/services.h"
#include "script/commands/macros.h"
#include "script/dialogs/scriptdialog.h"
#include "script/functions/conventions.h"
#include "script/stack.h"
#include "win/displaylist.h"
#include "win/input/area.h"
#include "win/input/cmdline.h"
#include "win/message.h"
#include "win/output/dialogitems.h"
#include "win/passes.h"
#include "win/window.h"

namespace {

inline constexpr std::uint32_t kViewFlags = 0x10004;
inline constexpr std::uint32_t kAreaFlags = 0x9000C;
inline constexpr WinTag kDialogTag = WIN_MakeTag('D', 'R', 'S', 'U');
inline constexpr std::size_t kLabelMax = 256;
inline constexpr std::size_t kBoxTextMax = 4199;
inline constexpr int kBoxTexts = 10;
inline constexpr std::size_t kRememberedLabel = 64;

// Message-box kinds of the script commands.
enum : int { kBoxYesNo = 6, kBoxOk = 7, kBoxMessage = 9, kBoxNoYes = 12 };

struct CommandState {
    int boxKind = 0; // the message box waiting for its answer (0: none)
    // The chooser waiting for its answer: into an edit item (SetFile, SetDIR) or the parameters.
    bool chooserIntoItem = false;
    std::string chooserLabel;
    bool cleanupRegistered = false;
};
CommandState g_cmd;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

std::string Upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void RegisterCleanup() {
    if (g_cmd.cleanupRegistered)
        return;
    g_cmd.cleanupRegistered = true;
    COM_RegisterExitCleanup("dialogs", DLG_FreeLastUnshown);
}

// ---- items by label ----

ScriptDialogItemState *FindIn(ScriptDialog *dialog, const std::string &label) {
    if (!dialog || label.empty())
        return nullptr;
    const std::string key = Upper(label.substr(0, kLabelMax));
    for (ScriptDialogItemState &s : dialog->states)
        if (s.label && key == s.label)
            return &s;
    return nullptr;
}

// The dialog a label refers to (the one named before a colon, else the selected one) and the label
// part; null when there is no such dialog.
ScriptDialog *DialogOfLabel(const char *text, std::string *label) {
    const char *colon = std::strchr(text, ':');
    if (!colon) {
        *label = text;
        return DLG_SelectedDialog();
    }
    *label = colon + 1;
    ScriptDialog *dialog = DLG_FindByName(std::string(text, colon).c_str());
    if (dialog && dialog->window)
        WIN_SetCurrentWindow(dialog->window);
    return dialog;
}

// The item of the label, raising "#com_noadlg" or "#com_dlglabnf" through the raiser.
ScriptDialogItemState *ItemOrFail(const char *text, void (*raise)(const char *)) {
    std::string label;
    ScriptDialog *dialog = DialogOfLabel(text, &label);
    if (!dialog)
        raise("#com_noadlg");
    ScriptDialogItemState *s = FindIn(dialog, label);
    if (!s)
        raise("#com_dlglabnf");
    return s;
}

[[noreturn]] void RaiseCommand(const char *id) {
    CBF_Error(id);
}
[[noreturn]] void RaiseFunction(const char *id) {
    FCT_Error(id);
}

bool KindIn(int kind, std::initializer_list<int> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}
bool KindInRange(int kind, int low, int high) {
    return kind >= low && kind <= high;
}

void RequireKind(bool ok, void (*raise)(const char *)) {
    if (!ok)
        raise("#com_dlglabne");
}

// Redraws the dialog before the script's next line.
void Yield(ScriptDialogItemState *s) {
    if (s->dialog && s->dialog->window)
        s->dialog->window->updateFlags |= 2;
    KEL_RequestFullRefresh();
}

// ---- arguments ----

std::string ScanLabel() {
    CBF_SkipSpaces();
    char label[kLabelMax + 80] = {};
    CBF_ScanStringEx("<label>", label, static_cast<int>(sizeof label), CBF_SCAN_DQUOTE | CBF_SCAN_COMMA_ENDS);
    return label;
}

// A value: a bare word is taken as its text (DIALOG.Set CHK ON), everything else is an expression.
struct Value {
    bool given = false;
    bool isText = false;
    std::string text;
    double number = 0;
    const char *start = nullptr;
};

Value ScanValue(bool numbersOnly) {
    Value v;
    const char *p = CBF_SkipSpaces();
    v.start = p;
    if (*p == 0)
        return v;
    if (*p == ',') {
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
        return v;
    }
    if (!numbersOnly && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))) {
        const char *q = p;
        while ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9') || *q == '_')
            ++q;
        if (*q == 0 || *q == ' ' || *q == '\t' || *q == ',') {
            v.given = v.isText = true;
            v.text.assign(p, q);
            CBF_SetScanPosition(q);
            if (*CBF_SkipSpaces() == ',') {
                CBF_SetScanPosition(CBF_GetScanPosition() + 1);
                CBF_SkipSpaces();
            }
            return v;
        }
    }
    const std::uint32_t types = numbersOnly
                                    ? PAR_TYPE_INTEGERS | PAR_TYPE_FLOAT
                                    : PAR_TYPE_STRING | PAR_TYPE_INTEGERS | PAR_TYPE_FLOAT | PAR_TYPE_BOOLEAN;
    const std::uint32_t type = CBF_ScanExpressionArgument(types);
    const ParResult &r = PAR_Result();
    v.given = true;
    if (type == PAR_TYPE_STRING) {
        v.isText = true;
        v.text = r.value.s;
    } else if (type == PAR_TYPE_FLOAT) {
        v.number = NUM_FloatToDouble(r.value.f);
    } else {
        v.number = static_cast<double>(static_cast<std::int64_t>(NUM_BigWord(&r.value.i, 0)));
    }
    // The expression scanner has taken the comma behind the value.
    CBF_SkipSpaces();
    return v;
}

// Stores a text into a buffer of capacity characters; a longer one is cut with a warning.
void StoreCut(char *buffer, std::size_t capacity, const std::string &text, const char *argumentStart) {
    if (!buffer)
        return;
    std::size_t n = text.size();
    if (n > capacity) {
        n = capacity;
        const char *saved = CBF_GetScanPosition();
        CBF_SetScanPosition(argumentStart);
        CBF_Warning("!!string truncated!");
        CBF_SetScanPosition(saved);
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// ---- showing ----

void OnShownHook() {
    WIN_UnhookEvent(DLG_RunDueUpdate);
    WIN_HookEvent(DLG_RunDueUpdate);
}

// The update and event callbacks of the AREA view under a dialog shown by DIALOG.AREA.
int AreaDialogUpdate(WinRecord *window) {
    ScriptDialog *dialog = DLG_DialogOfWindow(window);
    int result = 1;
    if (dialog && dialog->areaUpdate)
        result = dialog->areaUpdate(window);
    const int flushed = DLG_WindowUpdate(window);
    return flushed < 0 ? flushed : result;
}
int AreaDialogEvent(WinRecord *window, int code) {
    if (WIN_DialogEventHook(window, code))
        return 1;
    ScriptDialog *dialog = DLG_DialogOfWindow(window);
    return dialog && dialog->areaEvent ? dialog->areaEvent(window, code) : 0;
}

void SetUpWindow(WinRecord *w, ScriptDialog *dialog, bool area) {
    w->scriptDialog = 1;
    if (area) {
        // The AREA view draws the window's text; the dialog adds its items.
        dialog->areaUpdate = w->callbacks.update;
        dialog->areaEvent = w->callbacks.event;
        w->callbacks.update = AreaDialogUpdate;
        w->callbacks.event = AreaDialogEvent;
    } else {
        w->tag = kDialogTag;
        w->helpContext = "@(=):dialog";
        w->callbacks.update = DLG_WindowUpdate;
        w->callbacks.event = WIN_DialogEventHook;
    }
    WIN_SetWindowCommand(w, 0, 0, dialog->header.c_str());
    if (!dialog->name.empty() && !WIN_FindByNameExact(dialog->name.c_str()))
        w->name = dialog->name.substr(0, WIN_NAME_SIZE - 1);
    w->iconNumber = dialog->icon.empty() ? 0 : 255;
    w->iconText = dialog->icon.empty() ? nullptr : dialog->icon.c_str();
    w->callbacks.closeRequest = DLG_OnCloseRequest;
    w->callbacks.closeHook = DLG_OnWindowClosed;
    WIN_SetDialogItems(w, dialog->items.data(), DLG_ITEM_MASK);
    dialog->window = w;
    OnShownHook();
}

WinRecord *ShowAreaWindow(ScriptDialog *dialog, int area) {
    WinRecord *w = WIN_Create(kAreaFlags, 0, 1, 0, 0, nullptr);
    if (!w)
        return nullptr;
    AREA_InitDialogView(area, w);
    SetUpWindow(w, dialog, true);
    WIN_SetHeaderText(w, dialog->header.c_str());
    WIN_MeasureDialogHeight(w);
    WIN_Show();
    return w;
}

int CmdView(std::intptr_t value) {
    int area = 0;
    if (value == 2)
        area = AREA_ParseArgument();
    RegisterCleanup();
    DLG_ReadDescription(true);
    if (!Executing())
        return 1;
    DlgReferences &refs = DLG_References();
    ScriptDialog *dialog = refs.current;
    if (!dialog)
        return 1;
    refs.selected = dialog;
    if (dialog->window && WIN_IsOpen(dialog->window)) {
        WIN_BringToFront(dialog->window);
        return 1;
    }
    WinRecord *w = value == 2 ? ShowAreaWindow(dialog, area) : DLG_ShowWindow(dialog);
    if (!w)
        return 1;
    DLG_RunItemCommand(dialog, dialog->initAction, nullptr, true);
    return 1;
}

int CmdProgram(std::intptr_t) {
    // Dialog files are edited in the text editor, which this build does not have.
    CBF_ErrorNotImplemented();
}

int CmdReProgram(std::intptr_t) {
    RegisterCleanup();
    DLG_ReadDescription(false);
    return 1;
}

int CmdSelect(std::intptr_t) {
    std::string name;
    if (*CBF_SkipSpaces())
        name = ScanLabel();
    if (!CBF_EndOfArguments())
        return 1;
    DlgReferences &refs = DLG_References();
    if (name.empty()) {
        refs.selected = nullptr;
        return 1;
    }
    ScriptDialog *dialog = DLG_FindByName(name.c_str());
    if (!dialog) {
        WIN_SetCurrentWindow(nullptr);
        CBF_Error("#com_notfnd");
    }
    refs.selected = dialog;
    return 1;
}

// ---- DIALOG.Set ----

void SetOnOff(ScriptDialogItemState *s, const Value &v) {
    if (!v.given) {
        s->on = 1;
        return;
    }
    if (!v.isText) {
        s->on = v.number != 0 ? 1 : 0;
        return;
    }
    const std::string word = Upper(v.text);
    if (word == "ON" || word == "TRUE" || word == "1" || word == "1." || word.empty())
        s->on = 1;
    else if (word == "OFF" || word == "FALSE" || word == "0" || word == "0.")
        s->on = 0;
    else {
        CBF_SetScanPosition(v.start);
        CBF_ErrorSyntax();
    }
}

std::uint8_t Percent(const Value &v) {
    const double clamped = std::clamp(v.given ? v.number : 0.0, 0.0, 100.0);
    return static_cast<std::uint8_t>(static_cast<int>(clamped) * 2);
}

bool IsListKind(int kind) {
    return KindIn(kind, {19, 20, 31, 32, 33, 34, 36, 38, 39, 42, 43, 44, 45});
}
bool IsTextKind(int kind) {
    return KindIn(kind, {16, 17, 22, 24, 28, 29, 30, 40, 41, 46, 52});
}
bool ListUsesOnes(int kind) {
    return KindIn(kind, {19, 34, 36, 38, 39, 42, 43, 44, 45});
}

void RequireText(const Value &v) {
    if (v.given && !v.isText) {
        CBF_SetScanPosition(v.start);
        CBF_ErrorSyntax();
    }
}

int CmdSet(std::intptr_t) {
    const std::string label = ScanLabel();
    if (label.empty())
        CBF_Error("##cbf_morearg");
    ScriptDialogItemState *s = Executing() ? ItemOrFail(label.c_str(), RaiseCommand) : nullptr;
    const int kind = s ? s->item->kind : -1;
    const Value v = ScanValue(kind == WIN_ITEM_BAR);
    Value second;
    if (*CBF_SkipSpaces())
        second = ScanValue(kind == WIN_ITEM_BAR);
    if (!CBF_EndOfArguments() || !s)
        return 1;
    if (KindIn(kind, {12, 14, 27, 48, 49})) {
        SetOnOff(s, v);
    } else if (kind == WIN_ITEM_SCRIPT_CHOOSEBOX) {
        if (v.given && !(v.isText && Upper(v.text) == "ON")) {
            CBF_SetScanPosition(v.start);
            CBF_ErrorSyntax();
        }
        DLG_SelectChooseBox(s->dialog, s);
    } else if (kind == WIN_ITEM_BAR) {
        s->on = Percent(v);
        s->second = Percent(second);
    } else if (IsTextKind(kind)) {
        RequireText(v);
        StoreCut(s->value, s->valueSize, v.text, v.start);
    } else if (IsListKind(kind)) {
        RequireText(v);
        RequireText(second);
        if (second.given) {
            std::string list = second.text;
            if (kind != WIN_ITEM_MLISTBOX) {
                std::size_t start = 0;
                for (;;) {
                    const std::size_t comma = list.find(',', start);
                    const std::size_t end = comma == std::string::npos ? list.size() : comma;
                    if (end - start > DLG_VALUE_SIZE) {
                        CBF_SetScanPosition(second.start);
                        CBF_ErrorValueTooLarge();
                    }
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
            }
            if (ListUsesOnes(kind))
                std::replace(list.begin(), list.end(), ',', '\x01');
            StoreCut(s->list, s->listSize, list, second.start);
        }
        const std::size_t capacity = kind == WIN_ITEM_MLISTBOX ? s->valueSize : DLG_VALUE_SIZE;
        StoreCut(s->value, std::min(capacity, s->valueSize), v.text, v.start);
    } else if (kind == WIN_ITEM_HIDDENEDIT) {
        RequireText(v);
        StoreCut(s->value, s->valueSize, v.text, v.start);
    } else {
        CBF_Error("#com_dlglabne");
    }
    Yield(s);
    return 1;
}

int CmdEnable(std::intptr_t value) {
    const std::string label = ScanLabel();
    if (label.empty())
        CBF_Error("##cbf_morearg");
    if (!CBF_EndOfArguments())
        return 1;
    ScriptDialogItemState *s = ItemOrFail(label.c_str(), RaiseCommand);
    const int kind = s->item->kind;
    RequireKind(KindInRange(kind, 12, 54) && !KindIn(kind, {15, 18, 21, 23, 25, 26, 37, 50, 51, 53}),
                RaiseCommand);
    if (KindIn(kind, {16, 22, 28, 29, 30, 34, 36, 38, 39, 40, 41, 42, 43, 44, 45}))
        s->disabled = static_cast<std::uint8_t>(value & 3);
    else
        s->disabled = value ? 1 : 0;
    Yield(s);
    return 1;
}

int CmdExecute(std::intptr_t) {
    const std::string label = ScanLabel();
    if (label.empty())
        CBF_Error("##cbf_morearg");
    if (!CBF_EndOfArguments())
        return 1;
    ScriptDialogItemState *s = ItemOrFail(label.c_str(), RaiseCommand);
    RequireKind(KindIn(s->item->kind, {14, 27, 35, 48, 49}), RaiseCommand);
    DLG_RunItemCommand(s->dialog, s->action, nullptr, false);
    return 1;
}

int CmdEnd(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    ScriptDialog *dialog = DLG_SelectedDialog();
    if (!dialog)
        CBF_Error("#com_noadlg");
    DLG_References().selected = nullptr;
    if (dialog->window && WIN_IsOpen(dialog->window) && DLG_DialogOfWindow(dialog->window) == dialog) {
        WIN_SetCurrentWindow(dialog->window);
        WIN_CloseCurrent();
    }
    DLG_CollectUnused();
    return 1;
}

// ---- macro storage ----

void LoadStorage(ScriptDialog *dialog) {
    for (ScriptDialogStorage &slot : dialog->storage) {
        if (slot.name.empty())
            continue;
        const char *value = slot.saved ? slot.value.c_str() : "";
        if (KEL_FindMacro(slot.name.c_str(), 0))
            KEL_SetMacroText(slot.name.c_str(), value);
        else
            KEL_DialogMacroAccess(slot.name.c_str(), false, value);
    }
}

void SaveStorage(ScriptDialog *dialog) {
    for (ScriptDialogStorage &slot : dialog->storage) {
        if (slot.name.empty())
            continue;
        char *value = KEL_DialogMacroAccess(slot.name.c_str(), true, nullptr);
        slot.value = value ? value : "";
        slot.saved = true;
        HOST_Free(value);
    }
}

bool IsMacroNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '_';
}

int CmdStorage(std::intptr_t value) {
    std::vector<std::string> names;
    if (value == 0) {
        while (*CBF_SkipSpaces()) {
            const char *start = CBF_GetScanPosition();
            char word[300] = {};
            CBF_ScanStringEx("<macro>", word, static_cast<int>(sizeof word), CBF_SCAN_COMMA_ENDS);
            if (*CBF_SkipSpaces() == ',') {
                CBF_SetScanPosition(CBF_GetScanPosition() + 1);
                CBF_SkipSpaces();
            }
            if (!word[0])
                continue;
            CBF_SetScanPosition(start);
            if (names.size() == DLG_STORAGE_SLOTS)
                CBF_Error("##cbf_nomorearg");
            if (word[0] != '&')
                CBF_Error("##kel_notmacro");
            const char *n = word + 1;
            if (*n >= '0' && *n <= '9')
                CBF_Error("##kel_invmacro2");
            std::size_t length = 0;
            while (n[length] && IsMacroNameChar(n[length]))
                ++length;
            if (length == 0 || n[length] || length > DLG_MACRO_NAME_MAX - 1)
                CBF_Error("##kel_invmacro");
            names.emplace_back(word);
            CBF_ScanStringEx(nullptr, word, static_cast<int>(sizeof word), CBF_SCAN_COMMA_ENDS);
            if (*CBF_SkipSpaces() == ',') {
                CBF_SetScanPosition(CBF_GetScanPosition() + 1);
                CBF_SkipSpaces();
            }
        }
    }
    if (!CBF_EndOfArguments())
        return 1;
    ScriptDialog *dialog = DLG_SelectedDialog();
    if (!dialog) {
        if (value == 2)
            return 1;
        CBF_Error("#com_noadlg");
    }
    switch (value) {
    case 0:
        if (dialog->storageDefined)
            CBF_Error("#com_contextmacroset");
        for (ScriptDialogStorage &slot : dialog->storage)
            slot = ScriptDialogStorage{};
        for (std::size_t i = 0; i < names.size(); ++i)
            dialog->storage[i].name = names[i];
        dialog->storageDefined = 1;
        LoadStorage(dialog);
        break;
    case 1:
        LoadStorage(dialog);
        break;
    default:
        SaveStorage(dialog);
        break;
    }
    return 1;
}

// ---- message boxes ----

void BoxAnswered(int answer) {
    const int kind = g_cmd.boxKind;
    g_cmd.boxKind = 0;
    if (kind == kBoxYesNo || kind == kBoxNoYes)
        KEL_SetCurrentParameters(answer == 3 ? "TRUE()" : "FALSE()");
    if (KEL_GetDialogWait() && KEL_FrameIndex(KEL_GetCurrentFrame()) > 0)
        KEL_StartRunning();
}

int CmdBox(std::intptr_t kind) {
    std::string text;
    int count = 0;
    const char *first = CBF_SkipSpaces();
    while (*CBF_SkipSpaces() && count < kBoxTexts) {
        CBF_ScanExpressionArgument(PAR_TYPE_STRING);
        if (count++)
            text += '\n';
        text += PAR_Result().value.s;
    }
    if (count == 0) {
        CBF_SetScanPosition(first);
        CBF_Error("##cbf_morearg");
    }
    if (!CBF_EndOfArguments())
        return 1;
    if (text.size() > kBoxTextMax) {
        CBF_SetScanPosition(first);
        CBF_ErrorValueTooLarge();
    }
    WinPendingPlacement &placement = WIN_PendingPlacement();
    const std::string title = placement.headerGiven ? placement.header : std::string();
    WIN_ResetPendingPlacement();
    KEL_SetCurrentParameters("");
    const bool question = kind == kBoxYesNo || kind == kBoxNoYes;
    if (!WIN_ScreenDrawsWindows()) {
        // No screen driver shows message boxes: the console asks its user; without any user a
        // message is only shown and a question is answered no.
        const std::string shown = title.empty() ? text : title + ": " + text;
        int answer = 0;
        if (question)
            answer = !HOST_IsHeadless() && HOST_ScreenQuery(shown.c_str()) ? 3 : 0;
        else
            WIN_PrintInfo(shown.c_str());
        g_cmd.boxKind = static_cast<int>(kind);
        BoxAnswered(answer);
        return 1;
    }
    KEL_StopScriptForStep();
    g_cmd.boxKind = static_cast<int>(kind);
    WIN_MessageBox(title.c_str(), text.c_str(), static_cast<int>(kind), BoxAnswered);
    return 1;
}

// ---- file and directory choosers ----

// The script that asked waits; the callers of SetFile and SetDIR get the name into their item.
void ResumeWaitingScript() {
    if (KEL_GetDialogWait() && KEL_FrameIndex(KEL_GetCurrentFrame()) > 0)
        KEL_StartRunning();
}

void StoreChosenName(const std::string &label, const char *name) {
    std::string itemLabel;
    ScriptDialog *dialog = DialogOfLabel(label.c_str(), &itemLabel);
    ScriptDialogItemState *s = dialog ? FindIn(dialog, itemLabel) : nullptr;
    if (!dialog) {
        HOST_ErrorText("#com_noadlg");
    } else if (!s) {
        HOST_ErrorText("#com_dlglabnf");
    } else if (!KindIn(s->item->kind, {16, 22, 28}) || !s->value) {
        HOST_ErrorText("#com_dlglabne");
    } else {
        const std::size_t n = std::min(std::strlen(name), s->valueSize);
        std::memcpy(s->value, name, n);
        s->value[n] = 0;
        Yield(s);
        DLG_RunItemCommand(s->dialog, s->action, name, false);
    }
}

void ChooserAnswered(const char *name) {
    const bool intoItem = g_cmd.chooserIntoItem;
    const std::string label = std::move(g_cmd.chooserLabel);
    g_cmd.chooserIntoItem = false;
    g_cmd.chooserLabel.clear();
    if (!intoItem)
        KEL_SetCurrentParameters(name);
    else if (*name)
        StoreChosenName(label, name);
    ResumeWaitingScript();
}

// The pattern or directory as a full path. Wildcards stay (they are the chooser's filter, not a
// browse request); a name that is a directory gets "/*" so that the chooser lists its files.
void ScanChooserPath(char *out, bool directory) {
    const char *start = CBF_SkipSpaces();
    if (!*start)
        CBF_Error("##cbf_morearg");
    char text[FILE_PATH_BUFFER] = {};
    CbfStringExtras extras;
    extras.framePrompt = CBF_COMPLETE_FILE;
    CBF_ScanStringEx(directory ? "<dir>" : "<file>", text, static_cast<int>(sizeof text),
                     CBF_SCAN_DQUOTE | CBF_SCAN_REQUIRED | CBF_SCAN_FRAMEPROMPT, extras);
    if (const char *fail = FILE_ResolvePath(out, text, FILE_GetLastUsedDirectory())) {
        out[0] = 0;
        CBF_SetScanPosition(start + (*start == '"' ? 1 : 0) + (fail - text));
        CBF_Error("##file_errsyntax", {text});
    }
    if (!directory && Executing() && !std::strpbrk(out, "*?") && FILE_IsDirectory(out) == 1) {
        const std::size_t n = std::strlen(out);
        if (n + 2 >= FILE_PATH_BUFFER) {
            CBF_SetScanPosition(start);
            CBF_ErrorTooLongSpec();
        }
        if (n == 0 || out[n - 1] != '/')
            std::strcat(out, "/");
        std::strcat(out, "*");
    }
}

int ChooserCommon(std::intptr_t value, bool directory, bool intoItem) {
    std::string label;
    if (intoItem) {
        label = ScanLabel();
        if (label.empty())
            CBF_Error("##cbf_morearg");
        if (Executing()) {
            ScriptDialogItemState *s = ItemOrFail(label.c_str(), RaiseCommand);
            RequireKind(KindIn(s->item->kind, {16, 22, 28}), RaiseCommand);
        }
        label = label.substr(0, kRememberedLabel);
    }
    char path[FILE_PATH_BUFFER] = {};
    ScanChooserPath(path, directory);
    if (!CBF_EndOfArguments())
        return 1;
    WinPendingPlacement &placement = WIN_PendingPlacement();
    std::string title = placement.headerGiven ? placement.header : std::string();
    WIN_ResetPendingPlacement();
    if (!WIN_ScreenDrawsWindows()) {
        // No screen driver offers a chooser and no one could answer it: the answer is empty, as
        // when the chooser is cancelled, and the script goes on.
        if (!intoItem)
            KEL_SetCurrentParameters("");
        return 1;
    }
    const int kind = directory ? WIN_CHOOSER_DIRECTORY : static_cast<int>(value);
    if (title.empty() && !directory)
        title = kind == WIN_CHOOSER_SAVE     ? "Save File"
                : kind == WIN_CHOOSER_BROWSE ? "Browse Files"
                                             : "Open File";
    KEL_StopScriptForStep();
    g_cmd.chooserIntoItem = intoItem;
    g_cmd.chooserLabel = label;
    if (directory)
        WIN_DirectoryDialog(path, title.c_str(), ChooserAnswered);
    else
        WIN_FileDialog(path, 0, title.c_str(), kind, ChooserAnswered);
    return 1;
}

int CmdFile(std::intptr_t value) {
    return ChooserCommon(value, false, false);
}
int CmdDir(std::intptr_t value) {
    return ChooserCommon(value, true, false);
}
int CmdSetFile(std::intptr_t value) {
    return ChooserCommon(value, false, true);
}
int CmdSetDir(std::intptr_t value) {
    return ChooserCommon(value, true, true);
}

// ---- tables ----

CBF_entry fileTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "FILE0", "FILE0", "", 1, CmdFile, nullptr, "@(=):dialog.file"},
    {CBF_TYPECOMMAND, "OPEN", "OPEN", "open", 1, CmdFile, nullptr, "@(=):dialog.file"},
    {CBF_TYPECOMMAND, "SAVE", "SAVE", "SAVE", 2, CmdFile, nullptr, "@(=):dialog.file"},
    {CBF_TYPECOMMAND, "SELECT", "SELECT", "SELECT", 0x12, CmdFile, nullptr, "@(=):dialog.file"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry setFileTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "SETFILE0", "SETFILE0", "", 1, CmdSetFile, nullptr,
     "@(=):dialog.setfile"},
    {CBF_TYPECOMMAND, "OPEN", "OPEN", "open", 1, CmdSetFile, nullptr, "@(=):dialog.setfile"},
    {CBF_TYPECOMMAND, "SAVE", "SAVE", "SAVE", 2, CmdSetFile, nullptr, "@(=):dialog.setfile"},
    {CBF_TYPECOMMAND, "SELECT", "SELECT", "SELECT", 0x12, CmdSetFile, nullptr, "@(=):dialog.setfile"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry storageTable[] = {
    {CBF_TYPECOMMAND, "D", "DEFINE", "define", 0, CmdStorage, nullptr, "@(=):dialog.storage"},
    {CBF_TYPECOMMAND, "LOAD", "LOAD", "LOAD", 1, CmdStorage, nullptr, "@(=):dialog.storage"},
    {CBF_TYPECOMMAND, "SAVE", "SAVE", "SAVE", 2, CmdStorage, nullptr, "@(=):dialog.storage"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "DIALOG0", "DIALOG0", "", 1, CmdView, nullptr, "@(=):dialog.view"},
    {CBF_TYPECOMMAND, "VIEW", "VIEW", "view", 1, CmdView, nullptr, "@(=):dialog.view"},
    {CBF_TYPECOMMAND, "AREA", "AREA", "AREA", 2, CmdView, nullptr, "@(=):dialog.area"},
    {CBF_TYPECOMMAND, "P", "PROGRAM", "Program", 0, CmdProgram, nullptr, "@(=):dialog.program"},
    {CBF_TYPECOMMAND, "RP", "REPROGRAM", "ReProgram", 0, CmdReProgram, nullptr, "@(=):dialog.reprogram"},
    {CBF_TYPECOMMAND, "SEL", "SELECT", "SELect", 0, CmdSelect, nullptr, "@(=):dialog.select"},
    {CBF_TYPEPRECOMMAND, "SETF", "SETFILE", "SetFile", CBF_TableRef(setFileTable), nullptr, nullptr,
     "@(=):dialog.setfile"},
    {CBF_TYPECOMMAND, "SETFILEW", "SETFILEW", "SETFILEW", 2, CmdSetFile, nullptr, "@(=):dialog.setfile"},
    {CBF_TYPECOMMAND, "SETDIR", "SETDIR", "SetDIR", 0, CmdSetDir, nullptr, "@(=):dialog.setdir"},
    {CBF_TYPECOMMAND, "S", "SET", "Set", 0, CmdSet, nullptr, "@(=):dialog.set"},
    {CBF_TYPECOMMAND, "EX", "EXECUTE", "EXecute", 0, CmdExecute, nullptr, "@(=):dialog.execute"},
    {CBF_TYPECOMMAND, "END", "END", "END", 0, CmdEnd, nullptr, "@(=):dialog.end"},
    {CBF_TYPECOMMAND, "E", "ENABLE", "Enable", 0, CmdEnable, nullptr, "@(=):dialog.enable"},
    {CBF_TYPECOMMAND, "DIR", "DIR", "DIR", 0, CmdDir, nullptr, "@(=):dialog.dir"},
    {CBF_TYPECOMMAND, "D", "DISABLE", "Disable", 2, CmdEnable, nullptr, "@(=):dialog.disable"},
    {CBF_TYPEPRECOMMAND, "STORAGE", "STORAGE", "STORAGE", CBF_TableRef(storageTable), nullptr, nullptr,
     "@(=):dialog.storage"},
    {CBF_TYPECOMMAND, "FILEW", "FILEW", "FILEW", 2, CmdFile, nullptr, "@(=):dialog.file"},
    {CBF_TYPEPRECOMMAND, "F", "FILE", "File", CBF_TableRef(fileTable), nullptr, nullptr, "@(=):dialog.file"},
    {CBF_TYPECOMMAND, "OK", "OK", "OK", kBoxOk, CmdBox, nullptr, "@(=):dialog.ok"},
    {CBF_TYPECOMMAND, "YESNO", "YESNO", "YESNO", kBoxYesNo, CmdBox, nullptr, "@(=):dialog.yesno"},
    {CBF_TYPECOMMAND, "NOYES", "NOYES", "NOYES", kBoxNoYes, CmdBox, nullptr, "@(=):dialog.noyes"},
    {CBF_TYPECOMMAND, "MESSAGE", "MESSAGE", "MESSAGE", kBoxMessage, CmdBox, nullptr, "@(=):dialog.message"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "DIALOG", "DIALOG", "DIALOG", CBF_TableRef(groupTable), DLG_CmdDialog, nullptr,
     "@(=):dialog"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// ---- script functions ----

ScriptDialogItemState *FunctionItem(const ParResult *const *args) {
    return ItemOrFail(FCT_ArgText(args[0]), RaiseFunction);
}

void FnBoolean(ParResult *r, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    ScriptDialogItemState *s = FunctionItem(args);
    RequireKind(KindIn(s->item->kind, {12, 13}), RaiseFunction);
    FCT_SetBoolean(r, s->on != 0);
}

void FnExist(ParResult *r, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    std::string label;
    ScriptDialog *dialog = DialogOfLabel(FCT_ArgText(args[0]), &label);
    FCT_SetBoolean(r, FindIn(dialog, label) != nullptr);
}

void FnString(ParResult *r, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    ScriptDialogItemState *s = FunctionItem(args);
    const int kind = s->item->kind;
    RequireKind(KindIn(kind, {16, 17, 22, 24, 28, 29, 30, 40, 41, 19, 20, 31,
                              32, 33, 34, 36, 38, 39, 42, 43, 44, 45, 54}),
                RaiseFunction);
    FCT_SetString(r, s->value ? s->value : "");
}

void FnString2(ParResult *r, const ParResult *const *args) {
    if (!FCT_Executing())
        return;
    ScriptDialogItemState *s = FunctionItem(args);
    const int kind = s->item->kind;
    if (KindIn(kind, {16, 22, 28, 29, 30})) {
        FCT_SetString(r, s->value ? s->value : "");
        return;
    }
    RequireKind(KindIn(kind, {19, 20, 31, 32, 33, 34, 36, 38, 39, 40, 41, 42, 43, 44, 45}), RaiseFunction);
    std::string list = s->list ? s->list : "";
    std::replace(list.begin(), list.end(), '\x01', ',');
    FCT_SetString(r, list.c_str());
}

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("DIALOG.BOOLEAN", FCT_Conventional<FnBoolean>, KEL_KIND_BOOLEAN, {KEL_KIND_STRING}),
    PAR_FunctionRow("DIALOG.EXIST", FCT_Conventional<FnExist>, KEL_KIND_BOOLEAN, {KEL_KIND_STRING}),
    PAR_FunctionRow("DIALOG.STRing", FCT_Conventional<FnString>, KEL_KIND_STRING, {KEL_KIND_STRING}),
    PAR_FunctionRow("DIALOG.STRing2", FCT_Conventional<FnString2>, KEL_KIND_STRING, {KEL_KIND_STRING}),
    KelFunctionRecord{},
};

} // namespace

CBF_entry *DLG_CommandTable() {
    return commandTable;
}

int DLG_CmdDialog(std::intptr_t value) {
    return CBF_ExecuteSubCommand(CBF_TableOf(value));
}

KelFunctionRecord *DLG_FunctionTable() {
    return g_functions;
}

void DLG_InstallFunctionTables() {
    PAR_LinkFunctionTable(g_functions);
}

WinRecord *DLG_ShowWindow(ScriptDialog *dialog) {
    WinRecord *w = WIN_Create(kViewFlags, 0, 0, 0, 0, nullptr);
    if (!w)
        return nullptr;
    SetUpWindow(w, dialog, false);
    WIN_MeasureDialog(w);
    WIN_Show();
    return w;
}

ScriptDialog *DLG_DialogOfWindow(const WinRecord *window) {
    if (!window || window->scriptDialog != 1)
        return nullptr;
    return DLG_DialogOwning(window);
}

ScriptDialog *DLG_FindByName(const char *name) {
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        WinRecord *w = WIN_WindowAt(i);
        if (w && w->scriptDialog == 1 && w->name == name)
            if (ScriptDialog *d = DLG_DialogOfWindow(w))
                return d;
    }
    return nullptr;
}

ScriptDialog *DLG_SelectedDialog() {
    DlgReferences &refs = DLG_References();
    if (refs.selected)
        return refs.selected;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (ScriptDialog *d = DLG_DialogOfWindow(WIN_WindowAt(i))) {
            refs.selected = d;
            return d;
        }
    return nullptr;
}

ScriptDialogItemState *DLG_FindItem(const char *label) {
    std::string part;
    return FindIn(DialogOfLabel(label ? label : "", &part), part);
}

int DLG_WindowUpdate(WinRecord *window) {
    DLG_MarkUpdateDue(DLG_DialogOfWindow(window));
    return WIN_FlushDialog(window);
}

int DLG_OnCloseRequest(WinRecord *window) {
    ScriptDialog *dialog = DLG_DialogOfWindow(window);
    if (!dialog || dialog->closeAction.empty())
        return 1;
    DLG_References().selected = dialog;
    DLG_RunItemCommand(dialog, dialog->closeAction, nullptr, false);
    return 0;
}

void DLG_OnWindowClosed(WinRecord *window) {
    ScriptDialog *dialog = DLG_DialogOfWindow(window);
    if (!dialog)
        return;
    dialog->window = nullptr;
    WIN_SetDialogItems(window, nullptr, 0);
    if (dialog == DLG_References().lastDefined)
        return;
    DLG_ForgetReferences(dialog);
    DLG_CollectUnused();
}

void DLG_FreeLastUnshown() {
    ScriptDialog *last = DLG_References().lastDefined;
    if (last && !last->window)
        DLG_FreeDescriptor(last);
}

void DLG_ResetDialogs() {
    g_cmd = CommandState{};
    DLG_ResetBuilder();
}

QVX_REGISTER_RESET(DLG_ResetDialogs, QVX_RESET_SERVICES)
