#include "host/file/textfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <utf8proc.h>

#include "host/file/block.h"
#include "host/file/fileerror.h"
#include "host/file/fsreq.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"

namespace {

struct TextState {
    std::vector<char> conversion; // grows to the longest text written in mode 5
};
TextState g;

bool CrLfText(FileObject *f) {
    return (f->flags & FILE_OPEN_TEXT) && FILE_HostHasDriveLetters();
}

// Converts the counted bytes of a mode-5 line in place.
std::size_t ConvertInPlace(char *buffer, std::size_t n, std::size_t capacity) {
    std::vector<char> raw(buffer, buffer + n);
    const std::size_t out = FILE_ConvertCodePage(raw.data(), n, buffer, capacity, false);
    if (out < capacity)
        buffer[out] = '\0';
    return out;
}

std::int64_t AfterLine(FileObject *f, char *buffer, std::int64_t count, std::size_t n) {
    if (count <= 0)
        return count;
    if (f->encoding == FILE_ENC_UNDECIDED)
        f->encoding = FILE_DetectEncoding(buffer, static_cast<std::size_t>(count));
    if (f->encoding == FILE_ENC_HOST) {
        const std::size_t converted = ConvertInPlace(buffer, static_cast<std::size_t>(count), n);
        f->textDelta += static_cast<std::int64_t>(converted) - count;
        return static_cast<std::int64_t>(converted);
    }
    return count;
}

} // namespace

std::size_t FILE_ConvertCodePage(const char *source, std::size_t n, char *target, std::size_t capacity,
                                 bool sourceIsUtf8) {
    std::size_t out = 0;
    if (!sourceIsUtf8) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(source[i]);
            if (c < 0x80) {
                if (out + 1 > capacity)
                    break;
                target[out++] = static_cast<char>(c);
            } else {
                if (out + 2 > capacity)
                    break;
                target[out++] = static_cast<char>(0xC0 | (c >> 6));
                target[out++] = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    std::size_t i = 0;
    while (i < n && out < capacity) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(source + i),
                                                      static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (len <= 0) {
            target[out++] = '?';
            ++i;
            continue;
        }
        target[out++] = cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += static_cast<std::size_t>(len);
    }
    return out;
}

int FILE_DetectEncoding(const char *text, std::size_t n) {
    bool multiByte = false;
    std::size_t i = 0;
    while (i < n) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text + i),
                                                      static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (len <= 1)
            return FILE_ENC_HOST;
        multiByte = true;
        i += static_cast<std::size_t>(len);
    }
    return multiByte ? FILE_ENC_UTF8 : FILE_ENC_UNDECIDED;
}

std::size_t FILE_DecodeText(char *buffer, std::size_t n, std::size_t capacity, int *mode) {
    if (*mode == FILE_ENC_UNDECIDED)
        *mode = FILE_DetectEncoding(buffer, n);
    if (*mode == FILE_ENC_HOST)
        return ConvertInPlace(buffer, n, capacity);
    return n;
}

bool FILE_HasUtf8Bom(FileDescriptor *d, std::int64_t size) {
    if (size < 3 || d->handle == 0xFFFFFFFF)
        return false;
    std::uint8_t mark[16] = {};
    CHostFsRequest request(HFSREQ_Read);
    request.U32(d->handle).U32(0).U32(0).U16(3);
    HOST_FsSetDirectBuffer(mark);
    const FileFsReply reply = FILE_FsSend(request);
    HOST_FsSetDirectBuffer(nullptr);
    // The read moved the host's file pointer: the next sequential read must not trust it.
    d->hostPosition = -1;
    if (reply.status != 0)
        return false;
    return mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF;
}

FileObject *FILE_OpenText(const char *name, std::uint32_t flags, int mode) {
    FileObject *f = FILE_Open(name, flags);
    if (f == nullptr)
        return nullptr;
    int result = FILE_ENC_NONE;
    if ((flags & 0x81000000) == 0x81000000) {
        FileDescriptor *d = f->descriptor;
        switch (mode) {
        case 0:
        case 1:
        case 5:
            result = mode;
            break;
        case 2:
        case 6: // detection as in mode 2, a mark included
            result = FILE_HasUtf8Bom(d, d->size) ? 4 : 2;
            break;
        case 3:
            result = FILE_HasUtf8Bom(d, d->size) ? 4 : 3;
            break;
        case 4:
            result = (d->size == 0 || FILE_HasUtf8Bom(d, d->size)) ? 4 : 3;
            break;
        default:
            result = 0;
        }
        f->encoding = result;
        if (result == FILE_ENC_UTF8_BOM)
            FILE_Seek64(f, 3);
    } else if ((flags & 0x92000000) == 0x92000000) {
        f->encoding = mode;
        if (mode == FILE_ENC_UTF8_BOM)
            FILE_Write(f, "\xEF\xBB\xBF", 3);
    }
    return f;
}

std::int64_t FILE_ReadLine(FileObject *f, char *buffer, std::size_t n) {
    if (!FILE_CheckObject(f))
        return -1;
    const bool crlf = CrLfText(f);
    std::size_t count = 0;
    while (count < n) {
        if (f->cursor == f->end) {
            const int r = FILE_Refill(f, FILE_OPEN_READ);
            if (r < 0)
                return -1;
            if (r == 0) {
                if (count < n)
                    buffer[count] = '\0';
                return AfterLine(f, buffer, static_cast<std::int64_t>(count), n);
            }
        }
        const std::size_t limit =
            std::min<std::size_t>(n - count, static_cast<std::size_t>(f->end - f->cursor));
        const std::size_t c =
            BLOCK_CopyUntil(buffer + count, reinterpret_cast<const char *>(f->cursor), limit, '\n');
        f->cursor += c;
        count += c;
        if (c < limit) {
            ++f->cursor; // the line end
            if (crlf && count > 0 && buffer[count - 1] == '\r') {
                buffer[count - 1] = '\0';
                return AfterLine(f, buffer, static_cast<std::int64_t>(count), n);
            }
            buffer[count] = '\0';
            return AfterLine(f, buffer, static_cast<std::int64_t>(count + 1), n);
        }
    }
    return AfterLine(f, buffer, static_cast<std::int64_t>(n), n);
}

std::int64_t FILE_ReadLineCrLf(FileObject *f, char *buffer, std::size_t n) {
    if (!FILE_CheckObject(f))
        return -1;
    std::size_t count = 0;
    while (count < n) {
        if (f->cursor == f->end) {
            const int r = FILE_Refill(f, FILE_OPEN_READ);
            if (r < 0)
                return -1;
            if (r == 0) {
                if (count < n)
                    buffer[count] = '\0';
                return AfterLine(f, buffer, static_cast<std::int64_t>(count), n);
            }
        }
        const std::size_t limit =
            std::min<std::size_t>(n - count, static_cast<std::size_t>(f->end - f->cursor));
        const std::size_t c =
            BLOCK_CopyLine(buffer + count, reinterpret_cast<const char *>(f->cursor), limit);
        f->cursor += c;
        count += c;
        if (c < limit) {
            const std::uint8_t stop = *f->cursor++;
            buffer[count] = '\0';
            if (stop == '\r') {
                if (f->cursor == f->end && FILE_Refill(f, FILE_OPEN_READ) < 0)
                    return -1;
                if (f->cursor != f->end && *f->cursor == '\n')
                    ++f->cursor;
            }
            return AfterLine(f, buffer, static_cast<std::int64_t>(count + 1), n);
        }
    }
    return AfterLine(f, buffer, static_cast<std::int64_t>(n), n);
}

std::int64_t FILE_WriteText(FileObject *f, const char *text, std::size_t n, bool addLineEnd) {
    if (!FILE_CheckObject(f))
        return -1;
    std::int64_t result;
    if (f->encoding == FILE_ENC_HOST) {
        if (g.conversion.size() < n) {
            try {
                g.conversion.resize(n);
            } catch (const std::bad_alloc &) {
            }
        }
        const std::size_t out = FILE_ConvertCodePage(text, n, g.conversion.data(), g.conversion.size(), true);
        if (FILE_Write(f, g.conversion.data(), out) < 0)
            return -1;
        result = static_cast<std::int64_t>(n);
    } else {
        result = FILE_Write(f, text, n);
        if (result < 0)
            return -1;
    }
    if (addLineEnd) {
        const char *end = (f->flags & FILE_OPEN_TEXT) ? FILE_HostLineEnd() : "\n";
        if (FILE_Write(f, end, std::strlen(end)) < 0)
            return -1;
    }
    return result;
}

std::int64_t FILE_WriteString(FileObject *f, const char *text) {
    return FILE_WriteText(f, text, std::strlen(text), true);
}
std::int64_t FILE_WriteLineN(FileObject *f, const char *text, std::size_t n) {
    return FILE_WriteText(f, text, n, true);
}

std::int64_t FILE_Printf(FileObject *f, const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::size_t length =
        n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1);
    return FILE_WriteText(f, text, length, false);
}

std::int64_t FILE_PrintLine(FileObject *f, const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::size_t length =
        n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1);
    return FILE_WriteText(f, text, length, true);
}

std::int64_t FILE_SeekLines64(FileObject *f, std::int64_t count, std::int64_t *moved) {
    if (!FILE_CheckObject(f))
        return -1;
    const char lineEnd = FILE_GetLineEndChar(f);
    const std::int64_t start = FILE_Tell64(f);
    const std::int64_t size = FILE_GetSize64(f);
    if (moved)
        *moved = 0;
    if (count == 0 || (count < 0 && start == 0))
        return start;
    std::vector<std::uint8_t> block(FILE_BLOCK_SIZE);
    std::int64_t found = 0;
    std::int64_t target = -1;
    if (count < 0) {
        const std::int64_t want = -count;
        std::int64_t pos = start - 1; // bytes before pos - 1 are searched
        while (pos > 0 && target < 0) {
            const std::int64_t base = (pos - 1) & ~static_cast<std::int64_t>(FILE_BLOCK_SIZE - 1);
            const std::size_t len = static_cast<std::size_t>(pos - base);
            FILE_Seek64(f, base);
            if (FILE_Read(f, block.data(), len) != static_cast<std::int64_t>(len))
                break;
            std::size_t n = len;
            while (n > 0) {
                const std::ptrdiff_t i = BLOCK_MemRChr(block.data(), lineEnd, n);
                if (i < 0)
                    break;
                if (++found == want) {
                    target = base + i + 1;
                    break;
                }
                n = static_cast<std::size_t>(i);
            }
            pos = base;
        }
        if (target < 0 && ++found == want)
            target = 0; // the file start begins the first line
        if (target < 0) {
            FILE_Seek64(f, moved ? 0 : start);
            if (!moved) {
                FILE_RecordError(FILE_ERR_EOF, f->flags & FILE_OPEN_MASK, FILE_GetName(f));
                return -1;
            }
            *moved = -(found);
            return 0;
        }
        FILE_Seek64(f, target);
        if (moved)
            *moved = -found;
        return target;
    }
    std::int64_t pos = start;
    std::int64_t lineStart = start;
    while (pos < size && target < 0) {
        const std::int64_t base = pos & ~static_cast<std::int64_t>(FILE_BLOCK_SIZE - 1);
        const std::size_t len =
            static_cast<std::size_t>(std::min<std::int64_t>(base + FILE_BLOCK_SIZE, size) - pos);
        FILE_Seek64(f, pos);
        const std::int64_t got = FILE_Read(f, block.data(), len);
        if (got <= 0)
            break;
        std::size_t off = 0;
        while (off < static_cast<std::size_t>(got)) {
            const std::ptrdiff_t i =
                BLOCK_MemChr(block.data() + off, lineEnd, static_cast<std::size_t>(got) - off);
            if (i < 0)
                break;
            off += static_cast<std::size_t>(i) + 1;
            lineStart = pos + static_cast<std::int64_t>(off);
            if (++found == count) {
                target = pos + static_cast<std::int64_t>(off);
                break;
            }
        }
        pos += got;
    }
    if (target < 0) {
        if (lineStart < size)
            ++found; // the last line has no line end
        FILE_Seek64(f, moved ? size : start);
        if (!moved) {
            FILE_RecordError(FILE_ERR_EOF, f->flags & FILE_OPEN_MASK, FILE_GetName(f));
            return -1;
        }
        *moved = found;
        return size;
    }
    FILE_Seek64(f, target);
    if (moved)
        *moved = found;
    return target;
}

std::int64_t FILE_SeekLines(FileObject *f, int count, int *moved) {
    std::int64_t m = 0;
    const std::int64_t r = FILE_SeekLines64(f, count, moved ? &m : nullptr);
    if (moved)
        *moved = static_cast<int>(m);
    return r;
}

int FILE_GetEncoding(FileObject *f) {
    return (f && f != reinterpret_cast<FileObject *>(~std::uintptr_t{0}) && f->check == FILE_CHECK_WORD)
               ? f->encoding
               : 0;
}
std::int64_t FILE_GetTextDelta(FileObject *f) {
    return (f && f != reinterpret_cast<FileObject *>(~std::uintptr_t{0}) && f->check == FILE_CHECK_WORD)
               ? f->textDelta
               : 0;
}
char FILE_GetLineEndChar(FileObject *f) {
    if (f == nullptr || !(f->flags & FILE_OPEN_TEXT))
        return '\n';
    const char *end = FILE_HostLineEnd();
    return end[std::strlen(end) - 1];
}

void FILE_TextReset() {
    g = TextState{};
}

QVX_REGISTER_RESET(FILE_TextReset, QVX_RESET_HOST)
