// The framework's start-up tables (component types, factory items, UID names) and the standard nodes
// that every program instance creates: the root "Root:Host", the target-system node, the GUI list and
// this instance's GUI node.
#pragma once

#include <cstdint>

#include "host/zrtl/stringbuf.h"
#include "sr/component.h"

// Component type ids of the standard nodes.
inline constexpr std::int32_t SR_TYPE_ROOT = 1;
inline constexpr std::int32_t SR_TYPE_TARGET_SYSTEM = 2;
inline constexpr std::int32_t SR_TYPE_DRIVER = 23;
inline constexpr std::int32_t SR_TYPE_GUIS = 45;
inline constexpr std::int32_t SR_TYPE_GUI = 46;

// Run once after type 0 "Component" exists, in this order; the modules' own factory items and names
// (SrSharedResourceSeam) follow the extra hooks.
void SR_RegisterComponentTypes();
void SR_RegisterBuiltinFactoryItems();
void SR_RegisterExtraFactoryItems();
void SR_RegisterUIDNames();
void SR_RegisterExtraUIDNames();

// The registry with its tables, then the standard nodes; 1, or 44 when a node cannot be created.
// Does nothing and returns 1 when the tree exists.
int SR_InitComponentTree(std::uint32_t guiIndex);
// Deletes the standard nodes (without telling anybody) and the type registry.
void SR_ShutdownComponentTree();

CSRComponent *SR_GetRoot();
CSRComponent *SR_GetTargetSystemNode();
// This instance's GUI node for -1, else the sibling (0, index) under the same GUI list; null before start.
CSRComponent *SR_GetGuiNode(std::uint32_t index);
CSRComponent *SR_GetGuiNodeOf(CSRComponent *component, std::uint32_t index);
CSRComponent *SR_GetDriverNode(std::uint32_t driverId);
CSRComponent *SR_FindInDriverNode(std::uint32_t driverId, std::uint32_t index);

// Resolves a path of elements separated by "/" from the root; null at the first element that does not
// resolve (its offset added to the error position, the text in errorText).
CSRComponent *SR_FindComponentByPath(const char *path, std::uint32_t *errorPosition,
                                     ZRTL::CStringBuf *errorText);
