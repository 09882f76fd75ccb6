#include "sym/load/dwarf/dwattr.h"

#include <algorithm>
#include <cstring>

#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"

namespace {
constexpr std::uint32_t kInlineStringLimit = 0x8000;
constexpr std::uint32_t kLongestString = 0x7FFF;
constexpr std::uint8_t kOpConstu = 0x10;
constexpr std::uint8_t kOpConsts = 0x11;
constexpr std::uint8_t kOpDeref = 0x06;
constexpr std::uint8_t kOpPlusUconst = 0x23;
constexpr std::uint8_t kOpReg0 = 0x50;
constexpr std::uint8_t kOpBreg0 = 0x70;
constexpr std::uint8_t kOpRegx = 0x90;
constexpr std::uint8_t kOpBregx = 0x92;
constexpr std::uint8_t kOpPushObjectAddress = 0x97;
constexpr std::uint8_t kOpCallFrameCfa = 0x9c;
constexpr std::int32_t kNoRegister = 87;
constexpr std::int32_t kCfaRegister = 86;

enum ValueClass { kBlock, kConstant, kAddress, kUnitRef, kSecOffset, kSignature, kSupRef, kString, kNone };

struct Value {
    ValueClass cls;
    std::uint64_t value;
    const std::uint8_t *bytes;
    std::uint32_t length;
    bool inlineString; // text in the DIE stream
};

struct AttrState {
    DwarfDieAttrs attrs{};
    DwarfLocationSeam seam{};
};
AttrState g_attr;

void ResetAttrs() {
    const DwarfLocationSeam seam = g_attr.seam;
    g_attr.attrs = DwarfDieAttrs{};
    g_attr.seam = seam;
}

void Warn(std::uint32_t at) {
    DWARF_WarnWrongItem(DWARF_Unit().slot, at);
}

// A string of a loaded string section, measured once per offset.
DwarfText SectionString(ElfSlotId id, std::uint64_t offset, std::uint32_t at) {
    std::uint32_t size = 0;
    const std::uint8_t *data = ELF_SectionBuffer(id, &size);
    if (!data || size == 0)
        DWARF_AbandonUnit(at);
    if (offset >= size) {
        Warn(at);
        offset = 0;
    }
    std::uint16_t *cache = ELF_StringLengthCache(id);
    const char *text = reinterpret_cast<const char *>(data + offset);
    std::uint32_t length = cache ? cache[offset] : 0;
    if (length == 0) {
        const void *nul = std::memchr(text, 0, size - offset);
        length = nul ? static_cast<std::uint32_t>(static_cast<const char *>(nul) - text)
                     : static_cast<std::uint32_t>(size - offset);
        // 0 in the cache means "not measured": lengths beyond 16 bits are measured each time.
        if (cache && length > 0 && length < 0xFFFF)
            cache[offset] = static_cast<std::uint16_t>(length);
    }
    return DwarfText{text, length};
}

std::uint64_t ReadSized(const std::uint8_t *p, int n) {
    std::uint64_t v = 0;
    if (DWARF_Stream().swap)
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
    else
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | p[i];
    return v;
}

// An entry of an offsets or address table section: false when it lies outside.
bool TableEntry(ElfSlotId id, std::uint64_t base, std::uint64_t index, int width, std::uint64_t *out) {
    std::uint32_t size = 0;
    const std::uint8_t *data = ELF_SectionBuffer(id, &size);
    if (!data || index > 0xFFFFFFFFu)
        return false;
    const std::uint64_t at = base + index * width;
    if (at + width > size)
        return false;
    *out = ReadSized(data + at, width);
    return true;
}

DwarfText StrxString(std::uint64_t index, std::uint32_t at) {
    std::uint32_t size = 0;
    ELF_SectionBuffer(ELF_SLOT_DEBUG_STR_OFFSETS, &size);
    if (size == 0)
        DWARF_AbandonUnit(at);
    const int width = DWARF_Unit().is64 ? 8 : 4;
    std::uint64_t offset = 0;
    if (!TableEntry(ELF_SLOT_DEBUG_STR_OFFSETS, g_attr.attrs.strOffsetsBase, index, width, &offset)) {
        Warn(at);
        offset = 0;
    }
    return SectionString(ELF_SLOT_DEBUG_STR, offset, at);
}

std::uint64_t AddrxAddress(std::uint64_t index, std::uint32_t at) {
    std::uint64_t address = 0;
    if (!TableEntry(ELF_SLOT_DEBUG_ADDR, g_attr.attrs.addrBase, index, DWARF_Unit().addressSize ? 4 : 4,
                    &address)) {
        Warn(at);
        return 0;
    }
    return address;
}

// rnglistx and loclistx: the offset table after the list section's header, at the unit's base.
std::uint64_t ListIndexOffset(ElfSlotId id, std::uint64_t base, std::uint64_t index, std::uint32_t at) {
    const int width = DWARF_Unit().is64 ? 8 : 4;
    std::uint64_t offset = 0;
    if (!TableEntry(id, base, index, width, &offset)) {
        Warn(at);
        return 0;
    }
    return base + offset;
}

DwarfText InlineString(std::uint32_t at) {
    DwarfStream &st = DWARF_Stream();
    const std::uint32_t room = std::min(st.end - st.pos, kInlineStringLimit);
    const char *text = reinterpret_cast<const char *>(st.data + st.pos);
    const void *nul = std::memchr(text, 0, room);
    if (!nul)
        DWARF_AbandonUnit(at);
    const std::uint32_t length = static_cast<std::uint32_t>(static_cast<const char *>(nul) - text);
    if (length >= kLongestString)
        DWARF_AbandonUnit(at);
    st.pos += length + 1;
    return DwarfText{text, length};
}

// Keeps an inline string by the abbreviation's retention class.
DwarfText Retain(DwarfText text, std::uint32_t retention, bool inlineString) {
    if (!inlineString || !SYM_CurrentContext())
        return text;
    const char *copy = nullptr;
    if (retention == 2 && SYM_HaveTempArena())
        SYM_AddBytesTemp(&copy, text.text, text.length);
    else
        SYM_AddBytes(&copy, text.text, text.length);
    return DwarfText{copy, text.length};
}

Value ReadForm(int form, const DwarfAttrSpec &spec, std::uint32_t at) {
    using namespace dw;
    const DwarfUnitState &u = DWARF_Unit();
    Value v{};
    switch (form) {
    case FORM_addr:
        v.cls = kAddress;
        v.value = DWARF_Get32();
        break;
    case FORM_addrx:
        v.cls = kAddress;
        v.value = AddrxAddress(DWARF_GetUleb(), at);
        break;
    case FORM_addrx1:
        v.cls = kAddress;
        v.value = AddrxAddress(DWARF_Get8(), at);
        break;
    case FORM_addrx2:
        v.cls = kAddress;
        v.value = AddrxAddress(DWARF_Get16(), at);
        break;
    case FORM_addrx3:
        v.cls = kAddress;
        v.value = AddrxAddress(DWARF_Get24(), at);
        break;
    case FORM_addrx4:
        v.cls = kAddress;
        v.value = AddrxAddress(DWARF_Get32(), at);
        break;
    case FORM_block1:
        v.length = DWARF_Get8();
        v.cls = kBlock;
        v.bytes = DWARF_GetBytes(v.length);
        break;
    case FORM_block2:
        v.length = DWARF_Get16();
        v.cls = kBlock;
        v.bytes = DWARF_GetBytes(v.length);
        break;
    case FORM_block4:
        v.length = DWARF_Get32();
        v.cls = kBlock;
        v.bytes = DWARF_GetBytes(v.length);
        break;
    case FORM_block:
    case FORM_exprloc: {
        const std::uint64_t n = DWARF_GetUleb();
        if (n > 0xFFFFFFFFu)
            DWARF_AbandonUnit(at);
        v.length = static_cast<std::uint32_t>(n);
        v.cls = kBlock;
        v.bytes = DWARF_GetBytes(v.length);
        break;
    }
    case FORM_data16:
        v.length = 16;
        v.cls = kBlock;
        v.bytes = DWARF_GetBytes(16);
        break;
    case FORM_data1:
    case FORM_flag:
        v.cls = kConstant;
        v.value = DWARF_Get8();
        break;
    case FORM_data2:
        v.cls = kConstant;
        v.value = DWARF_Get16();
        break;
    case FORM_data4:
        v.cls = kConstant;
        v.value = DWARF_Get32();
        break;
    case FORM_data8:
        v.cls = kConstant;
        v.value = DWARF_Get64();
        break;
    case FORM_sdata:
        v.cls = kConstant;
        v.value = static_cast<std::uint64_t>(DWARF_GetSleb());
        break;
    case FORM_udata:
        v.cls = kConstant;
        v.value = DWARF_GetUleb();
        break;
    case FORM_implicit_const:
        v.cls = kConstant;
        v.value = spec.value | (std::uint64_t(static_cast<std::uint32_t>(spec.valueHigh)) << 32);
        break;
    case FORM_flag_present:
        v.cls = kNone;
        v.value = 1;
        break;
    case FORM_ref1:
        v.cls = kUnitRef;
        v.value = DWARF_Get8();
        break;
    case FORM_ref2:
        v.cls = kUnitRef;
        v.value = DWARF_Get16();
        break;
    case FORM_ref4:
        v.cls = kUnitRef;
        v.value = DWARF_Get32();
        break;
    case FORM_ref8:
        v.cls = kUnitRef;
        v.value = DWARF_Get64();
        break;
    case FORM_ref_udata:
        v.cls = kUnitRef;
        v.value = DWARF_GetUleb();
        break;
    case FORM_ref_addr:
        v.cls = kSecOffset;
        v.value = u.refAddrSize == 8 ? DWARF_Get64() : u.refAddrSize == 2 ? DWARF_Get16() : DWARF_Get32();
        break;
    case FORM_sec_offset:
        v.cls = kSecOffset;
        v.value = DWARF_GetOffset();
        break;
    case FORM_loclistx:
        v.cls = kSecOffset;
        v.value = ListIndexOffset(ELF_SLOT_DEBUG_LOCLISTS, g_attr.attrs.loclistsBase, DWARF_GetUleb(), at);
        break;
    case FORM_rnglistx:
        v.cls = kSecOffset;
        v.value = ListIndexOffset(ELF_SLOT_DEBUG_RNGLISTS, g_attr.attrs.rnglistsBase, DWARF_GetUleb(), at);
        break;
    case FORM_ref_sig8:
        v.cls = kSignature;
        v.value = DWARF_Get64();
        break;
    case FORM_ref_sup4:
        v.cls = kSupRef;
        v.value = DWARF_Get32();
        break;
    case FORM_ref_sup8:
        v.cls = kSupRef;
        v.value = DWARF_Get64();
        break;
    case FORM_string: {
        const DwarfText t = InlineString(at);
        v.cls = kString;
        v.bytes = reinterpret_cast<const std::uint8_t *>(t.text);
        v.length = t.length;
        v.inlineString = true;
        break;
    }
    case FORM_strp:
    case FORM_line_strp:
    case FORM_strp_sup:
    case FORM_strx:
    case FORM_strx1:
    case FORM_strx2:
    case FORM_strx3:
    case FORM_strx4: {
        DwarfText t{"", 0};
        if (form == FORM_strp) {
            t = SectionString(ELF_SLOT_DEBUG_STR, DWARF_GetOffset(), at);
        } else if (form == FORM_line_strp) {
            t = SectionString(ELF_SLOT_DEBUG_LINE_STR, DWARF_GetOffset(), at);
        } else if (form == FORM_strp_sup) {
            // The supplementary file's strings are not at hand here.
            DWARF_GetOffset();
            Warn(at);
        } else {
            const std::uint64_t index = form == FORM_strx    ? DWARF_GetUleb()
                                        : form == FORM_strx1 ? DWARF_Get8()
                                        : form == FORM_strx2 ? DWARF_Get16()
                                        : form == FORM_strx3 ? DWARF_Get24()
                                                             : DWARF_Get32();
            t = StrxString(index, at);
        }
        v.cls = kString;
        v.bytes = reinterpret_cast<const std::uint8_t *>(t.text);
        v.length = t.length;
        break;
    }
    default:
        DWARF_AbandonUnit(at);
    }
    return v;
}

void SetRef(DwarfTypeRef &ref, const Value &v, std::uint32_t at) {
    ref = DwarfTypeRef{};
    switch (v.cls) {
    case kUnitRef:
        ref.dieOffset = static_cast<std::uint32_t>(DWARF_Unit().unitStart + v.value);
        break;
    case kSecOffset:
        ref.dieOffset = static_cast<std::uint32_t>(v.value);
        break;
    case kSignature:
        ref.signature = v.value;
        break;
    case kSupRef:
        ref.supOffset = static_cast<std::uint32_t>(v.value);
        break;
    default:
        Warn(at);
        break;
    }
}

// Decodes a block location, by the location decoder when one is installed.
void DecodeBlock(const Value &v, DwarfLocation &loc, bool memberContext) {
    loc = DwarfLocation{};
    const std::uint8_t *end = v.bytes + v.length;
    const DwarfStream &st = DWARF_Stream();
    if (g_attr.seam.decode) {
        const int slot = DWARF_Unit().typesSection ? ELF_SLOT_DEBUG_TYPES : ELF_SLOT_DEBUG_INFO;
        g_attr.seam.decode(v.bytes, end, slot, static_cast<std::uint32_t>(v.bytes - st.data), memberContext,
                           &loc);
        return;
    }
    // Without the decoder only the member offset of the older compilers is understood.
    if (memberContext && v.length >= 2 && v.bytes[0] == kOpPlusUconst) {
        int n = 0;
        const std::uint64_t offset = DWARF_DecodeUleb(v.bytes + 1, &n);
        if (n > 0 && 1 + n <= static_cast<int>(v.length)) {
            loc.kind = 0x40;
            loc.value = static_cast<std::uint32_t>(offset);
        }
    }
}

void FrameBase(const Value &v, std::uint32_t at) {
    DwarfDieAttrs &a = g_attr.attrs;
    if (v.cls == kConstant || v.cls == kSecOffset) {
        a.frameBase.isList = true;
        a.frameBase.listOffset = static_cast<std::uint32_t>(v.value);
        return;
    }
    if (v.cls != kBlock) {
        Warn(at);
        return;
    }
    if (v.length == 0)
        return;
    a.frameBase.isList = false;
    const std::uint8_t *p = v.bytes, *end = v.bytes + v.length;
    const std::uint8_t op = *p++;
    int n = 0;
    auto uleb = [&]() -> std::uint64_t {
        if (p >= end)
            DWARF_AbandonUnit(at);
        const std::uint64_t r = DWARF_DecodeUleb(p, &n);
        if (n == 0 || p + n > end)
            DWARF_AbandonUnit(at);
        p += n;
        return r;
    };
    auto sleb = [&]() -> std::int64_t {
        if (p >= end)
            DWARF_AbandonUnit(at);
        const std::int64_t r = DWARF_DecodeSleb(p, &n);
        if (n == 0 || p + n > end)
            DWARF_AbandonUnit(at);
        p += n;
        return r;
    };
    auto reg = [](std::uint64_t r) { return r >= 32 ? kNoRegister : static_cast<std::int32_t>(r); };
    if ((op >= kOpReg0 && op < kOpReg0 + 32) || op == kOpRegx) {
        a.frameBase.reg = op == kOpRegx ? reg(uleb()) : op - kOpReg0;
        a.frameBase.offset = 0;
        if (p < end && *p == kOpConsts) {
            ++p;
            a.frameBase.offset = sleb();
        }
    } else if ((op >= kOpBreg0 && op < kOpBreg0 + 32) || op == kOpBregx) {
        a.frameBase.reg = op == kOpBregx ? reg(uleb()) : op - kOpBreg0;
        a.frameBase.offset = sleb();
    } else if (op == kOpCallFrameCfa) {
        a.frameBase.reg = kCfaRegister;
        a.frameBase.offset = 0;
        if (SymLoadContext *context = SYM_CurrentContext())
            context->cfaSwitch = 1;
    } else {
        DWARF_WarnWrongLocDesc(DWARF_Unit().slot, at);
    }
}

void VtableIndex(const Value &v, std::uint32_t at) {
    DwarfDieAttrs &a = g_attr.attrs;
    if (v.cls == kConstant) {
        a.vtableIndex = static_cast<std::int32_t>(v.value / kDwarfPointerSize);
        return;
    }
    if (v.cls != kBlock || v.length < 2)
        return;
    int n = 0;
    if (v.bytes[0] == kOpConstu) {
        const std::uint64_t value = DWARF_DecodeUleb(v.bytes + 1, &n);
        if (n == 0 || 1u + n > v.length)
            DWARF_AbandonUnit(at);
        a.vtableIndex = static_cast<std::int32_t>(value);
    } else if (v.length >= 3 && v.bytes[0] == kOpDeref && v.bytes[1] == kOpPlusUconst) {
        const std::uint64_t value = DWARF_DecodeUleb(v.bytes + 2, &n);
        if (n == 0 || 2u + n > v.length)
            DWARF_AbandonUnit(at);
        a.vtableIndex = static_cast<std::int32_t>(value / kDwarfPointerSize);
    }
}

bool IsConstantLike(const Value &v) {
    return v.cls == kConstant || v.cls == kNone;
}

void Store(const DwarfAttrSpec &spec, const Value &v, std::uint32_t at, bool highIsOffset[10]) {
    using namespace dw;
    DwarfDieAttrs &a = g_attr.attrs;
    const int attr = spec.attr;
    if (attr == -1) {
        if (v.cls == kConstant)
            DWARF_AbandonUnit(at);
        return;
    }
    auto text = [&](DwarfText &field) {
        if (v.cls != kString)
            return;
        if (spec.value == 0) {
            field = DwarfText{"", 0};
            return;
        }
        field =
            Retain(DwarfText{reinterpret_cast<const char *>(v.bytes), v.length}, spec.value, v.inlineString);
    };
    auto constant = [&](std::uint64_t &field) {
        if (IsConstantLike(v) || v.cls == kSecOffset || v.cls == kAddress)
            field = v.value;
    };
    switch (attr) {
    case AT_name:
        text(a.name);
        break;
    case DWARF_AT_LINKAGE:
        if (v.cls == kString && a.name.length == v.length && a.name.text &&
            std::memcmp(a.name.text, v.bytes, v.length) == 0)
            a.linkageName = a.name;
        else
            text(a.linkageName);
        break;
    case AT_producer:
        if (v.cls == kString)
            a.producer =
                Retain(DwarfText{reinterpret_cast<const char *>(v.bytes), v.length}, 1, v.inlineString);
        break;
    case AT_comp_dir:
        if (v.cls == kString)
            a.compDir =
                Retain(DwarfText{reinterpret_cast<const char *>(v.bytes), v.length}, 1, v.inlineString);
        break;
    case AT_dwo_name:
    case AT_GNU_dwo_name:
        if (v.cls == kString)
            a.dwoName =
                Retain(DwarfText{reinterpret_cast<const char *>(v.bytes), v.length}, 1, v.inlineString);
        break;
    case AT_const_value:
        a.constValue.form = spec.form;
        if (IsConstantLike(v)) {
            a.constValue.length = -1;
            a.constValue.value = v.value;
        } else if (v.cls == kBlock || v.cls == kString) {
            // A string keeps its terminating zero.
            const std::uint32_t n = std::min<std::uint32_t>(v.length + (v.cls == kString ? 1 : 0), 256);
            std::memcpy(a.constValue.bytes, v.bytes, std::min<std::uint32_t>(n, v.length));
            if (n > v.length)
                a.constValue.bytes[v.length] = 0;
            a.constValue.length = static_cast<std::int32_t>(n);
        }
        break;
    case AT_location:
    case AT_return_addr:
        if (v.cls == kBlock) {
            if (v.length == 0)
                a.location = DwarfLocation{};
            else
                DecodeBlock(v, a.location, false);
        } else if (v.cls == kConstant || v.cls == kSecOffset) {
            a.location = DwarfLocation{static_cast<std::uint32_t>(v.value), 0x200, 0, 0};
        } else {
            Warn(at);
            a.location = DwarfLocation{static_cast<std::uint32_t>(v.value), 0x40, 0, 0};
        }
        break;
    case AT_data_member_location:
        if (v.cls == kConstant) {
            a.memberLocation = DwarfLocation{static_cast<std::uint32_t>(v.value), 0x40, 0, 0};
        } else if (v.cls == kBlock) {
            if (v.length == 0)
                a.memberLocation = DwarfLocation{0, 0x40, 0, 0};
            else
                DecodeBlock(v, a.memberLocation, true);
        } else if (v.cls == kSecOffset) {
            a.memberLocation = DwarfLocation{static_cast<std::uint32_t>(v.value), 0x200, 0, 0};
        } else {
            Warn(at);
            a.memberLocation = DwarfLocation{static_cast<std::uint32_t>(v.value), 0x40, 0, 0};
        }
        break;
    case AT_call_target:
    case AT_GNU_call_site_target:
        if (v.cls == kBlock)
            a.callTarget = {v.bytes, v.length};
        break;
    case AT_call_value:
    case AT_GNU_call_site_value:
        if (v.cls == kBlock)
            a.callValue = {v.bytes, v.length};
        break;
    case AT_data_location:
        a.dataLocationDeref =
            v.cls == kBlock && v.length == 2 && v.bytes[0] == kOpPushObjectAddress && v.bytes[1] == kOpDeref;
        break;
    case AT_vtable_elem_location:
        VtableIndex(v, at);
        break;
    case AT_low_pc:
    case AT_call_return_pc:
    case AT_call_pc:
        a.lowPc[spec.value % 10] = static_cast<std::uint32_t>(v.value);
        break;
    case AT_entry_pc:
        a.entryPc = static_cast<std::uint32_t>(v.value);
        break;
    case AT_high_pc:
        a.highPc[spec.value % 10] = static_cast<std::uint32_t>(v.value);
        highIsOffset[spec.value % 10] = v.cls == kConstant;
        break;
    case AT_sibling:
        if (v.cls == kUnitRef)
            a.sibling = v.value;
        else if (v.cls == kSecOffset)
            a.sibling = v.value - DWARF_Unit().unitStart;
        break;
    case AT_type:
        SetRef(a.typeRef, v, at);
        break;
    case AT_specification:
        SetRef(a.specificationRef, v, at);
        break;
    case AT_abstract_origin:
    case AT_call_origin:
        SetRef(a.abstractOriginRef, v, at);
        break;
    case AT_containing_type:
        SetRef(a.containingTypeRef, v, at);
        break;
    case AT_discr:
        SetRef(a.discrRef, v, at);
        break;
    case AT_signature:
        SetRef(a.signatureRef, v, at);
        break;
    case AT_frame_base:
        FrameBase(v, at);
        break;
    case AT_ranges:
        constant(a.rangesOffset);
        break;
    case AT_GNU_dwo_id:
        constant(a.dwoId);
        break;
    case AT_GNU_ranges_base:
        constant(a.gnuRangesBase);
        break;
    case AT_rnglists_base:
        constant(a.rnglistsBase);
        break;
    case AT_loclists_base:
        constant(a.loclistsBase);
        break;
    case AT_str_offsets_base:
        constant(a.strOffsetsBase);
        break;
    case AT_addr_base:
    case AT_GNU_addr_base:
        constant(a.addrBase);
        break;
    case AT_accessibility:
        if (v.cls == kConstant) {
            if (v.value == 1)
                a.memberFlags &= ~3u;
            else if (v.value == 2 || v.value == 3)
                a.memberFlags = static_cast<std::uint16_t>((a.memberFlags & ~3u) | (v.value == 2 ? 1 : 2));
        }
        break;
    case AT_artificial:
        a.artificial = v.value != 0;
        if (v.value)
            a.memberFlags |= 0x20;
        break;
    case AT_declaration:
        a.declaration = static_cast<std::uint8_t>(v.value);
        break;
    case AT_external:
        a.external = v.value != 0;
        break;
    case AT_prototyped:
        a.prototyped = v.value != 0;
        break;
    case AT_lower_bound:
        a.lowerBound = IsConstantLike(v) ? static_cast<std::int64_t>(v.value) : 0;
        break;
    case AT_upper_bound:
        a.upperBound = IsConstantLike(v) ? static_cast<std::int64_t>(v.value) : -1;
        break;
    case AT_byte_size:
        constant(a.byteSize);
        break;
    case AT_bit_size:
        constant(a.bitSize);
        break;
    case AT_bit_offset:
        constant(a.bitOffset);
        break;
    case AT_data_bit_offset:
        constant(a.dataBitOffset);
        break;
    case AT_ordering:
        constant(a.ordering);
        break;
    case AT_language:
        constant(a.language);
        break;
    case AT_stmt_list:
        constant(a.stmtList);
        break;
    case AT_discr_value:
        constant(a.discrValue);
        break;
    case AT_count:
        constant(a.count);
        break;
    case AT_byte_stride:
        constant(a.byteStride);
        break;
    case AT_encoding:
        constant(a.encoding);
        break;
    case AT_address_class:
        constant(a.addressClass);
        break;
    case AT_calling_convention:
        constant(a.callingConvention);
        break;
    case AT_inline:
        constant(a.inlineCode);
        break;
    case AT_decl_file:
        constant(a.declFile);
        break;
    case AT_decl_line:
        constant(a.declLine);
        break;
    case AT_decl_column:
        constant(a.declColumn);
        break;
    case AT_call_file:
        constant(a.callFile);
        break;
    case AT_start_scope:
        constant(a.startScope);
        break;
    case AT_call_line:
        constant(a.callLine);
        break;
    case AT_static_link:
        constant(a.staticLink);
        break;
    case AT_segment:
        constant(a.segment);
        break;
    case AT_macro_info:
        constant(a.macroInfo);
        break;
    case AT_macros:
    case AT_GNU_macros:
        constant(a.macros);
        break;
    case AT_virtuality:
        constant(a.virtuality);
        break;
    default:
        break; // read and dropped
    }
}

// Pre-decoded actions: a fixed small read straight into its field.
void RunAction(const DwarfAttrSpec &spec, std::uint32_t at) {
    DwarfDieAttrs &a = g_attr.attrs;
    switch (spec.form) {
    case DWARF_ACT_NAME_STRP:
    case DWARF_ACT_LINKAGE_STRP: {
        const DwarfText t = SectionString(ELF_SLOT_DEBUG_STR, DWARF_GetOffset(), at);
        DwarfText &field = spec.form == DWARF_ACT_NAME_STRP ? a.name : a.linkageName;
        field = spec.value ? t : DwarfText{"", 0};
        break;
    }
    case DWARF_ACT_NAME_STRING:
    case DWARF_ACT_LINKAGE_STRING: {
        const DwarfText t = InlineString(at);
        DwarfText &field = spec.form == DWARF_ACT_NAME_STRING ? a.name : a.linkageName;
        if (spec.form == DWARF_ACT_LINKAGE_STRING && a.name.text && a.name.length == t.length &&
            std::memcmp(a.name.text, t.text, t.length) == 0)
            field = a.name;
        else
            field = spec.value ? Retain(t, spec.value, true) : DwarfText{"", 0};
        break;
    }
    case DWARF_ACT_DECL_FILE_CONST:
        a.declFile = spec.value | (std::uint64_t(static_cast<std::uint32_t>(spec.valueHigh)) << 32);
        break;
    case DWARF_ACT_DECL_FILE_DATA1:
        a.declFile = DWARF_Get8();
        break;
    case DWARF_ACT_DECL_LINE_DATA1:
        a.declLine = DWARF_Get8();
        break;
    case DWARF_ACT_DECL_LINE_DATA2:
        a.declLine = DWARF_Get16();
        break;
    case DWARF_ACT_DECL_COLUMN_CONST:
        a.declColumn = spec.value | (std::uint64_t(static_cast<std::uint32_t>(spec.valueHigh)) << 32);
        break;
    case DWARF_ACT_DECL_COLUMN_DATA1:
        a.declColumn = DWARF_Get8();
        break;
    case DWARF_ACT_SIBLING_REF4:
        a.sibling = DWARF_Get32();
        break;
    case DWARF_ACT_SIBLING_REF_UDATA:
        a.sibling = DWARF_GetUleb();
        break;
    case DWARF_ACT_TYPE_REF4:
        a.typeRef = DwarfTypeRef{static_cast<std::uint32_t>(DWARF_Unit().unitStart + DWARF_Get32()), 0, 0};
        break;
    case DWARF_ACT_TYPE_REF_UDATA:
        a.typeRef = DwarfTypeRef{static_cast<std::uint32_t>(DWARF_Unit().unitStart + DWARF_GetUleb()), 0, 0};
        break;
    case DWARF_ACT_DECLARATION_PRESENT:
        a.declaration = 1;
        break;
    case DWARF_ACT_DECLARATION_FLAG:
        a.declaration = DWARF_Get8();
        break;
    case DWARF_ACT_EXTERNAL_PRESENT:
        a.external = 1;
        break;
    case DWARF_ACT_EXTERNAL_FLAG:
        a.external = DWARF_Get8() != 0;
        break;
    case DWARF_ACT_ARTIFICIAL_PRESENT:
        a.artificial = 1;
        a.memberFlags |= 0x20;
        break;
    case DWARF_ACT_ARTIFICIAL_FLAG:
        a.artificial = DWARF_Get8() != 0;
        if (a.artificial)
            a.memberFlags |= 0x20;
        break;
    default:
        DWARF_AbandonUnit(at); // the undefined-form action
    }
}

int ActualForm(int form, std::uint32_t at) {
    if (form != dw::FORM_indirect)
        return form;
    const std::uint64_t actual = DWARF_GetUleb();
    if (actual == 0 || actual > 0x2C || actual == dw::FORM_indirect)
        DWARF_AbandonUnit(at);
    return static_cast<int>(actual);
}

// A unit DIE may name its strings and addresses through bases it gives later in the same DIE: those
// are read first.
void ReadUnitBases(const DwarfAbbrev *abbrev) {
    DwarfStream &st = DWARF_Stream();
    const std::uint32_t start = st.pos;
    for (const DwarfAttrSpec *spec = abbrev->specs; spec->attr || spec->form; ++spec) {
        const std::uint32_t at = st.pos;
        switch (spec->form) {
        case DWARF_ACT_NAME_STRP:
        case DWARF_ACT_LINKAGE_STRP:
            DWARF_GetOffset();
            continue;
        case DWARF_ACT_NAME_STRING:
        case DWARF_ACT_LINKAGE_STRING:
            InlineString(at);
            continue;
        case DWARF_ACT_DECL_FILE_DATA1:
        case DWARF_ACT_DECL_LINE_DATA1:
        case DWARF_ACT_DECL_COLUMN_DATA1:
        case DWARF_ACT_DECLARATION_FLAG:
        case DWARF_ACT_EXTERNAL_FLAG:
        case DWARF_ACT_ARTIFICIAL_FLAG:
            DWARF_Get8();
            continue;
        case DWARF_ACT_DECL_LINE_DATA2:
            DWARF_Get16();
            continue;
        case DWARF_ACT_SIBLING_REF4:
        case DWARF_ACT_TYPE_REF4:
            DWARF_Get32();
            continue;
        case DWARF_ACT_SIBLING_REF_UDATA:
        case DWARF_ACT_TYPE_REF_UDATA:
            DWARF_GetUleb();
            continue;
        case DWARF_ACT_UNDEFINED_FORM:
            DWARF_AbandonUnit(at);
        default:
            if (spec->form < 0)
                continue; // the actions that read nothing
            break;
        }
        const int form = ActualForm(spec->form, at);
        using namespace dw;
        const bool base = spec->attr == AT_str_offsets_base || spec->attr == AT_addr_base ||
                          spec->attr == AT_GNU_addr_base || spec->attr == AT_rnglists_base ||
                          spec->attr == AT_loclists_base;
        if (base) {
            const Value v = ReadForm(form, *spec, at);
            bool unused[10]{};
            Store(*spec, v, at, unused);
            continue;
        }
        // Skip the value without resolving indexes.
        switch (form) {
        case FORM_strx:
        case FORM_addrx:
        case FORM_loclistx:
        case FORM_rnglistx:
            DWARF_GetUleb();
            break;
        case FORM_strx1:
        case FORM_addrx1:
            DWARF_Get8();
            break;
        case FORM_strx2:
        case FORM_addrx2:
            DWARF_Get16();
            break;
        case FORM_strx3:
        case FORM_addrx3:
            DWARF_Get24();
            break;
        case FORM_strx4:
        case FORM_addrx4:
            DWARF_Get32();
            break;
        case FORM_strp:
        case FORM_line_strp:
        case FORM_strp_sup:
            DWARF_GetOffset();
            break;
        case FORM_string:
            InlineString(at);
            break;
        default:
            ReadForm(form, *spec, at);
            break;
        }
    }
    st.pos = start;
}
} // namespace

void ResetDieAttrsForReset() {
    ResetAttrs();
}
QVX_REGISTER_RESET(ResetDieAttrsForReset, QVX_RESET_SUBSYSTEM)

DwarfDieAttrs &DWARF_DieAttrs() {
    return g_attr.attrs;
}

DwarfLocationSeam &DWARF_LocationSeam() {
    return g_attr.seam;
}

void DWARF_ReadDieAttributes(const DwarfAbbrev *abbrev) {
    DwarfStream &st = DWARF_Stream();
    if (abbrev->unitAttrFlags & 0x18 || abbrev->tag == dw::TAG_compile_unit ||
        abbrev->tag == dw::TAG_skeleton_unit || abbrev->tag == dw::TAG_partial_unit ||
        abbrev->tag == dw::TAG_type_unit)
        ReadUnitBases(abbrev);
    bool highIsOffset[10]{};
    for (const DwarfAttrSpec *spec = abbrev->specs; spec->attr || spec->form; ++spec) {
        const std::uint32_t at = st.pos;
        if (spec->form < 0) {
            RunAction(*spec, at);
            continue;
        }
        const int form = ActualForm(spec->form, at);
        const Value v = ReadForm(form, *spec, at);
        if (spec->attr == DWARF_AT_IGNORED)
            continue;
        Store(*spec, v, at, highIsOffset);
    }
    // A high_pc given as an offset counts from the low_pc of its pair, whichever came first.
    DwarfDieAttrs &a = g_attr.attrs;
    for (int i = 0; i < abbrev->pcPairCount && i < 10; ++i)
        if (highIsOffset[i])
            a.highPc[i] += a.lowPc[i];
}

void DWARF_ResetUnitBases() {
    DwarfDieAttrs &a = g_attr.attrs;
    a.strOffsetsBase = a.addrBase = a.rnglistsBase = a.loclistsBase = a.gnuRangesBase = 0;
}
