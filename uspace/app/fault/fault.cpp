// Touches memory it does not have: the kernel kills it, and its spawner sees it vanish.
#include <srv/client.h>
#include <stdint.h>

int main()
{
	console_printf("fault: reading address 0x8\n");
	// Through a volatile variable, so the compiler knows no address in advance.
	volatile uintptr_t where = 0x8;
	return static_cast<int>(*reinterpret_cast<volatile unsigned long *>(where));
}
