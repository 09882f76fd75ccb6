#include "emu/tablefind.h"

#include <cctype>
#include <cstring>

namespace {

constexpr std::size_t kNameSize = 512;

bool IsCommand(const CBF_entry *e, bool withPrecommand) {
    const std::uint32_t type = CBF_EntryType(e);
    return type == CBF_TYPECOMMAND || type == CBF_TYPESUBCOMMAND ||
           (withPrecommand && type == CBF_TYPEPRECOMMAND);
}

bool Same(const char *stored, const char *upper) {
    return stored && *stored && std::strcmp(stored, upper) == 0;
}

std::uint32_t ByName(const CBF_entry *e, std::intptr_t key) {
    const char *upper = reinterpret_cast<const char *>(key);
    return IsCommand(e, true) && (Same(e->name, upper) || Same(e->longname, upper)) ? 0xFFFFFFFFu : 0;
}

std::uint32_t ByValue(const CBF_entry *e, std::intptr_t key) {
    return IsCommand(e, false) && e->next == key ? 0xFFFFFFFFu : 0;
}

} // namespace

CBF_entry *EMU_FindTableEntryByName(CBF_entry *table, const char *name) {
    if (!table || !name || std::strlen(name) >= kNameSize)
        return nullptr;
    char upper[kNameSize];
    std::size_t i = 0;
    for (; name[i]; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    upper[i] = 0;
    return CBF_SearchTables(table, reinterpret_cast<std::intptr_t>(upper), ByName, false);
}

CBF_entry *EMU_FindTableEntryByValue(CBF_entry *table, std::intptr_t value) {
    return table ? CBF_SearchTables(table, value, ByValue, false) : nullptr;
}
