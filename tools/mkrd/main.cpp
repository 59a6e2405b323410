// mkrd: writes a RAM-disk image around a payload file.
//
//   mkrd [--byte-order little|big] --output IMAGE [PAYLOAD]
//   mkrd [--byte-order little|big] --output IMAGE --tar FILE...
//
// Without PAYLOAD the disk is empty; with --tar the payload is a ustar archive of the files, each
// under its base name. The default byte order is big (this platform's).
#include "rd_image.h"
#include "tar_pack.h"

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

bool read_file(const std::string &path, std::vector<uint8_t> &data, struct stat &st,
    std::string &error)
{
	if (stat(path.c_str(), &st) != 0) {
		error = path + ": cannot be read";
		return false;
	}
	if (!S_ISREG(st.st_mode)) {
		error = path + ": not a regular file";
		return false;
	}
	if (st.st_size > kMaxPayload) {
		error = path + ": larger than 1 GiB";
		return false;
	}
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		error = path + ": cannot be read";
		return false;
	}
	data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return true;
}

}  // namespace

int main(int argc, char **argv)
{
	std::string output, payload_path, msg;
	bool tar = false;
	std::vector<std::string> tar_paths;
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
		} else if (arg == "--tar") {
			tar = true;
		} else if (arg == "--help") {
			std::printf(
			    "usage: mkrd [--byte-order little|big] --output IMAGE [PAYLOAD]\n"
			    "       mkrd [--byte-order little|big] --output IMAGE --tar FILE...\n");
			return 0;
		} else if (!arg.empty() && arg[0] == '-') {
			return fail("unknown option " + arg);
		} else if (tar) {
			tar_paths.push_back(arg);
		} else if (payload_path.empty()) {
			payload_path = arg;
		} else {
			return fail("only one payload file, not " + arg);
		}
	}
	if (output.empty())
		return fail("no --output IMAGE given");

	std::vector<uint8_t> payload;
	if (tar) {
		if (!payload_path.empty())
			return fail("--tar packs files, no payload " + payload_path);
		std::vector<mkrd::TarFile> files;
		uint64_t total = 0;
		for (const std::string &path : tar_paths) {
			mkrd::TarFile f;
			struct stat st;
			if (!read_file(path, f.data, st, msg))
				return fail(msg);
			total += f.data.size();
			if (total > kMaxPayload)
				return fail("the files are larger than 1 GiB together");
			f.name = path.substr(path.find_last_of('/') + 1);
			f.mode = (st.st_mode & 0111) ? 0755 : 0644;
			files.push_back(std::move(f));
		}
		if (!mkrd::make_tar(files, payload, msg))
			return fail(msg);
	} else if (!payload_path.empty()) {
		struct stat st;
		if (!read_file(payload_path, payload, st, msg))
			return fail(msg);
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
