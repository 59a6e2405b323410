// Random integer instruction blocks: every ALU, shift, multiply, divide, conditional-move,
// SETHI and %y/%ccr instruction with random registers, immediates and condition fields, written
// into one code buffer again and again (stores plus FLUSH, so decoded instructions must be
// dropped) and run on random register values. Each block's words and results are printed.
#include "rt.h"

namespace
{

constexpr unsigned n_blocks = 1000;
constexpr unsigned block_insns = 20;

// Working registers: %g1, %g4, %g5, %o1..%o5; %o0 points at their memory image.
const unsigned work[] = {1, 4, 5, 9, 10, 11, 12, 13};
constexpr unsigned n_work = 8;
constexpr unsigned r_o0 = 8, r_g5 = 5;

u32 fmt3(unsigned op, unsigned rd, unsigned op3, unsigned rs1, bool imm, u32 low13)
{
	return op << 30 | rd << 25 | op3 << 19 | rs1 << 14 | (imm ? 1u << 13 : 0) |
	       (low13 & 0x1fff);
}
u32 alu(unsigned rd, unsigned op3, unsigned rs1, bool imm, u32 v)
{
	return fmt3(2, rd, op3, rs1, imm, v);
}
u32 ldx(unsigned rd, unsigned off)
{
	return fmt3(3, rd, 0x0b, r_o0, true, off);
}
u32 stx(unsigned rd, unsigned off)
{
	return fmt3(3, rd, 0x0e, r_o0, true, off);
}

struct Gen {
	Rng rng;
	u32 *out;
	unsigned n = 0;

	u64 pick(u64 k) { return rng.next() % k; }
	unsigned reg() { return work[pick(n_work)]; }
	void emit(u32 w) { out[n++] = w; }

	// rs2 or a simm13, half and half.
	void arith(unsigned op3)
	{
		// ADDC/SUBC take their carry from %ccr written just before: qemu-sparc64 7.2 gets
		// the carry (and the new flags) wrong when it comes from an earlier cc-setting
		// instruction, so that chain is left to the instruction tests.
		if (op3 == 0x08 || op3 == 0x0c || op3 == 0x18 || op3 == 0x1c)
			emit(alu(2, 0x30, reg(), true, static_cast<u32>(rng.next()) & 0x1fff));
		bool imm = pick(2);
		u32 low = imm ? static_cast<u32>(rng.next()) & 0x1fff : reg();
		unsigned rd = reg();
		emit(alu(rd, op3, reg(), imm, low));
		// MULScc leaves the upper 32 bits of rd undefined: keep only the defined low word.
		if (op3 == 0x24)
			emit(alu(rd, 0x26, rd, true, 0)); // srl rd, 0, rd
	}

	void one()
	{
		// ADD AND OR XOR SUB ANDN ORN XNOR ADDC MULX UMUL SMUL SUBC, their cc forms,
		// TADDcc, TSUBcc
		static const unsigned plain[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
		    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
		    0x18, 0x1a, 0x1b, 0x1c, 0x20, 0x21, 0x24};
		switch (pick(9)) {
		case 0:
		case 1:
		case 2:
			arith(plain[pick(sizeof plain / sizeof plain[0])]);
			break;
		case 3: { // SLL SRL SRA, 32- or 64-bit (x bit), by register or count
			unsigned op3 = 0x25 + static_cast<unsigned>(pick(3));
			bool x = pick(2), imm = pick(2);
			u32 low = (x ? 1u << 12 : 0) |
			          (imm ? static_cast<u32>(pick(x ? 64 : 32)) : reg());
			emit(alu(reg(), op3, reg(), imm, low));
			break;
		}
		case 4: { // UDIVX SDIVX UDIV SDIV UDIVcc SDIVcc by a non-zero positive divisor in
			  // %g5
			static const unsigned divs[] = {0x0d, 0x2d, 0x0e, 0x0f, 0x1e, 0x1f};
			unsigned src = reg();
			emit(alu(r_g5, 0x26, src, true, 1u << 12 | 1)); // srlx src, 1, %g5
			emit(alu(r_g5, 0x02, r_g5, true, 1));           // or %g5, 1, %g5
			emit(alu(reg(), divs[pick(6)], reg(), false, r_g5));
			break;
		}
		case 5: { // MOVcc on icc or xcc, all sixteen conditions
			bool imm = pick(2), xcc = pick(2);
			u32 w = 2u << 30 | reg() << 25 | 0x2cu << 19 | 1u << 18 |
			        static_cast<u32>(pick(16)) << 14 | (imm ? 1u << 13 : 0) |
			        (xcc ? 1u << 12 : 0) |
			        (imm ? static_cast<u32>(rng.next()) & 0x7ff : reg());
			emit(w);
			break;
		}
		case 6: { // MOVr: rcond 1..3, 5..7
			static const unsigned rconds[] = {1, 2, 3, 5, 6, 7};
			bool imm = pick(2);
			u32 w = 2u << 30 | reg() << 25 | 0x2fu << 19 | reg() << 14 |
			        (imm ? 1u << 13 : 0) | rconds[pick(6)] << 10 |
			        (imm ? static_cast<u32>(rng.next()) & 0x3ff : reg());
			emit(w);
			break;
		}
		case 7: // SETHI
			emit(reg() << 25 | 4u << 22 | (static_cast<u32>(rng.next()) & 0x3fffff));
			break;
		default: { // RDY, RDCCR, WRY, WRCCR
			unsigned k = static_cast<unsigned>(pick(4));
			if (k == 0)
				emit(alu(reg(), 0x28, 0, false, 0));
			else if (k == 1)
				emit(alu(reg(), 0x28, 2, false, 0));
			else {
				bool imm = pick(2);
				u32 low = imm ? static_cast<u32>(rng.next()) & 0x1fff : reg();
				emit(alu(k == 2 ? 0 : 2, 0x30, reg(), imm, low));
			}
			break;
		}
		}
	}
};

u64 regs[10]; // the eight working registers, then %ccr and %y

void run_block(u32 *code)
{
	asm volatile("jmpl %0, %%o7\n\t"
	             " mov %1, %%o0"
	             :
	             : "r"(code), "r"(regs)
	             : "memory", "cc", "g1", "g4", "g5", "o0", "o1", "o2", "o3", "o4", "o5", "o7");
}

} // namespace

extern "C" void prog_main()
{
	u32 *code = static_cast<u32 *>(rt_code_buffer(4096));
	Rng rng(0xc0de);
	const u64 specials[] = {0, 1, 0xffffffffffffffff, 0x7fffffff, 0x80000000, 0xffffffff,
	    0x8000000000000000, 0x7fffffffffffffff, 0x100000000, 3};
	for (unsigned b = 0; b < n_blocks; b++) {
		Gen g{Rng(rng.next()), code};
		// Prologue: %y and %ccr, then the working registers, from the image.
		g.emit(ldx(1, 72));
		g.emit(alu(0, 0x30, 1, true, 0)); // wr %g1, 0, %y
		g.emit(ldx(1, 64));
		g.emit(alu(2, 0x30, 1, true, 0)); // wr %g1, 0, %ccr
		for (unsigned k = 0; k < n_work; k++)
			g.emit(ldx(work[k], 8 * k));
		unsigned body = g.n;
		while (g.n < body + block_insns)
			g.one();
		unsigned body_end = g.n;
		for (unsigned k = 0; k < n_work; k++)
			g.emit(stx(work[k], 8 * k));
		g.emit(alu(1, 0x28, 2, false, 0)); // rd %ccr, %g1
		g.emit(stx(1, 64));
		g.emit(alu(1, 0x28, 0, false, 0)); // rd %y, %g1
		g.emit(stx(1, 72));
		g.emit(alu(0, 0x38, 15, true, 8)); // retl
		g.emit(0x01000000);                // nop
		for (unsigned i = 0; i < g.n; i += 2)
			asm volatile("flush %0" : : "r"(code + i) : "memory");

		for (unsigned k = 0; k < n_work; k++)
			regs[k] = rng.next() % 3 == 0 ? specials[rng.next() % 10]
			                              : rng.next() >> (rng.next() & 63);
		regs[8] = rng.next() & 0xff;
		regs[9] = rng.next() & 0xffffffff;
		rt_puts("block ");
		rt_dec(b);
		rt_putc(':');
		for (unsigned i = body; i < body_end; i++) {
			rt_putc(' ');
			rt_hex(code[i], 8);
		}
		rt_putc('\n');
		run_block(code);
		rt_puts(" =");
		for (unsigned k = 0; k < 10; k++) {
			rt_putc(' ');
			rt_hex(regs[k], k < 8 ? 16 : (k == 8 ? 2 : 8));
		}
		rt_putc('\n');
	}
	rt_puts("end randinsn\n");
}
