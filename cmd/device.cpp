#include "cmd/device.h"

#include "cmd/execute.h"

namespace {

CBF_entry rootTable[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}, // device qualifiers
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

DeviceDescriptor hostDevice{"::", "", "   ::    ", rootTable, false};
DeviceDescriptor debuggerDevice{"B::", "B", "    B    ", rootTable, false};
DeviceDescriptor *deviceTable[] = {&hostDevice, &debuggerDevice, nullptr};

CBF_entry qualifierTable[] = {
    {CBF_TYPEQUALIFIER, "", "", "   ::    ", reinterpret_cast<std::intptr_t>(&hostDevice),
     CBF_SelectDeviceCommand, nullptr, nullptr},
    {CBF_TYPEQUALIFIER, "B", "B", "    B    ", reinterpret_cast<std::intptr_t>(&debuggerDevice),
     CBF_SelectDeviceCommand, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The include is filled here rather than in the initialiser so that the table does not depend on
// the order in which static tables of different files are initialised.
struct RootLinker {
    RootLinker() { rootTable[0].next = CBF_TableRef(qualifierTable); }
} rootLinker;

} // namespace

DeviceDescriptor **CBF_DeviceTable() {
    return deviceTable;
}
DeviceDescriptor *CBF_HostDevice() {
    return &hostDevice;
}
DeviceDescriptor *CBF_DebuggerDevice() {
    return &debuggerDevice;
}
CBF_entry *CBF_DeviceQualifierTable() {
    return qualifierTable;
}
CBF_entry *CBF_RootCommandTable() {
    rootTable[0].next = CBF_TableRef(qualifierTable);
    return rootTable;
}
