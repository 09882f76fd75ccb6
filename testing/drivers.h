// Host drivers started from a configuration text, as the program's start does: for tests of the
// ports, the remote-control queue and the network services.
#pragma once

#include <string>

#include "testing/fixture.h"

class QvxDriversTest : public QvxTest {
protected:
    void TearDown() override;
    // Writes the text as config.qvx into the test's directory, loads it, selects its sections and
    // starts the drivers; "" when they run, else what failed.
    std::string StartDrivers(const std::string &config);
};
