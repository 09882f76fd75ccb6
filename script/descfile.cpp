#include "script/descfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "host/error.h"
#include "host/file/fileargs.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "script/encrypted.h"
#include "script/loader.h"
#include "script/stack.h"
#include "win/output/textutil.h"

namespace {
inline constexpr std::size_t kFirstCapacity = 4096;
inline constexpr std::size_t kSlotExtra = 1092;

struct ContentSlot {
    std::string text;
    bool valid = false;
};

struct DescState {
    KelContentBuffer *top = nullptr;
    bool notification = false;
    int errorCount = 0;
    ContentSlot slots[KEL_CONTENT_SLOTS];
};
DescState g_desc;

void Grow(KelContentBuffer *buffer, std::size_t needed) {
    if (needed <= buffer->capacity)
        return;
    std::size_t capacity = buffer->capacity ? buffer->capacity : kFirstCapacity;
    while (capacity < needed)
        capacity *= 2;
    char *text = static_cast<char *>(std::realloc(buffer->text, capacity));
    if (!text)
        HOST_ReportOutOfMemory();
    buffer->text = text;
    buffer->capacity = capacity;
}

// What a nested parse would overwrite of the command being parsed: the cursor, the word state,
// the current entry, the message mode and the parser's result records.
struct ParserSnapshot {
    const char *scan = CBF_GetScanPosition();
    const char *wordStart = CBF_GetWordStart();
    int delimiter = CBF_GetDelimiter();
    CBF_entry *entry = CBF_GetCurrentEntry();
    int messageMode = CBF_GetMessageMode();
    std::unique_ptr<ParResult> result = std::make_unique<ParResult>(PAR_Result());
    std::unique_ptr<ParResult> popped = std::make_unique<ParResult>(PAR_PoppedResult());
    ParserSnapshot() = default;
    ParserSnapshot(const ParserSnapshot &) = delete;
    ParserSnapshot &operator=(const ParserSnapshot &) = delete;
    ~ParserSnapshot() {
        PAR_Result() = *result;
        PAR_PoppedResult() = *popped;
        CBF_SetMessageMode(messageMode);
        CBF_SetCurrentEntry(entry);
        CBF_SetDelimiter(delimiter);
        CBF_SetWordStart(wordStart);
        CBF_SetScanPosition(scan);
    }
};

// Restores the parser and releases the content however the parse ends.
struct ParserGuard {
    ParserSnapshot parser;
    bool pushed = false;
    bool wipe = false;
    ~ParserGuard() {
        if (pushed)
            KEL_PopContentBuffer(wipe);
        g_desc.notification = false;
    }
};

struct OpenFile {
    FileObject *file = nullptr;
    ~OpenFile() {
        if (file)
            FILE_Close(file);
    }
};

// Appends the lines of one open file; "#cbf_linetoolong2" for a line of 4198 characters or more.
void ReadFileInto(KelContentBuffer *buffer, FileObject *file, const char *name) {
    const std::int64_t size = FILE_GetSize(file);
    if (size > 0)
        Grow(buffer, buffer->length + static_cast<std::size_t>(size) + 100);
    std::vector<char> line(KEL_DESC_MAX_LINE + 2);
    int number = 0;
    for (;;) {
        const std::int64_t r = FILE_ReadLineCrLf(file, line.data(), KEL_DESC_MAX_LINE + 1);
        if (r < 0)
            FILE_SetError(FILE_MASK_ALWAYS, name);
        if (r == 0)
            break;
        ++number;
        line[KEL_DESC_MAX_LINE + 1] = 0;
        const std::size_t length = std::strlen(line.data());
        if (length >= static_cast<std::size_t>(KEL_DESC_MAX_LINE))
            CBF_Error("#cbf_linetoolong2", {std::string(name).substr(0, 1298), std::to_string(number)});
        KEL_AppendContentLine(buffer, line.data(), length);
    }
}

void ReadEncryptedInto(KelContentBuffer *buffer, FileObject *file, char *keyText, const char *name) {
    const std::int64_t size = FILE_GetSize(file);
    if (size > 0)
        Grow(buffer, buffer->length + static_cast<std::size_t>(size) + 100);
    KEL_DecodeEncryptedDescription(file, keyText, name, buffer);
}

FileObject *OpenForReading(const char *name, std::uint32_t mask) {
    FileObject *file = FILE_OpenText(name, FILE_OPEN_READ | FILE_OPEN_TEXT | mask, FILE_ENC_DETECT);
    return file;
}
} // namespace

KelContentBuffer *KEL_PushContentBuffer() {
    auto *buffer = static_cast<KelContentBuffer *>(std::calloc(1, sizeof(KelContentBuffer)));
    if (!buffer)
        HOST_ReportOutOfMemory();
    Grow(buffer, kFirstCapacity);
    buffer->text[0] = 0;
    buffer->length = 1;
    buffer->previous = g_desc.top;
    g_desc.top = buffer;
    return buffer;
}

void KEL_AppendContentLine(KelContentBuffer *buffer, const char *line, std::size_t length) {
    Grow(buffer, buffer->length + length + 1);
    std::memcpy(buffer->text + buffer->length - 1, line, length);
    buffer->length += length + 1;
    buffer->text[buffer->length - 2] = '\n';
    buffer->text[buffer->length - 1] = 0;
    ++buffer->lines;
}

void KEL_PopContentBuffer(bool wipe) {
    KelContentBuffer *buffer = g_desc.top;
    if (!buffer)
        return;
    g_desc.top = buffer->previous;
    if (wipe && buffer->text)
        std::memset(buffer->text, 0, buffer->capacity);
    std::free(buffer->text);
    std::free(buffer);
}

KelContentBuffer *KEL_TopContentBuffer() {
    return g_desc.top;
}

namespace {
// The "(" line of the block behind the running script's current line (empty lines between), or null.
KelLineRecord *FollowingBlock() {
    KelStackFrame *frame = KEL_GetCurrentFrame();
    if (KEL_FrameIndex(frame) == 0 || !frame->currentLine)
        return nullptr;
    KelLineRecord *line = frame->currentLine;
    while (line->kind == KEL_LINE_EMPTY)
        ++line;
    return line->kind == KEL_LINE_OPEN && line->matchingDistance ? line : nullptr;
}
} // namespace

bool KEL_CollectEmbeddedBlock(bool) {
    KelStackFrame *frame = KEL_GetCurrentFrame();
    KelLineRecord *line = FollowingBlock();
    if (!line)
        return false;
    KelContentBuffer *buffer = KEL_PushContentBuffer();
    for (KelLineRecord *inner = line + 1; inner < KEL_MatchingLine(line); ++inner)
        KEL_AppendContentLine(buffer, inner->text, std::strlen(inner->text));
    frame->currentLine = KEL_MatchingLine(line) + 1;
    return true;
}

int KEL_ProcessDescriptionFile(int source, int embeddedMode, const char *text, int fileType,
                               void (*lineParser)(const char *displayName), void (*nameHook)(char *fileName),
                               const char *key, int slot) {
    ParserGuard guard;
    // The key text is prepared in place by the first encrypted file of a list; the copy keeps the
    // caller's text as it was. Decoded content is wiped when its buffer goes.
    char keyText[KEL_CRYPT_KEY_MAX + 1] = {};
    struct KeyWipe {
        char *text;
        ~KeyWipe() { KEL_WipeKeyText(text, KEL_CRYPT_KEY_MAX + 1); }
    } keyWipe{keyText};
    if (key) {
        std::snprintf(keyText, sizeof keyText, "%s", key);
        guard.wipe = true;
    }
    g_desc.notification = false;
    KelStackFrame *frame = KEL_GetCurrentFrame();
    const bool inScript = KEL_IsRunning() && KEL_FrameIndex(frame) > 0;
    const int commandLine = inScript ? KEL_LineNumber(frame, KEL_GetExecutingLine()) : 0;
    int result = 0;
    std::string displayName;
    bool embedded = false;

    const bool blockFollows = (embeddedMode == 1 || embeddedMode == 2) && inScript && FollowingBlock();
    if (blockFollows) {
        // The block stands for every argument: a file name left on the line is not read. The
        // typing pass ends here and leaves the script where it is.
        const char *scan = CBF_GetScanPosition();
        CBF_SetScanPosition(scan + std::strlen(scan));
        CBF_EndOfArguments();
    }
    if (blockFollows && KEL_CollectEmbeddedBlock(embeddedMode == 2)) {
        guard.pushed = true;
        embedded = true;
        const char *scriptName = frame->fileName ? frame->fileName : "";
        char name[1400];
        if (fileType == 15)
            std::snprintf(name, sizeof name, "%s.men", scriptName);
        else
            std::snprintf(name, sizeof name, "embedded in %s, line %i", FILE_GetFileNamePart(scriptName),
                          commandLine);
        displayName = name;
        result = KEL_DESC_EMBEDDED;
    } else if (source == 0 || source == 1) {
        char name[FILE_PATH_BUFFER] = {};
        const std::uint32_t flags = (static_cast<std::uint32_t>(fileType) & CBF_FILE_TYPE_MASK) | 0x10000 |
                                    (source == 0 ? std::uint32_t{CBF_FILE_OMIT_EMPTY} : 0u);
        CBF_ScanFileName(name, flags);
        if (name[0] && nameHook)
            nameHook(name);
        if (!name[0] && (!text || !*text))
            return KEL_DESC_NOTHING;
        if (name[0]) {
            if (CBF_GetExecuteMode() == 0)
                return KEL_DESC_NOTHING;
            OpenFile file;
            file.file =
                key ? FILE_Open(name, FILE_OPEN_READ | FILE_MASK_NONE) : OpenForReading(name, FILE_MASK_NONE);
            if (!file.file)
                FILE_SetError(FILE_MASK_ALWAYS, name);
            KEL_PushContentBuffer();
            guard.pushed = true;
            if (key)
                ReadEncryptedInto(g_desc.top, file.file, keyText, name);
            else
                ReadFileInto(g_desc.top, file.file, name);
            displayName = name;
            result = KEL_DESC_FILE;
        } else {
            source = 4;
        }
    }
    if (!result && source >= 2 && source <= 4) {
        if (!text || (!*text && source != 4))
            return KEL_DESC_NOTHING;
        if (source == 4 && !*text)
            return KEL_DESC_NOTHING;
        if (nameHook && source != 4) {
            char name[1044];
            std::snprintf(name, sizeof name, "%s", text);
            nameHook(name);
        }
        result = KEL_DESC_TEXT;
        KEL_PushContentBuffer();
        guard.pushed = true;
        int opened = 0;
        bool skipAlternatives = false;
        const char *p = text;
        while (*p && opened < KEL_LIST_MAX_FILES) {
            std::string name;
            while (*p && *p != ',' && *p != '+' && static_cast<unsigned char>(*p) >= 0x20)
                name += *p++;
            const char separator = *p;
            if (*p)
                ++p;
            if (name.size() > KEL_LIST_NAME_MAX)
                CBF_Error("#cbf_toolongspec");
            if (!skipAlternatives && !name.empty()) {
                OpenFile file;
                file.file = FILE_OpenSystemFile(name.c_str(), FILE_OPEN_READ | (key ? 0u : FILE_OPEN_TEXT) |
                                                                  FILE_MASK_NONE);
                if (file.file) {
                    if (key)
                        ReadEncryptedInto(g_desc.top, file.file, keyText, name.c_str());
                    else
                        ReadFileInto(g_desc.top, file.file, name.c_str());
                    displayName += displayName.empty() ? name : "+" + name;
                    ++opened;
                    skipAlternatives = separator == ',';
                } else {
                    g_desc.notification = true;
                }
            }
            if (separator != ',')
                skipAlternatives = false;
        }
        if (opened == 0) {
            if (source == 3)
                return KEL_DESC_NOTHING;
            if (source != 4)
                FILE_SetError(FILE_MASK_ALWAYS, text);
        }
    }
    if (!result)
        return KEL_DESC_NOTHING;

    if (slot >= 0 && slot < KEL_CONTENT_SLOTS) {
        ContentSlot &s = g_desc.slots[slot];
        KelContentBuffer *content = g_desc.top;
        if (embedded && !key && content->length > 1) {
            std::string name = frame->fileName ? frame->fileName : "";
            if (name.find_first_of(" \t") != std::string::npos)
                name = "\"" + name + "\"";
            char header[64];
            std::snprintf(header, sizeof header, "// Embedded content from line %i in ", commandLine);
            s.text = header + name + "\n" + std::string(content->text, content->length - 1);
            s.valid = true;
        } else {
            s.text.clear();
            s.valid = false;
        }
    }

    g_desc.errorCount = 0;
    const bool notification = g_desc.notification;
    CBF_SetScanPosition(g_desc.top->text);
    g_desc.notification = notification;
    lineParser(displayName.c_str());
    const int errors = g_desc.errorCount;
    if (errors) {
        if (KEL_IsRunning())
            KEL_HandleScriptError();
        return KEL_DESC_ERRORS;
    }
    return result;
}

int KEL_RunWithParserState(void (*callback)()) {
    ParserSnapshot saved;
    g_desc.errorCount = 0;
    callback();
    return g_desc.errorCount;
}

void KEL_CountContentError() {
    ++g_desc.errorCount;
}
int KEL_ContentErrorCount() {
    return g_desc.errorCount;
}
bool KEL_DescNotification() {
    return g_desc.notification;
}
const char *KEL_GetContentSlot(int slot) {
    if (slot < 0 || slot >= KEL_CONTENT_SLOTS || !g_desc.slots[slot].valid)
        return nullptr;
    return g_desc.slots[slot].text.c_str();
}

void KEL_ResetDescriptionFiles() {
    while (g_desc.top)
        KEL_PopContentBuffer(false);
    g_desc.notification = false;
    g_desc.errorCount = 0;
    for (ContentSlot &s : g_desc.slots)
        s = ContentSlot{};
}

QVX_REGISTER_RESET(KEL_ResetDescriptionFiles, QVX_RESET_SERVICES)
