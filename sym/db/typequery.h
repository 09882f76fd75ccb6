// The questions the evaluator and the displays ask about types: the size of a type, the type behind
// typedefs and qualifiers, a type by its name (in a program, a machine or any), signedness, and the
// class of the member function being debugged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/typerec.h"

// The size in bytes; 0 when it cannot be determined.
std::int32_t SYM_GetTypeSize(SymTypeRecord *type);
// The same walk as SYM_StripTypeModifiers (typerec.h), for the callers that name it so.
SymTypeRecord *SYM_StripTypeModifiersEx(SymTypeRecord *type);

// The first named type of that name in the type table, or null; the cell found becomes the
// type-name cursor.
SymTypeRecord *SYM_FindTypeByName(const char *name);
SymTypeRecord *SYM_FindTypeByNameLength(const char *name, std::size_t length);
// The next type of the cursor's name, moving the cursor; null behind the last one.
SymTypeRecord *SYM_NextTypeByName();

// A type by the name a user typed ("struct point", "\\prog\\\\point", "\\\\\\0\\\\\\\\point"), or
// null with the last lookup error set.
SymTypeRecord *SYM_LookupType(const char *name);
SymTypeRecord *SYM_LookupTypeEx(const char *name, const ParAddress *address);

// The message identifier and text offset of the last failed type lookup (null identifier: none);
// a lookup also sets the last path error (sympath.h) the same way.
struct SymTypeLookupError {
    const char *id = nullptr;
    int offset = 0;
};
const SymTypeLookupError &SYM_LastTypeLookupError();

// 1 for a signed arithmetic type behind its modifiers, else 0.
int SYM_IsSignedType(SymTypeRecord *type);

// The struct or class whose member function holds the PC of the selected frame, or null.
SymTypeRecord *SYM_FindCurrentClassType();

// What the type queries use of other layers.
struct SymTypeQuerySeam {
    // The machine of that name; -1 when none. Null hook: TASK_FindMachineByName.
    int (*findMachineByName)(const char *name) = nullptr;
    // The program of that name; null when none. Null hook: SYM_FindProgramByName.
    SymLoadContext *(*findProgramByName)(const char *name) = nullptr;
    // 0 when the typed text names the type name (the evaluator's comparison); null: exact equality.
    int (*typeNamesEqual)(const char *text, const char *typeName) = nullptr;
    // The PC of the selected frame; false without one. Null: the register seam's current PC.
    bool (*framePc)(ParAddress *out) = nullptr;
};
SymTypeQuerySeam &SYM_TypeQuerySeam();
