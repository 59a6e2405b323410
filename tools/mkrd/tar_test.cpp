// The RAM disk's archive: mkrd's ustar packing read back by the ustar reader the loader and the
// shell use, host tar listing what mkrd packed, and the reader's answers to hostile headers.
#include "rd_image.h"
#include "tar_pack.h"

#include <user/ustar.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::vector<uint8_t> bytes(size_t n, uint8_t seed)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = static_cast<uint8_t>(seed + i * 7);
	return v;
}

std::vector<uint8_t> pack(const std::vector<mkrd::TarFile> &files)
{
	std::vector<uint8_t> archive;
	std::string error;
	EXPECT_TRUE(mkrd::make_tar(files, archive, error)) << error;
	return archive;
}

// The header of the first entry, with its checksum made right again after a change.
void fix_checksum(std::vector<uint8_t> &a, size_t header = 0)
{
	std::memset(&a[header + 148], ' ', 8);
	unsigned sum = 0;
	for (size_t i = 0; i < 512; i++)
		sum += a[header + i];
	std::snprintf(reinterpret_cast<char *>(&a[header + 148]), 8, "%06o", sum);
	a[header + 155] = ' ';
}

TEST(UstarPack, EveryFileIsFoundWithItsBytesAndTheListEnds)
{
	std::vector<mkrd::TarFile> files = {{"empty", 0644, {}}, {"one", 0644, bytes(1, 3)},
	    {"block", 0755, bytes(512, 5)}, {"odd", 0755, bytes(1000, 9)},
	    {std::string(100, 'n'), 0644, bytes(77, 1)}};
	std::vector<uint8_t> a = pack(files);
	EXPECT_EQ(a.size() % 512, 0u);
	for (const mkrd::TarFile &f : files) {
		ustar_entry_t e;
		ASSERT_EQ(ustar_find(a.data(), a.size(), f.name.c_str(), &e), USTAR_OK) << f.name;
		EXPECT_EQ(std::string(e.name), f.name);
		EXPECT_EQ(e.mode, f.mode);
		ASSERT_EQ(e.size, f.data.size());
		EXPECT_EQ(std::vector<uint8_t>(e.data, e.data + e.size), f.data) << f.name;
	}
	size_t off = 0;
	unsigned count = 0;
	ustar_entry_t e;
	while (ustar_next(a.data(), a.size(), &off, &e) == USTAR_OK)
		count++;
	EXPECT_EQ(count, files.size());
	EXPECT_EQ(ustar_next(a.data(), a.size(), &off, &e), USTAR_END);
	EXPECT_EQ(ustar_find(a.data(), a.size(), "missing", &e), USTAR_NOT_FOUND);
	EXPECT_EQ(ustar_find(a.data(), a.size(), "on", &e), USTAR_NOT_FOUND);
}

TEST(UstarPack, NamesThatDoNotFitAHeaderAreRefused)
{
	for (const std::string &name : {std::string(), std::string(101, 'x'), std::string("a/b")}) {
		std::vector<uint8_t> a;
		std::string error;
		EXPECT_FALSE(mkrd::make_tar({{name, 0644, {}}}, a, error)) << name;
		EXPECT_NE(error.find("no file name"), std::string::npos) << error;
	}
}

TEST(UstarReader, HostileHeadersGetAnErrorAndNoReadOutside)
{
	struct Row {
		const char *what;
		void (*spoil)(std::vector<uint8_t> &);
		bool fix;
		ustar_result_t rc;
	};
	const Row rows[] = {
	    {"size past the end",
	        [](std::vector<uint8_t> &a) { std::memcpy(&a[124], "00000077777", 11); }, true,
	        USTAR_TRUNCATED},
	    {"size of 2^64 - 1",
	        [](std::vector<uint8_t> &a) { std::memcpy(&a[124], "77777777777", 11); }, true,
	        USTAR_TRUNCATED},
	    {"size not octal",
	        [](std::vector<uint8_t> &a) { std::memcpy(&a[124], "0000000009x", 11); }, true,
	        USTAR_BAD_HEADER},
	    {"no size digits", [](std::vector<uint8_t> &a) { std::memset(&a[124], 0, 12); }, true,
	        USTAR_BAD_HEADER},
	    {"bad checksum", [](std::vector<uint8_t> &a) { a[0] ^= 1; }, false, USTAR_BAD_CHECKSUM},
	    {"checksum not octal", [](std::vector<uint8_t> &a) { a[150] = 'z'; }, false,
	        USTAR_BAD_HEADER},
	    {"no ustar magic", [](std::vector<uint8_t> &a) { a[257] = 'X'; }, true,
	        USTAR_BAD_HEADER},
	};
	for (const Row &row : rows) {
		std::vector<uint8_t> a = pack({{"file", 0644, bytes(600, 2)}});
		row.spoil(a);
		if (row.fix)
			fix_checksum(a);
		ustar_entry_t e;
		size_t off = 0;
		EXPECT_EQ(ustar_next(a.data(), a.size(), &off, &e), row.rc) << row.what;
		EXPECT_EQ(off, 0u) << row.what;
		EXPECT_EQ(ustar_find(a.data(), a.size(), "file", &e), row.rc) << row.what;
	}
}

TEST(UstarReader, ANameWithoutTerminatorIsCutToItsFieldAndAHeaderCutShortIsTruncated)
{
	std::vector<uint8_t> a = pack({{"x", 0644, bytes(10, 1)}});
	std::memset(&a[0], 'n', 100);
	std::memset(&a[345], 'p', 155);  // a prefix without terminator as well
	fix_checksum(a);
	ustar_entry_t e;
	size_t off = 0;
	ASSERT_EQ(ustar_next(a.data(), a.size(), &off, &e), USTAR_OK);
	EXPECT_EQ(std::string(e.name), std::string(155, 'p') + "/" + std::string(100, 'n'));

	// An archive that ends inside a header, or inside an entry's data.
	for (size_t len : {size_t{1}, size_t{511}, size_t{512}, size_t{521}}) {
		off = 0;
		EXPECT_EQ(ustar_next(a.data(), len, &off, &e), USTAR_TRUNCATED) << len;
	}
	off = 0;
	EXPECT_EQ(ustar_next(a.data(), 0, &off, &e), USTAR_END);
}

// mkrd --tar: the image's payload is an archive that host tar lists.
TEST(UstarTool, TarListsWhatMkrdPacked)
{
	std::string dir = ::testing::TempDir() + "mkrd_tar." + std::to_string(getpid());
	std::string image = dir + "/rd.img";
	ASSERT_EQ(std::system(("mkdir -p " + dir + " && printf 'hi\\n' > " + dir +
	              "/a.txt && printf 'xyz' > " + dir + "/prog && chmod 755 " + dir + "/prog")
	                          .c_str()),
	    0);
	std::string cmd =
	    std::string(MKRD) + " --output " + image + " --tar " + dir + "/a.txt " + dir + "/prog";
	ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

	std::ifstream in(image, std::ios::binary);
	std::vector<uint8_t> img((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	mkrd::Header h;
	std::string error;
	ASSERT_TRUE(mkrd::read_header(img, h, error)) << error;
	ustar_entry_t e;
	ASSERT_EQ(ustar_find(img.data() + h.header_size, h.data_size, "prog", &e), USTAR_OK);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(e.data), e.size), "xyz");

	std::string list = dir + "/list.txt";
	cmd = "tail -c +8193 " + image + " | tar tvf - > " + list;
	ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
	std::ifstream l(list);
	std::string text((std::istreambuf_iterator<char>(l)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("-rw-r--r--"), std::string::npos) << text;
	EXPECT_NE(text.find(" a.txt\n"), std::string::npos) << text;
	EXPECT_NE(text.find("-rwxr-xr-x"), std::string::npos) << text;
	EXPECT_NE(text.find(" prog\n"), std::string::npos) << text;

	// And what cannot be packed gets one line.
	cmd = std::string(MKRD) + " --output " + image + " --tar /nonexistent 2>" + list;
	EXPECT_NE(std::system(cmd.c_str()), 0);
	std::ifstream l2(list);
	std::string err((std::istreambuf_iterator<char>(l2)), std::istreambuf_iterator<char>());
	EXPECT_EQ(err, "mkrd: /nonexistent: cannot be read\n");
}

}  // namespace
