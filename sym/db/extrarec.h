// The further records of a load context: stack records, frame rules, attributes, patches,
// relocation information, load-map ranges, macros, sections and references, and the small arena
// encoders of locations and call-frame blobs. Like every creation operation they work on the
// current load context and append at the tail of their list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/records.h"

struct SymStackRecord {
    std::uint32_t start, access, space;
    std::int32_t offset;
    std::uint32_t rule;
    SymStackRecord *link;
};
struct SymFrameRule {
    std::uint32_t start, access, space;
    SymFrameRule *link;
    std::uint8_t program[8]; // the program's bytes and a NUL, as long as the program
};
struct SymAttributeRecord {
    std::uint32_t start, access, space;
    std::uint32_t attribute;
    SymAttributeRecord *link;
};
// Patches and relocation information: the loader's words, stored as given.
struct SymLoaderRecord {
    std::uint32_t start, access, space;
    std::uint32_t words[5];
    SymLoaderRecord *link;
};
struct SymLoadRange {
    std::uint32_t start, end, access, space;
    ParAddress physical;
    ParAddress third;
    std::uint32_t serial;
    std::uint32_t kind;
    SymLoadRange *link;
};
struct SymMacroRecord {
    const char *name;
    std::uint16_t nameLength;
    std::uint32_t definition;
    const void *body;
    std::uint32_t words[2];
    SymSourceFile *sourceFile;
    SymMacroRecord *link;
    char text[8]; // the name and a NUL, then the parameter part from "(" and a NUL
};
struct SymSectionRecord {
    SymbolRecord head;
    std::uintptr_t data[4];
    SymSectionRecord *link;
};
struct SymReferenceRecord {
    std::uint32_t start;
    std::uint32_t key;
    const void *referenced; // a named record: its first word is the name pointer
    std::uint32_t fileIndexes[2];
    std::uint32_t kind;
    SymReferenceRecord *link;
};

SymStackRecord *SYM_AddStackRecord(const SymStackRecord *templ);
// Null when the program is empty.
SymFrameRule *SYM_AddFrameRule(std::uint32_t start, std::uint32_t access, std::uint32_t space,
                               const std::uint8_t *program, int length);
SymAttributeRecord *SYM_AddAttribute(const SymAttributeRecord *templ);
SymLoaderRecord *SYM_AddPatch(const SymLoaderRecord *templ);
SymLoaderRecord *SYM_AddRelocInfo(const SymLoaderRecord *templ);
SymReferenceRecord *SYM_AddReference(const SymReferenceRecord *templ);
void SYM_AddLoadRange(const ParAddress &address, std::uint32_t length);
void SYM_AddLoadRangeEx(const ParAddress &address, const ParAddress &physical, const ParAddress &third,
                        std::uint32_t length, std::uint32_t kind);
SymMacroRecord *SYM_AddMacro(const char *text, std::size_t length, const void *body,
                             std::uint32_t definition);
SymSectionRecord *SYM_AddSection(const SymSectionRecord *templ, const char *name, std::size_t length,
                                 std::size_t extra);
SymSectionRecord *SYM_NewSectionUnlinked(const SymSectionRecord *templ, const char *name, std::size_t length,
                                         std::size_t extra);
const std::uint8_t *SYM_MakeRegisterOffsetLocation(std::uint32_t reg, std::int32_t offset);
const std::uint8_t *SYM_MakeRegisterLocation(std::uint32_t reg);
// Writes the text of a constant of the type (SYM_FormatConstantValue) to the current output sink.
void SYM_FormatConstantToSink(SymTypeRecord *type, const std::uint8_t *valueBytes);
const std::uint8_t *SYM_NewTaggedBlob(std::uint8_t a, std::uint8_t b, std::uint8_t c, const void *data,
                                      std::size_t length);

// Settings of the load driver and the address-space switch.
void SYM_SetLoadMapRecording(bool on);
void SYM_SetAddressScaling(std::uint32_t multiplier, std::uint32_t divisor);
void SYM_SetAddressSpaceMode(bool on);
bool SYM_AddressSpaceMode();
