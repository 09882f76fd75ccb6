// Component types: the program-wide registry of single-inheritance chains that end at type 0
// "Component", and the factory that says which class a received creation builds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/zrtl/stringbuf.h"
#include "sr/component.h"

struct SRUIDNameEntry;

inline constexpr std::int32_t SR_TYPE_NO_BASE = -2; // ends the also-list; no base type

class CSRComponentFactoryItemBase {
public:
    CSRComponentFactoryItemBase(std::uint32_t typeId, std::uint32_t uid) : typeId(typeId), uid(uid) {}
    virtual ~CSRComponentFactoryItemBase() = default;
    // A new component of the item's class built from the record; null when memory runs out.
    virtual CSRComponent *Create(const SRComponentCreateInfo &createInfo) = 0;

    std::uint32_t typeId;
    std::uint32_t uid; // SR_ANY: any uid
    bool enabled = true;
};

template <class T> class CSRComponentFactoryItem : public CSRComponentFactoryItemBase {
public:
    using CSRComponentFactoryItemBase::CSRComponentFactoryItemBase;
    CSRComponent *Create(const SRComponentCreateInfo &createInfo) override {
        return new (std::nothrow) T(createInfo);
    }
};

class CSRComponentFactory {
public:
    virtual ~CSRComponentFactory() = default;
    // False (and the item deleted) for a key that is present, with the host error line.
    bool InsertSafe(std::unique_ptr<CSRComponentFactoryItemBase> item);
    CSRComponentFactoryItemBase *Find(std::uint32_t typeId, std::uint32_t uid) const;

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<CSRComponentFactoryItemBase>> items_;
};

class CSRType {
public:
    CSRType(std::uint32_t id, const char *name);
    virtual ~CSRType();
    CSRType(const CSRType &) = delete;
    CSRType &operator=(const CSRType &) = delete;

    std::uint32_t GetId() const { return id_; }
    const char *GetName() const { return name_.Text(); }
    CSRType *GetBase() const { return base_; }
    // This type or one of its bases (base links only) has the id.
    bool IsTypeOf(std::int32_t id) const;
    // In the kind-of set: this type, its base's set, the also-types' sets.
    bool IsKindOf(std::uint32_t id) const;
    const std::vector<CSRType *> &KindOfSet() const { return kindOfSet_; }
    const std::vector<CSRType *> &ExtraBases() const { return extraBases_; }
    bool AddSecondBase(CSRType *type);
    bool AddExtraBase(CSRType *type);
    CSRComponentFactory *GetFactory();
    CSRComponentFactory *ExistingFactory() const { return factory_.get(); }

    // UID names (sr/uidnames.cpp).
    SRUIDNameEntry *AddUIDName(std::uint32_t uid, const char *name);
    SRUIDNameEntry *FindOrCreateUIDName(std::uint32_t uid, bool create, bool exclusive);
    SRUIDNameEntry *FindUIDName(std::uint32_t uid) const;

private:
    friend CSRType *SR_RegisterType(std::int32_t, const char *, std::int32_t, const std::int32_t *);
    void MergeKindOf(const CSRType &other);

    std::uint32_t id_;
    ZRTL::CStringBuf name_;
    // Kept in the order the entries were added: the UID-name lookup walks it in that order.
    std::vector<CSRType *> kindOfSet_;
    std::vector<CSRType *> secondBases_;
    std::vector<CSRType *> extraBases_;
    std::map<std::uint32_t, std::unique_ptr<SRUIDNameEntry>> uidNames_;
    CSRType *base_ = nullptr;
    std::unique_ptr<CSRComponentFactory> factory_;
};

// The registry. SR_CreateTypeRegistry makes it with type 0 "Component" as the default type.
bool SR_CreateTypeRegistry();
void SR_DeleteTypeRegistry();
bool SR_HasTypeRegistry();
// alsoIds ends with SR_TYPE_NO_BASE (null: none). Null for a duplicate id, an unregistered base or
// also-type.
CSRType *SR_RegisterType(std::int32_t id, const char *name, std::int32_t baseId,
                         const std::int32_t *alsoIds = nullptr);
CSRType *SR_FindType(std::int32_t id);
// Type 0, standing in wherever a component has no type; null without registry.
CSRType *SR_GetDefaultType();
