// RAM-disk images: the header the kernel reads, around a payload padded to whole 8 KiB blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkrd {

enum class ByteOrder { little, big };

constexpr uint64_t kBlock = 8192;
constexpr uint64_t kHeaderSize = kBlock;

// The image: an 8 KiB header ("QRDK", version 1, the byte order, header and data sizes) and
// the payload padded with zeros to a multiple of 8 KiB.
std::vector<uint8_t> make_image(const std::vector<uint8_t> &payload, ByteOrder order);

struct Header {
	ByteOrder order;
	uint64_t header_size;
	uint64_t data_size;
};

// Reads an image's header back; false with a reason when it is not one.
bool read_header(const std::vector<uint8_t> &image, Header &header, std::string &error);

}  // namespace mkrd
