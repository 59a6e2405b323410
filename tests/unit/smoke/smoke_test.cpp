// The harness itself: kernel headers compile for the host and a failed assertion panics.
#include <gtest/gtest.h>

#include "kernel_names.h"
#include <debug.h>
#include <macros.h>

TEST(HostHarness, AlignHelpers)
{
	EXPECT_EQ(ALIGN_UP(8193ul, 8192), 16384ul);
	EXPECT_EQ(ALIGN_DOWN(8193ul, 8192), 8192ul);
	EXPECT_TRUE(overlaps(~0ul - 8191, 8192, ~0ul, 1));
	EXPECT_FALSE(overlaps(0, 8192, 8192, 1));
}

TEST(HostHarnessDeathTest, AssertionPanicsWithExpression)
{
	int x = 1;
	EXPECT_DEATH(ASSERT(x == 2), "TestBody\\(\\) at .*smoke_test.cpp:[0-9]+:\nx == 2");
}
