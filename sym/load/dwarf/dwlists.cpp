#include "sym/load/dwarf/dwlists.h"

#include <cstring>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/loaderror.h"

namespace {

constexpr std::uint32_t kLargest = 0xffffffffu;
constexpr std::uint32_t kMaxPackageCount = 0x10000000u;

// Bounded reads; a read past the section sets the failure flag and yields 0.
struct Reader {
    const DwarfListSection &s;
    std::uint32_t pos;
    bool fail = false;

    std::uint64_t Fixed(unsigned n) {
        if (fail || pos > s.size || n > s.size - pos) {
            fail = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::uint64_t b = s.data[pos + i];
            v |= s.bigEndian ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        pos += n;
        return v;
    }
    std::uint64_t Uleb() {
        std::uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t b = static_cast<std::uint8_t>(Fixed(1));
            if (fail)
                return 0;
            if (shift < 64)
                v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
            if (shift >= 63) {
                fail = true;
                return 0;
            }
        }
    }
    std::uint32_t Address(unsigned size) { return static_cast<std::uint32_t>(Fixed(size == 8 ? 8 : 4)); }
};

void Warn(const DwarfListSection &s, std::uint32_t offset) {
    if (s.slot)
        DWARF_WarnWrongItem(s.slot, offset);
    else
        LOAD_Warning("#load_wwrongitems");
}

// An indexed address; false (and the cursor marked bad) when the index lies outside .debug_addr.
bool Indexed(DwarfListCursor *c, std::uint64_t index, std::uint32_t *out) {
    if (!c->addresses || DWARF_ReadAddrEntry(*c->addresses, index, out)) {
        c->bad = true;
        return false;
    }
    return true;
}

int Range(std::uint32_t start, std::uint32_t end, std::uint32_t *outStart, std::uint32_t *outEnd) {
    *outStart = start;
    *outEnd = end;
    return 2;
}

struct PackageState {
    std::vector<std::uint32_t> rows[2]; // eight words per unit
};
PackageState g_package;

void ResetPackageIndexState() {
    g_package = PackageState{};
}

} // namespace
QVX_REGISTER_RESET(ResetPackageIndexState, QVX_RESET_SUBSYSTEM)

bool DWARF_ReadAddrEntry(const DwarfAddressTable &table, std::uint64_t index, std::uint32_t *out) {
    const unsigned size = table.addressSize == 8 ? 8 : 4;
    if (!table.section || !table.section->data)
        return true;
    const std::uint64_t at = std::uint64_t(table.base) + index * size;
    if (index > kLargest || at > table.section->size || size > table.section->size - at)
        return true;
    Reader r{*table.section, static_cast<std::uint32_t>(at)};
    *out = r.Address(size);
    return false;
}

int DWARF_NextRangeV4(DwarfListCursor *c, DwarfListBase *base, std::uint32_t *outStart,
                      std::uint32_t *outEnd) {
    Reader r{*c->section, c->pos};
    const std::uint32_t start = r.Address(c->addressSize);
    const std::uint32_t end = r.Address(c->addressSize);
    if (r.fail) {
        c->bad = true;
        return 0;
    }
    c->pos = r.pos;
    if (start == 0 && end == 0)
        return 0;
    if (start == kLargest) {
        base->address = end;
        return 1;
    }
    if (end < start || (start == 1 && end == 1) || (start == 0 && c->dropZero))
        return 1;
    return Range(start + base->address, end + base->address, outStart, outEnd);
}

int DWARF_NextRangeV5(DwarfListCursor *c, DwarfListBase *base, std::uint32_t *outStart,
                      std::uint32_t *outEnd) {
    Reader r{*c->section, c->pos};
    const std::uint8_t kind = static_cast<std::uint8_t>(r.Fixed(1));
    std::uint32_t start = 0, end = 0;
    int result = 2;
    switch (kind) {
    case 0: // end_of_list
        result = 0;
        break;
    case 1: { // base_addressx
        const std::uint64_t index = r.Uleb();
        if (!r.fail && !Indexed(c, index, &base->address))
            return 0;
        result = 1;
        break;
    }
    case 2: { // startx_endx
        const std::uint64_t a = r.Uleb();
        const std::uint64_t b = r.Uleb();
        if (!r.fail && (!Indexed(c, a, &start) || !Indexed(c, b, &end)))
            return 0;
        break;
    }
    case 3: { // startx_length
        const std::uint64_t a = r.Uleb();
        const std::uint64_t length = r.Uleb();
        if (!r.fail && !Indexed(c, a, &start))
            return 0;
        end = static_cast<std::uint32_t>(start + length);
        if (start == 0 && c->dropZero)
            result = 1;
        break;
    }
    case 4: // offset_pair
        start = static_cast<std::uint32_t>(r.Uleb()) + base->address;
        end = static_cast<std::uint32_t>(r.Uleb()) + base->address;
        if (base->address == 0 && c->dropZero)
            result = 1;
        break;
    case 5: // base_address
        base->address = r.Address(c->addressSize);
        result = 1;
        break;
    case 6: // start_end
        start = r.Address(c->addressSize);
        end = r.Address(c->addressSize);
        break;
    case 7: // start_length
        start = r.Address(c->addressSize);
        end = static_cast<std::uint32_t>(start + r.Uleb());
        break;
    default:
        c->bad = true;
        return 0;
    }
    if (r.fail) {
        c->bad = true;
        return 0;
    }
    c->pos = r.pos;
    if (result != 2)
        return result;
    if (end < start)
        return 1;
    return Range(start, end, outStart, outEnd);
}

bool DWARF_ReadLocationList(DwarfLocationListKind kind, DwarfListCursor c, DwarfListBase base,
                            const DwarfLocationListOptions &options, DwarfLocationSink sink, void *user) {
    const DwarfListSection &s = *c.section;
    if (!s.data || c.pos >= s.size)
        return true;
    Reader r{s, c.pos};
    for (;;) {
        const std::uint32_t at = r.pos;
        DwarfLocationEntry e;
        bool haveRange = true;
        std::uint64_t length = 0;
        if (kind == DWARF_LOCLIST_V4) {
            const std::uint32_t begin = r.Address(c.addressSize);
            const std::uint32_t end = r.Address(c.addressSize);
            if (r.fail)
                break;
            if (begin == 0 && end == 0)
                return false;
            if (begin == kLargest) {
                base.address = end;
                continue;
            }
            length = options.ulebLengths ? r.Uleb() : r.Fixed(2);
            e.start = base.address + begin;
            e.end = base.address + end;
        } else if (kind == DWARF_LOCLIST_DWO) {
            const std::uint8_t k = static_cast<std::uint8_t>(r.Fixed(1));
            if (r.fail)
                break;
            if (k == 0)
                return false;
            if (k == 1) {
                if (!Indexed(&c, r.Uleb(), &base.address) || r.fail)
                    break;
                continue;
            }
            if (k == 2) {
                const std::uint64_t a = r.Uleb(), b = r.Uleb();
                if (r.fail || !Indexed(&c, a, &e.start) || !Indexed(&c, b, &e.end))
                    break;
            } else if (k == 3) {
                const std::uint64_t a = r.Uleb();
                const std::uint32_t n = static_cast<std::uint32_t>(r.Fixed(4));
                if (r.fail || !Indexed(&c, a, &e.start))
                    break;
                e.end = e.start + n;
            } else {
                Warn(s, at);
                return false;
            }
            length = r.Fixed(2);
        } else {
            const std::uint8_t k = static_cast<std::uint8_t>(r.Fixed(1));
            if (r.fail)
                break;
            switch (k) {
            case 0: // end_of_list
                return false;
            case 1: // base_addressx
                if (!Indexed(&c, r.Uleb(), &base.address) || r.fail)
                    return false;
                if (base.address == 0)
                    return false;
                continue;
            case 2: { // startx_endx
                const std::uint64_t a = r.Uleb(), b = r.Uleb();
                if (r.fail || !Indexed(&c, a, &e.start) || !Indexed(&c, b, &e.end))
                    return false;
                break;
            }
            case 3: { // startx_length
                const std::uint64_t a = r.Uleb(), n = r.Uleb();
                if (r.fail || !Indexed(&c, a, &e.start))
                    return false;
                e.end = static_cast<std::uint32_t>(e.start + n);
                break;
            }
            case 4: // offset_pair
                e.start = base.address + static_cast<std::uint32_t>(r.Uleb());
                e.end = base.address + static_cast<std::uint32_t>(r.Uleb());
                break;
            case 5: // default_location: its expression is read and passed over
                Warn(s, at);
                haveRange = false;
                break;
            case 6: // base_address
                base.address = r.Address(c.addressSize);
                if (r.fail || base.address == 0)
                    return false;
                continue;
            case 7: // start_end
                e.start = r.Address(c.addressSize);
                e.end = r.Address(c.addressSize);
                break;
            case 8: // start_length
                e.start = r.Address(c.addressSize);
                e.end = static_cast<std::uint32_t>(e.start + r.Uleb());
                break;
            default:
                Warn(s, at);
                return false;
            }
            length = r.Uleb();
        }
        if (r.fail || length > s.size - r.pos)
            break;
        e.expression = s.data + r.pos;
        e.length = static_cast<std::uint32_t>(length);
        r.pos += e.length;
        if (haveRange && e.length != 0 && sink)
            sink(user, e);
    }
    // The list ran out of its section: what was read stands, the rest is lost.
    Warn(s, r.pos);
    return false;
}

bool DWARF_ConstantAsValue(const std::uint8_t *expression, std::uint32_t length, std::uint8_t *out) {
    if (length == 0 || (expression[0] != 0x10 && expression[0] != 0x11))
        return false;
    std::memcpy(out, expression, length);
    out[length] = 0x9f;
    return true;
}

void DWARF_ReadPackageIndex(const DwarfListSection &s, bool isTypeIndex) {
    Reader r{s, 0};
    auto fail = [&](std::uint32_t offset) {
        if (s.slot)
            DWARF_RaiseWrongItem(s.slot, offset);
        LOAD_RaiseError("#load_wrongitems");
    };
    // Version 5 writes a 16-bit version and padding, the GNU version 2 a 32-bit word.
    std::uint32_t version = static_cast<std::uint32_t>(r.Fixed(2));
    r.pos = 0;
    const std::uint32_t word = static_cast<std::uint32_t>(r.Fixed(4));
    if (version != 5)
        version = word;
    const std::uint32_t columns = static_cast<std::uint32_t>(r.Fixed(4));
    const std::uint32_t units = static_cast<std::uint32_t>(r.Fixed(4));
    const std::uint32_t slots = static_cast<std::uint32_t>(r.Fixed(4));
    if (r.fail || (version != 2 && version != 5))
        fail(0);
    if (columns > DWARF_PACKAGE_COLUMNS)
        fail(4);
    if (units > kMaxPackageCount)
        fail(8);
    if (slots > kMaxPackageCount)
        fail(12);
    // Hash table and index table.
    const std::uint64_t skip = std::uint64_t(slots) * 12;
    if (skip > s.size - r.pos)
        fail(r.pos);
    r.pos += static_cast<std::uint32_t>(skip);
    std::uint32_t ids[DWARF_PACKAGE_COLUMNS] = {};
    for (std::uint32_t i = 0; i < columns; ++i) {
        const std::uint32_t at = r.pos;
        ids[i] = static_cast<std::uint32_t>(r.Fixed(4));
        if (r.fail || ids[i] < 1 || ids[i] > DWARF_PACKAGE_COLUMNS)
            fail(at);
    }
    if (std::uint64_t(units) * columns * 4 > s.size - r.pos)
        fail(r.pos);
    std::vector<std::uint32_t> &rows = g_package.rows[isTypeIndex ? 1 : 0];
    rows.assign(std::size_t(units) * DWARF_PACKAGE_COLUMNS, kLargest);
    for (std::uint32_t u = 0; u < units; ++u)
        for (std::uint32_t i = 0; i < columns; ++i)
            rows[std::size_t(u) * DWARF_PACKAGE_COLUMNS + ids[i] - 1] =
                static_cast<std::uint32_t>(r.Fixed(4));
}

const std::uint32_t (*DWARF_PackageRows(bool isTypeIndex, std::uint32_t *count))[DWARF_PACKAGE_COLUMNS] {
    const std::vector<std::uint32_t> &rows = g_package.rows[isTypeIndex ? 1 : 0];
    if (count)
        *count = static_cast<std::uint32_t>(rows.size() / DWARF_PACKAGE_COLUMNS);
    return rows.empty() ? nullptr
                        : reinterpret_cast<const std::uint32_t(*)[DWARF_PACKAGE_COLUMNS]>(rows.data());
}

void DWARF_ResetPackageIndexes() {
    ResetPackageIndexState();
}
