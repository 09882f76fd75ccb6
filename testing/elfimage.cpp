#include "testing/elfimage.h"

#include <algorithm>
#include <cstring>

namespace {
struct Writer {
    bool big;
    std::vector<std::uint8_t> &out;
    void At(std::size_t pos, std::uint64_t v, int n) {
        if (out.size() < pos + n)
            out.resize(pos + n);
        for (int i = 0; i < n; ++i)
            out[pos + (big ? n - 1 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};
} // namespace

int ElfImage::IndexOf(const std::string &name) const {
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].name == name)
            return static_cast<int>(i) + 1;
    if (!symbols.empty()) {
        if (name == ".symtab")
            return static_cast<int>(sections.size()) + 1;
        if (name == ".strtab")
            return static_cast<int>(sections.size()) + 2;
    }
    return -1;
}

std::vector<std::uint8_t> ElfImage::Build() const {
    std::vector<ElfImageSection> all = sections;
    if (!symbols.empty()) {
        ElfImageSection symtab{".symtab", 2}, strtab{".strtab", 3};
        std::vector<std::uint8_t> sym(16, 0), str(1, 0);
        for (const ElfImageSymbol &s : symbols) {
            std::vector<std::uint8_t> e(16);
            std::vector<std::uint8_t> tmp;
            Writer w{bigEndian, e};
            w.At(0, str.size(), 4);
            w.At(4, s.value, 4);
            w.At(8, s.size, 4);
            e[12] = s.info;
            e[13] = s.other;
            w.At(14, s.shndx, 2);
            sym.insert(sym.end(), e.begin(), e.end());
            str.insert(str.end(), s.name.begin(), s.name.end());
            str.push_back(0);
        }
        symtab.bytes = sym;
        strtab.bytes = str;
        all.push_back(symtab);
        all.push_back(strtab);
    }
    ElfImageSection shstr{".shstrtab", 3};
    std::vector<std::uint32_t> nameOffsets;
    shstr.bytes.push_back(0);
    all.push_back(shstr);
    for (const ElfImageSection &s : all) {
        nameOffsets.push_back(static_cast<std::uint32_t>(all.back().bytes.size()));
        all.back().bytes.insert(all.back().bytes.end(), s.name.begin(), s.name.end());
        all.back().bytes.push_back(0);
    }
    std::vector<std::uint8_t> out(52, 0);
    Writer w{bigEndian, out};
    const std::size_t phoff = 52;
    std::size_t pos = phoff + 32 * segments.size();
    std::vector<std::size_t> segOffsets;
    for (const ElfImageSegment &s : segments) {
        const std::size_t at = s.offset >= 0 ? static_cast<std::size_t>(s.offset) : pos;
        segOffsets.push_back(at);
        if (out.size() < at + s.bytes.size())
            out.resize(at + s.bytes.size());
        if (!s.bytes.empty())
            std::memcpy(out.data() + at, s.bytes.data(), s.bytes.size());
        if (s.offset < 0)
            pos = at + s.bytes.size();
        pos = std::max(pos, out.size());
    }
    std::vector<std::size_t> secOffsets;
    for (const ElfImageSection &s : all) {
        const std::size_t at = s.offset >= 0 ? static_cast<std::size_t>(s.offset) : pos;
        secOffsets.push_back(at);
        if (s.type != 8) {
            if (out.size() < at + s.bytes.size())
                out.resize(at + s.bytes.size());
            if (!s.bytes.empty())
                std::memcpy(out.data() + at, s.bytes.data(), s.bytes.size());
        }
        pos = std::max(pos, at + (s.type != 8 ? s.bytes.size() : 0));
    }
    pos = (pos + 3) & ~std::size_t(3);
    const std::size_t shoff = pos;
    out.resize(shoff + 40 * (all.size() + 1), 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ElfImageSection &s = all[i];
        const std::size_t h = shoff + 40 * (i + 1);
        w.At(h, nameOffsets[i], 4);
        w.At(h + 4, s.type, 4);
        w.At(h + 8, s.flags, 4);
        w.At(h + 12, s.addr, 4);
        w.At(h + 16, secOffsets[i], 4);
        w.At(h + 20, s.type == 8 ? s.size : s.bytes.size(), 4);
        w.At(h + 24, s.type == 2 ? all.size() - 1 : 0, 4); // symtab links to strtab
        w.At(h + 32, 1, 4);
        w.At(h + 36, s.type == 2 ? 16 : 0, 4);
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ElfImageSegment &s = segments[i];
        const std::size_t h = phoff + 32 * i;
        w.At(h, s.type, 4);
        w.At(h + 4, segOffsets[i], 4);
        w.At(h + 8, s.vaddr, 4);
        w.At(h + 12, s.paddr, 4);
        w.At(h + 16, s.bytes.size(), 4);
        w.At(h + 20, s.memsz ? s.memsz : s.bytes.size(), 4);
        w.At(h + 24, 5, 4);
        w.At(h + 28, s.align, 4);
    }
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, static_cast<std::uint8_t>(bigEndian ? 2 : 1), 1};
    std::memcpy(out.data(), ident, 16);
    w.At(16, type, 2);
    w.At(18, machine, 2);
    w.At(20, 1, 4);
    w.At(24, entry, 4);
    w.At(28, segments.empty() ? 0 : phoff, 4);
    w.At(32, shoff, 4);
    w.At(40, 52, 2);
    w.At(42, 32, 2);
    w.At(44, segments.size(), 2);
    w.At(46, 40, 2);
    w.At(48, all.size() + 1, 2);
    w.At(50, all.size(), 2);
    return out;
}
