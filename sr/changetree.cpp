// Change trees: how change flags become path packages that address components by their triple,
// and how a received tree is applied level by level (creations, updates, completions, removals),
// with the observer events that the receiving side raises.
#include <new>
#include <vector>

#include "sr/component.h"
#include "sr/packagetree.h"
#include "sr/types.h"
#include "sr/values.h"

namespace {

// The room a path package needs in its list: header, a full triple and its list's end byte, with
// some left for what goes into the list.
constexpr std::uint32_t kPathRoom = 36;
constexpr std::uint32_t kOwnDataRoom = 15;
constexpr std::uint32_t kCreateKinds = SR_CHANGE_VALUE | SR_CHANGE_CREATE;

void NoteStatus(SRReaderContext &context, int status) {
    if (context.notificationStatus == SR_OK && status != SR_OK)
        context.notificationStatus = status;
}

void KeepFirst(int &status, int next) {
    if (status == SR_OK)
        status = next;
}

bool Overflowed(const SRWriterContext &context) {
    return context.overflow || context.writer->overflow;
}

int ShortOfRoom(SRWriterContext &context) {
    context.overflow = true;
    context.writer->overflow = true;
    return SR_OK;
}

// An estimate that lets the package take the rest of its list.
std::int32_t RestEstimate(const CPackageTreeWriterLevel *level) {
    const std::uint32_t room = CPackageTreeWriter_FreeRoom(level);
    return room ? static_cast<std::int32_t>(room) - 15 : -15;
}

// The sub-component a received creation asks for: the factory's class for (type, uid), a plain
// component without an item. Null with ignored set when the package is to be skipped.
CSRComponent *CreateReceived(CSRComponent *parent, const SRComponentAddress &address, bool &ignored) {
    ignored = true;
    if (SR_FindType(address.typeId) == nullptr)
        return nullptr;
    SRComponentCreateInfo info;
    info.typeId = address.typeId;
    info.uid = address.uid;
    info.index = address.index;
    info.parent = parent;
    info.flags = SR_FLAG_REMOTE | SR_FLAG_IN_TRANSFER;
    CSRComponent *created = nullptr;
    if (CSRComponentFactoryItemBase *item = parent->FindFactoryItem(address.typeId, address.uid)) {
        if (!item->enabled)
            return nullptr;
        created = item->Create(info);
    } else {
        created = new (std::nothrow) CSRComponent(info);
    }
    ignored = false;
    if (created != nullptr && !created->IsValid()) {
        // Too deep, or refused by an observer: not part of the tree, and nobody may reach it.
        delete created;
        ignored = true;
        return nullptr;
    }
    return created;
}

} // namespace

bool CSRComponent::WriteSubComponentHeader(CPackageTreeWriterLevel *level, std::int32_t typeId,
                                           std::uint32_t uid, std::uint32_t index) {
    return CPackageTreeWriter_WriteVarUInt(level, static_cast<std::uint32_t>(typeId) + 2) &&
           CPackageTreeWriter_WriteVarUInt(level, uid + 4) &&
           CPackageTreeWriter_WriteVarUInt(level, index + 1);
}

bool CSRComponent::ReadSubComponentHeader(PackageTreeReaderLevel *level, SRComponentAddress &address) {
    std::uint32_t type = 0, uid = 0, index = 0;
    const bool clean = PackageTreeReader_ReadsCleanly(level, [&] {
        type = PackageTreeReader_ReadVarUInt(level);
        uid = PackageTreeReader_ReadVarUInt(level);
        index = PackageTreeReader_ReadVarUInt(level);
    });
    if (clean)
        address = {static_cast<std::int32_t>(type - 2), uid - 4, index - 1};
    return clean;
}

int CSRComponent::WriteChanges(std::uint32_t kindMask, SRWriterContext &context) {
    if (IsLocale())
        return SR_OK;
    CPackageTreeWriter *writer = context.writer;
    for (std::uint32_t position = 0; position < GetSubComponentCount(); ++position) {
        CSRComponent *sub = GetSubComponentAt(position);
        if (sub == nullptr || (sub->GetChangeFlags() & kindMask) == 0)
            continue;
        const bool isNew =
            ((sub->GetFlags() & SR_FLAG_NEW) || (sub->GetChangeFlags() & SR_CHANGE_RECREATE)) &&
            !(sub->GetFlags() & SR_FLAG_HOSTKNOWN);
        CPackageTreeWriterLevel *level = writer->Current();
        if (Overflowed(context) || CPackageTreeWriter_FreeRoom(level) < kPathRoom)
            return ShortOfRoom(context);
        bool keep = true;
        if ((sub->GetFlags() & SR_FLAG_CREATE_SENT) && kindMask == SR_CHANGE_CREATE_WRITTEN) {
            writer->BeginPackage(level, SR_PKG_CREATE_COMPLETE, RestEstimate(level));
            sub->ClearFlags(SR_FLAG_CREATE_SENT);
        } else if (isNew) {
            writer->BeginPackage(level, SR_PKG_CREATE, RestEstimate(level));
            if (kindMask & kCreateKinds) {
                sub->ClearFlags(SR_FLAG_NEW);
                sub->SetFlags(SR_FLAG_CREATE_SENT);
                sub->MarkChangedUpwards(SR_CHANGE_CREATE_WRITTEN);
            }
        } else {
            writer->BeginPackage(level, SR_PKG_UPDATE, RestEstimate(level));
            keep = false;
        }
        WriteSubComponentHeader(level, sub->GetTypeId(), sub->GetUid(), sub->GetIndex());
        writer->EnterSubPackageList();
        const int status = sub->WriteChanges(kindMask, context);
        writer->LeaveSubPackageList(keep ? SR_LEAVE_KEEP : 0);
        if (status != SR_OK || Overflowed(context))
            return status;
    }
    if ((GetChangeFlags() & kindMask) == 0)
        return SR_OK;
    if (CPackageTreeWriter_FreeRoom(writer->Current()) < kOwnDataRoom)
        return ShortOfRoom(context);
    const int status = WriteValuePackage(kindMask, context);
    if (!Overflowed(context))
        ClearChangeFlags(kindMask);
    return status;
}

int CSRComponent::ReceivePackageList(SRReaderContext &context) {
    PackageTreeReaderLevel *level = context.reader->Current();
    int status = SR_OK;
    for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level))
        KeepFirst(status, ReceivePackage(context));
    if (GetChangeFlags() & SR_CHANGE_RECEIVED_BELOW) {
        NoteStatus(context, RaiseAnySubComponentDataUpdated(nullptr));
        ClearChangeFlags(SR_CHANGE_RECEIVED_BELOW);
    }
    return status;
}

int CSRComponent::ReceivePackage(SRReaderContext &context) {
    if (IsLocale())
        return SR_OK;
    PackageTreeReader *reader = context.reader;
    PackageTreeReaderLevel *level = reader->Current();
    const std::uint32_t id = level->id;
    switch (id) {
    case SR_PKG_REMOVE: {
        SRComponentAddress address;
        if (!ReadSubComponentHeader(level, address))
            return SR_OK;
        CSRComponent *sub = FindSubComponent(address.uid, address.index);
        if (sub == nullptr)
            return SR_OK;
        SRComponentRecord record{sub};
        NoteStatus(context, RaiseRemoveSubComponent(record));
        NoteStatus(context, sub->RaiseEvent14(record));
        // The removal came from outside: its destruction tells nobody again.
        sub->SetAliveRecursive(false);
        delete sub;
        return SR_OK;
    }
    case SR_PKG_EVENT: {
        SRBroadcastRecord record;
        SRVariantValue value;
        std::uint32_t valueType = 0;
        if (!PackageTreeReader_ReadsCleanly(level,
                                            [&] {
                                                record.code = PackageTreeReader_ReadVarUInt(level);
                                                valueType = PackageTreeReader_ReadUInt8(level);
                                            }) ||
            !SR_ReadTypedValue(level, valueType, &value, false))
            return SR_NOT_SUPPORTED;
        record.valueType = value.valueType;
        record.value = value.value;
        record.uid = GetUid();
        record.index = GetIndex();
        NoteStatus(context, RaiseBroadcastEvent(record));
        if (CSRComponent *parent = GetParent()) {
            SRSubBroadcastRecord subRecord{this,         record.code, record.valueType,
                                           record.value, record.uid,  record.index};
            NoteStatus(context, parent->RaiseSubComponentBroadcastEvent(subRecord));
        }
        return SR_OK;
    }
    case SR_PKG_CREATE:
    case SR_PKG_UPDATE:
    case SR_PKG_PATH:
    case SR_PKG_CREATE_COMPLETE:
        break;
    default:
        return SR_OK;
    }

    SRComponentAddress address;
    if (!ReadSubComponentHeader(level, address))
        return SR_OK;
    CSRComponent *sub = FindSubComponent(address.uid, address.index);
    if (sub != nullptr) {
        if (sub->GetTypeId() != address.typeId)
            return SR_OK;
        if ((sub->GetFlags() & (SR_FLAG_IN_TRANSFER | SR_FLAG_NEW)) == (SR_FLAG_IN_TRANSFER | SR_FLAG_NEW))
            sub->ClearFlags(SR_FLAG_NEW);
    } else {
        if (id != SR_PKG_CREATE)
            return SR_OK;
        bool ignored = false;
        sub = CreateReceived(this, address, ignored);
        if (sub == nullptr)
            return ignored ? SR_OK : SR_NO_MEMORY;
    }

    PackageTreeReader_EnterSubPackageList(reader);
    const int status = sub->ReceivePackageList(context);
    PackageTreeReader_LeaveSubPackageList(reader, 0);

    if (id == SR_PKG_CREATE_COMPLETE)
        sub->ClearFlagsRecursive(SR_FLAG_IN_TRANSFER, true, true);
    if (id == SR_PKG_CREATE) {
        SRComponentRecord record{sub};
        NoteStatus(context, RaiseNewSubComponent(record));
    }
    if (id == SR_PKG_CREATE_COMPLETE) {
        NoteStatus(context, sub->RaiseNewComponentTransferred(nullptr));
        SRTransferredRecord record{sub, address.uid, address.index, address.typeId};
        NoteStatus(context, RaiseNewSubComponentTransferred(record));
    }
    if (sub->GetChangeFlags() & SR_CHANGE_RECEIVED_DATA) {
        SRSubValueChangeRecord record;
        record.component = sub;
        record.uid = address.uid;
        record.index = address.index;
        NoteStatus(context, RaiseSubComponentDataUpdated(record));
        sub->ClearChangeFlags(SR_CHANGE_RECEIVED_DATA);
    }
    return status;
}

void CSRComponent::WriteRemovePackage() {
    // The other participants are reached through the shared-resource client; without one there is
    // nobody to tell.
}

int CSRComponent::ProcessRequestTree(SRRequestContext &context) {
    PackageTreeReader *reader = context.reader;
    CPackageTreeWriter *writer = context.writer;
    PackageTreeReaderLevel *level = reader->Current();
    int status = SR_OK;
    for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
        if (IsLocale())
            continue;
        if (level->id == SR_PKG_PATH) {
            SRComponentAddress address;
            if (!ReadSubComponentHeader(level, address))
                continue;
            CSRComponent *sub = FindSubComponent(address.uid, address.index);
            if (sub == nullptr || sub->GetTypeId() != address.typeId)
                continue;
            CPackageTreeWriterLevel *out = writer->Current();
            writer->BeginPackage(out, SR_PKG_PATH, RestEstimate(out));
            WriteSubComponentHeader(out, address.typeId, address.uid, address.index);
            PackageTreeReader_EnterSubPackageList(reader);
            writer->EnterSubPackageList();
            KeepFirst(status, sub->ProcessRequestTree(context));
            PackageTreeReader_LeaveSubPackageList(reader, 0);
            writer->LeaveSubPackageList(0);
        } else if (level->id == SR_PKG_CALL_BODY) {
            PackageTreeReaderLevel *items = PackageTreeReader_EnterSubPackageList(reader);
            writer->BeginPackageList(SR_PKG_CALL_BODY, -16);
            for (bool item = items->id != 0; item; item = PackageTreeReader_Next(items))
                KeepFirst(status, HandleRequest(context));
            PackageTreeReader_LeaveSubPackageList(reader, 0);
            writer->LeaveSubPackageList(0);
        }
    }
    return status;
}

bool CSRComponent::ReadPath(SRReaderContext &context, CSRComponent *component) {
    std::vector<CSRComponent *> chain;
    for (CSRComponent *c = component; c != nullptr && c->GetParent() != nullptr; c = c->GetParent())
        chain.push_back(c);
    std::size_t entered = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PackageTreeReaderLevel *level = context.reader->Current();
        SRComponentAddress address;
        if (level->id != SR_PKG_PATH || !ReadSubComponentHeader(level, address) ||
            address.typeId != (*it)->GetTypeId() || address.uid != (*it)->GetUid() ||
            address.index != (*it)->GetIndex()) {
            for (; entered > 0; --entered)
                PackageTreeReader_LeaveSubPackageList(context.reader, SR_LEAVE_KEEP);
            return false;
        }
        PackageTreeReader_EnterSubPackageList(context.reader);
        ++entered;
    }
    return true;
}

void CSRComponent::CloseWritePath(SRWriterContext &context, CSRComponent *ancestor) {
    for (CSRComponent *c = this; c != nullptr && c != ancestor; c = c->GetParent())
        context.writer->LeaveSubPackageList(0);
}
