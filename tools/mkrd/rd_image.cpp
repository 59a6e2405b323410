// RAM-disk images: writing and reading the header.
#include "rd_image.h"

namespace mkrd {

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t kLittle = 1;
constexpr uint8_t kBig = 2;
constexpr size_t kFixedHeader = 18;

void put(std::vector<uint8_t> &out, size_t at, uint64_t value, size_t width, ByteOrder order)
{
	for (size_t i = 0; i < width; i++) {
		size_t shift = order == ByteOrder::little ? i : width - 1 - i;
		out[at + i] = static_cast<uint8_t>(value >> (8 * shift));
	}
}

uint64_t get(const std::vector<uint8_t> &in, size_t at, size_t width, ByteOrder order)
{
	uint64_t value = 0;
	for (size_t i = 0; i < width; i++) {
		size_t shift = order == ByteOrder::little ? i : width - 1 - i;
		value |= static_cast<uint64_t>(in[at + i]) << (8 * shift);
	}
	return value;
}

}  // namespace

std::vector<uint8_t> make_image(const std::vector<uint8_t> &payload, ByteOrder order)
{
	uint64_t data_size = (payload.size() + kBlock - 1) / kBlock * kBlock;
	std::vector<uint8_t> image(kHeaderSize + data_size, 0);
	image[0] = 'Q';
	image[1] = 'R';
	image[2] = 'D';
	image[3] = 'K';
	image[4] = kVersion;
	image[5] = order == ByteOrder::little ? kLittle : kBig;
	put(image, 6, kHeaderSize, 4, order);
	put(image, 10, data_size, 8, order);
	std::copy(payload.begin(), payload.end(), image.begin() + kHeaderSize);
	return image;
}

bool read_header(const std::vector<uint8_t> &image, Header &header, std::string &error)
{
	if (image.size() < kFixedHeader) {
		error = "shorter than a RAM-disk header";
		return false;
	}
	if (image[0] != 'Q' || image[1] != 'R' || image[2] != 'D' || image[3] != 'K') {
		error = "no QRDK magic";
		return false;
	}
	if (image[4] != kVersion) {
		error = "version " + std::to_string(image[4]) + ", not 1";
		return false;
	}
	if (image[5] != kLittle && image[5] != kBig) {
		error = "data type " + std::to_string(image[5]) + ", neither 1 nor 2";
		return false;
	}
	header.order = image[5] == kLittle ? ByteOrder::little : ByteOrder::big;
	header.header_size = get(image, 6, 4, header.order);
	header.data_size = get(image, 10, 8, header.order);
	return true;
}

}  // namespace mkrd
