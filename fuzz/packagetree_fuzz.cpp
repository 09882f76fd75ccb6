// Package trees as they arrive from the debug box or another participant: the reader walks every
// list it can enter and copies what it reads into a writer whose buffer is smaller than the input.
// Neither may leave its buffer; the reader must come back to its top level.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzztarget.h"
#include "sr/component.h"
#include "sr/packagetree.h"
#include "sr/startup.h"

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::uint32_t kGuardBytes = 16;

bool CarriesList(std::uint32_t id) {
    switch (id) {
    case SR_PKG_CONNECT:
    case SR_PKG_COMMAND_LIST:
    case SR_PKG_ADD_CLIENTS:
    case SR_PKG_CREATE:
    case SR_PKG_UPDATE:
    case SR_PKG_FETCH_NOTIFICATIONS:
    case SR_PKG_WHOLE_TREE:
    case SR_PKG_NOTIFICATIONS:
    case SR_PKG_PATH:
    case SR_PKG_LEAVING_TREE:
    case SR_PKG_COMMITTED:
    case SR_PKG_DIRECT_CALL:
    case SR_PKG_CALL_BODY:
    case SR_PKG_NOTIFICATION_LIST:
    case SR_PKG_CREATE_COMPLETE:
    case SR_PKG_SEQUENCED_TREE:
        return true;
    default:
        return false;
    }
}

bool AddressesComponent(std::uint32_t id) {
    return id == SR_PKG_CREATE || id == SR_PKG_UPDATE || id == SR_PKG_PATH || id == SR_PKG_CREATE_COMPLETE ||
           id == SR_PKG_REMOVE;
}

void CheckLevel(const PackageTreeReader &reader, const PackageTreeReaderLevel *level, std::uint32_t size) {
    if (level->owner != &reader || level->cursor > size || level->start > size ||
        level->size > size - level->start)
        __builtin_trap();
}

void Walk(PackageTreeReader &reader, PackageTreeReaderLevel *level, CPackageTreeWriter &writer,
          std::uint32_t size, int depth) {
    for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
        CheckLevel(reader, level, size);
        const std::uint32_t id = level->id;
        CPackageTreeWriterLevel *out = writer.Current();
        writer.BeginPackage(out, id, static_cast<std::int32_t>(level->length) - 14);
        if (AddressesComponent(id)) {
            writer.WriteVarUInt(out, PackageTreeReader_ReadVarUInt(level));
            writer.WriteVarUInt(out, PackageTreeReader_ReadVarUInt(level));
            writer.WriteVarUInt(out, PackageTreeReader_ReadVarUInt(level));
        }
        if (CarriesList(id)) {
            PackageTreeReaderLevel *inner = PackageTreeReader_EnterSubPackageList(&reader);
            writer.EnterSubPackageList();
            Walk(reader, inner, writer, size, depth + 1);
            const std::uint32_t flags = id & SR_LEAVE_KEEP;
            level = PackageTreeReader_LeaveSubPackageList(&reader, flags);
            writer.LeaveSubPackageList(flags);
            if (reader.levelCount + reader.excessLevels != static_cast<std::uint32_t>(depth))
                __builtin_trap();
        }
        switch (id % 5) {
        case 0:
            writer.WriteString(out, PackageTreeReader_ReadString(level));
            break;
        case 1:
            writer.WriteVarSInt64(out, PackageTreeReader_ReadVarSInt64(level));
            break;
        case 2:
            writer.WriteVarUInt64(out, PackageTreeReader_ReadVarUInt64(level));
            break;
        case 3: {
            char text[8];
            PackageTreeReader_CopyString(level, text, sizeof text);
            writer.WriteString(out, text);
            break;
        }
        default:
            writer.WriteUInt32(out, PackageTreeReader_ReadUInt32(level));
            break;
        }
        std::uint8_t rest[64];
        const std::uint32_t n = std::min<std::uint32_t>(PackageTreeReader_Remaining(level), sizeof rest);
        if (PackageTreeReader_ReadBytes(level, rest, n))
            writer.WriteBytes(out, rest, n, false);
        CheckLevel(reader, level, size);
    }
}

} // namespace

QVX_FUZZ_TARGET(packagetree) {
    if (size > 1u << 20)
        return;
    const auto treeSize = static_cast<std::uint32_t>(size);
    // A copy of exactly the input's size, so that the sanitizer sees a read past it.
    std::unique_ptr<std::uint8_t[]> tree(new std::uint8_t[treeSize ? treeSize : 1]);
    if (size)
        std::memcpy(tree.get(), data, size);
    const std::uint32_t capacity = treeSize / 2 + (size ? data[0] % 8 : 0);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity + kGuardBytes]);
    std::memset(out.get(), kGuard, capacity + kGuardBytes);

    PackageTreeReader reader;
    CPackageTreeWriter writer(out.get(), capacity);
    Walk(reader, PackageTreeReader_Init(&reader, tree.get(), treeSize), writer, treeSize, 0);
    if (reader.levelCount != 0 || reader.excessLevels != 0)
        __builtin_trap();
    const std::uint32_t written = writer.Finish();
    if (written > capacity)
        __builtin_trap();
    for (std::uint32_t i = capacity; i < capacity + kGuardBytes; ++i)
        if (out[i] != kGuard)
            __builtin_trap();
    // What the writer made is a sound tree: read again, it is not damaged.
    PackageTreeReader again;
    PackageTreeReaderLevel *top = PackageTreeReader_Init(&again, out.get(), written);
    while (PackageTreeReader_Next(top)) {
    }
    if (written && again.damaged)
        __builtin_trap();

    // The same bytes as a change tree received by a participant's root: whatever it holds, the tree
    // stays walkable and the reader comes back to its top level.
    if (SR_GetRoot() == nullptr && SR_InitComponentTree(0) != SR_OK)
        return;
    SRComponentCreateInfo info;
    info.typeId = 1;
    info.uid = 0;
    info.flags = SR_FLAG_HOSTKNOWN;
    CSRComponent root(info);
    PackageTreeReader receive;
    PackageTreeReader_Init(&receive, tree.get(), treeSize);
    SRReaderContext context;
    context.reader = &receive;
    root.ReceivePackageList(context);
    if (receive.levelCount != 0 || receive.excessLevels != 0)
        __builtin_trap();
}
