// Units and abbreviation tables of .debug_info and .debug_types.
#include "sym/load/dwarf/dwunits.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {
constexpr int kMaxSpecs = 256;
constexpr int kMaxPcPairs = 10;
constexpr int kCachedTables = 100;
// Abbreviation codes index an array directly; a code far beyond what any compiler numbers would
// make that array huge, so such a table is refused.
constexpr std::uint32_t kMaxAbbrevCode = 0x100000;

// Thrown to abandon the unit being read; caught by the unit loop.
struct UnitFault {
    std::uint32_t offset;
};

// Owns a table's records; tables live for one load.
struct TableStore {
    DwarfAbbrevTable table{};
    std::vector<DwarfAbbrev> abbrevs;
    std::vector<DwarfAttrSpec> specs;
    std::vector<DwarfAbbrev *> byCode;
};

struct UnitReaderState {
    DwarfUnitState unit{};
    DwarfStream stream{};
    std::vector<std::uint8_t> section; // the section being read, whole
    std::deque<TableStore> tables;     // newest at the back
    DwarfAbbrevTable *current = nullptr;
    std::uint32_t highestTableOffset = 0;
    bool anyTable = false;
    bool chained = false;
    std::uint32_t nextChainedTable = 0;
    bool chainedValid = false;
    std::uint32_t timeSliceMs = 100;
    DwarfTagHandler handlers[0x10000]{};
    void (*unitReset)() = nullptr;
    DwarfReadCounts counts{};
    std::uint32_t alignment = 0;
    int started = -1; // the section being read: 0 .debug_info, 1 .debug_types
    bool finished[2]{};
};
UnitReaderState *g_units = nullptr;

UnitReaderState &S() {
    if (!g_units)
        g_units = new UnitReaderState();
    return *g_units;
}

void ResetUnits() {
    UnitReaderState &s = S();
    DwarfTagHandler handlers[0x10000];
    std::memcpy(handlers, s.handlers, sizeof handlers);
    void (*unitReset)() = s.unitReset;
    const std::uint32_t slice = s.timeSliceMs;
    s.~UnitReaderState();
    new (&s) UnitReaderState();
    // The handlers are the program's wiring, not load state.
    std::memcpy(s.handlers, handlers, sizeof handlers);
    s.unitReset = unitReset;
    s.timeSliceMs = slice;
    s.unit.scopeDepth = -1;
    s.unit.noAddress = 0xFFFFFFFFu;
}

void Need(std::uint32_t n) {
    const DwarfStream &st = S().stream;
    if (n > st.end || st.pos > st.end - n)
        throw UnitFault{st.pos};
}

std::uint64_t ReadN(int n) {
    DwarfStream &st = S().stream;
    Need(static_cast<std::uint32_t>(n));
    const std::uint8_t *p = st.data + st.pos;
    std::uint64_t v = 0;
    if (st.swap)
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
    else
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | p[i];
    st.pos += static_cast<std::uint32_t>(n);
    return v;
}

// ---- Abbreviation tables ---------------------------------------------------------------------

const ElfSectionSlot *AbbrevSlot() {
    return ELF_Slot(ELF_SLOT_DEBUG_ABBREV);
}

// A cursor over .debug_abbrev; failing reads report the offending byte.
struct AbbrevCursor {
    const std::uint8_t *data;
    std::uint32_t size;
    std::uint32_t pos;
    bool Uleb(std::uint64_t *value) {
        std::uint64_t v = 0;
        for (int i = 0, shift = 0; i < 10; ++i, shift += 7) {
            if (pos >= size)
                return false;
            const std::uint8_t b = data[pos++];
            if (shift < 64)
                v |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                *value = v;
                return true;
            }
        }
        return false;
    }
    bool Sleb(std::int64_t *value) {
        std::int64_t v = 0;
        int shift = 0;
        for (int i = 0; i < 10; ++i, shift += 7) {
            if (pos >= size)
                return false;
            const std::uint8_t b = data[pos++];
            if (shift < 64)
                v |= std::int64_t(std::uint64_t(b & 0x7F) << shift);
            if (!(b & 0x80)) {
                if (shift + 7 < 64 && (b & 0x40))
                    v |= -(std::int64_t(1) << (shift + 7));
                *value = v;
                return true;
            }
        }
        return false;
    }
};

// String retention class of a tag: 0 not kept, 1 the load arena, 2 the temporary arena in pack mode.
std::uint32_t RetentionClass(std::uint32_t tag) {
    using namespace dw;
    switch (tag) {
    case TAG_array_type:
    case TAG_class_type:
    case TAG_enumeration_type:
    case TAG_member:
    case TAG_pointer_type:
    case TAG_reference_type:
    case TAG_structure_type:
    case TAG_subroutine_type:
    case TAG_typedef:
    case TAG_union_type:
    case TAG_variant:
    case TAG_inheritance:
    case TAG_ptr_to_member_type:
    case TAG_set_type:
    case TAG_subrange_type:
    case TAG_base_type:
    case TAG_const_type:
    case TAG_enumerator:
    case TAG_packed_type:
    case TAG_variant_part:
    case TAG_volatile_type:
    case TAG_restrict_type:
    case TAG_namespace:
    case TAG_unspecified_type:
    case TAG_rvalue_reference_type:
        return ELF_Options().pack ? 2 : 1;
    case TAG_formal_parameter:
    case TAG_label:
    case TAG_compile_unit:
    case TAG_subprogram:
    case TAG_template_type_parameter:
    case TAG_template_value_parameter:
    case TAG_variable:
    case TAG_dwarf_procedure:
    case TAG_partial_unit:
    case TAG_type_unit:
    case TAG_skeleton_unit:
        return 1;
    default:
        return 0;
    }
}

// Tags that cannot own children: a has-children byte on them marks a broken table.
bool ChildlessTag(std::uint32_t tag) {
    using namespace dw;
    switch (tag) {
    case TAG_imported_declaration:
    case TAG_unspecified_parameters:
    case TAG_inheritance:
    case TAG_ptr_to_member_type:
    case TAG_set_type:
    case TAG_subrange_type:
    case TAG_base_type:
    case TAG_const_type:
    case TAG_enumerator:
    case TAG_packed_type:
    case TAG_template_type_parameter:
    case TAG_template_value_parameter:
    case TAG_thrown_type:
    case TAG_volatile_type:
    case TAG_restrict_type:
    case TAG_unspecified_type:
        return true;
    default:
        return false;
    }
}

bool IsStringForm(int form) {
    using namespace dw;
    switch (form) {
    case FORM_string:
    case FORM_strp:
    case FORM_line_strp:
    case FORM_strp_sup:
    case FORM_strx:
    case FORM_strx1:
    case FORM_strx2:
    case FORM_strx3:
    case FORM_strx4:
        return true;
    default:
        return false;
    }
}

bool IsStrxForm(int form) {
    using namespace dw;
    return form == FORM_strx || (form >= FORM_strx1 && form <= FORM_strx4);
}

int NormaliseForm(std::uint64_t form) {
    using namespace dw;
    if (form <= 0x2C)
        return static_cast<int>(form);
    switch (form) {
    case FORM_GNU_addr_index:
        return FORM_addrx;
    case FORM_GNU_str_index:
        return FORM_strx;
    case FORM_GNU_ref_alt:
        return FORM_ref_sup4;
    case FORM_GNU_strp_alt:
        return FORM_strp_sup;
    default:
        return DWARF_ACT_UNDEFINED_FORM;
    }
}

// Summary mask bits of an attribute: {mask 1, mask 2}.
void SummaryBits(int attr, int form, DwarfAbbrev &a) {
    using namespace dw;
    std::uint32_t m1 = 0, m2 = 0;
    switch (attr) {
    case AT_name:
        m1 = 0x1;
        break;
    case DWARF_AT_LINKAGE:
        m1 = 0x2;
        break;
    case AT_type:
        m1 = 0x4;
        break;
    case AT_location:
    case AT_return_addr:
    case AT_data_member_location:
        m1 = 0x8;
        break;
    case AT_byte_size:
        m1 = 0x10;
        break;
    case AT_bit_size:
        m1 = 0x20;
        break;
    case AT_bit_offset:
        m1 = 0x40;
        break;
    case AT_data_bit_offset:
        m1 = 0x80;
        break;
    case AT_decl_file:
        m1 = 0x100;
        break;
    case AT_decl_line:
        m1 = 0x200;
        break;
    case AT_decl_column:
        m1 = 0x400;
        break;
    case AT_declaration:
        m1 = 0x800;
        break;
    case AT_specification:
        m1 = 0x1000;
        break;
    case AT_abstract_origin:
    case AT_call_origin:
        m1 = 0x2000;
        break;
    case AT_start_scope:
        m1 = 0x4000;
        break;
    case AT_external:
        m1 = 0x8000;
        break;
    case AT_prototyped:
        m1 = 0x10000;
        break;
    case AT_low_pc:
    case AT_call_return_pc:
    case AT_call_pc:
        m1 = 0x20000;
        break;
    case AT_high_pc:
        m1 = 0x40000;
        break;
    case AT_frame_base:
        m1 = 0x80000;
        if (!(form == FORM_block1 || form == FORM_block2 || form == FORM_block4 || form == FORM_block ||
              form == FORM_exprloc))
            m1 |= 0x100000;
        break;
    case AT_address_class:
        m1 = 0x800000;
        break;
    case AT_calling_convention:
        m1 = 0x1000000;
        break;
    case AT_inline:
        m1 = 0x2000000;
        break;
    case AT_discr:
        m1 = 0x4000000;
        break;
    case AT_containing_type:
        m1 = 0x8000000;
        break;
    case AT_signature:
        m1 = 0x10000000;
        break;
    case AT_ranges:
        m1 = 0x20000000;
        break;
    case AT_call_file:
        m1 = 0x40000000;
        break;
    case AT_call_line:
        m1 = 0x80000000u;
        break;
    case AT_entry_pc:
        m2 = 0x1;
        break;
    case AT_static_link:
        m2 = 0x2;
        break;
    case AT_segment:
        m2 = 0x4;
        break;
    case AT_call_tail_call:
    case AT_GNU_tail_call:
        m2 = 0x10;
        break;
    case AT_call_all_source_calls:
    case AT_GNU_all_source_call_sites:
        m2 = 0x20;
        break;
    case AT_call_all_calls:
    case AT_GNU_all_call_sites:
        m2 = 0x40;
        break;
    case AT_call_all_tail_calls:
    case AT_GNU_all_tail_call_sites:
        m2 = 0x80;
        break;
    case AT_encoding:
        m2 = 0x100;
        break;
    case AT_ordering:
        m2 = 0x200;
        break;
    case AT_data_location:
        m2 = 0x400;
        break;
    case AT_byte_stride:
        m2 = 0x800;
        break;
    case AT_count:
        m2 = 0x2000;
        break;
    case AT_lower_bound:
        m2 = 0x4000;
        break;
    case AT_upper_bound:
        m2 = 0x8000;
        break;
    case AT_const_value:
        m2 = 0x10000;
        break;
    case AT_stmt_list:
        m2 = 0x40000;
        break;
    case AT_macro_info:
        m2 = 0x80000;
        break;
    case AT_macros:
    case AT_GNU_macros:
        m2 = 0x100000;
        break;
    case AT_language:
        m2 = 0x200000;
        break;
    case AT_comp_dir:
        m2 = 0x400000;
        break;
    case AT_producer:
        m2 = 0x800000;
        break;
    case AT_noreturn:
        m2 = 0x1000000;
        break;
    case AT_call_target:
    case AT_GNU_call_site_target:
        m2 = 0x2000000;
        break;
    case AT_call_target_clobbered:
    case AT_GNU_call_site_target_clobbered:
        m2 = 0x4000000;
        break;
    case AT_call_value:
    case AT_GNU_call_site_value:
        m2 = 0x8000000;
        break;
    case AT_artificial:
        m2 = 0x10000000;
        break;
    case AT_dwo_name:
    case AT_GNU_dwo_name:
        a.unitAttrFlags |= 1;
        break;
    case AT_GNU_dwo_id:
        a.unitAttrFlags |= 2;
        break;
    case AT_GNU_ranges_base:
        a.unitAttrFlags |= 4;
        break;
    case AT_addr_base:
    case AT_GNU_addr_base:
        a.unitAttrFlags |= 8;
        break;
    case AT_str_offsets_base:
        a.unitAttrFlags |= 0x10;
        break;
    default:
        break;
    }
    a.attrMask |= m1;
    a.attrMask2 |= m2;
}

// Attributes kept although no summary bit announces them.
bool KeptWithoutBit(int attr) {
    using namespace dw;
    switch (attr) {
    case AT_sibling:
    case AT_discr_value:
    case AT_accessibility:
    case AT_virtuality:
    case AT_vtable_elem_location:
    case AT_rnglists_base:
    case AT_call_parameter:
    case AT_call_data_location:
    case AT_loclists_base:
    case AT_call_data_value:
    case AT_dwo_name:
    case AT_GNU_dwo_name:
    case AT_GNU_dwo_id:
    case AT_GNU_ranges_base:
    case AT_addr_base:
    case AT_GNU_addr_base:
    case AT_str_offsets_base:
        return true;
    default:
        return false;
    }
}

int PreDecode(int attr, int form) {
    using namespace dw;
    switch (attr) {
    case AT_name:
        return form == FORM_strp ? DWARF_ACT_NAME_STRP : form == FORM_string ? DWARF_ACT_NAME_STRING : form;
    case DWARF_AT_LINKAGE:
        return form == FORM_strp     ? DWARF_ACT_LINKAGE_STRP
               : form == FORM_string ? DWARF_ACT_LINKAGE_STRING
                                     : form;
    case AT_decl_file:
        return form == FORM_implicit_const ? DWARF_ACT_DECL_FILE_CONST
               : form == FORM_data1        ? DWARF_ACT_DECL_FILE_DATA1
                                           : form;
    case AT_decl_line:
        return form == FORM_data1   ? DWARF_ACT_DECL_LINE_DATA1
               : form == FORM_data2 ? DWARF_ACT_DECL_LINE_DATA2
                                    : form;
    case AT_decl_column:
        return form == FORM_implicit_const ? DWARF_ACT_DECL_COLUMN_CONST
               : form == FORM_data1        ? DWARF_ACT_DECL_COLUMN_DATA1
                                           : form;
    case AT_sibling:
        return form == FORM_ref4        ? DWARF_ACT_SIBLING_REF4
               : form == FORM_ref_udata ? DWARF_ACT_SIBLING_REF_UDATA
                                        : form;
    case AT_type:
        return form == FORM_ref4        ? DWARF_ACT_TYPE_REF4
               : form == FORM_ref_udata ? DWARF_ACT_TYPE_REF_UDATA
                                        : form;
    case AT_declaration:
        return form == FORM_flag_present ? DWARF_ACT_DECLARATION_PRESENT
               : form == FORM_flag       ? DWARF_ACT_DECLARATION_FLAG
                                         : form;
    case AT_external:
        return form == FORM_flag_present ? DWARF_ACT_EXTERNAL_PRESENT
               : form == FORM_flag       ? DWARF_ACT_EXTERNAL_FLAG
                                         : form;
    case AT_artificial:
        return form == FORM_flag_present ? DWARF_ACT_ARTIFICIAL_PRESENT
               : form == FORM_flag       ? DWARF_ACT_ARTIFICIAL_FLAG
                                         : form;
    default:
        return form;
    }
}

bool IsLinkageAttr(std::uint64_t attr) {
    return attr == dw::AT_linkage_name || attr == dw::AT_MIPS_linkage_name || attr == dw::AT_GHS_linkage_name;
}

// Reads one table at the cursor into the store; false with the failing byte in *errorOffset.
bool ParseTable(TableStore &t, AbbrevCursor &c, std::uint32_t *errorOffset) {
    UnitReaderState &s = S();
    struct Pending {
        DwarfAbbrev abbrev;
        std::size_t firstSpec;
    };
    std::vector<Pending> found;
    std::vector<std::uint8_t> seen; // codes already used
    std::uint32_t maxCode = 0;
    const ElfLoadOptions &options = ELF_Options();
    for (;;) {
        if (c.pos >= c.size)
            break; // the end of the section ends the table
        const std::uint32_t codeAt = c.pos;
        std::uint64_t code;
        if (!c.Uleb(&code) || code > 0xFFFFFFFFu || code > kMaxAbbrevCode) {
            *errorOffset = codeAt;
            return false;
        }
        if (code == 0)
            break;
        if (code < seen.size() && seen[code]) {
            // A repeated code: the table ended without its terminator and the next one follows.
            if (code != 1)
                DWARF_WarnWrongItem(AbbrevSlot(), codeAt);
            s.chained = true;
            c.pos = codeAt;
            break;
        }
        if (code >= seen.size())
            seen.resize(std::size_t(code) + 1, 0);
        seen[code] = 1;
        maxCode = std::max(maxCode, static_cast<std::uint32_t>(code));
        Pending p{};
        p.abbrev.code = static_cast<std::uint32_t>(code);
        p.firstSpec = t.specs.size();
        std::uint64_t tag;
        const std::uint32_t tagAt = c.pos;
        if (!c.Uleb(&tag) || c.pos >= c.size) {
            *errorOffset = tagAt;
            return false;
        }
        const std::uint32_t childrenAt = c.pos;
        const bool children = c.data[c.pos++] != 0;
        if (tag == dw::TAG_GNU_call_site)
            tag = dw::TAG_call_site;
        else if (tag == dw::TAG_GHS_namespace)
            tag = dw::TAG_namespace;
        p.abbrev.tag = tag > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(tag);
        const std::uint32_t retention = RetentionClass(p.abbrev.tag);
        int count = 0;
        bool highFirst = false;
        int pairs = 0;
        for (;;) {
            const std::uint32_t specAt = c.pos;
            std::uint64_t attr, form;
            if (!c.Uleb(&attr) || !c.Uleb(&form)) {
                *errorOffset = specAt;
                return false;
            }
            if (attr == 0 && form == 0)
                break;
            if (++count > kMaxSpecs) {
                *errorOffset = specAt;
                return false;
            }
            DwarfAttrSpec spec{};
            spec.form = NormaliseForm(form);
            if (form == dw::FORM_implicit_const) {
                std::int64_t v;
                if (!c.Sleb(&v)) {
                    *errorOffset = specAt;
                    return false;
                }
                spec.value = static_cast<std::uint32_t>(v);
                spec.valueHigh = static_cast<std::int32_t>(static_cast<std::uint64_t>(v) >> 32);
            }
            if (attr == dw::AT_base_types) {
                *errorOffset = specAt;
                return false;
            }
            int a = attr >= 0x8000 ? -1 : static_cast<int>(attr);
            if (IsLinkageAttr(attr)) {
                const bool off = options.noLinkageName ||
                                 (p.abbrev.tag == dw::TAG_subprogram && DWARF_Producer().adaNames);
                a = off ? DWARF_AT_IGNORED : DWARF_AT_LINKAGE;
            }
            if (a == dw::AT_name || a == DWARF_AT_LINKAGE) {
                if (!IsStringForm(spec.form)) {
                    a = DWARF_AT_IGNORED;
                } else {
                    spec.value = retention;
                    if (IsStrxForm(spec.form))
                        p.abbrev.attrMask2 |= a == dw::AT_name ? 0x20000000u : 0x40000000u;
                    else if (spec.form == dw::FORM_strp)
                        p.abbrev.attrMask2 |= a == dw::AT_name ? 0x20000000u : 0x40000000u;
                }
            } else if (a >= 0 && (a == dw::AT_producer || a == dw::AT_comp_dir || a == dw::AT_dwo_name ||
                                  a == dw::AT_GNU_dwo_name)) {
                spec.value = retention;
            }
            if (a == dw::AT_low_pc || a == dw::AT_high_pc) {
                // Whichever of the two comes first in the abbreviation opens the pairs.
                if (pairs == 0)
                    highFirst = a == dw::AT_high_pc;
                if ((a == dw::AT_high_pc) == highFirst) {
                    if (pairs >= kMaxPcPairs) {
                        *errorOffset = specAt;
                        return false;
                    }
                    ++pairs;
                }
                spec.value = static_cast<std::uint32_t>(pairs - 1);
            }
            if (a == dw::AT_data_member_location && p.abbrev.tag == dw::TAG_inheritance)
                spec.value = 1;
            if (a >= 0 && a != DWARF_AT_IGNORED) {
                DwarfAbbrev bits{};
                SummaryBits(a, spec.form, bits);
                p.abbrev.attrMask |= bits.attrMask;
                p.abbrev.attrMask2 |= bits.attrMask2;
                p.abbrev.unitAttrFlags |= bits.unitAttrFlags;
                const bool known = bits.attrMask || bits.attrMask2 || bits.unitAttrFlags ||
                                   KeptWithoutBit(a) || a == dw::AT_name || a == DWARF_AT_LINKAGE;
                if (!known)
                    a = DWARF_AT_IGNORED;
            }
            spec.attr = a;
            if (spec.form > 0)
                spec.form = PreDecode(a, spec.form);
            t.specs.push_back(spec);
        }
        p.abbrev.pcPairCount = static_cast<std::uint8_t>(pairs);
        if (children) {
            if (ChildlessTag(p.abbrev.tag)) {
                *errorOffset = childrenAt;
                return false;
            }
            p.abbrev.attrMask2 |= DWARF_MASK2_CHILDREN;
        }
        t.specs.push_back(DwarfAttrSpec{});
        found.push_back(p);
    }
    t.table.end = c.pos;
    t.abbrevs.reserve(found.size());
    for (Pending &p : found) {
        p.abbrev.specs = nullptr;
        t.abbrevs.push_back(p.abbrev);
    }
    t.byCode.assign(std::size_t(maxCode) + 10, nullptr);
    for (std::size_t i = 0; i < found.size(); ++i) {
        t.abbrevs[i].specs = t.specs.data() + found[i].firstSpec;
        t.byCode[t.abbrevs[i].code] = &t.abbrevs[i];
    }
    t.table.count = static_cast<std::uint32_t>(t.byCode.size());
    t.table.byCode = t.byCode.data();
    return true;
}
} // namespace

QVX_REGISTER_RESET(ResetUnits, QVX_RESET_SUBSYSTEM)

DwarfUnitState &DWARF_Unit() {
    return S().unit;
}
DwarfStream &DWARF_Stream() {
    return S().stream;
}
DwarfReadCounts &DWARF_ReadCounts() {
    return S().counts;
}
const DwarfAbbrevTable *DWARF_CurrentAbbrevTable() {
    return S().current;
}
void DWARF_SetTimeSlice(std::uint32_t milliseconds) {
    S().timeSliceMs = milliseconds;
}
void DWARF_SetTagHandler(std::uint32_t tag, DwarfTagHandler handler) {
    if (tag < 0x10000)
        S().handlers[tag] = handler;
}
void DWARF_SetUnitResetHook(void (*reset)()) {
    S().unitReset = reset;
}
void DWARF_ClearTagHandlers() {
    UnitReaderState &s = S();
    std::fill(std::begin(s.handlers), std::end(s.handlers), nullptr);
    s.unitReset = nullptr;
}

void DWARF_FreeAbbrevTables() {
    UnitReaderState &s = S();
    s.tables.clear();
    s.current = nullptr;
    s.anyTable = false;
    s.highestTableOffset = 0;
    s.chainedValid = false;
}

bool DWARF_ReadAbbrevTable(std::uint32_t offset, std::uint32_t *errorOffset) {
    UnitReaderState &s = S();
    if (s.anyTable && offset <= s.highestTableOffset) {
        int n = 0;
        for (auto it = s.tables.rbegin(); it != s.tables.rend() && n < kCachedTables; ++it, ++n)
            if (it->table.offset == offset) {
                s.current = &it->table;
                return false;
            }
    }
    std::uint32_t size = 0;
    const std::uint8_t *data = ELF_SectionBuffer(ELF_SLOT_DEBUG_ABBREV, &size);
    if (!data || offset >= size) {
        *errorOffset = offset;
        return true;
    }
    TableStore &t = s.tables.emplace_back();
    t.table.offset = offset;
    AbbrevCursor c{data, size, offset};
    bool ok;
    try {
        ok = ParseTable(t, c, errorOffset);
    } catch (const std::bad_alloc &) {
        s.tables.pop_back();
        LOAD_RaiseOutOfMemory();
    }
    if (!ok) {
        s.tables.pop_back();
        return true;
    }
    if (s.tables.size() > 1)
        t.table.next = &s.tables[s.tables.size() - 2].table; // the cache list, newest first
    if (s.chained) {
        std::uint32_t next = t.table.end;
        if (next < size && data[next] == 0)
            ++next;
        s.nextChainedTable = next;
        s.chainedValid = true;
    }
    s.anyTable = true;
    s.highestTableOffset = std::max(s.highestTableOffset, offset);
    s.current = &t.table;
    ++s.counts.tablesRead;
    return false;
}

// ---- The stream ------------------------------------------------------------------------------

std::uint8_t DWARF_Get8() {
    return static_cast<std::uint8_t>(ReadN(1));
}
std::uint16_t DWARF_Get16() {
    return static_cast<std::uint16_t>(ReadN(2));
}
std::uint32_t DWARF_Get24() {
    return static_cast<std::uint32_t>(ReadN(3));
}
std::uint32_t DWARF_Get32() {
    return static_cast<std::uint32_t>(ReadN(4));
}
std::uint64_t DWARF_Get64() {
    return ReadN(8);
}
std::uint64_t DWARF_GetOffset() {
    return ReadN(S().unit.is64 ? 8 : 4);
}
std::uint64_t DWARF_GetUleb() {
    DwarfStream &st = S().stream;
    std::uint64_t v = 0;
    for (int i = 0, shift = 0; i < 10; ++i, shift += 7) {
        Need(1);
        const std::uint8_t b = st.data[st.pos++];
        if (shift < 64)
            v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
    }
    throw UnitFault{st.pos};
}
std::int64_t DWARF_GetSleb() {
    DwarfStream &st = S().stream;
    std::int64_t v = 0;
    for (int i = 0, shift = 0; i < 10; ++i, shift += 7) {
        Need(1);
        const std::uint8_t b = st.data[st.pos++];
        if (shift < 64)
            v |= std::int64_t(std::uint64_t(b & 0x7F) << shift);
        if (!(b & 0x80)) {
            if (shift + 7 < 64 && (b & 0x40))
                v |= -(std::int64_t(1) << (shift + 7));
            return v;
        }
    }
    throw UnitFault{st.pos};
}
const std::uint8_t *DWARF_GetBytes(std::uint32_t n) {
    DwarfStream &st = S().stream;
    Need(n);
    const std::uint8_t *p = st.data + st.pos;
    st.pos += n;
    return p;
}
void DWARF_AbandonUnit(std::uint32_t offset) {
    throw UnitFault{offset};
}

// ---- The DIE walker's dispatch ---------------------------------------------------------------

void DWARF_SkipChildren() {
    UnitReaderState &s = S();
    int depth = 1;
    while (depth > 0) {
        const std::uint32_t at = s.stream.pos;
        const std::uint64_t code = DWARF_GetUleb();
        if (code == 0) {
            --depth;
            continue;
        }
        if (code >= s.current->count || !s.current->byCode[code])
            throw UnitFault{at};
        const DwarfAbbrev *abbrev = s.current->byCode[code];
        ++s.counts.dies;
        DWARF_ReadDieAttributes(abbrev);
        if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
            if (++depth > kDwarfMaxScopeDepth)
                throw UnitFault{at};
        }
    }
}

void DWARF_DispatchDie(const DwarfAbbrev *abbrev, std::uint32_t dieOffset) {
    UnitReaderState &s = S();
    const DwarfTagHandler handler = s.handlers[abbrev->tag];
    bool childrenDone = false;
    if (handler)
        childrenDone = handler(abbrev, dieOffset);
    else
        DWARF_ReadDieAttributes(abbrev);
    if (!(abbrev->attrMask2 & DWARF_MASK2_CHILDREN) || childrenDone)
        return;
    const int depth = DWARF_ScopeDepth();
    if (depth >= kDwarfMaxScopeDepth)
        throw UnitFault{dieOffset};
    DWARF_PushScope(nullptr);
    DWARF_SetScopeDepth(depth + 1);
    for (;;) {
        const std::uint32_t at = s.stream.pos;
        const std::uint64_t code = DWARF_GetUleb();
        if (code == 0)
            break;
        if (code >= s.current->count || !s.current->byCode[code])
            throw UnitFault{at};
        ++s.counts.dies;
        DWARF_DispatchDie(s.current->byCode[code], at);
    }
    DWARF_PopScope();
    DWARF_SetScopeDepth(depth);
}

namespace {
// The record a handler made for its DIE, owner of the scope the DIE's children open.
SymbolRecord *g_childScopeOwner = nullptr;
} // namespace

void DWARF_SetChildScopeOwner(SymbolRecord *owner) {
    g_childScopeOwner = owner;
}

int DWARF_ReadDieTree() {
    UnitReaderState &s = S();
    DwarfStream &st = s.stream;
    int depth = 0;
    DWARF_SetScopeDepth(0);
    while (st.pos < st.end) {
        const std::uint32_t at = st.pos;
        const std::uint64_t code = DWARF_GetUleb();
        if (code == 0) {
            // The end of a sibling chain, or padding after the unit's top DIE.
            if (depth > 0) {
                --depth;
                DWARF_PopScope();
            }
            continue;
        }
        if (code >= s.current->count || !s.current->byCode[code])
            throw UnitFault{at};
        const DwarfAbbrev *abbrev = s.current->byCode[code];
        ++s.counts.dies;
        const DwarfTagHandler handler = s.handlers[abbrev->tag];
        bool childrenDone = false;
        g_childScopeOwner = nullptr;
        if (handler) {
            childrenDone = handler(abbrev, at);
        } else {
            DWARF_ReadDieAttributes(abbrev);
        }
        if ((abbrev->attrMask2 & DWARF_MASK2_CHILDREN) && !childrenDone) {
            if (depth >= kDwarfMaxScopeDepth)
                throw UnitFault{at};
            DWARF_PushScope(g_childScopeOwner);
            g_childScopeOwner = nullptr;
            ++depth;
            DWARF_SetScopeDepth(depth);
        }
    }
    while (depth-- > 0)
        DWARF_PopScope();
    return 2;
}

// ---- The unit loop ---------------------------------------------------------------------------

namespace {
// Loads the section whole on the first call for it.
void LoadSection(ElfSlotId id) {
    UnitReaderState &s = S();
    const ElfSectionSlot *slot = ELF_Slot(id);
    std::vector<std::uint8_t>().swap(s.section);
    if (slot->size == 0)
        return;
    // A section header may claim more than the file holds: refused before anything is allocated.
    if (!slot->data) {
        const std::int64_t fileSize = FILE_GetSize64(ELF_State().file);
        if (fileSize < 0 || slot->fileOffset > static_cast<std::uint64_t>(fileSize) ||
            slot->size > static_cast<std::uint64_t>(fileSize) - slot->fileOffset)
            LOAD_RaiseEof();
    }
    try {
        s.section.assign(slot->size, 0);
    } catch (const std::bad_alloc &) {
        LOAD_RaiseOutOfMemory();
    }
    if (slot->data) {
        std::memcpy(s.section.data(), slot->data, slot->size);
    } else {
        ELF_SeekTo(slot->fileOffset);
        ELF_ReadExact(s.section.data(), slot->size);
    }
}

struct Header {
    bool ok;
    bool is64;
    std::uint64_t length;
    std::uint16_t version;
    std::uint8_t unitType;
    std::uint64_t abbrevOffset;
    std::uint8_t addressSize;
    std::uint32_t headerEnd; // position after the fields read here
};

std::uint64_t Peek(const std::vector<std::uint8_t> &d, std::uint32_t pos, int n, bool swap) {
    std::uint64_t v = 0;
    if (swap)
        for (int i = 0; i < n; ++i)
            v = (v << 8) | d[pos + i];
    else
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | d[pos + i];
    return v;
}

// Reads a unit header at pos without moving the stream; ok false when it does not fit the section.
Header ReadHeader(std::uint32_t pos) {
    UnitReaderState &s = S();
    const std::vector<std::uint8_t> &d = s.section;
    const bool swap = s.stream.swap;
    const std::uint64_t size = d.size();
    Header h{};
    if (pos + 11ull > size)
        return h;
    std::uint32_t p = pos;
    const std::uint32_t length32 = static_cast<std::uint32_t>(Peek(d, p, 4, swap));
    p += 4;
    if (length32 == 0xFFFFFFFFu) {
        if (p + 8ull + 2 > size)
            return h;
        h.is64 = true;
        h.length = Peek(d, p, 8, swap);
        p += 8;
    } else {
        h.length = length32;
    }
    h.version = static_cast<std::uint16_t>(Peek(d, p, 2, swap));
    p += 2;
    const int offsetSize = h.is64 ? 8 : 4;
    if (h.version == 5) {
        if (p + 2ull + offsetSize > size)
            return h;
        h.unitType = d[p];
        h.addressSize = d[p + 1];
        p += 2;
        h.abbrevOffset = Peek(d, p, offsetSize, swap);
        p += offsetSize;
    } else {
        if (p + offsetSize + 1ull > size)
            return h;
        h.unitType = 1;
        h.abbrevOffset = Peek(d, p, offsetSize, swap);
        p += offsetSize;
        h.addressSize = d[p];
        p += 1;
    }
    h.headerEnd = p;
    h.ok = true;
    return h;
}

bool HeaderValid(const Header &h) {
    if (!h.ok)
        return false;
    if (h.is64)
        return h.version >= 2 && h.version <= 5;
    if (h.version == 5)
        return true;
    return h.version >= 2 && h.version <= 4 &&
           (h.addressSize == 2 || h.addressSize == 3 || h.addressSize == 4 || h.addressSize == 8);
}

std::uint32_t NextUnitOf(std::uint32_t start, const Header &h) {
    const std::uint64_t next = start + h.length + (h.is64 ? 12 : 4);
    return next > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(next);
}

// Abandons the unit at offset: the next unit, when one follows, or the format error.
void Abandon(std::uint32_t offset, std::uint32_t nextUnit) {
    UnitReaderState &s = S();
    const ElfSectionSlot *slot = s.unit.slot;
    ++s.counts.abandoned;
    const Header next = nextUnit ? ReadHeader(nextUnit) : Header{};
    if (nextUnit == 0 || nextUnit >= s.section.size() || !next.ok || next.version < 2 || next.version > 5)
        DWARF_RaiseWrongItem(slot, offset);
    DWARF_WarnWrongItem(slot, offset);
    s.stream.pos = nextUnit;
}

// Reads one unit at the stream position. False when the section is finished.
bool ReadOneUnit(bool isTypes) {
    UnitReaderState &s = S();
    DwarfUnitState &u = s.unit;
    DwarfStream &st = s.stream;
    const std::uint32_t size = static_cast<std::uint32_t>(s.section.size());
    if (size < 11 || st.pos >= size - 11)
        return false;
    const std::uint32_t unaligned = st.pos;
    bool padded = false;
    if (s.alignment > 1 && st.pos % s.alignment) {
        st.pos += s.alignment - st.pos % s.alignment;
        padded = true;
        if (st.pos >= size - 11)
            return false;
    }
    std::uint32_t start = st.pos;
    Header h = ReadHeader(start);
    if (!h.is64 && !HeaderValid(h) && padded) {
        // The producer did not pad after all: alignment off for the rest of the section.
        s.alignment = 0;
        start = st.pos = unaligned;
        h = ReadHeader(start);
    }
    if (!h.is64 && !HeaderValid(h)) {
        // A few garbage bytes between units: the next plausible header within four bytes.
        bool found = false;
        for (std::uint32_t skip = 1; skip <= 4 && !found; ++skip) {
            const Header g = ReadHeader(start + skip);
            if (g.ok && !g.is64 && g.length != 0 && g.length < size && g.version >= 2 && g.version <= 4 &&
                HeaderValid(g)) {
                start += skip;
                h = g;
                found = true;
            }
        }
        if (!found) {
            const std::uint32_t next = h.ok ? NextUnitOf(start, h) : 0;
            st.pos = start;
            u.slot = ELF_Slot(isTypes ? ELF_SLOT_DEBUG_TYPES : ELF_SLOT_DEBUG_INFO);
            Abandon(start, next);
            return true;
        }
    }
    const std::uint32_t next = NextUnitOf(start, h);
    u = DwarfUnitState{};
    u.noAddress = 0xFFFFFFFFu;
    u.slot = ELF_Slot(isTypes ? ELF_SLOT_DEBUG_TYPES : ELF_SLOT_DEBUG_INFO);
    u.typesSection = isTypes;
    u.unitStart = start;
    u.nextUnit = next;
    u.version = h.version;
    u.is64 = h.is64;
    u.unitType = h.unitType;
    u.abbrevOffset = static_cast<std::uint32_t>(h.abbrevOffset);
    u.scopeDepth = 0;
    if (!HeaderValid(h) || next == 0 || next > size) {
        st.pos = start;
        Abandon(start, next > size ? 0 : next);
        return true;
    }
    if (h.addressSize == 8) {
        // A unit of a 64-bit program is complete in itself: skipped with the warning, and when it is
        // the last one the section simply ends (the load of a 64-bit file does not fail on it).
        ++s.counts.abandoned;
        DWARF_WarnWrongItem(u.slot, start);
        st.pos = next;
        return true;
    }
    if (h.addressSize != 4)
        DWARF_WarnWrongItem(u.slot, start);
    u.addressSize = 4;
    u.refAddrSize = DWARF_RefAddrSize(h.version, h.is64, 4);
    if (h.version == 2 && DWARF_Producer().ghsVersion && DWARF_Producer().ghsVersion < 201805)
        u.refAddrSize = h.is64 ? 8 : 4;
    else if (h.version == 2)
        u.refAddrSize = 4;
    st.pos = h.headerEnd;
    st.end = next;
    try {
        const bool typeUnit = isTypes || h.unitType == 2 || h.unitType == 6;
        if (typeUnit) {
            u.typeSignature = DWARF_Get64();
            u.typeOffset = static_cast<std::uint32_t>(DWARF_GetOffset());
            ++s.counts.typeUnits;
            const std::uint32_t low = static_cast<std::uint32_t>(u.typeSignature);
            const std::uint32_t high = static_cast<std::uint32_t>(u.typeSignature >> 32);
            const std::uint32_t typeDie = start + u.typeOffset;
            if (SymTypeRecord *known = DWARF_TypeBySignature(low, high)) {
                if (known->kind != SYM_TYPE_PLACEHOLDER)
                    DWARF_WarnWrongItem(u.slot, start);
                SymTypeRecord **slot = DWARF_OffsetMapSlot(typeDie);
                if (*slot)
                    DWARF_WarnWrongItem(u.slot, start);
                else
                    *slot = known;
            } else {
                DWARF_AddSignature(low, high, DWARF_TypeAtOffset(typeDie));
            }
        }
        if (h.unitType == 4 || h.unitType == 5)
            u.dwoId = DWARF_Get64();
        u.dieStart = st.pos;
        std::uint32_t abbrevSize = 0;
        ELF_SectionBuffer(ELF_SLOT_DEBUG_ABBREV, &abbrevSize);
        std::uint32_t abbrev = u.abbrevOffset;
        if (abbrev == 0 && s.chained && s.chainedValid)
            abbrev = s.nextChainedTable;
        if (h.abbrevOffset >= abbrevSize) {
            st.pos = start;
            Abandon(start, next);
            return true;
        }
        if (!s.current || s.current->offset != abbrev) {
            std::uint32_t errorOffset = 0;
            if (DWARF_ReadAbbrevTable(abbrev, &errorOffset)) {
                ++s.counts.abandoned;
                // The fault lies in .debug_abbrev: say so there, then go on with the next unit.
                const Header nh = ReadHeader(next);
                if (next >= size || !nh.ok || nh.version < 2 || nh.version > 5)
                    DWARF_RaiseWrongItem(ELF_Slot(ELF_SLOT_DEBUG_ABBREV), errorOffset);
                DWARF_WarnWrongItem(ELF_Slot(ELF_SLOT_DEBUG_ABBREV), errorOffset);
                st.pos = next;
                return true;
            }
        }
        DWARF_ResetUnitBases();
        if (s.unitReset)
            s.unitReset();
        ++s.counts.units;
        if (DWARF_ReadDieTree() != 2)
            throw UnitFault{st.pos};
        st.pos = next;
    } catch (const UnitFault &fault) {
        Abandon(fault.offset, next);
    }
    return true;
}
} // namespace

void DWARF_StartDebugInfo() {
    UnitReaderState &s = S();
    DWARF_FreeAbbrevTables();
    std::vector<std::uint8_t>().swap(s.section);
    s.stream = DwarfStream{};
    s.unit = DwarfUnitState{};
    s.unit.scopeDepth = -1;
    s.unit.noAddress = 0xFFFFFFFFu;
    s.counts = DwarfReadCounts{};
    s.started = -1;
    s.finished[0] = s.finished[1] = false;
    s.chained = false;
    DWARF_ResetProducer();
}

void DWARF_EndDebugInfo() {
    UnitReaderState &s = S();
    DWARF_FreeAbbrevTables();
    std::vector<std::uint8_t>().swap(s.section);
    s.stream = DwarfStream{};
    DWARF_FreeDieTables();
}

int DWARF_ReadUnits(bool isTypesSection) {
    UnitReaderState &s = S();
    const ElfSlotId id = isTypesSection ? ELF_SLOT_DEBUG_TYPES : ELF_SLOT_DEBUG_INFO;
    const int which = isTypesSection ? 1 : 0;
    if (s.finished[which] && s.started != which)
        return 0;
    if (s.started != which) {
        // The first call for the section: the DIE pass starts over it.
        s.started = which;
        s.unit.scopeDepth = -1;
        LoadSection(id);
        const ElfSectionSlot *slot = ELF_Slot(id);
        s.unit = DwarfUnitState{};
        s.unit.typesSection = isTypesSection;
        s.unit.scopeDepth = 0;
        s.unit.noAddress = 0xFFFFFFFFu;
        s.unit.slot = slot;
        s.stream = DwarfStream{s.section.data(), static_cast<std::uint32_t>(s.section.size()), 0,
                               static_cast<std::uint32_t>(s.section.size()), ELF_State().swap};
        s.alignment = slot->alignment > 1 ? slot->alignment : 0;
        s.chained = s.chained || ELF_Options().chainedAbbrev;
        DWARF_BeginDiePass(static_cast<std::uint32_t>(s.section.size()) + 1);
        if (isTypesSection || ELF_Slot(ELF_SLOT_DEBUG_TYPES)->size)
            DWARF_InitSignatureTable();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.timeSliceMs);
    for (;;) {
        if (!ReadOneUnit(isTypesSection)) {
            std::vector<std::uint8_t>().swap(s.section);
            s.stream = DwarfStream{};
            s.finished[which] = true;
            s.started = -1;
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return 1;
    }
}
