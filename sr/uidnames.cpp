// UID-name records, their lookup along the parent's type and the name-entry formatters.
#include "sr/uidnames.h"

#include <cstring>

#include "sr/types.h"
#include "sr/valueaccess.h"
#include "sr/values.h"

namespace {

using RecordMap = std::map<std::uint32_t, std::unique_ptr<SRUIDNameEntry>>;

SRUIDNameEntry *Lookup(const RecordMap *map, std::uint32_t uid) {
    if (map == nullptr) {
        return nullptr;
    }
    auto found = map->find(uid);
    return found != map->end() ? found->second.get() : nullptr;
}

// The record for uid: an existing one unless refuseExisting, a new empty one when create.
SRUIDNameEntry *GetOrAdd(RecordMap &map, std::uint32_t uid, bool create, bool refuseExisting) {
    if (SRUIDNameEntry *found = Lookup(&map, uid)) {
        return refuseExisting ? nullptr : found;
    }
    if (!create) {
        return nullptr;
    }
    auto record = std::make_unique<SRUIDNameEntry>();
    SRUIDNameEntry *result = record.get();
    map.emplace(uid, std::move(record));
    return result;
}

void Replace(CSRUIDNameEntryInfo *&slot, bool &owns, CSRUIDNameEntryInfo *formatter, bool newOwns) {
    if (slot != formatter && owns) {
        delete slot;
    }
    slot = formatter;
    owns = newOwns;
}

} // namespace

bool SR_NumberToName(CSRComponent *component, std::uint32_t kind, std::uint32_t &v) {
    if (kind == 3) {
        v = component->GetUid();
        return true;
    }
    if (kind == 4) {
        v = component->GetIndex();
        return true;
    }
    std::int32_t value = 0;
    if (kind != 2 || !SR_GetValueAsInt32(component, &value)) {
        return false;
    }
    v = static_cast<std::uint32_t>(value);
    return true;
}

SRUIDNameEntry::~SRUIDNameEntry() {
    Replace(valueFormatter, ownsValueFormatter, nullptr, false);
    Replace(uidFormatter, ownsUidFormatter, nullptr, false);
    Replace(indexFormatter, ownsIndexFormatter, nullptr, false);
}

void SRUIDNameEntry::SetValueFormatter(CSRUIDNameEntryInfo *formatter, bool owns) {
    Replace(valueFormatter, ownsValueFormatter, formatter, owns);
}
void SRUIDNameEntry::SetUidFormatter(CSRUIDNameEntryInfo *formatter, bool owns) {
    Replace(uidFormatter, ownsUidFormatter, formatter, owns);
}
void SRUIDNameEntry::SetIndexFormatter(CSRUIDNameEntryInfo *formatter, bool owns) {
    Replace(indexFormatter, ownsIndexFormatter, formatter, owns);
}

SRUIDNameEntry *SRUIDNameEntry::GetSubName(std::uint32_t uid, bool create, bool exclusive) {
    if (!subNames) {
        subNames = std::make_unique<RecordMap>();
    }
    return GetOrAdd(*subNames, uid, create, exclusive);
}

SRUIDNameEntry *SRUIDNameEntry::AddSubName(std::uint32_t uid, const char *name) {
    SRUIDNameEntry *record = GetSubName(uid, true, true);
    if (record != nullptr) {
        record->name.AssignText(name != nullptr ? name : "", ZRTL::kAll);
    }
    return record;
}

SRUIDNameEntry *SRUIDNameEntry::FindSubName(std::uint32_t uid) {
    return GetSubName(uid, false, false);
}

SRUIDNameEntry *CSRType::FindOrCreateUIDName(std::uint32_t uid, bool create, bool exclusive) {
    return GetOrAdd(uidNames_, uid, create, create && exclusive);
}

SRUIDNameEntry *CSRType::AddUIDName(std::uint32_t uid, const char *name) {
    SRUIDNameEntry *record = FindOrCreateUIDName(uid, true, true);
    if (record != nullptr) {
        record->name.AssignText(name != nullptr ? name : "", ZRTL::kAll);
    }
    return record;
}

SRUIDNameEntry *CSRType::FindUIDName(std::uint32_t uid) const {
    return Lookup(&uidNames_, uid);
}

SRUIDNameEntry *SR_AddUIDName(std::int32_t typeId, std::uint32_t uid, const char *name) {
    CSRType *type = SR_FindType(typeId);
    return type != nullptr ? type->AddUIDName(uid, name) : nullptr;
}

SRUIDNameEntry *SR_FindNameEntry(const CSRComponent *parent, std::uint32_t uid) {
    if (parent == nullptr) {
        return nullptr;
    }
    CSRType *t = parent->GetType();
    if (t == nullptr) {
        return nullptr;
    }
    for (const CSRType *c = t; c != nullptr; c = c->GetBase()) {
        if (SRUIDNameEntry *found = c->FindUIDName(uid)) {
            return found;
        }
    }
    for (const CSRType *c : t->KindOfSet()) {
        if (SRUIDNameEntry *found = c->FindUIDName(uid)) {
            return found;
        }
    }
    for (const CSRType *c : t->ExtraBases()) {
        if (SRUIDNameEntry *found = c->FindUIDName(uid)) {
            return found;
        }
    }
    if (SRUIDNameEntry *own = SR_FindNameEntry(parent->GetParent(), parent->GetUid())) {
        return own->FindSubName(uid);
    }
    return nullptr;
}

CSRUIDNameEntryInfo_ComplexEnumSepString::CSRUIDNameEntryInfo_ComplexEnumSepString(const char *names,
                                                                                   char separator,
                                                                                   bool bitSet)
    : separator_(separator), bitSet_(bitSet) {
    names_.AssignText(names != nullptr ? names : "", ZRTL::kAll);
}

int CSRUIDNameEntryInfo_ComplexEnumSepString::Describe(CSRComponent *component, ZRTL::CStringBuf &text,
                                                       std::uint32_t kind) {
    std::uint64_t v = 0;
    if (kind == 2) {
        SRVariantValue value;
        if (!SR_GetValueAsVariant(&value, component) ||
            !SR_ValueToUInt64(&v, value.valueType, &value.value)) {
            return SR_FORMAT_NOT_HANDLED;
        }
    } else if (kind == 3) {
        v = component->GetUid();
    } else if (kind == 4) {
        v = component->GetIndex();
    } else {
        return SR_FORMAT_NOT_HANDLED;
    }
    const std::uint32_t tokens = names_.CountFields(separator_);
    if (!bitSet_) {
        if (v >= tokens) {
            return SR_FORMAT_NOT_HANDLED;
        }
        return names_.AppendFieldTo(text, static_cast<std::uint32_t>(v), separator_) ? SR_FORMAT_WRITTEN
                                                                                     : SR_FORMAT_NOT_HANDLED;
    }
    bool first = true;
    for (std::uint32_t bit = 0; bit < 64; ++bit) {
        if ((v >> bit & 1) == 0) {
            continue;
        }
        if (!first) {
            text.AppendChar(separator_);
        }
        first = false;
        if (bit < tokens) {
            names_.AppendFieldTo(text, bit, separator_);
        }
    }
    return SR_FORMAT_WRITTEN;
}

int CSRUIDNameEntryInfo_ComplexEnumWin::Describe(CSRComponent *component, ZRTL::CStringBuf &text,
                                                 std::uint32_t kind) {
    std::uint32_t v = 0;
    if (function_ == nullptr || !SR_NumberToName(component, kind, v)) {
        return SR_FORMAT_NOT_HANDLED;
    }
    char buffer[1024] = {};
    std::uint32_t length = function_(buffer, v);
    if (length > sizeof buffer - 1) {
        length = sizeof buffer - 1;
    }
    text.AppendText(buffer, length);
    return length != 0 ? SR_FORMAT_WRITTEN : SR_FORMAT_NOT_HANDLED;
}

int CSRUIDNameEntryInfo_GUIIdx::Describe(CSRComponent *component, ZRTL::CStringBuf &text,
                                         std::uint32_t kind) {
    std::uint32_t v = 0;
    if (!SR_NumberToName(component, kind, v)) {
        return SR_FORMAT_NOT_HANDLED;
    }
    const auto n = static_cast<std::int32_t>(v);
    if (n >= 1 && n <= 16) {
        text.AppendFormat("GUI:%02d", n);
    } else {
        text.AppendFormat("%d", n);
    }
    return SR_FORMAT_WITH_NUMBER;
}

int CSRUIDNameEntryInfo_SubUIDStr::Describe(CSRComponent *component, ZRTL::CStringBuf &text,
                                            std::uint32_t kind) {
    if (kind != 3 && kind != 4) {
        return SR_FORMAT_NOT_HANDLED;
    }
    CSRComponent *sub = component->FindSubComponent(uid_, SR_NONE);
    CSRSimpleValue_string *string = sub != nullptr ? sub->QueryAs<CSRSimpleValue_string>() : nullptr;
    if (string == nullptr) {
        return SR_FORMAT_NOT_HANDLED;
    }
    text.AppendString(string->GetLocalText());
    return SR_FORMAT_WITH_NUMBER;
}

ZRTL::CStringBuf SR_GetInfoText(CSRComponent *component, std::uint32_t kind) {
    ZRTL::CStringBuf text;
    if (component != nullptr) {
        component->GetInfo(text, kind);
    }
    return text;
}
