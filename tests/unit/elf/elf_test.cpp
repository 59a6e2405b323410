// The ELF loader over built images: what it accepts, every refusal, and corrupted images.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <abi/as.h>
#include <lib/elf.h>

namespace
{

struct Area {
	unsigned int flags;
	uintptr_t base;
	size_t size;
	const elf_header_t *header;
	const elf_segment_header_t *segment;
};

std::vector<Area> areas;
bool refuse_areas = false;

} // namespace

// The address-space side, recorded.
bool elf_area_create(as_t *, unsigned int flags, uintptr_t base, size_t size,
    const elf_header_t *header, const elf_segment_header_t *segment)
{
	if (refuse_areas)
		return false;
	areas.push_back({flags, base, size, header, segment});
	return true;
}

namespace
{

constexpr size_t kPage = 8192;

// A page-aligned copy of an image, as the boot loader places them.
class Image
{
public:
	explicit Image(const std::vector<uint8_t> &bytes, size_t offset = 0) : size_(bytes.size())
	{
		size_t total = (bytes.size() + offset + kPage - 1) / kPage * kPage + kPage;
		mem_ = static_cast<uint8_t *>(std::aligned_alloc(kPage, total));
		std::memset(mem_, 0, total);
		std::memcpy(mem_ + offset, bytes.data(), bytes.size());
		start_ = mem_ + offset;
	}
	~Image() { std::free(mem_); }
	Image(const Image &) = delete;
	Image &operator=(const Image &) = delete;

	const elf_header_t *header() const
	{
		return reinterpret_cast<const elf_header_t *>(start_);
	}
	size_t size() const { return size_; }
	const uint8_t *begin() const { return start_; }

private:
	uint8_t *mem_;
	uint8_t *start_;
	size_t size_;
};

void put(std::vector<uint8_t> &v, size_t at, uint64_t value, size_t width)
{
	for (size_t i = 0; i < width; i++)
		v[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// A 64-bit field.
void put(std::vector<uint8_t> &v, size_t at, unsigned long long value)
{
	put(v, at, value, 8);
}

struct Segment {
	uint32_t type;
	uint32_t flags;
	uint64_t offset;
	uint64_t vaddr;
	uint64_t filesz;
	uint64_t memsz;
	uint64_t align;
};

// Field offsets of the file header and of a program header.
enum : size_t {
	kType = 16,
	kMachine = 18,
	kVersion = 20,
	kEntry = 24,
	kPhoff = 32,
	kPhentsize = 54,
	kPhnum = 56,
	kShentsize = 58,
};
enum : size_t {
	kPType = 0,
	kPFlags = 4,
	kPOffset = 8,
	kPVaddr = 16,
	kPFilesz = 32,
	kPMemsz = 40,
	kPAlign = 48
};
constexpr size_t kPhdrs = 64;

// A big-endian SPARC V9 executable: text at 0x10000 (R+X), data at 0x22010 (R+W, with bss).
std::vector<Segment> good_segments()
{
	return {
	    {PT_LOAD, PF_R | PF_X, 0x2000, 0x10000, 0x1800, 0x1800, 0x2000},
	    {PT_LOAD, PF_R | PF_W, 0x4010, 0x22010, 0x100, 0x3000, 0x2000},
	};
}

std::vector<uint8_t> build(const std::vector<Segment> &segs, size_t file_size = 0x6000)
{
	std::vector<uint8_t> v(file_size, 0);
	v[0] = 0x7f;
	v[1] = 'E';
	v[2] = 'L';
	v[3] = 'F';
	v[4] = ELFCLASS64;
	v[5] = ELFDATA2MSB;
	v[6] = EV_CURRENT;
	put(v, kType, ET_EXEC, 2);
	put(v, kMachine, EM_SPARCV9, 2);
	put(v, kVersion, EV_CURRENT, 4);
	put(v, kEntry, 0x10000, 8);
	put(v, kPhoff, kPhdrs, 8);
	put(v, 52, 64, 2);
	put(v, kPhentsize, 56, 2);
	put(v, kPhnum, segs.size(), 2);
	put(v, kShentsize, 64, 2);
	for (size_t i = 0; i < segs.size(); i++) {
		size_t p = kPhdrs + i * 56;
		put(v, p + kPType, segs[i].type, 4);
		put(v, p + kPFlags, segs[i].flags, 4);
		put(v, p + kPOffset, segs[i].offset, 8);
		put(v, p + kPVaddr, segs[i].vaddr, 8);
		put(v, p + kPFilesz, segs[i].filesz, 8);
		put(v, p + kPMemsz, segs[i].memsz, 8);
		put(v, p + kPAlign, segs[i].align, 8);
	}
	return v;
}

int load(const Image &image, unsigned int flags = ELD_F_NONE, size_t size = SIZE_MAX)
{
	areas.clear();
	return elf_load(image.header(), size == SIZE_MAX ? image.size() : size, nullptr, flags);
}

TEST(ElfLoad, GoodImageGetsOneAreaPerLoadableSegment)
{
	Image image(build(good_segments()));
	ASSERT_EQ(load(image), EE_OK);
	ASSERT_EQ(areas.size(), 2u);
	EXPECT_EQ(areas[0].flags, AS_AREA_READ | AS_AREA_EXEC | AS_AREA_CACHEABLE);
	EXPECT_EQ(areas[0].base, 0x10000u);
	EXPECT_EQ(areas[0].size, 0x1800u);
	EXPECT_EQ(areas[1].flags, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE);
	EXPECT_EQ(areas[1].base, 0x22000u);
	EXPECT_EQ(areas[1].size, 0x3010u);
	for (size_t i = 0; i < 2; i++) {
		EXPECT_EQ(areas[i].header, image.header());
		EXPECT_EQ(reinterpret_cast<const uint8_t *>(areas[i].segment),
		    image.begin() + kPhdrs + i * 56);
	}
	EXPECT_EQ(elf_entry(image.header()), 0x10000u);
}

// One change to the good image and the answer it must get.
struct Case {
	const char *name;
	std::function<void(std::vector<uint8_t> &)> change;
	int rc;
	unsigned int flags = ELD_F_NONE;
};

size_t seg(size_t i, size_t field)
{
	return kPhdrs + i * 56 + field;
}

const Case kCases[] = {
    {"bad magic", [](auto &v) { v[1] = 'e'; }, EE_INVALID},
    {"little-endian", [](auto &v) { v[5] = 1; }, EE_INCOMPATIBLE},
    {"32-bit class", [](auto &v) { v[4] = 1; }, EE_INCOMPATIBLE},
    {"other machine", [](auto &v) { put(v, kMachine, 2, 2); }, EE_INCOMPATIBLE},
    {"identification version 0", [](auto &v) { v[6] = 0; }, EE_INCOMPATIBLE},
    {"file version 2", [](auto &v) { put(v, kVersion, 2, 4); }, EE_INCOMPATIBLE},
    {"program header entry of 32 bytes", [](auto &v) { put(v, kPhentsize, 32, 2); },
        EE_INCOMPATIBLE},
    {"section header entry of 40 bytes", [](auto &v) { put(v, kShentsize, 40, 2); },
        EE_INCOMPATIBLE},
    {"relocatable object", [](auto &v) { put(v, kType, 1, 2); }, EE_UNSUPPORTED},
    {"shared object", [](auto &v) { put(v, kType, 3, 2); }, EE_UNSUPPORTED},
    {"shared-library header", [](auto &v) { put(v, seg(1, kPType), PT_SHLIB, 4); }, EE_UNSUPPORTED},
    {"header type above 6 (GNU stack)", [](auto &v) { put(v, seg(1, kPType), 0x6474e551, 4); },
        EE_UNSUPPORTED},
    {"interpreter header", [](auto &v) { put(v, seg(1, kPType), PT_INTERP, 4); }, EE_LOADER},
    {"dynamic header", [](auto &v) { put(v, seg(0, kPType), PT_DYNAMIC, 4); }, EE_LOADER},
    {"interpreter header of the loader", [](auto &v) { put(v, seg(1, kPType), PT_INTERP, 4); },
        EE_OK, ELD_F_LOADER},
    {"null, note and header-table entries",
        [](auto &v) {
	        put(v, seg(0, kPType), PT_NULL, 4);
	        put(v, seg(1, kPType), PT_NOTE, 4);
        },
        EE_OK},
    {"offset and address differ modulo the alignment",
        [](auto &v) { put(v, seg(0, kPOffset), 0x2100, 8); }, EE_INVALID},
    {"offset and address differ modulo a page, alignment 1",
        [](auto &v) {
	        put(v, seg(0, kPOffset), 0x2100, 8);
	        put(v, seg(0, kPAlign), 1, 8);
        },
        EE_INVALID},
    {"more file than memory", [](auto &v) { put(v, seg(1, kPFilesz), 0x3001, 8); }, EE_INVALID},
    {"file data past the image",
        [](auto &v) {
	        put(v, seg(0, kPFilesz), 0x4001, 8);
	        put(v, seg(0, kPMemsz), 0x4001, 8);
        },
        EE_INVALID},
    {"file offset far past the image",
        [](auto &v) {
	        put(v, seg(0, kPOffset), 0xfffffffffffff000ull);
	        put(v, seg(0, kPVaddr), 0xfffffffffffff000ull);
        },
        EE_INVALID},
    {"program headers past the image", [](auto &v) { put(v, kPhoff, 0x5fd0, 8); }, EE_INVALID},
    {"program headers off their alignment", [](auto &v) { put(v, kPhoff, 0x44, 8); }, EE_INVALID},
    {"program header offset wrapping", [](auto &v) { put(v, kPhoff, 0xffffffffffffffc0ull, 8); },
        EE_INVALID},
    {"segment wrapping past the address space",
        [](auto &v) {
	        put(v, seg(1, kPVaddr), 0xffffffffffffe010ull, 8);
	        put(v, seg(1, kPOffset), 0x4010, 8);
        },
        EE_MEMORY},
};

class ElfCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(ElfCases, Answer)
{
	const Case &c = GetParam();
	std::vector<uint8_t> bytes = build(good_segments());
	c.change(bytes);
	Image image(bytes);
	EXPECT_EQ(load(image, c.flags), c.rc) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ElfCases, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case> &row) {
	    std::string name;
	    for (const char *p = row.param.name; *p; p++)
		    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
	    return name;
    });

TEST(ElfLoad, HeaderOffAPageBoundaryIsUnsupported)
{
	Image image(build(good_segments()), 8);
	EXPECT_EQ(load(image), EE_UNSUPPORTED);
}

TEST(ElfLoad, ImageShorterThanItsHeaderIsInvalid)
{
	Image image(build(good_segments()));
	EXPECT_EQ(load(image, ELD_F_NONE, 63), EE_INVALID);
	EXPECT_EQ(load(image, ELD_F_NONE, 0), EE_INVALID);
}

TEST(ElfLoad, SegmentAddressRoundsDownToItsPage)
{
	// 0x10010 with 0x100 bytes: an area from 0x10000 of 0x110 bytes.
	Image image(build({{PT_LOAD, PF_R, 0x2010, 0x10010, 0x100, 0x100, 0x2000}}));
	ASSERT_EQ(load(image), EE_OK);
	ASSERT_EQ(areas.size(), 1u);
	EXPECT_EQ(areas[0].base, 0x10000u);
	EXPECT_EQ(areas[0].size, 0x110u);
	EXPECT_EQ(areas[0].flags, AS_AREA_READ | AS_AREA_CACHEABLE);
}

TEST(ElfLoad, RefusedAreaIsAnAddressSpaceError)
{
	Image image(build(good_segments()));
	refuse_areas = true;
	EXPECT_EQ(load(image), EE_MEMORY);
	refuse_areas = false;
}

TEST(ElfError, Texts)
{
	const char *texts[] = {"no error", "invalid image", "address space error",
	    "incompatible image", "unsupported image type", "irrecoverable error"};
	for (unsigned int i = 0; i < 6; i++)
		EXPECT_STREQ(elf_error(i), texts[i]);
	EXPECT_DEATH(elf_error(6), "rc < sizeof\\(error_codes\\) / sizeof\\(char \\*\\)");
}

TEST(ElfLoad, BuiltInitProgramLoads)
{
	std::ifstream in(INIT_PROGRAM, std::ios::binary);
	ASSERT_TRUE(in) << INIT_PROGRAM << " is not built";
	std::vector<uint8_t> bytes(
	    (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	Image image(bytes);
	ASSERT_EQ(load(image), EE_OK);
	ASSERT_FALSE(areas.empty());
	uint64_t entry = elf_entry(image.header());
	bool entry_in_text = false;
	for (const Area &a : areas) {
		EXPECT_EQ(a.base % kPage, 0u);
		EXPECT_FALSE((a.flags & AS_AREA_WRITE) && (a.flags & AS_AREA_EXEC));
		if ((a.flags & AS_AREA_EXEC) && entry >= a.base && entry < a.base + a.size)
			entry_in_text = true;
	}
	EXPECT_TRUE(entry_in_text);
}

// Random damage to the headers of good images: any answer but a crash, and areas only for
// segments inside the image.
TEST(ElfLoad, CorruptedImagesNeverCrash)
{
	std::mt19937_64 rng(20261222);
	std::vector<uint8_t> good = build(good_segments());
	size_t headers = kPhdrs + 2 * 56;
	int seen[6] = {};
	for (int round = 0; round < 4000; round++) {
		std::vector<uint8_t> bytes = good;
		int flips = 1 + static_cast<int>(rng() % 8);
		for (int i = 0; i < flips; i++) {
			size_t at = rng() % headers;
			bytes[at] = rng() % 4 == 0 ? 0xff : static_cast<uint8_t>(rng());
		}
		size_t size = rng() % 8 == 0 ? rng() % bytes.size() : bytes.size();
		Image image(bytes);
		unsigned int flags = rng() % 4 == 0 ? ELD_F_LOADER : ELD_F_NONE;
		int rc = load(image, flags, size);
		ASSERT_GE(rc, EE_OK);
		ASSERT_LE(rc, EE_LOADER);
		seen[rc]++;
		for (const Area &a : areas) {
			const uint8_t *s = reinterpret_cast<const uint8_t *>(a.segment);
			ASSERT_GE(s, image.begin());
			ASSERT_LE(s + 56, image.begin() + size);
		}
	}
	// The damage reaches the header checks, and some images still load.
	for (int rc : {EE_OK, EE_INVALID, EE_INCOMPATIBLE, EE_UNSUPPORTED})
		EXPECT_GT(seen[rc], 0) << elf_error(static_cast<unsigned int>(rc));
}

} // namespace
