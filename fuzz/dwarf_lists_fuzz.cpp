// The range-list, location-list and package-index readers on any section contents: the first byte
// picks the reader, the second the byte order and options, the rest is split into the address
// table and the list section. Each entry must move the cursor forward, and nothing may be read
// outside the sections.
#include "fuzz/fuzztarget.h"
#include "sym/load/dwarf/dwlists.h"
#include "sym/load/loaderror.h"

QVX_FUZZ_TARGET(dwarf_lists) {
    if (size < 3)
        return;
    const std::uint8_t reader = data[0] % 7;
    const std::uint8_t flags = data[1];
    const std::size_t split = data[2] % 64 < size - 3 ? data[2] % 64 : size - 3;
    const DwarfListSection addresses{data + 3, static_cast<std::uint32_t>(split), bool(flags & 1)};
    const DwarfListSection lists{data + 3 + split, static_cast<std::uint32_t>(size - 3 - split),
                                 bool(flags & 1)};
    const DwarfAddressTable table{&addresses, flags >> 4, static_cast<std::uint8_t>(flags & 8 ? 8 : 4)};
    DwarfListCursor cursor;
    cursor.section = &lists;
    cursor.addresses = &table;
    cursor.dropZero = flags & 2;
    DwarfListBase base;
    switch (reader) {
    case 0:
    case 1:
        for (;;) {
            const std::uint32_t before = cursor.pos;
            std::uint32_t start = 0, end = 0;
            const int r = reader == 0 ? DWARF_NextRangeV4(&cursor, &base, &start, &end)
                                      : DWARF_NextRangeV5(&cursor, &base, &start, &end);
            if (r == 0)
                break;
            if (cursor.pos <= before || cursor.pos > lists.size || (r == 2 && end < start))
                __builtin_trap();
        }
        break;
    case 2:
    case 3:
    case 4: {
        const DwarfLocationListKind kind = reader == 2   ? DWARF_LOCLIST_V4
                                           : reader == 3 ? DWARF_LOCLIST_V5
                                                         : DWARF_LOCLIST_DWO;
        DWARF_ReadLocationList(
            kind, cursor, base, {bool(flags & 4)},
            [](void *user, const DwarfLocationEntry &e) {
                const auto *section = static_cast<const DwarfListSection *>(user);
                if (e.expression < section->data || e.expression + e.length > section->data + section->size)
                    __builtin_trap();
            },
            const_cast<DwarfListSection *>(&lists));
        break;
    }
    default:
        LOAD_RunWithRecovery([&] { DWARF_ReadPackageIndex(lists, reader == 6); });
        DWARF_ResetPackageIndexes();
        break;
    }
}
