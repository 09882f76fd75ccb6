// The compiler that produced a unit, read from its producer text, and the type domain of the unit's
// language with its base types.
#pragma once

#include <cstdint>

struct DwarfProducerState {
    // Unit switches, set again for every unit.
    bool cUnit;
    bool useLinkageNames;
    bool prototypes;
    bool m2Scopes;
    bool dottedNames;
    // Kept for the rest of the load unless a later unit changes them.
    int gnuMajor;
    bool ia64;
    int ghsVersion; // 0: not GHS
    bool ghsNames;
    bool adaNames; // also switches subprogram linkage names off
    bool producerGiven;
};
DwarfProducerState &DWARF_Producer();
void DWARF_ResetProducer();

// Reads the compiler family and version from a producer text.
void DWARF_ReadProducer(const char *producer);
// Selects (or registers and fills) the domain of the language kind and producer (null: none).
void DWARF_SelectTypeDomain(int languageKind, const char *producer);
// The language kind of a DW_AT_language code.
int DWARF_LanguageKind(std::uint64_t language);
// The width of DW_FORM_ref_addr in a unit of this version and format.
int DWARF_RefAddrSize(int version, bool is64, int addressSize);
