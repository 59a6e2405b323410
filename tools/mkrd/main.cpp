// mkrd: writes a RAM-disk image around a payload file.
//
//   mkrd [--byte-order little|big] --output IMAGE [PAYLOAD]
//
// Without PAYLOAD the disk is empty. The default byte order is big (this platform's).
#include "rd_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

int fail(const std::string &msg)
{
	std::fprintf(stderr, "mkrd: %s\n", msg.c_str());
	return 1;
}

// Payloads larger than this would not fit the machine's memory anyway.
constexpr off_t kMaxPayload = off_t{1} << 30;

}  // namespace

int main(int argc, char **argv)
{
	std::string output, payload_path;
	mkrd::ByteOrder order = mkrd::ByteOrder::big;
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		if (arg == "--byte-order" || arg == "--output") {
			if (i + 1 >= argc)
				return fail(arg + " needs a value");
			std::string value = argv[++i];
			if (arg == "--output") {
				output = value;
			} else if (value == "little") {
				order = mkrd::ByteOrder::little;
			} else if (value == "big") {
				order = mkrd::ByteOrder::big;
			} else {
				return fail("byte order '" + value + "' is neither little nor big");
			}
		} else if (arg == "--help") {
			std::printf(
			    "usage: mkrd [--byte-order little|big] --output IMAGE [PAYLOAD]\n");
			return 0;
		} else if (!arg.empty() && arg[0] == '-') {
			return fail("unknown option " + arg);
		} else if (payload_path.empty()) {
			payload_path = arg;
		} else {
			return fail("only one payload file, not " + arg);
		}
	}
	if (output.empty())
		return fail("no --output IMAGE given");

	std::vector<uint8_t> payload;
	if (!payload_path.empty()) {
		struct stat st;
		if (stat(payload_path.c_str(), &st) != 0)
			return fail(payload_path + ": cannot be read");
		if (!S_ISREG(st.st_mode))
			return fail(payload_path + ": not a regular file");
		if (st.st_size > kMaxPayload)
			return fail(payload_path + ": larger than 1 GiB");
		std::ifstream in(payload_path, std::ios::binary);
		if (!in)
			return fail(payload_path + ": cannot be read");
		payload.assign(std::istreambuf_iterator<char>(in),
		    std::istreambuf_iterator<char>());
	}

	std::vector<uint8_t> image = mkrd::make_image(payload, order);
	std::ofstream out(output, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(image.data()),
	    static_cast<std::streamsize>(image.size()));
	out.close();
	if (!out)
		return fail(output + ": cannot be written");
	return 0;
}
