// Device interrupts: the hypervisor queues one 64-byte entry per delivered source, word 0 its
// sysino (this platform's INR), and raises dev_mondo while the queue is not empty. Each entry
// goes to the IRQ record that claims it; the source is then set idle again, which lets it come
// back. A source no record claims stays delivered, and so quiet, until a driver registers for
// its INR: a level-triggered device nobody services would otherwise interrupt for ever.
#include <arch/sun4v/dev_mondo.h>
#include <abi/errno.h>
#include <arch/asi.h>
#include <arch/asm.h>
#include <arch/mm/kernel_mmu.h>
#include <arch/mm/page.h>
#include <arch/sun4v/hypercall.h>
#include <arch/trap/exception.h>
#include <cpu.h>
#include <debug.h>
#include <panic.h>
#include <print.h>
#include <the.h>

// ASI_QUEUE registers of the device mondo queue.
static constexpr uint64_t DEV_MONDO_HEAD = 0x3d0;
static constexpr uint64_t DEV_MONDO_TAIL = 0x3d8;

static_assert(DEV_MONDO_QUEUE_SIZE == DEV_MONDO_NENTRIES * 64);

// The hypervisor wants each queue aligned to its size.
alignas(DEV_MONDO_QUEUE_SIZE) static uint8_t dev_mondo_queues[MAX_CPU_IDS][DEV_MONDO_QUEUE_SIZE];

// Sources left delivered because nobody claimed them, one bit per INR; touched with interrupts
// disabled on this one processor.
static constexpr size_t HELD_WORDS = 2048 / 64;
static uint64_t held[HELD_WORDS];

static uint64_t queue_read(uint64_t reg)
{
	uint64_t v;
	asm volatile("ldxa [%1] %2, %0" : "=r"(v) : "r"(reg), "i"(ASI_QUEUE));
	return v;
}

static void queue_write(uint64_t reg, uint64_t v)
{
	asm volatile("stxa %0, [%1] %2\n\tmembar #Sync"
	             :
	             : "r"(v), "r"(reg), "i"(ASI_QUEUE)
	             : "memory");
}

void sun4v_dev_mondo_init()
{
	uint64_t id = CPU->arch.id;
	if (id >= MAX_CPU_IDS)
		panic("Initializing the device mondo queue failed on CPU %lu.\n", id);
	uint64_t rc = hypercall_fast(CPU_QCONF, QUEUE_DEV_MONDO, KA2PA(dev_mondo_queues[id]),
	    DEV_MONDO_NENTRIES);
	if (rc != HV_EOK)
		panic("Initializing the device mondo queue failed on CPU %lu (status %lu).\n", id,
		    rc);
}

int sun4v_intr_enable(uint64_t sysino)
{
	if (hypercall_fast(INTR_SETTARGET, sysino, CPU->arch.id) != HV_EOK ||
	    hypercall_fast(INTR_SETSTATE, sysino, INTR_IDLE) != HV_EOK ||
	    hypercall_fast(INTR_SETENABLED, sysino, INTR_ENABLED) != HV_EOK)
		return ENOENT;
	return EOK;
}

// The controller's acknowledgement of a serviced source.
static void intr_clear(void *, inr_t inr)
{
	(void) hypercall_fast(INTR_SETSTATE, static_cast<uint64_t>(inr), INTR_IDLE);
}

void irq_initialize_arch(irq_t *irq)
{
	irq->cir = intr_clear;
	irq->cir_arg = nullptr;
}

// A record for the INR exists now: a source held back for want of one may come again.
void irq_registered_arch(inr_t inr)
{
	ipl_t ipl = interrupts_disable();
	uint64_t bit = 1ul << (inr % 64);
	bool was_held = held[inr / 64] & bit;
	held[inr / 64] &= ~bit;
	interrupts_restore(ipl);
	if (was_held)
		intr_clear(nullptr, inr);
}

static void dev_interrupt(uint64_t sysino)
{
	if (sysino > static_cast<uint64_t>(last_inr)) {
		printf("Spurious device interrupt %lu: beyond the last INR.\n", sysino);
		return;
	}
	inr_t inr = static_cast<inr_t>(sysino);
	irq_t *irq = irq_dispatch_and_lock(inr);
	if (!irq) {
		held[inr / 64] |= 1ul << (inr % 64);
		printf("Spurious interrupt %d: held until a driver registers for it.\n", inr);
		return;
	}
	irq->handler(irq);
	// The claim quieted the device: the source may be delivered again.
	if (irq->cir)
		irq->cir(irq->cir_arg, irq->inr);
	irq_spinlock_unlock(&irq->lock, false);
}

// Interrupts stay disabled throughout (the vector asks for that).
void dev_mondo(unsigned int, istate_t *)
{
	ASSERT(interrupts_disabled());
	cpu_idle_end();
	const uint8_t *queue = dev_mondo_queues[CPU->arch.id];
	uint64_t head = queue_read(DEV_MONDO_HEAD);
	while (head != queue_read(DEV_MONDO_TAIL)) {
		uint64_t sysino = *reinterpret_cast<const volatile uint64_t *>(queue + head);
		head = (head + QUEUE_ENTRY_SIZE) % DEV_MONDO_QUEUE_SIZE;
		queue_write(DEV_MONDO_HEAD, head);
		dev_interrupt(sysino);
	}
}
