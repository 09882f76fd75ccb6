// The built-in base types: the DEFAULT domain's types that exist without any program, and the Java
// symbol area with the Java sizes of the same names.
#pragma once

// Base-type slots of a type domain.
inline constexpr int SYM_BASE_VOID = 0;
inline constexpr int SYM_BASE_BOOL = 1;
inline constexpr int SYM_BASE_CHAR = 2;
inline constexpr int SYM_BASE_SIGNED_CHAR = 3;
inline constexpr int SYM_BASE_SHORT = 4;
inline constexpr int SYM_BASE_LONG = 6;
inline constexpr int SYM_BASE_LONG_LONG = 7;
inline constexpr int SYM_BASE_UNSIGNED_CHAR = 9;
inline constexpr int SYM_BASE_UNSIGNED_SHORT = 10;
inline constexpr int SYM_BASE_UNSIGNED_LONG = 12;
inline constexpr int SYM_BASE_UNSIGNED_LONG_LONG = 13;
inline constexpr int SYM_BASE_FLOAT = 15;
inline constexpr int SYM_BASE_DOUBLE = 16;
inline constexpr int SYM_BASE_DATA_POINTER = 36;
inline constexpr int SYM_BASE_CODE_POINTER = 37;

// Rebuilds the DEFAULT base types; does nothing while a program has registered a domain of its own.
void SYM_InitDefaultBaseTypes();
// Creates the Java symbol area of that name, or empties and reuses the one that exists.
void SYM_OpenJavaSymbolArea(const char *name);
