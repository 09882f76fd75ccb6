#include "testing/testdevice.h"

#include <cstdint>

#include "cmd/execute.h"

namespace {

inline constexpr int kTables = 15;

DeviceDescriptor device{"T::", "T", "    T    ", nullptr, false};
CBF_entry qualifiers[] = {
    {CBF_TYPEQUALIFIER, "T", "T", "    T    ", reinterpret_cast<std::intptr_t>(&device),
     CBF_SelectDeviceCommand, nullptr, nullptr},
    CBF_TEST_END,
};
CBF_entry root[kTables + 2];

} // namespace

DeviceDescriptor *QVX_TestDevice() {
    return &device;
}

CBF_entry *QVX_TestQualifiers() {
    return qualifiers;
}

void QVX_UseTestRoot(std::initializer_list<CBF_entry *> tables) {
    int n = 0;
    root[n++] = {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(qualifiers), nullptr, nullptr, nullptr};
    for (CBF_entry *table : tables)
        if (table && n <= kTables)
            root[n++] = {CBF_TYPEINCLUDE,     nullptr, nullptr, "",
                         CBF_TableRef(table), nullptr, nullptr, nullptr};
    root[n] = CBF_TEST_END;
    QVX_UseTestRootTable(root);
}

void QVX_UseTestRootTable(CBF_entry *table) {
    device.rootTable = table;
    CBF_SelectCommandLine(&device);
    CBF_SetMainLineDevice(&device);
}
