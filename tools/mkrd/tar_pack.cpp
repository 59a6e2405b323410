#include "tar_pack.h"

#include <cstdio>
#include <cstring>

namespace mkrd {

namespace {

constexpr size_t kBlock = 512;

void octal(uint8_t *field, size_t len, uint64_t value)
{
	// len - 1 digits and a NUL terminator.
	std::snprintf(reinterpret_cast<char *>(field), len, "%0*llo", static_cast<int>(len - 1),
	    static_cast<unsigned long long>(value));
}

}  // namespace

bool make_tar(const std::vector<TarFile> &files, std::vector<uint8_t> &archive, std::string &error)
{
	archive.clear();
	for (const TarFile &f : files) {
		if (f.name.empty() || f.name.size() > 100 ||
		    f.name.find('/') != std::string::npos) {
			error = "'" + f.name + "' is no file name of 1 to 100 bytes without '/'";
			return false;
		}
		uint8_t h[kBlock] = {};
		std::memcpy(h, f.name.data(), f.name.size());
		octal(h + 100, 8, f.mode & 07777);
		octal(h + 108, 8, 0);
		octal(h + 116, 8, 0);
		octal(h + 124, 12, f.data.size());
		octal(h + 136, 12, 0);
		h[156] = '0';
		std::memcpy(h + 257, "ustar", 6);
		std::memcpy(h + 263, "00", 2);
		std::memcpy(h + 265, "root", 4);
		std::memcpy(h + 297, "root", 4);
		std::memset(h + 148, ' ', 8);
		unsigned sum = 0;
		for (uint8_t b : h)
			sum += b;
		std::snprintf(reinterpret_cast<char *>(h + 148), 8, "%06o", sum);
		h[155] = ' ';
		archive.insert(archive.end(), h, h + kBlock);
		archive.insert(archive.end(), f.data.begin(), f.data.end());
		archive.resize((archive.size() + kBlock - 1) / kBlock * kBlock, 0);
	}
	archive.resize(archive.size() + 2 * kBlock, 0);
	return true;
}

}  // namespace mkrd
