// Process environment, working directory and the executable's own path.
#pragma once

#include <optional>
#include <string>

// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> OS_GetEnv(const char *name);
// Sets (or, with a null value, removes) an environment variable; false on failure.
bool OS_SetEnv(const char *name, const char *value);
// The current working directory; empty when it cannot be read.
std::string OS_GetCwd();
// The full path of the running executable; empty when it cannot be read.
std::string OS_ExecutablePath();
// The system's directory for temporary files (TMPDIR is the caller's business), without a
// trailing separator.
std::string OS_SystemTempPath();
