// The attribute reader: the values of one DIE, read in the order of its abbreviation's attribute
// entries into the current-DIE record. Handlers read only the fields that the summary masks
// of the DIE's abbreviation announce.
#pragma once

#include <cstdint>

struct DwarfAbbrev;

namespace dw {
// Forms.
enum : int {
    FORM_addr = 0x01,
    FORM_block2 = 0x03,
    FORM_block4 = 0x04,
    FORM_data2 = 0x05,
    FORM_data4 = 0x06,
    FORM_data8 = 0x07,
    FORM_string = 0x08,
    FORM_block = 0x09,
    FORM_block1 = 0x0a,
    FORM_data1 = 0x0b,
    FORM_flag = 0x0c,
    FORM_sdata = 0x0d,
    FORM_strp = 0x0e,
    FORM_udata = 0x0f,
    FORM_ref_addr = 0x10,
    FORM_ref1 = 0x11,
    FORM_ref2 = 0x12,
    FORM_ref4 = 0x13,
    FORM_ref8 = 0x14,
    FORM_ref_udata = 0x15,
    FORM_indirect = 0x16,
    FORM_sec_offset = 0x17,
    FORM_exprloc = 0x18,
    FORM_flag_present = 0x19,
    FORM_strx = 0x1a,
    FORM_addrx = 0x1b,
    FORM_ref_sup4 = 0x1c,
    FORM_strp_sup = 0x1d,
    FORM_data16 = 0x1e,
    FORM_line_strp = 0x1f,
    FORM_ref_sig8 = 0x20,
    FORM_implicit_const = 0x21,
    FORM_loclistx = 0x22,
    FORM_rnglistx = 0x23,
    FORM_ref_sup8 = 0x24,
    FORM_strx1 = 0x25,
    FORM_strx2 = 0x26,
    FORM_strx3 = 0x27,
    FORM_strx4 = 0x28,
    FORM_addrx1 = 0x29,
    FORM_addrx2 = 0x2a,
    FORM_addrx3 = 0x2b,
    FORM_addrx4 = 0x2c,
    FORM_GNU_addr_index = 0x1f01,
    FORM_GNU_str_index = 0x1f02,
    FORM_GNU_ref_alt = 0x1f20,
    FORM_GNU_strp_alt = 0x1f21,
};

// Attributes.
enum : int {
    AT_sibling = 0x01,
    AT_location = 0x02,
    AT_name = 0x03,
    AT_ordering = 0x09,
    AT_byte_size = 0x0b,
    AT_bit_offset = 0x0c,
    AT_bit_size = 0x0d,
    AT_stmt_list = 0x10,
    AT_low_pc = 0x11,
    AT_high_pc = 0x12,
    AT_language = 0x13,
    AT_discr = 0x15,
    AT_discr_value = 0x16,
    AT_comp_dir = 0x1b,
    AT_const_value = 0x1c,
    AT_containing_type = 0x1d,
    AT_inline = 0x20,
    AT_lower_bound = 0x22,
    AT_producer = 0x25,
    AT_prototyped = 0x27,
    AT_return_addr = 0x2a,
    AT_start_scope = 0x2c,
    AT_byte_stride = 0x2e, // DW_AT_stride_size in version 2
    AT_upper_bound = 0x2f,
    AT_abstract_origin = 0x31,
    AT_accessibility = 0x32,
    AT_address_class = 0x33,
    AT_artificial = 0x34,
    AT_base_types = 0x35,
    AT_calling_convention = 0x36,
    AT_count = 0x37,
    AT_data_member_location = 0x38,
    AT_decl_column = 0x39,
    AT_decl_file = 0x3a,
    AT_decl_line = 0x3b,
    AT_declaration = 0x3c,
    AT_encoding = 0x3e,
    AT_external = 0x3f,
    AT_frame_base = 0x40,
    AT_macro_info = 0x43,
    AT_segment = 0x46,
    AT_specification = 0x47,
    AT_static_link = 0x48,
    AT_type = 0x49,
    AT_virtuality = 0x4c,
    AT_vtable_elem_location = 0x4d,
    AT_data_location = 0x50,
    AT_entry_pc = 0x52,
    AT_ranges = 0x55,
    AT_call_column = 0x57,
    AT_call_file = 0x58,
    AT_call_line = 0x59,
    AT_data_bit_offset = 0x6b,
    AT_signature = 0x69,
    AT_linkage_name = 0x6e,
    AT_string_length_bit_size = 0x6f,
    AT_str_offsets_base = 0x72,
    AT_addr_base = 0x73,
    AT_rnglists_base = 0x74,
    AT_dwo_name = 0x76,
    AT_macros = 0x79,
    AT_call_all_calls = 0x7a,
    AT_call_all_source_calls = 0x7b,
    AT_call_all_tail_calls = 0x7c,
    AT_call_return_pc = 0x7d,
    AT_call_value = 0x7e,
    AT_call_origin = 0x7f,
    AT_call_parameter = 0x80,
    AT_call_pc = 0x81,
    AT_call_tail_call = 0x82,
    AT_call_target = 0x83,
    AT_call_target_clobbered = 0x84,
    AT_call_data_location = 0x85,
    AT_call_data_value = 0x86,
    AT_noreturn = 0x87,
    AT_loclists_base = 0x8c,
    AT_GHS_linkage_name = 0x2001,
    AT_MIPS_linkage_name = 0x2007,
    AT_GNU_macros = 0x2119,
    AT_GNU_call_site_value = 0x2111,
    AT_GNU_call_site_target = 0x2113,
    AT_GNU_call_site_target_clobbered = 0x2114,
    AT_GNU_tail_call = 0x2115,
    AT_GNU_all_tail_call_sites = 0x2116,
    AT_GNU_all_call_sites = 0x2117,
    AT_GNU_all_source_call_sites = 0x2118,
    AT_GNU_dwo_name = 0x2130,
    AT_GNU_dwo_id = 0x2131,
    AT_GNU_ranges_base = 0x2132,
    AT_GNU_addr_base = 0x2133,
};

// Tags.
enum : std::uint32_t {
    TAG_array_type = 0x01,
    TAG_class_type = 0x02,
    TAG_entry_point = 0x03,
    TAG_enumeration_type = 0x04,
    TAG_formal_parameter = 0x05,
    TAG_imported_declaration = 0x08,
    TAG_label = 0x0a,
    TAG_lexical_block = 0x0b,
    TAG_member = 0x0d,
    TAG_pointer_type = 0x0f,
    TAG_reference_type = 0x10,
    TAG_compile_unit = 0x11,
    TAG_structure_type = 0x13,
    TAG_subroutine_type = 0x15,
    TAG_typedef = 0x16,
    TAG_union_type = 0x17,
    TAG_unspecified_parameters = 0x18,
    TAG_variant = 0x19,
    TAG_inheritance = 0x1c,
    TAG_inlined_subroutine = 0x1d,
    TAG_ptr_to_member_type = 0x1f,
    TAG_set_type = 0x20,
    TAG_subrange_type = 0x21,
    TAG_base_type = 0x24,
    TAG_const_type = 0x26,
    TAG_enumerator = 0x28,
    TAG_packed_type = 0x2d,
    TAG_subprogram = 0x2e,
    TAG_template_type_parameter = 0x2f,
    TAG_template_value_parameter = 0x30,
    TAG_thrown_type = 0x31,
    TAG_variant_part = 0x33,
    TAG_variable = 0x34,
    TAG_volatile_type = 0x35,
    TAG_dwarf_procedure = 0x36,
    TAG_restrict_type = 0x37,
    TAG_namespace = 0x39,
    TAG_unspecified_type = 0x3b,
    TAG_partial_unit = 0x3c,
    TAG_rvalue_reference_type = 0x42,
    TAG_type_unit = 0x41,
    TAG_call_site = 0x48,
    TAG_skeleton_unit = 0x4a,
    TAG_GNU_call_site = 0x4109,
    TAG_GHS_namespace = 0x8004,
};
} // namespace dw

// A type reference of a DIE: exactly one part is set.
struct DwarfTypeRef {
    std::uint32_t dieOffset; // within the unit's section
    std::uint32_t supOffset; // into the supplementary file
    std::uint64_t signature;
};

// The location result the location decoder fills in (kind 0: none, 0x40 constant or offset, 0x200
// location-list offset; other kinds are the decoder's).
struct DwarfLocation {
    std::uint32_t value;
    std::uint16_t kind;
    std::uint64_t reg;
    std::int32_t vbaseOffset;
};

struct DwarfText {
    const char *text;
    std::uint32_t length;
};

struct DwarfDieAttrs {
    DwarfText name, linkageName, producer, compDir, dwoName;
    struct {
        int form;
        std::int32_t length; // -1 for an integer
        std::uint64_t value;
        std::uint8_t bytes[256];
    } constValue;
    DwarfTypeRef typeRef, specificationRef, abstractOriginRef, containingTypeRef, discrRef, signatureRef;
    std::uint32_t lowPc[10], highPc[10], entryPc;
    DwarfLocation location;
    DwarfLocation memberLocation; // DW_AT_data_member_location
    struct {
        std::int32_t reg; // -1: none
        std::int64_t offset;
        std::uint32_t listOffset; // a frame base given as a location list
        bool isList;
    } frameBase;
    std::uint64_t byteSize, bitSize, bitOffset, dataBitOffset, ordering, language, stmtList, addrBase,
        gnuRangesBase, rnglistsBase, loclistsBase, strOffsetsBase, discrValue, count, byteStride, encoding,
        addressClass, callingConvention, inlineCode, declFile, declLine, declColumn, callFile, callLine,
        rangesOffset, sibling, staticLink, segment, macroInfo, macros, virtuality, dwoId;
    std::int64_t lowerBound, upperBound;
    std::int32_t vtableIndex;
    std::uint16_t memberFlags; // the accessibility bits (0 public, 1 protected, 2 private) and 0x20 hidden
    std::uint8_t declaration, external, artificial, prototyped, dataLocationDeref;
    // The expressions of a call site's target and of a call-site parameter's value, as they lie in
    // the section (the reader copies what it keeps).
    struct {
        const std::uint8_t *bytes;
        std::uint32_t length;
    } callTarget, callValue;
    std::uint64_t startScope; // DW_AT_start_scope as an offset from the enclosing scope's start
};

DwarfDieAttrs &DWARF_DieAttrs();

// Reads the attributes of the DIE at the stream position whose abbreviation is given. Format errors
// abandon the unit (DWARF_AbandonUnit); wrong value classes warn and take their fallback.
void DWARF_ReadDieAttributes(const DwarfAbbrev *abbrev);

// The location decoder: installed by its module. Returns the position after the last operation
// decoded, or null after a warning. Without one, a block location is kept undecoded as kind 0.
struct DwarfLocationSeam {
    const std::uint8_t *(*decode)(const std::uint8_t *expr, const std::uint8_t *end, int sectionSlot,
                                  std::uint32_t sectionOffset, bool memberContext,
                                  DwarfLocation *result) = nullptr;
};
DwarfLocationSeam &DWARF_LocationSeam();

// The size of the built-in pointer type that DW_AT_vtable_elem_location divides by.
inline constexpr int kDwarfPointerSize = 4;

// The unit's string-offsets, address and list bases back to none (the start of each unit).
void DWARF_ResetUnitBases();
