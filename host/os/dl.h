// Dynamic loading of shared libraries (the screen-driver libraries, the plug-in libraries).
#pragma once

#include <string>

// Loads the library with all its symbols bound now; null on failure with the system's reason in
// *error (when given).
void *OS_LibraryOpen(const char *path, std::string *error = nullptr);
// The address of an exported symbol, or null with the system's reason in *error (when given).
void *OS_LibrarySymbol(void *library, const char *name, std::string *error = nullptr);
// The system's result: 0 when released.
int OS_LibraryClose(void *library);
