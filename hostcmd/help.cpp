#include "hostcmd/help.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "hostcmd/helpdb.h"
#include "win/input/area.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {
constexpr std::uint32_t kSlots = 16411;
constexpr std::uint32_t kProbeStep = 9337;
constexpr int kMaxProbes = 49;
constexpr std::size_t kKeySize = 512;
constexpr std::size_t kRecordLine = 1400;
constexpr std::size_t kIndexLine = 1024;
constexpr std::size_t kIdentifierLimit = 350;
constexpr std::size_t kFieldLimit = 254;
constexpr std::size_t kPlainLimit = 349;
constexpr std::size_t kTextSize = 4352;
constexpr std::uint32_t kAttrError = 0x8500, kAttrErrorInsert = 0x8700;
constexpr std::uint32_t kAttrWarning = 0x8d00, kAttrWarningInsert = 0x8f00;

struct MessageRecord {
    std::uint32_t idOffset; // in the pool
    std::uint32_t idLength;
    std::int64_t position; // of the record line in help.qvx
};

struct HelpMessages {
    // Inputs.
    char id[HELP_MESSAGE_ID_SIZE] = {};
    char inserts[HELP_INSERT_COUNT][HELP_INSERT_SIZE] = {};
    int errorColumn = -1;
    // Flags.
    bool recursion = false;
    bool indexLoaded = false;
    bool indexTried = false;
    // The index.
    std::string pool;
    std::vector<MessageRecord> records;
    std::vector<std::int32_t> slots; // record index, -1 empty
    // Output.
    WinCell composed[HELP_MESSAGE_CELL_LIMIT + 2] = {};
    WinCell line[WIN_MESSAGE_CELLS] = {};
    int lineCount = 0;
    std::uint32_t lineAttribute = kAttrError;
    char text[kTextSize] = {};
    std::size_t textLength = 0;
    int width = 0;
    // Scratch of one lookup, kept so that no report allocates beyond it.
    std::string record;
};
HelpMessages g_msg;

void Copy(char *out, std::size_t size, const char *text) {
    const std::size_t n = strnlen(text ? text : "", size - 1);
    std::memcpy(out, text ? text : "", n);
    out[n] = '\0';
}

void ClearText() {
    g_msg.text[0] = '\0';
    g_msg.textLength = 0;
}

void AppendText(const char *text, std::size_t n) {
    n = std::min(n, sizeof g_msg.text - 1 - g_msg.textLength);
    std::memcpy(g_msg.text + g_msg.textLength, text, n);
    g_msg.textLength += n;
    g_msg.text[g_msg.textLength] = '\0';
}

// Appends cells and the plain text alike; the new cell count.
int Append(int count, const char *text, std::size_t length, std::uint32_t attribute) {
    const std::size_t before = g_msg.textLength;
    std::size_t at = 0;
    while (at < length && count < HELP_MESSAGE_CELL_LIMIT) {
        std::uint32_t code = 0;
        int width = 1;
        const int used = WIN_DecodeUtf8(text + at, length - at, &code, &width);
        if (used <= 0)
            break;
        // A control code on the line would be drawn as a glyph.
        if (code < 32 || code == 0x7F)
            code = code == '\t' ? ' ' : '?';
        g_msg.composed[count++] = {code, attribute};
        for (int i = 1; i < width && count < HELP_MESSAGE_CELL_LIMIT; ++i)
            g_msg.composed[count++] = {WIN_CELL_CONTINUATION, attribute};
        at += static_cast<std::size_t>(used);
    }
    g_msg.textLength = before;
    AppendText(text, at);
    return count;
}

int Append(int count, const char *text, std::uint32_t attribute) {
    return Append(count, text, std::strlen(text), attribute);
}

int LineWidth() {
    int columns = g_msg.width;
    if (columns <= 0) {
        int lines = 0;
        WIN_GetScreenSize(&columns, &lines);
    }
    if (columns <= 0)
        columns = 80;
    return std::min(columns, WIN_MESSAGE_CELLS);
}

// Shows a ready text (no record) in the kind's colour.
void ShowComposed(const char *text, std::uint32_t attribute, bool mark) {
    ClearText();
    const int n = Append(0, text, attribute);
    HELP_PutMessageLine(g_msg.composed, n, 0, attribute, mark);
}

void ShowKeyText(const char *format, const char *key, std::uint32_t attribute, bool mark) {
    char text[kKeySize + 64];
    std::snprintf(text, sizeof text, format, key);
    ShowComposed(text, attribute, mark);
}

void DropIndex() {
    g_msg.pool.clear();
    g_msg.records.clear();
    g_msg.slots.clear();
    g_msg.indexLoaded = false;
}

bool IdentifierAt(std::int32_t record, const char *key, std::size_t length) {
    const MessageRecord &r = g_msg.records[static_cast<std::size_t>(record)];
    return r.idLength == length && std::memcmp(g_msg.pool.data() + r.idOffset, key, length) == 0;
}

int FindSlot(const char *key, std::size_t length) {
    if (g_msg.slots.empty())
        return -1;
    std::uint32_t slot = HELP_HashKey(key, length, kSlots);
    for (int probes = 0; probes < kMaxProbes; ++probes) {
        const std::int32_t record = g_msg.slots[slot];
        if (record < 0 || IdentifierAt(record, key, length))
            return static_cast<int>(slot);
        slot = (slot + kProbeStep) % kSlots;
    }
    return -1;
}

// The fields of a record line: four quoted ones and the map, whose closing quote may be missing.
struct RecordFields {
    const char *field[4] = {};
    std::size_t length[4] = {};
    int manual = -1;
    int map[HELP_INSERT_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

void ParseRecord(const std::string &line, RecordFields &out) {
    const char *p = line.c_str();
    const char *end = p + line.size();
    for (int i = 0; i < 5; ++i) {
        if (i == 0 ? *p != '"' : std::strncmp(p, "\",\"", 3) != 0)
            return;
        p += i == 0 ? 1 : 3;
        const char *close = static_cast<const char *>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (i == 4) {
            // Ten decimal numbers separated by commas; what is no insert index keeps its default.
            const char *stop = close ? close : end;
            for (int k = 0; k < HELP_INSERT_COUNT && p < stop; ++k) {
                int value = 0, digits = 0;
                while (p < stop && std::isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
                    value = value * 10 + (*p++ - '0');
                    ++digits;
                }
                if (digits > 0 && value < HELP_INSERT_COUNT)
                    out.map[k] = value;
                while (p < stop && *p != ',')
                    ++p;
                if (p < stop)
                    ++p;
            }
            return;
        }
        if (!close)
            return;
        const std::size_t n = std::min(static_cast<std::size_t>(close - p), kFieldLimit);
        if (i == 1) {
            int value = 0, digits = 0;
            bool negative = *p == '-';
            for (const char *q = p + (negative ? 1 : 0);
                 q < p + n && std::isdigit(static_cast<unsigned char>(*q)) && digits < 9; ++q, ++digits)
                value = value * 10 + (*q - '0');
            out.manual = digits > 0 && !negative ? value : -1;
        } else {
            out.field[i == 0 ? 0 : i - 1] = p;
            out.length[i == 0 ? 0 : i - 1] = n;
        }
        p = close;
    }
}

// A new message with the prefix of its kind; the cell count.
int BeginMessage(int kind, std::uint32_t attribute) {
    ClearText();
    if (kind == HELP_KIND_CHECK)
        return Append(0, "Error: ", attribute);
    if (kind == HELP_KIND_WARNING)
        return Append(0, "Warning: ", attribute);
    return 0;
}

int Compose(int kind, const char *text, std::size_t length, const int (&map)[HELP_INSERT_COUNT]) {
    const bool warning = kind == HELP_KIND_WARNING;
    const std::uint32_t attribute = warning ? kAttrWarning : kAttrError;
    const std::uint32_t insertAttribute = warning ? kAttrWarningInsert : kAttrErrorInsert;
    int n = BeginMessage(kind, attribute);
    const char *p = text;
    const char *end = text + length;
    int placeholders = 0;
    while (p < end && placeholders < HELP_INSERT_COUNT) {
        if (*p == '<' && p + 1 < end && p[1] != '>') {
            const char *close =
                static_cast<const char *>(std::memchr(p, '>', static_cast<std::size_t>(end - p)));
            if (!close) {
                n = Append(n, p, static_cast<std::size_t>(end - p), attribute);
                break;
            }
            n = Append(n, g_msg.inserts[map[placeholders]], insertAttribute);
            ++placeholders;
            p = close + 1;
            continue;
        }
        const char *run = p + 1;
        while (run < end && *run != '<')
            ++run;
        n = Append(n, p, static_cast<std::size_t>(run - p), attribute);
        p = run;
    }
    return n;
}
} // namespace

void HELP_SetMessageId(const char *idOrText) {
    Copy(g_msg.id, sizeof g_msg.id, idOrText);
}
const char *HELP_MessageId() {
    return g_msg.id;
}
void HELP_SetMessageInsert(int index, const char *text) {
    if (index >= 0 && index < HELP_INSERT_COUNT)
        Copy(g_msg.inserts[index], HELP_INSERT_SIZE, text);
}
void HELP_ClearMessageInserts() {
    for (auto &insert : g_msg.inserts)
        insert[0] = '\0';
}
void HELP_SetErrorColumn(int column) {
    g_msg.errorColumn = column;
}
void HELP_SetMessageLineWidth(int columns) {
    g_msg.width = columns;
}

const char *HELP_ComposedText() {
    return g_msg.text;
}
const WinCell *HELP_MessageLineCells(int *count) {
    if (count)
        *count = g_msg.lineCount;
    return g_msg.line;
}

void HELP_ReportMessage(int kind) {
    if (g_msg.recursion) {
        ShowComposed("fatal error: recursive error looping", kAttrError, false);
        g_msg.recursion = false;
        return;
    }
    if (g_msg.id[0] == '!') {
        HELP_ShowPlainMessage(g_msg.id[1] ? g_msg.id + 2 : "", kind, g_msg.id[1] == '#');
        Copy(g_msg.id, sizeof g_msg.id, "@(=)_noinfo");
        return;
    }
    g_msg.recursion = true;
    char key[kKeySize];
    Copy(key, sizeof key, g_msg.id[0] ? g_msg.id : "@(=)_noinfo");
    char *k = key;
    if (std::strncmp(k, "@(=)", 4) == 0)
        k += 4;
    bool mark = false;
    if (k[0] == '#') {
        k[0] = '.';
        if (k[1] == '#') {
            k[1] = '.';
            mark = true;
        }
    }
    for (char *c = k; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    HELP_LookupMessage(kind, 0, k, mark);
    g_msg.recursion = false;
}

int HELP_LookupMessage(int kind, int openManual, const char *key, bool positionMark) {
    const int state = HELP_GetState();
    if (state != HELP_STATE_READY && state != HELP_STATE_OPEN) {
        ShowKeyText("error occurred, id='%s'", key, kAttrError, false);
        return 0;
    }
    const HelpPartRef &part = HELP_Part(HELP_PART_ERROR);
    if (part.offset == 0 || part.length == 0) {
        ShowComposed("warning file 'help.qvx' not available or invalid!", kAttrError, false);
        return 0;
    }
    if (!g_msg.indexLoaded && !HELP_LoadMessageIndex()) {
        // The not-loaded report is on the line; the identifier must not be lost with it.
        ShowKeyText("error occurred, id='%s'", key, kAttrError, false);
        return 0;
    }
    const std::size_t keyLength = std::strlen(key);
    if (keyLength <= 1) {
        ShowKeyText("Invalid Warning/Error: %s", key, kAttrError, false);
        return 0;
    }
    const int slot = FindSlot(key, keyLength);
    if (slot < 0 || g_msg.slots[static_cast<std::size_t>(slot)] < 0) {
        const bool warning = kind == HELP_KIND_WARNING;
        ShowKeyText(warning ? "warning occurred, id='%s'" : "error occurred, id='%s'", key,
                    warning ? kAttrWarning : kAttrError, positionMark);
        return 0;
    }
    const MessageRecord &record =
        g_msg.records[static_cast<std::size_t>(g_msg.slots[static_cast<std::size_t>(slot)])];
    if (!HELP_ReadLineAt(record.position, kRecordLine, g_msg.record)) {
        ShowComposed("file help.qvx could not be read", kAttrError, false);
        return 0;
    }
    RecordFields fields;
    ParseRecord(g_msg.record, fields);
    if (openManual)
        return 1; // opening manuals comes with the context help
    const int n = Compose(kind, fields.field[2] ? fields.field[2] : "", fields.length[2], fields.map);
    HELP_PutMessageLine(g_msg.composed, n, 0, kind == HELP_KIND_WARNING ? kAttrWarning : kAttrError,
                        positionMark);
    return 1;
}

void HELP_ShowPlainMessage(const char *text, int kind, bool positionMark) {
    char out[kPlainLimit + HELP_INSERT_SIZE + 32];
    std::size_t n = 0;
    const std::size_t limit = kPlainLimit;
    for (const char *p = text; *p && n < limit; ++p) {
        if (*p == 0x01 || *p == 0x03)
            continue;
        if (*p != 0x0c) {
            out[n++] = *p;
            continue;
        }
        if (!p[1])
            break;
        ++p;
        if (*p >= '0' && *p <= '9') {
            const char *insert = g_msg.inserts[*p - '0'];
            const std::size_t m = std::min(strnlen(insert, HELP_INSERT_SIZE - 1), limit - n);
            std::memcpy(out + n, insert, m);
            n += m;
        } else if (n <= 333) {
            std::memcpy(out + n, "(invalid index)", 15);
            n += 15;
        }
        // What follows an insertion up to the next 0x03 is the raiser's own rendering of it.
        while (p[1] && p[1] != 0x03)
            ++p;
    }
    out[std::min(n, sizeof out - 1)] = '\0';
    const bool warning = kind == HELP_KIND_WARNING;
    const std::uint32_t attribute = warning ? kAttrWarning : kAttrError;
    const int count = Append(BeginMessage(kind, attribute), out, attribute);
    HELP_PutMessageLine(g_msg.composed, count, 0, attribute, positionMark);
}

int HELP_PutMessageLine(const WinCell *cells, int count, std::uint32_t bits, std::uint32_t attribute,
                        bool positionMark) {
    const int capacity = LineWidth();
    const int p = g_msg.errorColumn;
    count = std::clamp(count, 0, capacity);
    for (int i = 0; i < capacity; ++i)
        g_msg.line[i] = {' ' | bits, attribute};
    const WinCell mark = {bits | HELP_POSITION_MARK, attribute};
    int end = count;
    if (positionMark && p > 0 && p + 2 + count < capacity) {
        g_msg.line[p] = mark;
        std::copy(cells, cells + count, g_msg.line + p + 2);
        end = p + 2 + count;
    } else if (positionMark && p >= count + 2 && p < capacity) {
        const int start = std::min(p, capacity) - count - 2;
        std::copy(cells, cells + count, g_msg.line + start);
        g_msg.line[p] = mark;
        end = p + 1;
    } else if (positionMark && p >= 2 && p < capacity - 2) {
        std::copy(cells, cells + (p - 1), g_msg.line);
        g_msg.line[p] = mark;
        const int rest = std::min(count - (p - 1), capacity - (p + 2));
        std::copy(cells + (p - 1), cells + (p - 1) + rest, g_msg.line + p + 2);
        end = p + 2 + rest;
    } else {
        std::copy(cells, cells + count, g_msg.line);
    }
    g_msg.lineCount = end;
    g_msg.lineAttribute = attribute;
    return 1;
}

int HELP_AppendCells(WinCell *cells, const char *text, std::uint32_t bits, std::uint32_t attribute,
                     int count) {
    for (const char *p = text; *p && count < HELP_MESSAGE_CELL_LIMIT; ++p)
        cells[count++] = {static_cast<unsigned char>(*p) | bits, attribute};
    return count;
}

void HELP_AppendToMessageLine(const char *text) {
    const std::size_t length = std::strlen(text);
    const int before = g_msg.lineCount;
    const int capacity = LineWidth();
    int n = 0;
    const std::size_t textBefore = g_msg.textLength;
    n = Append(0, text, length, g_msg.lineAttribute);
    const int room = std::max(0, std::min(n, capacity - before));
    std::copy(g_msg.composed, g_msg.composed + room, g_msg.line + before);
    g_msg.lineCount = before + room;
    // Append wrote the text at the start of its scratch: put the plain text back behind the old one.
    g_msg.textLength = textBefore;
    AppendText(text, length);
}

int HELP_LoadMessageIndex() {
    if (g_msg.indexLoaded)
        return 1;
    if (g_msg.indexTried)
        return 0;
    const int state = HELP_GetState();
    if (state != HELP_STATE_READY && state != HELP_STATE_OPEN)
        return 0;
    g_msg.indexTried = true;
    const HelpPartRef &part = HELP_Part(HELP_PART_ERROR);
    if (part.records < 0 || !HELP_FileOpen()) {
        HELP_ReportNotLoaded();
        return 0;
    }
    if (!HELP_Seek(part.offset))
        return 0;
    const std::int64_t partEnd = static_cast<std::int64_t>(part.offset) + std::max(part.length, 0);
    DropIndex();
    g_msg.slots.assign(kSlots, -1);
    // The announced count may lie: reserve no more than the part can hold.
    g_msg.records.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(part.records, part.length / 8 + 1)));
    std::string line;
    for (std::int32_t i = 0; i < part.records; ++i) {
        std::int64_t position = 0;
        const bool read = HELP_ReadLine(kIndexLine, line, &position);
        const char *close = read && line[0] == '"' ? std::strchr(line.c_str() + 1, '"') : nullptr;
        if (!read || position >= partEnd || !close ||
            static_cast<std::size_t>(close - line.c_str() - 1) >= kIdentifierLimit) {
            DropIndex();
            HELP_ReportNotLoaded();
            return 0;
        }
        const std::size_t length = static_cast<std::size_t>(close - line.c_str() - 1);
        const MessageRecord record{static_cast<std::uint32_t>(g_msg.pool.size()),
                                   static_cast<std::uint32_t>(length), position};
        g_msg.pool.append(line.c_str() + 1, length);
        g_msg.records.push_back(record);
        const int slot = FindSlot(line.c_str() + 1, length);
        if (slot >= 0)
            g_msg.slots[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(g_msg.records.size() - 1);
    }
    g_msg.indexLoaded = true;
    return 1;
}

int HELP_FindMessageSlot(const char *key) {
    return FindSlot(key, std::strlen(key));
}

std::uint32_t HELP_HashKey(const char *text, std::size_t length, std::uint32_t size) {
    std::uint32_t h = static_cast<std::uint32_t>(length) * 31u;
    for (std::size_t i = 0; i < length; ++i)
        h = h * 65599u + static_cast<unsigned char>(text[i]);
    return size ? h % size : h;
}

int HELP_ConvertHelpString(char *destination, std::size_t size, const char *source) {
    if (!destination || size == 0)
        return 0;
    const std::size_t length = std::strlen(source ? source : "");
    auto fail = [&] {
        destination[0] = '\0';
        AREA_Print(0, "Conversion of help search string failed!");
        return 0;
    };
    if (length >= size || length >= 4200)
        return fail();
    // The current device has no help name of its own yet: "@(+)" keys are the host's.
    const char *deviceHelpName = "";
    std::string text = source;
    if (text.size() >= 4 && text[0] == '@' && text[1] == '(' && text[3] == ')') {
        if (text[2] == '+')
            text = std::string("__EM") + deviceHelpName + "__" + text.substr(4);
        else if (text[2] == '=')
            text = text.substr(4);
        const std::size_t semicolon = text.find(';');
        if (semicolon != std::string::npos)
            text.resize(semicolon);
    } else if (!text.empty() && text[0] == '+') {
        text = std::string("__EM") + deviceHelpName + "__" + text.substr(1);
    }
    if (text.size() >= size)
        return fail();
    for (char &c : text)
        if (c == ':' || c == '-')
            c = '.';
    int result = 0;
    if (text.empty() || text[0] != '#') {
        for (char &c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
        text[0] = '.';
        result = 1;
        if (text.size() > 1 && text[1] == '#') {
            text[1] = '.';
            result = 2;
        }
    }
    std::memcpy(destination, text.c_str(), text.size() + 1);
    return result;
}

void HELP_ResetMessageIndex() {
    DropIndex();
    g_msg.indexTried = false;
    g_msg.recursion = false;
}

namespace {
void ResetMessages() {
    HELP_ResetMessageIndex();
    g_msg.id[0] = '\0';
    HELP_ClearMessageInserts();
    g_msg.errorColumn = -1;
    g_msg.width = 0;
    g_msg.lineCount = 0;
    ClearText();
}
} // namespace

QVX_REGISTER_RESET(ResetMessages, QVX_RESET_SERVICES)
