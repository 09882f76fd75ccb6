#include "host/os/dl.h"

#include <dlfcn.h>

namespace {

void TakeReason(std::string *error) {
    if (!error)
        return;
    const char *reason = ::dlerror();
    *error = reason ? reason : "unknown error";
}

} // namespace

void *OS_LibraryOpen(const char *path, std::string *error) {
    void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        TakeReason(error);
    return library;
}

void *OS_LibrarySymbol(void *library, const char *name, std::string *error) {
    if (!library) {
        if (error)
            *error = "no library";
        return nullptr;
    }
    ::dlerror();
    void *symbol = ::dlsym(library, name);
    if (!symbol)
        TakeReason(error);
    return symbol;
}

int OS_LibraryClose(void *library) {
    return library ? ::dlclose(library) : -1;
}
