// Packing files as a POSIX ustar archive, the RAM disk's file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkrd {

struct TarFile {
	std::string name;  // at most 100 bytes, no directories
	uint32_t mode;
	std::vector<uint8_t> data;
};

// The archive: a header block and the data padded to 512 bytes per file, then two zero blocks.
// False with a reason when a name does not fit a header.
bool make_tar(const std::vector<TarFile> &files, std::vector<uint8_t> &archive, std::string &error);

}  // namespace mkrd
