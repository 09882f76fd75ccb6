#include "sym/db/symoutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sym/db/addrformat.h"
#include "sym/db/lookup.h"
#include "sym/db/symformat.h"
#include "sym/db/tables.h"
#include "sym/db/typerec.h"
#include "win/output/sink.h"

namespace {

// Every writer formats into a buffer of this size first.
constexpr int kBuffer = 4096;
constexpr int kMaxTypeName = 32767;

void Put(const char *text, int n) {
    if (n > 0)
        WIN_PutBytes(text, n);
}
void PutMarker() {
    const char marker = SYM_CUT_MARKER;
    WIN_PutBytes(&marker, 1);
}

// Padded to the width, or cut at the front: the marker and the last width-1 characters.
void FieldCutFront(const char *text, int n, int width) {
    if (width <= 0)
        return;
    const int end = WIN_Sink().cursorColumn + width;
    if (n > width) {
        PutMarker();
        Put(text + n - (width - 1), width - 1);
    } else {
        Put(text, n);
    }
    WIN_PadToColumn(end);
}

// Padded to the width, or cut at the end: the first width-1 characters and the marker.
void FieldCutEnd(const char *text, int n, int width) {
    if (width <= 0)
        return;
    const int end = WIN_Sink().cursorColumn + width;
    if (n > width) {
        Put(text, width - 1);
        PutMarker();
    } else {
        Put(text, n);
    }
    WIN_PadToColumn(end);
}

const char *Demangled(const char *name, int length) {
    if (!name || length <= 0)
        return nullptr;
    return SYM_FormatDemangle(name, static_cast<std::size_t>(length));
}

} // namespace

void SYM_OutputDisplayName(const char *name, int length) {
    if (!name || length <= 0)
        return;
    char buf[kBuffer];
    const int n = SYM_CopyDisplayName(buf, sizeof buf, name, length);
    Put(buf, n);
}

void SYM_OutputDemangledName(const char *name, int length) {
    if (!name || length <= 0)
        return;
    if (const char *d = Demangled(name, length))
        Put(d, static_cast<int>(std::strlen(d)));
    else
        Put(name, length);
}

int SYM_OutputSymbolPath(const SymbolRecord *symbol) {
    char buf[kBuffer];
    const int n = SYM_FormatSymbolPath(buf, sizeof buf, symbol, nullptr, nullptr, 0);
    Put(buf, n);
    return n;
}

void SYM_OutputSymbolPathInField(const SymbolRecord *symbol, int width) {
    if (width <= 0)
        return;
    char buf[kBuffer];
    const int n = SYM_FormatSymbolPath(buf, sizeof buf, symbol, nullptr, nullptr, 0);
    FieldCutFront(buf, n, width);
}

void SYM_OutputSymbolTypeCast(const SymbolRecord *symbol) {
    if (!symbol || !symbol->type)
        return;
    std::vector<char> buf(kMaxTypeName + 3);
    const int n = SYM_FormatSymbolTypeCast(buf.data(), static_cast<int>(buf.size()) - 1, symbol);
    Put(buf.data(), n);
}

void SYM_OutputSymbolTypeCastPadded(const SymbolRecord *symbol, int width) {
    if (width <= 0)
        return;
    char buf[kBuffer];
    const int n = SYM_FormatSymbolTypeCast(buf, sizeof buf, symbol);
    FieldCutEnd(buf, n, width);
}

int SYM_FormatLabelAt(char *buf, int size, const ParAddress *address) {
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    if (!address)
        return 0;
    SYM_EnsureTablesCurrent();
    const SymTable &t = SYM_AllSymbolsTable();
    SymbolRecord *const *cells = t.cells;
    int count = t.count;
    if (t.directoryCount) {
        const SymSpaceSlice *slice = SYM_FindSpaceSlice(
            t.directory, t.directoryCount, static_cast<std::uint32_t>(SYM_AddressSpaceKey(address)));
        if (!slice)
            return 0;
        cells = slice->first;
        count = slice->count;
    }
    const SymbolRecord *s = SYM_FindFirstAtStart(cells, count, static_cast<std::uint32_t>(address->address));
    if (!s || !s->name)
        return 0;
    const char *text = s->name;
    int n = s->nameLength;
    if (const char *d = Demangled(s->name, s->nameLength)) {
        text = d;
        n = static_cast<int>(std::strlen(d));
    }
    n = SYM_CopyBounded(buf, size, text, n);
    buf[n] = 0;
    return n;
}

void SYM_OutputLabelColumn(const ParAddress *address, int width) {
    if (width <= 0)
        return;
    const int end = WIN_Sink().cursorColumn + width;
    char buf[kBuffer];
    const int n = SYM_FormatLabelAt(buf, sizeof buf, address);
    if (n > 0) {
        if (n + 1 > width) {
            Put(buf, std::max(0, width - 2));
            if (width >= 2)
                PutMarker();
        } else {
            Put(buf, n);
        }
        Put(":", 1);
    }
    WIN_PadToColumn(end);
}

int SYM_OutputAddressSymbolicPadded(const ParAddress *address, int width) {
    if (width <= 0)
        return 0;
    char buf[kBuffer];
    const int n = SYM_FormatAddressSymbolic(buf, sizeof buf, address);
    FieldCutFront(buf, n, width);
    return width;
}

int SYM_OutputAddressSymbolic(const ParAddress *address, int width) {
    char buf[kBuffer];
    const int n = SYM_FormatAddressSymbolic(buf, sizeof buf, address);
    if (width <= 0)
        return 0;
    if (n > width) {
        PutMarker();
        Put(buf + n - (width - 1), width - 1);
        return width;
    }
    Put(buf, n);
    return n;
}

int SYM_OutputAddressInRange(const ParAddress *address, int width, std::uint32_t count, bool fullPath,
                             bool inlineNames) {
    char buf[kBuffer];
    const int n = SYM_FormatAddressInRange(buf, sizeof buf, address, count, fullPath, inlineNames);
    if (width <= 0)
        Put(buf, n);
    else
        FieldCutFront(buf, n, width);
    return n;
}

void SYM_OutputAddressToLineEnd(const ParAddress *address, int *outEndColumn) {
    char buf[kBuffer];
    const int n = SYM_FormatAddressSymbolic(buf, sizeof buf, address);
    const int column = WIN_Sink().cursorColumn;
    if (outEndColumn)
        *outEndColumn = column + n;
    const int rest = WIN_SinkClip().lastColumn + 1 - column;
    if (n <= rest) {
        Put(buf, n);
    } else if (rest > 0) {
        PutMarker();
        Put(buf + n - (rest - 1), rest - 1);
    }
}

int SYM_OutputAddressSymbolicField(const ParAddress *address, int width) {
    if (width <= 0)
        return width;
    char buf[kBuffer];
    const int n = SYM_FormatAddressSymbolicEx(buf, sizeof buf, address, nullptr, nullptr);
    FieldCutFront(buf, n, width);
    return width;
}

void SYM_OutputRangeSymbol(const ParAddress *address, std::uint32_t count) {
    if (count < 1 || !address)
        return;
    char buf[kBuffer];
    const int n = SYM_FormatAddressInRange(buf, sizeof buf, address, count, true, false);
    Put(buf, n);
}

void SYM_OutputTypeName(SymTypeRecord *type) {
    if (!type)
        return;
    int length = 0;
    const char *name = SYM_GetName(type, &length, false);
    if (name)
        Put(name, std::min(length, kMaxTypeName));
}

void SYM_OutputCountedText(const char *text, std::uint16_t lengthWord) {
    if (!text)
        return;
    // A marked length stands for "up to 0x7FFF": the text ends at its terminator, not behind it.
    const int n = (lengthWord & 0x8000) ? static_cast<int>(strnlen(text, 0x7FFF)) : lengthWord;
    Put(text, n);
}

int SYM_OutputSymbolForValue(const ParAddress *scope, std::uint32_t value, int reg, int width) {
    if (width <= 0)
        return 0;
    char buf[kBuffer];
    const int n = SYM_FormatSymbolAt(buf, scope, value, reg, std::min(width, kBuffer - 1));
    Put(buf, n);
    return n;
}

int SYM_OutputVariableForValue(const ParAddress *scope, std::uint32_t value, int reg) {
    const SymbolRecord *s = SYM_SymbolForValue(scope, value, reg, false);
    if (!s || !(s->kind & SYM_KIND_DATA))
        return 0;
    if (s->type) {
        SYM_OutputSymbolTypeCast(s);
        Put(" ", 1);
    }
    if (s->name)
        Put(s->name, s->nameLength);
    return 1;
}
