// Start-up of the component tree: the type table, the factory items, the UID names and the standard
// nodes.
#include "sr/startup.h"

#include <new>

#include "host/zrtl/resetreg.h"
#include "sr/types.h"
#include "sr/uidnames.h"
#include "sr/values.h"

namespace {

struct ComponentTreeState {
    CSRComponent *root = nullptr;
    CSRComponent *targetSystem = nullptr;
    CSRComponent *guiList = nullptr;
    CSRComponent *guiNode = nullptr;
};

ComponentTreeState &S() {
    static ComponentTreeState state;
    return state;
}

struct TypeEntry {
    std::int32_t id;
    const char *name;
    std::int32_t base;
};

// Every base before its derived types.
const TypeEntry kTypes[] = {
    {1, "Root", 0},
    {2, "TargetSystem", 0},
    {3, "Chip", 0},
    {4, "ThreadCompound", 0},
    {5, "Core", 0},
    {6, "Peripheral", 0},
    {7, "Link", 0},
    {23, "SystemResourcesDriver", 0},
    {26, "SimpleEvent", 0},
    {27, "CoreAccessParams", 0},
    {28, "MultiCoreAccessParams", 0},
    {31, "LockNode", 0},
    {36, "And_Junction_0", 0},
    {37, "And_Junction_1", 0},
    {38, "Or_Junction_0", 0},
    {39, "Or_Junction_1", 0},
    {42, "TraceChannelSet", 0},
    {43, "TraceSourcePort", 0},
    {45, "GUIS", 0},
    {46, "GUI", 0},
    {47, "SYNCH", 0},
    {54, "SimpleValueBasedVariant", 0},
    {10, "bool", 54},
    {11, "uint8_t", 54},
    {12, "uint16_t", 54},
    {13, "uint32_t", 54},
    {14, "uint64_t", 54},
    {15, "int8_t", 54},
    {16, "int16_t", 54},
    {17, "int32_t", 54},
    {18, "int64_t", 54},
    {19, "u_int32_t_p", 54},
    {20, "u_int64_p", 54},
    {40, "double", 54},
    {41, "string", 54},
    {69, "int32_t_p", 54},
    {70, "int64_t_p", 54},
    {67, "MultiValueBase", 0},
    {57, "m_uint8_t", 67},
    {58, "m_uint16_t", 67},
    {59, "m_uint32_t", 67},
    {60, "m_uint64_t", 67},
    {61, "m_int8_t", 67},
    {62, "m_int16_t", 67},
    {63, "m_int32_t", 67},
    {64, "m_int64_t", 67},
    {65, "m_u_int32_p", 67},
    {66, "m_u_int64_p", 67},
};

template <class T> void AddItem(CSRComponentFactory *factory, std::uint32_t typeId) {
    factory->InsertSafe(std::make_unique<CSRComponentFactoryItem<T>>(typeId, SR_ANY));
}

CSRComponent *MakeNode(std::int32_t typeId, std::uint32_t uid, std::uint32_t index, CSRComponent *parent,
                       std::uint32_t flags) {
    SRComponentCreateInfo record;
    record.typeId = typeId;
    record.uid = uid;
    record.index = index;
    record.parent = parent;
    record.flags = flags;
    return SR_CreateComponent<CSRComponent>(record);
}

// Named so that it runs before SR_ResetTypeRegistry: the nodes point at their types.
void SR_ResetComponentTree() {
    SR_ShutdownComponentTree();
}

} // namespace

QVX_REGISTER_RESET(SR_ResetComponentTree, QVX_RESET_SUBSYSTEM)

void SR_RegisterAllTypes() {
    for (const TypeEntry &t : kTypes) {
        SR_RegisterType(t.id, t.name, t.base);
    }
}

void SR_RegisterFactoryItems() {
    CSRType *component = SR_FindType(0);
    CSRComponentFactory *factory = component != nullptr ? component->GetFactory() : nullptr;
    if (factory == nullptr) {
        return;
    }
    AddItem<CSRComponent>(factory, 0);
    AddItem<CSRSimpleValue_bool>(factory, 10);
    AddItem<CSRSimpleValue_uint8_t>(factory, 11);
    AddItem<CSRSimpleValue_uint16_t>(factory, 12);
    AddItem<CSRSimpleValue_uint32_t>(factory, 13);
    AddItem<CSRSimpleValue_uint64_t>(factory, 14);
    AddItem<CSRSimpleValue_int8_t>(factory, 15);
    AddItem<CSRSimpleValue_int16_t>(factory, 16);
    AddItem<CSRSimpleValue_int32_t>(factory, 17);
    AddItem<CSRSimpleValue_int64_t>(factory, 18);
    AddItem<CSRSimpleValue_u_int32_t_p>(factory, 19);
    AddItem<CSRSimpleValue_u_int64_p>(factory, 20);
    AddItem<CSRSimpleValue_double>(factory, 40);
    AddItem<CSRSimpleValue_string>(factory, 41);
}

void SR_RegisterUidNames() {
    SR_AddUidName(27, 1, "Address");
    SR_AddUidName(27, 3, "Link");
    SR_AddUidName(27, 4, "Access");
    SR_AddUidName(28, 1, "CoreAccessParams");
    SR_AddUidName(42, 0, "Channel");
}

int SR_InitComponentTree(std::uint32_t guiIndex) {
    ComponentTreeState &s = S();
    if (s.root != nullptr) {
        return SR_OK;
    }
    if (!SR_HasTypeRegistry()) {
        if (!SR_CreateTypeRegistry()) {
            return SR_NO_MEMORY;
        }
        SR_RegisterAllTypes();
        SR_RegisterFactoryItems();
        SR_RegisterUidNames();
    }
    s.root = MakeNode(SR_TYPE_ROOT, 0, SR_NONE, nullptr, SR_FLAG_HOSTKNOWN);
    if (s.root == nullptr) {
        return SR_NO_MEMORY;
    }
    s.root->SetName("Root:Host");
    s.targetSystem = MakeNode(SR_TYPE_TARGET_SYSTEM, 0, SR_NONE, s.root, SR_FLAG_HOSTKNOWN);
    s.guiList = MakeNode(SR_TYPE_GUIS, 3, SR_NONE, s.root, SR_FLAG_HOSTKNOWN);
    s.guiNode = s.guiList != nullptr ? MakeNode(SR_TYPE_GUI, 0, guiIndex, s.guiList, 0) : nullptr;
    if (s.targetSystem == nullptr || s.guiList == nullptr || s.guiNode == nullptr) {
        SR_ShutdownComponentTree();
        return SR_NO_MEMORY;
    }
    return SR_OK;
}

void SR_ShutdownComponentTree() {
    ComponentTreeState &s = S();
    if (s.root != nullptr) {
        s.root->SetAliveRecursive(false);
        CSRComponent *root = s.root;
        s = ComponentTreeState{};
        delete root;
    }
    SR_DeleteTypeRegistry();
}

CSRComponent *SR_GetRoot() {
    return S().root;
}

CSRComponent *SR_GetTargetSystemNode() {
    return S().targetSystem;
}

CSRComponent *SR_GetGuiNode(std::uint32_t index) {
    ComponentTreeState &s = S();
    if (s.guiNode == nullptr) {
        return nullptr;
    }
    if (index == SR_NONE) {
        return s.guiNode;
    }
    return SR_FindSubComponent(s.guiNode->GetParent(), 0, index);
}

CSRComponent *SR_GetGuiNodeOf(CSRComponent *component, std::uint32_t index) {
    return SR_FindSubComponent(SR_FindSubComponent(component, 3, SR_NONE), 0, index);
}

CSRComponent *SR_GetDriverNode(std::uint32_t driverId) {
    return SR_FindSubComponent(SR_GetRoot(), 1, driverId);
}

CSRComponent *SR_FindInDriverNode(std::uint32_t driverId, std::uint32_t index) {
    return SR_FindSubComponent(SR_GetDriverNode(driverId), 0, index);
}
