// Completion of struct, union and class types that a loader left unfinished: base classes that
// survive only in member names, base classes known only by name, static members living as global
// symbols, method types, and the way from an incomplete declaration to the complete type of the same
// tag. The work for a type is done once, when it is first looked into.
#pragma once

#include <cstdint>

#include "sym/db/typerec.h"

// Flag byte: work is still to be done for the type.
inline constexpr std::uint8_t SYM_TYPE_FLAG_PENDING = 0x10;
// Header flags: base classes still to be taken from member names of the first (prefix) and second
// (qualified suffix) naming schemes.
inline constexpr std::uint8_t SYM_HEADER_PREFIX_BASES = 0x04;
inline constexpr std::uint8_t SYM_HEADER_QUALIFIED_BASES = 0x08;
// Member flag words.
inline constexpr std::uint16_t SYM_MEMBER_VIRTUAL_BASE = 0x04;
inline constexpr std::uint16_t SYM_MEMBER_LINKED_ATTR = 0x10;
inline constexpr std::uint16_t SYM_MEMBER_HIDDEN = 0x20;
inline constexpr std::uint16_t SYM_MEMBER_QUALIFIED = 0x200;

// The member header of an extended member list, null when the type has none.
SymMemberHeader *SYM_MemberHeader(SymTypeRecord *type);
// The method entries in front of the header (count in the header).
SymMethod *SYM_MethodEntries(SymTypeRecord *type);
// A virtual base entry's index of the member holding the pointer to the base (-1: none).
std::int16_t SYM_VirtualBaseIndex(const SymMember &entry);
void SYM_SetVirtualBaseIndex(SymMember &entry, std::int16_t index);

// The type to use: the same record with its pending work done, or with replaceIncomplete and an
// incomplete struct, union or class, the complete type of the same tag.
SymTypeRecord *SYM_CompleteType(SymTypeRecord *type, bool replaceIncomplete);
SymTypeRecord *SYM_FindCompleteTagType(SymTypeRecord *type);
SymTypeRecord *SYM_ResolveTypedefByName(SymTypeRecord *typedefType);
void SYM_ExtractBasesFromMemberPrefixes(SymTypeRecord *type);
void SYM_ExtractBasesFromQualifiedMembers(SymTypeRecord *type);
void SYM_StripOwnClassSuffixes(SymTypeRecord *type);
void SYM_ResolveBaseTypes(SymMember *members, int baseCount, int memberCount);
void SYM_LinkStaticMembers(SymTypeRecord *type, SymMember *members, int count);

// The first symbol of that name (tolerating the program's leading character, and through the
// demangler's keys when demangling is on), or null. Stands in for the name index's walk until that
// is wired here.
SymbolRecord *SYM_FindFirstSymbolNamed(const char *name, std::size_t length);
