#include "sym/db/extrarec.h"

#include <algorithm>
#include <cstring>

#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "win/output/sink.h"

namespace {

struct ExtraState {
    std::uint32_t loadRangeSerial = 0;
    bool recordLoadMap = false;
    std::uint32_t multiplier = 0;
    std::uint32_t divisor = 1;
    bool addressSpaceMode = false;
};
ExtraState g_extra;

void SYM_ResetExtraRecords() {
    g_extra = ExtraState{};
}

template <typename T> T *Copied(const T &templ, SymListIndex list) {
    auto *record = static_cast<T *>(SYM_Alloc(sizeof(T)));
    *record = templ;
    SYM_AppendToList(list, record, offsetof(T, link));
    return record;
}

void PutLe(std::uint8_t *out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AddRange(const ParAddress &address, const ParAddress *physical, const ParAddress *third,
              std::uint32_t length, std::uint32_t kind, bool ex) {
    if (!g_extra.recordLoadMap)
        return;
    auto start = static_cast<std::uint32_t>(address.address);
    if (g_extra.multiplier && g_extra.divisor) {
        start = g_extra.multiplier * (start / g_extra.divisor);
        length = g_extra.multiplier * (length / g_extra.divisor);
    }
    const std::uint32_t end = start + length - 1;
    const std::uint32_t rangeKind = ex ? kind | 1 : 0;
    SymRecordList &list = SYM_CurrentContext()->lists[SYM_LIST_LOAD_MAP];
    if (auto *last = static_cast<SymLoadRange *>(list.tail)) {
        const bool sameSpace =
            !g_extra.addressSpaceMode || (last->access == address.access && last->space == address.attribute);
        if (sameSpace && start == last->end + 1 && last->start < start && (!ex || last->kind == rangeKind)) {
            last->end = end;
            return;
        }
    }
    SymLoadRange range{};
    range.start = start;
    range.end = end;
    range.access = address.access;
    range.space = address.attribute;
    range.serial = ++g_extra.loadRangeSerial;
    range.kind = rangeKind;
    if (physical)
        range.physical = *physical;
    if (third)
        range.third = *third;
    Copied(range, SYM_LIST_LOAD_MAP);
}

SymSectionRecord *NewSection(const SymSectionRecord *templ, const char *name, std::size_t length,
                             std::size_t extra) {
    length = std::min<std::size_t>(length, 0xFFFF); // name lengths are 16-bit
    auto *section = static_cast<SymSectionRecord *>(SYM_Alloc(sizeof(SymSectionRecord) + length + 1 + extra));
    *section = *templ;
    section->link = nullptr;
    char *text = reinterpret_cast<char *>(section + 1);
    if (length)
        std::memcpy(text, name, length);
    text[length] = 0;
    std::memset(text + length + 1, 0, extra);
    section->head.name = text;
    section->head.nameLength = static_cast<std::uint16_t>(length);
    return section;
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetExtraRecords, QVX_RESET_SUBSYSTEM)

SymStackRecord *SYM_AddStackRecord(const SymStackRecord *templ) {
    return Copied(*templ, SYM_LIST_STACK);
}

SymFrameRule *SYM_AddFrameRule(std::uint32_t start, std::uint32_t access, std::uint32_t space,
                               const std::uint8_t *program, int length) {
    if (length < 1)
        return nullptr;
    auto *rule = static_cast<SymFrameRule *>(SYM_Alloc(offsetof(SymFrameRule, program) + length + 1));
    rule->start = start;
    rule->access = access;
    rule->space = space;
    std::memcpy(rule->program, program, static_cast<std::size_t>(length));
    rule->program[length] = 0;
    SYM_AppendToList(SYM_LIST_FRAME_RULES, rule, offsetof(SymFrameRule, link));
    return rule;
}

SymAttributeRecord *SYM_AddAttribute(const SymAttributeRecord *templ) {
    return Copied(*templ, SYM_LIST_ATTRIBUTES);
}

SymLoaderRecord *SYM_AddPatch(const SymLoaderRecord *templ) {
    return Copied(*templ, SYM_LIST_PATCHES);
}

SymLoaderRecord *SYM_AddRelocInfo(const SymLoaderRecord *templ) {
    return Copied(*templ, SYM_LIST_RELOC_INFO);
}

SymReferenceRecord *SYM_AddReference(const SymReferenceRecord *templ) {
    return Copied(templ ? *templ : SymReferenceRecord{}, SYM_LIST_REFERENCES);
}

void SYM_AddLoadRange(const ParAddress &address, std::uint32_t length) {
    AddRange(address, nullptr, nullptr, length, 0, false);
}

void SYM_AddLoadRangeEx(const ParAddress &address, const ParAddress &physical, const ParAddress &third,
                        std::uint32_t length, std::uint32_t kind) {
    AddRange(address, &physical, &third, length, kind, true);
}

SymMacroRecord *SYM_AddMacro(const char *text, std::size_t length, const void *body,
                             std::uint32_t definition) {
    auto *macro = static_cast<SymMacroRecord *>(SYM_Alloc(offsetof(SymMacroRecord, text) + length + 2));
    std::memset(macro, 0, offsetof(SymMacroRecord, text));
    macro->definition = definition;
    macro->body = body;
    const void *paren = std::memchr(text, '(', length);
    const std::size_t nameLength =
        paren ? static_cast<std::size_t>(static_cast<const char *>(paren) - text) : length;
    std::memcpy(macro->text, text, nameLength);
    macro->text[nameLength] = 0;
    if (paren) {
        std::memcpy(macro->text + nameLength + 1, paren, length - nameLength);
        macro->text[length + 1] = 0;
    }
    macro->name = macro->text;
    macro->nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(nameLength, 0xFFFF));
    SYM_AppendToList(SYM_LIST_MACROS, macro, offsetof(SymMacroRecord, link));
    return macro;
}

SymSectionRecord *SYM_AddSection(const SymSectionRecord *templ, const char *name, std::size_t length,
                                 std::size_t extra) {
    SymSectionRecord *section = NewSection(templ, name, length, extra);
    SYM_AppendToList(SYM_LIST_SECTIONS, section, offsetof(SymSectionRecord, link));
    return section;
}

SymSectionRecord *SYM_NewSectionUnlinked(const SymSectionRecord *templ, const char *name, std::size_t length,
                                         std::size_t extra) {
    return NewSection(templ, name, length, extra);
}

const std::uint8_t *SYM_MakeRegisterOffsetLocation(std::uint32_t reg, std::int32_t offset) {
    std::uint8_t bytes[16];
    std::size_t n = 0;
    bytes[n++] = 0x92;
    if (reg < 255) {
        bytes[n++] = static_cast<std::uint8_t>(reg);
    } else {
        bytes[n++] = 0xFF;
        PutLe(bytes + n, reg, 2);
        n += 2;
    }
    PutLe(bytes + n, static_cast<std::uint32_t>(offset), 4);
    n += 4;
    PutLe(bytes + n, 0, 4);
    n += 4;
    bytes[n++] = 6;
    bytes[n++] = 0;
    return static_cast<const std::uint8_t *>(SYM_CopyBytes(bytes, n));
}

const std::uint8_t *SYM_MakeRegisterLocation(std::uint32_t reg) {
    auto *bytes = static_cast<std::uint8_t *>(SYM_Alloc(11));
    bytes[0] = 3;
    PutLe(bytes + 1, reg, 4);
    PutLe(bytes + 5, 0, 4);
    bytes[9] = 6;
    bytes[10] = 0;
    return bytes;
}

const std::uint8_t *SYM_NewTaggedBlob(std::uint8_t a, std::uint8_t b, std::uint8_t c, const void *data,
                                      std::size_t length) {
    auto *blob = static_cast<std::uint8_t *>(SYM_Alloc(7 + length + 1));
    blob[0] = a;
    blob[1] = b;
    blob[2] = c;
    PutLe(blob + 3, 0, 4);
    if (length)
        std::memcpy(blob + 7, data, length);
    blob[7 + length] = 0;
    return blob;
}

void SYM_SetLoadMapRecording(bool on) {
    g_extra.recordLoadMap = on;
}

void SYM_SetAddressScaling(std::uint32_t multiplier, std::uint32_t divisor) {
    g_extra.multiplier = multiplier;
    g_extra.divisor = divisor;
}

void SYM_SetAddressSpaceMode(bool on) {
    g_extra.addressSpaceMode = on;
}

bool SYM_AddressSpaceMode() {
    return g_extra.addressSpaceMode;
}

void SYM_FormatConstantToSink(SymTypeRecord *type, const std::uint8_t *valueBytes) {
    // Room to spare over the longest constant text: nothing is allocated on this path.
    char text[256];
    const int length = SYM_FormatConstantValue(text, type, valueBytes);
    if (WIN_Sink().ops)
        WIN_Sink().ops->PutChars(text, length);
}
