// Demangling: the dispatch by the selected style, the shared work area every result lies in, the
// operator tables and the reverse direction, which turns a name typed in source form into the
// prefixes of mangled names under which the name index finds it.
//
// All calls come from the command thread. A result stays valid until the next call: copy it at once.
#pragma once

#include <cstddef>
#include <cstdint>

// Style bits.
inline constexpr std::uint32_t SYM_DEMANGLE_ARM = 0x01;
inline constexpr std::uint32_t SYM_DEMANGLE_GREENHILLS = 0x02;
inline constexpr std::uint32_t SYM_DEMANGLE_ARM_SHORT_TEMPLATE = 0x08;
inline constexpr std::uint32_t SYM_DEMANGLE_GCC = 0x10;
inline constexpr std::uint32_t SYM_DEMANGLE_GCC_DOLLAR = 0x20;
inline constexpr std::uint32_t SYM_DEMANGLE_GCC_DOT = 0x40;
inline constexpr std::uint32_t SYM_DEMANGLE_BORLAND = 0x80;
inline constexpr std::uint32_t SYM_DEMANGLE_METAWARE = 0x200;
inline constexpr std::uint32_t SYM_DEMANGLE_METAWARE_TEMPLATE = 0x400;
inline constexpr std::uint32_t SYM_DEMANGLE_IA64 = 0x800;
inline constexpr std::uint32_t SYM_DEMANGLE_RUST = 0x1000;
inline constexpr std::uint32_t SYM_DEMANGLE_ADA = 0x2000;
inline constexpr std::uint32_t SYM_DEMANGLE_SEPARATOR_B = 0x10000;
inline constexpr std::uint32_t SYM_DEMANGLE_SEPARATOR_NONE = 0x20000;

// The size of the work area and of each of its text buffers.
inline constexpr std::size_t SYM_DEMANGLE_AREA = 0x50000;
inline constexpr std::size_t SYM_DEMANGLE_TEXT = 0x8000;

struct SymDemangleSettings {
    bool on = false;
    // -1 no parameter lists, 0 parameter lists without const and volatile, 1 or more with them.
    int detail = -1;
    std::uint32_t style = SYM_DEMANGLE_ARM;
    // The qualified-name separator character (0: none), set by SYM_InitDemangler.
    char separator = '_';
};
SymDemangleSettings &SYM_DemangleSettings();

// The style's name as the demangler-selection message prints it.
const char *SYM_DemangleStyleName(std::uint32_t style);

// Allocates the work area once, switches demangling on and sets the qualified-name separator,
// which it returns.
char SYM_InitDemangler();

// The demangled text (NUL-terminated, in the work area) and its length, or null (length 0) when the
// name is not mangled in the current style. A text longer than a buffer is cut, never overrun.
const char *SYM_DemangleName(const char *name, std::size_t length, int detail, int *outLength);
// Only the class or qualified-name part of a type name.
const char *SYM_DemangleClassName(const char *name, std::size_t length, int detail, int *outLength);

// "a::b::c" as "__Q", the part count, the separator and each part as length and text; a template
// name as the name followed by "__pt__". Null when the text holds neither "::" nor "<".
const char *SYM_EncodeQualifiedTypeName(const char *text, int *outLength);
// The mangled name of a class member in the current style; its length, or -1 when it does not fit.
int SYM_EncodeMemberName(char *out, std::size_t limit, const char *classText, const char *member);
// The operator's code in the style's encoding table, or null.
const char *SYM_FindOperatorCode(const char *text, std::size_t length);

// The search forms of a typed name: form 0 the name, form 1 the name behind the prefix character,
// forms 2 and 3 a single encoded key (plain, then behind the prefix character), from form 4 the
// qualified keys. A form whose text is null is unused and skipped; one whose text is
// SYM_LOOKUP_KEY_END ends the table. Every key is a prefix of the mangled names it stands for; the name
// lookup confirms a candidate by demangling it.
struct SymLookupKey {
    const char *text;
    int length;
};
inline const char *const SYM_LOOKUP_KEY_END = reinterpret_cast<const char *>(1);
inline constexpr int SYM_LOOKUP_KEYS = 16;
// Prepares the forms and returns the first one to try: 0 (plain forms), 2 (one key) or 4 (qualified
// keys).
int SYM_PrepareLookupKeys(const char *typed);
const SymLookupKey *SYM_LookupKeys();

// The demangler as the name lookups use it (SymNameSeam of symname.h); both answer nothing while
// demangling is off. The forms: the typed name, then the keys (which carry a qualifier) that fit.
int SYM_EncodeNameForms(const char *name, char forms[][256], bool *qualified, int maxForms);
// The stored name demangled with the argument detail of the settings, cut to the buffer.
bool SYM_DemangleInto(const char *name, std::size_t length, char *out, std::size_t size);

// The decoders of the older C++ schemes and of Ada, installed by their module; null: such names
// are not demangled.
struct SymDemangleSeam {
    const char *(*olderScheme)(const char *name, std::size_t length, int detail, int *outLength) = nullptr;
    const char *(*ada)(const char *name, std::size_t length, int detail, int *outLength) = nullptr;
    const char *(*olderClassName)(const char *name, std::size_t length, int detail, int *outLength) = nullptr;
};
SymDemangleSeam &SYM_DemangleSeam();
