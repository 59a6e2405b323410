// Atomic operations as gcc lowers them (CAS/CASX loops, LDSTUB, masked sub-word loops) and the
// raw instructions: CASA/CASXA with an explicit ASI, SWAP, LDSTUB, MEMBAR.
#include "rt.h"

namespace
{

alignas(8) u64 cell64;
alignas(8) u32 cell32;
alignas(8) u16 cells16[4];
alignas(8) u8 cells8[8];
alignas(8) bool flag;

template <class T> void one_width(const char *name, T *p, T start, T operand)
{
	u64 h = 0;
	*p = start;
	T old = __atomic_fetch_add(p, operand, __ATOMIC_SEQ_CST);
	h = h * 31 + old;
	old = __atomic_fetch_sub(p, static_cast<T>(operand >> 1), __ATOMIC_ACQ_REL);
	h = h * 31 + old;
	old = __atomic_fetch_and(p, static_cast<T>(~operand), __ATOMIC_RELAXED);
	h = h * 31 + old;
	old = __atomic_fetch_or(p, operand, __ATOMIC_SEQ_CST);
	h = h * 31 + old;
	old = __atomic_fetch_xor(p, static_cast<T>(start ^ operand), __ATOMIC_SEQ_CST);
	h = h * 31 + old;
	old = __atomic_fetch_nand(p, operand, __ATOMIC_SEQ_CST);
	h = h * 31 + old;
	T now = __atomic_add_fetch(p, static_cast<T>(3), __ATOMIC_SEQ_CST);
	h = h * 31 + now;
	old = __atomic_exchange_n(p, start, __ATOMIC_SEQ_CST);
	h = h * 31 + old;
	// Failing then succeeding compare-and-swap; a failing one reports the current value.
	T expected = static_cast<T>(start + 1);
	bool ok = __atomic_compare_exchange_n(
	    p, &expected, operand, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	h = h * 31 + ok + expected;
	ok = __atomic_compare_exchange_n(
	    p, &expected, operand, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	h = h * 31 + ok + expected;
	h = h * 31 + __atomic_load_n(p, __ATOMIC_ACQUIRE);
	__atomic_store_n(p, static_cast<T>(operand * 5), __ATOMIC_RELEASE);
	h = h * 31 + *p;
	rt_puts(name);
	rt_putc(' ');
	rt_hex(h);
	rt_putc(' ');
	rt_hex(static_cast<u64>(*p), 2 * sizeof(T));
	rt_putc('\n');
}

u64 casxa(u64 *p, u64 cmp, u64 swp)
{
	asm volatile("casxa [%1] 0x80, %2, %0" : "+r"(swp) : "r"(p), "r"(cmp) : "memory");
	return swp;
}

u64 casa(u32 *p, u64 cmp, u64 swp)
{
	asm volatile("casa [%1] 0x80, %2, %0" : "+r"(swp) : "r"(p), "r"(cmp) : "memory");
	return swp;
}

u64 swap_insn(u32 *p, u64 v)
{
	asm volatile("swap [%1], %0" : "+r"(v) : "r"(p) : "memory");
	return v;
}

u64 ldstub_insn(u8 *p)
{
	u64 v;
	asm volatile("ldstub [%1], %0" : "=r"(v) : "r"(p) : "memory");
	return v;
}

} // namespace

extern "C" void prog_main()
{
	one_width<u64>("u64", &cell64, 0x8000000000000001UL, 0x00ff00ff00ff00ffUL);
	one_width<u32>("u32", &cell32, 0xfffffff0u, 0x12345678u);
	for (unsigned i = 0; i < 4; i++)
		one_width<u16>("u16", &cells16[i], static_cast<u16>(0xfff0 + i),
		    static_cast<u16>(0x1234 * (i + 1)));
	for (unsigned i = 0; i < 8; i++)
		one_width<u8>(
		    "u8", &cells8[i], static_cast<u8>(0xf0 + i), static_cast<u8>(0x35 + i));
	// Sub-word operations must leave their neighbours alone.
	u64 packed;
	memcpy(&packed, cells16, 8);
	rt_line("cells16", packed);
	memcpy(&packed, cells8, 8);
	rt_line("cells8", packed);

	flag = false;
	bool t1 = __atomic_test_and_set(&flag, __ATOMIC_SEQ_CST);
	bool t2 = __atomic_test_and_set(&flag, __ATOMIC_SEQ_CST);
	u64 raw = *reinterpret_cast<volatile u8 *>(&flag);
	__atomic_clear(&flag, __ATOMIC_SEQ_CST);
	rt_puts("test-and-set ");
	rt_dec(t1);
	rt_dec(t2);
	rt_putc(' ');
	rt_hex(raw, 2);
	rt_putc(' ');
	rt_dec(flag);
	rt_putc('\n');

	cell64 = 0x1111222233334444UL;
	rt_line("casxa-miss", casxa(&cell64, 0, 0x5555));
	rt_line("casxa-miss-mem", cell64);
	rt_line("casxa-hit", casxa(&cell64, 0x1111222233334444UL, 0xaaaabbbbccccddddUL));
	rt_line("casxa-hit-mem", cell64);
	cell32 = 0x80000000;
	// CASA compares and swaps the low word; the returned old value is zero-extended.
	rt_line("casa-miss", casa(&cell32, 0xffffffff80000001UL, 7));
	rt_line("casa-hit", casa(&cell32, 0xffffffff80000000UL, 0xffffffff90000009UL));
	rt_line("casa-hit-mem", cell32, 8);
	rt_line("swap", swap_insn(&cell32, 0xfedcba9876543210UL));
	rt_line("swap-mem", cell32, 8);
	cells8[3] = 0x42;
	rt_line("ldstub", ldstub_insn(&cells8[3]));
	rt_line("ldstub-again", ldstub_insn(&cells8[3]));
	asm volatile("membar #StoreLoad | #LoadLoad | #LoadStore | #StoreStore" : : : "memory");
	asm volatile("membar #Sync | #MemIssue | #Lookaside" : : : "memory");
	__atomic_thread_fence(__ATOMIC_SEQ_CST);

	// A lock-free counter and stack driven by CAS loops.
	u64 counter = 0;
	for (unsigned i = 0; i < 5000; i++) {
		u64 seen = __atomic_load_n(&counter, __ATOMIC_RELAXED);
		while (!__atomic_compare_exchange_n(
		    &counter, &seen, seen + i, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
		}
	}
	rt_line("cas-counter", counter);
	struct Node {
		Node *next;
		u64 value;
	};
	static Node nodes[64];
	Node *head = nullptr;
	for (unsigned i = 0; i < 64; i++) {
		nodes[i].value = i * i;
		Node *old = __atomic_load_n(&head, __ATOMIC_RELAXED);
		do
			nodes[i].next = old;
		while (!__atomic_compare_exchange_n(
		    &head, &old, &nodes[i], false, __ATOMIC_RELEASE, __ATOMIC_RELAXED));
	}
	u64 sum = 0, n = 0;
	for (Node *p = __atomic_exchange_n(&head, nullptr, __ATOMIC_ACQUIRE); p; p = p->next) {
		sum = sum * 3 + p->value;
		n++;
	}
	rt_line("cas-stack", sum);
	rt_line("cas-stack-count", n, 2);
	rt_puts("end atomics\n");
}
