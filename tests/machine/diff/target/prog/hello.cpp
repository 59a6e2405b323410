// The bare "hello": boots through the kernel's path and prints what the loader and the hypervisor
// handed over: the entry state, the boot-information record and the machine description.
#include "bare.h"

namespace
{

// Boot-information record (big-endian, 64-bit fields).
constexpr u64 bi_task_count = 8;
constexpr u64 bi_tasks = 16;
constexpr u64 bi_task_size = 48;
constexpr u64 bi_zone_count = 1560;
constexpr u64 bi_zones = 1568;
constexpr u64 bi_max = 32;

u32 crc_table[256];

u32 crc32_kernel(u64 ka, u64 size)
{
	if (crc_table[1] == 0)
		for (u32 i = 0; i < 256; i++) {
			u32 c = i;
			for (int k = 0; k < 8; k++)
				c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
			crc_table[i] = c;
		}
	u32 c = 0xffffffffu;
	for (u64 i = 0; i < size; i++)
		c = crc_table[(c ^ bare_load8(ka + i)) & 0xff] ^ (c >> 8);
	return ~c;
}

void print_boot_record()
{
	u64 bi = bare_bootinfo;
	u64 ntasks = bare_load64(bi + bi_task_count);
	u64 nzones = bare_load64(bi + bi_zone_count);
	rt_puts("boot record: tasks ");
	rt_dec(ntasks);
	rt_puts(", zones ");
	rt_dec(nzones);
	rt_putc('\n');
	for (u64 i = 0; i < ntasks && i < bi_max; i++) {
		u64 t = bi + bi_tasks + i * bi_task_size;
		u64 addr = bare_load64(t), size = bare_load64(t + 8);
		rt_puts("task ");
		rt_dec(i);
		rt_puts(" name \"");
		for (u64 k = 0; k < 32; k++) {
			u8 ch = bare_load8(t + 16 + k);
			if (ch == 0)
				break;
			rt_putc(static_cast<char>(ch));
		}
		rt_puts("\" size ");
		rt_hex(size);
		rt_puts(" addr ");
		rt_hex(addr);
		rt_puts(" crc32 ");
		rt_hex(crc32_kernel(addr, size), 8);
		rt_putc('\n');
	}
	for (u64 i = 0; i < nzones && i < bi_max; i++) {
		u64 z = bi + bi_zones + i * 16;
		rt_puts("zone ");
		rt_dec(i);
		rt_puts(" start ");
		rt_hex(bare_load64(z));
		rt_puts(" size ");
		rt_hex(bare_load64(z + 8));
		rt_putc('\n');
	}
}

// The machine description, read into a 16-byte aligned buffer given to MACH_DESC by real address.
alignas(16) u8 md[65536];
u64 md_size;

u32 be32(const u8 *p)
{
	return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 |
	       static_cast<u32>(p[2]) << 8 | p[3];
}
u64 be64(const u8 *p)
{
	return static_cast<u64>(be32(p)) << 32 | be32(p + 4);
}

struct Md {
	u64 elements; // node-block size / 16
	const u8 *nodes, *names, *data;
	u64 names_size;

	const u8 *elem(u64 i) const { return nodes + 16 * i; }
	u8 tag(u64 i) const { return i < elements ? elem(i)[0] : 0; }
	const char *name(u64 i) const
	{
		u32 off = be32(elem(i) + 4);
		return off < names_size ? reinterpret_cast<const char *>(names + off) : "";
	}
	u64 value(u64 i) const { return be64(elem(i) + 8); }

	static bool same(const char *a, const char *b)
	{
		while (*a && *a == *b)
			a++, b++;
		return *a == *b;
	}
	// The first property of the node at index n with this tag and name, or 0 if none.
	u64 property(u64 n, u8 want_tag, const char *want) const
	{
		for (u64 i = n + 1; i < elements && tag(i) != 'E' && tag(i) != 0; i++)
			if (tag(i) == want_tag && same(name(i), want))
				return i;
		return 0;
	}
	// Follows the node's "fwd" arcs; the first target named want, or 0.
	u64 child(u64 n, const char *want) const
	{
		for (u64 i = n + 1; i < elements && tag(i) != 'E' && tag(i) != 0; i++)
			if (tag(i) == 'a' && same(name(i), "fwd") && value(i) < elements &&
			    tag(value(i)) == 'N' && same(name(value(i)), want))
				return value(i);
		return 0;
	}
	u64 arcs(u64 n) const
	{
		u64 count = 0;
		for (u64 i = n + 1; i < elements && tag(i) != 'E' && tag(i) != 0; i++)
			count += tag(i) == 'a' && same(name(i), "fwd");
		return count;
	}
};

void print_machine_description()
{
	u64 ra = bare_ka2ra(reinterpret_cast<u64>(md));
	// A zero-length buffer asks for the size: EINVAL with the size in %o1.
	hv::Result q = hv::fast_call(MACH_DESC, ra, 0);
	hv::Result r = hv::fast_call(MACH_DESC, ra, sizeof md);
	rt_puts("machine description: status ");
	rt_dec(r.status);
	rt_puts(", size query ");
	rt_puts(q.status == HV_EINVAL && q.ret1 == r.ret1 && r.ret1 > 16 ? "ok" : "wrong");
	rt_putc('\n');
	if (r.status != HV_EOK || r.ret1 > sizeof md)
		return;
	md_size = r.ret1;
	u32 node_sz = be32(md + 4), name_sz = be32(md + 8), data_sz = be32(md + 12);
	rt_puts("md version ");
	rt_hex(be32(md), 8);
	rt_puts(", blocks ");
	rt_puts(16UL + node_sz + name_sz + data_sz <= md_size && node_sz % 16 == 0
	            ? "consistent"
	            : "inconsistent");
	rt_putc('\n');
	if (16UL + node_sz + name_sz + data_sz > md_size || node_sz % 16 != 0)
		return;
	Md m{node_sz / 16, md + 16, md + 16 + node_sz, md + 16 + node_sz + name_sz, name_sz};
	u64 root = 0;
	rt_puts("root: ");
	rt_puts(m.tag(root) == 'N' && Md::same(m.name(root), "root") ? "yes" : "no");
	u64 cpus = m.child(root, "cpus"), platform = m.child(root, "platform");
	rt_puts(", fwd cpus ");
	rt_puts(cpus ? "yes" : "no");
	rt_puts(", fwd platform ");
	rt_puts(platform ? "yes" : "no");
	rt_putc('\n');
	// Every "cpu" node in the node list (the way the kernel finds its processor).
	u64 ncpu = 0;
	for (u64 n = 0; n < m.elements && m.tag(n) != 0;) {
		if (m.tag(n) != 'N') { // a link landing on NOOPs: go on to the next node
			n++;
			continue;
		}
		if (Md::same(m.name(n), "cpu")) {
			ncpu++;
			u64 id = m.property(n, 'v', "id");
			u64 freq = m.property(n, 'v', "clock-frequency");
			rt_puts("cpu id ");
			if (id)
				rt_dec(m.value(id));
			else
				rt_puts("none");
			rt_puts(" clock-frequency ");
			if (freq)
				rt_dec(m.value(freq));
			else
				rt_puts("none");
			rt_putc('\n');
		}
		if (m.value(n) <= n) // the chain must move forward
			break;
		n = m.value(n);
	}
	rt_puts("cpu nodes ");
	rt_dec(ncpu);
	rt_puts(", cpus fwd arcs ");
	rt_dec(cpus ? m.arcs(cpus) : 0);
	rt_putc('\n');
}

} // namespace

extern "C" void prog_main()
{
	rt_puts("hello from the bare runtime\n");
	const EntryState &e = bare_entry_state;
	rt_puts("entry: tl ");
	rt_dec(e.tl);
	rt_puts(" gl ");
	rt_dec(e.gl);
	rt_puts(" priv ");
	rt_dec(e.pstate >> 2 & 1);
	rt_puts(" ie ");
	rt_dec(e.pstate >> 1 & 1);
	rt_puts(" cwp ");
	rt_dec(e.cwp);
	rt_puts(" cansave ");
	rt_dec(e.cansave);
	rt_puts(" canrestore ");
	rt_dec(e.canrestore);
	rt_puts(" otherwin ");
	rt_dec(e.otherwin);
	rt_puts(" cleanwin ");
	rt_dec(e.cleanwin);
	rt_putc('\n');
	rt_puts("bootstrap processor, physmem_base ");
	rt_hex(bare_physmem_base);
	rt_putc('\n');
	hv::Result id = hv::fast_call(CPU_MYID);
	rt_puts("cpu_myid status ");
	rt_dec(id.status);
	rt_puts(" id ");
	rt_dec(id.ret1);
	rt_putc('\n');
	print_boot_record();
	print_machine_description();
	rt_puts("bye\n");
}
