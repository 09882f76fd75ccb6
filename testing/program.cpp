// Linked into the test programs of the libraries that predate the subsystem registry: they ran
// with the program's command and function tables wired in, and still do, through the registry.
#include <gtest/gtest.h>

#include "app/subsystem.h"

namespace {

class ProgramEnvironment : public ::testing::Environment {
public:
    void SetUp() override { APP_RegisterSubsystems(); }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

} // namespace
