// CPU-bound benchmark: table-driven CRC32 over a 64 KiB buffer, many rounds.
#include "rt.h"

namespace
{

constexpr unsigned buf_size = 65536;
constexpr unsigned rounds = 600; // about 390 million instructions
u8 buf[buf_size];
u32 table[256];

} // namespace

extern "C" void prog_main()
{
	Rng rng(2026);
	for (unsigned i = 0; i < buf_size; i++)
		buf[i] = static_cast<u8>(rng.next() >> 40);
	for (u32 i = 0; i < 256; i++) {
		u32 c = i;
		for (int k = 0; k < 8; k++)
			c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
		table[i] = c;
	}
	rt_bench_begin();
	u32 crc = 0xffffffffu;
	for (unsigned r = 0; r < rounds; r++) {
		for (unsigned i = 0; i < buf_size; i++)
			crc = table[(crc ^ buf[i]) & 0xff] ^ (crc >> 8);
		buf[r] ^= static_cast<u8>(crc);
	}
	rt_bench_end();
	rt_line("crc", crc ^ 0xffffffffu, 8);
	rt_puts("end bench_crc\n");
}
