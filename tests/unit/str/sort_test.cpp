// Quicksort and gnome sort: results against the standard sort, temporaries, failure, stack depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel_names.h"
#include <lib/sort.h>

#include "heap_stub.h"

namespace
{

int int_cmp(const void *a, const void *b, void *)
{
	int x = *static_cast<const int *>(a);
	int y = *static_cast<const int *>(b);
	return x < y ? -1 : x > y ? 1 : 0;
}

using sorter_t = bool (*)(void *, size_t, size_t, sort_cmp_t, void *);

struct named_sorter_t {
	const char *name;
	sorter_t sort;
};

const named_sorter_t sorters[] = {{"qsort", kernel_qsort}, {"gsort", gsort}};

std::vector<std::vector<int>> inputs()
{
	std::vector<std::vector<int>> in = {
	    {},
	    {1},
	    {2, 1},
	    {3, 1, 2},
	    {4, 3, 2, 1},
	    {5, 4, 3, 2, 1},
	    {1, 2, 3, 4, 5, 6, 7, 8},
	    {2, 2, 1, 1, 3, 3, 2, 1, 0, 0},
	    {7, 7, 7, 7, 7, 7, 7},
	    {-5, 100, -2147483647 - 1, 2147483647, 0, 3},
	};
	std::mt19937 rng(42);
	for (size_t n : {17u, 100u, 1000u}) {
		std::vector<int> v(n);
		for (auto &x : v)
			x = static_cast<int>(rng() % 50);
		in.push_back(v);
		std::sort(v.begin(), v.end());
		in.push_back(v);
		std::reverse(v.begin(), v.end());
		in.push_back(v);
	}
	return in;
}

TEST(Sort, MatchesStandardSort)
{
	for (const auto &s : sorters) {
		for (auto v : inputs()) {
			SCOPED_TRACE(testing::Message() << s.name << " of " << v.size() << " "
			                                << testing::PrintToString(v));
			std::vector<int> want = v;
			std::sort(want.begin(), want.end());
			heap_stub::reset();
			EXPECT_TRUE(s.sort(v.data(), v.size(), sizeof(int), int_cmp, nullptr));
			EXPECT_EQ(v, want);
			EXPECT_TRUE(
			    heap_stub::record.alloc_sizes.empty()); // small elements: stack only
		}
	}
}

// Elements with equal keys: the sort must end, and with all keys equal nothing moves.
TEST(Sort, FiveEqualElementsStayInPlace)
{
	struct item_t {
		int key;
		int tag;
	};
	auto key_cmp = [](const void *a, const void *b, void *) {
		int x = static_cast<const item_t *>(a)->key;
		int y = static_cast<const item_t *>(b)->key;
		return x < y ? -1 : x > y ? 1 : 0;
	};
	for (const auto &s : sorters) {
		SCOPED_TRACE(s.name);
		item_t items[5] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
		EXPECT_TRUE(s.sort(items, 5, sizeof(item_t), key_cmp, nullptr));
		for (int i = 0; i < 5; i++)
			EXPECT_EQ(items[i].tag, i);
	}
}

TEST(Sort, ArgumentReachesComparator)
{
	struct ctx_t {
		int calls = 0;
		bool descending = true;
	} ctx;
	auto cmp = [](const void *a, const void *b, void *arg) {
		auto *c = static_cast<ctx_t *>(arg);
		c->calls++;
		int r = int_cmp(a, b, nullptr);
		return c->descending ? -r : r;
	};
	for (const auto &s : sorters) {
		SCOPED_TRACE(s.name);
		ctx.calls = 0;
		std::vector<int> v = {3, 9, 1, 7, 5, 2, 8};
		EXPECT_TRUE(s.sort(v.data(), v.size(), sizeof(int), cmp, &ctx));
		EXPECT_EQ(v, (std::vector<int>{9, 8, 7, 5, 3, 2, 1}));
		EXPECT_GT(ctx.calls, 0);
	}
}

struct big_t {
	uint64_t key;
	char payload[32];
};
static_assert(sizeof(big_t) == 40);

int big_cmp(const void *a, const void *b, void *)
{
	uint64_t x = static_cast<const big_t *>(a)->key;
	uint64_t y = static_cast<const big_t *>(b)->key;
	return x < y ? -1 : x > y ? 1 : 0;
}

std::vector<big_t> bigs(std::initializer_list<uint64_t> keys)
{
	std::vector<big_t> v;
	for (uint64_t k : keys) {
		big_t b{};
		b.key = k;
		std::string text = "item " + std::to_string(k);
		std::copy(text.begin(), text.end(), b.payload);
		v.push_back(b);
	}
	return v;
}

TEST(Sort, LargeElementsUseHeapTemporaries)
{
	struct row_t {
		const char *name;
		sorter_t sort;
		std::vector<size_t> allocs;
	};
	const row_t rows[] = {
	    {"qsort", kernel_qsort, {40, 40}}, // swap and pivot
	    {"gsort", gsort, {40}},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		heap_stub::reset();
		auto v = bigs({5, 3, 4, 1, 2});
		EXPECT_TRUE(r.sort(v.data(), v.size(), sizeof(big_t), big_cmp, nullptr));
		for (size_t i = 0; i < v.size(); i++) {
			EXPECT_EQ(v[i].key, i + 1);
			EXPECT_EQ(std::string(v[i].payload), "item " + std::to_string(i + 1));
		}
		EXPECT_EQ(heap_stub::record.alloc_sizes, r.allocs);
		EXPECT_EQ(heap_stub::record.live, 0u);
	}
}

TEST(Sort, FailedAllocationLeavesDataUnsorted)
{
	struct row_t {
		const char *name;
		sorter_t sort;
		int fail_at;
	};
	const row_t rows[] = {
	    {"qsort, first temporary", kernel_qsort, 0},
	    {"qsort, second temporary", kernel_qsort, 1},
	    {"gsort", gsort, 0},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		heap_stub::reset();
		heap_stub::record.fail_at = r.fail_at;
		auto v = bigs({5, 3, 4, 1, 2});
		auto before = v;
		EXPECT_FALSE(r.sort(v.data(), v.size(), sizeof(big_t), big_cmp, nullptr));
		for (size_t i = 0; i < v.size(); i++) {
			EXPECT_EQ(v[i].key, before[i].key);
			EXPECT_EQ(std::string(v[i].payload), std::string(before[i].payload));
		}
		EXPECT_EQ(heap_stub::record.live, 0u); // the first temporary was given back
	}
}

// The quicksort must not nest one level per element on adversarial orders: kernel stacks are
// 8 KiB. The comparator sees how deep below the caller's frame it is called.
TEST(Sort, QuicksortStackDepthStaysLogarithmic)
{
	struct depth_t {
		uintptr_t top;
		uintptr_t deepest;
	} depth;
	auto cmp = [](const void *a, const void *b, void *arg) {
		auto *d = static_cast<depth_t *>(arg);
		uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
		d->deepest = std::min(d->deepest, here);
		return int_cmp(a, b, nullptr);
	};
	const size_t n = 3000;
	std::vector<std::vector<int>> orders(3, std::vector<int>(n));
	for (size_t i = 0; i < n; i++) {
		orders[0][i] = static_cast<int>(n - i);             // descending
		orders[1][i] = static_cast<int>(i % 2 ? i : n - i); // interleaved
		orders[2][i] = static_cast<int>(i);                 // ascending
	}
	for (auto &v : orders) {
		depth.top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
		depth.deepest = depth.top;
		ASSERT_TRUE(kernel_qsort(v.data(), v.size(), sizeof(int), cmp, &depth));
		ASSERT_TRUE(std::is_sorted(v.begin(), v.end()));
		EXPECT_LT(depth.top - depth.deepest, 64u * 1024) << "stack used by the sort";
	}
}

} // namespace
