#include "host/file/areaout.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/pipe.h"
#include "host/file/textfile.h"
#include "host/messages.h"
#include "win/message.h"

namespace {

constexpr std::size_t kCellsPerChunk = 4096;
constexpr std::size_t kChunkBytes = 16384;

struct AreaOutState {
    bool noSelect = false;
};
AreaOutState g;

bool IsBlank(const WinCell &c) {
    return c.character == ' ' || c.character == 0;
}

void Fail(int area) {
    AREA_CloseOutputs(area);
    HOST_ShowInfoMessage(FILE_GetLastError().identifier);
}

} // namespace

std::size_t AREA_CellsToText(char *text, const WinCell *cells, std::size_t count) {
    std::size_t out = 0;
    if (count > kCellsPerChunk)
        count = kCellsPerChunk;
    for (std::size_t i = 0; i < count; ++i) {
        utf8proc_uint8_t bytes[4];
        auto cp = static_cast<utf8proc_int32_t>(cells[i].character);
        if (cp == 0 || !utf8proc_codepoint_valid(cp))
            cp = cp == 0 ? ' ' : '?';
        const auto n = static_cast<std::size_t>(utf8proc_encode_char(cp, bytes));
        if (out + n > kChunkBytes - 1)
            break;
        std::memcpy(text + out, bytes, n);
        out += n;
    }
    text[out] = '\0';
    return out;
}

void AREA_WriteOutputs(int area, const WinCell *cells, std::size_t count, bool completeLine) {
    AreaOutputs *outputs = AREA_GetOutputs(area);
    if (outputs == nullptr)
        return;
    if (completeLine)
        while (count > 0 && IsBlank(cells[count - 1]))
            --count;
    // The line as chunks of at most 4096 cells each.
    const std::size_t chunkCount = count == 0 ? 1 : (count + kCellsPerChunk - 1) / kCellsPerChunk;
    std::string buffer(kChunkBytes, '\0');
    auto makeChunk = [&](std::size_t index) {
        const std::size_t start = index * kCellsPerChunk;
        const std::size_t n = count > start ? std::min(kCellsPerChunk, count - start) : 0;
        const std::size_t bytes = AREA_CellsToText(buffer.data(), cells + start, n);
        return std::string(buffer.data(), bytes);
    };

    if (FileObject *log = outputs->logFile) {
        // The AREA keeps working when its log cannot be written: never unwind from here.
        const std::uint32_t saved = log->flags;
        log->flags &= ~FILE_OPEN_MASK;
        bool failed = false;
        for (std::size_t i = 0; i < chunkCount && !failed; ++i) {
            const std::string text = makeChunk(i);
            const bool last = i + 1 == chunkCount;
            const std::int64_t r = (last && completeLine) ? FILE_WriteString(log, text.c_str())
                                                          : FILE_Write(log, text.data(), text.size());
            failed = r < 0;
        }
        if (failed) {
            Fail(area);
            return;
        }
        log->flags = saved;
    }
    if (FilePipe *pipe = outputs->pipe) {
        for (std::size_t i = 0; i < chunkCount; ++i) {
            std::string text = makeChunk(i);
            if (i + 1 == chunkCount && completeLine)
                text += '\n';
            if (FILE_WritePipe(pipe, text.data(), static_cast<int>(text.size())) == -1) {
                Fail(area);
                return;
            }
        }
    }
    if (outputs->flags & (AREA_OUT_STDOUT | AREA_OUT_STDERR)) {
        std::string line;
        for (std::size_t i = 0; i < chunkCount; ++i)
            line += makeChunk(i);
        if (outputs->flags & AREA_OUT_STDOUT)
            AREA_WriteConsole(line.c_str(), 0);
        if (outputs->flags & AREA_OUT_STDERR)
            AREA_WriteConsole(line.c_str(), 1);
    }
}

void AREA_OptNoSelect() {
    g.noSelect = true;
}
bool AREA_NoSelectRequested() {
    return g.noSelect;
}
void AREA_ClearNoSelect() {
    g.noSelect = false;
}

int AREA_CompareEntries(const void *a, const void *b) {
    const AreaListEntry *x = *static_cast<const AreaListEntry *const *>(a);
    const AreaListEntry *y = *static_cast<const AreaListEntry *const *>(b);
    if (x->inUse != y->inUse)
        return x->inUse > y->inUse ? -1 : 1;
    const auto *p = reinterpret_cast<const unsigned char *>(x->name ? x->name : "");
    const auto *q = reinterpret_cast<const unsigned char *>(y->name ? y->name : "");
    for (std::size_t i = 0;; ++i) {
        const int c = std::toupper(p[i]), d = std::toupper(q[i]);
        if (c != d)
            return c - d;
        if (c == 0)
            break;
    }
    return std::strcmp(reinterpret_cast<const char *>(p), reinterpret_cast<const char *>(q));
}

int AREA_ResetView(AreaViewWindow *window) {
    if (window == nullptr)
        return 0;
    window->changed = 1;
    window->top = window->cursor = window->markStart = window->markEnd = 0;
    window->lineCount = static_cast<std::int64_t>(AREA_LineCount(window->area));
    window->scroll = 0;
    if (window->state == 1) {
        window->state = 0;
        window->flags |= 0x200;
    }
    window->flags |= 0x0E;
    return 1;
}
