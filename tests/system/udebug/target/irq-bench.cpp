// What an interrupt costs from the device to the driver: the countdown expires at a known %tick
// (the machine's %tick counts one per instruction, and the idle machine leaps to the expiry), and
// the driver reads %tick once the notification is in its hands.
#include <countdown_drv.h>

#include <user/ipc.h>
#include <user/stdio.h>

namespace {

constexpr unsigned ROUNDS = 16;
constexpr uint32_t TICKS = 50000;

inline uint64_t tick()
{
	uint64_t t;
	asm volatile("rd %%tick, %0" : "=r"(t));
	return t << 1 >> 1;
}

}  // namespace

int main()
{
	countdown_t dev;
	if (countdown_open(dev, 0x70000000) != EOK) {
		printf("bench: no countdown device\nbench: done\n");
		return 1;
	}
	countdown_claim_t claim(dev.pa);
	int64_t devno = static_cast<int64_t>(__syscall_device_assign_devno());
	if (__syscall_register_irq(dev.inr, static_cast<sysarg_t>(devno), 7000,
	        sysarg(&claim.code)) != EOK) {
		printf("bench: registration refused\nbench: done\n");
		return 1;
	}
	uint64_t best = ~0ul, sum = 0;
	for (unsigned i = 0; i < ROUNDS; i++) {
		dev.set(COUNTDOWN_COUNT, TICKS);
		dev.set(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN | COUNTDOWN_CONTROL_IE);
		uint64_t expiry = tick() + TICKS - 1;  // the store came the instruction before
		ipc_data_t call{};
		uint64_t id;
		do
			id = ipc_wait_for_call(&call, 1'000'000);
		while (id != 0 && !ipc_is_notification(id));
		uint64_t t = tick() - expiry;
		if (id == 0) {
			printf("bench: no notification\nbench: done\n");
			return 1;
		}
		best = t < best ? t : best;
		sum += t;
	}
	printf("bench: device interrupt to the driver's notification received: %lu instructions "
	       "(fastest of %u; mean %lu)\n",
	    best, ROUNDS, sum / ROUNDS);
	printf("bench: done\n");
	return 0;
}
