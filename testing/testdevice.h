// A command-line context of the test's own: device "T::" whose root table holds its device
// qualifier and the command tables the test names, in that order. Tests of one module's commands
// run them through the real command framework without the program's other tables.
#pragma once

#include <initializer_list>

#include "cmd/device.h"

#define CBF_TEST_END                                                                                         \
    { CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

DeviceDescriptor *QVX_TestDevice();
// The device's qualifier table ("T"), to include in a root table a test builds itself.
CBF_entry *QVX_TestQualifiers();
// Builds the root table from the tables (at most 15) and makes the device the command line's and
// the main line's context.
void QVX_UseTestRoot(std::initializer_list<CBF_entry *> tables);
// Makes the device with a root table the test built the command line's and main line's context.
void QVX_UseTestRootTable(CBF_entry *root);
