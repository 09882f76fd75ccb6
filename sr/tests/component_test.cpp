#include "sr/tests/srtest.h"

TEST_F(SrTest, StandardNodesExist) {
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Root:Host");
}
