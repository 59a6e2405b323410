// The debugged test guest: a recursion deep enough that some callers' windows are spilled to
// the stack and some are still in the register file, a variable to watch, a console line.
#include <arch/sun4v/hv_abi.h>

extern "C" {

long guest_counter = 0;

void guest_puts(const char *s) {
  for (; *s; ++s) {
    register long o0 asm("o0") = static_cast<unsigned char>(*s);
    register long o5 asm("o5") = CONS_PUTCHAR;
    asm volatile("ta %2" : "+r"(o0) : "r"(o5), "i"(FAST_TRAP) : "memory");
  }
}

__attribute__((noinline)) long guest_leaf(long x) {
  guest_counter += x;
  return guest_counter;
}

__attribute__((noinline)) long guest_middle(long depth) {
  if (depth == 0) return guest_leaf(7);
  return guest_middle(depth - 1) + 1;
}

long guest_main() {
  long sum = 0;
  for (int i = 0; i < 3; ++i) sum += guest_middle(8);
  guest_puts("guest done\n");
  return sum == 15 + 22 + 29 ? 0 : 1;  // leaf results 7, 14, 21, plus 8 per level
}
}
