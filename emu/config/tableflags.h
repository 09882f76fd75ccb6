// The flag words of static command tables as the program starts, so that a reset can undo what
// the visibility rules and the locks changed at run time.
#pragma once

#include "cmd/cmdtable.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class SysTableFlags {
public:
    SysTableFlags(std::initializer_list<CBF_entry *> tables) {
        for (CBF_entry *table : tables)
            for (CBF_entry *e = table; CBF_EntryType(e) != CBF_TYPEEND; ++e)
                saved_.emplace_back(e, e->type);
    }
    void Restore() const {
        for (const auto &[entry, type] : saved_)
            entry->type = type;
    }

private:
    std::vector<std::pair<CBF_entry *, std::uint32_t>> saved_;
};
