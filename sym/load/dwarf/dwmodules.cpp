#include "sym/load/dwarf/dwmodules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/load/dwarf/dwline.h"
#include "sym/load/elf/dwarfutil.h"
#include "sym/load/elf/elfload.h"

namespace {

struct ModuleFixState {
    // The pieces of split modules and the module each belongs to.
    std::unordered_map<const SymModuleRecord *, SymModuleRecord *> primaryOf;
};
ModuleFixState g_modules;

void ResetModuleFixes() {
    g_modules = ModuleFixState{};
}

std::vector<SymModuleRecord *> ContextModules(SymLoadContext *context) {
    std::vector<SymModuleRecord *> out;
    const SymRecordList &list = context->lists[SYM_LIST_MODULES];
    std::uint32_t seen = 0;
    for (auto *m = static_cast<SymModuleRecord *>(list.head); m && seen < list.count;
         m = reinterpret_cast<SymModuleRecord *>(m->head.link), ++seen)
        out.push_back(m);
    return out;
}

bool HasRange(const SymModuleRecord *m) {
    return m->head.start != 0xFFFFFFFFu && m->head.start <= m->head.end;
}

// The modules of the list in address order, relinked.
void SortModules(SymLoadContext *context) {
    std::vector<SymModuleRecord *> modules = ContextModules(context);
    std::stable_sort(modules.begin(), modules.end(), [](const SymModuleRecord *a, const SymModuleRecord *b) {
        if (a->head.access != b->head.access)
            return a->head.access < b->head.access;
        return a->head.start < b->head.start;
    });
    SymRecordList &list = context->lists[SYM_LIST_MODULES];
    for (std::size_t i = 0; i < modules.size(); ++i)
        modules[i]->head.link = i + 1 < modules.size() ? &modules[i + 1]->head : nullptr;
    list.head = modules.empty() ? nullptr : modules.front();
    list.tail = modules.empty() ? nullptr : modules.back();
    list.count = static_cast<std::uint32_t>(modules.size());
}

using NameRule = ElfNamePart (*)(const char *path, std::size_t length);

ElfNamePart SourceRule(const char *path, std::size_t length) {
    return DWARF_IsCompilationSource(path) ? ELF_ModuleNameBase(path, length)
                                           : ELF_ModuleNameFile(path, length);
}

std::string_view Window(const SymModuleRecord *m, ElfNamePart part) {
    return std::string_view(m->head.name + part.offset, part.length);
}

// Gives the modules whose names are still open the rule's names where no other module of the load
// has (or gets) the same one; the others stay open.
void TryRule(std::vector<SymModuleRecord *> &open, std::vector<ElfNamePart> &parts,
             std::unordered_set<std::string> &taken, const std::vector<ElfNamePart> &candidates) {
    std::unordered_map<std::string_view, int> uses;
    for (std::size_t i = 0; i < open.size(); ++i)
        ++uses[Window(open[i], candidates[i])];
    std::vector<SymModuleRecord *> still;
    std::vector<ElfNamePart> stillParts;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const std::string_view name = Window(open[i], candidates[i]);
        if (!name.empty() && uses[name] == 1 && !taken.count(std::string(name))) {
            taken.insert(std::string(name));
            open[i]->head.name += candidates[i].offset;
            open[i]->head.nameLength = candidates[i].length;
            continue;
        }
        still.push_back(open[i]);
        stillParts.push_back(parts[i]);
    }
    open.swap(still);
    parts.swap(stillParts);
}

void ShortNames(const std::vector<SymModuleRecord *> &primaries) {
    std::vector<SymModuleRecord *> open = primaries;
    std::vector<ElfNamePart> parts(open.size());
    std::unordered_set<std::string> taken;
    for (NameRule rule : {ELF_ModuleNameBase, SourceRule, ELF_ModuleNameFile, ELF_ModuleNameParent}) {
        if (open.empty())
            return;
        std::vector<ElfNamePart> candidates;
        for (const SymModuleRecord *m : open)
            candidates.push_back(rule(m->head.name, m->head.nameLength));
        TryRule(open, parts, taken, candidates);
    }
    if (open.empty())
        return;
    // Names that still clash lose the leading part they all share; when that is not enough either,
    // they are shown in full.
    std::size_t common = open.front()->head.nameLength;
    for (const SymModuleRecord *m : open) {
        std::size_t k = 0;
        const std::size_t limit = std::min<std::size_t>(common, m->head.nameLength);
        while (k < limit && m->head.name[k] == open.front()->head.name[k])
            ++k;
        common = k;
    }
    if (common == 0)
        return;
    std::vector<ElfNamePart> candidates;
    std::unordered_map<std::string_view, int> uses;
    for (const SymModuleRecord *m : open) {
        candidates.push_back(ELF_ModuleNameTrimmed(m->head.name, m->head.nameLength, common));
        ++uses[Window(m, candidates.back())];
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
        const std::string_view name = Window(open[i], candidates[i]);
        if (name.empty() || uses[name] != 1 || taken.count(std::string(name)))
            return;
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
        open[i]->head.name += candidates[i].offset;
        open[i]->head.nameLength = candidates[i].length;
    }
}

} // namespace
QVX_REGISTER_RESET(ResetModuleFixes, QVX_RESET_SUBSYSTEM)

SymModuleRecord *ELF_PrimaryModule(const SymModuleRecord *module) {
    const auto it = g_modules.primaryOf.find(module);
    return it == g_modules.primaryOf.end() ? nullptr : it->second;
}

void ELF_SplitModuleRanges() {
    SymLoadContext *context = SYM_CurrentContext();
    if (!context)
        return;
    SortModules(context);
    const std::vector<SymModuleRecord *> modules = ContextModules(context);
    struct Boundary {
        std::uint32_t access;
        std::uint32_t address;
        bool operator<(const Boundary &o) const {
            return access != o.access ? access < o.access : address < o.address;
        }
        bool operator==(const Boundary &o) const { return access == o.access && address == o.address; }
    };
    std::vector<Boundary> bounds;
    for (const SymModuleRecord *m : modules) {
        if (!HasRange(m))
            continue;
        bounds.push_back({m->head.access, m->head.start});
        if (m->head.end != 0xFFFFFFFFu)
            bounds.push_back({m->head.access, m->head.end + 1});
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    bounds.push_back({0xFFFFFFFFu, 0xFFFFFFFFu});

    for (SymModuleRecord *m : modules) {
        if (!HasRange(m))
            continue;
        const std::uint32_t start = m->head.start, end = m->head.end;
        auto it = std::upper_bound(bounds.begin(), bounds.end(), Boundary{m->head.access, start});
        if (it->access != m->head.access || it->address > end || it->address <= start)
            continue;
        m->head.end = it->address - 1;
        SymModuleRecord *primary = ELF_PrimaryModule(m);
        if (!primary)
            primary = m;
        for (; it->access == m->head.access && it->address <= end && it->address > start; ++it) {
            const auto next = std::next(it);
            const bool last = next->access != m->head.access || next->address > end;
            SymModuleRecord t = *m;
            t.head.link = nullptr;
            t.head.start = it->address;
            t.head.end = last ? end : next->address - 1;
            SymModuleRecord *piece = SYM_NewModule(&t, m->head.name, m->head.nameLength);
            g_modules.primaryOf[piece] = primary;
            if (last)
                break;
        }
    }
    // The module itself keeps the range that comes first in the list.
    std::unordered_set<const SymModuleRecord *> visited;
    for (SymModuleRecord *m : ContextModules(context)) {
        SymModuleRecord *primary = ELF_PrimaryModule(m);
        if (!primary) {
            visited.insert(m);
            continue;
        }
        if (visited.count(primary))
            continue;
        std::swap(m->head.start, primary->head.start);
        std::swap(m->head.end, primary->head.end);
        visited.insert(primary);
    }
}

void ELF_FixModules() {
    SymLoadContext *context = SYM_CurrentContext();
    if (!context)
        return;
    std::vector<SymModuleRecord *> primaries;
    for (SymModuleRecord *m : ContextModules(context))
        if (!ELF_PrimaryModule(m) && m->head.kind == SYM_KIND_UNIT_MODULE && m->head.name)
            primaries.push_back(m);
    if (!ELF_Options().modulePath)
        ShortNames(primaries);
    for (SymModuleRecord *m : ContextModules(context)) {
        if (SymModuleRecord *primary = ELF_PrimaryModule(m)) {
            m->head.name = primary->head.name;
            m->head.nameLength = primary->head.nameLength;
        } else if (m->head.kind == SYM_KIND_UNIT_MODULE && m->head.name) {
            const_cast<char *>(m->head.name)[m->head.nameLength] = 0;
        }
    }
    g_modules.primaryOf.clear();
}
