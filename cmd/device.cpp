#include "cmd/device.h"

#include "cmd/execute.h"

namespace {

// Room for the root tables of every subsystem; a table is entered once.
inline constexpr int kRootTables = 128;

#define CBF_INCLUDE_RECORD                                                                                   \
    { CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }
#define CBF_END_RECORD                                                                                       \
    { CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

// The device qualifiers first, then the tables in the order they were registered; the rest ends
// the table. Filled at run time, so that it does not depend on the order in which static tables
// of different files are initialised.
CBF_entry rootTable[kRootTables + 2] = {CBF_INCLUDE_RECORD, CBF_END_RECORD};
int rootTableCount = 0;

DeviceDescriptor hostDevice{"::", "", "   ::    ", rootTable, false};
DeviceDescriptor debuggerDevice{"B::", "B", "    B    ", rootTable, false};
DeviceDescriptor *deviceTable[] = {&hostDevice, &debuggerDevice, nullptr};

CBF_entry qualifierTable[] = {
    {CBF_TYPEQUALIFIER, "", "", "   ::    ", reinterpret_cast<std::intptr_t>(&hostDevice),
     CBF_SelectDeviceCommand, nullptr, nullptr},
    {CBF_TYPEQUALIFIER, "B", "B", "    B    ", reinterpret_cast<std::intptr_t>(&debuggerDevice),
     CBF_SelectDeviceCommand, nullptr, nullptr},
    CBF_END_RECORD,
};

void LinkQualifiers() {
    rootTable[0].next = CBF_TableRef(qualifierTable);
}

} // namespace

bool CBF_RegisterRootTable(CBF_entry *table) {
    if (!table)
        return false;
    LinkQualifiers();
    for (int i = 1; i <= rootTableCount; ++i)
        if (rootTable[i].next == CBF_TableRef(table))
            return true;
    if (rootTableCount >= kRootTables)
        return false;
    ++rootTableCount;
    rootTable[rootTableCount] = CBF_INCLUDE_RECORD;
    rootTable[rootTableCount].next = CBF_TableRef(table);
    rootTable[rootTableCount + 1] = CBF_END_RECORD;
    return true;
}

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
    LinkQualifiers();
    return rootTable;
}
