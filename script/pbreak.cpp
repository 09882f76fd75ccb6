#include "script/pbreak.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "host/file/path.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/loader.h"
#include "script/stack.h"
#include "win/message.h"
#include "win/output/format.h"
#include "win/output/textutil.h"

namespace {

inline constexpr std::uint32_t kDuplicateMask = 0x72FFFF;
inline constexpr std::uint16_t kNoStatement = KEL_LF_NO_STATEMENT | KEL_LF_EMPTY;

struct PbreakState {
    PbreakState() { list.records.push_back(std::make_unique<KelBreakpoint>()); }
    KelBreakpointList list;
    std::int32_t lastId = 0;
    int locks[4] = {};
    int hit = 0;
    std::uint32_t listCounter = 0;
    std::uint32_t resolutionCounter = 0;
};
PbreakState g_bp;

KelBreakpoint &Slot() {
    return *g_bp.list.records[0];
}

bool IsBase(const KelStackFrame *frame) {
    return !frame || KEL_FrameIndex(frame) <= 0;
}

bool Quiet() {
    return (CBF_GetMessageMode() & CBF_MSG_QUIET) != 0;
}

void EmptySlot() {
    KelBreakpoint &slot = Slot();
    slot = KelBreakpoint{};
}

std::string SDecDot(std::int32_t value) {
    char buffer[24];
    return std::string(buffer, static_cast<std::size_t>(WIN_FormatSDecDot(buffer, value)));
}

std::string UDecDot(std::uint32_t value) {
    char buffer[24];
    return std::string(buffer, static_cast<std::size_t>(WIN_FormatUDecDot(buffer, value)));
}

std::string Quoted(const char *text) {
    std::string buffer(std::strlen(text) + 3, '\0');
    buffer.resize(static_cast<std::size_t>(WIN_QuoteIfBlank(buffer.data(), text)));
    return buffer;
}

bool SameFile(const char *a, const char *b) {
    return FILE_PathEqual(a ? a : "", b ? b : "") == 0;
}

// A record's resolution may point into a frame's pool that is about to go: it is dropped whenever
// no script frame can be resolved against.
bool ClearAllResolutions() {
    bool changed = false;
    for (auto &record : g_bp.list.records) {
        if (record->resolved || (record->flags & KEL_BP_UNREACHABLE))
            changed = true;
        record->resolved = nullptr;
        record->flags &= ~KEL_BP_UNREACHABLE;
    }
    return changed;
}

// The first line of the statement that holds the line, or the next statement start after it.
KelLineRecord *StatementLine(KelStackFrame *frame, KelLineRecord *p, bool scriptEntry, bool *unreachable) {
    KelLineRecord *first = frame->firstLine;
    KelLineRecord *end = first + frame->lineCount;
    *unreachable = false;
    while (p > first && (p->flags & KEL_LF_CONTINUATION))
        --p;
    while (p < end && (p->flags & kNoStatement)) {
        if (scriptEntry && p->kind == KEL_LINE_SUBROUTINE) {
            KelLineRecord *body = p + 1;
            while (body < end && body->kind == KEL_LINE_EMPTY)
                ++body;
            if (body < end && body->kind == KEL_LINE_OPEN && body->matchingDistance) {
                p = KEL_MatchingLine(body) + 1;
                continue;
            }
        }
        ++p;
    }
    if (p >= end) {
        *unreachable = true;
        return nullptr;
    }
    return p;
}

void DeleteAt(std::size_t index) {
    if (index == 0)
        EmptySlot();
    else
        g_bp.list.records.erase(g_bp.list.records.begin() + static_cast<std::ptrdiff_t>(index));
    ++g_bp.listCounter;
}

// Line and file part of a stored "PBREAK.Set" line; sets *fileWritten.
std::string SetArguments(const KelBreakpoint &record, bool *fileWritten) {
    std::string text;
    const bool lineWritten = (record.flags & KEL_BP_LINE) != 0;
    if (lineWritten)
        text += SDecDot((record.flags & KEL_BP_ANY_FILE) ? record.lineAsSet : record.line);
    else
        text += ",";
    *fileWritten = (record.flags & KEL_BP_FILE) && record.file[0] && record.file[0] != '(';
    if (*fileWritten) {
        if (lineWritten)
            text += ' ';
        text += Quoted(record.file);
    } else {
        text += lineWritten ? ",," : ",";
    }
    bool spaced = *fileWritten;
    const struct {
        std::uint32_t flag;
        const char *name;
    } options[] = {{KEL_BP_ANY_FILE, "/AnyFile"},
                   {KEL_BP_SPOT, "/Spot"},
                   {KEL_BP_COUNT, "/Count"},
                   {KEL_BP_DISABLED, "/DISabled"}};
    for (const auto &option : options) {
        if (!(record.flags & option.flag))
            continue;
        if (spaced)
            text += ' ';
        text += option.name;
        spaced = true;
    }
    *fileWritten = spaced;
    return text;
}

int CopyOut(char *buffer, const std::string &text) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

} // namespace

// ---- the list ----

void KEL_CreateBreakpointList() {
    g_bp.list.records.clear();
    g_bp.list.records.reserve(64);
    KEL_ResetBreakpoints();
}

void KEL_ResetBreakpoints() {
    ++g_bp.listCounter;
    g_bp.lastId = 0;
    g_bp.list.records.clear();
    g_bp.list.records.push_back(std::make_unique<KelBreakpoint>());
    g_bp.hit = 0;
}

const KelBreakpointList &KEL_GetBreakpointList() {
    return g_bp.list;
}

int KEL_BreakpointCount() {
    return static_cast<int>(g_bp.list.records.size());
}

KelBreakpoint *KEL_BreakpointAt(int index) {
    if (index < 0 || index >= KEL_BreakpointCount())
        return nullptr;
    return g_bp.list.records[static_cast<std::size_t>(index)].get();
}

KelBreakpoint *KEL_AddBreakpoint(KelStackFrame *frame, std::uint32_t flags, std::int32_t line,
                                 const char *file) {
    if (g_bp.locks[0])
        return nullptr;
    if ((flags & 0xFF) == 0) {
        if (flags & KEL_BP_OLD_MODE) {
            EmptySlot();
            KEL_IncrementChangeCounter();
        }
        return nullptr;
    }
    if ((flags & 0xFF) != 1)
        return nullptr;
    auto record = std::make_unique<KelBreakpoint>();
    record->flags = flags;
    KEL_SetBreakpointPosition(record.get(), flags, line, file);
    if (!IsBase(frame))
        KEL_ResolveBreakpoint(frame, record.get());
    if (flags & KEL_BP_OLD_MODE) {
        record->id = ++g_bp.lastId;
        Slot() = *record;
        KEL_IncrementChangeCounter();
        return &Slot();
    }
    for (std::size_t i = 1; i < g_bp.list.records.size(); ++i) {
        const KelBreakpoint &other = *g_bp.list.records[i];
        if ((other.flags & kDuplicateMask) != (record->flags & kDuplicateMask))
            continue;
        if ((record->flags & KEL_BP_LINE) && other.line != record->line)
            continue;
        if ((record->flags & KEL_BP_FILE) && !SameFile(other.file, record->file))
            continue;
        const std::string warning =
            "!!Same kelphorn breakpoint for line " + SDecDot(record->line) + " not added twice!";
        HOST_ShowWarningMessage(warning.c_str());
        return nullptr;
    }
    record->id = ++g_bp.lastId;
    g_bp.list.records.push_back(std::move(record));
    ++g_bp.listCounter;
    return g_bp.list.records.back().get();
}

KelBreakpoint *KEL_ChangeBreakpoint(KelStackFrame *frame, std::int32_t id, std::uint32_t flags,
                                    std::int32_t line, const char *file, std::int32_t count) {
    if (id == 0 || g_bp.locks[0])
        return nullptr;
    KelBreakpoint *record = KEL_FindBreakpointById(id);
    if (!record)
        return nullptr;
    record->flags = (flags & ~KEL_BP_OLD_MODE) | (record->flags & KEL_BP_OLD_MODE);
    if (flags & KEL_BP_DEFINED)
        KEL_SetBreakpointPosition(record, flags, line, file);
    if (!IsBase(frame))
        KEL_ResolveBreakpoint(frame, record);
    if ((flags & KEL_BP_COUNT) && count >= 0)
        record->hitCount = count;
    ++g_bp.resolutionCounter;
    return record;
}

void KEL_SetBreakpointPosition(KelBreakpoint *record, std::uint32_t mask, std::int32_t line,
                               const char *file) {
    if (mask & KEL_BP_LINE) {
        record->line = record->lineAsSet = line;
        if (line != 0)
            record->flags |= KEL_BP_LINE;
        else
            record->flags &= ~KEL_BP_LINE;
    }
    if (mask & KEL_BP_FILE) {
        if (file && *file) {
            std::snprintf(record->file, sizeof record->file, "%s", file);
            record->flags |= KEL_BP_FILE;
        } else {
            record->file[0] = 0;
            record->flags &= ~KEL_BP_FILE;
        }
    }
    record->resolved = nullptr;
}

KelBreakpoint *KEL_FindBreakpointById(std::int32_t id) {
    if (id == 0)
        return nullptr;
    for (auto &record : g_bp.list.records)
        if (record->id == id)
            return record.get();
    return nullptr;
}

void KEL_DeleteBreakpoints(std::uint32_t mask, std::int32_t line, const char *file) {
    if (g_bp.locks[0])
        return;
    if ((mask & 0xFF) == 0) {
        KEL_ResetBreakpoints();
        return;
    }
    for (std::size_t i = g_bp.list.records.size(); i-- > 0;) {
        const KelBreakpoint &record = *g_bp.list.records[i];
        if (!(record.flags & KEL_BP_DEFINED))
            continue;
        const std::uint32_t masked = record.flags & mask;
        const bool byLine = (masked & KEL_BP_LINE) && record.line == line;
        const bool byFile = (masked & KEL_BP_FILE) && !(masked & KEL_BP_LINE);
        if (!byLine && !byFile)
            continue;
        if ((masked & KEL_BP_FILE) && !SameFile(record.file, file))
            continue;
        DeleteAt(i);
    }
}

void KEL_DeleteBreakpoint(KelBreakpoint *record) {
    for (std::size_t i = 0; i < g_bp.list.records.size(); ++i)
        if (g_bp.list.records[i].get() == record) {
            DeleteAt(i);
            return;
        }
}

void KEL_EnableBreakpoints(bool enable, std::uint32_t mask, std::int32_t line, const char *file) {
    if (g_bp.locks[0])
        return;
    for (auto &record : g_bp.list.records) {
        if (!(record->flags & mask & 0xFFFF & KEL_BP_DEFINED))
            continue;
        if ((mask & KEL_BP_LINE) && record->line != line)
            continue;
        if ((mask & KEL_BP_FILE) && (record->flags & KEL_BP_FILE) &&
            (!file || !*file || !SameFile(record->file, file)))
            continue;
        if (enable)
            record->flags &= ~KEL_BP_DISABLED;
        else
            record->flags |= KEL_BP_DISABLED;
        KEL_IncrementChangeCounter();
    }
}

// ---- resolution and the executor's questions ----

bool KEL_BreakpointAppliesTo(const KelBreakpoint *record, const KelStackFrame *frame) {
    if (!(record->flags & KEL_BP_FILE) || (record->flags & KEL_BP_ANY_FILE))
        return true;
    return frame && frame->fileName && SameFile(record->file, frame->fileName);
}

void KEL_ResolveBreakpoint(KelStackFrame *frame, KelBreakpoint *record) {
    record->resolved = nullptr;
    record->flags &= ~KEL_BP_UNREACHABLE;
    if (!(record->flags & KEL_BP_DEFINED) || IsBase(frame) || !frame->firstLine)
        return;
    const std::int32_t index = (record->flags & KEL_BP_LINE) ? record->lineAsSet - 1 : 0;
    const bool applies = KEL_BreakpointAppliesTo(record, frame);
    if (index >= 0 && index < frame->lineCount) {
        if (!applies)
            return;
        KelLineRecord *p = frame->firstLine + index;
        if (!frame->pbreakOff) {
            bool unreachable = false;
            p = StatementLine(frame, p, (record->flags & KEL_BP_SCRIPT_ENTRY) != 0, &unreachable);
            if (unreachable) {
                record->flags |= KEL_BP_UNREACHABLE;
                return;
            }
        }
        record->resolved = p;
        record->line = KEL_LineNumber(frame, p);
        return;
    }
    if (index >= frame->lineCount && (record->flags & KEL_BP_FILE) && !(record->flags & KEL_BP_ANY_FILE) &&
        frame->fileName && SameFile(record->file, frame->fileName))
        record->flags |= KEL_BP_UNREACHABLE;
}

void KEL_ResolveBreakpoints(KelStackFrame *frame) {
    if (g_bp.locks[0] || IsBase(frame) || !frame->firstLine) {
        KEL_IncrementChangeCounter();
        if (ClearAllResolutions())
            ++g_bp.resolutionCounter;
        return;
    }
    bool changed = false;
    for (auto &record : g_bp.list.records) {
        const KelLineRecord *before = record->resolved;
        const std::uint32_t flags = record->flags;
        KEL_ResolveBreakpoint(frame, record.get());
        if (record->resolved != before || record->flags != flags)
            changed = true;
    }
    if (changed)
        ++g_bp.resolutionCounter;
}

bool KEL_CheckBreakpoint(KelStackFrame *frame) {
    if (g_bp.locks[0] || !frame || frame->pbreakOff || !frame->currentLine)
        return false;
    bool stop = false;
    for (auto &record : g_bp.list.records) {
        const std::uint32_t flags = record->flags;
        if (!(flags & KEL_BP_DEFINED) || (flags & (KEL_BP_DISABLED | KEL_BP_UNREACHABLE)) ||
            record->resolved != frame->currentLine)
            continue;
        KEL_IncrementChangeCounter();
        if (flags & KEL_BP_PASS_ONCE) {
            record->flags &= ~KEL_BP_PASS_ONCE;
            continue;
        }
        if (flags & KEL_BP_COUNT)
            ++record->hitCount;
        else if (!(flags & KEL_BP_SPOT))
            stop = true;
    }
    const bool singleStep = KEL_GetStepState() == 1;
    if (stop || singleStep) {
        for (std::size_t i = g_bp.list.records.size(); i-- > 0;)
            if (g_bp.list.records[i]->flags & KEL_BP_TEMPORARY)
                DeleteAt(i);
    }
    return stop && !singleStep;
}

void KEL_PassBreakpointsOnce(KelStackFrame *frame) {
    if (g_bp.locks[0] || !frame || !frame->currentLine)
        return;
    for (auto &record : g_bp.list.records)
        if ((record->flags & KEL_BP_DEFINED) && record->resolved == frame->currentLine &&
            !(record->flags & (KEL_BP_COUNT | KEL_BP_SPOT)))
            record->flags |= KEL_BP_PASS_ONCE;
}

KelBreakpoint *KEL_FindBreakpointAtLine(KelStackFrame *frame, int lineIndex) {
    if (g_bp.locks[0] || !frame || !frame->firstLine || lineIndex < 0 || lineIndex >= frame->lineCount)
        return nullptr;
    KelLineRecord *first = frame->firstLine;
    KelLineRecord *end = first + frame->lineCount;
    KelLineRecord *p = first + lineIndex;
    while (p > first && (p->flags & KEL_LF_CONTINUATION))
        --p;
    for (; p < end; ++p) {
        for (auto &record : g_bp.list.records)
            if ((record->flags & KEL_BP_DEFINED) && record->resolved == p)
                return record.get();
        if (!(p->flags & kNoStatement))
            break;
    }
    return nullptr;
}

KelBreakpoint *KEL_GetBreakpointAtLine(KelStackFrame *frame, int lineIndex, KelBreakpointColours *colours) {
    if (!frame || !frame->firstLine || lineIndex < 0 || lineIndex >= frame->lineCount)
        return nullptr;
    const KelLineRecord *line = frame->firstLine + lineIndex;
    for (auto &record : g_bp.list.records) {
        if (!(record->flags & KEL_BP_DEFINED) || record->resolved != line)
            continue;
        if (colours) {
            const bool active =
                !(record->flags & (KEL_BP_DISABLED | KEL_BP_UNREACHABLE | KEL_BP_TEMPORARY)) &&
                !frame->pbreakOff;
            if (!active)
                *colours = KEL_BP_COLOURS_INACTIVE;
            else if (record->flags & (KEL_BP_COUNT | KEL_BP_SPOT))
                *colours = KEL_BP_COLOURS_SPOT_COUNT;
            else
                *colours = KEL_BP_COLOURS_STOP;
        }
        return record.get();
    }
    return nullptr;
}

// ---- switches and the hit state ----

int KEL_GetBreakpointLock(int which) {
    return which >= 0 && which < 4 ? g_bp.locks[which] : 0;
}

void KEL_SetBreakpointLock(int which, int value) {
    KEL_IncrementChangeCounter();
    const int old = g_bp.locks[0];
    if (which == -1) {
        for (int &lock : g_bp.locks)
            lock = value;
    } else if (which >= 0 && which < 4) {
        g_bp.locks[which] = value;
    }
    // Resolutions are not kept while all breakpoints are off; they come back for the script on top.
    if (old && !g_bp.locks[0])
        KEL_ResolveBreakpoints(KEL_GetCurrentFrame());
    else if (!old && g_bp.locks[0] && ClearAllResolutions())
        ++g_bp.resolutionCounter;
    if (Quiet())
        return;
    std::string text;
    switch (which) {
    case -1:
        text = std::string("!!All KELPHORN breakpoint flags are set ") + (value ? " ON" : " OFF");
        break;
    case 0:
        text = std::string("!!All KELPHORN breakpoints are globally") + (value ? " DISABLED" : " ENABLED");
        break;
    case 1:
        text = std::string("!!KELPHORN breakpoints in embedded programs are") +
               (value ? " ENABLED" : " DISABLED");
        break;
    case 2:
        text = std::string("!!KELPHORN breakpoints in encrpyted programs are") +
               (value ? " ENABLED" : " DISABLED");
        break;
    case 3:
        text = std::string("!!KELPHORN breakpoints in awareness containers are") +
               (value ? " ENABLED" : " DISABLED");
        break;
    default:
        return;
    }
    HOST_ShowWarningMessage(text.c_str());
}

void KEL_SetBreakpointHit(int value) {
    g_bp.hit = value;
}
int KEL_GetBreakpointHit() {
    return g_bp.hit;
}
void KEL_StepAfterBreakpointHit() {
    if (g_bp.hit)
        KEL_SetSingleStep(true);
}

std::uint32_t KEL_GetBreakpointListCounter() {
    return g_bp.listCounter;
}
std::uint32_t KEL_GetBreakpointResolutionCounter() {
    return g_bp.resolutionCounter;
}
void KEL_IncrementBreakpointListCounter() {
    ++g_bp.listCounter;
}

// ---- reports and stored forms ----

void KEL_ReportBreakpoints(bool countOnly, bool deprecated) {
    if (Quiet())
        return;
    std::string text =
        deprecated && !countOnly ? "Command PBREAK.at is deprecated. Use PBREAK.Set instead. " : "";
    const KelBreakpoint &slot = Slot();
    if (!countOnly && (slot.flags & KEL_BP_DEFINED)) {
        text += "breakpoint at line " + UDecDot(static_cast<std::uint32_t>(slot.line));
        if (slot.flags & KEL_BP_FILE)
            text += std::string(" for file ") + slot.file;
        else
            text += " for all files";
        if (deprecated)
            WIN_PrintWarning(text.c_str());
        else
            WIN_StatusMessage(text.c_str());
        return;
    }
    const int n = KEL_BreakpointCount() - 1;
    if (n > 0)
        text += std::to_string(n) + " breakpoint" + (n > 1 ? "s" : "") + " in list";
    else
        text += "no breakpoints in list";
    WIN_StatusMessage(text.c_str());
}

void KEL_StoreBreakpoints(KelStoreLine storeLine, void *context) {
    storeLine("// KELPHORN Breakpoints", context);
    storeLine("PBREAK.RESet", context);
    const bool any = KEL_BreakpointCount() > 1 || (Slot().flags & KEL_BP_DEFINED);
    if (any) {
        storeLine("PBREAK.OFF  ; disable breakpoints in this scriptfile while loading", context);
        for (auto &record : g_bp.list.records) {
            if (!(record->flags & KEL_BP_DEFINED) || (record->flags & KEL_BP_TEMPORARY))
                continue;
            bool written = false;
            const std::string line = "PBREAK.Set " + SetArguments(*record, &written);
            storeLine(line.c_str(), context);
        }
        storeLine("PBREAK.ON   ; enable breakpoints again", context);
    }
    storeLine("", context);
}

int KEL_FormatBreakpointSet(char *buffer, std::uint32_t mode, const KelBreakpoint *record) {
    buffer[0] = 0;
    if (!record || !(record->flags & KEL_BP_DEFINED) || (record->flags & KEL_BP_TEMPORARY) || (mode & 0xFF))
        return 0;
    bool written = false;
    std::string text = "PBREAK.Set " + SetArguments(*record, &written);
    if (mode & 0x100)
        text += written ? " /DIALOG" : "/DIALOG";
    return CopyOut(buffer, text);
}

int KEL_FormatBreakpointCommand(char *buffer, std::uint32_t mode, std::int32_t id, std::uint32_t flags,
                                const char *lineText, const char *file, const char *countText) {
    buffer[0] = 0;
    lineText = lineText ? lineText : "";
    file = file ? file : "";
    countText = countText ? countText : "";
    std::string text;
    if ((mode & 0xFF) == 1) {
        text = "PBREAK.S ";
        const bool lineWritten = *lineText && !(flags & KEL_BP_SCRIPT_ENTRY);
        text += lineWritten ? lineText : ",";
        if (!*file || *file == '(' || (flags & KEL_BP_ANY_FILE))
            text += lineWritten ? ",," : ",";
        else
            text += " " + Quoted(file);
        const struct {
            std::uint32_t flag;
            const char *name;
        } options[] = {{KEL_BP_ANY_FILE, " /AF"},
                       {KEL_BP_SCRIPT_ENTRY, " /SE"},
                       {KEL_BP_SPOT, " /S"},
                       {KEL_BP_DISABLED, " /DIS"},
                       {KEL_BP_COUNT, " /C"}};
        for (const auto &option : options)
            if (flags & option.flag)
                text += option.name;
        if (mode & 0x100)
            text += " /DIALOG";
        return CopyOut(buffer, text);
    }
    if ((mode & 0xFF) != 0)
        return 0;
    text = "PBREAK.EDIT " + SDecDot(id);
    const bool lineWritten = *lineText != 0;
    text += lineWritten ? std::string(" ") + lineText : std::string(",");
    const char *separator = lineWritten ? " " : ",";
    if (*countText)
        text += separator + std::string(countText);
    else if (flags & KEL_BP_COUNT)
        text += separator + std::string("0.");
    else
        text += ",";
    if (*file && *file != '(')
        text += separator + Quoted(file);
    else
        text += ",";
    const struct {
        std::uint32_t flag;
        const char *name;
    } options[] = {{KEL_BP_ANY_FILE, "/AF"},  {KEL_BP_SPOT, "/S"},  {KEL_BP_SCRIPT_ENTRY, "/SE"},
                   {KEL_BP_DISABLED, "/DIS"}, {KEL_BP_COUNT, "/C"}, {KEL_BP_TEMPORARY, "/TMP"}};
    for (const auto &option : options)
        if (flags & option.flag)
            text += std::string(" ") + option.name;
    if (mode & 0x100)
        text += " /DIALOG";
    return CopyOut(buffer, text);
}

void KEL_ResetBreakpointState() {
    g_bp = PbreakState{};
    KEL_CreateBreakpointList();
    g_bp.listCounter = 0;
}

QVX_REGISTER_RESET(KEL_ResetBreakpointState, QVX_RESET_SERVICES)
