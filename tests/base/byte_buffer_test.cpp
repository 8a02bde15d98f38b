// The buffers' large blocks, kept by a thread for its next input.
#include "base/byte_buffer.h"

#include <gtest/gtest.h>

namespace {

// A thread that converts one input after another keeps its large blocks
// for the next: a later block that fits takes a kept one, and one that
// fits none gives them all back first, so that what is kept stays bounded.
TEST(BlockReuse, KeepsLargeBlocksOnlyWhileStartedAndOnlyWhileTheyFit)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    kit::BlockReuse::start();
    const uint8_t* first = nullptr;
    {
        kit::ByteBuffer big;
        ASSERT_TRUE(big.allocate(3 << 20));
        first = big.data();
        big.data()[(3 << 20) - 1] = 1;
    }
    {
        kit::ByteBuffer smaller;
        ASSERT_TRUE(smaller.allocate(2 << 20));
        EXPECT_EQ(smaller.data(), first);
        EXPECT_EQ(smaller.size(), size_t(2) << 20);
        kit::ByteBuffer larger;
        ASSERT_TRUE(larger.allocate(8 << 20));
        EXPECT_NE(larger.data(), first);
        larger.data()[(8 << 20) - 1] = 2;
    }
    kit::BlockReuse::stop();
    // Stopped: nothing is kept, small blocks never were.
    kit::ByteBuffer small;
    ASSERT_TRUE(small.allocate(100));
    EXPECT_EQ(kit::BlockReuse::take(1), nullptr);
#else
    GTEST_SKIP() << "large blocks are plain heap blocks here";
#endif
}

} // namespace
