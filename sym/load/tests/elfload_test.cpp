#include <gtest/gtest.h>
TEST(ElfBuild, Compiles) {}
