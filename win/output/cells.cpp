#include "win/output/cells.h"

#include <utf8proc.h>

#include <algorithm>

void WIN_FillCells(WinCell *cells, std::uint32_t code, std::uint32_t attribute, int n) {
    for (int i = 0; i < n; ++i)
        cells[i] = {code, attribute};
}

int WIN_CodeWidth(std::uint32_t code) {
    if (code > 0x10FFFF)
        return 1;
    return std::max(1, utf8proc_charwidth(static_cast<utf8proc_int32_t>(code)));
}

int WIN_DecodeUtf8(const char *text, std::size_t available, std::uint32_t *code, int *width) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80 || available < 2) {
        *code = lead < 0x80 ? lead : '?';
        *width = 1;
        return 1;
    }
    // Stop at a NUL so that a sequence cut by the end of the text never reads past it.
    std::size_t n = 1;
    while (n < 4 && n < available && text[n] != '\0')
        ++n;
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text),
                                                   static_cast<utf8proc_ssize_t>(n), &cp);
    if (used <= 0 || cp < 0) {
        *code = '?';
        *width = 1;
        return 1;
    }
    *code = static_cast<std::uint32_t>(cp);
    *width = WIN_CodeWidth(*code);
    return static_cast<int>(used);
}

void WIN_SetupCellBuffers(WinRecord &w, int bufferWidth, int bufferHeight) {
    w.bufferWidth = std::max(bufferWidth, std::max(w.fixedColumns, 1));
    w.bufferHeight = std::max(bufferHeight, std::max(w.fixedLines, 1));
    const std::size_t count =
        static_cast<std::size_t>(w.bufferWidth) * static_cast<std::size_t>(w.bufferHeight);
    w.cellStore.assign(2 * count, WinCell{WIN_GLYPH_FILLER, WIN_ATTR_FRAME});
    w.tagStore.assign(2 * static_cast<std::size_t>(w.bufferHeight), 0);
    w.cells = w.cellStore.data();
    w.sent = w.cells + count;
    w.lineTags = w.tagStore.data();
    w.sentLineTags = w.lineTags + w.bufferHeight;
    for (int l = 0; l < w.fixedLines; ++l) {
        const std::uint32_t attribute = l + 1 == w.fixedLines ? WIN_ATTR_LAST_FIXED_LINE : WIN_ATTR_LEFT_PANE;
        WIN_FillCells(w.cells + static_cast<std::size_t>(l) * w.bufferWidth, ' ', attribute, w.bufferWidth);
    }
    WIN_FillCells(w.sent, WIN_CELL_CONTINUATION, 0xFFFFFFFFu, static_cast<int>(count));
    std::fill(w.sentLineTags, w.sentLineTags + w.bufferHeight, -1);
    WIN_MarkCellsChanged(w, 0, w.bufferHeight - 1);
}
