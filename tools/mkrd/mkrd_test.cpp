// mkrd: images read back in both byte orders, exact header bytes, and the tool's answers.
#include "rd_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<uint8_t> pattern(size_t n)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = static_cast<uint8_t>(i * 7 + 3);
	return v;
}

struct RoundTrip {
	size_t payload;
	uint64_t data_size;
};

class MkrdRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTrip, mkrd::ByteOrder>>
{
};

TEST_P(MkrdRoundTrip, HeaderAndPayloadReadBack)
{
	auto [row, order] = GetParam();
	std::vector<uint8_t> payload = pattern(row.payload);
	std::vector<uint8_t> image = mkrd::make_image(payload, order);

	mkrd::Header header;
	std::string error;
	ASSERT_TRUE(mkrd::read_header(image, header, error)) << error;
	EXPECT_EQ(header.order, order);
	EXPECT_EQ(header.header_size, 8192u);
	EXPECT_EQ(header.data_size, row.data_size);
	ASSERT_EQ(image.size(), 8192 + row.data_size);
	EXPECT_TRUE(std::equal(payload.begin(), payload.end(), image.begin() + 8192));
	for (size_t i = 8192 + row.payload; i < image.size(); i++)
		ASSERT_EQ(image[i], 0) << "padding byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, MkrdRoundTrip,
    ::testing::Combine(::testing::Values(RoundTrip{0, 0}, RoundTrip{1, 8192}, RoundTrip{8191, 8192},
                           RoundTrip{8192, 8192}, RoundTrip{8193, 16384}, RoundTrip{40000, 40960}),
        ::testing::Values(mkrd::ByteOrder::little, mkrd::ByteOrder::big)));

TEST(Mkrd, HeaderBytesInEachOrder)
{
	std::vector<uint8_t> be = mkrd::make_image(pattern(1), mkrd::ByteOrder::big);
	std::vector<uint8_t> le = mkrd::make_image(pattern(1), mkrd::ByteOrder::little);
	const std::vector<uint8_t> be_head = {'Q', 'R', 'D', 'K', 1, 2, 0, 0, 0x20, 0, 0, 0, 0, 0,
	    0, 0, 0x20, 0};
	const std::vector<uint8_t> le_head = {'Q', 'R', 'D', 'K', 1, 1, 0, 0x20, 0, 0, 0, 0x20, 0,
	    0, 0, 0, 0, 0};
	EXPECT_EQ(std::vector<uint8_t>(be.begin(), be.begin() + 18), be_head);
	EXPECT_EQ(std::vector<uint8_t>(le.begin(), le.begin() + 18), le_head);
}

TEST(Mkrd, ReadHeaderRefusesWhatIsNoImage)
{
	struct Row {
		size_t at;
		uint8_t value;
		const char *reason;
	};
	const Row rows[] = {
	    {0, 'X', "no QRDK magic"},
	    {4, 2, "version 2, not 1"},
	    {5, 3, "data type 3, neither 1 nor 2"},
	};
	for (const Row &row : rows) {
		std::vector<uint8_t> image = mkrd::make_image(pattern(10), mkrd::ByteOrder::big);
		image[row.at] = row.value;
		mkrd::Header header;
		std::string error;
		EXPECT_FALSE(mkrd::read_header(image, header, error));
		EXPECT_EQ(error, row.reason);
	}
	mkrd::Header header;
	std::string error;
	EXPECT_FALSE(mkrd::read_header(std::vector<uint8_t>(17, 0), header, error));
}

// Test programs of several trees run at once and share the temporary folder: names carry the pid.
std::string temp_file(const std::string &name)
{
	return ::testing::TempDir() + "mkrd." + std::to_string(getpid()) + "." + name;
}

struct ToolRun {
	int status;
	std::string err;
};

ToolRun run_mkrd(const std::string &args)
{
	std::string errfile = temp_file("err.txt");
	std::string cmd = std::string(MKRD) + " " + args + " 2>" + errfile;
	int rc = std::system(cmd.c_str());
	std::ifstream in(errfile);
	std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, err};
}

TEST(MkrdTool, WritesTheImageOfItsPayload)
{
	std::string payload = temp_file("payload.bin");
	std::string image = temp_file("image.img");
	std::vector<uint8_t> bytes = pattern(12345);
	{
		std::ofstream out(payload, std::ios::binary);
		out.write(reinterpret_cast<const char *>(bytes.data()),
		    static_cast<std::streamsize>(bytes.size()));
	}
	for (auto order : {mkrd::ByteOrder::little, mkrd::ByteOrder::big}) {
		const char *name = order == mkrd::ByteOrder::little ? "little" : "big";
		ToolRun r = run_mkrd(
		    std::string("--byte-order ") + name + " --output " + image + " " + payload);
		ASSERT_EQ(r.status, 0) << r.err;
		std::ifstream in(image, std::ios::binary);
		std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)),
		    std::istreambuf_iterator<char>());
		EXPECT_EQ(got, mkrd::make_image(bytes, order)) << name;
	}
}

TEST(MkrdTool, BadInputGetsOneLineAndFails)
{
	std::string image = temp_file("bad.img");
	struct Row {
		std::string args;
		std::string line;
	};
	const Row rows[] = {
	    {"", "mkrd: no --output IMAGE given\n"},
	    {"--output", "mkrd: --output needs a value\n"},
	    {"--byte-order middle --output " + image,
	        "mkrd: byte order 'middle' is neither little nor big\n"},
	    {"--frobnicate --output " + image, "mkrd: unknown option --frobnicate\n"},
	    {"--output " + image + " /nonexistent/payload",
	        "mkrd: /nonexistent/payload: cannot be read\n"},
	    {"--output " + image + " /", "mkrd: /: not a regular file\n"},
	    {"--output " + image + " /dev/zero", "mkrd: /dev/zero: not a regular file\n"},
	    {"--output " + image + " a b", "mkrd: only one payload file, not b\n"},
	};
	for (const Row &row : rows) {
		ToolRun r = run_mkrd(row.args);
		EXPECT_EQ(r.status, 1) << row.args;
		EXPECT_EQ(r.err, row.line) << row.args;
	}
}

}  // namespace
