// The target that makes the test binaries' precompiled header; it holds one trivial test.
TEST(PrecompiledHeader, Builds) {
    SUCCEED();
}
