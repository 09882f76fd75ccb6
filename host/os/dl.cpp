#include "host/os/dl.h"

#include <dlfcn.h>

void *OS_LibraryOpen(const char *path, std::string *error) {
    void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char *reason = ::dlerror();
        *error = reason ? reason : "unknown error";
    }
    return library;
}

void *OS_LibrarySymbol(void *library, const char *name) {
    if (!library)
        return nullptr;
    return ::dlsym(library, name);
}

void OS_LibraryClose(void *library) {
    if (library)
        ::dlclose(library);
}
