// Values reached through their parent and (uid, index), created when missing, and the conversions of
// values into plain numbers. A sub-component of another class than expected counts as absent.
#pragma once

#include <cstdint>

#include "host/zrtl/stringbuf.h"
#include "sr/values.h"

CSRSimpleValue_bool *SR_GetOrCreateValueBool(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                             std::uint32_t createFlags, const bool *initialValue,
                                             const bool *value, bool notify);
CSRSimpleValue_uint8_t *SR_GetOrCreateValueU8(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                              std::uint32_t createFlags, const std::uint8_t *initialValue,
                                              const std::uint8_t *value, bool notify);
CSRSimpleValue_uint16_t *SR_GetOrCreateValueU16(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                std::uint32_t createFlags, const std::uint16_t *initialValue,
                                                const std::uint16_t *value, bool notify);
CSRSimpleValue_uint32_t *SR_GetOrCreateValueU32(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                std::uint32_t createFlags, const std::uint32_t *initialValue,
                                                const std::uint32_t *value, bool notify);
CSRSimpleValue_uint64_t *SR_GetOrCreateValueU64(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                std::uint32_t createFlags, const std::uint64_t *initialValue,
                                                const std::uint64_t *value, bool notify);
CSRSimpleValue_int8_t *SR_GetOrCreateValueS8(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                             std::uint32_t createFlags, const std::int8_t *initialValue,
                                             const std::int8_t *value, bool notify);
CSRSimpleValue_int32_t *SR_GetOrCreateValueS32(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                               std::uint32_t createFlags, const std::int32_t *initialValue,
                                               const std::int32_t *value, bool notify);
// The IO signal settings: enums kept in their storage value's class (their values belong to the IO
// signal settings).
enum CIOSignalConfig : std::uint32_t {};
enum CIOSignalOverride : std::uint8_t {};
enum CIOSignalPolarity : std::uint8_t {};
CSRSimpleValue_uint32_t *SR_GetOrCreateIOSignalConfig(CSRComponent *parent, std::uint32_t uid,
                                                      std::uint32_t index, std::uint32_t createFlags,
                                                      const CIOSignalConfig *initialValue,
                                                      const CIOSignalConfig *value, bool notify);
CSRSimpleValue_uint8_t *SR_GetOrCreateIOSignalOverride(CSRComponent *parent, std::uint32_t uid,
                                                       std::uint32_t index, std::uint32_t createFlags,
                                                       const CIOSignalOverride *initialValue,
                                                       const CIOSignalOverride *value, bool notify);
CSRSimpleValue_uint8_t *SR_GetOrCreateIOSignalPolarity(CSRComponent *parent, std::uint32_t uid,
                                                       std::uint32_t index, std::uint32_t createFlags,
                                                       const CIOSignalPolarity *initialValue,
                                                       const CIOSignalPolarity *value, bool notify);
CSRSimpleValue_string *SR_GetOrCreateValueString(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                                 std::uint32_t createFlags,
                                                 const ZRTL::CStringBuf *initialText,
                                                 const ZRTL::CStringBuf *text);
CSRSimpleValue_string *SR_GetOrCreateValueText(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                                               const char *initialText, const char *text);
bool SR_SetValueString(CSRComponent *component, const char *text, std::uint32_t uid);

CSRSimpleValue_bool *SR_PutValueBool(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                     bool value);
CSRSimpleValue_uint8_t *SR_PutValueU8(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                      std::uint8_t value);
CSRSimpleValue_uint32_t *SR_SetValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                        std::uint32_t value);
CSRSimpleValue_uint64_t *SR_PutValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                        std::uint64_t value);
CSRSimpleValue_int32_t *SR_PutValueS32(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                       std::int32_t value);
CSRSimpleValue_uint32_t *SR_EnsureValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index);

bool SR_GetValueBool(CSRComponent *component, std::uint32_t uid, std::uint32_t index);
std::int32_t SR_GetValueS32(CSRComponent *component, std::uint32_t uid, std::uint32_t index);
double SR_GetValueDouble(CSRComponent *component, std::uint32_t uid, std::uint32_t index);
std::uint32_t SR_QueryValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index);
std::uint64_t SR_QueryValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index);
bool SR_GetValueU8(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint8_t *out);
bool SR_GetValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint32_t *out);
bool SR_GetValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint64_t *out);

bool SR_SetValueBool(CSRComponent *component, std::uint32_t uid, std::uint32_t index, bool value);
bool SR_SetValueU8(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint8_t value);
bool SR_SetValueU16(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint16_t value);
bool SR_SetExistingValueU32(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                            std::uint32_t value);
bool SR_SetValueU64(CSRComponent *component, std::uint32_t uid, std::uint32_t index, std::uint64_t value);
bool SR_SetValueDouble(CSRComponent *component, std::uint32_t uid, std::uint32_t index, double value);

std::uint8_t SR_LocalValueU8(CSRSimpleValue_uint8_t *value);
std::uint32_t SR_LocalValueU32(CSRSimpleValue_uint32_t *value);
int SR_AssignValueU32(CSRSimpleValue_uint32_t *value, std::uint32_t v);

const ZRTL::CStringBuf &SR_GetValueStringText(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                                              const ZRTL::CStringBuf &fallback);
bool SR_GetValueString(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                       ZRTL::CStringBuf *out);
std::uint32_t SR_CountNonEmptyStrings(CSRComponent *component, std::uint32_t uid, std::uint32_t firstIndex,
                                      std::uint32_t lastIndex);
ZRTL::CStringBuf SR_ValueStringOrEmpty(CSRComponent *component, std::uint32_t uid, std::uint32_t index);
bool SR_FindValueString(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                        ZRTL::CStringBuf *out);
bool SR_SetExistingValueString(CSRComponent *component, std::uint32_t uid, std::uint32_t index,
                               const char *text);

bool SR_GetValueAsVariant(SRVariantValue *out, CSRComponent *component);
bool SR_GetValueAsInt32(CSRComponent *component, std::int32_t *out);
bool SR_ValueToUInt64(std::uint64_t *out, std::uint32_t valueType, const void *value);
