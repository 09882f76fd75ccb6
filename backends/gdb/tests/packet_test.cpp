#include <gtest/gtest.h>

#include "backends/gdb/gdbremote.h"

TEST(GdbPacket, FramesWithModuloChecksum) {
    EXPECT_EQ(GDB_Frame("g", 1), "$g#67");
}
