// The kernel's memory self-tests, run over the host arena with the slab allocator and magazines.
#include "mm_host.h"
#include <test.h>

bool test_quiet = true;

namespace
{

using namespace mm_host;

struct self_test {
	const char *name;
	test_entry_t entry;
};

class SelfTest : public ::testing::TestWithParam<self_test>
{
protected:
	void SetUp() override
	{
		boot_t b;
		b.slab = true;
		boot(b);
	}
};

TEST_P(SelfTest, Passes)
{
	const char *res = GetParam().entry();
	EXPECT_EQ(res, nullptr) << res;
	// Run twice: nothing the first run left behind may change the second.
	res = GetParam().entry();
	EXPECT_EQ(res, nullptr) << res;
	take_output();
}

INSTANTIATE_TEST_SUITE_P(Mm, SelfTest,
    ::testing::Values(self_test{"falloc1", test_falloc1}, self_test{"falloc2", test_falloc2},
        self_test{"slab1", test_slab1}, self_test{"slab2", test_slab2}),
    [](const ::testing::TestParamInfo<self_test> &p) { return std::string(p.param.name); });

} // namespace
