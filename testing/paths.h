// Where a test finds the source tree and the built program. The paths are read at run time from
// the file the configure step writes into the build tree, found above the running test binary, so
// that a test binary runs the same under ctest and when started by hand.
#pragma once

#include <filesystem>

// The root of the source tree.
std::filesystem::path TST_SourceDir();

// The built qvx executable of the build tree that holds the running test.
std::filesystem::path TST_QvxBinary();

// The folder of the running test binary (where its folder's build puts helper files).
std::filesystem::path TST_TestBinaryDir();
