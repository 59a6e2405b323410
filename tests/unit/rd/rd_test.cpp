// RAM-disk publication: the header checks, the cut to the image, the published values, and
// images written by mkrd in both byte orders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <ddi/ddi.h>
#include <lib/rd.h>
#include <sysinfo/sysinfo.h>

#include "rd_image.h"

namespace
{

std::vector<parea_t> registered;
std::map<std::string, uint64_t> published;

} // namespace

void ddi_parea_register(parea_t *parea)
{
	registered.push_back(*parea);
}

void sysinfo_set_item_val(const char *name, sysinfo_item_t **, uint64_t val)
{
	published[name] = val;
}

namespace
{

constexpr size_t kPage = 8192;

// A page-aligned image buffer of size bytes, as the boot loader places images.
struct Buffer {
	explicit Buffer(const std::vector<uint8_t> &bytes, size_t size)
	{
		mem = static_cast<uint8_t *>(
		    std::aligned_alloc(kPage, (size + kPage) / kPage * kPage));
		std::memset(mem, 0, size);
		std::memcpy(mem, bytes.data(), std::min(bytes.size(), size));
	}
	~Buffer() { std::free(mem); }
	uint8_t *mem;
};

std::vector<uint8_t> header(uint8_t version, uint8_t type, uint64_t hsize, uint64_t dsize)
{
	std::vector<uint8_t> v(18, 0);
	v[0] = 'Q';
	v[1] = 'R';
	v[2] = 'D';
	v[3] = 'K';
	v[4] = version;
	v[5] = type;
	for (size_t i = 0; i < 4; i++)
		v[6 + i] = static_cast<uint8_t>(hsize >> (8 * (type == 1 ? i : 3 - i)));
	for (size_t i = 0; i < 8; i++)
		v[10 + i] = static_cast<uint8_t>(dsize >> (8 * (type == 1 ? i : 7 - i)));
	return v;
}

struct Refusal {
	const char *name;
	std::vector<uint8_t> bytes;
	size_t size;
	int rc;
};

TEST(InitRd, RefusalsPublishNothing)
{
	std::vector<uint8_t> bad_magic = header(1, 2, kPage, kPage);
	bad_magic[3] = 'X';
	const Refusal rows[] = {
	    {"bad magic", bad_magic, 2 * kPage, RE_INVALID},
	    {"version 2", header(2, 2, kPage, kPage), 2 * kPage, RE_UNSUPPORTED},
	    {"data type 0", header(1, 0, kPage, kPage), 2 * kPage, RE_UNSUPPORTED},
	    {"data type 3", header(1, 3, kPage, kPage), 2 * kPage, RE_UNSUPPORTED},
	    {"header size 4096", header(1, 2, 4096, kPage), 2 * kPage, RE_UNSUPPORTED},
	    {"data size 100", header(1, 1, kPage, 100), 2 * kPage, RE_UNSUPPORTED},
	    {"header larger than the image", header(1, 2, 4 * kPage, kPage), 2 * kPage, RE_INVALID},
	    {"image shorter than a header", header(1, 2, kPage, kPage), 17, RE_INVALID},
	    {"header size near 2^32 past the image", header(1, 1, 0xffffe000, 0xffffffffffffe000),
	        2 * kPage, RE_INVALID},
	    {"header size 0, the disk over its own header", header(1, 2, 0, kPage), 2 * kPage,
	        RE_INVALID},
	};
	for (const Refusal &row : rows) {
		Buffer image(row.bytes, row.size);
		EXPECT_EQ(init_rd(image.mem, row.size), row.rc) << row.name;
	}
	EXPECT_TRUE(registered.empty());
	EXPECT_TRUE(published.empty());
}

// Each accepted disk in a process of its own: only the first disk is ever registered.
void expect_published(
    const std::vector<uint8_t> &bytes, size_t size, uint64_t hsize, uint64_t dsize)
{
	Buffer image(bytes, size);
	int rc = init_rd(image.mem, size);
	uint64_t data = reinterpret_cast<uintptr_t>(image.mem) + hsize;
	bool ok = rc == RE_OK && registered.size() == 1 && registered[0].pbase == data &&
	          registered[0].frames == dsize / kPage && !registered[0].unpriv &&
	          published["rd"] == 1 && published["rd.header_size"] == hsize &&
	          published["rd.size"] == dsize && published["rd.address.physical"] == data &&
	          published.size() == 4;
	// A second disk is refused and the first stays.
	Buffer second(bytes, size);
	ok = ok && init_rd(second.mem, size) == RE_UNSUPPORTED && registered.size() == 1 &&
	     published["rd.address.physical"] == data;
	std::exit(ok ? 0 : 1);
}

TEST(InitRd, BigEndianDiskIsPublished)
{
	EXPECT_EXIT(expect_published(header(1, 2, kPage, 2 * kPage), 3 * kPage, kPage, 2 * kPage),
	    ::testing::ExitedWithCode(0), "");
}

TEST(InitRd, LittleEndianDiskIsPublished)
{
	EXPECT_EXIT(expect_published(header(1, 1, 2 * kPage, kPage), 3 * kPage, 2 * kPage, kPage),
	    ::testing::ExitedWithCode(0), "");
}

TEST(InitRd, EmptyDiskHasNoFrames)
{
	EXPECT_EXIT(expect_published(header(1, 2, kPage, 0), kPage, kPage, 0),
	    ::testing::ExitedWithCode(0), "");
}

TEST(InitRd, DiskLargerThanItsImageIsCut)
{
	// A 4 MiB image whose header claims 8 MiB of data: the disk is what the image holds.
	size_t size = 4 << 20;
	EXPECT_EXIT(expect_published(header(1, 2, kPage, 8 << 20), size, kPage, size - kPage),
	    ::testing::ExitedWithCode(0), "");
}

TEST(InitRd, DataSizeThatWouldOverflowIsCut)
{
	EXPECT_EXIT(
	    expect_published(header(1, 1, kPage, 0xffffffffffffe000ull), 2 * kPage, kPage, kPage),
	    ::testing::ExitedWithCode(0), "");
}

class MkrdImages : public ::testing::TestWithParam<mkrd::ByteOrder>
{
};

TEST_P(MkrdImages, RoundTripThroughTheKernel)
{
	std::vector<uint8_t> payload(20000);
	for (size_t i = 0; i < payload.size(); i++)
		payload[i] = static_cast<uint8_t>(i ^ (i >> 8));
	std::vector<uint8_t> bytes = mkrd::make_image(payload, GetParam());
	EXPECT_EXIT(
	    {
		    Buffer image(bytes, bytes.size());
		    bool ok =
		        init_rd(image.mem, bytes.size()) == RE_OK &&
		        published["rd.size"] == 24576 && published["rd.header_size"] == kPage &&
		        std::memcmp(reinterpret_cast<void *>(published["rd.address.physical"]),
		            payload.data(), payload.size()) == 0;
		    std::exit(ok ? 0 : 1);
	    },
	    ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    ByteOrders, MkrdImages, ::testing::Values(mkrd::ByteOrder::little, mkrd::ByteOrder::big));

} // namespace
