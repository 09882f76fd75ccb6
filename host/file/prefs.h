// The preference store: small named settings (strings, 32-bit integers, Booleans) read at start-up
// from "auto-preferences.cfg", "user-preferences.cfg" (user preference directory) and
// "system-preferences.cfg" (system directory) into one list. Permanent changes are written back
// into the auto or user file they belong to, keeping the other lines, comments and layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t PREF_MAX_KEY = 4095;

// Preference files and sources.
enum PrefKind : int { PREF_KIND_NONE = 0, PREF_KIND_AUTO = 1, PREF_KIND_USER = 2, PREF_KIND_SYSTEM = 3 };
// Value types.
enum PrefType : int { PREF_TYPE_INVALID = 0, PREF_TYPE_STRING = 1, PREF_TYPE_INT32 = 2, PREF_TYPE_BOOL = 3 };
// Record flags.
inline constexpr std::uint32_t PREF_FLAG_TYPE = 0xFF;
inline constexpr std::uint32_t PREF_FLAG_AUTO = 0x100;
inline constexpr std::uint32_t PREF_FLAG_USER = 0x200;
inline constexpr std::uint32_t PREF_FLAG_SYSTEM = 0x400;
inline constexpr std::uint32_t PREF_FLAG_SOURCE = 0x700;
inline constexpr std::uint32_t PREF_FLAG_CHANGED = 0x8000;
inline constexpr std::uint32_t PREF_FLAG_DELETED = 0x10000;
inline constexpr std::uint32_t PREF_FLAG_DEFAULT = 0x20000;
// Result codes of the programming interface.
enum : int {
    PREF_OK = 0,
    PREF_ERR_GENERIC = 1,
    PREF_ERR_PARAMETER = 2,
    PREF_ERR_BUFFER = 3,
    PREF_ERR_CREATE = 4,
    PREF_ERR_CHANGE = 5,
    PREF_ERR_MISSING = 6,
    PREF_ERR_TYPE = 7,
    PREF_ERR_DEFAULT = 8,
    PREF_WARN_MISSING = 0x8006,
    PREF_WARN_TYPE = 0x8007,
    PREF_WARN_NO_DEFAULT = 0x8008,
};

struct PrefRecord {
    std::string key;
    std::string text;     // string value
    std::int32_t value;   // int32 value, or 0/1 for bool
    std::uint32_t second; // kept as 0
    std::uint32_t flags;
    int Type() const { return static_cast<int>(flags & PREF_FLAG_TYPE); }
};

// Queries (the key is normalised first; a deleted record counts as missing).
int PREF_GetBool(const char *key, std::uint8_t *out, std::uint8_t defaultValue);
int PREF_GetInt32(const char *key, std::int32_t *out, std::int32_t defaultValue);
int PREF_GetString(const char *key, char *buffer, std::size_t size, const char *defaultText);
int PREF_GetStringLength(const char *key, std::size_t *out, const char *defaultText);
int PREF_GetType(const char *key);
int PREF_GetSource(const char *key);
bool PREF_IsDefault(const char *key);
// The full name of the file the preference came from, or "".
std::string PREF_GetFileName(const char *key);
PrefRecord *PREF_Find(const char *normalisedKey);

// Changes. Mode 0 temporary (never written), 1 auto, 2 user, 3 system.
int PREF_Set(const char *key, int mode, int type, const void *value);
int PREF_SetString(const char *key, int mode, const char *text);
int PREF_SetInt32(const char *key, int mode, std::int32_t value);
int PREF_SetBool(const char *key, int mode, bool value);
int PREF_Delete(const char *key);

// Files.
int PREF_Rescan();
int PREF_Reset();
int PREF_Store(); // 0 stored, 1 nothing was loaded, PREF_ERR_CHANGE a file could not be written

// The list in insertion order.
std::size_t PREF_Count();
PrefRecord *PREF_At(std::size_t index);
bool PREF_IsLoaded();
// Whether a file of the kind was read and was not empty, and its full name.
bool PREF_FileAvailable(int kind);
std::string PREF_FilePath(int kind);

// Texts.
std::string PREF_NormaliseKey(const char *key);
const char *PREF_KindName(int kind); // "invalid", "auto", "user", "system"
const char *PREF_TypeName(int type); // "invalid", "string", "int32", "bool"
const char *PREF_ParseErrorText(int code);
std::string PREF_ResultText(int code);
// A value as a .cfg file writes it.
std::string PREF_FormatValue(const PrefRecord &record);

// The directories of the files; empty texts take the file layer's user preference and system
// directories (the default).
void PREF_SetDirectories(const char *userDirectory, const char *systemDirectory);
