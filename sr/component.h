// The node class of the shared-resource tree: identity under the parent, creation and state flags,
// change flags that travel up the tree, the sub-component array (event order) and the ordered index
// by (uid, index) (lookup order), paths, and the raise operations of the observer events.
//
// The tree belongs to the main thread; it has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>

#include "host/zrtl/containers.h"
#include "host/zrtl/stringbuf.h"
#include "sr/notification.h"

class CSRType;
class CPackageTreeWriter;
struct CPackageTreeWriterLevel;
struct PackageTreeReader;
struct PackageTreeReaderLevel;

// uid and index values with a meaning of their own.
inline constexpr std::uint32_t SR_NONE = 0xFFFFFFFFu; // no particular uid or index
inline constexpr std::uint32_t SR_ANY = 0xFFFFFFFEu;  // any uid

// Creation and state flags.
inline constexpr std::uint32_t SR_FLAG_STATIC = 0x001;
inline constexpr std::uint32_t SR_FLAG_LOCALE = 0x002;
inline constexpr std::uint32_t SR_FLAG_HOSTKNOWN = 0x004;
inline constexpr std::uint32_t SR_FLAG_REMOTE = 0x008;
inline constexpr std::uint32_t SR_FLAG_ALIVE = 0x010;
inline constexpr std::uint32_t SR_FLAG_DESTROYING = 0x020;
inline constexpr std::uint32_t SR_FLAG_NEW = 0x040;
inline constexpr std::uint32_t SR_FLAG_CREATE_SENT = 0x080;
inline constexpr std::uint32_t SR_FLAG_IN_TRANSFER = 0x100;
inline constexpr std::uint32_t SR_FLAG_REMOVE_NOTIFIED = 0x200;
inline constexpr std::uint32_t SR_FLAG_LATE_DELETE = 0x400;
inline constexpr std::uint32_t SR_FLAG_DESTROYED = 0x800;

// Change flags (and the change kinds, which are masks of them).
inline constexpr std::uint32_t SR_CHANGE_VALUE = 0x001;
inline constexpr std::uint32_t SR_CHANGE_RECREATE = 0x002;
inline constexpr std::uint32_t SR_CHANGE_LEAVE = 0x004;
inline constexpr std::uint32_t SR_CHANGE_DATA = 0x008;
inline constexpr std::uint32_t SR_CHANGE_REWRITE_DATA = 0x010;
inline constexpr std::uint32_t SR_CHANGE_PASS_ON = 0x020;
inline constexpr std::uint32_t SR_CHANGE_RECEIVED_DATA = 0x040;
inline constexpr std::uint32_t SR_CHANGE_RECEIVED_BELOW = 0x080;
inline constexpr std::uint32_t SR_CHANGE_CREATE_WRITTEN = 0x200;
inline constexpr std::uint32_t SR_CHANGE_CREATE = 0x400;

// Statuses of shared-resource operations.
inline constexpr int SR_OK = 1;
inline constexpr int SR_NOT_SUPPORTED = 10;
inline constexpr int SR_NO_MEMORY = 44;
inline constexpr int SR_INTERNAL = 255;

// The creation record of every component constructor and of the factory.
struct SRComponentCreateInfo {
    CSRType *type = nullptr;  // null: from typeId
    std::int32_t typeId = -1; // -1: none
    std::uint32_t uid = SR_NONE;
    std::uint32_t index = SR_NONE;
    CSRComponent *parent = nullptr;
    std::uint32_t flags = 0;
};

// The state of a change-tree write: the writer being filled and the flag that says more is to come.
struct SRWriterContext {
    CPackageTreeWriter *writer = nullptr;
    bool overflow = false;
};
// The state of applying a received tree: the reader on a package list and the first observer status
// other than 1 (it never stops the processing).
struct SRReaderContext {
    PackageTreeReader *reader = nullptr;
    int notificationStatus = SR_OK;
};
// A direct component call: the request being read and the answer being written.
struct SRRequestContext {
    PackageTreeReader *reader = nullptr;
    CPackageTreeWriter *writer = nullptr;
    int status = SR_OK;
};

// The address triple of a package that names a sub-component.
struct SRComponentAddress {
    std::int32_t typeId = -1;
    std::uint32_t uid = SR_NONE;
    std::uint32_t index = SR_NONE;
};

// Key order of the index: uid, then index, both unsigned.
struct SRComponentKey {
    std::uint32_t uid = 0;
    std::uint32_t index = 0;
    auto operator<=>(const SRComponentKey &) const = default;
};
using SRComponentIndexMap = std::map<SRComponentKey, CSRComponent *, std::less<>,
                                     ZRTL::MemAllocator<std::pair<const SRComponentKey, CSRComponent *>>>;

// A position in a component's index; invalid once the index changes.
class CSRSubComponentIterator {
public:
    CSRSubComponentIterator() = default;
    explicit CSRSubComponentIterator(SRComponentIndexMap::const_iterator position)
        : position_(position), set_(true) {}
    CSRComponent *Get() const { return position_->second; }
    void Next() { ++position_; }
    CSRComponent *operator*() const { return Get(); }
    CSRSubComponentIterator &operator++() {
        Next();
        return *this;
    }
    bool operator==(const CSRSubComponentIterator &other) const {
        return set_ == other.set_ && (!set_ || position_ == other.position_);
    }

private:
    SRComponentIndexMap::const_iterator position_{};
    bool set_ = false; // a component without index has only the empty range
};
struct CSRSubComponentRange {
    CSRSubComponentIterator first;
    CSRSubComponentIterator last;
    CSRSubComponentIterator begin() const { return first; }
    CSRSubComponentIterator end() const { return last; }
};

// A run-time cast from CSRComponent to one derived class or interface (null when it is not one).
using SRCastFunction = void *(*)(CSRComponent *component);
template <class T> void *SR_CastTo(CSRComponent *component);

class ICSRComponent_IndexHash;

class CSRComponent {
public:
    explicit CSRComponent(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags = 0);
    // Without parent, uid -1 and index -1.
    explicit CSRComponent(std::uint32_t extraFlags = 0);
    CSRComponent(const CSRComponent &) = delete;
    CSRComponent &operator=(const CSRComponent &) = delete;

    // The 24 operations, in slot order.
    virtual ~CSRComponent();
    virtual bool IsValid() const;
    virtual bool FormatValue(ZRTL::CStringBuf &text);
    virtual void Describe(const char *prefix, const char *continuationPrefix);
    virtual bool GetInfo(ZRTL::CStringBuf &text, std::uint32_t kind);
    virtual SRObserverBlock *GetObserverBlock();
    virtual int VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth);
    virtual int RaiseLocalSubComponentRemove(SRLocalChildRecord &record);
    virtual int RaiseLocalSubComponentCreate(SRLocalChildRecord &record);
    virtual int RaiseLocalBroadcastEvent(SRBroadcastRecord &record);
    virtual int RaiseSubComponentLocalBroadcastEvent(SRSubBroadcastRecord &record);
    virtual int RaiseSubComponentDataUpdated(SRSubValueChangeRecord &record);
    virtual int RaiseAnySubComponentDataUpdated(void *record);
    virtual int RaiseBroadcastEvent(SRBroadcastRecord &record);
    virtual int RaiseSubComponentBroadcastEvent(SRSubBroadcastRecord &record);
    virtual int RaiseNewSubComponent(SRComponentRecord &record);
    virtual int RaiseNewSubComponentTransferred(SRTransferredRecord &record);
    virtual int RaiseNewComponentTransferred(void *record);
    virtual int RaiseRemoveSubComponent(SRComponentRecord &record);
    virtual int RaiseEvent14(SRComponentRecord &record);
    virtual int RaiseDataUpdated(SRValueChangeRecord &record);
    virtual int ReceivePackage(SRReaderContext &context);
    virtual int HandleRequest(SRRequestContext &context);
    virtual int WriteValuePackage(std::uint32_t kindMask, SRWriterContext &context);

    // Construction and tree maintenance.
    bool SetCreateInfo(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags);
    void SetClassType(std::int32_t typeId);
    bool SetParent(CSRComponent *parent);
    bool AddSubComponent(CSRComponent *child);
    void DetachFromParent();
    void RemoveSubComponentAt(std::uint32_t position);
    // Tells the other participants that this component goes away (a no-op while there is no client).
    void WriteRemovePackage();

    // Change trees (sr/changetree.cpp): the changes of this subtree for the kinds in the mask, written
    // below the writer's current level; the reader's current list applied to this component; the
    // request tree of a direct call answered level by level.
    int WriteChanges(std::uint32_t kindMask, SRWriterContext &context);
    int ReceivePackageList(SRReaderContext &context);
    int ProcessRequestTree(SRRequestContext &context);
    static bool WriteSubComponentHeader(CPackageTreeWriterLevel *level, std::int32_t typeId,
                                        std::uint32_t uid, std::uint32_t index);
    // False (and address untouched) when the triple runs past its package.
    static bool ReadSubComponentHeader(PackageTreeReaderLevel *level, SRComponentAddress &address);
    // Enters the path packages (14) from below the root down to component; false, with nothing left
    // entered, at the first that is missing or addresses another component.
    bool ReadPath(SRReaderContext &context, CSRComponent *component);
    void CloseWritePath(SRWriterContext &context, CSRComponent *ancestor);

    void *QueryCached(SRCastFunction castFunction);
    template <class T> T *QueryAs() { return static_cast<T *>(QueryCached(&SR_CastTo<T>)); }

    void MarkChangedUpwards(std::uint32_t bits);
    void MarkChangedRecursive(std::uint32_t bits);
    void SetFlagsRecursive(std::uint32_t bits, bool onSelf, bool recurse);
    void ClearFlagsRecursive(std::uint32_t bits, bool onSelf, bool recurse);
    void SetAliveRecursive(bool on);

    // Identity.
    const char *GetName();
    void SetName(const char *name);
    std::int32_t GetTypeId() const;
    CSRType *GetType() const;
    CSRType *GetDeclaredType() const { return type_; }
    CSRType *GetRealType() const { return realType_; }
    CSRComponent *GetRoot();
    CSRComponent *GetParent() const { return parent_; }
    std::uint32_t GetUid() const { return uid_; }
    std::uint32_t GetIndex() const { return index_; }
    std::uint32_t GetFlags() const { return flags_; }
    void SetFlags(std::uint32_t bits) { flags_ |= bits; }
    void ClearFlags(std::uint32_t bits) { flags_ &= ~bits; }
    bool IsLocale() const { return (flags_ & SR_FLAG_LOCALE) != 0; }
    std::uint32_t GetChangeFlags() const { return changeFlags_; }
    void SetChangeFlags(std::uint32_t flags) { changeFlags_ = flags; }
    void ClearChangeFlags(std::uint32_t bits) { changeFlags_ &= ~bits; }
    SRObserverBlock *ExistingObserverBlock() const { return observerBlock_.get(); }

    // The sub-component array, in insertion order.
    std::uint32_t GetSubComponentCount() const;
    CSRComponent *GetSubComponentAt(std::uint32_t position) const;

    // Lookup by (uid, index).
    CSRComponent *FindSubComponent(std::uint32_t uid, std::uint32_t index) const;
    CSRSubComponentIterator SubComponentsLowerBound(std::uint32_t uid, std::uint32_t index) const;
    CSRSubComponentIterator SubComponentsUpperBound(std::uint32_t uid, std::uint32_t index) const;
    CSRSubComponentRange SubComponentsRange(std::uint32_t uid, std::uint32_t fromIndex,
                                            std::uint32_t toIndex) const;
    CSRSubComponentIterator SubComponentsBegin() const;
    CSRSubComponentIterator SubComponentsEnd() const;
    std::uint32_t CountSubComponents(std::uint32_t uid, std::uint32_t fromIndex, std::uint32_t toIndex) const;
    std::uint32_t FindFreeIndex(std::uint32_t uid, std::uint32_t fromIndex, std::uint32_t toIndex) const;
    void DeleteSubComponents(std::uint32_t uid, std::uint32_t fromIndex, std::uint32_t toIndex);
    CSRComponent *FindByIndexHash(std::uint32_t uid, ICSRComponent_IndexHash &hashKey,
                                  std::uint32_t &firstFree);

    // Paths (sr/paths.cpp).
    void FormatPath(ZRTL::CStringBuf &text, std::int32_t depth, bool named);
    CSRComponent *ParsePathElement(const char *element, bool *unique, bool hexDefault,
                                   std::uint32_t *errorPosition, ZRTL::CStringBuf *errorText);

    // The factory item for a new sub-component of this component (sr/types.cpp).
    class CSRComponentFactoryItemBase *FindFactoryItem(std::int32_t typeId, std::uint32_t uid) const;

    // The pointer variable follows the component's life: null once the component is gone.
    bool WatchPointer(CSRComponent **cell, bool add);

protected:
    bool valid_ = true;

private:
    // Calls the event's observers; 1 without a block.
    int Raise(SRNotificationEvent event, void *record);
    void DestroyContents();

    std::uint32_t flags_ = SR_FLAG_ALIVE | SR_FLAG_LOCALE;
    CSRComponent *parent_ = nullptr;
    std::uint32_t castCursor_ = 0;
    SRCastFunction castKeys_[4] = {};
    void *castResults_[4] = {};
    std::unique_ptr<ZRTL::PtrArray<CSRComponent *>> subComponents_;
    std::unique_ptr<SRComponentIndexMap> subComponentIndex_;
    std::uint32_t uid_ = SR_NONE;
    std::uint32_t index_ = SR_NONE;
    CSRType *type_ = nullptr;
    CSRType *realType_ = nullptr;
    std::unique_ptr<ZRTL::CStringBuf> name_;
    std::unique_ptr<SRObserverBlock> observerBlock_;
    std::uint32_t changeFlags_ = 0;
};

template <class T> void *SR_CastTo(CSRComponent *component) {
    return dynamic_cast<T *>(component);
}

// Identifies a component by a name kept in its string sub-component (uid, -1): such components get the
// index hash(name), or the next free index when another name has it.
class ICSRComponent_IndexHash {
public:
    virtual bool Matches(CSRComponent *component) = 0;
    virtual std::uint32_t GetHash() = 0;
    virtual ~ICSRComponent_IndexHash() = default;
};
class CCSRComponent_IndexHashString : public ICSRComponent_IndexHash {
public:
    CCSRComponent_IndexHashString(std::uint32_t uid, const char *name);
    bool Matches(CSRComponent *component) override;
    std::uint32_t GetHash() override { return hash_; }

private:
    std::uint32_t hash_ = 0;
    std::uint32_t uid_;
    const char *name_;
};

// -1 when the key is below the component's (uid, index), 0 when equal, 1 when above.
int SR_CompareKey(const SRComponentKey &key, const CSRComponent *component);

std::uint32_t SR_GetUid(const CSRComponent *component);
std::uint32_t SR_GetIndex(const CSRComponent *component);
std::int32_t SR_GetTypeId(const CSRComponent *component);
CSRType *SR_GetType(const CSRComponent *component);
bool SR_IsTypeOf(const CSRComponent *component, std::int32_t typeId);
void SR_DeleteComponent(CSRComponent **cell);
CSRComponent *SR_FindSubComponent(const CSRComponent *component, std::uint32_t uid, std::uint32_t index);
CSRComponent *SR_FindSubComponentNamed(const CSRComponent *component, const char *name, std::uint32_t uid,
                                       std::uint32_t index);
std::uint32_t SR_CountSubComponents(const CSRComponent *component, std::uint32_t uid, std::uint32_t fromIndex,
                                    std::uint32_t toIndex);
int SR_VisitSubtree(CSRComponent *component, std::uint32_t data, bool includeSelf, std::int32_t depth);
// A new component of class C from the record; null when memory runs out or it is not valid (then it
// is deleted at once, as every creator must).
template <class C> C *SR_CreateComponent(const SRComponentCreateInfo &record) {
    C *created = new (std::nothrow) C(record);
    if (created != nullptr && !created->IsValid()) {
        delete created;
        return nullptr;
    }
    return created;
}

CSRComponent *SR_GetOrCreateComponent(CSRComponent *parent, std::int32_t typeId, std::uint32_t uid,
                                      std::uint32_t index, std::uint32_t flags);

// The generic find-or-create: create builds a component from the record; check accepts a found one.
using SRCreateFunction = CSRComponent *(*)(const SRComponentCreateInfo &record);
using SRCheckFunction = bool (*)(CSRComponent *component);
CSRComponent *SR_GetOrCreate(SRCreateFunction create, SRCheckFunction check,
                             const SRComponentCreateInfo &record);
CSRComponent *SR_GetOrCreateByIndexHash(SRCreateFunction create, SRCheckFunction check,
                                        ICSRComponent_IndexHash &hashKey, const SRComponentCreateInfo &record,
                                        bool *created);
