// The demangler in both directions over names from outside (symbol tables of loaded files, names
// users type): the first byte picks the style, the rest is the name. Every result must end inside
// its buffer with the length it reports, and the prepared keys must stay within their table.
#include <cstring>
#include <string>

#include "fuzz/fuzztarget.h"
#include "sym/db/demangle.h"

namespace {

void CheckText(const char *text, int length) {
    if (!text) {
        if (length != 0)
            __builtin_trap();
        return;
    }
    if (length < 0 || static_cast<std::size_t>(length) >= SYM_DEMANGLE_TEXT ||
        std::strlen(text) != static_cast<std::size_t>(length))
        __builtin_trap();
}

void CheckKeys(const char *typed) {
    const int first = SYM_PrepareLookupKeys(typed);
    if (first != 0 && first != 2 && first != 4)
        __builtin_trap();
    const SymLookupKey *keys = SYM_LookupKeys();
    int i = 0;
    for (; i < SYM_LOOKUP_KEYS && keys[i].text != SYM_LOOKUP_KEY_END; ++i)
        if (keys[i].text && std::strlen(keys[i].text) != static_cast<std::size_t>(keys[i].length))
            __builtin_trap();
    if (i >= SYM_LOOKUP_KEYS)
        __builtin_trap();
}

} // namespace

QVX_FUZZ_TARGET(demangle) {
    if (size == 0)
        return;
    static const std::uint32_t kStyles[] = {SYM_DEMANGLE_IA64,
                                            SYM_DEMANGLE_RUST,
                                            SYM_DEMANGLE_RUST | SYM_DEMANGLE_IA64,
                                            SYM_DEMANGLE_ARM,
                                            SYM_DEMANGLE_GCC,
                                            SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOT,
                                            SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOLLAR,
                                            SYM_DEMANGLE_BORLAND,
                                            SYM_DEMANGLE_METAWARE,
                                            SYM_DEMANGLE_ADA};
    SYM_DemangleSettings().style = kStyles[data[0] % (sizeof kStyles / sizeof kStyles[0])];
    SYM_InitDemangler();
    const std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
    for (int detail = -1; detail <= 1; ++detail) {
        int length = -1;
        const char *text = SYM_DemangleName(name.data(), name.size(), detail, &length);
        CheckText(text, length);
        if (text) {
            const std::string copy(text, static_cast<std::size_t>(length));
            CheckKeys(copy.c_str());
        }
    }
    int length = -1;
    const char *className = SYM_DemangleClassName(name.data(), name.size(), 0, &length);
    CheckText(className, length);
    const std::string typed = QVX_FuzzText(data + 1, size - 1);
    CheckKeys(typed.c_str());
    const char *encoded = SYM_EncodeQualifiedTypeName(typed.c_str(), &length);
    CheckText(encoded, length);
}
