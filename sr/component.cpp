#include "sr/component.h"

#include <new>

#include "sr/types.h"
#include "sr/uidnames.h"
#include "win/input/area.h"

namespace {

// A tree holds at most 16 levels, the root counted.
constexpr std::uint32_t kMaxAncestorsOfParent = 14;

std::uint32_t CountAncestors(const CSRComponent *component) {
    std::uint32_t n = 0;
    for (const CSRComponent *p = component->GetParent(); p != nullptr; p = p->GetParent()) {
        ++n;
    }
    return n;
}

// Keeps the first status other than 1.
void KeepFirst(int &result, int status) {
    if (result == SR_OK && status != SR_OK) {
        result = status;
    }
}

} // namespace

CSRComponent::CSRComponent(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags) {
    type_ = SR_GetDefaultType();
    realType_ = type_;
    valid_ = SetCreateInfo(createInfo, extraFlags);
}

CSRComponent::CSRComponent(std::uint32_t extraFlags) {
    type_ = SR_GetDefaultType();
    realType_ = type_;
    flags_ |= extraFlags;
}

bool CSRComponent::SetCreateInfo(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags) {
    flags_ =
        (flags_ & ~(SR_FLAG_LOCALE | SR_FLAG_HOSTKNOWN | SR_FLAG_REMOTE)) | createInfo.flags | extraFlags;
    uid_ = createInfo.uid;
    index_ = createInfo.index;
    if (createInfo.type != nullptr) {
        type_ = createInfo.type;
    } else if (createInfo.typeId != -1) {
        type_ = SR_FindType(createInfo.typeId);
    }
    if ((uid_ == SR_NONE && index_ == SR_NONE) || type_ == nullptr || realType_ == nullptr) {
        flags_ |= SR_FLAG_LOCALE;
    }
    CSRComponent *parent = createInfo.parent;
    if (parent != nullptr && parent->IsLocale()) {
        flags_ |= SR_FLAG_LOCALE;
    }
    bool valid = true;
    if (parent != nullptr) {
        if (parent == this || CountAncestors(parent) > kMaxAncestorsOfParent) {
            valid = false;
        } else {
            valid = SetParent(parent);
        }
    }
    if (!valid) {
        flags_ |= SR_FLAG_LOCALE;
        return false;
    }
    if ((flags_ & (SR_FLAG_LOCALE | SR_FLAG_REMOTE)) == 0) {
        MarkChangedUpwards(SR_CHANGE_CREATE);
        if ((flags_ & SR_FLAG_HOSTKNOWN) == 0) {
            flags_ |= SR_FLAG_NEW;
        }
    }
    if (parent != nullptr && (parent->flags_ & SR_FLAG_IN_TRANSFER) != 0) {
        flags_ |= SR_FLAG_IN_TRANSFER;
    }
    return true;
}

void CSRComponent::SetClassType(std::int32_t typeId) {
    realType_ = SR_FindType(typeId);
    if (type_ == nullptr ||
        (realType_ != nullptr && realType_->IsTypeOf(static_cast<std::int32_t>(type_->GetId())))) {
        type_ = realType_;
    }
}

bool CSRComponent::SetParent(CSRComponent *newParent) {
    if (newParent == parent_) {
        return true;
    }
    // Refused before detaching: a failed move leaves the component where it was.
    if (newParent == this) {
        return false;
    }
    if (parent_ != nullptr) {
        DetachFromParent();
    }
    if (newParent == nullptr) {
        return true;
    }
    if (!newParent->AddSubComponent(this)) {
        return false;
    }
    parent_ = newParent;
    if (IsLocale()) {
        return true;
    }
    newParent->MarkChangedUpwards(changeFlags_ & (SR_CHANGE_VALUE | SR_CHANGE_DATA | SR_CHANGE_PASS_ON |
                                                  SR_CHANGE_CREATE_WRITTEN | SR_CHANGE_CREATE));
    if ((newParent->flags_ & SR_FLAG_IN_TRANSFER) != 0) {
        SetFlagsRecursive(SR_FLAG_IN_TRANSFER, true, true);
    }
    return true;
}

bool CSRComponent::AddSubComponent(CSRComponent *child) {
    if (child == nullptr || child->parent_ == this) {
        return true;
    }
    if (!subComponents_) {
        subComponents_.reset(new (std::nothrow) ZRTL::PtrArray<CSRComponent *>());
        if (!subComponents_) {
            return false;
        }
    }
    if (!subComponents_->Append(child)) {
        return false;
    }
    const std::uint32_t position = subComponents_->Count() - 1;
    CSRComponent *oldParent = child->parent_;
    child->parent_ = this;
    bool indexed = false;
    bool ok = true;
    if (child->uid_ != SR_NONE) {
        try {
            if (!subComponentIndex_) {
                subComponentIndex_ = std::make_unique<SRComponentIndexMap>();
            }
            indexed = subComponentIndex_->emplace(SRComponentKey{child->uid_, child->index_}, child).second;
        } catch (const std::bad_alloc &) {
            indexed = false;
        }
        ok = indexed;
    }
    if (ok) {
        SRLocalChildRecord record{child, position, 1};
        const int status = RaiseLocalSubComponentCreate(record);
        if (status == SR_OK && record.flag != 0) {
            if (oldParent != nullptr && oldParent != this) {
                child->parent_ = oldParent;
                child->DetachFromParent();
                child->parent_ = this;
            }
            return true;
        }
    }
    if (indexed) {
        subComponentIndex_->erase(SRComponentKey{child->uid_, child->index_});
    }
    child->parent_ = oldParent;
    // Observers of event 12 may have added children of their own behind this one.
    const std::int64_t at = ZRTL::PtrArrayIndexOf(*subComponents_, child);
    if (at >= 0) {
        subComponents_->RemoveRange(static_cast<std::uint32_t>(at), 1);
    }
    return false;
}

void CSRComponent::DetachFromParent() {
    if (parent_ == nullptr || !parent_->subComponents_) {
        return;
    }
    const std::int64_t at = ZRTL::PtrArrayIndexOf(*parent_->subComponents_, this);
    if (at >= 0) {
        parent_->RemoveSubComponentAt(static_cast<std::uint32_t>(at));
    }
}

void CSRComponent::RemoveSubComponentAt(std::uint32_t position) {
    if (!subComponents_ || position >= subComponents_->Count()) {
        return;
    }
    CSRComponent *child = (*subComponents_)[position];
    if (child != nullptr) {
        child->WriteRemovePackage();
        if (child->parent_ == this) {
            child->parent_ = nullptr;
        }
    }
    SRLocalChildRecord record{child, position, 0};
    RaiseLocalSubComponentRemove(record);
    if (child != nullptr && subComponentIndex_) {
        auto found = subComponentIndex_->find(SRComponentKey{child->uid_, child->index_});
        if (found != subComponentIndex_->end() && found->second == child) {
            subComponentIndex_->erase(found);
        }
    }
    // An observer of event 11 may have changed the array; the child is looked up again.
    const std::int64_t at = ZRTL::PtrArrayIndexOf(*subComponents_, child);
    if (at >= 0) {
        subComponents_->RemoveRange(static_cast<std::uint32_t>(at), 1);
    }
}

CSRComponent::~CSRComponent() {
    DestroyContents();
}

void CSRComponent::DestroyContents() {
    flags_ |= SR_FLAG_DESTROYING;
    if ((flags_ & SR_FLAG_REMOVE_NOTIFIED) == 0) {
        flags_ |= SR_FLAG_REMOVE_NOTIFIED;
        Raise(ON_LOCAL_REMOVE, nullptr);
        WriteRemovePackage();
        SRLocalChildRecord all{nullptr, 0, 1};
        CSRComponent::RaiseLocalSubComponentRemove(all);
        if (subComponentIndex_) {
            subComponentIndex_->clear();
        }
        if (subComponents_) {
            // Plain sub-components first: links, lock nodes and junctions still see their removal.
            for (int pass = 0; pass < 2; ++pass) {
                for (std::uint32_t i = 0; subComponents_ && i < subComponents_->Count(); ++i) {
                    CSRComponent *child = (*subComponents_)[i];
                    if (child == nullptr || ((child->flags_ & SR_FLAG_LATE_DELETE) != 0) != (pass == 1)) {
                        continue;
                    }
                    if (child->parent_ == this) {
                        child->parent_ = nullptr;
                    }
                    delete child;
                    (*subComponents_)[i] = nullptr;
                }
            }
            subComponents_.reset();
        }
    }
    if (parent_ != nullptr) {
        DetachFromParent();
        parent_ = nullptr;
    }
    subComponentIndex_.reset();
    observerBlock_.reset();
    flags_ |= SR_FLAG_DESTROYED;
    subComponents_.reset();
    name_.reset();
}

bool CSRComponent::IsValid() const {
    return valid_;
}

bool CSRComponent::FormatValue(ZRTL::CStringBuf &) {
    return false;
}

void CSRComponent::Describe(const char *prefix, const char *) {
    ZRTL::CStringBuf line;
    line.AppendFormat("%sN:%s", prefix != nullptr ? prefix : "", GetName());
    const std::uint32_t valueAt = line.Length();
    line.AppendText(" V:<", 4);
    if (GetInfo(line, 2)) {
        line.AppendChar('>');
    } else {
        line.SetLength(valueAt, ' ');
    }
    line.AppendText(" UID:", 5);
    GetInfo(line, 3);
    line.AppendText(" IDX:", 5);
    GetInfo(line, 4);
    if (type_ != nullptr) {
        line.AppendFormat(" TN:%s TID:%u", type_->GetName(), type_->GetId());
    } else {
        line.AppendText(" T:nullptr", 10);
    }
    if (realType_ != nullptr) {
        line.AppendFormat(" RTN:%s RTID:%u", realType_->GetName(), realType_->GetId());
    } else {
        line.AppendText(" RT:nullptr", 11);
    }
    if (IsLocale()) {
        line.AppendText(" LOCALE", 7);
    }
    if ((flags_ & SR_FLAG_STATIC) != 0) {
        line.AppendText(" STATIC", 7);
    }
    line.AppendFormat(" (0x%x)", flags_);
    if (changeFlags_ != 0) {
        line.AppendFormat(" EV:0x%x", changeFlags_);
    }
    AREA_PrintSelected(line.Text());
}

namespace {

// The formatter of the component's UID-name entry for kind 2, 3 or 4.
CSRUIDNameEntryInfo *FormatterOf(const CSRComponent *component, std::uint32_t kind) {
    SRUIDNameEntry *record = SR_FindNameEntry(component->GetParent(), component->GetUid());
    if (record == nullptr) {
        return nullptr;
    }
    return kind == 2 ? record->valueFormatter : kind == 3 ? record->uidFormatter : record->indexFormatter;
}

int RunFormatter(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) {
    CSRUIDNameEntryInfo *formatter = FormatterOf(component, kind);
    return formatter != nullptr ? formatter->Describe(component, text, kind) : SR_FORMAT_NOT_HANDLED;
}

void AppendUid(ZRTL::CStringBuf &text, std::uint32_t uid) {
    if (uid == SR_NONE) {
        text.AppendText("unknown", 7);
    } else if (uid == SR_ANY) {
        text.AppendText("any", 3);
    } else {
        text.AppendFormat("%u", uid);
    }
}

} // namespace

bool CSRComponent::GetInfo(ZRTL::CStringBuf &text, std::uint32_t kind) {
    const std::uint32_t start = text.Length();
    switch (kind & 15) {
    case 1:
        text.AppendText(GetName(), ZRTL::kAll);
        break;
    case 2: {
        const int answer = RunFormatter(this, text, 2);
        if (answer == SR_FORMAT_WITH_NUMBER) {
            const std::uint32_t open = text.Length();
            text.AppendText(" (", 2);
            if (FormatValue(text)) {
                text.AppendChar(')');
            } else {
                text.SetLength(open, ' ');
            }
        } else if (answer == SR_FORMAT_NOT_HANDLED) {
            FormatValue(text);
        }
        break;
    }
    case 3: {
        const int answer = RunFormatter(this, text, 3);
        if (answer == SR_FORMAT_WITH_NUMBER) {
            text.AppendText(" (", 2);
            AppendUid(text, uid_);
            text.AppendChar(')');
        } else if (answer == SR_FORMAT_NOT_HANDLED) {
            AppendUid(text, uid_);
        }
        break;
    }
    case 4: {
        const int answer = RunFormatter(this, text, 4);
        if (answer == SR_FORMAT_WITH_NUMBER) {
            text.AppendFormat(" (%u)", index_);
        } else if (answer == SR_FORMAT_NOT_HANDLED) {
            if (index_ == SR_NONE) {
                text.AppendChar('#');
            } else {
                text.AppendFormat("%u", index_);
            }
        }
        break;
    }
    case 5:
    case 9:
        if (type_ == nullptr) {
            text.AppendChar('#');
        } else if ((kind & 15) == 5) {
            text.AppendFormat("%u", type_->GetId());
        } else {
            text.AppendText(type_->GetName(), ZRTL::kAll);
        }
        break;
    case 6:
    case 10:
        if (realType_ == nullptr) {
            text.AppendChar('#');
        } else if ((kind & 15) == 6) {
            text.AppendFormat("%u", realType_->GetId());
        } else {
            text.AppendText(realType_->GetName(), ZRTL::kAll);
        }
        break;
    case 7:
        if (IsLocale()) {
            text.AppendText("LOCALE,", 7);
        }
        if ((flags_ & SR_FLAG_STATIC) != 0) {
            text.AppendText("STATIC,", 7);
        }
        text.AppendFormat("(0x%x)", flags_);
        break;
    case 11:
    case 12: {
        ZRTL::CStringBuf own;
        if (RunFormatter(this, own, (kind & 15) == 11 ? 3 : 4) != SR_FORMAT_WITH_NUMBER) {
            return false;
        }
        text.AppendString(own);
        return true;
    }
    case 13:
        return RunFormatter(this, text, 2) != SR_FORMAT_NOT_HANDLED;
    case 15:
        text.AppendChar('#');
        break;
    default:
        return false;
    }
    return text.Length() > start;
}

SRObserverBlock *CSRComponent::GetObserverBlock() {
    if (!observerBlock_) {
        observerBlock_.reset(new (std::nothrow) SRObserverBlock(this));
    }
    return observerBlock_.get();
}

int CSRComponent::VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) {
    int result = SR_OK;
    if (includeSelf) {
        SRBroadcastRecord record;
        record.code = data;
        KeepFirst(result, RaiseLocalBroadcastEvent(record));
        if (parent_ != nullptr) {
            SRSubBroadcastRecord sub;
            sub.component = this;
            sub.code = data;
            sub.uid = uid_;
            sub.index = index_;
            KeepFirst(result, parent_->RaiseSubComponentLocalBroadcastEvent(sub));
        }
    }
    if (depth == -1 || depth > 0) {
        const std::int32_t next = depth == -1 ? -1 : depth - 1;
        for (std::uint32_t i = 0; subComponents_ && i < subComponents_->Count(); ++i) {
            CSRComponent *child = (*subComponents_)[i];
            if (child != nullptr) {
                KeepFirst(result, child->VisitSubtree(data, true, next));
            }
        }
    }
    return result;
}

int CSRComponent::Raise(SRNotificationEvent event, void *record) {
    if (!observerBlock_) {
        return SR_OK;
    }
    return observerBlock_->Notify(this, event, record, false);
}

int CSRComponent::RaiseLocalSubComponentRemove(SRLocalChildRecord &record) {
    return Raise(ON_LOCAL_SUBCOMPONENTREMOVE, &record);
}
int CSRComponent::RaiseLocalSubComponentCreate(SRLocalChildRecord &record) {
    return Raise(ON_LOCAL_SUBCOMPONENTCREATE, &record);
}
int CSRComponent::RaiseLocalBroadcastEvent(SRBroadcastRecord &record) {
    return Raise(ON_LOCALBROADCASTEVENT, &record);
}
int CSRComponent::RaiseSubComponentLocalBroadcastEvent(SRSubBroadcastRecord &record) {
    return Raise(ON_SUBCOMPONENTLOCALBROADCASTEVENT, &record);
}
int CSRComponent::RaiseSubComponentDataUpdated(SRSubValueChangeRecord &record) {
    return Raise(ON_SUBCOMPONENT_DATA_UPDATED, &record);
}
int CSRComponent::RaiseAnySubComponentDataUpdated(void *record) {
    return Raise(ON_ANY_SUBCOMPONENT_DATA_UPDATED, record);
}
int CSRComponent::RaiseBroadcastEvent(SRBroadcastRecord &record) {
    return Raise(ON_BROADCASTEVENT, &record);
}
int CSRComponent::RaiseSubComponentBroadcastEvent(SRSubBroadcastRecord &record) {
    return Raise(ON_SUBCOMPONENTBROADCASTEVENT, &record);
}
int CSRComponent::RaiseNewSubComponent(SRComponentRecord &record) {
    return Raise(ON_NEW_SUBCOMPONENT, &record);
}
int CSRComponent::RaiseNewSubComponentTransferred(SRTransferredRecord &record) {
    return Raise(ON_NEW_SUBCOMPONENT_TRANSFERRED, &record);
}
int CSRComponent::RaiseNewComponentTransferred(void *record) {
    return Raise(ON_NEW_COMPONENT_TRANSFERRED, record);
}
int CSRComponent::RaiseRemoveSubComponent(SRComponentRecord &record) {
    return Raise(ON_REMOVE_SUBCOMPONENT, &record);
}
int CSRComponent::RaiseEvent14(SRComponentRecord &record) {
    return Raise(ON_REMOVE_TRANSFERRED, &record);
}
int CSRComponent::RaiseDataUpdated(SRValueChangeRecord &record) {
    return Raise(ON_DATA_UPDATED, &record);
}

int CSRComponent::HandleRequest(SRRequestContext &context) {
    if (!IsLocale() && context.status == SR_OK) {
        context.status = SR_NOT_SUPPORTED;
    }
    return SR_OK;
}

int CSRComponent::WriteValuePackage(std::uint32_t, SRWriterContext &) {
    return SR_OK;
}

void *CSRComponent::QueryCached(SRCastFunction castFunction) {
    for (int tries = 0; tries < 4; ++tries) {
        const std::uint32_t slot = castCursor_ & 3;
        if (castKeys_[slot] == castFunction) {
            return castResults_[slot];
        }
        ++castCursor_;
    }
    ++castCursor_;
    const std::uint32_t slot = castCursor_ & 3;
    castKeys_[slot] = castFunction;
    castResults_[slot] = castFunction(this);
    return castResults_[slot];
}

void CSRComponent::MarkChangedUpwards(std::uint32_t bits) {
    for (CSRComponent *c = this; c != nullptr; c = c->parent_) {
        if (c->IsLocale() || (c->changeFlags_ & bits) == bits) {
            return;
        }
        c->changeFlags_ |= bits;
    }
}

void CSRComponent::MarkChangedRecursive(std::uint32_t bits) {
    if (IsLocale()) {
        return;
    }
    changeFlags_ |= bits;
    for (std::uint32_t i = 0; subComponents_ && i < subComponents_->Count(); ++i) {
        if (CSRComponent *child = (*subComponents_)[i]) {
            child->MarkChangedRecursive(bits);
        }
    }
}

void CSRComponent::SetFlagsRecursive(std::uint32_t bits, bool onSelf, bool recurse) {
    if (onSelf) {
        flags_ |= bits;
    }
    for (std::uint32_t i = 0; recurse && subComponents_ && i < subComponents_->Count(); ++i) {
        if (CSRComponent *child = (*subComponents_)[i]) {
            child->SetFlagsRecursive(bits, true, true);
        }
    }
}

void CSRComponent::ClearFlagsRecursive(std::uint32_t bits, bool onSelf, bool recurse) {
    if (onSelf) {
        flags_ &= ~bits;
    }
    for (std::uint32_t i = 0; recurse && subComponents_ && i < subComponents_->Count(); ++i) {
        if (CSRComponent *child = (*subComponents_)[i]) {
            child->ClearFlagsRecursive(bits, true, true);
        }
    }
}

void CSRComponent::SetAliveRecursive(bool on) {
    if (on) {
        SetFlagsRecursive(SR_FLAG_ALIVE, true, true);
    } else {
        ClearFlagsRecursive(SR_FLAG_ALIVE, true, true);
    }
}

const char *CSRComponent::GetName() {
    if (name_ && !name_->IsEmpty()) {
        return name_->Text();
    }
    if (SRUIDNameEntry *record = SR_FindNameEntry(parent_, uid_);
        record != nullptr && !record->name.IsEmpty()) {
        return record->name.Text();
    }
    if (CSRType *type = GetType(); type != nullptr) {
        return type->GetName();
    }
    return "Component";
}

void CSRComponent::SetName(const char *name) {
    if (!name_) {
        name_.reset(new (std::nothrow) ZRTL::CStringBuf());
        if (!name_) {
            return;
        }
    }
    name_->AssignText(name != nullptr ? name : "", ZRTL::kAll);
}

std::int32_t CSRComponent::GetTypeId() const {
    return type_ != nullptr ? static_cast<std::int32_t>(type_->GetId()) : -1;
}

CSRType *CSRComponent::GetType() const {
    return type_ != nullptr ? type_ : SR_GetDefaultType();
}

CSRComponent *CSRComponent::GetRoot() {
    CSRComponent *c = this;
    while (c->parent_ != nullptr) {
        c = c->parent_;
    }
    return c;
}

std::uint32_t CSRComponent::GetSubComponentCount() const {
    return subComponents_ ? subComponents_->Count() : 0;
}

CSRComponent *CSRComponent::GetSubComponentAt(std::uint32_t position) const {
    return subComponents_ && position < subComponents_->Count() ? (*subComponents_)[position] : nullptr;
}

std::uint32_t SR_GetUid(const CSRComponent *component) {
    return component != nullptr ? component->GetUid() : SR_NONE;
}
std::uint32_t SR_GetIndex(const CSRComponent *component) {
    return component != nullptr ? component->GetIndex() : SR_NONE;
}
std::int32_t SR_GetTypeId(const CSRComponent *component) {
    return component != nullptr ? component->GetTypeId() : -1;
}
CSRType *SR_GetType(const CSRComponent *component) {
    return component != nullptr ? component->GetType() : SR_GetDefaultType();
}
bool SR_IsTypeOf(const CSRComponent *component, std::int32_t typeId) {
    if (component == nullptr) {
        return false;
    }
    CSRType *type = component->GetType();
    return type != nullptr && type->IsTypeOf(typeId);
}
void SR_DeleteComponent(CSRComponent **cell) {
    if (cell == nullptr || *cell == nullptr) {
        return;
    }
    CSRComponent *component = *cell;
    *cell = nullptr;
    delete component;
}
int SR_VisitSubtree(CSRComponent *component, std::uint32_t data, bool includeSelf, std::int32_t depth) {
    return component != nullptr ? component->VisitSubtree(data, includeSelf, depth) : SR_OK;
}
